// The camera list over a settings database made from the seed, with sqlite3 as the
// independent reader and writer, the camera simulator as the cameras and the event hub
// of the build's registry as the hearer of the no-video events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/tests/listener_recorder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/text.h"

namespace {

using Recorder = layout_test::ListenerRecorder;

// Hears the user events on the hub: the channels reported without video.
class VideoLossHearer : public XEvt::CkaEvtMgr {
 public:
  VideoLossHearer() {
    if (ConnectHub() == S_OK) Register(0x10000, u"device-data-test", this);
  }
  ~VideoLossHearer() override { Disconnect(); }
  std::vector<int> Channels() {
    std::lock_guard<std::mutex> l(lock_);
    return channels_;
  }

 protected:
  void OnUserEvent(uint64_t, uint64_t type, const void* payload) override {
    if (type != kXEvtUserFirst || !payload) return;
    const auto* body = static_cast<const UserEventBody*>(payload);
    if (body->kind != kUserEventVideoLoss || !body->u.videoLost) return;
    std::lock_guard<std::mutex> l(lock_);
    channels_.push_back(body->at144.channel);
  }

 private:
  std::mutex lock_;
  std::vector<int> channels_;
};

int32_t InsertDevice(const std::u16string& name, const std::u16string& ip, const std::u16string& port, int32_t family,
                     int32_t channel, int32_t group = 1, const std::u16string& model = u"") {
  CDbSqlite_Device table;
  DeviceRow d;
  text::CopyToField(d.sName, name);
  text::CopyToField(d.sIp, ip);
  text::CopyToField(d.sPort, port);
  text::CopyToField(d.sLoginAcct, std::u16string(u"admin"));
  text::CopyToField(d.sLoginPwd, std::u16string(u"admin"));
  text::CopyToField(d.sModalName, model);
  text::CopyToField(d.sUniqID, u"uuid:" + name);
  d.iIndHttpApiType = family;
  d.iChlId = channel;
  d.iIndDeviceGroup = group;
  return table.Insert(d);
}

class DeviceListTest : public storage_test::StorageTest {
 protected:
  void Sql(const std::string& sql) { storage_test::Sqlite3(dbPath, sql); }
};

TEST(UniqueKey, XorOfTheLittleEndianWordsOfTheUtf8Bytes) {
  const int32_t abcd = 'a' | 'b' << 8 | 'c' << 16 | 'd' << 24;
  struct Case {
    const char16_t* id;
    int32_t key;
  } cases[] = {
      {nullptr, 0},
      {u"", 0},
      {u"abcd", abcd},
      {u"abcde", abcd ^ 'e'},    // the last word padded with zeros
      {u"abcdabcd", 0},          // equal words cancel
      {u"\u00e9", 0xA9C3},       // the UTF-8 bytes, not the UTF-16 units
  };
  for (const Case& c : cases) EXPECT_EQ(HashUniqueId(c.id), c.key) << (c.id ? text::Utf16ToUtf8(c.id) : "null");
}

TEST_F(DeviceListTest, LoadsTheViewAndEveryLiveCellOfADevice) {
  const int32_t gate = InsertDevice(u"Gate", u"10.0.0.5", u"80", 2, 3);
  const int32_t yard = InsertDevice(u"Yard", u"10.0.0.6", u"8080", 4, 4);
  const int32_t hall = InsertDevice(u"Hall", u"10.0.0.7", u"81", 1, 5);
  ASSERT_GT(hall, 0);
  // A name longer than its field, with a surrogate pair across the cut, from outside the program.
  Sql("update Device set sName = '" + std::string(126, 'n') + "\xF0\x9F\x93\xB7" + "tail' where iInd = " +
      std::to_string(yard) + ";");
  Sql("update LiveChl set iIndDevice = " + std::to_string(gate) + " where iInd in (2, 5, 7);");
  Sql("update LiveChl set iIndDevice = " + std::to_string(hall) + " where iInd = 33;");

  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  ASSERT_EQ(devices.GetDeviceCount(), 3);
  const DeviceRecord* g = devices.FindDevice(gate);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::u16string(g->row.sName), u"Gate");
  EXPECT_EQ(std::u16string(g->row.sLoginPwd), u"admin") << "the password reaches the client opened";
  EXPECT_EQ(g->row.uniqKey, HashUniqueId(u"uuid:Gate"));
  EXPECT_EQ(g->baseAddress, u"http://10.0.0.5/");
  EXPECT_NE(dynamic_cast<CCameraSetting_GM*>(g->settings.get()), nullptr);
  EXPECT_EQ(g->cells, 2 | (5 << 16) | (7 << 16)) << "first cell low, the others OR-ed into the high half";
  EXPECT_EQ(devices.FindDevice(hall)->cells, 33);
  EXPECT_NE(dynamic_cast<CCameraSetting_Ti*>(devices.FindDevice(hall)->settings.get()), nullptr);

