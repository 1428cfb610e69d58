// The layout component's live streams: stream control's channel manager (the archive it
// opens, the primary live stream of each channel, the pictures of a channel in a window,
// the recording limits), the render parameters the live view asks for, and the audible
// channel (its selection told on the hub and to the audio player, its sound tapped from
// its live stream to the player).
//
//   layout::LiveStreams streams(devices, settings, events);
//   streams.FindAudioPlayer();                          // or SetAudioPlayer(player)
//   streams.OpenArchive(u"/home/op/CorvaneTrelo/Record", 64ull << 30);
//   streams.AddLiveStream(1, device, 1);                // channel 1 records
//   streams.OpenLiveView(1, 1, device, tileWindow, nullptr, 0);
//
// Contract.
// - Thread: the GUI thread, for every operation (the live view's and the component's
//   windows); ChannelManager/CrossChannelControl/SharedClock hand out stream control's
//   objects, whose own contracts (common/media/stream_control.h) hold from there.
// - Waits: OpenArchive opens the recording index and cleans what an earlier run left
//   (up to seconds on a large archive). AddLiveStream builds the channel's graph (tens
//   of ms; the camera connects later, on stream control's threads). RemoveLiveStream
//   waits for the stream's render and source threads to end. AttachVideoWindow waits for
//   nothing: the attach is queued to the channel's window thread (one a channel, attaches
//   in the order asked), where it waits for the render thread; the window stays as it is
//   (no picture yet) until the first picture. DetachVideoWindow, OpenLiveView and
//   ShowLiveInWindow wait for the channel's render thread to take the command: at most
//   the renderer's command bound, 5 s; a detach (or a removal of the channel) drops an
//   attach of the window still queued without waiting for it, and waits for one under
//   way. None waits for a camera. The audio operations wait for nothing but the player's
//   queue.
// - Locks: attachLock_ (the queued attaches; never held across a stream-control call) and
//   a queued attach's own lock, held by the window thread across the attach and taken by a
//   detach of that window; stream control takes the stream's lock in each call.
// - Units: sizes in bytes unless the name says GiB; the archive's clips last at most
//   60 s (60,000,000 µs).
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/core/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveAudio.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "common/media/stream_control.h"
#include "common/mediaif/IClock.h"
#include "common/spine/IkaFilter.h"

class CDbSqlite_SysEnv;

namespace layout {

class HubEvents;

class LiveStreams {
 public:
  // Without a device or its stream address.
  static constexpr HRESULT kErrNotFound = CDeviceDataMgr::kErrNotFound;
  // Without an audio player: the component family's "no component".
  static constexpr int64_t kErrNoPlayer = kHubMissing;

  // The settings give the recording limit and the hardware-acceleration choice; the
  // events carry the audible channel's selection. All three outlive the object.
  LiveStreams(CDeviceDataMgr& devices, const CDbSqlite_SysEnv& settings, HubEvents& events);
  // Releases the audio player (stopped when this was its last holder) and stream control.
  ~LiveStreams();
  LiveStreams(const LiveStreams&) = delete;
  LiveStreams& operator=(const LiveStreams&) = delete;

  // ---------------------------------------------------------------- archive
  // Creates stream control's channel manager and opens the archive in the folder, keeping
  // at most maximumBytes. S_OK; the manager's failure (the live streams work without an
  // archive); E_NOINTERFACE when stream control is not registered (no live video at all).
  HRESULT OpenArchive(const std::u16string& folder, uint64_t maximumBytes);
  HRESULT SetSweepingMode(int32_t mode);
  // gib × 2^30 × percent / 100 bytes.
  HRESULT ChangeMaxRecForSweeping(int32_t gib, int32_t percent);
  HRESULT ChangeMaxRecForStop(int32_t gib);
  IChannelManager* ChannelManager() const { return channelManager_.get(); }
  ICrossChannelControl* CrossChannelControl() const { return crossChannel_.get(); }
  IClock* SharedClock() const { return clock_.get(); }
  // Lets stream control go (the end of the component).
  void Release();
  // Ends every channel: recordings write their last clip whole and index it, renderers and
  // sources stop. Waits for that (the end of the program).
  void CloseChannels();

