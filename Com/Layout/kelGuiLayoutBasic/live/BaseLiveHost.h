// The live tiles' host inside the layout component: the tiles ask the component object
// for the camera list, the streams, the pictures, the audible channel and the sound
// states it keeps in "PlaySndState"; the page of each layout (kept across runs) and the
// view's focused cell while the view changes layout or page.
//
//   live::CBaseLiveHost host(base);          // base: the layout component object
//   live::CLiveWndMgr tiles(&host);
//   base->AddDeviceDataListener(&tiles);
//
// GUI thread.
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/live/LiveHost.h"

class CBase;

namespace live {

class CBaseLiveHost : public ILiveHost {
 public:
  explicit CBaseLiveHost(CBase* base);
  ~CBaseLiveHost() override;

  const std::deque<DeviceRecord>& Devices() const override;
  const DeviceRecord* FindDevice(int32_t device) const override;
  HRESULT AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) override;
  HRESULT RemoveLiveStream(int32_t channel) override;
  HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect, int32_t kind) override;
  HRESULT AttachVideoWindow(HWND window, int32_t channel) override;
  HRESULT DetachVideoWindow(HWND window, int32_t channel) override;
  int32_t SelectAudioChannel(int32_t channel) override;
  int32_t ReleaseAudioChannel() override;
  ChannelStateMap* SoundStates() override;
  void SetDeviceCells(int32_t device, int32_t cells) override;
  void SetPopupShown(bool shown) override;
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
