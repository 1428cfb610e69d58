// The recording page over a settings database of its own, stream control's real channel manager
// and, in a network namespace of the test's own (this computer 10.99.0.1, the camera 10.99.0.2),
// the camera simulator: what Save stores (read back with sqlite3 and jq), what the camera is told
// at once and after a restart, and that a camera that fails or never answers holds nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/IEventListenerPort.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraStorage.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PlaceholderPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/RecordingPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ScheduleRecordCtrl.h"
#include "Com/Layout/kelGuiLayoutBasic/config/tests/schedule_support.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/shared_connection_holder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "Com/Layout/media/Flowgate/tests/recording_fixture.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/testing/pump.h"
#include "tests/support/timer_ticks.h"

using namespace schedule;

namespace {

constexpr char kCameraHost[] = "10.99.0.2";
constexpr int32_t kWebPort = 8899;
std::u16string Str(UINT id) { return gui::LoadStringU16(id, "kelGuiLayoutBasic"); }

TEST(RecordingPageModel, WhatTheCameraIsTold) {
  RecordingCamera camera;
  camera.channel = 7;
  struct Case {
    const char* what;
    int32_t caps;
    std::vector<int> ticked;
    bool saved;
    bool push;
    int enable, md, ad, td, di;
  };
  const Case cases[] = {
      {"no detector: nothing is sent", 0, {}, true, false, 0, 0, 0, 0, 0},
      {"nothing ticked: told to push nothing", 7, {}, true, true, 0, 0, 0, 0, 0},
      {"motion and audio", 7, {kDetectMotion, kDetectAudio}, true, true, 1, 1, 1, 0, 0},
      {"the schedules were not added: enable 0", 7, {kDetectMotion}, false, true, 0, 1, 0, 0, 0},
      {"digital input is sent like the others", 8, {kDetectDigitalInput}, true, true, 1, 0, 0, 0, 1},
  };
  for (const Case& k : cases) {
    RecordingPageModel m;
    m.SetCameras({camera});
    m.SetCaps(k.caps);
    for (int d : k.ticked) m.SetChecked(d, true);
    EventPushTarget t;
    ASSERT_EQ(m.PushTarget(k.saved, kWebPort, &t), k.push) << k.what;
    if (!k.push) continue;
    EXPECT_EQ(t.channel, 7) << k.what;
    EXPECT_EQ(t.port, kWebPort) << k.what;
    EXPECT_EQ((std::vector<int>{t.enable, t.md, t.ad, t.td, t.di}), (std::vector<int>{k.enable, k.md, k.ad, k.td, k.di}))
        << k.what;
  }
  // The boxes a loaded schedule ticks, and the flags they make.
  RecordingPageModel m;
  m.SetChecked(kDetectTampering, true);
  m.CheckFromKindMask(rsMD | rsScheduled);
  EXPECT_EQ(m.EventFlags(), static_cast<uint32_t>(rsMD | rsTD));
  EXPECT_EQ(RecordingPageModel::ItemText(camera).substr(0, 7), u"CH07 - ");
}

// The settings the page reads, as a table; what the page hands its writer of capabilities, in
// order. A write reaches the table only when the test finishes it (Written), as the writer's
// thread would.
struct TableStore : RecordingStore {
  std::vector<RecordingCamera> cameras;
  std::map<int32_t, std::string> schedules;  // by device
  std::map<int32_t, int32_t> caps;           // by channel
  std::vector<std::string> stored;           // "insert 5 3", "update 5 0"
  struct Write {
    int32_t channel, mask;
    std::function<void(bool)> done;
  };
  std::vector<Write> writes;  // handed over, not finished
  std::vector<RecordingCamera> Cameras() override { return cameras; }
  std::string ScheduleText(int32_t device) override { return schedules.count(device) ? schedules[device] : ""; }
  bool StoredCaps(int32_t channel, int32_t* mask) override {
    if (!caps.count(channel)) return false;
    *mask = caps[channel];
    return true;
  }
  void StoreCaps(int32_t channel, int32_t mask, bool known, std::function<void(bool)> done) override {
    stored.push_back((known ? "update " : "insert ") + std::to_string(channel) + " " + std::to_string(mask));
    writes.push_back({channel, mask, std::move(done)});
  }
  // The oldest write ends: into the table when `ok`, and its outcome back to the page.
  void Written(bool ok) {
    ASSERT_FALSE(writes.empty());
    Write w = std::move(writes.front());
    writes.erase(writes.begin());
    if (ok) caps[w.channel] = w.mask;
    w.done(ok);
  }
};

RecordingCamera Camera(int32_t device, int32_t channel) {
  RecordingCamera c;
  c.device = device;
  c.channel = channel;
  c.name = u"Gate";
  return c;
}

// The schedule text of event cells on Wednesday 08:00-10:00, recording the given events.
std::string EventSchedule(uint32_t flags) {
  ScheduleCells cells;
  for (int c = 32; c < 40; ++c) cells.SetKind(2, c, kCellEvent);
  ComPtr<ILiveRecorderControl> r = scheduletest::NewRecorder();
  r->ClearAllSchedules();
  EXPECT_EQ(cells.SaveWeeklySchedules(r.get(), flags), S_OK);
  return scheduletest::RecordText(r.get());
}

// What showing the first camera reads: its capabilities from the store (the camera asked only
// when none are there), its schedule on the cells and the boxes its events tick.
TEST(RecordingPageModel, LoadingShowsTheStoredScheduleAndAsksOnlyForUnknownCapabilities) {
  ComPtr<ILiveRecorderControl> parser = scheduletest::NewRecorder();
  const std::string motion = EventSchedule(rsMD), tamperAndAudio = EventSchedule(rsTD | rsAD);
  struct Case {
    const char* what;
    std::map<int32_t, int32_t> caps;
    std::string schedule;
    bool ask, known;
    int32_t shownCaps;
    std::vector<int> ticked;
    int32_t wednesday8;  // the kind of Wednesday's 08:00 cell
  } const cases[] = {
      {"stored capabilities, no schedule", {{5, 3}}, "", false, true, 3, {}, kCellNone},
      {"no capabilities stored: the camera is asked", {}, "", true, false, 0, {}, kCellNone},
      {"the camera could not say last time: asked again", {{5, 0}}, "", true, true, 0, {}, kCellNone},
      {"a motion schedule ticks Motion", {{5, 15}}, motion, false, true, 15, {kDetectMotion}, kCellEvent},
      {"tampering and audio", {{5, 15}}, tamperAndAudio, false, true, 15, {kDetectAudio, kDetectTampering},
       kCellEvent},
      {"a text that does not parse: nothing shown", {{5, 1}}, "not a schedule", false, true, 1, {}, kCellNone},
  };
  for (const Case& k : cases) {
    TableStore store;
    store.cameras = {Camera(40, 5), Camera(41, 6)};
    store.caps = k.caps;
    if (!k.schedule.empty()) store.schedules[40] = k.schedule;
    RecordingPageModel m;
    m.SetChecked(kDetectDigitalInput, true);  // what the camera shown before had ticked
    m.Cells().SetKind(0, 0, kCellContinuous);
    const CapsRequest r = m.Load(store, parser.get());
    ASSERT_NE(m.SelectedCamera(), nullptr) << k.what;
    EXPECT_EQ(m.SelectedCamera()->device, 40) << k.what;
    EXPECT_EQ(r.ask, k.ask) << k.what;
    if (r.ask) {
      EXPECT_EQ(r.camera.channel, 5) << k.what;
    }
    EXPECT_EQ(r.known, k.known) << k.what;
    EXPECT_EQ(m.Caps(), k.shownCaps) << k.what;
    std::vector<int> ticked;
    for (int d = 0; d < kDetectors; ++d)
      if (m.Checked(d)) ticked.push_back(d);
    EXPECT_EQ(ticked, k.ticked) << k.what;
    EXPECT_EQ(m.Cells().Kind(2, 32), k.wednesday8) << k.what;
    EXPECT_EQ(m.Cells().Kind(0, 0), kCellNone) << k.what << ": the last camera's cells are gone";
    EXPECT_FALSE(m.IsDirty()) << k.what;
    EXPECT_TRUE(store.stored.empty()) << k.what << ": loading stores nothing";
  }
  TableStore none;
  RecordingPageModel m;
  EXPECT_FALSE(m.Load(none, parser.get()).ask);
  EXPECT_EQ(m.SelectedCamera(), nullptr);
  RecordingSave save;
  EXPECT_FALSE(m.Apply(kWebPort, &save)) << "no camera: nothing to save";
}

// A camera's answer is stored either way, and shown only while its camera is the one shown; the
// device-information event shows the stored capabilities again for the camera shown only.
TEST(RecordingPageModel, AnAnswerIsStoredAndShownOnlyForTheCameraShown) {
  ComPtr<ILiveRecorderControl> parser = scheduletest::NewRecorder();
  EventDetectorsCapability motionAndTamper{};
  motionAndTamper.md = 1;
  motionAndTamper.td = 1;
  struct Case {
    const char* what;
    std::map<int32_t, int32_t> caps;
    bool switchAway;  // another camera is chosen before the answer
    HRESULT result;
    bool shown;
    std::string stored;
    int32_t shownCaps;
  } const cases[] = {
      {"a first answer", {}, false, S_OK, true, "insert 5 5", 5},
      {"an answer after a failure", {{5, 0}}, false, S_OK, true, "update 5 5", 5},
      {"a failed answer: stored as 0", {}, false, E_FAIL, true, "insert 5 0", 0},
      {"the operator went on to another camera", {{6, 2}}, true, S_OK, false, "insert 5 5", 2},
  };
  for (const Case& k : cases) {
    TableStore store;
    store.cameras = {Camera(40, 5), Camera(41, 6)};
    store.caps = k.caps;
    RecordingPageModel m;
    const CapsRequest r = m.Load(store, parser.get());
    ASSERT_TRUE(r.ask) << k.what;
    if (k.switchAway) {
      ASSERT_TRUE(m.Select(1));
      EXPECT_FALSE(m.ShowSelected(store, parser.get()).ask) << k.what;
    }
    EXPECT_EQ(m.CapsAnswered(store, r, k.result, motionAndTamper), k.shown) << k.what;
    EXPECT_EQ(store.stored, std::vector<std::string>{k.stored}) << k.what;
    EXPECT_EQ(m.Caps(), k.shownCaps) << k.what;
  }
  TableStore store;
  store.cameras = {Camera(40, 5), Camera(41, 6)};
  store.caps = {{5, 1}, {6, 2}};
  RecordingPageModel m;
  m.Load(store, parser.get());
  EXPECT_FALSE(m.Writing());
  store.caps[5] = 9;
  store.caps[6] = 4;
  EXPECT_FALSE(m.DeviceInfo(store, 6)) << "not the camera shown";
  EXPECT_EQ(m.Caps(), 1);
  EXPECT_TRUE(m.DeviceInfo(store, 5));
  EXPECT_EQ(m.Caps(), 9);
}

// The answer is shown at once and handed to the writer; until the write comes back, showing the
// camera again takes the answer (the table still holds what was there before), and a failed
// write leaves the table to say what is stored.
TEST(RecordingPageModel, AnAnswerIsShownBeforeItIsWrittenAndTakenUntilItIs) {
  ComPtr<ILiveRecorderControl> parser = scheduletest::NewRecorder();
  EventDetectorsCapability motionAndAudio{};
  motionAndAudio.md = 1;
  motionAndAudio.ad = 1;
  struct Case {
    const char* what;
    bool written;            // the write's outcome
    bool askAgain;           // showing the camera after it asks the camera again
    int32_t shownAfter;      // what the camera shows then
    std::vector<std::string> stored;
  } const cases[] = {
      {"written: the table holds the answer", true, false, 3, {"insert 5 3"}},
      {"the write failed: the camera is asked again", false, true, 0, {"insert 5 3"}},
  };
  for (const Case& k : cases) {
    TableStore store;
    store.cameras = {Camera(40, 5), Camera(41, 6)};
    store.caps = {{6, 2}};
    RecordingPageModel m;
    const CapsRequest r = m.Load(store, parser.get());
    ASSERT_TRUE(r.ask) << k.what;
    ASSERT_TRUE(m.CapsAnswered(store, r, S_OK, motionAndAudio)) << k.what;
    EXPECT_EQ(m.Caps(), 3) << k.what << ": shown before the write ends";
    EXPECT_TRUE(m.Enabled(kDetectAudio)) << k.what;
    ASSERT_EQ(store.writes.size(), 1u) << k.what << ": handed to the writer";
    EXPECT_TRUE(store.caps.count(5) == 0) << k.what;
    EXPECT_TRUE(m.Writing()) << k.what;

    // While it is written: another camera and back, and the device-information event.
    ASSERT_TRUE(m.Select(1));
    EXPECT_FALSE(m.ShowSelected(store, parser.get()).ask) << k.what;
    EXPECT_EQ(m.Caps(), 2) << k.what;
    ASSERT_TRUE(m.Select(0));
    EXPECT_FALSE(m.ShowSelected(store, parser.get()).ask) << k.what << ": the answer under way is taken";
    EXPECT_EQ(m.Caps(), 3) << k.what;
    m.SetCaps(0);
    EXPECT_TRUE(m.DeviceInfo(store, 5)) << k.what;
    EXPECT_EQ(m.Caps(), 3) << k.what << ": not the table's old row";

    store.Written(k.written);
    EXPECT_FALSE(m.Writing()) << k.what;
    ASSERT_TRUE(m.Select(1));
    m.ShowSelected(store, parser.get());
    ASSERT_TRUE(m.Select(0));
    EXPECT_EQ(m.ShowSelected(store, parser.get()).ask, k.askAgain) << k.what;
    EXPECT_EQ(m.Caps(), k.shownAfter) << k.what;
    EXPECT_EQ(store.stored, k.stored) << k.what;
  }

  // Two answers for one camera under way: the first one's outcome leaves the second one's taken.
  TableStore store;
  store.cameras = {Camera(40, 5)};
  RecordingPageModel m;
  const CapsRequest r = m.Load(store, parser.get());
  ASSERT_TRUE(m.CapsAnswered(store, r, E_FAIL, motionAndAudio));
  CapsRequest again = m.ShowSelected(store, parser.get());
  ASSERT_TRUE(again.ask) << "the camera could not say: asked again";
  EXPECT_TRUE(again.known) << "its row is under way: updated, not added twice";
  ASSERT_TRUE(m.CapsAnswered(store, again, S_OK, motionAndAudio));
  store.Written(true);
  EXPECT_TRUE(m.Writing());
  EXPECT_FALSE(m.ShowSelected(store, parser.get()).ask);
  EXPECT_EQ(m.Caps(), 3);
  store.Written(true);
  EXPECT_FALSE(m.Writing());
  EXPECT_EQ(store.stored, (std::vector<std::string>{"insert 5 0", "update 5 3"}));
  EXPECT_EQ(store.caps[5], 3);
}

// The page is dirty while the cells or the boxes differ from what was loaded or last stored; a
// save that stored nothing leaves it dirty. Apply sends what the page shows.
TEST(RecordingPageModel, DirtyUntilStoredAndApplySendsWhatIsShown) {
  ComPtr<ILiveRecorderControl> parser = scheduletest::NewRecorder();
  TableStore store;
  store.cameras = {Camera(40, 5)};
  store.caps = {{5, 3}};
  store.schedules[40] = EventSchedule(rsMD);
  RecordingPageModel m;
  m.Load(store, parser.get());
  EXPECT_FALSE(m.IsDirty());
  m.Cells().SetKind(4, 0, kCellContinuous);
  EXPECT_TRUE(m.IsDirty()) << "a painted cell";
  m.Cells().SetKind(4, 0, kCellNone);
  EXPECT_FALSE(m.IsDirty()) << "painted back";
  m.SetChecked(kDetectAudio, true);
  EXPECT_TRUE(m.IsDirty()) << "a ticked box";

  RecordingSave save;
  ASSERT_TRUE(m.Apply(kWebPort, &save));
  EXPECT_EQ(save.camera.device, 40);
  EXPECT_EQ(save.eventFlags, static_cast<uint32_t>(rsMD | rsAD));
  EXPECT_TRUE(save.cells == m.Cells());
  EXPECT_TRUE(save.push);
  EXPECT_EQ(save.target.enable, 1);
  EXPECT_EQ(save.target.port, kWebPort);

  RecordingSaveResult failed;
  m.Applied(failed, parser.get());
  EXPECT_TRUE(m.IsDirty()) << "nothing was stored";
  RecordingSaveResult stored;
  stored.stored = true;
  stored.text = EventSchedule(rsMD | rsAD);
  m.Applied(stored, parser.get());
  EXPECT_FALSE(m.IsDirty());
  EXPECT_EQ(m.Cells().Kind(2, 32), kCellEvent) << "what was stored is shown";
}

// ---------------------------------------------------------------- the page

class RecordingPageTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    camtest::UseTestPassPhrase();
    ASSERT_EQ(CoCreateInstance(CLSID_ChannelManager, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelManager,
                               channels.put_void()),
              S_OK);
  }
  void TearDown() override {
    window.reset();
    if (channels) channels->RemoveAllChannels();
    channels.reset();
    StorageTest::TearDown();
  }

  // A camera row (its password sealed as the program stores it) and, with an open stream, the
  // channel's live stream (a camera whose video never comes: only its recorder control counts).
  int32_t AddCamera(const char16_t* name, const char16_t* ip, int32_t channel, bool stream = true) {
    DeviceRow row;
    text::CopyToField(row.sName, std::u16string(name));
    text::CopyToField(row.sIp, std::u16string(ip));
    text::CopyToField(row.sPort, std::u16string(u"80"));
    text::CopyToField(row.sLoginAcct, std::u16string(u"admin"));
    text::CopyToField(row.sLoginPwd, std::u16string(u"admin"));
    row.iIndDeviceGroup = 1;
    row.iIndHttpApiType = 2;
    row.iChlId = channel;
    const int32_t id = CDbSqlite_Device().Insert(row);
    EXPECT_GT(id, 0);
    if (stream) {
      BSTR url = SysAllocString(u"rtsp://127.0.0.1:1/none");
      EXPECT_EQ(channels->AddLiveStream(static_cast<uint16_t>(channel), ePrimaryLiveStream, url, UDPFirst, 0, 1, 2000,
                                        1, 0, 0, 0),
                S_OK);
      SysFreeString(url);
    }
    return id;
  }

  // The configuration window on the recording page.
  CpConfigRecording* Open(IChannelManager* manager) {
    ConfigContext c;
    c.administrator = true;
    c.pages = StandardConfigPages();
    c.pages.SetFactory(CpConfigRecording::kPageId, [this, manager](CdConfig* w) {
      RecordingPageContext rc;
      rc.channels = manager;
      rc.listener = &listener;
      return new CpConfigRecording(w, rc);
    });
    owner = std::make_unique<QWidget>();
    window = std::make_unique<CdConfig>(c);
    EXPECT_TRUE(window->Initialize(owner.get()));
    owner->show();
    window->ShowConfig(true, CdConfig::kRecording, 0);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return static_cast<CpConfigRecording*>(window->Page(CpConfigRecording::kPageId));
  }
  // Every page of the window made now: it makes the others ahead, in GUI turns, and they read
  // the settings.
  void MakeEveryPage() {
    const ConfigPageRegistry pages = StandardConfigPages();
    for (const ConfigPageEntry& e : pages.Entries()) window->Page(e.pageId);
  }
  template <class W>
  static W* Item(QWidget* page, int id) {
    return page->findChild<W*>(DlgItemName(id));
  }
  // Runs the event loop until the page's camera requests and save are done.
  static bool Settle(CpConfigRecording* page, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (page->Busy() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    return !page->Busy();
  }
  std::u16string Strip() const { return window->Strip()->Text(); }
  void Drag(CScheduleRecordCtrl* grid, QPoint from, QPoint to) {
    QTest::mousePress(grid, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, grid->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
    QTest::mouseRelease(grid, Qt::LeftButton, {}, to);
  }
  void PickTool(CpConfigRecording* page, int id) { QTest::mouseClick(Item<QPushButton>(page, id), Qt::LeftButton); }
  void Tick(CpConfigRecording* page, int id) {
    auto* box = Item<QCheckBox>(page, id);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  std::string Sql(const std::string& sql) { return testsupport::Sqlite3(dbPath, sql); }
  // The stored schedule of a device through jq: one line per weekly schedule.
  std::string StoredWeek(int32_t device) {
    const std::string text = Sql("select ScheduleString from ScheduleRecord where UniqID = " + std::to_string(device) + ";");
    testsupport::ProcessOptions o;
    o.input = text;
    return testsupport::RunProcess({"jq", "-r",
                                    ".WeeklyScheduleList[] | \"\\(.ERepeatSetting) \\(.StartTime) \\(.EndTime) "
                                    "\\(.RecordingState)\""},
                                   o)
        .out;
  }

  // The camera event listener, on a port the test moves.
  struct Listener : layout::IEventListenerPort {
    int32_t WebServerPort() override { return port; }
    int32_t port = kWebPort;
  };

  ComPtr<IChannelManager> channels;
  Listener listener;
  std::unique_ptr<QWidget> owner;
  std::unique_ptr<CdConfig> window;
};

TEST_F(RecordingPageTest, ListsTheCamerasAndShowsTheirStoredSchedules) {
  // Without cameras the list says so and Save is off.
  CpConfigRecording* page = Open(channels.get());
  ASSERT_NE(page, nullptr);
  auto* list = Item<CComboBoxSP>(page, CpConfigRecording::kCameraList);
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetLBText(0).toStdU16String(), Str(5093));
  EXPECT_FALSE(Item<QPushButton>(page, CpConfigRecording::kSave)->isEnabled());
  window.reset();

  // Two cameras whose detectors are known; the second has a stored schedule recording motion.
  const int32_t gate = AddCamera(u"Gate", u"127.66.0.1", 4, false);
  const int32_t yard = AddCamera(u"Yard", u"127.66.0.1", 9, false);
  Sql("insert into EventCaps (ChannelID, Caps) values (4, 3), (9, 5);");
  Sql("insert into ScheduleRecord (UniqID, ScheduleString) values (" + std::to_string(yard) +
      ", '{\"SingleScheduleList\":null,\"WeeklyScheduleList\":[{\"Cookie\":0,\"ERepeatSetting\":4,\"EndTime\":36000,"
      "\"RecordingState\":6,\"StartTime\":28800}]}');");
  page = Open(channels.get());
  list = Item<CComboBoxSP>(page, CpConfigRecording::kCameraList);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetLBText(0), QStringLiteral("CH04 - Gate"));
  EXPECT_EQ(list->GetLBText(1), QStringLiteral("CH09 - Yard"));
  EXPECT_EQ(page->Model().SelectedCamera()->device, gate);
  // Gate: motion and audio can be ticked, tampering cannot; nothing is ticked, the grid is empty.
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kMotion)->isEnabled());
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kAudio)->isEnabled());
  EXPECT_FALSE(Item<QCheckBox>(page, CpConfigRecording::kTampering)->isEnabled());
  EXPECT_EQ(page->Model().Cells().Kind(2, 32), kCellNone);

  // Picking Yard with the keyboard: Wednesday 08:00-10:00 both, Motion ticked.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(page->Model().Selected(), 1);
  EXPECT_EQ(page->Model().Cells().Kind(2, 31), kCellNone);
  EXPECT_EQ(page->Model().Cells().Kind(2, 32), kCellBoth);
  EXPECT_EQ(page->Model().Cells().Kind(2, 39), kCellBoth);
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kMotion)->isChecked());
  EXPECT_FALSE(Item<QCheckBox>(page, CpConfigRecording::kAudio)->isEnabled());
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kTampering)->isEnabled());
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kDigitalInput)->isHidden());
  EXPECT_FALSE(page->Busy());
}

