// The system, general and account pages of the configuration window, and the settings file
// they back up and restore, over a settings database of the test's own: what Save checks and
// stores (read back with sqlite3), what the buttons do through real clicks and keys, and which
// settings files a restore takes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLayout>
#include <QStyleOptionButton>
#include <QTest>
#include <QTreeWidget>

#include <sys/sysmacros.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <regex>

#include "Com/Layout/kelGuiLayoutBasic/config/tests/page_registry_support.h"
#include "Com/Layout/kelGuiLayoutBasic/config/AccountPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/AnalyticsPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/SystemPages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsRestoreKeeper.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/UserAcctDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/settings_fit.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "host/restore.h"
#include "platform/com/com_object.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/style.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "platform/win/testing/pump.h"
#include "tests/support/test_support.h"

namespace {

using testing_pump::PumpUntil;

using layout::Text;

// What the program would do, written down.
struct ProgramLog {
  std::vector<int32_t> ports;     // asked of the listener
  // With 0, TestHost stores the port in the test's settings, as a listener that moved would. Any
  // other value leaves row and member alone, so a later read shows the old port.
  HRESULT portAnswer = 0;         // what the listener answers
  std::vector<bool> restarts;     // keepOperator of each restart
  std::vector<bool> autoUpgrade;  // what the update checks were told
  int checks = 0;
  // 1 lets hardware decoding count as usable. Assigning ProgramLog{} between cases puts this back
  // to 1, so a case that needs 0 has to set it after that reset.
  int32_t probe = 1;
};

// Fixture for the models: one settings object, one restore keeper and a TestHost that hands both
// to the code under test. Sql() changes the database file behind the settings object's back, so a
// test that edits rows must call settings.Load() before a model can see them.
class SettingsTest : public storage_test::StorageTest {
 protected:
  // The base goes first, because the database and the folder that the next lines use belong to it.
  void SetUp() override {
    StorageTest::SetUp();
    settings.Load();
    // The keeper works from the same data folder that the restart tests hand to
    // host::MakeRestorePaths, so a restore left pending here is the one the simulated next start
    // picks up.
    keeper.Fill(storage::DataFolder(), folder.path());
  }
  std::string Sql(const std::string& q) { return storage_test::Sqlite3(dbPath, q); }
  // Reads the row with sqlite3 and not from the settings object, so a value that reached memory
  // but not the table fails the test. One trailing newline is cut off. A missing row and an empty
  // value both come back as "".
  std::string Setting(const char* name) {
    std::string v = Sql(std::string("select Value from SysEnv where Name='") + name + "';");
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  // The pages' host: the settings object of the test's database, the rest written down in `log`.
  class TestHost final : public SettingsObjectHost {
   public:
    // Keeps a plain pointer to the fixture, whose settings it hands to SettingsObjectHost.
    // StoreInt and StoreText are inherited, so stores go through the same code the program's host
    // derives from, and just the rest is imitated.
    explicit TestHost(SettingsTest* t) : SettingsObjectHost(&t->settings), t_(t) {}
    std::u16string Version() const override { return u"2.0.1.7"; }
    // The port is written down before the answer is looked at, so a refused port shows up in
    // log.ports too. No message box opens here, which is why tests can pass a null owner.
    HRESULT SetWebServerPort(int32_t port, QWidget*) override {
      t_->log.ports.push_back(port);
      if (t_->log.portAnswer == 0) {
        // Row and member both have to change: the row is what Setting() reads back, the member is
        // what the models see through Stored(). With the row alone, a reload after Save would
        // still show the old port.
        t_->settings.SetInt(port, u"WebServerPort");
        t_->settings.webServerPort = port;
      }
      return t_->log.portAnswer;
    }
    void RefreshTitle() override {}
    void Restart(bool keep) override { t_->log.restarts.push_back(keep); }
    int32_t ProbeHardwareDecoding() override { return t_->log.probe; }
    HRESULT SetStorageFolder(const std::u16string& f) override { return Folder(storageFolder, f); }
    HRESULT SetExportFolder(const std::u16string& f) override { return Folder(exportFolder, f); }
    HRESULT SetSnapshotFolder(const std::u16string& f) override { return Folder(snapshotFolder, f); }
    void AutoUpgradeChanged(bool on) override { t_->log.autoUpgrade.push_back(on); }
    void CheckForUpdates() override { ++t_->log.checks; }
    const SettingsRestoreKeeper* Backup() const override { return &t_->keeper; }
    std::string Database() const override { return t_->dbPath; }
    // What a test does with a folder handed over; none: nothing.
    std::function<HRESULT(const std::u16string&)> storageFolder, exportFolder, snapshotFolder;

   private:
    // Without a callback the answer is S_OK and no setting changes. A test that expects the page
    // to show the new folder must therefore set the settings member in its own callback.
    static HRESULT Folder(const std::function<HRESULT(const std::u16string&)>& set, const std::u16string& f) {
      return set ? set(f) : S_OK;
    }
    SettingsTest* t_;
  };

  CDbSqlite_SysEnv settings;
  SettingsRestoreKeeper keeper;
  ProgramLog log;
  // Pages take this as a shared pointer, models as host.get(). It points back at the fixture and
  // its settings, so a page that holds a copy must be gone before the fixture is.
  std::shared_ptr<TestHost> host = std::make_shared<TestHost>(this);
};

// ---------------------------------------------------------------- what Save checks and stores

TEST_F(SettingsTest, GeneralSaveChecksFirstThenStoresOnlyWhatChanged) {
  // In a refused row nothing is stored, not even the good field: "Gate" with port 1023 leaves both
  // "Trelo Lite" and 8888. An accepted Save asks the listener even for the unchanged 8888. The
  // last two rows expect notice 0, since the program restarts and the page shows nothing more.
  struct Case {
    const char* what;
    QString name, port;
    int32_t language;
    bool hardware, autoUpgrade;
    uint32_t notice;                 // on the strip
    std::vector<int32_t> portsAsked;
    // true means the operator is logged in again after the restart. A changed language or decoder
    // setting restarts that way, while the restart after a restore is expected with false further
    // down.
    std::vector<bool> restarts;
    const char* storedName;
    const char* storedPort;
  } const cases[] = {
      {"empty name", "", "8890", 1033, true, true, 10009, {}, {}, "Trelo Lite", "8888"},
      {"port 1023", "Gate", "1023", 1033, true, true, 10025, {}, {}, "Trelo Lite", "8888"},
      {"port 65536", "Gate", "65536", 1033, true, true, 10025, {}, {}, "Trelo Lite", "8888"},
      {"no port", "Gate", "", 1033, true, true, 10025, {}, {}, "Trelo Lite", "8888"},
      {"port 80", "Gate", "80", 1033, true, true, 10008, {80}, {}, "Gate", "80"},
      {"hyphen, low line, 1024", "Gate-2_b", "1024", 1033, true, true, 10008, {1024}, {}, "Gate-2_b", "1024"},
      {"language", "Gate", "8888", 2052, true, true, 0, {8888}, {true}, "Gate", "8888"},
      {"hardware decoding", "Gate", "8888", 1033, false, true, 0, {8888}, {true}, "Gate", "8888"},
  };
  for (const Case& c : cases) {
    settings.Load();
    // An accepted case leaves its name, port or language behind, so the four rows are put back
    // before each case. AutoUpgrade needs no reset, as every case saves it as on.
    Sql("update SysEnv set Value='Trelo Lite' where Name='SystemName'; update SysEnv set Value=8888 where "
        "Name='WebServerPort'; update SysEnv set Value=1033 where Name='LanguageType'; update SysEnv set Value=1 "
        "where Name='HardwareAccel';");
    // Brings the settings object back in line with the rows just written. Save compares with the
    // object's members, so a leftover 80 from the "port 80" case would make it misjudge what
    // changed.
    settings.Load();
    log = ProgramLog{};
    SystemSettingsModel model(host.get());
    GeneralValues v = model.LoadGeneral();
    v.name = c.name;
    v.port = c.port;
    v.language = c.language;
    v.hardwareDecoding = c.hardware;
    v.autoUpgrade = c.autoUpgrade;
    // Text(5014) is handed in as the name label, which should come back as the argument of notice
    // 10009 and of no other notice checked here.
    const SaveOutcome o = model.SaveGeneral(v, Text(5014), nullptr);
    EXPECT_EQ(o.notice, c.notice) << c.what;
    if (c.notice == 10009) {
      EXPECT_EQ(o.argument, Text(5014)) << c.what;
    }
    EXPECT_EQ(log.ports, c.portsAsked) << c.what;
    EXPECT_EQ(log.restarts, c.restarts) << c.what;
    EXPECT_EQ(Setting("SystemName"), c.storedName) << c.what;
    EXPECT_EQ(Setting("WebServerPort"), c.storedPort) << c.what;
  }
  // The loop doesn't look at this row. Its last case switched decoding off, so 0 has to be left in
  // the table.
  EXPECT_EQ(Setting("HardwareAccel"), "0");
}

TEST_F(SettingsTest, AutomaticUpgradeAloneIsSavedWithoutARestartAndTold) {
  SystemSettingsModel model(host.get());
  GeneralValues v = model.LoadGeneral();
  ASSERT_TRUE(v.autoUpgrade);
  v.autoUpgrade = false;
  // Unlike a language or decoding change, this one needs no restart, so the strip does get 10008.
  EXPECT_EQ(model.SaveGeneral(v, Text(5014), nullptr).notice, 10008u);
  EXPECT_EQ(Setting("AutoUpgrade"), "0");
  EXPECT_TRUE(log.restarts.empty());
  // One entry holding false: the update checks were told once that upgrades are off. The second
  // Save below finds 0 already stored, so the count has to stay at 1.
  EXPECT_EQ(log.autoUpgrade, std::vector<bool>{false});
  // Saved again unchanged: nothing more is told.
  model.SaveGeneral(v, Text(5014), nullptr);
  EXPECT_EQ(log.autoUpgrade.size(), 1u);
}

// LC_ALL and LC_MESSAGES are cleared because either would override LANG in the usual order of the
// locale variables, and the result would then depend on the machine that runs the test.
TEST_F(SettingsTest, TheSystemsOwnLanguageIsNoChange) {
  // LanguageType 0 follows the system: shown as English when the system speaks German, and a
  // Save that keeps English neither stores a language nor restarts.
  storage_test::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "de_DE.UTF-8");
  Sql("update SysEnv set Value=0 where Name='LanguageType';");
  settings.Load();
  SystemSettingsModel model(host.get());
  const GeneralValues v = model.LoadGeneral();
  EXPECT_EQ(v.language, 1033);
  EXPECT_EQ(model.SaveGeneral(v, Text(5014), nullptr).notice, 10008u);
  EXPECT_TRUE(log.restarts.empty());
  // The row must keep its 0. Writing the 1033 that is merely shown would fix the language to
  // English and stop it from following the system.
  EXPECT_EQ(Setting("LanguageType"), "0");
}

// A failed listener start does not undo the rest of a Save: the new name stays, the port row keeps
// 8888, and the notice is 0 so that 10008 can't claim success. Both pages are tried, general with
// 8890 and system with 8891.
TEST_F(SettingsTest, APortTheListenerCannotTakeIsNotToldAsSaved) {
  // The host's contract gives 0 and 1 meanings of their own (moved, and already on that port), so
  // a failure has to be another value.
  log.portAnswer = 110;
  SystemSettingsModel model(host.get());
  GeneralValues g = model.LoadGeneral();
  g.name = "North";
  g.port = "8890";
  EXPECT_EQ(model.SaveGeneral(g, Text(5014), nullptr).notice, 0u) << "the message box said it";
  EXPECT_EQ(Setting("SystemName"), "North") << "the rest is stored";
  EXPECT_EQ(Setting("WebServerPort"), "8888");
  SystemValues s = model.LoadSystem();
  s.port = "8891";
  EXPECT_EQ(model.SaveSystem(s, Text(5014), nullptr).notice, 0u);
  EXPECT_EQ(log.ports, (std::vector<int32_t>{8890, 8891}));
}

TEST_F(SettingsTest, SystemSaveRefusesForbiddenCharactersAndBadPorts) {
  // The forbidden character reported is the first in the order of the forbidden set, not in the
  // order of the name: "a-b#c" gives # although the hyphen comes earlier in the text.
  struct Case {
    QString name, port;
    uint32_t notice;
    char16_t forbidden;
  } const cases[] = {
      {"Gate-1", "8888", 13004, u'-'},   // the general page lets it through; this page does not
      {"Gate_1", "8888", 13004, u'_'},
      {"a-b#c", "8888", 13004, u'#'},    // the first of the set, in the set's order
      {"", "8888", 10009, 0},
      {"Gate 1", "1023", 10025, 0},
      {"Gate 1", "", 10025, 0},
      {"Gate 1", "80", 10008, 0},
      {QString::fromUtf8("北門"), "1024", 10008, 0},
  };
  // The database is not reset between cases. The last case is accepted, so its name and port 1024
  // are what the two checks after the loop find.
  for (const Case& c : cases) {
    SystemSettingsModel model(host.get());
    SystemValues v = model.LoadSystem();
    v.name = c.name;
    v.port = c.port;
    const SaveOutcome o = model.SaveSystem(v, Text(5014), nullptr);
    EXPECT_EQ(o.notice, c.notice) << c.name.toStdString();
    EXPECT_EQ(o.forbidden, c.forbidden) << c.name.toStdString();
  }
  EXPECT_EQ(Setting("SystemName"), "北門");
  EXPECT_EQ(Setting("WebServerPort"), "1024");
}

TEST_F(SettingsTest, HardwareDecodingOnTheSystemPageNeedsUsableHardware) {
  // `stored` and `after` are the HardwareAccel row before and after the click, `shown` is what the
  // box should display. A restart goes with a changed row: in the second case the row stays 1, so
  // the program is left running although the box shows off.
  struct Case {
    const char* stored;
    int32_t probe;
    bool clicked, shown;
    const char* after;
    size_t restarts;
  } const cases[] = {
      {"0", 0, true, false, "0", 0},  // nothing to decode with: the box springs back
      {"1", 0, true, false, "1", 0},  // wanted, but nothing to decode with: shown off, stays off
      {"0", 1, true, true, "1", 1},
      {"1", 1, false, false, "0", 1},  // switching off always works
  };
  for (const Case& c : cases) {
    Sql(std::string("update SysEnv set Value=") + c.stored + " where Name='HardwareAccel';");
    settings.Load();
    log = ProgramLog{};
    // Set after the log was replaced, since the fresh log says that decoding is usable.
    log.probe = c.probe;
    SystemSettingsModel model(host.get());
    EXPECT_EQ(model.ApplySystemHardwareDecoding(c.clicked), c.shown) << c.stored << c.probe;
    EXPECT_EQ(Setting("HardwareAccel"), c.after) << c.stored << c.probe;
    EXPECT_EQ(log.restarts.size(), c.restarts) << c.stored << c.probe;
  }
}

// One setting, one value: the General page shows what the System page shows, and saving it
// untouched changes nothing.
TEST_F(SettingsTest, BothPagesShowHardwareDecodingAlikeAndAnUntouchedSaveKeepsIt) {
  // The shown state is the stored wish and the probe taken together, so only a stored 1 with a
  // probe of 1 shows on.
  struct Case {
    const char* stored;
    int32_t probe;
    bool shown;
  } const cases[] = {{"0", 0, false}, {"0", 1, false}, {"1", 0, false}, {"1", 1, true}};
  for (const Case& c : cases) {
    Sql(std::string("update SysEnv set Value=") + c.stored + " where Name='HardwareAccel';");
    settings.Load();
    log = ProgramLog{};
    log.probe = c.probe;
    SystemSettingsModel model(host.get());
    EXPECT_EQ(model.HardwareDecodingInUse(), c.shown) << c.stored << c.probe;
    const GeneralValues v = model.LoadGeneral();
    EXPECT_EQ(v.hardwareDecoding, c.shown) << c.stored << c.probe;
    // The delicate case is a stored 1 with a probe of 0. The page shows off, so the values handed
    // back hold false while the row says 1. If Save compared the two directly it would write 0 and
    // restart, although the operator touched nothing.
    model.SaveGeneral(v, Text(5014), nullptr);
    EXPECT_TRUE(log.restarts.empty()) << c.stored << c.probe << ": an untouched save restarted the program";
    EXPECT_EQ(Setting("HardwareAccel"), c.stored) << c.stored << c.probe;
  }
}

// ---------------------------------------------------------------- the pages' models

// Each field of the general and system pages makes the page dirty; a good Apply stores it and
// leaves the page clean; a refused one keeps the operator's values and stores nothing.
TEST_F(SettingsTest, PageModelsAreDirtyUntilApplyStoresTheirValues) {
  // Each case makes the same kind of edit on both pages through two functions, as the pages have
  // different value types. The last case differs by page: automatic upgrades on the general one,
  // the snapshot question on the system one.
  struct Case {
    const char* what;
    std::function<void(GeneralValues&)> general;
    std::function<void(SystemValues&)> system;
    uint32_t notice;
  } const cases[] = {
      {"the name", [](GeneralValues& v) { v.name = "Gate"; }, [](SystemValues& v) { v.name = "Gate"; }, 10008},
      {"the port", [](GeneralValues& v) { v.port = "8890"; }, [](SystemValues& v) { v.port = "8890"; }, 10008},
      {"an empty name", [](GeneralValues& v) { v.name = ""; }, [](SystemValues& v) { v.name = ""; }, 10009},
      {"a port out of range", [](GeneralValues& v) { v.port = "1023"; }, [](SystemValues& v) { v.port = "1023"; },
       10025},
      {"automatic upgrades, the snapshot question", [](GeneralValues& v) { v.autoUpgrade = false; },
       [](SystemValues& v) { v.askSnapshotFolder = false; }, 10008},
  };
  for (const Case& c : cases) {
    // Both models are made and loaded in each round, but just the one `general` chooses is edited
    // and applied.
    for (bool general : {true, false}) {
      const std::string what = std::string(c.what) + (general ? " (general)" : " (system)");
      Sql("update SysEnv set Value='Trelo Lite' where Name='SystemName'; update SysEnv set Value=8888 where "
          "Name='WebServerPort'; update SysEnv set Value=1 where Name='AutoUpgrade'; update SysEnv set Value=1 "
          "where Name='SnapshotAutoSave';");
      settings.Load();
      // The whole table is kept, sorted by name so that the order of rows can't matter. A refused
      // Apply is compared with it, which also catches a store into a row the case does not
      // mention.
      const std::string before = Sql("select Name, Value from SysEnv order by Name;");
      GeneralPageModel g(host.get());
      SystemPageModel s(host.get());
      g.Load();
      s.Load();
      EXPECT_FALSE(general ? g.IsDirty() : s.IsDirty()) << what;
      if (general) {
        c.general(g.Values());
      } else {
        c.system(s.Values());
      }
      EXPECT_TRUE(general ? g.IsDirty() : s.IsDirty()) << what;
      const SaveOutcome o = general ? g.Apply(Text(5014), nullptr) : s.Apply(Text(5014), nullptr);
      EXPECT_EQ(o.notice, c.notice) << what;
      // Apply reads the stored values again but leaves the edited ones alone. After a good Save
      // the two agree and the page is clean. After a refusal the stored side is unchanged, so the
      // operator's text still differs.
      EXPECT_EQ(general ? g.IsDirty() : s.IsDirty(), c.notice != 10008) << what;
      if (c.notice != 10008) {
        EXPECT_EQ(Sql("select Name, Value from SysEnv order by Name;"), before) << what;
      }
    }
  }
  // A port the listener refuses is told in its box; the page stays dirty, the rest is stored.
  log.portAnswer = 110;
  GeneralPageModel g(host.get());
  g.Load();
  g.Values().name = "North";
  g.Values().port = "8891";
  EXPECT_EQ(g.Apply(Text(5014), nullptr).notice, 0u);
  // The name was stored, so "North" now matches on both sides. The port was not: the reload gives
  // 8888 while the page still holds 8891, and that one difference keeps the page dirty.
  EXPECT_TRUE(g.IsDirty());
  EXPECT_EQ(Setting("SystemName"), "North");
}

// The system page's folders and hardware decoding are applied at once, each to its own service.
TEST_F(SettingsTest, SystemPageModelHandsEachFolderToItsService) {
  std::vector<std::string> set;
  host->storageFolder = [&](const std::u16string& f) { set.push_back("recording " + text::Utf16ToUtf8(f)); return S_OK; };
  host->exportFolder = [&](const std::u16string& f) { set.push_back("export " + text::Utf16ToUtf8(f)); return S_OK; };
  host->snapshotFolder = [&](const std::u16string& f) { set.push_back("snapshot " + text::Utf16ToUtf8(f)); return S_OK; };
  SystemPageModel model(host.get());
  model.Load();
  // FolderOf reads the settings object. The callbacks above merely record what they are given, so
  // no stored folder changes in this test.
  EXPECT_EQ(model.FolderOf(SystemPageModel::kExportFolder), settings.videoExportFolder);
  EXPECT_EQ(model.FolderOf(SystemPageModel::kSnapshotFolder), settings.snapshotFolder);
  // The folders are applied in another order than the enum lists them, so a mix-up between the
  // three services would show in the recorded texts.
  model.ApplyFolder(SystemPageModel::kSnapshotFolder, u"/s");
  model.ApplyFolder(SystemPageModel::kRecordingFolder, u"/r");
  // An empty pick must not reach the service. The list below therefore has three entries for four
  // calls.
  model.ApplyFolder(SystemPageModel::kExportFolder, u"");  // nothing picked
  model.ApplyFolder(SystemPageModel::kExportFolder, u"/e");
  EXPECT_EQ(set, (std::vector<std::string>{"snapshot /s", "recording /r", "export /e"}));
  EXPECT_FALSE(model.IsDirty()) << "applied at once, nothing left for Save";
}

// The settings file's page stores each value that differs when it is applied; what it stored is
// in the database and the page is clean.
TEST_F(SettingsTest, SettingsFileModelStoresEachChangedValue) {
  // `encrypt` and `password` are the rows expected after Apply. The second and third cases change
  // one value and expect the other as it was, so a store that touched its neighbour would be
  // noticed.
  struct Case {
    const char* what;
    std::function<void(SettingsFileValues&)> edit;
    const char* encrypt;
    const char* password;
  } const cases[] = {
      {"nothing", [](SettingsFileValues&) {}, "0", "blue lanterns"},
      {"encryption on", [](SettingsFileValues& v) { v.encrypt = true; }, "1", "blue lanterns"},
      {"a password", [](SettingsFileValues& v) { v.password = u"x y"; }, "0", "x y"},
      {"both, and a file",
       [](SettingsFileValues& v) {
         v.encrypt = true;
         v.password = u"";
         v.file = u"/tmp/chosen.env";
       },
       "1", ""},
  };
  for (const Case& c : cases) {
    // EnvSettingFile is left out of the reset because only the last case sets it, and it is
    // checked once after the loop.
    Sql("update SysEnv set Value=0 where Name='EnableEncryption'; update SysEnv set Value='blue lanterns' where "
        "Name='EncryptionPw';");
    settings.Load();
    SettingsFilePageModel model(host.get());
    // Load returns the stored values without keeping them, so the caller has to put them into
    // Values(). Without this assignment the model would hold empty defaults, and Apply would write
    // an empty password over "blue lanterns".
    model.Values() = model.Load();
    EXPECT_FALSE(model.IsDirty()) << c.what;
    c.edit(model.Values());
    EXPECT_TRUE(model.Apply()) << c.what;
    EXPECT_FALSE(model.IsDirty()) << c.what;
    EXPECT_EQ(Setting("EnableEncryption"), c.encrypt) << c.what;
    EXPECT_EQ(Setting("EncryptionPw"), c.password) << c.what;
  }
  EXPECT_EQ(Setting("EnvSettingFile"), "/tmp/chosen.env");
  // Without a host there is nothing to store into, so Apply answers false. There is also nothing
  // to differ from, so the model is not dirty and a page has no reason to ask about unsaved
  // changes.
  SettingsFilePageModel none(nullptr);
  EXPECT_FALSE(none.Apply());
  EXPECT_FALSE(none.IsDirty());
}

// ---------------------------------------------------------------- the pages through real input

class PagesTest : public SettingsTest {
 protected:
  // Builds a real configuration window around the pages `make` answers for; a null answer leaves
  // that page out. `item` is the menu entry shown first, and 0 is passed by the test that shows
  // its page itself. The window is a local of the test, so it is gone before `main`.
  std::unique_ptr<CdConfig> Window(std::function<ConfigPage*(CdConfig*, int)> make, int item) {
    ConfigContext c;
    c.administrator = true;
    c.pages = configtest::PagesFrom(std::move(make));
    auto w = std::make_unique<CdConfig>(c);
    EXPECT_TRUE(w->Initialize(&main));
    w->ShowConfig(true, item, 0);
    return w;
  }
  static QString Strip(CdConfig& w) { return QString::fromStdU16String(w.Strip()->Text()); }
  template <class T>
  static T* Item(QWidget* page, int id) {
    // A control of another class gives null. Tests that use the result at once rely on both the id
    // and the class being right.
    return qobject_cast<T*>(FindDlgItem(page, id));
  }
  // Answers the next file dialog with a path (or cancels it when the path is empty).
  static gui::ScopedDialogAnswerer FileAnswer(const std::string& path) {
    // The answer holds while the returned object lives, so callers put it and the click in a block
    // of their own. The path is captured by value because this function has returned by the time a
    // dialog opens.
    return gui::ScopedDialogAnswerer([path](QDialog* d) -> int {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f || path.empty()) return QDialog::Rejected;
      // How it looks over the page, for a person to see.
      if (const char* shots = std::getenv("TRELO_SHOTS_DIR")) {
        f->show();
        QApplication::processEvents();
        std::filesystem::create_directories(shots);
        f->grab().save(QString("%1/file-dialog.png").arg(shots));
        f->hide();
      }
      // The selection is made before Accepted is returned, since that is where the page finds the
      // chosen path.
      f->selectFile(QString::fromStdString(path));
      return QDialog::Accepted;
    });
  }
  QWidget main;
};

