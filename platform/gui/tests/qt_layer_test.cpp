// The Qt layer the windows are built on: work and messages from other threads, client timer ids,
// registered messages, fonts, keys, cursor confinement (recorded offscreen) and the defaults.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gui/color_qt.h"
#include "platform/gui/cursor.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/digits_validator.h"
#include "platform/gui/fonts.h"
#include "platform/gui/keys.h"
#include "platform/gui/string_table.h"
#include "platform/gui/style.h"
#include "platform/gui/testing/edit_window.h"
#include "platform/gui/theme.h"
#include "platform/win/gui_thread.h"
#include "platform/win/messages.h"
#include "platform/win/testing/pump.h"
#include "platform/win/window.h"

namespace {

using testing_pump::PumpFor;
using testing_pump::PumpUntil;

// Asks Qt itself, so the tests do not rely on win::IsGuiThread to check the same layer.
bool OnGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// ---------------------------------------------------------------- threads

TEST(GuiThread, WorkFromWorkersRunsOnTheGuiThreadInOrder) {
  EXPECT_TRUE(win::IsGuiThread());
  std::vector<int> ran;
  // Starts as true, so the check below passes only if the worker really asked and got false.
  std::atomic<bool> worker_saw_gui{true};
  std::thread worker([&] {
    worker_saw_gui = win::IsGuiThread();
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(win::RunOnGui([&ran, i] {
        EXPECT_TRUE(OnGuiThread());
        // The vector needs no lock: the queued work fills it on the GUI thread, the same thread
        // that reads it below.
        ran.push_back(i);
      }));
  });
  // The GUI thread does not pump while it waits here, so RunOnGui has to return without waiting
  // for its work; otherwise both threads would block each other.
  worker.join();
  EXPECT_FALSE(worker_saw_gui);
  ASSERT_TRUE(PumpUntil([&] { return ran.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);

  // Called on the GUI thread it still goes through the queue, never inside the caller.
  bool inside = true, done = false;
  // Run inside the call, the work would still see inside as true and leave done false, and the
  // wait below would time out.
  win::RunOnGui([&] { done = !inside; });
  inside = false;
  ASSERT_TRUE(PumpUntil([&] { return done; }));
}

TEST(GuiThread, WorkForAContextThatWentIsDropped) {
  auto* context = new QObject;
  int runs = 0;
  std::thread worker([&] {
    win::RunOnGui(context, [&] { ++runs; });
    win::RunOnGui(context, [&] { ++runs; });
  });
  worker.join();
  // The worker has finished, so both pieces of work are queued by now, and none has run because
  // nothing was pumped. Deleting the context at this point is what has to drop them.
  delete context;
  // Time for work that wrongly outlived its context to run; it would raise the count.
  PumpFor(50);
  EXPECT_EQ(runs, 0);
}

TEST(GuiThread, APostToAWidgetsHandleFromAWorkerArrivesOnTheGuiThread) {
  QWidget widget;
  std::vector<std::pair<UINT, WPARAM>> got;
  // The handler runs while the GUI thread pumps, so it can fill the vector without a lock.
  HWND h = win::CreateObjectWindow(&widget, [&](MSG& m) -> LRESULT {
    EXPECT_TRUE(OnGuiThread());
    got.emplace_back(m.message, m.wParam);
    return 0;
  });
  const UINT select = RegisterWindowMessageW(u"WM_POST_SELECT");
  std::thread worker([&] {
    EXPECT_TRUE(PostMessageW(h, select, 4, 0));
    // The low word is 1000 and the high word 90, packed as 0x005A03E8; the checks below take them
    // apart again.
    EXPECT_TRUE(PostMessageW(h, WM_COMMAND, MAKEWPARAM(1000, 90), 0));
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0], std::make_pair(select, WPARAM(4)));
  EXPECT_EQ(got[1].first, WM_COMMAND);
  EXPECT_EQ(LOWORD(got[1].second), 1000u);
  EXPECT_EQ(HIWORD(got[1].second), 90u);
}

// ---------------------------------------------------------------- timers

TEST(ClientTimers, AnIdSetTwiceIsOneTimer) {
  QWidget widget;
  int fired = 0;
  // Declared before the handler, which captures it by reference and needs the handle to stop the
  // timer.
  HWND h = nullptr;
  h = win::CreateObjectWindow(&widget, [&](MSG& m) -> LRESULT {
    if (m.message == WM_TIMER && m.wParam == 42) {
      ++fired;
      KillTimer(h, 42);  // a second timer under the same id would fire on
    }
    return 0;
  });
  SetTimer(h, 42, 30, nullptr);
  SetTimer(h, 42, 30, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return fired > 0; }));
  // More than six periods of 30 ms, enough for a second timer under this id to show itself.
  PumpFor(200);
  EXPECT_EQ(fired, 1);
}

TEST(ClientTimers, SettingARunningIdAgainRestartsItsPeriod) {
  QWidget widget;
  QElapsedTimer clock;
  qint64 fired_at = -1;
  HWND h = win::CreateObjectWindow(&widget, [&](MSG& m) -> LRESULT {
    // Keeps the first firing alone, as the timer repeats until it is killed.
    if (m.message == WM_TIMER && fired_at < 0) fired_at = clock.elapsed();
    return 0;
  });
  clock.start();
  SetTimer(h, 9, 400, nullptr);
  PumpFor(250);
  // If the timer had already fired, setting it again would prove nothing about a running one.
  ASSERT_LT(fired_at, 0);
  const qint64 reset_at = clock.elapsed();
  SetTimer(h, 9, 400, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return fired_at >= 0; }));
  KillTimer(h, 9);
  // Qt's coarse timers may fire up to 5 % early, never a whole period early.
  EXPECT_GE(fired_at - reset_at, 370);
}

