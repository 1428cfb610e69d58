#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/msgqueue.h"
#include "platform/win/tests/counted.h"
#include "platform/win/ticks.h"
#include "platform/win/trace.h"

namespace {

TEST(Events, AutoResetReleasesOneManualReleasesAll) {
  for (bool manual : {false, true}) {
    HANDLE ev = CreateEventW(nullptr, manual, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] { woken += WaitForSingleObject(ev, 3000) == WAIT_OBJECT_0; });
    Sleep(100);
    SetEvent(ev);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), manual ? 3 : 1) << (manual ? "manual" : "auto");
    // An auto-reset event was reset by the one it released; a manual one stays set.
    EXPECT_EQ(WaitForSingleObject(ev, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(ev));
  }
}

// Runs on the processor for `us` of its own time.
void BusyFor(long us) {
  timespec start{}, now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  while ((now.tv_sec - start.tv_sec) * 1000000L + (now.tv_nsec - start.tv_nsec) / 1000 < us);
}

// A waiter woken while the setter still held the event's lock ran only to block on that lock: two
// sleeps and wake-ups a signal instead of one. With both threads on one core the woken waiter
// takes the core from the setter at once, so every such second sleep shows in its count.
TEST(Events, ASignalWakesItsWaiterOnce) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mine)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  win::Event ping(false), pong(false);
  constexpr int kRounds = 100;
  constexpr int kBusyUs = 2000;
  std::atomic<bool> failed{false};
  long sleeps = 0;
  std::thread waiter([&] {
    sched_setaffinity(0, sizeof one, &one);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < kRounds && !failed; ++i) {
      if (!ping.Wait(10000)) failed = true;
      pong.Set();
    }
    getrusage(RUSAGE_THREAD, &after);
    sleeps = after.ru_nvcsw - before.ru_nvcsw;
  });
  std::thread setter([&] {
    sched_setaffinity(0, sizeof one, &one);
    for (int i = 0; i < kRounds && !failed; ++i) {
      // The setter has run a while, as an event loop has when it queues a picture: the woken
      // waiter is owed the core and takes it at once.
      BusyFor(kBusyUs);
      ping.Set();
      if (!pong.Wait(10000)) failed = true;
    }
    ping.Set();  // a waiter that gave up early is not left waiting
  });
  setter.join();
  waiter.join();
  ASSERT_FALSE(failed);
  EXPECT_LE(sleeps, kRounds + kRounds / 5) << "sleeps of the waiter in " << kRounds << " signals";
}

// The setter wakes its waiters after letting the event's lock go. A waiter released by the state
// alone (it was still looking, or its wait timed out just then) may return and delete the event
// while the setter has not yet woken anybody: the setter then touches only the waiters it
// collected. Run under the thread and address sanitizers, a touch of the event there shows; here
// every round also has to end with its waiter released.
TEST(Events, AnEventMayGoAsSoonAsItsWaiterIsReleased) {
  constexpr int kRounds = 400;
  int released = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto* ev = new win::Event(false);
    std::atomic<bool> go{false};
    std::thread setter([&] {
      while (!go.load()) std::this_thread::yield();
      ev->Set();
    });
    // Some rounds wait in short slices, so a wait times out just as the signal comes.
    const DWORD slice = round % 2 ? 1 : 10000;
    go = true;
    bool got = false;
    for (int i = 0; i < 20000 && !got; ++i) got = ev->Wait(slice);
    delete ev;  // as an owner does once its wait is over, the setter possibly still inside Set
    released += got;
    setter.join();
  }
  EXPECT_EQ(released, kRounds);
}

TEST(Events, TimedWaitsAndMultipleWaits) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ULONGLONG t0 = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(a, 80), WAIT_TIMEOUT);
  EXPECT_GE(GetTickCount64() - t0, 79u);

  HANDLE both[2] = {a, b};
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);  // lowest index first, consumed
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 50), WAIT_TIMEOUT);     // a is not set: nothing taken
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  std::thread setter([&] {
    Sleep(50);
    SetEvent(a);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);  // taken by the wait-all

  CloseHandle(a);
  CloseHandle(b);
  EXPECT_FALSE(CloseHandle(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(nullptr));
}

TEST(Locks, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  {
    win::CritSecLock outer(cs);
    win::CritSecLock inner(cs);  // the same thread enters again
    std::thread other([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); });
    other.join();
  }
  std::thread other([&] {
    ASSERT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  });
  other.join();
  DeleteCriticalSection(&cs);
}

