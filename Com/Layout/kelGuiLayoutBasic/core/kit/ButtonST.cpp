/*
 * Draws a flat button in place of a Qt button's own painting, and a small picture toggle that
 * lives inside another widget. CButtonST receives the attached button's events in OnEvent, keeps a
 * hover flag from them and asks for a repaint when it changes; Draw then combines that flag with
 * the button's own down, checked and enabled state. CBtnSnd has no window and gets no events
 * itself: the strip passes pointer moves, clicks and painting on to it, and it asks the strip to
 * repaint the area that changed. Its state 0 means there is no toggle, neither drawn nor
 * clickable.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ButtonST.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOption>

#include "platform/gui/color_qt.h"
#include "platform/gui/resources.h"
#include "platform/gui/theme.h"

namespace {

// A 3-D frame inside the rectangle: one colour on the top and left edges, the other on the
// bottom and right edges.
void Frame3D(QPainter& p, const QRect& r, const QColor& top_left, const QColor& bottom_right) {
  p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), top_left);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), top_left);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottom_right);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottom_right);
}
}  // namespace

// ---------------------------------------------------------------- CButtonST

CButtonST::CButtonST()
    : colors_{gui::ColorrefFromArgb(gui::theme::kFaceHot), gui::ColorrefFromArgb(gui::theme::kText),
              gui::ColorrefFromArgb(gui::theme::kFace), gui::ColorrefFromArgb(gui::theme::kTextDim)} {}

bool CButtonST::SubclassWindow(QAbstractButton* button) {
  if (!button) return false;
  // Decided once, when the button is attached. A checkable push button counts as a check box too,
  // and making a button checkable later does not change the flag.
  is_check_box_ = button->isCheckable() || qobject_cast<QCheckBox*>(button);
  button->setAttribute(Qt::WA_Hover);
  return CWindowSubclass::SubclassWindow(button);
}

int CButtonST::SetColor(int index, COLORREF colour, bool repaint) {
  // A negative index gets the same answer as one above 3. Colours may be set before a button is
  // attached; they are stored and used at the first paint.
  if (index < 0 || index > 3) return 3;
  colors_[index] = colour;
  if (repaint && Widget()) Widget()->update();
  return 0;
}

int CButtonST::SetIcon(UINT png_in, UINT png_out) {
  return SetIcon(gui::LoadPngImage(png_in), png_out ? gui::LoadPngImage(png_out) : QImage());
}

int CButtonST::SetIcon(const QImage& in, const QImage& out) {
  icon_in_ = in;
  icon_out_ = out;
  // Without an "in" icon the "out" icon is dropped too, since Draw falls back from "out" to "in"
  // and needs that one to exist. The 1 tells the caller that the button now has no icon.
  if (in.isNull()) {
    icon_out_ = QImage();
    return 1;
  }
  if (Widget()) Widget()->repaint();
  return 0;
}

void CButtonST::SetTextAlignment(Qt::Alignment alignment) {
  // Vertical bits are thrown away because Draw centres the text vertically itself.
  alignment_ = alignment & Qt::AlignHorizontal_Mask;
  if (Widget()) Widget()->update();
}

void CButtonST::SetHovering(bool on) {
  // Several events can end the same hover, for example Leave followed by FocusOut; the early
  // return saves the extra repaints.
  if (hovering_ == on) return;
  hovering_ = on;
  Widget()->update();
}

void CButtonST::PaintBackground(QPainter& p, const QRect& r) {
  QAbstractButton* b = Button();
  const bool pressed = b && (b->isDown() || (is_check_box_ && b->isChecked()));
  // The four button colours are COLORREF values and the theme constants are ARGB, so they go
  // through different converters; mixing them up swaps red and blue.
  p.fillRect(r, gui::ToQColor(hovering_ || pressed ? colors_[kBackIn] : colors_[kBackOut]));
}

void CButtonST::PaintBorder(QPainter& p, const QRect& r) {
  QAbstractButton* b = Button();
  const bool pressed = b && (b->isDown() || (is_check_box_ && b->isChecked()));
  const QColor light = gui::ToQColorArgb(gui::theme::kBevelLight), shadow = gui::ToQColorArgb(gui::theme::kBevelShadow);
  // Swapping light and shadow turns the raised frame into a sunken one.
  if (pressed) {
    Frame3D(p, r, shadow, light);
  } else {
    Frame3D(p, r, light, shadow);
  }
}

// Paint is the one event reported as handled. The others return false after the hover flag is
// brought up to date, so the button's clicking still works.
bool CButtonST::OnEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
      Draw();
      return true;
    case QEvent::Enter: {
      QWidget* w = Widget();
      QWidget* parent = w->parentWidget();
      // A disabled button, one without a parent, or an application without an active window does
      // not light up under the pointer.
      if (!w->isEnabled() || !parent || !QApplication::activeWindow()) return false;
      SetHovering(true);
      // The parent hears the pointer arrive, in its own coordinates.
      const QPointF at = parent->mapFromGlobal(QCursor::pos());
      // postEvent takes ownership of the event, so it must come from new and must not be deleted
      // here.
      QCoreApplication::postEvent(parent, new QMouseEvent(QEvent::MouseMove, at, QCursor::pos(), Qt::NoButton,
                                                          Qt::NoButton, Qt::NoModifier));
      return false;
    }
    case QEvent::Leave:
      // While the left button is held the highlight stays, even with the pointer outside; the
      // release handler below then clears it.
      if (!(QApplication::mouseButtons() & Qt::LeftButton)) SetHovering(false);
      return false;
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
      SetHovering(false);
      return false;
    case QEvent::EnabledChange:
      if (!Widget()->isEnabled()) SetHovering(false);
      return false;
    case QEvent::MouseButtonRelease:
      // Released away from the button: the pointer is elsewhere now.
      if (!Widget()->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
        QMetaObject::invokeMethod(this, [this] { SetHovering(false); }, Qt::QueuedConnection);
      return false;
    default:
      return false;
  }
}

void CButtonST::Draw() {
  QAbstractButton* b = Button();
  if (!b) return;
  QPainter p(b);
  const QRect item = b->rect();
  const bool pressed = b->isDown() || (is_check_box_ && b->isChecked());
  const bool disabled = !b->isEnabled();
  // Only push buttons move their content by one pixel. A check box stays "pressed" as long as it
  // is checked, and its content would sit off centre all that time.
  const QPoint press_shift = pressed && !is_check_box_ ? QPoint(1, 1) : QPoint(0, 0);

  PaintBackground(p, item);
  if (pressed) {
    PaintBorder(p, item);
  } else if (hovering_) {
    Frame3D(p, item, gui::ToQColorArgb(gui::theme::kBevelLight), gui::ToQColorArgb(gui::theme::kBevelShadow));
  }

  QRect text_rect = item;
  // Hovering alone does not switch a check box's icon, so the picture keeps telling whether it is
  // checked, although its colours do change. A missing "out" icon falls back to "in".
  const bool use_in = ((hovering_ && !is_check_box_) || pressed) || icon_out_.isNull();
  const QImage& icon = use_in ? icon_in_ : icon_out_;
  const QString text = b->text();
  if (!icon.isNull()) {
    QPoint at;
    if (!text.isEmpty()) {
      // Beside text the icon stands 3 pixels from the left edge. With a 16-pixel icon it fills
      // columns 3 to 18, and the text area starts at 19.
      at = QPoint(item.left() + 3, item.top() + (item.height() - icon.height()) / 2);
      text_rect.setLeft(text_rect.left() + icon.width() + 3);
    } else {
      at = QPoint(item.left() + (item.width() - icon.width()) / 2, item.top() + (item.height() - icon.height()) / 2);
    }
    at += press_shift;
    QPixmap pm = QPixmap::fromImage(icon);
    if (disabled) {
      QStyleOption opt;
      opt.initFrom(b);
      pm = b->style()->generatedIconPixmap(QIcon::Disabled, pm, &opt);
    }
    p.drawPixmap(at, pm);
  }
  if (text.isEmpty()) return;
  text_rect.translate(press_shift);
  p.setFont(b->font());
  // Disabled text is centred whatever alignment was set.
  const int flags = Qt::TextWordWrap | Qt::AlignVCenter | (disabled ? Qt::AlignHCenter : int(alignment_));
  if (disabled) {
    p.setPen(gui::ToQColorArgb(gui::theme::kBevelShadow));
    // A copy one pixel down and to the right is drawn first and the text over it, which gives the
    // engraved look; the other order would cover the text.
    p.drawText(text_rect.translated(1, 1), flags, text);
    p.setPen(gui::ToQColorArgb(gui::theme::kTextDisabled));
    p.drawText(text_rect, flags, text);
    return;
  }
  p.setPen(gui::ToQColor(hovering_ || pressed ? colors_[kTextIn] : colors_[kTextOut]));
  p.drawText(text_rect, flags, text);
}

// ---------------------------------------------------------------- CBtnSnd

CBtnSnd::CBtnSnd(QWidget* title_strip) : strip_(title_strip) {}

int CBtnSnd::Load(const QRect& rect, UINT png_state1, UINT png_state2) {
  image_on_.LoadFromResource(png_state1);
  image_off_.LoadFromResource(png_state2);
  // The first picture's size is used for both states, so the second is drawn to the same measure.
  image_width_ = image_on_.Width();
  image_height_ = image_on_.Height();
  image_x_ = rect.left();
  image_y_ = rect.top() - 2;
  rect_ = rect;
  return 1;
}

void CBtnSnd::OnMouseMove(const QPoint& point) {
  const int now = rect_.contains(point) ? 1 : 0;
  // Nothing is repainted until the pointer crosses the edge of the rectangle.
  if (now == hover_) return;
  hover_ = now;
  if (strip_) strip_->update(rect_.adjusted(-1, -1, 1, 1));
}

int CBtnSnd::OnClick(const QPoint& point) {
  if (state_ == 0) return 0;
  // A click flips 1 to 2 and 2 to 1; other non-zero states come back unchanged.
  if (rect_.contains(point) && (state_ == 1 || state_ == 2)) {
    state_ = state_ == 1 ? 2 : 1;
    if (strip_) strip_->update(rect_.adjusted(-1, -1, 1, 1));
  }
  return state_;
}

void CBtnSnd::Draw(QPainter& p) const {
  if (state_ == 0) return;
  if (hover_) p.drawRect(rect_.adjusted(0, 0, -1, -1));  // the outline inside the rectangle
  const CGdiPlusBitmap& image = state_ == 1 ? image_on_ : image_off_;
  image.DrawAt(p, image_x_, image_y_, image_width_, image_height_);
}
