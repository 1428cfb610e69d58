// The e-map window through Qt's input path over a seeded settings database: it opens over the
// main window and gives it back, a right click places a camera, hovering shows the balloon and
// the three buttons (live pop-up, web page, delete), the editor takes a new map picture or
// refuses one it cannot read, and a camera removed from the client leaves the map. Pictures of
// the window are kept in the three languages ($TRELO_SHOTS_DIR).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <filesystem>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/BalloonMsg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapConfig.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/EmapWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/emap/tests/map_pictures.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/recording_host.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/gui/style.h"
#include "platform/gui/theme.h"
#include "platform/win/testing/pump.h"
#include "tests/support/processor_wait.h"
#include "tests/support/test_support.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

using namespace emap;
using testing_pump::PumpUntil;

namespace {

// RECT keeps right and bottom one past the edge, and the halves drop any remainder: left 10 and
// right 43 give x = 26. The tests aim the pointer at this point, so it has to fall inside the icon
// or button measured.
QPoint Centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
using layout::Text;

// The client's languages, each with the tag its screenshots are named by.
const struct {
  gui::Language language;
  const char* tag;
} kLanguages[] = {{gui::Language::English, "en"},
                  {gui::Language::SimplifiedChinese, "zh_CN"},
                  {gui::Language::TraditionalChinese, "zh_TW"}};

// Each test seeds EmapDevice rows first and then calls Open, which makes the window load them.
// Input goes to the window as mouse and key events, and results are read back from the model, the
// database file and the recording host.
class EmapWindowTest : public storage_test::StorageTest {
 protected:
  // The order matters: the base class runs first because Sql needs its database path, and the
  // devices are inserted before LoadAll so that the device manager finds them.
  void SetUp() override {
    StorageTest::SetUp();
    // The application object outlives a single test, so the client's style is applied once per
    // process and the flag is static.
    static bool styled = false;
    if (!styled) gui::ApplyClientDefaults(*qApp);
    styled = true;
    // The channel ids 5 and 6 come back as CH05 and CH06 in the camera menu. The second name
    // carries an ampersand and markup, so a menu that interpreted either would show a different
    // text.
    Sql("insert into DevGroup (iInd, sName) values (2, 'Yard');"
        "insert into Device (iInd, iIndDeviceGroup, sName, sIp, iIndHttpApiType, iChlId) values"
        " (1, 1, 'Gate', '10.0.0.5', 4, 5), (2, 2, 'Shed & <b>Co</b>', '10.0.0.6', 4, 6);");
    ASSERT_EQ(devices.LoadAll(), S_OK);
    host = std::make_unique<live_test::RecordingHost>(&devices);
    // A nonzero channel that sounds before the map opens, so that a test can tell silence (0) from
    // the sound being given back (5).
    host->audible = 5;
    // The host's window stays hidden: on Qt's offscreen screen a window under the map would take
    // the pointer's synthetic moves from it.
    mainWindow = new QWidget(&hostWindow);
    // No file is written here, so a test that leaves the path alone gets the default floor plan
    // when the window opens.
    mapPath = QString::fromStdString(folder.file("home/emap_bk_img.jpg"));
  }
  // The window holds plain pointers to the managers and the host, and its callback writes to
  // closedWith, which is declared after it and so would be destroyed before it. Resetting it here
  // ends it while all of these still exist.
  void TearDown() override {
    map.reset();
    StorageTest::TearDown();
  }
  // Goes to the database file by its path instead of through the client's objects, so a check sees
  // what was really stored. Rows come back one to a line with '|' between the columns, as in
  // "5000|5000\n".
  std::string Sql(const std::string& sql) { return storage_test::Sqlite3(dbPath, sql); }
  // The window opened as the main window's button opens it, its map read (waitForMap) or not yet.
  void Open(bool waitForMap = true) {
    EmapContext c;
    c.devices = &devices;
    c.live = host.get();
    c.monitors = &monitors;
    c.mapPath = mapPath;
    map = std::make_unique<CdEmap>(c);
    map->Initialize(mainWindow);
    // Set before the window is shown, so that a close at any later moment is recorded.
    map->onClosed = [this](int32_t tool) { closedWith.push_back(tool); };
    map->ShowOnMonitor(true, CdEmap::kApplication);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map.get()));
    // Busy covers both reading the picture and scaling it on a worker; without this wait, the
    // canvas and picture sizes could be measured too early.
    if (waitForMap) {
      ASSERT_TRUE(PumpUntil([&] { return !map->Busy(); }, 20000));
    }
  }
  // Null when the device is not on the map. The camera is looked up afresh on each call, so tests
  // call this again after a change instead of keeping a pointer into the model's list.
  const EmapCamera* Camera(int32_t device) {
    const int32_t i = map->Model().IndexOfDevice(device);
    return i < 0 ? nullptr : &map->Model().Cameras()[static_cast<size_t>(i)];
  }
  // The device must be on the map, since the result of Camera is used unchecked here and in
  // ButtonOf.
  QPoint IconOf(int32_t device) { return Centre(map->Canvas().IconRect(*Camera(device))); }
  QPoint ButtonOf(int32_t device, int32_t action) { return Centre(map->Canvas().ButtonRect(*Camera(device), action)); }
  // Hovers the camera's icon, then clicks one of its buttons.
  void ClickButton(int32_t device, int32_t action) {
    // The move to the icon has to come first: it expands the camera, and the buttons show only
    // while it is expanded. The second move takes the pointer to the button as a hand would,
    // before the press.
    QTest::mouseMove(map.get(), IconOf(device));
    QTest::mouseMove(map.get(), ButtonOf(device, action));
    QTest::mouseClick(map.get(), Qt::LeftButton, {}, ButtonOf(device, action));
  }
  // A menu entry by its text (an '&&' in it stands for '&').
  static QAction* Entry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Clicks the middle of the entry's rectangle in the menu, which takes the same path as a user's
  // click. The menu should already be visible, so callers wait for that first.
  static void Choose(QMenu* menu, QAction* entry) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
  }

  CDeviceDataMgr devices{nullptr};
  CDbSqlite_MultiMonitor monitorTable;
  // Takes the address of monitorTable, which therefore has to be declared above it.
  CMonitorMgr monitors{&monitorTable};
  std::unique_ptr<live_test::RecordingHost> host;
  QWidget hostWindow;
  QWidget* mainWindow = nullptr;
  QString mapPath;
  std::unique_ptr<CdEmap> map;
  // Gets one entry per close, holding the tool number the window reports, so comparing the whole
  // list also proves that the callback ran exactly once.
  std::vector<int32_t> closedWith;
};

