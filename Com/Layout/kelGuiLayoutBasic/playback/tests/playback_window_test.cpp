// The playback window over the real synchronized playback: two channels recorded
// by the real recorder into a real archive (channel 2 with a 30 s gap), played on
// the video wall, found on the time bar, snapshotted and exported, the files read
// back with ffprobe. Offscreen; TZ=Europe/Berlin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QComboBox>
#include <QRegularExpression>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/MediaExporter.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/TimeBar.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "Com/Layout/media/Flowgate/tests/playback_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/fonts.h"
#include "platform/gui/string_table.h"
#include "platform/registry/registry.h"
#include "platform/render/qt_surface.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "platform/win/stall_watch.h"
#include "tests/support/test_support.h"
#include "res/text_ids.h"

using namespace playback;
using layout_test::PumpUntil;

namespace {

constexpr uint16_t kCh1 = 1, kCh2 = 2;

// The languages the pictures of the windows are kept in, by their file-name code.
constexpr struct {
  gui::Language language;
  const char* code;
} kLanguages[] = {{gui::Language::English, "en"},
                  {gui::Language::SimplifiedChinese, "zh_CN"},
                  {gui::Language::TraditionalChinese, "zh_TW"}};

// Channel 1 recorded 2 minutes from base; channel 2 the same 2 minutes but for a
// 30 s gap from base + 45 s to base + 75 s.
struct Archive {
  TempDir storage, media;
  ComPtr<IStreamToolkit> toolkit;
  int64_t base = 0;  // µs
  bool Build() {
    const int64_t baseMs = (WallMs() - 3600 * 1000) / 1000 * 1000;
    base = baseMs * 1000;
    const std::string two = MakeTestFile(media.path, "two.mkv", "h264", "pcm_mulaw", 120.0);
    const std::string part = MakeTestFile(media.path, "part.mkv", "h264", "pcm_mulaw", 45.0);
    if (two.empty() || part.empty()) return false;
    toolkit = fgplay::Create<IStreamToolkit>(CLSID_StreamToolkit, IID_IStreamToolkit);
    if (!toolkit) return false;
    const std::u16string prefix = Prefix();
    if (toolkit->OpenDB(prefix.c_str(), u"master2.db", 0, 60 * kSecond, 0) != S_OK) return false;
    fgplay::Record(toolkit.get(), two, baseMs, kCh1);
    fgplay::Record(toolkit.get(), part, baseMs, kCh2);
    fgplay::Record(toolkit.get(), part, baseMs + 75000, kCh2);
    return true;
  }
  std::u16string Prefix() const { return QString::fromStdString(storage.path.string()).toStdU16String(); }
};

// The time bar as painted, read where its rows show: a tick of the scale is a line of one column
// across the rows, and the ticks follow the wall clock as the recordings do, so one can fall on
// any column a test looks at. A column a tick crosses is read at its nearest neighbour (towards
// step) that none crosses.
class BarPicture {
 public:
  explicit BarPicture(CTimeBarControl& bar) : image_(bar.grab().toImage()) {
    for (const CTimeLine::Tick& t : bar.Scale().Ticks()) ticks_.insert(bar.Scale().XOf(t.time));
  }
  QColor At(int x, int y, int step = 1) const {
    while (ticks_.count(x)) x += step;
    return image_.pixelColor(x, y);
  }

 private:
  QImage image_;
  std::set<int> ticks_;
};

class TestHost final : public PlaybackHost {
 public:
  ComPtr<IChannelManager> manager;
  ComPtr<ICrossChannelControl> cross;
  ComPtr<IClock> clock;
  std::u16string exportFolder, snapshotFolder;
  bool ask = false;
  int32_t released = 0, selected = 0;

  IChannelManager* Channels() override { return manager.get(); }
  ICrossChannelControl* Cross() override { return cross.get(); }
  IClock* Clock() override { return clock.get(); }
  QString CameraName(uint16_t channel) override { return channel == kCh1 ? QStringLiteral("Door") : QString(); }
  int32_t ReleaseAudioChannel() override {
    ++released;
    return 5;
  }
  void SelectAudioChannel(int32_t channel) override { selected = channel; }
  std::u16string ExportFolder() override { return exportFolder; }
  std::u16string SnapshotFolder() override { return snapshotFolder; }
  bool AskSnapshotPath() override { return ask; }
};


// A host over the synchronized playback of the archive under `prefix`, whose recorder makes
// clips of clipUs; null (and a failure) when it could not be made.
std::unique_ptr<TestHost> HostOver(const std::u16string& prefix, int64_t clipUs = 60 * kSecond) {
  auto host = std::make_unique<TestHost>();
  host->manager = fgplay::Create<IChannelManager>(CLSID_CrossChannelManager, IID_IChannelManager);
  if (!host->manager || host->manager->QueryInterface(IID_ICrossChannelControl, host->cross.put_void()) != S_OK ||
      host->manager->QueryInterface(IID_IClock, host->clock.put_void()) != S_OK ||
      host->manager->InitializeArchive(prefix.c_str(), u"master2.db", 0, clipUs, 0, 0) != S_OK) {
    ADD_FAILURE() << "the synchronized playback could not be made over the archive";
    return nullptr;
  }
  return host;
}

// A host whose stream control records the RTSP test peer's stream on channel 1 into the archive
// under `prefix`, in clips of 5 s (playing or exporting on from the clip being written crosses
// into the ones recorded since), once something of it is written; null (and a failure) when not.
std::unique_ptr<TestHost> RecordingHost(const std::u16string& prefix, const rtsptest::Peer& peer) {
  auto host = HostOver(prefix, 5 * kSecond);
  if (!host) return nullptr;
  BSTR url = SysAllocString(QString::fromStdString(peer.url()).toStdU16String().c_str());
  const HRESULT hr = host->manager->AddLiveStream(kCh1, ePrimaryLiveStream, url, UsingTCP, 1, 1, 10, 1, 5, 0, 0);
  SysFreeString(url);
  IChannelManager* manager = host->manager.get();
  auto listed = [&] {
    uint16_t* ids = nullptr;
    uint32_t n = 0;
    const bool found = SUCCEEDED(manager->GetChannels(0, UINT64_MAX / 2, &ids, &n)) && n == 1;
    CoTaskMemFree(ids);
    return found;
  };
  if (hr != S_OK || !PumpUntil(listed, 30000)) {
    ADD_FAILURE() << "nothing of the camera was written (0x" << std::hex << hr << ")";
    return nullptr;
  }
  return host;
}

// A command as its button runs it, and the playback's answer to it: play, pause, stop and a new
// range run on the time bar's worker and come back a moment later.
void Do(CPlaybackWindow& window, int id) {
  window.Command(id);
  EXPECT_TRUE(PumpUntil([&] { return !window.Busy(); }, 60000)) << "command " << id << " never came back";
}

// The window built, 1280x800, and shown with the last day's recordings (read on its worker);
// false when it never shows them.
bool OpenWindow(CPlaybackWindow& window) {
  window.Initialize(nullptr);
  window.resize(1280, 800);
  window.ShowPlayback(1);
  return PumpUntil([&] { return window.isVisible(); }) && PumpUntil([&] { return !window.Busy(); }, 60000);
}

class PlaybackWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    layout_test::App();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    archive_ = new Archive;
    if (!archive_->Build()) {
      delete archive_;
      archive_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    if (archive_ && archive_->toolkit) archive_->toolkit->CloseDB();
    delete archive_;
    archive_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(archive_) << "the archive could not be recorded";
    registry_ = std::make_unique<reg::ScopedTempRoot>(true);
    auto host = HostOver(archive_->Prefix());
    ASSERT_TRUE(host);
    host->exportFolder = QString::fromStdString((out_.path / "export").string()).toStdU16String();
    host->snapshotFolder = QString::fromStdString((out_.path / "snap").string()).toStdU16String();
    host_ = host.get();
    window_ = std::make_unique<CPlaybackWindow>(std::move(host));
    ASSERT_TRUE(OpenWindow(*window_));
  }
  void TearDown() override {
    if (window_) {
      window_->ShowPlayback(0);
      window_.reset();
    }
    registry_.reset();
  }

  QPushButton* Button(int id) { return window_->findChild<QPushButton*>(QString("ctl%1").arg(id)); }
  // The range [base - 1 min, base + 3 min] entered in the pickers and applied.
  void ApplyFourMinutes() {
    window_->WritePickers(false, B() - kMinute);
    window_->WritePickers(true, B() + 3 * kMinute);
    window_->SetLastPickerChanged(0);
    Do(*window_, CPlaybackWindow::kApply);
  }
  bool HasPicture(int screen) {
    auto img = window_->Wall()->Screen(screen)->CanvasWidget()->Surface()->Current();
    return img && img->width > 0;
  }
  playback_state_t State() {
    playback_state_t st = ps_stop;
    host_->cross->GetState(&st);
    return st;
  }
  int64_t Clock() {
    int64_t t = 0;
    host_->clock->GetTimestamp(&t);
    return t;
  }
  static int64_t B() { return archive_->base; }
  bool Available(uint16_t channel) {
    int32_t available = 0;
    return SUCCEEDED(host_->manager->IsStreamAvailable(channel, ePlaybackStream, &available)) && available;
  }
  // Another process holds the archive's index (a slow archive: every read waits for it) until
  // its input is closed; null, with a failure, when it could not take it.
  static std::unique_ptr<testsupport::ChildProcess> HoldIndex() {
    static constexpr const char* kHoldIndex =
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
        "db.execute('BEGIN EXCLUSIVE')\n"
        "print('held', flush=True)\n"
        "sys.stdin.read()\n"
        "db.execute('COMMIT')\n";
    auto holder = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{testsupport::kPython, "-c", kHoldIndex, (archive_->storage.path / "master2.db").string()},
        testsupport::ChildOptions{.input = true});
    if (holder->WaitForLine([](const std::string& l) { return l == "held"; }, std::chrono::seconds(30)) != "held") {
      ADD_FAILURE() << "the index could not be held";
      return nullptr;
    }
    return holder;
  }

  static Archive* archive_;
  TempDir out_;
  std::unique_ptr<reg::ScopedTempRoot> registry_;
  TestHost* host_ = nullptr;
  std::unique_ptr<CPlaybackWindow> window_;
};
Archive* PlaybackWindowTest::archive_ = nullptr;

