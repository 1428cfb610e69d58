// The camera details window's detection pages (motion, tampering, audio): their models against
// the camera simulator (the bodies it got, read with jq, for every step of the pages' bars and
// for camera values outside them), and the pages in the window through real input with the live
// preview's motion windows dragged, in the three languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/AudioModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/DetectionPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/MotionPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/details_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"

namespace {

using pagetest::Jq;

// The live preview's components and the event hub, registered into a registry of the test's own.
::testing::Environment* const components =
    ::testing::AddGlobalTestEnvironment(new pagetest::Components(TRELO_PAGE_COMPONENTS));

using pagetest::PumpUntil;

std::u16string Str(uint32_t id) { return gui::LoadStringU16(id, "kelGuiLayoutBasic"); }

// The motion settings document with block 1 to 3 as given.
std::string MotionDocs(int hint, const std::string& b1, const std::string& b2, const std::string& b3) {
  return R"({"GetMotionDetectionSettings":{"ShowHintEnable":)" + std::to_string(hint) +
         R"(,"MotionDetection":{"MotionBlock":[)" + b1 + "," + b2 + "," + b3 + "]}}}";
}
std::string Block(int enable, int sensitivity, int x, int y, int w, int h) {
  return R"({"Enable":)" + std::to_string(enable) + R"(,"Sensitivity":)" + std::to_string(sensitivity) +
         R"(,"StartX":)" + std::to_string(x) + R"(,"StartY":)" + std::to_string(y) + R"(,"width":)" +
         std::to_string(w) + R"(,"height":)" + std::to_string(h) + "}";
}

class DetectModelTest : public pagetest::ModelTest {
 protected:
  // The bodies of the requests of that name since the mark.
  std::vector<std::string> Sent(const std::string& name) {
    std::vector<std::string> out;
    for (const Json::Value& r : sim->Requests("/json/" + name))
      if (r["seq"].asInt64() > mark) out.push_back(r["body"].asString());
    return out;
  }
  // The one body of that name since the mark holds the jq filter.
  void ExpectOne(const std::string& name, const std::string& filter) {
    const std::vector<std::string> sent = Sent(name);
    ASSERT_EQ(sent.size(), 1u) << name;
    EXPECT_TRUE(Jq(sent[0], filter)) << sent[0] << "\n  " << filter;
  }

};

// ================================================================ motion

TEST_F(DetectModelTest, MotionSensitivityStepsAndCameraValuesOutsideThem) {
  // The camera's sensitivity of window 1: its bar position, its percent, what Apply sends back.
  struct Case {
    int camera, position, percent, sent;
  } cases[] = {{0, 5, 100, 0}, {1, 4, 80, 1}, {2, 3, 60, 2}, {3, 2, 40, 3}, {4, 1, 20, 4},
               {5, 0, 0, 5},   {50, 0, 0, 5}, {-3, 0, 0, 5}, {2147483647, 0, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE("camera sensitivity " + std::to_string(c.camera));
    ASSERT_TRUE(Camera(MotionDocs(0, Block(1, c.camera, 10, 20, 160, 120), Block(0, 2, 0, 0, 0, 0),
                                  Block(0, 2, 0, 0, 0, 0))));
    pagetest::RecordingPreview preview;
    MotionModel m(host);
    m.SetPreview(&preview);
    ASSERT_TRUE(m.Load());
    EXPECT_EQ(m.Position(0), c.position);
    EXPECT_EQ(campages::PercentText(m.Position(0)), QString("%1 %").arg(c.percent));
    preview.motion.count = 1;
    preview.motion.entries[0] = {0, 1, 1, 10, 20, 170, 140};
    m.Apply();
    ASSERT_TRUE(host.Settle());
    ExpectOne("SetMotionDetectionSettings", ".MotionDetection.MotionBlock[0] == {\"Enable\":1,\"Sensitivity\":" +
                                                std::to_string(c.sent) +
                                                ",\"StartX\":10,\"StartY\":20,\"width\":160,\"height\":120}");
    EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kSettingSaved});
  }

