#include "Com/Layout/kelGuiLayoutBasic/core/windows/LoginDlg.h"

#include <ctime>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/PictureDialog.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/account_names.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace {

constexpr int kLabelName = 226;
constexpr int kLabelPassword = 243;
constexpr int kLabelConfirm = 244;
constexpr int kStripId = 210;
constexpr int kPromptId = 245;
constexpr int kUserAdmin = 1;

struct UserRowSink : __kaiDbQueryResult {
  UserRecord* out = nullptr;
  bool found = false;
  int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override {
    out->iInd = row.getIntField(row.fieldIndex("iInd"), 0);
    out->iIndUserGroup = row.getIntField(row.fieldIndex("iIndUserGroup"), 0);
    text::CopyToField(out->sName, 128, row.getStringField(row.fieldIndex("sName")));
    text::CopyToField(out->sGroupName, 128, row.getStringField(row.fieldIndex("sGroupName")));
    out->iAccountType = row.getIntField(row.fieldIndex("iAccountType"), 0);
    found = true;
    return 0;
  }
};

// The face draws the fields' frames; the edits lie inside them without their own.
QLineEdit* MakeEdit(QWidget* parent, int id, int maxChars, bool password, const QString& hint) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(DlgItemName(id));
  e->setMaxLength(maxChars);
  e->setPlaceholderText(hint);
  if (password) e->setEchoMode(QLineEdit::Password);
  e->setFrame(false);
  e->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; padding-left: 6px; }"
                                  "QLineEdit:disabled { color: %2; }")
                       .arg(gui::theme::Css(gui::theme::kText), gui::theme::Css(gui::theme::kTextDim)));
  QPalette pal = e->palette();
  pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(gui::theme::kTextDim));
  e->setPalette(pal);
  return e;
}

// The ground under the buttons: their soft edges blend into it.
constexpr COLORREF kFaceGround = 0x00241F1B;

QLabel* MakeLabel(QWidget* parent, int id, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(DlgItemName(id));
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->hide();  // the hints say it; the label lends its text to the messages
  return l;
}

}  // namespace

bool CdLogin::LoadUser(int32_t index, UserRecord* out) {
  *out = UserRecord{};
  if (index < 1) return false;
  CDbSqlite_vUser view;
  UserRowSink sink;
  sink.out = out;
  view.QueryBound(u"select * from vUser where iInd = ?", {index}, &sink);
  if (!sink.found || out->iInd < 1) {
    *out = UserRecord{};
    return false;
  }
  return true;
}

int32_t CdLogin::LoginByIndex(layout::IShell* shell, int32_t index) {
  UserRecord user;
  if (!LoadUser(index, &user)) return 0;
  if (shell) shell->SetCurrentUser(user);
  return 1;
}

CdLogin::CdLogin(const layout::Services& services, QWidget* parent)
    : CPictureDialog(this, parent, pic::kLoginBackground, gui::Dialog::Escape::Ignore, QSize(623, 436)),
      services_(services) {
  setObjectName(QStringLiteral("CdLogin"));
  setWindowTitle(QStringLiteral("Trelo Login"));
  SetEscapeHandler([this] { Minimize(); });
  CDbSqlite_User users;
  firstStart_ = users.HasPassword(kUserAdmin) == 0;

  nameLabel_ = MakeLabel(this, kLabelName, LoadResString(txt::kUsername));
  passwordLabel_ = MakeLabel(this, kLabelPassword, LoadResString(txt::kPassword));
  confirmLabel_ = MakeLabel(this, kLabelConfirm, LoadResString(txt::kConfirmPassword));
  name_ = MakeEdit(this, 211, kMaxUserNameChars, false, LoadResString(txt::kUsername));
  password_ = MakeEdit(this, 212, kMaxPasswordChars, true, LoadResString(txt::kPassword));
  name_->setGeometry(320, 150, 220, 26);
  password_->setGeometry(320, 192, 220, 26);

  login_ = new QPushButton(QStringLiteral("Login"), this);
  login_->setObjectName(DlgItemName(IDOK));
  login_->setDefault(true);
  login_->setAutoDefault(true);
  second_ = new QPushButton(QStringLiteral("Cancel"), this);
  second_->setObjectName(DlgItemName(IDCANCEL));
  loginSkin_.SubclassDlgItem(this, pic::kLoginButton, IDOK, kFaceGround);
  secondSkin_.SubclassDlgItem(this, pic::kCancelButton, IDCANCEL, kFaceGround);
  second_->hide();  // its work (minimising) is the minimise object's and Esc's
  QObject::connect(login_, &QPushButton::clicked, this, [this] { OnLogin(); });
  QObject::connect(second_, &QPushButton::clicked, this, [this] { Minimize(); });

  auto* placeholder = new QLabel(this);
  placeholder->setObjectName(DlgItemName(kStripId));
  strip_ = new CQuietMsger(0xC0C0C0, 0x808080, 0x000000, this);
  strip_->Attach(placeholder);

  if (firstStart_) {
    // The administrator's name is fixed (the prompt names it); the two drawn fields take
    // the new password twice.
    name_->setText(QStringLiteral("admin"));
    name_->setEnabled(false);
    name_->hide();
    confirm_ = MakeEdit(this, 213, kMaxPasswordChars, true, LoadResString(txt::kConfirmPassword));
    password_->setGeometry(320, 150, 220, 26);
    confirm_->setGeometry(320, 192, 220, 26);
    prompt_ = new QLabel(LoadResString(txt::kFirstPassword), this);
    prompt_->setObjectName(DlgItemName(kPromptId));
    prompt_->setWordWrap(true);
    prompt_->setGeometry(316, 228, 290, 56);
    prompt_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(gui::theme::Css(gui::theme::kTextDim)));
    login_->move(349, 288);
    setTabOrder(password_, confirm_);
    setTabOrder(confirm_, login_);
    strip_->setGeometry(316, 332, 290, 40);
  } else {
    setTabOrder(name_, password_);
    setTabOrder(password_, login_);
    login_->move(349, 233);
    strip_->setGeometry(316, 282, 290, 40);
  }
  setWindowOpacity(244.0 / 255.0);

  waitTimer_.setInterval(1000);
  QObject::connect(&waitTimer_, &QTimer::timeout, this, [this] { ShowWait(); });
  // Another name may have no wait: the button follows the name typed.
  QObject::connect(name_, &QLineEdit::textChanged, this, [this] { ShowWait(); });

  (firstStart_ ? password_ : name_)->setFocus();
}

