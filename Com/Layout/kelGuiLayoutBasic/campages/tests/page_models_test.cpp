// The camera details window's pages without widgets: what each page reads from a simulated
// camera's records, what the operator's actions send (the bodies as the camera simulator got
// them, read with jq), what is put back and what the operator is told. Every request goes
// through the window's request line, as in the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/AudioModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/DisplayModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/ImageModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PrivacyModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/SystemModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/VideoModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "tests/support/component_servers.h"
#include "tests/support/test_support.h"

namespace {

using pagetest::Jq;

// The event hub, registered into a registry of the test's own, for the display page's events.
class HubRegistry : public ::testing::Environment {
 public:
  void SetUp() override {
    registry_ = std::make_unique<testsupport::OwnRegistry>(std::initializer_list<std::string>{HUB_PATH});
  }
  void TearDown() override { registry_.reset(); }

 private:
  std::unique_ptr<testsupport::OwnRegistry> registry_;
};
::testing::Environment* const hub = ::testing::AddGlobalTestEnvironment(new HubRegistry);

// One request as the camera got it: its name and its body's text.
struct Sent {
  std::string name, body;
};

class PageModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camtest::UseTestPassPhrase();
    camtest::CamSim::Options o;
    o.args = {"--upload-dir", (dir / "uploads")};
    std::filesystem::create_directories(dir / "uploads");
    sim = std::make_unique<camtest::CamSim>(o);
    ASSERT_TRUE(sim->ok());
  }
  void TearDown() override { host.Forget(); }

  // The camera back as it started, changed by a documents patch and rules, then read.
  bool Camera(const std::string& docs = "", const std::string& rules = "") {
    sim->Control("POST", "/__sim/reset");
    if (!docs.empty()) sim->Docs(docs);
    if (!rules.empty()) sim->Knobs("{\"rules\":" + rules + "}");
    host.Reset();
    const bool read = host.ReadCamera(*sim);
    mark = LastSeq();
    return read;
  }
  // The rules of the camera from now on (what it refuses), after the read.
  void Rules(const std::string& rules) { sim->Knobs("{\"rules\":" + rules + "}"); }

  int64_t LastSeq() {
    int64_t seq = 0;
    for (const Json::Value& r : sim->Requests()) seq = std::max<int64_t>(seq, r["seq"].asInt64());
    return seq;
  }
  // The set and action requests the camera got since the camera was read, in order.
  std::vector<Sent> Sets() {
    std::vector<Sent> out;
    for (const Json::Value& r : sim->Requests()) {
      const std::string path = r["path"].asString();
      if (r["seq"].asInt64() <= mark || path.rfind("/json/", 0) != 0) continue;
      const std::string name = path.substr(6);
      if (name.rfind("Set", 0) == 0 || name == "Reboot") out.push_back({name, r["body"].asString()});
    }
    return out;
  }
  int Count(const std::string& name) {
    int n = 0;
    for (const Json::Value& r : sim->Requests("/json/" + name)) n += r["seq"].asInt64() > mark ? 1 : 0;
    return n;
  }
  // The one request of that name since the camera was read, its body holding the jq filter; or,
  // without a filter, none at all.
  void ExpectSent(const std::string& name, const char* filter) {
    const std::vector<Sent> sent = Sets();
    if (!filter) {
      EXPECT_TRUE(sent.empty()) << sent.front().name;
      return;
    }
    ASSERT_EQ(Names(sent), std::vector<std::string>{name});
    EXPECT_TRUE(Jq(sent[0].body, filter)) << sent[0].body;
  }
  static std::vector<std::string> Names(const std::vector<Sent>& sent) {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.name);
    return out;
  }

  testsupport::TempDir dir;
  std::unique_ptr<camtest::CamSim> sim;
  pagetest::TestHost host;
  int64_t mark = 0;
};

// ================================================================ System

class SystemPageTest : public PageModelTest {
 protected:
  std::unique_ptr<SystemModel> Load() {
    auto m = std::make_unique<SystemModel>(host);
    m->clock = [] { return QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)); };
    EXPECT_TRUE(m->Load());
    EXPECT_TRUE(host.Settle());  // the automatic check is asked once
    mark = LastSeq();
    return m;
  }
};

