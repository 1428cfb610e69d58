// The live recorder control: its schedule interface, its recording rules and
// lock order, and recording by a weekly window from a real RTSP camera peer into
// a real archive read back with sqlite3 and ffprobe.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <thread>

#include "Com/Layout/media/Flowgate/ChannelScheduler.h"
#include "Com/Layout/media/Flowgate/FlowgateClasses.h"
#include "Com/Layout/media/Flowgate/LiveRecorderControl.h"
#include "Com/Layout/media/Flowgate/tests/recording_fixture.h"
#include "tests/support/processor_wait.h"

using namespace flowgate;
using namespace rectest;

namespace {

// gtest takes ownership of the object registered below, so nothing here deletes it. Registration
// happens during static initialisation, which puts SetUp ahead of the first test and of the
// threads that tests start.
class QuietAudio : public ::testing::Environment {
 public:
  void SetUp() override { PrepareProcessEnvironment(); }
};
::testing::Environment* const quiet = ::testing::AddGlobalTestEnvironment(new QuietAudio);

// Splits a second of the day into clock fields: 34215 gives 9, 30 and 15. The input is not
// checked, so callers keep it within 0 to 86399, which is 23:59:59.
TimeOfDay Tod(int s) { return TimeOfDay{uint16_t(s / 3600), uint16_t(s / 60 % 60), uint16_t(s % 60)}; }

// The channel is set through a second interface of the same object, and it has to be set before
// schedules are added, because it becomes the upper half of each new cookie. The checks here do
// not end the test, so callers test the returned pointer themselves.
ComPtr<ILiveRecorderControl> NewControl(uint16_t channel) {
  ComPtr<ILiveRecorderControl> rc;
  EXPECT_EQ(CreateLiveRecorderControl(IID_ILiveRecorderControl, rc.put_void()), S_OK);
  ComPtr<ILiveControl> live;
  EXPECT_EQ(rc->QueryInterface(IID_ILiveControl, live.put_void()), S_OK);
  EXPECT_EQ(live->Initialize(channel), S_OK);
  return rc;
}

// An archive of its own in a temporary folder.
struct Archive {
  Archive() {
    // A constructor cannot use the ASSERT macros, since they return from the function. A failure
    // is recorded here and the tests check tk before they go on.
    EXPECT_EQ(CoCreateInstance(CLSID_StreamToolkit, nullptr, CLSCTX_INPROC_SERVER, IID_IStreamToolkit, tk.put_void()),
              S_OK);
    if (tk) {
      EXPECT_EQ(tk->OpenDB(Wide(dir).c_str(), u"master2.db", 0, 60'000'000, 0), S_OK);
    }
  }
  ~Archive() {
    // The database is closed and the toolkit released in the body, before the members are
    // destroyed and the temporary folder object with them.
    if (tk) tk->CloseDB();
    tk.reset();
  }
  testsupport::TempDir temp;
  // Initialised from temp, so it must stay declared after it.
  const std::string dir = temp.path();
  ComPtr<IStreamToolkit> tk;
};

TEST(LiveRecorderControl, SchedulesThroughTheInterface) {
  auto rc = NewControl(3);
  ASSERT_TRUE(rc);
  uint32_t single = 0;
  // The shortest schedule accepted is 30 s: 1000 to 1029 is 29 s and is refused, 1000 to 1030
  // passes.
  EXPECT_EQ(rc->AddSingleSchedule(1000, 1029, &single), E_SCHEDULE_TOO_SHORT);
  ASSERT_EQ(rc->AddSingleSchedule(1000, 1030, &single), S_OK);
  EXPECT_EQ(single, 0x00038000u) << "the channel id is in the cookie";
  // One variable serves both ways: the call reads the recording state from it and overwrites it
  // with the new cookie, 3 << 16 with id 0.
  uint32_t weekly = rsScheduled | rsMD;  // in: the recording state
  ASSERT_EQ(rc->AddWeeklySchedule(Tod(8 * 3600), Tod(9 * 3600 + 30 * 60 + 15), eWeekday, &weekly), S_OK);
  EXPECT_EQ(weekly, 0x00030000u);

  SingleSchedule* s = nullptr;
  // The lookup goes by id, so 0 finds cookie 0x00038000. The record is allocated for the caller,
  // who frees it with CoTaskMemFree.
  ASSERT_EQ(rc->GetSingleSchedule(0, &s), S_OK);
  EXPECT_EQ(s->Cookie, single);
  EXPECT_EQ(s->EndTime, 1030);
  CoTaskMemFree(s);
  WeeklySchedule* w = nullptr;
  ASSERT_EQ(rc->GetWeeklySchedule(weekly, &w), S_OK);
  EXPECT_EQ(w->dwRecordingState, uint32_t(rsScheduled | rsMD));
  EXPECT_EQ(w->EndTime.Hours, 9);
  EXPECT_EQ(w->EndTime.Minutes, 30);
  EXPECT_EQ(w->EndTime.Seconds, 15);
  EXPECT_EQ(w->ERepeatSetting, eWeekday);
  CoTaskMemFree(w);
  EXPECT_EQ(rc->GetWeeklySchedule(7, &w), E_SCHEDULE_NOT_FOUND);
  EXPECT_EQ(rc->GetSingleSchedule(0, nullptr), E_POINTER);

  SingleSchedule* table = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(rc->ListSingleSchedules(&table, &count), S_OK);
  EXPECT_EQ(count, 1u);
  CoTaskMemFree(table);

  char* text = nullptr;
  ASSERT_EQ(rc->GetScheduleRecord(&text, 1), S_OK);
  const std::string record = text;
  CoTaskMemFree(text);
  // 229376 is 0x00038000 and 196608 is 0x00030000. Days 31 is the five bits Monday to Friday,
  // 34215 is 09:30:15 as a second of the day, and state 6 is rsScheduled (2) with rsMD (4).
  EXPECT_EQ(record,
            "{\"SingleScheduleList\":[{\"Cookie\":229376,\"EndTime\":1030,\"StartTime\":1000}],"
            "\"WeeklyScheduleList\":[{\"Cookie\":196608,\"ERepeatSetting\":31,\"EndTime\":34215,"
            "\"RecordingState\":6,\"StartTime\":28800}]}\n");

  auto copy = NewControl(4);
  // The text comes from channel 3 and goes into a control of channel 4. The cookie checked below
  // still carries channel 3.
  ASSERT_EQ(copy->RestoreScheduleRecord(record.c_str()), S_OK);
  WeeklySchedule* wt = nullptr;
  ASSERT_EQ(copy->ListWeeklySchedules(&wt, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(wt[0].Cookie, weekly) << "restored cookies are taken as written";
  CoTaskMemFree(wt);
  EXPECT_EQ(copy->RestoreScheduleRecord("{"), E_FAIL);
  EXPECT_EQ(copy->ClearAllSchedules(), S_OK);
  ASSERT_EQ(copy->ListSingleSchedules(&table, &count), S_OK);
  EXPECT_EQ(count, 0u);
  CoTaskMemFree(table);
}

TEST(LiveRecorderControl, StartAndStopRules) {
  Archive archive;
  ASSERT_TRUE(archive.tk);
  auto rc = NewControl(2);
  // Starts at -1 so that a call which writes nothing cannot pass for "not recording".
  int32_t on = -1;
  EXPECT_EQ(rc->StartRecording(nullptr), E_POINTER);
  EXPECT_EQ(rc->StopRecording(), E_MEDIA_NOT_INITIALIZED);
  ASSERT_EQ(rc->IsRecording(&on), S_OK);
  EXPECT_EQ(on, 0);
  ASSERT_EQ(rc->StartRecording(archive.tk.get()), S_OK) << "a channel not yet opened can record (it connects later)";
  // A second start is refused and leaves the first recording running, as the next query shows.
  EXPECT_EQ(rc->StartRecording(archive.tk.get()), E_FAIL);
  ASSERT_EQ(rc->IsRecording(&on), S_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(rc->SetMaxRecSize(1 << 20), S_OK);
  EXPECT_EQ(rc->StopRecording(), S_OK);
  ASSERT_EQ(rc->IsRecording(&on), S_OK);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(rc->IsRecording(nullptr), E_POINTER);
}

// The schedule thread's decision and the user's start and stop meet on the same
// two locks in the same order: neither side can wait for the other forever.
TEST(LiveRecorderControl, AutomaticAndManualRecordingShareOneLockOrder) {
  Archive archive;
  ASSERT_TRUE(archive.tk);
  auto rc = NewControl(6);
  // Motion only: without an event this window never starts a recording, so the automatic side is
  // driven entirely by the events below.
  uint32_t cookie = rsMD;
  ASSERT_EQ(rc->AddWeeklySchedule(Tod(0), Tod(86399), eDaily, &cookie), S_OK);
  // Both threads hold a reference to this flag. It is declared before the futures, whose
  // destructors wait for the threads, so it outlives them.
  std::atomic<bool> stop{false};
  auto automatic = std::async(std::launch::async, [&] {
    __kasXMsg_CameraEventEx motion{};
    motion.channel = 6;
    motion.md = 1;
    int64_t now = std::time(nullptr);
    for (int i = 0; !stop; ++i) {
      // An event starts event recording; 60 s later it ends.
      rc->UpdateAutoRecording(archive.tk.get(), now, i % 2 == 0 ? reinterpret_cast<uint32_t*>(&motion) : nullptr);
      // The clock is simulated, so the hold passes without waiting. An even turn sends an event at
      // now and moves on 60 s; the odd turn then finds the hold over, and 1 s later the cycle
      // repeats.
      now += i % 2 == 0 ? 60 : 1;
    }
  });
  auto manual = std::async(std::launch::async, [&] {
    int32_t on = 0;
    while (!stop) {
      // Results are ignored on purpose: the automatic side may have started or stopped the
      // recording first, so a refusal is as valid as a success. Only progress is tested.
      rc->StartRecording(archive.tk.get());
      rc->IsRecording(&on);
      rc->StopRecording();
    }
  });
  std::this_thread::sleep_for(1500ms);
  stop = true;
  const bool done = automatic.wait_for(60s) == std::future_status::ready && manual.wait_for(60s) == std::future_status::ready;
  if (!done) {
    ADD_FAILURE() << "the two threads deadlocked";
    // Leaving the scope would block in the destructors of the futures, so the process ends at
    // once, without running destructors.
    std::_Exit(1);  // the threads cannot be joined
  }
}

class Recording : public RecordingTest {};

// A weekly window around the current time starts recording within a turn or
// two; the clip lands in the archive marked as continuous recording.
TEST_F(Recording, WeeklyWindowAroundNowStartsRecording) {
  auto manager = com::MakeObject<CCOMChannelManager>();
  ASSERT_TRUE(manager);
  ASSERT_EQ(manager->InitializeArchive(Storage().c_str(), u"master2.db", 0, 60'000'000, 0, 0), S_OK);
  BSTR url = SysAllocString(Url().c_str());
  ASSERT_EQ(manager->AddLiveStream(1, ePrimaryLiveStream, url, UsingTCP, 0, 1, 10, 1, 5, 15, 0), S_OK);
  SysFreeString(url);
  ComPtr<IFlowgate> fg;
  ComPtr<ILiveRecorderControl> rc;
  ASSERT_EQ(manager->GetLiveControl(1, ePrimaryLiveStream, nullptr, fg.put(), rc.put()), S_OK);

  const time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  const int s = lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
  // tm_wday counts Sunday as 0, the schedule as day 7. Sunday therefore becomes bit 1 << 6, or
  // 0x40, and Monday bit 0x01.
  const int weekday = lt.tm_wday == 0 ? 7 : lt.tm_wday;
  uint32_t cookie = rsScheduled;
  const testsupport::WorkStopwatch added;  // a turn's wait counts whole, a processor's does not
  // The window runs from a minute ago to ten minutes ahead, cut to the current day: at 00:00:30 it
  // is 0 to 630.
  ASSERT_EQ(rc->AddWeeklySchedule(Tod(std::max(0, s - 60)), Tod(std::min(86399, s + 600)),
                                  static_cast<ERepeatSetting>(1 << (weekday - 1)), &cookie),
            S_OK);
  int32_t on = 0;
  // The bound is wider than the 3000 ms checked below, so a slow start is still measured and
  // reported as a number.
  ASSERT_TRUE(WaitFor([&] { return rc->IsRecording(&on) == S_OK && on == 1; }, 10s));
  const int64_t latency = added.ElapsedMs();
  RecordProperty("start_latency_ms", std::to_string(latency));
  EXPECT_LE(latency, 3000) << "a turn a second";

  std::this_thread::sleep_for(4s);  // frames reach the recorder
  // Both references are dropped first, because one still held would keep the control alive after
  // the channel is removed.
  rc.reset();
  fg.reset();
  // Removing the stream destroys its control, which stops the recording.
  ASSERT_EQ(manager->RemoveChannel(1), S_OK);
  std::vector<ClipRow> clips;
  ASSERT_TRUE(WaitFor([&] { return !(clips = Clips()).empty(); }, 15s)) << "no clip in " << Db();
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_EQ(clips[0].channel, 1);
  EXPECT_EQ(clips[0].info, int64_t(rsScheduled));
  EXPECT_EQ(VideoCodec(ClipFile(clips[0])), "h264");
  // About 4 s were recorded, but footage begins only with the first key frame, so the check asks
  // for less.
  EXPECT_GT(Duration(ClipFile(clips[0])), 1.5);
  // Clip times are in microseconds. The 5 s of slack is far less than the 60 s since the window's
  // nominal start, so a clip dated back to that start would fail.
  const int64_t startUs = int64_t(t) * 1000000;
  EXPECT_GE(clips[0].creation, startUs - 5'000'000) << "the clip starts when the window opened, not before";
}

}  // namespace
