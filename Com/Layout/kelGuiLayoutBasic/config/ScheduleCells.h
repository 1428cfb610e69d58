// The weekly recording schedule of one camera as the recording page edits it: 7 days of 96
// quarter-hours, each recorded continuously, on camera events, both, or not at all; the paint
// rules of the page's tools; where a stroke of the mouse lands on the grid; and the exchange
// with the channel's recorder control (its weekly schedules in, runs of equal cells out).
//
//   ScheduleCells cells;
//   cells.SetPaintKind(kToolContinuous);
//   cells.ApplyStroke(geometry, {x0, y0, x1, y1}, true);     // what the mouse painted
//   cells.SaveWeeklySchedules(recorder, rsMD | rsAD);         // one schedule per run of cells
//
// Days run Monday (0) to Sunday (6), the day whose repeat bit is 1 << day. Cell c of a day is
// the quarter-hour from c x 15 minutes; a run ending with the day's last cell ends at 24:00.
// Times are the wall clock's: nothing here knows dates, so a day of a daylight-saving change
// keeps the hours the operator painted.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "common/media/stream_control.h"

namespace schedule {

enum CellKind : int32_t { kCellContinuous = 0, kCellEvent = 1, kCellNone = 2, kCellBoth = 3 };
enum PaintTool : int32_t { kToolContinuous = 0, kToolEvent = 1, kToolDelete = 2 };
// What the delete tool removes; kDeleteNothing when the page's list has no selection.
enum DeleteTarget : int32_t { kDeleteContinuous = 0, kDeleteEvent = 1, kDeleteBoth = 2, kDeleteNothing = 255 };

inline constexpr int kDays = 7;
inline constexpr int kCellsPerDay = 96;
inline constexpr int kCellsPerHour = 4;
inline constexpr int kDayColumnWidth = 80;  // the day names, left of the cells
inline constexpr int kHourRowHeight = 30;   // the hour numbers, above the cells
// The event-recording bits of a recording state.
inline constexpr uint32_t kEventBits = rsMD | rsAD | rsTD | rsDI;

// The paint rule: the kind a cell of `kind` takes under the tool (and the delete target).
int32_t NextPaintMode(int32_t tool, int32_t target, int32_t kind);

// Where the grid's parts lie in pixels: the day column, the hour row and the cells.
struct GridGeometry {
  int cellWidth = 7;
  int rowHeight = 34;
  // The largest cells that fit a width x height area (at least 4 x 16 pixels each).
  static GridGeometry Fit(int width, int height);
  int Width() const { return kDayColumnWidth + kCellsPerDay * cellWidth; }
  int Height() const { return kHourRowHeight + kDays * rowHeight; }
  int HourWidth() const { return kCellsPerHour * cellWidth; }
  int CellX(int cell) const { return kDayColumnWidth + cell * cellWidth; }
  int DayY(int day) const { return kHourRowHeight + day * rowHeight; }
};

// The cells a stroke covers, inclusive; empty when it landed nowhere.
struct CellRange {
  int firstDay = 0, lastDay = -1;
  int firstCell = 0, lastCell = -1;
  bool Empty() const { return lastDay < firstDay || lastCell < firstCell; }
  bool Contains(int day, int cell) const {
    return day >= firstDay && day <= lastDay && cell >= firstCell && cell <= lastCell;
  }
  bool operator==(const CellRange&) const = default;
};

// The cells a stroke from (left, top) to (right, bottom) covers (left <= right, top <= bottom):
// from the corner "All" every cell; from an hour's number that hour on every day; from a day's
// name that whole day; from the cells the rectangle of cells between the two points (the end
// point clamped into the grid). Anywhere else nothing.
CellRange StrokeRange(const GridGeometry& g, int left, int top, int right, int bottom);

// One weekly schedule the cells make: day, cells [firstCell, endCell), recording state.
struct ScheduleSpan {
  int day = 0;
  int firstCell = 0;
  int endCell = 0;  // 96: 24:00
  uint32_t state = 0;
  bool operator==(const ScheduleSpan&) const = default;
};

class ScheduleCells {
 public:
  ScheduleCells() { ClearCells(); }

  int32_t Kind(int day, int cell) const { return cells_[Index(day, cell)]; }
  void SetKind(int day, int cell, int32_t kind) { cells_[Index(day, cell)] = static_cast<uint8_t>(kind); }
  // Every cell becomes "none".
  void ClearCells();

  void SetPaintKind(int32_t tool) { tool_ = tool; }
  void SetPaintKindValue(int32_t tool, int32_t target) {
    tool_ = tool;
    target_ = target;
  }
  int32_t PaintKind() const { return tool_; }
  int32_t DeleteTargetValue() const { return target_; }
  // The recording state of the last loaded schedule that recorded events (0 when none did).
  uint32_t GetKindMask() const { return kindMask_; }

  // Puts every cell of the range through the paint rule.
  void Paint(const CellRange& range);
  // The range of a stroke; with commit its cells are painted.
  CellRange ApplyStroke(const GridGeometry& g, int left, int top, int right, int bottom, bool commit);

  // Shows weekly schedules on the cells (on top of what they show) and takes the kind mask from
  // them. A schedule's days are the bits of its repeat value; both times are cut down to the
  // quarter-hour, the end's cell not included.
  void Load(const WeeklySchedule* schedules, uint32_t count);
  // The recorder control's weekly schedules (Load); its failure is returned, the cells kept.
  HRESULT LoadWeeklySchedules(ILiveRecorderControl* recorder);

  // The schedules the cells make: each run of equal cells of a day is one schedule, continuous
  // with rsScheduled, event with the event flags (none at all without flags), both with both.
  std::vector<ScheduleSpan> Spans(uint32_t eventFlags) const;
  // Adds Spans() to the recorder control (the caller removes its old schedules first): the
  // result of the last addition, 1 when none was added.
  HRESULT SaveWeeklySchedules(ILiveRecorderControl* recorder, uint32_t eventFlags) const;

  bool operator==(const ScheduleCells& o) const { return cells_ == o.cells_; }

 private:
  static size_t Index(int day, int cell) { return static_cast<size_t>(day * kCellsPerDay + cell); }

  std::array<uint8_t, kDays * kCellsPerDay> cells_{};
  int32_t tool_ = kToolContinuous;
  int32_t target_ = kDeleteContinuous;
  uint32_t kindMask_ = 0;
};

// A span's start or end (cell x 15 minutes; cell 96 is 24:00:00).
TimeOfDay CellTime(int cell);

}  // namespace schedule
