#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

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
  static int32_t Int(const Json::Value* node, const char16_t* key, int32_t def = 0) {
    const Json::Value* m = Member(node, key);
    int32_t v = def;
    if (m && !ReadInt(*m, &v)) v = def;
    return v;
  }
  static int32_t Bool(const Json::Value* node, const char16_t* key, int32_t def = 0) {
    const Json::Value* m = Member(node, key);
    if (!m) return def;
    if (m->isBool()) return m->asBool() ? 1 : 0;
    int32_t v = 0;
    return ReadInt(*m, &v) ? (v != 0) : def;
  }
  static std::u16string Str(const Json::Value* node, const char16_t* key) {
    const Json::Value* m = Member(node, key);
    std::u16string s;
    if (m && !ReadString(*m, &s)) {
      int32_t v = 0;
      if (ReadInt(*m, &v)) s = text::Utf8ToUtf16(std::to_string(v));
    }
    return s;
  }
  // A member read as an integer and kept as its decimal text.
  static std::u16string NumText(const Json::Value* node, const char16_t* key) {
    const Json::Value* m = Member(node, key);
    int32_t v = 0;
    if (m && ReadInt(*m, &v)) return text::Utf8ToUtf16(std::to_string(v));
    std::u16string s;
    if (m && ReadString(*m, &s)) return text::Utf8ToUtf16(std::to_string(std::atoi(text::Utf16ToUtf8(s).c_str())));
    return u"0";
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
  Put(info->firmwareVersion, Doc::Str(&doc.Root(), u"FirmwareVersion"));
  std::u16string api = Doc::Str(&doc.Root(), u"APIVersion");
  if (!ParseVersion(api.c_str(), &info->apiVersion)) return kErrNotOk;
  return CompareVersion(info->apiVersion, minimum) >= 0 ? 0 : kErrNotOk;
}

HRESULT ParseIPCameraCapability(std::string_view text, CameraInformation* info) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* r = &doc.Root();
  info->wlan = Doc::Int(r, u"WlanSupport");
  info->threeDnr = Doc::Int(r, u"3DNRSupport");
  info->lowLight = Doc::Int(r, u"LowLightSupport");
  info->manualExposure = Doc::Int(r, u"ExposureManualSupport");
  info->wdr = Doc::Int(r, u"WDRSupport");
  info->privacyMask = Doc::Int(r, u"PrivacyMaskSupport");
  info->mic = Doc::Int(r, u"MicSupport");
  info->speaker = Doc::Int(r, u"SpeakerSupport");
  info->audioMode = (info->mic ? 1 : 0) | (info->speaker ? 2 : 0);
  info->digitalOutput = Doc::Int(r, u"DigitalOutputSupport");
  info->eventControl = Doc::Int(r, u"APIEventControlSupport");
  info->sdRecording = Doc::Int(r, u"SDRecordSupport");
  info->audioAlarm = Doc::Int(r, u"AudioAlarmSupport");
  info->aac = Doc::Int(r, u"AACSupport");
  info->fishEye = Doc::Int(r, u"FishEyeSupport");
  return 0;
}

