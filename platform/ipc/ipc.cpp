#include "platform/ipc/ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/com/com.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

extern char** environ;

namespace ipc {
namespace {

constexpr const char* kCompany = "Corvane";
constexpr uint32_t kMagic = 0x50495254;  // "TRIP"

struct Header {
  uint32_t magic;
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  uint32_t size;
  uint32_t reserved;
};
static_assert(sizeof(Header) == 32);

// *got (when given) counts the bytes that did arrive, so a caller can tell a peer that sent
// nothing from one that stopped half-way.
bool ReadAll(int fd, void* buf, size_t n, size_t* got = nullptr) {
  auto* p = static_cast<char*>(buf);
  if (got) *got = 0;
  while (n) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    if (got) *got += size_t(r);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, size_t n) {
  auto* p = static_cast<const char*>(buf);
  while (n) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

void SetTimeouts(int fd, DWORD ms) {
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool MakeAddress(std::string_view name, sockaddr_un* addr) {
  std::string path = EndpointPath(name);
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// 0 when something accepted the connection, else the errno of connect.
int TryConnect(const sockaddr_un& addr, int* out_fd) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    close(fd);
    return e;
  }
  if (out_fd) *out_fd = fd;
  else close(fd);
  return 0;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Exit codes of children reaped before anyone asked for them.
std::mutex g_reaped_mutex;
std::map<pid_t, int> g_reaped;

int CodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// 1: our child and it ended (code set); 0: our child, running; -1: not our child.
int ReapChild(pid_t pid, int* code) {
  // One lock across the lookup and the reap: a watch thread and a waiter may reap the same child at once, and
  // the one that loses the waitpid race must still find the code the other stored.
  std::lock_guard lk(g_reaped_mutex);
  auto it = g_reaped.find(pid);
  if (it != g_reaped.end()) {
    if (code) *code = it->second;
    return 1;
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 0;
  if (r < 0) return -1;
  g_reaped[pid] = CodeOf(status);
  if (code) *code = g_reaped[pid];
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- folders and names
std::string RuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = xdg && *xdg ? std::string(xdg) + "/" + kCompany
                                : std::string("/tmp/") + kCompany + "-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    TRELO_TRACE(trace::kError, "cannot create %s: %s", dir.c_str(), std::strerror(errno));
    return {};
  }
  // In a shared folder such as /tmp the folder must be ours and closed to others.
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077)) {
    TRELO_TRACE(trace::kError, "%s is not a private folder of this user; not used", dir.c_str());
    return {};
  }
  return dir;
}

std::string EndpointPath(std::string_view name) {
  std::string dir = RuntimeDir();
  if (dir.empty() || name.empty()) return {};
  std::string file;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
      file += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      file += hex;
    }
  }
  if (file[0] == '.') file = "%2E" + file.substr(1);
  // Socket paths are short: a long name keeps its start and gets a hash of the whole.
  if (dir.size() + 1 + file.size() + 5 > 100) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
    size_t keep = dir.size() + 1 + 17 + 5 < 100 ? 100 - (dir.size() + 1 + 17 + 5) : 0;
    file = file.substr(0, keep) + tail;
  }
  return dir + "/" + file + ".sock";
}

