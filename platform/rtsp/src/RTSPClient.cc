/*
 * Runs the client side of RTSP over one TCP connection, driven by scheduler callbacks. Each send
 * call builds a Request for enqueue; it waits in unsent_ for the connection or in deferred_ for a
 * session id, and once sent it sits in pending_ until the response with its CSeq arrives.
 * ioHandler splits the input into interleaved packets for the tracks and messages for
 * handleMessage, which deals with authentication, redirects and session state before calling the
 * request's handler. A handler may destroy the client, so loops that go on afterwards test a copy
 * of alive_ first.
 */
#include "platform/rtsp/include/rtsp/RTSPClient.hh"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/rtsp/include/rtsp/MediaSession.hh"
#include "platform/rtsp/src/Text.hh"

namespace rtsp {

namespace {
// Limits interleaved data only; requests are appended to the output whatever its size.
constexpr size_t kMaxOutput = 4 * 1024 * 1024;
constexpr size_t kReadChunk = 256 * 1024;

bool startsWithNoCase(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307; }

// Replaces line breaks with spaces, so that a value placed in a header stays on its one line.
std::string clean(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// "a-b" after "key=" inside a Transport header value.
bool transportPair(const std::string& t, const char* key, unsigned& a, unsigned& b) {
  std::string k = std::string(key) + "=";
  size_t pos = 0;
  while ((pos = t.find(k, pos)) != std::string::npos) {
    // The key must begin a parameter: looking for "port" must not match inside "client_port=". Any
    // other hit is skipped and the search goes on.
    if (pos == 0 || t[pos - 1] == ';' || t[pos - 1] == ' ') break;
    pos += k.size();
  }
  if (pos == std::string::npos) return false;
  pos += k.size();
  unsigned x = 0, y = 0;
  int n = std::sscanf(t.c_str() + pos, "%u-%u", &x, &y);
  if (n < 1 || x > 65535 || y > 65535) return false;
  a = x;
  // A single number stands for a pair, so 6000 alone yields 6000 and 6001. The outputs are written
  // only on success, and callers rely on their own defaults otherwise.
  b = n == 2 ? y : x + 1;
  return true;
}
}  // namespace

RTSPClient* RTSPClient::createNew(UsageEnvironment& env, const char* rtspURL, int verbosityLevel,
                                  const char* applicationName, uint16_t tunnelOverHTTPPortNum, int socketNumToServer) {
  return new RTSPClient(env, rtspURL, verbosityLevel, applicationName, tunnelOverHTTPPortNum, socketNumToServer);
}

// A URL that cannot be parsed does not fail here; enqueue refuses every request instead.
// Credentials found in the URL belong to its host, which credentialHost_ remembers for later
// redirects.
RTSPClient::RTSPClient(UsageEnvironment& env, const char* rtspURL, int verbosityLevel, const char* applicationName,
                       uint16_t, int socketNumToServer)
    : Medium(env), url_(rtspURL ? rtspURL : ""), verbosity_(verbosityLevel), alive_(std::make_shared<bool>(true)) {
  urlOk_ = parseRTSPURL(url_.c_str(), parsed_);
  baseUrl_ = parsed_.withoutCredentials;
  credentialHost_ = text::lower(parsed_.host);
  if (urlOk_ && (!parsed_.username.empty() || !parsed_.password.empty()))
    auth_.setUsernameAndPassword(parsed_.username.c_str(), parsed_.password.c_str());
  userAgent_ = clean(applicationName && *applicationName ? std::string(applicationName) + " (Trelo RTSP)"
                                                         : std::string("Trelo RTSP"));
  // A socket passed in counts as connected already, so requests go out at once and connectToServer
  // is not used for it. It is made non-blocking like the client's own sockets.
  if (socketNumToServer >= 0) {
    socket_ = socketNumToServer;
    connected_ = true;
    fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
    env.taskScheduler().setBackgroundHandling(socket_, SOCKET_READABLE, &RTSPClient::ioHandler, this);
  }
}

RTSPClient::~RTSPClient() {
  *alive_ = false;
  auto& s = envir().taskScheduler();
  s.unscheduleDelayedTask(timeoutTask_);
  s.unscheduleDelayedTask(keepAliveTask_);
  s.unscheduleDelayedTask(reconnectTask_);
  // Links are shared with their tracks and may outlive the client, so each one is told that the
  // client is gone.
  for (auto& l : links_) l->client = nullptr;
  links_.clear();
  // A TEARDOWN queued just before closing still gets its one chance to leave.
  if (connected_ && !out_.empty()) (void)::send(socket_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  closeConnection();
}

// Drops the socket and all bytes buffered in either direction, but leaves the request queues
// alone: callers fail those requests or send them on a new connection. The handler is removed
// before the close, because the system may give the same descriptor number to the next socket.
void RTSPClient::closeConnection() {
  if (socket_ >= 0) {
    envir().taskScheduler().disableBackgroundHandling(socket_);
    ::close(socket_);
  }
  socket_ = -1;
  connected_ = connecting_ = false;
  writeWanted_ = false;
  out_.clear();
  in_.clear();
}

void RTSPClient::takeCredentials(Authenticator* a) {
  // After a redirect to another host the caller's credentials are not that host's to see.
  if (!a || text::lower(parsed_.host) != credentialHost_) return;
  // Unchanged credentials are not set again, which leaves the present state of auth_ in place.
  if (a->username() != std::string(auth_.username()) || a->password() != std::string(auth_.password())) {
    auth_.setUsernameAndPassword(a->username(), a->password());
  }
}

// An absolute control path is used as it is, and an empty one or "*" means the base URL itself.
// Otherwise the two are joined, with a slash added if neither side has one: "live" and "trackID=1"
// become "live/trackID=1".
std::string RTSPClient::sessionUrl(MediaSession& session) const {
  std::string c = session.controlPath();
  if (startsWithNoCase(c, "rtsp://")) return c;
  if (c.empty() || c == "*") return baseUrl_;
  std::string b = baseUrl_;
  if (!b.empty() && b.back() != '/' && c[0] != '/') b += '/';
  return b + c;
}

std::string RTSPClient::subsessionUrl(MediaSubsession& sub) const {
  std::string c = sub.controlPath();
  if (startsWithNoCase(c, "rtsp://")) return c;
  // A track without a path of its own is addressed through its session.
  if (c.empty() || c == "*") return sessionUrl(sub.parentSession());
  std::string b = baseUrl_;
  if (!b.empty() && b.back() != '/' && c[0] != '/') b += '/';
  return b + c;
}

// Like the other send calls, returns the CSeq given to the request, or 0 when the client's URL is
// invalid.
unsigned RTSPClient::sendOptionsCommand(responseHandler* handler, Authenticator* a) {
  Request r;
  r.method = "OPTIONS";
  r.uri = parsed_.withoutCredentials;
  r.handler = handler;
  return enqueue(std::move(r), a);
}

unsigned RTSPClient::sendDescribeCommand(responseHandler* handler, Authenticator* a) {
  Request r;
  r.method = "DESCRIBE";
  r.uri = parsed_.withoutCredentials;
  r.headers = "Accept: application/sdp\r\n";
  r.handler = handler;
  return enqueue(std::move(r), a);
}

// Asks for a transport for one track. The request keeps plain pointers to the track and its
// session, so both must exist until the response has been handled.
unsigned RTSPClient::sendSetupCommand(MediaSubsession& sub, responseHandler* handler, bool, bool streamUsingTCP,
                                      bool forceMulticastOnUnspecified, Authenticator* a) {
  (void)forceMulticastOnUnspecified;
  Request r;
  r.method = "SETUP";
  r.uri = subsessionUrl(sub);
  r.subsession = &sub;
  r.session = &sub.parentSession();
  r.streamUsingTCP = streamUsingTCP;
  char t[128];
  if (streamUsingTCP) {
    // Each track takes two channels, RTP and then RTCP. The first gets 0-1 if the counter starts
    // at 0, the next 2-3; after 254-255 the cast wraps the counter to 0.
    unsigned ch = nextChannel_;
    std::snprintf(t, sizeof t, "Transport: RTP/AVP/TCP;unicast;interleaved=%u-%u\r\n", ch, ch + 1);
    nextChannel_ = static_cast<unsigned char>(ch + 2);
  } else {
    // RTCP uses the port after the RTP port, so the track's client port must be known by now.
    unsigned p = sub.clientPortNum();
    std::snprintf(t, sizeof t, "Transport: RTP/AVP;unicast;client_port=%u-%u\r\n", p, p + 1);
  }
  r.headers = t;
  r.handler = handler;
  return enqueue(std::move(r), a);
}

unsigned RTSPClient::sendPlayCommand(MediaSession& session, responseHandler* handler, double start, double end,
                                     float scale, Authenticator* a) {
  Request r;
  r.method = "PLAY";
  r.uri = sessionUrl(session);
  r.session = &session;
  char buf[160];
  // A negative start is sent as 0. An end that is not after the start leaves the range open: start
  // 5 and end 0 give "npt=5.000-".
  if (start < 0) start = 0;
  if (end > start) std::snprintf(buf, sizeof buf, "Range: npt=%.3f-%.3f\r\n", start, end);
  else std::snprintf(buf, sizeof buf, "Range: npt=%.3f-\r\n", start);
  r.headers = buf;
  if (scale != 1.0f) {
    std::snprintf(buf, sizeof buf, "Scale: %f\r\n", double(scale));
    r.headers += buf;
  }
  r.handler = handler;
  return enqueue(std::move(r), a);
}

unsigned RTSPClient::sendPlayCommand(MediaSession& session, responseHandler* handler, const char* absStartTime,
                                     const char* absEndTime, float scale, Authenticator* a) {
  Request r;
  r.method = "PLAY";
  r.uri = sessionUrl(session);
  r.session = &session;
  // A missing end time leaves the range open after the dash.
  r.headers = "Range: clock=" + clean(absStartTime ? absStartTime : "") + "-" + clean(absEndTime ? absEndTime : "") +
              "\r\n";
  if (scale != 1.0f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Scale: %f\r\n", double(scale));
    r.headers += buf;
  }
  r.handler = handler;
  return enqueue(std::move(r), a);
}

unsigned RTSPClient::sendPauseCommand(MediaSession& session, responseHandler* handler, Authenticator* a) {
  Request r;
  r.method = "PAUSE";
  r.uri = sessionUrl(session);
  r.session = &session;
  r.handler = handler;
  return enqueue(std::move(r), a);
}

unsigned RTSPClient::sendTeardownCommand(MediaSession& session, responseHandler* handler, Authenticator* a) {
  Request r;
  r.method = "TEARDOWN";
  r.uri = sessionUrl(session);
  r.session = &session;
  r.handler = handler;
  // The keep-alive stops when the request is made, not when it is answered, so that no later task
  // uses a session the caller may be about to close.
  if (playingSession_ == &session) {
    playingSession_ = nullptr;
    envir().taskScheduler().unscheduleDelayedTask(keepAliveTask_);
  }
  return enqueue(std::move(r), a);
}

unsigned RTSPClient::sendGetParameterCommand(MediaSession& session, responseHandler* handler,
                                             const char* parameterName, Authenticator* a) {
  Request r;
  r.method = "GET_PARAMETER";
  r.uri = sessionUrl(session);
  r.session = &session;
  r.handler = handler;
  // Without a parameter name the request goes out with no body.
  if (parameterName && *parameterName) {
    r.headers = "Content-Type: text/parameters\r\n";
    r.body = clean(parameterName) + "\r\n";
  }
  return enqueue(std::move(r), a);
}

// Numbers the request and sends it, or keeps it until the connection stands. The first request
// opens the connection.
unsigned RTSPClient::enqueue(Request r, Authenticator* a) {
  if (!urlOk_) {
    envir().setResultMsg("Invalid RTSP URL");
    return 0;
  }
  takeCredentials(a);
  r.cseq = nextCSeq_++;
  if (!connected_) {
    if (!connecting_ && !connectToServer()) {
      // Report asynchronously, as for every other failure.
      unsent_.push_back(std::move(r));
      envir().taskScheduler().unscheduleDelayedTask(timeoutTask_);
      // A delay of 0 reports the failure from the event loop, so the caller has its CSeq back
      // before the handler runs.
      timeoutTask_ = envir().taskScheduler().scheduleDelayedTask(0, &RTSPClient::timeoutTask, this);
      return unsent_.back().cseq;
    }
    unsent_.push_back(std::move(r));
    return unsent_.back().cseq;
  }
  unsigned cseq = r.cseq;
  sendOrDefer(std::move(r));
  return cseq;
}

void RTSPClient::sendOrDefer(Request r) {
  // Requests that need the session id wait while the SETUP that will bring it is outstanding.
  bool needsSession = r.method != "DESCRIBE" && r.method != "OPTIONS";
  bool setupOutstanding = false;
  for (auto& [k, p] : pending_)
    if (p.method == "SETUP") setupOutstanding = true;
  // A request also waits behind others already waiting, which keeps their order. With two SETUPs
  // and a PLAY, the first SETUP goes out and the other two wait. If it fails, the second SETUP is
  // sent and the PLAY waits again, now for that one.
  if (needsSession && sessionId_.empty() && (setupOutstanding || !deferred_.empty())) {
    deferred_.push_back(std::move(r));
    return;
  }
  unsigned cseq = r.cseq;
  // The request is sent before it is filed, because sendRequest sets the time that the stored copy
  // needs for the timeout.
  sendRequest(r);
  pending_.emplace(cseq, std::move(r));
}

void RTSPClient::sendDeferred() {
  // The queue is emptied before the loop: sendOrDefer may put requests back into it and treats a
  // queue with entries as a reason to wait.
  auto waiting = std::move(deferred_);
  deferred_.clear();
  for (auto& r : waiting) sendOrDefer(std::move(r));
}

// Resolves the host and starts a non-blocking connect to the first address found. The lookup
// itself blocks the event loop. On failure connectError_ holds a negative errno value for whoever
// reports it.
bool RTSPClient::connectToServer() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  char port[8];
  std::snprintf(port, sizeof port, "%u", parsed_.port);
  int rc = getaddrinfo(parsed_.host.c_str(), port, &hints, &res);
  if (rc != 0 || !res) {
    envir().setResultMsg(std::string("Cannot resolve host: ") + gai_strerror(rc));
    connectError_ = -EHOSTUNREACH;
    return false;
  }
  int s = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    connectError_ = -errno;
    freeaddrinfo(res);
    return false;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int rcv = 4 * 1024 * 1024;
  // Set before connecting, since TCP settles its window scaling in the handshake.
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
  // The address is kept because a later UDP setup hands it to the track.
  std::memcpy(&serverAddr_, res->ai_addr, res->ai_addrlen);
  serverAddrLen_ = res->ai_addrlen;
  rc = ::connect(s, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  if (rc != 0 && errno != EINPROGRESS) {
    connectError_ = -errno;
    ::close(s);
    return false;
  }
  socket_ = s;
  connecting_ = true;
  // A pending connect shows its end by the socket becoming writable or raising an exception.
  envir().taskScheduler().setBackgroundHandling(socket_, SOCKET_WRITABLE | SOCKET_EXCEPTION,
                                                &RTSPClient::connectionHandler, this);
  if (requestTimeoutS_) {
    envir().taskScheduler().unscheduleDelayedTask(timeoutTask_);
    timeoutTask_ = envir().taskScheduler().scheduleDelayedTask(int64_t(requestTimeoutS_) * 1000000,
                                                               &RTSPClient::timeoutTask, this);
  }
  return true;
}

void RTSPClient::connectionHandler(void* self, int) {
  auto* c = static_cast<RTSPClient*>(self);
  int err = 0;
  socklen_t len = sizeof err;
  // The outcome of a non-blocking connect is read from SO_ERROR; becoming writable alone does not
  // mean success.
  if (getsockopt(c->socket_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == EINPROGRESS) return;
  if (err != 0) {
    c->closeConnection();
    c->failAll(-err, std::strerror(err));
    return;
  }
  c->connecting_ = false;
  c->connected_ = true;
  c->envir().taskScheduler().setBackgroundHandling(c->socket_, SOCKET_READABLE, &RTSPClient::ioHandler, c);
  // Moved out first, so that requests queued meanwhile do not disturb the loop. Each one passes
  // through sendOrDefer, so those needing a session id may still have to wait.
  auto unsent = std::move(c->unsent_);
  c->unsent_.clear();
  for (auto& r : unsent) c->sendOrDefer(std::move(r));
}

// Writes the request with the session id and authorization of this moment. A repeated request must
// therefore come through here again, because the authorization header depends on method, URI and
// the current challenge.
void RTSPClient::sendRequest(Request& r) {
  std::string msg = r.method + " " + r.uri + " RTSP/1.0\r\n";
  msg += "CSeq: " + std::to_string(r.cseq) + "\r\n";
  msg += "User-Agent: " + userAgent_ + "\r\n";
  if (!sessionId_.empty() && r.method != "DESCRIBE" && r.method != "OPTIONS") msg += "Session: " + sessionId_ + "\r\n";
  else if (!sessionId_.empty() && r.method == "OPTIONS" && r.session) msg += "Session: " + sessionId_ + "\r\n";
  std::string authz = auth_.authorizationHeader(r.method.c_str(), r.uri.c_str());
  if (!authz.empty()) msg += "Authorization: " + authz + "\r\n";
  msg += r.headers;
  if (!r.body.empty()) msg += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  msg += "\r\n";
  msg += r.body;
  if (verbosity_ > 0) {
    std::string shown = msg;
    size_t a = shown.find("Authorization: ");
    // The log shows stars in place of the credentials; 15 is the length of "Authorization: ".
    if (a != std::string::npos) shown.replace(a + 15, shown.find("\r\n", a) - a - 15, "***");
    envir() << "Sending request:\n" << shown.c_str();
  }
  r.sentUs = monotonicUs();
  out_ += msg;
  flushOutput();
  // One timer watches all requests, so a running one is left as it is.
  if (requestTimeoutS_ && !timeoutTask_) {
    timeoutTask_ = envir().taskScheduler().scheduleDelayedTask(int64_t(requestTimeoutS_) * 1000000,
                                                               &RTSPClient::timeoutTask, this);
  }
}

// Frames data as a dollar sign, the channel and a 16-bit length, high byte first: 300 bytes give 1
// and 44. Data that does not fit is dropped whole, since a partial frame would put the server out
// of step with the stream.
void RTSPClient::sendInterleaved(uint8_t channel, const uint8_t* data, size_t len) {
  if (!connected_ || len > 65535 || out_.size() + len + 4 > kMaxOutput) return;
  char h[4] = {'$', char(channel), char(len >> 8), char(len & 0xFF)};
  out_.append(h, 4);
  out_.append(reinterpret_cast<const char*>(data), len);
  flushOutput();
}

void RTSPClient::flushOutput() {
  if (!connected_ || socket_ < 0) return;
  while (!out_.empty()) {
    ssize_t n = ::send(socket_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      // A send may take only part of the output; the rest stays at the front for the next round.
      out_.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN (wait for writable) or an error the reader will notice
  }
  bool want = !out_.empty();
  // Writability is watched only while output is left. An idle socket is nearly always writable and
  // would otherwise keep waking the loop.
  if (want != writeWanted_) {
    writeWanted_ = want;
    envir().taskScheduler().setBackgroundHandling(socket_, SOCKET_READABLE | (want ? SOCKET_WRITABLE : 0),
                                                  &RTSPClient::ioHandler, this);
  }
}

void RTSPClient::ioHandler(void* self, int mask) {
  auto* c = static_cast<RTSPClient*>(self);
  auto alive = c->alive_;
  if (mask & SOCKET_WRITABLE) c->flushOutput();
  if (!(mask & SOCKET_READABLE) || c->socket_ < 0) return;
  int closedErr = 0;
  // At most four reads of 256 KiB for one wake, so that heavy input still leaves the event loop
  // time for other work.
  for (int round = 0; round < 4; ++round) {
    size_t old = c->in_.size();
    c->in_.resize(old + kReadChunk);
    ssize_t n = ::recv(c->socket_, c->in_.data() + old, kReadChunk, MSG_DONTWAIT);
    if (n > 0) {
      c->in_.resize(old + size_t(n));
      if (size_t(n) < kReadChunk) break;
      continue;
    }
    c->in_.resize(old);
    // A close or an error is only noted here. Whole units received before it are still dispatched
    // below.
    if (n == 0) closedErr = ECONNRESET;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) closedErr = errno;
    break;
  }
  // Dispatch every whole unit; a handler may close this client, so check after each one. The
  // packets of one read arrived together: one clock reading serves them all.
  const int64_t arrivalUs = monotonicUs();
  size_t pos = 0;
  while (pos < c->in_.size()) {
    InterleavedUnit u;
    auto kind = nextInterleavedUnit(c->in_.data() + pos, c->in_.size() - pos, u);
    if (kind == InterleavedUnit::Error) {
      closedErr = EPROTO;
      break;
    }
    pos += u.consumed;
    if (kind == InterleavedUnit::None) break;
    if (kind == InterleavedUnit::Packet) c->handlePacket(u.channel, u.data, u.len, arrivalUs);
    else c->handleMessage(u.message);
    if (!*alive) return;
    // The connection was closed inside the call and in_ was emptied with it, so pos no longer fits
    // the buffer.
    if (c->socket_ < 0) return;
  }
  // An incomplete unit at the end stays in the buffer and is completed by the next read.
  c->in_.erase(c->in_.begin(), c->in_.begin() + long(pos));
  if (closedErr) {
    // The connection goes first, so that handlers called by failAll find the client disconnected
    // and a new request opens a fresh connection.
    c->closeConnection();
    // Interleaved streams cannot go on without the connection: their sources end.
    std::vector<FramedSource*> ended;
    for (auto& l : c->links_)
      if (l->subsession && l->subsession->rtpSource()) ended.push_back(l->subsession->rtpSource());
    c->failAll(-closedErr, closedErr == ECONNRESET ? "Connection closed by the server" : std::strerror(closedErr));
    if (!*alive) return;
    for (auto* src : ended) {
      // Only sources still attached to this client's links (a handler may have closed the session).
      bool still = false;
      for (auto& l : c->links_)
        if (l->subsession && l->subsession->rtpSource() == src) still = true;
      if (!still) continue;
      src->handleClosure();
      if (!*alive) return;
    }
  }
}

void RTSPClient::handlePacket(uint8_t channel, const uint8_t* data, size_t len, int64_t arrivalUs) {
  for (auto& l : links_) {
    if (!l->subsession) continue;
    if (channel == l->rtpChannel) {
      // The return right after the call matters: the receiver may remove its link, which would
      // break the iteration over links_. Packets on a channel without a link are dropped.
      if (auto* s = l->subsession->rtpSource()) s->receivePacket(data, len, arrivalUs);
      return;
    }
    if (channel == l->rtcpChannel) {
      if (auto* r = l->subsession->rtcpInstance()) r->receiveRtcp(data, len);
      return;
    }
  }
}

void RTSPClient::removeChannelLink(const std::shared_ptr<InterleavedLink>& link) {
  for (auto it = links_.begin(); it != links_.end(); ++it) {
    if (*it == link) {
      link->client = nullptr;
      links_.erase(it);
      return;
    }
  }
}

// The handler receives a modifiable copy of the text that exists only for the duration of the
// call.
void RTSPClient::callHandler(Request& r, int code, const std::string& text) {
  if (!r.handler) return;
  std::string copy = text;
  r.handler(this, code, copy.data());
}

// Ends every outstanding request with one error, in the order of their CSeq numbers. All queues
// are emptied before the first handler runs, so a request made by a handler is new and is not
// failed along with the others.
void RTSPClient::failAll(int err, const char* text) {
  auto alive = alive_;
  std::vector<Request> all;
  for (auto& u : unsent_) all.push_back(std::move(u));
  for (auto& [k, r] : pending_) all.push_back(std::move(r));
  for (auto& d : deferred_) all.push_back(std::move(d));
  std::sort(all.begin(), all.end(), [](const Request& a, const Request& b) { return a.cseq < b.cseq; });
  unsent_.clear();
  deferred_.clear();
  pending_.clear();
  envir().taskScheduler().unscheduleDelayedTask(timeoutTask_);
  for (auto& r : all) {
    callHandler(r, err, text);
    if (!*alive) return;
  }
}

// Serves two purposes. Without a connection or an attempt at one, it reports the connect failure
// that enqueue left for it; otherwise it looks for requests that have waited too long.
void RTSPClient::timeoutTask(void* self) {
  auto* c = static_cast<RTSPClient*>(self);
  c->timeoutTask_ = nullptr;
  if (!c->connected_ && !c->connecting_) {
    int err = c->connectError_ ? c->connectError_ : -ECONNREFUSED;
    c->connectError_ = 0;
    c->failAll(err, c->envir().getResultMsg()[0] ? c->envir().getResultMsg() : std::strerror(-err));
    return;
  }
  if (!c->requestTimeoutS_) return;
  int64_t now = monotonicUs();
  int64_t limit = int64_t(c->requestTimeoutS_) * 1000000;
  bool expired = c->connecting_ && !c->unsent_.empty() && now - c->unsent_.front().sentUs >= limit;
  int64_t oldest = now;
  for (auto& [k, r] : c->pending_) oldest = std::min(oldest, r.sentUs);
  // One overdue request ends them all: with a limit of 10 seconds and requests sent at 0 and 6,
  // both fail at 10, because the connection is closed.
  if (!c->pending_.empty() && now - oldest >= limit) expired = true;
  if (expired) {
    c->closeConnection();
    c->failAll(-ETIMEDOUT, "Request timed out");
    return;
  }
  // The next look comes in half a second, so a timeout may be noticed about that much late.
  if (!c->pending_.empty() || c->connecting_)
    c->timeoutTask_ = c->envir().taskScheduler().scheduleDelayedTask(500000, &RTSPClient::timeoutTask, c);
}

// Takes the session id and transport from a successful SETUP and starts the track on them.
// Returning false makes the caller report an unsupported protocol, with text as the explanation.
bool RTSPClient::handleSetupResponse(Request& r, RtspMessage& m, std::string& text) {
  if (auto* s = m.header("Session")) {
    std::string v = *s;
    size_t semi = v.find(';');
    // The id ends at the first semicolon: "1234;timeout=30" gives the id 1234 and a timeout of 30
    // seconds. Without a semicolon the whole value is the id.
    sessionId_ = clean(v.substr(0, semi));
    while (!sessionId_.empty() && sessionId_.back() == ' ') sessionId_.pop_back();
    size_t t = v.find("timeout=");
    if (t != std::string::npos) sessionTimeout_ = unsigned(std::strtoul(v.c_str() + t + 8, nullptr, 10));
  }
  MediaSubsession* sub = r.subsession;
  if (!sub) return true;
  std::string transport = m.header("Transport") ? *m.header("Transport") : "";
  sub->sessionId_ = sessionId_;
  if (r.streamUsingTCP) {
    unsigned a = 0, b = 0;
    // The server may choose other channels than those requested, and its answer decides. Numbers
    // above 255 do not fit the one-byte channel of a frame.
    if (!transportPair(transport, "interleaved", a, b) || a > 255 || b > 255) {
      // The server did not say: the channels we asked for.
      a = unsigned(nextChannel_ - 2);
      b = a + 1;
    }
    auto link = std::make_shared<InterleavedLink>();
    link->client = this;
    link->subsession = sub;
    link->rtpChannel = uint8_t(a);
    link->rtcpChannel = uint8_t(b);
    // The same link is held by the client, for finding the track of a packet, and by the track.
    links_.push_back(link);
    sub->useInterleaved(link);
  } else {
    // The client asked for UDP, and a TCP answer would leave the track with no channels to listen
    // on.
    if (startsWithNoCase(transport, "RTP/AVP/TCP")) {
      text = "The server offered only TCP transport";
      return false;
    }
    unsigned a = 0, b = 0;
    // Without server ports in the answer, the track is given 0 for both.
    if (!transportPair(transport, "server_port", a, b)) a = b = 0;
    sub->useUdp(serverAddr_, serverAddrLen_, static_cast<unsigned short>(a), static_cast<unsigned short>(b));
  }
  return true;
}

// Moves the client to the server named in Location and sends the request again there. Returns
// false when the redirect is not followed, and the caller then reports the status to the handler.
// On true the request has been moved away and must not be used any more.
bool RTSPClient::followRedirect(Request& r, const RtspMessage& m) {
  // Only the first steps move: a session set up on one server cannot continue on another.
  if (r.method != "DESCRIBE" && r.method != "OPTIONS") return false;
  // Only a request that stands alone may move, since others in the queues would be tied to the old
  // server.
  if (!sessionId_.empty() || !pending_.empty() || !unsent_.empty() || !deferred_.empty()) return false;
  const std::string* location = m.header("Location");
  RtspUrl next;
  if (!location || !parseRTSPURL(clean(*location).c_str(), next)) return false;
  if (redirects_ >= kMaxRedirects) {
    envir().setResultMsg("Too many redirects");
    return false;
  }
  ++redirects_;
  const std::string host = text::lower(next.host);
  // Credentials in the new URL win. Otherwise another host gets none, while the same host keeps
  // them but has to issue a fresh challenge.
  if (!next.username.empty() || !next.password.empty()) {
    auth_ = Authenticator(next.username.c_str(), next.password.c_str());
    credentialHost_ = host;
  } else if (host != credentialHost_) {
    auth_ = Authenticator();
  } else {
    auth_.resetChallenge();
  }
  url_ = clean(*location);
  parsed_ = next;
  baseUrl_ = parsed_.withoutCredentials;
  if (verbosity_ > 0) envir() << "Redirected to " << redactUrl(url_.c_str()).c_str() << "\n";
  // The old connection goes now (the reader stops at its closed socket); the new one is made
  // from the scheduler, outside the reader.
  closeConnection();
  auto& sched = envir().taskScheduler();
  sched.unscheduleDelayedTask(timeoutTask_);
  timeoutTask_ = nullptr;
  r.uri = parsed_.withoutCredentials;
  r.retried = false;
  // The request continues under a new number, so the CSeq first returned to the caller no longer
  // matches the one on the wire.
  r.cseq = nextCSeq_++;
  unsent_.push_back(std::move(r));
  sched.unscheduleDelayedTask(reconnectTask_);
  reconnectTask_ = sched.scheduleDelayedTask(0, &RTSPClient::reconnectTask, this);
  return true;
}

void RTSPClient::reconnectTask(void* self) {
  auto* c = static_cast<RTSPClient*>(self);
  c->reconnectTask_ = nullptr;
  // Another request may have started the connection in the meantime. Its completion sends
  // everything in unsent_, including the redirected request.
  if (c->connected_ || c->connecting_ || c->unsent_.empty()) return;
  if (!c->connectToServer()) {
    int err = c->connectError_ ? c->connectError_ : -ECONNREFUSED;
    c->connectError_ = 0;
    c->failAll(err, c->envir().getResultMsg()[0] ? c->envir().getResultMsg() : std::strerror(-err));
  }
}

void RTSPClient::scheduleKeepAlive() {
  envir().taskScheduler().unscheduleDelayedTask(keepAliveTask_);
  // Half the session timeout, but at least 5 seconds: 60 gives 30, 8 gives 5 rather than 4. When
  // the server names no timeout, 60 seconds are assumed.
  unsigned timeout = sessionTimeout_ ? sessionTimeout_ : 60;
  int64_t us = int64_t(timeout) * 1000000 / 2;
  if (us < 5000000) us = 5000000;
  keepAliveTask_ = envir().taskScheduler().scheduleDelayedTask(us, &RTSPClient::keepAliveTask, this);
}

void RTSPClient::keepAliveTask(void* self) {
  auto* c = static_cast<RTSPClient*>(self);
  c->keepAliveTask_ = nullptr;
  // Ends the chain of keep-alives; the next successful PLAY starts it again.
  if (!c->playingSession_ || !c->connected_) return;
  // The answer carries no news; it is consumed without a handler.
  Request r;
  r.method = "OPTIONS";
  r.uri = c->parsed_.withoutCredentials;
  r.session = c->playingSession_;
  c->enqueue(std::move(r), nullptr);
  c->scheduleKeepAlive();
}

// Answers requests from the server, or matches a response to its request and carries out what it
// means. Handlers get 0 for success, a positive RTSP status for a refusal, and a negative errno
// value for a local failure.
void RTSPClient::handleMessage(RtspMessage& m) {
  if (verbosity_ > 0) {
    envir() << "Received " << (m.isResponse ? "response" : "request") << ": " << m.statusCode << " "
            << m.reason.c_str() << "\n";
  }
  if (!m.isResponse) {
    // Servers may send requests (GET_PARAMETER, ANNOUNCE...): answer that we do not implement them.
    std::string cseq = m.header("CSeq") ? clean(*m.header("CSeq")) : "0";
    out_ += "RTSP/1.0 501 Not Implemented\r\nCSeq: " + cseq + "\r\n\r\n";
    flushOutput();
    return;
  }
  unsigned cseq = 0;
  if (auto* h = m.header("CSeq")) cseq = unsigned(std::strtoul(h->c_str(), nullptr, 10));
  auto it = pending_.find(cseq);
  if (it == pending_.end()) {
    if (m.header("CSeq") || pending_.empty()) return;  // an answer nobody waits for
    // A response without a CSeq goes to the first pending request, as there is nothing better to
    // match it by.
    it = pending_.begin();
  }
  // Taken out of pending_ before anything else happens, so that a handler may send new requests,
  // and sendOrDefer no longer sees an answered SETUP as outstanding.
  Request r = std::move(it->second);
  pending_.erase(it);
  if (pending_.empty()) envir().taskScheduler().unscheduleDelayedTask(timeoutTask_);

  // The retried mark limits this to one repetition; a second 401 goes to the handler as an
  // ordinary failure.
  if (m.statusCode == 401 && !r.retried && auth_.hasCredentials() &&
      auth_.handleChallenge(m.allHeaders("WWW-Authenticate"))) {
    // One more try with the credentials answering this challenge.
    r.retried = true;
    r.cseq = nextCSeq_++;
    // Copied because r is moved from in the call that uses the number as key.
    unsigned c = r.cseq;
    sendRequest(r);
    pending_.emplace(c, std::move(r));
    return;
  }
  if (isRedirect(m.statusCode) && followRedirect(r, m)) return;
  if (m.statusCode < 200 || m.statusCode >= 300) {
    // A refused SETUP must also release the waiting requests, since no session id will come from
    // it.
    if (r.method == "SETUP") sendDeferred();
    callHandler(r, m.statusCode, m.reason);
    return;
  }
  std::string text = m.reason;
  if (r.method == "DESCRIBE") {
    // Later control paths are resolved against this base, with Content-Base taking precedence over
    // Content-Location. Without either, the base stays the request URL.
    if (auto* b = m.header("Content-Base")) baseUrl_ = clean(*b);
    else if (auto* l = m.header("Content-Location")) baseUrl_ = clean(*l);
    // The handler of a DESCRIBE receives the session description in place of the reason phrase.
    text = m.body;
  } else if (r.method == "SETUP") {
    bool ok = handleSetupResponse(r, m, text);
    // The session id is set by now, so waiting requests go out before the handler can add more,
    // which keeps their order.
    sendDeferred();
    if (!ok) {
      callHandler(r, -EPROTONOSUPPORT, text);
      return;
    }
  } else if (r.method == "PLAY") {
    playingSession_ = r.session;
    scheduleKeepAlive();
  } else if (r.method == "TEARDOWN") {
    if (playingSession_ == r.session) playingSession_ = nullptr;
  }
  // Last on purpose: the handler may destroy the client, and nothing here touches a member after
  // it.
  callHandler(r, 0, text);
}

}  // namespace rtsp
