// Schedules of one channel: cookies, the JSON record, the weekly window in local
// time (daylight saving included) and the once-a-second recording decision.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/media/Flowgate/Schedule.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using namespace flowgate;

namespace {

// Runs a test in a time zone of its own and puts the process's zone back after it.
class ZoneTest : public ::testing::Test {
 protected:
  // A test's own zone replaces UTC; the zone from before the test comes back after it.
  void UseZone(const char* tz) {
    // The previous zone is ended before the next is set, so the new object starts from the
    // process's own zone and not from the UTC that SetUp chose.
    zone_.reset();
    zone_.emplace(tz);
  }
  // UTC is the default, which makes the dates in these tests independent of the machine's zone.
  void SetUp() override { UseZone("UTC"); }
  void TearDown() override { zone_.reset(); }
  // The calendar second of a local wall time (daylight saving decided by the zone).
  static int64_t Local(int y, int mo, int d, int h, int mi, int s) {
    return static_cast<int64_t>(testsupport::LocalTime(y, mo, d, h, mi, s));
  }
  // Serves the failure messages, and also the Berlin test, which compares its text directly, for
  // example "Fri 08:00:00".
  static std::string WallTime(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    std::tm lt{};
    localtime_r(&tt, &lt);
    char buf[32];
    std::strftime(buf, sizeof buf, "%a %H:%M:%S", &lt);
    return buf;
  }

 private:
  // Optional so that the zone can be exchanged in the middle of a test and ended in TearDown.
  std::optional<testsupport::ScopedZone> zone_;
};

TimeOfDay Tod(int h, int m, int s) { return TimeOfDay{uint16_t(h), uint16_t(m), uint16_t(s)}; }

// In the detector fields 1 means on and 2 means off; 0, the default, reports nothing. The fields
// not set here are zero.
__kasXMsg_CameraEventEx Event(int channel, int md, int ad = 0, int td = 0, int di = 0) {
  __kasXMsg_CameraEventEx e{};
  e.channel = channel;
  e.md = md;
  e.ad = ad;
  e.td = td;
  e.di = di;
  return e;
}

// The recorder as the live recorder control drives it: what each turn did.
struct RecorderModel {
  bool recording = false;
  uint32_t mode = rsScheduled;
  int starts = 0, switches = 0, stops = 0;

  // Feeds the book its own effect: the recording flag left by one turn is an input of the next,
  // and it decides whether an event gives a start or a switch. Turns must come in time order, as
  // the windows remember their last state.
  AutoRecordingStep Turn(CScheduleBook& book, int64_t now, const __kasXMsg_CameraEventEx* ev = nullptr) {
    AutoRecordingStep step = book.Decide(now, ev, recording);
    switch (step.kind) {
      case AutoRecordingStep::kStart: recording = true, ++starts; break;
      case AutoRecordingStep::kSwitch: ++switches; break;
      case AutoRecordingStep::kStop: recording = false, ++stops; break;
      case AutoRecordingStep::kNone: break;
    }
    // A step that does nothing carries no meaningful mode, so the last one applied is kept.
    if (step.kind != AutoRecordingStep::kNone) mode = step.mode;
    return step;
  }
};

// ---------------------------------------------------------------- single schedules and cookies
TEST(SingleSchedule, LengthRule) {
  // The two extreme rows defeat a plain end minus begin. INT64_MAX - INT64_MIN would wrap to -1
  // and refuse the longest schedule, so the order and the length have to be decided without signed
  // overflow.
  struct Case {
    int64_t begin, end;
    HRESULT expected;
  } cases[] = {
      {1000, 1029, E_SCHEDULE_TOO_SHORT},   // 29 s
      {1000, 1030, S_OK},                   // 30 s
      {1000, 1000, E_SCHEDULE_TOO_SHORT},
      {2000, 1000, E_SCHEDULE_TOO_SHORT},  // begin after end
      {INT64_MAX - 10, INT64_MIN, E_SCHEDULE_TOO_SHORT},  // a difference that would overflow
      {INT64_MIN, INT64_MAX, S_OK},
  };
  for (const auto& c : cases) {
    CScheduleBook book;
    // A marker value that shows whether a refused call has written to the output.
    uint32_t cookie = 0xDEAD;
    EXPECT_EQ(book.AddSingle(3, c.begin, c.end, &cookie), c.expected) << c.begin << ".." << c.end;
    EXPECT_EQ(book.SingleCount(), c.expected == S_OK ? 1u : 0u);
    if (c.expected != S_OK) {
      EXPECT_EQ(cookie, 0xDEADu) << "a refused schedule writes no cookie";
    }
  }
}

// A single schedule's cookie is the channel << 16, the bit 0x8000 and an id from 0 up: channel 5
// with id 2 gives 0x00058002.
TEST(SingleSchedule, CookiesTakeTheSmallestFreeIdAndKeepIdOrder) {
  CScheduleBook book;
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(book.AddSingle(5, 1000 * i, 1000 * i + 60, &c[i]), S_OK);
  EXPECT_EQ(c[0], 0x00058000u);
  EXPECT_EQ(c[1], 0x00058001u);
  EXPECT_EQ(c[2], 0x00058002u);

  ASSERT_EQ(book.ClearSingle(c[1]), S_OK);
  uint32_t again = 0;
  ASSERT_EQ(book.AddSingle(5, 7000, 7100, &again), S_OK);
  EXPECT_EQ(again, 0x00058001u) << "id 1 is reused";
  // The list is ordered by id and not by the order of adding: the schedule added last sits in the
  // middle because it took id 1.
  auto list = book.ListSingle();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Cookie, c[0]);
  EXPECT_EQ(list[1].Cookie, again);
  EXPECT_EQ(list[1].StartTime, 7000);
  EXPECT_EQ(list[2].Cookie, c[2]);

