// The picture buttons, the flat button and the sound toggle, the thin control behaviours (the
// OSD edit's paste paths, the wheel-forwarding combo box, the menu, first-paint focus, points
// and the cursor), and the progress bar, colour and clock fields. Grabs are read pixel by pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ButtonST.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/CtrlSubclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ProgressST.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/cursor.h"
#include "platform/gui/theme.h"
#include "platform/win/messages.h"
#include "platform/win/testing/pump.h"
#include "tests/support/scoped_env.h"

namespace {

using testing_pump::PumpFor;
using testing_pump::PumpUntil;

// The strip is five frames of 100 x 40 side by side, so frame n starts at x = 100 * n. Its order
// must match kFrames, and its size is repeated in the geometry checks below.
constexpr UINT kStrip = 90001;     // 500 x 40: red, green, blue, yellow, magenta frames
constexpr UINT kTile = 90002;      // 4 x 6 cyan
constexpr UINT kNormal = 90003;    // 30 x 20 orange
constexpr UINT kHover = 90004;     // 30 x 20 purple
constexpr UINT kIcon = 90005;      // 16 x 16 white
constexpr UINT kSoftDot = 90006;   // 10 x 10, transparent but for one green pixel
// The index is the number CurrentFrame() gives: 0 at rest, 1 hovered, 2 pressed or checked, 3
// hovered and checked, 4 disabled.
const QColor kFrames[5] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0),
                           QColor(255, 0, 255)};

// grab() has the widget paint itself into a pixmap, so the pixel shows the state at this moment
// and no pending repaint has to be awaited first.
QColor At(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }
// The event goes straight to the widget and the real pointer does not move, so hover tests do not
// depend on where the pointer happens to be.
void Enter(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(w, &e);
}
void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// A 400 x 300 dialog, new for each test and left hidden by SetUp, so that a test can subclass its
// controls and check their geometry before Show(). The dialog is a fixture member: the helper
// objects a test attaches are locals of its body and are destroyed before the widgets they are
// attached to.
class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<QWidget>();
    dialog_->resize(400, 300);
  }
  // The object name built from the id is what SubclassDlgItem is given to find the widget by. The
  // dialog owns the widget. One added after Show() stays hidden, since Qt does not show new
  // children of a visible parent; grab() renders it all the same.
  template <class W>
  W* Add(int id, QRect geometry) {
    auto* w = new W(dialog_.get());
    w->setObjectName(DlgItemName(id));
    w->setGeometry(geometry);
    return w;
  }
  // Waits until the window system has exposed the window, then asks for activation, because
  // setFocus() gives a widget the keyboard focus only in an active window.
  void Show() {
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    dialog_->activateWindow();
  }
  std::unique_ptr<QWidget> dialog_;
};

// ---------------------------------------------------------------- picture buttons

TEST(Pictures, ComposedOnAnOpaqueGround) {
  // Pixel (0, 0) is transparent in the picture and so shows the ground, while (5, 5) is the one
  // green pixel and must come through unchanged.
  const QImage on_white = LoadResourceImageOnColor(kSoftDot, kWhiteGround);
  EXPECT_EQ(on_white.pixelColor(0, 0), QColor(255, 255, 255));  // 0x00FFFFFF is an opaque white fill
  EXPECT_EQ(on_white.pixelColor(0, 0).alpha(), 255);
  EXPECT_EQ(on_white.pixelColor(5, 5), QColor(0, 255, 0));
  // Theme colours are ARGB, but a COLORREF keeps red in its low byte and carries no alpha. The
  // colour is converted on the way in and the result is compared with the ARGB original.
  const QImage on_ground = LoadResourceImageOnColor(kSoftDot, gui::ColorrefFromArgb(gui::theme::kGround));
  EXPECT_EQ(on_ground.pixelColor(1, 1), gui::ToQColorArgb(gui::theme::kGround));
}

