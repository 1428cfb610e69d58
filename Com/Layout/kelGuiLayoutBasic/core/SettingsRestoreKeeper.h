// Where the settings backup and a pending settings restore live, as the host
// program finds them at its next start: in the data folder, "trelo-backup" for
// backups and "trelo-restore" for the database that replaces TreloSys.db.
#pragma once
#include <string>

struct SettingsRestoreKeeper {
  std::string applicationFolder;   // the data folder
  std::string backupFolder;        // <data>/trelo-backup
  std::string backupSettingsFile;  // <backup>/trelo_setting.env
  std::string desktopSettingsFile; // <desktop>/trelo_setting.env
  std::string restoreFolder;       // <data>/trelo-restore
  std::string pendingRestore;      // <restore>/TreloSys.db: applied by the host at its next start
  std::string liveDatabase;        // <data>/TreloSys.db
  int ready = 0;

  // Builds the paths for the data folder and creates the three folders (0700).
  void Fill(const std::string& dataFolder, const std::string& desktopFolder);
};
