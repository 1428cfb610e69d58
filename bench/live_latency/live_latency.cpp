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
//   live_latency [--seconds 12] [--warm 3] [--reps 3] [--width 1280 --height 720] [--slices 4]
// --slices: the slices of each picture (the camera repeats SPS and PPS before every one).
//   live_latency --worker URL W H OUTFILE   (the "ours" process, started by the bench)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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
  const double t0 = bench::Now();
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
    if (ms == lastDrawn) return;  // the same picture presented again: its first showing counts
    lastDrawn = ms;
    samples.push_back(bench::Now() - t0);
    samples.push_back(l);
  };
  const int rc = bench::RunLiveWorker(o);
  std::ofstream out(outFile);
  std::lock_guard g(lock);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--worker")
    return RunWorker(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
  double seconds = 12, warm = 3;
  int reps = 3, w = 1280, h = 720, slices = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--seconds") seconds = std::atof(v.c_str());
    else if (a == "--warm") warm = std::atof(v.c_str());
    else if (a == "--reps") reps = std::atoi(v.c_str());
    else if (a == "--width") w = std::atoi(v.c_str());
    else if (a == "--height") h = std::atoi(v.c_str());
    else if (a == "--slices") slices = std::atoi(v.c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  bench::RtspPeer peer({"--preset", "h264-clock", "--width", std::to_string(w), "--height", std::to_string(h),
                        "--fps", "30", "--slices", std::to_string(slices)});
  if (!peer.ok()) {
    std::fprintf(stderr, "the RTSP peer did not start\n");
    return 1;
  }
  char tmpl[] = "/tmp/live_latency-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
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
        {
          bench::LiveWorkerProcess worker({bench::SiblingProgram("live_latency"), "--worker", peer.Url(),
                                           std::to_string(w), std::to_string(h), samplesFile});
          bench::SleepSeconds(seconds);
          if (!worker.Finish()) std::fprintf(stderr, "our worker did not end cleanly\n");
        }
        std::vector<double> ours;
        std::ifstream in(samplesFile);
        size_t read = 0;
        for (double t, l; in >> t >> l; ++read)
          if (t >= warm) ours.push_back(l);
        if (!read) std::fprintf(stderr, "no clock read from our pictures (%s)\n", samplesFile.c_str());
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
