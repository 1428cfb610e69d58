// The camera discovery's test network, its peers and a receiver of what the discovery
// component posts.
//
//   disctest::Network net;                         // this process in a namespace of its own;
//   ASSERT_TRUE(net.Start({{"10.98.1.2"}, {"10.98.2.2"}}, &why)) << why;   // two links, a camera on each
//   disctest::Peer cam(net.Prefix(0), disctest::kWsdCamera, {"--address", "10.98.1.2", "--endpoint", "urn:uuid:a"});
//   disctest::Inbox inbox;                         // a thread with a queue
//   scoutnet->Start(inbox.ThreadId(), disctest::Inbox::kMessage);
//   inbox.WaitFor([](const auto& lines) { return lines.size() >= 2; }, 10s);
//
// Link i joins this namespace (td<i>a, 10.98.<i+1>.1/24) to a namespace of its own (td<i>b),
// held by a sleeping process, where that link's cameras have their addresses. Nothing leaves
// the machine. Needs root.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/discovery/IScoutnet.h"
#include "tests/support/test_support.h"

namespace disctest {

inline constexpr const char* kWsdCamera = "tests/peers/wsd/wsd_camera.py";
inline constexpr const char* kVendorCamera = "tests/peers/vendorprobe/vendor_camera.py";
inline constexpr const char* kWsdFlood = "tests/peers/wsd/wsd_flood.py";

class Network {
 public:
  Network() = default;
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  // One link per entry, with those camera addresses (/24). false, with the reason, when the
  // namespaces cannot be made. Call before the test starts threads.
  bool Start(const std::vector<std::vector<std::string>>& links, std::string* why);
  // The command prefix that runs a program among the link's cameras.
  std::vector<std::string> Prefix(size_t link) const;
  static std::string OurAddress(size_t link) { return "10.98." + std::to_string(link + 1) + ".1"; }
  static std::string Interface(size_t link) { return "td" + std::to_string(link) + "a"; }

 private:
  std::vector<std::unique_ptr<testsupport::ChildProcess>> holders_;
};

// A Python peer of tests/peers (script relative to the source tree) run behind the prefix
// with its arguments and a ready file; it ends with its input.
class Peer {
 public:
  Peer(const std::vector<std::string>& prefix, const std::string& script, const std::vector<std::string>& args);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool Ready() const { return ready_; }
  // A command line; true once the peer acknowledged it.
  bool Command(const std::string& line);
  // A question ("sent"): what the peer answered after "ok sent ", empty without an answer.
  std::string Ask(const std::string& line);

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ChildProcess> process_;
  bool ready_ = false;
};

// The flood of the flood tests and of bench/discovery_flood, on link 0: a hundred Hello senders
// (10.98.1.10 to .109) and ten hosts answering every probe with made-up matches (.200 to .209),
// all in one wsd_flood.py.
struct Flood {
  std::vector<std::string> hellos, matches;
  Flood();
  // The link's camera addresses: `others` and the flood's.
  std::vector<std::string> Link(std::vector<std::string> others) const;
  // wsd_flood.py's arguments, each match host answering a probe with `matchesEach`.
  std::vector<std::string> PeerArgs(int matchesEach) const;
};

// A thread with a message queue that takes the discovery component's records and keeps them
// as lines: "device <address> | <types> | <scopes> | <xaddrs>" (an announcement or a match),
// "resolved <address>", "unresolved <address>" (its follow-up), "bye <address>",
// "vendor <name> <ipaddr> <httpport> <model>", "ssdp+ <id> <name>", "ssdp~ ...", "ssdp- ...".
class Inbox {
 public:
  static constexpr UINT kMessage = 0x8000 + 38;

  Inbox();
  ~Inbox();
  uint32_t ThreadId() const { return threadId_; }
  // Waits until pred holds over the lines so far (or the bound passed); pred's last answer.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, std::chrono::milliseconds bound);
  std::vector<std::string> Lines();
  // How many lines start with the text.
  int Count(const std::string& start);
  // Waits until the thread has taken every message posted to it before this call (a mark
  // posted behind them comes back). The component posts its reports before it says it is
  // idle, but the thread may not have read them yet: lines read without this can miss them.
  bool Drain(std::chrono::milliseconds bound);

 private:
  static constexpr WPARAM kDrainMark = ~WPARAM(0);  // no record kind
  std::thread thread_;
  uint32_t threadId_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  uint64_t marksPosted_ = 0, marksSeen_ = 0;
};

// Runs the helper until pred holds or the bound passed, polling (for states of the component).
bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds bound);

}  // namespace disctest
