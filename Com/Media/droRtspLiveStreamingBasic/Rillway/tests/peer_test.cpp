// The RTSP source against the GStreamer test peer: event order per codec, reconnection, the
// alternate URL, authentication, and the probe's dumps read back with ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "common/mediaif/IRillway.h"
#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/tools/RecordingElement.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "platform/gui/text.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/tests/refusing_port.h"
#include "tests/support/processor_wait.h"
#include "tests/support/test_support.h"

using rtsptest::Peer;

namespace {

class Channel {
 public:
  // videoDump: where the video payloads go as an elementary stream ("" for nowhere).
  explicit Channel(const std::string& videoDump = "")
      : video(com::MakeObject<CRecordingElement>("video", nullptr, videoDump).Detach()) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(CoCreateInstance(CLSID_RillwayLive555, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaFilter,
                               reinterpret_cast<void**>(&source)),
              S_OK);
    EXPECT_EQ(CMirel::CreateInstance(nullptr, IID_IMirel, reinterpret_cast<void**>(&mirel)), S_OK);
    if (!source || !mirel) return;
    source->QueryInterface(IID_IRTSPManager, reinterpret_cast<void**>(&manager));
    source->Initialize(mirel);
    manager->SetChannelEventSink(sink);
  }
  ~Channel() {
    if (manager) manager->Release();
    if (source) source->Release();
    video->Release();
    audio->Release();
    recorder->Release();
    sink->Release();
    if (mirel) mirel->Release();
    CoUninitialize();
  }
  // Ends the connection and closes the video dump.
  void Close() {
    if (manager) manager->Release();
    if (source) source->Release();
    manager = nullptr;
    source = nullptr;
    video->CloseDump();
  }
  void Subscribe() {
    uint32_t c;
    ASSERT_EQ(source->ConnectTo(0, st_video, video, &c), S_OK);
    ASSERT_EQ(source->ConnectTo(0, st_audio, audio, &c), S_OK);
  }
  // A recorder's subscription: video and audio in one.
  void SubscribeRecorder() {
    uint32_t c;
    ASSERT_EQ(source->ConnectTo(0, static_cast<stream_type_t>(st_video | st_audio), recorder, &c), S_OK);
  }
  HRESULT Open(const std::string& url, eConnectionType type = UDPFirst, int timeout = 15) {
    std::u16string w = text::Utf8ToUtf16(url);
    BSTR b = SysAllocString(w.c_str());
    HRESULT hr = manager->OpenChannel(0, b, type, TRUE, timeout, FALSE);
    SysFreeString(b);
    return hr;
  }
  IMediaFilter* source = nullptr;
  IRTSPManager* manager = nullptr;
  IMirel* mirel = nullptr;
  CRecordingElement* video;
  CRecordingElement* audio = com::MakeObject<CRecordingElement>("audio").Detach();
  CRecordingElement* recorder = com::MakeObject<CRecordingElement>("recorder").Detach();
  CRecordingEventSink* sink = com::MakeObject<CRecordingEventSink>().Detach();
};

size_t Payloads(const std::vector<RecordedEvent>& ev) {
  size_t n = 0;
  for (auto& e : ev) n += e.mdtype == mdt_write_payload;
  return n;
}

// How each video payload begins: an H.264 unit behind exactly one start code (the source adds
// it), MPEG-4 and JPEG as the camera sent them (their own start code, the image's start marker).
void ExpectVideoFraming(const std::vector<uint8_t>& head, uint32_t encoding, size_t index) {
  SCOPED_TRACE(::testing::Message() << "payload " << index);
  if (encoding == kEncodingH264) {
    ASSERT_GE(head.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_NE(head[4] & 0x1F, 0);  // a unit's header, not a second start code
  } else if (encoding == kEncodingMpeg4) {
    ASSERT_GE(head.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.begin() + 3), (std::vector<uint8_t>{0, 0, 1}));
  } else if (encoding == kEncodingMjpeg) {
    ASSERT_GE(head.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.begin() + 2), (std::vector<uint8_t>{0xFF, 0xD8}));
  }
}

