// The storage page: its rules (percentages offered, the size check, the gauge's figures, what a
// save changes), the drive as df reads it, what a new recording folder holds and the question it
// asks, and the page under the mouse with folders of the test's own: a read-only folder is refused
// with nothing changed, a good one is asked about and stored last, a declined one changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/config/FolderQuestion.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PlaceholderPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/StoragePage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint64_t GiB = uint64_t(1) << 30, MiB = uint64_t(1) << 20, TiB = uint64_t(1) << 40;
using layout::Text;

TEST(StoragePlan, PercentagesOffered) {
  using V = std::vector<int32_t>;
  EXPECT_EQ(storage_plan::PercentChoices(3 * TiB / 2, 0), (V{90, 80, 70, 60, 50}));
  EXPECT_EQ(storage_plan::PercentChoices(3 * TiB, 0), (V{95, 90, 80, 70, 60, 50}));
  EXPECT_EQ(storage_plan::PercentChoices(TiB, 0), (V{80, 70, 60, 50}));  // more than a TiB, not as much
  EXPECT_EQ(storage_plan::PercentChoices(TiB, 1), (V{90, 80, 70, 60, 50}));  // the recorded bytes count
  EXPECT_EQ(storage_plan::PercentChoices(0, 0), (V{80, 70, 60, 50}));
}

TEST(StoragePlan, TheSizeCheck) {
  const struct {
    const char16_t* text;
    int64_t recorded;
    uint64_t available;
    uint32_t message;
    int64_t limit;
  } cases[] = {
      {u"14", int64_t(5 * GiB), 10 * GiB, 0, 14},   // (15 GiB - 256 MiB) in whole GiB
      {u"15", int64_t(5 * GiB), 10 * GiB, 148, 14},
      {u"1", 0, 2 * GiB, 0, 1},
      {u"0", 0, 2 * GiB, 148, 1},
      {u"", 0, 2 * GiB, 148, 1},                    // an empty text is a size of 0
      {u"1a", 0, 2 * GiB, 147, 0},
      {u"-3", 0, 2 * GiB, 147, 0},
      {u"99999999999", 0, 2 * GiB, 148, 1},         // no overflow into a small number
      {u"1", 0, 100 * MiB, 148, 0},                 // a drive smaller than the reserve
  };
  for (const auto& k : cases) {
    const storage_plan::SizeCheck c = storage_plan::CheckSize(k.text, k.recorded, k.available);
    EXPECT_EQ(c.message, k.message) << QString::fromStdU16String(k.text).toStdString();
    if (c.message != 147) {
      EXPECT_EQ(c.limit, k.limit) << QString::fromStdU16String(k.text).toStdString();
    }
  }
}

TEST(StoragePlan, TheGaugesFigures) {
  EXPECT_EQ(storage_plan::RecordedText(int64_t(3 * GiB - 300 * MiB)), u"2GB");
  EXPECT_EQ(storage_plan::RecordedText(int64_t(3 * GiB - 200 * MiB)), u"3GB");
  EXPECT_EQ(storage_plan::RecordedText(0), u"0GB");
  EXPECT_EQ(storage_plan::DriveText(10 * GiB - 1, 500 * GiB), u"9GB / 500GB");
}

