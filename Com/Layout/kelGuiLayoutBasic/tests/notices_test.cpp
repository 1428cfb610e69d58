// The message strip, balloon messages and the full-screen hint (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/BalloonMsg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/PressEscHint.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/registry/registry.h"

namespace {

using layout_test::App;
using layout_test::Pump;
using layout_test::PumpUntil;

// Placeholders take the arguments left to right and as text, so %d accepts u"3" just as %s does.
// With too few arguments the leftover placeholder stays as written: "%s %s" with one argument
// gives "only %s". A doubled %% becomes one percent sign, while an unknown %x and a percent sign
// at the end of the text are kept unchanged.
TEST(MessageStrip, CatalogueTextsTakeTheirArgumentsInOrder) {
  struct Case {
    const char16_t* format;
    std::initializer_list<std::u16string> args;
    const char16_t* expected;
  } cases[] = {
      {u"Change record folder to %s", {u"/srv/rec"}, u"Change record folder to /srv/rec"},
      {u"%s: %d of %d", {u"Cam", u"3", u"9"}, u"Cam: 3 of 9"},
      {u"Start overwrite at %d %%.", {u"80"}, u"Start overwrite at 80 %."},
      {u"%s %s", {u"only"}, u"only %s"},
      {u"no format %x", {u"a"}, u"no format %x"},
      {u"100%", {}, u"100%"},
  };
  // Compared as UTF-8 so that a failing case prints as readable text.
  for (const Case& c : cases)
    EXPECT_EQ(text::Utf16ToUtf8(FormatCatalogueText(c.format, c.args)), text::Utf16ToUtf8(c.expected));
}

TEST(MessageStrip, TheGradientFillsInsideTheRectangleRowByRow) {
  QImage image(12, 9, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before any pixel is read back.
    QPainter p(&image);
    // A COLORREF holds blue in the high byte and red in the low one, so 0x0000F0 is red 240 and
    // reads back as qRgb(240, 0, 0).
    const COLORREF stops[3] = {0x000000, 0xF0F0F0, 0x0000F0};  // black, light grey, red
    FillVerticalGradient(&p, RECT{0, 0, 12, 9}, stops, 3, false, 0.4);
  }
  // Inner height 7: two segments of 3 rows, one row left over in the last stop.
  struct Row {
    // The rectangle is 9 high and loses one row at the top and bottom, leaving rows 1 to 7. Each
    // segment covers 7 / 2 = 3 rows, so a channel moves 240 / 3 = 80 per row: rows 1 to 3 give 0,
    // 80, 160. Row 4 starts the second segment at 240, where red stays and green and blue fall by
    // 80. Row 7 is the leftover row and gets the last stop unchanged.
    int y;
    QRgb colour;
  } rows[] = {{1, qRgb(0, 0, 0)},       {2, qRgb(80, 80, 80)},   {3, qRgb(160, 160, 160)},
              {4, qRgb(240, 240, 240)}, {5, qRgb(240, 160, 160)}, {6, qRgb(240, 80, 80)},
              {7, qRgb(240, 0, 0)}};
  for (const Row& r : rows) EXPECT_EQ(image.pixel(5, r.y), r.colour) << "row " << r.y;
  // The outermost pixel on every side must keep the white background: columns 0 and 11 here, rows
  // 0 and 8 below.
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(image.pixel(0, y), qRgb(255, 255, 255)) << "left edge " << y;
    EXPECT_EQ(image.pixel(11, y), qRgb(255, 255, 255)) << "right edge " << y;
  }
  EXPECT_EQ(image.pixel(5, 0), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(5, 8), qRgb(255, 255, 255));

  // With a single stop there is no segment to blend, so the image must stay white even in its
  // middle.
  QImage untouched(12, 9, QImage::Format_RGB32);
  untouched.fill(Qt::white);
  QPainter p(&untouched);
  const COLORREF one[1] = {0x000000};
  FillVerticalGradient(&p, RECT{0, 0, 12, 9}, one, 1, false, 0.4);
  // Unlike the painter above, this one shares its scope with the checks, so it is ended by hand
  // before the pixel is read.
  p.end();
  EXPECT_EQ(untouched.pixel(5, 4), qRgb(255, 255, 255)) << "fewer than two stops draw nothing";
}

