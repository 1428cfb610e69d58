// The layout component's shell (layout::IShell): the host window and the main window in it,
// the operator logged in, the look (brand, dots per inch, version), the floating messages,
// the monitors, the user-defined events, the queue to the GUI thread, and the restart and the
// end of the program. CBase owns one and hands it out; a test makes one without CBase.
//
//   layout::Shell shell(component, &writes, &monitorTable, [&](int32_t clear) { ...stop... });
//   shell.AttachHost(hostWindow);             // Initialize
//   shell.SetMainWindow(factory(services, parent));
//   shell.RunOnGuiThread([] { ... });         // any thread
//
// Contract: IShell's (base/IShell.h). Besides it:
// - Thread: the GUI thread for every operation of its own, except SetProcessExit (before the
//   component runs, a test's). The constructor makes the GUI thread's queue when it runs on
//   the GUI thread; made elsewhere, RunOnGuiThread drops its work.
// - Waits: ExitProgram calls the component's stop (it waits for the workers it stops), then
//   ends the process; RestartThroughLauncher waits for the queued writes before it writes
//   the one-time login token.
// - Locks: none of its own.
#pragma once
#include <QRect>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/FloatingMsgWnd.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/UserDefEvtMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "platform/com/wintypes.h"

class QObject;
class QWidget;
class QString;
class CDbSqlite;

namespace layout {

class SerialWriter;

class Shell final : public IShell {
 public:
  // The component's stop at the end of the program, before the process ends: the workers
  // stopped and what the component keeps written. clearLogin as ExitProgram's.
  using Stop = std::function<void(int32_t clearLogin)>;

  // `component`: the narrow interfaces of the component around the shell (the restart notice
  // is handed them; the settings give the system name, the log takes the user events' rows);
  // read when used, so its shell member may be set after this is made. `writes` (may be null)
  // is waited for before a restart writes the login token; `monitorTable` is the
  // MultiMonitor table (may be null: no rows). Each outlives the shell.
  Shell(const Services& component, SerialWriter* writes, CDbSqlite* monitorTable, Stop stop);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // How the process ends (tests replace it; the default is _exit with the code).
  static void SetProcessExit(std::function<void(int code)> exit);
  // The brand by its build-time text: "Generic" 1, "Corvane" 2, "ovenal" 3, else 0.
  static int32_t SelectBrand(const char16_t* text, std::u16string* brandText);

  // ---------------------------------------------------------------- set by the component
  // The host's child window (null: none); the dots per inch from its screen.
  void AttachHost(HWND host);
  HWND HostWindow() const { return hostWindow_; }
  // The host window's dialog (null before AttachHost or once it is gone).
  QWidget* HostDialog() const;
  void SetLook(std::u16string version, int32_t brand, int32_t hideConfigButtons);
  void SetMainWindow(std::unique_ptr<__ikaMainWindow> window) { mainWindow_ = std::move(window); }
  // The main window goes (the component's end, after the live video).
  void CloseMainWindow() { mainWindow_.reset(); }
  void PlaceMainWindow(const RECT& rect, bool repaint);
  // The queue to the GUI thread is closed: later work is dropped.
  void CloseGuiQueue();
  // Until the login dialog has run, the operator is a stand-in (no login or logout row).
  void SetPreliminaryLogin(bool on) { preliminaryLogin_ = on; }
  int32_t IsPreliminaryLogin() const { return preliminaryLogin_ ? 1 : 0; }
  // The operator's name, as the operation log writes it.
  QString CurrentUserName() const;
  CStartupNotice& StartupNotice() { return startupNotice_; }

  // ---------------------------------------------------------------- IShell
  __ikaMainWindow* MainWindow() const override { return mainWindow_.get(); }
  QWidget* MessageOwner(QWidget* given) const override;
  void SetMainTitle(const char16_t* text) override;
  void MinimizeHost() override;
  void FitHostWindow() override;
  bool IsPlaybackVisible() override { return mainWindow_ && mainWindow_->IsPlaybackVisible(); }
  CMonitorMgr& Monitors() override { return monitors_; }
  float DpiX() const override { return dpiX_; }
  float DpiY() const override { return dpiY_; }
  int32_t Brand() const override { return brand_; }
  int32_t HideConfigButtons() const override { return hideConfigButtons_; }
  const std::u16string& ModuleVersion() const override { return moduleVersion_; }
  const UserRecord& CurrentUser() const override { return currentUser_; }
  void SetCurrentUser(const UserRecord& user) override { currentUser_ = user; }
  int64_t ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs, int64_t key,
                              bool clickable) override;
  void CloseFloatingMessage(int64_t key) override { floating_.CloseByKey(key); }
  int32_t IsFloatingMessageShown(int64_t key) override { return floating_.IsShown(key); }
  __FloatingMsgWnd::CFloatingMsgWndMgr& FloatingMessages() override { return floating_; }
  CxeUserDefEvtMgr& UserDefinedEvents() override { return userEvents_; }
  void RunOnGuiThread(std::function<void()> fn) override;
  void ExitProgram(int32_t clearLogin) override;
  pid_t RestartThroughLauncher(const char16_t* program, int32_t delayMs, int32_t clearLogin) override;

 private:
  const Services& component_;
  SerialWriter* writes_;
  Stop stop_;
  QObject* guiContext_ = nullptr;
  HWND hostWindow_ = nullptr;
  QRect hostRect_;
  float dpiX_ = 1.0f;
  float dpiY_ = 1.0f;
  std::u16string moduleVersion_;
  int32_t brand_ = 0;
  int32_t hideConfigButtons_ = 0;
  std::unique_ptr<__ikaMainWindow> mainWindow_;
  UserRecord currentUser_;
  bool preliminaryLogin_ = false;
  CMonitorMgr monitors_;
  // Closed after the user events (they show floating messages).
  __FloatingMsgWnd::CFloatingMsgWndMgr floating_;
  CxeUserDefEvtMgr userEvents_;
  CStartupNotice startupNotice_{this};  // while the stand-in operator waits for the login
};

}  // namespace layout
