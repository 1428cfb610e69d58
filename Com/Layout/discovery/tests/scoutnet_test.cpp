// The discovery component against real peers on veth links of the test's own namespaces:
// WS-Discovery cameras (tests/peers/wsd), the maker's probe (tests/peers/vendorprobe),
// wsdd holding port 3702, and a GUPnP root device for SSDP.
#include "Com/Layout/discovery/Scoutnet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "Com/Layout/discovery/tests/discovery_peers.h"
#include "platform/net/tests/upnp_peer.h"
#include "tests/support/component_servers.h"
#include "tests/support/processor_wait.h"

namespace {

using namespace std::chrono_literals;
using disctest::Inbox;
using disctest::Network;
using disctest::Peer;

// A WS-Discovery host of this computer (wsdd) on the first link, its log in a file.
std::unique_ptr<testsupport::ChildProcess> WsdHost(const std::string& name, const std::string& uuid,
                                                   const std::string& log) {
  testsupport::ChildOptions o;
  o.out = testsupport::ChildOutput::kDiscard;
  o.err_file = log;
  return std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{"wsdd", "-4", "-t", "-v", "-i", Network::Interface(0), "-n", name, "-U", uuid}, o);
}

int CountStarting(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.rfind(start, 0) == 0;
  }));
}

// The reports of devices and goodbyes, without the outcomes of their follow-ups.
int Reports(const std::vector<std::string>& lines) {
  return CountStarting(lines, "device ") + CountStarting(lines, "bye ");
}

class Discovery : public ::testing::Test {
 protected:
  // links: the camera addresses of each link.
  bool Begin(const std::vector<std::vector<std::string>>& links) {
    std::string why;
    if (!net_.Start(links, &why)) {
      why_ = why;
      return false;
    }
    scoutnet_ = com::MakeObject<CScoutnet>();
    ScoutnetOptions o;
    o.wsdQuietMs = 1500;
    o.ssdp = false;
    scoutnet_->SetOptions(o);
    return true;
  }
  void TearDown() override {
    if (scoutnet_) scoutnet_->Stop();
  }
  std::vector<std::string> WsdArgs(const std::string& address, const std::string& endpoint) {
    return {"--address", address, "--endpoint", endpoint, "--scopes", "onvif://www.onvif.org/name/" + endpoint.substr(9),
            "--xaddrs", "http://" + address + ":9090/onvif/device_service http://10.66.0.1/elsewhere"};
  }
  bool Idle() {
    return disctest::Eventually([&] { return !scoutnet_->WsdProbing() && !scoutnet_->VendorProbing(); }, 30s);
  }

  Network net_;
  std::string why_;
  ComPtr<CScoutnet> scoutnet_;
};

