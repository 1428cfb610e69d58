// What every benchmark here shares: starting peers and rival programs by process id,
// reading a process's CPU time and memory from /proc, a steady-state measuring window,
// min/median/max of repeated runs, and the representative test clips (made once with
// ffmpeg and kept in a cache folder between runs).
//
// The rule every bench follows: both sides are whole processes, measured over the same
// steady-state window (after start-up), run one after the other in alternating order,
// repeated; the figures are the min, median and max of the repeats.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Starts a program (no shell). Standard input from /dev/null unless `inFd` is given;
// standard output to `outFd` when given; standard error to `errFd` when given, else to /dev/null
// when `quiet`.
pid_t Spawn(const std::vector<std::string>& argv, int outFd = -1, bool quiet = true, int inFd = -1, int errFd = -1);
// Sends `sig`, waits up to `graceMs` for the end, then kills. True when it ended by itself.
bool Stop(pid_t pid, int sig, int graceMs = 10000);

// CPU seconds (user + system, all threads) a live process has used so far, to the nanosecond where
// the kernel tells it; -1 when gone.
double ProcessCpuSeconds(pid_t pid);
// True when a child has ended, whether or not it has been waited for yet (it is not reaped here).
bool ProcessEnded(pid_t pid);
// The CPU seconds of several processes together (one side of a bench, e.g. its FFmpeg processes);
// a process already gone counts nothing.
double ProcessesCpuSeconds(const std::vector<pid_t>& pids);
// Context switches (voluntary and not, all live threads) a process has made so far; -1 when gone.
long ProcessContextSwitches(pid_t pid);
// Threads a live process has now; -1 when gone.
int ProcessThreads(pid_t pid);
// Resident memory now and at its peak, in MiB; -1 when gone.
double ProcessRssMiB(pid_t pid);
double ProcessPeakRssMiB(pid_t pid);
// CPU seconds of this process (user + system) so far.
double SelfCpuSeconds();

// The 1-minute load average as /proc/loadavg gives it ("?" when unreadable): printed beside
// figures taken on a shared machine, whose meaning it bounds.
std::string LoadAverage();

// The most frames FFmpeg's -progress file reports so far. It is read while FFmpeg writes it: a
// last line without its newline may be cut short ("frame=1" of "frame=123"), so only whole lines count.
long FfmpegProgressFrames(const std::string& path);
// The frames of several FFmpeg processes' -progress files together.
long FfmpegProgressFrames(const std::vector<std::string>& paths);
// The rounds of a program whose only option is --reps N (at least 1); `fallback` without it,
// -1 after printing the usage for anything else.
int RepsOption(int argc, char** argv, int fallback, const char* program);
// "1,4,16" as {"1", "4", "16"} (a list option).
std::vector<std::string> SplitList(const std::string& s);

// Sleeps `seconds` (fractions allowed).
void SleepSeconds(double seconds);
// Monotonic seconds.
double Now();
// Wall-clock microseconds (the clock a sender draws into its pictures).
int64_t WallUs();

struct Stats {
  double min = 0, median = 0, max = 0;
  double p95 = 0;  // nearest rank
};
Stats Summarize(std::vector<double> v);
// "min/median/max" with the given format for each figure.
std::string Format(const Stats& s, const char* fmt = "%.3f");

// A clip for the benches: 1080p H.264 main profile with CABAC and deblocking, a 2 s GOP,
// with or without B-frames, noise on a moving test picture (so residuals look like a
// camera's), at `kbps`, at least `seconds` long (rounded up to whole 20 s). Made once, then
// reused from $TRELO_BENCH_CACHE (default /tmp/trelo-bench-clips). Empty on failure.
std::string RepresentativeClip(bool bframes, double seconds, int kbps = 5000, int fps = 30);
// A camera's stream for the replay peer (bench/rtsp_ingest): a moving test picture in H.264 main
// profile without B-frames at `width` x `height` and `fps`, a key picture every `keySeconds`,
// `seconds` long, as an Annex B file. Made once and kept as the clips above. Empty on failure.
std::string CameraStream(int width, int height, int fps, int keySeconds, int seconds);

// A peer program's command line (the RTSP peer, the camera simulator): as given, or under
// `taskset -c $TRELO_BENCH_PEER_CPUS` when that is set, so that the peers serving the streams run
// on other cores than the side being measured (which inherits the bench's own pinning).
std::vector<std::string> PeerCommand(std::vector<std::string> argv);
// "peers on cores 0-4" or "peers share the bench's cores": printed beside the figures.
std::string PeerPinning();

// The RTSP test peer serving a file or a pipeline; stops it when destroyed.
class RtspPeer {
 public:
  // Extra arguments after the program (e.g. {"--preset", "h264-file", "--file", F}).
  explicit RtspPeer(const std::vector<std::string>& args);
  ~RtspPeer();
  RtspPeer(const RtspPeer&) = delete;
  RtspPeer& operator=(const RtspPeer&) = delete;
  bool ok() const { return port_ > 0; }
  // Still serving (not ended or killed since it started).
  bool Running() const;
  std::string Url() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* out_ = nullptr;
};

// A built program beside this one (or under $TRELO_BIN_DIR).
std::string SiblingProgram(const std::string& name);

}  // namespace bench
