// A window's or dialog's header band in the client's one look: a panel face with a frame line as
// its last row, the same in every window that has one (the e-map, playback, the export and
// update dialogs), never an accent fill.
//
//   gui::PaintHeaderBand(p, QRect(0, 0, width(), kHeaderHeight));
#pragma once
#include <QPainter>
#include <QRect>

#include "platform/gui/color_qt.h"
#include "platform/gui/theme.h"

namespace gui {

inline void PaintHeaderBand(QPainter& p, const QRect& band) {
  if (band.isEmpty()) return;
  p.fillRect(band.adjusted(0, 0, 0, -1), ToQColorArgb(theme::kPanel));
  p.fillRect(QRect(band.left(), band.bottom(), band.width(), 1), ToQColorArgb(theme::kFrame));
}

}  // namespace gui
