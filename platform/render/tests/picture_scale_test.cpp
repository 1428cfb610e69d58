#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/render/picture_scale.h"

using namespace render;

namespace {

// A picture's three planes in one block, rows `pad` bytes longer than the plane, every byte
// outside the planes set to a guard value so a write past a row or a plane shows.
struct Planes {
  static constexpr uint8_t kGuard = 0xA5;
  int w, h, pad;
  std::vector<uint8_t> bytes;
  size_t offset[3];
  int stride[3];
  Planes(int width, int height, int padding) : w(width), h(height), pad(padding) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    stride[0] = w + pad;
    stride[1] = stride[2] = cw + pad;
    offset[0] = 16;
    offset[1] = offset[0] + size_t(stride[0]) * h + 16;
    offset[2] = offset[1] + size_t(stride[1]) * ch + 16;
    bytes.assign(offset[2] + size_t(stride[2]) * ch + 16, kGuard);
  }
  int PlaneWidth(int p) const { return p == 0 ? w : (w + 1) / 2; }
  int PlaneHeight(int p) const { return p == 0 ? h : (h + 1) / 2; }
  uint8_t& At(int p, int x, int y) { return bytes[offset[p] + size_t(y) * stride[p] + x]; }
  PlanarPicture In() {
    return {{&At(0, 0, 0), &At(1, 0, 0), &At(2, 0, 0)}, {stride[0], stride[1], stride[2]}, w, h};
  }
  I420Planes Out() {
    return {{&At(0, 0, 0), &At(1, 0, 0), &At(2, 0, 0)}, {stride[0], stride[1], stride[2]}, w, h};
  }
  template <typename F>
  void Fill(F value) {
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < PlaneHeight(p); ++y)
        for (int x = 0; x < PlaneWidth(p); ++x) At(p, x, y) = value(p, x, y);
  }
  // Bytes outside the planes that are no longer the guard.
  int GuardsTouched() {
    std::vector<bool> inside(bytes.size());
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < PlaneHeight(p); ++y)
        for (int x = 0; x < PlaneWidth(p); ++x) inside[&At(p, x, y) - bytes.data()] = true;
    int touched = 0;
    for (size_t i = 0; i < bytes.size(); ++i) touched += !inside[i] && bytes[i] != kGuard;
    return touched;
  }
};

struct Size2 {
  int w, h;
};

// Sizes a picture meets on its way to a window: whole halvings, a third of 1080p after a halving
// (the nine-way tile), odd sizes, stretched shapes, enlargements, and ones under a block wide.
const struct ScaleCase {
  const char* what;
  Size2 from, to;
} kCases[] = {
    {"1080p to a nine-way tile", {1920, 1080}, {640, 360}},
    {"1080p to 720p", {1920, 1080}, {1280, 720}},
    {"a whole halving", {1920, 1080}, {960, 540}},
    {"two halvings", {1920, 1080}, {480, 270}},
    {"odd to odd", {351, 197}, {173, 101}},
    {"a wide stretch", {704, 576}, {700, 90}},
    {"a tall stretch", {704, 576}, {90, 500}},
    {"enlarged", {352, 288}, {1000, 700}},
    {"narrower than a block", {100, 60}, {7, 5}},
    {"one pixel", {64, 48}, {1, 1}},
};

}  // namespace

// The byte-shuffle filter must give exactly what the plain loop gives, at every ratio it takes,
// including the last pixels of a row that do not fill a block.
TEST(PictureScale, RowFilterMatchesThePlainLoop) {
  std::mt19937 rng(7);
  for (int src : {1, 7, 8, 17, 360, 640, 959, 960, 1919}) {
    for (double ratio : {0.3, 0.51, 1.0, 1.01, 1.33, 1.5, 1.87, 1.99, 2.0, 2.5, 3.0}) {
      const int dst = std::max(1, static_cast<int>(src / ratio));
      std::vector<uint8_t> row(src + RowFilter::kRowSlack);
      for (auto& b : row) b = static_cast<uint8_t>(rng());
      RowFilter filter(src, dst);
      std::vector<uint8_t> fast(dst + 8, 0x5A), plain(dst + 8, 0x5A);
      filter.Filter(row.data(), fast.data());
      filter.FilterPlain(row.data(), plain.data());
      ASSERT_EQ(fast, plain) << src << " -> " << dst;
    }
  }
}

