// What the start finds damaged among the settings, and what each repair leaves on the disk:
// files made by the sqlite3 tool, read back with it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/sqlite/CppSQLite3.h"
#include "host/settings_check.h"
#include "host/settings_repair.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

std::string Seed() { return std::string(std::getenv("TRELO_BIN_DIR")) + "/TreloSys.db"; }

std::string Sqlite(const std::string& db, const std::string& sql) { return testsupport::Sqlite3(db, sql); }

// A good settings database holding `marker` in a table of its own.
void GoodDatabase(const std::string& path, const std::string& marker) {
  fs::copy_file(Seed(), path, fs::copy_options::overwrite_existing);
  Sqlite(path, "create table Marker(v text); insert into Marker values('" + marker + "');");
}

std::vector<std::string> Named(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (std::regex_match(e.path().filename().string(), std::regex(pattern))) found.push_back(e.path().string());
  return found;
}

TEST(SettingsCheck, EachKindOfDamageIsNamed) {
  testsupport::TempDir dir;
  const std::string seed = Seed();
  const std::string bytes = testsupport::ReadFile(seed);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    host::Damage damage;
  } cases[] = {
      {"the seed", [&](const std::string& p) { fs::copy_file(seed, p); }, host::Damage::kNone},
      {"no file", [](const std::string&) {}, host::Damage::kNone},
      {"no bytes", [](const std::string& p) { testsupport::WriteFile(p, ""); }, host::Damage::kEmpty},
      {"a database without tables", [](const std::string& p) { Sqlite(p, "vacuum;"); }, host::Damage::kEmpty},
      {"other bytes", [](const std::string& p) { testsupport::WriteFile(p, std::string(8192, 'x')); },
       host::Damage::kNotReadable},
      {"cut in half", [&](const std::string& p) { testsupport::WriteFile(p, bytes.substr(0, bytes.size() / 2)); },
       host::Damage::kNotReadable},
      {"pages overwritten",
       [&](const std::string& p) {
         std::string b = bytes;
         for (size_t i = 4096; i < b.size() && i < 4096 * 6; ++i) b[i] = char(i * 31);
         testsupport::WriteFile(p, b);
       },
       host::Damage::kNotReadable},
      {"no user table", [&](const std::string& p) { fs::copy_file(seed, p); Sqlite(p, "drop view vUser; drop table User;"); },
       host::Damage::kIncomplete},
      {"no administrator", [&](const std::string& p) { fs::copy_file(seed, p); Sqlite(p, "delete from User;"); },
       host::Damage::kIncomplete},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, host::Damage::kNotReadable},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir / ("TreloSys" + std::to_string(n++) + ".db");
    c.make(path);
    std::string detail;
    EXPECT_EQ(host::CheckSettingsDatabase(path, &detail), c.damage) << c.what << ": " << detail;
    EXPECT_EQ(host::CheckSettingsDatabase(path, &detail, host::CheckDepth::kStart), c.damage)
        << c.what << ", the start's check: " << detail;
  }
}

// The start reads what it needs: a damaged page among the operation log's older rows is found
// by the whole check after the start (from a copy, the live file untouched), which leaves a
// note; the next start then reads the file whole and offers its repair; good settings in its
// place take the note away.
TEST(SettingsCheck, OldLogRowsAreCheckedAfterTheStartAndTheirDamageAtTheNext) {
  testsupport::TempDir dir;
  const std::string live = dir / "TreloSys.db";
  GoodDatabase(live, "big");
  Sqlite(live, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
               "INSERT INTO Log (iTypeID, sApp, sEvent, sIp, sUser, sTime, iChl) SELECT 1000, 'trelo', "
               "'@13001,x', '127.0.0.1', 'admin', '2026-12-01 10:00:00', 0 FROM n;");
  const int pageSize = std::stoi(Sqlite(live, "pragma page_size;"));
  std::vector<int> leaves;
  std::istringstream pages(Sqlite(live, "select pageno from dbstat where name = 'Log' and pagetype = 'leaf' "
                                        "order by pageno;"));
  for (std::string line; std::getline(pages, line);) leaves.push_back(std::stoi(line));
  ASSERT_GT(leaves.size(), 10u);
  std::string bytes = testsupport::ReadFile(live);
  const size_t at = size_t(leaves[leaves.size() / 3] - 1) * size_t(pageSize);
  for (size_t i = at; i < at + size_t(pageSize); ++i) bytes[i] = 'x';
  testsupport::WriteFile(live, bytes);

  EXPECT_EQ(host::CheckSettingsDatabase(live, nullptr, host::CheckDepth::kStart), host::Damage::kNone);
  EXPECT_EQ(host::CheckSettingsDatabase(live), host::Damage::kNotReadable);
  EXPECT_TRUE(host::FindDamagedSettings(live, dir / "registry", host::CheckDepth::kStart).empty());
  EXPECT_FALSE(host::WholeCheckOwed(live));

  const host::SettingsProblem found = host::CheckWholeSettingsAside(live, dir.path());
  EXPECT_EQ(found.damage, host::Damage::kNotReadable);
  EXPECT_EQ(found.file, live);
  EXPECT_TRUE(host::WholeCheckOwed(live));
  EXPECT_EQ(testsupport::ReadFile(live), bytes) << "the live file is left as it was";
  EXPECT_EQ(Named(dir.path(), "TreloSys.*").size(), 2u) << "the database and its note, no copy left";

  const auto next = host::FindDamagedSettings(live, dir / "registry", host::CheckDepth::kStart);
  ASSERT_EQ(next.size(), 1u) << "the next start reads the file whole";
  EXPECT_EQ(next[0].damage, host::Damage::kNotReadable);

  GoodDatabase(live, "restored");
  EXPECT_TRUE(host::FindDamagedSettings(live, dir / "registry", host::CheckDepth::kStart).empty());
  EXPECT_FALSE(host::WholeCheckOwed(live)) << "found good whole";
  EXPECT_EQ(host::CheckWholeSettingsAside(live, dir.path()).damage, host::Damage::kNone);
  EXPECT_FALSE(host::WholeCheckOwed(live));
}