TEST_F(Discovery, WsdCamerasAreEachReportedOnceAndByeRemoves) {
  if (!Begin({{"10.98.1.2", "10.98.1.3", "10.98.1.4", "10.98.1.5", "10.98.1.6"}})) GTEST_SKIP() << why_;
  if (!testsupport::OnPath("wsdd")) GTEST_SKIP() << "wsdd is not installed";
  // A WS-Discovery host of this computer holds port 3702 before the component starts.
  testsupport::TempDir logs;
  auto host = WsdHost("HOST-ONE", "11111111-2222-3333-4444-555555555555", logs / "wsdd");
  ASSERT_TRUE(disctest::Eventually(
      [&] { return testsupport::ReadFile(logs / "wsdd").find("joined multicast group") != std::string::npos; }, 20s));

  Peer answers(net_.Prefix(0), disctest::kWsdCamera, WsdArgs("10.98.1.2", "urn:uuid:answers"));
  std::vector<std::string> announcer = WsdArgs("10.98.1.3", "urn:uuid:announces");
  for (const char* a : {"--silent", "--repeat", "2"}) announcer.push_back(a);
  Peer announces(net_.Prefix(0), disctest::kWsdCamera, announcer);
  std::vector<std::string> twoTypes = WsdArgs("10.98.1.4", "urn:uuid:two-types");
  for (const char* a : {"--types", "tds:Device dn:NetworkVideoTransmitter"}) twoTypes.push_back(a);
  Peer typed(net_.Prefix(0), disctest::kWsdCamera, twoTypes);
  std::vector<std::string> repeater = WsdArgs("10.98.1.5", "urn:uuid:repeats");
  for (const char* a : {"--repeat", "3"}) repeater.push_back(a);
  Peer repeats(net_.Prefix(0), disctest::kWsdCamera, repeater);
  std::vector<std::string> other = WsdArgs("10.98.1.6", "urn:uuid:not-a-camera");
  for (const char* a : {"--types", "tds:Device"}) other.push_back(a);
  Peer notCamera(net_.Prefix(0), disctest::kWsdCamera, other);
  ASSERT_TRUE(answers.Ready() && announces.Ready() && typed.Ready() && repeats.Ready() && notCamera.Ready());

  Inbox inbox;
  ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), S_OK);
  ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), E_FAIL) << "started already";
  // Another WS-Discovery host comes up now: its Hello (a computer) is heard and dropped.
  auto host2 = WsdHost("HOST-TWO", "66666666-2222-3333-4444-555555555555", logs / "wsdd2");
  ASSERT_TRUE(disctest::Eventually(
      [&] { return testsupport::ReadFile(logs / "wsdd2").find("joined multicast group") != std::string::npos; }, 20s));
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  ASSERT_TRUE(announces.Command("hello"));
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return Reports(l) >= 4; }, 10s));

  const std::vector<std::string> lines = inbox.Lines();
  for (const char* endpoint : {"urn:uuid:answers", "urn:uuid:announces", "urn:uuid:two-types", "urn:uuid:repeats"})
    EXPECT_EQ(CountStarting(lines, std::string("device ") + endpoint + " "), 1) << endpoint;
  EXPECT_EQ(Reports(lines), 4) << "nothing else: no computer, no device of another type";
  // What a device's record holds: its transport addresses on its own host only.
  const auto typedLine = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("device urn:uuid:two-types", 0) == 0;
  });
  ASSERT_NE(typedLine, lines.end());
  EXPECT_EQ(*typedLine, "device urn:uuid:two-types | tds:Device dn:NetworkVideoTransmitter | "
                        "onvif://www.onvif.org/name/two-types | http://10.98.1.4:9090/onvif/device_service");

  // Bye (sent twice) is reported once; the device may then be reported again.
  // Each report is followed up: the devices that answer resolve, the silent one does not.
  EXPECT_TRUE(inbox.WaitFor(
      [](const auto& l) { return CountStarting(l, "resolved ") + CountStarting(l, "unresolved ") >= 4; }, 20s));
  for (const char* endpoint : {"urn:uuid:answers", "urn:uuid:two-types", "urn:uuid:repeats"})
    EXPECT_EQ(inbox.Count(std::string("resolved ") + endpoint), 1) << endpoint;
  EXPECT_EQ(inbox.Count("unresolved urn:uuid:announces"), 1);
  EXPECT_EQ(inbox.Count("resolved urn:uuid:announces"), 0);

  ASSERT_TRUE(announces.Command("bye"));
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return Reports(l) >= 5; }, 10s));
  ASSERT_TRUE(announces.Command("hello"));
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return Reports(l) >= 6; }, 10s));
  EXPECT_EQ(inbox.Count("bye urn:uuid:announces"), 1);
  EXPECT_EQ(inbox.Count("device urn:uuid:announces "), 2);

  // A new pass reports the devices that answer again, each once.
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return Reports(l) >= 9; }, 10s));
  for (const char* endpoint : {"urn:uuid:answers", "urn:uuid:two-types", "urn:uuid:repeats"})
    EXPECT_EQ(inbox.Count(std::string("device ") + endpoint + " "), 2) << endpoint;
  EXPECT_EQ(Reports(inbox.Lines()), 9);
}

