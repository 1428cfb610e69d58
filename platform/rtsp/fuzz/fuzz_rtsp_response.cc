// What an RTSP server answers: the message parser, authentication challenges and URLs in headers.
#include <string>

#include "platform/rtsp/include/rtsp/Rtsp.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtsp::RtspMessage m;
  size_t consumed = 0;
  if (rtsp::parseRtspMessage(data, size, m, consumed) != rtsp::ParseStatus::Complete) return 0;
  if (consumed > size) __builtin_trap();
  rtsp::Authenticator a("user", "pass");
  if (a.handleChallenge(m.allHeaders("WWW-Authenticate"))) {
    std::string h = a.authorizationHeader("DESCRIBE", "rtsp://127.0.0.1/stream");
    if (h.find('\n') != std::string::npos) __builtin_trap();  // never a header injection
  }
  for (const char* name : {"Content-Base", "Content-Location", "Location"}) {
    if (auto* v = m.header(name)) {
      rtsp::RtspUrl u;
      const bool ok = rtsp::parseRTSPURL(v->c_str(), u);
      if (ok && u.withoutCredentials.find('@') != std::string::npos && u.username.empty() && u.password.empty() &&
          u.suffix.find('@') == std::string::npos)
        __builtin_trap();  // credentials must never stay in the request URL
      // A redirect's URL becomes a request line: it must not carry a line of its own.
      if (ok && u.withoutCredentials.find_first_of("\r\n ") != std::string::npos) __builtin_trap();
      (void)rtsp::redactUrl(v->c_str());
    }
  }
  return 0;
}
