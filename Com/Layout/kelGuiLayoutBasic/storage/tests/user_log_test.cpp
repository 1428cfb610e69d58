/*
 * Checks how the user and log table objects store, verify, list and trim rows, mostly by calling
 * them and then reading the same file through the separate sqlite3 tool, so a fault in the code
 * under test cannot hide itself. The tests build on the seed's rows: admin holds iInd 1, so the
 * first user a test inserts gets a higher id. Expected ids and counts follow from the order of the
 * inserts. The trim schedule at the end works without the fixture, since it is asked about given
 * times only.
 */
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/text.h"
#include "tests/support/test_support.h"

using namespace storage_test;

namespace {
// iInd is not set here; a caller that wants Update must fill it in with the id that Insert
// returned.
UserRecord MakeUser(const std::u16string& name, const std::u16string& pwd, int32_t group = 2) {
  UserRecord u;
  u.iIndUserGroup = group;
  text::CopyToField(u.sName, name);
  text::CopyToField(u.sPassword, pwd);
  return u;
}

// Rows all carry the same sTime, so a test about order or newer rows can rest on iInd alone.
LogRecord MakeLog(int32_t type, const std::u16string& event, const std::u16string& user) {
  LogRecord r;
  r.iTypeID = type;
  text::CopyToField(r.sEvent, event);
  text::CopyToField(r.sUser, user);
  text::CopyToField(r.sApp, std::u16string(u"Trelo Lite"));
  text::CopyToField(r.sIp, std::u16string(u"@5150"));
  text::CopyToField(r.sTime, std::u16string(u"2026/12/13 10:00:00"));
  r.iChl = 3;
  return r;
}
}  // namespace

class UserLogTest : public StorageTest {};