TEST(ThreadQueue, PostsArriveInOrderAndPayloadsAreFreed) {
  Counted::alive = 0;
  std::atomic<DWORD> tid{0};
  std::vector<int> got;
  win::Event ready(true);
  std::thread worker([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    tid = GetCurrentThreadId();
    ready.Set();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.payload) got.push_back(static_cast<Counted*>(msg.payload.get())->value);
      else got.push_back(static_cast<int>(msg.wParam));
      EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(msg.payload.get()));
    }
    EXPECT_EQ(msg.message, WM_QUIT);
  });
  ASSERT_TRUE(ready.Wait(5000));
  for (int i = 0; i < 50; ++i) {
    if (i % 2) ASSERT_TRUE(win::PostThreadMessagePayload(tid, WM_APP, 0, std::make_shared<Counted>(i)));
    else ASSERT_TRUE(PostThreadMessageW(tid, WM_APP, i, 0));
  }
  PostThreadMessageW(tid, WM_QUIT, 0, 0);
  worker.join();
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
  EXPECT_EQ(Counted::alive.load(), 0);

  // The thread is gone, and its queue with it.
  EXPECT_FALSE(win::PostThreadMessagePayload(tid, WM_APP, 0, std::make_shared<Counted>(1)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(ThreadQueue, UndeliveredPayloadsAreFreedWithTheQueue) {
  Counted::alive = 0;
  std::atomic<DWORD> tid{0};
  win::Event ready(true), posted(true);
  std::thread worker([&] {
    win::EnsureThreadQueue();
    tid = GetCurrentThreadId();
    ready.Set();
    posted.Wait();
  });
  ASSERT_TRUE(ready.Wait(5000));
  for (int i = 0; i < 5; ++i) win::PostThreadMessagePayload(tid, WM_APP, 0, std::make_shared<Counted>(i));
  EXPECT_EQ(Counted::alive.load(), 5);
  posted.Set();
  worker.join();
  EXPECT_EQ(Counted::alive.load(), 0);
}

TEST(ThreadQueue, FiltersTimeoutsAndWaits) {
  win::EnsureThreadQueue();
  DWORD me = GetCurrentThreadId();
  MSG msg;
  ULONGLONG t0 = GetTickCount64();
  EXPECT_FALSE(win::GetMessageTimeout(&msg, 60));
  EXPECT_GE(GetTickCount64() - t0, 59u);

  PostThreadMessageW(me, WM_USER + 1, 1, 0);
  PostThreadMessageW(me, WM_APP + 5, 2, 0);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP + 10, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);

  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
  std::thread poster([&] {
    Sleep(30);
    PostThreadMessageW(me, WM_APP, 0, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  SetEvent(ev);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
  CloseHandle(ev);
}

TEST(ThreadQueue, ThreadTimersFireAndRestart) {
  win::EnsureThreadQueue();
  MSG msg;
  ASSERT_EQ(SetThreadTimer(9, 20, nullptr), 9u);
  int ticks = 0;
  ULONGLONG t0 = GetTickCount64();
  while (ticks < 3 && GetTickCount64() - t0 < 5000) {
    if (win::GetMessageTimeout(&msg, 1000) && msg.message == WM_TIMER && msg.wParam == 9) ++ticks;
  }
  EXPECT_EQ(ticks, 3);
  // Setting a running id again restarts its interval: re-set faster than it runs out, it never fires.
  ASSERT_EQ(SetThreadTimer(9, 500, nullptr), 9u);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << i;
    Sleep(20);
    SetThreadTimer(9, 500, nullptr);
  }
  EXPECT_TRUE(win::GetMessageTimeout(&msg, 5000));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_TRUE(KillThreadTimer(9));
  EXPECT_FALSE(KillThreadTimer(9));
  EXPECT_FALSE(win::GetMessageTimeout(&msg, 600));
}

TEST(Ticks, SixtyFourBitMilliseconds) {
  ULONGLONG a = GetTickCount64();
  Sleep(30);
  ULONGLONG b = GetTickCount64();
  EXPECT_GE(b - a, 29u);
  EXPECT_LT(b - a, 5000u);
  EXPECT_EQ(static_cast<DWORD>(b), static_cast<DWORD>(b & 0xFFFFFFFF));
}

TEST(Trace, LevelsPlaceAndText) {
  trace::SetLevel(trace::kInfo);
  testing::internal::CaptureStderr();
  TRELO_TRACE(trace::kInfo, "camera %s ready\n", "\xe5\xbd\x95\xe5\x83\x8f");
  TRELO_TRACE(trace::kDebug, "hidden %d", 1);
  TRELO_TRACE(trace::kError, "shown %d", 2);
  std::string err = testing::internal::GetCapturedStderr();
  // The place is the function the line is written in; the trailing line break is the line's own.
  EXPECT_NE(
      err.find(" I] [{anonymous}::Trace_LevelsPlaceAndText_Test::TestBody] camera \xe5\xbd\x95\xe5\x83\x8f ready\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(err.find("hidden"), std::string::npos);
  EXPECT_NE(err.find(" E] [{anonymous}::Trace_LevelsPlaceAndText_Test::TestBody] shown 2\n"), std::string::npos) << err;
  trace::SetLevel(trace::kOff);
  testing::internal::CaptureStderr();
  TRELO_TRACE(trace::kError, "nothing");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  trace::SetLevel(trace::kWarn);
}

namespace trace_place {
struct Owner {
  std::string Method(int) { return trace::Place(__PRETTY_FUNCTION__); }
  std::string InLambda() {
    return [] { return trace::Place(__PRETTY_FUNCTION__); }();
  }
  static const char* const* Pointer() {
    static std::string place = trace::Place(__PRETTY_FUNCTION__);
    static const char* p = place.c_str();
    return &p;
  }
};
}  // namespace trace_place

// The place of a trace line is the function it is written in, however that function is declared.
TEST(Trace, PlaceIsTheFunctionTheLineIsWrittenIn) {
  trace_place::Owner o;
  EXPECT_EQ(o.Method(1), "{anonymous}::trace_place::Owner::Method");
  EXPECT_EQ(o.InLambda(), "{anonymous}::trace_place::Owner::InLambda");
  EXPECT_STREQ(*trace_place::Owner::Pointer(), "{anonymous}::trace_place::Owner::Pointer");
  EXPECT_EQ(trace::Place("HRESULT CPictor::OnMediaData(stream_type_t, media_data_type_t, media_data_t)"),
            "CPictor::OnMediaData");
  EXPECT_EQ(trace::Place("std::vector<std::pair<int, int> > A::B()"), "A::B");
  EXPECT_EQ(trace::Place("CChannelScheduler::CChannelScheduler()"), "CChannelScheduler::CChannelScheduler");
  EXPECT_EQ(trace::Place("ServiceThread::StopService"), "ServiceThread::StopService");  // a place passed on
}

// kEcho: the line also on the standard output as "Class::Method: message", whatever the level.
TEST(Trace, EchoSplitsPlaceAndHandlesPlaceWithoutSeparator) {
  const struct {
    const char* where;
    const char* line;
  } cases[] = {
      {"HRESULT CRtspClient::Open(const char*)", "CRtspClient::Open: hello 7\n"},
      {"NoSeparator", "::NoSeparator: hello 7\n"},
  };
  trace::SetLevel(trace::kOff);
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    trace::WriteIn(trace::kInfo | trace::kEcho, c.where, "hello %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the level is off";
  }
  trace::SetLevel(trace::kWarn);
}

TEST(Trace, LongMessageIsCutAndTerminated) {
  const std::string big(10000, 'a');
  trace::SetLevel(trace::kInfo);
  testing::internal::CaptureStderr();
  TRELO_TRACE(trace::kInfo, "%s", big.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  trace::SetLevel(trace::kWarn);
  EXPECT_LE(err.size(), 4096u);
  EXPECT_GT(err.size(), 4000u);
  EXPECT_EQ(err.back(), '\n');
}

}  // namespace