// Stop is judged by what it waits for, not by a stopwatch: the flooding peer is always ready to
// run and shares the processors, so how long Stop takes on a busy machine is the peer's share.
// Each worker leaves at its next datagram; a worker that read on while datagrams keep coming
// would hold Stop until the flood ends (a minute; the pass's own bound is set past it), so Stop
// must return while the flood still runs, far sooner than that.
TEST_F(Discovery, StopReturnsAtOnceWhilePeersFloodBothSockets) {
  if (!Begin({{"10.98.1.2"}})) GTEST_SKIP() << why_;
  ScoutnetOptions o;
  o.wsdQuietMs = 1500;
  o.wsdPassCapMs = 180'000;
  o.ssdp = false;
  scoutnet_->SetOptions(o);
  std::vector<std::string> args = WsdArgs("10.98.1.2", "urn:uuid:flood");
  args.push_back("--flood-answers");
  Peer flood(net_.Prefix(0), disctest::kWsdCamera, args);
  ASSERT_TRUE(flood.Ready());
  Inbox inbox;
  ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), S_OK);
  // One pass (from this Probe on): matches without end for the probe, Hellos to the group
  // for the listener. The Hellos start only once the probe has been answered: the camera hears
  // its own Hellos on the group too, and a probe sent behind thousands of them could wait
  // in its queue past the quiet time, or be dropped from it.
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return !l.empty(); }, 10s));
  constexpr auto kFlood = 60s;
  ASSERT_TRUE(flood.Command("flood " + std::to_string(kFlood.count())));
  const auto floodEnds = std::chrono::steady_clock::now() + kFlood;
  // Past the quiet time the probe would otherwise end by: the matches keep it reading.
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(scoutnet_->WsdProbing()) << "the flood keeps the probe pass busy";

  const testsupport::WorkStopwatch watch;
  scoutnet_->Stop();
  const auto returned = std::chrono::steady_clock::now();
  EXPECT_FALSE(scoutnet_->WsdProbing());
  // Room for a machine three times oversubscribed, and still a third of the flood short of its end.
  EXPECT_LT(returned, floodEnds - 20s) << "Stop waited for the flood";
  RecordProperty("stop_ms_less_processor_waits", int(watch.ElapsedMs()));
  ASSERT_TRUE(inbox.Drain(10s));
  EXPECT_EQ(inbox.Count("device urn:uuid:flood "), 1) << "thousands of messages, one device";
}

// One host of the link floods the group with announcements of made-up devices, three thousand
// a second, and a host on no network of this computer's announces a camera: a camera that
// answers the probe meanwhile is reported at once, the flood only at the rate one sender
// is allowed, and the stranger not at all.
TEST_F(Discovery, AFloodOfAnnouncementsHidesNoCameraThatAnswers) {
  if (!Begin({{"10.98.1.2", "10.98.1.3", "10.77.0.5"}})) GTEST_SKIP() << why_;
  std::vector<std::string> flooder = WsdArgs("10.98.1.3", "urn:uuid:flooder");
  flooder.push_back("--silent");
  Peer flood(net_.Prefix(0), disctest::kWsdCamera, flooder);
  Peer camera(net_.Prefix(0), disctest::kWsdCamera, WsdArgs("10.98.1.2", "urn:uuid:answers"));
  std::vector<std::string> far = WsdArgs("10.77.0.5", "urn:uuid:elsewhere");
  far.push_back("--silent");
  Peer elsewhere(net_.Prefix(0), disctest::kWsdCamera, far);
  ASSERT_TRUE(flood.Ready() && camera.Ready() && elsewhere.Ready());

  Inbox inbox;
  ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), S_OK);
  constexpr int kFloodSeconds = 10;
  const auto floodStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(flood.Command("flood-devices " + std::to_string(kFloodSeconds) + " 3000"));
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return !l.empty(); }, 10s)) << "the flood is heard";
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(elsewhere.Command("hello"));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  // A camera's answer takes milliseconds; the rest of the bound is for a loaded machine.
  EXPECT_TRUE(inbox.WaitFor([](const auto& l) { return CountStarting(l, "device urn:uuid:answers ") == 1; }, 10s));
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
  std::printf("the answering camera was reported %lld ms after the probe\n", static_cast<long long>(tookMs));
  RecordProperty("answer_reported_ms", int(tookMs));

  std::this_thread::sleep_until(floodStart + std::chrono::seconds(kFloodSeconds + 1));
  ASSERT_TRUE(inbox.Drain(10s));
  const ScoutnetOptions limits;
  const int fakes = inbox.Count("device urn:uuid:fake-");
  // The sender's rate over the time the listener could read it (a loaded machine stretches the flood).
  const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
  EXPECT_GT(fakes, 0);
  EXPECT_LE(fakes, limits.announcements.burst + limits.announcements.perSecond * (readSeconds + 2))
      << "announcements of one sender reported in " << readSeconds << " s";
  EXPECT_EQ(inbox.Count("device urn:uuid:elsewhere"), 0) << "an announcement from no network of ours";
  EXPECT_EQ(inbox.Count("device urn:uuid:answers "), 1);
}