TEST_F(PlaybackWindowTest, ShowsTheRecordedChannelsPlaysThemAndDrawsTheGap) {
  auto* tree = window_->findChild<QTreeWidget*>("ctl250");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "CH01 - Door");
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "CH02");
  EXPECT_EQ(host_->released, 1) << "the live sound was released";
  CVideoWall* wall = window_->Wall();
  EXPECT_EQ(wall->ChannelOfScreen(0), kCh1);
  EXPECT_EQ(wall->ChannelOfScreen(1), kCh2);
  EXPECT_EQ(wall->ChannelOfScreen(2), kNone);
  EXPECT_EQ(window_->TimeBar()->RowChannel(0), kCh1);
  EXPECT_EQ(window_->TimeBar()->RowChannel(1), kCh2);
  EXPECT_TRUE(Button(CPlaybackWindow::kExport)->isEnabled());
  EXPECT_FALSE(Button(CPlaybackWindow::kSnapshot)->isEnabled());

  ApplyFourMinutes();
  CTimeBarControl* bar = window_->TimeBar();
  EXPECT_EQ(bar->Scale().FullStart(), B() - kMinute);
  EXPECT_EQ(bar->Scale().FullSpan(), 4 * kMinute);
  ASSERT_GE(bar->RowClips(1).size(), 2u);

  // Row 1 is coloured up to the gap and empty inside it; the edge within 1 px.
  QApplication::processEvents();
  const BarPicture shown(*bar);
  const int y = CTimeBarControl::kRowTop + CTimeBarControl::kRowPitch * 1 + 10;
  const QColor span = QColor::fromRgba(SpanColour(rsScheduled));
  auto isSpan = [&](int x, int step = 1) { return shown.At(x, y, step) == span; };
  int64_t gapStart = 0, gapEnd = 0;
  const auto& clips = bar->RowClips(1);
  for (size_t i = 1; i < clips.size(); ++i)
    if (clips[i].nCreationTime - clips[i - 1].nEndTime > 20 * kSecond) {
      gapStart = clips[i - 1].nEndTime;
      gapEnd = clips[i].nCreationTime;
    }
  ASSERT_NE(gapStart, 0) << "the gap was not found in the recordings";
  EXPECT_NEAR(static_cast<double>(gapStart - B()), 45.0 * kSecond, 1.5 * kSecond);
  EXPECT_NEAR(static_cast<double>(gapEnd - B()), 75.0 * kSecond, 1.5 * kSecond);
  const int x1 = bar->Scale().XOf(gapStart), x2 = bar->Scale().XOf(gapEnd);
  EXPECT_TRUE(isSpan(x1 - 2, -1)) << "before the gap";
  EXPECT_FALSE(isSpan(x1 + 2)) << "inside the gap";
  EXPECT_FALSE(isSpan((x1 + x2) / 2)) << "the middle of the gap";
  EXPECT_TRUE(isSpan(x2 + 2)) << "after the gap";
  const int expected = bar->Scale().XOf(B() + 45 * kSecond);
  int edge = -1;
  for (int x = expected - 6; x <= expected + 6; ++x)
    if (isSpan(x) && !isSpan(x + 1)) edge = x + 1;
  EXPECT_NEAR(edge, expected, 1 + std::abs(bar->Scale().XOf(gapStart) - expected)) << "the gap's left edge";
  // Row 0 (channel 1) has no gap there.
  const int y0 = CTimeBarControl::kRowTop + 10;
  EXPECT_EQ(shown.At((x1 + x2) / 2, y0), span);

  // Play: pictures on screens 0 and 1.
  Do(*window_, CPlaybackWindow::kPlay);
  EXPECT_EQ(State(), ps_running);
  EXPECT_FALSE(Button(CPlaybackWindow::kPlay)->isVisible());
  EXPECT_TRUE(Button(CPlaybackWindow::kPause)->isVisible());
  EXPECT_FALSE(window_->findChild<QWidget*>("ctl251")->isEnabled()) << "pickers are locked while playing";
  EXPECT_TRUE(PumpUntil([&] { return HasPicture(0) && HasPicture(1); }, 15000)) << "no pictures on the wall";
  EXPECT_TRUE(PumpUntil([&] { return bar->CursorTime() > B(); }, 5000)) << "the cursor follows the playback";
  {
    // A 4:3 recording keeps its shape on a screen of another shape: black beside it, not stretched.
    auto* canvas = wall->Screen(0)->CanvasWidget();
    const QRect area = canvas->PictureArea();
    const double shape = static_cast<double>(area.width()) / area.height();
    ASSERT_GT(std::abs(shape - 4.0 / 3.0), 0.1) << "the screen is 4:3 itself: " << area.width() << "x" << area.height();
    const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto black = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFF) == 0; };
    const QPoint mid = area.center();
    if (shape > 4.0 / 3.0)
      EXPECT_TRUE(black(area.left() + 2, mid.y()) && black(area.right() - 2, mid.y())) << "stretched across the screen";
    else
      EXPECT_TRUE(black(mid.x(), area.top() + 2) && black(mid.x(), area.bottom() - 2)) << "stretched down the screen";
    EXPECT_FALSE(black(mid.x(), mid.y())) << "no picture in the middle";
  }

  Do(*window_, CPlaybackWindow::kStop);
  EXPECT_EQ(State(), ps_stop);
  EXPECT_TRUE(window_->findChild<QWidget*>("ctl251")->isEnabled());
  EXPECT_EQ(bar->CursorTime(), bar->Scale().FullStart());
}

TEST_F(PlaybackWindowTest, AClickSeeksWhilePausedAndOnlyMovesTheCursorWhileStopped) {
  ApplyFourMinutes();
  CTimeBarControl* bar = window_->TimeBar();
  const int x = bar->Scale().XOf(B() + 100 * kSecond);
  const int y = CTimeBarControl::kRowTop + 10;
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, y));
  EXPECT_EQ(State(), ps_stop);
  EXPECT_NEAR(static_cast<double>(bar->CursorTime() - (B() + 100 * kSecond)), 0, bar->Scale().VisibleSpan() / 1000.0);

  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_EQ(State(), ps_running);
  Do(*window_, CPlaybackWindow::kPause);
  ASSERT_EQ(State(), ps_pause);
  // Paused, a click goes to the clicked moment and stays paused; a moment outside the
  // recordings goes to the nearest one. Resumed, new pictures arrive from there.
  const struct {
    const char* what;
    int64_t click, from, to;  // s from base: where clicked, where playback may be found
  } clicks[] = {{"inside the recordings", 20, 19, 23},
                {"before the recordings", -30, -1, 3},
                {"after the recordings", 150, 45, 120},
                {"inside again", 90, 89, 93}};
  auto current = [&] { return window_->Wall()->Screen(0)->CanvasWidget()->Surface()->Current(); };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.what);
    const int x2 = bar->Scale().XOf(B() + c.click * kSecond);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x2, y));
    // The seek runs on the bar's worker: the window shows its answer once it comes back.
    ASSERT_TRUE(PumpUntil([&] { return !bar->Busy(); }, 30000)) << "the seek never came back";
    EXPECT_EQ(State(), ps_pause);
    const int64_t from = B() + c.from * kSecond, to = B() + c.to * kSecond;
    EXPECT_TRUE(PumpUntil([&] { return Clock() >= from && Clock() <= to; }, 5000))
        << "playback is at " << (Clock() - B()) / 1000 << " ms from base";
    EXPECT_GE(bar->CursorTime(), from - 2 * kSecond);
    EXPECT_LE(bar->CursorTime(), to);
    Do(*window_, CPlaybackWindow::kPlay);
    ASSERT_EQ(State(), ps_running);
    layout_test::Pump(500);
    const auto before = current();
    EXPECT_TRUE(PumpUntil([&] { return current() && current() != before; }, 5000)) << "no new picture after the seek";
    Do(*window_, CPlaybackWindow::kPause);
    ASSERT_EQ(State(), ps_pause);
  }
}