TEST_F(SystemPageTest, TheTimeIsSentOnlyWhenChangedAndItsTextsAreChecked) {
  // A server name that resolves without a network of its own.
  const std::string local = R"({"GetSysTimeSetting":{"NtpServer":"localhost"}})";
  const std::string gaps =
      R"({"GetSysTimeSetting":{"NtpServer":"localhost"},"GetTimeZoneCapability":{"TimeZones":[{"ID":0,"Name":"A"},)"
      R"({"ID":3,"Name":"B"},{"ID":7,"Name":"C"},{"ID":12,"Name":"D"}]}})";
  struct Case {
    const char* what;
    std::string docs, rules;
    std::function<void(SystemModel&)> act;
    const char* body;  // jq filter over the one SetSysTimeSetting body; null: nothing sent
    std::vector<uint32_t> dialogs, notices;
    bool serverNotice = false;
  } cases[] = {
      {"nothing changed", local, "", [](SystemModel&) {}, nullptr, {}, {}},
      {"NTP without a server", "", "", [](SystemModel& m) { m.ntpServer.clear(); }, nullptr, {}, {521}},
      {"a server name that does not resolve",
       "",
       "",
       [](SystemModel& m) { m.ntpServer = u"no-such-host.invalid"; },
       nullptr,
       {},
       {},
       true},
      {"zones with gaps in their ids: the zone's id is sent",
       gaps,
       "",
       [](SystemModel& m) { m.zoneId = 7; },
       R"(.TimeZoneID == 7 and .NtpUsedIndex == 0 and .NtpServer == "localhost" and .DayLightSavingEn == 0)",
       {500},
       {}},
      {"an address is taken as it stands",
       "",
       "",
       [](SystemModel& m) { m.ntpServer = u"10.1.2.3"; },
       R"(.NtpServer == "10.1.2.3")",
       {500},
       {}},
      {"a manual time; the camera's server text stays a JSON string",
       R"({"GetSysTimeSetting":{"NtpServer":"ntp\"\\x"}})",
       "",
       [](SystemModel& m) {
         m.mode = SystemModel::kManual;
         m.picked = {2030, 2, 3, 4, 5, 6};
         m.daylightSaving = true;
       },
       R"(.NtpUsedIndex == 1 and .NtpServer == "ntp\"\\x" and [.Year,.Month,.Day,.Hour,.Minute,.Second] == )"
       R"([2030,2,3,4,5,6] and .DayLightSavingEn == 1)",
       {500},
       {}},
      {"the camera refuses",
       local,
       R"([{"path":"/json/SetSysTimeSetting","status":500}])",
       [](SystemModel& m) { m.zoneId = 3; },
       ".TimeZoneID == 3",
       {501},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera(c.docs));
    auto m = Load();
    Rules(c.rules.empty() ? "[]" : c.rules);
    const int reads = Count("GetSysTimeSetting");
    c.act(*m);
    m->ApplyTime();
    ASSERT_TRUE(host.Settle());
    ExpectSent("SetSysTimeSetting", c.body);
    if (c.body) {
      EXPECT_EQ(Count("GetSysTimeSetting"), reads + 1) << "the camera's clock is read again";
    }
    EXPECT_EQ(host.dialogs, c.dialogs);
    EXPECT_EQ(host.notices, c.notices);
    const std::vector<std::u16string> serverNotice = {
        FormatCatalogueText(gui::LoadStringU16(10024, "kelGuiLayoutBasic"),
                            {gui::LoadStringU16(txt::kCamNtpServer, "kelGuiLayoutBasic")})};
    EXPECT_EQ(host.texts, c.serverNotice ? serverNotice : std::vector<std::u16string>{});
  }
}

TEST_F(SystemPageTest, ACameraWithoutManualTimeOffersOnlyNtp) {
  ASSERT_TRUE(Camera(R"({"GetSysTimeSetting":{"SupportMethod":1,"NtpUsedIndex":1}})"));
  auto m = Load();
  EXPECT_FALSE(m->modeEditable);
  EXPECT_EQ(m->mode, SystemModel::kNtp);
  EXPECT_EQ(m->zones.size(), 5u);
  EXPECT_EQ(m->firmwareVersion, u"1.2.0");
}

// The firmware file as the camera got it: the multipart body read with Python's email module,
// the page field and the file part compared with cmp.
TEST_F(SystemPageTest, AFirmwareFileArrivesWholeAsMultipart) {
  ASSERT_TRUE(Camera());
  auto m = Load();
  const std::filesystem::path image = dir / "fw image 1.bin";
  {
    std::mt19937 rng(7);
    std::ofstream out(image, std::ios::binary);
    for (int i = 0; i < 300000; ++i) out.put(static_cast<char>(rng()));
    out << "\r\n--\r\n";  // a boundary-like tail is part of the file
  }
  m->firmwarePath = text::Utf8ToUtf16(image.string());
  m->ApplyFirmware();
  ASSERT_TRUE(host.Settle(60000));
  EXPECT_EQ(host.boxes, (std::vector<std::pair<uint32_t, uint32_t>>{{156, 503}}));
  EXPECT_EQ(host.busyTexts, std::vector<uint32_t>{502}) << "the wait says what it waits for";

  const Json::Value uploads = sim->State()["uploads"];
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["filename"].asString(), "fw image 1.bin");
  const std::string extract =
      "import email, email.policy, sys\n"
      "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
      "parts = {p.get_param('name', header='content-disposition'): p for p in m.iter_parts()}\n"
      "open(sys.argv[2], 'wb').write(parts['binary'].get_payload(decode=True))\n"
      "print(parts['page'].get_content().strip())\n";
  const auto page =
      testsupport::RunProcess({testsupport::kPython, "-c", extract, uploads[0]["saved"].asString(), (dir / "received.bin")});
  EXPECT_EQ(page.out, "tlupgrade2\n") << page.err;
  EXPECT_EQ(testsupport::RunProcess({"cmp", image.string(), (dir / "received.bin")}).exit_code, 0);
}

