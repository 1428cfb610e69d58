// The channel scheduler: which camera event reaches which channel's recorder
// control in a turn, the schedule clock, and camera events arriving through the
// real event hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/media/Flowgate/ChannelScheduler.h"
#include "common/evtclient/EvtClient.h"
#include "Com/Layout/media/Flowgate/tests/recording_fixture.h"
#include "tests/support/processor_wait.h"
#include "tests/support/test_support.h"

using namespace flowgate;
using namespace rectest;

namespace {

using namespace std::chrono_literals;

// Every test of this program runs in Berlin time, set before any thread exists,
// so that the daylight-saving case meets a real change of offset.
class BerlinTime : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    PrepareProcessEnvironment();
  }
};
::testing::Environment* const berlin = ::testing::AddGlobalTestEnvironment(new BerlinTime);

// One UpdateAutoRecording call as a recorder control saw it.
struct Call {
  int channel;
  int64_t now;
  bool hasEvent;
  __kasXMsg_CameraEventEx event;
};

// A recorder control that only notes its UpdateAutoRecording calls: the
// scheduler's routing is what is under test, not recording.
class CNotingRecorder final : public com::Object<CNotingRecorder, ILiveRecorderControl, ILiveControl, IFlowgate> {
 public:
  static inline std::mutex lock;
  static inline std::vector<Call> calls;
  static std::vector<Call> Calls() {
    std::lock_guard g(lock);
    return calls;
  }
  static void Forget() {
    std::lock_guard g(lock);
    calls.clear();
  }
  // Called as a recorder decides (before the call is noted), and as one is destroyed, with its channel.
  static inline std::function<void(int)> deciding;
  static inline std::function<void(int)> ending;
  ~CNotingRecorder() {
    if (ending) ending(channel_);
  }