// Another process holds the archive's index (a slow archive: every read waits for it). Clicks on
// the time bar while playing hand their seek to the bar's worker: the window goes on answering
// (the stall watch sees no stall), shows it is busy with the cursor where it was put, and once
// the index is free the playback goes on from the later click, the earlier one's answer dropped.
TEST_F(PlaybackWindowTest, ClicksOnTheBarWaitForASlowArchiveOffTheGuiThread) {
  ApplyFourMinutes();
  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_EQ(State(), ps_running);
  CTimeBarControl* bar = window_->TimeBar();
  const int y = CTimeBarControl::kRowTop + 10;
  auto holder = HoldIndex();
  ASSERT_TRUE(holder);

  win::StallWatch watch({.stallMs = 500});
  ASSERT_TRUE(watch.Running());
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->Scale().XOf(B() + 20 * kSecond), y));
  EXPECT_TRUE(bar->Busy());
  EXPECT_EQ(bar->cursor().shape(), Qt::BusyCursor);
  const int later = bar->Scale().XOf(B() + 90 * kSecond);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(later, y));
  layout_test::Pump(1500);  // the index stays held: nothing may come back meanwhile
  EXPECT_TRUE(bar->Busy());
  EXPECT_EQ(bar->CursorX(), later) << "the reports of the playback being replaced leave the cursor";

  holder->CloseInput();
  ASSERT_TRUE(PumpUntil([&] { return !bar->Busy(); }, 60000)) << "the seek never came back";
  EXPECT_EQ(holder->Wait(), 0);
  EXPECT_TRUE(PumpUntil([&] { return Clock() >= B() + 89 * kSecond && Clock() <= B() + 95 * kSecond; }, 10000))
      << "playback is at " << (Clock() - B()) / 1000 << " ms from base, not at the later click";
  EXPECT_EQ(State(), ps_running);
  EXPECT_NE(bar->cursor().shape(), Qt::BusyCursor);
  EXPECT_EQ(watch.Stalls(), 0) << "the GUI thread waited for the archive";
  Do(*window_, CPlaybackWindow::kStop);
}

// The index held by another process: Apply and Play, clicked, hand their reading of the archive
// to the worker: the window answers meanwhile and shows it is busy, nothing plays yet; once the
// index is free the range is the one applied and the playback starts at its first recording.
TEST_F(PlaybackWindowTest, ApplyAndPlayWaitForASlowArchiveOffTheGuiThread) {
  auto holder = HoldIndex();
  ASSERT_TRUE(holder);
  win::StallWatch watch({.stallMs = 500});
  ASSERT_TRUE(watch.Running());
  window_->WritePickers(false, B() - kMinute);
  window_->WritePickers(true, B() + 3 * kMinute);
  window_->SetLastPickerChanged(0);
  QTest::mouseClick(Button(CPlaybackWindow::kApply), Qt::LeftButton);
  QTest::mouseClick(Button(CPlaybackWindow::kPlay), Qt::LeftButton);
  layout_test::Pump(1500);  // the index stays held: nothing may come back meanwhile
  EXPECT_TRUE(window_->Busy());
  EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);
  EXPECT_EQ(State(), ps_stop);
  EXPECT_FALSE(Button(CPlaybackWindow::kApply)->isEnabled()) << "the range cannot change once Play was pressed";

  holder->CloseInput();
  ASSERT_TRUE(PumpUntil([&] { return !window_->Busy(); }, 60000)) << "Apply and Play never came back";
  EXPECT_EQ(holder->Wait(), 0);
  EXPECT_EQ(window_->TimeBar()->Scale().FullStart(), B() - kMinute);
  EXPECT_EQ(window_->TimeBar()->Scale().FullEnd(), B() + 3 * kMinute);
  EXPECT_EQ(State(), ps_running);
  EXPECT_FALSE(Button(CPlaybackWindow::kPause)->isHidden());
  EXPECT_TRUE(Button(CPlaybackWindow::kPlay)->isHidden());
  EXPECT_TRUE(PumpUntil([&] { return Clock() >= B() && Clock() <= B() + 10 * kSecond; }, 10000))
      << "playback is at " << (Clock() - B()) / 1000 << " ms from base, not at the first recording";
  EXPECT_NE(window_->cursor().shape(), Qt::BusyCursor);
  EXPECT_EQ(watch.Stalls(), 0) << "the GUI thread waited for the archive";
  Do(*window_, CPlaybackWindow::kStop);
}

// Pause or Stop clicked while a seek of the time bar waits for the held index: the button answers
// at once (the window shows the new state and that it is busy), and once the index is free the
// seek is done first and the pause or stop after it: paused at the clicked moment, or stopped for
// good (the seek does not start it again).
TEST_F(PlaybackWindowTest, PauseAndStopAnswerAtOnceWhileASeekWaitsForTheArchive) {
  ApplyFourMinutes();
  const struct {
    int button;
    playback_state_t after;
  } cases[] = {{CPlaybackWindow::kPause, ps_pause}, {CPlaybackWindow::kStop, ps_stop}};
  CTimeBarControl* bar = window_->TimeBar();
  const int y = CTimeBarControl::kRowTop + 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    Do(*window_, CPlaybackWindow::kPlay);
    ASSERT_EQ(State(), ps_running);
    auto holder = HoldIndex();
    ASSERT_TRUE(holder);
    win::StallWatch watch({.stallMs = 500});
    ASSERT_TRUE(watch.Running());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->Scale().XOf(B() + 90 * kSecond), y));
    ASSERT_TRUE(bar->Busy());
    QTest::mouseClick(Button(c.button), Qt::LeftButton);
    EXPECT_FALSE(Button(CPlaybackWindow::kPlay)->isHidden()) << "the button did not answer";
    EXPECT_TRUE(Button(CPlaybackWindow::kPause)->isHidden());
    layout_test::Pump(1500);
    EXPECT_TRUE(window_->Busy());
    EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);

    holder->CloseInput();
    ASSERT_TRUE(PumpUntil([&] { return !window_->Busy(); }, 60000)) << "the seek and the command never came back";
    EXPECT_EQ(holder->Wait(), 0);
    layout_test::Pump(1000);  // a seek done after a stop would be playing by now
    EXPECT_EQ(State(), c.after);
    if (c.after == ps_pause) {
      EXPECT_TRUE(Clock() >= B() + 89 * kSecond && Clock() <= B() + 95 * kSecond)
          << "paused at " << (Clock() - B()) / 1000 << " ms from base, not at the click";
    }
    EXPECT_EQ(watch.Stalls(), 0) << "the GUI thread waited for the seek";
    Do(*window_, CPlaybackWindow::kStop);
  }
}

// A hover label shown for the first time takes the size Qt gives a label of its own (an
// empty one's): it must have been sized to its text, or only a sliver of the first letter shows.
TEST_F(PlaybackWindowTest, HoverLabelsShowTheirWholeText) {
  const struct {
    int button, label;
    UINT text;
  } pairs[] = {{CPlaybackWindow::kClose, 274, 5006}, {CPlaybackWindow::kSlower, 275, 5143},
               {CPlaybackWindow::kPlay, 276, 5044}, {CPlaybackWindow::kStop, 277, 5041},
               {CPlaybackWindow::kFaster, 278, 5144}};
  const QFontMetrics metrics(gui::ClientFont(QStringLiteral("Segoe UI Symbol"), 10.0));
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.label);
    QPushButton* button = Button(p.button);
    auto* label = window_->findChild<QWidget*>(QString("ctl%1").arg(p.label));
    ASSERT_TRUE(button && label);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(button, &enter);
    ASSERT_TRUE(PumpUntil([&] { return label->isVisible(); }, 3000)) << "the label did not show";
    const QString text = gui::LoadString(p.text);
    EXPECT_GE(label->width(), metrics.horizontalAdvance(text)) << text.toStdString();
    EXPECT_GE(label->height(), metrics.height());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(label->isVisible());
  }
}

TEST_F(PlaybackWindowTest, RatesStepBetweenAQuarterAndEight) {
  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_EQ(State(), ps_running);
  EXPECT_EQ(window_->RateLabel(), " 1X");
  for (int i = 0; i < 3; ++i) Do(*window_, CPlaybackWindow::kFaster);
  EXPECT_EQ(window_->RateLabel(), " 8X");
  EXPECT_FALSE(Button(CPlaybackWindow::kSpeaker)->isEnabled()) << "no sound away from 1X";
  Do(*window_, CPlaybackWindow::kFaster);
  EXPECT_EQ(window_->RateLabel(), " 8X");
  double r = 0;
  EXPECT_EQ(host_->clock->GetRate(&r), S_OK);
  EXPECT_EQ(r, 8.0);
  Do(*window_, CPlaybackWindow::kPause);
  Do(*window_, CPlaybackWindow::kPlay);
  EXPECT_EQ(State(), ps_running);
  EXPECT_EQ(host_->clock->GetRate(&r), S_OK);
  EXPECT_EQ(r, 8.0) << "pause and resume keep the rate";
  const char* down[] = {" 4X", " 2X", " 1X", "0.5X", "0.25X", "0.25X"};
  for (const char* text : down) {
    Do(*window_, CPlaybackWindow::kSlower);
    EXPECT_EQ(window_->RateLabel(), text);
  }
  Do(*window_, CPlaybackWindow::kStop);
  EXPECT_EQ(window_->RateLabel(), " 1X");
}

