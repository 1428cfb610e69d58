#include "platform/rtsp/tests/peer_support.hh"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <regex>
#include <thread>

#include "tests/support/processor_wait.h"
#include "tests/support/test_support.h"

namespace rtsptest {

std::string binDir() { return testsupport::BinDir(); }

Peer::Peer(std::vector<std::string> args) : dir_(std::make_unique<testsupport::TempDir>()) {
  std::vector<std::string> argv = {binDir() + "/trelo-rtsp-peer", "--port", "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--address") address_ = args[i + 1];
  // Its standard error goes to a file, shown with the reason when it does not start (it often says
  // why) and passed on to the test's at its end (a sanitizer's report as it ends). Its temporary
  // files (the MPEG-4 stream it serves, 23 MB) go with the folder, also after kill().
  testsupport::ChildOptions options;
  options.err_file = *dir_ / "stderr";
  options.env = {"TMPDIR=" + dir_->path()};
  // GStreamer keeps its plug-in registry under HOME, which many tests make new: each peer would
  // scan every plug-in again (one to two processor seconds, more than 30 s beside a loaded
  // machine's work). One registry of the build's serves them all, as it serves the scenarios;
  // GStreamer replaces the file whole when it writes it.
  if (!std::getenv("GST_REGISTRY_1_0")) options.env.push_back("GST_REGISTRY_1_0=" + binDir() + "/../gstreamer-registry.bin");
  child_ = std::make_unique<testsupport::ChildProcess>(argv, options);
  // The peer says "ready <port>" once it serves: within 30 s of the time it, the programs it runs
  // meanwhile (ffmpeg, encoding the MPEG-4 stream) and this process got a processor (beside
  // stress-ng at load 60, a start that takes a second alone took 12 to 16 s of wall time, nearly
  // all of it waiting for one), and three minutes of wall time at most.
  testsupport::WorkStopwatch starting({child_->pid()});
  const auto began = std::chrono::steady_clock::now();
  const auto cap = began + std::chrono::minutes(3);
  std::string line;
  bool ended = false;
  while (line.empty() && starting.ElapsedMs() < 30000 && std::chrono::steady_clock::now() < cap) {
    starting.FollowChildren();
    const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    line = child_->WaitForLine([](const std::string& l) { return l.rfind("ready ", 0) == 0; },
                               std::chrono::milliseconds(250));
    ended = line.empty() && std::chrono::steady_clock::now() < slice;  // its output ended: so did it
    if (ended) break;
  }
  if (!line.empty()) {
    port_ = std::atoi(line.c_str() + 6);
    return;
  }
  const auto wallMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  std::string what;
  for (const auto& a : argv) what += (what.empty() ? "" : " ") + a;
  const auto ms = [](int64_t n) { return std::to_string(n) + " ms"; };
  if (ended || child_->Exited()) {
    for (int i = 0; i < 50 && !child_->Exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int status = child_->Exited() ? child_->Wait() : -2;
    what += status == -2   ? ": closed its output without saying ready"
            : status == -1 ? ": ended by a signal before it said ready"
                           : ": ended (exit status " + std::to_string(status) + ") before it said ready";
  } else {
    what += ": did not say ready";
  }
  why_ = what + ", after " + ms(starting.ElapsedMs()) + " of the time it and the test got a processor (" +
         ms(wallMs) + " of wall time); its standard error: ";
  const std::string err = testsupport::ReadFile(*dir_ / "stderr");
  why_ += err.empty() ? "(nothing)" : "\n" + err;
  shown_ = err.size();
  std::cerr << why_ << std::endl;
}

Peer::~Peer() {
  child_->Stop();
  const std::string err = testsupport::ReadFile(*dir_ / "stderr");
  if (err.size() > shown_) std::cerr << err.substr(shown_) << std::flush;
}

void Peer::kill() { child_->Kill(); }

bool Peer::goDown() {
  if (::kill(child_->pid(), SIGUSR1) != 0) return false;
  return !child_->WaitForLine([](const std::string& l) { return l == "down"; }, std::chrono::seconds(30)).empty();
}

bool Peer::comeBack() {
  if (::kill(child_->pid(), SIGUSR2) != 0) return false;
  return !child_->WaitForLine([](const std::string& l) { return l.rfind("up ", 0) == 0; }, std::chrono::seconds(30))
              .empty();
}

pid_t Peer::pid() const { return child_->pid(); }

std::string Peer::url(const std::string& credentials) const {
  return "rtsp://" + (credentials.empty() ? "" : credentials + "@") + address_ + ":" + std::to_string(port_) +
         "/stream";
}

struct ScriptedServer::State {
  int fd = -1;
  std::vector<std::string> responses;
  mutable std::mutex lock;
  std::vector<std::string> requests;
  int connections = 0;
  std::thread thread;
};

ScriptedServer::ScriptedServer(std::vector<std::string> responses, const std::string& addr)
    : address(addr), state_(std::make_unique<State>()) {
  state_->responses = std::move(responses);
  state_->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (bind(state_->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(state_->fd, 4) != 0) return;
  socklen_t l = sizeof a;
  getsockname(state_->fd, reinterpret_cast<sockaddr*>(&a), &l);
  port = ntohs(a.sin_port);
  for (auto& r : state_->responses) r = std::regex_replace(r, std::regex("%PORT%"), std::to_string(port));
  state_->thread = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
  shutdown(state_->fd, SHUT_RDWR);
  close(state_->fd);
  if (state_->thread.joinable()) state_->thread.join();
}

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard g(state_->lock);
  return state_->requests;
}

int ScriptedServer::connections() const {
  std::lock_guard g(state_->lock);
  return state_->connections;
}

void ScriptedServer::serve() {
  size_t next = 0;
  char tmp[4096];
  while (next < state_->responses.size()) {
    const int c = accept(state_->fd, nullptr, nullptr);
    if (c < 0) return;
    {
      std::lock_guard g(state_->lock);
      ++state_->connections;
    }
    std::string buf;
    bool open = true;
    while (open && next < state_->responses.size()) {
      const size_t end = buf.find("\r\n\r\n");
      if (end == std::string::npos) {
        const ssize_t n = recv(c, tmp, sizeof tmp, 0);
        if (n <= 0) open = false;
        else buf.append(tmp, size_t(n));
        continue;
      }
      const std::string req = buf.substr(0, end + 4);
      buf.erase(0, end + 4);
      {
        std::lock_guard g(state_->lock);
        state_->requests.push_back(req);
      }
      std::smatch m;
      const std::string cseq = std::regex_search(req, m, std::regex("CSeq: (\\d+)")) ? std::string(m[1]) : "0";
      const std::string resp = std::regex_replace(state_->responses[next++], std::regex("%CSEQ%"), cseq);
      send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
    }
    // The last connection stays until the client closes it.
    if (next >= state_->responses.size())
      while (open && recv(c, tmp, sizeof tmp, 0) > 0) {
      }
    close(c);
  }
}

RunResult run(const std::vector<std::string>& argv, int timeoutS) {
  testsupport::ProcessOptions options;
  options.timeout = std::chrono::seconds(timeoutS);
  const testsupport::ProcessResult r = testsupport::RunProcess(argv, options);
  return RunResult{r.exit_code, r.out, r.err};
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
  if (!testsupport::EnterOwnNetwork(&why_)) return;
  if (permille <= 0) return;
  std::vector<std::string> drop = {"nft", "add", "rule", "inet", "trelo_loss", "out", "meta", "l4proto", "udp"};
  if (permille < 1000) drop.insert(drop.end(), {"numgen", "random", "mod", "1000", "<", std::to_string(permille)});
  drop.push_back("drop");
  const std::vector<std::vector<std::string>> rules = {
      {"nft", "add", "table", "inet", "trelo_loss"},
      {"nft", "add", "chain", "inet", "trelo_loss", "out", "{ type filter hook output priority 0 ; }"},
      drop,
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
