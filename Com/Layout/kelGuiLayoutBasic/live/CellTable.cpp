#include "Com/Layout/kelGuiLayoutBasic/live/CellTable.h"

#include <algorithm>

namespace live {

void CellTable::Reset(int32_t n, int32_t layout) {
  count_ = std::max(n, 1);
  cells_.assign(static_cast<size_t>(count_) + 1, Cell{});
  for (int32_t c = 1; c <= count_; ++c) cells_[static_cast<size_t>(c)].tile = c;
  layout_ = layout;
  page_ = pageCount_ = firstCell_ = lastCell_ = 0;
  focusDevice_ = -1;
}

// ---------------------------------------------------------------- layout and pages

bool CellTable::SelectLayout(int32_t layout) {
  if (layout == 0) return false;
  if (layout != kLayoutKeep && layout == layout_) return false;
  if (layout != kLayoutKeep) layout_ = layout;
  return true;
}

void CellTable::PlacePage(int32_t page) {
  PageRange r = PageOf(layout_, page, count_);
  if (page >= r.pageCount) r = PageOf(layout_, page = 0, count_);
  page_ = page;
  pageCount_ = r.pageCount;
  firstCell_ = r.firstCell;
  lastCell_ = r.lastCell;
}

bool CellTable::TurnPage(int32_t page, bool force) {
  if (layout_ == 0) return false;
  if (!force && (page == page_ || page >= pageCount_)) return false;
  const PageRange r = PageOf(layout_, page, count_);
  page_ = page;
  firstCell_ = r.firstCell;
  lastCell_ = r.lastCell;
  return true;
}

std::vector<int32_t> CellTable::ShownCells() const {
  std::vector<int32_t> cells;
  const int32_t end = std::min(firstCell_ + CellsPerPage(layout_), count_ + (FocusShown() ? 1 : 0));
  for (int32_t c = std::max(firstCell_, 1); c < end; ++c) cells.push_back(c);
  return cells;
}

std::vector<int32_t> CellTable::BoundCellsShownFirst() const {
  std::vector<int32_t> cells;
  std::vector<bool> shown(static_cast<size_t>(count_) + 1, false);
  for (int32_t c : ShownCells()) {
    if (!Valid(c)) continue;
    shown[static_cast<size_t>(c)] = true;
    if (At(c).device >= 0) cells.push_back(c);
  }
  for (int32_t c = 1; c <= count_; ++c)
    if (!shown[static_cast<size_t>(c)] && At(c).device >= 0) cells.push_back(c);
  return cells;
}

std::vector<int32_t> CellTable::HittableCells() const {
  std::vector<int32_t> cells;
  const int32_t last = FocusShown() ? count_ : std::min(lastCell_, count_ - 1);
  for (int32_t c = std::max(firstCell_, 1); c <= last; ++c) cells.push_back(c);
  return cells;
}

bool CellTable::IsCellOnPage(int32_t cell) const {
  if (!Valid(cell)) return false;
  if (cell == count_) return FocusShown();
  return cell >= firstCell_ && cell <= lastCell_;
}

bool CellTable::IsDeviceOnPage(int32_t device) const {
  if (FocusShown() && At(count_).device == device) return true;
  for (int32_t c = std::max(firstCell_, 1); c <= lastCell_ && c <= count_; ++c)
    if (At(c).device == device) return true;
  return false;
}

std::vector<Swap> CellTable::Compaction() const {
  std::vector<int32_t> channels(cells_.size(), 0), devices(cells_.size(), 0);
  for (int32_t c = 1; c <= count_; ++c) {
    channels[static_cast<size_t>(c)] = At(c).channel;
    devices[static_cast<size_t>(c)] = At(c).device;
  }
  return CompactionSwaps(channels, devices);
}

std::u16string CellTable::Occupancy() const {
  std::vector<int32_t> devices(cells_.size(), 0);
  for (int32_t c = 1; c <= count_; ++c) devices[static_cast<size_t>(c)] = At(c).device;
  return PageOccupancy(layout_, devices);
}

// ---------------------------------------------------------------- bindings

int32_t CellTable::FindCellByDevice(int32_t device) const {
  if (device < 0) return -1;
  for (int32_t c = 1; c <= count_; ++c)
    if (At(c).device == device) return c;
  return -1;
}

int32_t CellTable::AlonePage(int32_t cell) const {
  if (layout_ == kLayoutSingle || !Valid(cell)) return -1;
  const int32_t first = FindCellByDevice(At(cell).device);
  return first < 0 ? -1 : first - 1;
}

std::vector<int32_t> CellTable::CellsOf(int32_t device) const {
  std::vector<int32_t> cells;
  if (device < 0) return cells;
  for (int32_t c = 1; c <= count_; ++c)
    if (At(c).device == device) cells.push_back(c);
  return cells;
}

int32_t CellTable::DeviceCells(int32_t device) const {
  int32_t first = 0, second = 0;
  for (int32_t c = 1; c <= count_; ++c) {
    if (At(c).device != device) continue;
    if (!first)
      first = c;
    else if (!second)
      second = c;
  }
  return first | (second << 16);
}

int32_t CellTable::FreeCell() const {
  // The focus cell takes a camera only where it is shown.
  const int32_t last = FocusShown() ? count_ : count_ - 1;
  for (int32_t c = 1; c <= last; ++c)
    if (At(c).device < 0) return c;
  return -1;
}

void CellTable::Bind(int32_t cell, int32_t device, int32_t channel) {
  if (!Valid(cell)) return;
  Cell& e = cells_[static_cast<size_t>(cell)];
  e.device = device;
  e.channel = channel;
}

void CellTable::Unbind(int32_t cell) { Bind(cell, -1, -1); }

bool CellTable::BindStored(int32_t device, int32_t channel, int32_t cells) {
  const int32_t cell = cells & 0xFFFF;
  const int32_t second = (cells >> 16) & 0xFFFF;
  if (!Valid(cell)) return false;
  Bind(cell, device, channel);
  if (second == count_ && FocusShown())
    Bind(count_, device, kFocusChannel);
  else if (second == count_)
    focusDevice_ = device;
  return true;
}

int32_t CellTable::FocusAfterStored(int32_t firstDevice) const {
  if (FocusShown()) return At(count_).device < 0 && At(1).device >= 0 ? At(1).device : -1;
  return focusDevice_ < 0 ? firstDevice : -1;
}

CellTable::PageSteps CellTable::StepsToShowPage(int32_t width, int32_t height, bool focusTileOn) const {
  PageSteps steps;
  if (layout_ < kLayoutSingle || layout_ > kLayoutFocus) return steps;
  Arrangement a = ArrangePage(layout_, firstCell_, count_, width, height);
  steps.leave = std::move(a.hidden);
  steps.show = std::move(a.placed);
  steps.pictures = !paused_;
  steps.bindFocus = FocusToShow(focusTileOn);
  return steps;
}

int32_t CellTable::FocusToShow(bool tileOn) const {
  if (!FocusShown() || !storedRead_ || tileOn) return -1;
  return At(count_).device >= 0 ? At(count_).device : focusDevice_;
}

// ---------------------------------------------------------------- drops

CellTable::Drop CellTable::JudgeDrop(int32_t target, int32_t dragged) const {
  if (!Valid(target) || !Valid(dragged)) return Drop::kRefused;
  const Cell& t = At(target);
  const Cell& g = At(dragged);
  if (t.device == g.device) return Drop::kNothing;
  if (FocusShown()) {
    if (dragged == count_ || (target == count_ && g.device < 0)) return Drop::kNothing;
    if (target == count_) return Drop::kOntoFocus;
  } else if (dragged == count_ || target == count_) {
    return Drop::kNothing;  // the focus cell is not shown: nothing can be dropped on or from it
  }
  return Drop::kTrade;
}

void CellTable::Trade(int32_t target, int32_t dragged) {
  if (!Valid(target) || !Valid(dragged)) return;
  std::swap(cells_[static_cast<size_t>(target)], cells_[static_cast<size_t>(dragged)]);
}

}  // namespace live
