// The interface both camera families implement, and the two families.
// Every operation takes the camera's connection record (CameraLogin.h); the family objects
// use its host, port and login and leave its family number to the facade.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GrowBuffer.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpClient.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/com/com.h"

using CamText = const char16_t*;

// A thread started for an asynchronous read; the caller owns it (join it, or let it
// go with detach()). The result variable is written before the thread ends.
using CameraReadThread = std::thread;

class CHttpApiBase {
 public:
  explicit CHttpApiBase(int32_t family) : family_(family) {}
  virtual ~CHttpApiBase() = default;
  CHttpApiBase(const CHttpApiBase&) = delete;
  CHttpApiBase& operator=(const CHttpApiBase&) = delete;

  // 1 when the camera takes the login, else 0.
  int32_t CheckLogin(const CameraLogin& camera) { return TryLogin(camera) == 0 ? 1 : 0; }
  // 0 when the camera takes the login; else why not: kErrLoginRefused when it refuses the
  // user or password, or what the transport or the reply's reading gave (nothing answered, a
  // reply too large or not understood).
  virtual HRESULT TryLogin(const CameraLogin& camera) = 0;
  virtual int32_t ProbeCameraType(const CameraLogin& camera) = 0;
  CHttpApiBase* MatchApiType(int32_t family) { return family == family_ ? this : nullptr; }
  virtual HRESULT ReservedRequest(const CameraLogin& camera) = 0;
  virtual HRESULT ReadCameraSettings(const CameraLogin& camera, CCameraSettingBase* settings) = 0;
  // Returns at once; the read runs on *thread and writes its result into *result. What
  // another read of the camera brought before `answeredSince` does not answer it: whoever
  // wants to know whether the camera answers now passes the moment its question began.
  virtual HRESULT ReadCameraSettingsAsync(const CameraLogin& camera, CCameraSettingBase* settings,
                                          CameraReadThread* thread, std::atomic<int32_t>* result,
                                          std::chrono::steady_clock::time_point answeredSince = {}) = 0;
  virtual HRESULT SendRequest(const CameraLogin& camera, CamText path, CamText body, int32_t async) = 0;
  virtual HRESULT GetEventDetectorsCapability(const CameraLogin& camera, EventDetectorsCapability* out) = 0;
  virtual HRESULT SetTreloEventDetectors(const CameraLogin& camera, const EventPushTarget* target) = 0;
  virtual HRESULT GetSysTimeSetting(const CameraLogin& camera, SysTimeSettingsRecord* out) = 0;
  virtual HRESULT GetFirmwareReleaseInfo(const CameraLogin& camera, FirmwareReleaseInfo* out) = 0;
  virtual HRESULT GetFwUpgradeURL(const CameraLogin& camera, CamText localFile) = 0;
  virtual HRESULT GetConfigUpgradeURL(const CameraLogin& camera, CamText localFile) = 0;
  virtual HRESULT DownloadDeviceConfigFile(const CameraLogin& camera, CamText localFile) = 0;
  virtual HRESULT GetSambaTesting(const CameraLogin& camera, CamText body) = 0;
  virtual HRESULT GetFtpTesting(const CameraLogin& camera, CamText body) = 0;
  virtual HRESULT GetSMTPTesting(const CameraLogin& camera, CamText body) = 0;
  virtual HRESULT GetCameraDefaultSettings(const CameraLogin&, ImageSettings*) { return E_NOTIMPL; }
  virtual HRESULT GetAdvancedDefaultSettings(const CameraLogin&, ExposureSettings*) { return E_NOTIMPL; }
  virtual HRESULT GetAudioStreamSettings(const CameraLogin&, AudioStreamSettings*) { return E_NOTIMPL; }
  virtual HRESULT GetAudioStreamDefaultSettings(const CameraLogin&, AudioStreamSettings*) { return E_NOTIMPL; }
  // The text of the last reply (plain JSON for the JSON family).
  const char* GetLastReply() const { return lastReply_.Text(); }
  virtual HRESULT SetFishEyeDisplayMode(const CameraLogin& camera, int32_t mode) = 0;
  virtual HRESULT SetFishEyePanelSelect(const CameraLogin& camera, int32_t panel) = 0;
  virtual HRESULT SetFishEyePanelSetting(const CameraLogin& camera, int32_t panelId, int32_t enable, int32_t startX,
                                         int32_t startY, int32_t width, int32_t height) = 0;
  virtual HRESULT SetFishEyePanelShift(const CameraLogin& camera, int32_t panelId, int32_t enable, int32_t shiftX,
                                       int32_t shiftY, int32_t width, int32_t height) = 0;

