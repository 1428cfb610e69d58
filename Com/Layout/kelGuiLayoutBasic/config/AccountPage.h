// The account page of the configuration window: the operator accounts with their user groups,
// and the buttons that add, edit and delete them. Adding and editing happen in the account
// editor, which writes the User table itself; the page reads the result back and deletes
// accounts directly. The built-in administrator "admin" cannot be deleted.
//
//   auto* page = new CpConfigAccount(window, services.log);   // page 114, menu entry Account
//
// Deleting asks nothing first and writes one operation-log entry; the editor writes one for
// each account it saves. Both go to the operation log the page is handed (null: none).
#pragma once
#include <QGroupBox>
#include <QPushButton>

#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/IAccountLog.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/AccountRules.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/ListViews.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "res/text_ids.h"

// What the account page reads and deletes of the settings database (the view vUser, the table
// User). Tests give their own.
class AccountStore {
 public:
  virtual ~AccountStore() = default;
  // Every account, by id.
  virtual std::vector<UserRecord> Accounts() = 0;
  // The account with the id; false when it cannot be read.
  virtual bool Account(int32_t id, UserRecord* out) = 0;
  // False when the table refused it.
  virtual bool Delete(int32_t id) = 0;
};
// The settings database's accounts.
AccountStore& AccountDatabase();

// The page's accounts without widgets: what the list shows and what the buttons may do. The
// account editor stores what it edits and Delete deletes at once, so the page holds nothing
// unstored: Apply takes the editor's answer into the list.
class AccountListModel {
 public:
  // log (may be null) hears each account deleted.
  explicit AccountListModel(AccountStore& store = AccountDatabase(), layout::IAccountLog* log = nullptr)
      : store_(store), log_(log) {}
  // Every account of the view vUser, in its order; the selection is cleared.
  void Load();
  // Nothing is held: the editor and Delete store at once.
  bool IsDirty() const { return false; }
  // The account editor's answer for `row` (-1: a new account): a new account stored by it is
  // read back and appended, an edited one replaces its row and the selection is cleared. False
  // when the editor was cancelled or stored nothing (the list stays as it was).
  bool Apply(int answer, const UserRecord& edited, int row);
  // The account with the id, read again and appended; false when it cannot be read.
  bool Append(int32_t id);
  // 0 deleted (and its entry written to the log); else the notice that says why not.
  uint32_t DeleteSelected();

  void Select(int row) { selected_ = row >= 0 && row < Count() ? row : -1; }
  int Selected() const { return selected_; }
  UserRecord* SelectedAccount() { return selected_ >= 0 ? &rows_[static_cast<size_t>(selected_)] : nullptr; }
  int Count() const { return static_cast<int>(rows_.size()); }
  const UserRecord& At(int row) const { return rows_[static_cast<size_t>(row)]; }
  // How the name stands to the other rows' names (not `row`'s; -1: every row): kSame when one
  // has it as an operator reads it (AccountNameKey: blanks around it, case and compatibility
  // forms aside), else kLookAlike when one only looks like it, else kNone.
  NameClash NameClashOf(const QString& name, int row) const;
  // What the group column shows.
  static QString GroupText(const UserRecord& user);

 private:
  AccountStore& store_;
  layout::IAccountLog* log_;
  std::vector<UserRecord> rows_;
  int selected_ = -1;
};

class CpConfigAccount : public ConfigPage {
 public:
  static constexpr int kPageId = kPageAccount;
  using PageModel = AccountListModel;
  enum : int { kBox = 315, kList = 238, kAdd = 239, kEdit = 240, kDelete = 241 };

  // log (may be null): the operation log the editor and Delete write to.
  CpConfigAccount(CdConfig* window, layout::IAccountLog* log);
  AccountListModel& Model() { return model_; }
  QTreeWidget* List() const { return list_.List(); }

  void Add();
  void Edit();
  void Delete();

 protected:
  void LoadPageData() override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void ShowRows();
  void Notice(uint32_t id);
  // The account editor over `record` for `row` (-1: a new account); IDOK once it stored it.
  int RunEditor(UserRecord* record, int row);

  layout::IAccountLog* log_;
  AccountListModel model_;
  CLcUserAccount list_;
  QGroupBox* box_ = nullptr;
  QPushButton* buttons_[3] = {};
};
