/*
 * Carries out the preview commands that reach CGlimra::Send: start and stop build and tear down a
 * live stream graph, the others read or rewrite the shared Shapes model. Overlay paints that model
 * over the picture and writes mouse drags back into it, so both sides take Shapes::lock around it.
 * Widgets are created, changed and deleted in lambdas given to win::RunOnGui, which hold shared
 * copies of the view and the shapes instead of the CGlimra object. Panel choices and moves are
 * posted as events, while a dragged mask just stays in the model until a page reads the list.
 */
#include "Com/Layout/media/Glimra/Glimra.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "common/evtclient/EvtClient.h"
#include "platform/gui/text.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/theme.h"
#include "platform/render/qt_surface.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

namespace glimra {

namespace {

constexpr HRESULT kErrBadArgument = 87;
constexpr HRESULT kErrInvalidWindow = 1400;
constexpr int kCornerPx = 10;   // the grip of a rectangle's lower right corner
// Counted in the shape's own space, not on screen: in a mask space 1280 wide shown 640 wide, 8 is
// 4 widget pixels.
constexpr int kMinSidePx = 8;
// The motion pages' window colours (their swatches), window 1 first.
const QColor kMotionColours[4] = {QColor(169, 222, 176), QColor(255, 214, 184), QColor(145, 211, 224),
                                  QColor(255, 255, 147)};
// The space of a new mask window when the page names none (its pixels are the preview's).
constexpr int kDefaultSpaceWidth = 640;
constexpr int kDefaultSpaceHeight = 360;

// Previews take stream-graph channels of their own, far from the cameras' channels.
std::atomic<uint16_t> nextChannel{0};

// Painting and hit testing call this before the number indexes maskShown and maskText, which have
// five elements each.
bool Valid(const PreviewMaskEntry& e) { return e.number >= 1 && e.number <= 4; }

// The window's entry follows the show flag, so a read gives back what the page shows; a
// window shown without a rectangle yet gets one to drag into place. Shapes locked.
void ShowMask(PreviewMaskList& list, int32_t number, bool show) {
  PreviewMaskEntry* entry = nullptr;
  // The clamp keeps the scan inside the five slots; if a number occurs twice, the later slot is
  // used.
  for (int i = 0; i < std::clamp(list.count, 0, 5); ++i)
    if (list.entries[i].number == number) entry = &list.entries[i];
  // Hiding a number without an entry adds nothing, and a list that already holds five stays as it
  // is.
  if (!entry && show && list.count >= 0 && list.count < 5) {
    entry = &list.entries[list.count++];
    *entry = PreviewMaskEntry{};
    entry->number = number;
    const int w = list.largestWidth > 0 ? list.largestWidth : kDefaultSpaceWidth;
    const int h = list.largestHeight > 0 ? list.largestHeight : kDefaultSpaceHeight;
    // New windows take a quarter of each side, stepped by an eighth per number so they do not
    // cover one another exactly. In the default 640x360 space window 2 gets left 160, top 90,
    // right 320, bottom 180.
    entry->left = w / 8 * number, entry->top = h / 8 * number;
    entry->right = entry->left + w / 4, entry->bottom = entry->top + h / 4;
  }
  // A hidden window keeps its slot and rectangle, so showing it again brings it back where it was.
  if (entry) entry->enable = show ? 1 : 0;
}

// Posts the panel events; connected on first use (GUI thread).
class PanelPoster final : public XEvt::CkaEvtMgr {
 public:
  ~PanelPoster() override { Disconnect(); }
  void Post(uint64_t type, const PreviewPanelEntry& entry) {
    // The event is dropped without a report when connecting or registering fails; callers learn
    // nothing of it.
    if (!IsConnected() && (ConnectHub() != S_OK || Register(0, u"Glimra live preview", this) != S_OK)) return;
    // The event block has a fixed size: the entry fills its front and the rest stays zero.
    uint8_t payload[904] = {};
    std::memcpy(payload, &entry, sizeof entry);
    PostEvent(type, payload, nullptr);
  }
};

PanelPoster& Poster() {
  static PanelPoster* poster = new PanelPoster;   // lives as long as the process
  return *poster;
}

}  // namespace

// ---------------------------------------------------------------- overlay

Overlay::Overlay(std::shared_ptr<Shapes> shapes, render::VideoSurfaceWidget* video, QWidget* parent)
    : QWidget(parent), shapes_(std::move(shapes)), video_(video) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  // Without tracking, move events come only while a button is held, which is all a drag needs.
  setMouseTracking(false);
}