  // Every position of window 2's bar, as the operator moves it.
  ASSERT_TRUE(Camera());
  pagetest::RecordingPreview preview;
  MotionModel m(host);
  m.SetPreview(&preview);
  ASSERT_TRUE(m.Load());
  for (int position = 0; position <= 5; ++position) {
    SCOPED_TRACE("position " + std::to_string(position));
    Mark();
    m.SetPosition(1, position);
    EXPECT_EQ(m.Position(1), position);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    ExpectOne("SetMotionDetectionSettings",
              ".MotionDetection.MotionBlock[1].Sensitivity == " + std::to_string(5 - position));
  }
  m.SetPosition(1, 6);
  m.SetPosition(1, -1);
  EXPECT_EQ(m.Position(1), 5) << "a position off the bar is ignored";
}

TEST_F(DetectModelTest, MotionWindowsComeFromThePreviewAndTheCameraMustTakeThem) {
  ASSERT_TRUE(Camera(MotionDocs(1, Block(1, 2, 0, 0, 160, 120), Block(0, 2, 0, 0, 0, 0), Block(0, 3, 320, 240, 100, 80))));
  pagetest::RecordingPreview preview;
  MotionModel m(host);
  m.SetPreview(&preview);
  ASSERT_TRUE(m.Load());
  ASSERT_TRUE(host.Settle());
  // Each window shown or taken off, the preview started, then the windows that have a size.
  EXPECT_EQ(preview.log, (std::vector<std::string>{"panel 1 show", "panel 2 remove", "panel 3 remove",
                                                   "start 6 1 rtsp://" + sim->host() + ":554/stream1",
                                                   "motion 1:1@0,0,160,120 3:0@320,240,420,320"}));
  ASSERT_TRUE(host.previewStop) << "the window stops the preview when it closes";

  // The OSD prompt off shows or removes every window again.
  preview.log.clear();
  m.SetHint(false);
  EXPECT_EQ(preview.log, (std::vector<std::string>{"panel 1 show", "panel 2 remove", "panel 3 remove"}));
  m.SetWindow(1, true);
  EXPECT_EQ(preview.log.back(), "panel 2 show");

  // The preview reports four windows: only the first three entries count, and a window number
  // it does not have is ignored; window 3 keeps what it had.
  preview.motion = PreviewMotionList{};
  preview.motion.count = 4;
  preview.motion.entries[0] = {0, 2, 1, 50, 60, 150, 160};
  preview.motion.entries[1] = {0, 5, 1, 1, 1, 2, 2};
  preview.motion.entries[2] = {0, 1, 0, 10, 10, 90, 70};
  preview.motion.entries[3] = {0, 3, 1, 7, 7, 9, 9};
  m.Apply();
  ASSERT_TRUE(host.Settle());
  ExpectOne("SetMotionDetectionSettings",
            R"(. == {"ShowHintEnable":0,"MotionDetection":{"MotionBlock":[)"
            R"({"Enable":0,"Sensitivity":2,"StartX":10,"StartY":10,"width":80,"height":60},)"
            R"({"Enable":1,"Sensitivity":2,"StartX":50,"StartY":60,"width":100,"height":100},)"
            R"({"Enable":0,"Sensitivity":3,"StartX":320,"StartY":240,"width":100,"height":80}]}})");
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kSettingSaved});
  EXPECT_EQ(host.settings.rec.motion.blocks[1].startX, 50) << "the record holds what the camera took";
  EXPECT_EQ(host.settings.rec.motion.showHint, 0);

  // A preview that cannot be read sends nothing; a camera that refuses keeps the record.
  struct Failure {
    const char* what;
    HRESULT read;
    const char* rules;
    size_t sent;
  } failures[] = {{"the preview's windows cannot be read", E_FAIL, "[]", 0},
                  {"the camera refuses", 0, R"([{"path":"/json/SetMotionDetectionSettings","status":500}])", 1},
                  {"the camera says ERROR", 0,
                   R"([{"path":"/json/SetMotionDetectionSettings","set":{"SetMotionDetectionSettingsResult":"ERROR"}}])",
                   1}};
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    Mark();
    host.notices.clear();
    sim->Knobs(std::string("{\"rules\":") + f.rules + "}");
    preview.readResult = f.read;
    m.SetHint(true);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    EXPECT_EQ(Sent("SetMotionDetectionSettings").size(), f.sent);
    EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kTransactionFailed});
    EXPECT_EQ(host.settings.rec.motion.showHint, 0) << "nothing is stored as saved";
  }

  // Leaving the page stops the preview.
  m.Leave();
  EXPECT_EQ(preview.log.back(), "stop");
}

