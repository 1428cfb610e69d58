// The settings pages' lists: the row operations and what each list shows.
#include "Com/Layout/kelGuiLayoutBasic/devices/ListViews.h"

#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/theme.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"

#include <QHeaderView>
#include <QStyle>
#include <QTest>
#include <functional>

namespace {

// Checks the settings lists on a bare page that holds one tree, named for control id 1205, by
// which Init finds it. Init comes before the rows: it attaches a list class to the tree, after
// which the class's own methods and the free row functions work on the same widget. A row carries
// its texts and a number, mostly a record's id, that callers read back by row index. Tests that
// measure rows or the log's page also show the page, as sizes and pixels need a laid-out widget.
struct Page {
  QWidget page;
  QTreeWidget* list = new QTreeWidget(&page);
  Page() {
    list->setObjectName(DlgItemName(1205));
    list->setGeometry(0, 0, 404, 300);
    page.resize(420, 320);
  }
};

TEST(ListViews, RowOperations) {
  Page p;
  CLcDevGroup groups;
  ASSERT_TRUE(groups.Init(&p.page, 1205));
  QTreeWidget* l = groups.List();
  EXPECT_EQ(GetListRowDataSafe(l, 0), 0) << "empty list";
  EXPECT_EQ(AppendListRow(l, "Default", 1), 0);
  EXPECT_EQ(AppendListRow(l, "Lobby", 7), 1);
  // Data of -1 means none, and reads back as 0.
  EXPECT_EQ(AppendListRow(l, "Yard", -1), 2);

  struct DataCase {
    int row;
    intptr_t data;
  } data[] = {{0, 1}, {1, 7}, {2, 0}, {3, 0}, {-1, 0}};
  // Rows 3 and -1 do not exist and also give 0, so a 0 does not tell a missing row from one
  // without data.
  for (const auto& c : data) EXPECT_EQ(GetListRowDataSafe(l, c.row), c.data) << c.row;
  EXPECT_TRUE(IsDefaultGroupRow(l, 0));
  EXPECT_FALSE(IsDefaultGroupRow(l, 1));

  struct ContainsCase {
    const char* text;
    int skip;
    bool found;
  } contains[] = {{"lobby", -1, true}, {"LOBBY", 1, false}, {"Lobby", 2, true}, {"Hall", -1, false}};
  // Case does not count, and skip leaves one row out: "LOBBY" skipping row 1 finds nothing, as
  // that is the row holding it, while skipping row 2 still finds it.
  for (const auto& c : contains) EXPECT_EQ(ListContainsText(l, c.text, c.skip), c.found) << c.text << " " << c.skip;

  SetListRowText(l, 2, "Back yard", -1);
  EXPECT_EQ(GetListRowText(l, 2), "Back yard");
  EXPECT_EQ(GetListRowDataSafe(l, 2), 0);
  SetListRowText(l, 2, "Back yard", 9);
  EXPECT_EQ(GetListRowDataSafe(l, 2), 9);
  // Three hundred characters go in and 260 are kept.
  SetListRowText(l, 2, QString(300, 'x'), -1);
  EXPECT_EQ(GetListRowText(l, 2).size(), 260);

  SelectListRow(l, 1);
  EXPECT_EQ(l->currentItem(), l->topLevelItem(1));
  // Selecting row 2 must also drop row 1, so that one row at most is selected; -1 then clears the
  // selection.
  SelectListRow(l, 2);
  EXPECT_EQ(l->selectedItems(), QList<QTreeWidgetItem*>{l->topLevelItem(2)});
  SelectListRow(l, -1);
  EXPECT_TRUE(l->selectedItems().isEmpty());
  // The column leaves room for the vertical scroll bar: with a bar 16 wide it would be 404 - 16 -
  // 4 = 384.
  EXPECT_EQ(l->columnWidth(0), 404 - l->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4);
}

TEST(ListViews, AccountsMonitorsAndLog) {
  Page p;
  CLcUserAccount users;
  ASSERT_TRUE(users.Init(&p.page, 1205));
  UserRecord a, b;
  a.iInd = 4;
  text::CopyToField(a.sName, u"Ann");
  text::CopyToField(a.sGroupName, u"Operators");
  b.iInd = 9;
  text::CopyToField(b.sName, u"bob");
  const QString admins = "Administrators";
  // With no group name passed, the row shows the record's own; a name passed in is shown instead,
  // as for bob, whose record has none set here.
  users.AddUserRow(a, nullptr);
  users.AddUserRow(b, &admins);
  EXPECT_EQ(users.List()->topLevelItem(0)->text(1), "Operators");
  EXPECT_EQ(users.List()->topLevelItem(1)->text(1), "Administrators");
  EXPECT_TRUE(users.ListContainsUserName("BOB", 0));
  EXPECT_FALSE(users.ListContainsUserName("BOB", 1));
  // Returns the removed row's number, here Ann's iInd of 4, so the caller knows which record went;
  // a row that does not exist gives 0 and removes nothing.
  EXPECT_EQ(users.RemoveRow(0), 4);
  EXPECT_EQ(users.RemoveRow(5), 0);
  EXPECT_EQ(users.List()->topLevelItemCount(), 1);

  Page q;
  CLcMultiMonitor monitors;
  ASSERT_TRUE(monitors.Init(&q.page, 1205));
  // The second column is built from the monitor number, 2 giving "Monitor 2", unless the last
  // field is true, when a fixed text from the string table takes its place.
  monitors.AddMonitorRow({3, "Live view", 2, false});
  monitors.AddMonitorRow({4, "Playback", 1, true});
  EXPECT_EQ(monitors.List()->topLevelItem(0)->text(1), "Monitor 2");
  EXPECT_EQ(monitors.List()->topLevelItem(1)->text(1), gui::LoadString(12002, "kelGuiLayoutBasic"));
  EXPECT_EQ(GetListRowDataSafe(monitors.List(), 1), 4);

  Page r;
  r.page.show();
  CLcLog log;
  ASSERT_TRUE(log.Init(&r.page, 1205));
  EXPECT_GT(log.PageSize(), 3);
  EXPECT_EQ(log.List()->topLevelItemCount(), 0) << "the probe row is gone";
  LogRecord e;
  text::CopyToField(e.sTime, u"2026-12-14 01:00:00");
  text::CopyToField(e.sEvent, u"Login");
  text::CopyToField(e.sUser, u"admin");
  // With 0 as the last argument each new row goes to the top, so the Camera entry added second is
  // item 0 and this one ends as item 1.
  log.AddLogRow(e, 11, "System", 0);
  e.iChl = 3;
  text::CopyToField(e.sIp, u"10.0.0.2");
  log.AddLogRow(e, 12, "Camera", 0);
  QTreeWidgetItem* first = log.List()->topLevelItem(0);
  EXPECT_EQ(first->text(3), "3");
  EXPECT_EQ(first->text(5), "10.0.0.2");
  QTreeWidgetItem* second = log.List()->topLevelItem(1);
  EXPECT_EQ(second->text(3), "") << "channel 0 shows nothing";
  EXPECT_EQ(second->text(4), "");
  EXPECT_EQ(second->text(6), "admin");
  EXPECT_EQ(GetListRowDataSafe(log.List(), 1), 11);
}

// Every settings list shows the report lists' row, as the found cameras' list does: tall enough
// for Chinese text, its grid line drawn at its foot, the log's page counted in those rows.
TEST(ListViews, RowsAreTheReportListsRow) {
  struct Case {
    const char* what;
    // The list object is gone when the lambda returns, so the look checked below has to stay with
    // the tree itself.
    std::function<bool(QWidget*)> init;
  } cases[] = {
      {"groups", [](QWidget* w) { CLcDevGroup l; return l.Init(w, 1205); }},
      {"cameras", [](QWidget* w) { CLcDevice l; return l.Init(w, 1205); }},
      {"accounts", [](QWidget* w) { CLcUserAccount l; return l.Init(w, 1205); }},
      {"monitors", [](QWidget* w) { CLcMultiMonitor l; return l.Init(w, 1205); }},
  };
  for (const Case& c : cases) {
    Page p;
    ASSERT_TRUE(c.init(&p.page)) << c.what;
    // The Chinese text is in the middle row, the one measured, where a taller font would stretch
    // the row.
    for (const char* text : {"Gate", "\u524d\u95e8\u6444\u50cf\u673a", "Yard"})
      AppendListRow(p.list, QString::fromUtf8(text), 1);
    p.page.show();
    // Row rectangles and the grabbed picture need a page that has been laid out and painted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.page)) << c.what;
    const QRect row = p.list->visualItemRect(p.list->topLevelItem(1));
    EXPECT_GE(row.height(), kReportRowHeight) << c.what;
    EXPECT_LE(row.height(), kReportRowHeight + 2) << c.what;
    const QImage shown = p.list->viewport()->grab().toImage();
    const int x = p.list->columnWidth(0) - 4;   // right of the texts, inside the first cell
    EXPECT_EQ(shown.pixelColor(x, row.bottom()), QColor::fromRgba(gui::theme::kFrameDisabled)) << c.what << " grid";
    EXPECT_EQ(shown.pixelColor(x, row.center().y()), QColor::fromRgba(gui::theme::kPanel)) << c.what << " row";
  }

  Page r;
  r.page.show();
  CLcLog log;
  ASSERT_TRUE(log.Init(&r.page, 1205));
  const int header = log.List()->header()->height();
  // The tree is 300 high, less its header. If the header took 20 and a row 28, the page could be
  // at most 280 / 28 = 10; the lower bound allows rows 2 taller and one row fewer, 280 / 30 - 1 =
  // 8.
  EXPECT_LE(log.PageSize(), (300 - header) / kReportRowHeight) << "the log's page counts the tall rows";
  EXPECT_GE(log.PageSize(), (300 - header) / (kReportRowHeight + 2) - 1);
}

}  // namespace
