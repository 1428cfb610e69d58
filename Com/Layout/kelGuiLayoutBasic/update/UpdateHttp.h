// The HTTP client that talks to the maker's update server: the version question (a POST of a
// short form) and the address of a package download (which DownloadVerified fetches).
//
//   update::CHttpCurlClientApiBase client;          // derived: OnResponse reads the reply
//   client.SetServer(u"https://updates.example.com");     // the setting "UpdateServer"
//   int32_t r = client.Request("/trelo/lastfwlist.php", "model=Trelo-STD&type=sw&ver=v1.0.0.1");
//   std::string url = client.Url("/trelo/download.php", "?p=77");
//
// The server is a setting: a URL ("https://host[:port]" or "http://..." for a server that has no
// certificate) or a bare host name, which is reached over HTTPS. Certificates are checked as
// libcurl checks them. Requests block: the update threads' calls, never the GUI thread's.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace update {

inline constexpr int32_t kNoServer = 1;          // no server is set
inline constexpr int32_t kNotAuthorised = 1244;  // the server answered 401
inline constexpr int32_t kHttpFailed = 6700;     // any other answer, or none
// A version reply is a few hundred bytes; more is not a reply of the update server.
inline constexpr size_t kMaxReplyBytes = 64 * 1024;

// The base URL of a server setting, without a trailing '/'; empty when the setting names none
// or a scheme other than http and https.
std::string ServerBase(std::string_view setting);

// A value for a query or form: everything but letters, digits and "-._~" percent-encoded, so a
// value the server sent cannot add parameters or change the path.
std::string QueryValue(std::string_view value);

class CHttpCurlClientApiBase {
 public:
  virtual ~CHttpCurlClientApiBase() = default;

  // 0; an empty or unusable setting leaves the client without a server.
  int32_t SetServer(std::u16string_view server);
  bool Ready() const { return !base_.empty(); }
  // The URL of `path` (from '/') and `query` on the server; empty without a server.
  std::string Url(std::string_view path, std::string_view query = {}) const;

  // POSTs the form `body` to `path`: 0 for a 200 (OnResponse has seen a body that was not
  // empty), kNoServer, kNotAuthorised or kHttpFailed (another status, no answer, a time-out, a
  // reply over kMaxReplyBytes).
  int32_t Request(std::string_view path, std::string_view body);

 protected:
  // The header lines and the body of a 200 reply that carried a body; the requesting thread.
  virtual void OnResponse(std::string_view headers, std::string_view body) { (void)headers, (void)body; }

 private:
  std::string base_;
};

}  // namespace update
