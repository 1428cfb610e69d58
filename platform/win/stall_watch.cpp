#include "platform/win/stall_watch.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <cctype>
#include <cerrno>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/text.h"
#include "platform/win/messages.h"
#include "platform/win/trace.h"

namespace win {
namespace {

using Clock = std::chrono::steady_clock;

struct Activity {
  int kind = 0;
  const char* name = nullptr;
  const char* detail = nullptr;
  uint64_t number = 0;
  int depth = 0;  // named scopes open when it began
};

// The watched thread's activity: the last event it was handed and the innermost named scope
// it is in. Written by that thread only, read by the watcher; a sequence count around the
// fields lets the reader take whole records, never half of two.
struct AtomicActivity {
  std::atomic<int> kind{0};
  std::atomic<const char*> name{nullptr};
  std::atomic<const char*> detail{nullptr};
  std::atomic<uint64_t> number{0};
  std::atomic<int> depth{0};

  void Store(const Activity& a) {
    kind.store(a.kind, std::memory_order_relaxed);
    name.store(a.name, std::memory_order_relaxed);
    detail.store(a.detail, std::memory_order_relaxed);
    number.store(a.number, std::memory_order_relaxed);
    depth.store(a.depth, std::memory_order_relaxed);
  }
  Activity Load() const {
    return {kind.load(std::memory_order_relaxed), name.load(std::memory_order_relaxed),
            detail.load(std::memory_order_relaxed), number.load(std::memory_order_relaxed),
            depth.load(std::memory_order_relaxed)};
  }
};
struct ActivitySlot {
  std::atomic<uint64_t> seq{0};
  AtomicActivity event;
  AtomicActivity scope;
};
ActivitySlot g_slot;

// The watched thread's own copies.
thread_local bool t_watched = false;
thread_local Activity t_event;
thread_local Activity t_scope;

void Publish() {
  const uint64_t s = g_slot.seq.load(std::memory_order_relaxed);
  g_slot.seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  g_slot.event.Store(t_event);
  g_slot.scope.Store(t_scope);
  g_slot.seq.store(s + 2, std::memory_order_release);
}

// The application names its events as scopes (NamingEvents): no event filter, and the
// innermost scope is what runs.
std::atomic<bool> g_eventsAsScopes{false};

void SetEvent(ActivityKind kind, const char* name, const char* detail, uint64_t number) {
  t_event = {static_cast<int>(kind), name, detail, number, t_scope.depth};
  Publish();
}

struct Snapshot {
  Activity event;
  Activity scope;
};

Snapshot ReadActivity() {
  Snapshot a;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint64_t before = g_slot.seq.load(std::memory_order_acquire);
    a.event = g_slot.event.Load();
    a.scope = g_slot.scope.Load();
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && g_slot.seq.load(std::memory_order_relaxed) == before) break;
  }
  return a;
}

std::string DescribeOne(const Activity& a) {
  const std::string name = a.name ? a.name : "?";
  char buf[64];
  switch (static_cast<ActivityKind>(a.kind)) {
    case ActivityKind::kIdle:
      return "the event loop (between events)";
    case ActivityKind::kEvent: {
      const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(static_cast<int>(a.number));
      std::string s = type ? std::string(type) : "event " + std::to_string(a.number);
      s += " event to " + name;
      if (a.detail) s += std::string(" (in ") + a.detail + ")";
      return s;
    }
    case ActivityKind::kMessage: {
      std::snprintf(buf, sizeof buf, "message 0x%llX", static_cast<unsigned long long>(a.number));
      std::string s = buf;
      const std::u16string registered = RegisteredMessageName(static_cast<UINT>(a.number));
      if (!registered.empty()) s += " (" + text::Utf16ToUtf8(registered) + ")";
      return s + " to " + name;
    }
    case ActivityKind::kTimer:
      return "timer " + std::to_string(a.number) + " of " + name;
    case ActivityKind::kWork:
      return "work posted from " + trace::Place(name);
    case ActivityKind::kNamed:
      return a.detail ? name + " " + a.detail : name;
  }
  return name;
}

