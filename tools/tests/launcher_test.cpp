// TreloLauncher: waits for the process that asked for the restart, then starts the program in its
// folder; refuses what is not an absolute program path.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/helpers/helper_args.h"
#include "platform/ipc/ipc.h"
#include "tests/support/scoped_env.h"
#include "tools/tests/helpers_fixture.h"

namespace helpers_test {
namespace {

class LauncherTest : public HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    target_ = Path("other/trelo");
    log_ = Path("started.log");
    std::filesystem::create_directories(Path("other"));
    std::filesystem::create_symlink(FAKE_HOST_PATH, target_);
    logEnv_.emplace("FAKE_HOST_LOG", log_);
  }
  void TearDown() override {
    logEnv_.reset();
    HelpersTest::TearDown();
  }
  pid_t Launch(const std::string& json) {
    pid_t pid = ipc::Spawn(BinPath(helpers::kLauncherProgram), {json});
    Track(pid);
    return pid;
  }
  // "<pid> <working folder>" lines of the programs started.
  std::vector<std::string> Started() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string target_, log_;
  std::optional<testsupport::ScopedEnv> logEnv_;
};

TEST_F(LauncherTest, WaitsForTheOldProcessThenStartsTheProgramInItsFolder) {
  pid_t old = ipc::Spawn("/bin/sleep", {"30"});
  Track(old);
  helpers::LauncherArgs a;
  a.exe = target_;
  a.elapse = 100;
  a.waitPid = old;
  pid_t launcher = Launch(a.ToJson());
  Sleep(800);
  EXPECT_TRUE(Started().empty()) << "started while the old process still ran";
  EXPECT_TRUE(ipc::IsAlive(launcher));

  kill(old, SIGKILL);
  ipc::WaitForExit(old, 2000);
  // The launcher hears of the end at once and starts the program; one that missed the end would
  // wait out its two minutes. The bound leaves a loaded machine seconds to start two programs.
  ASSERT_TRUE(WaitFor([&] { return !Started().empty(); }, 15000)) << "not started once the old process ended";
  int code = -1;
  EXPECT_TRUE(ipc::WaitForExit(launcher, 10000, &code));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_EQ(Started()[0].substr(Started()[0].find(' ') + 1), Path("other"));
  EXPECT_EQ(Pgrep(target_).size(), 1u);
}

TEST_F(LauncherTest, AnElapseBelowOneMeansThreeSeconds) {
  struct Case {
    const char* json_elapse;
    int min_ms, max_ms;
  } cases[] = {{"0", 2900, 8000}, {"1", 0, 2900}};  // "1" must not wait the 3000 ms default
  for (const auto& c : cases) {
    std::filesystem::remove(log_);
    for (pid_t p : Pgrep(target_)) ipc::Stop(p, 500);
    const auto t0 = std::chrono::steady_clock::now();
    Launch("{\"exe\":\"" + target_ + "\",\"elapse\":" + c.json_elapse + "}");
    ASSERT_TRUE(WaitFor([&] { return !Started().empty(); }, 8000)) << c.json_elapse;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, c.min_ms) << c.json_elapse;
    EXPECT_LE(ms, c.max_ms) << c.json_elapse;
  }
}

TEST_F(LauncherTest, StartsNothingForWhatIsNotAnAbsoluteProgramPath) {
  const std::string cases[] = {
      "",                                          // no argument
      "not json",                                  //
      "{\"elapse\":1}",                            // no program
      "{\"exe\":\"\",\"elapse\":1}",               //
      "{\"exe\":\"trelo\",\"elapse\":1}",          // a bare name: no folder, no search
      "{\"exe\":\"other/trelo\",\"elapse\":1}",    // relative to wherever the launcher runs
      "{\"exe\":\"" + Path("other/") + "\",\"elapse\":1}",
      "{\"exe\":\"" + Path("missing") + "\",\"elapse\":1}",
      "{\"exe\":\"" + std::string(1100, 'a') + "\",\"elapse\":1}",
  };
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_.path());  // a relative path would resolve here if it were taken
  for (const auto& json : cases) {
    std::vector<std::string> args;
    if (!json.empty()) args.push_back(json);
    pid_t pid = ipc::Spawn(BinPath(helpers::kLauncherProgram), args);
    int code = -1;
    EXPECT_TRUE(ipc::WaitForExit(pid, 5000, &code)) << json;
    EXPECT_EQ(code, 1) << json;
  }
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(Started().empty());
}

}  // namespace
}  // namespace helpers_test
