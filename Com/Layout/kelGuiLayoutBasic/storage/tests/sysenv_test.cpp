#include <filesystem>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/text.h"

using namespace storage_test;

class SysEnvTest : public StorageTest {
 protected:
  int Rows() { return std::stoi(Sqlite3(dbPath, "select count(*) from SysEnv")); }
};

TEST_F(SysEnvTest, LoadOnTheSeedAddsNothingAndReadsEveryKey) {
  int before = Rows();
  CDbSqlite_SysEnv env;
  env.systemName = u"changed";
  EXPECT_EQ(env.Load(), 0);
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(env.systemName, u"Trelo Lite");
  EXPECT_EQ(env.encryptionPw, u"blue lanterns");
  EXPECT_EQ(env.webServerPort, 8888);
  EXPECT_EQ(env.playSndState, std::u16string(35, u'3'));
  EXPECT_EQ(env.pageSwitcherLeft, -1);
  EXPECT_EQ(env.storageFolder, text::Utf8ToUtf16(folder.path() + "/CorvaneTrelo/Record"));
}

TEST_F(SysEnvTest, EmptyTableGetsExactlyTheTenDefaultRowsOnce) {
  Sqlite3(dbPath, "delete from SysEnv");
  CDbSqlite_SysEnv env;
  env.Load();
  EXPECT_EQ(Sqlite3(dbPath, "select Name, typeof(Value), Value from SysEnv order by iInd"),
            "HardwareAccel|integer|1\n"
            "WebServerPort|integer|8888\n"
            "EnvSettingFile|text|" + storage::DesktopFolder() + "/trelo_setting.env\n"
            "PageSwitcherSetting|text|{}\n"
            "ViewLayoutPageIndex|text|[]\n"
            "PlaySndState|text|33333333333333333333333333333333333\n"
            "AutoUpgrade|integer|1\n"
            "MaxRecSize|integer|0\n"
            "RecPercentageToOverwrite|integer|80\n"
            "RecordingOverwrite|integer|1\n");
  CDbSqlite_SysEnv again;
  again.Load();
  EXPECT_EQ(Rows(), 10);
  EXPECT_EQ(again.systemName, u"Trelo Lite");  // constructor default kept
}

TEST_F(SysEnvTest, RowsAreReadWithoutRegardToCase) {
  struct {
    const char* sql;
    int32_t CDbSqlite_SysEnv::*member;
    int32_t expect;
  } cases[] = {
      {"update SysEnv set Value='1033' where Name='LanguageType'", &CDbSqlite_SysEnv::languageType, 1033},
      {"insert into SysEnv(Name, Value) values ('HARDWAREACCEL', '0')", &CDbSqlite_SysEnv::hardwareAccel, 0},
      {"update SysEnv set Value='12abc' where Name='MaxRecSize'", &CDbSqlite_SysEnv::maxRecSize, 12},
      {"update SysEnv set Value='abc' where Name='WebServerPort'", &CDbSqlite_SysEnv::webServerPort, 0},
      {"update SysEnv set Value='-5' where Name='SelectedLayoutIndex'", &CDbSqlite_SysEnv::selectedLayoutIndex, -5},
  };
  for (auto& c : cases) {
    Sqlite3(dbPath, c.sql);
    CDbSqlite_SysEnv env;
    env.Load();
    EXPECT_EQ(env.*c.member, c.expect) << c.sql;
  }
}

TEST_F(SysEnvTest, LanguageZeroIsTheSystemLanguage) {
  ScopedEnv lang("LANG", "zh_TW.UTF-8");
  ScopedEnv all("LC_ALL", nullptr);
  ScopedEnv msg("LC_MESSAGES", nullptr);
  CDbSqlite_SysEnv env;
  env.Load();
  EXPECT_EQ(env.languageType, 1028);
}

TEST_F(SysEnvTest, PageSwitcherSetting) {
  struct {
    const char16_t* value;
    int32_t left, top;
  } cases[] = {{u"{}", -1, -1},
               {u"{\"wnd_left\":10,\"wnd_top\":20}", 10, 20},
               {u"{\"wnd_left\":10}", 10, -1},
               {u"not json", -1, -1},
               {u"", -1, -1}};
  for (auto& c : cases) {
    CDbSqlite_SysEnv env;
    env.pageSwitcherValue3 = 7;
    env.ParsePageSwitcherSetting(c.value);
    EXPECT_EQ(env.pageSwitcherLeft, c.left) << text::Utf16ToUtf8(c.value);
    EXPECT_EQ(env.pageSwitcherTop, c.top);
    EXPECT_EQ(env.pageSwitcherValue3, 0);
  }
}

TEST_F(SysEnvTest, SettersStoreTextExactlyAndInsertMissingKeys) {
  CDbSqlite_SysEnv env;
  const std::u16string tricky = u"it's \"x\";-- '); DROP TABLE SysEnv;-- 中文 😀";
  std::string tablesBefore = Sqlite3(dbPath, ".tables");
  EXPECT_EQ(env.SetStringValue(tricky.c_str(), u"EncryptionPw"), 1);
  EXPECT_EQ(env.SetStringValue(tricky.c_str(), u"BrandNewKey"), 1);
  EXPECT_EQ(env.SetIntValue(42, u"AnotherNewKey"), 1);
  EXPECT_EQ(env.SetInt(7, u"ThirdKey"), 1);
  EXPECT_EQ(Sqlite3(dbPath, "select Value from SysEnv where Name in ('EncryptionPw','BrandNewKey') order by Name",
                    {"-json"}),
            "[{\"Value\":\"it's \\\"x\\\";-- '); DROP TABLE SysEnv;-- 中文 😀\"},\n"
            "{\"Value\":\"it's \\\"x\\\";-- '); DROP TABLE SysEnv;-- 中文 😀\"}]\n");
  EXPECT_EQ(Sqlite3(dbPath, "select Name, Value from SysEnv where Name in ('AnotherNewKey','ThirdKey') order by Name"),
            "AnotherNewKey|42\nThirdKey|7\n");
  EXPECT_EQ(Sqlite3(dbPath, ".tables"), tablesBefore);
  // A second write updates the one row.
  EXPECT_EQ(env.SetIntValue(43, u"AnotherNewKey"), 1);
  EXPECT_EQ(Sqlite3(dbPath, "select count(*), max(Value) from SysEnv where Name='AnotherNewKey'"), "1|43\n");
  CDbSqlite_SysEnv reread;
  reread.Load();
  EXPECT_EQ(reread.encryptionPw, tricky);
}

TEST_F(SysEnvTest, WritesFailWhenClosed) {
  CloseSharedDatabase();
  CDbSqlite_SysEnv env;
  EXPECT_EQ(env.SetIntValue(1, u"MaxRecSize"), 0);
  EXPECT_EQ(env.Load(), 0);
  EXPECT_EQ(env.systemName, u"Trelo Lite");
}

TEST(CreateDirectoryPath, CreatesEachLevelAndStopsAtAnEmptyPart) {
  TempFolder t;
  CreateDirectoryPath(text::Utf8ToUtf16(t.path() + "/a/b/c").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(t.path() + "/a/b/c"));
  CreateDirectoryPath(text::Utf8ToUtf16(t.path() + "/x//y").c_str());
  EXPECT_TRUE(std::filesystem::is_directory(t.path() + "/x"));
  EXPECT_FALSE(std::filesystem::exists(t.path() + "/x/y"));
}
