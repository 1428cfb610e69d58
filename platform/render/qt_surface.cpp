/*
 * Carries pictures from a render thread into a Qt widget, and the widget's size, visibility and
 * mouse events back to the renderer. Both sides share a QtVideoSurface guarded by lock_: the
 * widget copies its geometry in, the renderer leaves its newest image there and posts an event,
 * and painting picks up that image on the GUI thread. The widget registers the surface when it is
 * built, sends messages through the handle it gets, and unregisters it when destroyed. The surface
 * is held by shared pointers and may outlive the widget, so widget_ is tested under the lock
 * before use.
 */
#include "platform/render/qt_surface.h"

#include <QCoreApplication>
#include <algorithm>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRect>

namespace render {
namespace {
// Posted by the render thread: asks the widget to repaint on the GUI thread.
const QEvent::Type kPresentEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

// The size of the picture area, without the strip above it, as SyncGeometry last stored it.
SurfaceSize QtVideoSurface::Size() const {
  std::lock_guard g(lock_);
  return size_;
}

bool QtVideoSurface::IsVisible() const {
  std::lock_guard g(lock_);
  return visible_;
}

// Keeps just the latest image: if three arrive before the widget handles its event, one repaint
// shows the third.
void QtVideoSurface::Present(std::shared_ptr<const BgraImage> image, int64_t) {
  std::lock_guard g(lock_);
  image_ = std::move(image);
  // One queued repaint at a time; the widget cannot be destroyed while lock_ is held.
  if (widget_ && !updateQueued_) {
    updateQueued_ = true;
    // postEvent may be called from any thread and takes ownership of the event.
    QCoreApplication::postEvent(widget_, new QEvent(kPresentEvent));
  }
}

// The repaint asked for here finds no image and fills the area with black.
void QtVideoSurface::Clear() {
  std::lock_guard g(lock_);
  image_.reset();
  if (widget_ && !updateQueued_) {
    updateQueued_ = true;
    QCoreApplication::postEvent(widget_, new QEvent(kPresentEvent));
  }
}

// Takes x and y as coordinates in the owner, and does nothing when the widget is gone or has no
// parent.
void QtVideoSurface::ForwardMouseToOwner(uint32_t message, WPARAM wParam, int x, int y) {
  std::lock_guard g(lock_);
  if (!widget_ || !widget_->parentWidget()) return;
  QEvent::Type type;
  switch (message) {
    case kMsgLButtonDown: type = QEvent::MouseButtonPress; break;
    case kMsgLButtonUp: type = QEvent::MouseButtonRelease; break;
    case kMsgLButtonDblClk: type = QEvent::MouseButtonDblClick; break;
    default: type = QEvent::MouseMove; break;
  }
  // Qt reports a move with no button of its own; buttons held during it go in the separate set
  // below.
  Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  Qt::MouseButtons buttons = (wParam & 1) ? Qt::LeftButton : Qt::NoButton;
  // Qt counts the pressed button among those held, so it is added even if wParam lacks the bit.
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) buttons |= Qt::LeftButton;
  QPointF local(x, y);
  QWidget* owner = widget_->parentWidget();
  QPointF global = owner->mapToGlobal(local);
  // Posted, not sent: the owner's handler is not run from inside this call, where lock_ is held.
  QCoreApplication::postEvent(owner, new QMouseEvent(type, local, global, button, buttons, Qt::NoModifier));
}

// Without an owner it returns false and leaves x and y untouched.
bool QtVideoSurface::PositionInOwner(int* x, int* y) const {
  std::lock_guard g(lock_);
  if (!hasOwner_) return false;
  *x = ownerX_;
  *y = ownerY_;
  return true;
}

bool QtVideoSurface::KeepsShape() const {
  std::lock_guard g(lock_);
  return keepShape_;
}

// The returned pointer keeps the image alive for its user even if Present replaces it meanwhile.
std::shared_ptr<const BgraImage> QtVideoSurface::Current() const {
  std::lock_guard g(lock_);
  return image_;
}

VideoSurfaceWidget::VideoSurfaceWidget(QWidget* parent)
    : QWidget(parent), surface_(std::make_shared<QtVideoSurface>()) {
  // Qt no longer clears the background, so paintEvent has to cover every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt would send moves only while a button is down.
  setMouseTracking(true);
  {
    std::lock_guard g(surface_->lock_);
    surface_->widget_ = this;
  }
  // Done before registering, so that the surface already has a size when others can find it.
  SyncGeometry();
  handle_ = RegisterVideoSurface(surface_);
}

VideoSurfaceWidget::~VideoSurfaceWidget() {
  UnregisterVideoSurface(handle_);
  // Waits for a Present in progress; later ones see a null widget_ and post nothing.
  std::lock_guard g(surface_->lock_);
  surface_->widget_ = nullptr;
}

// Reserves a strip of top pixels above the picture. The lock is let go before SyncGeometry, which
// takes it again.
void VideoSurfaceWidget::SetPictureArea(int top, bool keepShape) {
  top = std::max(top, 0);
  {
    std::lock_guard g(surface_->lock_);
    if (top == top_ && keepShape == surface_->keepShape_) return;
    surface_->keepShape_ = keepShape;
  }
  top_ = top;
  SyncGeometry();
  const QRect area = PictureArea();
  // The widget keeps its size but the picture area changes, so the renderer is told as for a
  // resize.
  DispatchSurfaceMessage(handle_, kMsgSize, 0, MakePointParam(area.width(), area.height()));
  update();
}

// A strip taller than the widget is cut to its height: 50 in a widget 30 high leaves an area of
// height 0.
QRect VideoSurfaceWidget::PictureArea() const { return rect().adjusted(0, std::min(top_, height()), 0, 0); }

// The part of the widget covered by the picture itself, without any border in the image; the whole
// area if there is no usable image.
QRect VideoSurfaceWidget::ShownPicture() const {
  const QRect area = PictureArea();
  auto image = surface_->Current();
  if (!image || image->width <= 0 || image->height <= 0 || image->pictureWidth <= 0 || image->pictureHeight <= 0)
    return area;
  // An image of another size than the area is drawn stretched over it (see paintEvent).
  const auto x = [&](int v) { return area.left() + static_cast<int>(int64_t{v} * area.width() / image->width); };
  const auto y = [&](int v) { return area.top() + static_cast<int>(int64_t{v} * area.height() / image->height); };
  // QRect includes both corners, hence the -1. With an image 640 wide on an area of 320, a picture
  // at 80 and 480 wide runs from 40 to 279, 240 pixels.
  return QRect(QPoint(x(image->pictureLeft), y(image->pictureTop)),
               QPoint(x(image->pictureLeft + image->pictureWidth) - 1, y(image->pictureTop + image->pictureHeight) - 1));
}

// Copies the geometry under the lock, so the surface's getters need not touch the widget. Must run
// after whatever changes size, place, visibility or strip.
void VideoSurfaceWidget::SyncGeometry() {
  std::lock_guard g(surface_->lock_);
  surface_->size_ = {width(), PictureArea().height()};
  surface_->visible_ = isVisible();
  surface_->hasOwner_ = parentWidget() != nullptr;
  surface_->ownerX_ = x();
  surface_->ownerY_ = y();
}

bool VideoSurfaceWidget::event(QEvent* e) {
  if (e->type() == kPresentEvent) {
    {
      std::lock_guard g(surface_->lock_);
      // Cleared before the repaint: an image presented from now on queues a new event instead of
      // being missed.
      surface_->updateQueued_ = false;
    }
    update();
    return true;
  }
  return QWidget::event(e);
}

void VideoSurfaceWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect area = PictureArea();
  if (area.top() > 0) p.fillRect(QRect(0, 0, width(), area.top()), Qt::black);
  auto image = surface_->Current();
  if (!image || image->width <= 0) {
    p.fillRect(area, Qt::black);
    return;
  }
  // QImage uses these pixels without copying them; the local image pointer keeps them valid until
  // drawing ends.
  QImage view(image->pixels.data(), image->width, image->height, image->stride, QImage::Format_RGB32);
  if (image->width == area.width() && image->height == area.height()) {
    p.drawImage(area.topLeft(), view);
  } else {
    // The next present brings a picture of the new size; until then stretch the last one.
    p.drawImage(area, view);
  }
}

