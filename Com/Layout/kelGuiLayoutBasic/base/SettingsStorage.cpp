#include "Com/Layout/kelGuiLayoutBasic/base/SettingsStorage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbMaster.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/spine/SpineText.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/net/sysload.h"
#include "platform/win/gui_thread.h"
#include "platform/win/run_aside.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace layout {
namespace {

constexpr int32_t kMaxLiveChannels = 33;

std::u16string JoinPath(const std::u16string& a, std::u16string_view b) {
  if (a.empty() || a.back() == u'/') return a + std::u16string(b);
  return a + u"/" + std::u16string(b);
}

bool IsRegularFile(const std::u16string& path) {
  struct stat st;
  return ::stat(text::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

SettingsStorage::SettingsStorage(IShell& shell, ILog& log, CRegSettings& registry, HubEvents& events,
                                 SerialWriter* writes)
    : owner_(shell), opLog_(log), registry_(registry), events_(events), writes_(writes) {
  restore_.Fill(storage::DataFolder(), storage::DesktopFolder());
}

void SettingsStorage::StoreIntLater(int32_t value, const char16_t* name) {
  if (!name) return;
  std::u16string key(name);
  auto store = [value, key] {
    // A table object of its own: the settings object's copies stay the GUI thread's.
    if (CDbSqlite_SysEnv().SetInt(value, key.c_str()) != 1)
      TRELO_TRACE(trace::kWarn, "the setting %s = %d was not stored", text::Utf16ToUtf8(key).c_str(), int(value));
  };
  if (writes_) writes_->Post(std::move(store));
  else store();
}

void SettingsStorage::OpenDatabase(CDeviceDataMgr& devices) {
  std::string why;
  if (!storage::EnsureSystemDatabase(&why)) TRELO_TRACE(trace::kError, "%s", why.c_str());
  if (!OpenSharedDatabase(text::Utf8ToUtf16(storage::SystemDatabasePath()).c_str())) {
    TRELO_TRACE(trace::kError, "the settings database does not open; built-in defaults apply");
    webServerPort_ = sysEnv_.webServerPort;
    return;
  }
  sysEnv_.Load();
  const std::u16string index = JoinPath(sysEnv_.storageFolder, u"master2.db");
  if (!sysEnv_.storageFolder.empty() && IsRegularFile(index)) {
    DBEX::Converter::CdbMasterRemoveExtraInfoMgr fold;
    fold.Run(index.c_str());
  }
  videoCodec_.Load();
  rateCtrlType_.Load();
  devices.LoadAll();
  logType_.EnsureDefaults();
  if (!vDevice_.ObjectExists(u"vCameraEvent_new", 1)) vDevice_.ExecSql(storage::kCameraEventViewSql);
  sysEnv_.SetInt(kMaxLiveChannels, u"MaxLiveChannels");
  sysEnv_.maxLiveChannels = kMaxLiveChannels;
  log_.Trim(0);
  if (!vLogDesc_.ObjectExists(u"vLogDesc", 1)) vLogDesc_.CreateView();
  pages_.Load();
  channelStates_.Load(sysEnv_.maxLiveChannels, sysEnv_.playSndState.c_str());
  camapi::LoadBodyPassPhrase();
  webServerPort_ = sysEnv_.webServerPort;
}

// ---------------------------------------------------------------- storage folder

std::u16string SettingsStorage::DefaultStorageFolder() {
  return text::Utf8ToUtf16(storage::DefaultUserFolder("Record"));
}

Outcome SettingsStorage::CheckStorageFolder() {
  if (sysEnv_.storageFolder.empty()) {
    UseDefaultStorageFolder();
    return {};
  }
  // A folder that cannot be reached (a network share not yet there) is waited for, a
  // bounded time; a full volume is reachable and stays the storage folder.
  const std::string folder = text::Utf16ToUtf8(sysEnv_.storageFolder);
  bool reachable = false;
  for (int attempt = 0;; ++attempt) {
    CreateDirectoryPath(sysEnv_.storageFolder.c_str());
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0) {
      reachable = true;
      break;
    }
    const int why = errno;
    const bool network =
        why == EHOSTDOWN || why == EHOSTUNREACH || why == ETIMEDOUT || why == ENOTCONN || why == ESTALE || why == EIO;
    if (!network || attempt + 1 >= storageTries_) break;
    TRELO_TRACE(trace::kWarn, "the recording folder %s is not reachable yet (%s)", folder.c_str(), std::strerror(why));
    QThread::msleep(static_cast<unsigned long>(storagePauseMs_));
  }
  if (!reachable) {
    TRELO_TRACE(trace::kError, "the recording folder %s is missing; back to the default", folder.c_str());
    Outcome missing;
    missing.result = E_FAIL;
    missing.message = txt::kRecordFolderReset;
    missing.argument = DefaultStorageFolder();
    return missing;
  }
  if (__ikaMainWindow* main = owner_.MainWindow()) main->SetStorageGaugeFolder(sysEnv_.storageFolder.c_str());
  return {};
}

HRESULT SettingsStorage::UseDefaultStorageFolder() {
  const std::u16string folder = DefaultStorageFolder();
  CreateDirectoryPath(folder.c_str());
  if (sysEnv_.storageFolder == folder) return S_OK;
  MoveStorageFolder(folder);
  return S_OK;
}

HRESULT SettingsStorage::SetStorageFolder(const char16_t* folder) {
  if (!folder) return E_FAIL;
  if (sysEnv_.storageFolder == folder) return S_OK;
  MoveStorageFolder(folder);
  return S_OK;
}

void SettingsStorage::MoveStorageFolder(const std::u16string& folder) {
  sysEnv_.storageFolder = folder;
  sysEnv_.SetStringValue(folder.c_str(), u"StorageFolder");
  if (__ikaMainWindow* main = owner_.MainWindow()) main->SetStorageGaugeFolder(folder.c_str());
  registry_.SetRecordingPath(folder.c_str());
  opLog_.LogRecordingFolderMove(QString::fromStdU16String(folder));
  owner_.RestartThroughLauncher(nullptr, kDefaultRestartDelayMs, 1);
}

HRESULT SettingsStorage::StoreFolder(std::u16string& value, const char16_t* folder, const char16_t* name) {
  if (!folder) return E_FAIL;
  if (!U16EqualNoCase(value.c_str(), folder)) {
    value = folder;
    sysEnv_.SetStringValue(folder, name);
  }
  return S_OK;
}

HRESULT SettingsStorage::SetVideoExportFolder(const char16_t* folder) {
  return StoreFolder(sysEnv_.videoExportFolder, folder, u"VideoExportFolder");
}

HRESULT SettingsStorage::SetSnapshotFolder(const char16_t* folder) {
  return StoreFolder(sysEnv_.snapshotFolder, folder, u"SnapshotFolder");
}

bool SettingsStorage::SizeSetByAnEarlierStart(int64_t gib) {
  // Earlier versions stored the volume's capacity at the first start as MaxRecSize and
  // "max_size", as if the operator had chosen it, and logged it as that start's maximum. Nothing
  // else marks it; a size the operator saved has a row of its own ("changed to N GB").
  const std::u16string started = (FormatLogText(txt::kLogStorageSizes) + QLatin1Char(',')).toStdU16String();
  const std::u16string maximum =
      (QStringLiteral("%,") + OperationLogWriter::SizeText(gib << 30)).toStdU16String();
  const std::u16string saved = FormatLogText(txt::kLogMaxRecordSize, gib).toStdU16String();
  int32_t logged = -1, chosen = -1;
  // The log may be long and has no index on its texts: read off the GUI thread.
  win::RunAside("the operation log's size rows", [&] {
    logged = sysEnv_.ExistsBound(u"SELECT 1 FROM Log WHERE substr(sEvent, 1, ?1) = ?2 AND sEvent LIKE ?3;",
                                 {static_cast<int64_t>(started.size()), started, maximum});
    chosen = sysEnv_.ExistsBound(u"SELECT 1 FROM Log WHERE sEvent = ?1;", {saved});
  });
  return logged == 1 && chosen == 0;
}

void SettingsStorage::AccountRecordingSpace(LiveStreams& streams) {
  const std::string folder = text::Utf16ToUtf8(sysEnv_.storageFolder);
  // What is recorded is what the archive's index names, not whatever else the folder holds (the
  // operator's own files, another program's): the archive opens first, its maximum set below
  // once the figures are known.
  win::RunAside("the recording index", [&] { streams.OpenArchive(sysEnv_.storageFolder, 0); });
  const uint64_t recorded = streams.ArchiveUsage();
  net::VolumeSpace volume;
  const uint64_t freeBytes = net::ReadVolumeSpace(folder, &volume) ? volume.free_to_caller_bytes : 0;
  recordedSize_ = static_cast<int64_t>(recorded);
  const std::string recFile = folder + "/rec_size";
  const std::string maxFile = folder + "/max_size";
  if (::access(recFile.c_str(), F_OK) != 0 || storage_space::ReadSizeFile(recFile) != recordedSize_)
    storage_space::WriteSizeFile(recFile, recordedSize_);

  const uint64_t total = recorded + freeBytes;
  const uint32_t capacity = storage_space::CapacityGiB(recorded, freeBytes);
  int64_t fileMax = storage_space::ReadSizeFile(maxFile);
  const int64_t wanted = fileMax > 0 ? fileMax : sysEnv_.maxRecSize;
  if (capacity > 0 && wanted > capacity && SizeSetByAnEarlierStart(wanted)) {
    TRELO_TRACE(trace::kWarn,
                "the maximum recording size (%lld GiB) was stored by an earlier start, not chosen, and is more than "
                "the recording volume holds (%u GiB): the limit follows the volume",
                static_cast<long long>(wanted), capacity);
    opLog_.LogMessage(OperationLogWriter::kTypeSystem, txt::kMaxRecordSizeFollowsDisk);
    // Only where that figure stands: a setting that differs from the folder's file is not it.
    if (sysEnv_.maxRecSize == wanted) {
      sysEnv_.maxRecSize = 0;
      sysEnv_.SetIntValue(0, u"MaxRecSize");
    }
    if (fileMax > 0) ::unlink(maxFile.c_str());
    fileMax = 0;
  }
  const storage_space::MaximumDecision d = storage_space::DecideMaximum(sysEnv_.maxRecSize, fileMax, capacity, total);
  // A size beyond the disk never stops the start: the main window says it, the storage page
  // shows it against the drive, and this run keeps to what the disk holds.
  if (d.tooLarge) {
    TRELO_TRACE(trace::kWarn, "the maximum recording size (%d GiB) is more than the recording volume holds (%u GiB)",
                int(d.maxRecSize), capacity);
    owner_.ShowFloatingMessage(kProductTitle, txt::kMaxRecordSizeBeyondDisk, 1, -1, kRecordLimitNoticeKey, true);
    opLog_.LogMessage(OperationLogWriter::kTypeSystem, txt::kMaxRecordSizeBeyondDisk);
  }
  if (capacity == 0)
    TRELO_TRACE(trace::kWarn, "the recording volume holds less than a GiB; the archive keeps %llu bytes",
                static_cast<unsigned long long>(d.maximum));
  sysEnv_.maxRecSize = d.maxRecSize;
  if (d.writeMaxFile) storage_space::WriteSizeFile(maxFile, d.maxFileValue);
  opLog_.LogStorageInitialSize(recorded, freeBytes, d.maximum);

  const int32_t percent = storage_space::AdjustOverwritePercent(total, sysEnv_.recPercentageToOverwrite);
  if (percent != sysEnv_.recPercentageToOverwrite) {
    sysEnv_.recPercentageToOverwrite = percent;
    sysEnv_.SetIntValue(percent, u"RecPercentageToOverwrite");
  }
  archiveMaximum_ = storage_space::ArchiveMaximum(d.maximum, sysEnv_.recPercentageToOverwrite);
  streams.SetArchiveMaximum(archiveMaximum_);
}

// ---------------------------------------------------------------- web server

void SettingsStorage::StartWebServer() {
  // A port chosen meanwhile has started the listener already.
  if (serverResult_ == kWebServerStarting || serverResult_ == S_OK) return;
  const int32_t port = sysEnv_.webServerPort;
  serverResult_ = kWebServerStarting;
  auto result = std::make_shared<std::promise<HRESULT>>();
  webStarted_ = result->get_future().share();
  webStart_ = std::thread([this, port, result, alive = std::weak_ptr<char>(alive_)] {
    result->set_value(appServer_.StartServer(port));
    owner_.RunOnGuiThread([this, alive] {
      if (alive.lock()) TakeWebServerStart();
    });
  });
}

HRESULT SettingsStorage::WaitWebServerStart() {
  if (serverResult_ == kWebServerStarting) {
    // The worker waits on its own copy: the GUI thread may take the result meanwhile.
    win::RunAside("the web server's start", [started = webStarted_] { started.wait(); });
    TakeWebServerStart();
  }
  return serverResult_;
}

void SettingsStorage::StopWebServer() {
  // The end waits for a start still under way (its message to the GUI thread then goes with
  // the GUI queue), without a turn of the event loop.
  if (webStart_.joinable()) webStart_.join();
  appServer_.Release();
}

SettingsStorage::~SettingsStorage() {
  alive_.reset();
  if (webStart_.joinable()) webStart_.join();
}

void SettingsStorage::TakeWebServerStart() {
  if (serverResult_ != kWebServerStarting || !webStarted_.valid() ||
      webStarted_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return;
  // The thread has done with appServer_; it ends at once after its message.
  if (webStart_.joinable()) webStart_.join();
  serverResult_ = webStarted_.get();
  if (serverResult_ == 0) {
    StartEventSettingsPush();
    return;
  }
  // The start goes on without the listener (live video and recording need none): a box here
  // would hold the whole start, its wait notice included, until someone answered it. The
  // notice stays until clicked, and the operation log keeps it; a new port on the System page
  // tries again.
  TRELO_TRACE(trace::kWarn, "the camera event web server did not start on %d (%d)", int(sysEnv_.webServerPort),
              int(serverResult_));
  owner_.ShowFloatingMessage(kProductTitle, txt::kWebServerFailed, 2, -1, kWebServerNoticeKey, true);
  opLog_.LogMessage(OperationLogWriter::kTypeSystem, txt::kWebServerFailed);
}

Outcome SettingsStorage::SetWebServerPort(int32_t port) {
  Outcome out;
  WaitWebServerStart();
  if (serverResult_ == 0 && port == sysEnv_.webServerPort) {
    out.result = 1;
    return out;
  }
  // The listener that runs keeps running until the new one does: a port that cannot be had
  // leaves the cameras' pushes arriving where they did, and the setting names that port still.
  const HRESULT started = appServer_.MoveServer(port);
  if (started != 0) {
    if (serverResult_ != 0) serverResult_ = started;
    TRELO_TRACE(trace::kWarn, "the camera event web server did not start on %d (%d)", int(port), int(started));
    out.result = started;
    out.message = txt::kWebServerFailed;
    out.caption = Outcome::Caption::kProduct;
    return out;
  }
  serverResult_ = 0;
  sysEnv_.SetInt(port, u"WebServerPort");
  sysEnv_.webServerPort = port;
  webServerPort_ = port;
  StartEventSettingsPush();
  events_.PostWebServerPortChanged(port, u"", 0);
  out.result = serverResult_;
  return out;
}

void SettingsStorage::StartEventSettingsPush() { CHttpIpcamEventSettings::Start(this); }

int32_t SettingsStorage::ReadCameraEventRows(const std::function<void(const CameraEventViewRow&)>& sink) {
  camapi::CameraEventViewSource source(webServerPort_.load());
  return source.ReadCameraEventRows(sink);
}

}  // namespace layout