TEST_F(RecordingPageTest, WithoutAStreamTheScheduleIsStoredForWhenItOpens) {
  // A camera whose detectors are not known and that cannot be reached: none can be ticked.
  const int32_t gate = AddCamera(u"Gate", u"127.66.0.1", 5, false);
  CpConfigRecording* page = Open(channels.get());
  ASSERT_TRUE(Settle(page));
  EXPECT_EQ(Sql("select Caps from EventCaps where ChannelID = 5;"), "0\n");
  EXPECT_FALSE(Item<QCheckBox>(page, CpConfigRecording::kMotion)->isEnabled());
  // Sunday all day continuous, by its name.
  Drag(page->Grid(), page->Grid()->DayLabelCentre(6), page->Grid()->DayLabelCentre(6));
  QTest::mouseClick(Item<QPushButton>(page, CpConfigRecording::kSave), Qt::LeftButton);
  ASSERT_TRUE(Settle(page));
  EXPECT_EQ(Strip(), Str(10008));
  EXPECT_EQ(StoredWeek(gate), "64 0 86400 2\n");
}

// The camera's recording (an RTSP test peer into an archive of the test's own) through saves of
// its week: saved again unchanged, changed where it still records now, then emptied. The clips,
// as sqlite3 reads the archive's index, follow one another without a gap longer than a picture,
// whatever the saves; the emptied week ends the recording.
TEST_F(RecordingPageTest, SavingTheWeekAgainLeavesTheRecordingInItsClip) {
  constexpr int kFps = 25;
  constexpr int64_t kPictureUs = 1'000'000 / kFps;
  rtsptest::Peer peer({"--preset", "h264", "--fps", std::to_string(kFps), "--max-seconds", "280"});
  ASSERT_TRUE(peer.ready()) << peer.why();
  testsupport::TempDir archive;
  ASSERT_EQ(channels->InitializeArchive(text::Utf8ToUtf16(archive.path()).c_str(), u"master2.db", 0, 60'000'000, 0, 0),
            S_OK);
  AddCamera(u"Gate", u"127.66.0.1", 3, false);
  BSTR url = SysAllocString(text::Utf8ToUtf16(peer.url()).c_str());
  ASSERT_EQ(channels->AddLiveStream(3, ePrimaryLiveStream, url, UsingTCP, 0, 1, 10, 1, 5, 15, 0), S_OK);
  SysFreeString(url);
  ComPtr<ILiveControl> live;
  ComPtr<ILiveRecorderControl> recorder;
  ASSERT_EQ(channels->GetLiveControl(3, ePrimaryLiveStream, live.put(), nullptr, recorder.put()), S_OK);
  const auto recording = [&] {
    int32_t on = 0;
    return recorder->IsRecording(&on) == S_OK && on == 1;
  };
  const auto recordedBytes = [&] {
    uintmax_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(archive.path(), ec); !ec && it != decltype(it)();
         it.increment(ec))
      if (it->path().extension() == ".clp" || it->path().extension() == ".part") n += it->file_size(ec);
    return n;
  };
  const auto footageArrives = [&] {
    const uintmax_t before = recordedBytes();
    return testing_pump::PumpUntil([&] { return recordedBytes() > before; }, 30000);
  };

  CpConfigRecording* page = Open(channels.get());
  ASSERT_TRUE(Settle(page));
  CScheduleRecordCtrl* grid = page->Grid();
  const auto save = [&] {
    QTest::mouseClick(Item<QPushButton>(page, CpConfigRecording::kSave), Qt::LeftButton);
    return Settle(page) && Strip() == Str(10008);
  };
  // Every day all day ("All" with the continuous tool): the channel records.
  Drag(grid, grid->CornerCentre(), grid->CornerCentre());
  ASSERT_TRUE(save());
  ASSERT_TRUE(testing_pump::PumpUntil(recording, 30000)) << "the week did not start the recording";
  ASSERT_TRUE(footageArrives()) << "no footage";

  // The same week again, then a week without another day: it still records now.
  const time_t t = std::time(nullptr);
  std::tm lt{};
  localtime_r(&t, &lt);
  const int otherDay = ((lt.tm_wday + 6) % 7 + 3) % 7;  // Monday 0; three days from today
  struct Step {
    const char* what;
    std::function<void()> paint;
  } steps[] = {
      {"saved again unchanged", [] {}},
      {"a day removed that is not today",
       [&] {
         PickTool(page, CpConfigRecording::kToolDelete);
         Drag(grid, grid->DayLabelCentre(otherDay), grid->DayLabelCentre(otherDay));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.paint();
    ASSERT_TRUE(save());
    EXPECT_TRUE(recording());
    EXPECT_TRUE(footageArrives()) << "the recording stopped";
  }
  std::string sixDays;
  for (int d = 0; d < 7; ++d)
    if (d != otherDay) sixDays += std::to_string(1 << d) + " 0 86400 2\n";
  EXPECT_EQ(StoredWeek(page->Model().SelectedCamera()->device), sixDays);

  // The week emptied ("All" with the delete tool): the recording ends at the scheduler's next turn.
  Drag(grid, grid->CornerCentre(), grid->CornerCentre());
  ASSERT_TRUE(save());
  ASSERT_TRUE(testing_pump::PumpUntil([&] { return !recording(); }, 30000)) << "the emptied week did not end the recording";

  const std::vector<rectest::ClipRow> clips = rectest::ArchiveClips(archive.path());
  ASSERT_FALSE(clips.empty());
  for (size_t i = 0; i < clips.size(); ++i) {
    EXPECT_EQ(clips[i].channel, 3);
    EXPECT_EQ(clips[i].info, int64_t(rsScheduled));
    if (i == 0) continue;
    EXPECT_LE(clips[i].creation - clips[i - 1].end, kPictureUs)
        << "clip " << i << " begins " << (clips[i].creation - clips[i - 1].end) / 1000 << " ms after clip " << i - 1
        << " ends";
  }
}

// ---------------------------------------------------------------- with the camera

class RecordingCameraTest : public RecordingPageTest {
 protected:
  static void SetUpTestSuite() { camtest::SuiteNetwork::Start({kCameraHost}); }
  static void TearDownTestSuite() { camtest::SuiteNetwork::Stop(); }
  void SetUp() override {
    if (!camtest::SuiteNetwork::Why().empty()) GTEST_SKIP() << camtest::SuiteNetwork::Why();
    RecordingPageTest::SetUp();
    sim = camtest::SuiteNetwork::Camera(kCameraHost);
    ASSERT_TRUE(sim->ok());
  }
  void TearDown() override {
    sim.reset();  // a request it holds ends with it
    RecordingPageTest::TearDown();
  }
  Json::Value Target() { return sim->State()["event_target"]; }

  std::unique_ptr<camtest::CamSim> sim;
};

TEST_F(RecordingCameraTest, SaveStoresTheWeekAndTellsTheCameraAtOnceAndAfterARestart) {
  const int32_t gate = AddCamera(u"Gate", u"10.99.0.2", 3);
  CpConfigRecording* page = Open(channels.get());
  ASSERT_TRUE(Settle(page));
  // The camera was asked what it detects (motion, audio, tampering) and that was kept.
  EXPECT_EQ(Sql("select Caps from EventCaps where ChannelID = 3;"), "7\n");
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kTampering)->isEnabled());
  EXPECT_FALSE(Item<QCheckBox>(page, CpConfigRecording::kDigitalInput)->isEnabled());

  // Monday starts continuous (00:00-06:00); Tuesday 22:00 to Wednesday 02:00 records motion and
  // sound; Friday 12:00-13:00 both.
  CScheduleRecordCtrl* grid = page->Grid();
  Drag(grid, grid->CellCentre(0, 0), grid->CellCentre(0, 23));
  PickTool(page, CpConfigRecording::kToolEvent);
  Drag(grid, grid->CellCentre(1, 88), grid->CellCentre(1, 95));
  Drag(grid, grid->CellCentre(2, 0), grid->CellCentre(2, 7));
  PickTool(page, CpConfigRecording::kToolContinuous);
  Drag(grid, grid->CellCentre(4, 48), grid->CellCentre(4, 51));
  PickTool(page, CpConfigRecording::kToolEvent);
  Drag(grid, grid->CellCentre(4, 48), grid->CellCentre(4, 51));
  Tick(page, CpConfigRecording::kMotion);
  Tick(page, CpConfigRecording::kAudio);
  QTest::mouseClick(Item<QPushButton>(page, CpConfigRecording::kSave), Qt::LeftButton);
  EXPECT_TRUE(page->Busy());
  ASSERT_TRUE(Settle(page));
  EXPECT_EQ(Strip(), Str(10008));

  EXPECT_EQ(StoredWeek(gate), "1 0 21600 2\n"
                              "2 79200 86400 12\n"
                              "4 0 7200 12\n"
                              "16 43200 46800 14\n");
  // The camera's own recorder control took the same week.
  ComPtr<ILiveControl> live;
  ComPtr<ILiveRecorderControl> recorder;
  ASSERT_EQ(channels->GetLiveControl(3, ePrimaryLiveStream, live.put(), nullptr, recorder.put()), S_OK);
  ScheduleCells live_cells;
  ASSERT_EQ(live_cells.LoadWeeklySchedules(recorder.get()), S_OK);
  EXPECT_TRUE(live_cells == page->Model().Cells());

  // The camera pushes motion and sound to this computer's address that reaches it.
  const Json::Value told = Target();
  EXPECT_EQ(told["Enable"].asInt(), 1) << told;
  EXPECT_EQ(told["IP"].asString(), "10.99.0.1");
  EXPECT_EQ(told["Port"].asInt(), kWebPort);
  EXPECT_EQ(told["Channel"].asInt(), 3);
  EXPECT_EQ(told["MD"].asInt(), 1);
  EXPECT_EQ(told["AD"].asInt(), 1);
  EXPECT_EQ(told["TD"].asInt(), 0);

  // After a restart the program tells every camera again from what is stored: the same.
  sim->Control("POST", "/__sim/reset", "{}");
  ASSERT_TRUE(Target().isNull());
  camapi::CameraEventViewSource stored(kWebPort);
  CHttpIpcamEventSettings::Start(&stored);
  ASSERT_TRUE(CHttpIpcamEventSettings::WaitAll(60000));
  const Json::Value again = Target();
  EXPECT_EQ(again["Enable"].asInt(), 1) << again;
  EXPECT_EQ(again["MD"].asInt(), 1) << again;
  EXPECT_EQ(again["AD"].asInt(), 1) << again;
  EXPECT_EQ(again["TD"].asInt(), 0) << again;
  EXPECT_EQ(again["Channel"].asInt(), 3);

  // Shown again, the page reads back what it stored.
  window->OpenMenuItem(CdConfig::kCamera);
  window->OpenMenuItem(CdConfig::kRecording);
  ASSERT_TRUE(Settle(page));
  EXPECT_TRUE(live_cells == page->Model().Cells());
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kMotion)->isChecked());
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kAudio)->isChecked());
}

