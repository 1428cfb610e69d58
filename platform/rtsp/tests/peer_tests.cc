// The library against a real RTSP server (GStreamer's, through trelo-rtsp-peer), and the files
// rtspdump writes read back with ffprobe, ffmpeg and sox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "platform/rtsp/tests/peer_support.hh"
#include "platform/rtsp/include/rtsp/Rtsp.hh"
#include "tests/support/test_support.h"

using namespace rtsp;
using namespace rtsptest;

namespace {

struct SubStats {
  std::string codec;
  long frames = 0;
  double first = 0, last = 0;
  bool rtcp = false, bye = false;
  long backwards = 0;
};

// Parses rtspdump's summary lines.
std::map<std::string, SubStats> parseSummary(const std::string& out, double& wallStart, double& wallEnd) {
  std::map<std::string, SubStats> m;
  std::regex line(R"((\w+)/([\w.-]+) frames=(\d+) first=([\d.]+) last=([\d.]+) rtcp=(\w+) bye=(\w+) .*backwards=(\d+))");
  std::regex wall(R"(wallclock start=(\d+) end=(\d+))");
  std::istringstream is(out);
  std::string l;
  while (std::getline(is, l)) {
    std::smatch s;
    if (std::regex_search(l, s, line)) {
      SubStats st;
      st.codec = s[2];
      st.frames = std::stol(s[3]);
      st.first = std::stod(s[4]);
      st.last = std::stod(s[5]);
      st.rtcp = s[6] == "yes";
      st.bye = s[7] == "yes";
      st.backwards = std::stol(s[8]);
      m[std::string(s[1]) + "/" + st.codec] = st;
    } else if (std::regex_search(l, s, wall)) {
      wallStart = std::stod(s[1]) / 1e6;
      wallEnd = std::stod(s[2]) / 1e6;
    }
  }
  return m;
}

using testsupport::TempDir;

// An in-process session driven to PLAY, counting what the handlers see.
struct Player {
  BasicTaskScheduler sched;
  BasicUsageEnvironment env{sched};
  RTSPClient* client = nullptr;
  MediaSession* session = nullptr;
  std::vector<std::pair<int, std::string>> describe;
  std::vector<int> setup, play;
  int byes = 0, closures = 0;
  std::map<MediaSubsession*, long> frames;
  bool tcp = false;
  Authenticator* auth = nullptr;
  std::vector<MediaSubsession*> subs;
  size_t next = 0;

  class CountSink : public MediaSink {
  public:
    CountSink(UsageEnvironment& e, Player& p, MediaSubsession* s) : MediaSink(e), p_(p), s_(s), buf_(1 << 20) {}
    bool continuePlaying() override {
      return fSource && fSource->getNextFrame(buf_.data(), unsigned(buf_.size()), &after, this,
                                              &MediaSink::onSourceClosure, this);
    }

  private:
    static void after(void* d, unsigned, unsigned, timeval, unsigned) {
      auto* self = static_cast<CountSink*>(d);
      ++self->p_.frames[self->s_];
      self->continuePlaying();
    }
    Player& p_;
    MediaSubsession* s_;
    std::vector<uint8_t> buf_;
  };

  explicit Player(const std::string& url, bool useTcp = false) : tcp(useTcp) {
    env.setOutputStream(nullptr);
    client = Client::make(env, url, this);
  }
  ~Player() { close(); }

  struct Client : RTSPClient {
    Client(UsageEnvironment& e, const std::string& url, Player* p) : RTSPClient(e, url.c_str(), 0, "rtsp_peer_tests", 0, -1), player(p) {}
    static Client* make(UsageEnvironment& e, const std::string& url, Player* p) { return new Client(e, url, p); }
    Player* player;
  };
  static Player& of(RTSPClient* c) { return *static_cast<Client*>(c)->player; }