// A snapshot is the picture as recorded, at its own size, though its screen shows it shrunk, and
// named after the moment it was recorded (an hour ago here), not the click's.
TEST_F(PlaybackWindowTest, SnapshotsGetFilesOfTheirOwn) {
  window_->resize(800, 600);  // screens smaller than the recorded 320 x 240
  ApplyFourMinutes();
  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_TRUE(PumpUntil([&] { return HasPicture(0); }, 15000));
  ASSERT_TRUE(PumpUntil([&] { return Clock() > B() + 2 * kSecond; }, 15000));
  Do(*window_, CPlaybackWindow::kPause);
  auto shown = window_->Wall()->Screen(0)->CanvasWidget()->Surface()->Current();
  ASSERT_TRUE(shown);
  EXPECT_LT(window_->Wall()->Screen(0)->CanvasWidget()->width(), 320);
  const std::u16string first = window_->TakeSnapshot();
  const std::u16string second = window_->TakeSnapshot();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  const QString name = QFileInfo(QString::fromStdU16String(first)).fileName();
  const auto named = QRegularExpression("^CH01-(\\d{8}-\\d{6})\\.jpg$").match(name);
  ASSERT_TRUE(named.hasMatch()) << name.toStdString();
  const int64_t at = QDateTime::fromString(named.captured(1), "yyyyMMdd-HHmmss").toSecsSinceEpoch() * kSecond;
  EXPECT_GE(at, B() - kSecond) << name.toStdString();
  EXPECT_LE(at, B() + 2 * kMinute) << name.toStdString();
  for (const std::u16string& f : {first, second}) {
    const std::string file = QString::fromStdU16String(f).toStdString();
    EXPECT_EQ(testsupport::FfprobeEntries(file, "stream=codec_name,width,height"), "mjpeg,320,240\n") << file;
  }
  auto key = reg::Key::Create(HKEY_CURRENT_USER, "Software\\Corvane\\Trelo\\Trelo-Lite");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetDword("SnapshotSN").value_or(0), 2u);

  // Asked for a path: a cancel saves nothing and leaves the counter.
  host_->ask = true;
  gui::ScopedDialogAnswerer cancel([](QDialog*) { return QDialog::Rejected; });
  EXPECT_TRUE(window_->TakeSnapshot().empty());
  EXPECT_EQ(key->GetDword("SnapshotSN").value_or(0), 2u);
}

struct ExportAnswer {
  std::vector<UINT> pictures;
  std::vector<QString> texts;
};

class ExportTest : public PlaybackWindowTest {
 protected:
  CMediaExporter::Outcome Export(int64_t start, int minutes, int format) {
    CMediaExporter* ex = window_->Exporter();
    if (!ex->IsOpen()) Do(*window_, CPlaybackWindow::kExport);
    if (!ex->IsOpen()) return CMediaExporter::Outcome::None;
    auto* fmt = ex->Dialog()->findChild<QComboBox*>("ctl247");
    auto* dur = ex->Dialog()->findChild<QComboBox*>("ctl248");
    fmt->setCurrentIndex(format);
    dur->setCurrentIndex(dur->findData(minutes));
    ex->SetStart(start);
    const int before = finished_;
    ex->Convert();
    PumpUntil([&] { return finished_ > before; }, 60000);
    return ex->LastOutcome();
  }
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    const QDir dir(QString::fromStdU16String(host_->exportFolder));
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files)) out.push_back(f.absoluteFilePath().toStdString());
    return out;
  }
  void SetUp() override {
    PlaybackWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ApplyFourMinutes();
    QObject::connect(window_->Exporter(), &CMediaExporter::Finished, [this](int) { ++finished_; });
  }
  int finished_ = 0;
  ExportAnswer seen_;
  gui::ScopedDialogAnswerer dialogs_{[this](QDialog* d) {
    seen_.pictures.push_back(d->property("picture").toUInt());
    // The box is its face: OK inside the drawn frame, in the row under the face's rule.
    const QWidget* face = d->findChild<QWidget*>("face");
    const QWidget* ok = d->findChild<QWidget*>("ctl1");
    EXPECT_TRUE(face && ok && face->geometry() == d->rect() && d->rect().contains(ok->geometry()) &&
                ok->geometry().top() > d->height() - 46)
        << "OK at " << (ok ? ok->y() : -1) << " in a box " << d->height() << " high";
    return QDialog::Accepted;
  }};
  gui::ScopedMessageBoxAnswerer boxes_{[this](const gui::MessageBoxRequest& q) {
    seen_.texts.push_back(q.text);
    return IDOK;
  }};
};

TEST_F(ExportTest, ThirtySecondsOfMp4AndAvi) {
  // One minute asked from 30 s before the last recording: 30 s exported.
  ASSERT_EQ(Export(B() + 90 * kSecond, 1, 0), CMediaExporter::Outcome::Converted);
  EXPECT_FALSE(window_->isEnabled()) << "the playback window waits while the dialog is open";
  ASSERT_EQ(seen_.pictures, std::vector<UINT>{pic::kExportDone});
  auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(testsupport::FfprobeEntries(files[0], "format=format_name").find("mp4"), std::string::npos);
  EXPECT_NEAR(testsupport::DurationSeconds(files[0]), 30.0, 1.0);
  EXPECT_EQ(testsupport::FfprobeEntries(files[0], "stream=codec_type"), "video\naudio\n");

  ASSERT_EQ(Export(B() + 90 * kSecond, 1, 1), CMediaExporter::Outcome::Converted);
  files = Files();
  ASSERT_EQ(files.size(), 2u);
  bool avi = false;
  for (const auto& f : files) avi |= testsupport::FfprobeEntries(f, "format=format_name") == "avi\n";
  EXPECT_TRUE(avi);

  window_->Exporter()->Close();
  EXPECT_TRUE(window_->isEnabled());
}

// The index held by another process: the export dialog, opened by a click on its button, shows at
// once and is busy while its channels and the lock of its range are read on the worker; once the
// index is free it lists the channels, the selected one shown, with Convert enabled, and exports.
TEST_F(ExportTest, TheDialogOpensAtOnceWhileTheArchiveIsSlow) {
  auto holder = HoldIndex();
  ASSERT_TRUE(holder);
  win::StallWatch watch({.stallMs = 500});
  ASSERT_TRUE(watch.Running());
  QTest::mouseClick(Button(CPlaybackWindow::kExport), Qt::LeftButton);
  CMediaExporter* ex = window_->Exporter();
  ASSERT_TRUE(ex->IsOpen());
  auto* convert = ex->Dialog()->findChild<QPushButton*>(QString("ctl%1").arg(CMediaExporter::kConvert));
  auto* channel = ex->Dialog()->findChild<QComboBox*>(QString("ctl%1").arg(CMediaExporter::kChannel));
  layout_test::Pump(1500);  // the index stays held: nothing may come back meanwhile
  EXPECT_TRUE(ex->Reading());
  EXPECT_EQ(ex->Dialog()->cursor().shape(), Qt::BusyCursor);
  EXPECT_FALSE(convert->isEnabled()) << "nothing to convert before the channels are known";
  const QString clock = ex->Dialog()->findChild<QTimeEdit*>(QString("ctl%1").arg(CMediaExporter::kStartTime))->text();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(clock).hasMatch()) << clock.toStdString();

  holder->CloseInput();
  ASSERT_TRUE(PumpUntil([&] { return !window_->Busy(); }, 60000)) << "the dialog never read its channels";
  EXPECT_EQ(holder->Wait(), 0);
  EXPECT_FALSE(ex->Reading());
  EXPECT_NE(ex->Dialog()->cursor().shape(), Qt::BusyCursor);
  EXPECT_EQ(channel->count(), 2);
  EXPECT_EQ(ex->Channel(), kCh1);
  EXPECT_TRUE(convert->isEnabled());
  EXPECT_EQ(watch.Stalls(), 0) << "the GUI thread waited for the archive";
  EXPECT_EQ(Export(B() + 90 * kSecond, 1, 0), CMediaExporter::Outcome::Converted);
  EXPECT_EQ(Files().size(), 1u);
}

TEST_F(ExportTest, NothingRecordedAndFailuresSaySo) {
  ASSERT_EQ(Export(B() - 10 * kMinute, 1, 0), CMediaExporter::Outcome::NothingRecorded);
  EXPECT_EQ(seen_.pictures, std::vector<UINT>{pic::kExportNothing});
  EXPECT_TRUE(Files().empty());

  // An export folder that cannot be made: a failure, never "converted".
  window_->Exporter()->Close();
  const std::filesystem::path blocker = out_.path / "blocker";
  std::ofstream(blocker) << "x";
  host_->exportFolder = QString::fromStdString((blocker / "sub").string()).toStdU16String();
  seen_ = {};
  ASSERT_EQ(Export(B() + 10 * kSecond, 1, 0), CMediaExporter::Outcome::Failed);
  EXPECT_TRUE(seen_.pictures.empty());
  ASSERT_EQ(seen_.texts.size(), 1u);
  EXPECT_EQ(seen_.texts[0], gui::LoadString(txt::kExportFailed));
}