// The innermost named scope says most; an event handed over inside it (a nested event loop)
// may be what holds the thread, or may have ended before the scope went on, so both are named.
std::string Describe(const Snapshot& a) {
  if (a.scope.depth == 0) return DescribeOne(a.event);
  if (g_eventsAsScopes.load(std::memory_order_relaxed) || a.event.depth < a.scope.depth) return DescribeOne(a.scope);
  return DescribeOne(a.event) + ", inside " + DescribeOne(a.scope);
}

// The watched thread's stack, taken by a signal to that thread when a stall is first seen:
// the handler only walks the stack into a static buffer (the unwinder is loaded before, by
// the watch's start); the watcher names the frames. One stall at a time asks for it.
constexpr int kStackFrames = 40;
void* g_stack[kStackFrames];
std::atomic<int> g_stackFrames{-1};
int StackSignal() { return SIGRTMIN + 7; }

void OnStackSignal(int) {
  const int saved = errno;
  g_stackFrames.store(backtrace(g_stack, kStackFrames), std::memory_order_release);
  errno = saved;
}

bool InstallStackSignal() {
  void* warm[2];
  backtrace(warm, 2);  // loads the unwinder now, never inside the handler
  struct sigaction action {};
  action.sa_handler = OnStackSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  return sigaction(StackSignal(), &action, nullptr) == 0;
}

// "module!function+0x1f" where the module exports the function, else "module+0x4a3f0" (a
// component's own functions are hidden: addr2line -e module 0x4a3f0 names them).
std::string FrameName(void* address) {
  Dl_info info{};
  const auto at = reinterpret_cast<uintptr_t>(address) - 1;  // inside the call, not after it
  if (!dladdr(reinterpret_cast<void*>(at), &info) || !info.dli_fname) return "?";
  std::string module = info.dli_fname;
  module = module.substr(module.rfind('/') + 1);
  char buf[64];
  const uintptr_t fromSymbol = info.dli_saddr ? at - reinterpret_cast<uintptr_t>(info.dli_saddr) : ~uintptr_t{0};
  if (info.dli_sname && fromSymbol < 0x10000) {
    int status = 0;
    char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? trace::Place(plain) : info.dli_sname;
    std::free(plain);
    std::snprintf(buf, sizeof buf, "+0x%zx", static_cast<size_t>(fromSymbol));
    return module + "!" + name + buf;
  }
  std::snprintf(buf, sizeof buf, "+0x%zx", static_cast<size_t>(at - reinterpret_cast<uintptr_t>(info.dli_fbase)));
  return module + buf;
}

// The frames the handler took, named up to the event loop's own; empty before it ran.
std::string NamedStack() {
  const int frames = g_stackFrames.load(std::memory_order_acquire);
  std::string out;
  // The first two frames are the handler and the kernel's return path.
  for (int i = 2, shown = 0; i < frames && shown < 14; ++i, ++shown) {
    const std::string name = FrameName(g_stack[i]);
    if (name.find("QCoreApplication::notifyInternal2") != std::string::npos) break;
    out += (out.empty() ? "" : " < ") + name;
  }
  return out;
}

// Asks the watched thread for its stack; false when the signal could not be sent.
bool AskForStack(pid_t thread) {
  g_stackFrames.store(-1);
  return syscall(SYS_tgkill, getpid(), thread, StackSignal()) == 0;
}

