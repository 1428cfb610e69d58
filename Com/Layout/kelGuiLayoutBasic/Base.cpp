// CBase: identity, construction, start, messages and the end of the program. The
// service operations are in BaseServices.cpp.
#include "Com/Layout/kelGuiLayoutBasic/Base.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <cstring>
#include <ctime>
#include <optional>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LoginDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/ProductKeys.h"
#include "Com/Layout/kelGuiLayoutBasic/core/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/autologin_token.h"
#include "common/helpers/conversion_state.h"
#include "common/helpers/helper_args.h"
#include "platform/net/sysload.h"
#include "Com/Layout/kelGuiLayoutBasic/core/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/autologin_token.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbMaster.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/helpers/helper_args.h"
#include "common/spine/SpineText.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/registry/registry.h"
#include "platform/win/errormode.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

// The layout package (Layout.json and FltInfo.json), zipped at build time.
extern const reszip::EmbeddedZip kLayoutPackageZip;

#ifndef TRELO_LAYOUT_VERSION
#define TRELO_LAYOUT_VERSION "0.0.0.0"
#endif
#ifndef TRELO_LAYOUT_BRAND
#define TRELO_LAYOUT_BRAND "Corvane"
#endif

namespace {

constexpr char16_t kListenerName[] = u"kelGuiLayoutBasic::CBase";
constexpr char16_t kProductTitle[] = u"Trelo";
constexpr uint32_t kWebServerFailed = 30003;
constexpr int32_t kMaxLiveChannels = 33;
constexpr int kHelperNice = 5;
constexpr int32_t kRestartNoticePicture = 425;
constexpr int32_t kDefaultRestartDelayMs = 3000;

std::function<void(int)>& ProcessExit() {
  static std::function<void(int)> exit = [](int code) {
    // Threads of other components may still run: no static destructors under them.
    std::fflush(nullptr);
    ::_exit(code);
  };
  return exit;
}

// The folder of this component's own file, or TRELO_PROGRAM_DIR.
std::string FindModuleFolder() {
  if (const char* dir = std::getenv("TRELO_PROGRAM_DIR"); dir && *dir) return dir;
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&FindModuleFolder), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash);
  }
  return storage::ProgramFolder();
}

std::u16string JoinPath(const std::u16string& a, std::u16string_view b) {
  if (a.empty() || a.back() == u'/') return a + std::u16string(b);
  return a + u"/" + std::u16string(b);
}

bool MakeFolder(const std::u16string& path) {
  const std::string p = text::Utf16ToUtf8(path);
  return ::mkdir(p.c_str(), 0755) == 0 || errno == EEXIST;
}

