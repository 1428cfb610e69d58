/*
 * Creates the first class found under CATID_AppServers as an in-process COM object and runs one
 * web server through it by start and stop messages. StartServer and MoveServer store the id that
 * the start message writes, StopServer uses and clears it, and Release drops the object last. A
 * serverId_ of 0 means that no server is running.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/AppServerClient.h"

#include <cstring>
#include <string>
#include <vector>

#include "appserver/AppServerApi.h"
#include "common/evtclient/EvtClient.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

ComponentCategoryClient::~ComponentCategoryClient() { Release(); }

void ComponentCategoryClient::FillServerConfig(ServerConfig* config, int32_t port) {
  std::memset(config, 0, sizeof *config);
  text::CopyToField(config->httpPorts, text::Utf8ToUtf16(std::to_string(port)));
  text::CopyToField(config->handlerClsids, text::Utf8ToUtf16(GuidToString(CLSID_CameraHttpListener)));
}

HRESULT ComponentCategoryClient::StartServer(int32_t port) {
  Release();
  ServerConfig config;
  FillServerConfig(&config, port);

  std::vector<CLSID> classes;
  HRESULT hr = ListClassesOfCategory(CATID_AppServers, &classes);
  if (FAILED(hr)) return hr;
  // An empty category is a successful listing, so it needs its own error before front() is used.
  if (classes.empty()) return REGDB_E_CLASSNOTREG;
  hr = CoCreateInstance(classes.front(), nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilter, appServer_.put_void());
  if (FAILED(hr)) {
    TRELO_TRACE(trace::kWarn, "no app server (0x%08X)", unsigned(hr));
    return hr;
  }
  serverId_ = 0;
  // config is a local, so its address is good only until Send returns.
  return appServer_->Send(nullptr, kMsgStartServer, 0, 0, reinterpret_cast<MsgParam>(&config),
                          reinterpret_cast<MsgParam>(&serverId_));
}

HRESULT ComponentCategoryClient::MoveServer(int32_t port) {
  if (!appServer_ || serverId_ == 0) return StartServer(port);
  ServerConfig config;
  FillServerConfig(&config, port);
  // A separate variable, so serverId_ still names the old server for StopServer.
  int64_t id = 0;
  const HRESULT hr = appServer_->Send(nullptr, kMsgStartServer, 0, 0, reinterpret_cast<MsgParam>(&config),
                                      reinterpret_cast<MsgParam>(&id));
  if (hr != S_OK) return hr;
  StopServer();
  // Stored after StopServer, which sets serverId_ to 0.
  serverId_ = id;
  return S_OK;
}

HRESULT ComponentCategoryClient::StopServer() {
  if (!appServer_) return kHubMissing;
  if (serverId_ == 0) return CO_E_OBJNOTREG;
  int32_t id = static_cast<int32_t>(serverId_);
  const HRESULT r = appServer_->Send(nullptr, kMsgStopServer, reinterpret_cast<MsgParam>(&id), 0, 0, 0);
  // Cleared whatever the result, so a second call returns CO_E_OBJNOTREG.
  serverId_ = 0;
  return r;
}

HRESULT ComponentCategoryClient::Release() {
  if (!appServer_) return S_OK;
  if (serverId_ != 0) StopServer();
  // Our one reference only: the app server's other holders keep theirs.
  appServer_.reset();
  return S_OK;
}
