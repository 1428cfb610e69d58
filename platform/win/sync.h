// Events, waits, recursive locks and the thread's last error (no Qt).
//
//   HANDLE stop = CreateEventW(nullptr, TRUE /*manual reset*/, FALSE /*initial*/, nullptr);
//   SetEvent(stop);  ResetEvent(stop);
//   DWORD r = WaitForSingleObject(stop, 500);            // WAIT_OBJECT_0 or WAIT_TIMEOUT
//   HANDLE both[2] = {stop, work};
//   r = WaitForMultipleObjects(2, both, FALSE, INFINITE);  // WAIT_OBJECT_0 + index of the first signalled
//   CloseHandle(stop);
// An auto-reset event releases one waiter and resets itself; a manual-reset event stays set
// and releases every waiter. Waits on several events take them atomically (wait-all) or the
// lowest signalled index (wait-any). Thread message queues are waitable too (msgqueue.h).
//
//   win::Event ev(/*manual_reset=*/false);  ev.Set();  bool ok = ev.Wait(100);   // C++ form
//
//   CRITICAL_SECTION cs; InitializeCriticalSection(&cs);
//   { win::CritSecLock lock(cs); ... re-entrant on the same thread ... }
//   DeleteCriticalSection(&cs);
//   win::RecursiveLock lock; { std::lock_guard g(lock); ... }   // C++ form
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com.h"  // WAIT_TIMEOUT and the other error numbers

using HANDLE = void*;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

namespace win {

// Something a thread can wait for. State changes happen under mutex_, and wake every
// registered waiter, which then re-checks.
class Waitable {
 public:
  virtual ~Waitable();
  // Under mutex_: whether a wait would be satisfied now; Consume takes the signal (auto reset).
  virtual bool SignaledLocked() const = 0;
  virtual void ConsumeLocked() {}

  struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
  };
  std::mutex mutex_;
  // Shared, so a state change can wake them after it let mutex_ go.
  std::vector<std::shared_ptr<Waiter>> waiters_;

  // The waiters of a state change, woken when this goes out of scope. Declared before the lock of
  // mutex_, it wakes them once that lock is let go: a waiter woken under the lock would only run
  // to block on it, a second sleep and wake-up a signal, with the setter put aside between them.
  class Wakeups {
   public:
    Wakeups() = default;
    ~Wakeups();
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;
    // Under the object's mutex_, after a state change: every waiter re-checks.
    void Collect(const Waitable& object);

   private:
    std::shared_ptr<Waiter> first_;  // a signal rarely has more than one waiter
    std::vector<std::shared_ptr<Waiter>> more_;
  };
};

class Event final : public Waitable {
 public:
  explicit Event(bool manual_reset, bool initial = false) : manual_(manual_reset), state_(initial) {}
  void Set();
  void Reset();
  // true when signalled within timeout_ms (INFINITE waits without limit).
  bool Wait(DWORD timeout_ms = INFINITE);
  bool IsSet();

  bool SignaledLocked() const override { return state_; }
  void ConsumeLocked() override {
    if (!manual_) state_ = false;
  }

 private:
  bool manual_;
  bool state_;
};

// Waits for any (or all) of the objects: WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitFor(Waitable* const* objects, size_t count, bool wait_all, DWORD timeout_ms);

// Recursive lock, as critical sections were.
using RecursiveLock = std::recursive_mutex;

// The waitable behind a HANDLE (null for an unknown or closed handle); the reference keeps
// it alive across a wait even if another thread closes the handle meanwhile.
std::shared_ptr<Waitable> FromHandle(HANDLE h);
// A handle for an object the caller made; the handle table owns it from now on.
HANDLE MakeHandle(std::shared_ptr<Waitable> object);

}  // namespace win

HANDLE CreateEventW(void* security, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
HANDLE CreateEventA(void* security, BOOL manual_reset, BOOL initial_state, const char* name);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
// An unknown or already closed handle gives FALSE (ERROR_INVALID_HANDLE).
BOOL CloseHandle(HANDLE h);
DWORD WaitForSingleObject(HANDLE h, DWORD timeout_ms);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms);

struct CRITICAL_SECTION {
  alignas(std::recursive_mutex) unsigned char storage[sizeof(std::recursive_mutex)];
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);

namespace win {
// Holds a critical section for a scope.
class CritSecLock {
 public:
  explicit CritSecLock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~CritSecLock() { LeaveCriticalSection(&cs_); }
  CritSecLock(const CritSecLock&) = delete;
  CritSecLock& operator=(const CritSecLock&) = delete;

 private:
  CRITICAL_SECTION& cs_;
};
}  // namespace win

// The calling thread's last error (Windows error numbers).
DWORD GetLastError();
void SetLastError(DWORD error);
// The kernel's thread id (gettid) and process id.
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
