/*
 * Turns user events and recording faults into floating messages on the owner. OnUserEvent may run
 * on another thread, so it shows nothing itself: it packs the text id and the kind of notice into
 * a timer id, and OnMessage unpacks that id when the timer fires. Create has to come first, since
 * without its window an event is accepted and dropped. Recording faults and the startup notice
 * skip the timer and use message keys to find their notice again.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/UserDefEvtMgr.h"

#include <QCoreApplication>
#include <QObject>

#include "Com/Layout/kelGuiLayoutBasic/base/ILog.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "common/spine/SpineText.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "platform/win/window.h"
#include "res/text_ids.h"

namespace {
constexpr char16_t kTitle[] = u"Trelo";
constexpr int32_t kLogTypeSystem = 5000;
}  // namespace

CxeUserDefEvtMgr::~CxeUserDefEvtMgr() {
  // The native window goes before the QObject it was created on.
  if (hwnd_) DestroyWindow(hwnd_);
  delete window_.data();
}

bool CxeUserDefEvtMgr::Create(QObject* parent) {
  if (window_) return true;
  // Owned here, not by the parent: the host may go first.
  (void)parent;
  window_ = new QObject();
  window_->setObjectName(QStringLiteral("CxeUserDefEvtMgr"));
  hwnd_ = win::CreateObjectWindow(window_, [this](MSG& m) -> LRESULT { return OnMessage(m.message, m.wParam); });
  return hwnd_ != nullptr;
}

HRESULT CxeUserDefEvtMgr::OnUserEvent(uint64_t id, const UserEventBody* body) {
  if (!body) return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  if (id != kXEvtUserLast) return E_FAIL;
  // The kind is checked before u.command is read as text.
  if (body->kind != kCommandKind) return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  const std::u16string_view command(body->u.command, text::U16Length(body->u.command, 64));
  // Masked to 16 bits because the id shares the timer id with the kind: text 0x1234 gives
  // 0x12340000 + kShowTimer, and OnMessage shifts it back down.
  const uint32_t stringId = static_cast<uint32_t>(body->at144.stringId) & 0xFFFF;
  UINT_PTR timer;
  UINT ms;
  if (U16EqualNoCase(command, u"show_rc_msg")) {
    timer = (static_cast<UINT_PTR>(stringId) << 16) + kShowTimer;
    ms = 500;
  } else if (U16EqualNoCase(command, u"show_rc_msg_stopplayback")) {
    if (owner_->IsFloatingMessageShown(layout::kStopPlaybackNoticeKey)) return S_OK;
    timer = (static_cast<UINT_PTR>(stringId) << 16) + kStopPlaybackTimer;
    ms = 100;
  } else {
    return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
  }
  if (!hwnd_) return S_OK;
  if (win::IsGuiThread()) {
    SetTimer(hwnd_, timer, ms, nullptr);
  } else {
    // Timers belong to the window's thread: the event handler that called us may not.
    HWND h = hwnd_;
    win::RunOnGui(window_, [h, timer, ms] { SetTimer(h, timer, ms, nullptr); });
  }
  return S_OK;
}

LRESULT CxeUserDefEvtMgr::OnMessage(UINT message, WPARAM wparam) {
  if (message != WM_TIMER) return 0;
  const UINT_PTR id = wparam;
  // A timer keeps firing until it is killed, so this makes it one-shot.
  KillTimer(hwnd_, id);
  const uint32_t stringId = static_cast<uint32_t>(id >> 16) & 0xFFFF;
  switch (id & 0xFFFF) {
    case kShowTimer:
      owner_->ShowFloatingMessage(kTitle, stringId, 1, 8000, 0, true);
      break;
    case kStopPlaybackTimer:
      ShowStopPlaybackNotice(stringId);
      break;
    default:
      break;
  }
  return 0;
}

void CxeUserDefEvtMgr::ShowStopPlaybackNotice(uint32_t stringId) {
  // Tested again although OnUserEvent did so: another request may have shown the notice during the
  // 100 ms delay. Playback may have closed meanwhile too, and then nothing is shown or logged.
  if (owner_->IsFloatingMessageShown(layout::kStopPlaybackNoticeKey)) return;
  if (!owner_->IsPlaybackVisible()) return;
  owner_->ShowFloatingMessage(kTitle, stringId, 1, -1, layout::kStopPlaybackNoticeKey, true);
  log_->LogMessage(kLogTypeSystem, txt::kSweeperBlocked);
}

void CxeUserDefEvtMgr::CloseStopPlaybackNotice() {
  if (owner_->IsFloatingMessageShown(layout::kStopPlaybackNoticeKey))
    owner_->CloseFloatingMessage(layout::kStopPlaybackNoticeKey);
}

void CxeUserDefEvtMgr::OnRecordingFault(int32_t channel, bool failing) {
  // Compared before and after the set changes, so a channel that reports the same state twice
  // causes no second notice or log entry.
  const bool failedBefore = RecordingFails();
  if (failing)
    failingChannels_.insert(channel);
  else
    failingChannels_.erase(channel);
  if (RecordingFails() == failedBefore) return;  // one notice for the disk, not one per channel
  if (RecordingFails()) {
    owner_->ShowFloatingMessage(kTitle, txt::kRecordingStopped, 2, -1, kRecordingFaultKey, false);
    log_->LogMessage(kLogTypeSystem, txt::kRecordingStopped);
  } else {
    owner_->CloseFloatingMessage(kRecordingFaultKey);
    owner_->ShowFloatingMessage(kTitle, txt::kRecordingResumed, 0, 8000, 0, true);
    log_->LogMessage(kLogTypeSystem, txt::kRecordingResumed);
  }
}

void CStartupNotice::Show() {
  // A second call keeps the notice already up, and its id_.
  if (owner_->IsFloatingMessageShown(kKey)) return;
  id_ = owner_->ShowFloatingMessage(kTitle, txt::kPleaseWait, 0, -1, kKey, false);
}

void CStartupNotice::Close() {
  if (owner_->IsFloatingMessageShown(kKey)) owner_->CloseFloatingMessage(kKey);
  id_ = -1;
}