TEST_F(PagesTest, TheGeneralPagesNameTakesNoPunctuationAndNothingPasted) {
  auto w = Window([this](CdConfig* c, int id) -> ConfigPage* {
    return id == kPageGeneral ? new CpConfigSysGeneral(c, host) : nullptr;
  }, CdConfig::kGeneral);
  auto* name = Item<QLineEdit>(w->Page(kPageGeneral), 204);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Trelo Lite");
  name->clear();
  name->setFocus();
  // Keys are filtered as they are typed: # and ! are dropped, while hyphen and low line stay, just
  // as SaveGeneral accepts "Gate-2_b".
  QTest::keyClicks(name, "Gate#1-a_b!c");
  EXPECT_EQ(name->text(), "Gate1-a_bc");
  QApplication::clipboard()->setText("Yard");
  // Paste is tried by the platform's key sequence and by Shift+Insert, as a field could block one
  // and still take the other. "Yard" would appear in the text if either got through.
  QTest::keySequence(name, QKeySequence::Paste);
  QTest::keyClick(name, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(name->text(), "Gate1-a_bc");
  EXPECT_EQ(name->maxLength(), 32);
}

TEST_F(PagesTest, GeneralSaveUpdateCheckAndBackupThroughTheButtons) {
  auto w = Window([this](CdConfig* c, int id) -> ConfigPage* {
    return id == kPageGeneral ? new CpConfigSysGeneral(c, host) : nullptr;
  }, CdConfig::kGeneral);
  auto* page = dynamic_cast<CpConfigSysGeneral*>(w->Page(kPageGeneral));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Item<QLabel>(page, 205)->text(), "2.0.1.7");
  EXPECT_TRUE(Item<QRadioButton>(page, 359)->isChecked());
  EXPECT_EQ(Item<QComboBox>(page, 458)->currentData().toInt(), 1033);

  auto* port = Item<QLineEdit>(page, 233);
  port->selectAll();
  // The letters are dropped key by key and leave 9127, which lies within 1024 to 65535, so the
  // Save below goes through.
  QTest::keyClicks(port, "9x1y2z7");
  EXPECT_EQ(port->text(), "9127") << "digits only";
  QTest::mouseClick(Item<QRadioButton>(page, 461), Qt::LeftButton);
  QTest::mouseClick(Item<QPushButton>(page, 1), Qt::LeftButton);
  EXPECT_EQ(Strip(*w), Text(10008));
  EXPECT_EQ(Setting("WebServerPort"), "9127");
  EXPECT_EQ(Setting("AutoUpgrade"), "0");

  QTest::mouseClick(Item<QPushButton>(page, 460), Qt::LeftButton);
  EXPECT_EQ(log.checks, 1);

  // Backup: cancelled, then into a file.
  {
    auto answer = FileAnswer("");
    QTest::mouseClick(Item<QPushButton>(page, 453), Qt::LeftButton);
  }
  // The Save above had left 10008 on the strip. Its absence shows that starting a backup clears
  // the old message even when the file dialog is cancelled.
  EXPECT_TRUE(Strip(*w).isEmpty());
  EXPECT_FALSE(page->Busy());
  const std::string file = folder / "mine.env";
  {
    auto answer = FileAnswer(file);
    QTest::mouseClick(Item<QPushButton>(page, 453), Qt::LeftButton);
  }
  // Has to be checked before PumpUntil runs: once events are handled the backup may finish and the
  // button come back.
  EXPECT_FALSE(Item<QPushButton>(page, 456)->isEnabled()) << "Upload waits while the backup runs";
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 20000));
  EXPECT_EQ(Strip(*w), Text(507));
  EXPECT_TRUE(testsupport::FileExists(file));

  // Upload asks first, saying what it replaces and where the settings in use stay; a No reads
  // nothing, leaves nothing pending and restarts nothing.
  std::vector<QString> questions;
  int reply = IDNO;
  // The answerer reads `reply` through a reference, so changing the variable later changes the
  // answer to the following questions without installing another answerer.
  gui::ScopedMessageBoxAnswerer ask([&](const gui::MessageBoxRequest& q) {
    questions.push_back(q.text);
    // The low four bits of the flags hold the kind of buttons. Icon and default button lie above
    // them and are masked off.
    EXPECT_EQ(q.flags & 0xF, MB_YESNO);
    return reply;
  });
  {
    auto answer = FileAnswer(file);
    QTest::mouseClick(Item<QPushButton>(page, 455), Qt::LeftButton);
  }
  // Choosing the file and uploading it are two clicks. The file dialog's answerer is already gone
  // here, so Upload must work from the path the page kept.
  QTest::mouseClick(Item<QPushButton>(page, 456), Qt::LeftButton);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], SystemSettingsModel::RestoreQuestion(QString::fromStdString(file), dbPath));
  EXPECT_TRUE(questions[0].contains(QString::fromStdString(file)));
  EXPECT_TRUE(questions[0].contains(QString::fromStdString(std::filesystem::path(dbPath).parent_path().string())));
  EXPECT_FALSE(page->Busy());
  EXPECT_TRUE(Strip(*w).isEmpty());
  EXPECT_TRUE(log.restarts.empty());
  EXPECT_FALSE(testsupport::FileExists(keeper.pendingRestore));
  reply = IDYES;

  // A damaged copy is refused and nothing restarts; the whole one restarts for a new login.
  std::string bytes = testsupport::ReadFile(file);
  // Flips one bit in the middle of the file, past the 256-byte header. The length and the header
  // stay as they were, so the damage can be found only by checking the body against the header.
  bytes[bytes.size() / 2] ^= 0x01;
  testsupport::WriteFile(folder / "flipped.env", bytes);
  for (const std::string& chosen : {folder / "flipped.env", file}) {
    {
      auto answer = FileAnswer(chosen);
      QTest::mouseClick(Item<QPushButton>(page, 455), Qt::LeftButton);
    }
    EXPECT_EQ(Item<QLineEdit>(page, 457)->text().toStdString(), chosen);
    QTest::mouseClick(Item<QPushButton>(page, 456), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 20000));
  }
  // One question for the No and one for each of the two files answered Yes. The damaged file is
  // asked about as well, because its content is looked at after the answer.
  EXPECT_EQ(questions.size(), 3u) << "each Upload asks";
  // The damaged file came first. Had it restarted the program, the list would hold two entries
  // instead of the single false.
  EXPECT_EQ(log.restarts, std::vector<bool>{false}) << "only the whole file restarts, and asks for a login";
  EXPECT_TRUE(testsupport::FileExists(keeper.pendingRestore));
}

