// GUI objects in a real Qt window (offscreen): clicks through QTest, events posted
// to the window, the clock and the gauges, the managers' object tables.
#include <gtest/gtest.h>
#include <sched.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/PageRegistry.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/net/sysload.h"
#include "tests/support/test_support.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/e2e_probe.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/gui/text.h"

namespace {

using layout_test::App;
using layout_test::Pump;
using layout_test::PumpUntil;

struct Posted {
  int32_t id, code;
  bool duringRelease;
};

// A window with one manager and a few objects of the test's choice.
class TestWindow : public CkaGuiWindow<QWidget>, public CkaGuiMgrBase {
 public:
  TestWindow() : CkaGuiWindow<QWidget>(this) { resize(400, 300); }
  ~TestWindow() override { ResetObjects(); }
  int32_t CreateObjects(const RECT& area) override {
    area_ = area;
    button.Init(InitFor(7, RECT{10, 10, 60, 60}, kGuiKindButton, kGuiFlagContent | kGuiFlagInput));
    button.SetContentEnabled(true);
    AddObject(&button);
    flash.Init(InitFor(9, RECT{100, 10, 150, 60}, kGuiKindFlashButton, kGuiFlagContent | kGuiFlagInput));
    flash.SetContentEnabled(true);
    AddObject(&flash);
    return 1;
  }
  CkaGuiBtn button;
  CkaGuiBtn flash;
  std::vector<Posted> posted;
  bool inRelease = false;

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    inRelease = true;
    CkaGuiWindow<QWidget>::mouseReleaseEvent(e);
    // Anything posted must still be waiting when the handler returns.
    inRelease = false;
  }
  void OnGuiObjEvent(int32_t id, int32_t code, LPARAM) override { posted.push_back({id, code, inRelease}); }
};

// Shows the window with the pointer over the object at `at`, once the object hears it there.
void ShowPointingAt(TestWindow& w, const CkaGuiBtn& object, QPoint at) {
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::mouseMove(&w, at);
  ASSERT_TRUE(PumpUntil([&] { return (object.State() & kGuiStateHovered) != 0; }, 2000));
}

TEST(GuiObjects, AClickedButtonPostsItsEventAfterTheClickHandlerReturned) {
  App();
  TestWindow w;
  ASSERT_NO_FATAL_FAILURE(ShowPointingAt(w, w.button, QPoint(30, 30)));
  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_TRUE(w.posted.empty()) << "the event was handled inside the mouse handler";
  ASSERT_TRUE(PumpUntil([&] { return w.posted.size() == 1; }, 2000));
  EXPECT_EQ(w.posted[0].id, 7);
  EXPECT_EQ(w.posted[0].code, kGuiEventOn);
  EXPECT_FALSE(w.posted[0].duringRelease);
  EXPECT_EQ(w.button.IsChecked(), 1);

  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  ASSERT_TRUE(PumpUntil([&] { return w.posted.size() == 2; }, 2000));
  EXPECT_EQ(w.posted[1].code, kGuiEventOff);
  EXPECT_EQ(w.button.IsChecked(), 0);

  // Without input the button takes no hover and raises nothing.
  w.button.EnableInput(false);
  QTest::mouseMove(&w, QPoint(200, 200));
  QTest::mouseMove(&w, QPoint(30, 30));
  QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  Pump(100);
  EXPECT_EQ(w.posted.size(), 2u);
}

// A window opened over the button takes the pointer (the button hears it leave) and, once closed
// with Esc, resets its tool button; the pointer is back without a move (it never moved, or a
// touch screen tapped). The next click, and each after it, answers all the same.
TEST(GuiObjects, AClickWithoutAMoveAfterAWindowClosedOverTheButtonAnswers) {
  App();
  TestWindow w;
  ASSERT_NO_FATAL_FAILURE(ShowPointingAt(w, w.button, QPoint(30, 30)));
  const QPointF at(30, 30);
  const auto click = [&] {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, w.mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(&w, &e);
    }
  };
  for (int round = 0; round < 3; ++round) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&w, &leave);
    w.button.ResetState(false);
    ASSERT_TRUE((w.button.State() & (kGuiStateHovered | kGuiStateChecked)) == 0);
    click();
    ASSERT_TRUE(PumpUntil([&] { return w.posted.size() == size_t(round + 1); }, 2000)) << "round " << round;
    EXPECT_EQ(w.posted.back().id, 7);
    EXPECT_EQ(w.posted.back().code, kGuiEventOn);
  }
  // A click away from the button, the same way, raises nothing.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&w, &leave);
  w.button.ResetState(false);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(300, 250), w.mapToGlobal(QPointF(300, 250)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
  }
  Pump(100);  // what a click would post arrives within a turn; nothing may
  EXPECT_EQ(w.posted.size(), 3u);
  EXPECT_TRUE((w.button.State() & kGuiStateHovered) == 0);
}

