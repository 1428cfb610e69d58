/*
 * Turns an SDP description into a MediaSession with one MediaSubsession per accepted media line,
 * and sets up the reception of each. createNew parses the text, MediaSubsessionIterator walks the
 * result, and initiate opens the ports and builds the RTP source and the RTCP instance from the
 * parsed codec, clock rate and format parameters. After that, useInterleaved or useUdp selects the
 * transport, and deInitiate, also run by the destructor, releases everything. The session owns its
 * subsessions, which read its CNAME, environment and default time range, so they must not outlive
 * it.
 */
#include "platform/rtsp/include/rtsp/MediaSession.hh"

#include "platform/rtsp/include/rtsp/RTSPClient.hh"
#include "platform/rtsp/src/Text.hh"

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace rtsp {

namespace {
constexpr size_t kMaxDescription = 256 * 1024;
constexpr size_t kMaxSubsessions = 64;

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// With a start position of 0, rfind can match only at the very beginning and does not search the
// rest.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Parses "<n>" into out; false on anything but digits or on overflow of 32 bits.
bool parseUnsigned(const std::string& s, unsigned& out) {
  // Ten digits are enough for 4294967295 and bound the sum before the range check. out stays
  // untouched on failure, so callers preset their default.
  if (s.empty() || s.size() > 10) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v > 0xFFFFFFFFul) return false;
  out = unsigned(v);
  return true;
}

// a=range:clock=<start>-<end> or a=range:npt=<start>-<end>.
void parseRange(const std::string& value, std::string& absStart, std::string& absEnd, double* nptStart,
                double* nptEnd) {
  if (startsWith(value, "clock=")) {
    std::string r = value.substr(6);
    // Without a dash, the whole text is the start and the end stays empty. An open range such as
    // "npt=0-" gives end 0.
    size_t dash = r.find('-');
    absStart = text::trim(r.substr(0, dash));
    absEnd = dash == std::string::npos ? "" : text::trim(r.substr(dash + 1));
  } else if (startsWith(value, "npt=") && nptStart) {
    std::string r = value.substr(4);
    size_t dash = r.find('-');
    std::string a = text::trim(r.substr(0, dash)), b = dash == std::string::npos ? "" : text::trim(r.substr(dash + 1));
    if (a == "now") a = "0";
    *nptStart = std::strtod(a.c_str(), nullptr);
    *nptEnd = b.empty() ? 0 : std::strtod(b.c_str(), nullptr);
  }
}

// Formats with a fixed payload number, which a description may use without an rtpmap line. When
// such a line does follow, its values replace these.
struct StaticFormat {
  unsigned pt;
  const char* codec;
  unsigned freq;
  unsigned channels;
};
const StaticFormat kStatic[] = {{0, "PCMU", 8000, 1},   {3, "GSM", 8000, 1},     {8, "PCMA", 8000, 1},
                                {9, "G722", 8000, 1},   {10, "L16", 44100, 2},   {11, "L16", 44100, 1},
                                {14, "MPA", 90000, 1},  {26, "JPEG", 90000, 1},  {32, "MPV", 90000, 1},
                                {33, "MP2T", 90000, 1}, {34, "H263", 90000, 1}};

// Port 0 lets the kernel choose, and boundPort then tells which port it was. Returns -1 on failure
// with no descriptor left open.
int makeUdpSocket(unsigned short port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

unsigned short boundPort(int s) {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) != 0) return 0;
  return ntohs(a.sin_port);
}
}  // namespace

// ---- Base64 and hex ----

std::vector<uint8_t> base64Decode(const std::string& in) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+' || ch == '-') v = 62;
    else if (ch == '/' || ch == '_') v = 63;
    else if (ch == '=') break;
    else continue;
    // Four characters of 6 bits yield three bytes: "TWFu" gives 0x4D 0x61 0x6E. Bits already
    // written out drift off the top of acc, and leftovers of less than a byte are dropped.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

