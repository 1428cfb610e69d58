// The CGI camera family against the camera simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "tests/support/processor_wait.h"

using namespace camapi;
using camtest::CamSim;

namespace {
// Turns the simulator's JSON side off, so a test that passes did so through the CGI interface;
// silent is for the time-out test.
CamSim::Options CgiOnly(bool silent = false) {
  CamSim::Options o;
  o.json = false;
  o.silent = silent;
  return o;
}

// GoogleTest builds a new fixture object for each test, so every test has its own simulator and
// client. Rules and parameters set through Knobs and Cgi therefore do not reach the next test.
class TiPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // simulator.
    ASSERT_TRUE(sim.ok());
    host = sim.whost();
    port = sim.cgiPort();
  }
  CamSim sim{CgiOnly()};
  std::u16string host;
  int32_t port = 0;
  CHttpApi_TI ti;
};

TEST_F(TiPeerTest, LoginAndProbeLookAtStatusAndText) {
  EXPECT_EQ(ti.CheckLogin({host, u"admin", u"admin", port}), 1);
  EXPECT_EQ(ti.ProbeCameraType({host, u"admin", u"admin", port}), 1);
  EXPECT_EQ(ti.CheckLogin({host, u"admin", u"wrong", port}), 0);
  // An error page that happens to hold the text is no login.
  sim.Knobs(R"({"rules": [{"path": "/ini.htm", "status": 500, "reply": "regusrname=admin<br>"}]})");
  EXPECT_EQ(ti.CheckLogin({host, u"admin", u"admin", port}), 0);
  // The first CheckLogin accounts for the first two entries: a bare request answered with 401,
  // then the same request again with the user name. The order of the entries matters to the checks
  // below.
  auto requests = sim.Requests("/ini.htm");
  ASSERT_GE(requests.size(), 2u);
  // Credentials go only where the camera asked for them: the first request carries none.
  EXPECT_FALSE(requests[0]["headers"].isMember("Authorization"));
  EXPECT_EQ(requests[0]["status"].asInt(), 401);
  EXPECT_EQ(requests[1]["auth_user"].asString(), "admin");
}

TEST_F(TiPeerTest, ReadFillsStreamsFromCapabilitiesAndCurrentValues) {
  // The parameters are the camera's raw numbers, and the record must show their texts. For example
  // streamcodec1=1 picks the second of MJPEG and H.264, counting from 0, while ratecontrol1=2
  // means CBR and ratecontrol2=1 means VBR, so rate control is not a position in its option list.
  sim.Cgi(R"({"params": {"bitrate1": "1536", "ratecontrol1": "2", "streamcodec1": "1", "videores1": "1",
              "framerate1": "2", "ratecontrol2": "1", "vbrquality2": "1",
              "streamname1": "name=cam rtsp://10.0.0.2/live1"}})");
  CCameraSetting_Ti s;
  ASSERT_EQ(ti.ReadCameraSettings({host, u"admin", u"admin", port}, &s), 0);
  EXPECT_EQ(s.valid, 1);
  const GmStreamSettingsRecord& a = s.streams[0];
  EXPECT_EQ(a.codec.options, (OptionList{u"MJPEG", u"H.264"}));
  EXPECT_EQ(std::u16string(a.codec.current), u"H.264");
  EXPECT_EQ(std::u16string(a.resolution.current), u"1280x720");
  EXPECT_EQ(std::u16string(a.frameRate.current), u"15");
  EXPECT_EQ(std::u16string(a.rateControl.current), u"CBR");
  // The raw 1536 is shown divided by 1000, as 1.536 Mbps.
  EXPECT_EQ(std::u16string(a.bitRate.current), u"1.536 Mbps");
  EXPECT_EQ(std::u16string(a.streamUrl), u"rtsp://10.0.0.2/live1");
  EXPECT_EQ(a.rateControl.options, (OptionList{u"CBR", u"VBR"}));
  EXPECT_EQ(std::u16string(s.streams[1].rateControl.current), u"VBR");
  // The bit rate goes back exactly as it came.
  std::u16string query;
  // The query is built from the record that was just read, with nothing edited, so it must turn
  // the texts back into the raw numbers: H.264 to 1, CBR to 2 and 1.536 Mbps to 1536.
  ASSERT_EQ(s.BuildStreamQuery(0, &query, 0), 0);
  EXPECT_EQ(query, u"streamcodec1=1&videores1=1&framerate1=2&ratecontrol1=2&bitrate1=1536");
  ASSERT_EQ(ti.SendRequest({host, u"admin", u"admin", port}, query.c_str(), nullptr, 0), 0);
  // The simulator's own log proves that the query arrived once and unaltered, which the return
  // value of SendRequest alone would not show.
  Json::Value vb = sim.State()["cgi"]["vb_requests"];
  ASSERT_EQ(vb.size(), 1u);
  EXPECT_EQ(vb[0]["query"].asString(), "streamcodec1=1&videores1=1&framerate1=2&ratecontrol1=2&bitrate1=1536");
  EXPECT_EQ(sim.State()["cgi"]["params"]["bitrate1"].asString(), "1536");
}

