#include "platform/rtsp/include/rtsp/UsageEnvironment.hh"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

namespace rtsp {

int64_t wallClockUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t monotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

BasicTaskScheduler* BasicTaskScheduler::createNew(unsigned maxSchedulerGranularityUs) {
  return new BasicTaskScheduler(maxSchedulerGranularityUs);
}

BasicTaskScheduler::BasicTaskScheduler(unsigned maxSchedulerGranularityUs)
    : granularityUs_(maxSchedulerGranularityUs ? maxSchedulerGranularityUs : 10000),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

BasicTaskScheduler::~BasicTaskScheduler() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

void BasicTaskScheduler::wakeUp() {
  if (wakeFd_ < 0) return;  // no descriptor: the granularity bounds the wait instead
  const uint64_t one = 1;
  // A full counter (EAGAIN) already wakes the loop.
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

TaskToken BasicTaskScheduler::scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) {
  if (microseconds < 0) microseconds = 0;
  uint64_t id = nextTaskId_++;
  auto it = tasks_.emplace(monotonicUs() + microseconds, Task{proc, clientData, id});
  taskById_.emplace(id, it);
  return reinterpret_cast<TaskToken>(static_cast<uintptr_t>(id));
}

void BasicTaskScheduler::unscheduleDelayedTask(TaskToken& token) {
  if (!token) return;
  auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(token));
  token = nullptr;
  auto found = taskById_.find(id);
  if (found == taskById_.end()) return;
  tasks_.erase(found->second);
  taskById_.erase(found);
}

void BasicTaskScheduler::setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handler,
                                               void* clientData) {
  if (socketNum < 0) return;
  if (conditionSet == 0 || handler == nullptr) {
    if (handlers_.erase(socketNum)) pollSetDirty_ = true;
    return;
  }
  auto& h = handlers_[socketNum];
  if (h.mask != conditionSet) pollSetDirty_ = true;
  h = Handler{conditionSet, handler, clientData};
  pollSetDirty_ = true;
}

void BasicTaskScheduler::doEventLoop(char volatile* watchVariable) {
  while (watchVariable == nullptr || *watchVariable == 0) SingleStep();
}

void BasicTaskScheduler::SingleStep(unsigned maxDelayUs) {
  int64_t waitUs = maxDelayUs ? maxDelayUs : granularityUs_;
  if (waitUs > granularityUs_) waitUs = granularityUs_;
  if (!tasks_.empty()) {
    int64_t untilDue = tasks_.begin()->first - monotonicUs();
    if (untilDue < waitUs) waitUs = untilDue < 0 ? 0 : untilDue;
  }

  if (pollSetDirty_) {
    pollSet_.clear();
    if (wakeFd_ >= 0) pollSet_.push_back(pollfd{wakeFd_, POLLIN, 0});
    for (auto& [fd, h] : handlers_) {
      short ev = 0;
      if (h.mask & SOCKET_READABLE) ev |= POLLIN;
      if (h.mask & SOCKET_WRITABLE) ev |= POLLOUT;
      if (h.mask & SOCKET_EXCEPTION) ev |= POLLPRI;
      pollSet_.push_back(pollfd{fd, ev, 0});
    }
    pollSetDirty_ = false;
  }
  for (auto& p : pollSet_) p.revents = 0;

  if (pollSet_.empty()) {
    if (waitUs > 0) {
      timespec ts{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
      nanosleep(&ts, nullptr);
    }
  } else {
    timespec ts{time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
    int n = ppoll(pollSet_.data(), pollSet_.size(), &ts, nullptr);
    if (n > 0 && wakeFd_ >= 0 && pollSet_.front().revents) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t r = read(wakeFd_, &count, sizeof count);
      pollSet_.front().revents = 0;
    }
    if (n > 0) {
      // Handlers may add or remove handlers (even their own): work on a copy of the ready list
      // and look each one up again before calling it.
      std::vector<std::pair<int, int>> ready;
      for (auto& p : pollSet_) {
        if (!p.revents) continue;
        int mask = 0;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) mask |= SOCKET_READABLE;
        if (p.revents & (POLLOUT | POLLERR | POLLHUP)) mask |= SOCKET_WRITABLE;
        if (p.revents & (POLLPRI | POLLERR | POLLNVAL)) mask |= SOCKET_EXCEPTION;
        ready.emplace_back(p.fd, mask);
      }
      for (auto [fd, mask] : ready) {
        auto it = handlers_.find(fd);
        if (it == handlers_.end()) continue;
        int m = mask & (it->second.mask | SOCKET_EXCEPTION);
        if (!m) continue;
        Handler h = it->second;
        h.proc(h.clientData, m);
      }
    }
  }

  // Run what is due now; a task scheduled from here is due after `now` and waits for the next step.
  int64_t now = monotonicUs();
  while (!tasks_.empty()) {
    auto it = tasks_.begin();
    if (it->first > now) break;
    Task t = it->second;
    taskById_.erase(t.id);
    tasks_.erase(it);
    t.proc(t.clientData);
  }
}

UsageEnvironment& UsageEnvironment::operator<<(const char* s) {
  std::ostream* o = outSet_ ? out_ : &std::cerr;
  if (o && s) *o << s;
  return *this;
}
#define TRELO_ENV_OUT(T)                                 \
  UsageEnvironment& UsageEnvironment::operator<<(T v) {  \
    std::ostream* o = outSet_ ? out_ : &std::cerr;       \
    if (o) *o << v;                                      \
    return *this;                                        \
  }
TRELO_ENV_OUT(int)
TRELO_ENV_OUT(unsigned)
TRELO_ENV_OUT(long)
TRELO_ENV_OUT(unsigned long)
TRELO_ENV_OUT(double)
TRELO_ENV_OUT(const void*)
#undef TRELO_ENV_OUT

void UsageEnvironment::setResultErrMsg(const std::string& msg, int err) {
  resultMsg_ = msg + ": " + std::strerror(err);
}

}  // namespace rtsp
