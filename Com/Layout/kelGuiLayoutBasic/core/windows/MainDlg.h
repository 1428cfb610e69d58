// The main window of the layout component: the logo block with the clock and the
// gauges, the row of layout buttons, the full-screen button and the tool buttons
// (minimise, e-map, playback, configuration, multi-monitor, exit) drawn as GUI objects;
// the device tree of groups and cameras below the logo; the live tiles to the right
// with the page switcher floating over it. A right click on the tiles opens a menu of the live
// area's pages, the current one checked; choosing one turns the tiles, the switcher follows. It fills the host's window and lays everything out again whenever
// that window's size changes (window managers send a provisional size first).
//
// Event-hub events arrive on the hub's thread and are queued to the GUI thread before
// they write the operation log or touch the live area.
//
//   layout::SetMainWindowFactory([](const layout::Services& s, QWidget* parent) { return CdMain::Make(s, parent); });
#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CtrlSubclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/PageSwitcher.h"
#include "common/evtclient/EvtClient.h"

class CdConfig;
class CdMultiScreen;
namespace playback {
class CPlaybackWindow;
}
namespace emap {
class CdEmap;
}

namespace live {
class CBaseLiveHost;
class CdLiveWnd;
class CTcDevice;
}  // namespace live

class CdMain : public CkaGuiWindow<QWidget>, public CGuiMgr_Main, public __ikaMainWindow {
 public:
  static constexpr UINT_PTR kTimerHourlyLogCheck = 0xFFFB;
  static constexpr UINT_PTR kTimerDeferredStart = 0xFFFC;
  static constexpr int kTreeTop = 246;
  static constexpr int kLiveLeft = 300;
  static constexpr int kLiveTop = 97;
  // The pages menu's item for page p carries command kPagesMenuFirst + p.
  static constexpr int kPagesMenuFirst = 2023;

  // Without a shell (tests of the window alone) the tools that need the component stay shut.
  CdMain(const layout::Services& services, QWidget* parent);
  ~CdMain() override;
  static std::unique_ptr<__ikaMainWindow> Make(const layout::Services& services, QWidget* parent);

  // __ikaMainWindow
  QWidget* Widget() override { return this; }
  void Redraw() override;
  bool IsPlaybackVisible() override;
  void* LiveArea() override;
  void MinimizeHost() override;
  void StartAllLive() override;
  void StopAllLive() override;
  void ResumeAllLive() override;
  void ShowCameras(bool shown) override;
  bool CamerasShown() const { return camerasShown_; }
  void SetStorageGaugeFolder(const char16_t* folder) override;
  void StartDeferredStart() override;
  // The playback window made and drawn once ahead, a part an idle turn of the GUI thread, so
  // that the first click shows it as fast as the later ones (the deferred start asks for it).
  void WarmUpPlayback();
  void EnableObjectInput(int32_t objectId, bool enable) override;

  void SetFullScreen(bool on);
  bool IsFullScreen() const { return fullScreen_; }
  void OnLayoutChanged(int32_t id);
  // What a GUI-object event does (posted by the objects; tests call it directly).
  void OnObjectEvent(int32_t id);

  live::CdLiveWnd* LiveView() const { return live_; }
  live::CTcDevice* Tree() const { return tree_; }
  PageSwitcher::CdPageSwitcher* Switcher() const { return switcher_.get(); }
  CdMultiScreen* MultiScreen() const { return multiScreen_.get(); }
  // Made on the first press of the configuration button.
  CdConfig* Config() const { return config_.get(); }
  // Made on the first press of the playback button.
  playback::CPlaybackWindow* Playback() const { return playback_.get(); }
  // Made on the first press of the e-map button.
  emap::CdEmap* Emap() const { return emap_.get(); }
  bool ToolButtonsHidden() const { return hideConfigButtons_; }
  // Fills the pages menu for the layout shown and opens it at a point on the screen.
  void OpenPagesMenu(const QPoint& global);
  CPopupMenuHelper& PagesMenu() { return pagesMenu_; }

 protected:
  int32_t CreateObjects(const RECT& area) override;
  int32_t OnResize(const RECT& area) override;
  int32_t OnTimer(UINT_PTR id) override;
  void CreateMainObjects(const RECT& area) override;
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) override;
  LRESULT OnOtherMessage(MSG& m) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  // A disabled tool button tells why it is disabled.
  bool event(QEvent* e) override;

 private:
  class Events : public XEvt::CkaEvtMgr {
   public:
    explicit Events(CdMain* owner) : owner_(owner) {}
    ~Events() override { Disconnect(); }
    void OnTurnOn(uint64_t, const void* payload) override;
    void OnTurnOff(uint64_t, const void* payload) override;
    void OnCameraEvent(uint64_t, const void* payload) override;
    void OnWebServerPortChanged(uint64_t, const void* payload) override;
    void OnStorageSweep(uint64_t, int32_t active, uint64_t sweepSize) override;
    void OnUserEvent(uint64_t, uint64_t type, const void* payload) override;

   private:
    // Queues the work to the GUI thread; dropped when the window is gone first.
    void Post(std::function<void(CdMain*)> fn);
    CdMain* owner_;
  };

  // The page switcher's page turns reach the tiles as device-data command 13.
  class PageTurns : public __kaslIMsgListener {
   public:
    explicit PageTurns(CdMain* owner) : owner_(owner) {}
    int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override;

   private:
    CdMain* owner_;
  };

  void LayOut(int w, int h);
  void ShowLayout(int32_t layout);
  RECT ToolPanelRect(LONG right) const;
  // Places the tool panel at the right edge and keeps the layout and full-screen buttons clear of it.
  void FitHeader(LONG right);
  void OpenPlayback();
  // The playback window made, once; hidden.
  void MakePlayback();
  void OpenConfig();
  void OpenEmap();
  // The playback window has closed: live view comes back.
  void RefreshLiveArea();
  // A page chosen in the pages menu; pages the layout does not have are ignored.
  void ShowPageFromMenu(int32_t page);

  layout::Services services_;
  bool hideConfigButtons_ = false;
  bool fullScreen_ = false;
  bool firstPaint_ = true;
  bool camerasShown_ = true;
  bool objectsMade_ = false;
  // Where the header's buttons stand when the window is wide enough (taken at their first placing),
  // and where the logo's drawing ends.
  struct HeaderHome {
    std::vector<LONG> layoutLefts;
    RECT layoutPanel{}, fullScreenPanel{}, fullScreen{};
    LONG buttonWidth = 0;
    LONG logoRight = 0;
  } headerHome_;
  CkaGuiObjBase* logoPicture_ = nullptr;
  std::unique_ptr<live::CBaseLiveHost> liveHost_;
  live::CdLiveWnd* live_ = nullptr;
  live::CTcDevice* tree_ = nullptr;
  PageTurns pageTurns_{this};
  std::unique_ptr<PageSwitcher::CdPageSwitcher> switcher_;
  std::unique_ptr<CdConfig> config_;
  CPopupMenuHelper pagesMenu_;
  std::unique_ptr<CdMultiScreen> multiScreen_;
  std::unique_ptr<playback::CPlaybackWindow> playback_;
  std::unique_ptr<Events> events_;
  // Its live pop-ups use the tiles' host: it goes first.
  std::unique_ptr<emap::CdEmap> emap_;
};
