// The layout component's settings and storage: the settings database (its settings
// object and the tables the start reads), the page kept per layout, the tiles' sound
// states, the settings backup paths; the recording folder (reachable, else the default
// and a restart), the archive's size limit from the recorded size and the free space,
// the export and snapshot folders; the web-server port of the camera event listener and
// the cameras' event-settings push that names it.
//
//   layout::SettingsStorage settings(shell, log, registry, events);
//   settings.OpenDatabase(cameras.Devices());      // at construction
//   if (Outcome o = settings.CheckStorageFolder(); o.Tells()) {   // Initialize
//     TellOutcome(nullptr, o);                      // the caller shows it, then
//     settings.UseDefaultStorageFolder();           // the default folder and a restart
//   }
//   settings.AccountRecordingSpace(streams);       // opens the archive
//
// Contract.
// - Thread: the GUI thread for every operation, except WebServerPort and
//   ReadCameraEventRows (the event-settings push's threads) and the settings object's
//   values other threads read (each guarded by its own lock where storage/DbSysEnv.h
//   says so), and OpenDatabase: any one thread, before every other operation (the start
//   runs it aside with win::RunAside while the GUI thread waits in its event loop).
//   StartWebServer starts the app server on a thread of its own and returns at once (its
//   128 or more worker threads take up to a second on a busy machine, and nothing before the
//   login needs them); the result comes back to the GUI thread's queue.
// - Waits: CheckStorageFolder waits for an unreachable network folder up to
//   tries × pause (default 60 × 2000 ms);
//   AccountRecordingSpace opens the archive on a worker while the GUI thread keeps pumping (no
//   user input; up to seconds), and reads the operation log the same way. A folder
//   change restarts the program through the launcher (the process ends inside).
//   SetWebServerPort starts the web server on the new port before the old one stops (the
//   app server's call, well under a second).
// - Dialogs: none. What the operator is to be told comes back as a layout::Outcome
//   (base/Outcome.h) for the caller to show.
// - Locks: the shared database connection's lock in each table call; nothing else.
// - Units: sizes in bytes unless the name says GiB; times in ms.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/base/ILog.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Outcome.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ISettings.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/AppServerClient.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/LayoutPageList.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsRestoreKeeper.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"

class CDeviceDataMgr;
class CRegSettings;
class QWidget;

namespace layout {

class HubEvents;
class LiveStreams;
class SerialWriter;

class SettingsStorage : public ICameraEventContext, public ISettings {
 public:
  // The shell gives the main window (the disk gauge), the message boxes' owner, the floating
  // notice and the restart; the log gets the folder's and the space's rows; the registry keeps
  // the recording folder for the next start; the events tell the hub a new web-server port.
  // Each outlives this (none is used before OpenDatabase).
  // writes: the program's writer for StoreIntLater (null: the row is written at once).
  SettingsStorage(IShell& shell, ILog& log, CRegSettings& registry, HubEvents& events,
                  SerialWriter* writes = nullptr);
  ~SettingsStorage();
  SettingsStorage(const SettingsStorage&) = delete;
  SettingsStorage& operator=(const SettingsStorage&) = delete;

  CDbSqlite_SysEnv& SysEnv() override { return sysEnv_; }
  const CDbSqlite_SysEnv& SysEnv() const { return sysEnv_; }
  LayoutPageList& Pages() override { return pages_; }
  const LayoutPageList& Pages() const { return pages_; }
  ChannelStateMap& ChannelStates() override { return channelStates_; }
  const SettingsRestoreKeeper& RestorePaths() const override { return restore_; }
  void StoreIntLater(int32_t value, const char16_t* name) override;
  CDbSqlite_MultiMonitor& MultiMonitorTable() { return multiMonitor_; }

  // Opens the shared settings database (made from the seed when missing) and reads the
  // settings, the code lists, the device list, the page list and the sound states; with
  // no database the built-in defaults apply.
  void OpenDatabase(CDeviceDataMgr& devices);

