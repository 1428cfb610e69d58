// The camera dialog's save without its window: the form's checks, the record and the requests.
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraSaveModel.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {
// A baseline that passes the checks, so each case spoils just one thing. The picks are codec,
// resolution, rate control, frame rate and speed, in that order, and they repeat what JsonCamera()
// streams; change one side without the other and the untouched case would plan a request.
CameraForm GoodForm() {
  CameraForm f;
  f.name = u"Gate";
  f.ip = u"192.168.1.20";
  f.port = u"80";
  f.user = u"admin";
  f.password = u"secret";
  f.picks = {u"H264", u"1280x720", u"VBR", u"30", u"Good"};
  f.flicker = 0;
  f.mirror = 0;
  // An index into the 3DNR choices, not a flag: 0 is on and 1 is off, so the baseline leaves 3DNR
  // off.
  f.threeDnr = 1;
  return f;
}

// Members not set here keep their defaults. The comparison is of whole problems, so a check that
// filled in a range or a text where none belongs would fail its case too.
FormProblem Problem(FormProblem::Kind kind, uint32_t field = 0) {
  FormProblem p;
  p.kind = kind;
  p.field = field;
  return p;
}

TEST(CameraSaveModelTest, TheFirstFailingCheckIsTheOneShown) {
  // With full unset only the name, address, port, user and password are checked, as the last case
  // shows: it has no settings at all and still passes.
  const FormCheck login{};  // the login's checks only
  FormCheck saving;
  saving.full = true;
  saving.family = kFamilyJson;
  saving.streamPicked = true;
  // One expected value serves port 0, port 65536 and the non-numeric "8o": text that is no number
  // is reported as out of range, not as a kind of its own.
  FormProblem range = Problem(FormProblem::kRange, txt::kHttpPort);
  range.low = 1;
  range.high = 65535;
  // The problem carries the whole text of the field and the set it was checked against, not the
  // single character found. The name is held to a different set than the user and password, which
  // is why @ fails in a name but passes in a password.
  auto forbidden = [](std::u16string text, std::u16string_view set) {
    FormProblem p = Problem(FormProblem::kForbidden);
    p.text = std::move(text);
    p.set = set;
    return p;
  };
  // The changes are lambdas without captures, since only those convert to a plain function
  // pointer. An expected value of {} is a default FormProblem, meaning the form is accepted. The
  // order of the checks matters where two things are wrong: "name first" has an empty name and a
  // bad address, and the name must win.
  const struct {
    const char* what;
    void (*change)(CameraForm&);
    FormCheck check;
    FormProblem expected;
  } cases[] = {
      {"good, login", [](CameraForm&) {}, login, {}},
      {"good, save", [](CameraForm&) {}, saving, {}},
      {"no name", [](CameraForm& f) { f.name.clear(); }, login, Problem(FormProblem::kEmpty, txt::kName)},
      {"name taken", [](CameraForm& f) { f.name = u"Taken"; }, login, Problem(FormProblem::kDuplicate)},
      {"name first", [](CameraForm& f) { f.name.clear(); f.ip = u"x"; }, login, Problem(FormProblem::kEmpty, txt::kName)},
      {"no address", [](CameraForm& f) { f.ip.clear(); }, login, Problem(FormProblem::kEmpty, txt::kIpAddress)},
      {"bad address", [](CameraForm& f) { f.ip = u"300.1.1.1"; }, login, Problem(FormProblem::kIncorrect, txt::kIpAddress)},
      {"no port", [](CameraForm& f) { f.port.clear(); }, login, Problem(FormProblem::kEmpty, txt::kHttpPort)},
      {"port 0", [](CameraForm& f) { f.port = u"0"; }, login, range},
      {"port 65536", [](CameraForm& f) { f.port = u"65536"; }, login, range},
      {"port not a number", [](CameraForm& f) { f.port = u"8o"; }, login, range},
      {"no user", [](CameraForm& f) { f.user.clear(); }, login, Problem(FormProblem::kEmpty, txt::kUsername)},
      {"no password", [](CameraForm& f) { f.password.clear(); }, login, Problem(FormProblem::kEmpty, txt::kPassword)},
      {"name with @", [](CameraForm& f) { f.name = u"G@te"; }, login, forbidden(u"G@te", kForbiddenChars1)},
      {"name with a direction control", [](CameraForm& f) { f.name = u"Ga\u202Ete"; }, login,
       forbidden(u"Ga\u202Ete", kForbiddenChars1)},
      {"user with #", [](CameraForm& f) { f.user = u"ad#min"; }, login, forbidden(u"ad#min", kForbiddenChars3)},
      {"password with a quote", [](CameraForm& f) { f.password = u"se'cret"; }, login,
       forbidden(u"se'cret", kForbiddenChars3)},
      {"password may hold @", [](CameraForm& f) { f.password = u"p@ss"; }, login, {}},
      {"settings not all picked", [](CameraForm&) {}, FormCheck{true, kFamilyJson, false, true},
       Problem(FormProblem::kGetSettingsFirst)},
      {"settings never read", [](CameraForm&) {}, FormCheck{true, kFamilyUnknown, false, false},
       Problem(FormProblem::kGetSettingsFirst)},
      {"settings of an unknown camera", [](CameraForm&) {}, FormCheck{true, kFamilyUnknown, true, true},
       Problem(FormProblem::kUnrecognised)},
      {"login checks skip the settings", [](CameraForm&) {}, FormCheck{false, kFamilyUnknown, false, false}, {}},
  };
  for (const auto& c : cases) {
    // A fresh form for each case, so that one case's damage does not reach the next.
    CameraForm f = GoodForm();
    c.change(f);
    // The lambda plays the list of existing cameras, in which just "Taken" is in use.
    const FormProblem got = CheckCameraForm(f, [](const std::u16string& name) { return name == u"Taken"; }, c.check);
    EXPECT_EQ(got, c.expected) << c.what << ": kind " << got.kind << " field " << got.field;
  }
}

TEST(CameraSaveModelTest, TheRecordTakesTheForm) {
  CameraForm f = GoodForm();
  f.model = u"IP-7";
  f.group = 4;
  f.gop = 29;
  // The form holds the rate as text and the record as a number: "25" must arrive as 25.
  f.picks.fps = u"25";
  f.picks.speed = u"4 M";
  DeviceRow row;
  // The two null pointers are the code lists. Without them the record is still filled, but the
  // codec has no id to look up and gets -1.
  FillCameraRecord(f, kFamilyCgi, u"uuid:1234", nullptr, nullptr, &row);
  EXPECT_EQ(std::u16string(row.sName), u"Gate");
  EXPECT_EQ(std::u16string(row.sIp), u"192.168.1.20");
  EXPECT_EQ(std::u16string(row.sPort), u"80");
  EXPECT_EQ(std::u16string(row.sLoginAcct), u"admin");
  EXPECT_EQ(std::u16string(row.sLoginPwd), u"secret");
  EXPECT_EQ(std::u16string(row.sModalName), u"IP-7");
  EXPECT_EQ(std::u16string(row.sUniqID), u"uuid:1234");
  // The key must come from HashUniqueId, because a camera found by the search is matched to the
  // stored ones by that same hash.
  EXPECT_EQ(row.uniqKey, HashUniqueId(u"uuid:1234"));
  EXPECT_EQ(row.iIndDeviceGroup, 4);
  EXPECT_EQ(row.iGop, 29);
  EXPECT_EQ(row.iFps, 25);
  EXPECT_EQ(std::u16string(row.sResolution), u"1280x720");
  EXPECT_EQ(std::u16string(row.sRateCtrlSpeed), u"4 M");
  EXPECT_EQ(row.iIndVideoCodec, -1);  // no code list: no id
  EXPECT_EQ(row.iIndHttpApiType, kFamilyCgi);
}

// A JSON-family camera as read: 30 fps H264 VBR "Good", 3DNR offered and off, the picture as set.
std::unique_ptr<CCameraSetting_GM> JsonCamera() {
  auto gm = std::make_unique<CCameraSetting_GM>();
  CameraSettingsRecord& r = gm->rec;
  r.valid = 1;
  GmStreamSettingsRecord& s = r.streams[0];
  text::CopyToField(s.codec.current, u"H264");
  text::CopyToField(s.resolution.current, u"1280x720");
  text::CopyToField(s.rateControl.current, u"VBR");
  text::CopyToField(s.quality.current, u"Good");
  text::CopyToField(s.bitRate.current, u"2 M");
  // Here the camera's rate is a number, while the form's pick is the text "30"; the other stream
  // values are text on both sides.
  s.fps = 30;
  r.image.brightness.value = 55;
  r.image.saturation.value = 45;
  // Without this flag no 3DNR request is planned, whatever the form says.
  r.threeDnrSupported = 1;
  return gm;
}

// Request bodies are UTF-16 and the parser wants UTF-8, hence the conversion. A body that does not
// parse is reported with its text but does not stop the test, since a fatal assertion cannot be
// used in a function that returns a value.
Json::Value JsonOf(const std::u16string& body) {
  Json::Value v;
  std::string errors;
  const std::string text = text::Utf16ToUtf8(body);
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << text;
  return v;
}

TEST(CameraSaveModelTest, AJsonCameraGetsWhatTheOperatorChangedInOrder) {
  // What the dialog displayed after reading the camera: the picks and the 3DNR index, here 1 for
  // off. The stream and 3DNR requests depend on how the form differs from this.
  const CameraFormAtFill shown{GoodForm().picks, 1};
  const struct {
    const char* what;
    void (*change)(CameraForm&);
    // The expected paths are in sending order: picture, stream, 3DNR. For this family a new codec
    // or resolution makes the change major, while frame rate, quality and rate control do not.
    std::vector<const char16_t*> paths;
    bool major;
  } cases[] = {
      {"untouched", [](CameraForm&) {}, {}, false},
      {"mirror", [](CameraForm& f) { f.mirror = 2; }, {u"/json/SetCameraSettings"}, false},
      {"frame rate", [](CameraForm& f) { f.picks.fps = u"25"; }, {u"/json/SetVideoStreamSettingsByID"}, false},
      {"quality", [](CameraForm& f) { f.picks.speed = u"Excellent"; }, {u"/json/SetVideoStreamSettingsByID"}, false},
      {"codec", [](CameraForm& f) { f.picks.codec = u"MJPEG"; }, {u"/json/SetVideoStreamSettingsByID"}, true},
      {"resolution", [](CameraForm& f) { f.picks.resolution = u"640x360"; }, {u"/json/SetVideoStreamSettingsByID"}, true},
      {"rate control only restarts the CGI family", [](CameraForm& f) { f.picks.rateControl = u"CBR"; f.picks.speed = u"2 M"; },
       {u"/json/SetVideoStreamSettingsByID"}, false},
      {"codec case only", [](CameraForm& f) { f.picks.codec = u"h264"; }, {}, false},
      {"3DNR on", [](CameraForm& f) { f.threeDnr = 0; }, {u"/json/Set3DNRSettings"}, false},
      {"everything", [](CameraForm& f) { f.flicker = 1; f.picks.codec = u"MJPEG"; f.threeDnr = 0; },
       {u"/json/SetCameraSettings", u"/json/SetVideoStreamSettingsByID", u"/json/Set3DNRSettings"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Planning writes into this record, so each case needs its own camera.
    auto gm = JsonCamera();
    CameraForm f = GoodForm();
    c.change(f);
    const CameraSavePlan plan = PlanCameraSave(kFamilyJson, f, shown, *gm, gm.get());
    EXPECT_FALSE(plan.failed);
    EXPECT_EQ(plan.major, c.major);
    // Fatal, because the loop below indexes the planned requests by the expected count.
    ASSERT_EQ(plan.requests.size(), c.paths.size());
    for (size_t i = 0; i < c.paths.size(); ++i) {
      const CameraRequest& q = plan.requests[i];
      EXPECT_EQ(q.path, c.paths[i]);
      EXPECT_EQ(q.async, 0);
      const Json::Value body = JsonOf(q.body);
      if (q.path == u"/json/SetCameraSettings") {
        // The dialog's two values, the rest as the camera has them; every value a number.
        const Json::Value& p = body["CameraSettings"];
        EXPECT_EQ(p["Flicker"], f.flicker);
        EXPECT_EQ(p["Mirror"], f.mirror);
        EXPECT_EQ(p["Brightness"], 55);
        EXPECT_EQ(p["Saturation"], 45);
        // The plan also updates the record it was handed, so that it agrees with what is about to
        // be sent.
        EXPECT_EQ(gm->rec.image.mirror.value, f.mirror);
      } else if (q.path == u"/json/SetVideoStreamSettingsByID") {
        EXPECT_EQ(body["Codec"].asString(), text::Utf16ToUtf8(f.picks.codec));
        // asString turns a JSON number into text, so a numeric 25 compares equal to the form's
        // "25".
        EXPECT_EQ(body["FPS"].asString(), text::Utf16ToUtf8(f.picks.fps));
        EXPECT_EQ(body["RateControl"].asString(), text::Utf16ToUtf8(f.picks.rateControl));
      } else {
        // The index is turned into a flag: choice 0 goes out as Enable true and is kept in the
        // record as 1.
        EXPECT_EQ(body["Enable"], true);
        EXPECT_EQ(gm->rec.threeDnrOn, 1);
      }
    }
  }
}

TEST(CameraSaveModelTest, AnUntouchedStreamIsNeverSetEvenWhenTheComboShowsAnother) {
  // The camera streams 30 fps, which it does not offer: the combo showed 15.
  auto gm = JsonCamera();
  CameraForm f = GoodForm();
  f.picks.fps = u"15";
  // The form and the fill state both say 15, so nothing counts as changed although the camera's
  // own rate is 30. Comparing with the camera instead would send a stream nobody touched.
  const CameraSavePlan untouched = PlanCameraSave(kFamilyJson, f, {f.picks, 1}, *gm, gm.get());
  EXPECT_TRUE(untouched.requests.empty());
  // Touching another value sends the stream with the shown rate.
  f.picks.speed = u"Excellent";
  const CameraSavePlan touched = PlanCameraSave(kFamilyJson, f, {GoodForm().picks, 1}, *gm, gm.get());
  ASSERT_EQ(touched.requests.size(), 1u);
  EXPECT_EQ(JsonOf(touched.requests[0].body)["FPS"], 15);
  // A camera without 3DNR gets no 3DNR request whatever the combo shows.
  gm = JsonCamera();
  // The form's index 0 differs from the fill's 1, which would normally send a request; the missing
  // support alone holds it back.
  gm->rec.threeDnrSupported = 0;
  f = GoodForm();
  f.threeDnr = 0;
  EXPECT_TRUE(PlanCameraSave(kFamilyJson, f, {f.picks, 1}, *gm, gm.get()).requests.empty());
  // This camera does support 3DNR, but with -1 as the index at fill and no record to update, the
  // form's 0 still plans nothing.
  EXPECT_TRUE(PlanCameraSave(kFamilyJson, f, {f.picks, -1}, *JsonCamera(), nullptr).requests.empty());
}

TEST(CameraSaveModelTest, ACgiCameraGetsItsQueryAndWaitsOnARateControlChange) {
  CCameraSetting_Ti ti;
  // Marks the settings as read; the unread camera at the end lacks it and its plan fails.
  ti.valid = 1;
  GmStreamSettingsRecord& s = ti.streams[0];
  s.codec.options = {u"H264", u"MJPEG"};
  s.resolution.options = {u"1280x720", u"640x360"};
  s.frameRate.options = {u"30", u"25"};
  s.rateControl.options = {u"CBR", u"VBR"};  // the CGI family names CBR first
  s.quality.options = {u"Good", u"Excellent"};
  text::CopyToField(s.codec.current, u"H264");
  text::CopyToField(s.resolution.current, u"1280x720");
  text::CopyToField(s.frameRate.current, u"30");
  text::CopyToField(s.rateControl.current, u"VBR");
  text::CopyToField(s.quality.current, u"Good");
  CameraForm f = GoodForm();
  f.picks.rateControl = u"CBR";
  f.picks.speed = u"2 Mbps";
  f.mirror = 1;     // the picture is the JSON family's: not sent
  f.threeDnr = 0;   // nor 3DNR
  auto gm = JsonCamera();
  const CameraSavePlan plan = PlanCameraSave(kFamilyCgi, f, {GoodForm().picks, 1}, ti, gm.get());
  EXPECT_TRUE(plan.major);
  ASSERT_EQ(plan.requests.size(), 1u);
  // Codec, resolution and frame rate go out as positions in the option lists, each 0 here. Rate
  // control does not: CBR is first in its list yet is sent as 2. The bit rate "2 Mbps" becomes
  // 2000.
  EXPECT_EQ(plan.requests[0].path, u"streamcodec1=0&videores1=0&framerate1=0&ratecontrol1=2&bitrate1=2000");
  EXPECT_TRUE(plan.requests[0].body.empty());
  // Unlike the JSON requests, which carry 0 here and a body, this one has everything in its path.
  EXPECT_EQ(plan.requests[0].async, 1);
  // The form asked for mirror 1, but nothing was sent for it, so the JSON record must keep its 0.
  EXPECT_EQ(gm->rec.image.mirror.value, 0);
  // Settings never read: the stream cannot be written and nothing goes.
  CCameraSetting_Ti unread;
  const CameraSavePlan failed = PlanCameraSave(kFamilyCgi, f, {GoodForm().picks, 1}, unread, nullptr);
  // An empty request list alone also means that nothing changed, so the flag is what tells a
  // failed plan from an untouched form.
  EXPECT_TRUE(failed.failed);
  EXPECT_TRUE(failed.requests.empty());
}
}  // namespace
