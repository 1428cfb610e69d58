// kelAppServerManager: up to ten embedded HTTP/WebSocket servers, each serving
// only the URIs its handler components register through the server's bridge.
//
//   kMsgStartServer (p3 ServerConfig*, p4 int64_t* id)  -> 0 and the id (1000, 1001, ...)
//   kMsgStopServer  (p1 int32_t* id)                    -> 0
//   kMsgStopAll                                         -> 0
#pragma once
#include <civetweb.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/AppServerApi.h"
#include "appserver/AppServerComponent.h"

inline constexpr int kMaxServers = 10;
inline constexpr int kMaxHandlers = 6;
inline constexpr int kMaxOptions = 10;
inline constexpr int kMaxWebSockets = 100;
// Engine workers of a server without WebSockets, and the kernel's queue of connections
// not yet accepted.
inline constexpr int kEngineWorkers = 128;
inline constexpr int kListenBacklog = 1024;

// Start failures.
inline constexpr HRESULT kErrTooMany = 601;
inline constexpr HRESULT kErrBadParam = 87;
inline constexpr HRESULT kErrPortInUse = 545;
inline constexpr HRESULT kErrNoFile = 2;
inline constexpr HRESULT kErrEmptyFile = 4306;
inline constexpr HRESULT kErrBadFormat = 11;
inline constexpr HRESULT kErrEngine = 110;
inline constexpr HRESULT CO_E_CLASSSTRING = TRELO_HR(0x800401F3);

class CAppServerBridge;

struct HandlerEntry {
  IkaFilter* filter;
  char16_t clsidText[64];
  GUID clsid;
};

struct ServerOption {
  char16_t name[64];
  char16_t value[260];
};

struct ServerSlot {
  int32_t id;
  mg_callbacks callbacks;
  mg_context* context;
  int32_t ssl, ipv6, webSocket;
  int32_t handlerTextLength;
  HandlerEntry handlers[kMaxHandlers];
  int32_t handlerCount;
  char* engineOptions[2 * (kMaxOptions + 1) + 2];
  ServerOption options[kMaxOptions];
  int32_t optionCount;
  CAppServerBridge* bridge;
  int32_t requestTimeoutMs, webSocketTimeoutMs;  // as the engine was given them
};

namespace appserver {
class WebSocketSocket;
class ConnectionGuard;
}

struct WebSocketConnectionSlot {
  mg_connection* conn;
  int32_t state;  // 0 free, 1 connected, 2 ready
  RequestHead head;
  int32_t number;  // 1..100
  int32_t lastFrameType;
  AppServer::CkaAsWebSocketHandler* handler;
  appserver::WebSocketSocket* socket;  // while the connection is served
};

// A request path as the engine gives it (the server asks it not to decode paths), with
// its %XX escapes decoded. False for a path that decodes to a control character (an
// encoded NUL would end the path early for whoever reads it as a C string).
bool DecodeRequestPath(const char* raw, std::string* out);
// Fills a RequestHead from the engine's request information.
void FillRequestHead(const mg_request_info* ri, RequestHead* head);
// The record a handler is given: the head, and the content (a GET's query or the bytes of
// a POST body read), UTF-8 taken into UTF-16 and cut at the record's size.
void FillRequestRecord(const mg_request_info* ri, std::string_view content, HttpRequestRecord* rec);
// Port list text for the engine, or an error: 0 and text, or 601/545.
HRESULT BuildPortList(const char16_t* httpPorts, const char16_t* httpsPorts, bool ipv6, std::string* out);
// 0, 2, 4306 or 11.
HRESULT CheckCertificateFile(const char16_t* path);

class CAppServerBridge final : public __kaiAppServerBridge {
 public:
  explicit CAppServerBridge(ServerSlot* slot);
  ~CAppServerBridge();

  int32_t RegisterHttpHandler(const char16_t* uri, AppServer::CkaAsHttpRequestHandler* handler) override;
  int32_t Print(mg_connection* conn, const char16_t* text) override;
  int32_t RegisterWebSocketHandler(const char16_t* uri, AppServer::CkaAsWebSocketHandler* handler) override;
  int32_t WebSocketSendText(mg_connection* conn, const char16_t* text) override;
  int32_t WebSocketSendBinary(mg_connection* conn, const char* data, int32_t length) override;
  int32_t GetRemoteAddress(mg_connection* conn, char16_t* out, int32_t capacity) override;
  int32_t SetAdmittedPeers(const char16_t* const* addresses, int32_t count) override;

  // Engine callbacks.
  int HandleRequest(mg_connection* conn, const std::string& uri, AppServer::CkaAsHttpRequestHandler* handler);
  // Serves a WebSocket connection on the engine's worker from its opening handshake to
  // its end; always answers 1, so the engine does no WebSocket work of its own.
  int WsServe(const mg_connection* conn, AppServer::CkaAsWebSocketHandler* handler);

  // The server is about to stop: WebSocket connections end, the connection guard stops,
  // the admission filter is left alone.
  void BeginStop();

  std::recursive_mutex& Lock() { return lock_; }

  struct HttpRoute {
    CAppServerBridge* bridge;
    std::u16string uri;
    std::string uriUtf8;
    AppServer::CkaAsHttpRequestHandler* handler;
  };
  struct WsRoute {
    CAppServerBridge* bridge;
    std::u16string uri;
    AppServer::CkaAsWebSocketHandler* handler;
  };

 private:
  WebSocketConnectionSlot* TakeConnectionSlot(mg_connection* conn, AppServer::CkaAsWebSocketHandler* handler);
  WebSocketConnectionSlot* SlotOf(const mg_connection* conn);
  void SendFrame(mg_connection* conn, int opcode, const char* data, size_t length);
  // The addresses the connection guard turns away while they hold their share.
  void SetRefused(const std::vector<uint32_t>& refused);
  // Puts the admitted and refused addresses on every listening socket; admitLock_ held.
  bool ApplyFilterLocked();

  ServerSlot* slot_;
  std::recursive_mutex lock_;
  std::atomic<bool> stopping_{false};
  std::mutex admitLock_;
  std::vector<int> listeningSockets_;  // found at start; forgotten before the engine closes them
  bool admitEveryone_ = true;          // until the handler names the admitted peers
  std::vector<uint32_t> admitted_, refused_;
  std::unique_ptr<appserver::ConnectionGuard> guard_;
  WebSocketConnectionSlot connections_[kMaxWebSockets]{};
  const char greeting_[39] = "Hello from the websocket ready handler";
  std::deque<WsRoute> wsRoutes_;
  std::deque<HttpRoute> httpRoutes_;
};

class CAppServer : public CAppServerComponent<CAppServer> {
 public:
  CAppServer();
  ~CAppServer() override;

  HRESULT OnMsg8xxx(IkaFilter* s, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override;

  HRESULT StartServer(const ServerConfig* cfg, int64_t* outId);
  HRESULT StopServer(int32_t id);
  HRESULT StopAll();

 private:
  HRESULT BuildOptions(ServerSlot* slot, const ServerConfig* cfg);
  void FreeSlot(ServerSlot* slot);

  int32_t counter_ = 999;
  ServerSlot slots_[kMaxServers];
  int32_t running_ = 0;
};
