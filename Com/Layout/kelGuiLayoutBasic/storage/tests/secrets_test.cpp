#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "Com/Layout/kelGuiLayoutBasic/storage/account_names.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/text.h"

using namespace storage_test;

TEST(OperatorPasswords, HashAndVerify) {
  std::string h1 = storage::HashOperatorPassword(u"Secret9");
  std::string h2 = storage::HashOperatorPassword(u"Secret9");
  ASSERT_EQ(h1.rfind("pbkdf2-sha256$", 0), 0u);
  EXPECT_NE(h1, h2);  // salted
  EXPECT_EQ(h1.find("Secret9"), std::string::npos);
  EXPECT_TRUE(storage::VerifyOperatorPassword(u"Secret9", h1));
  EXPECT_TRUE(storage::VerifyOperatorPassword(u"Secret9", h2));
  const std::u16string wrong[] = {u"secret9", u"Secret", u"Secret99", u""};
  for (auto& w : wrong) EXPECT_FALSE(storage::VerifyOperatorPassword(w, h1));
  const std::string malformed[] = {"", "Secret9", "pbkdf2-sha256$", "pbkdf2-sha256$10$AAAA$AAAA",
                                   "pbkdf2-sha256$x$AAAA$AAAA", h1.substr(0, h1.size() - 4)};
  for (auto& m : malformed) EXPECT_FALSE(storage::VerifyOperatorPassword(u"Secret9", m)) << m;
  // What the login cannot check is not usable either, and what it can, is.
  for (auto& m : malformed) EXPECT_FALSE(storage::OperatorPasswordHashUsable(m)) << m;
  EXPECT_TRUE(storage::OperatorPasswordHashUsable(h1));
  EXPECT_FALSE(storage::OperatorPasswordHashUsable("pbkdf2-sha256$garbage"));
  EXPECT_TRUE(storage::IsOperatorPasswordHash("pbkdf2-sha256$garbage")) << "a password was set all the same";
}

class CameraSecretTest : public ::testing::Test {
 protected:
  void SetUp() override { storage::ForgetCameraKey(); }
  void TearDown() override { storage::ForgetCameraKey(); }
  TempFolder a, b;
};

TEST_F(CameraSecretTest, SealedWithAnInstallationKey) {
  ScopedEnv home("TRELO_HOME", a.path().c_str());
  const std::u16string pwd = u"摄像机-pass'\"";
  auto sealed = storage::SealCameraPassword(pwd);
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(storage::IsSealedCameraPassword(*sealed));
  EXPECT_NE(*storage::SealCameraPassword(pwd), *sealed);  // fresh nonce each time
  EXPECT_EQ(storage::OpenCameraPassword(*sealed), pwd);
  struct stat st {};
  ASSERT_EQ(stat(storage::CameraKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  // Older clear texts pass; damaged sealed texts do not open.
  EXPECT_EQ(storage::OpenCameraPassword(u"legacy"), u"legacy");
  std::u16string damaged = *sealed;
  damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == u'A' ? u'B' : u'A';
  EXPECT_FALSE(storage::OpenCameraPassword(damaged));
  EXPECT_FALSE(storage::OpenCameraPassword(u"enc1:***"));
  EXPECT_EQ(storage::SealCameraPassword(u""), u"");

  // Another installation's key does not open it, and reading creates no key.
  storage::ForgetCameraKey();
  ScopedEnv other("TRELO_HOME", b.path().c_str());
  EXPECT_FALSE(storage::OpenCameraPassword(*sealed));
  EXPECT_FALSE(std::filesystem::exists(storage::CameraKeyPath()));
}

TEST_F(CameraSecretTest, WidenedKeyFileIsNarrowedAgain) {
  ScopedEnv home("TRELO_HOME", a.path().c_str());
  auto sealed = storage::SealCameraPassword(u"x");
  ASSERT_TRUE(sealed);
  chmod(storage::CameraKeyPath().c_str(), 0644);
  storage::ForgetCameraKey();
  EXPECT_EQ(storage::OpenCameraPassword(*sealed), u"x");
  struct stat st {};
  ASSERT_EQ(stat(storage::CameraKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CameraSecretTest, NoKeyNoStore) {
  ScopedEnv home("TRELO_HOME", a.file("missing/folder").c_str());
  EXPECT_FALSE(storage::SealCameraPassword(u"pw"));
}

// ---------------------------------------------------------------- account names

// The login window's rule and the look of a name, over the characters that deceive.
TEST(AccountNames, WhatTheLoginTakesAndWhatLooksAlike) {
  const struct {
    const char16_t* name;
    bool login;        // LoginTakesName
    char16_t hidden;   // FirstHiddenChar
    const char16_t* looksLike;  // a name of the same skeleton, or null
  } cases[] = {
      {u"admin", true, 0, u"ADMIN"},
      {u"\u0430dmin", true, 0, u"admin"},      // Cyrillic a
      {u"adm\u0456n", true, 0, u"admin"},      // Cyrillic i
      {u"adm\u0131n", true, 0, u"admin"},      // dotless i
      {u"\uFF41dmin", true, 0, u"admin"},      // full-width a
      {u"admi\u0307n", true, 0x0307, nullptr},  // a dot that hides in the i's own
      {u"admin\u3164", true, 0x3164, nullptr},  // the Hangul filler: a letter to the login window
      {u"ad\u200Bmin", false, 0x200B, nullptr},  // zero-width space
      {u"ad\u202Emin", false, 0x202E, nullptr},  // a direction control
      {u"ad\nmin", false, u'\n', nullptr},
      {u"", false, 0, nullptr},
      {u"nnnnnnnnnnnnnnnnnnnnnn", true, 0, nullptr},    // 22
      {u"nnnnnnnnnnnnnnnnnnnnnnn", false, 0, nullptr},  // 23
      {u"\u5F20\u4E09", true, 0, nullptr},
      {u" admin ", true, 0, u"admin"},  // the blanks around a name are not part of its look
  };
  for (const auto& c : cases) {
    const std::u16string name(c.name);
    SCOPED_TRACE(text::Utf16ToUtf8(name));
    EXPECT_EQ(storage::LoginTakesName(name), c.login);
    EXPECT_EQ(storage::FirstHiddenChar(name), c.hidden);
    if (c.looksLike) {
      EXPECT_EQ(storage::AccountNameSkeleton(name), storage::AccountNameSkeleton(c.looksLike));
    }
  }
  EXPECT_NE(storage::AccountNameSkeleton(u"admin"), storage::AccountNameSkeleton(u"admins"));
  EXPECT_NE(storage::AccountNameSkeleton(u"\u5F20\u4E09"), storage::AccountNameSkeleton(u"\u5F20\u56DB"));
  EXPECT_EQ(storage::AccountNameKey(u"\t STRA\u00DFE\u3000"), storage::AccountNameKey(u"strasse"));
}
