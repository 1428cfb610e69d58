// The live view end to end: two cameras (the camera simulator answering the settings,
// each pointing at an RTSP test peer) in a settings database made from the seed, the
// device list's re-check, the layout component's own live streams (the archive and
// stream control's channel manager from the registry), the tiles, the hub and the audio
// player on SDL's disk driver, where sox hears the camera's tone.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/tests/listener_recorder.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/base/DeviceServices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/live/StreamsLiveHost.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWndMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/player_recorder.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/sim_cameras.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "Com/Layout/media/Flowgate/tests/recording_fixture.h"
#include "audioplayer/AudioPlayer.h"
#include "common/media/stream_control.h"
#include "platform/gui/text.h"
#include "platform/render/test_surface.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "platform/session/session_watcher.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using namespace live;
using Clock = std::chrono::steady_clock;

namespace {

// The audio selections the hub carries.
class AudioHearer : public XEvt::CkaEvtMgr {
 public:
  AudioHearer() {
    if (ConnectHub() == S_OK) Register(0x10000, u"live-view-test", this);
  }
  ~AudioHearer() override { Disconnect(); }
  std::vector<std::pair<uint64_t, int32_t>> Heard() {
    std::lock_guard<std::mutex> l(lock_);
    return heard_;
  }

 protected:
  void OnUserEvent(uint64_t, uint64_t type, const void* payload) override {
    const auto* body = static_cast<const UserEventBody*>(payload);
    if (!body || body->kind != kUserEventAudioChannel) return;
    std::lock_guard<std::mutex> l(lock_);
    heard_.emplace_back(type, body->u.channel);
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<uint64_t, int32_t>> heard_;
};

// A picture of the peer's pattern (a white ball on black): mostly dark, partly bright;
// neither a blank surface nor a painted "No Signal".
bool ShowsPattern(CLiveWnd* tile) {
  auto image = tile->Surface()->Current();
  if (!image || image->width < 16 || image->height < 16) return false;
  int dark = 0, bright = 0, total = 0;
  for (int y = 0; y < image->height; y += 2)
    for (int x = 0; x < image->width; x += 2) {
      const uint32_t p = image->Pixel(x, y);
      const int sum = int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
      dark += sum < 120;
      bright += sum > 600;
      ++total;
    }
  return bright > 0 && dark > total / 2;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class LiveViewPeer : public storage_test::StorageTest {
 protected:
  // One camera, "Gate" on channel 1, its simulator pointing at an RTSP peer of two minutes of H.264.
  struct GateCamera {
    std::unique_ptr<rtsptest::Peer> peer;
    std::unique_ptr<camtest::CamSim> sim;
    int32_t gate = -1;
  };
  void AddGate(GateCamera* c, const char* preset = "h264") {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    camtest::UseTestPassPhrase();
    c->peer = std::make_unique<rtsptest::Peer>(std::vector<std::string>{"--preset", preset, "--max-seconds", "120"});
    ASSERT_TRUE(c->peer->ready());
    c->sim = std::make_unique<camtest::CamSim>();
    ASSERT_TRUE(c->sim->ok());
    live_test::PointSimAt(*c->sim, c->peer->url());
    c->gate = live_test::AddSimCamera("Gate", *c->sim, 1);
  }
  std::string Sql(const std::string& sql) {
    layout::SerialWriter::FlushAll();  // the tiles' rows are written on their writer
    return storage_test::Sqlite3(dbPath, sql);
  }
};

// The bytes of a channel's clips in the archive so far (the clip being written included).
uintmax_t RecordedBytes(const std::filesystem::path& archive, int32_t channel) {
  uintmax_t bytes = 0;
  std::error_code ec;
  const std::string prefix = "rec-" + std::to_string(channel) + "-";
  for (auto it = std::filesystem::recursive_directory_iterator(archive, ec); !ec && it != decltype(it)(); it.increment(ec))
    if (it->is_regular_file(ec) && it->path().filename().string().rfind(prefix, 0) == 0) bytes += it->file_size(ec);
  return bytes;
}

// The layout component's own live streams over the test's settings database and its cameras,
// their list the layout component's device services (which hear the camera search).
struct LiveRig {
  CDbSqlite_SysEnv settings;
  ChannelStateMap states{&settings};
  layout::HubEvents events;
  layout::DeviceServices services{settings, events, [](std::function<void()> work) { work(); }};
  CDeviceDataMgr& devices = services.Devices();
  layout::LiveStreams streams{devices, settings, events};
  CStreamsLiveHost host{&streams, &devices, &states};
  // The device list and settings read, the archive opened in `archive`.
  bool Open(const std::string& archive) {
    if (devices.LoadAll() != S_OK) return false;
    settings.Load();
    return streams.OpenArchive(text::Utf8ToUtf16(archive), 1ull << 30) == S_OK;
  }
  // Once the camera told its stream's address (the device list's re-check), its live stream on
  // channel 1.
  bool AddStreamOf(int32_t device) {
    devices.Refresh();
    return QTest::qWaitFor(
               [&] {
                 const DeviceRecord* d = host.FindDevice(device);
                 return d && d->StreamAddress();
               },
               30000) &&
           host.AddLiveStream(1, device, 0) == S_OK;
  }
};

// The tiles over an area of their own, on the rig's device list, bound to the stored channels and
// started (the list asks the cameras for their streams).
struct LiveTiles {
  LiveTiles(LiveRig& rig, int32_t layout) : rig(rig), tiles(&rig.host) {
    area.resize(640, 360);
    area.show();
    tiles.CreateCells(&area, 33, 0);
    rig.devices.AddObserver(&tiles);
    tiles.SetLayout(layout, false, 0);
    tiles.ShowVisibleCells();
    tiles.BindChannelsToCells();
    rig.devices.Refresh();
  }
  ~LiveTiles() { rig.devices.RemoveObserver(&tiles); }
  LiveRig& rig;
  QWidget area;
  CLiveWndMgr tiles;
};

// Two cameras, one tile a page, both recorded all day. The camera off the page takes no pictures
// (no window at its renderer: its decoder rests) while its recording grows; a page switch brings
// its pictures back, and the camera that left the screen rests in turn.
TEST_F(LiveViewPeer, CamerasOffThePageAreRecordedNotDecodedAndComeBackOnTheirPage) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv driverEnv("SDL_AUDIODRIVER", "disk"), mixerEnv("SDL_DISKAUDIOFILE", dir / "mixer.raw");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  camtest::UseTestPassPhrase();

  rtsptest::Peer peer({"--preset", "h264", "--max-seconds", "300"});
  ASSERT_TRUE(peer.ready());
  camtest::CamSim sim;
  ASSERT_TRUE(sim.ok());
  live_test::PointSimAt(sim, peer.url());
  const int32_t gate = live_test::AddSimCamera("Gate", sim, 1);
  const int32_t yard = live_test::AddSimCamera("Yard", sim, 2);
  Sql("update LiveChl set iIndDevice = " + std::to_string(gate) + " where iInd = 1;");
  Sql("update LiveChl set iIndDevice = " + std::to_string(yard) + " where iInd = 2;");
  // Recorded all day, every day: the schedule each channel is handed when its tile opens it.
  const char* allDay =
      R"({"SingleScheduleList":null,"WeeklyScheduleList":[{"Cookie":1,"StartTime":0,"EndTime":86399,"ERepeatSetting":127,"RecordingState":2}]})";
  CDBSqliteScheduleRecord schedules;
  ASSERT_EQ(schedules.Insert(gate, allDay), 1);
  ASSERT_EQ(schedules.Insert(yard, allDay), 1);

  const std::filesystem::path archive = dir / "archive";
  std::filesystem::create_directories(archive);
  {
    LiveRig rig;
    ASSERT_TRUE(rig.Open(archive.string()));
    CDeviceDataMgr& devices = rig.devices;
    CStreamsLiveHost& host = rig.host;
    QWidget area;
    area.resize(640, 360);
    area.show();
    CLiveWndMgr tiles(&host);
    tiles.CreateCells(&area, 33, 0);
    devices.AddObserver(&tiles);
    ASSERT_EQ(tiles.SetLayout(kLayoutSingle, false, 0), 32);
    tiles.ShowVisibleCells();
    tiles.BindChannelsToCells();
    devices.Refresh();
    CLiveWnd* gateTile = tiles.Tile(1);
    CLiveWnd* yardTile = tiles.Tile(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPattern(gateTile); }, 30000)) << "no pictures of the gate";
    ASSERT_TRUE(QTest::qWaitFor([&] { return RecordedBytes(archive, 2) > 0; }, 30000))
        << "the yard, off the page, is not recorded";

