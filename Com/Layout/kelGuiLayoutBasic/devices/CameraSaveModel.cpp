/*
 * Works out, from plain values and without widgets, what saving a camera form means.
 * CheckCameraForm stops at the first problem; FillCameraRecord and PlanCameraSave take the form as
 * it comes, so the check belongs before them. PlanCameraSave compares the form with the camera's
 * settings and with what the combos first showed, writes the new values into the settings objects
 * it was given and lists the requests. DescribeCameraFailure stands apart and turns a result code
 * into a text id with its argument.
 */
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraSaveModel.h"

#include <QString>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// A null b compares as an empty string.
bool SameNoCase(const std::u16string& a, const char16_t* b) {
  return Q(a).compare(b ? QString::fromUtf16(b) : QString(), Qt::CaseInsensitive) == 0;
}
}  // namespace

FormProblem CheckCameraForm(const CameraForm& f, const std::function<bool(const std::u16string&)>& duplicate,
                            const FormCheck& check) {
  auto problem = [](FormProblem::Kind kind, uint32_t field = 0) {
    FormProblem p;
    p.kind = kind;
    p.field = field;
    return p;
  };
  if (f.name.empty()) return problem(FormProblem::kEmpty, txt::kName);
  // An empty duplicate function skips this test.
  if (duplicate && duplicate(f.name)) return problem(FormProblem::kDuplicate);
  if (f.ip.empty()) return problem(FormProblem::kEmpty, txt::kIpAddress);
  if (!IsValidHostIpv4(f.ip.c_str(), 0)) return problem(FormProblem::kIncorrect, txt::kIpAddress);
  if (f.port.empty()) return problem(FormProblem::kEmpty, txt::kHttpPort);
  // toInt gives 0 for text that is no number, so "abc" fails the range test just as "0" and
  // "70000" do.
  const int port = Q(f.port).toInt();
  if (port < 1 || port > 65535) {
    FormProblem p = problem(FormProblem::kRange, txt::kHttpPort);
    p.low = 1;
    p.high = 65535;
    return p;
  }
  if (f.user.empty()) return problem(FormProblem::kEmpty, txt::kUsername);
  if (f.password.empty()) return problem(FormProblem::kEmpty, txt::kPassword);
  // The rows refer to the form's own strings, so nothing is copied until a problem is found. Their
  // order decides which field is reported first; user and password share one set.
  const struct {
    const std::u16string& text;
    std::u16string_view set;
  } texts[] = {{f.name, kForbiddenChars1}, {f.ip, kForbiddenChars2}, {f.user, kForbiddenChars3},
               {f.password, kForbiddenChars3}};
  for (const auto& t : texts)
    if (FirstForbiddenChar(Q(t.text), t.set) != 0) {
      FormProblem p = problem(FormProblem::kForbidden);
      p.text = t.text;
      p.set = t.set;
      return p;
    }
  // A login check ends here, because the stream combos may still be empty at that point.
  if (!check.full) return {};
  // With a family known, only a missing pick can still stop the save. Without one, a filled codec
  // combo means the settings were shown but belong to no family, and an empty one that they have
  // yet to be read.
  if (check.family != kFamilyUnknown) return check.streamPicked ? FormProblem{} : problem(FormProblem::kGetSettingsFirst);
  return problem(check.settingsShown ? FormProblem::kUnrecognised : FormProblem::kGetSettingsFirst);
}

void FillCameraRecord(const CameraForm& f, int32_t family, std::u16string_view udn, const CDbSqlite_CodeList* codecs,
                      const CDbSqlite_CodeList* rateControls, DeviceRow* row) {
  DeviceRow& r = *row;
  text::CopyToField(r.sUniqID, udn);
  // Hashed from the record's field after the copy, so the key belongs to the id as it is stored.
  r.uniqKey = HashUniqueId(r.sUniqID);
  text::CopyToField(r.sName, f.name);
  text::CopyToField(r.sIp, f.ip);
  text::CopyToField(r.sPort, f.port);
  text::CopyToField(r.sLoginAcct, f.user);
  text::CopyToField(r.sLoginPwd, f.password);
  text::CopyToField(r.sModalName, f.model);
  r.iIndDeviceGroup = f.group;
  // Without a code list the id is stored as -1; the rate control below does the same.
  r.iIndVideoCodec = codecs ? codecs->FindIdByName(f.picks.codec.c_str()) : -1;
  text::CopyToField(r.sResolution, f.picks.resolution);
  r.iFps = Q(f.picks.fps).toInt();
  r.iIndRateCtrlType = rateControls ? rateControls->FindIdByName(f.picks.rateControl.c_str()) : -1;
  text::CopyToField(r.sRateCtrlSpeed, f.picks.speed);
  r.iGop = f.gop;
  r.iIndHttpApiType = family;
}

