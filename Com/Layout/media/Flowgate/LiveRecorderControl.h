// The primary live stream of a channel: a live control that can also record
// into the archive through the recorder, and that keeps the channel's
// recording schedules. Once a second the channel scheduler lets it decide,
// from its schedules and the channel's latest camera event, whether to start,
// stop or re-mark the recording.
//
// Locks: the stream lock (CFlowgate), then the recorder lock, on every path.
// The recorder lock guards the schedules, the recorder, the recording flag and
// mode and the time of the last matching event.
#pragma once
#include <cstdint>
#include <mutex>

#include "Com/Layout/media/Flowgate/LiveControl.h"
#include "Com/Layout/media/Flowgate/Schedule.h"

namespace flowgate {

class CLiveRecorderControl : public CLiveControl, public ILiveRecorderControl {
 public:
  CLiveRecorderControl();
  // Stops a recording that is still running, then the live control goes.
  ~CLiveRecorderControl() override;

  // ILiveRecorderControl
  HRESULT StartRecording(IStreamToolkit* pDBManager) override;
  HRESULT StopRecording() override;
  // 1 while recording and the recorder's writes reach the archive.
  HRESULT IsRecording(int32_t* pIsRecording) override;
  // pEvent points to a __kasXMsg_CameraEventEx of this channel or is null.
  HRESULT UpdateAutoRecording(IStreamToolkit* pDBManager, int64_t CurrentTime, uint32_t* pEvent) override;
  HRESULT SetMaxRecSize(uint64_t nMaxRecSize) override;
  HRESULT AddSingleSchedule(int64_t BeginTime, int64_t EndTime, uint32_t* pCookie) override;
  HRESULT GetSingleSchedule(uint32_t Cookie, SingleSchedule** ppSchedule) override;
  HRESULT ClearSingleSchedule(uint32_t Cookie) override;
  HRESULT AddWeeklySchedule(TimeOfDay BeginTime, TimeOfDay EndTime, ERepeatSetting eRepeat,
                            uint32_t* pCookie) override;
  HRESULT GetWeeklySchedule(uint32_t Cookie, WeeklySchedule** ppSchedule) override;
  HRESULT ClearWeeklySchedule(uint32_t Cookie) override;
  HRESULT ClearAllSchedules() override;
  HRESULT ListSingleSchedules(SingleSchedule** ppScheduleTable, uint32_t* pSchedulesCount) override;
  HRESULT ListWeeklySchedules(WeeklySchedule** ppScheduleTable, uint32_t* pSchedulesCount) override;
  HRESULT GetScheduleRecord(char** ppJsonString, int32_t bIsFormatedString) override;
  HRESULT RestoreScheduleRecord(const char* pJasonString) override;
  HRESULT ReplaceScheduleRecord(const char* pJsonString) override;

  // The mode the recorder was last started with or switched to (tests).
  uint32_t RecordingMode() {
    std::lock_guard g(recorderLock_);
    return recordingMode_;
  }

 protected:
  CScheduleBook schedules_;
  ComPtr<IRecorder> recorder_;  // null while not recording
  std::recursive_mutex recorderLock_;
  uint32_t recordingMode_ = rsScheduled;
  uint64_t maxRecSize_ = 0;
  bool recording_ = false;
};

class CCOMLiveRecorderControl final
    : public com::ObjectOn<CCOMLiveRecorderControl, CLiveRecorderControl, ILiveRecorderControl, ILiveControl,
                           IFlowgate, IRTSPStreamState, ILiveAudioTap> {};

}  // namespace flowgate
