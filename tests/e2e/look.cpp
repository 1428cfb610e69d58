// trelo-e2e-look: what a scenario sees of its X screen, read with GetImage requests of its own.
// ImageMagick's import took most of a second of CPU for every look, even at one pixel (it
// reads the whole root window and converts it pixel by pixel), and the scenarios look hundreds
// of times: it was about a fifth of their CPU. The tool links xcb and libpng only, which load
// in a few milliseconds (a Qt image type took ten times as long).
//
// The grey levels and the pixel comparison are ImageMagick's, which the scenarios' limits were
// set against: grey is Rec. 709 luma of the stored (gamma-encoded) values, a threshold keeps what
// is strictly above it, and two pixels differ when one channel differs by more than the fuzz.
//
//   shot FILE [AREA]        the screen, or an area of it, as PNG
//   pixel X Y               one pixel as RRGGBB
//   lightness AREA          mean grey (0 black, 1 white) and the share of pixels over 78% grey, in %
//   spread AREA             the standard deviation of the grey levels, in thousandths
//   light AREA PERCENT      how many pixels are greyer than PERCENT
//   digest AREA             a digest of the area's pixels, to tell whether it changes
//   differ A.png B.png PERCENT
//                           how many pixels of two pictures of one size differ by more than PERCENT
// AREA is WxH+X+Y, clipped to the screen. Exit status 2 on a usage error, 1 when the screen or
// a file cannot be read or written.

#include <png.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Area {
  int x = 0, y = 0, w = 0, h = 0;
};

// A picture read from a PNG file (differ), as 8-bit R, G, B.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(size_t i) const { return rgb.data() + i * 3; }
  size_t Count() const { return size_t(w) * h; }
};

std::optional<Area> ParseArea(const char* text) {
  Area a;
  char tail = 0;
  if (std::sscanf(text, "%dx%d%d%d%c", &a.w, &a.h, &a.x, &a.y, &tail) != 4 || a.w <= 0 || a.h <= 0)
    return std::nullopt;
  return a;
}

int Fail(const char* what) {
  std::fprintf(stderr, "trelo-e2e-look: %s\n", what);
  return 1;
}

// Reads the default screen's root, or the given area of it clipped to the screen, and hands
// each row to on_row as B, G, R, unused bytes, after on_size has the clipped size. The area
// comes in strips of a few rows: one reply for a whole screen is 8 MB of fresh memory, and its
// page faults cost more CPU here than everything else the tool does.
template <typename Size, typename Row>
bool Grab(const std::optional<Area>& wanted, Size&& on_size, Row&& on_row) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(c, xcb_disconnect);
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return false;
  const xcb_screen_t* screen = it.data;
  // The layout read below: 24-bit colour in 32-bit little-endian words, as Xvfb's -screen
  // WxHx24 serves it.
  if (screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;

  Area a{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  if (wanted) {
    const int x1 = std::min<int>(wanted->x + wanted->w, screen->width_in_pixels);
    const int y1 = std::min<int>(wanted->y + wanted->h, screen->height_in_pixels);
    a.x = std::max(wanted->x, 0);
    a.y = std::max(wanted->y, 0);
    a.w = x1 - a.x;
    a.h = y1 - a.y;
    if (a.w <= 0 || a.h <= 0) return false;
  }
  if (!on_size(a.w, a.h)) return false;
  // Under 128 KB a strip: malloc then reuses one block instead of mapping fresh pages.
  const int strip = std::max(1, (120 * 1024) / (a.w * 4));
  for (int top = 0; top < a.h; top += strip) {
    const int rows = std::min(strip, a.h - top);
    xcb_get_image_cookie_t cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(a.x),
                                                  int16_t(a.y + top), uint16_t(a.w), uint16_t(rows), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, nullptr),
                                                                       std::free);
    if (!reply || reply->depth != 24) return false;
    const int length = xcb_get_image_data_length(reply.get());
    if (length < a.w * rows * 4) return false;
    const uint8_t* data = xcb_get_image_data(reply.get());
    const size_t stride = size_t(length) / rows;
    for (int row = 0; row < rows; ++row) on_row(data + row * stride);
  }
  return true;
}

// Kept, as ImageMagick keeps it, as a 16-bit level: a pixel right at a threshold falls on the
// same side.
double Grey(uint8_t r, uint8_t g, uint8_t b) {
  const double level = (0.212656 * r + 0.715158 * g + 0.072186 * b) * 257.0;
  return std::floor(level + 0.5) / 65535.0;
}

