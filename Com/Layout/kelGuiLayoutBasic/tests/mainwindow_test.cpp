// The main window, its page switcher and multi-monitor dialog, and the storage-folder
// rules, with the component object on a settings database built by sqlite3.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/OutcomeBox.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MultiScreenDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdatePrompts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/PageSwitcher.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PressEscHint.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/ProductKeys.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/Windows.h"
#include "Com/Layout/kelGuiLayoutBasic/live/DeviceTree.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveView.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/sim_cameras.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/autologin_token.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDownload.h"
#include "Com/Layout/kelGuiLayoutBasic/update/tests/update_fixture.h"
#include "common/media/media_components.h"
#include "common/evtclient/EventRecord.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "common/evtclient/tests/hub_poster.h"
#include "common/helpers/helper_args.h"
#include "tests/support/test_support.h"
#include "platform/ipc/ipc.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/string_table.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"
#include "tests/support/scoped_env.h"

using namespace layout_test;
namespace fs = std::filesystem;

namespace {

// A BSTR for one call.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::string& utf8) {
    const std::u16string t = text::Utf8ToUtf16(utf8);
    s = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
  }
  ~Bstr() { SysFreeString(s); }
};

class WithBase : public ::testing::Test {
 protected:
  void SetUp() override {
    exits_ = 0;
    layout::Shell::SetProcessExit([](int code) { exits_ = code + 1000; });
    // A launcher that writes down its argument and waits to be ended.
    fs::copy_file(std::string(std::getenv("TRELO_TESTS_DIR")) + "/layout_fake_mtrelo", program_ / "TreloLauncher");
    programDirEnv_.emplace("TRELO_PROGRAM_DIR", program_.path());
  }
  void TearDown() override {
    base_.reset();
    StopLauncher();
    programDirEnv_.reset();
  }
  // The launcher's argument, once it has written it; empty when none was started.
  std::string Launched() {
    const std::string arg = program_ / "TreloLauncher.arg";
    PumpUntil([&] { return fs::exists(arg); }, 5000);
    return fs::exists(arg) ? testsupport::ReadFile(arg) : std::string();
  }
  void StopLauncher() {
    const std::string pid = program_ / "TreloLauncher.pid";
    if (fs::exists(pid)) ipc::Stop(static_cast<pid_t>(std::stol(testsupport::ReadFile(pid))), 1000);
  }
  void MakeBase() { base_ = com::MakeObject<CBase>(); }

  LayoutEnv env_;
  ComPtr<CBase> base_;
  std::vector<std::string> boxes_;
  gui::ScopedMessageBoxAnswerer answer_{[this](const gui::MessageBoxRequest& q) {
    boxes_.push_back(q.text.toStdString());
    return answer_with_;
  }};
  int answer_with_ = IDOK;
  testsupport::TempDir program_;
  std::optional<testsupport::ScopedEnv> programDirEnv_;
  static inline int exits_ = 0;
};

// ---------------------------------------------------------------- main window

class MainWindowTest : public WithBase {
 protected:
  // A camera of the JSON family that never answers (nothing listens on 10.255.0.x),
  // bound to tile `cell` on channel `cell`.
  void AddBoundCamera(const std::string& name, int cell) {
    env_.Sql("insert into Device (iIndDeviceGroup, sName, sIp, sPort, iIndHttpApiType, iChlId) values (1, '" + name +
             "', '10.255.0." + std::to_string(cell) + "', '80', 2, " + std::to_string(cell) +
             "); update LiveChl set iIndDevice = last_insert_rowid() where iInd = " + std::to_string(cell) + ";");
  }
  std::unique_ptr<CdMain> Open(int w = 1280, int h = 800) {
    if (!base_) MakeBase();
    auto main = std::make_unique<CdMain>(base_->Services(), env_.HostDialog());
    main->setGeometry(0, 0, w, h);
    main->show();
    env_.HostDialog()->resize(w, h);
    env_.HostDialog()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    return main;
  }
};

TEST_F(MainWindowTest, ItShowsTheSavedLayoutItsButtonsAndTheLiveArea) {
  env_.Sql("update SysEnv set Value = 103 where Name = 'SelectedLayoutIndex';");
  auto main = Open();
  ASSERT_EQ(main->Objects().size(), 4u);
  EXPECT_EQ(main->layoutPanel.GetItemCount(), 9);
  EXPECT_EQ(main->toolPanel.GetItemCount(), 6);
  const int checked = main->layoutPanel.FindChild(103);
  ASSERT_GE(checked, 0);
  EXPECT_EQ(main->layoutPanel.Child(static_cast<size_t>(checked))->IsChecked(), 1);
  EXPECT_EQ(main->LiveView()->Tiles().Layout(), 4);
  EXPECT_EQ(main->LiveView()->geometry(), QRect(300, 97, 1280 - 301, 800 - 98));
  EXPECT_EQ(main->Tree()->geometry(), QRect(4, 246, 294, 800 - 248));

  // A layout button stores its choice and turns the live area.
  main->OnObjectEvent(104);
  EXPECT_EQ(main->LiveView()->Tiles().Layout(), 5);
  EXPECT_EQ(env_.Sql("select Value from SysEnv where Name = 'SelectedLayoutIndex';"), "104\n");
}

// A layout button's click is answered while another connection holds the settings
// database's write lock (a slow disk, a backup under way): the row follows once the lock is
// let go, in the order of the clicks, and the program's end writes what is still queued.
TEST_F(MainWindowTest, ALayoutClickIsAnsweredAtOnceAndItsRowWrittenBehindIt) {
  env_.Sql("update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';");
  int64_t now = 7'000'000;  // ms: the panel's one-click-a-second lock on a clock of the test's
  CkaGuiPanel::SetClock([&] { return now; });
  struct PutBack {
    ~PutBack() { CkaGuiPanel::SetClock(nullptr); }
  } putBack;
  auto main = Open();
  auto click = [&](int layout) {
    const int i = main->layoutPanel.FindChild(layout + 99);
    ASSERT_GE(i, 0);
    const RECT r = main->layoutPanel.Child(static_cast<size_t>(i))->GetRect();
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QTest::mouseMove(main.get(), at + QPoint(0, 300));
    QTest::mouseMove(main.get(), at);
    QTest::mouseClick(main.get(), Qt::LeftButton, {}, at);
    now += 1000;
  };
  auto stored = [&] { return Sqlite3(env_.Db(), "select Value from SysEnv where Name = 'SelectedLayoutIndex';"); };

  CppSQLite3DB holder;
  holder.open(text::Utf8ToUtf16(env_.Db()));
  holder.execDML(u"BEGIN IMMEDIATE;");  // readers go on, no other connection commits
  for (int layout : {kLayoutTiles9, kLayoutTiles16, kLayoutTiles1}) {
    click(layout);
    EXPECT_TRUE(PumpUntil([&] { return main->LiveView()->Tiles().Layout() == layout; }, 10000))
        << "layout " << layout << " shown while the database is held";
  }
  EXPECT_EQ(base_->Services().settings->SysEnv().selectedLayoutIndex, kLayoutTiles1 + 99);
  EXPECT_EQ(stored(), "102\n") << "nothing committed while the lock is held";
  EXPECT_GT(base_->Writes().Pending(), 0u);
  holder.execDML(u"COMMIT;");
  holder.close();

  // The end of the program: the last click's row is there without anyone flushing first.
  base_->Shell().ExitProgram(0);
  EXPECT_EQ(stored(), std::to_string(kLayoutTiles1 + 99) + "\n");
}