TEST_F(Dialog, AdvButtonFramesByState) {
  auto* button = Add<QPushButton>(1, QRect(10, 10, 60, 20));
  CWTLAdvButton adv;
  ASSERT_TRUE(adv.SubclassDlgItem(dialog_.get(), kStrip, 1));
  EXPECT_EQ(button->geometry(), QRect(10, 10, 100, 40));  // one frame, the corner kept
  Show();
  // Each case brings the button into one state from rest. The disabled case presses it first and
  // still expects frame 4, so disabled wins over pressed. setCheckable(true) has to come before
  // setChecked(true), which does nothing on a button that is not checkable.
  struct Case {
    const char* state;
    std::function<void()> make;
    int frame;
  } cases[] = {
      {"normal", [] {}, 0},
      {"hovered", [&] { Enter(button); PumpFor(40); }, 1},
      {"pressed", [&] { adv.SetFrame(true); }, 2},
      {"checked", [&] { button->setCheckable(true); button->setChecked(true); }, 2},
      {"hovered and checked", [&] { button->setCheckable(true); button->setChecked(true); Enter(button); PumpFor(40); }, 3},
      {"disabled", [&] { adv.SetFrame(true); button->setEnabled(false); }, 4},
  };
  // Everything a case may have changed is put back before the next one, so the rows do not depend
  // on their order.
  for (const auto& c : cases) {
    Leave(button);
    adv.SetFrame(false);
    button->setEnabled(true);
    button->setChecked(false);
    button->setCheckable(false);
    c.make();
    EXPECT_EQ(adv.CurrentFrame(), c.frame) << c.state;
    EXPECT_EQ(At(button, 50, 20), kFrames[c.frame]) << c.state;
  }
  // A second subclass changes nothing.
  EXPECT_TRUE(adv.SubclassDlgItem(dialog_.get(), kTile, 1));
  // The call with kTile reported success, yet the strip is still the 500 x 40 one and not the 4 x
  // 6 tile.
  EXPECT_EQ(adv.Strip().size(), QSize(500, 40));
  // The arguments are left, top, right and bottom, not a size: 100 to 200 is frame 1, and (50, 20)
  // is the middle of the copy.
  EXPECT_EQ(adv.CloneImageRect(100, 0, 200, 40).pixelColor(50, 20), kFrames[1]);
  // The right edge 600 lies beyond the strip's 500, and the result is a null image rather than the
  // 50 columns that do exist.
  EXPECT_TRUE(adv.CloneImageRect(450, 0, 600, 40).isNull());
  EXPECT_FALSE(CWTLAdvButton().SubclassDlgItem(dialog_.get(), kStrip, 404));
}

TEST_F(Dialog, AdvButtonScaleLeavesTheWindowAlone) {
  auto* button = Add<QPushButton>(2, QRect(0, 0, 10, 10));
  CWTLAdvButton adv;
  // The scale applies to the drawing only. The button becomes 100 x 40, the unscaled frame,
  // although the frame is painted at 100 * 1.25 = 125 by 40 * 1.25 = 50.
  ASSERT_TRUE(adv.SubclassDlgItem(dialog_.get(), kStrip, 2, kWhiteGround, 1.25f));
  EXPECT_EQ(button->size(), QSize(100, 40));
  button->resize(130, 60);  // the owner makes room for the scaled frame
  Show();
  const QImage grab = button->grab().toImage();
  EXPECT_EQ(grab.pixelColor(120, 45), kFrames[0]);  // drawn 125 x 50
  // Just outside the scaled frame, first to the right of column 124, then below row 49.
  EXPECT_NE(grab.pixelColor(127, 45), kFrames[0]);
  EXPECT_NE(grab.pixelColor(120, 52), kFrames[0]);
}

TEST_F(Dialog, AdvButtonPressedLookEndsWhenDraggedOff) {
  auto* button = Add<QPushButton>(3, QRect(10, 10, 60, 20));
  CWTLAdvButton adv;
  ASSERT_TRUE(adv.SubclassDlgItem(dialog_.get(), kStrip, 3));
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  Show();
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 20));
  EXPECT_TRUE(adv.Pressed());
  // A move event has no button of its own, so the held left button is given in the buttons state
  // instead. (300, 200) is far outside the 100 x 40 button.
  QMouseEvent drag(QEvent::MouseMove, QPointF(300, 200), button->mapToGlobal(QPointF(300, 200)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &drag);
  EXPECT_FALSE(adv.Pressed());
  // The release lands outside the button, so Qt emits no clicked().
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(300, 200));
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(50, 20));
  EXPECT_EQ(clicks, 1);  // the ordinary click still reaches the dialog
  // Detaching also lets go of the strip, so the helper is back to holding no picture.
  adv.Detach();
  EXPECT_FALSE(adv.IsAttached());
  EXPECT_TRUE(adv.Strip().isNull());
}

