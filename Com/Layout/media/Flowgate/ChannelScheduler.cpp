#include "Com/Layout/media/Flowgate/ChannelScheduler.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "Com/Layout/media/Flowgate/FlowgateClasses.h"
#include "platform/win/trace.h"

namespace flowgate {

namespace {
constexpr uint64_t kCameraEventClass = 0x100;
}

int64_t ScheduleSecond(const timespec& wall) {
  // The calendar second itself, not mktime of the local wall time, which in the
  // hour a daylight-saving change repeats may answer the other of the two.
  return static_cast<int64_t>(wall.tv_sec) + (wall.tv_nsec / 1000000 > 499 ? 1 : 0);
}

CChannelScheduler::CChannelScheduler() {
  if (SUCCEEDED(listener_.ConnectHub())) {
    const HRESULT hr = listener_.Register(kCameraEventClass, u"CChannelScheduler::CChannelScheduler", &listener_);
    if (hr != S_OK)
      TRELO_TRACE(trace::kInfo, "Camera events unavailable: register = %08X\n", static_cast<unsigned>(hr));
  }
  if (!thread_.Start()) TRELO_TRACE(trace::kInfo, "The schedule thread did not start\n");
}

CChannelScheduler::~CChannelScheduler() {
  thread_.StopService();
  listener_.Disconnect();  // after it no event arrives
  {
    std::lock_guard g(queueLock_);
    events_.clear();
  }
  // The channels go with the channel manager; their recorder controls stop
  // their recordings as they are released.
}

void CChannelScheduler::SetClock(std::function<int64_t()> clock) {
  std::lock_guard g(clockLock_);
  clock_ = std::move(clock);
}

int64_t CChannelScheduler::Now() {
  {
    std::lock_guard g(clockLock_);
    if (clock_) return clock_();
  }
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  return ScheduleSecond(wall);
}

void CChannelScheduler::OnCameraEvent(uint64_t, const void* payload) {
  if (!payload) return;
  __kasXMsg_CameraEventEx e{};
  const auto* in = static_cast<const __kasXMsg_CameraEventEx*>(payload);
  e.channel = in->channel;
  // The text keeps its terminator inside the field, whatever the camera sent.
  constexpr size_t kChars = sizeof(e.requestText) / sizeof(e.requestText[0]);
  size_t n = 0;
  while (n + 1 < kChars && in->requestText[n]) ++n;
  std::memcpy(e.requestText, in->requestText, n * sizeof(char16_t));
  e.requestText[n] = 0;
  e.md = in->md;
  e.ad = in->ad;
  e.td = in->td;
  e.di = in->di;
  try {
    std::lock_guard g(queueLock_);
    // Only the newest event of a channel counts in a turn: an older one still
    // waiting for that channel is dropped rather than handled seconds late.
    events_.erase(std::remove_if(events_.begin(), events_.end(),
                                 [&](const __kasXMsg_CameraEventEx& q) { return q.channel == e.channel; }),
                  events_.end());
    if (events_.size() >= kMaxQueuedEvents) {
      events_.pop_front();
      dropped_.fetch_add(1);
    }
    events_.push_back(e);
  } catch (const std::bad_alloc&) {
    dropped_.fetch_add(1);
  }
}

void CChannelScheduler::Turn(int64_t now) {
  std::deque<__kasXMsg_CameraEventEx> taken;
  {
    std::lock_guard g(queueLock_);
    taken.swap(events_);
  }
  // The recorders are borrowed under the table's lock and decide after it is let go: a
  // decision opens or closes a clip in the archive, and the table's other callers (the
  // windows among them) must not wait for a whole turn.
  RecorderLoan loan(this);
  BorrowRecorders(&loan);
  for (RecorderLoan::Item& item : loan.items) {
    const __kasXMsg_CameraEventEx* event = nullptr;
    for (const auto& e : taken)
      if (e.channel == int32_t(item.channel)) event = &e;
    // The recorder reads the event but its interface takes a writable pointer.
    auto* payload = reinterpret_cast<uint32_t*>(const_cast<__kasXMsg_CameraEventEx*>(event));
    item.recorder->UpdateAutoRecording(loan.archive.get(), now, payload);
    loan.Return(item);
  }
}

void CChannelScheduler::Run() {
  using namespace std::chrono;
  while (running_.load()) {
    Turn(Now());
    turns_.fetch_add(1);
    // Sleep to just after the start of the next wall-clock second.
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const auto pause = milliseconds(1000 - wall.tv_nsec / 1000000);
    std::unique_lock g(wakeLock_);
    wake_.wait_for(g, pause, [this] { return !running_.load(); });
  }
}

void CChannelScheduler::RequestStop() {
  {
    std::lock_guard g(wakeLock_);
    running_.store(false);
  }
  wake_.notify_all();
}

HRESULT CreateChannelManager(REFIID riid, void** ppv) { return CCOMChannelManager::CreateInstance(riid, ppv); }

}  // namespace flowgate