TEST(GuiObjects, AFlashButtonGrowsFourTimesAndIsUncheckedOnTheFifthTick) {
  App();
  TestWindow w;
  ASSERT_NO_FATAL_FAILURE(ShowPointingAt(w, w.flash, QPoint(120, 30)));
  const RECT before = w.flash.ImageRect();
  w.flash.OnLButtonUp(POINT{120, 30});
  EXPECT_EQ(w.flash.IsChecked(), 1);
  for (int tick = 1; tick <= 4; ++tick) {
    EXPECT_EQ(w.flash.OnAnimate(), 0) << tick;
    EXPECT_EQ(w.flash.ImageRect(), Inflate(before, 2 * tick)) << tick;
  }
  EXPECT_EQ(w.flash.OnAnimate(), 1);
  EXPECT_EQ(w.flash.ImageRect(), before);
  EXPECT_EQ(w.flash.IsChecked(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !w.posted.empty(); }, 2000));
  EXPECT_EQ(w.posted[0].code, kGuiEventOn) << "a flash button raises On on each click";
}

TEST(GuiObjects, BaseOperationsAsTheTableSays) {
  CkaGuiBtn a;
  a.Init(GuiObjInit{nullptr, 5, RECT{10, 10, 20, 20}, kGuiKindButton, 0});
  EXPECT_EQ(a.FrameRect(), (RECT{6, 6, 24, 24}));
  EXPECT_EQ(a.ImageRect(), (RECT{10, 10, 20, 20}));
  EXPECT_EQ(a.TextFormat(), kTextSingleLine | kTextVCenter | kTextCenter);
  EXPECT_NE(a.State() & kGuiStateContentHidden, 0) << "without kGuiFlagContent the content starts hidden";
  a.SetText(u"Caption", u"Tip");
  EXPECT_EQ(a.GetText(0), nullptr) << "no text while the content is hidden";
  a.ShowContent(true);
  EXPECT_EQ(std::u16string(a.GetText(0)), u"Caption");
  EXPECT_EQ(std::u16string(a.GetText(1)), u"Tip");
  EXPECT_EQ(a.SetChecked(true), 1);
  EXPECT_EQ(a.SetChecked(true), 0);
  EXPECT_EQ(a.FireEvent(kGuiEventOn, 0, 0), 0) << "no sinks: 0";

  CkaGuiBtn item, tight;
  item.Init(GuiObjInit{nullptr, 6, RECT{0, 0, 10, 10}, kGuiKindMenuItem, kGuiFlagTextRight});
  tight.Init(GuiObjInit{nullptr, 7, RECT{0, 0, 10, 10}, kGuiKindButton, kGuiFlagNoMargin | kGuiFlagTextLeft});
  EXPECT_EQ(item.FrameRect(), (RECT{0, 0, 10, 10}));
  EXPECT_EQ(tight.FrameRect(), (RECT{0, 0, 10, 10}));
  EXPECT_EQ(item.TextFormat(), kTextSingleLine | kTextVCenter | kTextRight);
  EXPECT_EQ(tight.TextFormat(), kTextSingleLine | kTextVCenter);

  struct Sink : __ikaGuiEvent {
    int32_t OnGuiEvent(int32_t id, int32_t code, int32_t, int32_t) override { return id * 100 + code; }
  } s1, s2;
  EXPECT_EQ(a.AddSink(&s1), 1);
  EXPECT_EQ(a.AddSink(&s1), 0);
  EXPECT_EQ(a.AddSink(&s2), 1);
  EXPECT_EQ(a.FindSink(&s2), 1);
  EXPECT_EQ(a.FireEventAs(9, kGuiEventOff, 0, 0), 903) << "the last sink's answer";
  EXPECT_EQ(a.RemoveSink(&s1), 1);
  EXPECT_EQ(a.RemoveSink(&s1), 0);

  a.SetChecked(true);
  a.SetHovered(true);
  a.ResetState(true);
  EXPECT_EQ(a.State() & (kGuiStateHovered | kGuiStateChecked), kGuiStateChecked);
  a.ResetState(false);
  EXPECT_EQ(a.State() & (kGuiStateHovered | kGuiStateChecked), 0);
  a.FitImage(RECT{0, 0, 100, 50}, 40, 80);
  EXPECT_EQ(a.ImageRect(), (RECT{30, 0, 70, 50})) << "centred when smaller, filling when larger";
  EXPECT_EQ(a.SavedImageRect(), a.ImageRect());
}

