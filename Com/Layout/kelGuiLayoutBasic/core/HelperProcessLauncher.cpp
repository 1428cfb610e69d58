#include "Com/Layout/kelGuiLayoutBasic/core/HelperProcessLauncher.h"

#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/core/ProductKeys.h"
#include "platform/gui/text.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/win/trace.h"

namespace {

constexpr DWORD kStopGraceMs = 1000;

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

void WriteRestarter(uint32_t value) {
  auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
  if (!key || key->SetDword(layout::kValueRestarter, value) != 0)
    trace::Write(trace::kWarn, "HelperProcessLauncher: %s not written", layout::kValueRestarter);
}

uint32_t ReadRestarter() {
  auto key = reg::Key::Open(HKEY_CURRENT_USER, layout::kProductKey);
  if (!key) return 0;
  return key->GetDword(layout::kValueRestarter).value_or(0);
}

}  // namespace

std::string HelperProcessLauncher::BuildArgument(const WatchdogArgs& args) {
  Json::Value v(Json::objectValue);
  v["Hwnd"] = Json::Int64(args.hostWindow);
  v["WndName"] = text::Utf16ToUtf8(args.windowName);
  v["ExePath"] = args.programFolder + "/" + kHostProgramName;
  v["RKeyUser_Root"] = layout::kProductKey;
  v["RKeyUser_CurUserId"] = layout::kValueLoginUser;
  v["RKeyUser_AutoLoginUserId"] = layout::kValueAutoLoginUser;
  v["RKeyUser_RecordingPath"] = layout::kValueRecordingPath;
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

bool HelperProcessLauncher::IsWatchdogProcess(pid_t pid, const std::string& program) {
  if (pid <= 0 || !ipc::IsAlive(pid)) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st;
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  char exe[PATH_MAX];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  return RealPath(program) == exe;
}

HRESULT HelperProcessLauncher::Start(const WatchdogArgs& args) {
  if (started_) return S_OK;
  if (args.programFolder.empty()) return E_FAIL;
  program_ = args.programFolder + "/" + kProgramName;
  argument_ = BuildArgument(args);

  const uint32_t earlier = ReadRestarter();
  if (earlier != 0 && IsWatchdogProcess(static_cast<pid_t>(earlier), program_)) {
    // The watchdog that restarted us keeps watching.
    pid_ = static_cast<pid_t>(earlier);
    spawned_ = false;
    started_ = true;
    trace::Write(trace::kInfo, "HelperProcessLauncher: watchdog %d of an earlier start keeps watching", int(pid_));
    return S_OK;
  }
  if (earlier != 0)
    trace::Write(trace::kInfo, "HelperProcessLauncher: recorded watchdog %u is gone; starting a new one",
                 unsigned(earlier));

  DWORD error = 0;
  const pid_t pid = ipc::Spawn(program_, {argument_}, kNice, &error);
  if (pid <= 0) {
    trace::Write(trace::kWarn, "HelperProcessLauncher: %s not started (%u)", program_.c_str(), unsigned(error));
    return E_FAIL;
  }
  pid_ = pid;
  spawned_ = true;
  started_ = true;
  WriteRestarter(static_cast<uint32_t>(pid));
  return S_OK;
}

void HelperProcessLauncher::Stop() {
  if (!started_) return;
  // First the value: a watchdog that sees the window go now knows it was no crash.
  WriteRestarter(0);
  if (spawned_ || IsWatchdogProcess(pid_, program_)) {
    if (!ipc::Stop(pid_, kStopGraceMs))
      trace::Write(trace::kWarn, "HelperProcessLauncher: watchdog %d did not end", int(pid_));
  }
  pid_ = 0;
  spawned_ = false;
  started_ = false;
}
