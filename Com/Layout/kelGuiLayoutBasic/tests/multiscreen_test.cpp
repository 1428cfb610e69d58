// The multi-monitor dialog on two screens (the offscreen platform's screen file): the
// rows, the choice of monitors, what a choice stores and when it stores nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MultiScreenDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/gui/resources.h"
#include "platform/gui/text.h"

using namespace layout_test;

namespace {

QString Monitor(int n) { return LoadResString(12001).replace(QStringLiteral("%d"), QString::number(n)); }

class MultiScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the screen file gives two screens";
    base_ = com::MakeObject<CBase>();
  }
  void TearDown() override { base_.reset(); }
  std::string StoredMonitor() { return env_.Sql("select iIndMonitor from MultiMonitor where iApp = 301;"); }

  LayoutEnv env_;
  ComPtr<CBase> base_;
};

TEST_F(MultiScreenTest, ItListsTheLiveViewAndTheEmapAndOffersEveryMonitor) {
  CdMultiScreen dlg(&base_->Shell(), nullptr);
  int closedWith = 0;
  dlg.onClosed = [&](int32_t tool) { closedWith = tool; };
  dlg.Show(true, 0, 304);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  KeepPicture(dlg, "multiscreen");

  ASSERT_EQ(dlg.List()->topLevelItemCount(), 2);
  EXPECT_EQ(dlg.List()->topLevelItem(0)->text(0), LoadResString(5024));
  EXPECT_EQ(dlg.List()->topLevelItem(0)->text(1), LoadResString(12002));
  EXPECT_EQ(dlg.List()->topLevelItem(1)->text(0), LoadResString(101));
  EXPECT_EQ(dlg.List()->topLevelItem(1)->text(1), Monitor(1));
  ASSERT_EQ(dlg.Choice()->count(), 2);
  EXPECT_EQ(dlg.Choice()->itemText(1), Monitor(2));
  // Rows the operator reads and clicks at a glance: dark, and tall enough for the monitor
  // choice that opens over them and for Chinese text.
  const QRect row = dlg.List()->visualItemRect(dlg.List()->topLevelItem(1));
  EXPECT_GE(row.height(), dlg.List()->fontMetrics().height() + 10);
  EXPECT_LT(qGray(dlg.List()->grab(row.translated(dlg.List()->viewport()->pos())).toImage().pixel(row.width() - 4, 2)), 90);

  // The live view's row is not editable: the strip says so and no choice opens.
  dlg.ClickRow(0);
  EXPECT_FALSE(dlg.Choice()->isVisible());
  EXPECT_EQ(QString::fromStdU16String(dlg.Strip()->Text()), LoadResString(10003));

  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(closedWith, 304) << "the main window's tool button is let go";
}

TEST_F(MultiScreenTest, AChoiceIsStoredAtOnceAndTheEmapFindsItsMonitor) {
  CdMultiScreen dlg(&base_->Shell(), nullptr);
  dlg.Show(true, 0, 304);
  dlg.ClickRow(1);
  ASSERT_TRUE(dlg.Choice()->isVisible());
  dlg.ChooseMonitor(1);
  EXPECT_FALSE(dlg.Choice()->isVisible());
  EXPECT_EQ(dlg.List()->topLevelItem(1)->text(1), Monitor(2));
  EXPECT_EQ(StoredMonitor(), "2\n");
  // The window that reads the choice is placed on the right-hand screen.
  base_->Shell().Monitors().Refresh();
  const RECT* r = base_->Shell().Monitors().GetWindowRectFor(301);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(QRect(r->left, r->top, r->right - r->left, r->bottom - r->top), QRect(1280, 200, 1024, 768));

  // Opened again, the dialog shows what is stored.
  dlg.Close();
  dlg.Show(true, 0, 304);
  EXPECT_EQ(dlg.List()->topLevelItem(1)->text(1), Monitor(2));
}

// Through the mouse and the keys: a click on the e-map's monitor cell opens the choice; a wheel
// turned over it changes nothing (neither the entry nor the database); a key picks and stores.
TEST_F(MultiScreenTest, TheWheelChangesNothingAndAPickedEntryIsStored) {
  CdMultiScreen dlg(&base_->Shell(), nullptr);
  dlg.Show(true, 0, 304);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  QTreeWidget* list = dlg.List();
  const QRect cell = list->visualItemRect(list->topLevelItem(1)).adjusted(list->columnWidth(0), 0, 0, 0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Choice()->isVisible(); }, 2000)) << "no choice over the cell";
  QComboBox* choice = dlg.Choice();
  const int before = choice->currentIndex();
  for (int turn : {-120, 120, -120}) {
    const QPoint at = choice->rect().center();
    QWheelEvent wheel(at, choice->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(choice, &wheel);
  }
  EXPECT_EQ(choice->currentIndex(), before) << "the wheel changed the choice";
  EXPECT_EQ(StoredMonitor(), "1\n") << "the wheel stored a monitor";
  EXPECT_TRUE(choice->isVisible());

  choice->setFocus();
  QTest::keyClick(choice, before == 0 ? Qt::Key_Down : Qt::Key_Up);
  EXPECT_EQ(StoredMonitor(), before == 0 ? "2\n" : "1\n");
  EXPECT_FALSE(choice->isVisible()) << "a pick closes the choice";
}

TEST_F(MultiScreenTest, TheSameMonitorWritesNothingAndAFailedWriteChangesNothing) {
  CdMultiScreen dlg(&base_->Shell(), nullptr);
  dlg.Show(true, 0, 304);
  // Any write to the table fails from here on.
  env_.Sql("create trigger refuse before update on MultiMonitor begin select raise(fail, 'refused'); end;");

  struct Case {
    int entry;
    bool choiceStays;
    int cell;
  };
  const Case cases[] = {
      {0, false, 1},  // the monitor the row has: nothing to write, the cell is set
      {1, true, 1},   // a write that fails: the row keeps its monitor
  };
  for (const Case& c : cases) {
    dlg.ClickRow(1);
    dlg.ChooseMonitor(c.entry);
    EXPECT_EQ(dlg.Choice()->isVisible(), c.choiceStays) << c.entry;
    EXPECT_EQ(dlg.List()->topLevelItem(1)->text(1), Monitor(c.cell)) << c.entry;
    EXPECT_EQ(StoredMonitor(), "1\n") << c.entry;
  }
}

}  // namespace