int64_t CdLogin::Now() const { return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr)); }

int64_t CdLogin::SecondsToWait() {
  if (firstStart_ || name_->text().isEmpty()) return 0;
  return throttle_.SecondsToWait(name_->text(), Now());
}

void CdLogin::ShowWait() {
  const int64_t wait = SecondsToWait();
  login_->setEnabled(wait == 0);
  if (wait == 0) {
    if (waiting_) {
      waitTimer_.stop();
      waiting_ = false;
      strip_->ShowText(std::u16string(), 0, 0);
    }
    return;
  }
  waiting_ = true;
  QString text;
  if (throttle_.Locked(name_->text(), Now())) {
    text = LoadResString(txt::kLoginLocked);
    text.replace(QStringLiteral("%d"), QString::number(wait / 60)).replace(QStringLiteral("%02d"), QString::asprintf("%02d", int(wait % 60)));
  } else {
    text = LoadResString(txt::kWrongLoginWait).replace(QStringLiteral("%d"), QString::number(wait));
  }
  // Shown as long as the wait lasts: the countdown renews it each second.
  strip_->ShowText(text.toStdU16String(), 0, kStripTicks);
  if (!waitTimer_.isActive()) waitTimer_.start();
}

void CdLogin::LogFailure(const QString& name) {
  TRELO_TRACE(trace::kWarn, "login: a wrong password for the user name \"%s\"", name.toUtf8().constData());
  if (services_.log) {
    services_.log->LogLoginFailed(name);
  } else {
    OperationLogWriter({}).LogLoginFailed(name);
  }
}

void CdLogin::PaintOver(QPainter&) {}

void CdLogin::ShowProblem(const AccountProblem& problem) { ShowAccountProblem(this, strip_, problem, kStripTicks); }

CdLogin::~CdLogin() {
  if (checker_.joinable()) checker_.join();
}

bool CdLogin::ReadyToCheck() {
  if (firstStart_) {
    const AccountProblem problem = CheckPasswordPair(password_->text(), confirm_->text());
    if (problem.stringId) ShowProblem(problem);
    return problem.stringId == 0;
  }
  if (name_->text().isEmpty()) {
    strip_->ShowControlText(txt::kFieldEmpty, nameLabel_, kStripTicks);
    return false;
  }
  // The same rule holds a restored settings file's administrators: a name refused here would
  // lock its account out.
  if (const std::u16string name = name_->text().toStdU16String(); !storage::LoginTakesName(name)) {
    if (const char16_t c = storage::FirstInvisibleChar(name)) ShowProblem({txt::kForbiddenCharacters, 0, c, 211});
    else strip_->ShowStringId(txt::kWrongLogin, 0, kStripTicks);
    return false;
  }
  if (password_->text().isEmpty()) {
    strip_->ShowControlText(txt::kFieldEmpty, passwordLabel_, kStripTicks);
    return false;
  }
  account_ = UserRecord{};
  // A name that waits is not even tried: the password stays unchecked and nothing counts.
  if (SecondsToWait() > 0) {
    ShowWait();
    return false;
  }
  return true;
}

