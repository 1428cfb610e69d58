#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"

CameraHttpApiFacade::CameraHttpApiFacade() {
  apis_.push_back(&gm_);
  apis_.push_back(&ti_);
}

CameraHttpApiFacade::~CameraHttpApiFacade() { apis_.clear(); }

CHttpApiBase* CameraHttpApiFacade::FindApi(int32_t family) {
  if (IsJsonFamily(family)) family = kFamilyJson;
  for (CHttpApiBase* api : apis_)
    if (CHttpApiBase* found = api->MatchApiType(family)) return found;
  return nullptr;
}

int32_t CameraHttpApiFacade::DetectCameraType(const CameraLogin& c, int32_t* loginOk, HRESULT* why) {
  if (loginOk) *loginOk = 0;
  if (why) *why = E_FAIL;
  for (CHttpApiBase* api : apis_) {
    int32_t type = api->ProbeCameraType(c);
    if (type == kFamilyUnknown) continue;
    if (type != kFamilyCgi && type != kFamilyJson) return type;
    CameraLogin at = c;
    if (type == kFamilyJson) at.port = kJsonFamilyPort;
    const HRESULT login = api->TryLogin(at);
    if (loginOk) *loginOk = login == 0 ? 1 : 0;
    if (why) *why = login;
    return type;
  }
  return 0;
}

int32_t CameraHttpApiFacade::CheckLogin(const CameraLogin& c) { return TryLogin(c) == 0 ? 1 : 0; }

HRESULT CameraHttpApiFacade::TryLogin(const CameraLogin& c) {
  CHttpApiBase* api = FindApi(c.family);
  return api ? api->TryLogin(PortFor(api, c)) : E_POINTER;
}

int32_t CameraHttpApiFacade::PortAsked(const CameraLogin& c) {
  return IsJsonFamily(c.family) ? CHttpApi_GM::kJsonPort : c.port;
}

#define TRELO_FORWARD(call)              \
  CHttpApiBase* api = FindApi(c.family); \
  if (!api) return E_POINTER;            \
  return api->call

HRESULT CameraHttpApiFacade::ReadCameraSettings(const CameraLogin& c, CCameraSettingBase* settings) {
  TRELO_FORWARD(ReadCameraSettings(PortFor(api, c), settings));
}
HRESULT CameraHttpApiFacade::ReadCameraSettingsAsync(const CameraLogin& c, CCameraSettingBase* settings, CameraReadThread* thread,
                                                     std::atomic<int32_t>* result,
                                                     std::chrono::steady_clock::time_point answeredSince) {
  TRELO_FORWARD(ReadCameraSettingsAsync(PortFor(api, c), settings, thread, result, answeredSince));
}
HRESULT CameraHttpApiFacade::SendRequest(const CameraLogin& c, CamText path, CamText body, int32_t async,
                                         std::string* reply) {
  CHttpApiBase* api = FindApi(c.family);
  if (!api) return E_POINTER;
  const HRESULT hr = api->SendRequest(PortFor(api, c), path, body, async);
  if (reply) *reply = api->GetLastReply() ? api->GetLastReply() : "";
  return hr;
}
HRESULT CameraHttpApiFacade::GetEventDetectorsCapability(const CameraLogin& c, EventDetectorsCapability* out) {
  TRELO_FORWARD(GetEventDetectorsCapability(PortFor(api, c), out));
}
HRESULT CameraHttpApiFacade::SetTreloEventDetectors(const CameraLogin& c, const EventPushTarget* target) {
  TRELO_FORWARD(SetTreloEventDetectors(PortFor(api, c), target));
}
HRESULT CameraHttpApiFacade::GetSysTimeSetting(const CameraLogin& c, SysTimeSettingsRecord* out) {
  TRELO_FORWARD(GetSysTimeSetting(PortFor(api, c), out));
}
HRESULT CameraHttpApiFacade::GetFirmwareReleaseInfo(const CameraLogin& c, FirmwareReleaseInfo* out) {
  TRELO_FORWARD(GetFirmwareReleaseInfo(PortFor(api, c), out));
}
HRESULT CameraHttpApiFacade::GetFwUpgradeURL(const CameraLogin& c, CamText file) {
  TRELO_FORWARD(GetFwUpgradeURL(PortFor(api, c), file));
}
HRESULT CameraHttpApiFacade::GetConfigUpgradeURL(const CameraLogin& c, CamText file) {
  TRELO_FORWARD(GetConfigUpgradeURL(PortFor(api, c), file));
}
HRESULT CameraHttpApiFacade::DownloadDeviceConfigFile(const CameraLogin& c, CamText file) {
  TRELO_FORWARD(DownloadDeviceConfigFile(PortFor(api, c), file));
}
HRESULT CameraHttpApiFacade::GetSambaTesting(const CameraLogin& c, CamText body) {
  TRELO_FORWARD(GetSambaTesting(c, body));
}
HRESULT CameraHttpApiFacade::GetFtpTesting(const CameraLogin& c, CamText body) {
  TRELO_FORWARD(GetFtpTesting(c, body));
}
HRESULT CameraHttpApiFacade::GetSMTPTesting(const CameraLogin& c, CamText body) {
  TRELO_FORWARD(GetSMTPTesting(c, body));
}
HRESULT CameraHttpApiFacade::GetCameraDefaultSettings(const CameraLogin& c, ImageSettings* out) {
  TRELO_FORWARD(GetCameraDefaultSettings(PortFor(api, c), out));
}
HRESULT CameraHttpApiFacade::GetAdvancedDefaultSettings(const CameraLogin& c, ExposureSettings* out) {
  TRELO_FORWARD(GetAdvancedDefaultSettings(PortFor(api, c), out));
}
HRESULT CameraHttpApiFacade::GetAudioStreamSettings(const CameraLogin& c, AudioStreamSettings* out) {
  TRELO_FORWARD(GetAudioStreamSettings(PortFor(api, c), out));
}
HRESULT CameraHttpApiFacade::GetAudioStreamSettings(const CameraLogin& c, int32_t* state) {
  if (!state) return E_POINTER;
  *state = 0;
  AudioStreamSettings settings;
  HRESULT hr = GetAudioStreamSettings(c, &settings);
  if (hr == 0) *state = settings.enable;
  return hr;
}
HRESULT CameraHttpApiFacade::SetFishEyeDisplayMode(const CameraLogin& c, int32_t mode) {
  TRELO_FORWARD(SetFishEyeDisplayMode(c, mode));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelSelect(const CameraLogin& c, int32_t panel) {
  TRELO_FORWARD(SetFishEyePanelSelect(c, panel));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelSetting(const CameraLogin& c, int32_t id, int32_t enable, int32_t x, int32_t y, int32_t w,
                                                    int32_t hgt) {
  TRELO_FORWARD(SetFishEyePanelSetting(c, id, enable, x, y, w, hgt));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelShift(const CameraLogin& c, int32_t id, int32_t enable, int32_t x, int32_t y, int32_t w,
                                                  int32_t hgt) {
  TRELO_FORWARD(SetFishEyePanelShift(c, id, enable, x, y, w, hgt));
}
#undef TRELO_FORWARD
