// The client's one look: dark, flat and calm, with the accent 0x51A1FF (RGB) and its family.
// Controls paint with these roles, never with colours of their own, so the whole client changes
// together. Values are ARGB (0xAARRGGBB); gui::ToQColorArgb turns one into a QColor.
//
//   p.fillRect(r, gui::ToQColorArgb(gui::theme::kFace));
//   p.setPen(gui::ToQColorArgb(hot ? gui::theme::kFrameHot : gui::theme::kFrame));
//   QPalette pal = gui::ClientPalette();   // the same roles as a QPalette (style.h applies it)
#pragma once
#include <QColor>
#include <QPalette>
#include <QString>

#include "platform/gui/color.h"

namespace gui::theme {

// Accent family.
inline constexpr ARGB kAccent = 0xFF51A1FF;        // hot frames, focus, links, the filled part of bars
inline constexpr ARGB kAccentHot = 0xFF6DB5FF;     // the accent under the pointer
inline constexpr ARGB kAccentDeep = 0xFF2F7FE0;    // pressed and dropped frames
inline constexpr ARGB kAccentDark = 0xFF1B5FB0;    // the accent's shaded side
inline constexpr ARGB kAccentSoft = 0xFF21405F;    // pressed and dropped faces
inline constexpr ARGB kHighlight = 0xFF2A5D99;     // selected list entries
inline constexpr ARGB kHighlightText = 0xFFFFFFFF;

// Grounds.
inline constexpr ARGB kGround = 0xFF1B1F24;        // windows and dialogs
inline constexpr ARGB kPanel = 0xFF22272E;         // panels, lists, drop lists
inline constexpr ARGB kField = 0xFF15181C;         // text fields

// Control faces and frames by state.
inline constexpr ARGB kFace = 0xFF2C323A;
inline constexpr ARGB kFaceHot = 0xFF353D48;
inline constexpr ARGB kFacePressed = kAccentSoft;
inline constexpr ARGB kFaceDisabled = 0xFF23272D;
inline constexpr ARGB kFrame = 0xFF4A525D;
inline constexpr ARGB kFrameHot = kAccent;
inline constexpr ARGB kFramePressed = kAccentDeep;
inline constexpr ARGB kFrameDisabled = 0xFF353A41;
inline constexpr ARGB kBevelLight = 0xFF5A636F;    // the lit edge of a 3-D frame
inline constexpr ARGB kBevelShadow = 0xFF0F1215;   // its shaded edge

// Texts.
inline constexpr ARGB kText = 0xFFE4E8EE;
inline constexpr ARGB kTextDim = 0xFF9BA4AF;       // secondary texts, idle button labels
inline constexpr ARGB kTextGrey = 0xFF6D7581;      // entries that cannot be chosen
inline constexpr ARGB kTextDisabled = 0xFF59606A;

// Signals.
inline constexpr ARGB kDanger = 0xFFE5534B;
inline constexpr ARGB kWarn = 0xFFF2B544;
inline constexpr ARGB kGood = 0xFF3FB950;
inline constexpr ARGB kEvent = 0xFFFF9F43;         // event recording

// Around and over video.
inline constexpr ARGB kVideo = 0xFF000000;         // a video area with no picture yet
inline constexpr ARGB kTileFocus = 0xFFFF0000;     // the frame of the tile that has the focus
inline constexpr ARGB kVeil = 0x3CFFFFFF;          // a light veil over what the pointer marks
inline constexpr ARGB kSketch = 0xFFA0DCFF;        // lines and fills of drawn objects by default

// A role as a style sheet writes it ("#e4e8ee"): QStringLiteral("color: %1;").arg(theme::Css(kText)).
inline QString Css(ARGB c) { return QColor::fromRgba(c).name(); }

}  // namespace gui::theme

namespace gui {
QPalette ClientPalette();
}  // namespace gui
