/*
 * Turns a visible span of time into tick steps, aligned tick and label times and pixel positions,
 * and pixels back into times. Every change of the visible range goes through SetVisibleRange,
 * which picks the steps anew, so Ticks and Labels work with steps that fit the range shown. Both
 * find their first time with AlignUp and move on with NextAligned, which keeps them on the wall
 * clock across a daylight-saving change.
 */
#include "Com/Layout/kelGuiLayoutBasic/playback/TimeLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace playback {

namespace {

// Floor division for times before 1970.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Rounding down puts -500000 µs in second -1; plain division would give second 0, which is later
// than t.
bool Local(int64_t t, std::tm* out) {
  const time_t secs = static_cast<time_t>(FloorDiv(t, kSecond));
  return localtime_r(&secs, out) != nullptr;
}

// Wall time to µs; the C library decides the daylight flag and normalises
// fields out of range (hour 24, a wall time skipped by a change).
int64_t FromLocal(std::tm tm) {
  tm.tm_isdst = -1;
  const time_t secs = std::mktime(&tm);
  return static_cast<int64_t>(secs) * kSecond;
}

}  // namespace

TickSteps StepsForSpan(int64_t span) {
  constexpr size_t n = std::size(kTickSteps);
  // Starts at 1 so that a finer step is left for minor. An hour gives 720, 360, 120, 60 and then
  // 12 pieces, so labels fall every 5 minutes and ticks every minute.
  size_t i = 1;
  for (; i + 1 < n; ++i)
    if (span / kTickSteps[i] <= 20) break;
  TickSteps s;
  s.label = kTickSteps[i];
  s.minor = kTickSteps[i - 1];
  s.coarser = i + 1 < n ? kTickSteps[i + 1] : kTickSteps[i];
  return s;
}

int64_t LocalTimeOfDay(int64_t t) {
  std::tm tm{};
  if (!Local(t, &tm)) return 0;
  // The fraction of the second is kept, so half a second past midnight does not count as midnight.
  return (tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec) * kSecond + (t - FloorDiv(t, kSecond) * kSecond);
}

bool IsLocalMidnight(int64_t t) { return LocalTimeOfDay(t) == 0; }

int64_t AlignUp(int64_t t, int64_t step) {
  if (step <= 0) return t;
  std::tm tm{};
  if (!Local(t, &tm)) return t;
  const int64_t tod = LocalTimeOfDay(t);
  std::tm midnight = tm;
  midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
  if (step >= kDay) {
    if (tod == 0) return t;
    // A day past the end of the month is carried into the next one by mktime.
    midnight.tm_mday += 1;
    return FromLocal(midnight);
  }
  if (tod % step == 0) return t;
  // For 10:07:30 and 5 minutes, 36450 s / 300 s gives 121, so k is 122 and wall is 36600, which is
  // 10:10:00.
  const int64_t k = tod / step + 1;
  const int64_t wall = k * step / kSecond;  // seconds after midnight on the wall clock
  std::tm next = midnight;
  // Fields in range: mktime would otherwise count carried seconds from midnight's
  // offset and land an hour off on the day the clocks change.
  if (wall >= 86400) {
    next.tm_mday += 1;
  } else {
    next.tm_hour = static_cast<int>(wall / 3600);
    next.tm_min = static_cast<int>(wall / 60 % 60);
    next.tm_sec = static_cast<int>(wall % 60);
  }
  return FromLocal(next);
}

int64_t NextAligned(int64_t t, int64_t step) {
  if (step >= kDay) {
    std::tm tm{};
    if (!Local(t, &tm)) return t + step;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_mday += static_cast<int>(step / kDay);
    const int64_t next = FromLocal(tm);
    return next > t ? next : t + step;
  }
  const int64_t plain = t + step;
  if (LocalTimeOfDay(plain) % step == 0) return plain;
  // With 3-hour steps on a day that skips 02:00 to 03:00, midnight + 3 h reads 04:00, so 03:00 is
  // looked up instead. The + 1 is needed because AlignUp returns an aligned t unchanged.
  const int64_t next = AlignUp(t + 1, step);
  return next > t ? next : plain;
}

