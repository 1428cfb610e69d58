#include "Com/Layout/media/Pictor/Pictor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/com/com_object.h"
#include "common/evtclient/EventRecord.h"
#include "platform/win/trace.h"
#include "common/servicethread/progress.h"

namespace {
std::atomic<int> g_liveObjects{0};
std::mutex g_posterLock;
// A function-local object: the module's installer may run before this file's statics.
VideoLossPoster& Poster() {
  static VideoLossPoster poster;
  return poster;
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Windows with frame-processing mode 2 get fewer frames as the rate rises.
int32_t FrameDivisor(uint32_t mode, int32_t n) {
  if (mode != 2) return 1;
  if (n > 20) return 3;
  if (n <= 10) return 1;
  return 2;
}

constexpr uint32_t kHookMessages[] = {render::kMsgSize,        render::kMsgShowWindow,  render::kMsgLButtonDown,
                                      render::kMsgLButtonUp,   render::kMsgLButtonDblClk, render::kMsgMouseMove,
                                      render::kMsgSessionChange};
}  // namespace

std::atomic<int> CPictor::commandBoundMs{5000};
std::atomic<int> CPictor::videoLossMs{6000};

void SetPictorVideoLossPoster(VideoLossPoster poster) {
  std::lock_guard g(g_posterLock);
  Poster() = std::move(poster);
}

void BuildVideoLossBody(uint16_t channel, bool off, uint8_t body[272]) {
  const UserEventBody b = MakeVideoLossBody(channel, off);
  static_assert(sizeof b == 272);
  std::memcpy(body, &b, sizeof b);
}

// ------------------------------------------------------------------ life cycle
CPictor::CPictor() {
  ++g_liveObjects;
  clockMade_ = CoCreateInstance(CLSID_Tickwell, nullptr, CLSCTX_INPROC_SERVER, IID_IClock,
                                reinterpret_cast<void**>(&ownClock_));
  currentClock_ = ownClock_;
  if (currentClock_) currentClock_->AddRef();
}

// Without the clock component the renderer could not pace a played-back stream; it is
// not made at all rather than showing every frame the moment it comes.
HRESULT CPictor::FinalConstruct() {
  if (FAILED(clockMade_)) return clockMade_;
  return ownClock_ ? S_OK : E_NOINTERFACE;
}

CPictor::~CPictor() {
  // Final release: no surface keeps a hook to this object, whatever state the
  // device was in (a detach during a re-creation leaves the hook in place).
  render::UnregisterHooksOf(this);
  if (running_) {
    auto cmd = std::make_shared<Command>();
    cmd->code = kCmdStop;
    cmd->stopMode = 0;
    Send(cmd, true);
    JoinThread();
  }
  JoinThread();
  windows_.clear();
  ForgetShown();
  device_.reset();
  DropQueuedFrames();
  if (heldValid_) ReleaseRecord(held_);
  heldValid_ = false;
  if (currentClock_) currentClock_->Release();
  if (ownClock_) ownClock_->Release();
  ReleaseMemoryManager();
  --g_liveObjects;
}

int CPictor::LiveObjects() { return g_liveObjects; }

// ------------------------------------------------------------------ filter side
HRESULT CPictor::CheckSourceType(stream_type_t type) {
  if (type != st_video) return E_MEDIA_SOURCE_TYPE;
  if (running_) return E_FAIL;
  return S_OK;
}

HRESULT CPictor::CheckDetach() { return running_ ? E_FAIL : S_OK; }

HRESULT CPictor::SetMasterClockImpl(IClock* pClock) {
  if (running_) return E_FAIL;
  IClock* next = pClock ? pClock : ownClock_;
  std::lock_guard g(clockLock_);
  if (next == currentClock_) return S_OK;
  if (next) next->AddRef();
  if (currentClock_) currentClock_->Release();
  currentClock_ = next;
  return S_OK;
}

IClock* CPictor::CurrentClock() {
  std::lock_guard g(clockLock_);
  return currentClock_;
}

void CPictor::ReleaseRecord(const media_data_t& r) {
  if (r.write_payload.pData) ReleaseMediaData(mdt_write_payload, &r);
}

void CPictor::KeepShown(const media_data_t& r) {
  // The device remembers the picture it drew last, for a snapshot, without a copy:
  // its memory stays referenced here until another picture is drawn.
  if (device_ && r.write_payload.pData && device_->LastPicture() == r.write_payload.pData) {
    if (shownValid_) ReleaseRecord(shown_);
    shown_ = r;
    shownValid_ = true;
  } else {
    ReleaseRecord(r);
  }
}

void CPictor::ForgetShown() {
  if (device_) device_->ForgetLastPicture();
  if (shownValid_) ReleaseRecord(shown_);
  shownValid_ = false;
}

HRESULT CPictor::OnMediaData(stream_type_t type, media_data_type_t kind, media_data_t data) {
  if (!memory) return E_MEDIA_NOT_INITIALIZED;
  if (type != streamType) return E_MEDIA_STREAM_TYPE;
  switch (kind) {
    case mdt_start: {
      playMode_ = PlayModeOf(data.start.pUserData);
      return StartThread();
    }
    case mdt_setup: {
      if (!running_) return E_MEDIA_NOT_RUNNING;
      const render_setup& s = AsRenderSetup(data);
      if (s.pData && s.nDataLength >= sizeof(video_setup_block) &&
          static_cast<const video_setup_block*>(s.pData)->hardware != 0)
        return E_NOTIMPL;  // decoder surfaces (a hardware decoder) are not supported
      auto cmd = std::make_shared<Command>();
      cmd->code = kCmdSetup;
      cmd->record = data;
      // The block is read by the render thread: it keeps a reference until then.
      if (s.pData) memory->AddRefCnt(s.pData);
      if (!Send(cmd, true)) return E_MEDIA_NOT_RUNNING;
      return S_OK;
    }
    case mdt_write_payload:
      return QueuePayload(data);
    case mdt_flush: {
      if (!running_) return E_MEDIA_NOT_RUNNING;
      auto cmd = std::make_shared<Command>();
      cmd->code = kCmdFlush;
      if (!Send(cmd, true)) return E_MEDIA_NOT_RUNNING;
      return S_OK;
    }
    case mdt_stop: {
      if (!running_) return S_OK;
      auto cmd = std::make_shared<Command>();
      cmd->code = kCmdStop;
      cmd->stopMode = data.stop.nShutdown;
      cmd->result = E_FAIL;
      if (!Send(cmd, true)) {
        // The drain did not finish in time (a paused clock, a stuck decoder):
        // the stop proceeds as an immediate one.
        TRELO_TRACE(trace::kInfo, "ch = %d, drain stop timed out; stopping at once\n", channel);
        forceStop_ = true;
        WaitDone(cmd, commandBoundMs);
      }
      JoinThread();
      started_ = 0;
      return S_OK;
    }
    default:
      return E_FAIL;
  }
}

HRESULT CPictor::StartThread() {
  JoinThread();  // an old thread that ended by itself
  {
    std::lock_guard g(mailLock_);
    mailbox_.clear();
    threadEnded_ = false;
  }
  forceStop_ = false;
  started_ = 0;
  device_ = std::make_unique<render::RenderDevice>();
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  try {
    running_ = true;
    renderThread_ = std::thread([this, &m, &cv, &ready] {
      // Start-up: windows whose entry an earlier run freed get a new one.
      for (auto& [w, e] : windows_)
        if (!e && render::IsVideoSurface(w)) e = std::make_unique<WindowEntry>();
      {
        std::lock_guard g(m);
        ready = true;
        cv.notify_all();
      }
      Worker();
    });
  } catch (const std::system_error&) {
    running_ = false;
    std::lock_guard g(mailLock_);
    threadEnded_ = true;
    return S_OK;  // later commands answer E_MEDIA_NOT_RUNNING
  }
  std::unique_lock g(m);
  cv.wait(g, [&] { return ready; });
  return S_OK;
}

void CPictor::JoinThread() {
  if (renderThread_.joinable() && renderThread_.get_id() != std::this_thread::get_id()) renderThread_.join();
  if (!renderThread_.joinable()) running_ = false;
}

bool CPictor::Send(const std::shared_ptr<Command>& cmd, bool wait) {
  {
    std::lock_guard g(mailLock_);
    if (threadEnded_) return false;
    mailbox_.push_back(cmd);
  }
  mailReady_.notify_all();
  if (!wait) return true;
  return WaitDone(cmd, commandBoundMs);
}

bool CPictor::WaitDone(const std::shared_ptr<Command>& cmd, int boundMs) {
  std::unique_lock g(mailLock_);
  bool ok = mailDone_.wait_for(g, std::chrono::milliseconds(boundMs), [&] { return cmd->done || threadEnded_; });
  if (!ok) TRELO_TRACE(trace::kInfo, "ch = %d, command %d not answered within %d ms\n", channel, cmd->code, boundMs);
  return ok && cmd->done;
}

// ------------------------------------------------------------------ payloads
size_t CPictor::QueuedFrames() {
  std::lock_guard g(queueLock_);
  return frames_.size();
}

HRESULT CPictor::QueuePayload(const media_data_t& data) {
  if (!started_ || sessionLocked_) return E_MEDIA_NOT_RUNNING;
  media_data_t rec = data;
  if (rec.write_payload.pData && FAILED(memory->AddRefCnt(rec.write_payload.pData))) return E_INVALIDARG;
  std::unique_lock g(queueLock_);
  const RenderPlayMode mode = playMode_;
  if (mode == pm_synced || mode == pm_immediate) {
    auto wake = std::make_shared<Command>();
    wake->code = kCmdWake;
    Send(wake, false);
    if (stopPending_ || static_cast<int32_t>(frames_.size()) >= queueLimit_) {
      ReleaseRecord(rec);
      return S_MEDIA_QUEUE_FULL;
    }
  } else {
    const int64_t now = NowUs();
    ArrivalCheck(static_cast<int64_t>(rec.write_payload.nPTS), now);
    TrackLiveLead(static_cast<int64_t>(rec.write_payload.nPTS), now);
    auto wake = std::make_shared<Command>();
    wake->code = spanReached_ ? kCmdWake : kCmdWakeIdle;
    Send(wake, false);
  }
  frames_.push_back(rec);
  return S_OK;
}

void CPictor::ArrivalCheck(int64_t p, int64_t now) {
  if (!primed_) {
    for (auto& r : frames_) ReleaseRecord(r);
    frames_.clear();
    primed_ = true;
    firstPts_ = prevPts_ = p;
  }
  if (!spanReached_ && p - firstPts_ > 0) spanReached_ = true;
  int64_t d = p - prevPts_;
  if (windowStartPts_ == 0 && windowStartTime_ == 0) {
    windowStartPts_ = p;
    windowStartTime_ = now;
  }
  ++framesInWindow_;
  if (now > windowEnd_) {
    if (framesInWindow_ > 1) --framesInWindow_;
    int64_t avg = (p - windowStartPts_) / framesInWindow_;
    const long double factor = 1.2f;
    if (avg != 0)
      maxGap_ = avg <= 400000 ? 400000 : static_cast<int64_t>(static_cast<long double>(avg) * factor);
    else
      maxGap_ = d <= 500000 ? 400000 : static_cast<int64_t>(static_cast<long double>(d) * factor);
    windowStartPts_ = 0;
    windowStartTime_ = 0;
    if (spanReached_ && windowCount_ >= 3 && framesInWindow_ > framesPrevWindow_ + 15) {
      ResetArrival();
      return;
    }
    if (windowCount_ < 3) ++windowCount_;
    framesPrevWindow_ = framesInWindow_;
    framesInWindow_ = 0;
    if (maxGap_ != 0) windowEnd_ = now + 1000000;
  }
  int32_t limit = 30;
  if (static_cast<int32_t>(frames_.size()) >= limit) {
    ResetArrival();
    return;
  }
  if (d > maxGap_ || d < -maxGap_) ResetArrival();
  prevPts_ = p;
}

// queueLock_ held.
void CPictor::ResetArrival() {
  if (deviceState_ != ds_awaiting_setup) {
    for (auto& r : frames_) ReleaseRecord(r);
    frames_.clear();
  }
  liveClockStarted_ = false;
  ForgetLiveLead();
  primed_ = false;
  spanReached_ = false;
  windowCount_ = framesInWindow_ = framesPrevWindow_ = 0;
  firstPts_ = prevPts_ = 0;
}

// The live clock starts on one picture. When that one came late (it left a stall, a burst or a
// load spike), every later picture waits for as long as it came earlier, and the view would stay
// that much behind the camera for good; a camera whose clock runs fast would pull it further
// behind by the hour. So the least wait of the pictures arriving in each half second is kept:
// when even that picture would have waited longer than the display latency, the clock moves
// forward by the excess. It never moves back: a picture that comes late is shown at once.
void CPictor::TrackLiveLead(int64_t pts, int64_t now) {
  if (!liveClockStarted_ || !ownClock_) return;
  int64_t clock = 0;
  if (ownClock_->GetTimestamp(&clock) != S_OK) return;
  minLeadUs_ = std::min(minLeadUs_, pts - clock);
  if (leadWindowEnd_ == 0) leadWindowEnd_ = now + kLeadWindowUs;
  if (now < leadWindowEnd_) return;
  const int64_t excess = minLeadUs_ - kLiveDisplayLatencyUs;
  if (excess > kLeadSlackUs) {
    TRELO_TRACE(trace::kInfo, "ch = %d, live pictures wait %lld ms too long; the clock catches up\n", channel,
                static_cast<long long>(excess / 1000));
    // The clock reads its start time less the display latency.
    ownClock_->SetInitTimestamp(clock + excess + kLiveDisplayLatencyUs);
  }
  leadWindowEnd_ = now + kLeadWindowUs;
  minLeadUs_ = INT64_MAX;
}

void CPictor::ForgetLiveLead() {
  leadWindowEnd_ = 0;
  minLeadUs_ = INT64_MAX;
}

void CPictor::SkipOverduePictures() {
  if (!liveClockStarted_ || !ownClock_ || frames_.size() < 2) return;
  int64_t clock = 0;
  if (ownClock_->GetTimestamp(&clock) != S_OK) return;
  auto isPicture = [](const media_data_t& r) {
    return r.write_payload.type != kFrameStartMarker && r.write_payload.type != kFrameDrainMarker;
  };
  while (frames_.size() >= 2 && isPicture(frames_[0]) && isPicture(frames_[1]) &&
         static_cast<int64_t>(frames_[1].write_payload.nPTS) <= clock) {
    ReleaseRecord(frames_.front());
    frames_.pop_front();
  }
}

void CPictor::DropQueuedFrames() {
  std::lock_guard g(queueLock_);
  for (auto& r : frames_) ReleaseRecord(r);
  frames_.clear();
}

// ------------------------------------------------------------------ IPictor
HRESULT CPictor::RegisterProgressReportReceiver(uint32_t thread, uint32_t message) {
  std::lock_guard g(objectLock_);
  if (running_) return E_FAIL;
  progressThread_ = thread;
  progressMessage_ = message;
  return S_OK;
}

HRESULT CPictor::GetCurClock(IClock** pClock) {
  if (!pClock) return E_INVALIDARG;
  std::lock_guard g(objectLock_);
  std::lock_guard c(clockLock_);
  *pClock = currentClock_;
  if (*pClock) (*pClock)->AddRef();
  return S_OK;
}

HRESULT CPictor::AttachWindow(HWND hWnd, uint32_t* pCount, MediaParameters* params) {
  std::lock_guard g(objectLock_);
  if (!pCount || !render::IsVideoSurface(hWnd)) return E_FAIL;
  uint32_t mode = params ? params->frameProcessingMode : 0;
  if (running_) {
    auto cmd = std::make_shared<Command>();
    cmd->code = kCmdAttachWindow;
    cmd->window = hWnd;
    cmd->mode = mode;
    if (!Send(cmd, true) || !cmd->success) return E_FAIL;
    *pCount = cmd->count;
  } else {
    if (windows_.count(hWnd)) return E_FAIL;
    auto e = std::make_unique<WindowEntry>();
    e->frameProcessingMode = mode;
    windows_[hWnd] = std::move(e);
    *pCount = static_cast<uint32_t>(windows_.size());
  }
  if (!params || params->mediaType == 0)
    render::RegisterSurfaceHook(hWnd, this, kHookMessages, static_cast<int>(std::size(kHookMessages)));
  return S_OK;
}

HRESULT CPictor::DetachWindow(HWND hWnd, uint32_t* pCount) {
  std::lock_guard g(objectLock_);
  if (!pCount) return E_FAIL;
  if (deviceState_ != ds_ready) {
    // A re-creation is pending: the window stays until the next set-up.
    if (running_) {
      auto cmd = std::make_shared<Command>();
      cmd->code = kCmdGetWindows;
      *pCount = Send(cmd, true) ? cmd->count : 0;
    } else {
      *pCount = static_cast<uint32_t>(windows_.size());
    }
    return S_OK;
  }
  // A window destroyed before its detach came (the detach is queued on the caller's side) is
  // let go all the same: nothing is left drawn into.
  auto surface = render::FindVideoSurface(hWnd);
  render::UnregisterSurfaceHook(hWnd);
  if (running_) {
    auto cmd = std::make_shared<Command>();
    cmd->code = kCmdDetachWindow;
    cmd->window = hWnd;
    if (!Send(cmd, true) || !cmd->success) return E_FAIL;
    *pCount = cmd->count;
  } else {
    auto it = windows_.find(hWnd);
    if (it == windows_.end()) return E_FAIL;
    windows_.erase(it);
    *pCount = static_cast<uint32_t>(windows_.size());
  }
  if (surface) surface->Clear();
  return S_OK;
}

HRESULT CPictor::GetAttachedWindows(HWND** pWnds, uint32_t* pCount) {
  if (!pWnds || !pCount) return E_FAIL;
  std::lock_guard g(objectLock_);
  std::vector<HWND> list;
  if (running_) {
    auto cmd = std::make_shared<Command>();
    cmd->code = kCmdGetWindows;
    if (!Send(cmd, true)) return E_MEDIA_NOT_RUNNING;
    list = std::move(cmd->windows);
  } else {
    for (auto& [w, e] : windows_) list.push_back(w);
  }
  *pWnds = nullptr;
  *pCount = static_cast<uint32_t>(list.size());
  if (!list.empty()) {
    *pWnds = static_cast<HWND*>(CoTaskMemAlloc(list.size() * sizeof(HWND)));
    if (!*pWnds) {
      *pCount = 0;
      return E_OUTOFMEMORY;
    }
    std::copy(list.begin(), list.end(), *pWnds);
  }
  return S_OK;
}

HRESULT CPictor::SaveSnapshot(const char16_t* sPath, const char16_t* sType) {
  if (!sPath || !sType) return E_FAIL;
  std::lock_guard g(objectLock_);
  if (!running_) return S_FALSE;
  std::u16string path(sPath), type(sType);
  // The command block holds 256 and 16 characters with their terminators.
  if (path.size() > 255 || type.size() > 15) return E_INVALIDARG;
  auto cmd = std::make_shared<Command>();
  cmd->code = kCmdSnapshot;
  cmd->operation = 1;
  cmd->path = std::move(path);
  cmd->type = std::move(type);
  if (!Send(cmd, true)) return E_MEDIA_NOT_RUNNING;
  return S_OK;
}

HRESULT CPictor::PreserveSnapshotFrame() {
  std::lock_guard g(objectLock_);
  if (!running_) return S_FALSE;
  auto cmd = std::make_shared<Command>();
  cmd->code = kCmdSnapshot;
  cmd->operation = 0;
  if (!Send(cmd, true)) return E_MEDIA_NOT_RUNNING;
  return S_OK;
}

HRESULT CPictor::DiscardSnapshotFrame() {
  std::lock_guard g(objectLock_);
  if (!running_) return S_FALSE;
  auto cmd = std::make_shared<Command>();
  cmd->code = kCmdSnapshot;
  cmd->operation = 2;
  if (!Send(cmd, true)) return E_MEDIA_NOT_RUNNING;
  return S_OK;
}

HRESULT CPictor::GetSnapshotTime(int64_t* pts) {
  if (!pts) return E_POINTER;
  *pts = -1;
  std::lock_guard g(objectLock_);
  if (!running_) return S_FALSE;
  auto cmd = std::make_shared<Command>();
  cmd->code = kCmdSnapshot;
  cmd->operation = 3;
  if (!Send(cmd, true)) return E_MEDIA_NOT_RUNNING;
  *pts = cmd->pts;
  return *pts < 0 ? S_FALSE : S_OK;
}

HRESULT CPictor::SwitchDisplayMode(EDisplayModeEnum mode) {
  std::lock_guard g(objectLock_);
  if (!running_) return S_FALSE;
  auto cmd = std::make_shared<Command>();
  cmd->code = kCmdDisplayMode;
  cmd->displayMode = mode;
  if (!Send(cmd, true)) return E_MEDIA_NOT_RUNNING;
  return S_OK;
}

// ------------------------------------------------------------------ surface sink
void CPictor::OnMessage(uint32_t message, WPARAM wParam, LPARAM lParam, HWND window) {
  switch (message) {
    case render::kMsgSize: {
      int32_t expected = ds_ready;
      if (!deviceState_.compare_exchange_strong(expected, ds_recreate_requested)) recreateAfterSetup_ = true;
      windowWidth_ = static_cast<uint16_t>(lParam & 0xFFFF);
      windowHeight_ = static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
      break;
    }
    case render::kMsgShowWindow:
      // Only a decoder's own device window needs a re-creation when shown; not built.
      break;
    case render::kMsgMouseMove:
    case render::kMsgLButtonDown:
    case render::kMsgLButtonUp:
    case render::kMsgLButtonDblClk: {
      auto surface = render::FindVideoSurface(window);
      int ox = 0, oy = 0;
      if (surface && surface->PositionInOwner(&ox, &oy))
        surface->ForwardMouseToOwner(message, wParam, render::PointX(lParam) + ox, render::PointY(lParam) + oy);
      break;
    }
    case render::kMsgSessionChange:
      if (wParam == render::kSessionUnlock) {
        deviceState_ = ds_recreate_requested;
        sessionLocked_ = false;
      } else if (wParam == render::kSessionLock) {
        sessionLocked_ = true;
      }
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ render thread
void CPictor::PostVideoLoss(bool off) {
  VideoLossPoster poster;
  {
    std::lock_guard g(g_posterLock);
    poster = Poster();
  }
  if (poster) poster(channel, off);
}

void CPictor::ReportProgress(int64_t pts, int32_t state) {
  if (!progressThread_) return;
  double rate = 1.0;
  if (IClock* c = CurrentClock()) c->GetRate(&rate);
  PostProgressToThread(progressThread_, progressMessage_, static_cast<int16_t>(channel), pts, rate, state);
}

void CPictor::SleepUntil(int64_t t) {
  // Commands that wait for an answer end the sleep early; wake-ups do not.
  std::unique_lock g(mailLock_);
  while (true) {
    int64_t now = NowUs();
    if (t - now <= 0 || forceStop_) return;
    auto pred = [this] {
      return std::any_of(mailbox_.begin(), mailbox_.end(),
                         [](auto& c) { return c->code != kCmdWake && c->code != kCmdWakeIdle; });
    };
    if (mailReady_.wait_for(g, std::chrono::microseconds(t - now), pred)) return;
  }
}

// One run of the render thread, from a stream's start to its stop: a pass at a time,
// each pass the steps below in this order.
void CPictor::Worker() {
  BeginRun();
  while (!endThread_) {
    passStart_ = NowUs();
    CheckVideoLoss();
    AskForSetupWhenRecreating();
    DropFramesWhileSessionLocked();
    if (!RunCommands()) break;
    if (DrainFinished()) break;
    const RenderPlayMode mode = playMode_;
    if (SkipTakeAfterEarlyFrame(mode)) {
      Pace(mode);
      continue;
    }
    media_data_t rec{};
    const Take take = TakeFrame(mode, &rec);
    if (take == Take::kStartMarker) continue;
    ActOnQueueState(mode, take == Take::kFrame, rec);
    Pace(mode);
  }
  EndThread();
}

void CPictor::BeginRun() {
  queueState_ = QueueState::kEmpty;
  heldValid_ = false;
  lastPts_ = -1;
  clockNow_ = 0;
  threadPicW_ = threadPicH_ = 0;
  earlyHandled_ = false;
  endThread_ = false;
  endMode_ = 0;
  stopCommand_.reset();
  renderCounter_ = 0;
  passedOver_ = 0;
  lastFrameUs_ = NowUs();
  if (!videoOff_) {
    TRELO_TRACE(trace::kInfo, "ch:%d. On/off:%d\n", channel, 0);
    PostVideoLoss(false);
  }
  TRELO_TRACE(trace::kInfo, "ch:%d. On/off:%d, StartCounter\n", channel, videoOff_ ? 1 : 0);
}

// No frame for videoLossMs: the video counts as lost, once.
void CPictor::CheckVideoLoss() {
  if (videoOff_ || (NowUs() - lastFrameUs_) / 1000 <= videoLossMs) return;
  videoOff_ = true;
  TRELO_TRACE(trace::kInfo, "ch:%d. On/off:%d\n", channel, 1);
  PostVideoLoss(true);
}

// A re-creation was requested: the decoder is asked for a new set-up.
void CPictor::AskForSetupWhenRecreating() {
  if (deviceState_ != ds_recreate_requested || (started_ && sessionLocked_)) return;
  deviceState_ = ds_awaiting_setup;
  RequestUpstream(kRequestAwaitSetup);
}

// While the desktop session is locked nothing is shown: queued frames go back.
void CPictor::DropFramesWhileSessionLocked() {
  if (!sessionLocked_) return;
  deviceState_ = ds_ready;
  {
    std::lock_guard g(queueLock_);
    for (auto& r : frames_) ReleaseRecord(r);
    frames_.clear();
  }
  RequestUpstream(kRequestSessionLocked);
}

// Executes the commands of the mailbox (waiting up to 5 ms for one); false when the
// thread is to end.
bool CPictor::RunCommands() {
  std::deque<std::shared_ptr<Command>> batch;
  {
    std::unique_lock g(mailLock_);
    mailReady_.wait_for(g, std::chrono::milliseconds(5), [this] { return !mailbox_.empty() || forceStop_; });
    batch.swap(mailbox_);
  }
  for (auto& cmd : batch) {
    if (endThread_) break;  // the rest is answered by the thread's end
    Execute(*cmd);
    if (cmd->code == kCmdStop) {
      stopCommand_ = cmd;  // answered when the thread ends
    } else if (cmd->code != kCmdWake && cmd->code != kCmdWakeIdle) {
      std::lock_guard g(mailLock_);
      cmd->done = true;
      mailDone_.notify_all();
    }
  }
  if (forceStop_) {
    endThread_ = true;
    endMode_ = 0;
  }
  return !endThread_;
}

// A draining stop ends once the queue is empty.
bool CPictor::DrainFinished() {
  if (!stopPending_) return false;
  std::lock_guard g(queueLock_);
  if (!frames_.empty()) return false;
  endThread_ = true;
  return true;
}

// A played-back frame shown early keeps the thread on that frame for one more pass.
bool CPictor::SkipTakeAfterEarlyFrame(RenderPlayMode mode) {
  if ((mode != pm_synced && mode != pm_immediate) || !earlyHandled_) return false;
  earlyHandled_ = false;
  return true;
}

// Takes the front frame unless the queue was found empty; sets the queue state.
CPictor::Take CPictor::TakeFrame(RenderPlayMode mode, media_data_t* rec) {
  if (queueState_ == QueueState::kEmpty) return Take::kNone;
  std::unique_lock g(queueLock_);
  if (frames_.empty()) {
    queueState_ = QueueState::kEmpty;
    return Take::kNone;
  }
  if (mode == pm_live && !spanReached_) {
    queueState_ = QueueState::kIdle;
    return Take::kNone;
  }
  // After a stall the view goes to the present at once instead of replaying what it missed.
  if (mode == pm_live) SkipOverduePictures();
  queueState_ = static_cast<int32_t>(frames_.size()) > queueLimit_ / 2 ? QueueState::kBacklog : QueueState::kNormal;
  *rec = frames_.front();
  uintptr_t packed = reinterpret_cast<uintptr_t>(rec->write_payload.pUserData);
  if (packed && rec->write_payload.type != kFrameStartMarker) {
    // Every payload that names its size is drawn at that size: a camera
    // may change its resolution in any play mode.
    int w = static_cast<int>((packed >> 16) & 0xFFFF), h = static_cast<int>(packed & 0xFFFF);
    if (w > 0 && h > 0) {
      pictureWidth_ = w;
      pictureHeight_ = h;
      threadPicW_ = w;
      threadPicH_ = h;
    }
  }
  frames_.pop_front();
  if (rec->write_payload.type == kFrameStartMarker) {
    startPts_ = static_cast<int64_t>(rec->write_payload.nPTS);
    return Take::kStartMarker;
  }
  lastFrameUs_ = NowUs();
  if (videoOff_) {
    videoOff_ = false;
    TRELO_TRACE(trace::kInfo, "ch:%d. On/off:%d, Q:%d\n", channel, 0, static_cast<int>(frames_.size()));
    g.unlock();
    PostVideoLoss(false);
  }
  return Take::kFrame;
}

// By the queue state: hold the frame taken (and re-time the clock on a jump), ask
// the decoder for more, or idle.
void CPictor::ActOnQueueState(RenderPlayMode mode, bool took, const media_data_t& rec) {
  switch (queueState_) {
    case QueueState::kNormal:
    case QueueState::kBacklog: {
      if (!took) break;
      if (queueState_ == QueueState::kNormal) RequestUpstream(0);
      if (heldValid_) {
        ++passedOver_;  // a newer picture came before this one's moment: it was never shown
        ReleaseRecord(held_);
      }
      held_ = rec;
      heldValid_ = true;
      const int64_t pts = static_cast<int64_t>(rec.write_payload.nPTS);
      if (lastPts_ == -1 && ownClock_) ownClock_->SetInitTimestamp(pts);
      if (mode != pm_live && lastPts_ != -1 && (pts - lastPts_ < -500000 || pts - lastPts_ >= 1000000)) {
        if (IClock* c = CurrentClock()) c->SetInitTimestamp(pts);
      }
      lastPts_ = pts;
      ReportProgress(pts, 2);
      break;
    }
    case QueueState::kEmpty:
      lastPts_ = -1;
      RequestUpstream(clockNow_);
      break;
    case QueueState::kIdle:
      lastPts_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      break;
  }
}

void CPictor::PresentHeld() {
  if (!heldValid_) return;
  PresentToAll(held_);
  KeepShown(held_);
  heldValid_ = false;
}

// When the held frame goes up, by play mode: a live stream against the renderer's own
// clock (started at its first frame, 50 ms behind), a preview at once, a playback
// against the current clock (the channel's master clock).
void CPictor::Pace(RenderPlayMode mode) {
  if (mode == pm_live) {
    if (!spanReached_ || lastPts_ < 1 || lastPts_ == INT64_MAX || !ownClock_) return;
    const int64_t now = NowUs();
    if (!liveClockStarted_) {
      liveClockStarted_ = true;
      ownClock_->SetInitTimestamp(lastPts_);
      ownClock_->put_DisplayLatency(kLiveDisplayLatencyUs);
    }
    if (ownClock_->GetTimestamp(&clockNow_) == E_CLOCK_NOT_READY) return;
    bool presented = false;
    if (clockNow_ != 0 && heldValid_) {
      PresentHeld();
      presented = true;
    }
    const int64_t elapsed = NowUs() - passStart_;
    const int64_t deviation = std::llabs(elapsed - renderCost_);
    if (elapsed < renderCost_ + 2 * renderJitter_) renderCost_ = (renderCost_ * 31 + elapsed) >> 5;
    renderJitter_ = (renderJitter_ * 63 + deviation) >> 6;
    passStart_ = 0;
    if (presented) SleepUntil(now + (lastPts_ - clockNow_) - renderCost_ - 2 * renderJitter_);
  } else if (mode == pm_immediate) {
    PresentHeld();
  } else if (mode == pm_synced && lastPts_ != INT64_MAX) {
    IClock* c = CurrentClock();
    if (!c || FAILED(c->GetTimestamp(&clockNow_))) return;
    if (clockNow_ < lastPts_) {
      if (clockNow_ + 100000 >= startPts_)
        PresentHeld();
      else if (startPts_ == INT64_MAX)
        startPts_ = lastPts_;
      earlyHandled_ = true;
    } else if (clockNow_ >= startPts_) {
      // 100 ms late or more: shown only when nothing newer is queued.
      if (clockNow_ - lastPts_ < 100000 || queueState_ == QueueState::kEmpty) PresentHeld();
    }
  }
}

void CPictor::PresentToAll(const media_data_t& rec) {
  if (!rec.write_payload.pData || threadPicW_ <= 0 || threadPicH_ <= 0) return;
  if (windows_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  if (deviceState_ == ds_awaiting_setup) return;
  if (deviceState_ == ds_recreate_requested) {
    deviceState_ = ds_awaiting_setup;
    RequestUpstream(kRequestRecreate);
    return;
  }
  // A picture packed into its block or described in the decoder's own planes: drawn the same.
  picture_planes planes{};
  if (!PicturePlanesOf(rec, threadPicW_, threadPicH_, &planes)) return;
  ++renderCounter_;
  auto planar = [](const picture_planes& from) {
    render::PlanarPicture to;
    for (int p = 0; p < 3; ++p) {
      to.plane[p] = from.plane[p];
      to.stride[p] = from.stride[p];
    }
    to.width = from.width;
    to.height = from.height;
    return to;
  };
  const render::PlanarPicture picture = planar(planes);
  picture_planes fullPlanes{};
  const bool hasFull = FullPicturePlanesOf(rec, threadPicW_, threadPicH_, &fullPlanes);
  const render::PlanarPicture full = hasFull ? planar(fullPlanes) : render::PlanarPicture{};
  for (auto& [w, e] : windows_) {
    if (!e || !e->created) continue;
    auto surface = render::FindVideoSurface(w);
    if (!surface) continue;
    device_->Render(picture, rec.write_payload.pData, static_cast<int64_t>(rec.write_payload.nPTS), w, *surface,
                    hasFull ? &full : nullptr);
  }
}

void CPictor::Execute(Command& cmd) {
  switch (cmd.code) {
    case kCmdSetup: {
      render_setup& r = AsRenderSetup(cmd.record);
      auto finish = [&] { ReleaseMediaData(mdt_setup, &cmd.record); };
      if (deviceState_ == ds_awaiting_setup) {
        for (auto& [w, e] : windows_)
          if (e) e->created = false;
        ForgetShown();
        device_ = std::make_unique<render::RenderDevice>();
        if (playMode_ == pm_live || playMode_ == pm_immediate) {
          std::lock_guard g(queueLock_);
          for (auto& f : frames_) ReleaseRecord(f);
          frames_.clear();
        }
        if (recreateAfterSetup_) {
          recreateAfterSetup_ = false;
          deviceState_ = ds_awaiting_setup;
          RequestUpstream(kRequestRecreate);
          finish();
          return;
        }
      }
      int w = 0, h = 0;
      if (r.pData && r.nDataLength >= sizeof(video_setup_block)) {
        auto* b = static_cast<const video_setup_block*>(r.pData);
        w = b->width;
        h = b->height;
      }
      {
        std::lock_guard g(queueLock_);
        if (!frames_.empty() && pictureWidth_ > 0 && pictureHeight_ > 0) {
          w = pictureWidth_;
          h = pictureHeight_;
        }
      }
      if (w < 0 || h < 0 || w > 16384 || h > 16384) w = h = 0;
      threadPicW_ = w;
      threadPicH_ = h;
      pictureWidth_ = w;
      pictureHeight_ = h;
      finish();
      queueLimit_ = 16;
      for (auto& [win, e] : windows_) {
        if (!e || e->created) continue;
        e->divisor = 1;
        e->created = true;
      }
      deviceState_ = ds_ready;
      {
        std::lock_guard g(queueLock_);
        media_data_t marker{};
        marker.write_payload.type = static_cast<frame_type_t>(kFrameStartMarker);
        marker.write_payload.nPTS = static_cast<uint64_t>(r.nInitStreamTime);
        frames_.push_back(marker);
      }
      started_ = (r.action != 0 && w != 0 && h != 0) ? 1 : 0;
      if (started_) deviceLostSeen_ = false;
      break;
    }
    case kCmdFlush: {
      std::lock_guard g(queueLock_);
      for (auto& f : frames_) ReleaseRecord(f);
      frames_.clear();
      liveClockStarted_ = false;
      ForgetLiveLead();
      primed_ = false;
      spanReached_ = false;
      windowCount_ = framesInWindow_ = framesPrevWindow_ = 0;
      firstPts_ = prevPts_ = 0;
      break;
    }
    case kCmdStop: {
      std::unique_lock g(queueLock_);
      size_t n = frames_.size();
      queueState_ = n == 0 ? QueueState::kEmpty
                  : static_cast<int32_t>(n) > queueLimit_ / 2 ? QueueState::kBacklog
                                                               : QueueState::kNormal;
      cmd.result = 0;
      TRELO_TRACE(trace::kInfo, "ch = %d, nQ = %d, isShutdown = %d, Qsize = %d\n", channel,
                  static_cast<int>(queueState_), cmd.stopMode, static_cast<int>(n));
      endMode_ = cmd.stopMode;
      if ((cmd.stopMode == 1 || cmd.stopMode == 2) && n == 0) {
        TRELO_TRACE(trace::kInfo, "ch = %d, Push Black to empty, Qsize = %d\n", channel, 0);
        endThread_ = true;
      } else if (cmd.stopMode == 1 || cmd.stopMode == 2) {
        queueState_ = QueueState::kBacklog;
        stopPending_ = 1;
        media_data_t drain{};
        drain.write_payload.type = static_cast<frame_type_t>(kFrameDrainMarker);
        drain.write_payload.nPTS = frames_.back().write_payload.nPTS + 10000;
        frames_.push_back(drain);
        TRELO_TRACE(trace::kInfo, "ch = %d, Push Black, Qsize = %d\n", channel, static_cast<int>(n + 1));
      } else {
        stopPending_ = 0;
        TRELO_TRACE(trace::kInfo, "Normal Stop, Qsize = %d\n", static_cast<int>(n));
        endThread_ = true;
      }
      break;
    }
    case kCmdGetClock: {
      std::lock_guard g(clockLock_);
      cmd.clock = currentClock_;
      if (cmd.clock) cmd.clock->AddRef();
      break;
    }
    case kCmdGetWindows:
      cmd.windows.clear();
      for (auto& [w, e] : windows_) cmd.windows.push_back(w);
      cmd.count = static_cast<uint32_t>(windows_.size());
      break;
    case kCmdAttachWindow: {
      if (windows_.count(cmd.window)) {
        cmd.success = false;
        break;
      }
      auto e = std::make_unique<WindowEntry>();
      e->frameProcessingMode = cmd.mode;
      e->divisor = FrameDivisor(cmd.mode, 0);
      e->created = deviceState_ != ds_awaiting_setup;
      windows_[cmd.window] = std::move(e);
      cmd.success = true;
      cmd.count = static_cast<uint32_t>(windows_.size());
      break;
    }
    case kCmdDetachWindow: {
      auto it = windows_.find(cmd.window);
      if (it == windows_.end()) {
        cmd.success = false;
        cmd.count = static_cast<uint32_t>(windows_.size());
        break;
      }
      device_->ReleaseSurface(cmd.window);
      windows_.erase(it);
      cmd.success = true;
      cmd.count = static_cast<uint32_t>(windows_.size());
      break;
    }
    case kCmdSnapshot:
      if (windows_.empty()) break;
      if (cmd.operation == 0) {
        device_->PreserveFrame();
      } else if (cmd.operation == 1) {
        cmd.result = device_->SaveFrame(cmd.path.c_str(), cmd.type.c_str());
      } else if (cmd.operation == 2) {
        device_->DiscardFrame();
      } else if (cmd.operation == 3) {
        cmd.pts = device_->SnapshotTime();
      }
      break;
    case kCmdWake:
      queueState_ = QueueState::kBacklog;
      break;
    case kCmdWakeIdle:
      queueState_ = QueueState::kIdle;
      break;
    case kCmdDisplayMode:
      if (!windows_.empty())
        device_->SetDisplayMode(cmd.displayMode == dmScale ? render::kDisplayScale : render::kDisplayDisplay);
      break;
    default:
      break;
  }
}

void CPictor::EndThread() {
  if (heldValid_) ReleaseRecord(held_);
  heldValid_ = false;
  // What a run showed: a black tile or a played clip that looks short reads from the trace
  // whether the pictures reached the window, and how many came too late to be shown.
  if (renderCounter_ || passedOver_)
    TRELO_TRACE(trace::kInfo, "ch = %d, renderer: %d pictures shown, %d passed over late\n", channel, renderCounter_,
                passedOver_);
  if (endMode_ != 0) {
    for (auto& [w, e] : windows_)
      if (auto s = render::FindVideoSurface(w)) s->Clear();
  }
  for (auto& [w, e] : windows_) e.reset();
  ForgetShown();
  device_.reset();
  // Frames a stop left in the queue go back now, not at the next start.
  DropQueuedFrames();
  stopPending_ = 0;
  ReportProgress(lastPts_, 0);
  {
    std::lock_guard g(mailLock_);
    threadEnded_ = true;
    if (stopCommand_) stopCommand_->done = true;
    mailbox_.clear();
    mailDone_.notify_all();
  }
  stopCommand_.reset();
}
