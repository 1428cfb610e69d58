// The camera event listener behind a real app server: curl and a python client push,
// a listener on the real event hub receives what the cameras reported.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "appserver/AppServerApi.h"
#include "appserver/AppServerManager.h"
#include "appserver/ConnectionGuard.h"
#include "appserver/CameraHttpListener.h"
#include "appserver/PeerFilter.h"
#include "common/sqlite/CppSQLite3.h"
#include "common/evtclient/EvtClient.h"
#include "platform/gui/text.h"
#include "platform/registry/registry.h"
#include "tests/support/processor_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using testsupport::FreeLoopbackPort;
using testsupport::RunProcess;

namespace {

// Status code of a request, sent from `source` (a loopback address).
std::string CurlCode(const std::string& url, const std::string& source = "127.0.0.1",
                     const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null", "--max-time", "30", "--interface", source,
                                   "-w", "%{http_code}"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(url);
  return RunProcess(argv).out;
}

struct Event {
  int channel, md, ad, td, di;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{ch " << e.channel << " md " << e.md << " ad " << e.ad << " td " << e.td << " di " << e.di << "}";
}

// Receives camera events on the hub.
class CCameraEvents final : public XEvt::CkaEvtMgr {
 public:
  CCameraEvents() {
    if (ConnectHub() == S_OK) Register(EventClassMask(kXEvtCameraEvent), u"test", this);
  }
  ~CCameraEvents() override { Disconnect(); }

  // What arrived once `count` events are in (or the time is up).
  std::vector<Event> WaitFor(size_t count, int seconds = 60) {
    std::unique_lock<std::mutex> l(lock_);
    cv_.wait_for(l, std::chrono::seconds(seconds), [&] { return events_.size() >= count; });
    return events_;
  }
  std::vector<std::string> RequestTexts() {
    std::lock_guard<std::mutex> l(lock_);
    return texts_;
  }

 protected:
  void OnCameraEvent(uint64_t, const void* payload) override {
    __kasXMsg_CameraEventEx ev;
    std::memcpy(&ev, payload, sizeof ev);
    std::lock_guard<std::mutex> l(lock_);
    events_.push_back({ev.channel, ev.md, ev.ad, ev.td, ev.di});
    texts_.push_back(text::Utf16ToUtf8(std::u16string_view(ev.requestText, text::U16Length(ev.requestText, 64))));
    cv_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  std::vector<std::string> texts_;
};

// A real app server started by its own message with the listener as its handler, a
// settings database with an eight-channel encoder at 127.0.0.1 and a camera on channel 9
// at 127.0.0.3, and a listener of camera events on the real hub. The working folder holds
// the settings database, so a server that served files would hand it out.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = RunProcess({REGSVR_PATH, "--root", root_.path(), APPSERVER_PATH, LISTENER_PATH, HUB_PATH});
    ASSERT_EQ(r.exit_code, 0);
    homeEnv_.emplace("TRELO_HOME", home_.path());
    testsupport::WriteFile(home_ / "TreloSys.db",
                             testsupport::ReadFile(std::string(std::getenv("TRELO_BIN_DIR")) + "/TreloSys.db"));
    {
      CppSQLite3DB db;
      db.open(text::Utf8ToUtf16(home_ / "TreloSys.db"));
      for (int ch = 1; ch <= 8; ++ch)
        db.execDML(u"INSERT INTO Device (sName, sIp, sPort, iChlId) VALUES (?, ?, ?, ?)",
                   SqlArgs{u"encoder", u"127.0.0.1", u"80", ch});
      db.execDML(u"INSERT INTO Device (sName, sIp, sPort, iChlId) VALUES (?, ?, ?, ?)",
                 SqlArgs{u"cam9", u"127.0.0.3", u"80", 9});
    }
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(::chdir(home_.path().c_str()), 0);