std::string LabelText(int64_t t) {
  std::tm tm{};
  if (!Local(t, &tm)) return {};
  char buf[32];
  if (IsLocalMidnight(t))
    std::snprintf(buf, sizeof buf, "%d/%d/%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

int64_t LocalToUs(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1900 || year > 3000) return 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return FromLocal(tm);
}

void CTimeLine::SetScale(int left, int right) {
  left_ = left;
  // At least one pixel wide, since TimeAt divides by the width.
  right_ = std::max(right, left + 1);
}

HRESULT CTimeLine::SetRange(int64_t start, int64_t end) {
  if (start >= end) return E_INVALIDARG;
  fullStart_ = start;
  fullEnd_ = end;
  return SetVisibleRange(start, end);
}

HRESULT CTimeLine::SetVisibleRange(int64_t start, int64_t end) {
  if (start >= end) return E_INVALIDARG;
  visStart_ = start;
  visEnd_ = end;
  steps_ = StepsForSpan(end - start);
  return S_OK;
}

int CTimeLine::XOf(int64_t t) const {
  // Floor, not truncation: a time 0.4 pixels before the visible start lands at left_ - 1, not on
  // the scale's first pixel.
  return left_ + static_cast<int>(std::floor(static_cast<double>(t - visStart_) / VisibleSpan() * ScaleWidth()));
}

int64_t CTimeLine::TimeAt(int x) const {
  x = std::clamp(x, left_, right_);
  return visStart_ + static_cast<int64_t>(std::llround((x - left_) / ScaleWidth() * VisibleSpan()));
}

void CTimeLine::ZoomAround(int64_t centre, double factor) {
  if (factor < 1.0) factor = 1.0;
  int64_t span = static_cast<int64_t>(static_cast<double>(FullSpan()) / factor);
  span = std::clamp<int64_t>(span, 1, FullSpan());
  // Near an end the window is shifted, not shortened: a day at factor 4 around 01:00 would start
  // at 22:00 the day before, so it shows 00:00 to 06:00.
  int64_t start = centre - span / 2;
  if (start < fullStart_) start = fullStart_;
  if (start + span > fullEnd_) start = fullEnd_ - span;
  SetVisibleRange(start, start + span);
}

void CTimeLine::PanTo(int64_t start) {
  const int64_t span = VisibleSpan();
  start = std::clamp(start, fullStart_, fullEnd_ - span);
  SetVisibleRange(start, start + span);
}

bool CTimeLine::FollowTo(int64_t t) {
  if (t <= fullEnd_) return false;
  // Both views are judged against the old end, so this must come before fullEnd_ moves. With a
  // full range of 0 to 60 min and 50 to 60 in view, t = 61 gives 51 to 61.
  const bool whole = visStart_ == fullStart_ && visEnd_ == fullEnd_;
  const bool atEnd = visEnd_ >= fullEnd_;
  const int64_t grown = t - fullEnd_;
  fullEnd_ = t;
  if (whole)
    SetVisibleRange(fullStart_, fullEnd_);
  else if (atEnd)
    SetVisibleRange(visStart_ + grown, visEnd_ + grown);
  return true;
}

std::vector<CTimeLine::Tick> CTimeLine::Ticks() const {
  std::vector<Tick> out;
  const int64_t minor = steps_.minor, label = steps_.label;
  for (int64_t t = AlignUp(visStart_, minor); t <= visEnd_; t = NextAligned(t, minor)) {
    const int64_t tod = LocalTimeOfDay(t);
    int h = 3;
    // With 5-minute labels 10:00 is tall, 10:05 medium and 10:01 short; once labels are an hour or
    // more apart only midnight is tall.
    if (tod == 0 || (label < kMinute && tod % kMinute == 0) || (label < kHour && tod % kHour == 0))
      h = 14;
    else if (tod % label == 0)
      h = 7;
    out.push_back({t, h});
    if (out.size() > 2000) break;  // a scale never needs more; guards a bad clock
  }
  return out;
}

std::vector<int64_t> CTimeLine::Labels() const {
  std::vector<int64_t> out;
  for (int64_t t = AlignUp(visStart_, steps_.label); t <= visEnd_; t = NextAligned(t, steps_.label)) {
    out.push_back(t);
    if (out.size() > 200) break;
  }
  return out;
}

uint32_t SpanColour(int64_t info) {
  info &= 0x3F;
  // Folded before the tests below, where bit 0x02 would otherwise win over 0x01.
  if (info == 0x03) info = 0x01;
  if (info & 0x20) return 0xFFFF00FF;
  if (info & 0x10) return 0xFF00FF00;
  if (info & 0x08) return 0xFF0000FF;
  if (info & 0x04) return 0xFFFF0000;
  if (info & 0x02) return 0xFF8AC908;
  if (info & 0x01) return 0xFFFFFF00;
  // Reached when none of the six bits is set; such a span shares the colour of 0x02.
  return 0xFF8AC908;
}

double ZoomScale::MaxExponentFor(int64_t span) {
  return span >= kMinute ? std::log2(static_cast<double>(span) / kMinute) : 0.0;
}

double ZoomScale::FactorAt(int level, int height) const {
  if (height <= 0) return 1.0;
  level = std::clamp(level, 0, height);
  // Equal slider steps multiply the zoom equally. A day has exponent log2(1440), about 10.49, so
  // half height gives a factor near 38 and the top 1440, one minute in view.
  return std::pow(2.0, maxExponent * level / height);
}

std::string RateText(double rate) {
  char buf[16];
  if (rate <= 0) return {};
  // Below 1 the second decimal is shown only when it is not zero: 0.25 gives 25 % 10 = 5 and two
  // decimals, 0.5 gives 50 % 10 = 0 and one.
  if (rate >= 1)
    std::snprintf(buf, sizeof buf, "%2.0fX", rate);
  else if (static_cast<int>(rate * 100) % 10 != 0)
    std::snprintf(buf, sizeof buf, "%1.2fX", rate);
  else
    std::snprintf(buf, sizeof buf, "%1.1fX", rate);
  return buf;
}

}  // namespace playback