TEST_F(Dialog, ExtendToggleSurvivesLeavingAndSendsItsCommand) {
  auto* button = Add<QPushButton>(201, QRect(10, 10, 60, 20));
  CWTLAdvButtonExtend toggle;
  ASSERT_TRUE(toggle.SubclassDlgItem(dialog_.get(), kStrip, 201));
  std::vector<std::pair<unsigned, int>> commands;
  QObject::connect(&toggle, &CWTLAdvButtonExtend::Command, [&](unsigned code, int id) { commands.emplace_back(code, id); });
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  Show();
  // One click has two results: the toggle flips and the button's own clicked() is emitted at once,
  // while the Command signal comes only when the event loop runs.
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_TRUE(toggle.IsOn());
  EXPECT_TRUE(commands.empty());  // posted, not sent
  ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); }));
  // The pair is the command code followed by the control's id.
  EXPECT_EQ(commands[0], std::make_pair(15u, 201));
  EXPECT_EQ(clicks, 1);
  Leave(button);
  EXPECT_TRUE(toggle.IsOn());  // the toggle survives leaving
  // An on toggle is drawn with frame 2, the one a pressed or checked picture button uses.
  EXPECT_EQ(At(button, 50, 20), kFrames[2]);
  // Pressed on it, released elsewhere: no toggle.
  QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 20));
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(300, 200));
  EXPECT_TRUE(toggle.IsOn());
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_FALSE(toggle.IsOn());
  // Drawn unscaled on the panel ground.
  button->resize(120, 50);
  // The frame stays 100 x 40 in the 120 x 50 button, so (110, 45) lies beyond it both ways and
  // shows the ground.
  EXPECT_EQ(At(button, 110, 45), gui::ToQColorArgb(gui::theme::kPanel));
}

TEST_F(Dialog, TwoPictureButtonAndPaintedText) {
  auto* button = Add<QPushButton>(4, QRect(5, 5, 10, 10));
  CWTLAdvButtonST st;
  ASSERT_TRUE(st.SubclassDlgItem(dialog_.get(), kNormal, kHover, 4));
  // The size comes from the 30 x 20 picture and the corner stays at (5, 5), so the button ends at
  // x = 35 and y = 25. The corner table further down counts on these edges.
  EXPECT_EQ(button->size(), QSize(30, 20));
  Show();
  EXPECT_EQ(At(button, 15, 10), QColor(255, 128, 0));
  Enter(button);
  // Entering may need a turn of the event loop before it counts as hovered, hence the wait; after
  // Leave() the normal picture is expected without one.
  ASSERT_TRUE(PumpUntil([&] { return st.Hovered(); }));
  EXPECT_EQ(At(button, 15, 10), QColor(128, 0, 255));
  Leave(button);
  EXPECT_EQ(At(button, 15, 10), QColor(255, 128, 0));

  auto* label = Add<QLabel>(1301, QRect(0, 0, 120, 30));
  CWTLTextCtrl text;
  ASSERT_TRUE(text.SubclassDlgItem(dialog_.get(), 1301));
  text.SetText("Save");
  // The value is ARGB: red 81, green 161, blue 255. Read as a COLORREF, red and blue would change
  // places and no pixel would pass the test below.
  text.SetTextColor(0xFF51A1FF);
  const QImage grab = label->grab().toImage();
  int accent = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x) {
      const QColor c = grab.pixelColor(x, y);
      // The limits are wide because the glyph edges are blended with the ground. White fails on
      // red, black on blue, and each match adds 1 to the count.
      accent += c.blue() > 200 && c.red() < 160 && c.green() > 100;  // the accent, or its soft edges
    }
  EXPECT_GT(accent, 20);
  // Corners 0 to 3 are top left, top right, bottom left and bottom right, and the offset (2, 3) is
  // added to them: corner 3 gives (35 + 2, 25 + 3). An unknown corner such as 7 sends the label to
  // (0, 0) without the offset, rather than leaving it where corner 3 put it.
  struct Corner {
    int corner;
    QPoint at;
  } corners[] = {{0, {5 + 2, 5 + 3}}, {1, {35 + 2, 5 + 3}}, {2, {5 + 2, 25 + 3}}, {3, {35 + 2, 25 + 3}}, {7, {0, 0}}};
  for (const auto& c : corners) {
    text.MoveRelativeTo(button, c.corner, 2, 3);
    EXPECT_EQ(label->pos(), c.at) << c.corner;
  }
}

// ---------------------------------------------------------------- the flat button and the sound toggle

