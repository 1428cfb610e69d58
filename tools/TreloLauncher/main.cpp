// TreloLauncher '{"exe": "/abs/path/program", "elapse": ms, "waitPid": pid}': waits until the
// process waitPid has ended (at most kMaxWaitMs) and at least `elapse` ms have passed (below 1:
// 3000), then starts the program, without arguments, in its own folder, and ends. A client that
// restarts itself passes its own process id, so the new instance never starts while the old one
// still holds its single-instance lock, however slowly it shuts down.
// Exit code: 0 started; 1 nothing started (bad argument, a program path that is not absolute,
// or the program could not be started).
#include <unistd.h>

#include <string>

#include "common/helpers/helper_args.h"
#include "platform/ipc/ipc.h"
#include "platform/win/ticks.h"
#include "platform/win/trace.h"

namespace {
constexpr DWORD kMaxWaitMs = 120000;  // a process that does not end by then is left behind
}

int main(int argc, char** argv) {
  const uint64_t started = GetTickCount64();
  helpers::CJsonParamMgr reader;
  if (argc < 2 || reader.Load(argv[1]) != 0) {
    TRELO_TRACE(trace::kError, "no usable argument; nothing started");
    return 1;
  }
  const helpers::LauncherArgs& args = reader.Params();
  const size_t slash = args.exe.find_last_of('/');
  if (args.exe[0] != '/' || slash == std::string::npos || slash + 1 == args.exe.size()) {
    TRELO_TRACE(trace::kError, "%s is not an absolute program path; nothing started", args.exe.c_str());
    return 1;
  }
  const std::string folder = slash == 0 ? "/" : args.exe.substr(0, slash);

  if (args.waitPid > 0 && args.waitPid != getpid()) {
    if (!ipc::WaitForExit(args.waitPid, kMaxWaitMs))
      TRELO_TRACE(trace::kWarn, "process %d still runs after %u ms; starting anyway", args.waitPid, kMaxWaitMs);
  }
  const uint64_t waited = GetTickCount64() - started;
  if (waited < static_cast<uint64_t>(args.elapse)) Sleep(static_cast<DWORD>(args.elapse - waited));

  DWORD err = 0;
  pid_t pid = ipc::Spawn(args.exe, {}, 0, &err, folder);
  if (pid <= 0) {
    TRELO_TRACE(trace::kError, "%s cannot be started (%u)", args.exe.c_str(), err);
    return 1;
  }
  TRELO_TRACE(trace::kInfo, "started %s (process %d)", args.exe.c_str(), pid);
  return 0;
}