  const DeviceRecord* y = devices.FindDeviceByChannel(4);
  ASSERT_NE(y, nullptr);
  EXPECT_TRUE(y->baseAddress.empty()) << "family 4 has no base address";
  EXPECT_EQ(y->settings, nullptr);
  const std::u16string name(y->row.sName);
  EXPECT_EQ(name, std::u16string(126, u'n')) << "cut before the pair, not inside it";

  EXPECT_EQ(devices.FindDeviceByUniqKey(HashUniqueId(u"uuid:Hall")), devices.FindDevice(hall));
  EXPECT_EQ(devices.FindDeviceByUniqKeyOrIp(12345, u"10.0.0.6"), y);
  EXPECT_EQ(devices.FindDeviceByUniqKeyOrIp(12345, u"10.0.0.60"), nullptr);
  EXPECT_EQ(devices.GetDeviceAt(3), nullptr);
  EXPECT_EQ(devices.GetDeviceAt(-1), nullptr);
  EXPECT_EQ(devices.IndexOfDevice(yard), 1);
  EXPECT_EQ(devices.CopyDevices().size(), 3u);
}

TEST_F(DeviceListTest, CommandsChangeTheListAndTellTheObservers) {
  const int32_t gate = InsertDevice(u"Gate", u"10.0.0.5", u"80", 4, 3);
  const int32_t yard = InsertDevice(u"Yard", u"10.0.0.6", u"80", 4, 4);
  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  Recorder tree, tiles;
  EXPECT_EQ(devices.AddObserver(&tree), 0);
  EXPECT_EQ(devices.AddObserver(&tree), CDeviceDataMgr::kErrAlreadyRegistered);
  EXPECT_EQ(devices.AddObserver(&tiles), 0);
  EXPECT_EQ(devices.IndexOfObserver(&tiles), 1);

  // A relayed notification skips its sender and reaches the others once.
  EXPECT_EQ(devices.HandleDeviceEvent(&tree, kDevFocusCamera, 5000, 6, 7), S_OK);
  ASSERT_EQ(tiles.calls.size(), 1u);
  EXPECT_EQ(tiles.calls[0].type, 4);
  EXPECT_EQ(tiles.calls[0].v3, 7u);
  EXPECT_TRUE(tree.calls.empty());

  // An update reaches its sender too, with the group the device had before.
  Sql("update Device set iIndDeviceGroup = 2, sName = 'Gate 2' where iInd = " + std::to_string(gate) + ";");
  EXPECT_EQ(devices.HandleDeviceEvent(&tree, kDevUpdated, gate, 0, 0), S_OK);
  ASSERT_EQ(tree.calls.size(), 1u);
  EXPECT_EQ(tree.calls[0].type, kDevUpdated);
  EXPECT_EQ(tree.calls[0].v1, uint64_t(gate));
  EXPECT_EQ(tree.calls[0].v2, 1u);
  EXPECT_EQ(std::u16string(devices.FindDevice(gate)->row.sName), u"Gate 2");
  EXPECT_EQ(devices.FindDevice(gate)->row.iIndDeviceGroup, 2);
  // An id nobody has: no notification, the query itself ran.
  EXPECT_EQ(devices.HandleDeviceEvent(&tree, kDevUpdated, 999, 0, 0), S_OK);
  EXPECT_EQ(tree.calls.size(), 1u);

  // Add: the new row at the end, its position, id and channel.
  const int32_t porch = InsertDevice(u"Porch", u"10.0.0.8", u"80", 4, 9);
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevAdded, porch, 0, 0), S_OK);
  ASSERT_EQ(tiles.calls.back().type, kDevAdded);
  EXPECT_EQ(tiles.calls.back().v1, 2u);
  EXPECT_EQ(tiles.calls.back().v2, uint64_t(porch));
  EXPECT_EQ(tiles.calls.back().v3, 9u);

  // Removal: notification 3 with the caller's pair and the former position, then the record goes.
  int32_t pair[2] = {yard, 1};
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uint64_t>(pair), 0, 0), S_OK);
  EXPECT_EQ(tiles.calls.back().type, kDevRemoved);
  EXPECT_EQ(tiles.calls.back().v1, reinterpret_cast<uint64_t>(pair));
  EXPECT_EQ(tiles.calls.back().v2, 1u);
  EXPECT_EQ(devices.FindDevice(yard), nullptr);
  EXPECT_EQ(devices.GetDeviceCount(), 2);
  int32_t unknown[2] = {99, 1};
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uint64_t>(unknown), 0, 0),
            CDeviceDataMgr::kErrNotFound);
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevReconnected, 99, 0, 0), CDeviceDataMgr::kErrNotFound);

  // When the e-map rows cannot be deleted the camera stays, and the caller hears of it.
  const size_t before = tiles.calls.size();
  Sql("drop table EmapDevice;");
  int32_t gatePair[2] = {gate, 2};
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uint64_t>(gatePair), 0, 0), E_FAIL);
  EXPECT_NE(devices.FindDevice(gate), nullptr);
  EXPECT_EQ(tiles.calls.size(), before);

  // A failed query answers E_FAIL and tells nobody.
  Sql("drop view vDevice;");
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevReread, gate, 0, 0), E_FAIL);
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevAdded, porch, 0, 0), E_FAIL);
  EXPECT_EQ(tiles.calls.size(), before);
  EXPECT_EQ(devices.LoadAll(), E_FAIL);

  devices.MoveDevicesToDefaultGroup(2);
  EXPECT_EQ(devices.GetDeviceCount(), 0) << "the failed load left an empty list";
}

