// The pop-up live window and what the live view does beyond its tiles: the notifications
// it answers, the sound as a tile is let go, the camera-sound message, full screen on its
// own screen, following it when it changes. Two screens side by side (screens.json).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <algorithm>
#include <optional>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PressEscHint.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveView.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/recording_host.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/sim_cameras.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/win/messages.h"
#include "res/text_ids.h"

using namespace live;
using live_test::RecordingHost;

namespace {

class LiveDialogsTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    storage_test::StorageTest::SetUp();
    gate = live_test::AddCamera(dbPath, "Gate", 5);
    yard = live_test::AddCamera(dbPath, "Yard", 6);
    live_test::BindCell(dbPath, 1, gate);
    live_test::BindCell(dbPath, 2, yard);
    ASSERT_EQ(devices.LoadAll(), S_OK);
    host = std::make_unique<RecordingHost>(&devices);
  }
  // The view in a window on the left screen, four tiles, both cameras playing.
  void ShowView(CdLiveWnd& view, QWidget& window) {
    window.setGeometry(40, 40, 800, 600);
    view.MoveTo(QRect(0, 0, 800, 600));
    window.show();
    view.Tiles().BindChannelsToCells();
    view.Tiles().SetLayout(3, false, 0);
    view.ShowVisibleCells();
    view.Tiles().ApplyLiveToAllCells(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  CDeviceDataMgr devices{nullptr};
  std::unique_ptr<RecordingHost> host;
  int32_t gate = 0, yard = 0;
};

TEST(LivePopupPlacement, BesideTheAnchorInsideTheArea) {
  const RECT area{0, 0, 1000, 700};
  const QSize size(300, 200);
  struct Case {
    const char* what;
    RECT anchor;
    QPoint want;
  } cases[] = {
      {"right of the anchor, at its top", {100, 100, 140, 130}, {160, 100}},
      {"no room on the right: left of the anchor", {800, 100, 840, 130}, {480, 100}},
      {"just fits on the right", {660, 100, 680, 130}, {700, 100}},
      {"near the bottom: moved up", {100, 600, 140, 630}, {160, 500}},
      {"taller than the area: its top stays inside", {100, 100, 140, 130}, {160, 0}},
  };
  for (const Case& c : cases) {
    const RECT inside = std::string(c.what).find("taller") == 0 ? RECT{0, 0, 1000, 150} : area;
    EXPECT_EQ(PlacePopup(size, c.anchor, inside), c.want) << c.what;
  }
}

TEST_F(LiveDialogsTest, ThePopupOpensOnceFlashesWhenAskedAgainAndStopsWhenClosed) {
  QWidget owner;
  owner.setGeometry(100, 80, 1000, 700);
  owner.show();
  CdLiveDlg popup(host.get(), &owner, 0, 5, gate, RECT{0, 0, 1000, 700});
  EXPECT_EQ(popup.ShowLive(true, nullptr), E_FAIL) << "not made yet";
  ASSERT_EQ(popup.Create(), S_OK);
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(popup.Tile()->Title()->Caption(), QStringLiteral("  CH05 - Gate "));
  EXPECT_TRUE(popup.Tile()->Title()->isVisibleTo(&popup)) << "the caption over the pictures";

  const RECT anchor{100, 100, 140, 130};
  EXPECT_EQ(popup.ShowLive(true, &anchor), S_OK);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  EXPECT_EQ(popup.pos(), owner.mapToGlobal(QPoint(160, 100)));
  EXPECT_TRUE(host->popupShown);
  ASSERT_EQ(host->openings.size(), 1u);
  EXPECT_EQ(host->openings[0].show, 1);
  EXPECT_EQ(host->openings[0].channel, 5);
  EXPECT_EQ(host->openings[0].device, gate);
  EXPECT_EQ(host->openings[0].kind, CdLiveDlg::kKind);
  EXPECT_FALSE(popup.Tile()->NoSignal());

  EXPECT_EQ(popup.ShowLive(true, &anchor), 1) << "asked again while open";
  EXPECT_EQ(popup.Flashes(), 1);
  EXPECT_EQ(host->openings.size(), 1u) << "the video is not opened twice";

  QTest::keyClick(&popup, Qt::Key_Escape);
  EXPECT_FALSE(popup.isVisible());
  EXPECT_FALSE(host->popupShown);
  ASSERT_EQ(host->openings.size(), 2u);
  EXPECT_EQ(host->openings[1].show, 0);
  EXPECT_EQ(popup.ShowLive(false, nullptr), 1) << "hidden already";
  EXPECT_EQ(host->openings.size(), 2u);

  // The close box does what Esc does; opening again starts the video again.
  EXPECT_EQ(popup.ShowLive(true, nullptr), S_OK);
  popup.close();
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(host->openings.size(), 4u);
  EXPECT_EQ(host->openings[3].show, 0);

  // So does its own close box, whole in the pop-up's corner, clicked.
  EXPECT_EQ(popup.ShowLive(true, nullptr), S_OK);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
  auto* close = popup.findChild<QPushButton*>(DlgItemName(CdLiveDlg::kCloseId));
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->isVisible());
  EXPECT_TRUE(popup.rect().contains(close->geometry()));
  EXPECT_EQ(close->size(), gui::LoadPngImage(pic::kCloseNormal).size()) << "the whole close picture, not a sliver";
  EXPECT_FALSE(close->geometry().intersects(popup.Tile()->Title()->SoundRect().translated(popup.Tile()->Title()->pos())))
      << "the close box covers the sound button";
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(host->openings.size(), 6u);
  EXPECT_EQ(host->openings[5].show, 0);
}

