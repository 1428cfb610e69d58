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
//   windows), but FindAudioPlayer: any one thread before the audio operations (the start
//   runs it aside with win::RunAside, the player's output device opening takes a while),
//   and OpenArchive: any one thread before the live-video operations (run aside the same way);
//   ChannelManager/CrossChannelControl/SharedClock hand out stream control's objects, whose
//   own contracts (common/media/stream_control.h) hold from there.
// - Waits: OpenArchive opens the recording index and cleans what an earlier run left
//   (up to seconds on a large archive): the start runs it aside (win::RunAside), any one
//   thread before the other operations. AddLiveStream and RemoveLiveStream wait for
//   nothing: what they check (the device, its address, stream control) is answered at once,
//   and stream control's part is queued to the channel's window thread (one a channel,
//   commands in the order asked), where the add builds the channel's graph (the source's
//   set-up waits for its loop's lock: up to hundreds of ms on a busy machine; the camera
//   connects later) and the remove waits for the stream's render and source threads to end
//   (its recording writes its last clip whole and indexes it first). A failed add or remove
//   is traced there. FlushWindowThreads waits for both (tests; CloseChannels does at the end).
//   AttachVideoWindow, DetachVideoWindow, OpenLiveView and ShowLiveInWindow wait for
//   nothing either: the channel is asked of stream control at once (the manager's lock,
//   never held across a source's set-up or a stream's end) unless an add of it is still queued, and the
//   renderer's part is queued behind that add, where it waits for the render thread (at
//   most the renderer's command bound, 5 s); the window stays without a picture (the tile
//   says it connects) until the first picture, and a failed attach is traced there. A
//   detach drops an attach of its window still queued (and then has nothing to do), and is
//   queued behind one under way; a remove drops the channel's queued attaches the same way.
//   A window destroyed before its queued detach ran is let go by the renderer all the same.
//   None waits for a camera. SelectAudioChannel and ReleaseAudioChannel wait for nothing: the
//   player is told on a thread of its own, in the order asked (its device opens and closes there,
//   up to a second with some sound servers); the sound tap's change (the channel looked up, the tap connected or
//   disconnected: it waits for the stream's lock, which a camera that connects or drops holds)
//   is queued to the window thread of the channel selected (behind its queued add), a release
//   to the thread of the change before it; only the latest change asked is made, a stale one is skipped when its turn
//   comes, so the last selection wins whatever thread runs first. The feed tapped before is
//   silenced at once: nothing of the channel left reaches the player. AudibleChannel answers
//   the latest selection at once. ReleaseAudioPlayer (the end, or a new player) waits for a
//   tap's change under way.
// - Locks: attachLock_ (the queued attaches and adds; never held across a stream-control call) and
//   a queued attach's own lock, held by the window thread across the attach and taken by a
//   detach of that window; audioLock_, held by a window thread across a tap's change (never by
//   the GUI thread but in ReleaseAudioPlayer); stream control takes the stream's lock in each call.
// - Units: sizes in bytes unless the name says GiB; the archive's clips last at most
//   60 s (60,000,000 µs).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/base/ILiveVideo.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveAudio.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "common/media/stream_control.h"
#include "common/mediaif/IClock.h"
#include "common/spine/IkaFilter.h"

class CDbSqlite_SysEnv;

namespace layout {

class HubEvents;

class LiveStreams final : public ILiveVideo {
 public:
  // Without a device or its stream address.
  static constexpr HRESULT kErrNotFound = CDeviceDataMgr::kErrNotFound;
  // Without an audio player: the component family's "no component".
  static constexpr int64_t kErrNoPlayer = kHubMissing;

  // The settings give the recording limit and the hardware-acceleration choice; the
  // events carry the audible channel's selection. All three outlive the object.
  LiveStreams(CDeviceDataMgr& devices, const CDbSqlite_SysEnv& settings, HubEvents& events);
  // Releases the audio player (stopped when this was its last holder) and stream control.
  ~LiveStreams() override;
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
  // The bytes the open archive's index names (0 without an archive).
  uint64_t ArchiveUsage() const;
  // The bytes the archive keeps to from now on (a sweep follows when overwriting is on).
  HRESULT SetArchiveMaximum(uint64_t bytes);
  IChannelManager* ChannelManager() const override { return channelManager_.get(); }
  ICrossChannelControl* CrossChannelControl() const override { return crossChannel_.get(); }
  IClock* SharedClock() const override { return clock_.get(); }
  // Lets stream control go (the end of the component).
  void Release();
  // Ends every channel (after what the window threads still had queued): recordings write
  // their last clip whole and index it, renderers and sources stop. Waits for that (the end
  // of the program).
  void CloseChannels();

