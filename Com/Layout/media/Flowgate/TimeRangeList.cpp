#include "Com/Layout/media/Flowgate/TimeRangeList.h"

#include <algorithm>
#include <vector>

namespace flowgate {
namespace {

struct Edge {
  int64_t time;
  int delta;  // +1 a range starts, -1 it ends
};

// The start and end edges of a list's ranges in time order. The ranges are
// taken sorted by start (then end) and the edges sorted stably by time, so a
// list that arrives out of order merges as its sorted form would, a range that
// ends where the next one starts stays apart from it, and no end is met before
// its own start.
std::vector<Edge> EdgesOf(const std::list<clip_t>& entries) {
  std::vector<const clip_t*> ranges;
  ranges.reserve(entries.size());
  for (const clip_t& c : entries) ranges.push_back(&c);
  std::stable_sort(ranges.begin(), ranges.end(), [](const clip_t* a, const clip_t* b) {
    return a->nCreationTime != b->nCreationTime ? a->nCreationTime < b->nCreationTime : a->nEndTime < b->nEndTime;
  });
  std::vector<Edge> edges;
  edges.reserve(ranges.size() * 2);
  for (const clip_t* c : ranges) {
    // A range that ends before it starts holds no recorded time; counting its
    // end first would unbalance the sweep for every range after it.
    if (c->nEndTime < c->nCreationTime) continue;
    edges.push_back({c->nCreationTime, +1});
    edges.push_back({c->nEndTime, -1});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.time < b.time; });
  return edges;
}

// |a - b| <= kBridge without overflowing near the ends of the 64-bit range.
bool WithinBridge(int64_t a, int64_t b) {
  const __int128 d = static_cast<__int128>(a) - b;
  return d >= -TimeRangeList::kBridge && d <= TimeRangeList::kBridge;
}

}  // namespace

TimeRangeList::TimeRangeList(const TimeRangeList& other) : entries_(other.entries_) { Finish(); }

TimeRangeList& TimeRangeList::operator=(const TimeRangeList& other) {
  if (this != &other) {
    entries_ = other.entries_;
    Finish();
  }
  return *this;
}

void TimeRangeList::Build(const bin_t* bins, uint32_t count) {
  entries_.clear();
  for (uint32_t i = 0; bins && i < count; ++i)
    for (uint32_t j = 0; bins[i].pClips && j < bins[i].nCount; ++j) entries_.push_back(bins[i].pClips[j]);
  Finish();
}

void TimeRangeList::Append(int64_t start, int64_t end) {
  clip_t c{};
  c.nId = count_;
  c.nCreationTime = start;
  c.nEndTime = end;
  entries_.push_back(c);
  Finish();
}

void TimeRangeList::Merge(const TimeRangeList& other) {
  const std::vector<Edge> mine = EdgesOf(entries_);
  const std::vector<Edge> theirs = EdgesOf(other.entries_);
  // At equal times this list's edges come first (std::merge takes from the
  // first range on ties).
  std::vector<Edge> all;
  all.reserve(mine.size() + theirs.size());
  std::merge(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(all),
             [](const Edge& a, const Edge& b) { return a.time < b.time; });

  std::list<clip_t> merged;
  int depth = 0;
  int64_t opened = 0;
  for (const Edge& e : all) {
    if (depth == 0) opened = e.time;
    depth += e.delta;
    if (depth == 0) {
      clip_t c{};
      c.nId = static_cast<int64_t>(merged.size());
      c.nCreationTime = opened;
      c.nEndTime = e.time;
      merged.push_back(c);
    }
  }
  entries_ = std::move(merged);
  Finish();
}

int64_t TimeRangeList::Snap(int64_t t) {
  if (entries_.empty() || cursor_ == entries_.end()) return t;
  if (t >= cursor_->nEndTime) {
    while (cursor_ != entries_.end() && cursor_->nEndTime <= t) ++cursor_;
    if (cursor_ == entries_.end()) return end_;
  }
  if (t < cursor_->nCreationTime) return cursor_->nCreationTime;
  return t;
}

bool TimeRangeList::FindRange(int64_t t, int64_t* start, int64_t* end) const {
  int64_t s = kNoStart;
  int64_t e = 0;
  for (const clip_t& c : entries_) {
    if (c.nEndTime > t && c.nCreationTime < s) {
      s = c.nCreationTime;
      e = c.nEndTime;
    } else if (c.nEndTime != 0 && WithinBridge(c.nCreationTime, e)) {
      e = c.nEndTime;
    }
  }
  if (start) *start = s;
  if (end) *end = e;
  if (e < s || t < s) return false;
  if (t > s && start) *start = t;
  return true;
}

bool TimeRangeList::ExtendLast(int64_t end) {
  if (entries_.empty() || end <= end_) return false;
  entries_.back().nEndTime = end;
  end_ = end;
  return true;
}

void TimeRangeList::Clear() {
  entries_.clear();
  Finish();
}

void TimeRangeList::Finish() {
  count_ = static_cast<uint32_t>(entries_.size());
  cursor_ = entries_.begin();
  start_ = entries_.empty() ? 0 : entries_.front().nCreationTime;
  end_ = entries_.empty() ? 0 : entries_.back().nEndTime;
}

}  // namespace flowgate
