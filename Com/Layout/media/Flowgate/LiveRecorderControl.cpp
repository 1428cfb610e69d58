/*
 * Runs a live channel's recording and keeps its schedule book behind COM-style calls.
 * UpdateAutoRecording asks the book for a step and carries it out through StartRecording and
 * StopRecording, which hang a recorder on the live control's source or take it off. The schedule
 * calls pass through to the book, and what they hand out is copied into CoTaskMemAlloc memory that
 * the caller frees. Methods that touch the graph or the channel id take the stream lock before the
 * recorder lock; the others take the recorder lock alone and so must not call anything that takes
 * the stream lock.
 */
#include "Com/Layout/media/Flowgate/LiveRecorderControl.h"

#include <cstring>
#include <new>

#include "Com/Layout/media/Flowgate/FlowgateClasses.h"

namespace flowgate {

namespace {

// A CoTaskMemAlloc'd copy of the table `list` gives; an empty table is a null
// pointer with count 0.
template <class Record, class List>
HRESULT HandOutTable(List list, Record** table, uint32_t* count) {
  if (!table || !count) return E_POINTER;
  *table = nullptr;
  *count = 0;
  // The list and the string work may throw; running out of memory becomes a result code here
  // instead of an exception crossing the interface.
  try {
    const std::vector<Record> rows = list();
    if (rows.empty()) return S_OK;
    auto* out = static_cast<Record*>(CoTaskMemAlloc(rows.size() * sizeof(Record)));
    if (!out) return E_OUTOFMEMORY;
    // A byte copy is right only while Record is plain data; a row type owning memory would leave
    // two owners. The outputs are set after it, so a failure leaves null and 0.
    std::memcpy(out, rows.data(), rows.size() * sizeof(Record));
    *table = out;
    *count = static_cast<uint32_t>(rows.size());
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// A CoTaskMemAlloc'd copy of the record `find` fills.
template <class Record, class Find>
HRESULT HandOutRecord(Find find, Record** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The record is filled in a local first, so a failed lookup returns its code with nothing
  // allocated and *out still null.
  Record row{};
  const HRESULT hr = find(&row);
  if (FAILED(hr)) return hr;
  auto* p = static_cast<Record*>(CoTaskMemAlloc(sizeof(Record)));
  if (!p) return E_OUTOFMEMORY;
  *p = row;
  *out = p;
  return S_OK;
}

}  // namespace

CLiveRecorderControl::CLiveRecorderControl() = default;

CLiveRecorderControl::~CLiveRecorderControl() {
  std::lock_guard s(streamLock_);
  std::lock_guard r(recorderLock_);
  // StopRecording takes both locks again, which works because they are recursive mutexes.
  if (recording_ && FAILED(StopRecording())) {
    // The source would not let the recorder go; it goes with the source.
    recorder_.reset();
    recorderFilter_.reset();
    recorderCookie_ = kNoCookie;
    recording_ = false;
  }
  schedules_.ClearAll();
}

HRESULT CLiveRecorderControl::StartRecording(IStreamToolkit* pDBManager) {
  std::lock_guard s(streamLock_);
  std::lock_guard r(recorderLock_);
  if (recording_) return E_FAIL;
  if (!pDBManager) return E_POINTER;
  archive_ = ComPtr<IStreamToolkit>(pDBManager);

  // The recorder is built in locals and stored only after every step succeeded; an early return
  // releases it and leaves recording_ false.
  ComPtr<IRecorder> recorder;
  ComPtr<IMediaFilter> filter;
  HRESULT hr = CreateElement(CLSID_Recorder, IID_IRecorder, recorder.put_void());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = recorder->QueryInterface(IID_IMediaFilter, filter.put_void()))) return hr;
  if (FAILED(hr = recorder->SetMaxRecSize(maxRecSize_))) return hr;
  if (FAILED(hr = filter->Initialize(mirel_.get()))) return hr;
  // The recorder is started before it is connected, so the first data from the source meets a
  // recorder that already has its archive and mode.
  if (FAILED(hr = recorder->StartRecording(pDBManager, recordingMode_))) return hr;
  uint32_t cookie = kNoCookie;
  // Without a source the cookie stays kNoCookie and recording still counts as started; OpenChannel
  // connects recorderFilter_ when the channel opens.
  if (source_ && FAILED(hr = source_->ConnectTo(channelId_, st_video_audio, filter.get(), &cookie))) return hr;

