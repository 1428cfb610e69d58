// Byte-level behaviour of the library: URLs, authentication, the wire format, SDP, depacketisers,
// presentation times and the scheduler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/rtsp/include/rtsp/Rtsp.hh"

using namespace rtsp;

namespace {
std::vector<uint8_t> rtp(uint16_t seq, uint32_t ts, bool marker, std::vector<uint8_t> payload, uint8_t pt = 96) {
  std::vector<uint8_t> p = {0x80, uint8_t((marker ? 0x80 : 0) | pt), uint8_t(seq >> 8), uint8_t(seq),
                            uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                            0x11, 0x22, 0x33, 0x44};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

void feed(Depacketizer& d, const std::vector<uint8_t>& bytes, bool lost, FrameQueue& q) {
  RtpPacket p;
  ASSERT_TRUE(parseRtpPacket(bytes.data(), bytes.size(), p));
  d.onPacket(p, lost, q);
}
}  // namespace

TEST(RtspUrl, ParsesAuthorityAndKeepsCredentialsOutOfTheRequestUri) {
  struct Case {
    const char* url;
    bool ok;
    const char *user, *pass, *host;
    uint16_t port;
    const char *suffix, *request;
  } cases[] = {
      {"rtsp://cam/stream1", true, "", "", "cam", 554, "stream1", "rtsp://cam/stream1"},
      {"rtsp://admin:p%40ss@10.0.0.2:8554/live/ch0", true, "admin", "p@ss", "10.0.0.2", 8554, "live/ch0",
       "rtsp://10.0.0.2:8554/live/ch0"},
      {"RTSP://user@[::1]:5540/x", true, "user", "", "::1", 5540, "x", "RTSP://[::1]:5540/x"},
      {"rtsp://cam", true, "", "", "cam", 554, "", "rtsp://cam"},
      {"http://cam/x", false, "", "", "", 0, "", ""},
      {"rtsp://cam:99999/x", false, "", "", "", 0, "", ""},
      {"rtsp://cam:12ab/x", false, "", "", "", 0, "", ""},
      {"rtsp:///x", false, "", "", "", 0, "", ""},
      {"rtsp://cam/a\r\nInjected: 1", false, "", "", "", 0, "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    RtspUrl u;
    ASSERT_EQ(parseRTSPURL(c.url, u), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(u.username, c.user);
    EXPECT_EQ(u.password, c.pass);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.suffix, c.suffix);
    EXPECT_EQ(u.withoutCredentials, c.request);
  }
  EXPECT_EQ(redactUrl("rtsp://admin:secret@cam/x"), "rtsp://admin:***@cam/x");
  EXPECT_EQ(redactUrl("rtsp://cam/x@y"), "rtsp://cam/x@y");
}

TEST(RtspAuth, DigestAndBasicAnswers) {
  // RFC 2617 worked example (without qop), and Basic.
  Authenticator a("Mufasa", "Circle Of Life");
  ASSERT_TRUE(a.handleChallenge({"Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\""}));
  std::string h = a.authorizationHeader("GET", "/dir/index.html");
  EXPECT_NE(h.find("response=\"670fd8c2df070c60b045671b8b24ff02\""), std::string::npos) << h;
  EXPECT_NE(h.find("username=\"Mufasa\""), std::string::npos);

  Authenticator b("Aladdin", "open sesame");
  EXPECT_EQ(b.authorizationHeader("DESCRIBE", "rtsp://x/"), "");  // nothing before a challenge
  ASSERT_TRUE(b.handleChallenge({"Basic realm=\"cam\""}));
  EXPECT_EQ(b.authorizationHeader("DESCRIBE", "rtsp://x/"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // Digest is preferred when both are offered; an unknown scheme is refused.
  ASSERT_TRUE(b.handleChallenge({"Basic realm=\"cam\"", "Digest realm=\"cam\", nonce=\"n1\""}));
  EXPECT_TRUE(b.usesDigest());
  Authenticator c("u", "p");
  EXPECT_FALSE(c.handleChallenge({"Bearer token"}));
}

TEST(RtspWire, ResponsesAndInterleavedFrames) {
  std::string wire =
      "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Base: rtsp://h/s/\r\nContent-Length: 5\r\n\r\nv=0\r\n";
  wire += std::string("$\x01\x00\x03", 4) + "abc";
  wire +=
      "RTSP/1.0 401 Unauthorized\r\nCSeq: 3\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
      "WWW-Authenticate: Digest realm=\"x\", nonce=\"y\"\r\n\r\n";
  const auto* d = reinterpret_cast<const uint8_t*>(wire.data());
  size_t pos = 0;
  InterleavedUnit u;
  ASSERT_EQ(nextInterleavedUnit(d, wire.size(), u), InterleavedUnit::Message);
  EXPECT_EQ(u.message.statusCode, 200);
  EXPECT_EQ(*u.message.header("content-base"), "rtsp://h/s/");
  EXPECT_EQ(u.message.body, "v=0\r\n");
  pos += u.consumed;
  ASSERT_EQ(nextInterleavedUnit(d + pos, wire.size() - pos, u), InterleavedUnit::Packet);
  EXPECT_EQ(u.channel, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(u.data), u.len), "abc");
  pos += u.consumed;
  ASSERT_EQ(nextInterleavedUnit(d + pos, wire.size() - pos, u), InterleavedUnit::Message);
  EXPECT_EQ(u.message.statusCode, 401);
  EXPECT_EQ(u.message.reason, "Unauthorized");
  EXPECT_EQ(u.message.allHeaders("WWW-Authenticate").size(), 2u);
  // Every proper prefix is incomplete, never an error or a wrong unit.
  for (size_t n = 0; n < 40; ++n) {
    InterleavedUnit v;
    EXPECT_EQ(nextInterleavedUnit(d, n, v), InterleavedUnit::None) << n;
  }
  std::string bad = "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n";
  EXPECT_EQ(nextInterleavedUnit(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), u), InterleavedUnit::Error);
  std::string junk = "HELLO\r\n\r\n";
  EXPECT_EQ(nextInterleavedUnit(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), u), InterleavedUnit::Error);
}

TEST(Sdp, SubsessionsCodecsAndAttributes) {
  const char* sdp =
      "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=Camera\r\na=control:*\r\n"
      "a=range:clock=20261213T100000Z-20261213T110000Z\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 h264/90000\r\na=framerate:25\r\n"
      "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==;profile-level-id=42001f\r\n"
      "a=control:trackID=1\r\n"
      "m=audio 0 RTP/AVP 0\r\na=control:trackID=2\r\n"
      "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000/2\r\n"
      "a=fmtp:97 streamtype=5; mode=AAC-hbr; config=1410; SizeLength=13; IndexLength=3; IndexDeltaLength=3\r\n"
      "m=application 0 RTP/AVP 107\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\na=x-framerate:12.5\r\n";
  BasicTaskScheduler sched;
  BasicUsageEnvironment env(sched);
  std::unique_ptr<MediaSession> s(MediaSession::createNew(env, sdp));
  ASSERT_TRUE(s);
  EXPECT_STREQ(s->absStartTime(), "20261213T100000Z");
  EXPECT_STREQ(s->absEndTime(), "20261213T110000Z");
  EXPECT_STREQ(s->controlPath(), "*");
  MediaSubsessionIterator it(*s);
  MediaSubsession* v = it.next();
  ASSERT_TRUE(v);
  EXPECT_STREQ(v->mediumName(), "video");
  EXPECT_STREQ(v->codecName(), "H264");
  EXPECT_EQ(v->rtpTimestampFrequency(), 90000u);
  EXPECT_EQ(v->videoFPS(), 25);
  EXPECT_STREQ(v->controlPath(), "trackID=1");
  auto recs = parseSPropParameterSets(v->fmtp_spropparametersets());
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].bytes[0], 0x67);
  EXPECT_EQ(recs[1].bytes[0], 0x68);
  MediaSubsession* a = it.next();
  EXPECT_STREQ(a->codecName(), "PCMU");  // static payload type
  EXPECT_EQ(a->rtpTimestampFrequency(), 8000u);
  MediaSubsession* aac = it.next();
  EXPECT_STREQ(aac->codecName(), "MPEG4-GENERIC");
  EXPECT_EQ(aac->numChannels(), 2u);
  EXPECT_EQ(aac->fmtp_sizelength(), 13u);
  EXPECT_EQ(aac->fmtp_indexdeltalength(), 3u);
  EXPECT_STREQ(aac->fmtp_mode(), "AAC-hbr");
  EXPECT_EQ(parseGeneralConfigStr(aac->fmtp_config()), (std::vector<uint8_t>{0x14, 0x10}));
  MediaSubsession* m = it.next();
  EXPECT_STREQ(m->codecName(), "VND.ONVIF.METADATA");
  EXPECT_EQ(m->videoFPS(), 12.5);
  EXPECT_EQ(it.next(), nullptr);

  EXPECT_EQ(MediaSession::createNew(env, "HTTP/1.1 404 Not Found\r\n\r\n"), nullptr);
  std::unique_ptr<MediaSession> empty(MediaSession::createNew(env, "v=0\r\ns=x\r\n"));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->hasSubsessions());
  EXPECT_TRUE(parseGeneralConfigStr("12G4").empty());
}

