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

CdLiveWnd::CdLiveWnd(ILiveHost* host, QWidget* parent, int32_t tiles)
    : QWidget(parent), host_(host), tiles_(host), rules_(tiles_.Table(), [this](int32_t cell) { return SoundOfCell(cell); }) {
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
  const int32_t keep = rules_.TakeFocusToKeep();
  if (host_ && keep >= 0) host_->KeepFocus(keep);
}

void CdLiveWnd::RestoreFocus() { rules_.RestoreFocus(host_ ? host_->KeptFocus() : -1); }

CellSound CdLiveWnd::SoundOfCell(int32_t cell) const {
  const CLiveWnd* tile = tiles_.Tile(cell);
  return tile ? CellSound{tile->GetSoundState(), tile->Channel()} : CellSound{};
}

void CdLiveWnd::Carry(const AudioStep& audio) {
  if (!host_) return;
  if (audio.kind == AudioStep::Kind::kSelect)
    host_->SelectAudioChannel(audio.channel);
  else if (audio.kind == AudioStep::Kind::kRelease)
    host_->ReleaseAudioChannel();
}

void CdLiveWnd::FocusCamera(int32_t device) {
  const int32_t before = rules_.Focused();
  const LiveViewModel::FocusCamera steps = rules_.FocusCameraAsked(device);
  if (!steps.act) return;
  Carry(steps.before);
  FrameFollows(before);
  Carry(steps.audio);
  CheckFirmware(steps.firmwareOf);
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
  const int32_t before = rules_.Focused();
  const LiveViewModel::Alone steps = rules_.ShowAloneAsked(device);
  if (!steps.act) return;
  if (steps.changeLayout)
    tiles_.SetLayout(kLayoutSingle, false, steps.page);
  else
    tiles_.ShowPage(steps.page, false);
  FrameFollows(before);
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
  const ViewKey key = vk == VK_RETURN ? ViewKey::kEnter : vk == VK_ESCAPE ? ViewKey::kEscape : ViewKey::kOther;
  if (!KeyLeavesFullScreen(fullScreen_, key, release)) return S_OK;
  if (handled) *handled = 1;
  // The hook runs inside the key's delivery: leaving full screen reparents this window.
  QMetaObject::invokeMethod(
      &gui_, [this] { if (fullScreen_ && onLeaveFullScreen) onLeaveFullScreen(); }, Qt::QueuedConnection);
  return S_OK;
}

void CdLiveWnd::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  const ViewKey key = k == Qt::Key_Return || k == Qt::Key_Enter ? ViewKey::kEnter
                      : k == Qt::Key_Escape                     ? ViewKey::kEscape
                                                                : ViewKey::kOther;
  if (KeyLeavesFullScreen(fullScreen_, key, false)) {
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
    const CLiveWnd* tile = tiles_.Tile(rules_.Focused());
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

void CdLiveWnd::FrameFollows(int32_t before) {
  if (rules_.Focused() != before) update();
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
  const int32_t before = rules_.Focused();
  const LiveViewModel::Press steps = rules_.LeftPress(tiles_.HitTestCell(e->position().toPoint()));
  if (steps.drag)
    BeginDrag();
  else
    EndDrag();
  if (steps.tell && host_)
    host_->ExecDeviceDataCommand(this, kDevFocusCamera, static_cast<uint64_t>(steps.tellDevice),
                                 static_cast<uint64_t>(static_cast<int64_t>(steps.tellWas)));
  FrameFollows(before);
  Carry(steps.audio);
}

void CdLiveWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  EndDrag();
  const LiveViewModel::Release steps = rules_.LeftRelease(tiles_.HitTestCell(e->position().toPoint()));
  Carry(steps.audio);
  if (!steps.swap || tiles_.SwapCells(steps.target, steps.dragged, true) != S_OK) return;
  const int32_t before = rules_.Focused();
  const AudioStep audio = rules_.Swapped(steps.target);
  FrameFollows(before);
  Carry(audio);
}

void CdLiveWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  const int32_t cell = tiles_.HitTestCell(e->position().toPoint());
  // A double click shows the camera alone; another one brings the layout back.
  const LiveViewModel::DoubleClick steps = rules_.DoubleClicked(cell);
  switch (steps.kind) {
    case LiveViewModel::DoubleClick::Kind::kNothing:
      return;
    case LiveViewModel::DoubleClick::Kind::kAlone:
      tiles_.MaximizeCell(cell);
      break;
    case LiveViewModel::DoubleClick::Kind::kBack:
      tiles_.SetLayout(steps.layout, false, steps.page);
      break;
  }
  KeepPage();
  LayoutShown();
}

void CdLiveWnd::resizeEvent(QResizeEvent*) {
  // Also before the first layout: the layout then starts from the right size.
  tiles_.Resize(width(), height(), tiles_.Layout() != 0);
}

void CdLiveWnd::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  const CLiveWnd* tile = tiles_.Tile(rules_.Focused());
  if (!tile || !tile->isVisible()) return;
  QPainter p(this);
  p.setPen(QPen(gui::ToQColorArgb(gui::theme::kTileFocus), 2));
  p.drawRect(tile->geometry().adjusted(-1, -1, 0, 0));
}

}  // namespace live
