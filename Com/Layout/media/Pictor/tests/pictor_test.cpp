#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>


#include "Com/Layout/media/Pictor/Pictor.h"
#include "common/mediafilter/tests/counting_mirel.h"
#include "common/evtclient/EvtClient.h"
#include "platform/render/test_pattern.h"
#include "platform/render/test_surface.h"
#include "tests/support/component_servers.h"
#include "tests/support/processor_wait.h"
#include "tests/support/test_support.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
// The decoder's side of the link: records the renderer's requests.
struct FakeSource : IMediaFilter {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Initialize(IMirel*) override { return S_OK; }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return E_NOTIMPL; }
  HRESULT UnsetSource() override { return E_NOTIMPL; }
  HRESULT RequestData(uint32_t cookie, uint64_t pts) override {
    std::lock_guard g(lock);
    requests.push_back(static_cast<int64_t>(pts));
    lastCookie = cookie;
    return S_OK;
  }
  HRESULT OnMediaEvent(stream_type_t, media_data_type_t, media_data_t) override { return E_NOTIMPL; }
  bool Saw(int64_t v) {
    std::lock_guard g(lock);
    return std::find(requests.begin(), requests.end(), v) != requests.end();
  }
  std::atomic<ULONG> refs{1};
  std::mutex lock;
  std::vector<int64_t> requests;
  uint32_t lastCookie = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

IClock* NewClock() {
  IClock* c = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_Tickwell, nullptr, CLSCTX_INPROC_SERVER, IID_IClock, reinterpret_cast<void**>(&c)),
            S_OK);
  return c;
}

struct VideoLossLog {
  std::mutex lock;
  std::vector<std::pair<uint16_t, bool>> events;
  void Install() {
    SetPictorVideoLossPoster([this](uint16_t ch, bool off) {
      std::lock_guard g(lock);
      events.push_back({ch, off});
    });
  }
  std::vector<std::pair<uint16_t, bool>> Get() {
    std::lock_guard g(lock);
    return events;
  }
};

// A test surface that also notes the master clock's reading at each present.
class ClockedSurface final : public render::TestVideoSurface {
 public:
  ClockedSurface(int w, int h, IClock* clock) : TestVideoSurface(w, h), clock_(clock) {}
  void Present(std::shared_ptr<const render::BgraImage> image, int64_t pts) override {
    int64_t now = 0;
    clock_->GetTimestamp(&now);
    {
      std::lock_guard g(lock_);
      readings_.push_back(now);
    }
    TestVideoSurface::Present(std::move(image), pts);
  }
  std::vector<int64_t> Readings() {
    std::lock_guard g(lock_);
    return readings_;
  }

 private:
  IClock* clock_;
  std::mutex lock_;
  std::vector<int64_t> readings_;
};

// Frames of `wanted` that a clocked surface showed, and those left out while
// on time: a frame may be dropped only when the clock had passed it by 100 ms
// before a later one went up. Also checks the presents are in order and none
// went up more than one frame time before its time.
struct ShownFrames {
  int shown = 0;
  int droppedLate = 0;
  int droppedOnTime = 0;
};
ShownFrames CheckAgainstTheClock(const std::vector<render::TestVideoSurface::PresentRecord>& presents,
                                 const std::vector<int64_t>& readings, const std::vector<int64_t>& wanted) {
  ShownFrames r;
  EXPECT_EQ(presents.size(), readings.size());
  std::map<int64_t, int64_t> shownAt;  // pts -> clock reading when shown
  for (size_t i = 1; i < presents.size(); ++i) {
    EXPECT_GT(presents[i].pts, presents[i - 1].pts) << "present " << i << " out of order";
  }
  for (size_t i = 0; i < presents.size() && i < readings.size(); ++i) {
    EXPECT_GE(readings[i], presents[i].pts - 40000 - 1000) << "frame " << presents[i].pts << " shown early";
    shownAt[presents[i].pts] = readings[i];
  }
  for (int64_t p : wanted) {
    if (shownAt.count(p)) {
      ++r.shown;
      continue;
    }
    // With nothing shown after it (the tail of a drain), the clock's verdict
    // cannot be seen here: it counts as passed over late.
    auto next = shownAt.upper_bound(p);
    if (next == shownAt.end() || next->second >= p + 100000 - 1000) {
      ++r.droppedLate;
    } else {
      ++r.droppedOnTime;
      ADD_FAILURE() << "frame " << p << " dropped while on time";
    }
  }
  return r;
}

struct PictorTest : testing::Test {
  // The renderer makes its own clock by class id.
  testsupport::OwnRegistry registry{TICKWELL_PATH};
  CountingMirel mirel;
  FakeSource source;
  IPictor* pictor = nullptr;
  IMediaFilter* filter = nullptr;
  ISyncFilter* sync = nullptr;
  std::vector<uint8_t> picture = render::MakeBars(160, 120);