TEST_F(PagesTest, TheSystemPageShowsTheFoldersAndSavesNameSnapshotFlagAndPort) {
  Sql("update SysEnv set Value='/srv/trelo/Record' where Name='StorageFolder';");
  settings.Load();
  std::vector<std::u16string> exports;
  auto w = Window([&](CdConfig* c, int id) -> ConfigPage* {
    if (id != kPageSystem) return nullptr;
    // The callback also sets the settings member, as the program's own setter would. Without it
    // the page would have no new folder to show, and the path label check below would fail.
    host->exportFolder = [&](const std::u16string& f) {
      exports.push_back(f);
      settings.videoExportFolder = f;
      return S_OK;
    };
    return new CpConfigSys(c, host);
  }, CdConfig::kSystem);
  QWidget* page = w->Page(kPageSystem);
  auto* recording = dynamic_cast<PathLabel*>(FindDlgItem(page, 236));
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(recording->Path(), "/srv/trelo/Record");
  EXPECT_EQ(recording->toolTip(), "/srv/trelo/Record");
  {
    gui::ScopedDialogAnswerer answer([this](QDialog* d) -> int {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return QDialog::Rejected;
      // The directory is set to the same folder that is then selected, so the dialog's answer is
      // the folder itself and not an entry inside it.
      f->setDirectory(QString::fromStdString(folder.path()));
      f->selectFile(QString::fromStdString(folder.path()));
      return QDialog::Accepted;
    });
    QTest::mouseClick(Item<QPushButton>(page, 243), Qt::LeftButton);
  }
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(text::Utf16ToUtf8(exports[0]), folder.path());
  EXPECT_EQ(dynamic_cast<PathLabel*>(FindDlgItem(page, 245))->Path().toStdString(), folder.path());

  auto* name = Item<QLineEdit>(page, 204);
  name->selectAll();
  QTest::keyClicks(name, "Dock 4");
  QTest::mouseClick(Item<QCheckBox>(page, 275), Qt::LeftButton);
  QTest::mouseClick(Item<QPushButton>(page, 1), Qt::LeftButton);
  EXPECT_EQ(Strip(*w), Text(10008));
  EXPECT_EQ(Setting("SystemName"), "Dock 4");
  EXPECT_EQ(Setting("SnapshotAutoSave"), "0");
  // The port was not touched, yet Save asks the listener for the stored 8888. A host therefore has
  // to cope with being asked for the port it already uses.
  EXPECT_EQ(log.ports, std::vector<int32_t>{8888});

  // A forbidden character is told in a box, and nothing is stored.
  std::vector<QString> boxes;
  gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
    boxes.push_back(q.text);
    return IDOK;
  });
  name->selectAll();
  // On this page the field takes the colon, so the refusal comes from Save. The general page's
  // field would have dropped the key.
  QTest::keyClicks(name, "Dock:5");
  QTest::mouseClick(Item<QPushButton>(page, 1), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  // The box shows the text of 13004 followed by the character itself.
  EXPECT_EQ(boxes[0], Text(13004) + ":");
  EXPECT_EQ(Setting("SystemName"), "Dock 4");
}

// A new recording folder is looked into off the GUI thread and asked about before the program
// moves to it: where the recordings made so far stay, and the operator's own files in it named. A
// No keeps the folder in use; a Yes hands the new one over; the folder in use again asks nothing.
TEST_F(PagesTest, TheSystemPageAsksBeforeTheRecordingsMove) {
  const std::string old = folder / "Record", picked = folder / "Photos";
  ::mkdir(old.c_str(), 0755);
  ::mkdir(picked.c_str(), 0755);
  // Gives the picked folder one file of the operator's own, so that the question has something to
  // name and the end of the test can show that it was left alone.
  testsupport::WriteFile(picked + "/holiday.jpg", "jpeg");
  Sql("update SysEnv set Value='" + old + "' where Name='StorageFolder';");
  settings.Load();
  std::vector<std::u16string> moves;
  // Records the move without changing the settings, so `old` stays the folder in use to the end.
  // The last pick depends on that.
  host->storageFolder = [&](const std::u16string& f) {
    moves.push_back(f);
    return S_OK;
  };
  auto w = Window([&](CdConfig* c, int id) -> ConfigPage* { return id == kPageSystem ? new CpConfigSys(c, host) : nullptr; },
                  CdConfig::kSystem);
  auto* page = dynamic_cast<CpConfigSys*>(w->Page(kPageSystem));
  ASSERT_NE(page, nullptr);
  std::vector<gui::MessageBoxRequest> boxes;
  int reply = IDNO;
  gui::ScopedMessageBoxAnswerer ask([&](const gui::MessageBoxRequest& q) {
    boxes.push_back(q);
    return reply;
  });
  // Picks a folder through the page's button and waits until the page is no longer busy, because
  // the folder is looked into on another thread and the question comes after that. A timeout ends
  // just this lambda, not the test.
  const auto pick = [&](const std::string& chosen) {
    gui::ScopedDialogAnswerer answer([chosen](QDialog* d) -> int {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return QDialog::Rejected;
      f->setDirectory(QString::fromStdString(std::filesystem::path(chosen).parent_path().string()));
      f->selectFile(QString::fromStdString(chosen));
      return QDialog::Accepted;
    });
    QTest::mouseClick(Item<QPushButton>(page, 237), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  };
  // The expected text is built by the model from the contents the page should have found: one
  // entry, holiday.jpg. The page's own look into the folder must come to the same result for the
  // texts to match.
  const QString question = SystemPageModel(host.get()).MoveQuestion(text::Utf8ToUtf16(picked),
                                                                     FolderContents{true, false, 1, u"holiday.jpg"});
  pick(picked);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, question);
  EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) << "No is the default";
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(dynamic_cast<PathLabel*>(FindDlgItem(page, 236))->Path().toStdString(), old);
  EXPECT_TRUE(Item<QPushButton>(page, 237)->isEnabled());

  reply = IDYES;
  // The same folder is picked again after a No and must be asked about again, so a refusal is not
  // remembered.
  pick(picked);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, question);
  EXPECT_EQ(moves, std::vector<std::u16string>{text::Utf8ToUtf16(picked)});

  // Still the folder in use, since the callback changed no setting. The count of boxes has to stay
  // at two.
  pick(old);
  EXPECT_EQ(boxes.size(), 2u) << "the folder in use is no move";
  EXPECT_EQ(testsupport::ReadFile(picked + "/holiday.jpg"), "jpeg");
}

TEST_F(PagesTest, TheSystemHeadingOpensTheSystemPage) {
  auto w = Window([this](CdConfig* c, int id) -> ConfigPage* {
    return id == kPageSystem ? static_cast<ConfigPage*>(new CpConfigSys(c, host))
           : id == kPageGeneral ? new CpConfigSysGeneral(c, host) : nullptr;
  }, CdConfig::kGeneral);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  // The menu entry gives a rectangle, and the mouse events go to the window itself at the centre
  // of it.
  const RECT r = w->MenuEntry(CdConfig::kSystem)->GetRect();
  const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // An entry takes a click while it is hovered; the pointer comes from elsewhere.
  QTest::mouseMove(w.get(), QPoint(600, 600));
  QTest::mouseMove(w.get(), centre);
  QTest::mouseClick(w.get(), Qt::LeftButton, {}, centre);
  // The click does not have to change the page at once, so events are handled until it does, for
  // up to three seconds.
  ASSERT_TRUE(PumpUntil([&] { return w->CurrentPage() == kPageSystem; }, 3000));
  EXPECT_TRUE(w->Page(kPageSystem)->isVisible());
  EXPECT_FALSE(w->Page(kPageGeneral)->isVisible());
}

