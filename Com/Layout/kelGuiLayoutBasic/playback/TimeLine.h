// The arithmetic of the playback time bar: tick steps of a span, labels and ticks
// aligned to the local time of day, pixel positions of times, zoom levels and
// the colour of a recorded span. Times are microseconds since 1970 UTC; local
// time is read and written with the daylight flag left to the C library
// (tm_isdst = -1), so a day of a daylight-saving change has 23 or 25 hours.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace playback {

inline constexpr int64_t kSecond = 1000000;
inline constexpr int64_t kMinute = 60 * kSecond;
inline constexpr int64_t kHour = 60 * kMinute;
inline constexpr int64_t kDay = 24 * kHour;

// Now on the time line (whole seconds, as the archive stamps its clips).
inline int64_t NowUs() { return static_cast<int64_t>(std::time(nullptr)) * kSecond; }

// The steps the scale may use, finest first.
inline constexpr int64_t kTickSteps[] = {kSecond,     5 * kSecond,  10 * kSecond, 30 * kSecond, kMinute,
                                          5 * kMinute, 10 * kMinute, 30 * kMinute, kHour,        3 * kHour,
                                          12 * kHour,  kDay,         3 * kDay};

struct TickSteps {
  int64_t minor = kSecond;
  int64_t label = 5 * kSecond;
  int64_t coarser = 10 * kSecond;
};
// The label step is the first from 5 s up to a day that cuts the span into at
// most 20 pieces (else 3 days); minor is the step before it, coarser the one after.
TickSteps StepsForSpan(int64_t span);

// Local calendar helpers (time zone of the process).
// Microseconds since local midnight on the wall clock (hour, minute, second).
int64_t LocalTimeOfDay(int64_t t);
bool IsLocalMidnight(int64_t t);
// The earliest time >= t whose local time of day is a whole multiple of step
// (steps of a day or more: the next local midnight, days counted from it).
int64_t AlignUp(int64_t t, int64_t step);
// The next aligned time after an aligned t: t + step when that is aligned on the
// wall clock, else the next aligned wall time (across a daylight-saving change).
int64_t NextAligned(int64_t t, int64_t step);
// "2026/3/29" at local midnight, else "02:00:00".
std::string LabelText(int64_t t);
// Local wall time (year, month 1..12, day, hour, minute, second) to microseconds;
// the daylight flag is found by the C library. 0 for a year before 1900 or after 3000.
int64_t LocalToUs(int year, int month, int day, int hour, int minute, int second);

// A scale's full and visible range and its pixel extent.
class CTimeLine {
 public:
  void SetScale(int left, int right);
  // Sets the full range and the visible range to [start, end]. E_INVALIDARG when start >= end.
  HRESULT SetRange(int64_t start, int64_t end);
  // The visible range with its steps. E_INVALIDARG when start >= end.
  HRESULT SetVisibleRange(int64_t start, int64_t end);

  int ScaleLeft() const { return left_; }
  int ScaleRight() const { return right_; }
  double ScaleWidth() const { return right_ - left_; }
  int64_t FullStart() const { return fullStart_; }
  int64_t FullEnd() const { return fullEnd_; }
  int64_t FullSpan() const { return fullEnd_ - fullStart_; }
  int64_t VisibleStart() const { return visStart_; }
  int64_t VisibleEnd() const { return visEnd_; }
  int64_t VisibleSpan() const { return visEnd_ - visStart_; }
  const TickSteps& Steps() const { return steps_; }

  // x of a time by the visible range (not clamped).
  int XOf(int64_t t) const;
  // The time at x, x clamped to the scale.
  int64_t TimeAt(int x) const;
  // The visible range zoomed by factor around `centre`, kept inside the full range.
  void ZoomAround(int64_t centre, double factor);
  // The visible range starting at `start`, its span kept, moved inside the full range.
  void PanTo(int64_t start);
  // Playing on past the full range's end (a clip still being written has grown): the full
  // range then ends at t. A view of the whole range goes on showing the whole; a view that
  // reached the old end moves along, its span kept, so the playhead stays in sight; a view
  // of an earlier stretch stays where the operator put it. False when t is not past the end.
  bool FollowTo(int64_t t);

  struct Tick {
    int64_t time;
    int height;  // 14, 7 or 3 pixels
  };
  // The ticks of the visible range.
  std::vector<Tick> Ticks() const;
  // The label times of the visible range.
  std::vector<int64_t> Labels() const;

 private:
  int left_ = 0, right_ = 1;
  int64_t fullStart_ = 0, fullEnd_ = 1;
  int64_t visStart_ = 0, visEnd_ = 1;
  TickSteps steps_;
};

// ARGB colour of a recorded span by its recording-state bits: the highest set bit
// decides, 0x03 counts as 0x01; unknown bits above 0x20 are ignored.
uint32_t SpanColour(int64_t info);

// The zoom slider's numbers.
struct ZoomScale {
  double maxExponent = 0;  // log2(span / 1 min), 0 below a minute
  static double MaxExponentFor(int64_t span);
  // Factor 2^(maxExponent * level / height), level clamped to [0, height].
  double FactorAt(int level, int height) const;
};

// The rate shown beside the transport buttons: "" for 0 or less, " 2X", "0.5X", "0.25X".
std::string RateText(double rate);

}  // namespace playback
