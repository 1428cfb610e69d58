#include "Com/Layout/kelGuiLayoutBasic/live/BaseLiveHost.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/Base.h"

namespace live {

CBaseLiveHost::CBaseLiveHost(CBase* base) : base_(base) {}

CBaseLiveHost::~CBaseLiveHost() = default;

const std::deque<DeviceRecord>& CBaseLiveHost::Devices() const { return base_->GetDeviceList(); }
const DeviceRecord* CBaseLiveHost::FindDevice(int32_t device) const { return base_->FindDeviceById(device); }
HRESULT CBaseLiveHost::AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) {
  return base_->AddLiveStream(channel, device, startRecording);
}
HRESULT CBaseLiveHost::RemoveLiveStream(int32_t channel) { return base_->RemoveLiveStream(channel); }
HRESULT CBaseLiveHost::OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect,
                                    int32_t kind) {
  return base_->OpenLiveView(show, channel, device, window, rect, kind);
}
HRESULT CBaseLiveHost::AttachVideoWindow(HWND window, int32_t channel) {
  return base_->AttachVideoWindow(window, channel);
}
HRESULT CBaseLiveHost::DetachVideoWindow(HWND window, int32_t channel) {
  return base_->DetachVideoWindow(window, channel);
}
int32_t CBaseLiveHost::SelectAudioChannel(int32_t channel) { return base_->SelectAudioChannel(channel); }
int32_t CBaseLiveHost::ReleaseAudioChannel() { return base_->ReleaseAudioChannel(); }
ChannelStateMap* CBaseLiveHost::SoundStates() { return &base_->ChannelStates(); }
void CBaseLiveHost::SetDeviceCells(int32_t device, int32_t cells) { base_->Devices().SetDeviceCells(device, cells); }
void CBaseLiveHost::SetPopupShown(bool shown) { base_->renderPopup.store(shown ? 1 : 0); }
int32_t CBaseLiveHost::LayoutPage(int32_t layout) const { return std::max(0, base_->GetLayoutPageIndex(layout)); }
void CBaseLiveHost::KeepLayoutPage(int32_t layout, int32_t page) { base_->SetLayoutPageIndex(layout, page); }
void CBaseLiveHost::KeepFocus(int32_t cell) { keptFocus_ = cell; }
int32_t CBaseLiveHost::KeptFocus() const { return keptFocus_; }
void CBaseLiveHost::QueueCameraQuery(int32_t channel) { base_->QueueCameraQuery(channel); }
void CBaseLiveHost::ListenCameraAudio(__lsCamAudioStateListener* listener) {
  base_->QueryWorker().SetListener(&base_->Facade(), listener);
}
HRESULT CBaseLiveHost::ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b,
                                             uint64_t c) {
  return base_->ExecDeviceDataCommand(sender, command, a, b, static_cast<int32_t>(c), 0);
}
CameraHttpApiFacade* CBaseLiveHost::Facade() { return &base_->Facade(); }
int64_t CBaseLiveHost::ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t displayMs, int64_t key) {
  return base_->ShowFloatingMessage(title, stringId, 0, displayMs, key, true);
}

}  // namespace live