// The shown picture is mapped up to the video's parent and down into this widget, which works
// because both widgets are children of the same host. Without a video or a picture the whole
// widget stands in.
QRect Overlay::Picture() const {
  if (!video_) return rect();
  const QRect shown = video_->ShownPicture();
  const QRect r(mapFrom(video_->parentWidget(), video_->mapToParent(shown.topLeft())), shown.size());
  return r.isEmpty() ? rect() : r;
}

// Multiplies before dividing, so small windows do not round to nothing. Right and bottom are
// exclusive in the entry but inclusive in QRect, hence the - 1: in a 1280 wide space over a
// picture 640 wide at offset 0, 320 to 640 becomes 160 to 319.
QRect Overlay::MaskToWidget(const PreviewMaskEntry& e, const QRect& p) const {
  // Without a space of their own the windows are in the preview window's pixels.
  const int lw = shapes_->masks.largestWidth > 0 ? shapes_->masks.largestWidth : std::max(1, width());
  const int lh = shapes_->masks.largestHeight > 0 ? shapes_->masks.largestHeight : std::max(1, height());
  const int w = p.width(), h = p.height();
  return QRect(QPoint(e.left * w / lw, e.top * h / lh), QPoint(e.right * w / lw - 1, e.bottom * h / lh - 1))
      .translated(p.topLeft());
}

// v[3] to v[6] are left, top, right and bottom in window pixels, squeezed into the picture. In a
// window 800 wide with a picture 600 wide at offset 100, x 200 lands at 100 + 200 * 600 / 800 =
// 250.
QRect Overlay::PanelToWidget(const PreviewPanelEntry& e, const QRect& p) const {
  const int ww = std::max(1, width()), wh = std::max(1, height());
  const auto x = [&](int v) { return p.left() + static_cast<int>(int64_t{v} * p.width() / ww); };
  const auto y = [&](int v) { return p.top() + static_cast<int>(int64_t{v} * p.height() / wh); };
  return QRect(QPoint(x(e.v[3]), y(e.v[4])), QPoint(x(e.v[5]) - 1, y(e.v[6]) - 1));
}

void Overlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QRect picture = Picture();
  // Held for the whole paint, so a command cannot replace a list between reading its count and its
  // entries.
  std::lock_guard g(shapes_->lock);
  const QColor accent = gui::ToQColorArgb(gui::theme::kAccent);
  for (int i = 0; i < std::min(shapes_->masks.count, 5); ++i) {
    const PreviewMaskEntry& e = shapes_->masks.entries[i];
    // Either flag is enough: a window the page showed by number stays visible even if a new list
    // brings it with enable 0.
    if (!Valid(e) || !(e.enable || shapes_->maskShown[e.number])) continue;
    const QRect r = MaskToWidget(e, picture);
    // Motion windows are seen through, each in the colour of its swatch on the page; masks hide.
    const QColor edge = shapes_->motion ? kMotionColours[(e.number - 1) % 4] : accent;
    QColor face = shapes_->motion ? edge : QColor(0, 0, 0);
    face.setAlpha(shapes_->motion ? 60 : 160);
    p.fillRect(r, face);
    p.setPen(QPen(edge, 2));
    // The pen is 2 wide and centred on its path; the inset by 1 keeps the border inside the
    // window.
    p.drawRect(r.adjusted(1, 1, -1, -1));
    p.fillRect(QRect(r.bottomRight() - QPoint(kCornerPx - 2, kCornerPx - 2), r.bottomRight()), edge);
    const QString label = shapes_->maskText[e.number].isEmpty() ? QString::number(e.number) : shapes_->maskText[e.number];
    p.setPen(Qt::white);
    p.drawText(r.adjusted(6, 4, -4, -4), Qt::AlignLeft | Qt::AlignTop, label);
  }
  for (int i = 0; i < std::min(shapes_->panels.count, 5); ++i) {
    const PreviewPanelEntry& e = shapes_->panels.entries[i];
    const QRect r = PanelToWidget(e, picture);
    const bool selected = e.v[1] == shapes_->selectedPanel;
    p.setPen(QPen(selected ? accent : QColor(255, 255, 255, 200), selected ? 3 : 1));
    p.drawRect(r.adjusted(1, 1, -1, -1));
    p.drawText(r.adjusted(6, 4, -4, -4), Qt::AlignLeft | Qt::AlignTop, QString::number(e.v[1]));
  }
}

