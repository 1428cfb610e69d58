/*
 * Runs other programs as child processes and measures them from outside, through kernel clocks and
 * /proc. Spawn gives a pid, which goes to the readers of CPU time, memory, threads and context
 * switches and at last to Stop, which reaps the child; the readers reap nothing. The clip
 * functions build ffmpeg arguments for EncodeOnce, whose cache folder and lock files are shared
 * between processes. RtspPeer joins these pieces: it spawns a peer, learns its port through a pipe
 * and stops it in the destructor.
 */
#include "bench/common/bench_util.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace bench {

// The file actions run in the child, so the parent's own descriptors stay as they are, and those
// passed in remain the caller's to close. `argv` needs at least the program's name, which is
// looked up in PATH. Returns -1 when the start fails.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, bool quiet, int inFd, int errFd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (inFd >= 0) posix_spawn_file_actions_adddup2(&fa, inFd, 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 has no close-on-exec flag, so a pipe opened with O_CLOEXEC still reaches
  // the program as its standard output.
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
  else if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Looks every 20 ms, so a grace of 5000 ms means up to 250 looks. True says only that the child
// ended within the grace, whatever its exit status. The pid must be a child not yet reaped: after
// this call the number may belong to another process.
bool Stop(pid_t pid, int sig, int graceMs) {
  if (pid <= 0) return false;
  kill(pid, sig);
  int st = 0;
  for (int waited = 0; waited < graceMs; waited += 20) {
    if (waitpid(pid, &st, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGKILL cannot be caught or ignored, so the blocking wait after it collects the child and
  // leaves no zombie.
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return false;
}

double ProcessCpuSeconds(pid_t pid) {
  // The kernel's own count of every thread's time, ended threads included, in nanoseconds: /proc's
  // ticks (10 ms) are as large as what a bench of one stream tells apart.
  clockid_t clock{};
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Two characters past the parenthesis stands the state, field 3 of the line. The count below
  // therefore starts at 3 and meets user time at 14 and system time at 15.
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::strtoull(f.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(f.c_str(), nullptr, 10);
  }
  // At 100 ticks a second, 250 user and 50 system ticks make 3.0 s.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

bool ProcessEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  // The state follows the command name: Z and X are an ended process not yet waited for.
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

long ProcessContextSwitches(pid_t pid) {
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  long total = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);) {
      // The text is common to the voluntary and the nonvoluntary line, so both are added for each
      // thread.
      if (line.find("ctxt_switches:") == std::string::npos) continue;
      total += std::atol(line.c_str() + line.find(':') + 1);
      // Tells a process that made no switches (0) from one whose threads could not be read (-1).
      any = true;
    }
  }
  return any ? total : -1;
}

namespace {
// `key` includes the colon and must start the line. The kernel counts in kB: "VmRSS: 20480 kB"
// gives 20.0, as atof skips the blanks and stops at the unit.
double StatusMiB(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  return -1;
}
}  // namespace

double ProcessRssMiB(pid_t pid) { return StatusMiB(pid, "VmRSS:"); }

int ProcessThreads(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

double ProcessesCpuSeconds(const std::vector<pid_t>& pids) {
  double sum = 0;
  // The floor at zero keeps the -1 of a process that is gone from lowering the sum.
  for (pid_t p : pids) sum += std::max(0.0, ProcessCpuSeconds(p));
  return sum;
}

long FfmpegProgressFrames(const std::vector<std::string>& paths) {
  long frames = 0;
  for (const auto& p : paths) frames += FfmpegProgressFrames(p);
  return frames;
}

long FfmpegProgressFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  long frames = 0;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (text.compare(at, 6, "frame=") == 0) frames = std::max(frames, std::atol(text.c_str() + at + 6));
  return frames;
}

// Arguments are read in pairs, so a --reps without a number prints the usage too. The last of
// several wins, and 0 or a word in place of the number becomes 1.
int RepsOption(int argc, char** argv, int fallback, const char* program) {
  int reps = fallback;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc || std::strcmp(argv[i], "--reps") != 0) {
      std::fprintf(stderr, "usage: %s [--reps N]\n", program);
      return -1;
    }
    reps = std::max(1, std::atoi(argv[i + 1]));
  }
  return reps;
}