  // ---------------------------------------------------------------- live video
  // kErrNotFound without a device or stream address; E_POINTER without stream control; else
  // S_OK once queued (a failure of stream control's add is traced by the window thread).
  HRESULT AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) override;
  // E_POINTER without stream control; else S_OK once queued.
  HRESULT RemoveLiveStream(int32_t channel) override;
  // S_OK once queued (a failure of the attach itself is traced by the window thread);
  // E_POINTER without stream control, or the channel manager's answer without the channel.
  // The detach and the show below queue their renderer part the same way.
  HRESULT AttachVideoWindow(HWND window, int32_t channel) override;
  // Waits for everything queued to the window threads (adds, removes, attaches): tests; the end.
  void FlushWindowThreads();
  // 1 when the channel has no live control; S_OK at once when the window's attach was still
  // queued (dropped: the renderer never had the window).
  HRESULT DetachVideoWindow(HWND window, int32_t channel) override;
  // Shows (show 1) or stops (0) a device's channel in the window; rect non-null renders
  // small. Marks the channel in the device list. kErrNotFound without a device or address.
  HRESULT OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect, int32_t kind) override;
  // The same for a channel whose stream is known: on show the channel's stored recording
  // schedule is read and handed to its recorder again, on the window thread.
  HRESULT ShowLiveInWindow(int32_t show, int32_t channel, HWND window, RECT* rect, int32_t kind) override;
  // 1 when an Intel render node is present (hardware decoding usable), else 0; cached.
  int32_t ProbeDirect3D9() override;
  // Render modes the live view sets around attaching windows: every cell re-attached,
  // a pop-up live window shown.
  void SetRenderAllWindows(bool on) override { renderAllWindows_ = on ? 1 : 0; }
  void SetPopupShown(bool shown) override { renderPopup_ = shown ? 1 : 0; }

  // ---------------------------------------------------------------- audio
  // The audio player component: the first of its category, or the one given (tests).
  void FindAudioPlayer();
  void SetAudioPlayer(IkaFilter* player);
  // Posts the selection, tells the player, queues the tap of the channel's sound. 1.
  int32_t SelectAudioChannel(int32_t channel) override;
  // Posts the release, tells the player, queues the tap's end. The channel that was audible.
  int32_t ReleaseAudioChannel() override;
  // The channel whose sound is tapped now, 0 for none: tests, after FlushWindowThreads.
  int32_t TappedAudioChannel();
  // The player's answer; kErrNoPlayer without one, 0 when the send failed.
  int64_t SendAudioPlayerCommand(int32_t channel);
  // Stops the player when this holds its last reference, and lets it go.
  void ReleaseAudioPlayer();
  int32_t AudibleChannel() const override { return audibleChannel_; }

 private:
  int32_t HardwareAccel();
  struct QueuedAttach {
    std::mutex lock;  // held by the window thread across the attach
    bool dropped = false;
  };
  struct Dropped {
    bool neverRan = false;  // one was dropped before it ran
    bool running = false;   // one was under way (not waited for)
  };
  // Drops the queued attaches of the window (null: of every window) on the channel; waits for
  // one under way only when asked.
  Dropped DropQueuedAttaches(HWND window, int32_t channel, bool waitForRunning);
  // The channel's window thread, made at its first use.
  SerialWriter& WindowThread(int32_t channel);
  void QueueAttach(HWND window, int32_t channel, std::function<void()> attach);
  void QueueDetach(HWND window, int32_t channel, MediaParameters params);
  // The attach of the window, the channel looked up when its turn comes; small: the rectangle.
  void QueueAttachTo(HWND window, int32_t channel, MediaParameters params, std::shared_ptr<RECT> small);
  // An add of the channel is queued and has not run yet.
  bool AddPending(int32_t channel);
  // S_OK when the channel has a live stream, or will once its queued add ran; else the
  // channel manager's answer (E_POINTER without stream control).
  HRESULT Known(int32_t channel);
  // The channel's primary live stream as stream control has it now.
  static HRESULT StreamOf(IChannelManager* manager, int32_t channel, ComPtr<IFlowgate>* flowgate,
                          ComPtr<ILiveRecorderControl>* recorder);
  void StopWindowThreads();
  // Silences the feed tapped now and queues the tap's change to `channel` (0: none) on a
  // window thread, made only if no later change was asked meanwhile.
  void QueueAudioTap(int32_t channel);
  // Tells the player the selection on its command thread (it opens or closes its device there).
  void QueueAudioPlayerCommand(int32_t channel);
  static int64_t SelectOnPlayer(IkaFilter* player, int32_t channel);

  CDeviceDataMgr& devices_;
  const CDbSqlite_SysEnv& settings_;
  HubEvents& events_;
  ComPtr<IChannelManager> channelManager_;
  ComPtr<ICrossChannelControl> crossChannel_;
  ComPtr<IClock> clock_;
  int32_t d3d9Probe_ = -1;
  std::atomic<int32_t> renderAllWindows_{0};
  std::atomic<int32_t> renderPopup_{0};
  ComPtr<IkaFilter> audioPlayer_;
  std::mutex audioLock_;
  live::CLiveAudio liveAudio_;  // the audible channel's sound, tapped to the player; audioLock_
  std::atomic<uint64_t> audioTurn_{0};  // the latest tap change asked
  int32_t lastTapThread_ = 0;           // the channel whose window thread got the last change
  SerialWriter playerCommands_;         // the player's selections, in the order asked
  int32_t audibleChannel_ = 0;
  std::mutex attachLock_;
  std::map<int32_t, std::unique_ptr<SerialWriter>> windowThreads_;  // by channel
  std::map<int32_t, int32_t> pendingAdds_;  // by channel: adds queued, not yet run
  std::multimap<std::pair<int32_t, HWND>, std::shared_ptr<QueuedAttach>> queuedAttaches_;
};

}  // namespace layout