// ---------------------------------------------------------------- endpoints
std::unique_ptr<Listener> Listener::Create(std::string_view name, Handler handler, DWORD* error) {
  auto fail = [&](DWORD e) -> std::unique_ptr<Listener> {
    if (error) *error = e;
    return nullptr;
  };
  sockaddr_un addr;
  if (!handler || !MakeAddress(name, &addr)) return fail(ERROR_INVALID_PARAMETER);
  int e = TryConnect(addr, nullptr);
  if (e == 0) return fail(ERROR_ALREADY_EXISTS);
  if (e == ECONNREFUSED) unlink(addr.sun_path);  // left by a listener that died
  std::unique_ptr<Listener> l(new Listener);
  l->path_ = addr.sun_path;
  l->handler_ = std::move(handler);
  l->fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (l->fd_ < 0) return fail(ERROR_NO_SYSTEM_RESOURCES);
  if (bind(l->fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail(errno == EADDRINUSE ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
  chmod(addr.sun_path, 0600);
  if (listen(l->fd_, 64) != 0) return fail(ERROR_NO_SYSTEM_RESOURCES);
  struct stat st;
  if (stat(addr.sun_path, &st) == 0) l->ino_ = st.st_ino;
  l->wake_ = eventfd(0, EFD_CLOEXEC);
  if (l->wake_ < 0) return fail(ERROR_NO_SYSTEM_RESOURCES);
  l->thread_ = std::thread([p = l.get()] { p->Run(); });
  if (error) *error = 0;
  return l;
}

std::unique_ptr<Listener> Listener::ForWindow(std::string_view name, HWND hwnd, DWORD* error) {
  return Create(
      name,
      [hwnd](Message& m) {
        auto shared = std::make_shared<Message>(std::move(m));
        UINT msg = shared->message;
        WPARAM wp = shared->wParam;
        if (!win::PostMessagePayload(hwnd, msg, wp, std::move(shared)))
          TRELO_TRACE(trace::kWarn, "message 0x%X for a window that is gone, dropped", msg);
      },
      error);
}

Listener::~Listener() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    ssize_t ignored = write(wake_, &one, sizeof one);
    (void)ignored;
    thread_.join();
  }
  if (fd_ >= 0) close(fd_);
  if (wake_ >= 0) close(wake_);
  // Only our own socket: a newer listener may have replaced a stale one meanwhile.
  struct stat st;
  if (!path_.empty() && stat(path_.c_str(), &st) == 0 && st.st_ino == ino_) unlink(path_.c_str());
}

void Listener::Run() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    SetTimeouts(c, 5000);  // a stuck sender cannot hold the listener
    ucred cred{};
    socklen_t len = sizeof cred;
    Message m;
    Header h{};
    size_t got = 0;
    const bool same_user = getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
    bool ok = same_user && ReadAll(c, &h, sizeof h, &got) && h.magic == kMagic && h.size <= kMaxPayload;
    if (same_user && !ok && got == 0) {
      close(c);  // a look whether we are here (Exists, EndpointOwner): nothing to refuse
      continue;
    }
    if (ok) {
      m.message = h.message;
      m.wParam = static_cast<WPARAM>(h.wparam);
      m.lParam = static_cast<LPARAM>(h.lparam);
      m.sender = cred.pid;
      m.payload.resize(h.size);
      ok = h.size == 0 || ReadAll(c, m.payload.data(), h.size);
    }
    uint8_t ack = ok ? 1 : 0;
    WriteAll(c, &ack, 1);
    close(c);
    if (ok) handler_(m);
    else
      TRELO_TRACE(trace::kWarn, "refused a message on %s (pid %d, uid %u)", path_.c_str(), cred.pid, cred.uid);
  }
}

bool Post(std::string_view name, UINT message, WPARAM wparam, LPARAM lparam, const void* payload, size_t size,
          DWORD timeout_ms, DWORD* error) {
  auto fail = [&](DWORD e) {
    if (error) *error = e;
    return false;
  };
  sockaddr_un addr;
  if (!MakeAddress(name, &addr) || size > kMaxPayload || (size && !payload)) return fail(ERROR_INVALID_PARAMETER);
  int fd = -1;
  int e = TryConnect(addr, &fd);
  if (e) return fail(e == ENOENT || e == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  SetTimeouts(fd, timeout_ms);
  Header h{kMagic, message, static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam), static_cast<uint32_t>(size), 0};
  uint8_t ack = 0;
  bool ok = WriteAll(fd, &h, sizeof h) && (size == 0 || WriteAll(fd, payload, size)) && ReadAll(fd, &ack, 1) && ack == 1;
  close(fd);
  if (!ok) return fail(ERROR_TIMEOUT);
  if (error) *error = 0;
  return true;
}

bool Exists(std::string_view name) {
  sockaddr_un addr;
  return MakeAddress(name, &addr) && TryConnect(addr, nullptr) == 0;
}