TEST(MessageStrip, TextBlinksForItsTicksAndThenGoes) {
  App();
  QWidget dialog;
  dialog.resize(400, 60);
  auto* placeholder = new QLabel(&dialog);
  placeholder->setGeometry(10, 20, 380, 30);
  CMsger strip(0xC0C0C0, 0x808080, 0x000000);
  // Attach puts the strip in the placeholder's place: it takes over its parent and its geometry,
  // and hides the placeholder.
  strip.Attach(placeholder);
  EXPECT_EQ(strip.parentWidget(), &dialog);
  EXPECT_EQ(strip.geometry(), QRect(10, 20, 380, 30));
  // The dialog is not shown yet, so isVisible() would be false for every child; isVisibleTo()
  // tells whether the label itself was hidden.
  EXPECT_FALSE(placeholder->isVisibleTo(&dialog));
  dialog.show();

  // The text is set inside the call and can be read before any event runs; clearing it needs the
  // event loop, hence the wait that follows.
  strip.ShowText(u"zero ticks", 0, 0);
  EXPECT_EQ(strip.Text(), u"zero ticks");
  EXPECT_TRUE(PumpUntil([&] { return strip.Text().empty(); }, 1000)) << "0 ticks still show for one tick";
  EXPECT_FALSE(strip.Counting());

  strip.ShowText(u"first", 0, 30);
  // The count has to fall below 30 first, or finding it at 30 after the second text would not
  // prove a restart.
  Pump(350);
  const int32_t left = strip.Countdown();
  EXPECT_LT(left, 30);
  strip.ShowText(u"second", 0, 30);
  EXPECT_EQ(strip.Countdown(), 30) << "a new text restarts the count";
  EXPECT_EQ(strip.Text(), u"second");

  strip.ShowStringId(30003, 0, 30);
  EXPECT_EQ(strip.Text(), gui::LoadStringU16(30003, "kelGuiLayoutBasic"));
  QLineEdit field(u8"Front door");
  // The field's content is worked into string 10038, so the test looks for the content within the
  // text instead of comparing the whole.
  strip.ShowControlText(10038, &field, 30);
  EXPECT_NE(strip.Text().find(u"Front door"), std::u16string::npos) << text::Utf16ToUtf8(strip.Text());
  QLineEdit empty;
  // An empty field leaves the strip as it was, so the previous text with "Front door" is still
  // there.
  strip.ShowControlText(10038, &empty, 30);
  EXPECT_NE(strip.Text().find(u"Front door"), std::u16string::npos) << "an empty field shows nothing new";

  // A text longer than kMaxText is cut to that length. The grab then makes the strip paint the
  // long text once, and checks just that an image comes out.
  strip.ShowText(std::u16string(300, u'x'), 0, 3);
  EXPECT_EQ(strip.Text().size(), CMsger::kMaxText);
  const QImage grab = strip.grab().toImage();
  EXPECT_FALSE(grab.isNull());
}

// The balloon is reached through free functions, so it is state shared by the whole process, and
// each test has to leave none behind.
class BalloonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 300);
    edit_ = new QLineEdit(window_.get());
    edit_->setGeometry(20, 20, 200, 30);
    window_->show();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a window
    // that did not appear.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    edit_->setFocus();
  }
  // Runs before the members are destroyed, so the balloon goes while the edit and the window it
  // was shown for still exist.
  void TearDown() override { XBalloonMsgHide(); }

  HWND ShowOn(int timeout = 0) {
    return XBalloonMsgShow(BalloonText::Id(40100), BalloonText::Text(u"The camera is not reachable."), edit_,
                           window_.get(), kBalloonInfo, true, timeout, nullptr, true);
  }
  // Declared first, so it is constructed before the window and destroyed after it.
  reg::ScopedTempRoot registry_;
  // Owned by window_ as its Qt child; it must not be deleted here.
  QLineEdit* edit_ = nullptr;
  std::unique_ptr<QWidget> window_;
};

TEST_F(BalloonTest, ShiftKeepsItAndALetterClosesItAndStillTypes) {
  ASSERT_NE(ShowOn(), nullptr);
  ASSERT_NE(XBalloonMsgWindow(), nullptr);
  EXPECT_TRUE(XBalloonMsgWindow()->isVisible());
  EXPECT_TRUE(XBalloonMsgIsBalloon());
  // Shaped as drawn, so that no window manager paints its corners black.
  const QWidget* balloon = XBalloonMsgWindow();
  // Qt returns an empty region for a widget without a mask. The isEmpty check therefore comes
  // first: without it, an unshaped square window would pass the corner check.
  const QRegion shape = balloon->mask();
  EXPECT_FALSE(shape.isEmpty());
  EXPECT_FALSE(shape.contains(QPoint(balloon->width() - 1, balloon->height() - 1))) << "a square corner";
  EXPECT_TRUE(shape.contains(QPoint(balloon->width() / 2, balloon->height() / 2)));
  QTest::keyClick(edit_, Qt::Key_Shift);
  // Gives a delayed close time to happen, so that finding the balloon afterwards means something.
  Pump(50);
  EXPECT_NE(XBalloonMsgWindow(), nullptr);
  // The key does both things: it closes the balloon and still reaches the edit, whose text becomes
  // "a".
  QTest::keyClick(edit_, Qt::Key_A);
  EXPECT_TRUE(PumpUntil([] { return XBalloonMsgWindow() == nullptr; }, 1000));
  EXPECT_EQ(edit_->text(), "a");

  // Escape closes it and is used up.
  ASSERT_NE(ShowOn(), nullptr);
  // Checked without pumping events: Escape has to close the balloon within the key press itself.
  QTest::keyClick(edit_, Qt::Key_Escape);
  EXPECT_EQ(XBalloonMsgWindow(), nullptr);
  // A click anywhere closes it.
  ASSERT_NE(ShowOn(), nullptr);
  // The point lies outside the edit, which covers x 20 to 219 and y 20 to 49, so the click need
  // not hit the control the balloon belongs to.
  QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
  EXPECT_TRUE(PumpUntil([] { return XBalloonMsgWindow() == nullptr; }, 1000));
}

