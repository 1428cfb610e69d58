#include "Com/Layout/kelGuiLayoutBasic/live/BaseLiveHost.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/BackgroundThreads.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/LayoutPageList.h"

namespace live {

CBaseLiveHost::CBaseLiveHost(const layout::Services& services)
    : CStreamsLiveHost(services.live, &services.devices->Devices(), &services.settings->ChannelStates()),
      services_(services) {}

CBaseLiveHost::~CBaseLiveHost() = default;

int32_t CBaseLiveHost::LayoutPage(int32_t layout) const { return std::max(0, services_.settings->Pages().GetPageIndex(layout)); }
void CBaseLiveHost::KeepLayoutPage(int32_t layout, int32_t page) { services_.settings->Pages().SetPageIndex(layout, page); }
void CBaseLiveHost::KeepFocus(int32_t cell) { keptFocus_ = cell; }
int32_t CBaseLiveHost::KeptFocus() const { return keptFocus_; }
void CBaseLiveHost::QueueCameraQuery(int32_t channel) { services_.devices->QueueCameraQuery(channel); }
void CBaseLiveHost::ListenCameraAudio(__lsCamAudioStateListener* listener) {
  services_.devices->QueryWorker().SetListener(&services_.devices->Facade(), listener);
}
HRESULT CBaseLiveHost::ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b,
                                             uint64_t c) {
  return services_.devices->ExecDeviceDataCommand(sender, command, a, b, static_cast<int32_t>(c), 0);
}
CameraHttpApiFacade* CBaseLiveHost::Facade() { return &services_.devices->Facade(); }
int64_t CBaseLiveHost::ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t displayMs, int64_t key) {
  return services_.shell->ShowFloatingMessage(title, stringId, 0, displayMs, key, true);
}

}  // namespace live
