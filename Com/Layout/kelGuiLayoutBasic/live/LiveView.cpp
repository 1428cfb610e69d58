#include "Com/Layout/kelGuiLayoutBasic/live/LiveView.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PressEscHint.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "platform/win/gui_thread.h"
#include "res/text_ids.h"

namespace live {
namespace {
constexpr int kHintMs = 3000;
// After a move to another screen: the hint waits for the view to settle there.
constexpr int kHintAgainMs = 500;
// After the tiles were shown: their first paints are done when the view paints once more.
constexpr int kRepaintMs = 10;
}  // namespace

// Pointer moves and right clicks anywhere over the view. The tiles' own parts may take them
// themselves (their buttons track the pointer) and widgets without mouse tracking drop plain
// moves before any handler, so they are watched before any widget sees them.
class CdLiveWnd::PointerWatcher : public QObject {
 public:
  explicit PointerWatcher(CdLiveWnd* view) : QObject(view), view_(view) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    const bool move = e->type() == QEvent::MouseMove;
    const bool release = e->type() == QEvent::MouseButtonRelease;
    if ((!move && !release) || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (w != view_ && !view_->isAncestorOf(w)) return false;
    if (move) {
      if (view_->dragging_) view_->KeepPointerOver(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
      if (view_->mouseListener_) view_->mouseListener_->OnLiveAreaMouseMove();
      return false;
    }
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() != Qt::RightButton || !view_->onRightClick) return false;
    view_->onRightClick(m->globalPosition().toPoint());
    return true;
  }

