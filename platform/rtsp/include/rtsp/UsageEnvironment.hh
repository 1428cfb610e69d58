// Single-threaded task scheduler and usage environment of the RTSP library.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace rtsp {

using TaskFunc = void(void* clientData);
using TaskToken = void*;
using BackgroundHandlerProc = void(void* clientData, int mask);

enum SocketCondition : int {
  SOCKET_READABLE = 1,
  SOCKET_WRITABLE = 2,
  SOCKET_EXCEPTION = 4,
};

// The interface sources, sinks and clients schedule their work through.
class TaskScheduler {
public:
  virtual ~TaskScheduler() = default;

  // Runs proc(clientData) once after at least `microseconds`; the token cancels it.
  virtual TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) = 0;
  // Cancels the task (a null or unknown token is ignored) and clears the token.
  virtual void unscheduleDelayedTask(TaskToken& token) = 0;
  // Cancels and schedules again under the same variable.
  void rescheduleDelayedTask(TaskToken& token, int64_t microseconds, TaskFunc* proc, void* clientData) {
    unscheduleDelayedTask(token);
    token = scheduleDelayedTask(microseconds, proc, clientData);
  }

  // Calls handler(clientData, mask) whenever the socket meets one of the conditions (0 or a null
  // handler removes it).
  virtual void setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handler,
                                     void* clientData) = 0;
  void disableBackgroundHandling(int socketNum) { setBackgroundHandling(socketNum, 0, nullptr, nullptr); }
  void turnOnBackgroundReadHandling(int socketNum, BackgroundHandlerProc* handler, void* clientData) {
    setBackgroundHandling(socketNum, SOCKET_READABLE, handler, clientData);
  }
  void turnOffBackgroundReadHandling(int socketNum) { disableBackgroundHandling(socketNum); }

  // Runs steps until *watchVariable becomes nonzero (forever with a null pointer).
  virtual void doEventLoop(char volatile* watchVariable = nullptr) = 0;
};

// epoll-based scheduler. One step waits at most min(maxDelayUs, granularity, next task's latest
// start) for sockets, runs the handlers of the ready ones, then every task that is due. The set
// of watched sockets lives in the kernel and changes only when a handler does, so a step costs
// one system call however many sockets there are. A task may start late by a slack of an eighth
// of its delay (at most kMaxSlackUs): a keep-alive or report timer then runs in the wake a
// picture's packets cause anyway instead of waking the thread between pictures. wakeUp() (from
// any thread) ends the wait of the step in progress, or of the next one, at once.
class BasicTaskScheduler : public TaskScheduler {
public:
  static BasicTaskScheduler* createNew(unsigned maxSchedulerGranularityUs = 10000);
  explicit BasicTaskScheduler(unsigned maxSchedulerGranularityUs = 10000);
  ~BasicTaskScheduler() override;
  BasicTaskScheduler(const BasicTaskScheduler&) = delete;
  BasicTaskScheduler& operator=(const BasicTaskScheduler&) = delete;

  TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) override;
  void unscheduleDelayedTask(TaskToken& token) override;
  void setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handler,
                             void* clientData) override;
  void doEventLoop(char volatile* watchVariable = nullptr) override;

  // One pass of the loop; maxDelayUs 0 means "the granularity".
  void SingleStep(unsigned maxDelayUs = 0);
  // Thread-safe: another thread wants the loop (a stop, a changed task or handler) now rather
  // than when the wait would end.
  void wakeUp();

  size_t pendingTaskCount() const { return tasks_.size(); }
  size_t handlerCount() const { return handlers_.size(); }

  // The longest a task waits past its due time for a wake that comes anyway.
  static constexpr int64_t kMaxSlackUs = 100000;

private:
  struct Handler {
    int mask;
    BackgroundHandlerProc* proc;
    void* clientData;
    bool watched;  // in the epoll set; else (a descriptor epoll refuses) polled each step
  };
  struct Task {
    TaskFunc* proc;
    void* clientData;
    uint64_t id;
    int64_t latestUs;  // due time plus slack
  };
  int64_t nextWaitUs(unsigned maxDelayUs) const;
  int waitForEvents(int64_t waitUs, std::vector<std::pair<int, int>>& ready);
  void runReadyHandlers(int64_t waitUs);
  void runDueTasks();

  unsigned granularityUs_;
  uint64_t nextTaskId_ = 1;
  std::multimap<int64_t, Task> tasks_;  // due time (monotonic µs) -> task
  std::unordered_map<uint64_t, std::multimap<int64_t, Task>::iterator> taskById_;
  std::map<int, Handler> handlers_;
  size_t unwatched_ = 0;  // handlers not in the epoll set
  int epollFd_ = -1;
  int wakeFd_ = -1;
};

// Where library objects find their scheduler and write their messages.
class UsageEnvironment {
public:
  explicit UsageEnvironment(TaskScheduler& scheduler) : scheduler_(scheduler) {}
  virtual ~UsageEnvironment() = default;

  TaskScheduler& taskScheduler() const { return scheduler_; }

  // Message output (stderr unless set; null silences it).
  void setOutputStream(std::ostream* out) { out_ = out; outSet_ = true; }
  std::ostream* outputStream() const { return out_; }
  UsageEnvironment& operator<<(const char* s);
  UsageEnvironment& operator<<(const std::string& s) { return *this << s.c_str(); }
  UsageEnvironment& operator<<(int i);
  UsageEnvironment& operator<<(unsigned u);
  UsageEnvironment& operator<<(long l);
  UsageEnvironment& operator<<(unsigned long u);
  UsageEnvironment& operator<<(double d);
  UsageEnvironment& operator<<(const void* p);

  // The last error text of a library call that failed.
  const char* getResultMsg() const { return resultMsg_.c_str(); }
  void setResultMsg(const std::string& msg) { resultMsg_ = msg; }
  void setResultErrMsg(const std::string& msg, int err);

  // Returns true when the environment may be deleted (nothing refers to it any more).
  virtual bool reclaim() { return true; }

private:
  TaskScheduler& scheduler_;
  std::ostream* out_ = nullptr;
  bool outSet_ = false;
  std::string resultMsg_;

public:
  UsageEnvironment(const UsageEnvironment&) = delete;
  UsageEnvironment& operator=(const UsageEnvironment&) = delete;
};

class BasicUsageEnvironment : public UsageEnvironment {
public:
  static BasicUsageEnvironment* createNew(TaskScheduler& scheduler) { return new BasicUsageEnvironment(scheduler); }
  explicit BasicUsageEnvironment(TaskScheduler& scheduler) : UsageEnvironment(scheduler) {}
};

// Wall clock in microseconds since 1970 and a monotonic clock in microseconds.
int64_t wallClockUs();
int64_t monotonicUs();

}  // namespace rtsp
