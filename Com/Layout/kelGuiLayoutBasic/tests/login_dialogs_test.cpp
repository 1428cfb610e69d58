// The login, the confirmation and notice dialogs and the account rules, on a settings
// database built by sqlite3 from the seed script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/AccountRules.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/ConvertNotify.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LoginDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/LoginThrottle.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/UserAcctDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/shared_connection_holder.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"
#include "tests/support/processor_wait.h"

using namespace layout_test;

namespace {

std::string Strip(CdLogin& d) { return text::Utf16ToUtf8(d.Strip()->Text()); }
// The button's check runs on a worker; true once its outcome is in.
bool Settled(CdLogin& d) { return QTest::qWaitFor([&] { return !d.Checking(); }, 15000); }

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layout::Shell::SetProcessExit([](int code) { exits_ = code + 1000; });
    base_ = com::MakeObject<CBase>();
  }
  void TearDown() override { base_.reset(); }
  void SetAdminPassword(const char16_t* pw) {
    CDbSqlite_User users;
    ASSERT_EQ(users.SetPassword(1, pw), 1);
  }
  int LogRows(const std::string& like) {
    return std::stoi(env_.Sql("select count(*) from Log where sEvent like '" + like + "';"));
  }

  LayoutEnv env_;
  ComPtr<CBase> base_;
  std::vector<std::string> boxes_;
  gui::ScopedMessageBoxAnswerer answer_{[this](const gui::MessageBoxRequest& q) {
    boxes_.push_back(q.text.toStdString());
    return IDOK;
  }};
  static inline int exits_ = 0;
};

TEST_F(LoginTest, FirstStartAsksForTheAdministratorsPasswordAndStoresOnlyItsHash) {
  CdLogin login(base_->Services(), nullptr);
  login.show();
  ASSERT_TRUE(login.SettingFirstPassword()) << "the seed's admin has no password";
  EXPECT_FALSE(login.NameEdit()->isEnabled());
  EXPECT_EQ(login.NameEdit()->text(), "admin");
  ASSERT_NE(login.ConfirmEdit(), nullptr);

  // Each rule of the account editor, in its order; nothing is stored meanwhile.
  struct Case {
    const char* password;
    const char* confirmation;
    const char* strip;  // the strip's text, or empty when a message box speaks
    const char* box;
  } cases[] = {
      {"", "", "The 'Password' cannot be empty.", nullptr},
      {"abc def", "abc def", "Unknown data format.", nullptr},
      {"Secret1", "Secret1", "A password needs at least 8 characters.", nullptr},
      {"Secret12", "", "The 'Confirm Password' cannot be empty.", nullptr},
      {"Secret12", "Secret22", "The password does not match.", nullptr},
  };
  for (const Case& c : cases) {
    login.PasswordEdit()->setText(c.password);
    login.ConfirmEdit()->setText(c.confirmation);
    EXPECT_EQ(login.CheckLogin(), 0) << c.password;
    EXPECT_EQ(Strip(login), c.strip) << c.password;
  }
  EXPECT_EQ(env_.Sql("select sPassword from User where iInd = 1;"), "\n");

  // Enter on the default button logs in once the pair is good.
  login.PasswordEdit()->setText("Secret12");
  login.ConfirmEdit()->setText("Secret12");
  QTest::keyClick(login.ConfirmEdit(), Qt::Key_Return);
  // The hash is made on a worker: meanwhile the dialog takes nothing more.
  EXPECT_TRUE(login.Checking());
  EXPECT_FALSE(login.LoginButton()->isEnabled());
  QTest::keyClick(login.ConfirmEdit(), Qt::Key_Return);  // a second Enter starts nothing
  ASSERT_TRUE(Settled(login));
  EXPECT_EQ(login.result(), IDOK);
  EXPECT_EQ(base_->Shell().CurrentUser().iInd, 1);
  EXPECT_EQ(text::Utf16ToUtf8(base_->Shell().CurrentUser().sName), "admin");
  const std::string stored = env_.Sql("select sPassword from User where iInd = 1;");
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("Secret12"), std::string::npos);
  EXPECT_EQ(LogRows("%admin%"), 1) << env_.Sql("select sEvent from Log;");

  // The next login checks the new password.
  CdLogin again(base_->Services(), nullptr);
  EXPECT_FALSE(again.SettingFirstPassword());
}

