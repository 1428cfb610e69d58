#include "Com/Layout/media/Flowgate/PlaybackControl.h"

#include "Com/Layout/media/Flowgate/FlowgateClasses.h"
#include "Com/Layout/media/Flowgate/TimeRangeList.h"

namespace flowgate {

CPlaybackControl::CPlaybackControl() = default;

CPlaybackControl::~CPlaybackControl() {
  std::lock_guard g(streamLock_);
  // The reader's thread delivers into the back ends: it ends before they go.
  if (reader_) reader_->Stop(1, 1, nullptr);
  state_ = ps_stop;
  locked_.reset();
  if (source_) {
    if (videoCookie_ != kNoCookie) source_->Disconnect(videoCookie_);
    if (audioCookie_ != kNoCookie) source_->Disconnect(audioCookie_);
  }
  videoCookie_ = audioCookie_ = kNoCookie;
  archive_.reset();
  reader_.reset();
  source_.reset();
}

HRESULT CPlaybackControl::Initialize(uint16_t channel, IStreamToolkit* archive) {
  if (channel == kNoChannel) return E_MEDIA_BAD_CHANNEL;
  if (!archive) return E_POINTER;
  std::lock_guard g(streamLock_);
  HRESULT hr = CFlowgate::Initialize(channel);
  if (FAILED(hr)) return hr;
  return OpenReader(channel, archive, true);
}

HRESULT CPlaybackControl::InitializePreview(uint16_t channel, IStreamToolkit* archive) {
  if (!archive) return E_POINTER;
  std::lock_guard g(streamLock_);
  HRESULT hr = CFlowgate::InitializePreview(channel);
  if (FAILED(hr)) return hr;
  return OpenReader(channel, archive, false);
}

HRESULT CPlaybackControl::OpenReader(uint16_t channel, IStreamToolkit* archive, bool withAudio) {
  archive_ = ComPtr<IStreamToolkit>(archive);
  HRESULT hr = CreateElement(CLSID_ArchiveReader, IID_IArchiveReader, reader_.put_void());
  if (FAILED(hr)) return hr;
  hr = reader_->QueryInterface(IID_IMediaFilter, source_.put_void());
  if (SUCCEEDED(hr)) hr = source_->Initialize(mirel_.get());
  if (SUCCEEDED(hr)) hr = reader_->Open(archive, channel);
  if (SUCCEEDED(hr)) hr = source_->ConnectTo(channel, st_video, video_->Decoder(), &videoCookie_);
  if (SUCCEEDED(hr) && withAudio) hr = source_->ConnectTo(channel, st_audio, audio_->Decoder(), &audioCookie_);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CPlaybackControl::LockArchive(int64_t start, int64_t end) {
  if (!(start < end)) return E_ARCHIVE_BAD_RANGE;
  std::lock_guard g(streamLock_);
  if (!archive_) return E_MEDIA_NOT_INITIALIZED;
  if (locked_) {
    if (start == lockStart_ && end == lockEnd_) return S_FALSE;
    HRESULT hr = UnlockArchive();
    if (FAILED(hr)) return hr;
  }
  bin_t* bins = nullptr;
  uint32_t count = 0;
  HRESULT hr = archive_->LockRange(channelId_, start, end, &bins, &count);
  if (FAILED(hr)) return hr;
  if (!bins || count == 0) {
    // Nothing recorded: the archive handed out nothing to hold (an empty array
    // still goes back, so no allocation is left behind).
    if (bins) archive_->UnlockRange(channelId_, bins, count);
    return S_FALSE;
  }
  lockStart_ = start;
  lockEnd_ = end;
  locked_ = std::make_shared<CLockedRange>(archive_.get(), channelId_, bins, count);
  TimeRangeList ranges;
  ranges.Build(bins, count);
  clipsStart_ = ranges.Start();
  clipsEnd_ = ranges.End();
  return S_OK;
}

HRESULT CPlaybackControl::UnlockArchive() {
  std::lock_guard g(streamLock_);
  if (!archive_) return E_MEDIA_NOT_INITIALIZED;
  if (!locked_) return S_FALSE;
  if (state_ != ps_stop) {
    HRESULT hr = reader_ ? reader_->Stop(1, 1, nullptr) : S_OK;
    if (FAILED(hr)) return hr;
    state_ = ps_stop;
  }
  // An export still reading the bins keeps them locked until it ends.
  locked_.reset();
  lockStart_ = 0;
  lockEnd_ = INT64_MAX;
  clipsStart_ = clipsEnd_ = 0;
  return S_OK;
}

HRESULT CPlaybackControl::GetClipsTime(int64_t* start, int64_t* end) {
  if (!start || !end) return E_POINTER;
  std::lock_guard g(streamLock_);
  *start = clipsStart_;
  *end = clipsEnd_;
  return S_OK;
}

HRESULT CPlaybackControl::QueryClipsInfo(int64_t start, int64_t end, bin_t** bins, uint32_t* count) {
  if (!(start < end)) return E_ARCHIVE_BAD_RANGE;
  std::lock_guard g(streamLock_);
  if (!archive_) return E_MEDIA_NOT_INITIALIZED;
  return archive_->GetRange(channelId_, start, end, bins, count);
}

HRESULT CPlaybackControl::StartReader(int64_t t) {
  const bool fast = rate_ > 1.0;
  HRESULT hr = reader_->Play(locked_->Bins(), locked_->Count(), fast ? 1 : 0, t);
  if (FAILED(hr)) return E_FAIL;
  state_ = rate_ == 0 ? ps_pause : ps_running;
  fast_ = fast;
  return hr;
}

HRESULT CPlaybackControl::Play(int64_t t) {
  std::lock_guard g(streamLock_);
  if (!archive_ || !locked_ || !reader_) return E_MEDIA_NOT_INITIALIZED;
  return StartReader(t);
}

HRESULT CPlaybackControl::Pause(int32_t paused) {
  std::lock_guard g(streamLock_);
  if (!audio_) return E_MEDIA_NOT_INITIALIZED;
  if (!paused) {
    // Resuming gives back the rate from before the pause. Resuming a control
    // that is not paused keeps its rate: it never freezes it at 0.
    if (rate_ == 0) rate_ = savedRate_ > 0 ? savedRate_ : 1.0;
    if (state_ != ps_stop) {
      if (!fast_ && rate_ > 1.0 && locked_ && reader_) {
        int64_t position = 0;
        HRESULT hr = reader_->Stop(1, 1, &position);
        if (FAILED(hr)) return hr;
        hr = StartReader(position);
        if (FAILED(hr)) return hr;
      }
      state_ = ps_running;
    }
  } else if (rate_ != 0) {
    savedRate_ = rate_;
    rate_ = 0;
  }
  HRESULT hr = audio_->Clock()->SetRate(rate_);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CPlaybackControl::StopUnless(playback_state_t unchanged) {
  std::lock_guard g(streamLock_);
  if (!archive_) return E_MEDIA_NOT_INITIALIZED;
  if (state_ == unchanged) return S_FALSE;
  if (reader_) {
    HRESULT hr = reader_->Stop(1, 1, nullptr);
    if (FAILED(hr)) return hr;
  }
  state_ = ps_stop;
  return S_OK;
}

HRESULT CPlaybackControl::Stop() { return StopUnless(ps_stop); }
// A preview never plays: a control that does is left alone.
HRESULT CPlaybackControl::StopPreview() { return StopUnless(ps_running); }

HRESULT CPlaybackControl::Step(int32_t) { return E_NOTIMPL; }

HRESULT CPlaybackControl::SetRate(double rate, int64_t start) {
  std::lock_guard g(streamLock_);
  if (!audio_) return E_MEDIA_NOT_INITIALIZED;
  if (rate == 0) return E_INVALIDARG;
  HRESULT hr = audio_->Clock()->SetRate(rate);
  if (FAILED(hr)) return hr;
  rate_ = rate;
  if (state_ == ps_running && (fast_ ? rate <= 1.0 : rate > 1.0) && reader_) {
    int64_t position = 0;
    hr = reader_->Stop(1, 1, &position);
    if (FAILED(hr)) return hr;
    state_ = ps_stop;
    hr = StartReader(start > 0 ? start : position);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CPlaybackControl::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  std::lock_guard g(streamLock_);
  *rate = rate_;
  return S_OK;
}

HRESULT CPlaybackControl::GetState(playback_state_t* state) {
  if (!state) return E_POINTER;
  std::lock_guard g(streamLock_);
  *state = rate_ == 0 ? ps_pause : state_;
  return S_OK;
}

ComPtr<ISonara> CPlaybackControl::AudioRenderer() {
  std::lock_guard g(streamLock_);
  return audio_ ? ComPtr<ISonara>(audio_->Sonara()) : ComPtr<ISonara>();
}

// A preview graph has no audio renderer, so it has no progress and no clock.
HRESULT CPlaybackControl::RegisterProgressReportReceiver(uint32_t thread, uint32_t message) {
  auto r = AudioRenderer();
  return r ? r->RegisterProgressReportReceiver(thread, message) : E_MEDIA_NOT_INITIALIZED;
}
HRESULT CPlaybackControl::RegisterProgressReportWindow(HWND window, uint32_t message) {
  auto r = AudioRenderer();
  return r ? r->RegisterProgressReportWindow(window, message) : E_MEDIA_NOT_INITIALIZED;
}
HRESULT CPlaybackControl::UnregisterProgressReportReceiver(uint32_t thread) {
  auto r = AudioRenderer();
  return r ? r->UnregisterProgressReportReceiver(thread) : E_MEDIA_NOT_INITIALIZED;
}
HRESULT CPlaybackControl::UnregisterProgressReportWindow(HWND window) {
  auto r = AudioRenderer();
  return r ? r->UnregisterProgressReportWindow(window) : E_MEDIA_NOT_INITIALIZED;
}
HRESULT CPlaybackControl::UnregisterAllProgressReceivers() {
  auto r = AudioRenderer();
  return r ? r->UnregisterAllProgressReceivers() : E_MEDIA_NOT_INITIALIZED;
}

HRESULT CPlaybackControl::GetReferenceClock(IClock** clock) {
  if (!clock) return E_POINTER;
  *clock = nullptr;
  auto r = AudioRenderer();
  return r ? r->QueryInterface(IID_IClock, reinterpret_cast<void**>(clock)) : E_MEDIA_NOT_INITIALIZED;
}

HRESULT CPlaybackControl::SetReferenceClock(IClock* clock) {
  auto r = AudioRenderer();
  return r ? r->SetExternalClock(clock) : E_MEDIA_NOT_INITIALIZED;
}

HRESULT CPlaybackControl::ExportVideoClips(uint16_t channel, const char16_t* prefix, ExportType type, int64_t start,
                                           int64_t end, HWND window) {
  // An export takes as long as the clips take to copy: it runs without the stream
  // lock, so the control answers meanwhile. It holds the locked range itself: an
  // UnlockArchive meanwhile does not hand the bins back (nor lets the archive sweep
  // their files) before the export is done with them.
  std::shared_ptr<CLockedRange> range;
  ComPtr<IStreamToolkit> archive;
  uint16_t own = 0;
  int64_t lockedTo = 0;
  {
    std::lock_guard g(streamLock_);
    if (!locked_ || !archive_) return E_FAIL;
    range = locked_;
    archive = archive_;
    own = channelId_;
    lockedTo = clipsEnd_;
  }
  // The held range lists the recording as it stood when it was locked. An export past that (the
  // clip being written has grown since, the recorder went on into a new clip) takes what the
  // archive lists now, locked for the export alone and unlocked when it ends.
  if (end > lockedTo) {
    bin_t* bins = nullptr;
    uint32_t count = 0;
    if (SUCCEEDED(archive->LockRange(own, start, end, &bins, &count)) && bins && count)
      range = std::make_shared<CLockedRange>(archive.get(), own, bins, count);
    else if (bins)
      archive->UnlockRange(own, bins, count);
  }
  HRESULT hr = archive->ExportRange(channel, range->Bins(), range->Count(), prefix, type == eMP4 ? 0 : 1, start, end,
                                    window);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CPlaybackControl::ShowPreview(clip_t* clip, int64_t time) {
  std::lock_guard g(streamLock_);
  if (!archive_ || !reader_) return E_MEDIA_NOT_INITIALIZED;
  HRESULT hr = reader_->ShowPreview(clip, time);
  return FAILED(hr) ? E_FAIL : hr;
}

HRESULT CreatePlaybackControl(REFIID riid, void** ppv) { return CCOMPlaybackControl::CreateInstance(riid, ppv); }

}  // namespace flowgate
