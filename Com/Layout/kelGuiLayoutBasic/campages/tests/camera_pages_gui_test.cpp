// The camera details window with its pages, driven through real input: the camera dialog's
// "Advanced" opens it, a slider let go and masks dragged on the live preview reach the
// simulated camera, and a camera that answers after five seconds never holds the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/DisplayPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PrivacyPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/SystemPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/VideoPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/details_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/ConvertNotify.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/render/qt_surface.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "tests/support/component_servers.h"

namespace {

// The live preview's components and the event hub, registered into a registry of the test's own.
::testing::Environment* const components =
    ::testing::AddGlobalTestEnvironment(new pagetest::Components(TRELO_PAGE_COMPONENTS));

using pagetest::PumpUntil;

std::u16string Str(uint32_t id) { return gui::LoadStringU16(id, "kelGuiLayoutBasic"); }

// The GUI thread's longest stand-still: the longest gap between two ticks of a 10 ms timer,
// less the time the thread waited for a processor meanwhile (the kernel's run-queue wait), so
// a machine loaded by other builds does not count against the code under test.
class StallMeter {
 public:
  StallMeter() {
    path_ = "/proc/self/task/" + std::to_string(gettid()) + "/schedstat";
    last_ = Waited();
    beat_.start();
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 wall = beat_.restart();
      const int64_t waited = Waited();
      longest_ = std::max<qint64>(longest_, wall - (waited - last_) / 1000000);
      last_ = waited;
    });
    ticker_.start(10);
  }
  qint64 LongestMs() const { return longest_; }

 private:
  // Nanoseconds the thread spent runnable but waiting; 0 where the kernel does not tell.
  int64_t Waited() const {
    std::ifstream in(path_);
    int64_t onCpu = 0, waited = 0;
    in >> onCpu >> waited;
    return in ? waited : 0;
  }
  std::string path_;
  QTimer ticker_;
  QElapsedTimer beat_;
  int64_t last_ = 0;
  qint64 longest_ = 0;
};

using DetailsWindowTest = pagetest::DetailsWindowTest;

TEST_F(DetailsWindowTest, ASliderLetGoSendsThePictureOnceAndTheWheelLeavesIt) {
  ASSERT_TRUE(Open(CdCameraDetails::kVideo));
  auto* brightness = Control<CSlider3>(CpCamDetail_MediaVideo::kPageId, CpCamDetail_MediaVideo::kBrightness);
  ASSERT_NE(brightness, nullptr);
  ASSERT_TRUE(brightness->isVisible());
  EXPECT_EQ(brightness->value(), 50);
  Shot("video-page");

  // Dragged by the mouse from its handle to three quarters of its length.
  const int y = brightness->height() / 2;
  const int from = brightness->width() / 2, to = brightness->width() * 3 / 4;
  QTest::mousePress(brightness, Qt::LeftButton, {}, QPoint(from, y));
  for (int x = from; x <= to; x += 8) QTest::mouseMove(brightness, QPoint(x, y));
  QTest::mouseRelease(brightness, Qt::LeftButton, {}, QPoint(to, y));
  const int dragged = brightness->value();
  EXPECT_GT(dragged, 55);
  ASSERT_TRUE(PumpUntil([&] { return !details->Busy(); }, 20000));
  auto sets = sim->Requests("/json/SetCameraSettings");
  ASSERT_EQ(sets.size(), 1u) << "one request when the slider is let go, none while it moves";
  EXPECT_EQ(sets[0]["body_json"]["CameraSettings"]["Brightness"].asInt(), dragged);
  EXPECT_EQ(sets[0]["body_json"]["CameraSettings"].size(), 7u);
  auto* value = Control<QLabel>(CpCamDetail_MediaVideo::kPageId, 326);
  EXPECT_EQ(value->text(), QString::number(dragged));

  // The wheel does not move it; a key moves it and is sent when let go.
  QWheelEvent wheel(QPointF(from, y), brightness->mapToGlobal(QPointF(from, y)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(brightness, &wheel);
  EXPECT_EQ(brightness->value(), dragged);
  brightness->setFocus();
  QTest::keyClick(brightness, Qt::Key_Right);
  ASSERT_TRUE(PumpUntil([&] { return !details->Busy(); }, 20000));
  sets = sim->Requests("/json/SetCameraSettings");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1]["body_json"]["CameraSettings"]["Brightness"].asInt(), dragged + 1);

  // Leaving for another page without Apply puts the camera's picture back.
  QTest::mouseClick(details->MenuEntry(CdCameraDetails::kImage), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !details->Busy(); }, 20000));
  sets = sim->Requests("/json/SetCameraSettings");
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[2]["body_json"]["CameraSettings"]["Brightness"].asInt(), 50);
  Shot("image-page");
}

