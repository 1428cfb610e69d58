// Asynchronous RTSP client, URL parsing, authentication and the RTSP wire format.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtsp/include/rtsp/Media.hh"

namespace rtsp {

class MediaSession;
class MediaSubsession;
class RTSPClient;

// Leaves bytes a vector grows by as they are, for buffers a read writes before anything reads them:
// the RTSP connection's input grows by a read's worth of room on every read.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Ties a sub-session's RTP/RTCP channels on an RTSP connection to that connection, so that either
// side can go first without the other calling into freed memory.
struct InterleavedLink {
  RTSPClient* client = nullptr;
  MediaSubsession* subsession = nullptr;
  uint8_t rtpChannel = 0, rtcpChannel = 1;
};

// rtsp://[user[:password]@]host[:port][/suffix]; the user and password are percent-decoded.
struct RtspUrl {
  std::string username, password;
  std::string host;  // without brackets for IPv6 literals
  uint16_t port = 554;
  std::string suffix;             // everything after the authority, without the leading '/'
  std::string withoutCredentials;  // the URL as requests carry it
};
bool parseRTSPURL(const char* url, RtspUrl& out);
// The URL with any password replaced by "***", for logs and traces.
std::string redactUrl(const char* url);

// Credentials, and what the server's challenge told us (realm, nonce, scheme).
class Authenticator {
public:
  Authenticator() = default;
  Authenticator(const char* username, const char* password) { setUsernameAndPassword(username, password); }
  void setUsernameAndPassword(const char* username, const char* password);
  const char* username() const { return username_.c_str(); }
  const char* password() const { return password_.c_str(); }
  const char* realm() const { return realm_.c_str(); }
  const char* nonce() const { return nonce_.c_str(); }
  bool hasCredentials() const { return !username_.empty() || !password_.empty(); }
  bool usesDigest() const { return digest_; }

  // Takes the values of WWW-Authenticate headers; prefers Digest over Basic. False when none is usable.
  bool handleChallenge(const std::vector<std::string>& wwwAuthenticate);
  bool challenged() const { return challenged_; }
  // The Authorization header value for a request ("" before a challenge).
  std::string authorizationHeader(const char* method, const char* uri);
  void resetChallenge();

private:
  std::string username_, password_, realm_, nonce_, opaque_, algorithm_, qop_;
  bool digest_ = false, challenged_ = false;
  unsigned nonceCount_ = 0;
};

std::string md5Hex(const std::string& text);

// One RTSP response (or request from the server) as read from the wire.
struct RtspMessage {
  bool isResponse = false;
  int statusCode = 0;
  std::string reason;                   // response reason phrase
  std::string method, uri;              // request line of a server request
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // First header of that name (case-insensitive), or null.
  const std::string* header(const char* name) const;
  std::vector<std::string> allHeaders(const char* name) const;
};
enum class ParseStatus { Incomplete, Complete, Error };
// Parses one message at the start of data; consumed is set when Complete.
ParseStatus parseRtspMessage(const uint8_t* data, size_t len, RtspMessage& out, size_t& consumed);

// The bytes of an RTSP connection are RTSP messages and '$'-framed interleaved packets.
struct InterleavedUnit {
  enum Kind { None, Packet, Message, Error } kind = None;
  uint8_t channel = 0;            // Packet
  const uint8_t* data = nullptr;  // Packet: points into the input
  size_t len = 0;
  RtspMessage message;            // Message
  size_t consumed = 0;            // bytes to drop from the input (also for None: leading line ends)
};
// Reads the unit at the start of the input; None when more bytes are needed, Error when the stream
// cannot be framed any more.
InterleavedUnit::Kind nextInterleavedUnit(const uint8_t* data, size_t len, InterleavedUnit& out);

// The client. Each send...Command returns the request's CSeq (0 when it could not be queued) and
// later calls the handler once with (0, text) on success - the description for DESCRIBE - or with
// the RTSP status code and reason when the server refused, or with a negative errno when there
// was no answer (connection refused, closed, timed out, unparsable). The result string is owned by
// the library and valid only during the call.
//
// A redirect (301, 302, 303, 307 with an rtsp:// Location) of a DESCRIBE or OPTIONS sent before
// any session exists is followed: the client moves to the new URL, on a new connection, and sends
// the request again, at most kMaxRedirects times in a row. Credentials go only to the host they
// were given for: a redirect to another host carries none, unless its Location names its own.
class RTSPClient : public Medium {
public:
  using responseHandler = void(RTSPClient* rtspClient, int resultCode, char* resultString);

  static RTSPClient* createNew(UsageEnvironment& env, const char* rtspURL, int verbosityLevel = 0,
                               const char* applicationName = nullptr, uint16_t tunnelOverHTTPPortNum = 0,
                               int socketNumToServer = -1);

