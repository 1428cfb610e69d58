#include "Com/Layout/kelGuiLayoutBasic/devices/CameraRequests.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraWorker.h"
#include "platform/win/gui_thread.h"

// One line of requests with its thread. The thread ends once the line is closed and empty.
struct CameraRequests::Line {
  struct Item {
    Job job;
    std::function<void(HRESULT)> answer;  // on the GUI thread
  };
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Item> items;
  // Cleared under the lock when the line is closed, so no answer is queued to a window that
  // stopped waiting (or is gone).
  QObject* window = nullptr;
  bool closed = false;
  std::thread thread;

  static void Serve(const std::shared_ptr<Line>& line) {
    CameraHttpApiFacade facade;  // this line's own camera client
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> l(line->lock);
        line->wake.wait(l, [&] { return line->closed || !line->items.empty(); });
        if (line->items.empty()) return;
        item = std::move(line->items.front());
        line->items.pop_front();
      }
      const HRESULT hr = item.job(facade);
      std::lock_guard<std::mutex> l(line->lock);
      if (line->window) win::RunOnGui(line->window, [answer = std::move(item.answer), hr] { answer(hr); });
    }
  }
};

CameraRequests::CameraRequests(QObject* window) : window_(window) {}

CameraRequests::~CameraRequests() {
  busyListener_ = nullptr;
  Forget();
}

void CameraRequests::Run(Job job, std::function<void(HRESULT)> then) {
  if (!line_) {
    line_ = std::make_shared<Line>();
    line_->window = window_;
    line_->thread = std::thread([line = line_] { Line::Serve(line); });
  }
  const uint64_t generation = generation_;
  // Runs on the GUI thread while the window lives, and this object with it.
  auto answer = [this, generation, then = std::move(then)](HRESULT hr) {
    if (generation != generation_) return;  // forgotten while the answer was on its way
    Answered();
    if (then) then(hr);
  };
  {
    std::lock_guard<std::mutex> l(line_->lock);
    line_->items.push_back({std::move(job), std::move(answer)});
  }
  line_->wake.notify_one();
  if (pending_++ == 0 && busyListener_) busyListener_(true);
}

void CameraRequests::Answered() {
  if (pending_ > 0 && --pending_ == 0 && busyListener_) busyListener_(false);
}

void CameraRequests::Forget() {
  ++generation_;
  const bool wasBusy = pending_ > 0;
  pending_ = 0;
  if (line_) {
    {
      std::lock_guard<std::mutex> l(line_->lock);
      line_->closed = true;
      line_->window = nullptr;
    }
    line_->wake.notify_one();
    AdoptCameraThread(std::move(line_->thread));
    line_.reset();
  }
  if (wasBusy && busyListener_) busyListener_(false);
}
