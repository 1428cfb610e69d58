// The account editor: an administrator adds an operator account or changes one (name,
// password twice, user group). It checks the input in the order the operator meets the
// messages, writes the User table and records the change in the operation log. "admin"
// is the built-in administrator: no other account may take the name, its group stays.
//
// Passwords are kept as hashes, so an existing account's password is never shown: when
// editing, two empty password fields keep the stored password.
//
//   CdUserAcct editor(services.log, [&](const QString& n) { return page->IsUserNameUsed(n, -1); }, &record, -1);
//   if (gui::ExecDialog(&editor) == IDOK) page->Reload();
#pragma once
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/core/windows/AccountRules.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "platform/gui/dialog.h"

namespace layout {
class IAccountLog;
}

// The name of a user group as lists show it: "Administrator" (1), "Operator" (2), none for others.
QString UserGroupName(int32_t group);

class CdUserAcct : public gui::Dialog {
 public:
  struct GroupEntry {
    int32_t id = -1;
    QString name;
    int32_t accountType = -1;
  };
  static constexpr int32_t kStripTicks = 30;

  // index < 0: a new account. nameUsed: whether the account page lists the name already.
  // log (may be null) gets a row for each account saved.
  CdUserAcct(layout::IAccountLog* log, std::function<bool(const QString&)> nameUsed, UserRecord* record, int32_t index,
             QWidget* parent = nullptr);
  // Validates and saves; false (with its message shown) keeps the dialog open.
  bool Save();

  bool Editing() const { return index_ >= 0; }
  bool BuiltInAdmin() const { return builtIn_; }
  const std::vector<GroupEntry>& Groups() const { return groups_; }
  QComboBox* GroupList() const { return groupList_; }
  QLineEdit* Edit(int id) const;
  CMsger* Strip() const { return strip_; }

 protected:
  void accept() override;

 private:
  void ShowProblem(const AccountProblem& problem);
  void SelectAccountType(int32_t type);

  layout::IAccountLog* log_;
  std::function<bool(const QString&)> nameUsed_;
  UserRecord* record_;
  int32_t index_;
  bool builtIn_ = false;
  std::vector<GroupEntry> groups_;
  QLineEdit* name_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* confirm_ = nullptr;
  QComboBox* groupList_ = nullptr;
  QLabel* rule_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  CWTLAdvButton okSkin_;
  CWTLAdvButton cancelSkin_;
  CMsger* strip_ = nullptr;
};
