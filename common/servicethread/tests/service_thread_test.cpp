#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/servicethread/debug_trace.h"
#include "common/servicethread/service_thread.h"
#include "platform/win/trace.h"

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
  for (int i = 0; i < 2000 && t.exits == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(t.exits, 1);
  auto begin = std::chrono::steady_clock::now();
  t.StopService();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
}

TEST(ServiceThread, ThreadOverTheBoundIsTracedAndStillJoined) {
  ServiceThread::stopTraceIntervalMs = 50;
  trace::SetLevel(trace::kInfo);
  testing::internal::CaptureStderr();
  {
    Slow t;
    ASSERT_TRUE(t.Start());
    t.StopService();
  }
  std::string err = testing::internal::GetCapturedStderr();
  ServiceThread::stopTraceIntervalMs = 15000;
  EXPECT_NE(err.find("[ServiceThread::StopService] Error: Thread #"), std::string::npos) << err;
  EXPECT_NE(err.find("has timed out when waiting to stop service."), std::string::npos);
}

TEST(ServiceThread, NeverStartedObjectIsDestroyedQuietly) {
  Looping t;
  EXPECT_EQ(t.threadId, 0u);
}

TEST(RunLockedServiceThread, JoinRightAfterStartWaitsForTheWholeRun) {
  for (int i = 0; i < 20; ++i) {
    Locked t;
    ASSERT_TRUE(t.Start());
    t.RequestStop();
    t.Join();
    EXPECT_TRUE(t.done);
  }
}

TEST(DebugTrace, LineCarriesThreadIdPlaceAndMessage) {
  trace::SetLevel(trace::kInfo);
  testing::internal::CaptureStderr();
  DebugTrace("CSonara::SetInitTimestamp", 1, "value %d %s\n", 42, "x");
  std::string err = testing::internal::GetCapturedStderr();
  uint32_t id = CurrentThreadId();
  char expect[128];
  std::snprintf(expect, sizeof expect, "[Thread %u (%04x)][CSonara::SetInitTimestamp] value 42 x\n", id, id);
  EXPECT_NE(err.find(expect), std::string::npos) << err;
}

namespace trace_place {
struct Owner {
  std::string Method(int) { return TracePlace(__PRETTY_FUNCTION__); }
  std::string InLambda() {
    return [] { return TracePlace(__PRETTY_FUNCTION__); }();
  }
  static const char* const* Pointer() {
    static std::string place = TracePlace(__PRETTY_FUNCTION__);
    static const char* p = place.c_str();
    return &p;
  }
};
}  // namespace trace_place

// The place of a trace line is the function it is written in, however that function is declared.
TEST(DebugTrace, PlaceIsTheFunctionTheLineIsWrittenIn) {
  trace_place::Owner o;
  EXPECT_EQ(o.Method(1), "trace_place::Owner::Method");
  EXPECT_EQ(o.InLambda(), "trace_place::Owner::InLambda");
  EXPECT_STREQ(*trace_place::Owner::Pointer(), "trace_place::Owner::Pointer");
  EXPECT_EQ(TracePlace("HRESULT CPictor::OnMediaData(stream_type_t, media_data_type_t, media_data_t)"),
            "CPictor::OnMediaData");
  EXPECT_EQ(TracePlace("std::vector<std::pair<int, int> > A::B()"), "A::B");
  EXPECT_EQ(TracePlace("CChannelScheduler::CChannelScheduler()"), "CChannelScheduler::CChannelScheduler");
}

TEST(DebugTrace, EchoVariantSplitsPlaceAndHandlesPlaceWithoutSeparator) {
  struct Case { const char* place; const char* prefix; } cases[] = {
      {"CRtspClient::Open", "CRtspClient::Open: [Thread"},
      {"NoSeparator", "::NoSeparator: [Thread"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DebugTraceEcho(c.place, 1, "hello %d", 7);
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind(c.prefix, 0), 0u) << out;
    EXPECT_NE(out.find("hello 7"), std::string::npos);
  }
}

TEST(DebugTrace, LongMessageIsTruncatedAndTerminated) {
  std::string big(5000, 'a');
  trace::SetLevel(trace::kInfo);
  testing::internal::CaptureStderr();
  DebugTrace("A::B", 1, "%s", big.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(err.size(), 1024u + 100u);
  EXPECT_GT(err.size(), 400u);
}