TEST_F(LiveDialogsTest, APopupWhoseCameraGivesNothingSaysSoAndADoubleClickShowsItInTheLiveView) {
  host->dead.insert(yard);
  QWidget owner;
  owner.setGeometry(100, 80, 1000, 700);
  owner.show();
  CdLiveWnd view(host.get());
  devices.AddObserver(&view);
  CdLiveDlg popup(host.get(), &owner, 0, 6, yard, RECT{0, 0, 1000, 700});
  ASSERT_EQ(popup.Create(), S_OK);
  EXPECT_EQ(popup.ShowLive(true, nullptr), CDeviceDataMgr::kErrNotFound);
  EXPECT_TRUE(popup.isVisible());
  EXPECT_TRUE(popup.Tile()->NoSignal()) << "a blank pop-up would leave the operator guessing";
  // The red text across the middle in every language; kept as pictures on request.
  const gui::Language languages[] = {gui::Language::English, gui::Language::SimplifiedChinese,
                                     gui::Language::TraditionalChinese};
  for (gui::Language language : languages) {
    gui::ScopedLanguage scoped(language);
    const QImage shot = popup.grab().toImage();
    int red = 0;
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, (shot.height() + kTitleHeight) / 2);
      red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
    EXPECT_GT(red, 0) << gui::LanguageCode(language);
    if (const char* dir = std::getenv("TRELO_LIVE_SHOT_DIR"))
      shot.save(QString::fromUtf8(dir) + "/popup-nosignal-" + gui::LanguageCode(language) + ".png");
  }

  view.Tiles().BindChannelsToCells();
  view.Tiles().SetLayout(3, false, 0);
  int32_t asked = 0;
  popup.onShowInLiveView = [&](int32_t device) { asked = device; };
  QTest::mouseDClick(popup.Tile(), Qt::LeftButton, {}, popup.Tile()->rect().center());
  EXPECT_EQ(asked, yard);
  EXPECT_EQ(view.Tiles().Layout(), kLayoutSingle) << "the live view shows the camera alone";
  EXPECT_EQ(view.Tiles().Page(), 1) << "the yard's cell 2 is page 2 of the single layout";
  devices.RemoveObserver(&view);
}

TEST_F(LiveDialogsTest, TheViewFocusesShowsAndPagesAsTheOtherWindowsAsk) {
  QWidget window;
  CdLiveWnd view(host.get(), &window);
  ShowView(view, window);
  devices.AddObserver(&view);
  std::vector<std::pair<int32_t, int32_t>> shown;
  view.onLayoutShown = [&](int32_t layout, int32_t page) { shown.push_back({layout, page}); };

  // The tree selects the yard: its tile takes the focus and its sound is on.
  view.Tiles().Tile(2)->SetSoundState(kSoundOn);
  devices.HandleDeviceEvent(nullptr, kDevFocusCamera, static_cast<uint64_t>(yard), 0, 0);
  EXPECT_EQ(view.FocusedCell(), 2);
  EXPECT_EQ(host->audible, 6);
  devices.HandleDeviceEvent(nullptr, kDevFocusCamera, 0, 0, 0);
  devices.HandleDeviceEvent(nullptr, kDevFocusCamera, 999, 0, 0);
  EXPECT_EQ(view.FocusedCell(), 2) << "no camera, or one without a tile, changes nothing";

  // A double click in the tree: the gate alone, and the layout panel hears of it.
  host->commands.clear();
  devices.HandleDeviceEvent(nullptr, kDevShowCamera, static_cast<uint64_t>(gate), 0, 0);
  EXPECT_EQ(view.Tiles().Layout(), kLayoutSingle);
  EXPECT_EQ(view.Tiles().Page(), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], std::make_pair(int32_t{kLayoutSingle}, 0));
  ASSERT_EQ(host->commands.size(), 1u);
  EXPECT_EQ(host->commands[0].command, kDevLayoutChosen);
  EXPECT_EQ(host->commands[0].a, kLayoutSingle);

  // Already alone: the yard's page.
  devices.HandleDeviceEvent(nullptr, kDevShowCamera, static_cast<uint64_t>(yard), 0, 0);
  EXPECT_EQ(view.Tiles().Page(), 1);
  devices.HandleDeviceEvent(nullptr, kDevPageShown, 0, 0, 0);
  EXPECT_EQ(view.Tiles().Page(), 0);

  // Focusing a camera off the page stops the sound heard so far.
  EXPECT_EQ(host->audible, 6);
  devices.HandleDeviceEvent(nullptr, kDevFocusCamera, static_cast<uint64_t>(yard), 0, 0);
  EXPECT_EQ(view.FocusedCell(), 2);
  EXPECT_EQ(host->audible, 6) << "the yard's own sound is on again";
  view.Tiles().Tile(1)->SetSoundState(kSoundMuted);
  devices.HandleDeviceEvent(nullptr, kDevFocusCamera, static_cast<uint64_t>(gate), 0, 0);
  EXPECT_EQ(view.FocusedCell(), 1);
  EXPECT_EQ(host->audible, 0) << "the gate's sound is muted: nothing is heard";
  devices.RemoveObserver(&view);
}

