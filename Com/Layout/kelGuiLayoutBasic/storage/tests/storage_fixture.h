// Shared fixture of the storage tests: a temporary data folder with its own
// settings database, opened as the shared connection, and the sqlite3 tool
// as an independent reader.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace storage_test {

// A program's exit status and standard output, as the storage and helper tests read them.
struct RunResult {
  int status = -1;
  std::string out;
};
// Runs a program with an argument vector (no shell) and collects its output.
inline RunResult Run(const std::vector<std::string>& argv, const std::string& stdinText = {}) {
  testsupport::ProcessOptions options;
  options.input = stdinText;
  const testsupport::ProcessResult r = testsupport::RunProcess(argv, options);
  return RunResult{r.exit_code, r.out};
}
// sqlite3 <db> <sql...>: the independent reader.
using testsupport::Sqlite3;

// An environment variable for one scope.
using testsupport::ScopedEnv;

class TempFolder : public testsupport::TempDir {
 public:
  std::string file(const std::string& name) const { return *this / name; }
};

// A fresh data folder (TRELO_HOME) with TreloSys.db from the seed, open as the
// shared connection.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string dbPath;
  TempFolder folder;

 private:
  std::optional<ScopedEnv> home_, user_;
};

// Collects every row of a query as UTF-8 texts.
struct RowCollector : __kaiDbQueryResult {
  std::vector<std::vector<std::string>> rows;
  int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override;
};

}  // namespace storage_test