// The layout panel takes one click a second: a click within it is ignored, a click once the
// second is over is taken at once (not at the panel's next half-second tick), and a move made
// meanwhile shows when the second is over with the pointer standing still.
TEST_F(MainWindowTest, TheLayoutButtonsTakeOneClickASecondAndNoLonger) {
  env_.Sql("update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';");
  int64_t now = 7'000'000;  // ms
  CkaGuiPanel::SetClock([&] { return now; });
  struct PutBack {
    ~PutBack() { CkaGuiPanel::SetClock(nullptr); }
  } putBack;
  auto main = Open();
  auto centre = [&](int layout) {
    const int i = main->layoutPanel.FindChild(layout + 99);
    EXPECT_GE(i, 0);
    const RECT r = main->layoutPanel.Child(static_cast<size_t>(i))->GetRect();
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  auto click = [&](int layout) {
    QTest::mouseMove(main.get(), centre(layout) + QPoint(0, 300));
    QTest::mouseMove(main.get(), centre(layout));
    QTest::mouseClick(main.get(), Qt::LeftButton, {}, centre(layout));
  };
  auto shows = [&](int layout) { return PumpUntil([&] { return main->LiveView()->Tiles().Layout() == layout; }, 3000); };
  ASSERT_EQ(main->LiveView()->Tiles().Layout(), kLayoutTiles4);

  click(kLayoutTiles9);
  ASSERT_TRUE(shows(kLayoutTiles9));
  struct Case {
    int64_t after;  // ms since the taken click
    int layout;
    bool taken;
  };
  for (const Case& c : {Case{0, kLayoutTiles16, false}, Case{600, kLayoutTiles16, false},
                        Case{999, kLayoutTiles16, false}, Case{1000, kLayoutTiles16, true}}) {
    now = 7'000'000 + c.after;
    click(c.layout);
    if (c.taken) {
      EXPECT_TRUE(shows(c.layout)) << c.after << " ms after the click";
    } else {
      Pump(50);  // nothing the window shows marks a click it ignored
      EXPECT_EQ(main->LiveView()->Tiles().Layout(), kLayoutTiles9) << c.after << " ms after the click";
    }
  }

  // A move within the lock shows its hover once the lock is over, on the panel's own timer.
  QTest::mouseMove(main.get(), centre(kLayoutTiles1));
  const int single = main->layoutPanel.FindChild(kLayoutTiles1 + 99);
  EXPECT_NE(main->layoutPanel.HoveredChild(), single) << "held back within the lock";
  now += 1000;
  EXPECT_TRUE(PumpUntil([&] { return main->layoutPanel.HoveredChild() == single; }, 5000));
}

TEST_F(MainWindowTest, TheTilesShowTheBoundCamerasAndTheTreeTheirGroup) {
  AddBoundCamera("Gate", 1);
  AddBoundCamera("Yard", 2);
  auto main = Open();
  main->StartAllLive();
  live::CLiveWndMgr& tiles = main->LiveView()->Tiles();
  EXPECT_EQ(main->LiveView()->objectName(), "ctl121");
  EXPECT_EQ(main->LiveView()->geometry(), QRect(300, 97, 1280 - 301, 800 - 98));
  EXPECT_EQ(tiles.Layout(), 3) << "the seed's 4-tile layout";
  ASSERT_TRUE(tiles.Tile(1)->isVisible() && tiles.Tile(4)->isVisible());
  EXPECT_FALSE(tiles.Tile(5)->isVisible());
  EXPECT_NE(tiles.Tile(1)->Title()->Caption().indexOf("Gate"), -1) << tiles.Tile(1)->Title()->Caption().toStdString();
  EXPECT_NE(tiles.Tile(2)->Title()->Caption().indexOf("Yard"), -1);
  EXPECT_EQ(tiles.CellAt(3).device, -1);
  // A camera that has not answered has no stream yet: its tile says so, the window goes on.
  EXPECT_TRUE(tiles.Tile(1)->NoSignal());

  // The tree: the group and its two cameras.
  ASSERT_EQ(main->Tree()->topLevelItemCount(), 1);
  ASSERT_EQ(main->Tree()->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(main->Tree()->topLevelItem(0)->child(0)->text(0).toStdString(), "CH01 - Gate [10.255.0.1]");

  // The 9-tile button turns the tiles; full screen gives them the whole window.
  main->OnObjectEvent(103);
  EXPECT_EQ(tiles.Layout(), 4);
  EXPECT_TRUE(tiles.Tile(9)->isVisible());
  main->SetFullScreen(true);
  EXPECT_EQ(main->LiveView()->geometry(), main->rect());
  main->SetFullScreen(false);
  KeepPicture(*main, "main-window-tiles");
}

// A stored camera name holding markup, and a camera name that would turn its address around:
// the tree, the tile's title and every label of the window show their characters, the name
// beside the address is isolated, and the tile's tool tip shows a camera's reply as it stands.
TEST_F(MainWindowTest, CameraNamesWithMarkupOrDirectionControlsShowAsTheirCharacters) {
  gui::InstallPlainTextRule(*qApp);
  const std::string markup = "<b>Gate</b><img src=\"/tmp/trelo-markup.png\"><a href=\"http://example.com/\">x</a>";
  AddBoundCamera(markup, 1);
  env_.Sql("insert into Device (iIndDeviceGroup, sName, sIp, sPort, iIndHttpApiType, iChlId) values "
           "(1, 'Yard ' || char(8238) || 'gpj.exe', '10.255.0.2', '80', 2, 2);"
           "update LiveChl set iIndDevice = last_insert_rowid() where iInd = 2;");
  auto main = Open();
  main->StartAllLive();
  ASSERT_EQ(main->Tree()->topLevelItemCount(), 1);
  ASSERT_EQ(main->Tree()->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(main->Tree()->topLevelItem(0)->child(0)->text(0).toStdString(), "CH01 - " + markup + " [10.255.0.1]");
  EXPECT_EQ(main->Tree()->topLevelItem(0)->child(1)->text(0),
            QString::fromUtf16(u"CH02 - \u2068Yard gpj.exe\u2069 [10.255.0.2]"));
  live::CLiveWndMgr& tiles = main->LiveView()->Tiles();
  EXPECT_NE(tiles.Tile(1)->Title()->Caption().indexOf(QString::fromStdString(markup)), -1);
  EXPECT_EQ(tiles.Tile(2)->Title()->Caption().indexOf(QChar(0x202E)), -1);
  // A status from outside in the title's tool tip.
  tiles.Tile(1)->Title()->SetCaption(nullptr, u"<img src=\"/etc/hostname\">offline", 1);
  QTextDocument tip;
  tip.setHtml(tiles.Tile(1)->Title()->toolTip());
  EXPECT_EQ(tip.toPlainText(), "<img src=\"/etc/hostname\">offline");
  for (QLabel* l : main->findChildren<QLabel*>())
    EXPECT_TRUE(l->textFormat() != Qt::AutoText || !Qt::mightBeRichText(l->text())) << l->objectName().toStdString();
}

TEST_F(MainWindowTest, TheWindowInEveryLanguage) {
  AddBoundCamera("Gate", 1);
  for (const LanguageCase& l : kLanguages) {
    gui::SetLanguage(l.language);
    auto main = Open();
    main->StartAllLive();
    EXPECT_EQ(main->Tree()->topLevelItemCount(), 1) << l.tag;
    KeepPicture(*main, std::string("main-window-") + l.tag);
    // The gauges' labels ("CPU loading", "HDD free space") fit their block in every language:
    // the last 10 px before the tiles hold no letter (each row of them is one colour).
    {
      const QImage shown = main->grab(QRect(0, 0, CdMain::kLiveLeft, 240)).toImage();
      for (int y = 100; y < 240; ++y) {
        if (y >= 162 && y < 168) continue;  // the line under the load gauge
        bool uniform = true;
        for (int x = CdMain::kLiveLeft - 10; x < CdMain::kLiveLeft; ++x)
          uniform = uniform && shown.pixel(x, y) == shown.pixel(CdMain::kLiveLeft - 10, y);
        EXPECT_TRUE(uniform) << l.tag << ": a label runs into the tiles at row " << y;
        if (!uniform) break;
      }
    }
    main->OpenPagesMenu(main->LiveView()->mapToGlobal(QPoint(200, 200)));
    QMenu* menu = main->PagesMenu().Menu();
    ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); })) << l.tag;
    const QString first = menu->actions().front()->text();
    EXPECT_TRUE(first.contains('1') && !first.contains('%')) << l.tag << ": " << first.toStdString();
    KeepPicture(*menu, std::string("pages-menu-") + l.tag);
    menu->close();
    main.reset();
  }
  gui::SetLanguage(gui::Language::English);
}

// The processor gauge before its first reading shows dashes in its figure's box in front of the
// "%", not the "%" alone; the window's own once-a-second timer then puts the reading there.
TEST_F(MainWindowTest, TheLoadGaugeReadsDashesUntilItsFirstReading) {
  if (!base_) MakeBase();
  auto main = std::make_unique<CdMain>(base_->Services(), env_.HostDialog());
  std::atomic<bool> measured{false};
  main->logo.SetLoadSource([&] { return measured ? std::optional<double>(12.34) : std::nullopt; });
  main->setGeometry(0, 0, 1280, 800);
  main->show();
  env_.HostDialog()->resize(1280, 800);
  env_.HostDialog()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
  // The figure's box, and the ink of its text there.
  auto figure = [&] {
    const QImage shown = main->grab(QRect(150, 124, 100, 40)).toImage();
    const QRgb ink = gui::ToQColor(main->logo.LoadColour()).rgb();
    QString inked;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) inked += shown.pixel(x, y) == ink ? '#' : '.';
    return inked;
  };
  EXPECT_EQ(text::Utf16ToUtf8(main->logo.LoadText()), "--.--");
  const QString before = figure();
  EXPECT_GT(before.count('#'), 20) << "the box before the unit is drawn";
  KeepPicture(*main, "main-window-load-gauge-before");
  measured = true;
  ASSERT_TRUE(PumpUntil([&] { return main->logo.LoadText() == u"12.34"; }, 10000));
  main->repaint();
  const QString after = figure();
  EXPECT_GT(after.count('#'), before.count('#')) << "the reading's digits hold more ink than the dashes";
  KeepPicture(*main, "main-window-load-gauge-after");
}

TEST_F(MainWindowTest, EverySizeChangeLaysTheWindowOutAgain) {
  auto main = Open(1024, 700);
  const LONG toolRight = main->toolPanel.ImageRect().right;
  EXPECT_EQ(toolRight, 1024);
  // A window manager's provisional size first, then the real one.
  main->resize(1600, 900);
  PumpUntil([&] { return main->LiveView()->width() == 1600 - 301; }, 1000);
  EXPECT_EQ(main->LiveView()->geometry(), QRect(300, 97, 1600 - 301, 900 - 98));
  EXPECT_EQ(main->toolPanel.ImageRect().right, 1600);
  EXPECT_EQ(main->toolPanel.ImageRect().left, 1600 - 360);
  EXPECT_EQ(main->Objects().size(), 4u) << "no second set of objects";
}

// Every button of the header is whole on the screen and none lies under another: on a
// 1280-pixel screen the Minimize button stood under the full-screen button, on a 1024-pixel one
// the Playback button over the 33-tile layout's (a click did both).
TEST_F(MainWindowTest, TheHeaderButtonsNeverOverlapOnA1024OrWiderScreen) {
  struct Button {
    int32_t id;
    int panel;
    QRect picture, reach;  // what shows, and where a click takes it (a few pixels around)
  };
  // The header's pictures carry words in each language (longer or shorter than English).
  struct Size {
    LanguageCase language;
    int width;
  };
  std::vector<Size> sizes;
  for (const int width : {1024, 1152, 1280, 1366, 1920}) sizes.push_back({kLanguages[0], width});
  for (const LanguageCase& l : {kLanguages[1], kLanguages[2]})
    for (const int width : {1024, 1152}) sizes.push_back({l, width});
  for (const auto& [language, width] : sizes) {
    SCOPED_TRACE(language.tag);
    gui::ScopedLanguage scoped(language.language);
    auto main = Open(width, 800);
    if (width < 1280) KeepPicture(*main, "header-" + std::to_string(width) + "-" + language.tag);
    std::vector<Button> buttons;
    int panel = 0;
    for (CkaGuiPanel* p : {&main->layoutPanel, &main->fullScreenPanel, &main->toolPanel}) {
      for (int i = 0; i < p->GetItemCount(); ++i) {
        CkaGuiBtn* b = p->Child(static_cast<size_t>(i));
        buttons.push_back({b->Id(), panel, ToQRect(b->ImageRect()), ToQRect(b->GetRect())});
      }
      ++panel;
    }
    ASSERT_EQ(buttons.size(), 9u + 1u + 6u);
    for (size_t a = 0; a < buttons.size(); ++a) {
      EXPECT_TRUE(main->rect().contains(buttons[a].picture)) << width << ": button " << buttons[a].id;
      for (size_t b = a + 1; b < buttons.size(); ++b) {
        EXPECT_FALSE(buttons[a].picture.intersects(buttons[b].picture))
            << width << ": button " << buttons[a].id << " lies under " << buttons[b].id;
        if (buttons[a].panel != buttons[b].panel) {
          EXPECT_FALSE(buttons[a].reach.intersects(buttons[b].reach))
              << width << ": a click on button " << buttons[a].id << " may reach " << buttons[b].id;
        }
      }
    }
    // Where the screen has room the tiles' buttons stay clear of the logo's block; a narrower
    // one has them over its empty top, never past the window's edge.
    if (width >= 1280)
      EXPECT_GE(buttons.front().picture.left(), CdMain::kLiveLeft + 20);
    else
      EXPECT_GE(buttons.front().picture.left(), 8) << width;
  }
  // Widened again, the buttons go back to their place.
  auto main = Open(1024, 700);
  const LONG narrow = main->layoutPanel.Child(0)->ImageRect().left;
  main->resize(1600, 900);
  EXPECT_TRUE(PumpUntil([&] { return main->layoutPanel.Child(0)->ImageRect().left > narrow; }, 2000));
  main->resize(1280, 800);
  EXPECT_TRUE(PumpUntil([&] { return main->layoutPanel.Child(0)->ImageRect().left >= CdMain::kLiveLeft + 20; }, 2000));
}