TEST_F(DetectModelTest, AnEditMadeBeforeThePreviewAnswersIsNeverPutBack) {
  // The operator acts while the preview's answers are still on their way: each edit reaches the
  // page after the start's answer was sent and before it arrived. Apply sends what he made.
  struct Case {
    const char* what;
    bool drag, windowOff;
    const char* block0;
  } cases[] = {
      {"window 1 dragged", true, false, R"({"Enable":1,"Sensitivity":2,"StartX":64,"StartY":36,"width":160,"height":120})"},
      {"window 1 switched off", false, true, R"({"Enable":0,"Sensitivity":2,"StartX":0,"StartY":0,"width":160,"height":120})"},
      {"both", true, true, R"({"Enable":0,"Sensitivity":2,"StartX":64,"StartY":36,"width":160,"height":120})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera(MotionDocs(1, Block(1, 2, 0, 0, 160, 120), Block(0, 2, 0, 0, 0, 0), Block(0, 2, 0, 0, 0, 0))));
    pagetest::RecordingPreview preview;
    MotionModel m(host);
    m.SetPreview(&preview);
    ASSERT_TRUE(m.Load());
    QObject operatorHand;
    win::RunOnGui(&operatorHand, [&] {
      // What the preview itself holds once the operator's drag ended; a box click goes to the model.
      if (c.drag) preview.motion.entries[0] = {0, 1, c.windowOff ? 0 : 1, 64, 36, 224, 156};
      if (c.windowOff) {
        m.SetWindow(0, false);
        preview.motion.entries[0].enable = 0;
      }
    });
    ASSERT_TRUE(host.Settle());
    EXPECT_EQ(std::count_if(preview.log.begin(), preview.log.end(),
                            [](const std::string& l) { return l.rfind("motion", 0) == 0; }),
              1)
        << "the windows are set once, with the start";
    EXPECT_EQ(m.motion().blocks[0].enable, c.windowOff ? 0 : 1);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    ExpectOne("SetMotionDetectionSettings", std::string(".MotionDetection.MotionBlock[0] == ") + c.block0);
  }
}

TEST_F(DetectModelTest, MotionOnAFishEyeCameraWatchesItsSecondStreamReadAfresh) {
  ASSERT_TRUE(Camera(R"({"GetIPCameraCapability":{"FishEyeSupport":1}})"));
  pagetest::RecordingPreview preview;
  MotionModel m(host);
  m.SetPreview(&preview);
  ASSERT_TRUE(m.Load());
  EXPECT_TRUE(m.FishEye());
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(Sent("GetCameraSettings").size(), 1u) << "the settings are read again";
  ASSERT_GE(preview.log.size(), 4u);
  EXPECT_EQ(preview.log[3], "start 6 1 rtsp://" + sim->host() + ":554/stream2");
}

// ================================================================ tampering

TEST_F(DetectModelTest, TamperingStepsWhatIsSentAndWhatIsNot) {
  // The camera's sensitivity: the bar's position and percent.
  struct Shown {
    int camera, position;
    const char* percent;
  } shown[] = {{0, 5, "100 %"}, {2, 3, "60 %"}, {4, 1, "20 %"}, {5, 0, "0 %"}, {50, 0, "0 %"}, {-2, 5, "100 %"}};
  for (const Shown& s : shown) {
    SCOPED_TRACE("camera sensitivity " + std::to_string(s.camera));
    ASSERT_TRUE(Camera(R"({"GetTamperingDetectionSettings":{"ShowHintEnable":false,"Sensitivity":)" +
                       std::to_string(s.camera) + "}}"));
    TamperingModel m(host);
    ASSERT_TRUE(m.Load());
    EXPECT_EQ(m.Position(), s.position);
    EXPECT_EQ(campages::PercentText(m.Position()).toStdString(), s.percent);
    // Apply without a change sends nothing (an out-of-step value is not rewritten) and says so.
    m.Apply();
    ASSERT_TRUE(host.Settle());
    EXPECT_TRUE(Sent("SetTamperingDetectionSettings").empty());
    EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kDataSaved});
  }

  // From a camera at 2 without the prompt, what the operator does and the body.
  struct Act {
    const char* what;
    bool hint;
    int position;
    const char* filter;
  } acts[] = {
      {"every step with the prompt on", true, 5, R"(. == {"ShowHintEnable":true,"Sensitivity":0})"},
      {"", true, 4, R"(. == {"ShowHintEnable":true,"Sensitivity":1})"},
      {"", false, 2, R"(. == {"ShowHintEnable":false,"Sensitivity":3})"},
      {"", false, 1, R"(. == {"ShowHintEnable":false,"Sensitivity":4})"},
      {"", false, 0, R"(. == {"ShowHintEnable":false,"Sensitivity":5})"},
      {"the prompt alone", true, 3, R"(. == {"ShowHintEnable":true,"Sensitivity":2})"},
  };
  for (const Act& a : acts) {
    SCOPED_TRACE(std::string(a.what) + " position " + std::to_string(a.position));
    ASSERT_TRUE(Camera(R"({"GetTamperingDetectionSettings":{"ShowHintEnable":false,"Sensitivity":2}})"));
    TamperingModel m(host);
    ASSERT_TRUE(m.Load());
    m.SetHint(a.hint);
    m.SetPosition(a.position);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    ExpectOne("SetTamperingDetectionSettings", a.filter);
    EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kDataSaved});
    EXPECT_EQ(host.settings.rec.tampering.sensitivity, 5 - a.position);
    EXPECT_EQ(host.settings.rec.tampering.showHint, a.hint ? 1 : 0);
  }

  // A camera value outside the steps is kept when only the prompt changes.
  ASSERT_TRUE(Camera(R"({"GetTamperingDetectionSettings":{"ShowHintEnable":false,"Sensitivity":50}})"));
  TamperingModel m(host);
  ASSERT_TRUE(m.Load());
  m.SetHint(true);
  m.Apply();
  ASSERT_TRUE(host.Settle());
  ExpectOne("SetTamperingDetectionSettings", R"(. == {"ShowHintEnable":true,"Sensitivity":50})");

  // Refused: said, and the record keeps what the camera holds; Cancel puts the bar back.
  Mark();
  host.notices.clear();
  sim->Knobs(R"({"rules":[{"path":"/json/SetTamperingDetectionSettings","status":500}]})");
  m.SetPosition(4);
  m.Apply();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kTransactionFailed});
  EXPECT_EQ(host.settings.rec.tampering.sensitivity, 50);
  m.Cancel();
  EXPECT_EQ(m.Position(), 0);
}

