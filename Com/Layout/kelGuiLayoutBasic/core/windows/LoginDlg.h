// The operator login. It gates the whole user interface: it ends with IDOK only after a
// name and password matched an account (the name exactly, the password against its
// salted hash), and with IDCANCEL only after the operator confirmed leaving the program.
// Esc and the second button minimise the host and leave the login open.
//
// On the first start the administrator "admin" has no password yet: the dialog then
// asks for a new one twice, under the account editor's rules, stores its hash, records
// the change in the operation log and logs the administrator in.
//
// Wrong passwords cost a growing wait per user name, and ten lock the name for a while
// (LoginThrottle.h): the dialog says how long, counts it down and keeps the login button
// disabled meanwhile, without holding the window. Every failed login is a row of the
// operation log (the name typed and the time, never the password).
//
//   CdLogin login(services, parent);
//   if (gui::ExecDialog(&login) != IDOK) services.shell->ExitProgram(1);
//   CdLogin::LoginByIndex(services.shell, 3);      // the automatic login, without a window
#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/AccountRules.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/LoginThrottle.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PictureDialog.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"

class CdLogin : public CPictureDialog, public CGuiMgr_Login {
 public:
  // Strip messages last 30 ticks of the strip (9 s).
  static constexpr int32_t kStripTicks = 30;

  // It uses the shell (the current operator, the host's minimising) and the log. Without a
  // shell (tests of the dialog alone) the account is only kept here; without a log a failure
  // is written at once.
  CdLogin(const layout::Services& services, QWidget* parent);
  // Waits for a check under way (its hash: a fraction of a second).
  ~CdLogin() override;

  // Loads the account of vUser row `index` (>= 1) into `out`; false when there is none.
  static bool LoadUser(int32_t index, UserRecord* out);
  // LoadUser, then the account becomes the current user of `shell` (may be null). 1/0.
  static int32_t LoginByIndex(layout::IShell* shell, int32_t index);

  // True while the administrator's first password is being chosen.
  bool SettingFirstPassword() const { return firstStart_; }
  // Validates the typed texts and looks the account up (or stores the first password). 1/0.
  // It waits for the password's hash (a fraction of a second): the button and Enter run the
  // same check on a worker instead, the dialog disabled and showing a busy pointer meanwhile.
  int32_t CheckLogin();
  // True while the button's check runs on the worker.
  bool Checking() const { return checking_; }
  const UserRecord& Account() const { return account_; }
  CMsger* Strip() const { return strip_; }
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLineEdit* ConfirmEdit() const { return confirm_; }
  QPushButton* LoginButton() const { return login_; }
  // The wall clock the waits are counted by, in seconds since 1970 (tests set their own).
  void SetClock(std::function<int64_t()> now) { clock_ = std::move(now); }
  // Seconds the typed name still waits before its next try; 0 when it may try.
  int64_t SecondsToWait();

 public:
  // Esc and the window system's close come here; OK and Enter to accept.
  void reject() override;
  void accept() override;

 protected:
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM lparam) override;
  void PaintOver(QPainter& p) override;

 private:
  void OnLogin();
  void Minimize();
  void ConfirmExit();
  void ShowProblem(const AccountProblem& problem);
  // What the worker finds: the account the name and password match (0 none, -1 the accounts
  // are unreadable), or for the first password whether it was stored.
  struct Outcome {
    int32_t index = 0;
    bool stored = false;
  };
  // The cheap checks of the typed texts, on the GUI thread; false (said already) when refused.
  bool ReadyToCheck();
  // The slow part: the password's salted hash and the accounts table. Any thread.
  static Outcome Verify(bool firstStart, const std::u16string& name, const std::u16string& password);
  // The outcome on the GUI thread: the account, the messages, the failure count. 1/0.
  int32_t Conclude(const Outcome& outcome);
  void StartCheck();
  void SetChecking(bool on);
  int64_t Now() const;
  // Shows the typed name's wait (and counts it down) or ends it; the login button follows.
  void ShowWait();
  void LogFailure(const QString& name);

  layout::Services services_;
  bool firstStart_ = false;
  QLineEdit* name_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* confirm_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLabel* passwordLabel_ = nullptr;
  QLabel* confirmLabel_ = nullptr;
  QLabel* prompt_ = nullptr;
  QPushButton* login_ = nullptr;
  QPushButton* second_ = nullptr;
  CWTLAdvButton loginSkin_;
  CWTLAdvButton secondSkin_;
  CMsger* strip_ = nullptr;
  UserRecord account_;
  bool confirmingExit_ = false;
  LoginThrottle throttle_;
  std::function<int64_t()> clock_;
  QTimer waitTimer_;
  bool waiting_ = false;
  bool checking_ = false;
  QString checkedName_;  // the name the check under way counts a failure for
  std::thread checker_;  // joined before the next check and by the destructor
};
