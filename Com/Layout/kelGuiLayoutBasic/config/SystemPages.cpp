/*
 * Builds the three settings pages from shared group boxes and connects their widgets to the page
 * models. LoadPageData shows the model's values; the change signals connected in the constructors
 * carry edits back into the model's Values(). On the first two pages Save hands those to the
 * model's Apply and ShowSaveOutcome reports the SaveOutcome, while the settings-file page applies
 * each edit at once. Slow work goes to workers_ as a function that returns a second one: the first
 * uses only captured copies, the second touches the widgets. busy_ keeps a second job from
 * starting meanwhile.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/SystemPages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsRestoreKeeper.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/digits_validator.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {

constexpr int kTicks = CdConfig::kNoticeTicks;

// A null host gives an empty version, so a page can still be built without one.
QString VersionText(const ISystemSettingsHost* host) {
  return host ? QString::fromStdU16String(host->Version()) : QString();
}

// The range is not settled here. The text reaches the model as typed, and ParsePort and
// IsPortAccepted judge it at Save, so 70000 fits the five digits but is turned down then.
QLineEdit* AddPortEdit(QWidget* parent) {
  QLineEdit* port = AddEdit(parent, 233, SystemSettingsModel::kMaxPortChars);
  port->setValidator(new gui::DigitsValidator(5, port));
  port->setMaximumWidth(90);
  return port;
}

// Name, time zone and version: the information box both system pages open with.
QGroupBox* AddInformationBox(QWidget* page, const QString& version, QLineEdit** name, QLabel** nameLabel) {
  // The edit and its label are handed back through the out parameters because the page connects
  // the edit itself, and the general page also keeps the label to quote its text in the empty-name
  // notice.
  QGroupBox* box = AddGroup(page, 303, PageText(txt::kTreloInformation));
  auto* grid = new QGridLayout(box);
  *nameLabel = AddLabel(box, 5014, PageText(txt::kTreloName));
  grid->addWidget(*nameLabel, 0, 0);
  *name = AddEdit(box, 204, SystemSettingsModel::kMaxNameChars);
  grid->addWidget(*name, 0, 1);
  grid->addWidget(AddLabel(box, 304, PageText(txt::kTimeZoneLabel)), 1, 0);
  // Formatted once, while the page is built; LoadPageData does not refresh it.
  grid->addWidget(AddLabel(box, 206, FormatTimeZoneName()), 1, 1);
  grid->addWidget(AddLabel(box, 305, PageText(txt::kSystemVersion)), 2, 0);
  grid->addWidget(AddLabel(box, 205, version), 2, 1);
  grid->setColumnStretch(1, 1);
  return box;
}

// The check box comes back unconnected on purpose: the System page acts on a click at once, while
// the general page only notes the state until Save.
QGroupBox* AddHardwareBox(QWidget* page, int noteId, QCheckBox** hardware) {
  QGroupBox* box = AddGroup(page, 313, PageText(txt::kHardwareAcceleration));
  auto* column = new QVBoxLayout(box);
  *hardware = new QCheckBox(PageText(txt::kUseHardwareDecoding), box);
  (*hardware)->setObjectName(DlgItemName(277));
  column->addWidget(*hardware);
  column->addWidget(AddRestartNote(box, noteId, txt::kRestartAfterChangesOther));
  return box;
}

QGroupBox* AddWebServerBox(QWidget* page, QLineEdit** port) {
  QGroupBox* box = AddGroup(page, 312, PageText(txt::kWebServer));
  auto* row = new QHBoxLayout(box);
  row->addWidget(AddLabel(box, 246, PageText(txt::kPort)));
  *port = AddPortEdit(box);
  row->addWidget(*port);
  row->addStretch(1);
  return box;
}

// While a page's work runs on a worker: its buttons off, the busy pointer, and the strip says
// what runs (cleared with `notice` 0).
void ShowBusy(ConfigPage* page, std::initializer_list<QPushButton*> buttons, bool busy, UINT notice) {
  // This only greys the buttons. A direct call to a page's public methods is held off by its busy_
  // flag, so callers set both together.
  for (QPushButton* b : buttons) b->setEnabled(!busy);
  if (busy) {
    page->setCursor(Qt::BusyCursor);
  } else {
    page->unsetCursor();
  }
  if (page->Window()) page->Window()->ShowText(notice ? PageText(notice).toStdU16String() : std::u16string(), kTicks);
}

}  // namespace

// The checks run from the most final outcome down: a restart needs no notice, notice 0 clears the
// strip, a forbidden character gets a box of its own, and the remaining notices go to the strip.
void ShowSaveOutcome(ConfigPage* page, const SaveOutcome& o) {
  if (o.restarted) return;
  if (o.notice == 0) {
    // Told in a message box already: no notice of an earlier Save stays in view.
    if (page->Window()) page->Window()->ShowText(std::u16string(), kTicks);
    return;
  }
  if (o.notice == txt::kForbiddenCharacters) {
    gui::ShowMessageBox(DialogOwner(page),
                        PageText(o.notice) + QChar(o.forbidden), QString::fromLatin1(kProductCaption), MB_OK);
    return;
  }
  // Only the strip needs the configuration window, so this test comes after the message box, which
  // is shown without it.
  if (!page->Window()) return;
  QString text = PageText(o.notice);
  // A null argument leaves the text as it stands, while an empty but non-null one still replaces
  // %s with nothing. For an empty name the argument is the label of the name field.
  if (!o.argument.isNull()) text.replace(QStringLiteral("%s"), o.argument);
  page->Window()->ShowText(text.toStdU16String(), kTicks);
}

// ---------------------------------------------------------------- System

CpConfigSys::CpConfigSys(CdConfig* window, std::shared_ptr<ISystemSettingsHost> host)
    : ConfigPage(window, kPageId), host_(std::move(host)), model_(host_.get()) {
  // host_ is declared before model_ in the class, so it already holds the moved pointer when
  // host_.get() is passed to the model. Swapping the two members would read host_ before it is
  // constructed.
  ApplyPageLook(this);
  QLabel* nameLabel = nullptr;
  QGroupBox* info = AddInformationBox(this, VersionText(host_.get()), &name_, &nameLabel);
  QGroupBox* hardwareBox = AddHardwareBox(this, 519, &hardware_);
  QGroupBox* webBox = AddWebServerBox(this, &port_);

  // The three folders, each with its Select... button.
  struct Folder {
    // Item numbers: they become the widgets' object names, by which FindDlgItem finds the Select
    // buttons again for the focus order below.
    int box, label, path, button;
    UINT title;
  } const folders[] = {
      {307, 234, kStorageFolder, kStorageSelect, txt::kVideoRecord},
      {310, 244, kExportFolder, kExportSelect, txt::kVideoExport},
      {308, 235, kSnapshotFolder, kSnapshotSelect, txt::kSnapshot},
  };
  QGroupBox* boxes[3] = {};
  // The rows must keep the order of SystemPageModel::Folder, because ShowFolders and SelectFolder
  // use that enum as the index into folders_.
  for (int i = 0; i < 3; ++i) {
    const Folder& f = folders[i];
    boxes[i] = AddGroup(this, f.box, PageText(f.title));
    auto* grid = new QGridLayout(boxes[i]);
    int row = 0;
    // The note takes row 0 of the recording box and pushes its folder line to row 1; in the other
    // two boxes the folder line stays in row 0.
    if (f.box == 307) grid->addWidget(AddRestartNote(boxes[i], 311, txt::kRestartAfterChanges), row++, 0, 1, 3);
    grid->addWidget(AddLabel(boxes[i], f.label, PageText(txt::kFolder)), row, 0);
    folders_[i] = new PathLabel(boxes[i]);
    folders_[i]->setObjectName(DlgItemName(f.path));
    grid->addWidget(folders_[i], row, 1);
    QPushButton* select = selects_[i] = AddButton(boxes[i], f.button, PageText(txt::kSelectEllipsis));
    // The button number is copied into the lambda, since f refers to an array that is gone once
    // the constructor returns.
    connect(select, &QPushButton::clicked, this, [this, b = f.button] { SelectFolder(b); });
    grid->addWidget(select, row++, 2);
    grid->setColumnStretch(1, 1);
    // row was advanced after the Select button, so the check box lands in row 1, below the folder
    // line and across its three columns.
    if (f.box == 308) {
      askSnapshot_ = new QCheckBox(PageText(txt::kAskSnapshotPlace), boxes[i]);
      askSnapshot_->setObjectName(DlgItemName(kAskSnapshot));
      grid->addWidget(askSnapshot_, row, 0, 1, 3);
    }
  }
  QPushButton* save = AddSaveButton(this, saveSkin_);
  PlaceInColumns(this, {info, hardwareBox, webBox}, {boxes[0], boxes[1], boxes[2]}, save);

  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  // clicked, not toggled: setChecked does not emit it, so showing the state in LoadPageData
  // neither stores anything nor restarts the program.
  connect(hardware_, &QCheckBox::clicked, this, [this](bool on) { ToggleHardwareDecoding(on); });
  // textChanged also fires when LoadPageData sets a different text, which keeps the model's values
  // in step with what is shown.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.Values().name = t; });
  connect(port_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.Values().port = t; });
  connect(askSnapshot_, &QCheckBox::toggled, this, [this](bool on) { model_.Values().askSnapshotFolder = on; });
  // The keys go through the page as it reads: the left column, then the folders, then Save.
  FocusOrder({name_, hardware_, port_, FindDlgItem(this, kStorageSelect), FindDlgItem(this, kExportSelect),
              FindDlgItem(this, kSnapshotSelect), askSnapshot_, save});
}

void CpConfigSys::LoadPageData() {
  // A copy, so the signals that the setters below send into the model cannot alter values still
  // waiting to be shown.
  const SystemValues v = model_.Load();
  name_->setText(v.name);
  port_->setText(v.port);
  askSnapshot_->setChecked(v.askSnapshotFolder);
  // Shows whether decoding is in use, not the bare setting: a stored 1 on a machine that cannot
  // decode appears unchecked.
  hardware_->setChecked(model_.Settings().HardwareDecodingInUse());
  ShowFolders();
  FocusWhenShown(name_);
}

// Reads the paths back from the stored settings instead of showing what was picked, so a folder
// that was not taken over does not appear. Without stored settings the labels keep their text.
void CpConfigSys::ShowFolders() {
  if (!host_ || !host_->Stored()) return;
  for (int i = 0; i < SystemPageModel::kFolders; ++i)
    folders_[i]->SetPath(QString::fromStdU16String(model_.FolderOf(static_cast<SystemPageModel::Folder>(i))));
}

// Folders and hardware decoding do not wait for Save; SelectFolder and ToggleHardwareDecoding
// apply them as soon as they are chosen.
void CpConfigSys::Save() { ShowSaveOutcome(this, model_.Apply(PageText(txt::kTreloName), DialogOwner(this))); }

// Any number other than the storage or export button counts as the snapshot folder.
void CpConfigSys::SelectFolder(int button) {
  const auto folder = button == kStorageSelect  ? SystemPageModel::kRecordingFolder
                      : button == kExportSelect ? SystemPageModel::kExportFolder
                                                : SystemPageModel::kSnapshotFolder;
  if (busy_) return;
  // picked goes in as the folder on show and comes out as the choice; a cancelled dialog ends the
  // method with nothing applied.
  std::u16string picked = folders_[folder]->Path().toStdU16String();
  if (!playback::BrowseForFolder(DialogOwner(this), picked)) return;
  // Only a recording folder that differs from the stored one leads to the question. The export and
  // snapshot folders, and the recording folder picked again, are applied straight away.
  if (model_.AsksFirst(folder, picked)) {
    AskToMoveRecordings(picked);
    return;
  }
  model_.ApplyFolder(folder, picked);
  ShowFolders();
}

// Runs in two steps: the worker inspects the folder, then the returned function asks and applies.
// picked is captured by value because the caller's string is a local that is gone before the
// worker finishes.
void CpConfigSys::AskToMoveRecordings(const std::u16string& picked) {
  SetBusy(true);
  workers_.Run([this, picked]() -> std::function<void()> {
    const FolderContents contents = folder_question::Inspect(picked);
    return [this, picked, contents] {
      // Comes first so that the buttons and the pointer are restored on every way out, including
      // the early return for a hidden page.
      SetBusy(false);
      // Left meanwhile: no question over a hidden page, and the folder in use stays.
      if (!isVisible()) {
        ShowFolders();
        return;
      }
      // No is the default button, so pressing Enter by reflex does not move the recordings.
      const int answer = gui::ShowMessageBox(DialogOwner(this), model_.MoveQuestion(picked, contents),
                                             PageText(txt::kRecordingFolderCaption),
                                             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
      if (answer == IDYES) model_.ApplyFolder(SystemPageModel::kRecordingFolder, picked);
      // Runs after either answer; following a No it shows the stored folder again.
      ShowFolders();
    };
  });
}

// The flag and the buttons change together. Ending passes notice 0, which wipes the checking text
// from the strip.
void CpConfigSys::SetBusy(bool busy) {
  busy_ = busy;
  ShowBusy(this, {selects_[0], selects_[1], selects_[2]}, busy, busy ? UINT{txt::kCheckingFolder} : UINT{0});
}

// The click has already flipped the box, so the model's answer is written back: if switching on is
// refused, it returns false and the box clears again. setChecked emits no clicked, so this does
// not call itself.
void CpConfigSys::ToggleHardwareDecoding(bool checked) {
  hardware_->setChecked(model_.ApplyHardwareDecoding(checked));
}

// ---------------------------------------------------------------- General

CpConfigSysGeneral::CpConfigSysGeneral(CdConfig* window, std::shared_ptr<ISystemSettingsHost> host)
    : ConfigPage(window, kPageId), host_(std::move(host)), model_(host_.get()) {
  // Built like the System page, but the fields here only fill the model's values and nothing is
  // stored before Save. Backup, restore and the update check act at once.
  ApplyPageLook(this);
  QGroupBox* info = AddInformationBox(this, VersionText(host_.get()), &name_, &nameLabel_);
  nameFilter_.SubclassWindow(name_);
  QGroupBox* hardwareBox = AddHardwareBox(this, 519, &hardware_);
  QGroupBox* webBox = AddWebServerBox(this, &port_);

  QGroupBox* backupBox = AddGroup(this, 315, PageText(txt::kBackupSettings));
  {
    auto* grid = new QGridLayout(backupBox);
    QLabel* backupLabel = AddLabel(backupBox, 316, PageText(txt::kBackupToFile));
    backupLabel->setWordWrap(true);
    grid->addWidget(backupLabel, 0, 0, 1, 2);
    backup_ = AddButton(backupBox, kBackup, PageText(txt::kBackup));
    grid->addWidget(backup_, 0, 2);
    QLabel* restoreLabel = AddLabel(backupBox, 317, PageText(txt::kRestoreFromFile));
    restoreLabel->setWordWrap(true);
    grid->addWidget(restoreLabel, 1, 0, 1, 3);
    settingsFile_ = AddEdit(backupBox, kSettingsFile, 0);
    // The path can only come from Browse or LoadPageData. A disabled edit still emits textChanged
    // on setText, so the model follows, and Upload can still read the text.
    settingsFile_->setEnabled(false);
    grid->addWidget(settingsFile_, 2, 0);
    browse_ = AddButton(backupBox, kBrowse, PageText(txt::kBrowse));
    grid->addWidget(browse_, 2, 1);
    upload_ = AddButton(backupBox, kUpload, PageText(txt::kUpload));
    grid->addWidget(upload_, 2, 2);
    grid->setColumnStretch(0, 1);
  }

  QGroupBox* languageBox = AddGroup(this, 314, PageText(txt::kLanguageSettings));
  {
    auto* grid = new QGridLayout(languageBox);
    grid->addWidget(AddLabel(languageBox, 459, PageText(txt::kSelectDisplayLanguage)), 0, 0);
    auto* list = new QComboBox(languageBox);
    list->setObjectName(DlgItemName(kLanguage));
    languages_.Attach(list, txt::kLanguageList, 0);
    grid->addWidget(list, 0, 1);
    grid->addWidget(AddRestartNote(languageBox, 520, txt::kRestartAfterChangesOther), 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
  }

  QGroupBox* upgradeBox = AddGroup(this, 462, PageText(txt::kTreloUpgrade));
  QPushButton* check = nullptr;
  {
    auto* grid = new QGridLayout(upgradeBox);
    grid->addWidget(AddLabel(upgradeBox, 463, PageText(txt::kAutoUpgrade)), 0, 0);
    autoOn_ = new QRadioButton(PageText(txt::kEnable), upgradeBox);
    autoOn_->setObjectName(DlgItemName(kAutoOn));
    autoOff_ = new QRadioButton(PageText(txt::kDisable), upgradeBox);
    autoOff_->setObjectName(DlgItemName(kAutoOff));
    auto* radios = new QButtonGroup(upgradeBox);
    radios->addButton(autoOn_);
    radios->addButton(autoOff_);
    grid->addWidget(autoOn_, 0, 1);
    grid->addWidget(autoOff_, 0, 2);
    check = AddButton(upgradeBox, kCheckUpdates, PageText(txt::kCheckForUpdates));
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
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.Values().name = t; });
  connect(settingsFile_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.Values().settingsFile = t; });
  // toggled is enough here, unlike on the System page: it only notes the state, so a change made
  // by LoadPageData does no harm.
  connect(hardware_, &QCheckBox::toggled, this, [this](bool on) { model_.Values().hardwareDecoding = on; });
  connect(port_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.Values().port = t; });
  // Keeps the language id stored as the item's data, not the row, so the order of the list does
  // not matter to the model.
  connect(languages_.Combo(), &QComboBox::currentIndexChanged, this, [this] {
    model_.Values().language = static_cast<int32_t>(ComboBoxGetSelData(languages_.Combo()));
  });
  // The two radio buttons exclude each other, so watching Enable alone also catches a click on
  // Disable.
  connect(autoOn_, &QRadioButton::toggled, this, [this](bool on) { model_.Values().autoUpgrade = on; });
}

CpConfigSysGeneral::~CpConfigSysGeneral() = default;

// Works on a copy for the same reason as the System page: the setters feed the model while the
// rest is still being shown.
void CpConfigSysGeneral::LoadPageData() {
  const GeneralValues v = model_.Load();
  name_->setText(v.name);
  settingsFile_->setText(v.settingsFile);
  hardware_->setChecked(v.hardwareDecoding);
  port_->setText(v.port);
  ComboBoxSelectByData(languages_.Combo(), v.language);
  autoOn_->setChecked(v.autoUpgrade);
  // Needed as well as the line above: an exclusive group ignores unchecking its checked button.
  // With autoUpgrade false, it is checking Disable here that releases Enable.
  autoOff_->setChecked(!v.autoUpgrade);
  FocusWhenShown(name_);
}

void CpConfigSysGeneral::Notice(UINT id) {
  if (Window()) Window()->ShowStringId(id, kTicks);
}

// The label's text goes along so that the notice for an empty name can quote the field as the
// operator sees it.
void CpConfigSysGeneral::Save() { ShowSaveOutcome(this, model_.Apply(nameLabel_->text(), DialogOwner(this))); }

// Only fills the field, and through its signal the model. The path is stored at Save, but Upload
// reads the field directly and needs no Save first. Cancelling leaves the field alone.
void CpConfigSysGeneral::Browse() {
  std::u16string path = settingsFile_->text().toStdU16String();
  if (playback::BrowseForFile(DialogOwner(this), path,
                              {{PageText(txt::kSettingFiles), QStringLiteral("*.env")}}, false))
    settingsFile_->setText(QString::fromStdU16String(path));
}

// Takes three forms: busy with a notice at the start, not busy with a notice when Backup ends, and
// not busy with 0 when Upload ends, because the restart or ShowSaveOutcome follows there.
void CpConfigSysGeneral::SetBusy(bool busy, UINT notice) {
  busy_ = busy;
  if (notice || busy) {
    ShowBusy(this, {backup_, browse_, upload_}, busy, notice);
  } else {
    // Ending without a notice leaves the strip to what comes next.
    for (QPushButton* b : {backup_, browse_, upload_}) b->setEnabled(true);
    unsetCursor();
  }
}

void CpConfigSysGeneral::Backup() {
  // Without a host or a keeper there is nothing to back up with, and the press is ignored before
  // any dialog opens.
  const SettingsRestoreKeeper* backup = host_ ? host_->Backup() : nullptr;
  if (busy_ || !backup) return;
  // The dialog opens on the keeper's desktop file; the operator may choose another.
  std::u16string target = text::Utf8ToUtf16(backup->desktopSettingsFile);
  if (!playback::BrowseForFile(DialogOwner(this), target,
                               {{PageText(txt::kSettingFiles), QStringLiteral("*.env")}}, true)) {
    // Cancelled: the notice of an earlier backup goes too, so it cannot be taken for this one.
    if (Window()) Window()->ShowText(std::u16string(), kTicks);
    return;
  }
  SetBusy(true, txt::kBackingUp);
  // The keeper, the database path and the file name are copied here, so the worker uses neither
  // host_ nor a widget.
  const SettingsRestoreKeeper keeper = *backup;
  const std::string database = host_->Database();
  const std::string file = text::Utf16ToUtf8(target);
  workers_.Run([this, keeper, database, file]() -> std::function<void()> {
    const HRESULT r = keeper.Backup(database, file);
    // Only S_OK counts as done; any other code, even a success code such as S_FALSE, shows the
    // failure notice.
    return [this, r] { SetBusy(false, r == S_OK ? txt::kBackupDone : txt::kBackupFailed); };
  });
}

// Asks first, restores on a worker, then either restarts the program or tells why the file was
// refused.
void CpConfigSysGeneral::Upload() {
  const SettingsRestoreKeeper* backup = host_ ? host_->Backup() : nullptr;
  if (busy_ || !backup) return;
  // Every setting goes, and the program restarts at once: only on the operator's yes.
  const QString path = settingsFile_->text();
  // No notice of an earlier try stands beside the question.
  if (Window()) Window()->ShowText(std::u16string(), kTicks);
  // With an empty path there is no file to name, so the question is skipped and the result of
  // Restore is what gets reported. No is the default button.
  if (!path.isEmpty() &&
      gui::ShowMessageBox(DialogOwner(this), SystemSettingsModel::RestoreQuestion(path, host_->Database()),
                          PageText(txt::kRestoreCaption), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
    return;
  SetBusy(true, txt::kReadingSettingsFile);
  const SettingsRestoreKeeper keeper = *backup;
  const std::string file = text::Utf16ToUtf8(settingsFile_->text().toStdU16String());
  workers_.Run([this, keeper, file]() -> std::function<void()> {
    std::string why;
    const HRESULT r = keeper.Restore(file, &why);
    return [this, r, why] {
      // kFolderKept is a restore that went through with a reservation: it gets a warning first,
      // then the same restart as S_OK.
      if (r == S_OK || r == SettingsRestoreKeeper::kFolderKept) {
        // Buttons and pointer come back before the message box opens, so the page does not look
        // busy behind it.
        SetBusy(false, 0);
        if (r == SettingsRestoreKeeper::kFolderKept) {
          // Said before the restart, which closes this window.
          QString text = PageText(txt::kRestoreFolderKept);
          text.replace(QStringLiteral("%s"), QString::fromStdString(why));
          gui::ShowMessageBox(DialogOwner(this), text, QString::fromLatin1(kProductCaption), MB_OK | MB_ICONWARNING);
        }
        // The restored accounts may differ: whoever works on them logs in again.
        if (host_) host_->Restart(false);
        return;
      }
      SetBusy(false, 0);
      // Each branch of RestoreRefusal sets a notice, so the reading text left on the strip by
      // SetBusy is replaced here.
      ShowSaveOutcome(this, SystemSettingsModel::RestoreRefusal(r, why));
    };
  });
}

void CpConfigSysGeneral::CheckForUpdates() {
  if (host_) host_->CheckForUpdates();
  Notice(txt::kCheckingUpdates);
}

// ---------------------------------------------------------------- the settings file's own page

CpConfigBackupEnv::CpConfigBackupEnv(CdConfig* window, std::shared_ptr<ISystemSettingsHost> host)
    : ConfigPage(window, kPageId), host_(std::move(host)), model_(host_.get()) {
  // This page has no Save: the handlers connected at the end call the model's Apply on each
  // change.
  ApplyPageLook(this);
  QGroupBox* box = AddGroup(this, 315, PageText(txt::kBackupSettings));
  auto* grid = new QGridLayout(box);
  encrypt_ = new QCheckBox(PageText(txt::kEncrypt), box);
  encrypt_->setObjectName(DlgItemName(kEncrypt));
  grid->addWidget(encrypt_, 0, 0);
  grid->addWidget(AddLabel(box, 318, PageText(txt::kPassword)), 0, 1, Qt::AlignRight);
  password_ = AddEdit(box, kPassword, 16);
  password_->setEchoMode(QLineEdit::Password);
  grid->addWidget(password_, 0, 2);
  grid->addWidget(AddLabel(box, 316, PageText(txt::kBackupToFile)), 1, 0, 1, 3);
  // Backing up and restoring are the general page's: here they stay off.
  QPushButton* backup = AddButton(box, kBackup, PageText(txt::kBackup));
  backup->setEnabled(false);
  grid->addWidget(backup, 1, 3);
  grid->addWidget(AddLabel(box, 317, PageText(txt::kRestoreFromFile)), 2, 0, 1, 4);
  settingsFile_ = AddEdit(box, kSettingsFile, 0);
  settingsFile_->setEnabled(false);
  grid->addWidget(settingsFile_, 3, 0, 1, 2);
  QPushButton* browse = AddButton(box, kBrowse, PageText(txt::kBrowse));
  grid->addWidget(browse, 3, 2);
  QPushButton* upload = AddButton(box, kUpload, PageText(txt::kUpload));
  upload->setEnabled(false);
  grid->addWidget(upload, 3, 3);
  grid->setColumnStretch(1, 1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 8);
  column->addWidget(box);
  column->addStretch(1);

  // clicked stays silent when LoadPageData sets the box. textChanged on the next line does not,
  // which is why PasswordEdited checks loading_.
  connect(encrypt_, &QCheckBox::clicked, this, [this](bool on) { EncryptionToggled(on); });
  connect(password_, &QLineEdit::textChanged, this, [this](const QString& t) { PasswordEdited(t); });
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
}

void CpConfigBackupEnv::LoadPageData() {
  if (!model_.HasStore()) return;
  // The model's values are filled from the store before anything else, because Apply compares all
  // three fields. Left unfilled, the first tick of the box would also write a blank password and
  // file over the stored ones.
  const SettingsFileValues v = model_.Values() = model_.Load();
  encrypt_->setChecked(v.encrypt);
  // setText emits textChanged; the flag keeps PasswordEdited from treating the loaded password as
  // typed.
  loading_ = true;
  password_->setText(QString::fromStdU16String(v.password));
  loading_ = false;
  settingsFile_->setText(QString::fromStdU16String(v.file));
  // setChecked above does not run EncryptionToggled, so the password field is switched to match
  // here.
  password_->setEnabled(encrypt_->isChecked());
  if (password_->isEnabled()) {
    password_->setFocus();
    password_->selectAll();
  }
}

// Switching off leaves the password in the field and in the model; it only becomes uneditable and
// is there again when the box is ticked.
void CpConfigBackupEnv::EncryptionToggled(bool on) {
  if (!model_.HasStore()) return;
  model_.Values().encrypt = on;
  model_.Apply();
  password_->setEnabled(on);
  if (on) {
    password_->setFocus();
    password_->selectAll();
  }
}

// Runs on each keystroke: typing abc hands a, ab and abc to Apply in turn, so the last stored text
// matches the field without a Save.
void CpConfigBackupEnv::PasswordEdited(const QString& text) {
  if (loading_ || !model_.HasStore()) return;
  model_.Values().password = text.toStdU16String();
  model_.Apply();
}

// Starts from the model's path. The path field has no signal connected on this page, so the model
// and the field are each set by hand after a choice.
void CpConfigBackupEnv::Browse() {
  if (!model_.HasStore()) return;
  std::u16string path = model_.Values().file;
  if (!playback::BrowseForFile(DialogOwner(this), path,
                               {{PageText(txt::kSettingFiles), QStringLiteral("*.env")}}, false))
    return;
  model_.Values().file = path;
  model_.Apply();
  settingsFile_->setText(QString::fromStdU16String(path));
}