TEST_F(LoginTest, AForbiddenCharacterInTheFirstPasswordIsNamedInAMessageBox) {
  CdLogin login(base_->Services(), nullptr);
  login.PasswordEdit()->setText("abc!1");
  login.ConfirmEdit()->setText("abc!1");
  EXPECT_EQ(login.CheckLogin(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Please don't use characters: !");
  EXPECT_EQ(env_.Sql("select sPassword from User where iInd = 1;"), "\n");
}

TEST_F(LoginTest, AFailedWriteOfTheFirstPasswordIsReportedAndTheDialogStays) {
  env_.Sql("create trigger refuse before update on User begin select raise(abort, 'read-only'); end;");
  CdLogin login(base_->Services(), nullptr);
  login.show();
  login.PasswordEdit()->setText("Secret12");
  login.ConfirmEdit()->setText("Secret12");
  QTest::keyClick(login.ConfirmEdit(), Qt::Key_Return);
  ASSERT_TRUE(Settled(login));
  EXPECT_NE(login.result(), IDOK);
  EXPECT_TRUE(login.isVisible());
  EXPECT_TRUE(login.LoginButton()->isEnabled());
  EXPECT_EQ(Strip(login), "The password could not be stored. Please try again.");
  EXPECT_EQ(LogRows("%admin%"), 0);
}

TEST_F(LoginTest, NameAndPasswordAreCheckedExactlyAndSafely) {
  SetAdminPassword(u"Secret1");
  CDbSqlite_User users;
  UserRecord op;
  op.iIndUserGroup = 2;
  text::CopyToField(op.sName, 128, "op");
  text::CopyToField(op.sPassword, 64, "Secret1");  // the same password as admin's
  const int32_t opIndex = users.Insert(op);
  ASSERT_GT(opIndex, 1);

  struct Case {
    const char* name;
    const char* password;
    int32_t expected;  // the account logged in, 0 for a refusal
    const char* strip;
  } cases[] = {
      {"admin", "Secret1", 1, ""},
      {"op", "Secret1", opIndex, ""},
      {"admin", "secret1", 0, "The username or password is not correct."},
      {"Admin", "Secret1", 0, "The username or password is not correct."},
      {"admin", "Secret1' or '1'='1", 0, "The username or password is not correct."},
      {"admin' --", "x", 0, "The username or password is not correct."},
      {"", "Secret1", 0, "The 'Username' cannot be empty."},
      {"admin", "", 0, "The 'Password' cannot be empty."},
  };
  for (const Case& c : cases) {
    CdLogin login(base_->Services(), nullptr);
    ASSERT_FALSE(login.SettingFirstPassword());
    login.NameEdit()->setText(c.name);
    login.PasswordEdit()->setText(c.password);
    EXPECT_EQ(login.CheckLogin(), c.expected ? 1 : 0) << c.name << " / " << c.password;
    EXPECT_EQ(login.Account().iInd, c.expected) << c.name;
    EXPECT_EQ(Strip(login), c.strip) << c.name;
  }
  // A name the window does not take (a character that shows nothing, pasted) is refused before
  // any account is looked up, and counts as no try: the rule a restored settings file's
  // administrators are held to.
  CdLogin login(base_->Services(), nullptr);
  login.NameEdit()->setText(QString::fromUtf16(u"ad\u200Bmin"));
  login.PasswordEdit()->setText("Secret1");
  const int failures = LogRows("@10422%");
  EXPECT_EQ(login.CheckLogin(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("U+200B"), std::string::npos) << boxes_[0];
  EXPECT_EQ(login.Account().iInd, 0);
  EXPECT_EQ(LogRows("@10422%"), failures);
}

// Counts kept in memory, as the settings database keeps them.
struct MemoryStore : ILoginFailureStore {
  std::map<QString, LoginFailures> rows;
  bool Read(const QString& name, LoginFailures* out) override {
    auto it = rows.find(name);
    *out = it == rows.end() ? LoginFailures{} : it->second;
    return true;
  }
  void Write(const QString& name, const LoginFailures& f) override { rows[name] = f; }
};

TEST(LoginThrottle, EachFailureWaitsLongerTenLockAndAnHourForgets) {
  // The wait after n failures in a row.
  const int64_t waits[] = {0, 0, 0, 2, 4, 8, 16, 30, 30, 30, 300, 300};
  for (int32_t n = 0; n < int32_t(std::size(waits)); ++n) EXPECT_EQ(LoginThrottle::WaitAfter(n), waits[n]) << n;

  MemoryStore store;
  const int64_t t0 = 1700000000;
  LoginThrottle throttle(&store);
  for (int i = 0; i < 10; ++i) throttle.Failed("admin", t0);
  EXPECT_TRUE(throttle.Locked("admin", t0 + 10));
  EXPECT_EQ(throttle.SecondsToWait("admin", t0 + 10), 290);
  EXPECT_EQ(throttle.SecondsToWait("op", t0 + 10), 0) << "each name has its own count";
  // A clock set back does not make the lock longer than the lock.
  EXPECT_EQ(throttle.SecondsToWait("admin", t0 - 3600), 300);
  // Kept beyond the program's run: a new throttle reads the store.
  LoginThrottle restarted(&store);
  EXPECT_EQ(restarted.SecondsToWait("admin", t0 + 60), 240);
  // After the lock one more failure locks again; an hour without failures forgets them.
  EXPECT_EQ(restarted.SecondsToWait("admin", t0 + 300), 0);
  restarted.Failed("admin", t0 + 301);
  EXPECT_EQ(restarted.SecondsToWait("admin", t0 + 301), 300);
  EXPECT_EQ(restarted.SecondsToWait("admin", t0 + 301 + LoginThrottle::kForgetSeconds), 0);
  restarted.Failed("admin", t0 + 301 + LoginThrottle::kForgetSeconds);
  EXPECT_EQ(store.rows["admin"].count, 1);
  restarted.Succeeded("admin");
  EXPECT_EQ(store.rows["admin"].count, 0);
}

// Twenty wrong passwords in a row, then the right one: a growing wait per name that the dialog
// counts down with its button disabled (the window is never held), a lock after ten that it
// names, a row in the operation log for every failure (the name and the time, never the
// password), and the right password refused while the name waits.
TEST_F(LoginTest, WrongPasswordsCostAGrowingWaitShownWithoutHoldingTheWindow) {
  SetAdminPassword(u"Secret12");
  int64_t now = 1700000000;
  CdLogin login(base_->Services(), nullptr);
  login.SetClock([&] { return now; });
  login.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
  auto attempt = [&](const char* password) {
    login.NameEdit()->setText("admin");
    login.PasswordEdit()->setText(password);
    QTest::keyClick(login.PasswordEdit(), Qt::Key_Return);
    ASSERT_TRUE(Settled(login));
  };
  int failures = 0;
  for (int i = 0; i < 20; ++i) {
    if (login.SecondsToWait() == 0) {
      const testsupport::WorkStopwatch answered;  // a loaded machine's wait for a processor not counted
      attempt("wrongpass1");
      ++failures;
      EXPECT_LT(answered.ElapsedMs(), 5000) << "the window is not held for the wait";
    }
    const int64_t wait = login.SecondsToWait();
    EXPECT_EQ(wait, LoginThrottle::WaitAfter(std::min(failures, 10))) << "after " << failures << " failures";
    EXPECT_EQ(login.LoginButton()->isEnabled(), wait == 0);
    if (wait == 0) continue;
    if (failures >= 10) {
      EXPECT_EQ(Strip(login), "Too many failed logins for this user: locked for 5:00 more.");
    } else {
      EXPECT_EQ(Strip(login), "The username or password is not correct. The next try is possible in " +
                                  std::to_string(wait) + " s.");
    }
    // While the name waits even its right password is not tried, by Enter or by a click.
    attempt("Secret12");
    QTest::mouseClick(login.LoginButton(), Qt::LeftButton);
    EXPECT_NE(login.result(), IDOK);
    // Another name does not wait for this one.
    login.NameEdit()->setText("op");
    EXPECT_TRUE(login.LoginButton()->isEnabled());
    login.NameEdit()->setText("admin");
    EXPECT_FALSE(login.LoginButton()->isEnabled());
    // The countdown gives the button back once the wait has passed.
    now += wait;
    QTRY_VERIFY_WITH_TIMEOUT(login.LoginButton()->isEnabled(), 5000);
  }
  EXPECT_GE(failures, 11);
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent = '@10422' and sUser = 'admin' and sTime <> '';"),
            std::to_string(failures) + "\n");
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent || sUser || sApp || sIp like '%wrongpass%';"), "0\n");
  // A restart of the program does not end a lock.
  attempt("wrongpass1");
  CdLogin again(base_->Services(), nullptr);
  again.SetClock([&] { return now + 10; });
  again.NameEdit()->setText("admin");
  EXPECT_EQ(again.SecondsToWait(), 290);
  // Once it has passed, the right password logs in and clears the count.
  now += 300;
  QTRY_VERIFY_WITH_TIMEOUT(login.LoginButton()->isEnabled(), 5000);
  attempt("Secret12");
  EXPECT_EQ(login.result(), IDOK);
  EXPECT_EQ(env_.Sql("select count(*) from LoginFailure where sName = 'admin';"), "0\n");
}

// The accounts cannot be read (a damaged settings database): nobody is told a password is wrong,
// and nothing counts as a failed login.
TEST_F(LoginTest, UnreadableAccountsAreSaidAsSuchAndCountNothing) {
  SetAdminPassword(u"Secret12");
  env_.Sql("drop view vUser; alter table User rename to UserGone;");
  CdLogin login(base_->Services(), nullptr);
  login.NameEdit()->setText("admin");
  login.PasswordEdit()->setText("Secret12");
  EXPECT_EQ(login.CheckLogin(), 0);
  EXPECT_EQ(Strip(login),
            "The accounts cannot be read: the settings database is damaged. Start the program again to repair it.");
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent = '@10422';"), "0\n");
}

TEST_F(LoginTest, OverLongInputIsCutAtTheFieldsLimits) {
  SetAdminPassword(u"Secret1");
  CdLogin login(base_->Services(), nullptr);
  login.show();
  login.NameEdit()->setFocus();
  QTest::keyClicks(login.NameEdit(), QString(30, QChar('n')));
  QTest::keyClicks(login.PasswordEdit(), QString(30, QChar('p')));
  EXPECT_EQ(login.NameEdit()->text().size(), kMaxUserNameChars);
  EXPECT_EQ(login.PasswordEdit()->text().size(), kMaxPasswordChars);
  EXPECT_EQ(login.PasswordEdit()->echoMode(), QLineEdit::Password);
}

TEST_F(LoginTest, EscMinimisesAndTheCloseObjectAsksBeforeTheProgramEnds) {
  SetAdminPassword(u"Secret1");
  QWidget host;
  host.show();
  CdLogin login(base_->Services(), &host);
  login.show();
  QTest::keyClick(&login, Qt::Key_Escape);
  EXPECT_TRUE(login.isVisible()) << "Esc leaves the login open";
  EXPECT_EQ(login.result(), 0);

  int asked = 0;
  {
    gui::ScopedDialogAnswerer no([&](QDialog* d) {
      ++asked;
      EXPECT_EQ(d->objectName(), "CdLogout");
      return IDCANCEL;
    });
    login.reject();  // the window system's close asks the same question
    EXPECT_TRUE(login.isVisible());
  }
  {
    gui::ScopedDialogAnswerer yes([&](QDialog*) {
      ++asked;
      return IDOK;
    });
    login.reject();
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(login.result(), IDCANCEL);
}

TEST_F(LoginTest, LoginByIndexLoadsOnlyAnExistingAccount) {
  const UserRecord before = base_->Shell().CurrentUser();
  EXPECT_EQ(CdLogin::LoginByIndex(&base_->Shell(), 0), 0);
  EXPECT_EQ(CdLogin::LoginByIndex(&base_->Shell(), 77), 0);
  EXPECT_EQ(base_->Shell().CurrentUser().iInd, before.iInd);
  EXPECT_EQ(CdLogin::LoginByIndex(&base_->Shell(), 1), 1);
  EXPECT_EQ(text::Utf16ToUtf8(base_->Shell().CurrentUser().sName), "admin");
  EXPECT_EQ(base_->Shell().CurrentUser().iAccountType, 1);
}

// ---------------------------------------------------------------- confirmation and notice

TEST(PictureDialogs, TheConfirmationAnswersOkOrCancelAndTheNoticeEndsByItsClock) {
  App();
  {
    CdLogout ask(nullptr, pic::kExitQuestion, CdLogout::kAsk);
    ask.show();
    EXPECT_EQ(ask.size(), gui::LoadPngImage(pic::kExitQuestion).size());
    ASSERT_TRUE(ask.OkButton()->isVisible());
    QTest::mouseClick(ask.OkButton(), Qt::LeftButton);
    EXPECT_EQ(ask.result(), IDOK);
  }
  for (int way = 0; way < 2; ++way) {
    CdLogout ask(nullptr, pic::kExitQuestion, CdLogout::kAsk);
    ask.show();
    PumpUntil([&] { return ask.Objects().size() == 1; }, 1000);
    if (way == 0) QTest::keyClick(&ask, Qt::Key_Escape);
    if (way == 1) ask.OnGuiEvent(103, 0, 0, 0);  // the close object
    PumpUntil([&] { return !ask.isVisible(); }, 1000);
    EXPECT_EQ(ask.result(), IDCANCEL) << way;
  }
  {
    CdLogout::SetNoticeDuration(300);
    CdLogout notice(nullptr, pic::kRestartNotice, CdLogout::kNotice);
    notice.show();
    EXPECT_FALSE(notice.OkButton()->isVisible());
    EXPECT_TRUE(notice.Objects().empty()) << "a notice has no close object";
    QElapsedTimer t;
    t.start();
    QTest::keyClick(&notice, Qt::Key_Escape);
    QTest::keyClick(&notice, Qt::Key_Return);
    notice.reject();
    EXPECT_TRUE(notice.isVisible()) << "nothing the operator does ends a notice";
    EXPECT_TRUE(PumpUntil([&] { return !notice.isVisible(); }, 3000));
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_EQ(notice.result(), IDCANCEL);
    CdLogout::SetNoticeDuration(CdLogout::kNoticeMs);
  }
  {
    CdLogout missing(nullptr, 9999, CdLogout::kAsk);
    EXPECT_FALSE(missing.HasPicture());
    EXPECT_EQ(missing.FaceRect(), (RECT{}));
    missing.show();
    QTest::mouseClick(missing.OkButton(), Qt::LeftButton);
    EXPECT_EQ(missing.result(), IDOK) << "the dialog still runs";
  }
}

TEST(PictureDialogs, TheNoticeDialogStartsItsWorkerOnceItExistsAndTheWorkerEndsIt) {
  App();
  HWND handle = nullptr;
  HWND seenByWorker = nullptr;
  CConvertNotify wait(pic::kNoticePlain, QStringLiteral("Please wait"), 0, [&] { seenByWorker = handle; }, &handle);
  EXPECT_EQ(wait.windowTitle(), "ConvertNotify");
  EXPECT_FALSE(wait.Button(CConvertNotify::kFinished)->isVisibleTo(&wait));
  EXPECT_EQ(wait.MessageRect().bottom() + 1, wait.height());
  wait.show();
  EXPECT_NE(seenByWorker, nullptr) << "the handle was stored before the worker ran";
  std::thread worker([h = seenByWorker] { PostMessageW(h, WM_CLOSE, 0, 0); });
  worker.join();
  EXPECT_TRUE(PumpUntil([&] { return !wait.isVisible(); }, 2000));

  CConvertNotify ask(pic::kNoticeWithButtons, QStringLiteral("Stop?"), 1, nullptr, nullptr);
  EXPECT_EQ(ask.MessageRect().top(), 37);
  EXPECT_EQ(ask.MessageRect().bottom() + 1, 162);
  // The close object whole, the size of its picture, inside the face's header band; Finished
  // inside the face.
  const QRect close = ask.Button(CConvertNotify::kExit)->geometry();
  EXPECT_EQ(close.size(), gui::LoadPngImage(pic::kCloseNormal).size());
  EXPECT_TRUE(QRect(0, 0, ask.width(), 35).contains(close)) << close.x() << "," << close.y();
  EXPECT_TRUE(ask.rect().contains(ask.Button(CConvertNotify::kFinished)->geometry()));
  ask.show();
  // The Finished button's rounded corners show the footer it sits on, not a colour of their own.
  {
    const QImage shown = ask.grab().toImage();
    const QRect done = ask.Button(CConvertNotify::kFinished)->geometry();
    const QColor footer = shown.pixelColor(done.left() - 4, done.center().y());
    EXPECT_EQ(shown.pixelColor(done.topLeft()), footer) << "a frame around Done";
    EXPECT_EQ(shown.pixelColor(done.bottomRight()), footer) << "a frame around Done";
  }
  QTest::mouseClick(ask.Button(CConvertNotify::kExit), Qt::LeftButton);
  EXPECT_EQ(ask.result(), 1);
  CConvertNotify empty(pic::kNoticeWithButtons, QString(), 1, nullptr, nullptr);
  EXPECT_TRUE(empty.MessageRect().isNull()) << "an empty message has no place to be drawn";
}

// ---------------------------------------------------------------- account rules

TEST(AccountRules, TheChecksComeInTheirOrder) {
  App();
  auto used = [](const QString& n) { return n == "taken" ? NameClash::kSame : NameClash::kNone; };
  struct Case {
    AccountInput in;
    uint32_t string;
    char16_t character;
  } cases[] = {
      {{"", "", "", true, false}, txt::kFieldEmpty, 0},
      {{"a!b", "", "", true, false}, txt::kForbiddenCharacters, u'!'},
      {{"a b~", "", "", true, false}, txt::kForbiddenCharacters, u'~'},  // the set's order, not the text's
      {{"ADMIN", "pw1", "pw1", true, false}, txt::kReservedAdmin, 0},
      {{"admin", "Passw0rd", "Passw0rd", false, true}, 0, 0},  // the built-in administrator itself
      {{"taken", "Passw0rd", "Passw0rd", true, false}, txt::kFieldDuplicated, 0},
      {{"taken", "Passw0rd", "Passw0rd", false, false}, 0, 0},  // editing keeps its own name
      {{"op", "", "Passw0rd", true, false}, txt::kFieldEmpty, 0},
      {{"op", "pw 1", "pw 1", true, false}, txt::kUnknownFormat, 0},
      {{"op", "pw!1", "pw!1", true, false}, txt::kForbiddenCharacters, u'!'},
      {{"op", "Passw0r", "Passw0r", true, false}, txt::kPasswordTooShort, 0},  // seven: too short
      {{"op", "Passw0rd", "", true, false}, txt::kFieldEmpty, 0},
      {{"op", "Passw0rd", "Passw0r", true, false}, txt::kPasswordTooShort, 0},
      {{"op", "Passw0rd", "Passw0rD", true, false}, txt::kPasswordMismatch, 0},
      {{"op", "Abc123xyz", "Abc123xyz", true, false}, 0, 0},
      {{QString(22, 'n'), "Passw0rd", "Passw0rd", true, false}, 0, 0},
      // A direction control in a name would turn the text beside it around wherever it shows.
      {{QString::fromUtf16(u"op\u202Edm"), "Passw0rd", "Passw0rd", true, false}, txt::kForbiddenCharacters, 0x202E},
  };
  for (const Case& c : cases) {
    const AccountProblem p = CheckAccountInput(c.in, used);
    EXPECT_EQ(p.stringId, c.string) << c.in.name.toStdString() << " / " << c.in.password.toStdString();
    EXPECT_EQ(p.character, c.character) << c.in.name.toStdString();
  }
}


// Names that read as another or as nothing: blanks around them, characters that show nothing,
// forms that fold to a name in use (compatibility forms, case) and letters of other scripts
// that look like a name in use (one confusable skeleton) are refused, each with its reason;
// what is left is taken without the blanks around it.
TEST(AccountRules, LookAlikeNamesAreRefusedWithTheirReason) {
  App();
  // The accounts the page holds, compared as the page compares them.
  const QStringList existing = {"taken", QString::fromUtf16(u"Stra\u00DFe"), "file", "guard"};
  QString asked;
  auto used = [&](const QString& n) {
    asked = n;
    NameClash closest = NameClash::kNone;
    for (const QString& e : existing) closest = std::max(closest, CompareAccountNames(n, e));
    return closest;
  };
  struct Case {
    const char16_t* name;
    uint32_t string;
    char16_t character;
  } cases[] = {
      {u"   ", txt::kFieldEmpty, 0},
      {u"\t\u3000\u00A0", txt::kFieldEmpty, 0},  // a tab, an ideographic and a no-break blank
      {u"admin ", txt::kReservedAdmin, 0},
      {u" ADMIN", txt::kReservedAdmin, 0},
      {u"\uFF41\uFF44\uFF4D\uFF49\uFF4E", txt::kReservedAdmin, 0},  // full-width "admin"
      {u"adm\u200Bin", txt::kForbiddenCharacters, 0x200B},           // zero-width space
      {u"ad\u200Dmin", txt::kForbiddenCharacters, 0x200D},           // zero-width joiner
      {u"o\uFEFFp", txt::kForbiddenCharacters, 0xFEFF},              // a byte-order mark
      {u"op\u0007", txt::kForbiddenCharacters, 0x0007},              // a control character
      {u"op\u2028x", txt::kForbiddenCharacters, 0x2028},             // a line separator
      {u"op\u00ADx", txt::kForbiddenCharacters, 0x00AD},             // a soft hyphen
      {u"taken ", txt::kFieldDuplicated, 0},
      {u"TAKEN", txt::kFieldDuplicated, 0},
      {u"\uFF54aken", txt::kFieldDuplicated, 0},  // a full-width "t"
      {u"STRA\u00DFE", txt::kFieldDuplicated, 0},  // case aside, the sharp-s name is in use
      {u"\uFB01le", txt::kFieldDuplicated, 0},    // the ligature "fi"
      // Another script's letters, or a dot laid over the "i"'s own: the built-in administrator...
      {u"\u0430dmin", txt::kReservedAdmin, 0},        // Cyrillic a
      {u"adm\u0456n", txt::kReservedAdmin, 0},        // Cyrillic i
      {u"adm\u0131n", txt::kReservedAdmin, 0},        // dotless i
      {u"\u0410DMIN", txt::kReservedAdmin, 0},        // Cyrillic capital A
      {u"admi\u0307n", txt::kForbiddenCharacters, 0x0307},        // a combining dot on the i
      {u"adm\u0131\u0307n", txt::kForbiddenCharacters, 0x0307},  // ...and on the dotless i
      {u"admin\u3164", txt::kForbiddenCharacters, 0x3164},        // the Hangul filler
      {u"ad\u3164min", txt::kForbiddenCharacters, 0x3164},
      {u"adm\uFE0Fin", txt::kForbiddenCharacters, 0xFE0F},        // a variation selector
      // ...and the other accounts.
      {u"gu\u0430rd", txt::kNameLooksLikeAccount, 0},
      {u"GU\u0410RD", txt::kNameLooksLikeAccount, 0},
      {u"t\u0430k\u0435n", txt::kNameLooksLikeAccount, 0},  // Cyrillic a and e
      {u"\uFF47u\u0430rd", txt::kNameLooksLikeAccount, 0},  // a full-width g beside them
      {u"  new one ", 0, 0},
      {u"\u5F20\u4E09", 0, 0},  // a Chinese name
      {u"Jos\u00E9", 0, 0},      // an accent of its own
      {u"\u0418\u0432\u0430\u043D", 0, 0},  // a Cyrillic name that looks like none in use
  };
  for (const Case& c : cases) {
    const QString name = QString::fromUtf16(c.name);
    SCOPED_TRACE(name.toStdString());
    const AccountProblem p = CheckAccountInput({name, "Passw0rd", "Passw0rd", true, false}, used);
    EXPECT_EQ(p.stringId, c.string);
    EXPECT_EQ(p.character, c.character);
  }
  CheckAccountInput({"  new one ", "Passw0rd", "Passw0rd", true, false}, used);
  EXPECT_EQ(asked, "new one") << "the name is asked about without its blanks";
  // The message names a character that shows nothing by its number.
  EXPECT_TRUE(ForbiddenCharText(0x200B).endsWith("U+200B"));
}
}  // namespace

// ---------------------------------------------------------------- account editor

namespace {

class AccountEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { base_ = com::MakeObject<CBase>(); }
  void TearDown() override { base_.reset(); }
  std::string StripText(CdUserAcct& d) { return text::Utf16ToUtf8(d.Strip()->Text()); }
  void Type(CdUserAcct& d, const char* name, const char* pw, const char* confirm) {
    if (d.Edit(211)->isEnabled()) d.Edit(211)->setText(name);
    d.Edit(212)->setText(pw);
    d.Edit(213)->setText(confirm);
  }
  // Enter in the confirmation field, as an operator ends the form; the store runs on.
  static void PressEnter(CdUserAcct& d) {
    d.setResult(0);
    d.show();
    QTest::keyClick(d.Edit(213), Qt::Key_Return);
  }
  // The dialog's answer once its store (if one started) has come back.
  static int Answer(CdUserAcct& d) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Storing(); }, 60000)) << "the store never came back";
    return d.result();
  }

  LayoutEnv env_;
  ComPtr<CBase> base_;
  std::vector<std::string> boxes_;
  gui::ScopedMessageBoxAnswerer answer_{[this](const gui::MessageBoxRequest& q) {
    boxes_.push_back(q.text.toStdString());
    return IDOK;
  }};
};