// Ten thousand Hellos of made-up cameras from a hundred addresses, ten hosts answering every
// probe with five hundred matches each, and hosts on no network of the link they send by:
// the real camera's Hello, sent while the flood runs, is reported and its Resolve answered,
// and after the flood a new probe finds it again. None of the made-up devices answers its
// Resolve, and the strangers are not reported at all. The bounds are for a loaded machine;
// how long it took is recorded, not judged.
TEST_F(Discovery, AFloodFromManyAddressesHidesNoCamera) {
  const disctest::Flood fakes;
  if (!Begin({fakes.Link({"10.98.1.2", "10.77.0.5", "10.98.2.77"}), {"10.98.2.2"}})) GTEST_SKIP() << why_;
  Peer flood(net_.Prefix(0), disctest::kWsdFlood, fakes.PeerArgs(500));
  auto stranger = [&](const char* address, const char* endpoint) {
    std::vector<std::string> a = WsdArgs(address, endpoint);
    a.push_back("--silent");
    return std::make_unique<Peer>(net_.Prefix(0), disctest::kWsdCamera, a);
  };
  auto elsewhere = stranger("10.77.0.5", "urn:uuid:elsewhere");
  auto otherLink = stranger("10.98.2.77", "urn:uuid:other-link");
  ASSERT_TRUE(flood.Ready() && elsewhere->Ready() && otherLink->Ready());

  Inbox inbox;
  ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), S_OK);
  ASSERT_EQ(scoutnet_->Probe(), S_OK);   // the match flood answers it
  constexpr int kHellos = 10000, kFloodSeconds = 10;
  const auto floodBegan = std::chrono::steady_clock::now();
  ASSERT_TRUE(flood.Command("hellos " + std::to_string(kHellos) + " " + std::to_string(kFloodSeconds)));
  // The camera comes up while the flood runs (it did not hear the probe) and announces
  // itself, twice as SOAP over UDP repeats a multicast message.
  std::vector<std::string> cameraArgs = WsdArgs("10.98.1.2", "urn:uuid:real");
  for (const char* a : {"--repeat", "2"}) cameraArgs.push_back(a);
  Peer camera(net_.Prefix(0), disctest::kWsdCamera, cameraArgs);
  ASSERT_TRUE(camera.Ready());
  const auto announced = std::chrono::steady_clock::now();
  ASSERT_TRUE(camera.Command("hello") && elsewhere->Command("hello") && otherLink->Command("hello"));
  const std::string floodAtHello = flood.Ask("sent");
  EXPECT_TRUE(inbox.WaitFor(
      [](const auto& l) {
        return CountStarting(l, "device urn:uuid:real ") >= 1 && CountStarting(l, "resolved urn:uuid:real") >= 1;
      },
      60s))
      << "the camera's Hello during the flood";
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - announced).count();
  const std::string floodAtReport = flood.Ask("sent");
  std::printf("the camera was reported and resolved %lld ms after its Hello (flood sent \"%s\" then, \"%s\" at the "
              "report)\n",
              static_cast<long long>(tookMs), floodAtHello.c_str(), floodAtReport.c_str());
  RecordProperty("camera_resolved_ms", int(tookMs));

  // The flood ends; a new pass finds the camera again at once.
  ASSERT_TRUE(disctest::Eventually(
      [&] { return flood.Ask("sent").rfind(std::to_string(kHellos) + " ", 0) == 0; }, 120s))
      << "the flood did not end: " << flood.Ask("sent");
  ASSERT_TRUE(Idle());
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  EXPECT_TRUE(inbox.WaitFor(
      [](const auto& l) {
        return CountStarting(l, "device urn:uuid:real ") >= 2 && CountStarting(l, "resolved urn:uuid:real") >= 2;
      },
      60s))
      << "the camera after the flood";
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(disctest::Eventually([&] { return scoutnet_->FollowUpsWaiting() == 0; }, 30s));
  ASSERT_TRUE(inbox.Drain(10s));

  EXPECT_EQ(inbox.Count("device urn:uuid:elsewhere"), 0) << "a sender on no network of ours";
  EXPECT_EQ(inbox.Count("device urn:uuid:other-link"), 0) << "a sender of another link's network";
  EXPECT_GT(inbox.Count("device urn:uuid:hello-"), 0) << "the Hello flood was read";
  EXPECT_GT(inbox.Count("device urn:uuid:match-"), 0) << "the match flood was read";
  EXPECT_EQ(inbox.Count("resolved urn:uuid:hello-") + inbox.Count("resolved urn:uuid:match-"), 0)
      << "a made-up device answered its Resolve";
  EXPECT_EQ(inbox.Count("unresolved urn:uuid:real"), 0);
  std::set<std::string> madeUp, unanswered;
  for (const std::string& l : inbox.Lines()) {
    if (l.rfind("device urn:uuid:hello-", 0) == 0 || l.rfind("device urn:uuid:match-", 0) == 0)
      madeUp.insert(l.substr(7, l.find(' ', 7) - 7));
    if (l.rfind("unresolved ", 0) == 0) unanswered.insert(l.substr(11));
  }
  EXPECT_EQ(unanswered, madeUp) << "every made-up device reported is reported unanswered, and only those";
  // The gate's whole rate over the time the listener could read the flood (a loaded machine
  // stretches the flood beyond its ten seconds).
  const double readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodBegan).count();
  const ScoutnetOptions limits;
  EXPECT_LE(inbox.Count("device urn:uuid:hello-"),
            limits.announcements.allBurst + limits.announcements.allPerSecond * (readSeconds + 10))
      << "what the listener took of the flood in " << readSeconds << " s";
}