TEST_F(Dialog, FlatButtonDoubleClickIsTwoClicks) {
  auto* button = Add<QPushButton>(10, QRect(10, 10, 100, 30));
  button->setText("Apply");
  CButtonST st;
  ASSERT_TRUE(st.SubclassWindow(button));
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  Show();
  // Through the window, as the window system sends it: press, release, then the second press,
  // which Qt hands to the button as a double-click, and release.
  QWindow* window = dialog_->windowHandle();
  const QPoint p = button->mapTo(dialog_.get(), QPoint(50, 15));
  std::vector<QEvent::Type> seen;
  // A local class cannot use the test's local variables, so it is handed a pointer to the list. It
  // returns false so that the button still gets each event.
  struct Spy : QObject {
    std::vector<QEvent::Type>* seen;
    explicit Spy(std::vector<QEvent::Type>* s) : seen(s) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
          e->type() == QEvent::MouseButtonDblClick)
        seen->push_back(e->type());
      return false;
    }
  } spy(&seen);
  // Qt runs the filter installed last first, so the spy sees the events before any filter that was
  // put on the button earlier.
  button->installEventFilter(&spy);
  QTest::mouseDClick(window, Qt::LeftButton, {}, p);
  EXPECT_EQ(seen, (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}));
  // The double-click event has to count as a second press; otherwise a quick second click on the
  // button would be lost.
  EXPECT_EQ(clicks, 2);
}

TEST_F(Dialog, FlatButtonColoursByState) {
  auto* button = Add<QPushButton>(11, QRect(10, 10, 100, 30));
  CButtonST st;
  ASSERT_TRUE(st.SubclassWindow(button));
  // 4 is not a valid colour index and is refused with 3; a stored colour returns 0.
  EXPECT_EQ(st.SetColor(4, RGB(1, 2, 3), true), 3);
  EXPECT_EQ(st.GetColor(CButtonST::kBackOut), gui::ColorrefFromArgb(gui::theme::kFace));
  EXPECT_EQ(st.SetColor(CButtonST::kBackOut, RGB(10, 20, 30), true), 0);
  EXPECT_EQ(st.SetColor(CButtonST::kBackIn, RGB(200, 100, 50), false), 0);
  EXPECT_EQ(st.SetIcon(kIcon, 0), 0);
  // A null picture is refused with 1. The icon is set again afterwards, so the pixel checks do not
  // depend on what the refused call left behind.
  EXPECT_EQ(st.SetIcon(QImage(), QImage()), 1);
  EXPECT_EQ(st.SetIcon(kIcon, 0), 0);
  Show();
  Leave(button);  // wherever the pointer was left by an earlier test
  // The 16 x 16 icon centred in 100 x 30 covers x 42 to 57 and y 7 to 22. (90, 3) is clear of it
  // and shows the background, (50, 15) lies inside it.
  EXPECT_EQ(At(button, 90, 3), QColor(10, 20, 30));      // background at rest
  EXPECT_EQ(At(button, 50, 15), QColor(255, 255, 255));  // the icon, centred without a text
  EXPECT_EQ(At(button, 0, 0), QColor(10, 20, 30));       // no border at rest
  Enter(button);
  EXPECT_TRUE(st.Hovering());
  EXPECT_EQ(At(button, 90, 3), QColor(200, 100, 50));
  EXPECT_EQ(At(button, 0, 0), gui::ToQColorArgb(gui::theme::kBevelLight));      // the border while hovered
  EXPECT_EQ(At(button, 99, 29), gui::ToQColorArgb(gui::theme::kBevelShadow));
  button->setDown(true);
  EXPECT_EQ(At(button, 0, 0), gui::ToQColorArgb(gui::theme::kBevelShadow));     // swapped while pressed
  button->setDown(false);
  Leave(button);
  EXPECT_FALSE(st.Hovering());
  Enter(button);
  // Disabling ends the hover by itself; no Leave event is sent here.
  button->setEnabled(false);
  EXPECT_FALSE(st.Hovering());
  button->setEnabled(true);

  auto* check = Add<QCheckBox>(12, QRect(10, 50, 100, 30));
  check->setText("Motion alarm");
  CButtonST box;
  ASSERT_TRUE(box.SubclassWindow(check));
  EXPECT_TRUE(box.IsCheckBox());
  box.SetColor(CButtonST::kBackIn, RGB(1, 2, 3), false);
  box.SetColor(CButtonST::kBackOut, RGB(4, 5, 6), false);
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(50, 15));
  EXPECT_TRUE(check->isChecked());
  // The pointer is taken off first, so that the colour can come only from the checked state and
  // not from the hover.
  Leave(check);
  EXPECT_EQ(At(check, 90, 3), QColor(1, 2, 3));  // checked looks pressed
}

