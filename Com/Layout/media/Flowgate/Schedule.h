// Recording schedules of one channel: single schedules (one span of calendar
// time) and weekly schedules (a window of the day on chosen weekdays, with the
// recording state saying whether it records continuously and which camera
// events it records), their cookies, their JSON record, and the once-a-second
// decision that combines them with the channel's camera events.
//
// Times are seconds of the local calendar clock (local wall time converted by
// mktime). Nothing here locks: the live recorder control guards its book with
// its recorder lock.
#pragma once
#include <json/value.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/evtclient/CameraEvent.h"
#include "common/media/stream_control.h"

namespace flowgate {

// Local-time conversion. Tests swap it to make the conversion fail; daylight
// saving is tested with the real one under TZ.
struct LocalTimeConversion {
  // Calendar second to local broken-down time; false when it cannot be converted.
  bool (*toLocal)(int64_t t, std::tm* out);
  // Local broken-down time (tm_isdst as given) back to a calendar second; -1 on failure.
  int64_t (*fromLocal)(std::tm* local);
};
LocalTimeConversion SystemLocalTime();

// Evaluate's answers. A single schedule answers 0, 1 or 2; a weekly one 0 to 4.
enum ScheduleChange : int {
  kScheduleUnchanged = 0,     // single: inside flag did not change; weekly: no local time
  kScheduleEntered = 1,
  kScheduleLeft = 2,
  kScheduleStillInside = 3,
  kScheduleStillOutside = 4,  // also: a weekly schedule that does not record continuously
};

// EvaluateSchedules' answers.
enum SchedulesState : int {
  kWindowStarted = 1,
  kWindowEnded = 2,
  kInsideContinuousWindow = 3,
  kNoWindowActivity = 4,
};

// EvaluateEvent's answers.
enum EventState : int {
  kEventMatched = 1,
  kEventHoldOver = 2,      // the last matching event is 60 s old: event recording ends
  kEventWithinHold = 3,
  kNoEventActivity = 4,
};

// How long event recording goes on after the last matching event (seconds).
inline constexpr int64_t kEventHoldSeconds = 60;
// The shortest single schedule (seconds).
inline constexpr int64_t kMinSingleScheduleSeconds = 30;

class ISchedule {
 public:
  virtual ~ISchedule() = default;
  virtual int Evaluate(int64_t now) = 0;
  // Appends this schedule's object to the JSON array.
  virtual void ToJson(Json::Value& list) const = 0;
  // Reads the schedule from a JSON object; E_FAIL when a key is missing or of the wrong kind.
  virtual HRESULT FromJson(const Json::Value& item) = 0;
};

// What both kinds share: the cookie, the inside flag and the two ends.
template <class T, int kIsSingle>
class TSchedule : public ISchedule {
 public:
  uint32_t Cookie() const { return cookie_; }
  uint32_t Id() const { return cookie_ & 0x7FFF; }
  // The cookie names `channel` in its high half; its id and kind stay.
  void TakeChannel(uint16_t channel) { cookie_ = uint32_t(channel) << 16 | (cookie_ & 0xFFFF); }
  bool Inside() const { return inside_; }
  T Start() const { return start_; }
  T End() const { return end_; }

 protected:
  TSchedule() = default;
  TSchedule(uint32_t cookie, T start, T end) : cookie_(cookie), start_(start), end_(end) {}
  // The inside flag takes `inside`; kScheduleUnchanged when it had it already.
  int Move(bool inside) {
    if (inside == inside_) return kScheduleUnchanged;
    inside_ = inside;
    return inside ? kScheduleEntered : kScheduleLeft;
  }

  uint32_t cookie_ = 0;
  bool inside_ = false;
  T start_{};
  T end_{};
};

class CSingleSchedule : public TSchedule<int64_t, 1> {
 public:
  CSingleSchedule() = default;
  CSingleSchedule(uint32_t cookie, int64_t start, int64_t end) : TSchedule(cookie, start, end) {}

  // Both ends inclusive: 1 entered, 2 left, 0 no change.
  int Evaluate(int64_t now) override;
  void ToJson(Json::Value& list) const override;
  HRESULT FromJson(const Json::Value& item) override;
  SingleSchedule Record() const { return SingleSchedule{cookie_, start_, end_}; }
};

class CWeeklySchedule : public TSchedule<int, 0> {
 public:
  explicit CWeeklySchedule(LocalTimeConversion conv = SystemLocalTime()) : conv_(conv) {}
  CWeeklySchedule(uint32_t cookie, int start, int end, int32_t dayBits, uint32_t recordingState,
                  LocalTimeConversion conv = SystemLocalTime())
      : TSchedule(cookie, start, end), dayBits_(dayBits), recordingState_(recordingState), conv_(conv) {}

  // Without the continuous bit (rsScheduled): 4. Otherwise 1 entered, 2 left,
  // 3 still inside, 4 still outside, 0 when the local time is unknown.
  int Evaluate(int64_t now) override;
  // Whether an event of kind `eventBit` at `now` falls in this window: 0 when the
  // schedule does not record that kind (or no local time), 1 inside, 2 outside.
  // The inside flag is not touched.
  int MatchesEvent(int64_t now, uint32_t eventBit);
  void ToJson(Json::Value& list) const override;
  HRESULT FromJson(const Json::Value& item) override;
  WeeklySchedule Record() const;