bool IsRegularFile(const std::u16string& path) {
  struct stat st;
  return ::stat(text::Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void CBase::SetProcessExit(std::function<void(int code)> exit) { ProcessExit() = std::move(exit); }

int32_t CBase::SelectBrand(const char16_t* brandName, std::u16string* brandText) {
  static const struct {
    const char16_t* name;
    int32_t value;
  } kBrands[] = {{u"Generic", 1}, {u"Corvane", 2}, {u"ovenal", 3}};
  for (const auto& b : kBrands) {
    if (brandName && U16EqualNoCase(brandName, b.name)) {
      if (brandText) *brandText = b.name;
      return b.value;
    }
  }
  if (brandText) *brandText = u"Unknown";
  return 0;
}

CBase::CBase() : CMsgMgr<CBase>(this) { Construct(); }

void CBase::Construct() {
  if (win::IsGuiThread()) guiContext_ = new QObject();
  currentUser_ = UserRecord{};
  moduleFolder_ = FindModuleFolder();
  brand_ = SelectBrand(u"" TRELO_LAYOUT_BRAND, &brandText_);
  restore_.Fill(storage::DataFolder(), storage::DesktopFolder());
  FindAudioPlayer();
  renderAllWindows = 0;
  renderPopup = 0;
  // A camera that answers again may have gained or lost event detectors.
  devices_.onSettingsRead = [this](const DeviceRecord& d) { eventCaps_.UpdateCaps(d.row.iChlId, d.EventCapsMask()); };
  moduleVersion_ = u"" TRELO_LAYOUT_VERSION;
  info_.SetVersion(moduleVersion_.c_str());
  info_.SetClassId(CLSID_LayoutComponent);
  reg_.Open(nullptr);
  ReadRegistryValues();
  // Keys reach full-screen live video even when no control has the focus.
  if (win::IsGuiThread()) keyboard_.Install();
  // Before the settings database is opened: a finished conversion is merged into the
  // recording index through the shared connection, which must not be open yet.
  convert_ = std::make_unique<DbConvert::CDbConvertMgr>(
      [this] { RunOnGuiThread([this] { RestartAfterConversion(); }); });
  if (const HRESULT hr = convert_->Start(storage::ProgramFolder(), false, kHelperNice); hr != 0)
    trace::Write(trace::kError, "kelGuiLayoutBasic: the recording-index conversion check failed (%d)", int(hr));
  OpenDatabase();
  monitors_.Refresh();
  logo_.LoadFromResource(pic::kHeaderLogo);
  webServerPort_ = sysEnv_.webServerPort;
  queryWorker_.SetListener(&facade_, nullptr);
  search_ = MakeDeviceSearch(devices_);
}

CBase::~CBase() {
  // The threads first: none may run on what goes below. The conversion's listener
  // and the update checks queue to the GUI context, so they go before the context.
  downloadCancel_ = 1;
  upgrades_.Stop();
  convert_.reset();
  recheck_.Stop();
  addressWatch_.Stop();
  if (!CHttpIpcamEventSettings::WaitAll(30000))
    trace::Write(trace::kWarn, "kelGuiLayoutBasic: an event-settings push is still running at the end");
  queryWorker_.Stop();
  delete guiContext_;
  guiContext_ = nullptr;
  if (search_) search_->Stop();
  appServer_.Release();
  ReleaseAudioPlayer();
  floating_.CloseAll();
  keyboard_.Uninstall();
  mainWindow_.reset();
  clock_.reset();
  crossChannel_.reset();
  channelManager_.reset();
  events_.Disconnect();
  CloseSharedDatabase();
}

HRESULT CBase::QueryInterfaceExtra(REFIID riid, void** ppv) {
  if (riid == IID_IBase) {
    *ppv = static_cast<IkaFilter*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

void CBase::FindAudioPlayer() {
  if (audioPlayer_) return;
  std::vector<CLSID> classes;
  if (FAILED(ListClassesOfCategory(CATID_AudioPlayers, &classes)) || classes.empty()) return;
  if (FAILED(CoCreateInstance(classes.front(), nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilter, audioPlayer_.put_void())))
    audioPlayer_.reset();
}

void CBase::ReadRegistryValues() {
  reg_.GetHideSysToolbarConfigBtns(&hideConfigButtons_);
  reg_.GetAutoLoginUserDbIndex(&autoLoginUser_);
  // An automatic login is used once.
  reg_.SetAutoLoginUserDbIndex(0);
}

void CBase::OpenDatabase() {
  std::string why;
  if (!storage::EnsureSystemDatabase(&why)) trace::Write(trace::kError, "kelGuiLayoutBasic: %s", why.c_str());
  if (!OpenSharedDatabase(text::Utf8ToUtf16(storage::SystemDatabasePath()).c_str())) {
    trace::Write(trace::kError, "kelGuiLayoutBasic: the settings database does not open; built-in defaults apply");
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
  devices_.LoadAll();
  logType_.EnsureDefaults();
  if (!vDevice_.ObjectExists(u"vCameraEvent_new", 1)) vDevice_.ExecSql(storage::kCameraEventViewSql);
  sysEnv_.SetInt(kMaxLiveChannels, u"MaxLiveChannels");
  sysEnv_.maxLiveChannels = kMaxLiveChannels;
  log_.Trim(0);
  if (!vLogDesc_.ObjectExists(u"vLogDesc", 1)) vLogDesc_.CreateView();
  pages_.Load();
  channelStates_.Load(sysEnv_.maxLiveChannels, sysEnv_.playSndState.c_str());
  camapi::LoadBodyPassPhrase();
}

QWidget* CBase::HostDialog() const {
  if (!hostWindow_ || !IsWindow(hostWindow_)) return nullptr;
  auto* w = qobject_cast<QWidget*>(win::ObjectOfWindow(hostWindow_));
  return w ? w->window() : nullptr;
}

QWidget* CBase::MessageOwner(QWidget* given) const {
  if (given) return given;
  if (mainWindow_ && mainWindow_->Widget()) return mainWindow_->Widget();
  return HostDialog();
}

void CBase::RunOnGuiThread(std::function<void()> fn) {
  if (guiContext_) win::RunOnGui(guiContext_, std::move(fn));
}

// ---------------------------------------------------------------- Initialize

HRESULT CBase::Initialize(int64_t host, BSTR* path, IkaFilterMgr* owner, int64_t*) {
  // The host value is a window handle, kept whole.
  hostWindow_ = reinterpret_cast<HWND>(static_cast<intptr_t>(host));
  if (QWidget* dialog = HostDialog()) {
    hostRect_ = dialog->geometry();
    if (const QScreen* screen = dialog->screen()) {
      dpiX_ = static_cast<float>(screen->logicalDotsPerInchX() / 96.0);
      dpiY_ = static_cast<float>(screen->logicalDotsPerInchY() / 96.0);
    }
  }
  search_->Init(this, hostWindow_, 2, 1);
  owner_ = owner;

  workingFolder_ = path && *path ? std::u16string(*path, SysStringLen(*path)) : std::u16string();
  if (!workingFolder_.empty()) {
    const std::u16string byClass = JoinPath(workingFolder_, text::Utf8ToUtf16(GuidToString(CLSID_LayoutComponent)));
    MakeFolder(byClass);
    componentFolder_ = JoinPath(byClass, moduleVersion_);
    MakeFolder(componentFolder_);
  }

  floating_.Init(nullptr, hostWindow_, true);
  userEvents_.Create(HostDialog());
  InitialLogin();
  CheckStorageFolder();

  recordIndexPath_ = JoinPath(sysEnv_.storageFolder, u"master2.db");
  reg_.SetRecordingPath(sysEnv_.storageFolder.c_str());
  if (!sysEnv_.videoExportFolder.empty()) MakeFolder(sysEnv_.videoExportFolder);
  if (!sysEnv_.snapshotFolder.empty()) CreateDirectoryPath(sysEnv_.snapshotFolder.c_str());

  const int32_t opened = componentFolder_.empty() ? CMyJsonResMgr::kErrNoLayoutJson
                                                  : resMgr_.Open(kLayoutPackageZip, componentFolder_.c_str());
  if (opened < 0) {
    hostWindow_ = nullptr;
    owner_ = nullptr;
    return opened;
  }
  if (resMgr_.IsLoaded()) {
    if (info_.LoadFile(JoinPath(componentFolder_, u"FltInfo.json").c_str()) != 1) {
      trace::Write(trace::kError, "kelGuiLayoutBasic: the component description in %s is unreadable",
                   text::Utf16ToUtf8(componentFolder_).c_str());
      hostWindow_ = nullptr;
      owner_ = nullptr;
      return static_cast<HRESULT>(ERROR_APP_INIT_FAILURE);
    }
  }
  descriptionLoaded_ = 1;

  AccountRecordingSpace();

  if (!events_.IsConnected() && events_.ConnectHub() == S_OK) events_.Register(0, kListenerName, &events_);

  serverResult_ = appServer_.StartServer(sysEnv_.webServerPort);
  if (serverResult_ != 0) {
    trace::Write(trace::kWarn, "kelGuiLayoutBasic: the camera event web server did not start on %d (%d)",
                 int(sysEnv_.webServerPort), int(serverResult_));
    gui::ShowMessageBox(MessageOwner(nullptr), gui::LoadString(kWebServerFailed, "kelGuiLayoutBasic"),
                        QString::fromStdU16String(kProductTitle), MB_OK | MB_ICONERROR);
  } else {
    StartEventSettingsPush();
  }

  if (GetErrorMode() & SEM_NOGPFAULTERRORBOX) {
    WatchdogArgs args;
    args.hostWindow = host;
    args.windowName = sysEnv_.systemName;
    args.programFolder = moduleFolder_;
    watchdog_.Start(args);
  }
  return S_OK;
}

void CBase::InitialLogin() {
  // A restart the operator did not ask for (the watchdog's, a conversion's) logs the same
  // operator in again, but only with the one-time token the restarting process wrote: the
  // registry value alone logs nobody in.
  currentUser_ = UserRecord{};
  automaticLogin_ = 0;
  if (autoLoginUser_ > 0 && storage::autologin::Consume(autoLoginUser_) &&
      CdLogin::LoginByIndex(this, autoLoginUser_) == 1) {
    automaticLogin_ = 1;
    preliminaryLogin_ = 0;
    opLog_.LogUserLogin(CurrentUserName(), true);
  } else {
    // Until the login dialog has run, user 1 stands in; no login row is written for a
    // login nobody made.
    preliminaryLogin_ = 1;
    if (CdLogin::LoginByIndex(this, 1) != 1) currentUser_.iInd = 1;
  }
  // Only a real login is stored: a watchdog restart after a crash during the login must not
  // log the stand-in user in.
  WriteLoginIndex(automaticLogin_ ? currentUser_.iInd : 0);
}

void CBase::WriteLoginIndex(int32_t user) {
  reg_.SetLoginUserDbIndex(user);
}

std::u16string CBase::DefaultStorageFolder() { return text::Utf8ToUtf16(storage::DefaultUserFolder("Record")); }

void CBase::CheckStorageFolder() {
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
    const bool network = why == EHOSTDOWN || why == EHOSTUNREACH || why == ETIMEDOUT || why == ENOTCONN ||
                         why == ESTALE || why == EIO;
    if (!network || attempt + 1 >= storageTries_) break;
    trace::Write(trace::kWarn, "kelGuiLayoutBasic: the recording folder %s is not reachable yet (%s)", folder.c_str(),
                 std::strerror(why));
    QThread::msleep(static_cast<unsigned long>(storagePauseMs_));
  }
  if (!reachable) {
    trace::Write(trace::kError, "kelGuiLayoutBasic: the recording folder %s is missing; back to the default",
                 folder.c_str());
    QString message = gui::LoadString(200, "kelGuiLayoutBasic");
    message.replace(QStringLiteral("%s"), QString::fromStdU16String(DefaultStorageFolder()));
    gui::ShowMessageBox(nullptr, message, gui::LoadString(535, "kelGuiLayoutBasic"), MB_OK | MB_ICONERROR);
    UseDefaultStorageFolder();
    return;
  }
  if (mainWindow_) mainWindow_->SetStorageGaugeFolder(sysEnv_.storageFolder.c_str());
}

HRESULT CBase::UseDefaultStorageFolder() {
  const std::u16string folder = DefaultStorageFolder();
  CreateDirectoryPath(folder.c_str());
  if (sysEnv_.storageFolder == folder) return S_OK;
  MoveStorageFolder(folder);
  return S_OK;
}

HRESULT CBase::SetStorageFolder(const char16_t* folder) {
  if (!folder) return E_FAIL;
  if (sysEnv_.storageFolder == folder) return S_OK;
  MoveStorageFolder(folder);
  return S_OK;
}

void CBase::MoveStorageFolder(const std::u16string& folder) {
  sysEnv_.storageFolder = folder;
  sysEnv_.SetStringValue(folder.c_str(), u"StorageFolder");
  if (mainWindow_) mainWindow_->SetStorageGaugeFolder(folder.c_str());
  reg_.SetRecordingPath(folder.c_str());
  opLog_.LogRecordingFolderMove(QString::fromStdU16String(folder));
  RestartThroughLauncher(nullptr, kDefaultRestartDelayMs, 1);
}

HRESULT CBase::SetVideoExportFolder(const char16_t* folder) {
  if (!folder) return E_FAIL;
  if (!U16EqualNoCase(sysEnv_.videoExportFolder.c_str(), folder)) {
    sysEnv_.videoExportFolder = folder;
    sysEnv_.SetStringValue(folder, u"VideoExportFolder");
  }
  return S_OK;
}

HRESULT CBase::SetSnapshotFolder(const char16_t* folder) {
  if (!folder) return E_FAIL;
  if (!U16EqualNoCase(sysEnv_.snapshotFolder.c_str(), folder)) {
    sysEnv_.snapshotFolder = folder;
    sysEnv_.SetStringValue(folder, u"SnapshotFolder");
  }
  return S_OK;
}

void CBase::AccountRecordingSpace() {
  const std::string folder = text::Utf16ToUtf8(sysEnv_.storageFolder);
  net::VolumeSpace volume;
  const uint64_t freeBytes = net::ReadVolumeSpace(folder, &volume) ? volume.free_to_caller_bytes : 0;
  // Clips lying loose at the top are leftovers no index names, unless a conversion is
  // about to move them.
  helpers::DeleteLooseClipFiles(folder);
  // The walk over a large archive takes a while: off the GUI thread, which keeps pumping.
  auto size = std::async(std::launch::async, [folder] { return storage_space::FolderSize(folder); });
  while (size.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    if (win::IsGuiThread()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const uint64_t recorded = size.get();
  recordedSize_ = static_cast<int64_t>(recorded);
  const std::string recFile = folder + "/rec_size";
  const std::string maxFile = folder + "/max_size";
  if (storage_space::ReadSizeFile(recFile) == 0) storage_space::WriteSizeFile(recFile, recordedSize_);

  const uint64_t total = recorded + freeBytes;
  const uint32_t capacity = storage_space::CapacityGiB(recorded, freeBytes);
  const storage_space::MaximumDecision d =
      storage_space::DecideMaximum(sysEnv_.maxRecSize, storage_space::ReadSizeFile(maxFile), capacity, total);
  if (d.tooLarge) {
    QString message = gui::LoadString(148, "kelGuiLayoutBasic");
    message.replace(QStringLiteral("%d"), QString::number(capacity));
    gui::ShowMessageBox(nullptr, message, gui::LoadString(535, "kelGuiLayoutBasic"), MB_OK | MB_ICONWARNING);
  }
  if (capacity == 0)
    trace::Write(trace::kWarn, "kelGuiLayoutBasic: the recording volume holds less than a GiB; the archive keeps %llu bytes",
                 static_cast<unsigned long long>(d.maximum));
  sysEnv_.maxRecSize = d.maxRecSize;
  if (d.storeSetting) sysEnv_.SetIntValue(d.maxRecSize, u"MaxRecSize");
  if (d.writeMaxFile) storage_space::WriteSizeFile(maxFile, d.maxFileValue);
  opLog_.LogStorageInitialSize(recorded, freeBytes, d.maximum);

  const int32_t percent = storage_space::AdjustOverwritePercent(total, sysEnv_.recPercentageToOverwrite);
  if (percent != sysEnv_.recPercentageToOverwrite) {
    sysEnv_.recPercentageToOverwrite = percent;
    sysEnv_.SetIntValue(percent, u"RecPercentageToOverwrite");
  }
  archiveMaximum_ = storage_space::ArchiveMaximum(d.maximum, sysEnv_.recPercentageToOverwrite);
  OpenRecordingArchive(archiveMaximum_);
}

void CBase::OpenRecordingArchive(uint64_t archiveMaximum) {
  const int32_t hardware = ProbeDirect3D9() == 1 && sysEnv_.hardwareAccel ? 1 : 0;
  HRESULT hr = CoCreateInstance(CLSID_CrossChannelManager, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelManager,
                                channelManager_.put_void());
  if (FAILED(hr) || !channelManager_) {
    trace::Write(trace::kError, "kelGuiLayoutBasic: no stream control (0x%08X); live video and recording are off",
                 unsigned(hr));
    channelManager_.reset();
    return;
  }
  hr = channelManager_->InitializeArchive(sysEnv_.storageFolder.c_str(), u"master2.db", archiveMaximum, 60000000,
                                          hardware, sysEnv_.recordingOverwrite);
  if (FAILED(hr)) trace::Write(trace::kWarn, "kelGuiLayoutBasic: the archive did not open (0x%08X)", unsigned(hr));
  channelManager_->QueryInterface(IID_ICrossChannelControl, crossChannel_.put_void());
  channelManager_->QueryInterface(IID_IClock, clock_.put_void());
}

void CBase::StartEventSettingsPush() { CHttpIpcamEventSettings::Start(this); }

int32_t CBase::WebServerPort() { return webServerPort_.load(); }

int32_t CBase::ReadCameraEventRows(const std::function<void(const CameraEventViewRow&)>& sink) {
  camapi::CameraEventViewSource source(webServerPort_.load());
  return source.ReadCameraEventRows(sink);
}

// ---------------------------------------------------------------- messages

HRESULT CBase::OnMsg1xxx(IkaFilter*, uint64_t id, MsgParam, MsgParam, MsgParam, MsgParam) {
  if (id != kMsgUnload) return E_NOTIMPL;
  Shutdown();
  return S_OK;
}

HRESULT CBase::OnMsg2xxx(IkaFilter*, uint64_t id, MsgParam p1, MsgParam, MsgParam, MsgParam) {
  switch (id) {
    case kMsgLayoutShow:
      return ShowMainWindow(1);
    case kMsgLayoutHide:
      return ShowMainWindow(0);
    case kMsgHostResize: {
      const auto* edges = reinterpret_cast<const uint16_t*>(p1);
      if (!edges || !mainWindow_ || !mainWindow_->Widget()) return S_OK;
      RECT r{0, 0, static_cast<LONG>(edges[2]) - edges[0], static_cast<LONG>(edges[3]) - edges[1]};
      PlaceMainWindow(r, true);
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT CBase::OnMsg8xxx3(IkaFilter*, uint64_t id, MsgParam p1, MsgParam, MsgParam) {
  if (id != kMsgQueryInfo) return E_NOTIMPL;
  return AnswerQueryInfo(p1, info_.GetInfoBlock());
}

// ---------------------------------------------------------------- first show

HRESULT CBase::ShowMainWindow(int32_t show) {
  QWidget* host = HostDialog();
  QRect area;
  if (show == 1) {
    SetMainTitle(nullptr);
    if (hostWindow_ && IsWindow(hostWindow_)) {
      if (auto* w = qobject_cast<QWidget*>(win::ObjectOfWindow(hostWindow_))) area = QRect(QPoint(0, 0), w->size());
    }
    if (!mainWindowCreated_) {
      HRESULT result = S_OK;
      if (const auto& factory = layout::GetMainWindowFactory(); factory && hostWindow_) {
        auto* parent = qobject_cast<QWidget*>(win::ObjectOfWindow(hostWindow_));
        mainWindow_ = factory(this, parent);
        if (!mainWindow_) {
          result = E_FAIL;
        } else {
          mainWindow_->Widget()->setGeometry(area);
          mainWindow_->Widget()->show();
          mainWindow_->Redraw();
        }
      }
      if (SUCCEEDED(result)) {
        RecheckSearchedDevices();
        devices_.Refresh();
        if (mainWindow_) mainWindow_->StartAllLive();
        devices_.NotifyMarkedChannels();
        mainWindowCreated_ = 1;
      }
      StartBackgroundThreads();
      // No notice about a missing acceleration adapter: the video decoder decodes in
      // software whatever the adapter, so asking the operator to move the display cable
      // for hardware decoding would promise what no adapter gives here.
      CloseFloatingMessage(kWaitNoticeKey);
      if (const auto& login = layout::GetLoginRunner(); login && !automaticLogin_) {
        if (login(this, mainWindow_ ? mainWindow_->Widget() : host) != IDOK) {
          ExitProgram(1);
          return result;
        }
        preliminaryLogin_ = 0;
        opLog_.LogUserLogin(CurrentUserName(), false);
        WriteLoginIndex(currentUser_.iInd);
      }
      // After the login: an offer must not stand over the login dialog.
      StartUpgradeChecks();
      if (mainWindow_) {
        if (currentUser_.iAccountType != 1) mainWindow_->EnableObjectInput(303, false);
        mainWindow_->StartDeferredStart();
      }
      return result;
    }
    if (mainWindow_ && mainWindow_->Widget()) mainWindow_->Widget()->setGeometry(area);
  }
  if (mainWindow_ && mainWindow_->Widget()) mainWindow_->Widget()->setVisible(show == 1);
  return S_OK;
}

void CBase::StartBackgroundThreads() {
  recheck_.Start([this] { return devices_.CopyDevices(); },
                 [this](const DeviceRecord& d, FirmwareReleaseInfo* out) {
                   const DeviceRow& r = d.row;
                   return facade_.GetFirmwareReleaseInfo(r.sIp, storage::ParseLeadingInt(r.sPort), r.sLoginAcct,
                                                         r.sLoginPwd, 2, out);
                 },
                 [this](const DeviceRecord& d) {
                   const uint64_t id = static_cast<uint64_t>(d.row.iInd);
                   const uint64_t group = static_cast<uint64_t>(d.row.iIndDeviceGroup);
                   // The tree marks the camera, and the live view starts the update: on the GUI thread.
                   RunOnGuiThread([this, id, group] {
                     ExecDeviceDataCommand(nullptr, kDevCameraImage, group, id, kCameraOtherState, 0);
                   });
                 },
                 recheckPeriodMs_);
  if (!addressWatch_.Start([this] { StartEventSettingsPush(); }))
    trace::Write(trace::kError, "kelGuiLayoutBasic: the address-change watch did not start: %s", std::strerror(errno));
}

// ---------------------------------------------------------------- end

void CBase::Shutdown() {
  if (shutdownOnce_.exchange(1) != 0) return;
  if (search_) search_->Stop();
  ExitProgram(1);
}

pid_t CBase::RestartThroughLauncher(const char16_t* program, int32_t delayMs, int32_t clearLogin) {
  const std::string folder = storage::ProgramFolder();
  helpers::LauncherArgs args;
  args.exe = program && *program ? text::Utf16ToUtf8(program) : helpers::ProgramPath(folder, helpers::kHostProgram);
  args.elapse = delayMs > 0 ? delayMs : kDefaultRestartDelayMs;
  // The launcher starts the new program only once this one is gone.
  args.waitPid = static_cast<int32_t>(::getpid());
  if (const auto& notice = layout::GetNoticeRunner()) notice(this, MessageOwner(nullptr), kRestartNoticePicture);
  DWORD error = 0;
  const pid_t launcher = helpers::StartHelper(folder, helpers::kLauncherProgram, args.ToJson(), 0, &error);
  if (launcher <= 0) {
    trace::Write(trace::kError, "kelGuiLayoutBasic: no restart, the launcher in %s did not start (%u)", folder.c_str(),
                 unsigned(error));
    return -1;
  }
  trace::Write(trace::kInfo, "kelGuiLayoutBasic: restarting %s through launcher %d", args.exe.c_str(), int(launcher));
  if (!clearLogin && !preliminaryLogin_ && currentUser_.iInd > 0) {
    // The same operator once more, by a one-time token beside the registry value.
    if (helpers::CopyCurrentUserToAutoLogin(layout::kProductKey, layout::kValueLoginUser,
                                            layout::kValueAutoLoginUser) > 0) {
      std::string why;
      if (!storage::autologin::Write(currentUser_.iInd, storage::autologin::kDefaultValiditySeconds, &why))
        trace::Write(trace::kWarn, "kelGuiLayoutBasic: the restarted program will ask for a login: %s", why.c_str());
    }
  }
  ExitProgram(clearLogin);
  return launcher;
}

void CBase::RestartAfterConversion() {
  restartAfterConversion_ = 1;
  // A login nobody made is not carried into the restarted program.
  if (preliminaryLogin_) {
    reg_.SetAutoLoginUserDbIndex(0);
  }
  if (RestartThroughLauncher(nullptr, kDefaultRestartDelayMs, 0) <= 0) restartAfterConversion_ = 0;
}

void CBase::ExitProgram(int32_t clearLogin) {
  // Nobody logged in while the login dialog still stood in for the operator.
  if (!preliminaryLogin_) opLog_.LogUserLogout(CurrentUserName());
  if (mainWindow_) mainWindow_->StopAllLive();
  queryWorker_.Stop();
  recheck_.Stop();
  addressWatch_.Stop();
  if (clearLogin) WriteLoginIndex(0);
  watchdog_.Stop();
  pages_.Save();
  floating_.CloseAll();
  CHttpIpcamEventSettings::WaitAll(5000);
  CloseSharedDatabase();
  ProcessExit()(0);
}

QString CBase::CurrentUserName() const {
  return QString::fromStdU16String(std::u16string(currentUser_.sName, text::U16Length(currentUser_.sName, 128)));
}
