// The e-map's logic without a window, over a seeded settings database: where the picture and
// the cameras go, the camera menu, placing, moving, turning and removing cameras (sqlite3 reads
// back what was stored), a camera removed from the client, and the map picture's file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapCanvas.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapModel.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/MapPicture.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/tests/map_pictures.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "tests/support/processor_wait.h"

using namespace emap;

namespace {

RECT Rect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }
std::string Str(const RECT& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "}";
}
std::string Str(POINT p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }
// The middle in whole pixels: {184,134,216,166} gives (200,150). The pointer tests aim at icons
// and buttons with it.
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// ---------------------------------------------------------------- geometry without a database

TEST(EmapFit, APictureOfAnySizeFitsTheViewWithoutDistortionAndNeverGrows) {
  // The scale is the smaller of the two ratios and at most 1. For 2000 x 1000 in 800 x 500 these
  // are 0.4 and 0.5, so it is drawn 800 x 400, and the 100 px left over are split into 50 above
  // and 50 below. A view that does not start at 0,0 shifts the result by its corner.
  struct Case {
    const char* what;
    int32_t w, h;
    RECT view, want;
  } cases[] = {
      {"wide, scaled to the width", 2000, 1000, Rect(0, 0, 800, 500), Rect(0, 50, 800, 450)},
      {"wide into 800 x 600: 100 px below the top", 2000, 1000, Rect(0, 0, 800, 600), Rect(0, 100, 800, 500)},
      {"tall, scaled to the height", 1000, 2000, Rect(0, 0, 800, 500), Rect(275, 0, 525, 500)},
      {"small: drawn as it is, centred", 400, 300, Rect(0, 0, 800, 600), Rect(200, 150, 600, 450)},
      {"the view's own offset", 2000, 1000, Rect(6, 92, 806, 592), Rect(6, 142, 806, 542)},
      {"no picture: the view", 0, 0, Rect(6, 92, 806, 592), Rect(6, 92, 806, 592)},
  };
  // Only geometry is asked of the canvas here, so the model does without a device list.
  CEmapModel model(nullptr);
  CEmapCanvas canvas(&model);
  for (const Case& c : cases) {
    canvas.SetViewRect(c.view);
    canvas.SetPictureSize(c.w, c.h);
    EXPECT_EQ(Str(canvas.FittedRect()), Str(c.want)) << c.what;
    const RECT f = canvas.FittedRect();
    // The case without a picture has height 0 and no ratio to compare.
    if (c.w > 0) {
      EXPECT_NEAR(static_cast<double>(f.right - f.left) / (f.bottom - f.top), static_cast<double>(c.w) / c.h, 0.01)
          << c.what << ": the aspect ratio is kept";
    }
  }
}

TEST(EmapViewCone, EdgesTurningAndTheTriangleItIsHitOn) {
  // Centre (100,100), radius 150, direction 0 and spread 45 degrees. The first edge ends at 100 +
  // 150; the second, at 45 degrees, 150 * 0.7071 = 106 px right of and below the centre.
  CViewCone cone(100, 100, 150, 0, 45);
  EXPECT_EQ(Str(cone.FirstEdge()), "(250,100)");
  EXPECT_EQ(Str(cone.SecondEdge()), Str(POINT{100 + 106, 100 + 106}));
  EXPECT_EQ(Str(cone.BoundingSquare()), "{-50,-50,250,250}");
  // Clockwise from three o'clock as the window's y grows downwards; the middle of the cone
  // goes to the point, so the cone starts half its spread before it.
  struct Turn {
    const char* what;
    POINT to;
    int32_t direction;
  } turns[] = {{"right", {300, 100}, 338}, {"straight below", {100, 300}, 90 - 45 / 2},
               {"left", {0, 100}, 158},    {"straight above", {100, 0}, 248},
               {"below right", {200, 200}, 23}};
  for (const Turn& t : turns) {
    cone.RotateTo(t.to);
    EXPECT_EQ(cone.GetDirection(), t.direction) << t.what;
    // Wherever it turned, the point it was turned to lies inside it (along its middle).
    const POINT half{100 + (t.to.x - 100) / 2, 100 + (t.to.y - 100) / 2};
    // Halfway to the point is at most 100 px from the centre, well within the triangle, whose far
    // side is about 138 px away along the middle.
    EXPECT_TRUE(cone.HitTest(half)) << t.what;
    // The same distance on the other side of the centre, which catches a cone turned by 180
    // degrees.
    EXPECT_FALSE(cone.HitTest(POINT{100 - (t.to.x - 100) / 2, 100 - (t.to.y - 100) / 2})) << t.what << ": behind";
  }
  cone.SetGeometry(100, 100, 150, 0, 45);
  EXPECT_FALSE(cone.HitTest(POINT{245, 160})) << "inside the arc but outside the triangle";
  // Moving shifts the centre and keeps radius, direction and spread, so both results are those of
  // the start plus (100,200).
  cone.MoveTo(200, 300);
  EXPECT_EQ(Str(cone.FirstEdge()), "(350,300)");
  EXPECT_EQ(Str(cone.BoundingSquare()), "{50,150,350,450}");
}