TEST_F(Discovery, VendorProbeReplies) {
  if (!Begin({{"10.98.1.2"}})) GTEST_SKIP() << why_;
  // The cameras here are Python processes on a machine that may be running a whole build: one
  // can take longer than a camera's 50 ms to answer. Measured with six busy loops on the two
  // cores the test had, every answer came within 25 ms, so a second is room enough. Every case's
  // camera answers, so the first wait costs nothing unless it is slow; the pauses that grow from
  // it end each case (about 1.9 s after the last datagram).
  ScoutnetOptions o;
  o.wsdQuietMs = 1500;
  o.ssdp = false;
  o.vendorFirstWaitMs = 1000;
  scoutnet_->SetOptions(o);
  const std::string good = R"(ver=1, name=\"Gate\", fwver=\"1.2\", hwver=\"A\", ipaddr=\"10.98.1.2\", )"
                           R"(macaddr=\"00:11:22:33:44:55\", url=\"http://10.98.1.2/\", model=\"CV-2100\")";
  struct Case {
    const char* what;
    std::string script;   // the datagrams the camera answers with (JSON)
    const char* to;
    std::vector<std::string> found;
  } cases[] = {
      {"one datagram to everyone", "[{\"text\": \"" + good + ", httpport=8080\"}]", "broadcast",
       {"vendor Gate 10.98.1.2 8080 CV-2100"}},
      {"one datagram to the prober", "[{\"text\": \"" + good + ", httpport=8080\"}]", "unicast",
       {"vendor Gate 10.98.1.2 8080 CV-2100"}},
      {"fragments out of order",
       "[{\"text\": \", model=\\\"CV-9\\\"\", \"fragment\": 1}, {\"text\": \"" + good + "\", \"fragment\": 0}]",
       "broadcast", {"vendor Gate 10.98.1.2 0 CV-9"}},
      {"checksum off by one", "[{\"text\": \"" + good + "\", \"checksum_delta\": 1}]", "broadcast", {}},
      {"version quoted", "[{\"text\": \"" + good + ", ver=\\\"1\\\"\"}]", "broadcast", {}},
      {"odd port", "[{\"text\": \"" + good + ", httpport=0x1F90\"}]", "broadcast",
       {"vendor Gate 10.98.1.2 8080 CV-2100"}},
      {"escapes", "[{\"text\": \"" + good + ", name=\\\"a\\\\x41\\\"\"}]", "broadcast",
       {"vendor aA 10.98.1.2 0 CV-2100"}},
      {"duplicate reply", "[{\"text\": \"" + good + "\", \"copies\": 3}]", "broadcast",
       {"vendor Gate 10.98.1.2 0 CV-2100"}},
      {"another host's address",
       "[{\"text\": \"" + good + ", ipaddr=\\\"10.98.1.77\\\"\"}]", "broadcast", {}},
      {"noise before the reply",
       "[{\"raw_hex\": \"515601ffff0000\"}, {\"raw_hex\": \"51560100\"}, {\"text\": \"x\", \"terminator\": false},"
       " {\"text\": \"" + good + "\"}]",
       "broadcast", {"vendor Gate 10.98.1.2 0 CV-2100"}},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "script.json", c.script);
    Peer camera(net_.Prefix(0), disctest::kVendorCamera,
                {"--address", "10.98.1.2", "--script", dir / "script.json", "--to", c.to});
    ASSERT_TRUE(camera.Ready()) << c.what;
    Inbox inbox;
    ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), S_OK);
    ASSERT_EQ(scoutnet_->Probe(), S_OK);
    ASSERT_TRUE(disctest::Eventually([&] { return !scoutnet_->VendorProbing(); }, 20s)) << c.what;
    scoutnet_->Stop();
    ASSERT_TRUE(inbox.Drain(10s)) << c.what;
    std::vector<std::string> vendor;
    for (const std::string& l : inbox.Lines())
      if (l.rfind("vendor ", 0) == 0) vendor.push_back(l);
    EXPECT_EQ(vendor, c.found) << c.what;
  }
}