CameraSavePlan PlanCameraSave(int32_t family, const CameraForm& f, const CameraFormAtFill& atFill,
                              CCameraSettingBase& s, CCameraSetting_GM* gm) {
  CameraSavePlan plan;
  if (family == kFamilyCgi) gm = nullptr;  // the picture and 3DNR are the JSON family's

  // The picture: flicker and mirror are this dialog's; the rest goes back as the camera has it.
  if (gm) {
    ImageSettings& im = gm->rec.image;
    // One changed index is enough to send the body, which is built from all of im and so repeats
    // the untouched picture values.
    if (f.flicker != im.flicker.value || f.mirror != im.mirror.value) {
      im.flicker.value = f.flicker;
      im.mirror.value = f.mirror;
      plan.requests.push_back({u"/json/SetCameraSettings", text::Utf8ToUtf16(camapi::ImageBody(im)), 0});
    }
  }
  const bool threeDnrChanged =
      gm && gm->rec.threeDnrSupported && atFill.threeDnr >= 0 && f.threeDnr != atFill.threeDnr;

  // The stream: what the operator changed and the camera does not have already. A camera whose
  // current value is not among those it offers shows another one; an untouched form sends nothing.
  const CameraStreamPicks& picks = f.picks;
  const bool touched = picks != atFill.picks;
  // Suppose the camera runs at 12 fps but the combo could only show 15. Left alone, that sends
  // nothing; once any other pick changes, touched is true and 15 against 12 counts as a change
  // too.
  auto differs = [&](int type, const std::u16string& now) { return touched && !SameNoCase(now, s.GetValue(type, 0)); };
  const bool cbr = SameNoCase(picks.rateControl, u"CBR");
  const bool codecChanged = differs(kSetCodec, picks.codec);
  const bool resolutionChanged = differs(kSetResolution, picks.resolution);
  const bool rateChanged = differs(kSetRateControl, picks.rateControl);
  // The speed pick is a bit rate under CBR and a quality otherwise, so it is compared with, and
  // later written to, the matching setting.
  const bool streamChanged = codecChanged || resolutionChanged || rateChanged || differs(kSetFrameRate, picks.fps) ||
                             differs(cbr ? kSetBitRate : kSetQuality, picks.speed);
  plan.major = codecChanged || resolutionChanged || (family == kFamilyCgi && rateChanged);

  if (streamChanged) {
    // All five values go in, not just the changed one, because BuildStreamQuery writes the request
    // from the settings object.
    s.SetValue(kSetFrameRate, picks.fps.c_str(), 0);
    s.SetValue(kSetCodec, picks.codec.c_str(), 0);
    s.SetValue(kSetResolution, picks.resolution.c_str(), 0);
    s.SetValue(kSetRateControl, picks.rateControl.c_str(), 0);
    s.SetValue(cbr ? kSetBitRate : kSetQuality, picks.speed.c_str(), 0);
    std::u16string query;
    if (s.BuildStreamQuery(0, &query, 0) != 0) {
      plan.failed = true;
      plan.requests.clear();
      return plan;
    }
    // The CGI family carries the query as the path with an empty body; the JSON family has a fixed
    // path and takes the query as its body.
    if (family == kFamilyCgi) plan.requests.push_back({query, std::u16string(), plan.major ? 1 : 0});
    else plan.requests.push_back({u"/json/SetVideoStreamSettingsByID", query, 0});
  }
  if (threeDnrChanged) {
    // Entry 0 of the 3DNR combo means on, so index 0 is stored as 1 and index 1 as 0.
    gm->rec.threeDnrOn = f.threeDnr == 0 ? 1 : 0;
    plan.requests.push_back({u"/json/Set3DNRSettings", text::Utf8ToUtf16(camapi::ThreeDnrBody(gm->rec)), 0});
  }
  return plan;
}

CameraFailureNotice DescribeCameraFailure(HRESULT result, const CameraLogin& camera) {
  using namespace camapi;
  // The JSON family is asked on a port of its own: the notice names the one asked.
  const std::u16string at = camera.host + u":" + text::Utf8ToUtf16(std::to_string(CameraHttpApiFacade::PortAsked(camera)));
  switch (result) {
    case kErrNoAnswer:
      return {txt::kCameraNoAnswer, at};
    case kErrLoginRefused:
    case kErrNotAuthenticated:
    case kErrLoginNotOk:
    case DISP_E_UNKNOWNNAME:
      return {txt::kWrongLogin, {}};
    case kErrReplyTooLarge:
      return {txt::kCameraReplyTooLarge, at};
    case kErrBadReply:
    case kErrEmptyStreamList:
    case TYPE_E_UNSUPFORMAT:
      return {txt::kCameraReplyNotUnderstood, at};
    case kErrHttp:
      return {txt::kCameraAnsweredError, at};
    default:
      return {txt::kTransactionFailed, {}};
  }
}
