#include "bench/rtsp_ingest/replay_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>

#include "bench/common/bench_util.h"
#include "platform/rtsp/include/rtsp/MediaSession.hh"
#include "platform/rtsp/include/rtsp/RTSPClient.hh"

namespace bench::replay {

std::vector<Nal> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<Nal> out;
  size_t start = SIZE_MAX;  // first byte of the unit being read
  for (size_t i = 0; i + 3 <= size;) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && data[end - 1] == 0) --end;  // a four-byte start code's zero, trailing zeros
        if (end > start) out.push_back(Nal{data + start, end - start});
      }
      i += 3;
      start = i;
      continue;
    }
    ++i;
  }
  if (start != SIZE_MAX && start < size) out.push_back(Nal{data + start, size - start});
  return out;
}

namespace {
bool IsSlice(uint8_t type) { return type == 1 || type == 5; }
// first_mb_in_slice is ue(v): 0 is the single bit 1.
bool StartsPicture(const Nal& n) { return n.size > 1 && (n.data[1] & 0x80); }
}  // namespace

std::vector<Picture> GroupPictures(const std::vector<Nal>& nals) {
  std::vector<Picture> out;
  Picture current;
  bool haveSlice = false;
  for (const Nal& n : nals) {
    const uint8_t t = n.type();
    const bool opens = (t == 9 || t == 7 || t == 8 || t == 6) || (IsSlice(t) && StartsPicture(n));
    if (haveSlice && opens) {
      out.push_back(std::move(current));
      current.clear();
      haveSlice = false;
    }
    current.push_back(n);
    haveSlice = haveSlice || IsSlice(t);
  }
  if (haveSlice) out.push_back(std::move(current));
  return out;
}

WirePicture::WirePicture(const Picture& picture) {
  auto packet = [&](const uint8_t* prefix, size_t prefixSize, const uint8_t* payload, size_t payloadSize) {
    const size_t len = 12 + prefixSize + payloadSize;
    const char frame[4] = {'$', 0, char(len >> 8), char(len & 0xFF)};
    bytes_.append(frame, 4);
    headers_.push_back(bytes_.size());
    const char rtp[12] = {char(0x80), 96, 0, 0, 0, 0, 0, 0, 0x5E, 0x11, 0x2A, 0x60};  // a fixed SSRC
    bytes_.append(rtp, 12);
    bytes_.append(reinterpret_cast<const char*>(prefix), prefixSize);
    bytes_.append(reinterpret_cast<const char*>(payload), payloadSize);
  };
  for (const Nal& n : picture) {
    key_ = key_ || n.type() == 5;
    if (n.size <= kMaxPayload) {
      packet(nullptr, 0, n.data, n.size);
      continue;
    }
    // FU-A: the indicator keeps the unit's NRI, the header its type with start and end bits.
    const uint8_t indicator = uint8_t((n.data[0] & 0x60) | 28);
    for (size_t at = 1; at < n.size;) {
      const size_t take = std::min(kMaxPayload - 2, n.size - at);
      const uint8_t header =
          uint8_t((at == 1 ? 0x80 : 0) | (at + take == n.size ? 0x40 : 0) | (n.data[0] & 0x1F));
      const uint8_t prefix[2] = {indicator, header};
      packet(prefix, 2, n.data + at, take);
      at += take;
    }
  }
  if (!headers_.empty()) bytes_[headers_.back() + 1] = char(0x80 | 96);
}

uint16_t WirePicture::Stamp(uint16_t firstSeq, uint32_t timestamp) {
  uint16_t seq = firstSeq;
  for (size_t h : headers_) {
    bytes_[h + 2] = char(seq >> 8);
    bytes_[h + 3] = char(seq & 0xFF);
    for (int i = 0; i < 4; ++i) bytes_[h + 4 + i] = char(timestamp >> (24 - 8 * i));
    ++seq;
  }
  return seq;
}

