#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "common/sqlite/CppSQLite3.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The wrapper takes its file names in UTF-16.
struct TempDir : testsupport::TempDir {
  std::u16string file(const char* name) const { return (fs::path(path()) / name).u16string(); }
};

}  // namespace

TEST(SqliteWrapper, CodeNames) {
  struct {
    int code;
    const char* name;
  } cases[] = {{0, "SQLITE_OK"},        {5, "SQLITE_BUSY"},      {25, "SQLITE_RANGE"},
               {26, "UNKNOWN_ERROR"},   {100, "SQLITE_ROW"},     {101, "SQLITE_DONE"},
               {1000, "CPPSQLITE_ERROR"}, {-1, "UNKNOWN_ERROR"}};
  for (auto& c : cases) EXPECT_STREQ(CppSQLite3Exception::errorCodeAsString(c.code), c.name) << c.code;
}

TEST(SqliteWrapper, ClosedConnectionFailsWithWrapperMessage) {
  CppSQLite3DB db;
  try {
    db.execDML(u"select 1");
    FAIL() << "no exception";
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.errorCode(), 1000);
    EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Database not open");
  }
  EXPECT_THROW(db.execQuery(u"select 1"), CppSQLite3Exception);
  EXPECT_THROW(db.compile(u"select 1"), CppSQLite3Exception);
}

TEST(SqliteWrapper, OpenFailureCarriesSqliteCode) {
  CppSQLite3DB db;
  try {
    db.open(u"/nonexistent-folder-for-trelo/x/y.db");
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.errorCode(), 14);
    EXPECT_EQ(std::string(e.errorMessage()).rfind("SQLITE_CANTOPEN[14]: ", 0), 0u) << e.errorMessage();
  }
  EXPECT_FALSE(db.isOpen());
}

TEST(SqliteWrapper, QueriesAndFields) {
  TempDir dir;
  CppSQLite3DB db;
  db.open(dir.file("a.db"));
  EXPECT_EQ(db.execDML(u"create table t(a integer, name text)"), 0);
  EXPECT_EQ(db.execDML(u"insert into t values (1, 'x'), (NULL, NULL), (3, '中文😀')"), 3);

  auto none = db.execQuery(u"select * from t where a = 99");
  EXPECT_TRUE(none.eof());

  auto q = db.execQuery(u"select a, name from t order by rowid");
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.fieldIndex("name"), 1);
  EXPECT_THROW(q.fieldIndex("Name"), CppSQLite3Exception);  // case matters
  EXPECT_THROW(q.getIntField(2), CppSQLite3Exception);
  EXPECT_THROW(q.getIntField(-1), CppSQLite3Exception);
  EXPECT_EQ(q.getIntField(0), 1);
  q.nextRow();
  EXPECT_EQ(q.getIntField(0, -7), -7);  // NULL gives the caller's value
  EXPECT_EQ(q.getStringField(1), u"");
  q.nextRow();
  EXPECT_EQ(q.getStringField(1), u"中文😀");
  q.nextRow();
  EXPECT_TRUE(q.eof());
  q.finalize();
  EXPECT_THROW(q.nextRow(), CppSQLite3Exception);
}

TEST(SqliteWrapper, StringToBufferRefusesTextThatFillsTheBuffer) {
  TempDir dir;
  CppSQLite3DB db;
  db.open(dir.file("a.db"));
  auto q = db.execQuery(u"select 'abcd', 'abc'");
  char16_t buf[5] = {u'z', u'z', u'z', u'z', 0};
  EXPECT_EQ(q.getStringFieldToBuffer(0, buf, 5), 0);  // 4 characters = capacity - 1
  EXPECT_EQ(std::u16string(buf), u"zzzz");
  EXPECT_EQ(q.getStringFieldToBuffer(1, buf, 5), 3);
  EXPECT_EQ(std::u16string(buf), u"abc");
}

TEST(SqliteWrapper, QuoteHelperKeepsTextALiteral) {
  TempDir dir;
  CppSQLite3DB db;
  db.open(dir.file("a.db"));
  db.execDML(u"create table t(v text)");
  const std::u16string texts[] = {u"'", u"\";--", u"'); DROP TABLE t;--", u"中文", u"😀", u"a''b"};
  for (const auto& t : texts) db.execDML(u"insert into t values (" + cppsqlite::Quote(t) + u")");
  auto q = db.execQuery(u"select v from t order by rowid");
  for (const auto& t : texts) {
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.getStringField(0), t);
    q.nextRow();
  }
  EXPECT_EQ(cppsqlite::Quote(std::u16string_view(u"ab\0'c", 5)), u"'ab'");
  EXPECT_EQ(cppsqlite::QuoteIdent(u"a\"b"), u"\"a\"\"b\"");
}

