// The live view's rules as tables: the pointer over the tiles, the other windows' focus and
// show-alone notifications, the double click, the focus carried across layouts, the keys and
// the pages menu.
#include <gtest/gtest.h>

#include <map>

#include "Com/Layout/kelGuiLayoutBasic/live/LiveViewModel.h"

using namespace live;

namespace live {
inline std::ostream& operator<<(std::ostream& o, const AudioStep& a) {
  const char* kinds[] = {"keep", "select", "release"};
  return o << kinds[static_cast<int>(a.kind)] << " " << a.channel;
}
}  // namespace live

namespace {
constexpr AudioStep kKeep{};
constexpr AudioStep kRelease{AudioStep::Kind::kRelease, 0};
constexpr AudioStep Select(int32_t channel) { return {AudioStep::Kind::kSelect, channel}; }

// 33 cells in the 16-tile layout's first page: the gate (sound on) in cell 1, the yard (muted) in
// 2, the door (sound on, its tile off) in 3, cell 4 free, the dock (sound on) in cell 20, on the
// second page.
class LiveViewRules : public ::testing::Test {
 protected:
  static constexpr int32_t kGate = 11, kYard = 12, kDoor = 13, kDock = 20;
  void SetUp() override {
    table.Reset(33, 0);
    Bind(1, kGate, 1, {kSoundOn, 1});
    Bind(2, kYard, 2, {kSoundMuted, 2});
    Bind(3, kDoor, 3, {kSoundOn, -1});
    Bind(20, kDock, 20, {kSoundOn, 20});
    Show(kLayoutTiles16, 0);
  }
  void Bind(int32_t cell, int32_t device, int32_t channel, CellSound s) {
    table.Bind(cell, device, channel);
    sounds[cell] = s;
  }
  void Show(int32_t layout, int32_t page) {
    table.SelectLayout(layout);
    table.PlacePage(page);
  }
  CellTable table;
  std::map<int32_t, CellSound> sounds;
  LiveViewModel rules{table, [this](int32_t cell) { return sounds.count(cell) ? sounds[cell] : CellSound{}; }};
};
}  // namespace