 private:
  CdLiveWnd* view_;
};

CdLiveWnd::CdLiveWnd(ILiveHost* host, QWidget* parent, int32_t tiles) : QWidget(parent), host_(host), tiles_(host) {
  setObjectName(QStringLiteral("liveView"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, gui::ToQColorArgb(gui::theme::kGround));
  setPalette(pal);
  tiles_.CreateCells(this, tiles, 0);
  hint_ = new CCdzShowPressEsc(this);
  hintTimer_.setSingleShot(true);
  QObject::connect(&hintTimer_, &QTimer::timeout, &gui_, [this] {
    if (fullScreen_) ShowHint();
  });
  repaintTimer_.setSingleShot(true);
  QObject::connect(&repaintTimer_, &QTimer::timeout, &gui_, [this] { RedrawVisibleCells(); });
  setMouseTracking(true);
  new PointerWatcher(this);
  if (host_) host_->ListenCameraAudio(this);
}

CdLiveWnd::~CdLiveWnd() {
  EndDrag();
  if (host_) host_->ListenCameraAudio(nullptr);
  if (keys_) keys_->RemoveListener(this);
}

int32_t CdLiveWnd::OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t) {
  switch (type) {
    case kDevFocusCamera:
      FocusCamera(static_cast<int32_t>(v1));
      break;
    case kDevShowCamera:
      ShowCameraAlone(static_cast<int32_t>(v1));
      break;
    case kDevPageShown:
      ShowPage(static_cast<int32_t>(v1), v2 != 0);
      break;
    default:
      break;
  }
  return 0;
}

int32_t CdLiveWnd::SetLayout(int32_t layout) {
  SaveFocus();
  tiles_.SetLayout(layout, false, host_ ? host_->LayoutPage(layout) : 0);
  // The page kept may lie beyond the cameras there are now: the page shown is told and kept.
  KeepPage();
  if (host_)
    host_->ExecDeviceDataCommand(this, kDevLayoutChosen, static_cast<uint64_t>(tiles_.Layout()),
                                 static_cast<uint64_t>(tiles_.Page()));
  RestoreFocus();
  update();
  return tiles_.PageCount();
}

void CdLiveWnd::ShowPage(int32_t page, bool occupied) {
  SaveFocus();
  tiles_.ShowPage(page, occupied);
  KeepPage();
  RestoreFocus();
  update();
}

void CdLiveWnd::ShowVisibleCells() {
  tiles_.ShowVisibleCells();
  repaintTimer_.start(kRepaintMs);
}

void CdLiveWnd::RedrawVisibleCells() {
  update();
  tiles_.RedrawVisibleCells();
}

void CdLiveWnd::ShowHint() {
  if (hint_->isVisible())
    hint_->raise();
  else
    hint_->Show(5, kHintMs);
}

void CdLiveWnd::SayHowToLeaveFullScreen(bool on) {
  if (on) {
    ShowHint();
  } else {
    hintTimer_.stop();
    hint_->Show(0, kHintMs);
  }
}

void CdLiveWnd::KeepPage() {
  if (host_) host_->KeepLayoutPage(tiles_.Layout(), tiles_.Page());
}

void CdLiveWnd::SaveFocus() {
  if (focused_ < 0) return;
  // The hidden focus cell belongs to the single layout only: it is not carried to another.
  if (host_ && focused_ < tiles_.CellCount()) host_->KeepFocus(focused_);
  focused_ = -1;
}

void CdLiveWnd::RestoreFocus() {
  const int32_t kept = host_ ? host_->KeptFocus() : -1;
  if (kept > 0 && kept < tiles_.CellCount()) focused_ = kept;
}

void CdLiveWnd::ApplySound(int32_t cell) {
  if (!host_) return;
  const CLiveWnd* tile = tiles_.Tile(cell);
  if (tile && tile->GetSoundState() == kSoundOn && tile->Channel() > 0)
    host_->SelectAudioChannel(tile->Channel());
  else
    host_->ReleaseAudioChannel();
}

void CdLiveWnd::FocusCamera(int32_t device) {
  if (device <= 0) return;
  const int32_t cell = tiles_.FindCellByDevice(device);
  if (cell < 0) return;
  if (tiles_.IsDeviceOnPage(device)) {
    if (cell == focused_) return;
  } else if (focused_ >= 0 && host_) {
    // The camera heard so far is no longer on the screen.
    host_->ReleaseAudioChannel();
  }
  Focus(cell);
  ApplySound(cell);
  CheckFirmware(device);
}

void CdLiveWnd::CheckFirmware(int32_t device) {
  const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr;
  if (!d) return;
  if (!firmware_) {
    CameraHttpApiFacade* facade = host_->Facade();
    if (!facade) return;
    firmware_ = std::make_unique<CFirmwareCheck>(facade);
  }
  const auto group = static_cast<uint64_t>(d->row.iIndDeviceGroup);
  firmware_->Ask(*d, [this, device, group](HRESULT hr, const FirmwareReleaseInfo& info) {
    if (hr != S_OK) return;
    // It answered: the tree shows it online.
    host_->ExecDeviceDataCommand(this, kDevCameraImage, group, static_cast<uint64_t>(device), kCameraOnline);
    if (info.autoUpdate != 0 && info.available != 0)
      OfferFirmware(device, std::u16string(info.id, text::U16Length(info.id, std::size(info.id))));
  });
}

void CdLiveWnd::OfferFirmware(int32_t device, const std::u16string& id) {
  // One offer at a time: focusing cameras while it is up asks nothing more of the operator.
  if (offering_) return;
  offering_ = true;
  QPointer<CdLiveWnd> self(this);
  QWidget* over = QApplication::activeWindow() ? QApplication::activeWindow() : window();
  CCamAutoUpgradeSelection offer(over);
  const int answer = gui::ExecDialog(&offer);
  if (!self) return;  // the view went while the offer was up
  offering_ = false;
  const DeviceRecord* d = host_->FindDevice(device);
  if (answer != IDOK || !d || !firmware_) return;
  // The camera fetches and installs the firmware itself; the client only asks it to.
  firmware_->Upgrade(*d, id, [this](HRESULT hr) {
    if (hr == S_OK)
      gui::ShowMessageBox(window(), LoadResString(txt::kFirmwareUpgrading), LoadResString(txt::kFirmwareUpgradeCaption),
                          MB_OK);
    else
      gui::ShowMessageBox(window(), LoadResString(txt::kFirmwareUpgradeFailed),
                          LoadResString(txt::kFirmwareUpgradeCaption), MB_OK | MB_ICONERROR);
  });
}

void CdLiveWnd::ShowCameraAlone(int32_t device) {
  const int32_t cell = tiles_.FindCellByDevice(device);
  if (cell < 1) return;
  if (tiles_.Layout() == kLayoutSingle) {
    tiles_.ShowPage(cell - 1, false);
  } else {
    previousLayout_ = tiles_.Layout();
    tiles_.SetLayout(kLayoutSingle, false, cell - 1);
  }
  Focus(cell);
  KeepPage();
  LayoutShown();
}

void CdLiveWnd::LayoutShown() {
  // The other windows and the main window's layout panel follow what the view shows.
  if (host_)
    host_->ExecDeviceDataCommand(this, kDevLayoutChosen, static_cast<uint64_t>(tiles_.Layout()),
                                 static_cast<uint64_t>(tiles_.Page()));
  if (onLayoutShown) onLayoutShown(tiles_.Layout(), tiles_.Page());
  update();
}

void CdLiveWnd::OnCamAudioState(int32_t channel, int32_t state) {
  if (state != 0) return;
  win::RunOnGui(&gui_, [this, channel] { ShowAudioOff(channel); });
}

void CdLiveWnd::ShowAudioOff(int32_t channel) {
  if (host_) host_->ShowFloatingMessage(u"Trelo", txt::kCameraAudioOff, 4000, kAudioOffMessageKey + channel);
}

HRESULT CdLiveWnd::OnKey(UINT, UINT vk, LPARAM flags, int* handled) {
  const bool release = (flags & (LPARAM(1) << 31)) != 0;
  if (!fullScreen_ || release || (vk != VK_RETURN && vk != VK_ESCAPE)) return S_OK;
  if (handled) *handled = 1;
  // The hook runs inside the key's delivery: leaving full screen reparents this window.
  QMetaObject::invokeMethod(
      &gui_, [this] { if (fullScreen_ && onLeaveFullScreen) onLeaveFullScreen(); }, Qt::QueuedConnection);
  return S_OK;
}

void CdLiveWnd::keyPressEvent(QKeyEvent* e) {
  if (fullScreen_ && (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    if (onLeaveFullScreen) onLeaveFullScreen();
    return;
  }
  QWidget::keyPressEvent(e);
}

void CdLiveWnd::MoveTo(const QRect& rect) {
  normalRect_ = rect;
  if (!fullScreen_) setGeometry(rect);
}

void CdLiveWnd::Cover(QScreen* screen) {
  QObject::disconnect(screenGone_);
  QObject::disconnect(screenMoved_);
  if (!screen) screen = QGuiApplication::primaryScreen();
  fullScreenOn_ = screen;
  if (!screen) return;
  setGeometry(screen->geometry());
  screenMoved_ = connect(screen, &QScreen::geometryChanged, &gui_, [this](const QRect& rect) {
    if (fullScreen_) setGeometry(rect);
  });
  screenGone_ = connect(qApp, &QGuiApplication::screenRemoved, &gui_, [this](QScreen* gone) {
    if (!fullScreen_ || gone != fullScreenOn_) return;
    QScreen* rest = nullptr;
    for (QScreen* s : QGuiApplication::screens())
      if (s != gone && (!rest || s == QGuiApplication::primaryScreen())) rest = s;
    Cover(rest);
    // The operator now looks at another screen: it says again how to leave.
    hintTimer_.start(kHintAgainMs);
  });
}

void CdLiveWnd::SetFullScreen(bool on, KeyboardHookManager* keys) {
  if (on == fullScreen_) return;
  if (on) {
    // The screen the operator looks at: the focused tile's, else the view's own.
    const CLiveWnd* tile = tiles_.Tile(focused_);
    const QWidget* where = tile && tile->isVisible() ? static_cast<const QWidget*>(tile) : this;
    QScreen* screen = QGuiApplication::screenAt(where->mapToGlobal(where->rect().center()));
    if (!screen) screen = this->screen();
    if (!fullScreen_ && parentWidget()) normalRect_ = geometry();
    normalParent_ = parentWidget();
    fullScreen_ = true;
    setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    Cover(screen);
    show();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    keys_ = keys;
    if (keys_) keys_->AddListener(this, 0);
    SayHowToLeaveFullScreen(true);
  } else {
    if (keys_) keys_->RemoveListener(this);
    keys_ = nullptr;
    fullScreen_ = false;
    QObject::disconnect(screenGone_);
    QObject::disconnect(screenMoved_);
    fullScreenOn_ = nullptr;
    SayHowToLeaveFullScreen(false);
    setParent(normalParent_, Qt::Widget);
    setGeometry(normalRect_);
    show();
  }
  // The tiles follow the new size through resizeEvent; the frame is drawn again.
  update();
}

void CdLiveWnd::Focus(int32_t cell) {
  if (focused_ == cell) return;
  focused_ = cell;
  update();
}

void CdLiveWnd::BeginDrag() {
  if (!dragging_) QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
  dragging_ = true;
}

void CdLiveWnd::EndDrag() {
  if (!dragging_) return;
  dragging_ = false;
  QGuiApplication::restoreOverrideCursor();
}

void CdLiveWnd::KeepPointerOver(QPoint global) {
  // A tile let go outside the view would land nowhere: the pointer is put back over the
  // tiles. (A pointer grab of the window system cannot confine it here: the press that
  // carries the tile holds the pointer already.)
  const QRect area(mapToGlobal(QPoint(0, 0)), size());
  if (area.isEmpty() || area.contains(global)) return;
  QCursor::setPos(std::clamp(global.x(), area.left(), area.right()), std::clamp(global.y(), area.top(), area.bottom()));
}

void CdLiveWnd::hideEvent(QHideEvent* e) {
  // A release that never comes (the view hidden mid-drag) must not keep the pointer.
  EndDrag();
  QWidget::hideEvent(e);
}

void CdLiveWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = tiles_.HitTestCell(e->position().toPoint());
  if (pressed_ > 0)
    BeginDrag();
  else
    EndDrag();
  if (pressed_ > 0 && pressed_ != focused_ && host_) {
    // The tree and the other windows select the camera the operator took.
    const int32_t was = focused_ > 0 ? tiles_.CellAt(focused_).device : -1;
    host_->ExecDeviceDataCommand(this, kDevFocusCamera, static_cast<uint64_t>(tiles_.CellAt(pressed_).device),
                                 static_cast<uint64_t>(static_cast<int64_t>(was)));
  }
  Focus(pressed_);
  if (CLiveWnd* tile = tiles_.Tile(pressed_))
    if (tile->GetSoundState() == kSoundOn && tile->Channel() > 0 && host_) host_->SelectAudioChannel(tile->Channel());
}

void CdLiveWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) EndDrag();
  if (e->button() != Qt::LeftButton || pressed_ < 0) {
    // Let go outside every tile: nothing stays audible.
    if (e->button() == Qt::LeftButton && host_) host_->ReleaseAudioChannel();
    return;
  }
  const int32_t target = tiles_.HitTestCell(e->position().toPoint());
  const int32_t dragged = pressed_;
  pressed_ = -1;
  if (target <= 0) {
    if (host_) host_->ReleaseAudioChannel();
  } else if (target == dragged) {
    ApplySound(target);
  } else if (tiles_.SwapCells(target, dragged, true) == S_OK) {
    Focus(target);
    if (target != tiles_.CellCount()) ApplySound(target);
  }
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
  else
    return;
  KeepPage();
  LayoutShown();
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
  p.setPen(QPen(gui::ToQColorArgb(gui::theme::kTileFocus), 2));
  p.drawRect(tile->geometry().adjusted(-1, -1, 0, 0));
}

}  // namespace live
