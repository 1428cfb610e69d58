// CBase: identity, construction, start, messages and the end of the program.
#include "Com/Layout/kelGuiLayoutBasic/Base.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <cstring>
#include <mutex>
#include <ctime>
#include <optional>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/base/DeviceServices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ProgramUpdates.h"
#include "Com/Layout/kelGuiLayoutBasic/base/RecordingSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/base/SettingsStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Shell.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/AppServerClient.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/BackgroundThreads.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/FloatingMsgWnd.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GdiPlusBitmap.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/HelperProcessLauncher.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/GuiWorkers.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdatePrompts.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpgradeScheduler.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/JsonResMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/KeyboardHookManager.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/LayoutPageList.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsRestoreKeeper.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/UserDefEvtMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveAudio.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbConvertMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "common/evtclient/EvtClient.h"
#include "common/jsonmgr/JsonFltInfoMgr.h"
#include "common/media/stream_control.h"
#include "common/mediaif/IClock.h"
#include "platform/net/address_watch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LoginDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/OutcomeBox.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/ProductKeys.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/autologin_token.h"
#include "common/helpers/conversion_state.h"
#include "common/helpers/helper_args.h"
#include "platform/net/sysload.h"
#include "platform/win/stall_watch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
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

// Member order is construction order (the destructor goes in reverse): the collaborators in
// the order they lean on each other (events, settings, cameras, live streams, updates), the
// shell after them. services_ holds their addresses only.
struct CBase::Parts {
  explicit Parts(CBase& base) : base_(base) {}

  CBase& base_;
  CMyJsonResMgr resMgr_;
  // The registry's and the operation log's writes, off the GUI thread; stopped (everything
  // written) by the end of the program and the destructor.
  layout::SerialWriter writes_;
  CRegSettings reg_{&writes_};  // the per-user values, opened at construction
  layout::Services services_{&shell_, &settings_, &cameras_, &live_, &recording_, &opLog_, &updates_};
  OperationLogWriter opLog_{layout::Services{&shell_, &settings_, &cameras_}, &writes_};
  layout::HubEvents events_;
  layout::SettingsStorage settings_{shell_, opLog_, reg_, events_, &writes_};
  layout::DeviceServices cameras_{settings_.SysEnv(), events_,
                                  [this](std::function<void()> fn) { shell_.RunOnGuiThread(std::move(fn)); }};
  layout::LiveStreams live_{cameras_.Devices(), settings_.SysEnv(), events_};
  layout::RecordingSpace recording_{settings_, live_};
  CJsonFltInfoMgr info_;
  KeyboardHookManager keyboard_;
  // Stopped first in the destructor: its listener thread queues the restart.
  std::unique_ptr<DbConvert::CDbConvertMgr> convert_;
  layout::Shell shell_{services_, &writes_, &settings_.MultiMonitorTable(),
                       [this](int32_t clearLogin) { base_.StopForExit(clearLogin); }};
  HelperProcessLauncher watchdog_{&writes_};
  // The address watch of the first show.
  net::AddressChangeWatch addressWatch_;
  // Stopped first in the destructor: its threads queue to the GUI context.
  update::DialogPrompts updatePrompts_{shell_};
  layout::ProgramUpdates updates_{shell_, settings_, updatePrompts_};
};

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

static_assert(CBase::kErrNoComponent == kHubMissing);