TEST_F(AccountEditorTest, ANewAccountIsCheckedThenStoredHashedAndLogged) {
  env_.Sql("insert into UserGroup (iInd, sName, iType) values (3, 'Guests', 2);");
  UserRecord record;
  CdUserAcct editor(
      &base_->OperationLog(), [](const QString& n) { return n == "taken" ? NameClash::kSame : NameClash::kNone; },
      &record, -1);
  EXPECT_EQ(editor.windowTitle(), "Add User Profile");
  ASSERT_EQ(editor.GroupList()->count(), 3);
  EXPECT_EQ(editor.GroupList()->itemText(2), "") << "a group other than 1 or 2 has no text";
  EXPECT_EQ(editor.GroupList()->currentIndex(), 1) << "a new account starts with the fewest rights, not as administrator";
  EXPECT_TRUE(editor.Edit(211)->isEnabled());

  struct Case {
    const char* name;
    const char* pw;
    const char* confirm;
    const char* strip;
    const char* box;
  } refused[] = {
      {"ADMIN", "Abc12345", "Abc12345", "The  'admin'  is a reserved account.", nullptr},
      {"taken", "Abc12345", "Abc12345", "The 'Username' cannot be duplicated.", nullptr},
      {"op", "Abc 123", "Abc 123", "Unknown data format.", nullptr},
      {"op", "Abc!123", "Abc!123", "", "Please don't use characters: !"},
      {"op", "Abc123", "Abc123", "A password needs at least 8 characters.", nullptr},
      {"op", "Abc12345", "Abc12346", "The password does not match.", nullptr},
      {"op\u202Edm", "Abc12345", "Abc12345", "", "Please don't use characters: U+202E"},
  };
  for (const Case& c : refused) {
    boxes_.clear();
    editor.Strip()->ShowText(u"", 0, 1);
    Type(editor, c.name, c.pw, c.confirm);
    EXPECT_FALSE(editor.Save()) << c.name << " " << c.pw;
    if (c.box) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0], c.box);
    } else {
      EXPECT_EQ(StripText(editor), c.strip) << c.name << " " << c.pw;
    }
  }
  EXPECT_EQ(env_.Sql("select count(*) from User;"), "1\n") << "nothing stored meanwhile";

  editor.GroupList()->setCurrentIndex(1);
  Type(editor, "op", "Abc12345", "Abc12345");
  PressEnter(editor);
  ASSERT_EQ(Answer(editor), IDOK) << StripText(editor);
  EXPECT_FALSE(editor.isVisible());
  EXPECT_GT(record.iInd, 1);
  EXPECT_EQ(record.iAccountType, 2);
  EXPECT_EQ(record.sPassword[0], 0) << "the caller keeps no password";
  const std::string row = env_.Sql("select iIndUserGroup, sPassword from User where sName = 'op';");
  EXPECT_EQ(row.rfind("2|pbkdf2-sha256$", 0), 0u) << row;
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent like '%op%';"), "1\n");
  CDbSqlite_User users;
  EXPECT_EQ(users.VerifyLogin(u"op", u"Abc12345"), record.iInd);
  // The rule stands beside the fields.
  auto* rule = editor.findChild<QLabel*>(QStringLiteral("passwordRule"));
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->text(), "8 to 14 letters and digits");
}

