// What the helper-program tests share: a private world per test (runtime folder for endpoints,
// data folder, registry root), the programs of the build, and the tools that read what they leave.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/registry/registry.h"
#include "platform/win/ticks.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace helpers_test {

// Output and exit status of a program run with an argument vector (no shell); sqlite3 as the
// independent reader of databases.
using storage_test::RunResult;
using storage_test::Sqlite3;
inline RunResult RunProgram(const std::vector<std::string>& argv) { return storage_test::Run(argv); }
// Pids of this user's processes whose whole command line is exactly `command_line` (pgrep -x -f).
std::vector<pid_t> Pgrep(const std::string& command_line);
// Polls `done` every 20 ms until it holds or `ms` passed; whether it held.
bool WaitFor(const std::function<bool()>& done, int ms);
// A program of the build's program folder (TRELO_BIN_DIR).
std::string BinPath(const std::string& program);
// Whether the process is a zombie (ended, not reaped by its parent).
bool IsZombie(pid_t pid);

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return root_ / name; }
  // Every process a test starts is stopped at its end, whatever the test did.
  void Track(pid_t pid) { started_.push_back(pid); }

  testsupport::TempDir root_;  // removed when the test object goes, after TearDown
  std::string runtime_;  // XDG_RUNTIME_DIR
  std::string data_;     // TRELO_HOME
  std::unique_ptr<reg::ScopedTempRoot> registry_;
  std::vector<pid_t> started_;

 private:
  std::optional<testsupport::ScopedEnv> runtimeEnv_, homeEnv_;
};

}  // namespace helpers_test
