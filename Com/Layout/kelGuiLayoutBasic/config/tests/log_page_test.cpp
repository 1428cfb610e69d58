// The log view page over a settings database of the test's own: the texts of stored message
// references, the paging through the log, the entries that come in while the newest page is
// shown, and the page itself over a log of 100,000 entries, read off the window's thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/tests/page_registry_support.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/shared_connection_holder.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "common/evtclient/tests/hub_poster.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/testing/pump.h"

namespace {

using testing_pump::PumpUntil;

class LogTest : public storage_test::StorageTest {
 protected:
  std::string Sql(const std::string& q) { return storage_test::Sqlite3(dbPath, q); }
  // n entries, kind 3000 every third one (on channel 3), 1000 otherwise.
  void Fill(int n) {
    Sql("delete from Log; delete from sqlite_sequence where name='Log';");
    if (n == 0) return;
    Sql(
        "with recursive i(n) as (select 1 union all select n + 1 from i where n < " +
        std::to_string(n) +
        ") insert into Log (iTypeID, sEvent, iChl, sApp, sIp, sUser, sTime) select "
        "case when n % 3 = 0 then 3000 else 1000 end, case when n % 3 = 0 then '@10026' else '@5149' end, "
        "case when n % 3 = 0 then 3 else 0 end, 'Trelo Lite', '@5150', 'admin', '2026/03/29 10:00:00' from i;");
  }
  static std::vector<int32_t> Indexes(const std::vector<LogRow>& rows) {
    std::vector<int32_t> v;
    for (const LogRow& r : rows) v.push_back(r.index);
    return v;
  }
  static std::vector<int32_t> Range(int32_t from, int32_t to) {  // from down to `to`
    std::vector<int32_t> v;
    for (int32_t i = from; i >= to; --i) v.push_back(i);
    return v;
  }
  LogPageResult Read(LogPageModel& model, LogPaging mode) {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(dbPath));
    LogPageResult r = FetchLogPage(db, model.Plan(mode));
    EXPECT_TRUE(model.Apply(r));
    return r;
  }
};

