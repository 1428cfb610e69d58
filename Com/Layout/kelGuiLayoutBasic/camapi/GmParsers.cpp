#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "common/jsonmgr/JsonMgr.h"
#include "platform/gui/text.h"


int ParseVersion(const char16_t* text, VersionRecord* out) {
  if (!out) return 0;
  *out = VersionRecord{};
  if (!text || !*text) return 0;
  std::u16string_view t(text);
  size_t dots = 0;
  for (char16_t c : t) dots += c == u'.';
  if (dots >= 3) return 0;
  text::CopyToField(out->text, t);
  int32_t numbers[4];
  ParseVersionNumbers(t, numbers);
  out->count = static_cast<int32_t>(dots + 1);
  for (int i = 0; i < out->count; ++i) out->numbers[i] = numbers[i];
  return 1;
}

int CompareVersion(const VersionRecord& a, const VersionRecord& b) {
  int n = std::min(4, std::max(a.count, b.count));
  for (int i = 0; i < n; ++i) {
    if (a.numbers[i] > b.numbers[i]) return 1;
    if (a.numbers[i] < b.numbers[i]) return -1;
  }
  return 0;
}

namespace camapi {
namespace {
// The document reader with access to members of any node, not only the selected one.
class Doc : public CJsonMgr {
 public:
  // True when the text is a JSON object.
  bool Load(std::string_view text) { return LoadReply(this, text) && Root().isObject(); }
  static const Json::Value* M(const Json::Value* node, const char16_t* key) { return Member(node, key); }
  // A key path "a/b/c" from the root.
  const Json::Value* At(std::u16string_view path) const {
    const Json::Value* node = &Root();
    while (node && !path.empty()) {
      size_t slash = path.find(u'/');
      std::u16string key(path.substr(0, slash));
      node = Member(node, key.c_str());
      path = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
    }
    return node;
  }
  static bool Has(const Json::Value* node, const char16_t* key) { return Member(node, key) != nullptr; }
  static std::u16string Str(const Json::Value* node, const char16_t* key) {
    const Json::Value* m = Member(node, key);
    std::u16string s;
    if (m && !ReadString(*m, &s)) {
      int32_t v = 0;
      if (ReadInt(*m, &v)) s = text::Utf8ToUtf16(std::to_string(v));
    }
    return s;
  }
};

enum class Ok { AnyCase, Exact, ElseFail };

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// A reply's verdict, compared as its document wants: no setting, so no field table.
HRESULT CheckResult(const Doc& doc, const char16_t* key, Ok how) {
  const Json::Value* m = Doc::M(&doc.Root(), key);
  if (!m) return kErrBadReply;
  std::u16string value = m->isString() ? Doc::Str(&doc.Root(), key) : std::u16string();
  switch (how) {
    case Ok::AnyCase:
      return EqualsNoCase(value, u"OK") ? 0 : kErrNotOk;
    case Ok::Exact:
      return value == u"OK" ? 0 : kErrBadReply;
    case Ok::ElseFail:
      return value == u"OK" ? 0 : E_FAIL;
  }
  return E_FAIL;
}

template <size_t N>
void Put(char16_t (&field)[N], std::u16string_view s) {
  text::CopyToField(field, s);
}

void AppendOptions(const Json::Value* array, OptionList* list) {
  if (!array || !array->isArray()) return;
  for (const Json::Value& v : *array) {
    if (list->size() >= kMaxReplyListItems) return;
    if (!v.isString()) continue;
    std::u16string s = text::Utf8ToUtf16(v.asString());
    s.resize(text::U16CutPoint(s, kOptionTextMax));
    list->push_back(std::move(s));
  }
}
}  // namespace

bool LoadReply(CJsonMgr* doc, std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // Every value but the first follows a ',' or opens a container: counting those
  // outside strings bounds the values before jsoncpp builds them.
  size_t values = 1;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ',' || c == '[' || c == '{') {
      if (++values > kMaxReplyValues) {
        doc->Parse(std::string_view());
        return false;
      }
    }
  }
  return doc->Parse(text) == 1;
}