  // The object under test: this program's own copy unless a fixture loads the component.
  virtual HRESULT CreatePictor() {
    return CPictor::CreateInstance(IID_IPictor, reinterpret_cast<void**>(&pictor));
  }
  void SetUp() override {
    SetPictorVideoLossPoster(nullptr);
    ASSERT_EQ(CreatePictor(), S_OK);
    ASSERT_EQ(pictor->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)), S_OK);
    ASSERT_EQ(pictor->QueryInterface(IID_ISyncFilter, reinterpret_cast<void**>(&sync)), S_OK);
  }
  void TearDown() override {
    if (sync) sync->Release();
    if (filter) filter->Release();
    if (pictor) pictor->Release();
    SetPictorVideoLossPoster(nullptr);
    EXPECT_EQ(mirel.Live(), 0u) << "blocks still held";
    EXPECT_EQ(mirel.BadFrees(), 0);
    EXPECT_EQ(CPictor::LiveObjects(), 0);
  }
  void Connect(uint16_t ch = 7) {
    ASSERT_EQ(filter->Initialize(&mirel), S_OK);
    ASSERT_EQ(filter->SetSource(ch, st_video, 42, &source), S_OK);
  }
  HRESULT Start(RenderPlayMode mode) {
    media_data_t d{};
    d.start.pUserData = PlayModeUserData(mode);
    return filter->OnMediaEvent(st_video, mdt_start, d);
  }
  HRESULT Setup(int w = 160, int h = 120, int64_t init = 0) {
    video_setup_block b{0, w, h};
    BYTE* block = mirel.Make(&b, sizeof b);
    render_setup r{};
    r.action = 1;
    r.nInitStreamTime = init;
    r.pData = block;
    r.nDataLength = sizeof b;
    HRESULT hr = filter->OnMediaEvent(st_video, mdt_setup, MakeMediaData(r));
    mirel.Free(block);  // the sender's own reference
    return hr;
  }
  HRESULT Payload(int64_t pts, BYTE** keep = nullptr) {
    BYTE* block = mirel.Make(picture.data(), static_cast<uint32_t>(picture.size()));
    media_data_t d{};
    d.write_payload.type = ft_idr;
    d.write_payload.nPTS = static_cast<uint64_t>(pts);
    d.write_payload.pData = block;
    d.write_payload.nDataLength = static_cast<uint32_t>(picture.size());
    d.write_payload.pUserData = PackPictureSize(160, 120);
    HRESULT hr = filter->OnMediaEvent(st_video, mdt_write_payload, d);
    if (keep)
      *keep = block;
    else
      mirel.Free(block);
    return hr;
  }
  HRESULT Stop(int32_t mode) {
    media_data_t d{};
    d.stop.nShutdown = mode;
    return filter->OnMediaEvent(st_video, mdt_stop, d);
  }
  CPictor* Impl() { return static_cast<CPictor*>(pictor); }
  // A live stream started with a test surface attached as its window.
  std::shared_ptr<render::TestVideoSurface> StartLiveInWindow(HWND* window) {
    Connect();
    auto s = std::make_shared<render::TestVideoSurface>(80, 60);
    *window = render::RegisterVideoSurface(s);
    uint32_t count = 0;
    EXPECT_EQ(pictor->AttachWindow(*window, &count, nullptr), S_OK);
    EXPECT_EQ(Start(pm_live), S_OK);
    EXPECT_EQ(Setup(), S_OK);
    return s;
  }
  void StopInWindow(HWND window) {
    EXPECT_EQ(Stop(0), S_OK);
    uint32_t count = 0;
    pictor->DetachWindow(window, &count);
    render::UnregisterVideoSurface(window);
  }
};
}  // namespace

