/*
 * Feeds fixed camera replies, capability documents, URLs and database rows to the camapi parsers
 * and checks the result codes and the records they fill. The JSON replies go through the Gm
 * parsers, the YAML capability text through CameraCapabilities, and the break-separated CGI text
 * through ReadStreamValues. The last groups cover the choice of a local address for event pushes,
 * the row filter with its detector bits, and the URL helpers. Alongside ordinary replies stand
 * oversized, nested and truncated ones, which must end in an error code or a capped result within
 * a time or memory bound. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraCapabilities.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CgiReplies.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpApi.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/UrlParts.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "platform/gui/text.h"
#include "tests/support/processor_wait.h"

using namespace camapi;

namespace {
// The lowest interface version the login test accepts. ParseVersion splits the text into numbers,
// so 1.1.68 becomes three of them, and the test compares numbers, not strings.
VersionRecord Minimum() {
  VersionRecord v;
  ParseVersion(u"1.1.68", &v);
  return v;
}

TEST(GmParsersTest, LoginReplyChecksTheApiVersion) {
  const struct {
    const char* reply;
    HRESULT expected;
  } cases[] = {
      {R"({"LoginResult":"OK","FirmwareVersion":"1.2","APIVersion":"1.1.67"})", kErrNotOk},
      {R"({"LoginResult":"OK","FirmwareVersion":"1.2","APIVersion":"1.1.68"})", 0},
      {R"({"LoginResult":"ok","FirmwareVersion":"1.2","APIVersion":"1.2"})", 0},
      {R"({"LoginResult":"OK","FirmwareVersion":"1.2","APIVersion":"2"})", 0},
      {R"({"LoginResult":"OK","FirmwareVersion":"1.2","APIVersion":"1.1.68.1"})", kErrNotOk},
      {R"({"LoginResult":"OK","FirmwareVersion":"1.2"})", kErrNotOk},
      {R"({"LoginResult":"ERROR"})", DISP_E_UNKNOWNNAME},
      {R"({"Other":"OK"})", kErrBadReply},
      {"<html>OK</html>", kErrBadReply},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so that no version read from an earlier reply can carry over.
    CameraInformation info;
    EXPECT_EQ(ParseLoginReply(c.reply, &info, Minimum()), c.expected) << c.reply;
  }
  CameraInformation info;
  // The result is not checked here because the values below would not be filled without a
  // successful read: 1.1.70 gives a count of 3 with 70 as the third number.
  ParseLoginReply(R"({"LoginResult":"OK","FirmwareVersion":"9.8.7","APIVersion":"1.1.70"})", &info, Minimum());
  EXPECT_EQ(std::u16string(info.firmwareVersion), u"9.8.7");
  EXPECT_EQ(info.apiVersion.count, 3);
  EXPECT_EQ(info.apiVersion.numbers[2], 70);
}

TEST(GmParsersTest, LoginSucceedsOnlyOnTheExactAnswer) {
  EXPECT_TRUE(IsLoginOk(R"({"LoginResult":"OK"})"));
  EXPECT_EQ(CheckLoginResult(R"({"LoginResult":"OK"})"), 0);
  // The first reply holds "OK" under Reason, so a plain search of the text for OK would wrongly
  // let it in. The bare word and the empty text must fail too.
  for (const char* refused : {R"({"LoginResult":"ERROR","Reason":"OK"})", R"({"LoginResult":"ok"})",
                              R"({"Result":"OK"})", "OK", ""}) {
    EXPECT_FALSE(IsLoginOk(refused)) << refused;
    EXPECT_NE(CheckLoginResult(refused), 0) << refused;
  }
  // The lenient check refuses the value ERROR but lets an unknown word such as "whatever" through,
  // where CheckLoginResult wants exactly OK.
  EXPECT_EQ(CheckLoginNotError(R"({"LoginResult":"ERROR"})"), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(CheckLoginNotError(R"({"LoginResult":"whatever"})"), 0);
}

TEST(GmParsersTest, ArraysKeepTheirFixedRoom) {
  // Room for two streams while the reply lists three. The third must be dropped without a write
  // past the array, yet the element count still reports 3, so a caller can't use that count as an
  // index bound for the array.
  GmStreamSettingsRecord streams[2];
  int elements = 0;
  const char* caps = R"({"StreamInfos":{"StreamInfo":[
      {"MaxFPS":30,"MaxGOP":120,"URL":"rtsp://a/1","SupportCodec":["H264","MJPEG"]},
      {"MaxFPS":15,"URL":"rtsp://a/2","SupportCodec":["H264"]},
      {"MaxFPS":5,"URL":"rtsp://a/3"}]}})";
  ASSERT_EQ(ParseVideoStreamsCapability(caps, streams, &elements), 0);
  EXPECT_EQ(elements, 3);
  EXPECT_EQ(streams[0].fpsMax, 30);
  EXPECT_EQ(streams[0].codec.options.size(), 2u);
  EXPECT_EQ(std::u16string(streams[1].streamUrl), u"rtsp://a/2");
  EXPECT_EQ(ParseVideoStreamsCapability(R"({"Other":1})", streams), kErrBadReply);

  MotionSettings motion;
  std::string blocks;
  // Five blocks with sensitivities 10 to 14, more than the three that MotionSettings holds. The
  // last one with room, index 2, must get 12, and blocks 3 and 4 must not be written.
  for (int i = 0; i < 5; ++i) blocks += std::string(i ? "," : "") + R"({"Enable":1,"Sensitivity":)" + std::to_string(10 + i) + "}";
  std::string doc = R"({"GetMotionDetectionSettingsResult":"OK","MotionDetection":{"MotionBlock":[)" + blocks + "]}}";
  ASSERT_EQ(ParseMotionSettings(doc, &motion), 0);
  EXPECT_EQ(motion.blocks[2].sensitivity, 12);

  CameraSettingsRecord rec;
  // MaxIndex is used as a count, not as the highest index: with MaxIndex 2 the profiles a and b
  // are kept and c, whose index is 2, is left out. Without MaxIndex the reply is refused even
  // though its list is there.
  const char* profiles = R"({"GetProfileListResult":"OK","MaxIndex":2,"ProfileList":{"Profile":[
      {"index":0,"name":"a"},{"index":1,"name":"b"},{"index":2,"name":"c"}]}})";
  ASSERT_EQ(ParseProfileList(profiles, &rec), 0);
  ASSERT_EQ(rec.profiles.size(), 2u);
  EXPECT_EQ(std::u16string(rec.profiles[1].name), u"b");
  EXPECT_EQ(ParseProfileList(R"({"GetProfileListResult":"OK","ProfileList":{"Profile":[]}})", &rec), kErrBadReply);
}

TEST(GmParsersTest, WhatARepliesNamesIsBounded) {
  // A list as long as a reply may be: its entries stop at the list cap.
  std::string zones = R"({"TimeZones":[)";
  std::string codecs;
  // Every zone gets its own ID, because the zones land in a map: repeated IDs would collapse, and
  // the size would no longer tell how many entries were read.
  for (size_t i = 0; i < kMaxReplyListItems + 50; ++i) {
    zones += std::string(i ? "," : "") + R"({"ID":)" + std::to_string(i) + R"(,"Name":"z"})";
    codecs += std::string(i ? "," : "") + "\"c\"";
  }
  std::map<int32_t, std::u16string> timeZones;
  ASSERT_EQ(ParseTimeZones(zones + "]}", &timeZones), 0);
  EXPECT_EQ(timeZones.size(), kMaxReplyListItems);
  GmStreamSettingsRecord streams[2];
  std::string caps = R"({"StreamInfos":{"StreamInfo":[{"MaxFPS":2147483647,"SupportCodec":[)" + codecs + "]}]}}";
  ASSERT_EQ(ParseVideoStreamsCapability(caps, streams), 0);
  EXPECT_EQ(streams[0].codec.options.size(), kMaxReplyListItems);
  EXPECT_EQ(streams[0].fpsMax, kMaxStreamFps);  // the frame-rate list is 1 .. MaxFPS
  // More values than a reply may hold: not parsed at all. Commas inside strings do not count.
  std::string many = R"({"TimeZones":[)";
  // The loop writes kMaxReplyValues zeros and the closing text adds one more, so the array is just
  // one value past the limit.
  for (size_t i = 0; i < kMaxReplyValues; ++i) many += "0,";
  many += "0]}";
  EXPECT_EQ(ParseTimeZones(many, &timeZones), kErrBadReply);
  // Twice the limit in commas, all inside one string. A counter that ignored the quotes would
  // refuse this valid reply.
  std::string commas = R"({"TimeZones":[],"Name":")" + std::string(kMaxReplyValues * 2, ',') + R"("})";
  EXPECT_EQ(ParseTimeZones(commas, &timeZones), 0);
}

// The parsers differ in how strictly they read the result member, and callers depend on the code
// each returns. Camera settings take "ok" in lower case, while 3DNR and the detector capability
// want "OK" and answer anything else with kErrBadReply and E_NOTIMPL respectively.
TEST(GmParsersTest, ResultMembersAreComparedAsEachDocumentWants) {
  ImageSettings image;
  EXPECT_EQ(ParseCameraSettings(R"({"GetCameraSettingsResult":"ok","CameraSettings":{"Brightness":7}})", &image, true), 0);
  EXPECT_EQ(image.brightness.value, 7);
  EXPECT_EQ(ParseCameraSettings(R"({"GetCameraSettingsResult":"NO","CameraSettings":{}})", &image, true), kErrNotOk);
  EXPECT_EQ(ParseCameraSettings(R"({"CameraSettings":{}})", &image, true), kErrBadReply);
  CameraSettingsRecord rec;
  EXPECT_EQ(Parse3DNRSettings(R"({"Get3DNRSettingsResult":"ok","Enable":true})", &rec), kErrBadReply);
  EXPECT_EQ(Parse3DNRSettings(R"({"Get3DNRSettingsResult":"OK","Enable":true})", &rec), 0);
  EXPECT_EQ(rec.threeDnrSupported, 1);
  EXPECT_EQ(rec.threeDnrOn, 1);
  SmtpSettings smtp;
  EXPECT_EQ(ParseSmtpSettings(R"({"GetSMTPSettingsResult":"ERROR"})", &smtp), E_FAIL);
  // The reply stops short of the members that follow, so it is refused, but what was read before
  // the gap stays in the record. A caller that sees the error must not take the record as
  // untouched. The port arrives as a number and is kept as text.
  EXPECT_EQ(ParseSmtpSettings(R"({"GetSMTPSettingsResult":"OK","AuthType":2,"Port":587,"Server":"s"})", &smtp),
            kErrBadReply);
  EXPECT_EQ(smtp.authType, 2);
  EXPECT_EQ(smtp.port, u"587");
  EXPECT_EQ(smtp.server, u"s");
  EventDetectorsCapability caps;
  EXPECT_EQ(ParseEventDetectorsCapability(R"({"R":"ok","MD":1})", &caps), E_NOTIMPL);
  EXPECT_EQ(ParseEventDetectorsCapability(R"({"R":"OK","MD":1,"TD":1})", &caps), 0);
  // MD and TD are 1 and the two absent detectors count as 0, which makes 2.
  EXPECT_EQ(caps.md + caps.ad + caps.td + caps.di, 2);
}

TEST(GmParsersTest, SystemTimeAndFirmware) {
  SysTimeSettingsRecord t;
  const char* doc = R"({"GetSysTimeSettingResult":"OK","SupportMethod":3,"NtpUsedIndex":1,"TimeZoneID":4,
      "DayLightSavingEn":0,"NtpServer":"pool","Year":2026,"Month":3,"Day":4,"Hour":5,"Minute":6,"Second":7,
      "CurrentSysTime":"2026/03/04 05:06:07"})";
  ASSERT_EQ(ParseSysTimeSetting(doc, &t), 0);
  EXPECT_EQ(t.timeZoneId, 4);
  EXPECT_EQ(t.currentSysTime.year, 2026);
  EXPECT_EQ(t.currentSysTime.second, 7);
  // A loose lower bound, since the exact value depends on the time zone of the machine running the
  // test. The date in the reply is roughly 1772600000 in UTC, so no zone offset can bring it below
  // 1700000000.
  EXPECT_GT(t.cameraTime, 1700000000);
  // The smallest numbers a camera can send: no overflow on the way to the clock (UBSan).
  std::string low = doc;
  // Keeps the field up to and including its colon and swaps the number: "Year":2026 becomes
  // "Year":-2147483648, and Month likewise.
  for (const char* field : {"\"Year\":2026", "\"Month\":3"})
    low.replace(low.find(field), std::strlen(field), std::string(field, std::strchr(field, ':') + 1) + "-2147483648");
  EXPECT_EQ(ParseSysTimeSetting(low, &t), 0);
  DateTimeRecord d;
  // A date without a time is accepted, while year 0 is refused even with a time behind it.
  EXPECT_EQ(ParseSlashDate(u"2026/12/31", &d), 1);
  EXPECT_EQ(d.day, 31);
  EXPECT_EQ(ParseSlashDate(u"0/12/31 1:2:3", &d), 0);

  FirmwareReleaseInfo fw;
  // NONE is a successful answer meaning that no release is available, and autoUpdate is still read
  // from it. OK promises the release details, so an OK without them is a bad reply, and an empty
  // text has its own code, kErrNoText.
  EXPECT_EQ(ParseFirmwareReleaseInfo(R"({"GetFirmwareReleaseInfoResult":"NONE","autoUpdate":1,"current":"1.0"})", &fw), 0);
  EXPECT_EQ(fw.autoUpdate, 1);
  EXPECT_EQ(fw.available, 0);
  EXPECT_EQ(ParseFirmwareReleaseInfo(R"({"GetFirmwareReleaseInfoResult":"OK","current":"1.0"})", &fw), kErrBadReply);
  EXPECT_EQ(ParseFirmwareReleaseInfo("", &fw), kErrNoText);
}

TEST(CameraCapabilitiesTest, OptionMapsOrderByCode) {
  CameraCapabilities caps;
  // Each option reads as label: name=code, and the maps are keyed by the code. MJPEG is written
  // after H.264 but has code 0, so it comes first. stream1 has only a codec list, which leaves its
  // other maps empty without making the stream invalid.
  caps.Parse(R"(
2a-engine: appro2a
combo-free:
  stream1:
    codec: {H.264: codec=1, MJPEG: codec=0}
  stream2:
    codec: {H.264: codec=1}
    res: {640x360: res=0}
    fps: {"15": fps=0}
    ipratio: {"1": ipratio=0}
    rc_vbr: {Good: rc_vbr=2}
    rc_cbr: {512 Kbps: rc_cbr=1}
    mjpegquality: {low: mjpegquality=0}
video: [{h264: [main]}, mjpeg]
io-ports: [{din: 1}, {dout: [2, 3]}]
)");
  EXPECT_EQ(caps.imageEngineType, "appro2a");
  EXPECT_TRUE(caps.traits.empty());
  ASSERT_EQ(caps.streamCount, 2u);
  StreamCapabilities s;
  ASSERT_TRUE(caps.GetStream(0, &s));
  ASSERT_EQ(s.codec.size(), 2u);
  EXPECT_EQ(s.codec.begin()->second, "MJPEG");
  EXPECT_TRUE(s.res.empty());
  EXPECT_FALSE(caps.GetStream(2, &s));
  EXPECT_EQ(caps.mjpegQuality.at(0), "low");
  // A video entry that is a map gives its key, h264, and not the profiles under it. The io-ports
  // do the opposite: their values are flattened into one list, so din 1 and dout 2, 3 become 1, 2,
  // 3.
  EXPECT_EQ(caps.video, (std::vector<std::string>{"h264", "mjpeg"}));
  EXPECT_EQ(caps.ioPorts, (std::vector<std::string>{"1", "2", "3"}));
  // The same object is parsed again with broken YAML. The streams of the earlier document must be
  // gone, or a caller would go on showing them.
  caps.Parse("not: [valid");
  EXPECT_EQ(caps.streamCount, 0u);
}

TEST(CameraCapabilitiesTest, EngineWithTraits) {
  CameraCapabilities caps;
  // Here the engine is a list of single-key maps instead of a plain word, and each trait is in
  // turn a single-key map with a list of values.
  caps.Parse("2a-engine:\n  - type: appro2a\n  - traits:\n      - exposure: [auto, manual]\n      - wdr: [on]\n");
  EXPECT_EQ(caps.imageEngineType, "appro2a");
  EXPECT_EQ(caps.traits["exposure"], (std::vector<std::string>{"auto", "manual"}));
  EXPECT_EQ(caps.traits["wdr"], (std::vector<std::string>{"on"}));
}

TEST(CameraCapabilitiesTest, TraitValuesAreReadWhileTheirNodeLives) {
  // The smallest document whose traits loop ran over a node already gone (AddressSanitizer
  // saw it on every CGI camera's normal reply).
  static const char kDoc[] = "2a-engine:\n- type: x\n- traits:\n  - e: [a]\n";
  // Fixes the document's exact size, 42 characters and the terminating null, so that an edit can't
  // quietly change the input this test depends on.
  static_assert(sizeof kDoc == 43);
  CameraCapabilities caps;
  caps.Parse(kDoc);
  EXPECT_EQ(caps.imageEngineType, "x");
  EXPECT_EQ(caps.traits["e"], (std::vector<std::string>{"a"}));
}

// Nine levels of nine aliases: 387,420,489 scalars from a few hundred bytes.
std::string AliasBomb() {
  // Level 0 holds nine scalars, and each further level names the one before it nine times: l1
  // stands for 81, l2 for 729, and so on up to l8.
  std::string doc = "l0: &l0 [x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level <= 8; ++level) {
    std::string prev = "*l" + std::to_string(level - 1);
    doc += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
    for (int i = 0; i < 9; ++i) doc += (i ? ", " : "") + prev;
    doc += "]\n";
  }
  // Naming l8 nine more times under a key that the parser reads brings a full walk to
  // 3,486,784,401 scalars. The reader therefore has to stop by a count of items, not at the end of
  // the data.
  return doc + "io-ports: [*l8, *l8, *l8, *l8, *l8, *l8, *l8, *l8, *l8]\n";
}

// Many keys of which none names a stream, so the whole cost lies in searching them. A look-up that
// scans the map again for every key would grow with the square of the count.
std::string WideComboFree(int keys) {
  std::string doc = "combo-free:\n";
  for (int i = 0; i < keys; ++i) doc += "  k" + std::to_string(i) + ": v\n";
  return doc;
}

TEST(CameraCapabilitiesTest, HostileDocumentsCostBoundedMemoryAndTime) {
  const struct {
    const char* name;
    std::string doc;
  } cases[] = {
      {"alias bomb", AliasBomb()},
      {"50,000 keys under combo-free", WideComboFree(50000)},
      {"a map named a million times", "m: &m {a: 1, b: 2}\nnetwork: [" + [] {
         std::string s;
         for (int i = 0; i < 9000; ++i) s += "*m, ";
         return s;
       }() + "*m]\n"},
      {"deep nesting", std::string(5000, '[') + std::string(5000, ']')},
  };
  for (const auto& c : cases) {
    // Memory and time are both started before the parser's object exists, so everything it
    // allocates falls inside the measurement.
    camtest::PeakMemory memory;
    const testsupport::WorkStopwatch parsing;  // a loaded machine's wait for a processor not counted
    CameraCapabilities caps;
    EXPECT_EQ(caps.Parse(c.doc), 0) << c.name;
    // Generous bounds: before, the bomb ended in bad_alloc and the wide map took a minute.
    EXPECT_LT(parsing.ElapsedMs(), 10000) << c.name;
    EXPECT_LT(memory.GrowthBytes(), uint64_t{128} << 20) << c.name;
    // The cap holds for the lists together, so their sizes are added before the comparison. A
    // separate cap for each list would let the sum go past it.
    size_t read = caps.ioPorts.size() + caps.network.size() + caps.streams.size();
    EXPECT_LE(read, CameraCapabilities::kMaxItemsRead) << c.name;
  }
}

TEST(CameraCapabilitiesTest, StreamEntriesAreFoundAmongManyKeys) {
  // Within the size a document may have, the entries are found wherever they stand;
  // of two entries of one name the first counts, as a look-up by name would find it.
  std::string doc = "combo-free:\n";
  const char* maps = "{codec: {A: c=1}, res: {R: r=0}, fps: {F: f=0}, ipratio: {I: i=0}, rc_vbr: {V: v=0}, "
                     "rc_cbr: {C: c=0}, mjpegquality: {q: m=0}}";
  // The fillers stand before the stream entries, so a search that gave up early would find none of
  // them.
  for (int i = 0; i < 3000; ++i) doc += "  other" + std::to_string(i) + ": v\n";
  // stream02 must not pass for stream2, and the later stream2 with code 9 must not replace the
  // first. The count therefore stays 2, and code 1 of the second stream is still A.
  doc += "  stream02: " + std::string(maps) + "\n";
  doc += "  stream2: " + std::string(maps) + "\n";
  doc += "  stream1: " + std::string(maps) + "\n";
  doc += "  stream2: {codec: {Z: c=9}}\n";
  CameraCapabilities caps;
  caps.Parse(doc);
  ASSERT_EQ(caps.streamCount, 2u);
  StreamCapabilities s;
  // The index follows the number in the name, not the place in the document: index 1 is stream2
  // although it is written before stream1.
  ASSERT_TRUE(caps.GetStream(1, &s));
  EXPECT_EQ(s.codec.at(1), "A");
  EXPECT_EQ(caps.mjpegQuality.at(0), "q");
  ASSERT_TRUE(caps.GetStream(0, &s));
  EXPECT_EQ(s.rc_cbr.at(0), "C");
}

TEST(CgiRepliesTest, ValuesAreReadFromBreakSeparatedRuns) {
  GmStreamSettingsRecord streams[2];
  // The options have to be there before the read, because the reply carries only an index:
  // streamcodec1=1 picks the second entry, H.264. The key xstreamcodec1 merely ends in the right
  // name and must not match, or the codec could become MJPEG.
  streams[0].codec.options = {u"MJPEG", u"H.264"};
  ReadStreamValues("xstreamcodec1=0<br>streamcodec1=1<br>bitrate1=1536<br>ratecontrol1=2<br>"
                   "streamname1=name=cam rtsp://10.0.0.2/live1<br>bitrate2=512",
                   streams);
  EXPECT_EQ(std::u16string(streams[0].codec.current), u"H.264");
  // Rates are divided by 1000, not 1024: 1536 becomes 1.536 Mbps, while 512 stays in Kbps.
  EXPECT_EQ(std::u16string(streams[0].bitRate.current), u"1.536 Mbps");
  EXPECT_EQ(std::u16string(streams[0].rateControl.current), u"CBR");
  EXPECT_EQ(std::u16string(streams[0].streamUrl), u"rtsp://10.0.0.2/live1");
  EXPECT_EQ(std::u16string(streams[1].bitRate.current), u"512 Kbps");
  // Two breaks in a row keep the empty line between them, and an unfinished break at the end stays
  // as text.
  EXPECT_EQ(CgiLines("a<br><br>b<br"), "a\n\nb<br");
}

// The query asks every member the reader reads, in the order the cameras were always asked,
// and each answer lands in its own member of its own stream.
TEST(CgiRepliesTest, TheStreamQueryAsksWhatTheReaderReads) {
  EXPECT_EQ(CgiStreamQuery(),
            "ratecontrol1&streamcodec1&videores1&framerate1&vbrquality1&bitrate1&streamname1&"
            "ratecontrol2&streamcodec2&videores2&framerate2&vbrquality2&bitrate2&streamname2");
  GmStreamSettingsRecord streams[2];
  // Only fields with choices get options. The fourth option carries the field's own stem, so an
  // answer stored in the wrong member shows up as, say, three-streamcodec where three-framerate
  // was expected.
  for (GmStreamSettingsRecord& s : streams)
    for (const CgiStreamField& f : CgiStreamFields())
      if (f.choices) (s.*f.option).options = {u"zero", u"one", u"two", std::u16string(u"three-") + text::Utf8ToUtf16(f.stem)};
  ReadStreamValues("ratecontrol1=2<br>streamcodec1=1<br>videores1=2<br>framerate1=3<br>vbrquality1=0<br>"
                   "bitrate1=2048<br>streamname1=RTSP://10.0.0.2/one<br>"
                   "ratecontrol2=1<br>streamcodec2=3<br>videores2=0<br>framerate2=1<br>vbrquality2=9<br>"
                   "bitrate2=256<br>streamname2=no address",
                   streams);
  const struct {
    int stream;
    StreamOption GmStreamSettingsRecord::*option;
    std::u16string expected;
  } cases[] = {
      {0, &GmStreamSettingsRecord::rateControl, u"CBR"},  {0, &GmStreamSettingsRecord::codec, u"one"},
      {0, &GmStreamSettingsRecord::resolution, u"two"},   {0, &GmStreamSettingsRecord::frameRate, u"three-framerate"},
      {0, &GmStreamSettingsRecord::quality, u"zero"},     {0, &GmStreamSettingsRecord::bitRate, u"2.048 Mbps"},
      {1, &GmStreamSettingsRecord::rateControl, u"VBR"},  {1, &GmStreamSettingsRecord::codec, u"three-streamcodec"},
      {1, &GmStreamSettingsRecord::resolution, u"zero"},  {1, &GmStreamSettingsRecord::frameRate, u"one"},
      {1, &GmStreamSettingsRecord::quality, u""},  // no option 9: nothing picked
      {1, &GmStreamSettingsRecord::bitRate, u"256 Kbps"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::u16string((streams[c.stream].*c.option).current), c.expected) << c.stream << " " << text::Utf16ToUtf8(c.expected);
  EXPECT_EQ(std::u16string(streams[0].streamUrl), u"RTSP://10.0.0.2/one");
  EXPECT_EQ(std::u16string(streams[1].streamUrl), u"");
}

TEST(CgiRepliesTest, AReplyOfBreaksOnlyIsReadInLinearTime) {
  // A reply of the whole size a camera may send, every line empty: replacing each
  // break in place moved the rest of the text once per break.
  std::string reply;
  // A break is four bytes long, so a quarter of the byte limit fills the reply completely.
  for (size_t i = 0; i < kMaxReplyBytes / 4; ++i) reply += "<br>";
  GmStreamSettingsRecord streams[2];
  const testsupport::WorkStopwatch reading;  // a loaded machine's wait for a processor not counted
  ReadStreamValues(reply, streams);
  EXPECT_LT(reading.ElapsedMs(), 10000);
  // With no bitrate in the reply the field is still written, as a rate of 0, and not left empty.
  EXPECT_EQ(std::u16string(streams[0].bitRate.current), u"0 Kbps");
}

TEST(EventPushTest, LocalAddressSharesTheLongestPrefix) {
  auto ip = [](int a, int b, int c, int d) { return static_cast<uint32_t>(a << 24 | b << 16 | c << 8 | d); };
  const struct {
    const char16_t* camera;
    std::vector<uint32_t> local;
    const char16_t* expected;
  } cases[] = {
      {u"192.168.1.20", {ip(127, 0, 0, 1), ip(10, 0, 0, 5), ip(192, 168, 1, 7)}, u"192.168.1.7"},
      {u"192.168.1.20", {ip(192, 168, 2, 9), ip(192, 168, 1, 7)}, u"192.168.1.7"},
      {u"192.168.1.20", {ip(192, 168, 2, 9), ip(192, 168, 3, 7)}, u"192.168.2.9"},
      {u"172.16.0.3", {ip(10, 0, 0, 5)}, u""},
      {u"127.0.0.9", {ip(127, 0, 0, 1)}, u""},
      {u"10.99.0.2", {ip(10, 99, 0, 1), ip(10, 99, 0, 2)}, u"10.99.0.2"},
      {u"camera.local", {ip(10, 0, 0, 5)}, u""},
      {u"10.0.0", {ip(10, 0, 0, 5)}, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseLocalAddress(c.camera, c.local), c.expected);
}

TEST(EventPushTest, RowChecksAndDetectorBits) {
  // A complete row that would be kept, so that in the cases below the schedule alone decides the
  // outcome.
  CameraEventViewRow row;
  row.iInd = 3;
  row.iChlId = 5;
  row.sIp = u"10.0.0.9";
  row.sPort = u"80";
  row.sLoginAcct = u"admin";
  row.sLoginPwd = u"pw";
  row.iIndHttpApiType = 2;
  // RecordingState is a set of bits. 6 is 2 + 4 and turns on md, 2 alone turns on no detector but
  // keeps the row, and 60 is 4 + 8 + 16 + 32 and turns on all four. A state of 0, or a number with
  // no comma after it, drops the row. In the weekly list 2, 14 and 32 combine to 46, which lacks
  // 16, the bit of td. A weekly entry without a state keeps its row with no detector on, while a
  // null list drops it.
  const struct {
    const char16_t* schedule;
    bool kept;
    int md, ad, td, di;
  } cases[] = {
      {u"{\"RecordingState\":6,\"x\":1}", true, 1, 0, 0, 0},
      {u"{\"RecordingState\":2,\"x\":1}", true, 0, 0, 0, 0},
      {u"{\"RecordingState\":60,\"x\":1}", true, 1, 1, 1, 1},
      {u"{\"RecordingState\":6}", false, 0, 0, 0, 0},
      {u"{\"RecordingState\":0,\"x\":1}", false, 0, 0, 0, 0},
      {u"{\"Other\":6,\"x\":1}", false, 0, 0, 0, 0},
      // A schedule record: the states of all its weekly schedules count, not the first alone.
      {u"{\"SingleScheduleList\":null,\"WeeklyScheduleList\":[{\"Cookie\":0,\"ERepeatSetting\":1,\"EndTime\":3600,"
       u"\"RecordingState\":2,\"StartTime\":0},{\"Cookie\":1,\"ERepeatSetting\":2,\"EndTime\":86400,"
       u"\"RecordingState\":14,\"StartTime\":0},{\"Cookie\":2,\"ERepeatSetting\":4,\"EndTime\":900,"
       u"\"RecordingState\":32,\"StartTime\":0}]}\n",
       true, 1, 1, 0, 1},
      {u"{\"SingleScheduleList\":null,\"WeeklyScheduleList\":null}\n", false, 0, 0, 0, 0},
      {u"{\"SingleScheduleList\":null,\"WeeklyScheduleList\":[{\"Cookie\":0,\"ERepeatSetting\":1,"
       u"\"EndTime\":3600,\"StartTime\":0}]}", true, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    row.ScheduleString = c.schedule;
    CameraEventRow out;
    ASSERT_EQ(CHttpIpcamEventSettings::OnQueryRow(row, &out), c.kept);
    // For a dropped row the contents of out mean nothing and are not looked at.
    if (!c.kept) continue;
    EXPECT_EQ(out.login.port, 80);
    EXPECT_EQ(out.login.family, 2);
    EXPECT_EQ(out.channel, 5);
    EXPECT_EQ(out.md, c.md);
    EXPECT_EQ(out.ad, c.ad);
    EXPECT_EQ(out.td, c.td);
    EXPECT_EQ(out.di, c.di);
  }
  // The schedule is cut off after the comma. It is not parsed as whole JSON, so this still counts
  // as state 6 and the row is kept.
  row.ScheduleString = u"{\"RecordingState\":6,";
  CameraEventRow out;
  // The device list keeps longer texts than the old row did (63 characters of password): all whole.
  CameraEventViewRow wide = row;
  // 60 letters plus a quote, an accented letter and a backslash make exactly 63 UTF-16 units, and
  // the last three would show any escaping or conversion on the way.
  wide.sLoginPwd = std::u16string(60, u'p') + u"\"é\\";
  wide.sLoginAcct = std::u16string(127, u'a');
  wide.sIp = u"camera-" + std::u16string(100, u'n');
  ASSERT_TRUE(CHttpIpcamEventSettings::OnQueryRow(wide, &out));
  EXPECT_EQ(out.login.password, *wide.sLoginPwd);
  EXPECT_EQ(out.login.user, *wide.sLoginAcct);
  EXPECT_EQ(out.login.host, *wide.sIp);
  // The plus sign turns each lambda into a plain function pointer. Without it every lambda has its
  // own type and the braced list could not be deduced.
  for (auto drop : {+[](CameraEventViewRow& r) { r.iInd.reset(); }, +[](CameraEventViewRow& r) { r.sIp = u""; },
                    +[](CameraEventViewRow& r) { r.sLoginPwd.reset(); },
                    +[](CameraEventViewRow& r) { r.iIndHttpApiType = 0; }}) {
    // A new copy for each drop, so that exactly one field is missing or empty and that field must
    // be the reason for the refusal.
    CameraEventViewRow r = row;
    drop(r);
    EXPECT_FALSE(CHttpIpcamEventSettings::OnQueryRow(r, &out));
  }
}

TEST(UrlPartsTest, OnlyPlainHttpAddresses) {
  UrlParts u;
  // The query is cut from the path. Without a port or path, as in the next address, 80 and "/" are
  // filled in, and the scheme may be in upper case.
  ASSERT_TRUE(CrackHttpUrl("http://10.0.0.2:8080/cgi-bin/upgrade.cgi?x=1", &u));
  EXPECT_EQ(u.host, "10.0.0.2");
  EXPECT_EQ(u.port, 8080);
  EXPECT_EQ(u.path, "/cgi-bin/upgrade.cgi");
  ASSERT_TRUE(CrackHttpUrl("HTTP://cam", &u));
  EXPECT_EQ(u.port, 80);
  EXPECT_EQ(u.path, "/");
  // Refused are other schemes, an empty host, a user name and password before the host, ports
  // outside 1 to 65535, stray brackets, and a space or control character in the host.
  for (const char* bad : {"", "ftp://x/", "http://", "http://u:p@x/", "http://x:0/", "http://x:99999/", "file:///etc",
                          "http://[[::1]/", "http://a]b/", "http://a\x7f/", "http://a b/"})
    EXPECT_FALSE(CrackHttpUrl(bad, &u)) << bad;
  ASSERT_TRUE(CrackHttpUrl("http://[fe80::1]:81/x", &u));
  // The brackets of an IPv6 address only separate it from the port and are not part of the host.
  EXPECT_EQ(u.host, "fe80::1");
}

TEST(UrlPartsTest, OnlyTheCamerasOwnAddressCounts) {
  // The named host has to match either the configured camera or the address actually connected to.
  // Names are compared without regard to case and IP addresses by value, so 0:0::1 equals ::1. The
  // short form 127.1 is not taken as an address, and an empty name matches nothing, not even an
  // empty camera.
  const struct {
    const char* named;
    const char* camera;
    const char* connected;
    bool own;
  } cases[] = {
      {"10.0.0.2", "10.0.0.2", "", true},
      {"10.0.0.2", "cam.lan", "10.0.0.2", true},   // the name reached this address
      {"CAM.lan", "cam.lan", "10.0.0.2", true},
      {"::1", "[::1]", "", true},
      {"0:0::1", "::1", "", true},                 // the same address spelled otherwise
      {"10.0.0.3", "10.0.0.2", "10.0.0.2", false},
      {"cam2.lan", "cam.lan", "10.0.0.2", false},
      {"localhost", "127.0.0.1", "127.0.0.1", false},  // a name is not resolved to match
      {"127.1", "127.0.0.1", "127.0.0.1", false},
      {"10.0.0.2", "", "", false},
      {"", "", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsCameraOwnAddress(c.named, c.camera, c.connected), c.own) << c.named << " / " << c.camera;
}
}  // namespace