  // ILiveRecorderControl
  HRESULT UpdateAutoRecording(IStreamToolkit*, int64_t now, uint32_t* pEvent) override {
    if (deciding) deciding(channel_);
    Call c{channel_, now, pEvent != nullptr, {}};
    if (pEvent) std::memcpy(&c.event, pEvent, sizeof c.event);
    std::lock_guard g(lock);
    calls.push_back(c);
    return S_FALSE;
  }
  HRESULT StartRecording(IStreamToolkit*) override { return E_NOTIMPL; }
  HRESULT StopRecording() override { return E_NOTIMPL; }
  HRESULT IsRecording(int32_t* p) override { return *p = 0, S_OK; }
  HRESULT SetMaxRecSize(uint64_t) override { return S_OK; }
  HRESULT AddSingleSchedule(int64_t, int64_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetSingleSchedule(uint32_t, SingleSchedule**) override { return E_NOTIMPL; }
  HRESULT ClearSingleSchedule(uint32_t) override { return E_NOTIMPL; }
  HRESULT AddWeeklySchedule(TimeOfDay, TimeOfDay, ERepeatSetting, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetWeeklySchedule(uint32_t, WeeklySchedule**) override { return E_NOTIMPL; }
  HRESULT ClearWeeklySchedule(uint32_t) override { return E_NOTIMPL; }
  HRESULT ClearAllSchedules() override { return E_NOTIMPL; }
  HRESULT ListSingleSchedules(SingleSchedule**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT ListWeeklySchedules(WeeklySchedule**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetScheduleRecord(char**, int32_t) override { return E_NOTIMPL; }
  HRESULT RestoreScheduleRecord(const char*) override { return E_NOTIMPL; }
  HRESULT ReplaceScheduleRecord(const char*) override { return E_NOTIMPL; }
  // ILiveControl
  HRESULT Initialize(uint16_t ch) override { return channel_ = ch, S_OK; }
  HRESULT OpenChannel(BSTR, eConnectionType, uint32_t, int32_t, uint32_t, uint32_t) override { return S_OK; }
  HRESULT SetChannelEventSink(IChannelEventSink*) override { return S_OK; }
  HRESULT SimpleDisconnect() override { return S_OK; }
  HRESULT SimpleConnectTo() override { return S_OK; }
  // IFlowgate
  HRESULT AttachVideoWindow(HWND, MediaParameters*) override { return E_NOTIMPL; }
  HRESULT DetachVideoWindow(HWND, MediaParameters*) override { return E_NOTIMPL; }
  HRESULT DetachAllVideoWindows() override { return S_OK; }
  HRESULT GetMute(int32_t*) override { return E_NOTIMPL; }
  HRESULT SetMute(int32_t) override { return S_OK; }
  HRESULT SaveSnapshot(const char16_t*, const char16_t*) override { return E_NOTIMPL; }
  HRESULT PreserveSnapshotFrame() override { return E_NOTIMPL; }
  HRESULT DiscardSnapshotFrame() override { return E_NOTIMPL; }
  HRESULT GetSnapshotTime(int64_t*) override { return E_NOTIMPL; }
  HRESULT PauseVideo(int32_t, EPauseType) override { return E_NOTIMPL; }

 private:
  int channel_ = -1;
};

class CTestSchedulerImpl : public CChannelScheduler {
 public:
  using CChannelScheduler::Turn;
  // What the hub's dispatcher does with a camera event: the record at the start
  // of a 904-byte payload.
  void Deliver(const __kasXMsg_CameraEventEx& e) {
    uint8_t payload[kEventPayloadSize] = {};
    std::memcpy(payload, &e, sizeof e);
    OnCameraEvent(1000, payload);
  }
  void Deliver(const uint8_t* payload) { OnCameraEvent(1000, payload); }
  HRESULT AddChannel(uint16_t ch) {
    BSTR url = SysAllocString(u"rtsp://127.0.0.1:1/none");
    HRESULT hr = AddLiveStream(ch, ePrimaryLiveStream, url, UsingTCP, 0, 1, 10, 1, 5, 15, 0);
    SysFreeString(url);
    return hr;
  }

 protected:
  HRESULT CreateControl(REFCLSID clsid, REFIID riid, void** ppv) override {
    if (clsid == CLSID_LiveRecorderControl) return CNotingRecorder::CreateInstance(riid, ppv);
    return CChannelScheduler::CreateControl(clsid, riid, ppv);
  }
};
class CTestScheduler final : public com::ObjectOn<CTestScheduler, CTestSchedulerImpl, IChannelManager> {};

__kasXMsg_CameraEventEx Event(int channel, int md, const char16_t* text = u"GET") {
  __kasXMsg_CameraEventEx e{};
  e.channel = channel;
  e.md = md;
  for (int i = 0; text[i] && i < 64; ++i) e.requestText[i] = text[i];
  return e;
}

// The calls of one turn (one `now`), per channel.
std::vector<Call> CallsAt(int64_t now) {
  std::vector<Call> out;
  for (auto& c : CNotingRecorder::Calls())
    if (c.now == now) out.push_back(c);
  return out;
}

// Posts camera events on the event hub, as the camera-event listener does.
class Poster : public XEvt::CkaEvtMgr {
 public:
  HRESULT Open() {
    const HRESULT hr = ConnectHub();
    return FAILED(hr) ? hr : Register(0, u"camera-event poster", this);
  }
  HRESULT Post(const __kasXMsg_CameraEventEx& e) {
    uint8_t payload[kEventPayloadSize] = {};
    std::memcpy(payload, &e, sizeof e);
    return PostEvent(kXEvtCameraEvent, payload, nullptr);
  }
};

// A scheduler whose thread is stopped: the test drives its turns.
class SchedulerTurns : public ::testing::Test {
 protected:
  void SetUp() override {
    CNotingRecorder::Forget();
    s = com::MakeObject<CTestScheduler>();
    ASSERT_TRUE(s);
    s->StopService();
    for (uint16_t ch : {1, 5, 9}) ASSERT_EQ(s->AddChannel(ch), S_OK);
  }
  void TearDown() override { s.reset(); }
  ComPtr<CTestScheduler> s;
};

TEST_F(SchedulerTurns, WithoutEventsEveryRecorderGetsNull) {
  s->Turn(100);
  s->Turn(101);
  for (int64_t now : {100, 101}) {
    auto calls = CallsAt(now);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].channel, 1) << "records in index order";
    EXPECT_EQ(calls[1].channel, 5);
    EXPECT_EQ(calls[2].channel, 9);
    for (auto& c : calls) EXPECT_FALSE(c.hasEvent);
  }
}

TEST_F(SchedulerTurns, EachChannelGetsItsNewestEventInTheSameTurn) {
  s->Deliver(Event(5, 1, u"first"));
  s->Deliver(Event(9, 0));
  s->Deliver(Event(5, 2, u"second"));
  s->Deliver(Event(5, 1, u"third"));
  s->Deliver(Event(77, 1));  // no such channel: nobody gets it
  s->Turn(200);
  s->Turn(201);
  auto calls = CallsAt(200);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FALSE(calls[0].hasEvent) << "channel 1 had no event";
  ASSERT_TRUE(calls[1].hasEvent);
  EXPECT_EQ(calls[1].event.channel, 5);
  EXPECT_EQ(std::u16string(calls[1].event.requestText), u"third") << "the newest of channel 5";
  ASSERT_TRUE(calls[2].hasEvent) << "channel 9's event in the same turn";
  EXPECT_EQ(calls[2].event.channel, 9);
  for (auto& c : CallsAt(201)) EXPECT_FALSE(c.hasEvent) << "older events of channel 5 were dropped, not kept";
}

TEST_F(SchedulerTurns, EventCopyKeepsTextAndFlagsAndItsTerminator) {
  __kasXMsg_CameraEventEx e = Event(1, 2, u"100% of %s %n");
  e.ad = 1;
  e.td = 7;
  e.di = -3;
  s->Deliver(e);
  // A text that fills the whole field, followed by more non-zero payload bytes.
  uint8_t payload[kEventPayloadSize];
  std::memset(payload, 0x41, sizeof payload);
  __kasXMsg_CameraEventEx full{};
  full.channel = 9;
  for (auto& ch : full.requestText) ch = u'x';
  full.md = 1;
  std::memcpy(payload, &full, sizeof full);
  s->Deliver(payload);
  s->Turn(300);
  auto calls = CallsAt(300);
  ASSERT_EQ(calls.size(), 3u);
  ASSERT_TRUE(calls[0].hasEvent);
  EXPECT_EQ(std::u16string(calls[0].event.requestText), u"100% of %s %n");
  EXPECT_EQ(calls[0].event.md, 2);
  EXPECT_EQ(calls[0].event.ad, 1);
  EXPECT_EQ(calls[0].event.td, 7);
  EXPECT_EQ(calls[0].event.di, -3);
  ASSERT_TRUE(calls[2].hasEvent);
  EXPECT_EQ(calls[2].event.requestText[63], 0) << "the copy ends inside its field";
  EXPECT_EQ(std::u16string(calls[2].event.requestText), std::u16string(63, u'x'));
  EXPECT_EQ(calls[2].event.md, 1);
}

TEST_F(SchedulerTurns, QueueIsBoundedOldestDroppedFirst) {
  const int n = int(CChannelScheduler::kMaxQueuedEvents) + 40;
  for (int ch = 1000; ch < 1000 + n; ++ch) s->Deliver(Event(ch, 1));
  s->Deliver(Event(5, 1));
  s->Deliver(Event(1, 1));
  EXPECT_EQ(s->DroppedEvents(), uint64_t(n + 2 - CChannelScheduler::kMaxQueuedEvents));
  s->Turn(400);
  auto calls = CallsAt(400);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].hasEvent && calls[1].hasEvent) << "the newest events are the ones kept";
}

