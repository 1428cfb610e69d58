/*
 * Signals and waits in the Win32 manner, built on standard mutexes and condition variables. Handle
 * calls look an object up in a table, hold a shared reference to it and end in the same wait loop
 * as the C++ form. That loop tests the objects under their locks, registers a waiter with each,
 * sleeps, unregisters and tests again. Setting an event wakes its waiters but hands the signal to
 * none of them: whichever thread locks first takes it.
 */
#include "platform/win/sync.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_map>

namespace win {

Waitable::~Waitable() = default;

void Waitable::Wakeups::Collect(const Waitable& object) {
  for (const auto& w : object.waiters_) {
    if (!first_) first_ = w;
    else more_.push_back(w);
  }
}

Waitable::Wakeups::~Wakeups() {
  auto wake = [](Waiter& w) {
    {
      // The flag changes under the waiter's lock, so the wake-up cannot fall between the waiter's
      // test of it and its going to sleep.
      std::lock_guard lk(w.m);
      w.woken = true;
    }
    // Notified with its lock let go, so the waiter does not wake only to block on it. A waiter
    // that already left (timed out) is kept alive by the reference and notified in vain.
    w.cv.notify_one();
  };
  if (first_) wake(*first_);
  for (auto& w : more_) wake(*w);
}

// Signals are not counted: two calls before an auto-reset event is waited for release one wait.
// All registered waiters wake, the first to lock takes the signal, and the rest sleep again.
void Event::Set() {
  Wakeups wake;  // after the lock below is let go
  std::lock_guard lk(mutex_);
  state_ = true;
  wake.Collect(*this);
}

void Event::Reset() {
  std::lock_guard lk(mutex_);
  state_ = false;
}

bool Event::IsSet() {
  // Only looks; unlike a wait, it leaves an auto-reset event set.
  std::lock_guard lk(mutex_);
  return state_;
}

bool Event::Wait(DWORD timeout_ms) {
  Waitable* self = this;
  return WaitFor(&self, 1, false, timeout_ms) == WAIT_OBJECT_0;
}

namespace {
using Clock = std::chrono::steady_clock;

// Locks every distinct object in address order (no deadlock between two wait-all callers).
struct LockAll {
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> sorted;
  size_t count;
  explicit LockAll(Waitable* const* objects, size_t n) {
    std::copy(objects, objects + n, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + n);
    // Duplicates must go, as a thread may not lock a std::mutex it already holds: {B, A, B} sorts
    // to A, B, B and gives count 2.
    count = size_t(std::unique(sorted.begin(), sorted.begin() + n) - sorted.begin());
    for (size_t i = 0; i < count; ++i) sorted[i]->mutex_.lock();
  }
  ~LockAll() {
    for (size_t i = count; i-- > 0;) sorted[i]->mutex_.unlock();
  }
  Waitable* const* begin() const { return sorted.data(); }
  Waitable* const* end() const { return sorted.data() + count; }
};
}  // namespace

DWORD WaitFor(Waitable* const* objects, size_t count, bool wait_all, DWORD timeout_ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  for (size_t i = 0; i < count; ++i)
    if (!objects[i]) return WAIT_FAILED;
  const bool forever = timeout_ms == INFINITE;
  // Fixed once, so wake-ups that find nothing do not lengthen the wait: with 500 ms, a futile
  // wake-up at 300 leaves 200.
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  std::shared_ptr<Waitable::Waiter> waiter;  // made when the wait has to sleep
  for (;;) {
    {
      LockAll lock(objects, count);
      if (wait_all) {
        bool all = true;
        for (size_t i = 0; i < count && all; ++i) all = objects[i]->SignaledLocked();
        if (all) {
          // Runs over the distinct objects, and only once all are signalled; a wait-all that
          // cannot finish takes nothing.
          for (auto* o : lock) o->ConsumeLocked();
          return WAIT_OBJECT_0;
        }
      } else {
        // Only the object found is consumed: if indexes 1 and 2 are both signalled, 1 is returned
        // and 2 keeps its signal.
        for (size_t i = 0; i < count; ++i) {
          if (objects[i]->SignaledLocked()) {
            objects[i]->ConsumeLocked();
            return WAIT_OBJECT_0 + DWORD(i);
          }
        }
      }
      // Comes after the test, so a timeout of 0 still looks once, and a signal arriving right at
      // the deadline is still taken.
      if (!forever && Clock::now() >= deadline) return WAIT_TIMEOUT;
      // Registered while every object is locked, so no state change is missed. A wake-up of an
      // earlier round that comes late only makes this one look again.
      if (!waiter) waiter = std::make_shared<Waitable::Waiter>();
      {
        std::lock_guard lk(waiter->m);
        waiter->woken = false;
      }
      for (auto* o : lock) o->waiters_.push_back(waiter);
    }
    {
      std::unique_lock lk(waiter->m);
      if (forever) waiter->cv.wait(lk, [&] { return waiter->woken; });
      else waiter->cv.wait_until(lk, deadline, [&] { return waiter->woken; });
    }
    {
      LockAll lock(objects, count);
      // Relies on the waiter being in each list exactly once, as registered above; erasing at
      // end() would be undefined.
      for (auto* o : lock) o->waiters_.erase(std::find(o->waiters_.begin(), o->waiters_.end(), waiter));
    }
  }
}

// ---------------------------------------------------------------- handles
namespace {
std::mutex g_handles_mutex;
std::unordered_map<uintptr_t, std::shared_ptr<Waitable>>& Handles() {
  // Never destroyed, so handles still work while static objects are torn down at exit.
  static auto* table = new std::unordered_map<uintptr_t, std::shared_ptr<Waitable>>;
  return *table;
}
std::atomic<uintptr_t> g_next_handle{0x1000};
}  // namespace

std::shared_ptr<Waitable> FromHandle(HANDLE h) {
  std::lock_guard lk(g_handles_mutex);
  auto it = Handles().find(reinterpret_cast<uintptr_t>(h));
  return it == Handles().end() ? nullptr : it->second;
}

HANDLE MakeHandle(std::shared_ptr<Waitable> object) {
  // Values are never reused, so a stale handle can never name a newer object.
  uintptr_t id = g_next_handle.fetch_add(4);
  std::lock_guard lk(g_handles_mutex);
  Handles().emplace(id, std::move(object));
  return reinterpret_cast<HANDLE>(id);
}

}  // namespace win

