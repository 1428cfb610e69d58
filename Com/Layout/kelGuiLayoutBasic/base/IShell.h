// The layout component's shell as its windows reach it: the main window and the host
// window around it, the operator logged in, the look (brand, dots per inch), floating
// messages, the monitors, the user-defined events, work queued to the GUI thread, and the
// end or restart of the program. layout::Shell (Shell.h) implements it; CBase hands it out.
//
//   shell.ShowFloatingMessage(nullptr, txt::kRecordingStopped, 0, 5000, key, false);
//   shell.RunOnGuiThread([page = QPointer(this)] { if (page) page->Refresh(); });
//
// Contract.
// - Thread: the GUI thread, for every operation, except RunOnGuiThread and the floating
//   messages (ShowFloatingMessage, CloseFloatingMessage, IsFloatingMessageShown): any
//   thread.
// - Waits: none, except RestartThroughLauncher and ExitProgram, which end the process
//   inside the call (a test's process end returns): the operation log and the settings
//   are written first, the live video and the workers stopped. A floating message is
//   shown by its own thread; the call does not wait for it.
// - Locks: the floating messages' own lock, inside each of their calls.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/com.h"

struct __ikaMainWindow;
struct UserRecord;
class CMonitorMgr;
class CxeUserDefEvtMgr;
class QWidget;
namespace __FloatingMsgWnd {
class CFloatingMsgWndMgr;
}

namespace layout {

// The keys of the floating messages more than one window shows or closes.
inline constexpr int64_t kWaitNoticeKey = 7700;
inline constexpr int64_t kStopPlaybackNoticeKey = 6600;
// The maximum recording size is beyond what the recording disk holds.
inline constexpr int64_t kRecordLimitNoticeKey = 6610;
// The camera event web server did not start at the program's start.
inline constexpr int64_t kWebServerNoticeKey = 6620;
// The pause before a restarted program starts.
inline constexpr int32_t kDefaultRestartDelayMs = 3000;

class IShell {
 public:
  // ---------------------------------------------------------------- windows
  // Null before the first show and in a component without a main window.
  virtual __ikaMainWindow* MainWindow() const = 0;
  // The owner of a message box: the given window, else the main window, else the host dialog.
  virtual QWidget* MessageOwner(QWidget* given) const = 0;
  // The host dialog's title := text (null: the system name).
  virtual void SetMainTitle(const char16_t* text) = 0;
  virtual void MinimizeHost() = 0;
  virtual void FitHostWindow() = 0;
  virtual bool IsPlaybackVisible() = 0;
  virtual CMonitorMgr& Monitors() = 0;
  virtual float DpiX() const = 0;
  virtual float DpiY() const = 0;
  // The brand by its build-time text: "Generic" 1, "Corvane" 2, "ovenal" 3, else 0.
  virtual int32_t Brand() const = 0;
  // "HideSysToolbarConfigBtns": the playback and configuration buttons are left out.
  virtual int32_t HideConfigButtons() const = 0;
  virtual const std::u16string& ModuleVersion() const = 0;

  // ---------------------------------------------------------------- the operator
  virtual const UserRecord& CurrentUser() const = 0;
  // The login dialog sets the operator it logged in.
  virtual void SetCurrentUser(const UserRecord& user) = 0;

  // ---------------------------------------------------------------- messages and events (any thread)
  virtual int64_t ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs,
                                      int64_t key, bool clickable) = 0;
  virtual void CloseFloatingMessage(int64_t key) = 0;
  virtual int32_t IsFloatingMessageShown(int64_t key) = 0;
  virtual __FloatingMsgWnd::CFloatingMsgWndMgr& FloatingMessages() = 0;
  virtual CxeUserDefEvtMgr& UserDefinedEvents() = 0;
  // Queues fn to the GUI thread; dropped when the component is gone first.
  virtual void RunOnGuiThread(std::function<void()> fn) = 0;

  // ---------------------------------------------------------------- the end
  // Logs the logout, stops the live video and the workers, then ends the process.
  virtual void ExitProgram(int32_t clearLogin) = 0;
  // Restarts through the launcher after delayMs (0 or less: 3000), `program` null: the host
  // program; clearLogin 0 logs the same operator in once. -1 when the launcher cannot start
  // (nothing changed); otherwise the process ends inside.
  virtual pid_t RestartThroughLauncher(const char16_t* program, int32_t delayMs, int32_t clearLogin) = 0;

 protected:
  virtual ~IShell() = default;
};

}  // namespace layout