TEST(StoragePlan, WhatASaveChanges) {
  StorageSettings stored;
  stored.recordingFolder = u"/srv/rec";
  stored.maxRecSize = 100;
  struct Case {
    const char* what;
    void (*change)(StorageSettings&);
    bool maxSize, percent, sweeping, overwrite, folder, snapshotAsk;
  };
  const Case cases[] = {
      {"nothing", [](StorageSettings&) {}, false, false, false, false, false, false},
      {"the percentage only", [](StorageSettings& s) { s.percent = 60; }, false, true, true, false, false, false},
      {"the size only", [](StorageSettings& s) { s.maxRecSize = 50; }, true, false, true, false, false, false},
      {"overwriting", [](StorageSettings& s) { s.overwrite = 0; }, false, false, false, true, false, false},
      {"the folder", [](StorageSettings& s) { s.recordingFolder = u"/srv/other"; }, false, false, false, false, true,
       false},
      {"asking for snapshots", [](StorageSettings& s) { s.snapshotAsk = 0; }, false, false, false, false, false, true},
      // The old folder's recordings stay whole: the smaller bound waits for the new folder.
      {"the folder with a smaller size",
       [](StorageSettings& s) {
         s.recordingFolder = u"/srv/other";
         s.maxRecSize = 10;
         s.percent = 60;
       },
       true, true, false, false, true, false},
  };
  for (const Case& k : cases) {
    StorageSettings page = stored;
    k.change(page);
    const storage_plan::SaveSteps s = storage_plan::PlanSave(stored, page);
    EXPECT_EQ(s.maxSize, k.maxSize) << k.what;
    EXPECT_EQ(s.percent, k.percent) << k.what;
    EXPECT_EQ(s.sweepingSize, k.sweeping) << k.what;
    EXPECT_EQ(s.overwrite, k.overwrite) << k.what;
    EXPECT_EQ(s.recordingFolder, k.folder) << k.what;
    EXPECT_EQ(s.snapshotAsk, k.snapshotAsk) << k.what;
  }
}

// df's figure in bytes for the folder: "avail" or "size".
uint64_t Df(const std::string& folder, const char* field) {
  const auto r = testsupport::RunProcess({"df", "-B1", std::string("--output=") + field, folder});
  const size_t line = r.out.find('\n');
  return line == std::string::npos ? 0 : std::stoull(r.out.substr(line + 1));
}

TEST(StoragePlan, TheDriveAsDfReadsIt) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "rec_size", "123456789");
  // Other programs write on the same drive meanwhile: df is asked before and after.
  const uint64_t before = Df(dir.path(), "avail");
  const DriveReading r = storage_plan::ReadDrive(text::Utf8ToUtf16(dir.path()), true);
  const uint64_t after = Df(dir.path(), "avail");
  ASSERT_TRUE(r.known);
  EXPECT_TRUE(r.writable);
  EXPECT_EQ(r.recorded, 123456789);
  EXPECT_GE(r.available + 64 * MiB, std::min(before, after));
  EXPECT_LE(r.available, std::max(before, after) + 64 * MiB);
  EXPECT_EQ(r.total, Df(dir.path(), "size"));
  // The probe leaves nothing behind.
  EXPECT_FALSE(testsupport::FileExists(dir / ".trelo-write-test"));
  EXPECT_FALSE(storage_plan::ReadDrive(u"relative/folder", true).writable);
}

// ---------------------------------------------------------------- the page

// What the page changed, in order.
class RecordingHost : public IStorageHost {
 public:
  StorageSettings Stored() override { return stored; }
  void SetSnapshotAsk(int32_t ask) override { calls.push_back("snapshotAsk " + std::to_string(ask)); }
  void SetExportFolder(const std::u16string& f) override { calls.push_back("export " + text::Utf16ToUtf8(f)); }
  void SetSnapshotFolder(const std::u16string& f) override { calls.push_back("snapshot " + text::Utf16ToUtf8(f)); }
  void SetMaxRecSize(int32_t gib) override { calls.push_back("maxSize " + std::to_string(gib)); }
  void SetOverwritePercent(int32_t p) override { calls.push_back("percent " + std::to_string(p)); }
  void ChangeSweepingSize(int32_t gib, int32_t p) override {
    calls.push_back("sweeping " + std::to_string(gib) + " " + std::to_string(p));
  }
  void SetOverwrite(int32_t on) override { calls.push_back("overwrite " + std::to_string(on)); }
  void SetStorageFolder(const std::u16string& f) override { calls.push_back("folder " + text::Utf16ToUtf8(f)); }

  StorageSettings stored;
  std::vector<std::string> calls;
};

// ---------------------------------------------------------------- the model

