// Camera settings as data: one table per camera area names each member once (its JSON
// key, how it is read and written, its range, the text a page row shows it with, where
// it lives in the record). The JSON family's reply parsers read through the tables and
// the request bodies are written from them, so a key is spelled in one place.
//
//   ImageSettings image;
//   camapi::ReadFields(node, camapi::ImageFields(), image, camapi::Missing::Default);
//   std::string body = camapi::WriteFields(camapi::JsonBody(":", ","), camapi::ImageFields(), image).Text();
//
// A table's order is the order a body names its members in, and the order a reply's
// members are required in (Missing::StopHere keeps what came before the first missing one).
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "platform/com/com.h"

namespace Json {
class Value;
}
struct CameraLogin;

namespace camapi {
// How a member is read from a reply and written into a body.
enum class FieldKind : uint8_t {
  Int,      // a number (true/false read as 1/0); anything else reads as the field's fallback
  Flag,     // true/false or a number (not 0 is 1), kept as 0/1, written as true/false
  Switch,   // read as a Flag, written as a number (the bodies that name it so)
  Text,     // a string (a number kept as its decimal text), written as a string
  NumText,  // a number (or a number's text) kept as its decimal text, "0" for anything else
};

// Whether a body names a member. A password is sent only when the operator typed a new one
// (the camera keeps its own otherwise), a folder size only when it is a number at all.
enum class Write : uint8_t {
  Always,
  WhenSet,  // Text: when not empty; NumText: when it is 1 to 9 digits and nothing else
};

// Where a member lives: a number, a fixed text field or a text of its own.
struct FieldRef {
  int32_t* number = nullptr;
  char16_t* chars = nullptr;
  size_t room = 0;  // chars' size with its terminating NUL
  std::u16string* text = nullptr;
};
inline FieldRef Ref(int32_t& n) { return {&n, nullptr, 0, nullptr}; }
template <size_t N>
FieldRef Ref(char16_t (&chars)[N]) {
  return {nullptr, chars, N, nullptr};
}
inline FieldRef Ref(std::u16string& s) { return {nullptr, nullptr, 0, &s}; }

template <class T>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};
// The accessor of a direct member: At<&OsdSettings::enable>.
template <auto Member>
FieldRef At(typename MemberOf<decltype(Member)>::Record& r) {
  return Ref(r.*Member);
}

template <class R>
struct Field {
  const char16_t* key;
  FieldKind kind;
  FieldRef (*at)(R&);
  // A number read is kept within [low, high]; a reply's number outside is pulled to the edge.
  int32_t low = std::numeric_limits<int32_t>::min();
  int32_t high = std::numeric_limits<int32_t>::max();
  int32_t fallback = 0;  // a missing or wrong-typed number (Missing::Default)
  uint32_t textId = 0;   // the label a page row shows the member with; 0 when no row does
  Write write = Write::Always;
};

// What a reply that lacks a member means.
enum class Missing : uint8_t {
  Default,   // the member takes its fallback (empty text, "0" for NumText)
  StopHere,  // the reply is refused; the members before the missing one stay filled
  RefuseAll, // the reply is refused and nothing is filled
};

// Fills `record` from the members of `node` (a JSON object): 0, or kErrBadReply when
// `missing` refuses a reply without every member (or node is not an object).
template <class R>
HRESULT ReadFields(const Json::Value* node, std::span<const Field<R>> table, R& record, Missing missing);
// Adds the members to `body` in table order.
template <class R>
JsonBody& WriteFields(JsonBody& body, std::span<const Field<R>> table, const R& record);
template <class R>
JsonBody WriteFields(JsonBody&& body, std::span<const Field<R>> table, const R& record) {
  WriteFields(body, table, record);
  return std::move(body);
}

