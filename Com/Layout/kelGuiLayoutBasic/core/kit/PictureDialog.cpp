/*
 * Draws two dark-dialog pieces: a frameless modal dialog with a picture for its face, and a
 * quieter message strip. The dialog's constructor loads the picture and takes the window size from
 * it, and paintEvent then layers the face, PaintOver and the base class's painting in that order.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PictureDialog.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/gui/color_qt.h"
#include "platform/gui/resources.h"
#include "platform/gui/theme.h"

CPictureDialog::CPictureDialog(CkaGuiMgrBase* mgr, QWidget* parent, uint32_t pictureId, gui::Dialog::Escape escape,
                               QSize fallback)
    : CkaGuiWindow<CGuiDialog>(mgr, parent) {
  SetEscape(escape);
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  if (gui::HasPng(pictureId)) face_ = gui::LoadPngImage(pictureId);
  const QSize size = face_.isNull() ? fallback : face_.size();
  setFixedSize(size);
  // Centred on the screen the parent is on (the primary one without a parent).
  QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QRect desk = screen->geometry();
    // The screen's own origin is added so that the dialog lands on the right monitor. A 360 x 200
    // dialog on a 1920 x 1080 screen at (0, 0) goes to (780, 440).
    move(desk.x() + (desk.width() - size.width()) / 2, desk.y() + (desk.height() - size.height()) / 2);
  }
}

RECT CPictureDialog::FaceRect() const {
  if (face_.isNull()) return RECT{};
  return RECT{0, 0, face_.width(), face_.height()};
}

void CPictureDialog::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  if (!face_.isNull()) {
    p.drawImage(0, 0, face_);
  } else {
    p.fillRect(rect(), palette().window());
  }
  PaintOver(p);
  // Qt allows one active painter on a widget, so this one ends before the base class paints.
  p.end();
  CkaGuiWindow<CGuiDialog>::paintEvent(e);
}

// The countdown is not read here, so the message stays steady until Tick clears it.
void CQuietMsger::paintEvent(QPaintEvent*) {
  if (Text().empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(gui::ToQColorArgb(gui::theme::kFace));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  p.fillRect(QRect(0, 4, 3, height() - 8), gui::ToQColorArgb(gui::theme::kWarn));
  QFont f = font();
  f.setPointSizeF(9.5);
  p.setFont(f);
  p.setPen(gui::ToQColorArgb(gui::theme::kText));
  p.drawText(rect().adjusted(12, 2, -8, -2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
             QString::fromStdU16String(Text()));
}
