// mtrelo '<JSON>': the watchdog the layout component starts (tools/mtrelo/watchdog.h; the
// argument: common/helpers/helper_args.h, WatchdogArgs). Ends with 0 when the host ended in
// order or another watchdog of this user already watches, 2 for a missing or bad argument.
#include "common/helpers/helper_args.h"
#include "platform/ipc/ipc.h"
#include "platform/win/trace.h"
#include "tools/mtrelo/watchdog.h"

int main(int argc, char** argv) {
  helpers::WatchdogArgs args;
  HRESULT parsed = argc >= 2 ? args.Parse(argv[1]) : helpers::kArgsMissing;
  if (parsed != 0 || args.exePath[0] != '/' || args.userKeyRoot.empty()) {
    TRELO_TRACE(trace::kError, "%s", parsed == helpers::kArgsMissing ? "no argument" : "bad argument");
    return 2;
  }
  // Two watchdogs would start two hosts.
  ipc::SingleInstance instance(helpers::kWatchdogProgram);
  if (!instance.held()) {
    TRELO_TRACE(trace::kInfo, "another watchdog watches already");
    return 0;
  }
  return watchdog::Watchdog(args).WatchdogMain();
}
