// How late a live picture reaches the glass, read from the clock the RTSP test peer's h264-clock
// preset draws into every picture (32 bits of milliseconds of the wall clock at capture, as blocks,
// with an inverted copy under them to check the read).
//
// The measuring process (the "clock worker") is one live channel built the way the client builds it,
// shown in a window; it reads the clock from each picture as it is presented and writes
// (wall seconds, latency ms) of every new picture to a file when it ends. The live_latency bench and
// the long-run stall test both start it as `live_latency --worker URL W H OUTFILE`, stop and resume it
// with SIGSTOP/SIGCONT as a load spike would, and judge the samples with the figures below.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// The clock drawn by the peer, read through `luma`(x, y) of a picture `w` wide in the picture's own
// coordinates; false when the blocks do not read cleanly (or the picture is too narrow to hold them).
bool ReadClock(const std::function<int(int, int)>& luma, int w, uint32_t* ms);
// Wall clock now - `drawn`, in ms (the clock wraps every 49 days: the difference is taken modulo).
double ClockLatencyMs(uint32_t drawn);
double WallSeconds();

// The worker's body: one live channel of `url` into a `w` x `h` window until its standard input
// ends, then the samples into `outFile`.
int RunClockWorker(const std::string& url, int w, int h, const std::string& outFile);
// The arguments that start it (the live_latency program beside this one).
std::vector<std::string> ClockWorkerArgv(const std::string& url, int w, int h, const std::string& outFile);

struct ClockSample {
  double t;        // wall seconds at the picture's first showing
  double latency;  // ms
};
std::vector<ClockSample> ReadClockSamples(const std::string& file);
std::vector<double> LatenciesIn(const std::vector<ClockSample>& v, double from, double to);

// A run of the clock worker stopped for a while at regular times.
struct StallRun {
  struct Stall {
    double stopped, resumed;  // wall seconds
  };
  bool started = false;       // the worker presented a picture in time
  bool endedCleanly = false;  // and ended by itself when told to
  double start = 0, end = 0;  // wall seconds: its first picture, its end
  std::vector<Stall> stalls;
  std::vector<ClockSample> samples;
};
// Starts the worker, waits (up to `startDeadline` s) for its first picture, then runs it `seconds`
// from there, stopped (SIGSTOP) for `stall` s every `every` s and let go on (SIGCONT).
StallRun RunStalled(const std::vector<std::string>& workerArgv, const std::string& samplesFile, double seconds,
                    double stall, double every, double startDeadline = 60);

struct StallFigures {
  double before = 0;      // median latency in the 5 s before the stall (after `warm`)
  double worst = 0;       // worst latency from SIGCONT to the next stall
  double recovered = -1;  // s after SIGCONT until the latency is back (-1: never)
  double after = 0;       // median latency from 2 s after SIGCONT to the next stall
};
// Back means: from the first quarter second on which the median picture of each quarter, for a
// whole second, is at most `level` + `marginMs` (a loaded machine's passing spikes later on do not
// count against the stall). `level` < 0: the stall's own `before`.
StallFigures MeasureStall(const StallRun& run, size_t stall, double warm, double marginMs, double level = -1);
// The latencies in [start + from, start + to) outside the `settle` s after each stall: the steady
// level, and whether it grows over a long run.
std::vector<double> SteadyLatencies(const StallRun& run, double from, double to, double settle = 2);

}  // namespace bench
