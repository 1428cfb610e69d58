// The configuration window's pages over the running layout component: the web-server port the
// system page saves moves the camera event listener (ss, curl), the general page's update button
// asks the update server, the log page hears the operation log, and the menu follows the
// logged-in operator.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ProgramPages.h"
#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PlaceholderPage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"
#include "Com/Layout/kelGuiLayoutBasic/update/tests/update_fixture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"

namespace {

using layout_test::LayoutEnv;
using layout_test::PumpUntil;

using layout::Text;

// The declaration order matters at teardown. A window made in a test body is a local and goes
// before main_ and env_, and answerBoxes_ goes before boxes_, which its handler fills.
class ConfigProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layout_test::App();
    // Takes the place of the real process exit. 1000 is added so that an exit with code 0 is
    // stored as 1000 and can be told from the initial 0, which means no exit was asked for.
    layout::Shell::SetProcessExit([](int code) { exits_ = code + 1000; });
  }
  // The failure is only recorded here (EXPECT), as gtest's ASSERT macros need a function returning
  // void. The folder string stays the caller's and is freed after Initialize.
  ComPtr<CBase> MakeInitialised() {
    auto base = com::MakeObject<CBase>();
    BSTR folder = SysAllocString(text::Utf8ToUtf16(env_.Home()).c_str());
    int64_t out = 0;
    EXPECT_EQ(base->Initialize(env_.HostValue(), &folder, nullptr, &out), S_OK);
    SysFreeString(folder);
    return base;
  }
  // Shows the window at once, on the page of the given item. Tests declare the base before the
  // window, so the window is destroyed while the services it was given still exist.
  std::unique_ptr<CdConfig> Config(CBase* base, int item) {
    auto w = std::make_unique<CdConfig>(MakeConfigContext(base->Services()));
    EXPECT_TRUE(w->Initialize(&main_));
    w->ShowConfig(true, item, 0);
    return w;
  }
  // Returns the HTTP status alone, the body being thrown away. curl prints 000 when no HTTP answer
  // came, so any other value, an error status included, proves that something answers on the port.
  static std::string Curl(int port) {
    return testsupport::RunProcess({"curl", "-s", "-o", "/dev/null", "--max-time", "10", "-w", "%{http_code}",
                                    "http://127.0.0.1:" + std::to_string(port) + "/event.cgi?Channel=1&MD=1"})
        .out;
  }
  // What ss says listens on the port.
  static bool Listening(int port) {
    // -H drops the header line, so the output is empty when nothing listens. -n keeps the port a
    // number; a service name in its place would not match the search below.
    const std::string out = testsupport::RunProcess({"ss", "-Hltn", "sport = :" + std::to_string(port)}).out;
    return out.find(":" + std::to_string(port)) != std::string::npos;
  }
  static QString Strip(CdConfig& w) { return QString::fromStdU16String(w.Strip()->Text()); }
  // Works as an operator does: the old number is selected first, so the typed digits replace it.
  // Without that, 1023 typed into a field holding 8080 would give a longer number made of both.
  void SavePort(QWidget* page, int port) {
    auto* edit = qobject_cast<QLineEdit*>(FindDlgItem(page, 233));
    edit->selectAll();
    QTest::keyClicks(edit, QString::number(port));
    QTest::mouseClick(qobject_cast<QPushButton*>(FindDlgItem(page, IDOK)), Qt::LeftButton);
  }

  LayoutEnv env_;
  QWidget main_;
  std::vector<QString> boxes_;
  // Answers each message box with OK and keeps its text, so no box waits for a user and a test can
  // check which ones came.
  gui::ScopedMessageBoxAnswerer answerBoxes_{[this](const gui::MessageBoxRequest& q) {
    boxes_.push_back(q.text);
    return IDOK;
  }};
  // Static because the exit handler set in SetUp captures nothing. It is not set back between
  // tests, so an exit in one test still shows in later ones of the same process.
  static inline std::atomic<int> exits_{0};
};

