// Glimra: the live preview the camera pages drive. It plays a camera's stream into a
// page's preview window through a live stream graph of its own (stream control and
// the video renderer), and shows over the picture the mask windows (drag to move,
// drag the lower right corner to resize) and the fish-eye panel rectangles.
//
// Commands arrive on the command agent's worker thread (common/preview/live_preview.h);
// widgets are made and touched on the GUI thread only, and the shapes they show live in
// one locked model that both sides read.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <mutex>

#include "common/media/stream_control.h"
#include "common/preview/live_preview.h"
#include "platform/com/com_object.h"
#include "platform/render/qt_surface.h"

namespace glimra {

// The masks and panels, in the space each list names.
struct Shapes {
  std::mutex lock;
  PreviewMaskList masks;             // entries by slot; number 1-4
  std::array<bool, 5> maskShown{};   // by number (0 unused)
  std::array<QString, 5> maskText;
  PreviewPanelList panels;           // client pixels
  int32_t selectedPanel = 0;         // 1-based, 0 none
  int32_t displayMode = 0;
  bool editable = false;
  bool motion = false;               // the masks are a page's motion windows (in the preview's pixels)
};

// Drawn over the video; moves and resizes masks and panels with the mouse. The shapes lie over
// the picture: where it keeps its shape, black beside it, they keep to the picture.
class Overlay final : public QWidget {
 public:
  Overlay(std::shared_ptr<Shapes> shapes, render::VideoSurfaceWidget* video, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  enum class Drag { None, Move, Resize };
  // The picture's rectangle in this widget's pixels (the whole widget before a picture came).
  QRect Picture() const;
  QRect MaskToWidget(const PreviewMaskEntry& e, const QRect& picture) const;
  // A panel's rectangle (in the preview window's pixels, the picture filling it) in this widget.
  QRect PanelToWidget(const PreviewPanelEntry& e, const QRect& picture) const;
  void PostPanel(uint64_t type, const PreviewPanelEntry& e);

  std::shared_ptr<Shapes> shapes_;
  QPointer<render::VideoSurfaceWidget> video_;
  Drag drag_ = Drag::None;
  bool dragPanel_ = false;
  int index_ = -1;   // slot in the list being dragged
  QPoint from_;
  int32_t start_[4] = {};
  bool moved_ = false;
};

class CGlimra final : public com::ObjectOn<CGlimra, com::Bases<ILivePreview>, ILivePreview, IkaFilter> {
 public:
  CGlimra();
  ~CGlimra();

  HRESULT Initialize(int64_t, BSTR*, IkaFilterMgr*, int64_t*) override { return 0; }
  HRESULT Send(IkaFilter* sender, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override;
  HRESULT Send3(IkaFilter*, uint64_t, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }

 private:
  struct View;   // the widgets, on the GUI thread
  HRESULT Start(const PreviewStart& start);
  void StopGraph();
  void Redraw();

  std::mutex graphLock_;   // one command at a time reaches the graph
  ComPtr<ILiveControl> live_;
  ComPtr<IFlowgate> flowgate_;
  std::shared_ptr<Shapes> shapes_ = std::make_shared<Shapes>();
  std::shared_ptr<View> view_;
  uint16_t channel_;
};

HRESULT CreateLivePreview(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace glimra