TEST(SoundToggle, ClicksAndHover) {
  QWidget strip;
  strip.resize(200, 30);
  CBtnSnd sound(&strip);
  // The rectangle covers x 170 to 193 and y 4 to 27, both ends included. The first picture belongs
  // to state 1 and the second to state 2; hovering does not choose between them, it only adds a
  // frame.
  EXPECT_EQ(sound.Load(QRect(170, 4, 24, 24), kNormal, kHover), 1);
  EXPECT_EQ(sound.OnClick(QPoint(180, 10)), 0);  // no sound button yet
  // State 0 means there is no sound button: clicks do nothing and nothing is drawn. A click inside
  // switches between 1 and 2, and OnClick returns the state after the click.
  sound.SetState(1);
  EXPECT_EQ(sound.OnClick(QPoint(180, 10)), 2);
  EXPECT_EQ(sound.OnClick(QPoint(10, 10)), 2);   // outside: unchanged
  // (193, 27) is the last pixel inside the rectangle, so it still counts as a hit.
  EXPECT_EQ(sound.OnClick(QPoint(193, 27)), 1);
  sound.OnMouseMove(QPoint(175, 10));
  EXPECT_EQ(sound.Hover(), 1);
  QImage canvas(200, 30, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  {
    // The painter lives in its own block so that it has finished with the canvas before the pixels
    // are read and before the canvas is filled again.
    QPainter p(&canvas);
    p.setPen(QColor(0, 255, 0));
    sound.Draw(p);
  }
  EXPECT_EQ(canvas.pixelColor(180, 27), QColor(0, 255, 0));  // the hover frame inside the rectangle
  EXPECT_EQ(canvas.pixelColor(180, 28), QColor(0, 0, 0));
  // The 20-row picture starts at y = 2, two rows above the rectangle, and ends at y = 21, so it
  // does not reach the frame row checked at y = 27.
  EXPECT_EQ(canvas.pixelColor(180, 10), QColor(255, 128, 0));  // state 1's picture at (170, 2)
  EXPECT_EQ(canvas.pixelColor(180, 1), QColor(0, 0, 0));
  sound.OnMouseMove(QPoint(5, 5));
  EXPECT_EQ(sound.Hover(), 0);
  sound.SetState(2);
  canvas.fill(Qt::black);
  {
    QPainter p(&canvas);
    sound.Draw(p);
  }
  EXPECT_EQ(canvas.pixelColor(180, 10), QColor(128, 0, 255));
  sound.SetState(0);
  canvas.fill(Qt::black);
  {
    QPainter p(&canvas);
    sound.Draw(p);
  }
  EXPECT_EQ(canvas.pixelColor(180, 10), QColor(0, 0, 0));
}

// ---------------------------------------------------------------- thin behaviours

TEST_F(Dialog, OsdEditAdmitsItsCharactersAndNoPaste) {
  auto* edit = Add<QLineEdit>(1301, QRect(10, 10, 200, 24));
  COsdEdit osd;
  ASSERT_TRUE(osd.SubclassDlgItem(dialog_.get(), 1301));
  Show();
  edit->setFocus();
  // Letters are turned into capitals; digits, '-', ':' and '/' pass; space, '.' and '_' are
  // dropped.
  struct Case {
    const char* typed;
    const char* text;
  } cases[] = {
      {"ab-1:", "AB-1:"},
      {"CAM/02", "CAM/02"},
      {" ._", ""},
      {"z9", "Z9"},
  };
  for (const auto& c : cases) {
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(c.typed));
    EXPECT_EQ(edit->text().toStdString(), c.text) << c.typed;
  }
  edit->clear();
  for (const char* foreign : {"\xc3\xa9", "\xe4\xb8\xad"}) {  // é, and a Han character
    // The key code is 0, so the character can be judged only by the event's text.
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(foreign));
    QApplication::sendEvent(edit, &key);
  }
  EXPECT_EQ(edit->text(), "");
  // Text set by the program is taken as it is. The editing keys must get past the character filter
  // too: Backspace makes GATE into GAT, Home and Delete make it AT.
  edit->setText("GATE");
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), "GAT");
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), "AT");

  // Every way to paste.
  QApplication::clipboard()->setText("pasted");
  // The selection is a second clipboard, on platforms that have one; the middle button pastes from
  // it.
  QApplication::clipboard()->setText("selected", QClipboard::Selection);
  edit->setText("KEEP");
  // The cursor goes to the end with nothing marked, so a paste that got through would lengthen the
  // text and be noticed.
  edit->end(false);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(edit->text(), "KEEP");
  QTest::mouseClick(edit, Qt::MiddleButton, {}, QPoint(20, 12));
  EXPECT_EQ(edit->text(), "KEEP");
  QMimeData mime;
  mime.setText("dropped");
  QDragEnterEvent enter(QPoint(20, 12), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  EXPECT_FALSE(enter.isAccepted());
  // A real drop would not follow a refused drag, so it is sent directly to check that the drop
  // itself is refused as well.
  QDropEvent drop(QPointF(20, 12), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &drop);
  EXPECT_EQ(edit->text(), "KEEP");
  EXPECT_FALSE(edit->acceptDrops());
  // The context menu offers no paste.
  bool menu_checked = false;
  // The timer must be started before the context event is sent: the flag is checked right after
  // sendEvent() returns, so the menu has to be inspected and closed while that call is still
  // running. The flag also fails the test if no menu appears.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu) {
      // Qt gives the paste action of a line edit's standard menu this object name. The count check
      // after it keeps an almost empty menu from passing.
      for (QAction* a : menu->actions()) EXPECT_NE(a->objectName(), "edit-paste");
      EXPECT_GT(menu->actions().size(), 2);
      menu_checked = true;
      menu->close();
    }
  });
  QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(20, 12), edit->mapToGlobal(QPoint(20, 12)));
  QApplication::sendEvent(edit, &context);
  EXPECT_TRUE(menu_checked);
  EXPECT_EQ(edit->text(), "KEEP");
  // An input method commits its text without key events, so the key filter alone would not stop
  // it.
  QInputMethodEvent compose;
  compose.setCommitString("ime");
  QApplication::sendEvent(edit, &compose);
  EXPECT_EQ(edit->text(), "KEEP");
}