TEST_F(RecordingCameraTest, AFailedPushIsReportedNotShownAsSaved) {
  const int32_t gate = AddCamera(u"Gate", u"10.99.0.2", 3);
  CpConfigRecording* page = Open(channels.get());
  ASSERT_TRUE(Settle(page));
  sim->Knobs(R"({"rules":[{"path":"/json/SetTreloEventDetectors","status":500}]})");
  Drag(page->Grid(), page->Grid()->CornerCentre(), page->Grid()->CornerCentre());
  Tick(page, CpConfigRecording::kMotion);
  QTest::mouseClick(Item<QPushButton>(page, CpConfigRecording::kSave), Qt::LeftButton);
  ASSERT_TRUE(Settle(page));
  EXPECT_EQ(Strip(), Str(30005));
  // The schedules themselves are in place.
  EXPECT_EQ(Sql("select count(*) from ScheduleRecord where UniqID = " + std::to_string(gate) + ";"), "1\n");
}

// The listener moved to another port (the System page) after the page was made: a save tells
// the camera the port the listener has now, not the one it had when the page was made.
TEST_F(RecordingCameraTest, ASaveTellsTheCameraThePortTheListenerHasNow) {
  AddCamera(u"Gate", u"10.99.0.2", 3);
  CpConfigRecording* page = Open(channels.get());
  ASSERT_TRUE(Settle(page));
  listener.port = kWebPort + 1;
  Drag(page->Grid(), page->Grid()->CornerCentre(), page->Grid()->CornerCentre());
  Tick(page, CpConfigRecording::kMotion);
  QTest::mouseClick(Item<QPushButton>(page, CpConfigRecording::kSave), Qt::LeftButton);
  ASSERT_TRUE(Settle(page));
  EXPECT_EQ(Strip(), Str(10008));
  EXPECT_EQ(Target()["Port"].asInt(), kWebPort + 1) << Target();
}