// The storage sizes the start writes are stored as figures: read in Chinese, no English word is
// left in the entry.
TEST_F(LogTest, TheStartsStorageSizesReadWhollyInTheLanguageOfTheDay) {
  Fill(0);
  OperationLogWriter writer({});
  ASSERT_EQ(writer.LogStorageInitialSize(1610612736ull, 0, 2ull << 30), S_OK);
  const QString stored = QString::fromStdString(Sql("select sEvent from Log;")).trimmed();
  for (const gui::Language language : {gui::Language::SimplifiedChinese, gui::Language::TraditionalChinese}) {
    gui::SetLanguage(language);
    CLogTextCache texts;
    texts.Preload();
    QString t = stored;
    texts.Expand(t);
    EXPECT_TRUE(t.contains(QStringLiteral("1.512")) && t.contains(QStringLiteral("2.000"))) << t.toStdString();
    EXPECT_FALSE(t.remove(QStringLiteral("GB")).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << "English inside the Chinese entry: " << t.toStdString();
  }
  gui::SetLanguage(gui::Language::English);
}

TEST(LogTexts, MessageReferencesAreShownInTheLanguageOfTheTexts) {
  struct Case {
    const char* stored;
    const char* shown;
  } const cases[] = {
      {"@10031,#8888", "The web server port changed to 8888"},
      {"@10034,guest", "Add new account 'guest'"},
      {"@10040,#85", "Start overwrite at 85 %."},
      {"@10038,/srv/rec,one,two", "Change record folder to /srv/rec,one,two"},  // commas of the folder stay
      {"@10026", "Received Motion Detection Event"},
      {"@10041,Rec: 1.512 GB Empty: 0.000 GB MaxSize: 2.000 GB ", "Default Size : Rec: 1.512 GB Empty: 0.000 GB MaxSize: 2.000 GB "},
      {"@47578,1.512,0.000,2.000", "Default Size : recorded 1.512 GB, free 0.000 GB, maximum 2.000 GB"},
      {"@99999", "@99999"},  // no such text: as stored
      {"@abc", "@abc"},
      {"plain words", "plain words"},
      {"@10031", "The web server port changed to %d"},
  };
  CLogTextCache texts;
  texts.Preload();
  for (const Case& c : cases) {
    QString t = QString::fromUtf8(c.stored);
    texts.Expand(t);
    EXPECT_EQ(t.toStdString(), c.shown) << c.stored;
  }
  QString longOne = "@10038," + QString(300, 'x');
  EXPECT_EQ(texts.Expand(longOne), 127);
  for (const char* local : {"@5150", "LOCAL", "local"}) {
    QString s = local;
    texts.ResolveLocal(s);
    EXPECT_EQ(s, "Local") << local;
  }
  QString remote = "10.0.0.7";
  texts.ResolveLocal(remote);
  EXPECT_EQ(remote, "10.0.0.7");
  EXPECT_EQ(texts.GetTypeCaption(3000), "Event");
  EXPECT_EQ(texts.GetTypeCaption(4711), "");

  // Another language reads the same stored text in its own words.
  gui::ScopedLanguage zh(gui::Language::TraditionalChinese);
  CLogTextCache chinese;
  chinese.Preload();
  QString t = "@10034,guest";
  chinese.Expand(t);
  EXPECT_EQ(t.toStdString(), "新增帳號「guest」");
  EXPECT_EQ(chinese.GetTypeCaption(1000).toStdString(), "登入");
}

TEST_F(LogTest, PagingWalksTheLogAPageAtATime) {
  Fill(25);
  LogPageModel model;
  model.SetRowsPerPage(20);
  bool first, previous, next;
  struct Step {
    LogPaging mode;
    int state;
    int32_t top, bottom;
    size_t rows;
  } const steps[] = {
      {LogPaging::kFirst, 1, 25, 6, 20},  // more than a page: Next only
      {LogPaging::kOlder, 3, 5, 1, 5},    // the oldest five
      {LogPaging::kNewer, 1, 25, 6, 20},  // twenty newer is not more than a page: the newest again
  };
  for (const Step& s : steps) {
    const LogPageResult r = Read(model, s.mode);
    EXPECT_EQ(model.PagingState(), s.state) << int(s.mode);
    ASSERT_EQ(r.rows.size(), s.rows) << int(s.mode);
    EXPECT_EQ(model.Rows().front().index, s.top);
    EXPECT_EQ(model.Rows().back().index, s.bottom);
  }
  LogPageModel::Buttons(1, &first, &previous, &next);
  EXPECT_FALSE(first || previous);
  EXPECT_TRUE(next);
  LogPageModel::Buttons(3, &first, &previous, &next);
  EXPECT_TRUE(first && previous);
  EXPECT_FALSE(next);

  // 45 entries: the middle page, and Previous from the oldest lands on it.
  Fill(45);
  Read(model, LogPaging::kFirst);
  Read(model, LogPaging::kOlder);
  EXPECT_EQ(model.PagingState(), 2);
  EXPECT_EQ(Indexes(model.Rows()), Range(25, 6));
  Read(model, LogPaging::kOlder);
  EXPECT_EQ(model.PagingState(), 3);
  EXPECT_EQ(Indexes(model.Rows()), Range(5, 1));
  Read(model, LogPaging::kNewer);
  EXPECT_EQ(model.PagingState(), 2);
  EXPECT_EQ(Indexes(model.Rows()), Range(25, 6));

  // One kind: only its entries, paged the same way.
  model.SetKindFilter(3000);
  Read(model, LogPaging::kFirst);
  EXPECT_EQ(model.PagingState(), 0) << "fifteen events fit one page";
  EXPECT_EQ(model.Rows().size(), 15u);
  for (const LogRow& r : model.Rows()) EXPECT_EQ(r.kind, 3000);

  // An empty log: nothing, and no button.
  Fill(0);
  model.SetKindFilter(0);
  Read(model, LogPaging::kFirst);
  EXPECT_TRUE(model.Rows().empty());
  EXPECT_EQ(model.PagingState(), 0);
  LogPageModel::Buttons(0, &first, &previous, &next);
  EXPECT_FALSE(first || previous || next);
}

TEST_F(LogTest, OnlyTheNewestPlanCounts) {
  Fill(3);
  LogPageModel model;
  model.SetRowsPerPage(2);
  CppSQLite3DB db;
  db.open(text::Utf8ToUtf16(dbPath));
  const LogPageRequest stale = model.Plan(LogPaging::kFirst);
  const LogPageRequest fresh = model.Plan(LogPaging::kFirst);
  EXPECT_TRUE(model.Waiting());
  EXPECT_FALSE(model.TakesNewEntries(1000)) << "no new entry while a page is read";
  EXPECT_FALSE(model.Apply(FetchLogPage(db, stale)));
  EXPECT_TRUE(model.Waiting());
  EXPECT_TRUE(model.Apply(FetchLogPage(db, fresh)));
  EXPECT_FALSE(model.Waiting());
}

TEST_F(LogTest, NewEntriesComeInAtTheTopOnceAndKeepAPage) {
  Fill(3);
  LogPageModel model;
  model.SetRowsPerPage(4);
  Read(model, LogPaging::kFirst);
  ASSERT_EQ(model.PagingState(), 0);
  CppSQLite3DB db;
  db.open(text::Utf8ToUtf16(dbPath));
  Sql("insert into Log (iTypeID, sEvent, iChl) values (2000, '@5151', 5), (3000, '@10026', 3);");
  // The camera event of channel 3, announced twice: it comes in once.
  for (int i = 0; i < 2; ++i) model.AddNewest(FetchNewerLogRows(db, model.PlanNewer(3000, 3)));
  EXPECT_EQ(Indexes(model.Rows()), (std::vector<int32_t>{5, 3, 2, 1}));
  EXPECT_EQ(model.PagingState(), 0);
  // The turn-on after it (its index is older than the top): it never comes above a newer one.
  EXPECT_EQ(model.AddNewest(FetchNewerLogRows(db, model.PlanNewer(2000, 5))), 0);
  // A full page drops its bottom row, and Next now has somewhere to go.
  Sql("insert into Log (iTypeID, sEvent) values (5000, '@10031,#8890');");
  model.AddNewest(FetchNewerLogRows(db, model.PlanNewer(5000, 0)));
  EXPECT_EQ(Indexes(model.Rows()), (std::vector<int32_t>{6, 5, 3, 2}));
  EXPECT_EQ(model.PagingState(), 1);

  // Only the newest page of a kind the filter takes hears of new entries.
  model.SetKindFilter(3000);
  EXPECT_TRUE(model.TakesNewEntries(3000));
  EXPECT_FALSE(model.TakesNewEntries(2000));
  model.SetKindFilter(0);
  Read(model, LogPaging::kOlder);
  EXPECT_FALSE(model.TakesNewEntries(3000)) << "an older page stays as it is";
}

// ---------------------------------------------------------------- the page

// The device list's listeners as the page meets them: the one it registered, which the test calls.
class HeldListener final : public layout::IDeviceListeners {
 public:
  int32_t AddDeviceDataListener(__kaslIMsgListener* l) override {
    listener = l;
    return 0;
  }
  void RemoveDeviceDataListener(__kaslIMsgListener* l) override {
    if (listener == l) listener = nullptr;
  }
  __kaslIMsgListener* listener = nullptr;
};

// The program's log writer as the page waits for it: rows the test queued reach the table only
// when a reader flushes, and it notes a flush on the GUI thread.
class QueuedRows final : public layout::ILogFlush {
 public:
  // The fixture's path, read at each flush (the fixture sets it up after this is made).
  explicit QueuedRows(const std::string& database) : database_(database) {}
  void Queue(std::u16string insert) {
    std::lock_guard<std::mutex> l(lock_);
    queued_.push_back(std::move(insert));
  }
  void FlushWrites() override {
    if (QThread::currentThread() == qApp->thread()) ++onGuiThread;
    std::lock_guard<std::mutex> l(lock_);
    if (queued_.empty()) return;
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(database_));
    for (const std::u16string& insert : queued_) db.execDML(insert);
    queued_.clear();
  }
  std::atomic<int> onGuiThread{0};

 private:
  const std::string& database_;
  std::mutex lock_;
  std::vector<std::u16string> queued_;
};

