// The main window of the layout component: the logo block with the clock and the
// gauges, the row of layout buttons, the full-screen button and the tool buttons
// (minimise, e-map, playback, configuration, multi-monitor, exit) drawn as GUI objects;
// the device tree below the logo; the live area to the right with the page switcher
// floating over it. It fills the host's window and lays everything out again whenever
// that window's size changes (window managers send a provisional size first).
//
// Event-hub events arrive on the hub's thread and are queued to the GUI thread before
// they write the operation log or touch the live area.
//
//   layout::SetMainWindowFactory([](CBase* b, QWidget* parent) { return CdMain::Make(b, parent); });
#pragma once
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/core/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/core/PageSwitcher.h"
#include "common/evtclient/EvtClient.h"

class CBase;
class CdMultiScreen;

// The live area's place until the live tiles are hosted there: the ground, the
// layout's tile frames, and the page occupancy the page switcher shows.
class CLiveAreaFrame : public QWidget {
 public:
  CLiveAreaFrame(CBase* base, QWidget* parent);
  void SetLayout(int layout);
  int Layout() const { return layout_; }
  void SetPage(int page);
  int Page() const { return page_; }
  // One character per page: '1' when a camera is bound to one of its tiles.
  std::string PageOccupancyText() const;
  std::function<void()> onMouseMove;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  CBase* base_;
  int layout_ = 3;
  int page_ = 0;
};

// The cameras of the settings, one entry each, refreshed when the device list changes.
class CDeviceTree : public QTreeWidget, public __kaslIMsgListener {
 public:
  CDeviceTree(CBase* base, QWidget* parent);
  ~CDeviceTree() override;
  void Reload();
  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override;

 private:
  CBase* base_;
};

class CdMain : public CkaGuiWindow<QWidget>, public CGuiMgr_Main, public __ikaMainWindow {
 public:
  static constexpr UINT_PTR kTimerHourlyLogCheck = 0xFFFB;
  static constexpr UINT_PTR kTimerDeferredStart = 0xFFFC;
  static constexpr int kTreeTop = 246;
  static constexpr int kLiveLeft = 300;
  static constexpr int kLiveTop = 97;

  CdMain(CBase* base, QWidget* parent);
  ~CdMain() override;
  static std::unique_ptr<__ikaMainWindow> Make(CBase* base, QWidget* parent);

  // __ikaMainWindow
  QWidget* Widget() override { return this; }
  void Redraw() override;
  bool IsPlaybackVisible() override { return false; }
  void* LiveArea() override { return nullptr; }
  void MinimizeHost() override;
  void StopAllLive() override {}
  void ResumeAllLive() override {}
  void SetStorageGaugeFolder(const char16_t* folder) override;
  void StartDeferredStart() override;
  void EnableObjectInput(int32_t objectId, bool enable) override;

  void SetFullScreen(bool on);
  bool IsFullScreen() const { return fullScreen_; }
  void OnLayoutChanged(int32_t id);
  // What a GUI-object event does (posted by the objects; tests call it directly).
  void OnObjectEvent(int32_t id);

  CLiveAreaFrame* LiveFrame() const { return live_; }
  CDeviceTree* Tree() const { return tree_; }
  PageSwitcher::CdPageSwitcher* Switcher() const { return switcher_.get(); }
  CdMultiScreen* MultiScreen() const { return multiScreen_.get(); }
  bool ToolButtonsHidden() const { return hideConfigButtons_; }

 protected:
  int32_t CreateObjects(const RECT& area) override;
  int32_t OnResize(const RECT& area) override;
  int32_t OnTimer(UINT_PTR id) override;
  void CreateMainObjects(const RECT& area) override;
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) override;
  LRESULT OnOtherMessage(MSG& m) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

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
    void Post(std::function<void(CBase*)> fn);
    CdMain* owner_;
  };

  void LayOut(int w, int h);
  RECT ToolPanelRect(LONG right) const;

  CBase* base_;
  bool hideConfigButtons_ = false;
  bool fullScreen_ = false;
  bool firstPaint_ = true;
  bool objectsMade_ = false;
  CLiveAreaFrame* live_ = nullptr;
  CDeviceTree* tree_ = nullptr;
  std::unique_ptr<PageSwitcher::CdPageSwitcher> switcher_;
  std::unique_ptr<CdMultiScreen> multiScreen_;
  std::unique_ptr<Events> events_;
};