TEST_F(PlaybackWindowTest, WallSelectionMuteAndSharedStreams) {
  CVideoWall* wall = window_->Wall();
  // The channel a screen shows already: nothing changes.
  EXPECT_EQ(wall->AssignChannel(0, kCh1, ePlaybackStream, "CH01 - Door"), 1);
  EXPECT_EQ(wall->AssignChannel(4, kCh1, ePlaybackStream, "x"), 0);
  EXPECT_EQ(wall->AssignChannel(2, kNone, ePlaybackStream, "x"), 0);
  EXPECT_EQ(wall->AssignChannel(2, kCh1, eNoStream, "x"), 0);
  // Two screens share channel 1: clearing one keeps the stream for the other.
  EXPECT_EQ(wall->AssignChannel(2, kCh1, ePlaybackStream, "CH01 - Door"), 1);
  wall->ClearScreen(2);
  int32_t available = 0;
  EXPECT_EQ(host_->manager->IsStreamAvailable(kCh1, ePlaybackStream, &available), S_OK);
  EXPECT_TRUE(available);
  EXPECT_EQ(wall->Screen(0)->AttachResult(), S_OK);

  // Selecting screen 1 makes channel 2 the master and reports the previous screen.
  std::vector<ScreenChange> changes;
  auto old = wall->OnScreenChanged;
  wall->OnScreenChanged = [&](const ScreenChange& c, uint32_t code) {
    changes.push_back(c);
    old(c, code);
  };
  QTest::mouseClick(wall->Screen(1), Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].screen, 1);
  EXPECT_EQ(changes[0].previousScreen, 0);
  EXPECT_EQ(changes[0].channel, kCh2);
  EXPECT_EQ(changes[0].previousChannel, kCh1);
  EXPECT_EQ(wall->SelectedScreen(), 1);

  // Away from 1X the newly selected screen stays muted whatever it wants.
  wall->SetMuteSelected(0);
  wall->rate = 2.0;
  wall->Select(0);
  wall->Select(1);
  ComPtr<IFlowgate> f;
  ASSERT_EQ(host_->manager->GetFlowgate(kCh2, ePlaybackStream, f.put()), S_OK);
  int32_t mute = 0;
  EXPECT_EQ(f->GetMute(&mute), S_OK);
  EXPECT_EQ(mute, 1);
  wall->rate = 1.0;
  wall->Select(0);
  wall->Select(1);
  EXPECT_EQ(f->GetMute(&mute), S_OK);
  EXPECT_EQ(mute, 0) << "at 1X the screen's own choice holds";

  // An empty screen: snapshots answer kNone; the selection says there is no channel.
  wall->Select(3);
  EXPECT_EQ(wall->PreserveSnapshotSelected(), static_cast<HRESULT>(kNone));
  EXPECT_FALSE(Button(CPlaybackWindow::kSnapshot)->isEnabled());
}

TEST_F(PlaybackWindowTest, ADroppedChannelSwapsCellsAndRows) {
  CVideoWall* wall = window_->Wall();
  CTimeBarControl* bar = window_->TimeBar();
  window_->PutChannel(kCh1, 0, "CH01 - Door");  // the cell shows it already
  EXPECT_EQ(wall->ChannelOfScreen(0), kCh1);
  EXPECT_EQ(wall->ChannelOfScreen(1), kCh2);

  window_->PutChannel(kCh2, 0, "CH02");
  ASSERT_TRUE(PumpUntil([&] { return !window_->Busy(); }, 30000));
  EXPECT_EQ(wall->ChannelOfScreen(0), kCh2);
  EXPECT_EQ(wall->ChannelOfScreen(1), kCh1);
  EXPECT_EQ(wall->GetScreenTitle(1), "CH01 - Door") << "the swapped cell keeps its caption";
  EXPECT_EQ(bar->RowChannel(0), kCh2);
  EXPECT_EQ(bar->RowChannel(1), kCh1);
  EXPECT_FALSE(bar->RowClips(0).empty()) << "the changed rows are queried again";
  EXPECT_FALSE(bar->RowClips(1).empty());

  // Into an empty cell: the channel moves, its old cell empties.
  window_->PutChannel(kCh1, 3, "CH01 - Door");
  ASSERT_TRUE(PumpUntil([&] { return !window_->Busy(); }, 30000));
  EXPECT_EQ(wall->ChannelOfScreen(3), kCh1);
  EXPECT_EQ(wall->ChannelOfScreen(1), kNone);
  EXPECT_EQ(bar->RowChannel(1), -1);

  // Not while playing.
  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_EQ(State(), ps_running);
  window_->PutChannel(kCh1, 2, "CH01 - Door");
  EXPECT_EQ(wall->ChannelOfScreen(2), kNone);
}

// A channel dragged from the tree onto a cell of the paused wall while another process holds the
// archive's index: the swapped rows are read and their channels played on from the cursor on the
// worker, the window answers meanwhile and shows it is busy; once the index is free the rows show
// their recordings, and the playback is still paused where it was, with a picture in each cell.
TEST_F(PlaybackWindowTest, ADropOnThePausedWallWaitsForASlowArchiveOffTheGuiThread) {
  ApplyFourMinutes();
  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_TRUE(PumpUntil([&] { return Clock() >= B() + 5 * kSecond; }, 15000));
  Do(*window_, CPlaybackWindow::kPause);
  ASSERT_EQ(State(), ps_pause);
  const int64_t pausedAt = Clock();
  CVideoWall* wall = window_->Wall();
  CTimeBarControl* bar = window_->TimeBar();
  ASSERT_EQ(wall->ChannelOfScreen(0), kCh1);
  ASSERT_EQ(wall->ChannelOfScreen(1), kCh2);
  auto* tree = window_->findChild<QTreeWidget*>(QString("ctl%1").arg(CPlaybackWindow::kTree));
  ASSERT_TRUE(tree);
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->data(0, Qt::UserRole).toUInt() == kCh2) item = tree->topLevelItem(i);
  ASSERT_TRUE(item);

  auto holder = HoldIndex();
  ASSERT_TRUE(holder);
  win::StallWatch watch({.stallMs = 500});
  ASSERT_TRUE(watch.Running());
  QWidget* viewport = tree->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, {}, tree->visualItemRect(item).center());
  const QPoint target = wall->Screen(0)->mapToGlobal(wall->Screen(0)->rect().center());
  QMouseEvent move(QEvent::MouseMove, viewport->mapFromGlobal(target), target, Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, viewport->mapFromGlobal(target));
  EXPECT_TRUE(window_->Busy());
  EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);
  layout_test::Pump(1500);  // the index stays held: nothing may come back meanwhile
  EXPECT_TRUE(window_->Busy());
  EXPECT_TRUE(bar->Busy()) << "the rows' recordings cannot have been read";

  holder->CloseInput();
  ASSERT_TRUE(PumpUntil([&] { return !window_->Busy(); }, 60000)) << "the drop never came back";
  EXPECT_EQ(holder->Wait(), 0);
  EXPECT_EQ(wall->ChannelOfScreen(0), kCh2);
  EXPECT_EQ(wall->ChannelOfScreen(1), kCh1);
  EXPECT_EQ(bar->RowChannel(0), kCh2);
  EXPECT_EQ(bar->RowChannel(1), kCh1);
  EXPECT_FALSE(bar->RowClips(0).empty());
  EXPECT_FALSE(bar->RowClips(1).empty());
  EXPECT_EQ(State(), ps_pause);
  EXPECT_LE(std::abs(Clock() - pausedAt), 2 * kSecond) << "the drop moved the paused playback";
  EXPECT_TRUE(PumpUntil([&] { return HasPicture(0) && HasPicture(1); }, 15000)) << "a swapped cell shows nothing";
  EXPECT_EQ(watch.Stalls(), 0) << "the GUI thread waited for the archive";
  Do(*window_, CPlaybackWindow::kStop);
}

TEST_F(PlaybackWindowTest, ZoomSliderAtTheTopShowsOneMinuteAroundTheCursor) {
  CTimeBarControl* bar = window_->TimeBar();
  const int64_t cursor = bar->CursorTime();
  ASSERT_EQ(bar->Scale().FullSpan(), kDay);
  bar->Slider()->SetLevel(bar->Slider()->TrackHeight());
  EXPECT_EQ(bar->Scale().VisibleSpan(), kMinute);
  EXPECT_LE(bar->Scale().VisibleStart(), cursor);
  EXPECT_GE(bar->Scale().VisibleEnd(), cursor);
  EXPECT_EQ(bar->Scale().Steps().label, 5 * kSecond);
  bar->Slider()->SetLevel(0);
  EXPECT_EQ(bar->Scale().VisibleSpan(), kDay);
}

TEST_F(PlaybackWindowTest, ASnapshotPathChosenByTheOperatorEndsInJpg) {
  ApplyFourMinutes();
  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_TRUE(PumpUntil([&] { return HasPicture(0); }, 15000));
  Do(*window_, CPlaybackWindow::kPause);
  host_->ask = true;
  QString proposed;
  const QString chosen = QString::fromStdString((out_.path / "mine.png").string());
  gui::ScopedDialogAnswerer answer([&](QDialog* d) {
    auto* picker = qobject_cast<QFileDialog*>(d);
    if (!picker) return int(QDialog::Rejected);
    proposed = picker->directory().absolutePath() + "/" + picker->selectedFiles().value(0).section('/', -1);
    picker->selectFile(chosen);
    return int(QDialog::Accepted);
  });
  const std::u16string path = window_->TakeSnapshot();
  EXPECT_TRUE(proposed.contains(QRegularExpression("/snap/CH01-\\d{8}-\\d{6}\\.jpg$"))) << proposed.toStdString();
  EXPECT_EQ(QString::fromStdU16String(path), chosen + ".jpg");
  EXPECT_TRUE(QFileInfo::exists(chosen + ".jpg"));
  auto key = reg::Key::Create(HKEY_CURRENT_USER, "Software\\Corvane\\Trelo\\Trelo-Lite");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetDword("SnapshotSN").value_or(0), 0u) << "a name of the operator's own leaves the counter";
}

