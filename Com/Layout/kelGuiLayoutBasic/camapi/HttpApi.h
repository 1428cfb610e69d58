// The interface both camera families implement, and the two families.
// Connection arguments everywhere: host (address or name), port, user, password.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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

  virtual int32_t CheckLogin(CamText host, int32_t port, CamText user, CamText password) = 0;
  virtual int32_t ProbeCameraType(CamText host, int32_t port, CamText user, CamText password) = 0;
  CHttpApiBase* MatchApiType(int32_t family) { return family == family_ ? this : nullptr; }
  virtual HRESULT ReservedRequest(CamText host, int32_t port, CamText user, CamText password) = 0;
  virtual HRESULT ReadCameraSettings(CamText host, int32_t port, CamText user, CamText password,
                                     CCameraSettingBase* settings) = 0;
  // Returns at once; the read runs on *thread and writes its result into *result. What
  // another read of the camera brought before `answeredSince` does not answer it: whoever
  // wants to know whether the camera answers now passes the moment its question began.
  virtual HRESULT ReadCameraSettingsAsync(CamText host, int32_t port, CamText user, CamText password,
                                          CCameraSettingBase* settings, CameraReadThread* thread,
                                          std::atomic<int32_t>* result,
                                          std::chrono::steady_clock::time_point answeredSince = {}) = 0;
  virtual HRESULT SendRequest(CamText host, int32_t port, CamText user, CamText password, CamText path, CamText body,
                              int32_t async) = 0;
  virtual HRESULT GetEventDetectorsCapability(CamText host, int32_t port, CamText user, CamText password,
                                              EventDetectorsCapability* out) = 0;
  virtual HRESULT SetTreloEventDetectors(CamText host, int32_t port, CamText user, CamText password,
                                         const EventPushTarget* target) = 0;
  virtual HRESULT GetSysTimeSetting(CamText host, int32_t port, CamText user, CamText password,
                                    SysTimeSettingsRecord* out) = 0;
  virtual HRESULT GetFirmwareReleaseInfo(CamText host, int32_t port, CamText user, CamText password,
                                         FirmwareReleaseInfo* out) = 0;
  virtual HRESULT GetFwUpgradeURL(CamText host, int32_t port, CamText user, CamText password, CamText localFile) = 0;
  virtual HRESULT GetConfigUpgradeURL(CamText host, int32_t port, CamText user, CamText password,
                                      CamText localFile) = 0;
  virtual HRESULT DownloadDeviceConfigFile(CamText host, int32_t port, CamText user, CamText password,
                                           CamText localFile) = 0;
  virtual HRESULT GetSambaTesting(CamText host, int32_t port, CamText user, CamText password, CamText body) = 0;
  virtual HRESULT GetFtpTesting(CamText host, int32_t port, CamText user, CamText password, CamText body) = 0;
  virtual HRESULT GetSMTPTesting(CamText host, int32_t port, CamText user, CamText password, CamText body) = 0;
  virtual HRESULT GetCameraDefaultSettings(CamText, int32_t, CamText, CamText, ImageSettings*) { return E_NOTIMPL; }
  virtual HRESULT GetAdvancedDefaultSettings(CamText, int32_t, CamText, CamText, ExposureSettings*) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetAudioStreamSettings(CamText, int32_t, CamText, CamText, AudioStreamSettings*) {
    return E_NOTIMPL;
  }
  virtual HRESULT GetAudioStreamDefaultSettings(CamText, int32_t, CamText, CamText, AudioStreamSettings*) {
    return E_NOTIMPL;
  }
  // The text of the last reply (plain JSON for the JSON family).
  const char* GetLastReply() const { return lastReply_.Text(); }
  virtual HRESULT SetFishEyeDisplayMode(CamText host, int32_t port, CamText user, CamText password,
                                        int32_t mode) = 0;
  virtual HRESULT SetFishEyePanelSelect(CamText host, int32_t port, CamText user, CamText password,
                                        int32_t panel) = 0;
  virtual HRESULT SetFishEyePanelSetting(CamText host, int32_t port, CamText user, CamText password, int32_t panelId,
                                         int32_t enable, int32_t startX, int32_t startY, int32_t width,
                                         int32_t height) = 0;
  virtual HRESULT SetFishEyePanelShift(CamText host, int32_t port, CamText user, CamText password, int32_t panelId,
                                       int32_t enable, int32_t shiftX, int32_t shiftY, int32_t width,
                                       int32_t height) = 0;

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

  // 1 only for the exact success answer: a JSON reply whose "LoginResult" is "OK".
  int32_t CheckLogin(CamText host, int32_t port, CamText user, CamText password) override;
  int32_t ProbeCameraType(CamText, int32_t, CamText, CamText) override { return 2; }
  HRESULT ReservedRequest(CamText, int32_t, CamText, CamText) override { return E_NOTIMPL; }
  HRESULT ReadCameraSettings(CamText host, int32_t port, CamText user, CamText password,
                             CCameraSettingBase* settings) override;
  HRESULT ReadCameraSettingsAsync(CamText host, int32_t port, CamText user, CamText password,
                                  CCameraSettingBase* settings, CameraReadThread* thread,
                                  std::atomic<int32_t>* result,
                                  std::chrono::steady_clock::time_point answeredSince = {}) override;
  HRESULT SendRequest(CamText host, int32_t port, CamText user, CamText password, CamText path, CamText body,
                      int32_t async) override;
  HRESULT GetEventDetectorsCapability(CamText host, int32_t port, CamText user, CamText password,
                                      EventDetectorsCapability* out) override;
  HRESULT SetTreloEventDetectors(CamText host, int32_t port, CamText user, CamText password,
                                 const EventPushTarget* target) override;
  HRESULT GetSysTimeSetting(CamText host, int32_t port, CamText user, CamText password,
                            SysTimeSettingsRecord* out) override;
  HRESULT GetFirmwareReleaseInfo(CamText host, int32_t port, CamText user, CamText password,
                                 FirmwareReleaseInfo* out) override;
  HRESULT GetFwUpgradeURL(CamText host, int32_t port, CamText user, CamText password, CamText localFile) override;
  HRESULT GetConfigUpgradeURL(CamText host, int32_t port, CamText user, CamText password, CamText localFile) override;
  HRESULT DownloadDeviceConfigFile(CamText host, int32_t port, CamText user, CamText password,
                                   CamText localFile) override;
  HRESULT GetSambaTesting(CamText host, int32_t port, CamText user, CamText password, CamText body) override;
  HRESULT GetFtpTesting(CamText host, int32_t port, CamText user, CamText password, CamText body) override;
  HRESULT GetSMTPTesting(CamText host, int32_t port, CamText user, CamText password, CamText body) override;
  HRESULT GetCameraDefaultSettings(CamText host, int32_t port, CamText user, CamText password,
                                   ImageSettings* out) override;
  HRESULT GetAdvancedDefaultSettings(CamText host, int32_t port, CamText user, CamText password,
                                     ExposureSettings* out) override;
  HRESULT GetAudioStreamSettings(CamText host, int32_t port, CamText user, CamText password,
                                 AudioStreamSettings* out) override;
  HRESULT GetAudioStreamDefaultSettings(CamText host, int32_t port, CamText user, CamText password,
                                        AudioStreamSettings* out) override;
  HRESULT SetFishEyeDisplayMode(CamText host, int32_t port, CamText user, CamText password, int32_t mode) override;
  HRESULT SetFishEyePanelSelect(CamText host, int32_t port, CamText user, CamText password, int32_t panel) override;
  HRESULT SetFishEyePanelSetting(CamText host, int32_t port, CamText user, CamText password, int32_t panelId,
                                 int32_t enable, int32_t startX, int32_t startY, int32_t width,
                                 int32_t height) override;
  HRESULT SetFishEyePanelShift(CamText host, int32_t port, CamText user, CamText password, int32_t panelId,
                               int32_t enable, int32_t shiftX, int32_t shiftY, int32_t width,
                               int32_t height) override;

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
  HRESULT GmLogin(CamText host, int32_t port, CamText user, CamText password);
  HRESULT LoginChecked(CamText host, int32_t port, CamText user, CamText password);
  HRESULT GetDocument(const char16_t* path);
  HRESULT PostBody(const char16_t* path, const std::string& body);
  HRESULT SetRequest(CamText host, int32_t port, CamText user, CamText password, const char16_t* path,
                     const std::string& body);
  HRESULT Testing(CamText host, int32_t port, CamText user, CamText password, const char16_t* path,
                  const char16_t* resultKey, CamText body, bool samba);
  HRESULT Upload(CamText host, int32_t port, CamText user, CamText password, CamText localFile, bool firmware);

  int32_t encrypted_ = 1;
  VersionRecord minimumApi_;
  GmStreamSettingsRecord* streamTable_ = nullptr;
};