TEST(GuiObjects, StartTimerUsesTheObjectTimerPattern) {
  App();
  TestWindow w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // A manager answers ids below the pattern with 0 and reaches no object.
  EXPECT_EQ(w.OnTimer(0x00123456), 0);
  EXPECT_EQ(w.OnTimer(0xFF000007), 1);
  EXPECT_EQ(w.button.StartTimer(0x123456, 20), 1);
  ::KillTimer(w.Handle(), 0xFF123456);
}

TEST(GuiObjects, TheClockShowsTheTimeAndTheDateFromTheStringTable) {
  App();
  gui::SetLanguage(gui::Language::English);
  CkaGuiTime::SetClock([] {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_wday = 1;
    t.tm_hour = 9;
    t.tm_min = 5;
    return t;
  });
  CkaGuiTime clock;
  clock.Init(nullptr, kGuiFlagContent, 0, 0, 120, 40, 0, nullptr);
  EXPECT_EQ(clock.OnTimer(), 1);
  EXPECT_EQ(text::Utf16ToUtf8(clock.TimeText()), "09:05");
  EXPECT_EQ(text::Utf16ToUtf8(clock.DateText()), "Mon, JAN 05");
  EXPECT_EQ(clock.OnTimer(), 0) << "the same minute changes nothing";

  struct Case {
    int wday, mon, mday;
    const char* date;
  } cases[] = {{0, 11, 31, "Sun, DEC 31"}, {6, 6, 4, "Sat, JUL 04"}, {3, 1, 29, "Wed, FEB 29"}};
  int minute = 10;
  for (const Case& c : cases) {
    CkaGuiTime::SetClock([c, minute] {
      std::tm t{};
      t.tm_wday = c.wday;
      t.tm_mon = c.mon;
      t.tm_mday = c.mday;
      t.tm_hour = 23;
      t.tm_min = minute;
      return t;
    });
    ++minute;
    clock.OnTimer();
    EXPECT_EQ(text::Utf16ToUtf8(clock.DateText()), c.date);
  }
  // The date follows the language of the texts.
  gui::SetLanguage(gui::Language::SimplifiedChinese);
  CkaGuiTime::SetClock([] {
    std::tm t{};
    t.tm_wday = 3;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_min = 59;
    return t;
  });
  clock.OnTimer();
  EXPECT_NE(text::Utf16ToUtf8(clock.DateText()), "Wed, FEB 29");
  gui::SetLanguage(gui::Language::English);
}