TEST_F(PlaybackWindowTest, AStillOfTheRecordingUnderThePointerWhileStopped) {
  ApplyFourMinutes();
  CTimeBarControl* bar = window_->TimeBar();
  auto* popup = static_cast<render::VideoSurfaceWidget*>(bar->PreviewPopup());
  const int y = CTimeBarControl::kRowTop + 10;
  QTest::mouseMove(bar, QPoint(bar->Scale().XOf(B() + 30 * kSecond), y));
  EXPECT_TRUE(popup->isVisible());
  EXPECT_TRUE(PumpUntil([&] {
    auto img = popup->Surface()->Current();
    return img && img->width > 0;
  }, 10000)) << "no still in the preview";
  // Before the recordings: nothing to show.
  QTest::mouseMove(bar, QPoint(bar->Scale().XOf(B() - 30 * kSecond), y));
  EXPECT_FALSE(popup->isVisible());
  // Not while playing.
  Do(*window_, CPlaybackWindow::kPlay);
  QTest::mouseMove(bar, QPoint(bar->Scale().XOf(B() + 30 * kSecond), y + 1));
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(PlaybackWindowTest, PlayWithNothingRecordedStaysStoppedUntilStop) {
  window_->WritePickers(false, B() - 3 * kHour);
  window_->WritePickers(true, B() - 2 * kHour);
  window_->SetLastPickerChanged(0);
  Do(*window_, CPlaybackWindow::kApply);
  Do(*window_, CPlaybackWindow::kPlay);
  EXPECT_EQ(State(), ps_stop);
  EXPECT_TRUE(Button(CPlaybackWindow::kPlay)->isVisible());
  EXPECT_FALSE(window_->findChild<QWidget*>("ctl251")->isEnabled());
  EXPECT_FALSE(Button(CPlaybackWindow::kApply)->isVisible());
  Do(*window_, CPlaybackWindow::kStop);
  EXPECT_TRUE(window_->findChild<QWidget*>("ctl251")->isEnabled());
  EXPECT_TRUE(Button(CPlaybackWindow::kApply)->isVisible());
}

TEST_F(PlaybackWindowTest, RangesShorterThanAMinuteOrLongerThanThirtyDaysAreFitted) {
  const int64_t end = B() + kMinute;
  window_->WritePickers(false, end - 59 * kSecond);
  window_->WritePickers(true, end);
  window_->SetLastPickerChanged(1);
  Do(*window_, CPlaybackWindow::kApply);
  EXPECT_EQ(window_->RangeEnd(), end);
  EXPECT_EQ(window_->RangeStart(), end - kMinute);
  EXPECT_EQ(window_->ReadPickers(false), end - kMinute) << "the start pickers are rewritten";
  // The clock reads as clocks do, without a space after each colon.
  EXPECT_EQ(window_->findChild<QTimeEdit*>(QString("ctl%1").arg(CPlaybackWindow::kStartTime))->text(),
            QDateTime::fromMSecsSinceEpoch((end - kMinute) / 1000).toString(QStringLiteral("HH:mm:ss")));

  const int start = 0;
  (void)start;
  window_->WritePickers(false, B() - 30 * kDay);
  window_->WritePickers(true, B() + kSecond);
  window_->SetLastPickerChanged(0);
  Do(*window_, CPlaybackWindow::kApply);
  EXPECT_EQ(window_->RangeStart(), B() - 30 * kDay);
  EXPECT_EQ(window_->RangeEnd(), B());

  const int queries = window_->QueryCount();
  window_->SetLastPickerChanged(0);
  Do(*window_, CPlaybackWindow::kApply);
  EXPECT_EQ(window_->QueryCount(), queries) << "an unchanged range is not queried again";
}

TEST_F(PlaybackWindowTest, CloseGivesTheLiveSoundBack) {
  Do(*window_, CPlaybackWindow::kClose);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(host_->selected, 5);
  EXPECT_EQ(window_->Wall()->ChannelOfScreen(0), kNone);
  // The playback stops and its streams close on the window's worker.
  EXPECT_TRUE(PumpUntil([&] { return State() == ps_stop && !Available(kCh1) && !Available(kCh2); }, 30000))
      << "the streams are not closed with the window";
}

// Closing while a seek waits for the held index, and opening again before it is free: neither
// waits on the GUI thread (the stall watch sees no stall); the window shows at once, busy, and
// once the index is free it lists the channels, shows them on the wall and their recordings on
// the bar, stopped: the close's stop came after the seek, and the reopened window's streams are
// its own. A last close leaves no playback stream open.
TEST_F(PlaybackWindowTest, OpenAndCloseWaitForASlowArchiveOffTheGuiThread) {
  ApplyFourMinutes();
  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_EQ(State(), ps_running);
  CTimeBarControl* bar = window_->TimeBar();
  auto* tree = window_->findChild<QTreeWidget*>(QString("ctl%1").arg(CPlaybackWindow::kTree));
  ASSERT_TRUE(tree);
  auto holder = HoldIndex();
  ASSERT_TRUE(holder);
  win::StallWatch watch({.stallMs = 500});
  ASSERT_TRUE(watch.Running());
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->Scale().XOf(B() + 90 * kSecond), CTimeBarControl::kRowTop + 10));
  ASSERT_TRUE(bar->Busy());
  QTest::mouseClick(Button(CPlaybackWindow::kClose), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible()) << "the window did not close at once";
  window_->ShowPlayback(1);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->Busy());
  EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);
  layout_test::Pump(1500);  // the index stays held: nothing may come back meanwhile
  EXPECT_TRUE(window_->Busy());
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_EQ(window_->Wall()->ChannelOfScreen(0), kNone);

  holder->CloseInput();
  ASSERT_TRUE(PumpUntil([&] { return !window_->Busy(); }, 60000)) << "the opening never came back";
  EXPECT_EQ(holder->Wait(), 0);
  EXPECT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(window_->Wall()->ChannelOfScreen(0), kCh1);
  EXPECT_EQ(window_->Wall()->ChannelOfScreen(1), kCh2);
  EXPECT_EQ(bar->RowChannel(0), kCh1);
  EXPECT_FALSE(bar->RowClips(0).empty());
  EXPECT_FALSE(bar->RowClips(1).empty());
  EXPECT_TRUE(Available(kCh1) && Available(kCh2));
  layout_test::Pump(1000);  // a seek done after the close's stop would be playing by now
  EXPECT_EQ(State(), ps_stop);
  EXPECT_NE(window_->cursor().shape(), Qt::BusyCursor);
  EXPECT_EQ(watch.Stalls(), 0) << "the GUI thread waited for the archive";

  QTest::mouseClick(Button(CPlaybackWindow::kClose), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return !Available(kCh1) && !Available(kCh2); }, 30000))
      << "a playback stream stays open after the window closed";
}

}  // namespace

namespace {

// The window and the export dialog in each language while a recording plays,
// kept as pictures under the build tree for people to look at.
TEST_F(ExportTest, PicturesOfTheWindowsInEachLanguage) {
  const QString dir = QString::fromStdString(std::string(TRELO_SHOTS_DIR));
  QDir().mkpath(dir);
  window_->Exporter()->Close();
  Do(*window_, CPlaybackWindow::kPlay);
  ASSERT_TRUE(PumpUntil([&] { return HasPicture(0) && HasPicture(1); }, 15000));
  Do(*window_, CPlaybackWindow::kFaster);
  layout_test::Pump(300);
  Do(*window_, CPlaybackWindow::kPause);
  for (const auto& l : kLanguages) {
    gui::SetLanguage(l.language);
    window_->update();
    layout_test::Pump(200);
    EXPECT_TRUE(window_->grab().save(dir + QString("/playback-%1.png").arg(l.code)));
    Do(*window_, CPlaybackWindow::kStop);
    Do(*window_, CPlaybackWindow::kExport);
    ASSERT_TRUE(window_->Exporter()->IsOpen());
    layout_test::Pump(200);
    EXPECT_TRUE(window_->Exporter()->Dialog()->grab().save(dir + QString("/export-%1.png").arg(l.code)));
    // On a real X server the whole screen as the X server shows it, too.
    if (QGuiApplication::platformName() == "xcb")
      testsupport::RunProcess({"import", "-window", "root", (dir + QString("/screen-%1.png").arg(l.code)).toStdString()});
    window_->Exporter()->Close();
    Do(*window_, CPlaybackWindow::kPlay);
    layout_test::Pump(500);
    Do(*window_, CPlaybackWindow::kPause);
  }
  gui::SetLanguage(gui::Language::English);
}

}  // namespace

