// The tile manager over a seeded settings database (sqlite3 reads what it stored) with a
// host that records the stream calls; the hub of the build's registry carries the
// video-loss events.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveView.h"
#include "Com/Layout/kelGuiLayoutBasic/live/DeviceTree.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWndMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/recording_host.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"

using namespace live;
using live_test::RecordingHost;

namespace {

class LiveTilesTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    storage_test::StorageTest::SetUp();
    area_.resize(1280, 720);
    area_.show();
  }
  int32_t AddCamera(const std::string& name, int32_t channel, const std::string& model = "") {
    return live_test::AddCamera(dbPath, name, channel, model);
  }
  void Bind(int32_t cell, int32_t device) { live_test::BindCell(dbPath, cell, device); }
  int32_t StoredDevice(int32_t cell) {
    layout::SerialWriter::FlushAll();  // the rows are written on the tile manager's writer
    return std::stoi(storage_test::Sqlite3(dbPath, "select iIndDevice from LiveChl where iInd = " +
                                                       std::to_string(cell) + ";"));
  }
  // Two cameras in the first two cells, the device list loaded and a host over it: where
  // the tests that trade tiles start.
  struct TwoCameras {
    int32_t gate, yard;
    CDeviceDataMgr devices{nullptr};
    std::unique_ptr<RecordingHost> host;
  };
  void GateAndYardInCellsOneAndTwo(TwoCameras* two) {
    two->gate = AddCamera("Gate", 5);
    two->yard = AddCamera("Yard", 6);
    Bind(1, two->gate);
    Bind(2, two->yard);
    ASSERT_EQ(two->devices.LoadAll(), S_OK);
    two->host = std::make_unique<RecordingHost>(&two->devices);
  }
  QWidget area_;
};

TEST_F(LiveTilesTest, TheStoredCellsComeBackWithCaptionsAndSoundStates) {
  const int32_t gate = AddCamera("Gate", 5, "KTR7-A");
  const int32_t yard = AddCamera("Yard", 6);
  const int32_t hall = AddCamera("Hall", 7);
  const int32_t stray = AddCamera("Stray", 8);
  Bind(1, gate);
  Bind(2, yard);
  Bind(33, yard);  // the focus of a layout without the focus cell
  Bind(3, hall);
  Bind(40, stray);  // a cell no tile has, from an older or damaged database
  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  RecordingHost host(&devices);
  std::u16string stored(35, u'3');
  stored[7] = u'2';  // the hall's sound muted last time
  host.SoundStates()->Load(33, stored.c_str());

  CLiveWndMgr tiles(&host);
  ASSERT_EQ(tiles.CreateCells(&area_, 33, 5), 1);
  EXPECT_EQ(tiles.BindChannelsToCells(), 0);
  tiles.SetLayout(kLayoutKeep, false, 0);
  tiles.ApplyLiveToAllCells(true);

  struct Want {
    int32_t cell, device, channel, sound;
    const char* caption;
  } wants[] = {
      {1, gate, 5, kSoundNone, "  CH05 - Gate "},  // the model without a microphone has no sound button
      {2, yard, 6, kSoundOn, "  CH06 - Yard "},
      {3, hall, 7, kSoundMuted, "  CH07 - Hall "},
      {4, -1, 0, kSoundNone, ""},
  };
  for (const Want& w : wants) {
    EXPECT_EQ(tiles.CellAt(w.cell).device, w.device) << w.cell;
    EXPECT_EQ(tiles.CellAt(w.cell).channel, w.channel) << w.cell;
    EXPECT_EQ(tiles.Tile(w.cell)->GetSoundState(), w.sound) << w.cell;
    EXPECT_EQ(tiles.Tile(w.cell)->Title()->Caption().toStdString(), w.caption) << w.cell;
  }
  EXPECT_EQ(tiles.CellAt(33).device, -1) << "the focus cell stays free where it is not shown";
  EXPECT_EQ(StoredDevice(33), yard);
  EXPECT_EQ(devices.FindDevice(yard)->cells, 2) << "only the grid cell stays in the record";
  EXPECT_EQ(devices.FindDevice(stray)->cells, 40);
  EXPECT_EQ(tiles.FindCellByDevice(stray), -1);
  EXPECT_EQ(host.streams, (std::set<int32_t>{5, 6, 7}));
  EXPECT_TRUE(host.shown[5]);

  // The sound button: on makes the channel audible, muted releases it, and both are kept.
  tiles.Tile(2)->Title()->ClickSound(tiles.Tile(2)->Title()->SoundRect().center());
  EXPECT_EQ(tiles.Tile(2)->GetSoundState(), kSoundMuted);
  tiles.Tile(3)->Title()->ClickSound(tiles.Tile(3)->Title()->SoundRect().center());
  EXPECT_EQ(host.audible, 7);
  tiles.SaveSoundStates();
  const std::string kept = storage_test::Sqlite3(dbPath, "select Value from SysEnv where Name = 'PlaySndState';");
  ASSERT_GE(kept.size(), 8u) << kept;
  EXPECT_EQ(kept.substr(5, 3), "021") << kept;
}