// The address has to be a bare host: a scheme, port, path, user, query, fragment or inner space
// refuses it whole rather than being cut off. Blanks around it are trimmed.
TEST(EmapAddresses, OnlyAPlainHostBecomesAWebPage) {
  struct Case {
    std::u16string address;
    const char* want;  // empty: refused
  } cases[] = {
      {u"10.0.0.5", "http://10.0.0.5/"},     {u" cam-7.local ", "http://cam-7.local/"},
      {u"", ""},                             {u"10.0.0.5/admin", ""},
      {u"10.0.0.5:8080", ""},                {u"user@10.0.0.5", ""},
      {u"10.0.0.5?x=1", ""},                 {u"a b", ""},
      {u"evil.example#frag", ""},            {u"http://10.0.0.5", ""},
  };
  for (const Case& c : cases) {
    const QUrl url = WebPageUrl(c.address);
    // A refused address comes back as an invalid QUrl, compared here as an empty text.
    EXPECT_EQ(url.isValid() ? url.toString().toStdString() : std::string(), c.want)
        << QString::fromStdU16String(c.address).toStdString();
  }
}

// A camera's name stands between its channel and its address in the menu and the balloon: a
// name that runs right to left, or holds a direction control, must not turn the address around.
TEST(EmapTexts, ANameThatTurnsTextIsIsolatedFromItsChannelAndAddress) {
  struct Case {
    std::u16string name;
    std::u16string item, balloon;
  } cases[] = {
      {u"Gate", u" CH05 - Gate [10.0.0.5]", u" CH05 - Gate "},
      {u"<b>Gate</b>", u" CH05 - <b>Gate</b> [10.0.0.5]", u" CH05 - <b>Gate</b> "},  // shown as it is
      {u"Yard \u202Egpj.exe", u" CH05 - \u2068Yard gpj.exe\u2069 [10.0.0.5]", u" CH05 - \u2068Yard gpj.exe\u2069 "},
      {u"\u05E9\u05E2\u05E8", u" CH05 - \u2068\u05E9\u05E2\u05E8\u2069 [10.0.0.5]", u" CH05 - \u2068\u05E9\u05E2\u05E8\u2069 "},
  };
  for (const Case& c : cases) {
    // A fresh record for each case: copy writes no terminator, so a reused one would keep the tail
    // of a longer name before it.
    DeviceRecord device;
    c.name.copy(device.row.sName, c.name.size());
    std::u16string(u"10.0.0.5").copy(device.row.sIp, 8);
    device.row.iChlId = 5;
    EmapCamera camera;
    camera.name = c.name;
    camera.channelId = 5;
    const std::string what = QString::fromStdU16String(c.name).toStdString();
    // The third name loses its override character (U+202E) and is wrapped in U+2068 and U+2069;
    // the Hebrew one is only wrapped. The plain names get no marks, and channel 5 is written with
    // two digits.
    EXPECT_EQ(QString::fromStdU16String(CMenuIpCam::ItemText(device)), QString::fromStdU16String(c.item)) << what;
    EXPECT_EQ(BalloonText(camera), QString::fromStdU16String(c.balloon)) << what;
  }
}

// Only "plan.png" is used as given. The rest are empty, hold a slash or a backslash, or are "..",
// and become the default name. Just the text of the path is compared, so /data need not exist.
TEST(EmapMapFile, TheSettingNamesAFileInsideTheDataFolderOnly) {
  struct Case {
    std::u16string name;
    const char* want;
  } cases[] = {{u"plan.png", "/data/plan.png"},       {u"", "/data/emap_bk_img.jpg"},
               {u"../../etc/x", "/data/emap_bk_img.jpg"}, {u"/etc/passwd", "/data/emap_bk_img.jpg"},
               {u"..", "/data/emap_bk_img.jpg"},       {u"a\\b.jpg", "/data/emap_bk_img.jpg"}};
  for (const Case& c : cases)
    EXPECT_EQ(MapFilePath("/data", c.name).toStdString(), c.want) << QString::fromStdU16String(c.name).toStdString();
}

// ---------------------------------------------------------------- over the settings database