TEST_F(EmapWindowTest, OpensOverTheMainWindowWithTheDefaultMapAndEscGivesEverythingBack) {
  Open();
  EXPECT_TRUE(map->isVisible());
  EXPECT_EQ(map->geometry(), QGuiApplication::primaryScreen()->geometry()) << "it covers its monitor";
  EXPECT_FALSE(mainWindow->isEnabled()) << "the main window takes no input meanwhile";
  EXPECT_TRUE(map->isEnabled());
  EXPECT_EQ(host->audible, 0) << "the live view's sound stops";
  EXPECT_TRUE(QFile::exists(mapPath)) << "the default floor plan was written";
  EXPECT_EQ(map->Picture().size(), QSize(1024, 640));
  const RECT f = map->Canvas().FittedRect(), v = map->Canvas().ViewRect();
  EXPECT_EQ(v.top, CdEmap::kHeaderHeight);
  EXPECT_EQ(v.left, 6);
  // The scaled picture must match the fitted rectangle to the pixel, or it would be stretched
  // again when painted.
  EXPECT_EQ(map->ScaledPicture().size(), QSize(f.right - f.left, f.bottom - f.top));

  map->activateWindow();
  QTest::keyClick(map.get(), Qt::Key_Escape);
  EXPECT_FALSE(map->isVisible());
  EXPECT_TRUE(mainWindow->isEnabled());
  EXPECT_EQ(host->audible, 5) << "the sound comes back";
  EXPECT_EQ(closedWith, std::vector<int32_t>{CdEmap::kApplication}) << "the main window's button is let go";

  // Opened again: the same window, the cameras and the map kept.
  map->ShowOnMonitor(true, CdEmap::kApplication);
  EXPECT_TRUE(map->isVisible());
  EXPECT_FALSE(mainWindow->isEnabled());
  map->Close();
}

TEST_F(EmapWindowTest, OpensOnTheMonitorTheMultiMonitorSettingsGiveIt) {
  // The test needs a second screen, which the Qt platform it runs on has to provide.
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  // Monitor numbers in the settings start at 1 and Qt's screen list at 0, so 2 here means
  // screens()[1] below. The row is changed before Open, because the window takes its monitor when
  // it is shown.
  Sql("update MultiMonitor set iIndMonitor = 2 where iApp = 301;");
  Open();
  EXPECT_EQ(map->geometry(), QGuiApplication::screens()[1]->geometry());
  const RECT v = map->Canvas().ViewRect();
  EXPECT_EQ(v.right, map->width() - 6);
  EXPECT_EQ(v.bottom, map->height() - 6);
  map->Close();
}

