// rtsp_ingest [--sessions 1,4,16,64] [--warm 5] [--window 10] [--reps 3] [--file clip.mkv]
//
// CPU cost of ingesting N parallel RTSP sessions of a 1080p H.264 stream (main profile, CABAC,
// 2 s GOP, 5 Mb/s) over loopback (RTP interleaved over TCP) from the RTSP test peer:
//   ours:    one process running N sessions of this library, one event-loop thread each (as the
//            RTSP source runs them), each frame copied once into a sink buffer;
//   source:  one process with N RTSP sources (the component the client's live control creates per
//            camera, from the build's Rillway.so), each channel opened over TCP with a downstream
//            element that only counts what it is handed: the library plus the source's own
//            framing, delivery queue and threads, as the client pays for them before decoding;
//   FFmpeg:  N processes of  ffmpeg -rtsp_transport tcp -i URL -c copy -f null -
// All sides are whole processes, measured by their CPU time (/proc) between --warm and
// --warm + --window seconds after they started, so start-up counts for none. The sides run one
// after the other, rotating which goes first, --reps times; the table gives min/median/max CPU
// seconds per stream-minute and the ratios of the medians to FFmpeg's.
//
// rtsp_ingest --worker N URL          is the "ours" process (started by the bench itself);
// rtsp_ingest --source-worker N URL   is the "source" process.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"
#include "bench/common/bench_util.h"
#include "common/mediaif/IRillway.h"
#include "platform/gui/text.h"
#include "platform/registry/registry.h"
#include "platform/rtsp/include/rtsp/Rtsp.hh"

using namespace rtsp;

namespace {

std::atomic<bool> g_stop{false};

// The workers' threads leave SIGTERM and SIGINT to the main thread, which sleeps until one comes:
// a worker that looked at a flag every few milliseconds would pay for its own wake-ups.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}
void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
void WaitForStopSignal() {
  const sigset_t set = StopSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  g_stop = true;
}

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
  static constexpr unsigned kLongestStepUs = 250000;
  std::atomic<long> frames{0};
  std::atomic<long long> bytes{0};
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
    static void after(void* d, unsigned size, unsigned, timeval, unsigned) {
      auto* s = static_cast<CountingSink*>(d);
      s->owner_.frames.fetch_add(1, std::memory_order_relaxed);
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


// The "ours" process: N sessions until SIGTERM; then the frames each received.
int RunWorker(int n, const std::string& url) {
  BlockStopSignals();
  std::vector<std::unique_ptr<Ingest>> sessions;
  for (int i = 0; i < n; ++i) sessions.push_back(std::make_unique<Ingest>(url));
  const double t0 = bench::Now();
  std::vector<std::thread> threads;
  for (auto& s : sessions) threads.emplace_back([&s] { s->run(g_stop); });
  WaitForStopSignal();
  for (auto& s : sessions) s->WakeUp();
  for (auto& t : threads) t.join();
  long frames = 0;
  int failed = 0;
  for (auto& s : sessions) {
    frames += s->frames;
    if (!s->playing) ++failed;
  }
  std::printf("frames %ld seconds %.3f failed %d\n", frames, bench::Now() - t0, failed);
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
      bytes.fetch_add(d.write_payload.nDataLength, std::memory_order_relaxed);
    }
    return S_OK;
  }
  std::atomic<long> frames{0};
  std::atomic<long long> bytes{0};
};

// The "source" process: N RTSP sources as the client's live control makes them, one per camera,
// each from the component registry (a temporary root, so the build's registry is not touched).
int RunSourceWorker(int n, const std::string& url) {
  BlockStopSignals();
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
  WaitForStopSignal();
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
  std::fprintf(result, "frames %ld seconds %.3f failed %d\n", frames, secs, failed);
  std::fclose(result);
  return 0;
}

struct Side {
  std::vector<pid_t> pids;
  double Cpu() const {
    double sum = 0;
    for (pid_t p : pids) sum += std::max(0.0, bench::ProcessCpuSeconds(p));
    return sum;
  }
};