TEST(LiveTitleStrip, KeepsItsTextsAndPlacesItsPartsFromTheRight) {
  QWidget tile;
  tile.resize(320, 180);
  CdLiveTitle title(&tile);
  struct Step {
    const char16_t* name;
    const char16_t* status;
    int32_t channel;
    const char* caption;
    const char* status_after;
  } steps[] = {
      {u"Gate", u"10.0.0.5", 5, "  CH05 - Gate ", "10.0.0.5"},
      {nullptr, u"Recording", 5, "  CH05 - Gate ", "Recording"},  // the name is kept
      {u"Front gate", nullptr, 12, "  CH12 - Front gate ", "Recording"},
      {nullptr, nullptr, 12, "", ""},                                // both null: all cleared
      {nullptr, u"Lost", 7, "  CH07 -  ", "Lost"},
  };
  for (const Step& s : steps) {
    title.SetCaption(s.name, s.status, s.channel);
    EXPECT_EQ(title.Caption().toStdString(), s.caption) << s.caption;
    EXPECT_EQ(title.StatusText().toStdString(), s.status_after) << s.caption;
    // The tool tip shows the status as the characters it holds (it comes from outside).
    QTextDocument hover;
    hover.setHtml(title.toolTip());
    EXPECT_EQ(hover.toPlainText().toStdString(), s.status_after) << "the status shows on hover";
  }
  EXPECT_TRUE(title.DeviceName().isEmpty());

  struct Place {
    QRect tile;
    QRect strip, icon, sound;
  } places[] = {
      {QRect(0, 0, 320, 180), QRect(1, 1, 318, 30), QRect(278, 2, 26, 26), QRect(246, 4, 26, 22)},
      {QRect(10, 20, 120, 90), QRect(11, 21, 118, 30), QRect(78, 2, 26, 26), QRect(46, 4, 26, 22)},
  };
  for (const Place& p : places) {
    title.AttachToRect(p.tile);
    EXPECT_EQ(title.geometry(), p.strip);
    EXPECT_EQ(title.IconRect(), p.icon);
    EXPECT_EQ(title.SoundRect(), p.sound);
  }
}