TEST_F(SystemPageTest, FirmwareApplyTellsWhatHappened) {
  enum File { kNone, kGone, kThere };
  struct Case {
    const char* what;
    std::string rules;
    std::string knobs;
    bool autoCheck;
    File file;
    std::vector<std::string> sent;
    std::vector<uint32_t> dialogs;
    std::vector<std::pair<uint32_t, uint32_t>> boxes;
    int recordFlag;
    std::vector<uint32_t> notices = {};
  } cases[] = {
      // Nothing was tried: the strip asks for a file instead of telling of a failed check.
      {"nothing chosen, nothing changed", "", "", false, kNone, {}, {}, {}, 0, {txt::kCamFirmwareFileMissing}},
      {"a file that is gone, nothing changed", "", "", false, kGone, {}, {}, {}, 0, {txt::kCamFirmwareFileMissing}},
      {"the automatic check switched on", "", "", true, kGone, {"SetAutoFirmwareUpdate"}, {154}, {}, 1},
      {"the camera refuses the switch",
       R"([{"path":"/json/SetAutoFirmwareUpdate","status":500}])",
       "",
       true,
       kNone,
       {"SetAutoFirmwareUpdate"},
       {155},
       {},
       0},
      {"the camera refuses the image",
       "",
       R"({"upgrade_result":{"firmware":"error","config":"ok"}})",
       false,
       kThere,
       {},
       {},
       {{156, 504}},
       0},
  };
  const std::filesystem::path image = dir / "fw.bin";
  std::ofstream(image, std::ios::binary) << std::string(5000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera());
    auto m = Load();
    EXPECT_FALSE(m->autoCheck);
    EXPECT_FALSE(m->FirmwareApplyHasWork()) << "Apply with nothing chosen";
    Rules(c.rules.empty() ? "[]" : c.rules);
    if (!c.knobs.empty()) sim->Knobs(c.knobs);
    m->autoCheck = c.autoCheck;
    if (c.file != kNone)
      m->firmwarePath = text::Utf8ToUtf16((c.file == kThere ? image : std::filesystem::path(dir / "gone.bin")).string());
    EXPECT_EQ(m->FirmwareApplyHasWork(), c.autoCheck || c.file != kNone);
    m->ApplyFirmware();
    ASSERT_TRUE(host.Settle(60000));
    const std::vector<Sent> sent = Sets();
    EXPECT_EQ(Names(sent), c.sent);
    if (!sent.empty()) {
      EXPECT_TRUE(Jq(sent[0].body, ".enable == true")) << sent[0].body;
    }
    EXPECT_EQ(host.dialogs, c.dialogs);
    EXPECT_EQ(host.boxes, c.boxes);
    EXPECT_EQ(host.notices, c.notices);
    EXPECT_EQ(host.settings.rec.autoFirmwareCheck, c.recordFlag);
    EXPECT_EQ(m->autoCheck, c.recordFlag == 1) << "the box shows what the camera keeps";
  }
}

TEST_F(SystemPageTest, BackupRestoreAndReboot) {
  auto sha = [](const std::filesystem::path& p) {
    const std::string out = testsupport::RunProcess({"sha256sum", p.string()}).out;
    return out.substr(0, out.find(' '));
  };
  ASSERT_TRUE(Camera());
  auto m = Load();
  // The backup is the camera's own configuration file, downloaded by the camera interface.
  m->Backup(text::Utf8ToUtf16((dir / "cam.bin")));
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(host.notices, std::vector<uint32_t>{507});
  EXPECT_EQ(sha(dir / "cam.bin"), sim->State()["config_file"]["sha256"].asString());

  Rules(R"([{"path":"/json/DownloadDeviceConfigFile","status":500}])");
  m->Backup(text::Utf8ToUtf16((dir / "second.bin")));
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(host.notices, (std::vector<uint32_t>{507, 508}));
  EXPECT_FALSE(std::filesystem::exists(dir / "second.bin")) << "a failed backup leaves no file";

  // Restore: the chosen file becomes the camera's configuration; no file, no request.
  Rules("[]");
  const std::filesystem::path config = dir / "restore.bin";
  std::ofstream(config, std::ios::binary) << "configuration of another camera";
  m->configPath.clear();
  m->Restore();
  EXPECT_EQ(host.Pending(), 0);
  m->configPath = text::Utf8ToUtf16(config.string());
  m->Restore();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(host.dialogs, std::vector<uint32_t>{509});
  EXPECT_EQ(sim->State()["config_file"]["sha256"].asString(), sha(config));

  m->Reboot();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(sim->State()["counters"]["reboots"].asInt(), 1);
  Rules(R"([{"path":"/json/Reboot","status":500}])");
  m->Reboot();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(host.dialogs, (std::vector<uint32_t>{509, 505, 506}));
}

// ================================================================ Video