bool HasQuotedOk(std::string_view text) { return text.find("\"OK\"") != std::string_view::npos; }

bool IsLoginOk(std::string_view text) {
  Doc doc;
  return doc.Load(text) && CheckResult(doc, u"LoginResult", Ok::Exact) == 0;
}

HRESULT ParseLoginReply(std::string_view text, CameraInformation* info, const VersionRecord& minimum) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (!Doc::Has(&doc.Root(), u"LoginResult")) return kErrBadReply;
  if (CheckResult(doc, u"LoginResult", Ok::AnyCase) != 0) return DISP_E_UNKNOWNNAME;
  *info = CameraInformation{};
  LoginReply reply;
  ReadFields(&doc.Root(), LoginReplyFields(), reply, Missing::Default);
  Put(info->firmwareVersion, reply.firmwareVersion);
  if (!ParseVersion(reply.apiVersion.c_str(), &info->apiVersion)) return kErrNotOk;
  return CompareVersion(info->apiVersion, minimum) >= 0 ? 0 : kErrNotOk;
}

HRESULT ParseIPCameraCapability(std::string_view text, CameraInformation* info) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  ReadFields(&doc.Root(), CapabilityFields(), *info, Missing::Default);
  info->audioMode = (info->mic ? 1 : 0) | (info->speaker ? 2 : 0);
  return 0;
}

HRESULT ParseAdvancedCapability(std::string_view text, CameraSettingsRecord* rec) {
  if (text.empty() || !rec) return kErrNoText;
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetAdvancedCapabilityResult", Ok::AnyCase)) return hr;
  struct {
    const char16_t* block;
    std::span<const Field<ExposureOption>> item;
    std::deque<ExposureOption>* list;
  } lists[] = {{u"SupportGainBlock", GainOptionFields(), &rec->gainOptions},
               {u"SupportShutterMaxBlock", ShutterMaxOptionFields(), &rec->shutterMaxOptions},
               {u"SupportShutterMinBlock", ShutterMinOptionFields(), &rec->shutterMinOptions}};
  for (auto& l : lists) l.list->clear();
  for (auto& l : lists) {
    const Json::Value* a = Doc::M(&doc.Root(), l.block);
    if (!a || !a->isArray()) continue;
    for (const Json::Value& e : *a) {
      if (l.list->size() >= kMaxReplyListItems) break;
      // An item that is no object is kept empty, in its place.
      ExposureOption o;
      ReadFields(&e, l.item, o, Missing::Default);
      l.list->push_back(o);
    }
  }
  return 0;
}

HRESULT ParseAudioStreamSettings(std::string_view text, const char16_t* resultKey, AudioStreamSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, resultKey, Ok::AnyCase)) return hr;
  *out = AudioStreamSettings{};
  return ReadFields(doc.At(u"AudioStreamSettings"), AudioFields(), *out, Missing::Default);
}

HRESULT ParseAudioCapability(std::string_view text, AudioCapability* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetAudioStreamCapabilityResult", Ok::AnyCase)) return hr;
  *out = AudioCapability{};
  ReadFirstChoices(&doc.Root(), AudioCapabilityFields(), *out);
  return 0;
}

HRESULT ParseVideoStreamsCapability(std::string_view text, GmStreamSettingsRecord streams[2], int* elements) {
  if (elements) *elements = 0;
  streams[0].Reset();
  streams[1].Reset();
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* a = doc.At(u"StreamInfos/StreamInfo");
  if (!a || !a->isArray()) return kErrBadReply;
  if (elements) *elements = static_cast<int>(a->size());
  for (Json::ArrayIndex i = 0; i < a->size() && i < 2; ++i) {
    const Json::Value* e = &(*a)[i];
    GmStreamSettingsRecord& s = streams[i];
    ReadFields(e, StreamCapabilityFields(), s, Missing::Default);
    AppendOptions(Doc::M(e, u"SupportCodec"), &s.codec.options);
    AppendOptions(Doc::M(e, u"SupportResolution"), &s.resolution.options);
    AppendOptions(Doc::M(e, u"SupportRateControl"), &s.rateControl.options);
    AppendOptions(Doc::M(e, u"SupportVbrQuality"), &s.quality.options);
    AppendOptions(Doc::M(e, u"SupportCbrBitrate"), &s.bitRate.options);
  }
  return 0;
}

