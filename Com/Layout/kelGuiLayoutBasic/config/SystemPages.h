// The system pages of the configuration window: System (the name, the folders, hardware
// decoding and the web-server port), General (the name, the port, hardware decoding, the
// display language, automatic upgrades, the upgrade check, and the backup and restore of the
// settings) and the settings-file page that no menu entry shows. Each is a thin view over its
// model (SystemPageModel, GeneralPageModel, SettingsFilePageModel): it shows what the model loads,
// hands each change of a field to it and shows what its Apply comes to.
//
//   auto* general = new CpConfigSysGeneral(window, services);   // page 149, menu entry General
//
// Backup and restore run on a worker while the page says so; the window stays live.
#pragma once
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PageParts.h"
#include "Com/Layout/kelGuiLayoutBasic/config/SystemSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CtrlSubclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/GuiWorkers.h"

// Shows a Save's outcome: the notice on the window's strip, a forbidden character in a box.
void ShowSaveOutcome(ConfigPage* page, const SaveOutcome& outcome);

class CpConfigSys : public ConfigPage {
 public:
  static constexpr int kPageId = kPageSystem;
  using PageModel = SystemPageModel;
  enum : int {
    kName = 204, kTimeZone = 206, kVersion = 205, kStorageFolder = 236, kStorageSelect = 237,
    kExportFolder = 245, kExportSelect = 243, kSnapshotFolder = 239, kSnapshotSelect = 238, kAskSnapshot = 275,
    kHardware = 277, kPort = 233, kSave = 1,
  };

  CpConfigSys(CdConfig* window, std::shared_ptr<ISystemSettingsHost> host);
  SystemPageModel& Model() { return model_; }

  void Save();
  void SelectFolder(int button);
  void ToggleHardwareDecoding(bool checked);
  // A new recording folder is being looked into before the question (the Select buttons are
  // off meanwhile).
  bool Busy() const { return busy_; }

 protected:
  void LoadPageData() override;

 private:
  void ShowFolders();
  // Looks into `picked` off the GUI thread, then asks; a yes moves the recordings there.
  void AskToMoveRecordings(const std::u16string& picked);
  void SetBusy(bool busy);

  std::shared_ptr<ISystemSettingsHost> host_;  // kept while the page lives
  SystemPageModel model_;
  QLineEdit* name_ = nullptr;
  QLineEdit* port_ = nullptr;
  QCheckBox* askSnapshot_ = nullptr;
  QCheckBox* hardware_ = nullptr;
  PathLabel* folders_[3] = {};  // recording, export, snapshot
  QPushButton* selects_[3] = {};
  CWTLAdvButton saveSkin_;
  bool busy_ = false;
  // Last: its threads end before the page's parts go.
  GuiWorkers workers_;
};

class CpConfigSysGeneral : public ConfigPage {
 public:
  static constexpr int kPageId = kPageGeneral;
  using PageModel = GeneralPageModel;
  enum : int {
    kName = 204, kNameLabel = 5014, kHardware = 277, kPort = 233, kBackup = 453, kSettingsFile = 457,
    kBrowse = 455, kUpload = 456, kLanguage = 458, kAutoOn = 359, kAutoOff = 461, kCheckUpdates = 460, kSave = 1,
  };

  CpConfigSysGeneral(CdConfig* window, std::shared_ptr<ISystemSettingsHost> host);
  ~CpConfigSysGeneral() override;
  GeneralPageModel& Model() { return model_; }

  void Save();
  void Browse();
  void Backup();
  void Upload();
  void CheckForUpdates();
  // A backup or a restore is under way (its buttons are off meanwhile).
  bool Busy() const { return busy_; }

 protected:
  void LoadPageData() override;

 private:
  void SetBusy(bool busy, UINT notice);
  void Notice(UINT id);

  std::shared_ptr<ISystemSettingsHost> host_;  // kept while the page lives
  GeneralPageModel model_;
  CEditSkipSpecChar nameFilter_;
  CComboboxWithMultiStrItem languages_;
  QLineEdit* name_ = nullptr;
  QLineEdit* port_ = nullptr;
  QCheckBox* hardware_ = nullptr;
  QLineEdit* settingsFile_ = nullptr;
  QRadioButton* autoOn_ = nullptr;
  QRadioButton* autoOff_ = nullptr;
  QPushButton* backup_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* upload_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  CWTLAdvButton saveSkin_;
  bool busy_ = false;
  // Last: its threads end before the page's parts go.
  GuiWorkers workers_;
};

// The settings file's own page: whether a settings file is encrypted, its password and the file
// to restore, each stored as soon as it changes. No menu entry shows it; its Backup and Upload
// are the general page's and stay off here.
class CpConfigBackupEnv : public ConfigPage {
 public:
  static constexpr int kPageId = kPageSettingsFile;
  using PageModel = SettingsFilePageModel;
  enum : int { kEncrypt = 353, kPassword = 212, kBackup = 453, kSettingsFile = 454, kBrowse = 455, kUpload = 456 };

  CpConfigBackupEnv(CdConfig* window, std::shared_ptr<ISystemSettingsHost> host);
  SettingsFilePageModel& Model() { return model_; }
  void Browse();

 protected:
  void LoadPageData() override;

 private:
  void EncryptionToggled(bool on);
  void PasswordEdited(const QString& text);

  std::shared_ptr<ISystemSettingsHost> host_;  // kept while the page lives
  SettingsFilePageModel model_;
  QCheckBox* encrypt_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* settingsFile_ = nullptr;
  bool loading_ = false;
};