// A recorder's decision opens or closes a clip in the archive: while one is held, the table
// answers (the windows' lookups, another channel's add), and a removal of that channel ends
// its recorder only after the decision returned, on the removing thread.
TEST_F(SchedulerTurns, AHeldDecisionHoldsNeitherTheTableNorAnotherChannel) {
  testsupport::Gate gate;
  std::mutex lock;
  std::vector<std::string> order;
  std::thread::id endedOn;
  CNotingRecorder::deciding = [&](int channel) {
    if (channel == 5) gate.Hold();
    std::lock_guard g(lock);
    order.push_back("decided " + std::to_string(channel));
  };
  CNotingRecorder::ending = [&](int channel) {
    std::lock_guard g(lock);
    order.push_back("ended " + std::to_string(channel));
    endedOn = std::this_thread::get_id();
  };
  std::thread turn([&] { s->Turn(500); });
  ASSERT_TRUE(gate.WaitHeld());
  auto answers = std::async(std::launch::async, [&] {
    int32_t available = 0;
    EXPECT_EQ(s->IsStreamAvailable(9, ePrimaryLiveStream, &available), S_OK);
    EXPECT_EQ(available, 1);
    IFlowgate* f = nullptr;
    EXPECT_EQ(s->GetFlowgate(1, ePrimaryLiveStream, &f), S_OK);
    if (f) f->Release();
    EXPECT_EQ(s->AddChannel(12), S_OK);
  });
  EXPECT_TRUE(answers.wait_for(10s) == std::future_status::ready) << "the table waited for a recorder's decision";
  answers.wait();
  HRESULT removed = E_FAIL;
  std::thread remover([&] { removed = s->RemoveStream(5, ePrimaryLiveStream); });
  const std::thread::id removerId = remover.get_id();
  gate.Open();
  turn.join();
  remover.join();
  CNotingRecorder::deciding = nullptr;
  CNotingRecorder::ending = nullptr;
  EXPECT_EQ(removed, S_OK);
  EXPECT_EQ(endedOn, removerId) << "channel 5's recorder ended on the schedule thread, after its removal returned";
  std::lock_guard g(lock);
  auto at = [&](const char* what) { return std::find(order.begin(), order.end(), what) - order.begin(); };
  for (const char* what : {"decided 1", "decided 5", "decided 9", "ended 5"})
    EXPECT_LT(at(what), std::ssize(order)) << what;
  EXPECT_LT(at("decided 5"), at("ended 5")) << "channel 5's recorder ended while it decided";
}

