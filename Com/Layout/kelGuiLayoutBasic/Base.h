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

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"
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

// The payload of kXEvtDeviceInfo, at the start of the event's 904 bytes.
struct DeviceInfoEvent {
  int32_t key;
  char16_t address[128];
  int32_t port;
  char16_t friendlyName[128];
  char16_t modelName[128];
  char16_t manufacturer[64];
};
static_assert(offsetof(DeviceInfoEvent, address) == 4);
static_assert(offsetof(DeviceInfoEvent, port) == 260);
static_assert(offsetof(DeviceInfoEvent, friendlyName) == 264);
static_assert(offsetof(DeviceInfoEvent, modelName) == 520);
static_assert(offsetof(DeviceInfoEvent, manufacturer) == 776);
static_assert(sizeof(DeviceInfoEvent) == 904);

// The payload of kXEvtWebServerPortChanged.
struct WebServerPortEvent {
  int32_t port;
  char16_t text[450];
};
static_assert(offsetof(WebServerPortEvent, text) == 4);
static_assert(sizeof(WebServerPortEvent) == 904);

// The command the audio player takes with kMsgAudioPlayerCommand.
struct AudioPlayerCommand {
  int32_t command;  // 2: select the audible channel
  int32_t channel;  // 0: none
  uint8_t data[536];
};
static_assert(sizeof(AudioPlayerCommand) == 544);