// The strip over a playing tile: the state icon while highlighted, the sound button's own
// press and release, every other press and move going on to the view, the hover frame
// until the pointer has left. The pictures are kept on request (en, zh_CN, zh_TW).
TEST_F(LiveDialogsTest, TheTitleStripsButtonIconAndHover) {
  QWidget window;
  CdLiveWnd view(host.get(), &window);
  ShowView(view, window);
  CLiveWnd* gateTile = view.Tiles().Tile(1);
  CdLiveTitle* title = gateTile->Title();
  ASSERT_TRUE(title->isVisible());
  gateTile->SetSoundState(kSoundMuted);
  const QPoint button = title->SoundRect().center();

  // The state icon (the red record mark) only while highlighted.
  auto iconRed = [&] {
    const QColor c = title->grab().toImage().pixelColor(title->IconRect().center());
    return c.red() > 180 && c.green() < 120 && c.blue() < 120;
  };
  EXPECT_FALSE(iconRed());
  view.Tiles().RefreshChannelCells(true, 5);
  EXPECT_TRUE(title->Highlighted());
  EXPECT_TRUE(iconRed());

  // A click on the button is the button's: the sound turns on and stays on after the release.
  const int32_t focusedBefore = view.FocusedCell();
  QTest::mouseClick(title, Qt::LeftButton, {}, button);
  EXPECT_EQ(gateTile->GetSoundState(), kSoundOn);
  EXPECT_EQ(host->audible, 5) << "the release on the button must not read as a tile let go nowhere";
  EXPECT_EQ(view.FocusedCell(), focusedBefore) << "the button press does not take the tile";
  // A press on the caption is the view's: the tile takes the focus.
  QTest::mouseClick(view.Tiles().Tile(2)->Title(), Qt::LeftButton, {}, QPoint(20, 15));
  EXPECT_EQ(view.FocusedCell(), 2);
  QTest::mouseClick(title, Qt::LeftButton, {}, button);
  EXPECT_EQ(gateTile->GetSoundState(), kSoundMuted);
  EXPECT_EQ(host->audible, 0);

  // Hover: the frame shows while the pointer is on the strip and goes once it has left.
  QCursor::setPos(title->mapToGlobal(button));
  QTest::mouseMove(title, button);
  EXPECT_TRUE(title->SoundHover());
  EXPECT_TRUE(title->HoverWatched());
  const QColor frame = gui::ToQColorArgb(gui::theme::kText);
  EXPECT_EQ(title->grab().toImage().pixelColor(title->SoundRect().right(), button.y()), frame);
  if (const char* dir = std::getenv("TRELO_LIVE_SHOT_DIR")) {
    title->SetCaption(u"大门 Gate", u"10.0.0.5", 5);
    const gui::Language languages[] = {gui::Language::English, gui::Language::SimplifiedChinese,
                                       gui::Language::TraditionalChinese};
    for (gui::Language language : languages) {
      gui::ScopedLanguage scoped(language);
      window.grab().save(QString::fromUtf8(dir) + "/title-strip-" + gui::LanguageCode(language) + ".png");
    }
  }
  QTest::qWait(CdLiveTitle::kHoverCheckMs + 300);
  EXPECT_TRUE(title->SoundHover()) << "the pointer is still there";
  QCursor::setPos(window.mapToGlobal(QPoint(400, 500)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !title->SoundHover(); }, 3 * CdLiveTitle::kHoverCheckMs));
  EXPECT_FALSE(title->HoverWatched());
  EXPECT_NE(title->grab().toImage().pixelColor(title->SoundRect().right(), button.y()), frame);
}

// Switching layouts and pages hands the focused tile to the component and takes it back,
// and each layout comes back on the page it was left on.
TEST_F(LiveDialogsTest, EachLayoutComesBackOnItsPageWithTheSameTileFocused) {
  QWidget window;
  CdLiveWnd view(host.get(), &window);
  ShowView(view, window);
  QTest::mouseClick(&view, Qt::LeftButton, {}, view.Tiles().Tile(2)->geometry().center());
  ASSERT_EQ(view.FocusedCell(), 2);

  view.SetLayout(kLayoutSingle);
  EXPECT_EQ(view.Tiles().Page(), 0);
  EXPECT_EQ(view.FocusedCell(), 2) << "taken back from the component";
  view.ShowPage(1, true);
  EXPECT_EQ(host->pages[kLayoutSingle], 1);
  EXPECT_TRUE(view.Tiles().Tile(2)->isVisible());
  EXPECT_EQ(view.FocusedCell(), 2);

  const int32_t pages = view.SetLayout(3);
  EXPECT_EQ(pages, view.Tiles().PageCount());
  EXPECT_EQ(view.Tiles().Page(), 0);
  EXPECT_EQ(view.FocusedCell(), 2);
  ASSERT_FALSE(host->commands.empty());
  EXPECT_EQ(host->commands.back().command, kDevLayoutChosen);
  EXPECT_EQ(host->commands.back().a, 3);
  EXPECT_EQ(host->commands.back().b, 0);

  view.SetLayout(kLayoutSingle);
  EXPECT_EQ(view.Tiles().Page(), 1) << "the page the single layout was left on";
  EXPECT_EQ(host->commands.back().b, 1);
  EXPECT_EQ(view.FocusedCell(), 2);

  // A page kept beyond the cameras there are now: the page shown is the one kept.
  host->pages[4] = 7;
  view.SetLayout(4);
  EXPECT_LT(view.Tiles().Page(), view.Tiles().PageCount());
  EXPECT_EQ(host->pages[4], view.Tiles().Page());

  // A camera shown alone keeps its page for the single layout.
  view.SetLayout(3);
  view.OnMsg(kDevShowCamera, static_cast<uint64_t>(gate), 0, 0);
  EXPECT_EQ(host->pages[kLayoutSingle], 0);
}

