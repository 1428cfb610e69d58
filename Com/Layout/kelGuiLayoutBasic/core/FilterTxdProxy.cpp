#include "Com/Layout/kelGuiLayoutBasic/core/FilterTxdProxy.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/win/gui_thread.h"

namespace {

// Ends the caller's wait when a window of its thread is being closed.
class CloseWatch final : public QObject {
 public:
  explicit CloseWatch(QEventLoop* loop) : loop_(loop) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
  }
  ~CloseWatch() override {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
  }
  bool closed() const { return closed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w->isWindow()) {
        closed_ = true;
        loop_->quit();
      }
    }
    return false;
  }

 private:
  QEventLoop* loop_;
  bool closed_ = false;
};

}  // namespace

CkaFilterTxdProxy::CkaFilterTxdProxy() { StartWorker(); }

CkaFilterTxdProxy::~CkaFilterTxdProxy() {
  StopWorker();
  std::lock_guard<std::mutex> l(lock_);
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

HRESULT CkaFilterTxdProxy::Execute(void*) {
  ComPtr<IkaFilter> target;
  IkaFilter* sender;
  uint64_t id;
  MsgParam v[3];
  {
    std::lock_guard<std::mutex> l(lock_);
    target = target_;
    sender = sender_;
    id = id_;
    v[0] = values_[0];
    v[1] = values_[1];
    v[2] = values_[2];
  }
  // Reset before the call: a command signalled while this one runs is not lost.
  ResetRequest();
  int64_t out = 0;
  const HRESULT r = target ? target->Send(sender, id, v[0], v[1], v[2], reinterpret_cast<MsgParam>(&out)) : kErrNoTarget;
  {
    std::lock_guard<std::mutex> l(lock_);
    result_ = r;
    done_.Set();
    busy_.store(0);
    if (waiting_) {
      // The loop lives while waiting_ names it: the caller clears it under this lock first.
      QEventLoop* loop = waiting_;
      win::RunOnGui(loop, [loop] { loop->quit(); });
    }
  }
  return S_OK;
}

HRESULT CkaFilterTxdProxy::SendCommand(uint64_t id, const MsgParam* p1, const MsgParam* p2, const MsgParam* p3) {
  DWORD timeout;
  bool timeout_enabled;
  {
    std::lock_guard<std::mutex> l(lock_);
    if (!target_) return kErrNoTarget;
    int32_t idle = 0;
    if (!busy_.compare_exchange_strong(idle, 1)) return kBusy;
    id_ = id;
    values_[0] = p1 ? *p1 : 0;
    values_[1] = p2 ? *p2 : 0;
    values_[2] = p3 ? *p3 : 0;
    result_ = 0;
    done_.Reset();
    timeout = timeout_ms_;
    timeout_enabled = timeout_enabled_;
  }
  SignalRequest();

  bool timed_out = false;
  if (win::IsGuiThread()) {
    QEventLoop loop;
    CloseWatch watch(&loop);
    QTimer limit;
    if (timeout_enabled && timeout != INFINITE) {
      limit.setSingleShot(true);
      QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
      });
      limit.start(static_cast<int>(timeout));
    }
    {
      std::lock_guard<std::mutex> l(lock_);
      waiting_ = &loop;
    }
    if (!done_.IsSet()) loop.exec(QEventLoop::AllEvents);
    {
      std::lock_guard<std::mutex> l(lock_);
      waiting_ = nullptr;
    }
    // A quit queued by the worker after the loop ended is dropped with the loop object.
    if (!done_.IsSet() && !timed_out && !watch.closed()) return E_FAIL;
  } else {
    // No event loop to keep running on this thread: a plain bounded or unbounded wait.
    timed_out = !done_.Wait(timeout_enabled ? timeout : INFINITE);
  }

  std::lock_guard<std::mutex> l(lock_);
  if (!done_.IsSet()) {
    // The command goes on running on the worker; busy stays set until it ends there.
    return timed_out ? kTimedOut : S_OK;
  }
  return ResultIgnored(id) ? S_OK : result_;
}