TEST_F(EmapWindowTest, ARightClickPlacesACameraThereAndItLeavesTheMenu) {
  Open();
  const RECT f = map->Canvas().FittedRect();
  // Measured from the fitted picture and not from the window, since stored positions are relative
  // to the picture.
  const QPoint at(f.left + (f.right - f.left) / 4, f.top + (f.bottom - f.top) / 2);
  QTest::mouseClick(map.get(), Qt::RightButton, {}, at);
  QMenu* menu = map->CameraMenu();
  // The menu opens without blocking the click, so the test pumps events until it is visible.
  ASSERT_TRUE(menu && PumpUntil([&] { return menu->isVisible(); }));
  QAction* group = Entry(menu, "Default");
  ASSERT_TRUE(group && group->menu());
  QAction* yard = Entry(menu, "Yard");
  ASSERT_TRUE(yard && yard->menu());
  EXPECT_TRUE(Entry(yard->menu(), " CH06 - Shed && <b>Co</b> [10.0.0.6]")) << "a name is shown as it is";
  // With an empty map these three commands have nothing to act on, so they must be present but
  // disabled.
  for (UINT id : {20101, 20102, 20103}) {
    QAction* a = Entry(menu, Text(id));
    ASSERT_TRUE(a) << id;
    EXPECT_FALSE(a->isEnabled()) << id << ": no camera on the map yet";
  }
  Choose(menu, group);
  ASSERT_TRUE(PumpUntil([&] { return group->menu()->isVisible(); }));
  // The text is the channel padded to two digits, then the name, then the address in brackets.
  QAction* gate = Entry(group->menu(), " CH05 - Gate [10.0.0.5]");
  ASSERT_TRUE(gate);
  Choose(group->menu(), gate);
  ASSERT_TRUE(PumpUntil([&] { return Camera(1) != nullptr; }));
  // Stored in map coordinates: a quarter across and half down the picture.
  const std::string row = Sql("select iIndDevice, iCenterX, iCenterY, iDirection from EmapDevice;");
  int device = 0, x = 0, y = 0, direction = -1;
  ASSERT_EQ(std::sscanf(row.c_str(), "%d|%d|%d|%d", &device, &x, &y, &direction), 4) << row;
  EXPECT_EQ(device, 1);
  // Map coordinates run from 0 to 10000 along each side. One window pixel is worth several units,
  // for example 10 on a picture 1000 pixels wide, so the check allows for rounding by about a
  // pixel.
  EXPECT_NEAR(x, 2500, 15);
  EXPECT_NEAR(y, 5000, 15);
  EXPECT_EQ(direction, 0);
  // Converts the stored place back to window pixels: the icon must land where the click was, give
  // or take the rounding of both conversions.
  EXPECT_LE((QPoint(map->Canvas().ToWindow(*Camera(1)).x, map->Canvas().ToWindow(*Camera(1)).y) - at).manhattanLength(),
            2);

  // Near the lower right corner, well clear of the camera just placed. The menu is fetched again
  // because its entries depend on what is on the map now.
  QTest::mouseClick(map.get(), Qt::RightButton, {}, QPoint(f.right - 40, f.bottom - 40));
  menu = map->CameraMenu();
  ASSERT_TRUE(menu && PumpUntil([&] { return menu->isVisible(); }));
  EXPECT_FALSE(Entry(menu, "Default")->isEnabled()) << "its only camera is on the map";
  EXPECT_TRUE(Entry(menu, Text(20103))->isEnabled());
  // Show all, then hide all live pop-ups.
  Choose(menu, Entry(menu, Text(20101)));
  live::CdLiveDlg* popup = nullptr;
  // Pop-ups are found by the camera's object id, not by its device number. The assignment inside
  // the condition keeps the pointer for the checks that follow.
  ASSERT_TRUE(PumpUntil([&] { return (popup = map->Popup(Camera(1)->objectId)) && popup->isVisible(); }));
  map->OnMenuCommand(CMenuIpCam::kHideAllLive);
  // Hiding keeps the pop-up object alive, which is why the pointer can still be asked here.
  EXPECT_FALSE(popup->isVisible());

  // Esc closes the menu; its release, which the map then gets, leaves the map open.
  QTest::mouseClick(map.get(), Qt::RightButton, {}, at);
  menu = map->CameraMenu();
  ASSERT_TRUE(menu && PumpUntil([&] { return menu->isVisible(); }));
  // Press and release are sent apart because the menu closes on the press and the release then
  // reaches the window below, where Esc would otherwise mean close.
  QTest::keyPress(menu, Qt::Key_Escape);
  QTest::keyRelease(map.get(), Qt::Key_Escape);
  EXPECT_FALSE(menu && menu->isVisible());
  EXPECT_TRUE(map->isVisible());
}