TEST_F(PagesTest, EscClosesTheWindowFromAFieldOfAPage) {
  auto w = Window([this](CdConfig* c, int id) -> ConfigPage* {
    return id == kPageGeneral ? new CpConfigSysGeneral(c, host) : nullptr;
  }, CdConfig::kGeneral);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  auto* name = Item<QLineEdit>(w->Page(kPageGeneral), 204);
  ASSERT_TRUE(PumpUntil([&] { return name->hasFocus(); }, 3000)) << "the page hands the keyboard to its first field";
  // The key goes to the field and not to the window. It closes the window only if the field lets
  // Escape pass.
  QTest::keyClick(name, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
}

TEST_F(PagesTest, TheSettingsFilePageStoresEachValueAtOnce) {
  auto w = Window([this](CdConfig* c, int id) -> ConfigPage* {
    return id == kPageSettingsFile ? new CpConfigBackupEnv(c, host) : nullptr;
  }, 0);
  ConfigPage* page = w->Page(kPageSettingsFile);
  // No menu entry was chosen for this page, so the test shows it by hand.
  page->Show(kPageShow, 0);
  auto* password = Item<QLineEdit>(page, 212);
  EXPECT_FALSE(password->isEnabled()) << "encryption is off in the seed";
  // Filling the check box and the field could itself trigger the stores that hang on their
  // changes. The seeded password still being there shows that loading does not.
  EXPECT_EQ(Setting("EncryptionPw"), "blue lanterns") << "loading stores nothing";
  QTest::mouseClick(Item<QCheckBox>(page, 353), Qt::LeftButton);
  EXPECT_EQ(Setting("EnableEncryption"), "1");
  EXPECT_TRUE(password->isEnabled());
  // One key press is stored at once, and the row becomes "x" and not "blue lanternsx": what is
  // typed takes the place of the stored password.
  QTest::keyClicks(password, "x");
  EXPECT_EQ(Setting("EncryptionPw"), "x");
  QTest::mouseClick(Item<QCheckBox>(page, 353), Qt::LeftButton);
  EXPECT_EQ(Setting("EnableEncryption"), "0");
  EXPECT_FALSE(password->isEnabled());
  EXPECT_EQ(Setting("EncryptionPw"), "x") << "the password stays";
  // 453 and 456 back up and restore on the general page. Here both are off, while 455 still picks
  // a file and stores its path.
  EXPECT_FALSE(Item<QPushButton>(page, 453)->isEnabled());
  EXPECT_FALSE(Item<QPushButton>(page, 456)->isEnabled());
  testsupport::WriteFile(folder / "chosen.env", "x");
  {
    auto answer = FileAnswer(folder / "chosen.env");
    QTest::mouseClick(Item<QPushButton>(page, 455), Qt::LeftButton);
  }
  EXPECT_EQ(Setting("EnvSettingFile"), folder / "chosen.env");
}

// Whatever of a page's texts the page cuts: a label, button or box narrower than its words, or
// a form taller than the page.
std::vector<std::string> Cut(ConfigPage* page) {
  std::vector<std::string> cut;
  // The layout's minimum height is what the form needs at the least. Above the page's height,
  // something at the bottom can't be seen.
  if (page->layout() && page->layout()->minimumSize().height() > page->height())
    cut.push_back("the form is taller than the page");
  for (QWidget* w : page->findChildren<QWidget*>()) {
    // Visibility is asked relative to the page, so controls hidden within it are skipped.
    // PathLabel is left out because a long path may be shortened there; the full one is in its
    // tool tip.
    if (!w->isVisibleTo(page) || dynamic_cast<PathLabel*>(w)) continue;
    QString text;
    int need = 0;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      // A label that wraps can go on to another line, so its one-line width says nothing about cut
      // text.
      if (l->wordWrap() || l->text().isEmpty()) continue;
      text = l->text();
      need = l->sizeHint().width();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text().isEmpty()) continue;
      text = b->text();
      need = b->sizeHint().width();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      text = g->title();
      // A group box offers no width for its title alone, so the text is measured and 24 pixels are
      // allowed for the space around it.
      need = g->fontMetrics().horizontalAdvance(text) + 24;
    } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
      // Column headers are compared one by one and named in the result. The tree's own width says
      // nothing about them, so the common check below is skipped.
      for (int c = 0; c < t->columnCount(); ++c) {
        const QString header = t->headerItem()->text(c);
        if (t->columnWidth(c) < t->header()->fontMetrics().horizontalAdvance(header) + 8)
          cut.push_back(w->objectName().toStdString() + " column \"" + header.toStdString() + "\"");
      }
      continue;
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      text = c->currentText();
      need = c->minimumSizeHint().width();
    } else {
      continue;
    }
    // A control exactly as wide as it needs to be is fine. The name and text go into the result so
    // that a failing test says which control to widen.
    if (w->width() < need) cut.push_back(w->objectName().toStdString() + " \"" + text.toStdString() + "\"");
  }
  return cut;
}

// A page's style sheet colours its fields but leaves the check boxes to the client style: a
// chosen box carries the tick it carries in every other window, not a bare accent square.
TEST(PageLook, AChosenBoxOnAPageCarriesTheTick) {
  gui::ApplyClientDefaults(*qApp);
  ConfigPage page(nullptr, 0);
  page.setObjectName("page");
  ApplyPageLook(&page);
  page.resize(240, 80);
  auto* off = new QCheckBox("Off", &page);
  auto* on = new QCheckBox("On", &page);
  off->setGeometry(10, 10, 100, 24);
  on->setGeometry(120, 10, 100, 24);
  on->setChecked(true);
  // Without the focus neither box can carry a focus mark, which might otherwise be counted among
  // the accent pixels.
  for (QCheckBox* b : {off, on}) b->setFocusPolicy(Qt::NoFocus);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // Colours count as equal when each channel differs by less than 24, so a channel of 100 matches
  // 77 to 123. Smoothed edges rarely hit the exact colour.
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
  };
  const QColor accent = gui::ToQColorArgb(gui::theme::kAccent);
  const QColor tick = gui::ToQColorArgb(gui::theme::kHighlightText);
  for (QCheckBox* b : {off, on}) {
    SCOPED_TRACE(b->text().toStdString());
    // The style is asked where it puts the box itself, so the pixels of the label beside it are
    // not counted.
    QStyleOptionButton o;
    o.initFrom(b);
    const QRect r = b->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, b);
    const QImage img = b->grab().toImage();
    int accents = 0, ticks = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        accents += near(img.pixelColor(x, y), accent);
        ticks += near(img.pixelColor(x, y), tick);
      }
    if (b->isChecked()) {
      // A chosen box needs both colours. A bare accent square fails on the tick, and a tick
      // without its ground fails on the accent. The minimums are low because the indicator is
      // small.
      EXPECT_GE(accents, 6);
      EXPECT_GE(ticks, 3) << "no tick in the chosen box";
    } else {
      EXPECT_EQ(accents, 0);
      EXPECT_EQ(ticks, 0);
    }
  }
}

TEST_F(PagesTest, EveryPageInEveryLanguageShowsItsWordsWhole) {
  const char* shots = std::getenv("TRELO_SHOTS_DIR");
  if (shots) std::filesystem::create_directories(shots);
  const struct {
    gui::Language language;
    const char* tag;
  } languages[] = {{gui::Language::English, "en"},
                   {gui::Language::SimplifiedChinese, "zh_CN"},
                   {gui::Language::TraditionalChinese, "zh_TW"}};
  for (const auto& l : languages) {
    // Set before the window is built, so that the pages make their texts in this language. The
    // window is declared later and so goes away before the language is put back.
    gui::ScopedLanguage language(l.language);
    auto w = Window([this](CdConfig* c, int id) -> ConfigPage* {
      switch (id) {
        case kPageSystem: return new CpConfigSys(c, host);
        case kPageGeneral: return new CpConfigSysGeneral(c, host);
        case kPageSettingsFile: return new CpConfigBackupEnv(c, host);
        case kPageAccount: return new CpConfigAccount(c, {});
        case kPageAnalytics: return new CpConfigIntelligent(c, nullptr);
        case kPageLogView: {
          LogPageServices s;
          s.database = dbPath;
          // The page reads its entries from the test's database and listens to nothing else, so no
          // hub has to be running.
          s.listenToHub = false;
          return new CpConfigLog(c, s);
        }
        default: return nullptr;
      }
    }, CdConfig::kSystem);
    for (int item : {CdConfig::kSystem, CdConfig::kGeneral, CdConfig::kAccount, CdConfig::kLogView,
                     CdConfig::kIntelligent}) {
      w->OpenMenuItem(item);
      ConfigPage* page = w->Page(w->PageOf(item));
      ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
      QApplication::processEvents();
      EXPECT_EQ(Cut(page), std::vector<std::string>{}) << l.tag << " page " << page->PageId();
      if (shots) w->grab().save(QString("%1/config-%2-%3.png").arg(shots).arg(page->PageId()).arg(l.tag));
    }
    // The settings file's page is not among the menu entries opened above. It is shown by hand in
    // the place of the general page, which is hidden first so that the two don't lie over each
    // other in the picture.
    ConfigPage* file = w->Page(kPageSettingsFile);
    w->OpenMenuItem(CdConfig::kGeneral);
    w->Page(kPageGeneral)->Show(kPageHide, 0);
    file->Show(kPageShow, 0);
    QApplication::processEvents();
    EXPECT_EQ(Cut(file), std::vector<std::string>{}) << l.tag << " page 148";
    if (shots) w->grab().save(QString("%1/config-148-%2.png").arg(shots).arg(l.tag));
  }
}

// ---------------------------------------------------------------- the settings file

class SettingsFileTest : public SettingsTest {
 protected:
  // The output starts with the 64 hexadecimal digits of the digest. The file name after them is
  // cut off.
  std::string Checksum(const std::string& path) { return testsupport::RunProcess({"sha256sum", path}).out.substr(0, 64); }
};