// On a 1024-pixel screen the operator's click on each layout button shows that layout and does
// nothing else: no playback window (which would pause every tile), no configuration, no full
// screen, no minimised window.
TEST_F(MainWindowTest, OnANarrowScreenEachLayoutButtonOnlyChangesTheLayout) {
  env_.Sql("update SysEnv set Value = 102 where Name = 'SelectedLayoutIndex';");
  int64_t now = 7'000'000;  // ms; each click a second after the last, past the panel's lock
  CkaGuiPanel::SetClock([&] { return now; });
  struct PutBack {
    ~PutBack() { CkaGuiPanel::SetClock(nullptr); }
  } putBack;
  auto main = Open(1024, 700);
  for (int layout : {kLayoutTiles33, kLayoutTiles27, kLayoutTiles16, kLayoutTiles13, kLayoutTiles10, kLayoutTiles9,
                     kLayoutTiles6, kLayoutTiles4, kLayoutTiles1}) {
    const int i = main->layoutPanel.FindChild(layout + 99);
    ASSERT_GE(i, 0);
    const RECT r = main->layoutPanel.Child(static_cast<size_t>(i))->GetRect();
    const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    now += 1000;
    QTest::mouseMove(main.get(), centre + QPoint(0, 300));
    QTest::mouseMove(main.get(), centre);
    QTest::mouseClick(main.get(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(PumpUntil([&] { return main->LiveView()->Tiles().Layout() == layout; }, 3000)) << layout;
    Pump(50);  // what a second object did with the click is posted too
    EXPECT_EQ(main->Playback(), nullptr) << layout;
    EXPECT_EQ(main->Config(), nullptr) << layout;
    EXPECT_EQ(main->Emap(), nullptr) << layout;
    EXPECT_FALSE(main->IsFullScreen()) << layout;
    EXPECT_EQ(main->toolPanel.SelectedChild(), -1) << layout;
    EXPECT_FALSE(env_.HostDialog()->isMinimized()) << layout;
  }
}

TEST_F(MainWindowTest, WithTheConfigurationButtonsHiddenTheToolPanelIsNarrower) {
  {
    auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
    ASSERT_TRUE(key);
    key->SetDword(layout::kValueHideConfigButtons, 1);
  }
  auto main = Open();
  ASSERT_EQ(main->toolPanel.GetItemCount(), 4);
  EXPECT_EQ(main->toolPanel.FindChild(302), -1);
  EXPECT_EQ(main->toolPanel.FindChild(303), -1);
  EXPECT_EQ(main->toolPanel.ImageRect().right - main->toolPanel.ImageRect().left, 252);
  const int i = main->toolPanel.FindChild(304);
  ASSERT_GE(i, 0);
  EXPECT_EQ(main->toolPanel.Child(static_cast<size_t>(i))->ImageRect().left - main->toolPanel.FrameRect().left, 124);
}

TEST_F(MainWindowTest, ThePlaybackButtonLeavesLiveViewAndClosingPlaybackComesBack) {
  auto main = Open();
  EXPECT_FALSE(main->IsPlaybackVisible());
  // The operator's click on the tool button, 124 px into the tool panel.
  const QPoint button(1280 - 360 + 124 + 25, 12 + 32);
  auto press = [&] {
    // The button takes a click while it is hovered; the pointer comes from elsewhere.
    QTest::mouseMove(main.get(), button + QPoint(0, 200));
    QTest::mouseMove(main.get(), button);
    QTest::mouseClick(main.get(), Qt::LeftButton, {}, button);
  };
  press();
  ASSERT_TRUE(PumpUntil([&] { return main->Playback() && main->Playback()->isVisible(); }, 3000));
  playback::CPlaybackWindow* pb = main->Playback();
  EXPECT_TRUE(main->IsPlaybackVisible());
  EXPECT_TRUE(pb->isWindow()) << "a window of its own over the main window";
  EXPECT_EQ(pb->geometry(), main->screen()->geometry()) << "it covers the main window's screen";
  const int tool = main->toolPanel.FindChild(302);
  ASSERT_GE(tool, 0);
  auto pressed = [&] { return main->toolPanel.Child(static_cast<size_t>(tool))->IsChecked() == 1; };

  // Closing hands the button back and shows live view again.
  QTest::mouseClick(pb->findChild<QPushButton*>(DlgItemName(playback::CPlaybackWindow::kClose)), Qt::LeftButton);
  EXPECT_FALSE(pb->isVisible());
  EXPECT_FALSE(main->IsPlaybackVisible());
  EXPECT_FALSE(pressed());
  EXPECT_TRUE(main->LiveView()->isVisible());

  // A second press opens the same window again; Esc closes it the same way.
  press();
  ASSERT_TRUE(PumpUntil([&] { return pb->isVisible(); }, 3000));
  EXPECT_EQ(main->Playback(), pb);
  EXPECT_EQ(pb->geometry(), main->screen()->geometry()) << "still the whole screen the second time";
  EXPECT_TRUE(pb->windowFlags() & Qt::WindowStaysOnTopHint);
  QTest::keyClick(pb, Qt::Key_Escape);
  EXPECT_FALSE(main->IsPlaybackVisible());
  EXPECT_FALSE(pressed());
}

// Once the login has gone, the deferred start makes the playback window ahead, hidden, in idle
// turns; the button's first click shows that same window over the whole screen. Without the
// button nothing is made.
TEST_F(MainWindowTest, TheDeferredStartMakesThePlaybackWindowAheadWhereItsButtonIs) {
  for (const bool buttonHidden : {false, true}) {
    {
      auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
      ASSERT_TRUE(key);
      key->SetDword(layout::kValueHideConfigButtons, buttonHidden ? 1 : 0);
    }
    base_.reset();  // the setting is read as the component starts
    auto main = Open();
    main->StartDeferredStart();
    if (buttonHidden) {
      Pump(500);
      EXPECT_EQ(main->Playback(), nullptr) << "made for a button that is not there";
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return main->Playback() != nullptr; }, 5000)) << "not made ahead";
    playback::CPlaybackWindow* pb = main->Playback();
    Pump(300);
    EXPECT_FALSE(pb->isVisible()) << "made ahead, it showed itself";
    EXPECT_FALSE(main->IsPlaybackVisible());

    const int tool = main->toolPanel.FindChild(302);
    ASSERT_GE(tool, 0);
    const RECT r = main->toolPanel.Child(static_cast<size_t>(tool))->GetRect();
    const QPoint button((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QTest::mouseMove(main.get(), button + QPoint(0, 200));
    QTest::mouseMove(main.get(), button);
    QTest::mouseClick(main.get(), Qt::LeftButton, {}, button);
    ASSERT_TRUE(PumpUntil([&] { return pb->isVisible(); }, 3000));
    EXPECT_EQ(main->Playback(), pb) << "the click made another window";
    EXPECT_EQ(pb->geometry(), main->screen()->geometry()) << "it covers the main window's screen";
    EXPECT_TRUE(pb->windowFlags() & Qt::WindowStaysOnTopHint);
    QTest::keyClick(pb, Qt::Key_Escape);
    EXPECT_FALSE(main->IsPlaybackVisible());
  }
}

TEST_F(MainWindowTest, TheConfigurationButtonOpensItsWindowOverTheDisabledMainWindow) {
  AddBoundCamera("Gate", 1);
  AddBoundCamera("Yard", 2);
  auto main = Open();
  EXPECT_EQ(main->Config(), nullptr) << "made on the first press";
  const QPoint button(1280 - 360 + 178 + 25, 12 + 32);
  auto press = [&] {
    QTest::mouseMove(main.get(), button + QPoint(0, 200));
    QTest::mouseMove(main.get(), button);
    QTest::mouseClick(main.get(), Qt::LeftButton, {}, button);
  };
  const int tool = main->toolPanel.FindChild(303);
  ASSERT_GE(tool, 0);
  auto pressed = [&] { return main->toolPanel.Child(static_cast<size_t>(tool))->IsChecked() == 1; };
  for (int round = 0; round < 2; ++round) {
    press();
    ASSERT_TRUE(PumpUntil([&] { return main->Config() && main->Config()->isVisible(); }, 3000)) << round;
    CdConfig* config = main->Config();
    EXPECT_FALSE(main->isEnabled()) << "the main window takes no input while it is open";
    EXPECT_TRUE(config->isEnabled());
    EXPECT_EQ(config->CurrentPage(), 149) << "it opens on the General page";
    // The tool button flashes: it is pressed for its animation's few ticks and lets go by itself,
    // so while the window is open its state says only how long the opening took. Closing must
    // leave it let go.
    // The camera page lists the seed's cameras of the default group.
    config->OpenMenuItem(CdConfig::kCamera);
    ConfigPage* page = config->Page(110);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    auto* cameras = page->findChild<QTreeWidget*>(DlgItemName(209));
    ASSERT_NE(cameras, nullptr);
    ASSERT_EQ(cameras->topLevelItemCount(), 2);
    EXPECT_EQ(cameras->topLevelItem(1)->text(0), "Yard");
    QTest::keyClick(config, Qt::Key_Escape);
    EXPECT_FALSE(config->isVisible());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_FALSE(pressed()) << "closing hands the button back";
  }
}

// For an operator the Configuration button is disabled: it looks faded, a press opens nothing
// and its tool tip says why.
TEST_F(MainWindowTest, TheOperatorsDisabledConfigurationButtonLooksDisabledAndSaysWhy) {
  auto main = Open();
  const int tool = main->toolPanel.FindChild(303);
  ASSERT_GE(tool, 0);
  const QRect box = ToQRect(main->toolPanel.Child(static_cast<size_t>(tool))->GetRect());
  const QPoint button = box.center();
  const auto brightness = [&] {
    QTest::mouseMove(main.get(), button + QPoint(0, 300));
    QApplication::processEvents();
    const QImage shot = main->grab(box).toImage();
    double sum = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) sum += qGray(shot.pixel(x, y));
    return sum / (shot.width() * shot.height());
  };
  const auto tip = [&] {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, button, main->mapToGlobal(button));
    QApplication::sendEvent(main.get(), &help);
    return QToolTip::text();
  };
  const double enabled = brightness();
  EXPECT_TRUE(tip().isEmpty()) << "an enabled button needs no excuse";

  main->EnableObjectInput(303, false);
  const double disabled = brightness();
  EXPECT_LT(disabled, enabled - 5) << "the disabled button looks like the enabled one";
  EXPECT_EQ(tip(), "Only the administrator can open the configuration.");
  QTest::mouseMove(main.get(), button);
  QTest::mouseClick(main.get(), Qt::LeftButton, {}, button);
  QApplication::processEvents();
  EXPECT_EQ(main->Config(), nullptr) << "a disabled button opened the window";
  KeepPicture(*main, "main-window-operator");
}

