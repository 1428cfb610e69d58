#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/Lumora1CmdAgent.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "platform/gui/text.h"

using namespace camapi;

namespace {
QApplication* App() {
  static int argc = 1;
  static char name[] = "camapi_settings_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

TEST(BitrateTextTest, RoundTripKeepsTheValue) {
  const struct {
    int32_t kbps;
    const char16_t* text;
  } cases[] = {{999, u"999 Kbps"}, {512, u"512 Kbps"}, {1000, u"1 Mbps"}, {1500, u"1.5 Mbps"},
               {2000, u"2 Mbps"},  {2050, u"2.05 Mbps"}, {1536, u"1.536 Mbps"}, {4096, u"4.096 Mbps"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatBitrateText(c.kbps), c.text);
    EXPECT_EQ(BitrateTextToKbps(c.text), c.kbps);
  }
  EXPECT_EQ(BitrateTextToKbps(u"4 Mbps"), 4000);
  EXPECT_EQ(BitrateTextToKbps(u" 1 . 5 mbps"), 1500);
  EXPECT_EQ(BitrateTextToKbps(u"256 Kbps"), 256);
}

CCameraSetting_Ti TiWithLists() {
  CCameraSetting_Ti s;
  s.valid = 1;
  GmStreamSettingsRecord& r = s.streams[0];
  r.codec.options = {u"MJPEG", u"H.264"};
  r.resolution.options = {u"1920x1080", u"1280x720"};
  r.frameRate.options = {u"30", u"25", u"15"};
  r.rateControl.options = {u"CBR", u"VBR"};
  r.quality.options = {u"Standard", u"Medium", u"Good"};
  r.bitRate.options = {u"512 Kbps", u"1.5 Mbps"};
  return s;
}

TEST(CameraSettingTest, CgiQueryNamesPositionsOfTheCurrentValues) {
  CCameraSetting_Ti s = TiWithLists();
  s.SetValue(kSetCodec, u"h.264", 0);
  s.SetValue(kSetResolution, u"1280x720", 0);
  s.SetValue(kSetFrameRate, u"15", 0);
  s.SetValue(kSetRateControl, u"VBR", 0);
  s.SetValue(kSetQuality, u"Good", 0);
  std::u16string q;
  ASSERT_EQ(s.BuildStreamQuery(0, &q, 0), 0);
  EXPECT_EQ(q, u"streamcodec1=1&videores1=1&framerate1=2&ratecontrol1=1&vbrquality1=2");
  s.SetValue(kSetRateControl, u"CBR", 0);
  s.SetValue(kSetBitRate, u"1.536 Mbps", 0);
  s.SetValue(kSetCodec, u"VP9", 0);
  ASSERT_EQ(s.BuildStreamQuery(0, &q, 0), 0);
  EXPECT_EQ(q, u"streamcodec1=0&videores1=1&framerate1=2&ratecontrol1=2&bitrate1=1536");
}

// The write queries of records the pages can leave behind, as text: the second stream's
// keys, a rate control in other case, a record with no option lists (the camera's lists
// never read), values no list holds.
TEST(CameraSettingTest, CgiWriteQueriesOfEdgeRecords) {
  const struct {
    const char16_t *codec, *rate, *quality, *bitRate;
    bool lists;
    int32_t stream;
    const char16_t* query;
  } cases[] = {
      {u"MJPEG", u"vbr", u"standard", u"", true, 1,
       u"streamcodec2=0&videores2=1&framerate2=0&ratecontrol2=1&vbrquality2=0"},
      {u"H.264", u"VBR", u"Best", u"1.5 Mbps", true, 0,
       u"streamcodec1=1&videores1=1&framerate1=0&ratecontrol1=1&vbrquality1=0"},
      {u"H.264", u"ABR", u"Good", u"99999999999 Mbps", true, 0,
       u"streamcodec1=1&videores1=1&framerate1=0&ratecontrol1=2&bitrate1=2147483647"},
      {u"H.264", u"VBR", u"Good", u"", false, 0, u"streamcodec1=0&videores1=0&framerate1=0&ratecontrol1=2&bitrate1=0"},
  };
  for (const auto& c : cases) {
    CCameraSetting_Ti s = TiWithLists();
    if (c.stream == 1) s.streams[1] = s.streams[0];
    GmStreamSettingsRecord& r = s.streams[c.stream];
    if (!c.lists) r = GmStreamSettingsRecord{};
    s.SetValue(kSetCodec, c.codec, c.stream);
    s.SetValue(kSetResolution, u"1280X720", c.stream);
    s.SetValue(kSetRateControl, c.rate, c.stream);
    s.SetValue(kSetQuality, c.quality, c.stream);
    s.SetValue(kSetBitRate, c.bitRate, c.stream);
    std::u16string q;
    ASSERT_EQ(s.BuildStreamQuery(0, &q, c.stream), 0);
    EXPECT_EQ(q, c.query) << text::Utf16ToUtf8(c.rate);
  }
}

// The JSON family's stream body: its number, the record's texts escaped, a GOP of 30
// whatever the record holds.
TEST(CameraSettingTest, JsonStreamBodyOfTheSecondStream) {
  CCameraSetting_GM s;
  s.rec.valid = 1;
  GmStreamSettingsRecord& r = s.rec.streams[1];
  text::CopyToField(r.codec.current, u"H\"264\\");
  text::CopyToField(r.resolution.current, u"");
  text::CopyToField(r.rateControl.current, u"VBR");
  text::CopyToField(r.bitRate.current, u"2048");
  text::CopyToField(r.quality.current, u"Good");
  r.fps = 7;
  r.gop = 120;
  r.enable = 0;
  std::u16string q;
  ASSERT_EQ(s.BuildStreamQuery(0, &q, 1), 0);
  EXPECT_EQ(q,
            u"{\"StreamID\": 2, \"Enable\": true, \"Codec\": \"H\\\"264\\\\\", \"Resolution\": \"\", \"FPS\": 7, "
            u"\"RateControl\": \"VBR\", \"CbrBitrate\": \"2048\", \"VbrQuality\": \"Good\", \"GOP\": 30}");
}

TEST(CameraSettingTest, InvalidObjectsAndStreamTwoAreRefused) {
  App();
  CCameraSetting_GM gm;
  CCameraSetting_Ti ti;
  QComboBox combo;
  std::u16string q;
  for (CCameraSettingBase* s : {static_cast<CCameraSettingBase*>(&gm), static_cast<CCameraSettingBase*>(&ti)}) {
    EXPECT_EQ(s->FillOptions(&combo, kSetCodec, 0), 0);
    EXPECT_EQ(s->GetValue(kSetCodec, 0), nullptr);
    EXPECT_EQ(s->SetValue(kSetCodec, u"x", 0), E_INVALIDARG);
    EXPECT_EQ(s->BuildStreamQuery(0, &q, 0), E_INVALIDARG);
    s->Valid() = 1;
    EXPECT_EQ(s->FillOptions(&combo, kSetCodec, 2), 0);
    EXPECT_EQ(s->GetValue(kSetCodec, 2), nullptr);
    EXPECT_EQ(s->SetValue(kSetCodec, u"x", 2), E_INVALIDARG);
    EXPECT_EQ(s->SetValue(kSetCodec, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(s->SetValue(8, u"x", 0), E_INVALIDARG);
    EXPECT_EQ(s->BuildStreamQuery(0, &q, 2), E_INVALIDARG);
  }
  EXPECT_EQ(ti.FillOptions(&combo, kSet3Dnr, 0), 1);
}

TEST(CameraSettingTest, QualityKeysShowTheirTextsAndCurrentIsSelected) {
  App();
  SetStringLookup([](int32_t id) { return id == 5131 ? std::u16string(u"Gut") : std::u16string(); });
  CCameraSetting_Ti s = TiWithLists();
  s.SetValue(kSetQuality, u"good", 0);
  QComboBox combo;
  ASSERT_EQ(s.FillOptions(&combo, kSetQuality, 0), 3);
  EXPECT_EQ(combo.itemText(2), QStringLiteral("Gut"));
  EXPECT_EQ(combo.itemData(2).toString(), QStringLiteral("Good"));
  EXPECT_EQ(combo.currentIndex(), 2);
  SetStringLookup(nullptr);
}

TEST(CameraSettingTest, ThreeDnrLimitsTheFrameRates) {
  App();
  CCameraSetting_GM s;
  s.rec.valid = 1;
  s.rec.threeDnrSupported = 1;
  s.rec.threeDnrOn = 1;
  GmStreamSettingsRecord& r = s.rec.streams[0];
  r.fpsMax = 30;
  r.fps = 30;
  QComboBox combo;
  ASSERT_EQ(s.FillFrameRateCombo(&combo, r), 30);
  EXPECT_EQ(combo.currentText(), QStringLiteral("25 fps"));
  EXPECT_EQ(combo.itemText(25), QStringLiteral("26 fps(3DNR off)"));
  s.Set3DnrEnabled(0);
  s.FillFrameRateCombo(&combo, r);
  EXPECT_EQ(combo.currentText(), QStringLiteral("30 fps"));
  ASSERT_EQ(s.FillOptions(&combo, kSet3Dnr, 0), 2);
  EXPECT_EQ(combo.currentText(), QStringLiteral("Close"));
  s.rec.image.mirror.value = 2;
  ASSERT_EQ(s.FillOptions(&combo, kSetMirror, 0), 4);
  EXPECT_EQ(combo.currentText(), QStringLiteral("Flip"));
  EXPECT_EQ(s.rec.image.mirror.high, 3);
}

struct CountingFilter : IkaFilter {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Initialize(int64_t, BSTR*, IkaFilterMgr*, int64_t*) override { return 0; }
  HRESULT Send(IkaFilter*, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override {
    lastId = id;
    sum = p1 + p2 + p3 + p4;
    thread = std::this_thread::get_id();
    return 42;
  }
  HRESULT Send3(IkaFilter*, uint64_t, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  uint64_t lastId = 0;
  MsgParam sum = 0;
  std::thread::id thread;
};

TEST(CommandAgentTest, SendsOffTheCallersThreadAndReportsTheResult) {
  CountingFilter target;
  CkaLumora1CmdAgent agent;
  MsgParam a = 1, b = 2, c = 3;
  ASSERT_TRUE(agent.Post(&target, nullptr, 0x1234, &a, &b, &c));
  ASSERT_TRUE(agent.WaitDone(10000));
  EXPECT_EQ(agent.Result(), 42);
  EXPECT_EQ(target.lastId, 0x1234u);
  EXPECT_EQ(target.sum, 6u);
  EXPECT_NE(target.thread, std::this_thread::get_id());
  EXPECT_FALSE(agent.Busy());
  agent.ResetDone();
  ASSERT_TRUE(agent.Post(&target, nullptr, 7, &a, nullptr, nullptr));
  ASSERT_TRUE(agent.WaitDone(10000));
  EXPECT_EQ(target.sum, 1u);
}
}  // namespace
