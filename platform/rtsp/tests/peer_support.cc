#include "platform/rtsp/tests/peer_support.hh"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace rtsptest {

std::string binDir() {
  const char* d = std::getenv("TRELO_BIN_DIR");
  return d ? d : "bin";
}

std::string makeTempDir() {
  std::string t = (std::filesystem::temp_directory_path() / "trelo-rtsp-XXXXXX").string();
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

void removeTree(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

namespace {
pid_t spawn(const std::vector<std::string>& argv, int outFd, int errFd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&fa, devnull, 0);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(devnull);
  return pid;
}
}  // namespace

Peer::Peer(std::vector<std::string> args) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {binDir() + "/trelo-rtsp-peer", "--port", "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv, p[1], -1);
  close(p[1]);
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd pf{p[0], POLLIN, 0};
    if (poll(&pf, 1, 200) <= 0) continue;
    char c;
    if (read(p[0], &c, 1) != 1) break;
    if (c == '\n') {
      if (line.rfind("ready ", 0) == 0) {
        port_ = std::atoi(line.c_str() + 6);
        break;
      }
      line.clear();
    } else {
      line += c;
    }
  }
  close(p[0]);
}

Peer::~Peer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void Peer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Peer::url(const std::string& credentials) const {
  return "rtsp://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" + std::to_string(port_) +
         "/stream";
}

RunResult run(const std::vector<std::string>& argv, int timeoutS) {
  RunResult r;
  int o[2], e[2];
  if (pipe2(o, O_CLOEXEC) != 0) return r;
  if (pipe2(e, O_CLOEXEC) != 0) return r;
  pid_t pid = spawn(argv, o[1], e[1]);
  close(o[1]);
  close(e[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
  bool oOpen = true, eOpen = true;
  while ((oOpen || eOpen) && pid > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd pf[2] = {{oOpen ? o[0] : -1, POLLIN, 0}, {eOpen ? e[0] : -1, POLLIN, 0}};
    if (poll(pf, 2, 200) <= 0) continue;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(pf[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(pf[i].fd, buf, sizeof buf);
      if (n <= 0) (i == 0 ? oOpen : eOpen) = false;
      else (i == 0 ? r.out : r.err).append(buf, size_t(n));
    }
  }
  close(o[0]);
  close(e[0]);
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  return r;
}

static int countDir(const char* path) {
  int n = 0;
  if (DIR* d = opendir(path)) {
    while (auto* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

int countOpenFds() { return countDir("/proc/self/fd") - 1; }  // minus the one opendir holds
int countThreads() { return countDir("/proc/self/task"); }

LossyLoopback::LossyLoopback(int permille) {
  if (geteuid() != 0) {
    why_ = "needs root for a network namespace";
    return;
  }
  if (unshare(CLONE_NEWNET) != 0) {
    why_ = std::string("no network namespace: ") + std::strerror(errno);
    return;
  }
  RunResult up = run({"ip", "link", "set", "lo", "up"}, 20);
  if (up.status != 0) {
    why_ = "cannot bring the loopback up: " + up.err;
    return;
  }
  if (permille <= 0) return;
  const std::vector<std::vector<std::string>> rules = {
      {"nft", "add", "table", "inet", "trelo_loss"},
      {"nft", "add", "chain", "inet", "trelo_loss", "out", "{ type filter hook output priority 0 ; }"},
      {"nft", "add", "rule", "inet", "trelo_loss", "out", "meta", "l4proto", "udp", "numgen", "random", "mod", "1000",
       "<", std::to_string(permille), "drop"},
  };
  for (auto& r : rules) {
    RunResult done = run(r, 20);
    if (done.status != 0) {
      why_ = "nft failed (is nftables installed?): " + done.err;
      return;
    }
  }
  rule_ = true;
}

LossyLoopback::~LossyLoopback() {
  if (rule_) run({"nft", "delete", "table", "inet", "trelo_loss"}, 20);
}

double soxStat(const std::string& rawFile, int rate, int channels, const std::string& key, std::string* report) {
  const RunResult r = run({"sox", "-t", "raw", "-r", std::to_string(rate), "-e", "signed", "-b", "16", "-c",
                           std::to_string(channels), rawFile, "-n", "remix", "1", "stat"});
  if (report) *report = r.err;
  const auto pos = r.err.find(key);
  if (pos == std::string::npos) return -1;
  const auto colon = r.err.find(':', pos);
  return colon == std::string::npos ? -1 : std::atof(r.err.c_str() + colon + 1);
}

}  // namespace rtsptest
