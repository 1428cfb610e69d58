#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/render/render_device.h"
#include "platform/render/test_pattern.h"
#include "platform/render/test_surface.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libswscale/swscale.h>
}

using namespace render;
namespace fs = std::filesystem;

namespace {
bool Near(uint32_t argb, const Rgb& c, int tol = 8) {
  int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return std::abs(r - c.r) <= tol && std::abs(g - c.g) <= tol && std::abs(b - c.b) <= tol;
}

// A folder of the test's own.
struct TempDir {
  testsupport::TempDir folder;
  fs::path path{folder.path()};
};

// One picture as FFmpeg decodes it from an H.264 clip of moving, noisy test video, at the
// size given (an odd size has chroma rows and columns that cover one pixel only).
std::vector<uint8_t> DecodedPicture(const fs::path& dir, int width, int height) {
  const std::string clip = (dir / "clip.mkv").string(), raw = (dir / "picture.yuv").string();
  auto run = [](const std::vector<std::string>& argv) { return testsupport::RunProcess(argv).exit_code == 0; };
  if (!fs::exists(clip) &&
      !run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25,noise=alls=8:allf=t",
            "-t", "1", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip}))
    return {};
  if (!run({"ffmpeg", "-v", "error", "-y", "-ss", "0.5", "-i", clip, "-frames:v", "1", "-vf",
            "scale=" + std::to_string(width) + ":" + std::to_string(height), "-f", "rawvideo", "-pix_fmt", "yuv420p",
            raw}))
    return {};
  const std::string text = testsupport::ReadFile(raw);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  return bytes.size() == I420Size(width, height) ? bytes : std::vector<uint8_t>{};
}

// The picture converted by libswscale into a BGRA image of the given size, as the device
// drew pictures before it used libyuv: what operators saw, and so what it must still show.
std::vector<uint8_t> SwscaleBgra(const std::vector<uint8_t>& i420, int w, int h, int tw, int th) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, tw, th, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(tw) * th * 4 + 64);
  if (!sws) return {};
  const uint8_t* planes[4] = {i420.data(), i420.data() + w * h, i420.data() + w * h + cw * ch, nullptr};
  const int strides[4] = {w, cw, cw, 0};
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstStrides[4] = {tw * 4, 0, 0, 0};
  sws_scale(sws, planes, strides, 0, h, dst, dstStrides);
  sws_freeContext(sws);
  return out;
}
}  // namespace

TEST(Letterbox, GeometryTable) {
  struct Case { int cw, ch, vw, vh; Rect expect; } cases[] = {
      {1280, 720, 640, 480, {320, 120, 960, 600}},   // smaller: own size, centred
      {800, 800, 1920, 1080, {0, 175, 800, 625}},    // wider: full width, bars top and bottom
      {640, 720, 640, 480, {0, 120, 640, 600}},      // width not larger: scale 1.0
      {1000, 300, 640, 480, {300, 0, 700, 300}},     // taller: bars left and right
      {640, 480, 640, 480, {0, 0, 640, 480}},        // exact fit
  };
  for (const auto& c : cases) {
    Rect r = LetterboxRect(c.cw, c.ch, c.vw, c.vh);
    EXPECT_EQ(r, c.expect) << c.cw << "x" << c.ch << " picture " << c.vw << "x" << c.vh << " got " << r.left << ","
                           << r.top << "-" << r.right << "," << r.bottom;
  }
}

// A surface that keeps the shape enlarges a small picture too, as far as the surface holds it.
TEST(Letterbox, FitTable) {
  struct Case { int cw, ch, vw, vh; Rect expect; } cases[] = {
      {1280, 720, 640, 480, {160, 0, 1120, 720}},    // smaller: enlarged to the height
      {800, 800, 1920, 1080, {0, 175, 800, 625}},    // wider: full width, bars top and bottom
      {489, 339, 640, 480, {18, 0, 470, 339}},       // a tile below its strip: bars left and right
      {640, 480, 640, 480, {0, 0, 640, 480}},        // exact fit
      {0, 300, 640, 480, {0, 0, 0, 0}},              // nothing to draw into
  };
  for (const auto& c : cases) {
    Rect r = FitRect(c.cw, c.ch, c.vw, c.vh);
    EXPECT_EQ(r, c.expect) << c.cw << "x" << c.ch << " picture " << c.vw << "x" << c.vh << " got " << r.left << ","
                           << r.top << "-" << r.right << "," << r.bottom;
  }
}

