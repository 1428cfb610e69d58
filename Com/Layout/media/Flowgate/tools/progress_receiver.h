// A thread with a message queue that receives the progress records a playback
// posts to it (ProgressReport, freed here as a receiver must) and hands each to
// a callback on that thread. Used by the probe and by the playback tests.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "common/servicethread/progress_report.h"
#include "platform/com/com.h"
#include "platform/win/msgqueue.h"

namespace flowgate {

class ProgressReceiverThread {
 public:
  static constexpr UINT kMessage = WM_APP + 7;

  explicit ProgressReceiverThread(std::function<void(const ProgressReport&)> onReport)
      : onReport_(std::move(onReport)) {
    thread_ = std::thread([this] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here
      id_ = GetCurrentThreadId();
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != kMessage) continue;
        auto* r = reinterpret_cast<ProgressReport*>(msg.lParam);
        if (r) onReport_(*r);
        CoTaskMemFree(r);
      }
    });
    while (!id_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ProgressReceiverThread() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  ProgressReceiverThread(const ProgressReceiverThread&) = delete;
  ProgressReceiverThread& operator=(const ProgressReceiverThread&) = delete;

  uint32_t Id() const { return id_; }

 private:
  std::function<void(const ProgressReport&)> onReport_;
  std::atomic<uint32_t> id_{0};
  std::thread thread_;
};

}  // namespace flowgate