// ---------------------------------------------------------------- messages

TEST(Messages, RegisteredByNameOneValueEach) {
  const UINT select = RegisterWindowMessageW(u"WM_POST_SELECT");
  const UINT screen = RegisterWindowMessageA("WM_SCREEN_CHANGED");
  // Registered messages live in the range 0xC000 to 0xFFFF, clear of the fixed numbers and of
  // those counted from WM_USER.
  EXPECT_GE(select, 0xC000u);
  EXPECT_LE(select, 0xFFFFu);
  EXPECT_NE(select, screen);
  EXPECT_EQ(RegisterWindowMessageA("wm_post_select"), select);  // names compare without case
  std::atomic<UINT> from_worker{0};
  // The names are shared by all threads: a worker that registers the same name must get the same
  // number, or its posts would not be recognised.
  std::thread([&] { from_worker = RegisterWindowMessageW(u"WM_POST_SELECT"); }).join();
  EXPECT_EQ(from_worker.load(), select);
  // The spelling of the first registration is kept, although the name was asked for in lower case
  // since.
  EXPECT_EQ(win::RegisteredMessageName(select), u"WM_POST_SELECT");
  // Zero means that no message was registered; an empty name and a null one both give it.
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
  // Fixed numbers keep the values the client was written with.
  EXPECT_EQ(WM_COMMAND, 0x0111u);
  EXPECT_EQ(WM_KEYDOWN, 0x0100u);
  EXPECT_EQ(WM_MOUSEWHEEL, 0x020Au);
  EXPECT_EQ(WM_USER + 12, 0x040Cu);
  // 201 is 0xC9 in the low word and 15 is 0x0F in the high word.
  EXPECT_EQ(MAKEWPARAM(201, 15), WPARAM(0x000F00C9));
}

// ---------------------------------------------------------------- fonts