TEST_F(Dialog, ComboBoxHandsTheWheelOn) {
  auto* combo = Add<QComboBox>(1203, QRect(10, 10, 100, 24));
  combo->addItems({"a", "b", "c"});
  auto* target = Add<QWidget>(1204, QRect(10, 50, 100, 100));
  int wheels = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* n) : n(n) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Wheel) ++*n;
      return false;
    }
  } counter(&wheels);
  target->installEventFilter(&counter);
  Show();
  combo->setFocus();
  auto wheel = [&] {
    // One notch towards the user. It would move a plain combo box from entry 0 to entry 1, so an
    // index that stays 0 shows that the combo box did not use the wheel itself.
    QWheelEvent e(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(combo, &e);
  };
  CComBox2 forward;
  ASSERT_TRUE(forward.SubclassDlgItem(dialog_.get(), 1203));
  wheel();  // no target: nothing at all
  PumpFor(20);
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(wheels, 0);
  forward.SetWheelTarget(target);
  wheel();
  // The target gets its wheel event by way of the event loop, so the test waits for it instead of
  // checking at once.
  ASSERT_TRUE(PumpUntil([&] { return wheels == 1; }));
  EXPECT_EQ(combo->currentIndex(), 0);
}

TEST_F(Dialog, StaticPaintsNoGroundAndFirstPaintFocus) {
  auto* label = Add<QLabel>(1101, QRect(10, 10, 100, 20));
  label->setAutoFillBackground(true);
  CStatic2 caption;
  ASSERT_TRUE(caption.SubclassDlgItem(dialog_.get(), 1101));
  EXPECT_FALSE(label->autoFillBackground());
  CBtn2 b;
  CEdit2 e;
  EXPECT_FALSE(b.SubclassDlgItem(dialog_.get(), 5555));
  auto* first = Add<QLineEdit>(2001, QRect(10, 40, 100, 20));
  auto* second = Add<QLineEdit>(2002, QRect(10, 70, 100, 20));
  EXPECT_TRUE(e.SubclassDlgItem(dialog_.get(), 2002));
  (void)first;
  CFirstPaintFocus focus;
  // The watch has to be set before Show(), or the first paint it waits for could already be over.
  ASSERT_TRUE(focus.Watch(dialog_.get(), first));
  Show();
  ASSERT_TRUE(PumpUntil([&] { return focus.Done(); }));
  PumpFor(20);
  EXPECT_TRUE(first->hasFocus());
  second->setFocus();
  dialog_->repaint();  // uncovered later: the focus stays where the operator put it
  PumpFor(20);
  EXPECT_TRUE(second->hasFocus());
}

