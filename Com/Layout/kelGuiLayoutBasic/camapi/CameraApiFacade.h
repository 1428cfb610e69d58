// The one way to a camera: owns one object of each camera family, finds the one a
// camera's family number names (1 CGI family, 2 and 3 JSON family), applies the port
// rule and forwards. Every call carries the camera's address and credentials.
#pragma once
#include <cstdint>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpApi.h"

class CameraHttpApiFacade {
 public:
  // The port the JSON family is addressed with by the forwarders.
  static constexpr int32_t kJsonFamilyPort = 9091;

  CameraHttpApiFacade();
  ~CameraHttpApiFacade();
  CameraHttpApiFacade(const CameraHttpApiFacade&) = delete;
  CameraHttpApiFacade& operator=(const CameraHttpApiFacade&) = delete;

  // The object serving a family number; family 3 is served by the JSON family. Null for any other.
  CHttpApiBase* FindApi(int32_t family);
  // The detected family (0 when none answers); *loginOk receives the login check.
  int32_t DetectCameraType(CamText host, int32_t port, CamText user, CamText password, int32_t* loginOk);

  HRESULT ReadCameraSettings(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                             CCameraSettingBase* settings);
  HRESULT ReadCameraSettingsAsync(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                  CCameraSettingBase* settings, CameraReadThread* thread,
                                  std::atomic<int32_t>* result,
                                  std::chrono::steady_clock::time_point answeredSince = {});
  HRESULT SendRequest(CamText host, int32_t port, CamText user, CamText password, int32_t family, CamText path,
                      CamText body, int32_t async);
  HRESULT GetEventDetectorsCapability(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                      EventDetectorsCapability* out);
  HRESULT SetTreloEventDetectors(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                 const EventPushTarget* target);
  HRESULT GetSysTimeSetting(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                            SysTimeSettingsRecord* out);
  HRESULT GetFirmwareReleaseInfo(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                 FirmwareReleaseInfo* out);
  HRESULT GetFwUpgradeURL(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                          CamText localFile);
  HRESULT GetConfigUpgradeURL(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                              CamText localFile);
  HRESULT DownloadDeviceConfigFile(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                   CamText localFile);
  HRESULT GetSambaTesting(CamText host, int32_t port, CamText user, CamText password, int32_t family, CamText body);
  HRESULT GetFtpTesting(CamText host, int32_t port, CamText user, CamText password, int32_t family, CamText body);
  HRESULT GetSMTPTesting(CamText host, int32_t port, CamText user, CamText password, int32_t family, CamText body);
  HRESULT GetCameraDefaultSettings(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                   ImageSettings* out);
  HRESULT GetAdvancedDefaultSettings(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                     ExposureSettings* out);
  HRESULT GetAudioStreamSettings(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                 AudioStreamSettings* out);
  // The camera's audio state only (0 = audio switched off).
  HRESULT GetAudioStreamSettings(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                 int32_t* state);
  HRESULT SetFishEyeDisplayMode(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                int32_t mode);
  HRESULT SetFishEyePanelSelect(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                int32_t panel);
  HRESULT SetFishEyePanelSetting(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                                 int32_t panelId, int32_t enable, int32_t startX, int32_t startY, int32_t width,
                                 int32_t height);
  HRESULT SetFishEyePanelShift(CamText host, int32_t port, CamText user, CamText password, int32_t family,
                               int32_t panelId, int32_t enable, int32_t shiftX, int32_t shiftY, int32_t width,
                               int32_t height);

  CHttpApi_TI& Ti() { return ti_; }
  CHttpApi_GM& Gm() { return gm_; }

 private:
  // The port a forwarder with the port rule hands on.
  static int32_t PortFor(CHttpApiBase* api, int32_t port) { return api->Family() == kFamilyJson ? kJsonFamilyPort : port; }

  CHttpApi_TI ti_{kFamilyCgi};
  CHttpApi_GM gm_{kFamilyJson};
  std::vector<CHttpApiBase*> apis_;
};