  int32_t Family() const { return family_; }

 protected:
  int32_t family_;
  GrowBuffer auxBuffer_;
  GrowBuffer lastReply_;
};

// ---------------------------------------------------------------- JSON family

class CHttpApi_GM : public CHttpApiBase, public CHttpClientApiBaseEx {
 public:
  // Every exchange of this family is plain HTTP to this port with encrypted bodies.
  static constexpr int32_t kJsonPort = 9090;
  static constexpr int32_t kLoginTimeoutMs = 30000;
  static constexpr int32_t kTransferTimeoutMs = 60000;
  static constexpr int32_t kAsyncTimeoutMs = 10000;

  explicit CHttpApi_GM(int32_t family = kFamilyJson);
  ~CHttpApi_GM() override;

  // Passes only the exact success answer: a JSON reply whose "LoginResult" is "OK".
  HRESULT TryLogin(const CameraLogin& camera) override;
  int32_t ProbeCameraType(const CameraLogin&) override { return 2; }
  HRESULT ReservedRequest(const CameraLogin&) override { return E_NOTIMPL; }
  HRESULT ReadCameraSettings(const CameraLogin& camera, CCameraSettingBase* settings) override;
  HRESULT ReadCameraSettingsAsync(const CameraLogin& camera, CCameraSettingBase* settings, CameraReadThread* thread,
                                  std::atomic<int32_t>* result,
                                  std::chrono::steady_clock::time_point answeredSince = {}) override;
  HRESULT SendRequest(const CameraLogin& camera, CamText path, CamText body, int32_t async) override;
  HRESULT GetEventDetectorsCapability(const CameraLogin& camera, EventDetectorsCapability* out) override;
  HRESULT SetTreloEventDetectors(const CameraLogin& camera, const EventPushTarget* target) override;
  HRESULT GetSysTimeSetting(const CameraLogin& camera, SysTimeSettingsRecord* out) override;
  HRESULT GetFirmwareReleaseInfo(const CameraLogin& camera, FirmwareReleaseInfo* out) override;
  HRESULT GetFwUpgradeURL(const CameraLogin& camera, CamText localFile) override;
  HRESULT GetConfigUpgradeURL(const CameraLogin& camera, CamText localFile) override;
  HRESULT DownloadDeviceConfigFile(const CameraLogin& camera, CamText localFile) override;
  HRESULT GetSambaTesting(const CameraLogin& camera, CamText body) override;
  HRESULT GetFtpTesting(const CameraLogin& camera, CamText body) override;
  HRESULT GetSMTPTesting(const CameraLogin& camera, CamText body) override;
  HRESULT GetCameraDefaultSettings(const CameraLogin& camera, ImageSettings* out) override;
  HRESULT GetAdvancedDefaultSettings(const CameraLogin& camera, ExposureSettings* out) override;
  HRESULT GetAudioStreamSettings(const CameraLogin& camera, AudioStreamSettings* out) override;
  HRESULT GetAudioStreamDefaultSettings(const CameraLogin& camera, AudioStreamSettings* out) override;
  HRESULT SetFishEyeDisplayMode(const CameraLogin& camera, int32_t mode) override;
  HRESULT SetFishEyePanelSelect(const CameraLogin& camera, int32_t panel) override;
  HRESULT SetFishEyePanelSetting(const CameraLogin& camera, int32_t panelId, int32_t enable, int32_t startX,
                                 int32_t startY, int32_t width, int32_t height) override;
  HRESULT SetFishEyePanelShift(const CameraLogin& camera, int32_t panelId, int32_t enable, int32_t shiftX,
                               int32_t shiftY, int32_t width, int32_t height) override;

  void OnReply(const char* text, uint32_t length) override;
  std::string_view Reply() const { return lastReply_.View(); }

  // Forgets the shared replies of the asynchronous reads (tests; a restart does the same).
  static void ClearReadCache();
  // How long the replies of an asynchronous read serve further reads of the camera that
  // do not ask for newer ones (10 s).
  static void SetReadCacheLifetime(std::chrono::milliseconds lifetime);

 protected:
  GrowBuffer* RawReplyBuffer() override { return &lastReply_; }

