// The base of the media components' worker threads. Run does the work;
// RequestStop asks it to return; OnThreadExit runs on the thread afterwards.
// Every service thread joins the multi-threaded apartment for its lifetime.
//
// A derived class must stop its thread (StopService) in its own destructor:
// once the base destructor runs, Run would act on a destroyed object.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ServiceThread {
 public:
  // The thread is created by Start; until then the object only holds its state.
  ServiceThread() = default;
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;
  // Waits for the thread; one that does not end within the bound is traced and
  // still joined, so it never runs on a destroyed object.
  virtual ~ServiceThread();

  virtual void OnThreadExit() {}
  virtual void Run() {}
  virtual void RequestStop() {}

  // Starts the thread (once); false when it could not be created.
  bool Start();
  // RequestStop, then waits for the thread (traced every 15 s until it ends).
  void StopService();

  uint32_t threadId = 0;  // kernel thread id once running, 0 before

  // Wait bound between traces (ms); tests shorten it.
  static std::atomic<int> stopTraceIntervalMs;

 protected:
  // where: the caller's __PRETTY_FUNCTION__, which its trace of a slow stop names.
  void WaitForThread(const char* where);
  bool OnOwnThread() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  void ThreadProc();

  std::thread thread_;
  std::mutex stateLock_;
  std::condition_variable stateChanged_;
  bool running_ = false;  // between start of ThreadProc and its end
  bool ended_ = false;
};

// The variant the RTSP source compiles: the thread holds runLock from before Run
// until after OnThreadExit, and an owner joins it by entering and leaving
// runLock (Join). There is no StopService.
class RunLockedServiceThread {
 public:
  RunLockedServiceThread() = default;
  RunLockedServiceThread(const RunLockedServiceThread&) = delete;
  RunLockedServiceThread& operator=(const RunLockedServiceThread&) = delete;
  // Joins a thread that is still running rather than leaving it on a freed object.
  virtual ~RunLockedServiceThread();

  virtual void OnThreadExit() {}
  virtual void Run() {}
  virtual void RequestStop() {}

  // Starts the thread and returns once it holds runLock, so a Join right after
  // Start cannot slip in before the thread has begun.
  bool Start();
  // Enters and leaves runLock: returns when Run and OnThreadExit are done.
  void Join();

  uint32_t threadId = 0;
  std::recursive_mutex runLock;

 private:
  std::thread thread_;
};

// The calling thread's kernel id.
uint32_t CurrentThreadId();
