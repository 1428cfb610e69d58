// mtrelo against a real host stand-in: killed with SIGKILL, ended in order, dying while it starts.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Com/Layout/kelGuiLayoutBasic/storage/autologin_token.h"
#include "common/helpers/helper_args.h"
#include "platform/ipc/ipc.h"
#include "tests/support/scoped_env.h"
#include "tools/mtrelo/watchdog.h"
#include "tools/tests/helpers_fixture.h"

namespace helpers_test {
namespace {

class WatchdogTest : public HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    host_ = Path("bin/trelo");
    // The host program the watchdog starts, at a path of this test's own.
    std::filesystem::create_directories(Path("bin"));
    std::filesystem::create_symlink(FAKE_HOST_PATH, host_);
    std::filesystem::create_directories(Path("rec"));
    logEnv_.emplace("FAKE_HOST_LOG", Path("hosts.log"));
    failEnv_.emplace("FAKE_HOST_FAIL", Path("fail"));  // hosts fail to start while this file exists
    key_ = reg::Key::Create(HKEY_CURRENT_USER, helpers::kUserKeyPath);
    ASSERT_TRUE(key_);
    key_->SetDword(helpers::kValueLoginUser, 3);
    key_->SetDword(helpers::kValueAutoLoginUser, 0);
    key_->SetString(helpers::kValueRecordingPath, Path("rec"));
  }
  void TearDown() override {
    logEnv_.reset();
    failEnv_.reset();
    HelpersTest::TearDown();
  }
  pid_t StartHost() {
    pid_t pid = ipc::Spawn(host_, {});
    Track(pid);
    EXPECT_TRUE(WaitFor([&] { return ipc::EndpointOwner(helpers::kHostEndpoint) == pid; }, 10000));
    return pid;
  }
  helpers::WatchdogArgs Args(pid_t host) {
    helpers::WatchdogArgs a;
    a.hwnd = 0x1234567890LL;
    a.wndName = "Trelo Lite";
    a.exePath = host_;
    a.userKeyRoot = helpers::kUserKeyPath;
    a.curUserValue = helpers::kValueLoginUser;
    a.autoLoginValue = helpers::kValueAutoLoginUser;
    a.recordingPathValue = helpers::kValueRecordingPath;
    a.pid = host;
    return a;
  }
  pid_t StartWatchdog(pid_t host) {
    pid_t pid = helpers::StartHelper(BinPath(""), helpers::kWatchdogProgram, Args(host).ToJson());
    Track(pid);
    return pid;
  }
  std::vector<pid_t> Hosts() { return Pgrep(host_); }
  std::vector<std::string> LogLines() {
    std::ifstream in(watchdog::ResourceLog::Path());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string host_;
  std::optional<reg::Key> key_;
  std::optional<testsupport::ScopedEnv> logEnv_, failEnv_;
};

TEST_F(WatchdogTest, AKilledHostComesBackOnceWithItsUserAndOneLogLine) {
  key_->SetDword(helpers::kValueRestarter, 1);
  pid_t first = StartHost();
  pid_t wd = StartWatchdog(first);
  ASSERT_GT(wd, 0);
  Sleep(400);  // a few passes with the host present: nothing happens
  EXPECT_EQ(Hosts(), std::vector<pid_t>{first});

  kill(first, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return Hosts().size() == 1 && Hosts()[0] != first; }, 2000)) << "no new host within 2 s";
  const pid_t second = Hosts()[0];
  Sleep(1000);
  EXPECT_EQ(Hosts(), std::vector<pid_t>{second}) << "exactly one new host";
  EXPECT_TRUE(ipc::IsAlive(wd));

  // The same operator logs in again, by the value and the one-time token together.
  EXPECT_EQ(key_->GetDword(helpers::kValueAutoLoginUser), 3u);
  EXPECT_TRUE(storage::autologin::Consume(3));
  EXPECT_FALSE(storage::autologin::Consume(3));

  // One log line whose figures are the machine's: /proc/meminfo and df -k of the recording folder.
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  int y, mo, d, h, mi, s;
  double cpu;
  unsigned long long memT, memF, diskT, diskF;
  char rec[512] = "";
  ASSERT_EQ(std::sscanf(lines[0].c_str(),
                        "[%d/%d/%d %d:%d:%d], [CPU=>%lf], [Memory=>Ttl:%lluK, Free:%lluK], [HDD=>Ttl:%lluK, "
                        "Free:%lluK, RecPath:%511[^]]]",
                        &y, &mo, &d, &h, &mi, &s, &cpu, &memT, &memF, &diskT, &diskF, rec),
            12)
      << lines[0];
  EXPECT_GE(cpu, 0.0);
  EXPECT_LE(cpu, 100.0);
  EXPECT_EQ(std::string(rec), Path("rec"));
  unsigned long long kTotal = 0, kAvail = 0;
  std::sscanf(RunProgram({"awk", "/^MemTotal:/ {print $2}", "/proc/meminfo"}).out.c_str(), "%llu", &kTotal);
  std::sscanf(RunProgram({"awk", "/^MemAvailable:/ {print $2}", "/proc/meminfo"}).out.c_str(), "%llu", &kAvail);
  EXPECT_EQ(memT, kTotal);
  EXPECT_NEAR(static_cast<double>(memF), static_cast<double>(kAvail), 0.1 * static_cast<double>(kTotal));
  unsigned long long dfTotal = 0, dfAvail = 0;
  ASSERT_EQ(std::sscanf(RunProgram({"sh", "-c", "df -k --output=size,avail \"$0\" | tail -1", Path("rec")}).out.c_str(),
                        "%llu %llu", &dfTotal, &dfAvail),
            2);
  EXPECT_EQ(diskT, dfTotal);
  EXPECT_NEAR(static_cast<double>(diskF), static_cast<double>(dfAvail), 256 * 1024.0);

  // The new host is the watchdog's child: when it dies it is reaped and restarted in its turn.
  kill(second, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return Hosts().size() == 1 && Hosts()[0] != second; }, 2000));
  EXPECT_TRUE(WaitFor([&] { return !IsZombie(second) && !ipc::IsAlive(second); }, 2000)) << "not reaped";
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(WatchdogTest, WatchesTheHostThatStartedItWhenNotToldItsId) {
  key_->SetDword(helpers::kValueRestarter, 1);
  // The host starts the watchdog itself, with the argument's keys but no process id; every
  // host started later tries the same and finds one watchdog at work already.
  std::ofstream(Path("watchdog.json")) << Args(0).ToJson();
  std::optional<testsupport::ScopedEnv> argEnv(std::in_place, "FAKE_HOST_WATCHDOG_ARG", Path("watchdog.json"));
  pid_t first = StartHost();
  ASSERT_TRUE(WaitFor(
      [] {
        ipc::SingleInstance probe(helpers::kWatchdogProgram);
        return !probe.held();
      },
      10000));
  kill(first, SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return Hosts().size() == 1 && Hosts()[0] != first; }, 2000)) << "no new host within 2 s";
  Sleep(1000);
  EXPECT_EQ(Hosts().size(), 1u);
  EXPECT_EQ(LogLines().size(), 1u);
  argEnv.reset();
  // The orderly exit of the new host ends the watchdog, which is no child of this test.
  key_->SetDword(helpers::kValueRestarter, 0);
  kill(Hosts()[0], SIGTERM);
  EXPECT_TRUE(WaitFor(
      [] {
        ipc::SingleInstance probe(helpers::kWatchdogProgram);
        return probe.held();
      },
      3000))
      << "the watchdog still runs";
}