CBase::CBase() : CMsgMgr<CBase>(this), p_(std::make_unique<Parts>(*this)) {
  moduleFolder_ = FindModuleFolder();
  // The windows' pictures (the login backdrop, the main window's controls, the logo) are decoded
  // meanwhile on a thread of their own, so that the GUI thread builds the windows from kept ones.
  std::jthread pictures([] { gui::DecodeAllPictures(); });
  // The audio player is found beside the settings step, not as a step of its own: each step's
  // end reaches this thread through its event loop, which a display-server round trip (up to a
  // second on a busy machine) may hold meanwhile. Nothing asks for the player before the
  // settings step has joined it.
  std::jthread audio([this] { p_->live_.FindAudioPlayer(); });
  // The steps that wait on libraries, devices, files and the database run aside, in their
  // order, while the host's window keeps answering (win::RunAside).
  const std::u16string version = u"" TRELO_LAYOUT_VERSION;
  p_->info_.SetVersion(version.c_str());
  p_->info_.SetClassId(CLSID_LayoutComponent);
  p_->reg_.Open(nullptr);
  int32_t hideConfigButtons = 0;
  p_->reg_.GetHideSysToolbarConfigBtns(&hideConfigButtons);
  p_->shell_.SetLook(version, layout::Shell::SelectBrand(u"" TRELO_LAYOUT_BRAND, nullptr), hideConfigButtons);
  p_->reg_.GetAutoLoginUserDbIndex(&autoLoginUser_);
  // An automatic login is used once.
  p_->reg_.SetAutoLoginUserDbIndex(0);
  // Keys reach full-screen live video even when no control has the focus.
  if (win::IsGuiThread()) p_->keyboard_.Install();
  // Before the settings database is opened: a finished conversion is merged into the
  // recording index through the shared connection, which must not be open yet.
  p_->convert_ = std::make_unique<DbConvert::CDbConvertMgr>(
      [this] { p_->shell_.RunOnGuiThread([this] { RestartAfterConversion(); }); });
  win::RunAside("the conversion check and the settings database", [this, &pictures, &audio] {
    if (const HRESULT hr = p_->convert_->Start(storage::ProgramFolder(), false, kHelperNice); hr != 0)
      TRELO_TRACE(trace::kError, "the recording-index conversion check failed (%d)", int(hr));
    p_->settings_.OpenDatabase(p_->cameras_.Devices());
    pictures.join();
    audio.join();
  });
  p_->shell_.Monitors().Refresh();
}