// The date sits inside its plate with room above the plate's accent line, in every language
// (the Chinese glyphs reach lower than Latin capitals).
TEST(GuiObjects, TheDateClearsThePlatesLine) {
  App();
  CkaGuiTime::SetClock([] {
    std::tm t{};
    t.tm_wday = 3, t.tm_mon = 8, t.tm_mday = 30, t.tm_hour = 23, t.tm_min = 58;
    return t;
  });
  for (const layout_test::LanguageCase& l : layout_test::kLanguages) {
    SCOPED_TRACE(l.tag);
    gui::ScopedLanguage language(l.language);
    CGuiLogo logo;
    logo.Init(nullptr, 1004, RECT{0, 10, 320, 210}, kGuiFlagContent);
    CkaGuiTime* clock = logo.AddTime(10, 110, kGuiFlagContent, pic::kClockPlate, u"PNG");
    ASSERT_NE(clock, nullptr);
    clock->OnTimer();
    QImage shown(160, 200, QImage::Format_RGB32);
    shown.fill(gui::ToQColorArgb(gui::theme::kGround));
    {
      QPainter p(&shown);
      ASSERT_EQ(clock->Paint(&p), 1);
    }
    if (const char* dir = std::getenv("TRELO_SHOTS_DIR"))
      shown.save(QString("%1/clock-%2.png").arg(dir).arg(l.tag));
    // The line: the rows mostly of a blue a text never has. The text: white-ish pixels.
    int lineTop = -1, textBottom = -1, textOnOrBelowLine = 0;
    for (int y = 110; y < shown.height(); ++y) {
      int blue = 0, text = 0;
      for (int x = 12; x < 136; ++x) {
        const QColor c = shown.pixelColor(x, y);
        blue += c.blue() - c.red() > 60;
        text += qGray(c.rgb()) > 150 && c.blue() - c.red() < 30;
      }
      if (lineTop < 0 && blue > 80) lineTop = y;
      if (text > 0) {
        if (lineTop < 0) textBottom = y;
        else textOnOrBelowLine += text;
      }
    }
    ASSERT_GT(lineTop, 0) << "the plate's line";
    ASSERT_GT(textBottom, 0) << "the date";
    EXPECT_GE(lineTop - textBottom, 3) << "the date's lowest row " << textBottom << ", the line at " << lineTop;
    EXPECT_EQ(textOnOrBelowLine, 0);
  }
}

TEST(GuiObjects, TheLoadGaugeTurnsRedAbove65) {
  App();
  struct Case {
    double load;
    COLORREF colour;
    const char* text;
  } cases[] = {{65.00, 0xFCA200, "65.00"}, {65.01, 0x0000FF, "65.01"}, {12.34, 0xFCA200, "12.34"}};
  for (const Case& c : cases) {
    CGuiLogo logo;
    logo.SetLoadSource([&c] { return std::optional<double>(c.load); });
    logo.Refresh();
    EXPECT_EQ(logo.LoadColour(), c.colour) << c.load;
    EXPECT_EQ(text::Utf16ToUtf8(logo.LoadText()), c.text);
  }
}

// Before its first reading the load gauge reads "--.--" in front of its unit, never a lone "%"
// (the first reading of the machine has nothing to compare with), as does the free space before
// it is read; a reading replaces it, a missing reading later keeps the last.
TEST(GuiObjects, TheGaugesReadNotYetKnownUntilTheirFirstReading) {
  App();
  std::vector<std::optional<double>> readings;
  size_t next = 0;
  CGuiLogo logo;
  logo.Init(nullptr, 1004, RECT{0, 10, 320, 210}, kGuiFlagContent);
  EXPECT_EQ(text::Utf16ToUtf8(logo.DiskText()), "--.--") << "the free space before it is read";
  logo.SetLoadSource([&] { return next < readings.size() ? readings[next++] : std::nullopt; });
  // The load figure's box, left of the "%" that stands at x 250.
  const QRect box(150, 124, 100, 40);
  auto figurePixels = [&] {
    QImage shown(320, 220, QImage::Format_RGB32);
    shown.fill(Qt::black);
    {
      QPainter p(&shown);
      EXPECT_EQ(logo.Paint(&p), 1);
    }
    const QRgb ink = gui::ToQColor(logo.LoadColour()).rgb();
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) n += shown.pixel(x, y) == ink;
    return n;
  };
  struct Step {
    std::optional<double> reading;
    const char* load;
  } steps[] = {{std::nullopt, "--.--"}, {12.34, "12.34"}, {std::nullopt, "12.34"}, {70.5, "70.50"}};
  for (const Step& step : steps) {
    readings.push_back(step.reading);
    logo.Refresh();
    EXPECT_EQ(text::Utf16ToUtf8(logo.LoadText()), step.load);
    EXPECT_GT(figurePixels(), 20) << step.load << ": the box before the unit is drawn";
  }
}

