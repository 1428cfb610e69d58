#include "Com/Layout/kelGuiLayoutBasic/config/SystemPages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/core/LayoutUtils.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"

namespace {

constexpr int kTicks = CdConfig::kNoticeTicks;
constexpr UINT kLanguageList = 135;
constexpr UINT kBackupDone = 507;
constexpr UINT kBackupFailed = 508;
constexpr UINT kSettingFiles = 34014;
constexpr UINT kBackingUp = 34015;
constexpr UINT kReadingFile = 34016;
constexpr UINT kFileUnreadable = 34017;
constexpr UINT kFileNotWhole = 34018;
constexpr UINT kRestoreNotStored = 34019;
constexpr UINT kCheckingUpdates = 34020;

QLineEdit* AddPortEdit(QWidget* parent) {
  QLineEdit* port = AddEdit(parent, 233, SystemSettingsModel::kMaxPortChars);
  port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), port));
  port->setMaximumWidth(90);
  return port;
}

// Name, time zone and version: the information box both system pages open with.
QGroupBox* AddInformationBox(QWidget* page, const QString& version, QLineEdit** name, QLabel** nameLabel) {
  QGroupBox* box = AddGroup(page, 303, PageText(5015));
  auto* grid = new QGridLayout(box);
  *nameLabel = AddLabel(box, 5014, PageText(5014));
  grid->addWidget(*nameLabel, 0, 0);
  *name = AddEdit(box, 204, SystemSettingsModel::kMaxNameChars);
  grid->addWidget(*name, 0, 1);
  grid->addWidget(AddLabel(box, 304, PageText(5016)), 1, 0);
  grid->addWidget(AddLabel(box, 206, FormatTimeZoneName()), 1, 1);
  grid->addWidget(AddLabel(box, 305, PageText(5017)), 2, 0);
  grid->addWidget(AddLabel(box, 205, version), 2, 1);
  grid->setColumnStretch(1, 1);
  return box;
}

QGroupBox* AddHardwareBox(QWidget* page, int noteId, QCheckBox** hardware) {
  QGroupBox* box = AddGroup(page, 313, PageText(30006));
  auto* column = new QVBoxLayout(box);
  *hardware = new QCheckBox(PageText(30007), box);
  (*hardware)->setObjectName(DlgItemName(277));
  column->addWidget(*hardware);
  column->addWidget(AddRestartNote(box, noteId, 5162));
  return box;
}

QGroupBox* AddWebServerBox(QWidget* page, QLineEdit** port) {
  QGroupBox* box = AddGroup(page, 312, PageText(30001));
  auto* row = new QHBoxLayout(box);
  row->addWidget(AddLabel(box, 246, PageText(30002)));
  *port = AddPortEdit(box);
  row->addWidget(*port);
  row->addStretch(1);
  return box;
}

}  // namespace

void ShowSaveOutcome(ConfigPage* page, const SaveOutcome& o) {
  if (o.restarted) return;
  if (o.notice == 0) {
    // Told in a message box already: no notice of an earlier Save stays in view.
    if (page->Window()) page->Window()->ShowText(std::u16string(), kTicks);
    return;
  }
  if (o.notice == SystemSettingsModel::kForbiddenCharacter) {
    gui::ShowMessageBox(DialogOwner(page),
                        PageText(o.notice) + QChar(o.forbidden), QString::fromLatin1(kProductCaption), MB_OK);
    return;
  }
  if (!page->Window()) return;
  QString text = PageText(o.notice);
  if (!o.argument.isNull()) text.replace(QStringLiteral("%s"), o.argument);
  page->Window()->ShowText(text.toStdU16String(), kTicks);
}

// ---------------------------------------------------------------- System

