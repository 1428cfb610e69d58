/*
 * Keeps a table of channels, each with up to two live streams and a playback stream, beside a set
 * of preview slots and one archive that is handed to the controls. managerLock_ guards all of it,
 * but slow work on streams runs outside it: a call takes what it needs under the lock, lets go,
 * works, and locks again to store the result. The marks `adding`, `removing` and `borrowed` in a
 * record cover these gaps, and marksChanged_ wakes those waiting on them. Adding a live stream
 * waits for a removal of the same stream, and a removal waits for borrowed streams to come back.
 * Previews are built and ended under the lock.
 */
#include "Com/Layout/media/Flowgate/ChannelManager.h"

#include "platform/win/trace.h"

namespace flowgate {

namespace {
// Channels 0 to 31 fit without growth; EnsureChannel() enlarges the table for higher numbers.
constexpr size_t kInitialChannels = 32;

bool IsLiveStream(EStreamID stream) { return stream == ePrimaryLiveStream || stream == eSecondaryLiveStream; }
// A range test, so it relies on the enumerators lying between the primary live stream and
// playback. The value also indexes the arrays in a record, which makes this a bounds check too.
bool IsKnownStream(EStreamID stream) { return stream >= ePrimaryLiveStream && stream <= ePlaybackStream; }

template <class T>
void HandOut(const ComPtr<T>& from, T** to) {
  // A null `to` means the caller does not want this interface. Otherwise the caller gets a
  // reference of its own and has to release it; an empty source leaves null.
  if (!to) return;
  *to = from.get();
  if (*to) (*to)->AddRef();
}
}  // namespace

CChannelManager::CChannelManager() : channels_(kInitialChannels) {}

CChannelManager::~CChannelManager() {
  // The calls below take the lock again on this thread, so managerLock_ has to be recursive.
  std::lock_guard g(managerLock_);
  CChannelManager::RemoveAllChannels();
  for (uint32_t i = 0; i < kPreviewSlots; ++i) CChannelManager::RemovePreviewStream(i);
  // Closed after the streams and previews have ended, because they were given this archive to work
  // with.
  if (archive_) archive_->CloseDB();
  archive_.reset();
  channels_.clear();
}

HRESULT CChannelManager::CreateControl(REFCLSID clsid, REFIID riid, void** ppv) {
  return CreateInProc(clsid, riid, ppv);
}

HRESULT CChannelManager::CheckChannel(uint16_t channel) {
  // Says only that the number lies within the table. The record may still be free, so callers that
  // need a channel in use test IsFree() as well.
  if (channel == kNoChannel || channel >= channels_.size()) return E_CHANNEL_NOT_FOUND;
  return S_OK;
}

HRESULT CChannelManager::ValidateStream(uint16_t channel, EStreamID stream) {
  HRESULT hr = CheckChannel(channel);
  if (FAILED(hr)) return hr;
  return IsKnownStream(stream) ? S_OK : E_INVALIDARG;
}

// Call with managerLock_ held, and use the record only while it is held: a later call may resize
// the table and move the records. Asking for channel 40 in a table of 32 grows it to 41 and leaves
// 32 to 39 free.
HRESULT CChannelManager::EnsureChannel(uint16_t channel, ChannelRecord** record) {
  if (channel == kNoChannel) return E_CHANNEL_NOT_FOUND;
  if (channel >= channels_.size()) channels_.resize(size_t(channel) + 1);
  ChannelRecord& r = channels_[channel];
  if (r.IsFree()) r.channelId = channel;
  *record = &r;
  return S_OK;
}

// ---------------------------------------------------------------- archive
HRESULT CChannelManager::InitializeArchive(const char16_t* BinPrefix, const char16_t* DBFile, uint64_t MaximumDBLength,
                                           int64_t MaximumFileDuration, int32_t /*isHardwareAccel*/,
                                           int32_t iSweepingMode) {
  std::lock_guard g(managerLock_);
  ComPtr<IStreamToolkit> archive;
  HRESULT hr = CreateControl(CLSID_StreamToolkit, IID_IStreamToolkit, archive.put_void());
  if (SUCCEEDED(hr)) hr = archive->OpenDB(BinPrefix, DBFile, MaximumDBLength, MaximumFileDuration, iSweepingMode);
  if (FAILED(hr)) {
    TRELO_TRACE(trace::kInfo, "Channel Manager DB initialization FAILED: HRESULT = %08X\n", static_cast<unsigned>(hr));
    // A failed open also drops an archive opened earlier, so GetChannels() and GetArchiveUsage()
    // answer E_MEDIA_NOT_INITIALIZED until an open succeeds.
    archive_.reset();
    return hr;
  }
  archive_ = std::move(archive);
  return S_OK;
}

HRESULT CChannelManager::SetSweepingMode(int32_t iSweepingMode) {
  std::lock_guard g(managerLock_);
  // Without an archive the setting is not kept for later, and the call still succeeds;
  // InitializeArchive() takes its own mode.
  if (archive_) archive_->SetSweepingMode(iSweepingMode);
  return S_OK;
}

HRESULT CChannelManager::ChangeMaximumRecForSweeping(uint64_t nMaximumRecSize) {
  std::lock_guard g(managerLock_);
  if (archive_) archive_->SetMaximumDBLength(nMaximumRecSize);
  return S_OK;
}

HRESULT CChannelManager::ChangeMaximumRecForStop(uint64_t nMaximumRecSize) {
  std::lock_guard g(managerLock_);
  // Reaches the recorders now in the table. A primary stream added later starts with the
  // nMaxRecSize of its own AddLiveStream() call.
  for (auto& r : channels_)
    if (r.recorder) r.recorder->SetMaxRecSize(nMaximumRecSize);
  return S_OK;
}

HRESULT CChannelManager::GetChannels(uint64_t usStartTime, uint64_t usEndTime, uint16_t** ppChannelIds,
                                     uint32_t* pCount) {
  std::lock_guard g(managerLock_);
  if (!ppChannelIds || !pCount) return E_POINTER;
  *ppChannelIds = nullptr;
  *pCount = 0;
  if (!archive_) return E_MEDIA_NOT_INITIALIZED;
  return archive_->GetChannels(usStartTime, usEndTime, ppChannelIds, pCount);
}

HRESULT CChannelManager::GetArchiveUsage(uint64_t* pnBytes) {
  std::lock_guard g(managerLock_);
  if (!pnBytes) return E_POINTER;
  *pnBytes = 0;
  if (!archive_) return E_MEDIA_NOT_INITIALIZED;
  ComPtr<IArchiveStore> store;
  const HRESULT hr = archive_->QueryInterface(IID_IArchiveStore, store.put_void());
  // A query that succeeds but hands back nothing is reported as E_NOINTERFACE, so the call below
  // has a store to work on.
  if (FAILED(hr) || !store) return FAILED(hr) ? hr : E_NOINTERFACE;
  return store->GetUsage(pnBytes, nullptr);
}

// ---------------------------------------------------------------- streams
HRESULT CChannelManager::AddLiveStream(uint16_t ChannelID, EStreamID EStreamID, BSTR ConnectionString,
                                       eConnectionType ConnectionType, int32_t bStartRecording, int32_t bIsMute,
                                       uint32_t ConnectionTimeout, int32_t bAutoReconnect,
                                       uint32_t SourceBufferLength, uint32_t PreRecordingBufferLength,
                                       uint64_t nMaxRecSize) {
  auto fail = [&](HRESULT hr) {
    TRELO_TRACE(trace::kInfo, "[Ch#%02u] Channel Manager AddLiveStream() FAILED: HRESULT = %08X\n", unsigned(ChannelID),
                static_cast<unsigned>(hr));
    return hr;
  };
  // Only the two live streams are added here; playback has its own operation.
  if (!IsLiveStream(EStreamID)) return fail(E_INVALIDARG);
  // Only primary streams record.
  if (bStartRecording && EStreamID != ePrimaryLiveStream) return fail(E_INVALIDARG);
  const int s = EStreamID;
  ComPtr<IStreamToolkit> archive;
  {
    std::unique_lock g(managerLock_);
    if (ChannelID == kNoChannel) return fail(E_CHANNEL_NOT_FOUND);
    // The same stream being ended by a removal: this add comes after it.
    marksChanged_.wait(g, [&] { return ChannelID >= channels_.size() || !channels_[ChannelID].removing[s]; });
    ChannelRecord* r = nullptr;
    HRESULT hr = EnsureChannel(ChannelID, &r);
    if (FAILED(hr)) return fail(hr);
    if (r->live[s] || r->adding[s]) return fail(E_CHANNEL_STREAM_EXISTS);
    r->adding[s] = true;  // claimed: a second add of the stream is refused meanwhile
    // Copied under the lock, so this add keeps its archive alive even if InitializeArchive()
    // replaces archive_ meanwhile.
    archive = archive_;
  }

  // The graph is built without the table's lock: the source's set-up waits for its own loop,
  // and every other channel's questions go on meanwhile.
  ComPtr<ILiveRecorderControl> recorder;
  ComPtr<ILiveControl> live;
  ComPtr<IFlowgate> flowgate;
  // The first failure skips the remaining steps and its code is what the caller gets, since each
  // step runs only while hr is a success.
  HRESULT hr = S_OK;
  if (EStreamID == ePrimaryLiveStream) {
    hr = CreateControl(CLSID_LiveRecorderControl, IID_ILiveRecorderControl, recorder.put_void());
    if (SUCCEEDED(hr)) hr = recorder->QueryInterface(IID_ILiveControl, live.put_void());
    if (SUCCEEDED(hr)) hr = recorder->SetMaxRecSize(nMaxRecSize);
  } else {
    hr = CreateControl(CLSID_LiveControl, IID_ILiveControl, live.put_void());
  }
  if (SUCCEEDED(hr)) hr = live->QueryInterface(IID_IFlowgate, flowgate.put_void());
  if (SUCCEEDED(hr)) hr = live->Initialize(ChannelID);
  // Recording is set up before the channel is opened, so the recorder is in place when the source
  // begins to deliver.
  if (SUCCEEDED(hr) && bStartRecording) hr = recorder->StartRecording(archive.get());
  if (SUCCEEDED(hr)) hr = flowgate->SetMute(bIsMute);
  if (SUCCEEDED(hr))
    hr = live->OpenChannel(ConnectionString, ConnectionType, ConnectionTimeout, bAutoReconnect, SourceBufferLength,
                           PreRecordingBufferLength);

  // Declared after the interface pointers and therefore destroyed before them: on failure the lock
  // is released first, and the half-built graph is torn down outside it.
  std::lock_guard g(managerLock_);
  ChannelRecord& r = channels_[ChannelID];  // the table may have grown meanwhile
  r.adding[s] = false;
  // On failure the locals release what this call built (the record stays claimed).
  if (FAILED(hr)) return fail(hr);
  if (r.IsFree()) r.channelId = ChannelID;  // the channel was removed whole meanwhile
  r.live[s] = std::move(live);
  r.flowgate[s] = std::move(flowgate);
  // A secondary stream has no recorder of its own and must leave the primary's in place.
  if (recorder) r.recorder = std::move(recorder);
  return S_OK;
}

HRESULT CChannelManager::PauseLiveStream(uint16_t ChannelID, EStreamID EStreamID, int32_t bPause,
                                         EPauseType bPauseType) {
  ComPtr<ILiveControl> live;
  ComPtr<IFlowgate> flowgate;
  {
    std::lock_guard g(managerLock_);
    HRESULT hr = ValidateStream(ChannelID, EStreamID);
    if (FAILED(hr)) return hr;
    if (!IsLiveStream(EStreamID)) return E_INVALIDARG;
    ChannelRecord& r = channels_[ChannelID];
    if (r.IsFree()) return E_CHANNEL_NOT_FOUND;
    if (!r.live[EStreamID]) return E_CHANNEL_NO_STREAM;
    if (bPauseType != eSimpleDisconnect && bPauseType != eDropVideoFrameAndMuteAudioRender) return E_INVALIDARG;
    live = r.live[EStreamID];
    flowgate = r.flowgate[EStreamID];
    // Counted before the lock is let go. Otherwise a removal could end the stream between the copy
    // above and its use below.
    BorrowStream(r, EStreamID);
  }
  // A disconnect or a reconnect waits for the stream's source: the other channels are not
  // held meanwhile.
  HRESULT hr = S_OK;
  // With a simple disconnect, bPause chooses between disconnecting and connecting again. The other
  // type leaves the connection alone and pauses the video and mutes the sound.
  if (bPauseType == eSimpleDisconnect) {
    hr = bPause ? live->SimpleDisconnect() : live->SimpleConnectTo();
  } else {
    hr = flowgate->PauseVideo(bPause, bPauseType);
    const HRESULT mute = flowgate->SetMute(bPause);
    // Muting is tried even when pausing failed; of two failures the first is reported.
    hr = FAILED(hr) ? hr : FAILED(mute) ? mute : S_OK;
  }
  // Released before the return: a removal waiting for it keeps the last reference.
  live.reset();
  flowgate.reset();
  ReturnStream(ChannelID, EStreamID);
  return hr;
}

HRESULT CChannelManager::AddPlaybackStream(uint16_t ChannelID, int32_t bIsMute) {
  auto fail = [&](HRESULT hr) {
    TRELO_TRACE(trace::kInfo, "[Ch#%02u] Channel Manager AddPlaybackStream() FAILED: HRESULT = %08X\n",
                unsigned(ChannelID), static_cast<unsigned>(hr));
    return hr;
  };
  ComPtr<IStreamToolkit> archive;
  {
    std::lock_guard g(managerLock_);
    ChannelRecord* r = nullptr;
    HRESULT hr = EnsureChannel(ChannelID, &r);
    if (FAILED(hr)) return fail(hr);
    // Unlike AddLiveStream(), this does not wait for a playback that is still being ended but
    // refuses the add.
    if (r->playback || r->adding[ePlaybackStream] || r->removing[ePlaybackStream])
      return fail(E_CHANNEL_STREAM_EXISTS);
    r->adding[ePlaybackStream] = true;
    archive = archive_;
  }
  // Built without the table's lock, as a live stream is: the control reads the channel's
  // recordings from the archive as it starts.
  ComPtr<IPlaybackControl> playback;
  ComPtr<IFlowgate> flowgate;
  HRESULT hr = CreateControl(CLSID_PlaybackControl, IID_IPlaybackControl, playback.put_void());
  if (SUCCEEDED(hr)) hr = playback->QueryInterface(IID_IFlowgate, flowgate.put_void());
  if (SUCCEEDED(hr)) hr = playback->Initialize(ChannelID, archive.get());
  if (SUCCEEDED(hr)) hr = flowgate->SetMute(bIsMute);

  // As in AddLiveStream(), the lock goes before the interface pointers do, so a failed playback is
  // released outside it.
  std::lock_guard g(managerLock_);
  ChannelRecord& r = channels_[ChannelID];
  r.adding[ePlaybackStream] = false;
  if (FAILED(hr)) return fail(hr);
  if (r.IsFree()) r.channelId = ChannelID;  // the channel was removed whole meanwhile
  r.playback = std::move(playback);
  r.flowgate[ePlaybackStream] = std::move(flowgate);
  return S_OK;
}

void UnlinkedStream::End() {
  // The windows are detached while the stream still exists, then playback stops and lets go of the
  // archive, and the references go last.
  if (flowgate) flowgate->DetachAllVideoWindows();
  if (playback) {
    playback->Stop();
    playback->UnlockArchive();
  }
  // One object for the primary stream: the last of these releases joins its threads.
  recorder.reset();
  playback.reset();
  flowgate.reset();
  live.reset();
}

// Call with managerLock_ held and with a channel and stream already validated. It moves the
// pointers out of the record without ending anything; when it returns true, EndUnlinked() must
// follow, or the `removing` mark stays set and a later add of that live stream waits for good.
bool CChannelManager::UnlinkStream(uint16_t channel, EStreamID stream, UnlinkedStream* out) {
  ChannelRecord& r = channels_[channel];
  if (r.IsFree()) return false;
  bool found = false;
  if (IsLiveStream(stream)) {
    if (stream == ePrimaryLiveStream) out->recorder = std::move(r.recorder);
    found = bool(r.live[stream]);
    out->live = std::move(r.live[stream]);
  } else {
    found = bool(r.playback);
    out->playback = std::move(r.playback);
  }
  out->flowgate = std::move(r.flowgate[stream]);
  // The channel is free as soon as its last stream is taken out, before that stream has ended.
  // With a primary stream alone, queries now answer "not found", while a new add of it waits on
  // `removing`.
  if (!r.HasStreams()) r.channelId = kNoChannel;
  if (found) {
    r.removing[stream] = true;
    out->channelId = channel;
    out->stream = stream;
  }
  return found;
}

void CChannelManager::EndUnlinked(UnlinkedStream* unlinked) {
  {
    // A call that borrowed the stream before it was taken out ends first.
    std::unique_lock g(managerLock_);
    // The lock must not be held by the caller, as the borrower needs it in ReturnStream() to bring
    // the count down to 0.
    marksChanged_.wait(g, [&] { return channels_[unlinked->channelId].borrowed[unlinked->stream] == 0; });
  }
  unlinked->End();
  std::lock_guard g(managerLock_);
  channels_[unlinked->channelId].removing[unlinked->stream] = false;  // the table never shrinks
  // Wakes an AddLiveStream() that waits to put the same stream back.
  marksChanged_.notify_all();
}

void CChannelManager::BorrowRecorders(RecorderLoan* loan) {
  std::lock_guard g(managerLock_);
  loan->archive = archive_;
  loan->items.reserve(channels_.size());  // nothing below throws once a stream is borrowed
  for (ChannelRecord& r : channels_) {
    // A channel without a recorder, such as one with playback alone, has no schedules to move and
    // is left out.
    if (r.IsFree() || !r.recorder) continue;
    loan->items.push_back(RecorderLoan::Item{r.channelId, r.recorder});
    BorrowStream(r, ePrimaryLiveStream);
  }
}

// Pairs with one BorrowStream(). The borrower drops its own references first, so that the removal
// woken here holds the last ones.
void CChannelManager::ReturnStream(uint16_t channel, EStreamID stream) {
  std::lock_guard g(managerLock_);
  --channels_[channel].borrowed[stream];
  marksChanged_.notify_all();
}

HRESULT CChannelManager::RemoveStream(uint16_t ChannelID, EStreamID EStreamID) {
  UnlinkedStream unlinked;
  {
    std::lock_guard g(managerLock_);
    HRESULT hr = CheckChannel(ChannelID);
    if (FAILED(hr)) return hr;
    if (!IsKnownStream(EStreamID)) return E_INVALIDARG;
    // Nothing was marked as being removed in this case, so there is no mark to clear and
    // EndUnlinked() is not called.
    if (!UnlinkStream(ChannelID, EStreamID, &unlinked)) {
      unlinked.End();  // a recorder without its stream, if any
      return S_FALSE;
    }
  }
  EndUnlinked(&unlinked);
  return S_OK;
}

HRESULT CChannelManager::RemoveChannel(uint16_t ChannelID) {
  {
    std::lock_guard g(managerLock_);
    HRESULT hr = CheckChannel(ChannelID);
    if (FAILED(hr)) return hr;
  }
  // Each stream is taken out under the lock and ended outside it.
  for (EStreamID s : {ePrimaryLiveStream, eSecondaryLiveStream, ePlaybackStream}) RemoveStream(ChannelID, s);
  return S_OK;
}

HRESULT CChannelManager::RemoveAllChannels() {
  for (size_t i = 0;; ++i) {
    {
      std::lock_guard g(managerLock_);
      // The size is read again on each round, because the lock is released between channels and an
      // add may enlarge the table meanwhile.
      if (i >= channels_.size()) break;
      if (channels_[i].IsFree()) continue;
    }
    RemoveChannel(static_cast<uint16_t>(i));
  }
  return S_OK;
}

HRESULT CChannelManager::IsStreamAvailable(uint16_t ChannelID, EStreamID EStreamID, int32_t* pIsAvailable) {
  std::lock_guard g(managerLock_);
  if (!pIsAvailable) return E_POINTER;
  *pIsAvailable = 0;
  if (ChannelID == kNoChannel) return E_CHANNEL_NOT_FOUND;
  // A channel not in use is an answer, not an error: S_OK with 0. For such a channel an unknown
  // stream is not noticed either; it gives E_FAIL only when the channel is in use.
  if (ChannelID >= channels_.size() || channels_[ChannelID].IsFree()) return S_OK;
  if (!IsKnownStream(EStreamID)) return E_FAIL;
  const ChannelRecord& r = channels_[ChannelID];
  *pIsAvailable = (EStreamID == ePlaybackStream ? bool(r.playback) : bool(r.live[EStreamID])) ? 1 : 0;
  return S_OK;
}

HRESULT CChannelManager::GetLiveControl(uint16_t ChannelID, EStreamID EStreamID, ILiveControl** ppLiveControl,
                                        IFlowgate** ppFlowgate, ILiveRecorderControl** ppLiveRecorderControl) {
  std::lock_guard g(managerLock_);
  // The outputs are cleared before the checks, so a caller that ignores the error finds null and
  // not an old pointer.
  if (ppLiveControl) *ppLiveControl = nullptr;
  if (ppFlowgate) *ppFlowgate = nullptr;
  if (ppLiveRecorderControl) *ppLiveRecorderControl = nullptr;
  if (!ppLiveControl && !ppFlowgate) return E_INVALIDARG;
  HRESULT hr = ValidateStream(ChannelID, EStreamID);
  if (FAILED(hr)) return hr;
  if (!IsLiveStream(EStreamID)) return E_INVALIDARG;
  // Recorders belong to primary streams. Asking for one along with the secondary stream is refused
  // rather than answered with null.
  if (ppLiveRecorderControl && EStreamID != ePrimaryLiveStream) return E_INVALIDARG;
  const ChannelRecord& r = channels_[ChannelID];
  if (r.IsFree()) return E_CHANNEL_NOT_FOUND;
  if (!r.live[EStreamID]) return E_CHANNEL_NO_STREAM;
  HandOut(r.live[EStreamID], ppLiveControl);
  HandOut(r.flowgate[EStreamID], ppFlowgate);
  HandOut(r.recorder, ppLiveRecorderControl);
  return S_OK;
}

HRESULT CChannelManager::GetPlaybackControl(uint16_t ChannelID, IPlaybackControl** ppPlaybackControl,
                                            IFlowgate** ppFlowgate) {
  std::lock_guard g(managerLock_);
  if (ppPlaybackControl) *ppPlaybackControl = nullptr;
  if (ppFlowgate) *ppFlowgate = nullptr;
  if (!ppPlaybackControl && !ppFlowgate) return E_INVALIDARG;
  HRESULT hr = CheckChannel(ChannelID);
  if (FAILED(hr)) return hr;
  const ChannelRecord& r = channels_[ChannelID];
  if (r.IsFree()) return E_CHANNEL_NOT_FOUND;
  if (!r.playback) return E_CHANNEL_NO_STREAM;
  HandOut(r.playback, ppPlaybackControl);
  HandOut(r.flowgate[ePlaybackStream], ppFlowgate);
  return S_OK;
}

HRESULT CChannelManager::GetFlowgate(uint16_t ChannelID, EStreamID EStreamID, IFlowgate** ppFlowgate) {
  std::lock_guard g(managerLock_);
  if (!ppFlowgate) return E_INVALIDARG;
  *ppFlowgate = nullptr;
  HRESULT hr = ValidateStream(ChannelID, EStreamID);
  if (FAILED(hr)) return hr;
  const ChannelRecord& r = channels_[ChannelID];
  if (r.IsFree()) return E_CHANNEL_NOT_FOUND;
  // The array covers live streams and playback alike, so this one test serves all three.
  if (!r.flowgate[EStreamID]) return E_CHANNEL_NO_STREAM;
  HandOut(r.flowgate[EStreamID], ppFlowgate);
  return S_OK;
}

// ---------------------------------------------------------------- schedules
// The schedules go to and come from the camera manager's database without the table's lock.
HRESULT CChannelManager::SaveChannelSettings(ICamManager* pCamManager) {
  if (!pCamManager) return E_POINTER;
  RecorderLoan loan(this);
  BorrowRecorders(&loan);
  for (RecorderLoan::Item& item : loan.items) {
    // Starts as null for each channel, and CoTaskMemFree() accepts null, so a call that fails
    // before giving a text needs no path of its own.
    char* text = nullptr;
    HRESULT hr = item.recorder->GetScheduleRecord(&text, 0);
    if (SUCCEEDED(hr)) hr = pCamManager->SetSetting(item.channel, text);
    CoTaskMemFree(text);
    loan.Return(item);
    // The first failure ends the loop: channels before this one are saved, those after it are not.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CChannelManager::LoadChannelSettings(ICamManager* pCamManager) {
  if (!pCamManager) return E_POINTER;
  RecorderLoan loan(this);
  BorrowRecorders(&loan);
  for (RecorderLoan::Item& item : loan.items) {
    char* text = nullptr;
    HRESULT hr = pCamManager->GetSetting(item.channel, &text);
    // A channel the database has no text for keeps the schedules it has.
    if (SUCCEEDED(hr) && text) hr = item.recorder->RestoreScheduleRecord(text);
    CoTaskMemFree(text);
    loan.Return(item);
    // Here too the first failure ends the loop, and the schedules restored so far stay in effect.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---------------------------------------------------------------- previews
HRESULT CChannelManager::CreatePreview(HWND window, uint32_t index) {
  ComPtr<IPlaybackControl> control;
  ComPtr<IFlowgate> flowgate;
  HRESULT hr = CreateControl(CLSID_PlaybackControl, IID_IPlaybackControl, control.put_void());
  if (SUCCEEDED(hr)) hr = control->QueryInterface(IID_IFlowgate, flowgate.put_void());
  // Preview channels count down from kFirstPreviewChannel: slot 0 gets that number, slot 2 the
  // number two below it. Call with the lock held and an index below kPreviewSlots.
  if (SUCCEEDED(hr)) hr = control->InitializePreview(static_cast<uint16_t>(kFirstPreviewChannel - index), archive_.get());
  if (FAILED(hr)) return hr;
  MediaParameters params{0, nullptr, 0, 2};
  flowgate->AttachVideoWindow(window, &params);
  // The slot is filled last, so a failure above leaves it empty and free for another try.
  previewControls_[index] = std::move(control);
  previewFlowgates_[index] = std::move(flowgate);
  return S_OK;
}

HRESULT CChannelManager::AddPreviewStream(HWND previewWindow, uint32_t channelIdx) {
  std::lock_guard g(managerLock_);
  if (!previewWindow) return E_VIDEO_NO_WINDOW;
  if (channelIdx == kAllPreviewSlots) {
    HRESULT hr = S_FALSE;  // no empty slot: nothing done
    // Fills the empty slots with previews in the same window and passes over those in use. If one
    // fails, the previews made before it stay.
    for (uint32_t i = 0; i < kPreviewSlots; ++i) {
      if (previewControls_[i]) continue;
      hr = CreatePreview(previewWindow, i);
      if (FAILED(hr)) return hr;
    }
    return hr;
  }
  if (channelIdx >= kPreviewSlots) return E_INVALIDARG;
  if (previewControls_[channelIdx]) return E_CHANNEL_STREAM_EXISTS;
  return CreatePreview(previewWindow, channelIdx);
}

HRESULT CChannelManager::RemovePreviewStream(uint32_t channelIdx) {
  std::lock_guard g(managerLock_);
  if (channelIdx >= kPreviewSlots) return E_INVALIDARG;
  if (!previewControls_[channelIdx]) return S_FALSE;
  // The windows are detached before the preview stops, the same order as in UnlinkedStream::End().
  if (previewFlowgates_[channelIdx]) previewFlowgates_[channelIdx]->DetachAllVideoWindows();
  previewControls_[channelIdx]->StopPreview();
  previewControls_[channelIdx].reset();
  previewFlowgates_[channelIdx].reset();
  return S_OK;
}

HRESULT CChannelManager::GetPreviewControl(uint32_t ChannelID, IPlaybackControl** ppPlaybackControl,
                                           IFlowgate** ppFlowgate) {
  std::lock_guard g(managerLock_);
  if (ppPlaybackControl) *ppPlaybackControl = nullptr;
  if (ppFlowgate) *ppFlowgate = nullptr;
  if (!ppPlaybackControl && !ppFlowgate) return E_INVALIDARG;
  // ChannelID is a preview slot here, counted from 0, and not a channel of the table.
  if (ChannelID >= kPreviewSlots) return E_INVALIDARG;
  if (!previewControls_[ChannelID]) return E_CHANNEL_NO_STREAM;
  HandOut(previewControls_[ChannelID], ppPlaybackControl);
  HandOut(previewFlowgates_[ChannelID], ppFlowgate);
  return S_OK;
}

}  // namespace flowgate