TEST_F(Discovery, TwoInterfacesACameraOnEach) {
  if (!Begin({{"10.98.1.2", "10.98.1.3"}, {"10.98.2.2", "10.98.2.3"}})) GTEST_SKIP() << why_;
  Peer wsd1(net_.Prefix(0), disctest::kWsdCamera, WsdArgs("10.98.1.2", "urn:uuid:first"));
  Peer wsd2(net_.Prefix(1), disctest::kWsdCamera, WsdArgs("10.98.2.2", "urn:uuid:second"));
  Peer qv1(net_.Prefix(0), disctest::kVendorCamera, {"--address", "10.98.1.3", "--name", "One", "--port", "81"});
  Peer qv2(net_.Prefix(1), disctest::kVendorCamera, {"--address", "10.98.2.3", "--name", "Two", "--port", "82"});
  ASSERT_TRUE(wsd1.Ready() && wsd2.Ready() && qv1.Ready() && qv2.Ready());
  Inbox inbox;
  ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), S_OK);
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return l.size() >= 6; }, 20s));
  std::vector<std::string> lines = inbox.Lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "device urn:uuid:first | dn:NetworkVideoTransmitter | onvif://www.onvif.org/name/first | "
                       "http://10.98.1.2:9090/onvif/device_service",
                       "device urn:uuid:second | dn:NetworkVideoTransmitter | onvif://www.onvif.org/name/second | "
                       "http://10.98.2.2:9090/onvif/device_service",
                       "resolved urn:uuid:first",
                       "resolved urn:uuid:second",
                       "vendor One 10.98.1.3 81 CV-2100",
                       "vendor Two 10.98.2.3 82 CV-2100",
                   }));
}