HRESULT ParseAdvancedCapability(std::string_view text, CameraSettingsRecord* rec) {
  if (text.empty() || !rec) return kErrNoText;
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetAdvancedCapabilityResult", Ok::AnyCase)) return hr;
  struct {
    const char16_t* block;
    const char16_t* name;
    std::deque<ExposureOption>* list;
  } lists[] = {{u"SupportGainBlock", u"Gain", &rec->gainOptions},
               {u"SupportShutterMaxBlock", u"ShutterMax", &rec->shutterMaxOptions},
               {u"SupportShutterMinBlock", u"ShutterMin", &rec->shutterMinOptions}};
  for (auto& l : lists) l.list->clear();
  for (auto& l : lists) {
    const Json::Value* a = Doc::M(&doc.Root(), l.block);
    if (!a || !a->isArray()) continue;
    for (const Json::Value& e : *a) {
      if (l.list->size() >= kMaxReplyListItems) break;
      ExposureOption o;
      Put(o.text, Doc::Str(&e, l.name));
      o.value = Doc::Int(&e, u"Value");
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
  const Json::Value* o = doc.At(u"AudioStreamSettings");
  if (!o || !o->isObject()) return kErrBadReply;
  out->enable = Doc::Int(o, u"Enable");
  out->inputEnable = Doc::Int(o, u"InputEnable");
  out->outputEnable = Doc::Int(o, u"OutputEnable");
  out->inputGain = Doc::Int(o, u"InputGain");
  out->outputVolume = Doc::Int(o, u"OutputVolume");
  out->alarmLevel = Doc::Int(o, u"AlarmLevel");
  Put(out->codec, Doc::Str(o, u"Codec"));
  out->bitRate = Doc::Int(o, u"Bitrate");
  out->sampleRate = Doc::Int(o, u"SampleRate");
  return 0;
}

HRESULT ParseAudioCapability(std::string_view text, AudioCapability* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetAudioStreamCapabilityResult", Ok::AnyCase)) return hr;
  *out = AudioCapability{};
  auto first = [&](const char16_t* key) {
    const Json::Value* a = Doc::M(&doc.Root(), key);
    return a && a->isArray() && !a->empty() ? Doc::Int(&(*a)[0], u"Value") : 0;
  };
  out->g711BitRate = first(u"G711BitRate");
  out->g711SampleRate = first(u"G711SampleRate");
  out->aacBitRate = first(u"AACBitRate");
  out->aacSampleRate = first(u"AACSampleRate");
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
    s.fpsMax = std::clamp(Doc::Int(e, u"MaxFPS"), 0, kMaxStreamFps);
    s.gopMax = Doc::Int(e, u"MaxGOP");
    Put(s.streamUrl, Doc::Str(e, u"URL"));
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
    const Json::Value* e = &(*a)[i];
    GmStreamSettingsRecord& s = streams[i];
    s.fps = Doc::Int(e, u"FPS");
    s.gop = Doc::Int(e, u"GOP");
    s.enable = Doc::Bool(e, u"Enable");
    Put(s.codec.current, Doc::Str(e, u"Codec"));
    Put(s.resolution.current, Doc::Str(e, u"Resolution"));
    Put(s.rateControl.current, Doc::Str(e, u"RateControl"));
    Put(s.quality.current, Doc::Str(e, u"VbrQuality"));
    Put(s.bitRate.current, Doc::Str(e, u"CbrBitrate"));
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
  const Json::Value* o = doc.At(u"CameraSettings");
  if (!o || !o->isObject()) return kErrBadReply;
  out->brightness.value = Doc::Int(o, u"Brightness");
  out->contrast.value = Doc::Int(o, u"Contrast");
  out->saturation.value = Doc::Int(o, u"Saturation");
  out->sharpness.value = Doc::Int(o, u"Sharpness");
  out->flicker.value = Doc::Int(o, u"Flicker");
  out->mirror.value = Doc::Int(o, u"Mirror");
  out->dayNight.value = Doc::Int(o, u"DayNight");
  return 0;
}

HRESULT ParseAdvancedSettings(std::string_view text, const char16_t* resultKey, ExposureSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, resultKey, Ok::AnyCase)) return hr;
  *out = ExposureSettings{};
  const Json::Value* r = &doc.Root();
  out->mode = Doc::Int(r, u"Mode", 1);
  out->gain = Doc::Int(r, u"Gain", 64);
  out->shutterMax = Doc::Int(r, u"ShutterMax", 10);
  out->shutterMin = Doc::Int(r, u"ShutterMin", 2);
  out->evValue = Doc::Int(r, u"EVval", 6);
  out->wdrEnable = Doc::Int(r, u"WDREnable", 1);
  out->wdrLevel = Doc::Int(r, u"WDRLevel", 1);
  out->llcEnable = Doc::Int(r, u"LLCEnable", 1);
  return 0;
}