TEST(RenderDevice, NormalModeStretchesBarsOverTheWholeSurface) {
  RenderDevice dev;
  auto pic = MakeBars(320, 240);
  TestVideoSurface s(160, 100);
  HWND key = reinterpret_cast<HWND>(1);
  ASSERT_EQ(dev.Render(pic.data(), pic.size(), 320, 240, 40000, key, s), S_OK);
  auto img = s.LastImage();
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 160);
  ASSERT_EQ(img->height, 100);
  for (int bar = 0; bar < 8; ++bar) {
    int x = bar * 20 + 10;
    EXPECT_TRUE(Near(img->Pixel(x, 50), kBars[bar])) << "bar " << bar << std::hex << " " << img->Pixel(x, 50);
  }
  EXPECT_EQ(s.Presents().at(0).pts, 40000);
}

// The scale mode, and a surface that keeps the picture's shape in the normal mode.
TEST(RenderDevice, ScaleModeAndShapeKeepingSurfacesLeaveBlackBarsExactlyOutsideThePicture) {
  struct Case { bool keepShape; int cw, ch, vw, vh; } cases[] = {
      {false, 400, 300, 160, 120}, {false, 400, 400, 320, 180}, {false, 300, 200, 320, 240},
      {true, 400, 300, 160, 120},  {true, 400, 400, 320, 180},  {true, 489, 339, 640, 480}};
  for (const auto& c : cases) {
    RenderDevice dev;
    if (!c.keepShape) dev.SetDisplayMode(kDisplayScale);
    auto pic = MakeBars(c.vw, c.vh);
    TestVideoSurface s(c.cw, c.ch);
    s.SetKeepsShape(c.keepShape);
    ASSERT_EQ(dev.Render(pic.data(), pic.size(), c.vw, c.vh, 0, reinterpret_cast<HWND>(2), s), S_OK);
    auto img = s.LastImage();
    ASSERT_TRUE(img);
    Rect r = c.keepShape ? FitRect(c.cw, c.ch, c.vw, c.vh) : LetterboxRect(c.cw, c.ch, c.vw, c.vh);
    int inside = 0, wrong = 0;
    for (int y = 0; y < c.ch; ++y)
      for (int x = 0; x < c.cw; ++x) {
        uint32_t p = img->Pixel(x, y);
        bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        if (!in && p != 0xFF000000u) ++wrong;
        // The first bar (near white) shows inside, at the rectangle's left edge.
        if (in && x == r.left && Near(p, kBars[0], 16)) ++inside;
      }
    EXPECT_EQ(wrong, 0) << c.cw << "x" << c.ch;
    EXPECT_GE(inside, r.Height() - 2);
  }
}

TEST(RenderDevice, ScaleFollowsTheCurrentPictureSize) {
  RenderDevice dev;
  dev.SetDisplayMode(kDisplayScale);
  TestVideoSurface s(400, 300);
  HWND key = reinterpret_cast<HWND>(3);
  auto a = MakeBars(160, 120), b = MakeBars(320, 120);
  ASSERT_EQ(dev.Render(a.data(), a.size(), 160, 120, 0, key, s), S_OK);
  ASSERT_EQ(dev.Render(b.data(), b.size(), 320, 120, 1, key, s), S_OK);
  auto img = s.LastImage();
  // 320 × 120 at its own size: columns 40..359, rows 90..209.
  EXPECT_EQ(img->Pixel(39, 150), 0xFF000000u);
  EXPECT_NE(img->Pixel(40, 150), 0xFF000000u);
  EXPECT_NE(img->Pixel(359, 150), 0xFF000000u);
  EXPECT_EQ(img->Pixel(360, 150), 0xFF000000u);
}

TEST(RenderDevice, DisplayModeDrawsLikeNormal) {
  RenderDevice dev;
  dev.SetDisplayMode(kDisplayDisplay);
  TestVideoSurface s(80, 60);
  auto pic = MakeBars(160, 120);
  ASSERT_EQ(dev.Render(pic.data(), pic.size(), 160, 120, 0, reinterpret_cast<HWND>(4), s), S_OK);
  ASSERT_EQ(s.PresentCount(), 1u);
  EXPECT_TRUE(Near(s.LastImage()->Pixel(5, 30), kBars[0]));
}

TEST(RenderDevice, BadInputIsRefusedWithoutDrawing) {
  RenderDevice dev;
  TestVideoSurface s(80, 60), empty(0, 0);
  auto pic = MakeBars(160, 120);
  HWND key = reinterpret_cast<HWND>(5);
  EXPECT_EQ(dev.Render(nullptr, 0, 160, 120, 0, key, s), E_POINTER);
  EXPECT_EQ(dev.Render(pic.data(), pic.size() - 1, 160, 120, 0, key, s), E_INVALIDARG);
  EXPECT_EQ(dev.Render(pic.data(), pic.size(), 0, 120, 0, key, s), E_INVALIDARG);
  EXPECT_EQ(dev.Render(pic.data(), pic.size(), 160, 120, 0, key, empty), S_OK);
  EXPECT_EQ(s.PresentCount(), 0u);
  EXPECT_EQ(empty.PresentCount(), 0u);
}

