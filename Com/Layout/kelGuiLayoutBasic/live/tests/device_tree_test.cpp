// The device tree over a seeded settings database: what it shows, how it follows the
// device list, and a camera dropped onto a group (sqlite3 reads where it went).
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/HttpApi.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/DeviceTree.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/text.h"
#include "tests/support/test_support.h"

using live::CTcDevice;

namespace {

struct Recorder : __kaslIMsgListener {
  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t, uint64_t) override {
    calls.emplace_back(type, static_cast<int32_t>(v1));
    return 0;
  }
  std::vector<std::pair<int32_t, int32_t>> calls;
};

class DeviceTreeTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    Sql("insert into DevGroup (iInd, sName) values (2, 'Yard'), (3, 'Gone');"
        "update DevGroup set bDel = 1 where iInd = 3;"
        "insert into Device (iInd, iIndDeviceGroup, sName, sIp, iIndHttpApiType, iChlId) values"
        " (1, 1, 'Gate', '10.0.0.5', 4, 5), (2, 2, 'Shed', '10.0.0.6', 4, 6), (3, 3, 'Old', '10.0.0.7', 4, 7);");
    ASSERT_EQ(devices.LoadAll(), S_OK);
    devices.AddObserver(&tree);
    devices.AddObserver(&others);
    tree.Reload();
  }
  std::string Sql(const std::string& sql) { return storage_test::Sqlite3(dbPath, sql); }
  std::string Group(int device) {
    return Sql("select iIndDeviceGroup from Device where iInd = " + std::to_string(device) + ";");
  }
  QStringList Children(int group) {
    QStringList out;
    if (QTreeWidgetItem* g = tree.FindItemByKey(group))
      for (int i = 0; i < g->childCount(); ++i) out << g->child(i)->text(0);
    return out;
  }
  CDeviceDataMgr devices{nullptr};
  CTcDevice tree{&devices};
  Recorder others;
};

TEST_F(DeviceTreeTest, GroupsAndTheirCamerasWithoutDeletedGroups) {
  ASSERT_EQ(tree.topLevelItemCount(), 2) << "the deleted group and its camera stay out";
  EXPECT_TRUE(tree.IsGroupItem(tree.FindItemByKey(1)));
  EXPECT_EQ(tree.FindItemByKey(3), nullptr);
  EXPECT_EQ(Children(1), QStringList{"CH05 - Gate [10.0.0.5]"});
  EXPECT_EQ(Children(2), QStringList{"CH06 - Shed [10.0.0.6]"});
  EXPECT_EQ(tree.FindDeviceItem(3), nullptr);
  EXPECT_FALSE(tree.IsGroupItem(tree.FindDeviceItem(1)));
  EXPECT_TRUE(tree.FindItemByKey(1)->isExpanded());
}

TEST_F(DeviceTreeTest, ACameraDroppedOnAnotherGroupMovesThereAndNowhereElse) {
  QTreeWidgetItem* gate = tree.FindDeviceItem(1);
  struct Case {
    QTreeWidgetItem* target;
    const char* what;
  } refused[] = {{tree.FindItemByKey(1), "its own group"},
                 {tree.FindDeviceItem(2), "another camera"},
                 {nullptr, "empty space"},
                 {gate, "itself"}};
  for (const Case& c : refused) {
    EXPECT_FALSE(tree.DropOn(gate, c.target)) << c.what;
    EXPECT_EQ(Group(1), "1\n") << c.what;
    EXPECT_EQ(tree.FindDeviceItem(1), gate) << c.what;
  }
  EXPECT_FALSE(tree.DropOn(tree.FindItemByKey(2), tree.FindItemByKey(1))) << "a group is not dragged";

  ASSERT_TRUE(tree.DropOn(gate, tree.FindItemByKey(2)));
  EXPECT_EQ(Group(1), "2\n");
  EXPECT_EQ(devices.FindDevice(1)->row.iIndDeviceGroup, 2);
  EXPECT_TRUE(Children(1).isEmpty());
  EXPECT_EQ(Children(2), (QStringList{"CH06 - Shed [10.0.0.6]", "CH05 - Gate [10.0.0.5]"}));
  ASSERT_FALSE(others.calls.empty());
  EXPECT_EQ(others.calls.back(), std::make_pair(int32_t{kDevUpdated}, 1)) << "the other windows hear of the move";
}

