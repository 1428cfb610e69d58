// Synchronized playback of several channels: one locked time range for every
// playback stream, the union of their recorded ranges, one shared clock that
// every channel's renderers follow, a master channel, and jumps over the gaps
// where no channel has recordings. The object the layout creates.
//
// Lock order: managerLock_, then clockLock_. The renderers' threads read this
// object's clock, which takes clockLock_ alone; so nothing here calls into a
// playback control (and through it into a renderer) while holding clockLock_. Under
// clockLock_ the clock asks the archive how far a clip being written is written (the
// archive's written-mark lock, held for a look-up; the archive never calls back here).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Com/Layout/media/Flowgate/ChannelScheduler.h"
#include "Com/Layout/media/Flowgate/TimeRangeList.h"
#include "common/servicethread/progress.h"

namespace flowgate {

class CSharedClockLink;

class CCrossChannelManager : public CChannelScheduler, public CProgressSource, public ICrossChannelControl, public IClock {
 public:
  CCrossChannelManager();
  ~CCrossChannelManager() override;

  // IChannelManager operations that keep the playback entries in step.
  HRESULT AddPlaybackStream(uint16_t ChannelID, int32_t bIsMute) override;
  HRESULT RemoveStream(uint16_t ChannelID, EStreamID EStreamID) override;
  HRESULT RemoveChannel(uint16_t ChannelID) override;
  HRESULT RemoveAllChannels() override;

  // ICrossChannelControl
  HRESULT SetMasterChannel(uint16_t ChannelID) override;
  HRESULT LockArchive(int64_t StartTime, int64_t EndTime, uint16_t* pChannelIds, uint32_t ChannelCount) override;
  HRESULT UnlockArchive(uint16_t* pChannelIds, uint32_t ChannelCount) override;
  HRESULT Play(int64_t PlayStartTime, uint16_t* pChannelIds, uint32_t ChannelCount) override;
  HRESULT Pause(int32_t bIsPaused) override;
  HRESULT Stop(uint16_t* pChannelIds, uint32_t ChannelCount) override;
  HRESULT Step(int32_t nFrames) override;
  HRESULT GetState(playback_state_t* pState) override;
  HRESULT RegisterProgressReportReceiver(uint32_t ReceiverThreadID, uint32_t MessageID) override;
  HRESULT RegisterProgressReportWindow(HWND hReceiverWindow, uint32_t MessageID) override;
  HRESULT UnregisterProgressReportReceiver(uint32_t ReceiverThreadID) override;
  HRESULT UnregisterProgressReportWindow(HWND hReceiverWindow) override;
  HRESULT UnregisterAllProgressReceivers() override;
  HRESULT GetMute(int32_t* pIsMute) override;
  HRESULT SetMute(int32_t bIsMute) override;
  HRESULT ExportVideoClips(uint16_t ChannelID, const char16_t* sPrefix, ExportType type, int64_t llStartTime,
                           int64_t llEndTime, HWND hWindow) override;
  HRESULT ShowPreview(uint32_t PreviewIndex, clip_t* pClip, int64_t PreviewTime) override;
  HRESULT Refresh() override;
  HRESULT SetPlayStartTime(int64_t PlayStartTime) override;

  // IClock: the shared clock of every channel's audio renderer after SetMaster.
  HRESULT SetInitTimestamp(int64_t nInitTS) override;
  HRESULT SetRate(double nRate) override;
  HRESULT GetRate(double* pRate) override;
  HRESULT GetTimestamp(int64_t* pTS) override;
  HRESULT put_DisplayLatency(int64_t latency) override;
  HRESULT get_DisplayLatency(int64_t* pLatency) override;

 protected:
  // One playback stream taking part in synchronized playback.
  struct ChannelEntry {
    uint16_t channel = kNoChannel;
    std::unique_ptr<TimeRangeList> ranges;  // recorded ranges in the locked range, or null
    ComPtr<IPlaybackControl> control;
    std::vector<clip_t> growing;            // its clips still being written when locked
  };
  // The channels an operation applies to: count 0 means every entry.
  struct Filter {
    const uint16_t* ids = nullptr;
    uint32_t count = 0;
    bool Passes(uint16_t channel) const;
  };

  // From here on the renderers' readings of this object's clock fail; the
  // readings under way end first. The first step of destruction.
  void DetachSharedClock();
  // Creates the shared clock (tests override it to use a clock of their own).
  virtual HRESULT CreateSharedClock(IClock** clock);

  // Rebuilds the ranges of the filtered entries from the locked range, merges
  // every entry's ranges into a new shared list and locks the range on the
  // filtered controls. managerLock_ held.
  void BuildRanges(const Filter& filter);
  // The old master loses its receivers; every entry's control follows this
  // object's clock; control (may be null) becomes the master. managerLock_ held.
  void SetMaster(IPlaybackControl* control);
  // Drops the entries of the channel's playback control; clears the master when
  // it was that control. managerLock_ held.
  void RemoveEntry(uint16_t channel);
  // The master for playing from t: the channel recording at t that records
  // longest after it, else the one whose next recording starts soonest. False
  // when no channel qualifies. managerLock_ held.
  bool ChooseMaster(int64_t t);
  bool RangeLocked() const { return lockStart_ != 0 || lockEnd_ != 0; }
  // The shared list's end follows the clips still being written that make its last range,
  // as far as their recorders have written them, and on into the clip a recorder began where
  // one of them ended (the archive's written marks: no index read). clockLock_ held.
  void FollowGrowingClips();

  // Guarded by managerLock_.
  std::vector<ChannelEntry> entries_;
  // Written under managerLock_; read without it: the window asks for the rate while a lock of
  // the range waits for the archive under that lock.
  std::atomic<double> rate_{1.0};
  double savedRate_ = 1.0;
  ComPtr<IPlaybackControl> master_;
  int64_t playStart_ = 0;
  // Written under both locks, so either lock suffices to read them.
  std::recursive_mutex clockLock_;
  std::unique_ptr<TimeRangeList> shared_;  // union of the entries' ranges; null when none
  int64_t lockStart_ = 0;                  // both 0: nothing locked
  int64_t lockEnd_ = 0;
  ComPtr<IClock> clock_;                   // created on first need
  // Clips being written that end shared_, each followed into the clip its recording goes on in.
  struct FollowedClip {
    uint16_t channel;
    clip_t clip;
  };
  std::vector<FollowedClip> growing_;
  ComPtr<IArchiveStore> store_;            // asked how far they are written
  // Read by the renderers' threads (progress reports) without the manager lock.
  std::atomic<playback_state_t> state_{ps_stop};
  // What the controls' renderers hold as their external clock: it forwards to
  // this object without keeping it alive, so the graphs the manager owns do not
  // own the manager.
  ComPtr<CSharedClockLink> link_;
};

// The creatable class of coclass CrossChannelManager.
class CCOMSynchronizedPlaybackManager final
    : public com::ObjectOn<CCOMSynchronizedPlaybackManager, CCrossChannelManager, IChannelManager,
                           ICrossChannelControl, IClock> {
 public:
  ~CCOMSynchronizedPlaybackManager() override { DetachSharedClock(); }
};

}  // namespace flowgate