// A camera the other windows focus is asked for its firmware off the GUI thread: an answer
// shows it online in the tree; newer firmware with automatic updates on is offered, and
// taken, the camera is asked to update itself. A camera simulator beside a dead address.
TEST_F(LiveDialogsTest, AFocusedCameraOffersNewerFirmwareAndIsAskedToUpdateItself) {
  camtest::UseTestPassPhrase();
  auto sim = std::make_unique<camtest::CamSim>();
  ASSERT_TRUE(sim->ok());
  const int32_t porch = live_test::AddSimCamera("Porch", *sim, 7);
  const int32_t dead = live_test::AddCamera(dbPath, "Dead", 8);
  storage_test::Sqlite3(dbPath, "update Device set sIp = '127.0.0.1', sPort = '" +
                                    std::to_string(testsupport::FreeLoopbackPort()) +
                                    "' where iInd = " + std::to_string(dead) + ";");
  live_test::BindCell(dbPath, 3, porch);
  live_test::BindCell(dbPath, 4, dead);
  ASSERT_EQ(devices.LoadAll(), S_OK);
  CameraHttpApiFacade facade;
  host->facade = &facade;
  QWidget window;
  CdLiveWnd view(host.get(), &window);
  ShowView(view, window);

  int answer = IDOK;
  std::vector<QString> offers;
  gui::ScopedDialogAnswerer dialogs([&](QDialog* d) {
    offers.push_back(d->windowTitle());
    if (const char* dir = std::getenv("TRELO_LIVE_SHOT_DIR")) {
      for (gui::Language language : {gui::Language::English, gui::Language::SimplifiedChinese,
                                     gui::Language::TraditionalChinese}) {
        gui::ScopedLanguage scoped(language);
        CCamAutoUpgradeSelection offer(nullptr);  // built in the language, as the operator's would be
        offer.grab().save(QString::fromUtf8(dir) + "/firmware-offer-" + gui::LanguageCode(language) + ".png");
      }
    }
    if (answer < 0) sim.reset();  // the camera goes before it is asked to update
    return answer < 0 ? IDOK : answer;
  });
  std::vector<gui::MessageBoxRequest> boxes;
  gui::ScopedMessageBoxAnswerer messages([&](const gui::MessageBoxRequest& q) {
    boxes.push_back(q);
    return IDOK;
  });
  auto onlineImages = [&] {
    return std::count_if(host->commands.begin(), host->commands.end(),
                         [](const RecordingHost::Command& c) { return c.command == 6; });
  };
  auto release = [](int autoUpdate) {
    return R"({"GetFirmwareReleaseInfo": {"GetFirmwareReleaseInfoResult": "OK", "autoUpdate": )" +
           std::to_string(autoUpdate) + R"(, "current": "1.2.0", "available": {"version": "1.2.4",
           "id": "fw-1.2.4", "size": "12582912", "date": "2026-11-30", "logs": "Fixes."}}})";
  };
  auto updatesAsked = [&] { return sim->Control("GET", "/__sim/state")["firmware_updates"]; };

  struct Case {
    const char* what;
    int autoUpdate;
    int answer;  // -1: the camera goes after the operator took the offer
    size_t offers;
    size_t updates;
    const char* box;  // the message that follows, or null
  } cases[] = {
      {"automatic updates off: nothing offered", 0, IDOK, 0, 0, nullptr},
      {"offered and declined", 1, IDCANCEL, 1, 0, nullptr},
      {"remind me later: the camera is not asked now", 1, update::kCmdRemindLater, 2, 0, nullptr},
      {"offered and taken", 1, IDOK, 3, 1, "Firmware is upgrading..."},
      {"taken, but the camera went", 1, -1, 4, 1, "Firmware upgrade failed!"},
  };
  for (const Case& c : cases) {
    sim->Docs(release(c.autoUpdate));
    answer = c.answer;
    const auto images = onlineImages();
    const size_t shown = boxes.size();
    const Json::Value before = updatesAsked();
    // Another tile first: focusing the focused camera again asks nothing.
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.Tiles().Tile(1)->geometry().center());
    view.OnMsg(kDevFocusCamera, static_cast<uint64_t>(porch), 0, 0);
    EXPECT_EQ(view.FocusedCell(), 3) << c.what;
    ASSERT_TRUE(QTest::qWaitFor([&] { return onlineImages() == images + 1; }, 30000)) << c.what;
    const RecordingHost::Command& image =
        *std::find_if(host->commands.rbegin(), host->commands.rend(), [](auto& x) { return x.command == 6; });
    EXPECT_EQ(image.a, 1) << "the camera's group";
    EXPECT_EQ(image.b, porch);
    EXPECT_EQ(image.c, 1) << "shown online";
    if (c.box) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == shown + 1; }, 30000)) << c.what;
      EXPECT_EQ(boxes.back().text.toStdString(), c.box);
      EXPECT_EQ(boxes.back().caption.toStdString(), "Firmware Upgrade");
      EXPECT_EQ((boxes.back().flags & MB_ICONERROR) != 0, c.answer < 0) << c.what;
    } else {
      QTest::qWait(300);
      EXPECT_EQ(boxes.size(), shown) << c.what;
    }
    EXPECT_EQ(offers.size(), c.offers) << c.what;
    if (!sim) break;
    const Json::Value after = updatesAsked();
    EXPECT_EQ(after.size() - before.size(), c.updates) << c.what;
    if (c.updates) {
      EXPECT_EQ(after[after.size() - 1]["id"].asString(), "fw-1.2.4");
    }
  }
  ASSERT_FALSE(offers.empty());
  EXPECT_EQ(offers[0].toStdString(), "New firmware detected!");

  // A camera that never answers changes nothing and asks nothing of the operator.
  const auto images = onlineImages();
  view.OnMsg(kDevFocusCamera, static_cast<uint64_t>(dead), 0, 0);
  EXPECT_EQ(view.FocusedCell(), 4);
  QTest::qWait(1500);
  EXPECT_EQ(onlineImages(), images);
  EXPECT_EQ(offers.size(), 4u);
}