void Overlay::mousePressEvent(QMouseEvent* ev) {
  if (ev->button() != Qt::LeftButton) return;
  const QPoint at = ev->position().toPoint();
  const QRect picture = Picture();
  std::lock_guard g(shapes_->lock);
  // Cleared before the search, so a press that hits nothing leaves no drag behind for the move
  // handler.
  drag_ = Drag::None;
  moved_ = false;
  // The topmost shape under the pointer: masks are drawn before panels, so panels first.
  for (int i = std::min(shapes_->panels.count, 5) - 1; i >= 0; --i) {
    const PreviewPanelEntry& e = shapes_->panels.entries[i];
    const QRect r = PanelToWidget(e, picture);
    if (!r.contains(at)) continue;
    dragPanel_ = true;
    index_ = i;
    // The distance is the sum of both offsets: 6 left and 4 up of the corner resizes, 6 left and 5
    // up moves.
    drag_ = (r.bottomRight() - at).manhattanLength() <= kCornerPx ? Drag::Resize : Drag::Move;
    // The rectangle at the press is kept, and each move is worked out from it and the total
    // offset, so rounding does not add up during a drag.
    for (int k = 0; k < 4; ++k) start_[k] = e.v[3 + k];
    shapes_->selectedPanel = e.v[1];
    break;
  }
  // Masks can be dragged only if Start made them editable; panels can be dragged in any case.
  if (drag_ == Drag::None && shapes_->editable) {
    for (int i = std::min(shapes_->masks.count, 5) - 1; i >= 0; --i) {
      const PreviewMaskEntry& e = shapes_->masks.entries[i];
      if (!Valid(e) || !(e.enable || shapes_->maskShown[e.number])) continue;
      const QRect r = MaskToWidget(e, picture);
      if (!r.contains(at)) continue;
      dragPanel_ = false;
      index_ = i;
      drag_ = (r.bottomRight() - at).manhattanLength() <= kCornerPx ? Drag::Resize : Drag::Move;
      start_[0] = e.left, start_[1] = e.top, start_[2] = e.right, start_[3] = e.bottom;
      break;
    }
  }
  from_ = at;
  if (drag_ != Drag::None && dragPanel_) {
    const PreviewPanelEntry chosen = shapes_->panels.entries[index_];
    // The copy is posted without the lock, because posting may first have to connect and commands
    // would wait meanwhile. The lock must be taken again afterwards, since the guard releases it
    // at the end of the function.
    shapes_->lock.unlock();
    PostPanel(kPreviewPanelChosen, chosen);
    shapes_->lock.lock();
  }
  update();
}

void Overlay::mouseMoveEvent(QMouseEvent* ev) {
  if (drag_ == Drag::None) return;
  const QPoint d = ev->position().toPoint() - from_;
  const QRect picture = Picture();
  std::lock_guard g(shapes_->lock);
  int32_t* rect = nullptr;
  // Pointer pixels (over the picture) into the shapes' own space.
  int limitW = width(), limitH = height();
  if (dragPanel_) {
    rect = &shapes_->panels.entries[index_].v[3];
  } else {
    PreviewMaskEntry& e = shapes_->masks.entries[index_];
    // The code below writes rect[0] to rect[3], so left, top, right and bottom must stay adjacent
    // and in this order in the entry, as v[3] to v[6] are in a panel.
    rect = &e.left;
    limitW = shapes_->masks.largestWidth > 0 ? shapes_->masks.largestWidth : width();
    limitH = shapes_->masks.largestHeight > 0 ? shapes_->masks.largestHeight : height();
  }
  // A pointer offset of 20 over a picture 640 wide in a space 1280 wide is 40 units. An empty
  // picture gives no offset instead of a division by zero.
  const int dx = picture.width() > 0 ? d.x() * limitW / picture.width() : 0;
  const int dy = picture.height() > 0 ? d.y() * limitH / picture.height() : 0;
  const int w = start_[2] - start_[0], h = start_[3] - start_[1];
  if (drag_ == Drag::Move) {
    // A move keeps the size and stops at the edges. The inner max keeps the upper bound from going
    // below 0 for a shape wider than its space, which is then held at 0.
    const int left = std::clamp(start_[0] + dx, 0, std::max(0, limitW - w));
    const int top = std::clamp(start_[1] + dy, 0, std::max(0, limitH - h));
    rect[0] = left, rect[1] = top, rect[2] = left + w, rect[3] = top + h;
  } else {
    // Resizing moves only the right and bottom edges; left and top stay as they were at the press.
    rect[2] = std::clamp(start_[2] + dx, start_[0] + kMinSidePx, limitW);
    rect[3] = std::clamp(start_[3] + dy, start_[1] + kMinSidePx, limitH);
  }
  // A press without a move event leaves this false, so a plain click posts the choice of a panel
  // but no move.
  moved_ = true;
  update();
}