// The watched thread's innermost frames, up to the event loop's own; empty when the thread
// did not answer the signal in time (a thread the kernel holds, or one with the signal
// blocked, answers only once it returns: the tick that ends the stall takes the stack then).
std::string StackOf(pid_t thread) {
  if (!AskForStack(thread)) return {};
  // A thread that waits for a processor answers only once it has one: a loaded machine's wait
  // runs to a few hundred milliseconds.
  for (int i = 0; i < 150 && g_stackFrames.load(std::memory_order_acquire) < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return NamedStack();
}

// A stack in a round trip to the display server.
bool IsDisplayWait(const std::string& stack) {
  return stack.rfind("libxcb.so.1!xcb_wait_for_reply", 0) != std::string::npos ||
         stack.find("< libxcb.so.1!xcb_wait_for_reply") != std::string::npos;
}

// A whole small file of the kernel's, without its last line break; empty when unreadable.
std::string ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return {};
  std::string s(buf, static_cast<size_t>(n));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace

// What the kernel says of a thread that does not run: its state, the kernel function it sleeps
// in and the system call it is in. A stall with no work and no stack is a wait inside the kernel
// (a child started with vfork, a page read from disk, a file synced), which only these name.
std::string KernelWaitOf(int thread) {
  const std::string task = "/proc/self/task/" + std::to_string(thread) + "/";
  const std::string stat = ReadSmallFile(task + "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return {};
  const char state = stat[close + 2];
  std::string out = std::string("state ") + state;
  const std::string wchan = ReadSmallFile(task + "wchan");
  if (!wchan.empty() && wchan != "0") out += " in " + wchan;
  const std::string call = ReadSmallFile(task + "syscall");
  const std::string number = call.substr(0, call.find(' '));
  if (number == "running") {
    out += ", running";
  } else if (!number.empty() && number != "-1") {
    out += ", system call " + number;
  }
  // A blocked stack signal is why no stack comes.
  const std::string status = ReadSmallFile(task + "status");
  const size_t blocked = status.find("SigBlk:");
  if (blocked != std::string::npos) {
    const unsigned long long mask = std::strtoull(status.c_str() + blocked + 7, nullptr, 16);
    const int bit = StackSignal() - 1;
    if (bit < 64 && (mask >> bit) & 1) out += ", signals blocked";
  }
  return out;
}

namespace {

// The calling thread's time on a processor and waiting for one (ns), from the kernel's
// scheduler statistics; false where the kernel keeps none.
struct SchedTimes {
  int64_t running = 0;
  int64_t runnable = 0;
};
bool ReadSchedTimes(int fd, SchedTimes* out) {
  char buf[128];
  const ssize_t n = fd < 0 ? -1 : pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return false;
  buf[n] = '\0';
  long long running = 0, runnable = 0;
  if (std::sscanf(buf, "%lld %lld", &running, &runnable) != 2) return false;
  *out = {running, runnable};
  return true;
}

// The scheduler statistics of every thread of the process but `skip` (the GUI thread and the
// watcher), by thread id.
struct ThreadTimes {
  pid_t thread = 0;
  SchedTimes times;
};
std::vector<ThreadTimes> ReadOtherThreads(pid_t skip1, pid_t skip2) {
  std::vector<ThreadTimes> out;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    const pid_t thread = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
    if (thread <= 0 || thread == skip1 || thread == skip2) continue;
    const std::string path = std::string("/proc/self/task/") + e->d_name + "/schedstat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ThreadTimes t{thread, {}};
    if (ReadSchedTimes(fd, &t.times)) out.push_back(t);
    if (fd >= 0) ::close(fd);
  }
  ::closedir(dir);
  return out;
}

// `latest` with each thread's times replaced by those in `fresher` (a thread gone since keeps
// its last).
void Refresh(std::vector<ThreadTimes>* latest, const std::vector<ThreadTimes>& fresher) {
  for (const ThreadTimes& f : fresher) {
    auto it = std::find_if(latest->begin(), latest->end(), [&](const ThreadTimes& l) { return l.thread == f.thread; });
    if (it != latest->end()) it->times = f.times;
  }
}

// Of the threads in `before`, the one that waited longest for a processor until `latest`: its
// id and its times between (ns); {0, 0, 0} when none waited.
ThreadTimes MostStarved(const std::vector<ThreadTimes>& before, const std::vector<ThreadTimes>& latest) {
  ThreadTimes most;
  for (const ThreadTimes& then : before) {
    auto now = std::find_if(latest.begin(), latest.end(), [&](const ThreadTimes& l) { return l.thread == then.thread; });
    if (now == latest.end()) continue;
    const int64_t wait = now->times.runnable - then.times.runnable;
    if (wait > most.times.runnable) most = {then.thread, {now->times.running - then.times.running, wait}};
  }
  return most;
}

// Whether the thread sleeps in a wait another thread of the process ends (a lock, a semaphore,
// a condition, a join: a futex); not in a sleep, a file, the disk or a socket.
bool WaitsOnAnotherThread(pid_t thread) {
  const std::string call = ReadSmallFile("/proc/self/task/" + std::to_string(thread) + "/syscall");
  const long number = std::strtol(call.c_str(), nullptr, 10);
#ifdef SYS_futex_waitv
  if (number == SYS_futex_waitv) return true;
#endif
  return !call.empty() && std::isdigit(static_cast<unsigned char>(call[0])) && number == SYS_futex;
}

std::string ThreadName(pid_t thread) {
  char buf[64] = {};
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/comm";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t n = fd < 0 ? -1 : ::read(fd, buf, sizeof buf - 1);
  if (fd >= 0) ::close(fd);
  std::string name = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The processors the program may run on: their time at work (stolen by the hypervisor
// included: it was not ours to have) and in all, in clock ticks, from the kernel's counts.
struct MachineTimes {
  int64_t busy = 0;
  int64_t total = 0;
};
bool ReadMachineTimes(const cpu_set_t& allowed, MachineTimes* out) {
  FILE* f = std::fopen("/proc/stat", "re");
  if (!f) return false;
  MachineTimes sum;
  bool any = false;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    // "cpu" alone is the whole machine; "cpu<n>" one processor; the processors come first.
    if (std::strncmp(line, "cpu", 3) != 0) break;
    int cpu = -1;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (std::sscanf(line, "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &user, &nice, &system, &idle,
                    &iowait, &irq, &softirq, &steal) != 9)
      continue;
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed)) continue;
    const int64_t busy = user + nice + system + irq + softirq + steal;
    sum.busy += busy;
    sum.total += busy + idle + iowait;
    any = true;
  }
  std::fclose(f);
  if (any) *out = sum;
  return any;
}

// Names every Qt event the watched thread delivers; it changes nothing.
class EventNamer final : public QObject {
 public:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    QObject* parent = receiver->parent();
    SetEvent(ActivityKind::kEvent, receiver->metaObject()->className(),
             parent ? parent->metaObject()->className() : nullptr, static_cast<uint64_t>(event->type()));
    return false;
  }
};

