// Motion detection from the page to the archive, in a network namespace of the test's own: this
// computer is 10.99.0.1, a simulated camera 10.99.0.2 whose stream is an RTSP test peer. The
// program (the layout component with its main window, the event hub, the app server with the
// camera event listener, stream control) runs as it does for an operator: the camera is told
// where to push its events, the operator switches motion detection on in the camera's Motion
// Detection page, motion in front of the camera becomes an entry of the operation log and a
// clip of the channel's event recording.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/MotionPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/Windows.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/sim_cameras.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/rtsp/tests/peer_support.hh"

namespace {

namespace fs = std::filesystem;
using layout_test::PumpUntil;

constexpr char kCamera[] = "10.99.0.2";

// The finished clips (and those being written) under a folder.
std::vector<std::string> ClipFiles(const std::string& folder, const char* extension) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().extension() == extension) out.push_back(it->path());
  return out;
}

class MotionEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!net_.Start({kCamera}, &why)) GTEST_SKIP() << why;
    peer_ = std::make_unique<rtsptest::Peer>(std::vector<std::string>{"--preset", "h264-pcmu", "--max-seconds", "280"});
    ASSERT_TRUE(peer_->ready()) << "the RTSP test peer did not start";
    camtest::CamSim::Options o;
    o.host = kCamera;
    o.defaultPassPhrase = true;  // the seeded pass phrase of the settings
    o.prefix = net_.CameraPrefix();
    cam_ = std::make_unique<camtest::CamSim>(o);
    ASSERT_TRUE(cam_->ok());
    env_ = std::make_unique<layout_test::LayoutEnv>();
    layout::RegisterWindows();
    layout::SetLoginRunner([](const layout::Services&, QWidget*) { return IDOK; });
  }
  void TearDown() override {
    details_.reset();
    base_.reset();
    layout::SetLoginRunner({});
    env_.reset();
    cam_.reset();
    peer_.reset();
  }
  // The schedules the channel's recorder holds now (null while the channel is not open).
  Json::Value RecorderSchedule(uint16_t channel) {
    ComPtr<ILiveControl> live;
    ComPtr<IFlowgate> flowgate;
    ComPtr<ILiveRecorderControl> recorder;
    IChannelManager* manager = base_->Live().ChannelManager();
    if (!manager || FAILED(manager->GetLiveControl(channel, ePrimaryLiveStream, live.put(), flowgate.put(),
                                                   recorder.put())) ||
        !recorder)
      return {};
    char* text = nullptr;
    if (FAILED(recorder->GetScheduleRecord(&text, 0)) || !text) return {};
    Json::Value out;
    std::string errors;
    std::unique_ptr<Json::CharReader>(Json::CharReaderBuilder().newCharReader())
        ->parse(text, text + std::strlen(text), &out, &errors);
    CoTaskMemFree(text);
    return out;
  }
  std::string LogEvents() { return env_->Sql("select sEvent || ':' || iChl from Log where iTypeID = 3000;"); }

  camtest::CameraNetwork net_;
  std::unique_ptr<rtsptest::Peer> peer_;
  std::unique_ptr<camtest::CamSim> cam_;
  std::unique_ptr<layout_test::LayoutEnv> env_;
  ComPtr<CBase> base_;
  std::unique_ptr<CdCameraDetails> details_;
  gui::ScopedMessageBoxAnswerer boxes_{[](const gui::MessageBoxRequest&) { return IDOK; }};
};

