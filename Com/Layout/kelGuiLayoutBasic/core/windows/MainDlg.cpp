/*
 * Builds and runs the main window: a header with logo, layout, full-screen and tool buttons above
 * the device tree and the live tiles. Clicks reach OnObjectEvent, which changes the layout, gives
 * the tiles the whole window or opens another window. LayOut places the tree, the tiles and the
 * page switcher for the current size, while FitHeader keeps the header buttons apart. Settings and
 * header work with button ids, the live view with layout numbers, and a fixed base converts
 * between them. Hub events arrive on the hub's thread, where their payload is copied before the
 * work is posted to the GUI thread.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <algorithm>
#include <array>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/core/windows/FloatingMsgWnd.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/UserDefEvtMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ProgramPages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MultiScreenDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/live/BaseLiveHost.h"
#include "Com/Layout/kelGuiLayoutBasic/live/DeviceTree.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveView.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackWindow.h"
#include "common/evtclient/CameraEvent.h"
#include "common/spine/MsgIds.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/resources.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace {

constexpr char16_t kListenerName[] = u"kelGuiLayoutBasic::CdMain";
// A layout button's id is its layout's number plus this.
constexpr int32_t kLayoutButtonBase = 99;
// CreateObjects and OnObjectEvent take an id between these two bounds as a layout button, so no
// other header object may be given an id inside the range.
constexpr int32_t kObjLayoutFirst = kLayoutTiles1 + kLayoutButtonBase;
constexpr int32_t kObjLayoutLast = kLayoutTiles32 + kLayoutButtonBase;
constexpr int32_t kObjMinimize = 112;
constexpr int32_t kObjFullScreen = 202;
constexpr int32_t kObjEmap = 301;
constexpr int32_t kObjPlayback = 302;
constexpr int32_t kObjConfig = 303;
constexpr int32_t kObjMultiScreen = 304;
constexpr int32_t kObjExit = 305;
constexpr UINT kHourMs = 3600000;
constexpr UINT kDeferredMs = 100;

// One layout button: x is its left edge within the layout panel. CreateMainObjects makes it 50
// pixels wide and uses the hover picture for the pressed state too.
struct LayoutButton {
  int32_t id;
  LONG x;
  uint32_t normal;
  uint32_t hover;
};
// Close enough that the layout buttons, the full-screen button and the six tool buttons all fit a
// 1280-pixel screen side by side.
constexpr LayoutButton kLayoutButtons[] = {
    {kLayoutTiles1 + kLayoutButtonBase, 20, pic::kLayout1Normal, pic::kLayout1Hover},
    {kLayoutTiles4 + kLayoutButtonBase, 78, pic::kLayout4Normal, pic::kLayout4Hover},
    {kLayoutTiles6 + kLayoutButtonBase, 136, pic::kLayout6Normal, pic::kLayout6Hover},
    {kLayoutTiles9 + kLayoutButtonBase, 194, pic::kLayout9Normal, pic::kLayout9Hover},
    {kLayoutTiles10 + kLayoutButtonBase, 252, pic::kLayout10Normal, pic::kLayout10Hover},
    {kLayoutTiles13 + kLayoutButtonBase, 310, pic::kLayout13Normal, pic::kLayout13Hover},
    {kLayoutTiles16 + kLayoutButtonBase, 368, pic::kLayout16Normal, pic::kLayout16Hover},
    {kLayoutTiles27 + kLayoutButtonBase, 426, pic::kLayout27Normal, pic::kLayout27Hover},
    {kLayoutTiles33 + kLayoutButtonBase, 484, pic::kLayout33Normal, pic::kLayout33Hover}};

QColor Theme(gui::ARGB c) { return gui::ToQColorArgb(c); }

// A copy of an event's payload, so that it outlives the hub's delivery.
using Payload = std::array<uint8_t, kEventPayloadSize>;
// Copies kEventPayloadSize bytes whatever the event, so a non-null payload must be at least that
// long. A null payload gives all zeros, which FirstInt then reads as 0.
Payload Copy(const void* payload) {
  Payload p{};
  if (payload) std::memcpy(p.data(), payload, p.size());
  return p;
}
// Copied out rather than read through a cast pointer, because a byte array need not be aligned for
// an int32_t.
int32_t FirstInt(const Payload& p) {
  int32_t v = 0;
  std::memcpy(&v, p.data(), sizeof v);
  return v;
}

}  // namespace

// ---------------------------------------------------------------- main window

std::unique_ptr<__ikaMainWindow> CdMain::Make(const layout::Services& services, QWidget* parent) {
  return std::make_unique<CdMain>(services, parent);
}

CdMain::CdMain(const layout::Services& services, QWidget* parent)
    : CkaGuiWindow<QWidget>(this, parent), services_(services) {
  setObjectName(QStringLiteral("CdMain"));
  // Qt no longer clears the background before painting, so paintEvent has to fill the whole
  // rectangle itself or old pixels stay.
  setAttribute(Qt::WA_OpaquePaintEvent);
  hideConfigButtons_ = services_.shell && services_.shell->HideConfigButtons() != 0;

  tree_ = new live::CTcDevice(services_.devices ? &services_.devices->Devices() : nullptr, this);
  tree_->setStyleSheet(QStringLiteral("QTreeWidget { background: %1; color: %2; border: none; }")
                           .arg(gui::theme::Css(gui::theme::kPanel), gui::theme::Css(gui::theme::kText)));
  tree_->setFrameShape(QFrame::NoFrame);
  tree_->Reload();

  // Without the live service there is no host: the live view is then built with a null host, and
  // code here that calls the host tests for it first.
  if (services_.live) liveHost_ = std::make_unique<live::CBaseLiveHost>(services_);
  live_ = new live::CdLiveWnd(liveHost_.get(), this);
  live_->setObjectName(DlgItemName(121));
  switcher_ = std::make_unique<PageSwitcher::CdPageSwitcher>(services_);
  live_->SetMouseListener(switcher_.get());
  live_->onRightClick = [this](QPoint at) { OpenPagesMenu(at); };
  pagesMenu_.Create();
  // The menu opens over the dark tiles: it takes the panels' ground rather than the light default.
  pagesMenu_.Menu()->setStyleSheet(
      QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; padding: 2px; }"
                     "QMenu::item { padding: 5px 24px 5px 6px; }"
                     "QMenu::item:selected { background: %4; color: %5; }")
          .arg(gui::theme::Css(gui::theme::kPanel), gui::theme::Css(gui::theme::kText),
               gui::theme::Css(gui::theme::kFrame), gui::theme::Css(gui::theme::kHighlight),
               gui::theme::Css(gui::theme::kHighlightText)));
  // Each UTF-16 unit is cut down to a single char here, so the occupancy text has to stay within
  // ASCII to come through unchanged.
  switcher_->SetOccupancySource([this] {
    const std::u16string text = live_->Tiles().GetPageOccupancyText();
    return std::string(text.begin(), text.end());
  });
  // A camera shown alone (a double click on a tile or in the tree) changes the layout from
  // inside the view: the layout buttons, the stored choice and the page switcher follow it.
  live_->onLayoutShown = [this](int32_t layout, int32_t page) {
    // The view reports a layout number, while the settings and the header buttons use ids. The
    // in-memory setting is updated here and OnLayoutChanged queues the stored one.
    const int32_t id = layout + kLayoutButtonBase;
    if (services_.settings) services_.settings->SysEnv().selectedLayoutIndex = id;
    OnLayoutChanged(id);
    switcher_->SetLayout(layout, page);
    update();
  };
  if (layout::IDevices* devices = services_.devices) {
    devices->AddDeviceDataListener(tree_);
    devices->AddDeviceDataListener(&live_->Tiles());
    devices->AddDeviceDataListener(&pageTurns_);
  }

  multiScreen_ = std::make_unique<CdMultiScreen>(services_.shell, this);
  multiScreen_->onClosed = [this](int32_t tool) {
    ResetToolButton(tool);
    update();
  };

  // Esc ends full screen; outside it, Esc and Enter leave the main window as it is.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WindowShortcut);
  QObject::connect(esc, &QShortcut::activated, this, [this] {
    if (fullScreen_) SetFullScreen(false);
  });

  // Registered last, when the tree, the live view and the switcher that the handlers may reach
  // exist. If the hub cannot be connected, the window still works, without its events.
  events_ = std::make_unique<Events>(this);
  if (events_->ConnectHub() == S_OK) events_->Register(~uint64_t(0), kListenerName, events_.get());
}

// The order matters. Listeners are removed while the tree and tiles still exist, so no device
// message reaches a deleted object. The live view goes next, while the switcher it reports mouse
// moves to and the live host are still alive.
CdMain::~CdMain() {
  pagesMenu_.Destroy();
  if (layout::IDevices* devices = services_.devices) {
    devices->RemoveDeviceDataListener(&pageTurns_);
    devices->RemoveDeviceDataListener(&live_->Tiles());
    devices->RemoveDeviceDataListener(tree_);
  }
  // The tiles give their streams back through the host, which goes before the widgets do.
  delete live_;
  // Handlers posted by Events test this pointer before they touch the tiles, so it must not keep
  // the deleted address.
  live_ = nullptr;
  if (Handle()) {
    KillTimer(Handle(), kTimerHourlyLogCheck);
    KillTimer(Handle(), kTimerDeferredStart);
  }
  events_.reset();  // no delivery runs past here
  ResetObjects();
}

// Width follows the buttons, which stand 54 pixels apart. With all six, the last starts at 286 and
// ends at 336, leaving 24 of the 360. With playback and configuration left out, the last ends at
// 228, leaving the same 24 of 252.
RECT CdMain::ToolPanelRect(LONG right) const {
  const LONG width = hideConfigButtons_ ? 252 : 360;
  return RECT{right - width, 12, right, 88};
}

// Creates the four header objects from left to right. The full-screen panel starts at the right
// edge of the layout panel's frame, so the layout panel must be initialised first. FitHeader runs
// at the end because it measures the finished buttons.
void CdMain::CreateMainObjects(const RECT& area) {
  logo.Init(this, 1004, RECT{0, 10, 320, 210}, kGuiFlagContent | kGuiFlagInput | kGuiFlagHollow);
  logoPicture_ = logo.AddImage(RECT{0, 20, 320, 210}, kGuiFlagContent | kGuiFlagImageCentre, pic::kLogoMain, u"PNG");
  logo.AddTime(10, 110, kGuiFlagContent, pic::kClockPlate, u"PNG");
  if (services_.settings) logo.SetDiskPath(services_.settings->SysEnv().storageFolder.c_str());
  logo.Refresh();
  AddObject(&logo);
  logo.StartTimer(kTimerLogo, 1000);

  layoutPanel.Init(GuiObjInit{this, 1001, RECT{306, 10, 846, 100}, kGuiKindContainer,
                              kGuiFlagContent | kGuiFlagInput | kGuiFlagHollow | kGuiFlagLineHover |
                                  kGuiFlagHoverImage | kGuiFlagRadio});
  layoutPanel.SetContentEnabled(true);
  layoutPanel.SetPen(0xE8A200, 3, Qt::SolidLine);
  layoutPanel.SetClickLock(1);
  for (const LayoutButton& b : kLayoutButtons) {
    layoutPanel.AddButton(b.id, kGuiKindButton, RECT{b.x, 20, b.x + 50, 73},
                          kGuiFlagContent | kGuiFlagInput | kGuiFlagLineHover | kGuiFlagHoverImage, u"PNG", b.normal,
                          b.hover, b.hover, nullptr, nullptr);
  }
  AddObject(&layoutPanel);
  layoutPanel.StartTimer(kTimerPanelWatch, 500);

  const LONG fsLeft = layoutPanel.FrameRect().right;
  fullScreenPanel.Init(GuiObjInit{this, 1001, RECT{fsLeft, 10, fsLeft + 96, 100}, kGuiKindContainer,
                                  kGuiFlagContent | kGuiFlagInput | kGuiFlagHollow});
  fullScreenPanel.SetContentEnabled(true);
  fullScreenPanel.AddButton(kObjFullScreen, kGuiKindFlashButton, RECT{28, 20, 78, 73},
                            kGuiFlagContent | kGuiFlagInput, u"PNG", pic::kFullScreenNormal, pic::kFullScreenHover,
                            pic::kFullScreenHover, nullptr, nullptr);
  AddObject(&fullScreenPanel);

  const RECT tools = ToolPanelRect(area.right);
  toolPanel.Init(GuiObjInit{this, 1002, tools, kGuiKindContainer,
                            kGuiFlagContent | kGuiFlagInput | kGuiFlagHollow | kGuiFlagNoText});
  toolPanel.SetContentEnabled(true);
  toolPanel.SetLabelStrip(RECT{tools.left, 72, tools.right, 96});
  struct Tool {
    int32_t id;
    uint32_t caption;
    LONG x;
    uint32_t normal, hover, pressed;
  };
  // When the two configuration buttons are hidden, multi-screen and exit move into the places they
  // leave, 124 and 178 instead of 232 and 286, so the row has no hole.
  const bool hide = hideConfigButtons_;
  const Tool kTools[] = {
      {kObjMinimize, 11004, 16, pic::kToolMinimizeNormal, pic::kToolMinimizeHover, pic::kToolMinimizeNormal},
      {kObjEmap, 101, 70, pic::kToolEmapNormal, pic::kToolEmapHover, pic::kToolEmapHover},
      {kObjPlayback, 11002, 124, pic::kToolPlaybackNormal, pic::kToolPlaybackHover, pic::kToolPlaybackHover},
      {kObjConfig, 11001, 178, pic::kToolConfigNormal, pic::kToolConfigHover, pic::kToolConfigHover},
      {kObjMultiScreen, 11003, hide ? 124 : 232, pic::kToolMultiScreenNormal, pic::kToolMultiScreenHover,
       pic::kToolMultiScreenHover},
      {kObjExit, 5000, hide ? 178 : 286, pic::kToolExitNormal, pic::kToolExitHover, pic::kToolExitHover}};
  for (const Tool& t : kTools) {
    if (hide && (t.id == kObjPlayback || t.id == kObjConfig)) continue;
    const std::u16string caption = LoadResString(t.caption).toStdU16String();
    toolPanel.AddButton(t.id, kGuiKindFlashButton, RECT{t.x, 12, t.x + 50, 76}, kGuiFlagContent | kGuiFlagInput,
                        u"PNG", t.normal, t.hover, t.pressed, caption.c_str(), nullptr);
  }
  AddObject(&toolPanel);
  FitHeader(area.right);
}

// Places the tools against the right edge, then works leftwards: the full-screen button gives way
// to the tools, and the layout buttons give way to the full-screen button. Positions are computed
// from the recorded home places, so widening the window brings everything back.
void CdMain::FitHeader(LONG right) {
  const RECT tools = ToolPanelRect(right);
  toolPanel.SetRect(tools);
  toolPanel.SetLabelStrip(RECT{tools.left, 72, tools.right, 96});
  const size_t count = static_cast<size_t>(layoutPanel.GetItemCount());
  // At least two layout buttons are needed: the pitch is measured between the first two, and the
  // room is divided by the count less one. Panels still without buttons have nothing to measure.
  if (count < 2 || fullScreenPanel.GetItemCount() == 0 || toolPanel.GetItemCount() == 0) return;
  // Every object hears every click: a layout button under a tool button would do both (on a
  // 1024-pixel screen the 33-tile layout also opened playback, which pauses every tile). Where the
  // buttons do not fit side by side at their places, the full-screen button keeps clear of the
  // tools, and the layout buttons of it, standing closer together and further left, up to what
  // the logo draws.
  constexpr LONG kGap = 8, kTightPitch = 52, kMargin = 8;
  // Home places are taken once, before anything has been moved. Measured again on a later resize,
  // they would be the already squeezed positions, and the row could never spread out again.
  if (headerHome_.layoutLefts.empty()) {
    for (size_t i = 0; i < count; ++i) headerHome_.layoutLefts.push_back(layoutPanel.Child(i)->ImageRect().left);
    headerHome_.layoutPanel = layoutPanel.ImageRect();
    headerHome_.fullScreenPanel = fullScreenPanel.ImageRect();
    headerHome_.fullScreen = fullScreenPanel.Child(0)->ImageRect();
    headerHome_.buttonWidth = layoutPanel.Child(0)->ImageRect().right - headerHome_.layoutLefts[0];
    headerHome_.logoRight = kMargin;
    if (const GuiBitmap* picture = logoPicture_ ? logoPicture_->MainImage() : nullptr) {
      const QImage& image = picture->Image();
      // Looks for the rightmost column with a pixel that is not fully transparent, since the
      // logo's rectangle may be wider than what is drawn. If column 149 is the last one drawn and
      // the picture starts at 60, the logo ends at 60 + 149 + 1 = 210. The changed value also ends
      // the outer loop.
      for (int x = image.width() - 1; x >= 0 && headerHome_.logoRight == kMargin; --x)
        for (int y = 0; y < image.height(); ++y)
          if (qAlpha(image.pixel(x, y)) != 0) {
            headerHome_.logoRight = logoPicture_->ImageRect().left + x + 1;
            break;
          }
    }
  }
  const HeaderHome& home = headerHome_;
  LONG firstTool = tools.right;
  for (int32_t i = 0; i < toolPanel.GetItemCount(); ++i)
    firstTool = std::min(firstTool, toolPanel.Child(static_cast<size_t>(i))->ImageRect().left);
  const LONG w = home.buttonWidth, n = static_cast<LONG>(count);
  const LONG homePitch = home.layoutLefts[1] - home.layoutLefts[0];
  // Example: nine buttons 50 wide, first tool at 680, full-screen home at 874, last layout button
  // ending at 840 at home, logo ending at 120. Full screen goes to min(874, 680 - 8 - 50) = 622
  // and the layout row ends at 614. Room is 614 - 50 - 128 = 436, the pitch 436 / 8 = 54, and the
  // first button stands at 614 - 432 - 50 = 132.
  const LONG fullScreenLeft = std::min(home.fullScreen.left, firstTool - kGap - Width(home.fullScreen));
  const LONG layoutRight = std::min(home.layoutLefts.back() + w, fullScreenLeft - kGap);
  const LONG room = layoutRight - w - (home.logoRight + kGap);
  // The pitch never exceeds the home spacing and never falls below 52, which still leaves 2 pixels
  // between buttons 50 wide. std::clamp needs the home pitch to be at least 52, so keep that in
  // mind when changing kLayoutButtons.
  const LONG pitch = std::clamp(room / (n - 1), kTightPitch, homePitch);
  const LONG first = std::max(layoutRight - (n - 1) * pitch - w, kMargin);
  const LONG dx = first - home.layoutLefts[0];
  // The panel's margin to the right of its last button is kept, whatever the pitch.
  const LONG trail = home.layoutPanel.right - (home.layoutLefts.back() + w);
  layoutPanel.SetRect(
      RECT{home.layoutPanel.left + dx, home.layoutPanel.top, first + (n - 1) * pitch + w + trail, home.layoutPanel.bottom});
  for (size_t i = 0; i < count; ++i) {
    CkaGuiBtn* b = layoutPanel.Child(i);
    // The shift is measured from where the button is now, after SetRect, so the result is right
    // whether or not the panel has moved its children along.
    b->Offset(first + static_cast<LONG>(i) * pitch - b->ImageRect().left, 0);
  }
  fullScreenPanel.SetRect(OffsetRect(home.fullScreenPanel, fullScreenLeft - home.fullScreen.left, 0));
}

int32_t CdMain::CreateObjects(const RECT& area) {
  const int32_t made = CGuiMgr_Main::CreateObjects(area);
  // The flag keeps later calls from putting the saved layout back over one the operator has chosen
  // since.
  if (made == 1 && !objectsMade_) {
    objectsMade_ = true;
    // The saved layout is checked and shown once, on the first sizing.
    const int32_t id = services_.settings ? services_.settings->SysEnv().selectedLayoutIndex : 102;
    // The setting holds a button id, not a layout number: 102 stands for layout number 102 - 99 =
    // 3. An id outside the button range, such as 0, falls back to the four-tile layout.
    const int32_t checked = id >= kObjLayoutFirst && id <= kObjLayoutLast ? id : kLayoutTiles4 + kLayoutButtonBase;
    CheckLayoutButton(checked);
    if (tree_) tree_->clearSelection();
    ShowLayout(checked - kLayoutButtonBase);
  }
  return made;
}

int32_t CdMain::OnResize(const RECT& area) {
  // The tool panel follows the right edge; the other buttons keep clear of it.
  FitHeader(area.right);
  area_ = area;
  return 1;
}

void CdMain::resizeEvent(QResizeEvent* e) {
  CkaGuiWindow<QWidget>::resizeEvent(e);
  LayOut(e->size().width(), e->size().height());
}

// Runs on every resize and on entering or leaving full screen. An empty size is ignored, and the
// max calls keep a small window from giving negative sizes: a height of 200 gives the tree 0, not
// -48.
void CdMain::LayOut(int w, int h) {
  if (w <= 0 || h <= 0) return;
  tree_->setGeometry(4, kTreeTop, 294, std::max(0, h - 248));
  const QRect liveRect(kLiveLeft, kLiveTop, std::max(0, w - 1 - kLiveLeft), std::max(0, h - 1 - kLiveTop));
  // The switcher's window is made at the first usable size, because it needs a real live area. It
  // must exist before EnterArea or SetArea below.
  if (!switcher_->parentWidget()) switcher_->Create(this, 1, liveRect);
  if (fullScreen_) {
    live_->setGeometry(rect());
    switcher_->EnterArea(rect());
  } else {
    live_->setGeometry(liveRect);
    switcher_->SetArea(liveRect);
  }
  // Follows the flag ShowCameras sets, so a resize while the cameras are hidden does not bring
  // them back.
  live_->setVisible(camerasShown_);
  if (switcher_->isVisible()) switcher_->raise();
  update();
}

void CdMain::ShowLayout(int32_t layout) {
  // The view shows the page kept for the layout, keeps its focus and tells the other windows.
  live_->SetLayout(layout);
  switcher_->SetLayout(layout, live_->Tiles().Page());
}

// For a page message v1 is the page and v2 the layout it belongs to. A page of a layout that is no
// longer shown is dropped, as its number would mean other cameras here.
int32_t CdMain::PageTurns::OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) {
  // Focusing a camera and showing it alone are the view's own; a page is turned here, where
  // it is checked against the layout shown.
  if (type == kDevFocusCamera || type == kDevShowCamera) return owner_->live_->OnMsg(type, v1, v2, v3);
  if (type != kDevPageShown) return 0;
  if (static_cast<int32_t>(v2) != owner_->live_->Tiles().Layout()) return 0;
  owner_->live_->ShowPage(static_cast<int32_t>(v1), true);
  return 0;
}

void* CdMain::LiveArea() { return live_; }

void CdMain::StartAllLive() {
  live::CLiveWndMgr& tiles = live_->Tiles();
  // Cells need their channels before live pictures are asked for, so binding comes first.
  tiles.BindChannelsToCells();
  // Streams only ask the camera here; pictures and "No Signal" arrive later, so a dead
  // camera never holds the window.
  tiles.ApplyLiveToAllCells(true);
  live_->update();
}

void CdMain::StopAllLive() {
  // Sound states are saved while the tiles still play; pausing first could lose what is to be
  // saved.
  live_->Tiles().SaveSoundStates();
  live_->Tiles().PauseLive(-1);
}

void CdMain::ResumeAllLive() { live_->Tiles().ResumeLive(-1); }

void CdMain::ShowCameras(bool shown) {
  // Repeated calls with the same value do nothing, so each pause made here is matched by one
  // resume.
  if (shown == camerasShown_) return;
  camerasShown_ = shown;
  live::CLiveWndMgr& tiles = live_->Tiles();
  if (!shown) {
    // Paused first, so tiles bound meanwhile take no picture either.
    tiles.PauseLive(-1);
    if (liveHost_) liveHost_->ReleaseAudioChannel();
  }
  live_->setVisible(shown);
  tree_->setVisible(shown);
  if (shown) tiles.ResumeLive(-1);
  update();
}

void CdMain::paintEvent(QPaintEvent* e) {
  {
    // The painter has its own block so that it ends before the base class paints: Qt allows one
    // active painter on a widget at a time.
    QPainter p(this);
    // The header is the window's own ground, as in every other window: no accent strip along its top.
    p.fillRect(rect(), Theme(gui::theme::kGround));
    p.setPen(Theme(gui::theme::kFrame));
    p.drawLine(300, kLiveTop - 1, width(), kLiveTop - 1);
  }
  CkaGuiWindow<QWidget>::paintEvent(e);
  // Work that should wait until the window is really on screen: the visible cells are shown and
  // the hourly log timer starts, once in the window's life.
  if (firstPaint_) {
    firstPaint_ = false;
    live_->ShowVisibleCells();
    if (Handle()) SetTimer(Handle(), kTimerHourlyLogCheck, kHourMs, nullptr);
  }
}

// Takes the page menu's commands and the two window timers. Menu ids count up from
// kPagesMenuFirst, so subtracting it gives the page from 0. The id travels in the low 16 bits of
// wParam, so it must not exceed 65535.
LRESULT CdMain::OnOtherMessage(MSG& m) {
  if (m.message == WM_COMMAND) {
    const int32_t command = LOWORD(m.wParam);
    if (command >= kPagesMenuFirst) ShowPageFromMenu(command - kPagesMenuFirst);
    return 0;
  }
  if (m.message != WM_TIMER) return 0;
  if (m.wParam == kTimerHourlyLogCheck) {
    CDbSqlite_Log log;
    log.Trim(1);  // trims only when the trim is due
  } else if (m.wParam == kTimerDeferredStart) {
    // A window timer repeats until killed, so this one is stopped first to make the deferred start
    // run once.
    KillTimer(Handle(), kTimerDeferredStart);
    if (services_.shell) services_.shell->FitHostWindow();
    live_->RedrawVisibleCells();
    // The live view is up: idle turns now build what the first clicks would wait for.
    WarmUpPlayback();
  }
  return 0;
}

int32_t CdMain::OnTimer(UINT_PTR id) {
  // In full screen the clock and the gauges rest until it ends.
  if (fullScreen_) return 1;
  return CGuiMgr_Main::OnTimer(id);
}

void CdMain::Redraw() {
  update();
  live_->RedrawVisibleCells();
}

void CdMain::MinimizeHost() {
  toolPanel.ClearSelection(false, -1);
  if (QWidget* top = window()) top->showMinimized();
}

void CdMain::SetStorageGaugeFolder(const char16_t* folder) {
  if (folder) logo.SetDiskPath(folder);
  update();
}

void CdMain::StartDeferredStart() {
  if (Handle()) SetTimer(Handle(), kTimerDeferredStart, kDeferredMs, nullptr);
}

bool CdMain::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip) return CkaGuiWindow<QWidget>::event(e);
  const auto* help = static_cast<QHelpEvent*>(e);
  const int32_t i = toolPanel.FindChild(kObjConfig);
  CkaGuiBtn* config = i >= 0 ? toolPanel.Child(static_cast<size_t>(i)) : nullptr;
  // The tooltip explains a configuration button that is present but takes no input; a hidden
  // button is not found and gets no tip. Elsewhere the event is ignored, so that Qt may offer it
  // to a parent.
  if (config && !(config->Flags() & kGuiFlagInput) && ToQRect(config->GetRect()).contains(help->pos())) {
    QToolTip::showText(help->globalPos(), LoadResString(txt::kConfigAdminOnly), this);
  } else {
    QToolTip::hideText();
    e->ignore();
  }
  return true;
}

void CdMain::EnableObjectInput(int32_t objectId, bool enable) {
  // A button left out of the panel is not found and the call changes nothing but a repaint.
  const int32_t i = toolPanel.FindChild(objectId);
  if (i >= 0) toolPanel.Child(static_cast<size_t>(i))->EnableInput(enable);
  update();
}

void CdMain::SetFullScreen(bool on) {
  if (on == fullScreen_) return;
  // Set before LayOut, which chooses the geometry of the tiles and the switcher by this flag.
  fullScreen_ = on;
  if (on) {
    tree_->hide();
    tree_->setUpdatesEnabled(false);
  } else {
    // The full-screen button springs back once the live view has the window again.
    fullScreenPanel.ClearSelection(false, -1);
    switcher_->RestoreArea();
    tree_->setUpdatesEnabled(true);
    tree_->show();
  }
  LayOut(width(), height());
  if (on) live_->raise();
  // Raising the live view has just covered the switcher that LayOut raised, so it is raised again.
  if (switcher_->isVisible()) switcher_->raise();
  live_->SayHowToLeaveFullScreen(on);
}

void CdMain::OnLayoutChanged(int32_t id) {
  if (services_.settings) services_.settings->StoreIntLater(id, u"SelectedLayoutIndex");
  // The old mark is cleared before the new button is checked, since this change did not come from
  // a click on the panel.
  layoutPanel.ClearSelection(false, -1);
  CheckLayoutButton(id);
}

// Acts on a clicked header object by its id. Layout ids are handled first and return early; the
// tool ids follow and end in a repaint. Tool buttons stay pressed while their window is open and
// are released by its onClosed, or here when nothing was opened.
void CdMain::OnObjectEvent(int32_t id) {
  if (id >= kObjLayoutFirst && id <= kObjLayoutLast) {
    // The layout is shown at once; its row is committed behind the click.
    if (services_.settings) {
      services_.settings->StoreIntLater(id, u"SelectedLayoutIndex");
      services_.settings->SysEnv().selectedLayoutIndex = id;
    }
    tree_->clearSelection();
    ShowLayout(id - kLayoutButtonBase);
    return;
  }
  switch (id) {
    case kObjMinimize:
      MinimizeHost();
      break;
    case kObjFullScreen:
      SetFullScreen(true);
      break;
    case kObjPlayback:
      OpenPlayback();
      break;
    case kObjEmap:
      switcher_->ShowSwitcher(false);
      OpenEmap();
      break;
    case kObjConfig:
      switcher_->ShowSwitcher(false);
      OpenConfig();
      break;
    case kObjMultiScreen:
      multiScreen_->Show(true, 0, kObjMultiScreen);
      break;
    case kObjExit: {
      CdLogout ask(this, pic::kExitQuestion, CdLogout::kAsk);
      if (gui::ExecDialog(&ask) == IDOK && services_.shell) {
        services_.shell->ExitProgram(1);
        // Returns at once: after an exit request the button is not reset and nothing is repainted.
        return;
      }
      ResetToolButton(kObjExit);
      break;
    }
    default:
      break;
  }
  update();
}

void CdMain::OnGuiObjEvent(int32_t id, int32_t, LPARAM) { OnObjectEvent(id); }

bool CdMain::IsPlaybackVisible() { return playback_ && playback_->isVisible(); }

void CdMain::OpenPlayback() {
  if (!services_.shell) {
    ResetToolButton(kObjPlayback);
    return;
  }
  MakePlayback();
  // The tiles stop decoding while the playback window covers them; their recording goes on.
  live_->Tiles().PauseLive(-1);
  // The button id is handed over and comes back through onClosed, which resumes the tiles paused
  // above and releases that button.
  playback_->ShowPlayback(1, 0, kObjPlayback);
  // Notices still in view stay above the playback window.
  services_.shell->FloatingMessages().BringAllToTop();
}

void CdMain::MakePlayback() {
  // Both the first click and the warm-up come here, so whichever is first builds the window and
  // the other finds it ready.
  if (playback_) return;
  playback_ = std::make_unique<playback::CPlaybackWindow>(playback::PlaybackHostOf(services_));
  playback_->Initialize(this);
  playback_->onClosed = [this](int32_t tool) {
    RefreshLiveArea();
    ResetToolButton(tool);
    update();
  };
}

void CdMain::WarmUpPlayback() {
  // Where the playback button is left out there is nothing to prepare, as no click could open the
  // window.
  if (!services_.shell || toolPanel.FindChild(kObjPlayback) < 0) return;
  // Each turn of the event loop does one piece of work and queues the next, so input is served in
  // between. The first turn builds the window, later ones call WarmUpStep until it returns true.
  // With this window as context, Qt drops a queued turn if the window is destroyed.
  QTimer::singleShot(0, this, [this] {
    if (!playback_) MakePlayback();
    else if (playback_->WarmUpStep()) return;
    WarmUpPlayback();
  });
}

void CdMain::OpenConfig() {
  if (!config_) {
    config_ = std::make_unique<CdConfig>(MakeConfigContext(services_));
    if (!config_->Initialize(this)) {
      // A half-made window is thrown away, so the next click starts afresh instead of showing it.
      config_.reset();
      ResetToolButton(kObjConfig);
      return;
    }
    config_->onClosed = [this](int32_t tool) {
      ResetToolButton(tool);
      update();
    };
  }
  // It opens on the General page and hands the button back when it closes.
  config_->ShowConfig(true, CdConfig::kGeneral, kObjConfig);
}

void CdMain::OpenEmap() {
  if (!services_.shell) {
    ResetToolButton(kObjEmap);
    return;
  }
  if (!emap_) {
    emap_ = std::make_unique<emap::CdEmap>(emap::ContextOf(services_, liveHost_.get()));
    emap_->Initialize(this);
    emap_->onClosed = [this](int32_t tool) {
      ResetToolButton(tool);
      update();
    };
  }
  emap_->ShowOnMonitor(true, kObjEmap);
}

void CdMain::OpenPagesMenu(const QPoint& global) {
  const live::CLiveWndMgr& tiles = live_->Tiles();
  const live::PagesMenu menu = live::PagesMenuOf(tiles.Layout(), tiles.PageCount(), tiles.Page());
  if (menu.pages <= 0) return;
  pagesMenu_.Clear(false);
  const QString label = LoadResString(txt::kPageNumber);
  // Pages count from 0 inside and from 1 for the operator: page 0 reads as 1 but carries the id
  // kPagesMenuFirst. The label is copied each time because QString::replace changes the string it
  // is called on.
  for (int32_t p = 0; p < menu.pages; ++p) pagesMenu_.AppendItem(kPagesMenuFirst + p, QString(label).replace(QStringLiteral("%d"), QString::number(p + 1)));
  // A cleared menu counts its first item as the checked one.
  pagesMenu_.Menu()->actions().front()->setChecked(true);
  pagesMenu_.CheckItem(menu.checked);
  pagesMenu_.ShowAt(global.x(), global.y(), Handle());
}

void CdMain::ShowPageFromMenu(int32_t page) {
  live::CLiveWndMgr& tiles = live_->Tiles();
  // The command may come from a menu opened before the layout changed.
  if (!live::MenuPageShown(page, tiles.PageCount())) return;
  pagesMenu_.CheckItem(page);
  // Through the view, which keeps the page for the layout and the focus on it.
  live_->ShowPage(page, true);
  switcher_->FollowPage(page);
  live_->update();
}

void CdMain::RefreshLiveArea() {
  ResumeAllLive();
  tree_->update();
  Redraw();
}

// ---------------------------------------------------------------- hub events (the hub's thread)

void CdMain::Events::Post(std::function<void(CdMain*)> fn) {
  // Hands a function to the GUI thread. Without a shell there is no way across, and the event is
  // dropped.
  layout::IShell* shell = owner_->services_.shell;
  if (!shell) return;
  QPointer<CdMain> w(owner_);
  shell->RunOnGuiThread([w, fn = std::move(fn)] {
    // Tested when the function runs, not when it is posted, as the window may have gone in
    // between. The shell is checked here too, so the handlers can use it directly.
    if (w && w->services_.shell) fn(w.data());
  });
}

void CdMain::Events::OnTurnOn(uint64_t, const void* payload) {
  // The number is read before posting, because the payload need not outlive this call.
  const int32_t number = FirstInt(Copy(payload));
  Post([number](CdMain* w) {
    w->services_.log->LogProgramStartStop(number, true);
    // The tiles of the channel show the recording mark.
    if (w->live_) w->live_->Tiles().RefreshChannelCells(true, number);
  });
}

void CdMain::Events::OnTurnOff(uint64_t, const void* payload) {
  const int32_t number = FirstInt(Copy(payload));
  Post([number](CdMain* w) {
    w->services_.log->LogProgramStartStop(number, false);
    if (w->live_) w->live_->Tiles().RefreshChannelCells(false, number);
  });
}

void CdMain::Events::OnCameraEvent(uint64_t, const void* payload) {
  const Payload p = Copy(payload);
  Post([p](CdMain* w) {
    layout::ILog* b = w->services_.log;
    __kasXMsg_CameraEventEx event;
    // The payload is unpacked into its structure on the GUI thread; the lambda carries the whole
    // byte copy, so nothing points back into the hub's buffer.
    std::memcpy(&event, p.data(), sizeof event);
    b->LogCameraEvent(event);
  });
}

void CdMain::Events::OnWebServerPortChanged(uint64_t, const void* payload) {
  const int32_t port = FirstInt(Copy(payload));
  Post([port](CdMain* w) { w->services_.log->LogWebServerPort(port); });
}

void CdMain::Events::OnStorageSweep(uint64_t, int32_t active, uint64_t sweepSize) {
  // The two values are captured by copy, so this event needs no payload buffer. A non-zero active
  // logs the start with its size, zero logs the pause.
  Post([active, sweepSize](CdMain* w) {
    layout::ILog* b = w->services_.log;
    if (active)
      b->LogStorageCleanupStarted(sweepSize);
    else
      b->LogStorageCleanupPaused();
  });
}

void CdMain::Events::OnUserEvent(uint64_t, uint64_t type, const void* payload) {
  if (type == kXEvtRecordingFault) {
    RecordingFaultBody body;
    // The temporary copy lives until the end of this statement, long enough for memcpy. Two plain
    // values then go to the GUI thread instead of the buffer.
    std::memcpy(&body, Copy(payload).data(), sizeof body);
    Post([channel = body.channel, failing = body.failing != 0](CdMain* w) {
      w->services_.shell->UserDefinedEvents().OnRecordingFault(channel, failing);
      // The mark says the channel is being recorded: not while nothing of it reaches the disk,
      // and again once it does.
      if (w->live_) w->live_->Tiles().RefreshChannelCells(!failing, channel);
    });
    return;
  }
  // Of the remaining types just this one is passed on; others are dropped on the hub's thread
  // without troubling the GUI.
  if (type != kXEvtUserLast) return;
  const Payload p = Copy(payload);
  Post([type, p](CdMain* w) {
    layout::IShell* b = w->services_.shell;
    UserEventBody body;
    std::memcpy(&body, p.data(), sizeof body);
    b->UserDefinedEvents().OnUserEvent(type, &body);
  });
}