  // Weekly cookies have no 0x8000 bit and their own ids.
  uint32_t w = rsScheduled;
  // Here the state is an argument of its own and the last parameter only receives the cookie. Id 0
  // is free although a single schedule holds id 0 too, since the two kinds are numbered apart.
  ASSERT_EQ(book.AddWeekly(5, Tod(8, 0, 0), Tod(9, 0, 0), eMon, rsScheduled, &w), S_OK);
  EXPECT_EQ(w, 0x00050000u);
}

TEST(SingleSchedule, FoundByIdRemovedByFullCookie) {
  CScheduleBook book;
  uint32_t cookie = 0;
  ASSERT_EQ(book.AddSingle(7, 100, 200, &cookie), S_OK);
  // The same variable is written again, so from here on it holds the second cookie, 0x00078001.
  ASSERT_EQ(book.AddSingle(7, 300, 400, &cookie), S_OK);  // id 1
  SingleSchedule rec{};
  EXPECT_EQ(book.GetSingle(1, &rec), S_OK) << "the id alone finds it";
  EXPECT_EQ(rec.Cookie, cookie);
  EXPECT_EQ(rec.StartTime, 300);
  EXPECT_EQ(rec.EndTime, 400);
  // 0x00098001 names channel 9 and id 1. Lookup compares the id alone, so it finds the schedule of
  // channel 7.
  EXPECT_EQ(book.GetSingle(0x00098001, &rec), S_OK) << "another channel's bits do not matter";
  EXPECT_EQ(book.GetSingle(5, &rec), E_SCHEDULE_NOT_FOUND);
  EXPECT_EQ(book.GetSingle(1, nullptr), E_POINTER);

  // Removal is stricter than lookup: a bare id that GetSingle accepts must not delete anything. A
  // second removal of the same cookie reports not found.
  EXPECT_EQ(book.ClearSingle(1), E_SCHEDULE_NOT_FOUND) << "removal needs the full cookie";
  EXPECT_EQ(book.ClearSingle(cookie), S_OK);
  EXPECT_EQ(book.ClearSingle(cookie), E_SCHEDULE_NOT_FOUND);
  EXPECT_EQ(book.SingleCount(), 1u);
}

TEST(WeeklySchedule, RecordSplitsSecondsOfTheDayAndListsInOrder) {
  CScheduleBook book;
  uint32_t a = 0, b = 0;
  // Times are kept as seconds of the day and split again on reading: 08:05:09 is 29109, and
  // 23:59:59 is 86399, the last second of a day.
  ASSERT_EQ(book.AddWeekly(2, Tod(8, 5, 9), Tod(23, 59, 59), eWeekend, rsScheduled | rsMD, &a), S_OK);
  ASSERT_EQ(book.AddWeekly(2, Tod(0, 0, 0), Tod(1, 0, 0), eDaily, rsAD, &b), S_OK);
  WeeklySchedule w{};
  ASSERT_EQ(book.GetWeekly(a, &w), S_OK);
  EXPECT_EQ(w.Cookie, a);
  EXPECT_EQ(w.dwRecordingState, uint32_t(rsScheduled | rsMD));
  EXPECT_EQ(w.StartTime.Hours, 8);
  EXPECT_EQ(w.StartTime.Minutes, 5);
  EXPECT_EQ(w.StartTime.Seconds, 9);
  EXPECT_EQ(w.EndTime.Hours, 23);
  EXPECT_EQ(w.EndTime.Minutes, 59);
  EXPECT_EQ(w.EndTime.Seconds, 59);
  EXPECT_EQ(w.ERepeatSetting, eWeekend);
  auto list = book.ListWeekly();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Cookie, b);
  EXPECT_EQ(list[1].dwRecordingState, uint32_t(rsAD));
  // The id of a combined with channel 255. Weekly removal, too, compares the whole cookie.
  EXPECT_EQ(book.ClearWeekly((a & 0x7FFF) | 0x00FF0000), E_SCHEDULE_NOT_FOUND);
  EXPECT_EQ(book.ClearWeekly(a), S_OK);
  book.ClearAll();
  EXPECT_EQ(book.WeeklyCount(), 0u);
}