bool SwitchedOff() {
  const char* v = std::getenv("TRELO_STALL_WATCH");
  return v && (std::strcmp(v, "off") == 0 || std::strcmp(v, "0") == 0);
}

}  // namespace

ActivityScope::ActivityScope(ActivityKind kind, const char* name, const char* detail, uint64_t number)
    : active_(t_watched) {
  if (!active_) return;
  kind_ = t_scope.kind;
  name_ = t_scope.name;
  detail_ = t_scope.detail;
  number_ = t_scope.number;
  t_scope = {static_cast<int>(kind), name, detail, number, t_scope.depth + 1};
  Publish();
}

ActivityScope::~ActivityScope() {
  if (!active_ || !t_watched) return;
  t_scope = {kind_, name_, detail_, number_, t_scope.depth - 1};
  Publish();
}

// The share of the processors' time at work over a stall from which on the machine, not the
// program, is taken to be what held the thread.
constexpr int64_t kBusyMachinePercent = 90;

struct StallWatch::Impl {
  Options options;
  QTimer timer;
  EventNamer namer;
  QMetaObject::Connection awake;
  std::thread watcher;
  std::atomic<int> stalls{0};
  pid_t guiThread = 0;
  pid_t watcherThread = 0;
  bool stacks = false;
  cpu_set_t allowed{};    // the processors the program may run on
  int schedFd = -1;       // the GUI thread's scheduler statistics
  SchedTimes lastTimes;   // at the last tick
  bool haveTimes = false;