TEST_F(PageModelTest, VideoOperatorActionsAndTheBodiesTheCameraGets) {
  const std::string picture = R"(.CameraSettings == {"Brightness":%B,"Contrast":%C,"Saturation":50,"Sharpness":50,)"
                              R"("Flicker":0,"Mirror":0,"DayNight":%D})";
  auto pic = [&](int b, int c, int d) {
    std::string f = picture;
    f.replace(f.find("%B"), 2, std::to_string(b));
    f.replace(f.find("%C"), 2, std::to_string(c));
    f.replace(f.find("%D"), 2, std::to_string(d));
    return f;
  };
  struct Step {
    std::string name, filter;
  };
  struct Case {
    const char* what;
    std::string docs, rules;
    std::function<void(VideoModel&)> act;
    std::vector<Step> sent;
    std::vector<uint32_t> notices;
    int recordBrightness;
    std::u16string recordText;
  } cases[] = {
      {"a slider let go: one request with the seven values",
       "",
       "",
       [](VideoModel& m) {
         m.SetValue(VideoModel::kBrightness, 70);
         m.CommitPicture();
       },
       {{"SetCameraSettings", pic(70, 50, 0)}},
       {},
       50,
       u"Camera"},
      {"the day/night mode chosen",
       "",
       "",
       [](VideoModel& m) { m.SetDayNight(2); },
       {{"SetCameraSettings", pic(50, 50, 2)}},
       {},
       50,
       u"Camera"},
      {"leaving without Apply puts the picture back",
       "",
       "",
       [](VideoModel& m) {
         m.SetValue(VideoModel::kContrast, 20);
         m.CommitPicture();
         m.Leave();
       },
       {{"SetCameraSettings", pic(50, 20, 0)}, {"SetCameraSettings", pic(50, 50, 0)}},
       {},
       50,
       u"Camera"},
      {"leaving after an overlay edit puts the overlay back",
       "",
       "",
       [](VideoModel& m) {
         m.overlayText = u"Yard";
         m.Leave();
       },
       {{"SetOSDSettings", R"(.OSDSettings == {"OSDEnable":1,"OSDString":"Camera"})"}},
       {},
       50,
       u"Camera"},
      {"Apply: a text with a quote and a backslash stays valid JSON",
       "",
       "",
       [](VideoModel& m) {
         m.overlayText = u"A\"B\\C";
         m.Apply();
       },
       {{"SetOSDSettings", R"(.OSDSettings == {"OSDEnable":1,"OSDString":"A\"B\\C"})"}},
       {10008},
       50,
       u"A\"B\\C"},
      {"Apply sends a picture the camera did not take",
       "",
       R"([{"path":"/json/SetCameraSettings","status":500,"times":1}])",
       [](VideoModel& m) {
         m.SetValue(VideoModel::kBrightness, 80);
         m.CommitPicture();
         m.Apply();
       },
       {{"SetCameraSettings", pic(80, 50, 0)},
        {"SetOSDSettings", ".OSDSettings.OSDEnable == 1"},
        {"SetCameraSettings", pic(80, 50, 0)}},
       {10015, 10008},
       80,
       u"Camera"},
      {"Apply refused: nothing stored",
       "",
       R"([{"path":"/json/SetOSDSettings","status":500}])",
       [](VideoModel& m) {
         m.overlayEnabled = false;
         m.Apply();
       },
       {{"SetOSDSettings", R"(.OSDSettings == {"OSDEnable":0,"OSDString":"Camera"})"}},
       {10015},
       50,
       u"Camera"},
      {"Default Setting: the camera's defaults go to the camera",
       R"({"GetCameraDefaultSettings":{"CameraSettings":{"Brightness":40,"Contrast":45}}})",
       "",
       [](VideoModel& m) { m.Defaults(); },
       {{"SetCameraSettings", pic(40, 45, 0)}},
       {},
       50,
       u"Camera"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera(c.docs));
    Rules(c.rules.empty() ? "[]" : c.rules);
    pagetest::RecordingPreview preview;
    VideoModel m(host);
    m.SetPreview(&preview);
    ASSERT_TRUE(m.Load());
    c.act(m);
    ASSERT_TRUE(host.Settle());
    const std::vector<Sent> sent = Sets();
    ASSERT_EQ(sent.size(), c.sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].name, c.sent[i].name) << i;
      EXPECT_TRUE(Jq(sent[i].body, c.sent[i].filter)) << i << ": " << sent[i].body;
    }
    EXPECT_EQ(host.notices, c.notices);
    EXPECT_EQ(host.settings.rec.image.brightness.value, c.recordBrightness) << "stored only once the camera took it";
    EXPECT_EQ(std::u16string(host.settings.rec.osd.text), c.recordText);
  }
}

TEST_F(PageModelTest, VideoSlidersStopAt100AndThePreviewRunsWhileThePageIsShown) {
  ASSERT_TRUE(Camera());
  pagetest::RecordingPreview preview;
  VideoModel m(host);
  m.SetPreview(&preview);
  ASSERT_TRUE(m.Load());
  EXPECT_EQ(m.SetValue(VideoModel::kSharpness, 150), 100);
  EXPECT_EQ(m.SetValue(VideoModel::kSharpness, -3), 100) << "a position below 0 is ignored";
  ASSERT_TRUE(host.previewStop) << "the window can stop the preview";
  m.SetValue(VideoModel::kSharpness, 50);
  m.Leave();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(preview.log, (std::vector<std::string>{"start 1 1 rtsp://" + sim->host() + ":554/stream1", "stop"}));
  EXPECT_FALSE(host.previewStop) << "the window forgets a stopped preview";
  EXPECT_TRUE(Sets().empty()) << "nothing tried, nothing put back";
}

// ================================================================ Image