HRESULT ParseVideoStreamSettings(std::string_view text, GmStreamSettingsRecord streams[2]) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* a = doc.At(u"StreamSettings/StreamSetting");
  if (!a || !a->isArray()) return kErrBadReply;
  for (Json::ArrayIndex i = 0; i < a->size() && i < 2; ++i) {
    ReadFields(&(*a)[i], StreamFields(), streams[i], Missing::Default);
  }
  return 0;
}

HRESULT ParseCameraSettings(std::string_view text, ImageSettings* out, bool withResult) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (withResult) {
    if (HRESULT hr = CheckResult(doc, u"GetCameraSettingsResult", Ok::AnyCase)) return hr;
    *out = ImageSettings{};
  }
  return ReadFields(doc.At(u"CameraSettings"), ImageFields(), *out, Missing::Default);
}

HRESULT ParseAdvancedSettings(std::string_view text, const char16_t* resultKey, ExposureSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, resultKey, Ok::AnyCase)) return hr;
  *out = ExposureSettings{};
  return ReadFields(&doc.Root(), ExposureFields(), *out, Missing::Default);
}

HRESULT ParseEventDetectorsCapability(std::string_view text, EventDetectorsCapability* out) {
  if (!HasQuotedOk(text)) return E_NOTIMPL;
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  return ReadFields(&doc.Root(), DetectorFields(), *out, Missing::Default);
}

HRESULT ParseOsdSettings(std::string_view text, OsdSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetOSDSettingsResult", Ok::AnyCase)) return hr;
  return ReadFields(doc.At(u"OSDSettings"), OsdFields(), *out, Missing::Default);
}

HRESULT ParseMotionSettings(std::string_view text, MotionSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetMotionDetectionSettingsResult", Ok::AnyCase)) return hr;
  *out = MotionSettings{};
  ReadFields(&doc.Root(), MotionFields(), *out, Missing::Default);
  const Json::Value* a = doc.At(u"MotionDetection/MotionBlock");
  if (!a || !a->isArray()) return kErrBadReply;
  for (Json::ArrayIndex i = 0; i < a->size() && i < 3; ++i)
    ReadFields(&(*a)[i], MotionBlockFields(), out->blocks[i], Missing::Default);
  return 0;
}

HRESULT ParsePrivacyMaskSettings(std::string_view text, PrivacyMaskSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetPrivacyMaskSettingsResult", Ok::AnyCase)) return hr;
  *out = PrivacyMaskSettings{};
  const Json::Value* o = doc.At(u"PrivacyMaskSettings");
  if (!o || !o->isObject()) return kErrBadReply;
  ReadFields(o, PrivacyFields(), *out, Missing::Default);
  const Json::Value* a = Doc::M(o, u"MaskBlock");
  if (a && a->isArray()) {
    for (Json::ArrayIndex i = 0; i < a->size() && i < 4; ++i)
      ReadFields(&(*a)[i], MaskBlockFields(), out->blocks[i], Missing::Default);
  }
  return 0;
}

HRESULT Parse3DNRSettings(std::string_view text, CameraSettingsRecord* rec) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  rec->threeDnrSupported = rec->threeDnrOn = 0;
  if (HRESULT hr = CheckResult(doc, u"Get3DNRSettingsResult", Ok::Exact)) return hr;
  rec->threeDnrSupported = 1;
  return ReadFields(&doc.Root(), ThreeDnrFields(), *rec, Missing::RefuseAll);
}

HRESULT ParseAudioStreamSettingsLong(std::string_view text, AudioStreamSettingsLong* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  return ReadFields(doc.At(u"AudioStreamSettings"), AudioLongFields(), *out, Missing::Default);
}