TEST(SingleSchedule, InsideIsInclusiveAtBothEnds) {
  CSingleSchedule s(0x8000, 100, 200);
  // Evaluate reports changes against the state left by the previous call: 1 for entered, 2 for
  // left, 0 for no change. The order of the steps therefore matters: 150 gives 0 while already
  // inside, but 1 once 201 has closed the schedule, even though time runs backwards there.
  const std::pair<int64_t, int> steps[] = {{99, 0}, {100, 1}, {150, 0}, {200, 0}, {201, 2}, {300, 0}, {150, 1}};
  for (auto [t, expected] : steps) EXPECT_EQ(s.Evaluate(t), expected) << "at " << t;
}

// ---------------------------------------------------------------- the record text
TEST(ScheduleRecord, EmptyRecordIsTwoNullsAndRestoresToNothing) {
  CScheduleBook book;
  // Both keys are written even with no schedules, as null. Restore needs both, so leaving out an
  // empty list would make the book's own record unreadable.
  const std::string text = book.Record();
  EXPECT_EQ(text, "{\"SingleScheduleList\":null,\"WeeklyScheduleList\":null}\n");
  EXPECT_EQ(book.Restore(text.c_str()), S_OK);
  EXPECT_EQ(book.SingleCount() + book.WeeklyCount(), 0u);
}

TEST(ScheduleRecord, ExactTextAndRoundTrip) {
  CScheduleBook book;
  uint32_t s = 0, w = rsMD;
  ASSERT_EQ(book.AddSingle(1, 1700000000, 1700003600, &s), S_OK);
  ASSERT_EQ(book.AddWeekly(1, Tod(8, 0, 0), Tod(9, 0, 0), eMon, rsMD, &w), S_OK);
  const std::string text = book.Record();
  // Keys come in byte order and the text ends with a newline. 98304 is 0x00018000 and 65536 is
  // 0x00010000, both channel 1; days 1 is Monday, state 4 is rsMD, and 28800 to 32400 is 08:00 to
  // 09:00.
  EXPECT_EQ(text,
            "{\"SingleScheduleList\":[{\"Cookie\":98304,\"EndTime\":1700003600,\"StartTime\":1700000000}],"
            "\"WeeklyScheduleList\":[{\"Cookie\":65536,\"ERepeatSetting\":1,\"EndTime\":32400,"
            "\"RecordingState\":4,\"StartTime\":28800}]}\n");

  CScheduleBook copy;
  ASSERT_EQ(copy.Restore(text.c_str()), S_OK);
  EXPECT_EQ(copy.Record(), text);
  // Restore adds to what is there and does not look for duplicates, so both weekly entries now
  // share cookie 0x00010000.
  ASSERT_EQ(copy.Restore(text.c_str()), S_OK);
  EXPECT_EQ(copy.SingleCount(), 2u) << "restoring twice doubles";
  EXPECT_EQ(copy.WeeklyCount(), 2u);
  // Even then a new schedule's cookie collides with none of the restored ones.
  uint32_t fresh = 0;
  // Id 0 is taken, twice over, so the smallest free id is 1.
  ASSERT_EQ(copy.AddWeekly(1, Tod(1, 0, 0), Tod(2, 0, 0), eTue, rsScheduled, &fresh), S_OK);
  EXPECT_EQ(fresh, 0x00010001u);
}

