/*
 * Starts programs by argument vector and hands tests their output, exit codes and side effects,
 * next to small helpers for files, ports and times. Spawn sits under everything that starts a
 * program: RunProcess runs one to its end, ChildProcess keeps one running beside the test, and
 * XvfbServer watches a display server. The tool wrappers for sqlite3, ffprobe, sox, Python and
 * dbus-send build an argument vector and go through RunProcess, while LoginManagerBus is made of
 * two ChildProcess objects. A child has to be reaped exactly once, so its owner keeps the process
 * id until then and afterwards stops using it.
 */
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

constexpr int kInherit = -2;

// Starts argv with standard input, output and error on the given descriptors (-1: /dev/null,
// kInherit: the test's own).
pid_t Spawn(const std::vector<std::string>& argv, int in, int out, int err, const std::string& cwd,
            const std::vector<std::string>& env = {}) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int fds[3] = {in, out, err};
  // dup2 clears close-on-exec on the copy, so the child keeps descriptors 0 to 2 while the
  // close-on-exec originals vanish at exec. A kInherit slot gets no action and stays the test's
  // own.
  for (int target = 0; target < 3; ++target)
    if (fds[target] != kInherit) posix_spawn_file_actions_adddup2(&fa, fds[target] >= 0 ? fds[target] : devnull, target);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the call below; posix_spawnp takes
  // char* but does not write through it.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The test's environment with the given variables set over it.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    const std::string_view name = var.substr(0, var.find('='));
    bool replaced = false;
    // The '=' must follow the name directly: an override "PATHX=1" leaves an inherited "PATH=..."
    // alone, since the character after "PATH" is 'X', while "PATH=/x" replaces it. Without this
    // filter the child would see the variable twice.
    for (const std::string& o : env) replaced |= o.size() > name.size() && o.compare(0, name.size(), name) == 0 && o[name.size()] == '=';
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than setting errno. Any failure becomes -1, which
  // callers test as pid > 0.
  if (::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (devnull >= 0) ::close(devnull);
  return pid;
}