// A drive with room for `gib` whole GiB beside what is recorded; the folder written into.
DriveReading Drive(uint64_t gib) { return DriveReading{{true, gib * GiB + (uint64_t(1) << 28), 64 * TiB, 0, true}, {}}; }

// Each check in its order, with the error the box shows, and what a good Save stores in
// which order: only what changed (the folders always), the new recording folder last.
TEST(StoragePageModel, ChecksThenStoresWhatChangedInOrder) {
  struct Case {
    const char* what;
    std::function<void(StoragePageModel&)> edit;
    DriveReading reading;
    uint32_t error;
    QString message;
    std::vector<std::string> calls;
    bool asked = false;  // the new folder's question came
    bool answer = true;
  };
  const DriveReading unwritable{{true, 100 * GiB, TiB, 0, false}, {}};
  QString notWritable = Text(txt::kFolderNotWritable);
  notWritable.replace(QStringLiteral("%s"), QStringLiteral("/new"));
  QString range10 = Text(txt::kMaxRecordSizeRange);
  range10.replace(QStringLiteral("%d"), QStringLiteral("10"));
  const Case cases[] = {
      {"nothing changed: the folders only", [](StoragePageModel&) {}, Drive(10), 0, {}, {"export /e", "snapshot /s"}},
      {"a new folder that cannot be written", [](StoragePageModel& m) { m.Values().recordingFolder = u"/new"; },
       unwritable, txt::kFolderNotWritable, notWritable, {}},
      {"a new folder whose drive is unknown", [](StoragePageModel& m) { m.Values().recordingFolder = u"/new"; },
       DriveReading{}, txt::kFolderNotWritable, notWritable, {}},
      {"the folder is checked before the size",
       [](StoragePageModel& m) {
         m.Values().recordingFolder = u"/new";
         m.SizeText() = u"x";
       },
       unwritable, txt::kFolderNotWritable, notWritable, {}},
      {"a size with a letter", [](StoragePageModel& m) { m.SizeText() = u"12a"; }, Drive(10), txt::kDigitsOnly,
       Text(txt::kDigitsOnly), {}},
      {"a size of 0", [](StoragePageModel& m) { m.SizeText() = u"0"; }, Drive(10), txt::kMaxRecordSizeRange, range10, {}},
      {"a size beyond the drive", [](StoragePageModel& m) { m.SizeText() = u"11"; }, Drive(10),
       txt::kMaxRecordSizeRange, range10, {}},
      {"an unwritable folder that is the stored one is no new folder", [](StoragePageModel&) {}, unwritable, 0, {},
       {"export /e", "snapshot /s"}},
      {"size, percentage, overwrite and the ask",
       [](StoragePageModel& m) {
         m.SizeText() = u"10";
         m.Values().percent = 60;
         m.Values().overwrite = 0;
         m.Values().snapshotAsk = 0;
       },
       Drive(10), 0, {},
       {"snapshotAsk 0", "export /e", "snapshot /s", "maxSize 10", "percent 60", "sweeping 10 60", "overwrite 0"}},
      {"no percentage chosen keeps the stored one", [](StoragePageModel& m) { m.Values().percent = -1; }, Drive(10), 0,
       {}, {"export /e", "snapshot /s"}},
      {"a new folder goes last, once the operator said yes",
       [](StoragePageModel& m) {
         m.Values().recordingFolder = u"/new";
         m.Values().exportFolder = u"/e2";
       },
       Drive(10), 0, {}, {"export /e2", "snapshot /s", "folder /new"}, true},
      {"a new folder the operator declined changes nothing",
       [](StoragePageModel& m) {
         m.Values().recordingFolder = u"/new";
         m.Values().exportFolder = u"/e2";
       },
       Drive(10), 0, {}, {}, true, false},
      {"a size refused is told before any question",
       [](StoragePageModel& m) {
         m.Values().recordingFolder = u"/new";
         m.SizeText() = u"11";
       },
       Drive(10), txt::kMaxRecordSizeRange, range10, {}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.stored = StorageSettings{u"/r", u"/e", u"/s", 1, 5, 80, 1};
    StoragePageModel model(&host);
    model.Load();
    EXPECT_FALSE(model.IsDirty()) << c.what;
    c.edit(model);
    std::vector<QString> questions;
    const StorageApplied applied = model.Apply(c.reading, [&](const QString& q) {
      questions.push_back(q);
      return c.answer;
    });
    EXPECT_EQ(applied.error, c.error) << c.what;
    EXPECT_EQ(applied.message, c.message) << c.what;
    EXPECT_EQ(host.calls, c.calls) << c.what;
    ASSERT_EQ(questions.size(), c.asked ? 1u : 0u) << c.what;
    if (c.asked) {
      EXPECT_EQ(questions[0], folder_question::Question(u"/r", u"/new", FolderContents{})) << c.what;
    }
    const bool stored = c.error == 0 && c.answer;
    EXPECT_EQ(applied.declined, !c.answer) << c.what;
    EXPECT_EQ(applied.notice, stored ? uint32_t(txt::kDataSaved) : 0u) << c.what;
    EXPECT_EQ(applied.restarts, stored && model.Values().recordingFolder == u"/new") << c.what;
    // Once stored, the values are what the page holds; a refusal keeps the operator's values.
    EXPECT_EQ(model.IsDirty(), !stored) << c.what;
  }
}

// What counts as a change, and what a reading of the stored folder says of the stored size.
TEST(StoragePageModel, DirtyValuesAndASizeBeyondTheDrive) {
  RecordingHost host;
  host.stored = StorageSettings{u"/r", u"/e", u"/s", 1, 5, 80, 1};
  StoragePageModel model(&host);
  model.Load();
  EXPECT_EQ(model.SizeText(), u"5");
  const std::function<void(StoragePageModel&)> edits[] = {
      [](StoragePageModel& m) { m.Values().exportFolder = u"/x"; },
      [](StoragePageModel& m) { m.Values().snapshotAsk = 0; },
      [](StoragePageModel& m) { m.SizeText() = u"05"; },
      [](StoragePageModel& m) { m.Values().percent = 70; },
      [](StoragePageModel& m) { m.Values().overwrite = 0; },
  };
  for (const auto& edit : edits) {
    model.Load();
    edit(model);
    EXPECT_TRUE(model.IsDirty());
    EXPECT_TRUE(host.calls.empty());
  }
  model.Load();
  model.Values().percent = -1;  // none chosen: the stored one
  EXPECT_FALSE(model.IsDirty());
  EXPECT_FALSE(model.NewFolder());

  QString range4 = Text(txt::kMaxRecordSizeRange);
  range4.replace(QStringLiteral("%d"), QStringLiteral("4"));
  EXPECT_EQ(model.SizeBeyondDrive(Drive(4)), range4);
  EXPECT_EQ(model.SizeBeyondDrive(Drive(5)), QString());
  EXPECT_EQ(model.SizeBeyondDrive(DriveReading{}), QString()) << "an unknown drive says nothing";
  model.Values().recordingFolder = u"/other";
  EXPECT_TRUE(model.NewFolder());
  EXPECT_EQ(model.SizeBeyondDrive(Drive(4)), QString()) << "the reading is of another folder";
}

// ---------------------------------------------------------------- a new folder's contents and question

// Makes each entry under `dir`: a name ending in '/' a folder, "a -> b" a link, else an empty file.
void Make(const std::string& dir, const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    const std::string path = dir + "/" + e;
    if (const size_t arrow = e.find(" -> "); arrow != std::string::npos) {
      ASSERT_EQ(::symlink(e.substr(arrow + 4).c_str(), (dir + "/" + e.substr(0, arrow)).c_str()), 0) << e;
    } else if (e.back() == '/') {
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << e;
    } else {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << e;
      ::close(fd);
    }
  }
}