// ================================================================ audio alarm

TEST_F(DetectModelTest, AudioAlarmLevelsSendTheWholeAudioSettingsUnchangedButTheLevel) {
  // The camera's level and the bar's position.
  for (const auto& [camera, position] : std::vector<std::pair<int, int>>{{0, 0}, {3, 3}, {5, 5}, {50, 5}, {-1, 0}}) {
    SCOPED_TRACE("camera level " + std::to_string(camera));
    ASSERT_TRUE(Camera(R"({"GetAudioStreamSettings":{"AudioStreamSettings":{"AlarmLevel":)" + std::to_string(camera) +
                       "}}}"));
    AudioAlarmModel m(host);
    ASSERT_TRUE(m.Load());
    EXPECT_EQ(m.Position(), position);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    EXPECT_TRUE(Sent("SetAudioStreamSettings").empty()) << "nothing changed, nothing sent";
    EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kDataSaved});
  }

  // Every step from a camera at 2 whose codec text holds a quote: the other values go back as
  // the camera gave them.
  for (int level = 0; level <= 5; ++level) {
    if (level == 2) continue;
    SCOPED_TRACE("level " + std::to_string(level));
    ASSERT_TRUE(Camera(R"({"GetAudioStreamSettings":{"AudioStreamSettings":{"AlarmLevel":2,"Codec":"G7\"11"}}})"));
    AudioAlarmModel m(host);
    ASSERT_TRUE(m.Load());
    m.SetPosition(level);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    ExpectOne("SetAudioStreamSettings",
              R"(.AudioStreamSettings == {"Enable":1,"InputEnable":1,"OutputEnable":0,"InputGain":50,)"
              R"("OutputVolume":50,"AlarmLevel":)" +
                  std::to_string(level) + R"(,"Codec":"G7\"11","Bitrate":64000,"SampleRate":8000})");
    EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kDataSaved});
    EXPECT_EQ(host.settings.rec.audioLong.alarmLevel, level);
    EXPECT_EQ(host.settings.rec.audio.alarmLevel, level) << "the Audio page sends the new level too";
  }

  // Refused: said, nothing stored.
  ASSERT_TRUE(Camera());
  sim->Knobs(R"({"rules":[{"path":"/json/SetAudioStreamSettings","status":500}]})");
  AudioAlarmModel m(host);
  ASSERT_TRUE(m.Load());
  const int before = host.settings.rec.audioLong.alarmLevel;
  m.SetPosition(before == 4 ? 1 : 4);
  m.Apply();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(host.notices, std::vector<uint32_t>{txt::kTransactionFailed});
  EXPECT_EQ(host.settings.rec.audioLong.alarmLevel, before);
}