  // ---------------------------------------------------------------- live video
  // kErrNotFound without a device or stream address; E_POINTER without stream control; a
  // negative stream-control result; else 0.
  HRESULT AddLiveStream(int32_t channel, int32_t device, int32_t startRecording);
  HRESULT RemoveLiveStream(int32_t channel);
  // S_OK once queued (a failure of the attach itself is traced by the window thread);
  // E_POINTER without stream control, or the channel manager's answer without the channel.
  HRESULT AttachVideoWindow(HWND window, int32_t channel);
  // Waits for every queued attach (tests; the end).
  void FlushWindowThreads();
  // 1 when the channel has no live control; S_OK at once when the window's attach was still
  // queued (dropped: the renderer never had the window).
  HRESULT DetachVideoWindow(HWND window, int32_t channel);
  // Shows (show 1) or stops (0) a device's channel in the window; rect non-null renders
  // small. Marks the channel in the device list. kErrNotFound without a device or address.
  HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect, int32_t kind);
  // The same for a channel whose stream is known: on show the channel's stored recording
  // schedule is handed to its recorder again.
  HRESULT ShowLiveInWindow(int32_t show, int32_t channel, HWND window, RECT* rect, int32_t kind);
  // 1 when an Intel render node is present (hardware decoding usable), else 0; cached.
  int32_t ProbeDirect3D9();
  // Render modes the live view sets around attaching windows: every cell re-attached,
  // a pop-up live window shown.
  void SetRenderAllWindows(bool on) { renderAllWindows_ = on ? 1 : 0; }
  void SetPopupShown(bool shown) { renderPopup_ = shown ? 1 : 0; }

  // ---------------------------------------------------------------- audio
  // The audio player component: the first of its category, or the one given (tests).
  void FindAudioPlayer();
  void SetAudioPlayer(IkaFilter* player);
  // Posts the selection, tells the player, taps the channel's sound. 1.
  int32_t SelectAudioChannel(int32_t channel);
  // Posts the release, stops the tap, tells the player. The channel that was audible.
  int32_t ReleaseAudioChannel();
  // The player's answer; kErrNoPlayer without one, 0 when the send failed.
  int64_t SendAudioPlayerCommand(int32_t channel);
  // Stops the player when this holds its last reference, and lets it go.
  void ReleaseAudioPlayer();
  int32_t AudibleChannel() const { return audibleChannel_; }

 private:
  int32_t HardwareAccel();
  struct QueuedAttach {
    std::mutex lock;  // held by the window thread across the attach
    bool dropped = false;
  };
  // Drops the queued attaches of the window (null: of every window) on the channel; waits for
  // one under way. True when one was dropped before it ran.
  bool DropQueuedAttaches(HWND window, int32_t channel);
  void StopWindowThreads();

  CDeviceDataMgr& devices_;
  const CDbSqlite_SysEnv& settings_;
  HubEvents& events_;
  ComPtr<IChannelManager> channelManager_;
  ComPtr<ICrossChannelControl> crossChannel_;
  ComPtr<IClock> clock_;
  CDBSqliteScheduleRecord scheduleRecord_;
  int32_t d3d9Probe_ = -1;
  std::atomic<int32_t> renderAllWindows_{0};
  std::atomic<int32_t> renderPopup_{0};
  ComPtr<IkaFilter> audioPlayer_;
  live::CLiveAudio liveAudio_;  // the audible channel's sound, tapped to the player
  int32_t audibleChannel_ = 0;
  std::mutex attachLock_;
  std::map<int32_t, std::unique_ptr<SerialWriter>> windowThreads_;  // by channel
  std::multimap<std::pair<int32_t, HWND>, std::shared_ptr<QueuedAttach>> queuedAttaches_;
};

}  // namespace layout