// What counts as the archive's: its index and journals, size files, the converter's indexes and
// backup folder, week folders named by their start holding clips; anything else is named, the
// first in name order, a week folder's entry with its folder.
TEST(FolderQuestion, WhatAFolderHoldsBesidesTheArchive) {
  const std::string week = "1765000000000000";
  const struct {
    const char* what;
    std::vector<std::string> entries;
    FolderContents expected;
  } cases[] = {
      {"nothing", {}, {}},
      {"an archive's own",
       {"master2.db", "master2.db-journal", "rec_size", "max_size", "max_size.tmp", "master.db", "masterTemp.db",
        "masterConverted.db", "backup/", week + "/", week + "/00000000000000a1.clp",
        week + "/rec-3-7-1765000000000000.part", week + "/00000000000000a2.clp.part.tmp", "1765600000000000/"},
       {true, true, 0, u""}},
      {"an operator's file beside it",
       {"master2.db", "rec_size", week + "/", week + "/00000000000000a1.clp", "holiday.jpg", "notes.txt"},
       {true, true, 2, u"holiday.jpg"}},
      {"a file inside a week folder", {week + "/", week + "/00000000000000a1.clp", week + "/readme.txt"},
       {true, false, 1, text::Utf8ToUtf16(week + "/readme.txt")}},
      {"a file named like a week is no week folder", {"1765000000000000"}, {true, false, 1, u"1765000000000000"}},
      {"a link named like a week is no week folder", {"target/", "1765000000000000 -> target"},
       {true, false, 2, u"1765000000000000"}},
      {"an index that is a folder holds no recordings", {"master2.db/"}, {true, false, 0, u""}},
      {"a disk's own folder is not the archive's", {"lost+found/", "master2.db"}, {true, true, 1, u"lost+found"}},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const std::string folder = dir / "Record";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    Make(folder, c.entries);
    EXPECT_EQ(folder_question::Inspect(text::Utf8ToUtf16(folder)), c.expected) << c.what;
  }
  testsupport::TempDir dir;
  EXPECT_EQ(folder_question::Inspect(text::Utf8ToUtf16(dir / "missing")), FolderContents{})
      << "a folder not made yet holds nothing";
  // Many files: counted only up to the bound, the listing ends there.
  const std::string many = dir / "many";
  ASSERT_EQ(::mkdir(many.c_str(), 0755), 0);
  std::vector<std::string> files;
  for (int i = 0; i < folder_question::kCountBound + 50; ++i) files.push_back("photo" + std::to_string(10000 + i));
  Make(many, files);
  EXPECT_EQ(folder_question::Inspect(text::Utf8ToUtf16(many)).foreign, folder_question::kCountBound);
}

