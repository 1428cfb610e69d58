// Sends messages to another component on a worker thread, one after another in the order they
// were posted; each answer comes back later on the GUI thread as a continuation. Nothing waits
// for the component: the window goes on with its own events, and an answer for a caller that
// went meanwhile is dropped with the proxy.
//
//   CkaFilterTxdProxy proxy;
//   proxy.SetTarget(component);              // an IkaFilter that accepts calls from another thread
//   proxy.SetTimeout(5000, true);            // optional
//   auto record = std::make_shared<Record>();
//   proxy.Post(0x2028, 1, 0, reinterpret_cast<MsgParam>(record.get()), record,
//              [page = QPointer(page), record](HRESULT hr) { if (page) page->Show(*record); });
//
// The continuation gets the target's result; 0x8032001C without a target; 258 when the time-out
// is enabled and passed first (the command still runs; its late result is dropped). Ids whose
// result the caller never looks at answer 0. `keep` holds what a value points at until the
// command has really ended on the worker, whatever became of the caller.
//
// Post, Answer and the continuations: GUI thread only. Close (and the destructor) lets the
// commands already posted reach the target (bounded by kDrainMs; a stop must not be lost because
// its page went), then joins the worker; no answer of a command posted before it runs after it,
// and later commands answer kErrNoTarget.
#pragma once
#include <QObject>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "Com/Layout/kelGuiLayoutBasic/core/services/KaThread.h"
#include "common/spine/IkaFilter.h"

class CkaFilterTxdProxy : public CkaThread<CkaFilterTxdProxy> {
 public:
  using Done = std::function<void(HRESULT)>;
  static constexpr HRESULT kErrNoTarget = TRELO_HR(0x8032001C);
  static constexpr HRESULT kTimedOut = static_cast<HRESULT>(WAIT_TIMEOUT);
  static constexpr DWORD kDrainMs = 3000;

  CkaFilterTxdProxy();
  ~CkaFilterTxdProxy() override;

  // The component commanded; a reference is held until it is replaced or the proxy goes.
  void SetTarget(IkaFilter* target);
  void SetSender(IkaFilter* sender);  // not referenced; may be null
  // For the commands posted after it, in ms.
  void SetTimeout(DWORD ms, bool enabled);

  void Post(uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, std::shared_ptr<const void> keep, Done done);
  // Answers `done` with `hr` the way a command's answer comes (later, on the GUI thread, never
  // after the proxy went) without sending anything.
  void Answer(Done done, HRESULT hr);
  void Close();
  // Commands posted and not yet ended on the worker.
  bool IsBusy() const { return queued_.load() != 0; }

  HRESULT Execute(void* param) override;

 private:
  struct Job {
    uint64_t seq = 0;
    uint64_t id = 0;
    MsgParam values[3] = {};
    std::shared_ptr<const void> keep;
  };
  // Ids whose result the caller always sees as 0.
  static bool ResultIgnored(uint64_t id);
  // GUI thread: the first of the answer and the time-out reaches the continuation.
  void Finish(uint64_t seq, HRESULT hr);

  std::mutex lock_;
  ComPtr<IkaFilter> target_;
  IkaFilter* sender_ = nullptr;
  std::deque<Job> jobs_;  // under lock_
  bool closing_ = false;  // under lock_: the worker posts no answers any more
  win::Event drained_{true};
  std::atomic<int32_t> queued_{0};
  DWORD timeout_ms_ = INFINITE;
  bool timeout_enabled_ = false;
  // GUI thread only.
  uint64_t next_ = 0;
  std::map<uint64_t, Done> waiting_;
  QObject context_;  // answers are queued to it: dropped once the proxy is gone
};
