#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"

#include <exception>
#include <vector>

#include "platform/win/trace.h"

namespace layout {

namespace {
std::mutex g_writersLock;
std::vector<SerialWriter*>& Writers() {
  static std::vector<SerialWriter*> writers;
  return writers;
}
}  // namespace

SerialWriter::SerialWriter() {
  std::lock_guard lk(g_writersLock);
  Writers().push_back(this);
}

SerialWriter::~SerialWriter() {
  {
    std::lock_guard lk(g_writersLock);
    std::erase(Writers(), this);
  }
  Stop();
}

void SerialWriter::FlushAll() {
  // Under the list's lock: no writer goes while it is flushed.
  std::lock_guard lk(g_writersLock);
  for (SerialWriter* w : Writers()) w->Flush();
}

void SerialWriter::RunGuarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    TRELO_TRACE(trace::kError, "a queued write failed: %s", e.what());
  } catch (...) {
    TRELO_TRACE(trace::kError, "a queued write failed");
  }
}

void SerialWriter::Post(std::function<void()> work) {
  if (!work) return;
  {
    std::lock_guard lk(lock_);
    if (!stopped_ && std::this_thread::get_id() != workerId_) {
      queue_.push_back(std::move(work));
      ++posted_;
      if (!thread_.joinable()) {
        thread_ = std::thread([this] { Loop(); });
        workerId_ = thread_.get_id();
      }
      wake_.notify_one();
      return;
    }
  }
  // After the end (or the writer's own work writing more, which must not wait behind itself):
  // everything posted before it is done, so running it here keeps the order.
  RunGuarded(work);
}

void SerialWriter::Loop() {
  std::unique_lock lk(lock_);
  for (;;) {
    wake_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      // Stopping with nothing left: from here on Post runs its work itself.
      stopped_ = true;
      done_.notify_all();
      return;
    }
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    RunGuarded(work);
    work = nullptr;  // what it holds goes before the next one starts
    lk.lock();
    ++finished_;
    done_.notify_all();
  }
}

void SerialWriter::Flush() {
  std::unique_lock lk(lock_);
  if (std::this_thread::get_id() == workerId_) return;
  const uint64_t target = posted_;
  done_.wait(lk, [&] { return finished_ >= target; });
}

void SerialWriter::Stop() {
  std::thread thread;
  {
    std::unique_lock lk(lock_);
    if (std::this_thread::get_id() == workerId_) return;
    if (stopping_) {  // another thread is stopping it: wait for its end
      done_.wait(lk, [this] { return stopped_; });
      return;
    }
    if (!thread_.joinable()) {
      stopped_ = true;  // never started, or already joined
      return;
    }
    stopping_ = true;
    wake_.notify_one();
    thread = std::move(thread_);
  }
  // The loop drains the queue (posts made meanwhile included) before it ends.
  thread.join();
}

uint64_t SerialWriter::Pending() const {
  std::lock_guard lk(lock_);
  return posted_ - finished_;
}

}  // namespace layout
