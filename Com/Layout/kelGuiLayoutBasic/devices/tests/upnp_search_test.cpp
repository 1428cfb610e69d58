#include "Com/Layout/kelGuiLayoutBasic/devices/UpnpDeviceSearch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstring>
#include <map>

#include "Com/Layout/discovery/tests/discovery_peers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/text.h"
#include "platform/net/tests/upnp_peer.h"
#include "tests/support/component_servers.h"

namespace {

std::string U8(const char16_t* s) { return text::Utf16ToUtf8(s); }

struct Heard : __kaiListnerDevSearch {
  std::vector<std::string> log;   // "found 1 10.99.0.2:8080", "updated ...", "removed ..."
  int passes = 0;
  void Note(const char* what, const FoundDeviceRecord* r) {
    log.push_back(std::string(what) + " " + std::to_string(r->id) + " " + U8(r->host) + ":" + std::to_string(r->port));
  }
  void OnDeviceFound(const FoundDeviceRecord* r) override { Note("found", r); }
  void OnDeviceUpdated(const FoundDeviceRecord* r) override { Note("updated", r); }
  void OnDeviceRemoved(const FoundDeviceRecord* r) override { Note("removed", r); }
  void OnSearchDone() override { ++passes; }
};

ssdp::DeviceDescription Camera(const char* udn, const char* presentation) {
  ssdp::DeviceDescription d;
  d.udn = udn;
  d.manufacturer = "Corvane Systems";
  d.deviceType = "urn:schemas-upnp-org:device:Basic:1";
  d.modelDescription = "IP Camera";
  d.friendlyName = "Gate";
  d.presentationUrl = presentation;
  return d;
}

TEST(FoundRecord, HostAndPortFromThePresentationAddress) {
  struct Case {
    const char* url;
    const char* host;
    int port;
  } cases[] = {
      {"http://10.0.0.7/", "10.0.0.7", 80},
      {"http://10.0.0.7:8080/index.html", "10.0.0.7", 8080},
      {"http://10.0.0.7:8080", "10.0.0.7", 8080},
      {"http://10.0.0.7:99999/", "10.0.0.7", 0},   // no such port
      {"/index.html", "", 0},
  };
  for (const Case& c : cases) {
    const FoundDeviceRecord r = MakeFoundRecord(Camera("uuid:a", c.url));
    EXPECT_EQ(U8(r.host), c.host) << c.url;
    EXPECT_EQ(r.port, c.port) << c.url;
  }
  const FoundDeviceRecord r = MakeFoundRecord(Camera("uuid:a", "http://10.0.0.7/"));
  EXPECT_EQ(r.key, HashUniqueId(u"uuid:a"));
  // Long texts from the network keep 63 characters (the description 127).
  ssdp::DeviceDescription d = Camera("uuid:a", "http://10.0.0.7/");
  d.friendlyName = QString(300, QChar(u'\u00e9'));
  d.modelDescription = QString(300, QChar('c'));
  const FoundDeviceRecord cut = MakeFoundRecord(d);
  EXPECT_EQ(text::U16Length(cut.friendlyName), 63u);
  EXPECT_EQ(text::U16Length(cut.description), 127u);
}

TEST(FoundRecord, CameraFilter) {
  struct Case {
    const char* manufacturer;
    const char* type;
    const char* description;
    bool camera;
  } cases[] = {
      {"Corvane", "urn:schemas-upnp-org:device:Basic:1", "IP camera", true},
      {"corvane inc", "urn:schemas-upnp-org:device:InternetGatewayDevice:1", "CAMERA", true},
      {"Other", "urn:schemas-upnp-org:device:Basic:1", "IP camera", false},
      {"Corvane", "urn:schemas-upnp-org:device:Basic:1", "network video recorder", false},
      {"Corvane", "urn:schemas-upnp-org:device:MediaServer:1", "IP camera", false},
  };
  for (const Case& c : cases) {
    ssdp::DeviceDescription d = Camera("uuid:a", "http://10.0.0.7/");
    d.manufacturer = c.manufacturer;
    d.deviceType = c.type;
    d.modelDescription = c.description;
    EXPECT_EQ(CkaDevSearchBase::IsCamera(MakeFoundRecord(d)), c.camera) << c.manufacturer << " " << c.description;
  }
}

// The list's rules without a network: what a pass reports.
class ListRules : public CkaDevSearchBase {
 public:
  explicit ListRules(__kaiListnerDevSearch* l) { listener_ = l; }
};

TEST(FoundList, SeenMovedRemoved) {
  Heard heard;
  ListRules list(&heard);
  const FoundDeviceRecord a = MakeFoundRecord(Camera("uuid:A", "http://10.0.0.2:8080/"));
  const FoundDeviceRecord b = MakeFoundRecord(Camera("uuid:B", "http://10.0.0.3/"));
  EXPECT_EQ(list.AddOrUpdate(a), 0);
  EXPECT_EQ(list.AddOrUpdate(b), 0);
  EXPECT_EQ(list.AddOrUpdate(a), CkaDevSearchBase::kErrSeenAlready) << "seen twice in one pass";
  const FoundDeviceRecord moved = MakeFoundRecord(Camera("uuid:a", "http://10.0.0.2:8081/"));   // any case
  EXPECT_EQ(list.AddOrUpdate(moved), 0);
  EXPECT_EQ(list.FindByUdn(u"UUID:A")->port, 8081);
  EXPECT_EQ(list.FindByHost(u"10.0.0.3")->id, 2);
  EXPECT_EQ(list.IndexOfUdn(u"uuid:B"), 1);
  EXPECT_EQ(list.Remove(u"uuid:none"), TRELO_HR(0x8002802B));
  EXPECT_EQ(list.Remove(u"uuid:A"), 0);
  EXPECT_EQ(list.FindById(1), nullptr);
  EXPECT_EQ(heard.log, (std::vector<std::string>{"found 1 10.0.0.2:8080", "found 2 10.0.0.3:80",
                                                  "updated 1 10.0.0.2:8081", "removed 1 10.0.0.2:8081"}));
  // Next walks to the end fixed at its restart.
  EXPECT_EQ(list.Next(true)->id, 2);
  EXPECT_EQ(list.AddOrUpdate(a), 0);
  EXPECT_EQ(list.Next(false), nullptr);
}

// A list of three places at most, filled by the discovery component: what answered our probe
// takes the place of what only announced itself (never-answered first, oldest first), or of
// what answered long ago; an announcement never pushes anything out, nor does anything push
// out a UPnP camera or one of the device list.
TEST(FoundList, AnswersWinPlacesOverAnnouncements) {
  constexpr int64_t kNow = 10'000'000'000;
  constexpr int64_t kLongAgo = kNow - CkaDevSearchBase::kAnsweredLatelyMs - 1;
  auto found = [](const char* udn, int32_t source, int64_t answeredMs, int32_t known = 0) {
    FoundDeviceRecord r = MakeFoundRecord(Camera(udn, "http://10.0.0.9/"));
    r.source = source;
    r.answeredMs = answeredMs;
    r.known = known;
    return r;
  };
  struct Case {
    const char* what;
    std::vector<FoundDeviceRecord> listed;
    FoundDeviceRecord incoming;
    bool taken;
    std::string left;  // the list's udns afterwards, when taken
  } cases[] = {
      {"room left", {found("uuid:a", kFoundByWsd, 0)}, found("uuid:n", kFoundByWsd, 0), true, "uuid:a "},
      {"listed already",
       {found("uuid:a", kFoundByWsd, 0), found("uuid:b", kFoundByWsd, 0), found("uuid:c", kFoundByWsd, 0)},
       found("uuid:b", kFoundByWsd, kNow), true, "uuid:a uuid:b uuid:c "},
      {"an announcement when full",
       {found("uuid:a", kFoundByWsd, 0), found("uuid:b", kFoundByWsd, 0), found("uuid:c", kFoundByWsd, 0)},
       found("uuid:n", kFoundByWsd, 0), false, ""},
      {"an answer pushes out the oldest announcement",
       {found("uuid:a", kFoundByWsd, kNow), found("uuid:b", kFoundByWsd, 0), found("uuid:c", kFoundByWsd, 0)},
       found("uuid:n", kFoundByWsd, kNow), true, "uuid:a uuid:c "},
      {"then what answered long ago",
       {found("uuid:a", kFoundByWsd, kNow), found("uuid:b", kFoundByProbe, kLongAgo),
        found("uuid:c", kFoundByWsd, kNow - 1000)},
       found("uuid:n", kFoundByProbe, kNow), true, "uuid:a uuid:c "},
      {"everything answered lately",
       {found("uuid:a", kFoundByWsd, kNow), found("uuid:b", kFoundByWsd, kNow - 1000),
        found("uuid:c", kFoundByProbe, kNow)},
       found("uuid:n", kFoundByWsd, kNow), false, ""},
      {"UPnP cameras and known ones stay",
       {found("uuid:a", kFoundByUpnp, 0), found("uuid:b", kFoundByWsd, 0, 1), found("uuid:c", kFoundByUpnp, 0)},
       found("uuid:n", kFoundByWsd, kNow), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Heard heard;
    ListRules list(&heard);
    for (const auto& r : c.listed) ASSERT_EQ(list.AddOrUpdate(r), 0);
    EXPECT_EQ(list.MakeRoomFor(c.incoming, 3, kNow), c.taken);
    if (!c.taken) {
      EXPECT_EQ(list.Count(), int32_t(c.listed.size())) << "nothing removed";
      continue;
    }
    std::string left;
    for (const FoundDeviceRecord* r = list.Next(true); r; r = list.Next(false)) left += U8(r->udn) + " ";
    EXPECT_EQ(left, c.left);
  }
  // An announcement of a listed camera keeps when it last answered.
  Heard heard;
  ListRules list(&heard);
  ASSERT_EQ(list.AddOrUpdate(found("uuid:a", kFoundByWsd, kNow)), 0);
  list.AddOrUpdate(found("uuid:a", kFoundByWsd, 0));
  EXPECT_EQ(list.FindByUdn(u"uuid:a")->answeredMs, kNow);
}

// A host holds its share of places; a finding that did not answer its follow-up (a made-up
// device) gives its place to any other; one that answered it keeps its place as an answer to
// our probe does.
TEST(FoundList, AHostHoldsItsShareAndUnansweredFindingsGiveWay) {
  constexpr int64_t kNow = 10'000'000'000;
  auto found = [](const std::string& udn, const char* host, int64_t answeredMs, int64_t checkedMs) {
    FoundDeviceRecord r = MakeFoundRecord(Camera(udn.c_str(), (std::string("http://") + host + "/").c_str()));
    r.source = kFoundByWsd;
    r.answeredMs = answeredMs;
    r.checkedMs = checkedMs;
    return r;
  };
  constexpr int64_t kUnanswered = kFollowUpUnanswered;
  const size_t share = CkaDevSearchBase::kMaxPerHost;
  auto fromOneHost = [&](int64_t answeredMs, int64_t checkedMs) {
    std::vector<FoundDeviceRecord> out;
    for (size_t i = 0; i < share; ++i)
      out.push_back(found("uuid:h" + std::to_string(i), "10.0.0.7", answeredMs, checkedMs));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<FoundDeviceRecord> listed;
    size_t bound;
    FoundDeviceRecord incoming;
    bool taken;
    const char* gone;  // the udn that gave its place, when taken and one did
  } cases[] = {
      {"a host's share is full: its announcement is dropped", fromOneHost(0, 0), 100,
       found("uuid:n", "10.0.0.7", 0, 0), false, nullptr},
      {"another host still has room", fromOneHost(0, 0), 100, found("uuid:n", "10.0.0.8", 0, 0), true, nullptr},
      {"a host's answer takes its own announcement's place", fromOneHost(0, 0), 100,
       found("uuid:n", "10.0.0.7", kNow, 0), true, "uuid:h0"},
      {"a host whose findings answered keeps them", fromOneHost(kNow, kNow), 100,
       found("uuid:n", "10.0.0.7", kNow, 0), false, nullptr},
      {"the list full: an announcement takes an unanswered one's place",
       {found("uuid:a", "10.0.0.2", 0, 0), found("uuid:b", "10.0.0.3", kNow, kUnanswered),
        found("uuid:c", "10.0.0.4", 0, kNow)},
       3, found("uuid:n", "10.0.0.5", 0, 0), true, "uuid:b"},
      {"a resolved announcement is not pushed out by an answer",
       {found("uuid:a", "10.0.0.2", 0, kNow), found("uuid:b", "10.0.0.3", kNow, 0),
        found("uuid:c", "10.0.0.4", 0, kNow - 1000)},
       3, found("uuid:n", "10.0.0.5", kNow, 0), false, nullptr},
      {"an announcement pushes out no other announcement",
       {found("uuid:a", "10.0.0.2", 0, 0), found("uuid:b", "10.0.0.3", 0, 0), found("uuid:c", "10.0.0.4", 0, 0)},
       3, found("uuid:n", "10.0.0.5", 0, 0), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Heard heard;
    ListRules list(&heard);
    for (const auto& r : c.listed) ASSERT_EQ(list.AddOrUpdate(r), 0);
    EXPECT_EQ(list.MakeRoomFor(c.incoming, c.bound, kNow), c.taken);
    const int32_t expected = int32_t(c.listed.size()) - (c.gone ? 1 : 0);
    EXPECT_EQ(list.Count(), expected);
    if (c.gone) {
      const std::u16string gone(c.gone, c.gone + std::strlen(c.gone));
      EXPECT_EQ(list.FindByUdn(gone.c_str()), nullptr);
    }
  }

  // The follow-up's outcome reaches a listed finding: unanswered, then answered again.
  Heard heard;
  ListRules list(&heard);
  ASSERT_EQ(list.AddOrUpdate(found("uuid:a", "10.0.0.2", 0, 0)), 0);
  list.MarkUnanswered(u"uuid:a");
  EXPECT_EQ(CkaDevSearchBase::Standing(*list.FindByUdn(u"uuid:a"), kNow), -1);
  list.AddOrUpdate(found("uuid:a", "10.0.0.2", 0, 0));
  EXPECT_EQ(list.FindByUdn(u"uuid:a")->checkedMs, kUnanswered) << "an announcement again changes nothing";
  list.AddOrUpdate(found("uuid:a", "10.0.0.2", 0, kNow));
  EXPECT_EQ(CkaDevSearchBase::Standing(*list.FindByUdn(u"uuid:a"), kNow), 1);
}

// Serves our camera's description on 10.99.0.2 (the devices' address), as a device that speaks
// SSDP by hand would.
bool ServeDescription(QTcpServer& server, const QByteArray& udn, const QByteArray& presentation) {
  if (!server.listen(QHostAddress("10.99.0.2"), 0)) return false;
  const QByteArray body = "HTTP/1.0 200 OK\r\n\r\n<root><device><deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
                          "<manufacturer>Corvane</manufacturer><modelDescription>IP camera</modelDescription><UDN>" +
                          udn + "</UDN><presentationURL>" + presentation + "</presentationURL></device></root>";
  QObject::connect(&server, &QTcpServer::newConnection, [&server, body] {
    QTcpSocket* s = server.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, [s, body] {
      s->readAll();
      s->write(body);
      s->disconnectFromHost();
    });
  });
  return true;
}

// Knows one camera by key; its last re-check found no stream.
struct OneKnown : IFoundDeviceCheck {
  int32_t key = 0;
  int32_t result = 0;
  bool FindKnown(int32_t k, const char16_t*, const int32_t** slot) override {
    if (k != key) return false;
    *slot = &result;
    return true;
  }
};

// Real GUPnP root devices on a namespace's veth, found by the search as the layout
// component runs it.
class SearchOnNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!net_.Start(&why)) GTEST_SKIP() << why;
    static int argc = 1;
    static char name[] = "upnp_search_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    ssdp::Options o;
    o.mx = 2;
    o.burstIntervalMs = 3000;
    search_ = std::make_unique<CkaUpnpDeviceSearch>(&known_, o);
  }
  template <class Pred>
  bool Until(Pred pred, int ms) {
    return upnptest::PumpUntil(pred, ms);
  }
  static std::vector<std::string> Args(const char* udn, const char* presentation, const char* manufacturer = "Corvane") {
    return {"--address", "10.99.0.2", "--udn", udn, "--presentation", presentation, "--manufacturer", manufacturer,
            "--description", "IP camera"};
  }

  upnptest::Network net_;
  OneKnown known_;
  Heard heard_;
  std::unique_ptr<CkaUpnpDeviceSearch> search_;
};

