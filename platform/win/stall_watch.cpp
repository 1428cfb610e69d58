#include "platform/win/stall_watch.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gui/text.h"
#include "platform/win/messages.h"
#include "platform/win/trace.h"

namespace win {
namespace {

using Clock = std::chrono::steady_clock;

struct Activity {
  int kind = 0;
  const char* name = nullptr;
  const char* detail = nullptr;
  uint64_t number = 0;
  int depth = 0;  // named scopes open when it began
};

// The watched thread's activity: the last event it was handed and the innermost named scope
// it is in. Written by that thread only, read by the watcher; a sequence count around the
// fields lets the reader take whole records, never half of two.
struct AtomicActivity {
  std::atomic<int> kind{0};
  std::atomic<const char*> name{nullptr};
  std::atomic<const char*> detail{nullptr};
  std::atomic<uint64_t> number{0};
  std::atomic<int> depth{0};

  void Store(const Activity& a) {
    kind.store(a.kind, std::memory_order_relaxed);
    name.store(a.name, std::memory_order_relaxed);
    detail.store(a.detail, std::memory_order_relaxed);
    number.store(a.number, std::memory_order_relaxed);
    depth.store(a.depth, std::memory_order_relaxed);
  }
  Activity Load() const {
    return {kind.load(std::memory_order_relaxed), name.load(std::memory_order_relaxed),
            detail.load(std::memory_order_relaxed), number.load(std::memory_order_relaxed),
            depth.load(std::memory_order_relaxed)};
  }
};
struct ActivitySlot {
  std::atomic<uint64_t> seq{0};
  AtomicActivity event;
  AtomicActivity scope;
};
ActivitySlot g_slot;

// The watched thread's own copies.
thread_local bool t_watched = false;
thread_local Activity t_event;
thread_local Activity t_scope;

void Publish() {
  const uint64_t s = g_slot.seq.load(std::memory_order_relaxed);
  g_slot.seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  g_slot.event.Store(t_event);
  g_slot.scope.Store(t_scope);
  g_slot.seq.store(s + 2, std::memory_order_release);
}

void SetEvent(ActivityKind kind, const char* name, const char* detail, uint64_t number) {
  t_event = {static_cast<int>(kind), name, detail, number, t_scope.depth};
  Publish();
}

struct Snapshot {
  Activity event;
  Activity scope;
};

Snapshot ReadActivity() {
  Snapshot a;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint64_t before = g_slot.seq.load(std::memory_order_acquire);
    a.event = g_slot.event.Load();
    a.scope = g_slot.scope.Load();
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && g_slot.seq.load(std::memory_order_relaxed) == before) break;
  }
  return a;
}

std::string DescribeOne(const Activity& a) {
  const std::string name = a.name ? a.name : "?";
  char buf[64];
  switch (static_cast<ActivityKind>(a.kind)) {
    case ActivityKind::kIdle:
      return "the event loop (between events)";
    case ActivityKind::kEvent: {
      const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(static_cast<int>(a.number));
      std::string s = type ? std::string(type) : "event " + std::to_string(a.number);
      s += " event to " + name;
      if (a.detail) s += std::string(" (in ") + a.detail + ")";
      return s;
    }
    case ActivityKind::kMessage: {
      std::snprintf(buf, sizeof buf, "message 0x%llX", static_cast<unsigned long long>(a.number));
      std::string s = buf;
      const std::u16string registered = RegisteredMessageName(static_cast<UINT>(a.number));
      if (!registered.empty()) s += " (" + text::Utf16ToUtf8(registered) + ")";
      return s + " to " + name;
    }
    case ActivityKind::kTimer:
      return "timer " + std::to_string(a.number) + " of " + name;
    case ActivityKind::kWork:
      return "work posted from " + trace::Place(name);
    case ActivityKind::kNamed:
      return a.detail ? name + " " + a.detail : name;
  }
  return name;
}

// The innermost named scope says most; an event handed over inside it (a nested event loop)
// may be what holds the thread, or may have ended before the scope went on, so both are named.
std::string Describe(const Snapshot& a) {
  if (a.scope.depth == 0) return DescribeOne(a.event);
  if (a.event.depth < a.scope.depth) return DescribeOne(a.scope);
  return DescribeOne(a.event) + ", inside " + DescribeOne(a.scope);
}

// Names every Qt event the watched thread delivers; it changes nothing.
class EventNamer final : public QObject {
 public:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    QObject* parent = receiver->parent();
    SetEvent(ActivityKind::kEvent, receiver->metaObject()->className(),
             parent ? parent->metaObject()->className() : nullptr, static_cast<uint64_t>(event->type()));
    return false;
  }
};

