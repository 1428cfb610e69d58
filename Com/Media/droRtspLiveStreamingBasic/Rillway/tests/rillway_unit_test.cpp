// URL parsing and the alternate URL, the reconnection plan, the frame-time rules, codec details.
#include <gtest/gtest.h>

#include <thread>

#include "Com/Media/droRtspLiveStreamingBasic/Rillway/RillwayBase.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/Session.h"

namespace {

struct UrlCase {
  const char* url;
  bool parses;
  const char* alternate;
};

TEST(RtspUrl, AlternateUrlTable) {
  const std::string longUrl = "rtsp://cam/" + std::string(260, 'a');
  const UrlCase cases[] = {
      {"rtsp://cam/stream1", true, "rtsp://cam:5540/stream1"},
      {"rtsp://cam:554/live", true, "rtsp://cam:5540/live"},
      {"rtsp://cam:5540/live", true, "rtsp://cam:5540/live"},
      {"rtsp://user:pw@cam/live", true, "rtsp://user:pw@cam:5540/live"},
      {"rtsp://user:pw@cam:554/a/b?x=1", true, "rtsp://user:pw@cam:5540/a/b?x=1"},
      {"RTSP://Cam:80/x", true, "rtsp://Cam:5540/x"},
      {"rtsp://cam:abc/x", true, "rtsp://cam:5540/x"},
      {"rtsp://cam", false, "rtsp://cam"},
      {"http://cam/x", false, "http://cam/x"},
      {"", false, ""},
      {longUrl.c_str(), false, longUrl.c_str()},
  };
  for (const auto& c : cases) {
    CRtspUrl u;
    EXPECT_EQ(SUCCEEDED(u.Parse(c.url)), c.parses) << c.url;
    EXPECT_EQ(AlternateUrl(c.url), c.alternate) << c.url;
  }
}

TEST(RtspUrl, FieldsAndBuildForms) {
  CRtspUrl u;
  ASSERT_EQ(u.Parse("xx rtsp://a:b@host:8554/path/more"), S_OK);
  EXPECT_EQ(u.credentials, "a:b");
  EXPECT_EQ(u.host, "host");
  EXPECT_EQ(u.port, 8554);
  EXPECT_EQ(u.path, "path/more");
  EXPECT_STREQ(u.Build(0), "rtsp://a:b@host/path/more");
  EXPECT_STREQ(u.Build(8554), "xx rtsp://a:b@host:8554/path/more");  // same port: the text as given
  ASSERT_EQ(u.Parse("rtsp://host/p"), S_OK);
  EXPECT_STREQ(u.Build(0), "rtsp://host/p");
  EXPECT_EQ(u.Parse(nullptr), E_FAIL);
  EXPECT_EQ(u.Build(1), nullptr);
}

// Where and when the next attempt goes, for a run of attempts that ended one way or another.
TEST(ReconnectPlan, OwnPortFirstAlternateOnlyAfterARefusalShortCappedBackOff) {
  using E = AttemptEnd;
  struct Case {
    const char* what;
    std::vector<E> ends;
    const char* expected;  // per attempt after each end: delay in ms, g/a (given/alternate URL), + when the transport swaps
  } cases[] = {
      {"a camera that went away comes back at once",
       {E::kLost}, "0g"},
      {"a restarting camera refuses: own port, alternate at once, then own again after a growing pause",
       {E::kLost, E::kRefused, E::kRefused, E::kRefused, E::kRefused, E::kRefused, E::kRefused},
       "0g 0a 250g 0a 500g 0a 1000g"},
      {"the pause stays at its cap",
       {E::kUnreachable, E::kUnreachable, E::kUnreachable, E::kUnreachable, E::kUnreachable, E::kUnreachable},
       "250g 500g 1000g 2000g 2000g 2000g"},
      {"a camera that answers errors is asked on its own port only",
       {E::kRtspError, E::kRtspError, E::kRtspError}, "250g 500g 1000g"},
      {"an unanswered connection waited its window: the next at once, on the own port",
       {E::kNoAnswer, E::kNoAnswer}, "0g 0g"},
      {"no frames: the other transport, where the camera answered",
       {E::kRefused, E::kNoData, E::kNoData}, "0a 0a+ 0a+"},
      {"a connection that played starts the pauses anew",
       {E::kUnreachable, E::kUnreachable, E::kUnreachable, E::kLost, E::kUnreachable}, "250g 500g 1000g 0g 250g"},
      {"wrong credentials: again once the time-out passed, where it was",
       {E::kAuthFailed}, "0g"},
      {"UDP passed no packet: at once, where the camera answered (the channel gives UDP up itself)",
       {E::kRefused, E::kUdpSilent}, "0a 0a"},
  };
  for (const Case& c : cases) {
    CReconnectPlan plan;
    bool alternate = false;
    std::string seq;
    for (E e : c.ends) {
      const CReconnectPlan::Next n = plan.After(e, alternate);
      if (!seq.empty()) seq += ' ';
      seq += std::to_string(n.delayMs) + (n.alternate ? "a" : "g") + (n.swapTransport ? "+" : "");
      alternate = n.alternate;
    }
    EXPECT_EQ(seq, c.expected) << c.what;
  }
  // Connected() between failures starts the pauses anew too.
  CReconnectPlan plan;
  plan.After(AttemptEnd::kUnreachable, false);
  plan.After(AttemptEnd::kUnreachable, false);
  plan.Connected();
  EXPECT_EQ(plan.After(AttemptEnd::kUnreachable, false).delayMs, CReconnectPlan::kFirstBackOffMs);
}

// Only the changing transports swap, and the URL follows the plan's choice.
TEST(ChannelInfo, TransportSwapAndUrlChoice) {
  struct Case {
    eConnectionType start, after;
  } cases[] = {{UDPFirst, TCPFirst}, {TCPFirst, UDPFirst}, {UsingTCP, UsingTCP}, {UsingUDP, UsingUDP},
               {DecidedByIP, DecidedByIP}};
  for (auto& c : cases) {
    CChannelInfo s;
    s.connectionType = c.start;
    s.UpdateConnectionTypePriority();
    EXPECT_EQ(s.connectionType, c.after) << int(c.start);
  }
  // UDP that gave way stays given up, whatever the channel was opened with; what carried pictures is kept.
  for (eConnectionType start : {UsingUDP, UDPFirst, TCPFirst, DecidedByIP, UsingTCP}) {
    CChannelInfo gaveWay;
    gaveWay.connectionType = start;
    gaveWay.GiveWayToTcp("the camera refused RTP over UDP");
    EXPECT_TRUE(gaveWay.UseTcp()) << int(start);
    EXPECT_STREQ(gaveWay.TransportName(), "TCP");
    EXPECT_EQ(gaveWay.TransportWhy(), "the camera refused RTP over UDP");
    gaveWay.UpdateConnectionTypePriority();
    EXPECT_TRUE(gaveWay.UseTcp()) << int(start);
  }
  for (eConnectionType start : {UDPFirst, TCPFirst}) {
    CChannelInfo kept;
    kept.connectionType = start;
    kept.worked = start == UDPFirst ? CChannelInfo::Worked::kUdp : CChannelInfo::Worked::kTcp;
    kept.UpdateConnectionTypePriority();
    EXPECT_EQ(kept.connectionType, start);
  }
  CChannelInfo byAddress;
  byAddress.connectionType = DecidedByIP;
  EXPECT_STREQ(byAddress.TransportName(), "by address");
  EXPECT_FALSE(byAddress.UseTcp());

  CChannelInfo s;
  s.url = "rtsp://cam/x";
  s.alternateUrl = AlternateUrl(s.url);
  EXPECT_EQ(s.UrlForAttempt(), "rtsp://cam/x");
  s.useAlternate = true;
  EXPECT_EQ(s.UrlForAttempt(), "rtsp://cam:5540/x");
}

TEST(Timestamps, RulesTable) {
  // Each row feeds one frame (ms, frame type) to the same tracker; expected result and restart flag.
  struct Step {
    int64_t ms;
    int32_t type;
    uint64_t expected;
    bool restart;
  };
  const Step steps[] = {
      {500, ft_decoder_data, 500, false},   // decoder data before any frame: its own time
      {1000, ft_idr, 1000, false},          // forward
      {1000, ft_decoder_data, 1000, false}, // decoder data takes the previous time
      {990, ft_noidr, 1000, false},         // back by 10 ms: the previous time
      {934, ft_noidr, 1000, false},         // back by 66 ms: still kept
      {933, ft_noidr, 0, false},            // back by 67 ms: dropped
      {1040, ft_noidr, 1040, false},        // forward again
      {16040, ft_noidr, 16040, false},      // exactly 15 s forward is no leap
      {31041, ft_noidr, 0, true},           // more than 15 s forward: dropped, restart
  };
  CTimestampTracker t;
  for (const auto& s : steps) {
    bool restart = false;
    uint64_t got = t.Update(s.ms / 1000, (s.ms % 1000) * 1000, 0, s.type, 40000, &restart, 0, "Video");
    EXPECT_EQ(got, s.expected) << s.ms;
    EXPECT_EQ(restart, s.restart) << s.ms;
  }
}

// A stream with B-frames (two between references, 40 ms apart), in the order the camera sends
// it: every picture keeps the time it is shown at, parameter sets the time of their picture.
TEST(Timestamps, ReorderingStreamKeepsEachPicturesOwnTime) {
  struct Step {
    int64_t ms;
    int32_t type;
    uint64_t expected;
  };
  const Step steps[] = {
      {1000, ft_decoder_data, 1000},  // before any picture: its own time, as in every stream
      {1000, ft_idr, 1000},           //
      {1120, ft_noidr, 1120},         // P, sent ahead
      {1040, ft_noidr, 1040},         // B, shown before it
      {1080, ft_noidr, 1080},         // B
      {1240, ft_noidr, 1240},         // P
      {1160, ft_noidr, 1160},         // B
      {1200, ft_noidr, 1200},         // B
      {1360, ft_decoder_data, 1360},  // parameter sets of the next key frame
      {1360, ft_idr, 1360},           //
      {1360, ft_idr, 1360},           // its second slice
      {1280, ft_noidr, 1280},         // B of the previous group, shown before the key frame
      {1240, ft_noidr, 0},            // back to the previous reference's time: not a B-frame's, dropped
      {1100, ft_noidr, 0},            // further back: dropped
      {1320, ft_noidr, 1320},         //
      {1480, ft_noidr, 1480},         //
  };
  CTimestampTracker t;
  t.reorders = true;
  for (const auto& s : steps) {
    bool restart = false;
    EXPECT_EQ(t.Update(s.ms / 1000, (s.ms % 1000) * 1000, 0, s.type, 40000, &restart, 0, "Video"), s.expected)
        << s.ms;
    EXPECT_FALSE(restart);
  }
}

TEST(CodecSinks, OnlyBaselineH264CannotReorder) {
  const std::vector<uint8_t> baseline = {0x67, 66, 0xC0, 30}, main = {0x67, 77, 0x40, 40}, high = {0x67, 100, 0, 41},
                             pps = {0x68, 77}, cut = {0x67};
  EXPECT_FALSE(H264SpsMayReorder(baseline.data(), baseline.size()));
  EXPECT_TRUE(H264SpsMayReorder(main.data(), main.size()));
  EXPECT_TRUE(H264SpsMayReorder(high.data(), high.size()));
  EXPECT_FALSE(H264SpsMayReorder(pps.data(), pps.size()));
  EXPECT_FALSE(H264SpsMayReorder(cut.data(), cut.size()));
}

TEST(Timestamps, MicrosecondsRoundDown) {
  CTimestampTracker t;
  bool restart = false;
  EXPECT_EQ(t.Update(2, 999999, 0, ft_idr, 0, &restart, 0, "Video"), 2999u);
  EXPECT_EQ(t.lastPtsUs, 2999999u);
}

TEST(CodecSinks, H264ConfigurationFromParameterSets) {
  uint8_t sps[10] = {0x67, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint8_t pps[4] = {0x68, 0xCE, 0x3C, 0x80};
  std::string sprop = rtsp::base64Encode(sps, 10) + "," + rtsp::base64Encode(pps, 4);
  auto cfg = BuildH264ExtraData(sprop.c_str());
  ASSERT_EQ(cfg.size(), 38u);
  const uint8_t head[] = {0, 0, 0, 1, 0x67};
  EXPECT_TRUE(std::equal(head, head + 5, cfg.begin()));
  const uint8_t mid[] = {0, 0, 0, 1, 0x68};
  EXPECT_TRUE(std::equal(mid, mid + 5, cfg.begin() + 14));
  for (size_t i = 22; i < 38; ++i) EXPECT_EQ(cfg[i], 0) << i;
  EXPECT_TRUE(BuildH264ExtraData("").empty());
  EXPECT_TRUE(BuildMpeg4ExtraData("").empty());
  EXPECT_EQ(BuildMpeg4ExtraData("000001B001").size(), 5u + 16u);
}

TEST(CodecSinks, FrameTypes) {
  const uint8_t idr[] = {0x65}, sps[] = {0x67}, pps[] = {0x68}, p[] = {0x41};
  EXPECT_EQ(H264FrameType(idr, 1), ft_idr);
  EXPECT_EQ(H264FrameType(sps, 1), ft_decoder_data);
  EXPECT_EQ(H264FrameType(pps, 1), ft_decoder_data);
  EXPECT_EQ(H264FrameType(p, 1), ft_noidr);
  const uint8_t vopP[] = {0, 0, 1, 0xB6, 0x40}, vopI[] = {0, 0, 1, 0xB6, 0x00};
  EXPECT_EQ(Mpeg4FrameType(vopP, 5), ft_noidr);
  EXPECT_EQ(Mpeg4FrameType(vopI, 5), ft_idr);
}

TEST(CodecSinks, SinkTable) {
  struct Row {
    const char* medium;
    const char* codec;
    bool made;
    stream_type_t type;
    const char* fourcc;
  } rows[] = {
      {"video", "H264", true, st_video, "X264"},      {"video", "MP4V-ES", true, st_video, "MPG4"},
      {"video", "JPEG", true, st_video, "MJPG"},      {"audio", "MPEG4-GENERIC", true, st_audio, "AAC"},
      {"audio", "PCMU", true, st_audio, "ulaw"},      {"audio", "PCMA", true, st_audio, "alaw"},
      {"application", "VND.ONVIF.METADATA", true, st_other, "ONVF"},
      {"video", "H265", true, st_video, "H265"},     {"audio", "OPUS", false, st_audio, ""},
      {"video", "h264", false, st_video, ""},
  };
  for (auto& r : rows) {
    stream_type_t t{};
    uint32_t enc = 0;
    EXPECT_EQ(SinkKindFor(r.medium, r.codec, &t, &enc), r.made) << r.codec;
    if (!r.made) continue;
    EXPECT_EQ(t, r.type);
    std::string s;
    for (int i = 0; i < 4; ++i)
      if (char c = char(enc >> (8 * i))) s += c;
    EXPECT_EQ(s, r.fourcc);
  }
}

// A thread that is slow to stop is waited for (traced at every interval) and joined, never
// left running on its destroyed owner.
TEST(RillwayThread, SlowStopIsTracedAndStillJoined) {
  struct Slow : CRillwayThread {
    std::atomic<bool> stop{false}, finished{false};
    void Run() override {
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      finished = true;
    }
    void RequestStop() override { stop = true; }
  };
  int saved = CRillwayThread::joinTraceIntervalMs.exchange(100);
  {
    Slow t;
    ASSERT_TRUE(t.StartThread());
    testing::internal::CaptureStdout();
    t.StopAndJoin("Slow::Stop");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(t.finished);
    EXPECT_NE(out.find("has timed out when waiting to stop service"), std::string::npos) << out;
  }
  {
    Slow never;  // never started: stopping returns at once
    never.StopAndJoin("Slow::Stop");
  }
  CRillwayThread::joinTraceIntervalMs = saved;
}

}  // namespace
