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

int32_t CameraHttpApiFacade::DetectCameraType(const CameraLogin& c, int32_t* loginOk) {
  if (loginOk) *loginOk = 0;
  for (CHttpApiBase* api : apis_) {
    int32_t type = api->ProbeCameraType(c.host.c_str(), c.port, c.user.c_str(), c.password.c_str());
    if (type == kFamilyUnknown) continue;
    if (type != kFamilyCgi && type != kFamilyJson) return type;
    int32_t ok = api->CheckLogin(c.host.c_str(), type == kFamilyJson ? kJsonFamilyPort : c.port, c.user.c_str(),
                                 c.password.c_str());
    if (loginOk) *loginOk = ok;
    return type;
  }
  return 0;
}

int32_t CameraHttpApiFacade::CheckLogin(const CameraLogin& c) {
  CHttpApiBase* api = FindApi(c.family);
  return api ? api->CheckLogin(c.host.c_str(), PortFor(api, c.port), c.user.c_str(), c.password.c_str()) : 0;
}

// h, u, p: the login's texts for the family objects' calls.
#define TRELO_FORWARD(call)                                                \
  CHttpApiBase* api = FindApi(c.family);                                   \
  if (!api) return E_POINTER;                                              \
  const char16_t *h = c.host.c_str(), *u = c.user.c_str(), *p = c.password.c_str(); \
  const int32_t port = c.port;                                             \
  return api->call

HRESULT CameraHttpApiFacade::ReadCameraSettings(const CameraLogin& c, CCameraSettingBase* settings) {
  TRELO_FORWARD(ReadCameraSettings(h, PortFor(api, port), u, p, settings));
}
HRESULT CameraHttpApiFacade::ReadCameraSettingsAsync(const CameraLogin& c, CCameraSettingBase* settings, CameraReadThread* thread,
                                                     std::atomic<int32_t>* result,
                                                     std::chrono::steady_clock::time_point answeredSince) {
  TRELO_FORWARD(ReadCameraSettingsAsync(h, PortFor(api, port), u, p, settings, thread, result, answeredSince));
}
HRESULT CameraHttpApiFacade::SendRequest(const CameraLogin& c, CamText path, CamText body, int32_t async,
                                         std::string* reply) {
  CHttpApiBase* api = FindApi(c.family);
  if (!api) return E_POINTER;
  const HRESULT hr =
      api->SendRequest(c.host.c_str(), PortFor(api, c.port), c.user.c_str(), c.password.c_str(), path, body, async);
  if (reply) *reply = api->GetLastReply() ? api->GetLastReply() : "";
  return hr;
}
HRESULT CameraHttpApiFacade::GetEventDetectorsCapability(const CameraLogin& c, EventDetectorsCapability* out) {
  TRELO_FORWARD(GetEventDetectorsCapability(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::SetTreloEventDetectors(const CameraLogin& c, const EventPushTarget* target) {
  TRELO_FORWARD(SetTreloEventDetectors(h, PortFor(api, port), u, p, target));
}
HRESULT CameraHttpApiFacade::GetSysTimeSetting(const CameraLogin& c, SysTimeSettingsRecord* out) {
  TRELO_FORWARD(GetSysTimeSetting(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetFirmwareReleaseInfo(const CameraLogin& c, FirmwareReleaseInfo* out) {
  TRELO_FORWARD(GetFirmwareReleaseInfo(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetFwUpgradeURL(const CameraLogin& c, CamText file) {
  TRELO_FORWARD(GetFwUpgradeURL(h, PortFor(api, port), u, p, file));
}
HRESULT CameraHttpApiFacade::GetConfigUpgradeURL(const CameraLogin& c, CamText file) {
  TRELO_FORWARD(GetConfigUpgradeURL(h, PortFor(api, port), u, p, file));
}
HRESULT CameraHttpApiFacade::DownloadDeviceConfigFile(const CameraLogin& c, CamText file) {
  TRELO_FORWARD(DownloadDeviceConfigFile(h, PortFor(api, port), u, p, file));
}
HRESULT CameraHttpApiFacade::GetSambaTesting(const CameraLogin& c, CamText body) {
  TRELO_FORWARD(GetSambaTesting(h, port, u, p, body));
}
HRESULT CameraHttpApiFacade::GetFtpTesting(const CameraLogin& c, CamText body) {
  TRELO_FORWARD(GetFtpTesting(h, port, u, p, body));
}
HRESULT CameraHttpApiFacade::GetSMTPTesting(const CameraLogin& c, CamText body) {
  TRELO_FORWARD(GetSMTPTesting(h, port, u, p, body));
}
HRESULT CameraHttpApiFacade::GetCameraDefaultSettings(const CameraLogin& c, ImageSettings* out) {
  TRELO_FORWARD(GetCameraDefaultSettings(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetAdvancedDefaultSettings(const CameraLogin& c, ExposureSettings* out) {
  TRELO_FORWARD(GetAdvancedDefaultSettings(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetAudioStreamSettings(const CameraLogin& c, AudioStreamSettings* out) {
  TRELO_FORWARD(GetAudioStreamSettings(h, PortFor(api, port), u, p, out));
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
  TRELO_FORWARD(SetFishEyeDisplayMode(h, port, u, p, mode));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelSelect(const CameraLogin& c, int32_t panel) {
  TRELO_FORWARD(SetFishEyePanelSelect(h, port, u, p, panel));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelSetting(const CameraLogin& c, int32_t id, int32_t enable, int32_t x, int32_t y, int32_t w,
                                                    int32_t hgt) {
  TRELO_FORWARD(SetFishEyePanelSetting(h, port, u, p, id, enable, x, y, w, hgt));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelShift(const CameraLogin& c, int32_t id, int32_t enable, int32_t x, int32_t y, int32_t w,
                                                  int32_t hgt) {
  TRELO_FORWARD(SetFishEyePanelShift(h, port, u, p, id, enable, x, y, w, hgt));
}
#undef TRELO_FORWARD