TEST(RenderDevice, SnapshotNeedsAPreservedFrameAndAKnownType) {
  RenderDevice dev;
  TempDir dir;
  std::u16string path = (dir.path / "a.bmp").u16string();
  EXPECT_EQ(dev.SaveFrame(path.c_str(), u"bmp"), E_POINTER);
  EXPECT_EQ(dev.PreserveFrame(), E_FAIL);  // nothing drawn yet
  TestVideoSurface s(80, 60);
  auto pic = MakeBars(64, 48);
  dev.Render(pic.data(), pic.size(), 64, 48, 0, reinterpret_cast<HWND>(6), s);
  EXPECT_EQ(dev.PreserveFrame(), S_OK);
  EXPECT_EQ(dev.SaveFrame(path.c_str(), u"gif"), E_FAIL);
  EXPECT_EQ(dev.SaveFrame(nullptr, u"bmp"), E_POINTER);
  std::u16string bad = (dir.path / "missing" / "a.bmp").u16string();
  EXPECT_EQ(dev.SaveFrame(bad.c_str(), u"bmp"), E_FAIL);
  dev.DiscardFrame();
  EXPECT_EQ(dev.SaveFrame(path.c_str(), u"bmp"), E_POINTER);
}

// The three formats, read back by ImageMagick: the picture's own size and its bars.
TEST(RenderDevice, SnapshotFilesHaveThePictureSizeAndColours) {
  RenderDevice dev;
  TempDir dir;
  const int W = 320, H = 240;
  auto pic = MakeBars(W, H);
  TestVideoSurface s(100, 50);  // a different surface size must not matter
  dev.Render(pic.data(), pic.size(), W, H, 0, reinterpret_cast<HWND>(7), s);
  ASSERT_EQ(dev.PreserveFrame(), S_OK);
  struct Case { const char16_t* type; const char* ext; const char* magic; } cases[] = {
      {u"bmp", "bmp", "BMP"}, {u"JPG", "jpg", "JPEG"}, {u"Png", "png", "PNG"}};
  for (const auto& c : cases) {
    fs::path file = dir.path / (std::string("snap.") + c.ext);
    ASSERT_EQ(dev.SaveFrame(file.u16string().c_str(), c.type), S_OK) << c.ext;
    std::string info = testsupport::RunProcess({"identify", "-format", "%m %w %h", file.string()}).out;
    EXPECT_EQ(info.rfind(c.magic, 0), 0u) << info;
    EXPECT_NE(info.find(" 320 240"), std::string::npos) << info;
    for (int bar = 0; bar < 8; ++bar) {
      int x = bar * W / 8 + W / 16;
      const std::string at = "p{" + std::to_string(x) + ",120}";
      std::string px = testsupport::RunProcess({"convert", file.string(), "-format",
                                                "%[fx:int(255*" + at + ".r)] %[fx:int(255*" + at + ".g)] %[fx:int(255*" +
                                                    at + ".b)]",
                                                "info:"})
                           .out;
      std::istringstream in(px);
      int r = -1, g = -1, b = -1;
      in >> r >> g >> b;
      EXPECT_TRUE(std::abs(r - kBars[bar].r) <= 8 && std::abs(g - kBars[bar].g) <= 8 &&
                  std::abs(b - kBars[bar].b) <= 8)
          << c.ext << " bar " << bar << ": " << px;
    }
  }
}