// start, init-session, set-encoding, [set-config], then payloads; the first one decodable.
void ExpectStreamOrder(const std::vector<RecordedEvent>& ev, uint32_t encoding, bool hasConfig, bool video,
                       const char* what) {
  SCOPED_TRACE(what);
  size_t i = 0;
  ASSERT_GT(ev.size(), 4u);
  EXPECT_EQ(ev[i++].mdtype, mdt_start);
  EXPECT_EQ(ev[i].mdtype, mdt_setup);
  EXPECT_EQ(ev[i].action, sa_init_session);
  EXPECT_EQ(ev[i].noAudio, 0);
  EXPECT_EQ(ev[i].session, 0);
  uint64_t initTime = ev[i++].initStreamTime;
  EXPECT_EQ(ev[i].action, sa_set_encoding);
  EXPECT_EQ(ev[i++].encoding, encoding);
  if (hasConfig) {
    EXPECT_EQ(ev[i].action, sa_set_config);
    if (encoding == kEncodingH264) {
      ASSERT_GE(ev[i].bytes.size(), 5u);
      const uint8_t head[] = {0, 0, 0, 1, 0x67};
      EXPECT_TRUE(std::equal(head, head + 5, ev[i].bytes.begin()));
    } else if (!video) {
      EXPECT_EQ(ev[i].size, 24u);
    }
    ++i;
  }
  ASSERT_LT(i, ev.size());
  EXPECT_EQ(ev[i].mdtype, mdt_write_payload);
  EXPECT_EQ(ev[i].pts, initTime);
  if (video)
    EXPECT_TRUE(ev[i].frameType == ft_idr || ev[i].frameType == ft_decoder_data) << ev[i].frameType;
  else
    EXPECT_EQ(ev[i].frameType, ft_audio);
  uint64_t last = 0;
  for (; i < ev.size(); ++i) {
    EXPECT_EQ(ev[i].mdtype, mdt_write_payload) << i;
    EXPECT_GE(ev[i].pts + 66, last);
    last = std::max(last, ev[i].pts);
    if (video) ExpectVideoFraming(ev[i].bytes, encoding, i);
  }
}

struct Preset {
  const char* name;
  uint32_t videoEncoding;
  uint32_t audioEncoding;  // 0: no audio
  bool audioConfig;
};
// The case as ctest names it (GoogleTest prints a parameter it cannot print as raw bytes).
void PrintTo(const Preset& p, std::ostream* os) { *os << p.name; }

class PresetTest : public ::testing::TestWithParam<Preset> {};