TEST_F(DeviceListTest, MovingAGroupsDevicesToTheDefaultGroup) {
  const int32_t a = InsertDevice(u"A", u"10.0.0.5", u"80", 4, 3, 2);
  const int32_t b = InsertDevice(u"B", u"10.0.0.6", u"80", 4, 4, 3);
  CDeviceDataMgr devices(nullptr);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  devices.MoveDevicesToDefaultGroup(2);
  EXPECT_EQ(devices.FindDevice(a)->row.iIndDeviceGroup, 1);
  EXPECT_EQ(devices.FindDevice(b)->row.iIndDeviceGroup, 3);
}

// The re-check asks every camera on workers: the GUI thread goes on, each answer is
// told as it comes, a camera that never answers holds up nobody but itself.
TEST_F(DeviceListTest, TheRecheckTellsEachAnswerWithoutWaitingForTheSlowest) {
  camtest::UseTestPassPhrase();
  camtest::CamSim::Options o;
  o.silent = true;
  auto sim = std::make_unique<camtest::CamSim>(o);
  ASSERT_TRUE(sim->ok());
  const int32_t good = InsertDevice(u"Good", sim->whost(), u"80", 2, 11);
  const int32_t silent = InsertDevice(u"Silent", sim->whost(), text::Utf8ToUtf16(std::to_string(sim->silentPort())),
                                      1, 12);
  const int32_t dead = InsertDevice(u"Dead", u"127.254.253.252", u"80", 2, 13);
  ASSERT_GT(dead, 0);
  const int32_t odd = InsertDevice(u"Odd", u"10.0.0.9", u"80", 4, 14);
  ASSERT_GT(odd, 0);

  VideoLossHearer hearer;
  ASSERT_TRUE(hearer.IsConnected()) << "no event hub in the registry";
  CameraHttpApiFacade facade;
  CDeviceDataMgr devices(&facade);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  Recorder tiles;
  devices.AddObserver(&tiles);
  EXPECT_EQ(devices.FindDevice(good)->StreamAddress(), nullptr);

  devices.Refresh();
  EXPECT_TRUE(devices.RecheckPending()) << "the re-check ran on the caller's thread";
  // The family no client speaks is known at once.
  ASSERT_NE(devices.GetResultSlotByChannel(14), nullptr);
  EXPECT_EQ(*devices.GetResultSlotByChannel(14), 1);

  // The good and the dead camera answer while the silent one still holds its connection.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles.Count(kDevReconnected) >= 2; }, 60000));
  EXPECT_TRUE(devices.RecheckPending());
  EXPECT_EQ(tiles.Count(kDevLoaded), 0);
  EXPECT_NE(devices.FindDevice(good)->StreamAddress(), nullptr) << "the answer's settings reach the record";
  EXPECT_EQ(*devices.GetResultSlotByChannel(11), 0);
  EXPECT_EQ(*devices.GetResultSlotByChannel(13), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !hearer.Channels().empty(); }, 10000));
  EXPECT_EQ(hearer.Channels(), std::vector<int>{13}) << "the dead camera's channel is reported as it answers";

  // The silent camera fails once its peer goes; then the whole re-check is told.
  sim.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles.Count(kDevLoaded) == 1; }, 60000));
  EXPECT_FALSE(devices.RecheckPending());
  EXPECT_EQ(*devices.GetResultSlotByChannel(12), 1);
  EXPECT_EQ(devices.FindDevice(silent)->settings != nullptr, true);
  EXPECT_EQ(devices.GetResultSlotByChannel(99), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hearer.Channels().size() >= 2; }, 10000));
  EXPECT_EQ(hearer.Channels(), (std::vector<int>{13, 12}));

  // MarkChannel clears a mark when the stream arrived, sets it otherwise.
  EXPECT_EQ(devices.MarkChannel(12, 1), 0);
  EXPECT_EQ(*devices.GetResultSlotByChannel(12), 0);
  EXPECT_EQ(devices.MarkChannel(11, 0), 0);
  EXPECT_EQ(*devices.GetResultSlotByChannel(11), 1);
  EXPECT_EQ(devices.MarkChannel(99, 1), 0);
  const size_t heard = hearer.Channels().size();
  devices.NotifyMarkedChannels();  // 11 (marked now), 13 (dead), 14 (no client)
  ASSERT_TRUE(QTest::qWaitFor([&] { return hearer.Channels().size() >= heard + 3; }, 10000));
  const std::vector<int> all = hearer.Channels();
  std::vector<int> last(all.begin() + static_cast<long>(heard), all.end());
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<int>{11, 13, 14}));
}

