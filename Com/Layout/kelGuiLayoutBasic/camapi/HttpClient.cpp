#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
void EnsureCurl() { static CurlGlobal once; }

// Applies the settings every camera handle shares: no proxy from the environment,
// inactivity limits, no signals (handles run on worker threads). The deadline and
// the size cap are set per request.
void CommonOptions(CURL* c, int32_t timeoutMs) {
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, (timeoutMs + 999) / 1000)));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
}

void SetCredentials(CURL* c, const std::string& user, const std::string& password) {
  if (user.empty() && password.empty()) return;
  curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  // More than one method: libcurl waits for the camera's challenge before it answers.
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
}

// The header text as libcurl's list. Content-Length is left to libcurl (a GET has
// none); Expect is suppressed because cameras do not answer 100-continue.
curl_slist* HeaderList(const std::u16string& headerText, bool noCache) {
  curl_slist* list = nullptr;
  std::string all = text::Utf16ToUtf8(headerText);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find("\r\n", pos);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) continue;
    list = curl_slist_append(list, line.c_str());
  }
  list = curl_slist_append(list, "Expect:");
  if (noCache) {
    list = curl_slist_append(list, "Pragma: no-cache");
    list = curl_slist_append(list, "Cache-Control: no-cache");
  }
  return list;
}

// The deadline of the whole request and the most body bytes it may bring. A body
// that says in advance it is larger is refused before it is read.
void SetLimits(CURL* c, int32_t deadlineMs, uint64_t maxBytes) {
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlineMs));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
}

struct Sink {
  GrowBuffer* buffer = nullptr;
  int fd = -1;
  CURL* curl = nullptr;
  uint64_t maxBytes = camapi::kMaxReplyBytes;
  uint64_t received = 0;
  bool writeFailed = false;
  bool tooLarge = false;
};

size_t WriteToSink(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t bytes = size * count;
  // Every body byte counts, an error page's too: a camera that never stops sending is cut off.
  sink->received += bytes;
  if (sink->received > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  if (sink->fd >= 0) {
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return bytes;  // an error page never reaches the file
    size_t done = 0;
    while (done < bytes) {
      ssize_t n = ::write(sink->fd, data + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        sink->writeFailed = true;
        return 0;  // ends the transfer
      }
      done += static_cast<size_t>(n);
    }
    return bytes;
  }
  GrowBuffer& buffer = *sink->buffer;
  uint64_t needed = uint64_t{buffer.Length()} + bytes + 1;
  if (needed > buffer.Capacity()) {
    // Room doubles, so a long body is not copied over again for every piece that arrives.
    uint64_t room = std::min(std::max(needed, uint64_t{buffer.Capacity()} * 2), sink->maxBytes + 1);
    if (!buffer.Reserve(static_cast<uint32_t>(room))) return 0;
  }
  return buffer.Append(data, bytes) ? bytes : 0;
}

bool RefusedForSize(CURLcode rc, const Sink& sink) { return sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED; }

// Why a transfer failed, for the trace: the cap when the sink or libcurl refused the size.
const char* FailureText(CURLcode rc, const Sink& sink) {
  return RefusedForSize(rc, sink) ? "reply larger than allowed" : curl_easy_strerror(rc);
}

// What a transfer's end means for its caller (see SendHttpRequest). A download whose file
// refused a write is judged by its status: the caller tells the write apart itself.
HRESULT ResultOf(CURLcode rc, long code, const Sink& sink) {
  if (rc != CURLE_OK && !sink.writeFailed && RefusedForSize(rc, sink)) return camapi::kErrReplyTooLarge;
  if (code == 0) return rc == CURLE_OK ? camapi::kErrHttp : camapi::kErrNoAnswer;
  if (code == 401) return camapi::kErrNotAuthenticated;
  if (code != 200) return camapi::kErrHttp;
  return rc == CURLE_OK || sink.writeFailed ? 0 : camapi::kErrHttp;
}

// A camera that sends too much or too slowly is worth a warning; other failures
// (refused, unreachable) are the everyday kind.
trace::Level FailureLevel(CURLcode rc, const Sink& sink) {
  return RefusedForSize(rc, sink) || rc == CURLE_OPERATION_TIMEDOUT ? trace::kWarn : trace::kInfo;
}
}  // namespace