HANDLE CreateEventW(void*, BOOL manual_reset, BOOL initial_state, LPCWSTR) {
  // The security and name arguments are ignored: equal names still give separate events.
  return win::MakeHandle(std::make_unique<win::Event>(manual_reset != FALSE, initial_state != FALSE));
}

HANDLE CreateEventA(void*, BOOL manual_reset, BOOL initial_state, const char*) {
  return CreateEventW(nullptr, manual_reset, initial_state, nullptr);
}

static std::shared_ptr<win::Event> EventOf(HANDLE h) {
  // A handle to another kind of waitable fails here just like an unknown one.
  auto e = std::dynamic_pointer_cast<win::Event>(win::FromHandle(h));
  if (!e) SetLastError(ERROR_INVALID_HANDLE);
  return e;
}

BOOL SetEvent(HANDLE h) {
  auto e = EventOf(h);
  if (!e) return FALSE;
  e->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  auto e = EventOf(h);
  if (!e) return FALSE;
  e->Reset();
  return TRUE;
}

BOOL CloseHandle(HANDLE h) {
  // Outlives the lock below, so an object's destructor never runs under the table's mutex. A wait
  // in progress holds its own reference and goes on.
  std::shared_ptr<win::Waitable> gone;
  {
    std::lock_guard lk(win::g_handles_mutex);
    auto it = win::Handles().find(reinterpret_cast<uintptr_t>(h));
    if (it == win::Handles().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    gone = std::move(it->second);
    win::Handles().erase(it);
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD timeout_ms) { return WaitForMultipleObjects(1, &h, FALSE, timeout_ms); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms) {
  if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<win::Waitable> refs[MAXIMUM_WAIT_OBJECTS];
  win::Waitable* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    // Every handle is resolved before waiting, so one bad handle fails the call even if another is
    // signalled.
    refs[i] = win::FromHandle(handles[i]);
    objects[i] = refs[i].get();
    if (!objects[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  return win::WaitFor(objects, count, wait_all != FALSE, timeout_ms);
}

// Valid only between InitializeCriticalSection and DeleteCriticalSection, while a mutex lives in
// the storage.
static std::recursive_mutex* MutexOf(CRITICAL_SECTION* cs) {
  return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->storage));
}
void InitializeCriticalSection(CRITICAL_SECTION* cs) { new (cs->storage) std::recursive_mutex; }
void DeleteCriticalSection(CRITICAL_SECTION* cs) { MutexOf(cs)->~recursive_mutex(); }
void EnterCriticalSection(CRITICAL_SECTION* cs) { MutexOf(cs)->lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { MutexOf(cs)->unlock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return MutexOf(cs)->try_lock() ? TRUE : FALSE; }

// Successful calls here do not clear it, so it means something only right after a failure.
static thread_local DWORD t_last_error = 0;
DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD error) { t_last_error = error; }
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
