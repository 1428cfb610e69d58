// The start's answer to damaged settings: a window that says which file is damaged and
// how, and offers what can be done (a settings backup this client keeps, fresh settings, the
// components registered again, or leaving); then the choice is carried out, the damaged file
// kept aside, and the operator told where it is.
//
//   if (!host::RepairDamagedSettings(database, registryRoot, dataFolder, programFolder)) return 1;
#pragma once
#include <string>
#include <vector>

#include "host/settings_check.h"
#include "platform/gui/dialog.h"

class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;

namespace host {

class SettingsRepairDialog : public gui::Dialog {
 public:
  enum Choice { kLeave = 0, kRestore = 10, kFresh = 11, kRegister = 12 };
  SettingsRepairDialog(const SettingsProblem& problem, std::vector<SettingsBackup> backups, QWidget* parent = nullptr);

  // The backup chosen in the list (kRestore), or null.
  const SettingsBackup* ChosenBackup() const;

 private:
  std::vector<SettingsBackup> backups_;
  QListWidget* list_ = nullptr;
};

// Until nothing is damaged or the operator leaves: the window for the first damaged file, the
// choice carried out. False when the operator left (nothing was changed then).
// Tells the operator, without waiting for an answer, that the check after the start found the
// settings database damaged (the next start offers its repair): a box above every window (the
// login waits for its OK), closed and gone on OK. Returns once it is shown.
QMessageBox* TellDamageFoundLater(const SettingsProblem& problem, QWidget* parent);

bool RepairDamagedSettings(const std::string& database, const std::string& registryRoot,
                           const std::string& dataFolder, const std::string& programFolder);

}  // namespace host
