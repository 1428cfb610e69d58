// Parsers of the JSON family's reply documents: each takes the plain reply text and
// the part of the camera settings record it fills, and returns a result code
// (0, 11 not JSON or member missing, 50 result not OK, E_FAIL, ...).
#pragma once
#include <cstdint>
#include <string_view>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/UrlParts.h"
#include "platform/com/com.h"

class CJsonMgr;

namespace camapi {
inline constexpr HRESULT kErrBadReply = 11;         // not JSON, or a required member missing
inline constexpr HRESULT kErrEmptyStreamList = 13;
inline constexpr HRESULT kErrNotOk = 50;            // result not OK, or camera API too old
inline constexpr HRESULT kErrBadArgument = 87;
inline constexpr HRESULT kErrLoginNotOk = 224;
inline constexpr HRESULT kErrLoginRefused = 1326;   // the camera refused the user name or password
inline constexpr HRESULT kErrNoText = 232;
inline constexpr HRESULT DISP_E_UNKNOWNNAME = TRELO_HR(0x80020006);
inline constexpr HRESULT TYPE_E_UNSUPFORMAT = TRELO_HR(0x80028019);

// A reply is a few hundred JSON values. jsoncpp builds every value of a text before
// anyone reads one, so a reply of more values is not parsed at all.
inline constexpr size_t kMaxReplyValues = 20000;
// Lists copied from a reply into a record (options, time zones, exposure steps)
// keep at most this many entries; cameras name a few dozen.
inline constexpr size_t kMaxReplyListItems = 1024;
// The frame-rate lists offer 1 .. MaxFPS; a camera names 30 or 60, and a larger
// number would only make a list no one can use (or a loop that does not end).
inline constexpr int32_t kMaxStreamFps = 1000;

// Parses a reply (up to its first NUL) into the document: true when it is JSON of at
// most kMaxReplyValues values. Every reader of the family's replies parses through it.
bool LoadReply(CJsonMgr* doc, std::string_view text);

// Whether the text holds "OK" with its double quotes.
bool HasQuotedOk(std::string_view text);
// The login reply's exact success answer: a JSON object whose "LoginResult" is "OK".
bool IsLoginOk(std::string_view text);
// Login reply of the settings read: camera information, 0 or 50 by the API version.
HRESULT ParseLoginReply(std::string_view text, CameraInformation* info, const VersionRecord& minimum);
HRESULT ParseIPCameraCapability(std::string_view text, CameraInformation* info);
HRESULT ParseAdvancedCapability(std::string_view text, CameraSettingsRecord* rec);
HRESULT ParseAudioStreamSettings(std::string_view text, const char16_t* resultKey, AudioStreamSettings* out);
HRESULT ParseAudioCapability(std::string_view text, AudioCapability* out);
// Resets both stream records first. *elements receives the number of StreamInfo elements.
HRESULT ParseVideoStreamsCapability(std::string_view text, GmStreamSettingsRecord streams[2], int* elements = nullptr);
HRESULT ParseVideoStreamSettings(std::string_view text, GmStreamSettingsRecord streams[2]);
// withResult: the settings document (result checked, record cleared); else the defaults.
HRESULT ParseCameraSettings(std::string_view text, ImageSettings* out, bool withResult);
HRESULT ParseAdvancedSettings(std::string_view text, const char16_t* resultKey, ExposureSettings* out);
HRESULT ParseEventDetectorsCapability(std::string_view text, EventDetectorsCapability* out);
HRESULT ParseOsdSettings(std::string_view text, OsdSettings* out);
HRESULT ParseMotionSettings(std::string_view text, MotionSettings* out);
HRESULT ParsePrivacyMaskSettings(std::string_view text, PrivacyMaskSettings* out);
HRESULT Parse3DNRSettings(std::string_view text, CameraSettingsRecord* rec);
HRESULT ParseAudioStreamSettingsLong(std::string_view text, AudioStreamSettingsLong* out);
HRESULT ParseTamperingSettings(std::string_view text, TamperingSettings* out);
HRESULT ParseEventActionSettings(std::string_view text, EventActionSettings* out);
HRESULT ParseTimeZones(std::string_view text, std::map<int32_t, std::u16string>* out);
HRESULT ParseSysTimeSetting(std::string_view text, SysTimeSettingsRecord* out);
HRESULT ParseSmtpSettings(std::string_view text, SmtpSettings* out);
HRESULT ParseFtpSettings(std::string_view text, FtpSettings* out);
HRESULT ParseSambaSettings(std::string_view text, SambaSettings* out);
HRESULT ParseNfsSettings(std::string_view text, NfsSettings* out);
HRESULT ParseProfileList(std::string_view text, CameraSettingsRecord* rec);
HRESULT ParseFishEyeLayout(std::string_view text, FishEyeLayout* out);
HRESULT ParsePrivacyMaskMaxSize(std::string_view text, CameraSettingsRecord* rec);
HRESULT ParseFirmwareReleaseInfo(std::string_view text, FirmwareReleaseInfo* out);
// The transfer address a reply names under addressKey, its result member resultKey
// being "OK"; false when there is none or it is not a plain http address.
bool ParseTransferAddress(std::string_view text, const char16_t* resultKey, const char16_t* addressKey,
                          UrlParts* out);
// The page a camera answers an upload with writes its verdict; 0 for a verdict
// without the error word ("Error" for firmware, "ERROR" for configuration), E_FAIL
// for an error or a page without a verdict.
HRESULT ParseUploadVerdict(std::string_view page, bool firmware);

// "year/month/day hour:minute:second", the time part optional. 0 when year or month is 0.
int ParseSlashDate(std::u16string_view text, DateTimeRecord* out);
}  // namespace camapi