TEST_F(EmapWindowTest, HoverShowsTheBalloonAndTheButtonsOpenTheLivePopupAndTheWebPageAndDelete) {
  // Two cameras far apart, so that one can be deleted while the other proves that the rest of the
  // map is untouched.
  Sql("insert into EmapDevice (iIndDevice, iCenterX, iCenterY, iDirection) values (1, 5000, 5000, 45), "
      "(2, 2000, 7000, 200);");
  Open();
  ASSERT_TRUE(Camera(1) && Camera(2));
  QTest::mouseMove(map.get(), IconOf(1));
  ASSERT_TRUE(PumpUntil([] { return XBalloonMsgWindow() && XBalloonMsgWindow()->isVisible(); }));
  EXPECT_TRUE(Camera(1)->expanded) << "the three buttons show above the icon";

  ClickButton(1, kActionLive);
  live::CdLiveDlg* popup = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (popup = map->Popup(Camera(1)->objectId)) && popup->isVisible(); }));
  // The host logs each request to start or stop video; show is 1 for a start and 0 for a stop, and
  // the last entry is the newest.
  ASSERT_FALSE(host->openings.empty());
  EXPECT_EQ(host->openings.back().show, 1);
  EXPECT_EQ(host->openings.back().channel, 5);
  EXPECT_EQ(host->openings.back().device, 1);
  const QPoint icon = map->mapToGlobal(IconOf(1));
  // The pop-up's left edge belongs 36 pixels right of the icon's centre: with the icon at x = 500
  // it should be at 536, and 534 to 538 pass.
  EXPECT_LE(std::abs(popup->pos().x() - (icon.x() + 16 + 20)), 2) << "beside the camera";

  {
    // Takes the place of the program that opens web pages and records what it was given, so no
    // browser starts.
    testsupport::StandInOpener opener;
    ClickButton(1, kActionWeb);
    EXPECT_EQ(opener.Argument(), "http://10.0.0.5/");
  }
  // An address that is more than a host opens nothing and says so.
  Sql("update Device set sIp = '10.0.0.6/cgi-bin/x?y' where iInd = 2;");
  // Sql changed the row behind the manager's back; the update event makes it take in the new
  // address before the map uses it.
  ASSERT_EQ(devices.HandleDeviceEvent(nullptr, kDevUpdated, 2, 0, 0), S_OK);
  {
    testsupport::StandInOpener opener;
    // The address is judged before anything is started, so both the error code and the notice are
    // there as soon as the call returns.
    EXPECT_EQ(map->RunCameraAction(Camera(2)->objectId, kActionWeb), E_INVALIDARG);
    EXPECT_EQ(QString::fromStdU16String(map->Strip()->Text()), Text(37005));
    // No opener on PATH: the click is taken, and the notice follows once the start failed.
    testsupport::StandInOpener none(0, 0, false);
    // The strip still shows the same notice from the refusal above. Emptying it first means that
    // the wait below can only be met by a new one.
    map->Strip()->ShowText(u"", 0, 10);
    EXPECT_EQ(map->RunCameraAction(Camera(1)->objectId, kActionWeb), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return QString::fromStdU16String(map->Strip()->Text()) == Text(37005); }, 20000));
    EXPECT_FALSE(opener.Ran());
  }

  std::vector<gui::MessageBoxRequest> asked;
  int answer = IDNO;
  // Answers the message boxes while it is in scope. It reads answer by reference, so setting that
  // variable to IDYES later changes the reply without a new answerer.
  gui::ScopedMessageBoxAnswerer answerer([&](const gui::MessageBoxRequest& q) {
    asked.push_back(q);
    return answer;
  });
  ClickButton(1, kActionDelete);
  ASSERT_TRUE(PumpUntil([&] { return !asked.empty(); }));
  EXPECT_EQ(asked[0].text, Text(13001));
  EXPECT_TRUE(Camera(1)) << "No keeps the camera";
  EXPECT_EQ(Sql("select count(*) from EmapDevice;"), "2\n");
  answer = IDYES;
  // Taken before the delete, since Camera(1) is null afterwards and the checks on the pop-up still
  // need the id.
  const int32_t object = Camera(1)->objectId;
  ClickButton(1, kActionDelete);
  ASSERT_TRUE(PumpUntil([&] { return !Camera(1); }));
  EXPECT_EQ(Sql("select iIndDevice from EmapDevice;"), "2\n");
  EXPECT_EQ(map->Popup(object), nullptr) << "its pop-up went with it";
  EXPECT_EQ(host->openings.back().show, 0) << "and stopped its video";
  EXPECT_EQ(map->RunCameraAction(object, kActionLive), CEmapModel::kErrNotFound);
}

