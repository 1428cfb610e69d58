// The monitor manager over two offscreen screens (screens.json: "left" 1280 × 800
// at 0,0, "right" 1024 × 768 at 1280,200) and the MultiMonitor rows of a seeded database.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"

using storage_test::Sqlite3;

namespace {
// Compares all four edges exactly. Right and bottom are one past the last pixel, that is left +
// width and top + height, so a 1280 × 800 screen at 0,0 is 0, 0, 1280, 800.
bool Same(const RECT& r, int l, int t, int rr, int b) {
  return r.left == l && r.top == t && r.right == rr && r.bottom == b;
}

class MonitorTest : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the inserts below add to the seeded database at
    // dbPath.
    StorageTest::SetUp();
    // The seed assigns the e-map (301) to monitor 1; more applications for the cases.
    Sqlite3(dbPath,
            "INSERT INTO MultiMonitor (iApp, sAppName, iIndMonitor, iKind) VALUES "
            "(302, 'Second', 2, 1), (303, 'Third', 3, 1), (304, 'Zero', 0, 1), (305, 'Negative', -1, 1);"
            "INSERT INTO MultiMonitor (iApp, sAppName, iIndMonitor, iKind) VALUES (306, NULL, NULL, NULL);");
  }
};
}  // namespace

TEST_F(MonitorTest, ScreensAndRowsAreReadInOrder) {
  // An assertion, not an expectation: with fewer screens the rectangles checked below would not
  // exist.
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "screens.json not in QT_QPA_PLATFORM";
  // Declared before the manager, which is given its address, so that the table is destroyed after
  // it.
  CDbSqlite_MultiMonitor table;
  CMonitorMgr m(&table);
  // The result counts the screens, not the six table rows.
  EXPECT_EQ(m.Refresh(), 2);
  ASSERT_NE(m.GetMonitorAt(0), nullptr);
  EXPECT_TRUE(Same(m.GetMonitorAt(0)->rect, 0, 0, 1280, 800));
  // 1280 + 1024 = 2304 and 200 + 768 = 968.
  EXPECT_TRUE(Same(m.GetMonitorAt(1)->rect, 1280, 200, 2304, 968));
  EXPECT_EQ(m.GetMonitorAt(2), nullptr);
  EXPECT_EQ(m.GetMonitorAt(-1), nullptr);

  // The seeded e-map row and the five that SetUp adds.
  ASSERT_EQ(m.GetMultiMonitorRowCount(), 6);
  const MultiMonitorRow* emap = m.GetMultiMonitorRowAt(0);
  ASSERT_NE(emap, nullptr);
  EXPECT_EQ(emap->application, 301);
  EXPECT_EQ(std::u16string(emap->name), u"E-Map");
  EXPECT_EQ(emap->monitor, 1);
  EXPECT_TRUE(emap->primary);
  EXPECT_FALSE(m.GetMultiMonitorRowAt(1)->primary);
  const MultiMonitorRow* nulls = m.FindRowByApplication(306);
  ASSERT_NE(nulls, nullptr);
  EXPECT_EQ(nulls->monitor, -1);  // NULL integers read as -1
  EXPECT_EQ(nulls->kind, -1);
  EXPECT_EQ(std::u16string(nulls->name), u"");
  // Looked up by the row's own iInd, not by its application number; both lookups must give the
  // same row object.
  EXPECT_EQ(m.FindMultiMonitorRow(nulls->iInd), nulls);
  EXPECT_EQ(m.FindMultiMonitorRow(9999), nullptr);
  EXPECT_EQ(m.GetMultiMonitorRowAt(6), nullptr);
}

TEST_F(MonitorTest, WindowRectangleByApplication) {
  CDbSqlite_MultiMonitor table;
  CMonitorMgr m(&table);
  m.Refresh();
  const RECT work = m.WorkArea();
  const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
  // Built from width and height because QRect::right() and bottom() are one less than the
  // exclusive edges of a RECT.
  EXPECT_TRUE(Same(work, primary.left(), primary.top(), primary.left() + primary.width(),
                   primary.top() + primary.height()));
  struct Case {
    int application;
    RECT expected;
    const char* what;
  };
  // Stored monitor numbers count from 1 while GetMonitorAt counts from 0: monitor 2 is the screen
  // at index 1. Any number without a screen falls back to the work area, never to a null pointer.
  const Case cases[] = {
      {301, {0, 0, 1280, 800}, "monitor 1: the whole first screen"},
      {302, {1280, 200, 2304, 968}, "monitor 2: the second screen"},
      {303, work, "monitor 3 of two: the work area"},
      {304, work, "monitor 0: the work area"},
      {305, work, "a negative monitor: the work area"},
      {306, work, "no monitor: the work area"},
      {999, work, "no row: the work area"},
  };
  for (const Case& c : cases) {
    const RECT* r = m.GetWindowRectFor(c.application);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_TRUE(Same(*r, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom)) << c.what;
  }
}

TEST_F(MonitorTest, RefreshReadsTheRowsAgain) {
  CDbSqlite_MultiMonitor table;
  CMonitorMgr m(&table);
  m.Refresh();
  // Changes the database behind the manager's back, so only a new Refresh can show it.
  Sqlite3(dbPath, "UPDATE MultiMonitor SET iIndMonitor=2 WHERE iApp=301;");
  EXPECT_TRUE(Same(*m.GetWindowRectFor(301), 0, 0, 1280, 800));  // the rows read at the last refresh
  m.Refresh();
  // Still six: a refresh replaces the rows it held and does not append to them, which would give
  // twelve.
  EXPECT_EQ(m.GetMultiMonitorRowCount(), 6);
  EXPECT_TRUE(Same(*m.GetWindowRectFor(301), 1280, 200, 2304, 968));
}
