#include "Com/Layout/kelGuiLayoutBasic/update/UpdateHttp.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace update {
namespace {

constexpr long kConnectTimeoutMs = 10000;
constexpr long kLowSpeedSeconds = 20;  // a server that sends nothing for this long is given up

struct Buffer {
  std::string text;
  bool tooLarge = false;
};

size_t Append(char* data, size_t size, size_t count, void* user) {
  auto* b = static_cast<Buffer*>(user);
  const size_t n = size * count;
  if (b->text.size() + n > kMaxReplyBytes) {
    b->tooLarge = true;
    return 0;  // ends the transfer
  }
  b->text.append(data, n);
  return n;
}

}  // namespace

std::string QueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ServerBase(std::string_view setting) {
  std::string s(setting);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  const size_t scheme = s.find("://");
  if (scheme != std::string::npos) {
    const std::string name = s.substr(0, scheme);
    if (name != "https" && name != "http") return {};
  } else {
    if (s.empty()) return {};
    s = "https://" + s;
  }
  const size_t host = s.find("://") + 3;
  while (s.size() > host && s.back() == '/') s.pop_back();
  if (s.size() <= host || s[host] == '/') return {};
  return s;
}

int32_t CHttpCurlClientApiBase::SetServer(std::u16string_view server) {
  base_ = ServerBase(text::Utf16ToUtf8(std::u16string(server)));
  return 0;
}

std::string CHttpCurlClientApiBase::Url(std::string_view path, std::string_view query) const {
  if (base_.empty()) return {};
  std::string url = base_;
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  url += query;
  return url;
}

int32_t CHttpCurlClientApiBase::Request(std::string_view path, std::string_view body) {
  if (base_.empty()) return kNoServer;
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* c = curl_easy_init();
  if (!c) return kHttpFailed;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(c, curl_easy_cleanup);
  const std::string url = Url(path);
  const std::string form(body);
  Buffer reply, headers;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Trelo-STD");
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &headers);
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    TRELO_TRACE(trace::kInfo, "update server %s: %s", url.c_str(),
                reply.tooLarge || headers.tooLarge ? "reply larger than a version reply" : curl_easy_strerror(rc));
    return status == 401 ? kNotAuthorised : kHttpFailed;
  }
  if (status == 401) return kNotAuthorised;
  if (status >= 300 && status < 400) {
    // Redirects are not followed: the question goes to the server the setting names, or nowhere.
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    TRELO_TRACE(trace::kWarn, "update server %s answered %ld towards %s; redirects are not followed", url.c_str(),
                status, location ? location : "nowhere");
    return kHttpFailed;
  }
  if (status != 200) {
    TRELO_TRACE(trace::kInfo, "update server %s answered %ld", url.c_str(), status);
    return kHttpFailed;
  }
  if (!reply.text.empty()) OnResponse(headers.text, reply.text);
  return 0;
}

}  // namespace update
