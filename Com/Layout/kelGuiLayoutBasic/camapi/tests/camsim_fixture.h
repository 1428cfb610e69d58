// The camera simulator as a peer of the tests: started on a loopback address of its
// own (the JSON family always answers on 9090), stopped at the end of the test.
#pragma once
#include <json/json.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace camtest {
// The pass phrase the tests give both sides; the salt stays the simulator's default.
inline constexpr char kPassPhrase[] = "test phrase \"42\" \\ for cameras";

// Installs kPassPhrase in the client.
void UseTestPassPhrase();

class CamSim {
 public:
  struct Options {
    std::string host;                 // empty: a free 127.x.y.z address
    bool json = true;                 // listen on 9090
    bool silent = false;              // a silent port too
    bool defaultPassPhrase = false;   // the simulator's own pass phrase instead of kPassPhrase
    std::vector<std::string> args;    // more command-line arguments
    std::vector<std::string> prefix;  // runs the simulator under this program (ip netns exec ...)
  };
  CamSim();
  explicit CamSim(Options options);
  ~CamSim();
  CamSim(const CamSim&) = delete;
  CamSim& operator=(const CamSim&) = delete;

  bool ok() const { return sim_ != nullptr; }
  const std::string& host() const { return host_; }
  std::u16string whost() const;
  int cgiPort() const { return cgi_; }
  int silentPort() const { return silent_; }

  // Control requests (no login, no encryption). The answer parsed, null on failure.
  Json::Value Control(const std::string& method, const std::string& path, const std::string& body = "");
  Json::Value State() { return Control("GET", "/__sim/state"); }
  void Knobs(const std::string& json) { Control("POST", "/__sim/knobs", json); }
  void Docs(const std::string& json) { Control("POST", "/__sim/docs", json); }
  void Cgi(const std::string& json) { Control("POST", "/__sim/cgi", json); }
  // The request lines of the exchange log, optionally of one path only.
  std::vector<Json::Value> Requests(const std::string& path = "");

 private:
  bool StartOnce(const Options& options, const std::string& host);

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ChildProcess> sim_;  // stopped (SIGTERM, then SIGKILL) when it goes
  std::string host_;
  int cgi_ = -1;
  int silent_ = -1;
};

// How much the process's resident memory grew at its peak while a piece of work ran:
// the kernel's peak is reset when the meter starts (Linux clear_refs), so work done
// earlier in the process does not count.
class PeakMemory {
 public:
  PeakMemory();
  // Bytes above the resident size at the start; 0 when the kernel does not tell.
  uint64_t GrowthBytes() const;

 private:
  uint64_t startRss_ = 0;
};

// Cameras on addresses of their own: the calling process moves into a network namespace
// of its own where this computer is 10.99.0.1 on tcam0; the cameras' addresses live in a
// second namespace (held by a sleeping process) behind a veth pair. Needs root.
class CameraNetwork {
 public:
  CameraNetwork() = default;
  ~CameraNetwork();
  CameraNetwork(const CameraNetwork&) = delete;
  CameraNetwork& operator=(const CameraNetwork&) = delete;
  // false when the namespaces cannot be made (not root, no veth) in three tries; `why` says what
  // failed last.
  bool Start(const std::vector<std::string>& cameraAddresses, std::string* why);
  // The command prefix that runs a program among the cameras.
  std::vector<std::string> CameraPrefix() const;

 private:
  bool StartOnce(const std::vector<std::string>& cameraAddresses, std::string* why);
  std::unique_ptr<testsupport::ChildProcess> holder_;
};

// The camera network of a whole test suite: its SetUpTestSuite starts it (the process enters the
// network once), its TearDownTestSuite stops it, so that its holder does not outlive the run; a
// test skips with Why() when it could not be made.
//
//   static void SetUpTestSuite() { camtest::SuiteNetwork::Start({"10.99.0.2"}); }
//   static void TearDownTestSuite() { camtest::SuiteNetwork::Stop(); }
//   void SetUp() override { if (!camtest::SuiteNetwork::Why().empty()) GTEST_SKIP() << camtest::SuiteNetwork::Why(); }
//   auto sim = camtest::SuiteNetwork::Camera("10.99.0.2");
class SuiteNetwork {
 public:
  static void Start(const std::vector<std::string>& cameraAddresses);
  static void Stop();
  static const std::string& Why();
  // A simulated camera at the address, among the suite's cameras.
  static std::unique_ptr<CamSim> Camera(const std::string& host, bool json = true);
  // The command prefix that runs another peer among the suite's cameras (empty without one).
  static std::vector<std::string> CameraPrefix();
};

// Runs the openssl-only encryption helper of the simulator (the independent side).
std::string OsslKeyIv(const std::string& passPhrase);
std::string OsslDecrypt(const std::string& keyIv, const std::string& base64);
std::string OsslEncrypt(const std::string& keyIv, const std::string& plain);
Json::Value ParseJson(const std::string& text);
}  // namespace camtest
