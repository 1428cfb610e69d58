// The recording page's schedule grid: the paint rules, where strokes land, the schedules the
// cells make and read back through stream control's real recorder control, what that control
// then records by the wall clock (across midnight, over a week, on both daylight-saving days),
// and the grid widget under the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/RecordingPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ScheduleCells.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ScheduleRecordCtrl.h"
#include "common/evtclient/CameraEvent.h"
#include "Com/Layout/kelGuiLayoutBasic/config/tests/schedule_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using namespace schedule;

namespace {

using scheduletest::NewRecorder;
using scheduletest::RecordText;

// Paints cells [first, end) of a day with a kind, whatever they held.
void Set(ScheduleCells& cells, int day, int first, int end, int32_t kind) {
  for (int c = first; c < end; ++c) cells.SetKind(day, c, kind);
}

constexpr int32_t C = kCellContinuous, E = kCellEvent, N = kCellNone, B = kCellBoth;

TEST(ScheduleGrid, PaintRules) {
  const struct {
    int32_t tool, target, kind, expected;
  } cases[] = {
      // A tool on its own kind and on an empty cell.
      {kToolContinuous, 0, C, C}, {kToolEvent, 0, E, E}, {kToolContinuous, 0, N, C}, {kToolEvent, 1, N, E},
      {kToolDelete, 2, N, N},
      // Continuous over event and event over continuous make both; both stays both.
      {kToolContinuous, 0, E, B}, {kToolEvent, 0, C, B}, {kToolContinuous, 0, B, B}, {kToolEvent, 0, B, B},
      // Delete: "Both" clears anything; "Continuous" and "Event" take their part away.
      {kToolDelete, kDeleteBoth, C, N}, {kToolDelete, kDeleteBoth, E, N}, {kToolDelete, kDeleteBoth, B, N},
      {kToolDelete, kDeleteContinuous, C, N}, {kToolDelete, kDeleteContinuous, E, E},
      {kToolDelete, kDeleteContinuous, B, E}, {kToolDelete, kDeleteEvent, E, N}, {kToolDelete, kDeleteEvent, C, C},
      {kToolDelete, kDeleteEvent, B, C},
      // The delete list with no selection removes nothing.
      {kToolDelete, kDeleteNothing, C, C}, {kToolDelete, kDeleteNothing, B, B},
  };
  for (const auto& k : cases)
    EXPECT_EQ(NextPaintMode(k.tool, k.target, k.kind), k.expected) << k.tool << " " << k.target << " " << k.kind;
}

TEST(ScheduleGrid, WhereAStrokeLands) {
  GridGeometry g;  // cells 7 x 34: the grid is 752 x 268
  g.cellWidth = 7;
  g.rowHeight = 34;
  const auto cellX = [&](int c) { return g.CellX(c) + 3; };
  const auto dayY = [&](int d) { return g.DayY(d) + 10; };
  const struct {
    const char* what;
    int left, top, right, bottom;
    CellRange expected;
  } cases[] = {
      {"the corner: the whole week", 10, 10, 10, 10, {0, 6, 0, 95}},
      {"hour 5's number", g.CellX(20) + 12, 12, g.CellX(20) + 12, 12, {0, 6, 20, 23}},
      {"hour 23's number, right edge", g.Width() - 2, 3, g.Width() - 2, 3, {0, 6, 92, 95}},
      {"Wednesday's name", 30, dayY(2), 30, dayY(2), {2, 2, 0, 95}},
      {"a click on a cell", cellX(32), dayY(0), cellX(32), dayY(0), {0, 0, 32, 32}},
      {"a drag over a block", cellX(32), dayY(0), cellX(35), dayY(1), {0, 1, 32, 35}},
      // A drag straight along a row or down a column covers what it crossed.
      {"a drag along a row", cellX(40), dayY(3), cellX(47), dayY(3), {3, 3, 40, 47}},
      {"a drag down a column", cellX(60), dayY(1), cellX(60), dayY(5), {1, 5, 60, 60}},
      // Dragged out of the grid: up to its edge.
      {"past the right and bottom edges", cellX(90), dayY(5), g.Width() + 200, g.Height() + 300, {5, 6, 90, 95}},
      {"outside the grid", g.Width() + 5, 40, g.Width() + 50, 60, {}},
  };
  for (const auto& k : cases) EXPECT_EQ(StrokeRange(g, k.left, k.top, k.right, k.bottom), k.expected) << k.what;
}

TEST(ScheduleGrid, RunsOfCellsBecomeSchedules) {
  const uint32_t md = rsMD, mdad = rsMD | rsAD;
  struct Case {
    const char* what;
    std::vector<std::tuple<int, int, int, int32_t>> painted;  // day, first, end, kind
    uint32_t flags;
    std::vector<ScheduleSpan> expected;
  };
  const Case cases[] = {
      {"a whole day continuous", {{0, 0, 96, C}}, md, {{0, 0, 96, rsScheduled}}},
      {"08-09 continuous then 09-10 both", {{2, 32, 36, C}, {2, 36, 40, B}}, md,
       {{2, 32, 36, rsScheduled}, {2, 36, 40, md | rsScheduled}}},
      {"no event ticked: event cells go, both are continuous", {{1, 0, 4, E}, {1, 4, 8, B}}, 0,
       {{1, 4, 8, rsScheduled}}},
      {"only the last quarter-hour", {{6, 95, 96, E}}, mdad, {{6, 95, 96, mdad}}},
      {"23:30 continuous, 23:45 event", {{4, 94, 95, C}, {4, 95, 96, E}}, md,
       {{4, 94, 95, rsScheduled}, {4, 95, 96, md}}},
      {"a gap splits a day", {{3, 4, 8, E}, {3, 12, 16, E}}, md, {{3, 4, 8, md}, {3, 12, 16, md}}},
      {"an empty grid", {}, md, {}},
  };
  for (const Case& k : cases) {
    ScheduleCells cells;
    for (const auto& [day, first, end, kind] : k.painted) Set(cells, day, first, end, kind);
    EXPECT_EQ(cells.Spans(k.flags), k.expected) << k.what;
  }
}

TEST(ScheduleGrid, LoadedSchedulesAreCutToQuarterHours) {
  const WeeklySchedule records[] = {
      {1, rsScheduled, {8, 10, 0}, {8, 20, 0}, eMon},                  // one cell: 08:00-08:15
      {2, rsMD | rsScheduled, {22, 0, 0}, {24, 0, 0}, eTue},          // both, to midnight
      {3, rsAD, {0, 0, 0}, {1, 0, 0}, static_cast<ERepeatSetting>(eSat | eSun)},  // on each of its days
  };
  ScheduleCells cells;
  cells.Load(records, 3);
  EXPECT_EQ(cells.Kind(0, 31), N);
  EXPECT_EQ(cells.Kind(0, 32), C);
  EXPECT_EQ(cells.Kind(0, 33), N);
  EXPECT_EQ(cells.Kind(1, 87), N);
  EXPECT_EQ(cells.Kind(1, 88), B);
  EXPECT_EQ(cells.Kind(1, 95), B);
  for (int day : {5, 6}) {
    EXPECT_EQ(cells.Kind(day, 3), E) << day;
    EXPECT_EQ(cells.Kind(day, 4), N) << day;
  }
  EXPECT_EQ(cells.GetKindMask(), static_cast<uint32_t>(rsAD));  // the last one that recorded events
}

// A week painted with every kind, through the real recorder control and back.
ScheduleCells PaintedWeek() {
  ScheduleCells cells;
  Set(cells, 0, 0, 96, C);    // Monday all day
  Set(cells, 1, 88, 96, E);   // Tuesday 22:00 to midnight ...
  Set(cells, 2, 0, 8, E);     // ... and Wednesday to 02:00
  Set(cells, 2, 32, 36, C);
  Set(cells, 2, 36, 40, B);
  Set(cells, 4, 95, 96, B);
  Set(cells, 6, 4, 16, B);    // Sunday 01:00-04:00 (the spring change falls inside)
  Set(cells, 5, 8, 12, E);    // Saturday 02:00-03:00 (the autumn hour that comes twice)
  return cells;
}

TEST(ScheduleGrid, ThroughTheRecorderControlAndBackUnchanged) {
  ComPtr<ILiveRecorderControl> recorder = NewRecorder();
  ASSERT_TRUE(recorder);
  const ScheduleCells painted = PaintedWeek();
  ASSERT_EQ(painted.SaveWeeklySchedules(recorder.get(), rsMD | rsTD), S_OK);
  const std::string text = RecordText(recorder.get());

  ComPtr<ILiveRecorderControl> parser = NewRecorder();
  ScheduleCells loaded;
  ASSERT_EQ(LoadScheduleText(parser.get(), text, loaded), S_OK);
  EXPECT_TRUE(loaded == painted);
  EXPECT_EQ(loaded.GetKindMask() & kEventBits, static_cast<uint32_t>(rsMD | rsTD));
  // Saved again as loaded, the text is the same.
  ComPtr<ILiveRecorderControl> again = NewRecorder();
  ASSERT_EQ(loaded.SaveWeeklySchedules(again.get(), loaded.GetKindMask() & kEventBits), S_OK);
  EXPECT_EQ(RecordText(again.get()), text);
  // An empty grid adds nothing and says so.
  ComPtr<ILiveRecorderControl> empty = NewRecorder();
  EXPECT_EQ(ScheduleCells().SaveWeeklySchedules(empty.get(), rsMD), 1);
  EXPECT_EQ(RecordText(empty.get()), "{\"SingleScheduleList\":null,\"WeeklyScheduleList\":null}\n");
}

// Whether the recorder control takes a motion event at `t` for event recording (inside a window
// that records motion). A control without an archive answers S_OK where it tries to start; a turn
// without an event first takes up the continuous windows' changes of that second.
bool RecordsMotionAt(ILiveRecorderControl* r, int64_t t) {
  r->UpdateAutoRecording(nullptr, t, nullptr);
  __kasXMsg_CameraEventEx event{};
  event.channel = 1;
  event.md = 1;
  return r->UpdateAutoRecording(nullptr, t, reinterpret_cast<uint32_t*>(&event)) == S_OK;
}

TEST(ScheduleGrid, TheRecorderRecordsTheWallClockHoursPainted) {
  // Berlin's clocks go forward on Sunday 29 March 2026 (02:00 -> 03:00) and back on Sunday
  // 25 October 2026 (03:00 -> 02:00); both weeks start on a Monday.
  testsupport::ScopedZone zone("Europe/Berlin");
  const ScheduleCells painted = PaintedWeek();
  ComPtr<ILiveRecorderControl> recorder = NewRecorder();
  ASSERT_EQ(painted.SaveWeeklySchedules(recorder.get(), rsMD), S_OK);
  ComPtr<ILiveRecorderControl> restored = NewRecorder();
  ASSERT_EQ(restored->RestoreScheduleRecord(RecordText(recorder.get()).c_str()), S_OK);
  for (const auto& [month, day] : {std::pair{3, 23}, std::pair{10, 19}}) {
    const int64_t start = testsupport::LocalTime(2026, month, day, 0, 0);
    const int64_t end = testsupport::LocalTime(2026, month, day + 7, 0, 0);
    int probes = 0;
    // Every quarter-hour of the week in real time, in its middle; the cell is the wall clock's.
    for (int64_t t = start + 450; t < end; t += 900, ++probes) {
      const time_t tt = static_cast<time_t>(t);
      std::tm local{};
      localtime_r(&tt, &local);
      const int weekday = (local.tm_wday + 6) % 7;
      const int cell = local.tm_hour * 4 + local.tm_min / 15;
      const int32_t kind = painted.Kind(weekday, cell);
      const bool expected = kind == E || kind == B;
      char when[64];
      std::strftime(when, sizeof when, "%a %F %T %Z", &local);
      EXPECT_EQ(RecordsMotionAt(restored.get(), t), expected) << when;
    }
    // 23 and 25 hours on the change days.
    EXPECT_EQ(probes, month == 3 ? 7 * 96 - 4 : 7 * 96 + 4);
  }
}

// ---------------------------------------------------------------- the widget under the mouse

class GridWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    grid = new CScheduleRecordCtrl(&cells, &host);
    host.resize(900, 400);
    const QSize size = CScheduleRecordCtrl::FittingSize(800, 300);
    grid->setGeometry(10, 10, size.width(), size.height());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    grid->onPainted = [this] { ++strokes; };
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(grid, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, grid->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
    marked = grid->Marked();
    QTest::mouseRelease(grid, Qt::LeftButton, {}, to);
  }
  void Click(QPoint at) { QTest::mouseClick(grid, Qt::LeftButton, {}, at); }
  int Count(int32_t kind) const {
    int n = 0;
    for (int d = 0; d < kDays; ++d)
      for (int c = 0; c < kCellsPerDay; ++c) n += cells.Kind(d, c) == kind;
    return n;
  }

