#include "host/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/settings_fit.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/fs/files.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace host {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Stamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, format, &local);
  return stamp;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// An operation-log entry of the system's own, as the log view reads it: the text by its id
// with one argument, from this computer, no operator (nobody is logged in yet).
void LogSystemEntry(CppSQLite3DB& db, int text, const std::string& argument) {
  std::u16string app;
  auto name = db.execQuery(u"select Value from SysEnv where Name = 'SystemName';");
  if (!name.eof()) app = name.getStringField(0);
  name.finalize();
  db.execDML(u"insert into Log (iTypeID, sApp, sEvent, sIp, sUser, sTime, iChl) values (?, ?, ?, ?, '', ?, 0);",
             {CDbSqlite_Log::kTypeSystem, app, text::Utf8ToUtf16("@" + std::to_string(text) + "," + argument),
              text::Utf8ToUtf16("@" + std::to_string(txt::kLocal)), text::Utf8ToUtf16(Stamp("%Y/%m/%d %H:%M:%S"))});
}

// Copies the operation log of `kept` into a database of its own at `carry`: a settings database
// cannot be attached to another (its views name "main"), a plain table can.
void TakeLogOut(const std::string& kept, const std::string& carry) {
  ::unlink(carry.c_str());
  CppSQLite3DB db;
  db.open(text::Utf8ToUtf16(kept));
  db.execDML(u"attach database ? as carry;", {text::Utf8ToUtf16(carry)});
  db.execDML(u"create table carry.Log as select iInd, iTypeID, sApp, sEvent, sIp, sUser, sTime, iChl from main.Log;");
  db.execDML(u"detach database carry;");
}

// Makes the restored database (now the live one) the program's: the operation log of the
// settings it replaced (kept in `kept`) is carried over in place of whatever the file held, and
// the restore is logged. False when no administrator could log in with it or it cannot be
// written; it is then as it was.
bool AdoptRestored(const RestorePaths& paths, const std::string& kept) {
  const std::string carry = paths.restore_folder + "/carried-log.db";
  bool adopted = false;
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(paths.live));
    if (!storage::AdministratorCanLogIn(db)) {
      TRELO_TRACE(trace::kError, "no administrator can log in with the restored settings");
      return false;
    }
    if (!kept.empty()) {
      TakeLogOut(kept, carry);
      db.execDML(u"attach database ? as carry;", {text::Utf8ToUtf16(carry)});
    }
    db.execDML(u"begin immediate;");
    try {
      db.execDML(u"delete from Log;");
      if (!kept.empty())
        db.execDML(u"insert into main.Log (iInd, iTypeID, sApp, sEvent, sIp, sUser, sTime, iChl) "
                   u"select iInd, iTypeID, sApp, sEvent, sIp, sUser, sTime, iChl from carry.Log order by iInd;");
      LogSystemEntry(db, txt::kLogSettingsRestored, BaseName(kept));
      db.execDML(u"commit;");
    } catch (const CppSQLite3Exception&) {
      db.execDML(u"rollback;");
      throw;
    }
    adopted = true;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kError, "the restored settings cannot take the operation log: %s", e.errorMessage());
  }
  ::unlink(carry.c_str());
  return adopted;
}

// Puts the settings the restore replaced back: the refused database is set aside (never
// deleted: it is the operator's), the kept one moves back, and the log says so.
bool Undo(const RestorePaths& paths, const std::string& kept) {
  std::string refused;
  bool aside = false;
  for (int n = 0; n < 100 && !aside; ++n) {
    refused = paths.data_folder + "/TreloSys-refused-" + Stamp("%Y%m%d-%H%M%S") + (n ? "-" + std::to_string(n) : "") + ".db";
    int err = 0;
    aside = fsx::RenameNoReplace(paths.live, refused, &err);
    if (!aside && err != EEXIST) break;
  }
  if (!aside) {
    TRELO_TRACE(trace::kError, "the refused settings cannot be set aside: %s", std::strerror(errno));
    return false;
  }
  if (kept.empty()) return true;  // nothing to go back to: the start makes fresh settings
  if (!fsx::RenameNoReplace(kept, paths.live)) {
    TRELO_TRACE(trace::kError, "the previous settings stay in %s: %s", kept.c_str(), std::strerror(errno));
    return false;
  }
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(paths.live));
    LogSystemEntry(db, txt::kLogSettingsRestoreUndone, BaseName(refused));
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kWarn, "the undone restore is not in the operation log: %s", e.errorMessage());
  }
  TRELO_TRACE(trace::kWarn, "the restored settings were undone; they are kept as %s", refused.c_str());
  return true;
}

}  // namespace

RestorePaths MakeRestorePaths(const std::string& data_folder) {
  RestorePaths p;
  p.data_folder = data_folder;
  p.backup_folder = data_folder + "/trelo-backup";
  p.restore_folder = data_folder + "/trelo-restore";
  p.pending = p.restore_folder + "/TreloSys.db";
  p.live = data_folder + "/TreloSys.db";
  for (const std::string* dir : {&p.data_folder, &p.backup_folder, &p.restore_folder}) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) TRELO_TRACE(trace::kWarn, "cannot create %s: %s", dir->c_str(), ec.message().c_str());
  }
  return p;
}

RestoreResult ApplyPendingSettingsRestore(const RestorePaths& paths) {
  if (!IsRegularFile(paths.pending)) return RestoreResult::kNothingPending;

  std::string backup;
  if (Exists(paths.live)) {
    const std::string stamp = Stamp("%Y%m%d-%H%M%S");
    int rc = -1;
    // Two restores within one second must not share a backup name.
    for (int n = 0; n < 100 && rc != 0; ++n) {
      backup = paths.data_folder + "/TreloSys-" + stamp + (n ? "-" + std::to_string(n) : "") + ".db";
      rc = fsx::RenameNoReplace(paths.live, backup) ? 0 : -1;
      if (rc != 0 && errno != EEXIST) break;
    }
    if (rc != 0) {
      TRELO_TRACE(trace::kError, "settings restore not applied, cannot keep the current database as %s: %s",
                  backup.c_str(), std::strerror(errno));
      return RestoreResult::kBackupFailed;
    }
    TRELO_TRACE(trace::kInfo, "previous settings kept as %s", backup.c_str());
  }
  if (!fsx::RenameNoReplace(paths.pending, paths.live)) {
    TRELO_TRACE(trace::kError, "cannot move the restored settings into place: %s", std::strerror(errno));
    // Put the previous database back rather than start on the empty seed.
    if (!backup.empty() && !fsx::RenameNoReplace(backup, paths.live))
      TRELO_TRACE(trace::kError, "the previous settings stay in %s", backup.c_str());
    return RestoreResult::kMoveFailed;
  }
  if (!AdoptRestored(paths, backup)) {
    Undo(paths, backup);
    return RestoreResult::kUndone;
  }
  TRELO_TRACE(trace::kInfo, "restored settings applied");
  return RestoreResult::kApplied;
}

}  // namespace host
