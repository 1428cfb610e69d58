#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/win/msgqueue.h"
#include "platform/win/window.h"
#include <vector>

#include "common/media/stream_control.h"
#include "common/servicethread/progress.h"

namespace {
struct Posted {
  uint32_t target;
  uint32_t message;
  WPARAM wParam;
  ProgressReport record;
};
std::mutex g_lock;
std::vector<Posted> g_posted;
uint32_t g_refuseThread = 0;

bool PostThread(uint32_t tid, uint32_t msg, WPARAM w, LPARAM l) {
  if (tid == g_refuseThread) return false;
  auto* r = reinterpret_cast<ProgressReport*>(l);
  std::lock_guard g(g_lock);
  g_posted.push_back({tid, msg, w, *r});
  CoTaskMemFree(r);  // the receiver owns it
  return true;
}
bool PostWindow(HWND h, uint32_t msg, WPARAM w, LPARAM l) {
  return PostThread(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)), msg, w, l);
}

struct ProgressTest : testing::Test {
  void SetUp() override {
    g_posted.clear();
    g_refuseThread = 0;
    SetProgressPosters(&PostThread, &PostWindow);
  }
  void TearDown() override { UsePlatformProgressPosters(); }
};
}  // namespace

// A window receiver reads the record while it handles the message and frees
// nothing: the window layer frees it then, or when the window went before the
// message was delivered. A window that is gone already refuses the post and the
// source frees the record. (The AddressSanitizer build sees any leak or double free.)
TEST(ProgressPlatform, WindowRecordsAreFreedByTheWindowLayer) {
  UsePlatformProgressPosters();
  std::atomic<HWND> window{nullptr};
  std::atomic<int> seen{0};
  std::atomic<int64_t> last{0};
  std::atomic<bool> pump{false}, quit{false};
  std::thread owner([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    window = win::CreateThreadWindow([&](MSG& m) -> LRESULT {
      if (m.message == 0x8124) {
        last = reinterpret_cast<const ProgressReport*>(m.lParam)->timestamp;
        ++seen;
      }
      return 0;
    });
    while (!quit) {
      if (pump) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (!window) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  CProgressSource src;
  src.channel = 2;
  ASSERT_EQ(src.AddWindowReceiver(window, 0x8124), S_OK);

  src.Report(900, 1.0, 2);  // delivered and read
  pump = true;
  for (int i = 0; i < 2000 && seen == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(last, 900);

  pump = false;
  src.Report(901, 1.0, 2);  // waits in the queue while its window goes
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DestroyWindow(window);
  pump = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(seen, 1) << "nothing reaches a destroyed window";

  src.Report(902, 1.0, 2);  // refused at once: the source frees it
  quit = true;
  owner.join();
}

// With the window layer's queues: the record arrives on the receiving thread's queue.
TEST(ProgressPlatform, RecordReachesTheThreadQueue) {
  UsePlatformProgressPosters();
  std::atomic<uint32_t> tid{0};
  std::atomic<bool> got{false};
  ProgressReport seen{};
  std::thread receiver([&] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    tid = GetCurrentThreadId();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == 0x8123) {
        seen = *reinterpret_cast<ProgressReport*>(msg.lParam);
        CoTaskMemFree(reinterpret_cast<void*>(msg.lParam));
        got = true;
        break;
      }
    }
  });
  while (!tid) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  CProgressSource src;
  src.channel = 4;
  ASSERT_EQ(src.AddThreadReceiver(tid, 0x8123), S_OK);
  src.Report(777, 1.0, 2);  // the receiver's queue exists already
  receiver.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(seen.channel, 4);
  EXPECT_EQ(seen.timestamp, 777);
}

TEST_F(ProgressTest, ReceiversTableAndChannelAtCreation) {
  CProgressSource src;
  EXPECT_EQ(src.AddThreadReceiver(0, 1), E_INVALIDARG);
  EXPECT_EQ(src.AddWindowReceiver(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(src.RemoveThreadReceiver(0), E_INVALIDARG);
  EXPECT_EQ(src.RemoveThreadReceiver(77), S_FALSE);
  ASSERT_EQ(src.AddThreadReceiver(11, 0x8001), S_OK);  // added before the channel is set
  src.channel = 3;
  ASSERT_EQ(src.AddThreadReceiver(11, 0x8002), S_OK);  // same thread twice: both report
  ASSERT_EQ(src.AddWindowReceiver(reinterpret_cast<HWND>(uintptr_t{22}), 0x8003), S_OK);
  src.Report(5'000'000, 2.0, 2);
  ASSERT_EQ(g_posted.size(), 3u);
  EXPECT_EQ(g_posted[0].record.channel, -1);  // 0xFFFF
  EXPECT_EQ(g_posted[0].wParam, 0xFFFFu);
  EXPECT_EQ(g_posted[1].record.channel, 3);
  EXPECT_EQ(g_posted[1].message, 0x8002u);
  EXPECT_EQ(g_posted[2].target, 22u);
  EXPECT_EQ(g_posted[2].record.timestamp, 5'000'000);
  EXPECT_EQ(g_posted[2].record.state, 2);
  EXPECT_EQ(g_posted[2].record.rate, 2.0);
  EXPECT_EQ(src.RemoveThreadReceiver(11), S_OK);  // both entries of the thread go
  EXPECT_EQ(src.ReceiverCount(), 1u);
  EXPECT_EQ(src.RemoveWindowReceiver(reinterpret_cast<HWND>(uintptr_t{22})), S_OK);
  EXPECT_EQ(src.RemoveWindowReceiver(reinterpret_cast<HWND>(uintptr_t{22})), S_FALSE);
}

TEST_F(ProgressTest, FailedPostFreesTheRecord) {
  // Run under AddressSanitizer, a record kept after a failed post shows as a leak.
  CProgressSource src;
  g_refuseThread = 9;
  src.AddThreadReceiver(9, 1);
  src.AddThreadReceiver(10, 1);
  src.Report(1, 1.0, 2);
  EXPECT_EQ(g_posted.size(), 1u);
  EXPECT_FALSE(PostProgressToThread(9, 1, 0, 0, 1.0, 0));
  EXPECT_TRUE(PostProgressToThread(10, 1, 0, 0, 1.0, 0));
  SetProgressPosters(nullptr, nullptr);
  EXPECT_FALSE(PostProgressToThread(10, 1, 0, 0, 1.0, 0));
}

namespace {
// A playback control that records the receivers registered on it and answers
// with `answer` (a running control refuses, for instance).
struct RecordingPlaybackControl final : IPlaybackControl {
  struct Call {
    bool window;
    uintptr_t target;
    uint32_t message;
  };
  std::vector<Call> calls;
  HRESULT answer = S_OK;

  HRESULT RegisterProgressReportReceiver(uint32_t thread, uint32_t message) override {
    calls.push_back({false, thread, message});
    return answer;
  }
  HRESULT RegisterProgressReportWindow(HWND window, uint32_t message) override {
    calls.push_back({true, reinterpret_cast<uintptr_t>(window), message});
    return answer;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Initialize(uint16_t, IStreamToolkit*) override { return E_NOTIMPL; }
  HRESULT InitializePreview(uint16_t, IStreamToolkit*) override { return E_NOTIMPL; }
  HRESULT LockArchive(int64_t, int64_t) override { return E_NOTIMPL; }
  HRESULT UnlockArchive() override { return E_NOTIMPL; }
  HRESULT GetClipsTime(int64_t*, int64_t*) override { return E_NOTIMPL; }
  HRESULT QueryClipsInfo(int64_t, int64_t, bin_t**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Play(int64_t) override { return E_NOTIMPL; }
  HRESULT Pause(int32_t) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT StopPreview() override { return E_NOTIMPL; }
  HRESULT Step(int32_t) override { return E_NOTIMPL; }
  HRESULT SetRate(double, int64_t) override { return E_NOTIMPL; }
  HRESULT GetRate(double*) override { return E_NOTIMPL; }
  HRESULT GetState(playback_state_t*) override { return E_NOTIMPL; }
  HRESULT UnregisterProgressReportReceiver(uint32_t) override { return E_NOTIMPL; }
  HRESULT UnregisterProgressReportWindow(HWND) override { return E_NOTIMPL; }
  HRESULT UnregisterAllProgressReceivers() override { return E_NOTIMPL; }
  HRESULT GetReferenceClock(IClock**) override { return E_NOTIMPL; }
  HRESULT SetReferenceClock(IClock*) override { return E_NOTIMPL; }
  HRESULT ExportVideoClips(uint16_t, const char16_t*, ExportType, int64_t, int64_t, HWND) override {
    return E_NOTIMPL;
  }
  HRESULT ShowPreview(clip_t*, int64_t) override { return E_NOTIMPL; }
};
}  // namespace

// A reporter registers its own receiver, by the kind of target it has, and
// passes the control's answer on.
TEST(ProgressReporterRegisterWith, SameReceiverOnThePlaybackControl) {
  const HWND window = reinterpret_cast<HWND>(uintptr_t{0x5150});
  struct Case {
    std::shared_ptr<CProgressReporter> reporter;
    HRESULT answer;
    bool window;
    uintptr_t target;
    uint32_t message;
  } cases[] = {
      {std::make_shared<CThreadProgressReporter>(int16_t{3}, 0x8010u, 4242u), S_OK, false, 4242, 0x8010},
      {std::make_shared<CWindowProgressReporter>(int16_t{3}, 0x8011u, window), S_OK, true, 0x5150, 0x8011},
      {std::make_shared<CThreadProgressReporter>(int16_t{-1}, 0x8012u, 7u), E_FAIL, false, 7, 0x8012},
      {std::make_shared<CWindowProgressReporter>(int16_t{-1}, 0x8013u, window), E_FAIL, true, 0x5150, 0x8013},
  };
  for (auto& c : cases) {
    RecordingPlaybackControl control;
    control.answer = c.answer;
    EXPECT_EQ(c.reporter->RegisterWith(&control), c.answer);
    ASSERT_EQ(control.calls.size(), 1u);
    EXPECT_EQ(control.calls[0].window, c.window);
    EXPECT_EQ(control.calls[0].target, c.target);
    EXPECT_EQ(control.calls[0].message, c.message);
    EXPECT_EQ(c.reporter->RegisterWith(nullptr), E_POINTER);
  }
}