TEST_F(SearchOnNetwork, FindsOurCameraOnlyAndFollowsIt) {
  upnptest::Device cam(Args("uuid:cam-1", "http://10.99.0.2:8080/"));
  upnptest::Device other(Args("uuid:other-1", "http://10.99.0.2:8090/", "Someone Else"));
  ASSERT_TRUE(cam.Ready() && other.Ready());
  known_.key = HashUniqueId(u"uuid:cam-1");
  search_->Start(&heard_, nullptr);
  ASSERT_TRUE(Until([&] { return heard_.passes >= 1; }, 10000));
  EXPECT_EQ(heard_.log, std::vector<std::string>{"found 1 10.99.0.2:8080"}) << "found within one pass";
  ASSERT_EQ(search_->Count(), 1);
  EXPECT_EQ(search_->Next(true)->known, 1);
  EXPECT_EQ(U8(search_->Next(true)->description), "IP camera");

  // Later passes see it again and report nothing new.
  ASSERT_TRUE(Until([&] { return heard_.passes >= 3; }, 15000));
  EXPECT_EQ(heard_.log.size(), 1u);

  // The same device answers at another port without saying goodbye: same id. (GUPnP says
  // byebye whenever a device becomes available, so the moved device speaks SSDP by hand.)
  cam.Kill();
  QTcpServer description;
  ASSERT_TRUE(ServeDescription(description, "uuid:cam-1", "http://10.99.0.2:8081/"));
  QUdpSocket moved;
  ASSERT_TRUE(moved.bind(QHostAddress("10.99.0.2"), 0));
  auto notify = [&](const char* nts) {
    moved.writeDatagram("NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: " + QByteArray(nts) + "\r\nLOCATION: http://10.99.0.2:" +
                            QByteArray::number(description.serverPort()) + "/d.xml\r\nUSN: uuid:cam-1::upnp:rootdevice\r\n\r\n",
                        QHostAddress("239.255.255.250"), 1900);
  };
  for (int i = 0; i < 5 && heard_.log.size() < 2; ++i) {
    notify("ssdp:alive");
    Until([&] { return heard_.log.size() >= 2; }, 400);
  }
  ASSERT_GE(heard_.log.size(), 2u);
  EXPECT_EQ(heard_.log[1], "updated 1 10.99.0.2:8081");

  // It says goodbye: gone at once.
  notify("ssdp:byebye");
  ASSERT_TRUE(Until([&] { return heard_.log.size() >= 3; }, 5000));
  EXPECT_EQ(heard_.log[2], "removed 1 10.99.0.2:8081");
  EXPECT_EQ(search_->Count(), 0);
  search_->Stop();
}