HRESULT ParseEventDetectorsCapability(std::string_view text, EventDetectorsCapability* out) {
  if (!HasQuotedOk(text)) return E_NOTIMPL;
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* r = &doc.Root();
  out->md = Doc::Int(r, u"MD");
  out->ad = Doc::Int(r, u"AD");
  out->td = Doc::Int(r, u"TD");
  out->di = Doc::Int(r, u"DI");
  return 0;
}

HRESULT ParseOsdSettings(std::string_view text, OsdSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetOSDSettingsResult", Ok::AnyCase)) return hr;
  const Json::Value* o = doc.At(u"OSDSettings");
  if (!o || !o->isObject()) return kErrBadReply;
  out->enable = Doc::Int(o, u"OSDEnable");
  Put(out->text, Doc::Str(o, u"OSDString"));
  return 0;
}

HRESULT ParseMotionSettings(std::string_view text, MotionSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetMotionDetectionSettingsResult", Ok::AnyCase)) return hr;
  *out = MotionSettings{};
  out->showHint = Doc::Int(&doc.Root(), u"ShowHintEnable", 0);
  const Json::Value* a = doc.At(u"MotionDetection/MotionBlock");
  if (!a || !a->isArray()) return kErrBadReply;
  for (Json::ArrayIndex i = 0; i < a->size() && i < 3; ++i) {
    const Json::Value* e = &(*a)[i];
    MotionBlock& b = out->blocks[i];
    b.enable = Doc::Bool(e, u"Enable");
    b.sensitivity = Doc::Int(e, u"Sensitivity");
    b.startX = Doc::Int(e, u"StartX");
    b.startY = Doc::Int(e, u"StartY");
    b.width = Doc::Int(e, u"width");
    b.height = Doc::Int(e, u"height");
  }
  return 0;
}

HRESULT ParsePrivacyMaskSettings(std::string_view text, PrivacyMaskSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetPrivacyMaskSettingsResult", Ok::AnyCase)) return hr;
  *out = PrivacyMaskSettings{};
  const Json::Value* o = doc.At(u"PrivacyMaskSettings");
  if (!o || !o->isObject()) return kErrBadReply;
  out->enable = Doc::Bool(o, u"PrivacyMaskEnable");
  const Json::Value* a = Doc::M(o, u"MaskBlock");
  if (a && a->isArray()) {
    for (Json::ArrayIndex i = 0; i < a->size() && i < 4; ++i) {
      const Json::Value* e = &(*a)[i];
      MaskBlock& b = out->blocks[i];
      b.enable = Doc::Bool(e, u"Enable");
      b.startX = Doc::Int(e, u"StartX");
      b.startY = Doc::Int(e, u"StartY");
      b.width = Doc::Int(e, u"width");
      b.height = Doc::Int(e, u"height");
    }
  }
  return 0;
}

HRESULT Parse3DNRSettings(std::string_view text, CameraSettingsRecord* rec) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  rec->threeDnrSupported = rec->threeDnrOn = 0;
  if (HRESULT hr = CheckResult(doc, u"Get3DNRSettingsResult", Ok::Exact)) return hr;
  rec->threeDnrSupported = 1;
  if (!Doc::Has(&doc.Root(), u"Enable")) return kErrBadReply;
  rec->threeDnrOn = Doc::Bool(&doc.Root(), u"Enable");
  return 0;
}

