// CBase: the one component object of the layout component kelGuiLayoutBasic.
//
// The container creates it through CATID_FilterComponents and drives it through
// IkaFilter only (Initialize, Send, Send3). Every window, dialog and page of the
// layout component holds the CBase pointer and reaches the rest of the system
// through the service operations below: the device list, the live streams and the
// archive (stream control), the audible channel (audio player), events (event
// hub), settings, floating messages and the background work.
//
// Threads. CBase lives on the GUI thread (the host's); its interface calls, message
// handlers and services run there, except where a service says "any thread"
// (floating messages, event posts, the device-list copy). Work that arrives on
// another thread and must reach a window is queued to the GUI thread with
// RunOnGuiThread.
//
// Life. Constructed by the class factory (the settings database is opened and
// read, the per-user values read, the camera-query worker started), initialised
// by the container (Initialize: host window, folders, package, archive, event hub,
// camera event listener, watchdog), shown by kMsgLayoutShow (main window, login,
// background threads), ended by kMsgUnload (Shutdown). The destructor runs only
// in an orderly teardown of the container.
//
// Collaborators. CBase keeps the operations the windows call, and forwards each to
// the collaborator of its concern (base/, each header with its contract: thread,
// waits, locks, units): layout::HubEvents (the hub registration and posts),
// layout::SettingsStorage (settings database, recording folder and space, web-server
// port), layout::DeviceServices (device list, camera search answers, camera workers),
// layout::LiveStreams (stream control, live windows, archive limits, the audible
// channel), layout::ProgramUpdates (version checks, download, installer). What is
// left here is the shell: start, login, main window, floating messages, keys, the
// end of the program. A new service goes into the collaborator of its concern, with
// at most a one-line forward here.
//
// Extending. The main window, the login dialog and the picture notice register
// their factories in core/MainWindowLink.h; the search for cameras plugs in with
// SetDeviceSearch.
#pragma once
#include <QObject>
#include <QPointer>
#include <QRect>
#include <sys/types.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/base/DeviceServices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ProgramUpdates.h"
#include "Com/Layout/kelGuiLayoutBasic/base/RecordingSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/base/SettingsStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/core/AppServerClient.h"
#include "Com/Layout/kelGuiLayoutBasic/core/BackgroundThreads.h"
#include "Com/Layout/kelGuiLayoutBasic/core/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/core/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/FloatingMsgWnd.h"
#include "Com/Layout/kelGuiLayoutBasic/core/GdiPlusBitmap.h"
#include "Com/Layout/kelGuiLayoutBasic/core/HelperProcessLauncher.h"
#include "Com/Layout/kelGuiLayoutBasic/core/GuiWorkers.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpgradeScheduler.h"
#include "Com/Layout/kelGuiLayoutBasic/core/JsonResMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/KeyboardHookManager.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LayoutPageList.h"
#include "Com/Layout/kelGuiLayoutBasic/core/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/core/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/RegSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/core/SettingsRestoreKeeper.h"
#include "Com/Layout/kelGuiLayoutBasic/core/UserDefEvtMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveAudio.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbConvertMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "common/evtclient/EvtClient.h"
#include "common/jsonmgr/JsonFltInfoMgr.h"
#include "common/media/stream_control.h"
#include "common/mediaif/IClock.h"
#include "common/spine/MsgMgr.h"
#include "platform/com/com_object.h"
#include "platform/net/address_watch.h"

class QWidget;

// The dispatch interface of the class (no methods): its identifier is registered.
inline constexpr IID IID_IBase{0x2E74200D, 0x4DE5, 0x4397, {0x93, 0x22, 0x6F, 0x9F, 0x21, 0x24, 0x11, 0x11}};

