// The ordered list of recorded time ranges playback works with: built from the
// archive's bins, merged across channels for synchronized playback, used to map
// a clock time onto recorded time (jumping over gaps) and to find the recording
// at or after a time. Times are the clips' (µs since 1970 UTC), compared as
// signed 64-bit values. Not thread-safe: its owner guards it.
#pragma once
#include <cstdint>
#include <list>

#include "common/media/stream_control.h"

namespace flowgate {

class TimeRangeList {
 public:
  // Two recordings whose gap is at most this many µs count as one in FindRange.
  static constexpr int64_t kBridge = 99;
  static constexpr int64_t kNoStart = INT64_MAX;

  TimeRangeList() = default;
  TimeRangeList(const TimeRangeList& other);
  TimeRangeList& operator=(const TimeRangeList& other);

  // Empties the list, then appends a copy of every clip of every bin, bins in
  // array order and clips in bin order (the archive hands them out in time
  // order). Cursor at the first entry.
  void Build(const bin_t* bins, uint32_t count);
  // Appends one range (tests and callers that hold plain ranges).
  void Append(int64_t start, int64_t end);
  // This list becomes the union of itself and other: overlapping ranges become
  // one; a range of this list that starts where one of other ends joins it, one
  // that ends where one of other starts stays apart. Emitted entries are
  // numbered 0, 1, 2, ... in nId. Other is unchanged.
  void Merge(const TimeRangeList& other);
  // Maps t onto recorded time: t inside a range (from the cursor on) is t; t in
  // a gap is the next range's start; t past the last range is the overall end.
  // Moves the cursor forward only.
  int64_t Snap(int64_t t);
  // True when t lies in recorded time: start = t, end = where that recording
  // ends (gaps of at most kBridge bridged). False otherwise: start and end
  // describe the next recording after t, or kNoStart and 0 when there is none.
  // Does not move the cursor.
  bool FindRange(int64_t t, int64_t* start, int64_t* end) const;
  // The last range runs on to `end` (a clip still being written has grown); the cursor
  // stays where it is. False when the list is empty or already ends there or later.
  bool ExtendLast(int64_t end);
  void Clear();
  void ResetCursor() { cursor_ = entries_.begin(); }

  uint32_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  int64_t Start() const { return start_; }
  int64_t End() const { return end_; }
  const std::list<clip_t>& Entries() const { return entries_; }

 private:
  void Finish();

  std::list<clip_t> entries_;
  uint32_t count_ = 0;
  std::list<clip_t>::iterator cursor_ = entries_.begin();
  int64_t start_ = 0;
  int64_t end_ = 0;
};

}  // namespace flowgate