TEST_F(LiveTilesTest, ADroppedTileTradesPlacesAndBindingsWithItsTarget) {
  TwoCameras two;
  ASSERT_NO_FATAL_FAILURE(GateAndYardInCellsOneAndTwo(&two));
  const int32_t gate = two.gate, yard = two.yard;
  CDeviceDataMgr& devices = two.devices;
  CLiveWndMgr tiles(two.host.get());
  tiles.CreateCells(&area_, 33, 0);
  tiles.BindChannelsToCells();
  ASSERT_EQ(tiles.SetLayout(5, false, 0), 2);
  CLiveWnd* gateTile = tiles.Tile(1);
  CLiveWnd* yardTile = tiles.Tile(2);
  const QRect first = gateTile->geometry(), second = yardTile->geometry();
  EXPECT_EQ(tiles.HitTestCell(first.center()), 1);
  EXPECT_EQ(tiles.HitTestCell(second.center()), 2);

  ASSERT_EQ(tiles.SwapCells(2, 1, true), S_OK);
  EXPECT_EQ(tiles.CellAt(1).device, yard);
  EXPECT_EQ(tiles.CellAt(2).device, gate);
  EXPECT_EQ(tiles.Tile(2), gateTile) << "the tile moves with its stream";
  EXPECT_EQ(gateTile->geometry(), second);
  EXPECT_EQ(yardTile->geometry(), first);
  EXPECT_EQ(StoredDevice(1), yard);
  EXPECT_EQ(StoredDevice(2), gate);
  EXPECT_EQ(devices.FindDevice(gate)->cells, 2);

  // Onto a free cell: the camera moves, its old cell is free in the table too.
  ASSERT_EQ(tiles.SwapCells(4, 2, true), S_OK);
  EXPECT_EQ(StoredDevice(4), gate);
  EXPECT_EQ(StoredDevice(2), 0);
  EXPECT_EQ(tiles.CellAt(2).device, -1);

  struct Bad {
    int32_t target, dragged;
    HRESULT result;
  } bad[] = {{1, 1, S_OK}, {0, 1, 87}, {1, 34, 87}, {-3, 2, 87}, {33, 1, S_OK}, {2, 3, S_OK}};
  for (const Bad& b : bad) {
    EXPECT_EQ(tiles.SwapCells(b.target, b.dragged, true), b.result) << b.target << " <- " << b.dragged;
    EXPECT_EQ(StoredDevice(1), yard);
    EXPECT_EQ(StoredDevice(4), gate);
    EXPECT_EQ(StoredDevice(33), gate) << "the remembered focus stays";
  }
}

