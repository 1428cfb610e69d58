// The pending settings restore applied before anything opens the settings database.
#pragma once
#include <string>

namespace host {

struct RestorePaths {
  std::string data_folder;   // where the live TreloSys.db lives
  std::string backup_folder; // <data>/trelo-backup
  std::string restore_folder;// <data>/trelo-restore
  std::string pending;       // <data>/trelo-restore/TreloSys.db
  std::string live;          // <data>/TreloSys.db
};

// Fills the paths for a data folder and creates the three folders.
RestorePaths MakeRestorePaths(const std::string& data_folder);

enum class RestoreResult { kNothingPending, kApplied, kBackupFailed, kMoveFailed, kUndone };

// When a pending restore file (a regular file) exists: the live database is
// renamed to "TreloSys-YYYYMMDD-HHMMSS[-n].db" beside it, never over another
// file, and only then is the pending file moved into its place, again never
// over a file. When the backup cannot be made, nothing else is touched.
// Once in place the restored database takes the operation log of the one it replaced (the
// file's own rows, if any, give way) and an entry of the restore. When no administrator could
// log in with it, or that cannot be written, it is undone: the restored database is set aside
// as "TreloSys-refused-YYYYMMDD-HHMMSS.db", the kept one moves back and its log says so
// (kUndone).
RestoreResult ApplyPendingSettingsRestore(const RestorePaths& paths);

}  // namespace host
