// URL parsing, authentication and the RTSP wire format.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/rtsp/include/rtsp/MediaSession.hh"
#include "platform/rtsp/include/rtsp/RTSPClient.hh"
#include "platform/rtsp/src/Text.hh"

namespace rtsp {

namespace {
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;
constexpr size_t kMaxHeaders = 128;

bool iequals(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// key=value or key="value" pairs of an authentication challenge.
std::map<std::string, std::string> authParams(const std::string& s) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t')) ++i;
    size_t eq = s.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = text::trimHeader(s.substr(i, eq - i));
    for (auto& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    i = eq + 1;
    std::string value;
    if (i < s.size() && s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        value += s[i++];
      }
      ++i;
    } else {
      size_t end = s.find(',', i);
      value = text::trimHeader(s.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? s.size() : end;
    }
    if (out.size() < 32) out[key] = value;
  }
  return out;
}

// Header values go on the wire verbatim: keep CR and LF out of them.
std::string headerSafe(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}
}  // namespace

// ---- URL ----

bool parseRTSPURL(const char* url, RtspUrl& out) {
  out = RtspUrl{};
  if (!url) return false;
  std::string u(url);
  if (u.size() > 4096) return false;
  size_t schemeLen;
  if (u.size() >= 7 && iequals(u.substr(0, 7), "rtsp://")) schemeLen = 7;
  else if (u.size() >= 8 && iequals(u.substr(0, 8), "rtsps://")) return false;  // TLS is not supported
  else return false;
  size_t slash = u.find('/', schemeLen);
  std::string authority = u.substr(schemeLen, slash == std::string::npos ? std::string::npos : slash - schemeLen);
  out.suffix = slash == std::string::npos ? "" : u.substr(slash + 1);
  std::string hostPart = authority;
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string cred = authority.substr(0, at);
    hostPart = authority.substr(at + 1);
    size_t colon = cred.find(':');
    out.username = percentDecode(cred.substr(0, colon));
    if (colon != std::string::npos) out.password = percentDecode(cred.substr(colon + 1));
  }
  std::string portText;
  if (!hostPart.empty() && hostPart[0] == '[') {
    size_t close = hostPart.find(']');
    if (close == std::string::npos) return false;
    out.host = hostPart.substr(1, close - 1);
    std::string rest = hostPart.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
    }
  } else {
    size_t colon = hostPart.rfind(':');
    out.host = hostPart.substr(0, colon);
    if (colon != std::string::npos) portText = hostPart.substr(colon + 1);
  }
  if (out.host.empty()) return false;
  for (char c : out.host)
    if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '@') return false;
  if (!portText.empty()) {
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return false;
    unsigned long p = std::stoul(portText);
    if (p == 0 || p > 65535) return false;
    out.port = uint16_t(p);
  }
  for (char c : out.suffix)
    if (c == '\r' || c == '\n' || c == ' ') return false;
  out.withoutCredentials = u.substr(0, schemeLen) + hostPart + (slash == std::string::npos ? "" : u.substr(slash));
  return true;
}

std::string redactUrl(const char* url) {
  if (!url) return "";
  std::string u(url);
  size_t scheme = u.find("://");
  if (scheme == std::string::npos) return u;
  size_t slash = u.find('/', scheme + 3);
  size_t at = u.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at == std::string::npos || at < scheme) return u;
  size_t colon = u.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return u;
  return u.substr(0, colon + 1) + "***" + u.substr(at);
}

// ---- authentication ----

std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

void Authenticator::setUsernameAndPassword(const char* username, const char* password) {
  username_ = username ? username : "";
  password_ = password ? password : "";
}

void Authenticator::resetChallenge() {
  realm_.clear();
  nonce_.clear();
  opaque_.clear();
  qop_.clear();
  algorithm_.clear();
  digest_ = challenged_ = false;
  nonceCount_ = 0;
}

bool Authenticator::handleChallenge(const std::vector<std::string>& values) {
  const std::string* basic = nullptr;
  const std::string* digest = nullptr;
  for (auto& v : values) {
    std::string t = text::trimHeader(v);
    if (t.size() >= 6 && iequals(t.substr(0, 6), "digest")) digest = &v;
    else if (t.size() >= 5 && iequals(t.substr(0, 5), "basic")) basic = &v;
  }
  if (digest) {
    std::string t = text::trimHeader(*digest);
    auto p = authParams(t.substr(6));
    if (p["nonce"].empty()) return false;
    std::string alg = p["algorithm"];
    if (!alg.empty() && !iequals(alg, "MD5")) return false;
    realm_ = p["realm"];
    if (nonce_ != p["nonce"]) nonceCount_ = 0;
    nonce_ = p["nonce"];
    opaque_ = p["opaque"];
    algorithm_ = alg;
    qop_.clear();
    std::string qop = p["qop"];
    // Only "auth" protection is supported; "auth-int" alone is not.
    size_t pos = 0;
    while (pos <= qop.size()) {
      size_t c = qop.find(',', pos);
      std::string one = qop.substr(pos, c == std::string::npos ? std::string::npos : c - pos);
      if (text::trimHeader(one) == "auth") qop_ = "auth";
      if (c == std::string::npos) break;
      pos = c + 1;
    }
    digest_ = true;
    challenged_ = true;
    return true;
  }
  if (basic) {
    std::string t = text::trimHeader(*basic);
    auto p = authParams(t.substr(5));
    realm_ = p["realm"];
    nonce_.clear();
    digest_ = false;
    challenged_ = true;
    return true;
  }
  return false;
}