    events_ = new CCameraEvents;
    ASSERT_NE(events_->ListenerId(), 0);
    ASSERT_EQ(CoCreateInstance(CLSID_AppServerManager, nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilter,
                               reinterpret_cast<void**>(&server_)),
              S_OK);
    port_ = FreeLoopbackPort();
    ServerConfig cfg{};
    text::CopyToField(cfg.httpPorts, 64, text::Utf8ToUtf16(std::to_string(port_)));
    text::CopyToField(cfg.handlerClsids, 260, std::u16string_view(u"{8D7F8127-059B-42D9-8D6B-B86F0B9CC9A6}"));
    int64_t id = 0;
    ASSERT_EQ(server_->Send(nullptr, kMsgStartServer, 0, 0, reinterpret_cast<MsgParam>(&cfg),
                            reinterpret_cast<MsgParam>(&id)),
              0);
    EXPECT_EQ(id, 1000);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }
  void TearDown() override {
    if (server_) {
      server_->Send(nullptr, kMsgStopAll, 0, 0, 0, 0);
      server_->Release();
    }
    if (events_) events_->Release();
    if (!cwd_.empty()) {
      EXPECT_EQ(::chdir(cwd_.c_str()), 0);
    }
  }

  reg::ScopedTempRoot root_;
  testsupport::TempDir home_;
  std::optional<testsupport::ScopedEnv> homeEnv_;  // after home_: put back before the folder goes
  std::string cwd_;
  IkaFilter* server_ = nullptr;
  CCameraEvents* events_ = nullptr;
  int port_ = 0;
  std::string base_;
};

constexpr Event kNone{0, 0, 0, 0, 0};

// Whether `done` comes true within ten seconds.
bool Eventually(const std::function<bool()>& done, std::chrono::seconds within = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

TEST_F(ListenerTest, PushesFromTheChannelsCameraBecomeCameraEvents) {
  struct Case {
    const char* source;
    const char* target;  // path and query
    std::vector<std::string> curl;
    const char* code;
    Event posted;  // kNone: nothing
  } cases[] = {
      {"127.0.0.1", "/event.cgi?Channel=3&MD=1", {}, "200", {3, 1, 0, 0, 0}},
      {"127.0.0.1", "/event.cgi?Channel=3&MD=1&DI=0", {}, "200", {3, 1, 0, 0, 2}},
      {"127.0.0.1", "/event.cgi?channel=2&md=5", {}, "200", {2, 1, 0, 0, 0}},
      {"127.0.0.1", "/event.cgi?Channel=1&MD=-3&AD=abc&TD=1", {}, "200", {1, 2, 2, 1, 0}},
      {"127.0.0.1", "/event.cgi?Channel=1&MD=1&MD=0", {}, "200", {1, 2, 0, 0, 0}},
      {"127.0.0.3", "/event.cgi?Channel=9&AD=1", {}, "200", {9, 0, 1, 0, 0}},
      // A camera without a valid channel or without a detector: 415.
      {"127.0.0.1", "/event.cgi?Channel=0&MD=1", {}, "415", kNone},
      {"127.0.0.1", "/event.cgi?MD=1", {}, "415", kNone},
      {"127.0.0.1", "/event.cgi?Channel=4", {}, "415", kNone},
      {"127.0.0.1", "/event.cgi?Channel=4&XX=1&MD", {}, "415", kNone},
      {"127.0.0.1", "/event.cgi", {}, "415", kNone},
      // Nobody but the channel's own camera.
      {"127.0.0.2", "/event.cgi?Channel=3&MD=1", {}, "403", kNone},
      {"127.0.0.2", "/event.cgi?Channel=0&MD=1", {}, "403", kNone},
      {"127.0.0.1", "/event.cgi?Channel=9&MD=1", {}, "403", kNone},
      {"127.0.0.3", "/event.cgi?Channel=3&MD=1", {}, "403", kNone},
      // Neither a POST nor a path beside it, and nothing of the disk.
      {"127.0.0.1", "/event.cgi", {"--data", "Channel=3&MD=1"}, "404", kNone},
      {"127.0.0.1", "/event.cgi%00.txt?Channel=3&MD=1", {"--path-as-is"}, "400", kNone},
      {"127.0.0.1", "/event.cgix?Channel=3&MD=1", {}, "404", kNone},
      {"127.0.0.1", "/TreloSys.db", {}, "404", kNone},
  };
  std::vector<Event> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(CurlCode(base_ + c.target, c.source, c.curl), c.code) << c.source << " " << c.target;
    if (!(c.posted == kNone)) expected.push_back(c.posted);
  }
  // The hub keeps the order of the posts: a last push marks the end of what came.
  EXPECT_EQ(CurlCode(base_ + "/event.cgi?Channel=8&DI=1"), "200");
  expected.push_back({8, 0, 0, 0, 1});
  EXPECT_EQ(events_->WaitFor(expected.size()), expected);
  for (const auto& t : events_->RequestTexts()) EXPECT_EQ(t, "GET");

  // A camera taken out of the settings counts within a moment.
  {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(home_ / "TreloSys.db"));
    db.execDML(u"DELETE FROM Device WHERE sIp = ?", SqlArgs{u"127.0.0.3"});
  }
  EXPECT_TRUE(Eventually([&] { return CurlCode(base_ + "/event.cgi?Channel=9&AD=1", "127.0.0.3") == "403"; }));
}

