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

int32_t CameraHttpApiFacade::DetectCameraType(CamText host, int32_t port, CamText user, CamText password,
                                              int32_t* loginOk) {
  if (loginOk) *loginOk = 0;
  for (CHttpApiBase* api : apis_) {
    int32_t type = api->ProbeCameraType(host, port, user, password);
    if (type == kFamilyUnknown) continue;
    if (type != kFamilyCgi && type != kFamilyJson) return type;
    int32_t ok = api->CheckLogin(host, type == kFamilyJson ? kJsonFamilyPort : port, user, password);
    if (loginOk) *loginOk = ok;
    return type;
  }
  return 0;
}

#define TRELO_FORWARD(call)                 \
  CHttpApiBase* api = FindApi(family);      \
  if (!api) return E_POINTER;               \
  return api->call

HRESULT CameraHttpApiFacade::ReadCameraSettings(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                CCameraSettingBase* settings) {
  TRELO_FORWARD(ReadCameraSettings(h, PortFor(api, port), u, p, settings));
}
HRESULT CameraHttpApiFacade::ReadCameraSettingsAsync(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                     CCameraSettingBase* settings, CameraReadThread* thread,
                                                     std::atomic<int32_t>* result,
                                                     std::chrono::steady_clock::time_point answeredSince) {
  TRELO_FORWARD(ReadCameraSettingsAsync(h, PortFor(api, port), u, p, settings, thread, result, answeredSince));
}
HRESULT CameraHttpApiFacade::SendRequest(CamText h, int32_t port, CamText u, CamText p, int32_t family, CamText path,
                                         CamText body, int32_t async) {
  TRELO_FORWARD(SendRequest(h, PortFor(api, port), u, p, path, body, async));
}
HRESULT CameraHttpApiFacade::GetEventDetectorsCapability(CamText h, int32_t port, CamText u, CamText p,
                                                         int32_t family, EventDetectorsCapability* out) {
  TRELO_FORWARD(GetEventDetectorsCapability(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::SetTreloEventDetectors(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                    const EventPushTarget* target) {
  TRELO_FORWARD(SetTreloEventDetectors(h, PortFor(api, port), u, p, target));
}
HRESULT CameraHttpApiFacade::GetSysTimeSetting(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                               SysTimeSettingsRecord* out) {
  TRELO_FORWARD(GetSysTimeSetting(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetFirmwareReleaseInfo(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                    FirmwareReleaseInfo* out) {
  TRELO_FORWARD(GetFirmwareReleaseInfo(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetFwUpgradeURL(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                             CamText file) {
  TRELO_FORWARD(GetFwUpgradeURL(h, PortFor(api, port), u, p, file));
}
HRESULT CameraHttpApiFacade::GetConfigUpgradeURL(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                 CamText file) {
  TRELO_FORWARD(GetConfigUpgradeURL(h, PortFor(api, port), u, p, file));
}
HRESULT CameraHttpApiFacade::DownloadDeviceConfigFile(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                      CamText file) {
  TRELO_FORWARD(DownloadDeviceConfigFile(h, PortFor(api, port), u, p, file));
}
HRESULT CameraHttpApiFacade::GetSambaTesting(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                             CamText body) {
  TRELO_FORWARD(GetSambaTesting(h, port, u, p, body));
}
HRESULT CameraHttpApiFacade::GetFtpTesting(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                           CamText body) {
  TRELO_FORWARD(GetFtpTesting(h, port, u, p, body));
}
HRESULT CameraHttpApiFacade::GetSMTPTesting(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                            CamText body) {
  TRELO_FORWARD(GetSMTPTesting(h, port, u, p, body));
}
HRESULT CameraHttpApiFacade::GetCameraDefaultSettings(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                      ImageSettings* out) {
  TRELO_FORWARD(GetCameraDefaultSettings(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetAdvancedDefaultSettings(CamText h, int32_t port, CamText u, CamText p,
                                                        int32_t family, ExposureSettings* out) {
  TRELO_FORWARD(GetAdvancedDefaultSettings(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetAudioStreamSettings(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                    AudioStreamSettings* out) {
  TRELO_FORWARD(GetAudioStreamSettings(h, PortFor(api, port), u, p, out));
}
HRESULT CameraHttpApiFacade::GetAudioStreamSettings(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                    int32_t* state) {
  if (!state) return E_POINTER;
  *state = 0;
  AudioStreamSettings settings;
  HRESULT hr = GetAudioStreamSettings(h, port, u, p, family, &settings);
  if (hr == 0) *state = settings.enable;
  return hr;
}
HRESULT CameraHttpApiFacade::SetFishEyeDisplayMode(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                   int32_t mode) {
  TRELO_FORWARD(SetFishEyeDisplayMode(h, port, u, p, mode));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelSelect(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                   int32_t panel) {
  TRELO_FORWARD(SetFishEyePanelSelect(h, port, u, p, panel));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelSetting(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                    int32_t id, int32_t enable, int32_t x, int32_t y, int32_t w,
                                                    int32_t hgt) {
  TRELO_FORWARD(SetFishEyePanelSetting(h, port, u, p, id, enable, x, y, w, hgt));
}
HRESULT CameraHttpApiFacade::SetFishEyePanelShift(CamText h, int32_t port, CamText u, CamText p, int32_t family,
                                                  int32_t id, int32_t enable, int32_t x, int32_t y, int32_t w,
                                                  int32_t hgt) {
  TRELO_FORWARD(SetFishEyePanelShift(h, port, u, p, id, enable, x, y, w, hgt));
}
#undef TRELO_FORWARD
