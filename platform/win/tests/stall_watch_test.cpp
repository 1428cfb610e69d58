// The GUI thread's stall watch, on the real event loop (offscreen): a thread held for 300 ms is
// written once, naming what held it; 100 ms is not a stall; a long stall is one line, not one
// per missed tick.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/gui_thread.h"
#include "platform/win/messages.h"
#include "platform/win/stall_watch.h"
#include "platform/win/testing/pump.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"
#include "tests/support/test_support.h"

namespace {

using testing_pump::PumpUntil;

// The watch as on a machine of its own: a stall is the program's whatever else the machine does
// (the tests run beside others; the busy-machine allowance has its test below).
constexpr win::StallWatch::Options kAlone{.busyStallMs = 200};

void Hold(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<std::string> StallLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    if (line.find("GUI thread stalled") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// How the GUI thread is handed the work that holds it.
enum class Via { kRunOnGui, kPostedMessage, kClientTimer, kQtTimer, kNestedLoop };

// The work under test: handed to the GUI thread the way a window gets it, holding the thread
// for holdMs; `done` is set once it ran.
class Holder {
 public:
  Holder() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      Hold(holdMs_);
      done_ = true;
    });
    hwnd_ = win::CreateObjectWindow(&window_, [this](MSG& m) -> LRESULT {
      if (m.message == Message() || m.message == WM_TIMER) {
        if (m.message == WM_TIMER) KillTimer(hwnd_, m.wParam);
        Hold(holdMs_);
        done_ = true;
      }
      return 0;
    });
  }
  ~Holder() { DestroyWindow(hwnd_); }

  static UINT Message() {
    static const UINT m = RegisterWindowMessageW(u"WM_TEST_HOLD");
    return m;
  }

  void HoldVia(Via via, int ms) {
    holdMs_ = ms;
    done_ = false;
    switch (via) {
      case Via::kRunOnGui: win::RunOnGui([this] { Hold(holdMs_); done_ = true; }); break;
      case Via::kPostedMessage: PostMessageW(hwnd_, Message(), 0, 0); break;
      case Via::kClientTimer: SetTimer(hwnd_, 7, 10, nullptr); break;
      case Via::kQtTimer: timer_.start(10); break;
      case Via::kNestedLoop:
        // The posted work lets a nested loop run a while, then holds the thread itself.
        win::RunOnGui([this] {
          testing_pump::PumpFor(100);
          Hold(holdMs_);
          done_ = true;
        });
        break;
    }
  }
  bool Done() const { return done_; }

 private:
  QWidget window_;
  QTimer timer_{&window_};
  HWND hwnd_ = nullptr;
  int holdMs_ = 0;
  bool done_ = false;
};

struct Case {
  const char* name;
  Via via;
  int holdMs;
  size_t lines;
  const char* names;  // what the line must name; empty: no line
};