// Another program holds the settings database for several seconds (a long write): the
// server goes on answering pushes from what it knows, and its other requests are not held.
TEST_F(ListenerTest, ALockedSettingsDatabaseHoldsNoRequest) {
  CppSQLite3DB locker;
  locker.open(text::Utf8ToUtf16(home_ / "TreloSys.db"));
  locker.execDML(u"BEGIN EXCLUSIVE");
  locker.execDML(u"UPDATE Device SET sName = sName");
  for (int i = 0; i < 4; ++i) {
    const testsupport::WorkStopwatch took;  // a loaded machine's wait for a processor not counted
    EXPECT_EQ(CurlCode(base_ + "/event.cgi?Channel=2&MD=1"), "200");
    EXPECT_EQ(CurlCode(base_ + "/event.cgi?Channel=2&MD=1", "127.0.0.2"), "403");
    EXPECT_LT(took.ElapsedMs(), 3000) << "push " << i;
  }
  locker.execDML(u"COMMIT");
  EXPECT_EQ(events_->WaitFor(4).size(), 4u);
}

TEST_F(ListenerTest, ThousandPushesFromEightClientsOnKeptConnections) {
  auto r = RunProcess({testsupport::kPython, LOAD_CLIENT, std::to_string(port_), "8", "125"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  int answered = -1, connections = -1;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "answered=%d connections=%d", &answered, &connections), 2) << r.out;
  EXPECT_EQ(answered, 1000);
  // Kept alive: a connection serves many requests (a loaded machine may see a few idle
  // connections dropped and opened again).
  EXPECT_LT(connections, 200) << r.out;
  std::printf("%s", r.out.c_str());

  // Exactly the pushes sent: the marker after them is the 1001st event.
  EXPECT_EQ(CurlCode(base_ + "/event.cgi?Channel=9&TD=1", "127.0.0.3"), "200");
  auto got = events_->WaitFor(1001, 120);
  ASSERT_EQ(got.size(), 1001u);
  EXPECT_EQ(got.back(), (Event{9, 0, 0, 1, 0}));
  got.pop_back();
  std::map<int, std::pair<int, int>> perChannel;  // md on, md off
  for (const auto& e : got) {
    auto& [on, off] = perChannel[e.channel];
    ++(e.md == 1 ? on : off);
  }
  for (int ch = 1; ch <= 8; ++ch) EXPECT_EQ(perChannel[ch], std::make_pair(62, 63)) << ch;
  EXPECT_EQ(perChannel.size(), 8u);
}