 private:
  HRESULT GmLogin(const CameraLogin& camera);
  HRESULT LoginChecked(const CameraLogin& camera);
  HRESULT GetDocument(const char16_t* path);
  HRESULT PostBody(const char16_t* path, const std::string& body);
  HRESULT SetRequest(const CameraLogin& camera, const char16_t* path, const std::string& body);
  HRESULT Testing(const CameraLogin& camera, const char16_t* path, const char16_t* resultKey, CamText body, bool samba);
  HRESULT Upload(const CameraLogin& camera, CamText localFile, bool firmware);

  int32_t encrypted_ = 1;
  VersionRecord minimumApi_;
  GmStreamSettingsRecord* streamTable_ = nullptr;
};

// The login check of the JSON family's replies (0, 11 or E_FAIL).
HRESULT CheckLoginResult(std::string_view reply);
// 0 unless the reply is unreadable or refuses the login (DISP_E_UNKNOWNNAME).
HRESULT CheckLoginNotError(std::string_view reply);
// The login body: the record's user name and password as JSON texts.
std::string GmLoginBody(const CameraLogin& camera);

// ---------------------------------------------------------------- CGI family

class CHttpApi_TI : public CHttpApiBase {
 public:
  explicit CHttpApi_TI(int32_t family = kFamilyCgi);
  // Waits (bounded) for its fire-and-forget set requests still running.
  ~CHttpApi_TI() override;

  HRESULT TryLogin(const CameraLogin& camera) override;
  int32_t ProbeCameraType(const CameraLogin& camera) override;
  HRESULT ReservedRequest(const CameraLogin&) override { return 0; }
  HRESULT ReadCameraSettings(const CameraLogin& camera, CCameraSettingBase* settings) override;
  HRESULT ReadCameraSettingsAsync(const CameraLogin& camera, CCameraSettingBase* settings, CameraReadThread* thread,
                                  std::atomic<int32_t>* result,
                                  std::chrono::steady_clock::time_point answeredSince = {}) override;
  HRESULT SendRequest(const CameraLogin& camera, CamText path, CamText body, int32_t async) override;
  HRESULT GetEventDetectorsCapability(const CameraLogin&, EventDetectorsCapability*) override { return E_NOTIMPL; }
  HRESULT SetTreloEventDetectors(const CameraLogin&, const EventPushTarget*) override { return E_NOTIMPL; }
  HRESULT GetSysTimeSetting(const CameraLogin&, SysTimeSettingsRecord*) override { return E_NOTIMPL; }
  HRESULT GetFirmwareReleaseInfo(const CameraLogin&, FirmwareReleaseInfo*) override { return E_NOTIMPL; }
  HRESULT GetFwUpgradeURL(const CameraLogin&, CamText) override { return E_NOTIMPL; }
  HRESULT GetConfigUpgradeURL(const CameraLogin&, CamText) override { return E_NOTIMPL; }
  HRESULT DownloadDeviceConfigFile(const CameraLogin&, CamText) override { return E_NOTIMPL; }
  HRESULT GetSambaTesting(const CameraLogin&, CamText) override { return E_NOTIMPL; }
  HRESULT GetFtpTesting(const CameraLogin&, CamText) override { return E_NOTIMPL; }
  HRESULT GetSMTPTesting(const CameraLogin&, CamText) override { return E_NOTIMPL; }
  HRESULT SetFishEyeDisplayMode(const CameraLogin&, int32_t) override { return E_NOTIMPL; }
  HRESULT SetFishEyePanelSelect(const CameraLogin&, int32_t) override { return E_NOTIMPL; }
  HRESULT SetFishEyePanelSetting(const CameraLogin&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return E_NOTIMPL;
  }
  HRESULT SetFishEyePanelShift(const CameraLogin&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return E_NOTIMPL;
  }

  // The settings read on any thread, with its own buffers.
  static HRESULT ReadSettings(const CameraLogin& camera, CCameraSettingBase* settings);

 private:
  GrowBuffer reply_;
  std::mutex txdLock_;
  std::condition_variable txdDone_;
  int txdRunning_ = 0;
  friend class CMtHttpTxd;
};

// One CGI set request on a worker thread; the object frees itself when it is done.
class CMtHttpTxd {
 public:
  static void Start(CHttpApi_TI* owner, CameraLogin camera, std::u16string query);
};