TEST_F(PageModelTest, ImageApplySendsTheEightValuesTheCameraOffers) {
  const std::string noManual = R"({"GetIPCameraCapability":{"ExposureManualSupport":0},)"
                               R"("GetAdvancedSettings":{"Mode":0}})";
  struct Case {
    const char* what;
    std::string docs, rules;
    std::function<void(ImageModel&)> act;
    const char* body;  // null: nothing sent
    std::vector<uint32_t> notices;
    int recordGain;
  } cases[] = {
      {"a manual exposure",
       "",
       "",
       [](ImageModel& m) {
         m.exposure = {.mode = 0, .gain = 128, .shutterMax = 30, .shutterMin = 1, .evValue = 9, .wdrLevel = 3};
         m.Apply();
       },
       R"(. == {"Mode":0,"Gain":128,"ShutterMax":30,"ShutterMin":1,"EVval":9,"WDREnable":0,"WDRLevel":3,"LLCEnable":0})",
       {10008},
       128},
      {"the longest shutter time below the shortest",
       R"({"GetAdvancedCapability":{"SupportShutterMinBlock":[{"ShutterMin":"1/100","Value":20}]}})",
       "",
       [](ImageModel& m) {
         m.exposure.shutterMax = 5;
         m.Apply();
       },
       nullptr,
       {30009},
       64},
      {"no manual exposure: the camera's mode 0 is not offered, gain stays",
       noManual,
       "",
       [](ImageModel& m) {
         EXPECT_FALSE(m.ManualControlsEnabled());
         ASSERT_EQ(m.modes.size(), 2u);
         EXPECT_EQ(m.modes[0].value, 1);
         m.Apply();
       },
       R"(.Mode == 1 and .Gain == 64)",
       {10008},
       64},
      {"Default Setting changes the values, not the camera",
       R"({"GetAdvancedDefaultSettings":{"Gain":32,"EVval":3}})",
       "",
       [](ImageModel& m) {
         m.Defaults();
         ASSERT_TRUE(m.Loaded());
       },
       nullptr,
       {},
       64},
      {"the camera refuses",
       "",
       R"([{"path":"/json/SetAdvancedSettings","status":500}])",
       [](ImageModel& m) {
         m.exposure.gain = 32;
         m.Apply();
       },
       R"(.Gain == 32)",
       {10015},
       64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera(c.docs));
    Rules(c.rules.empty() ? "[]" : c.rules);
    pagetest::RecordingPreview preview;
    ImageModel m(host);
    m.SetPreview(&preview);
    ASSERT_TRUE(m.Load());
    EXPECT_EQ(preview.log.front(), "start 1 1 rtsp://" + sim->host() + ":554/stream1");
    c.act(m);
    ASSERT_TRUE(host.Settle());
    ExpectSent("SetAdvancedSettings", c.body);
    EXPECT_EQ(host.notices, c.notices);
    EXPECT_EQ(host.settings.rec.exposure.gain, c.recordGain);
  }
  // Default Setting: what the controls show now.
  ASSERT_TRUE(Camera(R"({"GetAdvancedDefaultSettings":{"Gain":32,"EVval":3}})"));
  ImageModel m(host);
  ASSERT_TRUE(m.Load());
  m.Defaults();
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(m.exposure.gain, 32);
  EXPECT_EQ(m.exposure.evValue, 3);
}

// ================================================================ Privacy

TEST_F(PageModelTest, PrivacyMasksComeFromThePreviewAndAllFourAreSent) {
  ASSERT_TRUE(Camera(R"({"GetPrivacyMaskSettings":{"PrivacyMaskSettings":{"PrivacyMaskEnable":true,"MaskBlock":[)"
                     R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0},)"
                     R"({"Enable":true,"StartX":10,"StartY":20,"width":100,"height":50},)"
                     R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0},)"
                     R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0}]}}})"));
  pagetest::RecordingPreview preview;
  PrivacyModel m(host);
  m.SetPreview(&preview);
  ASSERT_TRUE(m.Load());
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(m.WindowCount(), 3) << "the fourth window is a fish-eye camera's";
  EXPECT_EQ(preview.log, (std::vector<std::string>{"mask 1 remove", "mask 2 show 0x0", "mask 3 remove",
                                                   "start 6 1 rtsp://" + sim->host() + ":554/stream1",
                                                   "masks 2:1@10,20,110,70", "input on"}));

  struct Case {
    const char* what;
    bool masterOn;
    HRESULT read;
    const char* body;
    std::vector<uint32_t> notices;
  } cases[] = {
      {"the rectangles as the operator left them",
       true,
       0,
       R"(.PrivacyMaskSettings == {"PrivacyMaskEnable":1,"MaskBlock":[)"
       R"({"Enable":1,"StartX":5,"StartY":6,"width":100,"height":50},)"
       R"({"Enable":1,"StartX":10,"StartY":20,"width":100,"height":50},)"
       R"({"Enable":0,"StartX":200,"StartY":100,"width":40,"height":30},)"
       R"({"Enable":0,"StartX":0,"StartY":0,"width":0,"height":0}]})",
       {10018}},
      {"switched off, the rectangles are still sent",
       false,
       0,
       R"(.PrivacyMaskSettings.PrivacyMaskEnable == 0 and .PrivacyMaskSettings.MaskBlock[0].StartX == 5)",
       {10018}},
      {"a failed read of the preview is reported, nothing sent", true, E_FAIL, nullptr, {10015}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.notices.clear();
    mark = LastSeq();
    preview.masks = PreviewMaskList{};
    preview.masks.count = 2;
    preview.masks.entries[0] = {0, 1, 1, 5, 6, 105, 56};
    preview.masks.entries[1] = {0, 3, 0, 200, 100, 240, 130};
    preview.readResult = c.read;
    m.SetEnabled(c.masterOn);
    EXPECT_EQ(preview.log.back(), c.masterOn ? "input on" : "input off");
    m.Apply();
    ASSERT_TRUE(host.Settle());
    ExpectSent("SetPrivacyMaskSettings", c.body);
    EXPECT_EQ(host.notices, c.notices);
  }
  EXPECT_EQ(host.settings.rec.privacy.blocks[0].startX, 5) << "the record holds what the camera took";
}

