/*
 * Exercises the surface registry and its hooks: the result codes, which messages a sink receives,
 * and that unregistering blocks while another thread is in a callback. Sink records its messages
 * and can be told to linger inside a call, so that a second thread can catch it there.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/render/test_surface.h"
#include "platform/render/video_surface.h"

using namespace render;
using namespace std::chrono_literals;

namespace {
struct Sink : IMsgHookProc {
  std::vector<uint32_t> seen;
  std::atomic<int> busyMs{0};
  // Atomic because the dispatching thread sets it while the test thread polls it.
  std::atomic<bool> inside{false};
  void OnMessage(uint32_t m, WPARAM, LPARAM, HWND) override {
    inside = true;
    seen.push_back(m);
    if (busyMs) std::this_thread::sleep_for(std::chrono::milliseconds(busyMs.load()));
    inside = false;
  }
};
}  // namespace

TEST(SurfaceHooks, RegisterResultsAndMessageFilter) {
  auto surface = std::make_shared<TestVideoSurface>(100, 100);
  HWND w = RegisterVideoSurface(surface);
  ASSERT_TRUE(IsVideoSurface(w));
  Sink a, b;
  const uint32_t msgs[] = {kMsgSize, kMsgShowWindow};
  EXPECT_EQ(RegisterSurfaceHook(w, &a, msgs, 2), 0u);
  // 52 is ERROR_DUP_NAME; 4312, below, is ERROR_OBJECT_NOT_FOUND.
  EXPECT_EQ(RegisterSurfaceHook(w, &b, msgs, 2), 52u);  // the first registration stays
  EXPECT_EQ(RegisterSurfaceHook(reinterpret_cast<HWND>(0x1234), &a, msgs, 2), 4312u);
  EXPECT_EQ(UnregisterSurfaceHook(reinterpret_cast<HWND>(0x1234)), 4312u);

  int defaults = 0;
  // True means that the window has a hook, not that the sink got the message: paint is filtered
  // out here.
  EXPECT_TRUE(DispatchSurfaceMessage(w, kMsgPaint, 0, 0, [&] { ++defaults; }));
  EXPECT_TRUE(DispatchSurfaceMessage(w, kMsgSize, 0, MakePointParam(10, 20), [&] { ++defaults; }));
  EXPECT_EQ(a.seen, std::vector<uint32_t>{kMsgSize});  // paint reaches the default handling only
  EXPECT_TRUE(b.seen.empty());
  EXPECT_EQ(defaults, 2);

  EXPECT_EQ(UnregisterSurfaceHook(w), 0u);
  EXPECT_FALSE(DispatchSurfaceMessage(w, kMsgSize, 0, 0));
  EXPECT_EQ(UnregisterSurfaceHook(w), 4312u);
  UnregisterVideoSurface(w);
  EXPECT_FALSE(IsVideoSurface(w));
  // A valid sink is not enough, the window must still be a registered surface.
  EXPECT_EQ(RegisterSurfaceHook(w, &a, msgs, 2), 4312u);
}

TEST(SurfaceHooks, UnregisterWaitsForACallInProgress) {
  auto surface = std::make_shared<TestVideoSurface>(100, 100);
  HWND w = RegisterVideoSurface(surface);
  auto sink = std::make_unique<Sink>();
  // Long enough for the unregistering below to start while the callback still runs.
  sink->busyMs = 200;
  ASSERT_EQ(RegisterSurfaceHook(w, sink.get(), nullptr, 0), 0u);
  std::thread gui([&] { DispatchSurfaceMessage(w, kMsgSize, 0, 0); });
  while (!sink->inside) std::this_thread::sleep_for(1ms);
  UnregisterHooksOf(sink.get());
  EXPECT_FALSE(sink->inside);  // returned only after the call ended
  gui.join();
  sink.reset();
  EXPECT_FALSE(DispatchSurfaceMessage(w, kMsgSize, 0, 0));
  UnregisterVideoSurface(w);
}

TEST(SurfaceHooks, PointParamsAreSigned16Bit) {
  LPARAM l = MakePointParam(-5, 300);
  // The low half must be sign-extended, otherwise -5 would come back as 65531.
  EXPECT_EQ(PointX(l), -5);
  EXPECT_EQ(PointY(l), 300);
}
