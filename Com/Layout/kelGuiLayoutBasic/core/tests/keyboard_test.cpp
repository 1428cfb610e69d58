// The keyboard hook manager: listeners, which keys reach them, swallowing, and listeners that
// change the list or run the event loop while they are called.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/KeyboardHookManager.h"
#include "platform/gui/testing/edit_window.h"

namespace {

struct Seen {
  UINT message, vk;
  LPARAM flags;
  bool operator==(const Seen& o) const { return message == o.message && vk == o.vk && flags == o.flags; }
};

struct Listener : IMsgHookKb {
  HRESULT OnKey(UINT message, UINT vk, LPARAM flags, int* handled) override {
    seen.push_back({message, vk, flags});
    if (on_key) on_key();
    *handled = swallow ? 1 : 0;
    return S_OK;
  }
  std::vector<Seen> seen;
  bool swallow = false;
  std::function<void()> on_key;
};

TEST(KeyboardHook, ListenersAreKeptOnceWithTheirValue) {
  KeyboardHookManager manager;
  Listener a, b;
  EXPECT_EQ(manager.AddListener(nullptr, 1), 0);
  EXPECT_EQ(manager.AddListener(&a, 7), 1);
  EXPECT_EQ(manager.AddListener(&b, 8), 1);
  EXPECT_EQ(manager.AddListener(&a, 9), 1);  // once, with the new value
  EXPECT_EQ(manager.ListenerCount(), 2u);
  EXPECT_EQ(a.HookValue(), 9);
  EXPECT_EQ(manager.RemoveListener(&b), 1);
  EXPECT_EQ(manager.RemoveListener(&b), -1);
  EXPECT_EQ(manager.ListenerCount(), 1u);
}

TEST(KeyboardHook, OnlyFirstPressesAndReleasesReachListeners) {
  KeyboardHookManager manager;
  Listener a;
  manager.AddListener(&a, 0);
  struct Case {
    LPARAM flags;
    bool reaches;
  } cases[] = {
      {0x00570001, true},                // first press
      {LPARAM(0xC0570001u), true},       // release
      {0x40570001, false},               // auto-repeat
      {0x01480001, false},               // extended (the arrow block)
      {0x20570001, false},               // with Alt
      {LPARAM(0xE0570001u), false},      // Alt release
      {LPARAM(0xC1480001u), false},      // extended release
  };
  for (const auto& c : cases) {
    a.seen.clear();
    EXPECT_FALSE(manager.Dispatch(0x7A, c.flags));
    ASSERT_EQ(a.seen.size(), c.reaches ? 1u : 0u) << std::hex << c.flags;
    if (c.reaches) {  // releases come as 256 too
      EXPECT_EQ(a.seen[0], (Seen{WM_KEYDOWN, 0x7A, c.flags}));
    }
  }
  a.swallow = true;
  EXPECT_TRUE(manager.Dispatch(0x7A, 0x00570001));
}

class HookedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(w_.Ready());
    ASSERT_EQ(manager_.Install(), 1);
  }
  QWindow* W() { return w_.Handle(); }
  testing_gui::EditWindow w_;
  QLineEdit*& edit_ = w_.edit;
  KeyboardHookManager manager_;
};

TEST_F(HookedWindow, KeysOfTheApplicationReachTheListeners) {
  Listener full_screen;
  manager_.AddListener(&full_screen, 1);
  QTest::keyClick(W(), Qt::Key_F11);
  QTest::keyClick(W(), Qt::Key_Left);  // extended: not passed on
  QTest::keyClick(W(), Qt::Key_A);
  ASSERT_EQ(full_screen.seen.size(), 4u);
  EXPECT_EQ(full_screen.seen[0], (Seen{WM_KEYDOWN, VK_F11, 0x00570001}));
  EXPECT_EQ(full_screen.seen[1], (Seen{WM_KEYDOWN, VK_F11, LPARAM(0xC0570001u)}));
  EXPECT_EQ(full_screen.seen[2].vk, UINT('A'));
  EXPECT_EQ(edit_->text(), "a");  // not handled: the focus widget still gets it
  // Handled: swallowed.
  full_screen.swallow = true;
  QTest::keyClick(W(), Qt::Key_B);
  EXPECT_EQ(edit_->text(), "a");
  // Removed: the key goes through again.
  manager_.RemoveListener(&full_screen);
  QTest::keyClick(W(), Qt::Key_C);
  EXPECT_EQ(edit_->text(), "ac");
  // A second Install starts afresh.
  manager_.AddListener(&full_screen, 1);
  EXPECT_EQ(manager_.Install(), 1);
  EXPECT_EQ(manager_.ListenerCount(), 0u);
  manager_.Uninstall();
  EXPECT_FALSE(manager_.Installed());
}

TEST_F(HookedWindow, ListenersMayLeaveOrRunTheLoopWhileCalled) {
  Listener leaving, staying, nesting;
  leaving.on_key = [&] { manager_.RemoveListener(&leaving); };
  manager_.AddListener(&leaving, 0);
  manager_.AddListener(&staying, 0);
  QTest::keyClick(W(), Qt::Key_F5);
  EXPECT_EQ(leaving.seen.size(), 1u);
  EXPECT_EQ(staying.seen.size(), 2u);
  // A listener that runs the event loop (a message box, say) gets no keys meanwhile.
  bool nested_done = false;
  nesting.on_key = [&] {
    if (nested_done) return;
    nested_done = true;
    QTest::keyClick(W(), Qt::Key_F6);
  };
  manager_.AddListener(&nesting, 0);
  staying.seen.clear();
  QTest::keyPress(W(), Qt::Key_F7);
  ASSERT_EQ(staying.seen.size(), 1u);
  EXPECT_EQ(staying.seen[0].vk, 0x76u);  // F7 only; F6 came during its dispatch
  QTest::keyRelease(W(), Qt::Key_F7);
}

}  // namespace
