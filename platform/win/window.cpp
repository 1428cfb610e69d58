#include "platform/win/window.h"

#include "platform/win/gui_thread.h"
#include "platform/win/run_aside.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/win/stall_watch.h"
#include "platform/win/ticks.h"
#include "platform/win/trace.h"

namespace win {
namespace {

QEvent::Type MessageEventType() {
  static const int type = QEvent::registerEventType();
  return static_cast<QEvent::Type>(type);
}

struct SendState {
  Event done{true};
  LRESULT result = 0;
};

// A posted (or sent) message on its way through Qt's queue. It owns the payload: a message
// that is never delivered (its window went first) frees it when Qt deletes the event.
class MessageEvent final : public QEvent {
 public:
  MessageEvent(MSG m, std::shared_ptr<SendState> send)
      : QEvent(MessageEventType()), msg(std::move(m)), send(std::move(send)) {}
  ~MessageEvent() override {
    if (send) send->done.Set();  // a sender never waits for a window that is gone
  }
  MSG msg;
  std::shared_ptr<SendState> send;
};

class Receiver;

struct Entry {
  Receiver* receiver = nullptr;  // GUI object windows
  DWORD owner_tid = 0;           // thread windows
  std::shared_ptr<MessageHandler> handler;
};

std::mutex g_mutex;
std::unordered_map<uintptr_t, Entry>& Table() {
  static auto* t = new std::unordered_map<uintptr_t, Entry>;
  return *t;
}
std::atomic<uintptr_t> g_next{0x10000};

HWND NewHandle() { return reinterpret_cast<HWND>(g_next.fetch_add(0x10)); }
uintptr_t Key(HWND h) { return reinterpret_cast<uintptr_t>(h); }

// Lives as a child of the GUI object, so it shares its thread and its end.
class Receiver final : public QObject {
 public:
  Receiver(HWND hwnd, QObject* parent, std::shared_ptr<MessageHandler> handler)
      : QObject(parent), hwnd_(hwnd), handler_(std::move(handler)), timers_(this, [this](UINT_PTR id) { Fire(id); }) {}

  ~Receiver() override {
    std::lock_guard lk(g_mutex);
    auto it = Table().find(Key(hwnd_));
    if (it != Table().end() && it->second.receiver == this) Table().erase(it);
  }

  bool event(QEvent* e) override {
    if (e->type() != MessageEventType()) return QObject::event(e);
    auto* me = static_cast<MessageEvent*>(e);
    ActivityScope running(ActivityKind::kMessage, OwnerClass(), nullptr, me->msg.message);
    LRESULT r = Deliver(me->msg);
    if (me->send) me->send->result = r;
    return true;
  }

  LRESULT Deliver(MSG& m) {
    if (!IsWindow(hwnd_)) return 0;  // destroyed, its deletion still on the way
    return (*handler_)(m);
  }

  void SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) {
    procs_[id] = proc;
    timers_.Set(id, ms);
  }
  bool KillTimer(UINT_PTR id) {
    procs_.erase(id);
    return timers_.Kill(id);
  }

 private:
  const char* OwnerClass() const { return parent() ? parent()->metaObject()->className() : "QObject"; }

  void Fire(UINT_PTR id) {
    ActivityScope running(ActivityKind::kTimer, OwnerClass(), nullptr, id);
    auto it = procs_.find(id);
    TIMERPROC proc = it == procs_.end() ? nullptr : it->second;
    if (proc) {
      proc(hwnd_, WM_TIMER, id, GetTickCount());
      return;
    }
    MSG m;
    m.hwnd = hwnd_;
    m.message = WM_TIMER;
    m.wParam = id;
    m.time = GetTickCount();
    Deliver(m);
  }

