// The channel table: for each camera channel up to three streams (primary live,
// secondary live, playback), each a control object created by class id, plus
// the recording archive and four preview streams that show single pictures of
// recordings. Not creatable by itself: the channel scheduler builds on it (and
// the synchronized-playback manager on that).
//
// Lock order: managerLock_, then a stream's lock, then its recorder's lock.
//
// A removal holds managerLock_ only to take the stream out of its record (UnlinkStream), and
// ends it (its windows detached, its playback stopped, its threads joined by the last
// release) after letting the lock go: the other channels' questions are answered meanwhile,
// and nothing looked up in the table reaches the stream being ended. While it ends, its
// record marks it `removing`: a live add of that stream waits for the end (the same stream
// is never built twice at once), a playback add is refused (E_CHANNEL_STREAM_EXISTS); once
// the removal returned, the id can be added again.
//
// Adds build a stream's graph without the lock too (the record marks it `adding`; a second
// add of it is refused meanwhile), and a call that works on a stream that is in the table
// (a pause, the scheduler's recording decision) borrows it under the lock and makes the call
// after letting the lock go (BorrowStream / ReturnStream): a removal of that stream ends it
// only once every borrower returned it, so nothing reaches a stream after its end.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Com/Layout/media/Flowgate/Flowgate.h"

namespace flowgate {

// One channel id's streams; every pointer holds one reference.
struct ChannelRecord {
  uint16_t channelId = kNoChannel;  // kNoChannel: a free record
  ComPtr<IPlaybackControl> playback;
  ComPtr<ILiveControl> live[2];              // primary, secondary
  ComPtr<ILiveRecorderControl> recorder;     // of the primary stream
  ComPtr<IFlowgate> flowgate[3];             // primary, secondary, playback (EStreamID order)
  bool adding[3] = {false, false, false};    // a stream's graph is being built, outside the lock
  bool removing[3] = {false, false, false};  // a stream taken out is being ended, outside the lock
  int borrowed[3] = {0, 0, 0};               // calls on the stream under way outside the lock

  bool IsFree() const { return channelId == kNoChannel; }
  bool HasStreams() const { return live[0] || live[1] || playback; }
};

// A stream taken out of the table, ended by End() without the table's lock: its windows
// detached, a playback stopped and its range unlocked, then every reference released (the
// last joins the stream's threads; a recording writes its last clip whole first).
struct UnlinkedStream {
  uint16_t channelId = kNoChannel;
  EStreamID stream = eNoStream;
  ComPtr<ILiveControl> live;
  ComPtr<ILiveRecorderControl> recorder;
  ComPtr<IPlaybackControl> playback;
  ComPtr<IFlowgate> flowgate;
  void End();
};

inline constexpr uint32_t kPreviewSlots = 4;
// AddPreviewStream's index meaning "every empty slot".
inline constexpr uint32_t kAllPreviewSlots = 0xFFFF;
// The channel id of preview slot i is kFirstPreviewChannel - i.
inline constexpr uint16_t kFirstPreviewChannel = 0xFFFE;

class CChannelManager : public IChannelManager {
 public:
  CChannelManager();
  // Removes every channel with this class's RemoveStream: a derived class whose
  // removal does more calls RemoveAllChannels in its own destructor.
  virtual ~CChannelManager();
  CChannelManager(const CChannelManager&) = delete;
  CChannelManager& operator=(const CChannelManager&) = delete;