TEST_F(DetailsWindowTest, MasksDraggedOnThePreviewArriveInTheBody) {
  ASSERT_TRUE(Open(CdCameraDetails::kPrivacy,
                   R"({"GetPrivacyMaskSettings":{"PrivacyMaskSettings":{"PrivacyMaskEnable":true,"MaskBlock":[)"
                   R"({"Enable":true,"StartX":100,"StartY":100,"width":200,"height":100},)"
                   R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0},)"
                   R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0},)"
                   R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0}]}}})"));
  auto* page = static_cast<CpCamDetail_MediaPrivacy*>(details->Page(CpCamDetail_MediaPrivacy::kPageId));
  ASSERT_TRUE(page->Preview().IsCreated()) << "the live-preview component is registered";
  QWidget* area = Control<QWidget>(CpCamDetail_MediaPrivacy::kPageId, CpCamDetail_MediaPrivacy::kPreview);
  ASSERT_EQ(area->size(), QSize(804, 454));
  // The preview draws its masks over the picture once it runs: the first window moved by
  // (64, 36), then a second one shown and sized by its corner.
  ASSERT_TRUE(pagetest::DragFirstPreviewWindow(area));
  auto* second = Control<QCheckBox>(CpCamDetail_MediaPrivacy::kPageId, 339);
  QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(4, second->height() / 2));
  EXPECT_TRUE(second->isChecked());
  Shot("privacy-page");

  // Apply reads the rectangles from the preview first; the request follows its answer.
  QTest::mouseClick(Control<QPushButton>(CpCamDetail_MediaPrivacy::kPageId, 1), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return details->Strip()->Text() == Str(10018); }, 20000));
  const auto sets = sim->Requests("/json/SetPrivacyMaskSettings");
  ASSERT_EQ(sets.size(), 1u);
  const Json::Value& blocks = sets[0]["body_json"]["PrivacyMaskSettings"]["MaskBlock"];
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0]["StartX"].asInt(), 164);
  EXPECT_EQ(blocks[0]["StartY"].asInt(), 136);
  EXPECT_EQ(blocks[0]["width"].asInt(), 200);
  EXPECT_EQ(blocks[0]["height"].asInt(), 100);
  EXPECT_TRUE(blocks[1]["Enable"].asBool()) << "the window shown on the preview is sent";
  EXPECT_GT(blocks[1]["width"].asInt(), 0);
  EXPECT_EQ(details->Strip()->Text(), Str(10018));
}

