#include "Com/Layout/kelGuiLayoutBasic/core/windows/UserAcctDlg.h"

#include <QGridLayout>
#include <algorithm>
#include <iterator>

#include "Com/Layout/kelGuiLayoutBasic/base/IAccountLog.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PictureDialog.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/dialog_units.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace {
constexpr int kLabelGroup = 245;

struct GroupSink : __kaiDbQueryResult {
  std::vector<CdUserAcct::GroupEntry>* out = nullptr;
  int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override {
    CdUserAcct::GroupEntry e;
    e.id = row.getIntField(0, -1);
    e.name = QString::fromStdU16String(row.getStringField(1));
    e.accountType = row.getIntField(2, -1);
    if (e.id >= 0) out->push_back(e);
    return 0;
  }
};

QString Field(const char16_t* f, size_t n) { return QString::fromStdU16String(std::u16string(f, text::U16Length(f, n))); }
}  // namespace

QString UserGroupName(int32_t group) {
  if (group == 1) return LoadResString(txt::kAdministrator);
  if (group == 2) return LoadResString(txt::kOperator);
  return QString();
}

CdUserAcct::CdUserAcct(layout::IAccountLog* log, std::function<NameClash(const QString&)> nameClash, UserRecord* record, int32_t index,
                       QWidget* parent)
    : gui::Dialog(parent, gui::Dialog::Escape::Reject),
      log_(log),
      nameClash_(std::move(nameClash)),
      record_(record),
      index_(index) {
  setObjectName(QStringLiteral("CdUserAcct"));
  builtIn_ = Editing() && record_ && Field(record_->sName, 128) == QStringLiteral("admin");
  setWindowTitle(LoadResString(Editing() ? txt::kUpdateUserProfile : txt::kAddUserProfile));

  auto* grid = new QGridLayout(this);
  auto label = [&](int id, uint32_t text, int row) {
    auto* l = new QLabel(LoadResString(text), this);
    l->setObjectName(DlgItemName(id));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, row, 0);
  };
  auto edit = [&](int id, int max, bool secret, int row) {
    auto* e = new QLineEdit(this);
    e->setObjectName(DlgItemName(id));
    e->setMaxLength(max);
    if (secret) e->setEchoMode(QLineEdit::Password);
    e->setMinimumWidth(gui::DluToPixelsX(120));
    grid->addWidget(e, row, 1);
    return e;
  };
  label(226, txt::kUsername, 0);
  label(243, txt::kPassword, 1);
  label(244, txt::kConfirmPassword, 2);
  label(kLabelGroup, txt::kUserGroup, 4);
  name_ = edit(211, kMaxUserNameChars, false, 0);
  password_ = edit(212, kMaxPasswordChars, true, 1);
  confirm_ = edit(213, kMaxPasswordChars, true, 2);
  // The password rule stands under the fields it is about.
  rule_ = new QLabel(LoadResString(txt::kPasswordRule), this);
  rule_->setObjectName(QStringLiteral("passwordRule"));
  rule_->setStyleSheet(QStringLiteral("color: %1;").arg(gui::theme::Css(gui::theme::kTextDim)));
  grid->addWidget(rule_, 3, 1);
  groupList_ = new QComboBox(this);
  groupList_->setObjectName(DlgItemName(242));
  grid->addWidget(groupList_, 4, 1);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(DlgItemName(IDOK));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(DlgItemName(IDCANCEL));
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addSpacing(24);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  grid->addLayout(buttons, 5, 0, 1, 2);
  okSkin_.SubclassDlgItem(this, pic::kSaveButton, IDOK);
  cancelSkin_.SubclassDlgItem(this, pic::kCancelButton, IDCANCEL);
  // One frame of their strips, whatever room the layout would give them.
  ok_->setFixedSize(okSkin_.FrameSize());
  cancel_->setFixedSize(cancelSkin_.FrameSize());
  QObject::connect(ok_, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { done(IDCANCEL); });

  auto* placeholder = new QLabel(this);
  placeholder->setObjectName(DlgItemName(210));
  grid->addWidget(placeholder, 6, 0, 1, 2);
  strip_ = new CQuietMsger(0xC0C0C0, 0x808080, 0x000000, this);
  strip_->Attach(placeholder);
  strip_->setMinimumHeight(36);
  grid->addWidget(strip_, 6, 0, 1, 2);

  CDbSqlite_UserGroup table;
  GroupSink sink;
  sink.out = &groups_;
  table.QueryBound(u"select iInd, sName, iType from UserGroup order by iInd", {}, &sink);
  for (const GroupEntry& g : groups_) groupList_->addItem(UserGroupName(g.id), g.id);

  groupList_->setEnabled(!builtIn_);
  name_->setEnabled(!Editing());
  if (Editing() && record_) {
    name_->setText(Field(record_->sName, 128));
    SelectAccountType(record_->iAccountType);
  } else {
    SelectAccountType(0);
  }
  name_->setFocus();
}

