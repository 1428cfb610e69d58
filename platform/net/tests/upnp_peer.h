// The camera search's test network and its UPnP peer.
//
//   upnptest::Network net;                      // this process in a namespace of its own:
//   ASSERT_TRUE(net.Start(&why)) << why;        // 10.99.0.1 (us), .2 and .3 (devices) on tcam0
//   upnptest::Device cam({"--address", "10.99.0.2", "--udn", "uuid:cam-1",
//                         "--presentation", "http://10.99.0.2:8080/"});
//   cam.Command("avail 0");                     // GUPnP's set_available: byebye
#pragma once
#include <sys/types.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "platform/win/testing/pump.h"
#include "tests/support/test_support.h"

namespace upnptest {

class Network {
 public:
  // Needs root (unshare); why says what failed. Call before any thread is started.
  bool Start(std::string* why);
};

// A GUPnP root device (tests/peers/upnp/upnp_camera.py) run with the given arguments.
class Device {
 public:
  explicit Device(std::vector<std::string> args);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  bool Ready() const { return ready_; }
  // A line for the peer's standard input ("avail 0", "avail 1").
  void Command(const std::string& line);
  // Ends it at once, without byebye.
  void Kill();

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ChildProcess> peer_;
  bool ready_ = false;
};

using testing_pump::PumpUntil;

}  // namespace upnptest
