// rtsp_ingest [--sessions 1,16,64] [--warm 20] [--window 10] [--reps 3] [--start-limit 300] [--file clip.mkv]
//
// CPU cost of ingesting N parallel RTSP sessions of a 1080p H.264 stream (main profile, CABAC,
// 2 s GOP, 5 Mb/s) over loopback (RTP interleaved over TCP) from the bench's replay peer (one
// process, started before every run, sending the clip's pictures from memory at its rate):
//   ours:    one process running N sessions of this library, one event-loop thread each (as the
//            RTSP source runs them), each frame copied once into a sink buffer;
//   source:  one process with N RTSP sources (the component the client's live control creates per
//            camera, from the build's Rillway.so), each channel opened over TCP with a downstream
//            element that only counts what it is handed: the library plus the source's own
//            framing, delivery queue and threads, as the client pays for them before decoding;
//   FFmpeg:  N processes of  ffmpeg -rtsp_transport tcp -i URL -c copy -f null -
//   floor:   one process of N threads that only wait for the sessions' bytes and take them in one
//            receive a wake: what one wake a picture costs here, below which no side that hands
//            each picture on as it comes can go;
// All sides are whole processes, measured by their CPU time (the kernel's nanosecond count of
// every thread, ended ones included) between --warm and --warm + --window seconds after every
// session of the side passed its first picture on, so start-up counts for none. That moment is
// awaited, not guessed: one FFmpeg process's start costs about 0.6 CPU-s (it loads some 200
// libraries), so 64 of them on a loaded machine may take minutes before the last one reads a
// picture. A side whose sessions do not all get there within --start-limit seconds has no figures.
// The sides run one after the other, rotating which goes first, --reps times; the table gives
// min/median/max CPU seconds per stream-minute, the ratios of the medians to FFmpeg's, and the
// thread wakes (context switches) a picture.
//
// A run counts only when every session of it received at least 90 % of the clip's pictures in the
// window: a peer (or side) that fell behind, or a session that got nothing, would make a ratio of
// work not done. Such a case is printed with what went wrong and without ratios.
//
// rtsp_ingest --worker N URL [P]        is the "ours" process (started by the bench itself);
// rtsp_ingest --source-worker N URL [P] is the "source" process;
// rtsp_ingest --floor-worker N URL [P]  is the "floor" process;
// rtsp_ingest --peer FILE.h264 FPS      is the replay peer. A worker prints "receiving" once each of
// its sessions has had a picture; SIGUSR1 then marks the window's start, then its end: it prints
// the pictures each session got in between when it stops. With P a worker also stops once each
// session has P pictures, so that two runs of P and 2P pictures (under callgrind, say) give what a
// picture costs without the start: the result line ends with the pictures of all sessions.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"
#include "bench/common/bench_util.h"
#include "bench/rtsp_ingest/replay_peer.h"
#include "common/mediaif/IRillway.h"
#include "platform/gui/text.h"
#include "platform/registry/registry.h"
#include "platform/rtsp/include/rtsp/Rtsp.hh"

using namespace rtsp;