CBase::~CBase() {
  // The threads first: none may run on what goes below. The conversion's listener
  // and the update checks queue to the GUI context, so they go before the context;
  // the queued writes need the database and the context too.
  p_->writes_.Stop();
  p_->updates_.Stop();
  p_->convert_.reset();
  p_->cameras_.Recheck().Stop();
  p_->addressWatch_.Stop();
  if (!CHttpIpcamEventSettings::WaitAll(30000))
    TRELO_TRACE(trace::kWarn, "an event-settings push is still running at the end");
  p_->cameras_.QueryWorker().Stop();
  p_->settings_.StopWebServer();
  p_->shell_.CloseGuiQueue();
  p_->cameras_.Search().Stop();
  p_->live_.ReleaseAudioPlayer();
  p_->shell_.FloatingMessages().CloseAll();
  p_->keyboard_.Uninstall();
  p_->shell_.CloseMainWindow();
  p_->live_.Release();
  p_->events_.Disconnect();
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

layout::Services CBase::Services() const { return p_->services_; }
layout::Shell& CBase::Shell() { return p_->shell_; }
layout::HubEvents& CBase::Events() { return p_->events_; }
layout::SettingsStorage& CBase::Settings() { return p_->settings_; }
layout::DeviceServices& CBase::Cameras() { return p_->cameras_; }
layout::LiveStreams& CBase::Live() { return p_->live_; }
layout::ProgramUpdates& CBase::Updates() { return p_->updates_; }
OperationLogWriter& CBase::OperationLog() { return p_->opLog_; }
layout::SerialWriter& CBase::Writes() { return p_->writes_; }
DbConvert::CDbConvertMgr& CBase::Conversion() { return *p_->convert_; }
HelperProcessLauncher& CBase::Watchdog() { return p_->watchdog_; }
net::AddressChangeWatch& CBase::AddressWatch() { return p_->addressWatch_; }

// ---------------------------------------------------------------- Initialize

HRESULT CBase::Initialize(int64_t host, BSTR* path, IkaFilterMgr* owner, int64_t*) {
  TRELO_TRACE(trace::kDebug, "the layout component is made");
  // The host value is a window handle, kept whole.
  p_->shell_.AttachHost(reinterpret_cast<HWND>(static_cast<intptr_t>(host)));
  p_->cameras_.Search().Init(&p_->cameras_, p_->shell_.HostWindow(), 2, 1);
  owner_ = owner;

  workingFolder_ = path && *path ? std::u16string(*path, SysStringLen(*path)) : std::u16string();
  if (!workingFolder_.empty()) {
    const std::u16string byClass = JoinPath(workingFolder_, text::Utf8ToUtf16(GuidToString(CLSID_LayoutComponent)));
    MakeFolder(byClass);
    componentFolder_ = JoinPath(byClass, p_->shell_.ModuleVersion());
    MakeFolder(componentFolder_);
  }

  p_->shell_.FloatingMessages().Init(nullptr, p_->shell_.HostWindow(), true);
  p_->shell_.UserDefinedEvents().Create(p_->shell_.HostDialog());
  InitialLogin();
  if (const layout::Outcome folder = p_->settings_.CheckStorageFolder(); folder.Tells()) {
    // The operator learns that the folder was given up before the restart on the default one.
    layout::TellOutcome(nullptr, folder);
    p_->settings_.UseDefaultStorageFolder();
  }

  const CDbSqlite_SysEnv& sysEnv = p_->settings_.SysEnv();
  recordIndexPath_ = JoinPath(sysEnv.storageFolder, u"master2.db");
  p_->reg_.SetRecordingPath(sysEnv.storageFolder.c_str());
  if (!sysEnv.videoExportFolder.empty()) MakeFolder(sysEnv.videoExportFolder);
  if (!sysEnv.snapshotFolder.empty()) CreateDirectoryPath(sysEnv.snapshotFolder.c_str());

  int32_t opened = CMyJsonResMgr::kErrNoLayoutJson;
  // The description is read with the package, off the GUI thread (a busy disk holds a read for
  // seconds); only its parse, a small text, runs here.
  std::string description;
  HRESULT described = 0;
  if (!componentFolder_.empty())
    win::RunAside("the layout package", [this, &opened, &description, &described] {
      opened = p_->resMgr_.Open(kLayoutPackageZip, componentFolder_.c_str());
      if (opened >= 0 && p_->resMgr_.IsLoaded())
        described = CJsonMgr::ReadWholeFile(JoinPath(componentFolder_, u"FltInfo.json").c_str(), &description);
    });
  if (opened < 0) {
    p_->shell_.AttachHost(nullptr);
    owner_ = nullptr;
    return opened;
  }
  if (p_->resMgr_.IsLoaded()) {
    if (described != 1 || p_->info_.Parse(description) != 1) {
      TRELO_TRACE(trace::kError, "the component description in %s is unreadable",
                  text::Utf16ToUtf8(componentFolder_).c_str());
      p_->shell_.AttachHost(nullptr);
      owner_ = nullptr;
      return static_cast<HRESULT>(ERROR_APP_INIT_FAILURE);
    }
  }

  p_->settings_.AccountRecordingSpace(p_->live_);

  // The camera event web server starts with the cameras, behind the login window's first paint.
  p_->events_.Connect(kListenerName);

  if (GetErrorMode() & SEM_NOGPFAULTERRORBOX) {
    WatchdogArgs args;
    args.hostWindow = host;
    args.windowName = sysEnv.systemName;
    args.programFolder = moduleFolder_;
    p_->watchdog_.Start(args);
  }
  return S_OK;
}

void CBase::InitialLogin() {
  // A restart the operator did not ask for (the watchdog's, a conversion's) logs the same
  // operator in again, but only with the one-time token the restarting process wrote: the
  // registry value alone logs nobody in.
  p_->shell_.SetCurrentUser(UserRecord{});
  automaticLogin_ = 0;
  if (autoLoginUser_ > 0 && storage::autologin::Consume(autoLoginUser_) &&
      CdLogin::LoginByIndex(&p_->shell_, autoLoginUser_) == 1) {
    automaticLogin_ = 1;
    p_->shell_.SetPreliminaryLogin(false);
    p_->opLog_.LogUserLogin(p_->shell_.CurrentUserName(), true);
  } else {
    // Until the login dialog has run, user 1 stands in; no login row is written for a
    // login nobody made.
    p_->shell_.SetPreliminaryLogin(true);
    if (CdLogin::LoginByIndex(&p_->shell_, 1) != 1) {
      UserRecord standIn = p_->shell_.CurrentUser();
      standIn.iInd = 1;
      p_->shell_.SetCurrentUser(standIn);
    }
    // The main window and the login dialog take a moment: the operator sees the program is coming.
    p_->shell_.StartupNotice().Show();
  }
  // Only a real login is stored: a watchdog restart after a crash during the login must not
  // log the stand-in user in.
  p_->reg_.SetLoginUserDbIndex(automaticLogin_ ? p_->shell_.CurrentUser().iInd : 0);
}

// ---------------------------------------------------------------- messages

HRESULT CBase::OnMsg1xxx(IkaFilter*, uint64_t id, MsgParam, MsgParam, MsgParam, MsgParam) {
  if (id != kMsgUnload) return E_NOTIMPL;
  // The program ends on the first unload; later ones return at once.
  if (shutdownOnce_.exchange(1) != 0) return S_OK;
  p_->cameras_.Search().Stop();
  p_->shell_.ExitProgram(1);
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
      __ikaMainWindow* main = p_->shell_.MainWindow();
      if (!edges || !main || !main->Widget()) return S_OK;
      RECT r{0, 0, static_cast<LONG>(edges[2]) - edges[0], static_cast<LONG>(edges[3]) - edges[1]};
      p_->shell_.PlaceMainWindow(r, true);
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT CBase::OnMsg8xxx3(IkaFilter*, uint64_t id, MsgParam p1, MsgParam, MsgParam) {
  if (id != kMsgQueryInfo) return E_NOTIMPL;
  return AnswerQueryInfo(p1, p_->info_.GetInfoBlock());
}

// ---------------------------------------------------------------- first show

HRESULT CBase::ShowMainWindow(int32_t show) {
  QWidget* host = p_->shell_.HostDialog();
  const HWND hostWindow = p_->shell_.HostWindow();
  QRect area;
  if (show == 1) {
    p_->shell_.SetMainTitle(nullptr);
    if (hostWindow && IsWindow(hostWindow)) {
      if (auto* w = qobject_cast<QWidget*>(win::ObjectOfWindow(hostWindow))) area = QRect(QPoint(0, 0), w->size());
    }
    if (!mainWindowCreated_) {
      HRESULT result = S_OK;
      // Named for the stall watch up to the login, whose own window's events are named by themselves.
      std::optional<win::ActivityScope> building(std::in_place, win::ActivityKind::kNamed,
                                                 "building the main window and starting its cameras");
      if (const auto& factory = layout::GetMainWindowFactory(); factory && hostWindow) {
        auto* parent = qobject_cast<QWidget*>(win::ObjectOfWindow(hostWindow));
        p_->shell_.SetMainWindow(factory(p_->services_, parent));
        if (__ikaMainWindow* main = p_->shell_.MainWindow(); !main) {
          result = E_FAIL;
        } else {
          main->Widget()->setGeometry(area);
          main->Widget()->show();
          main->Redraw();
          TRELO_TRACE(trace::kDebug, "the main window is built");
        }
      }
      __ikaMainWindow* main = p_->shell_.MainWindow();
      const auto& login = layout::GetLoginRunner();
      const bool asksLogin = login && !automaticLogin_;
      // Whoever stands before the screen sees no camera before a login: the streams start
      // (recording goes on) behind an empty layout.
      if (main && asksLogin) main->ShowCameras(false);
      std::unique_ptr<QObject> camerasBehindLogin;
      if (SUCCEEDED(result)) mainWindowCreated_ = 1;
      // The login window is the first thing the operator waits for: the cameras and the camera
      // event web server start once it has painted, behind it, so recording runs whoever logs
      // in (or after the login when no window painted, as with a login that asks nobody).
      const bool cameras = SUCCEEDED(result);
      if (asksLogin) camerasBehindLogin = AfterModalPaint([this, cameras] { StartBehindLogin(cameras); });
      else StartBehindLogin(cameras);
      StartBackgroundThreads();
      // No notice about a missing acceleration adapter: the video decoder decodes in
      // software whatever the adapter, so asking the operator to move the display cable
      // for hardware decoding would promise what no adapter gives here.
      p_->shell_.StartupNotice().Close();
      building.reset();
      if (asksLogin) {
        const int answer = login(p_->services_, main ? main->Widget() : host);
        camerasBehindLogin.reset();
        if (answer != IDOK) {
          p_->shell_.ExitProgram(1);
          return result;
        }
        StartBehindLogin(SUCCEEDED(result));  // when no login window painted
        p_->shell_.SetPreliminaryLogin(false);
        p_->opLog_.LogUserLogin(p_->shell_.CurrentUserName(), false);
        p_->reg_.SetLoginUserDbIndex(p_->shell_.CurrentUser().iInd);
        if (main) main->ShowCameras(true);
      }
      // After the login: an offer must not stand over the login dialog.
      p_->updates_.Start();
      if (main) {
        if (p_->shell_.CurrentUser().iAccountType != 1) main->EnableObjectInput(303, false);
        main->StartDeferredStart();
      }
      return result;
    }
    if (__ikaMainWindow* main = p_->shell_.MainWindow(); main && main->Widget()) main->Widget()->setGeometry(area);
  }
  if (__ikaMainWindow* main = p_->shell_.MainWindow(); main && main->Widget()) main->Widget()->setVisible(show == 1);
  return S_OK;
}

void CBase::StartBehindLogin(bool cameras) {
  if (behindLoginStarted_) return;
  behindLoginStarted_ = 1;
  if (cameras) StartCameras();
  p_->settings_.StartWebServer();
}

void CBase::StartCameras() {
  if (camerasStarted_) return;
  camerasStarted_ = 1;
  TRELO_TRACE(trace::kDebug, "the cameras start");
  p_->cameras_.RecheckSearchedDevices();
  p_->cameras_.Devices().Refresh();
  if (__ikaMainWindow* main = p_->shell_.MainWindow()) main->StartAllLive();
  p_->cameras_.Devices().NotifyMarkedChannels();
  p_->cameras_.AnswerSearches(true);
}

namespace {

// Runs its work once, on the GUI thread's next turn after the first paint of a modal window.
class ModalPaintWatch : public QObject {
 public:
  explicit ModalPaintWatch(std::function<void()> work) : work_(std::move(work)) { qApp->installEventFilter(this); }
  ~ModalPaintWatch() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || !work_ || !o->isWidgetType()) return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || static_cast<QWidget*>(o)->window() != modal) return false;
    // After the paint under way: the window is on the screen before the work begins.
    QTimer::singleShot(0, this, [work = std::move(work_)] { work(); });
    work_ = nullptr;
    return false;
  }

 private:
  std::function<void()> work_;
};

}  // namespace