TEST(Sdp, InitiateBindsEvenOddPorts) {
  BasicTaskScheduler sched;
  BasicUsageEnvironment env(sched);
  std::unique_ptr<MediaSession> s(
      MediaSession::createNew(env, "v=0\r\nm=video 0 RTP/AVP 26\r\nm=audio 0 RTP/AVP 8\r\n"));
  for (auto& sub : s->subsessions()) {
    ASSERT_TRUE(sub->initiate());
    EXPECT_EQ(sub->clientPortNum() % 2, 0);
    EXPECT_NE(sub->rtpSource(), nullptr);
    EXPECT_NE(sub->rtcpInstance(), nullptr);
  }
}

TEST(H264Depacketizer, SingleStapAndFuA) {
  H264Depacketizer d(1 << 20);
  FrameQueue q;
  feed(d, rtp(1, 100, false, {0x67, 1, 2, 3}), false, q);
  // STAP-A with a PPS and an SEI.
  feed(d, rtp(2, 100, false, {0x18, 0, 2, 0x68, 9, 0, 3, 0x06, 7, 7}), false, q);
  // FU-A: IDR split in three.
  feed(d, rtp(3, 100, false, {0x7C, 0x85, 10, 11}), false, q);
  feed(d, rtp(4, 100, false, {0x7C, 0x05, 12}), false, q);
  feed(d, rtp(5, 100, true, {0x7C, 0x45, 13}), false, q);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{0x67, 1, 2, 3}));
  q.pop();
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{0x68, 9}));
  q.pop();
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{0x06, 7, 7}));
  q.pop();
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{0x65, 10, 11, 12, 13}));
  q.pop();
  // A lost middle fragment drops that NAL unit only; the next one comes through.
  feed(d, rtp(6, 200, false, {0x7C, 0x81, 1}), false, q);
  feed(d, rtp(8, 200, true, {0x7C, 0x41, 3}), true, q);
  feed(d, rtp(9, 300, true, {0x41, 5}), false, q);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{0x41, 5}));
  EXPECT_EQ(q.front().rtpTimestamp, 300u);
}