CpConfigSys::CpConfigSys(CdConfig* window, SettingsServices services)
    : ConfigPage(window, kPageId), model_(std::move(services)) {
  ApplyPageLook(this);
  QLabel* nameLabel = nullptr;
  QGroupBox* info = AddInformationBox(this, QString::fromStdU16String(model_.Services().version), &name_, &nameLabel);
  QGroupBox* hardwareBox = AddHardwareBox(this, 519, &hardware_);
  QGroupBox* webBox = AddWebServerBox(this, &port_);

  // The three folders, each with its Select... button.
  struct Folder {
    int box, label, path, button;
    UINT title;
  } const folders[] = {
      {307, 234, kStorageFolder, kStorageSelect, 5019},
      {310, 244, kExportFolder, kExportSelect, 5025},
      {308, 235, kSnapshotFolder, kSnapshotSelect, 5021},
  };
  QGroupBox* boxes[3] = {};
  for (int i = 0; i < 3; ++i) {
    const Folder& f = folders[i];
    boxes[i] = AddGroup(this, f.box, PageText(f.title));
    auto* grid = new QGridLayout(boxes[i]);
    int row = 0;
    if (f.box == 307) grid->addWidget(AddRestartNote(boxes[i], 311, 5026), row++, 0, 1, 3);
    grid->addWidget(AddLabel(boxes[i], f.label, PageText(5020)), row, 0);
    folders_[i] = new PathLabel(boxes[i]);
    folders_[i]->setObjectName(DlgItemName(f.path));
    grid->addWidget(folders_[i], row, 1);
    QPushButton* select = AddButton(boxes[i], f.button, PageText(5012));
    connect(select, &QPushButton::clicked, this, [this, b = f.button] { SelectFolder(b); });
    grid->addWidget(select, row++, 2);
    grid->setColumnStretch(1, 1);
    if (f.box == 308) {
      askSnapshot_ = new QCheckBox(PageText(5022), boxes[i]);
      askSnapshot_->setObjectName(DlgItemName(kAskSnapshot));
      grid->addWidget(askSnapshot_, row, 0, 1, 3);
    }
  }
  QPushButton* save = AddSaveButton(this, saveSkin_);
  PlaceInColumns(this, {info, hardwareBox, webBox}, {boxes[0], boxes[1], boxes[2]}, save);

  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(hardware_, &QCheckBox::clicked, this, [this](bool on) { ToggleHardwareDecoding(on); });
  // The keys go through the page as it reads: the left column, then the folders, then Save.
  FocusOrder({name_, hardware_, port_, FindDlgItem(this, kStorageSelect), FindDlgItem(this, kExportSelect),
              FindDlgItem(this, kSnapshotSelect), askSnapshot_, save});
}

void CpConfigSys::LoadPageData() {
  const SystemValues v = model_.LoadSystem();
  name_->setText(v.name);
  port_->setText(v.port);
  askSnapshot_->setChecked(v.askSnapshotFolder);
  const SettingsServices& s = model_.Services();
  // Checked only where it can work and is wanted.
  const bool usable = s.probeHardwareDecoding && s.probeHardwareDecoding() == 1;
  hardware_->setChecked(usable && s.settings && s.settings->hardwareAccel != 0);
  ShowFolders();
  FocusWhenShown(name_);
}

void CpConfigSys::ShowFolders() {
  const CDbSqlite_SysEnv* e = model_.Services().settings;
  if (!e) return;
  folders_[0]->SetPath(QString::fromStdU16String(e->storageFolder));
  folders_[1]->SetPath(QString::fromStdU16String(e->videoExportFolder));
  folders_[2]->SetPath(QString::fromStdU16String(e->snapshotFolder));
}

QString CpConfigSys::FolderOf(int button) const {
  const int i = button == kStorageSelect ? 0 : button == kExportSelect ? 1 : 2;
  return folders_[i]->Path();
}

void CpConfigSys::Save() {
  const SystemValues v{name_->text(), port_->text(), askSnapshot_->isChecked()};
  ShowSaveOutcome(this, model_.SaveSystem(v, PageText(5014), DialogOwner(this)));
}