// The channel's recording turned on and off: the operation log has both, and the mark on the
// title strip of the channel's tile follows, on that tile alone, and goes while a fault keeps
// the recording from the disk.
TEST_F(MainWindowTest, RecordingTurnedOnAndOffIsLoggedAndMarkedOnItsChannelsTile) {
  AddBoundCamera("Gate", 1);
  AddBoundCamera("Yard", 4);
  auto main = Open();
  main->StartAllLive();
  live::CLiveWndMgr& tiles = main->LiveView()->Tiles();
  auto marked = [&](int cell) { return tiles.Tile(cell)->Title()->Highlighted(); };
  ASSERT_FALSE(marked(1) || marked(4));
  evt_test::HubPoster hub;
  ASSERT_TRUE(hub.IsConnected()) << "the build's registry names the event hub";
  ASSERT_EQ(hub.PostLeading(kXEvtTurnOn, 4), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return marked(4); }, 5000)) << "no recording mark on the tile of channel 4";
  EXPECT_FALSE(marked(1));
  // The recording folder went away (a disk unplugged), then came back: the mark follows.
  const auto fault = [&](int32_t error) {
    RecordingFaultBody body{};
    body.kind = kUserEventRecordingFault;
    body.channel = 4;
    body.failing = error ? 1 : 0;
    body.error = error;
    uint8_t payload[kEventPayloadSize] = {};
    std::memcpy(payload, &body, sizeof body);
    return hub.PostEvent(kXEvtRecordingFault, payload, nullptr);
  };
  ASSERT_EQ(fault(ENOENT), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !marked(4); }, 5000)) << "the mark stays while nothing is recorded";
  ASSERT_EQ(fault(0), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return marked(4); }, 5000)) << "no mark once the recording reaches the disk again";
  EXPECT_FALSE(marked(1));
  ASSERT_EQ(hub.PostLeading(kXEvtTurnOff, 4), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !marked(4); }, 5000)) << "the mark stays after the recording ended";
  const std::string q = "select group_concat(sEvent || ':' || iChl) from Log where iTypeID = 2000;";
  ASSERT_TRUE(PumpUntil([&] { return env_.Sql(q) == "@5151:4,@5152:4\n"; }, 5000)) << env_.Sql(q);
}

TEST_F(MainWindowTest, FullScreenAndEscAndTheExitConfirmation) {
  auto main = Open();
  main->OnObjectEvent(202);
  ASSERT_TRUE(main->IsFullScreen());
  EXPECT_EQ(main->LiveView()->geometry(), main->rect());
  EXPECT_FALSE(main->Tree()->isVisible());
  EXPECT_TRUE(main->LiveView()->Hint()->isVisible()) << "full screen says how to leave it";
  main->activateWindow();
  QTest::keyClick(main.get(), Qt::Key_Escape);
  EXPECT_FALSE(main->IsFullScreen());
  EXPECT_TRUE(main->Tree()->isVisible());
  EXPECT_FALSE(main->LiveView()->Hint()->isVisible());
  EXPECT_EQ(main->LiveView()->geometry(), QRect(300, 97, 1280 - 301, 800 - 98));
  QTest::keyClick(main.get(), Qt::Key_Escape);
  EXPECT_TRUE(main->isVisible()) << "Esc outside full screen does not end the main window";

  {
    gui::ScopedDialogAnswerer no([](QDialog*) { return IDCANCEL; });
    main->OnObjectEvent(305);
  }
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(main->toolPanel.SelectedChild(), -1);
  {
    gui::ScopedDialogAnswerer yes([](QDialog*) { return IDOK; });
    main->OnObjectEvent(305);
  }
  EXPECT_EQ(exits_, 1000) << "the program ends with 0";
}

// ---------------------------------------------------------------- start-up login

class StartupLoginTest : public WithBase {
 protected:
  void Start(uint32_t autoLoginUser) {
    auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
    ASSERT_TRUE(key);
    key->SetDword(layout::kValueAutoLoginUser, autoLoginUser);
    key->SetDword(layout::kValueLoginUser, 7);
    MakeBase();
    Bstr folder(env_.Home());
    int64_t out = 0;
    EXPECT_EQ(base_->Initialize(env_.HostValue(), &folder.s, nullptr, &out), S_OK);
  }
  uint32_t LoginValue() {
    layout::SerialWriter::FlushAll();
    auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
    return key ? key->GetDword(layout::kValueLoginUser).value_or(99) : 99;
  }
  std::string AutomaticRows() { return env_.Sql("select count(*) from Log where iTypeID = 1000 and sApp like '%*';"); }
};

TEST_F(StartupLoginTest, TheRegistryValueAloneLogsNobodyIn) {
  Start(1);
  EXPECT_EQ(base_->Shell().IsPreliminaryLogin(), 1) << "the login dialog will ask";
  EXPECT_EQ(LoginValue(), 0u) << "a crash before the login must not log the stand-in user in";
  EXPECT_EQ(AutomaticRows(), "0\n");
}

TEST_F(StartupLoginTest, TheOneTimeTokenLogsTheSameOperatorInOnce) {
  ASSERT_TRUE(storage::autologin::Write(1));
  Start(1);
  EXPECT_EQ(base_->Shell().IsPreliminaryLogin(), 0);
  EXPECT_EQ(text::Utf16ToUtf8(base_->Shell().CurrentUser().sName), "admin");
  EXPECT_EQ(LoginValue(), 1u);
  EXPECT_EQ(AutomaticRows(), "1\n");
  EXPECT_FALSE(fs::exists(storage::autologin::TokenPath())) << "used up";
}

// The restart notice stands modal over the program for its whole time; the program ends only after.
TEST_F(StartupLoginTest, TheRestartNoticeIsModalAndTheProgramEndsOnlyAfterIt) {
  layout::RegisterWindows();  // the program's own windows, as its module registers them
  Start(1);
  CdLogout::SetNoticeDuration(800);
  // The dialog runs as on a screen: modal, until it ends itself.
  QString ran;
  gui::ScopedDialogAnswerer run([&](QDialog* d) {
    ran = d->objectName();
    return d->exec();
  });
  QString modal;
  int exitsMeanwhile = -1;
  QTimer::singleShot(300, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) modal = w->objectName();
    exitsMeanwhile = exits_;
  });
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_GT(base_->Shell().RestartThroughLauncher(nullptr, 0, 1), 0);
  const auto took = std::chrono::steady_clock::now() - t0;
  CdLogout::SetNoticeDuration(CdLogout::kNoticeMs);
  EXPECT_EQ(ran, "CdLogout");
  EXPECT_EQ(modal, "CdLogout") << "no modal notice while the restart was told";
  EXPECT_EQ(exitsMeanwhile, 0) << "the program ended under the notice";
  // The notice's timer is one of Qt's coarse timers, which may fire up to 5 % early.
  EXPECT_GE(took, std::chrono::milliseconds(760));
  EXPECT_EQ(exits_, 1000);
  ASSERT_FALSE(Launched().empty()) << "the launcher was started";
}

TEST_F(StartupLoginTest, ARestartKeepingTheLoginWritesTheTokenAndWaitsForThisProcess) {
  ASSERT_TRUE(storage::autologin::Write(1));
  Start(1);
  base_->RestartAfterConversion();
  helpers::LauncherArgs args;
  ASSERT_EQ(args.Parse(Launched()), S_OK);
  EXPECT_EQ(args.waitPid, ::getpid());
  EXPECT_EQ(storage::autologin::Take(), std::optional<int32_t>(1)) << "the next start logs admin in again";
  auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
  EXPECT_EQ(key->GetDword(layout::kValueAutoLoginUser).value_or(0), 1u);
  EXPECT_EQ(exits_, 1000);
}

// Before anyone has logged in the screen shows no camera: no tile, no picture, no tree. An
// automatic login (the one-time token of a restart) shows them at once.
TEST_F(StartupLoginTest, NoCameraIsShownBeforeTheLoginSucceeds) {
  layout::RegisterWindows();
  env_.Sql("insert into Device (iIndDeviceGroup, sName, sIp, sPort, iIndHttpApiType, iChlId) values "
           "(1, 'Gate', '10.255.0.1', '80', 2, 1); update LiveChl set iIndDevice = last_insert_rowid() where iInd = 1;");
  struct Seen {
    bool live = true, tree = true, pictures = true;
  };
  const auto look = [](CdMain* main) {
    Seen s;
    s.live = main->LiveView()->isVisible();
    s.tree = main->Tree()->isVisible();
    s.pictures = main->LiveView()->Tiles().Tile(1)->PicturesShown();
    return s;
  };
  for (const bool token : {false, true}) {
    SCOPED_TRACE(token ? "automatic login" : "login dialog");
    if (token) {
      ASSERT_TRUE(storage::autologin::Write(1));
    }
    std::optional<Seen> during;
    layout::SetLoginRunner([&](const layout::Services& b, QWidget*) {
      auto* main = static_cast<CdMain*>(b.shell->MainWindow());
      QApplication::processEvents();
      during = look(main);
      return IDOK;
    });
    Start(1);
    env_.HostDialog()->resize(1280, 800);
    env_.HostDialog()->show();
    ASSERT_EQ(base_->ShowMainWindow(1), S_OK);
    auto* main = static_cast<CdMain*>(base_->Shell().MainWindow());
    ASSERT_TRUE(main);
    if (token) {
      EXPECT_FALSE(during) << "an automatic login asks nobody";
    } else {
      ASSERT_TRUE(during) << "the login dialog did not run";
      EXPECT_FALSE(during->live) << "the tiles show around the login box";
      EXPECT_FALSE(during->tree) << "the camera list shows around the login box";
      EXPECT_FALSE(during->pictures) << "a tile takes pictures before the login";
    }
    QApplication::processEvents();
    const Seen after = look(main);
    EXPECT_TRUE(after.live && after.tree) << "the cameras stay hidden after the login";
    EXPECT_TRUE(main->CamerasShown());
    layout::SetLoginRunner({});
    base_.reset();
    env_.HostDialog()->hide();
  }
}

// The login window is what the operator waits for at the start: it is on the screen before
// any camera is asked or any tile bound, and the cameras start behind it while it stands, so
// recording runs whoever logs in. A login that leaves ends the program all the same.
TEST_F(StartupLoginTest, TheCamerasStartBehindTheLoginWindowOnceItIsPainted) {
  layout::RegisterWindows();
  env_.Sql("insert into Device (iIndDeviceGroup, sName, sIp, sPort, iIndHttpApiType, iChlId) values "
           "(1, 'Gate', '10.255.0.1', '80', 2, 1); update LiveChl set iIndDevice = last_insert_rowid() where iInd = 1;");
  struct Case {
    const char* what;
    int answer;
  } cases[] = {{"logged in", IDOK}, {"left", IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exits_ = 0;
    std::optional<int32_t> channelAtPaint;
    bool boundBehind = false;
    layout::SetLoginRunner([&](const layout::Services& b, QWidget* parent) {
      auto* main = static_cast<CdMain*>(b.shell->MainWindow());
      live::CLiveWnd* tile = main->LiveView()->Tiles().Tile(1);
      // A window standing in for the login box, modal as it is.
      QDialog box(parent);
      box.setWindowModality(Qt::ApplicationModal);
      struct PaintSeen : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* e) override {
          if (e->type() == QEvent::Paint && seen) std::exchange(seen, nullptr)();
          return false;
        }
      } watch;
      watch.seen = [&] { channelAtPaint = tile->Channel(); };
      box.installEventFilter(&watch);
      box.show();
      EXPECT_TRUE(PumpUntil([&] { return channelAtPaint.has_value(); }, 10000)) << "the login box painted";
      boundBehind = PumpUntil([&] { return tile->Channel() == 1; }, 10000);
      return c.answer;
    });
    Start(0);
    env_.HostDialog()->resize(1280, 800);
    env_.HostDialog()->show();
    base_->ShowMainWindow(1);
    auto* main = static_cast<CdMain*>(base_->Shell().MainWindow());
    ASSERT_TRUE(main);
    ASSERT_TRUE(channelAtPaint.has_value());
    EXPECT_LE(*channelAtPaint, 0) << "a camera was started before the login box was on the screen";
    EXPECT_TRUE(boundBehind) << "the cameras did not start while the login box stood";
    if (c.answer == IDOK) {
      EXPECT_EQ(exits_, 0);
    } else {
      EXPECT_EQ(exits_, 1000) << "the program ended with the login";
    }
    layout::SetLoginRunner({});
    base_.reset();
    env_.HostDialog()->hide();
  }
}