  // IChannelManager
  HRESULT InitializeArchive(const char16_t* BinPrefix, const char16_t* DBFile, uint64_t MaximumDBLength,
                            int64_t MaximumFileDuration, int32_t isHardwareAccel, int32_t iSweepingMode) override;
  HRESULT SetSweepingMode(int32_t iSweepingMode) override;
  HRESULT ChangeMaximumRecForSweeping(uint64_t nMaximumRecSize) override;
  HRESULT ChangeMaximumRecForStop(uint64_t nMaximumRecSize) override;
  HRESULT AddLiveStream(uint16_t ChannelID, EStreamID EStreamID, BSTR ConnectionString,
                        eConnectionType ConnectionType, int32_t bStartRecording, int32_t bIsMute,
                        uint32_t ConnectionTimeout, int32_t bAutoReconnect, uint32_t SourceBufferLength,
                        uint32_t PreRecordingBufferLength, uint64_t nMaxRecSize) override;
  HRESULT PauseLiveStream(uint16_t ChannelID, EStreamID EStreamID, int32_t bPause, EPauseType bPauseType) override;
  HRESULT AddPlaybackStream(uint16_t ChannelID, int32_t bIsMute) override;
  HRESULT RemoveStream(uint16_t ChannelID, EStreamID EStreamID) override;
  HRESULT RemoveChannel(uint16_t ChannelID) override;
  HRESULT RemoveAllChannels() override;
  HRESULT IsStreamAvailable(uint16_t ChannelID, EStreamID EStreamID, int32_t* pIsAvailable) override;
  HRESULT GetLiveControl(uint16_t ChannelID, EStreamID EStreamID, ILiveControl** ppLiveControl,
                         IFlowgate** ppFlowgate, ILiveRecorderControl** ppLiveRecorderControl) override;
  HRESULT GetPlaybackControl(uint16_t ChannelID, IPlaybackControl** ppPlaybackControl,
                             IFlowgate** ppFlowgate) override;
  HRESULT GetFlowgate(uint16_t ChannelID, EStreamID EStreamID, IFlowgate** ppFlowgate) override;
  HRESULT SaveChannelSettings(ICamManager* pCamManager) override;
  HRESULT LoadChannelSettings(ICamManager* pCamManager) override;
  HRESULT GetChannels(uint64_t usStartTime, uint64_t usEndTime, uint16_t** ppChannelIds, uint32_t* pCount) override;
  HRESULT GetArchiveUsage(uint64_t* pnBytes) override;
  HRESULT AddPreviewStream(HWND previewWindow, uint32_t channelIdx) override;
  HRESULT RemovePreviewStream(uint32_t channelIdx) override;
  HRESULT GetPreviewControl(uint32_t ChannelID, IPlaybackControl** ppPlaybackControl,
                            IFlowgate** ppFlowgate) override;

  // The number of records of the channel table (tests and diagnostics).
  size_t TableSize() {
    std::lock_guard g(managerLock_);
    return channels_.size();
  }

 protected:
  // Creates a control by class id; tests override it to substitute doubles.
  virtual HRESULT CreateControl(REFCLSID clsid, REFIID riid, void** ppv);
  // E_CHANNEL_NOT_FOUND for kNoChannel or an id beyond the table.
  HRESULT CheckChannel(uint16_t channel);
  // CheckChannel, then E_INVALIDARG for a stream id above ePlaybackStream.
  HRESULT ValidateStream(uint16_t channel, EStreamID stream);
  // The channel's record, grown into the table and claimed when free.
  HRESULT EnsureChannel(uint16_t channel, ChannelRecord** record);
  // Takes the stream out of the channel's record and marks it removing; frees the record when
  // it holds no stream any more. managerLock_ held. False when the record had no such stream.
  bool UnlinkStream(uint16_t channel, EStreamID stream, UnlinkedStream* out);
  // Ends what UnlinkStream took out, without managerLock_ (taken to wait for the stream's
  // borrowers and to clear the mark).
  void EndUnlinked(UnlinkedStream* unlinked);
  // Counts a call on the record's stream that is made after letting managerLock_ go
  // (managerLock_ held); each borrow is ended by one ReturnStream, without the lock held.
  static void BorrowStream(ChannelRecord& record, EStreamID stream) { ++record.borrowed[stream]; }
  void ReturnStream(uint16_t channel, EStreamID stream);
  // The recorder controls of the channels that have one, in table order, borrowed under
  // managerLock_ with the archive; each goes back by Return (its reference released first, so
  // that a removal waiting for it keeps the last), the ones left when the loan ends then.
  class RecorderLoan {
   public:
    struct Item {
      uint16_t channel;
      ComPtr<ILiveRecorderControl> recorder;
    };
    explicit RecorderLoan(CChannelManager* owner) : owner_(owner) {}
    RecorderLoan(const RecorderLoan&) = delete;
    RecorderLoan& operator=(const RecorderLoan&) = delete;
    ~RecorderLoan() {
      for (Item& item : items) Return(item);
    }
    void Return(Item& item) {
      if (!item.recorder) return;
      item.recorder.reset();
      owner_->ReturnStream(item.channel, ePrimaryLiveStream);
    }
    std::vector<Item> items;
    ComPtr<IStreamToolkit> archive;

   private:
    CChannelManager* owner_;
  };
  // Fills the loan (managerLock_ taken here).
  void BorrowRecorders(RecorderLoan* loan);
  // A playback control in preview slot `index`, drawing into `window`.
  virtual HRESULT CreatePreview(HWND window, uint32_t index);

  // Guarded by managerLock_ (recursive: derived classes call back in under it).
  std::vector<ChannelRecord> channels_;
  ComPtr<IStreamToolkit> archive_;  // null until InitializeArchive succeeded
  std::recursive_mutex managerLock_;
  // A removing mark was cleared or a borrowed stream returned (with managerLock_).
  std::condition_variable_any marksChanged_;
  ComPtr<IPlaybackControl> previewControls_[kPreviewSlots];
  ComPtr<IFlowgate> previewFlowgates_[kPreviewSlots];
};

}  // namespace flowgate
