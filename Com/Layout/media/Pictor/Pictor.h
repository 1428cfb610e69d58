// CPictor: the video renderer. The decoder feeds it with media events; a
// render thread of its own paces the pictures against a clock and draws them
// through the software render device into every attached surface.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/media/media_results.h"
#include "common/media/stream_control.h"
#include "common/renderer/filter_impl.h"
#include "common/renderer/irenderer.h"
#include "platform/render/render_device.h"
#include "platform/render/video_surface.h"

// Commands of the mailbox between callers and the render thread.
enum PictorCommand : int32_t {
  kCmdSetup = 0,
  kCmdFlush = 1,
  kCmdStop = 2,
  kCmdGetClock = 3,
  kCmdGetWindows = 4,
  kCmdAttachWindow = 5,
  kCmdDetachWindow = 6,
  kCmdSnapshot = 7,
  kCmdWake = 8,
  kCmdWakeIdle = 9,
  kCmdDisplayMode = 10,
};

// Device states.
enum PictorDeviceState : int32_t { ds_ready = 0, ds_recreate_requested = 1, ds_awaiting_setup = 2 };

// Frame types of the renderer's own records.
inline constexpr int32_t kFrameStartMarker = 246;
inline constexpr int32_t kFrameDrainMarker = 245;

// Posts the video-loss (off = true) and return (off = false) event of a channel.
using VideoLossPoster = std::function<void(uint16_t channel, bool off)>;
// The module installs its event-hub client here; tests install their own.
void SetPictorVideoLossPoster(VideoLossPoster poster);
// Installs the module's event-hub client as the poster (component server only).
void InstallPictorHubPoster();
// Builds the 272-byte user-event body of a video-loss or return event.
void BuildVideoLossBody(uint16_t channel, bool off, uint8_t body[272]);

