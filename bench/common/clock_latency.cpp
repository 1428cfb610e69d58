/*
 * Measures how old a live picture is when it is shown, and how that age behaves when the showing
 * process is frozen. In the worker, each presented picture passes through ReadClock and
 * ClockLatencyMs into a sample, and the samples are written to a file once the channel has ended.
 * In the parent, RunStalled stops and resumes such a worker and reads the file after it has
 * finished. MeasureStall and SteadyLatencies then work on the finished run alone. Both processes
 * stamp times with the wall clock, which is what lets samples and stalls be compared.
 */
#include "bench/common/clock_latency.h"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "bench/common/bench_util.h"
#include "bench/common/live_worker.h"

namespace bench {
namespace {
constexpr int kBlock = 32;  // as the peer draws them
}  // namespace

// Samples the middle of each block: bit 0 at x = 16, bit 31 at x = 1008, the plain row at y = 16
// and the inverted one at y = 48. The leftmost block is the highest bit. `*ms` is untouched on
// failure.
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

double ClockLatencyMs(uint32_t drawn) {
  const uint32_t now = static_cast<uint32_t>(WallUs() / 1000);
  // The signed view of the difference survives the wrap: drawn 0xFFFFFFF0 and now 0x10 give 32 ms.
  // A drawn time 5 ms ahead of this clock gives -5.
  return static_cast<double>(static_cast<int32_t>(now - drawn));
}

double WallSeconds() { return static_cast<double>(WallUs()) / 1e6; }

int RunClockWorker(const std::string& url, int w, int h, const std::string& outFile) {
  std::mutex lock;
  std::vector<ClockSample> samples;
  uint32_t lastDrawn = 0;
  LiveWorkerOptions o;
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
    const double l = ClockLatencyMs(ms);
    std::lock_guard g(lock);
    // Each picture counts at its first showing; one older than a picture already shown (the same one
    // again, or a stale one a decoder put out again) is no new picture on the glass.
    if (lastDrawn != 0 && static_cast<int32_t>(ms - lastDrawn) <= 0) return;
    lastDrawn = ms;
    samples.push_back({WallSeconds(), l});  // wall seconds: the parent stalls us by them
  };
  const int rc = RunLiveWorker(o);
  std::ofstream out(outFile);
  std::lock_guard g(lock);
  // Wall seconds have ten digits before the point; at the default precision of 6 the times in the
  // file would be useless.
  out.precision(15);
  for (auto& s : samples) out << s.t << " " << s.latency << "\n";
  return rc;
}

std::vector<std::string> ClockWorkerArgv(const std::string& url, int w, int h, const std::string& outFile) {
  return {SiblingProgram("live_latency"), "--worker", url, std::to_string(w), std::to_string(h), outFile};
}

std::vector<ClockSample> ReadClockSamples(const std::string& file) {
  std::vector<ClockSample> out;
  std::ifstream in(file);
  for (double t, l; in >> t >> l;) out.push_back({t, l});
  return out;
}

// The end is left out, so a sample on the border of two adjoining windows counts in one of them
// only.
std::vector<double> LatenciesIn(const std::vector<ClockSample>& v, double from, double to) {
  std::vector<double> out;
  for (auto& s : v)
    if (s.t >= from && s.t < to) out.push_back(s.latency);
  return out;
}

StallRun RunStalled(const std::vector<std::string>& workerArgv, const std::string& samplesFile, double seconds,
                    double stall, double every, double startDeadline) {
  StallRun run;
  {
    LiveWorkerProcess worker(workerArgv);
    // Start-up (connecting, the first key picture) is no part of the run: it counts from the first
    // picture on the glass.
    const double deadline = Now() + startDeadline;
    while (worker.Pid() > 0 && Now() < deadline && !run.started) {
      run.started = worker.Presents() > 0;
      if (!run.started) SleepSeconds(0.1);
    }
    run.start = WallSeconds();
    if (run.started) {
      // A stall is made only if more than 5 s remain after it. With 60 s, a stall of 2 and one
      // every 20, they come at 20 and 40.
      for (double next = every; next + stall + 5 < seconds; next += every) {
        // Waits for a moment counted from the start, so delays in earlier rounds do not add up.
        SleepSeconds(run.start + next - WallSeconds());
        StallRun::Stall s{WallSeconds(), 0};
        kill(worker.Pid(), SIGSTOP);
        SleepSeconds(stall);
        // Taken before SIGCONT, so the first late picture cannot fall ahead of `resumed` and be
        // missed by MeasureStall.
        s.resumed = WallSeconds();
        kill(worker.Pid(), SIGCONT);
        run.stalls.push_back(s);
      }
      SleepSeconds(run.start + seconds - WallSeconds());
    }
    run.end = WallSeconds();
    // The worker writes its samples as it ends, so it must be finished before the file is read.
    run.endedCleanly = worker.Finish();
  }
  run.samples = ReadClockSamples(samplesFile);
  return run;
}

// `i` must be a valid index into run.stalls.
StallFigures MeasureStall(const StallRun& run, size_t i, double warm, double marginMs, double level) {
  StallFigures f;
  const StallRun::Stall& s = run.stalls[i];
  const double end = i + 1 < run.stalls.size() ? run.stalls[i + 1].stopped : run.end;
  f.before = Summarize(LatenciesIn(run.samples, std::max(run.start + warm, s.stopped - 5), s.stopped)).median;
  f.worst = Summarize(LatenciesIn(run.samples, s.resumed, end)).max;
  f.after = Summarize(LatenciesIn(run.samples, s.resumed + 2, end)).median;
  const double bound = (level < 0 ? f.before : level) + marginMs;
  const int quarters = static_cast<int>((end - s.resumed) / 0.25);
  // Tries each quarter as the start of four good ones. If quarters 0 to 2 are too late and 3 to 6
  // are within the bound, `recovered` is 0.75. A quarter without pictures counts as not settled,
  // as a frozen picture is no recovery.
  for (int q = 0; q + 4 <= quarters && f.recovered < 0; ++q) {
    bool settled = true;
    for (int k = q; k < q + 4 && settled; ++k) {
      const std::vector<double> v = LatenciesIn(run.samples, s.resumed + 0.25 * k, s.resumed + 0.25 * (k + 1));
      settled = !v.empty() && Summarize(v).median <= bound;
    }
    if (settled) f.recovered = 0.25 * q;
  }
  return f;
}

std::vector<double> SteadyLatencies(const StallRun& run, double from, double to, double settle) {
  std::vector<double> v;
  for (auto& x : run.samples) {
    if (x.t < run.start + from || x.t >= run.start + to) continue;
    bool settling = false;
    for (auto& s : run.stalls) settling = settling || (x.t >= s.resumed && x.t < s.resumed + settle);
    if (!settling) v.push_back(x.latency);
  }
  return v;
}

}  // namespace bench