TEST_P(PresetTest, EventsFollowTheDeliveryOrder) {
  const Preset& p = GetParam();
  Peer peer({"--preset", p.name});
  ASSERT_TRUE(peer.ready());
  Channel ch;
  ch.Subscribe();
  ASSERT_EQ(ch.Open(peer.url()), S_OK);
  ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 1, 30000));
  EXPECT_EQ(ch.manager->WaitForChannelReady(1000), S_OK);
  ASSERT_TRUE(ch.video->WaitFor([](auto& ev) { return Payloads(ev) >= 30; }, 30000));
  if (p.audioEncoding) {
    ASSERT_TRUE(ch.audio->WaitFor([](auto& ev) { return Payloads(ev) >= 10; }, 30000));
  }
  stream_type_t types{};
  EXPECT_EQ(ch.manager->QueryAvailableStreamTypes(&types), S_OK);
  EXPECT_EQ(types, p.audioEncoding ? st_video | st_audio : st_video);
  uint32_t freq = 0;
  EXPECT_EQ(ch.manager->QueryTimestampFrequency(st_video, &freq), S_OK);
  EXPECT_EQ(freq, 90000u);
  ExpectStreamOrder(ch.video->Events(), p.videoEncoding, p.videoEncoding != kEncodingMjpeg, true, "video");
  auto audio = ch.audio->Events();
  if (p.audioEncoding) {
    ExpectStreamOrder(audio, p.audioEncoding, true, false, "audio");
  } else {
    // The audio decoder learns that only the clock runs.
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[1].noAudio, 1);
  }
  EXPECT_EQ(ch.sink->Count(ChannelConnected), 1u);
  EXPECT_EQ(ch.sink->Count(ChannelAutoReconnecting), 0u);
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetTest,
                         ::testing::Values(Preset{"h264-pcmu", kEncodingH264, kEncodingUlaw, true},
                                           Preset{"h264-pcma", kEncodingH264, kEncodingAlaw, true},
                                           Preset{"h264-aac", kEncodingH264, kEncodingAac, true},
                                           Preset{"mjpeg", kEncodingMjpeg, 0, false},
                                           Preset{"mpeg4", kEncodingMpeg4, 0, false}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// The state the source answers for one stream, and the codec it names.
void ExpectStreamState(IRTSPStreamState* state, stream_type_t type, eStreamState expected, const char16_t* codec) {
  eStreamState s = StreamAbsent;
  BSTR name = nullptr;
  ASSERT_EQ(state->QueryStreamState(type, &s, &name), S_OK);
  EXPECT_EQ(s, expected);
  EXPECT_EQ(std::u16string(name ? name : u""), codec);
  SysFreeString(name);
}

// A stream whose codec the client cannot decode connects, reaches no decoder, and says so: a channel
// event after ChannelConnected and the stream's state, while the other stream plays.
TEST(RillwayPeer, UnsupportedCodecIsReportedNotSilent) {
  Peer peer({"--preset", "h264-latm"});
  ASSERT_TRUE(peer.ready());
  Channel ch;
  ch.Subscribe();
  ch.SubscribeRecorder();
  ASSERT_EQ(ch.Open(peer.url(), UsingTCP), S_OK);
  ASSERT_TRUE(ch.sink->WaitFor(AudioCodecNotSupported, 1, 30000));
  auto events = ch.sink->Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].type, ChannelConnected);
  EXPECT_EQ(events[1].type, AudioCodecNotSupported);
  ASSERT_TRUE(ch.video->WaitFor([](auto& ev) { return Payloads(ev) >= 10; }, 20000));
  EXPECT_EQ(Payloads(ch.audio->Events()), 0u);
  for (auto& e : ch.recorder->Events()) EXPECT_FALSE(e.stype == st_audio && e.mdtype == mdt_write_payload);

  ComPtr<IRTSPStreamState> state;
  ASSERT_EQ(ch.source->QueryInterface(IID_IRTSPStreamState, state.put_void()), S_OK);
  ExpectStreamState(state.get(), st_audio, StreamCodecNotSupported, u"MP4A-LATM");
  ExpectStreamState(state.get(), st_video, StreamPlaying, u"H264");
  eStreamState s = StreamAbsent;
  EXPECT_EQ(state->QueryStreamState(st_other, &s, nullptr), E_INVALIDARG);
  stream_type_t types{};
  EXPECT_EQ(ch.manager->QueryAvailableStreamTypes(&types), S_OK);
  EXPECT_EQ(types, st_video);
  EXPECT_EQ(state->QueryRecordedStreams(&types), S_OK);
  EXPECT_EQ(types, st_video);
}

// An H.265 camera plays like an H.264 one: the decoder and the recorder both get its encoding, its
// parameter sets (VPS first) and its pictures from one a decoder can start from; nothing says
// the codec is not supported.
TEST(RillwayPeer, H265IsShownAndRecorded) {
  Peer peer({"--preset", "h265-pcmu"});
  ASSERT_TRUE(peer.ready());
  Channel ch;
  ch.Subscribe();
  ch.SubscribeRecorder();
  ASSERT_EQ(ch.Open(peer.url(), UsingTCP), S_OK);
  ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 1, 30000));
  for (CRecordingElement* to : {ch.video, ch.recorder}) {
    ASSERT_TRUE(to->WaitFor(
        [](auto& ev) {
          size_t n = 0;
          for (auto& e : ev) n += e.mdtype == mdt_write_payload && e.stype == st_video;
          return n >= 10;
        },
        20000));
    bool encoding = false, config = false, keyFirst = false, seenPayload = false;
    for (auto& e : to->Events()) {
      if (e.stype != st_video) continue;
      if (e.mdtype == mdt_setup && e.action == sa_set_encoding) encoding = e.encoding == kEncodingH265;
      if (e.mdtype == mdt_setup && e.action == sa_set_config)
        config = e.bytes.size() > 5 && e.bytes[3] == 1 && ((e.bytes[4] >> 1) & 0x3F) == 32;
      if (e.mdtype == mdt_write_payload && !seenPayload) {
        seenPayload = true;
        keyFirst = e.frameType == ft_idr || e.frameType == ft_decoder_data;
      }
    }
    EXPECT_TRUE(encoding);
    EXPECT_TRUE(config);
    EXPECT_TRUE(keyFirst) << "the stream starts at a picture a decoder can start from";
  }
  for (auto& e : ch.sink->Events()) EXPECT_NE(e.type, VideoCodecNotSupported);
  ComPtr<IRTSPStreamState> state;
  ASSERT_EQ(ch.source->QueryInterface(IID_IRTSPStreamState, state.put_void()), S_OK);
  ExpectStreamState(state.get(), st_video, StreamPlaying, u"H265");
  stream_type_t types{};
  EXPECT_EQ(ch.manager->QueryAvailableStreamTypes(&types), S_OK);
  EXPECT_EQ(types, static_cast<stream_type_t>(st_video | st_audio));
}

