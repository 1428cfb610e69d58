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
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_util.h"
#include "bench/common/live_worker.h"

namespace {

constexpr int kBlock = 32;  // as the peer draws them

// The clock drawn by the peer, read through `luma`(x, y) of a picture `w` wide in the picture's
// own coordinates; false when the blocks do not read cleanly.
bool ReadClock(const std::function<int(int, int)>& luma, int w, uint32_t* ms) {
  if (w < 32 * kBlock) return false;
  uint32_t v = 0;
  for (int bit = 0; bit < 32; ++bit) {
    const int x = bit * kBlock + kBlock / 2;
    const bool one = luma(x, kBlock / 2) > 128;
    const bool inverted = luma(x, kBlock + kBlock / 2) > 128;
    if (one == inverted) return false;
    v = v << 1 | (one ? 1u : 0u);
  }
  *ms = v;
  return true;
}

double LatencyMs(uint32_t drawn) {
  const uint32_t now = static_cast<uint32_t>(bench::WallUs() / 1000);
  return static_cast<double>(static_cast<int32_t>(now - drawn));
}

int RunWorker(const std::string& url, int w, int h, const std::string& outFile) {
  std::mutex lock;
  std::vector<double> samples;
  uint32_t lastDrawn = 0;
  bench::LiveWorkerOptions o;
  o.url = url;
  o.surfaceWidth = w;
  o.surfaceHeight = h;
  o.onPresent = [&](const render::BgraImage& img) {
    uint32_t ms = 0;
    auto luma = [&](int x, int y) {
      // The window shows the picture at the window's size: scale the block positions.
      const int sx = x * img.width / w, sy = y * img.height / h;
      return int(img.Row(sy)[sx * 4 + 1]);  // green follows luma closely on a grey picture
    };
    if (!ReadClock(luma, w, &ms)) return;
    const double l = LatencyMs(ms);
    std::lock_guard g(lock);
    // Each picture counts at its first showing; one older than a picture already shown (the same one
    // again, or a stale one a decoder put out again) is no new picture on the glass.
    if (lastDrawn != 0 && static_cast<int32_t>(ms - lastDrawn) <= 0) return;
    lastDrawn = ms;
    samples.push_back(static_cast<double>(bench::WallUs()) / 1e6);  // wall seconds: the bench stalls us by them
    samples.push_back(l);
  };
  const int rc = bench::RunLiveWorker(o);
  std::ofstream out(outFile);
  std::lock_guard g(lock);
  out.precision(15);
  for (size_t i = 0; i + 1 < samples.size(); i += 2) out << samples[i] << " " << samples[i + 1] << "\n";
  return rc;
}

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
    if (ReadClock([&](int x, int y) { return int(frame[size_t(y) * w + x]); }, w, &ms))
      out.push_back({bench::Now() - t0, LatencyMs(ms)});
  }
  bench::Stop(p, SIGINT);
  close(fds[0]);
  return out;
}

struct Sample {
  double t;  // wall seconds
  double latency;
};

std::vector<Sample> ReadSamples(const std::string& file) {
  std::vector<Sample> out;
  std::ifstream in(file);
  for (double t, l; in >> t >> l;) out.push_back({t, l});
  return out;
}

double WallSeconds() { return static_cast<double>(bench::WallUs()) / 1e6; }

std::vector<double> LatenciesIn(const std::vector<Sample>& v, double from, double to) {
  std::vector<double> out;
  for (auto& s : v)
    if (s.t >= from && s.t < to) out.push_back(s.latency);
  return out;
}