HRESULT ParseAudioStreamSettingsLong(std::string_view text, AudioStreamSettingsLong* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* o = doc.At(u"AudioStreamSettings");
  if (!o || !o->isObject()) return kErrBadReply;
  out->enable = Doc::Bool(o, u"Enable");
  out->inputEnable = Doc::Bool(o, u"InputEnable");
  out->outputEnable = Doc::Bool(o, u"OutputEnable");
  out->inputGain = Doc::Int(o, u"InputGain");
  out->outputVolume = Doc::Int(o, u"OutputVolume");
  out->alarmLevel = Doc::Int(o, u"AlarmLevel");
  Put(out->codec, Doc::Str(o, u"Codec"));
  out->bitRate = Doc::Int(o, u"Bitrate");
  out->sampleRate = Doc::Int(o, u"SampleRate");
  return 0;
}

HRESULT ParseTamperingSettings(std::string_view text, TamperingSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetTamperingDetectionSettingsResult", Ok::Exact)) return hr;
  const Json::Value* r = &doc.Root();
  if (!Doc::Has(r, u"ShowHintEnable") || !Doc::Has(r, u"Sensitivity")) return kErrBadReply;
  out->showHint = Doc::Bool(r, u"ShowHintEnable");
  out->sensitivity = Doc::Int(r, u"Sensitivity");
  return 0;
}

HRESULT ParseEventActionSettings(std::string_view text, EventActionSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetEventActionSettingsResult", Ok::Exact)) return hr;
  const Json::Value* r = &doc.Root();
  const std::pair<const char16_t*, int32_t*> keys[] = {
      {u"BufferDuration", &out->bufferDuration}, {u"SnapshotDuration", &out->snapshotDuration},
      {u"StreamID", &out->streamId},             {u"VideoLength", &out->videoLength},
      {u"PreEventBuffer", &out->preEventBuffer}, {u"RecordDuration", &out->recordDuration}};
  for (auto& [key, field] : keys) {
    if (!Doc::Has(r, key)) return kErrBadReply;
    *field = Doc::Int(r, key);
  }
  return 0;
}

