// The live tiles' host over a stream-control channel manager: the cameras of a device
// list, their primary live streams, their pictures in the tiles, the audible channel
// (its sound tapped to the audio player, its selection told on the event hub) and the
// stored sound states. The layout component uses the same calls of its own object; the
// live view's tests and tools use this one.
//
//   live::CLiveStreams host(&devices, channelManager, &states);
//   host.SetAudioPlayer(player);                 // may stay null: nothing is heard
//   live::CLiveWndMgr tiles(&host);
//
// GUI thread.
#pragma once
#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/core/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveAudio.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveHost.h"
#include "common/evtclient/EvtClient.h"

struct IChannelManager;
struct IkaFilter;

namespace live {

class CLiveStreams : public ILiveHost {
 public:
  CLiveStreams(CDeviceDataMgr* devices, IChannelManager* streams, ChannelStateMap* states);
  ~CLiveStreams() override;

  void SetAudioPlayer(IkaFilter* player) { audio_.SetPlayer(player); }
  int32_t AudibleChannel() const { return audible_; }

  const std::deque<DeviceRecord>& Devices() const override { return devices_->GetDeviceList(); }
  const DeviceRecord* FindDevice(int32_t device) const override { return devices_->FindDevice(device); }
  HRESULT AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) override;
  HRESULT RemoveLiveStream(int32_t channel) override;
  HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect, int32_t kind) override;
  HRESULT AttachVideoWindow(HWND window, int32_t channel) override;
  HRESULT DetachVideoWindow(HWND window, int32_t channel) override;
  int32_t SelectAudioChannel(int32_t channel) override;
  int32_t ReleaseAudioChannel() override;
  ChannelStateMap* SoundStates() override { return states_; }
  void SetDeviceCells(int32_t device, int32_t cells) override { devices_->SetDeviceCells(device, cells); }

 private:
  class Poster : public XEvt::CkaEvtMgr {
   public:
    Poster() = default;
    ~Poster() override { Disconnect(); }
  };
  void PostAudio(uint32_t type, int32_t channel);

  CDeviceDataMgr* devices_;
  ComPtr<IChannelManager> streams_;
  ChannelStateMap* states_;
  CLiveAudio audio_;
  Poster events_;
  int32_t audible_ = 0;
};

}  // namespace live
