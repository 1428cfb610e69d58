// Colours: COLORREF is 0x00BBGGRR (GDI), ARGB is 0xAARRGGBB (GDI+ and QColor::rgba()).
//   COLORREF c = RGB(255, 128, 0);  gui::ArgbFromColorref(c) == 0xFFFF8000
//   gui::ColorrefFromArgb(0x80FF8000) == RGB(255, 128, 0)   (alpha dropped)
//   QColor q = gui::ToQColor(c);  COLORREF back = gui::ToColorref(q);   (color_qt.h, needs Qt Gui)
#pragma once
#include <cstdint>

#include "platform/com/wintypes.h"

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

namespace gui {

using ARGB = uint32_t;

constexpr ARGB MakeArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<ARGB>(a) << 24 | static_cast<ARGB>(r) << 16 | static_cast<ARGB>(g) << 8 | b;
}
constexpr uint8_t ArgbAlpha(ARGB c) { return static_cast<uint8_t>(c >> 24); }
constexpr uint8_t ArgbRed(ARGB c) { return static_cast<uint8_t>(c >> 16); }
constexpr uint8_t ArgbGreen(ARGB c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t ArgbBlue(ARGB c) { return static_cast<uint8_t>(c); }

constexpr ARGB ArgbFromColorref(COLORREF c, uint8_t alpha = 0xFF) {
  return MakeArgb(alpha, GetRValue(c), GetGValue(c), GetBValue(c));
}
constexpr COLORREF ColorrefFromArgb(ARGB c) { return RGB(ArgbRed(c), ArgbGreen(c), ArgbBlue(c)); }

}  // namespace gui
