// live_latency: how late a live picture is shown, ours against FFmpeg's low-delay decode.
//
// The RTSP test peer's h264-clock preset draws the wall clock at capture into every picture
// (32 bits of milliseconds as blocks, with an inverted copy to check the read) and encodes it as
// a camera does for live viewing (main profile, no B-frames, no look-ahead). Two clients watch
// it in turn (never both at once: they would share the CPU), each with a pipeline of its own from
// the peer:
//   ours:   one live channel through the channel manager (RTSP source -> video decoder -> video
//           renderer, paced by its render thread) into a full-size window; the clock is read from
//           each picture as it is presented;
//   FFmpeg: ffmpeg -fflags nobuffer -flags low_delay -rtsp_transport tcp -i URL -f rawvideo -pix_fmt gray -
//           the clock is read from each picture as it comes out of the pipe.
// Latency = wall clock at reading - clock in the picture (capture, encode, network, decode and,
// for ours, the renderer's pacing). Pictures of the first --warm seconds are left out. Repeated
// --reps times, alternating which side goes first; printed are min/median/max and the 95th
// percentile per run with the load average beside it, and over all the differences. On a loaded
// machine both sides queue behind other work: compare runs taken at a like load, pinned with
// taskset.
//
// With --stall S our process alone is watched for --seconds, stopped (SIGSTOP) for S seconds every
// --stall-every seconds and let go on (SIGCONT): the camera keeps sending meanwhile, as it does when
// the client stalls under a load spike. Printed per stall: the latency before it, the worst after
// it, how long after SIGCONT until the latency is back at the level before it (+50 ms, the median
// of each quarter second for a whole second; -1: never), and the level afterwards; and per
// --report-every seconds the latency outside the 2 s after each stall, to show whether it grows over
// a long run.
//
//   live_latency [--seconds 12] [--warm 3] [--reps 3] [--width 1280 --height 720] [--slices 4]
//   live_latency --stall 3 [--stall-every 20] [--seconds 120] [--report-every 60]
// --slices: the slices of each picture (the camera repeats SPS and PPS before every one).
//   live_latency --worker URL W H OUTFILE   (the "ours" process, started by the bench)
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "bench/common/clock_latency.h"
#include "bench/common/live_worker.h"

