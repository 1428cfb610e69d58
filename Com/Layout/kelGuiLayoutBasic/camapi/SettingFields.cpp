#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "common/jsonmgr/JsonMgr.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace camapi {
namespace {
// The reader's member access, without a document of its own.
class Members : public CJsonMgr {
 public:
  static const Json::Value* Find(const Json::Value* node, const char16_t* key) { return Member(node, key); }
  static bool Int(const Json::Value& v, int32_t* out) { return ReadInt(v, out); }
  static bool Str(const Json::Value& v, std::u16string* out) { return ReadString(v, out); }
};

std::u16string Decimal(int32_t n) { return text::Utf8ToUtf16(std::to_string(n)); }

// 1 to 9 digits and nothing else: a number an int32 holds.
bool PlainNumber(std::u16string_view s) {
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// One member as the reply holds it (m null when missing), by the field's kind.
template <class R>
void ReadOne(const Field<R>& f, const Json::Value* m, R& record) {
  const FieldRef ref = f.at(record);
  if (ref.number) {
    int32_t v = f.fallback;
    if (f.kind == FieldKind::Flag || f.kind == FieldKind::Switch) {
      if (m && m->isBool()) v = m->asBool() ? 1 : 0;
      else if (int32_t n = 0; m && Members::Int(*m, &n)) v = n != 0;
    } else if (m && !Members::Int(*m, &v)) {
      v = f.fallback;
    }
    *ref.number = std::clamp(v, f.low, f.high);
    return;
  }
  std::u16string s;
  if (f.kind == FieldKind::NumText) {
    int32_t n = 0;
    if (m && Members::Int(*m, &n)) s = Decimal(n);
    else if (m && Members::Str(*m, &s)) s = Decimal(std::atoi(text::Utf16ToUtf8(s).c_str()));
    else s = u"0";
  } else if (m && !Members::Str(*m, &s)) {
    if (int32_t n = 0; Members::Int(*m, &n)) s = Decimal(n);
  }
  if (ref.chars) text::CopyToField(ref.chars, ref.room, std::u16string_view(s));
  else if (ref.text) *ref.text = std::move(s);
}
}  // namespace

template <class R>
HRESULT ReadFields(const Json::Value* node, std::span<const Field<R>> table, R& record, Missing missing) {
  if (!node || !node->isObject()) return kErrBadReply;
  if (missing == Missing::RefuseAll)
    for (const Field<R>& f : table)
      if (!Members::Find(node, f.key)) return kErrBadReply;
  for (const Field<R>& f : table) {
    const Json::Value* m = Members::Find(node, f.key);
    if (!m && missing == Missing::StopHere) return kErrBadReply;
    ReadOne(f, m, record);
  }
  return 0;
}

template <class R>
void ReadFirstChoices(const Json::Value* node, std::span<const Field<R>> table, R& record) {
  for (const Field<R>& f : table) {
    const Json::Value* list = Members::Find(node, f.key);
    const Json::Value* first = list && list->isArray() && !list->empty() ? &(*list)[0] : nullptr;
    ReadOne(f, Members::Find(first, u"Value"), record);
  }
}

template <class R>
JsonBody& WriteFields(JsonBody& body, std::span<const Field<R>> table, const R& record) {
  // The accessors hand out a writable place; writing a body only reads it.
  R& r = const_cast<R&>(record);
  for (const Field<R>& f : table) {
    const FieldRef ref = f.at(r);
    const std::string key = text::Utf16ToUtf8(f.key);
    if (ref.number) {
      if (f.kind == FieldKind::Flag) body.Add(key, Json::Value(*ref.number != 0));
      else if (f.kind == FieldKind::Switch) body.Add(key, Json::Value(*ref.number));
      else body.Add(key, Json::Value(*ref.number));
      continue;
    }
    const std::u16string s = ref.chars ? std::u16string(ref.chars, text::U16Length(ref.chars, ref.room)) : *ref.text;
    if (f.write == Write::WhenSet && (f.kind == FieldKind::NumText ? !PlainNumber(s) : s.empty())) continue;
    if (f.kind == FieldKind::NumText) body.Add(key, Json::Value(std::atoi(text::Utf16ToUtf8(s).c_str())));
    else body.Add(key, s.c_str());
  }
  return body;
}

namespace {
using K = FieldKind;
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

template <class R, size_t N>
std::span<const Field<R>> Table(const std::array<Field<R>, N>& t) {
  return std::span<const Field<R>>(t.data(), t.size());
}

using Info = CameraInformation;
const std::array<Field<Info>, 14> kCapability{{
    {u"WlanSupport", K::Int, At<&Info::wlan>},
    {u"3DNRSupport", K::Int, At<&Info::threeDnr>},
    {u"LowLightSupport", K::Int, At<&Info::lowLight>},
    {u"ExposureManualSupport", K::Int, At<&Info::manualExposure>},
    {u"WDRSupport", K::Int, At<&Info::wdr>},
    {u"PrivacyMaskSupport", K::Int, At<&Info::privacyMask>},
    {u"MicSupport", K::Int, At<&Info::mic>},
    {u"SpeakerSupport", K::Int, At<&Info::speaker>},
    {u"DigitalOutputSupport", K::Int, At<&Info::digitalOutput>},
    {u"APIEventControlSupport", K::Int, At<&Info::eventControl>},
    {u"SDRecordSupport", K::Int, At<&Info::sdRecording>},
    {u"AudioAlarmSupport", K::Int, At<&Info::audioAlarm>},
    {u"AACSupport", K::Int, At<&Info::aac>},
    {u"FishEyeSupport", K::Int, At<&Info::fishEye>},
}};

const std::array<Field<LoginReply>, 2> kLoginReply{{
    {u"FirmwareVersion", K::Text, At<&LoginReply::firmwareVersion>},
    {u"APIVersion", K::Text, At<&LoginReply::apiVersion>},
}};

using AudioCaps = AudioCapability;
const std::array<Field<AudioCaps>, 4> kAudioCapability{{
    {u"G711BitRate", K::Int, At<&AudioCaps::g711BitRate>},
    {u"G711SampleRate", K::Int, At<&AudioCaps::g711SampleRate>},
    {u"AACBitRate", K::Int, At<&AudioCaps::aacBitRate>},
    {u"AACSampleRate", K::Int, At<&AudioCaps::aacSampleRate>},
}};

// The two audio records differ in their codec's room, and the long one reads its switches as flags.
template <class A>
std::array<Field<A>, 9> AudioTable(FieldKind switches) {
  return {{
      {u"Enable", switches, At<&A::enable>},
      {u"InputEnable", switches, At<&A::inputEnable>},
      {u"OutputEnable", switches, At<&A::outputEnable>},
      {u"InputGain", K::Int, At<&A::inputGain>},
      {u"OutputVolume", K::Int, At<&A::outputVolume>},
      {u"AlarmLevel", K::Int, At<&A::alarmLevel>},
      {u"Codec", K::Text, At<&A::codec>},
      {u"Bitrate", K::Int, At<&A::bitRate>},
      {u"SampleRate", K::Int, At<&A::sampleRate>},
  }};
}
const std::array<Field<AudioStreamSettings>, 9> kAudio = AudioTable<AudioStreamSettings>(K::Int);
const std::array<Field<AudioStreamSettingsLong>, 9> kAudioLong = AudioTable<AudioStreamSettingsLong>(K::Switch);

using Stream = GmStreamSettingsRecord;
const std::array<Field<Stream>, 3> kStreamCapability{{
    {u"MaxFPS", K::Int, At<&Stream::fpsMax>, 0, kMaxStreamFps},
    {u"MaxGOP", K::Int, At<&Stream::gopMax>},
    {u"URL", K::Text, At<&Stream::streamUrl>},
}};
const std::array<Field<Stream>, 8> kStream{{
    {u"FPS", K::Int, At<&Stream::fps>},
    {u"GOP", K::Int, At<&Stream::gop>},
    {u"Enable", K::Flag, At<&Stream::enable>},
    {u"Codec", K::Text, [](Stream& s) { return Ref(s.codec.current); }},
    {u"Resolution", K::Text, [](Stream& s) { return Ref(s.resolution.current); }},
    {u"RateControl", K::Text, [](Stream& s) { return Ref(s.rateControl.current); }},
    {u"VbrQuality", K::Text, [](Stream& s) { return Ref(s.quality.current); }},
    {u"CbrBitrate", K::Text, [](Stream& s) { return Ref(s.bitRate.current); }},
}};

// The picture: the details page's sliders go from 0 to 100.
const std::array<Field<ImageSettings>, 7> kImage{{
    {u"Brightness", K::Int, [](ImageSettings& s) { return Ref(s.brightness.value); }, kMin, kMax, 0, txt::kCamBrightness},
    {u"Contrast", K::Int, [](ImageSettings& s) { return Ref(s.contrast.value); }, kMin, kMax, 0, txt::kCamContrast},
    {u"Saturation", K::Int, [](ImageSettings& s) { return Ref(s.saturation.value); }, kMin, kMax, 0, txt::kCamSaturation},
    {u"Sharpness", K::Int, [](ImageSettings& s) { return Ref(s.sharpness.value); }, kMin, kMax, 0, txt::kCamSharpness},
    {u"Flicker", K::Int, [](ImageSettings& s) { return Ref(s.flicker.value); }, kMin, kMax, 0, txt::kFlickerControl},
    {u"Mirror", K::Int, [](ImageSettings& s) { return Ref(s.mirror.value); }, kMin, kMax, 0, txt::kMirror},
    {u"DayNight", K::Int, [](ImageSettings& s) { return Ref(s.dayNight.value); }, kMin, kMax, 0, txt::kCamDayNight},
}};

// A camera that leaves a member out has it at the value it starts with.
using Exposure = ExposureSettings;
const std::array<Field<Exposure>, 8> kExposure{{
    {u"Mode", K::Int, At<&Exposure::mode>, kMin, kMax, 1},
    {u"Gain", K::Int, At<&Exposure::gain>, kMin, kMax, 64},
    {u"ShutterMax", K::Int, At<&Exposure::shutterMax>, kMin, kMax, 10},
    {u"ShutterMin", K::Int, At<&Exposure::shutterMin>, kMin, kMax, 2},
    {u"EVval", K::Int, At<&Exposure::evValue>, kMin, kMax, 6},
    {u"WDREnable", K::Int, At<&Exposure::wdrEnable>, kMin, kMax, 1},
    {u"WDRLevel", K::Int, At<&Exposure::wdrLevel>, kMin, kMax, 1},
    {u"LLCEnable", K::Int, At<&Exposure::llcEnable>, kMin, kMax, 1},
}};

using Detectors = EventDetectorsCapability;
const std::array<Field<Detectors>, 4> kDetectors{{
    {u"MD", K::Int, At<&Detectors::md>},
    {u"AD", K::Int, At<&Detectors::ad>},
    {u"TD", K::Int, At<&Detectors::td>},
    {u"DI", K::Int, At<&Detectors::di>},
}};

const std::array<Field<OsdSettings>, 2> kOsd{{
    {u"OSDEnable", K::Int, At<&OsdSettings::enable>, kMin, kMax, 0, txt::kCamDisplayOverlay},
    {u"OSDString", K::Text, At<&OsdSettings::text>, kMin, kMax, 0, txt::kCamOverlayText},
}};

const std::array<Field<MotionSettings>, 1> kMotion{{
    {u"ShowHintEnable", K::Int, At<&MotionSettings::showHint>},
}};

const std::array<Field<MotionBlock>, 6> kMotionBlock{{
    {u"Enable", K::Switch, At<&MotionBlock::enable>},
    {u"Sensitivity", K::Int, At<&MotionBlock::sensitivity>, kMin, kMax, 0, txt::kSensitivity},
    {u"StartX", K::Int, At<&MotionBlock::startX>},
    {u"StartY", K::Int, At<&MotionBlock::startY>},
    {u"width", K::Int, At<&MotionBlock::width>},
    {u"height", K::Int, At<&MotionBlock::height>},
}};

const std::array<Field<PrivacyMaskSettings>, 1> kPrivacy{{
    {u"PrivacyMaskEnable", K::Switch, At<&PrivacyMaskSettings::enable>},
}};

const std::array<Field<MaskBlock>, 5> kMaskBlock{{
    {u"Enable", K::Switch, At<&MaskBlock::enable>},
    {u"StartX", K::Int, At<&MaskBlock::startX>},
    {u"StartY", K::Int, At<&MaskBlock::startY>},
    {u"width", K::Int, At<&MaskBlock::width>},
    {u"height", K::Int, At<&MaskBlock::height>},
}};

const std::array<Field<TamperingSettings>, 2> kTampering{{
    {u"ShowHintEnable", K::Flag, At<&TamperingSettings::showHint>},
    {u"Sensitivity", K::Int, At<&TamperingSettings::sensitivity>, kMin, kMax, 0, txt::kSensitivity},
}};

using Action = EventActionSettings;
const std::array<Field<Action>, 6> kEventAction{{
    {u"BufferDuration", K::Int, At<&Action::bufferDuration>},
    {u"SnapshotDuration", K::Int, At<&Action::snapshotDuration>},
    {u"StreamID", K::Int, At<&Action::streamId>},
    {u"VideoLength", K::Int, At<&Action::videoLength>},
    {u"PreEventBuffer", K::Int, At<&Action::preEventBuffer>},
    {u"RecordDuration", K::Int, At<&Action::recordDuration>},
}};

using SysTime = SysTimeSettingsRecord;
const std::array<Field<SysTime>, 5> kSysTime{{
    {u"SupportMethod", K::Int, At<&SysTime::supportMethod>},
    {u"NtpUsedIndex", K::Int, At<&SysTime::ntpUsedIndex>},
    {u"TimeZoneID", K::Int, At<&SysTime::timeZoneId>},
    {u"DayLightSavingEn", K::Int, At<&SysTime::dayLightSavingEn>},
    {u"NtpServer", K::Text, At<&SysTime::ntpServer>},
}};

const std::array<Field<CameraClock>, 6> kClock{{
    {u"Year", K::Int, At<&CameraClock::year>},
    {u"Month", K::Int, At<&CameraClock::month>},
    {u"Day", K::Int, At<&CameraClock::day>},
    {u"Hour", K::Int, At<&CameraClock::hour>},
    {u"Minute", K::Int, At<&CameraClock::minute>},
    {u"Second", K::Int, At<&CameraClock::second>},
}};

const std::array<Field<SysTime>, 3> kSysTimeBodyLead{{
    {u"NtpUsedIndex", K::Int, At<&SysTime::ntpUsedIndex>},
    {u"TimeZoneID", K::Int, At<&SysTime::timeZoneId>},
    {u"NtpServer", K::Text, At<&SysTime::ntpServer>},
}};
const std::array<Field<SysTime>, 1> kSysTimeBodyTail{{
    {u"DayLightSavingEn", K::Int, At<&SysTime::dayLightSavingEn>},
}};

const std::array<Field<SmtpSettings>, 8> kSmtp{{
    {u"AuthType", K::Int, At<&SmtpSettings::authType>},
    {u"Port", K::NumText, At<&SmtpSettings::port>},
    {u"Server", K::Text, At<&SmtpSettings::server>},
    {u"Account", K::Text, At<&SmtpSettings::account>},
    {u"Password", K::Text, At<&SmtpSettings::password>},
    {u"From", K::Text, At<&SmtpSettings::sender>},
    {u"To", K::Text, At<&SmtpSettings::recipient>},
    {u"Subject", K::Text, At<&SmtpSettings::subject>},
}};

const std::array<Field<FtpSettings>, 5> kFtp{{
    {u"Port", K::NumText, At<&FtpSettings::port>},
    {u"ServerIP", K::Text, At<&FtpSettings::server>},
    {u"UserName", K::Text, At<&FtpSettings::user>},
    {u"Password", K::Text, At<&FtpSettings::password>},
    {u"FolderPath", K::Text, At<&FtpSettings::folder>},
}};

const std::array<Field<SambaSettings>, 7> kSamba{{
    {u"SambaEnable", K::Int, At<&SambaSettings::enable>},
    {u"OverwriteEnable", K::Int, At<&SambaSettings::overwrite>},
    {u"FolderSize", K::NumText, At<&SambaSettings::folderSize>},
    {u"Server", K::Text, At<&SambaSettings::server>},
    {u"Path", K::Text, At<&SambaSettings::path>},
    {u"Username", K::Text, At<&SambaSettings::user>},
    {u"Password", K::Text, At<&SambaSettings::password>},
}};

const std::array<Field<NfsSettings>, 5> kNfs{{
    {u"NFSEnable", K::Int, At<&NfsSettings::enable>},
    {u"OverwriteEnable", K::Int, At<&NfsSettings::overwrite>},
    {u"FolderSize", K::NumText, At<&NfsSettings::folderSize>},
    {u"Server", K::Text, At<&NfsSettings::server>},
    {u"Path", K::Text, At<&NfsSettings::path>},
}};

using Profile = ProfileEntry;
const std::array<Field<Profile>, 14> kProfile{{
    {u"index", K::Int, At<&Profile::index>},
    {u"isActive", K::Int, At<&Profile::active>},
    {u"isEnable", K::Int, At<&Profile::enable>},
    {u"name", K::Text, At<&Profile::name>},
    {u"trigger", K::Int, At<&Profile::trigger>},
    {u"notification", K::Int, At<&Profile::notification>},
    {u"actionType", K::Int, At<&Profile::actionType>},
    {u"storage", K::Int, At<&Profile::storage>},
    {u"always", K::Int, At<&Profile::always>},
    {u"sHr", K::Int, At<&Profile::startHour>},
    {u"sMm", K::Int, At<&Profile::startMinute>},
    {u"eHr", K::Int, At<&Profile::endHour>},
    {u"eMm", K::Int, At<&Profile::endMinute>},
    {u"dayMask", K::Text, At<&Profile::dayMask>},
}};

const std::array<Field<CameraSettingsRecord>, 1> kProfileCount{{
    {u"MaxIndex", K::Int, At<&CameraSettingsRecord::profileCount>, 0, 1024},
}};

const std::array<Field<TimeZoneEntry>, 2> kTimeZone{{
    {u"ID", K::Int, At<&TimeZoneEntry::id>},
    {u"Name", K::Text, At<&TimeZoneEntry::name>},
}};

// A hostile panel count must not make us allocate without end.
const std::array<Field<FishEyeLayout>, 3> kFishEyeLayout{{
    {u"DisplayMode", K::Int, At<&FishEyeLayout::displayMode>},
    {u"CurrentSelect", K::Int, At<&FishEyeLayout::currentPanel>},
    {u"TotalPanel", K::Int, At<&FishEyeLayout::panelCount>, 0, 64},
}};

// The requests name the selected panel otherwise than the layout does.
const std::array<Field<FishEyeLayout>, 1> kFishEyeMode{{
    {u"DisplayMode", K::Int, At<&FishEyeLayout::displayMode>},
}};
const std::array<Field<FishEyeLayout>, 1> kFishEyeSelect{{
    {u"Panel", K::Int, At<&FishEyeLayout::currentPanel>},
}};

using Panel = FishEyePanel;
const std::array<Field<Panel>, 9> kFishEyePanel{{
    {u"Enable", K::Int, At<&Panel::enable>},
    {u"StartX", K::Int, At<&Panel::startX>},
    {u"StartY", K::Int, At<&Panel::startY>},
    {u"width", K::Int, At<&Panel::width>},
    {u"height", K::Int, At<&Panel::height>},
    {u"WinPosX", K::Int, At<&Panel::winX>},
    {u"WinPosY", K::Int, At<&Panel::winY>},
    {u"WinWidth", K::Int, At<&Panel::winWidth>},
    {u"WinHeight", K::Int, At<&Panel::winHeight>},
}};

// The bodies' orders, as the cameras were written against.
const std::array<Field<SmtpSettings>, 8> kSmtpBody{{
    {.key = u"AuthType", .kind = K::Int, .at = At<&SmtpSettings::authType>},
    {.key = u"Server", .kind = K::Text, .at = At<&SmtpSettings::server>},
    {.key = u"Port", .kind = K::NumText, .at = At<&SmtpSettings::port>},
    {.key = u"Account", .kind = K::Text, .at = At<&SmtpSettings::account>},
    {.key = u"Password", .kind = K::Text, .at = At<&SmtpSettings::password>, .write = Write::WhenSet},
    {.key = u"From", .kind = K::Text, .at = At<&SmtpSettings::sender>},
    {.key = u"To", .kind = K::Text, .at = At<&SmtpSettings::recipient>},
    {.key = u"Subject", .kind = K::Text, .at = At<&SmtpSettings::subject>},
}};

const std::array<Field<FtpSettings>, 5> kFtpBody{{
    {.key = u"ServerIP", .kind = K::Text, .at = At<&FtpSettings::server>},
    {.key = u"Port", .kind = K::NumText, .at = At<&FtpSettings::port>},
    {.key = u"UserName", .kind = K::Text, .at = At<&FtpSettings::user>},
    {.key = u"Password", .kind = K::Text, .at = At<&FtpSettings::password>, .write = Write::WhenSet},
    {.key = u"FolderPath", .kind = K::Text, .at = At<&FtpSettings::folder>},
}};

// The test's members sit between the two switches, so it takes a slice of this table.
const std::array<Field<SambaSettings>, 7> kSambaBody{{
    {.key = u"SambaEnable", .kind = K::Flag, .at = At<&SambaSettings::enable>},
    {.key = u"Server", .kind = K::Text, .at = At<&SambaSettings::server>},
    {.key = u"Path", .kind = K::Text, .at = At<&SambaSettings::path>},
    {.key = u"Username", .kind = K::Text, .at = At<&SambaSettings::user>},
    {.key = u"Password", .kind = K::Text, .at = At<&SambaSettings::password>, .write = Write::WhenSet},
    {.key = u"FolderSize", .kind = K::NumText, .at = At<&SambaSettings::folderSize>, .write = Write::WhenSet},
    {.key = u"OverwriteEnable", .kind = K::Flag, .at = At<&SambaSettings::overwrite>},
}};

const std::array<Field<NfsSettings>, 5> kNfsBody{{
    {.key = u"NFSEnable", .kind = K::Flag, .at = At<&NfsSettings::enable>},
    {.key = u"Server", .kind = K::Text, .at = At<&NfsSettings::server>},
    {.key = u"Path", .kind = K::Text, .at = At<&NfsSettings::path>},
    {.key = u"FolderSize", .kind = K::NumText, .at = At<&NfsSettings::folderSize>, .write = Write::WhenSet},
    {.key = u"OverwriteEnable", .kind = K::Flag, .at = At<&NfsSettings::overwrite>},
}};

// The members a stream's body takes from the record, between its number and its GOP.
const std::array<Field<Stream>, 6> kStreamBody{{
    {u"Codec", K::Text, [](Stream& s) { return Ref(s.codec.current); }},
    {u"Resolution", K::Text, [](Stream& s) { return Ref(s.resolution.current); }},
    {u"FPS", K::Int, At<&Stream::fps>},
    {u"RateControl", K::Text, [](Stream& s) { return Ref(s.rateControl.current); }},
    {u"CbrBitrate", K::Text, [](Stream& s) { return Ref(s.bitRate.current); }},
    {u"VbrQuality", K::Text, [](Stream& s) { return Ref(s.quality.current); }},
}};

const std::array<Field<CameraLogin>, 2> kLoginBody{{
    {u"AdminUsername", K::Text, At<&CameraLogin::user>},
    {u"AdminPassword", K::Text, At<&CameraLogin::password>},
}};

// Each list names its items' text by a key of its own.
const std::array<Field<ExposureOption>, 2> kGainOption{{
    {u"Gain", K::Text, At<&ExposureOption::text>},
    {u"Value", K::Int, At<&ExposureOption::value>},
}};
const std::array<Field<ExposureOption>, 2> kShutterMaxOption{{
    {u"ShutterMax", K::Text, At<&ExposureOption::text>},
    {u"Value", K::Int, At<&ExposureOption::value>},
}};
const std::array<Field<ExposureOption>, 2> kShutterMinOption{{
    {u"ShutterMin", K::Text, At<&ExposureOption::text>},
    {u"Value", K::Int, At<&ExposureOption::value>},
}};

using Whole = CameraSettingsRecord;
const std::array<Field<Whole>, 2> kPrivacyMaxSize{{
    {u"MaxWidth", K::Int, At<&Whole::privacyMaxWidth>},
    {u"MaxHeight", K::Int, At<&Whole::privacyMaxHeight>},
}};

using Push = EventPushTarget;
const std::array<Field<Push>, 8> kEventPushBody{{
    {u"Enable", K::Int, At<&Push::enable>},
    {u"Channel", K::Int, At<&Push::channel>},
    {u"IP", K::Text, At<&Push::ip>},
    {u"Port", K::Int, At<&Push::port>},
    {u"MD", K::Int, At<&Push::md>},
    {u"AD", K::Int, At<&Push::ad>},
    {u"TD", K::Int, At<&Push::td>},
    {u"DI", K::Int, At<&Push::di>},
}};

// A panel's start and its shift name the same members differently.
using Place = FishEyePanelPlace;
const std::array<Field<Place>, 6> kFishEyePanelSetting{{
    {u"PanelId", K::Int, At<&Place::panelId>},
    {u"Enable", K::Flag, At<&Place::enable>},
    {u"StartX", K::Int, At<&Place::x>},
    {u"StartY", K::Int, At<&Place::y>},
    {u"width", K::Int, At<&Place::width>},
    {u"height", K::Int, At<&Place::height>},
}};
const std::array<Field<Place>, 6> kFishEyePanelShift{{
    {u"PanelId", K::Int, At<&Place::panelId>},
    {u"Enable", K::Flag, At<&Place::enable>},
    {u"ShiftX", K::Int, At<&Place::x>},
    {u"ShiftY", K::Int, At<&Place::y>},
    {u"width", K::Int, At<&Place::width>},
    {u"height", K::Int, At<&Place::height>},
}};

using Firmware = FirmwareReleaseInfo;
const std::array<Field<Firmware>, 5> kFirmwareAvailable{{
    {u"version", K::Text, At<&Firmware::version>},
    {u"id", K::Text, At<&Firmware::id>},
    {u"size", K::Text, At<&Firmware::size>},
    {u"date", K::Text, At<&Firmware::date>},
    {u"logs", K::Text, At<&Firmware::logs>},
}};
const std::array<Field<Firmware>, 2> kFirmwareRelease{{
    {u"autoUpdate", K::Int, At<&Firmware::autoUpdate>},
    {u"current", K::Text, At<&Firmware::current>},
}};
// The switch is named otherwise in the request than in the release information.
const std::array<Field<Firmware>, 1> kAutoFirmwareUpdate{{
    {u"enable", K::Flag, At<&Firmware::autoUpdate>},
}};
const std::array<Field<FirmwareUpgrade>, 1> kFirmwareUpgrade{{
    {u"id", K::Text, At<&FirmwareUpgrade::id>},
}};

const std::array<Field<Whole>, 1> kThreeDnr{{
    {u"Enable", K::Flag, At<&Whole::threeDnrOn>},
}};

const std::array<Field<RuleAction>, 2> kRuleAction{{
    {u"index", K::Int, At<&RuleAction::index>},
    {u"action", K::Int, At<&RuleAction::action>},
}};
const std::array<Field<Profile>, 1> kRuleStorage{{
    {u"storage", K::Int, At<&Profile::storage>},
}};
}  // namespace

std::span<const Field<CameraInformation>> CapabilityFields() { return Table(kCapability); }
std::span<const Field<LoginReply>> LoginReplyFields() { return Table(kLoginReply); }
std::span<const Field<AudioStreamSettings>> AudioFields() { return Table(kAudio); }
std::span<const Field<AudioCapability>> AudioCapabilityFields() { return Table(kAudioCapability); }
std::span<const Field<AudioStreamSettingsLong>> AudioLongFields() { return Table(kAudioLong); }
std::span<const Field<GmStreamSettingsRecord>> StreamCapabilityFields() { return Table(kStreamCapability); }
std::span<const Field<GmStreamSettingsRecord>> StreamFields() { return Table(kStream); }
std::span<const Field<ImageSettings>> ImageFields() { return Table(kImage); }
std::span<const Field<ExposureSettings>> ExposureFields() { return Table(kExposure); }
std::span<const Field<EventDetectorsCapability>> DetectorFields() { return Table(kDetectors); }
std::span<const Field<OsdSettings>> OsdFields() { return Table(kOsd); }
std::span<const Field<MotionSettings>> MotionFields() { return Table(kMotion); }
std::span<const Field<MotionBlock>> MotionBlockFields() { return Table(kMotionBlock); }
std::span<const Field<PrivacyMaskSettings>> PrivacyFields() { return Table(kPrivacy); }
std::span<const Field<MaskBlock>> MaskBlockFields() { return Table(kMaskBlock); }
std::span<const Field<TamperingSettings>> TamperingFields() { return Table(kTampering); }
std::span<const Field<EventActionSettings>> EventActionFields() { return Table(kEventAction); }
std::span<const Field<SysTimeSettingsRecord>> SysTimeFields() { return Table(kSysTime); }
std::span<const Field<SmtpSettings>> SmtpFields() { return Table(kSmtp); }
std::span<const Field<FtpSettings>> FtpFields() { return Table(kFtp); }
std::span<const Field<SambaSettings>> SambaFields() { return Table(kSamba); }
std::span<const Field<NfsSettings>> NfsFields() { return Table(kNfs); }
std::span<const Field<ProfileEntry>> ProfileFields() { return Table(kProfile); }
std::span<const Field<CameraSettingsRecord>> ProfileCountFields() { return Table(kProfileCount); }
std::span<const Field<TimeZoneEntry>> TimeZoneFields() { return Table(kTimeZone); }
std::span<const Field<FishEyeLayout>> FishEyeLayoutFields() { return Table(kFishEyeLayout); }
std::span<const Field<FishEyePanel>> FishEyePanelFields() { return Table(kFishEyePanel); }
std::span<const Field<FirmwareReleaseInfo>> FirmwareAvailableFields() { return Table(kFirmwareAvailable); }
std::span<const Field<FirmwareReleaseInfo>> FirmwareReleaseFields() { return Table(kFirmwareRelease); }
std::span<const Field<CameraSettingsRecord>> ThreeDnrFields() { return Table(kThreeDnr); }
std::span<const Field<CameraClock>> ClockFields() { return Table(kClock); }
std::span<const Field<FishEyeLayout>> FishEyeModeFields() { return Table(kFishEyeMode); }
std::span<const Field<FishEyeLayout>> FishEyeSelectFields() { return Table(kFishEyeSelect); }
std::span<const Field<SysTimeSettingsRecord>> SysTimeBodyLeadFields() { return Table(kSysTimeBodyLead); }
std::span<const Field<SysTimeSettingsRecord>> SysTimeBodyTailFields() { return Table(kSysTimeBodyTail); }
std::span<const Field<FirmwareReleaseInfo>> AutoFirmwareUpdateFields() { return Table(kAutoFirmwareUpdate); }
std::span<const Field<FirmwareUpgrade>> FirmwareUpgradeFields() { return Table(kFirmwareUpgrade); }
std::span<const Field<RuleAction>> RuleActionFields() { return Table(kRuleAction); }
std::span<const Field<ProfileEntry>> RuleStorageFields() { return Table(kRuleStorage); }
std::span<const Field<SmtpSettings>> SmtpBodyFields() { return Table(kSmtpBody); }
std::span<const Field<FtpSettings>> FtpBodyFields() { return Table(kFtpBody); }
std::span<const Field<SambaSettings>> SambaBodyFields() { return Table(kSambaBody); }
std::span<const Field<SambaSettings>> SambaTestFields() { return Table(kSambaBody).subspan(1, kSambaBody.size() - 2); }
std::span<const Field<NfsSettings>> NfsBodyFields() { return Table(kNfsBody); }
std::span<const Field<GmStreamSettingsRecord>> StreamBodyFields() { return Table(kStreamBody); }
std::span<const Field<CameraLogin>> LoginBodyFields() { return Table(kLoginBody); }
std::span<const Field<ExposureOption>> GainOptionFields() { return Table(kGainOption); }
std::span<const Field<ExposureOption>> ShutterMaxOptionFields() { return Table(kShutterMaxOption); }
std::span<const Field<ExposureOption>> ShutterMinOptionFields() { return Table(kShutterMinOption); }
std::span<const Field<CameraSettingsRecord>> PrivacyMaxSizeFields() { return Table(kPrivacyMaxSize); }
std::span<const Field<EventPushTarget>> EventPushBodyFields() { return Table(kEventPushBody); }
std::span<const Field<FishEyePanelPlace>> FishEyePanelSettingFields() { return Table(kFishEyePanelSetting); }
std::span<const Field<FishEyePanelPlace>> FishEyePanelShiftFields() { return Table(kFishEyePanelShift); }

namespace {
// One area's members inside the object the request names: {"<outer>":{...}} (the fish-eye
// panels' requests put a blank after the outer colon).
template <class R>
std::string Wrapped(const char* outer, std::span<const Field<R>> table, const R& record,
                    std::string_view outerColon = ":") {
  return JsonBody(outerColon).AddRaw(outer, WriteFields(JsonBody(":", ","), table, record).Text()).Text();
}
// A list of blocks, each written from its table: "[{...},{...}]".
template <class Block, size_t N>
std::string Blocks(const Block (&blocks)[N], std::span<const Field<Block>> table) {
  std::string list;
  for (size_t i = 0; i < N; ++i) list += (i ? "," : "") + WriteFields(JsonBody(":", ","), table, blocks[i]).Text();
  return "[" + list + "]";
}
}  // namespace

std::string ImageBody(const ImageSettings& image) { return Wrapped("CameraSettings", ImageFields(), image); }
std::string OsdBody(const OsdSettings& osd) { return Wrapped("OSDSettings", OsdFields(), osd); }

std::string MotionBody(const MotionSettings& m) {
  const std::string detection = JsonBody(":", ",").AddRaw("MotionBlock", Blocks(m.blocks, MotionBlockFields())).Text();
  return WriteFields(JsonBody(":", ","), MotionFields(), m).AddRaw("MotionDetection", detection).Text();
}

std::string PrivacyBody(const PrivacyMaskSettings& m) {
  const std::string inner =
      WriteFields(JsonBody(":", ","), PrivacyFields(), m).AddRaw("MaskBlock", Blocks(m.blocks, MaskBlockFields())).Text();
  return JsonBody(":").AddRaw("PrivacyMaskSettings", inner).Text();
}

namespace {
template <class R>
std::string ServerBody(std::span<const Field<R>> table, const R& record) {
  return WriteFields(JsonBody(": ", ", "), table, record).Text();
}
}  // namespace

std::string SmtpBody(const SmtpSettings& s) { return ServerBody(SmtpBodyFields(), s); }
std::string FtpBody(const FtpSettings& s) { return ServerBody(FtpBodyFields(), s); }
std::string SambaBody(const SambaSettings& s) { return ServerBody(SambaBodyFields(), s); }
std::string SambaTestBody(const SambaSettings& s) { return ServerBody(SambaTestFields(), s); }
std::string NfsBody(const NfsSettings& s) { return ServerBody(NfsBodyFields(), s); }

std::string StreamBody(const GmStreamSettingsRecord& stream, int32_t streamId) {
  JsonBody body(": ", ", ");
  body.Add("StreamID", streamId).Add("Enable", true);
  WriteFields(body, StreamBodyFields(), stream);
  return body.Add("GOP", 30).Text();
}

std::string LoginBody(const CameraLogin& camera) { return WriteFields(JsonBody(":", ","), LoginBodyFields(), camera).Text(); }

std::string EventPushBody(const EventPushTarget& t) { return WriteFields(JsonBody(":", ", "), EventPushBodyFields(), t).Text(); }

// The cameras take only an enabled panel.
std::string FishEyePanelSettingBody(FishEyePanelPlace place) {
  place.enable = 1;
  return Wrapped("FishEyePanelSettings", FishEyePanelSettingFields(), place, ": ");
}
std::string FishEyePanelShiftBody(FishEyePanelPlace place) {
  place.enable = 1;
  return Wrapped("FishEyePanelShift", FishEyePanelShiftFields(), place, ": ");
}

std::string ThreeDnrBody(const CameraSettingsRecord& rec) {
  return WriteFields(JsonBody(": "), ThreeDnrFields(), rec).Text();
}

std::string FishEyeModeBody(int32_t mode) {
  FishEyeLayout layout;
  layout.displayMode = mode;
  return WriteFields(JsonBody(":"), FishEyeModeFields(), layout).Text();
}
std::string FishEyeSelectBody(int32_t panel) {
  FishEyeLayout layout;
  layout.currentPanel = panel;
  return WriteFields(JsonBody(":"), FishEyeSelectFields(), layout).Text();
}

std::string SysTimeBody(const SysTimeSettingsRecord& settings, const CameraClock& clock) {
  JsonBody body(": ", ", ");
  WriteFields(body, SysTimeBodyLeadFields(), settings);
  WriteFields(body, ClockFields(), clock);
  return WriteFields(body, SysTimeBodyTailFields(), settings).Text();
}

std::string AutoFirmwareUpdateBody(bool enable) {
  FirmwareReleaseInfo info{};
  info.autoUpdate = enable ? 1 : 0;
  return WriteFields(JsonBody(": "), AutoFirmwareUpdateFields(), info).Text();
}
std::string FirmwareUpgradeBody(const FirmwareUpgrade& release) {
  return WriteFields(JsonBody(": "), FirmwareUpgradeFields(), release).Text();
}

std::string AudioBody(const AudioStreamSettings& a) { return Wrapped("AudioStreamSettings", AudioFields(), a); }
std::string AudioBody(const AudioStreamSettingsLong& a) {
  return Wrapped("AudioStreamSettings", AudioLongFields(), a);
}

#define TRELO_FIELDS_OF(R)                                                                          \
  template HRESULT ReadFields<R>(const Json::Value*, std::span<const Field<R>>, R&, Missing);      \
  template JsonBody& WriteFields<R>(JsonBody&, std::span<const Field<R>>, const R&);
template void ReadFirstChoices<AudioCapability>(const Json::Value*, std::span<const Field<AudioCapability>>,
                                                AudioCapability&);
TRELO_FIELDS_OF(LoginReply)
TRELO_FIELDS_OF(MotionSettings)
TRELO_FIELDS_OF(PrivacyMaskSettings)
TRELO_FIELDS_OF(TimeZoneEntry)
TRELO_FIELDS_OF(CameraClock)
TRELO_FIELDS_OF(RuleAction)
TRELO_FIELDS_OF(FirmwareUpgrade)
TRELO_FIELDS_OF(AudioCapability)
TRELO_FIELDS_OF(CameraInformation)
TRELO_FIELDS_OF(AudioStreamSettings)
TRELO_FIELDS_OF(AudioStreamSettingsLong)
TRELO_FIELDS_OF(GmStreamSettingsRecord)
TRELO_FIELDS_OF(ImageSettings)
TRELO_FIELDS_OF(ExposureSettings)
TRELO_FIELDS_OF(EventDetectorsCapability)
TRELO_FIELDS_OF(OsdSettings)
TRELO_FIELDS_OF(MotionBlock)
TRELO_FIELDS_OF(MaskBlock)
TRELO_FIELDS_OF(TamperingSettings)
TRELO_FIELDS_OF(EventActionSettings)
TRELO_FIELDS_OF(SysTimeSettingsRecord)
TRELO_FIELDS_OF(SmtpSettings)
TRELO_FIELDS_OF(FtpSettings)
TRELO_FIELDS_OF(SambaSettings)
TRELO_FIELDS_OF(NfsSettings)
TRELO_FIELDS_OF(ProfileEntry)
TRELO_FIELDS_OF(FishEyeLayout)
TRELO_FIELDS_OF(FishEyePanel)
TRELO_FIELDS_OF(FirmwareReleaseInfo)
TRELO_FIELDS_OF(EventPushTarget)
TRELO_FIELDS_OF(CameraLogin)
TRELO_FIELDS_OF(ExposureOption)
TRELO_FIELDS_OF(CameraSettingsRecord)
TRELO_FIELDS_OF(FishEyePanelPlace)
#undef TRELO_FIELDS_OF
}  // namespace camapi