HRESULT ParseTamperingSettings(std::string_view text, TamperingSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetTamperingDetectionSettingsResult", Ok::Exact)) return hr;
  return ReadFields(&doc.Root(), TamperingFields(), *out, Missing::RefuseAll);
}

HRESULT ParseEventActionSettings(std::string_view text, EventActionSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetEventActionSettingsResult", Ok::Exact)) return hr;
  return ReadFields(&doc.Root(), EventActionFields(), *out, Missing::StopHere);
}

HRESULT ParseTimeZones(std::string_view text, std::map<int32_t, std::u16string>* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* a = doc.At(u"TimeZones");
  if (!a || !a->isArray()) return kErrBadReply;
  for (const Json::Value& e : *a) {
    if (out->size() >= kMaxReplyListItems) break;
    // An item that is no object names zone 0 without a name, as it always did.
    TimeZoneEntry zone;
    ReadFields(&e, TimeZoneFields(), zone, Missing::Default);
    (*out)[zone.id] = std::move(zone.name);
  }
  return 0;
}

int ParseSlashDate(std::u16string_view t, DateTimeRecord* out) {
  *out = DateTimeRecord{};
  uint16_t* fields[] = {&out->year, &out->month, &out->day, &out->hour, &out->minute, &out->second};
  const char16_t seps[] = {u'/', u'/', u' ', u':', u':', 0};
  size_t pos = 0;
  for (int i = 0; i < 6 && pos <= t.size(); ++i) {
    size_t end = seps[i] ? t.find(seps[i], pos) : t.size();
    std::u16string_view part = t.substr(pos, end == std::u16string_view::npos ? std::u16string_view::npos : end - pos);
    int v = 0;
    for (char16_t c : part) {
      if (c < u'0' || c > u'9') break;
      v = v * 10 + (c - u'0');
      if (v > 65535) break;
    }
    *fields[i] = static_cast<uint16_t>(v);
    if (i == 1 && (out->year == 0 || out->month == 0)) return 0;
    if (end == std::u16string_view::npos) break;
    pos = end + 1;
  }
  return out->year && out->month ? 1 : 0;
}

HRESULT ParseSysTimeSetting(std::string_view text, SysTimeSettingsRecord* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetSysTimeSettingResult", Ok::ElseFail)) return hr;
  const Json::Value* r = &doc.Root();
  if (HRESULT hr = ReadFields(r, SysTimeFields(), *out, Missing::StopHere)) return hr;
  CameraClock clock;
  if (HRESULT hr = ReadFields(r, ClockFields(), clock, Missing::RefuseAll)) return hr;
  // The camera's numbers are any 32-bit values: the offsets are taken without overflow
  // (mktime then refuses what is no date).
  auto less = [](int32_t value, int32_t by) {
    return static_cast<int>(std::max<int64_t>(int64_t{value} - by, std::numeric_limits<int>::min()));
  };
  std::tm tm{};
  tm.tm_year = less(clock.year, 1900);
  tm.tm_mon = less(clock.month, 1);
  tm.tm_mday = clock.day;
  tm.tm_hour = clock.hour;
  tm.tm_min = clock.minute;
  tm.tm_sec = clock.second;
  tm.tm_isdst = 0;
  out->cameraTime = static_cast<int64_t>(std::mktime(&tm));
  if (!Doc::Has(r, u"CurrentSysTime")) return kErrBadReply;
  ParseSlashDate(Doc::Str(r, u"CurrentSysTime"), &out->currentSysTime);
  return 0;
}

HRESULT ParseSmtpSettings(std::string_view text, SmtpSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetSMTPSettingsResult", Ok::ElseFail)) return hr;
  return ReadFields(&doc.Root(), SmtpFields(), *out, Missing::StopHere);
}

HRESULT ParseFtpSettings(std::string_view text, FtpSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetFtpSettingsResult", Ok::ElseFail)) return hr;
  return ReadFields(&doc.Root(), FtpFields(), *out, Missing::StopHere);
}

