// The playback window on a machine with two monitors (Qt's offscreen platform with two
// screens): it covers the monitor of the main window, and when the main window goes to
// the other monitor, as when its own is unplugged, the playback window and its wall go
// with it; also when it was made and drawn ahead of its first show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <utility>

#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/VideoWall.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"

using namespace playback;
using layout_test::PumpUntil;

namespace {

// Nothing recorded, no stream control: the window's own placement is what is tried.
class NoArchive final : public PlaybackHost {
 public:
  IChannelManager* Channels() override { return nullptr; }
  ICrossChannelControl* Cross() override { return nullptr; }
  IClock* Clock() override { return nullptr; }
  QString CameraName(uint16_t) override { return {}; }
  int32_t ReleaseAudioChannel() override { return 0; }
  void SelectAudioChannel(int32_t) override {}
  std::u16string ExportFolder() override { return {}; }
  std::u16string SnapshotFolder() override { return {}; }
  bool AskSnapshotPath() override { return false; }
};

// Made at the click, or made and drawn ahead (hidden, a part a call) while the main window was
// on one monitor or before it went to the other: the window covers the main window's monitor
// when it shows, and follows it when that monitor is unplugged.
TEST(PlaybackScreens, TheWindowFollowsTheMainWindowToTheMonitorThatIsLeft) {
  layout_test::App();
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "the test runs on two offscreen monitors";
  const struct Case {
    const char* name;
    bool warmedUp, movedAfterWarmUp;
  } cases[] = {{"made at the click", false, false},
               {"drawn ahead", true, false},
               {"drawn ahead, then the main window moved", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QScreen *from = screens[1], *to = screens[0];
    QWidget main;
    auto moveMain = [&main](QScreen* screen) {
      main.windowHandle()->setScreen(screen);
      main.setGeometry(screen->geometry());
      return PumpUntil([&] { return main.screen() == screen; });
    };
    main.setGeometry(from->geometry());
    main.show();
    ASSERT_TRUE(moveMain(from));

    CPlaybackWindow pb(std::make_unique<NoArchive>());
    pb.Initialize(&main);
    if (c.warmedUp) {
      int steps = 0;
      while (!pb.WarmUpStep() && steps < 500) ++steps;
      EXPECT_LT(steps, 500) << "the warm-up does not end";
      EXPECT_FALSE(pb.isVisible()) << "the warm-up showed the window";
      EXPECT_TRUE(pb.WarmUpStep()) << "a warm-up done has more to do";
    }
    if (c.movedAfterWarmUp) {
      ASSERT_TRUE(moveMain(to));
      std::swap(from, to);
    }
    pb.ShowPlayback(1, 0, 302);
    ASSERT_TRUE(PumpUntil([&] { return pb.isVisible(); }));
    EXPECT_EQ(pb.geometry(), from->geometry());
    EXPECT_TRUE(pb.WarmUpStep()) << "a shown window is warmed up";

    // The monitor is unplugged: the window system moves the main window to the other one.
    main.windowHandle()->setScreen(to);
    main.setGeometry(to->geometry());
    EXPECT_TRUE(PumpUntil([&] { return pb.geometry() == to->geometry(); }, 2000))
        << "the playback window stayed at " << pb.geometry().x() << "," << pb.geometry().y();
    EXPECT_EQ(pb.Wall()->width(), to->geometry().width() - 326) << "the wall is laid out for the new size";

    // Closed and opened again there, it stays on that monitor.
    pb.ShowPlayback(0);
    pb.ShowPlayback(1, 0, 302);
    ASSERT_TRUE(PumpUntil([&] { return pb.isVisible(); }));
    EXPECT_EQ(pb.geometry(), to->geometry());
    pb.ShowPlayback(0);
  }
}

}  // namespace
