/*
 * Runs a worker on its own thread and lets an owner wait for its end, in two forms. ServiceThread
 * tracks the run with running_ under stateLock_ and signals stateChanged_ at the end, so a slow
 * stop can be traced before the join. RunLockedServiceThread instead holds runLock for the whole
 * run.
 */
#include "common/servicethread/service_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "platform/win/trace.h"
#include "platform/com/com.h"

std::atomic<int> ServiceThread::stopTraceIntervalMs{15000};

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

ServiceThread::~ServiceThread() { WaitForThread(__PRETTY_FUNCTION__); }

bool ServiceThread::Start() {
  std::lock_guard g(stateLock_);
  if (thread_.joinable()) return true;
  try {
    // Set before the thread exists, so a waiter cannot take a thread that has not begun for a
    // finished one.
    running_ = true;
    thread_ = std::thread([this] { ThreadProc(); });
  } catch (const std::system_error&) {
    running_ = false;
    return false;
  }
  return true;
}

void ServiceThread::ThreadProc() {
  {
    std::lock_guard g(stateLock_);
    threadId = CurrentThreadId();
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Run();
  // Runs before CoUninitialize, so the hook can still use COM.
  OnThreadExit();
  CoUninitialize();
  std::lock_guard g(stateLock_);
  running_ = false;
  ended_ = true;
  stateChanged_.notify_all();
}

void ServiceThread::StopService() {
  RequestStop();
  WaitForThread(__PRETTY_FUNCTION__);
}

void ServiceThread::WaitForThread(const char* place) {
  std::unique_lock g(stateLock_);
  if (!thread_.joinable()) return;
  if (OnOwnThread()) {
    // Stopping from the thread itself: it cannot wait for itself; it ends on return.
    thread_.detach();
    return;
  }
  while (running_) {
    int bound = stopTraceIntervalMs.load();
    if (!stateChanged_.wait_for(g, std::chrono::milliseconds(bound), [this] { return !running_; })) {
      uint32_t id = threadId;
      // Released while tracing, so ThreadProc can take stateLock_ and finish meanwhile.
      g.unlock();
      trace::WriteIn(trace::kInfo, place, "Error: Thread #%u has timed out when waiting to stop service.\n", id);
      g.lock();
    }
  }
  // Moved out under the lock: a later call finds nothing joinable and returns, and Start can
  // create a new thread.
  std::thread t = std::move(thread_);
  g.unlock();
  t.join();
  g.lock();
  threadId = 0;
}

RunLockedServiceThread::~RunLockedServiceThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

bool RunLockedServiceThread::Start() {
  if (thread_.joinable()) return true;
  std::mutex m;
  std::condition_variable cv;
  bool holding = false;
  try {
    thread_ = std::thread([&, this] {
      std::lock_guard run(runLock);
      threadId = CurrentThreadId();
      {
        std::lock_guard g(m);
        holding = true;
        // Notified with m held: cv is a local of Start and may be gone once Start sees holding
        // set.
        cv.notify_all();
      }
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      Run();
      OnThreadExit();
      CoUninitialize();
    });
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock g(m);
  cv.wait(g, [&] { return holding; });
  return true;
}

void RunLockedServiceThread::Join() {
  // Without a started thread the lock is free and Join returns at once. The std::thread itself is
  // joined in the destructor.
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) return;
  std::lock_guard g(runLock);
}