TEST(Menu, CheckedItemByPosition) {
  CPopupMenuHelper menu;
  menu.Create();
  for (int i = 0; i < 4; ++i) menu.AppendItem(1101 + i, QStringLiteral("Layout %1").arg(i));
  // Reads the check marks from the actions themselves, so they are compared with what the menu
  // shows and not with the position the helper remembers.
  auto checked = [&] {
    std::vector<bool> v;
    for (QAction* a : menu.Menu()->actions()) v.push_back(a->isChecked());
    return v;
  };
  menu.CheckItem(0);  // already the checked position: nothing changes
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, false, false}));
  menu.CheckItem(2);
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, true, false}));
  menu.CheckItem(3);
  EXPECT_EQ(checked(), (std::vector<bool>{false, false, false, true}));
  // Clearing also resets the remembered position to 0, so the first item is again the one
  // CheckItem(0) would skip.
  menu.Clear(false);
  EXPECT_EQ(menu.Menu()->actions().size(), 0);
  EXPECT_EQ(menu.CheckedPosition(), 0);
  for (int i = 0; i < 2; ++i) menu.AppendItem(1201 + i, "x");
  // Ticked by hand to agree with the remembered position 0; CheckItem(1) then has a real mark to
  // remove.
  menu.Menu()->actions()[0]->setChecked(true);
  menu.CheckItem(1);  // unchecks position 0 first
  EXPECT_EQ(checked(), (std::vector<bool>{false, true}));

  // A chosen item reaches the owner as WM_COMMAND.
  QWidget owner;
  std::vector<WPARAM> commands;
  HWND h = win::CreateObjectWindow(&owner, [&](MSG& m) -> LRESULT {
    if (m.message == WM_COMMAND) commands.push_back(m.wParam);
    return 0;
  });
  // ShowAt returns while the menu is still open, which lets the test trigger an item itself. The
  // command then arrives through the owner's message queue.
  menu.ShowAt(100, 100, h);
  ASSERT_TRUE(menu.Menu()->isVisible());
  menu.Menu()->actions()[1]->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !commands.empty(); }));
  // The low word of WM_COMMAND's wParam is the item id: 1201 + 1 for the second item.
  EXPECT_EQ(LOWORD(commands[0]), 1202u);
  menu.Menu()->close();
  menu.Destroy();
  EXPECT_EQ(menu.Menu(), nullptr);
}