TEST_F(WatchdogTest, AnOrderlyExitEndsTheWatchdogAndStartsNothing) {
  struct Case {
    const char* what;
    bool switchedOn;  // "TreloRestarterProcessHandle" non-zero while the host runs
    int signal;
  } cases[] = {
      {"orderly exit", true, SIGTERM},    // the host writes 0, then ends
      {"restarting off", false, SIGKILL},  // never switched on: even a crash starts nothing
  };
  for (const auto& c : cases) {
    key_->SetDword(helpers::kValueRestarter, c.switchedOn ? 1 : 0);
    pid_t host = StartHost();
    pid_t wd = StartWatchdog(host);
    Sleep(300);
    if (c.switchedOn) key_->SetDword(helpers::kValueRestarter, 0);
    kill(host, c.signal);
    int code = -1;
    EXPECT_TRUE(ipc::WaitForExit(wd, 3000, &code)) << c.what << ": the watchdog still runs";
    EXPECT_EQ(code, 0) << c.what;
    Sleep(300);
    EXPECT_TRUE(Hosts().empty()) << c.what;
    EXPECT_TRUE(LogLines().empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(storage::autologin::TokenPath())) << c.what;
  }
}

TEST_F(WatchdogTest, AHostThatDiesWhileStartingIsNotRestartedInALoop) {
  key_->SetDword(helpers::kValueRestarter, 1);
  pid_t host = StartHost();
  pid_t wd = StartWatchdog(host);
  Sleep(300);
  const std::string fail = Path("fail");
  std::ofstream(fail) << "x";
  kill(host, SIGKILL);
  auto starts = [&] {
    std::ifstream in(Path("hosts.log"));
    int n = 0;
    for (std::string l; std::getline(in, l);) ++n;
    return n;
  };
  // Started once, and that start failed: no second start until a host shows up again.
  // The restart is waited for (a loaded machine delays it), then given time to loop.
  EXPECT_TRUE(WaitFor([&] { return starts() >= 2 && Hosts().empty(); }, 10000));
  Sleep(2000);
  EXPECT_EQ(starts(), 2) << "the first host and one restart";
  EXPECT_TRUE(Hosts().empty());
  EXPECT_EQ(LogLines().size(), 1u);

  // A host started by hand is watched from then on.
  std::filesystem::remove(fail);
  pid_t byHand = StartHost();
  Sleep(400);
  kill(byHand, SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return Hosts().size() == 1; }, 2000));
  EXPECT_TRUE(ipc::IsAlive(wd));
}

