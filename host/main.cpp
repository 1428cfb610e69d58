// trelo: applies a pending settings restore, keeps to one instance per user,
// picks the interface language and hosts the container in its window.
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <climits>
#include <string>

#include "CppSQLite3.h"
#include "DbSysEnv.h"
#include "data_folder.h"
#include "host_dialog.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/ipc/ipc.h"
#include "platform/win/trace.h"
#include "restore.h"

namespace {

constexpr const char* kWindowTitle = "Corvane Trelo";
constexpr uint64_t kMsgActivateInstance = 0x0400 + 0x99;  // a second start asks for the window

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

// The language from the settings; the user's own when nothing usable is stored.
uint32_t ReadUiLanguage(const std::string& database) {
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(database));
    CppSQLite3Query q = db.execQuery(u"select Value from SysEnv where Name=?", {std::u16string(u"LanguageType")});
    if (!q.eof()) {
      int32_t value = storage::ParseLeadingInt(q.getStringField(0));
      if (value >= 1) return static_cast<uint32_t>(value);
    }
  } catch (const CppSQLite3Exception& e) {
    trace::Write(trace::kWarn, "host: language not read from the settings: %s", e.errorMessage());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string program = ProgramPath();

  std::string why;
  host::RestorePaths paths = host::MakeRestorePaths(storage::DataFolder());
  host::ApplyPendingSettingsRestore(paths);
  if (!storage::EnsureSystemDatabase(&why))
    trace::Write(trace::kError, "host: no settings database: %s", why.c_str());

  ipc::InstanceLock instance;
  if (!instance.Acquire("trelo")) {
    if (!ipc::Post(kWindowTitle, kMsgActivateInstance, 0, 0))
      trace::Write(trace::kWarn, "host: another instance runs but did not take the message");
    return 0;
  }

  gui::SetUiLanguage(ReadUiLanguage(storage::SystemDatabasePath()));
  trace::Write(trace::kInfo, "host: interface language %u", gui::UiLanguage());

  host::HostDialog dialog(QString::fromStdString(program),
                          QString::fromStdString(storage::ProgramFolder() + "/Proj-Tesmar.json"));
  ipc::Listener pokes;
  pokes.Start(kWindowTitle, [&dialog](const ipc::Message& m) {
    if (m.message == kMsgActivateInstance)
      QMetaObject::invokeMethod(&dialog, [&dialog] { dialog.BringToFront(); }, Qt::QueuedConnection);
  });

  dialog.showFullScreen();
  // The container may open modal dialogs while it starts, so it starts from the
  // event loop, never inside a paint.
  QTimer::singleShot(0, &dialog, [&dialog] { dialog.StartContainer(); });
  int rc = app.exec();
  pokes.Stop();
  return rc;
}
