#include "Com/Layout/kelGuiLayoutBasic/base/SettingsStorage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "Com/Layout/kelGuiLayoutBasic/Base.h"
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbMaster.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/spine/SpineText.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/net/sysload.h"
#include "platform/win/gui_thread.h"
#include "platform/win/run_aside.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace layout {
namespace {

constexpr char16_t kProductTitle[] = u"Trelo";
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

SettingsStorage::SettingsStorage(CBase& owner) : owner_(owner) {
  restore_.Fill(storage::DataFolder(), storage::DesktopFolder());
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

void SettingsStorage::CheckStorageFolder() {
  if (sysEnv_.storageFolder.empty()) {
    UseDefaultStorageFolder();
    return;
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
    QString message = Text(txt::kRecordFolderReset);
    message.replace(QStringLiteral("%s"), QString::fromStdU16String(DefaultStorageFolder()));
    gui::ShowMessageBox(nullptr, message, Text(txt::kErrorCaption), MB_OK | MB_ICONERROR);
    UseDefaultStorageFolder();
    return;
  }
  if (__ikaMainWindow* main = owner_.MainWindow()) main->SetStorageGaugeFolder(sysEnv_.storageFolder.c_str());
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
  owner_.Registry().SetRecordingPath(folder.c_str());
  owner_.OperationLog().LogRecordingFolderMove(QString::fromStdU16String(folder));
  owner_.RestartThroughLauncher(nullptr, CBase::kDefaultRestartDelayMs, 1);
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

void SettingsStorage::AccountRecordingSpace(LiveStreams& streams) {
  const std::string folder = text::Utf16ToUtf8(sysEnv_.storageFolder);
  net::VolumeSpace volume;
  const uint64_t freeBytes = net::ReadVolumeSpace(folder, &volume) ? volume.free_to_caller_bytes : 0;
  // The walk over a large archive takes a while: off the GUI thread, which keeps pumping.
  uint64_t recorded = 0;
  win::RunAside("the size of the recording folder", [&] { recorded = storage_space::FolderSize(folder); });
  recordedSize_ = static_cast<int64_t>(recorded);
  const std::string recFile = folder + "/rec_size";
  const std::string maxFile = folder + "/max_size";
  if (storage_space::ReadSizeFile(recFile) == 0) storage_space::WriteSizeFile(recFile, recordedSize_);

  const uint64_t total = recorded + freeBytes;
  const uint32_t capacity = storage_space::CapacityGiB(recorded, freeBytes);
  const storage_space::MaximumDecision d =
      storage_space::DecideMaximum(sysEnv_.maxRecSize, storage_space::ReadSizeFile(maxFile), capacity, total);
  // A size beyond the disk never stops the start: the main window says it, the storage page
  // shows it against the drive, and this run keeps to what the disk holds.
  if (d.tooLarge) {
    TRELO_TRACE(trace::kWarn, "the maximum recording size (%d GiB) is more than the recording volume holds (%u GiB)",
                int(sysEnv_.maxRecSize), capacity);
    owner_.ShowFloatingMessage(kProductTitle, txt::kMaxRecordSizeBeyondDisk, 1, -1, CBase::kRecordLimitNoticeKey, true);
    owner_.OperationLog().LogMessage(OperationLogWriter::kTypeSystem, txt::kMaxRecordSizeBeyondDisk);
  }
  if (capacity == 0)
    TRELO_TRACE(trace::kWarn, "the recording volume holds less than a GiB; the archive keeps %llu bytes",
                static_cast<unsigned long long>(d.maximum));
  sysEnv_.maxRecSize = d.maxRecSize;
  if (d.writeMaxFile) storage_space::WriteSizeFile(maxFile, d.maxFileValue);
  owner_.OperationLog().LogStorageInitialSize(recorded, freeBytes, d.maximum);

  const int32_t percent = storage_space::AdjustOverwritePercent(total, sysEnv_.recPercentageToOverwrite);
  if (percent != sysEnv_.recPercentageToOverwrite) {
    sysEnv_.recPercentageToOverwrite = percent;
    sysEnv_.SetIntValue(percent, u"RecPercentageToOverwrite");
  }
  archiveMaximum_ = storage_space::ArchiveMaximum(d.maximum, sysEnv_.recPercentageToOverwrite);
  win::RunAside("the recording index", [&] { streams.OpenArchive(sysEnv_.storageFolder, archiveMaximum_); });
}

// ---------------------------------------------------------------- web server

void SettingsStorage::TellWebServerFailed(int32_t port, HRESULT result, QWidget* owner) {
  TRELO_TRACE(trace::kWarn, "the camera event web server did not start on %d (%d)", int(port), int(result));
  gui::ShowMessageBox(owner_.MessageOwner(owner), Text(txt::kWebServerFailed), QString::fromStdU16String(kProductTitle),
                      MB_OK | MB_ICONERROR);
}

HRESULT SettingsStorage::StartWebServerAt(int32_t port, QWidget* owner) {
  HRESULT started = 0;
  win::RunAside("the web server's start", [&] { started = appServer_.StartServer(port); });
  serverResult_ = started;
  if (serverResult_ != 0)
    TellWebServerFailed(port, serverResult_, owner);
  else
    StartEventSettingsPush();
  return serverResult_;
}

HRESULT SettingsStorage::StartWebServer(QWidget* owner) { return StartWebServerAt(sysEnv_.webServerPort, owner); }

HRESULT SettingsStorage::SetWebServerPort(int32_t port, QWidget* owner) {
  if (serverResult_ == 0 && port == sysEnv_.webServerPort) return 1;
  // The listener that runs keeps running until the new one does: a port that cannot be had
  // leaves the cameras' pushes arriving where they did, and the setting names that port still.
  const HRESULT started = appServer_.MoveServer(port);
  if (started != 0) {
    if (serverResult_ != 0) serverResult_ = started;
    TellWebServerFailed(port, started, owner);
    return started;
  }
  serverResult_ = 0;
  sysEnv_.SetInt(port, u"WebServerPort");
  sysEnv_.webServerPort = port;
  webServerPort_ = port;
  StartEventSettingsPush();
  owner_.Events().PostWebServerPortChanged(port, u"", 0);
  return serverResult_;
}

void SettingsStorage::StartEventSettingsPush() { CHttpIpcamEventSettings::Start(this); }

int32_t SettingsStorage::ReadCameraEventRows(const std::function<void(const CameraEventViewRow&)>& sink) {
  camapi::CameraEventViewSource source(webServerPort_.load());
  return source.ReadCameraEventRows(sink);
}

}  // namespace layout