void Overlay::mouseReleaseEvent(QMouseEvent*) {
  if (drag_ != Drag::None && dragPanel_ && moved_) {
    PreviewPanelEntry moved;
    {
      std::lock_guard g(shapes_->lock);
      // Copied under the lock and posted after it is released, as in the press handler.
      moved = shapes_->panels.entries[index_];
    }
    PostPanel(kPreviewPanelMoved, moved);
  }
  drag_ = Drag::None;
  index_ = -1;
}

// The pages read the panel number at offset 8 and the rectangle at 144..156.
void Overlay::PostPanel(uint64_t type, const PreviewPanelEntry& e) {
  PreviewPanelEntry out;
  // The event is laid out differently from the list entry: the number goes from v[1] to v[2] and
  // the rectangle from v[3..6] to v[36..39], so an entry cannot be posted as it stands.
  out.v[2] = e.v[1];
  out.v[36] = e.v[3], out.v[37] = e.v[4], out.v[38] = e.v[5], out.v[39] = e.v[6];
  Poster().Post(type, out);
}

// ---------------------------------------------------------------- the widgets

struct CGlimra::View {
  // Qt deletes child widgets with their parent window; these pointers then turn null, and later
  // commands can test them.
  QPointer<QWidget> host;
  QPointer<render::VideoSurfaceWidget> video;
  QPointer<Overlay> overlay;
  QPointer<QObject> resizeWatch;
};

namespace {
// Keeps the video and the overlay filling the preview window when it changes size.
class FillWatch final : public QObject {
 public:
  // Being a child of the host, the filter lives exactly as long as the window it watches unless
  // Start deletes it sooner.
  FillWatch(QWidget* host, QWidget* a, QWidget* b) : QObject(host), a_(a), b_(b) { host->installEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize) {
      const QRect r(QPoint(0, 0), static_cast<QResizeEvent*>(e)->size());
      if (a_) a_->setGeometry(r);
      if (b_) b_->setGeometry(r);
    }
    // The event is passed on, so the host still handles its own resize.
    return QObject::eventFilter(o, e);
  }

 private:
  QPointer<QWidget> a_, b_;
};
}  // namespace

CGlimra::CGlimra() : view_(std::make_shared<View>()) {
  // The mask gives 512 channels, 0xFE00 to 0xFFFF; the 513th preview gets the first one again.
  channel_ = static_cast<uint16_t>(0xFE00 + (nextChannel.fetch_add(1) & 0x1FF));
}

CGlimra::~CGlimra() {
  // The graph goes first, so the renderer has let go of the video window before the widget behind
  // it is deleted.
  StopGraph();
  auto view = view_;
  win::RunOnGui([view] {
    delete view->overlay.data();
    delete view->video.data();
  });
}

void CGlimra::Redraw() {
  auto view = view_;
  win::RunOnGui([view] {
    if (view->overlay) view->overlay->update();
  });
}

void CGlimra::StopGraph() {
  ComPtr<ILiveControl> live;
  ComPtr<IFlowgate> flowgate;
  {
    // The pointers are moved out under the lock and shut down outside it. A second call finds them
    // empty and returns before the trim.
    std::lock_guard g(graphLock_);
    live = std::move(live_);
    flowgate = std::move(flowgate_);
  }
  if (flowgate) flowgate->DetachAllVideoWindows();
  if (live) live->SimpleDisconnect();
  if (!live && !flowgate) return;
  // Both references must be dropped before the trim, so that memory freed with the graph can be
  // given back too.
  flowgate.reset();
  live.reset();
  // The graph's threads took their pictures' memory from arenas of their own, which keep it once
  // freed; the next preview's threads take other arenas, so each visit of a preview page kept
  // megabytes more until every arena had been used. Given back here, on the command's thread.
  malloc_trim(0);
}