namespace {

// The RTSP test peer's stream recorded through the stream control as the client records it,
// into an archive of the test's own.
class PlaybackFromCamera : public testing::Test {
 protected:
  void SetUp() override {
    layout_test::App();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(peer.ready()) << "the RTSP test peer did not start";
  }
  reg::ScopedTempRoot registry{true};
  TempDir storage, out;
  rtsptest::Peer peer{{"--preset", "h264-pcmu", "--max-seconds", "120"}};
};

// Recorded as the client records: two live streams of the RTSP test peer through the
// stream control, channel 2 stopped for a while; then played in the window.
TEST_F(PlaybackFromCamera, RecordedThroughTheStreamControlAndPlayed) {
  const std::u16string prefix = QString::fromStdString(storage.path.string()).toStdU16String();
  const std::u16string url = QString::fromStdString(peer.url()).toStdU16String();
  // Channel 2: recorded up to, removed, opened again, seen recording again (µs since 1970).
  int64_t recordedBefore = 0, removed = 0, reopened = 0, recordingAgain = 0;
  {
    auto recorder = fgplay::Create<IChannelManager>(CLSID_ChannelManager, IID_IChannelManager);
    ASSERT_TRUE(recorder);
    ASSERT_EQ(recorder->InitializeArchive(prefix.c_str(), u"master2.db", 0, 60 * kSecond, 0, 0), S_OK);
    auto open = [&](uint16_t ch) {
      BSTR u = SysAllocString(url.c_str());
      const HRESULT hr = recorder->AddLiveStream(ch, ePrimaryLiveStream, u, UsingTCP, 1, 1, 10, 1, 5, 0, 0);
      SysFreeString(u);
      return hr;
    };
    // Each step waits for what the archive holds, not for a time: on a busy machine a camera's
    // first pictures come seconds after it was opened. The clips' times are the pictures' own,
    // taken from the sender's clock on this computer; a picture can be stamped a little after the
    // wall clock read around it.
    auto nowUs = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    // Once channel ch has recorded pictures up to `us` (as far as its recorder has flushed them),
    // the wall time then; 0 if not within a minute.
    auto recordedTo = [&](uint16_t ch, int64_t us) -> int64_t {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < deadline) {
        uint16_t* ids = nullptr;
        uint32_t n = 0;
        const bool found = SUCCEEDED(recorder->GetChannels(us, UINT64_MAX / 2, &ids, &n)) &&
                           std::find(ids, ids + n, ch) != ids + n;
        CoTaskMemFree(ids);
        if (found) return nowUs();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return 0;
    };
    // A stretch of a few seconds on a channel, wide enough on the time bar to be looked at: the
    // time its pictures were recorded up to, or 0.
    auto stretch = [&](uint16_t ch, int64_t openedAt) -> int64_t {
      const int64_t first = recordedTo(ch, openedAt);
      return first && recordedTo(ch, first + 3 * kSecond) ? first + 3 * kSecond : 0;
    };
    const int64_t opened = nowUs();
    ASSERT_EQ(open(kCh1), S_OK);
    ASSERT_EQ(open(kCh2), S_OK);
    ASSERT_NE(stretch(kCh1, opened), 0) << "channel 1 recorded nothing";
    const int64_t recordedBeforeRemoval = stretch(kCh2, opened);
    ASSERT_NE(recordedBeforeRemoval, 0) << "channel 2 recorded nothing";
    ASSERT_EQ(recorder->RemoveChannel(kCh2), S_OK);
    removed = nowUs();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    reopened = nowUs();
    ASSERT_EQ(open(kCh2), S_OK);
    recordingAgain = recordedTo(kCh2, reopened);
    ASSERT_NE(recordingAgain, 0) << "channel 2 recorded nothing after it was opened again";
    ASSERT_NE(recordedTo(kCh2, recordingAgain + 3 * kSecond), 0);
    ASSERT_EQ(recorder->RemoveAllChannels(), S_OK);
    recordedBefore = recordedBeforeRemoval;
  }

  auto host = HostOver(prefix);
  ASSERT_TRUE(host);
  host->exportFolder = QString::fromStdString((out.path / "export").string()).toStdU16String();
  TestHost* h = host.get();
  CPlaybackWindow window(std::move(host));
  ASSERT_TRUE(OpenWindow(window));
  ASSERT_EQ(window.Wall()->ChannelOfScreen(0), kCh1);
  ASSERT_EQ(window.Wall()->ChannelOfScreen(1), kCh2);

  // Channel 2's two stretches and the gap between them, the 10 s it was closed: the first ends
  // before the removal and holds what was seen recorded, the second starts after the opening and
  // by the time it was seen recording (a picture's stamp may be a little off the wall clock read
  // around it). A stretch's end lost at the removal, or its start lost after the opening, would
  // show here whatever the machine's speed.
  CTimeBarControl* bar = window.TimeBar();
  const auto& clips = bar->RowClips(1);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_GE(clips[0].nEndTime, recordedBefore);
  EXPECT_LT(clips[0].nEndTime, removed + 2 * kSecond);
  EXPECT_GT(clips[1].nCreationTime, reopened - 2 * kSecond);
  EXPECT_LT(clips[1].nCreationTime, recordingAgain + 2 * kSecond);
  EXPECT_GT(clips[1].nCreationTime - clips[0].nEndTime, 7 * kSecond);
  window.WritePickers(false, clips[0].nCreationTime - 10 * kSecond);
  window.WritePickers(true, clips[1].nEndTime + 10 * kSecond);
  window.SetLastPickerChanged(0);
  Do(window, CPlaybackWindow::kApply);
  QApplication::processEvents();
  const BarPicture shown(*bar);
  const int y = CTimeBarControl::kRowTop + CTimeBarControl::kRowPitch + 10;
  const QColor span = QColor::fromRgba(SpanColour(clips[0].nInfo));
  const int x1 = bar->Scale().XOf(clips[0].nEndTime), x2 = bar->Scale().XOf(clips[1].nCreationTime);
  EXPECT_EQ(shown.At(x1 - 2, y, -1), span) << "the first recording's end";
  EXPECT_NE(shown.At((x1 + x2) / 2, y), span);
  EXPECT_EQ(shown.At(x2 + 2, y), span) << "the second recording's start";

  Do(window, CPlaybackWindow::kPlay);
  playback_state_t st = ps_stop;
  h->cross->GetState(&st);
  EXPECT_EQ(st, ps_running);
  auto picture = [&](int s) {
    auto img = window.Wall()->Screen(s)->CanvasWidget()->Surface()->Current();
    return img && img->width > 0;
  };
  EXPECT_TRUE(PumpUntil([&] { return picture(0) && picture(1); }, 15000)) << "no pictures on the wall";
  Do(window, CPlaybackWindow::kStop);
  window.ShowPlayback(0);
}

// Played while the camera records, through one stream control that records and plays as the
// client's does: the clip being written plays on past what was written when Play was pressed,
// new pictures on the wall, the time bar's range, the row and the cursor following it, until Stop.
TEST_F(PlaybackFromCamera, TheClipBeingWrittenPlaysOnPastWhereItWasWhenPlayWasPressed) {
  auto host = RecordingHost(QString::fromStdString(storage.path.string()).toStdU16String(), peer);
  ASSERT_TRUE(host);
  // A few seconds of the clip are there to play before what is written next.
  std::this_thread::sleep_for(std::chrono::seconds(4));

  TestHost* h = host.get();
  CPlaybackWindow window(std::move(host));
  ASSERT_TRUE(OpenWindow(window));
  ASSERT_EQ(window.Wall()->ChannelOfScreen(0), kCh1);
  CTimeBarControl* bar = window.TimeBar();
  const int64_t rangeEndAtOpening = bar->Scale().FullEnd();
  Do(window, CPlaybackWindow::kPlay);
  playback_state_t st = ps_stop;
  h->cross->GetState(&st);
  ASSERT_EQ(st, ps_running);
  // The last clip is the one being written, or, when Play fell between two clips, the one finished
  // a moment before.
  ASSERT_FALSE(bar->RowClips(0).empty());
  const int64_t writtenAtPlay = bar->RowClips(0).back().nEndTime;
  const size_t clipsAtPlay = bar->RowClips(0).size();
  auto picture = [&] { return window.Wall()->Screen(0)->CanvasWidget()->Surface()->Current(); };
  ASSERT_TRUE(PumpUntil([&] { return bar->CursorTime() >= writtenAtPlay; }, 30000))
      << "the playback never reached what was written when Play was pressed";
  const auto atPlay = picture();
  ASSERT_TRUE(PumpUntil([&] { return bar->CursorTime() > writtenAtPlay + 8 * kSecond; }, 60000))
      << "the playback stopped at what was written when Play was pressed";
  EXPECT_GT(bar->RowClips(0).size(), clipsAtPlay) << "it went on into the clips recorded since";
  EXPECT_TRUE(PumpUntil([&] { return picture() && picture() != atPlay; }, 10000)) << "no picture after it";
  EXPECT_GT(bar->Scale().FullEnd(), rangeEndAtOpening) << "the range follows the playback";
  EXPECT_GE(bar->Scale().FullEnd(), bar->CursorTime());
  EXPECT_GE(bar->RowClips(0).back().nEndTime, bar->CursorTime() - kSecond) << "the row shows what played";
  EXPECT_GT(bar->CursorX(), bar->Scale().ScaleLeft());
  EXPECT_LE(bar->CursorX(), bar->Scale().ScaleRight());
  h->cross->GetState(&st);
  EXPECT_EQ(st, ps_running);

  Do(window, CPlaybackWindow::kStop);
  h->cross->GetState(&st);
  EXPECT_EQ(st, ps_stop);
  window.ShowPlayback(0);
  EXPECT_EQ(h->manager->RemoveAllChannels(), S_OK);
}

// The range reaches past now (as an operator sets it to follow a camera) and the rows were read
// seconds ago: a click in the last seconds recorded since, then Play, plays from the moment
// clicked, not from the first recording the rows showed.
TEST_F(PlaybackFromCamera, PlayAfterAClickInWhatWasRecordedSinceTheRowsWereReadStartsThere) {
  auto host = RecordingHost(QString::fromStdString(storage.path.string()).toStdU16String(), peer);
  ASSERT_TRUE(host);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  CPlaybackWindow window(std::move(host));
  ASSERT_TRUE(OpenWindow(window));
  CTimeBarControl* bar = window.TimeBar();
  const int64_t opened = NowUs();
  window.WritePickers(false, opened - 60 * kSecond);
  window.WritePickers(true, opened + 120 * kSecond);
  window.SetLastPickerChanged(0);
  Do(window, CPlaybackWindow::kApply);
  ASSERT_FALSE(bar->RowClips(0).empty());
  const int64_t rowsEnd = bar->RowClips(0).back().nEndTime;
  layout_test::Pump(6000);
  const int64_t clicked = NowUs() - 2 * kSecond;
  ASSERT_GT(clicked, rowsEnd + 2 * kSecond);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->Scale().XOf(clicked), CTimeBarControl::kRowTop + 10));
  const int64_t pixel = bar->Scale().VisibleSpan() / std::max(1, bar->Scale().ScaleRight() - bar->Scale().ScaleLeft());
  Do(window, CPlaybackWindow::kPlay);
  EXPECT_GE(bar->CursorTime(), clicked - pixel - kSecond / 2) << "played from " << (clicked - bar->CursorTime()) / 1000
                                                             << " ms before the moment clicked";
  EXPECT_LE(bar->CursorTime(), clicked + 5 * kSecond);
  Do(window, CPlaybackWindow::kStop);
  window.ShowPlayback(0);
}

