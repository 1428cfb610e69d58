#include "platform/rtsp/tests/peer_support.hh"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/support/test_support.h"

namespace rtsptest {

std::string binDir() { return testsupport::BinDir(); }

Peer::Peer(std::vector<std::string> args) {
  std::vector<std::string> argv = {binDir() + "/trelo-rtsp-peer", "--port", "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--address") address_ = args[i + 1];
  child_ = std::make_unique<testsupport::ChildProcess>(argv);
  // The peer says "ready <port>" once it serves.
  const std::string line = child_->WaitForLine([](const std::string& l) { return l.rfind("ready ", 0) == 0; },
                                               std::chrono::seconds(30));
  if (!line.empty()) port_ = std::atoi(line.c_str() + 6);
}

Peer::~Peer() = default;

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
