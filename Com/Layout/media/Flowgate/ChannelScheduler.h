// The channel manager with a clock of its own: a service thread that wakes at
// the start of every wall-clock second and lets each channel's live recorder
// control decide about automatic recording, and an event-hub listener that
// queues the camera events (motion, audio, tampering, digital input) for it.
//
// Threads: the hub's dispatcher only queues events (queue lock); the schedule
// thread borrows each channel's recorder control under the manager lock and
// lets it decide after letting the lock go (the table's other callers are not
// held by a turn; a removal of that stream ends it after the decision);
// everything else runs on the caller's thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>

#include "Com/Layout/media/Flowgate/ChannelManager.h"
#include "common/evtclient/CameraEvent.h"
#include "common/servicethread/service_thread.h"
#include "common/evtclient/EvtClient.h"

namespace flowgate {

// The schedule clock's second for a wall-clock time: rounded to the nearest second.
int64_t ScheduleSecond(const timespec& wall);

// The scheduler's thread and its hub listener are members rather than bases: the
// schedule thread and the hub's dispatcher start calling them from this class's
// constructor, and a member's virtual table is never rewritten by the
// constructors (or destructors) of classes derived from the scheduler.
class CChannelScheduler : public CChannelManager {
 public:
  // Camera events kept for the schedule thread at most; the oldest go first.
  static constexpr size_t kMaxQueuedEvents = 256;

  // Connects to the event hub (camera events) and starts the schedule thread.
  CChannelScheduler();
  // Stops the thread and leaves the hub before the channels go.
  ~CChannelScheduler() override;

  // The schedule loop, on the schedule thread: a turn at the start of every second.
  void Run();
  // Ends the loop after the current turn.
  void RequestStop();
  // RequestStop, then waits for the schedule thread.
  void StopService() { thread_.StopService(); }

  // Replaces the wall clock the schedule thread reads (tests); null restores it.
  void SetClock(std::function<int64_t()> clock);
  // Turns completed by the schedule thread so far (tests wait on it).
  uint64_t Turns() const { return turns_.load(); }
  // Camera events dropped because the queue was full.
  uint64_t DroppedEvents() const { return dropped_.load(); }
  // Whether the hub took the listener (camera events can arrive).
  bool ListensToHub() const { return listener_.ListenerId() != 0; }

 protected:
  // The hub's dispatcher thread: queues a copy of the event.
  void OnCameraEvent(uint64_t sourceId, const void* payload);
  // One turn: each channel with a recorder decides, with its newest queued event.
  void Turn(int64_t now);

 private:
  class HubListener final : public XEvt::CkaEvtMgr {
   public:
    explicit HubListener(CChannelScheduler* owner) : owner_(owner) {}
    ~HubListener() override { Disconnect(); }

   protected:
    void OnCameraEvent(uint64_t sourceId, const void* payload) override { owner_->OnCameraEvent(sourceId, payload); }

   private:
    CChannelScheduler* owner_;
  };
  class ScheduleThread final : public ServiceThread {
   public:
    explicit ScheduleThread(CChannelScheduler* owner) : owner_(owner) {}
    ~ScheduleThread() override { StopService(); }
    void Run() override { owner_->Run(); }
    void RequestStop() override { owner_->RequestStop(); }

   private:
    CChannelScheduler* owner_;
  };

  int64_t Now();

  std::deque<__kasXMsg_CameraEventEx> events_;  // at most one per channel, oldest first
  std::mutex queueLock_;                         // exists before the listener registers
  std::atomic<bool> running_{true};
  std::mutex wakeLock_;
  std::condition_variable wake_;
  std::mutex clockLock_;
  std::function<int64_t()> clock_;
  std::atomic<uint64_t> turns_{0};
  std::atomic<uint64_t> dropped_{0};
  HubListener listener_{this};
  ScheduleThread thread_{this};  // last: starts after everything it touches, ends first
};

class CCOMChannelManager final : public com::ObjectOn<CCOMChannelManager, CChannelScheduler, IChannelManager> {};

}  // namespace flowgate