// What the discovery component finds by WS-Discovery and by the maker's probe joins the list
// beside the UPnP camera; a Bye takes its device away, and a camera that two probes at least
// the sweep time apart did not hear from is gone.
TEST_F(SearchOnNetwork, DiscoveryComponentFindingsJoinTheList) {
  testsupport::OwnRegistry registry({SCOUTNET_PATH});
  upnptest::Device cam(Args("uuid:cam-1", "http://10.99.0.2:8080/"));
  disctest::Peer yard({}, disctest::kWsdCamera,
                      {"--address", "10.99.0.3", "--endpoint", "urn:uuid:yard", "--scopes",
                       "onvif://www.onvif.org/name/Yard%20gate onvif://www.onvif.org/hardware/CV-3000", "--xaddrs",
                       "http://10.99.0.3:9090/onvif/device_service"});
  auto porch = std::make_unique<disctest::Peer>(
      std::vector<std::string>{}, disctest::kVendorCamera,
      std::vector<std::string>{"--address", "10.99.0.3", "--name", "Porch", "--port", "8081", "--model", "CV-1000"});
  ASSERT_TRUE(cam.Ready() && yard.Ready() && porch->Ready());
  ssdp::Options o;
  o.mx = 2;
  CkaUpnpDeviceSearch search(&known_, o, true);
  search.Start(&heard_, nullptr);
  ASSERT_TRUE(search.Discovering());
  ASSERT_TRUE(Until([&] { return search.Count() >= 3; }, 15000)) << search.Count() << " found";
  std::map<std::string, std::string> found;
  for (const FoundDeviceRecord* r = search.Next(true); r; r = search.Next(false))
    found[U8(r->udn)] = U8(r->host) + ":" + std::to_string(r->port) + " " + U8(r->friendlyName) + " / " +
                        U8(r->modelName) + " " + std::to_string(r->source);
  EXPECT_EQ(found, (std::map<std::string, std::string>{
                       {"uuid:cam-1", "10.99.0.2:8080 Front door / CV-2100 0"},
                       {"urn:uuid:yard", "10.99.0.3:9090 Yard gate / CV-3000 1"},
                       {"00:11:22:33:44:55", "10.99.0.3:8081 Porch / CV-1000 2"},
                   }));
  EXPECT_EQ(search.FindByUdn(u"urn:uuid:yard")->key, HashUniqueId(u"urn:uuid:yard"));

  ASSERT_TRUE(yard.Command("bye"));
  ASSERT_TRUE(Until([&] { return !search.FindByUdn(u"urn:uuid:yard"); }, 10000));
  EXPECT_TRUE(std::any_of(heard_.log.begin(), heard_.log.end(), [](const std::string& l) {
    return l.rfind("removed ", 0) == 0 && l.size() > 14 && l.substr(l.size() - 14) == "10.99.0.3:9090";
  }));

  // The probe camera goes away without a word: the next probe marks it, the one after the
  // sweep time takes it away. The UPnP camera is still found.
  // A probe pass still running from before (it answers late) may bring it once more, so the
  // third probe is the one that must find it gone.
  porch.reset();
  ASSERT_EQ(search.Restart(), 0);
  Until([] { return false; }, CkaUpnpDeviceSearch::kMinRestartSweepMs + 500);
  ASSERT_TRUE(search.FindByUdn(u"00:11:22:33:44:55"));
  ASSERT_EQ(search.Restart(), 0);
  Until([] { return false; }, CkaUpnpDeviceSearch::kMinRestartSweepMs + 500);
  ASSERT_EQ(search.Restart(), 0);
  EXPECT_EQ(search.FindByUdn(u"00:11:22:33:44:55"), nullptr);
  EXPECT_TRUE(Until([&] { return search.FindByUdn(u"uuid:cam-1") != nullptr; }, 10000));
  search.Stop();
  EXPECT_FALSE(search.Discovering());
}