// Every size keeps a flat picture flat (the weights add up exactly), keeps the planes apart and
// writes nothing outside the destination's planes: not past a row into its padding, not past
// the last row.
TEST(PictureScale, FlatPlanesStayFlatAndNothingOutsideIsWritten) {
  for (const ScaleCase& c : kCases) {
    SCOPED_TRACE(c.what);
    for (int pad : {0, 5}) {
      Planes src(c.from.w, c.from.h, pad), dst(c.to.w, c.to.h, pad);
      const uint8_t value[3] = {201, 17, 240};
      src.Fill([&](int p, int, int) { return value[p]; });
      PictureScaler scaler;
      // Twice: the second reuses the tables and scratch the first made.
      for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(scaler.Scale(src.In(), dst.Out()));
        for (int p = 0; p < 3; ++p)
          for (int y = 0; y < dst.PlaneHeight(p); ++y)
            for (int x = 0; x < dst.PlaneWidth(p); ++x)
              ASSERT_EQ(dst.At(p, x, y), value[p]) << "plane " << p << " at " << x << "," << y;
        EXPECT_EQ(dst.GuardsTouched(), 0) << "pad " << pad;
      }
    }
  }
}

// Saw-toothed ramps land in place: each output pixel takes the source's value where its centre
// falls, followed through the halvings (a halved pixel's centre is between its two sources)
// and the bilinear rest. The teeth are steep, four levels a pixel (even: a halving's averages come out whole), so a picture shifted by
// half a pixel, swapped weights or mixed-up rows move the mean error well past the rounding.
TEST(PictureScale, RampsLandWhereTheirPixelsCentresFall) {
  const auto tooth = [](double x) { return 4 * std::abs(std::fmod(x, 120.0) - 60); };
  for (const ScaleCase& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.to.w < 8 || c.to.h < 8) continue;
    int halvings = 0;
    for (int w = c.from.w, h = c.from.h; w / 2 >= c.to.w && h / 2 >= c.to.h; w /= 2, h /= 2) ++halvings;
    for (bool across : {true, false}) {
      Planes src(c.from.w, c.from.h, 3), dst(c.to.w, c.to.h, 3);
      src.Fill([&](int, int x, int y) { return static_cast<uint8_t>(tooth(across ? x : y)); });
      PictureScaler scaler;
      ASSERT_TRUE(scaler.Scale(src.In(), dst.Out()));
      for (int p = 0; p < 3; ++p) {
        int n = across ? src.PlaneWidth(p) : src.PlaneHeight(p);
        for (int k = 0; k < halvings; ++k) n /= 2;
        const int m = across ? dst.PlaneWidth(p) : dst.PlaneHeight(p);
        double errors = 0;
        int counted = 0;
        for (int j = 0; j < m; ++j) {
          double at = std::clamp((j + 0.5) * n / m - 0.5, 0.0, n - 1.0);
          double reach = 1;  // how far from its centre the pixel's value reaches, in the source
          for (int k = 0; k < halvings; ++k) {
            at = 2 * at + 0.5;
            reach = 2 * reach + 1;
          }
          // Near a tooth's tip or foot the filters average both sides: not a straight line there.
          const double phase = std::fmod(at, 60.0);
          if (phase < reach + 1 || phase > 60 - reach - 1) continue;
          const int got = across ? dst.At(p, j, dst.PlaneHeight(p) / 2) : dst.At(p, dst.PlaneWidth(p) / 2, j);
          const double error = std::abs(got - tooth(at));
          ASSERT_LE(error, 2.5) << (across ? "across" : "down") << " plane " << p << " pixel " << j;
          errors += error;
          ++counted;
        }
        ASSERT_GT(counted, m / 4) << "plane " << p;
        EXPECT_LT(errors / counted, 0.75) << (across ? "across" : "down") << " plane " << p;
      }
    }
  }
}

TEST(PictureScale, RefusesEmptySizes) {
  Planes src(64, 48, 0), dst(32, 24, 0);
  PictureScaler scaler;
  PlanarPicture in = src.In();
  I420Planes out = dst.Out();
  in.width = 0;
  EXPECT_FALSE(scaler.Scale(in, out));
  in = src.In();
  out.height = 0;
  EXPECT_FALSE(scaler.Scale(in, out));
}