// The question says where the recordings go, where those made so far stay, what the new folder
// holds (the archive's recordings, other files named), and asks; in every language, whole.
TEST(FolderQuestion, SaysWhereTheRecordingsStayAndWhatTheFolderHolds) {
  const std::u16string from = u"/home/op/CorvaneTrelo/Record", to = u"/mnt/disk2/rec";
  const auto fill = [](UINT id, std::initializer_list<std::u16string> args) {
    return QString::fromStdU16String(FormatCatalogueText(layout::TextU16(id), args));
  };
  const struct {
    const char* what;
    FolderContents contents;
    std::vector<QString> parts;  // after the move's paragraph, before the question
  } cases[] = {
      {"an empty folder", {}, {}},
      {"recordings there", {true, true, 0, u""}, {fill(txt::kFolderHoldsRecordings, {to})}},
      {"other files there", {true, false, 3, u"holiday.jpg"},
       {fill(txt::kFolderHoldsOtherFiles, {to, u"holiday.jpg"})}},
      {"both", {true, true, 1, u"x"},
       {fill(txt::kFolderHoldsRecordings, {to}), fill(txt::kFolderHoldsOtherFiles, {to, u"x"})}},
      {"not readable", {false, false, 0, u""}, {fill(txt::kFolderContentsUnknown, {to})}},
  };
  for (const auto& c : cases) {
    QStringList expected{fill(txt::kFolderMoveQuestion, {to, from})};
    for (const QString& p : c.parts) expected << p;
    expected << Text(txt::kChangeRecordingFolderAsk);
    EXPECT_EQ(folder_question::Question(from, to, c.contents), expected.join(QStringLiteral("\n\n"))) << c.what;
  }
  // The move's paragraph names the new folder first and the old one where the recordings stay.
  const QString move = fill(txt::kFolderMoveQuestion, {to, from});
  EXPECT_LT(move.indexOf(QString::fromStdU16String(to)), move.indexOf(QString::fromStdU16String(from)));
  for (gui::Language l : {gui::Language::English, gui::Language::SimplifiedChinese, gui::Language::TraditionalChinese}) {
    gui::ScopedLanguage language(l);
    const QString q = folder_question::Question(from, to, {true, true, 1, u"holiday.jpg"});
    EXPECT_FALSE(q.contains(QStringLiteral("%s"))) << gui::LanguageCode(l);
    EXPECT_TRUE(q.contains(QString::fromStdU16String(from)) && q.contains(QString::fromStdU16String(to)) &&
                q.contains(QStringLiteral("holiday.jpg")))
        << gui::LanguageCode(l);
    EXPECT_NE(q, folder_question::Question(from, to, {})) << gui::LanguageCode(l);
  }
}

class StoragePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((dir / "Record").c_str(), 0755);
    host.stored.recordingFolder = text::Utf8ToUtf16(dir / "Record");
    host.stored.exportFolder = text::Utf8ToUtf16(dir / "Export");
    host.stored.snapshotFolder = text::Utf8ToUtf16(dir / "Snapshot");
    host.stored.maxRecSize = 1;
    ConfigContext c;
    c.pages = StandardConfigPages();
    c.pages.SetFactory(CpConfigSysVideo::kPageId, [this](CdConfig* w) { return new CpConfigSysVideo(w, &host); });
    window = std::make_unique<CdConfig>(c);
    ASSERT_TRUE(window->Initialize(&owner));
    owner.show();
    window->ShowConfig(true, CdConfig::kVideo, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    page = static_cast<CpConfigSysVideo*>(window->Page(CpConfigSysVideo::kPageId));
    ASSERT_NE(page, nullptr);
    page->pickFolder = [this](const std::u16string&) { return text::Utf8ToUtf16(picked); };
    ASSERT_TRUE(Settle());
  }
  bool Settle(int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while ((page->Busy() || !page->Reading().known) && t.elapsed() < ms)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    return !page->Busy();
  }
  template <class W>
  W* Item(int id) {
    return page->findChild<W*>(DlgItemName(id));
  }
  void Click(int id) { QTest::mouseClick(Item<QWidget>(id), Qt::LeftButton); }
  void TypeSize(const QString& text) {
    auto* edit = Item<QLineEdit>(CpConfigSysVideo::kSize);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  // Save, answering its message boxes (a question with `answer`); their texts.
  std::vector<QString> Save(int answer = IDYES) {
    std::vector<QString> boxes;
    gui::ScopedMessageBoxAnswerer answerer([&](const gui::MessageBoxRequest& q) {
      boxes.push_back(q.text);
      return (q.flags & 0xF) == MB_YESNO ? answer : IDOK;
    });
    Click(CpConfigSysVideo::kSave);
    Settle();
    return boxes;
  }

  testsupport::TempDir dir;
  RecordingHost host;
  QWidget owner;
  std::unique_ptr<CdConfig> window;
  CpConfigSysVideo* page = nullptr;
  std::string picked;
};