TEST_F(SettingsFileTest, ABackupCarriesNeitherTheLogNorACameraPasswordInTheClear) {
  // The rows are written straight into the table, so the camera's password is there in the clear
  // and the backup has to deal with it itself.
  Sql("insert into Log (iTypeID, sEvent) values (1000, '@5149'), (5000, '@10031,#8890');"
      "insert into Device (sName, sIp, sLoginPwd) values ('Gate', '10.0.0.7', 'hunter2secret');");
  const std::string file = folder / "out.env";
  ASSERT_EQ(keeper.Backup(dbPath, file), S_OK);
  const std::string bytes = testsupport::ReadFile(file);
  ASSERT_GT(bytes.size(), 256u);
  // The length is given because the mark ends in a zero byte, which a plain string literal would
  // lose.
  EXPECT_EQ(bytes.substr(1, 7), std::string("trlenv\0", 7));
  // Byte 0 holds the XOR of bytes 1 to 255, so the XOR over the whole 256-byte header comes to 0.
  uint8_t x = 0;
  for (size_t i = 1; i < 256; ++i) x ^= static_cast<uint8_t>(bytes[i]);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), x);
  EXPECT_TRUE(std::regex_match(bytes.substr(9, 10), std::regex(R"(\d{4}-\d{2}-\d{2})")));
  EXPECT_TRUE(std::regex_match(bytes.substr(21, 8), std::regex(R"(\d{2}:\d{2}:\d{2})")));
  EXPECT_EQ(bytes.find("hunter2secret"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file holds accounts and settings, so just its owner may read and write it, whatever the
  // umask of the process.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // After the header the file is an ordinary SQLite database. Cut off at 256 it can be opened with
  // sqlite3 directly.
  testsupport::WriteFile(folder / "body.db", bytes.substr(256));
  const std::string body = folder / "body.db";
  EXPECT_EQ(storage_test::Sqlite3(body, "select count(*) from Log;"), "0\n");
  // The row went in without a prefix. "enc1:" in the copy shows that the password was encrypted on
  // the way into the backup.
  EXPECT_EQ(storage_test::Sqlite3(body, "select substr(sLoginPwd, 1, 5) from Device where sName='Gate';"), "enc1:\n");
  EXPECT_EQ(storage_test::Sqlite3(dbPath, "select count(*) from Log;"), "2\n") << "the live log stays";
  // Nothing is left in the work folder.
  EXPECT_EQ(testsupport::RunProcess({"find", keeper.backupFolder, "-type", "f"}).out, "");
}

TEST_F(SettingsFileTest, RestoreRefusesDamagedOrForeignFilesAndLeavesNothingPending) {
  const std::string good = folder / "good.env";
  ASSERT_EQ(keeper.Backup(dbPath, good), S_OK);
  const std::string bytes = testsupport::ReadFile(good);
  // A settings file whose header fits another body.
  auto rewrap = [](const std::string& body) {
    const std::vector<uint8_t> b(body.begin(), body.end());
    // The header is computed for this very body, so it passes the header checks. Plain text behind
    // it can be refused only by looking for a database in the body.
    const std::vector<uint8_t> h = settings_file::MakeHeader(b, std::time(nullptr));
    return std::string(h.begin(), h.end()) + body;
  };
  struct Case {
    const char* what;
    std::string content;
    HRESULT result;
  };
  // Changes one bit at the given place. Offset 0 is the XOR byte, 3 lies in the mark, 12 in the
  // date, 40 in the digest and 256 is the first byte of the database, so each part gets its own
  // damage.
  auto flip = [&](size_t at) {
    std::string b = bytes;
    b[at] ^= 0x20;
    return b;
  };
  const std::vector<Case> cases = {
      {"the XOR byte", flip(0), 1608},
      {"the magic", flip(3), 1608},
      {"the date", flip(12), 1608},
      {"the digest", flip(40), 1608},
      {"the first database byte", flip(256), 1608},
      {"a database byte", flip(256 + (bytes.size() - 256) / 2), 1608},
      {"the last byte", flip(bytes.size() - 1), 1608},
      {"only a header", bytes.substr(0, 256), 1608},
      {"cut short", bytes.substr(0, bytes.size() - 100), 1608},
      {"no settings file", "SQLite format 3\nnot really", 1608},
      {"a header over text", rewrap("just words, no database"), 1608},
      {"an empty file", "", 1608},
  };
  // A checksum of the file itself would show even a rewrite that left the settings the same.
  const std::string live = Checksum(dbPath);
  for (const Case& c : cases) {
    testsupport::WriteFile(folder / "bad.env", c.content);
    EXPECT_EQ(keeper.Restore(folder / "bad.env"), c.result) << c.what;
    EXPECT_FALSE(testsupport::FileExists(keeper.pendingRestore)) << c.what;
    // Restore works in this folder, so a refusal also has to clear away what it had copied there.
    EXPECT_EQ(testsupport::RunProcess({"find", keeper.restoreFolder, "-type", "f"}).out, "") << c.what;
  }
  // A file that can't be read has its own result, different from the 1608 of a file that was read
  // and found bad.
  EXPECT_EQ(keeper.Restore(folder / "missing.env"), SettingsRestoreKeeper::kReadFailed);
  EXPECT_EQ(Checksum(dbPath), live) << "the live settings are never touched";
  // The untouched file is accepted at the end, which shows that the refusals above came from the
  // damage and not from the folder or the keeper.
  EXPECT_EQ(keeper.Restore(good), S_OK);
  EXPECT_TRUE(testsupport::FileExists(keeper.pendingRestore));
}

TEST_F(SettingsFileTest, BackupChangeRestoreBringsTheSettingBack) {
  Sql("update SysEnv set Value='Harbour' where Name='SystemName';");
  const std::string file = folder / "harbour.env";
  ASSERT_EQ(keeper.Backup(dbPath, file), S_OK);
  Sql("update SysEnv set Value='Changed' where Name='SystemName';");
  ASSERT_EQ(keeper.Restore(file), S_OK);
  // Restore merely leaves the checked database pending. The live one is replaced at the next
  // start, since the running program still has it open.
  EXPECT_EQ(Setting("SystemName"), "Changed") << "the current settings stay until the next start";
  // The host's next start.
  CloseSharedDatabase();
  // The shared connection was closed just before, so nothing in this process holds the old file
  // while it is replaced. The same data folder as the keeper's leads to the pending file.
  EXPECT_EQ(host::ApplyPendingSettingsRestore(host::MakeRestorePaths(storage::DataFolder())), host::RestoreResult::kApplied);
  EXPECT_EQ(Setting("SystemName"), "Harbour");
}

// A settings file as a backup writes it, around a database the test changed first.
std::string SettingsFileAround(const std::string& database) {
  const std::string body = testsupport::ReadFile(database);
  const std::vector<uint8_t> b(body.begin(), body.end());
  // The header is made for the changed body, so its checks pass. A refusal then has to come from
  // what the database holds, not from damage.
  const std::vector<uint8_t> h = settings_file::MakeHeader(b, std::time(nullptr));
  return std::string(h.begin(), h.end()) + body;
}

// Gives the highest resident memory of the process so far in kB, read from the VmHWM line: "VmHWM:
// 81234 kB" gives 81234, as the conversion skips the blanks and stops before the unit. Without
// such a line the answer is -1.
int64_t PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

TEST_F(SettingsFileTest, RestoreRefusesWhatDoesNotFitWithItsReasonAtOnceAndLeavesTheSettingsAlone) {
  const std::string good = folder / "good.env";
  ASSERT_EQ(keeper.Backup(dbPath, good), S_OK);
  const std::string body = folder / "body.db";
  // A database of the backup changed by `sql`, in a settings file of its own.
  auto changed = [&](const std::string& name, const std::string& sql) {
    // Starts from the untouched backup each time, so the changes of one case don't add up with
    // those of the next although they share body.db.
    testsupport::WriteFile(body, testsupport::ReadFile(good).substr(256));
    storage_test::Sqlite3(body, sql);
    testsupport::WriteFile(folder / name, SettingsFileAround(body));
    return folder / name;
  };
  // Opening a pipe for reading waits until someone writes to it. Restore has to look at the kind
  // of file before it opens it, or it would hang here.
  const std::string fifo = folder / "pipe.env";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = folder / "huge.env";
  // Begins as a valid settings file and is then stretched to 2 GiB of holes, which take no disk
  // space. The head looks right, so the size has to be what gives it away.
  testsupport::WriteFile(sparse, testsupport::ReadFile(good));
  ASSERT_EQ(::truncate(sparse.c_str(), off_t(2) << 30), 0);
  const std::string passwd = folder / "passwd.env";
  ASSERT_EQ(::symlink("/etc/passwd", passwd.c_str()), 0);
  const std::string device = folder / "device.env";
  // Making a device node needs rights the test may not have. The case is added only where it
  // worked, and the end of the test says when it did not run.
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;  // a zero device
  struct Case {
    const char* what;
    std::string file;
    HRESULT result;
    // An empty text is found in any string, so those cases check the result alone.
    const char* why;  // part of the reason named
  };
  std::vector<Case> cases = {
      {"a missing column", changed("column.env", "alter table User drop column sPassword;"),
       SettingsRestoreKeeper::kSchemaDiffers, "table User: column sPassword missing"},
      {"a key taken off a column",
       changed("key.env", "drop table LoginFailure; create table LoginFailure (sName TEXT, iCount INTEGER DEFAULT 0, "
                          "iLast INTEGER DEFAULT 0);"),
       SettingsRestoreKeeper::kSchemaDiffers, "table LoginFailure: column sName differs"},
      {"a check constraint",
       changed("check.env", "drop table LoginFailure; create table LoginFailure (sName TEXT PRIMARY KEY, iCount "
                            "INTEGER DEFAULT 0 CHECK (iCount < 3), iLast INTEGER DEFAULT 0);"),
       SettingsRestoreKeeper::kSchemaDiffers, "table LoginFailure: constraints differ"},
      {"a missing table", changed("table.env", "drop view vUser; drop table User;"),
       SettingsRestoreKeeper::kSchemaDiffers, "table User: missing"},
      {"an extra trigger", changed("trigger.env", "create trigger t after insert on Log begin delete from User; end;"),
       SettingsRestoreKeeper::kSchemaDiffers, "trigger t: unknown"},
      {"a view", changed("view.env", "create view vMine as select sName, sPassword from User;"),
       SettingsRestoreKeeper::kSchemaDiffers, "view vMine: unknown"},
      {"a view changed", changed("vuser.env", "drop view vUser; create view vUser as select * from User;"),
       SettingsRestoreKeeper::kSchemaDiffers, "view vUser: differs"},
      {"an index of its own", changed("index.env", "create index idxMine on Device(sName);"),
       SettingsRestoreKeeper::kSchemaDiffers, "index idxMine: unknown"},
      {"no administrator", changed("operators.env", "update User set iIndUserGroup = 2;"),
       SettingsRestoreKeeper::kNoAdministrator, ""},
      {"every administrator's hash malformed", changed("garbage.env", "update User set sPassword = 'pbkdf2-sha256$garbage';"),
       SettingsRestoreKeeper::kAdminPasswordUnusable, ""},
      {"every administrator's name with a zero-width space",
       changed("invisible.env", "update User set sName = sName || char(8203) where iIndUserGroup = 1;"),
       SettingsRestoreKeeper::kAdminNameUntypable, ""},
      {"a FIFO", fifo, SettingsRestoreKeeper::kNotRegularFile, ""},
      {"a folder", folder.path(), SettingsRestoreKeeper::kNotRegularFile, ""},
      {"a symlink to /etc/passwd", passwd, SettingsRestoreKeeper::kLinkOutside, ""},
      {"a 2 GB sparse file", sparse, SettingsRestoreKeeper::kTooLarge, ""},
  };
  if (haveDevice) cases.push_back({"a device", device, SettingsRestoreKeeper::kNotRegularFile, ""});
  // Closed before the dump is taken, so that the file is complete and no connection of this
  // process writes to it between the two dumps.
  CloseSharedDatabase();
  const std::string dump = storage_test::Sqlite3(dbPath, ".dump");
  // The peak counts from here (Linux: 5 resets it).
  testsupport::WriteFile("/proc/self/clear_refs", "5");
  const int64_t peakBefore = PeakResidentKb();
  for (const Case& c : cases) {
    std::string why;
    const auto started = std::chrono::steady_clock::now();
    // Runs on another thread so that a Restore stuck on the pipe can be noticed and reported
    // instead of stopping the whole test program.
    auto restore = std::async(std::launch::async, [&] { return keeper.Restore(c.file, &why); });
    if (restore.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      // Without the lines below, restore.get() would wait for ever. Opening the pipe for writing
      // lets the reader's open return, and closing it gives the reader an end of file. The
      // non-blocking flag keeps this thread from getting stuck in turn.
      ADD_FAILURE() << c.what << ": still reading after a minute";
      // A writer lets a reader stuck on the pipe go.
      const int fd = ::open(c.file.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    const HRESULT r = restore.get();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "refused " << c.what << " in " << ms.count() << " ms: " << why << "\n";
    EXPECT_EQ(r, c.result) << c.what << ": " << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    EXPECT_FALSE(testsupport::FileExists(keeper.pendingRestore)) << c.what;
    EXPECT_EQ(testsupport::RunProcess({"find", keeper.restoreFolder, "-type", "f"}).out, "") << c.what;
    // What the page says of it, in words of its own.
    const SaveOutcome said = SystemSettingsModel::RestoreRefusal(r, why);
    EXPECT_NE(said.notice, uint32_t(txt::kRestoreNotStored)) << c.what;
    EXPECT_FALSE(Text(said.notice).isEmpty()) << c.what;
  }
  const int64_t peakAfter = PeakResidentKb();
  std::cout << "peak resident memory " << peakBefore << " kB before, " << peakAfter << " kB after\n";
  // 50 * 1024 kB is 50 MB. Reading the 2 GiB file whole would add about 2,097,152 kB, far past the
  // limit.
  EXPECT_LE(peakAfter - peakBefore, 50 * 1024) << "the refused files were read whole";
  EXPECT_EQ(storage_test::Sqlite3(dbPath, ".dump"), dump) << "the live settings are never touched";
  if (!haveDevice) std::cout << "no device node could be made here: that case did not run\n";

  // The same file through a link beside it is the file itself.
  ASSERT_EQ(::symlink("good.env", (folder / "link.env").c_str()), 0);
  // The link names its target without a folder, so it resolves beside the link. That separates it
  // from the link to /etc/passwd, which leads elsewhere and is refused.
  EXPECT_EQ(keeper.Restore(folder / "link.env"), S_OK);
  EXPECT_TRUE(testsupport::FileExists(keeper.pendingRestore));
}

// An administrator counts when the login would let them in: a name the login window takes and
// a stored hash the login can check, each as the login itself reads them.
TEST_F(SettingsFileTest, WhoCountsAsAnAdministratorWhoCanLogIn) {
  using storage::AdministratorLogin;
  const std::string hash = storage::HashOperatorPassword(u"Secret123");
  ASSERT_FALSE(hash.empty());
  // The same hash with another iteration count (the login's bounds are 1000 to 10,000,000).
  auto iterations = [&](const char* count) {
    // The count stands between the first and the second dollar sign. What comes before and after
    // is kept, so "a$5$b" with "999" becomes "a$999$b". The hash part is not computed anew, so
    // these cases test the bounds and not whether a password matches.
    const size_t at = hash.find('$') + 1;
    return hash.substr(0, at) + count + hash.substr(hash.find('$', at));
  };
  auto onlyChief = [](const std::string& name, const std::string& stored) {
    // The name goes into the SQL as it is. The direction control case uses this: it closes the
    // quote, joins char(8238) and opens the quote again. Id 5 keeps the account apart from the
    // built-in administrator, who has id 1.
    return "delete from User; insert into User (iInd, iIndUserGroup, sName, sPassword) values (5, 1, '" + name +
           "', '" + stored + "');";
  };
  // `sql` is run on a fresh copy of the database, an empty text leaves the copy as it is.
  // Neighbouring cases mark the limits: a name of 22 characters passes and one of 23 does not, and
  // one typable administrator is enough beside an untypable one.
  const struct {
    const char* what;
    std::string sql;
    AdministratorLogin can;
  } cases[] = {
      {"the built-in administrator before the first password", "", AdministratorLogin::kCan},
      {"the built-in administrator with a password", "update User set sPassword = '" + hash + "' where iInd = 1;",
       AdministratorLogin::kCan},
      {"the built-in administrator as an operator", "update User set iIndUserGroup = 2 where iInd = 1;",
       AdministratorLogin::kNoAdministrator},
      {"the built-in administrator without a name", "update User set sName = '' where iInd = 1;",
       AdministratorLogin::kNameUntypable},
      {"the administrators' group made operators", "update UserGroup set iType = 2 where iInd = 1;",
       AdministratorLogin::kNoAdministrator},
      {"another administrator with a password",
       "delete from User; insert into User (iInd, iIndUserGroup, sName, sPassword) values (5, 1, 'chief', '" + hash +
           "'), (6, 2, 'guard', '" + hash + "');",
       AdministratorLogin::kCan},
      {"another administrator whose password is no hash", onlyChief("chief", "plain"),
       AdministratorLogin::kPasswordUnusable},
      {"only operators", "delete from User where iIndUserGroup = 1;", AdministratorLogin::kNoAdministrator},
      // The login asks user 1 for a first password only when none was ever set.
      {"the built-in administrator with a malformed hash", "update User set sPassword = 'pbkdf2-sha256$garbage';",
       AdministratorLogin::kPasswordUnusable},
      {"a hash whose hash part is cut short", onlyChief("chief", hash.substr(0, hash.size() - 4)),
       AdministratorLogin::kPasswordUnusable},
      {"a hash of 999 iterations", onlyChief("chief", iterations("999")), AdministratorLogin::kPasswordUnusable},
      {"a hash of 1000 iterations", onlyChief("chief", iterations("1000")), AdministratorLogin::kCan},
      {"a hash of 10,000,000 iterations", onlyChief("chief", iterations("10000000")), AdministratorLogin::kCan},
      {"a hash of 10,000,001 iterations", onlyChief("chief", iterations("10000001")),
       AdministratorLogin::kPasswordUnusable},
      {"a name with a zero-width space", "update User set sName = 'ad' || char(8203) || 'min';",
       AdministratorLogin::kNameUntypable},
      {"a name with a direction control", onlyChief("ch' || char(8238) || 'ief", hash),
       AdministratorLogin::kNameUntypable},
      {"a name of 23 characters", onlyChief(std::string(23, 'c'), hash), AdministratorLogin::kNameUntypable},
      {"a name of 22 characters", onlyChief(std::string(22, 'c'), hash), AdministratorLogin::kCan},
      {"a typable administrator beside an untypable one",
       "update User set sName = 'ad' || char(8203) || 'min'; insert into User (iInd, iIndUserGroup, sName, "
       "sPassword) values (7, 1, 'chief', '" + hash + "');",
       AdministratorLogin::kCan},
  };
  for (const auto& c : cases) {
    const std::string copy = folder / "accounts.db";
    // A copy per case keeps one case's accounts out of the next and leaves the live database as it
    // was.
    testsupport::WriteFile(copy, testsupport::ReadFile(dbPath));
    if (!c.sql.empty()) storage_test::Sqlite3(copy, c.sql);
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(copy));
    EXPECT_EQ(storage::CheckAdministratorLogin(db), c.can) << c.what;
  }
}

// What the check counts is what the login does: the accounts it lets in, it lets in.
TEST_F(SettingsFileTest, TheAdministratorCheckAndTheLoginAgree) {
  const std::string hash = storage::HashOperatorPassword(u"Secret123");
  const size_t at = hash.find('$') + 1;
  // The right hash with a count one above the upper bound. Both the login and the check have to
  // turn it down because of the count.
  const std::string slow = hash.substr(0, at) + "10000001" + hash.substr(hash.find('$', at));
  for (const std::string& stored : {hash, slow, std::string("pbkdf2-sha256$garbage")}) {
    Sql("update User set sPassword = '" + stored + "' where iInd = 1;");
    CDbSqlite_User users;
    // The expected value comes from the login itself and is not written into the test, so a change
    // in one of the two that the other doesn't follow makes this fail. Of the three stored texts
    // only the first is the unchanged hash.
    const bool login = users.VerifyLogin(u"admin", u"Secret123") == 1;
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(dbPath));
    EXPECT_EQ(storage::AdministratorCanLogIn(db), login) << stored;
  }
}

// A settings file changed by `sql`: the backup of the live settings, its body changed.
std::string ChangedSettingsFile(const std::string& backup, const std::string& at, const std::string& sql) {
  // The database is changed in a file beside the result and removed again, so that just the
  // settings file stays. The path is handed back, which lets a caller build the file inside
  // another call.
  const std::string body = at + ".db";
  testsupport::WriteFile(body, testsupport::ReadFile(backup).substr(256));
  storage_test::Sqlite3(body, sql);
  testsupport::WriteFile(at, SettingsFileAround(body));
  ::unlink(body.c_str());
  return at;
}

// The recording folder a settings file brings is tried as the storage page tries a new one
// (made, a file written in it); one that cannot take recordings gives way to the current
// folder, and the rest of the file is restored all the same.
TEST_F(SettingsFileTest, ARestoredRecordingFolderThatCannotTakeRecordingsGivesWayToTheCurrentOne) {
  const std::string current = folder / "Record";
  std::filesystem::create_directories(current);
  Sql("update SysEnv set Value='" + current + "' where Name='StorageFolder';");
  const std::string good = folder / "good.env";
  ASSERT_EQ(keeper.Backup(dbPath, good), S_OK);
  testsupport::WriteFile(folder / "plain-file", "not a folder");
  // `stays` is the folder expected in the pending database: the current one where the file's
  // folder gave way, otherwise the one from the file. Nothing can be made in /proc even with full
  // rights, so the first case fails on any Linux system.
  const struct {
    const char* what;
    std::string folder;
    HRESULT result;
    std::string stays;
  } cases[] = {
      {"a folder nobody can make", "/proc/trelo-record", SettingsRestoreKeeper::kFolderKept, current},
      {"a relative folder", "relative/Record", SettingsRestoreKeeper::kFolderKept, current},
      {"a file, not a folder", folder / "plain-file", SettingsRestoreKeeper::kFolderKept, current},
      {"no folder", "", SettingsRestoreKeeper::kFolderKept, current},
      {"a new folder that can be made", folder / "New/Record", S_OK, folder / "New/Record"},
      {"the current folder", current, S_OK, current},
  };
  CloseSharedDatabase();
  // Taken after the current folder was written to the table, so the comparison at the end covers
  // just what the restores might have done.
  const std::string dump = storage_test::Sqlite3(dbPath, ".dump");
  for (const auto& c : cases) {
    ::unlink(keeper.pendingRestore.c_str());
    // Each file also carries a new system name. It shows whether the other settings come through
    // when the folder alone is replaced.
    const std::string file = ChangedSettingsFile(
        good, folder / "folder.env",
        "update SysEnv set Value='" + c.folder + "' where Name='StorageFolder'; update SysEnv set Value='Harbour' "
        "where Name='SystemName';");
    std::string why;
    EXPECT_EQ(keeper.Restore(file, &why), c.result) << c.what;
    if (c.result == SettingsRestoreKeeper::kFolderKept) {
      // With this result the reason is the refused folder itself, which is an empty text in the
      // "no folder" case.
      EXPECT_EQ(why, c.folder) << c.what;
    }
    ASSERT_TRUE(testsupport::FileExists(keeper.pendingRestore)) << c.what;
    // The pending restore is a plain database without the 256-byte header, so sqlite3 can read it
    // as it is.
    EXPECT_EQ(storage_test::Sqlite3(keeper.pendingRestore, "select Value from SysEnv where Name='StorageFolder';"),
              c.stays + "\n")
        << c.what;
    EXPECT_EQ(storage_test::Sqlite3(keeper.pendingRestore, "select Value from SysEnv where Name='SystemName';"),
              "Harbour\n")
        << c.what << ": the rest of the file is restored";
  }
  // Trying the folder creates it, with the missing parent as well. It is therefore there already,
  // although the restore still waits for the next start.
  EXPECT_TRUE(std::filesystem::is_directory(folder / "New/Record"));
  EXPECT_EQ(storage_test::Sqlite3(dbPath, ".dump"), dump) << "the live settings wait for the next start";
}

// The general page tells, before the restart, that the restored file's recording folder gave way.
TEST_F(PagesTest, ARestoreWhoseRecordingFolderGivesWaySaysSoBeforeTheRestart) {
  auto w = Window([this](CdConfig* c, int id) -> ConfigPage* {
    return id == kPageGeneral ? new CpConfigSysGeneral(c, host) : nullptr;
  }, CdConfig::kGeneral);
  auto* page = dynamic_cast<CpConfigSysGeneral*>(w->Page(kPageGeneral));
  ASSERT_NE(page, nullptr);
  const std::string good = folder / "good.env";
  ASSERT_EQ(keeper.Backup(dbPath, good), S_OK);
  // The two clicks of a restore: choose the file, then upload it. Waiting for the end is left to
  // the caller, as the two uploads below end differently.
  auto upload = [&](const std::string& file) {
    {
      auto answer = FileAnswer(file);
      QTest::mouseClick(Item<QPushButton>(page, 455), Qt::LeftButton);
    }
    QTest::mouseClick(Item<QPushButton>(page, 456), Qt::LeftButton);
  };
  const char* shots = std::getenv("TRELO_SHOTS_DIR");
  // The upload's question is answered Yes; the other boxes are what the page tells.
  std::vector<bool> restartsWhenTold;
  std::vector<QString> boxes;
  gui::ScopedMessageBoxAnswerer answer([&](const gui::MessageBoxRequest& q) {
    if ((q.flags & 0xF) == MB_YESNO) return IDYES;
    boxes.push_back(q.text);
    // Looked up while the box is open, so it tells the order. True here would mean that the
    // program was told to restart before the operator could read the message.
    restartsWhenTold.push_back(!log.restarts.empty());
    if (shots) {
      // Answered boxes are not shown, so one is built from the request just for the picture.
      std::map<QAbstractButton*, int> ids;
      auto box = gui::BuildMessageBox(q, &ids);
      box->show();
      QApplication::processEvents();
      box->grab().save(QString("%1/restore-folder-kept.png").arg(shots));
    }
    return IDOK;
  });
  // First a file nobody could log in with: refused, said on the strip, nothing restarts.
  upload(ChangedSettingsFile(good, folder / "garbage.env", "update User set sPassword = 'pbkdf2-sha256$garbage';"));
  // Waiting for the page alone is enough, because a refused file has no restart to wait for. The
  // second upload waits for the restart as well, since that follows the box.
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 20000));
  EXPECT_EQ(Strip(*w), Text(txt::kSettingsAdminPasswordUnusable));
  EXPECT_TRUE(log.restarts.empty());
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(testsupport::FileExists(keeper.pendingRestore));
  if (shots) {
    std::filesystem::create_directories(shots);
    w->grab().save(QString("%1/restore-refused.png").arg(shots));
  }

  upload(ChangedSettingsFile(good, folder / "elsewhere.env",
                             "update SysEnv set Value='/proc/trelo-record' where Name='StorageFolder';"));
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy() && !log.restarts.empty(); }, 20000));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], Text(txt::kRestoreFolderKept).replace("%s", "/proc/trelo-record"));
  EXPECT_EQ(restartsWhenTold, std::vector<bool>{false}) << "told before the restart";
  EXPECT_EQ(log.restarts, std::vector<bool>{false});
  EXPECT_TRUE(testsupport::FileExists(keeper.pendingRestore));
}