    // A tile on screen and one off it, in each direction.
    struct Turn {
      const char* what;
      int32_t page;
      CLiveWnd *shown, *hidden;
      int32_t hiddenChannel;
    } turns[] = {{"gate shown, yard off the page", 0, gateTile, yardTile, 2},
                 {"switched: yard shown, gate off the page", 1, yardTile, gateTile, 1},
                 {"switched back", 0, gateTile, yardTile, 2}};
    for (const Turn& t : turns) {
      SCOPED_TRACE(t.what);
      const auto switched = Clock::now();
      tiles.ShowPage(t.page, false);
      EXPECT_TRUE(t.shown->PicturesShown());
      EXPECT_FALSE(t.hidden->PicturesShown());
      ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPattern(t.shown); }, 20000)) << "no pictures after the switch";
      std::printf("%s: the first picture %.2f s after the switch\n", t.what, Since(switched));
      QTest::qWait(300);  // a picture already on its way when the tile left the page
      t.hidden->Surface()->Clear();
      const uintmax_t recorded = RecordedBytes(archive, t.hiddenChannel);
      const auto shownBefore = t.shown->Surface()->Current();
      // Over a few seconds: the one on screen plays on, the one off the page takes nothing
      // while its recording grows.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return RecordedBytes(archive, t.hiddenChannel) > recorded + 4096; }, 20000))
          << "the recording of the camera off the page stopped";
      EXPECT_TRUE(QTest::qWaitFor([&] { return t.shown->Surface()->Current() != shownBefore; }, 10000));
      EXPECT_FALSE(t.hidden->Surface()->Current()) << "the camera off the page was decoded and drawn";
    }

    // The playback window over the tiles: nothing is drawn, whatever page comes meanwhile,
    // until live resumes.
    tiles.PauseLive(-1);
    tiles.ShowPage(1, false);
    EXPECT_FALSE(gateTile->PicturesShown());
    EXPECT_FALSE(yardTile->PicturesShown());
    tiles.ResumeLive(-1);
    EXPECT_TRUE(yardTile->PicturesShown());
    EXPECT_FALSE(gateTile->PicturesShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsPattern(yardTile); }, 20000)) << "no pictures after resuming";
    tiles.PauseLive(-1);
  }
}