// What the check after the start found is told without holding the program: the call returns
// with the box standing above the window that stood (a login), in plain words of the operator's
// language, never SQLite's own (they stay in the log); its OK closes it and gives the window back.
TEST(SettingsCheck, DamageFoundAfterTheStartIsToldWithoutWaitingForTheOperator) {
  const struct {
    gui::Language language;
    const char* says;
  } cases[] = {
      {gui::Language::English, "The settings database was found damaged after the start."},
      {gui::Language::SimplifiedChinese, "启动后发现设置数据库已损坏。"},
      {gui::Language::TraditionalChinese, "啟動後發現設定資料庫已損毀。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    gui::SetLanguage(c.language);
    QDialog login;
    login.setWindowModality(Qt::ApplicationModal);
    login.show();
    QPointer<QMessageBox> box = host::TellDamageFoundLater(
        {host::Damage::kNotReadable, "/data/TreloSys.db", "damaged inside: *** in database main *** Page 40: btreeInitPage() "
                                                          "returns error code 11"},
        &login);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    const QString text = box->text();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.says))) << text.toStdString();
    for (const char* raw : {"***", "Page 40", "btree", "error code", "%s", "damaged inside"})
      EXPECT_FALSE(text.contains(QLatin1String(raw))) << raw << " in: " << text.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), box.data()) << "above the login";
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5000)) << "closed and gone";
    EXPECT_EQ(QApplication::activeModalWidget(), &login);
  }
  gui::SetLanguage(gui::Language::English);
}

TEST(SettingsCheck, ABrokenRegistryHiveIsFoundWithTheDatabase) {
  testsupport::TempDir dir;
  const std::string db = dir / "TreloSys.db";
  fs::create_directories(dir / "reg");
  testsupport::WriteFile(dir / "reg/HKEY_LOCAL_MACHINE.json", R"({"format": 1, "root": {}})");
  testsupport::WriteFile(dir / "reg/HKEY_CURRENT_USER.json", R"({"format": 1, "root": {"Software": )");
  testsupport::WriteFile(db, "");
  const auto problems = host::FindDamagedSettings(db, dir / "reg");
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].damage, host::Damage::kHiveBroken);
  EXPECT_EQ(problems[0].file, dir / "reg/HKEY_CURRENT_USER.json");
  EXPECT_EQ(problems[1].damage, host::Damage::kEmpty);
  GoodDatabase(db, "ok");
  testsupport::WriteFile(dir / "reg/HKEY_CURRENT_USER.json", R"({"format": 1, "root": {}})");
  EXPECT_TRUE(host::FindDamagedSettings(db, dir / "reg").empty());
}