CdLogin::Outcome CdLogin::Verify(bool firstStart, const std::u16string& name, const std::u16string& password) {
  CDbSqlite_User users;
  Outcome outcome;
  if (firstStart) {
    outcome.stored = users.SetPassword(kUserAdmin, password.c_str()) == 1 && users.HasPassword(kUserAdmin) == 1;
  } else {
    // The name must match exactly; the password is checked against the account's hash.
    outcome.index = users.VerifyLogin(name.c_str(), password.c_str());
  }
  return outcome;
}

int32_t CdLogin::Conclude(const Outcome& outcome) {
  if (firstStart_) {
    if (!outcome.stored) {
      // Nothing was stored: the operator must not believe the account is protected.
      TRELO_TRACE(trace::kError, "the administrator's password could not be stored");
      strip_->ShowStringId(txt::kPasswordNotStored, 0, kStripTicks);
      return 0;
    }
    if (!LoadUser(kUserAdmin, &account_)) {
      strip_->ShowStringId(txt::kWrongLogin, 0, kStripTicks);
      return 0;
    }
    if (services_.log) services_.log->LogAccountChanged(QStringLiteral("admin"));
    firstStart_ = false;
    return 1;
  }
  if (outcome.index < 0) {
    // Nobody is told a password is wrong when the accounts cannot be read at all.
    strip_->ShowStringId(txt::kAccountsUnreadable, 0, kStripTicks);
    return 0;
  }
  const QString name = checkedName_;
  if (outcome.index > 0 && LoadUser(outcome.index, &account_)) {
    throttle_.Succeeded(name);
    return 1;
  }
  account_ = UserRecord{};
  throttle_.Failed(name, Now());
  LogFailure(name);
  if (SecondsToWait() > 0) ShowWait();
  else strip_->ShowStringId(txt::kWrongLogin, 0, kStripTicks);
  return 0;
}

int32_t CdLogin::CheckLogin() {
  if (!ReadyToCheck()) return 0;
  checkedName_ = name_->text();
  return Conclude(Verify(firstStart_, name_->text().toStdU16String(), password_->text().toStdU16String()));
}

// The hash takes a fraction of a second: it runs on a worker, the button disabled with a busy
// pointer until the outcome comes back, so the window never stands still.
void CdLogin::StartCheck() {
  if (checker_.joinable()) checker_.join();
  SetChecking(true);
  checkedName_ = name_->text();
  checker_ = std::thread([this, first = firstStart_, name = name_->text().toStdU16String(),
                          password = password_->text().toStdU16String()] {
    const Outcome outcome = Verify(first, name, password);
    // The destructor joins this thread, so the dialog is alive while the work is handed over.
    win::RunOnGui(this, [this, outcome] {
      SetChecking(false);
      if (Conclude(outcome) != 1) return;  // a wait, if any, took the button again
      if (services_.shell) services_.shell->SetCurrentUser(account_);
      QDialog::done(IDOK);
    });
  });
}

// Only the button waits: what is typed meanwhile stays in the fields, where the focus is.
void CdLogin::SetChecking(bool on) {
  checking_ = on;
  login_->setEnabled(!on);
  if (on) setCursor(Qt::BusyCursor);
  else unsetCursor();
}

void CdLogin::OnLogin() {
  // Enter while the button is disabled asks nothing either.
  if (result() == IDOK || checking_ || !login_->isEnabled() || !ReadyToCheck()) return;
  StartCheck();
}

void CdLogin::Minimize() {
  if (services_.shell) services_.shell->MinimizeHost();
  ResetButtons();
}

void CdLogin::ConfirmExit() {
  if (confirmingExit_) return;
  confirmingExit_ = true;
  CdLogout ask(this, pic::kExitQuestion, CdLogout::kAsk);
  const int answer = gui::ExecDialog(&ask);
  confirmingExit_ = false;
  if (answer == IDOK) {
    QDialog::done(IDCANCEL);
    return;
  }
  ResetButtons();
  update();
}

void CdLogin::OnGuiObjEvent(int32_t id, int32_t, LPARAM) {
  if (id == 101) Minimize();
  if (id == 103) ConfirmExit();
  update();
}

// Esc is the escape handler's; a close request from the window system asks first.
void CdLogin::reject() { ConfirmExit(); }

void CdLogin::accept() { OnLogin(); }
