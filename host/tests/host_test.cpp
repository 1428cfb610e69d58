// The host program as people run it: real processes, a registry root of their
// own, databases written and read back with the sqlite3 tool.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/processor_wait.h"
#include "tests/support/test_support.h"
#include "host/restore.h"
#include "res/text_ids.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The host program started beside the test (testsupport::ChildProcess), killed when it goes.
struct Process {
  std::unique_ptr<testsupport::ChildProcess> child;
  // From its start, less what it and the test waited for a processor (a loaded machine's share).
  std::unique_ptr<testsupport::WorkStopwatch> worked;
  // What `worked` read when its end was seen; -1 before.
  int64_t worked_ms = -1;
  // Waits up to `limit`: its exit code, -1 when it was still running (then it is killed) or a
  // signal ended it.
  int Wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (child->Exited()) {
        worked_ms = worked->ElapsedMs();
        return child->Wait();
      }
      worked->Note();
      std::this_thread::sleep_for(20ms);
    }
    child->Kill();
    return -1;
  }
  ~Process() {
    if (child) child->Kill();
  }
  Process() = default;
  Process(Process&&) = default;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = std::getenv("TRELO_BIN_DIR");
    root_ = fs::temp_directory_path() /
            ("host-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (const char* d : {"prog", "reg", "xdg", "run"}) fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(bin_ / "TreloSys.db", root_ / "prog" / "TreloSys.db");
    std::ofstream(root_ / "prog" / "Proj-Tesmar.json") << R"({
      "company_name": "Corvane", "proj_name": "Trelo", "version": "0.6.2.1",
      "default_container": "{85FCEEE8-EFBF-437A-9837-603E040CDEA5}",
      "default_layout_filter": "{20000001-0000-0000-BB00-000000000001}",
      "filters": ["{20000001-0000-0000-BB00-000000000001}"], "filter_connection": []})";
    env_ = {{"TRELO_PROGRAM_DIR", (root_ / "prog").string()},
            {"TRELO_REGISTRY_ROOT", (root_ / "reg").string()},
            {"XDG_DATA_HOME", (root_ / "xdg").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"TRELO_LOG_LEVEL", "info"}};
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Data() const { return root_ / "xdg" / "Corvane" / "Trelo"; }

  void RegisterComponents() {
    testsupport::ProcessOptions options;
    options.env = {"TRELO_REGISTRY_ROOT=" + (root_ / "reg").string()};
    const auto r = testsupport::RunProcess({REGSVR_PATH, CONTAINER_PATH, FAKE_LAYOUT_PATH}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  Process Start(const std::string& err_name, std::map<std::string, std::string> extra = {}) {
    Process p;
    auto env = env_;
    for (auto& [k, v] : extra) env[k] = v;
    // An empty TRELO_HOME counts as none: the data folder comes from XDG_DATA_HOME.
    std::map<std::string, std::string> all = {{"TRELO_HOME", ""}, {"QT_QPA_PLATFORM", "offscreen"}};
    for (auto& [k, v] : env) all[k] = v;
    std::vector<std::string> vars;
    for (auto& [k, v] : all) vars.push_back(k + "=" + v);
    fs::remove(root_ / err_name);
    p.child = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{(bin_ / "trelo").string()},
        testsupport::ChildOptions{.out = testsupport::ChildOutput::kInherit, .err_file = (root_ / err_name).string(),
                                  .env = vars});
    p.worked = std::make_unique<testsupport::WorkStopwatch>(std::initializer_list<pid_t>{p.child->pid()});
    return p;
  }

  bool WaitForText(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Slurp(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // A copy of the seed with a marker row, written by the sqlite3 tool.
  void MakeDatabase(const fs::path& where, const std::string& marker, const std::string& language = "") {
    fs::create_directories(where.parent_path());
    fs::copy_file(bin_ / "TreloSys.db", where, fs::copy_options::overwrite_existing);
    std::string sql = "create table Marker(v text); insert into Marker values('" + marker + "');";
    if (!language.empty()) sql += "update SysEnv set Value='" + language + "' where Name='LanguageType';";
    testsupport::Sqlite3(where.string(), sql);
  }
  // The marker row of a database ("" when it has none).
  std::string Marker(const fs::path& db) {
    std::string v = testsupport::RunProcess({"sqlite3", db.string(), "select v from Marker"}).out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }

  fs::path bin_, root_;
  std::map<std::string, std::string> env_;
};

TEST_F(HostTest, LoadsTheProjectInItsWindowAndUnloadsOnClose) {
  RegisterComponents();
  MakeDatabase(Data() / "TreloSys.db", "live", "2052");
  Process trelo = Start("trelo.err");
  ASSERT_EQ(trelo.Wait(60s), 0) << Slurp(root_ / "trelo.err");

  std::string log = Slurp(Data() / "layout.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("initialize host=(-?[0-9]+) path=(\\S+) language=([0-9]+)")))
      << log;
  EXPECT_NE(m[1].str(), "0");
  EXPECT_EQ(m[2].str(), Data().string());
  EXPECT_EQ(m[3].str(), "1") << "Simplified Chinese from the settings";
  const std::string trelo_path = fs::canonical(bin_ / "trelo").string();
  EXPECT_NE(log.find("projectloaded kind=2 location=" + trelo_path), std::string::npos) << log;
  EXPECT_LT(log.find("projectloaded"), log.find("unload")) << log;
}

TEST_F(HostTest, TermAndInterruptEndInOrderWithZero) {
  RegisterComponents();
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(Data() / "layout.log");
    Process trelo = Start("trelo.err", {{"FAKE_LAYOUT_STAY", "1"}});
    ASSERT_TRUE(WaitForText(Data() / "layout.log", "projectloaded", 60s)) << Slurp(root_ / "trelo.err");
    ASSERT_EQ(kill(trelo.child->pid(), sig), 0);
    EXPECT_EQ(trelo.Wait(30s), 0) << Slurp(root_ / "trelo.err");
    EXPECT_NE(Slurp(Data() / "layout.log").find("unload"), std::string::npos)
        << "the components were not told to unload: " << Slurp(Data() / "layout.log");
  }
}

TEST_F(HostTest, SecondInstanceHandsOverToTheFirstAndEnds) {
  RegisterComponents();
  Process first = Start("first.err", {{"FAKE_LAYOUT_STAY", "1"}});
  ASSERT_TRUE(WaitForText(Data() / "layout.log", "projectloaded", 60s)) << Slurp(root_ / "first.err");

  Process second = Start("second.err");
  EXPECT_EQ(second.Wait(10s), 0);
  // It lingers only when the first does not take its message (a 1.5 s wait for an answer): what
  // it says, not how long it took on a loaded machine, tells that apart.
  EXPECT_EQ(Slurp(root_ / "second.err").find("did not take the message"), std::string::npos)
      << "the second instance waited out the first: " << Slurp(root_ / "second.err");
  EXPECT_TRUE(WaitForText(root_ / "first.err", "another instance asked for the window", 10s));
  EXPECT_EQ(Slurp(Data() / "layout.log").find("initialize", Slurp(Data() / "layout.log").find("initialize") + 1),
            std::string::npos)
      << "the second instance created no container";
}

TEST_F(HostTest, PendingRestoreIsAppliedAndThePreviousDatabaseKept) {
  RegisterComponents();
  MakeDatabase(Data() / "TreloSys.db", "previous");
  MakeDatabase(Data() / "trelo-restore" / "TreloSys.db", "restored");
  Process trelo = Start("trelo.err");
  ASSERT_EQ(trelo.Wait(60s), 0) << Slurp(root_ / "trelo.err");
  EXPECT_EQ(Marker(Data() / "TreloSys.db"), "restored");
  EXPECT_FALSE(fs::exists(Data() / "trelo-restore" / "TreloSys.db"));
  int backups = 0;
  for (auto& e : fs::directory_iterator(Data())) {
    if (std::regex_match(e.path().filename().string(), std::regex("TreloSys-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.db"))) {
      ++backups;
      EXPECT_EQ(Marker(e.path()), "previous");
    }
  }
  EXPECT_EQ(backups, 1);
}

TEST_F(HostTest, WithoutAContainerItSaysSoAndEnds) {
  // Nothing registered at all.
  Process trelo = Start("trelo.err");
  int rc = trelo.Wait(20s);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, -1) << "it must end by itself";
  // Well before the wait's bound: the box is answered at once, and the program's start takes
  // seconds at most once the time it and the test waited for a processor is left out.
  EXPECT_GE(trelo.worked_ms, 0);
  EXPECT_LT(trelo.worked_ms, 10000);
  // Without a screen the message box answers by itself and says so in the trace.
  EXPECT_NE(Slurp(root_ / "trelo.err").find("message box \"Didn't find any Container Object.\""), std::string::npos)
      << Slurp(root_ / "trelo.err");
}

// Damaged settings at start: the program never uses or changes them on its own. Without a
// screen nobody can choose what to do, so it leaves as it found them, saying what is damaged.
TEST_F(HostTest, DamagedSettingsAreNeitherUsedNorChangedWithoutTheOperator) {
  RegisterComponents();
  const std::string damaged(6000, 'q');
  const struct {
    const char* what;
    fs::path file;
    std::string bytes;
  } cases[] = {
      {"a settings database of other bytes", Data() / "TreloSys.db", damaged},
      {"an empty settings database", Data() / "TreloSys.db", ""},
      {"a registry hive cut short", root_ / "reg" / "HKEY_CURRENT_USER.json", "{\"format\": 1, \"root\": {"},
  };
  const std::string hive = Slurp(root_ / "reg" / "HKEY_CURRENT_USER.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(Data());
    MakeDatabase(Data() / "TreloSys.db", "live");
    std::ofstream(root_ / "reg" / "HKEY_CURRENT_USER.json") << hive;
    std::ofstream(c.file, std::ios::trunc) << c.bytes;
    fs::remove(Data() / "layout.log");
    Process trelo = Start("trelo.err");
    EXPECT_EQ(trelo.Wait(30s), 1);
    EXPECT_EQ(Slurp(c.file), c.bytes) << "the damaged file is left as it was";
    EXPECT_NE(Slurp(root_ / "trelo.err").find(c.file.string() + " is damaged"), std::string::npos)
        << Slurp(root_ / "trelo.err");
    EXPECT_FALSE(fs::exists(Data() / "layout.log")) << "no component started";
    for (const auto& e : fs::directory_iterator(c.file.parent_path()))
      EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
  }
}

TEST_F(HostTest, UnreadableProjectSaysSoInTheChosenLanguage) {
  RegisterComponents();
  MakeDatabase(Data() / "TreloSys.db", "live", "1028");
  fs::remove(root_ / "prog" / "Proj-Tesmar.json");
  Process trelo = Start("trelo.err");
  EXPECT_EQ(trelo.Wait(20s), 1);
  EXPECT_NE(Slurp(root_ / "trelo.err").find("message box \"無法開啟專案檔案。\""), std::string::npos)
      << Slurp(root_ / "trelo.err");
}

TEST_F(HostTest, UnderXTheWindowIsFoundByTitleAndClosingItUnloads) {
  if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool"))
    GTEST_SKIP() << "Xvfb or xdotool missing";
  RegisterComponents();
  testsupport::XvfbServer xvfb;
  const std::string display = xvfb.Display();
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  Process trelo = Start("trelo.err", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}, {"FAKE_LAYOUT_STAY", "1"}});
  ASSERT_TRUE(WaitForText(Data() / "layout.log", "projectloaded", 60s)) << Slurp(root_ / "trelo.err");
  testsupport::ProcessOptions onDisplay;
  onDisplay.env = {"DISPLAY=" + display};
  std::string window;
  for (int i = 0; i < 100 && window.empty(); ++i) {
    window = testsupport::RunProcess({"xdotool", "search", "--name", "Corvane Trelo"}, onDisplay).out;
    window = window.substr(0, window.find('\n'));
    if (window.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(window.empty()) << "no window titled Corvane Trelo";
  ASSERT_EQ(testsupport::RunProcess({WM_CLOSE, window}, onDisplay).exit_code, 0);
  EXPECT_EQ(trelo.Wait(30s), 0);
  EXPECT_NE(Slurp(Data() / "layout.log").find("unload"), std::string::npos);
}

// The X server goes away under a running program: Qt would end the process with exit(1) from its
// event loop, static destructors running under the components' threads. The program instead ends
// as its exit button does: the components are told to unload (the layout closes the clip being
// recorded there) and the exit code is 0; a SIGTERM that follows changes nothing. Started again
// without a display (the watchdog's restart), it says so and ends with 1 before it opens anything.
TEST_F(HostTest, DisplayGoneEndsInOrder) {
  if (!testsupport::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb missing";
  RegisterComponents();
  auto xvfb = std::make_unique<testsupport::XvfbServer>();
  const std::string display = xvfb->Display();
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  Process trelo = Start("trelo.err", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}, {"FAKE_LAYOUT_STAY", "1"}});
  ASSERT_TRUE(WaitForText(Data() / "layout.log", "projectloaded", 60s)) << Slurp(root_ / "trelo.err");
  xvfb.reset();  // the X server ends
  if (!WaitForText(root_ / "trelo.err", "the display went away", 20s)) kill(trelo.child->pid(), SIGTERM);
  EXPECT_EQ(trelo.Wait(30s), 0) << Slurp(root_ / "trelo.err");
  const std::string err = Slurp(root_ / "trelo.err");
  EXPECT_NE(err.find("the display went away: the program ends in order"), std::string::npos) << err;
  EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
  EXPECT_NE(Slurp(Data() / "layout.log").find("unload"), std::string::npos)
      << "the components were not told to unload: " << Slurp(Data() / "layout.log");

  for (const std::string& named : {display, std::string()}) {  // the server that went, none at all
    SCOPED_TRACE("DISPLAY=" + named);
    fs::remove(Data() / "layout.log");
    Process again = Start("again.err", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", named}});
    EXPECT_EQ(again.Wait(30s), 1) << Slurp(root_ / "again.err");
    const std::string said = Slurp(root_ / "again.err");
    EXPECT_NE(said.find("no display to open the window on"), std::string::npos) << said;
    EXPECT_EQ(said.find("AddressSanitizer"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(Data() / "layout.log")) << "the components were loaded without a display";
  }
}

// ---------------------------------------------------------------- the restore itself

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("restore-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    paths_ = host::MakeRestorePaths(dir_.string());
  }
  void TearDown() override { fs::remove_all(dir_); }
  static void Write(const std::string& p, const std::string& s) { std::ofstream(p) << s; }
  // A copy of the seed settings with a marker row, changed further by `sql`.
  static void Settings(const std::string& where, const std::string& marker, const std::string& sql = "") {
    fs::copy_file(fs::path(std::getenv("TRELO_BIN_DIR")) / "TreloSys.db", where, fs::copy_options::overwrite_existing);
    testsupport::Sqlite3(where, "create table Marker(v text); insert into Marker values('" + marker + "');" + sql);
  }
  static std::string Query(const std::string& db, const std::string& sql) {
    std::string v = testsupport::RunProcess({"sqlite3", db, sql}).out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  static std::string Marker(const std::string& db) { return Query(db, "select v from Marker"); }
  // The files beside the live database whose names match `pattern`, by their marker.
  std::vector<std::string> Kept(const std::string& pattern) const {
    std::vector<std::string> kept;
    for (auto& e : fs::directory_iterator(dir_))
      if (std::regex_match(e.path().filename().string(), std::regex(pattern))) kept.push_back(Marker(e.path()));
    std::sort(kept.begin(), kept.end());
    return kept;
  }
  fs::path dir_;
  host::RestorePaths paths_;
};

TEST_F(RestoreTest, CasesOfThePendingFile) {
  // Nothing pending; a folder where the file should be is not a restore.
  EXPECT_EQ(host::ApplyPendingSettingsRestore(paths_), host::RestoreResult::kNothingPending);
  fs::create_directory(paths_.pending);
  Write(paths_.live, "live");
  EXPECT_EQ(host::ApplyPendingSettingsRestore(paths_), host::RestoreResult::kNothingPending);
  EXPECT_EQ(Slurp(paths_.live), "live");
  fs::remove(paths_.pending);

  // No live database yet: the restore simply takes its place.
  fs::remove(paths_.live);
  Settings(paths_.pending, "r1");
  EXPECT_EQ(host::ApplyPendingSettingsRestore(paths_), host::RestoreResult::kApplied);
  EXPECT_EQ(Marker(paths_.live), "r1");

  // Two restores within one second keep two distinct backups.
  Settings(paths_.pending, "r2");
  EXPECT_EQ(host::ApplyPendingSettingsRestore(paths_), host::RestoreResult::kApplied);
  Settings(paths_.pending, "r3");
  EXPECT_EQ(host::ApplyPendingSettingsRestore(paths_), host::RestoreResult::kApplied);
  EXPECT_EQ(Marker(paths_.live), "r3");
  EXPECT_EQ(Kept("TreloSys-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.db"), (std::vector<std::string>{"r1", "r2"}));
  // Each restore is in the log, the earlier ones' entries carried along.
  EXPECT_EQ(Query(paths_.live, "select count(*) from Log where sEvent like '@" +
                                   std::to_string(txt::kLogSettingsRestored) + ",TreloSys-%.db';"),
            "2");
}

TEST_F(RestoreTest, RestoredSettingsNoAdministratorCanUseAreUndone) {
  const struct {
    const char* what;
    const char* sql;
  } cases[] = {
      {"every account an operator", "update User set iIndUserGroup = 2;"},
      {"no accounts", "delete from User;"},
      {"an account table that cannot be read", "drop view vUser; drop table User;"},
      // What the login cannot check or type locks the owner out as surely.
      {"every administrator's hash malformed", "update User set sPassword = 'pbkdf2-sha256$garbage';"},
      {"an iteration count the login refuses",
       "update User set sPassword = 'pbkdf2-sha256$999$AAAAAAAAAAAAAAAAAAAAAA==$"
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=';"},
      {"an administrator's name with a zero-width space", "update User set sName = 'ad' || char(8203) || 'min';"},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir_))
      if (e.is_regular_file()) files.push_back(e.path());
    for (const fs::path& f : files) fs::remove(f);
    Settings(paths_.live, "previous", "insert into Log (iTypeID, sEvent, sUser) values (1000, '@5149', 'admin');");
    Settings(paths_.pending, "restored", c.sql);
    EXPECT_EQ(host::ApplyPendingSettingsRestore(paths_), host::RestoreResult::kUndone) << c.what;
    EXPECT_EQ(Marker(paths_.live), "previous") << c.what;
    EXPECT_FALSE(fs::exists(paths_.pending)) << c.what;
    EXPECT_EQ(Kept("TreloSys-refused-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.db"), std::vector<std::string>{"restored"})
        << c.what << ": the refused settings are kept aside";
    EXPECT_EQ(Kept("TreloSys-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.db"), std::vector<std::string>{})
        << c.what << ": the previous settings are back in place, not beside it";
    EXPECT_TRUE(std::regex_match(
        Query(paths_.live, "select sEvent from Log order by iInd;"),
        std::regex("@5149\n@" + std::to_string(txt::kLogSettingsRestoreUndone) + ",TreloSys-refused-.*\\.db")))
        << c.what << ": " << Query(paths_.live, "select sEvent from Log order by iInd;");
  }
}

TEST_F(RestoreTest, ABackupThatCannotBeWrittenLeavesTheLiveDatabaseAlone) {
  Write(paths_.live, "live");
  Write(paths_.pending, "pending");
  // A read-only view of the data folder, in a mount namespace of a child process.
  pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      _exit(77);
    _exit(host::ApplyPendingSettingsRestore(paths_) == host::RestoreResult::kBackupFailed ? 0 : 1);
  }
  int st = 0;
  waitpid(child, &st, 0);
  if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(Slurp(paths_.live), "live");
  EXPECT_EQ(Slurp(paths_.pending), "pending");
}

}  // namespace
