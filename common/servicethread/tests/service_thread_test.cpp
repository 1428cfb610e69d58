/*
 * Checks how both service thread bases start, stop and wait, using small workers whose Run loops,
 * returns at once or lingers after the stop request. The ServiceThread workers call StopService in
 * their destructors, while their members still exist. Tests read the workers' atomics to see how
 * far the thread has got.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/trace.h"
#include "common/servicethread/service_thread.h"
#include "tests/support/processor_wait.h"

using namespace std::chrono_literals;

namespace {
struct Looping : ServiceThread {
  std::atomic<bool> stop{false};
  std::atomic<int> exits{0};
  std::atomic<uint32_t> seenId{0};
  void Run() override {
    seenId = CurrentThreadId();
    while (!stop) std::this_thread::sleep_for(1ms);
  }
  void RequestStop() override { stop = true; }
  void OnThreadExit() override { ++exits; }
  ~Looping() override { StopService(); }
};

// Keeps the base's empty Run, so the thread ends without a stop request.
struct Returning : ServiceThread {
  std::atomic<int> exits{0};
  void OnThreadExit() override { ++exits; }
  ~Returning() override { StopService(); }
};

struct Slow : ServiceThread {
  std::atomic<bool> stop{false};
  void Run() override {
    while (!stop) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);  // longer than the shortened bound
  }
  void RequestStop() override { stop = true; }
  ~Slow() override { StopService(); }
};

// Has no stopping destructor: a test must call RequestStop before the object goes, or the base
// destructor's join would not return.
struct Locked : RunLockedServiceThread {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  void Run() override {
    while (!stop) std::this_thread::sleep_for(1ms);
  }
  void OnThreadExit() override { done = true; }
  void RequestStop() override { stop = true; }
};
}  // namespace

TEST(ServiceThread, StopServiceRunsExitOnceAndClearsId) {
  Looping t;
  ASSERT_TRUE(t.Start());
  while (t.seenId == 0) std::this_thread::sleep_for(1ms);
  // Comparable without a race: ThreadProc stores threadId before Run sets seenId.
  EXPECT_EQ(t.threadId, t.seenId.load());
  t.StopService();
  EXPECT_EQ(t.exits, 1);
  EXPECT_EQ(t.threadId, 0u);
  t.StopService();  // a second stop returns at once
  EXPECT_EQ(t.exits, 1);
}

TEST(ServiceThread, RunThatReturnsByItselfEndsAndLaterStopReturnsAtOnce) {
  Returning t;
  ASSERT_TRUE(t.Start());
  // Polls for up to about two seconds, so a thread that never exits fails the test instead of
  // hanging it.
  for (int i = 0; i < 2000 && t.exits == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(t.exits, 1);
  testsupport::WorkStopwatch took;  // a loaded machine's wait for a processor not counted
  t.StopService();
  EXPECT_LT(took.ElapsedMs(), 2000);
}

TEST(ServiceThread, ThreadOverTheBoundIsTracedAndStillJoined) {
  // With a 50 ms bound, the 300 ms sleep after the stop request outlasts several waits, and each
  // expired wait writes a trace.
  ServiceThread::stopTraceIntervalMs = 50;
  trace::SetLevel(trace::kInfo);
  testing::internal::CaptureStderr();
  {
    Slow t;
    ASSERT_TRUE(t.Start());
    t.StopService();
  }
  std::string err = testing::internal::GetCapturedStderr();
  // The bound is static and shared by all service threads, so the default is put back for later
  // tests.
  ServiceThread::stopTraceIntervalMs = 15000;
  // The place is StopService because it passes its own function text to WaitForThread; a wait
  // begun in the base destructor would name that instead.
  EXPECT_NE(err.find("[ServiceThread::StopService] Error: Thread #"), std::string::npos) << err;
  EXPECT_NE(err.find("has timed out when waiting to stop service."), std::string::npos);
}

// The destructor still calls StopService, which returns because no thread is joinable.
TEST(ServiceThread, NeverStartedObjectIsDestroyedQuietly) {
  Looping t;
  EXPECT_EQ(t.threadId, 0u);
}

TEST(RunLockedServiceThread, JoinRightAfterStartWaitsForTheWholeRun) {
  // Repeated to give the race between thread start and Join several chances to show. A Join that
  // got runLock before the thread would return with done still false.
  for (int i = 0; i < 20; ++i) {
    Locked t;
    ASSERT_TRUE(t.Start());
    t.RequestStop();
    t.Join();
    EXPECT_TRUE(t.done);
  }
}
