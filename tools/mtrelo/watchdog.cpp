#include "tools/mtrelo/watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/appdata/autologin_token.h"
#include "common/appdata/data_folder.h"
#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"
#include "platform/win/ticks.h"
#include "platform/win/trace.h"

namespace watchdog {
namespace {

int PidfdOpen(pid_t pid) { return pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1; }

std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace

std::string ResourceLog::FormatLine(const ResourceSample& s, time_t when) {
  struct tm tm {};
  int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
  if (localtime_r(&when, &tm)) {
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
  }
  char head[320];
  std::snprintf(head, sizeof head,
                "[%04d/%02d/%02d %02d:%02d:%02d], [CPU=>%f], [Memory=>Ttl:%" PRIu64 "K, Free:%" PRIu64
                "K], [HDD=>Ttl:%" PRIu64 "K, Free:%" PRIu64 "K, RecPath:",
                year, month, day, hour, minute, second, s.cpuPercent, s.memTotal >> 10, s.memAvailable >> 10,
                s.diskTotal >> 10, s.diskFree >> 10);
  return std::string(head) + Printable(s.recordingPath) + "]\n";
}

std::string ResourceLog::Path() { return storage::DataFolder() + "/mtrelo.log"; }

Watchdog::Watchdog(const helpers::WatchdogArgs& args, int passMs) : args_(args), passMs_(passMs > 0 ? passMs : 150) {}

ResourceSample Watchdog::Measure() {
  ResourceSample s;
  s.cpuPercent = lastCpu_;
  net::MemoryStatus mem;
  if (net::ReadMemoryStatus(&mem)) {
    s.memTotal = mem.total_bytes;
    s.memAvailable = mem.available_bytes;
  }
  if (!args_.recordingPathValue.empty()) {
    if (auto key = reg::Key::Open(HKEY_CURRENT_USER, args_.userKeyRoot))
      s.recordingPath = key->GetString(args_.recordingPathValue).value_or("");
  }
  // No folder stored yet: the volume the default folder would be made on.
  const std::string volume = s.recordingPath.empty() ? storage::DefaultUserFolder("Record") : s.recordingPath;
  net::VolumeSpace space;
  if (net::ReadVolumeSpace(volume, &space)) {
    s.diskTotal = space.total_bytes;
    s.diskFree = space.free_to_caller_bytes;
  }
  return s;
}

void ResourceLog::Append(const ResourceSample& s) {
  const std::string path = Path();
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!std::filesystem::exists(dir, ec) && std::filesystem::create_directories(dir, ec))
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  const std::string line = FormatLine(s, std::time(nullptr));
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    TRELO_TRACE(trace::kWarn, "the log line was lost (%s)", std::strerror(errno));
  if (fd >= 0) ::close(fd);
}

void Watchdog::ReapChildren() {
  for (auto it = children_.begin(); it != children_.end();) {
    if (ipc::WaitForExit(*it, 0)) it = children_.erase(it);
    else ++it;
  }
}

bool Watchdog::OnHostGone() {
  auto key = reg::Key::Create(HKEY_CURRENT_USER, args_.userKeyRoot);
  const uint32_t restarter = key ? key->GetDword(helpers::kValueRestarter).value_or(0) : 0;
  if (restarter == 0) {
    TRELO_TRACE(trace::kInfo, "the host ended in order; the watchdog ends too");
    return false;
  }
  const int64_t user = helpers::CopyCurrentUserToAutoLogin(args_.userKeyRoot, args_.curUserValue, args_.autoLoginValue);
  if (user > 0) storage::autologin::Write(static_cast<int32_t>(user));
  ResourceLog::Append(Measure());

  const size_t slash = args_.exePath.find_last_of('/');
  const std::string folder = slash == 0 ? "/" : args_.exePath.substr(0, slash);
  DWORD err = 0;
  pid_t pid = ipc::Spawn(args_.exePath, {}, 0, &err, folder);
  if (pid <= 0) {
    TRELO_TRACE(trace::kError, "%s cannot be started (%u)", args_.exePath.c_str(), err);
    return true;
  }
  // The host runs at the usual priority, not at the watchdog's lower one, where the system allows it.
  if (getpriority(PRIO_PROCESS, 0) > 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 0) != 0)
    TRELO_TRACE(trace::kInfo, "the host keeps the watchdog's priority (%s)", std::strerror(errno));
  children_.push_back(pid);
  TRELO_TRACE(trace::kWarn, "the host died; started %s again (process %d)", args_.exePath.c_str(), pid);
  return true;
}

int Watchdog::WatchdogMain() {
  pid_t host = args_.pid > 0 ? args_.pid : getppid();
  if (host <= 1) host = 0;
  int fd = PidfdOpen(host);
  bool gone = host > 0 && fd < 0;  // it died before the first look
  for (;;) {
    if (std::optional<double> v = cpu_.Sample()) lastCpu_ = *v;
    ReapChildren();
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      int r = poll(&p, 1, passMs_);
      if (r == 0 || (r < 0 && errno == EINTR)) continue;
      ::close(fd);
      fd = -1;
      ipc::WaitForExit(host, 0);  // reaps it when it was one of ours
      children_.erase(std::remove(children_.begin(), children_.end(), host), children_.end());
      gone = true;
    }
    if (gone) {
      gone = false;
      host = 0;
      if (!OnHostGone()) return 0;
      continue;
    }
    // No host yet: the next one is whoever holds the host's endpoint.
    pid_t owner = ipc::EndpointOwner(args_.HostEndpoint());
    if (owner > 0 && owner != getpid()) {
      fd = PidfdOpen(owner);
      if (fd >= 0) {
        host = owner;
        TRELO_TRACE(trace::kInfo, "watching the host, process %d", host);
        continue;
      }
    }
    Sleep(static_cast<DWORD>(passMs_));
  }
}

}  // namespace watchdog