  recorder_ = std::move(recorder);
  recorderFilter_ = std::move(filter);
  recorderCookie_ = cookie;
  recording_ = true;
  watch_->SetRecordingWanted(true);
  return S_OK;
}

HRESULT CLiveRecorderControl::StopRecording() {
  std::lock_guard s(streamLock_);
  std::lock_guard r(recorderLock_);
  if (!recording_) return E_MEDIA_NOT_INITIALIZED;
  if (source_ && recorderCookie_ != kNoCookie) {
    const HRESULT hr = source_->Disconnect(recorderCookie_);
    // A refused disconnect leaves recorder, cookie and flag as they were, so the source never
    // feeds a released filter and the stop can be tried again.
    if (FAILED(hr)) return hr;
  }
  recorderCookie_ = kNoCookie;
  recorderFilter_.reset();
  recorder_.reset();  // the recorder finishes its clip as it goes
  recording_ = false;
  watch_->SetRecordingWanted(false);
  return S_OK;
}

HRESULT CLiveRecorderControl::IsRecording(int32_t* pIsRecording) {
  if (!pIsRecording) return E_POINTER;
  std::lock_guard s(streamLock_);
  std::lock_guard r(recorderLock_);
  // A recorder whose writes fail (a full disk) records nothing, though it stays in place
  // and resumes by itself: the control does not claim a recording meanwhile; nor for a camera
  // none of whose streams the recorder can store.
  int32_t writeError = 0;
  // A recorder that does not offer IRecorderStatus leaves writeError at 0 and so counts as
  // writing.
  ComPtr<IRecorderStatus> status;
  if (recorder_ && SUCCEEDED(recorder_->QueryInterface(IID_IRecorderStatus, status.put_void())))
    status->GetWriteError(&writeError);
  *pIsRecording = recording_ && writeError == 0 && !watch_->CannotRecord() ? 1 : 0;
  return S_OK;
}

HRESULT CLiveRecorderControl::UpdateAutoRecording(IStreamToolkit* pDBManager, int64_t CurrentTime, uint32_t* pEvent) {
  // The stream lock first, as StartRecording and StopRecording take it: the
  // other order would deadlock against a caller of those on another thread.
  std::lock_guard s(streamLock_);
  std::lock_guard r(recorderLock_);
  const auto* event = reinterpret_cast<const __kasXMsg_CameraEventEx*>(pEvent);
  // Decide sees the present recording_ flag. A start that failed leaves it false, so the next call
  // decides from that state again; the value returned below is the book's result, not that of the
  // start or stop.
  const AutoRecordingStep step = schedules_.Decide(CurrentTime, event, recording_);
  switch (step.kind) {
    case AutoRecordingStep::kStart:
      // Set before the call because StartRecording hands recordingMode_ to the new recorder.
      recordingMode_ = step.mode;
      StartRecording(pDBManager);
      break;
    case AutoRecordingStep::kSwitch:
      recordingMode_ = step.mode;
      if (recorder_) recorder_->SetRecordingMode(step.mode);
      break;
    case AutoRecordingStep::kStop:
      StopRecording();
      recordingMode_ = step.mode;
      break;
    case AutoRecordingStep::kNone: break;
  }
  return step.result;
}

HRESULT CLiveRecorderControl::SetMaxRecSize(uint64_t nMaxRecSize) {
  std::lock_guard r(recorderLock_);
  // Kept for the next StartRecording as well as applied to a recorder now running.
  maxRecSize_ = nMaxRecSize;
  if (recording_ && recorder_) recorder_->SetMaxRecSize(nMaxRecSize);
  return S_OK;
}

HRESULT CLiveRecorderControl::AddSingleSchedule(int64_t BeginTime, int64_t EndTime, uint32_t* pCookie) {
  std::lock_guard s(streamLock_);  // for the channel id
  std::lock_guard r(recorderLock_);
  return schedules_.AddSingle(channelId_, BeginTime, EndTime, pCookie);
}

HRESULT CLiveRecorderControl::GetSingleSchedule(uint32_t Cookie, SingleSchedule** ppSchedule) {
  std::lock_guard r(recorderLock_);
  return HandOutRecord([&](SingleSchedule* row) { return schedules_.GetSingle(Cookie, row); }, ppSchedule);
}

HRESULT CLiveRecorderControl::ClearSingleSchedule(uint32_t Cookie) {
  std::lock_guard r(recorderLock_);
  return schedules_.ClearSingle(Cookie);
}

HRESULT CLiveRecorderControl::AddWeeklySchedule(TimeOfDay BeginTime, TimeOfDay EndTime, ERepeatSetting eRepeat,
                                                uint32_t* pCookie) {
  // Checked here because *pCookie is also read: its value goes in as the requested cookie and the
  // result comes back through the same pointer, so the caller must set it beforehand.
  if (!pCookie) return E_POINTER;
  std::lock_guard s(streamLock_);  // for the channel id
  std::lock_guard r(recorderLock_);
  return schedules_.AddWeekly(channelId_, BeginTime, EndTime, eRepeat, *pCookie, pCookie);
}

HRESULT CLiveRecorderControl::GetWeeklySchedule(uint32_t Cookie, WeeklySchedule** ppSchedule) {
  std::lock_guard r(recorderLock_);
  return HandOutRecord([&](WeeklySchedule* row) { return schedules_.GetWeekly(Cookie, row); }, ppSchedule);
}

HRESULT CLiveRecorderControl::ClearWeeklySchedule(uint32_t Cookie) {
  std::lock_guard r(recorderLock_);
  return schedules_.ClearWeekly(Cookie);
}

HRESULT CLiveRecorderControl::ClearAllSchedules() {
  std::lock_guard r(recorderLock_);
  schedules_.ClearAll();
  return S_OK;
}

HRESULT CLiveRecorderControl::ListSingleSchedules(SingleSchedule** ppScheduleTable, uint32_t* pSchedulesCount) {
  // The lock is held until the copy is complete, so the table shows the book at one moment; later
  // changes do not reach it.
  std::lock_guard r(recorderLock_);
  return HandOutTable([&] { return schedules_.ListSingle(); }, ppScheduleTable, pSchedulesCount);
}

HRESULT CLiveRecorderControl::ListWeeklySchedules(WeeklySchedule** ppScheduleTable, uint32_t* pSchedulesCount) {
  std::lock_guard r(recorderLock_);
  return HandOutTable([&] { return schedules_.ListWeekly(); }, ppScheduleTable, pSchedulesCount);
}

HRESULT CLiveRecorderControl::GetScheduleRecord(char** ppJsonString, int32_t) {
  if (!ppJsonString) return E_POINTER;
  *ppJsonString = nullptr;
  std::lock_guard r(recorderLock_);
  try {
    const std::string text = schedules_.Record();
    // One byte more for the terminating zero: a text of 2 characters takes 3 bytes, and an empty
    // text still gives a valid string of 1 byte, not null.
    auto* out = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, text.c_str(), text.size() + 1);
    *ppJsonString = out;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CLiveRecorderControl::RestoreScheduleRecord(const char* pJasonString) {
  std::lock_guard r(recorderLock_);
  return schedules_.Restore(pJasonString);
}

HRESULT CLiveRecorderControl::ReplaceScheduleRecord(const char* pJsonString) {
  std::lock_guard s(streamLock_);  // for the channel id
  std::lock_guard r(recorderLock_);
  return schedules_.Replace(channelId_, pJsonString);
}

HRESULT CreateLiveRecorderControl(REFIID riid, void** ppv) { return CCOMLiveRecorderControl::CreateInstance(riid, ppv); }

}  // namespace flowgate