// Another connection holds the settings database while the operator trades tiles: the GUI
// thread goes on at once (the rows wait for the lock on their writer's thread, not for up to
// a minute on the GUI thread), and once the lock goes the table holds the last bindings, the
// rows written in the order the tiles moved.
TEST_F(LiveTilesTest, TradedTilesAreStoredInOrderWithoutTheGuiThreadWaitingForTheDatabase) {
  TwoCameras two;
  ASSERT_NO_FATAL_FAILURE(GateAndYardInCellsOneAndTwo(&two));
  const int32_t gate = two.gate, yard = two.yard;
  CLiveWndMgr tiles(two.host.get());
  tiles.CreateCells(&area_, 33, 0);
  tiles.BindChannelsToCells();
  ASSERT_EQ(tiles.SetLayout(5, false, 0), 2);
  {
    CppSQLite3DB holder;
    holder.open(text::Utf8ToUtf16(dbPath));
    holder.execDML(u"BEGIN EXCLUSIVE;");
    ASSERT_EQ(tiles.SwapCells(2, 1, true), S_OK);  // yard in 1, gate in 2
    ASSERT_EQ(tiles.SwapCells(4, 2, true), S_OK);  // gate in 4, 2 free
    ASSERT_EQ(tiles.SwapCells(2, 1, true), S_OK);  // yard in 2, 1 free
    EXPECT_EQ(tiles.CellAt(2).device, yard);
    EXPECT_EQ(tiles.CellAt(4).device, gate);
    CppSQLite3Query row = holder.execQuery(u"select iIndDevice from LiveChl where iInd = 1;");
    EXPECT_EQ(row.getIntField(0), gate) << "a row was written past another connection's lock";
    row.finalize();
    holder.execDML(u"COMMIT;");
  }
  EXPECT_EQ(StoredDevice(1), 0);
  EXPECT_EQ(StoredDevice(2), yard);
  EXPECT_EQ(StoredDevice(4), gate);
}

TEST_F(LiveTilesTest, ANewCameraTakesTheFirstFreeCellButNeverTheHiddenFocusCell) {
  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  RecordingHost host(&devices);
  for (int32_t layout : {5, 10}) {
    CLiveWndMgr tiles(&host);
    tiles.CreateCells(&area_, 33, layout);
    tiles.BindChannelsToCells();
    for (int32_t i = 1; i <= 32; ++i) ASSERT_EQ(tiles.AddChannelToFreeCell(100 + i, i), S_OK) << i;
    EXPECT_EQ(tiles.CellAt(32).device, 132);
    if (layout == 10) {
      // The focus cell is shown: it took the first camera's second stream; nothing is left.
      EXPECT_EQ(tiles.CellAt(33).device, 101);
      EXPECT_EQ(tiles.CellAt(33).channel, kFocusChannel);
      EXPECT_EQ(tiles.AddChannelToFreeCell(200, 40), CDeviceDataMgr::kErrNotFound);
    } else {
      EXPECT_EQ(tiles.CellAt(33).device, -1);
      EXPECT_EQ(StoredDevice(33), 101) << "the first camera is the remembered focus";
      EXPECT_EQ(tiles.AddChannelToFreeCell(200, 40), CDeviceDataMgr::kErrNotFound);
      EXPECT_EQ(tiles.CellAt(33).device, -1);
    }
    // Removing frees the cell and the remembered focus.
    EXPECT_EQ(tiles.RemoveDevice(101), S_OK);
    EXPECT_EQ(tiles.CellAt(1).device, -1);
    EXPECT_EQ(StoredDevice(1), 0);
    EXPECT_EQ(StoredDevice(33), 0);
    EXPECT_EQ(tiles.CellAt(33).device, -1);
    EXPECT_EQ(tiles.RemoveDevice(101), CDeviceDataMgr::kErrNotFound);
    for (int32_t i = 2; i <= 32; ++i) tiles.RemoveDevice(100 + i);
  }
}

