/*
 * Puts damaged settings before the operator and carries out the answer. RepairDamagedSettings
 * checks, opens a SettingsRepairDialog for the first problem, and reads the button from the
 * dialog's result code. It then calls the matching repair from settings_check and checks again,
 * until nothing is damaged or the operator leaves. The dialog changes no file itself; it only
 * reports a choice and the selected backup. TellDamageFoundLater stands apart from that loop: it
 * shows a notice and returns while the box is still open.
 */
#include "host/settings_repair.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/appdata/data_folder.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/win/run_aside.h"
#include "platform/win/trace.h"

namespace host {

namespace {

constexpr const char* kModule = "trelo";
// The numbers are looked up in the string table of kModule and must agree with it. The texts for
// kStrFile, kStrKeptAs and kStrNotRepaired have "%s" replaced by a path or a reason.
enum : UINT {
  kStrTitle = 140,
  kStrEmpty = 141,
  kStrNotReadable = 142,
  kStrIncomplete = 143,
  kStrHiveBroken = 144,
  kStrFile = 145,
  kStrDatabaseChoices = 146,
  kStrHiveChoices = 147,
  kStrBackupsHeading = 148,
  kStrNoBackup = 149,
  kStrRestore = 150,
  kStrFresh = 151,
  kStrRegister = 152,
  kStrLeave = 153,
  kStrKeptAs = 154,
  kStrNotRepaired = 155,
  kStrFoundLater = 156,
};

QString Text(UINT id) { return gui::LoadString(id, kModule); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

UINT Headline(Damage d) {
  switch (d) {
    case Damage::kEmpty: return kStrEmpty;
    case Damage::kIncomplete: return kStrIncomplete;
    case Damage::kHiveBroken: return kStrHiveBroken;
    // Takes kNotReadable and also kNone, so a headline exists for whatever value comes in.
    default: return kStrNotReadable;
  }
}

QLabel* Label(QWidget* parent, const QString& text, const char* name) {
  auto* l = new QLabel(parent);
  l->setObjectName(QLatin1String(name));
  l->setWordWrap(true);
  // A QLabel left to itself guesses from the content whether a text is markup. Labels here show
  // file paths, which must appear as they are.
  gui::SetPlainText(l, text);
  return l;
}

QPushButton* Button(QWidget* parent, UINT text, const char* name) {
  auto* b = new QPushButton(Text(text), parent);
  b->setObjectName(QLatin1String(name));
  // Buttons in a Qt dialog are auto-default unless told otherwise, and the one with the focus
  // would then take Enter. Switched off, Enter stays with the button the constructor makes the
  // default.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// Builds one of two forms: for a hive, only registering again; for a database, a list of backups
// with a restore button, if there are any, and fresh settings. Leaving is offered in both. Each
// button closes the dialog with its Choice as the result. `list_` stays null for a hive and when
// there is no backup, and later code tests for that.
SettingsRepairDialog::SettingsRepairDialog(const SettingsProblem& problem, std::vector<SettingsBackup> backups,
                                           QWidget* parent)
    : gui::Dialog(parent, gui::Dialog::Escape::Reject), backups_(std::move(backups)) {
  setObjectName(QStringLiteral("SettingsRepair"));
  setWindowTitle(Text(kStrTitle));
  setPalette(gui::ClientPalette());
  setAutoFillBackground(true);
  setMinimumWidth(620);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);

  QLabel* headline = Label(this, Text(Headline(problem.damage)), "headline");
  QFont bold = headline->font();
  bold.setBold(true);
  // Scaled from the current font, not set to a fixed size: 10 points become 11.5.
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  headline->setFont(bold);
  column->addWidget(headline);
  column->addWidget(Label(this, Text(kStrFile).replace(QStringLiteral("%s"), Q(problem.file)), "file"));
  const bool hive = problem.damage == Damage::kHiveBroken;
  column->addWidget(Label(this, Text(hive ? kStrHiveChoices : kStrDatabaseChoices), "choices"));

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  QPushButton* first = nullptr;
  if (hive) {
    first = Button(this, kStrRegister, "register");
    connect(first, &QPushButton::clicked, this, [this] { done(kRegister); });
    buttons->addWidget(first);
  } else {
    column->addWidget(Label(this, Text(backups_.empty() ? kStrNoBackup : kStrBackupsHeading), "backupsHeading"));
    QPushButton* restore = nullptr;
    if (!backups_.empty()) {
      list_ = new QListWidget(this);
      list_->setObjectName(QStringLiteral("backups"));
      // One row for each backup in the order of `backups_`: ChosenBackup uses the row number as
      // the index, so the list must not be sorted or filtered on its own.
      for (const SettingsBackup& b : backups_) {
        const QString when = QDateTime::fromSecsSinceEpoch(b.when).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        list_->addItem(when + QStringLiteral("    ") + QFileInfo(Q(b.path)).fileName());
      }
      // SettingsBackups delivers the newest first, so the newest is chosen from the outset and the
      // restore button works without a selection being made.
      list_->setCurrentRow(0);
      // Room for about five rows, the rest by scrolling: with rows 18 pixels high the limit is 98.
      list_->setMaximumHeight(list_->sizeHintForRow(0) * 5 + 8);
      column->addWidget(list_);
      restore = Button(this, kStrRestore, "restore");
      connect(restore, &QPushButton::clicked, this, [this] {
        // With no row selected the click does nothing and the dialog stays open. A double click
        // needs no such test, as it comes from a row.
        if (ChosenBackup()) done(kRestore);
      });
      connect(list_, &QListWidget::itemDoubleClicked, this, [this] { done(kRestore); });
      buttons->addWidget(restore);
    }
    QPushButton* fresh = Button(this, kStrFresh, "fresh");
    connect(fresh, &QPushButton::clicked, this, [this] { done(kFresh); });
    buttons->addWidget(fresh);
    // Restoring is preferred as the default because it brings settings back; fresh settings are
    // the default only when no backup exists.
    first = restore ? restore : fresh;
  }
  // The stretch sets the leave button apart at the far end of the row.
  buttons->addStretch(1);
  QPushButton* leave = Button(this, kStrLeave, "leave");
  connect(leave, &QPushButton::clicked, this, [this] { done(kLeave); });
  buttons->addWidget(leave);
  // The texts keep together at the top; what the window has more goes above the buttons.
  column->addStretch(1);
  column->addLayout(buttons);
  // Enter takes the first offer; the list keeps the keys for choosing a backup.
  first->setDefault(true);
  if (list_) list_->setFocus();
  else first->setFocus();
}

// The pointer leads into the dialog's own vector and is good only while the dialog lives. The row
// is -1 when nothing is selected, hence the lower bound.
const SettingsBackup* SettingsRepairDialog::ChosenBackup() const {
  if (!list_) return nullptr;
  const int row = list_->currentRow();
  return row >= 0 && row < int(backups_.size()) ? &backups_[size_t(row)] : nullptr;
}

namespace {

// The start reads what it needs of the settings database; a database found damaged after an
// earlier start is read whole (a long operation log makes that a second and more): either runs
// aside while the window answers.
std::vector<SettingsProblem> FindDamagedSettingsAside(const std::string& database, const std::string& registryRoot) {
  std::vector<SettingsProblem> problems;
  // `problems` is filled by the lambda through a reference and returned right after, so this
  // relies on RunAside coming back only when the work is done.
  win::RunAside("the settings check",
                [&] { problems = FindDamagedSettings(database, registryRoot, CheckDepth::kStart); });
  return problems;
}

}  // namespace

// One problem is handled in each round, and each round checks everything anew. With a broken hive
// and a damaged database, the first round repairs the hive, the second the database, and the third
// finds nothing and returns true. Failed attempts use up rounds as well, so the loop ends after
// ten at the latest.
bool RepairDamagedSettings(const std::string& database, const std::string& registryRoot, const std::string& dataFolder,
                           const std::string& programFolder) {
  for (int round = 0; round < 10; ++round) {
    const std::vector<SettingsProblem> problems = FindDamagedSettingsAside(database, registryRoot);
    if (problems.empty()) return true;
    const SettingsProblem& problem = problems.front();
    const bool hive = problem.damage == Damage::kHiveBroken;
    // The backups are searched only for a damaged database: each is checked whole, and the hive's
    // form of the window shows none.
    SettingsRepairDialog window(problem, hive ? std::vector<SettingsBackup>{} : SettingsBackups(dataFolder));
    const int choice = gui::ExecDialog(&window);
    // Declared inside the loop so that each round begins with empty texts and cannot show a path
    // or a reason from the one before.
    std::string why, kept;
    bool done = false;
    switch (choice) {
      case SettingsRepairDialog::kRestore:
        if (const SettingsBackup* b = window.ChosenBackup()) done = RestoreSettingsBackup(database, b->path, &kept, &why);
        break;
      case SettingsRepairDialog::kFresh:
        // The order matters: the new database can only be laid once the damaged file has left its
        // name, and when the move fails the second step is skipped.
        done = StartWithFreshSettings(database, &kept, &why) && storage::EnsureSystemDatabase(&why);
        break;
      case SettingsRepairDialog::kRegister:
        done = RegisterComponentsAgain(problem.file, programFolder, &kept, &why);
        break;
      // Reached by kLeave and by any other code a closed window gives. The file of this round is
      // untouched, but repairs done in earlier rounds remain.
      default:
        TRELO_TRACE(trace::kError, "host: the operator left; %s stays as it was", problem.file.c_str());
        return false;
    }
    if (!done) {
      TRELO_TRACE(trace::kError, "host: %s could not be repaired: %s", problem.file.c_str(), why.c_str());
      gui::ShowMessageBox(nullptr, Text(kStrNotRepaired).replace(QStringLiteral("%s"), Q(why)), Text(kStrTitle),
                          MB_OK | MB_ICONERROR);
      // After a failure the operator is asked again, from a new check, and may choose something
      // else.
      continue;
    }
    // Empty when no file stood at the path, so there was nothing to keep and nothing to tell.
    if (!kept.empty())
      gui::ShowMessageBox(nullptr, Text(kStrKeptAs).replace(QStringLiteral("%s"), Q(kept)), Text(kStrTitle),
                          MB_OK | MB_ICONINFORMATION);
  }
  // The tenth round may have repaired the last problem, so one more check decides the answer.
  return FindDamagedSettingsAside(database, registryRoot).empty();
}

// The returned pointer is good only until the box is closed, since the box then deletes itself; a
// caller that keeps it longer has to watch for that.
QMessageBox* TellDamageFoundLater(const SettingsProblem& problem, QWidget* parent) {
  gui::MessageBoxRequest request;
  request.parent = parent;
  // SQLite's own words ("database disk image is malformed", a page number) tell the operator
  // nothing to act on: the box says what it means, the log keeps what was found.
  TRELO_TRACE(trace::kWarn, "host: the operator is told of the damage found in %s (%s)", problem.file.c_str(),
              problem.detail.c_str());
  request.text = Text(kStrFoundLater);
  request.caption = Text(kStrTitle);
  request.flags = MB_OK | MB_ICONWARNING;
  // Filled for the builder's sake and not read afterwards: the box offers OK alone, so there is no
  // answer to tell apart.
  std::map<QAbstractButton*, int> ids;
  // release() gives up the smart pointer's ownership; from WA_DeleteOnClose on, closing the box is
  // what frees it.
  QMessageBox* box = gui::BuildMessageBox(request, &ids).release();
  box->setObjectName(QStringLiteral("SettingsDamagedLater"));
  // Above whatever stands (the login), which waits for its OK; nothing waits for the box: the
  // program goes on behind it.
  box->setWindowModality(Qt::ApplicationModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // show() returns at once, where exec() would hold the caller until the box was answered.
  box->show();
  box->raise();  // mapped after the login, yet without a window manager not always above it
  return box;
}

}  // namespace host
