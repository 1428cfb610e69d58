// trelo: applies a pending settings restore, keeps to one instance per user,
// picks the interface language and hosts the container in its window.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/com/preload.h"
#include "common/appdata/data_folder.h"
#include "common/appdata/settings_values.h"
#include "common/helpers/helper_args.h"
#include "host/end_signals.h"
#include "host/host_dialog.h"
#include "platform/gui/e2e_probe.h"
#include "platform/gui/string_table.h"
#include "platform/gui/style.h"
#include "platform/gui/text.h"
#include "platform/ipc/ipc.h"
#include "platform/session/session_watcher.h"
#include "platform/win/errormode.h"
#include "platform/win/run_aside.h"
#include "platform/win/stall_watch.h"
#include "platform/win/trace.h"
#include "host/restore.h"
#include "host/settings_repair.h"
#include "platform/gui/plain_text.h"
#include "platform/registry/registry.h"

namespace {

constexpr UINT kMsgActivateInstance = 0x0400 + 0x99;  // a second start asks for the window

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

// A Windows language identifier as one of our three languages; 0 and anything
// else unknown mean the user's own language: TRELO_LANGUAGE, else the locale.
gui::Language LanguageOf(uint32_t lcid) {
  switch (lcid) {
    case 1033: return gui::Language::English;
    case 2052: return gui::Language::SimplifiedChinese;
    case 1028: return gui::Language::TraditionalChinese;
    default: return gui::LanguageFromEnvironment();
  }
}

}  // namespace

int main(int argc, char** argv) {
  TRELO_TRACE(trace::kDebug, "the program starts");
  // A second start only hands over to the first: it touches neither the settings
  // (the restore would move the database under the running instance) nor the screen.
  ipc::SingleInstance instance("trelo");
  if (!instance.held()) {
    if (!ipc::Post(helpers::kHostEndpoint, kMsgActivateInstance, 0, 0, nullptr, 0, 1500))
      TRELO_TRACE(trace::kWarn, "another instance runs but did not take the message");
    return 0;
  }

  // Without a window system Qt would abort in QApplication's constructor: a watchdog's restart
  // after the X server went away ends here, said in the trace, before the settings are touched.
  if (std::string why; !host::DisplayAnswers(&why)) {
    TRELO_TRACE(trace::kError, "no display to open the window on: %s; the program ends", why.c_str());
    return 1;
  }
  // Its events are named while they run: a stall line names the work that held the thread.
  win::NamingEvents<QApplication> app(argc, argv);
  // A GUI thread that stands still for more than 200 ms is written to the trace, with what held it.
  win::StallWatch stalls;
  // One look for every window, Qt's own included (message boxes, file pickers, lists, tool
  // tips): set once for the whole application before any window exists.
  gui::ApplyClientDefaults(app);
  // Where named controls are, for the whole-program scenarios; only when they ask for it.
  const auto probe = gui::E2eProbe::FromEnvironment();
  const std::string program = ProgramPath();

  // With the watchdog installed beside us, the layout component starts it: a crash
  // then restarts the program instead of leaving the operator without cameras.
  struct stat watchdog;
  const std::string watchdogPath = helpers::ProgramPath(storage::ProgramFolder(), helpers::kWatchdogProgram);
  if (::stat(watchdogPath.c_str(), &watchdog) == 0 && S_ISREG(watchdog.st_mode)) SetErrorMode(SEM_NOGPFAULTERRORBOX);

  std::string why;
  host::RestorePaths paths = host::MakeRestorePaths(storage::DataFolder());
  // Carrying a long operation log into the restored settings takes a while.
  win::RunAside("the pending settings restore", [&paths] { host::ApplyPendingSettingsRestore(paths); });
  if (!storage::EnsureSystemDatabase(&why)) TRELO_TRACE(trace::kError, "no settings database: %s", why.c_str());

  // Names and replies from outside show as the characters they are, in every window.
  gui::InstallPlainTextRule(app);
  // Damaged settings are the operator's to decide about, before anything opens them.
  if (!host::RepairDamagedSettings(storage::SystemDatabasePath(), reg::RootDir(), storage::DataFolder(),
                                   storage::ProgramFolder()))
    return 1;

  const uint32_t lcid = storage::ReadLanguageType(storage::SystemDatabasePath());
  gui::SetLanguage(LanguageOf(lcid));
  TRELO_TRACE(trace::kInfo, "interface language %u (%d)", lcid, static_cast<int>(gui::CurrentLanguage()));

  host::HostDialog dialog(QString::fromStdString(program),
                          QString::fromStdString(storage::ProgramFolder() + "/Proj-Tesmar.json"));
  auto pokes = ipc::Listener::Create(helpers::kHostEndpoint, [&dialog](ipc::Message& m) {
    if (m.message == kMsgActivateInstance)
      QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.BringToFront(); }, Qt::QueuedConnection);
  });
  if (!pokes) TRELO_TRACE(trace::kWarn, "a later start cannot reach this window");
  // `kill` and Ctrl+C end the program as its exit button does; the watchdog restarts nothing.
  if (!host::EndOnSignals(&dialog, [&dialog] { dialog.EndInOrder(); }))
    TRELO_TRACE(trace::kWarn, "SIGTERM and SIGINT end the program at once");

  // A locked screen or a seat switched to another user hides every picture: the video
  // renderers stop presenting until the session is back.
  // The first connection to a bus takes a while: both are made aside, and the session watcher
  // (system bus) and Qt's accessibility bridge at the first window shown (session bus) find
  // theirs made.
  win::RunAside("the system and session buses", [] {
    QDBusConnection::systemBus();
    QDBusConnection::sessionBus();
  });
  session::SessionWatcher sessionWatcher;

  dialog.ShowOnWholeScreen();
  // The component libraries load on a worker (seconds on a busy machine) while the window
  // answers with a busy pointer. The container may open modal dialogs while it starts, so it
  // starts from the event loop once they are in, never inside a paint.
  dialog.setCursor(Qt::BusyCursor);
  std::thread loading([&dialog] {
    // The day's copy of the settings (found good above), operation log included, is made
    // beside the libraries' loading rather than before the window: the component, which
    // writes the settings, starts once both are done.
    std::thread copying([] {
      host::KeepDailySettingsBackup(storage::SystemDatabasePath(), storage::DataFolder(), std::time(nullptr));
    });
    const int loaded = com::LoadRegisteredServers();
    copying.join();
    TRELO_TRACE(trace::kInfo, "%d component libraries loaded", loaded);
    QMetaObject::invokeMethod(&dialog, [&dialog] {
      dialog.unsetCursor();
      dialog.StartContainer();
    }, Qt::QueuedConnection);
    // The start read only what it needs of the settings: the rest (the operation log's older
    // rows) is read now, from a copy, behind the start at a low priority. Damage found is told
    // at once and offered for repair at the next start; the file itself is left as it is.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    const host::SettingsProblem found =
        host::CheckWholeSettingsAside(storage::SystemDatabasePath(), storage::DataFolder());
    if (found.damage != host::Damage::kNone)
      QMetaObject::invokeMethod(&dialog, [&dialog, found] { host::TellDamageFoundLater(found, &dialog); },
                                Qt::QueuedConnection);
  });
  // The X server going away ends the program as the exit button does, not in Qt's exit(1).
  host::EndInOrderOnDisplayLoss([&dialog] { dialog.EndInOrder(); });
  int rc = app.exec();
  host::DisarmDisplayLoss();
  loading.join();
  pokes.reset();
  return rc;
}
