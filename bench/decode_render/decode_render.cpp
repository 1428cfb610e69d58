// decode_render: CPU cost of showing live video, ours against FFmpeg decoding the same stream.
//
// The RTSP test peer serves a representative clip (1080p30 H.264 main profile, CABAC, 2 s GOP,
// 5 Mb/s; B-frames off and on) in real time. Per run:
//   ours:   one process with N live channels of that stream built through the channel manager
//           (RTSP source -> video decoder -> video renderer and its render thread -> a window of
//           the tile's or the full screen's size), exactly as the client shows them;
//   FFmpeg: N processes of  ffmpeg -threads 1 -rtsp_transport tcp -i URL -an -f null -
// Both sides are whole processes measured between --warm and --warm + --window seconds after
// they start (start-up counts for neither), two ways:
//   - CPU time per picture: ours per picture presented (a picture decoded and then dropped counts
//     against us), FFmpeg's per picture decoded;
//   - CPU per stream in % of one core, as `top` shows the processes: CPU seconds of every thread
//     over the window's wall seconds, whatever number of pictures they made.
// The two ratios differ where the two sides do not show the same pictures per second; neither
// counts the start-up. Sides alternate which goes first and repeat --reps times; printed are
// min/median/max and the ratios of the medians, with the load average beside each line (run it
// pinned: taskset -c ...). Frame rates per stream show whether each side kept up; our context
// switches per picture (all threads) show what the hand-offs between a stream's threads cost.
//
// What this bench does not count and the client does: the GUI thread painting each picture into
// its tile and the window system taking it (bench/live_tiles measures the whole client, tiles
// painted), and what top adds over a sample that includes the start (connecting, the first key
// frame, the pools filling).
//
//   decode_render [--channels 1,4,16] [--sizes tile,full] [--bframes 0,1] [--warm 4] [--window 8]
//                 [--reps 3]
//   decode_render --worker N URL W H     (the "ours" process, started by the bench)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "bench/common/live_worker.h"