std::string base64Encode(const uint8_t* data, size_t size) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  // One or two bytes remain. They are filled up with zero bits and '=' to four characters: 0x4D
  // alone becomes "TQ==".
  if (size - i == 1) {
    uint32_t v = uint32_t(data[i]) << 16;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Splits a comma-separated list and decodes each part. Parts that decode to nothing are left out,
// so the result may have fewer entries than the list.
std::vector<SPropRecord> parseSPropParameterSets(const char* s) {
  std::vector<SPropRecord> out;
  if (!s) return out;
  std::string all(s);
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    std::string rec = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    auto bytes = base64Decode(text::trim(rec));
    if (!bytes.empty()) out.push_back(SPropRecord{std::move(bytes)});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Decodes pairs of hex digits: "1210" gives 0x12 0x10. An odd length or any other character yields
// an empty result, never a partial one.
std::vector<uint8_t> parseGeneralConfigStr(const char* s) {
  std::vector<uint8_t> out;
  if (!s) return out;
  size_t n = std::strlen(s);
  if (n == 0 || n % 2) return out;
  for (size_t i = 0; i < n; i += 2) {
    int hi = std::isxdigit(static_cast<unsigned char>(s[i])) ? std::stoi(std::string(1, s[i]), nullptr, 16) : -1;
    int lo = std::isxdigit(static_cast<unsigned char>(s[i + 1])) ? std::stoi(std::string(1, s[i + 1]), nullptr, 16) : -1;
    if (hi < 0 || lo < 0) return {};
    out.push_back(uint8_t(hi * 16 + lo));
  }
  return out;
}

// ---- MediaSession ----

MediaSession::MediaSession(UsageEnvironment& env) : Medium(env) {
  char host[256] = {0};
  // The size passed leaves the last byte zero, so the name stays terminated even when it is cut.
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
  cname_ = std::string("trelo@") + host;
}

MediaSession::~MediaSession() = default;

MediaSession* MediaSession::createNew(UsageEnvironment& env, const char* sdp) {
  if (!sdp) {
    env.setResultMsg("No session description");
    return nullptr;
  }
  auto* s = new MediaSession(env);
  // A failed parse leaves its reason in the environment's result message, and the half-filled
  // session is deleted.
  if (!s->parse(sdp)) {
    delete s;
    return nullptr;
  }
  return s;
}

bool MediaSession::parse(const char* sdp) {
  // strnlen stops one byte past the limit, which is enough to tell an overlong text without
  // scanning all of it. Exactly 256 * 1024 bytes are still accepted.
  size_t len = strnlen(sdp, kMaxDescription + 1);
  if (len > kMaxDescription) {
    envir().setResultMsg("Session description too long");
    return false;
  }
  std::string text(sdp, len);
  bool sawVersion = false;
  // The media section that the current line belongs to. While it is null, attributes apply to the
  // session as a whole.
  MediaSubsession* cur = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;
    // Lines may end in CR LF or LF alone. The stored sdpLines_ always use CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 2 || line[1] != '=') continue;
    char kind = line[0];
    std::string value = line.substr(2);
    if (kind == 'v') {
      sawVersion = true;
      continue;
    }
    if (kind == 'm') {
      if (subsessions_.size() >= kMaxSubsessions) {
        cur = nullptr;
        continue;
      }
      // m=<media> <port>[/<count>] <proto> <fmt> ...
      std::vector<std::string> parts;
      size_t p = 0;
      while (p < value.size()) {
        while (p < value.size() && value[p] == ' ') ++p;
        size_t q = value.find(' ', p);
        if (p < value.size()) parts.push_back(value.substr(p, q == std::string::npos ? std::string::npos : q - p));
        p = q == std::string::npos ? value.size() : q;
      }
      subsessions_.push_back(std::unique_ptr<MediaSubsession>(new MediaSubsession(*this)));
      cur = subsessions_.back().get();
      cur->sdpLines_ = line + "\r\n";
      if (parts.size() >= 1) cur->medium_ = parts[0];
      unsigned port = 0;
      // The port may carry a count, as in "5000/2", and only the part before the slash is read. A
      // malformed or too large port leaves the default.
      if (parts.size() >= 2 && parseUnsigned(parts[1].substr(0, parts[1].find('/')), port) && port < 65536)
        cur->serverPort_ = static_cast<unsigned short>(port);
      if (parts.size() >= 3) cur->protocol_ = parts[2];
      unsigned pt = 0;
      // Only the first format of the line is used. The rtpmap and fmtp lines for other payload
      // numbers are skipped below.
      if (parts.size() >= 4 && parseUnsigned(parts[3], pt) && pt < 128) {
        cur->payloadFormat_ = pt;
        for (auto& sf : kStatic) {
          if (sf.pt == pt) {
            cur->codec_ = sf.codec;
            cur->frequency_ = sf.freq;
            cur->channels_ = sf.channels;
          }
        }
      }
      continue;
    }
    if (cur) cur->sdpLines_ += line + "\r\n";
    if (kind == 's' && !cur) {
      name_ = value;
      continue;
    }
    if (kind != 'a') continue;
    size_t colon = value.find(':');
    std::string attr = text::lower(value.substr(0, colon));
    std::string arg = colon == std::string::npos ? "" : text::trim(value.substr(colon + 1));
    if (attr == "control") {
      (cur ? cur->control_ : control_) = arg;
    } else if (attr == "range") {
      if (cur) parseRange(arg, cur->absStart_, cur->absEnd_, nullptr, nullptr);
      else parseRange(arg, absStart_, absEnd_, &nptStart_, &nptEnd_);
    } else if (!cur) {
      continue;
    } else if (attr == "rtpmap") {
      // <pt> <encoding>/<rate>[/<channels>]
      size_t sp = arg.find(' ');
      unsigned pt = 0;
      if (sp == std::string::npos || !parseUnsigned(arg.substr(0, sp), pt) || pt != cur->payloadFormat_) continue;
      std::string enc = text::trim(arg.substr(sp + 1));
      size_t s1 = enc.find('/');
      // Upper case makes the name match the codec names that Depacketizer::create compares with:
      // "h264/90000" gives H264 at 90000.
      cur->codec_ = upper(enc.substr(0, s1));
      if (s1 != std::string::npos) {
        std::string rest = enc.substr(s1 + 1);
        size_t s2 = rest.find('/');
        unsigned v = 0;
        if (parseUnsigned(rest.substr(0, s2), v)) cur->frequency_ = v;
        if (s2 != std::string::npos && parseUnsigned(rest.substr(s2 + 1), v) && v > 0 && v <= 255) cur->channels_ = v;
      }
    } else if (attr == "fmtp") {
      size_t sp = arg.find(' ');
      unsigned pt = 0;
      if (sp == std::string::npos || !parseUnsigned(arg.substr(0, sp), pt) || pt != cur->payloadFormat_) continue;
      std::string params = arg.substr(sp + 1);
      size_t p = 0;
      while (p < params.size()) {
        size_t semi = params.find(';', p);
        std::string kv = params.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
        p = semi == std::string::npos ? params.size() : semi + 1;
        // Splitting at the first '=' keeps any later ones in the value, as Base64 padding needs.
        // Keys are stored in lower case, and a repeated key takes the last value.
        size_t eq = kv.find('=');
        std::string key = text::lower(text::trim(kv.substr(0, eq)));
        if (key.empty() || cur->fmtp_.size() >= 64) continue;
        cur->fmtp_[key] = eq == std::string::npos ? "" : text::trim(kv.substr(eq + 1));
      }
    } else if (attr == "framerate" || attr == "x-framerate") {
      double f = std::strtod(arg.c_str(), nullptr);
      if (f > 0 && f < 1000) cur->fps_ = f;
    } else if (attr == "x-dimensions") {
      size_t comma = arg.find(',');
      unsigned w = 0, h = 0;
      if (comma != std::string::npos && parseUnsigned(text::trim(arg.substr(0, comma)), w) &&
          parseUnsigned(text::trim(arg.substr(comma + 1)), h)) {
        cur->width_ = w;
        cur->height_ = h;
      }
    }
  }
  if (!sawVersion) {
    envir().setResultMsg("Not a session description (no v= line)");
    return false;
  }
  for (auto& s : subsessions_) {
    // Runs after all lines are read, so it fills in a rate only where neither the static table nor
    // an rtpmap line gave one.
    if (s->frequency_ == 0) s->frequency_ = s->medium_ == "audio" ? 8000 : 90000;
  }
  return true;
}

// Returns the subsessions in the order of their media lines, then null. They stay owned by the
// session.
MediaSubsession* MediaSubsessionIterator::next() {
  if (index_ >= session_.subsessions_.size()) return nullptr;
  return session_.subsessions_[index_++].get();
}

// ---- MediaSubsession ----

MediaSubsession::~MediaSubsession() { deInitiate(); }

// The result is never null: an unknown or null name gives "". The pointer belongs to the stored
// parameter, so it must not be kept beyond the subsession.
const char* MediaSubsession::attrVal_str(const char* name) const {
  auto it = fmtp_.find(text::lower(name ? name : ""));
  return it == fmtp_.end() ? "" : it->second.c_str();
}

// Absent, non-numeric and overflowing values all give 0, which cannot be told from a real 0.
unsigned MediaSubsession::attrVal_unsigned(const char* name) const {
  unsigned v = 0;
  return parseUnsigned(attrVal_str(name), v) ? v : 0;
}

const char* MediaSubsession::absStartTime() const {
  return absStart_.empty() ? parent_->absStartTime() : absStart_.c_str();
}

const char* MediaSubsession::absEndTime() const { return absEnd_.empty() ? parent_->absEndTime() : absEnd_.c_str(); }

bool MediaSubsession::initiate(int) {
  // A second call changes nothing and succeeds, so the ports already announced remain valid.
  if (rtpSource_) return true;
  auto& env = parent_->envir();
  // An even RTP port with the RTCP port just above it.
  for (int attempt = 0; attempt < 100 && rtpSocket_ < 0; ++attempt) {
    int a = makeUdpSocket(0);
    if (a < 0) break;
    unsigned short p = boundPort(a);
    // An odd port cannot be the lower half of the pair, so it is given back and another is
    // requested. The same happens when the port above is taken, for at most 100 attempts.
    if (p == 0 || (p & 1) || p == 65535) {
      ::close(a);
      continue;
    }
    int b = makeUdpSocket(static_cast<unsigned short>(p + 1));
    if (b < 0) {
      ::close(a);
      continue;
    }
    rtpSocket_ = a;
    rtcpSocket_ = b;
    clientPort_ = p;
  }
  if (rtpSocket_ < 0) {
    env.setResultMsg("Failed to bind an even/odd pair of UDP ports");
    return false;
  }
  // A video frame can arrive as a burst of many packets, so video asks for a much larger receive
  // buffer. The result is not checked, since reception works with a smaller one too.
  int bufSize = medium_ == "video" ? 4 * 1024 * 1024 : 256 * 1024;
  setsockopt(rtpSocket_, SOL_SOCKET, SO_RCVBUF, &bufSize, sizeof bufSize);

  DepacketizerConfig cfg;
  cfg.codec = codec_;
  cfg.mode = fmtp_mode();
  cfg.sizeLength = fmtp_sizelength();
  cfg.indexLength = fmtp_indexlength();
  cfg.indexDeltaLength = fmtp_indexdeltalength();
  // The aac-hbr mode of RFC 3640 uses 13-bit sizes and 3-bit indexes. Filling them in when the
  // description omits the size keeps the stream from falling back to one frame per packet.
  if (cfg.codec == "MPEG4-GENERIC" && cfg.sizeLength == 0 && text::lower(cfg.mode) == "aac-hbr") {
    cfg.sizeLength = 13;
    cfg.indexLength = cfg.indexDeltaLength = 3;
  }
  rtpSource_ = std::make_unique<RTPSource>(env, Depacketizer::create(cfg), uint8_t(payloadFormat_), frequency_);
  rtpSource_->startUdpReception(rtpSocket_);
  rtcp_.reset(RTCPInstance::createNew(env, rtpSource_.get(), parent_->CNAME()));
  return true;
}

void MediaSubsession::deInitiate() {
  if (link_) {
    // Moving the link out first leaves link_ empty before the client is called, and the local copy
    // keeps the link alive during that call.
    auto link = std::move(link_);
    if (link->client) link->client->removeChannelLink(link);
  }
  // The RTCP instance was given a plain pointer to the source, so it goes first. The sockets are
  // closed after both of their users are gone.
  rtcp_.reset();
  rtpSource_.reset();
  if (rtpSocket_ >= 0) ::close(rtpSocket_);
  if (rtcpSocket_ >= 0) ::close(rtcpSocket_);
  rtpSocket_ = rtcpSocket_ = -1;
  clientPort_ = 0;
}

// The link must not be null. It may be called again with another link, in which case the old one
// is removed from its client first.
void MediaSubsession::useInterleaved(std::shared_ptr<InterleavedLink> link) {
  usingTcp_ = true;
  rtpChannel_ = link->rtpChannel;
  rtcpChannel_ = link->rtcpChannel;
  if (link_ && link_ != link && link_->client) link_->client->removeChannelLink(link_);
  link_ = link;
  if (rtpSource_) rtpSource_->setInterleaved(true);
  if (rtcp_) {
    // The sender holds the link weakly, so it does not prolong its life. Once the link or its
    // client is gone, RTCP reports are silently dropped.
    std::weak_ptr<InterleavedLink> weak = link;
    rtcp_->setTcpSender([weak](const uint8_t* d, size_t n) {
      auto l = weak.lock();
      if (l && l->client) l->client->sendInterleaved(l->rtcpChannel, d, n);
    });
  }
  // The UDP ports are not needed any more; close them so nothing else arrives there.
  if (rtpSocket_ >= 0) ::close(rtpSocket_);
  if (rtcpSocket_ >= 0) ::close(rtcpSocket_);
  rtpSocket_ = rtcpSocket_ = -1;
}

void MediaSubsession::useUdp(const sockaddr_storage& server, socklen_t serverLength, unsigned short serverRtpPort,
                             unsigned short serverRtcpPort) {
  usingTcp_ = false;
  serverRtpPort_ = serverRtpPort;
  // Does nothing for RTCP when initiate has not run or the sockets are already closed, as they are
  // after useInterleaved.
  if (rtcp_ && rtcpSocket_ >= 0) {
    sockaddr_storage dest = server;
    // The address is copied because the server's RTCP port replaces the one in it. With an RTCP
    // port of 0, the length passed on is 0 as well.
    if (dest.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&dest)->sin_port = htons(serverRtcpPort);
    else if (dest.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&dest)->sin6_port = htons(serverRtcpPort);
    rtcp_->startUdp(rtcpSocket_, dest, serverRtcpPort ? serverLength : 0);
  }
}

}  // namespace rtsp