// The operator drags a mask while the preview's answer to its start is still on its way: the
// masks the camera had are not set over his drag, and Apply sends where he put it.
TEST_F(PageModelTest, PrivacyMaskDraggedBeforeThePreviewAnswersIsNeverPutBack) {
  ASSERT_TRUE(Camera(R"({"GetPrivacyMaskSettings":{"PrivacyMaskSettings":{"PrivacyMaskEnable":true,"MaskBlock":[)"
                     R"({"Enable":true,"StartX":100,"StartY":100,"width":200,"height":100},)"
                     R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0},)"
                     R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0},)"
                     R"({"Enable":false,"StartX":0,"StartY":0,"width":0,"height":0}]}}})"));
  pagetest::RecordingPreview preview;
  PrivacyModel m(host);
  m.SetPreview(&preview);
  ASSERT_TRUE(m.Load());
  QObject operatorHand;
  win::RunOnGui(&operatorHand, [&] {
    // What the preview itself holds once the operator's drag ended.
    preview.masks = PreviewMaskList{};
    preview.masks.count = 1;
    preview.masks.entries[0] = {0, 1, 1, 164, 136, 364, 236};
  });
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(std::count_if(preview.log.begin(), preview.log.end(),
                          [](const std::string& l) { return l.rfind("masks", 0) == 0; }),
            1)
      << "the masks are set once, with the start";
  mark = LastSeq();
  m.Apply();
  ASSERT_TRUE(host.Settle());
  ExpectSent("SetPrivacyMaskSettings",
             R"(.PrivacyMaskSettings.MaskBlock[0] == {"Enable":1,"StartX":164,"StartY":136,"width":200,"height":100})");
}

TEST_F(PageModelTest, PrivacyOnAFishEyeCameraShowsTheCircleAndPutsTheModeBack) {
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "the window closes" : "another page");
    ASSERT_TRUE(Camera(R"({"GetIPCameraCapability":{"FishEyeSupport":1},)"
                       R"("GetFishEyeLayoutSettings":{"FishEyeLayoutSettings":{"DisplayMode":2}}})"));
    pagetest::RecordingPreview preview;
    PrivacyModel m(host);
    m.SetPreview(&preview);
    ASSERT_TRUE(m.Load());
    ASSERT_TRUE(host.Settle());
    EXPECT_EQ(m.WindowCount(), 4);
    EXPECT_EQ(Count("GetFishEyeLayoutSettings"), 1) << "the settings are read again";
    EXPECT_EQ(preview.log.front(), "mask 1 remove");
    EXPECT_EQ(preview.log[3], "mask 4 remove");
    if (closing)
      m.Closing();
    else
      m.Leave();
    ASSERT_TRUE(host.Settle());
    const std::vector<Sent> sent = Sets();
    ASSERT_EQ(Names(sent), (std::vector<std::string>{"SetFishEyeDisplayMode", "SetFishEyeDisplayMode"}));
    EXPECT_TRUE(Jq(sent[0].body, ".DisplayMode == 0"));
    EXPECT_TRUE(Jq(sent[1].body, ".DisplayMode == 2")) << "the mode the camera had";
  }
}

// ================================================================ Audio