TEST_F(AccountEditorTest, EditingAdminKeepsItsNameGroupAndUntouchedPassword) {
  CDbSqlite_User users;
  ASSERT_EQ(users.SetPassword(1, u"Secret1"), 1);
  const std::string before = env_.Sql("select sPassword from User where iInd = 1;");
  UserRecord admin;
  ASSERT_TRUE(CdLogin::LoadUser(1, &admin));
  CdUserAcct editor(&base_->OperationLog(), {}, &admin, 0);
  EXPECT_EQ(editor.windowTitle(), "Update User Profile");
  EXPECT_FALSE(editor.Edit(211)->isEnabled());
  EXPECT_FALSE(editor.GroupList()->isEnabled());
  EXPECT_EQ(editor.GroupList()->currentIndex(), 0);
  EXPECT_TRUE(editor.Edit(212)->text().isEmpty()) << "a stored password is never shown";
  Type(editor, "", "", "");
  PressEnter(editor);
  ASSERT_EQ(Answer(editor), IDOK) << StripText(editor);
  EXPECT_EQ(env_.Sql("select sPassword from User where iInd = 1;"), before);
  Type(editor, "", "New45678", "New45678");
  PressEnter(editor);
  ASSERT_EQ(Answer(editor), IDOK) << StripText(editor);
  EXPECT_EQ(users.VerifyLogin(u"admin", u"New45678"), 1);
}

