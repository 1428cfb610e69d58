#include "Com/Layout/kelGuiLayoutBasic/core/SettingsRestoreKeeper.h"

#include <sys/stat.h>

#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"

void SettingsRestoreKeeper::Fill(const std::string& dataFolder, const std::string& desktopFolder) {
  applicationFolder = dataFolder;
  backupFolder = dataFolder + "/trelo-backup";
  backupSettingsFile = backupFolder + "/trelo_setting.env";
  desktopSettingsFile = desktopFolder + "/trelo_setting.env";
  restoreFolder = dataFolder + "/trelo-restore";
  pendingRestore = restoreFolder + "/" + storage::kSystemDbName;
  liveDatabase = dataFolder + "/" + storage::kSystemDbName;
  for (const std::string* folder : {&applicationFolder, &backupFolder, &restoreFolder}) ::mkdir(folder->c_str(), 0700);
  ready = 1;
}
