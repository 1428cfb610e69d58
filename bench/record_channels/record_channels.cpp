// record_channels: what recording N cameras costs, ours against FFmpeg's stream copy.
//
// The RTSP test peer serves a representative clip (1080p30 H.264 main profile, CABAC, 2 s GOP,
// 5 Mb/s) in real time. Per run:
//   ours:   one process recording N channels through the channel manager (each a primary live
//           stream with its decoders and renderers, as the client builds it, no window attached,
//           continuous recording by a weekly schedule) into an archive;
//   FFmpeg: N processes of  ffmpeg -rtsp_transport tcp -i URL -c copy -f segment -segment_time 60 F%03d.mkv
// Both sides are whole processes. CPU: between --warm and --warm + --window seconds after every
// channel's first file began (waited for up to --begin seconds), per stream-minute. Memory: resident at the end of the window (sum over FFmpeg's
// processes) and our peak. Frames kept: the share of frames in the files written (read back with
// ffprobe) against the frames their gaps show missing. Sides alternate which goes
// first, --reps times; printed are min/median/max and the ratios of the medians.
//
// Every run records into a folder of its own (under a fresh folder of this invocation, named by
// channels, repeat and side), removed once read back, so that two runs, or two invocations, never
// count each other's clips. A run that fails says so (the worker ended badly, the peer stopped, no
// clip written, frames lost) and the bench ends with status 1 after printing what it measured.
//
//   record_channels [--channels 16] [--warm 5] [--window 10] [--reps 3] [--begin 30] [--url rtsp://...]
//   record_channels --worker N URL STORAGE   (the "ours" process, started by the bench)
// --url records a given stream instead of the test peer's clip.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "bench/common/live_worker.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFps = 30;

struct Sample {
  double cpuPerMin = 0, rssMiB = 0, peakMiB = 0, kept = 0;
  long clips = 0;        // files read back
  std::string failure;  // empty when the run went as it should
};

// What went wrong in the runs, printed to standard error as it happens and again at the end.
std::vector<std::string> g_failures;
void Fail(const std::string& what) {
  std::fprintf(stderr, "record_channels: %s\n", what.c_str());
  g_failures.push_back(what);
}

std::string Capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  pid_t p = bench::Spawn(argv, fds[1]);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  bench::Stop(p, 0, 60000);
  return out;
}

// Share of the video frames kept in the recordings under `dir`: each file's packet times are read
// back with ffprobe, and a gap of more than one and a half frame intervals counts the frames that
// should have filled it as lost (the clip runs at a constant kFps).
double KeptRatio(const std::string& dir, long* clips) {
  long kept = 0;
  *clips = 0;
  double lost = 0;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dir, ec)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".clp" && ext != ".mkv")) continue;
    ++*clips;
    std::istringstream out(Capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "packet=pts_time", "-of", "csv=p=0", e.path().string()}));
    std::vector<double> times;
    for (std::string line; std::getline(out, line);)
      if (!line.empty() && line != "N/A") times.push_back(std::atof(line.c_str()));
    std::sort(times.begin(), times.end());
    kept += long(times.size());
    for (size_t i = 1; i < times.size(); ++i) {
      const double frames = (times[i] - times[i - 1]) * kFps;
      if (frames > 1.5) lost += std::round(frames) - 1;
    }
  }
  return kept > 0 ? kept / (kept + lost) : 0;
}

// The last lines of a log file, on one line ("" when empty or missing).
std::string LogTail(const std::string& path, size_t lines = 3) {
  std::ifstream in(path);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) all.push_back(line);
  std::string out;
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += (out.empty() ? "" : " | ") + all[i];
  return out;
}

// Files under `dir` for which `counts` holds.
long FilesUnder(const std::string& dir, bool (*counts)(const fs::path&)) {
  long n = 0;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file(ec) && counts(e.path())) ++n;
  return n;
}

bool OursBegun(const fs::path& p) {
  const std::string name = p.filename().string();
  return (name.rfind("rec-", 0) == 0 && p.extension() == ".part") || p.extension() == ".clp";
}
bool FfmpegBegun(const fs::path& p) { return p.extension() == ".mkv"; }

