// The Qt widget surface: a tile or window that shows a renderer's pictures.
// Presents arrive from the render thread, are stored and drawn on the next
// paint, queued to the GUI thread without waiting. Size, show/hide and mouse
// events are reported to the renderer through the surface's hook; mouse events
// then reach the widget's parent as plain Qt mouse events.
#pragma once
#include <QWidget>
#include <memory>
#include <mutex>

#include "platform/render/video_surface.h"

namespace render {

class VideoSurfaceWidget;

// The surface half the renderer holds; it outlives the widget safely.
class QtVideoSurface : public IVideoSurface {
 public:
  SurfaceSize Size() const override;
  bool IsVisible() const override;
  void Present(std::shared_ptr<const BgraImage> image, int64_t pts) override;
  void Clear() override;
  void ForwardMouseToOwner(uint32_t message, WPARAM wParam, int x, int y) override;
  bool PositionInOwner(int* x, int* y) const override;
  bool KeepsShape() const override;

  std::shared_ptr<const BgraImage> Current() const;

 private:
  friend class VideoSurfaceWidget;
  mutable std::mutex lock_;
  VideoSurfaceWidget* widget_ = nullptr;  // cleared by the widget's destructor under lock_
  SurfaceSize size_;
  bool visible_ = false;
  bool hasOwner_ = false;
  bool keepShape_ = false;
  int ownerX_ = 0, ownerY_ = 0;
  std::shared_ptr<const BgraImage> image_;
  bool updateQueued_ = false;
};

class VideoSurfaceWidget : public QWidget {
 public:
  explicit VideoSurfaceWidget(QWidget* parent = nullptr);
  ~VideoSurfaceWidget() override;
  // The window handle renderers attach to.
  HWND Handle() const { return handle_; }
  std::shared_ptr<QtVideoSurface> Surface() const { return surface_; }
  // Pictures go below the widget's top `top` pixels (what is drawn there would hide them) and,
  // with keepShape, keep their shape (letterboxed) instead of filling the rest.
  void SetPictureArea(int top, bool keepShape);
  // Where pictures go, in the widget's coordinates.
  QRect PictureArea() const;
  // Where the picture shown lies, in the widget's coordinates: inside PictureArea, beside black
  // when it keeps its shape; PictureArea itself before the first picture.
  QRect ShownPicture() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  bool event(QEvent*) override;

 private:
  friend class QtVideoSurface;
  void SyncGeometry();
  void Mouse(QMouseEvent* e, uint32_t message);

  std::shared_ptr<QtVideoSurface> surface_;
  HWND handle_ = nullptr;
  int top_ = 0;
};

}  // namespace render