bool SwitchedOff() {
  const char* v = std::getenv("TRELO_STALL_WATCH");
  return v && (std::strcmp(v, "off") == 0 || std::strcmp(v, "0") == 0);
}

}  // namespace

ActivityScope::ActivityScope(ActivityKind kind, const char* name, const char* detail, uint64_t number)
    : active_(t_watched) {
  if (!active_) return;
  kind_ = t_scope.kind;
  name_ = t_scope.name;
  detail_ = t_scope.detail;
  number_ = t_scope.number;
  t_scope = {static_cast<int>(kind), name, detail, number, t_scope.depth + 1};
  Publish();
}

ActivityScope::~ActivityScope() {
  if (!active_ || !t_watched) return;
  t_scope = {kind_, name_, detail_, number_, t_scope.depth - 1};
  Publish();
}

struct StallWatch::Impl {
  Options options;
  QTimer timer;
  EventNamer namer;
  QMetaObject::Connection awake;
  std::thread watcher;
  std::atomic<int> stalls{0};

  std::mutex lock;  // what follows
  std::condition_variable wake;
  bool stopping = false;
  Clock::time_point lastTick;
  // The stall after the tick at seenFor: what the watcher saw running, and whether it wrote
  // the line already (a stall that outlasted stillStalledMs).
  Clock::time_point seenFor;
  std::string seen;
  Clock::time_point reportedFor;

  static int64_t Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
  int64_t Lateness(Clock::time_point now, Clock::time_point tick) const { return Ms(now - tick) - options.tickMs; }

  void Tick() {
    const Clock::time_point now = Clock::now();
    std::string what;
    int64_t gap = 0;
    {
      std::lock_guard g(lock);
      const Clock::time_point previous = lastTick;
      lastTick = now;
      if (Lateness(now, previous) <= options.stallMs || reportedFor == previous) return;
      gap = Ms(now - previous);
      what = seenFor == previous ? seen : "something the watcher did not see (it was not scheduled in time)";
    }
    stalls.fetch_add(1);
    // The time between two ticks: the stall, and at most one tick's wait before it.
    TRELO_TRACE(trace::kWarn, "the GUI thread stalled for %lld ms in %s", static_cast<long long>(gap), what.c_str());
  }

  void Watch() {
    const auto round = std::chrono::milliseconds(std::max(5, std::min(25, options.tickMs / 2)));
    std::unique_lock g(lock);
    while (!wake.wait_for(g, round, [this] { return stopping; })) {
      const Clock::time_point now = Clock::now();
      if (Lateness(now, lastTick) <= options.stallMs) continue;
      const int64_t late = Ms(now - lastTick);
      if (seenFor != lastTick) {
        seenFor = lastTick;
        seen = Describe(ReadActivity());
      }
      if (late > options.stillStalledMs && reportedFor != lastTick) {
        reportedFor = lastTick;
        const std::string what = seen;
        g.unlock();
        stalls.fetch_add(1);
        TRELO_TRACE(trace::kWarn, "the GUI thread stalled for over %lld ms so far in %s",
                    static_cast<long long>(late), what.c_str());
        g.lock();
      }
    }
  }
};

StallWatch::StallWatch() : StallWatch(Options{}) {}

StallWatch::StallWatch(Options options) {
  QCoreApplication* app = QCoreApplication::instance();
  if (SwitchedOff() || !app || app->thread() != QThread::currentThread()) {
    if (!SwitchedOff()) TRELO_TRACE(trace::kError, "the stall watch needs the application's thread; it is off");
    return;
  }
  impl_ = std::make_unique<Impl>();
  Impl* impl = impl_.get();
  impl->options = options;
  impl->lastTick = Clock::now();
  t_watched = true;
  t_event = t_scope = Activity{};
  Publish();
  app->installEventFilter(&impl->namer);
  if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(app->thread()))
    impl->awake = QObject::connect(loop, &QAbstractEventDispatcher::awake, &impl->timer, [] {
      SetEvent(ActivityKind::kIdle, nullptr, nullptr, 0);
    });
  impl->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&impl->timer, &QTimer::timeout, &impl->timer, [impl] { impl->Tick(); });
  impl->timer.start(options.tickMs);
  impl->watcher = std::thread([impl] { impl->Watch(); });
}

StallWatch::~StallWatch() {
  if (!impl_) return;
  impl_->timer.stop();
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(&impl_->namer);
  QObject::disconnect(impl_->awake);
  {
    std::lock_guard g(impl_->lock);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->watcher.join();
  t_watched = false;
}

bool StallWatch::Running() const { return impl_ != nullptr; }
int StallWatch::Stalls() const { return impl_ ? impl_->stalls.load() : 0; }

}  // namespace win