class CBase : public com::Object<CBase, IkaFilter>, public CMsgMgr<CBase>, public __kaiListnerDevSearch,
              public layout::IShell {
 public:
  static constexpr int32_t kErrNoComponent = kHubMissing;
  static constexpr int32_t kErrNotFound = CDeviceDataMgr::kErrNotFound;
  static constexpr int64_t kWaitNoticeKey = layout::kWaitNoticeKey;
  static constexpr int64_t kStopPlaybackNoticeKey = layout::kStopPlaybackNoticeKey;
  static constexpr int64_t kRecordLimitNoticeKey = layout::kRecordLimitNoticeKey;
  static constexpr int64_t kWebServerNoticeKey = layout::kWebServerNoticeKey;
  // The pause before a restarted program starts.
  static constexpr int32_t kDefaultRestartDelayMs = layout::kDefaultRestartDelayMs;

  CBase();
  ~CBase() override;
  HRESULT QueryInterfaceExtra(REFIID riid, void** ppv);

  // ---------------------------------------------------------------- IkaFilter
  // The host's child window (the full 64-bit handle), the working folder, the
  // container. 0, or 575 when the component description cannot be read.
  HRESULT Initialize(int64_t host, BSTR* path, IkaFilterMgr* owner, int64_t* result) override;
  HRESULT Send(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override {
    return DispatchSend(s, id, p1, p2, p3, p4);
  }
  HRESULT Send3(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3) override {
    return DispatchSend3(s, id, p1, p2, p3);
  }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }

  // kMsgUnload
  HRESULT OnMsg1xxx(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override;
  // kMsgLayoutShow, kMsgLayoutHide, kMsgHostResize
  HRESULT OnMsg2xxx(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override;
  // kMsgQueryInfo
  HRESULT OnMsg8xxx3(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3) override;

  // ---------------------------------------------------------------- the collaborators
  // What the operations below forward to, by concern (each header states its contract).
  layout::HubEvents& Events() { return events_; }
  layout::SettingsStorage& Settings() { return settings_; }
  layout::DeviceServices& Cameras() { return cameras_; }
  layout::LiveStreams& Live() { return live_; }
  layout::ProgramUpdates& Updates() { return updates_; }
  layout::IRecording& Recording() { return recording_; }
  // Every narrow interface at once, for a window or page (base/Services.h).
  layout::Services Services();

  // ---------------------------------------------------------------- start and end
  // The first show makes the main window (through its factory), starts the
  // background threads and runs the login; later shows only place and show.
  HRESULT ShowMainWindow(int32_t show);
  // Ends the program on its first call; later calls return at once.
  void Shutdown();
  // Logs the logout, stops the live video, the workers and the watchdog, saves the
  // page list, closes the floating messages and the database, then ends the process.
  void ExitProgram(int32_t clearLogin) override;
  // How the process ends (tests replace it; the default is _exit with the code).
  static void SetProcessExit(std::function<void(int code)> exit);
  // Restarts the program through the launcher, which waits until this process has
  // ended and at least delayMs have passed (0 or less: 3000) and then starts
  // `program` (null: the host program in the program folder). With clearLogin 0 and
  // an operator logged in, the restarted program logs the same operator in once.
  // Shows the restart notice, then ExitProgram(clearLogin): on success the process
  // ends inside (a test's process end returns the launcher's id). -1 when the
  // launcher cannot be started: the program goes on and nothing is changed.
  pid_t RestartThroughLauncher(const char16_t* program, int32_t delayMs, int32_t clearLogin) override;
  // The converted recording index is ready: restart with the login kept (a
  // provisional login is not carried over). GUI thread.
  void RestartAfterConversion();
  // The recording-index conversion of this start (started at construction).
  DbConvert::CDbConvertMgr& Conversion() { return *convert_; }

  // The display monitors and which window goes on which (GUI thread).
  CMonitorMgr& Monitors() override { return monitors_; }

  // ---------------------------------------------------------------- settings (SettingsStorage)
  // The per-user registry values (login, automatic login, recording folder), opened at construction.
  CRegSettings& Registry() { return reg_; }
  void SetMainTitle(const char16_t* text) override;
  // ---------------------------------------------------------------- windows, messages, keys
  bool IsPlaybackVisible() override;
  void* GetLiveArea();
  void MinimizeHost() override;
  void PlaceMainWindow(const RECT& rect, bool repaint);
  void FitHostWindow() override;
  // Any thread.
  int64_t ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs, int64_t key,
                              bool clickable) override;
  void CloseFloatingMessage(int64_t key) override;
  int32_t IsFloatingMessageShown(int64_t key) override;
  __FloatingMsgWnd::CFloatingMsgWndMgr& FloatingMessages() override { return floating_; }
  // Keys for listeners that must react without the focus (full-screen live video).
  KeyboardHookManager& Keyboard() { return keyboard_; }
  CxeUserDefEvtMgr& UserDefinedEvents() override { return userEvents_; }
  const CStartupNotice& StartupNotice() const { return startupNotice_; }
  // Queues fn to the GUI thread; dropped when CBase is gone first. Any thread.
  void RunOnGuiThread(std::function<void()> fn) override;
  // The owner of a message box: the given window, else the main window, else the host dialog.
  QWidget* MessageOwner(QWidget* given) const override;

  // ---------------------------------------------------------------- operation log
  OperationLogWriter& OperationLog() { return opLog_; }
  // The writer of the registry values and the log rows (layout::SerialWriter's contract): a
  // reader of the log table off the GUI thread flushes it first.
  layout::SerialWriter& Writes() { return writes_; }

  // ---------------------------------------------------------------- the rest of the object
  const ComponentInfo* Info() const { return info_.GetInfoBlock(); }
  HelperProcessLauncher& Watchdog() { return watchdog_; }
  CMyJsonResMgr& Resources() { return resMgr_; }
  net::AddressChangeWatch& AddressWatch() { return addressWatch_; }
  // The host's child window and its parent, the host dialog (null before Initialize).
  HWND HostWindow() const { return hostWindow_; }
  QWidget* HostDialog() const;
  __ikaMainWindow* MainWindow() const override { return mainWindow_.get(); }
  const UserRecord& CurrentUser() const override { return currentUser_; }
  // The login dialog sets the operator it logged in.
  void SetCurrentUser(const UserRecord& user) override { currentUser_ = user; }
  int32_t IsPreliminaryLogin() const { return preliminaryLogin_; }
  int32_t AutoLoginUser() const { return autoLoginUser_; }
  // "HideSysToolbarConfigBtns": the playback and configuration buttons are left out.
  int32_t HideConfigButtons() const override { return hideConfigButtons_; }
  const CGdiPlusBitmap& Logo() const { return logo_; }
  int32_t Brand() const override { return brand_; }
  const std::u16string& BrandText() const { return brandText_; }
  float DpiX() const override { return dpiX_; }
  float DpiY() const override { return dpiY_; }
  const std::string& ModuleFolder() const { return moduleFolder_; }
  const std::u16string& ComponentFolder() const { return componentFolder_; }
  const std::u16string& ModuleVersion() const override { return moduleVersion_; }
  // The device re-check and the address-change watch: the first show starts them (tests
  // may start them without one).
  void StartBackgroundThreads();

  // The brand by its build-time text: "Generic" 1, "Corvane" 2, "ovenal" 3, else 0.
  static int32_t SelectBrand(const char16_t* text, std::u16string* brandText);

  // __kaiListnerDevSearch
  void OnDeviceFound(const FoundDeviceRecord* record) override { cameras_.OnDeviceFound(record); }
  void OnDeviceUpdated(const FoundDeviceRecord* record) override { cameras_.OnDeviceUpdated(record); }

 private:
  void Construct();
  void ReadRegistryValues();
  void InitialLogin();
  void WriteLoginIndex(int32_t user);
  QString CurrentUserName() const;

  // Member order is construction order (the destructor goes in reverse): the
  // collaborators in the order they lean on each other (events, settings, cameras, live
  // streams, updates), the shell after them.
  IkaFilterMgr* owner_ = nullptr;
  CMyJsonResMgr resMgr_;
  std::atomic<int32_t> shutdownOnce_{0};
  int32_t descriptionLoaded_ = 0;
  int32_t mainWindowCreated_ = 0;
  std::unique_ptr<__ikaMainWindow> mainWindow_;
  CGdiPlusBitmap logo_;
  int32_t hideConfigButtons_ = 0;
  // The registry's and the operation log's writes, off the GUI thread; stopped (everything
  // written) by ExitProgram and the destructor.
  layout::SerialWriter writes_;
  CRegSettings reg_{&writes_};  // the per-user values, opened at construction
  OperationLogWriter opLog_{layout::Services{this, &settings_, &cameras_}, &writes_};
  int32_t autoLoginUser_ = -1;
  layout::HubEvents events_;
  layout::SettingsStorage settings_{*this, opLog_, reg_, events_};
  layout::DeviceServices cameras_{settings_.SysEnv(), events_,
                                  [this](std::function<void()> fn) { RunOnGuiThread(std::move(fn)); }};
  layout::LiveStreams live_{cameras_.Devices(), settings_.SysEnv(), events_};
  layout::RecordingSpace recording_{settings_, live_};
  CJsonFltInfoMgr info_;
  CMonitorMgr monitors_{&settings_.MultiMonitorTable()};  // the table is only read by Refresh
  KeyboardHookManager keyboard_;
  std::u16string moduleVersion_;
  float dpiX_ = 1.0f;
  float dpiY_ = 1.0f;
  int32_t brand_ = 0;
  std::u16string brandText_;
  // Stopped first in the destructor: its listener thread queues the restart.
  std::unique_ptr<DbConvert::CDbConvertMgr> convert_;
  int32_t restartAfterConversion_ = 0;
  __FloatingMsgWnd::CFloatingMsgWndMgr floating_;
  HelperProcessLauncher watchdog_{&writes_};
  CxeUserDefEvtMgr userEvents_{this, &opLog_};
  CStartupNotice startupNotice_{this};  // while the stand-in user waits for the login
  UserRecord currentUser_;
  int32_t preliminaryLogin_ = 0;
  int32_t automaticLogin_ = 0;
  std::string moduleFolder_;

  // Linux additions: the GUI-thread context, the address watch of the first show, the
  // host window and folders.
  QObject* guiContext_ = nullptr;
  net::AddressChangeWatch addressWatch_;

  // Stopped first in the destructor: its threads queue to the GUI context.
  layout::ProgramUpdates updates_{*this, settings_};
  HWND hostWindow_ = nullptr;
  QRect hostRect_;
  std::u16string workingFolder_;
  std::u16string componentFolder_;
  std::u16string recordIndexPath_;
};
