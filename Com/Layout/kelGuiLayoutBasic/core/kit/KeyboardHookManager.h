// Key presses and releases for listeners that must react even when none of their widgets has the
// focus (full-screen live video). One manager per layout component; listeners register while they
// need keys. A listener that handles a key swallows it: no widget sees it, no shortcut fires.
//
//   class CdLiveArea : public QWidget, public IMsgHookKb {
//     HRESULT OnKey(UINT message, UINT vk, LPARAM flags, int* handled) override {
//       const bool release = flags & (LPARAM(1) << 31);     // both come as WM_KEYDOWN
//       if (vk == VK_ESCAPE && !release) { LeaveFullScreen(); *handled = 1; }
//       return S_OK;
//     }
//   };
//   manager.Install();                      // once, on the GUI thread (CBase does it)
//   manager.AddListener(&liveArea, 0);      // while full screen
//   manager.RemoveListener(&liveArea);
//
// Only first presses (key flags' top byte 0) and releases (0xC0) reach listeners; repeats,
// extended keys (the separate arrow block) and Alt combinations do not.
#pragma once
#include <deque>
#include <memory>

#include "platform/com/com.h"
#include "platform/gui/keys.h"

struct IMsgHookKb {
  virtual ~IMsgHookKb() = default;
  // message is WM_KEYDOWN (256) for presses and releases; *handled > 0 swallows the key.
  virtual HRESULT OnKey(UINT message, UINT vk, LPARAM flags, int* handled) = 0;
  virtual void Reserved() {}
  // The value given at registration.
  int HookValue() const { return hook_value_; }
  void SetHookValue(int value) { hook_value_ = value; }

 private:
  int hook_value_ = 0;
};

class KeyboardHookManager {
 public:
  KeyboardHookManager();
  ~KeyboardHookManager();
  KeyboardHookManager(const KeyboardHookManager&) = delete;
  KeyboardHookManager& operator=(const KeyboardHookManager&) = delete;

  // 1 when the hook is in place (it needs a QApplication); a second call starts afresh.
  int Install();
  // Removes the hook and forgets every listener.
  void Uninstall();
  bool Installed() const { return hook_ != nullptr; }
  // 0 for a null listener; else stores the value in it, appends it unless it is there already, 1.
  int AddListener(IMsgHookKb* listener, int value);
  // 1, or -1 when it was not registered.
  int RemoveListener(IMsgHookKb* listener);
  size_t ListenerCount() const { return listeners_.size(); }

  // What the hook does with one key; true swallows it. Public for tests of the rule.
  bool Dispatch(UINT vk, LPARAM flags);

 private:
  std::deque<IMsgHookKb*> listeners_;
  std::unique_ptr<gui::KeyHook> hook_;
  bool dispatching_ = false;  // a listener that runs a nested event loop gets no keys meanwhile
};
