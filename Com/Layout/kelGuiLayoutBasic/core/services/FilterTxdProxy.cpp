/*
 * Post splits a command in two under one sequence number: the job goes to jobs_ for the worker,
 * the continuation stays in waiting_. Execute takes one job per call, sends it with the lock
 * released and queues Finish back to the GUI thread, where the number finds the continuation
 * again. lock_ guards the queue, the target and the closing flag; waiting_ and next_ need no lock.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/FilterTxdProxy.h"

#include <QTimer>

#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"

CkaFilterTxdProxy::CkaFilterTxdProxy() { StartWorker(); }

CkaFilterTxdProxy::~CkaFilterTxdProxy() { Close(); }

void CkaFilterTxdProxy::Close() {
  bool pending;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (closing_) return;
    closing_ = true;
    // queued_ also counts the command the worker has already taken out of jobs_, so a call still
    // running in the target is waited for too.
    pending = !jobs_.empty() || queued_.load() != 0;
  }
  if (pending && !drained_.Wait(kDrainMs))
    TRELO_TRACE(trace::kWarn, "%d commands still with the component after %u ms", int(queued_.load()),
                unsigned(kDrainMs));
  StopWorker();
  waiting_.clear();
  std::lock_guard<std::mutex> l(lock_);
  jobs_.clear();
  target_.reset();
}

void CkaFilterTxdProxy::SetTarget(IkaFilter* target) {
  std::lock_guard<std::mutex> l(lock_);
  target_ = ComPtr<IkaFilter>(target);
}

void CkaFilterTxdProxy::SetSender(IkaFilter* sender) {
  std::lock_guard<std::mutex> l(lock_);
  sender_ = sender;
}

void CkaFilterTxdProxy::SetTimeout(DWORD ms, bool enabled) {
  std::lock_guard<std::mutex> l(lock_);
  timeout_ms_ = ms;
  timeout_enabled_ = enabled;
}

bool CkaFilterTxdProxy::ResultIgnored(uint64_t id) {
  if (id >> 32) return false;
  switch (id) {
    case 0x2028:
    case 0x2048:
    case 0x2052:
    case 0x2063:
    case 0x208E:
      return true;
    default:
      return false;
  }
}

void CkaFilterTxdProxy::Answer(Done done, HRESULT hr) {
  if (!done) return;
  win::RunOnGui(&context_, [done = std::move(done), hr] { done(hr); });
}

void CkaFilterTxdProxy::Post(uint64_t id, MsgParam p1, MsgParam p2, MsgParam p3, std::shared_ptr<const void> keep,
                             Done done) {
  const uint64_t seq = ++next_;
  DWORD timeout;
  bool timeout_enabled;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (!target_ || closing_) {
      Answer(std::move(done), kErrNoTarget);
      return;
    }
    Job job;
    job.seq = seq;
    job.id = id;
    job.values[0] = p1, job.values[1] = p2, job.values[2] = p3;
    job.keep = std::move(keep);
    jobs_.push_back(std::move(job));
    queued_.fetch_add(1);
    // Count and event change together under lock_, here and in Execute, so drained_ cannot stay
    // set while a command is outstanding.
    drained_.Reset();
    timeout = timeout_ms_;
    timeout_enabled = timeout_enabled_;
  }
  if (done) {
    // The worker may have finished the job already, but Finish is queued to this same thread, so
    // it cannot look for the entry before it is made.
    waiting_.emplace(seq, std::move(done));
    if (timeout_enabled && timeout != INFINITE)
      QTimer::singleShot(static_cast<int>(timeout), &context_, [this, seq] { Finish(seq, kTimedOut); });
  }
  SignalRequest();
}

void CkaFilterTxdProxy::Finish(uint64_t seq, HRESULT hr) {
  auto it = waiting_.find(seq);
  if (it == waiting_.end()) return;  // answered already, or timed out
  // Taken out of the map before the call, so that a continuation may post again and a late second
  // answer finds nothing.
  Done done = std::move(it->second);
  waiting_.erase(it);
  done(hr);
}

HRESULT CkaFilterTxdProxy::Execute(void*) {
  ComPtr<IkaFilter> target;
  IkaFilter* sender;
  Job job;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (jobs_.empty()) {
      // Reset under the lock: a command posted after this sees the request reset and signals it.
      ResetRequest();
      return S_OK;
    }
    job = std::move(jobs_.front());
    jobs_.pop_front();
    // An own reference keeps the target alive through Send even if SetTarget replaces it
    // meanwhile.
    target = target_;
    sender = sender_;
  }
  int64_t out = 0;
  const HRESULT r =
      target ? target->Send(sender, job.id, job.values[0], job.values[1], job.values[2], reinterpret_cast<MsgParam>(&out))
             : kErrNoTarget;
  job.keep.reset();
  std::lock_guard<std::mutex> l(lock_);
  // The context lives while the proxy does, and the proxy joins this thread before it goes.
  const HRESULT answer = ResultIgnored(job.id) ? S_OK : r;
  if (!closing_) win::RunOnGui(&context_, [this, seq = job.seq, answer] { Finish(seq, answer); });
  // fetch_sub returns the count before: 1 means this was the last command.
  if (queued_.fetch_sub(1) == 1) drained_.Set();
  return S_OK;
}