std::string FmtpOf(const std::vector<Nal>& nals) {
  const Nal* sps = nullptr;
  const Nal* pps = nullptr;
  for (const Nal& n : nals) {
    if (!sps && n.type() == 7 && n.size >= 4) sps = &n;
    if (!pps && n.type() == 8) pps = &n;
  }
  if (!sps || !pps) return "";
  char level[8];
  std::snprintf(level, sizeof level, "%02X%02X%02X", sps->data[1], sps->data[2], sps->data[3]);
  return std::string("packetization-mode=1;profile-level-id=") + level +
         ";sprop-parameter-sets=" + rtsp::base64Encode(sps->data, sps->size) + "," +
         rtsp::base64Encode(pps->data, pps->size);
}

namespace {

// One RTSP connection: requests in, answers and pictures out (what the socket does not take at
// once waits in `out`, sent when it becomes writable).
struct Session {
  int fd = -1;
  std::string in, out;
  bool playing = false;
  bool started = false;  // has had its first key picture
  bool wantWrite = false;
  // Over UDP (its SETUP did not ask for TCP): where its RTP goes.
  bool udp = false;
  sockaddr_in rtpTo{};
  // A session on a timeline of its own (Start::kOwnKey): its next picture and stamps.
  size_t next = 0;
  uint16_t seq = 1;
  uint32_t timestamp = 0;
};

class Server {
public:
  Server(std::vector<WirePicture> pictures, std::string fmtp, int fps, Start start)
      : pictures_(std::move(pictures)), fmtp_(std::move(fmtp)), fps_(fps), start_(start) {
    while (firstKey_ + 1 < pictures_.size() && !pictures_[firstKey_].key()) ++firstKey_;
  }
  ~Server() {
    for (auto& [fd, s] : sessions_) close(fd);
    for (int fd : {listen_, timer_, signals_, epoll_, rtp_, rtcp_})
      if (fd >= 0) close(fd);
  }

  bool Open(int& port) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (epoll_ < 0 || listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_, 256) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return false;
    port = ntohs(a.sin_port);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGUSR1);
    sigaddset(&stop, SIGUSR2);
    signals_ = signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const long periodNs = 1000000000L / fps_;
    itimerspec every{{0, periodNs}, {0, periodNs}};
    return signals_ >= 0 && timer_ >= 0 && timerfd_settime(timer_, 0, &every, nullptr) == 0 && Watch(listen_) &&
           Watch(signals_) && Watch(timer_) && OpenUdp();
  }

  void Run() {
    epoll_event events[64];
    for (;;) {
      const int n = epoll_wait(epoll_, events, 64, -1);
      if (n < 0 && errno != EINTR) return;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == signals_ && !Signalled()) return;
        if (fd == signals_) continue;
        if (fd == rtp_ || fd == rtcp_) Discard(fd);
        else if (fd == listen_) Accept();
        else if (fd == timer_) Tick();
        else Serve(fd, events[i].events);
      }
    }
  }