namespace {

std::atomic<bool> g_stop{false};

// The workers' threads leave SIGTERM, SIGINT and SIGUSR1 to the main thread, which sleeps until one
// comes: a worker that looked at a flag every few milliseconds would pay for its own wake-ups.
sigset_t WorkerSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  return set;
}
void BlockWorkerSignals() {
  const sigset_t set = WorkerSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The pictures each session got between the bench's two marks (SIGUSR1), taken on the main thread
// from the sessions' counters: the workers do nothing more for it.
class WindowMarks {
public:
  // stopAt above 0: the worker also stops once every session has counted that many pictures.
  explicit WindowMarks(std::function<std::vector<long>()> counts, long stopAt = 0)
      : counts_(std::move(counts)), stopAt_(stopAt) {}
  // Returns at SIGTERM or SIGINT (or at stopAt), taking the counts at each SIGUSR1 meanwhile.
  // Writes "receiving" to `out` once every session has counted a picture: until then (and until
  // stopAt) it looks ten times a second, which ends before the bench's window can start.
  void WaitForStop(FILE* out) {
    const sigset_t set = WorkerSignals();
    bool told = false;
    for (;;) {
      int sig = 0;
      if (!told || stopAt_ > 0) {
        const timespec tenth{0, 100000000};
        sig = sigtimedwait(&set, nullptr, &tenth);
        if (sig < 0) {
          const std::vector<long> now = counts_();
          if (!told && std::all_of(now.begin(), now.end(), [](long c) { return c > 0; })) {
            std::fputs("receiving\n", out);
            std::fflush(out);
            told = true;
          }
          if (stopAt_ > 0 && std::all_of(now.begin(), now.end(), [this](long c) { return c >= stopAt_; })) break;
          continue;
        }
      } else if (sigwait(&set, &sig) != 0) {
        continue;
      }
      if (sig != SIGUSR1) break;
      if (marks_.size() < 2) marks_.push_back(counts_());
    }
    g_stop = true;
  }
  // "window W least L": the pictures of all sessions and of the one that got fewest in the window
  // (-1 -1 when the bench did not mark it).
  std::string Result() const {
    if (marks_.size() < 2 || marks_[0].size() != marks_[1].size()) return "window -1 least -1";
    long total = 0, least = -1;
    for (size_t i = 0; i < marks_[0].size(); ++i) {
      const long got = marks_[1][i] - marks_[0][i];
      total += got;
      if (least < 0 || got < least) least = got;
    }
    return "window " + std::to_string(total) + " least " + std::to_string(least);
  }
  // Every session's pictures so far: what a fixed-count run divides its instructions by.
  long Pictures() const {
    long total = 0;
    for (long c : counts_()) total += c;
    return total;
  }

private:
  std::function<std::vector<long>()> counts_;
  long stopAt_ = 0;
  std::vector<std::vector<long>> marks_;
};

// Counts pictures, not the NAL units a stream's frames are: one a new presentation time.
struct PictureCount {
  void Add(int64_t presentation) {
    if (any_ && presentation == last_) return;
    any_ = true;
    last_ = presentation;
    pictures.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<long> pictures{0};

private:
  bool any_ = false;
  int64_t last_ = 0;
};

// One session of ours: DESCRIBE, SETUP over TCP, PLAY, count frames until the deadline.
class Ingest {
public:
  explicit Ingest(std::string url) : url_(std::move(url)) {}
  void run(const std::atomic<bool>& stop) {
    BasicTaskScheduler sched(kLongestStepUs);
    BasicUsageEnvironment env(sched);
    env.setOutputStream(nullptr);
    env_ = &env;
    client_ = RTSPClient::createNew(env, url_.c_str(), 0, "rtsp_ingest");
    client_->setRequestTimeout(20);
    {
      // Every session thread registers here: the map is shared, so under its lock.
      std::lock_guard<std::mutex> l(mapLock());
      clients()[client_] = this;
    }
    client_->sendDescribeCommand(&onDescribe);
    {
      std::lock_guard<std::mutex> l(mapLock());
      sched_ = &sched;
    }
    // As the source's loop: it sleeps until a socket or a task wants it (or the stop wakes it),
    // not a fixed slice at a time, which would cost a wake-up per slice and session.
    while (!stop) sched.SingleStep();
    {
      std::lock_guard<std::mutex> l(mapLock());
      sched_ = nullptr;
    }
    for (auto& s : sinks_) Medium::close(s);
    sinks_.clear();
    if (session_ && playing) client_->sendTeardownCommand(*session_, nullptr);
    Medium::close(session_);
    {
      std::lock_guard<std::mutex> l(mapLock());
      clients().erase(client_);
    }
    Medium::close(client_);
  }
  // Ends the wait of the loop in progress (from any thread).
  void WakeUp() {
    std::lock_guard<std::mutex> l(mapLock());
    if (sched_) sched_->wakeUp();
  }
  long Pictures() const { return pictures.pictures.load(); }
  long Frames() const { return frames.load(); }
  static constexpr unsigned kLongestStepUs = 250000;
  std::atomic<long> frames{0};
  std::atomic<long long> bytes{0};
  PictureCount pictures;
  bool playing = false;
  std::string error;

private:
  class CountingSink : public MediaSink {
  public:
    CountingSink(UsageEnvironment& e, Ingest& owner) : MediaSink(e), owner_(owner), buf_(2 * 1024 * 1024) {}
    bool continuePlaying() override {
      return fSource && fSource->getNextFrame(buf_.data(), unsigned(buf_.size()), &after, this,
                                              &MediaSink::onSourceClosure, this);
    }

  private:
    static void after(void* d, unsigned size, unsigned, timeval pt, unsigned) {
      auto* s = static_cast<CountingSink*>(d);
      s->owner_.frames.fetch_add(1, std::memory_order_relaxed);
      s->owner_.pictures.Add(int64_t(pt.tv_sec) * 1000000 + pt.tv_usec);
      s->owner_.bytes.fetch_add(size, std::memory_order_relaxed);
      s->continuePlaying();
    }
    Ingest& owner_;
    std::vector<uint8_t> buf_;
  };

  static std::mutex& mapLock() {
    static std::mutex m;
    return m;
  }
  static std::map<RTSPClient*, Ingest*>& clients() {
    static std::map<RTSPClient*, Ingest*> m;
    return m;
  }
  static Ingest* of(RTSPClient* c) {
    std::lock_guard<std::mutex> l(mapLock());
    auto it = clients().find(c);
    return it == clients().end() ? nullptr : it->second;
  }
  static void onDescribe(RTSPClient* c, int code, char* text) {
    Ingest* self = of(c);
    if (code != 0) {
      self->error = "DESCRIBE " + std::to_string(code);
      return;
    }
    self->session_ = MediaSession::createNew(*self->env_, text);
    if (!self->session_) return;
    self->iter_ = std::make_unique<MediaSubsessionIterator>(*self->session_);
    self->setupNext();
  }
  void setupNext() {
    while ((current_ = iter_->next())) {
      if (!current_->initiate()) continue;
      client_->sendSetupCommand(*current_, &onSetup, false, true);
      return;
    }
    client_->sendPlayCommand(*session_, &onPlay);
  }
  static void onSetup(RTSPClient* c, int code, char*) {
    Ingest* self = of(c);
    if (code == 0) {
      auto* sink = new CountingSink(*self->env_, *self);
      self->sinks_.push_back(sink);
      sink->startPlaying(*self->current_->readSource(), nullptr, nullptr);
    }
    self->setupNext();
  }
  static void onPlay(RTSPClient* c, int code, char*) {
    Ingest* self = of(c);
    self->playing = code == 0;
    if (code) self->error = "PLAY " + std::to_string(code);
  }

  std::string url_;
  BasicTaskScheduler* sched_ = nullptr;  // under mapLock() for WakeUp
  UsageEnvironment* env_ = nullptr;
  RTSPClient* client_ = nullptr;
  MediaSession* session_ = nullptr;
  std::unique_ptr<MediaSubsessionIterator> iter_;
  MediaSubsession* current_ = nullptr;
  std::vector<MediaSink*> sinks_;
};


// A worker process of `Session`s (ours, the floor), one thread each, until SIGTERM; then the
// frames they received and the pictures of the window.
template <class Session>
int RunSessions(int n, const std::string& url, long stopAt) {
  BlockWorkerSignals();
  std::vector<std::unique_ptr<Session>> sessions;
  for (int i = 0; i < n; ++i) sessions.push_back(std::make_unique<Session>(url));
  const double t0 = bench::Now();
  std::vector<std::thread> threads;
  for (auto& s : sessions) threads.emplace_back([&s] { s->run(g_stop); });
  WindowMarks marks([&sessions] {
    std::vector<long> counts;
    for (auto& s : sessions) counts.push_back(s->Pictures());
    return counts;
  }, stopAt);
  marks.WaitForStop(stdout);
  for (auto& s : sessions) s->WakeUp();
  for (auto& t : threads) t.join();
  long frames = 0;
  int failed = 0;
  for (auto& s : sessions) {
    frames += s->Frames();
    if (!s->playing) ++failed;
  }
  std::printf("frames %ld seconds %.3f failed %d %s pictures %ld\n", frames, bench::Now() - t0, failed,
              marks.Result().c_str(), marks.Pictures());
  return 0;
}

// What the source hands downstream, counted and let go: a decoder's cost is not the source's.
class CountingElement final : public com::Object<CountingElement, IMediaFilter> {
public:
  HRESULT Initialize(IMirel*) override { return S_OK; }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return S_OK; }
  HRESULT UnsetSource() override { return S_OK; }
  HRESULT RequestData(uint32_t, uint64_t) override { return E_NOTIMPL; }
  HRESULT OnMediaEvent(stream_type_t, media_data_type_t mdtype, media_data_t d) override {
    if (mdtype == mdt_write_payload) {
      frames.fetch_add(1, std::memory_order_relaxed);
      pictures.Add(int64_t(d.write_payload.nPTS));
      bytes.fetch_add(d.write_payload.nDataLength, std::memory_order_relaxed);
    }
    return S_OK;
  }
  std::atomic<long> frames{0};
  std::atomic<long long> bytes{0};
  PictureCount pictures;  // the element is called from the source's one delivery thread
};

// The "source" process: N RTSP sources as the client's live control makes them, one per camera,
// each from the component registry (a temporary root, so the build's registry is not touched).
int RunSourceWorker(int n, const std::string& url, long stopAt) {
  BlockWorkerSignals();
  // The source echoes its traces on the standard output, which is the bench's pipe: nobody reads
  // it before the end, so a full pipe would stop the source. The result line goes out alone.
  FILE* result = fdopen(dup(STDOUT_FILENO), "w");
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (!result || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) return 1;
  close(devNull);
  reg::ScopedTempRoot root;
  const std::string module = bench::SiblingProgram("Rillway.so");
  std::string why;
  if (FAILED(com::CallServerEntry(module, com::ServerEntry::kRegister, &why))) {
    std::fprintf(stderr, "cannot register %s %s\n", module.c_str(), why.c_str());
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  struct Camera {
    ComPtr<IMediaFilter> source;
    ComPtr<IRTSPManager> manager;
    ComPtr<IMirel> mirel;
    ComPtr<CountingElement> sink = com::MakeObject<CountingElement>();
    uint32_t cookie = 0;
    bool opened = false;
  };
  std::vector<Camera> cams(n);
  std::u16string wide = text::Utf8ToUtf16(url);
  const double t0 = bench::Now();
  for (Camera& c : cams) {
    if (FAILED(CoCreateInstance(CLSID_RillwayLive555, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaFilter,
                                c.source.put_void())) ||
        FAILED(CMirel::CreateInstance(nullptr, IID_IMirel, c.mirel.put_void())) ||
        FAILED(c.source->QueryInterface(IID_IRTSPManager, c.manager.put_void())))
      continue;
    c.source->Initialize(c.mirel.get());
    c.source->ConnectTo(0, st_video, c.sink.get(), &c.cookie);
    BSTR b = SysAllocString(wide.c_str());
    c.opened = SUCCEEDED(c.manager->OpenChannel(0, b, UsingTCP, TRUE, 20, FALSE));
    SysFreeString(b);
  }
  WindowMarks marks([&cams] {
    std::vector<long> counts;
    for (Camera& c : cams) counts.push_back(c.sink->pictures.pictures.load());
    return counts;
  }, stopAt);
  marks.WaitForStop(result);
  const long pictures = marks.Pictures();
  long frames = 0;
  int failed = 0;
  for (Camera& c : cams) {
    frames += c.sink->frames;
    if (!c.opened || c.sink->frames == 0) ++failed;
    if (c.source) c.source->Disconnect(c.cookie);
  }
  const double secs = bench::Now() - t0;
  cams.clear();
  CoUninitialize();
  std::fprintf(result, "frames %ld seconds %.3f failed %d %s pictures %ld\n", frames, secs, failed,
               marks.Result().c_str(), pictures);
  std::fclose(result);
  return 0;
}

// The least any reader of these streams pays on this machine: per session one thread that asks
// the peer to play (SETUP and PLAY by hand, no parsing of the answers), then sleeps in epoll until
// bytes come and takes them in one receive, noting only where each picture ends (the RTP marker
// of each '$' packet). Nothing is copied, depacketised or handed on: what it costs a picture is
// the wake and the kernel's delivery, which every side pays at least once a picture without
// holding pictures back.
class FloorSession {
public:
  explicit FloorSession(std::string url) : url_(std::move(url)) {}
  void run(const std::atomic<bool>& stop) {
    if (!Open()) return;
    const std::string setup = "SETUP " + url_ + "/track1 RTSP/1.0\r\nCSeq: 1\r\n"
                              "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n"
                              "PLAY " + url_ + " RTSP/1.0\r\nCSeq: 2\r\nSession: 1\r\n\r\n";
    if (send(fd_, setup.data(), setup.size(), MSG_NOSIGNAL) != ssize_t(setup.size())) return;
    playing = true;
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd_;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd_, &ev);
    std::vector<uint8_t> buf(kReadChunk);
    while (!stop) {
      epoll_event got[1];
      if (epoll_wait(ep, got, 1, -1) <= 0) continue;
      const ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n == 0) break;
      if (n > 0) Scan(buf.data(), size_t(n));
    }
    close(ep);
  }
  // Ends the wait of a session in progress: its connection is shut, the wait returns.
  void WakeUp() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  }
  ~FloorSession() {
    if (fd_ >= 0) close(fd_);
  }
  long Pictures() const { return pictures.load(); }
  long Frames() const { return pictures.load(); }  // it sees pictures, not the frames they are cut into
  std::atomic<long> pictures{0};
  bool playing = false;

