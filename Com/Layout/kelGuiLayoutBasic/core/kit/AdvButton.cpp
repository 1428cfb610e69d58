/*
 * Draws attached Qt buttons from pictures and a label from text, by handling the widget's events
 * ahead of it. OnEvent() turns mouse events into the flags hovered_, pressed_ and tracking_, and
 * the paint step picks the picture from them; apart from painting, events go on to the button,
 * which still clicks as usual. The derived buttons replace single handlers and so give the same
 * flags another meaning, above all pressed_, which is a kept toggle in CWTLAdvButtonExtend.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/resources.h"
#include "platform/gui/theme.h"

QImage LoadResourceImageOnColor(UINT png_id, COLORREF colour) {
  const QImage picture = gui::LoadPngImage(png_id);
  QImage out(picture.size(), QImage::Format_ARGB32_Premultiplied);
  out.fill(gui::ToQColor(colour));  // opaque: a COLORREF has no alpha
  QPainter p(&out);
  p.drawImage(QPoint(0, 0), picture);
  return out;
}

// ---------------------------------------------------------------- CWTLAdvButton

CWTLAdvButton::CWTLAdvButton() {
  // The pointer counts as resting on the button after 10 ms.
  hover_timer_.setSingleShot(true);
  hover_timer_.setInterval(10);
  hover_timer_.callOnTimeout(this, [this] { OnMouseHover(); });
}

// A strip of 200 x 30 gives frames of 40 x 30; the division drops a remainder, so at 203 the last
// 3 columns are not drawn.
QSize CWTLAdvButton::FrameSize() const { return QSize(image_.width() / 5, image_.height()); }

void CWTLAdvButton::ResizeToFrame() {
  if (Widget() && !image_.isNull()) Widget()->resize(FrameSize());  // the top-left corner stays
}

bool CWTLAdvButton::LoadImage(UINT png_id, COLORREF colour) {
  image_ = LoadResourceImageOnColor(png_id, colour);
  ResizeToFrame();
  return true;
}

bool CWTLAdvButton::SubclassDlgItem(QWidget* parent, UINT png_id, int item_id, COLORREF colour, float scale) {
  if (IsAttached()) return true;
  // Loaded before attaching, so the picture and its frame size are there when the button is taken
  // over.
  LoadImage(png_id, colour);
  const bool ok = SubclassWindow(FindDlgItem(parent, item_id));
  if (ok) ResizeToFrame();
  scale_ = scale;
  return ok;
}

bool CWTLAdvButton::SubclassDlgItemEx(QWidget* parent, UINT png_id, int item_id, COLORREF colour) {
  if (IsAttached()) return true;
  LoadImage(png_id, colour);
  const bool ok = SubclassWindow(FindDlgItem(parent, item_id));
  if (ok) ResizeToFrame();
  return ok;
}

bool CWTLAdvButton::Attach(QAbstractButton* button) {
  // Set before attaching, so OnEvent() passes even the first paint on to the button; the hover and
  // press flags then stay untouched too.
  paints_ = false;
  return SubclassWindow(button);
}

void CWTLAdvButton::Detach() {
  image_ = QImage();
  // A hover still pending would otherwise fire with no widget attached, and CWTLAdvButtonExtend's
  // handler uses Widget() unchecked.
  hover_timer_.stop();
  UnsubclassWindow();
  // Undoes Attach(), so a later SubclassDlgItem() draws again.
  paints_ = true;
}

void CWTLAdvButton::SetFrame(bool pressed) {
  pressed_ = pressed;
  if (Widget()) Widget()->update();
}

// With a 200 x 30 strip, (40, 0, 80, 30) is the second frame. A rectangle that reaches even partly
// outside the strip gives a null image, not a cropped one.
QImage CWTLAdvButton::CloneImageRect(int left, int top, int right, int bottom) const {
  const QRect r(left, top, right - left, bottom - top);
  if (image_.isNull() || r.isEmpty() || !image_.rect().contains(r)) return QImage();
  return image_.copy(r);
}

// The order of the tests is the rule: disabled beats pressed, and pressed beats hovered, so a
// pressed button keeps frame 2 under the pointer.
int CWTLAdvButton::CurrentFrame() const {
  QWidget* w = Widget();
  const QAbstractButton* b = Button();
  const bool checked = b && b->isChecked();
  if (w && !w->isEnabled()) return 4;
  if (pressed_) return 2;
  if (hovered_) return checked ? 3 : 1;
  return checked ? 2 : 0;
}

void CWTLAdvButton::OnAttached() {
  QWidget* w = Widget();
  w->setMouseTracking(true);
  ResizeToFrame();
}

bool CWTLAdvButton::OnEvent(QEvent* event) {
  if (!paints_) return false;
  switch (event->type()) {
    case QEvent::Paint:
      OnPaint();
      return true;
    case QEvent::EnabledChange:
      Widget()->update();
      return false;
    case QEvent::Enter:
      OnMouseMove();
      return false;
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(event);
      // Dragged off with the button held: the pointer has left, as far as the look goes.
      if ((m->buttons() & Qt::LeftButton) && !Widget()->rect().contains(m->position().toPoint())) {
        // While the button is held, Qt keeps sending moves from outside the widget; once the flags
        // are cleared, further ones cause no more repaints.
        if (hovered_ || pressed_ || tracking_) OnMouseLeave();
      } else {
        OnMouseMove();
      }
      return false;
    }
    case QEvent::Leave:
      OnMouseLeave();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) OnLButtonDown();
      return false;
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(event);
      if (m->button() == Qt::LeftButton) OnLButtonUp(m->position().toPoint());
      return false;
    }
    default:
      return false;
  }
}

void CWTLAdvButton::OnMouseMove() {
  // The timer is already running; starting it again on each move would put the hover off for as
  // long as the pointer moves.
  if (tracking_) return;
  tracking_ = true;
  hover_timer_.start();
}

void CWTLAdvButton::OnMouseHover() {
  if (!hovered_) {
    hovered_ = true;
    if (Widget()) Widget()->update();
  }
  if (companion_) companion_->show();
  // Lets the next move start the timer again. That later round finds hovered_ set and skips the
  // repaint, but shows the companion again.
  tracking_ = false;
}

void CWTLAdvButton::OnMouseLeave() {
  // Without this a hover begun less than 10 ms ago would light the button after the pointer had
  // gone.
  hover_timer_.stop();
  hovered_ = pressed_ = tracking_ = false;
  if (Widget()) Widget()->update();
  if (companion_) companion_->hide();
}

void CWTLAdvButton::OnLButtonDown() {
  pressed_ = true;
  Widget()->update();
}

void CWTLAdvButton::OnLButtonUp(const QPoint&) {
  pressed_ = false;
  Widget()->update();
}

void CWTLAdvButton::OnPaint() {
  if (image_.isNull()) return;
  const QSize f = FrameSize();
  QPainter p(Widget());
  p.setRenderHint(QPainter::SmoothPixmapTransform, scale_ != 1.0f);
  // The scale changes the drawn size, not the source: 40 x 30 at 1.5 is drawn 60 x 45, with
  // fractions cut off. Frame 2 is read from x = 80.
  const QRect dst(0, 0, static_cast<int>(f.width() * scale_), static_cast<int>(f.height() * scale_));
  p.drawImage(dst, image_, QRect(CurrentFrame() * f.width(), 0, f.width(), f.height()));
}

// ---------------------------------------------------------------- CWTLAdvButtonExtend

void CWTLAdvButtonExtend::OnPaint() {
  QPainter p(Widget());
  // The picture is drawn at its own size, so the panel colour has to cover whatever it leaves
  // free.
  p.fillRect(Widget()->rect(), gui::ToQColorArgb(gui::theme::kPanel));
  if (image_.isNull()) return;
  const QSize f = FrameSize();
  p.drawImage(QPoint(0, 0), image_, QRect(CurrentFrame() * f.width(), 0, f.width(), f.height()));
}

void CWTLAdvButtonExtend::OnMouseHover() {
  if (!hovered_) {
    hovered_ = true;
    Widget()->update();
  }
  tracking_ = false;
}

void CWTLAdvButtonExtend::OnMouseLeave() {
  hover_timer_.stop();
  // pressed_ is left alone here, unlike in the base class, because it holds the toggle.
  tracking_ = hovered_ = false;
  Widget()->update();
}

// Must not set pressed_ as the base does: that would switch the toggle on before the release flips
// it.
void CWTLAdvButtonExtend::OnLButtonDown() { Widget()->update(); }

void CWTLAdvButtonExtend::OnLButtonUp(const QPoint& at) {
  if (!Widget()->rect().contains(at)) return;
  pressed_ = !pressed_;
  Widget()->update();
  const int id = CtrlId();
  // Queued, so receivers run after the release event has been dealt with. The id is read
  // beforehand, since the widget may be detached by then; with this as context, the call is
  // dropped if the object is destroyed first.
  QMetaObject::invokeMethod(this, [this, id] { emit Command(kToggled, id); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- CWTLAdvButtonST

bool CWTLAdvButtonST::SubclassDlgItem(QWidget* parent, UINT normal_png, UINT hover_png, int item_id,
                                      COLORREF colour, float scale) {
  if (IsAttached()) return true;
  // A picture already loaded is kept, whatever id is passed.
  if (image_.isNull()) image_ = LoadResourceImageOnColor(normal_png, colour);
  if (hover_.isNull()) hover_ = LoadResourceImageOnColor(hover_png, colour);
  const bool ok = SubclassWindow(FindDlgItem(parent, item_id));
  if (ok) Widget()->resize(image_.size());
  scale_ = scale;
  return ok;
}

void CWTLAdvButtonST::OnPaint() {
  // Only hovering changes the look; pressed, checked and disabled have no picture here. Without a
  // hover picture the normal one stays.
  const QImage& source = hovered_ && !hover_.isNull() ? hover_ : image_;
  if (source.isNull()) return;
  QPainter p(Widget());
  const QRect dst(0, 0, static_cast<int>(image_.width() * scale_), static_cast<int>(image_.height() * scale_));
  // Both pictures are read at the normal one's size, so a larger hover picture is cropped.
  p.drawImage(dst, source, QRect(QPoint(0, 0), image_.size()));
}

// ---------------------------------------------------------------- CWTLTextCtrl

CWTLTextCtrl::CWTLTextCtrl() : colour_(gui::theme::kText) {}

void CWTLTextCtrl::SetText(const QString& text) {
  text_ = text;
  if (Widget()) Widget()->update();
}

void CWTLTextCtrl::SetTextColor(gui::ARGB colour) {
  colour_ = colour;
  if (Widget()) Widget()->update();
}

void CWTLTextCtrl::MoveRelativeTo(QWidget* anchor, int corner, int dx, int dy) {
  QWidget* w = Widget();
  if (!w || !anchor) return;
  QWidget* parent = w->parentWidget();
  // Goes through global coordinates because the anchor may have a different parent from the label.
  const QPoint top_left = parent ? parent->mapFromGlobal(anchor->mapToGlobal(QPoint(0, 0))) : anchor->pos();
  const QRect a(top_left, anchor->size());
  QPoint to;
  switch (corner) {
    case 0: to = QPoint(a.left(), a.top()); break;
    // Left plus width, as QRect::right() is one pixel less. An anchor at (10, 20), 40 wide, with
    // offset (0, 8) puts the label at (50, 28).
    case 1: to = QPoint(a.left() + a.width(), a.top()); break;
    case 2: to = QPoint(a.left(), a.top() + a.height()); break;
    case 3: to = QPoint(a.left() + a.width(), a.top() + a.height()); break;
    default: w->move(0, 0); return;
  }
  w->move(to + QPoint(dx, dy));
}

namespace {
// Shared by measuring and painting; with two different fonts FitToText() would give a size that
// does not fit.
QFont TextCtrlFont() { return gui::ClientFont(QStringLiteral("Segoe UI Symbol"), 10.0); }
}  // namespace

void CWTLTextCtrl::FitToText() {
  QWidget* w = Widget();
  if (!w) return;
  // Measures the current text, so call it after SetText(), which does not resize. Painting wraps
  // at the widget's width, hence the 2 spare pixels: 50 x 16 becomes 52 x 18.
  const QSize text = QFontMetrics(TextCtrlFont()).size(Qt::TextSingleLine, text_);
  w->resize(text + QSize(2, 2));
}

bool CWTLTextCtrl::OnEvent(QEvent* event) {
  if (event->type() != QEvent::Paint) return false;
  QPainter p(Widget());
  p.setFont(TextCtrlFont());
  p.setPen(gui::ToQColorArgb(colour_));
  p.drawText(QRectF(Widget()->rect()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
  return true;
}
