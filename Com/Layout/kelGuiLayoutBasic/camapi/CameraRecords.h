// The records the camera interfaces fill and take: the single-request records, the
// stream records, and the camera settings record of the JSON family.
// Wide texts are char16_t fields with room for their terminating NUL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------- single requests
struct EventPushTarget {
  int32_t enable = 0;
  int32_t channel = 0;
  char16_t ip[64] = {};
  int32_t port = 0;
  int32_t md = 0, ad = 0, td = 0, di = 0;
};

struct EventDetectorsCapability {
  int32_t md = 0, ad = 0, td = 0, di = 0;
};

// Fixed layout: the update check reads it by offset.
struct FirmwareReleaseInfo {
  int32_t autoUpdate;
  char16_t current[32];
  char16_t version[32];
  char16_t id[64];
  char16_t size[64];
  char16_t date[64];
  char16_t logs[1024];
  int32_t available;
};
static_assert(sizeof(FirmwareReleaseInfo) == 2568);
static_assert(offsetof(FirmwareReleaseInfo, current) == 4);
static_assert(offsetof(FirmwareReleaseInfo, version) == 68);
static_assert(offsetof(FirmwareReleaseInfo, id) == 132);
static_assert(offsetof(FirmwareReleaseInfo, size) == 260);
static_assert(offsetof(FirmwareReleaseInfo, date) == 388);
static_assert(offsetof(FirmwareReleaseInfo, logs) == 516);
static_assert(offsetof(FirmwareReleaseInfo, available) == 2564);

// Eight 16-bit values: year, month, day of week, day, hour, minute, second, milliseconds.
struct DateTimeRecord {
  uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

struct SysTimeSettingsRecord {
  int32_t ntpUsedIndex = 0;
  int32_t timeZoneId = 0;
  int64_t cameraTime = 0;  // seconds since 1970 from the camera's local date and time
  std::u16string ntpServer;
  int32_t dayLightSavingEn = 0;
  int32_t supportMethod = 0;
  DateTimeRecord currentSysTime;
};

// ---------------------------------------------------------------- version texts
struct VersionRecord {
  char16_t text[42] = {};  // 84 bytes
  int32_t numbers[4] = {};
  int32_t count = 0;
};
// Fills the record from "a.b.c": 0 for a null or empty text or one with a third dot
// too many (more than four numbers... at most three dots), else 1.
int ParseVersion(const char16_t* text, VersionRecord* out);
// 1 when a is greater, -1 when smaller, 0 when equal (up to four positions).
int CompareVersion(const VersionRecord& a, const VersionRecord& b);

// ---------------------------------------------------------------- stream records
using OptionList = std::deque<std::u16string>;  // entries of up to 95 characters
inline constexpr size_t kOptionTextMax = 95;

struct StreamOption {
  char16_t current[32] = {};
  OptionList options;
};

struct GmStreamSettingsRecord {
  int32_t enable = 0;
  int32_t fps = 0;
  int32_t fpsReset = 1;
  int32_t fpsMax = 0;
  StreamOption frameRate;
  int32_t gop = 0;
  int32_t gopReset = 1;
  int32_t gopMax = 0;
  char16_t streamUrl[260] = {};
  StreamOption codec, resolution, rateControl, bitRate, quality;