// Three cameras added by their address (stored without a unique name), recorded all day, while a
// fourth camera answers the search from addresses of its own, pass after pass (its first answer,
// the periodic passes and the configuration window's pass all hand answers on): none of the
// three is moved, read again or reconnected, and each one's clips, as sqlite3 reads the
// archive's index, follow one another without a gap longer than a picture.
TEST_F(LiveViewPeer, AnotherCamerasSearchAnswersLeaveTheCamerasAddedByHandRecording) {
  constexpr int kFps = 25;
  constexpr int64_t kPictureUs = 1'000'000 / kFps;
  testsupport::TempDir dir;
  testsupport::ScopedEnv driverEnv("SDL_AUDIODRIVER", "disk"), mixerEnv("SDL_DISKAUDIOFILE", dir / "mixer.raw");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  camtest::UseTestPassPhrase();
  rtsptest::Peer peer({"--preset", "h264", "--fps", std::to_string(kFps), "--max-seconds", "300"});
  ASSERT_TRUE(peer.ready()) << peer.why();
  camtest::CamSim sim;
  ASSERT_TRUE(sim.ok());
  live_test::PointSimAt(sim, peer.url());
  const char* allDay =
      R"({"SingleScheduleList":null,"WeeklyScheduleList":[{"Cookie":1,"StartTime":0,"EndTime":86399,"ERepeatSetting":127,"RecordingState":2}]})";
  CDBSqliteScheduleRecord schedules;
  constexpr int32_t kChannels[] = {1, 2, 3};
  for (int32_t channel : kChannels) {
    const int32_t id = live_test::AddSimCamera("Camera " + std::to_string(channel), sim, channel);
    ASSERT_GT(id, 0);
    Sql("update LiveChl set iIndDevice = " + std::to_string(id) + " where iInd = " + std::to_string(channel) + ";");
    ASSERT_EQ(schedules.Insert(id, allDay), 1);
  }
  const std::string rows = Sql("select iInd, sUniqID, sIp, sPort from Device order by iInd;");
  ASSERT_EQ(Sql("select count(*) from Device where sUniqID is null or sUniqID = '';"), "3\n");

  const std::filesystem::path archive = dir / "archive";
  std::filesystem::create_directories(archive);
  {
    LiveRig rig;
    ASSERT_TRUE(rig.Open(archive.string()));
    layout_test::ListenerRecorder heard;
    rig.devices.AddObserver(&heard);
    LiveTiles view(rig, kLayoutSingle);
    for (int32_t channel : kChannels)
      ASSERT_TRUE(QTest::qWaitFor([&] { return RecordedBytes(archive, channel) > 0; }, 30000))
          << "channel " << channel << " is not recorded";

    heard.calls.clear();  // the cameras' first answers to the list's question
    rig.services.AnswerSearches(true);
    for (int pass = 0; pass < 4; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      FoundDeviceRecord fourth{};
      const std::u16string udn = u"uuid:fourth-camera", host = u"127.0.0." + text::Utf8ToUtf16(std::to_string(70 + pass));
      std::copy(udn.begin(), udn.end(), fourth.udn);
      std::copy(host.begin(), host.end(), fourth.host);
      fourth.key = HashUniqueId(fourth.udn);
      fourth.port = 80;
      std::vector<uintmax_t> before;
      for (int32_t channel : kChannels) before.push_back(RecordedBytes(archive, channel));
      rig.services.OnDeviceFound(&fourth);
      rig.services.OnDeviceUpdated(&fourth);
      for (size_t i = 0; i < std::size(kChannels); ++i)
        EXPECT_TRUE(QTest::qWaitFor([&] { return RecordedBytes(archive, kChannels[i]) > before[i] + 4096; }, 30000))
            << "the recording of channel " << kChannels[i] << " stopped";
    }
    EXPECT_EQ(heard.Count(kDevReread), 0) << "a camera added by hand was read again";
    EXPECT_EQ(heard.Count(kDevReconnected), 0) << "a camera added by hand was reconnected";
    rig.devices.RemoveObserver(&heard);
  }
  EXPECT_EQ(Sql("select iInd, sUniqID, sIp, sPort from Device order by iInd;"), rows) << "a camera was moved";

  const std::vector<rectest::ClipRow> clips = rectest::ArchiveClips(archive.string());
  for (int32_t channel : kChannels) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    std::vector<rectest::ClipRow> own;
    for (const rectest::ClipRow& c : clips)
      if (c.channel == channel) own.push_back(c);
    ASSERT_FALSE(own.empty());
    for (size_t i = 1; i < own.size(); ++i)
      EXPECT_LE(own[i].creation - own[i - 1].end, kPictureUs)
          << "clip " << i << " begins " << (own[i].creation - own[i - 1].end) / 1000 << " ms after clip " << i - 1
          << " ends";
  }
}