TEST_F(StoragePageTest, ShowsTheDriveOfTheRecordingFolder) {
  EXPECT_EQ(Item<PathLabel>(CpConfigSysVideo::kFolder)->Path().toStdString(), dir / "Record");
  EXPECT_EQ(Item<QLineEdit>(CpConfigSysVideo::kSize)->text(), QStringLiteral("1"));
  const DriveReading& r = page->Reading();
  EXPECT_EQ(Item<QLabel>(CpConfigSysVideo::kCurrent)->text().toStdU16String(),
            storage_plan::DriveText(r.available, r.total));
  EXPECT_EQ(Item<QLabel>(CpConfigSysVideo::kRecorded)->text(), QStringLiteral("0GB"));
  auto* percent = Item<CComboBoxSP>(CpConfigSysVideo::kPercent);
  EXPECT_EQ(percent->GetLBText(percent->GetCurSel()), QStringLiteral("80%"));
  EXPECT_TRUE(Item<QCheckBox>(CpConfigSysVideo::kOverwrite)->isChecked());
}

TEST_F(StoragePageTest, ABadSizeIsRefusedAndNothingChanges) {
  TypeSize("12a");
  std::vector<QString> boxes = Save();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], Text(147));
  TypeSize("0");
  boxes = Save();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith(Text(148).left(20))) << boxes[0].toStdString();
  EXPECT_FALSE(boxes[0].contains(QStringLiteral("%d")));
  EXPECT_TRUE(host.calls.empty());
}

// A stored size beyond what the drive holds now (others filled the disk since it was chosen) is
// said on the strip with the drive's limit once the page has the drive's figures, and shown as it
// stands; a size within the drive says nothing.
TEST_F(StoragePageTest, AStoredSizeBeyondTheDriveIsSaid) {
  const QString range = Text(148).left(20);
  EXPECT_FALSE(QString::fromStdU16String(window->Strip()->Text()).startsWith(range));
  host.stored.maxRecSize = 999999999;  // more GiB than any drive holds, as many digits as the field takes
  window->ShowConfig(false, 0, 0);
  window->ShowConfig(true, CdConfig::kVideo, 0);
  ASSERT_TRUE(Settle());
  const DriveReading& r = page->Reading();
  QString expected = Text(148);
  expected.replace(QStringLiteral("%d"),
                   QString::number(storage_plan::CheckSize(u"1", r.recorded, r.available).limit));
  EXPECT_EQ(QString::fromStdU16String(window->Strip()->Text()), expected);
  EXPECT_EQ(Item<QLineEdit>(CpConfigSysVideo::kSize)->text(), QStringLiteral("999999999"));
  EXPECT_TRUE(host.calls.empty()) << "nothing is stored by showing it";
}

// Makes a folder that nobody may write into, root included: a read-only bind mount in a mount
// namespace of this process (as root), or a folder without write permission (others).
bool ReadOnlyFolder(const std::string& folder, std::string* why) {
  ::mkdir(folder.c_str(), 0555);
  if (::geteuid() != 0) return ::chmod(folder.c_str(), 0555) == 0;
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    *why = std::string("no read-only mount: ") + std::strerror(errno);
    return false;
  }
  return true;
}

TEST_F(StoragePageTest, AFolderThatCannotBeWrittenIsRefused) {
  std::string why;
  picked = dir / "ReadOnly";
  if (!ReadOnlyFolder(picked, &why)) GTEST_SKIP() << why;
  Click(CpConfigSysVideo::kPickFolder);
  EXPECT_EQ(Item<PathLabel>(CpConfigSysVideo::kFolder)->Path().toStdString(), picked);
  const std::vector<QString> boxes = Save();
  ASSERT_EQ(boxes.size(), 1u);
  QString expected = Text(33108);
  expected.replace(QStringLiteral("%s"), QString::fromStdString(picked));
  EXPECT_EQ(boxes[0], expected);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(testsupport::FileExists(picked + "/max_size"));
  ::umount(picked.c_str());
}