// What the camera answers is shown at once and written off the GUI thread, on a connection of
// its own: a long write elsewhere holding the shared connection holds neither.
TEST_F(RecordingCameraTest, TheAnswerIsShownAndWrittenWhileTheSharedConnectionIsHeld) {
  // The answer comes after the holder below took the connection.
  sim->Knobs(R"({"rules":[{"path":"/json/GetEventDetectorsCapability","delay":2}]})");
  AddCamera(u"Gate", u"10.99.0.2", 3);
  CpConfigRecording* page = Open(channels.get());
  ASSERT_NE(page, nullptr);
  MakeEveryPage();
  ASSERT_NE(SharedDatabase(), nullptr);
  SharedConnectionHolder held;
  auto* tampering = Item<QCheckBox>(page, CpConfigRecording::kTampering);
  const bool enabled = testing_pump::PumpUntil([&] { return tampering->isEnabled(); }, 60000);
  // With the write on the GUI thread through the shared connection, the page waits for the holder.
  const bool heldUntilShown = held.Release();
  EXPECT_TRUE(enabled) << "the camera's answer was not shown";
  EXPECT_TRUE(heldUntilShown) << "the GUI thread waited for the shared connection";
  EXPECT_TRUE(Item<QCheckBox>(page, CpConfigRecording::kMotion)->isEnabled());
  ASSERT_TRUE(Settle(page)) << "the write came back";
  EXPECT_EQ(Sql("select Caps from EventCaps where ChannelID = 3;"), "7\n");
}