// A camera that comes back restarts in every cell showing it: in the 33-tile layout its grid
// cell and the focus cell's second stream, each on its own channel.
TEST_F(LiveTilesTest, ARestartedCameraRestartsInEveryCellShowingIt) {
  TwoCameras two;
  ASSERT_NO_FATAL_FAILURE(GateAndYardInCellsOneAndTwo(&two));
  const struct {
    const char* name;
    int32_t layout;
    int32_t device;
    HRESULT result;
    const char* calls;
  } cases[] = {
      {"grid only", 5, two.gate, S_OK, "-5 +5 "},
      {"grid and focus cell", 10, two.gate, S_OK, "-5 +5 -33 +33 "},
      {"grid, another camera in focus", 10, two.yard, S_OK, "-6 +6 "},
      {"a camera in no cell", 10, 999, E_FAIL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CLiveWndMgr tiles(two.host.get());
    tiles.CreateCells(&area_, 33, c.layout);
    tiles.BindChannelsToCells();
    tiles.SetLayout(kLayoutKeep, false, 0);
    tiles.ApplyLiveToAllCells(true);
    ASSERT_EQ(tiles.CellAt(1).device, two.gate);
    ASSERT_EQ(tiles.CellAt(33).device, c.layout == 10 ? two.gate : -1);
    two.host->streamCalls.clear();
    EXPECT_EQ(tiles.RestartDeviceCell(c.device), c.result);
    EXPECT_EQ(two.host->streamCalls, c.calls);
    // Every cell keeps its camera and channel.
    EXPECT_EQ(tiles.CellAt(1).channel, 5);
    EXPECT_EQ(tiles.CellAt(2).channel, 6);
    if (c.layout == 10) {
      EXPECT_EQ(tiles.CellAt(33).channel, kFocusChannel);
    }
    tiles.PauseLive(-1);
  }
}

TEST_F(LiveTilesTest, PagesPlaceTheirCellsAndHideTheRest) {
  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  RecordingHost host(&devices);
  CLiveWndMgr tiles(&host);
  tiles.CreateCells(&area_, 33, 0);
  EXPECT_EQ(tiles.SetLayout(0, false, 0), 0);
  ASSERT_EQ(tiles.SetLayout(9, false, 1), 2);
  EXPECT_EQ(tiles.SetLayout(9, false, 0), 0) << "the current layout again changes nothing";
  for (int32_t c = 1; c <= 33; ++c)
    EXPECT_EQ(tiles.Tile(c)->isVisible(), c >= 28 && c <= 32) << "cell " << c;
  EXPECT_EQ(tiles.Tile(28)->geometry(), QRect(3, 3, 421, 235)) << "the first big position";
  EXPECT_EQ(tiles.Tile(31)->geometry().topLeft(), QPoint(3, 241));

  tiles.ShowPage(5, false);  // past the last page: nothing
  EXPECT_EQ(tiles.Page(), 1);
  tiles.ShowPage(0, false);
  EXPECT_TRUE(tiles.Tile(1)->isVisible());
  EXPECT_FALSE(tiles.Tile(28)->isVisible());
  EXPECT_EQ(tiles.GetPageOccupancyText(), u"00");
  tiles.AddChannelToFreeCell(7, 7);
  EXPECT_EQ(tiles.GetPageOccupancyText(), u"10");

  ASSERT_EQ(tiles.SetLayout(10, false, 0), 1);
  for (int32_t c = 1; c <= 33; ++c) EXPECT_TRUE(tiles.Tile(c)->isVisible()) << "cell " << c;
  EXPECT_EQ(tiles.Tile(33)->geometry(), QRect(427, 241, 421, 235));

  // A double click shows the cell's camera alone; a resize keeps the page's arrangement.
  EXPECT_EQ(tiles.MaximizeCell(1), 1);
  EXPECT_EQ(tiles.Layout(), kLayoutSingle);
  EXPECT_EQ(tiles.Tile(1)->geometry(), QRect(3, 3, 1274, 714));
  EXPECT_EQ(tiles.MaximizeCell(1), 0);
  tiles.Resize(640, 360, true);
  EXPECT_EQ(tiles.Tile(1)->geometry(), QRect(3, 3, 634, 354));
}

// The hub's video on/off reaches the tiles of that channel alone, on the GUI thread, and the
// device tree marks that camera alone.
TEST_F(LiveTilesTest, AVideoLossEventPaintsNoSignalOnItsChannelsTilesAndMarksTheTree) {
  const int32_t gate = AddCamera("Gate", 5);
  const int32_t yard = AddCamera("Yard", 6);
  const int32_t dead = AddCamera("Dead", 9);
  Bind(1, gate);
  Bind(2, yard);
  Bind(3, dead);
  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  RecordingHost host(&devices);
  host.dead.insert(dead);
  live::CTcDevice tree(&devices);
  devices.AddObserver(&tree);
  tree.Reload();
  auto mark = [&](int32_t device) { return live::CTcDevice::CameraImage(tree.FindDeviceItem(device)); };
  CLiveWndMgr tiles(&host);
  tiles.CreateCells(&area_, 33, 3);
  tiles.BindChannelsToCells();
  tiles.SetLayout(kLayoutKeep, false, 0);
  tiles.ApplyLiveToAllCells(true);
  EXPECT_TRUE(tiles.Tile(3)->NoSignal()) << "a camera whose stream does not open";
  EXPECT_FALSE(tiles.Tile(1)->NoSignal());

  class Poster : public XEvt::CkaEvtMgr {
   public:
    Poster() {
      if (ConnectHub() == S_OK) Register(0, u"video-loss-test", this);
    }
    ~Poster() override { Disconnect(); }
    void Post(int channel, bool lost) {
      UserEventBody body{};
      body.kind = kUserEventVideoLoss;
      body.u.videoLost = lost ? 1 : 0;
      body.code = 5;
      body.at144.channel = static_cast<uint8_t>(channel);
      SendEventRecord(kXEvtUserFirst, body, 0);
    }
  } poster;
  ASSERT_TRUE(poster.IsConnected()) << "no event hub in the registry";
  poster.Post(200, true);  // a channel no tile has
  poster.Post(5, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles.Tile(1)->NoSignal(); }, 5000));
  EXPECT_FALSE(tiles.Tile(2)->NoSignal());
  const QImage shot = tiles.Tile(1)->grab().toImage();
  const QColor middle = shot.pixelColor(shot.width() / 2 - 10, shot.height() / 2 + kTitleHeight / 2);
  bool red = false;
  for (int x = 0; x < shot.width() && !red; ++x) {
    const QColor c = shot.pixelColor(x, (shot.height() + kTitleHeight) / 2);
    red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
  }
  EXPECT_TRUE(red) << "no red text across the middle of the tile";
  (void)middle;
  EXPECT_EQ(mark(gate), kCameraOtherState);
  poster.Post(5, false);
  poster.Post(6, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tiles.Tile(1)->NoSignal(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return mark(gate) == kCameraOnline && mark(yard) == kCameraOnline; }, 5000));
  EXPECT_EQ(mark(dead), kCameraOtherState) << "no event of its own: as it was";
  poster.Post(6, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mark(yard) == kCameraOtherState; }, 5000));
  EXPECT_EQ(mark(gate), kCameraOnline);
}

