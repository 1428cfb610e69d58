// What the app server and its handler components share: the start record, the
// request records, the bridge a handler registers through, and the handler bases.
//
//   ServerConfig cfg{};                                  // zeroed
//   text::CopyToField(cfg.httpPorts, u"8080");
//   text::CopyToField(cfg.handlerClsids, u"{8D7F8127-059B-42D9-8D6B-B86F0B9CC9A6}");
//   int64_t id = 0;
//   appServer->Send(nullptr, kMsgStartServer, 0, 0, (MsgParam)&cfg, (MsgParam)&id);   // 0 and id 1000
//   int32_t sid = int32_t(id); appServer->Send(nullptr, kMsgStopServer, (MsgParam)&sid, 0, 0, 0);
//
// A handler component answers kMsgStartServer (p3 = __kaiAppServerBridge*) by
// registering its URIs; the records cross components, so their layouts are fixed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/spine/IkaFilter.h"

struct mg_connection;

// How long a request's head may take to arrive when the start record names no time:
// a camera sends its push at once, and a sender that trickles holds a worker only this long.
inline constexpr int32_t kDefaultRequestTimeoutMs = 3000;

#pragma pack(push, 4)
struct ServerConfig {
  char16_t documentRoot[128];  // ignored: the server answers only its handlers
  char16_t httpPorts[64];      // "8888" or "80,8080"
  int32_t requestTimeoutMs;    // 0 = kDefaultRequestTimeoutMs
  int32_t ssl;
  char16_t httpsPorts[64];
  char16_t certificatePath[260];
  int32_t webSocket;
  int32_t webSocketTimeoutMs;  // 0 = 3600000
  int32_t ipv6;
  char16_t handlerClsids[260];  // "{...},{...}", at most six
};
#pragma pack(pop)
static_assert(sizeof(ServerConfig) == 1572);
static_assert(offsetof(ServerConfig, httpPorts) == 256);
static_assert(offsetof(ServerConfig, requestTimeoutMs) == 384);
static_assert(offsetof(ServerConfig, httpsPorts) == 392);
static_assert(offsetof(ServerConfig, certificatePath) == 520);
static_assert(offsetof(ServerConfig, webSocket) == 1040);
static_assert(offsetof(ServerConfig, ipv6) == 1048);
static_assert(offsetof(ServerConfig, handlerClsids) == 1052);

struct RequestHead {
  char16_t method[32];
  int32_t port;  // after the last ':' of Host; 80 without one; 0 without Host
  char16_t host[128];
  char16_t uri[128];  // decoded path
};
static_assert(sizeof(RequestHead) == 580);
static_assert(offsetof(RequestHead, host) == 68);
static_assert(offsetof(RequestHead, uri) == 324);

inline constexpr int32_t kRequestContentChars = 10256;
inline constexpr int32_t kRequestBodyBytes = 10240;  // one read of a POST body

struct HttpRequestRecord {
  RequestHead head;
  char16_t content[kRequestContentChars];  // GET: query; POST: body
  int32_t contentLength;                    // characters of content
};
static_assert(sizeof(HttpRequestRecord) == 21096);
static_assert(offsetof(HttpRequestRecord, contentLength) == 21092);

// WebSocket frame types handed to OnData.
inline constexpr int32_t kWsFrameText = 1;
inline constexpr int32_t kWsFrameBinary = 2;
// The largest WebSocket frame a server takes: a longer one closes its connection (1009)
// before any of it is read.
inline constexpr uint32_t kWsMaxFrameBytes = 1u << 20;
// What all WebSocket connections of the process may hold of frames being read, together:
// a frame that does not fit waits, unread, until others are done with theirs.
inline constexpr uint64_t kWsFrameMemoryBytes = 16u << 20;

// Results of the bridge.
inline constexpr int32_t kBridgeNoServer = static_cast<int32_t>(0x801F0007);
inline constexpr int32_t kBridgeAlreadyRegistered = 183;
inline constexpr int32_t kBridgeWebSocketOff = 5035;

namespace AppServer {
class CkaAsHttpRequestHandler;
class CkaAsWebSocketHandler;
}  // namespace AppServer

// The app server's side for one running server. Texts are UTF-16; the wire text is UTF-8.
struct __kaiAppServerBridge {
  virtual int32_t RegisterHttpHandler(const char16_t* uri, AppServer::CkaAsHttpRequestHandler* handler) = 0;
  // Writes the text as it stands (never as a format). 1, or 0 without a server.
  // Connections are kept alive between requests, so an answer states its length
  // (Content-Length); one without ends only when the engine drops the idle connection.
  virtual int32_t Print(mg_connection* conn, const char16_t* text) = 0;
  virtual int32_t RegisterWebSocketHandler(const char16_t* uri, AppServer::CkaAsWebSocketHandler* handler) = 0;
  virtual int32_t WebSocketSendText(mg_connection* conn, const char16_t* text) = 0;
  virtual int32_t WebSocketSendBinary(mg_connection* conn, const char* data, int32_t length) = 0;
  // The peer's IP address as text into out (capacity in characters). 1, or 0 when unknown.
  virtual int32_t GetRemoteAddress(mg_connection* conn, char16_t* out, int32_t capacity) = 0;
  // Limits who may connect to the whole server: from now on loopback and these IPv4
  // addresses (dotted texts; others in the list are skipped), every other sender's
  // connection is dropped by the kernel before it exists. A count below 0 lifts the
  // limit. 1 when the limit is in force, 0 when it could not be set (no server, an IPv6
  // server, more than 2,000 addresses); connections already open stay.
  virtual int32_t SetAdmittedPeers(const char16_t* const* addresses, int32_t count) = 0;

 protected:
  ~__kaiAppServerBridge() = default;
};

namespace AppServer {

// Base of every HTTP handler object. The app server fills body and request right
// before each call, under the server's lock. Each operation: 1 handled, 0 not.
class CkaAsHttpRequestHandler {
 public:
  CkaAsHttpRequestHandler();
  virtual int32_t OnGet(__kaiAppServerBridge*, mg_connection*, HttpRequestRecord*) { return 0; }
  virtual int32_t OnPost(__kaiAppServerBridge*, mg_connection*, HttpRequestRecord*) { return 0; }
  virtual int32_t OnPut(__kaiAppServerBridge*, mg_connection*, HttpRequestRecord*) { return 0; }
  virtual int32_t OnDelete(__kaiAppServerBridge*, mg_connection*, HttpRequestRecord*) { return 0; }
  virtual int32_t OnOptions(__kaiAppServerBridge*, mg_connection*, HttpRequestRecord*) { return 0; }
  virtual ~CkaAsHttpRequestHandler() = default;

  unsigned char body_[kRequestContentChars];
  HttpRequestRecord request_;
};

inline CkaAsHttpRequestHandler::CkaAsHttpRequestHandler() : body_{}, request_{} {}

// A WebSocket handler. OnData gets text and binary frames only, with their type; the
// data is followed by a zero byte.
class CkaAsWebSocketHandler {
 public:
  virtual void OnData(__kaiAppServerBridge* bridge, mg_connection* conn, RequestHead* head, const char* data,
                      int32_t length, int32_t frameType) = 0;
  virtual void OnReady(__kaiAppServerBridge* bridge, mg_connection* conn, RequestHead* head) = 0;
  virtual void OnClose(__kaiAppServerBridge* bridge, mg_connection* conn, RequestHead* head) = 0;

 protected:
  ~CkaAsWebSocketHandler() = default;
};

}  // namespace AppServer

// Where the handler object's members sit: both sides rely on it.
static_assert(sizeof(void*) == 8);