TEST_F(SearchOnNetwork, ACameraMissingFromAPassIsRemoved) {
  auto cam = std::make_unique<upnptest::Device>(Args("uuid:cam-2", "http://10.99.0.2/"));
  ASSERT_TRUE(cam->Ready());
  search_->Start(&heard_, nullptr);
  ASSERT_TRUE(Until([&] { return search_->Count() == 1; }, 8000));
  cam->Kill();   // no byebye: only the passes can tell
  ASSERT_TRUE(Until([&] { return search_->Count() == 0; }, 15000));
  EXPECT_EQ(heard_.log.back(), "removed 1 10.99.0.2:80");
  // Restart right after a start does not sweep; the search keeps going.
  EXPECT_EQ(search_->Restart(), 0);
  search_->Stop();
  EXPECT_EQ(search_->Restart(), E_FAIL);
}

// A camera on the network that speaks only when asked: it answers the M-SEARCHes it hears
// while it is switched on and never announces itself, so only a new search pass finds it.
class QuietCamera {
 public:
  bool Start() {
    if (!ServeDescription(description_, "uuid:late-1", "http://10.99.0.2:8080/") ||
        !answerFrom_.bind(QHostAddress("10.99.0.2"), 0))
      return false;
    if (!listen_.bind(QHostAddress(QHostAddress::AnyIPv4), 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
      return false;
    QObject::connect(&listen_, &QUdpSocket::readyRead, [this] {
      while (listen_.hasPendingDatagrams()) {
        const QNetworkDatagram d = listen_.receiveDatagram();
        if (!d.data().startsWith("M-SEARCH")) continue;
        ++searches;
        if (!on) continue;
        const QByteArray answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nST: upnp:rootdevice\r\n"
                                  "USN: uuid:late-1::upnp:rootdevice\r\nLOCATION: http://10.99.0.2:" +
                                  QByteArray::number(description_.serverPort()) + "/desc.xml\r\n\r\n";
        const QHostAddress to = d.senderAddress();
        const quint16 port = quint16(d.senderPort());
        QTimer::singleShot(answerDelayMs, &answerFrom_,
                           [this, answer, to, port] { answerFrom_.writeDatagram(answer, to, port); });
      }
    });
    return listen_.joinMulticastGroup(QHostAddress("239.255.255.250"));
  }
  bool on = false;
  int answerDelayMs = 0;  // after each M-SEARCH heard (a camera may wait up to MX seconds)
  int searches = 0;  // M-SEARCH datagrams heard, copies included

 private:
  QUdpSocket listen_, answerFrom_;
  QTcpServer description_;
};

// A camera switched on after the search began is listed once a window showing found cameras
// opens, without waiting for the pass under way to end; two windows opening one after the other
// make one pass. The pass under way is made long (its answer window of 30 s), so a camera found
// before any pass ended was found by the pass the windows started.
TEST_F(SearchOnNetwork, AWindowOpeningListsACameraSwitchedOnSinceTheSearchBegan) {
  QuietCamera cam;
  ASSERT_TRUE(cam.Start());
  ssdp::Options o;
  o.mx = 30;
  CCoreUpnpSearch search(&known_, o);
  ASSERT_EQ(search.Init(&heard_, nullptr, 2, 1), 0);
  ASSERT_TRUE(Until([&] { return cam.searches > 0; }, 10000));
  Until([] { return false; }, 500);  // every copy of the first burst is in
  const int burst = cam.searches;
  cam.on = true;
  Until([] { return false; }, 1000);
  ASSERT_EQ(search.Search().Count(), 0) << "answers only a new pass";

  search.StartPass();
  search.StartPass();
  ASSERT_TRUE(Until([&] { return search.Search().Count() > 0; }, 60000)) << "not listed";
  EXPECT_EQ(heard_.passes, 0) << "found by a pass that began when the first one ended";
  EXPECT_EQ(heard_.log, std::vector<std::string>{"found 1 10.99.0.2:8080"});
  Until([] { return false; }, 2000);
  EXPECT_EQ(cam.searches, 2 * burst) << "the start's burst and one for both windows";
  search.Stop();
}

// Discovery asked again (the camera dialog's button) while a camera's answer to the last
// burst is still on its way (a camera may wait up to MX seconds): the answer is not lost to
// the restart's pause, and a camera the last pass heard is not swept meanwhile.
TEST_F(SearchOnNetwork, DiscoveryAskedAgainKeepsACameraWhoseAnswerIsOnItsWay) {
  QuietCamera cam;
  cam.on = true;
  cam.answerDelayMs = 500;   // less than the restart's pause of a second
  ASSERT_TRUE(cam.Start());
  search_->Start(&heard_, nullptr);
  ASSERT_TRUE(Until([&] { return cam.searches > 0; }, 10000));
  ASSERT_EQ(search_->Restart(), 0);
  ASSERT_TRUE(Until([&] { return search_->Count() == 1; }, 10000));
  EXPECT_LE(cam.searches, 2) << "listed only once the restart's own burst was answered";

  // Only a restart this long after the last one sweeps what is stale.
  Until([] { return false; }, CkaUpnpDeviceSearch::kMinRestartSweepMs + 200);
  for (int round = 0; round < 2; ++round) {
    // Right after a burst, before the camera answers it.
    const int before = cam.searches;
    ASSERT_TRUE(Until([&] { return cam.searches > before; }, 10000));
    ASSERT_EQ(search_->Restart(), 0);
    bool gone = false;
    Until([&] {
      gone = gone || search_->Count() == 0;
      return false;
    }, CkaUpnpDeviceSearch::kMinRestartSweepMs + 200);
    EXPECT_FALSE(gone) << "round " << round;
  }
  EXPECT_EQ(heard_.log, std::vector<std::string>{"found 1 10.99.0.2:8080"});
  search_->Stop();
}

// The list under a WS-Discovery flood: ten thousand Hellos of made-up cameras from a hundred
// addresses over ten seconds, ten hosts answering every probe with five hundred matches, and a
// host on no network of ours announcing a camera. The real camera, announcing itself while
// the flood runs, is listed and its follow-up answered; it is still listed when the flood has
// ended and a new pass hears it again. The made-up devices that were listed did not answer
// theirs, each host holds its share of places at most, and the stranger is not listed. The
// bounds are for a loaded machine; bench/discovery_flood measures the times.
TEST(DiscoveryFlood, TheRealCameraIsListedDuringAndAfterIt) {
  const disctest::Flood fakes;
  disctest::Network net;
  std::string why;
  if (!net.Start({fakes.Link({"10.98.1.2", "10.77.0.5"})}, &why)) GTEST_SKIP() << why;
  testsupport::OwnRegistry registry({SCOUTNET_PATH});
  static int argc = 1;
  static char name[] = "upnp_search_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

  disctest::Peer flood(net.Prefix(0), disctest::kWsdFlood, fakes.PeerArgs(500));
  disctest::Peer stranger(net.Prefix(0), disctest::kWsdCamera,
                          {"--address", "10.77.0.5", "--endpoint", "urn:uuid:elsewhere", "--silent"});
  ASSERT_TRUE(flood.Ready() && stranger.Ready());

  OneKnown none;
  Heard heard;
  ssdp::Options o;
  o.mx = 1;
  CkaUpnpDeviceSearch search(&none, o, true);
  search.Start(&heard, nullptr);   // its probe: the match flood answers it
  ASSERT_TRUE(search.Discovering());
  constexpr int kHellos = 10000;
  ASSERT_TRUE(flood.Command("hellos " + std::to_string(kHellos) + " 10"));
  disctest::Peer camera(net.Prefix(0), disctest::kWsdCamera,
                        {"--address", "10.98.1.2", "--endpoint", "urn:uuid:real", "--repeat", "2", "--xaddrs",
                         "http://10.98.1.2:9090/onvif/device_service"});
  ASSERT_TRUE(camera.Ready());
  ASSERT_TRUE(camera.Command("hello") && stranger.Command("hello"));
  auto real = [&] { return search.FindByUdn(u"urn:uuid:real"); };
  EXPECT_TRUE(upnptest::PumpUntil([&] { return real() && real()->checkedMs > 0; }, 60000))
      << "the camera during the flood";
  const std::string atListing = flood.Ask("sent");

  ASSERT_TRUE(upnptest::PumpUntil(
      [&] { return flood.Ask("sent").rfind(std::to_string(kHellos) + " ", 0) == 0; }, 120000));
  upnptest::PumpUntil([] { return false; }, 3000);   // the last follow-ups end
  ASSERT_NE(real(), nullptr) << "listed when the flood has ended";
  const int64_t answered = real()->answeredMs;
  ASSERT_EQ(search.Restart(), 0);   // the list opened again
  EXPECT_TRUE(upnptest::PumpUntil([&] { return real() && real()->answeredMs > answered; }, 60000))
      << "heard again after the flood";
  RecordProperty("flood_sent_when_listed", atListing);

  EXPECT_EQ(search.FindByUdn(u"urn:uuid:elsewhere"), nullptr) << "a sender on no network of ours";
  std::map<std::string, int> perHost;
  int unanswered = 0, madeUp = 0;
  for (const FoundDeviceRecord* r = search.Next(true); r; r = search.Next(false)) {
    ++perHost[U8(r->host)];
    if (U8(r->udn) == "urn:uuid:real") continue;
    ++madeUp;
    unanswered += r->checkedMs == kFollowUpUnanswered;
    EXPECT_LE(r->checkedMs, 0) << U8(r->udn) << " answered its follow-up";
  }
  EXPECT_GT(madeUp, 0) << "the flood was read";
  EXPECT_GT(unanswered, 0) << "made-up devices are marked as such";
  EXPECT_LE(search.Count(), CkaUpnpDeviceSearch::kMaxDiscovered);
  for (const auto& [host, n] : perHost) EXPECT_LE(size_t(n), CkaDevSearchBase::kMaxPerHost) << host;
  search.Stop();
}

// The search the layout component starts with: the UPnP search once the module installed it,
// the one that finds nothing when the environment turns it off. Nothing is sent here: the
// searches are only made, not started.
TEST(ComponentSearch, TheEnvironmentTurnsItOff) {
  CameraHttpApiFacade facade;
  CDeviceDataMgr devices(&facade);
  SetDeviceSearchFactory(nullptr);
  EXPECT_NE(dynamic_cast<CNoDeviceSearch*>(MakeDeviceSearch(devices).get()), nullptr);
  SetDeviceSearchFactory(&MakeUpnpDeviceSearch);
  const struct {
    const char* value;  // null: unset
    bool searches;
  } cases[] = {{nullptr, true}, {"on", true}, {"off", false}, {"0", false}};
  for (const auto& c : cases) {
    storage_test::ScopedEnv env("TRELO_UPNP_SEARCH", c.value);
    std::unique_ptr<IDeviceSearch> search = MakeDeviceSearch(devices);
    EXPECT_EQ(dynamic_cast<CCoreUpnpSearch*>(search.get()) != nullptr, c.searches) << (c.value ? c.value : "unset");
    EXPECT_EQ(dynamic_cast<CNoDeviceSearch*>(search.get()) != nullptr, !c.searches);
  }
  SetDeviceSearchFactory(nullptr);
}

// The component's search over a real device list: a stored camera whose UDN holds a quote is
// found on the network and marked known by its UDN's key.
class ComponentSearchOnNetwork : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!net_.Start(&why)) GTEST_SKIP() << why;
    StorageTest::SetUp();
    static int argc = 1;
    static char name[] = "upnp_search_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  upnptest::Network net_;
};