// A camera that sends sound alone: the recorder starts on the sound (there is no video to wait for),
// with start, the session, the encoding and its configuration; the video decoder gets nothing.
TEST(RillwayPeer, SoundAloneReachesTheRecorder) {
  Peer peer({"--preset", "pcmu"});
  ASSERT_TRUE(peer.ready());
  Channel ch;
  ch.Subscribe();
  ch.SubscribeRecorder();
  ASSERT_EQ(ch.Open(peer.url(), UsingTCP), S_OK);
  ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 1, 30000));
  ASSERT_TRUE(ch.recorder->WaitFor([](auto& ev) { return Payloads(ev) >= 20; }, 20000));
  ExpectStreamOrder(ch.recorder->Events(), kEncodingUlaw, true, false, "recorder");
  EXPECT_EQ(Payloads(ch.video->Events()), 0u);
  ComPtr<IRTSPStreamState> state;
  ASSERT_EQ(ch.source->QueryInterface(IID_IRTSPStreamState, state.put_void()), S_OK);
  eStreamState s = StreamPlaying;
  ASSERT_EQ(state->QueryStreamState(st_video, &s, nullptr), S_OK);
  EXPECT_EQ(s, StreamAbsent);
  stream_type_t types{};
  EXPECT_EQ(state->QueryRecordedStreams(&types), S_OK);
  EXPECT_EQ(types, st_audio);
}

// Delivered video payloads that carry a picture (slices, not parameter sets or SEI).
std::vector<RecordedEvent> Slices(const std::vector<RecordedEvent>& ev) {
  std::vector<RecordedEvent> out;
  for (auto& e : ev) {
    if (e.mdtype != mdt_write_payload || e.bytes.size() < 5) continue;
    int nal = e.bytes[4] & 0x1F;
    if (nal == 1 || nal == 5) out.push_back(e);
  }
  return out;
}

// What FFmpeg makes of an elementary stream: its error lines and the pictures it decodes.
struct Decoded {
  std::string errors;
  int pictures = 0;
};
Decoded Decode(const std::string& file) {
  Decoded d;
  d.errors = rtsptest::run({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, 120).err;
  auto probe = rtsptest::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=nb_read_frames", "-of", "csv=p=0", file},
                             120);
  d.pictures = std::atoi(probe.out.c_str());
  return d;
}

// A finite stream of the peer played over TCP to its end (the camera's BYE, or silence): what the
// video subscriber was given, and what FFmpeg makes of it.
struct Played {
  std::vector<RecordedEvent> video;
  Decoded decoded;
};
void PlayToTheEnd(const std::vector<std::string>& peerArgs, Played* out) {
  testsupport::TempDir dir;
  Peer peer(peerArgs);
  ASSERT_TRUE(peer.ready());
  const std::string dump = dir / "video.h264";
  {
    Channel ch(dump);
    ch.Subscribe();
    ASSERT_EQ(ch.Open(peer.url(), UsingTCP), S_OK);
    ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 1, 30000));
    size_t seen = 0;
    for (int quiet = 0, i = 0; i < 600 && quiet < 30 && ch.sink->Count(ChannelDisconnected) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      size_t now = ch.video->Count(mdt_write_payload);
      quiet = now == seen && now > 0 ? quiet + 1 : 0;
      seen = now;
    }
    out->video = ch.video->Events();
    ch.Close();
  }
  out->decoded = Decode(dump);
}

