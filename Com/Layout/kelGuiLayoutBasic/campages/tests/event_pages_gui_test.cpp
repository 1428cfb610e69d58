// The event rules page, the rule editor and the event action page in the camera details window,
// driven through real input against the camera simulator: Edit on any row opens that rule and
// deletes nothing, a rule added through the editor is listed and switched on, a list chosen
// with the keyboard is sent. TRELO_SHOT_DIR=/some/folder keeps a look at each page in the three
// languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>
#include <regex>
#include <utility>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventActionPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/EventRulesPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/RuleEditorPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/details_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/testing/pump.h"
#include "platform/win/trace.h"

namespace {

// The pages wait on the camera simulator, which a busy machine slows.
template <class Pred>
bool PumpLong(Pred pred, int ms = 30000) {
  return testing_pump::PumpUntil(std::move(pred), ms);
}

// A table of `size` rules, indices from 1: the camera's three, then `named` time rules, all of
// them doing nothing ("Rule 4", ...), the rest free.
std::string Table(int size, int named) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < size; ++i) {
    Json::Value p;
    const bool active = i < 3 + named;
    p["index"] = i + 1, p["isActive"] = active ? 1 : 0, p["isEnable"] = i < 2 ? 1 : 0;
    p["name"] = i == 0 ? "Schedule" : i == 1 ? "Motion" : i == 2 ? "Audio" : active ? "Rule " + std::to_string(i + 1) : "";
    p["trigger"] = i < 3 ? i : 0, p["notification"] = 0, p["actionType"] = 2;
    p["storage"] = 0, p["always"] = i < 3 ? 1 : 0, p["sHr"] = i < 3 ? 0 : 6, p["sMm"] = 0;
    p["eHr"] = i < 3 ? 24 : 7, p["eMm"] = 30, p["dayMask"] = active ? "0x1111111" : "0x0000000";
    list.append(p);
  }
  Json::Value doc;
  doc["GetProfileList"]["GetProfileListResult"] = "OK";
  doc["GetProfileList"]["MaxIndex"] = size;
  doc["GetProfileList"]["ProfileList"]["Profile"] = list;
  return camapi::JsonBody::Write(doc);
}

