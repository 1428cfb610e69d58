/*
 * Holds both ends of a small line protocol between a bench and a process that plays live channels.
 * The worker sets up its channels, then answers "count" and "heap" on standard output until its
 * standard input closes, which is its signal to shut down. In the parent, a reader thread turns
 * the answers into fields guarded by a mutex and wakes the caller that asked. Finish closes the
 * pipe, waits for the worker and joins the thread, in that order.
 */
#include "bench/common/live_worker.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "bench/common/bench_util.h"
#include "common/media/stream_control.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace bench {
namespace {

// A window of a fixed size that keeps the last picture, as a tile does until its next paint.
class BenchSurface final : public render::IVideoSurface {
 public:
  BenchSurface(int w, int h, std::function<void(const render::BgraImage&)> onPresent)
      : size_{w, h}, onPresent_(std::move(onPresent)) {}
  render::SurfaceSize Size() const override { return size_; }
  bool IsVisible() const override { return true; }
  void Present(std::shared_ptr<const render::BgraImage> image, int64_t) override {
    // The callback comes before the move, which empties `image`, and runs outside the lock. It
    // sees every call, including one that repeats a picture.
    if (onPresent_) onPresent_(*image);
    std::lock_guard g(lock_);
    last_ = std::move(image);
    ++presents;
  }
  void Clear() override {}
  void ForwardMouseToOwner(uint32_t, WPARAM, int, int) override {}
  bool PositionInOwner(int*, int*) const override { return false; }
  std::atomic<long> presents{0};

 private:
  render::SurfaceSize size_;
  std::function<void(const render::BgraImage&)> onPresent_;
  std::mutex lock_;
  std::shared_ptr<const render::BgraImage> last_;
};

// Each byte becomes one UTF-16 unit, so the text has to be ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// 3725 s becomes 1:02:05, the minutes being 62 % 60.
TimeOfDay Tod(int s) { return TimeOfDay{uint16_t(s / 3600), uint16_t(s / 60 % 60), uint16_t(s % 60)}; }

}  // namespace

int RunLiveWorker(const LiveWorkerOptions& o) {
  if (!std::getenv("TRELO_REGISTRY_ROOT")) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A worker at build/bin/worker gets build/registry.
    if (!ec) reg::SetRootDir((exe.parent_path().parent_path() / "registry").string());
  }
  // SDL's disk driver writes the sound to a file, here /dev/null, so no audio device is needed.
  // The 0 keeps a driver the caller chose.
  setenv("SDL_AUDIODRIVER", "disk", 0);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  std::vector<std::shared_ptr<BenchSurface>> surfaces;
  std::vector<HWND> windows;
  {
    // The inner block releases the manager before the windows are unregistered below, so it does
    // not outlive the surfaces it draws to.
    ComPtr<IChannelManager> manager;
    HRESULT hr =
        CoCreateInstance(CLSID_ChannelManager, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelManager, manager.put_void());
    if (SUCCEEDED(hr) && !o.storage.empty())
      hr = manager->InitializeArchive(Wide(o.storage).c_str(), u"master2.db", 0, 60'000'000, 0, 0);
    if (FAILED(hr)) {
      std::fprintf(stderr, "cannot create the channel manager: 0x%08X\n", unsigned(hr));
      return 1;
    }
    const time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    const int sec = lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
    // tm_wday has Sunday as 0. Moved to 7, it gives bit 6 in the mask below, with Monday at bit 0.
    const int weekday = lt.tm_wday == 0 ? 7 : lt.tm_wday;
    BSTR url = SysAllocString(Wide(o.url).c_str());
    for (int i = 0; i < o.channels && SUCCEEDED(hr); ++i) {
      const uint16_t ch = static_cast<uint16_t>(i + 1);
      hr = manager->AddLiveStream(ch, ePrimaryLiveStream, url, UsingTCP, 0, 1, 10, 1, 5, 15, 0);
      ComPtr<IFlowgate> fg;
      ComPtr<ILiveRecorderControl> rc;
      if (SUCCEEDED(hr)) hr = manager->GetLiveControl(ch, ePrimaryLiveStream, nullptr, fg.put(), rc.put());
      if (SUCCEEDED(hr) && o.surfaceWidth > 0) {
        surfaces.push_back(std::make_shared<BenchSurface>(o.surfaceWidth, o.surfaceHeight, o.onPresent));
        windows.push_back(render::RegisterVideoSurface(surfaces.back()));
        hr = fg->AttachVideoWindow(windows.back(), nullptr);
      }
      if (SUCCEEDED(hr) && !o.storage.empty()) {
        // Continuous recording in a weekly window around now, as the operator's schedule would.
        uint32_t cookie = rsScheduled;
        // Both ends are held within the day: at 23:30 (84600 s) the window would end at 91800 and
        // is cut to 86399.
        hr = rc->AddWeeklySchedule(Tod(std::max(0, sec - 60)), Tod(std::min(86399, sec + 7200)),
                                   static_cast<ERepeatSetting>(1 << (weekday - 1)), &cookie);
      }
    }
    // Freed ahead of the check, so that the failing path releases it too.
    SysFreeString(url);
    if (FAILED(hr)) {
      std::fprintf(stderr, "cannot set up the channels: 0x%08X\n", unsigned(hr));
      return 1;
    }
    for (std::string line; std::getline(std::cin, line);) {
      if (line == "count") {
        long n = 0;
        for (auto& s : surfaces) n += s->presents;
        std::printf("presents %ld\n", n);
        // Standard output is a pipe here and thus fully buffered: without the flush the answer
        // would stay in the worker and the parent's wait would run out.
        std::fflush(stdout);
      } else if (line == "heap") {
        const struct mallinfo2 m = mallinfo2();
        std::printf("heap %.1f %.1f\n", double(m.uordblks + m.hblkhd) / 1048576.0, double(m.fordblks) / 1048576.0);
        std::fflush(stdout);
      }
    }
    manager->RemoveAllChannels();  // stops the recordings: their last clips are indexed
  }
  for (HWND w : windows) render::UnregisterVideoSurface(w);
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}