std::unique_ptr<QObject> CBase::AfterModalPaint(std::function<void()> work) {
  return std::make_unique<ModalPaintWatch>(std::move(work));
}

void CBase::StartBackgroundThreads() {
  p_->cameras_.StartRecheck();
  if (!p_->addressWatch_.Start([this] { p_->settings_.StartEventSettingsPush(); }))
    TRELO_TRACE(trace::kError, "the address-change watch did not start: %s", std::strerror(errno));
}

// ---------------------------------------------------------------- end

void CBase::RestartAfterConversion() {
  // A login nobody made is not carried into the restarted program.
  if (p_->shell_.IsPreliminaryLogin()) p_->reg_.SetAutoLoginUserDbIndex(0);
  p_->shell_.RestartThroughLauncher(nullptr, layout::kDefaultRestartDelayMs, 0);
}

void CBase::StopForExit(int32_t clearLogin) {
  // Nobody logged in while the login dialog still stood in for the operator.
  if (!p_->shell_.IsPreliminaryLogin()) p_->opLog_.LogUserLogout(p_->shell_.CurrentUserName());
  if (__ikaMainWindow* main = p_->shell_.MainWindow()) main->StopAllLive();
  // The clip under way is finished and indexed, not left for the next start to recover.
  p_->live_.CloseChannels();
  p_->cameras_.StopWorkers();
  p_->addressWatch_.Stop();
  if (clearLogin) p_->reg_.SetLoginUserDbIndex(0);
  // Every queued registry value and log row on the disk before the watchdog and the next
  // start read them; later writes are made at once.
  p_->writes_.Stop();
  p_->watchdog_.Stop();
  p_->settings_.Pages().Save();
  p_->shell_.FloatingMessages().CloseAll();
  CHttpIpcamEventSettings::WaitAll(5000);
  CloseSharedDatabase();
}