TEST(Fonts, EveryWindowsFamilyMapsToAnInstalledFont) {
  const QStringList installed = QFontDatabase::families();
  for (const auto& alias : gui::FontTable()) {
    SCOPED_TRACE(alias.windows_family);
    EXPECT_TRUE(installed.contains(QString::fromLatin1(alias.installed_family))) << alias.installed_family;
    QFont f = gui::ClientFont(QString::fromLatin1(alias.windows_family), 10.0);
    // QFontInfo tells the font that is really used. QFont::family() would just repeat the name
    // asked for, even with that font missing.
    EXPECT_EQ(QFontInfo(f).family(), QString::fromLatin1(alias.installed_family));
  }
  // Names match without regard to case. One outside the table comes back unchanged, as the unknown
  // face below does.
  EXPECT_EQ(gui::InstalledFamily("segoe ui symbol"), "DejaVu Sans");
  EXPECT_EQ(gui::InstalledFamily("Tahoma"), "DejaVu Sans");
  EXPECT_EQ(gui::InstalledFamily("Times New Roman"), "Liberation Serif");
  EXPECT_EQ(gui::InstalledFamily("Unknown Face"), "Unknown Face");
  EXPECT_TRUE(installed.contains(QString::fromLatin1(gui::CjkFamily())));
  // Through Qt's substitutions too, once the table is installed.
  gui::InstallFontTable();
  // These fonts are made by QFont directly and not by ClientFont, so the mapping has to come from
  // the substitutions just installed.
  EXPECT_EQ(QFontInfo(QFont("Arial")).family(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(QFont("Segoe UI Symbol")).family(), "DejaVu Sans");
}

TEST(Fonts, ChineseTextFallsBackToTheCjkFont) {
  // A Latin font has no Han glyphs; the client font falls back, so the text has real width.
  QFont f = gui::ClientFont("Arial", 10.0);
  QFontMetrics m(f);
  const QString zh = QString::fromUtf8("\xe5\xbd\x95\xe5\x83\x8f");  // 录像
  EXPECT_GT(m.horizontalAdvance(zh), m.horizontalAdvance(QStringLiteral("ii")));
  QFontMetrics cjk(QFont(QString::fromLatin1(gui::CjkFamily()), 10));
  // 0x5F55 is the first of the two characters measured above.
  EXPECT_TRUE(cjk.inFontUcs4(0x5F55));
}

TEST(Fonts, PixelSizedFontsKeepTheFamilyTableAndTheFallback) {
  const QFont f = gui::ClientFont("Arial", gui::Pixels{28}, QFont::Bold);
  // A QFont sized in points reports -1 here, so this also shows that gui::Pixels chose the pixel
  // form.
  EXPECT_EQ(f.pixelSize(), 28);
  EXPECT_EQ(f.weight(), QFont::Bold);
  EXPECT_EQ(QFontInfo(f).family(), "Liberation Sans");
  // The order matters: Latin letters come from the first family, and the second is asked for what
  // the first lacks.
  EXPECT_EQ(f.families(), QStringList({"Liberation Sans", QString::fromLatin1(gui::CjkFamily())}));
  // A face outside the table is asked for by its own name, still with the fallback.
  EXPECT_EQ(gui::ClientFont("Liberation Serif", gui::Pixels{12}).families().first(), "Liberation Serif");
}

// ---------------------------------------------------------------- keys

TEST(Keys, VirtualKeysAndKeystrokeFlags) {
  // The flags are laid out as in a Windows key message: repeat count in bits 0 to 15, scan code in
  // 16 to 23, bit 24 for an extended key, 29 for Alt, 30 for a key that was already down, 31 for a
  // release. F11 has scan code 0x57, so a press is 0x00570001, a repeat 0x40570001 and a release
  // 0xC0570001. Left on the keypad differs from the arrow key by bit 24 alone.
  struct Case {
    QEvent::Type type;
    // A shifted character stands for the key it is typed with: the exclamation mark gives the code
    // and scan code of the 1 key.
    int key;
    Qt::KeyboardModifiers mods;
    bool repeat;
    UINT vk;
    LPARAM flags;
  } cases[] = {
      {QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, false, 0x7A, 0x00570001},
      {QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier, false, 0x7A, LPARAM(0xC0570001u)},
      {QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, true, 0x7A, 0x40570001},
      {QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, false, 'A', 0x001E0001},
      {QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, false, '0', 0x000B0001},
      {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, false, VK_ESCAPE, 0x00010001},
      {QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, false, VK_LEFT, 0x014B0001},
      {QEvent::KeyPress, Qt::Key_Left, Qt::KeypadModifier, false, VK_LEFT, 0x004B0001},
      {QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, false, VK_NUMPAD0 + 5, 0x004C0001},
      {QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, false, VK_RETURN, 0x011C0001},
      {QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier, false, VK_F4, 0x203E0001},
      {QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, false, '1', 0x00020001},
      {QEvent::KeyPress, Qt::Key_Minus, Qt::NoModifier, false, VK_OEM_MINUS, 0x000C0001},
      {QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, false, 0, 0x00000001},
  };
  for (const auto& c : cases) {
    // The event carries no text, so key, modifiers, type and the repeat mark have to be enough for
    // both results.
    QKeyEvent e(c.type, c.key, c.mods, QString(), c.repeat);
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    EXPECT_EQ(gui::VirtualKey(e), c.vk);
    EXPECT_EQ(gui::KeystrokeFlags(e), c.flags) << std::hex << gui::KeystrokeFlags(e);
  }
}

class KeyHookTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use the window and the
  // field without checking them.
  void SetUp() override { ASSERT_TRUE(w_.Ready()); }
  struct Seen {
    UINT message, vk;
    LPARAM flags;
  };
  // Must stay ahead of the two references below: members are set up in the order of their
  // declaration, and those refer to parts of this one.
  testing_gui::EditWindow w_;
  std::unique_ptr<QWidget>& window_ = w_.window;
  QLineEdit*& edit_ = w_.edit;
};

