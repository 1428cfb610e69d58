// The live tiles' host inside the layout component: the camera list, the streams, the
// pictures, the audible channel and the sound states it keeps in "PlaySndState" come from
// the component's own live streams (CStreamsLiveHost over its live video); the page of each
// layout (kept across runs) from its settings, the view's focused cell while the view changes
// layout or page, the camera questions from its devices and the floating messages from its shell.
//
//   live::CBaseLiveHost host(services);      // the layout component's narrow interfaces
//   live::CLiveWndMgr tiles(&host);
//   services.devices->AddDeviceDataListener(&tiles);
//
// GUI thread.
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/live/StreamsLiveHost.h"

namespace live {

class CBaseLiveHost : public CStreamsLiveHost {
 public:
  // Every member of services but the updates is used.
  explicit CBaseLiveHost(const layout::Services& services);
  ~CBaseLiveHost() override;

  int32_t LayoutPage(int32_t layout) const override;
  void KeepLayoutPage(int32_t layout, int32_t page) override;
  void KeepFocus(int32_t cell) override;
  int32_t KeptFocus() const override;
  void QueueCameraQuery(int32_t channel) override;
  void ListenCameraAudio(__lsCamAudioStateListener* listener) override;
  HRESULT ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b,
                                uint64_t c = 0) override;
  CameraHttpApiFacade* Facade() override;
  int64_t ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t displayMs, int64_t key) override;

 private:
  layout::Services services_;
  int32_t keptFocus_ = -1;
};

}  // namespace live