// The Audio page and the Audio Detection page of one window each send the camera's whole audio
// block: neither puts back what the other changed before it.
TEST_F(DetectModelTest, AudioAndAudioDetectionKeepEachOthersChanges) {
  ASSERT_TRUE(Camera());
  AudioModel audio(host);
  AudioAlarmModel alarm(host);
  ASSERT_TRUE(audio.Load());
  ASSERT_EQ(audio.audio().inputGain, 50);
  audio.SetInputGain(60);
  audio.Apply();
  ASSERT_TRUE(host.Settle());
  audio.Leave();

  ASSERT_TRUE(alarm.Load());
  Mark();
  alarm.SetPosition(alarm.Position() == 4 ? 1 : 4);
  const int level = alarm.Position();
  alarm.Apply();
  ASSERT_TRUE(host.Settle());
  ExpectOne("SetAudioStreamSettings", R"(.AudioStreamSettings.InputGain == 60)");
  alarm.Leave();

  ASSERT_TRUE(audio.Load());
  Mark();
  audio.SetOutputVolume(70);
  audio.Apply();
  ASSERT_TRUE(host.Settle());
  ExpectOne("SetAudioStreamSettings", R"(.AudioStreamSettings | .AlarmLevel == )" + std::to_string(level) +
                                          R"( and .InputGain == 60 and .OutputVolume == 70)");
  EXPECT_EQ(sim->State()["docs"]["GetAudioStreamSettings"]["AudioStreamSettings"]["InputGain"].asInt(), 60);
}

// ================================================================ the pages in the window

class DetectWindowTest : public pagetest::DetailsWindowTest {
 protected:
  bool Settle() { return PumpUntil([&] { return !details->Busy(); }, 30000); }
  // A menu entry clicked until its page shows: the menu takes no click for a moment after a
  // page was chosen, as an operator's second quick click finds.
  void Choose(uint32_t item, int pageId) {
    for (int i = 0; i < 20 && !details->Page(pageId)->isVisible(); ++i) {
      QTest::mouseClick(details->MenuEntry(item), Qt::LeftButton);
      PumpUntil([&] { return details->Page(pageId)->isVisible(); }, 300);
    }
    Settle();
  }
  // Moves a slider to `position` with the arrow keys, a step a press, as a user would.
  static void MoveTo(QSlider* bar, int position) {
    bar->setFocus();
    while (bar->value() < position) QTest::keyClick(bar, Qt::Key_Right);
    while (bar->value() > position) QTest::keyClick(bar, Qt::Key_Left);
  }
};