TEST_F(EmapWindowTest, DraggingAnIconWithTheMouseStoresTheNewPlace) {
  Sql("insert into EmapDevice (iIndDevice, iCenterX, iCenterY, iDirection) values (1, 5000, 5000, 0);");
  Open();
  const QPoint from = IconOf(1);
  const RECT f = map->Canvas().FittedRect();
  const QPoint to(f.left + (f.right - f.left) * 3 / 4, f.top + (f.bottom - f.top) / 4);
  QTest::mouseMove(map.get(), from);
  QTest::mousePress(map.get(), Qt::LeftButton, {}, from);
  // A stop halfway gives the window a move with the button held before the final one, as a real
  // drag does.
  QTest::mouseMove(map.get(), (from + to) / 2);
  QTest::mouseMove(map.get(), to);
  QTest::mouseRelease(map.get(), Qt::LeftButton, {}, to);
  int x = 0, y = 0;
  // Read straight after the release with no pumping, so the new place has to be stored while the
  // release is handled. On a fitted picture 1000 by 600 the drop is 750 across and 150 down, which
  // is 7500|2500.
  ASSERT_EQ(std::sscanf(Sql("select iCenterX, iCenterY from EmapDevice;").c_str(), "%d|%d", &x, &y), 2);
  EXPECT_NEAR(x, 7500, 15) << "three quarters across the picture";
  EXPECT_NEAR(y, 2500, 15) << "a quarter down";
}

TEST_F(EmapWindowTest, TheEditorTakesAPictureItCanReadRefusesOneItCannotAndEmptiesTheMap) {
  Sql("insert into EmapDevice (iIndDevice, iCenterX, iCenterY, iDirection) values (1, 5000, 5000, 0);");
  Open();
  // This button is not a widget of its own but an area painted by the window, so it is found by id
  // in the panel and clicked through its rectangle on the map.
  CkaGuiBtn* editorButton = map->panel.Child(static_cast<size_t>(map->panel.FindChild(CdEmap::kEditorButton)));
  ASSERT_TRUE(editorButton);
  const QPoint button = Centre(editorButton->GetRect());
  QTest::mouseMove(map.get(), button);
  QTest::mouseClick(map.get(), Qt::LeftButton, {}, button);
  CdEmapConfig* editor = map->Editor();
  ASSERT_TRUE(PumpUntil([&] { return editor->isVisible(); }));
  EXPECT_FALSE(editor->Button(CdEmapConfig::kOk)->isEnabled()) << "nothing chosen, nothing to take";

  // The shape is 4:3 where the default plan, at 1024 by 640, is 8:5, so both size and proportion
  // tell which picture is shown.
  QImage plan(1600, 1200, QImage::Format_RGB32);
  plan.fill(QColor(40, 90, 60));
  const QString planPath = QString::fromStdString(folder.file("plan.png"));
  ASSERT_TRUE(plan.save(planPath, "PNG"));
  const QString notesPath = QString::fromStdString(folder.file("notes.jpg"));
  {
    // The block closes the file, which writes its text to disk before the editor reads it. The
    // name ends in .jpg, so the refusal has to come from the content.
    QFile notes(notesPath);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture");
  }
  QString pick;
  // Stands in for the user in the file dialog: an empty pick cancels it, otherwise the named file
  // is selected and accepted. It reads pick by reference, so each step below just sets the next
  // path.
  gui::ScopedDialogAnswerer picker([&](QDialog* d) {
    auto* files = qobject_cast<QFileDialog*>(d);
    if (!files || pick.isEmpty()) return static_cast<int>(QDialog::Rejected);
    files->selectFile(pick);
    return static_cast<int>(QDialog::Accepted);
  });

  // Cancelled: the path stays.
  QTest::mouseClick(editor->Button(CdEmapConfig::kSelect), Qt::LeftButton);
  EXPECT_FALSE(editor->Chosen());
  EXPECT_TRUE(editor->PathLabel()->text().isEmpty());

  // The map file's bytes before the refused picture; they are compared afterwards to prove that
  // the file was not touched, not merely that the old picture is still shown.
  const QByteArray before = [&] {
    QFile f(mapPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  pick = notesPath;
  QTest::mouseClick(editor->Button(CdEmapConfig::kSelect), Qt::LeftButton);
  EXPECT_EQ(editor->PathLabel()->text(), notesPath);
  // Plain text keeps a path with '<' or '&' in it from being read as markup.
  EXPECT_EQ(editor->PathLabel()->textFormat(), Qt::PlainText);
  QTest::mouseClick(editor->Button(CdEmapConfig::kOk), Qt::LeftButton);
  // Both conditions are needed: the picture is read on a worker, and the editor's notice appears
  // only after that answer has come back.
  ASSERT_TRUE(PumpUntil([&] { return !map->Busy() && !editor->Strip()->Text().empty(); }));
  EXPECT_EQ(QString::fromStdU16String(editor->Strip()->Text()), Text(37002));
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(map->Picture().size(), QSize(1024, 640)) << "the old map stays";
  QFile kept(mapPath);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), before);

  pick = planPath;
  QTest::mouseClick(editor->Button(CdEmapConfig::kSelect), Qt::LeftButton);
  QTest::mouseClick(editor->Button(CdEmapConfig::kOk), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !editor->isVisible(); }, 20000));
  EXPECT_EQ(map->Picture().size(), QSize(1600, 1200));
  const RECT f = map->Canvas().FittedRect();
  // 1600 by 1200 is 1.333; the margin covers the fitted sides being rounded to whole pixels.
  EXPECT_NEAR(static_cast<double>(f.right - f.left) / (f.bottom - f.top), 4.0 / 3, 0.01);
  // Positions are stored relative to the picture, so 5000|5000 stays the middle whatever the new
  // size, and no row has to be rewritten.
  EXPECT_EQ(Sql("select iCenterX, iCenterY from EmapDevice;"), "5000|5000\n") << "the camera keeps its map spot";
  EXPECT_LE((QPoint(map->Canvas().ToWindow(*Camera(1)).x, map->Canvas().ToWindow(*Camera(1)).y) -
             QPoint((f.left + f.right) / 2, (f.top + f.bottom) / 2))
                .manhattanLength(),
            2)
      << "in the middle of the new picture";

  // Delete all, after a question.
  editor->Show(CdEmap::kEditorButton);
  int answer = IDNO;
  gui::ScopedMessageBoxAnswerer answerer([&](const gui::MessageBoxRequest& q) {
    EXPECT_EQ(q.text, Text(13003));
    return answer;
  });
  QTest::mouseClick(editor->Button(CdEmapConfig::kDeleteAll), Qt::LeftButton);
  // Answering No must leave the row, and the same click answered with Yes then removes it from
  // both the table and the model.
  EXPECT_EQ(Sql("select count(*) from EmapDevice;"), "1\n");
  answer = IDYES;
  QTest::mouseClick(editor->Button(CdEmapConfig::kDeleteAll), Qt::LeftButton);
  EXPECT_EQ(Sql("select count(*) from EmapDevice;"), "0\n");
  EXPECT_TRUE(map->Model().Cameras().empty());
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_FALSE(editor->isVisible());
}