private:
  // False when the server is to stop; SIGUSR1 and SIGUSR2 switch the garbage on and off.
  bool Signalled() {
    signalfd_siginfo info{};
    while (read(signals_, &info, sizeof info) == ssize_t(sizeof info)) {
      if (info.ssi_signo == SIGUSR1) garbage_ = true;
      else if (info.ssi_signo == SIGUSR2) garbage_ = false;
      else return false;
    }
    return true;
  }

  // What a broken encoder or a hostile source sends in place of a picture: one to eight NAL units
  // of random header bytes (any type, aggregation and fragmentation units with random contents
  // among them), most of them small, one in four up to kLargestGarbage bytes, of random bytes.
  WirePicture Garbage() {
    std::uniform_int_distribution<int> units(1, 8), percent(0, 99);
    const int n = units(rng_);
    garbageUnits_.resize(size_t(n));
    Picture picture;
    for (int i = 0; i < n; ++i) {
      const bool large = percent(rng_) < 25;
      const double top = std::log2(large ? double(kLargestGarbage) : 2000.0);
      const size_t size = size_t(std::exp2(std::uniform_real_distribution<double>(0, top)(rng_))) + 1;
      std::vector<uint8_t>& unit = garbageUnits_[size_t(i)];
      unit.resize(size);
      for (size_t at = 0; at < size; at += 8) {
        const uint64_t r = rng_();
        std::memcpy(unit.data() + at, &r, std::min<size_t>(8, size - at));
      }
      unit[0] &= 0x7F;  // the forbidden bit: a unit with it set is dropped before anything reads it
      picture.push_back(Nal{unit.data(), unit.size()});
    }
    return WirePicture(picture);
  }

  // The UDP sessions' server ports: RTP on an even port, RTCP on the next (what a client's
  // reports reach; read and let go), shared by every session.
  bool OpenUdp() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      for (int fd : {rtp_, rtcp_})
        if (fd >= 0) close(fd);
      rtp_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      rtcp_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (rtp_ < 0 || rtcp_ < 0 || bind(rtp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
          getsockname(rtp_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
      udpPort_ = ntohs(a.sin_port);
      if (udpPort_ % 2 != 0 || udpPort_ == 65534) continue;
      a.sin_port = htons(uint16_t(udpPort_ + 1));
      if (bind(rtcp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return Watch(rtp_) && Watch(rtcp_);
    }
    return false;
  }

  bool Watch(int fd, uint32_t events = EPOLLIN) {
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) == 0;
  }

  void Discard(int fd) {
    char buf[2048];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= 0) {
    }
  }

  void Accept() {
    for (;;) {
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      sessions_[fd].fd = fd;
      Watch(fd);
    }
  }

  // The clip's next picture (or the pictures of ticks missed), stamped once and sent to every
  // session that plays.
  void Tick() {
    uint64_t due = 0;
    if (read(timer_, &due, sizeof due) != sizeof due) return;
    for (uint64_t k = 0; k < due; ++k) {
      if (garbage_) {
        WirePicture g = Garbage();
        for (auto it = sessions_.begin(); it != sessions_.end();) {
          Session& s = (it++)->second;
          if (!s.playing) continue;
          uint16_t& seq = start_ == Start::kOwnKey ? s.seq : seq_;
          uint32_t& timestamp = start_ == Start::kOwnKey ? s.timestamp : timestamp_;
          seq = g.Stamp(seq, timestamp);
          if (start_ == Start::kOwnKey) timestamp += 90000 / fps_;
          SendPicture(s, g);
        }
        if (start_ != Start::kOwnKey) timestamp_ += 90000 / fps_;
        continue;
      }
      if (start_ == Start::kOwnKey) {
        for (auto it = sessions_.begin(); it != sessions_.end();) {
          Session& s = (it++)->second;
          if (s.playing) SendOwn(s);
        }
        continue;
      }
      WirePicture& p = pictures_[next_ % pictures_.size()];
      seq_ = p.Stamp(seq_, timestamp_);
      timestamp_ += 90000 / fps_;
      ++next_;
      for (auto it = sessions_.begin(); it != sessions_.end();) {
        Session& s = (it++)->second;
        // A session starts at a key picture, as a camera's stream does: a decoder (FFmpeg's
        // stream probe) that joined between key pictures would wait or stumble on missing references.
        s.started = s.started || (s.playing && p.key());
        if (s.playing && s.started) SendPicture(s, p);
      }
    }
  }

  // The session's own next picture, stamped for it alone (the shared bytes are stamped again for
  // the next session: a send copies them).
  void SendOwn(Session& s) {
    WirePicture& p = pictures_[s.next % pictures_.size()];
    ++s.next;
    s.seq = p.Stamp(s.seq, s.timestamp);
    s.timestamp += 90000 / fps_;
    SendPicture(s, p);
  }

  void SendPicture(Session& s, const WirePicture& p) {
    if (!s.udp) return Send(s, p.bytes());
    // A datagram the socket does not take is lost, as on a network.
    for (size_t i = 0; i < p.packets(); ++i) {
      const std::string_view packet = p.packet(i);
      sendto(rtp_, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&s.rtpTo),
             sizeof s.rtpTo);
    }
  }

  void Send(Session& s, const std::string& bytes) {
    // A session that has not taken a second's pictures is not keeping up: its connection goes.
    if (s.out.size() > kMostQueued) return Drop(s.fd);
    size_t sent = 0;
    if (s.out.empty()) {
      const ssize_t n = send(s.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Drop(s.fd);
      sent = n > 0 ? size_t(n) : 0;
    }
    if (sent < bytes.size()) s.out.append(bytes, sent, std::string::npos);
    WantWrite(s, !s.out.empty());
  }

  void WantWrite(Session& s, bool want) {
    if (want == s.wantWrite) return;
    s.wantWrite = want;
    epoll_event ev{};
    ev.events = EPOLLIN | (want ? EPOLLOUT : 0u);
    ev.data.fd = s.fd;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &ev);
  }

  void Drop(int fd) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    sessions_.erase(fd);
  }

  void Serve(int fd, uint32_t events) {
    auto found = sessions_.find(fd);
    if (found == sessions_.end()) return;
    Session& s = found->second;
    if (events & EPOLLOUT) {
      const ssize_t n = send(fd, s.out.data(), s.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) s.out.erase(0, size_t(n));
      WantWrite(s, !s.out.empty());
    }
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Drop(fd);
    if (n > 0) s.in.append(buf, size_t(n));
    // Requests and the session's own RTCP reports ('$'-framed, read and let go).
    size_t pos = 0;
    while (pos < s.in.size()) {
      rtsp::InterleavedUnit u;
      const auto kind =
          rtsp::nextInterleavedUnit(reinterpret_cast<const uint8_t*>(s.in.data()) + pos, s.in.size() - pos, u);
      if (kind == rtsp::InterleavedUnit::Error) return Drop(fd);
      pos += u.consumed;
      if (kind == rtsp::InterleavedUnit::None) break;
      if (kind == rtsp::InterleavedUnit::Message && !Answer(s, u.message)) return Drop(fd);
    }
    s.in.erase(0, pos);
    if (s.in.size() > 65536) Drop(fd);
  }

  // False when the connection is to end (TEARDOWN).
  bool Answer(Session& s, const rtsp::RtspMessage& m) {
    const int fd = s.fd;
    const std::string* cseq = m.header("CSeq");
    std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + (cseq ? *cseq : std::string("0")) + "\r\n";
    std::string body;
    const std::string session = "Session: " + std::to_string(s.fd) + ";timeout=60\r\n";
    if (m.method == "OPTIONS") {
      head += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER, SET_PARAMETER\r\n";
    } else if (m.method == "DESCRIBE") {
      body = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=replay\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
             "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 " +
             fmtp_ + "\r\na=framerate:" + std::to_string(fps_) + "\r\na=control:track1\r\n";
      std::string base = m.uri;
      if (base.empty() || base.back() != '/') base += '/';
      head += "Content-Base: " + base + "\r\nContent-Type: application/sdp\r\n";
    } else if (m.method == "SETUP") {
      const std::string* t = m.header("Transport");
      unsigned rtpPort = 0, rtcpPort = 0;
      const size_t ports = t ? t->find("client_port=") : std::string::npos;
      if (t && t->find("TCP") != std::string::npos) {
        s.udp = false;
        head += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + session;
      } else if (ports != std::string::npos &&
                 std::sscanf(t->c_str() + ports, "client_port=%u-%u", &rtpPort, &rtcpPort) == 2 && rtpPort > 0 &&
                 rtpPort < 65536) {
        s.udp = true;
        s.rtpTo.sin_family = AF_INET;
        s.rtpTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s.rtpTo.sin_port = htons(uint16_t(rtpPort));
        head += "Transport: RTP/AVP;unicast;client_port=" + std::to_string(rtpPort) + "-" + std::to_string(rtcpPort) +
                ";server_port=" + std::to_string(udpPort_) + "-" + std::to_string(udpPort_ + 1) + "\r\n" + session;
      } else {
        head = "RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + (cseq ? *cseq : std::string("0")) + "\r\n";
      }
    } else if (m.method == "PLAY") {
      // No RTP-Info: the session's first packet is the next key picture's, not the next picture's.
      head += session + "Range: npt=0.000-\r\n";
      if (!s.playing) s.next = firstKey_;
      s.playing = true;
    } else if (m.method == "GET_PARAMETER" || m.method == "SET_PARAMETER" || m.method == "TEARDOWN") {
      head += session;
    } else {
      head = "RTSP/1.0 405 Method Not Allowed\r\nCSeq: " + (cseq ? *cseq : std::string("0")) + "\r\n";
    }
    if (!body.empty()) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (m.method == "TEARDOWN") s.playing = false;
    Send(s, head + "\r\n" + body);  // may drop the session
    if (!sessions_.count(fd)) return false;
    // A session of its own starts right behind the answer, not at the next tick.
    if (m.method == "PLAY" && start_ == Start::kOwnKey && s.next == firstKey_) SendOwn(s);
    return sessions_.count(fd) && m.method != "TEARDOWN";
  }

  static constexpr size_t kMostQueued = 16u << 20;
  static constexpr size_t kLargestGarbage = 4u << 20;
  bool garbage_ = false;
  std::mt19937_64 rng_{20261218};
  std::vector<std::vector<uint8_t>> garbageUnits_;
  std::vector<WirePicture> pictures_;
  std::string fmtp_;
  int fps_;
  Start start_;
  size_t firstKey_ = 0;
  size_t next_ = 0;
  uint16_t seq_ = 1;
  uint32_t timestamp_ = 0;
  std::map<int, Session> sessions_;
  int epoll_ = -1, listen_ = -1, timer_ = -1, signals_ = -1, rtp_ = -1, rtcp_ = -1;
  int udpPort_ = 0;
};

}  // namespace

