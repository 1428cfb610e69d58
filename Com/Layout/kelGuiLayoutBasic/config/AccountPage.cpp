/*
 * Shows the operator accounts in a list and lets the user add, edit and delete them. Rows come
 * from the database view through a store into the model, and the page redraws its list from the
 * model, so a list index is also a model index. The editor works on a copy of a record; its answer
 * goes through the model's Apply, and the list is redrawn only when that reports a change.
 * Deleting goes from the model to the store first, then to the log, and last to the rows in
 * memory.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/AccountPage.h"

#include <QHeaderView>
#include <QStyle>

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/config/PageParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/AccountRules.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/UserAcctDlg.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

namespace {

// The length is limited to the 128 units of the field, so a name that fills it needs no
// terminator.
QString Name(const UserRecord& u) {
  return QString::fromStdU16String(std::u16string(u.sName, text::U16Length(u.sName, 128)));
}

// The rows of vUser: id, group, name, (no password), group name, account type.
struct AccountSink : __kaiDbQueryResult {
  std::vector<UserRecord>* out = nullptr;
  int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override {
    UserRecord u;
    // Columns are read by their position in kColumns, so the two must change together. Position 3,
    // the password, is passed over, and a null number becomes -1.
    u.iInd = row.getIntField(0, -1);
    u.iIndUserGroup = row.getIntField(1, -1);
    text::CopyToField(u.sName, 128, row.getStringField(2));
    text::CopyToField(u.sGroupName, 128, row.getStringField(4));
    u.iAccountType = row.getIntField(5, -1);
    out->push_back(u);
    return 0;
  }
};

constexpr char16_t kColumns[] = u"select iInd, iIndUserGroup, sName, sPassword, sGroupName, iAccountType from vUser";

}  // namespace

// ---------------------------------------------------------------- the model

namespace {
class Database final : public AccountStore {
 public:
  std::vector<UserRecord> Accounts() override { return Read(u" order by iInd", {}); }
  bool Account(int32_t id, UserRecord* out) override {
    std::vector<UserRecord> rows = Read(u" where iInd = ?", {id});
    if (rows.empty()) return false;
    *out = rows.front();
    return true;
  }
  bool Delete(int32_t id) override {
    CDbSqlite_User users;
    // Only a result of 1 counts as deleted; anything else is reported as refused.
    return users.Delete(id) == 1;
  }

 private:
  // The condition is joined to the statement as text, so it must be fixed text that starts with a
  // blank; values belong in `args`, one for each question mark.
  static std::vector<UserRecord> Read(const std::u16string& condition, const SqlArgs& args) {
    std::vector<UserRecord> rows;
    CDbSqlite_vUser view;
    AccountSink sink;
    sink.out = &rows;
    view.QueryBound(kColumns + condition + u";", args, &sink);
    return rows;
  }
};
}  // namespace

AccountStore& AccountDatabase() {
  static Database database;
  return database;
}

void AccountListModel::Load() {
  // The selection is an index into the old rows and would point at another account after the
  // reload.
  selected_ = -1;
  rows_ = store_.Accounts();
}

bool AccountListModel::Append(int32_t id) {
  UserRecord row;
  if (!store_.Account(id, &row)) return false;
  rows_.push_back(row);
  return true;
}

bool AccountListModel::Apply(int answer, const UserRecord& edited, int row) {
  if (answer != IDOK) return false;
  // A new account needs the id the editor gave it. It is read back from the view.
  if (row < 0) return edited.iInd > 0 && Append(edited.iInd);
  if (row >= Count()) return false;
  rows_[static_cast<size_t>(row)] = edited;
  selected_ = -1;
  return true;
}

NameClash AccountListModel::NameClashOf(const QString& name, int row) const {
  NameClash closest = NameClash::kNone;
  // Taking the maximum relies on the enum rising from kNone over kLookAlike to kSame. A look-alike
  // in row 0 and an equal name in row 2 give kSame, and the search stops there.
  for (int i = 0; i < Count() && closest != NameClash::kSame; ++i)
    if (i != row) closest = std::max(closest, CompareAccountNames(name, Name(At(i))));
  return closest;
}

QString AccountListModel::GroupText(const UserRecord& user) { return UserGroupName(user.iIndUserGroup); }

uint32_t AccountListModel::DeleteSelected() {
  const UserRecord* account = SelectedAccount();
  if (!account) return txt::kSelectItemToDelete;
  // A copy, because `account` points into rows_ and is no longer valid for this row after the
  // erase below.
  const QString name = Name(*account);
  // The built-in administrator, by its exact name: an "Admin" somebody added may go.
  if (name == QStringLiteral("admin")) return txt::kReservedAdmin;
  if (!store_.Delete(account->iInd)) return txt::kAccountNotDeleted;
  // Logged only after the store has deleted the account, so a refused deletion leaves no entry.
  if (log_) log_->LogAccountDeleted(name);
  rows_.erase(rows_.begin() + selected_);
  selected_ = -1;
  return 0;
}

// ---------------------------------------------------------------- the page

CpConfigAccount::CpConfigAccount(CdConfig* window, layout::IAccountLog* log)
    : ConfigPage(window, kPageId), log_(log), model_(AccountDatabase(), log) {
  ApplyPageLook(this);
  if (window) setGeometry(window->PageArea());
  box_ = AddGroup(this, kBox, PageText(txt::kUser));
  auto* tree = new QTreeWidget(box_);
  // The name comes from the same id that list_.Init gets below, so it is set before that call.
  tree->setObjectName(DlgItemName(kList));
  struct Button {
    int id;
    UINT caption;
    void (CpConfigAccount::*work)();
  } const buttons[] = {{kAdd, txt::kAdd, &CpConfigAccount::Add}, {kEdit, txt::kEdit, &CpConfigAccount::Edit},
                       {kDelete, txt::kDelete, &CpConfigAccount::Delete}};
  for (int i = 0; i < 3; ++i) {
    buttons_[i] = AddButton(box_, buttons[i].id, PageText(buttons[i].caption));
    // `work` is captured by value because the table of buttons is gone once the constructor ends.
    connect(buttons_[i], &QPushButton::clicked, this, [this, work = buttons[i].work] { (this->*work)(); });
  }
  // Gives the first layout without waiting for a resize; the group box and all three buttons must
  // exist by now.
  resizeEvent(nullptr);
  list_.Init(this, kList);
  connect(tree, &QTreeWidget::itemClicked, this,
          [this, tree](QTreeWidgetItem* item) { model_.Select(tree->indexOfTopLevelItem(item)); });
  connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, tree](QTreeWidgetItem* item) {
    model_.Select(tree->indexOfTopLevelItem(item));
    Edit();
  });
}

void CpConfigAccount::resizeEvent(QResizeEvent*) {
  // A resize may arrive before the constructor has made the group box.
  if (!box_) return;
  const int gap = 12;
  box_->setGeometry(gap, gap, width() - 2 * gap, height() - 2 * gap);
  const int bw = 110, bh = 30, by = box_->height() - bh - 12;
  int x = box_->width() - 12 - bw;
  // Placed from the right, Delete first: in a box 600 wide, Delete starts at 478, Edit at 360 and
  // Add at 242.
  for (int i = 2; i >= 0; --i, x -= bw + 8) buttons_[i]->setGeometry(x, by, bw, bh);
  if (auto* tree = box_->findChild<QTreeWidget*>()) {
    tree->setGeometry(12, 28, box_->width() - 24, by - 28 - 12);
    // Name two thirds, group one third, of what the list has beside its scroll bar (its view
    // is not laid out yet while the page is hidden).
    const int t = std::max(0, tree->width() - tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4) / 3;
    // With a list 400 wide and a scroll bar of 16, t is 380 / 3 = 126, so the columns get 252 and
    // 126.
    tree->setColumnWidth(0, 2 * t);
    tree->setColumnWidth(1, t);
  }
}

void CpConfigAccount::Notice(uint32_t id) {
  if (Window()) Window()->ShowStringId(id, CdConfig::kNoticeTicks);
}

void CpConfigAccount::ShowRows() {
  List()->clear();
  for (int i = 0; i < model_.Count(); ++i) {
    const QString group = AccountListModel::GroupText(model_.At(i));
    list_.AddUserRow(model_.At(i), &group);
  }
  // Clearing the list dropped its selection, so the model's is put back.
  SelectListRow(List(), model_.Selected());
}

void CpConfigAccount::LoadPageData() {
  model_.Load();
  ShowRows();
}

int CpConfigAccount::RunEditor(UserRecord* record, int row) {
  // The row is passed on so that an account keeping its own name does not clash with itself.
  CdUserAcct editor(log_, [this, row](const QString& name) { return model_.NameClashOf(name, row); }, record, row,
                    Window());
  editor.setPalette(gui::ClientPalette());
  return gui::ExecDialog(&editor);
}

void CpConfigAccount::Add() {
  UserRecord record;
  const int answer = RunEditor(&record, -1);
  if (Window()) Window()->activateWindow();
  if (model_.Apply(answer, record, -1)) ShowRows();
}

void CpConfigAccount::Edit() {
  UserRecord* selected = model_.SelectedAccount();
  if (!selected) {
    Notice(txt::kSelectItemToEdit);
    return;
  }
  const int row = model_.Selected();
  // The editor changes this copy, so cancelling leaves the row in the model as it was.
  UserRecord edited = *selected;
  const int answer = RunEditor(&edited, row);
  if (Window()) Window()->activateWindow();
  if (model_.Apply(answer, edited, row)) ShowRows();
}

void CpConfigAccount::Delete() {
  // Any result but 0 is the id of the notice to show, and the rows are then unchanged.
  if (const uint32_t why = model_.DeleteSelected()) {
    Notice(why);
    return;
  }
  ShowRows();
}
