// The layout component's client of the app server: finds the app server through
// its category and runs the web server that receives the cameras' event pushes,
// with the camera event listener as its one request handler.
//
//   ComponentCategoryClient server;
//   HRESULT r = server.StartServer(8888);   // 0: the listener answers on the port
//   r = server.StartServer(8890);           // stops the first server, then starts the next
//   r = server.MoveServer(8891);            // starts the next first: on failure the old one stays
//   server.Shutdown();                      // server stopped, app server released
//
// Every call runs on the caller's (GUI) thread.
#pragma once
#include <cstdint>

#include "common/spine/IkaFilter.h"

struct ServerConfig;

class ComponentCategoryClient {
 public:
  ComponentCategoryClient() = default;
  ~ComponentCategoryClient();
  ComponentCategoryClient(const ComponentCategoryClient&) = delete;
  ComponentCategoryClient& operator=(const ComponentCategoryClient&) = delete;

  // The result of kMsgStartServer (0 = running), or the failure of finding the app server.
  HRESULT StartServer(int32_t port);
  // Moves a running server to another port: the new server starts first, and the old one stops
  // only once the new one runs, so a port that cannot be had leaves the old one answering (the
  // start's failure is returned). Without a running server, StartServer.
  HRESULT MoveServer(int32_t port);
  // 4054 without an app server, CO_E_OBJNOTREG without a server, else the result of kMsgStopServer.
  HRESULT StopServer();
  // Stops the server and lets the app server go (its one reference); 0.
  HRESULT Release();
  HRESULT Shutdown() { return Release(); }

  bool HasAppServer() const { return static_cast<bool>(appServer_); }
  int64_t ServerId() const { return serverId_; }

  // The start record for a port: zero but the port list and the listener's class id.
  static void FillServerConfig(ServerConfig* config, int32_t port);

 private:
  ComPtr<IkaFilter> appServer_;
  int64_t serverId_ = 0;
};