// An empty text gives an empty list. "1,,4" keeps its empty middle item, but a trailing comma adds
// none.
std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string x; std::getline(ss, x, ',');) out.push_back(x);
  return out;
}
double ProcessPeakRssMiB(pid_t pid) { return StatusMiB(pid, "VmHWM:"); }

double SelfCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A negative time returns at once, so a caller may pass the time left until a moment that is
// already past.
void SleepSeconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(int64_t(seconds * 1e6)));
}

// Good for differences only, as the steady clock's starting point is arbitrary; setting the system
// time does not move it.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

int64_t WallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Stats Summarize(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  // For 20 values this is 1999 / 100 = 19, the 19th smallest; for 10 it is 1049 / 100 = 10, the
  // largest.
  const size_t rank = (v.size() * 95 + 99) / 100;  // ceil(0.95 n), at least 1
  s.p95 = v[std::max<size_t>(rank, 1) - 1];
  return s;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  return in >> one ? one : "?";
}

// `fmt` must hold one conversion for a double; each figure is cut after 31 characters.
std::string Format(const Stats& s, const char* fmt) {
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, fmt, s.min);
  std::snprintf(b, sizeof b, fmt, s.median);
  std::snprintf(c, sizeof c, fmt, s.max);
  return std::string(a) + "/" + b + "/" + c;
}

namespace {

// `name` in the clip cache, written by ffmpeg with `args` (the input and encoding options; the
// output file follows them) the first time it is asked for. Empty on failure.
std::string EncodeOnce(const std::string& name, std::vector<std::string> args) {
  namespace fs = std::filesystem;
  const char* cacheEnv = std::getenv("TRELO_BENCH_CACHE");
  fs::path dir = cacheEnv ? cacheEnv : "/tmp/trelo-bench-clips";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path clip = dir / name;
  // ctest starts benches side by side that ask for the same clip: the first encodes it while the
  // others wait on its lock, instead of each encoding it again beside it.
  const int lock = ::open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // The lock goes with the open file, so Unlock releases it on every return. O_CLOEXEC keeps
  // ffmpeg from inheriting it. When the lock file cannot be opened the work goes on unlocked, and
  // the pid in the part's name keeps two processes from writing the same file.
  if (lock >= 0) ::flock(lock, LOCK_EX);
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock};
  // This look has to follow the lock: a process that waited finds here the clip the first one
  // made.
  if (fs::exists(clip)) return clip.string();
  // The part keeps the clip's extension: ffmpeg picks the container by it.
  fs::path part = dir / (std::to_string(getpid()) + ".part." + name);
  std::fprintf(stderr, "encoding %s (once; kept in %s) ...\n", name.c_str(), dir.c_str());
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  args.push_back(part.string());
  pid_t p = Spawn(args, -1, false);
  int st = 0;
  if (p <= 0 || waitpid(p, &st, 0) != p || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    fs::remove(part, ec);
    return "";
  }
  // A rename within one folder is atomic, so a clip under its final name is a finished one.
  fs::rename(part, clip, ec);
  return ec ? "" : clip.string();
}

}  // namespace