TEST_F(BalloonTest, ItGoesAfterItsTimeAndAPlainTipSitsAtTheBottomLeft) {
  // A timeout of 1 must outlast the first 500 ms and be over within the 1500 ms after that.
  ASSERT_NE(ShowOn(1), nullptr);
  Pump(500);
  EXPECT_NE(XBalloonMsgWindow(), nullptr);
  EXPECT_TRUE(PumpUntil([] { return XBalloonMsgWindow() == nullptr; }, 1500));

  auto key = reg::Key::Create(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");
  // A balloon was already shown in this test, so the setting has to take effect on the next show
  // and not just on the first one.
  key->SetDword("EnableBalloonTips", 0);
  ASSERT_NE(ShowOn(), nullptr);
  EXPECT_FALSE(XBalloonMsgIsBalloon());
  // The tip starts on the edit's last pixel row, not below it: with a height of 30 that is local y
  // 29, at the left edge.
  EXPECT_EQ(XBalloonMsgWindow()->pos(), edit_->mapToGlobal(QPoint(0, edit_->height() - 1)));

  EXPECT_EQ(XBalloonMsgShow(BalloonText::None(), BalloonText::Text(u""), edit_, window_.get(), 0, true, 0, nullptr, true),
            nullptr)
      << "an empty text shows nothing";
  // Here the text is fine but there is no control to attach to, which gives null as well.
  EXPECT_EQ(XBalloonMsgShow(BalloonText::None(), BalloonText::Text(u"x"), nullptr, window_.get(), 0, true, 0, nullptr, true),
            nullptr);
}

TEST_F(BalloonTest, ABalloonTipShowsOncePerObject) {
  CBalloonTip tip;
  tip.Init(window_.get(), 10, kBalloonInfo, true);
  tip.Show(3, 0, u" CH03 - Gate ", u"10.0.0.3", POINT{100, 100});
  QWidget* first = XBalloonMsgWindow();
  ASSERT_NE(first, nullptr);
  // The point differs but the numbers 3 and 0 are the same, so the call keeps the window that is
  // up; the position plays no part in telling objects apart.
  tip.Show(3, 0, u" CH03 - Gate ", u"10.0.0.3", POINT{120, 100});
  EXPECT_EQ(XBalloonMsgWindow(), first) << "the same object showed again";
  tip.Show(4, 0, u" CH04 - Yard ", u"10.0.0.4", POINT{120, 100});
  EXPECT_NE(XBalloonMsgWindow(), first);
  // Hide drops the remembered object together with the window.
  tip.Hide();
  EXPECT_EQ(XBalloonMsgWindow(), nullptr);
  EXPECT_FALSE(tip.HasKey());
}

TEST(PressEscHint, ShowsForItsTimeAndEscapeHidesIt) {
  App();
  QWidget live;
  live.resize(640, 480);
  live.show();
  CCdzShowPressEsc hint(&live);
  // The label is found by its object name, so renaming it in the hint breaks this test.
  auto* label = hint.findChild<QLabel*>(QStringLiteral("ctl-1"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), gui::LoadString(5001, "kelGuiLayoutBasic"));
  // The second argument is the time in milliseconds; 300 must run out well within the 1500
  // allowed.
  hint.Show(5, 300);
  EXPECT_TRUE(hint.isVisible());
  EXPECT_TRUE(PumpUntil([&] { return !hint.isVisible(); }, 1500));
  hint.Show(5, 3000);
  // The hint has 3000 ms left and no events are pumped afterwards, so it is the key that hides it
  // and not the timer.
  QTest::keyClick(&hint, Qt::Key_Escape);
  EXPECT_FALSE(hint.isVisible());
  hint.Show(5, 3000);
  // A first argument of 0 takes down a hint that is still showing, whatever time is given with it.
  hint.Show(0, 3000);
  EXPECT_FALSE(hint.isVisible());
}

}  // namespace
