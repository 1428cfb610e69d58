#include "Com/Layout/kelGuiLayoutBasic/live/BaseLiveHost.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/Base.h"

namespace live {

CBaseLiveHost::CBaseLiveHost(CBase* base)
    : CStreamsLiveHost(&base->Live(), &base->Devices(), &base->ChannelStates()), base_(base) {}

CBaseLiveHost::~CBaseLiveHost() = default;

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