// What is let go over the tree without its own drag (a tile, a file of another program) moves no
// camera, wherever it lands, even with a camera selected: the events come through Qt's event path.
// The tree's own drag with the mouse is tried by the e2e scenario "controls" under X.
TEST_F(DeviceTreeTest, SomethingLetGoOverTheTreeFromElsewhereMovesNoCamera) {
  tree.resize(400, 300);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  QWidget* view = tree.viewport();
  auto centre = [&](QTreeWidgetItem* i) { return tree.visualItemRect(i).center(); };
  QTest::mouseClick(view, Qt::LeftButton, {}, centre(tree.FindDeviceItem(1)));
  ASSERT_EQ(tree.currentItem(), tree.FindDeviceItem(1));
  QMimeData data;
  data.setText(QStringLiteral("file:///tmp/plan.png"));
  const struct {
    const char* what;
    QPoint at;
  } places[] = {{"another group", centre(tree.FindItemByKey(2))},
                {"a camera of another group", centre(tree.FindDeviceItem(2))},
                {"the edge of that camera's row", tree.visualItemRect(tree.FindDeviceItem(2)).topLeft() + QPoint(40, 1)}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.what);
    QDragEnterEvent enter(p.at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDragMoveEvent move(p.at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_FALSE(move.isAccepted()) << "the pointer offers a drop that does nothing";
    QDropEvent drop(p.at, Qt::CopyAction | Qt::MoveAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    EXPECT_EQ(Group(1), "1\n");
    EXPECT_EQ(Children(2), QStringList{"CH06 - Shed [10.0.0.6]"});
  }
}

TEST_F(DeviceTreeTest, NotificationsOfTheDeviceList) {
  // A rename in the same group changes the text only.
  Sql("update Device set sName = 'Gate 2' where iInd = 1;");
  QTreeWidgetItem* before = tree.FindDeviceItem(1);
  devices.HandleDeviceEvent(nullptr, kDevUpdated, 1, 0, 0);
  EXPECT_EQ(tree.FindDeviceItem(1), before);
  EXPECT_EQ(before->text(0), "CH05 - Gate 2 [10.0.0.5]");

  // Added: under its group.
  Sql("insert into Device (iInd, iIndDeviceGroup, sName, sIp, iIndHttpApiType, iChlId) values (4, 2, 'Porch', "
      "'10.0.0.8', 4, 8);");
  devices.HandleDeviceEvent(nullptr, kDevAdded, 4, 0, 0);
  EXPECT_EQ(Children(2).size(), 2);

  // Removed: a pair naming a group the tree does not have does nothing.
  int32_t stray[2] = {4, 3};
  tree.OnMsg(kDevRemoved, reinterpret_cast<uint64_t>(stray), 0, 0);
  EXPECT_NE(tree.FindDeviceItem(4), nullptr);
  int32_t pair[2] = {4, 2};
  tree.OnMsg(kDevRemoved, reinterpret_cast<uint64_t>(pair), 0, 0);
  EXPECT_EQ(tree.FindDeviceItem(4), nullptr);

  // Selected elsewhere: selected here without being reported back.
  const size_t heard = others.calls.size();
  tree.OnMsg(4, 2, 0, 0);
  EXPECT_EQ(tree.currentItem(), tree.FindDeviceItem(2));
  EXPECT_EQ(others.calls.size(), heard);
  // Selected here: reported to the others.
  tree.setCurrentItem(tree.FindDeviceItem(1));
  ASSERT_EQ(others.calls.size(), heard + 1);
  EXPECT_EQ(others.calls.back(), std::make_pair(4, 1));

  // Groups added and renamed; 4312 for a group the tree does not have.
  const char16_t* name = u"Roof";
  tree.OnMsg(8, reinterpret_cast<uint64_t>(name), 9, 0);
  ASSERT_NE(tree.FindItemByKey(9), nullptr);
  const char16_t* renamed = u"Roof top";
  EXPECT_EQ(tree.OnMsg(9, reinterpret_cast<uint64_t>(renamed), 9, 0), 0);
  EXPECT_EQ(tree.FindItemByKey(9)->text(0), "Roof top");
  EXPECT_EQ(tree.OnMsg(9, reinterpret_cast<uint64_t>(renamed), 77, 0), CDeviceDataMgr::kErrNotFound);
  tree.OnMsg(10, 0, 0, 0);
  EXPECT_EQ(tree.FindItemByKey(9), nullptr) << "a reload reads the table again";
}

// A camera is shown online only once it answered: a camera simulator beside an address
// where nothing listens, both asked by the re-check, then by a re-read after the simulator went.
TEST_F(DeviceTreeTest, OnlineOnlyOnceTheCameraAnswered) {
  camtest::UseTestPassPhrase();
  auto sim = std::make_unique<camtest::CamSim>();
  ASSERT_TRUE(sim->ok());
  const std::string closed = std::to_string(testsupport::FreeLoopbackPort());
  Sql("insert into Device (iInd, iIndDeviceGroup, sName, sIp, sPort, sLoginAcct, sLoginPwd, iIndHttpApiType, iChlId)"
      " values (11, 2, 'Live', '" + sim->host() + "', '80', 'admin', 'admin', 2, 11),"
      " (12, 2, 'Dead', '127.0.0.1', '" + closed + "', 'admin', 'admin', 2, 12);");
  CameraHttpApiFacade facade;
  CDeviceDataMgr asked(&facade);
  ASSERT_EQ(asked.LoadAll(), S_OK);
  CTcDevice shown(&asked);
  asked.AddObserver(&shown);
  Recorder heard;
  asked.AddObserver(&heard);
  shown.Reload();
  for (int32_t device : {11, 12, 1})
    EXPECT_EQ(CTcDevice::CameraImage(shown.FindDeviceItem(device)), 2) << device << ": not asked yet";

  asked.Refresh();
  auto told = [&](int32_t type) {
    return std::count_if(heard.calls.begin(), heard.calls.end(), [&](auto& c) { return c.first == type; });
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return told(kDevLoaded) == 1; }, 60000));
  EXPECT_EQ(CTcDevice::CameraImage(shown.FindDeviceItem(11)), 1) << "the simulator answered";
  EXPECT_EQ(CTcDevice::CameraImage(shown.FindDeviceItem(12)), 2) << "nothing listens there";
  EXPECT_EQ(CTcDevice::CameraImage(shown.FindDeviceItem(1)), 2) << "no client speaks its family";

  // A tree made after the answers shows them too.
  CTcDevice later(&asked);
  later.Reload();
  EXPECT_EQ(CTcDevice::CameraImage(later.FindDeviceItem(11)), 1);
  EXPECT_EQ(CTcDevice::CameraImage(later.FindDeviceItem(12)), 2);

  // Every later question reaches the camera, however soon after the last (the client keeps
  // a camera's documents a few seconds for the cameras of one re-check to share): a camera
  // that died since shows no longer online, one that came back online again.
  const std::string address = sim->host();
  struct Step {
    const char* what;
    bool cameraUp;
    int32_t question;  // kDevLoaded: a re-check of every camera; kDevReread: this camera read again
    int32_t image;
  } steps[] = {
      {"the simulator stopped, the next re-check", false, kDevLoaded, 2},
      {"the simulator back, the next re-check", true, kDevLoaded, 1},
      {"the simulator stopped, the camera read again", false, kDevReread, 2},
  };
  for (const Step& s : steps) {
    if (!s.cameraUp) {
      sim.reset();
    } else {
      camtest::CamSim::Options again;
      again.host = address;
      sim = std::make_unique<camtest::CamSim>(again);
      ASSERT_TRUE(sim->ok()) << s.what;
    }
    const auto before = told(s.question);
    if (s.question == kDevLoaded)
      asked.Refresh();
    else
      ASSERT_EQ(asked.HandleDeviceEvent(nullptr, kDevReread, 11, 0, 0), S_OK);
    ASSERT_TRUE(QTest::qWaitFor([&] { return told(s.question) == before + 1; }, 60000)) << s.what;
    EXPECT_EQ(CTcDevice::CameraImage(shown.FindDeviceItem(11)), s.image) << s.what;
  }
}

}  // namespace
