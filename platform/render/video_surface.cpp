/*
 * Keeps a process-wide table of video surfaces under generated handles, with at most one message
 * hook for each handle. Dispatching notes the calling thread in the hook's entry under the lock,
 * calls the sink unlocked, then removes the note and wakes waiters. Unregistering takes the entry
 * out of the table and waits for the other threads' notes to go, so when it returns no other
 * thread is still in the sink through that entry.
 */
#include "platform/render/video_surface.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace render {
namespace {

struct HookEntry {
  // Not owned: the sink must outlive its registration.
  IMsgHookProc* sink = nullptr;
  std::vector<uint32_t> messages;  // empty: every message
  // Threads now inside the sink, guarded by Tables::lock; a thread that dispatches again from its
  // callback is listed twice.
  std::vector<std::thread::id> callers;
};

struct Tables {
  std::mutex lock;
  std::condition_variable idle;
  uint64_t next = 1;
  std::map<HWND, std::shared_ptr<IVideoSurface>> surfaces;
  std::map<HWND, std::shared_ptr<HookEntry>> hooks;
};

Tables& T() {
  static Tables* t = new Tables;  // never destroyed: renderer threads may outlive statics
  return *t;
}

// Waits until no other thread is inside `entry`'s sink. A thread that is itself
// inside the sink (unregistering from a callback) does not wait for itself.
void WaitIdle(std::unique_lock<std::mutex>& g, const std::shared_ptr<HookEntry>& entry) {
  auto self = std::this_thread::get_id();
  // Waiting releases the lock, which a dispatching thread needs to take its id off the list. An
  // empty list passes at once.
  T().idle.wait(g, [&] {
    return std::all_of(entry->callers.begin(), entry->callers.end(), [&](auto id) { return id == self; });
  });
}
}  // namespace

HWND RegisterVideoSurface(std::shared_ptr<IVideoSurface> surface) {
  if (!surface) return nullptr;
  auto& t = T();
  std::lock_guard g(t.lock);
  // Tokens sit far above any address or small handle number, so they never
  // collide with the window handles of the window layer.
  HWND h = reinterpret_cast<HWND>(uintptr_t{0x7E5F000000000000ull} + t.next++);
  t.surfaces[h] = std::move(surface);
  return h;
}

void UnregisterVideoSurface(HWND window) {
  // Done before taking the lock, since this call locks the same non-recursive mutex.
  UnregisterSurfaceHook(window);
  // Declared outside the locked block so that, if this is the last reference, the surface is
  // destroyed after the lock is released.
  std::shared_ptr<IVideoSurface> gone;
  {
    std::lock_guard g(T().lock);
    auto it = T().surfaces.find(window);
    if (it == T().surfaces.end()) return;
    gone = std::move(it->second);
    T().surfaces.erase(it);
  }
}

std::shared_ptr<IVideoSurface> FindVideoSurface(HWND window) {
  std::lock_guard g(T().lock);
  auto it = T().surfaces.find(window);
  return it == T().surfaces.end() ? nullptr : it->second;
}

bool IsVideoSurface(HWND window) { return FindVideoSurface(window) != nullptr; }

DWORD RegisterSurfaceHook(HWND window, IMsgHookProc* sink, const uint32_t* messages, int count) {
  auto& t = T();
  std::lock_guard g(t.lock);
  // Tested first, so a window that already has a hook reports the duplicate even when the sink is
  // null.
  if (t.hooks.count(window)) return ERROR_DUP_NAME;
  if (!t.surfaces.count(window) || !sink) return ERROR_OBJECT_NOT_FOUND;
  auto e = std::make_shared<HookEntry>();
  e->sink = sink;
  if (messages && count > 0) e->messages.assign(messages, messages + count);
  t.hooks[window] = std::move(e);
  return 0;
}

DWORD UnregisterSurfaceHook(HWND window) {
  auto& t = T();
  std::unique_lock g(t.lock);
  auto it = t.hooks.find(window);
  if (it == t.hooks.end()) return ERROR_OBJECT_NOT_FOUND;
  auto e = it->second;
  // Erased before waiting: new dispatches no longer find the entry, so its list of callers can
  // only shrink.
  t.hooks.erase(it);
  WaitIdle(g, e);
  return 0;
}

void UnregisterHooksOf(IMsgHookProc* sink) {
  auto& t = T();
  std::unique_lock g(t.lock);
  // Entries are collected first and waited for afterwards, because a wait gives up the lock and
  // the map may change under the iterator.
  std::vector<std::shared_ptr<HookEntry>> removed;
  for (auto it = t.hooks.begin(); it != t.hooks.end();) {
    if (it->second->sink == sink) {
      removed.push_back(it->second);
      it = t.hooks.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& e : removed) WaitIdle(g, e);
}

void UnregisterAllSurfaceHooks() {
  auto& t = T();
  std::unique_lock g(t.lock);
  auto all = std::move(t.hooks);
  t.hooks.clear();
  for (auto& [w, e] : all) WaitIdle(g, e);
}

bool DispatchSurfaceMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam,
                            const std::function<void()>& defaultHandling) {
  auto& t = T();
  std::shared_ptr<HookEntry> e;
  bool wanted = false;
  {
    std::lock_guard g(t.lock);
    auto it = t.hooks.find(window);
    if (it != t.hooks.end()) {
      e = it->second;
      wanted = e->messages.empty() ||
               std::find(e->messages.begin(), e->messages.end(), message) != e->messages.end();
      // Noted in the same locked step as the lookup, so an unregister cannot slip in between
      // finding the hook and calling it.
      if (wanted) e->callers.push_back(std::this_thread::get_id());
    }
  }
  if (wanted) {
    // Called without the lock, so the sink may itself register, unregister or dispatch.
    e->sink->OnMessage(message, wParam, lParam, window);
    std::lock_guard g(t.lock);
    // Takes off one note only; an outer call of the same thread keeps its own.
    auto pos = std::find(e->callers.begin(), e->callers.end(), std::this_thread::get_id());
    if (pos != e->callers.end()) e->callers.erase(pos);
    t.idle.notify_all();
  }
  if (defaultHandling) defaultHandling();
  return e != nullptr;
}

void BroadcastSurfaceMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
  // Handles are copied because each dispatch takes the lock itself and a sink may change the map.
  // A hook removed meanwhile is simply not found.
  std::vector<HWND> windows;
  {
    std::lock_guard g(T().lock);
    for (auto& [w, e] : T().hooks) windows.push_back(w);
  }
  for (HWND w : windows) DispatchSurfaceMessage(w, message, wParam, lParam);
}

}  // namespace render