TEST_F(DetectWindowTest, AMotionWindowDraggedAndItsBarMovedArriveInTheBody) {
  ASSERT_TRUE(Open(CdCameraDetails::kMotion, MotionDocs(0, Block(1, 2, 100, 100, 200, 100), Block(0, 2, 0, 0, 0, 0),
                                                        Block(0, 2, 0, 0, 0, 0))));
  EXPECT_EQ(details->CurrentItem(), CdCameraDetails::kMotion);
  auto* page = static_cast<CpEvtMgr_Motion*>(details->Page(CpEvtMgr_Motion::kPageId));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->isVisible());
  ASSERT_TRUE(page->Preview().IsCreated()) << "the live-preview component is registered";
  QWidget* area = Control<QWidget>(CpEvtMgr_Motion::kPageId, CpEvtMgr_Motion::kPreview);
  ASSERT_EQ(area->size(), QSize(800, 452));
  EXPECT_EQ(Control<QLabel>(CpEvtMgr_Motion::kPageId, 348)->text(), "60 %");
  EXPECT_FALSE(Control<QSlider>(CpEvtMgr_Motion::kPageId, 344)->isEnabled()) << "window 2 is off";
  // The page fits its area: nothing is pushed below the window's notice strip.
  auto* apply = Control<QPushButton>(CpEvtMgr_Motion::kPageId, CpEvtMgr_Motion::kApply);
  EXPECT_LE(apply->mapTo(page, QPoint(0, apply->height())).y(), page->height());

  // The window over the picture moved by (64, 36), once the preview has shown what the page
  // loaded: its commands run in order, so a read answered means the windows the load set are
  // there, and none of its answers still on the way can put the window back.
  bool shown = false;
  page->Preview().ReadMotionWindows([&](HRESULT, const PreviewMotionList&) { shown = true; });
  ASSERT_TRUE(PumpUntil([&] { return shown; }, 30000));
  ASSERT_TRUE(pagetest::DragFirstPreviewWindow(area));
  // Window 2 ticked: it appears on the picture; its bar moved to 80 %.
  auto* second = Control<QCheckBox>(CpEvtMgr_Motion::kPageId, 339);
  QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(4, second->height() / 2));
  EXPECT_TRUE(second->isChecked());
  auto* bar = Control<QSlider>(CpEvtMgr_Motion::kPageId, 344);
  EXPECT_TRUE(bar->isEnabled());
  MoveTo(bar, 4);
  EXPECT_EQ(Control<QLabel>(CpEvtMgr_Motion::kPageId, 349)->text(), "80 %");
  // The prompt on.
  QTest::mouseClick(Control<QRadioButton>(CpEvtMgr_Motion::kPageId, CpEvtMgr_Motion::kHintOn), Qt::LeftButton);
  PumpUntil([] { return false; }, 300);
  Shot("motion-page-en");

  // Apply reads the windows from the preview first; the request follows its answer.
  QTest::mouseClick(apply, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !sim->Requests("/json/SetMotionDetectionSettings").empty(); }, 30000));
  ASSERT_TRUE(Settle());
  const auto sets = sim->Requests("/json/SetMotionDetectionSettings");
  ASSERT_EQ(sets.size(), 1u);
  const Json::Value& body = sets[0]["body_json"];
  EXPECT_EQ(body["ShowHintEnable"].asInt(), 1);
  const Json::Value& blocks = body["MotionDetection"]["MotionBlock"];
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0]["StartX"].asInt(), 164);
  EXPECT_EQ(blocks[0]["StartY"].asInt(), 136);
  EXPECT_EQ(blocks[0]["width"].asInt(), 200);
  EXPECT_EQ(blocks[0]["Sensitivity"].asInt(), 2);
  EXPECT_EQ(blocks[1]["Enable"].asInt(), 1) << "the window shown on the preview is sent";
  EXPECT_GT(blocks[1]["width"].asInt(), 0);
  EXPECT_EQ(blocks[1]["Sensitivity"].asInt(), 1);
  EXPECT_EQ(details->Strip()->Text(), Str(txt::kSettingSaved));

  // Another page stops the preview; closing the window leaves nothing running.
  Choose(CdCameraDetails::kTampering, CpEvtMgr_Tampering::kPageId);
  EXPECT_FALSE(page->Preview().IsRunning());
}

