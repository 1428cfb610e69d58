// Operator notices that other components ask for with the last user event type
// (kXEvtUserLast, 0xBFFE), and the notice that playback blocks the recording
// sweeper. The main window's hub handler hands such events to OnUserEvent (on the
// GUI thread); the notice is shown from a timer, after the event was handled.
//
// User event body (kind 11): command text at offset 8, string id at offset 144:
//   "show_rc_msg"              -> warning, 8 s, the string's text      (timer 500 ms)
//   "show_rc_msg_stopplayback" -> the sticky stop-playback notice 6600 (timer 100 ms)
// The archive's kXEvtRecordingFault reaches OnRecordingFault the same way.
#pragma once
#include <QPointer>
#include <cstdint>
#include <set>

#include "common/evtclient/EventRecord.h"
#include "platform/com/com.h"
#include "platform/win/msgqueue.h"

class QObject;
namespace layout {
class IShell;
class ILog;
}  // namespace layout

class CxeUserDefEvtMgr {
 public:
  static constexpr int32_t kCommandKind = 11;
  static constexpr UINT_PTR kShowTimer = 1000;
  static constexpr UINT_PTR kStopPlaybackTimer = 1001;

  // The shell shows the notices, the log keeps their rows; both outlive this.
  CxeUserDefEvtMgr(layout::IShell* shell, layout::ILog* log) : owner_(shell), log_(log) {}
  ~CxeUserDefEvtMgr();
  CxeUserDefEvtMgr(const CxeUserDefEvtMgr&) = delete;
  CxeUserDefEvtMgr& operator=(const CxeUserDefEvtMgr&) = delete;

  // GUI thread: the hidden window (its timers run there). parent may be null.
  bool Create(QObject* parent);
  HWND Window() const { return hwnd_; }

  // 87 for a null body, E_FAIL for another id, 87 for an unknown command, else 0.
  HRESULT OnUserEvent(uint64_t id, const UserEventBody* body);

  // The sticky notice under key 6600 while the playback window is visible, and its
  // operation-log row; closed again by the playback window's commands.
  void ShowStopPlaybackNotice(uint32_t stringId);
  void CloseStopPlaybackNotice();

  // GUI thread. A channel's recording stopped reaching the disk (failing) or reaches it
  // again. While any channel fails an error notice stays up under kRecordingFaultKey:
  // footage is being lost, so it is not left to a time-out or a stray click. It closes
  // when the last failing channel records again; both changes go to the operation log.
  static constexpr int64_t kRecordingFaultKey = 6700;
  void OnRecordingFault(int32_t channel, bool failing);
  bool RecordingFails() const { return !failingChannels_.empty(); }

 private:
  LRESULT OnMessage(UINT message, WPARAM wparam);

  layout::IShell* owner_;
  layout::ILog* log_;
  std::set<int32_t> failingChannels_;
  QPointer<QObject> window_;
  HWND hwnd_ = nullptr;
};

// The "Please wait a moment..." notice (string 10017) under key 7700 while the
// start-up login runs; closed when the main window is shown.
class CStartupNotice {
 public:
  static constexpr int64_t kKey = 7700;
  explicit CStartupNotice(layout::IShell* owner) : owner_(owner) {}
  void Show();
  void Close();
  int64_t ShownId() const { return id_; }

 private:
  layout::IShell* owner_;
  int64_t id_ = -1;
};