TEST(FirmwareUpgradeBody, TheIdIsWrittenAsAJsonString) {
  EXPECT_EQ(CFirmwareCheck::UpgradeBody(u"fw-1.2.4"), R"({"id": "fw-1.2.4"})");
  EXPECT_EQ(CFirmwareCheck::UpgradeBody(u"1\", \"x\": \"2"), R"({"id": "1\", \"x\": \"2"})");
}

TEST_F(LiveDialogsTest, TheSoundFollowsWhereATileIsLetGo) {
  QWidget window;
  CdLiveWnd view(host.get(), &window);
  ShowView(view, window);
  CLiveWndMgr& tiles = view.Tiles();
  tiles.Tile(1)->SetSoundState(kSoundOn);
  tiles.Tile(2)->SetSoundState(kSoundMuted);
  const QPoint gatePoint = tiles.Tile(1)->geometry().center();
  const QPoint yardPoint = tiles.Tile(2)->geometry().center();

  QTest::mouseClick(&view, Qt::LeftButton, {}, gatePoint);
  EXPECT_EQ(host->audible, 5) << "a click on a tile whose sound is on";
  ASSERT_FALSE(host->commands.empty());
  EXPECT_EQ(host->commands.back().command, kDevFocusCamera);
  EXPECT_EQ(host->commands.back().a, gate);
  QTest::mouseClick(&view, Qt::LeftButton, {}, yardPoint);
  EXPECT_EQ(host->audible, 0) << "a click on a muted tile";
  EXPECT_EQ(host->commands.back().a, yard);
  EXPECT_EQ(host->commands.back().b, gate) << "the camera focused before";

  QTest::mousePress(&view, Qt::LeftButton, {}, gatePoint);
  EXPECT_EQ(host->audible, 5);
  // The tile is carried: the hand pointer, put back over the view when it wanders off.
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
  const QPoint topLeft = view.mapToGlobal(QPoint(0, 0));
  auto moveTo = [&](QPoint global) {
    QMouseEvent move(QEvent::MouseMove, view.mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tiles.Tile(1), &move);
  };
  moveTo(topLeft + QPoint(-50, 40));
  EXPECT_EQ(QCursor::pos(), topLeft + QPoint(0, 40));
  moveTo(topLeft + QPoint(view.width() + 30, view.height() + 30));
  EXPECT_EQ(QCursor::pos(), topLeft + QPoint(view.width() - 1, view.height() - 1));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(view.width() - 1, view.height() - 1));
  EXPECT_EQ(host->audible, 0) << "let go outside every tile";
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  QCursor::setPos(topLeft + QPoint(-50, 40));
  moveTo(topLeft + QPoint(-50, 40));
  EXPECT_EQ(QCursor::pos(), topLeft + QPoint(-50, 40)) << "let go: the pointer goes where it likes";

  // Hidden while a tile is carried: the pointer is given back all the same.
  QTest::mousePress(&view, Qt::LeftButton, {}, yardPoint);
  EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  window.hide();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(LiveDialogsTest, OnlyACameraWhoseSoundIsOffIsReportedOncePerChannel) {
  std::optional<CdLiveWnd> view(std::in_place, host.get());
  EXPECT_EQ(host->audioListener, static_cast<__lsCamAudioStateListener*>(&*view));
  // Turning a tile's sound on asks its camera.
  view->Tiles().BindChannelsToCells();
  view->Tiles().SetLayout(3, false, 0);
  view->Tiles().ApplyLiveToAllCells(true);
  view->Tiles().Tile(1)->SetSoundState(kSoundMuted);
  view->Tiles().Tile(1)->Title()->ClickSound(view->Tiles().Tile(1)->Title()->SoundRect().center());
  EXPECT_EQ(host->queried, std::vector<int32_t>{5});
  EXPECT_EQ(host->audible, 5);
  // The camera-query worker calls from its own thread.
  std::thread worker([&] {
    view->OnCamAudioState(3, 1);
    view->OnCamAudioState(3, 0);
    view->OnCamAudioState(12, 0);
  });
  worker.join();
  EXPECT_TRUE(host->messages.empty()) << "shown on the GUI thread only";
  ASSERT_TRUE(QTest::qWaitFor([&] { return host->messages.size() == 2; }, 2000));
  EXPECT_EQ(host->messages[0], std::make_pair(uint32_t{txt::kCameraAudioOff}, kAudioOffMessageKey + 3));
  EXPECT_EQ(host->messages[0].second, 7703);
  EXPECT_EQ(host->messages[1].second, 7712);
  view.reset();
  EXPECT_EQ(host->audioListener, nullptr) << "a view that went is not called";
}