  std::mutex lock;  // what follows
  std::condition_variable wake;
  bool stopping = false;
  Clock::time_point lastTick;
  // The stall after the tick at seenFor: what the watcher saw running, and whether it wrote
  // the line already (a stall that outlasted stillStalledMs).
  Clock::time_point seenFor;
  std::string seen;
  bool seenDisplayWait = false;  // the stack was in a round trip to the display server
  bool seenStack = false;        // the watcher added the stack to seen
  bool seenMachine = false;      // the processors' times when the watcher saw the stall
  MachineTimes seenMachineTimes;
  // The other threads' times when the watcher saw the stall, and as it last read them while the
  // stall went on (a thread the GUI thread waited on may end before the tick: it was joined).
  std::vector<ThreadTimes> seenOthers;
  std::vector<ThreadTimes> lastOthers;
  pid_t starvedThread = 0;  // the one that waited longest so far, and its name
  std::string starvedName;
  Clock::time_point reportedFor;

  static int64_t Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
  int64_t Lateness(Clock::time_point now, Clock::time_point tick) const { return Ms(now - tick) - options.tickMs; }

  // A tick that came late is a stall when the GUI thread itself held it: at work or waiting
  // (for a file, a lock, a camera, the display). Time it spent ready but without a processor
  // (a machine busy with other work) is not the program's: the stall is the tick's lateness
  // less that wait, and a lateness that is mostly such a wait is traced at info level.
  void Tick() {
    const Clock::time_point now = Clock::now();
    SchedTimes times;
    const bool haveNow = ReadSchedTimes(schedFd, &times);
    std::string what;
    int64_t late = 0;
    int64_t onCpu = -1;
    int64_t readyMs = 0;
    bool displayWait = false;
    bool watcherSaw = false;
    bool machineSeen = false;
    MachineTimes machineBefore;
    std::vector<ThreadTimes> othersBefore;
    std::vector<ThreadTimes> othersLatest;
    pid_t watcherId = 0;
    pid_t namedThread = 0;
    std::string namedThreadName;
    {
      std::lock_guard g(lock);
      watcherId = watcherThread;
      const Clock::time_point previous = lastTick;
      lastTick = now;
      const SchedTimes before = lastTimes;
      const bool split = haveNow && haveTimes;
      lastTimes = times;
      haveTimes = haveNow;
      late = Lateness(now, previous);
      if (late <= options.stallMs || reportedFor == previous) return;
      if (split) {
        onCpu = (times.running - before.running) / 1000000;
        readyMs = std::clamp<int64_t>((times.runnable - before.runnable) / 1000000, 0, late);
      }
      watcherSaw = seenFor == previous;
      what = watcherSaw ? seen : "something the watcher did not see (it was not scheduled in time)";
      displayWait = watcherSaw && seenDisplayWait;
      if (watcherSaw && !seenStack && stacks) {
        // The thread answered the watcher's signal only as it came back (from the kernel, or
        // from a stretch with the signal blocked), after the watcher stopped waiting for it:
        // the handler ran before this tick, so the frames are there.
        const std::string stack = NamedStack();
        if (!stack.empty()) {
          what += "; stack (taken as the thread came back): " + stack;
          displayWait = IsDisplayWait(stack);
        }
      }
      machineSeen = watcherSaw && seenMachine;
      machineBefore = seenMachineTimes;
      if (watcherSaw) {
        othersBefore.swap(seenOthers);
        othersLatest.swap(lastOthers);
        namedThread = starvedThread;
        namedThreadName = starvedName;
      }
    }
    // The GUI thread waits on other threads too: Qt's image code hands a large picture's scaling
    // to its pool and sleeps until the pool is done, and a thread of ours may hold a lock it
    // wants. Such a thread that was ready but got no processor (a machine busy with other work)
    // held the GUI thread no more than a wait for a processor of its own would. When the watcher
    // saw the GUI thread in such a wait (a futex), the longest wait for a processor among the
    // other threads since is taken off too, never more than the time the GUI thread spent
    // neither working nor waiting for a processor. A thread that worked or slept meanwhile
    // waited for none: what the GUI thread waited on it for stays a stall; so does a sleep, a
    // file or the disk, whatever the other threads' lot.
    ThreadTimes starved;
    int64_t otherReadyMs = 0;
    if (!othersBefore.empty() && onCpu >= 0) {
      Refresh(&othersLatest, ReadOtherThreads(guiThread, watcherId));
      starved = MostStarved(othersBefore, othersLatest);
      otherReadyMs = std::clamp<int64_t>(starved.times.runnable / 1000000, 0, std::max<int64_t>(0, late - readyMs - onCpu));
    }
    std::string otherWait;  // the other thread's wait, for the lines
    if (otherReadyMs > 0) {
      // Named as the watcher saw it: a thread the GUI thread joined is gone by now.
      std::string name = ThreadName(starved.thread);
      if (name.empty() && starved.thread == namedThread) name = namedThreadName;
      otherWait = ", thread " + std::to_string(starved.thread) + " (" + name + ") waiting for a processor " +
                  std::to_string(otherReadyMs) + " ms";
    }
    const int64_t stalled = late - readyMs - otherReadyMs;
    if (displayWait && onCpu >= 0 && onCpu <= options.stallMs) {
      // Painting waits for the display server to take the last picture; a server starved of
      // processor time (a loaded test machine's Xvfb) answers late, with nothing of ours running.
      TRELO_TRACE(trace::kInfo, "the GUI thread waited %lld ms for the display server; it was in %s",
                  static_cast<long long>(late), what.c_str());
      return;
    }
    if (stalled <= options.stallMs) {
      TRELO_TRACE(trace::kInfo,
                  "the GUI thread was %lld ms late, %lld ms of it waiting for a processor%s (the machine is busy); "
                  "it was in %s",
                  static_cast<long long>(late), static_cast<long long>(readyMs), otherWait.c_str(), what.c_str());
      return;
    }
    // Every processor the program may use busy while the thread stood: other work shared its
    // processor, caches and memory, which slows what the thread did and whatever it waited on
    // (the display server, a page of a library read in); its own time is not the stall it would
    // be alone. Such a stall up to busyStallMs is the machine's, told at info level with the
    // figures; a longer one is written whatever the machine does. So is one the watcher did not
    // see: a thread that needs a processor for microseconds every 25 ms did not get one for
    // half the stall, which on a machine with a processor to spare does not happen.
    std::string busy;  // how the machine was seen busy
    MachineTimes machineNow;
    if (stalled <= options.busyStallMs) {
      if (!watcherSaw) {
        busy = "its watcher was not given a processor either";
      } else if (machineSeen && ReadMachineTimes(allowed, &machineNow)) {
        const int64_t total = machineNow.total - machineBefore.total;
        const int64_t percent = total > 0 ? (machineNow.busy - machineBefore.busy) * 100 / total : 0;
        if (percent >= kBusyMachinePercent) busy = "its processors were " + std::to_string(percent) + "% busy";
      }
    }
    if (!busy.empty()) {
      TRELO_TRACE(trace::kInfo,
                  "the GUI thread was %lld ms late (waiting for a processor %lld ms%s, working %lld ms) while %s "
                  "(the machine is busy); it was in %s",
                  static_cast<long long>(late), static_cast<long long>(readyMs), otherWait.c_str(),
                  static_cast<long long>(onCpu), busy.c_str(), what.c_str());
      return;
    }
    stalls.fetch_add(1);
    if (onCpu >= 0) {
      TRELO_TRACE(trace::kWarn,
                  "the GUI thread stalled for %lld ms (late %lld ms, waiting for a processor %lld ms%s, working %lld "
                  "ms) in %s",
                  static_cast<long long>(stalled), static_cast<long long>(late), static_cast<long long>(readyMs),
                  otherWait.c_str(), static_cast<long long>(onCpu), what.c_str());
    } else {
      TRELO_TRACE(trace::kWarn, "the GUI thread stalled for %lld ms in %s", static_cast<long long>(stalled),
                  what.c_str());
    }
  }

