/*
 * Turns mouse strokes into cell ranges, applies the paint rule to them, and converts between the
 * cell array and the recorder's weekly schedules. A stroke goes from ApplyStroke through
 * StrokeRange to Paint, which asks NextPaintMode for each cell's new kind. On the way in, Load
 * writes schedules over the present cells, so ClearCells must run first if old cells are to go. On
 * the way out, SaveWeeklySchedules sends the runs that Spans collects.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/ScheduleCells.h"

#include <algorithm>

namespace schedule {

int32_t NextPaintMode(int32_t tool, int32_t target, int32_t kind) {
  // Tools and kinds share their numbers, so one test covers painting a kind over itself and
  // deleting from an empty cell (both 2).
  if (kind == tool) return kind;
  if (kind == kCellNone) return tool;
  if (tool == kToolDelete) {
    if (target == kDeleteBoth) return kCellNone;
    if (kind == kCellContinuous && target == kDeleteContinuous) return kCellNone;
    if (kind == kCellEvent && target == kDeleteEvent) return kCellNone;
    if (kind == kCellBoth && target == kDeleteContinuous) return kCellEvent;
    if (kind == kCellBoth && target == kDeleteEvent) return kCellContinuous;
    // The target is not in this cell, as with events on a continuous cell, or nothing is selected.
    return kind;
  }
  if ((tool == kToolContinuous && kind == kCellEvent) || (tool == kToolEvent && kind == kCellContinuous))
    return kCellBoth;
  return kind;
}

GridGeometry GridGeometry::Fit(int width, int height) {
  GridGeometry g;
  // Division rounds down: a width of 800 gives 720 / 96 = 7 and a grid of 752. Below 464 the
  // minimum of 4 wins and the grid outgrows the area.
  g.cellWidth = std::max(4, (width - kDayColumnWidth) / kCellsPerDay);
  g.rowHeight = std::max(16, (height - kHourRowHeight) / kDays);
  return g;
}

CellRange StrokeRange(const GridGeometry& g, int left, int top, int right, int bottom) {
  CellRange r;
  const int width = g.Width(), height = g.Height();
  if (left < 0 || top < 0 || left >= width || top >= height) return r;
  const auto dayAt = [&](int y) { return std::clamp((y - kHourRowHeight) / g.rowHeight, 0, kDays - 1); };
  const auto cellAt = [&](int x) { return std::clamp((x - kDayColumnWidth) / g.cellWidth, 0, kCellsPerDay - 1); };
  // The start point alone picks the case, so a stroke starting on a day's name keeps to that day
  // wherever it ends.
  const bool inDayColumn = left < kDayColumnWidth, inHourRow = top < kHourRowHeight;
  if (inDayColumn && inHourRow) return CellRange{0, kDays - 1, 0, kCellsPerDay - 1};
  if (inHourRow) {
    // With 7-pixel cells, left = 150 gives 70 / 28 = hour 2, cells 8 to 11.
    const int hour = std::min((left - kDayColumnWidth) / g.HourWidth(), kCellsPerDay / kCellsPerHour - 1);
    return CellRange{0, kDays - 1, hour * kCellsPerHour, hour * kCellsPerHour + kCellsPerHour - 1};
  }
  if (inDayColumn) {
    const int day = dayAt(top);
    return CellRange{day, day, 0, kCellsPerDay - 1};
  }
  // A drag along a row or a column covers the cells it crossed; only a click is a single cell.
  r.firstDay = dayAt(top);
  r.firstCell = cellAt(left);
  // The max keeps at least the start cell in the range should the end come in before the start.
  r.lastDay = std::max(r.firstDay, dayAt(bottom));
  r.lastCell = std::max(r.firstCell, cellAt(right));
  return r;
}

void ScheduleCells::ClearCells() { cells_.fill(static_cast<uint8_t>(kCellNone)); }

void ScheduleCells::Paint(const CellRange& range) {
  if (range.Empty()) return;
  for (int d = range.firstDay; d <= range.lastDay; ++d)
    for (int c = range.firstCell; c <= range.lastCell; ++c) SetKind(d, c, NextPaintMode(tool_, target_, Kind(d, c)));
}

CellRange ScheduleCells::ApplyStroke(const GridGeometry& g, int left, int top, int right, int bottom, bool commit) {
  const CellRange range = StrokeRange(g, left, top, right, bottom);
  if (commit) Paint(range);
  return range;
}

void ScheduleCells::Load(const WeeklySchedule* schedules, uint32_t count) {
  kindMask_ = 0;
  for (uint32_t i = 0; schedules && i < count; ++i) {
    const WeeklySchedule& s = schedules[i];
    // 08:50 to 10:05 becomes first = 35 and end = 40, filling cells 35 to 39. An end of 24:00
    // gives 96, and the cap keeps later values inside the day.
    const int first = std::min(s.StartTime.Hours * kCellsPerHour + s.StartTime.Minutes / 15, kCellsPerDay);
    const int end = std::min(s.EndTime.Hours * kCellsPerHour + s.EndTime.Minutes / 15, kCellsPerDay);
    int32_t kind = kCellNone;
    if (s.dwRecordingState & rsScheduled) kind = kCellContinuous;
    if (s.dwRecordingState & kEventBits) kind = kind == kCellContinuous ? kCellBoth : kCellEvent;
    // A schedule written elsewhere for several days shows on each of them.
    for (int day = 0; day < kDays; ++day) {
      if (!(static_cast<uint32_t>(s.ERepeatSetting) & (1u << day))) continue;
      for (int c = first; c < end; ++c) SetKind(day, c, kind);
    }
    if (s.dwRecordingState > rsScheduled) kindMask_ = s.dwRecordingState;
  }
}

HRESULT ScheduleCells::LoadWeeklySchedules(ILiveRecorderControl* recorder) {
  // Reset before the checks, so a failed load leaves the cells as they were but the mask at 0.
  kindMask_ = 0;
  if (!recorder) return E_POINTER;
  WeeklySchedule* list = nullptr;
  uint32_t count = 0;
  const HRESULT hr = recorder->ListWeeklySchedules(&list, &count);
  if (FAILED(hr)) return hr;
  Load(list, count);
  CoTaskMemFree(list);
  return S_OK;
}

std::vector<ScheduleSpan> ScheduleCells::Spans(uint32_t eventFlags) const {
  std::vector<ScheduleSpan> out;
  for (int day = 0; day < kDays; ++day) {
    for (int c = 0; c < kCellsPerDay;) {
      const int32_t kind = Kind(day, c);
      int end = c + 1;
      while (end < kCellsPerDay && Kind(day, end) == kind) ++end;
      // State 0 drops the run: empty cells, and event cells when eventFlags is 0. Runs are split
      // by kind, so without flags a "both" run beside a continuous one still makes its own span.
      uint32_t state = 0;
      if (kind == kCellContinuous) state = rsScheduled;
      else if (kind == kCellEvent) state = eventFlags;
      else if (kind == kCellBoth) state = eventFlags | rsScheduled;
      if (state != 0) out.push_back(ScheduleSpan{day, c, end, state});
      c = end;
    }
  }
  return out;
}

HRESULT ScheduleCells::SaveWeeklySchedules(ILiveRecorderControl* recorder, uint32_t eventFlags) const {
  if (!recorder) return E_POINTER;
  // 1 is S_FALSE, which passes SUCCEEDED, so an empty grid does not read as an error.
  HRESULT last = 1;
  for (const ScheduleSpan& s : Spans(eventFlags)) {
    uint32_t state = s.state;
    last = recorder->AddWeeklySchedule(CellTime(s.firstCell), CellTime(s.endCell),
                                       static_cast<ERepeatSetting>(1 << s.day), &state);
  }
  return last;
}

TimeOfDay CellTime(int cell) {
  const int minutes = cell * 15;
  return TimeOfDay{static_cast<uint16_t>(minutes / 60), static_cast<uint16_t>(minutes % 60), 0};
}

}  // namespace schedule