// A main-profile camera with B-frames, two between references: every picture arrives whole, in the
// order the camera sends it, with the time it is shown at, and the stream decodes without an error.
TEST(RillwayPeer, BFramesArriveWholeWithTheTimesTheyAreShownAt) {
  const int frames = 100;
  Played p;
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd({"--preset", "h264", "--bframes", "2", "--frames", std::to_string(frames),
                                        "--width", "320", "--height", "240"},
                                       &p));
  std::set<uint64_t> times;
  size_t steppedBack = 0;
  uint64_t latest = 0;
  for (auto& e : Slices(p.video)) {
    times.insert(e.pts);
    steppedBack += e.pts < latest;
    latest = std::max(latest, e.pts);
  }
  EXPECT_GT(steppedBack, size_t(frames) / 3) << "B-frames are shown before the pictures sent ahead of them";
  EXPECT_EQ(times.size(), size_t(frames)) << "every picture the camera sent";
  // One picture every 40 ms, each at its own time.
  for (auto it = std::next(times.begin()); it != times.end(); ++it)
    EXPECT_NEAR(double(*it - *std::prev(it)), 40.0, 2.0) << *it;
  EXPECT_EQ(p.decoded.errors, "");
  EXPECT_EQ(size_t(p.decoded.pictures), times.size());
}

// A camera whose key frames are larger than a megabyte (a still picture of noise at a low
// quantizer): each arrives whole and decodes; none is delivered cut.
TEST(RillwayPeer, KeyFramesOverAMegabyteArriveWhole) {
  const int frames = 30;
  Played p;
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd({"--preset", "h264", "--noise", "--quantizer", "6", "--width", "1280",
                                        "--height", "720", "--fps", "10", "--frames", std::to_string(frames)},
                                       &p));
  size_t big = 0;
  for (auto& e : Slices(p.video)) big += e.frameType == ft_idr && e.size > 1000000;
  EXPECT_GE(big, 2u) << "key frames of more than 1,000,000 bytes";
  EXPECT_EQ(p.decoded.errors, "");
  EXPECT_EQ(p.decoded.pictures, frames);
}

// The camera's own port refuses: the alternate URL on port 5540 is tried at once, as the next attempt.
TEST(RillwayPeer, AlternatePortIsTriedRightAfterTheOwnPortRefuses) {
  AlternatePortTurn turn;
  Peer peer({"--port", "5540", "--tcp-only"});
  if (!peer.ready()) GTEST_SKIP() << "port 5540 is not free here";
  RefusingPort closed;
  Channel ch;
  ch.Subscribe();
  const testsupport::WorkStopwatch opened;  // a loaded machine's wait for a processor not counted
  ASSERT_EQ(ch.Open("rtsp://127.0.0.1:" + std::to_string(closed.port()) + "/stream", TCPFirst, 10), S_OK);
  ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 1, 40000));
  EXPECT_EQ(ch.sink->Count(ChannelAutoReconnecting), 1u);
  EXPECT_LT(opened.ElapsedMs(), 9000) << "well within the time-out";
  ASSERT_TRUE(ch.video->WaitFor([](auto& ev) { return Payloads(ev) >= 5; }, 20000));
}

// A private address of the test's own network for a camera (on its loopback, so nothing leaves it).
// enter: a network of its own first (else the one the thread is in already).
bool PrivateCameraAddress(const char* address, std::string* why, bool enter = true) {
  if (enter && !testsupport::EnterOwnNetwork(why)) return false;
  const rtsptest::RunResult r = rtsptest::run({"ip", "addr", "add", std::string(address) + "/32", "dev", "lo"}, 20);
  if (r.status != 0) *why = "ip addr add failed: " + r.err;
  return r.status == 0;
}