HRESULT ParseTimeZones(std::string_view text, std::map<int32_t, std::u16string>* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* a = doc.At(u"TimeZones");
  if (!a || !a->isArray()) return kErrBadReply;
  for (const Json::Value& e : *a) {
    if (out->size() >= kMaxReplyListItems) break;
    (*out)[Doc::Int(&e, u"ID")] = Doc::Str(&e, u"Name");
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
  const std::pair<const char16_t*, int32_t*> ints[] = {{u"SupportMethod", &out->supportMethod},
                                                       {u"NtpUsedIndex", &out->ntpUsedIndex},
                                                       {u"TimeZoneID", &out->timeZoneId},
                                                       {u"DayLightSavingEn", &out->dayLightSavingEn}};
  for (auto& [key, field] : ints) {
    if (!Doc::Has(r, key)) return kErrBadReply;
    *field = Doc::Int(r, key);
  }
  if (!Doc::Has(r, u"NtpServer")) return kErrBadReply;
  out->ntpServer = Doc::Str(r, u"NtpServer");
  const char16_t* dateKeys[] = {u"Year", u"Month", u"Day", u"Hour", u"Minute", u"Second"};
  int32_t v[6];
  for (int i = 0; i < 6; ++i) {
    if (!Doc::Has(r, dateKeys[i])) return kErrBadReply;
    v[i] = Doc::Int(r, dateKeys[i]);
  }
  // The camera's numbers are any 32-bit values: the offsets are taken without overflow
  // (mktime then refuses what is no date).
  auto less = [](int32_t value, int32_t by) {
    return static_cast<int>(std::max<int64_t>(int64_t{value} - by, std::numeric_limits<int>::min()));
  };
  std::tm tm{};
  tm.tm_year = less(v[0], 1900);
  tm.tm_mon = less(v[1], 1);
  tm.tm_mday = v[2];
  tm.tm_hour = v[3];
  tm.tm_min = v[4];
  tm.tm_sec = v[5];
  tm.tm_isdst = 0;
  out->cameraTime = static_cast<int64_t>(std::mktime(&tm));
  if (!Doc::Has(r, u"CurrentSysTime")) return kErrBadReply;
  ParseSlashDate(Doc::Str(r, u"CurrentSysTime"), &out->currentSysTime);
  return 0;
}

namespace {
// Reads keys in order and stops at the first missing one (the earlier stay filled).
struct KeyReader {
  const Json::Value* r;
  bool ok = true;
  void Int(const char16_t* k, int32_t* f) {
    if (ok && (ok = Doc::Has(r, k))) *f = Doc::Int(r, k);
  }
  void Num(const char16_t* k, std::u16string* f) {
    if (ok && (ok = Doc::Has(r, k))) *f = Doc::NumText(r, k);
  }
  void Str(const char16_t* k, std::u16string* f) {
    if (ok && (ok = Doc::Has(r, k))) *f = Doc::Str(r, k);
  }
};
}  // namespace

HRESULT ParseSmtpSettings(std::string_view text, SmtpSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetSMTPSettingsResult", Ok::ElseFail)) return hr;
  KeyReader k{&doc.Root()};
  k.Int(u"AuthType", &out->authType);
  k.Num(u"Port", &out->port);
  k.Str(u"Server", &out->server);
  k.Str(u"Account", &out->account);
  k.Str(u"Password", &out->password);
  k.Str(u"From", &out->sender);
  k.Str(u"To", &out->recipient);
  k.Str(u"Subject", &out->subject);
  return k.ok ? 0 : kErrBadReply;
}

HRESULT ParseFtpSettings(std::string_view text, FtpSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetFtpSettingsResult", Ok::ElseFail)) return hr;
  KeyReader k{&doc.Root()};
  k.Num(u"Port", &out->port);
  k.Str(u"ServerIP", &out->server);
  k.Str(u"UserName", &out->user);
  k.Str(u"Password", &out->password);
  k.Str(u"FolderPath", &out->folder);
  return k.ok ? 0 : kErrBadReply;
}

HRESULT ParseSambaSettings(std::string_view text, SambaSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetSambaSettingsResult", Ok::ElseFail)) return hr;
  KeyReader k{&doc.Root()};
  k.Int(u"SambaEnable", &out->enable);
  k.Int(u"OverwriteEnable", &out->overwrite);
  k.Num(u"FolderSize", &out->folderSize);
  k.Str(u"Server", &out->server);
  k.Str(u"Path", &out->path);
  k.Str(u"Username", &out->user);
  k.Str(u"Password", &out->password);
  return k.ok ? 0 : kErrBadReply;
}

HRESULT ParseNfsSettings(std::string_view text, NfsSettings* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetNFSSettingsResult", Ok::ElseFail)) return hr;
  KeyReader k{&doc.Root()};
  k.Int(u"NFSEnable", &out->enable);
  k.Int(u"OverwriteEnable", &out->overwrite);
  k.Num(u"FolderSize", &out->folderSize);
  k.Str(u"Server", &out->server);
  k.Str(u"Path", &out->path);
  return k.ok ? 0 : kErrBadReply;
}

HRESULT ParseProfileList(std::string_view text, CameraSettingsRecord* rec) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetProfileListResult", Ok::Exact)) return hr;
  const Json::Value* r = &doc.Root();
  if (!Doc::Has(r, u"MaxIndex")) return kErrBadReply;
  // A camera's count is bounded: a hostile number must not make us allocate gigabytes.
  int32_t count = std::clamp(Doc::Int(r, u"MaxIndex"), 0, 1024);
  rec->profileCount = count;
  rec->profiles.assign(static_cast<size_t>(count), ProfileEntry{});
  const Json::Value* a = doc.At(u"ProfileList/Profile");
  if (!a || !a->isArray()) return kErrBadReply;
  for (Json::ArrayIndex i = 0; i < a->size() && i < static_cast<Json::ArrayIndex>(count); ++i) {
    const Json::Value* e = &(*a)[i];
    ProfileEntry& p = rec->profiles[i];
    p.index = Doc::Int(e, u"index");
    p.active = Doc::Int(e, u"isActive");
    p.enable = Doc::Int(e, u"isEnable");
    Put(p.name, Doc::Str(e, u"name"));
    p.trigger = Doc::Int(e, u"trigger");
    p.notification = Doc::Int(e, u"notification");
    p.actionType = Doc::Int(e, u"actionType");
    p.storage = Doc::Int(e, u"storage");
    p.always = Doc::Int(e, u"always");
    p.startHour = Doc::Int(e, u"sHr");
    p.startMinute = Doc::Int(e, u"sMm");
    p.endHour = Doc::Int(e, u"eHr");
    p.endMinute = Doc::Int(e, u"eMm");
    Put(p.dayMask, Doc::Str(e, u"dayMask"));
  }
  return 0;
}