namespace camapi {
std::string HttpOrigin(bool secure, std::string_view host, int32_t port) {
  std::string h(host);
  if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
  return std::string(secure ? "https://" : "http://") + h + ":" + std::to_string(port);
}

std::string RedactUrl(std::string_view url) {
  std::string u(url);
  size_t scheme = u.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t at = u.find('@', start);
  size_t slash = u.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return u;
  size_t colon = u.find(':', start);
  if (colon != std::string::npos && colon < at) u.replace(colon + 1, at - colon - 1, "***");
  return u;
}
}  // namespace camapi

CHttpClientApiBaseEx::CHttpClientApiBaseEx() {
  EnsureCurl();
  replyAccum_.Reserve(20512);
  readBuf_.Reserve(20512);
}

CHttpClientApiBaseEx::~CHttpClientApiBaseEx() {
  if (curl_) curl_easy_cleanup(curl_);
}

HRESULT CHttpClientApiBaseEx::OpenConnection(const char16_t* server, int32_t port, int32_t secure,
                                             const char16_t* user, const char16_t* password, int32_t timeoutMs) {
  if (connected_) CloseConnection();
  secure_ = secure;
  timeoutMs_ = timeoutMs;
  curl_ = curl_easy_init();
  if (!curl_) return E_FAIL;
  CommonOptions(curl_, timeoutMs);
  if (secure) {
    // The cameras' certificates are their own; the secure mode never names an authority.
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  server_ = server ? server : u"";
  user_ = user ? user : u"";
  password_ = password ? password : u"";
  port_ = port;
  requestFlags_ = secure ? 0x00803000 : 0;
  connected_ = 1;
  return 0;
}

void CHttpClientApiBaseEx::CloseConnection() {
  connected_ = 0;
  OnDisconnect();
  if (curl_) curl_easy_cleanup(curl_);
  curl_ = nullptr;
}

HRESULT CHttpClientApiBaseEx::Perform(const char16_t* path, int32_t* status, bool post, const void* body,
                                      size_t length, int fd, Limits limits, bool* writeFailed) {
  std::string url = camapi::HttpOrigin(secure_ != 0, text::Utf16ToUtf8(server_), port_) +
                    text::Utf16ToUtf8(path ? path : u"/");
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  std::string user = text::Utf16ToUtf8(user_), password = text::Utf16ToUtf8(password_);
  SetCredentials(curl_, user, password);
  if (post) {
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body ? body : "");
  } else {
    curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  }
  curl_slist* headers = HeaderList(headerText_, true);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
  SetLimits(curl_, limits.deadlineMs, limits.maxBytes);
  Sink sink;
  sink.buffer = &replyAccum_;
  sink.fd = fd;
  sink.curl = curl_;
  sink.maxBytes = limits.maxBytes;
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(curl_);
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  long code = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  if (writeFailed) *writeFailed = sink.writeFailed;
  if (code > 0 && status) *status = static_cast<int32_t>(code);
  if (rc != CURLE_OK && !sink.writeFailed)
    TRELO_TRACE(FailureLevel(rc, sink), "camera request %s failed: %s", camapi::RedactUrl(url).c_str(),
                FailureText(rc, sink));
  return ResultOf(rc, code, sink);
}

std::string CHttpClientApiBaseEx::PeerAddress() const {
  char* ip = nullptr;
  if (!curl_ || curl_easy_getinfo(curl_, CURLINFO_PRIMARY_IP, &ip) != CURLE_OK || !ip) return {};
  return ip;
}

HRESULT CHttpClientApiBaseEx::SendHttpRequest(const char16_t* path, int32_t* status, const char* body) {
  if (!connected_) return camapi::kErrNotConnected;
  replyAccum_.Clear();
  HRESULT hr = Perform(path, status, body != nullptr, body, body ? std::strlen(body) : 0, -1,
                       {timeoutMs_, camapi::kMaxReplyBytes}, nullptr);
  if (hr != 0) return hr;
  if (!replyAccum_.Empty()) OnReply(replyAccum_.Text(), replyAccum_.Length());
  return 0;
}

HRESULT CHttpClientApiBaseEx::PostStream(const char16_t* path, int32_t* status, const uint8_t* body,
                                         uint32_t length) {
  if (!connected_) return camapi::kErrNotConnected;
  GrowBuffer* raw = RawReplyBuffer();
  if (raw) raw->Clear();
  replyAccum_.Clear();
  if (!body || length == 0) return camapi::kErrUploadFailed;
  int32_t code = 0;
  HRESULT hr = Perform(path, &code, true, body, length, -1, {camapi::kTransferDeadlineMs, camapi::kMaxReplyBytes},
                       nullptr);
  if (status && code) *status = code;
  if (hr == camapi::kErrNoAnswer) return camapi::kErrUploadFailed;
  if (hr != 0) return hr;
  if (raw) raw->Append(replyAccum_.View());
  return 0;
}

