// The event-settings push in a network namespace of its own: this computer is
// 10.99.0.1, two simulated cameras are 10.99.0.2 and 10.99.0.3 in a second namespace
// behind a veth pair, and 10.99.0.4 is a camera that is down.
#include <gtest/gtest.h>

#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CamCrypto.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "platform/gui/text.h"

namespace {
// The second camera's password is longer than the old 31-character row kept.
constexpr char kLongPassword[] = "a-password-of-forty-eight-characters-\"quoted\"\\!!";

class FakeLayout : public ICameraEventContext {
 public:
  int32_t WebServerPort() override { return 8899; }
  int32_t ReadCameraEventRows(const std::function<void(const CameraEventViewRow&)>& sink) override {
    for (const auto& r : rows) sink(r);
    return 0;
  }
  static CameraEventViewRow Row(int64_t device, int64_t channel, const char16_t* ip, const char16_t* state,
                                std::u16string password = u"admin") {
    CameraEventViewRow r;
    r.iInd = device;
    r.iChlId = channel;
    r.sIp = ip;
    r.sPort = u"80";
    r.sLoginAcct = u"admin";
    r.sLoginPwd = std::move(password);
    r.iIndHttpApiType = 2;
    r.ScheduleString = std::u16string(u"{\"Schedule\":\"x\",\"RecordingState\":") + state + u",\"Other\":0}";
    return r;
  }
  std::vector<CameraEventViewRow> rows;
};

class EventPushNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!net_.Start({"10.99.0.2", "10.99.0.3"}, &why)) GTEST_SKIP() << why;
    camtest::UseTestPassPhrase();
    for (const char* host : {"10.99.0.2", "10.99.0.3"}) {
      camtest::CamSim::Options o;
      o.host = host;
      o.prefix = net_.CameraPrefix();
      if (std::string(host) == "10.99.0.3") o.args = {"--knob", std::string("password=") + kLongPassword};
      cams_.push_back(std::make_unique<camtest::CamSim>(o));
      ASSERT_TRUE(cams_.back()->ok()) << host;
    }
  }
  void TearDown() override { cams_.clear(); }
  camtest::CameraNetwork net_;
  std::vector<std::unique_ptr<camtest::CamSim>> cams_;
};

TEST_F(EventPushNamespaceTest, EachCameraIsToldTheAddressThatReachesIt) {
  FakeLayout layout;
  layout.rows = {FakeLayout::Row(1, 3, u"10.99.0.2", u"6"), FakeLayout::Row(2, 4, u"10.99.0.4", u"60"),
                 FakeLayout::Row(3, 5, u"10.99.0.3", u"60", text::Utf8ToUtf16(kLongPassword)),
                 FakeLayout::Row(4, 6, u"10.99.0.3", u"0", text::Utf8ToUtf16(kLongPassword))};
  CHttpIpcamEventSettings::Start(&layout);
  ASSERT_TRUE(CHttpIpcamEventSettings::WaitAll(120000));

  Json::Value first = cams_[0]->State()["event_target"];
  EXPECT_EQ(first["IP"].asString(), "10.99.0.1");
  EXPECT_EQ(first["Port"].asInt(), 8899);
  EXPECT_EQ(first["Channel"].asInt(), 3);
  EXPECT_EQ(first["Enable"].asInt(), 1);
  EXPECT_EQ(first["MD"].asInt(), 1);
  EXPECT_EQ(first["AD"].asInt() + first["TD"].asInt() + first["DI"].asInt(), 0);
  Json::Value second = cams_[1]->State()["event_target"];
  EXPECT_EQ(second["IP"].asString(), "10.99.0.1");
  EXPECT_EQ(second["Channel"].asInt(), 5);
  EXPECT_EQ(second["MD"].asInt() + second["AD"].asInt() + second["TD"].asInt() + second["DI"].asInt(), 4);
  // The row without event recording told nobody: the second camera was set once.
  EXPECT_EQ(cams_[1]->Requests("/json/SetTreloEventDetectors").size(), 1u);
  EXPECT_EQ(cams_[0]->Requests("/json/SetTreloEventDetectors").size(), 1u);

  // The camera then pushes its events to the address it was told, from its own.
  Json::Value push = cams_[0]->Control("POST", "/__sim/push", "{}");
  EXPECT_EQ(push["url"].asString().rfind("http://10.99.0.1:8899/event.cgi?Channel=3&MD=1", 0), 0u) << push;
}
}  // namespace