LiveWorkerProcess::LiveWorkerProcess(const std::vector<std::string>& argv, const std::string& errorLog) {
  // A worker that dies (it cannot open the stream, the machine ran out of memory) must show as an
  // unanswered "count", not end the bench by SIGPIPE before it prints what it measured.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec matters with several workers: one started later would otherwise inherit this
  // pipe's write end, and closing it in Finish would no longer end the first worker's input.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) return;
  const int err = errorLog.empty() ? -1 : open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = Spawn(argv, out[1], true, in[0], err);
  if (err >= 0) close(err);
  close(in[0]);
  // The worker must hold the only write end, or the reader thread would see no end of file and
  // Finish would hang in its join.
  close(out[1]);
  toWorker_ = in[1];
  // The thread owns the read end and closes it at end of file. Lines that match neither form, such
  // as "done", are passed over.
  reader_ = std::thread([this, fd = out[0]] {
    FILE* from = fdopen(fd, "r");
    char line[4096];
    long n = 0;
    while (from && std::fgets(line, sizeof line, from)) {
      double inUse = 0, kept = 0;
      if (std::sscanf(line, "presents %ld", &n) == 1) {
        std::lock_guard g(lock_);
        presents_ = n;
        ++answers_;
        answered_.notify_all();
      } else if (std::sscanf(line, "heap %lf %lf", &inUse, &kept) == 2) {
        std::lock_guard g(lock_);
        heapInUse_ = inUse;
        heapFree_ = kept;
        ++answers_;
        answered_.notify_all();
      }
    }
    if (from) std::fclose(from);
  });
}

LiveWorkerProcess::~LiveWorkerProcess() { Finish(); }

long LiveWorkerProcess::Presents() {
  if (toWorker_ < 0) return -1;
  std::unique_lock g(lock_);
  // Noted before the question is sent, so even an instant answer counts as new. The wait gives up
  // the mutex, which the reader needs to store the answer.
  const long before = answers_;
  // With SIGPIPE ignored, writing to a dead worker fails here and gives -1 at once instead of
  // after 10 s.
  if (write(toWorker_, "count\n", 6) != 6) return -1;
  if (!answered_.wait_for(g, std::chrono::seconds(10), [&] { return answers_ > before; })) return -1;
  return presents_;
}

bool LiveWorkerProcess::Heap(double* inUseMiB, double* freeMiB) {
  if (toWorker_ < 0) return false;
  std::unique_lock g(lock_);
  const long before = answers_;
  if (write(toWorker_, "heap\n", 5) != 5) return false;
  if (!answered_.wait_for(g, std::chrono::seconds(10), [&] { return answers_ > before; })) return false;
  *inUseMiB = heapInUse_;
  *freeMiB = heapFree_;
  return true;
}

// True only for an exit with status 0 within 30 s; after that the worker is killed. A call after
// the first finds pid_ at -1 and returns false, so the destructor may follow an explicit Finish.
bool LiveWorkerProcess::Finish() {
  if (pid_ <= 0) return false;
  if (toWorker_ >= 0) close(toWorker_);
  toWorker_ = -1;
  bool clean = false;
  int st = 0;
  for (int waited = 0;; waited += 20) {
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      clean = WIFEXITED(st) && WEXITSTATUS(st) == 0;
      break;
    }
    if (waited >= 30000) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      break;
    }
    usleep(20000);
  }
  // Joined only after the worker is gone, since its end is what closes the pipe and lets the
  // reader leave its loop.
  if (reader_.joinable()) reader_.join();
  pid_ = -1;
  return clean;
}

}  // namespace bench
