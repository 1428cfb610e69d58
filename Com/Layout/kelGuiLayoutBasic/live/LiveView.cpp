#include "Com/Layout/kelGuiLayoutBasic/live/LiveView.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/gui/color_qt.h"
#include "platform/gui/theme.h"

namespace live {

CdLiveWnd::CdLiveWnd(ILiveHost* host, QWidget* parent, int32_t tiles) : QWidget(parent), host_(host), tiles_(host) {
  setObjectName(QStringLiteral("liveView"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, gui::ToQColorArgb(gui::theme::kGround));
  setPalette(pal);
  tiles_.CreateCells(this, tiles, 0);
}

void CdLiveWnd::Focus(int32_t cell) {
  if (focused_ == cell) return;
  focused_ = cell;
  update();
}

void CdLiveWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = tiles_.HitTestCell(e->position().toPoint());
  Focus(pressed_);
  if (CLiveWnd* tile = tiles_.Tile(pressed_))
    if (tile->GetSoundState() == kSoundOn && tile->Channel() > 0 && host_) host_->SelectAudioChannel(tile->Channel());
}

void CdLiveWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || pressed_ < 0) return;
  const int32_t target = tiles_.HitTestCell(e->position().toPoint());
  const int32_t dragged = pressed_;
  pressed_ = -1;
  if (target > 0 && target != dragged && tiles_.SwapCells(target, dragged, true) == S_OK) Focus(target);
}

void CdLiveWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  const int32_t cell = tiles_.HitTestCell(e->position().toPoint());
  if (cell <= 0) return;
  // A double click shows the camera alone; another one brings the layout back.
  const int32_t layout = tiles_.Layout();
  if (tiles_.MaximizeCell(cell))
    previousLayout_ = layout;
  else if (layout == kLayoutSingle && previousLayout_ > kLayoutSingle)
    tiles_.SetLayout(previousLayout_, false, 0);
}

void CdLiveWnd::resizeEvent(QResizeEvent*) {
  // Also before the first layout: the layout then starts from the right size.
  tiles_.Resize(width(), height(), tiles_.Layout() != 0);
}

void CdLiveWnd::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  const CLiveWnd* tile = tiles_.Tile(focused_);
  if (!tile || !tile->isVisible()) return;
  QPainter p(this);
  p.setPen(QPen(QColor(255, 0, 0), 2));
  p.drawRect(tile->geometry().adjusted(-1, -1, 0, 0));
}

}  // namespace live
