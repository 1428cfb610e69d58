// The worker-thread template and the command proxy: the GUI keeps running while a
// slow component is commanded, and its answers come back later, in order.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/FilterTxdProxy.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/KaThread.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/com/com_object.h"
#include "tests/support/processor_wait.h"

namespace {

using layout_test::App;

// Counts its passes; resets the request after `passes_wanted`.
class Counter : public CkaThread<Counter> {
 public:
  explicit Counter(int passes_wanted) : wanted_(passes_wanted) { StartWorker(5); }
  ~Counter() override { StopWorker(); }
  HRESULT Execute(void*) override {
    if (++passes_ >= wanted_) ResetRequest();
    return S_OK;
  }
  std::atomic<int> passes_{0};

 private:
  int wanted_;
};

TEST(KaThread, ExecuteRunsWhileTheRequestStaysSignalled) {
  Counter c(5);
  EXPECT_TRUE(c.IsStarted());
  c.SignalRequest();
  for (int i = 0; i < 200 && c.IsRequestSignalled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(c.IsRequestSignalled());
  EXPECT_EQ(c.passes_.load(), 5);
  EXPECT_NE(c.WorkerThreadId(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(c.passes_.load(), 5) << "no pass without a request";
}

// Pins the calling thread to the first processor it may use. A thread it starts inherits that:
// it can run only when the starter blocks, ends or is preempted.
bool PinToOneProcessor() {
  cpu_set_t mine, one;
  CPU_ZERO(&mine);
  CPU_ZERO(&one);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return false;
  int cpu = 0;
  while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &mine)) ++cpu;
  CPU_SET(cpu, &one);
  return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

TEST(KaThread, AStartReturnsBeforeTheWorkerRunsAndItsFirstRequestIsServed) {
  // A start that waited for the new thread would always find it run (the starter blocks, the
  // worker gets the processor). One that does not finds it not yet run, unless the starter was
  // preempted in that very moment: so a few tries, each from a fresh time slice.
  bool returned_first = false;
  for (int attempt = 0; attempt < 5 && !returned_first; ++attempt) {
    std::unique_ptr<Counter> worker;
    bool pinned = false, ran_before_return = true;
    std::thread starter([&] {
      pinned = PinToOneProcessor();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      worker = std::make_unique<Counter>(1);
      ran_before_return = worker->WorkerThreadId() != 0;
      worker->SignalRequest();  // the first request, before the worker may have run
    });
    starter.join();
    ASSERT_TRUE(pinned) << "the starter could not be pinned to a processor";
    EXPECT_TRUE(worker->IsStarted());
    returned_first = !ran_before_return;
    for (int i = 0; i < 3000 && worker->passes_.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(worker->passes_.load(), 1) << "the request signalled before the worker ran was lost";
    EXPECT_NE(worker->WorkerThreadId(), 0u);
  }
  EXPECT_TRUE(returned_first) << "the start waited for the worker thread to run";
}

TEST(KaThread, StopsWhileIdleAndDispatchesOnlyWhenStarted) {
  auto c = std::make_unique<Counter>(1);
  testsupport::WorkStopwatch took;  // a loaded machine's wait for a processor not counted
  c.reset();
  EXPECT_LT(took.ElapsedMs(), 1000);

  Counter d(1);
  EXPECT_EQ(d.DispatchExecute(nullptr, nullptr), S_OK);
  EXPECT_EQ(d.DispatchCloseHandle(nullptr), S_OK);
}

// A component that takes its time and reports what it was sent.
class SlowTarget : public com::Object<SlowTarget, IkaFilter> {
 public:
  HRESULT Initialize(int64_t, BSTR*, IkaFilterMgr*, int64_t*) override { return S_OK; }
  HRESULT Send(IkaFilter*, uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, MsgParam p4) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms.load()));
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (hold && !hold() && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    last_id = id;
    values[0] = p1;
    values[1] = p2;
    values[2] = p3;
    out_was_zero = p4 && *reinterpret_cast<int64_t*>(p4) == 0;
    calls++;
    return answer.load();
  }
  HRESULT Send3(IkaFilter*, uint64_t, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }

  std::atomic<int> sleep_ms{0};
  std::function<bool()> hold;  // set before the first command: it runs on until this holds
  std::atomic<HRESULT> answer{0};
  std::atomic<int> calls{0};
  std::atomic<uint64_t> last_id{0};
  MsgParam values[3] = {};
  bool out_was_zero = false;
};

template <class Pred>
bool Pump(Pred pred, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred() && std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return pred();
}

TEST(FilterTxdProxy, CommandsRunInOrderAndAnswerLaterWhileTheWindowRuns) {
  App();
  // The commands last until the GUI thread's timer has fired five times: however slowly a loaded
  // machine runs the loop, it does; a loop held by the commands leaves them to their bound.
  std::atomic<int> ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  auto target = com::MakeObject<SlowTarget>();
  target->sleep_ms = 300;
  target->answer = 42;
  target->hold = [&] { return ticks >= 5; };
  CkaFilterTxdProxy proxy;
  proxy.SetTarget(target.get());

  std::vector<std::pair<int, HRESULT>> answers;
  auto payload = std::make_shared<int64_t>(7);
  proxy.Post(0x3000, 1, 2, 3, payload, [&](HRESULT hr) { answers.push_back({1, hr}); });
  proxy.Post(0x3001, 4, 5, 6, nullptr, [&](HRESULT hr) { answers.push_back({2, hr}); });
  payload.reset();  // the proxy keeps it while the command may use it
  EXPECT_TRUE(answers.empty()) << "an answer never comes inside the call";
  EXPECT_TRUE(proxy.IsBusy());

  timer.start(20);
  ASSERT_TRUE(Pump([&] { return answers.size() == 2; }, 40000));
  EXPECT_EQ(answers, (std::vector<std::pair<int, HRESULT>>{{1, 42}, {2, 42}}));
  EXPECT_GE(ticks, 5) << "the GUI thread stopped running its timers";
  EXPECT_EQ(target->calls.load(), 2);
  EXPECT_EQ(target->last_id.load(), 0x3001u);
  EXPECT_EQ(target->values[0], 4u);
  EXPECT_EQ(target->values[2], 6u);
  EXPECT_TRUE(target->out_was_zero);
  EXPECT_TRUE(Pump([&] { return !proxy.IsBusy(); }));
}

TEST(FilterTxdProxy, ResultsByIdAndWithoutTarget) {
  App();
  HRESULT none_answer = 0;
  CkaFilterTxdProxy none;
  none.Post(0x2048, 0, 0, 0, nullptr, [&](HRESULT hr) { none_answer = hr; });
  EXPECT_TRUE(Pump([&] { return none_answer == CkaFilterTxdProxy::kErrNoTarget; }));

  auto target = com::MakeObject<SlowTarget>();
  target->answer = E_FAIL;
  CkaFilterTxdProxy proxy;
  proxy.SetTarget(target.get());
  struct Case {
    uint64_t id;
    HRESULT expected;
  } cases[] = {{0x2028, 0}, {0x2048, 0}, {0x2052, 0}, {0x2063, 0}, {0x208E, 0},
               {0x2029, E_FAIL}, {0x100002048ull, E_FAIL}};
  std::vector<HRESULT> got(std::size(cases), 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    proxy.Post(cases[i].id, 0, 0, 0, nullptr, [&got, i](HRESULT hr) { got[i] = hr; });
  ASSERT_TRUE(Pump([&] { return !proxy.IsBusy() && got.back() != 1; }));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].expected) << std::hex << cases[i].id;
}

TEST(FilterTxdProxy, ATimeOutAnswers258AndTheLateAnswerIsDropped) {
  App();
  auto target = com::MakeObject<SlowTarget>();
  target->sleep_ms = 600;
  target->answer = 5;
  CkaFilterTxdProxy proxy;
  proxy.SetTarget(target.get());
  proxy.SetTimeout(100, true);
  std::vector<HRESULT> first;
  proxy.Post(0x3000, 0, 0, 0, nullptr, [&](HRESULT hr) { first.push_back(hr); });
  ASSERT_TRUE(Pump([&] { return !first.empty(); }));
  EXPECT_EQ(first, std::vector<HRESULT>{CkaFilterTxdProxy::kTimedOut});
  EXPECT_TRUE(proxy.IsBusy()) << "the command still runs";

  // The next one waits behind it and gets its own answer.
  proxy.SetTimeout(100, false);
  target->sleep_ms = 0;
  HRESULT second = 1;
  proxy.Post(0x3000, 0, 0, 0, nullptr, [&](HRESULT hr) { second = hr; });
  ASSERT_TRUE(Pump([&] { return second != 1; }));
  EXPECT_EQ(second, 5);
  EXPECT_EQ(first.size(), 1u) << "the late answer of the first reached nobody";
  EXPECT_EQ(target->calls.load(), 2);
}

TEST(FilterTxdProxy, APostedCommandReachesTheTargetButNotTheCallerThatWent) {
  App();
  auto target = com::MakeObject<SlowTarget>();
  target->sleep_ms = 300;
  bool answered = false;
  {
    CkaFilterTxdProxy proxy;
    proxy.SetTarget(target.get());
    proxy.Post(0x3000, 0, 0, 0, nullptr, [&](HRESULT) { answered = true; });
    proxy.Post(0x3001, 0, 0, 0, nullptr, [&](HRESULT) { answered = true; });
  }
  EXPECT_EQ(target->calls.load(), 2) << "a stop posted before the page went must still reach the component";
  Pump([] { return false; }, 200);
  EXPECT_FALSE(answered);
}

}  // namespace
