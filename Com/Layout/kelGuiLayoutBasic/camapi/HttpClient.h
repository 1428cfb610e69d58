// The HTTP client under the JSON camera family, over libcurl: one easy handle per
// connection, so a login and the requests after it share one keep-alive connection.
//
// A camera is outside input and may answer with anything, as slowly as it likes:
// every request ends by a deadline (the connection's time-out for requests whose
// reply is kept in memory, kTransferDeadlineMs for uploads and downloads), a reply
// kept in memory is refused beyond kMaxReplyBytes, and a download streams to its
// file under kMaxDownloadBytes. A transfer that moves no byte for as long as the
// connection's time-out is given up sooner. Cameras are reached directly: proxies named in
// the environment are not used. Credentials, when given, are sent only after the
// camera asks for them (no pre-emptive clear-text authentication). A GET carries no
// Content-Length; libcurl writes the length of every POST itself.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/GrowBuffer.h"
#include "platform/com/com.h"

typedef void CURL;

namespace camapi {
// Result codes of the camera transports (plain Windows error numbers).
inline constexpr HRESULT kErrHandle = 6;           // a handle or request could not be opened
inline constexpr HRESULT kErrWriteFault = 29;      // a downloaded body could not be written
inline constexpr HRESULT kErrUploadFailed = 65;    // a piece-wise POST could not be sent
inline constexpr HRESULT kErrNotConnected = 575;
inline constexpr HRESULT kErrNotAuthenticated = 1244;
inline constexpr HRESULT kErrHttp = 6700;          // an answer other than 200 and 401
// Nothing answered at the address and port: refused, unreachable, silent until the time-out,
// or closed before a status came. Told apart from a refusal, so that an operator checks the
// address and the camera rather than the password.
inline constexpr HRESULT kErrNoAnswer = 1231;
// The camera's answer was larger than any a camera sends (kMaxReplyBytes, kMaxDownloadBytes).
inline constexpr HRESULT kErrReplyTooLarge = 122;

// What one camera request may cost (see above). Replies of the cameras' interfaces
// are a few kilobytes; configuration files well under a megabyte.
inline constexpr size_t kMaxReplyBytes = size_t{2} << 20;
inline constexpr uint64_t kMaxDownloadBytes = uint64_t{32} << 20;
inline constexpr int32_t kTransferDeadlineMs = 10 * 60 * 1000;
}  // namespace camapi

class CHttpClientApiBaseEx {
 public:
  CHttpClientApiBaseEx();
  virtual ~CHttpClientApiBaseEx();
  CHttpClientApiBaseEx(const CHttpClientApiBaseEx&) = delete;
  CHttpClientApiBaseEx& operator=(const CHttpClientApiBaseEx&) = delete;

  // The reply hook: the whole body of a 200 reply that is not empty.
  virtual void OnReply(const char* text, uint32_t length) { (void)text, (void)length; }
  virtual void OnDisconnect() {}

  // 0, or E_FAIL when no connection object can be made.
  HRESULT OpenConnection(const char16_t* server, int32_t port, int32_t secure, const char16_t* user,
                         const char16_t* password, int32_t timeoutMs);
  void CloseConnection();
  // POST with a body, GET without. 0, 575, 6, 6700 (a status other than 200 and 401, or
  // a reply cut after its status), 1231 (no status came: nothing answered), 122 (a reply
  // over the cap) or 1244 (401). The status goes to *status when given.
  HRESULT SendHttpRequest(const char16_t* path, int32_t* status, const char* body);
  // POST of a byte body; the reply is copied unchanged into RawReplyBuffer(). An
  // empty body sends nothing and gives 65.
  HRESULT PostStream(const char16_t* path, int32_t* status, const uint8_t* body, uint32_t length);
  // GET into an open file descriptor; 0, 575, 6700 (also a body past the deadline), 1231,
  // 122 (a body over kMaxDownloadBytes), 1244, or 29 when a write fails.
  HRESULT GetToFile(const char16_t* path, int32_t* status, int fd);
  // The multipart body of an upload; sets the header text. E_ACCESSDENIED for a
  // missing or empty file (header text unchanged), E_POINTER when memory runs out.
  HRESULT BuildMultipartBody(const char16_t* localPath, std::string_view page, std::string_view fileName,
                             std::vector<uint8_t>* body);

  // The address the last request reached (IPv4 or IPv6 text); empty before any.
  std::string PeerAddress() const;

  void SetHeaderText(std::u16string text) { headerText_ = std::move(text); }
  const std::u16string& HeaderText() const { return headerText_; }
  bool Connected() const { return connected_ != 0; }
  int32_t TimeoutMs() const { return timeoutMs_; }

 protected:
  // Where PostStream copies its reply; the derived class's reply buffer.
  virtual GrowBuffer* RawReplyBuffer() { return nullptr; }
  GrowBuffer& Accumulated() { return replyAccum_; }

 private:
  struct Limits {
    int32_t deadlineMs;
    uint64_t maxBytes;
  };
  HRESULT Perform(const char16_t* path, int32_t* status, bool post, const void* body, size_t length, int fd,
                  Limits limits, bool* writeFailed);

  int32_t connected_ = 0;
  CURL* curl_ = nullptr;
  int32_t timeoutMs_ = 30000;
  GrowBuffer replyAccum_;
  GrowBuffer readBuf_;
  std::u16string server_, user_, password_;
  std::u16string headerText_ = u"Content-Type: application/x-www-form-urlencoded";
  int32_t port_ = 0;
  int32_t secure_ = 0;
  int32_t requestFlags_ = 0;
};

namespace camapi {
// One CGI GET on a fresh handle: 7 s in all, at most kMaxReplyBytes, credentials when
// challenged. 1 when the transfer completed with status 200, else 0; the status goes
// to *status when given, and why it failed (the codes of SendHttpRequest) to *failure.
int CgiGet(const char16_t* url, const char16_t* user, const char16_t* password, GrowBuffer* reply,
           int32_t* status = nullptr, HRESULT* failure = nullptr);
int CgiGetText(const char16_t* url, const char16_t* user, const char16_t* password, std::u16string* out,
               int32_t* status = nullptr);
// "http://host:port" with IPv6 literals in brackets.
std::string HttpOrigin(bool secure, std::string_view host, int32_t port);
// The URL with its password replaced by *** (for traces).
std::string RedactUrl(std::string_view url);
}  // namespace camapi