TEST_F(SettingsFileTest, ARestoreKeepsTheOperationLogAndLogsItself) {
  const std::string file = folder / "kept.env";
  ASSERT_EQ(keeper.Backup(dbPath, file), S_OK);
  // Both entries are made after the backup, whose copy of the log is empty. If they are there
  // after the restart, they were carried over from the live database.
  Sql("insert into Log (iTypeID, sEvent, sUser, sTime) values (1000, '@5149', 'admin', '2026/12/01 08:00:00'), "
      "(5000, '@10031,#8890', 'admin', '2026/12/01 08:05:00');");
  ASSERT_EQ(keeper.Restore(file), S_OK);
  CloseSharedDatabase();
  ASSERT_EQ(host::ApplyPendingSettingsRestore(host::MakeRestorePaths(storage::DataFolder())),
            host::RestoreResult::kApplied);
  // The kept entries have no sIp, so their lines end in a blank after "admin". The restore's own
  // entry has no user but "@5150" as sIp, which gives the two blanks in the expected text. Sorting
  // by iInd puts it last.
  const std::string rows = Sql("select iTypeID || ' ' || sEvent || ' ' || sUser || ' ' || sIp from Log order by iInd;");
  EXPECT_TRUE(std::regex_match(rows, std::regex("1000 @5149 admin \n"
                                                "5000 @10031,#8890 admin \n"
                                                "5000 @" + std::to_string(txt::kLogSettingsRestored) +
                                                ",TreloSys-[0-9]{8}-[0-9]{6}\\.db  @5150\n")))
      << rows;
  // The entry reads as the log view shows it.
  CLogTextCache texts;
  // The highest iInd is the restore's own entry. The newline that sqlite3 prints is trimmed, and
  // Expand then replaces the text in place.
  QString event = QString::fromStdString(Sql("select sEvent from Log order by iInd desc limit 1;")).trimmed();
  texts.Expand(event);
  EXPECT_TRUE(event.startsWith(QStringLiteral("Settings restored from a settings file. The previous settings are kept in TreloSys-")))
      << event.toStdString();
}

// ---------------------------------------------------------------- accounts

// The operation log's account entries: the names of the accounts deleted (names), and every
// entry in order ("added guest").
struct DeletedAccounts : layout::IAccountLog {
  HRESULT LogAccountAdded(const QString& name) override { return Entry("added", name); }
  HRESULT LogAccountChanged(const QString& name) override { return Entry("changed", name); }
  HRESULT LogAccountDeleted(const QString& name) override {
    names.push_back(name);
    return Entry("deleted", name);
  }
  HRESULT Entry(const QString& what, const QString& name) {
    entries << what + " " + name;
    return S_OK;
  }
  std::vector<QString> names;
  QStringList entries;
};