  // Texts emptied, lists cleared, numbers 0 except the two reset values (1).
  void Reset();
};

// ---------------------------------------------------------------- camera settings record
struct ImageValue {
  int32_t value = 0, low = 0, high = 0;
};
struct ImageSettings {
  ImageValue brightness, contrast, saturation, sharpness, flicker, mirror, dayNight;
};
static_assert(sizeof(ImageSettings) == 21 * sizeof(int32_t));

struct OsdSettings {
  int32_t enable = 0;
  char16_t text[64] = {};
};

struct MotionBlock {
  int32_t enable = 0, sensitivity = 0, startX = 0, startY = 0, width = 0, height = 0;
};
struct MotionSettings {
  int32_t showHint = 0;
  MotionBlock blocks[3];
};

struct MaskBlock {
  int32_t enable = 0, startX = 0, startY = 0, width = 0, height = 0;
};
struct PrivacyMaskSettings {
  int32_t enable = 0;
  MaskBlock blocks[4];
};

struct ExposureSettings {
  int32_t mode = 0, r1[2] = {}, gain = 0, r2[2] = {}, shutterMax = 0, r3[2] = {}, shutterMin = 0, r4[2] = {},
          evValue = 0, r5[2] = {}, wdrEnable = 0, wdrLevel = 0, r6[2] = {}, llcEnable = 0;
};

struct CameraInformation {
  int32_t wlan = 0, threeDnr = 0, lowLight = 0, manualExposure = 0, wdr = 0, privacyMask = 0, mic = 0, speaker = 0;
  int32_t audioMode = 0;  // 0 none, 1 microphone only, 2 speaker only, 3 both
  int32_t digitalOutput = 0, eventControl = 0, sdRecording = 0, audioAlarm = 0;
  char16_t firmwareVersion[32] = {};
  VersionRecord apiVersion;
  int32_t aac = 0, fishEye = 0;
};

template <size_t CodecChars>
struct AudioStreamSettingsT {
  int32_t enable = 0, inputEnable = 0, outputEnable = 0, inputGain = 0, outputVolume = 0, alarmLevel = 0;
  char16_t codec[CodecChars] = {};
  int32_t bitRate = 0, sampleRate = 0;
};
using AudioStreamSettings = AudioStreamSettingsT<32>;
using AudioStreamSettingsLong = AudioStreamSettingsT<64>;

struct AudioCapability {
  int32_t g711BitRate = 0, g711SampleRate = 0, aacBitRate = 0, aacSampleRate = 0;
};

struct ExposureOption {
  char16_t text[32] = {};
  int32_t value = 0;
};

struct TamperingSettings {
  int32_t showHint = 0, sensitivity = 0;
};

struct EventActionSettings {
  int32_t bufferDuration = 0, snapshotDuration = 0, streamId = 0, videoLength = 0, preEventBuffer = 0,
          recordDuration = 0;
};

struct SmtpSettings {
  int32_t authType = 0;
  std::u16string port, server, account, password, sender, recipient, subject;
};
struct FtpSettings {
  std::u16string server, port, user, password, folder;
};
struct SambaSettings {
  int32_t enable = 0, overwrite = 0;
  std::u16string server, path, user, password, folderSize;
};
struct NfsSettings {
  int32_t enable = 0, overwrite = 0;
  std::u16string server, path, folderSize;
};

// One event rule of the camera.
struct ProfileEntry {
  int32_t index = 0, active = 0, enable = 0;
  char16_t name[64] = {};
  int32_t trigger = 0, notification = 0, actionType = 0, storage = 0, always = 0;
  int32_t startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
  char16_t dayMask[64] = {};
};

struct FishEyePanel {
  int32_t enable = 0, startX = 0, startY = 0, width = 0, height = 0, winX = 0, winY = 0, winWidth = 0,
          winHeight = 0, unused = 0;
};

struct FishEyeLayout {
  int32_t unused = 0;
  int32_t displayMode = 0, panelCount = 0, currentPanel = 0;
  std::vector<FishEyePanel> panels;
};

// Everything a full read of a JSON-family camera fills.
struct CameraSettingsRecord {
  int32_t valid = 0;  // read-complete: 0 while a read runs, 1 after a read went through
  GmStreamSettingsRecord streams[2];
  ImageSettings image;
  int32_t notRead1[2] = {};
  EventDetectorsCapability eventCaps;
  OsdSettings osd;
  MotionSettings motion;
  PrivacyMaskSettings privacy;
  ExposureSettings exposure;
  CameraInformation info;
  AudioStreamSettings audio;
  AudioStreamSettings audioDefault;
  AudioCapability audioCaps;
  int32_t notRead2[8] = {};
  std::deque<ExposureOption> gainOptions, shutterMaxOptions, shutterMinOptions;
  int32_t notRead3 = 0;
  int32_t threeDnrSupported = 0;
  int32_t threeDnrOn = 0;
  std::u16string notRead4;
  AudioStreamSettingsLong audioLong;
  TamperingSettings tampering;
  EventActionSettings eventAction;
  std::map<int32_t, std::u16string> timeZones;
  int32_t notRead5 = 0;
  SysTimeSettingsRecord sysTime;
  int32_t notRead6 = 0;
  SmtpSettings smtp;
  FtpSettings ftp;
  SambaSettings samba;
  NfsSettings nfs;
  int32_t profileCount = 0;
  std::vector<ProfileEntry> profiles;
  FishEyeLayout fishEye;
  int32_t privacyMaxWidth = 0, privacyMaxHeight = 0;
  // The camera's automatic firmware check ("autoUpdate" of its firmware release document): not
  // part of the settings read; the system page asks for it once (-1 until then).
  int32_t autoFirmwareCheck = -1;
};