private:
  static constexpr size_t kReadChunk = 256 * 1024;
  bool Open() {
    // rtsp://127.0.0.1:PORT/...: the replay peer's address form.
    const size_t colon = url_.find(':', 7), slash = url_.find('/', 7);
    if (colon == std::string::npos || slash == std::string::npos) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(std::atoi(url_.c_str() + colon + 1)));
    if (inet_pton(AF_INET, url_.substr(7, colon - 7).c_str(), &a.sin_addr) != 1) return false;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // Walks the stream's units across reads: answers up to the first '$', then '$'-framed packets,
  // counting a picture at each RTP marker.
  void Scan(const uint8_t* d, size_t n) {
    for (size_t i = 0; i < n;) {
      if (skip_ > 0) {
        const size_t take = std::min(skip_, n - i);
        skip_ -= take;
        i += take;
        continue;
      }
      if (headerHave_ == 0 && d[i] != '$') {  // text of the RTSP answers
        ++i;
        continue;
      }
      header_[headerHave_++] = d[i++];
      if (headerHave_ < 6) continue;
      const size_t len = size_t(header_[2]) << 8 | header_[3];
      if (header_[1] == 0 && len >= 12 && (header_[5] & 0x80)) pictures.fetch_add(1, std::memory_order_relaxed);
      skip_ = len >= 2 ? len - 2 : 0;  // the two RTP bytes already taken
      headerHave_ = 0;
    }
  }
  std::string url_;
  int fd_ = -1;
  uint8_t header_[6] = {};
  size_t headerHave_ = 0;
  size_t skip_ = 0;
};

