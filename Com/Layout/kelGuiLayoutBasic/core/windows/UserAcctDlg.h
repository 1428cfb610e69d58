// The account editor: an administrator adds an operator account or changes one (name,
// password twice, user group). It checks the input in the order the operator meets the
// messages, writes the User table and records the change in the operation log. "admin"
// is the built-in administrator: no other account may take the name, its group stays.
//
// Passwords are kept as hashes, so an existing account's password is never shown: when
// editing, two empty password fields keep the stored password. The hash takes a fraction of a
// second: it and the write run on a worker with a connection of its own, the dialog busy (OK
// and Cancel disabled, a busy pointer) until the answer closes it with IDOK or tells why not.
//
//   CdUserAcct editor(services.log, [&](const QString& n) { return page->NameClashOf(n, -1); }, &record, -1);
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
#include "Com/Layout/kelGuiLayoutBasic/core/services/GuiWorkers.h"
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

  // index < 0: a new account. nameClash: how the name stands to those the account page lists.
  // log (may be null) gets a row for each account saved.
  CdUserAcct(layout::IAccountLog* log, std::function<NameClash(const QString&)> nameClash, UserRecord* record, int32_t index,
             QWidget* parent = nullptr);
  // Validates and, when the input passes, starts storing it: true when the store started
  // (its answer closes the dialog with IDOK), false with the problem shown. The dialog stays
  // open while it stores: the write cannot be called back, so Cancel, Esc and closing wait.
  bool Save();
  bool Storing() const { return storing_; }

  bool Editing() const { return index_ >= 0; }
  bool BuiltInAdmin() const { return builtIn_; }
  const std::vector<GroupEntry>& Groups() const { return groups_; }
  QComboBox* GroupList() const { return groupList_; }
  QLineEdit* Edit(int id) const;
  CMsger* Strip() const { return strip_; }

 protected:
  void accept() override;
  void done(int answer) override;

 private:
  struct Stored {
    UserRecord row;  // without its password
    QString name;
    bool ok = false;
  };
  // On the worker: hashes the password and writes the row on a connection of its own.
  static Stored Store(UserRecord row, bool editing);
  void Conclude(const Stored& stored, const GroupEntry& group);
  void SetStoring(bool on);
  void ShowProblem(const AccountProblem& problem);
  void SelectAccountType(int32_t type);

  layout::IAccountLog* log_;
  std::function<NameClash(const QString&)> nameClash_;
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
  bool storing_ = false;
  GuiWorkers workers_;  // last: joined before the members its answer touches go
};