// Exported while the camera records, the playback paused since long before (its lock lists the
// clip being written as it stood then): the export takes what is written when it starts, into the
// clips recorded since, says plainly where it ends and why, and leaves nothing locked behind.
TEST_F(PlaybackFromCamera, AnExportIntoTheClipBeingWrittenTakesWhatIsWrittenAndSaysWhereItEnds) {
  auto host = RecordingHost(QString::fromStdString(storage.path.string()).toStdU16String(), peer);
  ASSERT_TRUE(host);
  host->exportFolder = QString::fromStdString((out.path / "export").string()).toStdU16String();
  std::this_thread::sleep_for(std::chrono::seconds(3));

  TestHost* h = host.get();
  CPlaybackWindow window(std::move(host));
  ASSERT_TRUE(OpenWindow(window));
  CTimeBarControl* bar = window.TimeBar();
  ASSERT_FALSE(bar->RowClips(0).empty());
  const int64_t recordedFrom = bar->RowClips(0).front().nCreationTime;
  QTest::mouseClick(window.Wall()->Screen(0), Qt::LeftButton, {}, QPoint(20, 20));
  Do(window, CPlaybackWindow::kPlay);
  Do(window, CPlaybackWindow::kPause);
  playback_state_t st = ps_stop;
  h->cross->GetState(&st);
  ASSERT_EQ(st, ps_pause);
  const int64_t lockedAt = NowUs();
  // The recorder goes on into clips the playback's lock knows nothing of.
  layout_test::Pump(12000);

  std::vector<QString> said;
  gui::ScopedMessageBoxAnswerer boxes([&](const gui::MessageBoxRequest& q) {
    said.push_back(q.text);
    return IDOK;
  });
  gui::ScopedDialogAnswerer pictures([&](QDialog*) {
    said.push_back(QStringLiteral("a picture message"));
    return QDialog::Accepted;
  });
  QPushButton* exportButton = window.findChild<QPushButton*>(QString("ctl%1").arg(CPlaybackWindow::kExport));
  ASSERT_TRUE(exportButton && exportButton->isEnabled());
  QTest::mouseClick(exportButton, Qt::LeftButton);
  CMediaExporter* ex = window.Exporter();
  ASSERT_TRUE(ex->IsOpen());
  ASSERT_TRUE(PumpUntil([&] { return !ex->Reading(); }, 30000)) << "the dialog never read its channels";
  auto* duration = ex->Dialog()->findChild<QComboBox*>("ctl248");
  duration->setCurrentIndex(duration->findData(1));
  ex->SetStart(recordedFrom / kSecond * kSecond + kSecond);
  int finished = 0;
  QObject::connect(ex, &CMediaExporter::Finished, [&](int) { ++finished; });
  QTest::mouseClick(ex->Dialog()->findChild<QPushButton*>(QString("ctl%1").arg(CMediaExporter::kConvert)), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return finished > 0; }, 60000)) << "the export never ended";
  ASSERT_EQ(ex->LastOutcome(), CMediaExporter::Outcome::Converted);
  const int64_t cut = ex->CutAt();
  EXPECT_GT(cut, lockedAt + 8 * kSecond) << "it took what was written since the playback locked its range";
  EXPECT_LT(cut, ex->ExportStart() + kMinute);
  EXPECT_EQ(ex->ExportEnd(), cut);
  const QString at = QDateTime::fromMSecsSinceEpoch(cut / 1000).toString("yyyy/MM/dd HH:mm:ss");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], gui::LoadString(txt::kExportEndsWhereWritten).replace("%s", at));
  EXPECT_NE(said[0].indexOf(at), -1) << said[0].toStdString();
  const QDir dir(QString::fromStdU16String(h->exportFolder));
  const QFileInfoList files = dir.entryInfoList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_NEAR(testsupport::DurationSeconds(files[0].absoluteFilePath().toStdString()),
              double(cut - ex->ExportStart()) / kSecond, 2.0);

  // Nothing the export locked stays locked: with room for nothing, the commit of the next clip
  // sweeps every finished one.
  ex->Close();
  Do(window, CPlaybackWindow::kStop);
  window.ShowPlayback(0);
  const std::string index = (storage.path / "master2.db").string();
  auto lines = [](const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
  };
  auto finishedBefore = [&](int64_t t) {
    size_t n = 0;
    std::istringstream groups(testsupport::Sqlite3(index, "SELECT start_time FROM binsgroupinfo;"));
    for (std::string g; std::getline(groups, g);)
      n += lines(testsupport::Sqlite3(index, "SELECT id FROM clips" + g + " WHERE creation_time < " + std::to_string(t) + ";"));
    return n;
  };
  ASSERT_GT(finishedBefore(cut), 0u);
  ASSERT_EQ(h->manager->SetSweepingMode(1), S_OK);
  ASSERT_EQ(h->manager->ChangeMaximumRecForSweeping(1), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return finishedBefore(cut) == 0; }, 30000))
      << finishedBefore(cut) << " clips of the export are kept: something still locks them";
  EXPECT_EQ(h->manager->RemoveAllChannels(), S_OK);
}

}  // namespace

namespace {

// A screen whose stream cannot be opened says so instead of staying black.
TEST(VideoWall, AScreenWithoutItsStreamSaysSo) {
  layout_test::App();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto manager = fgplay::Create<IChannelManager>(CLSID_CrossChannelManager, IID_IChannelManager);
  ASSERT_TRUE(manager);  // no archive: no playback stream can open
  CVideoWall wall(manager.get(), 4, nullptr);
  wall.resize(640, 480);
  wall.SetLayout(2);
  wall.show();
  EXPECT_EQ(wall.AssignChannel(0, 3, ePlaybackStream, "CH03"), 1);
  EXPECT_TRUE(FAILED(wall.Screen(0)->AttachResult()));
  auto* failure = wall.Screen(0)->findChild<QLabel*>("screenFailure");
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->isVisible());
  EXPECT_TRUE(failure->text().contains(gui::LoadString(txt::kNoPicture)));
  wall.ClearScreen(0);
  EXPECT_FALSE(failure->isVisible());
}

// The notice fits a quarter of the wall of the smallest screen (1024 x 768) in every language.
TEST(VideoWall, TheNoPictureNoticeFitsASmallScreenInEveryLanguage) {
  layout_test::App();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto manager = fgplay::Create<IChannelManager>(CLSID_CrossChannelManager, IID_IChannelManager);
  ASSERT_TRUE(manager);
  CVideoWall wall(manager.get(), 4, nullptr);
  wall.resize(1024 - 326, 768 - 264);
  wall.SetLayout(2);
  wall.show();
  const QString dir = QString::fromStdString(std::string(TRELO_SHOTS_DIR));
  QDir().mkpath(dir);
  for (const auto& l : kLanguages) {
    gui::SetLanguage(l.language);
    EXPECT_EQ(wall.AssignChannel(0, 3, ePlaybackStream, "CH03 - Loading bay east"), 1);
    layout_test::Pump(100);
    auto* failure = wall.Screen(0)->findChild<QLabel*>("screenFailure");
    ASSERT_TRUE(failure && failure->isVisible());
    const QRect needed = failure->fontMetrics().boundingRect(failure->contentsRect(),
                                                             Qt::AlignCenter | Qt::TextWordWrap, failure->text());
    EXPECT_TRUE(failure->contentsRect().contains(needed))
        << l.code << ": the notice needs " << needed.width() << "x" << needed.height() << " of "
        << failure->width() << "x" << failure->height();
    EXPECT_TRUE(wall.grab().save(dir + QString("/no-picture-%1.png").arg(l.code)));
    wall.ClearScreen(0);
  }
  gui::SetLanguage(gui::Language::English);
}

}  // namespace