// H.265 (RFC 7798): two-byte headers; an aggregation packet (48) split, a fragmentation unit (49)
// joined with the NAL header rebuilt from the payload header and the FU header's type. The marker
// bit marks the NAL unit that ends its access unit, so an IRAP picture reaches a file whole.
TEST(H265Depacketizer, SingleApAndFu) {
  DepacketizerConfig config;
  config.codec = "H265";
  auto d = Depacketizer::create(config);
  FrameQueue q;
  feed(*d, rtp(1, 100, false, {0x40, 0x01, 0x0C, 0x01}), false, q);                               // VPS
  feed(*d, rtp(2, 100, false, {0x60, 0x01, 0, 3, 0x42, 0x01, 7, 0, 3, 0x44, 0x01, 9}), false, q);  // AP: SPS, PPS
  feed(*d, rtp(3, 100, false, {0x62, 0x01, 0x80 | 19, 10, 11}), false, q);                       // FU: IDR_W_RADL
  feed(*d, rtp(4, 100, false, {0x62, 0x01, 19, 12}), false, q);
  feed(*d, rtp(5, 100, true, {0x62, 0x01, 0x40 | 19, 13}), false, q);
  const std::vector<std::vector<uint8_t>> expected = {
      {0x40, 0x01, 0x0C, 0x01}, {0x42, 0x01, 7}, {0x44, 0x01, 9}, {0x26, 0x01, 10, 11, 12, 13}};
  ASSERT_EQ(q.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(q.front().data, expected[i]) << i;
    EXPECT_EQ(q.front().endsAccessUnit, i + 1 == expected.size()) << i;
    q.pop();
  }
  // A lost first fragment drops that NAL unit; the next picture comes through.
  feed(*d, rtp(7, 200, false, {0x62, 0x01, 1, 1}), true, q);
  feed(*d, rtp(8, 200, true, {0x62, 0x01, 0x40 | 1, 2}), false, q);
  feed(*d, rtp(9, 300, true, {0x02, 0x01, 5}), false, q);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{0x02, 0x01, 5}));
  EXPECT_TRUE(q.front().endsAccessUnit);
}

TEST(MarkerDepacketizer, FramesEndAtMarkerAndLossDropsTheFrame) {
  MarkerDepacketizer d(1 << 20);
  FrameQueue q;
  feed(d, rtp(1, 10, false, {0, 0, 1, 0xB6}), false, q);
  feed(d, rtp(2, 10, true, {0x40, 1}), false, q);
  feed(d, rtp(3, 20, false, {0, 0, 1, 0xB6}), false, q);
  feed(d, rtp(5, 20, true, {0x00}), true, q);  // packet 4 lost
  feed(d, rtp(6, 30, true, {9}), false, q);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{0, 0, 1, 0xB6, 0x40, 1}));
  q.pop();
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{9}));
}

TEST(AacDepacketizer, SplitsAccessUnitsAndJoinsAFragmentedOne) {
  AacDepacketizer d(13, 3, 3, 1 << 20);
  FrameQueue q;
  // Two AU headers (16 bits each): sizes 3 and 2.
  feed(d, rtp(1, 1000, true, {0x00, 0x20, 0x00, 0x18, 0x00, 0x10, 1, 2, 3, 4, 5}), false, q);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(q.front().rtpTimestamp, 1000u);
  q.pop();
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(q.front().rtpTimestamp, 2024u);
  q.pop();
  // One AU of 4 bytes over two packets.
  feed(d, rtp(2, 3048, false, {0x00, 0x10, 0x00, 0x20, 7, 8}), false, q);
  feed(d, rtp(3, 3048, true, {0x00, 0x10, 0x00, 0x20, 9, 10}), false, q);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.front().data, (std::vector<uint8_t>{7, 8, 9, 10}));
}

TEST(JpegDepacketizer, RebuildsAPictureFromQTablesAndInBandTables) {
  for (int q : {50, 255}) {
    SCOPED_TRACE(q);
    JpegDepacketizer d(1 << 20);
    FrameQueue out;
    std::vector<uint8_t> first = {0, 0, 0, 0, 1, uint8_t(q), 40, 30};  // 320x240, 4:2:0
    if (q >= 128) {
      first.insert(first.end(), {0, 0, 0, 128});
      for (int i = 0; i < 128; ++i) first.push_back(uint8_t(i + 1));
    }
    first.insert(first.end(), {0xAA, 0xBB});
    feed(d, rtp(1, 90, false, first, 26), false, out);
    feed(d, rtp(2, 90, true, {0, 0, 0, 2, 1, uint8_t(q), 40, 30, 0xCC}, 26), false, out);
    ASSERT_EQ(out.size(), 1u);
    auto& f = out.front().data;
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xD8);
    EXPECT_EQ(f[f.size() - 2], 0xFF);
    EXPECT_EQ(f.back(), 0xD9);
    EXPECT_EQ(std::vector<uint8_t>(f.end() - 5, f.end() - 2), (std::vector<uint8_t>{0xAA, 0xBB, 0xCC}));
    // DQT carries the tables: the standard ones scaled for Q 50, the in-band bytes otherwise.
    ASSERT_EQ(f[2], 0xFF);
    ASSERT_EQ(f[3], 0xDB);
    EXPECT_EQ(f[7], q >= 128 ? 1 : 16);
  }
  uint8_t l[64], c[64];
  JpegDepacketizer::makeTables(50, l, c);
  EXPECT_EQ(l[0], 16);
  EXPECT_EQ(l[1], 11);
  EXPECT_EQ(c[0], 17);
  // A missing fragment drops the picture.
  JpegDepacketizer d(1 << 20);
  FrameQueue out;
  feed(d, rtp(1, 90, false, {0, 0, 0, 0, 1, 50, 40, 30, 1, 2}, 26), false, out);
  feed(d, rtp(3, 90, true, {0, 0, 0, 4, 1, 50, 40, 30, 5}, 26), true, out);
  EXPECT_TRUE(out.empty());
}