// Spliced text can never start a second statement.
TEST(SqliteWrapper, ExecRunsExactlyOneStatement) {
  TempDir dir;
  CppSQLite3DB db;
  db.open(dir.file("a.db"));
  db.execDML(u"create table t(v text);");
  EXPECT_EQ(db.execDML(u"insert into t values ('a'); -- trailing comment\n ;"), 1);
  try {
    db.execDML(u"insert into t values ('x'); DROP TABLE t;--')");
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: More than one statement");
  }
  EXPECT_EQ(db.execQuery(u"select group_concat(v) from t").getStringField(0), u"a");
  EXPECT_EQ(db.execDML(u"-- nothing"), 0);
}

TEST(SqliteWrapper, BoundStatements) {
  TempDir dir;
  CppSQLite3DB db;
  db.open(dir.file("a.db"));
  db.execDML(u"create table t(a integer, v text)");
  EXPECT_EQ(db.execDML(u"insert into t values (?, ?)", {5, u"x'); drop table t;--"}), 1);
  auto q = db.execQuery(u"select v from t where a = ?", {5});
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.getStringField(0), u"x'); drop table t;--");
  auto st = db.compileStatement(u"insert into t values (?, ?)");
  for (int i = 0; i < 3; ++i) {
    st.bindAll({i, nullptr});
    EXPECT_EQ(st.execDML(), 1);
  }
  EXPECT_EQ(db.execQuery(u"select count(*) from t where v is null").getIntField(0), 3);
}

TEST(SqliteWrapper, FailedStepFinalizesAndRaises) {
  TempDir dir;
  CppSQLite3DB db;
  db.open(dir.file("a.db"));
  db.execDML(u"create table t(a integer unique)");
  db.execDML(u"insert into t values (1)");
  try {
    db.execDML(u"insert into t values (1)");
    FAIL();
  } catch (const CppSQLite3Exception& e) {
    EXPECT_EQ(e.errorCode(), 19);
    EXPECT_NE(std::string(e.errorMessage()).find("UNIQUE"), std::string::npos) << e.errorMessage();
  }
  EXPECT_THROW(db.execQuery(u"select * from missing_table"), CppSQLite3Exception);
}

// Each thread's insert and its row id are taken under the connection's lock,
// so concurrent inserters never see each other's id.
TEST(SqliteWrapper, LastRowIdUnderLockIsPerInsert) {
  TempDir dir;
  CppSQLite3DB db;
  db.open(dir.file("a.db"));
  db.execDML(u"create table t(id integer primary key, who integer)");
  std::mutex m;
  std::set<int64_t> ids;
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        auto lk = db.lock();
        db.execDML(u"insert into t(who) values (?)", {w});
        int64_t id = db.lastRowId();
        auto q = db.execQuery(u"select who from t where id = ?", {id});
        EXPECT_EQ(q.getIntField(0), w);
        std::lock_guard g(m);
        ids.insert(id);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ids.size(), 200u);
}

TEST(SqliteWrapper, CloseWithLiveQueryKeepsItReadable) {
  TempDir dir;
  CppSQLite3DB db;
  db.open(dir.file("a.db"));
  db.execScript("create table t(a); insert into t values (1),(2);");
  auto q = db.execQuery(u"select a from t order by a");
  db.close();
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(q.getIntField(0), 1);
  q.nextRow();
  EXPECT_EQ(q.getIntField(0), 2);
}

// A connection's own text function: known to that connection only, NULL in gives NULL
// out, texts cross as UTF-8 both ways.
TEST(SqliteWrapper, TextFunctionBelongsToItsConnection) {
  TempDir dir;
  CppSQLite3DB db, other;
  db.open(dir.file("f.db"));
  other.open(dir.file("f.db"));
  db.createTextFunction("shout", [](std::string_view s) { return std::string(s) + "!"; });
  db.execDML(u"create table t(v text)");
  db.execDML(u"insert into t values ('a'), (NULL), ('中文'), ('')");
  std::vector<std::u16string> got;
  std::vector<bool> nulls;
  for (auto q = db.execQuery(u"select shout(v) from t order by rowid"); !q.eof(); q.nextRow()) {
    nulls.push_back(q.fieldIsNull(0));
    got.push_back(q.getStringField(0));
  }
  EXPECT_EQ(got, (std::vector<std::u16string>{u"a!", u"", u"中文!", u"!"}));
  EXPECT_EQ(nulls, (std::vector<bool>{false, true, false, false}));
  EXPECT_THROW(other.execQuery(u"select shout(v) from t"), CppSQLite3Exception);
}
