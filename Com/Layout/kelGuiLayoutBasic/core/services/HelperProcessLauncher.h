// Starts the watchdog program "mtrelo" from the program folder, which restarts the
// host when its window disappears, and stops it at the end of the program.
//
//   HelperProcessLauncher watchdog;
//   WatchdogArgs a{hostValue, u"Trelo Lite", programFolder};
//   watchdog.Start(a);     // 0, or E_FAIL when the program cannot be started
//   ...
//   watchdog.Stop();       // the registry value back to 0, the process ended by its id
//
// The command line is the program and one argument, a JSON object written by the
// JSON writer: {"Hwnd", "WndName", "ExePath", "RKeyUser_Root", "RKeyUser_CurUserId",
// "RKeyUser_AutoLoginUserId", "RKeyUser_RecordingPath"} and "Pid", this process, which
// the watchdog watches (common/helpers/helper_args.h).
// The watchdog runs at nice +5. Its process id is kept in the per-user registry
// value "TreloRestarterProcessHandle" (non-zero while the program runs): a
// watchdog left running by an earlier start of the program (the one that
// restarted it) is adopted rather than doubled, but only when that id still
// names a live "mtrelo" of this user; a stale id starts a new watchdog and is
// never signalled.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/com/com.h"

struct WatchdogArgs {
  int64_t hostWindow = 0;       // "Hwnd": the host window's handle value, whole
  std::u16string windowName;    // "WndName": the title the watchdog watches
  std::string programFolder;    // "mtrelo" and the host "trelo" live there
};

namespace layout {
class SerialWriter;
}

class HelperProcessLauncher {
 public:
  static constexpr int kNice = 5;

  HelperProcessLauncher() = default;
  // The registry value is written through `writes` (the program's serial writer, which
  // outlives this): Start hands it over and goes on; Stop waits for it (the end of the
  // program) before it ends the watchdog. Without one, in place.
  explicit HelperProcessLauncher(layout::SerialWriter* writes) : writes_(writes) {}
  ~HelperProcessLauncher() = default;  // the watchdog process is left alone
  HelperProcessLauncher(const HelperProcessLauncher&) = delete;
  HelperProcessLauncher& operator=(const HelperProcessLauncher&) = delete;

  // 0 when started or already started; E_FAIL when the program cannot be started.
  HRESULT Start(const WatchdogArgs& args);
  // When started: the registry value := 0 and the watchdog is ended (SIGTERM, then
  // SIGKILL) and reaped.
  void Stop();

  bool IsStarted() const { return started_; }
  pid_t ProcessId() const { return pid_; }
  const std::string& ProgramPath() const { return program_; }
  const std::string& Argument() const { return argument_; }

  // The JSON argument for the arguments (one line).
  static std::string BuildArgument(const WatchdogArgs& args);
  // Whether pid is a live watchdog of this user.
  static bool IsWatchdogProcess(pid_t pid);

 private:
  void WriteProcessId(uint32_t value);

  layout::SerialWriter* writes_ = nullptr;
  std::string program_;
  std::string argument_;
  pid_t pid_ = 0;
  bool spawned_ = false;  // ours to reap
  bool started_ = false;
};