void CpConfigSys::SelectFolder(int button) {
  std::u16string folder = FolderOf(button).toStdU16String();
  if (!playback::BrowseForFolder(DialogOwner(this), folder) || folder.empty()) return;
  const SettingsServices& s = model_.Services();
  const auto& set = button == kStorageSelect ? s.setStorageFolder
                    : button == kExportSelect ? s.setExportFolder
                                              : s.setSnapshotFolder;
  if (set) set(folder.c_str());
  ShowFolders();
}

void CpConfigSys::ToggleHardwareDecoding(bool checked) {
  hardware_->setChecked(model_.ApplySystemHardwareDecoding(checked));
}

// ---------------------------------------------------------------- General

CpConfigSysGeneral::CpConfigSysGeneral(CdConfig* window, SettingsServices services)
    : ConfigPage(window, kPageId), model_(std::move(services)) {
  ApplyPageLook(this);
  QGroupBox* info = AddInformationBox(this, QString::fromStdU16String(model_.Services().version), &name_, &nameLabel_);
  nameFilter_.SubclassWindow(name_);
  QGroupBox* hardwareBox = AddHardwareBox(this, 519, &hardware_);
  QGroupBox* webBox = AddWebServerBox(this, &port_);

  QGroupBox* backupBox = AddGroup(this, 315, PageText(34001));
  {
    auto* grid = new QGridLayout(backupBox);
    QLabel* backupLabel = AddLabel(backupBox, 316, PageText(34002));
    backupLabel->setWordWrap(true);
    grid->addWidget(backupLabel, 0, 0, 1, 2);
    backup_ = AddButton(backupBox, kBackup, PageText(34003));
    grid->addWidget(backup_, 0, 2);
    QLabel* restoreLabel = AddLabel(backupBox, 317, PageText(34004));
    restoreLabel->setWordWrap(true);
    grid->addWidget(restoreLabel, 1, 0, 1, 3);
    settingsFile_ = AddEdit(backupBox, kSettingsFile, 0);
    settingsFile_->setEnabled(false);
    grid->addWidget(settingsFile_, 2, 0);
    browse_ = AddButton(backupBox, kBrowse, PageText(34005));
    grid->addWidget(browse_, 2, 1);
    upload_ = AddButton(backupBox, kUpload, PageText(34006));
    grid->addWidget(upload_, 2, 2);
    grid->setColumnStretch(0, 1);
  }

  QGroupBox* languageBox = AddGroup(this, 314, PageText(34007));
  {
    auto* grid = new QGridLayout(languageBox);
    grid->addWidget(AddLabel(languageBox, 459, PageText(34008)), 0, 0);
    auto* list = new QComboBox(languageBox);
    list->setObjectName(DlgItemName(kLanguage));
    languages_.Attach(list, kLanguageList, 0);
    grid->addWidget(list, 0, 1);
    grid->addWidget(AddRestartNote(languageBox, 520, 5162), 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
  }

  QGroupBox* upgradeBox = AddGroup(this, 462, PageText(34009));
  QPushButton* check = nullptr;
  {
    auto* grid = new QGridLayout(upgradeBox);
    grid->addWidget(AddLabel(upgradeBox, 463, PageText(34010)), 0, 0);
    autoOn_ = new QRadioButton(PageText(34011), upgradeBox);
    autoOn_->setObjectName(DlgItemName(kAutoOn));
    autoOff_ = new QRadioButton(PageText(34012), upgradeBox);
    autoOff_->setObjectName(DlgItemName(kAutoOff));
    auto* radios = new QButtonGroup(upgradeBox);
    radios->addButton(autoOn_);
    radios->addButton(autoOff_);
    grid->addWidget(autoOn_, 0, 1);
    grid->addWidget(autoOff_, 0, 2);
    check = AddButton(upgradeBox, kCheckUpdates, PageText(34013));
    connect(check, &QPushButton::clicked, this, [this] { CheckForUpdates(); });
    grid->addWidget(check, 1, 0, 1, 3, Qt::AlignLeft);
    grid->setColumnStretch(3, 1);
  }
  QPushButton* save = AddSaveButton(this, saveSkin_);
  PlaceInColumns(this, {info, hardwareBox, webBox}, {backupBox, languageBox, upgradeBox}, save);

  FocusOrder({name_, hardware_, port_, backup_, browse_, upload_, languages_.Combo(), autoOn_, autoOff_, check, save});
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(backup_, &QPushButton::clicked, this, [this] { Backup(); });
  connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
  connect(upload_, &QPushButton::clicked, this, [this] { Upload(); });
}

CpConfigSysGeneral::~CpConfigSysGeneral() = default;

void CpConfigSysGeneral::LoadPageData() {
  const GeneralValues v = model_.LoadGeneral();
  name_->setText(v.name);
  settingsFile_->setText(v.settingsFile);
  hardware_->setChecked(v.hardwareDecoding);
  port_->setText(v.port);
  ComboBoxSelectByData(languages_.Combo(), v.language);
  autoOn_->setChecked(v.autoUpgrade);
  autoOff_->setChecked(!v.autoUpgrade);
  FocusWhenShown(name_);
}

void CpConfigSysGeneral::Notice(UINT id) {
  if (Window()) Window()->ShowStringId(id, kTicks);
}

void CpConfigSysGeneral::Save() {
  GeneralValues v;
  v.name = name_->text();
  v.settingsFile = settingsFile_->text();
  v.hardwareDecoding = hardware_->isChecked();
  v.port = port_->text();
  v.language = static_cast<int32_t>(ComboBoxGetSelData(languages_.Combo()));
  v.autoUpgrade = autoOn_->isChecked();
  ShowSaveOutcome(this, model_.SaveGeneral(v, nameLabel_->text(), DialogOwner(this)));
}

void CpConfigSysGeneral::Browse() {
  std::u16string path = settingsFile_->text().toStdU16String();
  if (playback::BrowseForFile(DialogOwner(this), path,
                              {{PageText(kSettingFiles), QStringLiteral("*.env")}}, false))
    settingsFile_->setText(QString::fromStdU16String(path));
}

void CpConfigSysGeneral::SetBusy(bool busy, UINT notice) {
  busy_ = busy;
  for (QPushButton* b : {backup_, browse_, upload_}) b->setEnabled(!busy);
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
  if (notice) Notice(notice);
}

void CpConfigSysGeneral::Backup() {
  const SettingsServices& s = model_.Services();
  if (busy_ || !s.backup) return;
  std::u16string target = text::Utf8ToUtf16(s.backup->desktopSettingsFile);
  if (!playback::BrowseForFile(DialogOwner(this), target,
                               {{PageText(kSettingFiles), QStringLiteral("*.env")}}, true)) {
    if (Window()) Window()->ShowText(std::u16string(), kTicks);
    return;
  }
  SetBusy(true, kBackingUp);
  const SettingsRestoreKeeper keeper = *s.backup;
  const std::string database = s.database;
  const std::string file = text::Utf16ToUtf8(target);
  workers_.Run([this, keeper, database, file]() -> std::function<void()> {
    const HRESULT r = keeper.Backup(database, file);
    return [this, r] { SetBusy(false, r == S_OK ? kBackupDone : kBackupFailed); };
  });
}

void CpConfigSysGeneral::Upload() {
  const SettingsServices& s = model_.Services();
  if (busy_ || !s.backup) return;
  SetBusy(true, kReadingFile);
  const SettingsRestoreKeeper keeper = *s.backup;
  const std::string file = text::Utf16ToUtf8(settingsFile_->text().toStdU16String());
  workers_.Run([this, keeper, file]() -> std::function<void()> {
    const HRESULT r = keeper.Restore(file);
    return [this, r] {
      if (r == S_OK) {
        SetBusy(false, 0);
        // The restored accounts may differ: whoever works on them logs in again.
        if (model_.Services().restart) model_.Services().restart(false);
        return;
      }
      SetBusy(false, r == SettingsRestoreKeeper::kReadFailed         ? kFileUnreadable
                     : r == SettingsRestoreKeeper::kBadSettingsFile ? kFileNotWhole
                                                                    : kRestoreNotStored);
    };
  });
}

void CpConfigSysGeneral::CheckForUpdates() {
  if (model_.Services().checkForUpdates) model_.Services().checkForUpdates();
  Notice(kCheckingUpdates);
}

// ---------------------------------------------------------------- the settings file's own page

CpConfigBackupEnv::CpConfigBackupEnv(CdConfig* window, CDbSqlite_SysEnv* settings)
    : ConfigPage(window, kPageId), settings_(settings) {
  ApplyPageLook(this);
  QGroupBox* box = AddGroup(this, 315, PageText(34001));
  auto* grid = new QGridLayout(box);
  encrypt_ = new QCheckBox(PageText(34021), box);
  encrypt_->setObjectName(DlgItemName(kEncrypt));
  grid->addWidget(encrypt_, 0, 0);
  grid->addWidget(AddLabel(box, 318, PageText(5050)), 0, 1, Qt::AlignRight);
  password_ = AddEdit(box, kPassword, 16);
  password_->setEchoMode(QLineEdit::Password);
  grid->addWidget(password_, 0, 2);
  grid->addWidget(AddLabel(box, 316, PageText(34002)), 1, 0, 1, 3);
  // Backing up and restoring are the general page's: here they stay off.
  QPushButton* backup = AddButton(box, kBackup, PageText(34003));
  backup->setEnabled(false);
  grid->addWidget(backup, 1, 3);
  grid->addWidget(AddLabel(box, 317, PageText(34004)), 2, 0, 1, 4);
  settingsFile_ = AddEdit(box, kSettingsFile, 0);
  settingsFile_->setEnabled(false);
  grid->addWidget(settingsFile_, 3, 0, 1, 2);
  QPushButton* browse = AddButton(box, kBrowse, PageText(34005));
  grid->addWidget(browse, 3, 2);
  QPushButton* upload = AddButton(box, kUpload, PageText(34006));
  upload->setEnabled(false);
  grid->addWidget(upload, 3, 3);
  grid->setColumnStretch(1, 1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 8);
  column->addWidget(box);
  column->addStretch(1);

  connect(encrypt_, &QCheckBox::clicked, this, [this](bool on) { EncryptionToggled(on); });
  connect(password_, &QLineEdit::textChanged, this, [this](const QString& t) { PasswordEdited(t); });
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
}

void CpConfigBackupEnv::LoadPageData() {
  if (!settings_) return;
  encrypt_->setChecked(settings_->enableEncryption != 0);
  loading_ = true;
  password_->setText(QString::fromStdU16String(settings_->encryptionPw));
  loading_ = false;
  settingsFile_->setText(QString::fromStdU16String(settings_->envSettingFile));
  password_->setEnabled(encrypt_->isChecked());
  if (password_->isEnabled()) {
    password_->setFocus();
    password_->selectAll();
  }
}

void CpConfigBackupEnv::EncryptionToggled(bool on) {
  if (!settings_) return;
  if (settings_->SetIntValue(on ? 1 : 0, u"EnableEncryption") == 1) settings_->enableEncryption = on ? 1 : 0;
  password_->setEnabled(on);
  if (on) {
    password_->setFocus();
    password_->selectAll();
  }
}

void CpConfigBackupEnv::PasswordEdited(const QString& text) {
  if (loading_ || !settings_) return;
  const std::u16string value = text.toStdU16String();
  if (settings_->SetStringValue(value.c_str(), u"EncryptionPw") == 1) settings_->encryptionPw = value;
}

void CpConfigBackupEnv::Browse() {
  if (!settings_) return;
  std::u16string path = settings_->envSettingFile;
  if (!playback::BrowseForFile(DialogOwner(this), path,
                               {{PageText(kSettingFiles), QStringLiteral("*.env")}}, false))
    return;
  if (settings_->SetStringValue(path.c_str(), u"EnvSettingFile") == 1) settings_->envSettingFile = path;
  settingsFile_->setText(QString::fromStdU16String(path));
}