TEST(PresentationClock, WallClockFirstThenSenderDriftWithoutJump) {
  PresentationClock c(90000);
  int64_t now = 1700000000000000;
  c.start(1000, now);
  EXPECT_EQ(c.toLocalUs(1000), now);
  EXPECT_EQ(c.toLocalUs(1000 + 90000), now + 1000000);
  EXPECT_FALSE(c.synchronized());
  // The camera's clock is five hours off: the mapping stays continuous.
  uint64_t ntpSeconds = uint64_t((now + 1000000) / 1000000 + 2208988800LL - 5 * 3600);
  c.onSenderReport(ntpSeconds << 32, 1000 + 90000, now + 1000000);
  EXPECT_TRUE(c.synchronized());
  EXPECT_EQ(c.toLocalUs(1000 + 90000), now + 1000000);
  EXPECT_EQ(c.toLocalUs(1000 + 180000), now + 2000000);
  // Nine seconds of RTP later the sender's clock says 9.001 s: the mapping follows it, slewing the
  // millisecond away over the next twenty.
  c.onSenderReport((ntpSeconds + 9) << 32 | ((uint64_t(1) << 32) / 1000 + 1), 1000 + 900000, now);
  EXPECT_NEAR(double(c.toLocalUs(1000 + 900000)), double(now + 1000000 + 9000000), 2);
  EXPECT_NEAR(double(c.toLocalUs(1000 + 900000 + 900)), double(now + 1000000 + 9010000 + 500), 2);
  EXPECT_NEAR(double(c.toLocalUs(1000 + 900000 + 9000)), double(now + 1000000 + 9100000 + 1000), 2);
  // A jump of the sender clock by an hour is absorbed (no leap in local time).
  c.onSenderReport((ntpSeconds + 3600 + 10) << 32, 1000 + 990000, now);
  EXPECT_NEAR(double(c.toLocalUs(1000 + 990000)), double(now + 1000000 + 10000000 + 1000), 2);
  // Timestamps wrap around 2^32 without a leap.
  PresentationClock w(8000);
  w.start(0xFFFFFF00u, now);
  EXPECT_EQ(w.toLocalUs(0x00000100u), now + 512 * 125);
}

// A sender report whose clock lies off the mapping (behind or ahead of it by some milliseconds, as a
// sender's reports jitter) arrives between two pictures or between the NAL units of one (they share
// a timestamp). What a decoder or recorder receives never runs back, a picture follows the one
// before by its interval give or take the slew's share, and the mapping reaches the sender's clock.
TEST(PresentationClock, ASenderClockOffTheMappingIsSlewedToNeverSteppedTo) {
  struct Case {
    const char* what;
    int64_t offUs;        // where the report's clock lies against the mapping
    int unitsBefore;      // NAL units of the key picture handed out before the report
  } cases[] = {
      {"3 us behind, between the units of a key picture", -3, 1},
      {"30 ms behind, between pictures", -30000, 0},
      {"150 ms behind, before the key picture's last unit", -150000, 2},
      {"30 ms ahead, between pictures", 30000, 0},
      {"150 ms ahead, between the units of a key picture", 150000, 1},
  };
  constexpr int64_t kNow = 1700000000000000, kFrameUs = 40000;
  constexpr uint32_t kBase = 0xFFF00000u;  // the timestamps wrap during the run
  const uint64_t kSender1900 = uint64_t(5000) << 32;  // a sender clock far off the local one
  auto ts = [&](int picture) { return uint32_t(kBase + uint32_t(picture) * 3600u); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentationClock clock(90000);
    clock.start(ts(0), kNow);
    int64_t lastUs = 0, lastPictureUs = 0;
    bool runBack = false, leap = false;
    auto hand = [&](int picture, bool first) {
      const int64_t us = clock.toLocalUs(ts(picture));
      if (picture > 0 && us < lastUs) runBack = true;
      const int64_t interval = us - lastPictureUs;
      if (first && picture > 0 && std::llabs(interval - kFrameUs) > kFrameUs / PresentationClock::kSlewDivisor + 1)
        leap = true;
      if (first) lastPictureUs = us;
      lastUs = us;
    };
    for (int picture = 0; picture < 200; ++picture) {
      const int units = picture % 25 == 0 ? 3 : 1;  // SPS, PPS and the picture; a predicted one alone
      for (int unit = 0; unit < units; ++unit) {
        // The sender stamps its reports with the timestamp it sent last: the first one
        // synchronises, the second lies off the mapping.
        if (unit == std::min(c.unitsBefore, units - 1) && (picture == 10 || picture == 50)) {
          const int sentLast = unit == 0 ? picture - 1 : picture;
          const int64_t senderUs = sentLast * kFrameUs + (picture == 50 ? c.offUs : 0);
          const uint64_t ntp = kSender1900 + (uint64_t(senderUs / 1000000) << 32) +
                               ((uint64_t(senderUs % 1000000) << 32) / 1000000 + 1);
          clock.onSenderReport(ntp, ts(sentLast), kNow + picture * kFrameUs);
        }
        hand(picture, unit == 0);
      }
    }
    EXPECT_TRUE(clock.synchronized());
    EXPECT_FALSE(runBack);
    EXPECT_FALSE(leap);
    // Four seconds after the report the slew is over: the sender's clock, off by what it said.
    EXPECT_NEAR(double(clock.toLocalUs(ts(200))), double(kNow + 200 * kFrameUs + c.offUs), 2);
  }
}

// Pictures sent ahead of the B-frames shown before them keep their earlier times after a report:
// only a timestamp at or after the latest one handed out is kept from running back.
TEST(PresentationClock, EarlierTimestampsKeepTheirEarlierTimesAcrossAReport) {
  constexpr int64_t kNow = 1700000000000000;
  PresentationClock clock(90000);
  clock.start(0, kNow);
  EXPECT_EQ(clock.toLocalUs(0), kNow);
  const uint64_t ntp = uint64_t(4000) << 32;
  clock.onSenderReport(ntp, 0, kNow);
  EXPECT_EQ(clock.toLocalUs(3 * 3600), kNow + 120000);
  // The sender's clock 30 ms behind at the later picture's timestamp.
  clock.onSenderReport(ntp + ((uint64_t(90000) << 32) / 1000000 + 1), 3 * 3600, kNow + 120000);
  EXPECT_EQ(clock.toLocalUs(3600), kNow + 40000);
  EXPECT_EQ(clock.toLocalUs(2 * 3600), kNow + 80000);
  const int64_t next = clock.toLocalUs(6 * 3600);
  // The slew has begun, no step was taken.
  EXPECT_LT(next, kNow + 240000);
  EXPECT_GT(next, kNow + 240000 - 30000);
}