std::string Authenticator::authorizationHeader(const char* method, const char* uri) {
  if (!challenged_) return "";
  if (!digest_) {
    std::string up = username_ + ":" + password_;
    return "Basic " + base64Encode(reinterpret_cast<const uint8_t*>(up.data()), up.size());
  }
  std::string ha1 = md5Hex(username_ + ":" + realm_ + ":" + password_);
  std::string ha2 = md5Hex(std::string(method) + ":" + uri);
  std::string h = "Digest username=\"" + username_ + "\", realm=\"" + realm_ + "\", nonce=\"" + nonce_ +
                  "\", uri=\"" + uri + "\"";
  if (qop_ == "auth") {
    char nc[16];
    std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
    std::random_device rd;
    char cnonce[20];
    std::snprintf(cnonce, sizeof cnonce, "%08x%08x", rd(), rd());
    std::string response = md5Hex(ha1 + ":" + nonce_ + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    h += std::string(", qop=auth, nc=") + nc + ", cnonce=\"" + cnonce + "\", response=\"" + response + "\"";
  } else {
    h += ", response=\"" + md5Hex(ha1 + ":" + nonce_ + ":" + ha2) + "\"";
  }
  if (!opaque_.empty()) h += ", opaque=\"" + opaque_ + "\"";
  if (!algorithm_.empty()) h += ", algorithm=" + algorithm_;
  return headerSafe(h);
}

// ---- messages ----

const std::string* RtspMessage::header(const char* name) const {
  for (auto& h : headers)
    if (iequals(h.first, name)) return &h.second;
  return nullptr;
}

std::vector<std::string> RtspMessage::allHeaders(const char* name) const {
  std::vector<std::string> out;
  for (auto& h : headers)
    if (iequals(h.first, name)) out.push_back(h.second);
  return out;
}

ParseStatus parseRtspMessage(const uint8_t* data, size_t len, RtspMessage& out, size_t& consumed) {
  // Find the blank line that ends the header section (CRLFCRLF, or LFLF from sloppy servers).
  size_t limit = std::min(len, kMaxHeaderBytes);
  size_t headerEnd = std::string::npos, bodyStart = 0;
  for (size_t i = 0; i + 1 < limit; ++i) {
    if (data[i] == '\n' && data[i + 1] == '\n') {
      headerEnd = i;
      bodyStart = i + 2;
      break;
    }
    if (i + 3 < limit && data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n') {
      headerEnd = i;
      bodyStart = i + 4;
      break;
    }
  }
  if (headerEnd == std::string::npos) return len >= kMaxHeaderBytes ? ParseStatus::Error : ParseStatus::Incomplete;

  out = RtspMessage{};
  std::string head(reinterpret_cast<const char*>(data), headerEnd);
  size_t pos = 0;
  bool first = true;
  while (pos <= head.size()) {
    size_t eol = head.find('\n', pos);
    std::string line = head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? head.size() + 1 : eol + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      if (line.rfind("RTSP/", 0) == 0) {
        // RTSP/1.0 <code> <reason>
        size_t sp = line.find(' ');
        if (sp == std::string::npos || sp + 4 > line.size()) return ParseStatus::Error;
        std::string code = line.substr(sp + 1, 3);
        if (!std::all_of(code.begin(), code.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
          return ParseStatus::Error;
        out.isResponse = true;
        out.statusCode = std::stoi(code);
        out.reason = sp + 4 < line.size() ? text::trimHeader(line.substr(sp + 4)) : "";
      } else {
        size_t sp1 = line.find(' ');
        size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos || line.find("RTSP/", sp2) == std::string::npos)
          return ParseStatus::Error;
        out.method = line.substr(0, sp1);
        out.uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
      }
      continue;
    }
    if (line.empty()) continue;
    if ((line[0] == ' ' || line[0] == '\t') && !out.headers.empty()) {
      out.headers.back().second += " " + text::trimHeader(line);  // folded continuation line
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (out.headers.size() >= kMaxHeaders) return ParseStatus::Error;
    out.headers.emplace_back(text::trimHeader(line.substr(0, colon)), text::trimHeader(line.substr(colon + 1)));
  }
  size_t bodyLen = 0;
  if (auto* cl = out.header("Content-Length")) {
    std::string v = text::trimHeader(*cl);
    if (v.empty() || v.size() > 9 ||
        !std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return ParseStatus::Error;
    bodyLen = std::stoul(v);
    if (bodyLen > kMaxBodyBytes) return ParseStatus::Error;
  }
  if (len - bodyStart < bodyLen) return ParseStatus::Incomplete;
  out.body.assign(reinterpret_cast<const char*>(data) + bodyStart, bodyLen);
  consumed = bodyStart + bodyLen;
  return ParseStatus::Complete;
}

InterleavedUnit::Kind nextInterleavedUnit(const uint8_t* d, size_t left, InterleavedUnit& out) {
  out.kind = InterleavedUnit::None;
  out.consumed = 0;
  size_t skip = 0;
  while (skip < left && (d[skip] == '\r' || d[skip] == '\n')) ++skip;  // stray line ends between messages
  d += skip;
  left -= skip;
  if (left == 0) {
    out.consumed = skip;
    return out.kind;
  }
  if (d[0] == '$') {
    if (left < 4) return out.kind;
    size_t n = (size_t(d[2]) << 8) | d[3];
    if (left < 4 + n) return out.kind;
    out.kind = InterleavedUnit::Packet;
    out.channel = d[1];
    out.data = d + 4;
    out.len = n;
    out.consumed = skip + 4 + n;
    return out.kind;
  }
  size_t used = 0;
  ParseStatus st = parseRtspMessage(d, left, out.message, used);
  if (st == ParseStatus::Incomplete) return out.kind;
  if (st == ParseStatus::Error) return out.kind = InterleavedUnit::Error;
  out.kind = InterleavedUnit::Message;
  out.consumed = skip + used;
  return out.kind;
}

}  // namespace rtsp