class CBase : public com::Object<CBase, IkaFilter>,
              public CMsgMgr<CBase>,
              public __kaiListnerDevSearch,
              public ICameraEventContext {
 public:
  static constexpr int32_t kErrNoComponent = 4054;
  static constexpr int32_t kErrNotFound = 4312;
  static constexpr int64_t kWaitNoticeKey = 7700;
  static constexpr int64_t kStopPlaybackNoticeKey = 6600;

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

  // ---------------------------------------------------------------- start and end
  // The first show makes the main window (through its factory), starts the
  // background threads and runs the login; later shows only place and show.
  HRESULT ShowMainWindow(int32_t show);
  // Ends the program on its first call; later calls return at once.
  void Shutdown();
  // Logs the logout, stops the live video, the workers and the watchdog, saves the
  // page list, closes the floating messages and the database, then ends the process.
  void ExitProgram(int32_t clearLogin);
  // How the process ends (tests replace it; the default is _exit with the code).
  static void SetProcessExit(std::function<void(int code)> exit);
  // Restarts the program through the launcher, which waits until this process has
  // ended and at least delayMs have passed (0 or less: 3000) and then starts
  // `program` (null: the host program in the program folder). With clearLogin 0 and
  // an operator logged in, the restarted program logs the same operator in once.
  // Shows the restart notice, then ExitProgram(clearLogin): on success the process
  // ends inside (a test's process end returns the launcher's id). -1 when the
  // launcher cannot be started: the program goes on and nothing is changed.
  pid_t RestartThroughLauncher(const char16_t* program, int32_t delayMs, int32_t clearLogin);
  // The converted recording index is ready: restart with the login kept (a
  // provisional login is not carried over). GUI thread.
  void RestartAfterConversion();
  // The recording-index conversion of this start (started at construction).
  DbConvert::CDbConvertMgr& Conversion() { return *convert_; }

  // ---------------------------------------------------------------- storage folder
  // 0 when the folder is the default already; otherwise the program restarts.
  HRESULT UseDefaultStorageFolder();
  // 0 when unchanged; otherwise the program restarts.
  HRESULT SetStorageFolder(const char16_t* folder);
  HRESULT SetVideoExportFolder(const char16_t* folder);
  HRESULT SetSnapshotFolder(const char16_t* folder);
  static const char16_t* RecSizeFileName() { return u"rec_size"; }
  static const char16_t* MaxSizeFileName() { return u"max_size"; }
  int64_t RecordedSize() const { return recordedSize_; }
  uint64_t ArchiveMaximumBytes() const { return archiveMaximum_; }
  // Start-up steps: the folder is reachable (else the default folder and a restart); the
  // archive's maximum from the recorded size, the free space and the settings, then the
  // archive opens.
  void CheckStorageFolder();
  void AccountRecordingSpace();
  // The folder restarts fall back to: ~/CorvaneTrelo/Record.
  static std::u16string DefaultStorageFolder();
  // How long an unreachable (network) folder is waited for: tries and pause.
  void SetStorageRetry(int tries, int pauseMs) {
    storageTries_ = tries;
    storagePauseMs_ = pauseMs;
  }

  // ---------------------------------------------------------------- device data
  CDeviceDataMgr& Devices() { return devices_; }
  CChlIdMgr& ChannelIds() { return chlIds_; }
  int32_t AddDeviceDataListener(__kaslIMsgListener* listener);
  void RemoveDeviceDataListener(__kaslIMsgListener* listener) { devices_.RemoveObserver(listener); }
  HRESULT ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b, int32_t c,
                                int32_t d);
  int32_t GetDeviceCount() const { return devices_.GetDeviceCount(); }
  const std::deque<DeviceRecord>& GetDeviceList() const { return devices_.GetDeviceList(); }
  // 1 when the device count reaches MaxLiveChannels - 1.
  int32_t IsDeviceLimitReached() const;
  const DeviceRecord* FindDeviceById(int32_t device) const { return devices_.FindDevice(device); }
  int32_t DeviceExists(int32_t key, const char16_t* address) const;
  void RecheckSearchedDevices();
  void QueueCameraQuery(int32_t channel);
  CameraQueryWorker& QueryWorker() { return queryWorker_; }

  // ---------------------------------------------------------------- live video and archive
  // 4312 without a device or stream address; a negative stream-control result; else 0.
  HRESULT AddLiveStream(int32_t channel, int32_t device, int32_t startRecording);
  HRESULT RemoveLiveStream(int32_t channel);
  HRESULT AttachVideoWindow(HWND window, int32_t channel);
  // 1 when the channel has no live control.
  HRESULT DetachVideoWindow(HWND window, int32_t channel);
  HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect, int32_t kind);
  HRESULT ShowLiveInWindow(int32_t show, int32_t channel, HWND window, const char16_t* streamAddress, RECT* rect,
                           int32_t kind);
  // 1 when an Intel render node is present (hardware decoding usable), else 0; cached.
  int32_t ProbeDirect3D9();
  HRESULT SetSweepingMode(int32_t mode);
  HRESULT ChangeMaxRecForSweeping(int32_t gib, int32_t percent);
  HRESULT ChangeMaxRecForStop(int32_t gib);
  IChannelManager* ChannelManager() const { return channelManager_.get(); }
  ICrossChannelControl* CrossChannelControl() const { return crossChannel_.get(); }
  IClock* SharedClock() const { return clock_.get(); }
  // Set by the live view around attaching windows.
  std::atomic<int32_t> renderAllWindows{0};
  std::atomic<int32_t> renderPopup{0};

  // The display monitors and which window goes on which (GUI thread).
  CMonitorMgr& Monitors() { return monitors_; }
  // The live tiles' sound-button states, loaded from "PlaySndState" at construction.
  ChannelStateMap& ChannelStates() { return channelStates_; }

  // ---------------------------------------------------------------- audio
  int32_t SelectAudioChannel(int32_t channel);
  int32_t ReleaseAudioChannel();
  int64_t SendAudioPlayerCommand(int32_t channel);
  void ReleaseAudioPlayer();
  int32_t AudibleChannel() const { return audibleChannel_; }

  // ---------------------------------------------------------------- events (any thread)
  // 4054 without a hub, CO_E_OBJNOTREG when not registered, 0 when the post failed,
  // else the completion value (the event's serial).
  int64_t PostWebServerPortChanged(int32_t port, const char16_t* text, uint64_t completion);
  int64_t PostDeviceInfo(int32_t key, const char16_t* address, int32_t port, const char16_t* friendlyName,
                         const char16_t* modelName, const char16_t* manufacturer, uint64_t completion);
  int64_t SendEventRecord(uint64_t type, const UserEventBody& body, uint64_t completion);
  bool IsHubRegistered() const { return events_.ListenerId() != 0; }

  // ---------------------------------------------------------------- settings
  CDbSqlite_SysEnv& GetSysEnv() { return sysEnv_; }
  // 1 when the listener runs on that port already; 0 when it runs there now (stored, cameras told);
  // else the start's failure, told in a message box: the listener and the setting keep the old port.
  HRESULT SetWebServerPort(int32_t port, QWidget* owner);
  void SetMainTitle(const char16_t* text);
  int32_t GetLayoutPageIndex(int32_t layout) const { return pages_.GetPageIndex(layout); }
  HRESULT SetLayoutPageIndex(int32_t layout, int32_t page) { return pages_.SetPageIndex(layout, page); }
  LayoutPageList& Pages() { return pages_; }
  const SettingsRestoreKeeper& RestorePaths() const { return restore_; }
  HRESULT WebServerStartResult() const { return serverResult_; }
  ComponentCategoryClient& AppServer() { return appServer_; }

  // ---------------------------------------------------------------- windows, messages, keys
  bool IsPlaybackVisible();
  void* GetLiveArea();
  void MinimizeHost();
  void PlaceMainWindow(const RECT& rect, bool repaint);
  void FitHostWindow();
  void ResumeLiveAfterDownload(int32_t flag);
  // ---------------------------------------------------------------- program updates
  // The checks for a newer version start once an operator is logged in (the setting
  // "UpdateServer" names the server; without it no check reaches anyone).
  void StartUpgradeChecks();
  // The offered installer, downloaded into a private folder under the data folder and checked
  // against the maker's key (setting "UpdatePublicKey"); deleted again unless it verifies.
  // Blocks: a worker's call.
  update::Download DownloadUpdate(const std::string& url, const update::Offer& offer,
                                  const update::Transfer& transfer = {});
  // GUI thread. A verified installer (the operator took the offer and confirmed it) is started by
  // the launcher once this process has ended: the restart notice, then the process ends inside
  // (true in a test). A failed download is reported, the live video comes back and the next check
  // may offer it again. False when nothing runs.
  bool InstallUpdate(const update::Download& download, const update::Offer& offer);
  // GUI thread: the newer version offered to the operator; a download taken runs on a worker
  // with the download dialog showing its progress.
  void OfferNewVersion(const update::Offer& offer);
  update::UpgradeScheduler& Upgrades() { return upgrades_; }
  update::CAutoUpgradeDownload* DownloadDialog() const { return downloadDialog_; }
  // The pause between the scheduler's passes (tests shorten it).
  void SetUpgradeWait(uint32_t ms) { upgradeWaitMs_ = ms; }
  // The operator asks for a check (any thread): a failure and "no newer version" are told.
  void SignalUpgradeCheck();
  // The setting "AutoUpgrade" changed: the automatic checks follow it from their next pass.
  void SetAutoUpgrade(bool on) { autoUpgrade_ = on; }
  // Any thread.
  int64_t ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs, int64_t key,
                              bool clickable);
  void CloseFloatingMessage(int64_t key);
  int32_t IsFloatingMessageShown(int64_t key);
  __FloatingMsgWnd::CFloatingMsgWndMgr& FloatingMessages() { return floating_; }
  // Keys for listeners that must react without the focus (full-screen live video).
  int AddKeyboardListener(IMsgHookKb* listener, int value) { return keyboard_.AddListener(listener, value); }
  int RemoveKeyboardListener(IMsgHookKb* listener) { return keyboard_.RemoveListener(listener); }
  KeyboardHookManager& Keyboard() { return keyboard_; }
  CxeUserDefEvtMgr& UserDefinedEvents() { return userEvents_; }
  // Queues fn to the GUI thread; dropped when CBase is gone first. Any thread.
  void RunOnGuiThread(std::function<void()> fn);

  // ---------------------------------------------------------------- operation log
  OperationLogWriter& OperationLog() { return opLog_; }

  // ---------------------------------------------------------------- the rest of the object
  const ComponentInfo* Info() const { return info_.GetInfoBlock(); }
  CameraHttpApiFacade& Facade() { return facade_; }
  HelperProcessLauncher& Watchdog() { return watchdog_; }
  CMyJsonResMgr& Resources() { return resMgr_; }
  DeviceRecheckThread& Recheck() { return recheck_; }
  net::AddressChangeWatch& AddressWatch() { return addressWatch_; }
  // The host's child window and its parent, the host dialog (null before Initialize).
  HWND HostWindow() const { return hostWindow_; }
  QWidget* HostDialog() const;
  __ikaMainWindow* MainWindow() const { return mainWindow_.get(); }
  const UserRecord& CurrentUser() const { return currentUser_; }
  // The login dialog sets the operator it logged in.
  void SetCurrentUser(const UserRecord& user) { currentUser_ = user; }
  int32_t IsPreliminaryLogin() const { return preliminaryLogin_; }
  int32_t AutoLoginUser() const { return autoLoginUser_; }
  // "HideSysToolbarConfigBtns": the playback and configuration buttons are left out.
  int32_t HideConfigButtons() const { return hideConfigButtons_; }
  const CGdiPlusBitmap& Logo() const { return logo_; }
  int32_t Brand() const { return brand_; }
  const std::u16string& BrandText() const { return brandText_; }
  float DpiX() const { return dpiX_; }
  float DpiY() const { return dpiY_; }
  const std::string& ModuleFolder() const { return moduleFolder_; }
  const std::u16string& ComponentFolder() const { return componentFolder_; }
  const std::u16string& ModuleVersion() const { return moduleVersion_; }
  void SetDeviceSearch(std::unique_ptr<IDeviceSearch> search);
  IDeviceSearch& DeviceSearch() { return *search_; }
  // The period of the device re-check (tests shorten it).
  void SetRecheckPeriod(uint32_t ms) { recheckPeriodMs_ = ms; }
  // The device re-check and the address-change watch: the first show starts them (tests
  // may start them without one).
  void StartBackgroundThreads();

  // The brand by its build-time text: "Generic" 1, "Corvane" 2, "ovenal" 3, else 0.
  static int32_t SelectBrand(const char16_t* text, std::u16string* brandText);

  // __kaiListnerDevSearch
  void OnDeviceFound(const FoundDeviceRecord* record) override;
  void OnDeviceUpdated(const FoundDeviceRecord* record) override;

  // ICameraEventContext (the event-settings push's threads)
  int32_t WebServerPort() override;
  int32_t ReadCameraEventRows(const std::function<void(const CameraEventViewRow&)>& sink) override;

 private:
  class EventClient : public XEvt::CkaEvtMgr {
   public:
    EventClient() = default;
    ~EventClient() override { Disconnect(); }
  };

  void Construct();
  void FindAudioPlayer();
  void ReadRegistryValues();
  void OpenDatabase();
  void InitialLogin();
  void OpenRecordingArchive(uint64_t archiveMaximum);
  void MoveStorageFolder(const std::u16string& folder);
  void StartEventSettingsPush();
  int64_t PostPayload(uint64_t type, const void* payload, uint64_t completion);
  // Moves a stored camera to the address a search answered (trace names both).
  void MoveDeviceTo(const DeviceRecord& device, const FoundDeviceRecord& found);
  QWidget* MessageOwner(QWidget* given) const;
  void WriteLoginIndex(int32_t user);
  QString CurrentUserName() const;

  // Member order is construction order (the destructor goes in reverse).
  IkaFilterMgr* owner_ = nullptr;
  CMyJsonResMgr resMgr_;
  std::atomic<int32_t> shutdownOnce_{0};
  int32_t descriptionLoaded_ = 0;
  int32_t mainWindowCreated_ = 0;
  std::unique_ptr<__ikaMainWindow> mainWindow_;
  int32_t d3d9Probe_ = -1;
  std::atomic<int32_t> downloadCancel_{0};
  int64_t recordedSize_ = 0;
  CGdiPlusBitmap logo_;
  CameraHttpApiFacade facade_;
  CDeviceDataMgr devices_{&facade_};
  int32_t hideConfigButtons_ = 0;
  CRegSettings reg_;  // the per-user values, opened at construction
  OperationLogWriter opLog_{this};
  int32_t autoLoginUser_ = -1;
  CChlIdMgr chlIds_{&chlId_};
  ComPtr<IChannelManager> channelManager_;
  ComPtr<ICrossChannelControl> crossChannel_;
  ComPtr<IClock> clock_;
  CJsonFltInfoMgr info_;
  CMonitorMgr monitors_{&multiMonitor_};  // the table is only read by Refresh
  KeyboardHookManager keyboard_;
  std::unique_ptr<IDeviceSearch> search_;
  std::u16string moduleVersion_;
  CDbSqlite_SysEnv sysEnv_;
  CDbSqlite_DevGroup devGroup_;
  CDbSqlite_RateCtrlType rateCtrlType_;
  CDbSqlite_VideoCodec videoCodec_;
  CDbSqlite_Device device_;
  CDbSqlite_vDevice vDevice_;
  CDbSqlite_LiveChl liveChl_;
  CDbSqlite_vLiveChl vLiveChl_;
  CDbSqlite_MultiMonitor multiMonitor_;
  CDbSqlite_EmapDevice emapDevice_;
  CDbSqlite_UserGroup userGroup_;
  CDbSqlite_vUser vUser_;
  CDbSqlite_User user_;
  CDbSqlite_LogType logType_;
  CDbSqlite_vLog vLog_;
  CDbSqlite_vLogDesc vLogDesc_;
  CDbSqlite_Log log_;
  CDbSqlite_ChlId chlId_;
  CDBSqliteScheduleRecord scheduleRecord_;
  CDBSqliteEventCaps eventCaps_;
  float dpiX_ = 1.0f;
  float dpiY_ = 1.0f;
  HRESULT serverResult_ = E_FAIL;
  ComponentCategoryClient appServer_;
  int32_t brand_ = 0;
  std::u16string brandText_;
  SettingsRestoreKeeper restore_;
  // Stopped first in the destructor: its listener thread queues the restart.
  std::unique_ptr<DbConvert::CDbConvertMgr> convert_;
  int32_t restartAfterConversion_ = 0;
  __FloatingMsgWnd::CFloatingMsgWndMgr floating_;
  LayoutPageList pages_{&sysEnv_};
  HelperProcessLauncher watchdog_;
  CxeUserDefEvtMgr userEvents_{this};
  ComPtr<IkaFilter> audioPlayer_;
  live::CLiveAudio liveAudio_;  // the audible channel's sound, tapped to the player
  ChannelStateMap channelStates_{&sysEnv_};
  CameraQueryWorker queryWorker_;
  int32_t audibleChannel_ = 0;
  UserRecord currentUser_;
  int32_t preliminaryLogin_ = 0;
  int32_t automaticLogin_ = 0;
  uint64_t archiveMaximum_ = 0;
  int storageTries_ = 60;
  int storagePauseMs_ = 2000;
  std::string moduleFolder_;

  // Linux additions: the event client, the GUI-thread context, the threads of the
  // first show, the host window and folders.
  EventClient events_;
  QObject* guiContext_ = nullptr;
  DeviceRecheckThread recheck_;
  net::AddressChangeWatch addressWatch_;
  uint32_t recheckPeriodMs_ = DeviceRecheckThread::kPeriodMs;
  std::atomic<int32_t> webServerPort_{8888};

  // The program updates: the scheduler's thread asks the server; offers, the download dialog
  // and the download job's answer come to the GUI thread. Stopped first in the destructor.
  update::UpgradeScheduler::Answer AskLatestVersion();
  void FinishUpdateDownload(const update::Download& download, const update::Offer& offer);
  update::UpgradeScheduler upgrades_;
  std::atomic<bool> autoUpgrade_{true};
  std::string updateServer_;  // read once at the start of the checks
  uint32_t upgradeWaitMs_ = 10000;
  QPointer<update::CAutoUpgradeDownload> downloadDialog_;
  GuiWorkers updateJobs_;
  HWND hostWindow_ = nullptr;
  QRect hostRect_;
  std::u16string workingFolder_;
  std::u16string componentFolder_;
  std::u16string recordIndexPath_;
};
