/*
 * Passes keys from a process hook to registered listeners and tells the hook whether to swallow
 * each one. Install creates the hook, whose callback runs Dispatch; Dispatch offers the key to the
 * listeners in registration order.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/KeyboardHookManager.h"

#include <QCoreApplication>
#include <algorithm>

#include "platform/win/trace.h"

KeyboardHookManager::KeyboardHookManager() = default;

KeyboardHookManager::~KeyboardHookManager() { Uninstall(); }

int KeyboardHookManager::Install() {
  // This clears the listeners too, even when the install then fails, so register listeners after
  // Install.
  Uninstall();
  if (!QCoreApplication::instance()) {
    TRELO_TRACE(trace::kError, "no application");
    return 0;
  }
  hook_ = std::make_unique<gui::KeyHook>([this](UINT, UINT vk, LPARAM flags) { return Dispatch(vk, flags); });
  return 1;
}

void KeyboardHookManager::Uninstall() {
  // The callback holds `this`, so the hook goes before the list it reads.
  hook_.reset();
  listeners_.clear();
}

int KeyboardHookManager::AddListener(IMsgHookKb* listener, int value) {
  if (!listener) return 0;
  // Adding a listener again updates its value but keeps its place.
  listener->SetHookValue(value);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
  return 1;
}

int KeyboardHookManager::RemoveListener(IMsgHookKb* listener) {
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return -1;
  listeners_.erase(it);
  return 1;
}

bool KeyboardHookManager::Dispatch(UINT vk, LPARAM flags) {
  if (dispatching_) return false;
  // Bits 24 to 31 of the key flags: a held key repeats with 0x40, a release carries 0xC0.
  const unsigned top = static_cast<unsigned>((static_cast<uint64_t>(flags) >> 24) & 0xFF);
  if (top != 0x00 && top != 0xC0) return false;  // repeats, extended keys, Alt combinations
  dispatching_ = true;
  int count = 0;
  // A listener may remove itself or others while it runs: walk a copy, skip who has gone.
  const std::deque<IMsgHookKb*> snapshot = listeners_;
  for (IMsgHookKb* listener : snapshot) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    int handled = 0;
    listener->OnKey(WM_KEYDOWN, vk, flags, &handled);
    if (handled > 0) ++count;
  }
  dispatching_ = false;
  return count != 0;
}
