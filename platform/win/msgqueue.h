// Per-thread message queues (no Qt): PostThreadMessage, GetMessage/PeekMessage, timers of
// thread windows and thread timers, WM_QUIT.
//
//   // worker thread
//   MSG msg;
//   PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);        // makes this thread's queue
//   ready.Set();
//   while (GetMessageW(&msg, nullptr, 0, 0) > 0) {          // 0 on WM_QUIT
//     if (msg.message == WM_APP + 1) use(static_cast<Job*>(msg.payload.get()));
//     DispatchMessageW(&msg);                               // for messages to thread windows (window.h)
//   }
//   // any thread
//   PostThreadMessageW(worker_tid, WM_APP + 1, 0, 0);
//   win::PostThreadMessagePayload(worker_tid, WM_APP + 1, 0, std::make_shared<Job>(...));
//   PostThreadMessageW(worker_tid, WM_QUIT, 0, 0);
//
// A queue exists from the thread's first GetMessage/PeekMessage/MsgWaitForMultipleObjects
// (or win::EnsureThreadQueue) until the thread ends; posting to a thread without one fails
// with ERROR_INVALID_THREAD_ID. A payload travels with its message: lParam points at it, the
// MSG holds it, and it is freed when the last MSG copy holding it goes (or with the queue).
// A queue holds at most 10000 messages; a post beyond that fails with ERROR_NOT_ENOUGH_QUOTA.
#pragma once
#include <functional>
#include <memory>
#include <thread>

#include "platform/win/sync.h"

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr DWORD QS_ALLINPUT = 0x04FF;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;

inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

using UINT_PTR = uintptr_t;
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  std::shared_ptr<void> payload;  // lParam points at it when set
};

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
// Blocks until a message (filter: hwnd null = any; min = max = 0: any message). Returns 0 for
// WM_QUIT, -1 on error, else non-zero.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT min, UINT max);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove);
void PostQuitMessage(int exit_code);
// Waits for the handles or for a message in this thread's queue: WAIT_OBJECT_0 + count means
// the queue has input.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms, DWORD wake_mask);
// Thread timers (hwnd null): WM_TIMER with wParam = the returned id goes to this thread's queue;
// timers of thread windows are kept here too (window.h's SetTimer routes them).
UINT_PTR SetThreadTimer(UINT_PTR id, UINT ms, TIMERPROC proc);
BOOL KillThreadTimer(UINT_PTR id);

namespace win {

// A message with its parameters; with a payload, lParam points at it.
inline MSG MakeMsg(UINT message, WPARAM wparam, LPARAM lparam, std::shared_ptr<void> payload = nullptr) {
  MSG m;
  m.message = message;
  m.wParam = wparam;
  m.lParam = payload ? reinterpret_cast<LPARAM>(payload.get()) : lparam;
  m.payload = std::move(payload);
  return m;
}

BOOL PostThreadMessagePayload(DWORD thread_id, UINT message, WPARAM wparam, std::shared_ptr<void> payload);
// GetMessage with a bound: true with a message, false when timeout_ms passed first.
bool GetMessageTimeout(MSG* msg, DWORD timeout_ms);
void EnsureThreadQueue();
// Starts a thread that makes its queue and then runs body; returns once the queue exists, so
// the id it sets in *thread_id can be posted to at once (end the thread with WM_QUIT).
std::thread StartQueueThread(std::function<void()> body, DWORD* thread_id);
DWORD MsgWait(DWORD count, const HANDLE* handles, bool wait_all, DWORD timeout_ms);
bool HasThreadQueue(DWORD thread_id);

// Used by the window layer: messages and timers of thread windows.
bool PostToThreadQueue(DWORD thread_id, MSG msg);
void PurgeThreadWindow(DWORD thread_id, HWND hwnd);
bool SetQueueTimer(DWORD thread_id, HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
bool KillQueueTimer(DWORD thread_id, HWND hwnd, UINT_PTR id);

}  // namespace win
