// A live channel over minutes whose process is stopped now and then, as a load spike stops it: the
// camera keeps sending meanwhile, and the view must catch up each time rather than stay behind.
//
// The chain is the client's own (RTSP source, video decoder, video renderer into a window, through
// the channel manager) in a process of its own, the live_latency bench's clock worker; the camera is
// the RTSP test peer drawing the wall clock into every picture, so each picture's delay from glass
// to present is read off the picture itself. Everything is judged against the run's own steady level,
// which on a loaded machine is whatever the load makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/common/bench_util.h"
#include "bench/common/clock_latency.h"
#include "tests/support/test_support.h"

namespace {

std::string Ms(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", v);
  return text;
}

std::string Seconds(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// A figure of the run: a test property (in the XML report) and a line of the log.
void Figure(const char* key, const std::string& value) {
  ::testing::Test::RecordProperty(key, value);
  std::printf("%s = %s\n", key, value.c_str());
  std::fflush(stdout);
}

TEST(LiveLatencyOverMinutes, CatchesUpAfterEachStallAndDoesNotGrow) {
  // 1024 pixels is the narrowest picture that holds the clock; 25 pictures a second keeps the
  // camera's encoder and our decoder light enough for a loaded two-core machine.
  constexpr int kWidth = 1024, kHeight = 576, kFps = 25;
  constexpr double kSeconds = 150, kWarm = 5, kStall = 3, kEvery = 25;
  // Back at the steady level: within this much of it (a stall left behind costs its whole length,
  // 3000 ms, or at least the ~600 ms a decoder queue holds), well before the next stall. How soon
  // is a figure of the machine's load as much as of the chain (5 s measured beside a build that
  // kept every core busy): bench/live_latency reports it; the test asks that it comes back at all.
  constexpr double kBackMarginMs = 150, kRecoverWithinS = 10;
  // The last minute against the first.
  constexpr double kGrowthMarginMs = 100;

  bench::RtspPeer peer({"--preset", "h264-clock", "--width", std::to_string(kWidth), "--height",
                        std::to_string(kHeight), "--fps", std::to_string(kFps), "--max-seconds", "900"});
  ASSERT_TRUE(peer.ok()) << "the RTSP test peer did not start";
  testsupport::TempDir dir;
  const std::string samples = dir / "samples.txt";
  const bench::StallRun run = bench::RunStalled(bench::ClockWorkerArgv(peer.Url(), kWidth, kHeight, samples), samples,
                                                kSeconds, kStall, kEvery);
  ASSERT_TRUE(run.started) << "no picture on the glass within a minute";
  EXPECT_TRUE(run.endedCleanly) << "the worker did not end when told to";
  ASSERT_GE(run.stalls.size(), 4u);
  // Pictures whose clock read: on a loaded machine some are late or dropped, but a chain that shows
  // only a few a second is not what is being measured.
  ASSERT_GE(run.samples.size(), static_cast<size_t>(kSeconds * 5)) << "too few pictures read";

  const bench::Stats steady = bench::Summarize(bench::SteadyLatencies(run, kWarm, kSeconds));
  Figure("steady_median_ms", Ms(steady.median));
  Figure("steady_p95_ms", Ms(steady.p95));
  Figure("pictures", std::to_string(run.samples.size()));
  Figure("load", bench::LoadAverage());

  double worstRecovery = 0;
  std::string perStall;
  for (size_t i = 0; i < run.stalls.size(); ++i) {
    const bench::StallFigures f = bench::MeasureStall(run, i, kWarm, kBackMarginMs, steady.median);
    perStall += (i ? " " : "") + Seconds(f.recovered) + "s/" + Ms(f.worst) + "ms";
    EXPECT_GE(f.recovered, 0) << "stall " << i + 1 << ": never back within " << kBackMarginMs << " ms of the steady "
                              << steady.median << " ms (after it: " << f.after << " ms)";
    EXPECT_LE(f.recovered, kRecoverWithinS) << "stall " << i + 1 << ": back only after " << f.recovered << " s";
    worstRecovery = f.recovered < 0 ? 1e9 : std::max(worstRecovery, f.recovered);
  }
  Figure("worst_recovery_s", worstRecovery >= 1e9 ? "never" : Seconds(worstRecovery));
  Figure("per_stall_recovery_and_worst", perStall);

  const std::vector<double> firstV = bench::SteadyLatencies(run, kWarm, kWarm + 60);
  const std::vector<double> lastV = bench::SteadyLatencies(run, kSeconds - 60, kSeconds);
  ASSERT_FALSE(firstV.empty());
  ASSERT_FALSE(lastV.empty());
  const double first = bench::Summarize(firstV).median, last = bench::Summarize(lastV).median;
  Figure("first_minute_median_ms", Ms(first));
  Figure("last_minute_median_ms", Ms(last));
  EXPECT_LE(last, first + kGrowthMarginMs) << "the delay grew over the run";
}

}  // namespace