// Whether pid holds the single-instance lock of name (its line in /proc/locks: the pid and the
// lock file's inode).
bool HoldsInstanceLock(pid_t pid, std::string_view name) {
  std::string path = ipc::EndpointPath(name);
  path.replace(path.size() - 5, 5, ".lock");
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream in(line);
    std::string index, kind, mode, access, file;
    long owner = 0;
    if (!(in >> index >> kind >> mode >> access >> owner >> file)) continue;
    if (kind == "FLOCK" && owner == pid && file.size() > inode.size() &&
        file.compare(file.size() - inode.size(), inode.size(), inode) == 0)
      return true;
  }
  return false;
}

TEST_F(WatchdogTest, BadArgumentsAndASecondWatchdogEndAtOnce) {
  struct Case {
    std::string arg;
    int code;
  } cases[] = {
      {"", 2},
      {"not json", 2},
      {"{\"WndName\":\"x\"}", 2},  // no program to start
      {"{\"ExePath\":\"trelo\",\"RKeyUser_Root\":\"k\"}", 2},  // not an absolute path
      {"{\"ExePath\":\"/bin/true\"}", 2},                     // no registry key
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    if (!c.arg.empty()) args.push_back(c.arg);
    pid_t pid = ipc::Spawn(BinPath(helpers::kWatchdogProgram), args);
    int code = -1;
    EXPECT_TRUE(ipc::WaitForExit(pid, 5000, &code)) << c.arg;
    EXPECT_EQ(code, c.code) << c.arg;
  }
  key_->SetDword(helpers::kValueRestarter, 1);
  pid_t host = StartHost();
  pid_t first = StartWatchdog(host);
  // Asked of the kernel's lock table, not by taking the lock: a probe that holds it for a moment
  // can meet the first watchdog's own attempt, which then ends as if it were the second.
  ASSERT_TRUE(WaitFor([&] { return HoldsInstanceLock(first, helpers::kWatchdogProgram); }, 10000))
      << "the first watchdog never took its lock";
  pid_t second = StartWatchdog(host);
  int code = -1;
  EXPECT_TRUE(ipc::WaitForExit(second, 3000, &code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ipc::IsAlive(first));
}

TEST(WatchdogLog, LineFormat) {
  watchdog::ResourceSample s;
  s.cpuPercent = 12.5;
  s.memTotal = 16ull << 30;  // beyond what 32 bits of KiB... and of bytes hold
  s.memAvailable = 3ull << 30;
  s.diskTotal = 8ull << 40;  // 8 TiB: 2^33 KiB, past a signed 32-bit count
  s.diskFree = 5ull << 40;
  s.recordingPath = "/srv/rec\nforged line";
  testsupport::ScopedZone utc("UTC");
  EXPECT_EQ(watchdog::ResourceLog::FormatLine(s, 1700000000),
            "[2023/11/14 22:13:20], [CPU=>12.500000], [Memory=>Ttl:16777216K, Free:3145728K], "
            "[HDD=>Ttl:8589934592K, Free:5368709120K, RecPath:/srv/rec?forged line]\n");
  s.recordingPath.clear();
  s.cpuPercent = 0;
  EXPECT_NE(watchdog::ResourceLog::FormatLine(s, 0).find("[CPU=>0.000000]"), std::string::npos);
  EXPECT_NE(watchdog::ResourceLog::FormatLine(s, 0).find("RecPath:]\n"), std::string::npos);
}

}  // namespace
}  // namespace helpers_test