TEST_F(PictorTest, InterfacesAndRefusals) {
  IUnknown* unk = nullptr;
  EXPECT_EQ(pictor->QueryInterface(IID_IRenderer, reinterpret_cast<void**>(&unk)), E_NOINTERFACE);
  EXPECT_EQ(pictor->RegisterProgressReportWindow(nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(pictor->UnregisterProgressReportReceiver(0), E_NOTIMPL);
  EXPECT_EQ(pictor->UnregisterProgressReportWindow(nullptr), E_NOTIMPL);
  EXPECT_EQ(pictor->UnregisterAllProgressReceivers(), E_NOTIMPL);
  EXPECT_EQ(pictor->SetExternalClock(nullptr), E_NOTIMPL);
  EXPECT_EQ(filter->RequestData(0, 0), E_NOTIMPL);
  EXPECT_EQ(filter->ConnectTo(0, st_video, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(filter->Disconnect(0), E_NOTIMPL);

  EXPECT_EQ(filter->SetSource(1, st_video, 1, &source), E_MEDIA_NOT_INITIALIZED);
  ASSERT_EQ(filter->Initialize(&mirel), S_OK);
  EXPECT_EQ(filter->SetSource(1, st_audio, 1, &source), E_MEDIA_SOURCE_TYPE);
  EXPECT_EQ(filter->SetSource(1, st_video, 1, nullptr), E_INVALIDARG);
  ASSERT_EQ(filter->SetSource(1, st_video, 1, &source), S_OK);
  EXPECT_EQ(filter->SetSource(1, st_audio, 1, &source), E_MEDIA_SOURCE_SET);
  EXPECT_EQ(Payload(0), E_MEDIA_NOT_RUNNING);  // no set-up
  EXPECT_EQ(filter->OnMediaEvent(st_audio, mdt_start, media_data_t{}), E_MEDIA_STREAM_TYPE);
  EXPECT_EQ(pictor->SaveSnapshot(u"/tmp/x.png", u"png"), S_FALSE);
  EXPECT_EQ(pictor->SaveSnapshot(nullptr, u"png"), E_FAIL);
  EXPECT_EQ(pictor->PreserveSnapshotFrame(), S_FALSE);
  EXPECT_EQ(pictor->SwitchDisplayMode(dmScale), S_FALSE);
  EXPECT_EQ(Setup(), E_MEDIA_NOT_RUNNING);  // before the start event
  HWND* list = reinterpret_cast<HWND*>(1);
  uint32_t count = 9;
  EXPECT_EQ(pictor->GetAttachedWindows(&list, &count), S_OK);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(pictor->GetCurClock(nullptr), E_INVALIDARG);

  auto s = std::make_shared<render::TestVideoSurface>(80, 60);
  HWND w = render::RegisterVideoSurface(s);
  EXPECT_EQ(pictor->AttachWindow(w, &count, nullptr), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(pictor->AttachWindow(w, &count, nullptr), E_FAIL);
  EXPECT_EQ(pictor->AttachWindow(reinterpret_cast<HWND>(0x99), &count, nullptr), E_FAIL);
  EXPECT_EQ(pictor->AttachWindow(w, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(pictor->GetAttachedWindows(&list, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(list[0], w);
  CoTaskMemFree(list);
  EXPECT_EQ(pictor->DetachWindow(w, &count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(pictor->DetachWindow(w, &count), E_FAIL);
  render::UnregisterVideoSurface(w);

  // A hardware set-up is refused; the window and the source stay as they are.
  ASSERT_EQ(Start(pm_immediate), S_OK);
  EXPECT_EQ(filter->UnsetSource(), E_FAIL);  // refused while running
  video_setup_block hw{1, 0, 0};
  BYTE* block = mirel.Make(&hw, sizeof hw);
  render_setup r{1, 0, 0, block, sizeof hw, 0};
  EXPECT_EQ(filter->OnMediaEvent(st_video, mdt_setup, MakeMediaData(r)), E_NOTIMPL);
  mirel.Free(block);
  EXPECT_EQ(Stop(0), S_OK);
  EXPECT_EQ(filter->UnsetSource(), S_OK);
  EXPECT_EQ(filter->UnsetSource(), E_FAIL);
}

TEST_F(PictorTest, ReleaseMediaDataOfAnEmptySetupFreesNothing) {
  ASSERT_EQ(filter->Initialize(&mirel), S_OK);
  BYTE* block = mirel.Make("abc", 3);
  render_setup r{1, 0, 0, block, 0, 0};
  media_data_t d = MakeMediaData(r);
  Impl()->ReleaseMediaData(mdt_setup, &d);
  EXPECT_EQ(mirel.Count(block), 1);
  r.nDataLength = 3;
  d = MakeMediaData(r);
  mirel.AddRefCnt(block);
  Impl()->ReleaseMediaData(mdt_setup, &d);
  EXPECT_EQ(mirel.Count(block), 1);
  mirel.Free(block);
}

// 25 frames a second against a running master clock, judged by that clock:
// every frame in order, none shown more than a frame before its time, and a
// frame left out only when the clock had passed it by 100 ms (a render thread
// held up on a loaded machine drops late frames, as it must).
TEST_F(PictorTest, SyncedToAMasterClockPresentsAtTheFrameRateInOrder) {
  Connect();
  IClock* master = NewClock();
  ASSERT_EQ(sync->SetMasterClock(master), S_OK);
  auto s = std::make_shared<ClockedSurface>(160, 120, master);
  HWND w = render::RegisterVideoSurface(s);
  uint32_t count = 0;
  ASSERT_EQ(pictor->AttachWindow(w, &count, nullptr), S_OK);
  ASSERT_EQ(Start(pm_synced), S_OK);
  EXPECT_EQ(sync->SetMasterClock(nullptr), E_FAIL);  // refused while running
  ASSERT_EQ(Setup(160, 120, 0), S_OK);
  master->SetInitTimestamp(0);
  auto begin = std::chrono::steady_clock::now();
  int64_t pts = 0;
  int full = 0;
  auto shownUpTo = [&] {
    auto p = s->Presents();
    return p.empty() ? int64_t{-1} : p.back().pts;
  };
  while (shownUpTo() < 2'600'000 && std::chrono::steady_clock::now() - begin < 20s) {
    HRESULT hr = Payload(pts);
    if (hr == S_MEDIA_QUEUE_FULL) {
      ++full;
      std::this_thread::sleep_for(5ms);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    pts += 40000;
  }
  ASSERT_EQ(Stop(0), S_OK);
  EXPECT_GT(full, 0);  // the queue filled and the sender offered frames again
  // The two seconds of stream time from 0.5 s: 50 frames, each shown or dropped late.
  std::vector<int64_t> wanted;
  for (int64_t p = 520'000; p < 2'520'000; p += 40000) wanted.push_back(p);
  ShownFrames r = CheckAgainstTheClock(s->Presents(), s->Readings(), wanted);
  EXPECT_EQ(r.shown + r.droppedLate, 50);
  EXPECT_GE(r.shown, 40) << r.droppedLate << " frames dropped late";
  pictor->DetachWindow(w, &count);
  render::UnregisterVideoSurface(w);
  master->Release();
}

// The same against a master clock that the test moves on one frame time at a
// time: one more frame per step, exactly, so 25 for each second of the clock.
TEST_F(PictorTest, SteppedMasterClockShowsOneFramePerFrameTime) {
  Connect();
  IClock* master = NewClock();
  master->SetRate(0);  // stands still between the steps
  master->SetInitTimestamp(0);
  ASSERT_EQ(sync->SetMasterClock(master), S_OK);
  auto s = std::make_shared<render::TestVideoSurface>(160, 120);
  HWND w = render::RegisterVideoSurface(s);
  uint32_t count = 0;
  ASSERT_EQ(pictor->AttachWindow(w, &count, nullptr), S_OK);
  ASSERT_EQ(Start(pm_synced), S_OK);
  ASSERT_EQ(Setup(160, 120, 0), S_OK);
  int64_t next = 0;
  auto topUp = [&] {
    while (Payload(next) == S_OK) next += 40000;
  };
  auto waitFor = [&](size_t n) {
    for (int i = 0; i < 1000 && s->PresentCount() < n; ++i) {
      topUp();
      std::this_thread::sleep_for(5ms);
    }
    return s->PresentCount();
  };
  // At clock 0 the first frame is due and the second may go up early; each
  // step of 40 ms lets exactly one more through.
  for (int step = 0; step <= 25; ++step) {
    master->SetInitTimestamp(step * 40000);
    size_t want = static_cast<size_t>(step) + 2;
    ASSERT_EQ(waitFor(want), want) << "clock at " << step * 40000;
    std::this_thread::sleep_for(30ms);  // several passes of the render thread
    ASSERT_EQ(s->PresentCount(), want) << "a frame went up before its time at clock " << step * 40000;
  }
  auto presents = s->Presents();
  for (size_t i = 0; i < presents.size(); ++i) EXPECT_EQ(presents[i].pts, static_cast<int64_t>(i) * 40000);
  ASSERT_EQ(Stop(0), S_OK);
  pictor->DetachWindow(w, &count);
  render::UnregisterVideoSurface(w);
  master->Release();
}

TEST_F(PictorTest, SeventeenthQueuedPayloadIsRefusedAndGivenBack) {
  Connect();
  IClock* master = NewClock();
  master->SetInitTimestamp(0);
  master->SetRate(0);  // a paused clock: nothing becomes due
  ASSERT_EQ(sync->SetMasterClock(master), S_OK);
  ASSERT_EQ(Start(pm_synced), S_OK);
  ASSERT_EQ(Setup(160, 120, 10'000'000), S_OK);
  HRESULT hr = S_OK;
  BYTE* refused = nullptr;
  for (int i = 0; i < 40 && hr == S_OK; ++i) {
    BYTE* keep = nullptr;
    hr = Payload(10'000'000 + i * 40000, &keep);
    if (hr == S_OK) {
      mirel.Free(keep);
    } else {
      refused = keep;
    }
  }
  EXPECT_EQ(hr, S_MEDIA_QUEUE_FULL);
  EXPECT_EQ(Impl()->QueuedFrames(), 16u);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(mirel.Count(refused), 1);  // only the sender's reference is left
  mirel.Free(refused);
  ASSERT_EQ(Stop(0), S_OK);
  master->Release();
}

TEST_F(PictorTest, DrainStopPlaysTheQueueOutAndClearsTheWindows) {
  Connect();
  IClock* master = NewClock();
  auto s = std::make_shared<ClockedSurface>(80, 60, master);
  HWND w = render::RegisterVideoSurface(s);
  uint32_t count = 0;
  ASSERT_EQ(pictor->AttachWindow(w, &count, nullptr), S_OK);
  ASSERT_EQ(sync->SetMasterClock(master), S_OK);
  ASSERT_EQ(Start(pm_synced), S_OK);
  ASSERT_EQ(Setup(160, 120, 0), S_OK);
  master->SetInitTimestamp(0);
  std::vector<int64_t> wanted;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Payload(i * 40000), S_OK);
    wanted.push_back(i * 40000);
  }
  testsupport::WorkStopwatch stopping;  // a loaded machine's wait for a processor not counted
  ASSERT_EQ(Stop(1), S_OK);
  EXPECT_LT(stopping.ElapsedMs(), 3000);
  // Every queued frame was played out: shown, or passed over late.
  ShownFrames r = CheckAgainstTheClock(s->Presents(), s->Readings(), wanted);
  EXPECT_EQ(r.shown + r.droppedLate, 10);
  EXPECT_GE(r.shown, 5);
  EXPECT_GE(s->Clears(), 1);
  EXPECT_FALSE(Impl()->Running());
  pictor->DetachWindow(w, &count);
  render::UnregisterVideoSurface(w);
  master->Release();
}

TEST_F(PictorTest, DrainStopAgainstAPausedClockIsBounded) {
  CPictor::commandBoundMs = 500;
  Connect();
  IClock* master = NewClock();
  master->SetInitTimestamp(0);
  master->SetRate(0);
  ASSERT_EQ(sync->SetMasterClock(master), S_OK);
  ASSERT_EQ(Start(pm_synced), S_OK);
  ASSERT_EQ(Setup(160, 120, 5'000'000), S_OK);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Payload(5'000'000 + i * 40000), S_OK);
  testsupport::WorkStopwatch stopping;  // the bound's wait counts whole, a processor's does not
  EXPECT_EQ(Stop(1), S_OK);
  EXPECT_LT(stopping.ElapsedMs(), 3000);
  EXPECT_FALSE(Impl()->Running());
  CPictor::commandBoundMs = 5000;
  master->Release();
}

TEST_F(PictorTest, LiveQueueRulesTable) {
  Connect();
  ASSERT_EQ(Start(pm_live), S_OK);
  ASSERT_EQ(Setup(), S_OK);
  // Equal timestamps never reach the span: nothing is taken, the queue grows to 30 and is emptied.
  size_t most = 0;
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(Payload(1'000'000), S_OK);
    most = std::max(most, Impl()->QueuedFrames());
  }
  EXPECT_EQ(most, 30u);
  EXPECT_LT(Impl()->QueuedFrames(), 30u);
  ASSERT_EQ(Stop(0), S_OK);
}

TEST_F(PictorTest, LiveSingleFrameWaitsForALaterOneAndJumpEmptiesQueue) {
  HWND w = nullptr;
  auto s = StartLiveInWindow(&w);
  ASSERT_EQ(Payload(1'000'000), S_OK);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s->PresentCount(), 0u);  // one frame alone is not shown
  for (int i = 1; i < 10; ++i) {
    ASSERT_EQ(Payload(1'000'000 + i * 40000), S_OK);
    std::this_thread::sleep_for(40ms);
  }
  // Waited for, not timed: a loaded machine shows them later.
  const auto bound = std::chrono::steady_clock::now() + 10s;
  while (s->PresentCount() < 5 && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(10ms);
  EXPECT_GE(s->PresentCount(), 5u);
  StopInWindow(w);
}

// A live view that stalled (nothing came for 3 s, then everything the camera sent meanwhile came at
// once, as after the client was stopped) is back to its usual delay within 2 s of the burst, and
// stays there: the pictures of the burst are not replayed, and the clock is not left behind.
TEST_F(PictorTest, LiveViewCatchesUpAfterAStall) {
  HWND w = nullptr;
  auto s = StartLiveInWindow(&w);
  constexpr int64_t kStep = 40000, kBase = 1'000'000;
  constexpr int kBefore = 75, kStalled = 75, kAfter = 150;  // 3 s, 3 s away, 6 s
  const auto t0 = std::chrono::steady_clock::now();
  auto ideal = [&](int64_t pts) { return t0 + std::chrono::microseconds(pts - kBase); };
  for (int i = 0; i < kBefore + kStalled + kAfter; ++i) {
    // The stalled pictures come together at the end of the stall; the others at their time.
    const int at = i < kBefore || i >= kBefore + kStalled ? i : kBefore + kStalled;
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(at * kStep));
    ASSERT_EQ(Payload(kBase + i * kStep), S_OK);
  }
  std::this_thread::sleep_for(300ms);
  StopInWindow(w);

  const auto burst = t0 + std::chrono::microseconds((kBefore + kStalled) * kStep);
  std::vector<double> steady, after;
  size_t shownOfBurst = 0;
  for (auto& p : s->Presents()) {
    const double lateMs = std::chrono::duration<double, std::milli>(p.time - ideal(p.pts)).count();
    const int index = static_cast<int>((p.pts - kBase) / kStep);
    if (index >= 25 && index < kBefore) steady.push_back(lateMs);
    if (index >= kBefore && index < kBefore + kStalled) ++shownOfBurst;
    if (p.time >= burst + 2s) after.push_back(lateMs);
  }
  ASSERT_FALSE(steady.empty());
  const double usual = Median(steady);
  ASSERT_GT(after.size(), size_t(kAfter / 2)) << "the view goes on after the stall";
  // The fault kept the whole burst's delay, up to a second, for every picture after it: the
  // median says so. A loaded machine makes single pictures late (the feeder and the renderer wait
  // for a processor), which the worst of them would count; bench/live_latency reports the delays.
  EXPECT_LT(Median(after), usual + 200) << "usual delay " << usual << " ms";
  EXPECT_LT(shownOfBurst, size_t(kStalled / 2)) << "the pictures of the stall are not replayed";
}

TEST_F(PictorTest, VideoLossAfterSixSecondsAndReturnWithTheNextFrame) {
  VideoLossLog log;
  log.Install();
  Connect(5);
  ASSERT_EQ(Start(pm_immediate), S_OK);
  ASSERT_EQ(Setup(), S_OK);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(5500ms);
  EXPECT_EQ(log.Get().size(), 1u);  // nothing before 6 s
  while (log.Get().size() < 2 && std::chrono::steady_clock::now() - t0 < 12s) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);
  auto ev = log.Get();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], std::make_pair(uint16_t{5}, false));  // the thread starts with frames "arriving"
  EXPECT_EQ(ev[1], std::make_pair(uint16_t{5}, true));
  ASSERT_EQ(Payload(0), S_OK);
  for (int i = 0; i < 200 && log.Get().size() < 3; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  ev = log.Get();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[2], std::make_pair(uint16_t{5}, false));
  ASSERT_EQ(Stop(0), S_OK);
  uint8_t body[272];
  BuildVideoLossBody(0x1234, true, body);
  EXPECT_EQ(body[0], 5);
  EXPECT_EQ(body[8], 1);
  EXPECT_EQ(body[136], 5);
  EXPECT_EQ(body[144], 0x34);
}

TEST_F(PictorTest, ResizeAsksForANewSetupAndReleaseAfterItIsClean) {
  Connect();
  auto s = std::make_shared<render::TestVideoSurface>(80, 60);
  s->SetOwnerPosition(100, 50);
  HWND w = render::RegisterVideoSurface(s);
  uint32_t count = 0;
  ASSERT_EQ(pictor->AttachWindow(w, &count, nullptr), S_OK);
  ASSERT_EQ(Start(pm_immediate), S_OK);
  ASSERT_EQ(Setup(), S_OK);
  // A click reaches the owner in its coordinates.
  render::DispatchSurfaceMessage(w, render::kMsgLButtonDown, 1, render::MakePointParam(10, 20));
  ASSERT_EQ(s->Mouse().size(), 1u);
  EXPECT_EQ(s->Mouse()[0].x, 110);
  EXPECT_EQ(s->Mouse()[0].y, 70);

  s->SetSize(120, 90);
  render::DispatchSurfaceMessage(w, render::kMsgSize, 0, render::MakePointParam(120, 90));
  for (int i = 0; i < 200 && !source.Saw(-2); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(source.Saw(-2));
  EXPECT_EQ(Impl()->DeviceState(), ds_awaiting_setup);
  // While awaiting the set-up, a detach changes nothing and succeeds.
  EXPECT_EQ(pictor->DetachWindow(w, &count), S_OK);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(Setup(), S_OK);
  EXPECT_EQ(Impl()->DeviceState(), ds_ready);
  ASSERT_EQ(Payload(0), S_OK);
  for (int i = 0; i < 200 && s->PresentCount() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(s->LastImage()->width, 120);

  // Resize again and release at once: the hook must not outlive the object.
  render::DispatchSurfaceMessage(w, render::kMsgSize, 0, render::MakePointParam(60, 40));
  EXPECT_EQ(pictor->DetachWindow(w, &count), S_OK);
  sync->Release();
  sync = nullptr;
  filter->Release();
  filter = nullptr;
  pictor->Release();
  pictor = nullptr;
  EXPECT_FALSE(render::DispatchSurfaceMessage(w, render::kMsgSize, 0, 0));
  render::UnregisterVideoSurface(w);
}

TEST_F(PictorTest, SnapshotThroughTheRenderer) {
  Connect();
  auto s = std::make_shared<render::TestVideoSurface>(80, 60);
  HWND w = render::RegisterVideoSurface(s);
  uint32_t count = 0;
  ASSERT_EQ(pictor->AttachWindow(w, &count, nullptr), S_OK);
  ASSERT_EQ(Start(pm_immediate), S_OK);
  ASSERT_EQ(Setup(), S_OK);
  ASSERT_EQ(Payload(0), S_OK);
  for (int i = 0; i < 200 && s->PresentCount() == 0; ++i) std::this_thread::sleep_for(5ms);
  testsupport::TempDir dir;
  fs::path file = dir / "shot.png";
  EXPECT_EQ(pictor->PreserveSnapshotFrame(), S_OK);
  EXPECT_EQ(pictor->SaveSnapshot(file.u16string().c_str(), u"png"), S_OK);
  EXPECT_TRUE(fs::exists(file));
  std::u16string longPath(300, u'a');
  EXPECT_EQ(pictor->SaveSnapshot(longPath.c_str(), u"png"), E_INVALIDARG);
  EXPECT_EQ(pictor->SwitchDisplayMode(dmScale), S_OK);
  ASSERT_EQ(Stop(0), S_OK);
  pictor->DetachWindow(w, &count);
  render::UnregisterVideoSurface(w);
}

// A decoder may describe its picture in its own padded planes instead of packing it into the
// block. The renderer draws it as the packed one, snapshots it, and the planes stay held (the
// block's release has not run) until the renderer lets go of the picture it shows last.
TEST_F(PictorTest, PictureInTheDecodersPlanesIsShownAndHeldUntilLetGo) {
  const int W = 160, H = 120, cw = W / 2, ch = H / 2, pad = 32;
  std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(size_t(W + pad) * H, 0xEE),
                                    std::vector<uint8_t>(size_t(cw + pad) * ch, 0xEE),
                                    std::vector<uint8_t>(size_t(cw + pad) * ch, 0xEE)};
  const uint8_t* src[3] = {picture.data(), picture.data() + W * H, picture.data() + W * H + cw * ch};
  const int rows[3] = {H, ch, ch}, widths[3] = {W, cw, cw};
  picture_planes described{};
  for (int p = 0; p < 3; ++p) {
    for (int y = 0; y < rows[p]; ++y)
      std::copy_n(src[p] + size_t(y) * widths[p], widths[p], planes[p].data() + size_t(y) * (widths[p] + pad));
    described.plane[p] = planes[p].data();
    described.stride[p] = widths[p] + pad;
  }
  described.width = W;
  described.height = H;
  std::atomic<int> released{0};

  Connect();
  auto s = std::make_shared<render::TestVideoSurface>(W, H);
  HWND w = render::RegisterVideoSurface(s);
  uint32_t count = 0;
  ASSERT_EQ(pictor->AttachWindow(w, &count, nullptr), S_OK);
  ASSERT_EQ(Start(pm_immediate), S_OK);
  ASSERT_EQ(Setup(W, H), S_OK);
  BYTE* block = nullptr;
  ASSERT_EQ(mirel.AllocHolding(&block, sizeof described,
                               [](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &released),
            S_OK);
  std::memcpy(block, &described, sizeof described);
  media_data_t d{};
  d.write_payload.type = ft_idr;
  d.write_payload.flags = kPayloadPicturePlanes;
  d.write_payload.pData = block;
  d.write_payload.nDataLength = sizeof described;
  d.write_payload.pUserData = PackPictureSize(W, H);
  ASSERT_EQ(filter->OnMediaEvent(st_video, mdt_write_payload, d), S_OK);
  mirel.Free(block);  // the sender's own reference
  for (int i = 0; i < 200 && s->PresentCount() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(s->PresentCount(), 1u);
  auto image = s->LastImage();
  for (int bar = 0; bar < 8; ++bar) {
    const uint32_t px = image->Pixel(bar * W / 8 + W / 16, H / 2);
    const render::Rgb& want = render::kBars[bar];
    EXPECT_NEAR(int(px >> 16 & 0xFF), want.r, 8) << bar;
    EXPECT_NEAR(int(px >> 8 & 0xFF), want.g, 8) << bar;
    EXPECT_NEAR(int(px & 0xFF), want.b, 8) << bar;
  }
  EXPECT_EQ(released, 0) << "the picture shown last is kept for a snapshot";
  testsupport::TempDir dir;
  const fs::path file = dir / "shot.bmp";
  ASSERT_EQ(pictor->PreserveSnapshotFrame(), S_OK);
  EXPECT_EQ(pictor->SaveSnapshot(file.u16string().c_str(), u"bmp"), S_OK);
  EXPECT_EQ(testsupport::RunProcess({"identify", "-format", "%w %h", file.string()}).out, "160 120");
  ASSERT_EQ(Stop(0), S_OK);
  pictor->DetachWindow(w, &count);
  render::UnregisterVideoSurface(w);
  sync->Release();
  filter->Release();
  pictor->Release();
  sync = nullptr;
  filter = nullptr;
  pictor = nullptr;
  EXPECT_EQ(released, 1);
}

TEST_F(PictorTest, LockedSessionRefusesFramesAndUnlockAsksForANewSetup) {
  Connect();
  auto s = std::make_shared<render::TestVideoSurface>(80, 60);
  HWND w = render::RegisterVideoSurface(s);
  uint32_t count = 0;
  ASSERT_EQ(pictor->AttachWindow(w, &count, nullptr), S_OK);
  ASSERT_EQ(Start(pm_immediate), S_OK);
  ASSERT_EQ(Setup(), S_OK);
  render::BroadcastSurfaceMessage(render::kMsgSessionChange, render::kSessionLock, 0);
  EXPECT_EQ(Payload(0), E_MEDIA_NOT_RUNNING);
  for (int i = 0; i < 200 && !source.Saw(-3); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(source.Saw(-3));
  render::BroadcastSurfaceMessage(render::kMsgSessionChange, render::kSessionUnlock, 0);
  for (int i = 0; i < 200 && !source.Saw(-2); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(source.Saw(-2));
  ASSERT_EQ(Setup(), S_OK);
  EXPECT_EQ(Payload(40000), S_OK);
  for (int i = 0; i < 200 && s->PresentCount() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(s->PresentCount(), 1u);
  ASSERT_EQ(Stop(0), S_OK);
  pictor->DetachWindow(w, &count);
  render::UnregisterVideoSurface(w);
}

namespace {
// A listener on the event hub that keeps every user event it hears, whole.
class UserEventListener final : public XEvt::CkaEvtMgr {
 public:
  struct Heard {
    uint64_t source;
    uint64_t type;
    std::vector<uint8_t> payload;
    std::chrono::steady_clock::time_point at;
  };
  ~UserEventListener() override { Disconnect(); }
  std::vector<Heard> Get() {
    std::lock_guard g(lock_);
    return heard_;
  }
  bool WaitForCount(size_t n, std::chrono::milliseconds bound) {
    std::unique_lock g(lock_);
    return cv_.wait_for(g, bound, [&] { return heard_.size() >= n; });
  }

 protected:
  void OnUserEvent(uint64_t source, uint64_t type, const void* payload) override {
    auto* p = static_cast<const uint8_t*>(payload);
    std::lock_guard g(lock_);
    heard_.push_back({source, type, std::vector<uint8_t>(p, p + kEventPayloadSize), std::chrono::steady_clock::now()});
    cv_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Heard> heard_;
};

// The renderer loaded as the component server, with the event hub, both
// registered in a registry of the test's own.
struct PictorHubTest : PictorTest {
  UserEventListener listener;

  HRESULT CreatePictor() override {
    registry.Register(HUB_PATH);
    registry.Register(PICTOR_PATH);
    if (listener.ConnectHub() != S_OK || listener.Register(0x10000, u"video-loss listener", &listener) != S_OK)
      return E_FAIL;
    return CoCreateInstance(CLSID_Pictor, nullptr, CLSCTX_INPROC_SERVER, IID_IPictor,
                            reinterpret_cast<void**>(&pictor));
  }
  std::u16string NameOf(uint64_t id) {
    int32_t id32 = static_cast<int32_t>(id);
    BSTR name = nullptr;
    if (listener.Hub()->Send(nullptr, kMsgListenerName, reinterpret_cast<MsgParam>(&id32),
                             reinterpret_cast<MsgParam>(&name), 0, 0) != S_OK)
      return u"?";
    std::u16string s = name ? std::u16string(name, SysStringLen(name)) : u"";
    SysFreeString(name);
    return s;
  }
  // The whole payload a video-loss or return event of `channel` must carry.
  static std::vector<uint8_t> Expected(uint8_t channel, bool off) {
    std::vector<uint8_t> p(kEventPayloadSize, 0);
    p[0] = 5;
    p[8] = off ? 1 : 0;
    p[136] = 5;
    p[144] = channel;
    return p;
  }
};
}  // namespace

// The renderer's video-loss and return events, as a listener on the hub hears them.
TEST_F(PictorHubTest, VideoLossAndReturnReachAHubListener) {
  // Known to the hub from the making of its class object on, before any stream.
  bool named = false;
  for (uint64_t id = 1000; id < 1010 && !named; ++id) named = NameOf(id) == u"Pictor";
  EXPECT_TRUE(named);
  Connect(0x0123);  // only the low 8 bits of the channel travel
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(Start(pm_immediate), S_OK);
  ASSERT_EQ(Setup(), S_OK);
  // The thread starts with the video "on"; after 6 s without a frame, "off".
  ASSERT_TRUE(listener.WaitForCount(2, 20s)) << listener.Get().size() << " events";
  ASSERT_EQ(Payload(0), S_OK);
  ASSERT_TRUE(listener.WaitForCount(3, 10s));
  ASSERT_EQ(Stop(0), S_OK);
  std::this_thread::sleep_for(200ms);
  auto heard = listener.Get();
  ASSERT_EQ(heard.size(), 3u);
  const bool off[] = {false, true, false};
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].type, kXEvtUserFirst) << i;
    EXPECT_EQ(heard[i].source, heard[0].source) << i;
    EXPECT_TRUE(heard[i].payload == Expected(0x23, off[i])) << "event " << i;
  }
  EXPECT_EQ(NameOf(heard[0].source), u"Pictor");
  EXPECT_GE(heard[1].at - t0, 6s);
}

// The component servers, created by class id once registered.
TEST(RendererComponents, CreatedByClassId) {
  testsupport::OwnRegistry registry({TICKWELL_PATH, PICTOR_PATH, SONARA_PATH});
  IPictor* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Pictor, nullptr, CLSCTX_INPROC_SERVER, IID_IPictor, reinterpret_cast<void**>(&p)),
            S_OK);
  IMediaFilter* f = nullptr;
  EXPECT_EQ(p->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&f)), S_OK);
  IClock* c = nullptr;
  EXPECT_EQ(p->GetCurClock(&c), S_OK);
  ASSERT_NE(c, nullptr);
  c->Release();
  f->Release();
  EXPECT_EQ(p->Release(), 0u);
  ISonara* s = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Sonara, nullptr, CLSCTX_INPROC_SERVER, IID_ISonara, reinterpret_cast<void**>(&s)),
            S_OK);
  IClock* sc = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_IClock, reinterpret_cast<void**>(&sc)), S_OK);
  sc->Release();
  EXPECT_EQ(s->Release(), 0u);
}

// A renderer paces by the clock component's clock: without that component it is not made,
// rather than made with no clock at all.
TEST(RendererComponents, NotMadeWithoutTheClockComponent) {
  testsupport::OwnRegistry registry({PICTOR_PATH, SONARA_PATH});
  const struct {
    const char* name;
    CLSID clsid;
    IID iid;
  } renderers[] = {{"Pictor", CLSID_Pictor, IID_IPictor}, {"Sonara", CLSID_Sonara, IID_ISonara}};
  for (const auto& r : renderers) {
    IUnknown* p = nullptr;
    EXPECT_EQ(CoCreateInstance(r.clsid, nullptr, CLSCTX_INPROC_SERVER, r.iid, reinterpret_cast<void**>(&p)),
              REGDB_E_CLASSNOTREG)
        << r.name;
    EXPECT_EQ(p, nullptr) << r.name;
  }
}