void VideoSurfaceWidget::resizeEvent(QResizeEvent*) {
  // Stored first, so a handler of the size message that asks the surface gets the new size.
  SyncGeometry();
  const QRect area = PictureArea();
  DispatchSurfaceMessage(handle_, kMsgSize, 0, MakePointParam(area.width(), area.height()));
}

void VideoSurfaceWidget::moveEvent(QMoveEvent*) { SyncGeometry(); }

void VideoSurfaceWidget::showEvent(QShowEvent*) {
  SyncGeometry();
  DispatchSurfaceMessage(handle_, kMsgShowWindow, 1, 0);
}

void VideoSurfaceWidget::hideEvent(QHideEvent*) {
  SyncGeometry();
  DispatchSurfaceMessage(handle_, kMsgShowWindow, 0, 0);
}

// Sends the position within the whole widget, strip included, with bit 0 of the keys set while the
// left button is held.
void VideoSurfaceWidget::Mouse(QMouseEvent* e, uint32_t message) {
  QPoint pt = e->position().toPoint();
  WPARAM keys = (e->buttons() & Qt::LeftButton) ? 1 : 0;
  // With a renderer hooked in, the renderer forwards the event to the owner;
  // otherwise Qt hands it to the parent the usual way.
  if (DispatchSurfaceMessage(handle_, message, keys, MakePointParam(pt.x(), pt.y())))
    e->accept();
  else
    e->ignore();
}

void VideoSurfaceWidget::mousePressEvent(QMouseEvent* e) {
  // Other buttons skip the renderer; an ignored event goes on to the parent widget.
  if (e->button() == Qt::LeftButton) Mouse(e, kMsgLButtonDown); else e->ignore();
}
void VideoSurfaceWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Mouse(e, kMsgLButtonUp); else e->ignore();
}
void VideoSurfaceWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) Mouse(e, kMsgLButtonDblClk); else e->ignore();
}
// No button test here: a move's button() is NoButton, and moves without a button held are wanted
// too.
void VideoSurfaceWidget::mouseMoveEvent(QMouseEvent* e) { Mouse(e, kMsgMouseMove); }

}  // namespace render