// What stream control tells of a camera's streams reaches the tiles of its channel by the hub: words
// in place of a picture that cannot be shown, a band under one that plays, nothing once the camera
// is gone; the words follow the channel when tiles are traded.
TEST_F(LiveTilesTest, StreamNoticesSayOnTheTileWhatCannotBeShownOrStored) {
  TwoCameras two;
  ASSERT_NO_FATAL_FAILURE(GateAndYardInCellsOneAndTwo(&two));
  CLiveWndMgr tiles(two.host.get());
  tiles.CreateCells(&area_, 33, 3);
  tiles.BindChannelsToCells();
  tiles.SetLayout(kLayoutKeep, false, 0);
  tiles.ApplyLiveToAllCells(true);

  class Poster : public XEvt::CkaEvtMgr {
   public:
    Poster() {
      if (ConnectHub() == S_OK) Register(0, u"stream-notice-test", this);
    }
    ~Poster() override { Disconnect(); }
    void Post(int channel, int connected, int video, int audio, int recording, const char16_t* vcodec,
              const char16_t* acodec) {
      StreamNoticeBody b{};
      b.kind = kUserEventStreamNotice;
      b.channel = channel;
      b.connected = connected;
      b.video = video;
      b.audio = audio;
      b.recording = recording;
      text::CopyToField(b.videoCodec, vcodec);
      text::CopyToField(b.audioCodec, acodec);
      UserEventBody raw;
      std::memcpy(&raw, &b, sizeof raw);
      SendEventRecord(kXEvtStreamNotice, raw, 0);
    }
  } poster;
  ASSERT_TRUE(poster.IsConnected()) << "no event hub in the registry";
  poster.Post(5, 1, 2, 1, 1, u"H265", u"PCMU");                // the gate: H.265, recorded
  poster.Post(6, 1, 1, 2, 1, u"H264", u"MP4A-LATM\u202e");      // the yard: its sound is not decoded
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tiles.Tile(2)->NoticeWords().bottom.isEmpty(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tiles.Tile(1)->NoticeWords().center.isEmpty(); }, 5000));
  EXPECT_EQ(tiles.Tile(1)->NoticeWords().center, QStringLiteral("Video codec not supported: H265\nRecording continues."));
  EXPECT_TRUE(tiles.Tile(1)->NoticeWords().bottom.isEmpty());
  EXPECT_EQ(tiles.Tile(2)->NoticeWords().bottom, QStringLiteral("Sound codec not supported: MP4A-LATM"))
      << "the camera's text shown as plain printable text";
  EXPECT_TRUE(tiles.Tile(2)->NoticeWords().center.isEmpty());
  // The words are drawn: light text on the tile's dark ground, where a picture would be.
  const QImage shot = tiles.Tile(1)->grab().toImage();
  int light = 0;
  for (int x = 0; x < shot.width(); ++x)
    for (int y = kTitleHeight; y < shot.height(); ++y) light += qGray(shot.pixel(x, y)) > 160;
  EXPECT_GT(light, 50) << "no words on the tile";

  auto tileOf = [&](int32_t channel) -> CLiveWnd* {
    for (int32_t c = 1; c <= tiles.CellCount(); ++c)
      if (tiles.Tile(c) && tiles.Tile(c)->Channel() == channel) return tiles.Tile(c);
    return nullptr;
  };
  ASSERT_EQ(tileOf(5), tiles.Tile(1));
  tiles.SwapCells(2, 1, true);
  ASSERT_TRUE(tileOf(5) && tileOf(6));
  EXPECT_FALSE(tileOf(5)->NoticeWords().center.isEmpty()) << "the gate's words follow it";
  EXPECT_TRUE(tileOf(6)->NoticeWords().center.isEmpty());

  poster.Post(5, 0, 0, 0, 0, u"", u"");  // the gate's connection ended
  ASSERT_TRUE(QTest::qWaitFor([&] { return tileOf(5)->NoticeWords().center.isEmpty(); }, 5000));
  poster.Post(6, 1, 0, 2, -1, u"", u"MP4A-LATM");  // the yard: nothing shown, nothing stored
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tileOf(6)->NoticeWords().center.isEmpty(); }, 5000));
  EXPECT_EQ(tileOf(6)->NoticeWords().center,
            QStringLiteral("This camera sends no video.\nSound codec not supported: MP4A-LATM\n"
                           "Not recording: nothing this camera sends can be stored."));
}