// A tile shows a picture its decoder shrank; the decoded picture came along with it. The
// snapshot is the decoded picture at its own size, timed by the picture; without the decoded
// one (or once the last picture is forgotten) it is what was drawn, and nothing.
TEST(RenderDevice, SnapshotIsTheDecodedPictureAtItsOwnSizeAndTime) {
  const auto small = MakeBars(160, 120);
  const auto large = MakeBars(640, 480);
  const PlanarPicture full = PackedPicture(large.data(), 640, 480);
  const PlanarPicture shown = PackedPicture(small.data(), 160, 120);
  TempDir dir;
  struct Case {
    const char* what;
    const PlanarPicture* full;
    const char* size;
  } cases[] = {{"with the decoded picture", &full, " 640 480"}, {"without it", nullptr, " 160 120"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderDevice dev;
    TestVideoSurface s(200, 150);
    const int tag = 0;
    EXPECT_EQ(dev.SnapshotTime(), -1);
    ASSERT_EQ(dev.Render(shown, &tag, 1765943702250000, reinterpret_cast<HWND>(5), s, c.full), S_OK);
    EXPECT_EQ(s.PresentCount(), 1u);
    ASSERT_EQ(dev.PreserveFrame(), S_OK);
    EXPECT_EQ(dev.SnapshotTime(), 1765943702250000);
    const fs::path file = dir.path / "snap.png";
    ASSERT_EQ(dev.SaveFrame(file.u16string().c_str(), u"png"), S_OK);
    const std::string info = testsupport::RunProcess({"identify", "-format", "%m %w %h", file.string()}).out;
    EXPECT_EQ(info, std::string("PNG") + c.size);
    dev.DiscardFrame();
    EXPECT_EQ(dev.SnapshotTime(), -1);
    dev.ForgetLastPicture();
    EXPECT_EQ(dev.PreserveFrame(), E_FAIL);
  }
}

// A decoder's picture drawn in place, rows padded with bytes that are not picture: it looks, and
// snapshots, exactly as the same picture packed; strides that cannot hold a row are refused.
TEST(RenderDevice, PaddedPlanesDrawAndSnapshotAsThePackedPicture) {
  const int W = 90, H = 50, cw = (W + 1) / 2, ch = (H + 1) / 2;  // odd chroma width
  const auto packed = MakeBars(W, H);
  const int strides[3] = {W + 38, cw + 19, cw + 27};
  const uint8_t* src[3] = {packed.data(), packed.data() + W * H, packed.data() + W * H + cw * ch};
  const int rows[3] = {H, ch, ch}, widths[3] = {W, cw, cw};
  std::vector<uint8_t> planes[3];
  PlanarPicture padded;
  for (int p = 0; p < 3; ++p) {
    planes[p].assign(static_cast<size_t>(strides[p]) * rows[p], 0xEE);
    for (int y = 0; y < rows[p]; ++y)
      std::copy_n(src[p] + static_cast<size_t>(y) * widths[p], widths[p], planes[p].data() + size_t(y) * strides[p]);
    padded.plane[p] = planes[p].data();
    padded.stride[p] = strides[p];
  }
  padded.width = W;
  padded.height = H;

  TempDir dir;
  std::string snaps[2];
  std::shared_ptr<const BgraImage> images[2];
  for (int form = 0; form < 2; ++form) {
    RenderDevice dev;
    dev.SetDisplayMode(kDisplayScale);  // letterboxed beside black columns
    TestVideoSurface s(200, 160);
    const HWND key = reinterpret_cast<HWND>(9);
    if (form == 0) {
      ASSERT_EQ(dev.Render(packed.data(), packed.size(), W, H, 0, key, s), S_OK);
      EXPECT_EQ(dev.LastPicture(), packed.data());
    } else {
      const int tag = 0;
      ASSERT_EQ(dev.Render(padded, &tag, 0, key, s), S_OK);
      EXPECT_EQ(dev.LastPicture(), &tag);
    }
    images[form] = s.LastImage();
    ASSERT_EQ(dev.PreserveFrame(), S_OK);
    const fs::path file = dir.path / ("snap" + std::to_string(form) + ".bmp");
    ASSERT_EQ(dev.SaveFrame(file.u16string().c_str(), u"bmp"), S_OK);
    std::ifstream in(file, std::ios::binary);
    snaps[form].assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_TRUE(images[0] && images[1]);
  for (int y = 0; y < images[0]->height; ++y)
    for (int x = 0; x < images[0]->width; ++x)
      ASSERT_EQ(images[0]->Pixel(x, y), images[1]->Pixel(x, y)) << x << "," << y;
  EXPECT_FALSE(snaps[0].empty());
  EXPECT_EQ(snaps[0], snaps[1]);

  RenderDevice dev;
  TestVideoSurface s(80, 60);
  PlanarPicture bad = padded;
  bad.stride[1] = cw - 1;
  EXPECT_EQ(dev.Render(bad, &bad, 0, reinterpret_cast<HWND>(1), s), E_INVALIDARG);
  bad = padded;
  bad.plane[2] = nullptr;
  EXPECT_EQ(dev.Render(bad, &bad, 0, reinterpret_cast<HWND>(1), s), E_POINTER);
  EXPECT_EQ(s.PresentCount(), 0u);
  EXPECT_EQ(dev.LastPicture(), nullptr);
}

// A picture costs no new image: once the surface lets go of an image, the next picture is drawn
// into it again. An image reused after the picture moved (here into the scale mode's letterbox)
// shows black, not the earlier picture, around the new one.
TEST(RenderDevice, SurfaceImagesAreReusedAndKeepNoStalePicture) {
  RenderDevice dev;
  TestVideoSurface s(64, 48);
  HWND key = reinterpret_cast<HWND>(9);
  auto pic = MakeBars(64, 48);
  std::vector<const BgraImage*> images;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(dev.Render(pic.data(), pic.size(), 64, 48, i, key, s), S_OK);
    images.push_back(s.LastImage().get());
  }
  // The surface holds the last one only: two images take turns.
  EXPECT_NE(images[0], images[1]);
  EXPECT_EQ(images[0], images[2]);
  EXPECT_EQ(images[1], images[3]);

  dev.SetDisplayMode(kDisplayScale);
  auto small = MakeBars(32, 24);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(dev.Render(small.data(), small.size(), 32, 24, 10 + i, key, s), S_OK);
    auto img = s.LastImage();
    // 32 x 24 at its own size in the middle: (16, 12)-(48, 36); everything around it black.
    for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {15, 20}, {48, 20}, {30, 11}, {30, 36}})
      EXPECT_EQ(img->Pixel(x, y), 0xFF000000u) << "picture " << i << " at " << x << "," << y;
    EXPECT_NE(img->Pixel(20, 20), 0xFF000000u);
  }
}

