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
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LoginDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/ProductKeys.h"
#include "Com/Layout/kelGuiLayoutBasic/core/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/autologin_token.h"
#include "common/helpers/conversion_state.h"
#include "common/helpers/helper_args.h"
#include "platform/net/sysload.h"
#include "platform/win/stall_watch.h"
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
#include "platform/win/run_aside.h"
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
constexpr int kHelperNice = 5;
constexpr int32_t kRestartNoticePicture = 425;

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
  // The windows' pictures (the login backdrop, the main window's controls, the logo) are decoded
  // meanwhile on a thread of their own, so that the GUI thread builds the windows from kept ones.
  std::jthread pictures([] { gui::DecodeAllPictures(); });
  // The steps that wait on libraries, devices, files and the database run aside, in their
  // order, while the host's window keeps answering (win::RunAside).
  win::RunAside("the audio player", [this] { live_.FindAudioPlayer(); });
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
  win::RunAside("the conversion check and the settings database", [this, &pictures] {
    if (const HRESULT hr = convert_->Start(storage::ProgramFolder(), false, kHelperNice); hr != 0)
      TRELO_TRACE(trace::kError, "the recording-index conversion check failed (%d)", int(hr));
    settings_.OpenDatabase(cameras_.Devices());
    pictures.join();
  });
  monitors_.Refresh();
  logo_.LoadFromResource(pic::kHeaderLogo);
}

