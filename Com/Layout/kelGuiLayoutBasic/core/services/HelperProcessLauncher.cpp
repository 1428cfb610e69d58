/*
 * Keeps one watchdog process at a time and records its id in the registry so that the next start
 * can find it. Start adopts the recorded process if it is still a watchdog, and otherwise launches
 * one and records it; Stop clears the record before it ends the process. Registry writes go
 * through the serial writer when there is one, while the read in Start is direct.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/HelperProcessLauncher.h"

#include <unistd.h>

#include "Com/Layout/kelGuiLayoutBasic/core/services/ProductKeys.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "platform/gui/text.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/win/trace.h"

namespace {

constexpr DWORD kStopGraceMs = 1000;

void WriteRestarter(uint32_t value) {
  auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
  if (!key || key->SetDword(layout::kValueRestarter, value) != 0)
    TRELO_TRACE(trace::kWarn, "%s not written", layout::kValueRestarter);
}

uint32_t ReadRestarter() {
  auto key = reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey);
  // A missing key or value reads as 0, which Start takes as no earlier watchdog.
  if (!key) return 0;
  return key->GetDword(layout::kValueRestarter).value_or(0);
}

}  // namespace

std::string HelperProcessLauncher::BuildArgument(const WatchdogArgs& args) {
  helpers::WatchdogArgs w;
  w.hwnd = args.hostWindow;
  w.wndName = text::Utf16ToUtf8(args.windowName);
  w.exePath = helpers::ProgramPath(args.programFolder, helpers::kHostProgram);
  w.userKeyRoot = layout::kProductKey;
  w.curUserValue = layout::kValueLoginUser;
  w.autoLoginValue = layout::kValueAutoLoginUser;
  w.recordingPathValue = layout::kValueRecordingPath;
  w.pid = static_cast<int32_t>(::getpid());
  return w.ToJson();
}

bool HelperProcessLauncher::IsWatchdogProcess(pid_t pid) {
  return helpers::IsHelperRunning(pid, helpers::kWatchdogProgram);
}

HRESULT HelperProcessLauncher::Start(const WatchdogArgs& args) {
  if (started_) return S_OK;
  if (args.programFolder.empty()) return E_FAIL;
  program_ = helpers::ProgramPath(args.programFolder, helpers::kWatchdogProgram);
  // Set before the adoption check, so after an adoption ProgramPath and Argument tell what would
  // have been launched, not what the running process was given.
  argument_ = BuildArgument(args);

  const uint32_t earlier = ReadRestarter();
  if (earlier != 0 && IsWatchdogProcess(static_cast<pid_t>(earlier))) {
    // The watchdog that restarted us keeps watching.
    pid_ = static_cast<pid_t>(earlier);
    spawned_ = false;
    started_ = true;
    TRELO_TRACE(trace::kInfo, "watchdog %d of an earlier start keeps watching", int(pid_));
    return S_OK;
  }
  if (earlier != 0) TRELO_TRACE(trace::kInfo, "recorded watchdog %u is gone; starting a new one", unsigned(earlier));

  DWORD error = 0;
  const pid_t pid = helpers::StartHelper(args.programFolder, helpers::kWatchdogProgram, argument_, kNice, &error);
  if (pid <= 0) {
    TRELO_TRACE(trace::kWarn, "%s not started (%u)", program_.c_str(), unsigned(error));
    return E_FAIL;
  }
  pid_ = pid;
  spawned_ = true;
  started_ = true;
  WriteProcessId(static_cast<uint32_t>(pid));
  return S_OK;
}

void HelperProcessLauncher::WriteProcessId(uint32_t value) {
  if (writes_)
    writes_->Post([value] { WriteRestarter(value); });
  else
    WriteRestarter(value);
}

void HelperProcessLauncher::Stop() {
  if (!started_) return;
  // First the value: a watchdog that sees the window go now knows it was no crash.
  WriteProcessId(0);
  // Post only queues the write; without this wait the process could be stopped while the old id is
  // still recorded.
  if (writes_) writes_->Flush();
  // An own child is stopped unchecked; an adopted id is tested again, because its process may have
  // ended since Start and the number passed to another program.
  if (spawned_ || IsWatchdogProcess(pid_)) {
    if (!ipc::Stop(pid_, kStopGraceMs)) TRELO_TRACE(trace::kWarn, "watchdog %d did not end", int(pid_));
  }
  pid_ = 0;
  spawned_ = false;
  started_ = false;
}
