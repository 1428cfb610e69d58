// CBase: the one component object of the layout component kelGuiLayoutBasic.
//
// The container creates it through CATID_FilterComponents and drives it through
// IkaFilter only (Initialize, Send, Send3). CBase owns the collaborators under base/ and
// hands them out as narrow interfaces (layout::Services, base/Services.h); its windows,
// dialogs and pages never see it. What it keeps itself is the order of the component's
// life: construction, Initialize, the first show with the login, the end.
//
// Threads. CBase lives on the GUI thread (the host's); its interface calls and message
// handlers run there. Work that arrives on another thread and must reach a window is
// queued to the GUI thread through the shell (layout::Shell::RunOnGuiThread).
//
// Life. Constructed by the class factory (the settings database is opened and read, the
// per-user values read, the camera-query worker started), initialised by the container
// (Initialize: host window, folders, package, archive, event hub, camera event listener,
// watchdog), shown by kMsgLayoutShow (main window, login, background threads), ended by
// kMsgUnload (the shell's ExitProgram, which calls back the component's stop). The
// destructor runs only in an orderly teardown of the container.
//
// Collaborators (base/, each header with its contract: thread, waits, locks, units):
// layout::HubEvents (the hub registration and posts), layout::SettingsStorage (settings
// database, recording folder and space, web-server port), layout::DeviceServices (device
// list, camera search answers, camera workers), layout::LiveStreams (stream control, live
// windows, archive limits, the audible channel), layout::RecordingSpace,
// layout::ProgramUpdates (version checks, download, installer) and layout::Shell (host and
// main window, operator, floating messages, the GUI thread's queue, restart and end). A new
// service goes into the collaborator of its concern and, when a window needs it, into that
// concern's interface; CBase grows no forward for it.
//
// Extending. The main window, the login dialog and the picture notice register their
// factories in core/services/MainWindowLink.h; the search for cameras plugs in with
// DeviceServices::SetDeviceSearch.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "common/spine/MsgMgr.h"
#include "platform/com/com_object.h"

// What the accessors hand out; each header states its contract. The collaborators themselves
// live in CBase::Parts (Base.cpp), so that this header pulls in none of them.
class QObject;
class HelperProcessLauncher;
class OperationLogWriter;
namespace DbConvert {
class CDbConvertMgr;
}
namespace net {
class AddressChangeWatch;
}
namespace layout {
class DeviceServices;
class HubEvents;
class LiveStreams;
class ProgramUpdates;
class SerialWriter;
class SettingsStorage;
class Shell;
}  // namespace layout

// The dispatch interface of the class (no methods): its identifier is registered.
inline constexpr IID IID_IBase{0x2E74200D, 0x4DE5, 0x4397, {0x93, 0x22, 0x6F, 0x9F, 0x21, 0x24, 0x11, 0x11}};

class CBase : public com::Object<CBase, IkaFilter>, public CMsgMgr<CBase> {
 public:
  // The event hub is missing (kHubMissing of common/evtclient/EvtClient.h).
  static constexpr int32_t kErrNoComponent = 4054;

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

  // kMsgUnload: the program ends (the first time; later calls return at once).
  HRESULT OnMsg1xxx(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override;
  // kMsgLayoutShow, kMsgLayoutHide, kMsgHostResize
  HRESULT OnMsg2xxx(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override;
  // kMsgQueryInfo
  HRESULT OnMsg8xxx3(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3) override;

  // ---------------------------------------------------------------- the collaborators
  // Every narrow interface at once, for a window or page (base/Services.h).
  layout::Services Services() const;
  // The collaborators themselves, by concern (each header states its contract), for the
  // component's tests and benches.
  layout::Shell& Shell();
  layout::HubEvents& Events();
  layout::SettingsStorage& Settings();
  layout::DeviceServices& Cameras();
  layout::LiveStreams& Live();
  layout::ProgramUpdates& Updates();
  OperationLogWriter& OperationLog();
  // The writer of the registry values and the log rows (layout::SerialWriter's contract): a
  // reader of the log table off the GUI thread flushes it first.
  layout::SerialWriter& Writes();
  // The recording-index conversion of this start (started at construction).
  DbConvert::CDbConvertMgr& Conversion();
  HelperProcessLauncher& Watchdog();
  net::AddressChangeWatch& AddressWatch();

  // ---------------------------------------------------------------- the component's life
  // The first show makes the main window (through its factory), starts the
  // background threads and runs the login; later shows only place and show.
  HRESULT ShowMainWindow(int32_t show);
  // The device re-check and the address-change watch: the first show starts them (tests
  // may start them without one).
  void StartBackgroundThreads();
  // The converted recording index is ready: restart with the login kept (a
  // provisional login is not carried over). GUI thread.
  void RestartAfterConversion();
  // The cameras' first start: the device re-check, every bound tile's stream, the search's
  // answers. Once; the GUI thread.
  void StartCameras();
  // What waits behind the login window's first paint: the cameras (when the main window was
  // built) and the camera event web server, whose many threads would compete with the login's
  // build. Once; the GUI thread.
  void StartBehindLogin(bool cameras);
  // A watch that runs `work` once after a modal window's first paint, while it lives.
  static std::unique_ptr<QObject> AfterModalPaint(std::function<void()> work);

 private:
  // The operator of an automatic login, else the stand-in until the login dialog has run.
  void InitialLogin();
  // What the component stops and writes before the process ends (the shell's ExitProgram):
  // the logout row, the live video, the workers, the watchdog, the page list, the floating
  // messages and the database.
  void StopForExit(int32_t clearLogin);

  // The collaborators and the objects they lean on, in their construction order (Base.cpp).
  struct Parts;

  IkaFilterMgr* owner_ = nullptr;
  std::atomic<int32_t> shutdownOnce_{0};
  int32_t mainWindowCreated_ = 0;
  int32_t camerasStarted_ = 0;
  int32_t behindLoginStarted_ = 0;
  int32_t autoLoginUser_ = -1;
  int32_t automaticLogin_ = 0;
  std::string moduleFolder_;
  std::u16string workingFolder_;
  std::u16string componentFolder_;
  std::u16string recordIndexPath_;
  // Made before the constructor's body; the destructor's body stops their threads, then the
  // parts go in the reverse order of their making.
  std::unique_ptr<Parts> p_;
};
