#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/text.h"

using namespace storage_test;

class TableBaseTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    CDbSqlite t(u"T");
    ASSERT_EQ(t.ExecSql(u"create table T (iInd integer, v text)"), 1);
  }
};

// Records the statements the table base builds (through sqlite's own echo of
// the query text in the row: select ... returns the literal).
TEST_F(TableBaseTest, SelectBuildsItsClauses) {
  CDbSqlite t(u"T");
  t.ExecSql(u"insert into T values (1,'a'),(3,'c'),(2,'b')");
  struct {
    const char16_t* condition;
    int32_t order;
    int32_t limit;
    std::vector<std::string> expect;
  } cases[] = {
      {nullptr, 0, 0, {"1", "3", "2"}},   // order 0 with an order column: no ordering
      {nullptr, 1, 0, {"1", "2", "3"}},
      {nullptr, -1, 0, {"3", "2", "1"}},
      {nullptr, -1, 2, {"3", "2"}},
      {u"iInd>1", 1, 0, {"2", "3"}},
      {u"iInd>1", 0, 0, {"3", "2"}},
  };
  for (auto& c : cases) {
    RowCollector rows;
    EXPECT_EQ(t.Select(&rows, u"T", c.condition, u"iInd", c.order, u"iInd", c.limit), 1);
    std::vector<std::string> got;
    for (auto& r : rows.rows) got.push_back(r[0]);
    EXPECT_EQ(got, c.expect) << c.order << " " << c.limit;
    EXPECT_EQ(std::u16string(rows.tableName), u"T");
  }
  RowCollector rows;
  EXPECT_EQ(t.Select(&rows, nullptr, nullptr, u"*", 0, nullptr, 0), 0);
}

TEST_F(TableBaseTest, CountsAndLastIndex) {
  CDbSqlite t(u"T");
  EXPECT_EQ(t.Count(u"T", u"iInd>0", u"*"), 0);
  EXPECT_EQ(t.Count(nullptr, nullptr, u"*"), -1);
  EXPECT_EQ(t.Count(u"NoSuchTable", nullptr, u"*"), -1);
  EXPECT_EQ(t.GetLastInd(u"T"), -1);
  t.ExecSql(u"insert into T values (5,'a')");
  EXPECT_EQ(t.GetLastInd(u"T"), 5);
  t.ExecSql(u"insert into T values (NULL,'b')");
  EXPECT_EQ(t.GetLastInd(u"T"), 0);
  EXPECT_EQ(t.Count(u"T", nullptr, u"iInd"), 1);
  EXPECT_EQ(t.Count(u"T", nullptr, u"*"), 2);
}

TEST_F(TableBaseTest, QueryEachDeliversRowsAndReportsFailures) {
  CDbSqlite t(u"T");
  RowCollector none;
  EXPECT_EQ(t.QueryEach(u"select * from T", &none), 1);
  EXPECT_TRUE(none.rows.empty());
  t.ExecSql(u"insert into T values (1,'a'),(2,'b')");
  struct BadSink : __kaiDbQueryResult {
    int calls = 0;
    int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override {
      ++calls;
      if (calls == 2) row.getIntField(5);
      return 0;
    }
  } bad;
  EXPECT_EQ(t.QueryEach(u"select * from T order by iInd", &bad), 0);
  EXPECT_EQ(bad.calls, 2);
  EXPECT_EQ(t.QueryEach(u"select * from NoSuch", &none), 0);
  EXPECT_EQ(t.ExecSql(u"this is not sql"), 0);
  EXPECT_EQ(t.ExecSql(u"delete from T where iInd=1; drop table T"), 0);  // one statement only
  EXPECT_EQ(t.ObjectExists(u"T", 0), 1);
  EXPECT_EQ(t.Count(u"T", nullptr, u"*"), 2);
}

TEST_F(TableBaseTest, ObjectExistsAndExists) {
  CDbSqlite t(u"T");
  EXPECT_EQ(t.ObjectExists(u"T", 0), 1);
  EXPECT_EQ(t.ObjectExists(u"T", 1), 0);
  EXPECT_EQ(t.ObjectExists(u"vUser", 1), 1);
  EXPECT_EQ(t.ObjectExists(u"T", 2), 0);
  EXPECT_EQ(t.ObjectExists(u"T' OR '1'='1", 0), 0);
  EXPECT_EQ(t.Exists(u"T", u"iInd=1"), 0);
  t.ExecSql(u"insert into T values (1,'a')");
  EXPECT_EQ(t.Exists(u"T", u"iInd=1"), 1);
  EXPECT_EQ(t.Exists(u"NoSuch", u"iInd=1"), 0);  // a failure does not escape
}