// Adds the account page with a log that records what is told. `log` here hides the ProgramLog of
// SettingsTest; TestHost goes on writing to that one.
class AccountPageTest : public PagesTest {
 protected:
  std::unique_ptr<CdConfig> AccountWindow() {
    return Window([this](CdConfig* c, int id) -> ConfigPage* {
      if (id != CpConfigAccount::kPageId) return nullptr;
      return new CpConfigAccount(c, &log);
    }, CdConfig::kAccount);
  }
  // Fills the account editor and clicks OK; the answer is the editor's own once its store has
  // come back (it keeps itself open on a problem: then Cancel).
  static gui::ScopedDialogAnswerer Editor(const QString& name, const QString& password, int group = 0) {
    return gui::ScopedDialogAnswerer([=](QDialog* d) -> int {
      auto* e = dynamic_cast<CdUserAcct*>(d);
      if (!e) return QDialog::Rejected;
      // An empty name leaves the field as the editor filled it, which is how an existing account
      // is edited without renaming it. A group of 0 leaves the chosen group alone in the same way.
      if (!name.isEmpty()) e->Edit(211)->setText(name);
      e->Edit(212)->setText(password);
      e->Edit(213)->setText(password);
      if (group > 0) e->GroupList()->setCurrentIndex(e->GroupList()->findData(group));
      e->show();
      QTest::mouseClick(e->findChild<QPushButton*>(DlgItemName(IDOK)), Qt::LeftButton);
      // The store runs after the click has returned, so the result can't be read before Storing()
      // ends.
      EXPECT_TRUE(QTest::qWaitFor([e] { return !e->Storing(); }, 60000)) << "the store never came back";
      // If the editor accepted the input its result is IDOK. Otherwise it is still open with a
      // message, and the answer becomes Cancel so that the test does not hang on the dialog.
      return e->result() == IDOK ? IDOK : IDCANCEL;
    });
  }
  static QStringList Rows(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      rows << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1);
    return rows;
  }
  void Click(QTreeWidget* list, int row) {
    // visualItemRect counts from the viewport, so the click has to go there too; sent to the list
    // itself it would be off by the height of the header.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
  }
  DeletedAccounts log;
  // A short name for the deleted accounts in `log`. It refers into that member and so has to be
  // declared after it.
  std::vector<QString>& deleted = log.names;
};

// The editor's answer taken into the list: a stored new account read back, an edited row
// replaced; a cancelled editor or an account that is not there changes nothing.
TEST_F(SettingsTest, AccountModelTakesInTheEditorsAnswer) {
  Sql("insert into User (iInd, iIndUserGroup, sName, sPassword) values (7, 2, 'guest', 'x');");
  const auto names = [](const AccountListModel& m) {
    std::string out;
    for (int i = 0; i < m.Count(); ++i) out += text::Utf16ToUtf8(m.At(i).sName) + " ";
    return out;
  };
  UserRecord renamed{};
  renamed.iInd = 7;
  text::CopyToField(renamed.sName, 128, u"visitor");
  // Holds just the id, as the model is expected to read the rest of a new account back from the
  // table: "guest" appears in the list though this record has no name.
  UserRecord stored{};
  stored.iInd = 7;
  UserRecord missing{};
  missing.iInd = 99;
  const UserRecord unsaved{};
  // A `row` of -1 stands for a new account, any other value for the edited row. In the fourth case
  // account 7 is listed already and gets a second row, because a new account is added without
  // looking for its id in the list.
  struct Case {
    const char* what;
    int answer;
    const UserRecord* edited;
    int row;
    bool taken;
    const char* list;
  } const cases[] = {
      {"cancelled", IDCANCEL, &renamed, 1, false, "admin guest "},
      {"an edited row", IDOK, &renamed, 1, true, "admin visitor "},
      {"a row past the list", IDOK, &renamed, 2, false, "admin guest "},
      {"a new account stored by the editor", IDOK, &stored, -1, true, "admin guest guest "},
      {"a new account that is not there", IDOK, &missing, -1, false, "admin guest "},
      {"a new account without an id", IDOK, &unsaved, -1, false, "admin guest "},
  };
  for (const Case& c : cases) {
    AccountListModel m;
    m.Load();
    m.Select(1);
    EXPECT_FALSE(m.IsDirty());
    EXPECT_EQ(m.Apply(c.answer, *c.edited, c.row), c.taken) << c.what;
    EXPECT_EQ(names(m), c.list) << c.what;
    // A replaced row loses the selection. A new account or an answer that is not taken leaves the
    // selection on row 1.
    EXPECT_EQ(m.Selected(), c.taken && c.row >= 0 ? -1 : 1) << c.what;
    EXPECT_FALSE(m.IsDirty()) << c.what;
  }
}

// Accounts in a store of the test's own: what Delete refuses with which notice and what it
// deletes and tells.
TEST(AccountListModel, DeleteRefusesWithItsNoticeOrDeletesAndTells) {
  struct Store final : AccountStore {
    std::vector<UserRecord> Accounts() override { return rows; }
    bool Account(int32_t id, UserRecord* out) override {
      for (const UserRecord& r : rows)
        if (r.iInd == id) return *out = r, true;
      return false;
    }
    bool Delete(int32_t id) override {
      // The id is noted even when the delete is refused, and `rows` stays whole in either case. A
      // lower Count() afterwards can therefore only come from the model's own list.
      deleted.push_back(id);
      return deletes;
    }
    std::vector<UserRecord> rows;
    std::vector<int32_t> deleted;
    bool deletes = true;
  };
  const auto account = [](int32_t id, const char16_t* name) {
    UserRecord r{};
    r.iInd = id;
    text::CopyToField(r.sName, 128, name);
    return r;
  };
  struct Case {
    // `told` are the names passed to the log. A delete that the table refuses reaches the store,
    // but it must not be logged and leaves all three accounts listed.
    const char* what;
    int row;
    bool deletes;
    uint32_t notice;
    std::vector<int32_t> deleted;
    std::vector<QString> told;
    int count;
  } const cases[] = {
      {"nothing chosen", -1, true, txt::kSelectItemToDelete, {}, {}, 3},
      {"the built-in administrator", 0, true, txt::kReservedAdmin, {}, {}, 3},
      {"an administrator of another spelling", 1, true, 0, {2}, {"Admin"}, 2},
      {"refused by the table", 2, false, txt::kAccountNotDeleted, {3}, {}, 3},
      {"an operator", 2, true, 0, {3}, {"guest"}, 2},
  };
  for (const Case& c : cases) {
    Store store;
    store.rows = {account(1, u"admin"), account(2, u"Admin"), account(3, u"guest")};
    store.deletes = c.deletes;
    DeletedAccounts log;
    AccountListModel m(store, &log);
    m.Load();
    m.Select(c.row);
    EXPECT_EQ(m.DeleteSelected(), c.notice) << c.what;
    EXPECT_EQ(store.deleted, c.deleted) << c.what;
    EXPECT_EQ(log.names, c.told) << c.what;
    EXPECT_EQ(m.Count(), c.count) << c.what;
    // After a delete the row number would point at another account, so the selection is dropped.
    // After a refusal it stays, and the operator can go on with the same account.
    EXPECT_EQ(m.Selected(), c.notice == 0 ? -1 : c.row) << c.what;
  }
}

// The editor's picture buttons stand on the dialog's dark ground: no light square shows around
// their round corners.
TEST_F(AccountPageTest, EditorButtonsStandOnTheDialogsGround) {
  auto w = AccountWindow();
  UserRecord record{};
  CdUserAcct editor(nullptr, [](const QString&) { return NameClash::kNone; }, &record, -1, w.get());
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  for (int id : {IDOK, IDCANCEL}) {
    auto* button = editor.findChild<QPushButton*>(DlgItemName(id));
    ASSERT_NE(button, nullptr) << id;
    const QImage face = button->grab().toImage();
    // The outermost pixels lie outside the round corners, so they show the ground behind the
    // button. A light square would give a lightness near 1, while the limit is 0.3.
    const int r = face.width() - 1, b = face.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(r, 0), QPoint(0, b), QPoint(r, b)})
      EXPECT_LT(face.pixelColor(corner).lightnessF(), 0.3)
          << "button " << id << " corner " << corner.x() << "," << corner.y() << " "
          << face.pixelColor(corner).name().toStdString();
  }
}

TEST_F(AccountPageTest, AccountsAreAddedEditedAndDeletedByTheButtons) {
  auto w = AccountWindow();
  auto* page = dynamic_cast<CpConfigAccount*>(w->Page(CpConfigAccount::kPageId));
  ASSERT_NE(page, nullptr);
  QTreeWidget* list = page->List();
  EXPECT_EQ(Rows(list), QStringList{"admin|" + Text(5134)});

  // Nothing chosen: Edit and Delete say so.
  QTest::mouseClick(Item<QPushButton>(page, 240), Qt::LeftButton);
  EXPECT_EQ(Strip(*w), Text(10007));
  QTest::mouseClick(Item<QPushButton>(page, 241), Qt::LeftButton);
  EXPECT_EQ(Strip(*w), Text(10001));

  {
    auto answer = Editor("guest", "Guest2026", 2);
    QTest::mouseClick(Item<QPushButton>(page, 239), Qt::LeftButton);
  }
  EXPECT_EQ(Rows(list), (QStringList{"admin|" + Text(5134), "guest|" + Text(5135)}));
  // The first 14 characters are "pbkdf2-sha256$", so the table holds a hash and not the password
  // typed.
  EXPECT_EQ(Sql("select iIndUserGroup, substr(sPassword, 1, 14) from User where sName='guest';"), "2|pbkdf2-sha256$\n");
  {
    auto cancel = gui::ScopedDialogAnswerer([](QDialog*) { return IDCANCEL; });
    QTest::mouseClick(Item<QPushButton>(page, 239), Qt::LeftButton);
  }
  EXPECT_EQ(list->topLevelItemCount(), 2) << "a cancelled editor adds nothing";

  // Edit guest into an administrator; the password stays.
  const std::string hash = Sql("select sPassword from User where sName='guest';");
  Click(list, 1);
  {
    // Both password fields stay empty, which must keep the stored hash. Just the group changes,
    // from 2 to 1.
    auto answer = Editor("", "", 1);
    QTest::mouseClick(Item<QPushButton>(page, 240), Qt::LeftButton);
  }
  EXPECT_EQ(Rows(list), (QStringList{"admin|" + Text(5134), "guest|" + Text(5134)}));
  EXPECT_EQ(Sql("select sPassword from User where sName='guest';"), hash);

  // The built-in administrator stays; guest goes, without a question, and is told once.
  Click(list, 0);
  QTest::mouseClick(Item<QPushButton>(page, 241), Qt::LeftButton);
  EXPECT_EQ(Strip(*w), Text(10013));
  Click(list, 1);
  QTest::mouseClick(Item<QPushButton>(page, 241), Qt::LeftButton);
  EXPECT_EQ(Rows(list), QStringList{"admin|" + Text(5134)});
  EXPECT_EQ(Sql("select group_concat(sName) from User;"), "admin\n");
  EXPECT_EQ(deleted, std::vector<QString>{"guest"});
  // The editor writes to the page's log too.
  EXPECT_EQ(log.entries, (QStringList{"added guest", "changed guest", "deleted guest"}));
}

// Names typed into the editor that only look like an account's are refused with their reason,
// the editor staying open; the list never shows two rows that read alike.
TEST_F(AccountPageTest, ALookAlikeOfAnAccountsNameIsRefusedWhereItIsTyped) {
  Sql("insert into User (iIndUserGroup, sName) values (2, 'guard');");
  auto w = AccountWindow();
  auto* page = dynamic_cast<CpConfigAccount*>(w->Page(CpConfigAccount::kPageId));
  ASSERT_NE(page, nullptr);
  // The first name looks like the built-in administrator's and gets the notice for the reserved
  // name instead of the general one about names that look alike. The filler in the last case can't
  // be seen at all, so it is refused as a forbidden character in a box.
  const struct {
    const char16_t* name;
    uint32_t strip;  // the editor's message, 0: the forbidden-character box
  } cases[] = {
      {u"\u0430dmin", txt::kReservedAdmin},      // Cyrillic a
      {u"gu\u0430rd", txt::kNameLooksLikeAccount},  // Cyrillic a
      {u"gu\u0430r\u0501", txt::kNameLooksLikeAccount},  // Cyrillic a and komi de
      {u"admin\u3164", 0},                        // the Hangul filler
  };
  for (const auto& c : cases) {
    const QString name = QString::fromUtf16(c.name);
    SCOPED_TRACE(name.toStdString());
    QString said;
    std::vector<QString> boxes;
    gui::ScopedMessageBoxAnswerer box([&](const gui::MessageBoxRequest& q) {
      boxes.push_back(q.text);
      return IDOK;
    });
    auto answer = gui::ScopedDialogAnswerer([&](QDialog* d) -> int {
      auto* e = dynamic_cast<CdUserAcct*>(d);
      if (!e) return QDialog::Rejected;
      e->show();
      // Typed a key at a time, each carrying its character as a keyboard layout of its script sends it.
      for (const QChar ch : name) QTest::sendKeyEvent(QTest::Click, e->Edit(211), Qt::Key_unknown, QString(ch), {});
      // The field itself lets these characters in. The refusal has to come when OK is clicked.
      EXPECT_EQ(e->Edit(211)->text(), name);
      QTest::keyClicks(e->Edit(212), "Guard2026");
      QTest::keyClicks(e->Edit(213), "Guard2026");
      QTest::mouseClick(e->findChild<QPushButton*>(DlgItemName(IDOK)), Qt::LeftButton);
      EXPECT_TRUE(QTest::qWaitFor([e] { return !e->Storing(); }, 60000));
      // 0 is neither IDOK nor IDCANCEL: the dialog has not been closed.
      EXPECT_EQ(e->result(), 0) << "the editor stays open";
      // Copied here because the editor and its strip are gone once the answer is returned.
      said = QString::fromStdU16String(e->Strip()->Text());
      if (const char* shots = std::getenv("TRELO_SHOTS_DIR"); shots && c.strip == txt::kNameLooksLikeAccount) {
        std::filesystem::create_directories(shots);
        e->grab().save(QString("%1/account-look-alike.png").arg(shots));
      }
      return IDCANCEL;
    });
    QTest::mouseClick(Item<QPushButton>(page, 239), Qt::LeftButton);
    if (c.strip) {
      EXPECT_EQ(said, Text(c.strip));
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      // The character is told by its code point, as printing an invisible one would leave the
      // operator looking at nothing.
      EXPECT_TRUE(boxes[0].endsWith("U+3164")) << boxes[0].toStdString();
    }
    // The two accounts are admin and guard, so no look-alike was stored.
    EXPECT_EQ(Sql("select count(*) from User;"), "2\n");
  }
}