TEST_F(StoragePageTest, AGoodFolderIsStoredLastWithItsSize) {
  picked = dir / "New/Record";  // made when it is missing
  Click(CpConfigSysVideo::kPickFolder);
  TypeSize("1");
  // A size within the new folder's drive, the percentage down to 60, overwriting off.
  // With the keyboard, as an operator steps through the list.
  auto* percent = Item<CComboBoxSP>(CpConfigSysVideo::kPercent);
  percent->setFocus();
  while (percent->GetLBText(percent->GetCurSel()) != QStringLiteral("60%") &&
         percent->GetCurSel() + 1 < percent->GetCount())
    QTest::keyClick(percent, Qt::Key_Down);
  ASSERT_EQ(percent->GetLBText(percent->GetCurSel()), QStringLiteral("60%"));
  Click(CpConfigSysVideo::kOverwrite);
  // Asked first: where the recordings go and where those made so far stay.
  EXPECT_EQ(Save(), std::vector<QString>{folder_question::Question(host.stored.recordingFolder,
                                                                   text::Utf8ToUtf16(picked), FolderContents{})});
  // No new bound for the running archive: it is the old folder's, whose recordings stay.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"export " + dir / "Export", "snapshot " + dir / "Snapshot",
                                                  "percent 60", "overwrite 0",
                                                  "folder " + dir / "New/Record"}));
  EXPECT_EQ(window->Strip()->Text(), gui::LoadStringU16(10008, "kelGuiLayoutBasic"));

  // A new size goes to the folder the recordings will be in.
  host.calls.clear();
  host.stored.recordingFolder = text::Utf8ToUtf16(picked);
  window->OpenMenuItem(CdConfig::kSystem);
  window->OpenMenuItem(CdConfig::kVideo);
  ASSERT_TRUE(Settle());
  TypeSize("2");
  const uint64_t limit = (page->Reading().available - (uint64_t(1) << 28)) >> 30;
  if (limit < 2) GTEST_SKIP() << "the drive has less than 2 GiB free";
  EXPECT_TRUE(Save().empty());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"export " + dir / "Export", "snapshot " + dir / "Snapshot",
                                                  "maxSize 2", "sweeping 2 80"}));
  EXPECT_EQ(testsupport::ReadFile(picked + "/max_size"), "2");
}

// A folder that holds the operator's own files is named as such in the question; a No keeps the
// folder in use and stores nothing, and the page still shows the folder picked.
TEST_F(StoragePageTest, AFolderWithOtherFilesIsNamedAndANoChangesNothing) {
  picked = dir / "Photos";
  ASSERT_EQ(::mkdir(picked.c_str(), 0755), 0);
  testsupport::WriteFile(picked + "/holiday.jpg", "jpeg");
  Click(CpConfigSysVideo::kPickFolder);
  const std::vector<QString> boxes = Save(IDNO);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], folder_question::Question(host.stored.recordingFolder, text::Utf8ToUtf16(picked),
                                                FolderContents{true, false, 1, u"holiday.jpg"}));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(window->Strip()->Text(), std::u16string()) << "nothing was saved";
  EXPECT_EQ(Item<PathLabel>(CpConfigSysVideo::kFolder)->Path().toStdString(), picked);
  EXPECT_EQ(testsupport::ReadFile(picked + "/holiday.jpg"), "jpeg");
  EXPECT_FALSE(testsupport::FileExists(picked + "/max_size"));
  EXPECT_TRUE(Item<QWidget>(CpConfigSysVideo::kSave)->isEnabled());
}

// Save, then another page before the folder's check answered: no question over the hidden
// page and nothing stored; the page shows the stored folder when it opens again.
TEST_F(StoragePageTest, APageLeftBeforeTheCheckAnsweredAsksAndStoresNothing) {
  picked = dir / "Later";
  Click(CpConfigSysVideo::kPickFolder);
  std::vector<QString> boxes;
  gui::ScopedMessageBoxAnswerer answerer([&](const gui::MessageBoxRequest& q) {
    boxes.push_back(q.text);
    return IDYES;
  });
  Click(CpConfigSysVideo::kSave);
  window->OpenMenuItem(CdConfig::kSystem);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(host.calls.empty());
  window->OpenMenuItem(CdConfig::kVideo);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Item<PathLabel>(CpConfigSysVideo::kFolder)->Path().toStdString(), dir / "Record");
  EXPECT_TRUE(Item<QWidget>(CpConfigSysVideo::kSave)->isEnabled());
}

}  // namespace
