// Test doubles that stand in for the controls other classes of this folder build
// (the live recorder control, the playback control), each on a real graph, and a
// channel manager that creates them in place of the real classes. Only the
// recording and archive calls are recorded instead of done.
#pragma once
#include <atomic>
#include <cstring>
#include <map>
#include <functional>
#include <set>
#include <string>

#include "Com/Layout/media/Flowgate/ChannelManager.h"
#include "Com/Layout/media/Flowgate/LiveControl.h"

namespace fgtest {

// A live control with the recorder interface; recording calls are counted.
class CFakeRecorderImpl : public flowgate::CLiveControl, public ILiveRecorderControl {
 public:
  static inline std::atomic<int> started{0};
  static inline std::atomic<int> alive{0};
  // Called as a recorder is destroyed, on the thread that released it last (a test holds the
  // end of a stream there).
  static inline std::function<void()> ending;
  // Called as the stream is disconnected or connected again by a pause, on the pausing thread.
  static inline std::function<void()> pausing;
  CFakeRecorderImpl() { ++alive; }
  ~CFakeRecorderImpl() override {
    if (ending) ending();
    --alive;
  }

  HRESULT StartRecording(IStreamToolkit*) override {
    recording = true;
    ++started;
    return S_OK;
  }
  HRESULT StopRecording() override {
    recording = false;
    return S_OK;
  }
  HRESULT IsRecording(int32_t* p) override {
    *p = recording ? 1 : 0;
    return S_OK;
  }
  HRESULT UpdateAutoRecording(IStreamToolkit*, int64_t, uint32_t*) override { return S_OK; }
  HRESULT SimpleDisconnect() override {
    if (pausing) pausing();
    return CLiveControl::SimpleDisconnect();
  }
  HRESULT SimpleConnectTo() override {
    if (pausing) pausing();
    return CLiveControl::SimpleConnectTo();
  }
  HRESULT SetMaxRecSize(uint64_t n) override {
    maxRecSize = n;
    return S_OK;
  }
  HRESULT AddSingleSchedule(int64_t, int64_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetSingleSchedule(uint32_t, SingleSchedule**) override { return E_NOTIMPL; }
  HRESULT ClearSingleSchedule(uint32_t) override { return E_NOTIMPL; }
  HRESULT AddWeeklySchedule(TimeOfDay, TimeOfDay, ERepeatSetting, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetWeeklySchedule(uint32_t, WeeklySchedule**) override { return E_NOTIMPL; }
  HRESULT ClearWeeklySchedule(uint32_t) override { return E_NOTIMPL; }
  HRESULT ClearAllSchedules() override { return E_NOTIMPL; }
  HRESULT ListSingleSchedules(SingleSchedule**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT ListWeeklySchedules(WeeklySchedule**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetScheduleRecord(char** out, int32_t) override {
    std::string t = "{\"ch\":" + std::to_string(ChannelId()) + "}";
    *out = static_cast<char*>(CoTaskMemAlloc(t.size() + 1));
    std::memcpy(*out, t.c_str(), t.size() + 1);
    return S_OK;
  }
  HRESULT RestoreScheduleRecord(const char* text) override {
    restored = text ? text : "";
    return S_OK;
  }
  HRESULT ReplaceScheduleRecord(const char* text) override { return RestoreScheduleRecord(text); }

  bool recording = false;
  uint64_t maxRecSize = 0;
  std::string restored;
};
class CFakeRecorder final
    : public com::ObjectOn<CFakeRecorder, CFakeRecorderImpl, ILiveRecorderControl, ILiveControl, IFlowgate,
                           ILiveAudioTap> {};

// A playback control on a real graph; archive calls are answered without an archive.
class CFakePlaybackImpl : public IPlaybackControl, public flowgate::CFlowgate {
 public:
  static inline std::atomic<int> alive{0};
  static inline std::atomic<int> stoppedPreviews{0};
  CFakePlaybackImpl() { ++alive; }
  ~CFakePlaybackImpl() override { --alive; }

  HRESULT Initialize(uint16_t ch, IStreamToolkit*) override { return CFlowgate::Initialize(ch); }
  HRESULT InitializePreview(uint16_t ch, IStreamToolkit*) override { return CFlowgate::InitializePreview(ch); }
  HRESULT LockArchive(int64_t, int64_t) override { return S_OK; }
  HRESULT UnlockArchive() override { return S_OK; }
  HRESULT GetClipsTime(int64_t*, int64_t*) override { return E_NOTIMPL; }
  HRESULT QueryClipsInfo(int64_t, int64_t, bin_t**, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Play(int64_t) override { return E_NOTIMPL; }
  HRESULT Pause(int32_t) override { return E_NOTIMPL; }
  HRESULT Stop() override { return S_OK; }
  HRESULT StopPreview() override {
    ++stoppedPreviews;
    return S_OK;
  }
  HRESULT Step(int32_t) override { return E_NOTIMPL; }
  HRESULT SetRate(double, int64_t) override { return E_NOTIMPL; }
  HRESULT GetRate(double*) override { return E_NOTIMPL; }
  HRESULT GetState(playback_state_t*) override { return E_NOTIMPL; }
  HRESULT RegisterProgressReportReceiver(uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT RegisterProgressReportWindow(HWND, uint32_t) override { return E_NOTIMPL; }
  HRESULT UnregisterProgressReportReceiver(uint32_t) override { return E_NOTIMPL; }
  HRESULT UnregisterProgressReportWindow(HWND) override { return E_NOTIMPL; }
  HRESULT UnregisterAllProgressReceivers() override { return E_NOTIMPL; }
  HRESULT GetReferenceClock(IClock**) override { return E_NOTIMPL; }
  HRESULT SetReferenceClock(IClock*) override { return E_NOTIMPL; }
  HRESULT ExportVideoClips(uint16_t, const char16_t*, ExportType, int64_t, int64_t, HWND) override {
    return E_NOTIMPL;
  }
  HRESULT ShowPreview(clip_t*, int64_t) override { return E_NOTIMPL; }

  // The windows the graph's video renderer draws into.
  std::vector<HWND> Windows() {
    std::vector<HWND> out;
    HWND* w = nullptr;
    uint32_t n = 0;
    if (video_ && SUCCEEDED(video_->Pictor()->GetAttachedWindows(&w, &n)))
      for (uint32_t i = 0; i < n; ++i) out.push_back(w[i]);
    CoTaskMemFree(w);
    return out;
  }
};
class CFakePlayback final : public com::ObjectOn<CFakePlayback, CFakePlaybackImpl, IPlaybackControl, IFlowgate> {};

// A channel manager whose recorder and playback controls are the doubles above;
// a class id put into `refuse` makes its creation fail with E_OUTOFMEMORY.
class CTestManagerImpl : public flowgate::CChannelManager {
 public:
  std::set<std::string> refuse;
  bool realRecorder = false;
  // Called as each control is made, on the adding thread (a test holds a stream's set-up there).
  std::function<void(REFCLSID)> creating;

  std::vector<flowgate::ChannelRecord>& Table() { return channels_; }

 protected:
  HRESULT CreateControl(REFCLSID clsid, REFIID riid, void** ppv) override {
    if (creating) creating(clsid);
    if (refuse.count(GuidToString(clsid))) {
      *ppv = nullptr;
      return E_OUTOFMEMORY;
    }
    if (clsid == CLSID_LiveRecorderControl && !realRecorder) return CFakeRecorder::CreateInstance(riid, ppv);
    if (clsid == CLSID_PlaybackControl) return CFakePlayback::CreateInstance(riid, ppv);
    return CChannelManager::CreateControl(clsid, riid, ppv);
  }
};
class CTestManager final : public com::ObjectOn<CTestManager, CTestManagerImpl, IChannelManager> {
 public:
  ~CTestManager() override { RemoveAllChannels(); }
};

}  // namespace fgtest
