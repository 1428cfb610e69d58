// Live video as the windows and pages reach it: a channel's live stream, its pictures in
// a window, the render modes, the audible channel, and stream control's objects for the
// playback and recording pages; the audible channel alone for the windows that need only
// that (IAudibleChannel, with its own contract). layout::LiveStreams implements it; CBase
// hands it out.
//
//   live.AddLiveStream(channel, device, 1);
//   live.OpenLiveView(1, channel, device, tile, nullptr, 0);
//   live.SelectAudioChannel(channel);
//
// Contract.
// - Thread: the GUI thread, for every operation. The objects ChannelManager,
//   CrossChannelControl and SharedClock hand out keep their own contracts
//   (common/media/stream_control.h) from there.
// - Waits: none waits for a camera or a renderer: a stream's add and remove and a window's
//   attach and detach are queued to the channel's own thread in the order asked (S_OK once
//   queued; a failure there is traced); the audio player is told on a thread of its own.
//   ProbeDirect3D9 looks for a render node once (a directory read) and caches the answer.
// - Locks: taken inside each call and never held across calls (base/LiveStreams.h names them).
#pragma once
#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/base/IAudibleChannel.h"
#include "platform/com/com.h"

struct IChannelManager;
struct ICrossChannelControl;
struct IClock;

namespace layout {

class ILiveVideo : public IAudibleChannel {
 public:
  // kErrNotFound (4312) without a device or stream address; E_POINTER without stream control.
  virtual HRESULT AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) = 0;
  virtual HRESULT RemoveLiveStream(int32_t channel) = 0;
  virtual HRESULT AttachVideoWindow(HWND window, int32_t channel) = 0;
  virtual HRESULT DetachVideoWindow(HWND window, int32_t channel) = 0;
  // Shows (show 1) or stops (0) a device's channel in the window; rect non-null renders small.
  virtual HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect,
                               int32_t kind) = 0;
  virtual HRESULT ShowLiveInWindow(int32_t show, int32_t channel, HWND window, RECT* rect, int32_t kind) = 0;
  // 1 when hardware decoding is usable, else 0.
  virtual int32_t ProbeDirect3D9() = 0;
  virtual void SetRenderAllWindows(bool on) = 0;
  virtual void SetPopupShown(bool shown) = 0;
  // Null without stream control.
  virtual IChannelManager* ChannelManager() const = 0;
  virtual ICrossChannelControl* CrossChannelControl() const = 0;
  virtual IClock* SharedClock() const = 0;
};

}  // namespace layout
