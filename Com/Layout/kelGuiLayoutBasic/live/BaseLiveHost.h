// The live tiles' host inside the layout component: the camera list, the streams, the
// pictures, the audible channel and the sound states it keeps in "PlaySndState" come from
// the component's own live streams (CStreamsLiveHost over CBase::Live()); the page of each
// layout (kept across runs), the view's focused cell while the view changes layout or page,
// the camera questions and the floating messages from the component object.
//
//   live::CBaseLiveHost host(base);          // base: the layout component object
//   live::CLiveWndMgr tiles(&host);
//   base->AddDeviceDataListener(&tiles);
//
// GUI thread.
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/live/StreamsLiveHost.h"

class CBase;

namespace live {

class CBaseLiveHost : public CStreamsLiveHost {
 public:
  explicit CBaseLiveHost(CBase* base);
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
  CBase* base_;
  int32_t keptFocus_ = -1;
};

}  // namespace live