// A camera that refuses RTP over UDP (461 Unsupported Transport, as one set to TCP only answers):
// the same attempt asks for the streams again over the RTSP connection, and pictures come without
// a second attempt, whether UDP was tried first, asked for alone, or chosen by a private address.
TEST(RillwayPeer, UdpRefusedGoesOnOverTcpInTheSameAttempt) {
  struct Case {
    eConnectionType transport;
    const char* address;
  } cases[] = {{UDPFirst, "127.0.0.1"}, {UsingUDP, "127.0.0.1"}, {DecidedByIP, "10.77.0.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "transport " << int(c.transport) << " to " << c.address);
    std::string why;
    if (std::string(c.address) != "127.0.0.1" && !PrivateCameraAddress(c.address, &why)) GTEST_SKIP() << why;
    Peer peer({"--preset", "h264-pcmu", "--tcp-only", "--address", c.address});
    ASSERT_TRUE(peer.ready());
    Channel ch;
    ch.Subscribe();
    ASSERT_EQ(ch.Open(peer.url(), c.transport, 10), S_OK);
    ASSERT_TRUE(ch.video->WaitFor([](auto& ev) { return Payloads(ev) >= 10; }, 30000));
    ASSERT_TRUE(ch.audio->WaitFor([](auto& ev) { return Payloads(ev) >= 10; }, 30000));
    EXPECT_EQ(ch.sink->Count(ChannelConnected), 1u);
    EXPECT_EQ(ch.sink->Count(ChannelAutoReconnecting), 0u) << "the attempt that was refused went on";
  }
}

// Datagrams that never arrive (a firewall drops every UDP packet): the attempt that played over UDP
// ends a few seconds after PLAY, and the next one, over TCP, brings the pictures.
TEST(RillwayPeer, UdpThatPassesNothingGivesWayToTcpOnTheNextAttempt) {
  rtsptest::LossyLoopback firewall(1000);
  if (!firewall.ok()) GTEST_SKIP() << firewall.why();
  Peer peer({"--preset", "h264-pcmu"});
  ASSERT_TRUE(peer.ready());
  Channel ch;
  ch.Subscribe();
  ASSERT_EQ(ch.Open(peer.url(), UsingUDP, 15), S_OK);
  ASSERT_TRUE(ch.video->WaitFor([](auto& ev) { return Payloads(ev) >= 10; }, 40000));
  EXPECT_EQ(ch.sink->Count(ChannelAutoReconnecting), 1u) << "one attempt over UDP, then TCP";
  EXPECT_EQ(ch.sink->Count(ChannelConnected), 2u);
  // The channel keeps TCP: a camera that restarts is reached over it again, with no UDP try between.
  ASSERT_TRUE(peer.goDown());
  ASSERT_TRUE(ch.sink->WaitFor(ChannelDisconnected, 2, 30000));
  ASSERT_TRUE(peer.comeBack());
  ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 3, 40000));
  const size_t before = ch.video->Count(mdt_write_payload);
  ASSERT_TRUE(ch.video->WaitFor([before](auto& ev) { return Payloads(ev) >= before + 10; }, 30000));
  EXPECT_EQ(ch.sink->Count(ChannelConnected), 3u) << "no UDP attempt that played without pictures";
}

TEST(RillwayPeer, WrongPasswordAsksForAuthenticationThenConnects) {
  Peer peer({"--auth", "digest", "--user", "op", "--password", "right"});
  ASSERT_TRUE(peer.ready());
  Channel ch;
  ch.Subscribe();
  ASSERT_EQ(ch.manager->Authenticate("op", "wrong", 128), S_OK);
  ASSERT_EQ(ch.Open(peer.url(), UsingTCP, 2), S_OK);
  ASSERT_TRUE(ch.sink->WaitFor(NeedAuthentication, 1, 20000));
  EXPECT_EQ(ch.sink->Count(ChannelConnected), 0u);
  ASSERT_EQ(ch.manager->Authenticate("op", "right", 128), S_OK);
  ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 1, 30000));
}