// The entries that carry no settings (Event, eMAP, Backup) have no page in the program: asking
// for their item changes the menu only, and the page shown stays.
TEST_F(ConfigProgramTest, EntriesWithoutSettingsShowNoEmptyPage) {
  // Empty services are enough here: the registry and these pages are looked at without a running
  // component.
  ConfigContext c = MakeConfigContext(layout::Services{});
  for (int id : {kPageEvent, kPageEmap, kPageBackup}) {
    ASSERT_NE(c.pages.Find(id), nullptr) << id;
    // The entry is registered but has no factory, which is why Page() gives null for it further
    // down.
    EXPECT_FALSE(c.pages.Find(id)->make) << id;
  }
  CdConfig w(c);
  ASSERT_TRUE(w.Initialize(&main_));
  // Opens on a page that can be made, so there is one to stay visible while the three items are
  // chosen.
  w.ShowConfig(true, CdConfig::kLogView, 0);
  for (int item : {CdConfig::kEvent, CdConfig::kEmap, CdConfig::kBackup}) {
    w.OpenMenuItem(item);
    EXPECT_EQ(w.CurrentItem(), item);
    EXPECT_EQ(w.CurrentPage(), kPageLogView) << item;
    EXPECT_EQ(w.Page(w.PageOf(item)), nullptr) << item;
    EXPECT_TRUE(w.Page(kPageLogView)->isVisible()) << item;
  }
}

TEST_F(ConfigProgramTest, TheSystemPageMovesTheListenerAndARefusedPortLeavesItWhereItWas) {
  if (!testsupport::OnPath("ss") || !testsupport::OnPath("curl")) GTEST_SKIP() << "needs ss and curl";
  auto base = MakeInitialised();
  // The listener starts behind the login window's first paint; this test shows no login.
  base->Settings().StartWebServer();
  // Waits for the start to end and takes its result; looking at the port earlier could find it not
  // open yet.
  ASSERT_EQ(base->Settings().WaitWebServerStart(), S_OK);
  const int first = env_.WebPort();
  ASSERT_TRUE(Listening(first));
  auto w = Config(base.get(), CdConfig::kSystem);
  QWidget* page = w->Page(kPageSystem);
  ASSERT_NE(page, nullptr);

  const int second = testsupport::FreeLoopbackPort();
  SavePort(page, second);
  EXPECT_EQ(Strip(*w), Text(10008));
  EXPECT_TRUE(Listening(second));
  EXPECT_NE(Curl(second), "000") << "the listener answers on the new port";
  // The listener has moved, not been doubled: the first port is closed once the second is open.
  EXPECT_FALSE(Listening(first));
  // The query's output ends each row with a line break, hence the one added to the expected port.
  EXPECT_EQ(env_.Sql("select Value from SysEnv where Name='WebServerPort';"), std::to_string(second) + "\n");

  // Below 1024: the page's message, and nothing moves.
  SavePort(page, 1023);
  // 1023 is the highest number below the limit. This refusal is told in the strip alone, while the
  // held port further down opens a box.
  EXPECT_EQ(Strip(*w), Text(10025));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_NE(Curl(second), "000");

  // A port another program holds: the box says so, and the old port answers on.
  {
    // Holds the port until the end of this block, so it is still taken while the page tries to
    // move there.
    testsupport::ListeningPort held;
    ASSERT_NE(held.port(), 0);
    SavePort(page, held.port());
  }
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], Text(30003));
  // The refused 1023 has already replaced the first save's message in the strip, so finding 10008
  // here could only come from this last attempt.
  EXPECT_NE(Strip(*w), Text(10008)) << "a port that was not taken is not told as saved";
  EXPECT_NE(Curl(second), "000");
  EXPECT_TRUE(Listening(second));
  EXPECT_EQ(env_.Sql("select Value from SysEnv where Name='WebServerPort';"), std::to_string(second) + "\n");
  EXPECT_EQ(exits_, 0);
}