// A window whose first picture holds the channel's render thread until let go: the renderer
// takes no command meanwhile (a slow display, a loaded machine).
class HoldingSurface : public render::TestVideoSurface {
 public:
  HoldingSurface() : TestVideoSurface(320, 180) {}
  ~HoldingSurface() override { Let(); }
  void Present(std::shared_ptr<const render::BgraImage> image, int64_t pts) override {
    gate_.Hold();
    TestVideoSurface::Present(std::move(image), pts);
  }
  bool WaitHeld(std::chrono::seconds within) { return gate_.WaitHeld(within); }
  void Let() { gate_.Open(); }

 private:
  testsupport::Gate gate_;
};

// A tile asks for its pictures, and another stops them, while the channel's render thread
// stands still: the GUI thread is answered at once (a waiting attach or detach would answer
// only after the renderer's 5 s bound, and with a failure), the pictures come once the thread
// moves again, in the order asked, and a window detached before its queued attach ran never
// gets one.
TEST_F(LiveViewPeer, AttachingWhileTheRenderThreadIsHeldDoesNotWaitForIt) {
  testsupport::TempDir dir;
  GateCamera camera;
  ASSERT_NO_FATAL_FAILURE(AddGate(&camera));
  const int32_t gate = camera.gate;

  LiveRig rig;
  ASSERT_TRUE(rig.Open(dir.path()));
  CStreamsLiveHost& host = rig.host;
  ASSERT_TRUE(rig.AddStreamOf(gate));

  auto holding = std::make_shared<HoldingSurface>();
  auto shown = std::make_shared<render::TestVideoSurface>(320, 180);
  auto dropped = std::make_shared<render::TestVideoSurface>(320, 180);
  auto opened = std::make_shared<render::TestVideoSurface>(320, 180);
  const HWND heldWindow = render::RegisterVideoSurface(holding);
  const HWND shownWindow = render::RegisterVideoSurface(shown);
  const HWND droppedWindow = render::RegisterVideoSurface(dropped);
  const HWND openedWindow = render::RegisterVideoSurface(opened);
  ASSERT_EQ(host.OpenLiveView(1, 1, gate, heldWindow, nullptr, 0), S_OK);
  ASSERT_TRUE(holding->WaitHeld(std::chrono::seconds(30))) << "no picture reached the renderer";

  EXPECT_EQ(host.AttachVideoWindow(shownWindow, 1), S_OK) << "the attach waited for the held render thread";
  EXPECT_EQ(host.AttachVideoWindow(droppedWindow, 1), S_OK);
  EXPECT_EQ(host.DetachVideoWindow(droppedWindow, 1), S_OK) << "a queued attach is dropped without a wait";
  // Showing the camera in a window and stopping it in another go the same way.
  EXPECT_EQ(host.OpenLiveView(1, 1, gate, openedWindow, nullptr, 0), S_OK) << "the show waited for the render thread";
  EXPECT_EQ(host.OpenLiveView(0, 1, gate, heldWindow, nullptr, 0), S_OK) << "the stop waited for the render thread";
  EXPECT_EQ(shown->PresentCount(), 0u);
  holding->Let();

  EXPECT_TRUE(QTest::qWaitFor([&] { return shown->PresentCount() >= 5 && opened->PresentCount() >= 5; }, 30000))
      << "the queued attaches never took: " << shown->PresentCount() << ", " << opened->PresentCount() << " pictures";
  EXPECT_EQ(dropped->PresentCount(), 0u) << "the dropped attach still ran";
  // The stopped window was let go in its turn: it gets no picture while the others get five more.
  rig.streams.FlushWindowThreads();
  const size_t heldPictures = holding->PresentCount();
  const size_t shownPictures = shown->PresentCount();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown->PresentCount() >= shownPictures + 5; }, 30000));
  EXPECT_EQ(holding->PresentCount(), heldPictures) << "the stopped window still gets pictures";
  EXPECT_EQ(host.DetachVideoWindow(shownWindow, 1), S_OK);
  EXPECT_EQ(host.OpenLiveView(0, 1, gate, openedWindow, nullptr, 0), S_OK);
  rig.streams.FlushWindowThreads();
  EXPECT_EQ(host.RemoveLiveStream(1), S_OK);
  for (HWND w : {heldWindow, shownWindow, droppedWindow, openedWindow}) render::UnregisterVideoSurface(w);
}