class EmapModelTest : public storage_test::StorageTest {
 protected:
  // The rows are written before LoadAll, which reads the device list from them. Group 3 is marked
  // deleted while its device 3 is not, and group 4 has no devices, so the menu tests cover both.
  // The view and picture sizes draw the map at 0.4 in {0,50,800,450}; the window points in the
  // tests below are worked out from that.
  void SetUp() override {
    StorageTest::SetUp();
    Sql("insert into DevGroup (iInd, sName) values (2, 'Yard'), (3, 'Gone'), (4, 'Empty');"
        "update DevGroup set bDel = 1 where iInd = 3;"
        "insert into Device (iInd, iIndDeviceGroup, sName, sIp, iIndHttpApiType, iChlId) values"
        " (1, 1, 'Gate', '10.0.0.5', 4, 5), (2, 2, 'Shed & <b>Co</b>', '10.0.0.6', 4, 6),"
        " (3, 3, 'Old', '10.0.0.7', 4, 7), (4, 1, 'Door', '10.0.0.8', 4, 8);");
    ASSERT_EQ(devices.LoadAll(), S_OK);
    canvas.SetViewRect(Rect(0, 0, 800, 500));
    canvas.SetPictureSize(2000, 1000);
  }
  std::string Sql(const std::string& sql) { return storage_test::Sqlite3(dbPath, sql); }
  std::string Rows() { return Sql("select iIndDevice, iCenterX, iCenterY, iDirection from EmapDevice order by iInd;"); }
  // The cameras the menu offers, by their texts, group by group.
  std::vector<std::string> Offered() {
    CMenuIpCam menu;
    EXPECT_TRUE(menu.Build(devices));
    std::vector<std::string> out;
    for (const auto& g : menu.Groups()) {
      std::string line = QString::fromStdU16String(g.name).toStdString() + ":";
      for (const auto& i : g.items) line += QString::fromStdU16String(i.text).toStdString() + ";";
      out.push_back(line);
    }
    return out;
  }
  // Places a device as the menu does, at a window point.
  int32_t PlaceAt(int32_t group, int32_t device, POINT window) {
    CMenuIpCam menu;
    EXPECT_TRUE(menu.Build(devices));
    return model.Place(menu, CMenuIpCam::Command(group, device), canvas.ToMap(window));
  }

  // The order matters: the model is given the address of the device list and the canvas that of
  // the model, and they are destroyed in reverse.
  CDeviceDataMgr devices{nullptr};
  CEmapModel model{&devices};
  CEmapCanvas canvas{&model};
};

TEST_F(EmapModelTest, APlacedCameraIsStoredAtItsClickAndLeavesTheMenu) {
  EXPECT_EQ(Offered(), (std::vector<std::string>{"Default: CH05 - Gate [10.0.0.5]; CH08 - Door [10.0.0.8];",
                                                 "Yard: CH06 - Shed & <b>Co</b> [10.0.0.6];", "Empty:"}))
      << "a deleted group and its cameras are not offered; names stay as they are";
  // The picture (2000 x 1000) is drawn 800 x 400 from y 50: its pixel (500, 250) is at (200, 150).
  const int32_t gate = PlaceAt(1, 1, POINT{200, 150});
  ASSERT_EQ(gate, 0);
  // 200 / 800 and (150 - 50) / 400 are both 0.25, which is 2500 of the 10,000 units a side of the
  // map has.
  EXPECT_EQ(Rows(), "1|2500|2500|0\n") << "map coordinates: a quarter across, a quarter down";
  EXPECT_EQ(model.Cameras()[0].objectId, kFirstObjectId);
  EXPECT_EQ(Offered()[0], "Default: CH08 - Door [10.0.0.8];") << "the placed camera left the menu";

  struct Refused {
    const char* what;
    int32_t group, device;
  } refused[] = {{"placed already", 1, 1}, {"a group the menu does not have", 3, 3},
                 {"a device the list does not have", 1, 99}, {"no group", 0, 4}};
  // A refusal must come back as -1 and also leave the table alone, which the check after the loop
  // covers.
  for (const Refused& r : refused) EXPECT_EQ(PlaceAt(r.group, r.device, POINT{400, 250}), -1) << r.what;
  EXPECT_EQ(Rows(), "1|2500|2500|0\n") << "nothing else was stored";
}

