/*
 * Builds a multicast network of veth devices inside a private namespace and runs the Python UPnP
 * peer as a child process on it. Network::Start has to succeed before a Device is made, since the
 * peer's addresses exist only there. A Device's constructor blocks until the peer reports ready,
 * and its destructor ends the peer.
 */
#include "platform/net/tests/upnp_peer.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace upnptest {

namespace {
bool Run(std::vector<std::string> argv) { return testsupport::RunProcess(argv).exit_code == 0; }
}  // namespace

bool Network::Start(std::string* why) {
  auto fail = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  // Must come first: the ip commands below then change the private namespace, not the machine's
  // own network.
  if (!testsupport::EnterOwnNetwork(why)) return false;
  if (!Run({"ip", "link", "add", "tcam0", "type", "veth", "peer", "name", "tcam1"}) ||
      !Run({"ip", "link", "set", "tcam1", "up"}) || !Run({"ip", "link", "set", "tcam0", "multicast", "on"}))
    return fail("the veth pair");
  for (const char* a : {"10.99.0.1/24", "10.99.0.2/24", "10.99.0.3/24"})
    if (!Run({"ip", "addr", "add", a, "dev", "tcam0"})) return fail("an address");
  // The link goes up before the route is added, because the kernel refuses a route through a
  // device that is down.
  if (!Run({"ip", "link", "set", "tcam0", "up"}) || !Run({"ip", "route", "add", "224.0.0.0/4", "dev", "tcam0"}))
    return fail("the multicast route");
  return true;
}

Device::Device(std::vector<std::string> args) {
  const char* src = std::getenv("TRELO_SOURCE_DIR");
  const std::string ready = dir_ / "ready";
  std::vector<std::string> argv = {testsupport::kPython, "-B",
                                   std::string(src ? src : ".") + "/tests/peers/upnp/upnp_camera.py",
                                   "--ready-file", ready};
  argv.insert(argv.end(), args.begin(), args.end());
  peer_ = std::make_unique<testsupport::ChildProcess>(
      argv, testsupport::ChildOptions{.input = true, .out = testsupport::ChildOutput::kInherit});
  // An empty text means the ten seconds passed, so ready_ stays false.
  ready_ = !peer_->WaitForFile(ready, [](const std::string& text) { return !text.empty(); }, std::chrono::seconds(10))
                .empty();
}

void Device::Command(const std::string& line) { peer_->Send(line + "\n"); }

void Device::Kill() { peer_->Kill(); }

Device::~Device() {
  peer_->CloseInput();  // the peer ends on end of input, with byebye
  // Allows 40 × 50 ms, two seconds, before the kill.
  for (int i = 0; i < 40 && !peer_->Exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  peer_->Kill();
}

}  // namespace upnptest
