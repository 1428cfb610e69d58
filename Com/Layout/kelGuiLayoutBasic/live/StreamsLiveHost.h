// The live tiles' host over the layout component's own live streams (layout::LiveStreams,
// the collaborator CBase hands out as layout::ILiveVideo): the cameras of
// a device list, their primary live streams, their pictures in the tiles, the audible
// channel and the stored sound states. CBaseLiveHost adds what needs the whole component;
// the live view's tests and tools use this one over the same product code.
//
//   layout::LiveStreams streams(devices, settings, events);
//   streams.OpenArchive(folder, maximumBytes);
//   live::CStreamsLiveHost host(&streams, &devices, &states);
//   live::CLiveWndMgr tiles(&host);
//
// GUI thread (the contract of each operation: base/LiveStreams.h).
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/live/LiveHost.h"

class CDeviceDataMgr;
namespace layout {
class ILiveVideo;
}

namespace live {

class CStreamsLiveHost : public ILiveHost {
 public:
  // All three outlive the host.
  CStreamsLiveHost(layout::ILiveVideo* streams, CDeviceDataMgr* devices, ChannelStateMap* states);
  ~CStreamsLiveHost() override;

  const std::deque<DeviceRecord>& Devices() const override;
  const DeviceRecord* FindDevice(int32_t device) const override;
  HRESULT AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) override;
  HRESULT RemoveLiveStream(int32_t channel) override;
  HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect, int32_t kind) override;
  HRESULT AttachVideoWindow(HWND window, int32_t channel) override;
  HRESULT DetachVideoWindow(HWND window, int32_t channel) override;
  int32_t SelectAudioChannel(int32_t channel) override;
  int32_t ReleaseAudioChannel() override;
  ChannelStateMap* SoundStates() override { return states_; }
  void SetDeviceCells(int32_t device, int32_t cells) override;
  void SetPopupShown(bool shown) override;

 protected:
  layout::ILiveVideo* streams_;
  CDeviceDataMgr* devices_;
  ChannelStateMap* states_;
};

}  // namespace live
