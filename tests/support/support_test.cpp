// The helpers of the tests themselves, where a fault of theirs reads as a flaky test elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"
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

// A test that points the process at a folder or a zone of its own leaves the environment as it
// found it: a value comes back, and so does a variable's absence, nested scopes included.
TEST(ScopedEnv, PutsBackWhatWasThere) {
  const char* kName = "TRELO_SCOPED_ENV_TEST";
  auto now = [&]() -> std::string {
    const char* v = std::getenv(kName);
    return v ? v : "(unset)";
  };
  const struct {
    const char* before;  // nullptr: unset
    const char* inner;
  } cases[] = {{nullptr, "a"}, {"old", "a"}, {"old", nullptr}, {"", "a"}};
  for (const auto& c : cases) {
    if (c.before)
      ::setenv(kName, c.before, 1);
    else
      ::unsetenv(kName);
    const std::string before = now();
    {
      testsupport::ScopedEnv outer(kName, "outer");
      EXPECT_EQ(now(), "outer");
      {
        testsupport::ScopedEnv inner(kName, c.inner);
        EXPECT_EQ(now(), c.inner ? c.inner : "(unset)");
      }
      EXPECT_EQ(now(), "outer");
    }
    EXPECT_EQ(now(), before);
  }
  ::unsetenv(kName);
}

// The C library's idea of the zone follows the variable both ways (it reads TZ only on tzset).
TEST(ScopedZone, TheLocalTimeFollowsTheZoneAndComesBack) {
  const testsupport::ScopedZone utc("UTC");
  const time_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  auto hour = [&] {
    std::tm lt{};
    localtime_r(&t, &lt);
    return lt.tm_hour;
  };
  ASSERT_EQ(hour(), 22);
  {
    const testsupport::ScopedZone taipei("Asia/Taipei");
    EXPECT_EQ(hour(), 6);
  }
  EXPECT_EQ(hour(), 22);
}

}  // namespace
