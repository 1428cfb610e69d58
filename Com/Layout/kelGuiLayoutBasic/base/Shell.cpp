/*
 * Keeps the host window, the main window inside it and the operator's state together, and ends or
 * restarts the program. Most window calls look the host dialog up afresh through HostDialog and do
 * nothing when it is gone. AttachHost comes first, because it records the size and screen scale
 * that later calls use. Work for the GUI thread passes through one context object, which exists
 * from construction until CloseGuiQueue. A restart starts the launcher first and then takes the
 * same way out as ExitProgram.
 */
#include "Com/Layout/kelGuiLayoutBasic/base/Shell.h"

#include <unistd.h>

#include <QObject>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <cstdio>

#include "Com/Layout/kelGuiLayoutBasic/core/services/ProductKeys.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/autologin_token.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/helpers/helper_args.h"
#include "common/spine/SpineText.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

namespace layout {
namespace {

constexpr int32_t kRestartNoticePicture = 425;

// One process-wide function, returned by reference so that SetProcessExit can replace it for every
// shell. The default flushes the stdio streams itself because _exit does not.
std::function<void(int)>& ProcessExit() {
  static std::function<void(int)> exit = [](int code) {
    // Threads of other components may still run: no static destructors under them.
    std::fflush(nullptr);
    ::_exit(code);
  };
  return exit;
}

}  // namespace

Shell::Shell(const Services& component, SerialWriter* writes, CDbSqlite* monitorTable, Stop stop)
    : component_(component),
      writes_(writes),
      stop_(std::move(stop)),
      monitors_(monitorTable),
      userEvents_(this, component.log) {
  // A QObject belongs to the thread that creates it, so the context is made only on the GUI
  // thread. Elsewhere it stays null.
  if (win::IsGuiThread()) guiContext_ = new QObject();
}

Shell::~Shell() { CloseGuiQueue(); }

void Shell::SetProcessExit(std::function<void(int code)> exit) { ProcessExit() = std::move(exit); }

// Case is ignored and the table's own spelling is handed back: u"CORVANE" gives 2 and "Corvane". A
// null or unlisted name gives 0 and "Unknown". brandText may be null.
int32_t Shell::SelectBrand(const char16_t* brandName, std::u16string* brandText) {
  static const struct {
    const char16_t* name;
    int32_t value;
  } kBrands[] = {{u"Generic", 1}, {u"Corvane", 2}, {u"ovenal", 3}};
  for (const auto& b : kBrands) {
    if (brandName && U16EqualNoCase(brandName, b.name)) {
      if (brandText) *brandText = b.name;
      return b.value;
    }
  }
  if (brandText) *brandText = u"Unknown";
  return 0;
}

// ---------------------------------------------------------------- set by the component

void Shell::AttachHost(HWND host) {
  hostWindow_ = host;
  if (QWidget* dialog = HostDialog()) {
    hostRect_ = dialog->geometry();
    if (const QScreen* screen = dialog->screen()) {
      // 96 dots per inch counts as scale 1.0, so a screen reporting 120 gives 1.25. Without a
      // dialog or screen the earlier scale stays.
      dpiX_ = static_cast<float>(screen->logicalDotsPerInchX() / 96.0);
      dpiY_ = static_cast<float>(screen->logicalDotsPerInchY() / 96.0);
    }
  }
}

QWidget* Shell::HostDialog() const {
  // The handle is checked on each call, since the window can be destroyed after AttachHost stored
  // it.
  if (!hostWindow_ || !IsWindow(hostWindow_)) return nullptr;
  auto* w = qobject_cast<QWidget*>(win::ObjectOfWindow(hostWindow_));
  return w ? w->window() : nullptr;
}

void Shell::SetLook(std::u16string version, int32_t brand, int32_t hideConfigButtons) {
  moduleVersion_ = std::move(version);
  brand_ = brand;
  hideConfigButtons_ = hideConfigButtons;
}

void Shell::PlaceMainWindow(const RECT& rect, bool repaint) {
  if (!mainWindow_ || !mainWindow_->Widget()) return;
  // RECT holds edges while setGeometry takes a size: left 10 and right 110 make a width of 100.
  mainWindow_->Widget()->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (repaint) mainWindow_->Redraw();
}

void Shell::CloseGuiQueue() {
  delete guiContext_;
  // The null makes RunOnGuiThread drop later work, and lets the destructor call this again after
  // an explicit close.
  guiContext_ = nullptr;
}

QString Shell::CurrentUserName() const {
  return QString::fromStdU16String(std::u16string(currentUser_.sName, text::U16Length(currentUser_.sName, 128)));
}

// ---------------------------------------------------------------- windows and messages

QWidget* Shell::MessageOwner(QWidget* given) const {
  if (given) return given;
  if (mainWindow_ && mainWindow_->Widget()) return mainWindow_->Widget();
  return HostDialog();
}

void Shell::SetMainTitle(const char16_t* title) {
  QWidget* host = HostDialog();
  if (!host) return;
  std::u16string name = title ? std::u16string(title) : std::u16string();
  // Only a null title falls back to the system name; an empty string is set as given.
  if (!title && component_.settings) name = component_.settings->SysEnv().systemName;
  host->setWindowTitle(QString::fromStdU16String(name));
}

void Shell::MinimizeHost() {
  if (mainWindow_) {
    mainWindow_->MinimizeHost();
  } else if (QWidget* host = HostDialog()) {
    host->showMinimized();
  }
}

void Shell::FitHostWindow() {
  QWidget* host = HostDialog();
  if (!host) return;
  // Only the size recorded by AttachHost is restored; the position becomes the top left corner,
  // wherever the host stood before.
  host->setGeometry(0, 0, hostRect_.width(), hostRect_.height());
  host->show();
}

int64_t Shell::ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs,
                                   int64_t key, bool clickable) {
  return floating_.ShowString(title, stringId, kind, displayMs, key, clickable);
}