// Our process alone for `seconds`, stopped for `stall` seconds every `every` seconds.
int RunStalls(const std::string& url, int w, int h, double seconds, double warm, double stall, double every,
              double reportEvery, const std::string& dir) {
  const std::string samplesFile = dir + "/stalls.txt";
  struct Stall {
    double stopped, resumed;  // wall seconds
  };
  std::vector<Stall> stalls;
  const double start = WallSeconds();
  {
    bench::LiveWorkerProcess worker({bench::SiblingProgram("live_latency"), "--worker", url, std::to_string(w),
                                     std::to_string(h), samplesFile});
    for (double next = every; next + stall + 5 < seconds; next += every) {
      bench::SleepSeconds(start + next - WallSeconds());
      Stall s{WallSeconds(), 0};
      kill(worker.Pid(), SIGSTOP);
      bench::SleepSeconds(stall);
      s.resumed = WallSeconds();
      kill(worker.Pid(), SIGCONT);
      stalls.push_back(s);
    }
    bench::SleepSeconds(start + seconds - WallSeconds());
    if (!worker.Finish()) std::fprintf(stderr, "our worker did not end cleanly\n");
  }
  const std::vector<Sample> samples = ReadSamples(samplesFile);
  if (samples.empty()) {
    std::fprintf(stderr, "no clock read from our pictures (%s)\n", samplesFile.c_str());
    return 1;
  }
  std::printf("latency ms of our pictures; %.0f s, stopped %.1f s every %.0f s (SIGSTOP, SIGCONT)\n", seconds, stall,
              every);
  std::printf("%5s %8s %10s %10s %12s %10s\n", "stall", "at s", "before", "worst", "recovered s", "after");
  int status = 0;
  for (size_t i = 0; i < stalls.size(); ++i) {
    const Stall& s = stalls[i];
    const double end = i + 1 < stalls.size() ? stalls[i + 1].stopped : start + seconds;
    const bench::Stats before = bench::Summarize(LatenciesIn(samples, std::max(start + warm, s.stopped - 5), s.stopped));
    const bench::Stats worst = bench::Summarize(LatenciesIn(samples, s.resumed, end));
    const bench::Stats after = bench::Summarize(LatenciesIn(samples, s.resumed + 2, end));
    // Back at the level before it: from the first quarter second on which the median picture of
    // each quarter for a whole second is at most 50 ms later than before the stall (a loaded
    // machine's passing spikes later on do not count against the stall).
    double recovered = -1;
    const int quarters = static_cast<int>((end - s.resumed) / 0.25);
    for (int q = 0; q + 4 <= quarters && recovered < 0; ++q) {
      bool settled = true;
      for (int k = q; k < q + 4 && settled; ++k) {
        const std::vector<double> v = LatenciesIn(samples, s.resumed + 0.25 * k, s.resumed + 0.25 * (k + 1));
        settled = !v.empty() && bench::Summarize(v).median <= before.median + 50;
      }
      if (settled) recovered = 0.25 * q;
    }
    if (recovered < 0 || recovered > 2) status = 1;
    std::printf("%5zu %8.1f %10.1f %10.1f %12.2f %10.1f\n", i + 1, s.stopped - start, before.median, worst.max,
                recovered, after.median);
  }
  // The long run: latency outside the 2 s after each stall, per period.
  std::printf("%10s %30s %8s %6s %9s\n", "period s", "min/median/max", "p95", "pics", "load");
  for (double from = warm; from < seconds; from += reportEvery) {
    std::vector<double> v;
    for (auto& x : samples) {
      if (x.t < start + from || x.t >= start + std::min(from + reportEvery, seconds)) continue;
      bool settling = false;
      for (auto& s : stalls) settling = settling || (x.t >= s.resumed && x.t < s.resumed + 2);
      if (!settling) v.push_back(x.latency);
    }
    const bench::Stats st = bench::Summarize(v);
    std::printf("%4.0f-%-5.0f %30s %8.1f %6zu %9s\n", from, std::min(from + reportEvery, seconds),
                bench::Format(st, "%.1f").c_str(), st.p95, v.size(), bench::LoadAverage().c_str());
  }
  std::fflush(stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--worker")
    return RunWorker(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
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
          bench::LiveWorkerProcess worker({bench::SiblingProgram("live_latency"), "--worker", peer.Url(),
                                           std::to_string(w), std::to_string(h), samplesFile});
          started = WallSeconds();
          bench::SleepSeconds(seconds);
          if (!worker.Finish()) std::fprintf(stderr, "our worker did not end cleanly\n");
        }
        std::vector<double> ours;
        const std::vector<Sample> read = ReadSamples(samplesFile);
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