// Waits until every one of `n` channels has begun its first file: a loaded machine (or a sanitizer
// build) can take seconds to connect and reach the first key frame, and a measurement taken before
// then would count start-up as steady state and, with a short window, find no clip at all.
// `gone` ends the wait early when the recorders have all ended.
bool AwaitFirstFiles(const std::string& dir, int n, bool (*begun)(const fs::path&), double limit,
                     const std::function<bool()>& gone) {
  for (const double end = bench::Now() + limit; bench::Now() < end; bench::SleepSeconds(0.05)) {
    if (FilesUnder(dir, begun) >= n) return true;
    if (gone()) return false;
  }
  return FilesUnder(dir, begun) >= n;
}

std::string NotBegun(double limit) {
  char s[96];
  std::snprintf(s, sizeof s, "not every channel began a clip within %.0f s", limit);
  return s;
}

Sample RunOurs(const std::string& url, int n, double warm, double window, double begin, const std::string& dir,
               const std::string& errorLog) {
  bench::LiveWorkerProcess worker({bench::SiblingProgram("record_channels"), "--worker", std::to_string(n), url, dir},
                                  errorLog);
  if (!AwaitFirstFiles(dir, n, OursBegun, begin, [&] { return bench::ProcessEnded(worker.Pid()); })) {
    Sample s;
    s.failure = NotBegun(begin);
    worker.Finish();
    if (!LogTail(errorLog).empty()) s.failure += "; it said: " + LogTail(errorLog);
    s.kept = KeptRatio(dir, &s.clips);
    return s;
  }
  bench::SleepSeconds(warm);
  const double c0 = bench::ProcessCpuSeconds(worker.Pid());
  bench::SleepSeconds(window);
  Sample s;
  const double c1 = bench::ProcessCpuSeconds(worker.Pid());
  s.cpuPerMin = c0 >= 0 && c1 >= 0 ? (c1 - c0) / (n * window / 60) : 0;
  s.rssMiB = bench::ProcessRssMiB(worker.Pid());
  s.peakMiB = bench::ProcessPeakRssMiB(worker.Pid());
  if (c1 < 0) s.failure = "our worker ended before the window's end";
  if (!worker.Finish() && s.failure.empty()) s.failure = "our worker did not end cleanly (killed, or it failed)";
  if (!s.failure.empty() && !LogTail(errorLog).empty()) s.failure += "; it said: " + LogTail(errorLog);
  s.kept = KeptRatio(dir, &s.clips);
  return s;
}

