// CBase: the service operations of its own (the host window, the main window, the
// floating messages); the rest forward to the collaborators in base/.
#include <QWidget>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/Base.h"

// ---------------------------------------------------------------- settings

void CBase::SetMainTitle(const char16_t* title) {
  // A null title falls back to the stored system name; an empty string counts as a title and is
  // set as it stands.
  if (QWidget* host = HostDialog())
    host->setWindowTitle(QString::fromStdU16String(title ? std::u16string(title) : settings_.SysEnv().systemName));
}

// ---------------------------------------------------------------- windows, messages, keys

bool CBase::IsPlaybackVisible() { return mainWindow_ && mainWindow_->IsPlaybackVisible(); }

void* CBase::GetLiveArea() { return mainWindow_ ? mainWindow_->LiveArea() : nullptr; }

void CBase::MinimizeHost() {
  // The main window gets the request first; the bare host is minimized directly only while no main
  // window exists.
  if (mainWindow_) {
    mainWindow_->MinimizeHost();
  } else if (QWidget* host = HostDialog()) {
    host->showMinimized();
  }
}

void CBase::PlaceMainWindow(const RECT& rect, bool repaint) {
  if (!mainWindow_ || !mainWindow_->Widget()) return;
  // RECT holds edges while Qt takes a size: left 100 and right 900 give a width of 800.
  mainWindow_->Widget()->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (repaint) mainWindow_->Redraw();
}

void CBase::FitHostWindow() {
  QWidget* host = HostDialog();
  if (!host) return;
  // Only the size of hostRect_ counts here: the host goes to the origin wherever that rectangle
  // lies, and is shown once it has its new geometry.
  host->setGeometry(0, 0, hostRect_.width(), hostRect_.height());
  host->show();
}

int64_t CBase::ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs,
                                   int64_t key, bool clickable) {
  return floating_.ShowString(title, stringId, kind, displayMs, key, clickable);
}

void CBase::CloseFloatingMessage(int64_t key) { floating_.CloseByKey(key); }

int32_t CBase::IsFloatingMessageShown(int64_t key) { return floating_.IsShown(key); }

// ---------------------------------------------------------------- the narrow interfaces

layout::Services CBase::Services() {
  // The pointers lead into this CBase and carry no ownership, so a copy must not be used after the
  // component is gone.
  layout::Services s;
  s.shell = this;
  s.settings = &settings_;
  s.devices = &cameras_;
  s.live = &live_;
  s.recording = &recording_;
  s.log = &opLog_;
  s.updates = &updates_;
  return s;
}