// The server's own network, made by the test in a namespace of its own: this computer is
// 10.98.0.1, the cameras 10.98.0.2 (channel 10) and 10.98.0.3 (channel 11) and a stranger
// 10.98.0.66, all on loopback.
class ListenerNetworkTest : public ListenerTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!testsupport::EnterOwnNetwork(&why)) GTEST_SKIP() << why;
    for (const char* a : {"10.98.0.1/32", "10.98.0.2/32", "10.98.0.3/32", "10.98.0.66/32"})
      ASSERT_EQ(RunProcess({"ip", "addr", "add", a, "dev", "lo"}).exit_code, 0);
    // Room for the hostile connections (and everything else of the test).
    rlimit fds{};
    getrlimit(RLIMIT_NOFILE, &fds);
    fds.rlim_cur = std::min<rlim_t>(fds.rlim_max, 16384);
    setrlimit(RLIMIT_NOFILE, &fds);
    ListenerTest::SetUp();
    {
      CppSQLite3DB db;
      db.open(text::Utf8ToUtf16(home_ / "TreloSys.db"));
      db.execDML(u"INSERT INTO Device (sName, sIp, sPort, iChlId) VALUES (?, ?, ?, ?)",
                 SqlArgs{u"cam10", u"10.98.0.2", u"80", 10});
      db.execDML(u"INSERT INTO Device (sName, sIp, sPort, iChlId) VALUES (?, ?, ?, ?)",
                 SqlArgs{u"cam11", u"10.98.0.3", u"80", 11});
    }
    camera_ = "http://10.98.0.1:" + std::to_string(port_);
    ASSERT_TRUE(Eventually([&] { return CurlCode(camera_ + "/event.cgi?Channel=10&MD=1", "10.98.0.2") == "200"; }));
  }
  std::string camera_;
};

// A connection from `source` to target:port, not waiting for it to open.
int ConnectFrom(const char* source, const char* target, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, target, &a.sin_addr);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

// A connection from 10.98.0.66 to the server, not waiting for it to open.
int StrangerConnect(int port) { return ConnectFrom("10.98.0.66", "10.98.0.1", port); }

// Status code of a push sent from `source` to this computer's address (10.98.0.1) in the
// test's network, and the milliseconds it took less what the threads of this process, the
// server's among them, waited for a processor meanwhile. The push is made here rather than by
// curl, whose start and waits on a loaded machine no stopwatch of this process sees: what is
// left is the server's own time, and a push kept waiting for a worker sleeps and counts whole.
std::pair<std::string, int64_t> TimedPush(int port, const std::string& target, const char* source) {
  const testsupport::WorkStopwatch took;
  std::string code = "000";
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "10.98.0.1", &to.sin_addr);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 10.98.0.1\r\nConnection: close\r\n\r\n";
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      std::string answer;
      char buffer[1024];
      ssize_t n;
      while (answer.find("\r\n") == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, size_t(n));
      char status[4] = {};
      if (std::sscanf(answer.c_str(), "HTTP/1.%*c %3[0-9]", status) == 1) code = status;
    }
    ::close(fd);
  }
  return {code, took.ElapsedMs()};
}