TEST_F(Discovery, LifecycleAndPostsThatFail) {
  if (!Begin({{"10.98.1.2"}})) GTEST_SKIP() << why_;
  Peer qv(net_.Prefix(0), disctest::kVendorCamera, {"--address", "10.98.1.2", "--name", "Solo"});
  ASSERT_TRUE(qv.Ready());
  scoutnet_->Stop();   // not started: nothing
  EXPECT_EQ(scoutnet_->Probe(), E_FAIL) << "not started";

  // Probe twice at once: the vendor probe still runs, so the second starts nothing new.
  Inbox inbox;
  ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), S_OK);
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  ASSERT_TRUE(scoutnet_->VendorProbing());
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return !l.empty(); }, 10s));
  EXPECT_EQ(inbox.Lines(), std::vector<std::string>{"vendor Solo 10.98.1.2 80 CV-2100"});
  scoutnet_->Stop();

  // A receiver without a queue: every post fails and its record is freed (the sanitizer build
  // reports a leak otherwise).
  const uint32_t gone = 0x7FFFFFF0;   // no such thread
  ASSERT_EQ(scoutnet_->Start(gone, Inbox::kMessage), S_OK);
  ASSERT_EQ(scoutnet_->Probe(), S_OK);
  ASSERT_TRUE(Idle());
  scoutnet_->Stop();

  // Start again after Stop, made by class id as a client makes it.
  testsupport::OwnRegistry registry({SCOUTNET_PATH});
  ComPtr<IScoutnet> made;
  ASSERT_EQ(CoCreateInstance(CLSID_Scoutnet, nullptr, CLSCTX_INPROC_SERVER, IID_IScoutnet,
                             made.put_void()),
            S_OK);
  Inbox second;
  ASSERT_EQ(made->Start(second.ThreadId(), Inbox::kMessage), S_OK);
  ASSERT_EQ(made->Probe(), S_OK);
  EXPECT_TRUE(second.WaitFor([](const auto& l) { return !l.empty(); }, 10s));
  EXPECT_EQ(second.Lines(), std::vector<std::string>{"vendor Solo 10.98.1.2 80 CV-2100"});
  made->Stop();
}

// A root device of this computer is added and removed; one of the link is heard too, and one
// on the link with an address of no network of ours (reachable all the same: a route leads
// there) is not.
TEST_F(Discovery, SsdpDevicesAddedAndRemoved) {
  if (!Begin({{"10.98.1.2", "10.77.0.5"}})) GTEST_SKIP() << why_;
  ASSERT_EQ(testsupport::RunProcess({"ip", "addr", "add", "10.98.1.9/24", "dev", Network::Interface(0)}).exit_code, 0);
  ASSERT_EQ(testsupport::RunProcess({"ip", "route", "add", "224.0.0.0/4", "dev", Network::Interface(0)}).exit_code, 0);
  ASSERT_EQ(testsupport::RunProcess({"ip", "route", "add", "10.77.0.0/24", "dev", Network::Interface(0)}).exit_code, 0);
  const char* upnpCamera = "tests/peers/upnp/upnp_camera.py";
  Peer far(net_.Prefix(0), upnpCamera, {"--address", "10.77.0.5", "--udn", "uuid:far-5"});
  Peer near(net_.Prefix(0), upnpCamera, {"--address", "10.98.1.2", "--udn", "uuid:near-2"});
  ASSERT_TRUE(far.Ready() && near.Ready());
  static int argc = 1;
  static char name[] = "scoutnet_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  upnptest::Device cam({"--address", "10.98.1.9", "--udn", "uuid:cam-9", "--presentation", "http://10.98.1.9:8080/"});
  ASSERT_TRUE(cam.Ready());
  ScoutnetOptions o;
  o.ssdp = true;
  scoutnet_->SetOptions(o);
  Inbox inbox;
  ASSERT_EQ(scoutnet_->Start(inbox.ThreadId(), Inbox::kMessage), S_OK);
  ASSERT_TRUE(inbox.WaitFor([](const auto& l) { return CountStarting(l, "ssdp+ uuid:cam-9 ") >= 1; }, 20s));
  EXPECT_EQ(inbox.Count("ssdp+ uuid:cam-9 Front door http://10.98.1.9:8080/"), 1);
  cam.Command("avail 0");
  EXPECT_TRUE(inbox.WaitFor(
      [](const auto& l) { return std::any_of(l.begin(), l.end(), [](const std::string& x) { return x.rfind("ssdp- uuid:cam-9", 0) == 0; }); },
      20s));
  EXPECT_TRUE(inbox.WaitFor([](const auto& l) { return CountStarting(l, "ssdp+ uuid:near-2 ") >= 1; }, 20s))
      << "a root device of the link";
  EXPECT_EQ(inbox.Count("ssdp+ uuid:cam-9 "), 1);
  EXPECT_EQ(inbox.Count("ssdp+ uuid:far-5 "), 0) << "a sender on no network of ours";
}

}  // namespace