// CPU seconds per stream-minute of one side over the steady-state window.
double Measure(Side& side, int n, double warm, double window) {
  bench::SleepSeconds(warm);
  const double c0 = side.Cpu();
  bench::SleepSeconds(window);
  const double c1 = side.Cpu();
  return (c1 - c0) / (n * window / 60.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--worker") return RunWorker(std::atoi(argv[2]), argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--source-worker") return RunSourceWorker(std::atoi(argv[2]), argv[3]);
  std::vector<int> counts = {1, 4, 16, 64};
  double warm = 5, window = 10;
  int reps = 3;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sessions" && i + 1 < argc) {
      counts.clear();
      std::stringstream ss(argv[++i]);
      for (std::string x; std::getline(ss, x, ',');) counts.push_back(std::atoi(x.c_str()));
    } else if (a == "--warm" && i + 1 < argc) {
      warm = std::atof(argv[++i]);
    } else if (a == "--window" && i + 1 < argc) {
      window = std::atof(argv[++i]);
    } else if (a == "--reps" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
    } else if (a == "--file" && i + 1 < argc) {
      file = argv[++i];
    } else {
      std::fprintf(stderr, "usage: rtsp_ingest [--sessions 1,4,16,64] [--warm 5] [--window 10] [--reps 3] [--file clip.mkv]\n");
      return 2;
    }
  }
  // Each process plays the clip from its start: it must outlast start-up and the window.
  if (file.empty()) file = bench::RepresentativeClip(false, warm + window + 15);
  if (file.empty()) {
    std::fprintf(stderr, "cannot make the clip\n");
    return 1;
  }
  bench::RtspPeer peer({"--preset", "h264-file", "--file", file});
  if (!peer.ok()) {
    std::fprintf(stderr, "the RTSP peer did not start\n");
    return 1;
  }
  const std::string url = peer.Url();
  const std::string self = bench::SiblingProgram("rtsp_ingest");
  std::printf("clip %s; steady state %.0f..%.0f s; %d interleaved runs per side; %s\n", file.c_str(), warm,
              warm + window, reps, bench::PeerPinning().c_str());
  std::printf("%8s %22s %22s %22s %7s %7s %9s %9s %6s\n", "sessions", "library cpu-s/min", "source cpu-s/min",
              "ffmpeg cpu-s/min", "lib/ff", "src/ff", "lib fps", "src fps", "load");
  enum Kind { kLibrary, kSource, kFfmpeg, kKinds };
  int status = 0;
  for (int n : counts) {
    std::vector<double> cpu[kKinds], fps[kKinds];
    for (int rep = 0; rep < reps; ++rep) {
      for (int turn = 0; turn < kKinds; ++turn) {
        const Kind kind = Kind((turn + rep) % kKinds);  // each side goes first in turn
        Side side;
        int outFds[2] = {-1, -1};
        if (kind != kFfmpeg) {
          if (pipe2(outFds, O_CLOEXEC) != 0) return 1;
          side.pids.push_back(bench::Spawn(
              {self, kind == kLibrary ? "--worker" : "--source-worker", std::to_string(n), url}, outFds[1]));
          close(outFds[1]);
        } else {
          for (int i = 0; i < n; ++i)
            side.pids.push_back(bench::Spawn({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", url,
                                              "-c", "copy", "-f", "null", "-"}));
        }
        cpu[kind].push_back(Measure(side, n, warm, window));
        for (pid_t p : side.pids) bench::Stop(p, kind == kFfmpeg ? SIGINT : SIGTERM);
        if (kind == kFfmpeg) continue;
        FILE* in = fdopen(outFds[0], "r");
        long frames = 0;
        double secs = 1;
        int failed = 0;
        if (!in || std::fscanf(in, "frames %ld seconds %lf failed %d", &frames, &secs, &failed) != 3) failed = n;
        if (in) std::fclose(in);
        if (failed) {
          std::printf("  %s: %d of %d sessions received nothing\n", kind == kLibrary ? "library" : "source", failed,
                      n);
          status = 1;
        }
        fps[kind].push_back(frames / (secs * n));
      }
    }
    const bench::Stats l = bench::Summarize(cpu[kLibrary]), r = bench::Summarize(cpu[kSource]),
                       f = bench::Summarize(cpu[kFfmpeg]);
    std::printf("%8d %22s %22s %22s %7.2f %7.2f %9.1f %9.1f %6s\n", n, bench::Format(l).c_str(),
                bench::Format(r).c_str(), bench::Format(f).c_str(), f.median > 0 ? l.median / f.median : 0.0,
                f.median > 0 ? r.median / f.median : 0.0, bench::Summarize(fps[kLibrary]).median,
                bench::Summarize(fps[kSource]).median, bench::LoadAverage().c_str());
    std::fflush(stdout);
  }
  return status;
}