TEST_F(KeyHookTest, SeesEachKeyOnceBeforeTheWidgets) {
  std::vector<Seen> seen;
  gui::KeyHook hook([&](UINT m, UINT vk, LPARAM f) {
    seen.push_back({m, vk, f});
    // False lets the key go on to the widgets; true would swallow it, as the next test shows.
    return false;
  });
  // Keys go to the window, as from the window system, and reach the line edit through Qt's own
  // delivery.
  QWindow* w = window_->windowHandle();
  QTest::keyClick(w, Qt::Key_X);
  QTest::keyClick(w, Qt::Key_F11);
  ASSERT_EQ(seen.size(), 4u);  // the line edit and its parents pass the event on: still seen once
  EXPECT_EQ(seen[0].message, WM_KEYDOWN);
  EXPECT_EQ(seen[0].vk, UINT('X'));
  EXPECT_EQ(seen[1].message, WM_KEYUP);
  EXPECT_EQ(seen[1].flags & 0xC0000000, LPARAM(0xC0000000u));
  EXPECT_EQ(seen[2].vk, VK_F11);
  // The top byte holds the state bits. A first press has none of them set, and F11 is not an
  // extended key.
  EXPECT_EQ(seen[2].flags >> 24, 0);
  EXPECT_EQ(seen[3].flags >> 24, 0xC0);
  EXPECT_EQ(edit_->text(), "x");  // not handled: the widget got it
  // A held key under X11: press, then release and press pairs marked as repeats, then the
  // release. Listeners see the first press, the repeated presses (bit 30 set) and the last release.
  seen.clear();
  QTest::keyPress(w, Qt::Key_Y);
  for (int i = 0; i < 2; ++i) {
    // Built by hand to carry the repeat mark, which QTest's key helpers do not set.
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Y, Qt::NoModifier, QString("y"), true);
    QCoreApplication::sendEvent(w, &up);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QString("y"), true);
    QCoreApplication::sendEvent(w, &down);
  }
  QTest::keyRelease(w, Qt::Key_Y);
  // Six events went in: a press, two marked pairs and a release. The two releases marked as
  // repeats are left out, which leaves four.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].flags >> 24, 0x00);
  EXPECT_EQ(seen[1].flags >> 24, 0x40);
  EXPECT_EQ(seen[2].flags >> 24, 0x40);
  EXPECT_EQ(seen[3].flags >> 24, 0xC0);
}