// Where a request puts a fish-eye panel: its start (or its shift) and its size. The cameras
// take only an enabled panel: its bodies always say so.
struct FishEyePanelPlace {
  int32_t panelId = 0;
  int32_t enable = 1;
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Fills each member from the first item of the list its key names, by the item's "Value" (the
// audio capability offers its choices so and the record keeps the first): a list the reply
// lacks, holds empty or as no list, or an item without a value, gives the member its fallback.
template <class R>
void ReadFirstChoices(const Json::Value* node, std::span<const Field<R>> table, R& record);

// What a login reply says besides its verdict: the camera's firmware and the version of its
// interface, as the texts the camera sent (the version is parsed by its caller).
struct LoginReply {
  std::u16string firmwareVersion;
  std::u16string apiVersion;
};

// A camera clock's local date and time, as the time reply and the time request name it.
struct CameraClock {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// What the event rules page asks the camera to do with a rule: its index, and 0 off, 1 on,
// 2 delete.
struct RuleAction {
  int32_t index = 0;
  int32_t action = 0;
};

// The release the camera is to fetch and install: the id its release information named.
struct FirmwareUpgrade {
  std::u16string id;
};

// An item of the camera's time-zone list.
struct TimeZoneEntry {
  int32_t id = 0;
  std::u16string name;
};

// The tables, one per camera area (only members a reply or a body names).
std::span<const Field<CameraInformation>> CapabilityFields();
std::span<const Field<LoginReply>> LoginReplyFields();
std::span<const Field<AudioStreamSettings>> AudioFields();
std::span<const Field<AudioStreamSettingsLong>> AudioLongFields();
// The lists of the audio capability (keys name the lists, see ReadFirstChoices).
std::span<const Field<AudioCapability>> AudioCapabilityFields();
std::span<const Field<GmStreamSettingsRecord>> StreamCapabilityFields();
std::span<const Field<GmStreamSettingsRecord>> StreamFields();
std::span<const Field<ImageSettings>> ImageFields();
std::span<const Field<ExposureSettings>> ExposureFields();
std::span<const Field<EventDetectorsCapability>> DetectorFields();
std::span<const Field<OsdSettings>> OsdFields();
// The motion and mask settings' own switch, beside their lists of blocks.
std::span<const Field<MotionSettings>> MotionFields();
std::span<const Field<MotionBlock>> MotionBlockFields();
std::span<const Field<PrivacyMaskSettings>> PrivacyFields();
std::span<const Field<MaskBlock>> MaskBlockFields();
std::span<const Field<TamperingSettings>> TamperingFields();
std::span<const Field<EventActionSettings>> EventActionFields();
std::span<const Field<SysTimeSettingsRecord>> SysTimeFields();
std::span<const Field<CameraClock>> ClockFields();
std::span<const Field<SmtpSettings>> SmtpFields();
std::span<const Field<FtpSettings>> FtpFields();
std::span<const Field<SambaSettings>> SambaFields();
std::span<const Field<NfsSettings>> NfsFields();
std::span<const Field<ProfileEntry>> ProfileFields();
// How many rules the profile list holds (bounded: a hostile count allocates nothing large).
std::span<const Field<CameraSettingsRecord>> ProfileCountFields();
std::span<const Field<TimeZoneEntry>> TimeZoneFields();
std::span<const Field<FishEyeLayout>> FishEyeLayoutFields();
std::span<const Field<FishEyePanel>> FishEyePanelFields();
std::span<const Field<FirmwareReleaseInfo>> FirmwareAvailableFields();
// The release information's own members (the automatic check, the version running), read
// whatever the release's answer.
std::span<const Field<FirmwareReleaseInfo>> FirmwareReleaseFields();
// The noise reduction's switch, read and written.
std::span<const Field<CameraSettingsRecord>> ThreeDnrFields();
// An item of an exposure option list: its text under the list's own key, and its value.
std::span<const Field<ExposureOption>> GainOptionFields();
std::span<const Field<ExposureOption>> ShutterMaxOptionFields();
std::span<const Field<ExposureOption>> ShutterMinOptionFields();
// The largest privacy mask the camera takes.
std::span<const Field<CameraSettingsRecord>> PrivacyMaxSizeFields();

// The server settings' request bodies name their members in an order of their own (the
// replies' tables keep the order a reply is read in) and write the switches as true/false.
std::span<const Field<SmtpSettings>> SmtpBodyFields();
std::span<const Field<FtpSettings>> FtpBodyFields();
std::span<const Field<SambaSettings>> SambaBodyFields();
// The share a SAMBA test names: the body's members without the two switches.
std::span<const Field<SambaSettings>> SambaTestFields();
std::span<const Field<NfsSettings>> NfsBodyFields();
// A stream's body names its members in an order of its own, too.
std::span<const Field<GmStreamSettingsRecord>> StreamBodyFields();

// The JSON family's login body: the camera's administrator and password.
std::span<const Field<CameraLogin>> LoginBodyFields();
// The event-push target's body of /json/SetTreloEventDetectors (no reply names it).
std::span<const Field<EventPushTarget>> EventPushBodyFields();
// The fish-eye requests of one member: the display mode, the panel the camera shows selected.
std::span<const Field<FishEyeLayout>> FishEyeModeFields();
std::span<const Field<FishEyeLayout>> FishEyeSelectFields();
// The time request names the clock's settings around its date (ClockFields()).
std::span<const Field<SysTimeSettingsRecord>> SysTimeBodyLeadFields();
std::span<const Field<SysTimeSettingsRecord>> SysTimeBodyTailFields();
// The automatic firmware check's switch (/json/SetAutoFirmwareUpdate) and the release to
// install (/json/DoAutoFirmwareUpdate).
std::span<const Field<FirmwareReleaseInfo>> AutoFirmwareUpdateFields();
std::span<const Field<FirmwareUpgrade>> FirmwareUpgradeFields();
// An event rule's action (/json/SetProfileAction), and the storage a rule would record to,
// whose mount the camera is asked about (/json/CheckStorageMount).
std::span<const Field<RuleAction>> RuleActionFields();
std::span<const Field<ProfileEntry>> RuleStorageFields();
// A fish-eye panel's place: its start (/json/SetFishEyePanelSetting) or its shift
// (/json/SetFishEyePanelShift), each inside an object of its own name.
std::span<const Field<FishEyePanelPlace>> FishEyePanelSettingFields();
std::span<const Field<FishEyePanelPlace>> FishEyePanelShiftFields();

// The body of /json/SetVideoStreamSettingsByID: the stream's number, "Enable": true, the
// members of StreamBodyFields() and a GOP of 30, spaced ": ", ", ".
std::string StreamBody(const GmStreamSettingsRecord& stream, int32_t streamId);
// The picture settings' body of /json/SetCameraSettings: {"CameraSettings":{...}}.
std::string ImageBody(const ImageSettings& image);
// The overlay's body of /json/SetOSDSettings: {"OSDSettings":{...}}.
std::string OsdBody(const OsdSettings& osd);
// The motion windows' body of /json/SetMotionDetectionSettings.
std::string MotionBody(const MotionSettings& motion);
// The masks' body of /json/SetPrivacyMaskSettings.
std::string PrivacyBody(const PrivacyMaskSettings& privacy);
// The audio body of /json/SetAudioStreamSettings: {"AudioStreamSettings":{...}}.
std::string AudioBody(const AudioStreamSettings& audio);
std::string AudioBody(const AudioStreamSettingsLong& audio);
// The bodies of the mail, FTP and network-storage requests (set and test), spaced as the
// cameras were written against (": ", ", "). `password` of the record is the one the operator
// typed: an empty one is left out. A folder size that is no number is left out.
std::string SmtpBody(const SmtpSettings& smtp);
std::string FtpBody(const FtpSettings& ftp);
std::string SambaBody(const SambaSettings& samba);
std::string SambaTestBody(const SambaSettings& samba);
std::string NfsBody(const NfsSettings& nfs);
// {"AdminUsername":..,"AdminPassword":..}.
std::string LoginBody(const CameraLogin& camera);
// The event-push target, spaced ":", ", ".
std::string EventPushBody(const EventPushTarget& target);
// {"Enable": true} of /json/Set3DNRSettings, from the record's threeDnrOn.
std::string ThreeDnrBody(const CameraSettingsRecord& rec);
// {"DisplayMode":..} and {"Panel":..}.
std::string FishEyeModeBody(int32_t mode);
std::string FishEyeSelectBody(int32_t panel);
// The body of /json/SetSysTimeSetting, spaced ": ", ", ": the settings' mode, zone and server,
// the clock, then daylight saving.
std::string SysTimeBody(const SysTimeSettingsRecord& settings, const CameraClock& clock);
// {"enable": true} and {"id": ".."}, spaced ": ".
std::string AutoFirmwareUpdateBody(bool enable);
std::string FirmwareUpgradeBody(const FirmwareUpgrade& release);
// {"FishEyePanelSettings": {...}} and {"FishEyePanelShift": {...}}, "Enable" always true.
std::string FishEyePanelSettingBody(FishEyePanelPlace place);
std::string FishEyePanelShiftBody(FishEyePanelPlace place);
}  // namespace camapi