class LogPageTest : public LogTest {
 protected:
  std::unique_ptr<CdConfig> Window() {
    ConfigContext c;
    c.administrator = true;
    c.pages = configtest::PagesFrom([this](CdConfig* w, int id) -> ConfigPage* {
      if (id != CpConfigLog::kPageId) return nullptr;
      LogPageServices s;
      s.database = dbPath;
      s.deviceListeners = &listeners;
      s.writes = &writes;
      return new CpConfigLog(w, s);
    });
    auto w = std::make_unique<CdConfig>(c);
    EXPECT_TRUE(w->Initialize(&main));
    return w;
  }
  static std::vector<int32_t> Shown(QTreeWidget* list) {
    std::vector<int32_t> v;
    for (int i = 0; i < list->topLevelItemCount(); ++i) v.push_back(list->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return v;
  }
  QWidget main;
  HeldListener listeners;
  QueuedRows writes{dbPath};
};

TEST_F(LogPageTest, AHundredThousandEntriesAreReadOffTheWindowsThreadAPageAtATime) {
  Fill(100000);
  auto w = Window();
  auto* page = dynamic_cast<CpConfigLog*>(w->Page(CpConfigLog::kPageId));
  ASSERT_NE(page, nullptr);
  ASSERT_NE(listeners.listener, nullptr) << "the page hears the device list's notices";
  const int perPage = page->Model().RowsPerPage();
  ASSERT_GE(perPage, 5) << "the list shows a page of rows";
  auto* next = qobject_cast<QPushButton*>(FindDlgItem(page, CpConfigLog::kNext));
  auto* firstButton = qobject_cast<QPushButton*>(FindDlgItem(page, CpConfigLog::kFirst));

  w->ShowConfig(true, CdConfig::kLogView, 0);
  // The read runs on a worker: the window has the page back at once and shows it is busy.
  EXPECT_TRUE(page->Busy());
  EXPECT_FALSE(next->isEnabled());
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  EXPECT_EQ(Shown(page->List()), Range(100000, 100000 - perPage + 1));
  QTreeWidgetItem* top = page->List()->topLevelItem(0);
  EXPECT_EQ(top->text(0), "2026/03/29 10:00:00");
  EXPECT_EQ(top->text(1), "Login");
  EXPECT_EQ(top->text(2), "User Login");
  EXPECT_EQ(top->text(5), "Local");
  EXPECT_TRUE(next->isEnabled());
  EXPECT_FALSE(firstButton->isEnabled());

  QTest::mouseClick(next, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  EXPECT_EQ(Shown(page->List()), Range(100000 - perPage, 100000 - 2 * perPage + 1));
  QTest::mouseClick(firstButton, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  EXPECT_EQ(Shown(page->List()).front(), 100000);

  // Events only: the third rows, with their channel.
  page->Kinds()->setCurrentIndex(page->Kinds()->findData(3000));
  page->ChooseKind(page->Kinds()->currentIndex());
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  EXPECT_EQ(Shown(page->List()).front(), 99999);
  EXPECT_EQ(page->List()->topLevelItem(0)->text(3), "3");
  EXPECT_EQ(page->List()->topLevelItem(0)->text(2), "Received Motion Detection Event");
  EXPECT_EQ(page->Kinds()->findData(4000), -1) << "nothing writes services entries";
}

// A long write elsewhere holds the shared connection: making the page must not wait for it (the
// window builds its pages ahead, in GUI turns), and the kinds still come with the first read.
TEST_F(LogPageTest, ThePageIsMadeWhileTheSharedConnectionIsHeldAndReadsItsKindsOffTheGuiThread) {
  Fill(10);
  auto w = Window();
  ASSERT_NE(SharedDatabase(), nullptr) << "the fixture opens the shared connection";
  // With the old order the GUI thread stands in the page's constructor until this gives up.
  SharedConnectionHolder held;
  auto* page = dynamic_cast<CpConfigLog*>(w->Page(CpConfigLog::kPageId));
  const bool heldThroughBuild = held.Release();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(heldThroughBuild) << "the page waited for the shared connection on the GUI thread";
  EXPECT_EQ(page->Kinds()->count(), 1) << "only \"All\" before the first read";

  w->ShowConfig(true, CdConfig::kLogView, 0);
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  EXPECT_NE(page->Kinds()->findData(3000), -1) << "the kinds came with the first read";
  EXPECT_EQ(page->Kinds()->findData(4000), -1) << "nothing writes services entries";
}

TEST_F(LogPageTest, EntriesWrittenWhileTheNewestPageIsShownComeInAtTheTop) {
  Fill(10);
  auto w = Window();
  auto* page = dynamic_cast<CpConfigLog*>(w->Page(CpConfigLog::kPageId));
  w->ShowConfig(true, CdConfig::kLogView, 0);
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  ASSERT_EQ(Shown(page->List()).front(), 10);

  // A camera event on channel 3, announced by the hub; the writer stores it a little later.
  evt_test::HubPoster hub;
  ASSERT_TRUE(hub.IsConnected()) << "the build's registry names the event hub";
  ASSERT_EQ(hub.PostLeading(kXEvtCameraEvent, 3), S_OK);
  testing_pump::PumpFor(50);
  Sql("insert into Log (iTypeID, sEvent, iChl, sIp) values (3000, '@10027', 3, '10.0.0.3');");
  ASSERT_TRUE(PumpUntil([&] { return Shown(page->List()).front() == 11; }, 5000));
  EXPECT_EQ(page->List()->topLevelItem(0)->text(2), "Received Audio Detection Event");
  EXPECT_EQ(page->List()->topLevelItem(0)->text(5), "10.0.0.3");

  // A camera event of channel 0 brings nothing.
  Sql("insert into Log (iTypeID, sEvent, iChl) values (3000, '@10026', 0);");
  hub.PostLeading(kXEvtCameraEvent, 0);
  testing_pump::PumpFor(800);
  EXPECT_EQ(Shown(page->List()).front(), 11);

  // An entry the device list announces (kDevLogWritten with its kind).
  Sql("insert into Log (iTypeID, sEvent) values (5000, '@10046');");
  listeners.listener->OnMsg(kDevLogWritten, 5000, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return Shown(page->List()).front() == 13; }, 5000));
  EXPECT_EQ(page->List()->topLevelItem(0)->text(2), "Sweeper is blocked.");

  // One still queued at the writer when it is announced: the page waits for the writer, on its
  // worker, before it reads.
  writes.Queue(u"insert into Log (iTypeID, sEvent) values (5000, '@10031,#8890');");
  listeners.listener->OnMsg(kDevLogWritten, 5000, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return Shown(page->List()).front() == 14; }, 30000));
  EXPECT_EQ(page->List()->topLevelItem(0)->text(2), "The web server port changed to 8890");

  // With the filter on events, a turn-on adds nothing.
  page->Kinds()->setCurrentIndex(page->Kinds()->findData(3000));
  page->ChooseKind(page->Kinds()->currentIndex());
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  const int32_t before = Shown(page->List()).front();
  Sql("insert into Log (iTypeID, sEvent, iChl) values (2000, '@5151', 4);");
  hub.PostLeading(kXEvtTurnOn, 4);
  testing_pump::PumpFor(800);
  EXPECT_EQ(Shown(page->List()).front(), before);

  // A page read waits for the writer too.
  writes.Queue(u"insert into Log (iTypeID, sEvent, iChl) values (3000, '@10026', 2);");
  page->ShowPage(LogPaging::kFirst);
  ASSERT_TRUE(PumpUntil([&] { return !page->Busy(); }, 30000));
  EXPECT_EQ(Shown(page->List()).front(), 16);
  EXPECT_EQ(writes.onGuiThread, 0) << "the window waited for the disk";
}

}  // namespace