  void Watch() {
    {
      std::lock_guard g(lock);
      watcherThread = static_cast<pid_t>(syscall(SYS_gettid));
    }
    const auto round = std::chrono::milliseconds(std::max(5, std::min(25, options.tickMs / 2)));
    std::unique_lock g(lock);
    while (!wake.wait_for(g, round, [this] { return stopping; })) {
      const Clock::time_point now = Clock::now();
      // What runs is read at half the stall's length: a stall just over it is over before a
      // watcher woken every round could look at the threshold itself.
      if (Lateness(now, lastTick) <= options.stallMs / 2) continue;
      const int64_t late = Ms(now - lastTick);
      if (seenFor != lastTick) {
        // Without the lock: the GUI thread's tick must not wait for the kernel's counts or the
        // signal's answer. The processors' counts are read before the stall is marked seen: a
        // tick that came while the watcher read them (on a busy machine the watcher waits for
        // a processor too) would otherwise find a stall seen without them and judge it as on
        // an idle machine. Such a tick finds the stall not seen, which it is not.
        const Clock::time_point stall = lastTick;
        g.unlock();
        MachineTimes machine;
        const bool haveMachine = ReadMachineTimes(allowed, &machine);
        std::vector<ThreadTimes> others;
        if (WaitsOnAnotherThread(guiThread)) others = ReadOtherThreads(guiThread, watcherThread);
        g.lock();
        if (lastTick != stall) continue;  // the tick came meanwhile
        seenFor = stall;
        starvedThread = 0;
        starvedName.clear();
        lastOthers = others;
        seenOthers.swap(others);
        seenDisplayWait = false;
        seenStack = false;
        seen = Describe(ReadActivity());
        seenMachine = haveMachine;
        seenMachineTimes = machine;
        g.unlock();
        // Before the signal, which wakes a thread that sleeps; written down before the wait for
        // the stack, which a tick may not wait out.
        const std::string kernel = KernelWaitOf(guiThread);
        g.lock();
        if (seenFor == stall && !kernel.empty()) seen += "; kernel: " + kernel;
        g.unlock();
        const std::string stack = stacks ? StackOf(guiThread) : std::string();
        g.lock();
        if (!stack.empty() && seenFor == stall) {
          seen += "; stack: " + stack;
          seenStack = true;
          seenDisplayWait = IsDisplayWait(stack);
        }
      } else if (!seenOthers.empty()) {
        // The same stall, seen before: the other threads' times as they are now.
        const Clock::time_point stall = lastTick;
        g.unlock();
        const std::vector<ThreadTimes> others = ReadOtherThreads(guiThread, watcherThread);
        g.lock();
        if (seenFor != stall || lastTick != stall) continue;
        Refresh(&lastOthers, others);
        const pid_t starved = MostStarved(seenOthers, lastOthers).thread;
        if (starved != 0 && starved != starvedThread) {
          g.unlock();
          std::string name = ThreadName(starved);
          g.lock();
          if (seenFor != stall) continue;
          starvedThread = starved;
          starvedName = std::move(name);
        }
      }
      if (late > options.stillStalledMs && reportedFor != lastTick) {
        // Less the time the thread has waited for a processor since its last tick (a wait
        // still going on shows once it runs), and, as at the tick, a starved thread's.
        SchedTimes times;
        const bool haveNow = haveTimes && ReadSchedTimes(schedFd, &times);
        const int64_t ready = haveNow ? std::max<int64_t>(0, (times.runnable - lastTimes.runnable) / 1000000) : 0;
        const int64_t working = haveNow ? std::max<int64_t>(0, (times.running - lastTimes.running) / 1000000) : 0;
        const int64_t othersReady =
            seenOthers.empty() ? 0
                               : std::clamp<int64_t>(MostStarved(seenOthers, lastOthers).times.runnable / 1000000, 0,
                                                     std::max<int64_t>(0, late - ready - working));
        if (late - ready - othersReady <= options.stillStalledMs) continue;
        reportedFor = lastTick;
        const std::string what = seen;
        g.unlock();
        stalls.fetch_add(1);
        TRELO_TRACE(trace::kWarn,
                    "the GUI thread stalled for over %lld ms so far (waiting for a processor %lld ms, another thread "
                    "%lld ms) in %s",
                    static_cast<long long>(late - ready - othersReady), static_cast<long long>(ready),
                    static_cast<long long>(othersReady), what.c_str());
        g.lock();
      }
    }
  }
};