// The clip's H.264 stream as an Annex B file beside it, taken out once with ffmpeg (no re-encoding).
std::string AnnexBOf(const std::string& clip) {
  const std::string out = clip + ".h264";
  if (access(out.c_str(), R_OK) == 0) return out;
  const std::string part = out + "." + std::to_string(getpid()) + ".part";
  const pid_t p = bench::Spawn({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-map", "0:v:0", "-c:v", "copy",
                                "-bsf:v", "h264_mp4toannexb", "-f", "h264", part},
                               -1, false);
  int st = 0;
  if (p <= 0 || waitpid(p, &st, 0) != p || !WIFEXITED(st) || WEXITSTATUS(st) != 0 ||
      rename(part.c_str(), out.c_str()) != 0) {
    unlink(part.c_str());
    return "";
  }
  return out;
}

using ReplayPeer = bench::replay::PeerProcess;

enum Kind { kLibrary, kSource, kFfmpeg, kFloor, kKinds };
const char* const kKindName[kKinds] = {"library", "source", "ffmpeg", "floor"};
const char* const kWorkerOption[kKinds] = {"--worker", "--source-worker", nullptr, "--floor-worker"};

// One side's run over the window.
struct Run {
  double cpu = 0;        // CPU seconds a stream-minute
  double wakes = -1;     // context switches a picture
  std::string problem;   // why the run does not count; empty when it does
  bool nothing = false;  // a session of ours received nothing at all: the bench fails
};

