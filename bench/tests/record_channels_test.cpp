// The recording bench against a real RTSP peer: it never ends without saying why, and two runs of
// it at the same time (each with its own folders) both count only their own clips.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/rtsp/tests/peer_support.hh"

namespace {

rtsptest::RunResult RecordChannels(const std::string& url, const std::string& channels, const char* begin = "60") {
  return rtsptest::run({rtsptest::binDir() + "/record_channels", "--url", url, "--channels", channels, "--warm", "1",
                        "--window", "2", "--reps", "1", "--begin", begin},
                       240);
}

TEST(RecordChannelsBench, ACameraThatNeverAnswersFailsLoudly) {
  // Nothing listens on the port the peer leaves behind.
  std::string url;
  {
    rtsptest::Peer gone({"--preset", "h264"});
    ASSERT_TRUE(gone.ready());
    url = gone.url();
  }
  const rtsptest::RunResult r = RecordChannels(url, "2", "3");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ours: not every channel began a clip within 3 s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ours: no clip written"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("record_channels: "), std::string::npos) << r.err;
}

TEST(RecordChannelsBench, TwoRunsAtOnceEachKeepEveryFrameOfTheirOwn) {
  // A small 30 fps stream, so that the peer's encoding does not starve the recorders.
  rtsptest::Peer peer({"--preset", "h264", "--width", "320", "--height", "180", "--fps", "30", "--max-seconds", "600"});
  ASSERT_TRUE(peer.ready());
  auto a = std::async(std::launch::async, [&] { return RecordChannels(peer.url(), "2"); });
  auto b = std::async(std::launch::async, [&] { return RecordChannels(peer.url(), "3"); });
  for (const rtsptest::RunResult& r : {a.get(), b.get()}) {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    // The table's line for the run: both sides kept every frame ("1.000/1.000/1.000").
    EXPECT_NE(r.out.find("1.000/1.000/1.000"), std::string::npos) << r.out;
  }
}

}  // namespace