// Backups this client keeps are offered newest first, and only those that are good themselves;
// a restore keeps the damaged file aside and the backup where it was.
TEST(SettingsCheck, ARestoreTakesACopyOfAGoodBackupAndKeepsTheDamagedFileAside) {
  testsupport::TempDir dir;
  const std::string live = dir / "TreloSys.db";
  GoodDatabase(dir / "TreloSys-20240101-120000.db", "restored before");
  GoodDatabase(dir / "TreloSys-auto-20240305-080000.db", "daily");
  testsupport::WriteFile(dir / "TreloSys-20240401-090000.db", "not a database");
  testsupport::WriteFile(dir / "TreloSys-damaged-20240402-090000.db", "");
  const std::string damaged(5000, 'z');
  testsupport::WriteFile(live, damaged);

  const auto backups = host::SettingsBackups(dir.path());
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(fs::path(backups[0].path).filename(), "TreloSys-auto-20240305-080000.db");
  EXPECT_EQ(fs::path(backups[1].path).filename(), "TreloSys-20240101-120000.db");
  EXPECT_GT(backups[0].when, backups[1].when);

  std::string kept, why;
  ASSERT_TRUE(host::RestoreSettingsBackup(live, backups[1].path, &kept, &why)) << why;
  EXPECT_EQ(Sqlite(live, "select v from Marker;"), "restored before\n");
  EXPECT_TRUE(fs::exists(backups[1].path)) << "the backup stays";
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(std::regex_match(fs::path(kept).filename().string(),
                               std::regex("TreloSys-damaged-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.db")))
      << kept;
  EXPECT_EQ(testsupport::ReadFile(kept), damaged) << "the damaged bytes are kept as they were";
  EXPECT_EQ(host::CheckSettingsDatabase(live), host::Damage::kNone);

  // A backup that is itself damaged is refused, and nothing moves.
  testsupport::WriteFile(live, damaged);
  EXPECT_FALSE(host::RestoreSettingsBackup(live, dir / "TreloSys-20240401-090000.db", &kept, &why));
  EXPECT_EQ(testsupport::ReadFile(live), damaged);
}

TEST(SettingsCheck, FreshSettingsKeepTheDamagedFileAside) {
  testsupport::TempDir dir;
  const std::string live = dir / "TreloSys.db";
  testsupport::WriteFile(live, "");
  std::string kept, why;
  ASSERT_TRUE(host::StartWithFreshSettings(live, &kept, &why)) << why;
  EXPECT_FALSE(fs::exists(live));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(Named(dir.path(), "TreloSys-damaged-.*\\.db").size(), 1u);
  // Twice within a second: two names, nothing replaced.
  testsupport::WriteFile(live, "second");
  ASSERT_TRUE(host::StartWithFreshSettings(live, &kept, &why)) << why;
  EXPECT_EQ(testsupport::ReadFile(kept), "second");
  EXPECT_EQ(Named(dir.path(), "TreloSys-damaged-.*\\.db").size(), 2u);
}

// Once a day a copy of good settings is kept; the newest three stay.
TEST(SettingsCheck, ADailyCopyOfGoodSettingsIsKept) {
  testsupport::TempDir dir;
  const std::string live = dir / "TreloSys.db";
  GoodDatabase(live, "today");
  const std::time_t t0 = 1717200000;  // 2024-06-01
  ASSERT_TRUE(host::KeepDailySettingsBackup(live, dir.path(), t0));
  ASSERT_TRUE(host::KeepDailySettingsBackup(live, dir.path(), t0 + 3600));
  auto copies = Named(dir.path(), "TreloSys-auto-[0-9]{8}-[0-9]{6}\\.db");
  ASSERT_EQ(copies.size(), 1u) << "one a day";
  EXPECT_EQ(Sqlite(copies[0], "select v from Marker;"), "today\n");
  EXPECT_EQ(Sqlite(copies[0], "pragma quick_check;"), "ok\n");
  for (int day = 1; day <= 4; ++day) ASSERT_TRUE(host::KeepDailySettingsBackup(live, dir.path(), t0 + day * 86400));
  copies = Named(dir.path(), "TreloSys-auto-[0-9]{8}-[0-9]{6}\\.db");
  EXPECT_EQ(copies.size(), size_t(host::kKeepDailyBackups));
  EXPECT_EQ(host::SettingsBackups(dir.path()).size(), size_t(host::kKeepDailyBackups));
}

// A writer in the middle of its transaction does not reach the copy. While its change is only
// in its own memory the copy is made and holds what was committed; once it spilled pages into
// the file (it then holds the file for itself) the copy waits its bound, is not made and says
// so: never a copy with half a change.
TEST(SettingsCheck, TheDailyCopyHoldsOnlyWhatWasCommitted) {
  for (const bool spilled : {false, true}) {
    SCOPED_TRACE(spilled ? "the writer spilled into the file" : "the writer's change in its memory");
    testsupport::TempDir dir;
    const std::string live = dir / "TreloSys.db";
    GoodDatabase(live, "committed");
    CppSQLite3DB writer;
    writer.open(text::Utf8ToUtf16(live));
    if (spilled) writer.execDML(u"PRAGMA cache_size = 2;");
    writer.execDML(u"BEGIN IMMEDIATE;");
    writer.execDML(u"UPDATE Marker SET v = 'uncommitted';");
    if (spilled)
      writer.execScript("CREATE TABLE Filler (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 200) INSERT INTO Filler SELECT randomblob(4000) FROM n;");
    const bool copied = host::KeepDailySettingsBackup(live, dir.path(), 1717200000);
    writer.execDML(u"ROLLBACK;");
    const auto copies = Named(dir.path(), "TreloSys-auto-[0-9]{8}-[0-9]{6}\\.db");
    EXPECT_EQ(copied, !spilled);
    ASSERT_EQ(copies.size(), spilled ? 0u : 1u);
    if (!spilled) {
      EXPECT_EQ(Sqlite(copies[0], "pragma quick_check;"), "ok\n");
      EXPECT_EQ(Sqlite(copies[0], "select v from Marker;"), "committed\n");
    }
  }
}

