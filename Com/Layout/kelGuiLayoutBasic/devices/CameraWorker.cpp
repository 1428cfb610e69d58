#include "Com/Layout/kelGuiLayoutBasic/devices/CameraWorker.h"

#include <mutex>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "platform/win/gui_thread.h"

namespace {
// Threads whose window stopped waiting for them: joined when the program's statics go.
class OrphanWorkers {
 public:
  ~OrphanWorkers() {
    std::lock_guard<std::mutex> l(lock_);
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  void Adopt(std::thread t) {
    std::lock_guard<std::mutex> l(lock_);
    threads_.push_back(std::move(t));
  }

 private:
  std::mutex lock_;
  std::vector<std::thread> threads_;
};
OrphanWorkers& Orphans() {
  static OrphanWorkers orphans;
  return orphans;
}
}  // namespace

void AdoptCameraThread(std::thread thread) {
  if (thread.joinable()) Orphans().Adopt(std::move(thread));
}

// The worker hands its answer over under `lock`; the window clears `window` under it when it
// stops waiting, so an answer never reaches a window that gave up on it or is gone.
struct CameraWorker::Shared {
  std::mutex lock;
  QObject* window = nullptr;
  bool done = false;
};

CameraWorker::CameraWorker(QObject* window) : window_(window) {}

CameraWorker::~CameraWorker() { Forget(); }

void CameraWorker::Forget() {
  bool handedOver = false;
  if (shared_) {
    std::lock_guard<std::mutex> l(shared_->lock);
    handedOver = shared_->done;
    shared_->window = nullptr;
    shared_->done = true;
  }
  if (!thread_.joinable()) return;
  // A thread that handed its answer over has nothing left but to end.
  if (handedOver) thread_.join();
  else Orphans().Adopt(std::move(thread_));
}

bool CameraWorker::Pending() const {
  if (!shared_) return false;
  std::lock_guard<std::mutex> l(shared_->lock);
  return !shared_->done;
}

void CameraWorker::Run(std::function<void(CameraHttpApiFacade&)> work, std::function<void()> then) {
  Forget();
  shared_ = std::make_shared<Shared>();
  shared_->window = window_;
  thread_ = std::thread([shared = shared_, work = std::move(work), then = std::move(then)]() mutable {
    {
      CameraHttpApiFacade facade;
      work(facade);
    }
    std::lock_guard<std::mutex> l(shared->lock);
    if (!shared->window) return;
    win::RunOnGui(shared->window, [shared, then = std::move(then)] {
      {
        std::lock_guard<std::mutex> l(shared->lock);
        if (!shared->window) return;  // forgotten while the answer was queued
        shared->done = true;
      }
      then();
    });
  });
}