TEST(Scheduler, DelayedTasksHandlersAndWatchVariable) {
  BasicTaskScheduler s(10000);
  std::vector<int> order;
  auto push = [](void* p) { static_cast<std::vector<int>*>(p)->push_back(1); };
  TaskToken t1 = s.scheduleDelayedTask(20000, push, &order);
  TaskToken t2 = s.scheduleDelayedTask(5000, push, &order);
  s.unscheduleDelayedTask(t1);
  EXPECT_EQ(t1, nullptr);
  int64_t start = monotonicUs();
  while (order.empty() && monotonicUs() - start < 1000000) s.SingleStep();
  EXPECT_EQ(order.size(), 1u);
  s.unscheduleDelayedTask(t2);  // already ran: harmless

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Ctx {
    int fd;
    int reads = 0;
    char watch = 0;
  } ctx{fds[0]};
  s.turnOnBackgroundReadHandling(fds[0], [](void* p, int) {
    auto* c = static_cast<Ctx*>(p);
    char b;
    if (read(c->fd, &b, 1) == 1) ++c->reads;
    c->watch = 1;
  }, &ctx);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  s.doEventLoop(&ctx.watch);
  EXPECT_EQ(ctx.reads, 1);
  s.turnOffBackgroundReadHandling(fds[0]);
  EXPECT_EQ(s.handlerCount(), 0u);
  close(fds[0]);
  close(fds[1]);

  std::ostringstream os;
  BasicUsageEnvironment env(s);
  env.setOutputStream(&os);
  env << "port " << 5000 << "\n";
  EXPECT_EQ(os.str(), "port 5000\n");
}

// A loop that waits long for its sockets still answers a stop or another thread's request at once.
TEST(Scheduler, WakeUpEndsTheWaitAndIsNotKept) {
  constexpr unsigned kLong = 30000000;  // 30 s: a missed wake-up shows as a step this long
  BasicTaskScheduler s(kLong);
  auto elapsedUs = [&](auto step) {
    const int64_t start = monotonicUs();
    step();
    return monotonicUs() - start;
  };
  // Asked before the step: the step does not wait at all.
  s.wakeUp();
  s.wakeUp();
  EXPECT_LT(elapsedUs([&] { s.SingleStep(); }), 10000000);
  // Asked while the step waits.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.wakeUp();
  });
  EXPECT_LT(elapsedUs([&] { s.SingleStep(); }), 10000000);
  other.join();
  // Both requests were taken: the next step waits its whole bound again.
  EXPECT_GE(elapsedUs([&] { s.SingleStep(20000); }), 15000);
}