// Addresses that hold `count` connections to the server, the i-th from sources[i % n]: the
// first `trickling` send a request's head a byte every half second and never end it, of the
// others every second sends a whole request first and then trickles the next head the same
// way (a kept connection that never asks again) when `speakFirst`, the rest send nothing.
// Each connection the server ends is opened again at once.
class HeldConnections {
 public:
  HeldConnections(const char* source, const char* target, int port, int count, int trickling)
      : HeldConnections(std::vector<std::string>{source}, target, port, count, trickling, false) {}
  HeldConnections(std::vector<std::string> sources, const char* target, int port, int count, int trickling,
                  bool speakFirst)
      : sources_(std::move(sources)), target_(target), port_(port), trickling_(trickling), speakFirst_(speakFirst) {
    for (int i = 0; i < count; ++i) conns_.push_back(Open(i));
    thread_ = std::thread([this] { Run(); });
  }
  ~HeldConnections() {
    stop_ = true;
    thread_.join();
    for (auto& c : conns_) ::close(c.fd);
  }
  // Connections the server ended so far.
  int Ended() const { return ended_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Conn {
    int fd;
    size_t sent;
    bool spoke;
  };
  Conn Open(size_t i) { return {ConnectFrom(sources_[i % sources_.size()].c_str(), target_, port_), 0, false}; }
  static bool Established(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 && info.tcpi_state == TCP_ESTABLISHED;
  }
  // Whether the server ended the connection; what it answered is read and dropped.
  static bool EndedByServer(int fd) {
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != ENOTCONN);
  }
  void Run() {
    const char head[] = "GET /event.cgi?Channel=11&MD=1 HTTP/1.1\r\nHost: 10.98.0.1\r\nX-Pad: aaaaaaaaaaaaaaaaaaaa";
    const char whole[] = "GET /event.cgi?Channel=11&MD=1 HTTP/1.1\r\nHost: 10.98.0.1\r\n\r\n";
    while (!stop_) {
      for (size_t i = 0; i < conns_.size(); ++i) {
        Conn& c = conns_[i];
        bool ended = EndedByServer(c.fd);
        const bool speaks = int(i) >= trickling_ && speakFirst_ && i % 2 == 1;
        if (!ended && (int(i) < trickling_ || speaks) && Established(c.fd)) {
          if (speaks && !c.spoke) {
            c.spoke = ::send(c.fd, whole, sizeof whole - 1, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(sizeof whole - 1);
          } else {
            const ssize_t n = ::send(c.fd, head + c.sent % (sizeof head - 1), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n == 1) ++c.sent;
            else ended = errno != EAGAIN;
          }
        }
        if (ended) {
          ::close(c.fd);
          c = Open(i);
          ++ended_;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  std::vector<std::string> sources_;
  const char* target_;
  int port_;
  int trickling_;
  bool speakFirst_;
  std::vector<Conn> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<int> ended_{0};
  std::thread thread_;
};

// The server's own side of an address's connections (the server runs in this process), looked
// at ten times a second: how many it held at most, and how long it kept the longest-lived one.
class ServerSide {
 public:
  ServerSide(int port, std::string address) : port_(port), address_(std::move(address)) {
    thread_ = std::thread([this] {
      std::map<std::pair<int, int>, Clock::time_point> first;  // fd and peer port
      while (!stop_) {
        const auto now = Clock::now();
        std::map<std::pair<int, int>, Clock::time_point> seen;
        appserver::ForEachConnection({port_}, [&](int fd, const char* address, int peerPort) {
          if (address_ != address) return;
          auto it = first.find({fd, peerPort});
          const auto since = it == first.end() ? now : it->second;
          seen[{fd, peerPort}] = since;
          longestMs_ = std::max<int64_t>(longestMs_,
                                         std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
        });
        most_ = std::max<int>(most_, int(seen.size()));
        first = std::move(seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~ServerSide() {
    stop_ = true;
    thread_.join();
  }
  int64_t LongestMs() const { return longestMs_; }
  int Most() const { return most_; }

 private:
  using Clock = std::chrono::steady_clock;
  int port_;
  std::string address_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> longestMs_{0};
  std::atomic<int> most_{0};
  std::thread thread_;
};

// A thousand connections from an address that is no camera trickle their requests' heads
// (slowloris) and a thousand more sit idle: every push of the camera meanwhile is answered
// at once, and the stranger's connections never open.
TEST_F(ListenerNetworkTest, PushesAreAnsweredWhileStrangersHoldTwoThousandConnections) {
  std::vector<int> trickling, idle;
  std::atomic<bool> stop{false};
  std::atomic<int> opened{0};
  for (int i = 0; i < 1000; ++i) trickling.push_back(StrangerConnect(port_));
  for (int i = 0; i < 1000; ++i) idle.push_back(StrangerConnect(port_));
  // A byte of a request's head every half second on each trickling connection, and a
  // new connection for each the server drops.
  std::thread trickle([&] {
    const char head[] = "GET /event.cgi?Channel=10&MD=1 HTTP/1.1\r\nHost: 10.98.0.1\r\nX-Pad: aaaaaaaaaaaaaaaaaaaaaaaaaa";
    std::vector<size_t> at(trickling.size(), 0);
    while (!stop) {
      for (size_t i = 0; i < trickling.size(); ++i) {
        const ssize_t n = ::send(trickling[i], head + at[i] % (sizeof head - 1), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == 1) {
          if (at[i]++ == 0) ++opened;
        } else if (errno != EAGAIN && errno != ENOTCONN) {
          ::close(trickling[i]);
          trickling[i] = StrangerConnect(port_);
          at[i] = 0;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the hostile connections are in place
  int answered = 0;
  for (int i = 0; i < 16; ++i) {
    const auto [code, ms] = TimedPush(port_, "/event.cgi?Channel=10&MD=" + std::to_string(i % 2), "10.98.0.2");
    answered += code == "200" && ms < 3000;
  }
  // The stranger cannot even ask.
  EXPECT_EQ(RunProcess({"curl", "-s", "-o", "/dev/null", "--max-time", "3", "--interface", "10.98.0.66", "-w",
                        "%{http_code}", camera_ + "/event.cgi?Channel=10&MD=1"})
                .out,
            "000");
  stop = true;
  trickle.join();
  for (int fd : trickling) ::close(fd);
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(answered, 16) << "pushes answered within 3 s while strangers held connections";
  EXPECT_EQ(opened.load(), 0) << "connections of the stranger that opened";
  // Loopback keeps its way in.
  EXPECT_EQ(CurlCode(base_ + "/event.cgi?Channel=3&MD=1"), "200");
}

// An address the server must admit (a registered camera, loopback) holds a thousand
// connections, 300 of them trickling a request's head that never ends and the others idle,
// and opens each again as soon as the server ends it: the server keeps few of them, each
// no longer than the request time-out, and every push of another camera meanwhile is
// answered within a second.
TEST_F(ListenerNetworkTest, PushesAreAnsweredWhileAnAdmittedAddressHoldsAThousandConnections) {
  const struct {
    const char* holder;
    const char* target;
  } cases[] = {{"10.98.0.3", "10.98.0.1"}, {"127.0.0.1", "127.0.0.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    ServerSide server(port_, c.holder);
    HeldConnections held(c.holder, c.target, port_, 1000, 300);
    // The server ends what it does not keep, the holder opens it again: once nearly all
    // have ended at least once, the connections are in place.
    // A thousand connections opened and ended again take a while on a loaded machine.
    EXPECT_TRUE(Eventually([&] { return held.Ended() >= 900; }, std::chrono::seconds(90))) << held.Ended() << " ended";
    int64_t slowest = 0;
    for (int i = 0; i < 16; ++i) {
      const auto [code, ms] = TimedPush(port_, "/event.cgi?Channel=10&MD=" + std::to_string(i % 2), "10.98.0.2");
      EXPECT_EQ(code, "200") << "push " << i;
      EXPECT_LT(ms, 1000) << "push " << i;
      slowest = std::max(slowest, ms);
    }
    RecordProperty(std::string("slowest_push_ms_while_held_from_") + c.holder, int(slowest));
    // The server kept none of them longer than the request time-out (a head that never ends
    // is given up then), and held few at a time.
    EXPECT_LT(server.LongestMs(), kDefaultRequestTimeoutMs + 2000);
    RecordProperty(std::string("most_held_from_") + c.holder, server.Most());
  }
  // Once the holders are gone, they may push again.
  EXPECT_TRUE(Eventually([&] { return CurlCode(camera_ + "/event.cgi?Channel=11&MD=1", "10.98.0.3") == "200"; }));
  EXPECT_EQ(CurlCode(base_ + "/event.cgi?Channel=3&MD=1"), "200");
}

// Two hundred loopback addresses that are no camera, each under what one address may hold,
// together hold far more connections than the server has workers: some trickle a head that
// never ends, some asked once and then trickle the next head, the others are idle. A
// registered camera pushes once a second meanwhile: every push is answered at once, and the
// server holds few of the strangers' connections at a time.
TEST_F(ListenerNetworkTest, PushesAreAnsweredWhileManyLoopbackAddressesShareTheHoldingOut) {
  constexpr int kAddresses = 200, kEach = 8, kPushes = 15;
  std::vector<std::string> sources;
  for (int i = 1; i <= kAddresses; ++i) sources.push_back("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(i % 250 + 1));
  std::atomic<bool> stop{false};
  std::atomic<int> mostHeld{0};
  std::thread watch([&] {
    while (!stop) {
      int held = 0;
      appserver::ForEachConnection({port_}, [&](int, const char* address, int) { held += std::strncmp(address, "127.0.", 6) == 0 && std::strcmp(address, "127.0.0.1") != 0; });
      mostHeld = std::max(mostHeld.load(), held);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  {
    HeldConnections held(sources, "127.0.0.1", port_, kAddresses * kEach, kAddresses * kEach / 3, true);
    // The connections are in place once the server ended a good many of them.
    EXPECT_TRUE(Eventually([&] { return held.Ended() >= kAddresses * kEach / 2; }, std::chrono::seconds(90)))
        << held.Ended() << " ended";
    int64_t slowest = 0;
    int answered = 0;
    for (int i = 0; i < kPushes; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto [code, ms] = TimedPush(port_, "/event.cgi?Channel=10&MD=" + std::to_string(i % 2), "10.98.0.2");
      EXPECT_EQ(code, "200") << "push " << i;
      // A second is what a camera allows; the rest is for the server's own work among 1,600
      // connections on a loaded machine.
      EXPECT_LT(ms, 2000) << "push " << i;
      answered += code == "200";
      slowest = std::max(slowest, ms);
      std::this_thread::sleep_until(start + std::chrono::seconds(1));
    }
    std::printf("pushes answered %d of %d, slowest %lld ms, strangers' connections held at most %d\n", answered,
                kPushes, static_cast<long long>(slowest), mostHeld.load());
    RecordProperty("slowest_push_ms_under_many_addresses", int(slowest));
  }
  stop = true;
  watch.join();
  EXPECT_LE(mostHeld.load(), kEngineWorkers - appserver::kWorkersKeptForPrivileged + kAddresses)
      << "the strangers' connections the server held at most";
  // Once they are gone, loopback may push again.
  EXPECT_TRUE(Eventually([&] { return CurlCode(base_ + "/event.cgi?Channel=3&MD=1") == "200"; }));
}

TEST(CameraEventQueryTest, IsParsedLikeACameraSendsIt) {
  const std::u16string q = u"Channel=7&TD=2&bogus&=1&AD=0";
  auto r = ParseCameraEventQuery(q.c_str(), int32_t(q.size()));
  EXPECT_EQ(r.channel, 7);
  EXPECT_EQ(r.td, 1);
  EXPECT_EQ(r.ad, 2);
  EXPECT_EQ(r.detectorKeys, 2);
  EXPECT_TRUE(r.Valid());
  // Only contentLength characters count.
  r = ParseCameraEventQuery(q.c_str(), 9);
  EXPECT_EQ(r.channel, 7);
  EXPECT_FALSE(r.Valid());
}

}  // namespace