// The cache looks at the name alone. A change to the fixed encoding options below therefore needs
// a new name as well, or clips made earlier go on being used. As for length, 22 s is ceil(1.1) = 2
// steps, so 40 s, and 0 s still gives 20.
std::string RepresentativeClip(bool bframes, double seconds, int kbps, int fps) {
  // Whole 20 s: runs that ask for a little more or less than one another share one clip (the test
  // runs of four benches one of 40 s, where 22, 30 and 40 s cost about 40 CPU-s more to encode).
  const int length = 20 * std::max(1, int(std::ceil(seconds / 20)));
  char name[128];
  std::snprintf(name, sizeof name, "main-cabac-gop2s-%s-%dk-%dfps-%ds.mkv", bframes ? "bf3" : "bf0", kbps, fps,
                length);
  const std::string rate = std::to_string(kbps) + "k";
  // At 30 fps both limits are 60 frames, and with scene cuts off the key pictures fall exactly 2 s
  // apart.
  const std::string x264 = "keyint=" + std::to_string(2 * fps) + ":min-keyint=" + std::to_string(2 * fps) +
                           ":scenecut=0:bframes=" + (bframes ? "3" : "0");
  return EncodeOnce(name, {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=" + std::to_string(fps) +
                                                    ",noise=alls=6:allf=t",
                           "-t", std::to_string(length), "-c:v", "libx264", "-preset", "veryfast", "-profile:v",
                           "main", "-pix_fmt", "yuv420p", "-x264-params", x264, "-b:v", rate, "-maxrate", rate,
                           "-bufsize", std::to_string(2 * kbps) + "k"});
}

std::string CameraStream(int width, int height, int fps, int keySeconds, int seconds) {
  char name[128];
  std::snprintf(name, sizeof name, "camera-%dx%d-%dfps-key%ds-%ds.h264", width, height, fps, keySeconds, seconds);
  const std::string x264 = "keyint=" + std::to_string(keySeconds * fps) +
                           ":min-keyint=" + std::to_string(keySeconds * fps) + ":scenecut=0:bframes=0";
  return EncodeOnce(name, {"-f", "lavfi", "-i",
                           "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                               ":rate=" + std::to_string(fps),
                           "-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "veryfast", "-profile:v",
                           "main", "-pix_fmt", "yuv420p", "-x264-params", x264, "-f", "h264"});
}

std::string SiblingProgram(const std::string& name) {
  if (const char* bin = std::getenv("TRELO_BIN_DIR")) return std::string(bin) + "/" + name;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / name).string();
}

std::vector<std::string> PeerCommand(std::vector<std::string> argv) {
  const char* cpus = std::getenv("TRELO_BENCH_PEER_CPUS");
  if (!cpus || !*cpus) return argv;
  // taskset replaces itself with the program it starts, so the pid from Spawn is the peer's own
  // and Stop's signal reaches it.
  argv.insert(argv.begin(), {"taskset", "-c", cpus});
  return argv;
}

std::string PeerPinning() {
  const char* cpus = std::getenv("TRELO_BENCH_PEER_CPUS");
  return cpus && *cpus ? std::string("peers on cores ") + cpus : "peers share the bench's cores";
}

// Blocks until the peer prints "ready" with its port, or until its output ends. In the second case
// port_ stays 0 and ok() is false.
RtspPeer::RtspPeer(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argv = {SiblingProgram("trelo-rtsp-peer"), "--port", "0", "--max-seconds", "7200"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = Spawn(PeerCommand(argv), fds[1]);
  // With this copy of the write end left open, a peer that dies early would never show as end of
  // file, and the read loop would hang.
  close(fds[1]);
  // The read end stays open while the peer runs: a line it prints later must not end it by SIGPIPE.
  out_ = fdopen(fds[0], "r");
  char line[128];
  while (out_ && std::fgets(line, sizeof line, out_))
    if (std::sscanf(line, "ready %d", &port_) == 1) break;
}

RtspPeer::~RtspPeer() {
  Stop(pid_, SIGTERM, 5000);
  if (out_) std::fclose(out_);
}

bool RtspPeer::Running() const {
  // Looked at without reaping it, so that Stop still finds its child.
  siginfo_t si{};
  // With WNOHANG a child that still runs leaves si_pid at the zero set above, while an ended one
  // fills in its pid.
  return pid_ > 0 && waitid(P_PID, id_t(pid_), &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == 0;
}

std::string RtspPeer::Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream"; }

}  // namespace bench