int Serve(const std::string& annexB, int fps, int readyFd, Start start) {
  std::ifstream in(annexB, std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  const std::vector<Nal> nals = SplitAnnexB(bytes, stream.size());
  const std::string fmtp = FmtpOf(nals);
  std::vector<WirePicture> pictures;
  for (const Picture& p : GroupPictures(nals)) pictures.emplace_back(p);
  if (fps <= 0 || fmtp.empty() || pictures.empty()) {
    std::fprintf(stderr, "%s: no H.264 pictures with parameter sets\n", annexB.c_str());
    return 1;
  }
  Server server(std::move(pictures), fmtp, fps, start);
  int port = 0;
  if (!server.Open(port)) {
    std::perror("replay peer");
    return 1;
  }
  const std::string ready = "ready " + std::to_string(port) + "\n";
  if (write(readyFd, ready.data(), ready.size()) != ssize_t(ready.size())) return 1;
  server.Run();
  return 0;
}

PeerProcess::PeerProcess(const std::string& self, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {self};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = bench::Spawn(bench::PeerCommand(argv), fds[1], false);
  close(fds[1]);
  out_ = fdopen(fds[0], "r");
  char line[64];
  if (out_ && std::fgets(line, sizeof line, out_)) std::sscanf(line, "ready %d", &port_);
}

PeerProcess::~PeerProcess() {
  bench::Stop(pid_, SIGTERM, 5000);
  if (out_) std::fclose(out_);
}

bool PeerProcess::Running() const { return pid_ > 0 && !bench::ProcessEnded(pid_); }

int RunPeerProcess(const std::string& annexB, int fps, Start start) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGUSR1);
  sigaddset(&stop, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return Serve(annexB, fps, STDOUT_FILENO, start);
}

}  // namespace bench::replay