  // ---------------------------------------------------------------- storage folder
  // The folder is reachable (a network folder is waited for): nothing to tell. No folder
  // set: the default folder and a restart. A folder that cannot be reached: nothing changes
  // and the outcome tells txt::kRecordFolderReset with the default folder; the caller, once
  // the operator has been told, calls UseDefaultStorageFolder.
  Outcome CheckStorageFolder();
  // 0 when the folder is the default already; otherwise the program restarts.
  HRESULT UseDefaultStorageFolder();
  // E_FAIL for null; 0 when unchanged; otherwise the program restarts.
  HRESULT SetStorageFolder(const char16_t* folder);
  HRESULT SetVideoExportFolder(const char16_t* folder);
  HRESULT SetSnapshotFolder(const char16_t* folder);
  // The archive opens; its maximum from what its index names, the free space and the settings.
  // A size an earlier version stored at its first start (not the operator's), now beyond the
  // disk, is dropped once: the limit then follows the disk.
  void AccountRecordingSpace(LiveStreams& streams);
  int64_t RecordedSize() const { return recordedSize_; }
  uint64_t ArchiveMaximumBytes() const { return archiveMaximum_; }
  // ~/CorvaneTrelo/Record.
  static std::u16string DefaultStorageFolder();
  void SetStorageRetry(int tries, int pauseMs) {
    storageTries_ = tries;
    storagePauseMs_ = pauseMs;
  }

  // ---------------------------------------------------------------- web server
  // What WebServerStartResult answers while the start of StartWebServer is under way.
  static constexpr HRESULT kWebServerStarting = TRELO_HR(0x8000000A);  // the value of E_PENDING
  // Starts the camera event listener on the stored port (behind the login window's first
  // paint), unless a port chosen meanwhile started it already; on a thread of
  // its own: the call returns at once. When the start has ended, the GUI thread's queue
  // carries its result back: on failure a notice (kWebServerNoticeKey) that holds nothing up,
  // a trace and an operation-log row; the event-settings push on success.
  void StartWebServer();
  // The start's result once it has ended, with what it tells done; waits for it (aside, the
  // GUI thread's loop running) when it is under way. E_FAIL when no start was asked for.
  HRESULT WaitWebServerStart();
  // result 1 when the listener runs on that port already; 0 when it runs there now (stored,
  // cameras told, told on the hub); else the start's failure, with txt::kWebServerFailed to
  // tell (caption: the product's name): the listener and the setting keep the old port.
  // A start under way is waited for first.
  Outcome SetWebServerPort(int32_t port) override;
  // kWebServerStarting until the start's result has come back to the GUI thread.
  HRESULT WebServerStartResult() const { return serverResult_; }
  // The end, before the shell's GUI queue closes: a start under way waited for (its thread
  // posts to that queue), the server stopped, the app server let go.
  void StopWebServer();
  // Every camera is told (again) where to push its events.
  void StartEventSettingsPush();

  // ICameraEventContext (the event-settings push's threads)
  int32_t WebServerPort() override { return webServerPort_.load(); }
  int32_t ReadCameraEventRows(const std::function<void(const CameraEventViewRow&)>& sink) override;

 private:
  void MoveStorageFolder(const std::u16string& folder);
  // The setting `name` := folder when it differs without case; E_FAIL for null.
  HRESULT StoreFolder(std::u16string& value, const char16_t* folder, const char16_t* name);
  // The operation log shows gib as an earlier start's own maximum and never as the operator's.
  bool SizeSetByAnEarlierStart(int64_t gib);
  // The start's result, once it is there and not yet taken: what it tells is done.
  void TakeWebServerStart();

  IShell& owner_;
  ILog& opLog_;
  CRegSettings& registry_;
  HubEvents& events_;
  SerialWriter* writes_;
  CDbSqlite_SysEnv sysEnv_;
  CDbSqlite_RateCtrlType rateCtrlType_;
  CDbSqlite_VideoCodec videoCodec_;
  CDbSqlite_vDevice vDevice_;
  CDbSqlite_MultiMonitor multiMonitor_;
  CDbSqlite_LogType logType_;
  CDbSqlite_vLogDesc vLogDesc_;
  CDbSqlite_Log log_;
  LayoutPageList pages_{&sysEnv_};
  ChannelStateMap channelStates_{&sysEnv_};
  SettingsRestoreKeeper restore_;
  int64_t recordedSize_ = 0;
  uint64_t archiveMaximum_ = 0;
  int storageTries_ = 60;
  int storagePauseMs_ = 2000;
  HRESULT serverResult_ = E_FAIL;
  ComponentCategoryClient appServer_;
  // The start of StartWebServer: its thread (the only one touching appServer_ meanwhile) and
  // its result, ready when the thread has done with appServer_.
  std::thread webStart_;
  std::shared_future<HRESULT> webStarted_;
  // What the start's message to the GUI thread checks: this object is still there.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::atomic<int32_t> webServerPort_{8888};
};

}  // namespace layout