// The words of a notice, in each language; a picture that plays gets a band, one that cannot a text.
TEST(TileNotice, WordsInEachLanguage) {
  struct Case {
    gui::Language language;
    TileNotice notice;
    const char16_t* center;
    const char16_t* bottom;
  } cases[] = {
      {gui::Language::English, {1, 1, 1, u"H264", u"PCMU"}, u"", u""},
      {gui::Language::English, {0, 1, 1, u"", u"PCMU"}, u"This camera sends no video.\nRecording continues.", u""},
      {gui::Language::English, {1, 1, -1, u"", u""}, u"", u"Not recording: nothing this camera sends can be stored."},
      {gui::Language::SimplifiedChinese, {2, 1, 0, u"H265", u""}, u"不支持的视频编码：H265", u""},
      {gui::Language::TraditionalChinese, {1, 2, 1, u"H264", u"MP4A-LATM"}, u"", u"不支援的音訊編碼：MP4A-LATM"},
      {gui::Language::English, {2, 1, 0, u"\x1b[31m", u""}, u"Video codec not supported: [31m", u""},
  };
  for (const Case& c : cases) {
    gui::ScopedLanguage language(c.language);
    const TileNoticeText t = NoticeText(c.notice);
    EXPECT_EQ(t.center, QString::fromUtf16(c.center));
    EXPECT_EQ(t.bottom, QString::fromUtf16(c.bottom));
  }
  // The longest words on a tile of the 16-tile layout, to look at (TRELO_TILE_SHOT=prefix).
  if (const char* shot = std::getenv("TRELO_TILE_SHOT")) {
    for (auto [language, name] : {std::pair{gui::Language::English, "en"}, std::pair{gui::Language::SimplifiedChinese, "zh_CN"},
                                  std::pair{gui::Language::TraditionalChinese, "zh_TW"}}) {
      gui::ScopedLanguage scoped(language);
      for (int32_t video : {0, 1}) {
        CLiveWnd tile(nullptr, 1, nullptr);
        tile.resize(video ? 330 : 165, video ? 190 : 95);
        const TileNotice n{video, 2, -1, u"", u"MP4A-LATM"};
        tile.SetNotice(&n);
        tile.grab().save(QString::fromUtf8(shot) + QString::fromLatin1(name) + QString::number(video) + ".png");
      }
    }
  }
}