TEST_F(AccountEditorTest, AFailedWriteIsReportedAndTheDialogStays) {
  env_.Sql("create trigger refuse before insert on User begin select raise(abort, 'read-only'); end;");
  UserRecord record;
  CdUserAcct editor(&base_->OperationLog(), {}, &record, -1);
  Type(editor, "op", "Abc12345", "Abc12345");
  PressEnter(editor);
  EXPECT_NE(Answer(editor), IDOK);
  EXPECT_TRUE(editor.isVisible()) << "the dialog stays for another try";
  EXPECT_TRUE(editor.findChild<QPushButton*>(DlgItemName(IDOK))->isEnabled());
  EXPECT_EQ(StripText(editor), "The account could not be stored. Please try again.");
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent like '%op%';"), "0\n");
}

// The store waits behind another writer of the database: meanwhile the dialog is busy, a second
// Enter, Esc, Cancel and closing change nothing, and IDOK comes only once the row is there.
TEST_F(AccountEditorTest, TheDialogAnswersOnlyOnceTheAccountIsStoredAndStoresItOnce) {
  CppSQLite3DB writer;
  writer.open(text::Utf8ToUtf16(env_.Db()));
  writer.execDML(u"begin immediate;");
  UserRecord record;
  CdUserAcct editor(&base_->OperationLog(), {}, &record, -1);
  Type(editor, "op", "Abc12345", "Abc12345");
  PressEnter(editor);
  ASSERT_TRUE(editor.Storing());
  auto* ok = editor.findChild<QPushButton*>(DlgItemName(IDOK));
  auto* cancel = editor.findChild<QPushButton*>(DlgItemName(IDCANCEL));
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(editor.cursor().shape(), Qt::BusyCursor);
  QTest::keyClick(editor.Edit(213), Qt::Key_Return);
  QTest::keyClick(&editor, Qt::Key_Escape);
  QTest::mouseClick(cancel, Qt::LeftButton);
  editor.close();
  QTest::qWait(50);  // room for anything these set off
  EXPECT_TRUE(editor.Storing());
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.result(), 0);
  EXPECT_EQ(record.iInd, 0) << "nothing told before the row is stored";

  writer.execDML(u"commit;");
  ASSERT_EQ(Answer(editor), IDOK) << StripText(editor);
  EXPECT_FALSE(editor.isVisible());
  EXPECT_EQ(env_.Sql("select count(*) from User where sName = 'op';"), "1\n");
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent like '%op%';"), "1\n");
  EXPECT_EQ(env_.Sql("select iInd from User where sName = 'op';"), std::to_string(record.iInd) + "\n");
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_EQ(editor.cursor().shape(), Qt::ArrowCursor);
}