TEST(Points, ClampedIntoTheNearestWorkArea) {
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  // Only x is returned. The right screen covers x 1280 to 2303 and y 200 to 967. For (1200, 900)
  // the left screen is 101 rows away (900 - 799) and the right one 80 columns (1280 - 1200), so x
  // becomes 1280.
  struct Case {
    int x, y, expected;
  } cases[] = {
      {100, 100, 100},      // on the left screen
      {1500, 900, 1500},    // on the right screen
      {-300, 400, 0},       // left of every screen: the nearest one's left edge
      {1200, 900, 1280},    // below the left screen, nearer to the right one: its left edge
      {2500, 500, 2303},    // right of everything: the right screen's last column
  };
  for (const auto& c : cases) EXPECT_EQ(ClampPointToWorkArea(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(Cursor, ClipsRecordedOffscreen) {
  QWidget live;
  live.setGeometry(200, 100, 640, 360);
  live.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&live));
  ClipCursorToWindow(&live);
  // Checked with ASSERT because the next line dereferences the result, which is empty while no
  // clip is set.
  ASSERT_TRUE(gui::ConfinedCursorRect());
  EXPECT_EQ(*gui::ConfinedCursorRect(), QRect(live.mapToGlobal(QPoint(0, 0)), QSize(640, 360)));
  ClipCursorToRect(QRect(10, 20, 30, 40));
  EXPECT_EQ(*gui::ConfinedCursorRect(), QRect(10, 20, 30, 40));
  // The clip belongs to no single window, so the test leaves it released for those that follow.
  ReleaseCursorClip();
  EXPECT_FALSE(gui::ConfinedCursorRect());
}

// ---------------------------------------------------------------- progress, colour and clock fields

TEST_F(Dialog, ProgressPercentAndFill) {
  // A one-pixel border leaves 200 x 20 inside, so half of the range fills 100 columns.
  auto* bar = Add<QProgressBar>(205, QRect(10, 10, 202, 22));
  CProgressBarCtrlST progress;
  ASSERT_TRUE(progress.SubclassWindow(bar));
  Show();
  // Before a picture is set the filled part is the plain bar.
  progress.SetPos(50);
  EXPECT_EQ(At(bar, 20, 5), gui::ToQColorArgb(gui::theme::kAccentDeep));
  EXPECT_EQ(At(bar, 190, 5), gui::ToQColorArgb(gui::theme::kField));
  EXPECT_EQ(progress.SetBitmap(kTile, true), 0);
  EXPECT_EQ(progress.SetBitmap(QImage(), true), 0);  // a null picture changes nothing
  // Positions outside the range are clamped: 150 of 0..100 counts as 100 percent, -5 as 0. A range
  // of -50..50 at 0 is half full. A full bar fills 199 of the 200 columns, and an empty range
  // counts as a span of 1, which keeps the division defined.
  struct Case {
    int lower, upper, pos, percent, filled;
  } cases[] = {
      {0, 100, 0, 0, 0},       {0, 100, 50, 50, 100},    {0, 100, 150, 100, 199}, {0, 100, -5, 0, 0},
      {0, 200, 50, 25, 50},    {-50, 50, 0, 50, 100},    {100, 200, 150, 50, 100}, {0, 0, 0, 0, 0},
      {0, 3, 1, 33, 66},
  };
  for (const auto& c : cases) {
    progress.SetRange(c.lower, c.upper);
    progress.SetPos(c.pos);
    SCOPED_TRACE(QStringLiteral("%1..%2 at %3").arg(c.lower).arg(c.upper).arg(c.pos).toStdString());
    EXPECT_GE(progress.Span(), 1);
    EXPECT_EQ(progress.Percent(), c.percent);
    const QRect filled = progress.FilledRect(QRect(1, 1, 200, 20), false);
    EXPECT_EQ(filled.width(), c.filled);
    const QImage grab = bar->grab().toImage();
    // The fill starts at x = 1, so column 2 belongs to it only when at least two columns are
    // filled.
    if (c.filled > 2) {  // the tile
      EXPECT_EQ(grab.pixelColor(2, 1), QColor(0, 255, 255));
    }
    // The first column after the fill must still be the field colour. For the full bar that is x =
    // 200, the last column inside the border.
    EXPECT_EQ(grab.pixelColor(1 + c.filled, 1), gui::ToQColorArgb(gui::theme::kField));
  }
  progress.SetRange(0, 0);
  EXPECT_EQ(progress.Span(), 1);
  progress.SetRange(0, 100);
  // The 1 was set by the table's last row and is still there after both range changes; a new last
  // row changes this expected value.
  EXPECT_EQ(progress.SetPos(150), 1);    // the previous position
  EXPECT_EQ(progress.Position(), 100);
  EXPECT_EQ(progress.SetPos(10), 100);
  EXPECT_EQ(progress.SetStep(5), 10);
  // The step is kept in 16 bits: 70000 is stored as 70000 - 65536 = 4464, and the next call
  // returns that.
  EXPECT_EQ(progress.SetStep(70000), 5);
  EXPECT_EQ(progress.SetStep(1), static_cast<int16_t>(70000));
  // Vertical bars fill from the bottom.
  const QRect up = progress.FilledRect(QRect(1, 1, 20, 200), true);
  EXPECT_EQ(up, QRect(1, 201 - 20, 20, 20));
}

TEST_F(Dialog, ColourField) {
  auto* label = Add<QLabel>(206, QRect(10, 10, 40, 20));
  CSbColor swatch(RGB(0x51, 0xA1, 0xFF));
  ASSERT_TRUE(swatch.SubclassWindow(label));
  Show();
  EXPECT_EQ(At(label, 0, 0), QColor(0x51, 0xA1, 0xFF));
  // The first and the last pixel both have the colour, so the swatch fills the whole label without
  // a border.
  EXPECT_EQ(At(label, 39, 19), QColor(0x51, 0xA1, 0xFF));
}

TEST_F(Dialog, ClockFieldUnderUtc) {
  // Declared before the clock, so the zone is set before any time is converted and is restored
  // only after the clock is gone.
  const testsupport::ScopedZone utc("UTC");
  auto* label = Add<QLabel>(207, QRect(10, 10, 200, 20));
  CSbTimer clock;
  ASSERT_TRUE(clock.Attach(label));
  Show();
  // The third field is the day of the week. It is 0 here, although this date was a Friday, and the
  // clock shows the right date regardless.
  SYSTEMTIME t{2024, 5, 0, 17, 13, 5, 58, 0};
  EXPECT_EQ(clock.SetTime(t), 1);
  EXPECT_EQ(label->text(), "2024/05/17 13:05:58");
  // Two ticks from 13:05:58 carry into the minute; the 4 s limit leaves room for late timers.
  ASSERT_TRUE(PumpUntil([&] { return label->text() == "2024/05/17 13:06:00"; }, 4000));  // a second a second
  // A time before 1970 is stored as 0 rather than as a negative value, and the clock runs on from
  // there.
  SYSTEMTIME old{1899, 12, 0, 31, 23, 59, 59, 0};
  clock.SetTime(old);
  EXPECT_EQ(clock.Time(), 0);
  EXPECT_EQ(label->text(), "1970/01/01 00:00:00");
  ASSERT_TRUE(PumpUntil([&] { return label->text() == "1970/01/01 00:00:01"; }, 3000));
  clock.Stop();
  // Longer than one tick, so a timer that was still running would have changed the text.
  PumpFor(1200);
  EXPECT_EQ(label->text(), "1970/01/01 00:00:01");
}

}  // namespace