TEST(ScheduleClock, RoundsToTheNearestSecond) {
  const time_t noon = 1780000000;  // any calendar second
  struct Case {
    long ns;
    int64_t expected;
  } cases[] = {{0, noon}, {499999999, noon}, {500000000, noon + 1}, {600000000, noon + 1}, {999999999, noon + 1}};
  for (auto c : cases) EXPECT_EQ(ScheduleSecond(timespec{noon, c.ns}), c.expected) << c.ns;
}

// The thread turns once a second with the clock it is given, and camera events
// posted on the real event hub reach the channel's recorder control.
TEST(SchedulerThread, TurnsEverySecondAndHearsTheHub) {
  CNotingRecorder::Forget();
  auto s = com::MakeObject<CTestScheduler>();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ListensToHub()) << "the scheduler registers with the event hub";
  std::atomic<int64_t> fake{5000};
  s->SetClock([&] { return fake.load(); });
  ASSERT_EQ(s->AddChannel(4), S_OK);

  Poster poster;
  ASSERT_EQ(poster.Open(), S_OK);
  fake = 6000;
  ASSERT_EQ(poster.Post(Event(4, 1, u"GET")), S_OK);

  // A turn reads the clock before it takes the queued events: one that read 5000 just
  // before the post may take the event, and that turn's second is the event's.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::optional<Call> heard;
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    for (auto& c : CNotingRecorder::Calls())
      if (c.hasEvent && c.channel == 4) heard = c;
    if (!heard) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(heard) << "the posted event reached channel 4's recorder control";
  EXPECT_TRUE(heard->now == 5000 || heard->now == 6000) << heard->now;
  EXPECT_EQ(heard->event.md, 1);
  const uint64_t before = s->Turns();
  const size_t seen = CNotingRecorder::Calls().size();
  std::this_thread::sleep_for(3500ms);
  EXPECT_GE(s->Turns() - before, 2u) << "about one turn a second";
  EXPECT_LE(s->Turns() - before, 5u);
  const auto later = CNotingRecorder::Calls();
  ASSERT_GT(later.size(), seen);
  for (size_t i = seen; i < later.size(); ++i) EXPECT_EQ(later[i].now, 6000) << "every later turn reads the clock it is given";
  poster.Disconnect();
  const testsupport::WorkStopwatch stopping;  // a loaded machine's wait for a processor not counted
  s.reset();
  EXPECT_LT(stopping.ElapsedMs(), 5000) << "destruction does not wait out a second per turn";
}

// The real channel manager (recorder controls created by class id) recording
// channel 1 from the RTSP test peer into a real archive, on a clock the test sets.
class ScheduledRecording : public RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    if (HasFatalFailure()) return;
    manager = com::MakeObject<CCOMChannelManager>();
    ASSERT_TRUE(manager);
    manager->SetClock([this] { return fake.load(); });
    ASSERT_EQ(manager->InitializeArchive(Storage().c_str(), u"master2.db", 0, 600'000'000, 0, 0), S_OK);
    BSTR url = SysAllocString(Url().c_str());
    ASSERT_EQ(manager->AddLiveStream(1, ePrimaryLiveStream, url, UsingTCP, 0, 1, 10, 1, 5, 15, 0), S_OK);
    SysFreeString(url);
    ASSERT_EQ(manager->GetLiveControl(1, ePrimaryLiveStream, nullptr, fg.put(), rc.put()), S_OK);
  }
  void TearDown() override {
    rc.reset();
    fg.reset();
    manager.reset();
    RecordingTest::TearDown();
  }
  bool Recording() {
    int32_t on = 0;
    return rc->IsRecording(&on) == S_OK && on == 1;
  }
  // Waits until the schedule thread has completed `n` more turns.
  void Turns(uint64_t n) {
    const uint64_t from = manager->Turns();
    ASSERT_TRUE(WaitFor([&] { return manager->Turns() >= from + n; }, 30s));
  }
  // The clips of the archive once the recording stopped and its clip was indexed.
  std::vector<ClipRow> ClipsAfterStop(size_t expected) {
    std::vector<ClipRow> clips;
    WaitFor([&] { return (clips = Clips()).size() >= expected; }, 15s);
    return clips;
  }

  std::atomic<int64_t> fake{0};
  ComPtr<CCOMChannelManager> manager;
  ComPtr<IFlowgate> fg;
  ComPtr<ILiveRecorderControl> rc;
};

