// What the live tiles ask of the layout component: the camera list, the live streams
// of stream control, the pictures in a tile, the audible channel and the stored sound
// states. CStreamsLiveHost (StreamsLiveHost.h) implements it over the component's live
// streams; CBaseLiveHost (BaseLiveHost.h) adds what needs the whole component object.
//
// GUI thread.
#pragma once
#include <cstdint>
#include <deque>

#include "platform/com/com.h"

struct DeviceRecord;
class CameraHttpApiFacade;
struct __kaslIMsgListener;
struct __lsCamAudioStateListener;
class ChannelStateMap;

namespace live {

class ILiveHost {
 public:
  virtual ~ILiveHost() = default;
  virtual const std::deque<DeviceRecord>& Devices() const = 0;
  virtual const DeviceRecord* FindDevice(int32_t device) const = 0;
  // 4312 without a device or stream address; a negative stream-control result; else 0.
  virtual HRESULT AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) = 0;
  virtual HRESULT RemoveLiveStream(int32_t channel) = 0;
  // Shows (show 1) or stops (0) the channel's pictures in the window; rect non-null renders
  // small (the tile is not on the current page). Non-zero when nothing will be shown.
  virtual HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect,
                               int32_t kind) = 0;
  // Attach, detach (and OpenLiveView) wait for nothing: the renderer's part is queued to the
  // channel's own thread, in the order asked (S_OK once queued; the tile stays without a
  // picture, as while its camera connects, until the first one comes). There it waits for
  // the channel's render thread: one pass of its loop while it runs freely, at most the
  // renderer's command bound (5 s) when it is held; never for a camera. A detach drops an
  // attach of its window still queued, and comes after one under way.
  virtual HRESULT AttachVideoWindow(HWND window, int32_t channel) = 0;
  virtual HRESULT DetachVideoWindow(HWND window, int32_t channel) = 0;
  // The channel becomes the audible one (its sound goes to the audio player).
  virtual int32_t SelectAudioChannel(int32_t channel) = 0;
  // Nothing is heard; the channel that was audible.
  virtual int32_t ReleaseAudioChannel() = 0;
  virtual ChannelStateMap* SoundStates() = 0;
  // The device list's cell field of a device after a binding changed.
  virtual void SetDeviceCells(int32_t device, int32_t cells) = 0;
  // Whether a pop-up shows live pictures (the layout component renders it apart).
  virtual void SetPopupShown(bool) {}
  // A device command to the other windows (4 focus a camera, 5 show it, 14 layout and page).
  virtual HRESULT ExecDeviceDataCommand(__kaslIMsgListener* /*sender*/, int32_t /*command*/, uint64_t /*a*/,
                                        uint64_t /*b*/, uint64_t /*c*/ = 0) {
    return E_NOTIMPL;
  }
  // The cameras' client for questions the view asks itself (the firmware check); null: none.
  virtual CameraHttpApiFacade* Facade() { return nullptr; }
  // The page the component keeps for a layout (shown again when the layout comes back, and
  // after a restart); 0 when none is kept.
  virtual int32_t LayoutPage(int32_t /*layout*/) const { return 0; }
  virtual void KeepLayoutPage(int32_t /*layout*/, int32_t /*page*/) {}
  // The focused cell the view hands over while it changes layout, page or full screen, and
  // takes back afterwards; -1 none.
  virtual void KeepFocus(int32_t /*cell*/) {}
  virtual int32_t KeptFocus() const { return -1; }
  // Asks the channel's camera whether its sound is on; the answer goes to the listener.
  virtual void QueueCameraQuery(int32_t /*channel*/) {}
  // The receiver of those answers (null: none). It is called on the asking worker.
  virtual void ListenCameraAudio(__lsCamAudioStateListener* /*listener*/) {}
  // A floating message with a text of the string table; key replaces an earlier one.
  virtual int64_t ShowFloatingMessage(const char16_t* /*title*/, uint32_t /*stringId*/, int32_t /*displayMs*/,
                                      int64_t /*key*/) {
    return 0;
  }
};

}  // namespace live