  unsigned sendOptionsCommand(responseHandler* handler, Authenticator* authenticator = nullptr);
  unsigned sendDescribeCommand(responseHandler* handler, Authenticator* authenticator = nullptr);
  unsigned sendSetupCommand(MediaSubsession& subsession, responseHandler* handler, bool streamOutgoing = false,
                            bool streamUsingTCP = false, bool forceMulticastOnUnspecified = false,
                            Authenticator* authenticator = nullptr);
  unsigned sendPlayCommand(MediaSession& session, responseHandler* handler, double start = 0.0, double end = -1.0,
                           float scale = 1.0f, Authenticator* authenticator = nullptr);
  unsigned sendPlayCommand(MediaSession& session, responseHandler* handler, const char* absStartTime,
                           const char* absEndTime = nullptr, float scale = 1.0f,
                           Authenticator* authenticator = nullptr);
  unsigned sendPauseCommand(MediaSession& session, responseHandler* handler, Authenticator* authenticator = nullptr);
  unsigned sendTeardownCommand(MediaSession& session, responseHandler* handler,
                               Authenticator* authenticator = nullptr);
  unsigned sendGetParameterCommand(MediaSession& session, responseHandler* handler, const char* parameterName,
                                   Authenticator* authenticator = nullptr);

  const char* url() const { return url_.c_str(); }  // as given (may hold credentials; never log it)
  const char* requestUrl() const { return parsed_.withoutCredentials.c_str(); }
  const char* baseURL() const { return baseUrl_.c_str(); }
  const char* sessionId() const { return sessionId_.c_str(); }
  unsigned sessionTimeoutParameter() const { return sessionTimeout_; }
  int socketNum() const { return socket_; }
  bool isRTSPClient() const override { return true; }
  const char* userAgent() const { return userAgent_.c_str(); }
  // Requests unanswered after this many seconds fail with -ETIMEDOUT (0: no limit, the default).
  void setRequestTimeout(unsigned seconds) { requestTimeoutS_ = seconds; }
  // A connection to the server is being made (not yet made, not yet failed).
  bool isConnecting() const { return connecting_; }
  // Where the server is (filled once connected; family AF_UNSPEC before).
  const sockaddr_storage& serverAddress() const { return serverAddr_; }
  // Interleaved channel bookkeeping, used by sub-sessions when they go away.
  void removeChannelLink(const std::shared_ptr<InterleavedLink>& link);
  // Sends an interleaved packet on the RTSP connection (RTCP over TCP).
  void sendInterleaved(uint8_t channel, const uint8_t* data, size_t len);

  static bool parseRTSPURL(const char* url, RtspUrl& out) { return rtsp::parseRTSPURL(url, out); }
  static constexpr unsigned kMaxRedirects = 5;
  // Redirects followed so far.
  unsigned redirectsFollowed() const { return redirects_; }

protected:
  RTSPClient(UsageEnvironment& env, const char* rtspURL, int verbosityLevel, const char* applicationName,
             uint16_t tunnelOverHTTPPortNum, int socketNumToServer);
  ~RTSPClient() override;

private:
  struct Request {
    unsigned cseq = 0;
    std::string method, uri, headers, body;
    responseHandler* handler = nullptr;
    MediaSession* session = nullptr;
    MediaSubsession* subsession = nullptr;
    bool streamUsingTCP = false;
    bool retried = false;
    int64_t sentUs = 0;
  };
  unsigned enqueue(Request r, Authenticator* authenticator);
  void takeCredentials(Authenticator* authenticator);
  bool connectToServer();
  void sendRequest(Request& r);
  void sendOrDefer(Request r);
  void sendDeferred();
  void flushOutput();
  void failAll(int err, const char* text);
  void closeConnection();
  void handleMessage(RtspMessage& m);
  void handlePacket(uint8_t channel, const uint8_t* data, size_t len, int64_t arrivalUs);
  bool handleSetupResponse(Request& r, RtspMessage& m, std::string& text);
  bool followRedirect(Request& r, const RtspMessage& m);
  void callHandler(Request& r, int code, const std::string& text);
  std::string sessionUrl(MediaSession& session) const;
  std::string subsessionUrl(MediaSubsession& subsession) const;
  void scheduleKeepAlive();
  static void connectionHandler(void* self, int mask);
  static void ioHandler(void* self, int mask);
  static void timeoutTask(void* self);
  static void keepAliveTask(void* self);
  static void reconnectTask(void* self);

  std::string url_;
  RtspUrl parsed_;
  bool urlOk_ = false;
  int verbosity_;
  std::string userAgent_;
  std::string baseUrl_;
  std::string sessionId_;
  unsigned sessionTimeout_ = 0;
  int socket_ = -1;
  bool connected_ = false, connecting_ = false;
  sockaddr_storage serverAddr_{};
  socklen_t serverAddrLen_ = 0;
  unsigned nextCSeq_ = 1;
  std::vector<Request> unsent_;
  std::vector<Request> deferred_;  // wait for the session id the outstanding SETUP will bring
  std::map<unsigned, Request> pending_;
  std::vector<uint8_t, UninitializedAllocator<uint8_t>> in_;
  std::string out_;
  size_t inStart_ = 0;
  Authenticator auth_;
  std::string credentialHost_;  // the host the credentials were given for (lower case)
  unsigned redirects_ = 0;
  unsigned char nextChannel_ = 0;
  std::vector<std::shared_ptr<InterleavedLink>> links_;
  std::shared_ptr<bool> alive_;
  unsigned requestTimeoutS_ = 0;
  TaskToken timeoutTask_ = nullptr;
  TaskToken keepAliveTask_ = nullptr;
  TaskToken reconnectTask_ = nullptr;
  MediaSession* playingSession_ = nullptr;
  bool writeWanted_ = false;
  int connectError_ = 0;
};


}  // namespace rtsp