HRESULT ParseSambaSettings(std::string_view text, SambaSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetSambaSettingsResult", Ok::ElseFail)) return hr;
  return ReadFields(&doc.Root(), SambaFields(), *out, Missing::StopHere);
}

HRESULT ParseNfsSettings(std::string_view text, NfsSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetNFSSettingsResult", Ok::ElseFail)) return hr;
  return ReadFields(&doc.Root(), NfsFields(), *out, Missing::StopHere);
}

HRESULT ParseProfileList(std::string_view text, CameraSettingsRecord* rec) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetProfileListResult", Ok::Exact)) return hr;
  if (HRESULT hr = ReadFields(&doc.Root(), ProfileCountFields(), *rec, Missing::RefuseAll)) return hr;
  const int32_t count = rec->profileCount;
  rec->profiles.assign(static_cast<size_t>(count), ProfileEntry{});
  const Json::Value* a = doc.At(u"ProfileList/Profile");
  if (!a || !a->isArray()) return kErrBadReply;
  for (Json::ArrayIndex i = 0; i < a->size() && i < static_cast<Json::ArrayIndex>(count); ++i)
    ReadFields(&(*a)[i], ProfileFields(), rec->profiles[i], Missing::Default);
  return 0;
}

HRESULT ParseFishEyeLayout(std::string_view text, FishEyeLayout* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetFishEyeLayoutSettingsResult", Ok::Exact)) return hr;
  const Json::Value* o = doc.At(u"FishEyeLayoutSettings");
  if (HRESULT hr = ReadFields(o, FishEyeLayoutFields(), *out, Missing::RefuseAll)) return hr;
  out->panels.assign(static_cast<size_t>(out->panelCount), FishEyePanel{});
  const Json::Value* a = Doc::M(o, u"Panel");
  if (!a || !a->isArray()) return kErrBadReply;
  for (Json::ArrayIndex i = 0; i < a->size() && i < out->panels.size(); ++i)
    ReadFields(&(*a)[i], FishEyePanelFields(), out->panels[i], Missing::Default);
  return 0;
}

HRESULT ParsePrivacyMaskMaxSize(std::string_view text, CameraSettingsRecord* rec) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* o = doc.At(u"PrivacyMaskMaxSize");
  if (!o || !o->isObject()) return kErrBadReply;
  return ReadFields(o, PrivacyMaxSizeFields(), *rec, Missing::Default);
}

HRESULT ParseFirmwareReleaseInfo(std::string_view text, FirmwareReleaseInfo* out) {
  if (text.empty()) return kErrNoText;
  std::memset(out, 0, sizeof *out);
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* r = &doc.Root();
  ReadFields(r, FirmwareReleaseFields(), *out, Missing::Default);
  if (CheckResult(doc, u"GetFirmwareReleaseInfoResult", Ok::AnyCase) != 0) return 0;
  out->available = 1;
  return ReadFields(Doc::M(r, u"available"), FirmwareAvailableFields(), *out, Missing::Default);
}

// A verdict and an address under keys the caller names: no setting, so no field table.
bool ParseTransferAddress(std::string_view text, const char16_t* resultKey, const char16_t* addressKey,
                          UrlParts* out) {
  Doc doc;
  if (!doc.Load(text) || doc.GetString(resultKey, u"") != u"OK") return false;
  return CrackHttpUrl(text::Utf16ToUtf8(doc.GetString(addressKey, u"")), out);
}

HRESULT ParseUploadVerdict(std::string_view page, bool firmware) {
  std::string text(page.substr(0, page.find('\0')));
  char verdict[256] = {};
  std::sscanf(text.c_str(), "%*s %*s document.write(\"%255[a-zA-Z !]\"", verdict);
  std::string_view v(verdict);
  if (v.empty()) return E_FAIL;
  if (v.find(firmware ? "Error" : "ERROR") != std::string_view::npos) return E_FAIL;
  return 0;
}
}  // namespace camapi