namespace {

// FFmpeg's low-delay decode of the stream for `seconds`: (time since start, latency) pairs.
std::vector<std::pair<double, double>> RunFfmpeg(const std::string& url, int w, int h, double seconds) {
  std::vector<std::pair<double, double>> out;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return out;
  const double t0 = bench::Now();
  pid_t p = bench::Spawn({"ffmpeg", "-nostdin", "-v", "error", "-fflags", "nobuffer", "-flags", "low_delay",
                          "-rtsp_transport", "tcp", "-i", url, "-an", "-f", "rawvideo", "-pix_fmt", "gray",
                          "-flush_packets", "1", "-"},
                         fds[1]);
  close(fds[1]);
  std::vector<uint8_t> frame(size_t(w) * h);
  while (bench::Now() - t0 < seconds) {
    size_t got = 0;
    while (got < frame.size()) {
      ssize_t n = read(fds[0], frame.data() + got, frame.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    if (got < frame.size()) break;
    uint32_t ms = 0;
    if (bench::ReadClock([&](int x, int y) { return int(frame[size_t(y) * w + x]); }, w, &ms))
      out.push_back({bench::Now() - t0, bench::ClockLatencyMs(ms)});
  }
  bench::Stop(p, SIGINT);
  close(fds[0]);
  return out;
}

// Our process alone for `seconds`, stopped for `stall` seconds every `every` seconds.
int RunStalls(const std::string& url, int w, int h, double seconds, double warm, double stall, double every,
              double reportEvery, const std::string& dir) {
  const std::string samplesFile = dir + "/stalls.txt";
  const bench::StallRun run =
      bench::RunStalled(bench::ClockWorkerArgv(url, w, h, samplesFile), samplesFile, seconds, stall, every);
  if (!run.endedCleanly) std::fprintf(stderr, "our worker did not end cleanly\n");
  if (run.samples.empty()) {
    std::fprintf(stderr, "no clock read from our pictures (%s)\n", samplesFile.c_str());
    return 1;
  }
  std::printf("latency ms of our pictures; %.0f s, stopped %.1f s every %.0f s (SIGSTOP, SIGCONT)\n", seconds, stall,
              every);
  std::printf("%5s %8s %10s %10s %12s %10s\n", "stall", "at s", "before", "worst", "recovered s", "after");
  int status = 0;
  for (size_t i = 0; i < run.stalls.size(); ++i) {
    const bench::StallFigures f = bench::MeasureStall(run, i, warm, 50);
    if (f.recovered < 0 || f.recovered > 2) status = 1;
    std::printf("%5zu %8.1f %10.1f %10.1f %12.2f %10.1f\n", i + 1, run.stalls[i].stopped - run.start, f.before, f.worst,
                f.recovered, f.after);
  }
  // The long run: latency outside the 2 s after each stall, per period.
  // Periods are summarized after the run, so one load figure (at the end) is all there is to print.
  std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
  std::printf("%10s %30s %8s %6s\n", "period s", "min/median/max", "p95", "pics");
  for (double from = warm; from < seconds; from += reportEvery) {
    const double to = std::min(from + reportEvery, seconds);
    const std::vector<double> v = bench::SteadyLatencies(run, from, to);
    const bench::Stats st = bench::Summarize(v);
    std::printf("%4.0f-%-5.0f %30s %8.1f %6zu\n", from, to, bench::Format(st, "%.1f").c_str(), st.p95, v.size());
  }
  std::fflush(stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--worker")
    return bench::RunClockWorker(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  double seconds = 12, warm = 3, stall = 0, stallEvery = 20, reportEvery = 60;
  int reps = 3, w = 1280, h = 720, slices = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--seconds") seconds = std::atof(v.c_str());
    else if (a == "--warm") warm = std::atof(v.c_str());
    else if (a == "--reps") reps = std::atoi(v.c_str());
    else if (a == "--width") w = std::atoi(v.c_str());
    else if (a == "--height") h = std::atoi(v.c_str());
    else if (a == "--stall") stall = std::atof(v.c_str());
    else if (a == "--stall-every") stallEvery = std::atof(v.c_str());
    else if (a == "--report-every") reportEvery = std::atof(v.c_str());
    else if (a == "--slices") slices = std::atoi(v.c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // The peer ends by itself after its --max-seconds: it outlives the longest run.
  bench::RtspPeer peer({"--preset", "h264-clock", "--width", std::to_string(w), "--height", std::to_string(h),
                        "--fps", "30", "--slices", std::to_string(slices), "--max-seconds",
                        std::to_string(int(seconds * (stall > 0 ? 1 : 2 * reps)) + 120)});
  if (!peer.ok()) {
    std::fprintf(stderr, "the RTSP peer did not start\n");
    return 1;
  }
  char tmpl[] = "/tmp/live_latency-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  if (stall > 0) {
    const int rc = RunStalls(peer.Url(), w, h, seconds, warm, stall, stallEvery, reportEvery, dir);
    std::error_code ec;
    if (!std::getenv("TRELO_BENCH_KEEP")) std::filesystem::remove_all(dir, ec);
    return rc;
  }
  std::vector<double> allOurs, allFf;
  std::printf("latency ms (wall clock at reading - clock drawn at capture); %.0f s runs, each side alone, "
              "alternating which goes first; load = 1-minute load average at the run's end\n",
              seconds);
  std::printf("%4s %-6s %30s %8s %6s %9s\n", "run", "side", "min/median/max", "p95", "pics", "load");
  int status = 0;
  auto row = [](int run, const char* side, const std::vector<double>& v) {
    const bench::Stats s = bench::Summarize(v);
    std::printf("%4d %-6s %30s %8.1f %6zu %9s\n", run, side, bench::Format(s, "%.1f").c_str(), s.p95, v.size(),
                bench::LoadAverage().c_str());
    std::fflush(stdout);
  };
  for (int rep = 0; rep < reps; ++rep) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (rep % 2 == 0)) {
        const std::string samplesFile = dir + "/ours" + std::to_string(rep) + ".txt";
        double started = 0;
        {
          bench::LiveWorkerProcess worker(bench::ClockWorkerArgv(peer.Url(), w, h, samplesFile));
          started = bench::WallSeconds();
          bench::SleepSeconds(seconds);
          if (!worker.Finish()) std::fprintf(stderr, "our worker did not end cleanly\n");
        }
        std::vector<double> ours;
        const std::vector<bench::ClockSample> read = bench::ReadClockSamples(samplesFile);
        for (auto& x : read)
          if (x.t - started >= warm) ours.push_back(x.latency);
        if (read.empty()) std::fprintf(stderr, "no clock read from our pictures (%s)\n", samplesFile.c_str());
        if (ours.empty()) status = 1;
        row(rep + 1, "ours", ours);
        allOurs.insert(allOurs.end(), ours.begin(), ours.end());
      } else {
        std::vector<double> ff;
        for (auto& [t, l] : RunFfmpeg(peer.Url(), w, h, seconds))
          if (t >= warm) ff.push_back(l);
        if (ff.empty()) status = 1;
        row(rep + 1, "ffmpeg", ff);
        allFf.insert(allFf.end(), ff.begin(), ff.end());
      }
    }
  }
  const bench::Stats o = bench::Summarize(allOurs), f = bench::Summarize(allFf);
  std::printf("all: ours median %.1f p95 %.1f, ffmpeg median %.1f p95 %.1f; ours - ffmpeg: median %+.1f p95 %+.1f ms\n",
              o.median, o.p95, f.median, f.p95, o.median - f.median, o.p95 - f.p95);
  std::error_code ec;
  if (!std::getenv("TRELO_BENCH_KEEP")) std::filesystem::remove_all(dir, ec);
  return status;
}