class CPictor final
    : public com::ObjectOn<CPictor,
                           com::Bases<CFilterImpl<CPictor>, CSyncFilterImpl<CPictor>, IPictor, render::IMsgHookProc>,
                           IPictor, IMediaFilter, ISyncFilter> {
 public:
  CPictor();
  ~CPictor() override;
  // Fails with the component layer's error when the clock component cannot be made.
  HRESULT FinalConstruct();
  // Live objects in the process (tests).
  static int LiveObjects();

  // Bounds of the waits the renderer makes for its render thread.
  static std::atomic<int> commandBoundMs;
  // Time without frames after which the video counts as lost.
  static std::atomic<int> videoLossMs;

  // IRenderer
  HRESULT RegisterProgressReportReceiver(uint32_t ReceiverThreadID, uint32_t MessageID) override;
  HRESULT RegisterProgressReportWindow(HWND, uint32_t) override { return E_NOTIMPL; }
  HRESULT UnregisterProgressReportReceiver(uint32_t) override { return E_NOTIMPL; }
  HRESULT UnregisterProgressReportWindow(HWND) override { return E_NOTIMPL; }
  HRESULT UnregisterAllProgressReceivers() override { return E_NOTIMPL; }
  HRESULT SetExternalClock(IClock*) override { return E_NOTIMPL; }

  // IPictor
  HRESULT GetCurClock(IClock** pClock) override;
  HRESULT AttachWindow(HWND hWnd, uint32_t* pCount, MediaParameters* pMediaParameters) override;
  HRESULT DetachWindow(HWND hWnd, uint32_t* pCount) override;
  HRESULT GetAttachedWindows(HWND** pWnds, uint32_t* pCount) override;
  HRESULT SaveSnapshot(const char16_t* sPath, const char16_t* sType) override;
  HRESULT PreserveSnapshotFrame() override;
  HRESULT DiscardSnapshotFrame() override;
  HRESULT GetSnapshotTime(int64_t* pts) override;
  HRESULT SwitchDisplayMode(EDisplayModeEnum eDisplayMode) override;

  // Filter framework
  void OnInitialize(IMirel* pMirel) override { SetMemoryManager(pMirel); }
  HRESULT OnMediaData(stream_type_t type, media_data_type_t kind, media_data_t data) override;
  HRESULT CheckSourceType(stream_type_t type) override;
  HRESULT CheckDetach() override;
  HRESULT SetMasterClockImpl(IClock* pClock) override;

  // Surface hook sink (GUI thread).
  void OnMessage(uint32_t message, WPARAM wParam, LPARAM lParam, HWND window) override;

  std::recursive_mutex& Lock() { return objectLock_; }

  // For tests: the device state and queue length.
  int32_t DeviceState() const { return deviceState_; }
  size_t QueuedFrames();
  bool Running() const { return running_; }

 private:
  struct WindowEntry {
    bool created = false;  // the surface has been set up by the device
    uint32_t frameProcessingMode = 0;
    int32_t divisor = 1;
  };
  struct Command {
    int32_t code = 0;
    media_data_t record{};
    int32_t stopMode = 0;
    HWND window = nullptr;
    uint32_t mode = 0;
    int32_t operation = 0;
    std::u16string path, type;
    int32_t displayMode = 0;
    // Results.
    HRESULT result = E_FAIL;
    bool success = false;
    uint32_t count = 0;
    std::vector<HWND> windows;
    IClock* clock = nullptr;
    int64_t pts = -1;
    bool done = false;
  };

  HRESULT StartThread();
  // Sends a command; with `wait`, waits for its answer up to the bound.
  // False when the thread did not answer in time (or has ended).
  bool Send(const std::shared_ptr<Command>& cmd, bool wait);
  bool WaitDone(const std::shared_ptr<Command>& cmd, int boundMs);
  void JoinThread();
  HRESULT QueuePayload(const media_data_t& data);
  void ArrivalCheck(int64_t pts, int64_t nowUs);
  void ResetArrival();
  // Live catch-up (queueLock_ held): keeps the least wait of arriving pictures and moves the
  // clock forward when even that one waited longer than the display latency asks for.
  void TrackLiveLead(int64_t pts, int64_t nowUs);
  void ForgetLiveLead();
  // Live (queueLock_ held): a queued picture that is overdue while the one after it is due too
  // goes unshown.
  void SkipOverduePictures();
  void DropQueuedFrames();
  void ReleaseRecord(const media_data_t& r);
  // After a presentation: the picture the device remembers for snapshots is kept, any
  // other given back.
  void KeepShown(const media_data_t& r);
  void ForgetShown();

  // What the next pass of the render thread does with the queue.
  enum class QueueState : int32_t {
    kBacklog = 0,  // more than half the queue limit waits: take and show, asking for nothing
    kNormal = 2,   // take and show, and ask the decoder for more
    kEmpty = 3,    // the queue was found empty: do not look until woken
    kIdle = 4,     // a live stream not yet two frames apart: sleep 1 ms
  };
  // What a pass took from the queue.
  enum class Take { kNone, kFrame, kStartMarker };

  // Render thread: one run, and the steps of each pass in order.
  void Worker();
  void BeginRun();
  void CheckVideoLoss();
  void AskForSetupWhenRecreating();
  void DropFramesWhileSessionLocked();
  bool RunCommands();
  bool DrainFinished();
  bool SkipTakeAfterEarlyFrame(RenderPlayMode mode);
  Take TakeFrame(RenderPlayMode mode, media_data_t* rec);
  void ActOnQueueState(RenderPlayMode mode, bool took, const media_data_t& rec);
  void Pace(RenderPlayMode mode);
  void PresentHeld();
  void Execute(Command& cmd);
  void PresentToAll(const media_data_t& rec);
  void EndThread();
  void PostVideoLoss(bool off);
  void ReportProgress(int64_t pts, int32_t state);
  void SleepUntil(int64_t tUs);
  IClock* CurrentClock();

  std::recursive_mutex objectLock_;

  // Render thread and mailbox.
  std::thread renderThread_;
  std::atomic<bool> running_{false};
  std::mutex mailLock_;
  std::condition_variable mailReady_, mailDone_;
  std::deque<std::shared_ptr<Command>> mailbox_;
  bool threadEnded_ = true;
  std::atomic<bool> forceStop_{false};

  // Frame queue.
  std::mutex queueLock_;
  std::deque<media_data_t> frames_;

  uint32_t progressThread_ = 0, progressMessage_ = 0;
  std::map<HWND, std::unique_ptr<WindowEntry>> windows_;
  IClock* ownClock_ = nullptr;
  HRESULT clockMade_ = E_FAIL;
  IClock* currentClock_ = nullptr;
  std::mutex clockLock_;  // guards currentClock_ between callers and the thread
  std::atomic<int32_t> started_{0};
  std::atomic<RenderPlayMode> playMode_{pm_live};
  int32_t queueLimit_ = 10;
  std::atomic<int32_t> deviceState_{ds_ready};
  std::atomic<uint16_t> windowWidth_{0}, windowHeight_{0};
  std::atomic<bool> recreateAfterSetup_{false}, sessionLocked_{false}, deviceLostSeen_{false};
  int64_t lastFrameUs_ = 0;
  std::atomic<bool> videoOff_{false};
  std::atomic<int32_t> stopPending_{0};
  int32_t renderCounter_ = 0;  // pictures handed to the windows in this run
  int32_t passedOver_ = 0;     // pictures a newer one replaced before their moment came
  std::atomic<int32_t> pictureWidth_{0}, pictureHeight_{0};
  std::unique_ptr<render::RenderDevice> device_;
  std::atomic<int64_t> startPts_{INT64_MAX};
  int64_t renderCost_ = 1000, renderJitter_ = 500, passStart_ = 0;
  std::atomic<bool> liveClockStarted_{false};
  // The live clock runs this far behind the pictures' times: what a picture may come late by.
  static constexpr int64_t kLiveDisplayLatencyUs = 50000;
  // How long the least wait is gathered, and by how much it may exceed the display latency
  // before the clock moves.
  static constexpr int64_t kLeadWindowUs = 500000;
  static constexpr int64_t kLeadSlackUs = 30000;
  int64_t leadWindowEnd_ = 0, minLeadUs_ = INT64_MAX;  // queueLock_
  // Arrival statistics (queueLock_).
  bool primed_ = false;
  std::atomic<bool> spanReached_{false};
  int32_t windowCount_ = 0, framesInWindow_ = 0, framesPrevWindow_ = 0;
  int64_t firstPts_ = 0, prevPts_ = 0, windowStartPts_ = 0, windowStartTime_ = 0, maxGap_ = 400000, windowEnd_ = 0;

  // Render thread state.
  QueueState queueState_ = QueueState::kEmpty;
  bool heldValid_ = false;
  media_data_t held_{};
  bool shownValid_ = false;  // shown_: the last picture drawn, the device's snapshot source
  media_data_t shown_{};
  int64_t lastPts_ = -1;
  int64_t clockNow_ = 0;
  int32_t threadPicW_ = 0, threadPicH_ = 0;
  bool earlyHandled_ = false;
  bool endThread_ = false;
  int32_t endMode_ = 0;
  std::shared_ptr<Command> stopCommand_;
};