// Restore is not all or nothing: it adds element by element and stops at the first one it cannot
// read, keeping those already added. Callers that need the old schedules untouched on failure have
// Replace, which is tested further down.
TEST(ScheduleRecord, RestoreReadsWhatItCanAndRefusesTheRest) {
  struct Case {
    const char* text;
    HRESULT expected;
    size_t weekly, single;
    uint32_t firstWeeklyState;
  } cases[] = {
      // A weekly schedule without "RecordingState" records continuously.
      {R"({"SingleScheduleList":null,"WeeklyScheduleList":[{"Cookie":3,"StartTime":0,"EndTime":60,"ERepeatSetting":127}]})",
       S_OK, 1, 0, rsScheduled},
      {"not json", E_FAIL, 0, 0, 0},
      {"[1,2]", E_FAIL, 0, 0, 0},
      {R"({"WeeklyScheduleList":null})", E_FAIL, 0, 0, 0},
      {R"({"SingleScheduleList":null})", E_FAIL, 0, 0, 0},
      // The element without "EndTime" ends the restore; the one before it stays.
      {R"({"SingleScheduleList":null,"WeeklyScheduleList":[{"Cookie":0,"StartTime":0,"EndTime":60,"ERepeatSetting":1,"RecordingState":8},{"Cookie":1,"StartTime":0,"ERepeatSetting":1}]})",
       E_FAIL, 1, 0, rsAD},
      // Weekly schedules are read before single ones, so a bad single keeps the weekly.
      {R"({"SingleScheduleList":[{"Cookie":32768,"StartTime":"x","EndTime":5}],"WeeklyScheduleList":[{"Cookie":0,"StartTime":0,"EndTime":60,"ERepeatSetting":1}]})",
       E_FAIL, 1, 0, rsScheduled},
      {R"({"SingleScheduleList":[{"Cookie":-1,"StartTime":1,"EndTime":5}],"WeeklyScheduleList":null})", E_FAIL, 0, 0, 0},
      {R"({"SingleScheduleList":7,"WeeklyScheduleList":null})", E_FAIL, 0, 0, 0},
      {R"({"SingleScheduleList":[{"Cookie":32768,"StartTime":-5,"EndTime":9007199254740993}],"WeeklyScheduleList":null})",
       S_OK, 0, 1, 0},
  };
  for (const auto& c : cases) {
    CScheduleBook book;
    EXPECT_EQ(book.Restore(c.text), c.expected) << c.text;
    EXPECT_EQ(book.WeeklyCount(), c.weekly) << c.text;
    EXPECT_EQ(book.SingleCount(), c.single) << c.text;
    // The state can be read only when an element was restored; on an empty list index 0 would be
    // out of range.
    if (c.weekly) {
      EXPECT_EQ(book.ListWeekly()[0].dwRecordingState, c.firstWeeklyState) << c.text;
    }
  }
  CScheduleBook book;
  EXPECT_EQ(book.Restore(nullptr), E_POINTER);
  ASSERT_EQ(book.Restore(R"({"SingleScheduleList":[{"Cookie":32768,"StartTime":-5,"EndTime":9007199254740993}],"WeeklyScheduleList":null})"), S_OK);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; a parser going through double would
  // give ...992.
  EXPECT_EQ(book.ListSingle()[0].EndTime, 9007199254740993LL) << "64-bit times are kept exactly";
}

// ---------------------------------------------------------------- weekly windows in local time
TEST_F(ZoneTest, MondayWindowIsInclusiveAndOnlyOnMondays) {
  // 2026-03-02 is a Monday, 2026-03-08 a Sunday.
  CWeeklySchedule mon(0, 8 * 3600, 9 * 3600, eMon, rsScheduled);
  // One object goes through all the steps in order, starting outside. 09:00:00 still counts as
  // inside and 09:00:01 is the first second out; the Tuesday and the Sunday leave it outside, and
  // the next Monday enters again.
  const std::pair<int64_t, int> steps[] = {
      {Local(2026, 3, 2, 7, 59, 59), kScheduleStillOutside}, {Local(2026, 3, 2, 8, 0, 0), kScheduleEntered},
      {Local(2026, 3, 2, 8, 30, 0), kScheduleStillInside},   {Local(2026, 3, 2, 9, 0, 0), kScheduleStillInside},
      {Local(2026, 3, 2, 9, 0, 1), kScheduleLeft},           {Local(2026, 3, 3, 8, 30, 0), kScheduleStillOutside},
      {Local(2026, 3, 8, 8, 30, 0), kScheduleStillOutside},  {Local(2026, 3, 9, 8, 30, 0), kScheduleEntered},
  };
  for (auto [t, expected] : steps) EXPECT_EQ(mon.Evaluate(t), expected) << WallTime(t);

  CWeeklySchedule sun(1, 8 * 3600, 9 * 3600, 0x40, rsScheduled);  // Sunday is day 7: bit 0x40
  EXPECT_EQ(sun.Evaluate(Local(2026, 3, 2, 8, 30, 0)), kScheduleStillOutside);
  EXPECT_EQ(sun.Evaluate(Local(2026, 3, 8, 8, 30, 0)), kScheduleEntered);
  EXPECT_EQ(sun.MatchesEvent(Local(2026, 3, 8, 8, 30, 0), rsMD), 0) << "the schedule does not record motion";

  // Repeats on no day, so even a window of the whole day is never entered. MatchesEvent tells the
  // cases apart: 0 when the schedule does not record that kind of event, 2 when it does but the
  // time is outside, 1 when the event is to be recorded.
  CWeeklySchedule none(2, 0, 86399, eNoRepeat, rsScheduled | rsMD);
  EXPECT_EQ(none.Evaluate(Local(2026, 3, 8, 8, 30, 0)), kScheduleStillOutside);
  EXPECT_EQ(none.MatchesEvent(Local(2026, 3, 8, 8, 30, 0), rsMD), 2);

  // Evaluate follows continuous recording alone. Without rsScheduled the schedule stays outside at
  // any time of day, and a matching event does not mark it as inside either.
  CWeeklySchedule motionOnly(3, 0, 86399, eDaily, rsMD);
  EXPECT_EQ(motionOnly.Evaluate(Local(2026, 3, 8, 8, 30, 0)), kScheduleStillOutside) << "not continuous";
  EXPECT_EQ(motionOnly.MatchesEvent(Local(2026, 3, 8, 8, 30, 0), rsMD), 1);
  EXPECT_FALSE(motionOnly.Inside());
}