TEST_F(LiveViewRules, PressAndReleaseFocusTellHearAndDrop) {
  struct Case {
    const char* what;
    int32_t focused;  // before: -1 none
    int32_t press, release;
    bool drag, tell;
    int32_t tellDevice, tellWas;
    AudioStep onPress, onRelease;
    bool swap;
    int32_t focusAfter;
  };
  const Case cases[] = {
      {"a click on the gate", -1, 1, 1, true, true, kGate, -1, Select(1), Select(1), false, 1},
      {"a click on the muted yard", 1, 2, 2, true, true, kYard, kGate, kKeep, kRelease, false, 2},
      {"the focused gate again", 1, 1, 1, true, false, -1, -1, Select(1), Select(1), false, 1},
      // Sound on, but the tile shows no pictures: nothing to hear.
      {"the door whose tile is off", 2, 3, 3, true, true, kDoor, kYard, kKeep, kRelease, false, 3},
      {"a free tile", 1, 4, 4, true, true, -1, kGate, kKeep, kRelease, false, 4},
      {"beside every tile", 1, -1, -1, false, false, -1, -1, kKeep, kRelease, false, -1},
      {"pressed beside, let go on the gate", 2, -1, 1, false, false, -1, -1, kKeep, kRelease, false, -1},
      {"the gate let go beside every tile", -1, 1, -1, true, true, kGate, -1, Select(1), kRelease, false, 1},
      {"the gate dropped onto the yard", -1, 1, 2, true, true, kGate, -1, Select(1), kKeep, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rules.RestoreFocus(-1);
    rules.TakeFocusToKeep();
    if (c.focused > 0) rules.RestoreFocus(c.focused);
    ASSERT_EQ(rules.Focused(), c.focused);
    const LiveViewModel::Press p = rules.LeftPress(c.press);
    EXPECT_EQ(p.drag, c.drag);
    EXPECT_EQ(p.tell, c.tell);
    if (c.tell) {
      EXPECT_EQ(p.tellDevice, c.tellDevice);
      EXPECT_EQ(p.tellWas, c.tellWas);
    }
    EXPECT_EQ(p.audio, c.onPress);
    const LiveViewModel::Release r = rules.LeftRelease(c.release);
    EXPECT_EQ(r.audio, c.onRelease);
    EXPECT_EQ(r.swap, c.swap);
    if (c.swap) {
      EXPECT_EQ(r.target, c.release);
      EXPECT_EQ(r.dragged, c.press);
    }
    EXPECT_EQ(rules.Focused(), c.focusAfter);
    // A release without its press (the press went to a dialog) drops nothing.
    EXPECT_FALSE(rules.LeftRelease(2).swap);
  }
}

// After the drop the target's cell holds the dragged tile: its sound is what is heard, but never
// the centre tile's second stream.
TEST_F(LiveViewRules, TheDropTargetTakesTheFocusAndItsNewSound) {
  rules.LeftPress(1);
  ASSERT_TRUE(rules.LeftRelease(2).swap);
  sounds[2] = {kSoundOn, 1};  // the gate's tile now stands in cell 2
  EXPECT_EQ(rules.Swapped(2), Select(1));
  EXPECT_EQ(rules.Focused(), 2);

  rules.LeftPress(2);
  rules.LeftRelease(1);
  sounds[1] = {kSoundMuted, 2};
  EXPECT_EQ(rules.Swapped(1), kRelease);

  Show(kLayoutFocus, 0);
  table.Bind(33, kGate, kFocusChannel);
  sounds[33] = {kSoundOn, kFocusChannel};
  rules.LeftPress(1);
  ASSERT_TRUE(rules.LeftRelease(33).swap);
  EXPECT_EQ(rules.Swapped(33), kKeep);
  EXPECT_EQ(rules.Focused(), 33);
}

TEST_F(LiveViewRules, ADoubleClickShowsTheCameraAloneAndAnotherBringsTheLayoutBack) {
  using K = LiveViewModel::DoubleClick::Kind;
  // Nothing: beside the tiles, a free tile, and alone with no layout to go back to.
  EXPECT_EQ(rules.DoubleClicked(-1).kind, K::kNothing);
  EXPECT_EQ(rules.DoubleClicked(4).kind, K::kNothing);
  Show(kLayoutSingle, 0);
  EXPECT_EQ(rules.DoubleClicked(1).kind, K::kNothing);

  struct Case {
    int32_t layout, page, cell;
    int32_t alonePage;
  };
  const Case cases[] = {
      {kLayoutTiles16, 0, 2, 1},
      {kLayoutTiles16, 1, 20, 19},
      {kLayoutTiles4, 0, 3, 2},
      // The 33-tile centre shows a second stream of the gate: alone, the gate's own cell's page.
      {kLayoutFocus, 0, 33, 0},
  };
  table.Bind(33, kGate, kFocusChannel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    Show(c.layout, c.page);
    const LiveViewModel::DoubleClick alone = rules.DoubleClicked(c.cell);
    EXPECT_EQ(alone.kind, K::kAlone);
    EXPECT_EQ(alone.layout, kLayoutSingle);
    EXPECT_EQ(alone.page, c.alonePage);
    EXPECT_EQ(rules.PreviousLayout(), c.layout);
    Show(kLayoutSingle, alone.page);
    const LiveViewModel::DoubleClick back = rules.DoubleClicked(1);
    EXPECT_EQ(back.kind, K::kBack);
    EXPECT_EQ(back.layout, c.layout);
    EXPECT_EQ(back.page, 0);
  }
}

TEST_F(LiveViewRules, AnotherWindowFocusesACamera) {
  struct Case {
    const char* what;
    int32_t focused, device;
    bool act;
    AudioStep before, audio;
    int32_t focusAfter;
  };
  const Case cases[] = {
      {"no camera", 1, 0, false, kKeep, kKeep, 1},
      {"a camera no tile shows", 1, 99, false, kKeep, kKeep, 1},
      {"the focused gate again", 1, kGate, false, kKeep, kKeep, 1},
      {"the yard beside the gate", 1, kYard, true, kKeep, kRelease, 2},
      {"the gate, nothing focused", -1, kGate, true, kKeep, Select(1), 1},
      // Off the page: the camera heard so far is no longer on the screen.
      {"the dock off the page", 1, kDock, true, kRelease, Select(20), 20},
      {"the dock off the page, nothing focused", -1, kDock, true, kKeep, Select(20), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rules.TakeFocusToKeep();
    rules.RestoreFocus(c.focused);
    const LiveViewModel::FocusCamera f = rules.FocusCameraAsked(c.device);
    EXPECT_EQ(f.act, c.act);
    EXPECT_EQ(f.before, c.before);
    EXPECT_EQ(f.audio, c.audio);
    EXPECT_EQ(f.firmwareOf, c.act ? c.device : -1);
    EXPECT_EQ(rules.Focused(), c.focusAfter);
  }
}

TEST_F(LiveViewRules, AnotherWindowShowsACameraAlone) {
  EXPECT_FALSE(rules.ShowAloneAsked(99).act);
  EXPECT_FALSE(rules.ShowAloneAsked(-1).act);

  LiveViewModel::Alone a = rules.ShowAloneAsked(kYard);
  EXPECT_TRUE(a.act);
  EXPECT_TRUE(a.changeLayout);
  EXPECT_EQ(a.page, 1);
  EXPECT_EQ(rules.Focused(), 2);
  EXPECT_EQ(rules.PreviousLayout(), kLayoutTiles16);

  // Alone already: the page turns, the layout to go back to stays.
  Show(kLayoutSingle, 1);
  a = rules.ShowAloneAsked(kDock);
  EXPECT_TRUE(a.act);
  EXPECT_FALSE(a.changeLayout);
  EXPECT_EQ(a.page, 19);
  EXPECT_EQ(rules.Focused(), 20);
  EXPECT_EQ(rules.PreviousLayout(), kLayoutTiles16);
}

// The focus goes to the component across a layout change and comes back; the 33-tile centre is
// never carried (its cell is no grid cell of another layout).
TEST_F(LiveViewRules, TheFocusCarriedAcrossLayouts) {
  struct Case {
    int32_t focused;
    int32_t kept;
  };
  const Case cases[] = {{-1, -1}, {1, 1}, {20, 20}, {32, 32}, {33, -1}};
  for (const Case& c : cases) {
    rules.TakeFocusToKeep();
    if (c.focused > 0) {
      rules.LeftPress(c.focused);
      rules.LeftRelease(c.focused);
    }
    EXPECT_EQ(rules.TakeFocusToKeep(), c.kept) << c.focused;
    EXPECT_EQ(rules.Focused(), -1) << c.focused;
  }
  for (int32_t kept : {-1, 0, 33, 34}) {
    rules.RestoreFocus(kept);
    EXPECT_EQ(rules.Focused(), -1) << kept;
  }
  rules.RestoreFocus(7);
  EXPECT_EQ(rules.Focused(), 7);
}

TEST(LiveViewKeys, EnterAndEscLeaveFullScreenOnTheirPress) {
  struct Case {
    bool fullScreen;
    ViewKey key;
    bool release, leaves;
  };
  const Case cases[] = {
      {true, ViewKey::kEscape, false, true},  {true, ViewKey::kEnter, false, true},
      {true, ViewKey::kEscape, true, false},  {true, ViewKey::kOther, false, false},
      {false, ViewKey::kEscape, false, false}, {false, ViewKey::kEnter, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyLeavesFullScreen(c.fullScreen, c.key, c.release), c.leaves)
        << c.fullScreen << " " << static_cast<int>(c.key) << " " << c.release;
}

TEST(LivePagesMenu, OneItemAPageTheShownOneChecked) {
  struct Case {
    int32_t layout, pages, page;
    int32_t items, checked;
  };
  const Case cases[] = {
      {0, 3, 0, 0, -1},             // no layout chosen yet: no menu
      {kLayoutTiles16, 0, 0, 0, -1},
      {kLayoutTiles16, 3, 1, 3, 1},
      {kLayoutSingle, 32, 31, 32, 31},
      {kLayoutFocus, 1, 0, 1, 0},
      {kLayoutTiles16, 2, 5, 2, -1},  // a page kept past the last: none checked
  };
  for (const Case& c : cases) {
    const PagesMenu m = PagesMenuOf(c.layout, c.pages, c.page);
    EXPECT_EQ(m.pages, c.items) << c.layout << "/" << c.pages << "/" << c.page;
    EXPECT_EQ(m.checked, c.checked) << c.layout << "/" << c.pages << "/" << c.page;
  }
  // An item of a menu opened before the layout changed.
  EXPECT_TRUE(MenuPageShown(0, 1));
  EXPECT_FALSE(MenuPageShown(1, 1));
  EXPECT_FALSE(MenuPageShown(-1, 4));
}