HRESULT CGlimra::Start(const PreviewStart& s) {
  // A block shorter than this layout is refused before its other fields are read.
  if (s.size < static_cast<int32_t>(sizeof(PreviewStart))) return kErrBadArgument;
  HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(s.window));
  if (!IsWindow(window)) return kErrInvalidWindow;
  const std::u16string url(s.streamText, text::U16Length(s.streamText, 260));
  if (url.empty()) return kErrBadArgument;
  // Runs only after the arguments have passed, so a refused start leaves the current preview
  // playing.
  StopGraph();
  {
    std::lock_guard g(shapes_->lock);
    shapes_->editable = s.argA == 6;
  }

  ComPtr<ILiveControl> live;
  ComPtr<IFlowgate> flowgate;
  // Each step runs only if the one before succeeded, and hr keeps the first failure.
  HRESULT hr = CoCreateInstance(CLSID_LiveControl, nullptr, CLSCTX_INPROC_SERVER, IID_ILiveControl, live.put_void());
  if (SUCCEEDED(hr)) hr = live->QueryInterface(IID_IFlowgate, flowgate.put_void());
  if (SUCCEEDED(hr)) hr = live->Initialize(channel_);
  if (SUCCEEDED(hr)) hr = flowgate->SetMute(1);
  if (SUCCEEDED(hr)) {
    BSTR text = SysAllocString(url.c_str());
    hr = live->OpenChannel(text, UDPFirst, 10, 1, 5, 15);
    SysFreeString(text);
  }
  if (FAILED(hr)) {
    TRELO_TRACE(trace::kWarn, "the preview's stream did not open (0x%08X)", unsigned(hr));
    // The local pointers release the half-built graph on return; live_ and flowgate_ are still
    // empty from StopGraph.
    return hr;
  }
  {
    std::lock_guard g(graphLock_);
    live_ = live;
    flowgate_ = flowgate;
  }
  // The picture goes into a video surface filling the preview window, the shapes over it.
  auto view = view_;
  auto shapes = shapes_;
  // The lambda holds its own reference to flowgate, so the object outlives the attach even if the
  // members are cleared meanwhile.
  win::RunOnGui([view, shapes, window, flowgate] {
    auto* host = qobject_cast<QWidget*>(win::ObjectOfWindow(window));
    if (!host) return;
    // A restart in the same window reuses the widgets. Another window, or a former host that was
    // destroyed and so reads as null, gets a new set after the old one is deleted.
    if (view->host != host) {
      delete view->overlay.data();
      delete view->video.data();
      delete view->resizeWatch.data();
      view->host = host;
      view->video = new render::VideoSurfaceWidget(host);
      // The picture keeps its shape, black beside it, as in live view and playback.
      view->video->SetPictureArea(0, true);
      view->overlay = new Overlay(shapes, view->video, host);
      view->resizeWatch = new FillWatch(host, view->video, view->overlay);
    }
    // Set here as well, because FillWatch acts only on later resizes.
    view->video->setGeometry(host->rect());
    view->overlay->setGeometry(host->rect());
    view->video->show();
    view->overlay->show();
    // The overlay has to lie above the video, or the shapes would be hidden and the mouse would
    // not reach them.
    view->overlay->raise();
    MediaParameters params{0, nullptr, 0, 2};
    flowgate->AttachVideoWindow(view->video->Handle(), &params);
  });
  return 0;
}

