// The one way to a camera: owns one object of each camera family, finds the one a
// camera's family number names (1 CGI family, 2 and 3 JSON family), applies the port
// rule and forwards. Every call carries the camera's connection record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"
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
  // The detected family (0 when none answers); *loginOk receives the login check and *why,
  // when given, what the login check gave (CHttpApiBase::TryLogin).
  int32_t DetectCameraType(const CameraLogin& camera, int32_t* loginOk, HRESULT* why = nullptr);
  // The login check in the camera's own family (1 passed, 0 refused or no such family).
  int32_t CheckLogin(const CameraLogin& camera);
  // The same, with why it did not pass (CHttpApiBase::TryLogin; E_POINTER: no such family).
  HRESULT TryLogin(const CameraLogin& camera);
  // The port a camera of the record's family is asked on (the JSON family has one of its own).
  static int32_t PortAsked(const CameraLogin& camera);

  HRESULT ReadCameraSettings(const CameraLogin& camera, CCameraSettingBase* settings);
  HRESULT ReadCameraSettingsAsync(const CameraLogin& camera, CCameraSettingBase* settings, CameraReadThread* thread,
                                  std::atomic<int32_t>* result,
                                  std::chrono::steady_clock::time_point answeredSince = {});
  // One command: the path, its body (null: a GET) and whether it may end before the camera
  // answered; reply, when given, receives the camera's answer.
  HRESULT SendRequest(const CameraLogin& camera, CamText path, CamText body, int32_t async,
                      std::string* reply = nullptr);
  HRESULT GetEventDetectorsCapability(const CameraLogin& camera, EventDetectorsCapability* out);
  HRESULT SetTreloEventDetectors(const CameraLogin& camera, const EventPushTarget* target);
  HRESULT GetSysTimeSetting(const CameraLogin& camera, SysTimeSettingsRecord* out);
  HRESULT GetFirmwareReleaseInfo(const CameraLogin& camera, FirmwareReleaseInfo* out);
  HRESULT GetFwUpgradeURL(const CameraLogin& camera, CamText localFile);
  HRESULT GetConfigUpgradeURL(const CameraLogin& camera, CamText localFile);
  HRESULT DownloadDeviceConfigFile(const CameraLogin& camera, CamText localFile);
  HRESULT GetSambaTesting(const CameraLogin& camera, CamText body);
  HRESULT GetFtpTesting(const CameraLogin& camera, CamText body);
  HRESULT GetSMTPTesting(const CameraLogin& camera, CamText body);
  HRESULT GetCameraDefaultSettings(const CameraLogin& camera, ImageSettings* out);
  HRESULT GetAdvancedDefaultSettings(const CameraLogin& camera, ExposureSettings* out);
  HRESULT GetAudioStreamSettings(const CameraLogin& camera, AudioStreamSettings* out);
  // The camera's audio state only (0 = audio switched off).
  HRESULT GetAudioStreamSettings(const CameraLogin& camera, int32_t* state);
  HRESULT SetFishEyeDisplayMode(const CameraLogin& camera, int32_t mode);
  HRESULT SetFishEyePanelSelect(const CameraLogin& camera, int32_t panel);
  HRESULT SetFishEyePanelSetting(const CameraLogin& camera, int32_t panelId, int32_t enable, int32_t startX, int32_t startY, int32_t width,
                                 int32_t height);
  HRESULT SetFishEyePanelShift(const CameraLogin& camera, int32_t panelId, int32_t enable, int32_t shiftX, int32_t shiftY, int32_t width,
                               int32_t height);

  CHttpApi_TI& Ti() { return ti_; }
  CHttpApi_GM& Gm() { return gm_; }

 private:
  // The record a forwarder with the port rule hands on: the JSON family's port in place of the
  // camera's own.
  static CameraLogin PortFor(CHttpApiBase* api, const CameraLogin& camera) {
    CameraLogin at = camera;
    if (api->Family() == kFamilyJson) at.port = kJsonFamilyPort;
    return at;
  }

  CHttpApi_TI ti_{kFamilyCgi};
  CHttpApi_GM gm_{kFamilyJson};
  std::vector<CHttpApiBase*> apis_;
};
