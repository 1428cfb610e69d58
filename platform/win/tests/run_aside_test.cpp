// Steps of a fixed sequence run off the GUI thread: in order, while the GUI thread's timers go
// on, on a worker that is kept and reused, with a step's exception thrown again to its caller.
#include "platform/win/run_aside.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/win/testing/pump.h"

namespace {

using namespace std::chrono_literals;

TEST(RunAside, StepsRunInOrderOnOneKeptWorkerWhileTheLoopGoesOn) {
  ASSERT_TRUE(QThread::currentThread() == qApp->thread());
  std::atomic<int> ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  std::vector<int> order;
  std::vector<pid_t> threads;  // kernel thread ids: a joined thread's std::thread::id comes back
  for (int i = 0; i < 4; ++i) {
    win::RunAside("a step", [&, i] {
      // The first step lasts until the GUI thread's timer has fired five times: however slowly a
      // loaded machine runs the loop, it does; a loop that stood still leaves the step to its bound.
      const auto bound = std::chrono::steady_clock::now() + 30s;
      while (i == 0 && ticks < 5 && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(5ms);
      order.push_back(i);
      threads.push_back(gettid());
    });
    order.push_back(100 + i);  // the call returns only once its step has ended
  }
  timer.stop();
  EXPECT_EQ(order, (std::vector<int>{0, 100, 1, 101, 2, 102, 3, 103}));
  EXPECT_GE(ticks, 5) << "the GUI thread's timers stood still during the step";
  ASSERT_EQ(threads.size(), 4u);
  EXPECT_NE(threads[0], gettid());
  for (const auto& t : threads) EXPECT_EQ(t, threads[0]) << "a step got a thread of its own";

  // Off the GUI thread the step runs in place.
  std::thread::id ran_on, caller;
  std::thread other([&] {
    caller = std::this_thread::get_id();
    win::RunAside("a step", [&] { ran_on = std::this_thread::get_id(); });
  });
  other.join();
  EXPECT_EQ(ran_on, caller);
}

TEST(RunAside, AStepsExceptionReachesTheCallerAndTheWorkerServesOn) {
  EXPECT_THROW(win::RunAside("a failing step", [] { throw std::runtime_error("the database is locked"); }),
               std::runtime_error);
  bool ran = false;
  win::RunAside("the next step", [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(RunAside, AStepAskedForDuringAnotherRunsBesideIt) {
  // The outer step waits for the inner one, which work of the GUI thread starts meanwhile:
  // were the inner step queued behind the outer one, neither would end before the bound.
  std::atomic<bool> inner_ran{false};
  bool inner_returned = false, outer_saw_inner = false;
  QTimer::singleShot(0, [&] {
    win::RunAside("the inner step", [&] { inner_ran = true; });
    inner_returned = true;
  });
  win::RunAside("the outer step", [&] {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!inner_ran && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    outer_saw_inner = inner_ran;
  });
  EXPECT_TRUE(outer_saw_inner);
  EXPECT_TRUE(testing_pump::PumpUntil([&] { return inner_returned; }, 20000));
}

}  // namespace