TEST_F(ConfigProgramTest, TheGeneralPagesButtonAsksTheUpdateServer) {
  update_test::Kit kit;
  std::string why;
  if (!kit.Start(&why)) GTEST_SKIP() << why;
  // The server's address, the key and the switch are written before the component is initialised,
  // so it finds them from its start.
  env_.Sql("insert into SysEnv (Name, Value) values ('UpdateServer', '" + kit.Base() + "');");
  env_.Sql("insert into SysEnv (Name, Value) values ('UpdatePublicKey', '" + kit.Key("maker") + "');");
  env_.Sql("update SysEnv set Value = '0' where Name = 'AutoUpgrade';");
  auto base = MakeInitialised();
  base->Updates().SetWait(50);
  base->Updates().Start();
  auto w = Config(base.get(), CdConfig::kGeneral);
  QWidget* page = w->Page(kPageGeneral);
  ASSERT_NE(page, nullptr);
  std::vector<std::string> dialogs;
  // Notes each dialog by its object name. The offer is answered with cancel, so the test stops at
  // the offer and goes no further with the update; other dialogs get OK.
  gui::ScopedDialogAnswerer answer([&](QDialog* d) {
    dialogs.push_back(d->objectName().toStdString());
    return d->objectName() == "CAutoUpgradeSelection" ? update::kCmdCancel : IDOK;
  });
  auto* check = qobject_cast<QPushButton*>(FindDlgItem(page, 460));
  QTest::mouseClick(check, Qt::LeftButton);
  // The answer comes in through the event loop, so the loop is run until a dialog has been noted,
  // for 15 seconds at most.
  ASSERT_TRUE(PumpUntil([&] { return !dialogs.empty(); }, 15000));
  EXPECT_EQ(dialogs, std::vector<std::string>{"CAutoUpgradeVersionCheckResult"}) << "no newer version";
  // Shows that the result came from a request the server received.
  EXPECT_NE(kit.Posted().find("type=sw"), std::string::npos);

  kit.Serve("TreloSetup.bin", update_test::Kit::Package(1024));
  const update::Offer o = kit.Offer("TreloSetup.bin");
  // Size and signature are those of the package just served, so the reply describes the file the
  // server really holds.
  kit.Say("version-reply", R"({"version":"9.1.0","id":"TreloSetup.bin","file_size":")" + std::to_string(o.fileSize) +
                               R"(","signature":")" + o.signature + R"("})");
  // The wait below ends as soon as the list has an entry; the first check's dialog left in it
  // would end the wait at once.
  dialogs.clear();
  QTest::mouseClick(check, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !dialogs.empty(); }, 15000));
  EXPECT_EQ(dialogs, std::vector<std::string>{"CAutoUpgradeSelection"}) << "the offer";
  EXPECT_EQ(exits_, 0);
}

TEST_F(ConfigProgramTest, TheMenuFollowsTheOperatorAndTheLogPageHearsTheLog) {
  auto base = MakeInitialised();
  // Another administrator: the window without its Account entry.
  env_.Sql("insert into User (iInd, iIndUserGroup, sName) values (2, 1, 'deputy');");
  // Both logged in as the login dialog leaves them: an administrator of group 1.
  const auto administrator = [](int32_t id, std::u16string_view name) {
    // Group and account type are the same for both operators. Only id and name differ, so the
    // Account entry missing for deputy and present for admin depends on those.
    UserRecord u;
    u.iInd = id;
    u.iIndUserGroup = 1;
    u.iAccountType = 1;
    text::CopyToField(u.sName, name);
    return u;
  };
  base->Shell().SetCurrentUser(administrator(2, u"deputy"));
  {
    // The menu is built for the operator logged in when the window is made, so each operator gets
    // a new window.
    auto w = Config(base.get(), CdConfig::kGeneral);
    EXPECT_EQ(w->MenuEntry(CdConfig::kAccount), nullptr);
    for (int item : {CdConfig::kSystem, CdConfig::kGeneral, CdConfig::kVideo, CdConfig::kCamera, CdConfig::kRecording,
                     CdConfig::kLogView})
      EXPECT_NE(w->MenuEntry(item), nullptr) << item;
  }
  base->Shell().SetCurrentUser(administrator(1, u"admin"));
  auto w = Config(base.get(), CdConfig::kLogView);
  ASSERT_NE(w->MenuEntry(CdConfig::kAccount), nullptr);
  // Page() makes a page whose turn has not come yet, so these can be asked for right after the
  // window shows.
  for (int id : {109, 148, 149, 111, 114, 117}) EXPECT_EQ(dynamic_cast<CpConfigPlaceholder*>(w->Page(id)), nullptr) << id;

  auto* log = dynamic_cast<CpConfigLog*>(w->Page(CpConfigLog::kPageId));
  ASSERT_NE(log, nullptr);
  // The page's first load must be over; an entry written during it could arrive with the load
  // instead of by the announcement.
  ASSERT_TRUE(PumpUntil([&] { return !log->Busy(); }, 20000));
  // An entry the log writer announces comes in at the top.
  base->OperationLog().LogMessage(5000, 10046);
  // The count is checked first, because an empty list has no item 0 to read. Column 2 holds the
  // message's text.
  ASSERT_TRUE(PumpUntil([&] { return log->List()->topLevelItemCount() > 0 &&
                                     log->List()->topLevelItem(0)->text(2) == Text(10046); }, 5000));
  EXPECT_EQ(log->List()->topLevelItem(0)->text(6), "admin");
  // The log pointer leads into this window and must not be used from here on.
  w.reset();
  // The page went with its window: the notice finds nobody.
  EXPECT_EQ(base->Cameras().ExecDeviceDataCommand(nullptr, kDevLogWritten, 5000, 0, 0, 0), S_OK);
}