// ---------------------------------------------------------------- program updates

class UpdateOffer : public WithBase {
 protected:
  // A download as the update check hands it over: the installer in its private folder.
  update::Download Downloaded(update::Failure failure) {
    update::Download d;
    d.failure = failure;
    if (failure == update::Failure::kNone) {
      d.folder = downloads_ / "trelo-update-1";
      fs::create_directories(d.folder);
      d.path = d.folder + "/TreloSetup.bin";
      testsupport::WriteFile(d.path, "installer");
    }
    return d;
  }
  bool LauncherStarted() { return fs::exists(program_ / "TreloLauncher.arg"); }

  testsupport::TempDir downloads_;
  update::Offer offer_{"2.1.0", "77", 9, "c2ln"};
};

TEST_F(UpdateOffer, TheMakersKeyComesFromTheSettings) {
  if (!testsupport::OnPath("openssl")) GTEST_SKIP() << "needs openssl";
  const std::string url = "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/TreloSetup.bin";
  MakeBase();
  EXPECT_EQ(base_->Updates().DownloadUpdate(url, offer_).failure, update::Failure::kNoKey)
      << "without the setting nothing is fetched";
  base_.reset();
  ASSERT_EQ(testsupport::RunProcess({"openssl", "genpkey", "-algorithm", "ed25519", "-out", downloads_ / "k.pem"})
                .exit_code,
            0);
  const std::string pub = testsupport::RunProcess({"openssl", "pkey", "-in", downloads_ / "k.pem", "-pubout"}).out;
  ASSERT_NE(pub.find("PUBLIC KEY"), std::string::npos);
  env_.Sql("insert into SysEnv (Name, Value) values ('UpdatePublicKey', '" + pub + "');");
  MakeBase();
  // With the key, the download is tried: the server here is gone.
  EXPECT_EQ(base_->Updates().DownloadUpdate(url, offer_).failure, update::Failure::kDownload);
}

TEST_F(UpdateOffer, AFailedDownloadIsReportedAndNothingRuns) {
  MakeBase();
  EXPECT_FALSE(base_->Updates().InstallUpdate(Downloaded(update::Failure::kBadSignature), offer_));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("could not be verified"), std::string::npos) << boxes_[0];
  EXPECT_FALSE(base_->Updates().InstallUpdate(Downloaded(update::Failure::kWrongSize), offer_));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[1].find("not fully download"), std::string::npos) << boxes_[1];
  EXPECT_FALSE(LauncherStarted());
  EXPECT_EQ(exits_, 0);
}

// The whole conversation against an update server: the checks, the offer, the download with its
// dialog, and the launcher.
class UpdateConversation : public UpdateOffer {
 protected:
  void SetUp() override {
    UpdateOffer::SetUp();
    std::string why;
    if (!kit_.Start(&why)) GTEST_SKIP() << why;
    kit_.Serve("TreloSetup.bin", update_test::Kit::Package(200 * 1024));
    env_.Sql("insert into SysEnv (Name, Value) values ('UpdateServer', '" + kit_.Base() + "');");
    env_.Sql("insert into SysEnv (Name, Value) values ('UpdatePublicKey', '" + kit_.Key("maker") + "');");
  }
  // The reply of the version question offering the served package, signed by `signer`.
  void OfferPackage(const std::string& signer = "maker") {
    const update::Offer o = kit_.Offer("TreloSetup.bin", signer);
    kit_.Say("version-reply", R"({"version":"2.1.0","id":"TreloSetup.bin","file_size":")" +
                                  std::to_string(o.fileSize) + R"(","signature":")" + o.signature + R"("})");
  }
  // The download's dialog of the program's update prompts.
  update::CAutoUpgradeDownload* DownloadDialog() {
    return static_cast<update::DialogPrompts&>(base_->Updates().Prompts()).DownloadDialog();
  }
  void StartChecks(bool automatic) {
    if (!automatic) env_.Sql("insert or replace into SysEnv (Name, Value) values ('AutoUpgrade', '0');");
    MakeBase();
    base_->Updates().SetWait(50);
    base_->Updates().Start();
  }
  int Questions() {
    const std::string posted = fs::exists(kit_.Served("posted")) ? kit_.Posted() : "";
    return static_cast<int>(std::count(posted.begin(), posted.end(), '\n'));
  }
  size_t DownloadsLeft() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(storage::DataFolder()))
      if (e.path().filename().string().rfind("trelo-update-", 0) == 0) ++n;
    return n;
  }

  update_test::Kit kit_;
  std::vector<std::string> dialogs_;
  int offerAnswer_ = update::kCmdDownload;
  gui::ScopedDialogAnswerer answerDialogs_{[this](QDialog* d) {
    dialogs_.push_back(d->objectName().toStdString());
    return d->objectName() == "CAutoUpgradeSelection" ? offerAnswer_ : IDOK;
  }};
};

TEST_F(UpdateConversation, NoNewerVersionIsToldOnlyWhenTheOperatorAsked) {
  StartChecks(true);
  ASSERT_TRUE(PumpUntil([&] { return Questions() == 1; }, 10000)) << "a check right after start";
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(dialogs_.empty()) << "a check nobody asked for says nothing";
  const std::string version = text::Utf16ToUtf8(base_->Shell().ModuleVersion());
  EXPECT_EQ(kit_.Posted(), "model=Trelo-STD&type=sw&ver=v" + version + "\n");

  base_->Updates().SignalCheck();
  ASSERT_TRUE(PumpUntil([&] { return !dialogs_.empty(); }, 10000));
  EXPECT_EQ(dialogs_, std::vector<std::string>{"CAutoUpgradeVersionCheckResult"});
  EXPECT_EQ(Questions(), 2);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(UpdateConversation, WithAutomaticChecksOffTheOperatorsCheckStillRunsAndAFailureIsTold) {
  kit_.Say("version-reply", "status 500");
  StartChecks(false);
  PumpUntil([] { return false; }, 400);
  EXPECT_EQ(Questions(), 0) << "automatic checks are off";
  base_->Updates().SignalCheck();
  ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }, 10000));
  EXPECT_EQ(boxes_[0], "Network connection error!!!");
  EXPECT_EQ(Questions(), 1);
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(UpdateConversation, AnOfferPutOffOrDeclinedFetchesNothing) {
  OfferPackage();
  for (int answer : {update::kCmdRemindLater, update::kCmdCancel}) {
    offerAnswer_ = answer;
    dialogs_.clear();
    if (!base_) {
      StartChecks(true);
    } else {
      base_->Updates().SignalCheck();
    }
    ASSERT_TRUE(PumpUntil([&] { return !dialogs_.empty(); }, 10000)) << answer;
    EXPECT_EQ(dialogs_, std::vector<std::string>{"CAutoUpgradeSelection"});
    ASSERT_TRUE(PumpUntil([&] { return !base_->Updates().Scheduler().Busy(); }, 5000)) << "the check ends with the answer";
    EXPECT_FALSE(DownloadDialog() && DownloadDialog()->isVisible());
    EXPECT_EQ(DownloadsLeft(), 0u);
  }
  EXPECT_FALSE(LauncherStarted());
  EXPECT_EQ(exits_, 0);
}

// Hands every event the application delivers to `seen`, as it is delivered.
struct EventWatch : QObject {
  explicit EventWatch(std::function<void(QObject*, QEvent*)> seen) : seen_(std::move(seen)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    seen_(o, e);
    return false;
  }
  std::function<void(QObject*, QEvent*)> seen_;
};

TEST_F(UpdateConversation, ATakenOfferIsDownloadedWithItsProgressShownAndHandedToTheLauncher) {
  OfferPackage();
  kit_.Say("download-mode", "slow");
  // Finish appears with the last piece, and the launcher may start in the same turn of the
  // event loop: the button's show event is seen as it is sent, not by looking between turns.
  bool finishShown = false;
  EventWatch finishWatch([&](QObject* o, QEvent* e) {
    if (e->type() != QEvent::Show || !base_) return;
    if (auto* d = DownloadDialog(); d && o == d->Button(update::kCmdDownload)) finishShown = true;
  });
  qApp->installEventFilter(&finishWatch);
  StartChecks(true);
  std::vector<int> positions;
  const bool launched = PumpUntil(
      [&] {
        if (auto* d = DownloadDialog(); d && d->isVisible())
          if (positions.empty() || positions.back() != d->Position()) positions.push_back(d->Position());
        return LauncherStarted();
      },
      20000);
  qApp->removeEventFilter(&finishWatch);
  ASSERT_TRUE(launched);
  helpers::LauncherArgs args;
  ASSERT_EQ(args.Parse(Launched()), S_OK);
  EXPECT_EQ(fs::path(args.exe).filename(), "TreloSetup.bin");
  EXPECT_EQ(fs::path(args.exe).parent_path().parent_path(), fs::path(storage::DataFolder()));
  EXPECT_EQ(testsupport::ReadFile(args.exe), testsupport::ReadFile(kit_.Served("TreloSetup.bin")));
  EXPECT_TRUE(fs::status(args.exe).permissions() == fs::perms::owner_all) << "runnable by the operator alone";
  EXPECT_EQ(args.elapse, 1000);
  EXPECT_EQ(args.waitPid, ::getpid()) << "the installer starts once this process has gone";
  EXPECT_EQ(exits_, 1000);
  EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_[0]);
  ASSERT_GE(positions.size(), 3u) << "the bar moved while the pieces arrived";
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_GT(positions[positions.size() / 2], 0);
  EXPECT_LT(positions[1], 100);
  EXPECT_TRUE(finishShown) << "Finish takes Cancel's place once all has arrived";
}

TEST_F(UpdateConversation, AFailedOrCancelledDownloadIsToldRunsNothingAndLeavesNothing) {
  struct Case {
    const char* what;
    const char* signer;
    const char* mode;
    bool cancel;
    const char* box;
  } cases[] = {
      {"signed by someone else", "stranger", "whole", false, "could not be verified"},
      {"a dropped connection", "maker", "short", false, "not fully download"},
      {"cancelled by the operator", "maker", "slow", true, "not fully download"},
  };
  for (const Case& c : cases) {
    OfferPackage(c.signer);
    kit_.Say("download-mode", c.mode);
    boxes_.clear();
    if (!base_) {
      StartChecks(true);
    } else {
      base_->Updates().SignalCheck();
    }
    if (c.cancel) {
      ASSERT_TRUE(PumpUntil(
          [&] {
            auto* d = DownloadDialog();
            return d && d->isVisible() && d->Position() > 0;
          },
          20000))
          << c.what;
      QTest::mouseClick(DownloadDialog()->Button(update::kCmdCancel), Qt::LeftButton);
      EXPECT_FALSE(DownloadDialog()->isVisible()) << "Cancel hides the dialog at once";
    }
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }, 20000)) << c.what;
    EXPECT_NE(boxes_[0].find(c.box), std::string::npos) << c.what << ": " << boxes_[0];
    ASSERT_TRUE(PumpUntil([&] { return !base_->Updates().Scheduler().Busy(); }, 5000)) << c.what << ": the next check may run";
    EXPECT_FALSE(DownloadDialog()->isVisible()) << c.what;
    EXPECT_EQ(DownloadsLeft(), 0u) << c.what;
    EXPECT_FALSE(LauncherStarted()) << c.what;
    EXPECT_EQ(exits_, 0) << c.what;
  }
}

