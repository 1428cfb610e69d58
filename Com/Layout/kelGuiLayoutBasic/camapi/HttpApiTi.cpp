#include <chrono>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CgiReplies.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpApi.h"
#include "platform/gui/text.h"

using namespace camapi;

namespace {
std::u16string W(std::string_view s) { return text::Utf8ToUtf16(s); }

std::u16string CgiUrl(const CameraLogin& camera, std::string_view pathAndQuery) {
  return W(HttpOrigin(false, text::Utf16ToUtf8(camera.host), camera.port)) + W(pathAndQuery);
}
}  // namespace

CHttpApi_TI::CHttpApi_TI(int32_t family) : CHttpApiBase(family) {
  reply_.Reserve(10272);
  lastReply_.Reserve(20512);
}

CHttpApi_TI::~CHttpApi_TI() {
  std::unique_lock lock(txdLock_);
  txdDone_.wait_for(lock, std::chrono::seconds(10), [this] { return txdRunning_ == 0; });
}

HRESULT CHttpApi_TI::TryLogin(const CameraLogin& camera) {
  std::u16string url = CgiUrl(camera, "/ini.htm");
  HRESULT failure = E_FAIL;
  if (!CgiGet(url.c_str(), camera.user.c_str(), camera.password.c_str(), &reply_, nullptr, &failure))
    return failure == kErrNotAuthenticated ? kErrLoginRefused : failure;
  return reply_.View().find("regusrname=") != std::string_view::npos ? 0 : kErrBadReply;
}

int32_t CHttpApi_TI::ProbeCameraType(const CameraLogin& camera) {
  std::u16string url = CgiUrl(camera, "/commands/get-brief-profile.do");
  if (!CgiGet(url.c_str(), camera.user.c_str(), camera.password.c_str(), &reply_)) return 0;
  return reply_.View().find("model") != std::string_view::npos ? 1 : 0;
}

namespace {
// A settings read that did not go through: refused, nothing answered or too much; any
// other failure stays the read's general one.
HRESULT FailureOfRead(int32_t status, HRESULT failure) {
  if (status == 401) return kErrNotAuthenticated;
  return failure == kErrNoAnswer || failure == kErrReplyTooLarge ? failure : E_FAIL;
}
}  // namespace

HRESULT CHttpApi_TI::ReadSettings(const CameraLogin& camera, CCameraSettingBase* settings) {
  if (!settings) return E_INVALIDARG;
  settings->Valid() = 0;
  GmStreamSettingsRecord* streams = settings->Streams();
  streams[0].Reset();
  streams[1].Reset();

  GrowBuffer reply(10272);
  int32_t status = 0;
  HRESULT failure = E_FAIL;
  std::u16string url = CgiUrl(camera, "/hxpi/capabilities.do?method=query");
  if (!CgiGet(url.c_str(), camera.user.c_str(), camera.password.c_str(), &reply, &status, &failure))
    return FailureOfRead(status, failure);
  if (HRESULT hr = ReadCapabilityStreams(reply.View(), streams)) return hr;

  url = CgiUrl(camera, "/qvini.htm?" + CgiStreamQuery());
  if (!CgiGet(url.c_str(), camera.user.c_str(), camera.password.c_str(), &reply, &status, &failure))
    return FailureOfRead(status, failure);
  ReadStreamValues(reply.View(), streams);
  settings->Valid() = 1;
  return 0;
}

HRESULT CHttpApi_TI::ReadCameraSettings(const CameraLogin& camera, CCameraSettingBase* settings) {
  return ReadSettings(camera, settings);
}

HRESULT CHttpApi_TI::ReadCameraSettingsAsync(const CameraLogin& camera, CCameraSettingBase* settings,
                                             CameraReadThread* thread, std::atomic<int32_t>* result,
                                             std::chrono::steady_clock::time_point) {
  // Every read of this family asks the camera.
  if (!thread || !settings) return E_INVALIDARG;
  // The record is copied: the caller's may go away before the thread reads it.
  *thread = std::thread(
      [](CameraLogin c, CCameraSettingBase* s, std::atomic<int32_t>* r) {
        HRESULT hr = ReadSettings(c, s);
        if (r) r->store(hr);
      },
      camera, settings, result);
  return 0;
}

HRESULT CHttpApi_TI::SendRequest(const CameraLogin& camera, CamText path, CamText, int32_t async) {
  std::u16string query = path ? path : u"";
  if (async) {
    CMtHttpTxd::Start(this, camera, query);
    return 0;
  }
  std::u16string url = CgiUrl(camera, "/vb.htm?") + query;
  return CgiGet(url.c_str(), camera.user.c_str(), camera.password.c_str(), &reply_) ? 0 : E_FAIL;
}

void CMtHttpTxd::Start(CHttpApi_TI* owner, CameraLogin camera, std::u16string query) {
  {
    std::lock_guard lock(owner->txdLock_);
    ++owner->txdRunning_;
  }
  std::thread([owner, camera = std::move(camera), query = std::move(query)] {
    GrowBuffer reply(20512);
    std::u16string url = CgiUrl(camera, "/vb.htm?") + query;
    CgiGet(url.c_str(), camera.user.c_str(), camera.password.c_str(), &reply);
    std::lock_guard lock(owner->txdLock_);
    --owner->txdRunning_;
    owner->txdDone_.notify_all();
  }).detach();
}
