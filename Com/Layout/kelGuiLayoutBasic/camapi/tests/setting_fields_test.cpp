#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "platform/gui/text.h"

using namespace camapi;

namespace {
Json::Value ParseJson(const std::string& text) {
  Json::Value v;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << text;
  return v;
}

std::u16string TextOf(const FieldRef& ref) {
  if (ref.chars) return std::u16string(ref.chars, text::U16Length(ref.chars, ref.room));
  return ref.text ? *ref.text : std::u16string();
}

// A value of its own for each member, inside the member's range; flags alternate.
template <class R>
void FillDistinct(std::span<const Field<R>> table, R& r) {
  int32_t n = 1;
  for (const Field<R>& f : table) {
    const FieldRef ref = f.at(r);
    ++n;
    if (ref.number) {
      const bool onOff = f.kind == FieldKind::Flag || f.kind == FieldKind::Switch;
      *ref.number = onOff ? n % 2 : std::clamp(n * 7, f.low, f.high);
      continue;
    }
    // Texts carry a quote and a non-ASCII letter: the body must escape and keep them.
    const std::u16string value = f.kind == FieldKind::NumText ? text::Utf8ToUtf16(std::to_string(n * 11))
                                                              : u"v\"é/" + text::Utf8ToUtf16(std::to_string(n));
    if (ref.chars) text::CopyToField(ref.chars, ref.room, std::u16string_view(value));
    else *ref.text = value;
  }
}

// Every key of the table is written into a body and read back into an empty record unchanged;
// the body names each key once, in table order, with the JSON type its kind asks for.
template <class R>
void ExpectRoundTrip(const char* name, std::span<const Field<R>> table) {
  SCOPED_TRACE(name);
  ASSERT_FALSE(table.empty());
  R sent{};
  FillDistinct(table, sent);
  const std::string body = WriteFields(JsonBody(": ", ", "), table, sent).Text();
  const Json::Value doc = ParseJson(body);
  ASSERT_EQ(doc.size(), table.size()) << body;  // no key twice
  size_t at = 0;
  for (const Field<R>& f : table) {
    const std::string key = text::Utf16ToUtf8(f.key);
    const size_t pos = body.find("\"" + key + "\"", at);
    ASSERT_NE(pos, std::string::npos) << key << " out of order in " << body;
    at = pos + 1;
    const Json::Value& v = doc[key];
    switch (f.kind) {
      case FieldKind::Int: EXPECT_TRUE(v.isInt()) << key; break;
      case FieldKind::Flag: EXPECT_TRUE(v.isBool()) << key; break;
      case FieldKind::Switch: EXPECT_TRUE(v.isInt()) << key; break;
      case FieldKind::Text: EXPECT_TRUE(v.isString()) << key; break;
      case FieldKind::NumText: EXPECT_TRUE(v.isInt()) << key; break;
    }
  }
  R back{};
  ASSERT_EQ(ReadFields(&doc, table, back, Missing::RefuseAll), 0) << body;
  for (const Field<R>& f : table) {
    const FieldRef a = f.at(sent), b = f.at(back);
    if (a.number) EXPECT_EQ(*a.number, *b.number) << text::Utf16ToUtf8(f.key);
    else EXPECT_EQ(TextOf(a), TextOf(b)) << text::Utf16ToUtf8(f.key);
  }
}

TEST(SettingFieldsTest, EveryKeyOfEveryTableComesBackThroughABody) {
  ExpectRoundTrip("capability", CapabilityFields());
  ExpectRoundTrip("login reply", LoginReplyFields());
  ExpectRoundTrip("audio", AudioFields());
  ExpectRoundTrip("audio long", AudioLongFields());
  ExpectRoundTrip("stream capability", StreamCapabilityFields());
  ExpectRoundTrip("stream", StreamFields());
  ExpectRoundTrip("image", ImageFields());
  ExpectRoundTrip("exposure", ExposureFields());
  ExpectRoundTrip("detectors", DetectorFields());
  ExpectRoundTrip("osd", OsdFields());
  ExpectRoundTrip("motion block", MotionBlockFields());
  ExpectRoundTrip("mask block", MaskBlockFields());
  ExpectRoundTrip("tampering", TamperingFields());
  ExpectRoundTrip("event action", EventActionFields());
  ExpectRoundTrip("system time", SysTimeFields());
  ExpectRoundTrip("smtp", SmtpFields());
  ExpectRoundTrip("ftp", FtpFields());
  ExpectRoundTrip("samba", SambaFields());
  ExpectRoundTrip("nfs", NfsFields());
  ExpectRoundTrip("profile", ProfileFields());
  ExpectRoundTrip("fish-eye layout", FishEyeLayoutFields());
  ExpectRoundTrip("fish-eye panel", FishEyePanelFields());
  ExpectRoundTrip("firmware", FirmwareAvailableFields());
  ExpectRoundTrip("smtp body", SmtpBodyFields());
  ExpectRoundTrip("ftp body", FtpBodyFields());
  ExpectRoundTrip("samba body", SambaBodyFields());
  ExpectRoundTrip("samba test", SambaTestFields());
  ExpectRoundTrip("nfs body", NfsBodyFields());
  ExpectRoundTrip("login body", LoginBodyFields());
  ExpectRoundTrip("gain option", GainOptionFields());
  ExpectRoundTrip("shutter max option", ShutterMaxOptionFields());
  ExpectRoundTrip("shutter min option", ShutterMinOptionFields());
  ExpectRoundTrip("privacy max size", PrivacyMaxSizeFields());
  ExpectRoundTrip("event push body", EventPushBodyFields());
  ExpectRoundTrip("fish-eye panel setting", FishEyePanelSettingFields());
  ExpectRoundTrip("fish-eye panel shift", FishEyePanelShiftFields());
  ExpectRoundTrip("clock", ClockFields());
  ExpectRoundTrip("time body lead", SysTimeBodyLeadFields());
  ExpectRoundTrip("time body tail", SysTimeBodyTailFields());
  ExpectRoundTrip("firmware release", FirmwareReleaseFields());
  ExpectRoundTrip("automatic firmware check", AutoFirmwareUpdateFields());
  ExpectRoundTrip("firmware upgrade", FirmwareUpgradeFields());
  ExpectRoundTrip("3DNR", ThreeDnrFields());
  ExpectRoundTrip("fish-eye mode", FishEyeModeFields());
  ExpectRoundTrip("fish-eye select", FishEyeSelectFields());
  ExpectRoundTrip("rule action", RuleActionFields());
  ExpectRoundTrip("rule storage", RuleStorageFields());
  ExpectRoundTrip("motion", MotionFields());
  ExpectRoundTrip("privacy", PrivacyFields());
  ExpectRoundTrip("profile count", ProfileCountFields());
  ExpectRoundTrip("time zone", TimeZoneFields());
}

// Each exposure option list reads its items through its own table: the text under the list's own
// key (a number kept as its text), the value (true as 1); an item that is no object keeps its place,
// empty. A list the reply lacks, or holds as no list, is empty after the read.
TEST(SettingFieldsTest, ExposureOptionListsAndThePrivacySizeReadThroughTheirTables) {
  const std::string reply = R"({"GetAdvancedCapabilityResult": "ok",
      "SupportGainBlock": [{"Gain": "Auto", "Value": 0}, {"Gain": 12, "Value": true}, 7,
                           {"ShutterMax": "1/30", "Value": 3}],
      "SupportShutterMaxBlock": [{"ShutterMax": "1/30 \"s\"", "Value": 30}],
      "SupportShutterMinBlock": {"ShutterMin": "1/1000", "Value": 1000}})";
  CameraSettingsRecord rec;
  rec.shutterMinOptions.push_back({});  // from an earlier read
  ASSERT_EQ(ParseAdvancedCapability(reply, &rec), 0);
  auto list = [](const std::deque<ExposureOption>& l) {
    std::string s;
    for (const ExposureOption& o : l) s += text::Utf16ToUtf8(o.text) + "=" + std::to_string(o.value) + ";";
    return s;
  };
  EXPECT_EQ(list(rec.gainOptions), "Auto=0;12=1;=0;=3;");
  EXPECT_EQ(list(rec.shutterMaxOptions), "1/30 \"s\"=30;");
  EXPECT_EQ(list(rec.shutterMinOptions), "");

  ASSERT_EQ(ParsePrivacyMaskMaxSize(R"({"PrivacyMaskMaxSize": {"MaxWidth": 320, "MaxHeight": 240}})", &rec), 0);
  EXPECT_EQ(rec.privacyMaxWidth, 320);
  EXPECT_EQ(rec.privacyMaxHeight, 240);
  ASSERT_EQ(ParsePrivacyMaskMaxSize(R"({"PrivacyMaskMaxSize": {"MaxWidth": 64}})", &rec), 0);
  EXPECT_EQ(rec.privacyMaxWidth, 64);
  EXPECT_EQ(rec.privacyMaxHeight, 0) << "a missing member reads as 0";
  EXPECT_EQ(ParsePrivacyMaskMaxSize(R"({"PrivacyMaskMaxSize": [320, 240]})", &rec), kErrBadReply);
}