// A timer of a second or so may start late by an eighth of its delay, so that it shares the wake
// a picture's packets cause: alone, the loop sleeps until that slack is spent, not until the due
// time; a wake after the due time runs it at once; a short timer keeps to its time.
TEST(Scheduler, TimersShareWakesWithinTheirSlack) {
  BasicTaskScheduler s(30000000);
  auto elapsedUs = [](auto step) {
    const int64_t start = monotonicUs();
    step();
    return monotonicUs() - start;
  };
  int runs = 0;
  auto count = [](void* p) { ++*static_cast<int*>(p); };

  // Alone: one step, which does not end before the slack (100 ms for 800 ms) is spent. Timed from
  // before the scheduling: a thread held off a processor between the two would make the step look
  // short by that time.
  TaskToken t{};
  const int64_t lone = elapsedUs([&] {
    t = s.scheduleDelayedTask(800000, count, &runs);
    s.SingleStep();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_GE(lone, 800000 + BasicTaskScheduler::kMaxSlackUs - 2000);
  s.unscheduleDelayedTask(t);  // ran already: harmless

  // Overdue when a socket wakes the loop: the same step runs the handler and the task.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Reader {
    int fd;
    int reads = 0;
  } reader{fds[0]};
  s.turnOnBackgroundReadHandling(fds[0], [](void* p, int) {
    auto* r = static_cast<Reader*>(p);
    char b;
    if (read(r->fd, &b, 1) == 1) ++r->reads;
  }, &reader);
  runs = 0;
  s.scheduleDelayedTask(80000, count, &runs);
  std::this_thread::sleep_for(std::chrono::milliseconds(90));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  s.SingleStep();
  EXPECT_EQ(reader.reads, 1);
  EXPECT_EQ(runs, 1);

  // Short timers (a reorder wait, an immediate task) get a slack of their eighth only.
  runs = 0;
  const int64_t shortSteps = elapsedUs([&] {
    s.scheduleDelayedTask(0, count, &runs);
    s.scheduleDelayedTask(8000, count, &runs);
    for (int i = 0; i < 100 && runs < 2; ++i) s.SingleStep();
  });
  EXPECT_EQ(runs, 2);
  EXPECT_GE(shortSteps, 8000);
  s.turnOffBackgroundReadHandling(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

// The sockets a loop watches stay with the kernel between steps. What it cannot hold there
// (a plain file) is always ready, as poll() has it; a number closed and used again for another
// descriptor is watched again when its handler is set.
TEST(Scheduler, DescriptorsTheKernelCannotHoldOrThatWereReplaced) {
  BasicTaskScheduler s(30000000);
  struct Counter {
    int fd;
    int calls = 0;
  };
  auto onReady = [](void* p, int) {
    auto* c = static_cast<Counter*>(p);
    ++c->calls;
    char b[16];
    [[maybe_unused]] ssize_t n = read(c->fd, b, sizeof b);
  };
  char path[] = "/tmp/rtsp-scheduler-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  unlink(path);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Counter plain{file}, piped{fds[0]};
  s.turnOnBackgroundReadHandling(file, onReady, &plain);
  s.turnOnBackgroundReadHandling(fds[0], onReady, &piped);
  s.SingleStep();  // the file is ready at once: no 30 s wait
  EXPECT_EQ(plain.calls, 1);
  EXPECT_EQ(piped.calls, 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  s.SingleStep();
  EXPECT_EQ(piped.calls, 1);
  s.turnOffBackgroundReadHandling(file);
  close(file);
  // Only the pipe now: the step waits for it (here its whole bound, nothing being written).
  const int64_t start = monotonicUs();
  s.SingleStep(20000);
  EXPECT_GE(monotonicUs() - start, 15000);
  EXPECT_EQ(piped.calls, 1);

  // The pipe's read end is closed behind the loop's back and its number taken by a new pipe.
  const int number = fds[0];
  close(fds[0]);
  close(fds[1]);
  ASSERT_EQ(pipe(fds), 0);
  if (fds[1] == number) {
    const int moved = dup(fds[1]);
    ASSERT_GE(moved, 0);
    close(fds[1]);
    fds[1] = moved;
  }
  if (fds[0] != number) {
    ASSERT_EQ(dup2(fds[0], number), number);
    close(fds[0]);
    fds[0] = number;
  }
  Counter again{fds[0]};
  s.turnOnBackgroundReadHandling(fds[0], onReady, &again);
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  for (int i = 0; i < 3 && again.calls == 0; ++i) s.SingleStep(1000000);
  EXPECT_EQ(again.calls, 1);
  s.turnOffBackgroundReadHandling(fds[0]);
  EXPECT_EQ(s.handlerCount(), 0u);
  close(fds[0]);
  close(fds[1]);
}

TEST(Rtcp, CompoundParsingReportsSenderReportsAndBye) {
  std::vector<uint8_t> sr = {0x80, 200, 0, 6, 1, 2, 3, 4, 0xE0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0x10, 0,
                             0, 0, 0, 1, 0, 0, 0, 2};
  std::vector<uint8_t> bye = {0x81, 203, 0, 1, 1, 2, 3, 4};
  std::vector<uint8_t> all = sr;
  all.insert(all.end(), bye.begin(), bye.end());
  int srs = 0, byes = 0;
  RtcpCallbacks cb;
  cb.senderReport = [&](uint32_t ssrc, uint64_t ntp, uint32_t ts) {
    ++srs;
    EXPECT_EQ(ssrc, 0x01020304u);
    EXPECT_EQ(ntp, (uint64_t(0xE0000000) << 32) | 0x80000000u);
    EXPECT_EQ(ts, 0x1000u);
  };
  cb.bye = [&](uint32_t ssrc) {
    ++byes;
    EXPECT_EQ(ssrc, 0x01020304u);
  };
  EXPECT_TRUE(parseRtcpCompound(all.data(), all.size(), cb));
  EXPECT_EQ(srs, 1);
  EXPECT_EQ(byes, 1);
  all[2] = 0x40;  // length beyond the packet
  EXPECT_FALSE(parseRtcpCompound(all.data(), all.size(), cb));
}

namespace {
// Collects what an RTP source delivers.
class CollectSink : public MediaSink {
public:
  // growTo: the buffer grows on request up to this size (0: it stays 4 KiB).
  // views: the frames are read where the source holds them.
  explicit CollectSink(UsageEnvironment& env, unsigned growTo = 0, bool views = false)
      : MediaSink(env), buf_(4096), growTo_(growTo), views_(views) {}
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int64_t> times;
  std::vector<unsigned> truncated;
  std::vector<bool> ends;  // the frame ended its access unit
  bool asking = true;      // asks for the next frame after each one
  bool startPlaying(FramedSource& source, afterPlayingFunc* f, void* d) {
    if (growTo_) source.setBufferGrowth(&grow, this);
    source.setFrameViews(views_);
    return MediaSink::startPlaying(source, f, d);
  }
  bool bufferUntouched() const {
    return std::all_of(buf_.begin(), buf_.end(), [](uint8_t b) { return b == 0; });
  }
  bool continuePlaying() override {
    return fSource && fSource->getNextFrame(buf_.data(), unsigned(buf_.size()), &after, this,
                                            &MediaSink::onSourceClosure, this);
  }

private:
  static unsigned char* grow(void* d, unsigned needed, unsigned* maxSize) {
    auto* s = static_cast<CollectSink*>(d);
    if (needed > s->growTo_) return nullptr;
    s->buf_.resize(needed);
    *maxSize = needed;
    return s->buf_.data();
  }
  static void after(void* d, unsigned size, unsigned cut, timeval pts, unsigned) {
    auto* s = static_cast<CollectSink*>(d);
    const uint8_t* bytes = s->fSource->frameBytes();
    s->frames.emplace_back(bytes, bytes + size);
    s->times.push_back(int64_t(pts.tv_sec) * 1000000 + pts.tv_usec);
    s->truncated.push_back(cut);
    s->ends.push_back(static_cast<RTPSource*>(s->fSource)->curFrameEndsAccessUnit());
    if (s->asking) s->continuePlaying();
  }
  std::vector<uint8_t> buf_;
  unsigned growTo_;
  bool views_;
};

// An H.264 source of payload type 96 fed as over an interleaved connection (no reordering).
std::unique_ptr<RTPSource> InterleavedH264(UsageEnvironment& env) {
  DepacketizerConfig h264;
  h264.codec = "H264";
  auto src = std::make_unique<RTPSource>(env, Depacketizer::create(h264), 96, 90000);
  src->setInterleaved(true);
  return src;
}
}  // namespace

TEST(RTPSourceReorder, UdpPacketsAreReorderedAndAGapIsGivenUpAfterTheWindow) {
  BasicTaskScheduler sched;
  BasicUsageEnvironment env(sched);
  RTPSource src(env, std::make_unique<PacketDepacketizer>(), 0, 8000);
  CollectSink sink(env);
  sink.startPlaying(src, nullptr, nullptr);
  auto send = [&](uint16_t seq) {
    auto p = rtp(seq, seq * 160u, false, {uint8_t(seq)}, 0);
    src.receivePacket(p.data(), p.size());
  };
  int64_t before = wallClockUs();
  send(10);
  send(12);
  send(11);  // late, within the window
  send(13);
  ASSERT_EQ(sink.frames.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sink.frames[i][0], 10 + i);
  // Presentation times: wall clock at the first packet, then by the RTP clock (20 ms per packet).
  EXPECT_GE(sink.times[0], before);
  EXPECT_LT(sink.times[0], wallClockUs() + 1);
  EXPECT_EQ(sink.times[3] - sink.times[0], 60000);
  send(13);  // duplicate: dropped
  send(15);  // 14 is missing: held for the reorder window
  EXPECT_EQ(sink.frames.size(), 4u);
  int64_t start = monotonicUs();
  while (sink.frames.size() < 5 && monotonicUs() - start < 2000000) sched.SingleStep(5000);
  ASSERT_EQ(sink.frames.size(), 5u);
  EXPECT_GE(monotonicUs() - start, RTPSource::kReorderWaitUs / 2);
  EXPECT_EQ(sink.frames[4][0], 15);
  EXPECT_EQ(src.packetsLost(), 1u);
  // Over TCP nothing is held back.
  src.setInterleaved(true);
  send(17);
  EXPECT_EQ(sink.frames.size(), 6u);
  sink.stopPlaying();
}

// Over an interleaved connection a sender report comes wherever the sender wrote it, here between
// the parameter sets and the slice of a key picture, stamped with their timestamp and 20 ms behind
// the mapping: the picture's units reach the reader in order of time all the same, and so do the
// pictures after it.
TEST(RTPSourceTimes, AReportBetweenTheUnitsOfAPictureLeavesTheirTimesInOrder) {
  BasicTaskScheduler sched;
  BasicUsageEnvironment env(sched);
  auto src = InterleavedH264(env);
  RTCPInstance rtcp(env, src.get(), "times");
  CollectSink sink(env);
  sink.startPlaying(*src, nullptr, nullptr);
  uint16_t seq = 1;
  auto send = [&](uint32_t ts, std::vector<uint8_t> nal, bool last) {
    auto p = rtp(seq++, ts, last, std::move(nal));
    src->receivePacket(p.data(), p.size());
  };
  auto keyPicture = [&](uint32_t ts, const std::function<void()>& between) {
    send(ts, {0x67, 0x42, 0x00, 0x1E}, false);
    send(ts, {0x68, 0xCE, 0x38, 0x80}, false);
    between();
    send(ts, {0x65, 0x88, 0x84}, true);
  };
  // A report of the sender's clock (seconds since 1900, and microseconds) at a timestamp.
  auto report = [&](uint32_t ts, int64_t senderUs) {
    const uint64_t ntp = (uint64_t(4000000000u) << 32) + (uint64_t(senderUs / 1000000) << 32) +
                         ((uint64_t(senderUs % 1000000) << 32) / 1000000 + 1);
    std::vector<uint8_t> sr = {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44};
    for (int shift = 56; shift >= 0; shift -= 8) sr.push_back(uint8_t(ntp >> shift));
    for (int shift = 24; shift >= 0; shift -= 8) sr.push_back(uint8_t(ts >> shift));
    sr.insert(sr.end(), 8, 0);  // packet and octet counts
    rtcp.receiveRtcp(sr.data(), sr.size());
  };
  const uint32_t base = 90000;
  keyPicture(base, [] {});
  report(base, 0);  // synchronises
  for (uint32_t picture = 1; picture < 25; ++picture) send(base + picture * 3600, {0x41, uint8_t(picture)}, true);
  keyPicture(base + 25 * 3600, [&] { report(base + 25 * 3600, 25 * 40000 - 20000); });
  for (uint32_t picture = 26; picture < 40; ++picture) send(base + picture * 3600, {0x41, uint8_t(picture)}, true);
  ASSERT_EQ(rtcp.senderReportsReceived(), 2u);
  ASSERT_EQ(sink.times.size(), 3u + 24 + 3 + 14);
  for (size_t i = 1; i < sink.times.size(); ++i) EXPECT_GE(sink.times[i], sink.times[i - 1]) << "frame " << i;
  sink.stopPlaying();
}

// Interarrival jitter (RFC 3550, 6.4.1) from the arrival times the reader gives: packets read
// with one call share one time, and a machine up for years (large monotonic times) changes nothing.
TEST(RTPSourceStats, JitterFollowsTheArrivalTimesGiven) {
  struct Case {
    const char* what;
    int64_t firstUs;
    std::vector<int64_t> arrivalStepsUs;  // before each packet after the first
    double jitter;
  };
  const std::vector<Case> cases = {
      {"on time", 5000000, {100000, 100000, 100000}, 0.0},
      {"one late by 10 ms", 5000000, {100000, 110000}, 900.0 / 16},
      {"late then on time", 5000000, {110000, 90000}, 900.0 / 16 + (900 - 900.0 / 16) / 16},
      {"read together", 5000000, {0}, 9000.0 / 16},
      {"after four years", int64_t(4) * 365 * 86400 * 1000000, {100000, 110000}, 900.0 / 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BasicTaskScheduler sched;
    BasicUsageEnvironment env(sched);
    RTPSource src(env, std::make_unique<PacketDepacketizer>(), 0, 90000);
    src.setInterleaved(true);
    int64_t at = c.firstUs;
    uint16_t seq = 1;
    auto p = rtp(seq, 0, false, {1}, 0);
    src.receivePacket(p.data(), p.size(), at);
    for (int64_t step : c.arrivalStepsUs) {
      at += step;
      ++seq;
      p = rtp(seq, uint32_t(seq - 1) * 9000u, false, {1}, 0);  // sent 100 ms apart
      src.receivePacket(p.data(), p.size(), at);
    }
    EXPECT_NEAR(src.stats().jitter, c.jitter, 1e-9);
    EXPECT_EQ(src.stats().received, c.arrivalStepsUs.size() + 1);
  }
}

// A reader that takes frames where the source holds them gets what a copying reader gets: every
// frame whole (a fragmented key frame far beyond the copying reader's buffer too), in order, with
// its time and access-unit mark, also the frames queued while it was not asking; its own buffer is
// never written.
TEST(RTPSourceFrameViews, ViewsDeliverWhatCopiesDeliver) {
  auto stream = [] {
    std::vector<std::vector<uint8_t>> packets;
    uint16_t seq = 1;
    for (uint32_t picture = 0; picture < 6; ++picture) {
      const uint32_t ts = 3000 * (picture + 1);
      if (picture % 3 == 0) {
        // STAP-A with SPS and PPS, then an IDR slice in fragments larger than 4 KiB in all.
        packets.push_back(rtp(seq++, ts, false, {0x18, 0, 3, 0x67, 0x4D, uint8_t(picture), 0, 2, 0x68, 0xEE}));
        const size_t size = 9000, chunk = 1400;
        for (size_t off = 0; off < size; off += chunk) {
          const size_t n = std::min(chunk, size - off);
          std::vector<uint8_t> fu = {0x7C, uint8_t(0x05 | (off == 0 ? 0x80 : 0) | (off + n == size ? 0x40 : 0))};
          for (size_t i = 0; i < n; ++i) fu.push_back(uint8_t(off + i + picture));
          packets.push_back(rtp(seq++, ts, off + n == size, fu));
        }
      } else {
        // Two single-NAL slices, the second one ending the picture.
        packets.push_back(rtp(seq++, ts, false, {0x41, uint8_t(picture), 1}));
        packets.push_back(rtp(seq++, ts, true, {0x41, uint8_t(picture), 2}));
      }
    }
    return packets;
  }();
  struct Run {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int64_t> times;
    std::vector<bool> ends;
  };
  auto run = [&stream](bool views, bool pauseMidway, bool* untouched) {
    BasicTaskScheduler sched;
    BasicUsageEnvironment env(sched);
    auto source = InterleavedH264(env);
    RTPSource& src = *source;
    CollectSink sink(env, kMaxFrameSize, views);
    sink.startPlaying(src, nullptr, nullptr);
    for (size_t i = 0; i < stream.size(); ++i) {
      // Midway the reader stops asking: what comes meanwhile waits and is delivered when it asks.
      if (pauseMidway && i == stream.size() / 2) sink.asking = false;
      src.receivePacket(stream[i].data(), stream[i].size());
    }
    if (pauseMidway) {
      sink.asking = true;
      sink.stopPlaying();
      sink.startPlaying(src, nullptr, nullptr);
    }
    *untouched = sink.bufferUntouched();
    sink.stopPlaying();
    // The clock starts at the wall clock's time of the first packet: times compare from there.
    std::vector<int64_t> times;
    for (int64_t t : sink.times) times.push_back(t - sink.times.front());
    return Run{sink.frames, times, sink.ends};
  };
  bool untouched = false;
  const Run copied = run(false, false, &untouched);
  ASSERT_EQ(copied.frames.size(), 2u * 3 + 4u * 2);  // two key pictures: SPS, PPS, IDR; four of two slices
  EXPECT_EQ(copied.frames[2].size(), 9001u);
  for (bool pause : {false, true}) {
    SCOPED_TRACE(pause ? "paused midway" : "asking throughout");
    const Run viewed = run(true, pause, &untouched);
    EXPECT_EQ(viewed.frames, copied.frames);
    EXPECT_EQ(viewed.times, copied.times);
    EXPECT_EQ(viewed.ends, copied.ends);
    EXPECT_TRUE(untouched);
  }
}

// A key frame far larger than the reader's buffer: whole when the reader lets its buffer grow,
// cut (and said to be) when it does not; beyond the largest frame size it is dropped and counted.
TEST(RTPSourceFrameSize, BigFramesReachAGrowingReaderWhole) {
  auto sendNal = [](RTPSource& src, uint16_t& seq, uint32_t ts, size_t size) {
    const size_t chunk = 1400;
    for (size_t off = 0; off < size; off += chunk) {
      size_t n = std::min(chunk, size - off);
      std::vector<uint8_t> fu = {0x7C, uint8_t(0x05 | (off == 0 ? 0x80 : 0) | (off + n == size ? 0x40 : 0))};
      fu.resize(2 + n, uint8_t(off / chunk));
      auto p = rtp(seq++, ts, off + n == size, fu);
      src.receivePacket(p.data(), p.size());
    }
  };
  struct Case {
    unsigned growTo;
    size_t size;
    size_t frames;     // delivered
    size_t length;     // of the delivered frame (the NAL header is rebuilt: size + 1)
    unsigned cut;
    uint64_t tooLarge;
  } cases[] = {
      {0, 3000000, 1, 4096, 3000001 - 4096, 0},
      {kMaxFrameSize, 3000000, 1, 3000001, 0, 0},
      {kMaxFrameSize, kMaxFrameSize + 10, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    BasicTaskScheduler sched;
    BasicUsageEnvironment env(sched);
    auto source = InterleavedH264(env);
    RTPSource& src = *source;
    CollectSink sink(env, c.growTo);
    sink.startPlaying(src, nullptr, nullptr);
    uint16_t seq = 1;
    sendNal(src, seq, 3000, c.size);
    ASSERT_EQ(sink.frames.size(), c.frames);
    EXPECT_EQ(src.framesTooLarge(), c.tooLarge);
    if (c.frames) {
      EXPECT_EQ(sink.frames[0].size(), c.length);
      EXPECT_EQ(sink.truncated[0], c.cut);
      EXPECT_EQ(sink.frames[0][0], 0x65);
      if (!c.cut) {
        EXPECT_EQ(sink.frames[0].back(), uint8_t((c.size - 1) / 1400));
      }
    }
    sink.stopPlaying();
  }
}