// Another program holds the settings file while the camera answers: the page shows the answer,
// and closes, while the write waits for the file; the write ends after the page is gone.
TEST_F(RecordingCameraTest, TheWriteWaitsForTheFileAndOutlivesThePage) {
  sim->Knobs(R"({"rules":[{"path":"/json/GetEventDetectorsCapability","delay":2}]})");
  AddCamera(u"Gate", u"10.99.0.2", 3);
  CpConfigRecording* page = Open(channels.get());
  ASSERT_NE(page, nullptr);
  MakeEveryPage();
  CppSQLite3DB other;
  other.open(text::Utf8ToUtf16(dbPath));
  other.execDML(u"begin exclusive;");
  auto* tampering = Item<QCheckBox>(page, CpConfigRecording::kTampering);
  const bool enabled = testing_pump::PumpUntil([&] { return tampering->isEnabled(); }, 60000);
  const bool writing = page->Busy();
  window.reset();
  other.execDML(u"commit;");
  EXPECT_TRUE(enabled) << "the answer waited for the file";
  EXPECT_TRUE(writing) << "the write was under way";
  std::string caps;
  testing_pump::PumpUntil([&] { return (caps = Sql("select Caps from EventCaps where ChannelID = 3;")) == "7\n"; },
                          60000);
  EXPECT_EQ(caps, "7\n");
}