// The windows that show found cameras start a pass of the program's camera search each time
// they are shown, and only then: the configuration window and the camera details window.
TEST_F(ConfigProgramTest, EachShowingOfAWindowStartsOneSearchPass) {
  // Finds no cameras and only counts the passes. The count lives in the test, since the search
  // object itself is handed over to the device services.
  struct CountedSearch final : IDeviceSearch {
    explicit CountedSearch(int* passes) : passes(passes) {}
    int32_t Init(__kaiListnerDevSearch*, HWND, int32_t, int32_t) override { return 0; }
    void Stop() override {}
    const FoundDeviceRecord* Walk(bool) override { return nullptr; }
    void StartPass() override { ++*passes; }
    int* passes;
  };
  auto base = MakeInitialised();
  int passes = 0;
  base->Cameras().SetDeviceSearch(std::make_unique<CountedSearch>(&passes));

  CdConfig config(MakeConfigContext(base->Services()));
  ASSERT_TRUE(config.Initialize(&main_));
  EXPECT_EQ(passes, 0) << "made, not shown";
  // The pass comes with the window and not with a certain page: it opens on the log here and on
  // the general page below, one pass each.
  config.ShowConfig(true, CdConfig::kLogView, 0);
  EXPECT_EQ(passes, 1);
  config.OpenMenuItem(CdConfig::kSystem);
  config.ShowConfig(false, 0, 0);
  EXPECT_EQ(passes, 1) << "choosing a page and hiding start none";
  config.ShowConfig(true, CdConfig::kGeneral, 0);
  EXPECT_EQ(passes, 2);
  // Showing the window disabled main_; closing enables it again before the details window is set
  // up over the same widget.
  config.Close(0);

  passes = 0;
  CameraDetailsContext c = CameraDetailsPagesContext(1.0, 1.0, &base->Cameras());
  c.makePage = [](CdCameraDetails*, int) -> CameraDetailsPage* { return nullptr; };  // no camera to ask
  CdCameraDetails details(c);
  ASSERT_TRUE(details.Initialize(&main_));
  QWidget owner;
  CCameraSetting_GM settings;
  DeviceRow record{};
  details.ShowForCamera(&owner, true, &settings, &record, CdCameraDetails::kSystem);
  EXPECT_EQ(passes, 1);
  details.ShowForCamera(&owner, false, &settings, &record, 0);
  EXPECT_EQ(passes, 1) << "hiding starts none";
  // The same camera shown again still counts as a new showing, so the count goes from 1 to 2.
  details.ShowForCamera(&owner, true, &settings, &record, 0);
  EXPECT_EQ(passes, 2);
  // The owner, settings and record are declared after the window and are destroyed before it, so
  // it is closed while they still exist.
  details.CloseWindow();
}

}  // namespace
