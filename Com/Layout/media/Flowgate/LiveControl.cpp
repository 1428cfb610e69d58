#include "Com/Layout/media/Flowgate/LiveControl.h"

#include "Com/Layout/media/Flowgate/FlowgateClasses.h"
#include "platform/win/trace.h"

namespace flowgate {

CLiveControl::CLiveControl() = default;

CLiveControl::~CLiveControl() {
  CloseSource();
  watch_->SetForward(nullptr);
  eventSink_.reset();
}

void CLiveControl::CloseSource() {
  std::lock_guard g(streamLock_);
  if (!rtsp_) return;
  watch_->Watch(nullptr);
  if (source_) {
    if (audioCookie_ != kNoCookie) source_->Disconnect(audioCookie_);
    if (videoCookie_ != kNoCookie) source_->Disconnect(videoCookie_);
    if (audioTapCookie_ != kNoCookie) source_->Disconnect(audioTapCookie_);
  }
  audioCookie_ = videoCookie_ = audioTapCookie_ = kNoCookie;
  rtsp_.reset();
}

HRESULT CLiveControl::Initialize(uint16_t ChannelID) {
  HRESULT hr = CFlowgate::Initialize(ChannelID);
  if (SUCCEEDED(hr)) {
    std::lock_guard g(windowLock_);
    // A live stream's pictures are decoded only while a window shows them: recording and
    // sound need none, and decoding every camera nobody watches would cost most of the CPU.
    if (video_) video_->DecodeOnlyWhenShown();
  }
  return hr;
}

HRESULT CLiveControl::OpenChannel(BSTR ConnectionString, eConnectionType ConnectionType, uint32_t ConnectionTimeout,
                                  int32_t bAutoReconnect, uint32_t, uint32_t) {
  std::lock_guard g(streamLock_);
  if (rtsp_) return E_FAIL;
  if (!mirel_ || !video_ || !audio_) return E_MEDIA_NOT_INITIALIZED;

  // Built in locals and stored only once every step succeeded: a failure leaves
  // the graph as it was, so the channel can be opened again.
  ComPtr<IRillwayLive555> created;
  ComPtr<IRTSPManager> rtsp;
  ComPtr<IMediaFilter> source;
  uint32_t audioCookie = kNoCookie, videoCookie = kNoCookie, recorderCookie = kNoCookie;
  auto undo = [&](HRESULT hr) {
    watch_->Watch(nullptr);
    if (source) {
      if (recorderCookie != kNoCookie) source->Disconnect(recorderCookie);
      if (videoCookie != kNoCookie) source->Disconnect(videoCookie);
      if (audioCookie != kNoCookie) source->Disconnect(audioCookie);
    }
    return hr;  // releasing the locals stops the source
  };

  HRESULT hr = CreateElement(CLSID_RillwayLive555, IID_IRillwayLive555, created.put_void());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = created->QueryInterface(IID_IRTSPManager, rtsp.put_void()))) return hr;
  if (FAILED(hr = created->QueryInterface(IID_IMediaFilter, source.put_void()))) return hr;
  if (FAILED(hr = source->Initialize(mirel_.get()))) return hr;
  // The sink goes in before the connection starts, so its first events are not missed.
  ComPtr<IRTSPStreamState> state;
  created->QueryInterface(IID_IRTSPStreamState, state.put_void());
  watch_->Watch(state.get());  // the source outlives nothing the watch keeps: it is told when it goes
  if (FAILED(hr = rtsp->SetChannelEventSink(watch_.get()))) {
    watch_->Watch(nullptr);
    return hr;
  }
  // The decoders and the recorder listen before the camera is asked: a camera answers PLAY in
  // milliseconds and sends its key picture at once, and what comes before a listener is dropped
  // (the picture, then a whole key interval, lost to the view and to the recording).
  if (FAILED(hr = source->ConnectTo(channelId_, st_audio, audio_->Decoder(), &audioCookie))) return undo(hr);
  if (FAILED(hr = source->ConnectTo(channelId_, st_video, video_->Decoder(), &videoCookie))) return undo(hr);
  if (recorderFilter_ &&
      FAILED(hr = source->ConnectTo(channelId_, st_video_audio, recorderFilter_.get(), &recorderCookie)))
    return undo(hr);
  hr = rtsp->OpenChannel(channelId_, ConnectionString, ConnectionType, bAutoReconnect,
                         static_cast<int32_t>(ConnectionTimeout), 0);
  if (FAILED(hr)) return undo(hr);

  rtsp_ = std::move(rtsp);
  source_ = std::move(source);
  audioCookie_ = audioCookie;
  videoCookie_ = videoCookie;
  if (recorderCookie != kNoCookie) recorderCookie_ = recorderCookie;
  ConnectTapToSource();
  return S_OK;
}