  HWND hwnd_;
  std::shared_ptr<MessageHandler> handler_;
  TimerTable timers_;
  std::map<UINT_PTR, TIMERPROC> procs_;
};

bool OnThreadOf(QObject* o) { return o->thread() == QThread::currentThread(); }

BOOL Post(HWND hwnd, MSG m) {
  m.hwnd = hwnd;
  m.time = GetTickCount();
  std::lock_guard lk(g_mutex);
  auto it = Table().find(Key(hwnd));
  if (it == Table().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;  // m and its payload go here
  }
  if (it->second.receiver) {
    // Under the table lock the receiver cannot be deleted; once posted, Qt owns the event.
    QCoreApplication::postEvent(it->second.receiver, new MessageEvent(std::move(m), nullptr));
    return TRUE;
  }
  return PostToThreadQueue(it->second.owner_tid, std::move(m)) ? TRUE : FALSE;
}

}  // namespace

HWND CreateObjectWindow(QObject* object, MessageHandler handler) {
  if (!object || !handler || !OnThreadOf(object)) {
    TRELO_TRACE(trace::kError, "CreateObjectWindow needs an object on the calling thread and a handler");
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND h = NewHandle();
  auto shared = std::make_shared<MessageHandler>(std::move(handler));
  auto* r = new Receiver(h, object, shared);
  std::lock_guard lk(g_mutex);
  Table()[Key(h)] = Entry{r, GetCurrentThreadId(), shared};
  return h;
}

HWND CreateThreadWindow(MessageHandler handler) {
  if (!handler) return nullptr;
  EnsureThreadQueue();
  HWND h = NewHandle();
  std::lock_guard lk(g_mutex);
  Table()[Key(h)] = Entry{nullptr, GetCurrentThreadId(), std::make_shared<MessageHandler>(std::move(handler))};
  return h;
}

QObject* ObjectOfWindow(HWND hwnd) {
  std::lock_guard lk(g_mutex);
  auto it = Table().find(Key(hwnd));
  return it == Table().end() || !it->second.receiver ? nullptr : it->second.receiver->parent();
}

BOOL PostMessagePayload(HWND hwnd, UINT message, WPARAM wparam, std::shared_ptr<void> payload) {
  return Post(hwnd, MakeMsg(message, wparam, 0, std::move(payload)));
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms, bool* ok) {
  if (ok) *ok = false;
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = GetTickCount();
  std::shared_ptr<SendState> state;
  {
    std::unique_lock lk(g_mutex);
    auto it = Table().find(Key(hwnd));
    if (it == Table().end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    Entry e = it->second;
    if (e.owner_tid == GetCurrentThreadId()) {
      lk.unlock();
      if (ok) *ok = true;
      return (*e.handler)(m);
    }
    if (!e.receiver) {
      TRELO_TRACE(trace::kError, "SendMessage to a thread window from another thread is not supported; post it");
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
    }
    state = std::make_shared<SendState>();
    QCoreApplication::postEvent(e.receiver, new MessageEvent(std::move(m), state));
  }
  if (!state->done.Wait(timeout_ms)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (ok) *ok = true;
  return state->result;
}

// ---------------------------------------------------------------- TimerTable
struct TimerTable::Impl {
  QObject* owner;
  std::function<void(UINT_PTR)> on_timer;
  std::map<UINT_PTR, QTimer*> timers;
};

TimerTable::TimerTable(QObject* owner, std::function<void(UINT_PTR id)> on_timer)
    : impl_(std::make_unique<Impl>(Impl{owner, std::move(on_timer), {}})) {}

TimerTable::~TimerTable() { KillAll(); }

void TimerTable::Set(UINT_PTR id, UINT ms) {
  auto it = impl_->timers.find(id);
  if (it != impl_->timers.end()) {
    it->second->start(static_cast<int>(std::min<UINT>(ms, INT32_MAX)));  // restarts a running timer
    return;
  }
  auto* t = new QTimer(impl_->owner);
  Impl* impl = impl_.get();
  QObject::connect(t, &QTimer::timeout, t, [impl, id] {
    ActivityScope running(ActivityKind::kTimer, impl->owner->metaObject()->className(), nullptr, id);
    impl->on_timer(id);
  });
  impl_->timers[id] = t;
  t->start(static_cast<int>(std::min<UINT>(ms, INT32_MAX)));
}

bool TimerTable::Kill(UINT_PTR id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return false;
  it->second->stop();
  it->second->deleteLater();  // may be called from the timer's own timeout
  impl_->timers.erase(it);
  return true;
}

bool TimerTable::IsRunning(UINT_PTR id) const {
  auto it = impl_->timers.find(id);
  return it != impl_->timers.end() && it->second->isActive();
}

void TimerTable::KillAll() {
  for (auto& [id, t] : impl_->timers) {
    t->stop();
    t->deleteLater();
  }
  impl_->timers.clear();
}

}  // namespace win

BOOL IsWindow(HWND hwnd) {
  std::lock_guard lk(win::g_mutex);
  auto it = win::Table().find(win::Key(hwnd));
  if (it == win::Table().end()) return FALSE;
  // A thread window lives as long as its thread's queue.
  return it->second.receiver || win::HasThreadQueue(it->second.owner_tid) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hwnd) {
  std::unique_lock lk(win::g_mutex);
  auto it = win::Table().find(win::Key(hwnd));
  if (it == win::Table().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  win::Entry e = it->second;
  win::Table().erase(it);
  if (e.receiver) {
    // Queued messages are dropped with the receiver, and their payloads freed. On its own
    // thread nobody else deletes it; from elsewhere it goes while the table lock keeps it alive.
    if (win::OnThreadOf(e.receiver)) {
      lk.unlock();
      delete e.receiver;
    } else {
      e.receiver->deleteLater();
    }
  } else {
    lk.unlock();  // dropped payloads may post or look up windows as they go
    win::PurgeThreadWindow(e.owner_tid, hwnd);
  }
  return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return win::Post(hwnd, win::MakeMsg(message, wparam, lparam));
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // lParam may point at the sender's data, so the sender waits for the delivery itself (or
  // for the window to go), with a warning when the owner is slow.
  bool ok = false;
  LRESULT r = win::SendMessageTimeout(hwnd, message, wparam, lparam, win::kSendTimeoutMs, &ok);
  if (!ok && GetLastError() == ERROR_TIMEOUT) {
    TRELO_TRACE(trace::kWarn, "SendMessage 0x%X: the window's thread has not answered for %u ms", message,
                win::kSendTimeoutMs);
    r = win::SendMessageTimeout(hwnd, message, wparam, lparam, INFINITE, &ok);
  }
  return r;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  std::shared_ptr<win::MessageHandler> handler;
  {
    std::lock_guard lk(win::g_mutex);
    auto it = win::Table().find(win::Key(msg->hwnd));
    if (it == win::Table().end()) return 0;
    handler = it->second.handler;
  }
  MSG copy = *msg;
  return (*handler)(copy);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
  if (!hwnd) return SetThreadTimer(id, ms, proc);
  std::lock_guard lk(win::g_mutex);
  auto it = win::Table().find(win::Key(hwnd));
  if (it == win::Table().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  win::Receiver* r = it->second.receiver;
  if (!r) return win::SetQueueTimer(it->second.owner_tid, hwnd, id, ms, proc) ? id : 0;
  if (win::OnThreadOf(r)) {
    r->SetTimer(id, ms, proc);
  } else {
    QMetaObject::invokeMethod(r, [r, id, ms, proc] { r->SetTimer(id, ms, proc); }, Qt::QueuedConnection);
  }
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (!hwnd) return KillThreadTimer(id);
  std::lock_guard lk(win::g_mutex);
  auto it = win::Table().find(win::Key(hwnd));
  if (it == win::Table().end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  win::Receiver* r = it->second.receiver;
  if (!r) return win::KillQueueTimer(it->second.owner_tid, hwnd, id) ? TRUE : FALSE;
  if (win::OnThreadOf(r)) return r->KillTimer(id) ? TRUE : FALSE;
  QMetaObject::invokeMethod(r, [r, id] { r->KillTimer(id); }, Qt::QueuedConnection);
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  std::lock_guard lk(win::g_mutex);
  auto it = win::Table().find(win::Key(hwnd));
  if (it == win::Table().end()) return 0;
  if (process_id) *process_id = GetCurrentProcessId();
  return it->second.owner_tid;
}

// ---------------------------------------------------------------- work for the GUI thread
namespace win {

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && app->thread() == QThread::currentThread();
}

bool RunOnGui(std::function<void()> work, std::source_location from) {
  return RunOnGui(nullptr, std::move(work), from);
}

bool RunOnGui(QObject* context, std::function<void()> work, std::source_location from) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || !work) {
    TRELO_TRACE(trace::kError, "%s", app ? "nothing to run" : "no application; the work is dropped");
    return false;
  }
  QObject* target = context ? context : app;
  if (context && context->thread() != app->thread())
    TRELO_TRACE(trace::kWarn, "the context object lives on another thread; the work runs there");
  // The stall watch names the work by the function that handed it over.
  return QMetaObject::invokeMethod(
      target,
      [work = std::move(work), name = from.function_name()] {
        ActivityScope running(ActivityKind::kWork, name);
        work();
      },
      Qt::QueuedConnection);
}

namespace {

// The threads that run the steps. One serves a whole sequence; a step asked for while another
// runs (from work the GUI thread did meanwhile) gets a second one, so that neither waits for the
// other. They stay for the program's life: on a busy machine a new thread's start and its
// thread-local set-up took longer than the step it was made for.
class AsideThreads {
 public:
  static AsideThreads& Get() {
    static auto* threads = new AsideThreads;  // never destroyed: idle threads end with the process
    return *threads;
  }
  // Runs `work`, then `ended`, on a worker. The worker counts as idle again before `ended`
  // tells the caller, so the next step of a sequence finds it.
  void Run(std::function<void()> work, std::function<void()> ended) {
    {
      std::lock_guard l(lock_);
      if (idle_ == 0) {
        std::thread([this] { Serve(); }).detach();
        ++idle_;
      }
      --idle_;  // this step's worker
      jobs_.push_back({std::move(work), std::move(ended)});
    }
    wake_.notify_one();
  }

 private:
  struct Job {
    std::function<void()> work, ended;
  };
  void Serve() {
    std::unique_lock l(lock_);
    for (;;) {
      wake_.wait(l, [this] { return !jobs_.empty(); });
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      l.unlock();
      job.work();
      l.lock();
      ++idle_;
      l.unlock();
      job.ended();
      job = {};
      l.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  int idle_ = 0;  // threads neither running a step nor promised one
};

// What the GUI thread and the step's thread share; the step's thread owns nothing of the caller.
struct AsideStep {
  std::mutex lock;
  std::condition_variable ended_cv;
  bool ended = false;
  QEventLoop* loop = nullptr;  // while the GUI thread runs it
  std::exception_ptr error;
};

}  // namespace

void RunAside(const char* what, const std::function<void()>& work) {
  if (!IsGuiThread()) {
    work();
    return;
  }
  QEventLoop loop;
  const uint64_t began = GetTickCount64();
  auto step = std::make_shared<AsideStep>();
  AsideThreads::Get().Run(
      [step, &work] {
        try {
          work();
        } catch (...) {
          step->error = std::current_exception();  // read by the caller once `ended` is set
        }
      },
      [step] {
        {
          std::lock_guard l(step->lock);
          step->ended = true;
          if (step->loop)
            QMetaObject::invokeMethod(step->loop, [loop = step->loop] { loop->quit(); }, Qt::QueuedConnection);
        }
        step->ended_cv.notify_all();
      });
  bool wait_in_loop = false;
  {
    std::lock_guard l(step->lock);
    if (!step->ended) step->loop = &loop;
    wait_in_loop = step->loop != nullptr;
  }
  if (wait_in_loop) {
    ActivityScope waiting(ActivityKind::kNamed, "waiting for", what);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  {
    // A quit of the whole application ends the loop early: the step still ends first.
    std::unique_lock l(step->lock);
    step->loop = nullptr;
    step->ended_cv.wait(l, [&] { return step->ended; });
  }
  // The loop's own quit may still be queued; it must not outlive the loop.
  QCoreApplication::removePostedEvents(&loop);
  // Where a start's seconds go: each step's length, with the trace's own clock beside it.
  TRELO_TRACE(trace::kDebug, "%s took %llu ms", what, static_cast<unsigned long long>(GetTickCount64() - began));
  if (step->error) std::rethrow_exception(step->error);
}

}  // namespace win