  QWidget host;
  ScheduleCells cells;
  CScheduleRecordCtrl* grid = nullptr;
  CellRange marked;
  int strokes = 0;
};

TEST_F(GridWidget, TheMousePaintsWhatItMarks) {
  // A drag over Monday and Tuesday 08:00-09:00 marks the block while it moves, then paints it.
  Drag(grid->CellCentre(0, 32), grid->CellCentre(1, 35));
  EXPECT_EQ(marked, (CellRange{0, 1, 32, 35}));
  EXPECT_EQ(Count(C), 8);
  EXPECT_EQ(cells.Kind(1, 35), C);
  EXPECT_TRUE(grid->Marked().Empty());
  // The event tool over part of it makes both; the delete tool ("Continuous") takes that back.
  cells.SetPaintKindValue(kToolEvent, kDeleteContinuous);
  Drag(grid->CellCentre(0, 34), grid->CellCentre(0, 39));
  EXPECT_EQ(cells.Kind(0, 33), C);
  EXPECT_EQ(cells.Kind(0, 34), B);
  EXPECT_EQ(cells.Kind(0, 36), E);
  cells.SetPaintKindValue(kToolDelete, kDeleteContinuous);
  Click(grid->CellCentre(0, 34));
  EXPECT_EQ(cells.Kind(0, 34), E);
  // A day's name, an hour's number, and "All".
  cells.SetPaintKindValue(kToolContinuous, kDeleteContinuous);
  Click(grid->DayLabelCentre(2));
  for (int c : {0, 50, 95}) EXPECT_EQ(cells.Kind(2, c), C) << c;
  Click(grid->HourLabelCentre(5));
  for (int d : {0, 4, 6}) EXPECT_EQ(cells.Kind(d, 21), C) << d;
  EXPECT_EQ(cells.Kind(4, 24), N);
  Click(grid->CornerCentre());
  EXPECT_EQ(Count(N), 0);
  EXPECT_EQ(strokes, 6);
}

TEST_F(GridWidget, HoveringMarksWithoutPainting) {
  QTest::mouseMove(grid, grid->CellCentre(3, 60));
  EXPECT_EQ(grid->Marked(), (CellRange{3, 3, 60, 60}));
  QTest::mouseMove(grid, grid->DayLabelCentre(6));
  EXPECT_EQ(grid->Marked(), (CellRange{6, 6, 0, 95}));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(grid, &leave);
  EXPECT_TRUE(grid->Marked().Empty());
  EXPECT_EQ(Count(N), kDays * kCellsPerDay);
  EXPECT_EQ(strokes, 0);
}

}  // namespace