StallWatch::StallWatch() : StallWatch(Options{}) {}

StallWatch::StallWatch(Options options) {
  QCoreApplication* app = QCoreApplication::instance();
  if (SwitchedOff() || !app || app->thread() != QThread::currentThread()) {
    if (!SwitchedOff()) TRELO_TRACE(trace::kError, "the stall watch needs the application's thread; it is off");
    return;
  }
  impl_ = std::make_unique<Impl>();
  Impl* impl = impl_.get();
  impl->options = options;
  impl->lastTick = Clock::now();
  impl->guiThread = static_cast<pid_t>(syscall(SYS_gettid));
  impl->stacks = InstallStackSignal();
  if (sched_getaffinity(0, sizeof impl->allowed, &impl->allowed) != 0) CPU_ZERO(&impl->allowed);
  // By the thread's own id: the watcher reads it too.
  const std::string schedstat = "/proc/self/task/" + std::to_string(impl->guiThread) + "/schedstat";
  impl->schedFd = ::open(schedstat.c_str(), O_RDONLY | O_CLOEXEC);
  impl->haveTimes = ReadSchedTimes(impl->schedFd, &impl->lastTimes);
  t_watched = true;
  t_event = t_scope = Activity{};
  Publish();
  if (!g_eventsAsScopes.load()) app->installEventFilter(&impl->namer);
  if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(app->thread()))
    impl->awake = QObject::connect(loop, &QAbstractEventDispatcher::awake, &impl->timer, [] {
      SetEvent(ActivityKind::kIdle, nullptr, nullptr, 0);
    });
  impl->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&impl->timer, &QTimer::timeout, &impl->timer, [impl] { impl->Tick(); });
  impl->timer.start(options.tickMs);
  impl->watcher = std::thread([impl] { impl->Watch(); });
}

StallWatch::~StallWatch() {
  if (!impl_) return;
  impl_->timer.stop();
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(&impl_->namer);
  QObject::disconnect(impl_->awake);
  {
    std::lock_guard g(impl_->lock);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->watcher.join();
  if (impl_->schedFd >= 0) ::close(impl_->schedFd);
  t_watched = false;
}

void NameEventsAsScopes(bool on) { g_eventsAsScopes.store(on); }

bool StallWatch::Running() const { return impl_ != nullptr; }
int StallWatch::Stalls() const { return impl_ ? impl_->stalls.load() : 0; }

}  // namespace win