// Positions are stored as shares of the picture, so a camera must come back on the same spot of
// the plan whatever the view or the picture's resolution.
TEST_F(EmapModelTest, PlacementsStayOnTheirSpotWhenTheWindowOrThePictureChangesSize) {
  // Picture pixels the operator clicks on, in an 800 x 500 area, one per camera; the picture
  // is drawn at 0.4 from y 50.
  const POINT clicks[] = {{200, 150}, {720, 410}, {493, 360}};
  const int32_t cameras[][2] = {{1, 1}, {2, 2}, {1, 4}};  // group, device
  // The clicks stand for the picture's pixels (500,250), (1800,900) and (1232.5,775).
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(PlaceAt(cameras[i][0], cameras[i][1], clicks[i]), static_cast<int32_t>(i));
  struct Size {
    const char* what;
    RECT view;
    int32_t w, h;
  } sizes[] = {{"a bigger window", Rect(6, 92, 1594, 894), 2000, 1000},
               {"a narrow window", Rect(0, 0, 500, 900), 2000, 1000},
               {"the same plan at twice the size", Rect(0, 0, 800, 500), 4000, 2000}};
  for (const Size& z : sizes) {
    canvas.SetViewRect(z.view);
    canvas.SetPictureSize(z.w, z.h);
    const RECT f = canvas.FittedRect();
    // Measured against 2000 for the doubled plan too, because px and py below are pixels of the
    // first picture. The bigger window is 1588 px wide, giving 0.794, so the first camera belongs
    // at x = 6 + 500 * 0.794 = 403.
    const double scale = static_cast<double>(f.right - f.left) / 2000;
    for (size_t i = 0; i < model.Cameras().size(); ++i) {
      const POINT at = canvas.ToWindow(model.Cameras()[i]);
      const double px = clicks[i].x / 0.4, py = (clicks[i].y - 50) / 0.4;  // the picture's pixel
      // One pixel of tolerance for the rounding to map units and back to window pixels.
      EXPECT_NEAR(at.x, f.left + px * scale, 1.0) << z.what << ", camera " << i;
      EXPECT_NEAR(at.y, f.top + py * scale, 1.0) << z.what << ", camera " << i;
    }
  }
}

TEST_F(EmapModelTest, DeleteAndRemoveAllEmptyTheRowsAndAFailedDeleteKeepsTheCamera) {
  ASSERT_EQ(PlaceAt(1, 1, POINT{100, 100}), 0);
  ASSERT_EQ(PlaceAt(2, 2, POINT{200, 200}), 1);
  ASSERT_EQ(PlaceAt(1, 4, POINT{300, 300}), 2);
  std::vector<int32_t> told;
  // Notes the devices in the order their removal is announced; the last check of this test reads
  // it.
  model.onRemoving = [&](const EmapCamera& c) { told.push_back(c.device); };

  // Delete takes the index in the model, not the device: index 1 is device 2, placed second.
  EXPECT_EQ(model.Delete(1), S_OK);
  EXPECT_EQ(Sql("select iIndDevice from EmapDevice order by iInd;"), "1\n4\n");
  EXPECT_EQ(told, std::vector<int32_t>{2});
  EXPECT_EQ(Offered()[1], "Yard: CH06 - Shed & <b>Co</b> [10.0.0.6];") << "deleted, it is offered again";
  // Two cameras are left, so index 7 is out of range.
  EXPECT_EQ(model.Delete(7), CEmapModel::kErrNotFound);

  // With ids 150 and 152 held, the next camera gets 153: the search starts at 150 + 2.
  EXPECT_EQ(model.Cameras()[0].objectId, 150);
  EXPECT_EQ(model.Cameras()[1].objectId, 152);
  // 151, set free by the delete above, is passed over although no camera holds it.
  EXPECT_EQ(model.NextObjectId(), 153);

  // A row that cannot be deleted keeps its camera.
  Sql("create trigger keep before delete on EmapDevice begin select raise(abort, 'kept'); end;");
  EXPECT_EQ(model.Delete(0), E_FAIL);
  EXPECT_FALSE(model.RemoveAll());
  EXPECT_EQ(model.Cameras().size(), 2u);
  EXPECT_EQ(Sql("select count(*) from EmapDevice;"), "2\n");

  Sql("drop trigger keep;");
  EXPECT_TRUE(model.RemoveAll());
  EXPECT_TRUE(model.Cameras().empty());
  EXPECT_EQ(Sql("select count(*) from EmapDevice;"), "0\n");
  // The failed attempts announced nothing, and RemoveAll went from the last camera to the first:
  // 4, then 1.
  EXPECT_EQ(told, (std::vector<int32_t>{2, 4, 1}));
}