// A floor plan is scaled to the window on a worker: meanwhile the window keeps showing the map it
// had (never a blank one), then the new one.
TEST_F(EmapWindowTest, ALargePlanIsScaledOffTheGuiThreadWhileTheOldMapStaysShown) {
  Open();
  // A QImage copy shares its pixels and keeps the same cacheKey, so comparing keys later tells
  // whether the window still holds this very picture.
  const QImage before = map->ScaledPicture();
  ASSERT_FALSE(before.isNull());
  const QColor green(40, 90, 60);
  QImage plan(4000, 3000, QImage::Format_RGB32);
  // One flat colour, so a single pixel from the middle shows which map is drawn.
  plan.fill(green);
  const QString planPath = QString::fromStdString(folder.file("large.png"));
  ASSERT_TRUE(plan.save(planPath, "PNG"));

  bool answered = false, busyMeanwhile = false;
  qint64 scaledMeanwhile = 0;
  QColor shownMeanwhile;
  map->SetMapImage(planPath, [&](Replace outcome) {
    // The new picture is the map now; its scaling runs elsewhere and cannot have ended yet,
    // since its answer comes through this (the GUI) thread's queue.
    answered = true;
    EXPECT_EQ(outcome, Replace::kDone);
    // The values are only recorded here, at the moment between taking the picture and the end of
    // its scaling, and are checked once the wait is over.
    busyMeanwhile = map->Busy();
    scaledMeanwhile = map->ScaledPicture().cacheKey();
    shownMeanwhile = map->grab().toImage().pixelColor(Centre(map->Canvas().FittedRect()));
  });
  // Answered alone would end the wait before the scaling is done, and Busy alone could be false
  // before the picture was even taken up.
  ASSERT_TRUE(PumpUntil([&] { return answered && !map->Busy(); }, 30000));
  EXPECT_TRUE(busyMeanwhile);
  EXPECT_EQ(scaledMeanwhile, before.cacheKey()) << "the old picture stands in";
  // Neither the new plan's green nor the colour of an empty map, which leaves the old plan.
  EXPECT_NE(shownMeanwhile, green);
  EXPECT_NE(shownMeanwhile, QColor::fromRgba(gui::theme::kField)) << "no blank map meanwhile";

  const RECT f = map->Canvas().FittedRect();
  EXPECT_EQ(map->ScaledPicture().size(), QSize(f.right - f.left, f.bottom - f.top));
  EXPECT_EQ(map->grab().toImage().pixelColor(Centre(f)), green);
}