TEST(StallWatch, OneLineNamingWhatHeldTheGuiThread) {
  const Case cases[] = {
      {"posted work 300 ms", Via::kRunOnGui, 300, 1, "work posted from {anonymous}::Holder::HoldVia"},
      {"posted work 100 ms", Via::kRunOnGui, 100, 0, ""},
      {"posted message 300 ms", Via::kPostedMessage, 300, 1, "(WM_TEST_HOLD) to QWidget"},
      {"client timer 300 ms", Via::kClientTimer, 300, 1, "timer 7 of QWidget"},
      {"Qt timer 300 ms", Via::kQtTimer, 300, 1, "Timer event to QTimer (in QWidget)"},
      {"work after a nested loop", Via::kNestedLoop, 300, 1, "inside work posted from {anonymous}::Holder::HoldVia"},
      {"1.2 s, 24 ticks missed", Via::kRunOnGui, 1200, 1, "work posted from"},
  };
  trace::SetLevel(trace::kWarn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win::StallWatch watch(kAlone);
    ASSERT_TRUE(watch.Running());
    Holder holder;
    testing::internal::CaptureStderr();
    testing_pump::PumpFor(150);  // the watch ticks before the stall
    holder.HoldVia(c.via, c.holdMs);
    const bool ran = PumpUntil([&] { return holder.Done(); }, 10000);
    testing_pump::PumpFor(300);  // the tick after the stall comes
    const std::vector<std::string> lines = StallLines(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(ran);
    ASSERT_EQ(lines.size(), c.lines) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(watch.Stalls(), static_cast<int>(c.lines));
    if (c.lines) {
      EXPECT_NE(lines[0].find(c.names), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(" W] [win::StallWatch"), std::string::npos) << lines[0];
      // The held thread's own stack follows, down to the sleep that held it (a sanitizer's
      // interceptor may stand in front of it).
      const size_t stack = lines[0].find("; stack: ");
      ASSERT_NE(stack, std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("libc.so.6!clock_nanosleep", stack), std::string::npos) << lines[0];
    }
  }
}

// A stall that does not end is written while it goes on, once, and not again at its end.
TEST(StallWatch, AStallThatGoesOnIsWrittenWhileItLasts) {
  trace::SetLevel(trace::kWarn);
  win::StallWatch watch({.tickMs = 50, .stallMs = 200, .stillStalledMs = 600, .busyStallMs = 200});
  testing::internal::CaptureStderr();
  testing_pump::PumpFor(150);
  std::string seenDuring;
  bool done = false;
  win::RunOnGui([&] {
    // Holds the thread until the watcher has written its line (or 10 s).
    for (int i = 0; i < 1000 && watch.Stalls() == 0; ++i) Hold(10);
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done; }, 15000));
  testing_pump::PumpFor(300);
  const std::vector<std::string> lines = StallLines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("stalled for over"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("so far (waiting for a processor "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" ms) in work posted from"), std::string::npos) << lines[0];
  EXPECT_EQ(watch.Stalls(), 1);
}

// Spins until the calling thread has had ms of processor time.
void Spin(int ms) {
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  const int64_t until = cpu() + ms;
  while (cpu() < until) {
  }
}