// The details window with the rules page's own reach: rows scrolled into view before a click.
class EventWindowTest : public pagetest::DetailsWindowTest {
 protected:
  bool Settled() { return PumpLong([&] { return !details->Busy(); }); }
  QWidget* Page(int id) { return details->Page(id); }
  template <class T>
  T* On(int pageId, const QString& name) {
    return Page(pageId)->findChild<T*>(name);
  }
  // Clicks a row's control of the rules page, scrolled into view first.
  void ClickRow(const QString& name) {
    auto* scroll = On<QScrollArea>(CpEvtMgr_Control::kPageId, DlgItemName(CpEvtMgr_Control::kList));
    QWidget* w = On<QWidget>(CpEvtMgr_Control::kPageId, name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    scroll->ensureWidgetVisible(w);
    QApplication::processEvents();
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
  }
  int Requests(const std::string& name) { return static_cast<int>(sim->Requests("/json/" + name).size()); }
};

TEST_F(EventWindowTest, EditOnAnyRowOpensThatRuleAndDeletesNothing) {
  // 30 rules: from the 27th row on, Delete's and Edit's dialog ids would be the same number.
  ASSERT_TRUE(Open(CdCameraDetails::kEventControl, Table(32, 27)));
  ASSERT_TRUE(Page(CpEvtMgr_Control::kPageId)->isVisible());
  EXPECT_EQ(On<QPushButton>(CpEvtMgr_Control::kPageId, "delete2"), nullptr) << "the camera's own rules stay";
  for (int row : {26, 27, 29}) {
    ClickRow(QString("edit%1").arg(row));
    ASSERT_TRUE(PumpLong([&] { return Page(CpEvtMgr_Control_Add::kPageId)->isVisible(); }));
    ASSERT_TRUE(Settled());
    auto* name = On<QLineEdit>(CpEvtMgr_Control_Add::kPageId, DlgItemName(CpEvtMgr_Control_Add::kName));
    EXPECT_EQ(name->text().toStdString(), "Rule " + std::to_string(row + 1));
    QTest::mouseClick(On<QPushButton>(CpEvtMgr_Control_Add::kPageId, DlgItemName(CpEvtMgr_Control_Add::kCancel)),
                      Qt::LeftButton);
    ASSERT_TRUE(PumpLong([&] { return Page(CpEvtMgr_Control::kPageId)->isVisible(); }));
  }
  EXPECT_EQ(Requests("SetProfileAction"), 0);
  EXPECT_EQ(Requests("SetProfileSettings"), 0);

  // Delete on the same row deletes that rule and no other.
  ClickRow("delete26");
  ASSERT_TRUE(Settled());
  auto sent = sim->Requests("/json/SetProfileAction");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body_json"]["index"].asInt(), 27);
  EXPECT_EQ(sent[0]["body_json"]["action"].asInt(), 2);
  ASSERT_TRUE(PumpLong([&] { return On<QPushButton>(CpEvtMgr_Control::kPageId, "edit29") == nullptr; }));
}

// Each step of the rules list, by its scroll bar's arrow or by the wheel, leaves one trace line
// saying where the list stood and where it went.
TEST_F(EventWindowTest, EachScrollStepOfTheRulesListIsTraced) {
  ASSERT_TRUE(Open(CdCameraDetails::kEventControl, Table(32, 27)));
  auto* scroll = On<QScrollArea>(CpEvtMgr_Control::kPageId, DlgItemName(CpEvtMgr_Control::kList));
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(PumpLong([&] { return bar->isVisible() && bar->maximum() > 100; }));
  ASSERT_EQ(bar->value(), 0);
  trace::SetLevel(trace::kDebug);
  testing::internal::CaptureStderr();
  QStyleOptionSlider o;
  o.initFrom(bar);
  o.orientation = Qt::Vertical, o.minimum = bar->minimum(), o.maximum = bar->maximum();
  o.sliderPosition = o.sliderValue = bar->value(), o.pageStep = bar->pageStep(), o.singleStep = bar->singleStep();
  o.subControls = QStyle::SC_All;
  const QRect down = bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarAddLine, bar);
  for (int i = 0; i < 2; ++i) QTest::mouseClick(bar, Qt::LeftButton, {}, down.center());
  const QPoint at = scroll->viewport()->rect().center();
  QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(scroll->viewport(), &wheel);
  const std::string err = testing::internal::GetCapturedStderr();
  trace::SetLevel(trace::kWarn);
  const int afterWheel = bar->value();
  EXPECT_GT(afterWheel, 20);
  std::vector<std::string> lines;
  std::regex line(R"(D\] \[CpEvtMgr_Control::CpEvtMgr_Control\] rules list scrolled: ([^\n]*))");
  for (std::sregex_iterator i(err.begin(), err.end(), line), e; i != e; ++i) lines.push_back((*i)[1]);
  EXPECT_EQ(lines, (std::vector<std::string>{"pos = 10, prePos = 0, dy = -10", "pos = 20, prePos = 10, dy = -10",
                                             "pos = " + std::to_string(afterWheel) + ", prePos = 20, dy = " +
                                                 std::to_string(20 - afterWheel)}))
      << err;
}