// A camera that restarts (its port refuses meanwhile, its sessions are gone) plays again within
// seconds of its return, whether it was away for less than the time-out (10 s, as the client sets
// it) or longer, over either transport; meanwhile attempts follow each other at most a couple of
// seconds apart.
TEST(RillwayPeer, ACameraThatRestartsPlaysAgainWithinSecondsOfItsReturn) {
  struct Case {
    eConnectionType transport;
    int outageS;
  } cases[] = {{UDPFirst, 3}, {UDPFirst, 12}, {UsingTCP, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "transport " << int(c.transport) << ", away " << c.outageS << " s");
    // An address of its own: the attempts on the alternate port reach no other test's camera there.
    Peer peer({"--preset", "h264-pcmu", "--address", "127.0.0.2"});
    ASSERT_TRUE(peer.ready());
    Channel ch;
    ch.Subscribe();
    ASSERT_EQ(ch.Open(peer.url(), c.transport, 10), S_OK);
    ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 1, 30000));
    ASSERT_TRUE(ch.video->WaitFor([](auto& ev) { return Payloads(ev) >= 5; }, 20000));
    ASSERT_TRUE(peer.goDown());
    std::this_thread::sleep_for(std::chrono::seconds(c.outageS));
    const size_t triesWhileAway = ch.sink->Count(ChannelAutoReconnecting);
    ASSERT_TRUE(peer.comeBack());
    // The attempts' spacing counts whole, a loaded machine's wait for a processor does not,
    // whether it held this process or the camera.
    const testsupport::WorkStopwatch back({peer.pid()});
    // The new session's first picture: start and set-up again, with the next session number.
    ASSERT_TRUE(ch.video->WaitFor(
        [](auto& ev) {
          bool newSession = false;
          for (auto& e : ev) {
            if (e.mdtype == mdt_setup && e.action == sa_init_session && e.session == 1) newSession = true;
            if (newSession && e.mdtype == mdt_write_payload) return true;
          }
          return false;
        },
        30000));
    const int64_t took = back.ElapsedMs();
    RecordProperty("return_ms_" + std::to_string(int(c.transport)) + "_" + std::to_string(c.outageS), int(took));
    EXPECT_LT(took, 5000) << "pictures within 5 s of the camera's return";
    EXPECT_EQ(ch.sink->Count(ChannelDisconnected), 1u);
    EXPECT_EQ(ch.sink->Count(ChannelConnected), 2u);
    // The subscribers were stopped in between: flush then stop.
    auto vev = ch.video->Events();
    bool stopped = false;
    for (size_t i = 1; i < vev.size(); ++i)
      if (vev[i].mdtype == mdt_stop && vev[i - 1].mdtype == mdt_flush) stopped = true;
    EXPECT_TRUE(stopped);
    if (c.outageS > 10) {
      // Refused: the own port and the alternate one in turn, a pause of at most 2 s between rounds.
      EXPECT_GE(triesWhileAway, 4u);
      std::vector<uint64_t> at;
      for (auto& e : ch.sink->Events())
        if (e.type == ChannelAutoReconnecting) at.push_back(e.atMs);
      for (size_t i = 1; i < at.size(); ++i) EXPECT_LE(at[i] - at[i - 1], 4000u) << i;  // loose for a loaded machine
    }
  }
}

// A camera that sends its clients elsewhere (302, on the same host): the source follows the
// redirect, and the channel's credentials answer the new server's challenge.
TEST(RillwayPeer, RedirectedCameraConnects) {
  Peer peer({"--preset", "h264", "--auth", "digest", "--user", "op", "--password", "right"});
  ASSERT_TRUE(peer.ready());
  // One redirect for every attempt a loaded machine might need.
  rtsptest::ScriptedServer camera(std::vector<std::string>(
      4, "RTSP/1.0 302 Moved Temporarily\r\nCSeq: %CSEQ%\r\nLocation: " + peer.url() + "\r\n\r\n"));
  Channel ch;
  ch.Subscribe();
  ASSERT_EQ(ch.manager->Authenticate("op", "right", 128), S_OK);
  ASSERT_EQ(ch.Open("rtsp://127.0.0.1:" + std::to_string(camera.port) + "/live", UsingTCP, 10), S_OK);
  ASSERT_TRUE(ch.sink->WaitFor(ChannelConnected, 1, 30000));
  EXPECT_EQ(ch.sink->Count(NeedAuthentication), 0u);
  ASSERT_TRUE(ch.video->WaitFor([](auto& ev) { return Payloads(ev) >= 5; }, 20000));
  EXPECT_EQ(camera.requests().front().rfind("DESCRIBE ", 0), 0u);
}

// The probe end to end: dumps decodable by ffprobe, no password in any output line.
TEST(RillwayProbe, DumpsDecodeAndTracesHideThePassword) {
  struct Case {
    const char* preset;
    const char* file;
    const char* codec;
  } cases[] = {{"h264-pcmu", "video.h264", "h264"}, {"mpeg4", "video.m4v", "mpeg4"}, {"mjpeg", "video.mjpeg", "mjpeg"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.preset);
    Peer peer({"--preset", c.preset, "--auth", "basic", "--user", "op", "--password", "Sup3rS3cret"});
    ASSERT_TRUE(peer.ready());
    testsupport::TempDir dir;
    auto r = rtsptest::run({rtsptest::binDir() + "/rillway-probe", peer.url("op:Sup3rS3cret"), "--seconds", "6",
                            "--out", dir.path()},
                           60);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Sup3rS3cret"), std::string::npos);
    EXPECT_EQ(r.err.find("Sup3rS3cret"), std::string::npos);
    EXPECT_NE(r.out.find("op:***@"), std::string::npos);
    EXPECT_NE(r.out.find("[channel 0] ChannelConnected"), std::string::npos);
    EXPECT_NE(r.out.find("[video] start"), std::string::npos);
    std::string file = dir / c.file;
    ASSERT_TRUE(std::filesystem::exists(file)) << r.out;
    auto probe = rtsptest::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,nb_read_frames", "-of", "csv=p=0", file},
                               60);
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out.rfind(c.codec, 0), 0u) << probe.out;
    int frames = std::atoi(probe.out.substr(probe.out.find(',') + 1).c_str());
    EXPECT_GE(frames, 10) << probe.out;
  }
}

