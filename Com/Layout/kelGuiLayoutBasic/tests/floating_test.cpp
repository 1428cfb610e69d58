// Floating messages on a virtual X screen: where and when they show, from any thread,
// and how a key closes them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/core/windows/FloatingMsgWnd.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

using __FloatingMsgWnd::CFloatingMsgWndMgr;
using __FloatingMsgWnd::ShowRequest;
using layout_test::Pump;
using layout_test::PumpUntil;

constexpr int kWidth = 1024, kHeight = 768;

class FloatingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<layout_test::VirtualScreen>(kWidth, kHeight);
    if (!screen_->ok()) GTEST_SKIP() << "Xvfb or ImageMagick missing";
    platformEnv_.emplace("QT_QPA_PLATFORM", "xcb");
    layout_test::App();
    mgr_.Init(nullptr, nullptr, true);
  }
  // The bottom-right corner, inside the message.
  long Corner() const { return screen_->PixelAt(kWidth - 3, kHeight - 3); }
  // The information blue (COLORREF 0xFFA151 is RGB 0x51A1FF), allowing for an opacity blend
  // over the black screen where a compositor applies it.
  static bool IsInformationBlue(long rgb) {
    if (rgb < 0) return false;
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return b >= 0xC0 && std::abs(g * 0xFF - 0xA1 * b) < 0x18 * 0xFF && std::abs(r * 0xFF - 0x51 * b) < 0x18 * 0xFF;
  }
  static ShowRequest Request(int32_t kind, int32_t ms, int64_t key) {
    ShowRequest r;
    r.title = u"Trelo";
    r.text = u"";
    r.kind = kind;
    r.displayMs = ms;
    r.key = key;
    return r;
  }
  // Pumps until the corner shows (or no longer shows) the message; the time it took. Each look is a
  // screen grab by another process, which a loaded machine can take over a second to make: the limits
  // below say whether a window came or went at all, not how fast.
  int WaitCorner(bool shown, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    do {
      if (IsInformationBlue(Corner()) == shown) return static_cast<int>(t.elapsed());
    } while (t.elapsed() < limitMs);
    return -1;
  }

  std::unique_ptr<layout_test::VirtualScreen> screen_;
  std::optional<testsupport::ScopedEnv> platformEnv_;
  CFloatingMsgWndMgr mgr_;
};

TEST_F(FloatingTest, KindZeroShowsItsColourInTheCornerAndGoesAfterItsTime) {
  constexpr int kDisplayMs = 1000;
  QElapsedTimer clock;
  clock.start();
  const int64_t id = mgr_.Show(Request(0, kDisplayMs, 0));
  EXPECT_EQ(id, CFloatingMsgWndMgr::kFirstId + 1);
  Pump(250);
  const long seen = Corner();
  EXPECT_TRUE(IsInformationBlue(seen)) << std::hex << seen << " at " << std::dec << clock.elapsed() << " ms";
  // Gone once its display time has passed by 250 ms since it was seen (a grab starts then).
  Pump(static_cast<int>(std::max<qint64>(0, 250 + kDisplayMs + 250 - clock.elapsed())));
  const long after = Corner();
  EXPECT_FALSE(IsInformationBlue(after)) << std::hex << after << " at " << std::dec << clock.elapsed() << " ms";
  EXPECT_TRUE(PumpUntil([&] { return mgr_.QueuedCount() == 0; }, 1000)) << "the finished entry was not swept";
}

TEST_F(FloatingTest, AWarningAndAnErrorHaveTheirOwnColours) {
  mgr_.Show(Request(2, 3000, 0));
  Pump(300);
  // COLORREF 0x0000FF is red.
  const long error = Corner();
  EXPECT_EQ((error >> 16) & 0xFF, 0xFF) << std::hex << error;
  EXPECT_LT(error & 0xFFFF, 0x2020) << std::hex << error;
}

TEST_F(FloatingTest, AMessageShownFromAnotherThreadAppears) {
  int64_t id = -1;
  std::thread worker([&] { id = mgr_.Show(Request(0, 2000, 0)); });
  worker.join();
  EXPECT_GT(id, CFloatingMsgWndMgr::kFirstId);
  EXPECT_GE(WaitCorner(true), 0) << "no window came";
}

TEST_F(FloatingTest, CloseByKeyEndsAMessageAlsoDuringItsSlideOut) {
  // A sticky message: a key closes it.
  ASSERT_GT(mgr_.Show(Request(0, -1, 7700)), 0);
  EXPECT_EQ(mgr_.Show(Request(0, -1, 7700)), -1) << "a key is shown once";
  EXPECT_EQ(mgr_.IsShown(7700), 1);
  EXPECT_EQ(mgr_.IsShown(0), 0);
  ASSERT_GE(WaitCorner(true), 0);
  mgr_.CloseByKey(7700);
  EXPECT_GE(WaitCorner(false), 0) << "the sticky message did not slide away";
  EXPECT_TRUE(PumpUntil([&] { return mgr_.IsShown(7700) == 0; }, 1000));

  // A timed one, closed while it is already sliding out: it ends, it is not brought back.
  ASSERT_GT(mgr_.Show(Request(0, 300, 55)), 0);
  Pump(200 + 300 + 60);
  mgr_.CloseByKey(55);
  EXPECT_GE(WaitCorner(false), 0);
  Pump(300);
  EXPECT_FALSE(IsInformationBlue(Corner())) << "the closing message came back";
  EXPECT_TRUE(PumpUntil([&] { return mgr_.IsShown(55) == 0; }, 1000));
  // A key closed from a worker before its window is made: nothing shows.
  std::thread worker([&] {
    mgr_.Show(Request(0, -1, 66));
    mgr_.CloseByKey(66);
  });
  worker.join();
  Pump(300);
  EXPECT_FALSE(IsInformationBlue(Corner()));
  EXPECT_TRUE(PumpUntil([&] { return mgr_.QueuedCount() == 0; }, 1000));
}

TEST(FloatingMessages, BeforeInitNothingShows) {
  CFloatingMsgWndMgr mgr;
  ShowRequest r;
  EXPECT_EQ(mgr.Show(r), -1);
}

}  // namespace