void Shell::RunOnGuiThread(std::function<void()> fn) {
  if (guiContext_) win::RunOnGui(guiContext_, std::move(fn));
}

// ---------------------------------------------------------------- the end

void Shell::ExitProgram(int32_t clearLogin) {
  // The stop must come first, as the default exit never returns.
  if (stop_) stop_(clearLogin);
  ProcessExit()(0);
}

pid_t Shell::RestartThroughLauncher(const char16_t* program, int32_t delayMs, int32_t clearLogin) {
  const std::string folder = storage::ProgramFolder();
  helpers::LauncherArgs args;
  // A null or empty program means the host program in the program folder; a delay of zero or less
  // takes the default.
  args.exe = program && *program ? text::Utf16ToUtf8(program) : helpers::ProgramPath(folder, helpers::kHostProgram);
  args.elapse = delayMs > 0 ? delayMs : kDefaultRestartDelayMs;
  // The launcher starts the new program only once this one is gone.
  args.waitPid = static_cast<int32_t>(::getpid());
  if (const auto& notice = GetNoticeRunner()) notice(component_, MessageOwner(nullptr), kRestartNoticePicture);
  DWORD error = 0;
  const pid_t launcher = helpers::StartHelper(folder, helpers::kLauncherProgram, args.ToJson(), 0, &error);
  // Nothing has been stopped yet, so a failed launch returns -1 and the program keeps running.
  if (launcher <= 0) {
    TRELO_TRACE(trace::kError, "no restart, the launcher in %s did not start (%u)", folder.c_str(), unsigned(error));
    return -1;
  }
  TRELO_TRACE(trace::kInfo, "restarting %s through launcher %d", args.exe.c_str(), int(launcher));
  // The login carries over only when the caller keeps it and a real operator with a positive iInd
  // is logged in.
  if (!clearLogin && !preliminaryLogin_ && currentUser_.iInd > 0) {
    // The same operator once more, by a one-time token beside the registry value (the copy
    // reads the hive: the queued values first; the program is ending, so the wait is its).
    if (writes_) writes_->Flush();
    if (helpers::CopyCurrentUserToAutoLogin(kProductKey, kValueLoginUser, kValueAutoLoginUser) > 0) {
      std::string why;
      // A token that cannot be written is only logged; the restart goes on.
      if (!storage::autologin::Write(currentUser_.iInd, storage::autologin::kDefaultValiditySeconds, &why))
        TRELO_TRACE(trace::kWarn, "the restarted program will ask for a login: %s", why.c_str());
    }
  }
  ExitProgram(clearLogin);
  // Reached only when a replaced process exit returns.
  return launcher;
}

}  // namespace layout