// A camera whose sound the client cannot decode: the operator reads so at the default log level.
TEST(RillwayProbe, UnsupportedCodecIsAWarning) {
  Peer peer({"--preset", "h264-latm"});
  ASSERT_TRUE(peer.ready());
  auto r = rtsptest::run({rtsptest::binDir() + "/rillway-probe", peer.url(), "--conn", "tcp", "--seconds", "4"}, 60);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[channel 0] AudioCodecNotSupported"), std::string::npos) << r.out;
  bool warned = false;
  for (size_t at = 0; (at = r.err.find("Codec not supported: MP4A-LATM", at)) != std::string::npos; ++at) {
    const size_t line = r.err.rfind('\n', at);
    warned = warned || r.err.find(" W] ", line == std::string::npos ? 0 : line) < at;
  }
  EXPECT_TRUE(warned) << r.err;
}

// The probe's trace says which transport the attempts use and why: the address's choice, the
// camera's refusal of UDP (the attempt goes on), datagrams that never arrive (the next attempt).
TEST(RillwayProbe, TracesSayWhichTransportAndWhy) {
  struct Case {
    const char* what;
    const char* conn;
    bool tcpOnly;     // the camera refuses UDP
    bool dropUdp;     // a firewall drops every datagram
    std::vector<std::string> lines;
  } cases[] = {
      {"a private address chooses UDP, the camera refuses it", "by-address", true, false,
       {"RTP over UDP: the camera's address 10.77.0.1 is private",
        "RTP over UDP gives way to RTP over the RTSP connection (TCP) until the channel is opened again: the camera "
        "refused RTP over UDP (461"}},
      {"datagrams do not pass", "udp-first", false, true,
       {"RTP over UDP: the channel tries UDP first",
        "RTP over UDP gives way to RTP over the RTSP connection (TCP) until the channel is opened again: no RTP packet "
        "came over UDP within 3 s of PLAY",
        "RTP over the RTSP connection (TCP): no RTP packet came over UDP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    std::unique_ptr<rtsptest::LossyLoopback> firewall;
    if (c.dropUdp) {
      firewall = std::make_unique<rtsptest::LossyLoopback>(1000);
      if (!firewall->ok()) GTEST_SKIP() << firewall->why();
    }
    if (!PrivateCameraAddress("10.77.0.1", &why, !firewall)) GTEST_SKIP() << why;
    std::vector<std::string> args = {"--preset", "h264", "--address", "10.77.0.1"};
    if (c.tcpOnly) args.push_back("--tcp-only");
    Peer peer(args);
    ASSERT_TRUE(peer.ready());
    auto r = rtsptest::run({rtsptest::binDir() + "/rillway-probe", peer.url(), "--conn", c.conn, "--seconds", "15"}, 90);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("video-payloads=0"), std::string::npos) << r.out;
  }
}

// Failed attempts (refused, retried on the alternate URL) trace the URL without its password too.
TEST(RillwayProbe, FailedAttemptsHideThePassword) {
  AlternatePortTurn turn;  // the alternate URL must be refused too, not reach another test's camera
  RefusingPort closed;
  std::string url = "rtsp://op:Sup3rS3cret@127.0.0.1:" + std::to_string(closed.port()) + "/stream";
  // A refused attempt is followed by the next at once; the run leaves room for a loaded machine.
  auto r = rtsptest::run({rtsptest::binDir() + "/rillway-probe", url, "--timeout", "1", "--seconds", "10"}, 60);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("Sup3rS3cret"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Sup3rS3cret"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("[channel 0] ChannelAutoReconnecting"), std::string::npos) << r.out;
}

}  // namespace