// Blocks until the child ends, retrying when a signal handler interrupts the wait. Afterwards the
// system may give the id to another process, so it must not be signalled or waited for again.
int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/trelo-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs the writable buffer of data(), and templ
  // holds the real name afterwards.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code form keeps a file that cannot be removed from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult r;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return r;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return r;
  }
  // The child's ends are closed here right after the start: while this process still held a write
  // end of out or err, the read loop would never see the end of the output.
  const pid_t pid = Spawn(argv, in[0], out[1], err[1], options.cwd, options.env);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The input goes in from a thread of its own, so a program that writes much before it
  // reads cannot stall on a full pipe while we wait to write.
  std::thread feeder([fd = in[1], input = options.input, started = pid > 0] {
    size_t done = 0;
    while (started && done < input.size()) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // With no child both flags start false, the loop is skipped and exit_code keeps its initial -1.
  bool outOpen = pid > 0, errOpen = pid > 0, killed = false;
  while (outOpen || errOpen) {
    // After the kill the loop goes on reading until both pipes report their end, so what was
    // written before the timeout is still returned.
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    // poll ignores an entry with a negative descriptor and sets its revents to 0, so a finished
    // stream drops out. The 200 ms limit brings the loop back to the deadline check when the
    // program is silent.
    pollfd pf[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    if (::poll(pf, 2, 200) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and marks that
      // stream as finished.
      if (!(pf[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(pf[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        (i == 0 ? outOpen : errOpen) = false;
      else
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
  }
  // Joined before the reaping below; the thread ends once the input is written or a write fails.
  feeder.join();
  ::close(out[0]);
  ::close(err[0]);
  if (pid > 0) {
    const int code = Reap(pid);
    // A run past its deadline reports -1 whatever status the process left behind.
    r.exit_code = killed ? -1 : code;
  }
  return r;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd) {
  ProcessOptions o;
  o.cwd = cwd;
  return RunProcess(argv, o);
}

bool EnterOwnNetwork(std::string* why) {
  auto fail = [&](std::string what) {
    if (why) *why = std::move(what);
    return false;
  };
  if (::geteuid() != 0) return fail("needs root for a network namespace");
  if (::unshare(CLONE_NEWNET) != 0) return fail(std::string("no network namespace: ") + std::strerror(errno));
  // A new network namespace starts with its loopback down. The ip program is a child of this
  // thread, so it runs inside the new namespace.
  const ProcessResult up = RunProcess({"ip", "link", "set", "lo", "up"});
  if (up.exit_code != 0) {
    ADD_FAILURE() << "cannot bring the loopback up: " << up.err;  // a fault, not a missing privilege
    return fail("cannot bring the loopback up: " + up.err);
  }
  return true;
}

bool WaitForOwnNetwork(pid_t pid, std::chrono::milliseconds bound) {
  std::error_code ec;
  // The link's text names the namespace, so two processes share one exactly when the texts are
  // equal.
  const auto mine = std::filesystem::read_symlink("/proc/self/ns/net", ec);
  if (ec) return false;
  const std::filesystem::path theirs = "/proc/" + std::to_string(pid) + "/ns/net";
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto now = std::filesystem::read_symlink(theirs, ec);
    if (!ec && now != mine) return true;
    // A failed read of the link ends the wait early only if the process cannot be signalled
    // either; otherwise it is tried again until the bound.
    if (std::chrono::steady_clock::now() >= until || (ec && ::kill(pid, 0) != 0)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---------------------------------------------------------------- ChildProcess
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  auto openFile = [](const std::string& path) {
    // Append mode lets out_file and err_file name the same path: both descriptors write at the
    // current end instead of over each other. Content from an earlier run stays.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  };
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (options.input) {
    // A line for a program that has died must fail the test, not end it with SIGPIPE.
    static const bool pipeIgnored = (::signal(SIGPIPE, SIG_IGN), true);
    (void)pipeIgnored;
    if (::pipe2(in, O_CLOEXEC) != 0) return;
  }
  // A file name takes precedence over options.out, so no pipe is made then and out_ stays -1,
  // which makes WaitForLine return empty at once.
  const bool piped = options.out_file.empty() && options.out == ChildOutput::kPipe;
  if (piped && ::pipe2(out, O_CLOEXEC) != 0) {
    if (in[0] >= 0) ::close(in[0]), ::close(in[1]);
    return;
  }
  const int outFile = options.out_file.empty() ? -1 : openFile(options.out_file);
  const int errFile = options.err_file.empty() ? -1 : openFile(options.err_file);
  const int childOut = piped                                   ? out[1]
                       : outFile >= 0                          ? outFile
                       : options.out == ChildOutput::kInherit ? kInherit
                                                               : -1;  // /dev/null
  const int childErr = errFile >= 0 ? errFile : options.discard_err ? -1 : kInherit;
  pid_ = Spawn(argv, options.input ? in[0] : -1, childOut, childErr, options.cwd, options.env);
  // The child has its copies by now. Keeping out[1] open here would hide the end of the program's
  // output from WaitForLine.
  for (int fd : {in[0], out[1], outFile, errFile})
    if (fd >= 0) ::close(fd);
  in_ = in[1];
  out_ = out[0];
}

ChildProcess::~ChildProcess() {
  // Stop comes before CloseInput, so a running program is ended by the signal while its input is
  // still open.
  Stop();
  CloseInput();
  if (out_ >= 0) ::close(out_);
}

std::string ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                      std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    size_t nl;
    // Lines that do not match are dropped for good, and what follows the match stays for the next
    // call. With "a\nready\nb" pending, a wait for "ready" discards "a", returns "ready" and keeps
    // "b".
    while ((nl = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      if (match(line)) return line;
    }
    // Checked after the buffered lines, so a line already read is found even with a bound of zero.
    if (out_ < 0 || std::chrono::steady_clock::now() >= deadline) return {};
    pollfd pf{out_, POLLIN, 0};
    if (::poll(&pf, 1, 200) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // At the end of the output, a last piece without a newline stays in pending_ and is not
    // returned. An empty result can also be an empty line that matched.
    if (n <= 0) return {};
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds bound) {
  return WaitForLine([](const std::string&) { return true; }, bound);
}

std::string ChildProcess::WaitForFile(const std::string& path,
                                      const std::function<bool(const std::string&)>& complete,
                                      std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The program's end is checked before the file, so a file left by one that has already ended is
  // not accepted. That check also reaps the program.
  while (!Exited()) {
    if (FileExists(path)) {
      std::string content = ReadFile(path);
      // The file may be seen half written, so the caller's test decides whether the content is
      // whole; if not, it is read afresh 50 ms later.
      if (complete(content)) return content;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

bool ChildProcess::Send(const std::string& text) {
  size_t done = 0;
  // A pipe may take part of the text, so writing resumes at done. The call blocks while the pipe
  // is full, and returns false once the input was closed or was never a pipe.
  while (in_ >= 0 && done < text.size()) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return in_ >= 0;
}

void ChildProcess::CloseInput() {
  if (in_ >= 0) ::close(in_);
  // The -1 makes a second call do nothing and later calls of Send fail, rather than touch a
  // descriptor number that may have been reused.
  in_ = -1;
}

bool ChildProcess::Exited() {
  // A program that never started counts as ended, so WaitForFile and Stop return at once for it.
  if (pid_ <= 0 || reaped_) return true;
  int status = 0;
  // With WNOHANG waitpid gives 0 while the child runs. Success consumes the exit status, so it is
  // stored here for Wait.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  reaped_ = true;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

int ChildProcess::Wait() {
  if (pid_ > 0 && !reaped_) {
    exit_code_ = Reap(pid_);
    reaped_ = true;
  }
  return exit_code_;
}

int ChildProcess::Kill() {
  // The reaped_ check keeps the signal from reaching an unrelated process that got the same id. If
  // the program has already ended but is not yet reaped, the signal changes nothing and Wait
  // returns its own exit code.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
  return Wait();
}

void ChildProcess::Stop() {
  if (pid_ <= 0 || Exited()) return;
  ::kill(pid_, SIGTERM);
  // 50 rounds of 100 ms give the program 5 s to end before Kill.
  for (int i = 0; i < 50; ++i) {
    if (Exited()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Kill();
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  for (std::string_view rest(path);;) {
    const size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH element means the current directory: ":/bin" is searched as "." and then
    // "/bin".
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::string BinDir() {
  const char* d = std::getenv("TRELO_BIN_DIR");
  // An empty variable counts as unset. The fallback is relative, so it depends on the directory
  // the test runs in.
  return d && *d ? d : "bin";
}

// ---------------------------------------------------------------- files and ports
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A missing or unreadable file gives an empty string, just as an empty one does; callers that
  // must tell them apart ask FileExists first.
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The stream is flushed and closed on return, so a program started afterwards sees the whole
  // content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

ListeningPort::ListeningPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof a;
  // Port 0 lets the system choose and getsockname tells which port it was. port_ is set only after
  // all three calls succeed, so a nonzero port() is one being listened on.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

ListeningPort::~ListeningPort() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Whether a TCP socket on 127.0.0.1 can bind the port (0: the system picks); the port bound.
int BindLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  // The socket is closed again before returning, so the port is merely known to have been free. 0
  // stands for failure, also for a port in use.
  int bound = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    bound = ntohs(a.sin_port);
  ::close(fd);
  return bound;
}

}  // namespace

int FreeLoopbackPort() {
  // Below the system's range for outgoing connections: the many connections the tests running
  // beside this one make cannot take the port between this look and the caller's bind, as they
  // can take a port the system picked from that range.
  int low = 32768, high = 60999;
  // If the file cannot be opened, the extractions leave the two defaults as they are.
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  // With the default low of 32768 the candidates are 10000 to 32767. If the system's range starts
  // at 1024, last is 1023, too little room is left, and the system picks the port at the end.
  const int first = 10000, last = std::min(low, 65536) - 1;
  if (last - first >= 1000) {
    // Seeded from random_device, so that test processes running side by side try different ports.
    thread_local std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> in(first, last);
    for (int tries = 0; tries < 64; ++tries)
      if (const int port = BindLoopback(in(pick)); port != 0) return port;
  }
  return BindLoopback(0);
}

bool WriteJsonWithPython(const std::string& path, const std::string& python_literal) {
  // Path and literal arrive as sys.argv[1] and sys.argv[2], so neither needs quoting for the
  // script. An expression that fails to evaluate ends Python with a nonzero code, hence false.
  const char* script =
      "import json, sys\n"
      "doc = eval(sys.argv[2])\n"
      "with open(sys.argv[1], 'w', encoding='utf-8') as f:\n"
      "    f.write(json.dumps(doc, ensure_ascii=False, indent=1))\n";
  return RunProcess({testsupport::kPython, "-c", script, path, python_literal}).exit_code == 0;
}

XvfbServer::XvfbServer(const std::string& screen) {
  namespace fs = std::filesystem;
  // Starting from the process id spreads parallel tests over the numbers: id 1234 gives 200 + 34 =
  // 234, then up to 19 more. A number skipped as taken uses up a try too.
  for (int n = 200 + ::getpid() % 600, tries = 0; tries < 20 && display_.empty(); ++n, ++tries) {
    const std::string number = std::to_string(n);
    const std::string socket = "/tmp/.X11-unix/X" + number;
    if (fs::exists(socket) || fs::exists("/tmp/.X" + number + "-lock")) continue;
    // A black root that the server repaints where a window went, so a look at the screen
    // never finds a closed window's stale pixels.
    // -noreset: a program started just as the server's last client left could otherwise fall
    // into the server's reset and fail to connect.
    pid_ = Spawn({"Xvfb", ":" + number, "-screen", "0", screen, "-br", "-nolisten", "tcp", "-noreset"}, -1, -1, -1,
                 {});
    if (pid_ <= 0) return;  // no Xvfb
    // Ready when its socket appears; another server may have taken the number meanwhile.
    for (int i = 0; i < 200; ++i) {
      if (fs::exists(socket)) {
        display_ = ":" + number;
        break;
      }
      // The server ended by itself. This call has reaped it, so pid_ is cleared and the next
      // number is tried.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // No socket after 200 rounds of 50 ms, or 10 s: this server is given up and reaped before pid_
    // is reused for the next one.
    if (display_.empty() && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Reap(pid_);
      pid_ = -1;
    }
  }
}

XvfbServer::~XvfbServer() {
  // SIGTERM, unlike SIGKILL, lets the server remove its socket and lock file, which would make a
  // later search skip the number.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  Reap(pid_);
}

// ---------------------------------------------------------------- login manager
LoginManagerBus::LoginManagerBus(const std::vector<std::string>& manager_options, bool with_manager) {
  // The session bus's rules (anyone may own any name), listening only where the test says.
  // Its complaint that it may not raise its file limit is noise for a bus of two clients.
  ChildOptions quiet;
  quiet.discard_err = true;
  bus_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address",
                               "--address=unix:path=" + (dir_ / "bus")},
      quiet);
  // --print-address writes the address to standard output once the bus listens, so this line also
  // serves as the sign that it is ready.
  const std::string address = bus_->ReadLine(std::chrono::seconds(10));
  if (address.empty()) return;
  if (with_manager) {
    std::vector<std::string> argv{BinDir() + "/trelo-fake-logind"};
    argv.insert(argv.end(), manager_options.begin(), manager_options.end());
    ChildOptions options;
    options.env = {"DBUS_SYSTEM_BUS_ADDRESS=" + address};
    manager_ = std::make_unique<ChildProcess>(argv, options);
    // Waiting for "ready" ensures the manager is up before a test calls it. On a timeout address_
    // stays empty, which is how a failed start shows.
    if (manager_->WaitForLine([](const std::string& l) { return l == "ready"; }, std::chrono::seconds(10)).empty())
      return;
  }
  address_ = address;
}

StandInOpener::StandInOpener(int seconds, int code, bool install) {
  if (install) {
    const std::string script = dir_ / "xdg-open";
    // The script sets its own PATH because the one it inherits names just this folder, where there
    // is no mv or sleep. The argument is written to arg.part and then renamed, so a reader that
    // finds "arg" finds it whole, with pid and argc already written.
    WriteFile(script, "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                      "printf '%s' \"$$\" > '" + dir_ / "pid" + "'\n"
                      "printf '%s' \"$#\" > '" + dir_ / "argc" + "'\n"
                      "printf '%s' \"$1\" > '" + dir_ / "arg.part" + "'\n"
                      "mv '" + dir_ / "arg.part" + "' '" + dir_ / "arg" + "'\n"
                      "sleep " + std::to_string(seconds) + "\nexit " + std::to_string(code) + "\n");
    chmod(script.c_str(), 0755);
  }
  // Set even without install: PATH then names an empty folder, and no opener can be found.
  path_.emplace("PATH", dir_.path());
}

StandInOpener::~StandInOpener() = default;

bool StandInOpener::Ran() const { return FileExists(dir_ / "pid"); }

std::string StandInOpener::Argument(std::chrono::milliseconds bound) const {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!FileExists(dir_ / "arg")) {
    if (std::chrono::steady_clock::now() > until) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(dir_ / "arg");
}

// Does not wait; once Argument has seen its file, the count is complete, as the script writes it
// earlier.
std::string StandInOpener::ArgumentCount() const { return ReadFile(dir_ / "argc"); }

bool StandInOpener::Reaped(std::chrono::milliseconds bound) const {
  // The id is read once, so the opener must have run already, for example after Argument returned.
  // With no id the path is "/proc/", which always exists, and the wait ends in false.
  const std::string proc = "/proc/" + ReadFile(dir_ / "pid");
  const auto until = std::chrono::steady_clock::now() + bound;
  while (FileExists(proc)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

LoginManagerBus::~LoginManagerBus() {
  manager_.reset();  // before its bus, which would otherwise end it with an error
  bus_.reset();
}

bool LoginManagerBus::SessionCall(const std::string& session, const std::string& method,
                                  const std::string& argument) {
  if (address_.empty()) return false;
  std::string path = "/org/freedesktop/login1/session/";
  for (size_t i = 0; i < session.size(); ++i) {  // the manager's escaping of an id in a path
    const unsigned char c = static_cast<unsigned char>(session[i]);
    char hex[4];
    std::snprintf(hex, sizeof hex, "_%02x", c);
    // Letters stay, and digits too except in first place: "1" becomes "_31" and "c2" stays "c2".
    // Anything else is escaped, since an object path element allows just letters, digits and
    // underscores; the underscore itself turns into "_5f".
    path += std::isalpha(c) || (i > 0 && std::isdigit(c)) ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  // --print-reply makes dbus-send wait for the answer and fail on an error reply. Its limit of 5 s
  // is below the 10 s of RunProcess, so it can report a missing answer itself before it would be
  // killed.
  std::vector<std::string> argv{"dbus-send", "--bus=" + address_, "--print-reply", "--reply-timeout=5000",
                                "--dest=org.freedesktop.login1", path, "org.freedesktop.login1.Session." + method};
  if (!argument.empty()) argv.push_back(argument);
  ProcessOptions options;
  options.timeout = std::chrono::seconds(10);
  const ProcessResult r = RunProcess(argv, options);
  if (r.exit_code != 0) ADD_FAILURE() << "dbus-send " << method << " on " << path << ": " << r.err;
  return r.exit_code == 0;
}

// ---------------------------------------------------------------- tools
std::vector<std::string> SqliteCommand(const std::string& db, const std::string& sql,
                                       const std::vector<std::string>& options) {
  std::vector<std::string> argv{"sqlite3", "-cmd", ".timeout 30000"};
  // Options go before the database, since sqlite3 takes its first plain argument as the file and
  // the next as SQL.
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(db);
  argv.push_back(sql);
  return argv;
}

std::string Sqlite3(const std::string& db, const std::string& sql, const std::vector<std::string>& options) {
  const ProcessResult r = RunProcess(SqliteCommand(db, sql, options));
  EXPECT_EQ(r.exit_code, 0) << sql << "\n" << r.out << r.err;
  return r.out;
}

std::vector<std::string> SqliteRows(const std::string& db, const std::string& sql) {
  std::vector<std::string> rows;
  // Runs the tool directly rather than through Sqlite3, whose EXPECT_EQ would fail the test for a
  // table that does not exist yet.
  const ProcessResult r = RunProcess(SqliteCommand(db, sql, {"-separator", ","}));
  if (r.exit_code != 0) return rows;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rows.push_back(line);
  return rows;
}

std::string FfprobeEntries(const std::string& file, const std::string& entries) {
  return RunProcess({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", file}).out;
}

std::string StreamCodecs(const std::string& file) {
  std::string out = FfprobeEntries(file, "stream=codec_name");
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

double DurationSeconds(const std::string& file) {
  // atof gives 0 for text that does not start with a number, which covers both no output and
  // "N/A".
  return std::atof(FfprobeEntries(file, "format=duration").c_str());
}

double SoxStats::Value(const std::string& key) const {
  // Takes the first occurrence of the key and the number after the next colon: "RMS     amplitude:
  // 0.093" gives 0.093. The spaces inside the key must match sox's own padding.
  const size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  const size_t colon = text.find(':', at);
  return colon == std::string::npos ? -1 : std::atof(text.c_str() + colon + 1);
}

SoxStats SoxStatsOfRaw(const std::string& file, int rate, int channels, const std::vector<std::string>& effects) {
  // Raw data has no header, so rate, encoding, width and channels must be given before the file
  // name. "-n" discards the sound, and "remix 1" keeps the first channel before the caller's
  // effects run.
  std::vector<std::string> argv{"sox", "-t", "raw", "-r", std::to_string(rate), "-e", "signed", "-b", "16", "-c",
                                std::to_string(channels), file, "-n", "remix", "1"};
  argv.insert(argv.end(), effects.begin(), effects.end());
  // Last in the chain, so it measures the sound after the effects.
  argv.push_back("stat");
  // sox writes its statistics to standard error.
  const ProcessResult r = RunProcess(argv);
  return SoxStats{r.err + r.out};
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // tm counts years from 1900 and months from 0: March 2024 is 124 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 makes mktime work out daylight saving for that date; 0 would shift summer times by the
  // saving. Values out of range are normalised, so second 75 falls in the next minute.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace testsupport