TEST_F(AccountPageTest, GroupsWithoutANameAndAnAdminOfAnotherSpelling) {
  Sql("insert into User (iIndUserGroup, sName) values (0, 'zero'), (3, 'three'), (1, 'Admin');");
  auto w = AccountWindow();
  auto* page = dynamic_cast<CpConfigAccount*>(w->Page(CpConfigAccount::kPageId));
  // Groups 0 and 3 have no name to show, which leaves the second column empty but keeps the
  // accounts in the list.
  EXPECT_EQ(Rows(page->List()), (QStringList{"admin|" + Text(5134), "zero|", "three|", "Admin|" + Text(5134)}));
  // The second argument is the row being edited, -1 for a new account. Upper and lower case make
  // no difference, so "ZERO" is the same name as "zero" and not merely a similar one.
  EXPECT_EQ(page->Model().NameClashOf("ZERO", -1), NameClash::kSame);
  EXPECT_EQ(page->Model().NameClashOf("zer\u043E", -1), NameClash::kLookAlike) << "a Cyrillic o";
  EXPECT_EQ(page->Model().NameClashOf("zero", 1), NameClash::kNone) << "its own row does not count";
  Click(page->List(), 3);
  QTest::mouseClick(Item<QPushButton>(page, 241), Qt::LeftButton);
  EXPECT_EQ(deleted, std::vector<QString>{"Admin"});
  EXPECT_EQ(Sql("select count(*) from User where sName='admin';"), "1\n");
}

// ---------------------------------------------------------------- analytics

// An analytics component that writes down what it is told and answers Add with two blocks.
class AnalyticsStandIn final : public com::Object<AnalyticsStandIn, IkaFilter> {
 public:
  struct Heard {
    uint64_t id;
    MsgParam p1, p3;
    // For Clear All it holds "record" or "wrong" instead, the outcome of the look at the record it
    // was sent.
    std::u16string url;  // of a camera entry
  };
  std::vector<Heard> heard;
  HRESULT Initialize(int64_t, BSTR*, IkaFilterMgr*, int64_t*) override { return S_OK; }
  HRESULT Send(IkaFilter*, uint64_t id, MsgParam p1, MsgParam, MsgParam p3, MsgParam) override {
    Heard h{id, p1, p3, {}};
    // The pointers in the parameters are followed during the call and what they show is copied,
    // since the caller's data need not exist any longer when the test looks.
    if (id == CpConfigIntelligent::kCmdSelect) h.url = reinterpret_cast<const AnalyticsCameraEntry*>(p3)->streamUrl;
    // p1 is where the caller expects the number of blocks. 2 is written there, which makes two of
    // the three sliders come on.
    if (id == CpConfigIntelligent::kCmdAdd) *reinterpret_cast<int64_t*>(p1) = 2;
    if (id == CpConfigIntelligent::kCmdClearAll) {
      const auto* r = reinterpret_cast<const int32_t*>(p3);
      h.url = r[0] == 1 && r[1] == 2 && r[2] == 3 && r[9] == 0 && r[10] == 3 ? u"record" : u"wrong";
    }
    // The page goes on while a command runs, so Send may come from another thread than the one
    // that reads the list.
    std::lock_guard<std::mutex> l(lock_);
    heard.push_back(h);
    return S_OK;
  }
  HRESULT Send3(IkaFilter*, uint64_t, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved6(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  HRESULT Reserved7(MsgParam, MsgParam, MsgParam, MsgParam) override { return E_NOTIMPL; }
  std::vector<uint64_t> Ids() {
    std::lock_guard<std::mutex> l(lock_);
    std::vector<uint64_t> ids;
    for (const Heard& h : heard) ids.push_back(h.id);
    return ids;
  }

 private:
  std::mutex lock_;
};

// The cameras the analytics page is handed: the test's list, as it is at each call.
class ListedCameras final : public layout::ICameraRoster {
 public:
  explicit ListedCameras(std::vector<layout::RosterCamera> listed) : cameras(std::move(listed)) {}
  std::vector<layout::RosterCamera> Cameras() const override { return cameras; }
  std::vector<layout::RosterCamera> cameras;
};

// Which cameras the analytics page lists and keeps chosen, and what a camera's kept blocks and
// sensitivities show.
TEST(AnalyticsPageModel, ListsCamerasInLiveCellsAndKeepsTheChoiceWhileListed) {
  ListedCameras roster({
      {3, "Gate", u"rtsp://10.0.0.3/s0", true},
      {4, "Yard", u"rtsp://10.0.0.4/s0", false},   // in no live cell
      {17, "Far", u"rtsp://10.0.0.17/s0", true},   // beyond the entries
      {0, "Zero", u"rtsp://10.0.0.9/s0", true},    // listed, but no choice
  });
  // Refers to the roster's own list, so a change made here is seen by the model at its next Load.
  std::vector<layout::RosterCamera>& cameras = roster.cameras;
  AnalyticsPageModel m(&roster);
  EXPECT_FALSE(m.Load());
  // Camera 4 is in no live cell and 17 has no entry, so 3 and 0 are left. Camera 0 is listed and
  // yet refused as a choice below.
  ASSERT_EQ(m.Listed().size(), 2u);
  EXPECT_EQ(m.Listed()[0].channel, 3);
  EXPECT_EQ(m.Listed()[1].channel, 0);
  EXPECT_EQ(std::u16string(m.Entry(3).streamUrl), u"rtsp://10.0.0.3/s0");
  EXPECT_EQ(m.Entry(4).streamUrl[0], 0);
  EXPECT_EQ(m.ListedRow(), -1);

  for (int32_t refused : {0, 17, -1}) EXPECT_FALSE(m.Select(refused)) << refused;
  EXPECT_EQ(m.Selected(), 0);
  EXPECT_EQ(m.Apply(), nullptr) << "nothing to confirm";
  // The kept values are set before the camera is chosen. Five blocks are cut to three sliders, and
  // the sensitivity left unset shows as 0 between 4 and 9.
  m.Entry(3).analytics.blockCount = 5;
  m.Entry(3).analytics.sensitivity[0] = 4;
  m.Entry(3).analytics.sensitivity[2] = 9;
  ASSERT_TRUE(m.Select(3));
  EXPECT_EQ(m.Blocks(), 3) << "three sliders at most";
  EXPECT_EQ(m.Shown(), (std::array<int32_t, 3>{4, 0, 9}));
  EXPECT_FALSE(m.IsDirty());
  m.Shown()[1] = 6;
  EXPECT_TRUE(m.IsDirty());

  // Load answers whether a camera is still chosen. Above it gave false because none had been.
  EXPECT_TRUE(m.Load()) << "still listed: still chosen";
  EXPECT_EQ(m.ListedRow(), 0);
  // Camera 3 leaves its live cell. The next Load takes it off the list and with it the choice, the
  // blocks and the slider values, so nothing of it can be sent for another camera.
  cameras[0].inLiveCell = false;
  EXPECT_FALSE(m.Load());
  EXPECT_EQ(m.Selected(), 0);
  EXPECT_EQ(m.Blocks(), 0);
  EXPECT_EQ(m.Shown(), (std::array<int32_t, 3>{}));
}

// The component's answers count only for the camera that asked while it is chosen; a confirm
// keeps what was sent once the component took it.
TEST(AnalyticsPageModel, AnswersCountForTheCameraThatAsked) {
  // Each case starts with camera 3 chosen and one block. `shown` is cut to the three sliders while
  // `reported` keeps the component's own number, so five blocks give 3 and 5. An answer that is
  // not taken leaves both at 1.
  struct Case {
    const char* what;
    bool add;  // else Clear All
    int32_t asked;
    HRESULT result;
    int64_t blocks;
    bool taken;
    int shown, reported;
  } const cases[] = {
      {"two blocks added", true, 3, S_OK, 2, true, 2, 2},
      {"more blocks than sliders", true, 3, S_OK, 5, true, 3, 5},
      {"a failed add", true, 3, E_FAIL, 2, false, 1, 1},
      {"no block added", true, 3, S_OK, 0, false, 1, 1},
      {"added for another camera", true, 5, S_OK, 2, false, 1, 1},
      {"added with nothing chosen", true, 0, S_OK, 2, false, 1, 1},
      {"cleared", false, 3, S_OK, 0, true, 0, 0},
      {"a failed clear", false, 3, E_FAIL, 0, false, 1, 1},
      {"cleared for another camera", false, 5, S_OK, 0, false, 1, 1},
  };
  for (const Case& c : cases) {
    const ListedCameras roster({{3, "Gate", u"", true}, {5, "Yard", u"", true}});
    AnalyticsPageModel m(&roster);
    m.Load();
    m.Entry(3).analytics.blockCount = 1;
    m.Entry(3).analytics.reportedBlocks = 1;
    ASSERT_TRUE(m.Select(3));
    const bool taken = c.add ? m.Added(c.asked, c.result, c.blocks) : m.Cleared(c.asked, c.result);
    EXPECT_EQ(taken, c.taken) << c.what;
    EXPECT_EQ(m.Blocks(), c.shown) << c.what;
    EXPECT_EQ(m.Entry(3).analytics.reportedBlocks, c.reported) << c.what;
  }
  // Confirmed works on the record alone, without a model. A failure gives notice 0 and keeps the
  // old sensitivities; a success copies all three values and gives the notice for saved data.
  AnalyticsRecord record;
  EXPECT_EQ(AnalyticsPageModel::Confirmed(&record, {1, 2, 3}, E_FAIL), 0u);
  EXPECT_EQ(record.sensitivity[1], 0) << "refused: nothing kept";
  EXPECT_EQ(AnalyticsPageModel::Confirmed(&record, {1, 2, 3}, S_OK), uint32_t(txt::kDataSaved));
  EXPECT_EQ(record.sensitivity[2], 3);
}

TEST_F(PagesTest, AnalyticsListsCamerasInLiveCellsAndCommandsTheComponent) {
  const ListedCameras cameras({
      {3, "Gate", u"rtsp://10.0.0.3/s0", true},
      {4, "Yard", u"rtsp://10.0.0.4/s0", false},  // in no live cell
      {0, "Zero", u"rtsp://10.0.0.9/s0", true},   // channel 0 cannot be chosen
  });
  auto w = Window([&](CdConfig* c, int id) -> ConfigPage* {
    return id == kPageAnalytics ? new CpConfigIntelligent(c, &cameras) : nullptr;
  }, CdConfig::kIntelligent);
  auto* page = dynamic_cast<CpConfigIntelligent*>(w->Page(kPageAnalytics));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Cameras()->count(), 2);
  EXPECT_EQ(page->Cameras()->itemText(0), "CH03 - Gate");
  EXPECT_EQ(page->Cameras()->itemText(1), "CH00 - Zero");
  // No component: the buttons stay off and say nothing.
  for (int id : {498, 499, 1}) EXPECT_FALSE(Item<QPushButton>(page, id)->isEnabled()) << id;
  EXPECT_FALSE(page->Add());

  auto component = com::MakeObject<AnalyticsStandIn>();
  // The component is set after the page was made, and commands can be sent only from here on.
  page->SetAnalyticsFilter(component.get());
  page->SelectCamera(1);
  EXPECT_EQ(page->SelectedChannel(), 0) << "channel 0 is no choice";
  page->SelectCamera(0);
  ASSERT_EQ(page->SelectedChannel(), 3);
  EXPECT_EQ(page->Entry(3).headLength, 552);
  // The component answers later: the page goes on meanwhile and takes the answer when it comes.
  QTest::mouseClick(Item<QPushButton>(page, 498), Qt::LeftButton);
  // The answer turns the sliders on: two blocks give sliders 0 and 1, while the third stays off.
  // Waiting for the first one is enough, as the next lines are checked right after it.
  ASSERT_TRUE(PumpUntil([&] { return page->Slider(0)->isEnabled(); }, 10000));
  EXPECT_TRUE(page->Slider(1)->isEnabled());
  EXPECT_FALSE(page->Slider(2)->isEnabled());
  page->Slider(1)->setValue(7);
  QTest::mouseClick(Item<QPushButton>(page, 1), Qt::LeftButton);
  // The kept value changes once the component took the confirm, so waiting for the 7 also waits
  // for the notice on the strip.
  ASSERT_TRUE(PumpUntil([&] { return page->Entry(3).analytics.sensitivity[1] == 7; }, 10000));
  EXPECT_EQ(Strip(*w), Text(10008));
  QTest::mouseClick(Item<QPushButton>(page, 499), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !page->Slider(0)->isEnabled(); }, 10000));
  // In order: the camera chosen, Add, Confirm and Clear All. There is one select command although
  // two rows were tried, so the refused channel 0 sent nothing to the component.
  EXPECT_EQ(component->Ids(), (std::vector<uint64_t>{0x800D, 0x900B, 0x900F, 0x900C}));
  EXPECT_EQ(component->heard[0].url, u"rtsp://10.0.0.3/s0");
  EXPECT_EQ(component->heard[3].url, u"record");
}

}  // namespace