TEST_F(ComponentSearchOnNetwork, AStoredCameraIsMarkedKnownByItsQuotedUdn) {
  CDbSqlite_Device table;
  DeviceRow row;
  text::CopyToField(row.sName, u"Gate");
  text::CopyToField(row.sUniqID, u"uuid:cam'3");
  text::CopyToField(row.sIp, u"192.168.50.5");  // stored at its old address: only the UDN can match
  text::CopyToField(row.sPort, u"80");
  text::CopyToField(row.sLoginAcct, u"admin");
  text::CopyToField(row.sLoginPwd, u"admin");
  row.iIndHttpApiType = 2;
  ASSERT_GT(table.Insert(row), 0);
  CameraHttpApiFacade facade;
  CDeviceDataMgr devices(&facade);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  ASSERT_EQ(devices.GetDeviceCount(), 1);

  upnptest::Device cam({"--address", "10.99.0.2", "--udn", "uuid:cam'3", "--presentation", "http://10.99.0.2:8080/",
                        "--manufacturer", "Corvane", "--description", "IP camera"});
  upnptest::Device stranger({"--address", "10.99.0.2", "--udn", "uuid:cam'4", "--presentation",
                             "http://10.99.0.2:8090/", "--manufacturer", "Corvane", "--description", "IP camera"});
  ASSERT_TRUE(cam.Ready() && stranger.Ready());
  ssdp::Options o;
  o.mx = 2;
  CCoreUpnpSearch search(devices, o);
  Heard heard;
  ASSERT_EQ(search.Init(&heard, nullptr, 2, 1), 0);
  ASSERT_TRUE(upnptest::PumpUntil([&] { return heard.passes >= 1 && search.Search().Count() >= 2; }, 12000))
      << search.Search().Count() << " found";
  std::map<std::string, int> known;
  for (const FoundDeviceRecord* f = search.Walk(true); f; f = search.Walk(false)) known[U8(f->udn)] = f->known;
  EXPECT_EQ(known["uuid:cam'3"], 1);
  EXPECT_EQ(known["uuid:cam'4"], 0);
  search.Stop();
}

}  // namespace
