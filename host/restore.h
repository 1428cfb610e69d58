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

enum class RestoreResult { kNothingPending, kApplied, kBackupFailed, kMoveFailed };

// When a pending restore file (a regular file) exists: the live database is
// renamed to "TreloSys-YYYYMMDD-HHMMSS[-n].db" beside it, never over another
// file, and only then is the pending file moved into its place, again never
// over a file. When the backup cannot be made, nothing else is touched.
RestoreResult ApplyPendingSettingsRestore(const RestorePaths& paths);

}  // namespace host