TEST_F(TiPeerTest, FireAndForgetSetArrives) {
  CameraHttpApiFacade facade;
  // The last argument of 1 asks for no waiting, where the test above passes 0. The 0 returned here
  // therefore does not say that the camera has the request.
  ASSERT_EQ(facade.SendRequest(CameraLogin{host, u"admin", u"admin", port, kFamilyCgi}, u"ratecontrol2=1&vbrquality2=3",
                               nullptr, 1),
            0);
  // Polls for the request, for at most 200 rounds of 50 ms, about 10 seconds of sleep, and stops
  // as soon as it is there.
  for (int i = 0; i < 200 && sim.State()["cgi"]["vb_requests"].size() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Json::Value vb = sim.State()["cgi"]["vb_requests"];
  ASSERT_EQ(vb.size(), 1u);
  EXPECT_EQ(vb[0]["query"].asString(), "ratecontrol2=1&vbrquality2=3");
  // The CGI family has no system time call; the facade answers E_NOTIMPL, here even with a null
  // result pointer.
  EXPECT_EQ(facade.GetSysTimeSetting(CameraLogin{host, u"a", u"b", port, kFamilyCgi}, nullptr), E_NOTIMPL);
}

TEST_F(TiPeerTest, UnusableCapabilityDocuments) {
  CCameraSetting_Ti s;
  // Each way to fail has its own code: a refused login, a reply that is no capabilities document,
  // and a document without a usable stream description.
  EXPECT_EQ(ti.ReadCameraSettings({host, u"admin", u"wrong", port}, &s), kErrNotAuthenticated);
  sim.Knobs(R"({"rules": [{"path": "/hxpi/capabilities.do", "reply": "<html>login</html>"}]})");
  EXPECT_EQ(ti.ReadCameraSettings({host, u"admin", u"admin", port}, &s), kErrBadReply);
  // The rule must go first, or its HTML reply would still hide the simulator's own capabilities
  // from the next two cases.
  sim.Knobs(R"({"rules": []})");
  sim.Cgi(R"({"capabilities": {"combo-free": {"stream1": {"rc_cbr": null}}}})");
  EXPECT_EQ(ti.ReadCameraSettings({host, u"admin", u"admin", port}, &s), TYPE_E_UNSUPFORMAT);
  sim.Cgi(R"({"capabilities": {"combo-free": null}})");
  EXPECT_EQ(ti.ReadCameraSettings({host, u"admin", u"admin", port}, &s), kErrBadReply);
  // The same record went through all four failed reads, and none of them may mark it as valid.
  EXPECT_EQ(s.valid, 0);
}

TEST_F(TiPeerTest, HostileRepliesEndWithinSevenSecondsAndTheCap) {
  // Three ways never to finish properly: a reply of 2147483648 bytes, one more than a signed
  // 32-bit length can hold, a reply without end, and one that arrives in small portions. The last
  // would outlive a time-out that starts again with every portion.
  for (const std::string rule : {R"({"path": "/ini.htm", "flood": 2147483648})", R"({"path": "/ini.htm", "endless": true})",
                                 R"({"path": "/ini.htm", "trickle": 2, "pad": 100000})"}) {
    sim.Knobs(R"({"rules": [)" + rule + "]}");
    camtest::PeakMemory memory;
    const testsupport::WorkStopwatch asking;  // the time-out counts whole, a processor's wait does not
    EXPECT_EQ(ti.CheckLogin({host, u"admin", u"admin", port}), 0) << rule;
    // The limit of 10000 ms leaves three seconds above the seven in the test's name for a slow
    // machine.
    EXPECT_LT(asking.ElapsedMs(), 10000) << rule;
    // 64 shifted left by 20 is 67108864 bytes, or 64 MiB, far below the size of the flood, so a
    // client that stored the whole reply would fail here.
    EXPECT_LT(memory.GrowthBytes(), uint64_t{64} << 20) << rule;
  }
}

TEST(TiSilentTest, ACameraThatNeverAnswersIsGivenUpAfterSevenSeconds) {
  CamSim sim(CgiOnly(true));
  ASSERT_TRUE(sim.ok());
  CHttpApi_TI ti;
  // Two clocks are needed: the stopwatch checks that the client gives up in time, the steady clock
  // that it really waited.
  const auto start = std::chrono::steady_clock::now();
  const testsupport::WorkStopwatch asking;  // the time-out counts whole, a processor's wait does not
  EXPECT_EQ(ti.CheckLogin({sim.whost(), u"admin", u"admin", sim.silentPort()}), 0);
  EXPECT_LE(asking.ElapsedMs(), 12000);
  // A refused connection would also give 0, but at once. At least six seconds of real time show
  // that the time-out ended the call.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}
}  // namespace