// The event-push target and the fish-eye panels' places, to the byte: the event push spaced
// ":", ", " with the address escaped; a panel's members spaced ":", "," inside an object of the
// request's name, and always enabled (the cameras take no other).
TEST(SettingFieldsTest, TheEventPushAndPanelBodiesAreTheOnesTheCamerasTake) {
  EventPushTarget push;
  push.enable = 1;
  push.channel = 33;
  text::CopyToField(push.ip, u"10.0.0.1\",\"Port\":1 😀");
  push.port = 65535;
  push.md = 1;
  push.di = -2147483647 - 1;
  EventPushTarget none;
  const struct {
    const char* what;
    std::string body, expected;
  } cases[] = {
      {"event push, an address with quotes", EventPushBody(push),
       R"({"Enable":1, "Channel":33, "IP":"10.0.0.1\",\"Port\":1 😀", "Port":65535, "MD":1, "AD":0, "TD":0, )"
       R"("DI":-2147483648})"},
      {"event push, off", EventPushBody(none),
       R"({"Enable":0, "Channel":0, "IP":"", "Port":0, "MD":0, "AD":0, "TD":0, "DI":0})"},
      {"panel setting, asked disabled", FishEyePanelSettingBody({.panelId = 3, .enable = 0, .x = -1, .y = 2, .width = 1920, .height = 1080}),
       R"({"FishEyePanelSettings": {"PanelId":3,"Enable":true,"StartX":-1,"StartY":2,"width":1920,"height":1080}})"},
      {"panel shift", FishEyePanelShiftBody({.panelId = -8, .x = 192, .y = 27, .width = 2147483647, .height = 0}),
       R"({"FishEyePanelShift": {"PanelId":-8,"Enable":true,"ShiftX":192,"ShiftY":27,"width":2147483647,"height":0}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.body, c.expected) << c.what;
}

// The mail, FTP and network-storage bodies, to the byte, as the cameras have always been sent
// them: the members in the bodies' own order, ": " and ", " between them, texts escaped by the
// JSON writer (quote, backslash, control characters; other letters as they are), a password only
// when one was typed, a folder size only when it is a number of at most nine digits.
TEST(SettingFieldsTest, TheServerBodiesAreTheOnesTheCamerasTake) {
  const std::u16string odd = u"q\"b\\s/é😀\t\n\u0001";
  const std::string oddJson = R"(q\"b\\s/é😀\t\n\u0001)";
  const struct {
    const char* what;
    std::string body, expected;
  } cases[] = {
      {"mail, the camera's password kept",
       SmtpBody({2, u"587", u"smtp.example.com", u"cam", u"", u"a@b", u"c@d", u"Motion"}),
       R"({"AuthType": 2, "Server": "smtp.example.com", "Port": 587, "Account": "cam", "From": "a@b", "To": "c@d", )"
       R"("Subject": "Motion"})"},
      {"mail, a password typed",
       SmtpBody({0, u"00025", u"mail" + odd, u"ac", u"pw" + odd, u"f", u"t", u"s" + odd}),
       R"({"AuthType": 0, "Server": "mail)" + oddJson + R"(", "Port": 25, "Account": "ac", "Password": "pw)" +
           oddJson + R"(", "From": "f", "To": "t", "Subject": "s)" + oddJson + R"("})"},
      {"FTP, the camera's password kept", FtpBody({u"10.0.0.9", u"21", u"cam", u"", u"events"}),
       R"({"ServerIP": "10.0.0.9", "Port": 21, "UserName": "cam", "FolderPath": "events"})"},
      {"FTP, a password typed", FtpBody({u"10.0.0.9", u"2121", u"u", u"p" + odd, u"d" + odd}),
       R"({"ServerIP": "10.0.0.9", "Port": 2121, "UserName": "u", "Password": "p)" + oddJson +
           R"(", "FolderPath": "d)" + oddJson + R"("})"},
      {"SAMBA on, a password typed", SambaBody({1, 0, u"10.0.0.7", u"rec" + odd, u"smb", u"p" + odd, u"500"}),
       R"({"SambaEnable": true, "Server": "10.0.0.7", "Path": "rec)" + oddJson + R"(", "Username": "smb", )"
       R"("Password": "p)" + oddJson + R"(", "FolderSize": 500, "OverwriteEnable": false})"},
      {"SAMBA off, a size that is no number", SambaBody({0, 1, u"10.0.0.7", u"rec", u"smb", u"", u"-5"}),
       R"({"SambaEnable": false, "Server": "10.0.0.7", "Path": "rec", "Username": "smb", "OverwriteEnable": true})"},
      {"SAMBA, ten digits", SambaBody({1, 0, u"s", u"p", u"u", u"", u"1234567890"}),
       R"({"SambaEnable": true, "Server": "s", "Path": "p", "Username": "u", "OverwriteEnable": false})"},
      {"SAMBA test", SambaTestBody({1, 1, u"10.0.0.7", u"rec", u"smb", u"p" + odd, u"0123"}),
       R"({"Server": "10.0.0.7", "Path": "rec", "Username": "smb", "Password": "p)" + oddJson +
           R"(", "FolderSize": 123})"},
      {"SAMBA test, no password, no size", SambaTestBody({0, 0, u"10.0.0.7", u"rec", u"smb", u"", u""}),
       R"({"Server": "10.0.0.7", "Path": "rec", "Username": "smb"})"},
      {"NFS, no limit", NfsBody({0, 1, u"10.0.0.8", u"/export" + odd, u"0"}),
       R"({"NFSEnable": false, "Server": "10.0.0.8", "Path": "/export)" + oddJson +
           R"(", "FolderSize": 0, "OverwriteEnable": true})"},
      {"NFS, letters in the size", NfsBody({1, 0, u"10.0.0.8", u"/export", u"12a"}),
       R"({"NFSEnable": true, "Server": "10.0.0.8", "Path": "/export", "OverwriteEnable": false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.body, c.expected) << c.what;
}