// p3 carries the address of the command's structure, except for the display mode, where it is the
// value itself. Cases that change the shapes break to the repaint at the end; start, stop and the
// reads return directly.
HRESULT CGlimra::Send(IkaFilter*, uint64_t id, MsgParam p1, MsgParam, MsgParam p3, MsgParam) {
  switch (id) {
    case kPreviewStart:
      if (!p3) return kErrBadArgument;
      return Start(*reinterpret_cast<const PreviewStart*>(p3));
    case kPreviewStop: {
      StopGraph();
      auto view = view_;
      win::RunOnGui([view] {
        // Hidden, not deleted, so the next start in this window finds the widgets ready.
        if (view->video) view->video->hide();
        if (view->overlay) view->overlay->hide();
      });
      return 0;
    }
    case kPreviewPanelText: {
      if (!p3) return kErrBadArgument;
      const auto& t = *reinterpret_cast<const PreviewPanelText*>(p3);
      std::lock_guard g(shapes_->lock);
      for (int i = 0; i < 5; ++i)
        if (shapes_->panels.entries[i].v[1] == t.panel && !t.show) shapes_->panels.entries[i] = {};
      // On a motion page the command shows or removes a motion window.
      if (shapes_->motion && t.panel >= 1 && t.panel <= 4) {
        shapes_->maskShown[t.panel] = t.show != 0;
        ShowMask(shapes_->masks, t.panel, t.show != 0);
      }
      break;
    }
    case kPreviewMaskWindow: {
      if (!p3) return kErrBadArgument;
      const auto& m = *reinterpret_cast<const PreviewMaskWindow*>(p3);
      // The number indexes maskShown and maskText below, so it is checked before anything is
      // changed.
      if (m.number < 1 || m.number > 4) return kErrBadArgument;
      std::lock_guard g(shapes_->lock);
      shapes_->maskShown[m.number] = m.show != 0;
      shapes_->maskText[m.number] =
          QString::fromUtf16(m.text, static_cast<qsizetype>(text::U16Length(m.text, 64)));
      // Taken over only when both sides are positive, otherwise the earlier space stays. This
      // comes before ShowMask, which sizes a new window from it.
      if (m.largestWidth > 0 && m.largestHeight > 0) {
        shapes_->masks.largestWidth = m.largestWidth;
        shapes_->masks.largestHeight = m.largestHeight;
      }
      ShowMask(shapes_->masks, m.number, m.show != 0);
      break;
    }
    case kPreviewSetMotion: {
      if (!p3) return kErrBadArgument;
      const auto& list = *reinterpret_cast<const PreviewMotionList*>(p3);
      if (list.count < 0 || list.count > 5) return kErrBadArgument;
      std::lock_guard g(shapes_->lock);
      shapes_->masks = PreviewMaskList{};
      shapes_->masks.count = list.count;
      std::copy(std::begin(list.entries), std::end(list.entries), std::begin(shapes_->masks.entries));
      // Forgets what was shown before, so only the enable flags of the new list decide what
      // appears at first.
      shapes_->maskShown = {};
      shapes_->motion = true;
      break;
    }
    case kPreviewReadMotion: {
      if (!p3) return kErrBadArgument;
      auto& out = *reinterpret_cast<PreviewMotionList*>(p3);
      std::lock_guard g(shapes_->lock);
      out = PreviewMotionList{};
      out.count = std::clamp(shapes_->masks.count, 0, 5);
      std::copy(std::begin(shapes_->masks.entries), std::end(shapes_->masks.entries), std::begin(out.entries));
      return 0;
    }
    case kPreviewSetMasks: {
      if (!p3) return kErrBadArgument;
      const auto& list = *reinterpret_cast<const PreviewMaskList*>(p3);
      if (list.count < 0 || list.count > 5) return kErrBadArgument;
      std::lock_guard g(shapes_->lock);
      // Replaces the entries and their space together but leaves maskShown and maskText, so
      // windows shown earlier stay visible with their labels.
      shapes_->masks = list;
      break;
    }
    case kPreviewReadMasks: {
      if (!p3) return kErrBadArgument;
      std::lock_guard g(shapes_->lock);
      *reinterpret_cast<PreviewMaskList*>(p3) = shapes_->masks;
      return 0;
    }
    case kPreviewSelectPanel: {
      if (!p3) return kErrBadArgument;
      std::lock_guard g(shapes_->lock);
      shapes_->selectedPanel = reinterpret_cast<const PreviewPanelSelect*>(p3)->v[0];
      break;
    }
    case kPreviewSetPanels: {
      if (!p3) return kErrBadArgument;
      const auto& list = *reinterpret_cast<const PreviewPanelList*>(p3);
      if (list.count < 0 || list.count > 5) return kErrBadArgument;
      std::lock_guard g(shapes_->lock);
      shapes_->panels = list;
      break;
    }
    case kPreviewDisplayMode: {
      std::lock_guard g(shapes_->lock);
      shapes_->displayMode = static_cast<int32_t>(p3);
      break;
    }
    default:
      (void)p1;
      return E_NOTIMPL;
  }
  // The guards taken in the cases have ended by now, so painting can take the shapes' lock.
  Redraw();
  return 0;
}

// The outer object is ignored: the preview cannot be aggregated.
HRESULT CreateLivePreview(IUnknown*, REFIID riid, void** ppv) { return CGlimra::CreateInstance(riid, ppv); }

}  // namespace glimra