TEST_F(ZoneTest, NoLocalTimeChangesNothing) {
  // Both conversions fail, as when the system cannot give a local time. The schedule then must not
  // guess: although it covers every day and motion, it reports no change and no match, and its
  // state stays as it was.
  LocalTimeConversion broken{[](int64_t, std::tm*) { return false; }, [](std::tm*) -> int64_t { return -1; }};
  CWeeklySchedule w(0, 0, 86399, eDaily, rsScheduled | rsMD, broken);
  EXPECT_EQ(w.Evaluate(1000000), kScheduleUnchanged);
  EXPECT_EQ(w.MatchesEvent(1000000, rsMD), 0);
  EXPECT_FALSE(w.Inside());
}

// A daily 08:00-09:00 window, evaluated once a minute over the days around each
// of Berlin's daylight-saving changes, opens at 08:00 and closes at 09:00 by the
// wall clock on every day; the day base is each day's own local midnight.
TEST_F(ZoneTest, BerlinDaylightSavingKeepsTheWallClockWindow) {
  UseZone("Europe/Berlin");
  // In 2026 the clocks change on Sunday 29 March and Sunday 25 October, the third day of each
  // span.
  struct Span {
    int y, mo, d;  // first day; four days are walked
  } spans[] = {{2026, 3, 27}, {2026, 10, 23}};
  for (const auto& span : spans) {
    CWeeklySchedule w(0, 8 * 3600, 9 * 3600, eDaily, rsScheduled);
    std::vector<std::string> changes;
    const int64_t from = Local(span.y, span.mo, span.d, 0, 0, 0);
    // The end is taken from the calendar and not as 4 * 86400 s: the March span lasts 95 hours and
    // the October one 97.
    const int64_t to = Local(span.y, span.mo, span.d + 4, 0, 0, 0);
    for (int64_t t = from; t < to; t += 60) {
      const int r = w.Evaluate(t);
      if (r == kScheduleEntered || r == kScheduleLeft) changes.push_back((r == 1 ? "in " : "out ") + WallTime(t));
      if (r == kScheduleEntered) {
        const time_t tt = static_cast<time_t>(t);
        std::tm lt{};
        localtime_r(&tt, &lt);
        // On the two Sundays 08:00 comes 7 and 9 hours after midnight. A day base found by
        // subtracting 8 hours from the opening would be an hour off, so midnight is looked up by
        // its date.
        EXPECT_EQ(w.DayBase(), Local(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, 0, 0, 0))
            << "day base on " << WallTime(t);
      }
    }
    // Four days with one opening and one closing each. An extra change, such as a window opening
    // twice in the repeated hour, would break the count.
    ASSERT_EQ(changes.size(), 8u);
    const char* days[] = {"Fri", "Sat", "Sun", "Mon"};
    for (int i = 0; i < 4; ++i) {
      // The walk samples whole minutes and 09:00:00 is still inside, so the closing is seen at
      // 09:01:00.
      EXPECT_EQ(changes[2 * i], std::string("in ") + days[i] + " 08:00:00") << span.mo;
      EXPECT_EQ(changes[2 * i + 1], std::string("out ") + days[i] + " 09:01:00") << span.mo;
    }
  }
}

// ---------------------------------------------------------------- the recording decision
TEST(AutoRecording, DecisionTable) {
  using A = AutoRecordingAction;
  // Rows are the state of the continuous windows, columns that of the events. A matched event wins
  // in every row. Within the hold nothing is done even when a window ends, so the event recording
  // runs on; the stop comes from the hold-over column once the hold has passed.
  const A table[4][4] = {
      // E: matched, hold over, within hold, no activity
      {A::kEventMode, A::kScheduledMode, A::kNothing, A::kStartIfIdle},   // S 1 window started
      {A::kEventMode, A::kStop, A::kNothing, A::kStop},                   // S 2 window ended
      {A::kEventMode, A::kBackToScheduled, A::kNothing, A::kNothing},     // S 3 inside continuous
      {A::kEventMode, A::kStop, A::kNothing, A::kNothing},                // S 4 nothing
  };
  for (int s = 1; s <= 4; ++s)
    for (int e = 1; e <= 4; ++e) EXPECT_EQ(DecideAutoRecording(s, e), table[s - 1][e - 1]) << s << "," << e;

  // The second stage turns an action into a step, given whether a recording runs. S_OK means
  // something was done and S_FALSE that nothing was. kBackToScheduled never starts an idle
  // recorder, whereas kScheduledMode does.
  struct Plan {
    A action;
    bool recording;
    AutoRecordingStep::Kind kind;
    uint32_t mode;
    HRESULT result;
  } plans[] = {
      {A::kEventMode, false, AutoRecordingStep::kStart, rsAD, S_OK},
      {A::kEventMode, true, AutoRecordingStep::kSwitch, rsAD, S_OK},
      {A::kScheduledMode, false, AutoRecordingStep::kStart, rsScheduled, S_OK},
      {A::kScheduledMode, true, AutoRecordingStep::kSwitch, rsScheduled, S_OK},
      {A::kBackToScheduled, false, AutoRecordingStep::kNone, rsScheduled, S_FALSE},
      {A::kBackToScheduled, true, AutoRecordingStep::kSwitch, rsScheduled, S_OK},
      {A::kStartIfIdle, false, AutoRecordingStep::kStart, rsScheduled, S_OK},
      {A::kStartIfIdle, true, AutoRecordingStep::kNone, rsScheduled, S_FALSE},
      {A::kStop, false, AutoRecordingStep::kNone, rsScheduled, S_FALSE},
      {A::kStop, true, AutoRecordingStep::kStop, rsScheduled, S_OK},
      {A::kNothing, true, AutoRecordingStep::kNone, rsScheduled, S_FALSE},
  };
  for (const auto& p : plans) {
    // The event bit is rsAD in every row, yet only kEventMode takes its mode from it; the other
    // acting steps must come out as rsScheduled.
    AutoRecordingStep step = PlanAutoRecording(p.action, p.recording, rsAD);
    EXPECT_EQ(step.kind, p.kind) << int(p.action) << " " << p.recording;
    // The mode listed in the kNone rows is only a filler and is not compared.
    if (step.kind != AutoRecordingStep::kNone) {
      EXPECT_EQ(step.mode, p.mode);
    }
    EXPECT_EQ(step.result, p.result);
  }
}