CBase::~CBase() {
  // The threads first: none may run on what goes below. The conversion's listener
  // and the update checks queue to the GUI context, so they go before the context;
  // the queued writes need the database and the context too.
  writes_.Stop();
  updates_.Stop();
  convert_.reset();
  cameras_.Recheck().Stop();
  addressWatch_.Stop();
  if (!CHttpIpcamEventSettings::WaitAll(30000))
    TRELO_TRACE(trace::kWarn, "an event-settings push is still running at the end");
  cameras_.QueryWorker().Stop();
  delete guiContext_;
  guiContext_ = nullptr;
  cameras_.Search().Stop();
  settings_.AppServer().Release();
  live_.ReleaseAudioPlayer();
  floating_.CloseAll();
  keyboard_.Uninstall();
  mainWindow_.reset();
  live_.Release();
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

void CBase::ReadRegistryValues() {
  reg_.GetHideSysToolbarConfigBtns(&hideConfigButtons_);
  reg_.GetAutoLoginUserDbIndex(&autoLoginUser_);
  // An automatic login is used once.
  reg_.SetAutoLoginUserDbIndex(0);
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
  cameras_.Search().Init(this, hostWindow_, 2, 1);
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
  settings_.CheckStorageFolder();

  const CDbSqlite_SysEnv& sysEnv = settings_.SysEnv();
  recordIndexPath_ = JoinPath(sysEnv.storageFolder, u"master2.db");
  reg_.SetRecordingPath(sysEnv.storageFolder.c_str());
  if (!sysEnv.videoExportFolder.empty()) MakeFolder(sysEnv.videoExportFolder);
  if (!sysEnv.snapshotFolder.empty()) CreateDirectoryPath(sysEnv.snapshotFolder.c_str());

  int32_t opened = CMyJsonResMgr::kErrNoLayoutJson;
  if (!componentFolder_.empty())
    win::RunAside("the layout package",
                  [this, &opened] { opened = resMgr_.Open(kLayoutPackageZip, componentFolder_.c_str()); });
  if (opened < 0) {
    hostWindow_ = nullptr;
    owner_ = nullptr;
    return opened;
  }
  if (resMgr_.IsLoaded()) {
    if (info_.LoadFile(JoinPath(componentFolder_, u"FltInfo.json").c_str()) != 1) {
      TRELO_TRACE(trace::kError, "the component description in %s is unreadable",
                  text::Utf16ToUtf8(componentFolder_).c_str());
      hostWindow_ = nullptr;
      owner_ = nullptr;
      return static_cast<HRESULT>(ERROR_APP_INIT_FAILURE);
    }
  }
  descriptionLoaded_ = 1;

  settings_.AccountRecordingSpace(live_);

  events_.Connect(kListenerName);
  settings_.StartWebServer();

  if (GetErrorMode() & SEM_NOGPFAULTERRORBOX) {
    WatchdogArgs args;
    args.hostWindow = host;
    args.windowName = sysEnv.systemName;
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
    // The main window and the login dialog take a moment: the operator sees the program is coming.
    startupNotice_.Show();
  }
  // Only a real login is stored: a watchdog restart after a crash during the login must not
  // log the stand-in user in.
  WriteLoginIndex(automaticLogin_ ? currentUser_.iInd : 0);
}

void CBase::WriteLoginIndex(int32_t user) {
  reg_.SetLoginUserDbIndex(user);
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
      // Named for the stall watch up to the login, whose own window's events are named by themselves.
      std::optional<win::ActivityScope> building(std::in_place, win::ActivityKind::kNamed,
                                                 "building the main window and starting its cameras");
      if (const auto& factory = layout::GetMainWindowFactory(); factory && hostWindow_) {
        auto* parent = qobject_cast<QWidget*>(win::ObjectOfWindow(hostWindow_));
        mainWindow_ = factory(Services(), parent);
        if (!mainWindow_) {
          result = E_FAIL;
        } else {
          mainWindow_->Widget()->setGeometry(area);
          mainWindow_->Widget()->show();
          mainWindow_->Redraw();
        }
      }
      const auto& login = layout::GetLoginRunner();
      const bool asksLogin = login && !automaticLogin_;
      // Whoever stands before the screen sees no camera before a login: the streams start
      // (recording goes on) behind an empty layout.
      if (mainWindow_ && asksLogin) mainWindow_->ShowCameras(false);
      if (SUCCEEDED(result)) {
        cameras_.RecheckSearchedDevices();
        cameras_.Devices().Refresh();
        if (mainWindow_) mainWindow_->StartAllLive();
        cameras_.Devices().NotifyMarkedChannels();
        mainWindowCreated_ = 1;
        cameras_.AnswerSearches(true);
      }
      StartBackgroundThreads();
      // No notice about a missing acceleration adapter: the video decoder decodes in
      // software whatever the adapter, so asking the operator to move the display cable
      // for hardware decoding would promise what no adapter gives here.
      startupNotice_.Close();
      building.reset();
      if (asksLogin) {
        if (login(Services(), mainWindow_ ? mainWindow_->Widget() : host) != IDOK) {
          ExitProgram(1);
          return result;
        }
        preliminaryLogin_ = 0;
        opLog_.LogUserLogin(CurrentUserName(), false);
        WriteLoginIndex(currentUser_.iInd);
        if (mainWindow_) mainWindow_->ShowCameras(true);
      }
      // After the login: an offer must not stand over the login dialog.
      updates_.Start();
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
  cameras_.StartRecheck();
  if (!addressWatch_.Start([this] { settings_.StartEventSettingsPush(); }))
    TRELO_TRACE(trace::kError, "the address-change watch did not start: %s", std::strerror(errno));
}

// ---------------------------------------------------------------- end

void CBase::Shutdown() {
  if (shutdownOnce_.exchange(1) != 0) return;
  cameras_.Search().Stop();
  ExitProgram(1);
}

pid_t CBase::RestartThroughLauncher(const char16_t* program, int32_t delayMs, int32_t clearLogin) {
  const std::string folder = storage::ProgramFolder();
  helpers::LauncherArgs args;
  args.exe = program && *program ? text::Utf16ToUtf8(program) : helpers::ProgramPath(folder, helpers::kHostProgram);
  args.elapse = delayMs > 0 ? delayMs : kDefaultRestartDelayMs;
  // The launcher starts the new program only once this one is gone.
  args.waitPid = static_cast<int32_t>(::getpid());
  if (const auto& notice = layout::GetNoticeRunner()) notice(Services(), MessageOwner(nullptr), kRestartNoticePicture);
  DWORD error = 0;
  const pid_t launcher = helpers::StartHelper(folder, helpers::kLauncherProgram, args.ToJson(), 0, &error);
  if (launcher <= 0) {
    TRELO_TRACE(trace::kError, "no restart, the launcher in %s did not start (%u)", folder.c_str(), unsigned(error));
    return -1;
  }
  TRELO_TRACE(trace::kInfo, "restarting %s through launcher %d", args.exe.c_str(), int(launcher));
  if (!clearLogin && !preliminaryLogin_ && currentUser_.iInd > 0) {
    // The same operator once more, by a one-time token beside the registry value (the copy
    // reads the hive: the queued values first; the program is ending, so the wait is its).
    writes_.Flush();
    if (helpers::CopyCurrentUserToAutoLogin(layout::kProductKey, layout::kValueLoginUser,
                                            layout::kValueAutoLoginUser) > 0) {
      std::string why;
      if (!storage::autologin::Write(currentUser_.iInd, storage::autologin::kDefaultValiditySeconds, &why))
        TRELO_TRACE(trace::kWarn, "the restarted program will ask for a login: %s", why.c_str());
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
  // The clip under way is finished and indexed, not left for the next start to recover.
  live_.CloseChannels();
  cameras_.StopWorkers();
  addressWatch_.Stop();
  if (clearLogin) WriteLoginIndex(0);
  // Every queued registry value and log row on the disk before the watchdog and the next
  // start read them; later writes are made at once.
  writes_.Stop();
  watchdog_.Stop();
  settings_.Pages().Save();
  floating_.CloseAll();
  CHttpIpcamEventSettings::WaitAll(5000);
  CloseSharedDatabase();
  ProcessExit()(0);
}

QString CBase::CurrentUserName() const {
  return QString::fromStdU16String(std::u16string(currentUser_.sName, text::U16Length(currentUser_.sName, 128)));
}
