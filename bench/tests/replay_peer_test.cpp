// The ingest bench's replay peer cuts a stream into pictures and packets once: what it sends must be
// the stream's NAL units, whole and in order, as this client's own depacketiser takes them back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/rtsp_ingest/replay_peer.h"
#include "platform/rtsp/include/rtsp/Rtsp.hh"

namespace {

using bench::replay::FmtpOf;
using bench::replay::GroupPictures;
using bench::replay::Nal;
using bench::replay::SplitAnnexB;
using bench::replay::Start;
using bench::replay::WirePicture;

std::vector<uint8_t> Unit(uint8_t header, size_t size, uint8_t second = 0x88) {
  std::vector<uint8_t> u(size);
  for (size_t i = 0; i < size; ++i) u[i] = uint8_t(i * 7 + 3);
  u[0] = header;
  if (size > 1) u[1] = second;
  // No start code inside a unit: an encoder's emulation prevention keeps 00 00 0x out.
  for (size_t i = 2; i < size; ++i)
    if (u[i - 2] == 0 && u[i - 1] == 0) u[i] = 0x55;
  return u;
}

// A stream as an encoder writes it: four-byte start codes before parameter sets and the first
// slice of a picture, three-byte ones elsewhere, a trailing zero before a start code.
struct Stream {
  std::vector<std::vector<uint8_t>> units;
  std::vector<uint8_t> bytes;
  void Add(std::vector<uint8_t> u, bool longCode, bool trailingZero = false) {
    if (longCode) bytes.push_back(0);
    bytes.insert(bytes.end(), {0, 0, 1});
    bytes.insert(bytes.end(), u.begin(), u.end());
    if (trailingZero) bytes.push_back(0);
    units.push_back(std::move(u));
  }
};

Stream ThreePictures() {
  Stream s;
  s.Add({0x09, 0x10}, true);                          // access unit delimiter
  s.Add({0x67, 0x4D, 0x40, 0x28, 0xEC, 0x05}, true);  // SPS: main profile, level 4.0
  s.Add({0x68, 0xEE, 0x3C, 0x80}, true);              // PPS
  s.Add(Unit(0x65, 5000), true);                      // IDR slice, first macroblock 0
  s.Add(Unit(0x65, 3001, 0x20), false, true);         // second slice of the same picture
  s.Add(Unit(0x41, 100), true);                       // P picture, one slice
  s.Add({0x06, 0x05, 0x01, 0x80}, true);              // SEI opens the next picture
  s.Add(Unit(0x41, WirePicture::kMaxPayload), true);  // exactly one packet's payload
  return s;
}

TEST(ReplayPeer, SplitsAnnexBIntoTheUnitsAndPicturesWritten) {
  const Stream s = ThreePictures();
  const std::vector<Nal> nals = SplitAnnexB(s.bytes.data(), s.bytes.size());
  ASSERT_EQ(nals.size(), s.units.size());
  for (size_t i = 0; i < nals.size(); ++i)
    EXPECT_EQ(std::vector<uint8_t>(nals[i].data, nals[i].data + nals[i].size), s.units[i]) << "unit " << i;
  const auto pictures = GroupPictures(nals);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].size(), 5u);  // delimiter, SPS, PPS, both slices
  EXPECT_EQ(pictures[1].size(), 1u);
  EXPECT_EQ(pictures[2].size(), 2u);  // SEI and slice
}

TEST(ReplayPeer, PicturesOnTheWireDepacketiseToTheSameUnits) {
  const Stream s = ThreePictures();
  const std::vector<Nal> nals = SplitAnnexB(s.bytes.data(), s.bytes.size());
  rtsp::H264Depacketizer depacketizer(rtsp::kMaxFrameSize);
  rtsp::FrameQueue frames;
  std::vector<std::vector<uint8_t>> received;
  uint16_t seq = 65530;  // the sequence wraps inside the second picture
  uint32_t timestamp = 4294965000u;
  for (const auto& picture : GroupPictures(nals)) {
    WirePicture wire(picture);
    const uint16_t first = seq;
    seq = wire.Stamp(seq, timestamp);
    EXPECT_EQ(uint16_t(seq - first), wire.packets());
    const auto* at = reinterpret_cast<const uint8_t*>(wire.bytes().data());
    size_t left = wire.bytes().size();
    size_t packets = 0;
    uint16_t expectSeq = first;
    while (left) {
      rtsp::InterleavedUnit u;
      ASSERT_EQ(rtsp::nextInterleavedUnit(at, left, u), rtsp::InterleavedUnit::Packet);
      EXPECT_EQ(u.channel, 0);
      rtsp::RtpPacket p;
      ASSERT_TRUE(rtsp::parseRtpPacket(u.data, u.len, p));
      EXPECT_EQ(p.payloadType, 96);
      EXPECT_EQ(p.seq, expectSeq++);
      EXPECT_EQ(p.timestamp, timestamp);
      EXPECT_LE(p.payloadSize, WirePicture::kMaxPayload);
      ++packets;
      EXPECT_EQ(p.marker, packets == wire.packets()) << "only the picture's last packet is marked";
      depacketizer.onPacket(p, false, frames);
      at += u.consumed;
      left -= u.consumed;
    }
    EXPECT_EQ(packets, wire.packets());
    timestamp += 3000;
    while (!frames.empty()) {
      received.push_back(frames.front().data);
      frames.pop();
    }
  }
  EXPECT_EQ(received, s.units);
}