// Of the four rows the second names a device that does not exist and the fourth repeats device 1,
// so two cameras are loaded.
TEST_F(EmapModelTest, LoadingSkipsRowsOfDevicesThatAreGone) {
  Sql("insert into EmapDevice (iInd, iIndDevice, iCenterX, iCenterY, iDirection) values"
      " (1, 1, 2500, 5000, 90), (2, 99, 10, 10, 0), (3, 2, 20000, -5, 300), (4, 1, 1, 1, 1);");
  ASSERT_EQ(model.Load(), 2);
  const EmapCamera& gate = model.Cameras()[0];
  EXPECT_EQ(gate.emapId, 1);
  EXPECT_EQ(gate.direction, 90);
  EXPECT_EQ(QString::fromStdU16String(gate.name), "Gate");
  EXPECT_EQ(gate.channelId, 5);
  EXPECT_EQ(BalloonText(gate), " CH05 - Gate ");
  const EmapCamera& shed = model.Cameras()[1];
  // Object ids follow the order of the cameras kept, not the row numbers: row 3 is the second
  // camera and gets 151.
  EXPECT_EQ(shed.objectId, 151);
  // The stored 20000 and -5 lie off the map and are brought to its nearest edges, 10,000 and 0.
  EXPECT_EQ(shed.centerX, kMapUnits) << "kept on the map";
  EXPECT_EQ(shed.centerY, 0);
}

TEST_F(EmapModelTest, ACameraRemovedFromTheClientLeavesTheMapAndItsRowGoes) {
  ASSERT_EQ(PlaceAt(1, 1, POINT{100, 100}), 0);
  ASSERT_EQ(PlaceAt(2, 2, POINT{200, 200}), 1);
  // From here the device list passes its events on to the model; without it the events below would
  // not reach the cameras.
  devices.AddObserver(&model);
  std::vector<int32_t> told;
  model.onRemoving = [&](const EmapCamera& c) { told.push_back(c.device); };

  // The row is changed before the event is sent, since the event carries only the device's number
  // and the new name and address must come from the database.
  Sql("update Device set sName = 'Front gate', sIp = '10.0.0.9' where iInd = 1;");
  ASSERT_EQ(devices.HandleDeviceEvent(nullptr, kDevUpdated, 1, 0, 0), S_OK);
  EXPECT_EQ(BalloonText(model.Cameras()[0]), " CH05 - Front gate ");
  EXPECT_EQ(QString::fromStdU16String(model.Cameras()[0].address), "10.0.0.9");

  // The event takes the address of these two numbers as an integer, so they must live until the
  // call returns.
  int32_t pair[2] = {1, 1};
  ASSERT_EQ(devices.HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uintptr_t>(pair), 0, 0), S_OK);
  EXPECT_EQ(told, std::vector<int32_t>{1});
  ASSERT_EQ(model.Cameras().size(), 1u);
  EXPECT_EQ(model.Cameras()[0].device, 2);
  EXPECT_EQ(Sql("select iIndDevice from EmapDevice;"), "2\n");
  // The model is destroyed before the device list, which must not be left with its address.
  devices.RemoveObserver(&model);
}

// ---------------------------------------------------------------- the pointer

class EmapPointerTest : public EmapModelTest {
 protected:
  // Gate is placed first and so has index 0, Shed index 1; the accessors below count on it. Their
  // window centres (200,150) and (600,350) are stored as 2500, 2500 and 7500, 7500.
  void SetUp() override {
    EmapModelTest::SetUp();
    ASSERT_EQ(PlaceAt(1, 1, POINT{200, 150}), 0);
    ASSERT_EQ(PlaceAt(2, 2, POINT{600, 350}), 1);
  }
  // A reference into the model, fetched anew at each use, so a check after a pointer move sees the
  // camera's present state.
  const EmapCamera& Gate() { return model.Cameras()[0]; }
  const EmapCamera& Shed() { return model.Cameras()[1]; }
};

TEST_F(EmapPointerTest, HoveringAnIconShowsItsBalloonAndButtonsAndLeavingHidesThem) {
  const RECT icon = canvas.IconRect(Gate());
  // The icon is 32 x 32 px around the camera's centre (200,150).
  EXPECT_EQ(Str(icon), "{184,134,216,166}");
  Reaction r = canvas.OnMouseMove(Centre(icon));
  EXPECT_EQ(r.balloon, Reaction::Balloon::kShow);
  EXPECT_EQ(r.balloonObject, Gate().objectId);
  EXPECT_EQ(Str(r.balloonAt), "(200,166)") << "at the icon's bottom centre";
  EXPECT_TRUE(Gate().expanded);
  // The icon's states as these tests see them: 0 at rest, 1 pressed, 2 with the pointer on it.
  EXPECT_EQ(Gate().iconState, 2);

  // Up into the band and onto each button: the balloon stays, the button under the pointer lights.
  struct Step {
    int32_t action;
    Part part;
  } steps[] = {{kActionDelete, Part::kDelete}, {kActionLive, Part::kLive}, {kActionWeb, Part::kWeb}};
  for (const Step& s : steps) {
    // The buttons can be hit only while the camera is expanded, so the move onto the icon above
    // has to come first.
    const POINT on = Centre(canvas.ButtonRect(Gate(), s.action));
    EXPECT_EQ(canvas.HitTest(on).part, s.part);
    r = canvas.OnMouseMove(on);
    EXPECT_EQ(r.balloon, Reaction::Balloon::kKeep);
    EXPECT_EQ(Gate().hotButton, s.action);
  }
  // `r` is from the last step, where the light went from the live button to the web button.
  EXPECT_TRUE(r.repaint);
  // The band is the hovered camera's only: another camera's band does not catch the pointer.
  EXPECT_EQ(canvas.HitTest(Centre(canvas.ButtonRect(Shed(), kActionLive))).index, -1);

  // (700,60) is clear of both cameras: Gate's cone ends at x = 350, and Shed's opens downwards
  // from y = 350.
  r = canvas.OnMouseMove(POINT{700, 60});
  EXPECT_EQ(r.balloon, Reaction::Balloon::kHide);
  EXPECT_TRUE(r.repaint);
  EXPECT_FALSE(Gate().expanded);
  EXPECT_EQ(Gate().iconState, 0);
  EXPECT_EQ(canvas.HoveredObject(), 0);
  r = canvas.OnMouseMove(POINT{701, 60});
  EXPECT_FALSE(r.repaint) << "nothing hovered, nothing to paint";
}