TEST(AutoRecording, EventBitIsTheFirstFlagThatIsOn) {
  // The detectors are tried in the order md, ad, td, di, and only the value 1 counts. In {2, 1, 0,
  // 1} motion has gone off, so audio is chosen although di is on as well.
  struct Case {
    int md, ad, td, di;
    uint32_t bit;
  } cases[] = {{1, 1, 1, 1, rsMD}, {2, 1, 0, 1, rsAD}, {0, 2, 1, 1, rsTD}, {0, 0, 0, 1, rsDI}, {2, 2, 2, 2, 0}, {0, 0, 0, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(CameraEventBit(Event(1, c.md, c.ad, c.td, c.di)), c.bit);
}

TEST_F(ZoneTest, MotionOnlyWindowRecordsFromTheEventUntilAMinuteAfterTheLast) {
  CScheduleBook book;
  uint32_t cookie = 0;
  ASSERT_EQ(book.AddWeekly(1, Tod(8, 0, 0), Tod(18, 0, 0), eDaily, rsMD, &cookie), S_OK);
  RecorderModel rec;
  // One minute before the window opens, so t0 + 60 is 08:00:00 and the two events refused below,
  // at 120 and 121, fall inside the window.
  const int64_t t0 = Local(2026, 5, 4, 7, 59, 0);
  const auto motion = Event(1, 1), audio = Event(1, 0, 1), motionOff = Event(1, 2);

  EXPECT_EQ(rec.Turn(book, t0, &motion).result, S_FALSE) << "an event outside the window records nothing";
  for (int64_t t = t0 + 1; t < t0 + 120; ++t) rec.Turn(book, t);
  EXPECT_FALSE(rec.recording) << "a motion-only window never records continuously";
  EXPECT_EQ(rec.Turn(book, t0 + 120, &audio).result, S_FALSE) << "the window does not record audio events";
  EXPECT_EQ(rec.Turn(book, t0 + 121, &motionOff).result, S_FALSE) << "a detector going off is no event";
  EXPECT_FALSE(rec.recording);

  const int64_t first = t0 + 130;
  EXPECT_EQ(rec.Turn(book, first, &motion).result, S_OK);
  EXPECT_TRUE(rec.recording);
  EXPECT_EQ(rec.mode, uint32_t(rsMD));
  const int64_t last = first + 20;
  // A second event 20 s after the first renews the hold. Counted from the first event it would end
  // at last + 40; the loop requires recording up to last + 59.
  for (int64_t t = first + 1; t <= last + 59; ++t) {
    rec.Turn(book, t, t == last ? &motion : nullptr);
    ASSERT_TRUE(rec.recording) << "stopped " << t - last << " s after the last event";
  }
  EXPECT_EQ(rec.Turn(book, last + 60).result, S_OK);
  EXPECT_FALSE(rec.recording) << "stops 60 s after the last event";
  // The end of the hold clears the event time, so the following turns see no activity instead of a
  // hold that ends again and again.
  EXPECT_EQ(book.LastEventTime(), 0);
  EXPECT_EQ(rec.starts, 1);
  EXPECT_EQ(rec.stops, 1);
  EXPECT_EQ(rec.switches, 1) << "the second event re-marks the running recording";
}

TEST_F(ZoneTest, MotionInsideContinuousWindowSwitchesModeAndBack) {
  CScheduleBook book;
  uint32_t cookie = 0;
  ASSERT_EQ(book.AddWeekly(1, Tod(8, 0, 0), Tod(18, 0, 0), eDaily, rsScheduled | rsMD, &cookie), S_OK);
  RecorderModel rec;
  const int64_t open = Local(2026, 5, 4, 8, 0, 0);
  // A turn one second before the opening leaves the window outside, so the start on the next turn
  // is a real entry.
  rec.Turn(book, open - 1);
  EXPECT_FALSE(rec.recording);
  EXPECT_EQ(rec.Turn(book, open).kind, AutoRecordingStep::kStart);
  EXPECT_EQ(rec.mode, uint32_t(rsScheduled));

  const auto motion = Event(1, 1);
  const int64_t ev = open + 600;
  for (int64_t t = open + 1; t < ev; ++t) rec.Turn(book, t);
  EXPECT_EQ(rec.Turn(book, ev, &motion).kind, AutoRecordingStep::kSwitch);
  EXPECT_EQ(rec.mode, uint32_t(rsMD));
  // For the 59 s after the event the hold keeps the motion mode; the turn at 60 s switches back.
  // Both are mode changes of one running recording, which is why starts stays 1 and stops 0.
  for (int64_t t = ev + 1; t < ev + 60; ++t) ASSERT_EQ(rec.Turn(book, t).kind, AutoRecordingStep::kNone);
  EXPECT_EQ(rec.Turn(book, ev + 60).kind, AutoRecordingStep::kSwitch);
  EXPECT_EQ(rec.mode, uint32_t(rsScheduled));
  EXPECT_TRUE(rec.recording);
  EXPECT_EQ(rec.stops, 0);
  EXPECT_EQ(rec.starts, 1);

  // The window's end stops it.
  const int64_t close = Local(2026, 5, 4, 18, 0, 0);
  // 18:00:00 is still inside, so the stop comes a second later.
  EXPECT_EQ(rec.Turn(book, close).kind, AutoRecordingStep::kNone);
  EXPECT_EQ(rec.Turn(book, close + 1).kind, AutoRecordingStep::kStop);
}

// One window closing, or event recording running out, must not stop a
// recording that another open window still asks for.
TEST_F(ZoneTest, OverlappingWindowsKeepRecordingUntilTheLastCloses) {
  CScheduleBook book;
  uint32_t c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(book.AddWeekly(1, Tod(8, 0, 0), Tod(10, 0, 0), eDaily, rsScheduled, &c1), S_OK);
  ASSERT_EQ(book.AddWeekly(1, Tod(9, 0, 0), Tod(12, 0, 0), eDaily, rsScheduled, &c2), S_OK);
  ASSERT_EQ(book.AddWeekly(1, Tod(0, 0, 0), Tod(23, 59, 59), eDaily, rsMD, &c3), S_OK);
  const int64_t single0 = Local(2026, 5, 4, 13, 0, 0);
  // c1 is written over here; none of these cookies is used again.
  ASSERT_EQ(book.AddSingle(1, single0, single0 + 3600, &c1), S_OK);
  RecorderModel rec;
  const auto motion = Event(1, 1);
  // Walks second by second, so each boundary is met exactly. At 10:00:01 the first window closes
  // while the second is open and must not stop anything.
  for (int64_t t = Local(2026, 5, 4, 7, 59, 0); t <= Local(2026, 5, 4, 14, 5, 0); t += 1) {
    // The event at 13:10:00 falls in the single schedule. Its hold runs out at 13:11:00, where the
    // recording has to return to scheduled mode and not stop.
    rec.Turn(book, t, t == single0 + 600 ? &motion : nullptr);
    const bool want = (t >= Local(2026, 5, 4, 8, 0, 0) && t <= Local(2026, 5, 4, 12, 0, 0)) ||
                      (t >= single0 && t <= single0 + 3600);
    ASSERT_EQ(rec.recording, want) << WallTime(t);
  }
  // One start at 08:00:00 and one at 13:00:00, with stops at 12:00:01 and 14:00:01. The overlap
  // adds neither.
  EXPECT_EQ(rec.starts, 2);
  EXPECT_EQ(rec.stops, 2);
  EXPECT_EQ(rec.mode, uint32_t(rsScheduled)) << "the event inside the single window went back to scheduled";
}

// The week written again replaces the schedules in one step. The same week touches nothing; a
// running recording goes on (the same recorder, no stop and start) while the new week has a
// continuous window around now or an event hold, and stops at the first turn when it has neither;
// an idle channel starts where the new week wants it. A text that cannot be read changes nothing.
TEST_F(ZoneTest, AReplacedWeekKeepsOrEndsTheRunningRecordingAtTheNextTurn) {
  const int64_t now = Local(2026, 5, 4, 9, 0, 0);  // a Monday
  const auto Week = [](const char* weekly) {
    return std::string(R"({"SingleScheduleList":null,"WeeklyScheduleList":)") + weekly + "}";
  };
  // Day bit 1 is Monday and state 2 is rsScheduled. The end 86400 is midnight at the end of the
  // day, one more than the last second a clock time can give.
  const std::string allMonday = Week(R"([{"Cookie":7,"StartTime":0,"EndTime":86400,"ERepeatSetting":1,"RecordingState":2}])");
  // Monday 08:00 to 10:00, which contains now, and all of Wednesday (day bit 4).
  const std::string morning = Week(R"([{"Cookie":0,"StartTime":28800,"EndTime":36000,"ERepeatSetting":1,"RecordingState":2},)"
                                   R"({"Cookie":1,"StartTime":0,"EndTime":86400,"ERepeatSetting":4,"RecordingState":2}])");
  const std::string evening = Week(R"([{"Cookie":0,"StartTime":64800,"EndTime":86400,"ERepeatSetting":1,"RecordingState":2}])");
  const std::string motionOnly = Week(R"([{"Cookie":0,"StartTime":0,"EndTime":86400,"ERepeatSetting":1,"RecordingState":4}])");
  const std::string none = R"({"SingleScheduleList":null,"WeeklyScheduleList":null})";
  struct Case {
    const char* what;
    // A reference, so the week strings above must outlive the table.
    const std::string& week;
    bool motionBefore;  // a motion event a moment before the save: its hold runs
    HRESULT replaced;
    bool recordingAfter;
  } cases[] = {
      {"the same week", allMonday, false, S_FALSE, true},
      {"a changed week still recording now", morning, false, S_OK, true},
      {"a week that does not record now", evening, false, S_OK, false},
      {"a week of motion only, no event lately", motionOnly, false, S_OK, false},
      {"no week at all", none, false, S_OK, false},
      {"no week at all, within a motion's hold", none, true, S_OK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CScheduleBook book;
    // The text says cookie 7 without a channel; Replace is given channel 3. Writing the same text
    // again must still count as no change.
    ASSERT_EQ(book.Replace(3, allMonday.c_str()), S_OK);
    RecorderModel rec;
    rec.Turn(book, now - 10);
    ASSERT_TRUE(rec.recording);
    const auto motion = Event(3, 1);
    if (c.motionBefore) {
      uint32_t cookie = rsMD;
      // The running week does not record motion, so a motion window is added for the event to
      // match. The event at now - 5 holds until now + 55, beyond the 30 turns made below.
      ASSERT_EQ(book.AddWeekly(3, Tod(0, 0, 0), Tod(23, 59, 59), eMon, rsMD, &cookie), S_OK);
      rec.Turn(book, now - 5, &motion);
    } else {
      rec.Turn(book, now - 5);
    }
    const std::string before = book.Record();
    EXPECT_EQ(book.Replace(3, c.week.c_str()), c.motionBefore ? S_OK : c.replaced);
    for (int64_t t = now; t < now + 30; ++t) rec.Turn(book, t);
    EXPECT_EQ(rec.recording, c.recordingAfter);
    // A start and stop between two turns would not show in the recording flag, so the counters are
    // compared to prove that the same recording went on.
    EXPECT_EQ(rec.starts, 1) << "never started again";
    EXPECT_EQ(rec.stops, c.recordingAfter ? 0 : 1);
    if (c.replaced == S_FALSE && !c.motionBefore) {
      EXPECT_EQ(book.Record(), before) << "the same week touches nothing";
    }
  }

  // The cookies keep their ids and take the channel; an idle channel starts where the week wants it.
  CScheduleBook book;
  // Unlike Restore, Replace puts the given channel into the cookies: ids 0 and 1 from the text
  // become 0x00050000 and 0x00050001.
  ASSERT_EQ(book.Replace(5, morning.c_str()), S_OK);
  auto weekly = book.ListWeekly();
  ASSERT_EQ(weekly.size(), 2u);
  EXPECT_EQ(weekly[0].Cookie, 0x00050000u);
  EXPECT_EQ(weekly[1].Cookie, 0x00050001u);
  RecorderModel idle;
  EXPECT_EQ(idle.Turn(book, now).kind, AutoRecordingStep::kStart);

  // Unreadable texts change nothing.
  const std::string kept = book.Record();
  // Empty, cut off, without one of the two lists, and with an element that lacks its times. Each
  // must be refused before the present schedules are touched.
  for (const char* bad : {"", "{", R"({"WeeklyScheduleList":null})",
                          R"({"SingleScheduleList":null,"WeeklyScheduleList":[{"Cookie":0}]})"}) {
    EXPECT_EQ(book.Replace(5, bad), E_FAIL) << bad;
    EXPECT_EQ(book.Record(), kept) << bad;
  }
  EXPECT_EQ(book.Replace(5, nullptr), E_POINTER);
  // Had a refused text emptied the week, this turn would stop the recording, as the case with no
  // week at all does.
  EXPECT_EQ(idle.Turn(book, now + 1).kind, AutoRecordingStep::kNone) << "still recording by the same week";
}

}  // namespace