long ContextSwitches(const std::vector<pid_t>& pids) {
  long sum = 0;
  for (pid_t p : pids) sum += std::max(0L, bench::ProcessContextSwitches(p));
  return sum;
}

// Reads the worker's "receiving" line from `fd` (byte by byte, so that nothing after it is taken
// from the result the worker prints at its end). False at the deadline or the pipe's end.
bool AwaitReceivingLine(int fd, double deadline) {
  std::string line;
  while (bench::Now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int left = int(std::max(1.0, (deadline - bench::Now()) * 1000));
    if (poll(&p, 1, left) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) return false;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == "receiving") return true;
    line.clear();
  }
  return false;
}

// True once every FFmpeg process has passed a picture on, false at the deadline.
bool AwaitFfmpegPictures(const std::vector<std::string>& progress, double deadline) {
  for (;;) {
    if (std::all_of(progress.begin(), progress.end(),
                    [](const std::string& p) { return bench::FfmpegProgressFrames(p) > 0; }))
      return true;
    if (bench::Now() >= deadline) return false;
    bench::SleepSeconds(0.5);
  }
}

Run RunSide(Kind kind, int n, const std::string& self, const ReplayPeer& peer, int fps, double warm, double window,
            double startLimit) {
  std::vector<pid_t> pids;
  std::vector<std::string> progress;
  int outFds[2] = {-1, -1};
  if (kind != kFfmpeg) {
    if (pipe2(outFds, O_CLOEXEC) != 0) return Run{0, -1, "no pipe", false};
    pids.push_back(bench::Spawn({self, kWorkerOption[kind], std::to_string(n), peer.Url()}, outFds[1]));
    close(outFds[1]);
  } else {
    for (int i = 0; i < n; ++i) {
      progress.push_back("/tmp/rtsp_ingest-" + std::to_string(getpid()) + "-" + std::to_string(i) + ".progress");
      // Progress once a second (its default is twice): what it costs FFmpeg is a write a second.
      pids.push_back(bench::Spawn({"ffmpeg", "-nostdin", "-v", "error", "-stats_period", "1", "-progress",
                                   progress.back(), "-rtsp_transport", "tcp", "-i", peer.Url(), "-c", "copy", "-f",
                                   "null", "-"}));
    }
  }
  const double t0 = bench::Now();
  const bool receiving = kind == kFfmpeg ? AwaitFfmpegPictures(progress, t0 + startLimit)
                                         : AwaitReceivingLine(outFds[0], t0 + startLimit);
  if (!receiving) {
    for (pid_t p : pids) bench::Stop(p, kind == kFfmpeg ? SIGINT : SIGTERM);
    for (const auto& p : progress) unlink(p.c_str());
    if (outFds[0] >= 0) close(outFds[0]);
    char why[128];
    std::snprintf(why, sizeof why, "a session got no picture within %.0f s of its start", startLimit);
    // Ours must start within the limit: that is the bench's failure, FFmpeg's is only no figure.
    return Run{0, -1, why, kind != kFfmpeg};
  }
  bench::SleepSeconds(warm);
  std::vector<long> before;
  for (const auto& p : progress) before.push_back(bench::FfmpegProgressFrames(p));
  const double c0 = bench::ProcessesCpuSeconds(pids);
  const long w0 = ContextSwitches(pids);
  if (kind != kFfmpeg) kill(pids[0], SIGUSR1);
  bench::SleepSeconds(window);
  const double c1 = bench::ProcessesCpuSeconds(pids);
  const long w1 = ContextSwitches(pids);
  if (kind != kFfmpeg) kill(pids[0], SIGUSR1);
  std::vector<long> after;
  for (const auto& p : progress) after.push_back(bench::FfmpegProgressFrames(p));
  const bool peerRan = peer.Running();
  for (pid_t p : pids) bench::Stop(p, kind == kFfmpeg ? SIGINT : SIGTERM);

  Run run;
  run.cpu = (c1 - c0) / (n * window / 60.0);
  long pictures = 0, least = -1;
  // FFmpeg writes its count once a second: either end of the window may be up to a second old.
  double expected = 0.9 * fps * window;
  bool ffmpegGotNothing = false;  // not the bench's failure, but no figure either
  bool ffmpegLate = false;
  if (kind == kFfmpeg) {
    expected = 0.9 * fps * (window - 1);
    for (size_t i = 0; i < progress.size(); ++i) {
      const long got = after[i] - before[i];
      pictures += got;
      if (least < 0 || got < least) least = got;
      if (after[i] == 0) ffmpegGotNothing = true;
      // Its stream probe holds the pictures of its first seconds back, then passes them on at once:
      // a window that saw that burst would count the start.
      if (before[i] == 0) ffmpegLate = true;
      unlink(progress[i].c_str());
    }
  } else {
    FILE* in = fdopen(outFds[0], "r");
    long frames = 0;
    double secs = 0;
    int failed = 0;
    if (!in || std::fscanf(in, "frames %ld seconds %lf failed %d window %ld least %ld", &frames, &secs, &failed,
                           &pictures, &least) != 5) {
      run.problem = "printed no result";
      run.nothing = true;
    } else if (failed) {
      run.problem = std::to_string(failed) + " of " + std::to_string(n) + " sessions received nothing";
      run.nothing = true;
    }
    if (in) std::fclose(in);
  }
  if (pictures > 0) run.wakes = double(w1 - w0) / double(pictures);
  char why[160] = "";
  if (!peerRan) std::snprintf(why, sizeof why, "the peer ended");
  else if (ffmpegGotNothing) std::snprintf(why, sizeof why, "a process received nothing");
  else if (ffmpegLate) std::snprintf(why, sizeof why, "a process passed nothing on before the window (--warm longer)");
  else if (run.problem.empty() && least < expected)
    std::snprintf(why, sizeof why, "a session got %ld pictures in the window, %.0f at least expected (the peer or "
                  "this side fell behind)", least, expected);
  if (run.problem.empty()) run.problem = why;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  // A worker's fifth argument, when given, is the pictures each session takes before it stops.
  const long stopAt = argc == 5 ? std::atol(argv[4]) : 0;
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--worker")
    return RunSessions<Ingest>(std::atoi(argv[2]), argv[3], stopAt);
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--source-worker")
    return RunSourceWorker(std::atoi(argv[2]), argv[3], stopAt);
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--floor-worker")
    return RunSessions<FloorSession>(std::atoi(argv[2]), argv[3], stopAt);
  if (argc == 4 && std::string(argv[1]) == "--peer")
    return bench::replay::RunPeerProcess(argv[2], std::atoi(argv[3]), bench::replay::Start::kSharedKey);
  std::vector<int> counts = {1, 16, 64};
  double warm = 20, window = 10, startLimit = 300;
  int reps = 3;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sessions" && i + 1 < argc) {
      counts.clear();
      for (const std::string& x : bench::SplitList(argv[++i])) counts.push_back(std::atoi(x.c_str()));
    } else if (a == "--warm" && i + 1 < argc) {
      warm = std::atof(argv[++i]);
    } else if (a == "--window" && i + 1 < argc) {
      window = std::atof(argv[++i]);
    } else if (a == "--start-limit" && i + 1 < argc) {
      startLimit = std::atof(argv[++i]);
    } else if (a == "--reps" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
    } else if (a == "--file" && i + 1 < argc) {
      file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: rtsp_ingest [--sessions 1,16,64] [--warm 20] [--window 10] [--reps 3] "
                   "[--start-limit 300] [--file clip.mkv]\n");
      return 2;
    }
  }
  // The peer loops the clip: any length serves.
  constexpr int kFps = 30;
  if (file.empty()) file = bench::RepresentativeClip(false, 30, 5000, kFps);
  const std::string stream = file.empty() ? "" : AnnexBOf(file);
  if (stream.empty()) {
    std::fprintf(stderr, "cannot make the clip's stream\n");
    return 1;
  }
  const std::string self = bench::SiblingProgram("rtsp_ingest");
  ReplayPeer peer(self, {"--peer", stream, std::to_string(kFps)});
  if (!peer.ok()) {
    std::fprintf(stderr, "the replay peer did not start\n");
    return 1;
  }
  std::printf("clip %s; steady state %.0f..%.0f s after every session's first picture; %d interleaved runs per "
              "side; %s\n", file.c_str(), warm, warm + window, reps, bench::PeerPinning().c_str());
  std::printf("%8s %22s %22s %22s %22s %7s %7s %7s %28s %11s\n", "sessions", "library cpu-s/min",
              "source cpu-s/min", "ffmpeg cpu-s/min", "floor cpu-s/min", "lib/ff", "src/ff", "flr/ff",
              "wakes/picture lib/src/ff/flr", "load");
  int status = 0;
  for (int n : counts) {
    std::vector<double> cpu[kKinds], wakes[kKinds], load;
    std::vector<std::string> problems;
    for (int rep = 0; rep < reps; ++rep) {
      for (int turn = 0; turn < kKinds; ++turn) {
        const Kind kind = Kind((turn + rep) % kKinds);  // each side goes first in turn
        const Run run = RunSide(kind, n, self, peer, kFps, warm, window, startLimit);
        load.push_back(std::atof(bench::LoadAverage().c_str()));
        if (run.nothing) status = 1;
        if (!run.problem.empty()) {
          problems.push_back(std::string(kKindName[kind]) + " run " + std::to_string(rep + 1) + ": " + run.problem);
          continue;
        }
        cpu[kind].push_back(run.cpu);
        wakes[kind].push_back(run.wakes);
      }
    }
    const bench::Stats ld = bench::Summarize(load);
    char loads[32];
    std::snprintf(loads, sizeof loads, "%.0f-%.0f", ld.min, ld.max);
    if (!problems.empty()) {
      std::printf("%8d no figures: %zu of %d runs do not count (load %s)\n", n, problems.size(), reps * kKinds, loads);
      for (const auto& p : problems) std::printf("         %s\n", p.c_str());
      std::fflush(stdout);
      continue;
    }
    const bench::Stats l = bench::Summarize(cpu[kLibrary]), r = bench::Summarize(cpu[kSource]),
                       f = bench::Summarize(cpu[kFfmpeg]), fl = bench::Summarize(cpu[kFloor]);
    char wake[64];
    std::snprintf(wake, sizeof wake, "%.2f/%.2f/%.2f/%.2f", bench::Summarize(wakes[kLibrary]).median,
                  bench::Summarize(wakes[kSource]).median, bench::Summarize(wakes[kFfmpeg]).median,
                  bench::Summarize(wakes[kFloor]).median);
    auto ratio = [&f](const bench::Stats& s) { return f.median > 0 ? s.median / f.median : 0.0; };
    std::printf("%8d %22s %22s %22s %22s %7.2f %7.2f %7.2f %28s %11s\n", n, bench::Format(l).c_str(),
                bench::Format(r).c_str(), bench::Format(f).c_str(), bench::Format(fl).c_str(), ratio(l), ratio(r),
                ratio(fl), wake, loads);
    std::fflush(stdout);
  }
  return status;
}