// A long write elsewhere holds the shared connection: the store goes on a connection of its own.
TEST_F(AccountEditorTest, TheStoreDoesNotQueueBehindTheSharedConnection) {
  UserRecord record;
  CdUserAcct editor(&base_->OperationLog(), {}, &record, -1);
  Type(editor, "op", "Abc12345", "Abc12345");
  ASSERT_NE(SharedDatabase(), nullptr);
  SharedConnectionHolder held;
  PressEnter(editor);
  const int answer = Answer(editor);
  const bool heldThroughStore = held.Release();
  EXPECT_EQ(answer, IDOK) << StripText(editor);
  EXPECT_TRUE(heldThroughStore) << "the store waited for the shared connection";
  EXPECT_EQ(env_.Sql("select count(*) from User where sName = 'op';"), "1\n");
}

// A dialog that goes while its store runs: the store ends, its answer is dropped.
TEST_F(AccountEditorTest, ADialogGoneDuringTheStoreIsNotAnswered) {
  UserRecord record;
  auto editor = std::make_unique<CdUserAcct>(&base_->OperationLog(), [](const QString&) { return NameClash::kNone; },
                                             &record, -1);
  Type(*editor, "op", "Abc12345", "Abc12345");
  PressEnter(*editor);
  ASSERT_TRUE(editor->Storing());
  editor.reset();
  QTest::qWait(50);
  EXPECT_EQ(record.iInd, 0);
  EXPECT_EQ(env_.Sql("select count(*) from User where sName = 'op';"), "1\n") << "the write under way ends";
}

}  // namespace