TEST_F(EventWindowTest, ARuleAddedThroughTheEditorIsListedAndSwitchedOn) {
  ASSERT_TRUE(Open(CdCameraDetails::kEventControl, Table(6, 0)));
  QTest::mouseClick(On<QPushButton>(CpEvtMgr_Control::kPageId, DlgItemName(CpEvtMgr_Control::kAdd)), Qt::LeftButton);
  ASSERT_TRUE(PumpLong([&] { return Page(CpEvtMgr_Control_Add::kPageId)->isVisible(); }));
  ASSERT_TRUE(Settled());
  const int editor = CpEvtMgr_Control_Add::kPageId;
  auto edit = [&](int id, const char* typed) {
    auto* e = On<QLineEdit>(editor, DlgItemName(id));
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, typed);
  };
  edit(CpEvtMgr_Control_Add::kName, "Gate \"B\"");
  QTest::mouseClick(On<QRadioButton>(editor, DlgItemName(CpEvtMgr_Control_Add::kEnable)), Qt::LeftButton);
  for (int day : {0, 2, 6}) {
    auto* box = On<QCheckBox>(editor, DlgItemName(CpEvtMgr_Control_Add::kMonday + day));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  edit(CpEvtMgr_Control_Add::kStartHour, "22");
  edit(CpEvtMgr_Control_Add::kStartMinute, "15");
  edit(CpEvtMgr_Control_Add::kEndHour, "23");
  edit(CpEvtMgr_Control_Add::kEndMinute, "5");
  auto* action = On<QComboBox>(editor, DlgItemName(CpEvtMgr_Control_Add::kAction));
  action->setFocus();
  QTest::keyClick(action, Qt::Key_Down);  // "Disable" to "Record"
  ASSERT_TRUE(Settled());
  Shot("rule-editor-filled");
  QTest::mouseClick(On<QPushButton>(editor, DlgItemName(CpEvtMgr_Control_Add::kApply)), Qt::LeftButton);
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(PumpLong([&] { return Page(CpEvtMgr_Control::kPageId)->isVisible(); }));
  auto sent = sim->Requests("/json/SetProfileSettings");
  ASSERT_EQ(sent.size(), 1u);
  const Json::Value& b = sent[0]["body_json"];
  EXPECT_EQ(b["index"].asInt(), 4);
  EXPECT_EQ(b["name"].asString(), "Gate \"B\"");
  EXPECT_EQ(b["isEnable"].asInt(), 1);
  EXPECT_EQ(b["dayMask"].asString(), "0x1010001");
  EXPECT_EQ(b["sHr"].asInt() * 100 + b["sMm"].asInt(), 2215);
  EXPECT_EQ(b["eHr"].asInt() * 100 + b["eMm"].asInt(), 2305);
  EXPECT_EQ(b["actionType"].asInt(), 0);
  EXPECT_EQ(b["storage"].asInt(), 1) << "a recording goes to the card the camera has";

  // The new row is listed (the fourth) and switched off and on through its box.
  auto* on = On<QCheckBox>(CpEvtMgr_Control::kPageId, "enable3");
  ASSERT_NE(on, nullptr);
  EXPECT_TRUE(on->isChecked());
  ClickRow("enable3");
  ASSERT_TRUE(Settled());
  sent = sim->Requests("/json/SetProfileAction");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body_json"]["index"].asInt(), 4);
  EXPECT_EQ(sent[0]["body_json"]["action"].asInt(), 0);
  ASSERT_TRUE(PumpLong([&] {
    auto* box = On<QCheckBox>(CpEvtMgr_Control::kPageId, "enable3");
    return box && !box->isChecked();
  }));
  Shot("rules-after-add");
}

TEST_F(EventWindowTest, AnEventActionChosenWithTheKeyboardIsSent) {
  ASSERT_TRUE(Open(CdCameraDetails::kEventAction));
  auto* buffer = On<QComboBox>(CpEvtMgr_Action::kPageId, DlgItemName(CpEvtMgr_Action::kBufferDuration));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->currentIndex(), -1) << "the camera's 10 s is none of the choices";
  buffer->setFocus();
  QTest::keyClick(buffer, Qt::Key_Down);
  QTest::keyClick(buffer, Qt::Key_Down);
  EXPECT_EQ(buffer->currentText().toStdString(), "30 sec(s)");
  QTest::mouseClick(On<QPushButton>(CpEvtMgr_Action::kPageId, DlgItemName(CpEvtMgr_Action::kApply)), Qt::LeftButton);
  ASSERT_TRUE(Settled());
  auto sent = sim->Requests("/json/SetEventActionSettings");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body_json"]["BufferDuration"].asInt(), 30);
  EXPECT_EQ(sent[0]["body_json"]["VideoLength"].asInt(), 30);
  EXPECT_EQ(sim->State()["docs"]["GetEventActionSettings"]["BufferDuration"].asInt(), 30);
}

// A look at each page in each language (the rules with more rows than fit, the editor, the
// action page), for a person to judge: TRELO_SHOT_DIR.
TEST_F(EventWindowTest, EachPageInEachLanguage) {
  sim->Docs(Table(12, 8));
  const std::pair<gui::Language, const char*> languages[] = {
      {gui::Language::English, "en"}, {gui::Language::SimplifiedChinese, "zh_CN"},
      {gui::Language::TraditionalChinese, "zh_TW"}};
  for (auto [language, code] : languages) {
    gui::ScopedLanguage scoped(language);
    details.reset();
    ASSERT_TRUE(Open(CdCameraDetails::kEventControl));
    Shot((std::string("event-rules-") + code).c_str());
    ClickRow("edit3");
    ASSERT_TRUE(PumpLong([&] { return Page(CpEvtMgr_Control_Add::kPageId)->isVisible(); }));
    ASSERT_TRUE(Settled());
    Shot((std::string("rule-editor-") + code).c_str());
    // The menu stays locked for a moment after the click that opened the rules page; a person
    // clicks the entry once it is enabled again.
    QPushButton* action = details->MenuEntry(CdCameraDetails::kEventAction);
    ASSERT_TRUE(PumpLong([&] { return action->isEnabled(); }));
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(PumpLong([&] { return Page(CpEvtMgr_Action::kPageId)->isVisible(); }));
    ASSERT_TRUE(Settled());
    Shot((std::string("event-action-") + code).c_str());
  }
}

}  // namespace