TEST_F(RecordingCameraTest, ACameraThatNeverAnswersHoldsNothing) {
  // It takes its requests and never answers.
  sim->Knobs(R"({"rules":[{"path":"/json/GetEventDetectorsCapability","hang":true}]})");
  AddCamera(u"Gate", u"10.99.0.2", 3);
  CpConfigRecording* page = Open(channels.get());
  QTest::qWait(300);
  EXPECT_TRUE(page->Busy());
  EXPECT_EQ(Item<QLabel>(page, CpConfigRecording::kBusy)->text().toStdU16String(), Str(33204));
  EXPECT_FALSE(Item<QPushButton>(page, CpConfigRecording::kSave)->isEnabled());
  EXPECT_GE(testsupport::TimerTicksInAWorkedSecond(), 10);
  // The grid still takes the mouse.
  Drag(page->Grid(), page->Grid()->CellCentre(3, 10), page->Grid()->CellCentre(3, 12));
  EXPECT_EQ(page->Model().Cells().Kind(3, 11), kCellContinuous);

  // The camera goes away: the question fails, which is said, and the page is free again.
  sim.reset();
  ASSERT_TRUE(Settle(page));
  EXPECT_EQ(Strip(), Str(30004));
  EXPECT_FALSE(Item<QCheckBox>(page, CpConfigRecording::kMotion)->isEnabled());
  EXPECT_TRUE(Item<QPushButton>(page, CpConfigRecording::kSave)->isEnabled());
  EXPECT_EQ(Sql("select Caps from EventCaps where ChannelID = 3;"), "0\n");
}