// A motion event posted on the real event hub under a motion-only schedule
// records the channel marked as motion recording, until 60 s (of the schedule
// clock) after the last event.
TEST_F(ScheduledRecording, MotionEventOnTheHubRecordsUntilAMinuteAfterIt) {
  const int64_t t = std::time(nullptr);
  fake = t;
  uint32_t cookie = rsMD;
  ASSERT_EQ(rc->AddWeeklySchedule(TimeOfDay{0, 0, 0}, TimeOfDay{23, 59, 59}, eDaily, &cookie), S_OK);
  Turns(2);
  EXPECT_FALSE(Recording()) << "a motion-only window does not record without motion";

  Poster poster;
  ASSERT_EQ(poster.Open(), S_OK);
  ASSERT_EQ(poster.Post(Event(1, 1)), S_OK);
  ASSERT_TRUE(WaitFor([&] { return Recording(); }, 10s)) << "the event started recording";
  std::this_thread::sleep_for(3s);  // pictures reach the recorder
  fake = t + 59;
  Turns(2);
  EXPECT_TRUE(Recording()) << "59 s after the event it still records";
  fake = t + 60;
  EXPECT_TRUE(WaitFor([&] { return !Recording(); }, 10s)) << "60 s after the event it stops";
  poster.Disconnect();

  auto clips = ClipsAfterStop(1);
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].channel, 1);
  EXPECT_EQ(clips[0].info, int64_t(rsMD)) << "marked as motion recording";
  EXPECT_EQ(VideoCodec(ClipFile(clips[0])), "h264");
  EXPECT_GT(Duration(ClipFile(clips[0])), 2.0);
}

// A daily 08:00-09:00 window on the weekend Berlin moves its clocks forward:
// Saturday's window opens and closes, and Sunday's opens at 08:00 summer time
// (an hour-shifted day would keep it closed until 09:00).
TEST_F(ScheduledRecording, BerlinDaylightSavingWindowOpensByTheWallClock) {
  auto local = [](int d, int h, int m, int s) { return int64_t(testsupport::LocalTime(2026, 3, d, h, m, s)); };
  fake = local(28, 8, 59, 50);  // Saturday, winter time
  uint32_t cookie = rsScheduled;
  ASSERT_EQ(rc->AddWeeklySchedule(TimeOfDay{8, 0, 0}, TimeOfDay{9, 0, 0}, eDaily, &cookie), S_OK);
  ASSERT_TRUE(WaitFor([&] { return Recording(); }, 10s)) << "Saturday 08:59:50";
  EXPECT_TRUE(FootageArrives(20s));
  std::this_thread::sleep_for(2s);
  fake = local(28, 9, 0, 1);
  ASSERT_TRUE(WaitFor([&] { return !Recording(); }, 10s)) << "Saturday 09:00:01";
  fake = local(29, 7, 59, 50);  // Sunday, summer time since 02:00
  Turns(2);
  EXPECT_FALSE(Recording()) << "Sunday 07:59:50";
  fake = local(29, 8, 0, 5);
  ASSERT_TRUE(WaitFor([&] { return Recording(); }, 10s)) << "Sunday 08:00:05 summer time";
  EXPECT_TRUE(FootageArrives(20s));
  std::this_thread::sleep_for(2s);
  fake = local(29, 9, 0, 1);
  ASSERT_TRUE(WaitFor([&] { return !Recording(); }, 10s)) << "Sunday 09:00:01";

  auto clips = ClipsAfterStop(2);
  ASSERT_EQ(clips.size(), 2u);
  for (auto& c : clips) EXPECT_EQ(c.info, int64_t(rsScheduled));
}

}  // namespace
