/*
 * Forwards the tiles' requests to two collaborators: streams, video windows, sound and the pop-up
 * state go to streams_, while the camera list and its cell numbers go to devices_. Results come
 * back unchanged, so the tiles see the collaborators' own error codes. The pointers are used
 * without a null test and have to be set for as long as the host is in use.
 */
#include "Com/Layout/kelGuiLayoutBasic/live/StreamsLiveHost.h"

#include "Com/Layout/kelGuiLayoutBasic/base/ILiveVideo.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"

namespace live {

CStreamsLiveHost::CStreamsLiveHost(layout::ILiveVideo* streams, CDeviceDataMgr* devices, ChannelStateMap* states)
    : streams_(streams), devices_(devices), states_(states) {}

CStreamsLiveHost::~CStreamsLiveHost() = default;

// The list is handed on by reference, so a caller walking it sees the changes that SetDeviceCells
// makes meanwhile.
const std::deque<DeviceRecord>& CStreamsLiveHost::Devices() const { return devices_->GetDeviceList(); }
const DeviceRecord* CStreamsLiveHost::FindDevice(int32_t device) const { return devices_->FindDevice(device); }
HRESULT CStreamsLiveHost::AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) {
  return streams_->AddLiveStream(channel, device, startRecording);
}
HRESULT CStreamsLiveHost::RemoveLiveStream(int32_t channel) { return streams_->RemoveLiveStream(channel); }
HRESULT CStreamsLiveHost::OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect,
                                       int32_t kind) {
  return streams_->OpenLiveView(show, channel, device, window, rect, kind);
}
HRESULT CStreamsLiveHost::AttachVideoWindow(HWND window, int32_t channel) {
  return streams_->AttachVideoWindow(window, channel);
}
HRESULT CStreamsLiveHost::DetachVideoWindow(HWND window, int32_t channel) {
  return streams_->DetachVideoWindow(window, channel);
}
int32_t CStreamsLiveHost::SelectAudioChannel(int32_t channel) { return streams_->SelectAudioChannel(channel); }
int32_t CStreamsLiveHost::ReleaseAudioChannel() { return streams_->ReleaseAudioChannel(); }
// The number may hold two cells, with the second one in the upper 16 bits: cell 5 with cell 33 is
// 33 * 65536 + 5 = 2162693. It is passed on as it stands.
void CStreamsLiveHost::SetDeviceCells(int32_t device, int32_t cells) { devices_->SetDeviceCells(device, cells); }
void CStreamsLiveHost::SetPopupShown(bool shown) { streams_->SetPopupShown(shown); }

}  // namespace live
