/*
 * Turns tile requests into calls on the channel manager, addressing a stream by channel number and
 * always as the primary live one. A stream has to be added under a channel before its flowgate can
 * be fetched, and pictures and sound both go through that flowgate. Each call fetches the flowgate
 * anew and drops it on return, so no picture state is kept here. The one state kept between calls
 * is the audible channel, 0 for none, and its changes are posted as events.
 */
#include "Com/Layout/kelGuiLayoutBasic/live/LiveStreams.h"

#include "common/media/stream_control.h"
#include "common/spine/MsgIds.h"
#include "platform/win/trace.h"

namespace live {

CLiveStreams::CLiveStreams(CDeviceDataMgr* devices, IChannelManager* streams, ChannelStateMap* states)
    : devices_(devices), streams_(streams), states_(states) {
  if (events_.ConnectHub() == S_OK) events_.Register(0, u"LiveStreams", &events_);
}

// Silences the player directly instead of through ReleaseAudioChannel, so no released event is
// posted during destruction.
CLiveStreams::~CLiveStreams() { audio_.Select(0, nullptr); }

HRESULT CLiveStreams::AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) {
  const DeviceRecord* d = devices_->FindDevice(device);
  if (!d) return CDeviceDataMgr::kErrNotFound;
  const char16_t* address = d->StreamAddress();
  if (!address) return CDeviceDataMgr::kErrNotFound;
  if (!streams_) return E_POINTER;
  // Allocated only after the checks above, so the early returns have no string to free.
  BSTR url = SysAllocString(address);
  // Muted: the sound of a camera goes only to the audio player, for the audible one.
  const HRESULT hr = streams_->AddLiveStream(static_cast<uint16_t>(channel), ePrimaryLiveStream, url, UDPFirst,
                                             startRecording, 1, 10, 1, 5, 15, 0);
  SysFreeString(url);
  // Positive success codes are folded into S_OK, so callers may compare with S_OK.
  return hr < 0 ? hr : S_OK;
}

HRESULT CLiveStreams::RemoveLiveStream(int32_t channel) {
  if (!streams_) return E_POINTER;
  // The sound tap must let go of the flowgate before its stream is removed.
  if (channel == audible_) ReleaseAudioChannel();
  const HRESULT hr = streams_->RemoveStream(static_cast<uint16_t>(channel), ePrimaryLiveStream);
  return hr < 0 ? hr : S_OK;
}

HRESULT CLiveStreams::OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect,
                                   int32_t kind) {
  const DeviceRecord* d = devices_->FindDevice(device);
  if (!d) return CDeviceDataMgr::kErrNotFound;
  if (show && !d->StreamAddress()) {
    devices_->MarkChannel(d->row.iChlId, 0);
    return CDeviceDataMgr::kErrNotFound;
  }
  if (!streams_) return E_POINTER;
  ComPtr<IFlowgate> flowgate;
  const HRESULT got = streams_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put());
  // Hiding without a flowgate gives 1, a success code, as there is no picture to detach; showing
  // gives the failure, or E_POINTER when the call succeeded but returned null.
  if (FAILED(got) || !flowgate) return show ? (FAILED(got) ? got : E_POINTER) : 1;
  MediaParameters params{};
  params.pRect = show ? rect : nullptr;
  params.mediaType = kind == 2 ? 3 : 0;
  if (!show) return flowgate->DetachVideoWindow(window, &params);
  devices_->MarkChannel(d->row.iChlId, 1);
  return flowgate->AttachVideoWindow(window, &params);
}

HRESULT CLiveStreams::AttachVideoWindow(HWND window, int32_t channel) {
  if (!streams_) return E_POINTER;
  ComPtr<IFlowgate> flowgate;
  const HRESULT got = streams_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put());
  if (FAILED(got) || !flowgate) return FAILED(got) ? got : E_POINTER;
  MediaParameters params{};
  return flowgate->AttachVideoWindow(window, &params);
}

// Unlike attaching, a missing manager or flowgate yields 1, which FAILED() does not treat as an
// error.
HRESULT CLiveStreams::DetachVideoWindow(HWND window, int32_t channel) {
  if (!streams_) return 1;
  ComPtr<IFlowgate> flowgate;
  if (FAILED(streams_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put())) || !flowgate)
    return 1;
  MediaParameters params{};
  return flowgate->DetachVideoWindow(window, &params);
}

void CLiveStreams::PostAudio(uint32_t type, int32_t channel) {
  UserEventBody body{};
  body.kind = kUserEventAudioChannel;
  body.u.channel = channel;
  events_.SendEventRecord(type, body, 0);
}

// Going from channel 3 to 5 posts released with 0, then selected with 5; choosing 5 again posts
// only selected. A failed tap is just logged: the channel still becomes the audible one.
int32_t CLiveStreams::SelectAudioChannel(int32_t channel) {
  if (audible_ > 0 && audible_ != channel) ReleaseAudioChannel();
  ComPtr<IFlowgate> flowgate;
  if (streams_) streams_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put());
  const HRESULT hr = audio_.Select(channel, flowgate.get());
  if (FAILED(hr))
    trace::Write(trace::kWarn, "LiveStreams: channel %d: its sound cannot be tapped (0x%08X)", int(channel),
                 unsigned(hr));
  audible_ = channel;
  PostAudio(kXEvtAudioChannelSelected, channel);
  return 1;
}

// Returns the channel that was audible, or 0, and posts the event even when there was none.
int32_t CLiveStreams::ReleaseAudioChannel() {
  const int32_t previous = audible_;
  audio_.Select(0, nullptr);
  audible_ = 0;
  PostAudio(kXEvtAudioChannelReleased, 0);
  return previous;
}

}  // namespace live