// The offer's Download asks for a confirmation first; not confirming postpones the update.
TEST_F(UpdateOffer, DownloadNeedsTheConfirmationAndNotConfirmingPutsItOff) {
  for (int confirm : {IDOK, IDCANCEL}) {
    std::vector<std::string> asked;
    gui::ScopedDialogAnswerer answer([&](QDialog* d) {
      asked.push_back(d->objectName().toStdString());
      return confirm;
    });
    update::CAutoUpgradeSelection offer(nullptr, QStringLiteral("2.1.0"));
    offer.show();
    QTest::mouseClick(offer.Button(update::kCmdDownload), Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<std::string>{"CAutoUpgradeSelectionConfirm"});
    EXPECT_EQ(offer.result(), confirm == IDOK ? update::kCmdDownload : update::kCmdRemindLater);
  }
  update::CAutoUpgradeSelection offer(nullptr, QStringLiteral("2.1.0"));
  offer.show();
  QTest::keyClick(&offer, Qt::Key_Escape);
  EXPECT_EQ(offer.result(), update::kCmdCancel) << "Esc is Cancel";
  EXPECT_NE(offer.BodyText().indexOf(QStringLiteral("2.1.0")), -1);
}

// The update dialogs as the operator sees them, in the three languages.
TEST_F(UpdateOffer, TheDialogsInEveryLanguage) {
  for (const LanguageCase& l : kLanguages) {
    gui::ScopedLanguage language(l.language);
    update::CAutoUpgradeSelection offer(nullptr, QStringLiteral("2.1.0.4"));
    KeepPicture(offer, std::string("update-offer-") + l.tag);
    update::CAutoUpgradeSelectionConfirm confirm(nullptr);
    KeepPicture(confirm, std::string("update-confirm-") + l.tag);
    update::CAutoUpgradeVersionCheckResult none(nullptr);
    KeepPicture(none, std::string("update-none-") + l.tag);
    update::CAutoUpgradeDownload download(nullptr);
    download.Begin(QStringLiteral("2.1.0.4"));
    download.OnDownloadProgress(0, 1000);
    EXPECT_EQ(download.Position(), 0) << "nothing yet";
    download.OnDownloadProgress(400, 0);
    EXPECT_EQ(download.Position(), 0) << "a total not known leaves the bar";
    download.OnDownloadProgress(400, 1000);
    EXPECT_EQ(download.Position(), 40);
    KeepPicture(download, std::string("update-download-") + l.tag);
    download.OnDownloadProgress(1000, 1000);
    EXPECT_TRUE(download.Button(update::kCmdDownload)->isVisible());
    EXPECT_FALSE(download.Button(update::kCmdCancel)->isVisible());
    KeepPicture(download, std::string("update-download-done-") + l.tag);
  }
}

// ---------------------------------------------------------------- page switcher

TEST(PageDots, PagesRoundUpAndEveryDotFitsThePill) {
  struct Case {
    int slotCount, tiles, pages;
  } cases[] = {{15, 4, 4}, {15, 9, 2}, {32, 9, 4}, {32, 6, 6}, {64, 4, 16}, {15, 1, 15}, {15, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(PageSwitcher::PageCount(c.slotCount, c.tiles), c.pages) << c.slotCount << "/" << c.tiles;
    const auto dots = PageSwitcher::LayDots(c.slotCount, c.tiles, std::string(16, '1'));
    if (c.pages <= 0 || c.pages >= c.slotCount) {
      EXPECT_TRUE(dots.empty()) << c.slotCount << "/" << c.tiles;
      continue;
    }
    ASSERT_EQ(static_cast<int>(dots.size()), c.pages);
    for (size_t i = 0; i < dots.size(); ++i) {
      EXPECT_GE(dots[i].centre.x() - dots[i].large, 0) << c.pages;
      EXPECT_LE(dots[i].centre.x() + dots[i].large, PageSwitcher::kPillWidth) << c.pages;
      if (i > 0) {
        EXPECT_GT(dots[i].centre.x() - dots[i - 1].centre.x(), dots[i].small * 2) << "dots stay apart";
      }
    }
    EXPECT_NEAR((dots.front().centre.x() + dots.back().centre.x()) / 2.0, 100, 1) << "centred";
  }
  const auto four = PageSwitcher::LayDots(15, 4, "1100");
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[0].centre.x(), 70);
  EXPECT_FALSE(four[1].grey);
  EXPECT_TRUE(four[2].grey);
  EXPECT_TRUE(PageSwitcher::LayDots(15, 4, "").back().grey);
}

TEST(PageDots, TheStoredPlaceIsKeptOnlyInsideTheArea) {
  const QRect area(300, 97, 900, 600);  // right 1200, bottom 697
  struct Case {
    int left, top;
    QPoint expected;
  } cases[] = {
      {-1, -1, {650, 633}},   // nothing stored: centred, 64 above the bottom
      {-1, 200, {650, 633}},
      {400, 300, {400, 300}},
      {1000, 300, {650, 300}},  // 1000 + 200 reaches the right edge
      {400, 661, {400, 633}},   // 661 + 36 reaches the bottom
  };
  for (const Case& c : cases)
    EXPECT_EQ(PageSwitcher::InitialPlace(area, c.left, c.top).topLeft(), c.expected) << c.left << "," << c.top;
}

// The tree's commands reach the tiles through the main window: focusing a camera frames its
// tile; showing it alone changes the layout from inside the view, and the layout buttons, the
// stored choice and the page switcher follow.
TEST_F(MainWindowTest, ACameraFocusedOrShownAloneFromTheTreeMovesTheTilesAndTheButtons) {
  AddBoundCamera("Gate", 1);
  AddBoundCamera("Yard", 2);
  auto main = Open();
  main->StartAllLive();
  const int yard = std::stoi(env_.Sql("select iInd from Device where sName = 'Yard';"));
  live::CLiveWndMgr& tiles = main->LiveView()->Tiles();
  ASSERT_EQ(tiles.Layout(), 3);

  base_->Cameras().ExecDeviceDataCommand(nullptr, kDevFocusCamera, uint64_t(yard), 0, 0, 0);
  EXPECT_EQ(main->LiveView()->FocusedCell(), 2);
  EXPECT_EQ(tiles.Layout(), 3) << "focusing keeps the layout";

  base_->Cameras().ExecDeviceDataCommand(nullptr, kDevShowCamera, uint64_t(yard), 0, 0, 0);
  EXPECT_EQ(tiles.Layout(), kLayoutSingle);
  EXPECT_EQ(tiles.Page(), 1) << "the page of Yard's cell";
  EXPECT_TRUE(tiles.Tile(2)->isVisible());
  EXPECT_FALSE(tiles.Tile(1)->isVisible());
  EXPECT_EQ(env_.Sql("select Value from SysEnv where Name = 'SelectedLayoutIndex';"), "101\n");
  EXPECT_FALSE(main->Switcher()->isVisible()) << "a layout of one tile has no page switcher";
}

// The periodic re-check asks every camera for its firmware and marks in the tree the one
// with firmware of its own to take, and no other: the cameras' numbers and their groups'
// cross (camera 1 in group 2, camera 2 in group 1), so a mark sent with the two swapped
// lands on the wrong camera.
TEST_F(MainWindowTest, TheRecheckMarksTheCameraWithFirmwareToTakeAndNoOther) {
  camtest::CamSim::Options seeded;
  seeded.defaultPassPhrase = true;  // the seeded settings' pass phrase
  camtest::CamSim waiting(seeded), current(seeded);
  ASSERT_TRUE(waiting.ok() && current.ok());
  auto release = [](int autoUpdate) {
    return R"({"GetFirmwareReleaseInfo": {"GetFirmwareReleaseInfoResult": "OK", "autoUpdate": )" +
           std::to_string(autoUpdate) + R"(, "current": "1.2.0", "available": {"version": "1.2.4",
           "id": "fw-1.2.4", "size": "12582912", "date": "2026-11-30", "logs": "Fixes."}}})";
  };
  waiting.Docs(release(1));
  current.Docs(release(0));
  env_.Sql("insert into DevGroup (iInd, sName) values (2, 'Yard');");
  ASSERT_EQ(OpenSharedDatabase(text::Utf8ToUtf16(env_.Db()).c_str()), 1);
  ASSERT_EQ(live_test::AddSimCamera("Waiting", waiting, 1), 1);
  ASSERT_EQ(live_test::AddSimCamera("Current", current, 2), 2);
  env_.Sql("update Device set iIndDeviceGroup = 2 where iInd = 1; update Device set iIndDeviceGroup = 1 where iInd = 2;");
  MakeBase();
  auto main = Open();
  live::CTcDevice* tree = main->Tree();
  auto image = [&](int32_t device) { return live::CTcDevice::CameraImage(tree->FindDeviceItem(device)); };
  ASSERT_NE(tree->FindChildByData(tree->FindItemByKey(2), 1), nullptr);
  ASSERT_NE(tree->FindChildByData(tree->FindItemByKey(1), 2), nullptr);
  // Both answer the list's question first: both online.
  base_->Cameras().Devices().Refresh();
  ASSERT_TRUE(PumpUntil([&] { return image(1) == kCameraOnline && image(2) == kCameraOnline; }, 30000));

  base_->Cameras().SetRecheckPeriod(100);
  base_->StartBackgroundThreads();
  ASSERT_TRUE(PumpUntil([&] { return base_->Cameras().Recheck().Passes() >= 1; }, 30000));
  Pump(200);  // the mark is queued to the GUI thread
  EXPECT_EQ(image(1), kCameraOtherState) << "firmware of its own to take";
  EXPECT_EQ(image(2), kCameraOnline) << "the other camera keeps its mark";
  base_->Cameras().Recheck().Stop();
}

