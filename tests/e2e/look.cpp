// trelo-e2e-look: what a scenario sees of its X screen. One GetImage request reads an area;
// ImageMagick's import took most of a second of CPU for every look, even at one pixel (it
// reads the whole root window and converts it pixel by pixel), and the scenarios look hundreds
// of times: it was about half of their CPU.
//
// The grey levels and the pixel comparison are ImageMagick's, which the scenarios' limits were
// set against: grey is Rec. 709 luma of the stored (gamma-encoded) values, a threshold keeps what
// is strictly above it, and two pixels differ when one channel differs by more than the fuzz.
//
//   shot FILE [AREA]        the screen, or an area of it, as PNG
//   pixel X Y               one pixel as RRGGBB
//   lightness AREA [FILE]   mean grey (0 black, 1 white) and the share of pixels over 78% grey, in %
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

// Pixels as 8-bit R, G, B. The tool starts hundreds of times a scenario: it links libpng and
// xcb only, which load in a few milliseconds (a Qt image type took ten times as long).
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

// The default screen's root, or the given area of it.
std::optional<Picture> Grab(const std::optional<Area>& wanted) {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return std::nullopt;
  }
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(c, xcb_disconnect);
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return std::nullopt;
  const xcb_screen_t* screen = it.data;
  // The layout read below: 24-bit colour in 32-bit little-endian words, as Xvfb's -screen
  // WxHx24 serves it.
  if (screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return std::nullopt;

  Area a{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  if (wanted) {
    const int x1 = std::min<int>(wanted->x + wanted->w, screen->width_in_pixels);
    const int y1 = std::min<int>(wanted->y + wanted->h, screen->height_in_pixels);
    a.x = std::max(wanted->x, 0);
    a.y = std::max(wanted->y, 0);
    a.w = x1 - a.x;
    a.h = y1 - a.y;
    if (a.w <= 0 || a.h <= 0) return std::nullopt;
  }
  xcb_get_image_cookie_t cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(a.x), int16_t(a.y),
                                                uint16_t(a.w), uint16_t(a.h), ~0u);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, nullptr),
                                                                     std::free);
  if (!reply || reply->depth != 24) return std::nullopt;
  const int length = xcb_get_image_data_length(reply.get());
  if (length < a.w * a.h * 4) return std::nullopt;
  Picture picture{a.w, a.h, std::vector<uint8_t>(size_t(a.w) * a.h * 3)};
  const uint8_t* data = xcb_get_image_data(reply.get());
  const size_t stride = size_t(length) / a.h;
  uint8_t* out = picture.rgb.data();
  for (int row = 0; row < a.h; ++row) {
    const uint8_t* in = data + row * stride;  // B, G, R, unused
    for (int col = 0; col < a.w; ++col, in += 4, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return picture;
}

// Kept, as ImageMagick keeps it, as a 16-bit level: a pixel right at a threshold falls on the
// same side.
double Grey(const uint8_t* p) {
  const double level = (0.212656 * p[0] + 0.715158 * p[1] + 0.072186 * p[2]) * 257.0;
  return std::floor(level + 0.5) / 65535.0;
}

template <typename F>
void EachPixel(const Picture& picture, F&& f) {
  for (size_t i = 0; i < picture.Count(); ++i) f(picture.At(i));
}

bool Save(const Picture& picture, const char* file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(picture.w);
  image.height = png_uint_32(picture.h);
  image.format = PNG_FORMAT_RGB;
  // These pictures are looked at once and written hundreds of times: speed over size.
  image.flags = PNG_IMAGE_FLAG_FAST;
  const bool ok = png_image_write_to_file(&image, file, 0, picture.rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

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

// FNV-1a: the scenarios only ask whether two looks at one area are the same.
uint64_t Digest(const Picture& picture) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : picture.rgb) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

std::optional<double> Percent(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || (*end && std::strcmp(end, "%") != 0) || v < 0 || v > 100) return std::nullopt;
  return v / 100.0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: trelo-e2e-look shot FILE [WxH+X+Y] | pixel X Y | lightness AREA [FILE] | spread AREA |\n"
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
    const int wanted = verb == "light" ? 4 : verb == "lightness" ? -1 : 3;
    if ((wanted > 0 && argc != wanted) || (wanted < 0 && argc != 3 && argc != 4)) return Usage();
    if (!(area = ParseArea(argv[2]))) return Usage();
  } else {
    return Usage();
  }

  const auto image = Grab(area);
  if (!image) return Fail("cannot read the screen (DISPLAY, a 24-bit screen, the area on it)");
  const double n = double(image->Count());

  if (verb == "shot") {
    return Save(*image, argv[2]) ? 0 : Fail("cannot write the picture");
  }
  if (verb == "pixel") {
    const uint8_t* p = image->At(0);
    std::printf("%02X%02X%02X\n", p[0], p[1], p[2]);
    return 0;
  }
  if (verb == "lightness") {
    double sum = 0;
    long white = 0;
    EachPixel(*image, [&](const uint8_t* p) {
      const double g = Grey(p);
      sum += g;
      white += g > 0.78;
    });
    if (argc == 4 && !Save(*image, argv[3])) return Fail("cannot write the picture");
    std::printf("%g %g\n", sum / n, std::floor(white / n * 1000) / 10);
    return 0;
  }
  if (verb == "spread") {
    double sum = 0, squares = 0;
    EachPixel(*image, [&](const uint8_t* p) {
      const double g = Grey(p);
      sum += g;
      squares += g * g;
    });
    const double mean = sum / n;
    std::printf("%d\n", int(std::sqrt(std::max(0.0, squares / n - mean * mean)) * 1000));
    return 0;
  }
  if (verb == "light") {
    const auto level = Percent(argv[3]);
    if (!level) return Usage();
    long count = 0;
    EachPixel(*image, [&](const uint8_t* p) { count += Grey(p) > *level; });
    std::printf("%ld\n", count);
    return 0;
  }
  // digest
  std::printf("%016llx\n", static_cast<unsigned long long>(Digest(*image)));
  return 0;
}