TEST(StallMeterCheck, AStandStillOfTheGuiThreadIsSeen) {
  StallMeter meter;
  PumpUntil([] { return false; }, 100);
  QTimer::singleShot(20, [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  PumpUntil([] { return false; }, 600);  // the ticks after the stand-still measure it
  EXPECT_GE(meter.LongestMs(), 250);
}

// The GUI thread's longest pause while the window is used with a camera that answers every
// request after five seconds: a 10 ms timer keeps firing.
TEST_F(DetailsWindowTest, ACameraThatAnswersAfterFiveSecondsNeverHoldsTheWindow) {
  ASSERT_TRUE(Open(CdCameraDetails::kVideo));
  sim->Knobs(R"({"rules":[{"path":"/json/*","delay":5}]})");

  StallMeter meter;
  auto pause = [](int ms) { PumpUntil([] { return false; }, ms); };

  // A click on the slider's groove moves it a step and, let go, sends the picture.
  auto* brightness = Control<CSlider3>(CpCamDetail_MediaVideo::kPageId, CpCamDetail_MediaVideo::kBrightness);
  QTest::mouseClick(brightness, Qt::LeftButton, {}, QPoint(brightness->width() - 4, brightness->height() / 2));
  pause(400);
  EXPECT_TRUE(details->Busy());
  EXPECT_FALSE(details->Page(CpCamDetail_MediaVideo::kPageId)->isEnabled()) << "the page shows it is busy";
  EXPECT_EQ(details->Strip()->Text(), Str(10017));
  // Every page is visited while the camera thinks (the video page's revert joins the line).
  for (uint32_t item : {CdCameraDetails::kSystem, CdCameraDetails::kImage, CdCameraDetails::kPrivacy,
                        CdCameraDetails::kAudio, CdCameraDetails::kVideo}) {
    QTest::mouseClick(details->MenuEntry(item), Qt::LeftButton);
    pause(600);
    EXPECT_EQ(details->CurrentItem(), item);
  }
  pause(1500);
  EXPECT_TRUE(details->Busy()) << "the camera has not answered yet";
  // Closing gives up on the answers still to come, at once.
  QTest::keyClick(details.get(), Qt::Key_Escape);
  EXPECT_FALSE(details->isVisible());
  EXPECT_TRUE(owner->isEnabled());
  pause(500);
  // A window that waited for the camera would stand still for its five seconds. The bound is
  // far below that but well above what a loaded machine adds without our code waiting: the
  // meter leaves out the wait for a processor, not a page fault's or the display's (107 ms seen
  // once in a whole test run).
  EXPECT_LT(meter.LongestMs(), 500) << "the GUI thread stood still for " << meter.LongestMs() << " ms";
  EXPECT_FALSE(details->Busy());
}

// The firmware Apply takes a click only with something to do: the automatic check switched (its
// answer told) or a file chosen. Unchanged, it sends nothing and claims no failed check.
// The row of buttons at the foot of every page that has one ends at the same place: Apply (or
// the Cancel beside it) has the same right edge and the same bottom from page to page, in every
// language, so the operator finds it where it was on the page before.
TEST_F(DetailsWindowTest, EveryPagesApplyRowEndsAtTheSamePlace) {
  const uint32_t items[] = {CdCameraDetails::kVideo,           CdCameraDetails::kImage,
                            CdCameraDetails::kPrivacy,         CdCameraDetails::kAudio,
                            CdCameraDetails::kMotion,          CdCameraDetails::kTampering,
                            CdCameraDetails::kAudioDetection,  CdCameraDetails::kEventAction,
                            CdCameraDetails::kEMail,           CdCameraDetails::kNetworkStorage,
                            CdCameraDetails::kFtp};
  for (const gui::Language language :
       {gui::Language::English, gui::Language::SimplifiedChinese, gui::Language::TraditionalChinese}) {
    gui::ScopedLanguage scoped(language);
    const QString applyText = QString::fromStdU16String(Str(txt::kCamApply));
    QRect first;
    for (const uint32_t item : items) {
      SCOPED_TRACE(testing::Message() << gui::LanguageCode(language) << " item " << item);
      ASSERT_TRUE(Open(item));
      // The lowest visible Apply outside a group box is the page's own.
      QPushButton* apply = nullptr;
      for (QPushButton* b : details->findChildren<QPushButton*>()) {
        if (!b->isVisible() || b->text() != applyText || qobject_cast<QGroupBox*>(b->parentWidget())) continue;
        if (!apply || b->mapTo(details.get(), b->rect().bottomLeft()).y() >
                          apply->mapTo(details.get(), apply->rect().bottomLeft()).y())
          apply = b;
      }
      ASSERT_NE(apply, nullptr);
      QRect row(apply->mapTo(details.get(), QPoint(0, 0)), apply->size());
      for (QPushButton* b : details->findChildren<QPushButton*>()) {
        const QRect r(b->mapTo(details.get(), QPoint(0, 0)), b->size());
        if (b->isVisible() && r.center().y() == row.center().y() && r.left() > row.right()) row |= r;
      }
      Shot(std::string(gui::LanguageCode(language)) + "-apply-" + std::to_string(item));
      if (first.isNull()) {
        first = row;
        continue;
      }
      EXPECT_EQ(row.right(), first.right());
      EXPECT_EQ(row.bottom(), first.bottom());
    }
  }
}

TEST_F(DetailsWindowTest, FirmwareApplyWaitsForAFileOrASwitchedCheck) {
  std::vector<QString> told;
  gui::ScopedDialogAnswerer answer{[&told](QDialog* d) {
    if (auto* n = dynamic_cast<CConvertNotify*>(d)) told.push_back(n->Message());
    return QDialog::Accepted;
  }};
  ASSERT_TRUE(Open(CdCameraDetails::kSystem));
  const int page = CpCamSet_System::kPageId;
  auto* apply = Control<QPushButton>(page, CpCamSet_System::kApplyFirmware);
  auto* check = Control<QCheckBox>(page, CpCamSet_System::kAutoCheck);
  ASSERT_TRUE(apply && check);
  ASSERT_FALSE(check->isChecked());
  const QPoint onBox(8, check->height() / 2);  // its indicator: the widget is wider than what it draws
  EXPECT_FALSE(apply->isEnabled()) << "Apply with no file and the check as the camera keeps it";
  QTest::mouseClick(apply, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !details->Busy(); }, 20000));
  EXPECT_TRUE(told.empty());

  QTest::mouseClick(check, Qt::LeftButton, {}, onBox);
  EXPECT_TRUE(apply->isEnabled());
  QTest::mouseClick(check, Qt::LeftButton, {}, onBox);
  EXPECT_FALSE(apply->isEnabled()) << "the check switched back leaves nothing to apply";
  QTest::mouseClick(check, Qt::LeftButton, {}, onBox);
  QTest::mouseClick(apply, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !details->Busy() && !told.empty(); }, 20000));
  const auto sets = sim->Requests("/json/SetAutoFirmwareUpdate");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["body_json"]["enable"].asBool(), true);
  EXPECT_EQ(told, std::vector<QString>{QString::fromStdU16String(Str(txt::kCamAutoCheckSet))});
  EXPECT_FALSE(apply->isEnabled()) << "the camera took the switch; without a file there is nothing more";
}

// ================================================================ the camera dialog's "Advanced"

class AdvancedButtonTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    camtest::UseTestPassPhrase();
    codecs.Load();
    rates.Load();
    context.groups = &groups;
    context.codecs = &codecs;
    context.rateControls = &rates;
    context.brand = 2;
    owner.duplicate = [](const QString&, int) { return false; };
    owner.notice = [](int32_t) {};
    owner.advanced = [](QWidget* dialog, CCameraSetting_GM* settings, DeviceRow* record) {
      campages::OpenCameraDetails(nullptr, nullptr, dialog, settings, record);
    };
  }
  CDbSqliteTable groups{u"DevGroup"};
  CDbSqlite_VideoCodec codecs;
  CDbSqlite_RateCtrlType rates;
  CameraDialogContext context;
  CameraDialogOwner owner;
};

TEST_F(AdvancedButtonTest, AdvancedOpensTheDetailsWindowForTheCameraBeingEdited) {
  struct Case {
    const char* what;
    std::string knobs;
    bool offered;
  } cases[] = {{"a camera that was read", "", true},
               {"a camera that refused the login", R"({"password":"other"})", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camtest::CamSim sim;
    ASSERT_TRUE(sim.ok());
    if (!c.knobs.empty()) sim.Knobs(c.knobs);
    CHttpApi_GM::ClearReadCache();
    DeviceRow row{};
    row.iInd = 3;
    text::CopyToField(row.sName, u"Dock");
    text::CopyToField(row.sIp, sim.whost());
    text::CopyToField(row.sPort, u"80");
    text::CopyToField(row.sLoginAcct, u"admin");
    text::CopyToField(row.sLoginPwd, u"admin");
    row.iIndHttpApiType = 2;
    CdDevice dialog(nullptr, context, owner, &row, 1);
    dialog.show();
    ASSERT_TRUE(PumpUntil([&] { return !dialog.Busy(); }, 30000));
    auto* advanced = dialog.findChild<QPushButton*>(DlgItemName(CdDevice::kAdvanced));
    ASSERT_NE(advanced, nullptr);
    EXPECT_EQ(advanced->isVisible(), c.offered);
    if (!c.offered) continue;
    QTest::mouseClick(advanced, Qt::LeftButton);
    auto* details = dialog.findChild<CdCameraDetails*>("cameraDetails");
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->CurrentItem(), CdCameraDetails::kSystem);
    auto* firmware = details->Page(CpCamSet_System::kPageId)->findChild<QGroupBox*>(DlgItemName(451));
    EXPECT_TRUE(firmware->title().contains("1.2.0")) << firmware->title().toStdString();
    // A second "Advanced" shows the same window again.
    EXPECT_TRUE(details->isEnabled());
    QTest::keyClick(details, Qt::Key_Escape);
    EXPECT_FALSE(details->isVisible());
    QTest::mouseClick(advanced, Qt::LeftButton);
    EXPECT_EQ(dialog.findChildren<CdCameraDetails*>().size(), 1u);
    EXPECT_TRUE(details->isVisible());
    // The dialog going closes the window with it.
    dialog.done(IDCANCEL);
    EXPECT_FALSE(details->isVisible());
  }
}

// ================================================================ the controls

TEST(PageControls, ASliderWithAPartnerHandsItTheWheel) {
  QWidget page;
  auto* slider = new CSlider2(&page, 700);
  slider->setRange(0, 100);
  slider->setValue(40);
  struct WheelCatcher : QWidget {
    int wheels = 0;
    void wheelEvent(QWheelEvent* e) override {
      ++wheels;
      e->accept();
    }
  } partner;
  page.show();
  auto wheel = [&] {
    QWheelEvent e(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &e);
  };
  wheel();
  EXPECT_NE(slider->value(), 40) << "without a partner it is an ordinary slider";
  slider->setValue(40);
  slider->SetPartner(&partner);
  wheel();
  EXPECT_EQ(slider->value(), 40);
  EXPECT_EQ(partner.wheels, 1);
}

}  // namespace

namespace {
// The process's resident memory, in bytes.
uint64_t ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Whether the page's live preview shows a picture of the peer.
bool ShowsPicture(QWidget* page) {
  for (QWidget* w : page->findChildren<QWidget*>()) {
    auto* video = dynamic_cast<render::VideoSurfaceWidget*>(w);
    if (video && video->isVisible() && video->Surface()->Current()) return true;
  }
  return false;
}
}  // namespace

// The window as the program keeps it, shown and closed again and again with its preview pages
// visited, each playing a real stream: what a visit takes is given back, so the program's memory
// levels off after the first visits instead of growing with each.
TEST_F(DetailsWindowTest, OpenedAndClosedManyTimesItsMemoryLevelsOff) {
  rtsptest::Peer peer({"--preset", "h264"});
  ASSERT_TRUE(peer.ready()) << peer.why();
  const std::string docs = R"({"GetVideoStreamsCapability": {"StreamInfos": {"StreamInfo": [
      {"StreamID": 1, "MaxFPS": 30, "MaxGOP": 120, "URL": ")" + peer.url() + R"(", "SupportCodec": ["H264"],
       "SupportResolution": ["640x480"], "SupportRateControl": ["CBR"], "SupportVbrQuality": ["Good"],
       "SupportCbrBitrate": ["1 Mbps"]}]}}})";
  ASSERT_TRUE(Open(CdCameraDetails::kSystem, docs));
  const struct {
    uint32_t item;
    int page;
    bool preview;
  } visits[] = {{CdCameraDetails::kVideo, 136, true},
                {CdCameraDetails::kImage, 137, true},
                {CdCameraDetails::kPrivacy, 138, true},
                {CdCameraDetails::kAudio, 151, false}};
  auto cycle = [&](int round) {
    details->ShowForCamera(owner.get(), true, &settings, &row, CdCameraDetails::kSystem);
    for (const auto& v : visits) {
      QTest::mouseClick(details->MenuEntry(v.item), Qt::LeftButton);
      ASSERT_TRUE(PumpUntil([&] { return details->CurrentItem() == v.item && !details->Busy(); }, 30000))
          << "round " << round << ", page " << v.page;
      if (v.preview) {
        ASSERT_TRUE(PumpUntil([&] { return ShowsPicture(details->Page(v.page)); }, 30000))
            << "round " << round << ": no picture on page " << v.page;
        if (round == 0) Shot("memory-page-" + std::to_string(v.page));
      }
    }
    QTest::keyClick(details.get(), Qt::Key_Escape);
    ASSERT_TRUE(PumpUntil([&] { return !details->isVisible() && !details->Busy(); }, 30000)) << "round " << round;
    testing_pump::PumpFor(300);  // the stopped previews' graphs end on their threads
  };
  constexpr int kWarmUp = 5, kRounds = 30;
  for (int i = 0; i < kWarmUp; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  const uint64_t settled = ResidentBytes();
  for (int i = kWarmUp; i < kRounds; ++i) {
    cycle(i);
    if (HasFatalFailure()) return;
  }
  const uint64_t after = ResidentBytes();
  // A visit kept 3.5 to 8 MB: 25 rounds of three previews would keep hundreds. The allocator and
  // the caches still move some megabytes either way.
  const int64_t grown = static_cast<int64_t>(after) - static_cast<int64_t>(settled);
  RecordProperty("resident_after_warm_up_mb", static_cast<int>(settled >> 20));
  RecordProperty("resident_at_end_mb", static_cast<int>(after >> 20));
  EXPECT_LT(grown, int64_t{32} << 20) << "after " << kWarmUp << " rounds " << (settled >> 20) << " MB, after "
                                      << kRounds << " rounds " << (after >> 20) << " MB";
}