TEST_F(KeyHookTest, AHandledKeyIsSwallowedAndNoShortcutFires) {
  int shortcut_fired = 0;
  QShortcut shortcut(QKeySequence(Qt::Key_F11), window_.get());
  QObject::connect(&shortcut, &QShortcut::activated, [&] { ++shortcut_fired; });
  std::vector<Seen> seen;
  {
    gui::KeyHook hook([&](UINT m, UINT vk, LPARAM f) {
      seen.push_back({m, vk, f});
      // Decides by key alone, so the release is swallowed along with its press.
      return vk == VK_F11 || vk == 'Q';
    });
    QTest::keyClick(window_->windowHandle(), Qt::Key_Q);
    QTest::keyClick(window_->windowHandle(), Qt::Key_F11);
  }
  EXPECT_EQ(edit_->text(), "");
  EXPECT_EQ(shortcut_fired, 0);
  // Swallowed keys are still reported: press and release of Q and of F11.
  EXPECT_EQ(seen.size(), 4u);
  // The hook gone, the shortcut works again.
  QTest::keyClick(window_->windowHandle(), Qt::Key_F11);
  EXPECT_EQ(shortcut_fired, 1);
}

// ---------------------------------------------------------------- cursor confinement

TEST(Cursor, RecordedOffscreenAndReleased) {
  EXPECT_FALSE(gui::CursorConfinementEnforced());
  // The recorded rectangle belongs to the whole process, so one left by an earlier test is cleared
  // first.
  gui::ReleaseCursor();
  EXPECT_FALSE(gui::ConfinedCursorRect());
  // True although nothing is enforced offscreen: the request counts as taken once it is recorded.
  EXPECT_TRUE(gui::ConfineCursor(QRect(100, 50, 320, 240)));
  ASSERT_TRUE(gui::ConfinedCursorRect());
  EXPECT_EQ(*gui::ConfinedCursorRect(), QRect(100, 50, 320, 240));
  EXPECT_TRUE(gui::ConfineCursor(QRect()));  // empty: released
  EXPECT_FALSE(gui::ConfinedCursorRect());
}

// ---------------------------------------------------------------- defaults

TEST(Defaults, AComboBoxWithoutFocusLeavesTheWheelToItsParent) {
  gui::ApplyClientDefaults(*qApp);
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* other = new QLineEdit;
  auto* combo = new QComboBox;
  combo->addItems({"one", "two", "three"});
  layout->addWidget(other);
  layout->addWidget(combo);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // A widget has the focus only in the active window; without this the hasFocus check further down
  // could fail.
  page.activateWindow();
  other->setFocus();
  // Returns whether the combo box took the wheel. (Qt hands an event that the combo box left
  // unaccepted to its parent when it comes from the window system.)
  auto wheel = [&](int delta) {
    QPointF at(combo->width() / 2.0, combo->height() / 2.0);
    // A delta of -120 is one notch down, which moves a combo box to its next entry.
    QWheelEvent e(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(combo, &e);
    return e.isAccepted();
  };
  EXPECT_FALSE(wheel(-120));
  EXPECT_EQ(combo->currentIndex(), 0);
  combo->setFocus();
  ASSERT_TRUE(combo->hasFocus());
  // The same notch as before, now with the focus: accepted, and the index goes from 0 to 1.
  EXPECT_TRUE(wheel(-120));
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(qApp->style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, combo), 0);
  // Text fields show their frame on the dark ground, the accent while focused.
  other->setFocus();
  // Half way down the left edge the column at x = 0 is frame and nothing else; a rounded corner
  // could show the ground.
  const int mid = other->height() / 2;
  EXPECT_EQ(other->grab().toImage().pixelColor(0, mid), gui::ToQColorArgb(gui::theme::kAccent));
  combo->setFocus();
  EXPECT_EQ(other->grab().toImage().pixelColor(0, mid), gui::ToQColorArgb(gui::theme::kFrame));
  // The look: the client's palette.
  EXPECT_EQ(qApp->palette().color(QPalette::Window), gui::ToQColorArgb(gui::theme::kGround));
  EXPECT_EQ(qApp->palette().color(QPalette::Highlight), gui::ToQColorArgb(gui::theme::kHighlight));
}