// The pointer goes from one camera to another in a single move, with no empty spot in between, so
// that one call has to clear the old hover and set the new one.
TEST_F(EmapPointerTest, FromOneCameraConeStraightOntoAnotherCameraIconClearsTheCone) {
  // Gate's cone (direction 0) reaches 150 px to the right of its centre.
  Reaction r = canvas.OnMouseMove(POINT{300, 160});
  ASSERT_EQ(canvas.HitTest(POINT{300, 160}).part, Part::kCone);
  EXPECT_TRUE(Gate().coneLit);
  EXPECT_NE(r.balloon, Reaction::Balloon::kShow) << "a cone has no balloon";
  r = canvas.OnMouseMove(Centre(canvas.IconRect(Shed())));
  EXPECT_FALSE(Gate().coneLit);
  EXPECT_EQ(Shed().iconState, 2);
  EXPECT_EQ(r.balloonObject, Shed().objectId);
}

TEST_F(EmapPointerTest, DraggingTheIconMovesTheCameraAndStoresItTurningTheConeStoresItsDirection) {
  const POINT start = Centre(canvas.IconRect(Gate()));
  // The hover comes before the press, as it does with a real pointer.
  canvas.OnMouseMove(start);
  // Pressed 5 px right of and 3 below the centre. The drag keeps that offset, so letting go at
  // (405,253) puts the centre at (400,250).
  Reaction r = canvas.OnLButtonDown(POINT{start.x + 5, start.y + 3});
  EXPECT_EQ(r.cursor, Reaction::Cursor::kHand);
  EXPECT_TRUE(r.confine);
  EXPECT_EQ(Gate().iconState, 1);
  canvas.OnMouseMove(POINT{405, 253});
  r = canvas.OnLButtonUp(POINT{405, 253});
  EXPECT_TRUE(r.release);
  EXPECT_EQ(r.cursor, Reaction::Cursor::kArrow);
  EXPECT_EQ(Str(canvas.ToWindow(Gate())), "(400,250)") << "the grab point stays under the pointer";
  // 400 / 800 and (250 - 50) / 400 are both a half, hence 5000 and 5000. The direction stays 0,
  // since a drag does not turn the cone.
  EXPECT_EQ(Rows(), "1|5000|5000|0\n2|7500|7500|0\n");

  // Against the left edge the icon stops with its left side 16 px in from the view's.
  canvas.OnMouseMove(POINT{400, 250});
  canvas.OnLButtonDown(POINT{400, 250});
  // The pointer may leave the view while dragging; the camera may not. The icon's left side stops
  // at 16, so the centre is at x = 32.
  canvas.OnMouseMove(POINT{-50, 250});
  canvas.OnLButtonUp(POINT{-50, 250});
  EXPECT_EQ(canvas.IconRect(Gate()).left, canvas.ViewRect().left + 16);

  // The cone turned towards a point straight below its centre.
  const POINT centre = canvas.ToWindow(Gate());
  // Taken from the camera's new place. The point is again about 6 degrees into the cone, still at
  // direction 0, and clear of the icon.
  const POINT onCone{centre.x + 100, centre.y + 10};
  canvas.OnMouseMove(onCone);
  ASSERT_TRUE(Gate().coneLit);
  r = canvas.OnLButtonDown(onCone);
  EXPECT_TRUE(canvas.Turning());
  canvas.OnMouseMove(POINT{centre.x, centre.y + 120});
  r = canvas.OnLButtonUp(POINT{centre.x, centre.y + 120});
  EXPECT_FALSE(r.release) << "a turn never held the pointer";
  // Straight below is 90 degrees; less half the spread in whole numbers, 22, that is the 68
  // stored.
  EXPECT_EQ(Gate().direction, 90 - CViewCone::kSpread / 2);
  EXPECT_EQ(Sql("select iDirection from EmapDevice where iIndDevice = 1;"), "68\n");
}