TEST_F(MainWindowTest, ThePageSwitcherTurnsPagesAndKeepsItsPlace) {
  for (int i = 1; i <= 5; ++i) AddBoundCamera("cam" + std::to_string(i), i);
  auto main = Open();
  main->StartAllLive();
  main->OnObjectEvent(102);  // 4 tiles
  PageSwitcher::CdPageSwitcher* pill = main->Switcher();
  ASSERT_NE(pill, nullptr);
  pill->OnLiveAreaMouseMove();
  EXPECT_EQ(pill->CurrentMode(), PageSwitcher::CdPageSwitcher::kHalf);
  EXPECT_TRUE(pill->isVisible());
  const int slotCount = base_->Settings().SysEnv().maxLiveChannels - 1;
  EXPECT_EQ(pill->Pages(), PageSwitcher::PageCount(slotCount, 4));
  ASSERT_GE(pill->Dots().size(), 3u);
  EXPECT_FALSE(pill->Dots()[1].grey) << "cameras 5 lie on page 2";
  EXPECT_TRUE(pill->Dots()[2].grey);

  // A click on a dot turns the page and remembers it for the layout.
  const QPoint dot = pill->Dots()[1].centre;
  QTest::mouseClick(pill, Qt::LeftButton, {}, dot);
  EXPECT_EQ(pill->CurrentPage(), 1);
  EXPECT_EQ(base_->Settings().Pages().GetPageIndex(3), 1);
  EXPECT_EQ(main->LiveView()->Tiles().Page(), 1) << "the tiles turn with the pill";
  EXPECT_TRUE(main->LiveView()->Tiles().Tile(5)->isVisible());
  EXPECT_FALSE(main->LiveView()->Tiles().Tile(1)->isVisible());
  // Every release stores the pill's place.
  const std::string stored = env_.Sql("select Value from SysEnv where Name = 'PageSwitcherSetting';");
  EXPECT_EQ(stored, "{\"wnd_top\":" + std::to_string(pill->y()) + ", \"wnd_left\":" + std::to_string(pill->x()) +
                        "}\n");

  // A layout of one tile never shows it.
  main->OnObjectEvent(101);
  EXPECT_FALSE(pill->isVisible());
  pill->OnLiveAreaMouseMove();
  EXPECT_FALSE(pill->isVisible());
}

TEST_F(MainWindowTest, ARightClickOnTheTilesOffersThePagesAndTheChoiceTurnsThem) {
  for (int i = 1; i <= 5; ++i) AddBoundCamera("cam" + std::to_string(i), i);
  auto main = Open();
  main->StartAllLive();
  main->OnObjectEvent(102);  // 4 tiles
  live::CLiveWndMgr& tiles = main->LiveView()->Tiles();
  PageSwitcher::CdPageSwitcher* pill = main->Switcher();
  pill->OnLiveAreaMouseMove();
  QMenu* menu = main->PagesMenu().Menu();
  ASSERT_NE(menu, nullptr);
  auto checked = [&] {
    std::vector<int> v;
    for (int i = 0; i < menu->actions().size(); ++i)
      if (menu->actions()[i]->isChecked()) v.push_back(i);
    return v;
  };

  // The click lands on a tile's own widget, not on the view.
  QWidget* tile = tiles.Tile(2);
  ASSERT_TRUE(tile && tile->isVisible());
  QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(40, 40));
  ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
  ASSERT_EQ(menu->actions().size(), tiles.PageCount());
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Page 1"));
  EXPECT_EQ(menu->actions().back()->text(), QStringLiteral("Page %1").arg(tiles.PageCount()));
  EXPECT_EQ(checked(), std::vector<int>{0});

  menu->actions()[1]->trigger();
  menu->close();
  ASSERT_TRUE(PumpUntil([&] { return tiles.Page() == 1; }));
  EXPECT_TRUE(tiles.Tile(5)->isVisible()) << "camera 5 lies on page 2";
  EXPECT_FALSE(tiles.Tile(1)->isVisible());
  EXPECT_EQ(base_->Settings().Pages().GetPageIndex(3), 1) << "the page is kept for the layout";
  EXPECT_EQ(pill->CurrentPage(), 1) << "the switcher's large dot follows";
  EXPECT_EQ(checked(), std::vector<int>{1});

  // Opened again after the switcher turned back, it checks the page shown.
  pill->ClickDot(0);
  ASSERT_EQ(tiles.Page(), 0);
  main->OpenPagesMenu(main->LiveView()->mapToGlobal(QPoint(100, 100)));
  EXPECT_EQ(checked(), std::vector<int>{0});
  menu->close();

  // A choice from a menu of an earlier, longer layout names a page this one lacks.
  main->OnObjectEvent(104);  // 16 tiles: far fewer pages than four tiles had
  ASSERT_LT(tiles.PageCount(), 6);
  PostMessageW(main->Handle(), WM_COMMAND, CdMain::kPagesMenuFirst + 5, 0);
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(tiles.Page(), 0);
  EXPECT_TRUE(tiles.Tile(1)->isVisible());
}

// ---------------------------------------------------------------- storage folder

TEST(StorageSpace, CapacityMaximumAndOverwriteRules) {
  using namespace storage_space;
  const uint64_t GiB = kGiB, TiB = GiB << 10;
  EXPECT_EQ(CapacityGiB(0, 0), 0u);
  EXPECT_EQ(CapacityGiB(100 << 20, 100 << 20), 0u) << "below the reserve: no wrap-round";
  EXPECT_EQ(CapacityGiB(0, GiB + kReserve), 1u);
  EXPECT_EQ(CapacityGiB(GiB, 10 * GiB), 10u);
  EXPECT_EQ(CapacityGiB(UINT64_MAX, UINT64_MAX), UINT32_MAX);

  struct Percent {
    uint64_t total;
    int32_t p, expected;
  } percents[] = {{2 * TiB, 95, 95}, {2 * TiB - 1, 95, 90}, {TiB + TiB / 2, 85, 85}, {TiB - GiB, 92, 80},
                  {TiB - GiB, 89, 89}, {TiB, 95, 90}};
  for (const Percent& c : percents) EXPECT_EQ(AdjustOverwritePercent(c.total, c.p), c.expected) << c.total;
  EXPECT_EQ(ArchiveMaximum(UINT64_MAX, 80), UINT64_MAX / 100 * 80 + (UINT64_MAX % 100) * 80 / 100);

  // The operator's maximum within the capacity (mirrored into max_size); max_size overriding
  // it; one beyond the capacity kept as the choice while the archive keeps to the capacity; no
  // choice following the volume, stored nowhere.
  struct Decision {
    int32_t setting;
    int64_t file;
    uint32_t capacity;
    int32_t shown;
    uint64_t maximum;
    bool tooLarge, writeFile;
  } decisions[] = {
      {50, 0, 100, 50, 50 * GiB, false, true},
      {50, 20, 100, 20, 20 * GiB, false, false},
      {500, 0, 100, 500, 100 * GiB, true, false},
      {0, 300, 100, 300, 100 * GiB, true, false},
      {0, 0, 100, 100, 100 * GiB, false, false},
      {0, 0, 90, 90, 90 * GiB, false, false},  // the disk filled by others: the rule follows it
  };
  for (const Decision& c : decisions) {
    const auto d = DecideMaximum(c.setting, c.file, c.capacity, 0);
    EXPECT_EQ(d.maxRecSize, c.shown) << c.setting << " " << c.file << " " << c.capacity;
    EXPECT_EQ(d.maximum, c.maximum) << c.setting << " " << c.file << " " << c.capacity;
    EXPECT_EQ(d.tooLarge, c.tooLarge) << c.setting << " " << c.file << " " << c.capacity;
    EXPECT_EQ(d.writeMaxFile, c.writeFile) << c.setting << " " << c.file << " " << c.capacity;
  }
  const auto tiny = DecideMaximum(5, 0, 0, 600 << 20);
  EXPECT_FALSE(tiny.tooLarge);
  EXPECT_EQ(tiny.maximum, uint64_t(300) << 20) << "a tiny volume lends half of itself";
}

TEST(StorageSpace, ASizeFileHoldsOneNumber) {
  testsupport::TempDir dir;
  const std::string f = dir / "rec_size";
  EXPECT_EQ(storage_space::ReadSizeFile(f), 0);
  ASSERT_TRUE(storage_space::WriteSizeFile(f, 8796093022208LL));
  EXPECT_EQ(storage_space::ReadSizeFile(f), 8796093022208LL);
  std::ofstream(f) << "junk";
  EXPECT_EQ(storage_space::ReadSizeFile(f), 0);
}

// What is recorded is what the archive's index names: the clips the archive wrote count, the
// operator's own files in the folder (a loose clip, a film in a sub-folder) do not, and stay.
TEST_F(WithBase, TheRecordedFigureCountsOnlyWhatTheIndexNames) {
  const std::string folder = env_.Storage();
  fs::create_directories(folder + "/films");
  testsupport::WriteFile(folder + "/holiday.clp", std::string(1 << 20, 'h'));
  testsupport::WriteFile(folder + "/films/trip.mp4", std::string(2 << 20, 'm'));
  testsupport::WriteFile(folder + "/rec_size", "123456789");  // a figure an earlier walk wrote
  uint64_t clips = 0;
  {
    // Two clips written and indexed through the archive, as the recorder does.
    ComPtr<IStreamToolkit> archive;
    ASSERT_EQ(CoCreateInstance(CLSID_StreamToolkit, nullptr, CLSCTX_INPROC_SERVER, IID_IStreamToolkit,
                               archive.put_void()),
              S_OK);
    ASSERT_EQ(archive->OpenDB(text::Utf8ToUtf16(folder).c_str(), u"master2.db", 0, 60000000, 0), S_OK);
    ComPtr<IArchiveStore> store;
    ASSERT_EQ(archive->QueryInterface(IID_IArchiveStore, store.put_void()), S_OK);
    const int64_t now = int64_t(1766000000) * 1000000;
    for (int i = 0; i < 2; ++i) {
      char path[512];
      uint64_t ticket = 0;
      ASSERT_EQ(store->BeginClip(1, now + i * 60000000LL, path, sizeof path, &ticket), S_OK);
      testsupport::WriteFile(path, std::string(300000 + i * 1000, 'c'));
      ASSERT_EQ(store->CommitClip(ticket, now + (i + 1) * 60000000LL - 1, 0), S_OK);
      clips += 300000 + i * 1000;
    }
    archive->CloseDB();
  }
  // Three starts with overwriting on: the figure each time, the user's files kept byte for byte.
  env_.Sql("update SysEnv set Value = 1 where Name = 'RecordingOverwrite';");
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    MakeBase();
    base_->Settings().AccountRecordingSpace(base_->Live());
    EXPECT_EQ(base_->Settings().RecordedSize(), static_cast<int64_t>(clips));
    EXPECT_EQ(storage_space::ReadSizeFile(folder + "/rec_size"), static_cast<int64_t>(clips))
        << "the storage page's figure";
    base_.reset();
    EXPECT_EQ(testsupport::ReadFile(folder + "/holiday.clp"), std::string(1 << 20, 'h'));
    EXPECT_EQ(testsupport::ReadFile(folder + "/films/trip.mp4"), std::string(2 << 20, 'm'));
  }
  EXPECT_EQ(env_.Sql("select count(*) from Log where sEvent like '@47578,0.000,%';"), "3\n")
      << "each start's figures: what is recorded, under a MiB";
}

// Volumes of their own: tmpfs mounts in a mount namespace of this test process.
class StorageVolumes : public WithBase {
 protected:
  void SetUp() override {
    WithBase::SetUp();
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      GTEST_SKIP() << "mounting needs root and a mount namespace";
    home_ = std::make_unique<testsupport::TempDir>();
    homeEnv_.emplace("HOME", home_->path());
  }
  void TearDown() override {
    base_.reset();
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    homeEnv_.reset();
    WithBase::TearDown();
  }
  std::string Mount(const std::string& name, const std::string& options) {
    const std::string at = env_.Home() + "/" + name;
    fs::create_directories(at);
    EXPECT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
    mounts_.push_back(at);
    return at;
  }
  void UseFolder(const std::string& folder) {
    env_.Sql("update SysEnv set Value = '" + folder + "' where Name = 'StorageFolder';");
  }
  std::string DefaultFolder() const { return home_->path() + "/CorvaneTrelo/Record"; }