// The gauge reads the whole machine, which other work shares in a test run: it is compared with
// a reading of /proc/stat taken at the same moments, and its rise under stress-ng is asked for only
// when the machine, and the processors the test may run on, were quiet before.
TEST(GuiObjects, TheProcessorGaugeRisesUnderLoad) {
  if (!testsupport::OnPath("stress-ng")) GTEST_SKIP() << "stress-ng missing";
  App();
  CGuiLogo logo;
  logo.SetDiskPath(u"/");
  net::ProcessorLoad reference;
  cpu_set_t mine;
  const bool pinned = sched_getaffinity(0, sizeof mine, &mine) == 0;
  // The processors this test may run on (own) or may not (the others): what other work does on
  // the others moves the whole machine's figure by itself, and where it already kept the own ones
  // busy, stress-ng has nothing left to add.
  auto timesOf = [&](bool own) {
    net::ProcessorLoad::Times sum;
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);) {
      int cpu = -1;
      if (std::sscanf(line.c_str(), "cpu%d ", &cpu) != 1 || (pinned && CPU_ISSET(cpu, &mine)) != own) continue;
      net::ProcessorLoad::Times t;
      if (!net::ProcessorLoad::ParseStat("cpu " + line.substr(line.find(' ') + 1), &t)) continue;
      sum.busy += t.busy;
      sum.total += t.total;
    }
    return sum;
  };
  auto percent = [](const net::ProcessorLoad::Times& a, const net::ProcessorLoad::Times& b) {
    return b.total > a.total ? 100.0 * double(b.busy - a.busy) / double(b.total - a.total) : 0.0;
  };
  auto refresh = [&] {
    logo.Refresh();
    return reference.Sample().value_or(-1.0);
  };
  auto othersTimes = [&] { return timesOf(false); };
  refresh();
  const auto others0 = othersTimes();
  const auto own0 = timesOf(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double quiet = refresh();
  const auto others1 = othersTimes();
  const double ownQuiet = percent(own0, timesOf(true));
  const float idle = logo.LoadValue();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::thread load([cores] {
    testsupport::RunProcess({"stress-ng", "--cpu", std::to_string(cores), "--timeout", "3s", "--quiet"});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  refresh();
  const auto others2 = othersTimes();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double stressed = refresh();
  const auto others3 = othersTimes();
  const float busy = logo.LoadValue();
  load.join();
  ASSERT_GE(quiet, 0.0);
  ASSERT_GE(stressed, 0.0);
  EXPECT_NEAR(idle, quiet, 10.0) << "the gauge shows what /proc/stat says";
  EXPECT_NEAR(busy, stressed, 10.0) << "the gauge shows what /proc/stat says";
  // stress-ng loads only the processors this test may run on (taskset), a share of the machine's.
  const double share = pinned ? double(CPU_COUNT(&mine)) / cores : 1.0;
  // The rise is asked for only while the rest of the machine kept its pace: where its work
  // fell by as much as stress-ng added here, the whole machine's figure stays where it was.
  const double othersMoved = (1.0 - share) * std::abs(percent(others2, others3) - percent(others0, others1));
  if (quiet < 50.0 && ownQuiet < 50.0 && othersMoved < 5.0 * share) {
    EXPECT_TRUE(busy >= 90.0f || busy > idle + 20.0 * std::min(1.0, share))
        << "idle " << idle << " busy " << busy << " share " << share << " own quiet " << ownQuiet
        << " others moved " << othersMoved;
  }
  EXPECT_FALSE(logo.DiskText().empty()) << "the free space of / is shown";
}

// ---------------------------------------------------------------- managers

template <class Mgr>
class ManagerWindow : public CkaGuiWindow<QWidget>, public Mgr {
 public:
  template <class... A>
  explicit ManagerWindow(A&&... a) : CkaGuiWindow<QWidget>(this), Mgr(std::forward<A>(a)...) {
    resize(1024, 640);
  }
};

TEST(GuiManagers, TheConfigurationMenuHasAccountsOnlyForTheAdministrator) {
  App();
  for (int type : {1, 2}) {
    ManagerWindow<CGuiMgr_Config> w(StandardConfigPages().Menu(), [type] { return type; });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int32_t account = w.menu.IndexOfItem(309);
    const int32_t recording = w.menu.IndexOfItem(310);
    ASSERT_GE(recording, 0);
    EXPECT_EQ(account >= 0, type == 1);
    EXPECT_EQ(w.menu.ItemAt(static_cast<size_t>(recording))->GetRect().top, type == 1 ? 240 : 202);
    // System heads the list and is the only way to its page: it takes clicks like the others.
    EXPECT_NE(w.menu.ItemAt(0)->Flags() & kGuiFlagInput, 0u) << "System opens its page";
    EXPECT_EQ(w.SelectMenuItem(999), 0);
    EXPECT_EQ(w.SelectMenuItem(301), 1);
    EXPECT_EQ(w.menu.ItemAt(0)->IsChecked(), 1);
    EXPECT_EQ(w.SelectMenuItem(302), 1);
    EXPECT_EQ(w.menu.ItemAt(static_cast<size_t>(w.menu.IndexOfItem(302)))->IsChecked(), 1);
    EXPECT_EQ(w.SelectMenuItem(303), 1);
    EXPECT_EQ(w.menu.ItemAt(static_cast<size_t>(w.menu.IndexOfItem(302)))->IsChecked(), 0);
    EXPECT_EQ(w.closeButton.Id(), 103);
    EXPECT_EQ(w.closeButton.ImageRect(), (RECT{1024 - 42, 6, 1024 - 14, 34}));
  }
}

// The test probe (platform/gui/e2e_probe.h) finds the menu's entries by id only when asked for.
TEST(GuiManagers, TheTestProbeSeesTheMenuEntriesOnlyWhenAskedFor) {
  App();
  qunsetenv(gui::kE2eProbeVariable);
  {
    ManagerWindow<CGuiMgr_Config> w(StandardConfigPages().Menu(), [] { return 2; });
    EXPECT_EQ(w.findChild<QObject*>(gui::kE2ePartsName), nullptr) << "nothing of the probe without the variable";
  }
  qputenv(gui::kE2eProbeVariable, "/nowhere/probe");
  ManagerWindow<CGuiMgr_Config> w(StandardConfigPages().Menu(), [] { return 2; });
  qunsetenv(gui::kE2eProbeVariable);
  w.move(30, 20);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const int32_t recording = w.menu.IndexOfItem(310);
  ASSERT_GE(recording, 0);
  const RECT r = w.menu.ItemAt(static_cast<size_t>(recording))->GetRect();
  const QPoint at = w.mapToGlobal(QPoint(r.left, r.top));
  EXPECT_EQ(gui::E2eProbe::Answer("where obj310"),
            QString("ok %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(r.right - r.left).arg(r.bottom - r.top));
  // An operator's menu has no Account entry; a hidden entry is hidden.
  EXPECT_EQ(gui::E2eProbe::Answer("where obj309"), "error missing obj309");
  w.menu.ItemAt(static_cast<size_t>(recording))->Show(false);
  EXPECT_EQ(gui::E2eProbe::Answer("where obj310"), "error hidden obj310");
  EXPECT_TRUE(gui::E2eProbe::Answer("where obj103").startsWith("ok ")) << "the close button";
}

TEST(GuiManagers, CameraCapabilitiesShowAndStackTheEntries) {
  App();
  ManagerWindow<CGuiMgr_CameraDetails> w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto top = [&](int32_t id) { return w.menu.ItemAt(static_cast<size_t>(w.menu.IndexOfItem(id)))->GetRect().top; };
  auto shown = [&](int32_t id) { return !w.menu.ItemAt(static_cast<size_t>(w.menu.IndexOfItem(id)))->Hidden(); };
  EXPECT_EQ(top(301), 54);
  EXPECT_EQ(top(302), 122) << "Media (group) at 94, Display (sub-entry) 28 below";
  CameraCapsRecord caps;
  caps.supportsEvents = 1;
  caps.motion = 1;
  w.ApplyCameraCaps(caps);
  EXPECT_FALSE(shown(302));
  EXPECT_FALSE(shown(306));
  EXPECT_TRUE(shown(309));
  EXPECT_FALSE(shown(310));
  EXPECT_TRUE(shown(315));
  // 301 54, Media 94, Video 122, Image 150, Privacy 178, Event Management 218, Event Control 246, Motion 274.
  EXPECT_EQ(top(303), 122);
  EXPECT_EQ(top(309), 274);
  caps = CameraCapsRecord{};
  caps.audio2 = 1;
  w.ApplyCameraCaps(caps);
  EXPECT_TRUE(shown(306));
  for (int32_t id : {307, 308, 312, 314, 315, 316, 317}) EXPECT_FALSE(shown(id)) << id;
}

TEST(GuiManagers, TheMainManagerCreatesOnceAndRoutesItsTimers) {
  App();
  ManagerWindow<CGuiMgr_Main> w;
  EXPECT_EQ(w.CreateObjects(RECT{0, 0, 100, 100}), 1);
  EXPECT_EQ(w.CreateObjects(RECT{0, 0, 200, 200}), 0) << "a second call only re-lays";
  EXPECT_EQ(w.Objects().size(), 4u);
  EXPECT_EQ(w.OnTimer(601), 0);
  EXPECT_EQ(w.OnTimer(kTimerGuiObjBase | 601), 1);
}

TEST(GuiManagers, ARadioPanelIgnoresAClickOnItsSelectedChild) {
  App();
  TestWindow host;
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  CkaGuiPanel panel;
  panel.Init(GuiObjInit{&host, 50, RECT{0, 100, 300, 200}, kGuiKindContainer,
                        kGuiFlagContent | kGuiFlagInput | kGuiFlagRadio});
  panel.SetContentEnabled(true);
  panel.AddButton(101, kGuiKindButton, RECT{10, 10, 60, 60}, kGuiFlagContent | kGuiFlagInput, nullptr, 0, 0, 0, u"1",
                  nullptr);
  panel.AddButton(102, kGuiKindButton, RECT{80, 10, 130, 60}, kGuiFlagContent | kGuiFlagInput, nullptr, 0, 0, 0,
                  u"4", nullptr);
  const POINT first{20, 120}, second{100, 120};
  panel.OnMouseMove(first);
  panel.OnLButtonUp(first);
  EXPECT_EQ(panel.SelectedChild(), 0);
  EXPECT_EQ(panel.Child(0)->IsChecked(), 1);
  panel.OnMouseMove(first);
  panel.OnLButtonUp(first);
  EXPECT_EQ(panel.Child(0)->IsChecked(), 1) << "the selected child was clicked again";
  panel.OnMouseMove(second);
  panel.OnLButtonUp(second);
  EXPECT_EQ(panel.SelectedChild(), 1);
  EXPECT_EQ(panel.Child(0)->IsChecked(), 0);
  EXPECT_EQ(panel.HoverLabel(), nullptr) << "a selection clears the label";
  panel.OnMouseMove(POINT{101, 121});
  ASSERT_NE(panel.HoverLabel(), nullptr);
  EXPECT_EQ(std::u16string(panel.HoverLabel()), u"4");

  // SetRect moves every child by the panel's displacement.
  const RECT c0 = panel.Child(0)->GetRect();
  panel.SetRect(RECT{20, 130, 320, 230});
  EXPECT_EQ(panel.Child(0)->GetRect(), OffsetRect(c0, 20, 30));
}

TEST(GuiManagers, AClickLockReplaysTheLastMoveAfterItsTime) {
  App();
  TestWindow host;
  int64_t now = 5'000'000;  // ms
  CkaGuiPanel::SetClock([&] { return now; });
  CkaGuiPanel panel;
  panel.Init(GuiObjInit{&host, 50, RECT{0, 100, 300, 200}, kGuiKindContainer, kGuiFlagContent | kGuiFlagInput});
  panel.SetContentEnabled(true);
  panel.SetClickLock(1);
  panel.AddButton(101, kGuiKindButton, RECT{10, 10, 60, 60}, kGuiFlagContent | kGuiFlagInput, nullptr, 0, 0, 0, u"a",
                  nullptr);
  panel.OnMouseMove(POINT{20, 120});
  panel.OnLButtonUp(POINT{20, 120});
  panel.OnMouseMove(POINT{250, 190});  // remembered, not applied
  EXPECT_EQ(panel.HoveredChild(), 0);
  now += 999;
  panel.OnTimer();
  EXPECT_EQ(panel.HoveredChild(), 0) << "999 ms are within the lock";
  EXPECT_EQ(panel.OnLButtonUp(POINT{20, 120}), 0) << "a click within the lock is not taken";
  now += 1;
  panel.OnTimer();
  EXPECT_EQ(panel.HoveredChild(), -1) << "the remembered move was applied once the second was over";
  CkaGuiPanel::SetClock(nullptr);
}

}  // namespace