  void start() { client->sendDescribeCommand(&onDescribe, auth); }
  static void onDescribe(RTSPClient* c, int code, char* text) {
    Player& p = of(c);
    p.describe.emplace_back(code, text);
    if (code != 0) return;
    p.session = MediaSession::createNew(p.env, text);
    if (!p.session) return;
    MediaSubsessionIterator it(*p.session);
    while (auto* s = it.next()) p.subs.push_back(s);
    p.setupNext();
  }
  void setupNext() {
    while (next < subs.size()) {
      MediaSubsession* s = subs[next++];
      if (!s->initiate()) continue;
      client->sendSetupCommand(*s, &onSetup, false, tcp, false, auth);
      return;
    }
    client->sendPlayCommand(*session, &onPlay, 0.0, -1.0, 1.0f, auth);
  }
  static void onSetup(RTSPClient* c, int code, char*) {
    Player& p = of(c);
    p.setup.push_back(code);
    MediaSubsession* s = p.subs[p.next - 1];
    if (code == 0) {
      auto* sink = new CountSink(p.env, p, s);
      s->sink = sink;
      s->rtcpInstance()->setByeHandler([](void* d) { ++static_cast<Player*>(d)->byes; }, &p);
      sink->startPlaying(*s->readSource(), [](void* d) { ++static_cast<Player*>(d)->closures; }, &p);
    }
    p.setupNext();
  }
  static void onPlay(RTSPClient* c, int code, char*) { of(c).play.push_back(code); }

  bool runUntil(const std::function<bool()>& done, double seconds) {
    int64_t end = monotonicUs() + int64_t(seconds * 1e6);
    while (!done() && monotonicUs() < end) sched.SingleStep();
    return done();
  }
  long totalFrames() const {
    long n = 0;
    for (auto& [k, v] : frames) n += v;
    return n;
  }
  void close() {
    for (auto* s : subs) {
      Medium::close(s->sink);
      s->sink = nullptr;
    }
    if (session && client && !play.empty() && play.back() == 0) client->sendTeardownCommand(*session, nullptr);
    Medium::close(session);
    session = nullptr;
    Medium::close(client);
    client = nullptr;
  }
};

}  // namespace

// H.264 + G.711 through rtspdump, over UDP and over TCP: the frames arrive at the served size,
// the audio is the served tone, and the presentation times are sane wall-clock times.
class DumpH264Pcmu : public ::testing::TestWithParam<bool> {};

TEST_P(DumpH264Pcmu, FramesToneAndTimes) {
  bool tcp = GetParam();
  const int sent = 100;
  Peer peer({"--preset", "h264-pcmu", "--frames", std::to_string(sent), "--width", "320", "--height", "240"});
  ASSERT_TRUE(peer.ready());
  TempDir dir;
  std::vector<std::string> cmd = {binDir() + "/rtspdump", peer.url(), "--seconds", "30", "--out", dir.path()};
  if (tcp) cmd.push_back("--tcp");
  RunResult r = run(cmd, 60);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  double ws = 0, we = 0;
  auto subs = parseSummary(r.out, ws, we);
  ASSERT_EQ(subs.size(), 2u) << r.out;
  for (auto& [name, st] : subs) {
    SCOPED_TRACE(name);
    EXPECT_GT(st.frames, 0);
    EXPECT_EQ(st.backwards, 0) << r.out;
    EXPECT_LT(st.first, st.last);
    // Wall-clock times lie within the dump's own run (a second or two for the sender's clock and
    // the first estimate before a sender report): how soon the first picture came is load's business.
    EXPECT_GT(st.first, ws - 2.0);
    EXPECT_LT(st.last, we + 2.0);
    EXPECT_TRUE(st.bye);  // the finite stream ended with BYE
  }

  RunResult probe = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                         "stream=width,height,nb_read_frames", "-of", "default=nw=1",
                         dir / "video-H264.h264"});
  ASSERT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.err, "");
  EXPECT_NE(probe.out.find("width=320"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=240"), std::string::npos) << probe.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(probe.out, m, std::regex(R"(nb_read_frames=(\d+))")));
  EXPECT_GE(std::stoi(m[1]), sent * 95 / 100) << probe.out;

  RunResult sox = run({"sox", "-t", "ul", "-r", "8000", "-c", "1", dir / "audio-PCMU.ulaw", "-n", "stat"});
  ASSERT_EQ(sox.status, 0) << sox.err;
  ASSERT_TRUE(std::regex_search(sox.err, m, std::regex(R"(Rough\s+frequency:\s+(\d+))"))) << sox.err;
  EXPECT_NEAR(std::stoi(m[1]), 440, 15);
  ASSERT_TRUE(std::regex_search(sox.err, m, std::regex(R"(Length \(seconds\):\s+([\d.]+))")));
  EXPECT_GT(std::stod(m[1]), sent / 25.0 * 0.9);
}
INSTANTIATE_TEST_SUITE_P(Transports, DumpH264Pcmu, ::testing::Values(false, true),
                         [](auto& i) { return i.param ? std::string("Tcp") : std::string("Udp"); });

// The other codecs: what rtspdump writes decodes without a single error.
struct CodecCase {
  const char* preset;
  const char* file;
  std::vector<std::string> inputFormat;  // for raw files without a header
  // H.265: the stream is encoded ahead by ffmpeg (libx265) and served from that file in real time.
  // The peer's live x265 encoder falls behind on a machine busy with other work and sends a few
  // pictures, and what this test is about is what arrives, not how fast a camera encodes.
  bool encodedAhead = false;
};
// The case as ctest names it (GoogleTest prints a parameter it cannot print as raw bytes).
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.preset << " into " << c.file; }
class DumpDecodes : public ::testing::TestWithParam<CodecCase> {};