// Pins the calling thread to one processor and puts its earlier set back at the end.
class PinnedTo {
 public:
  explicit PinnedTo(int cpu) {
    pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~PinnedTo() { pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_); }
  bool Pinned() const { return pinned_; }

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

// The processors the calling thread may run on.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Threads spinning on the processors given, each pinned to its own, until the rivals go.
class Rivals {
 public:
  explicit Rivals(const std::vector<int>& cpus) {
    for (int cpu : cpus)
      threads_.emplace_back([this, cpu] {
        PinnedTo pin(cpu);
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~Rivals() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Processes spinning on one processor until they go: a machine busy with other work (the
// program's own threads are not starved by them, only the processor is).
class RivalProcesses {
 public:
  RivalProcesses(int cpu, int count) {
    for (int i = 0; i < count; ++i)
      rivals_.push_back(std::make_unique<testsupport::ChildProcess>(
          std::vector<std::string>{"taskset", "-c", std::to_string(cpu), "sh", "-c", "while :; do :; done"}));
  }
  ~RivalProcesses() {
    for (auto& rival : rivals_) rival->Kill();
  }

 private:
  std::vector<std::unique_ptr<testsupport::ChildProcess>> rivals_;
};

// Hands `work` to the GUI thread with the watch ticking before it and after it; false when it
// did not run.
bool RunHeld(const std::function<void()>& work) {
  testing_pump::PumpFor(150);
  bool done = false;
  win::RunOnGui([&] {
    work();
    done = true;
  });
  const bool ran = PumpUntil([&] { return done; }, 10000);
  testing_pump::PumpFor(300);
  return ran;
}

// A stall is one warning line giving the lateness it was taken from and the wait for a processor;
// anything else writes none and says `otherwise` at info level.
void ExpectJudged(const std::string& err, const win::StallWatch& watch, bool stall, const char* otherwise) {
  const std::vector<std::string> lines = StallLines(err);
  if (stall) {
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_NE(lines[0].find(" W] [win::StallWatch"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" ms (late "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("waiting for a processor "), std::string::npos) << lines[0];
    EXPECT_EQ(watch.Stalls(), 1);
  } else {
    EXPECT_TRUE(lines.empty()) << lines[0];
    EXPECT_EQ(watch.Stalls(), 0);
    EXPECT_NE(err.find(otherwise), std::string::npos) << err;
  }
}

// What the thread under test does: works, sleeps, or works where it gets little processor time.
enum class Work { kBusy, kSleep, kStarved };
struct WorkCase {
  const char* name;
  Work work;
  bool stall;
};

// Only what the GUI thread does itself is a stall: working and blocking count, waiting for a
// processor another thread holds does not (the lateness is told at info level).
TEST(StallWatch, TheWaitForAProcessorIsNoStall) {
  const WorkCase cases[] = {
      {"busy loop, 300 ms of processor time", Work::kBusy, true},
      {"blocking sleep, 300 ms", Work::kSleep, true},
      // 120 ms of work on a processor two pinned busy threads share with it: about 360 ms
      // late, two thirds of it waiting for the processor.
      {"runnable but starved", Work::kStarved, false},
  };
  trace::SetLevel(trace::kInfo);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The watcher is not pinned: it names what ran whatever the GUI thread's processor does.
    win::StallWatch watch(kAlone);
    ASSERT_TRUE(watch.Running());
    const int cpu = AllowedCpus().at(0);
    PinnedTo pin(cpu);
    ASSERT_TRUE(pin.Pinned());
    testing::internal::CaptureStderr();
    bool ran = false;
    {
      // Two busy threads share the GUI thread's processor.
      Rivals rivals(c.work == Work::kStarved ? std::vector<int>{cpu, cpu} : std::vector<int>{});
      ran = RunHeld([&] {
        switch (c.work) {
          case Work::kBusy: Spin(300); break;
          case Work::kSleep: Hold(300); break;
          case Work::kStarved: Spin(120); break;
        }
      });
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran);
    // The lateness is still told, as the machine's.
    ExpectJudged(err, watch, c.stall, "of it waiting for a processor (the machine is busy)");
  }
}

// The GUI thread waits on other threads too (Qt's image code sleeps until its pool has scaled a
// picture): a thread it waits on that is ready but gets no processor holds it no more than the
// wait for a processor of its own; one that works or sleeps meanwhile holds it, a stall.
TEST(StallWatch, AWaitOnAStarvedThreadIsNoStall) {
  const WorkCase cases[] = {
      {"the thread works 1000 ms", Work::kBusy, true},
      {"the thread sleeps 1000 ms", Work::kSleep, true},
      // 150 ms of work on a processor five busy processes share with it: 900 ms or more
      // late, five sixths of it waiting for the processor.
      {"the thread is ready but starved", Work::kStarved, false},
  };
  // A longer threshold than the program's: the watcher reads the other threads' times only once
  // it sees the stall (at half the threshold), so the start of a wait is not taken off, nor
  // the time the watcher itself waits for a processor on a loaded machine.
  constexpr win::StallWatch::Options kLonger{.stallMs = 600, .busyStallMs = 600};
  trace::SetLevel(trace::kInfo);
  const int cpu = AllowedCpus().back();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    win::StallWatch watch(kLonger);
    ASSERT_TRUE(watch.Running());
    testing::internal::CaptureStderr();
    bool ran = false;
    {
      RivalProcesses rivals(cpu, c.work == Work::kStarved ? 5 : 0);
      ran = RunHeld([&] {
        std::thread waited([&] {
          pthread_setname_np(pthread_self(), "waited-on");
          PinnedTo pin(cpu);
          switch (c.work) {
            case Work::kBusy: Spin(1000); break;
            case Work::kSleep: Hold(1000); break;
            case Work::kStarved: Spin(150); break;
          }
        });
        waited.join();
      });
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran);
    ExpectJudged(err, watch, c.stall, "(waited-on) waiting for a processor");
  }
}

// With every processor the program may use busy through it, a stall up to busyStallMs is told as
// the machine's (info, with its share); a longer one is still the program's.
TEST(StallWatch, AShortStallOnABusyMachineIsTheMachines) {
  const struct {
    const char* name;
    int holdMs;
    bool stall;
  } cases[] = {
      {"300 ms", 300, false},
      {"1.3 s", 1300, true},
  };
  trace::SetLevel(trace::kInfo);
  const std::vector<int> cpus = AllowedCpus();  // a busy thread on each
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    win::StallWatch watch;  // busyStallMs 1000
    ASSERT_TRUE(watch.Running());
    testing::internal::CaptureStderr();
    bool ran = false;
    {
      Rivals rivals(cpus);
      ran = RunHeld([&] { Hold(c.holdMs); });
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran);
    // With the processors' share, or (a test machine busier still) saying the watcher did not
    // get a processor in time either.
    ExpectJudged(err, watch, c.stall, "(the machine is busy)");
  }
}

// A thread the kernel holds, or one with the stack signal blocked, answers the watcher only as it
// comes back, after the watcher stopped waiting: the line still says what the kernel held it in
// and the stack it came back with.
TEST(StallWatch, AWaitTheStackCannotReachIsNamedByTheKernel) {
  trace::SetLevel(trace::kWarn);
  win::StallWatch watch(kAlone);
  ASSERT_TRUE(watch.Running());
  testing::internal::CaptureStderr();
  const bool ran = RunHeld([] {
    sigset_t stack, saved;
    sigemptyset(&stack);
    sigaddset(&stack, SIGRTMIN + 7);
    pthread_sigmask(SIG_BLOCK, &stack, &saved);
    // Longer than the watcher waits for the stack (it looks at 100 ms late and waits 300 ms).
    Hold(700);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  });
  const std::vector<std::string> lines = StallLines(testing::internal::GetCapturedStderr());
  ASSERT_TRUE(ran);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("; kernel: state "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(", signals blocked"), std::string::npos) << lines[0];
  // A watcher the machine kept from a processor may look so late that it is still waiting for
  // the stack when the thread comes back: the stack is then its own, the same frames.
  size_t stack = lines[0].find("; stack (taken as the thread came back): ");
  if (stack == std::string::npos) stack = lines[0].find("; stack: ");
  ASSERT_NE(stack, std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("sigmask", stack), std::string::npos) << lines[0];
}

// A thread repeating `step` until it goes, with its kernel id.
class Looping {
 public:
  explicit Looping(std::function<void()> step) : thread_([this, step] {
    tid_ = static_cast<pid_t>(syscall(SYS_gettid));
    while (!stop_) step();
  }) {}
  ~Looping() {
    stop_ = true;
    thread_.join();
  }
  pid_t Tid() const {
    while (tid_ == 0) std::this_thread::yield();
    return tid_;
  }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The kernel's word on a thread: asleep in a system call, and running.
TEST(StallWatch, KernelWaitOfNamesStateAndSystemCall) {
  const struct {
    const char* name;
    std::function<void()> step;
    const char* has;
    std::string also;
  } cases[] = {
      {"asleep", [] { Hold(100); }, "state S", ", system call " + std::to_string(SYS_clock_nanosleep)},
      {"spinning", [] {}, "state R", ", running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Looping thread(c.step);
    std::string said;
    // A loaded machine may keep either one waiting for a processor (state R, not yet asleep) a while.
    for (int i = 0; i < 200 && said.find(c.also) == std::string::npos; ++i) {
      said = win::KernelWaitOf(thread.Tid());
      if (said.find(c.also) == std::string::npos) Hold(5);
    }
    EXPECT_NE(said.find(c.has), std::string::npos) << said;
    EXPECT_NE(said.find(c.also), std::string::npos) << said;
    EXPECT_EQ(said.find("signals blocked"), std::string::npos) << said;
  }
  EXPECT_EQ(win::KernelWaitOf(0), "");
}

TEST(StallWatch, OffByTheEnvironment) {
  qputenv("TRELO_STALL_WATCH", "off");
  win::StallWatch watch;
  qunsetenv("TRELO_STALL_WATCH");
  EXPECT_FALSE(watch.Running());
  // A named scope without a watch does nothing.
  win::ActivityScope scope(win::ActivityKind::kNamed, "nothing watched");
}

}  // namespace