HRESULT CLiveControl::SetChannelEventSink(IChannelEventSink* pChannelEventSink) {
  std::lock_guard g(streamLock_);
  if (!pChannelEventSink) return E_POINTER;
  if (eventSink_.get() != pChannelEventSink) eventSink_ = ComPtr<IChannelEventSink>(pChannelEventSink);
  // The source keeps the watch as its sink; the watch passes its events on.
  watch_->SetForward(pChannelEventSink);
  return S_OK;
}

// The RTSP connection keeps running; only the decoders stop receiving.
HRESULT CLiveControl::SimpleDisconnect() {
  std::lock_guard g(streamLock_);
  if (!rtsp_ || !source_) return S_OK;
  if (audioCookie_ != kNoCookie) source_->Disconnect(audioCookie_);
  if (videoCookie_ != kNoCookie) source_->Disconnect(videoCookie_);
  audioCookie_ = videoCookie_ = kNoCookie;
  return S_OK;
}

// Connects again what SimpleDisconnect took away; a connection still in place is
// left as it is (a decoder takes one source).
HRESULT CLiveControl::SimpleConnectTo() {
  std::lock_guard g(streamLock_);
  if (!rtsp_ || !source_) return S_OK;
  HRESULT hr = S_OK;
  if (audioCookie_ == kNoCookie) {
    uint32_t cookie = kNoCookie;
    hr = source_->ConnectTo(channelId_, st_audio, audio_->Decoder(), &cookie);
    if (FAILED(hr)) return hr;
    audioCookie_ = cookie;
  }
  if (videoCookie_ == kNoCookie) {
    uint32_t cookie = kNoCookie;
    hr = source_->ConnectTo(channelId_, st_video, video_->Decoder(), &cookie);
    if (FAILED(hr)) return hr;
    videoCookie_ = cookie;
  }
  return S_OK;
}

HRESULT CLiveControl::QueryStreamState(stream_type_t streamType, eStreamState* pState, BSTR* pCodecName) {
  if (pCodecName) *pCodecName = nullptr;
  std::lock_guard g(streamLock_);
  if (!rtsp_) return E_MEDIA_NOT_INITIALIZED;
  ComPtr<IRTSPStreamState> state;
  if (FAILED(rtsp_->QueryInterface(IID_IRTSPStreamState, state.put_void()))) return E_NOTIMPL;
  return state->QueryStreamState(streamType, pState, pCodecName);
}

HRESULT CLiveControl::QueryRecordedStreams(stream_type_t* pStreamTypes) {
  std::lock_guard g(streamLock_);
  if (!rtsp_) return E_MEDIA_NOT_INITIALIZED;
  ComPtr<IRTSPStreamState> state;
  if (FAILED(rtsp_->QueryInterface(IID_IRTSPStreamState, state.put_void()))) return E_NOTIMPL;
  return state->QueryRecordedStreams(pStreamTypes);
}

void CLiveControl::ConnectTapToSource() {
  if (!audioTap_ || !rtsp_ || !source_ || audioTapCookie_ != kNoCookie) return;
  uint32_t cookie = kNoCookie;
  const HRESULT hr = source_->ConnectTo(channelId_, st_audio, audioTap_.get(), &cookie);
  if (FAILED(hr)) {
    TRELO_TRACE(trace::kWarn, "channel %u: the audio tap was not connected (0x%08X)", unsigned(channelId_),
                unsigned(hr));
    return;
  }
  audioTapCookie_ = cookie;
}

HRESULT CLiveControl::ConnectAudioTap(IMediaFilter* tap) {
  if (!tap) return E_POINTER;
  std::lock_guard g(streamLock_);
  if (audioTap_.get() == tap) return S_OK;
  if (source_ && audioTapCookie_ != kNoCookie) source_->Disconnect(audioTapCookie_);
  audioTapCookie_ = kNoCookie;
  audioTap_ = ComPtr<IMediaFilter>(tap);
  if (!rtsp_ || !source_) return S_OK;  // connected when the channel opens
  uint32_t cookie = kNoCookie;
  const HRESULT hr = source_->ConnectTo(channelId_, st_audio, tap, &cookie);
  if (FAILED(hr)) {
    audioTap_.reset();
    return hr;
  }
  audioTapCookie_ = cookie;
  return S_OK;
}

HRESULT CLiveControl::DisconnectAudioTap() {
  std::lock_guard g(streamLock_);
  // The source's Disconnect ends the tap's delivery before it returns.
  if (source_ && audioTapCookie_ != kNoCookie) source_->Disconnect(audioTapCookie_);
  audioTapCookie_ = kNoCookie;
  audioTap_.reset();
  return S_OK;
}

HRESULT CreateLiveControl(REFIID riid, void** ppv) { return CCOMLiveControl::CreateInstance(riid, ppv); }

}  // namespace flowgate