// The peer's arguments for a camera that serves an H.265 stream encoded ahead into a file in dir.
std::vector<std::string> EncodedAheadH265(const TempDir& dir) {
  const std::string file = dir / "ahead.mkv";
  RunResult enc = run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                       "-frames:v", "150", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                       "keyint=25:bframes=0:log-level=error", "-f", "matroska", file},
                      120);
  EXPECT_EQ(enc.status, 0) << enc.err;
  return {"--launch", "filesrc location=" + file +
                          " ! matroskademux ! h265parse config-interval=-1 ! rtph265pay name=pay0 pt=96 config-interval=-1"};
}

TEST_P(DumpDecodes, WithoutErrors) {
  TempDir ahead;
  Peer peer(GetParam().encodedAhead ? EncodedAheadH265(ahead)
                                    : std::vector<std::string>{"--preset", GetParam().preset, "--width", "320",
                                                               "--height", "240"});
  ASSERT_TRUE(peer.ready());
  TempDir dir;
  // Until every stream has a hundred frames (four seconds of each at the peer's rates), however
  // long connecting took: a time asked for would be spent partly on connecting on a busy machine,
  // leaving a second of sound.
  RunResult r = run({binDir() + "/rtspdump", peer.url(), "--seconds", "60", "--frames", "100", "--out", dir.path()}, 90);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string file = dir / GetParam().file;
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error"};
  cmd.insert(cmd.end(), GetParam().inputFormat.begin(), GetParam().inputFormat.end());
  cmd.insert(cmd.end(), {"-i", file, "-f", "null", "-"});
  RunResult dec = run(cmd, 60);
  EXPECT_EQ(dec.status, 0);
  EXPECT_EQ(dec.err, "") << file;
  cmd = {"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1"};
  cmd.insert(cmd.end(), GetParam().inputFormat.begin(), GetParam().inputFormat.end());
  cmd.push_back(file);
  RunResult probe = run(cmd);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(probe.out, m, std::regex(R"(nb_read_frames=(\d+))"))) << probe.out << probe.err;
  EXPECT_GT(std::stoi(m[1]), 10);
}
INSTANTIATE_TEST_SUITE_P(Codecs, DumpDecodes,
                         ::testing::Values(CodecCase{"mjpeg", "video-JPEG.mjpeg", {}},
                                           CodecCase{"mpeg4", "video-MP4V-ES.m4v", {}},
                                           CodecCase{"h264-aac", "audio-MPEG4-GENERIC.aac", {}},
                                           CodecCase{"h265", "video-H265.h265", {}, true},
                                           CodecCase{"h264-pcma", "audio-PCMA.alaw",
                                                     {"-f", "alaw", "-ar", "8000", "-ac", "1"}}),
                         [](auto& i) {
                           std::string n = i.param.preset;
                           for (auto& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Key frames larger than rtspdump's first buffer (a still picture of noise at 1080p, low quantizer):
// each is written whole, none cut, and the file decodes without an error.
TEST(DumpLargeFrames, KeyFramesOverTwoMegabytesAreWrittenWhole) {
  const int frames = 6;
  Peer peer({"--preset", "h264", "--noise", "--quantizer", "1", "--width", "1920", "--height", "1080", "--fps", "5",
             "--frames", std::to_string(frames)});
  ASSERT_TRUE(peer.ready());
  TempDir dir;
  RunResult r = run({binDir() + "/rtspdump", peer.url(), "--tcp", "--seconds", "60", "--out", dir.path()}, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("truncated=0 "), std::string::npos) << r.out;
  const std::string file = dir / "video-H264.h264";
  RunResult dec = run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, 120);
  EXPECT_EQ(dec.err, "");
  RunResult probe = run({"ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", file}, 120);
  std::istringstream sizes(probe.out);
  long largest = 0, count = 0;
  for (long n; sizes >> n; ++count) largest = std::max(largest, n);
  EXPECT_GT(largest, 2100000) << "the peer's key frames are larger than 2.1 MB";
  EXPECT_EQ(count, frames);
}

// Basic and Digest: the right password plays (from the URL or from an authenticator); a wrong one
// reaches the handler as 401, once, and nothing else happens.
struct AuthCase {
  const char* method;
  bool rightPassword;
  bool viaAuthenticator;
};
void PrintTo(const AuthCase& c, std::ostream* os) {
  *os << c.method << (c.rightPassword ? " right" : " wrong") << (c.viaAuthenticator ? " authenticator" : " URL");
}
class Auth : public ::testing::TestWithParam<AuthCase> {};

TEST_P(Auth, RightPlaysWrongYields401) {
  auto c = GetParam();
  Peer peer({"--preset", "h264", "--auth", c.method, "--user", "op", "--password", "s3cret:x"});
  ASSERT_TRUE(peer.ready());
  std::string pass = c.rightPassword ? "s3cret:x" : "wrong";
  Authenticator a("op", pass.c_str());
  std::string encoded = c.rightPassword ? "s3cret%3Ax" : "wrong";
  Player p(c.viaAuthenticator ? peer.url() : peer.url("op:" + encoded));
  if (c.viaAuthenticator) p.auth = &a;
  p.start();
  if (c.rightPassword) {
    ASSERT_TRUE(p.runUntil([&] { return p.totalFrames() > 10; }, 20));
    ASSERT_EQ(p.describe.size(), 1u);
    EXPECT_EQ(p.describe[0].first, 0);
    EXPECT_EQ(p.play, std::vector<int>{0});
  } else {
    ASSERT_TRUE(p.runUntil([&] { return !p.describe.empty(); }, 20));
    p.runUntil([] { return false; }, 1.0);
    ASSERT_EQ(p.describe.size(), 1u);
    EXPECT_EQ(p.describe[0].first, 401);
    EXPECT_TRUE(p.setup.empty());
    EXPECT_TRUE(p.play.empty());
    EXPECT_EQ(p.totalFrames(), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Methods, Auth,
                         ::testing::Values(AuthCase{"basic", true, false}, AuthCase{"basic", false, false},
                                           AuthCase{"digest", true, false}, AuthCase{"digest", false, false},
                                           AuthCase{"digest", true, true}, AuthCase{"digest", false, true}),
                         [](auto& i) {
                           return std::string(i.param.method) + (i.param.rightPassword ? "Right" : "Wrong") +
                                  (i.param.viaAuthenticator ? "Authenticator" : "Url");
                         });

// A TCP-only server refuses UDP at SETUP (the status reaches the handler) and plays over TCP.
TEST(PeerTransport, TcpOnlyServer) {
  Peer peer({"--preset", "h264", "--tcp-only"});
  ASSERT_TRUE(peer.ready());
  {
    Player udp(peer.url(), false);
    udp.start();
    ASSERT_TRUE(udp.runUntil([&] { return !udp.play.empty(); }, 20));
    ASSERT_EQ(udp.setup.size(), 1u);
    EXPECT_GE(udp.setup[0], 400);
  }
  Player tcp(peer.url(), true);
  tcp.start();
  EXPECT_TRUE(tcp.runUntil([&] { return tcp.totalFrames() > 10; }, 20));
  EXPECT_EQ(tcp.setup, std::vector<int>{0});
}

// The finite source ends with RTCP BYE, which reaches the BYE handler of the sub-session.
TEST(PeerBye, FiniteSourceFiresByeHandler) {
  Peer peer({"--preset", "h264", "--frames", "40"});
  ASSERT_TRUE(peer.ready());
  Player p(peer.url());
  p.start();
  EXPECT_TRUE(p.runUntil([&] { return p.byes > 0; }, 30));
  EXPECT_GT(p.totalFrames(), 0);
}

// A server killed mid-stream: the interleaved stream's sources close; after the teardown no socket
// or thread of ours is left.
class PeerKilled : public ::testing::TestWithParam<bool> {};
TEST_P(PeerKilled, LeavesNothingBehind) {
  bool tcp = GetParam();
  Peer peer({"--preset", "h264-pcmu"});
  ASSERT_TRUE(peer.ready());
  int fds = countOpenFds(), threads = countThreads();
  {
    Player p(peer.url(), tcp);
    p.client->setRequestTimeout(5);
    p.start();
    ASSERT_TRUE(p.runUntil([&] { return p.totalFrames() > 20; }, 20));
    EXPECT_GT(countOpenFds(), fds);
    peer.kill();
    if (tcp) EXPECT_TRUE(p.runUntil([&] { return p.closures == 2; }, 10));
    else p.runUntil([] { return false; }, 1.0);
  }
  EXPECT_EQ(countOpenFds(), fds);
  EXPECT_EQ(countThreads(), threads);
}
INSTANTIATE_TEST_SUITE_P(Transports, PeerKilled, ::testing::Values(false, true),
                         [](auto& i) { return i.param ? std::string("Tcp") : std::string("Udp"); });

// A peer that cannot start says why: how it ended and what it wrote to its standard error, which
// a start that failed on a loaded machine left unsaid.
TEST(PeerStart, APeerThatEndsSaysHowAndWhatItWrote) {
  Peer peer({"--preset", "no-such-preset"});
  EXPECT_FALSE(peer.ready());
  EXPECT_NE(peer.why().find("--preset no-such-preset: ended (exit status 2) before it said ready"), std::string::npos)
      << peer.why();
  EXPECT_NE(peer.why().find("usage: trelo-rtsp-peer"), std::string::npos) << peer.why();
  Peer started({"--preset", "h264"});
  ASSERT_TRUE(started.ready()) << started.why();
  EXPECT_EQ(started.why(), "");
}

// Nothing listens: the handler gets a negative errno, asynchronously.
TEST(PeerTransport, RefusedConnectionIsANegativeErrno) {
  int port;
  {
    Peer probe({"--preset", "h264"});
    ASSERT_TRUE(probe.ready());
    port = probe.port();
  }
  Player p("rtsp://127.0.0.1:" + std::to_string(port) + "/stream");
  p.start();
  EXPECT_TRUE(p.describe.empty());
  ASSERT_TRUE(p.runUntil([&] { return !p.describe.empty(); }, 10));
  EXPECT_EQ(p.describe[0].first, -ECONNREFUSED);
}

// A codec without a depacketiser of its own (H.265) still sets up, plays and delivers its packets.
TEST(PeerCodecs, H265OnlySessionPlays) {
  Peer peer({"--preset", "h265", "--width", "320", "--height", "240"});
  ASSERT_TRUE(peer.ready());
  Player p(peer.url());
  p.start();
  EXPECT_TRUE(p.runUntil([&] { return p.totalFrames() > 10; }, 20));
  ASSERT_EQ(p.subs.size(), 1u);
  EXPECT_STREQ(p.subs[0]->codecName(), "H265");
  EXPECT_EQ(p.setup, std::vector<int>{0});
}