// A floor plan too slow to draw (a 20 MB drawing): the window opens at once and says it loads,
// Esc closes it meanwhile and gives the main window back, and the window goes when the program
// ends without waiting for the drawing. One of 30,000 x 30,000 pixels: the map says the picture
// is too large or slow to draw.
TEST_F(EmapWindowTest, APlanTooSlowOrTooLargeToDrawLeavesTheWindowClosable) {
  testsupport::WriteFile(mapPath.toStdString(), emaptest::SlowDrawing(20 << 20));
  // Does not wait for the map, because the point is to act while the drawing is still being read.
  Open(false);
  EXPECT_TRUE(map->Busy()) << "the drawing is still being read";
  map->activateWindow();
  QTest::keyClick(map.get(), Qt::Key_Escape);
  EXPECT_FALSE(map->isVisible());
  EXPECT_TRUE(mainWindow->isEnabled()) << "the main window, and its Exit, take input again";
  const testsupport::WorkStopwatch closing;  // a loaded machine's wait for a processor not counted
  map.reset();
  // A window that waited for the drawing could be held up to the decoding limit, so half of it
  // separates the two cases.
  EXPECT_LT(closing.ElapsedMs(), kMaxDecodeMs / 2)
      << "the window went without waiting for the drawing";

  // 900 million pixels would take about 3.6 GB at four bytes each, so the picture has to be
  // refused and not held in memory.
  testsupport::WriteFile(mapPath.toStdString(), emaptest::DeclaredPng(30000, 30000));
  Open();
  EXPECT_TRUE(map->PictureTooLarge());
  EXPECT_TRUE(map->Picture().isNull());
  // What the map says, in each language, for a look.
  for (const auto& l : kLanguages) {
    // The note is asked for inside each language's scope and follows it without reopening the
    // window.
    gui::ScopedLanguage scoped(l.language);
    EXPECT_EQ(map->MapNote(), Text(37006)) << l.tag;
    const QImage shot = map->grab().toImage();
    if (const char* dir = std::getenv("TRELO_SHOTS_DIR")) {
      std::filesystem::create_directories(dir);
      shot.save(QString::fromStdString(std::string(dir) + "/emap-too-large-" + l.tag + ".png"));
    }
  }
  map->Close();
}

// A camera lit under the pointer repaints its own corner of the map, not the whole window.
TEST_F(EmapWindowTest, ThePointerRepaintsOnlyTheCameraItLights) {
  Sql("insert into EmapDevice (iIndDevice, iCenterX, iCenterY, iDirection) values (1, 5000, 5000, 90);");
  Open();
  struct PaintWatch : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
      // Gathers the region of each paint event; returning false lets the window paint as usual.
      if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } watch;
  const RECT v = map->Canvas().ViewRect();
  // Parks the pointer away from the camera and lets waiting paints finish before the filter is
  // installed, so that what it collects comes from the hover.
  QTest::mouseMove(map.get(), QPoint(v.left + 40, v.bottom - 40));
  QCoreApplication::processEvents();
  map->installEventFilter(&watch);
  QTest::mouseMove(map.get(), IconOf(1));
  ASSERT_TRUE(PumpUntil([&] { return Camera(1)->expanded && !watch.painted.isEmpty(); }));
  const RECT band = map->Canvas().ExpandedRect(*Camera(1));
  // RECT ends one past the edge, while QRect built from two points includes both, hence the - 1:
  // left 100 and right 160 become pixels 100 to 159.
  EXPECT_TRUE(watch.painted.contains(QRect(QPoint(band.left, band.top), QPoint(band.right - 1, band.bottom - 1))));
  const QRect bounds = watch.painted.boundingRect();
  // The bounding box must stay under a tenth of the window; at 1920 by 1080 that is below 207,360
  // pixels.
  EXPECT_LT(bounds.width() * bounds.height(), map->width() * map->height() / 10) << "painted: " << bounds.width()
                                                                                << "x" << bounds.height();
  map->removeEventFilter(&watch);
}

