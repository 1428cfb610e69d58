// Under a real X server (Xvfb, started here): a key typed with xdotool reaches a keyboard
// listener with its Windows code, and a confined pointer cannot be moved out of its rectangle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

#ifndef TRELO_XVFB_PROBE
#error "TRELO_XVFB_PROBE names the probe program"
#endif

namespace {

using namespace std::chrono_literals;

// Gives each test its own X server and probe process. SetUp may stop early, by a skip or a failed
// assertion, and TearDown still runs, so it must cope with members that were not filled.
class UnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("xdotool"))
      GTEST_SKIP() << "Xvfb or xdotool missing";
    xvfb_ = std::make_unique<testsupport::XvfbServer>("1024x768x24");
    display_ = xvfb_->Display();
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    displayEnv_.emplace("DISPLAY", display_);  // for xdotool
    probe_ = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{TRELO_XVFB_PROBE},
        testsupport::ChildOptions{.input = true, .env = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display_}});
    const std::string ready = probe_->ReadLine(20s);
    // With position 0, rfind finds the word only at the start of the line, so this is a prefix
    // test; the window id follows those 6 characters.
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << "the probe did not start: '" << ready << "'";
    window_ = ready.substr(6);
  }
  void TearDown() override {
    if (probe_) probe_->Send("quit\n");
    // The probe is a client of the server, so it goes first and the server last.
    probe_.reset();
    displayEnv_.reset();
    xvfb_.reset();
  }
  int Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProcess(argv).exit_code;
  }
  std::pair<int, int> Pointer() {
    const std::string out = testsupport::RunProcess({"xdotool", "getmouselocation", "--shell"}).out;
    // xdotool prints lines such as X=900 and Y=700; a key that is missing gives -1, which the
    // tests' bounds do not accept.
    auto value = [&](const char* key) {
      auto at = out.find(key);
      return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(key));
    };
    return {value("X="), value("Y=")};
  }
  std::unique_ptr<testsupport::XvfbServer> xvfb_;
  std::string display_, window_;
  std::optional<testsupport::ScopedEnv> displayEnv_;
  std::unique_ptr<testsupport::ChildProcess> probe_;
};

TEST_F(UnderX, F11ReachesAKeyboardListenerAsPressThenRelease) {
  ASSERT_EQ(Xdo({"mousemove", "300", "250"}), 0);
  ASSERT_EQ(Xdo({"windowfocus", "--sync", window_}), 0);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(Xdo({"key", "F11"}), 0);
  // 100 is WM_KEYDOWN and 7a is VK_F11. In the flags, the low 1 is the repeat count and 57 the
  // scan code; the release carries the same message and differs by bits 30 and 31 (c0000000).
  EXPECT_EQ(probe_->ReadLine(10s), "key 100 7a 570001");
  EXPECT_EQ(probe_->ReadLine(10s), "key 100 7a c0570001");
  // An arrow of the separate block is an extended key: the listener does not hear it.
  ASSERT_EQ(Xdo({"key", "Left", "Escape"}), 0);
  // Lines arrive in order, so reading Escape here shows that Left printed nothing before it.
  EXPECT_EQ(probe_->ReadLine(10s), "key 100 1b 10001");
  EXPECT_EQ(probe_->ReadLine(10s), "key 100 1b c0010001");
}

TEST_F(UnderX, AConfinedPointerStaysInItsRectangle) {
  ASSERT_EQ(Xdo({"mousemove", "150", "150"}), 0);
  probe_->Send("confine 120 110 200 150\n");
  EXPECT_EQ(probe_->ReadLine(10s), "confine 1 1");
  for (auto [x, y] : {std::pair{900, 700}, {5, 5}, {250, 20}}) {
    ASSERT_EQ(Xdo({"mousemove", std::to_string(x), std::to_string(y)}), 0);
    const auto [px, py] = Pointer();
    // The last pixels inside are 120 + 200 - 1 = 319 across and 110 + 150 - 1 = 259 down.
    EXPECT_GE(px, 120) << x << "," << y;
    EXPECT_LE(px, 319);
    EXPECT_GE(py, 110);
    EXPECT_LE(py, 259);
  }
  probe_->Send("release\n");
  EXPECT_EQ(probe_->ReadLine(10s), "released");
  // The first target refused above is now reached exactly, so it was the confinement that held the
  // pointer.
  ASSERT_EQ(Xdo({"mousemove", "900", "700"}), 0);
  EXPECT_EQ(Pointer(), std::make_pair(900, 700));
}

}  // namespace