// The login check of the JSON family's replies (0, 11 or E_FAIL).
HRESULT CheckLoginResult(std::string_view reply);
// 0 unless the reply is unreadable or refuses the login (DISP_E_UNKNOWNNAME).
HRESULT CheckLoginNotError(std::string_view reply);
// The login body: user name and password as JSON texts.
std::string GmLoginBody(CamText user, CamText password);

// ---------------------------------------------------------------- CGI family

class CHttpApi_TI : public CHttpApiBase {
 public:
  explicit CHttpApi_TI(int32_t family = kFamilyCgi);
  // Waits (bounded) for its fire-and-forget set requests still running.
  ~CHttpApi_TI() override;

  int32_t CheckLogin(CamText host, int32_t port, CamText user, CamText password) override;
  int32_t ProbeCameraType(CamText host, int32_t port, CamText user, CamText password) override;
  HRESULT ReservedRequest(CamText, int32_t, CamText, CamText) override { return 0; }
  HRESULT ReadCameraSettings(CamText host, int32_t port, CamText user, CamText password,
                             CCameraSettingBase* settings) override;
  HRESULT ReadCameraSettingsAsync(CamText host, int32_t port, CamText user, CamText password,
                                  CCameraSettingBase* settings, CameraReadThread* thread,
                                  std::atomic<int32_t>* result,
                                  std::chrono::steady_clock::time_point answeredSince = {}) override;
  HRESULT SendRequest(CamText host, int32_t port, CamText user, CamText password, CamText path, CamText body,
                      int32_t async) override;
  HRESULT GetEventDetectorsCapability(CamText, int32_t, CamText, CamText, EventDetectorsCapability*) override {
    return E_NOTIMPL;
  }
  HRESULT SetTreloEventDetectors(CamText, int32_t, CamText, CamText, const EventPushTarget*) override {
    return E_NOTIMPL;
  }
  HRESULT GetSysTimeSetting(CamText, int32_t, CamText, CamText, SysTimeSettingsRecord*) override { return E_NOTIMPL; }
  HRESULT GetFirmwareReleaseInfo(CamText, int32_t, CamText, CamText, FirmwareReleaseInfo*) override {
    return E_NOTIMPL;
  }
  HRESULT GetFwUpgradeURL(CamText, int32_t, CamText, CamText, CamText) override { return E_NOTIMPL; }
  HRESULT GetConfigUpgradeURL(CamText, int32_t, CamText, CamText, CamText) override { return E_NOTIMPL; }
  HRESULT DownloadDeviceConfigFile(CamText, int32_t, CamText, CamText, CamText) override { return E_NOTIMPL; }
  HRESULT GetSambaTesting(CamText, int32_t, CamText, CamText, CamText) override { return E_NOTIMPL; }
  HRESULT GetFtpTesting(CamText, int32_t, CamText, CamText, CamText) override { return E_NOTIMPL; }
  HRESULT GetSMTPTesting(CamText, int32_t, CamText, CamText, CamText) override { return E_NOTIMPL; }
  HRESULT SetFishEyeDisplayMode(CamText, int32_t, CamText, CamText, int32_t) override { return E_NOTIMPL; }
  HRESULT SetFishEyePanelSelect(CamText, int32_t, CamText, CamText, int32_t) override { return E_NOTIMPL; }
  HRESULT SetFishEyePanelSetting(CamText, int32_t, CamText, CamText, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 int32_t) override {
    return E_NOTIMPL;
  }
  HRESULT SetFishEyePanelShift(CamText, int32_t, CamText, CamText, int32_t, int32_t, int32_t, int32_t, int32_t,
                               int32_t) override {
    return E_NOTIMPL;
  }

  // The settings read on any thread, with its own buffers.
  static HRESULT ReadSettings(const std::u16string& host, int32_t port, const std::u16string& user,
                              const std::u16string& password, CCameraSettingBase* settings);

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
  static void Start(CHttpApi_TI* owner, std::u16string host, int32_t port, std::u16string user,
                    std::u16string password, std::u16string query);
};
