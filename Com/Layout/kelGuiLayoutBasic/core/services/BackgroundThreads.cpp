/*
 * Runs two background threads: one works through a queue of camera queries and reports each audio
 * state to a listener, the other walks a copy of the device list at intervals and reports devices
 * with an automatic update available. Both release their mutex around calls to cameras and
 * callbacks, so a slow answer does not block other callers. Stop joins the thread and so waits for
 * a call in progress.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/BackgroundThreads.h"

#include <algorithm>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"

namespace {

constexpr DWORD kIdleWaitMs = 1000;

}  // namespace

// ---------------------------------------------------------------- camera-query worker

CameraQueryWorker::CameraQueryWorker() {
  // A channel reads 1 until its first successful query; ChannelState gives 0 only for a bad
  // channel or a stored 0.
  std::fill(std::begin(states_), std::end(states_), 1);
  thread_ = std::thread([this] { Run(); });
}

CameraQueryWorker::~CameraQueryWorker() { Stop(); }

int32_t CameraQueryWorker::Queue(int32_t channel, CameraLogin login) {
  if (stop_.load()) return 0;
  if (channel < 0 || channel >= kChannels) return 0;
  CameraQueryJob job;
  job.channel = channel;
  job.login = std::move(login);
  job.login.family = kFamilyJson;
  {
    std::lock_guard<std::mutex> l(lock_);
    // Run removes a job only after its query, so a channel being queried right now is also refused
    // as a duplicate.
    for (const CameraQueryJob& q : queue_)
      if (q.channel == channel) return 0;
    queue_.push_back(job);
  }
  wake_.Set();
  return 1;
}

// Does not wait for a query in progress: the previous listener can still get one report and must
// live until then.
void CameraQueryWorker::SetListener(CameraHttpApiFacade* facade, __lsCamAudioStateListener* listener) {
  std::lock_guard<std::mutex> l(lock_);
  facade_ = facade;
  listener_ = listener;
}

void CameraQueryWorker::SetQuery(Query query) {
  std::lock_guard<std::mutex> l(lock_);
  query_ = std::move(query);
}

void CameraQueryWorker::Stop() {
  int32_t running = 0;
  if (stop_.compare_exchange_strong(running, 1)) wake_.Set();
  // Stop called from the listener runs on the worker itself, which cannot join itself; a later
  // Stop from another thread does the join.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int32_t CameraQueryWorker::ChannelState(int32_t channel) const {
  if (channel < 0 || channel >= kChannels) return 0;
  std::lock_guard<std::mutex> l(lock_);
  return states_[channel];
}

size_t CameraQueryWorker::QueuedCount() const {
  std::lock_guard<std::mutex> l(lock_);
  return queue_.size();
}

void CameraQueryWorker::Run() {
  for (;;) {
    // SetListener and SetQuery do not set the event, so the timeout is what picks up jobs that
    // waited for a receiver, within about a second.
    wake_.Wait(kIdleWaitMs);
    if (stop_.load()) return;
    for (;;) {
      CameraQueryJob job;
      CameraHttpApiFacade* facade;
      __lsCamAudioStateListener* listener;
      Query query;
      {
        std::lock_guard<std::mutex> l(lock_);
        if (queue_.empty()) break;
        facade = facade_;
        listener = listener_;
        query = query_;
        // Without a receiver the jobs wait for one.
        if (!listener || (!facade && !query)) break;
        job = queue_.front();
      }
      if (stop_.load()) return;
      int32_t state = 0;
      const HRESULT r = query ? query(job, &state) : facade->GetAudioStreamSettings(job.login, &state);
      {
        std::lock_guard<std::mutex> l(lock_);
        // The job goes even when the query failed: there is no retry, and the channel keeps its
        // former state.
        if (!queue_.empty()) queue_.pop_front();
        if (r == 0) states_[job.channel] = state;
      }
      if (r == 0) listener->OnCamAudioState(job.channel, state);
      if (stop_.load()) return;
    }
    wake_.Reset();
    if (stop_.load()) return;
    // A job queued between the last look and the reset must not wait for the next second.
    std::lock_guard<std::mutex> l(lock_);
    // The receiver check matches the one in the inner loop; without it, jobs waiting for a
    // listener would keep this thread spinning.
    if (!queue_.empty() && listener_ && (facade_ || query_)) wake_.Set();
  }
}

// ---------------------------------------------------------------- device re-check

void DeviceRecheckThread::Start(CopyDevices copy, AskFirmware ask, OnAutoUpdate on_auto_update, uint32_t period_ms) {
  // While a thread is held, a second Start is ignored, new callbacks included; Stop must come
  // first.
  if (thread_.joinable()) return;
  copy_ = std::move(copy);
  ask_ = std::move(ask);
  on_auto_update_ = std::move(on_auto_update);
  period_ms_ = period_ms;
  {
    std::lock_guard<std::mutex> l(lock_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void DeviceRecheckThread::Stop() {
  {
    std::lock_guard<std::mutex> l(lock_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DeviceRecheckThread::Sleep(uint32_t ms) {
  std::unique_lock<std::mutex> l(lock_);
  // The predicate covers spurious wake-ups and a stop set before the wait began.
  cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return stop_; });
  return !stop_;
}

void DeviceRecheckThread::Run() {
  for (;;) {
    if (!Sleep(period_ms_)) return;
    const std::vector<DeviceRecord> devices = copy_ ? copy_() : std::vector<DeviceRecord>();
    for (const DeviceRecord& d : devices) {
      {
        std::lock_guard<std::mutex> l(lock_);
        if (stop_) return;
      }
      FirmwareReleaseInfo info;
      // Fields that ask_ leaves alone then read as 0, meaning no update.
      std::memset(&info, 0, sizeof info);
      if (!ask_ || ask_(d, &info) != 0) continue;
      if (info.autoUpdate != 0 && info.available != 0 && on_auto_update_) on_auto_update_(d);
    }
    passes_.fetch_add(1);
    // Together with the sleep at the top this puts two periods between passes: with 1000 ms, the
    // first starts at 1000 and the next at about 3000.
    if (!Sleep(period_ms_)) return;
  }
}
