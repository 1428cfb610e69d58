// Dialog units to pixels by one fixed rule: base units 6 x 13 px (96 dpi), so
// x px = round(x * 6 / 4) and y px = round(y * 13 / 8), rounding halves away from zero.
//   QRect r = gui::DialogRect(7, 7, 50, 14);   // a button at dialog units (7,7) size 50x14
#pragma once
#include <QRect>

namespace gui {
inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

// MulDiv's rounding: halves away from zero.
constexpr int MulDivRound(int v, int mul, int div) {
  long long p = static_cast<long long>(v) * mul;
  return static_cast<int>(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}
constexpr int DluToPixelsX(int dlu) { return MulDivRound(dlu, kBaseUnitX, 4); }
constexpr int DluToPixelsY(int dlu) { return MulDivRound(dlu, kBaseUnitY, 8); }
inline QRect DialogRect(int x, int y, int w, int h) {
  return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(w), DluToPixelsY(h));
}
}  // namespace gui