TEST(ReplayPeer, DescribesTheStreamFromItsFirstParameterSets) {
  const Stream s = ThreePictures();
  const std::string fmtp = FmtpOf(SplitAnnexB(s.bytes.data(), s.bytes.size()));
  EXPECT_NE(fmtp.find("profile-level-id=4D4028;"), std::string::npos) << fmtp;
  const std::string sprop = fmtp.substr(fmtp.find("sprop-parameter-sets=") + 21);
  const auto sets = rtsp::parseSPropParameterSets(sprop.c_str());
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].bytes, s.units[1]);
  EXPECT_EQ(sets[1].bytes, s.units[2]);
  const Stream none;
  EXPECT_EQ(FmtpOf(SplitAnnexB(none.bytes.data(), 0)), "");
}

// A picture as one session received it: its packets' sequence numbers, timestamp and NAL types.
struct Received {
  std::vector<uint16_t> seqs;
  uint32_t timestamp = 0;
  std::vector<uint8_t> types;  // of the single units and of the first fragment of each FU-A
  bool key() const { return std::find(types.begin(), types.end(), 5) != types.end(); }
};

// A raw RTSP session with the peer. Over TCP, PLAY is sent at once (the peer needs no SETUP for
// its interleaved channel); over UDP a SETUP with the session's port comes first. Then the
// answers and the pictures are read as they come.
class RawSession {
public:
  RawSession(int port, bool udp) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval wait{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!udp) return;
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    setsockopt(udp_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    connected_ = connected_ && bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 getsockname(udp_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    udpPort_ = ntohs(a.sin_port);
  }
  ~RawSession() {
    close(fd_);
    if (udp_ >= 0) close(udp_);
  }
  bool Play() {
    std::string requests;
    if (udp_ >= 0) {
      requests = "SETUP rtsp://127.0.0.1/stream/track1 RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP;unicast;client_port=" +
                 std::to_string(udpPort_) + "-" + std::to_string(udpPort_ + 1) + "\r\n\r\n";
      ++answersDue_;
    }
    requests += "PLAY rtsp://127.0.0.1/stream RTSP/1.0\r\nCSeq: 2\r\n\r\n";
    ++answersDue_;
    return connected_ && send(fd_, requests.data(), requests.size(), MSG_NOSIGNAL) == ssize_t(requests.size());
  }
  // The next whole picture, after the answers, which must come first; false on a timeout.
  bool Next(Received& out) {
    out = Received{};
    for (;;) {
      rtsp::RtpPacket p;
      if (!NextPacket(p)) return false;
      out.seqs.push_back(p.seq);
      out.timestamp = p.timestamp;
      const uint8_t type = p.payload[0] & 0x1F;
      if (type != 28) out.types.push_back(type);
      else if (p.payloadSize > 1 && (p.payload[1] & 0x80)) out.types.push_back(p.payload[1] & 0x1F);
      if (p.marker) return true;
    }
  }

private:
  bool NextPacket(rtsp::RtpPacket& p) {
    for (;;) {
      // The last packet's bytes stay until the next is asked for.
      in_.erase(0, consumed_);
      consumed_ = 0;
      if (udp_ >= 0 && answersDue_ == 0) {
        char buf[2048];
        const ssize_t n = recv(udp_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        datagram_.assign(buf, size_t(n));
        return rtsp::parseRtpPacket(reinterpret_cast<const uint8_t*>(datagram_.data()), datagram_.size(), p);
      }
      rtsp::InterleavedUnit u;
      const auto* at = reinterpret_cast<const uint8_t*>(in_.data());
      const auto kind = rtsp::nextInterleavedUnit(at, in_.size(), u);
      if (kind == rtsp::InterleavedUnit::Error) return false;
      if (kind == rtsp::InterleavedUnit::None) {
        in_.erase(0, u.consumed);
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in_.append(buf, size_t(n));
        continue;
      }
      consumed_ = u.consumed;
      if (kind == rtsp::InterleavedUnit::Message) {
        if (u.message.statusCode != 200 || answersDue_ == 0) return false;
        --answersDue_;
        continue;
      }
      if (answersDue_ > 0 || udp_ >= 0) return false;  // a picture before the answers, or off its path
      return rtsp::parseRtpPacket(u.data, u.len, p);
    }
  }

  int fd_ = -1, udp_ = -1, udpPort_ = 0;
  bool connected_ = false;
  int answersDue_ = 0;
  std::string in_, datagram_;
  size_t consumed_ = 0;
};

// The peer of a test, serving `stream` on a thread that blocks SIGTERM, as the peer's process
// does, and is stopped by it.
class ServingPeer {
public:
  ServingPeer(const std::vector<uint8_t>& stream, int fps, Start start) {
    path_ = testing::TempDir() + "replay_peer_test_" + std::to_string(getpid()) + ".h264";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());
    int fds[2];
    if (pipe(fds) != 0) return;
    thread_ = std::thread([this, fps, start, w = fds[1]] {
      sigset_t stop;
      sigemptyset(&stop);
      sigaddset(&stop, SIGTERM);
      pthread_sigmask(SIG_BLOCK, &stop, nullptr);
      bench::replay::Serve(path_, fps, w, start);
      close(w);
    });
    char line[64] = {};
    const ssize_t n = read(fds[0], line, sizeof line - 1);
    if (n > 0) std::sscanf(line, "ready %d", &port_);
    close(fds[0]);
  }
  ~ServingPeer() {
    // To the peer's thread alone: no other thread of the test program (a sanitizer's own among
    // them) may take it, and it goes with the thread.
    if (thread_.joinable()) {
      pthread_kill(thread_.native_handle(), SIGTERM);
      thread_.join();
    }
    unlink(path_.c_str());
  }
  int port() const { return port_; }

private:
  std::string path_;
  std::thread thread_;
  int port_ = 0;
};

// A camera whose encoder runs already starts each new viewer at a key picture at once, on a
// numbering of the viewer's own, over TCP and UDP alike: one that joins late is not made to wait
// for the clip's next key picture, nor does it see the numbers of another's session, nor upsets
// them.
TEST(ReplayPeer, EachSessionStartsAtAKeyPictureOnItsOwnTimeline) {
  // Key picture, P picture, P picture: a loop of three pictures.
  const Stream s = ThreePictures();
  ServingPeer peer(s.bytes, 50, Start::kOwnKey);
  ASSERT_GT(peer.port(), 0);
  for (const bool udp : {false, true}) {
    SCOPED_TRACE(udp ? "the second over UDP" : "the second over TCP");
    RawSession first(peer.port(), false);
    ASSERT_TRUE(first.Play());
    std::vector<Received> one(5);
    for (Received& r : one) ASSERT_TRUE(first.Next(r));
    // The second joins in the middle of the first's loop.
    RawSession second(peer.port(), udp);
    ASSERT_TRUE(second.Play());
    std::vector<Received> two(4);
    for (Received& r : two) ASSERT_TRUE(second.Next(r));
    std::vector<Received> more(4);
    for (Received& r : more) ASSERT_TRUE(first.Next(r));
    one.insert(one.end(), more.begin(), more.end());

    for (const auto* session : {&one, &two}) {
      const std::vector<Received>& pictures = *session;
      SCOPED_TRACE(session == &one ? "first session" : "second session");
      uint16_t seq = 1;
      for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].key(), i % 3 == 0) << "picture " << i << ": a key picture first, the clip in order";
        EXPECT_EQ(pictures[i].timestamp, uint32_t(i * 90000 / 50)) << "picture " << i << ": timestamps of its own";
        for (uint16_t q : pictures[i].seqs) EXPECT_EQ(q, seq++) << "picture " << i << ": numbers of its own, no gap";
      }
    }
  }
}

}  // namespace
