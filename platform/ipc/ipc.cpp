#include "ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <cctype>

#include "platform/win/trace.h"

extern char** environ;

namespace ipc {

namespace {

constexpr size_t kHeader = 24;

std::string FolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/Corvane";
  return "/tmp/corvane-" + std::to_string(getuid());
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void PutU64(char* p, uint64_t v) { std::memcpy(p, &v, 8); }
uint64_t GetU64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

std::string RuntimeFolder() {
  std::string folder = FolderPath();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    trace::Write(trace::kError, "ipc: cannot create %s: %s", folder.c_str(), std::strerror(errno));
  struct stat st;
  // A folder someone else owns could let them read or spoof our messages.
  if (lstat(folder.c_str(), &st) == 0 && (st.st_uid != getuid() || !S_ISDIR(st.st_mode)))
    trace::Write(trace::kError, "ipc: %s is not ours", folder.c_str());
  return folder;
}

std::string EndpointPath(const std::string& title) {
  std::string name;
  for (unsigned char c : title) name += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? char(c) : '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  if (name.size() > 80) name.resize(80);
  return RuntimeFolder() + "/" + name + ".sock";
}

Listener::~Listener() { Stop(); }

bool Listener::Start(const std::string& title, std::function<void(const Message&)> handler) {
  Stop();
  std::string path = EndpointPath(title);
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EADDRINUSE) {
      close(fd);
      return false;
    }
    // Someone listens, or a socket file was left by a process that died.
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (live || unlink(path.c_str()) != 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return false;
    }
  }
  if (pipe2(wake_, O_CLOEXEC) != 0) {
    close(fd);
    unlink(path.c_str());
    return false;
  }
  fd_ = fd;
  path_ = path;
  thread_ = std::thread([this, handler = std::move(handler)] {
    std::vector<char> buf(kHeader + kMaxPayload);
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      char control[CMSG_SPACE(sizeof(ucred))];
      iovec iov{buf.data(), buf.size()};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
      if (n < static_cast<ssize_t>(kHeader)) continue;
      Message m;
      m.message = GetU64(buf.data());
      m.wparam = GetU64(buf.data() + 8);
      m.lparam = static_cast<int64_t>(GetU64(buf.data() + 16));
      m.payload.assign(buf.data() + kHeader, size_t(n) - kHeader);
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
          ucred cred;
          std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
          // Only this user's processes may post; the folder is ours too, this is belt and braces.
          if (cred.uid != getuid()) goto next;
          m.sender = cred.pid;
        }
      }
      handler(m);
    next:;
    }
  });
  return true;
}

void Listener::Stop() {
  if (fd_ < 0) return;
  char b = 1;
  (void)!write(wake_[1], &b, 1);
  if (thread_.joinable()) thread_.join();
  close(fd_);
  close(wake_[0]);
  close(wake_[1]);
  unlink(path_.c_str());
  fd_ = -1;
}

bool Post(const std::string& title, uint64_t message, uint64_t wparam, int64_t lparam, const std::string& payload) {
  if (payload.size() > kMaxPayload) return false;
  sockaddr_un addr;
  if (!FillAddress(EndpointPath(title), &addr)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string buf(kHeader, '\0');
  PutU64(buf.data(), message);
  PutU64(buf.data() + 8, wparam);
  PutU64(buf.data() + 16, static_cast<uint64_t>(lparam));
  buf += payload;
  // A full receiver queue blocks for a moment rather than dropping the message.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  ssize_t n = sendto(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  close(fd);
  return n == static_cast<ssize_t>(buf.size());
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire(const std::string& name) {
  Release();
  std::string path = EndpointPath(name) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool Spawn(const std::vector<std::string>& argv, int nice_value, pid_t* pid, std::string* error) {
  if (argv.empty() || !pid) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawn has no niceness attribute: the child inherits ours, so raise ours
  // for the moment of the spawn and restore it. Lowering back needs no privilege
  // only when we raised it ourselves, so a negative value is refused.
  if (nice_value < 0) {
    if (error) *error = "negative nice value";
    return false;
  }
  errno = 0;
  int before = getpriority(PRIO_PROCESS, 0);
  static std::mutex spawn_lock;  // NOLINT: our niceness is process-wide state
  std::lock_guard<std::mutex> guard(spawn_lock);
  if (nice_value) setpriority(PRIO_PROCESS, 0, before + nice_value);
  int rc = posix_spawn(pid, args[0], nullptr, nullptr, args.data(), environ);
  if (nice_value) setpriority(PRIO_PROCESS, 0, before);
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return false;
  }
  return true;
}

bool IsRunning(pid_t pid) {
  if (pid <= 0) return false;
  int status;
  if (waitpid(pid, &status, WNOHANG) == pid) return false;  // it was our child and has ended
  return kill(pid, 0) == 0 || errno == EPERM;
}

bool WaitExit(pid_t pid, int timeout_ms, int* status) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      if (status) *status = st;
      return true;
    }
    if (r < 0 && errno == ECHILD) {
      // Not our child: watch it by existence.
      if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(10000);
  }
}

bool Stop(pid_t pid, int grace_ms) {
  if (pid <= 0) return false;
  if (kill(pid, SIGTERM) != 0) return errno == ESRCH;
  if (WaitExit(pid, grace_ms)) return true;
  kill(pid, SIGKILL);
  return WaitExit(pid, 5000);
}

}  // namespace ipc