QLineEdit* CdUserAcct::Edit(int id) const { return id == 211 ? name_ : id == 212 ? password_ : id == 213 ? confirm_ : nullptr; }

void CdUserAcct::SelectAccountType(int32_t type) {
  int index = -1;
  if (type <= 0) {
    // A new account starts with the fewest rights (type 1 is the administrator; the higher the
    // type, the less it may do): giving more takes the administrator's own choice.
    int32_t fewest = 0;
    for (size_t i = 0; i < groups_.size(); ++i)
      if (groups_[i].accountType > fewest) {
        fewest = groups_[i].accountType;
        index = static_cast<int>(i);
      }
  } else {
    for (size_t i = 0; i < groups_.size(); ++i)
      if (groups_[i].accountType == type) {
        index = static_cast<int>(i);
        break;
      }
  }
  groupList_->setCurrentIndex(index);
}

void CdUserAcct::ShowProblem(const AccountProblem& problem) { ShowAccountProblem(this, strip_, problem, kStripTicks); }

bool CdUserAcct::Save() {
  if (storing_) return false;  // one write at a time: a second press stores nothing more
  // Blanks around a name would make a second "admin" that reads as the first.
  AccountInput in{name_->text().trimmed(), password_->text(), confirm_->text(), !Editing(), builtIn_};
  const bool keepPassword = Editing() && in.password.isEmpty() && in.confirmation.isEmpty();
  if (keepPassword) in.password = in.confirmation = QStringLiteral("keptStored0");  // the stored one stays
  if (AccountProblem p = CheckAccountInput(in, nameClash_); p.stringId) {
    ShowProblem(p);
    return false;
  }
  // Never saved without a group.
  const int g = groupList_->currentIndex();
  if (g < 0 || g >= static_cast<int>(groups_.size())) {
    strip_->ShowControlText(txt::kFieldEmpty, findChild<QWidget*>(DlgItemName(kLabelGroup)), kStripTicks);
    return false;
  }
  const GroupEntry group = groups_[static_cast<size_t>(g)];
  UserRecord row;
  row.iIndUserGroup = group.id;
  text::CopyToField(row.sName, 128, in.name.toStdU16String());
  if (!keepPassword) text::CopyToField(row.sPassword, 64, in.password.toStdU16String());
  if (Editing()) row.iInd = record_ ? record_->iInd : 0;
  SetStoring(true);
  workers_.Run([this, row, group, name = in.name, editing = Editing()]() -> std::function<void()> {
    Stored stored = Store(row, editing);
    stored.name = name;
    return [this, stored, group] { Conclude(stored, group); };
  });
  return true;
}

CdUserAcct::Stored CdUserAcct::Store(UserRecord row, bool editing) {
  constexpr int kBusyMs = 10000;
  CDbSqlite_User users;
  // Without a file of its own to open (a database in memory) the shared connection serves,
  // still off the GUI thread.
  if (auto own = OpenOwnConnection(kBusyMs)) users.UseConnection(std::move(own));
  Stored out;
  if (editing) {
    out.ok = users.Update(row) == 1;
  } else {
    row.iInd = users.Insert(row);
    out.ok = row.iInd > 0;
  }
  std::fill(std::begin(row.sPassword), std::end(row.sPassword), u'\0');  // the caller keeps no password
  out.row = row;
  return out;
}

void CdUserAcct::Conclude(const Stored& stored, const GroupEntry& group) {
  SetStoring(false);
  if (!stored.ok) {
    if (Editing()) TRELO_TRACE(trace::kError, "the account %d was not updated", int(stored.row.iInd));
    else TRELO_TRACE(trace::kError, "the new account was not stored");
    strip_->ShowStringId(txt::kAccountNotStored, 0, kStripTicks);
    return;
  }
  if (log_) {
    if (Editing()) log_->LogAccountChanged(stored.name);
    else log_->LogAccountAdded(stored.name);
  }
  if (record_) {
    *record_ = stored.row;
    text::CopyToField(record_->sGroupName, 128, group.name.toStdU16String());
    record_->iAccountType = group.accountType;
  }
  done(IDOK);
}

void CdUserAcct::SetStoring(bool on) {
  storing_ = on;
  ok_->setEnabled(!on);
  cancel_->setEnabled(!on);
  if (on) setCursor(Qt::BusyCursor);
  else unsetCursor();
}

void CdUserAcct::accept() { Save(); }

void CdUserAcct::done(int answer) {
  if (storing_) return;
  gui::Dialog::done(answer);
}