HRESULT ParseFishEyeLayout(std::string_view text, FishEyeLayout* out) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  if (HRESULT hr = CheckResult(doc, u"GetFishEyeLayoutSettingsResult", Ok::Exact)) return hr;
  const Json::Value* o = doc.At(u"FishEyeLayoutSettings");
  if (!o || !Doc::Has(o, u"DisplayMode") || !Doc::Has(o, u"CurrentSelect") || !Doc::Has(o, u"TotalPanel"))
    return kErrBadReply;
  out->displayMode = Doc::Int(o, u"DisplayMode");
  out->currentPanel = Doc::Int(o, u"CurrentSelect");
  out->panelCount = std::clamp(Doc::Int(o, u"TotalPanel"), 0, 64);
  out->panels.assign(static_cast<size_t>(out->panelCount), FishEyePanel{});
  const Json::Value* a = Doc::M(o, u"Panel");
  if (!a || !a->isArray()) return kErrBadReply;
  for (Json::ArrayIndex i = 0; i < a->size() && i < out->panels.size(); ++i) {
    const Json::Value* e = &(*a)[i];
    FishEyePanel& p = out->panels[i];
    p.enable = Doc::Int(e, u"Enable");
    p.startX = Doc::Int(e, u"StartX");
    p.startY = Doc::Int(e, u"StartY");
    p.width = Doc::Int(e, u"width");
    p.height = Doc::Int(e, u"height");
    p.winX = Doc::Int(e, u"WinPosX");
    p.winY = Doc::Int(e, u"WinPosY");
    p.winWidth = Doc::Int(e, u"WinWidth");
    p.winHeight = Doc::Int(e, u"WinHeight");
  }
  return 0;
}

HRESULT ParsePrivacyMaskMaxSize(std::string_view text, CameraSettingsRecord* rec) {
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* o = doc.At(u"PrivacyMaskMaxSize");
  if (!o || !o->isObject()) return kErrBadReply;
  rec->privacyMaxWidth = Doc::Int(o, u"MaxWidth");
  rec->privacyMaxHeight = Doc::Int(o, u"MaxHeight");
  return 0;
}

HRESULT ParseFirmwareReleaseInfo(std::string_view text, FirmwareReleaseInfo* out) {
  if (text.empty()) return kErrNoText;
  std::memset(out, 0, sizeof *out);
  Doc doc;
  if (!doc.Load(text)) return kErrBadReply;
  const Json::Value* r = &doc.Root();
  out->autoUpdate = Doc::Int(r, u"autoUpdate", 0);
  Put(out->current, Doc::Str(r, u"current"));
  if (CheckResult(doc, u"GetFirmwareReleaseInfoResult", Ok::AnyCase) != 0) return 0;
  out->available = 1;
  const Json::Value* a = Doc::M(r, u"available");
  if (!a || !a->isObject()) return kErrBadReply;
  Put(out->version, Doc::Str(a, u"version"));
  Put(out->id, Doc::Str(a, u"id"));
  Put(out->size, Doc::Str(a, u"size"));
  Put(out->date, Doc::Str(a, u"date"));
  Put(out->logs, Doc::Str(a, u"logs"));
  return 0;
}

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