// A camera's cell restarts (its settings changed) while its channel's window thread is held
// behind an attach waiting for the held render thread (a slow display, a source whose set-up
// waits for its loop): the GUI thread is answered at once and the tile says it connects; the
// stream is removed and added again in its turn, after what was queued before, and the
// pictures come back. A GUI thread that removed and added the stream itself would have waited
// for the attach (up to the renderer's 5 s bound) and found a new stream in its place.
TEST_F(LiveViewPeer, ARestartedCellConnectsWithoutTheGuiThreadWaiting) {
  testsupport::TempDir dir;
  GateCamera camera;
  ASSERT_NO_FATAL_FAILURE(AddGate(&camera));
  const int32_t gate = camera.gate;
  Sql("update LiveChl set iIndDevice = " + std::to_string(gate) + " where iInd = 1;");

  LiveRig rig;
  ASSERT_TRUE(rig.Open(dir.path()));
  QWidget area;
  area.resize(640, 360);
  area.show();
  CLiveWndMgr tiles(&rig.host);
  tiles.CreateCells(&area, 33, 0);
  rig.devices.AddObserver(&tiles);
  ASSERT_EQ(tiles.SetLayout(kLayoutSingle, false, 0), 32);
  tiles.ShowVisibleCells();
  tiles.BindChannelsToCells();
  rig.devices.Refresh();
  CLiveWnd* tile = tiles.Tile(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPattern(tile); }, 30000)) << "no pictures of the gate";
  EXPECT_FALSE(tile->Connecting());

  auto holding = std::make_shared<HoldingSurface>();
  auto waiting = std::make_shared<render::TestVideoSurface>(320, 180);
  const HWND heldWindow = render::RegisterVideoSurface(holding);
  const HWND waitingWindow = render::RegisterVideoSurface(waiting);
  ASSERT_EQ(rig.host.AttachVideoWindow(heldWindow, 1), S_OK);
  ASSERT_TRUE(holding->WaitHeld(std::chrono::seconds(30))) << "no picture reached the renderer";
  // The window thread now waits for the held render thread.
  ASSERT_EQ(rig.host.AttachVideoWindow(waitingWindow, 1), S_OK);
  ComPtr<IFlowgate> before;
  ASSERT_EQ(rig.streams.ChannelManager()->GetFlowgate(1, ePrimaryLiveStream, before.put()), S_OK);

  ASSERT_EQ(tiles.RestartDeviceCell(gate), S_OK);
  ComPtr<IFlowgate> during;
  ASSERT_EQ(rig.streams.ChannelManager()->GetFlowgate(1, ePrimaryLiveStream, during.put()), S_OK);
  EXPECT_EQ(during.get(), before.get()) << "the GUI thread removed and added the stream itself";
  EXPECT_TRUE(tile->PicturesShown());
  EXPECT_TRUE(tile->Connecting()) << "the restarted tile does not say it connects";
  during.reset();
  before.reset();

  holding->Let();
  rig.streams.FlushWindowThreads();
  ComPtr<IFlowgate> after;
  ASSERT_EQ(rig.streams.ChannelManager()->GetFlowgate(1, ePrimaryLiveStream, after.put()), S_OK)
      << "the queued add did not run";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsPattern(tile); }, 30000)) << "no pictures after the restart";
  EXPECT_FALSE(tile->Connecting());
  tiles.PauseLive(-1);
  rig.devices.RemoveObserver(&tiles);
  for (HWND w : {heldWindow, waitingWindow}) render::UnregisterVideoSurface(w);
}