TEST_F(EmapWindowTest, ACameraRemovedFromTheClientLeavesTheMapWithItsPopup) {
  Sql("insert into EmapDevice (iIndDevice, iCenterX, iCenterY, iDirection) values (1, 5000, 5000, 0), "
      "(2, 3000, 3000, 0);");
  Open();
  const int32_t object = Camera(1)->objectId;
  ASSERT_EQ(map->ShowLive(object), S_OK);
  ASSERT_TRUE(map->Popup(object)->isVisible());
  int32_t pair[2] = {1, 1};
  // The event carries the array's address as an integer, so the array has to live until the call
  // returns. The checks follow without pumping: the camera, its pop-up and its stored row are gone
  // by then.
  ASSERT_EQ(devices.HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uintptr_t>(pair), 0, 0), S_OK);
  EXPECT_EQ(Camera(1), nullptr);
  EXPECT_EQ(map->Popup(object), nullptr);
  EXPECT_EQ(Sql("select iIndDevice from EmapDevice;"), "2\n");
  ASSERT_TRUE(Camera(2));
}

// A floor plan that cannot be read (left empty or cut short by a full disk, or no picture at
// all) is said over the map, in each language, instead of a blank map.
TEST_F(EmapWindowTest, AFloorPlanThatCannotBeReadIsSaidNotBlank) {
  const QByteArray plan = gui::LoadResourceBytes("jpg", pic::kDefaultMap);
  // The second case keeps 120 bytes, which is a cut only if the plan is much longer than that.
  ASSERT_GT(plan.size(), 1000);
  const struct {
    const char* what;
    QByteArray bytes;
    gui::Language language;
    const char* tag;
  } cases[] = {
      {"an empty file", QByteArray(), gui::Language::English, "en"},
      {"the plan cut after its first bytes", plan.left(120), gui::Language::SimplifiedChinese, "zh_CN"},
      {"no picture", QByteArray("floor plan, to be drawn"), gui::Language::TraditionalChinese, "zh_TW"},
  };
  for (const auto& c : cases) {
    gui::ScopedLanguage scoped(c.language);
    QFile file(mapPath);
    // Truncating drops the previous case's content, so a shorter one leaves no old bytes behind
    // it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(c.bytes), c.bytes.size());
    file.close();
    Open();
    // The empty file is a case of its own: it exists, so the default plan is not written in its
    // place and the note must appear.
    EXPECT_TRUE(map->Picture().isNull()) << c.what;
    EXPECT_EQ(map->MapNote(), Text(txt::kNoMapPicture)) << c.what;
    EXPECT_FALSE(map->MapNote().isEmpty());
    if (const char* dir = std::getenv("TRELO_SHOTS_DIR")) {
      std::filesystem::create_directories(dir);
      map->grab().toImage().save(QString::fromStdString(std::string(dir) + "/emap-unreadable-" + c.tag + ".png"));
    }
    map->Close();
    // The next case needs a new window, which reads the file again as it opens.
    map.reset();
  }
  // A plan that reads is shown, with nothing said over it.
  QFile::remove(mapPath);
  Open();
  EXPECT_FALSE(map->Picture().isNull());
  EXPECT_TRUE(map->MapNote().isEmpty());
}

TEST_F(EmapWindowTest, PicturesInTheThreeLanguages) {
  Sql("insert into EmapDevice (iIndDevice, iCenterX, iCenterY, iDirection) values (1, 4000, 5000, 30), "
      "(2, 7000, 3000, 160);");
  for (const auto& l : kLanguages) {
    // Set before the window is built, so that texts fetched while it is being made are in this
    // language too.
    gui::ScopedLanguage scoped(l.language);
    Open();
    // The hover first expands the camera, then the pointer rests on the live button, so the
    // picture shows the buttons with one of them under the pointer.
    QTest::mouseMove(map.get(), IconOf(1));
    QTest::mouseMove(map.get(), ButtonOf(1, kActionLive));
    const QImage shot = map->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    map->Editor()->Show(CdEmap::kEditorButton);
    const QImage editor = map->Editor()->grab().toImage();
    // The window and the editor are drawn on each run, but files are written only when the
    // variable names a directory.
    if (const char* dir = std::getenv("TRELO_SHOTS_DIR")) {
      std::filesystem::create_directories(dir);
      shot.save(QString::fromStdString(std::string(dir) + "/emap-" + l.tag + ".png"));
      editor.save(QString::fromStdString(std::string(dir) + "/emap-editor-" + l.tag + ".png"));
    }
    map->Editor()->Hide();
    map->Close();
    map.reset();
  }
}

}  // namespace