TEST_F(LiveDialogsTest, FullScreenCoversTheScreenTheViewIsOnAndEnterOrEscLeaveIt) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "screens.json";
  const QRect right = QGuiApplication::screens()[1]->geometry();
  struct Case {
    const char* what;
    QRect window;
    int key;
  } cases[] = {
      {"on the left screen, Esc", QRect(40, 40, 800, 600), VK_ESCAPE},
      {"on the right screen, Enter", QRect(right.x() + 60, right.y() + 40, 800, 600), VK_RETURN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    CdLiveWnd view(host.get(), &window);
    window.setGeometry(c.window);
    view.MoveTo(QRect(0, 0, 800, 600));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    view.Tiles().BindChannelsToCells();
    view.Tiles().SetLayout(3, false, 0);
    view.Tiles().ShowVisibleCells();
    const QRect screen = QGuiApplication::screenAt(c.window.center())->geometry();

    KeyboardHookManager keys;
    int leaves = 0;
    view.onLeaveFullScreen = [&] {
      ++leaves;
      view.SetFullScreen(false, &keys);
    };
    view.SetFullScreen(true, &keys);
    EXPECT_TRUE(view.isWindow());
    EXPECT_EQ(view.geometry(), screen);
    EXPECT_EQ(keys.ListenerCount(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.Tiles().Tile(1)->width() > 400; }, 2000))
        << "the tiles fill the screen";
    // How to leave is said in the middle of the screen the operator looks at.
    CCdzShowPressEsc* hint = view.Hint();
    EXPECT_TRUE(hint->isVisible());
    EXPECT_LE((hint->geometry().center() - screen.center()).manhattanLength(), 2);

    if (c.key == VK_RETURN) {
      // The screen changes its size, then is unplugged: the view follows, then covers the one left,
      // where the hint, gone meanwhile, says again how to leave.
      QScreen* own = QGuiApplication::screens()[1];
      const QRect smaller(right.topLeft(), QSize(800, 600));
      emit own->geometryChanged(smaller);
      EXPECT_EQ(view.geometry(), smaller);
      hint->Show(0, 0);
      emit qApp->screenRemoved(own);
      const QRect left = QGuiApplication::screens()[0]->geometry();
      EXPECT_EQ(view.geometry(), left);
      EXPECT_FALSE(hint->isVisible()) << "not before the view has settled there";
      ASSERT_TRUE(QTest::qWaitFor([&] { return hint->isVisible(); }, 3000));
      EXPECT_TRUE(left.contains(hint->geometry().center()));
      // The view moves once more and full screen ends before the hint came back: it stays away.
      hint->Show(0, 0);
      emit qApp->screenRemoved(QGuiApplication::screens()[0]);
      EXPECT_EQ(view.geometry(), own->geometry());
    }

    int handled = 0;
    EXPECT_EQ(view.OnKey(WM_KEYDOWN, 'A', 0, &handled), S_OK);
    EXPECT_EQ(handled, 0) << "other keys pass";
    EXPECT_EQ(view.OnKey(WM_KEYDOWN, c.key, LPARAM(0xC0) << 24, &handled), S_OK);
    EXPECT_EQ(handled, 0) << "a release does nothing";
    EXPECT_EQ(view.OnKey(WM_KEYDOWN, c.key, 0, &handled), S_OK);
    EXPECT_EQ(handled, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return leaves == 1; }, 2000));
    EXPECT_FALSE(view.isWindow());
    EXPECT_EQ(view.parentWidget(), &window);
    EXPECT_EQ(view.geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(keys.ListenerCount(), 0u);
    QTest::qWait(800);
    EXPECT_FALSE(view.Hint()->isVisible()) << "no hint outside full screen";
  }
}

