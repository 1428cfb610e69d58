// The playback window on a machine with two monitors (Qt's offscreen platform with two
// screens): it covers the monitor of the main window, and when the main window goes to
// the other monitor, as when its own is unplugged, the playback window and its wall go
// with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWindow>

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

TEST(PlaybackScreens, TheWindowFollowsTheMainWindowToTheMonitorThatIsLeft) {
  layout_test::App();
  const QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "the test runs on two offscreen monitors";
  QScreen *left = screens[0], *right = screens[1];

  QWidget main;
  main.setGeometry(right->geometry());
  main.show();
  main.windowHandle()->setScreen(right);
  ASSERT_TRUE(PumpUntil([&] { return main.screen() == right; }));

  CPlaybackWindow pb(std::make_unique<NoArchive>());
  pb.Initialize(&main);
  pb.ShowPlayback(1, 0, 302);
  ASSERT_TRUE(PumpUntil([&] { return pb.isVisible(); }));
  EXPECT_EQ(pb.geometry(), right->geometry());

  // The right monitor is unplugged: the window system moves the main window left.
  main.windowHandle()->setScreen(left);
  main.setGeometry(left->geometry());
  EXPECT_TRUE(PumpUntil([&] { return pb.geometry() == left->geometry(); }, 2000))
      << "the playback window stayed at " << pb.geometry().x() << "," << pb.geometry().y();
  EXPECT_EQ(pb.Wall()->width(), left->geometry().width() - 326) << "the wall is laid out for the new size";

  // Closed and opened again there, it stays on the left monitor.
  pb.ShowPlayback(0);
  pb.ShowPlayback(1, 0, 302);
  ASSERT_TRUE(PumpUntil([&] { return pb.isVisible(); }));
  EXPECT_EQ(pb.geometry(), left->geometry());
  pb.ShowPlayback(0);
}

}  // namespace