// Real decoded pictures come out as libswscale drew them: the same size (a full-screen window),
// shrunk and enlarged (a window the decoder's picture does not fit) and letterboxed; odd sizes
// too. Same-size conversion differs only by rounding; a scaled picture by its filter, at edges.
TEST(RenderDevice, DecodedPicturesMatchTheSwscaleConversion) {
  struct Case {
    const char* what;
    int w, h;        // the decoded picture
    int sw, sh;      // the surface
    int32_t mode;
    int nearlyAll;   // the difference of a channel that 99 % of them stay within
    double meanDiff; // the mean difference over all channels of the picture
  } cases[] = {
      {"same size", 640, 360, 640, 360, kDisplayNormal, 3, 1.0},
      // At an odd width libswscale interpolates the chroma, libyuv takes the nearest sample.
      {"same size, odd", 351, 197, 351, 197, kDisplayNormal, 64, 4.0},
      {"shrunk", 640, 360, 320, 180, kDisplayNormal, 64, 4.5},
      {"shrunk by a third", 960, 540, 640, 360, kDisplayNormal, 48, 3.0},
      {"shrunk past a half", 640, 360, 250, 140, kDisplayNormal, 64, 4.5},
      {"enlarged", 351, 197, 640, 400, kDisplayNormal, 32, 2.5},
      {"letterboxed, own size", 320, 180, 400, 300, kDisplayScale, 3, 1.0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> picture = DecodedPicture(dir.path, c.w, c.h);
    ASSERT_FALSE(picture.empty());
    RenderDevice dev;
    dev.SetDisplayMode(c.mode);
    TestVideoSurface s(c.sw, c.sh);
    ASSERT_EQ(dev.Render(picture.data(), picture.size(), c.w, c.h, 0, reinterpret_cast<HWND>(1), s), S_OK);
    const auto img = s.LastImage();
    ASSERT_TRUE(img);
    const Rect at = c.mode == kDisplayScale ? LetterboxRect(c.sw, c.sh, c.w, c.h) : Rect{0, 0, c.sw, c.sh};
    const std::vector<uint8_t> ref = SwscaleBgra(picture, c.w, c.h, at.Width(), at.Height());
    ASSERT_FALSE(ref.empty());
    std::vector<size_t> histogram(256);
    double sum = 0;
    for (int y = 0; y < at.Height(); ++y)
      for (int x = 0; x < at.Width(); ++x) {
        const uint32_t got = img->Pixel(at.left + x, at.top + y);
        const uint8_t* want = ref.data() + (static_cast<size_t>(y) * at.Width() + x) * 4;
        ASSERT_EQ(got >> 24, 0xFFu) << x << "," << y;
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(int((got >> (8 * k)) & 0xFF) - int(want[k]));
          ++histogram[d];
          sum += d;
        }
      }
    const size_t values = 3 * static_cast<size_t>(at.Width()) * at.Height();
    // All but one in a hundred channel values lie this close: a filter's differences stay at
    // the edges, where a shifted, torn or recoloured picture differs everywhere.
    int nearly = 0;
    for (size_t seen = histogram[0]; seen * 100 < values * 99; seen += histogram[++nearly]) {
    }
    EXPECT_LE(nearly, c.nearlyAll);
    EXPECT_LE(sum / values, c.meanDiff);
  }
}