TEST(SettingFieldsTest, WrongTypesAndOutOfRangeNumbersAreRefusedAsTheParsersDid) {
  const struct {
    const char* what;
    std::string member;  // members of a stream capability element
    int32_t fpsMax, gopMax;
    std::u16string url;
  } cases[] = {
      {"plain", R"("MaxFPS":30,"MaxGOP":60,"URL":"rtsp://a/1")", 30, 60, u"rtsp://a/1"},
      {"rate above the cap", R"("MaxFPS":2147483647)", kMaxStreamFps, 0, u""},
      {"negative rate", R"("MaxFPS":-5)", 0, 0, u""},
      {"rate as text", R"("MaxFPS":"30")", 0, 0, u""},
      {"rate as a list", R"("MaxFPS":[30],"MaxGOP":{"a":1})", 0, 0, u""},
      {"true as a number", R"("MaxGOP":true)", 0, 1, u""},
      {"fraction", R"("MaxGOP":12.9)", 0, 12, u""},
      {"number as the address", R"("URL":7)", 0, 0, u"7"},
      {"object as the address", R"("URL":{"x":"rtsp://b"})", 0, 0, u""},
      {"address longer than its room", R"("URL":")" + std::string(300, 'a') + "\"", 0, 0, std::u16string(259, u'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GmStreamSettingsRecord streams[2];
    const std::string doc = R"({"StreamInfos":{"StreamInfo":[{)" + c.member + "}]}}";
    ASSERT_EQ(ParseVideoStreamsCapability(doc, streams), 0);
    EXPECT_EQ(streams[0].fpsMax, c.fpsMax);
    EXPECT_EQ(streams[0].gopMax, c.gopMax);
    EXPECT_EQ(std::u16string(streams[0].streamUrl), c.url);
  }
  // Flags: a number is on when not 0, a text is neither (off), as the parsers always read them.
  for (const auto& [member, on] : std::initializer_list<std::pair<const char*, int32_t>>{
           {"true", 1}, {"false", 0}, {"5", 1}, {"0", 0}, {"\"1\"", 0}, {"null", 0}}) {
    MaskBlock b;
    const Json::Value doc = ParseJson(std::string(R"({"Enable":)") + member + "}");
    ASSERT_EQ(ReadFields(&doc, MaskBlockFields(), b, Missing::Default), 0);
    EXPECT_EQ(b.enable, on) << member;
  }
  // A missing exposure member takes the camera's starting value, a wrong-typed one too.
  ExposureSettings e;
  ASSERT_EQ(ParseAdvancedSettings(R"({"R":"OK","Gain":"high","EVval":3})", u"R", &e), 0);
  EXPECT_EQ(e.mode, 1);
  EXPECT_EQ(e.gain, 64);
  EXPECT_EQ(e.evValue, 3);
  // A folder size written as text is kept as its number.
  SambaSettings s;
  ASSERT_EQ(ParseSambaSettings(R"({"GetSambaSettingsResult":"OK","SambaEnable":1,"OverwriteEnable":0,
      "FolderSize":"512 MB","Server":"s","Path":"p","Username":"u","Password":"w"})", &s), 0);
  EXPECT_EQ(s.folderSize, u"512");
}

TEST(SettingFieldsTest, AReplyWithoutAMemberIsRefusedAsItsDocumentWants) {
  const Json::Value partial = ParseJson(R"({"BufferDuration":5,"SnapshotDuration":6,"VideoLength":8})");
  EventActionSettings a{};
  // In order: what came before the missing member stays filled.
  EXPECT_EQ(ReadFields(&partial, EventActionFields(), a, Missing::StopHere), kErrBadReply);
  EXPECT_EQ(a.bufferDuration, 5);
  EXPECT_EQ(a.snapshotDuration, 6);
  EXPECT_EQ(a.videoLength, 0);
  // All or nothing.
  EventActionSettings b{};
  EXPECT_EQ(ReadFields(&partial, EventActionFields(), b, Missing::RefuseAll), kErrBadReply);
  EXPECT_EQ(b.bufferDuration, 0);
  // Not an object: nothing to read.
  const Json::Value list = ParseJson("[1,2]");
  EXPECT_EQ(ReadFields(&list, EventActionFields(), b, Missing::Default), kErrBadReply);
  EXPECT_EQ(ReadFields<EventActionSettings>(nullptr, EventActionFields(), b, Missing::Default), kErrBadReply);
  // The tampering document wants both members before it takes either.
  TamperingSettings t{};
  EXPECT_EQ(ParseTamperingSettings(R"({"GetTamperingDetectionSettingsResult":"OK","ShowHintEnable":true})", &t),
            kErrBadReply);
  EXPECT_EQ(t.showHint, 0);
}

TEST(SettingFieldsTest, ThePictureBodyIsTheOneTheCamerasTake) {
  ImageSettings image;
  image.brightness.value = 70;
  image.contrast.value = 50;
  image.saturation.value = 45;
  image.sharpness.value = 3;
  image.flicker.value = 1;
  image.mirror.value = 2;
  image.dayNight.value = 0;
  EXPECT_EQ(ImageBody(image),
            R"({"CameraSettings":{"Brightness":70,"Contrast":50,"Saturation":45,"Sharpness":3,"Flicker":1,)"
            R"("Mirror":2,"DayNight":0}})");
  MotionSettings motion;
  motion.showHint = 1;
  motion.blocks[1] = {1, 3, 10, 20, 30, 40};
  EXPECT_EQ(MotionBody(motion),
            R"({"ShowHintEnable":1,"MotionDetection":{"MotionBlock":[)"
            R"({"Enable":0,"Sensitivity":0,"StartX":0,"StartY":0,"width":0,"height":0},)"
            R"({"Enable":1,"Sensitivity":3,"StartX":10,"StartY":20,"width":30,"height":40},)"
            R"({"Enable":0,"Sensitivity":0,"StartX":0,"StartY":0,"width":0,"height":0}]}})");
  PrivacyMaskSettings privacy;
  privacy.enable = 1;
  privacy.blocks[3] = {1, 5, 6, 7, 8};
  EXPECT_EQ(PrivacyBody(privacy),
            R"({"PrivacyMaskSettings":{"PrivacyMaskEnable":1,"MaskBlock":[)"
            R"({"Enable":0,"StartX":0,"StartY":0,"width":0,"height":0},)"
            R"({"Enable":0,"StartX":0,"StartY":0,"width":0,"height":0},)"
            R"({"Enable":0,"StartX":0,"StartY":0,"width":0,"height":0},)"
            R"({"Enable":1,"StartX":5,"StartY":6,"width":7,"height":8}]}})");
  AudioStreamSettingsLong audio;
  audio.enable = 1;
  text::CopyToField(audio.codec, u"AAC");
  audio.sampleRate = 16000;
  EXPECT_EQ(AudioBody(audio),
            R"({"AudioStreamSettings":{"Enable":1,"InputEnable":0,"OutputEnable":0,"InputGain":0,"OutputVolume":0,)"
            R"("AlarmLevel":0,"Codec":"AAC","Bitrate":0,"SampleRate":16000}})");
  OsdSettings osd;
  osd.enable = 1;
  text::CopyToField(osd.text, u"Gate \"4\"\\");
  EXPECT_EQ(OsdBody(osd), R"({"OSDSettings":{"OSDEnable":1,"OSDString":"Gate \"4\"\\"}})");
  // Every member a page shows has its label.
  std::set<uint32_t> labels;
  for (const auto& f : ImageFields()) labels.insert(f.textId);
  EXPECT_EQ(labels.count(0u), 0u);
  EXPECT_EQ(labels.size(), ImageFields().size());
}
// The audio capability keeps the first choice of each list: a list that is missing, empty or
// no list, a first item that is no object or has no number for its value, reads as 0; later
// items never count.
TEST(SettingFieldsTest, TheAudioCapabilityKeepsEachListsFirstChoice) {
  const struct {
    const char* what;
    std::string members;  // beside the result
    AudioCapability expected;
    HRESULT hr = 0;
  } cases[] = {
      {"every list", R"("G711BitRate":[{"Value":64000},{"Value":1}],"G711SampleRate":[{"Value":8000}],)"
                     R"("AACBitRate":[{"Value":32000}],"AACSampleRate":[{"Value":16000},{"Value":48000}])",
       {64000, 8000, 32000, 16000}},
      {"lists missing", R"("AACBitRate":[{"Value":true}])", {0, 0, 1, 0}},
      {"an empty list, a list that is no list", R"("G711BitRate":[],"G711SampleRate":{"Value":8000})", {}},
      {"a first item that is no object", R"("G711BitRate":[64000,{"Value":2}])", {}},
      {"a value as text, a fraction, above int32", R"("G711BitRate":[{"Value":"64000"}],)"
                                                   R"("G711SampleRate":[{"Value":8000.9}],)"
                                                   R"("AACBitRate":[{"Value":4294967295}],)"
                                                   R"("AACSampleRate":[{"Rate":16000}])",
       {0, 8000, -1, 0}},
      {"refused by the camera", R"("G711BitRate":[{"Value":64000}])", {}, kErrNotOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AudioCapability caps{7, 7, 7, 7};  // from an earlier read
    const std::string result = c.hr ? "NO" : "ok";
    const std::string reply = R"({"GetAudioStreamCapabilityResult":")" + result + "\"," + c.members + "}";
    ASSERT_EQ(ParseAudioCapability(reply, &caps), c.hr) << reply;
    if (c.hr) continue;
    EXPECT_EQ(caps.g711BitRate, c.expected.g711BitRate);
    EXPECT_EQ(caps.g711SampleRate, c.expected.g711SampleRate);
    EXPECT_EQ(caps.aacBitRate, c.expected.aacBitRate);
    EXPECT_EQ(caps.aacSampleRate, c.expected.aacSampleRate);
  }
}

// The login reply's firmware and interface version: texts (a number as its decimal text), cut to
// the record's room; a version that is missing or no version refuses the camera's interface.
TEST(SettingFieldsTest, TheLoginReplyReadsItsVersionsThroughItsTable) {
  const struct {
    const char* what;
    std::string members;
    HRESULT hr;
    std::u16string firmware;
    int32_t apiCount;
  } cases[] = {
      {"both", R"("FirmwareVersion":"2.0.1 \"beta\"","APIVersion":"1.1.70")", 0, u"2.0.1 \"beta\"", 3},
      {"numbers", R"("FirmwareVersion":5,"APIVersion":2)", 0, u"5", 1},
      {"no firmware", R"("APIVersion":"1.2")", 0, u"", 2},
      {"firmware longer than its room", R"("FirmwareVersion":")" + std::string(40, '9') + R"(","APIVersion":"9")", 0,
       std::u16string(31, u'9'), 1},
      {"no version", R"("FirmwareVersion":"1")", kErrNotOk, u"1", 0},
      {"a version that is a list", R"("FirmwareVersion":"1","APIVersion":[1,2])", kErrNotOk, u"1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CameraInformation info;
    VersionRecord minimum;
    ParseVersion(u"1.1.68", &minimum);
    ASSERT_EQ(ParseLoginReply(R"({"LoginResult":"OK",)" + c.members + "}", &info, minimum), c.hr);
    EXPECT_EQ(std::u16string(info.firmwareVersion), c.firmware);
    EXPECT_EQ(info.apiVersion.count, c.apiCount);
  }
}
// The bodies of one or a few members, to the byte as the cameras have always been sent them.
TEST(SettingFieldsTest, TheSmallSettingBodiesAreTheOnesTheCamerasTake) {
  CameraSettingsRecord on, off;
  on.threeDnrOn = 1;
  SysTimeSettingsRecord time;
  time.ntpUsedIndex = 1;
  time.timeZoneId = 4;
  time.ntpServer = u"ntp \"é\"";
  time.dayLightSavingEn = 1;
  time.supportMethod = 3;  // the camera's, never sent
  const struct {
    const char* what;
    std::string body, expected;
  } cases[] = {
      {"3DNR on", ThreeDnrBody(on), R"({"Enable": true})"},
      {"3DNR off", ThreeDnrBody(off), R"({"Enable": false})"},
      {"fish-eye mode", FishEyeModeBody(4), R"({"DisplayMode":4})"},
      {"fish-eye panel", FishEyeSelectBody(0), R"({"Panel":0})"},
      {"time", SysTimeBody(time, {2026, 12, 17, 23, 5, 9}),
       R"({"NtpUsedIndex": 1, "TimeZoneID": 4, "NtpServer": "ntp \"é\"", "Year": 2026, "Month": 12, "Day": 17, )"
       R"("Hour": 23, "Minute": 5, "Second": 9, "DayLightSavingEn": 1})"},
      {"time, nothing set", SysTimeBody({}, {}),
       R"({"NtpUsedIndex": 0, "TimeZoneID": 0, "NtpServer": "", "Year": 0, "Month": 0, "Day": 0, "Hour": 0, )"
       R"("Minute": 0, "Second": 0, "DayLightSavingEn": 0})"},
      {"automatic check on", AutoFirmwareUpdateBody(true), R"({"enable": true})"},
      {"automatic check off", AutoFirmwareUpdateBody(false), R"({"enable": false})"},
      {"upgrade", FirmwareUpgradeBody({u"fw\", \"x\": 1"}), R"({"id": "fw\", \"x\": 1"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.body, c.expected) << c.what;
}

// The time reply wants every member of the clock and of the settings before it; a member of the
// wrong type reads as 0 (mktime then takes what it makes of it), a missing one refuses the reply.
TEST(SettingFieldsTest, TheTimeReplyReadsItsClockThroughItsTable) {
  auto localTime = [](int day) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = day;
    tm.tm_hour = 23;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    return static_cast<int64_t>(std::mktime(&tm));
  };
  const std::string settings = R"({"GetSysTimeSettingResult":"OK","SupportMethod":3,"NtpUsedIndex":1,)"
                               R"("TimeZoneID":4,"DayLightSavingEn":0,"NtpServer":"pool",)";
  const std::string current = R"(,"CurrentSysTime":"2026/12/17 23:05:09"})";
  const struct {
    const char* what;
    std::string reply;
    HRESULT hr;
    int64_t cameraTime;
  } cases[] = {
      {"whole", settings + R"("Year":2026,"Month":12,"Day":17,"Hour":23,"Minute":5,"Second":9)" + current, 0,
       localTime(17)},
      {"the day as text", settings + R"("Year":2026,"Month":12,"Day":"17","Hour":23,"Minute":5,"Second":9)" + current,
       0, localTime(0)},
      {"a second missing", settings + R"("Year":2026,"Month":12,"Day":17,"Hour":23,"Minute":5)" + current,
       kErrBadReply, 0},
      {"no current time", settings + R"("Year":2026,"Month":12,"Day":17,"Hour":23,"Minute":5,"Second":9})",
       kErrBadReply, localTime(17)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SysTimeSettingsRecord t;
    ASSERT_EQ(ParseSysTimeSetting(c.reply, &t), c.hr);
    EXPECT_EQ(t.ntpServer, u"pool");
    EXPECT_EQ(t.cameraTime, c.cameraTime);
    EXPECT_EQ(t.currentSysTime.day, c.hr ? 0 : 17);
  }
}
// The switches beside the motion windows and the masks, the rule count and the time zones:
// good members, missing ones, wrong types and counts out of range, as the parsers always read them.
TEST(SettingFieldsTest, SwitchesCountsAndZonesReadThroughTheirTables) {
  const struct {
    const char* what;
    std::string member;  // the value of each document's member
    int32_t showHint, maskOn, profiles;
    HRESULT profilesHr;
  } cases[] = {
      {"numbers", "1", 1, 1, 1, 0},
      {"true", "true", 1, 1, 1, 0},
      {"a number above one", "7", 7, 1, 7, 0},
      {"text", R"("1")", 0, 0, 0, 0},
      {"negative", "-3", -3, 1, 0, 0},
      {"a count past the bound", "2147483647", 2147483647, 1, 1024, 0},
      {"missing", "", 0, 0, 0, kErrBadReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto member = [&](const char* key) { return c.member.empty() ? std::string() : "\"" + std::string(key) + "\":" + c.member + ","; };
    MotionSettings motion;
    ASSERT_EQ(ParseMotionSettings(R"({"GetMotionDetectionSettingsResult":"OK",)" + member("ShowHintEnable") +
                                      R"("MotionDetection":{"MotionBlock":[]}})", &motion), 0);
    EXPECT_EQ(motion.showHint, c.showHint);
    PrivacyMaskSettings privacy;
    ASSERT_EQ(ParsePrivacyMaskSettings(R"({"GetPrivacyMaskSettingsResult":"OK","PrivacyMaskSettings":{)" +
                                           member("PrivacyMaskEnable") + R"("MaskBlock":[]}})", &privacy), 0);
    EXPECT_EQ(privacy.enable, c.maskOn);
    CameraSettingsRecord rec;
    rec.profileCount = 3;  // from an earlier read
    EXPECT_EQ(ParseProfileList(R"({"GetProfileListResult":"OK",)" + member("MaxIndex") + R"("ProfileList":{"Profile":[]}})", &rec),
              c.profilesHr);
    EXPECT_EQ(rec.profileCount, c.profilesHr ? 3 : c.profiles);
    EXPECT_EQ(rec.profiles.size(), c.profilesHr ? 0u : static_cast<size_t>(c.profiles));
  }
  // A zone item that is no object names zone 0 without a name; a name as a number is its text;
  // the last item of an id wins.
  std::map<int32_t, std::u16string> zones;
  ASSERT_EQ(ParseTimeZones(R"({"TimeZones":[{"ID":3,"Name":"UTC+1"},{"ID":"4","Name":"x"},7,{"ID":9,"Name":12},)"
                           R"({"ID":3,"Name":"UTC+1 \"CET\""}]})", &zones), 0);
  EXPECT_EQ(zones, (std::map<int32_t, std::u16string>{{0, u""}, {3, u"UTC+1 \"CET\""}, {9, u"12"}}));
}
}  // namespace