TEST_F(PageModelTest, AudioOpensOnTheDirectionsTheCameraCanUse) {
  const std::string bothOff = R"("AudioStreamSettings":{"InputEnable":0,"OutputEnable":0})";
  struct Case {
    const char* what;
    std::string docs;
    int32_t direction, capability;
    size_t encodings;
    bool mic, speaker;
    std::u16string sampleRate, bitRate;
  } cases[] = {
      {"as stored", "", AudioModel::kMic, 3, 3, true, false, u"8 K", u"64 K"},
      {"both off: the default directions",
       R"({"GetAudioStreamSettings":{)" + bothOff +
           R"(},"GetAudioStreamDefaultSettings":{"AudioStreamSettings":)"
           R"({"InputEnable":1,"OutputEnable":1}}})",
       AudioModel::kBoth, 3, 3, true, true, u"8 K", u"64 K"},
      {"both off everywhere: what the camera has",
       R"({"GetIPCameraCapability":{"MicSupport":0},"GetAudioStreamSettings":{)" + bothOff +
           R"(},"GetAudioStreamDefaultSettings":{)" + bothOff + "}}",
       AudioModel::kSpeaker, 2, 3, false, true, u"8 K", u"64 K"},
      {"no AAC; 44.1 kHz and a bit rate in kbit/s",
       R"({"GetIPCameraCapability":{"AACSupport":0},"GetAudioStreamSettings":{"AudioStreamSettings":)"
       R"({"SampleRate":44100,"Bitrate":64}}})",
       AudioModel::kMic, 3, 2, true, false, u"44.1 K", u"64 K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera(c.docs));
    AudioModel m(host);
    ASSERT_TRUE(m.Load());
    EXPECT_EQ(m.direction(), c.direction);
    EXPECT_EQ(m.capability(), c.capability);
    EXPECT_EQ(m.encodings().size(), c.encodings);
    EXPECT_EQ(m.ShowsMicrophone(), c.mic);
    EXPECT_EQ(m.ShowsSpeaker(), c.speaker);
    EXPECT_EQ(m.ShowsDirection(), c.capability == 3);
    EXPECT_EQ(m.SampleRateText(), c.sampleRate);
    EXPECT_EQ(m.BitRateText(), c.bitRate);
    EXPECT_EQ(m.audio().enable, 1) << "Enable stays as stored";
  }
}

TEST_F(PageModelTest, AudioApplySendsTheBlockAsChosen) {
  struct Case {
    const char* what;
    std::string rules;
    std::function<void(AudioModel&)> act;
    const char* body;
    std::vector<uint32_t> notices;
    int recordOutput;
  } cases[] = {
      {"the speaker only, AAC: its rates from the capabilities",
       "",
       [](AudioModel& m) {
         m.SetDirection(AudioModel::kSpeaker);
         m.SetEncoding(AudioModel::kAac);
         EXPECT_FALSE(m.ShowsMicrophone());
       },
       R"(.AudioStreamSettings == {"Enable":1,"InputEnable":0,"OutputEnable":1,"InputGain":50,"OutputVolume":50,)"
       R"("AlarmLevel":50,"Codec":"AAC","Bitrate":32000,"SampleRate":16000})",
       {10018},
       1},
      {"switched off",
       "",
       [](AudioModel& m) { m.SetEnabled(false); },
       R"(.AudioStreamSettings | .Enable == 0 and .InputEnable == 0 and .OutputEnable == 0)",
       {10018},
       0},
      {"a slider beyond 100",
       "",
       [](AudioModel& m) {
         m.SetDirection(AudioModel::kBoth);
         EXPECT_EQ(m.SetInputGain(130), 100);
       },
       R"(.AudioStreamSettings | .InputGain == 100 and .InputEnable == 1 and .OutputEnable == 1)",
       {10018},
       1},
      {"the camera refuses",
       R"([{"path":"/json/SetAudioStreamSettings","status":500}])",
       [](AudioModel& m) { m.SetDirection(AudioModel::kSpeaker); },
       ".AudioStreamSettings.OutputEnable == 1",
       {10015},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Camera());
    Rules(c.rules.empty() ? "[]" : c.rules);
    AudioModel m(host);
    ASSERT_TRUE(m.Load());
    c.act(m);
    m.Apply();
    ASSERT_TRUE(host.Settle());
    ExpectSent("SetAudioStreamSettings", c.body);
    EXPECT_EQ(host.notices, c.notices);
    EXPECT_EQ(host.settings.rec.audio.outputEnable, c.recordOutput);
  }
}

// ================================================================ Display

TEST(DisplayLists, PanelRectanglesAreScaledIntoEachPreview) {
  FishEyeLayout layout;
  layout.displayMode = 4;
  layout.currentPanel = 1;
  layout.panels = {{1, 0, 0, 960, 135, 0, 0, 960, 540, 0}, {0, 960, 135, 960, 135, 960, 540, 960, 540, 0}};
  const PreviewPanelList main = DisplayModel::MainList(layout, QSize(720, 415));
  ASSERT_EQ(main.count, 2);
  EXPECT_EQ(std::vector<int>(main.entries[1].v, main.entries[1].v + 7),
            (std::vector<int>{1, 2, 1, 360, 207, 720, 414}));
  EXPECT_EQ(main.entries[0].v[2], 0) << "only the selected panel is marked";
  EXPECT_EQ(main.entries[0].v[40], 4);
  const PreviewPanelList strip = DisplayModel::StripList(layout, QSize(720, 100));
  EXPECT_EQ(std::vector<int>(strip.entries[0].v, strip.entries[0].v + 7), (std::vector<int>{0, 1, 1, 0, 0, 360, 50}));
  EXPECT_EQ(std::vector<int>(strip.entries[1].v, strip.entries[1].v + 7),
            (std::vector<int>{1, 2, 0, 360, 50, 720, 100}));
  layout.displayMode = 2;
  EXPECT_EQ(DisplayModel::StripList(layout, QSize(720, 100)).count, 0) << "no panels in the panorama modes";
  EXPECT_EQ(DisplayModel::MainList(layout, QSize(720, 415)).count, 0);
}

class DisplayPageTest : public PageModelTest {
 protected:
  bool FishEye(int mode) {
    return Camera(R"({"GetIPCameraCapability":{"FishEyeSupport":1},)"
                  R"("GetFishEyeLayoutSettings":{"FishEyeLayoutSettings":{"DisplayMode":)" +
                  std::to_string(mode) + "}}}");
  }
  pagetest::RecordingPreview main, strip;
};

TEST_F(DisplayPageTest, LoadingStartsBothPreviewsAndGivesThemThePanels) {
  ASSERT_TRUE(FishEye(4));
  DisplayModel m(host);
  main.size = QSize(720, 415);
  m.SetPreviews(&main, &strip);
  ASSERT_TRUE(m.Load());
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(main.log, (std::vector<std::string>{"start 8 1 rtsp://" + sim->host() + ":554/stream1", "mode 4",
                                                "panels 4", "select 1"}));
  EXPECT_EQ(strip.log, (std::vector<std::string>{"start 6 1 rtsp://" + sim->host() + ":554/stream2", "panels 4"}));
  EXPECT_EQ(Count("GetFishEyeLayoutSettings"), 1) << "the panels are read again first";
  EXPECT_EQ(std::vector<int>(strip.panels.entries[1].v + 3, strip.panels.entries[1].v + 7),
            (std::vector<int>{0, 0, 120, 88}))
      << "320 x 240 of 1920 x 270 in a strip of 720 x 100";
  m.Leave();
  EXPECT_EQ(main.log.back(), "stop");
  EXPECT_EQ(strip.log.back(), "stop");

  // A strip that does not start stops both, and nothing is read.
  strip.startResult = E_FAIL;
  main.log.clear();
  mark = LastSeq();
  ASSERT_TRUE(m.Load());
  ASSERT_TRUE(host.Settle());
  EXPECT_EQ(main.log.back(), "stop");
  EXPECT_EQ(Count("GetFishEyeLayoutSettings"), 0);
  EXPECT_FALSE(host.previewStop);
}

TEST_F(DisplayPageTest, ChoosingAModeTellsTheCameraAndThePreviews) {
  struct Case {
    int32_t from, to;
    std::vector<std::string> mainTail;
    int reads;
    bool strip;
  } cases[] = {
      {4, 2, {"panel 1 remove", "panel 2 remove", "panel 3 remove", "panel 4 remove", "mode 2"}, 0, false},
      {1, 3, {"panels 4", "panel 1 remove", "panel 2 remove", "panel 3 remove", "panel 4 remove", "mode 3"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ASSERT_TRUE(FishEye(c.from));
    DisplayModel m(host);
    m.SetPreviews(&main, &strip);
    strip.startResult = 0;
    ASSERT_TRUE(m.Load());
    ASSERT_TRUE(host.Settle());
    main.log.clear();
    mark = LastSeq();
    m.ChooseMode(c.to);
    ASSERT_TRUE(host.Settle());
    ExpectSent("SetFishEyeDisplayMode", (".DisplayMode == " + std::to_string(c.to)).c_str());
    EXPECT_EQ(Count("GetFishEyeLayoutSettings"), c.reads) << "modes with panels read them again";
    EXPECT_EQ(main.log, c.mainTail);
    EXPECT_EQ(m.StripShown(), c.strip);
    EXPECT_EQ(host.settings.rec.fishEye.displayMode, c.to);
    m.Leave();
  }
}

// A panel event posted on the hub from another thread: the page's request is made on the GUI
// thread.
class Poster : public XEvt::CkaEvtMgr {
 public:
  Poster() {
    if (ConnectHub() == S_OK) Register(0, u"panel event poster", this);
  }
  ~Poster() override { Disconnect(); }
  void Post(uint64_t type, int32_t panel, std::array<int32_t, 4> rect) {
    uint8_t payload[904] = {};
    std::memcpy(payload + 8, &panel, sizeof panel);
    std::memcpy(payload + 144, rect.data(), sizeof(int32_t) * 4);
    PostEvent(type, payload, nullptr);
  }
};

TEST_F(DisplayPageTest, PanelEventsFromTheHubBecomeRequestsMadeOnTheGuiThread) {
  struct Case {
    int32_t mode;
    uint64_t type;
    int32_t panel;
    std::array<int32_t, 4> rect;
    const char* name;
    const char* body;
  } cases[] = {
      {4, kPreviewPanelChosen, 2, {}, "SetFishEyePanelSelect", ".Panel == 1"},
      {3,
       kPreviewPanelMoved,
       3,
       {72, 10, 144, 50},
       "SetFishEyePanelSetting",
       R"(.FishEyePanelSettings == {"PanelId":2,"Enable":true,"StartX":192,"StartY":27,"width":192,"height":108})"},
      {1,
       kPreviewPanelMoved,
       3,
       {72, 10, 144, 50},
       "SetFishEyePanelShift",
       R"(.FishEyePanelShift == {"PanelId":-8,"Enable":true,"ShiftX":192,"ShiftY":27,"width":1920,"height":270})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FishEye(c.mode));
    DisplayModel m(host);
    m.SetPreviews(&main, &strip);
    ASSERT_TRUE(m.Load());
    ASSERT_TRUE(host.Settle());
    QObject page;
    PanelEvents events(&page, u"Trelo CpCamDetail_MediaDisplay",
                       [&](uint64_t type, int32_t panel, int32_t l, int32_t t, int32_t r, int32_t b) {
                         EXPECT_TRUE(win::IsGuiThread());
                         if (type == kPreviewPanelChosen)
                           m.OnPanelChosen(panel);
                         else
                           m.OnPanelMoved(panel, l, t, r, b);
                       });
    ASSERT_TRUE(events.Registered());
    mark = LastSeq();
    std::thread([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      Poster poster;
      poster.Post(c.type, c.panel, c.rect);
    }).join();
    QElapsedTimer t;
    t.start();
    while (host.Pending() == 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(host.Settle());
    ExpectSent(c.name, c.body);
    EXPECT_EQ(host.asksOffGui, 0) << "the request was made off the GUI thread";
    m.Leave();
  }
  // Events for a page that shows no camera change nothing.
  DisplayModel idle(host);
  idle.OnPanelChosen(1);
  EXPECT_EQ(host.Pending(), 0);
}

}  // namespace
