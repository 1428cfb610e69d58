// Under a real X server (Xvfb, started here): a key typed with xdotool reaches a keyboard
// listener with its Windows code, and a confined pointer cannot be moved out of its rectangle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

#ifndef TRELO_XVFB_PROBE
#error "TRELO_XVFB_PROBE names the probe program"
#endif

namespace {

using namespace std::chrono_literals;

// A child process with pipes to its standard input and output.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_add, int extra_fd_out = -1) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (extra_fd_out >= 0) fcntl(extra_fd_out, F_SETFD, 0);
      for (const auto& e : env_add) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Child() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return pid_ > 0; }
  void Send(const std::string& line) {
    std::string l = line + "\n";
    (void)!write(to_, l.data(), l.size());
  }
  // The next line of output, or "" after the time-out.
  std::string ReadLine(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[256];
      ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

class UnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
      GTEST_SKIP() << "Xvfb or xdotool missing";
    xvfb_ = std::make_unique<testsupport::XvfbServer>("1024x768x24");
    display_ = xvfb_->Display();
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    setenv("DISPLAY", display_.c_str(), 1);  // for xdotool
    probe_ = std::make_unique<Child>(std::vector<std::string>{TRELO_XVFB_PROBE},
                                     std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display_});
    const std::string ready = probe_->ReadLine(20s);
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << "the probe did not start: '" << ready << "'";
    window_ = ready.substr(6);
  }
  void TearDown() override {
    if (probe_) probe_->Send("quit");
    probe_.reset();
    xvfb_.reset();
    unsetenv("DISPLAY");
  }
  int Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProcess(argv).exit_code;
  }
  std::pair<int, int> Pointer() {
    const std::string out = testsupport::RunProcess({"xdotool", "getmouselocation", "--shell"}).out;
    auto value = [&](const char* key) {
      auto at = out.find(key);
      return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(key));
    };
    return {value("X="), value("Y=")};
  }
  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  std::string display_, window_;
  std::unique_ptr<Child> probe_;
};

TEST_F(UnderX, F11ReachesAKeyboardListenerAsPressThenRelease) {
  ASSERT_EQ(Xdo({"mousemove", "300", "250"}), 0);
  ASSERT_EQ(Xdo({"windowfocus", "--sync", window_}), 0);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(Xdo({"key", "F11"}), 0);
  EXPECT_EQ(probe_->ReadLine(), "key 100 7a 570001");
  EXPECT_EQ(probe_->ReadLine(), "key 100 7a c0570001");
  // An arrow of the separate block is an extended key: the listener does not hear it.
  ASSERT_EQ(Xdo({"key", "Left", "Escape"}), 0);
  EXPECT_EQ(probe_->ReadLine(), "key 100 1b 10001");
  EXPECT_EQ(probe_->ReadLine(), "key 100 1b c0010001");
}

TEST_F(UnderX, AConfinedPointerStaysInItsRectangle) {
  ASSERT_EQ(Xdo({"mousemove", "150", "150"}), 0);
  probe_->Send("confine 120 110 200 150");
  EXPECT_EQ(probe_->ReadLine(), "confine 1 1");
  for (auto [x, y] : {std::pair{900, 700}, {5, 5}, {250, 20}}) {
    ASSERT_EQ(Xdo({"mousemove", std::to_string(x), std::to_string(y)}), 0);
    const auto [px, py] = Pointer();
    EXPECT_GE(px, 120) << x << "," << y;
    EXPECT_LE(px, 319);
    EXPECT_GE(py, 110);
    EXPECT_LE(py, 259);
  }
  probe_->Send("release");
  EXPECT_EQ(probe_->ReadLine(), "released");
  ASSERT_EQ(Xdo({"mousemove", "900", "700"}), 0);
  EXPECT_EQ(Pointer(), std::make_pair(900, 700));
}

}  // namespace
