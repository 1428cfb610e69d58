#include "platform/rtsp/include/rtsp/UsageEnvironment.hh"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
      epollFd_(epoll_create1(EPOLL_CLOEXEC)),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (epollFd_ >= 0 && wakeFd_ >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wakeFd_;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev) != 0) {
      close(epollFd_);
      epollFd_ = -1;
    }
  }
}

BasicTaskScheduler::~BasicTaskScheduler() {
  if (epollFd_ >= 0) close(epollFd_);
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
  const int64_t due = monotonicUs() + microseconds;
  const int64_t slack = std::min(microseconds / 8, kMaxSlackUs);
  auto it = tasks_.emplace(due, Task{proc, clientData, id, due + slack});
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

namespace {
// epoll and poll name the same conditions by the same bits (checked below), so one
// translation serves both.
uint32_t epollEvents(int mask) {
  uint32_t ev = 0;
  if (mask & SOCKET_READABLE) ev |= EPOLLIN;
  if (mask & SOCKET_WRITABLE) ev |= EPOLLOUT;
  if (mask & SOCKET_EXCEPTION) ev |= EPOLLPRI;
  return ev;
}
short pollEvents(int mask) { return static_cast<short>(epollEvents(mask)); }
int conditionsOf(uint32_t revents) {
  int mask = 0;
  if (revents & (POLLIN | POLLHUP | POLLERR)) mask |= SOCKET_READABLE;
  if (revents & (POLLOUT | POLLERR | POLLHUP)) mask |= SOCKET_WRITABLE;
  if (revents & (POLLPRI | POLLERR | POLLNVAL)) mask |= SOCKET_EXCEPTION;
  return mask;
}
static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT && EPOLLPRI == POLLPRI && EPOLLERR == POLLERR &&
              EPOLLHUP == POLLHUP);
timespec toTimespec(int64_t us) { return timespec{time_t(us / 1000000), long(us % 1000000) * 1000}; }
}  // namespace

void BasicTaskScheduler::setBackgroundHandling(int socketNum, int conditionSet, BackgroundHandlerProc* handler,
                                               void* clientData) {
  if (socketNum < 0) return;
  auto it = handlers_.find(socketNum);
  if (conditionSet == 0 || handler == nullptr) {
    if (it == handlers_.end()) return;
    if (it->second.watched) epoll_ctl(epollFd_, EPOLL_CTL_DEL, socketNum, nullptr);
    else --unwatched_;
    handlers_.erase(it);
    return;
  }
  epoll_event ev{};
  ev.events = epollEvents(conditionSet);
  ev.data.fd = socketNum;
  // Told again for a number already held, the kernel is told too: the descriptor may have been
  // closed (which takes it out of the epoll set) and its number used again. Handlers change
  // seldom (a connection, a full send buffer), so the extra call costs nothing that counts.
  bool watched = false;
  if (epollFd_ >= 0) {
    const bool held = it != handlers_.end() && it->second.watched;
    watched = epoll_ctl(epollFd_, held ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socketNum, &ev) == 0;
    if (!watched && errno == (held ? ENOENT : EEXIST))
      watched = epoll_ctl(epollFd_, held ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socketNum, &ev) == 0;
  }
  if (it == handlers_.end()) {
    it = handlers_.emplace(socketNum, Handler{}).first;
    if (!watched) ++unwatched_;
  } else if (it->second.watched != watched) {
    watched ? --unwatched_ : ++unwatched_;
  }
  it->second = Handler{conditionSet, handler, clientData, watched};
}

void BasicTaskScheduler::doEventLoop(char volatile* watchVariable) {
  while (watchVariable == nullptr || *watchVariable == 0) SingleStep();
}