pid_t EndpointOwner(std::string_view name) {
  sockaddr_un addr;
  int fd = -1;
  if (!MakeAddress(name, &addr) || TryConnect(addr, &fd) != 0) return 0;
  ucred cred{};
  socklen_t len = sizeof cred;
  pid_t pid = 0;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid()) pid = cred.pid;
  close(fd);
  return pid;
}

// ---------------------------------------------------------------- single instance
SingleInstance::SingleInstance(std::string_view name) {
  std::string dir = RuntimeDir();
  if (dir.empty()) return;
  std::string path = EndpointPath(name);
  path.replace(path.size() - 5, 5, ".lock");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) close(fd_);  // releases the lock; the file stays for the next one
}

// ---------------------------------------------------------------- processes
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int nice_value, DWORD* error,
            const std::string& working_dir) {
  auto fail = [&](DWORD e) -> pid_t {
    if (error) *error = e;
    return -1;
  };
  if (program.empty() || program[0] != '/') return fail(ERROR_INVALID_PARAMETER);
  std::vector<std::string> argv_store;
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);  // none of our descriptors leak into it
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, working_dir.c_str());
  pid_t pid = -1;
  int e = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (e != 0) {
    TRELO_TRACE(trace::kError, "cannot start %s: %s", program.c_str(), std::strerror(e));
    return fail(e == ENOENT ? ERROR_FILE_NOT_FOUND : e == EACCES ? ERROR_ACCESS_DENIED : ERROR_NO_SYSTEM_RESOURCES);
  }
  if (nice_value != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice_value) != 0)
    TRELO_TRACE(trace::kWarn, "nice %d for %s: %s", nice_value, program.c_str(), std::strerror(errno));
  if (error) *error = 0;
  return pid;
}

bool IsAlive(pid_t pid) {
  if (pid <= 0) return false;
  int r = ReapChild(pid, nullptr);
  if (r == 1) return false;
  if (r == 0) return true;
  return kill(pid, 0) == 0 || errno == EPERM;
}

pid_t ParentProcess(pid_t pid) {
  if (pid <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after the last ')'.
  const char* end = std::strrchr(buf, ')');
  char state = 0;
  int ppid = 0;
  if (!end || std::sscanf(end + 1, " %c %d", &state, &ppid) != 2) return 0;
  return static_cast<pid_t>(ppid);
}

bool WaitForExit(pid_t pid, DWORD timeout_ms, int* exit_code) {
  if (exit_code) *exit_code = -1;
  if (pid <= 0) return true;
  if (ReapChild(pid, exit_code) == 1) return true;
  int pfd = PidfdOpen(pid);
  if (pfd < 0) return ReapChild(pid, exit_code) != 0;  // gone already
  pollfd p{pfd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, timeout_ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout_ms, INT32_MAX)));
  } while (r < 0 && errno == EINTR);
  close(pfd);
  if (r <= 0) return false;
  ReapChild(pid, exit_code);  // ours: reap it; others: nothing to reap
  return true;
}

bool Stop(pid_t pid, DWORD grace_ms) {
  if (pid <= 0) return false;
  if (!IsAlive(pid)) return true;
  kill(pid, SIGTERM);
  if (WaitForExit(pid, grace_ms)) return true;
  kill(pid, SIGKILL);
  return WaitForExit(pid, 5000);
}

ProcessWatch::ProcessWatch(pid_t pid, std::function<void(int)> on_exit) {
  wake_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this, pid, on_exit = std::move(on_exit)] {
    int pfd = PidfdOpen(pid);
    if (pfd >= 0) {
      pollfd fds[2] = {{pfd, POLLIN, 0}, {wake_, POLLIN, 0}};
      int r;
      do {
        r = poll(fds, 2, -1);
      } while (r < 0 && errno == EINTR);
      close(pfd);
      if (fds[1].revents) return;  // stopped watching
    }
    int code = -1;
    ReapChild(pid, &code);
    on_exit(code);
  });
}

ProcessWatch::~ProcessWatch() {
  uint64_t one = 1;
  ssize_t ignored = write(wake_, &one, sizeof one);
  (void)ignored;
  // Destroyed from its own callback: the thread ends by itself right after.
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else if (thread_.joinable()) thread_.join();
  close(wake_);
}

}  // namespace ipc