// The pointer in the live view: a press on one tile and a release on another trade them;
// a click on a tile whose sound is on makes it audible; a double click shows it alone.
TEST_F(LiveTilesTest, ThePointerDragsClicksAndMaximizesTiles) {
  TwoCameras two;
  ASSERT_NO_FATAL_FAILURE(GateAndYardInCellsOneAndTwo(&two));
  const int32_t gate = two.gate, yard = two.yard;
  RecordingHost& host = *two.host;
  host.SoundStates()->Load(33, std::u16string(35, u'3').c_str());
  CdLiveWnd view(&host);
  view.resize(1280, 720);
  view.show();
  CLiveWndMgr& tiles = view.Tiles();
  tiles.BindChannelsToCells();
  tiles.SetLayout(3, false, 0);
  tiles.ShowVisibleCells();
  tiles.ApplyLiveToAllCells(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  const QPoint first = tiles.Tile(1)->geometry().center(), second = tiles.Tile(2)->geometry().center();
  QTest::mousePress(&view, Qt::LeftButton, {}, first);
  EXPECT_EQ(host.audible, 5) << "the gate's sound is on: the click makes it audible";
  EXPECT_EQ(view.FocusedCell(), 1);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, second);
  EXPECT_EQ(StoredDevice(1), yard);
  EXPECT_EQ(StoredDevice(2), gate);
  EXPECT_EQ(tiles.Tile(2)->geometry().center(), second);
  EXPECT_EQ(view.FocusedCell(), 2);

  QTest::mouseDClick(&view, Qt::LeftButton, {}, second);
  EXPECT_EQ(tiles.Layout(), kLayoutSingle);
  EXPECT_EQ(tiles.Tile(2)->geometry(), QRect(3, 3, view.width() - 6, view.height() - 6));
  QTest::mouseDClick(&view, Qt::LeftButton, {}, tiles.Tile(2)->geometry().center());
  EXPECT_EQ(tiles.Layout(), 3) << "a second double click brings the grid back";
  view.resize(700, 500);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tiles.Tile(1)->geometry() == QRect(3, 3, 345, 245); }, 2000))
      << "the tiles do not follow the view's size";
}

}  // namespace