TEST_F(DetectWindowTest, TamperingAndAudioBarsReachTheCameraAndAFailureIsSaid) {
  ASSERT_TRUE(Open(CdCameraDetails::kTampering,
                   R"({"GetTamperingDetectionSettings":{"ShowHintEnable":false,"Sensitivity":2},)"
                   R"("GetAudioStreamSettings":{"AudioStreamSettings":{"AlarmLevel":1}}})"));
  auto* percent = Control<QLabel>(CpEvtMgr_Tampering::kPageId, CpEvtMgr_Tampering::kPercent);
  EXPECT_EQ(percent->text(), "60 %");
  QTest::mouseClick(Control<QRadioButton>(CpEvtMgr_Tampering::kPageId, CpEvtMgr_Tampering::kHintOn), Qt::LeftButton);
  MoveTo(Control<QSlider>(CpEvtMgr_Tampering::kPageId, CpEvtMgr_Tampering::kBar), 5);
  EXPECT_EQ(percent->text(), "100 %");
  QTest::mouseClick(Control<QPushButton>(CpEvtMgr_Tampering::kPageId, 1), Qt::LeftButton);
  ASSERT_TRUE(Settle());
  auto sets = sim->Requests("/json/SetTamperingDetectionSettings");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_TRUE(Jq(sets[0]["body"].asString(), R"(. == {"ShowHintEnable":true,"Sensitivity":0})"));
  EXPECT_EQ(details->Strip()->Text(), Str(txt::kDataSaved));

  Choose(CdCameraDetails::kAudioDetection, CpEvtMgr_Audio::kPageId);
  auto* level = Control<QSlider>(CpEvtMgr_Audio::kPageId, CpEvtMgr_Audio::kBar);
  ASSERT_TRUE(level->isVisible());
  EXPECT_EQ(level->value(), 1);
  sim->Knobs(R"({"rules":[{"path":"/json/SetAudioStreamSettings","status":500,"times":1}]})");
  MoveTo(level, 4);
  EXPECT_EQ(Control<QLabel>(CpEvtMgr_Audio::kPageId, CpEvtMgr_Audio::kPercent)->text(), "80 %");
  QTest::mouseClick(Control<QPushButton>(CpEvtMgr_Audio::kPageId, 1), Qt::LeftButton);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(details->Strip()->Text(), Str(txt::kTransactionFailed)) << "a refused change is not shown as saved";
  QTest::mouseClick(Control<QPushButton>(CpEvtMgr_Audio::kPageId, 1), Qt::LeftButton);
  ASSERT_TRUE(Settle());
  sets = sim->Requests("/json/SetAudioStreamSettings");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[1]["body_json"]["AudioStreamSettings"]["AlarmLevel"].asInt(), 4);
  EXPECT_EQ(details->Strip()->Text(), Str(txt::kDataSaved));
}

TEST_F(DetectWindowTest, ThePagesInEveryLanguage) {
  struct Lang {
    gui::Language language;
    const char* tag;
  } langs[] = {{gui::Language::English, "en"},
               {gui::Language::SimplifiedChinese, "zh_CN"},
               {gui::Language::TraditionalChinese, "zh_TW"}};
  for (const Lang& l : langs) {
    SCOPED_TRACE(l.tag);
    gui::ScopedLanguage language(l.language);
    ASSERT_TRUE(Open(CdCameraDetails::kMotion));
    QWidget* area = Control<QWidget>(CpEvtMgr_Motion::kPageId, CpEvtMgr_Motion::kPreview);
    ASSERT_TRUE(PumpUntil([&] { return area->childAt(40, 40) != nullptr; }, 20000)) << "the windows are drawn";
    PumpUntil([] { return false; }, 500);
    Shot(std::string("motion-") + l.tag);
    for (uint32_t item : {CdCameraDetails::kTampering, CdCameraDetails::kAudioDetection}) {
      const int pageId = item == CdCameraDetails::kTampering ? CpEvtMgr_Tampering::kPageId : CpEvtMgr_Audio::kPageId;
      Choose(item, pageId);
      ASSERT_TRUE(details->Page(pageId)->isVisible());
      // Every text fits its label.
      for (QLabel* label : details->Page(pageId)->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->wordWrap()) {
          EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
      }
      Shot(std::string(item == CdCameraDetails::kTampering ? "tampering-" : "audio-detection-") + l.tag);
    }
    details.reset();
  }
}

}  // namespace