Sample RunFfmpeg(const std::string& url, int n, double warm, double window, double begin, const std::string& dir) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const std::string out = dir + "/ch" + std::to_string(i) + "-%03d.mkv";
    pids.push_back(bench::Spawn({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url, "-c", "copy",
                                 "-f", "segment", "-segment_time", "60", out}));
  }
  auto sum = [&](double (*f)(pid_t)) {
    double s = 0;
    for (pid_t p : pids) s += std::max(0.0, f(p));
    return s;
  };
  const bool begun = AwaitFirstFiles(dir, n, FfmpegBegun, begin, [&] {
    return std::all_of(pids.begin(), pids.end(), bench::ProcessEnded);
  });
  if (!begun) {
    Sample s;
    s.failure = NotBegun(begin);
    for (pid_t p : pids) bench::Stop(p, SIGINT);
    s.kept = KeptRatio(dir, &s.clips);
    return s;
  }
  bench::SleepSeconds(warm);
  const double c0 = sum(bench::ProcessCpuSeconds);
  bench::SleepSeconds(window);
  Sample s;
  s.cpuPerMin = (sum(bench::ProcessCpuSeconds) - c0) / (n * window / 60);
  s.rssMiB = sum(bench::ProcessRssMiB);
  s.peakMiB = sum(bench::ProcessPeakRssMiB);
  for (pid_t p : pids) bench::Stop(p, SIGINT);
  s.kept = KeptRatio(dir, &s.clips);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--worker") {
    bench::LiveWorkerOptions o;
    o.channels = std::atoi(argv[2]);
    o.url = argv[3];
    o.storage = argv[4];
    return bench::RunLiveWorker(o);
  }
  std::vector<int> counts = {16};
  double warm = 5, window = 10, begin = 30;
  int reps = 3;
  std::string url;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--channels") {
      counts.clear();
      std::stringstream ss(v);
      for (std::string x; std::getline(ss, x, ',');) counts.push_back(std::atoi(x.c_str()));
    } else if (a == "--warm") warm = std::atof(v.c_str());
    else if (a == "--window") window = std::atof(v.c_str());
    else if (a == "--begin") begin = std::atof(v.c_str());
    else if (a == "--reps") reps = std::atoi(v.c_str());
    else if (a == "--url") url = v;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::unique_ptr<bench::RtspPeer> peer;
  if (url.empty()) {
    const std::string clip = bench::RepresentativeClip(false, warm + window + 20);
    if (clip.empty()) {
      std::fprintf(stderr, "record_channels: cannot make the clip (is ffmpeg with libx264 installed?)\n");
      return 1;
    }
    peer = std::make_unique<bench::RtspPeer>(std::vector<std::string>{"--preset", "h264-file", "--file", clip});
    if (!peer->ok()) {
      std::fprintf(stderr, "record_channels: the RTSP peer did not start\n");
      return 1;
    }
    url = peer->Url();
  }
  char tmpl[] = "/tmp/record_channels-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("record_channels: cannot make a folder under /tmp");
    return 1;
  }
  const std::string root = tmpl;
  std::printf("steady state %.0f..%.0f s; %d interleaved runs per side; min/median/max; %s; load %s\n", warm,
              warm + window, reps, bench::PeerPinning().c_str(), bench::LoadAverage().c_str());
  std::printf("%4s %20s %20s %6s %20s %20s %6s %18s %18s %6s\n", "ch", "ours cpu-s/min", "ffmpeg cpu-s/min", "ratio",
              "ours RSS MiB", "ffmpeg RSS MiB", "ratio", "ours kept", "ffmpeg kept", "load");
  std::fflush(stdout);
  for (int n : counts) {
    std::vector<Sample> ours, ff;
    for (int rep = 0; rep < reps; ++rep) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool oursNow = (turn == 0) == (rep % 2 == 0);
        const std::string side = oursNow ? "ours" : "ffmpeg";
        const std::string dir = root + "/" + std::to_string(n) + "ch-run" + std::to_string(rep) + "-" + side;
        std::error_code ec;
        if (!fs::create_directories(dir, ec)) {
          Fail("cannot make the run folder " + dir + (ec ? ": " + ec.message() : " (it exists)"));
          continue;
        }
        // The worker's log sits beside the run's folder, not in it: only clips are read back there.
        Sample s = oursNow ? RunOurs(url, n, warm, window, begin, dir, dir + ".log")
                           : RunFfmpeg(url, n, warm, window, begin, dir);
        const std::string run = std::to_string(n) + " channels, run " + std::to_string(rep + 1) + ", " + side + ": ";
        if (peer && !peer->Running()) Fail(run + "the RTSP peer stopped");
        if (!s.failure.empty()) Fail(run + s.failure);
        if (s.clips == 0) Fail(run + "no clip written");
        else if (oursNow && s.kept < 0.98) Fail(run + "frames lost (kept " + std::to_string(s.kept) + ")");
        else if (s.kept < 0.98)
          std::fprintf(stderr, "record_channels: %sFFmpeg lost frames (kept %.3f): its figures are not comparable\n",
                       run.c_str(), s.kept);
        (oursNow ? ours : ff).push_back(s);
        fs::remove_all(dir, ec);
        fs::remove(dir + ".log", ec);
      }
    }
    auto pick = [](const std::vector<Sample>& v, double Sample::*m) {
      std::vector<double> out;
      for (auto& s : v) out.push_back(s.*m);
      return bench::Summarize(out);
    };
    const bench::Stats oc = pick(ours, &Sample::cpuPerMin), fc = pick(ff, &Sample::cpuPerMin);
    const bench::Stats om = pick(ours, &Sample::rssMiB), fm = pick(ff, &Sample::rssMiB);
    const bench::Stats ok = pick(ours, &Sample::kept), fk = pick(ff, &Sample::kept);
    std::printf("%4d %20s %20s %6.2f %20s %20s %6.2f %18s %18s %6s\n", n, bench::Format(oc).c_str(),
                bench::Format(fc).c_str(), fc.median > 0 ? oc.median / fc.median : 0.0,
                bench::Format(om, "%.0f").c_str(), bench::Format(fm, "%.0f").c_str(),
                fm.median > 0 ? om.median / fm.median : 0.0, bench::Format(ok).c_str(), bench::Format(fk).c_str(),
                bench::LoadAverage().c_str());
    std::printf("     ours peak RSS MiB %s\n", bench::Format(pick(ours, &Sample::peakMiB), "%.0f").c_str());
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  if (g_failures.empty()) return 0;
  std::printf("FAILED: %zu run(s) went wrong:\n", g_failures.size());
  for (const std::string& f : g_failures) std::printf("  %s\n", f.c_str());
  return 1;
}
