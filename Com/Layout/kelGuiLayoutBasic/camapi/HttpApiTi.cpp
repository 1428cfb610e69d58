#include <chrono>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CgiReplies.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpApi.h"
#include "platform/gui/text.h"

using namespace camapi;

namespace {
std::u16string W(std::string_view s) { return text::Utf8ToUtf16(s); }

std::u16string CgiUrl(const std::u16string& host, int32_t port, std::string_view pathAndQuery) {
  return W(HttpOrigin(false, text::Utf16ToUtf8(host), port)) + W(pathAndQuery);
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

int32_t CHttpApi_TI::CheckLogin(CamText host, int32_t port, CamText user, CamText password) {
  std::u16string url = CgiUrl(host ? host : u"", port, "/ini.htm");
  if (!CgiGet(url.c_str(), user, password, &reply_)) return 0;
  return reply_.View().find("regusrname=") != std::string_view::npos ? 1 : 0;
}

int32_t CHttpApi_TI::ProbeCameraType(CamText host, int32_t port, CamText user, CamText password) {
  std::u16string url = CgiUrl(host ? host : u"", port, "/commands/get-brief-profile.do");
  if (!CgiGet(url.c_str(), user, password, &reply_)) return 0;
  return reply_.View().find("model") != std::string_view::npos ? 1 : 0;
}

HRESULT CHttpApi_TI::ReadSettings(const std::u16string& host, int32_t port, const std::u16string& user,
                                  const std::u16string& password, CCameraSettingBase* settings) {
  if (!settings) return E_INVALIDARG;
  settings->Valid() = 0;
  GmStreamSettingsRecord* streams = settings->Streams();
  streams[0].Reset();
  streams[1].Reset();

  GrowBuffer reply(10272);
  int32_t status = 0;
  std::u16string url = CgiUrl(host, port, "/hxpi/capabilities.do?method=query");
  if (!CgiGet(url.c_str(), user.c_str(), password.c_str(), &reply, &status))
    return status == 401 ? kErrNotAuthenticated : E_FAIL;
  if (HRESULT hr = ReadCapabilityStreams(reply.View(), streams)) return hr;

  url = CgiUrl(host, port, "/qvini.htm?" + CgiStreamQuery());
  if (!CgiGet(url.c_str(), user.c_str(), password.c_str(), &reply, &status))
    return status == 401 ? kErrNotAuthenticated : E_FAIL;
  ReadStreamValues(reply.View(), streams);
  settings->Valid() = 1;
  return 0;
}

HRESULT CHttpApi_TI::ReadCameraSettings(CamText host, int32_t port, CamText user, CamText password,
                                        CCameraSettingBase* settings) {
  return ReadSettings(host ? host : u"", port, user ? user : u"", password ? password : u"", settings);
}

HRESULT CHttpApi_TI::ReadCameraSettingsAsync(CamText host, int32_t port, CamText user, CamText password,
                                             CCameraSettingBase* settings, CameraReadThread* thread,
                                             std::atomic<int32_t>* result, std::chrono::steady_clock::time_point) {
  // Every read of this family asks the camera.
  if (!thread || !settings) return E_INVALIDARG;
  *thread = std::thread(
      [](std::u16string h, int32_t p, std::u16string u, std::u16string pw, CCameraSettingBase* s,
         std::atomic<int32_t>* r) {
        HRESULT hr = ReadSettings(h, p, u, pw, s);
        if (r) r->store(hr);
      },
      std::u16string(host ? host : u""), port, std::u16string(user ? user : u""),
      std::u16string(password ? password : u""), settings, result);
  return 0;
}

HRESULT CHttpApi_TI::SendRequest(CamText host, int32_t port, CamText user, CamText password, CamText path, CamText,
                                 int32_t async) {
  std::u16string query = path ? path : u"";
  if (async) {
    CMtHttpTxd::Start(this, host ? host : u"", port, user ? user : u"", password ? password : u"", query);
    return 0;
  }
  std::u16string url = CgiUrl(host ? host : u"", port, "/vb.htm?") + query;
  return CgiGet(url.c_str(), user, password, &reply_) ? 0 : E_FAIL;
}

void CMtHttpTxd::Start(CHttpApi_TI* owner, std::u16string host, int32_t port, std::u16string user,
                       std::u16string password, std::u16string query) {
  {
    std::lock_guard lock(owner->txdLock_);
    ++owner->txdRunning_;
  }
  std::thread([=] {
    GrowBuffer reply(20512);
    std::u16string url = CgiUrl(host, port, "/vb.htm?") + query;
    CgiGet(url.c_str(), user.c_str(), password.c_str(), &reply);
    std::lock_guard lock(owner->txdLock_);
    --owner->txdRunning_;
    owner->txdDone_.notify_all();
  }).detach();
}
