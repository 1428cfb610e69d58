// Colour-bar test pictures in I420, for tests and probes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace render {

struct Rgb {
  int r, g, b;
};

// Eight vertical bars of equal width.
inline const Rgb kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                             {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

// Studio-range BT.601: the luma weights sum to 219 and each chroma row to 0, so greys get U = V =
// 128. Grey 235 gives 16 + 219 × 235 / 255 = 217.8, stored as 218.
inline void RgbToYuv(const Rgb& c, uint8_t* y, uint8_t* u, uint8_t* v) {
  // Adding a half before the truncating cast rounds to nearest.
  auto clamp = [](double x) { return static_cast<uint8_t>(std::clamp(x + 0.5, 0.0, 255.0)); };
  double r = c.r, g = c.g, b = c.b;
  *y = clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0);
  *u = clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0);
  *v = clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0);
}

// Width must not be 0. At width 10, x = 3 falls in bar 24 / 10 = 2.
inline int BarOf(int x, int width) { return std::min(7, x * 8 / width); }

// A tightly packed I420 picture of colour bars.
inline std::vector<uint8_t> MakeBars(int width, int height) {
  int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height + 2 * static_cast<size_t>(cw) * ch);
  uint8_t* Y = out.data();
  uint8_t* U = Y + static_cast<size_t>(width) * height;
  uint8_t* V = U + static_cast<size_t>(cw) * ch;
  for (int yy = 0; yy < height; ++yy)
    for (int x = 0; x < width; ++x) {
      uint8_t y, u, v;
      RgbToYuv(kBars[BarOf(x, width)], &y, &u, &v);
      Y[static_cast<size_t>(yy) * width + x] = y;
      // Chroma comes from each 2 × 2 block's top-left pixel, without averaging, so even an odd
      // last column or row fills its sample.
      if (yy % 2 == 0 && x % 2 == 0) {
        U[static_cast<size_t>(yy / 2) * cw + x / 2] = u;
        V[static_cast<size_t>(yy / 2) * cw + x / 2] = v;
      }
    }
  return out;
}

}  // namespace render