HRESULT CHttpClientApiBaseEx::GetToFile(const char16_t* path, int32_t* status, int fd) {
  if (!connected_) return camapi::kErrNotConnected;
  replyAccum_.Clear();
  bool writeFailed = false;
  HRESULT hr = Perform(path, status, false, nullptr, 0, fd,
                       {camapi::kTransferDeadlineMs, camapi::kMaxDownloadBytes}, &writeFailed);
  if (hr != 0) return hr;
  return writeFailed ? camapi::kErrWriteFault : 0;
}

HRESULT CHttpClientApiBaseEx::BuildMultipartBody(const char16_t* localPath, std::string_view page,
                                                 std::string_view fileName, std::vector<uint8_t>* body) {
  if (!localPath || !body) return E_POINTER;
  std::string path = text::Utf16ToUtf8(localPath);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return E_ACCESSDENIED;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return E_ACCESSDENIED;
  }
  void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    return E_ACCESSDENIED;
  }
  uint32_t boundary = std::random_device{}() & 0x7FFFFFFF;
  // The file name travels inside a quoted header value: a quote or line break in it
  // would end the header, so those become '_'.
  std::string safeName(fileName);
  for (char& ch : safeName)
    if (ch == '"' || ch == '\r' || ch == '\n') ch = '_';
  std::string head = "--" + std::to_string(boundary) +
                     "\r\nContent-Disposition: form-data; name=\"page\"\r\n\r\n" + std::string(page) + "\r\n--" +
                     std::to_string(boundary) + "\r\nContent-Disposition: form-data; name=\"binary\"; filename=\"" +
                     safeName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  std::string tail = "\r\n--" + std::to_string(boundary) + "--\r\n";
  HRESULT hr = 0;
  try {
    body->clear();
    body->reserve(head.size() + static_cast<size_t>(st.st_size) + tail.size());
    body->insert(body->end(), head.begin(), head.end());
    body->insert(body->end(), static_cast<uint8_t*>(map), static_cast<uint8_t*>(map) + st.st_size);
    body->insert(body->end(), tail.begin(), tail.end());
    headerText_ = text::Utf8ToUtf16("Content-Type: multipart/form-data; boundary=" + std::to_string(boundary) +
                                    "\r\nContent-Length: " + std::to_string(body->size()) + "\r\n");
  } catch (const std::bad_alloc&) {
    body->clear();
    hr = E_POINTER;
  }
  munmap(map, static_cast<size_t>(st.st_size));
  ::close(fd);
  return hr;
}

namespace camapi {
int CgiGet(const char16_t* url, const char16_t* user, const char16_t* password, GrowBuffer* reply, int32_t* status,
           HRESULT* failure) {
  EnsureCurl();
  if (failure) *failure = E_FAIL;
  if (!reply) return 0;
  if (reply->Capacity() == 0)
    reply->Reserve(10272);
  else
    reply->Clear();
  CURL* c = curl_easy_init();
  if (!c) return 0;
  std::string u = text::Utf16ToUtf8(url ? url : u"");
  std::string name = text::Utf16ToUtf8(user ? user : u""), pass = text::Utf16ToUtf8(password ? password : u"");
  CommonOptions(c, 7000);
  SetLimits(c, 7000, kMaxReplyBytes);
  curl_easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 0L);
  curl_easy_setopt(c, CURLOPT_URL, u.c_str());
  SetCredentials(c, name, pass);
  Sink sink;
  sink.buffer = reply;
  sink.curl = c;
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(c);
  if (status) *status = static_cast<int32_t>(code);
  if (rc != CURLE_OK)
    TRELO_TRACE(FailureLevel(rc, sink), "camera CGI %s failed: %s", RedactUrl(u).c_str(), FailureText(rc, sink));
  if (failure) *failure = ResultOf(rc, code, sink);
  return rc == CURLE_OK && code == 200 ? 1 : 0;
}

int CgiGetText(const char16_t* url, const char16_t* user, const char16_t* password, std::u16string* out,
               int32_t* status) {
  if (out) out->clear();
  GrowBuffer reply;
  if (!CgiGet(url, user, password, &reply, status)) return 0;
  if (out) *out = text::Utf8ToUtf16(reply.View());
  return 1;
}
}  // namespace camapi
