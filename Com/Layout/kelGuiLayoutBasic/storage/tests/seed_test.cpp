#include <sys/stat.h>

#include <filesystem>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/text.h"

using namespace storage_test;

namespace {
const char* kTables[] = {"ChlId",     "DevGroup",     "Device",     "EmapDevice", "EventCaps", "LiveChl",
                         "Log",       "LogType",      "MultiMonitor", "RateCtrlType", "ScheduleRecord", "SysEnv",
                         "User",      "UserGroup",    "VideoCodec"};
const char* kViews[] = {"vDevice", "vLiveChl", "vUser", "vLog", "vLogDesc", "vCameraEvent_new"};
}  // namespace

class SeedTest : public StorageTest {};

TEST_F(SeedTest, FreshDataFolderGetsEveryTableAndView) {
  std::string tables = Sqlite3(dbPath, "select name from sqlite_master where type='table' order by name");
  for (const char* t : kTables) EXPECT_NE(tables.find(std::string(t) + "\n"), std::string::npos) << t;
  std::string views = Sqlite3(dbPath, "select name from sqlite_master where type='view' order by name");
  for (const char* v : kViews) EXPECT_NE(views.find(std::string(v) + "\n"), std::string::npos) << v;

  struct stat st {};
  ASSERT_EQ(stat(dbPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(storage::DataFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SeedTest, SeedRows) {
  struct {
    const char* sql;
    const char* expect;
  } cases[] = {
      {"select group_concat(iTypeID) from (select iTypeID from LogType order by iTypeID)", "1000,2000,3000,4000,5000\n"},
      {"select count(*), min(iId), max(iId), sum(bUsed) from ChlId", "32|1|32|0\n"},
      {"select count(*), min(iInd), max(iInd), sum(iIndDevice) from LiveChl", "33|1|33|0\n"},
      {"select iInd, sName, bDel from DevGroup", "1|Default|0\n"},
      {"select iInd, iIndUserGroup, sName, sPassword from User", "1|1|admin|\n"},
      {"select group_concat(sName) from VideoCodec", "H.264,MPEG4,MJPEG,H.265\n"},
      {"select group_concat(sName) from RateCtrlType", "CBR,VBR\n"},
      {"select Value from SysEnv where Name='EncryptionPw'", "blue lanterns\n"},
      {"select count(*) from SysEnv where Name in ('SystemName','LanguageType','MaxLiveChannels','SelectedLayoutIndex',"
       "'EmapBkImageFile','SnapshotAutoSave','EnableEncryption','EncryptionPw','ExportEncryptionPath','StorageFolder',"
       "'VideoExportFolder','SnapshotFolder')",
       "12\n"},
      {"select length(Value) from SysEnv where Name='PlaySndState'", "35\n"},
  };
  for (auto& c : cases) EXPECT_EQ(Sqlite3(dbPath, c.sql), c.expect) << c.sql;
  // The per-user folders are the user's, not the build machine's.
  EXPECT_EQ(Sqlite3(dbPath, "select Value from SysEnv where Name='StorageFolder'"),
            storage::DefaultUserFolder("Record") + "\n");
}

TEST_F(SeedTest, DeviceViewHasTheTwentyOneColumnsOfItsReader) {
  auto db = SharedDatabase();
  std::vector<std::string> names;
  for (auto q = db->execQuery(u"select name from pragma_table_info('vDevice')"); !q.eof(); q.nextRow())
    names.push_back(q.getUtf8Field(0));
  ASSERT_EQ(names.size(), 21u);
  // The positions the device data manager relies on.
  EXPECT_EQ(names[0], "iInd");
  EXPECT_EQ(names[1], "iIndDeviceGroup");
  EXPECT_EQ(names[6], "sUniqID");
  EXPECT_EQ(names[7], "sName");
  EXPECT_EQ(names[9], "sIp");
  EXPECT_EQ(names[10], "sPort");
  EXPECT_EQ(names[11], "sLoginAcct");
  EXPECT_EQ(names[12], "sLoginPwd");
  EXPECT_EQ(names[14], "sModalName");
  EXPECT_EQ(names[19], "iIndHttpApiType");
  EXPECT_EQ(names[20], "iChlId");
}

TEST_F(SeedTest, ExistingDatabaseIsKept) {
  Sqlite3(dbPath, "update SysEnv set Value='Mine' where Name='SystemName'");
  std::string err;
  ASSERT_TRUE(storage::EnsureSystemDatabase(&err)) << err;
  EXPECT_EQ(Sqlite3(dbPath, "select Value from SysEnv where Name='SystemName'"), "Mine\n");
}

TEST(SeedFolder, MissingSeedIsAClearError) {
  TempFolder t;
  ScopedEnv home("TRELO_HOME", t.file("home").c_str());
  ScopedEnv prog("TRELO_PROGRAM_DIR", t.file("nowhere").c_str());
  std::string err;
  EXPECT_FALSE(storage::EnsureSystemDatabase(&err));
  EXPECT_NE(err.find("seed"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(storage::SystemDatabasePath()));
  // Nothing half-made is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(t.file("home"))) (void)e, ++files;
  EXPECT_EQ(files, 0);
}

TEST(SeedFolder, DataFolderFollowsXdgDataHome) {
  TempFolder t;
  ScopedEnv home("TRELO_HOME", nullptr);
  ScopedEnv xdg("XDG_DATA_HOME", t.path().c_str());
  EXPECT_EQ(storage::DataFolder(), t.path() + "/Corvane/Trelo");
  EXPECT_EQ(storage::SystemDatabasePath(), t.path() + "/Corvane/Trelo/TreloSys.db");
}