namespace {

struct Sample {
  double msPerPicture = 0;
  double cpuPercentPerStream = 0;  // % of one core, as top shows it
  double fpsPerStream = 0;
  double switchesPerPicture = 0;
  double window = 0;  // the seconds measured over: longer than asked when few pictures came
};

// A loaded machine can show no picture at all in a short window (a run that only checks the
// bench works gives it one second): the window is then kept open, up to kMaxWidening seconds
// more, until each stream has shown kEnoughPictures, and the figures are over what it got.
// Only a side that shows nothing even then is a failure.
constexpr long kEnoughPictures = 5;
constexpr double kMaxWidening = 60;

// Waits out the window from `start` and widens it while too few pictures came; `read` takes the
// counters at the window's end (pictures first, then whatever else the side counts) and answers
// the pictures since the window's start. Answers the window's seconds.
template <typename Read>
double MeasuringWindow(double start, double window, int streams, Read read) {
  bench::SleepSeconds(std::max(0.0, start + window - bench::Now()));
  while (read() < kEnoughPictures * streams && bench::Now() < start + window + kMaxWidening) bench::SleepSeconds(0.25);
  return bench::Now() - start;
}

void SayWidened(const char* side, double asked, double got) {
  if (got > asked + 0.5)
    std::printf("note: %s showed too few pictures in %.0f s (a loaded machine): measured over %.1f s\n", side, asked,
                got);
}

Sample RunOurs(const std::string& url, int n, int w, int h, double warm, double window) {
  bench::LiveWorkerProcess worker(
      {bench::SiblingProgram("decode_render"), "--worker", std::to_string(n), url, std::to_string(w), std::to_string(h)});
  bench::SleepSeconds(warm);
  const double t0 = bench::Now();
  const double c0 = bench::ProcessCpuSeconds(worker.Pid());
  const long s0 = bench::ProcessContextSwitches(worker.Pid());
  const long p0 = worker.Presents();
  double c1 = c0;
  long s1 = s0, p1 = p0;
  const double seconds = MeasuringWindow(t0, window, n, [&] {
    p1 = worker.Presents();
    c1 = bench::ProcessCpuSeconds(worker.Pid());
    s1 = bench::ProcessContextSwitches(worker.Pid());
    return p1 - p0;
  });
  worker.Finish();
  SayWidened("ours", window, seconds);
  const long pictures = p1 - p0;
  if (pictures <= 0) return {};
  return {1000 * (c1 - c0) / pictures, 100 * (c1 - c0) / seconds / n, pictures / (seconds * n),
          double(s1 - s0) / pictures, seconds};
}

Sample RunFfmpeg(const std::string& url, int n, double warm, double window, const std::string& dir) {
  std::vector<pid_t> pids;
  std::vector<std::string> progress;
  for (int i = 0; i < n; ++i) {
    progress.push_back(dir + "/progress" + std::to_string(i) + ".txt");
    // The previous run's file would count its frames until this FFmpeg opens it afresh: with 16
    // processes starting on a loaded machine that can be after the window starts.
    std::filesystem::remove(progress.back());
    pids.push_back(bench::Spawn({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-rtsp_transport", "tcp", "-i",
                                 url, "-an", "-progress", progress.back(), "-stats_period", "0.2", "-f", "null", "-"}));
  }
  auto cpu = [&] { return bench::ProcessesCpuSeconds(pids); };
  auto frames = [&] { return bench::FfmpegProgressFrames(progress); };
  bench::SleepSeconds(warm);
  const double t0 = bench::Now();
  const double c0 = cpu();
  const long f0 = frames();
  double c1 = c0;
  long f1 = f0;
  const double seconds = MeasuringWindow(t0, window, n, [&] {
    f1 = frames();
    c1 = cpu();
    return f1 - f0;
  });
  for (pid_t p : pids) bench::Stop(p, SIGINT);
  SayWidened("ffmpeg", window, seconds);
  const long pictures = f1 - f0;
  return {pictures > 0 ? 1000 * (c1 - c0) / pictures : 0, 100 * (c1 - c0) / seconds / n, pictures / (seconds * n), 0,
          seconds};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--worker") {
    bench::LiveWorkerOptions o;
    o.channels = std::atoi(argv[2]);
    o.url = argv[3];
    o.surfaceWidth = std::atoi(argv[4]);
    o.surfaceHeight = std::atoi(argv[5]);
    return bench::RunLiveWorker(o);
  }
  std::vector<std::string> channels = {"1", "4", "16"}, sizes = {"tile", "full"}, bframes = {"0", "1"};
  double warm = 4, window = 8;
  int reps = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--channels") channels = bench::SplitList(v);
    else if (a == "--sizes") sizes = bench::SplitList(v);
    else if (a == "--bframes") bframes = bench::SplitList(v);
    else if (a == "--warm") warm = std::atof(v.c_str());
    else if (a == "--window") window = std::atof(v.c_str());
    else if (a == "--reps") reps = std::atoi(v.c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  char tmpl[] = "/tmp/decode_render-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::printf("steady state %.0f..%.0f s; %d interleaved runs per side; CPU ms per picture min/median/max; %s\n",
              warm, warm + window, reps, bench::PeerPinning().c_str());
  std::printf("%-4s %-5s %4s %22s %22s %7s %20s %20s %7s %9s %10s %9s %6s\n", "bf", "size", "ch", "ours ms/picture",
              "ffmpeg ms/picture", "ratio", "ours top %/stream", "ffmpeg top %/stream", "ratio", "ours fps",
              "ffmpeg fps", "ours cs/p", "load");
  int status = 0;
  for (const std::string& bf : bframes) {
    const std::string clip = bench::RepresentativeClip(bf == "1", warm + window + 20);
    if (clip.empty()) {
      std::fprintf(stderr, "cannot make the clip\n");
      return 1;
    }
    bench::RtspPeer peer({"--preset", "h264-file", "--file", clip});
    if (!peer.ok()) {
      std::fprintf(stderr, "the RTSP peer did not start\n");
      return 1;
    }
    for (const std::string& size : sizes) {
      const int w = size == "full" ? 1920 : 640, h = size == "full" ? 1080 : 360;
      for (const std::string& chs : channels) {
        const int n = std::atoi(chs.c_str());
        std::vector<double> ours, ff, oursTop, ffTop, oursFps, ffFps, oursSwitches;
        for (int rep = 0; rep < reps; ++rep) {
          for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (rep % 2 == 0)) {
              Sample s = RunOurs(peer.Url(), n, w, h, warm, window);
              ours.push_back(s.msPerPicture);
              oursTop.push_back(s.cpuPercentPerStream);
              oursFps.push_back(s.fpsPerStream);
              oursSwitches.push_back(s.switchesPerPicture);
            } else {
              Sample s = RunFfmpeg(peer.Url(), n, warm, window, dir);
              ff.push_back(s.msPerPicture);
              ffTop.push_back(s.cpuPercentPerStream);
              ffFps.push_back(s.fpsPerStream);
            }
          }
        }
        const bench::Stats o = bench::Summarize(ours), f = bench::Summarize(ff);
        const bench::Stats ot = bench::Summarize(oursTop), ft = bench::Summarize(ffTop);
        if (o.min <= 0 || f.min <= 0) {
          status = 1;
          std::fprintf(stderr, "%s showed no picture in %.0f s\n", o.min <= 0 ? "ours" : "ffmpeg",
                       window + kMaxWidening);
        }
        std::printf("%-4s %-5s %4d %22s %22s %7.2f %20s %20s %7.2f %9.1f %10.1f %9.1f %6s\n", bf == "1" ? "on" : "off",
                    size.c_str(), n, bench::Format(o, "%.2f").c_str(), bench::Format(f, "%.2f").c_str(),
                    f.median > 0 ? o.median / f.median : 0.0, bench::Format(ot, "%.1f").c_str(),
                    bench::Format(ft, "%.1f").c_str(), ft.median > 0 ? ot.median / ft.median : 0.0,
                    bench::Summarize(oursFps).median,
                    bench::Summarize(ffFps).median, bench::Summarize(oursSwitches).median,
                    bench::LoadAverage().c_str());
        std::fflush(stdout);
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