// ---------------------------------------------------------------- the look, in every language

namespace {

TEST_F(AccountEditorTest, TheDialogsInEveryLanguage) {
  for (const LanguageCase& l : kLanguages) {
    gui::SetLanguage(l.language);
    const std::string tag = l.tag;
    {
      CdLogin first(base_->Services(), nullptr);
      first.show();
      first.Strip()->ShowStringId(10012, 0, 30);
      KeepPicture(first, "login-first-start-" + tag);
    }
    {
      CDbSqlite_User users;
      ASSERT_EQ(users.SetPassword(1, u"Secret1"), 1);
      CdLogin login(base_->Services(), nullptr);
      login.show();
      login.Strip()->ShowStringId(10011, 0, 30);
      KeepPicture(login, "login-" + tag);
      // The longest of the wait texts, as the countdown shows it.
      const QString locked = gui::LoadString(txt::kLoginLocked, "kelGuiLayoutBasic");
      login.Strip()->ShowText(QString(locked).replace("%d", "4").replace("%02d", "59").toStdU16String(), 0, 30);
      KeepPicture(login, "login-locked-" + tag);
      env_.Sql("update User set sPassword = '' where iInd = 1;");
    }
    for (uint32_t picture : {pic::kExitQuestion, pic::kRestartNotice}) {
      CdLogout box(nullptr, picture, picture == pic::kExitQuestion ? CdLogout::kAsk : CdLogout::kNotice);
      box.show();
      KeepPicture(box, "picture-" + std::to_string(picture) + "-" + tag);
    }
    {
      UserRecord record;
      CdUserAcct editor(&base_->OperationLog(), {}, &record, -1);
      editor.show();
      editor.Strip()->ShowStringId(10013, 0, 30);
      KeepPicture(editor, "account-editor-" + tag);
    }
    {
      CConvertNotify wait(pic::kNoticePlain, gui::LoadString(10046, "kelGuiLayoutBasic"), 0, nullptr, nullptr);
      wait.show();
      KeepPicture(wait, "notice-" + tag);
    }
  }
  gui::SetLanguage(gui::Language::English);
}

}  // namespace