TEST_F(TableBaseTest, ClosedConnectionAnswersFailureValues) {
  CloseSharedDatabase();
  CDbSqlite t(u"T");
  RowCollector rows;
  EXPECT_EQ(t.ExecSql(u"select 1"), 0);
  EXPECT_EQ(t.QueryEach(u"select 1", &rows), 0);
  EXPECT_EQ(t.GetLastInd(u"T"), -1);
  EXPECT_EQ(t.Count(u"T", nullptr, u"*"), -1);
  EXPECT_EQ(t.Exists(u"T", nullptr), 0);
  EXPECT_EQ(t.ObjectExists(u"T", 0), 0);
}

TEST_F(TableBaseTest, SecondOpenKeepsTheFirstDatabase) {
  TempFolder other;
  EXPECT_EQ(OpenSharedDatabase(text::Utf8ToUtf16(other.file("other.db")).c_str()), 1);
  CDbSqlite t(u"T");
  EXPECT_EQ(t.ObjectExists(u"SysEnv", 0), 1);
  EXPECT_FALSE(std::filesystem::exists(other.file("other.db")));
}

TEST(SharedConnection, FailedOpenLeavesItClosed) {
  CloseSharedDatabase();
  EXPECT_EQ(OpenSharedDatabase(u"/nonexistent-trelo-folder/x/TreloSys.db"), 0);
  EXPECT_FALSE(IsSharedDatabaseOpen());
  EXPECT_EQ(SharedDatabase(), nullptr);
}

// Another program holds the database exclusively for two seconds: our write
// waits for it (busy time-out) and then goes through.
TEST_F(TableBaseTest, WriteWaitsForAnotherProcessLock) {
  std::string marker = folder.file("locked");
  std::string script = "BEGIN EXCLUSIVE;\nINSERT INTO T VALUES (100, 'theirs');\n.shell touch " + marker +
                       "\n.shell sleep 2\nCOMMIT;\n";
  testsupport::ChildProcess holder({"sqlite3", dbPath}, {.input = true, .out = testsupport::ChildOutput::kInherit});
  ASSERT_TRUE(holder.Send(script));
  holder.CloseInput();

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(marker));

  CDbSqlite t(u"T");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.ExecBound(u"insert into T values (?, ?)", {101, u"ours"}), 1);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_EQ(Sqlite3(dbPath, "select v from T order by iInd"), "theirs\nours\n");
}

// Worker threads keep writing while the connection is closed under them: every
// call either completes or answers failure, nothing runs on a freed connection,
// a write begun after the close fails, and every write that answered success is
// in the file. The close comes once each worker has written; each worker then
// writes until it has made one write begun after the close, however the threads
// are scheduled.
TEST_F(TableBaseTest, CloseWhileWorkersWrite) {
  constexpr int kWorkers = 3;
  std::atomic<bool> closed{false};
  std::atomic<int> ok{0}, failedBefore{0}, okAfterClose{0}, failedAfterClose{0};
  std::atomic<int> okOf[kWorkers] = {};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      CDbSqlite t(u"T");
      for (int i = 0;; ++i) {
        const bool afterClose = closed;
        const bool wrote = t.InsertBound(u"insert into T values (?, ?)", {w * 100000 + i, u"x"}) > 0;
        if (wrote) ++ok;
        if (afterClose) {
          ++(wrote ? okAfterClose : failedAfterClose);
          return;
        }
        ++(wrote ? okOf[w] : failedBefore);
        RowCollector rows;
        t.QueryBound(u"select count(*) from T", {}, &rows);
      }
    });
  }
  auto allWrote = [&] {
    for (auto& n : okOf)
      if (n < 10) return false;
    return true;
  };
  while (!allWrote() && failedBefore == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(failedBefore.load(), 0) << "writes go through while the connection is open";
  CloseSharedDatabase();
  closed = true;
  for (auto& t : workers) t.join();
  EXPECT_EQ(failedAfterClose.load(), kWorkers) << "a write begun after the close fails";
  EXPECT_EQ(okAfterClose.load(), 0);
  EXPECT_EQ(Sqlite3(dbPath, "select count(*) from T"), std::to_string(ok.load()) + "\n");
}