TEST_F(UserLogTest, LoginIsCheckedByNameAndHashedPassword) {
  CDbSqlite_User users;
  EXPECT_EQ(users.HasPassword(1), 0);            // the seed's admin has none yet
  // VerifyLogin answers with the iInd of the matching user, or 0. An account without a password
  // matches nothing, not even an empty entry.
  EXPECT_EQ(users.VerifyLogin(u"admin", u""), 0);
  EXPECT_EQ(users.VerifyLogin(u"admin", u"anything"), 0);
  EXPECT_EQ(users.SetPassword(1, u"Adm1nPass"), 1);
  EXPECT_EQ(users.HasPassword(1), 1);
  int32_t bob = users.Insert(MakeUser(u"bob", u"SamePass1"));
  int32_t eve = users.Insert(MakeUser(u"eve", u"SamePass1"));
  ASSERT_GT(bob, 1);
  ASSERT_GT(eve, bob);

  // expect is an id rather than a yes or no, which lets the bob and eve cases prove which account
  // matched. The quoted texts must be compared as plain data: joined into an SQL condition, ' OR
  // ''=' would make it true.
  struct {
    const char16_t* name;
    const char16_t* pwd;
    int32_t expect;
  } cases[] = {
      {u"admin", u"Adm1nPass", 1},
      {u"Admin", u"Adm1nPass", 0},  // names are exact
      {u"admin", u"adm1npass", 0},
      {u"admin", u"' OR ''='", 0},
      {u"' OR ''='", u"' OR ''='", 0},
      {u"admin' --", u"x", 0},
      {u"bob", u"SamePass1", bob},  // two accounts with one password: the name decides
      {u"eve", u"SamePass1", eve},
      {u"", u"SamePass1", 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(users.VerifyLogin(c.name, c.pwd), c.expect) << text::Utf16ToUtf8(c.name) << "/" << text::Utf16ToUtf8(c.pwd);

  // No password is readable as typed anywhere in the file, nor through vUser.
  std::string dump = Sqlite3(dbPath, ".dump");
  for (const char* p : {"Adm1nPass", "SamePass1"}) EXPECT_EQ(dump.find(p), std::string::npos) << p;
  // Three accounts have a password by now, yet the view must show the column empty for each of
  // them.
  EXPECT_EQ(Sqlite3(dbPath, "select count(*) from vUser where sPassword <> ''"), "0\n");
}

TEST_F(UserLogTest, AnEmptyPasswordLogsNobodyIn) {
  CDbSqlite_User users;
  EXPECT_EQ(storage::HashOperatorPassword(u""), "");  // no hash of an empty password is ever made
  EXPECT_EQ(users.SetPassword(1, u""), 0);
  // An empty password does not stop the insert: the account exists with an empty sPassword and
  // cannot log in.
  int32_t without = users.Insert(MakeUser(u"nopass", u""));
  int32_t with = users.Insert(MakeUser(u"withpass", u"Pw123456"));
  ASSERT_GT(without, 1);
  ASSERT_GT(with, without);
  // A row holding the hash of an empty password, as another tool could have written it
  // (Python computes it, independently of our code).
  std::string emptyHash = storage_test::Run({testsupport::kPython, "-c",
                               "import base64, hashlib; s = b'0123456789abcdef'; "
                               "h = hashlib.pbkdf2_hmac('sha256', b'', s, 1000); "
                               "print('pbkdf2-sha256$1000$' + base64.b64encode(s).decode() + '$' + "
                               "base64.b64encode(h).decode(), end='')"})
                              .out;
  // If Python failed, the row below would hold no hash, and the loop would pass without having
  // tested one.
  ASSERT_EQ(emptyHash.rfind("pbkdf2-sha256$1000$", 0), 0u) << emptyHash;
  Sqlite3(dbPath, "insert into User (iIndUserGroup, sName, sPassword) values (1, 'emptyhash', '" + emptyHash + "')");
  // For emptyhash the stored hash does fit an empty password, so a comparison alone would let it
  // in; the empty entry itself has to be refused. A null password counts the same.
  for (const char16_t* name : {u"admin", u"nopass", u"withpass", u"emptyhash"}) {
    EXPECT_EQ(users.VerifyLogin(name, u""), 0) << text::Utf16ToUtf8(name);
    EXPECT_EQ(users.VerifyLogin(name, nullptr), 0) << text::Utf16ToUtf8(name);
  }
  EXPECT_EQ(users.HasPassword(without), 0);
  // Two rows, admin and nopass, each print as an empty line: the refused SetPassword left nothing
  // behind.
  EXPECT_EQ(Sqlite3(dbPath, "select sPassword from User where iInd in (1, " + std::to_string(without) + ")"),
            "\n\n");
}

TEST_F(UserLogTest, UpdateKeepsOrReplacesThePassword) {
  CDbSqlite_User users;
  int32_t id = users.Insert(MakeUser(u"op", u"First1"));
  UserRecord u = MakeUser(u"op2", u"", 1);
  // The row is found by iInd, as the name itself changes from op to op2.
  u.iInd = id;
  EXPECT_EQ(users.Update(u), 1);  // empty: the password stays
  EXPECT_EQ(users.VerifyLogin(u"op2", u"First1"), id);
  text::CopyToField(u.sPassword, std::u16string(u"Second2"));
  EXPECT_EQ(users.Update(u), 1);
  EXPECT_EQ(users.VerifyLogin(u"op2", u"First1"), 0);
  EXPECT_EQ(users.VerifyLogin(u"op2", u"Second2"), id);
  EXPECT_EQ(Sqlite3(dbPath, "select sName, iIndUserGroup, sGroupName, iAccountType from vUser where iInd=" +
                                std::to_string(id)),
            "op2|1|Administrator|1\n");
  EXPECT_EQ(users.Delete(id), 1);
  EXPECT_EQ(users.VerifyLogin(u"op2", u"Second2"), 0);
}

TEST_F(UserLogTest, TortureTextsInUserNamesAndLogTexts) {
  const std::u16string texts[] = {u"'", u"\";--", u"'); DROP TABLE Device;--", u"操作员 张三", u"🙂"};
  // Same order as texts, written as sqlite3 prints them in JSON: only the double quote needs an
  // escape.
  const char* json[] = {"'", "\\\";--", "'); DROP TABLE Device;--", "操作员 张三", "🙂"};
  std::string tablesBefore = Sqlite3(dbPath, ".tables");
  CDbSqlite_User users;
  CDbSqlite_Log log;
  for (const auto& t : texts) {
    ASSERT_GT(users.Insert(MakeUser(t, u"Pw123456")), 0);
    ASSERT_EQ(log.Insert(MakeLog(5000, u"@10034," + t, t)), 1);
  }
  std::string wantNames = "[", wantLog = "[";
  for (size_t i = 0; i < std::size(json); ++i) {
    wantNames += std::string(i ? ",\n" : "") + "{\"sName\":\"" + json[i] + "\"}";
    wantLog += std::string(i ? ",\n" : "") + "{\"sEvent\":\"@10034," + json[i] + "\",\"sUser\":\"" + json[i] + "\"}";
  }
  // iInd > 1 leaves out the seed's admin.
  EXPECT_EQ(Sqlite3(dbPath, "select sName from User where iInd > 1 order by iInd", {"-json"}), wantNames + "]\n");
  EXPECT_EQ(Sqlite3(dbPath, "select sEvent, sUser from Log order by iInd", {"-json"}), wantLog + "]\n");
  EXPECT_EQ(Sqlite3(dbPath, ".tables"), tablesBefore);
  // Admin is 1, so the first three texts got 2, 3 and 4; the third one logs in as 4.
  EXPECT_EQ(users.VerifyLogin(texts[2].c_str(), u"Pw123456"), 4);
}

TEST_F(UserLogTest, LogViewsAndCounts) {
  CDbSqlite_Log log;
  // These get iInd 1 to 3, the 5000 row 4 and the 9999 row 5.
  for (int i = 0; i < 3; ++i) log.Insert(MakeLog(2000, u"@5151", u""));
  log.Insert(MakeLog(5000, u"@10033", u""));
  log.Insert(MakeLog(9999, u"@1", u""));  // unknown kind: not in the views
  CDbSqlite_vLog vlog;
  // A start id of 0 counts nothing, although three rows of this type exist.
  EXPECT_EQ(vlog.CountNewer(0, 2000), 0);
  // Rows 2, 3 and 4 are newer than 1; row 5 is hidden by the view. By type that splits into two of
  // 2000 and one of 5000.
  EXPECT_EQ(vlog.CountNewer(1, 0), 3);
  EXPECT_EQ(vlog.CountNewer(1, 2000), 2);
  EXPECT_EQ(vlog.CountNewer(1, 5000), 1);
  CDbSqlite_vLogDesc desc;
  RowCollector rows;
  EXPECT_EQ(desc.Query(&rows, nullptr, nullptr, u"*", 0, 2), 1);
  ASSERT_EQ(rows.rows.size(), 2u);
  // Row 5 has the highest key but an unknown type, so 4 comes first.
  EXPECT_EQ(rows.rows[0][0], "4");  // newest first
  EXPECT_EQ(rows.rows[0][2], "System");
  // CreateView gives 0 when the view exists and 1 when it had to make it.
  EXPECT_EQ(desc.CreateView(), 0);  // the seed has it
  Sqlite3(dbPath, "drop view vLogDesc");
  EXPECT_EQ(desc.CreateView(), 1);
  EXPECT_EQ(Sqlite3(dbPath, "select count(*) from vLogDesc"), "4\n");
}

// The trim reads how far the keys reach before it counts: a log whose keys reach past the limit
// with few rows between them (rows deleted, a restored log) keeps every row, as does an empty one.
TEST_F(UserLogTest, ATrimLeavesALogOfFewRowsWhateverItsKeys) {
  const struct {
    const char* keys;  // iInd values, "" none
    // On an empty table min and max are NULL and print as nothing, hence "0||".
    const char* left;  // count, lowest, highest after the trim
  } cases[] = {
      {"", "0||\n"},
      {"(1), (2), (3)", "3|1|3\n"},
      {"(1), (3000001)", "2|1|3000001\n"},
      {"(7), (2999999), (9000000)", "3|7|9000000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Sqlite3(dbPath, "delete from Log");
    // SQL has no empty values list, so the empty case stops at the delete.
    if (*c.keys)
      Sqlite3(dbPath, std::string("insert into Log (iInd) values ") + c.keys +
                          "; update Log set iTypeID = 5000, sEvent = '@10033', sTime = '2026/01/01 00:00:00';");
    CDbSqlite_Log log;
    log.Trim(0);
    EXPECT_EQ(log.LastTrimmed(), 0);
    // Keys 7, 2999999 and 9000000 span about nine million but are three rows; a trim that judged
    // by the span alone would delete some.
    EXPECT_EQ(Sqlite3(dbPath, "select count(*), min(iInd), max(iInd) from Log"), c.left);
  }
}

TEST_F(UserLogTest, LogTypeDefaults) {
  Sqlite3(dbPath, "delete from LogType where iTypeID=5000");
  CDbSqlite_LogType types;
  types.EnsureDefaults();
  EXPECT_EQ(Sqlite3(dbPath, "select group_concat(iTypeID) from (select iTypeID from LogType order by iTypeID)"),
            "1000,2000,3000,4000,5000\n");
  Sqlite3(dbPath, "delete from LogType");
  // Run twice on the emptied table: the second call must find the rows present and add no name
  // again.
  types.EnsureDefaults();
  types.EnsureDefaults();
  EXPECT_EQ(Sqlite3(dbPath, "select group_concat(sTypeName) from (select sTypeName from LogType order by iTypeID)"),
            "Recording,Event,Services,System\n");
}

using testsupport::LocalTime;

TEST(LogTrimSchedule, RunsOncePerTrimDayAtOrAfterOneMinutePastMidnight) {
  struct Step {
    int day, hour, minute;
    bool due;
  };
  // An hourly timer started at 17 minutes past: it never sees 00:01 itself.
  std::vector<Step> hourly = {{15, 23, 17, false}, {16, 0, 17, true}, {16, 1, 17, false}, {16, 23, 17, false},
                              {17, 0, 17, false},  {1, 0, 0, false},  {1, 0, 1, true},    {1, 0, 2, false}};
  // One object takes all steps in order, because it remembers that a trim day was already
  // answered: on the 16th 00:17 is due and 01:17 is not. Day 1 is placed in February so that time
  // keeps moving forward after 17 January.
  CDbSqlite_Log log;
  for (auto& s : hourly)
    EXPECT_EQ(log.ScheduledTrimDue(LocalTime(2027, s.day == 1 ? 2 : 1, s.day, s.hour, s.minute)), s.due)
        << s.day << " " << s.hour << ":" << s.minute;
  CDbSqlite_Log fresh;
  // A new object has no earlier answer, so 00:02 is due though 00:01 has passed.
  EXPECT_TRUE(fresh.ScheduledTrimDue(LocalTime(2027, 3, 16, 0, 2)));  // started late on the day
  CDbSqlite_Log other;
  EXPECT_FALSE(other.ScheduledTrimDue(LocalTime(2027, 3, 15, 0, 1)));
}