  std::unique_ptr<testsupport::TempDir> home_;
  std::optional<testsupport::ScopedEnv> homeEnv_;
  std::vector<std::string> mounts_;
};

TEST_F(StorageVolumes, AFullVolumeIsStillTheStorageFolder) {
  const std::string vol = Mount("full", "size=1m");
  {
    std::ofstream fill(vol + "/fill", std::ios::binary);
    const std::string block(4096, 'z');
    while (fill.write(block.data(), block.size()) && fill.good()) {
    }
  }
  net::VolumeSpace space;
  ASSERT_TRUE(net::ReadVolumeSpace(vol, &space));
  ASSERT_EQ(space.free_to_caller_bytes, 0u);
  UseFolder(vol);
  MakeBase();
  EXPECT_FALSE(base_->Settings().CheckStorageFolder().Tells());
  EXPECT_FALSE(fs::exists(program_ / "TreloLauncher.pid")) << "no restart";
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(text::Utf16ToUtf8(base_->Settings().SysEnv().storageFolder), vol);
}

TEST_F(StorageVolumes, AMissingFolderFallsBackToTheDefaultAndRestartsThroughTheLauncher) {
  const std::string ro = Mount("gone", "size=1m,mode=0555");
  ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  UseFolder(ro + "/Record");
  MakeBase();
  const layout::Outcome missing = base_->Settings().CheckStorageFolder();
  EXPECT_TRUE(boxes_.empty()) << "the storage opens no box itself";
  EXPECT_EQ(text::Utf16ToUtf8(base_->Settings().SysEnv().storageFolder), ro + "/Record") << "moved before it was told";
  // What the start does with it: the operator is told, then the default folder is taken.
  layout::TellOutcome(nullptr, missing);
  base_->Settings().UseDefaultStorageFolder();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "The record folder isn't detected, reset to " + DefaultFolder());
  EXPECT_TRUE(fs::is_directory(DefaultFolder())) << "the default folder is made";
  EXPECT_EQ(env_.Sql("select Value from SysEnv where Name = 'StorageFolder';"), DefaultFolder() + "\n");
  helpers::LauncherArgs args;
  ASSERT_EQ(args.Parse(Launched()), S_OK);
  EXPECT_EQ(args.waitPid, ::getpid()) << "the launcher waits for this process to be gone";
  EXPECT_EQ(args.elapse, 3000);
  auto key = reg::Key::Create(HKEY_CURRENT_USER, layout::kProductKey);
  EXPECT_EQ(key->GetDword(layout::kValueLoginUser).value_or(99), 0u) << "the login is not kept";
  EXPECT_EQ(exits_, 1000);
}

// The first start on a disk of its own, then others fill a good part of it, and three more
// starts: none stops on a box, the start stores no size of its own choosing, and the archive's
// maximum follows what the disk holds. A size the operator chose beyond the disk is said in the
// main window's notice and the operation log, and stays the operator's.
TEST_F(StorageVolumes, TheSizeLimitFollowsTheDiskAndNeverStopsAStart) {
  const std::string vol = Mount("shared", "size=2400m");
  UseFolder(vol);
  auto stored = [&] { return env_.Sql("select Value from SysEnv where Name = 'MaxRecSize';"); };
  const std::string before = stored();
  std::vector<uint64_t> maxima;
  // As the program's start does: the notices ready, then the recording space accounted.
  auto startOnce = [&] {
    MakeBase();
    base_->Shell().FloatingMessages().Init(nullptr, nullptr, true);
    base_->Settings().AccountRecordingSpace(base_->Live());
  };
  for (int start = 0; start < 4; ++start) {
    startOnce();
    EXPECT_TRUE(boxes_.empty()) << "start " << start << ": " << (boxes_.empty() ? "" : boxes_[0]);
    EXPECT_EQ(stored(), before) << "start " << start;
    EXPECT_FALSE(fs::exists(vol + "/max_size")) << "start " << start;
    EXPECT_FALSE(base_->Shell().IsFloatingMessageShown(layout::kRecordLimitNoticeKey));
    maxima.push_back(base_->Settings().ArchiveMaximumBytes());
    base_.reset();
    // Other programs take 800 MB of the disk after the first start.
    if (start == 0) {
      ASSERT_EQ(testsupport::RunProcess({"fallocate", "-l", "800M", vol + "/others"}).exit_code, 0);
    }
  }
  EXPECT_LT(maxima[1], maxima[0]) << "the maximum follows the disk";
  EXPECT_EQ(maxima[3], maxima[1]);

  env_.Sql("update SysEnv set Value = 40 where Name = 'MaxRecSize';");
  const int logRows = std::stoi(env_.Sql("select count(*) from Log;"));
  startOnce();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(base_->Shell().IsFloatingMessageShown(layout::kRecordLimitNoticeKey));
  EXPECT_EQ(stored(), "40\n") << "the operator's choice stays";
  EXPECT_EQ(base_->Settings().SysEnv().maxRecSize, 40) << "and the storage page shows it";
  EXPECT_LE(base_->Settings().ArchiveMaximumBytes(), maxima[1]) << "the archive keeps to the disk";
  EXPECT_EQ(std::stoi(env_.Sql("select count(*) from Log;")), logRows + 2) << "the figures and the notice";
}

// A size stored as MaxRecSize and "max_size" beyond what the disk holds now: the one an earlier
// version's first start stored by itself (its log row of the start's figures names it as the
// maximum, and no row says the operator saved it) is dropped at the start, said once in the
// log, and the limit follows the disk; any other stays the operator's and is said in the notice.
TEST_F(StorageVolumes, ASizeAnEarlierFirstStartStoredIsNoChoice) {
  const std::string vol = Mount("old", "size=2400m");  // 2 GiB for recordings, and room for the index
  UseFolder(vol);
  const std::string started = "@47578,0.000,5.250,";
  struct Case {
    const char* what;
    std::vector<std::string> rows;  // the operation log's rows before the start
    int stored;                     // MaxRecSize and max_size before the start
    bool dropped;
    int setting = -1;  // MaxRecSize when it differs from max_size
  } cases[] = {
      {"the first start's own figure", {started + "5.000"}, 5, true},
      {"a later start's own figure, after the operator saved a size since out of range",
       {started + "9.000", "@10039,#9", "@47578,0.000,5.100,5.000"}, 5, true},
      {"the operator saved it", {started + "5.000", "@10039,#5"}, 5, false},
      {"nothing marks it", {}, 5, false},
      {"a start logged another maximum", {started + "7.000"}, 5, false},
      {"a maximum that only begins alike", {started + "15.000"}, 5, false},
      {"the first start's figure within the disk", {started + "2.000"}, 2, false},
      // The folder's file holds the earlier start's figure, the setting the operator's own size.
      {"the file's figure only", {started + "5.000", "@10039,#1"}, 5, true, 1},
  };
  auto stored = [&] { return env_.Sql("select Value from SysEnv where Name = 'MaxRecSize';"); };
  auto dropNotes = [&] { return env_.Sql("select count(*) from Log where sEvent = '@10073';"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int setting = c.setting >= 0 ? c.setting : c.stored;
    env_.Sql("delete from Log; update SysEnv set Value = " + std::to_string(setting) + " where Name = 'MaxRecSize';");
    for (const std::string& row : c.rows) env_.Sql("insert into Log (iTypeID, sEvent) values (5000, '" + row + "');");
    ASSERT_TRUE(storage_space::WriteSizeFile(vol + "/max_size", c.stored));
    const bool beyond = c.stored > 2;
    for (int start = 0; start < 2; ++start) {
      MakeBase();
      base_->Shell().FloatingMessages().Init(nullptr, nullptr, true);
      base_->Settings().AccountRecordingSpace(base_->Live());
      EXPECT_TRUE(boxes_.empty());
      if (c.dropped && c.setting >= 0) {
        EXPECT_EQ(stored(), std::to_string(c.setting) + "\n") << "the operator's setting stays";
        EXPECT_EQ(storage_space::ReadSizeFile(vol + "/max_size"), c.setting) << "and is mirrored again";
        EXPECT_EQ(base_->Settings().SysEnv().maxRecSize, c.setting);
        EXPECT_FALSE(base_->Shell().IsFloatingMessageShown(layout::kRecordLimitNoticeKey));
      } else if (c.dropped) {
        EXPECT_EQ(stored(), "0\n");
        EXPECT_FALSE(fs::exists(vol + "/max_size"));
        EXPECT_EQ(base_->Settings().SysEnv().maxRecSize, 2) << "the page shows what the disk holds";
        EXPECT_FALSE(base_->Shell().IsFloatingMessageShown(layout::kRecordLimitNoticeKey));
      } else {
        EXPECT_EQ(stored(), std::to_string(c.stored) + "\n") << "the operator's size is never changed";
        EXPECT_EQ(storage_space::ReadSizeFile(vol + "/max_size"), c.stored);
        EXPECT_EQ(base_->Settings().SysEnv().maxRecSize, c.stored);
        EXPECT_EQ(base_->Shell().IsFloatingMessageShown(layout::kRecordLimitNoticeKey), beyond);
      }
      const uint64_t kept = uint64_t(c.setting >= 0 ? c.setting : 2) << 30;
      EXPECT_EQ(base_->Settings().ArchiveMaximumBytes(),
                storage_space::ArchiveMaximum(kept, base_->Settings().SysEnv().recPercentageToOverwrite));
      EXPECT_EQ(dropNotes(), c.dropped ? "1\n" : "0\n") << "start " << start << ": said once";
      base_.reset();
    }
  }
}

TEST_F(StorageVolumes, ATinyVolumeGetsAnArchiveMaximumWithinItself) {
  const std::string vol = Mount("tiny", "size=64m");
  fs::create_directories(vol + "/wk");
  std::ofstream(vol + "/wk/clip") << std::string(4096, 'c');
  std::ofstream(vol + "/loose.clp") << "x";
  UseFolder(vol);
  env_.Sql("update SysEnv set Value = 500 where Name = 'MaxRecSize';");
  MakeBase();
  base_->Settings().AccountRecordingSpace(base_->Live());
  EXPECT_TRUE(boxes_.empty()) << "no complaint about a capacity of 0 GiB";
  EXPECT_TRUE(fs::exists(vol + "/loose.clp")) << "a file the archive did not make stays";
  EXPECT_TRUE(fs::exists(vol + "/wk/clip"));
  EXPECT_EQ(storage_space::ReadSizeFile(vol + "/rec_size"), 0) << "nothing the archive's index names";
  EXPECT_GT(base_->Settings().ArchiveMaximumBytes(), 0u);
  EXPECT_LT(base_->Settings().ArchiveMaximumBytes(), uint64_t(64) << 20);
  EXPECT_EQ(std::stoi(env_.Sql("select count(*) from Log;")), 1) << "the initial figures are logged";
}

}  // namespace
