#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/ipc/ipc.h"

namespace {

std::string Probe() { return std::string(std::getenv("IPC_PROBE")); }

// A child with its stdout (and optionally stdin) on pipes.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;
  int in = -1;
  Child(std::vector<std::string> args) {
    int o[2], i[2];
    EXPECT_EQ(pipe(o), 0);
    EXPECT_EQ(pipe(i), 0);
    pid = fork();
    if (pid == 0) {
      dup2(o[1], 1);
      dup2(i[0], 0);
      close(o[0]);
      close(i[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(o[1]);
    close(i[0]);
    out = fdopen(o[0], "r");
    in = i[1];
  }
  std::string Line() {
    char buf[512];
    if (!fgets(buf, sizeof buf, out)) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  int Wait() {
    if (in >= 0) close(in);
    in = -1;
    int st = 0;
    waitpid(pid, &st, 0);
    pid = -1;
    return st;
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      Wait();
    }
    if (out) fclose(out);
  }
};

class IpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ipc-" + std::to_string(getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(IpcTest, ThreeMessagesFromAnotherProcessArriveInOrder) {
  Child listener({Probe(), "listen", "Corvane Trelo", "3"});
  ASSERT_EQ(listener.Line(), "ready");
  for (int i = 1; i <= 3; ++i) {
    Child poster({Probe(), "post", "Corvane Trelo", std::to_string(0x8000 + i), std::to_string(i),
                  std::to_string(-i), "p" + std::to_string(i)});
    EXPECT_EQ(WEXITSTATUS(poster.Wait()), 0);
  }
  EXPECT_EQ(listener.Line(), "32769 1 -1 p1");
  EXPECT_EQ(listener.Line(), "32770 2 -2 p2");
  EXPECT_EQ(listener.Line(), "32771 3 -3 p3");
  EXPECT_EQ(WEXITSTATUS(listener.Wait()), 0);
}

TEST_F(IpcTest, PostWithoutListenerFailsAndStaleSocketIsReplaced) {
  EXPECT_FALSE(ipc::Post("nobody", 1, 2, 3, "x"));
  {
    // A listener that dies leaves its socket file; the next one must still start.
    Child dead({Probe(), "listen", "stale", "1"});
    ASSERT_EQ(dead.Line(), "ready");
    kill(dead.pid, SIGKILL);
    dead.Wait();
  }
  EXPECT_TRUE(std::filesystem::exists(ipc::EndpointPath("stale")));
  ipc::Listener l;
  std::atomic<int> got{0};
  ASSERT_TRUE(l.Start("stale", [&](const ipc::Message& m) { got += int(m.message); }));
  ipc::Listener second;
  EXPECT_FALSE(second.Start("stale", [](const ipc::Message&) {})) << "a live listener is never displaced";
  EXPECT_TRUE(ipc::Post("stale", 5, 0, 0));
  for (int i = 0; i < 200 && got == 0; ++i) usleep(10000);
  EXPECT_EQ(got, 5);
}

TEST_F(IpcTest, TitlesNeverLeaveTheFolder) {
  for (const char* title : {"../../etc/passwd", "/abs", "..", "a b/c"}) {
    std::filesystem::path p = ipc::EndpointPath(title);
    EXPECT_EQ(p.parent_path(), ipc::RuntimeFolder()) << title;
  }
}

TEST_F(IpcTest, SecondInstanceSeesTheLockHeld) {
  Child first({Probe(), "lock", "trelo"});
  ASSERT_EQ(first.Line(), "acquired");
  Child second({Probe(), "lock", "trelo"});
  EXPECT_EQ(second.Line(), "held");
  second.Wait();
  first.Wait();  // closing stdin lets the holder end, which frees the lock
  ipc::InstanceLock mine;
  EXPECT_TRUE(mine.Acquire("trelo"));
}

TEST_F(IpcTest, SpawnRunsWithArgvAndNiceAndStopsByPid) {
  // An argument with shell characters reaches the program as one word.
  std::string marker = (dir_ / "out; touch injected").string();
  pid_t pid;
  ASSERT_TRUE(ipc::Spawn({"/bin/sh", "-c", "nice > \"$0\"", marker}, 7, &pid));
  int status = 0;
  ASSERT_TRUE(ipc::WaitExit(pid, 10000, &status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  FILE* f = fopen(marker.c_str(), "r");
  ASSERT_NE(f, nullptr);
  int niceness = -1;
  EXPECT_EQ(fscanf(f, "%d", &niceness), 1);
  fclose(f);
  EXPECT_GE(niceness, 7);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "injected"));

  ASSERT_TRUE(ipc::Spawn({"/bin/sleep", "30"}, 0, &pid));
  EXPECT_TRUE(ipc::IsRunning(pid));
  EXPECT_TRUE(ipc::Stop(pid, 2000));
  EXPECT_FALSE(ipc::IsRunning(pid));
  EXPECT_FALSE(ipc::Spawn({"/nonexistent/program"}, 0, &pid));
}

}  // namespace
