// The layout component in a network namespace of the test's own: this computer is
// 10.99.0.1, a simulated camera with event recording is 10.99.0.2 behind a veth pair.
// A new address on this computer tells the camera again where to push its events.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"

namespace {

using layout_test::Pump;
using layout_test::PumpUntil;

bool Shell(std::vector<std::string> argv) { return testsupport::RunProcess(argv).exit_code == 0; }

class AddressChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!net_.Start({"10.99.0.2"}, &why)) GTEST_SKIP() << why;
    camtest::CamSim::Options o;
    o.host = "10.99.0.2";
    o.defaultPassPhrase = true;  // the seeded pass phrase of the settings
    o.prefix = net_.CameraPrefix();
    cam_ = std::make_unique<camtest::CamSim>(o);
    ASSERT_TRUE(cam_->ok());
    env_ = std::make_unique<layout_test::LayoutEnv>();
  }
  void TearDown() override {
    env_.reset();
    cam_.reset();
  }
  size_t Pushes() { return cam_->Requests("/json/SetTreloEventDetectors").size(); }

  camtest::CameraNetwork net_;
  std::unique_ptr<camtest::CamSim> cam_;
  std::unique_ptr<layout_test::LayoutEnv> env_;
  gui::ScopedMessageBoxAnswerer boxes_{[](const gui::MessageBoxRequest&) { return IDOK; }};
};

TEST_F(AddressChangeTest, ANewAddressMakesExactlyOnePushToTheCamera) {
  // The camera, stored as the operator would: its password sealed by the table object.
  ASSERT_EQ(OpenSharedDatabase(text::Utf8ToUtf16(env_->Db()).c_str()), 1);
  CDbSqlite_Device devices;
  DeviceRow d;
  text::CopyToField(d.sName, std::u16string(u"front"));
  text::CopyToField(d.sIp, std::u16string(u"10.99.0.2"));
  text::CopyToField(d.sPort, std::u16string(u"80"));
  text::CopyToField(d.sLoginAcct, std::u16string(u"admin"));
  text::CopyToField(d.sLoginPwd, std::u16string(u"admin"));
  d.iIndHttpApiType = 2;
  d.iChlId = 3;
  const int32_t id = devices.Insert(d);
  ASSERT_GT(id, 0);
  CDBSqliteScheduleRecord schedule;
  ASSERT_EQ(schedule.Insert(id, "{\"Schedule\":\"x\",\"RecordingState\":60,\"Other\":0}"), 1);

  auto base = com::MakeObject<CBase>();
  BSTR folder = SysAllocString(text::Utf8ToUtf16(env_->Home()).c_str());
  int64_t out = 0;
  ASSERT_EQ(base->Initialize(env_->HostValue(), &folder, nullptr, &out), S_OK);
  SysFreeString(folder);
  // The listener starts behind the login window's first paint; this test shows no login.
  base->Settings().StartWebServer();
  ASSERT_EQ(base->Settings().WaitWebServerStart(), S_OK);
  // The start tells the camera once.
  ASSERT_TRUE(PumpUntil([&] { return Pushes() >= 1; }, 20000)) << "no push at start";
  EXPECT_EQ(base->Send(nullptr, kMsgLayoutShow, 0, 0, 0, 0), S_OK);
  ASSERT_TRUE(base->AddressWatch().Running());
  Pump(500);
  const size_t before = Pushes();

  ASSERT_TRUE(Shell({"ip", "addr", "add", "10.99.0.9/24", "dev", "tcam0"}));
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(PumpUntil([&] { return Pushes() > before; }, 1000)) << "no push within 1 s of the new address";
  const qint64 took = t.elapsed();
  Pump(1500);
  EXPECT_EQ(Pushes(), before + 1) << "one address change, one push (" << took << " ms)";
  const Json::Value target = cam_->State()["event_target"];
  EXPECT_EQ(target["IP"].asString(), "10.99.0.1");
  EXPECT_EQ(target["Port"].asInt(), env_->WebPort());
  EXPECT_EQ(target["Channel"].asInt(), 3);
}

}  // namespace