// The operator picks a tile's sound, mutes it and picks it again while the channel's stream
// lock is held (the window thread waits inside it for the held render thread, as the stream
// waits while its camera connects or drops): the GUI thread is answered while the lock is still
// held, the tap changes in its turn in the order asked, and the last choice is what is heard.
TEST_F(LiveViewPeer, SoundPickedWhileTheStreamIsHeldIsAnsweredAtOnceAndTheLastChoiceIsHeard) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv driverEnv("SDL_AUDIODRIVER", "disk"), mixerEnv("SDL_DISKAUDIOFILE", dir / "mixer.raw");
  GateCamera camera;
  ASSERT_NO_FATAL_FAILURE(AddGate(&camera, "h264-pcmu"));
  const int32_t gate = camera.gate;

  LiveRig rig;
  ASSERT_TRUE(rig.Open(dir.path()));
  auto player = com::MakeObject<livetest::CPlayerRecorder>();
  rig.streams.SetAudioPlayer(player.get());
  CStreamsLiveHost& host = rig.host;
  ASSERT_TRUE(rig.AddStreamOf(gate));
  auto holding = std::make_shared<HoldingSurface>();
  auto waiting = std::make_shared<render::TestVideoSurface>(320, 180);
  const HWND heldWindow = render::RegisterVideoSurface(holding);
  const HWND waitingWindow = render::RegisterVideoSurface(waiting);
  ASSERT_EQ(host.OpenLiveView(1, 1, gate, heldWindow, nullptr, 0), S_OK);
  ASSERT_TRUE(holding->WaitHeld(std::chrono::seconds(30))) << "no picture reached the renderer";
  ASSERT_EQ(host.AttachVideoWindow(waitingWindow, 1), S_OK);  // waits for the render thread in the stream's lock
  ComPtr<IFlowgate> stream;
  ASSERT_EQ(rig.streams.ChannelManager()->GetFlowgate(1, ePrimaryLiveStream, stream.put()), S_OK);
  // The lock is held once a question of the stream stays unanswered.
  std::future<void> probe;
  const auto until = Clock::now() + std::chrono::seconds(30);
  bool held = false;
  while (!held && Clock::now() < until) {
    probe = std::async(std::launch::async, [s = stream.get()] {
      int32_t mute = 0;
      s->GetMute(&mute);
    });
    held = probe.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
  }
  ASSERT_TRUE(held) << "the stream's lock was never seen held";

  // The player is slow to open and close its device meanwhile: the GUI thread waits for that neither.
  player->Hold(true);
  EXPECT_EQ(host.SelectAudioChannel(1), 1);
  EXPECT_EQ(host.ReleaseAudioChannel(), 1);
  EXPECT_EQ(host.SelectAudioChannel(1), 1);
  EXPECT_EQ(probe.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the GUI thread waited for the stream's lock";
  EXPECT_EQ(rig.streams.AudibleChannel(), 1);
  EXPECT_EQ(player->Count(kAudioCmdSelectChannel, 1), 0u) << "the held player was answered on the GUI thread";
  player->Hold(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->Count(kAudioCmdSelectChannel, 1) == 2u; }, 10000))
      << "the player is not told in its turn";
  holding->Let();
  probe.wait();
  rig.streams.FlushWindowThreads();
  EXPECT_EQ(rig.streams.TappedAudioChannel(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->Count(kAudioCmdPushPacket, 1) >= 25; }, 20000))
      << "the camera's sound never reached the player";

  EXPECT_EQ(host.ReleaseAudioChannel(), 1);
  rig.streams.FlushWindowThreads();
  EXPECT_EQ(rig.streams.TappedAudioChannel(), 0) << "the released sound is still tapped";

  stream.reset();
  rig.streams.ReleaseAudioPlayer();
  EXPECT_EQ(host.DetachVideoWindow(waitingWindow, 1), S_OK);
  EXPECT_EQ(host.OpenLiveView(0, 1, gate, heldWindow, nullptr, 0), S_OK);
  EXPECT_EQ(host.RemoveLiveStream(1), S_OK);
  rig.streams.FlushWindowThreads();
  for (HWND w : {heldWindow, waitingWindow}) render::UnregisterVideoSurface(w);
}