// Radio buttons and check boxes stand out of the dark ground (Fusion's own frame is a shade
// darker than the window and all but vanishes there), and a chosen one carries the accent.
TEST(Defaults, ChoicesShowOnTheDarkGround) {
  gui::ApplyClientDefaults(*qApp);
  QWidget page;
  page.resize(260, 120);
  page.setAutoFillBackground(true);
  auto* radioOff = new QRadioButton("Off", &page);
  auto* radioOn = new QRadioButton("On", &page);
  auto* boxOff = new QCheckBox("Off", &page);
  auto* boxOn = new QCheckBox("On", &page);
  radioOff->setGeometry(10, 10, 100, 24);
  radioOn->setGeometry(130, 10, 100, 24);
  boxOff->setGeometry(10, 50, 100, 24);
  boxOn->setGeometry(130, 50, 100, 24);
  radioOn->setChecked(true);
  boxOn->setChecked(true);
  // None has the focus (a focused one wears the accent frame).
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(radioOff), static_cast<QAbstractButton*>(radioOn),
                             static_cast<QAbstractButton*>(boxOff), static_cast<QAbstractButton*>(boxOn)})
    b->setFocusPolicy(Qt::NoFocus);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const QColor ground = gui::ToQColorArgb(gui::theme::kGround);
  const QColor accent = gui::ToQColorArgb(gui::theme::kAccent);
  // The indicator's square at the left of the control: its most contrasting pixel against the
  // ground, and how many pixels are the accent.
  auto look = [&](QAbstractButton* b, int* accents) {
    // Filled from the button itself, so the style works out the indicator's place for its real
    // size and state.
    QStyleOptionButton o;
    o.initFrom(b);
    const QRect r = b->style()->subElementRect(
        qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &o, b);
    const QImage img = b->grab().toImage();
    int contrast = 0;
    *accents = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = img.pixelColor(x, y);
        // Compares brightness on a scale of 0 to 255 and keeps the largest distance found, in
        // either direction.
        contrast = std::max(contrast, std::abs(qGray(c.rgb()) - qGray(ground.rgb())));
        // Smoothed edges mix the accent with its surroundings, so each channel may be off by up to
        // 15 and the pixel still counts.
        if (std::abs(c.red() - accent.red()) < 16 && std::abs(c.green() - accent.green()) < 16 &&
            std::abs(c.blue() - accent.blue()) < 16)
          ++*accents;
      }
    return contrast;
  };
  struct Case {
    QAbstractButton* button;
    bool chosen;
  } cases[] = {{radioOff, false}, {radioOn, true}, {boxOff, false}, {boxOn, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button->metaObject()->className() + std::string(c.chosen ? " on" : " off"));
    int accents = 0;
    EXPECT_GE(look(c.button, &accents), 40) << "the indicator vanishes on the ground";
    // Checked both ways: an indicator that shows the accent without being chosen is as wrong as a
    // chosen one without it.
    if (c.chosen)
      EXPECT_GE(accents, 6);
    else
      EXPECT_EQ(accents, 0);
  }
}