// The gate, clicked and then carried to full screen, loses its camera there: its tile says
// "No Signal" in red over the whole screen, the focus frame stays on it, and Esc still leaves,
// back to the window with the tile as it was.
TEST_F(LiveDialogsTest, ACameraLostWhileFullScreenSaysNoSignalAndEscStillLeaves) {
  QWidget window;
  CdLiveWnd view(host.get(), &window);
  ShowView(view, window);
  CLiveWnd* gateTile = view.Tiles().Tile(1);
  QTest::mouseClick(gateTile, Qt::LeftButton, {}, QPoint(gateTile->width() / 2, gateTile->height() / 2));
  ASSERT_EQ(view.FocusedCell(), 1);
  KeyboardHookManager keys;
  view.onLeaveFullScreen = [&] { view.SetFullScreen(false, &keys); };
  view.SetFullScreen(true, &keys);
  ASSERT_TRUE(QTest::qWaitFor([&] { return gateTile->width() > 400; }, 2000));

  view.Tiles().OnVideoState(5, true);
  EXPECT_EQ(gateTile->Look(), TileLook::kNoSignal);
  EXPECT_EQ(view.Tiles().Tile(2)->Look(), TileLook::kConnecting) << "the yard's tile is not the lost one";
  const QImage shot = gateTile->grab().toImage();
  bool red = false;
  for (int x = 0; x < shot.width() && !red; ++x) {
    const QColor c = shot.pixelColor(x, (shot.height() + kTitleHeight) / 2);
    red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
  }
  EXPECT_TRUE(red) << "no red text across the middle of the full-screen tile";
  EXPECT_EQ(view.FocusedCell(), 1);

  view.activateWindow();
  QTest::keyClick(&view, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.IsFullScreen(); }, 2000));
  EXPECT_EQ(view.parentWidget(), &window);
  EXPECT_EQ(gateTile->Look(), TileLook::kNoSignal);
  EXPECT_EQ(view.FocusedCell(), 1);
  view.Tiles().OnVideoState(5, false);
  EXPECT_NE(gateTile->Look(), TileLook::kNoSignal);
}

// What the main window hears of the view: every pointer move over it and its tiles' parts
// (the page switcher shows itself), and right clicks (the pages menu); and the view paints
// once more soon after its tiles were shown, so the focus frame lies over them.
TEST_F(LiveDialogsTest, PointerMovesRightClicksAndTheRepaintAfterTheTilesAreShown) {
  struct Moves : ILiveAreaMouseListener {
    void OnLiveAreaMouseMove() override { ++count; }
    int count = 0;
  } moves;
  struct Paints : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++count;
      return false;
    }
    int count = 0;
  } viewPaints;
  QWidget window;
  CdLiveWnd view(host.get(), &window);
  std::vector<QPoint> rightClicks;
  view.onRightClick = [&](QPoint at) { rightClicks.push_back(at); };
  view.SetMouseListener(&moves);
  ShowView(view, window);
  CLiveWnd* tile = view.Tiles().Tile(1);
  QWidget* strip = tile->Title();
  ASSERT_TRUE(strip->isVisible());

  struct Place {
    const char* what;
    QWidget* widget;
  } places[] = {{"the title strip", strip}, {"the tile", tile}, {"the view", &view}};
  for (const Place& p : places) {
    const int before = moves.count;
    QTest::mouseMove(p.widget, QPoint(5, p.widget->height() - 5));
    QTest::mouseMove(p.widget, QPoint(6, p.widget->height() - 6));
    EXPECT_GT(moves.count, before) << p.what;
  }
  QTest::mouseClick(strip, Qt::RightButton, {}, QPoint(10, 10));
  ASSERT_EQ(rightClicks.size(), 1u);
  EXPECT_EQ(rightClicks[0], strip->mapToGlobal(QPoint(10, 10)));
  EXPECT_EQ(view.FocusedCell(), -1) << "a right click focuses nothing";

  view.SetMouseListener(nullptr);
  const int before = moves.count;
  QTest::mouseMove(strip, QPoint(20, 10));
  EXPECT_EQ(moves.count, before) << "nobody listens";

  // The tiles shown again: the view paints once more by itself.
  QTest::qWait(100);
  view.installEventFilter(&viewPaints);
  view.ShowVisibleCells();
  EXPECT_TRUE(QTest::qWaitFor([&] { return viewPaints.count > 0; }, 1000));
}

}  // namespace
