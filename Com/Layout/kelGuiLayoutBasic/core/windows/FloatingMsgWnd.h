// Notices that must not block the operator: small semi-transparent windows that
// slide up from the bottom-right corner of the screen, stay for a given time (or
// until clicked or closed by their key) and slide away.
//
//   __FloatingMsgWnd::CFloatingMsgWndMgr msgs;
//   msgs.Init(nullptr, hostWindow, true);           // GUI thread, once
//   int64_t id = msgs.ShowString(u"Trelo", 10017, 0, -1, 7700, false);   // any thread
//   if (msgs.IsShown(7700)) msgs.CloseByKey(7700);
//
// Show answers a message id at once, from any thread; the window itself is made
// and animated on the GUI thread. Kinds: 0 information (0xFFA151, opacity 216),
// 1 warning (0xFF40FF), 2 error (0x0000FF), colours COLORREF. A negative display
// time keeps the message until it is clicked (when clickable) or closed by key.
// A click on a clickable message restores and raises the host window when the
// message has gone.
//
// Finished entries are removed by the manager's worker once their window is gone;
// a window that is already sliding away is left to finish, never brought back.
#pragma once
#include <QFont>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/core/services/KaThread.h"
#include "platform/com/wintypes.h"

namespace __FloatingMsgWnd {

class CFloatingMsgWnd;

// A window tells its manager that it has finished (event 1).
struct __liWndEvent {
  virtual ~__liWndEvent() = default;
  virtual void OnWndEvent(int64_t id, int32_t event, int32_t clicked) = 0;
};

struct ShowRequest {
  std::u16string title;
  std::u16string text;
  int32_t kind = 0;
  int32_t displayMs = 0;  // negative: until clicked or closed
  int64_t key = 0;        // 0: no key
  bool clickable = false;
};

class CFloatingMsgWndMgr : public __liWndEvent, public CkaThread<CFloatingMsgWndMgr> {
 public:
  static constexpr int32_t kWidth = 420;
  static constexpr int32_t kHeight = 128;
  static constexpr int64_t kFirstId = 100;
  // Finished entries whose window still exists are looked at again after this time.
  static constexpr int32_t kSweepPollMs = 50;

  CFloatingMsgWndMgr();
  ~CFloatingMsgWndMgr() override;

  // GUI thread: fonts, the worker, ready. restore: the window a click restores.
  void Init(HWND parent, HWND restore, bool topmost);
  // The message id, or -1 (not ready, the key is shown already, the window cannot be made).
  int64_t Show(const ShowRequest& request);
  // The text of the string id of the layout component's table.
  int64_t ShowString(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs, int64_t key,
                     bool clickable);
  // Every unfinished message with the key slides out and is marked finished.
  void CloseByKey(int64_t key);
  // 0 for key 0; else whether a message with the key is queued.
  int32_t IsShown(int64_t key);
  // Every window destroyed at once, the queue emptied.
  void CloseAll();
  // GUI thread: every message window goes above the other topmost windows (a full-screen
  // window opened over them), where it stands and at its size.
  void BringAllToTop();
  void MarkFinished(int64_t id);
  void OnWndEvent(int64_t id, int32_t event, int32_t clicked) override;

  bool IsReady() const { return ready_; }
  size_t QueuedCount();
  HRESULT Execute(void* param) override;

  const QFont& TitleFont() const { return titleFont_; }
  const QFont& TextFont() const { return textFont_; }

 private:
  struct Entry {
    QPointer<CFloatingMsgWnd> window;  // touched on the GUI thread only
    HWND hwnd = nullptr;               // readable from any thread (IsWindow)
    int64_t id = 0;
    bool finished = false;
    uint64_t finishTick = 0;
    int64_t key = 0;
    bool created = false;  // the GUI thread has made (or given up making) its window
  };

  int64_t NextId();
  // GUI thread: makes the window of a queued entry; false when it cannot be made.
  bool CreateWindowFor(int64_t id, const ShowRequest& request);
  Entry* FindEntry(int64_t id);

  QFont titleFont_;
  QFont textFont_;
  HWND parent_ = nullptr;
  HWND restore_ = nullptr;
  bool topmost_ = true;
  bool ready_ = false;
  std::recursive_mutex lock_;
  std::deque<Entry> queue_;
  int64_t counter_ = kFirstId;
  win::Event stopPolling_{true};
};

}  // namespace __FloatingMsgWnd