// Rows of B, G, R, unused bytes written as an 8-bit RGB PNG, one at a time. libpng reports an
// error by a jump that must not return; this one-shot tool removes what it wrote and exits.
class PngOut {
 public:
  explicit PngOut(const char* file) : file_(file) {}
  ~PngOut() {
    if (png_) png_destroy_write_struct(&png_, &info_);
    if (out_) std::fclose(out_);
  }
  bool Open(int w, int h) {
    out_ = std::fopen(file_, "wb");
    if (!out_) return false;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, const_cast<char*>(file_), &PngOut::Error, nullptr);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_) return false;
    png_init_io(png_, out_);
    png_set_IHDR(png_, info_, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // These pictures are looked at once and written hundreds of times: speed over size.
    png_set_compression_level(png_, 1);
    png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png_, info_);
    png_set_bgr(png_);
    png_set_filler(png_, 0, PNG_FILLER_AFTER);
    return true;
  }
  void Row(const uint8_t* bgrx) { png_write_row(png_, bgrx); }
  bool Close() {
    png_write_end(png_, nullptr);
    const bool ok = std::fflush(out_) == 0 && !std::ferror(out_);
    std::fclose(out_);
    out_ = nullptr;
    return ok;
  }

 private:
  [[noreturn]] static void Error(png_structp png, png_const_charp what) {
    const char* file = static_cast<const char*>(png_get_error_ptr(png));
    std::fprintf(stderr, "trelo-e2e-look: %s: %s\n", file, what);
    std::remove(file);
    std::exit(1);
  }
  const char* file_;
  FILE* out_ = nullptr;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

std::optional<Picture> Load(const char* file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file)) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Picture picture{int(image.width), int(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

std::optional<double> Percent(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || (*end && std::strcmp(end, "%") != 0) || v < 0 || v > 100) return std::nullopt;
  return v / 100.0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: trelo-e2e-look shot FILE [WxH+X+Y] | pixel X Y | lightness AREA | spread AREA |\n"
               "       light AREA PERCENT | digest AREA | differ A.png B.png PERCENT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];

  if (verb == "differ") {
    if (argc != 5) return Usage();
    const auto fuzz = Percent(argv[4]);
    if (!fuzz) return Usage();
    const auto a = Load(argv[2]);
    const auto b = Load(argv[3]);
    if (!a || !b) return Fail("cannot read a picture");
    if (a->w != b->w || a->h != b->h) return Fail("the pictures differ in size");
    const double limit = *fuzz * 255.0;
    long count = 0;
    for (size_t i = 0; i < a->Count(); ++i) {
      const uint8_t* p = a->At(i);
      const uint8_t* q = b->At(i);
      const int d = std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
      if (d > limit) ++count;
    }
    std::printf("%ld\n", count);
    return 0;
  }

  std::optional<Area> area;
  if (verb == "shot") {
    if (argc != 3 && argc != 4) return Usage();
    if (argc == 4 && !(area = ParseArea(argv[3]))) return Usage();
  } else if (verb == "pixel") {
    if (argc != 4) return Usage();
    area = Area{std::atoi(argv[2]), std::atoi(argv[3]), 1, 1};
  } else if (verb == "lightness" || verb == "spread" || verb == "light" || verb == "digest") {
    if (argc != (verb == "light" ? 4 : 3)) return Usage();
    if (!(area = ParseArea(argv[2]))) return Usage();
  } else {
    return Usage();
  }

  if (verb == "shot") {
    PngOut png(argv[2]);
    bool opened = false;
    const bool read = Grab(
        area, [&](int w, int h) { return opened = png.Open(w, h); }, [&](const uint8_t* row) { png.Row(row); });
    if (!read) {
      if (opened) std::remove(argv[2]);
      return Fail(opened ? "cannot read the screen" : "cannot read the screen or write the picture");
    }
    return png.Close() ? 0 : Fail("cannot write the picture");
  }

  // The other looks fold every pixel into a few sums.
  int width = 0;
  double n = 0, sum = 0, squares = 0, level = 0;
  long over = 0;
  uint64_t digest = 0xcbf29ce484222325ull;  // FNV-1a: the scenarios only ask whether two looks are the same
  uint8_t first[3] = {};
  const bool pixel = verb == "pixel", digesting = verb == "digest";
  if (verb == "light") {
    const auto percent = Percent(argv[3]);
    if (!percent) return Usage();
    level = *percent;
  } else if (verb == "lightness") {
    level = 0.78;
  }
  const bool read = Grab(
      area,
      [&](int w, int h) {
        width = w;
        n = double(w) * h;
        return true;
      },
      [&](const uint8_t* row) {
        if (pixel) {
          first[0] = row[2], first[1] = row[1], first[2] = row[0];
          return;
        }
        for (int col = 0; col < width; ++col, row += 4) {
          if (digesting) {
            for (int k = 2; k >= 0; --k) digest = (digest ^ row[k]) * 0x100000001b3ull;
            continue;
          }
          const double g = Grey(row[2], row[1], row[0]);
          sum += g;
          squares += g * g;
          over += g > level;
        }
      });
  if (!read) return Fail("cannot read the screen (DISPLAY, a 24-bit screen, the area on it)");

  if (verb == "pixel") {
    std::printf("%02X%02X%02X\n", first[0], first[1], first[2]);
  } else if (verb == "lightness") {
    std::printf("%g %g\n", sum / n, std::floor(over / n * 1000) / 10);
  } else if (verb == "spread") {
    const double mean = sum / n;
    std::printf("%d\n", int(std::sqrt(std::max(0.0, squares / n - mean * mean)) * 1000));
  } else if (verb == "light") {
    std::printf("%ld\n", over);
  } else {
    std::printf("%016llx\n", static_cast<unsigned long long>(digest));
  }
  return 0;
}