// A re-check started again drops the answers of the one before; the manager can go
// while a camera is still being asked.
TEST_F(DeviceListTest, ASecondRecheckSupersedesTheFirst) {
  const int32_t dead = InsertDevice(u"Dead", u"127.254.253.251", u"80", 2, 21);
  ASSERT_GT(dead, 0);
  CameraHttpApiFacade facade;
  Recorder tiles;
  {
    CDeviceDataMgr devices(&facade);
    ASSERT_EQ(devices.LoadAll(), S_OK);
    devices.AddObserver(&tiles);
    devices.RecheckAll();
    devices.RecheckAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles.Count(kDevLoaded) >= 1; }, 60000));
    QTest::qWait(200);
    EXPECT_EQ(tiles.Count(kDevReconnected), 1) << "the first re-check's answer was told";
    EXPECT_EQ(tiles.Count(kDevLoaded), 1);
    devices.RecheckAll();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(tiles.Count(kDevLoaded), 1) << "an answer outlived its manager";
}

// Adding, re-reading and reconnecting a camera ask it on a worker: the GUI thread keeps
// handling its messages while a camera does not answer, the record is in the list at
// once, and the windows hear of it with the settings the camera gave.
TEST_F(DeviceListTest, CommandsThatAskACameraLeaveTheWindowsFree) {
  camtest::UseTestPassPhrase();
  camtest::CamSim::Options o;
  o.silent = true;
  auto sim = std::make_unique<camtest::CamSim>(o);
  ASSERT_TRUE(sim->ok());
  CameraHttpApiFacade facade;
  CDeviceDataMgr devices(&facade);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  struct Listener : __kaslIMsgListener {
    CDeviceDataMgr* devices;
    std::vector<std::pair<int32_t, bool>> heard;  // type, a stream address was known then
    int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t) override {
      const DeviceRecord* d = devices->FindDevice(static_cast<int32_t>(type == kDevAdded ? v2 : v1));
      heard.push_back({type, d && d->StreamAddress()});
      return 0;
    }
    int Count(int32_t type) const {
      return static_cast<int>(std::count_if(heard.begin(), heard.end(), [&](auto& h) { return h.first == type; }));
    }
  } tiles;
  tiles.devices = &devices;
  devices.AddObserver(&tiles);
  std::vector<int32_t> capsOf;
  devices.onSettingsRead = [&](const DeviceRecord& d) { capsOf.push_back(d.row.iChlId); };

  const int32_t silent = InsertDevice(u"Silent", sim->whost(), text::Utf8ToUtf16(std::to_string(sim->silentPort())),
                                      1, 31);
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevAdded, silent, 0, 0), S_OK);
  ASSERT_NE(devices.FindDevice(silent), nullptr) << "the camera is in the list before it answered";
  Sql("update Device set sName = 'Silent 2' where iInd = " + std::to_string(silent) + ";");
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevReread, silent, 0, 0), S_OK);
  EXPECT_EQ(std::u16string(devices.FindDevice(silent)->row.sName), u"Silent 2") << "the row is read at once";
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevReconnected, silent, 0, 0), S_OK);
  // The silent camera holds its connections: the GUI thread's own work still runs.
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
  QTest::qWait(300);
  EXPECT_TRUE(tiles.heard.empty()) << "told before the camera answered";

  // A camera that answers: the windows hear of it with its stream address known.
  const int32_t good = InsertDevice(u"Good", sim->whost(), u"80", 2, 32);
  EXPECT_EQ(devices.HandleDeviceEvent(nullptr, kDevAdded, good, 0, 0), S_OK);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles.Count(kDevAdded) == 1; }, 60000));
  EXPECT_EQ(tiles.heard.back(), std::make_pair(int32_t{kDevAdded}, true));
  EXPECT_EQ(capsOf, std::vector<int32_t>{32});

  // The silent camera fails once its peer goes; each command is told all the same.
  sim.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tiles.heard.size() == 4; }, 60000));
  EXPECT_EQ(tiles.Count(kDevAdded), 2);
  EXPECT_EQ(tiles.Count(kDevReread), 1);
  EXPECT_EQ(tiles.Count(kDevReconnected), 1);
  EXPECT_EQ(capsOf.size(), 1u) << "no answer, nothing stored";
}

}  // namespace
