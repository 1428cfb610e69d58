// The owner-drawn combo box: its notifications in order, the pointer and the greyed entries,
// keys, the wheel, where its list opens on two screens, and the standard combo-box helpers.
// Runs on two offscreen screens: "left" (0, 0, 1280 x 800) and "right" (1280, 200, 1024 x 768).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/string_table.h"
#include "platform/win/testing/pump.h"

TRELO_STRING_TABLE(kelGuiLayoutBasic, English, {{99001, "Low,1;High,3;Off,0;"}, {99002, "A,5;broken;B,7;tail,9"}})

namespace {

using testing_pump::PumpFor;
using testing_pump::PumpUntil;
using Codes = std::vector<unsigned>;

// A click as the window system delivers it (through the widget's window, so open popups see it).
void Click(QWidget* w, QPoint at) {
  QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), at));
}

class ComboTest : public ::testing::Test {
 protected:
  // A dialog at a global position with one placeholder combo box "ctl1205" at (20, 20), 160 x 120.
  void Make(QPoint at = QPoint(100, 100), uint32_t style = CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED) {
    dialog_ = std::make_unique<QWidget>();
    dialog_->setGeometry(QRect(at, QSize(260, 200)));
    auto* placeholder = new QComboBox(dialog_.get());
    placeholder->setObjectName(DlgItemName(1205));
    placeholder->setGeometry(20, 20, 160, 120);
    other_ = new QLineEdit(dialog_.get());
    other_->setGeometry(20, 160, 100, 24);
    combo_ = new CComboBoxSP(nullptr, style);
    ASSERT_TRUE(combo_->CreateInPlace(dialog_.get(), 1205, style));
    for (const char* e : {"30 fps", "25 fps", "20 fps (3DNR off)", "15 fps", "10 fps"}) combo_->AddString(e);
    QObject::connect(combo_, &CComboBoxSP::Notified, [this](unsigned c) { codes_.push_back(c); });
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    dialog_->activateWindow();
  }
  void TearDown() override {
    if (combo_) combo_->ShowDropDown(false);
    dialog_.reset();
    combo_ = nullptr;
  }
  void Open() {
    Click(combo_, QPoint(20, combo_->height() / 2));
    ASSERT_TRUE(PumpUntil([&] { return combo_->GetDroppedState(); }));
    PumpFor(250);  // the slide
  }
  QPoint ItemCenter(int row) {
    CComboListBox* list = combo_->GetListBox();
    return list->visualItemRect(list->item(row)).center();
  }
  void MoveOver(int row) {
    CComboListBox* list = combo_->GetListBox();
    QMouseEvent move(QEvent::MouseMove, ItemCenter(row), list->viewport()->mapToGlobal(ItemCenter(row)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
  }
  std::unique_ptr<QWidget> dialog_;
  CComboBoxSP* combo_ = nullptr;
  QLineEdit* other_ = nullptr;
  Codes codes_;
};

TEST_F(ComboTest, TakesThePlaceOfTheDialogItem) {
  Make();
  EXPECT_EQ(FindDlgItem(dialog_.get(), 1205), combo_);
  EXPECT_EQ(dialog_->findChildren<QComboBox*>().size(), 0);
  EXPECT_EQ(combo_->GetKind(), CComboBoxSP::kDropList);
  const int t = QFontMetrics(combo_->font()).height();
  EXPECT_EQ(combo_->pos(), QPoint(20, 20));
  EXPECT_EQ(combo_->width(), 160);
  EXPECT_EQ(combo_->height(), t + 8);  // the face; the item's height went to the list
  // The list's height for the item's 120 pixels: whole entries of t + 4 (it was empty then).
  const int n = static_cast<int>((120.0 - (2 + t + 8)) / (t + 4) + 0.5);
  EXPECT_EQ(combo_->PlaceList(0).height(), 2 + n * (t + 4));
  EXPECT_FALSE(combo_->CreateInPlace(dialog_.get(), 4321, CBS_DROPDOWNLIST));

  // In a layout it takes the item's place in the layout.
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* first = new QLabel("first");
  auto* item = new QComboBox;
  item->setObjectName(DlgItemName(77));
  layout->addWidget(first);
  layout->addWidget(item);
  auto* replacement = new CComboBoxSP;
  ASSERT_TRUE(replacement->CreateInPlace(&page, 77, CBS_DROPDOWNLIST));
  EXPECT_EQ(layout->indexOf(replacement), 1);
}

TEST_F(ComboTest, APickWithTheMouseNotifiesInOrder) {
  Make();
  combo_->SetCurSel(0);
  Open();
  EXPECT_NE(std::find(codes_.begin(), codes_.end(), CBN_DROPDOWN), codes_.end());
  codes_.clear();
  CComboListBox* list = combo_->GetListBox();
  Click(list->viewport(), ItemCenter(3));
  ASSERT_TRUE(PumpUntil([&] { return !combo_->GetDroppedState(); }));
  EXPECT_EQ(codes_, (Codes{CBN_EDITCHANGE, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  EXPECT_EQ(combo_->GetCurSel(), 3);
  EXPECT_EQ(combo_->GetText(), "15 fps");
  // A greyed entry is reached by a click too.
  Open();
  Click(list->viewport(), ItemCenter(2));
  ASSERT_TRUE(PumpUntil([&] { return !combo_->GetDroppedState(); }));
  EXPECT_EQ(combo_->GetCurSel(), 2);
}

TEST_F(ComboTest, AClickOutsideEndsTheList) {
  struct Case {
    int selection;
    unsigned end;
  } cases[] = {{1, CBN_SELENDOK}, {-1, CBN_SELENDCANCEL}};
  for (const auto& c : cases) {
    Make();
    combo_->SetCurSel(c.selection);
    Open();
    codes_.clear();
    Click(dialog_.get(), QPoint(230, 190));  // the dialog's empty corner
    ASSERT_TRUE(PumpUntil([&] { return !combo_->GetDroppedState(); }));
    ASSERT_GE(codes_.size(), 2u);
    EXPECT_EQ((Codes{codes_[0], codes_[1]}), (Codes{c.end, CBN_CLOSEUP})) << c.selection;
    EXPECT_EQ(combo_->GetCurSel(), c.selection);
    TearDown();
  }
}

TEST_F(ComboTest, ThePointerHighlightsButSkipsGreyedEntries) {
  Make();
  combo_->SetCurSel(0);
  Open();
  CComboListBox* list = combo_->GetListBox();
  MoveOver(1);
  EXPECT_EQ(list->ActualSelection(), 1);
  EXPECT_EQ(combo_->GetCurSel(), 0);  // the committed selection stays
  MoveOver(2);                        // "(3DNR off)": not highlighted
  EXPECT_EQ(list->ActualSelection(), 1);
  MoveOver(3);
  EXPECT_EQ(list->ActualSelection(), 3);
  // Esc goes back to the committed selection.
  codes_.clear();
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(combo_->GetDroppedState());
  EXPECT_EQ(combo_->GetCurSel(), 0);
  EXPECT_EQ(list->ActualSelection(), 0);
  EXPECT_EQ(codes_, (Codes{CBN_EDITCHANGE, CBN_CLOSEUP, CBN_SELENDCANCEL}));
}

TEST_F(ComboTest, KeysReachEveryEntry) {
  Make();
  combo_->setFocus();
  combo_->SetCurSel(0);
  codes_.clear();
  QTest::keyClick(combo_, Qt::Key_Down);
  EXPECT_EQ(combo_->GetCurSel(), 1);
  EXPECT_EQ(codes_, (Codes{CBN_EDITCHANGE, CBN_SELCHANGE}));
  QTest::keyClick(combo_, Qt::Key_Down);
  EXPECT_EQ(combo_->GetCurSel(), 2);  // the greyed entry, by keyboard
  EXPECT_EQ(combo_->GetText(), "20 fps (3DNR off)");
  QTest::keyClick(combo_, Qt::Key_Up);
  EXPECT_EQ(combo_->GetCurSel(), 1);
  // F4 and Alt+Down open and close; closing by key says the selection ended without a pick.
  codes_.clear();
  QTest::keyClick(combo_, Qt::Key_F4);
  EXPECT_TRUE(combo_->GetDroppedState());
  QTest::keyClick(combo_->GetListBox(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_FALSE(combo_->GetDroppedState());
  EXPECT_EQ(codes_, (Codes{CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELENDCANCEL}));
  // Enter in the open list takes the highlighted entry.
  QTest::keyClick(combo_, Qt::Key_F4);
  QTest::keyClick(combo_->GetListBox(), Qt::Key_Down);  // commits as the list moves
  EXPECT_EQ(combo_->GetCurSel(), 2);
  QTest::keyClick(combo_->GetListBox(), Qt::Key_Return);
  EXPECT_FALSE(combo_->GetDroppedState());
  EXPECT_EQ(combo_->GetCurSel(), 2);
  // With the list closed, Enter and Esc are the dialog's.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(combo_, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

TEST_F(ComboTest, TheWheelMovesTheSelectionOrScrollsTheList) {
  Make();
  auto wheel = [&](int delta) {
    QPointF at(10, 5);
    QWheelEvent e(at, combo_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo_, &e);
  };
  combo_->SetCurSel(1);
  wheel(-120);  // towards the user: down
  EXPECT_EQ(combo_->GetCurSel(), 2);
  wheel(120);
  EXPECT_EQ(combo_->GetCurSel(), 1);
  combo_->SetCurSel(4);
  codes_.clear();
  wheel(-120);  // on the last entry: nothing
  EXPECT_EQ(combo_->GetCurSel(), 4);
  EXPECT_TRUE(codes_.empty());
  combo_->SetCurSel(0);
  wheel(120);
  EXPECT_EQ(combo_->GetCurSel(), 0);
}

TEST_F(ComboTest, TheListOpensWhereTheScreenHasRoom) {
  QList<QScreen*> screens = QGuiApplication::screens();
  ASSERT_EQ(screens.size(), 2) << "the two-screen configuration is not in use";
  const QRect right = screens[1]->availableGeometry();
  ASSERT_EQ(right, QRect(1280, 200, 1024, 768));
  struct Case {
    QPoint dialog;
    int entries;
    bool upward;
    bool cut;
  } cases[] = {
      {{1300, 300}, 5, false, false},   // right screen, room below
      {{1300, 900}, 5, true, false},    // right screen, near its end: above the control
      {{1300, 540}, 40, false, true},   // right screen, upper half, too long: cut at the screen's end
      {{100, 500}, 5, false, false},    // left screen: 520 is below the right screen's middle, but on
                                        // its own screen there is room
  };
  for (const auto& c : cases) {
    Make(c.dialog);
    while (combo_->GetCount() < c.entries) combo_->AddString("more");
    combo_->SetDropHeight(c.entries, false);
    const QRect control(combo_->mapToGlobal(QPoint(0, 0)), combo_->size());
    QScreen* screen = QGuiApplication::screenAt(control.center());
    ASSERT_TRUE(screen);
    const QRect work = screen->availableGeometry();
    combo_->ShowDropDown(true);
    PumpFor(250);
    const QRect list = combo_->GetListBox()->window()->geometry();
    SCOPED_TRACE(c.dialog.y());
    EXPECT_EQ(combo_->OpensUpward(), c.upward);
    EXPECT_EQ(list.left(), control.left());
    EXPECT_EQ(list.width(), control.width());
    EXPECT_TRUE(work.contains(list));
    if (c.upward) {
      EXPECT_EQ(list.bottom(), control.top() - 2);
    } else {
      EXPECT_EQ(list.top(), control.bottom() + 1);
    }
    if (c.cut) {
      EXPECT_EQ(list.bottom(), work.bottom());
    }
    TearDown();
  }
}

TEST_F(ComboTest, DisabledAndFocus) {
  Make();
  combo_->setFocus();
  Open();
  codes_.clear();
  combo_->setEnabled(false);
  EXPECT_FALSE(combo_->GetDroppedState());
  ASSERT_FALSE(codes_.empty());
  EXPECT_EQ(codes_.front(), CBN_CLOSEUP);
  EXPECT_NE(std::find(codes_.begin(), codes_.end(), CBN_SELENDCANCEL), codes_.end());
  combo_->setEnabled(true);
  combo_->setFocus();
  codes_.clear();
  other_->setFocus();
  EXPECT_EQ(codes_, (Codes{CBN_SELENDCANCEL, CBN_KILLFOCUS}));
  codes_.clear();
  combo_->setFocus();
  EXPECT_EQ(codes_, (Codes{CBN_SETFOCUS}));
}

TEST_F(ComboTest, EntriesAndFind) {
  Make();
  EXPECT_EQ(combo_->GetCount(), 5);
  EXPECT_EQ(combo_->FindString(-1, "2"), 1);
  EXPECT_EQ(combo_->FindString(1, "2"), 2);
  EXPECT_EQ(combo_->FindString(2, "30 F"), 0);  // wraps, no case
  EXPECT_EQ(combo_->FindString(-1, "7"), -1);
  combo_->SetCurSel(1);
  EXPECT_EQ(combo_->InsertString(0, "60 fps"), 0);
  EXPECT_EQ(combo_->GetCurSel(), 2);  // still "25 fps"
  EXPECT_EQ(combo_->GetLBText(2), "25 fps");
  EXPECT_EQ(combo_->SetCurSel(99), -1);
  EXPECT_EQ(combo_->GetText(), "");
  EXPECT_EQ(combo_->SetTopIndex(99), -1);
  combo_->ResetContent();
  EXPECT_EQ(combo_->GetCount(), 0);
  EXPECT_EQ(combo_->GetLBText(0), "");
  EXPECT_EQ(combo_->SetCount(3), 0);
  EXPECT_EQ(combo_->GetCount(), 3);
  EXPECT_EQ(combo_->ShowDropDownCommand(false), 1);
}

TEST(StandardCombos, FilledFromStringsAndByData) {
  QWidget dialog;
  auto* box = new QComboBox(&dialog);
  box->setObjectName(DlgItemName(301));
  box->setEditable(true);
  CComboboxWithMultiStrItem quality;
  ASSERT_TRUE(quality.SubclassDlgItem(&dialog, 301, 99001, 1));
  EXPECT_FALSE(box->isEditable());
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(0), "Low");
  EXPECT_EQ(box->itemData(1).toInt(), 3);
  EXPECT_EQ(box->itemData(2).toInt(), 0);
  EXPECT_EQ(box->currentIndex(), 1);
  EXPECT_EQ(ComboBoxGetSelData(box), 3);
  EXPECT_EQ(quality.FillFromStrings(99001, 0, 3), 1);
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(1), "Off");
  EXPECT_EQ(quality.FillFromStrings(99002, 0, -1), 1);  // no comma: skipped; after the last ';': not an entry
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(1), "B");
  EXPECT_EQ(quality.FillFromStrings(424242, 0, -1), 1);
  EXPECT_EQ(box->count(), 0);
  EXPECT_FALSE(quality.SubclassDlgItem(&dialog, 999, 99001, 0));

  EXPECT_EQ(ComboBoxFillFromList(box, {{"Lobby", 11}, {"Gate", 12}, {"Yard", 13}}, 12), 1);
  ASSERT_EQ(box->count(), 2);
  ComboBoxSelectByData(box, 13);
  EXPECT_EQ(box->currentText(), "Yard");
  ComboBoxSelectByData(box, 99);
  EXPECT_EQ(box->currentIndex(), 0);
  EXPECT_EQ(ComboBoxFillFromList(box, {}, 0), 0);
  EXPECT_EQ(box->count(), 0);
}

}  // namespace