TEST_F(LiveViewPeer, TwoCamerasPlayLoseTheirSignalComeBackTradePlacesAndAreHeard) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv driverEnv("SDL_AUDIODRIVER", "disk"), mixerEnv("SDL_DISKAUDIOFILE", dir / "mixer.raw"),
      playerEnv("TRELO_AUDIO_DEVICE", dir / "player.raw");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  camtest::UseTestPassPhrase();

  auto peer1 = std::make_unique<rtsptest::Peer>(std::vector<std::string>{"--preset", "h264-aac"});
  rtsptest::Peer peer2({"--preset", "h264-pcmu"});
  ASSERT_TRUE(peer1->ready() && peer2.ready());
  const int port1 = peer1->port();
  camtest::CamSim sim1, sim2;
  ASSERT_TRUE(sim1.ok() && sim2.ok());
  live_test::PointSimAt(sim1, peer1->url());
  live_test::PointSimAt(sim2, peer2.url());
  const int32_t gate = live_test::AddSimCamera("Gate", sim1, 1);
  const int32_t yard = live_test::AddSimCamera("Yard", sim2, 2);
  Sql("update LiveChl set iIndDevice = " + std::to_string(gate) + " where iInd = 1;");
  Sql("update LiveChl set iIndDevice = " + std::to_string(yard) + " where iInd = 2;");
  Sql("update SysEnv set Value = '3233333333333333333333333333333333' where Name = 'PlaySndState';");

  ComPtr<CAudioPlayer> player = com::MakeObject<CAudioPlayer>();
  AudioHearer hearer;
  ASSERT_TRUE(hearer.IsConnected()) << "no event hub in the registry";
  int rate = 0, channels = 0;
  {
    CameraHttpApiFacade facade;
    CDeviceDataMgr devices(&facade);
    ASSERT_EQ(devices.LoadAll(), S_OK);
    CDbSqlite_SysEnv settings;
    settings.Load();
    ChannelStateMap states(&settings);
    states.Load(33, settings.playSndState.c_str());
    layout::HubEvents events;
    events.Connect(u"live-view-test::streams");
    layout::LiveStreams streams(devices, settings, events);
    ASSERT_EQ(streams.OpenArchive(text::Utf8ToUtf16(dir.path()), 1ull << 30), S_OK);
    streams.SetAudioPlayer(player.get());
    CStreamsLiveHost host(&streams, &devices, &states);
    QWidget area;
    area.resize(1280, 720);
    area.show();
    CLiveWndMgr tiles(&host);
    tiles.CreateCells(&area, 33, 0);
    devices.AddObserver(&tiles);
    tiles.SetLayout(3, false, 0);
    tiles.ShowVisibleCells();
    tiles.BindChannelsToCells();

    const auto start = Clock::now();
    devices.Refresh();
    CLiveWnd* tile1 = tiles.Tile(1);
    CLiveWnd* tile2 = tiles.Tile(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPattern(tile1) && ShowsPattern(tile2); }, 30000))
        << "no pictures of the peers";
    std::printf("both tiles show the peers' pictures %.1f s after the re-check started\n", Since(start));
    EXPECT_EQ(tile1->Title()->Caption().toStdString(), "  CH01 - Gate ");
    QImage shot = area.grab().toImage();
    shot.save(QString::fromStdString(dir / "live.png"));
    if (const char* keep = std::getenv("TRELO_LIVE_SHOT")) shot.save(QString::fromUtf8(keep));

    // The yard in a pop-up beside its tile as well: pictures there too; closed, the tile plays on.
    {
      CdLiveDlg popup(&host, &area, 0, 2, yard, RECT{0, 0, 1280, 720});
      ASSERT_EQ(popup.Create(), S_OK);
      const QRect at = tile2->geometry();
      const RECT anchor{at.left(), at.top(), at.left() + 40, at.top() + 30};
      EXPECT_EQ(popup.ShowLive(true, &anchor), S_OK);
      ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsPattern(popup.Tile()); }, 20000)) << "no pictures in the pop-up";
      if (const char* keep = std::getenv("TRELO_LIVE_SHOT_POPUP")) popup.grab().toImage().save(QString::fromUtf8(keep));
      EXPECT_EQ(popup.ShowLive(false, nullptr), S_OK);
      EXPECT_FALSE(popup.isVisible());
    }
    const auto before = tile2->Surface()->Current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile2->Surface()->Current() != before; }, 10000))
        << "closing the pop-up stopped the tile";

    // The screen locked, then the seat switched to another user: nobody sees the tiles, whose
    // renderers take no pictures until the session is back. The login manager is a stand-in on
    // a bus of the test's own, told as loginctl tells the real one.
    {
      testsupport::LoginManagerBus login;
      ASSERT_FALSE(login.Address().empty()) << "no private bus or login manager";
      session::SessionWatcher watcher(
          QDBusConnection::connectToBus(QString::fromStdString(login.Address()), QStringLiteral("live-login")),
          session::TellVideoSurfaces);
      ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Following(); }, 5000));
      const struct {
        const char* what;
        const char *awaySession, *awayMethod, *backMethod;  // the way back is session 1's
      } ways[] = {{"locked and unlocked", "1", "Lock", "Unlock"},
                  {"switched away and back", "2", "Activate", "Activate"}};
      for (const auto& w : ways) {
        SCOPED_TRACE(w.what);
        ASSERT_TRUE(login.SessionCall(w.awaySession, w.awayMethod));
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Locked(); }, 5000));
        QTest::qWait(300);  // a picture already on its way to the GUI thread
        const auto held1 = tile1->Surface()->Current(), held2 = tile2->Surface()->Current();
        QTest::qWait(1500);
        EXPECT_EQ(tile1->Surface()->Current(), held1) << "tile 1 took pictures nobody could see";
        EXPECT_EQ(tile2->Surface()->Current(), held2) << "tile 2 took pictures nobody could see";
        ASSERT_TRUE(login.SessionCall("1", w.backMethod));
        const auto back = Clock::now();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
              return !watcher.Locked() && tile1->Surface()->Current() != held1 && tile2->Surface()->Current() != held2;
            },
            10000))
            << "the tiles took no pictures after the session came back";
        std::printf("%s: pictures again %.1f s after the session came back\n", w.what, Since(back));
        EXPECT_FALSE(tile1->NoSignal() || tile2->NoSignal());
      }
    }

    // The camera loses power: "No Signal"; it comes back on the same address: pictures again.
    peer1->kill();
    const auto lost = Clock::now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile1->NoSignal(); }, 20000)) << "no \"No Signal\" after the loss";
    std::printf("\"No Signal\" %.1f s after the peer ended\n", Since(lost));
    EXPECT_FALSE(tile2->NoSignal());
    if (const char* keep = std::getenv("TRELO_LIVE_SHOT_LOST")) area.grab().toImage().save(QString::fromUtf8(keep));
    peer1 = std::make_unique<rtsptest::Peer>(
        std::vector<std::string>{"--preset", "h264-aac", "--port", std::to_string(port1)});
    ASSERT_TRUE(peer1->ready());
    const auto back = Clock::now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tile1->NoSignal(); }, 40000)) << "the picture never came back";
    std::printf("the picture came back %.1f s after the peer restarted\n", Since(back));

    // The sound button of the gate (stored muted) makes it audible; a second click mutes it.
    tile1->Title()->ClickSound(tile1->Title()->SoundRect().center());
    EXPECT_EQ(streams.AudibleChannel(), 1);
    QTest::qWait(4000);
    rate = player->Manager().DeviceRate();
    channels = player->Manager().DeviceChannels();
    EXPECT_GT(rate, 0) << "the player never opened its device";
    tile1->Title()->ClickSound(tile1->Title()->SoundRect().center());
    EXPECT_EQ(streams.AudibleChannel(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hearer.Heard().size() >= 2; }, 5000));
    const auto heard = hearer.Heard();
    EXPECT_EQ(heard[0], std::make_pair(uint64_t{kXEvtAudioChannelSelected}, 1));
    EXPECT_EQ(heard[1], std::make_pair(uint64_t{kXEvtAudioChannelReleased}, 0));

    // Tile 1 dropped onto tile 2: the bindings trade places in the table.
    ASSERT_EQ(tiles.SwapCells(2, 1, true), S_OK);
    EXPECT_EQ(Sql("select iIndDevice from LiveChl where iInd in (1, 2) order by iInd;"),
              std::to_string(yard) + "\n" + std::to_string(gate) + "\n");
    EXPECT_EQ(tiles.Tile(2), tile1);
    tiles.SaveSoundStates();
    tiles.PauseLive(-1);
  }
  int64_t out = 0;
  if (!rate) rate = 8000, channels = 1;
  player->Send(nullptr, kMsgStopAll, 0, 0, 0, reinterpret_cast<MsgParam>(&out));
  std::string stat;
  EXPECT_NEAR(rtsptest::soxStat(dir / "player.raw", rate, channels, "Rough   frequency", &stat), 440, 40) << stat;

  // After a restart the bindings and the sound states come back.
  CDeviceDataMgr again(nullptr);
  ASSERT_EQ(again.LoadAll(), S_OK);
  EXPECT_EQ(again.FindDevice(gate)->cells, 2 | (kFocusChannel << 16)) << "its grid cell, and the remembered focus";
  EXPECT_EQ(again.FindDevice(yard)->cells, 1);
  EXPECT_EQ(Sql("select Value from SysEnv where Name = 'PlaySndState';").substr(0, 3), "321");
}

