/*
 * Builds and drives the playback graph of one channel: a decoder feeding a renderer for video and,
 * except for previews, a second pair for sound whose clock leads the video's synchronisation.
 * InitializeGraph builds both back ends as locals and hands them over only when everything has
 * succeeded. Window, mute and snapshot calls then go to the back ends under windowLock_, while
 * pausing takes no lock. Teardown runs the other way: windows are detached, the decoder is
 * disconnected, and only then are the elements released.
 */
#include "Com/Layout/media/Flowgate/Flowgate.h"

#include "platform/render/video_surface.h"

namespace flowgate {

HRESULT CreateInProc(REFCLSID clsid, REFIID riid, void** ppv) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

namespace {
// A success of the back end becomes S_OK; a failure passes unchanged.
HRESULT Fold(HRESULT hr) { return FAILED(hr) ? hr : S_OK; }
// The renderer's answer, or S_VIDEO_NO_WINDOWS when no window is left.
HRESULT WindowsLeft(HRESULT hr, uint32_t count) {
  // A failure is passed on first, so that a count still at 0 after a failed call is not taken for
  // the last window having gone.
  if (FAILED(hr)) return hr;
  return count == 0 ? S_VIDEO_NO_WINDOWS : hr;
}
}  // namespace

// ---------------------------------------------------------------- back ends
CStreamBackEnd::~CStreamBackEnd() {
  // Disconnecting comes first, while both ends still exist. After a derived destructor has done
  // the same, these calls find no cookie and null pointers and do nothing.
  DisconnectDecoder();
  ReleaseElements();
}

void CStreamBackEnd::DisconnectDecoder() {
  // The cookie is tested because Create can fail after the decoder exists but before ConnectTo.
  // Clearing it afterwards prevents a second Disconnect.
  if (decoder_ && cookie_ != kNoCookie) decoder_->Disconnect(cookie_);
  cookie_ = kNoCookie;
}

void CStreamBackEnd::ReleaseElements() {
  // A decoder delivering at this moment holds the renderer, so the renderer (and the
  // reference it keeps to the decoder) may go on the decoder's thread: the decoder
  // ends there safely.
  renderer_.reset();
  decoder_.reset();
}

HRESULT CVideoBackEnd::Create(const ElementCreator& create, IMirel* mirel, uint16_t channel,
                              std::unique_ptr<CVideoBackEnd>* out) {
  // Emptied first, so a failed Create leaves the caller with null and not an older back end.
  out->reset();
  std::unique_ptr<CVideoBackEnd> b(new CVideoBackEnd(channel));
  ComPtr<IMediaDecoder> decoder;
  // In this chain each step runs only if the one before succeeded, and hr keeps the first failure
  // to the end.
  HRESULT hr = create(CLSID_VideoDecoder, IID_IMediaDecoder, decoder.put_void());
  if (SUCCEEDED(hr)) hr = decoder->QueryInterface(IID_IMediaFilter, b->decoder_.put_void());
  if (SUCCEEDED(hr)) hr = b->decoder_->Initialize(mirel);
  if (SUCCEEDED(hr)) hr = decoder->QueryInterface(IID_IVideoDecoderSettings, b->settings_.put_void());
  if (SUCCEEDED(hr)) hr = create(CLSID_Pictor, IID_IPictor, b->pictor_.put_void());
  if (SUCCEEDED(hr)) hr = b->pictor_->QueryInterface(IID_IMediaFilter, b->renderer_.put_void());
  if (SUCCEEDED(hr)) hr = b->renderer_->Initialize(mirel);
  if (SUCCEEDED(hr)) hr = b->pictor_->QueryInterface(IID_ISyncFilter, b->sync_.put_void());
  // Connecting comes last, since the decoder may deliver from then on and the renderer must be
  // initialised by that time.
  if (SUCCEEDED(hr)) hr = b->decoder_->ConnectTo(channel, st_video, b->renderer_.get(), &b->cookie_);
  if (FAILED(hr)) return hr;  // the destructor undoes whatever was built
  *out = std::move(b);
  return S_OK;
}

CVideoBackEnd::~CVideoBackEnd() {
  // pictor_ is null when Create failed early. Create fetches settings_ before pictor_, so a
  // pictor_ implies the settings_ that detaching writes to; that is also why settings_ is released
  // only afterwards.
  if (pictor_) DetachAllWindows();
  DisconnectDecoder();
  settings_.reset();
  sync_.reset();
  pictor_.reset();
  ReleaseElements();
}

HRESULT CVideoBackEnd::AttachWindow(HWND window, MediaParameters* params) {
  if (!window) return E_VIDEO_NO_WINDOW;
  // Zeroed defaults let the settings below be written without null tests. The renderer still gets
  // the caller's own pointer, null included.
  MediaParameters none{};
  MediaParameters* p = params ? params : &none;
  int32_t size[2] = {0, 0};
  // The rectangle decides the size if there is one: left 10, right 650, top 20 and bottom 500 give
  // 640 by 480. Otherwise the window's surface is asked, and without a surface the size stays 0 by
  // 0.
  if (p->pRect) {
    size[0] = p->pRect->right - p->pRect->left;
    size[1] = p->pRect->bottom - p->pRect->top;
  } else if (auto surface = render::FindVideoSurface(window)) {
    render::SurfaceSize s = surface->Size();
    size[0] = s.width;
    size[1] = s.height;
  }
  // The decoder gets its settings before the renderer attaches the window, so they are in place
  // when pictures are first wanted for it.
  settings_->SetParameter(vpOutputSize, size);
  settings_->SetParameter(vpTargetWindow, &window);
  settings_->SetParameter(vpHardwareAccel, &p->isHardwareAccel);
  settings_->SetParameter(vpFrameProcessingMode, &p->frameProcessingMode);
  uint32_t count = 0;
  HRESULT hr = pictor_->AttachWindow(window, &count, params);
  UpdateDemand(hr, count);
  return WindowsLeft(hr, count);
}

HRESULT CVideoBackEnd::DetachWindow(HWND window, MediaParameters* params) {
  if (!window) return E_VIDEO_NO_WINDOW;
  // Without parameters the mode goes back to 0, the same value AttachWindow uses as its default.
  uint32_t mode = params ? params->frameProcessingMode : 0;
  settings_->SetParameter(vpFrameProcessingMode, &mode);
  uint32_t count = 0;
  HRESULT hr = pictor_->DetachWindow(window, &count);
  UpdateDemand(hr, count);
  return WindowsLeft(hr, count);
}

void CVideoBackEnd::DecodeOnlyWhenShown() {
  onDemand_ = true;
  HWND* windows = nullptr;
  uint32_t count = 0;
  // The windows already attached are counted so that the switch takes effect at once: with none,
  // decoding pauses until AttachWindow reports one.
  HRESULT hr = pictor_->GetAttachedWindows(&windows, &count);
  CoTaskMemFree(windows);
  UpdateDemand(hr, count);
}

void CVideoBackEnd::UpdateDemand(HRESULT renderer, uint32_t windows) {
  // After a failed renderer call the count says nothing, so the last demand stays in force.
  if (!onDemand_ || FAILED(renderer)) return;
  // Going from two windows to one leaves this at 1; detaching the last one makes it 0.
  int32_t wanted = windows > 0 ? 1 : 0;
  settings_->SetParameter(vpPicturesWanted, &wanted);
}

HRESULT CVideoBackEnd::DetachAllWindows() {
  HWND* windows = nullptr;
  uint32_t count = 0;
  // The array is a copy that the caller frees, so detaching inside the loop does not change what
  // is being walked.
  HRESULT hr = pictor_->GetAttachedWindows(&windows, &count);
  if (FAILED(hr)) return hr;
  // This is a success code, so the first failure replaces it and later ones do not. The loop goes
  // on after a failure, so that one window cannot keep the rest attached.
  HRESULT first = S_VIDEO_NO_WINDOWS;
  for (uint32_t i = 0; i < count && windows; ++i) {
    HRESULT r = DetachWindow(windows[i], nullptr);
    if (FAILED(r) && SUCCEEDED(first)) first = r;
  }
  CoTaskMemFree(windows);
  return first;
}

HRESULT CVideoBackEnd::SaveSnapshot(const char16_t* path, const char16_t* type) {
  return pictor_ ? pictor_->SaveSnapshot(path, type) : E_FAIL;
}
HRESULT CVideoBackEnd::PreserveSnapshotFrame() { return pictor_ ? pictor_->PreserveSnapshotFrame() : E_FAIL; }
HRESULT CVideoBackEnd::DiscardSnapshotFrame() { return pictor_ ? pictor_->DiscardSnapshotFrame() : E_FAIL; }
HRESULT CVideoBackEnd::GetSnapshotTime(int64_t* pts) { return pictor_ ? pictor_->GetSnapshotTime(pts) : E_FAIL; }
// Goes to the decoder's settings, not to the renderer.
HRESULT CVideoBackEnd::Pause(int32_t pause) { return settings_->SetParameter(vpPause, &pause); }

HRESULT CAudioBackEnd::Create(const ElementCreator& create, IMirel* mirel, uint16_t channel,
                              std::unique_ptr<CAudioBackEnd>* out) {
  out->reset();
  std::unique_ptr<CAudioBackEnd> b(new CAudioBackEnd(channel));
  ComPtr<IMediaDecoder> decoder;
  HRESULT hr = create(CLSID_AudioDecoder, IID_IMediaDecoder, decoder.put_void());
  if (SUCCEEDED(hr)) hr = decoder->QueryInterface(IID_IMediaFilter, b->decoder_.put_void());
  if (SUCCEEDED(hr)) hr = b->decoder_->Initialize(mirel);
  if (SUCCEEDED(hr)) hr = create(CLSID_Sonara, IID_ISonara, b->sonara_.put_void());
  if (SUCCEEDED(hr)) hr = b->sonara_->QueryInterface(IID_IMediaFilter, b->renderer_.put_void());
  if (SUCCEEDED(hr)) hr = b->renderer_->Initialize(mirel);
  // InitializeGraph makes this clock the master of the video's synchronisation, so a renderer
  // without one fails the whole back end.
  if (SUCCEEDED(hr)) hr = b->sonara_->QueryInterface(IID_IClock, b->clock_.put_void());
  if (SUCCEEDED(hr)) hr = b->decoder_->ConnectTo(channel, st_audio, b->renderer_.get(), &b->cookie_);
  if (FAILED(hr)) return hr;
  *out = std::move(b);
  return S_OK;
}

CAudioBackEnd::~CAudioBackEnd() {
  DisconnectDecoder();
  // These are further references to the renderer's object; they go before ReleaseElements drops
  // the last one held here.
  clock_.reset();
  sonara_.reset();
  ReleaseElements();
}

// ---------------------------------------------------------------- graph
CFlowgate::CFlowgate() = default;

CFlowgate::~CFlowgate() {
  // The back ends go before mirel_, with which their decoders and renderers were initialised.
  audio_.reset();
  video_.reset();
  source_.reset();
  archive_.reset();
  recorderFilter_.reset();
  mirel_.reset();
}

HRESULT CFlowgate::CreateElement(REFCLSID clsid, REFIID riid, void** ppv) { return CreateInProc(clsid, riid, ppv); }

HRESULT CFlowgate::Initialize(uint16_t channel) { return InitializeGraph(channel, true); }
// Without sound there is no audio back end, so GetMute and SetMute answer E_MEDIA_NOT_INITIALIZED
// on a preview graph.
HRESULT CFlowgate::InitializePreview(uint16_t channel) { return InitializeGraph(channel, false); }

HRESULT CFlowgate::InitializeGraph(uint16_t channel, bool withAudio) {
  std::lock_guard g(streamLock_);
  // A graph is built at most once. The channel number is stored before anything can fail, so it
  // alone is enough to refuse a second attempt.
  if (video_ || audio_ || mirel_ || channelId_ != kNoChannel) return E_FAIL;
  channelId_ = channel;
  HRESULT hr = CreateElement(CLSID_Mirel, IID_IMirel, mirel_.put_void());
  if (FAILED(hr)) return hr;
  ElementCreator create = [this](REFCLSID c, REFIID i, void** p) { return CreateElement(c, i, p); };
  // Held as locals, so that an early return destroys whatever was built and the members stay
  // empty.
  std::unique_ptr<CVideoBackEnd> video;
  std::unique_ptr<CAudioBackEnd> audio;
  hr = CVideoBackEnd::Create(create, mirel_.get(), channel, &video);
  if (SUCCEEDED(hr) && withAudio) hr = CAudioBackEnd::Create(create, mirel_.get(), channel, &audio);
  // Video follows the sound's clock; a preview graph gets no master clock here.
  if (SUCCEEDED(hr) && audio) hr = video->Sync()->SetMasterClock(audio->Clock());
  if (FAILED(hr)) return hr;  // the graph stays refused: a later Initialize answers E_FAIL
  // Taken only for the handover, after streamLock_. Window calls made during the build therefore
  // do not wait for it but answer E_MEDIA_NOT_INITIALIZED.
  std::lock_guard w(windowLock_);
  video_ = std::move(video);
  audio_ = std::move(audio);
  return S_OK;
}

HRESULT CFlowgate::AttachVideoWindow(HWND hWindow, MediaParameters* mediaParam) {
  std::lock_guard g(windowLock_);
  if (!hWindow) return E_VIDEO_NO_WINDOW;
  if (!video_) return E_MEDIA_NOT_INITIALIZED;
  // Fold hides the difference between windows left and no windows left; callers of the graph see
  // S_OK for both.
  return Fold(video_->AttachWindow(hWindow, mediaParam));
}

HRESULT CFlowgate::DetachVideoWindow(HWND hWindow, MediaParameters* mediaParam) {
  std::lock_guard g(windowLock_);
  if (!hWindow) return E_VIDEO_NO_WINDOW;
  if (!video_) return E_MEDIA_NOT_INITIALIZED;
  return Fold(video_->DetachWindow(hWindow, mediaParam));
}

HRESULT CFlowgate::DetachAllVideoWindows() {
  std::lock_guard g(windowLock_);
  if (!video_) return E_MEDIA_NOT_INITIALIZED;
  return Fold(video_->DetachAllWindows());
}

HRESULT CFlowgate::GetMute(int32_t* pIsMute) {
  std::lock_guard g(windowLock_);
  if (!pIsMute) return E_POINTER;
  if (!audio_) return E_MEDIA_NOT_INITIALIZED;
  return audio_->Sonara()->GetMute(pIsMute);
}

HRESULT CFlowgate::SetMute(int32_t bIsMute) {
  std::lock_guard g(windowLock_);
  if (!audio_) return E_MEDIA_NOT_INITIALIZED;
  return audio_->Sonara()->SetMute(bIsMute);
}

HRESULT CFlowgate::SaveSnapshot(const char16_t* FilePath, const char16_t* FileType) {
  std::lock_guard g(windowLock_);
  if (!FilePath || !FileType) return E_POINTER;
  if (!video_) return E_FAIL;
  return video_->SaveSnapshot(FilePath, FileType);
}

HRESULT CFlowgate::PreserveSnapshotFrame() {
  std::lock_guard g(windowLock_);
  return video_ ? video_->PreserveSnapshotFrame() : E_FAIL;
}

HRESULT CFlowgate::DiscardSnapshotFrame() {
  std::lock_guard g(windowLock_);
  return video_ ? video_->DiscardSnapshotFrame() : E_FAIL;
}

HRESULT CFlowgate::GetSnapshotTime(int64_t* pts) {
  // Null is refused before the time is preset to -1, so a graph without video fails with -1 stored
  // and not with an old value.
  if (!pts) return E_POINTER;
  *pts = -1;
  std::lock_guard g(windowLock_);
  return video_ ? video_->GetSnapshotTime(pts) : E_FAIL;
}

// Without the stream lock: pausing must not wait behind a window operation. The
// back end lives as long as the graph, so reading the pointer is safe once set.
HRESULT CFlowgate::PauseVideo(int32_t bPause, EPauseType) {
  // The pause type has no influence, and the audio back end is not touched.
  CVideoBackEnd* video = video_.get();
  return video ? video->Pause(bPause) : E_MEDIA_NOT_INITIALIZED;
}

}  // namespace flowgate