int64_t BasicTaskScheduler::nextWaitUs(unsigned maxDelayUs) const {
  int64_t waitUs = maxDelayUs ? maxDelayUs : granularityUs_;
  if (waitUs > granularityUs_) waitUs = granularityUs_;
  if (tasks_.empty()) return waitUs;
  // The wait ends when the first task's slack runs out; tasks are ordered by due time, and none
  // due after that end can run out earlier.
  int64_t end = INT64_MAX;
  for (const auto& [due, t] : tasks_) {
    if (due >= end) break;
    end = std::min(end, t.latestUs);
  }
  const int64_t untilEnd = end - monotonicUs();
  return untilEnd < waitUs ? std::max<int64_t>(untilEnd, 0) : waitUs;
}

// Waits for the watched descriptors (and polls the others) at most waitUs; returns the ready
// handlers' descriptors and conditions, or -1 when the wait failed.
int BasicTaskScheduler::waitForEvents(int64_t waitUs, std::vector<std::pair<int, int>>& ready) {
  bool epollReady = epollFd_ >= 0;
  if (unwatched_ || epollFd_ < 0) {
    // Rare: a descriptor epoll refuses, or no epoll at all. poll() them with the epoll set (or
    // the wake-up descriptor) as one more descriptor.
    std::vector<pollfd> set;
    const int first = epollFd_ >= 0 ? epollFd_ : wakeFd_;
    if (first >= 0) set.push_back(pollfd{first, POLLIN, 0});
    for (auto& [fd, h] : handlers_)
      if (!h.watched) set.push_back(pollfd{fd, pollEvents(h.mask), 0});
    if (set.empty()) {
      timespec ts = toTimespec(waitUs);
      if (waitUs > 0) nanosleep(&ts, nullptr);
      return 0;
    }
    timespec ts = toTimespec(waitUs);
    int n = ppoll(set.data(), set.size(), &ts, nullptr);
    if (n < 0) return -1;
    epollReady = epollFd_ >= 0 && set.front().revents;
    if (epollFd_ < 0 && wakeFd_ >= 0 && set.front().revents) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t r = read(wakeFd_, &count, sizeof count);
    }
    for (size_t i = first >= 0 ? 1 : 0; i < set.size(); ++i)
      if (set[i].revents) ready.emplace_back(set[i].fd, conditionsOf(uint16_t(set[i].revents)));
    waitUs = 0;  // what epoll holds is ready now or not at all
  }
  if (!epollReady) return int(ready.size());
  constexpr int kEvents = 64;
  epoll_event events[kEvents];
  timespec ts = toTimespec(waitUs);
  int n = epoll_pwait2(epollFd_, events, kEvents, &ts, nullptr);
  if (n < 0 && errno == ENOSYS)  // kernels before 5.11: milliseconds, rounded up
    n = epoll_wait(epollFd_, events, kEvents, int((waitUs + 999) / 1000));
  if (n < 0) return -1;
  for (int i = 0; i < n; ++i) {
    if (events[i].data.fd == wakeFd_) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t r = read(wakeFd_, &count, sizeof count);
      continue;
    }
    const int fd = events[i].data.fd;
    ready.emplace_back(fd, conditionsOf(events[i].events));
  }
  return int(ready.size());
}

void BasicTaskScheduler::runReadyHandlers(int64_t waitUs) {
  std::vector<std::pair<int, int>> ready;
  if (waitForEvents(waitUs, ready) <= 0) return;
  // Handlers may add or remove handlers (even their own): look each one up again before
  // calling it.
  for (auto [fd, mask] : ready) {
    auto it = handlers_.find(fd);
    if (it == handlers_.end()) continue;
    int m = mask & (it->second.mask | SOCKET_EXCEPTION);
    if (!m) continue;
    Handler h = it->second;
    h.proc(h.clientData, m);
  }
}

void BasicTaskScheduler::runDueTasks() {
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

void BasicTaskScheduler::SingleStep(unsigned maxDelayUs) {
  runReadyHandlers(nextWaitUs(maxDelayUs));
  runDueTasks();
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