// As many cameras as the program takes (32, one a grid cell) over one RTSP peer, the layouts
// switched through the one of 33 tiles and back: every tile of each page shows its camera's
// pictures, and in the 33-tile layout the big centre one shows the remembered focus camera's
// second stream.
TEST_F(LiveViewPeer, EveryTileShowsPicturesThroughTheLayoutOfThirtyThreeTilesAndBack) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  camtest::UseTestPassPhrase();
  // Small pictures: 33 sessions of one peer stay a small load.
  rtsptest::Peer peer({"--preset", "h264", "--width", "320", "--height", "180", "--fps", "10", "--max-seconds", "300"});
  ASSERT_TRUE(peer.ready());
  camtest::CamSim sim;
  ASSERT_TRUE(sim.ok());
  live_test::PointSimAt(sim, peer.url());
  constexpr int32_t kCameras = 32;
  std::string rows;
  int32_t first = -1;
  for (int32_t i = 1; i <= kCameras; ++i) {
    const int32_t device = live_test::AddSimCamera("Camera " + std::to_string(i), sim, i);
    ASSERT_GT(device, 0);
    if (i == 1) first = device;
    rows += "update LiveChl set iIndDevice = " + std::to_string(device) + " where iInd = " + std::to_string(i) + ";";
  }
  Sql(rows);

  testsupport::TempDir dir;
  LiveRig rig;
  ASSERT_TRUE(rig.Open(dir / "archive"));
  QWidget area;
  area.resize(960, 540);
  area.show();
  CLiveWndMgr tiles(&rig.host);
  tiles.CreateCells(&area, kCameras + 1, 0);
  rig.devices.AddObserver(&tiles);
  tiles.SetLayout(kLayoutTiles16, false, 0);
  tiles.ShowVisibleCells();
  tiles.BindChannelsToCells();
  rig.devices.Refresh();

  // The tiles of the page shown (with the centre one of the 33-tile layout) that show no pictures.
  auto blank = [&] {
    std::string out;
    const int32_t last = tiles.Layout() == kLayoutFocus ? tiles.CellCount() : tiles.LastCell();
    for (int32_t c = tiles.FirstCell(); c <= last; ++c) {
      CLiveWnd* t = tiles.Tile(c);
      if (!t || t->Channel() <= 0 || !ShowsPattern(t) || t->NoSignal())
        out += " " + std::to_string(c) + ":ch" + std::to_string(t ? t->Channel() : 0);
    }
    return out;
  };
  for (int32_t layout : {kLayoutTiles16, kLayoutTiles33, kLayoutTiles4, kLayoutTiles9, kLayoutTiles33, kLayoutTiles1}) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    tiles.SetLayout(layout, false, 0);
    ASSERT_EQ(tiles.Layout(), layout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return blank().empty(); }, 60000)) << "tiles without pictures:" << blank();
    if (layout == kLayoutFocus) {
      EXPECT_EQ(tiles.CellAt(kCameras + 1).device, first);
      EXPECT_EQ(tiles.Tile(kCameras + 1)->Channel(), kFocusChannel);
    }
  }
  tiles.PauseLive(-1);
}

}  // namespace
