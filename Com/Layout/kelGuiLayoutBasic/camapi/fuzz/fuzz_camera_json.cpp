// Replies of the JSON camera family: the body decoding (Base64, AES, the NUL), every
// parser of the plain documents, the login checks, the transfer addresses, the upload
// verdict page, and the stream settings written back from what a camera named. Each
// input is read as it came and, when it decodes, as the plain text inside.
#include <cstdint>
#include <string>
#include <string_view>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CamCrypto.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpApi.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

using namespace camapi;

namespace {
// The encrypted replies among the seeds (*.wire) are made with this phrase.
constexpr char kFuzzPassPhrase[] = "fuzzing pass phrase";

void ReadStreams(std::string_view text) {
  CCameraSetting_GM setting;
  int elements = 0;
  ParseVideoStreamsCapability(text, setting.rec.streams, &elements);
  ParseVideoStreamSettings(text, setting.rec.streams);
  setting.rec.valid = 1;
  for (int32_t stream = 0; stream < 2; ++stream) {
    for (int32_t type = kSetCodec; type <= kSetStreamUrl; ++type) {
      if (const char16_t* value = setting.GetValue(type, stream)) BitrateTextToKbps(value);
    }
    std::u16string query;
    setting.BuildStreamQuery(0, &query, stream);
  }
}

void ParseAll(std::string_view text) {
  HasQuotedOk(text);
  IsLoginOk(text);
  CheckLoginResult(text);
  CheckLoginNotError(text);
  VersionRecord minimum;
  ParseVersion(u"1.1.68", &minimum);
  CameraSettingsRecord rec;
  ParseLoginReply(text, &rec.info, minimum);
  ParseIPCameraCapability(text, &rec.info);
  ParseAdvancedCapability(text, &rec);
  ParseAudioStreamSettings(text, u"GetAudioStreamSettingsResult", &rec.audio);
  ParseAudioCapability(text, &rec.audioCaps);
  ReadStreams(text);
  ParseCameraSettings(text, &rec.image, true);
  ParseCameraSettings(text, &rec.image, false);
  ParseAdvancedSettings(text, u"GetAdvancedSettingsResult", &rec.exposure);
  ParseEventDetectorsCapability(text, &rec.eventCaps);
  ParseOsdSettings(text, &rec.osd);
  ParseMotionSettings(text, &rec.motion);
  ParsePrivacyMaskSettings(text, &rec.privacy);
  Parse3DNRSettings(text, &rec);
  ParseAudioStreamSettingsLong(text, &rec.audioLong);
  ParseTamperingSettings(text, &rec.tampering);
  ParseEventActionSettings(text, &rec.eventAction);
  ParseTimeZones(text, &rec.timeZones);
  ParseSysTimeSetting(text, &rec.sysTime);
  ParseSmtpSettings(text, &rec.smtp);
  ParseFtpSettings(text, &rec.ftp);
  ParseSambaSettings(text, &rec.samba);
  ParseNfsSettings(text, &rec.nfs);
  ParseProfileList(text, &rec);
  ParseFishEyeLayout(text, &rec.fishEye);
  ParsePrivacyMaskMaxSize(text, &rec);
  FirmwareReleaseInfo firmware;
  ParseFirmwareReleaseInfo(text, &firmware);
  UrlParts url;
  ParseTransferAddress(text, u"GetFwUpgradeURLResult", u"GetFwUpgradeUrl", &url);
  ParseTransferAddress(text, u"DownloadDeviceConfigFileResult", u"ConfigFilePath", &url);
  ParseUploadVerdict(text, true);
  ParseUploadVerdict(text, false);
  DateTimeRecord date;
  ParseSlashDate(text::Utf8ToUtf16(text.substr(0, 64)), &date);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    trace::SetLevel(trace::kOff);
    SetBodyPassPhrase(kFuzzPassPhrase);
    return true;
  }();
  (void)ready;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseAll(text);
  std::string plain = DecodeReplyBody(text);
  if (!plain.empty()) ParseAll(plain);
  return 0;
}