// Qt's own words follow the client's language: the buttons of a message box and the edit menu
// of a field read Chinese in either Chinese, and English again once the language is back.
TEST(Defaults, QtsOwnWordsFollowTheLanguage) {
  auto chinese = [](const QString& t) {
    // One character of the main block of Chinese characters is enough, so a label that also holds
    // a Latin shortcut letter still counts.
    for (QChar c : t)
      if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
  };
  struct Case {
    gui::Language language;
    bool chinese;
  } cases[] = {{gui::Language::SimplifiedChinese, true},
               {gui::Language::TraditionalChinese, true},
               {gui::Language::English, false}};
  std::vector<QStringList> seen;
  for (const Case& c : cases) {
    // Lasts for one pass of the loop and then gives the earlier language back, also when an
    // assertion leaves the test early.
    gui::ScopedLanguage language(c.language);
    SCOPED_TRACE(gui::LanguageCode(c.language));
    QStringList words;
    // Between them the two boxes cover Yes, No, OK and Cancel.
    for (UINT flags : {UINT(MB_YESNO), UINT(MB_OKCANCEL)}) {
      std::map<QAbstractButton*, int> ids;
      auto box = gui::BuildMessageBox({nullptr, "text", "caption", flags}, &ids);
      ASSERT_EQ(ids.size(), 2u);
      for (const auto& [button, id] : ids) {
        words << button->text();
        EXPECT_EQ(chinese(button->text()), c.chinese) << button->text().toStdString();
      }
    }
    QLineEdit field("x");
    // The caller owns a menu made this way, hence the smart pointer.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    int shown = 0;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) shown += chinese(a->text());
    // One translated entry is enough for Chinese, but in English not a single one may be left.
    EXPECT_EQ(shown > 0, c.chinese);
    seen.push_back(words);
  }
  EXPECT_NE(seen[0], seen[1]) << "the two Chinese languages write these words differently";
}

// Ignore leaves the dialog open. Reject closes it with the Rejected result, unless a handler is
// set: then the handler runs in place of closing and the dialog stays until it decides otherwise.
TEST(Defaults, EachDialogSaysWhatEscDoes) {
  struct Case {
    gui::Dialog::Escape escape;
    bool with_handler;
    bool stays_open;
  } cases[] = {{gui::Dialog::Escape::Ignore, false, true},
               {gui::Dialog::Escape::Reject, false, false},
               {gui::Dialog::Escape::Reject, true, true}};
  for (const auto& c : cases) {
    gui::Dialog dialog(nullptr, c.escape);
    int handled = 0;
    if (c.with_handler) dialog.SetEscapeHandler([&] { ++handled; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.isVisible(), c.stays_open);
    // Once for one key stroke, so press and release must not both reach the handler.
    EXPECT_EQ(handled, c.with_handler ? 1 : 0);
    if (!c.stays_open) {
      EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
  }
}

}  // namespace

// A number field takes digits only, up to its count, as typed and as pasted.
TEST(DigitsValidator, TakesDigitsUpToItsCount) {
  QLineEdit edit;
  // The field is the validator's parent and deletes it.
  edit.setValidator(new gui::DigitsValidator(5, &edit));
  edit.show();
  QTest::keyClicks(&edit, "8a0-8 0.123");
  // Taken one by one, 8, 0, 8, 0 and 1 go in and fill the five places; the letter, the dash, the
  // blank and the point between them are dropped, and so are the 2 and the 3.
  EXPECT_EQ(edit.text(), "80801") << "what is not a digit, and the sixth digit, are refused";
  // An empty text is acceptable, so a field can be cleared. Signs and blanks are refused even
  // where a number parser would take them, and a digit has to be one of 0 to 9: Unicode also
  // counts the Arabic-Indic three as a digit.
  struct Case {
    QString text;
    QValidator::State state;
  } cases[] = {{"", QValidator::Acceptable},
               {"65535", QValidator::Acceptable},
               {"0", QValidator::Acceptable},
               {"123456", QValidator::Invalid},
               {"-1", QValidator::Invalid},
               {"+1", QValidator::Invalid},
               {" 1", QValidator::Invalid},
               {QString(QChar(0x0663)), QValidator::Invalid}};  // an Arabic-Indic three
  // Not const, because validate takes the text by reference and is allowed to change it.
  for (Case& c : cases) {
    int at = 0;
    EXPECT_EQ(edit.validator()->validate(c.text, at), c.state) << c.text.toStdString();
  }
}