// The start's check of a settings database with a million operation-log rows, read whole since
// the check after an earlier start found it damaged (its note): it runs aside, the GUI thread's
// event loop turning (a timer ticking) meanwhile.
TEST(SettingsCheck, ALongOperationLogIsCheckedWhileTheWindowAnswers) {
  testsupport::TempDir dir;
  const std::string live = dir / "TreloSys.db";
  GoodDatabase(live, "big");
  Sqlite(live, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
               "INSERT INTO Log (iTypeID, sApp, sEvent, sIp, sUser, sTime, iChl) SELECT 1000, 'trelo', "
               "'@13001,x', '127.0.0.1', 'admin', '2026-12-01 10:00:00', 0 FROM n;");
  ASSERT_EQ(Sqlite(live, "select count(*) from Log;"), "1000000\n");
  testsupport::WriteFile(host::DamageNotePath(live), "damaged inside: an earlier finding\n");
  int ticks = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start();
  ASSERT_TRUE(host::RepairDamagedSettings(live, dir / "registry", dir.path(), dir.path()));
  tick.stop();
  EXPECT_GT(ticks, 0) << "the event loop turned while the database was checked";
}

// The window offered at start, driven as an operator would: Enter takes the first offer, the
// list chooses the backup, Esc leaves. In each language its texts fit, and its picture is kept
// for a person to look at.
TEST(SettingsRepairWindow, OffersWhatCanBeDoneInEveryLanguage) {
  const host::SettingsProblem database{host::Damage::kNotReadable, "/data/TreloSys.db", "file is not a database"};
  const host::SettingsProblem hive{host::Damage::kHiveBroken, "/home/op/.config/Corvane/registry/HKEY_CURRENT_USER.json",
                                   "does not load"};
  const std::vector<host::SettingsBackup> backups = {{"/data/TreloSys-auto-20240602-080000.db", 1717315200},
                                                     {"/data/TreloSys-20240101-120000.db", 1704110400}};
  const char* shots = std::getenv("TRELO_SHOTS_DIR");
  for (const auto& [language, tag] : {std::pair{gui::Language::English, "en"},
                                      std::pair{gui::Language::SimplifiedChinese, "zh_CN"},
                                      std::pair{gui::Language::TraditionalChinese, "zh_TW"}}) {
    gui::SetLanguage(language);
    SCOPED_TRACE(tag);
    {
      host::SettingsRepairDialog window(database, backups);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      for (QLabel* l : window.findChildren<QLabel*>()) {
        EXPECT_FALSE(l->text().isEmpty()) << l->objectName().toStdString();
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << "cut: " << l->objectName().toStdString();
      }
      if (shots) {
        std::filesystem::create_directories(shots);
        window.grab().save(QString::fromStdString(std::string(shots) + "/settings-repair-" + tag + ".png"));
      }
      // The second backup, then Enter.
      auto* list = window.findChild<QListWidget*>(QStringLiteral("backups"));
      ASSERT_NE(list, nullptr);
      ASSERT_EQ(list->count(), 2);
      QTest::keyClick(list, Qt::Key_Down);
      QTest::keyClick(list, Qt::Key_Return);
      EXPECT_EQ(window.result(), host::SettingsRepairDialog::kRestore);
      ASSERT_NE(window.ChosenBackup(), nullptr);
      EXPECT_EQ(window.ChosenBackup()->path, backups[1].path);
    }
    {
      host::SettingsRepairDialog window(database, {});
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      EXPECT_EQ(window.findChild<QListWidget*>(), nullptr) << "no backup, no list";
      EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("restore")), nullptr);
      QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("fresh")), Qt::LeftButton);
      EXPECT_EQ(window.result(), host::SettingsRepairDialog::kFresh);
    }
    {
      host::SettingsRepairDialog window(hive, {});
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      if (shots) window.grab().save(QString::fromStdString(std::string(shots) + "/settings-repair-hive-" + tag + ".png"));
      QTest::keyClick(&window, Qt::Key_Escape);
      EXPECT_EQ(window.result(), host::SettingsRepairDialog::kLeave);
    }
  }
  gui::SetLanguage(gui::Language::English);
}

}  // namespace