TEST_F(MotionEventTest, MotionSwitchedOnInThePageIsLoggedAndRecorded) {
  // The camera streams the peer's video and has motion detection off.
  live_test::PointSimAt(*cam_, peer_->url());
  const std::string off = R"({"Enable":0,"Sensitivity":2,"StartX":100,"StartY":100,"width":200,"height":120})";
  cam_->Docs(R"({"GetMotionDetectionSettings":{"ShowHintEnable":0,"MotionDetection":{"MotionBlock":[)" + off + "," +
             off + "," + off + "]}}}");

  // Channel 1, on the first tile, records on motion all week.
  ASSERT_EQ(OpenSharedDatabase(text::Utf8ToUtf16(env_->Db()).c_str()), 1);
  const int32_t gate = live_test::AddSimCamera("Gate", *cam_, 1);
  ASSERT_GT(gate, 0);
  env_->Sql("update LiveChl set iIndDevice = " + std::to_string(gate) + " where iInd = 1;");
  CDBSqliteScheduleRecord schedule;
  ASSERT_EQ(schedule.Insert(gate, "{\"SingleScheduleList\":null,\"WeeklyScheduleList\":[{\"Cookie\":0,"
                                  "\"ERepeatSetting\":127,\"EndTime\":86400,\"RecordingState\":4,\"StartTime\":0}]}"),
            1);

  // The program starts: the camera is told to push motion to this computer.
  base_ = com::MakeObject<CBase>();
  BSTR folder = SysAllocString(text::Utf8ToUtf16(env_->Home()).c_str());
  int64_t out = 0;
  ASSERT_EQ(base_->Initialize(env_->HostValue(), &folder, nullptr, &out), S_OK);
  SysFreeString(folder);
  // The listener starts behind the login window's first paint; this test shows no login.
  base_->Settings().StartWebServer();
  ASSERT_EQ(base_->Settings().WaitWebServerStart(), S_OK);
  ASSERT_EQ(base_->Send(nullptr, kMsgLayoutShow, 0, 0, 0, 0), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return cam_->State()["event_target"]["MD"].asInt() == 1; }, 30000))
      << cam_->State()["event_target"];
  EXPECT_EQ(cam_->State()["event_target"]["IP"].asString(), "10.99.0.1");

  // Motion with detection off: the camera pushes nothing.
  Json::Value seen = cam_->Control("POST", "/__sim/motion");
  EXPECT_EQ(seen["error"].asString(), "motion detection off") << seen;

  // The operator ticks Window 1 on the camera's Motion Detection page and applies.
  CCameraSetting_GM settings;
  DeviceRow row{};
  QWidget* main = base_->Shell().MainWindow()->Widget();
  details_ = pagetest::OpenDetailsWindow(*cam_, main, main, &settings, &row, CdCameraDetails::kMotion);
  ASSERT_TRUE(details_);
  QWidget* page = details_->Page(CpEvtMgr_Motion::kPageId);
  ASSERT_TRUE(page && page->isVisible());
  auto* window1 = page->findChild<QCheckBox*>(DlgItemName(CpEvtMgr_Motion::kWindowBox[0]));
  QTest::mouseClick(window1, Qt::LeftButton, {}, QPoint(4, window1->height() / 2));
  ASSERT_TRUE(window1->isChecked());
  QTest::mouseClick(page->findChild<QPushButton*>(DlgItemName(CpEvtMgr_Motion::kApply)), Qt::LeftButton);
  // Apply reads the windows from the preview first; the request follows its answer.
  ASSERT_TRUE(PumpUntil(
      [&] { return details_->Strip()->Text() == gui::LoadStringU16(txt::kSettingSaved, "kelGuiLayoutBasic"); }, 30000));
  details_->CloseWindow();

  // The tile's channel opens on its own thread and its recorder gets the stored schedule after
  // it; on a busy machine that may come after the page closed. A motion the camera reports
  // before the channel has a schedule matches none and records nothing, so it is sent after.
  ASSERT_TRUE(PumpUntil([&] { return RecorderSchedule(1)["WeeklyScheduleList"][0]["RecordingState"].asInt() == 4; },
                        60000))
      << RecorderSchedule(1);

  // Motion now: the camera pushes it, the log has it for channel 1, and the channel records.
  seen = cam_->Control("POST", "/__sim/motion");
  EXPECT_EQ(seen["status"].asInt(), 200) << seen;
  EXPECT_EQ(seen["url"].asString().rfind("http://10.99.0.1:" + std::to_string(env_->WebPort()) +
                                             "/event.cgi?Channel=1&MD=1",
                                         0),
            0u)
      << seen;
  ASSERT_TRUE(PumpUntil([&] { return LogEvents() == "@10026:1\n"; }, 10000)) << LogEvents();

  // The event recording ends a minute after the motion; its clip is the camera's video.
  const std::string storage = env_->Storage();
  ASSERT_TRUE(PumpUntil([&] { return !ClipFiles(storage, ".part").empty() || !ClipFiles(storage, ".clp").empty(); },
                        30000))
      << "the motion started no recording";
  ASSERT_TRUE(PumpUntil([&] { return !ClipFiles(storage, ".clp").empty(); }, 150000)) << "no clip was finished";
  const std::string clip = ClipFiles(storage, ".clp").front();
  EXPECT_EQ(testsupport::StreamCodecs(clip).substr(0, 4), "h264") << clip;
  EXPECT_GT(testsupport::DurationSeconds(clip), 5.0) << clip;
}

}  // namespace