TEST_F(EmapPointerTest, AButtonActsWhenPressedAndReleasedOnItAndAFailedStoreTakesTheDragBack) {
  // The buttons appear with the hover over the icon; only then can the pointer move on to one of
  // them.
  canvas.OnMouseMove(Centre(canvas.IconRect(Gate())));
  const POINT live = Centre(canvas.ButtonRect(Gate(), kActionLive));
  const POINT web = Centre(canvas.ButtonRect(Gate(), kActionWeb));
  canvas.OnMouseMove(live);
  canvas.OnLButtonDown(live);
  Reaction r = canvas.OnLButtonUp(live);
  EXPECT_EQ(r.action, kActionLive);
  EXPECT_EQ(r.actionObject, Gate().objectId);
  // The second press starts on the live button and ends on the web button, so neither may act.
  canvas.OnLButtonDown(live);
  canvas.OnMouseMove(web);
  r = canvas.OnLButtonUp(web);
  EXPECT_EQ(r.action, 0) << "pressed on one button, let go on another";
  EXPECT_EQ(canvas.DraggedObject(), 0) << "a button press drags nothing";

  // With this trigger each update of a placement fails, so the release at the end of the drag
  // cannot store the new spot.
  Sql("create trigger keep before update on EmapDevice begin select raise(abort, 'kept'); end;");
  const POINT start = Centre(canvas.IconRect(Gate()));
  canvas.OnMouseMove(start);
  canvas.OnLButtonDown(start);
  canvas.OnMouseMove(POINT{500, 400});
  r = canvas.OnLButtonUp(POINT{500, 400});
  EXPECT_TRUE(r.storeFailed);
  // Both the camera on the window and its row must be back at the start: (200,150), or 2500 and
  // 2500.
  EXPECT_EQ(Str(canvas.ToWindow(Gate())), Str(start)) << "shown where it is stored";
  EXPECT_EQ(Rows(), "1|2500|2500|0\n2|7500|7500|0\n");
}

// ---------------------------------------------------------------- the map picture's file

class EmapPictureTest : public ::testing::Test {
 protected:
  // The format is passed on its own, so the file's content does not depend on its name. Returns
  // the full path.
  std::string Write(const std::string& name, const QImage& image, const char* format) {
    const std::string path = dir / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path), format));
    return path;
  }
  // A file that cannot be opened gives an empty array, the same as an empty file.
  static QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  testsupport::TempDir dir;
};