  int32_t DayBits() const { return dayBits_; }
  uint32_t RecordingState() const { return recordingState_; }
  // The calendar second of the local midnight of the day last evaluated (0 before).
  int64_t DayBase() const { return dayBase_; }

 private:
  // Whether `now` lies in the window; false with *known false when there is no local time.
  bool InWindow(int64_t now, bool* known);

  int32_t dayBits_ = 0;
  uint32_t recordingState_ = rsScheduled;
  int64_t dayBase_ = 0;
  int32_t dayKey_ = -1;  // year * 400 + day of the year of dayBase_
  LocalTimeConversion conv_;
};

// What UpdateAutoRecording does with the recorder.
enum class AutoRecordingAction {
  kNothing,
  kEventMode,        // mode becomes the event's bit; switch, or start when idle
  kScheduledMode,    // mode becomes rsScheduled; switch, or start when idle
  kBackToScheduled,  // when recording, switch back to rsScheduled
  kStartIfIdle,      // when idle, start with rsScheduled
  kStop,             // when recording, stop
};
// The decision table: rows EvaluateSchedules' answer, columns EvaluateEvent's.
AutoRecordingAction DecideAutoRecording(int schedulesState, int eventState);

// What the live recorder control does with its recorder in one turn: nothing,
// start with `mode`, switch to `mode`, or stop; and what it answers. Whenever
// the kind is not kNone the control's recording mode becomes `mode` (2 after a stop).
struct AutoRecordingStep {
  enum Kind { kNone, kStart, kSwitch, kStop } kind = kNone;
  uint32_t mode = rsScheduled;
  HRESULT result = S_FALSE;
};
AutoRecordingStep PlanAutoRecording(AutoRecordingAction action, bool recording, uint32_t eventMode);

// The kind bit of a camera event: the first of motion, audio, tampering and
// digital input whose flag is 1 (on); 0 when none is.
uint32_t CameraEventBit(const __kasXMsg_CameraEventEx& event);

// The schedules of one channel and the time of the last matching camera event.
class CScheduleBook {
 public:
  explicit CScheduleBook(LocalTimeConversion conv = SystemLocalTime()) : conv_(conv) {}

  // E_SCHEDULE_TOO_SHORT unless end - begin is at least 30 s (so begin after end too).
  HRESULT AddSingle(uint16_t channel, int64_t begin, int64_t end, uint32_t* cookie);
  // Found by id alone (the cookie's low 15 bits); E_SCHEDULE_NOT_FOUND.
  HRESULT GetSingle(uint32_t cookie, SingleSchedule* out) const;
  // Removed by the full cookie; E_SCHEDULE_NOT_FOUND.
  HRESULT ClearSingle(uint32_t cookie);
  // begin and end are stored as given (a window whose end is before its begin never opens).
  HRESULT AddWeekly(uint16_t channel, TimeOfDay begin, TimeOfDay end, ERepeatSetting days, uint32_t recordingState,
                    uint32_t* cookie);
  HRESULT GetWeekly(uint32_t cookie, WeeklySchedule* out) const;
  HRESULT ClearWeekly(uint32_t cookie);
  void ClearAll();
  std::vector<SingleSchedule> ListSingle() const;
  std::vector<WeeklySchedule> ListWeekly() const;

  // {"SingleScheduleList":[...]|null,"WeeklyScheduleList":[...]|null} and a line feed.
  std::string Record() const;
  // Appends the record's weekly, then single schedules to the lists; E_FAIL when
  // the text does not parse, a key is missing, or an element cannot be read (the
  // schedules read before it stay).
  HRESULT Restore(const char* text);
  // Every schedule becomes those of the record text, their cookies taking `channel`, in one
  // step. S_FALSE when the text holds the schedules the book has (times, days and recording
  // states, in order): nothing changes, the inside flags included. A failure (the text cannot
  // be read) changes nothing. The first Decide after a replacement stops a recording that no
  // continuous window around now and no event hold asks for (the new schedules' windows start
  // outside, so nothing else would).
  HRESULT Replace(uint16_t channel, const char* text);

  // The combined schedule state (SchedulesState).
  int EvaluateSchedules(int64_t now);
  // The event state (EventState); *mode becomes the event's bit when it matched.
  int EvaluateEvent(int64_t now, const __kasXMsg_CameraEventEx* event, uint32_t* mode);

  // One turn of automatic recording: EvaluateEvent, then EvaluateSchedules, then
  // the decision table, for a control that is recording or not.
  AutoRecordingStep Decide(int64_t now, const __kasXMsg_CameraEventEx* event, bool recording);

  int64_t LastEventTime() const { return lastEventTime_; }
  size_t SingleCount() const { return single_.size(); }
  size_t WeeklyCount() const { return weekly_.size(); }

 private:
  std::vector<CSingleSchedule> single_;  // ascending id, unless restored otherwise
  std::vector<CWeeklySchedule> weekly_;
  int64_t lastEventTime_ = 0;
  bool replaced_ = false;  // the schedules were replaced since the last Decide
  LocalTimeConversion conv_;
};

}  // namespace flowgate
