// The helpers of the tests themselves, where a fault of theirs reads as a flaky test elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// The readers of a database that a program under test is writing: another process's write lock
// is waited out, not answered with nothing. A poll that had seen a clip's row once would
// otherwise see it vanish while the writer commits the next one.
TEST(SqliteReaders, WaitOutAnotherProcessWriteLock) {
  const struct {
    const char* reader;
    std::function<std::string(const std::string& db)> count;
  } readers[] = {
      {"SqliteRows",
       [](const std::string& db) {
         const std::vector<std::string> rows = testsupport::SqliteRows(db, "SELECT count(*) FROM t;");
         return rows.size() == 1 ? rows[0] : std::string("no rows");
       }},
      {"Sqlite3", [](const std::string& db) { return testsupport::Sqlite3(db, "SELECT count(*) FROM t;"); }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.reader);
    testsupport::TempDir dir;
    const std::string db = dir / "t.db", marker = dir / "locked";
    testsupport::Sqlite3(db, "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    testsupport::ChildProcess holder({"sqlite3", db}, {.input = true, .out = testsupport::ChildOutput::kDiscard});
    ASSERT_TRUE(holder.Send("BEGIN EXCLUSIVE;\nINSERT INTO t VALUES (2);\n.output " + marker +
                            "\n.print locked\n.output stdout\n"));
    ASSERT_EQ(holder.WaitForFile(marker, [](const std::string& t) { return t == "locked\n"; }, 60s), "locked\n");
    // The writer commits a second later, while the reader waits.
    std::thread commit([&] {
      std::this_thread::sleep_for(1s);
      holder.Send("COMMIT;\n");
      holder.CloseInput();
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string count = r.count(db);
    const auto waited = std::chrono::steady_clock::now() - started;
    commit.join();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(count.substr(0, count.find('\n')), "2") << "the reader did not wait for the commit";
    EXPECT_GE(waited, 500ms);
  }
}

}  // namespace