TEST_F(EmapPictureTest, TheDefaultMapIsWrittenWhenThereIsNoneAndAChosenPictureReplacesItOnlyWhenItReads) {
  const QString map = QString::fromStdString(dir / "emap_bk_img.jpg");
  // No file is there yet, so this call writes the default and reads it back through the reader
  // process.
  const QImage first = LoadMapPicture(map).image;
  ASSERT_FALSE(first.isNull()) << "the default floor plan";
  EXPECT_EQ(first.size(), QSize(1024, 640));
  const QByteArray defaultBytes = Bytes(map);

  // A PNG under the map's ".jpg" name is read by its content.
  QImage plan(2000, 1000, QImage::Format_RGB32);
  plan.fill(Qt::darkCyan);
  const std::string png = Write("plan.png", plan, "PNG");
  QImage got;
  EXPECT_EQ(ReplaceMapPicture(QString::fromStdString(png), map, &got), Replace::kDone);
  EXPECT_EQ(got.size(), QSize(2000, 1000));
  // The chosen file's bytes are stored as they are, not encoded again as a JPEG to suit the name.
  EXPECT_EQ(Bytes(map), Bytes(QString::fromStdString(png)));
  EXPECT_EQ(LoadMapPicture(map).image.size(), QSize(2000, 1000));

  struct Bad {
    const char* what;
    std::string path;
  } bad[] = {{"not a picture", dir / "notes.jpg"}, {"missing", dir / "none.png"}, {"empty", dir / "empty.png"}};
  {
    // The inner block closes both files, so their content is on disk before it is read. Opening
    // empty.png creates it with no bytes; none.png is not created at all.
    QFile notes(QString::fromStdString(dir / "notes.jpg"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("<html>not a picture</html>");
    QFile empty(QString::fromStdString(dir / "empty.png"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  }
  const QByteArray before = Bytes(map);
  for (const Bad& b : bad) {
    // Three ways to the same outcome: the reader turns down the text, while the missing and the
    // empty file already stop at the byte check.
    EXPECT_EQ(ReplaceMapPicture(QString::fromStdString(b.path), map, &got), Replace::kUnreadable) << b.what;
    EXPECT_EQ(Bytes(map), before) << b.what << ": the old map stays";
  }
  // Shows that the map compared in the loop was the chosen plan and not the default.
  EXPECT_NE(before, defaultBytes);

  // A map file that cannot be written keeps the old map too.
  // (A folder that is no folder: also as root, nothing can be written into it.)
  const QString locked = QString::fromStdString(dir / "notes.jpg") + "/map.jpg";
  EXPECT_EQ(ReplaceMapPicture(QString::fromStdString(png), locked, &got), Replace::kNotStored);
}

// 9000 x 300 is 2,700,000 pixels, far below the pixel bound; only the side is too long. Scaled by
// 8192 / 9000 the height comes to 273.
TEST_F(EmapPictureTest, AHugePictureIsReadSmallerWithItsShape) {
  QImage wide(9000, 300, QImage::Format_RGB32);
  wide.fill(Qt::gray);
  const std::string path = Write("wide.png", wide, "PNG");
  const QImage read = ReadMapPicture(QString::fromStdString(path)).image;
  EXPECT_EQ(read.width(), kMaxMapSide);
  EXPECT_NEAR(read.height(), 300.0 * kMaxMapSide / 9000, 1.0);
}

// Pictures over the pixel bound or the time bound are not read, and say so; a reading no longer
// waited for stops at once; an ordinary picture still reads.
TEST_F(EmapPictureTest, PicturesOverThePixelOrTimeBoundAreGivenUp) {
  // 900,000,000 pixels against a bound of 67,108,864. The reader compares the size in the header,
  // and a PNG is not among the formats it may decode smaller, so it ends before reading pixels.
  testsupport::WriteFile(dir / "huge.png", emaptest::DeclaredPng(30000, 30000));
  testsupport::WriteFile(dir / "slow.svg", emaptest::SlowDrawing(200 * 1024));
  QImage small(640, 480, QImage::Format_RGB32);
  small.fill(Qt::darkCyan);
  const std::string ordinary = Write("ordinary.png", small, "PNG");
  // Two seconds of processor for the reader, and eight on the clock as Decode counts it.
  constexpr int kLimitMs = 2000;
  struct Case {
    const char* what;
    std::string path;
    Decoded outcome;
  } cases[] = {
      {"30,000 x 30,000 pixels", dir / "huge.png", Decoded::kTooLarge},
      {"a drawing too slow to draw", dir / "slow.svg", Decoded::kTooLarge},
      {"an ordinary plan", ordinary, Decoded::kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The short limit is for the pictures meant to fail; the ordinary one gets the full bound, so
    // a slow machine does not fail it.
    const Reading r = ReadMapPicture(QString::fromStdString(c.path), nullptr, c.outcome == Decoded::kDone ? kMaxDecodeMs : kLimitMs);
    EXPECT_EQ(int(r.outcome), int(c.outcome));
    EXPECT_EQ(r.image.isNull(), c.outcome != Decoded::kDone);
  }
  // A pixel's colour, and not only the size, must survive the way through the temporary file.
  EXPECT_EQ(ReadMapPicture(QString::fromStdString(ordinary)).image.pixelColor(10, 10), QColor(Qt::darkCyan));
  // A chosen picture over a bound leaves the map as it was.
  const QString map = QString::fromStdString(dir / "emap_bk_img.jpg");
  // Without a picture to fill in, the file is still replaced.
  ASSERT_EQ(ReplaceMapPicture(QString::fromStdString(ordinary), map, nullptr), Replace::kDone);
  QImage got;
  EXPECT_EQ(ReplaceMapPicture(QString::fromStdString(dir / "huge.png"), map, &got), Replace::kTooLarge);
  EXPECT_EQ(Bytes(map), Bytes(QString::fromStdString(ordinary)));

  // Cancelled while the drawing is drawn: the reading ends long before its time bound.
  std::atomic<bool> cancel{false};
  // Set from a second thread, because ReadMapPicture blocks this one. The 300 ms let the reader
  // start and get to work.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  const testsupport::WorkStopwatch reading;  // a loaded machine's wait for a processor not counted
  // Read with the full 15 s limit, so an early end can only come from the cancel.
  const Reading r = ReadMapPicture(QString::fromStdString(dir / "slow.svg"), &cancel);
  // Joined before the checks: the thread refers to `cancel`, which must outlive it.
  canceller.join();
  EXPECT_EQ(int(r.outcome), int(Decoded::kCancelled));
  // Below 7500 ms, where the time bound would have needed 15 s of processor.
  EXPECT_LT(reading.ElapsedMs(), kMaxDecodeMs / 2);
}

}  // namespace
