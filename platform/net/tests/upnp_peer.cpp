#include "platform/net/tests/upnp_peer.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace upnptest {

namespace {
bool Run(std::vector<std::string> argv) { return testsupport::RunProcess(argv).exit_code == 0; }
}  // namespace

bool Network::Start(std::string* why) {
  auto fail = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return fail("needs root for a network namespace");
  if (!Run({"ip", "link", "set", "lo", "up"}) ||
      !Run({"ip", "link", "add", "tcam0", "type", "veth", "peer", "name", "tcam1"}) ||
      !Run({"ip", "link", "set", "tcam1", "up"}) || !Run({"ip", "link", "set", "tcam0", "multicast", "on"}))
    return fail("the veth pair");
  for (const char* a : {"10.99.0.1/24", "10.99.0.2/24", "10.99.0.3/24"})
    if (!Run({"ip", "addr", "add", a, "dev", "tcam0"})) return fail("an address");
  if (!Run({"ip", "link", "set", "tcam0", "up"}) || !Run({"ip", "route", "add", "224.0.0.0/4", "dev", "tcam0"}))
    return fail("the multicast route");
  return true;
}

Device::Device(std::vector<std::string> args) {
  // A command to a peer that has died must not end the test with SIGPIPE.
  static const bool pipeIgnored = (signal(SIGPIPE, SIG_IGN), true);
  (void)pipeIgnored;
  const char* src = std::getenv("TRELO_SOURCE_DIR");
  const std::string ready = dir_ / "ready";
  std::vector<std::string> argv = {"/usr/bin/python3", "-B",
                                   std::string(src ? src : ".") + "/tests/peers/upnp/upnp_camera.py",
                                   "--ready-file", ready};
  argv.insert(argv.end(), args.begin(), args.end());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  const int rc = posix_spawn(&pid_, cargs[0], &fa, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  input_ = fds[1];
  if (rc != 0) {
    pid_ = -1;
    return;
  }
  for (int i = 0; i < 200 && !ready_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ready_ = !testsupport::ReadFile(ready).empty();
  }
}

void Device::Command(const std::string& line) {
  if (input_ < 0) return;
  const std::string l = line + "\n";
  (void)!::write(input_, l.data(), l.size());
}

void Device::Kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

Device::~Device() {
  if (input_ >= 0) ::close(input_);   // the peer ends on end of input, with byebye
  if (pid_ > 0) {
    for (int i = 0; i < 40; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Kill();
  }
}

}  // namespace upnptest