TEST_F(RecordingCameraTest, ASaveTheCameraDoesNotAnswerShowsItIsBusy) {
  AddCamera(u"Gate", u"10.99.0.2", 3);
  CpConfigRecording* page = Open(channels.get());
  ASSERT_TRUE(Settle(page));
  sim->Knobs(R"({"rules":[{"path":"/json/SetTreloEventDetectors","hang":true}]})");
  Drag(page->Grid(), page->Grid()->CellCentre(0, 0), page->Grid()->CellCentre(0, 3));
  Tick(page, CpConfigRecording::kMotion);
  QTest::mouseClick(Item<QPushButton>(page, CpConfigRecording::kSave), Qt::LeftButton);
  QTest::qWait(300);
  EXPECT_TRUE(page->Busy());
  EXPECT_EQ(Item<QLabel>(page, CpConfigRecording::kBusy)->text().toStdU16String(), Str(33205));
  EXPECT_FALSE(Item<QPushButton>(page, CpConfigRecording::kSave)->isEnabled());
  EXPECT_FALSE(Item<CComboBoxSP>(page, CpConfigRecording::kCameraList)->isEnabled());
  EXPECT_NE(Strip(), Str(10008));
  EXPECT_GE(testsupport::TimerTicksInAWorkedSecond(), 10);
  sim.reset();
  ASSERT_TRUE(Settle(page));
  EXPECT_EQ(Strip(), Str(30005));
  EXPECT_TRUE(Item<QPushButton>(page, CpConfigRecording::kSave)->isEnabled());
}

}  // namespace
