// Layout geometry, pages, placement and occupancy as tables, at 1280 × 720; the cell table's rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/live/CellTable.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveLayout.h"

using namespace live;

// RECT lives in the global namespace: its operators must too, for gtest to find them.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& o, const RECT& r) {
  return o << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {
constexpr int W = 1280, H = 720, N = 33;

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
}  // namespace

TEST(LiveLayout, CellsPerPageOfEveryId) {
  const int expected[] = {0, 0, 1, 4, 9, 16, 6, 10, 13, 27, 33, 32, 64, 128, 0};
  for (int id = 0; id <= 14; ++id) EXPECT_EQ(CellsPerPage(id), expected[id]) << "layout " << id;
  EXPECT_EQ(CellsPerPage(-1), 0);
}

// Grids k × k: cell width (W - 3k - 3) / k; units of the N × N layouts the same; a big cell 2u + 3.
TEST(LiveLayout, TilesAtTheirRectanglesInPlacementOrder) {
  struct Case {
    int layout;
    size_t index;
    RECT rect;
  };
  const Case cases[] = {
      {2, 0, {3, 3, 1277, 717}},
      {3, 0, {3, 3, 638, 358}},      {3, 1, {641, 3, 1276, 358}},    {3, 2, {3, 361, 638, 716}},
      {3, 3, {641, 361, 1276, 716}},
      {4, 0, {3, 3, 425, 239}},      {4, 8, {853, 481, 1275, 717}},
      {5, 0, {3, 3, 319, 179}},      {5, 5, {322, 182, 638, 358}},   {5, 15, {960, 540, 1276, 716}},
      // 6: big top left, the right column top to bottom, the bottom row left to right
      {6, 0, {3, 3, 850, 478}},      {6, 1, {853, 3, 1275, 239}},    {6, 2, {853, 242, 1275, 478}},
      {6, 3, {3, 481, 425, 717}},    {6, 4, {428, 481, 850, 717}},   {6, 5, {853, 481, 1275, 717}},
      // 7: two big on top, then two rows of four
      {7, 0, {3, 3, 638, 358}},      {7, 1, {641, 3, 1276, 358}},    {7, 2, {3, 361, 319, 537}},
      {7, 9, {960, 540, 1276, 716}},
      // 8: big centre, top row, left column, right column, bottom row
      {8, 0, {322, 182, 957, 537}},  {8, 1, {3, 3, 319, 179}},       {8, 4, {960, 3, 1276, 179}},
      {8, 5, {3, 182, 319, 358}},    {8, 6, {3, 361, 319, 537}},     {8, 7, {960, 182, 1276, 358}},
      {8, 8, {960, 361, 1276, 537}}, {8, 9, {3, 540, 319, 716}},     {8, 12, {960, 540, 1276, 716}},
      // 9: three big across the top two rows, then the units row by row
      {9, 0, {3, 3, 424, 238}},      {9, 1, {427, 3, 848, 238}},     {9, 2, {851, 3, 1272, 238}},
      {9, 3, {3, 241, 212, 357}},    {9, 26, {1063, 598, 1272, 714}},
      // 10: rows 1-2, left block, right block, rows 5-6, then the big centre
      {10, 0, {3, 3, 212, 119}},     {10, 11, {1063, 122, 1272, 238}}, {10, 12, {3, 241, 212, 357}},
      {10, 13, {215, 241, 424, 357}}, {10, 14, {3, 360, 212, 476}},  {10, 16, {851, 241, 1060, 357}},
      {10, 19, {1063, 360, 1272, 476}}, {10, 20, {3, 479, 212, 595}}, {10, 31, {1063, 598, 1272, 714}},
      {10, 32, {427, 241, 848, 476}},
  };
  for (const Case& c : cases) {
    const std::vector<RECT> r = PagePositions(c.layout, W, H);
    ASSERT_LT(c.index, r.size()) << "layout " << c.layout;
    EXPECT_EQ(r[c.index], c.rect) << "layout " << c.layout << " tile " << c.index;
  }
}

TEST(LiveLayout, EveryLayoutFillsItsPageWithoutOverlapInsideTheGaps) {
  for (int layout = 2; layout <= 10; ++layout) {
    const std::vector<RECT> r = PagePositions(layout, W, H);
    ASSERT_EQ(static_cast<int>(r.size()), CellsPerPage(layout)) << layout;
    for (size_t i = 0; i < r.size(); ++i) {
      EXPECT_GE(r[i].left, 3);
      EXPECT_GE(r[i].top, 3);
      EXPECT_LE(r[i].right, W - 3);
      EXPECT_LE(r[i].bottom, H - 3);
      for (size_t j = i + 1; j < r.size(); ++j) {
        EXPECT_FALSE(Overlap(r[i], r[j])) << "layout " << layout << " tiles " << i << " and " << j;
        // Neighbours keep the 3-pixel gap.
        RECT grown{r[i].left - 3, r[i].top - 3, r[i].right + 3, r[i].bottom + 3};
        if (Overlap(grown, r[j])) {
          EXPECT_TRUE(r[j].left >= r[i].right + 3 || r[i].left >= r[j].right + 3 || r[j].top >= r[i].bottom + 3 ||
                      r[i].top >= r[j].bottom + 3)
              << "layout " << layout << " tiles " << i << " and " << j;
        }
      }
    }
  }
  for (int layout : {0, 1, 11, 12, 13, 14}) EXPECT_TRUE(PagePositions(layout, W, H).empty()) << layout;
  // A tiny area gives empty tiles, not negative ones.
  for (const RECT& r : PagePositions(5, 10, 10)) EXPECT_GE(r.right, r.left);
}

TEST(LiveLayout, PagesOfEveryLayout) {
  struct Case {
    int layout, page;
    PageRange range;
  };
  const Case cases[] = {
      {2, 0, {32, 1, 1}},    {2, 31, {32, 32, 32}},  {3, 0, {8, 1, 4}},     {3, 7, {8, 29, 32}},
      {4, 0, {4, 1, 9}},     {4, 3, {4, 28, 32}},    {5, 0, {2, 1, 16}},    {5, 1, {2, 17, 32}},
      {6, 0, {6, 1, 6}},     {6, 5, {6, 31, 32}},    {7, 3, {4, 31, 32}},   {8, 0, {3, 1, 13}},
      {8, 2, {3, 27, 32}},   {9, 0, {2, 1, 27}},     {9, 1, {2, 28, 32}},   {10, 0, {1, 1, 33}},
      {11, 0, {1, 1, 32}},   {12, 0, {1, 1, 32}},    {13, 0, {1, 1, 32}},   {0, 0, {0, 0, 0}},
      {14, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PageRange r = PageOf(c.layout, c.page, N);
    EXPECT_EQ(r.pageCount, c.range.pageCount) << "layout " << c.layout << " page " << c.page;
    EXPECT_EQ(r.firstCell, c.range.firstCell) << "layout " << c.layout << " page " << c.page;
    EXPECT_EQ(r.lastCell, c.range.lastCell) << "layout " << c.layout << " page " << c.page;
  }
}

TEST(LiveLayout, SecondPageOfLayoutNinePlacesTheLastFiveCells) {
  const Arrangement a = ArrangePage(9, 28, N, W, H);
  const std::vector<RECT> pos = PagePositions(9, W, H);
  ASSERT_EQ(a.placed.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.placed[i].cell, static_cast<int>(28 + i));
    EXPECT_EQ(a.placed[i].rect, pos[i]);  // 28-30 big, 31 and 32 the first two units
  }
  std::vector<int> hidden;
  for (int c = 1; c <= 27; ++c) hidden.push_back(c);
  hidden.push_back(33);
  EXPECT_EQ(a.hidden, hidden);
}

TEST(LiveLayout, OnlyLayoutTenShowsTheFocusCell) {
  const Arrangement ten = ArrangePage(10, 1, N, W, H);
  ASSERT_EQ(ten.placed.size(), 33u);
  EXPECT_EQ(ten.placed.back().cell, 33);
  EXPECT_EQ(ten.placed.back().rect, (RECT{427, 241, 848, 476}));
  EXPECT_TRUE(ten.hidden.empty());
  for (int layout = 2; layout <= 9; ++layout) {
    const PageRange last = PageOf(layout, PageOf(layout, 0, N).pageCount - 1, N);
    const Arrangement a = ArrangePage(layout, last.firstCell, N, W, H);
    ASSERT_FALSE(a.placed.empty()) << layout;
    EXPECT_EQ(a.placed.back().cell, 32) << layout;
    EXPECT_EQ(a.hidden.back(), 33) << layout;
  }
  // A start outside the cells places nothing and hides every cell.
  for (auto [layout, first] : {std::pair{5, 0}, {5, 33}, {10, 34}, {2, -1}}) {
    const Arrangement a = ArrangePage(layout, first, N, W, H);
    EXPECT_TRUE(a.placed.empty()) << layout << " from " << first;
    EXPECT_EQ(a.hidden.size(), 33u) << layout << " from " << first;
  }
  EXPECT_TRUE(ArrangePage(11, 1, N, W, H).hidden.empty());  // arranges nothing, hides nothing
}

TEST(LiveLayout, PageOccupancy) {
  auto cells = [](std::initializer_list<std::pair<int, int>> bound) {
    std::vector<int32_t> d(N + 1, -1);
    for (auto [cell, device] : bound) d[static_cast<size_t>(cell)] = device;
    return d;
  };
  struct Case {
    const char* what;
    int layout;
    std::vector<int32_t> devices;
    std::u16string text;
  };
  const Case cases[] = {
      {"nothing bound", 5, cells({}), u"00"},
      {"first page", 5, cells({{3, 7}}), u"10"},
      {"second page", 5, cells({{17, 7}}), u"01"},
      {"last partial page of layout 9", 9, cells({{32, 4}}), u"01"},
      {"last partial page of layout 9, empty", 9, cells({{1, 4}}), u"10"},
      {"single tiles", 2, cells({{1, 1}, {32, 2}}), u"10000000000000000000000000000001"},
      {"the focus cell alone counts in layout 10", 10, cells({{33, 5}}), u"1"},
      {"the focus cell does not count elsewhere", 5, cells({{33, 5}}), u"00"},
      {"device 0 is no camera", 3, cells({{1, 0}}), u"00000000"},
      {"layout without pages", 0, cells({{1, 1}}), u""},
  };
  for (const Case& c : cases) EXPECT_EQ(PageOccupancy(c.layout, c.devices), c.text) << c.what;
}

TEST(LiveLayout, CompactionMovesTheLastBindingsIntoTheFreeCells) {
  std::vector<int32_t> channels(N + 1, -1), devices(N + 1, -1);
  auto bind = [&](int cell, int device) {
    channels[static_cast<size_t>(cell)] = device + 100;
    devices[static_cast<size_t>(cell)] = device;
  };
  bind(1, 1);
  bind(4, 2);
  bind(20, 3);
  bind(32, 4);
  bind(33, 1);  // the focus cell stays where it is
  const std::vector<Swap> swaps = CompactionSwaps(channels, devices);
  ASSERT_EQ(swaps.size(), 2u);
  EXPECT_EQ(swaps[0].target, 2);
  EXPECT_EQ(swaps[0].dragged, 32);
  EXPECT_EQ(swaps[1].target, 3);
  EXPECT_EQ(swaps[1].dragged, 20);
  EXPECT_TRUE(CompactionSwaps(std::vector<int32_t>(N + 1, -1), std::vector<int32_t>(N + 1, -1)).empty());
}

// ---------------------------------------------------------------- the cell table

namespace {
// A table of 33 cells in the layout, page 0, with the given cells bound to device 100 + cell on
// channel `cell`.
CellTable TableOf(int32_t layout, std::initializer_list<int32_t> bound) {
  CellTable t;
  t.Reset(N, 0);
  t.SelectLayout(layout);
  t.PlacePage(0);
  for (int32_t c : bound) t.Bind(c, 100 + c, t.ChannelIn(c, c));
  return t;
}
}  // namespace

TEST(CellTable, LayoutsAndPagesChangeOnlyWhenTheyShould) {
  CellTable t;
  t.Reset(N, 0);
  EXPECT_FALSE(t.TurnPage(1, true)) << "no layout yet";
  EXPECT_FALSE(t.SelectLayout(0));
  ASSERT_TRUE(t.SelectLayout(kLayoutTiles27));
  t.PlacePage(1);
  EXPECT_EQ(t.PageCount(), 2);
  EXPECT_EQ(t.ShownCells(), (std::vector<int32_t>{28, 29, 30, 31, 32}));
  EXPECT_FALSE(t.SelectLayout(kLayoutTiles27)) << "the current layout again";
  EXPECT_TRUE(t.SelectLayout(kLayoutKeep));
  EXPECT_EQ(t.Layout(), kLayoutTiles27);
  struct Turn {
    int32_t page;
    bool force, turned;
    int32_t first;
  } turns[] = {{1, false, false, 28}, {2, false, false, 28}, {0, false, true, 1}, {0, true, true, 1}};
  for (const Turn& c : turns) {
    EXPECT_EQ(t.TurnPage(c.page, c.force), c.turned) << c.page << c.force;
    EXPECT_EQ(t.FirstCell(), c.first) << c.page << c.force;
  }
  t.SelectLayout(kLayoutTiles4);
  t.PlacePage(12);  // past the last page: the first
  EXPECT_EQ(t.Page(), 0);
  EXPECT_EQ(t.ShownCells(), (std::vector<int32_t>{1, 2, 3, 4}));

  // The focus cell is shown, hit and on the page only in the 33-tile layout.
  for (int32_t layout : {kLayoutTiles33, kLayoutTiles16}) {
    const CellTable f = TableOf(layout, {1, 33});
    const bool shown = layout == kLayoutTiles33;
    EXPECT_EQ(f.ShownCells().back() == N, shown) << layout;
    EXPECT_EQ(f.HittableCells().back() == N, shown) << layout;
    EXPECT_EQ(f.IsCellOnPage(N), shown) << layout;
    EXPECT_EQ(f.IsDeviceOnPage(100 + N), shown) << layout;
  }
}

// Live streams open in this order: the bound cells of the page on the screen, then the others.
TEST(CellTable, TheShownPagesBoundCellsComeFirst) {
  struct Case {
    int32_t layout, page;
    std::initializer_list<int32_t> bound;
    std::vector<int32_t> order;
  } cases[] = {
      {kLayoutTiles16, 0, {3, 20, 33}, {3, 20, 33}},
      {kLayoutTiles4, 1, {2, 5, 7, 9, 33}, {5, 7, 2, 9, 33}},
      {kLayoutTiles9, 2, {1, 20, 27, 28, 33}, {20, 27, 1, 28, 33}},
      {kLayoutTiles33, 0, {33, 2, 1}, {1, 2, 33}},
      {kLayoutTiles4, 1, {}, {}},
  };
  for (const Case& c : cases) {
    CellTable t = TableOf(c.layout, c.bound);
    t.PlacePage(c.page);
    EXPECT_EQ(t.BoundCellsShownFirst(), c.order) << c.layout << " page " << c.page;
  }
}

TEST(CellTable, ANewCameraTakesTheFirstFreeGridCellAndTheFocusCellOnlyWhereShown) {
  struct Case {
    int32_t layout;
    std::initializer_list<int32_t> bound;
    int32_t free;
  } cases[] = {
      {kLayoutTiles16, {}, 1},
      {kLayoutTiles16, {1, 2, 4}, 3},
      {kLayoutTiles16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                        26, 27, 28, 29, 30, 31, 32}, -1},
      {kLayoutTiles33, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                        26, 27, 28, 29, 30, 31, 32}, N},
  };
  for (const Case& c : cases) {
    const CellTable t = TableOf(c.layout, c.bound);
    EXPECT_EQ(t.FreeCell(), c.free) << c.layout << " with " << c.bound.size() << " bound";
  }
  const CellTable t = TableOf(kLayoutTiles33, {5, N});
  EXPECT_EQ(t.At(N).channel, kFocusChannel) << "the focus cell's own channel";
  EXPECT_EQ(t.At(5).channel, 5);
}

TEST(CellTable, StoredBindingsAndTheFocusTheyLeave) {
  struct Case {
    int32_t layout;
    int32_t cells;        // the stored cell field of device 7 on channel 4
    bool taken;
    int32_t cell;         // where it is bound
    int32_t focusCell;    // the focus cell's device afterwards
    int32_t remembered;   // the remembered focus afterwards
    int32_t afterStored;  // FocusAfterStored(first camera 9)
  } cases[] = {
      {kLayoutTiles16, 2, true, 2, -1, -1, 9},                   // no focus yet: the first camera
      {kLayoutTiles16, 2 | (N << 16), true, 2, -1, 7, -1},       // a stored focus is remembered
      {kLayoutTiles33, 2 | (N << 16), true, 2, 7, -1, -1},       // and shown where the layout shows it
      {kLayoutTiles33, 1, true, 1, -1, -1, 7},                   // a free centre takes cell 1's camera
      {kLayoutTiles16, 40, false, -1, -1, -1, 9},                // a cell no tile has
      {kLayoutTiles16, 2 | (5 << 16), true, 2, -1, -1, 9},       // a second grid cell is not taken
  };
  for (const Case& c : cases) {
    CellTable t = TableOf(c.layout, {});
    EXPECT_EQ(t.BindStored(7, 4, c.cells), c.taken) << c.cells;
    EXPECT_EQ(t.FindCellByDevice(7), c.cell) << c.cells;
    if (c.cell > 0) {
      EXPECT_EQ(t.At(c.cell).channel, 4) << c.cells;
    }
    EXPECT_EQ(t.At(N).device, c.focusCell) << c.cells;
    if (c.focusCell > 0) {
      EXPECT_EQ(t.At(N).channel, kFocusChannel) << c.cells;
    }
    EXPECT_EQ(t.FocusDevice(), c.remembered) << c.cells;
    EXPECT_EQ(t.FocusAfterStored(9), c.afterStored) << c.cells;
  }
}

// The 33-tile layout's centre tile shows its own camera, else the remembered one, once the stored
// bindings were read and while the tile is not on.
TEST(CellTable, TheCentreTileShowsItsCameraOrTheRememberedOne) {
  struct Case {
    int32_t layout;
    bool storedRead, tileOn;
    int32_t own, remembered, shows;
  } cases[] = {
      {kLayoutTiles33, true, false, -1, 7, 7},   {kLayoutTiles33, true, false, 5, 7, 5},
      {kLayoutTiles33, true, true, 5, 7, -1},    {kLayoutTiles33, false, false, -1, 7, -1},
      {kLayoutTiles16, true, false, -1, 7, -1},  {kLayoutTiles33, true, false, -1, -1, -1},
  };
  for (const Case& c : cases) {
    CellTable t = TableOf(c.layout, {});
    if (c.own >= 0) t.Bind(N, c.own, kFocusChannel);
    if (c.remembered >= 0) t.RememberFocus(c.remembered);
    if (c.storedRead) t.SetStoredRead();
    EXPECT_EQ(t.FocusToShow(c.tileOn), c.shows) << c.layout << c.storedRead << c.tileOn << c.own << c.remembered;
  }
}

// What showing a page does to the tiles: which leave the screen (pictures stopped), which are
// placed and whether they ask for pictures, and which camera the centre tile binds.
TEST(CellTable, WhatShowingAPageStartsAndStops) {
  const auto cells = [](int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t c = from; c <= to; ++c) v.push_back(c);
    return v;
  };
  struct Case {
    const char* what;
    int32_t layout, page;
    bool paused, centreOn;
    int32_t remembered;          // the focus camera remembered, -1 none
    std::vector<int32_t> shown;  // the cells placed, in order
    int32_t bindFocus;
  } const cases[] = {
      {"16 tiles, first page", kLayoutTiles16, 0, false, false, 7, cells(1, 16), -1},
      {"16 tiles, second page", kLayoutTiles16, 1, false, false, 7, cells(17, 32), -1},
      {"paused: placed without pictures", kLayoutTiles16, 0, true, false, 7, cells(1, 16), -1},
      {"27 tiles, the last five", kLayoutTiles27, 1, false, false, -1, cells(28, 32), -1},
      {"one camera alone", kLayoutSingle, 4, false, false, -1, {5}, -1},
      {"33 tiles: the centre binds the remembered camera", kLayoutTiles33, 0, false, false, 7, cells(1, 33), 7},
      {"33 tiles, the centre already on", kLayoutTiles33, 0, false, true, 7, cells(1, 33), -1},
      {"33 tiles, nothing remembered", kLayoutTiles33, 0, false, false, -1, cells(1, 33), -1},
      {"no layout yet", 0, 0, false, false, 7, {}, -1},
  };
  for (const Case& c : cases) {
    CellTable t;
    t.Reset(N, 0);
    if (t.SelectLayout(c.layout)) t.PlacePage(c.page);
    if (c.remembered >= 0) t.RememberFocus(c.remembered);
    t.SetStoredRead();
    t.SetPaused(c.paused);
    const CellTable::PageSteps steps = t.StepsToShowPage(W, H, c.centreOn);
    std::vector<int32_t> shown;
    for (const Arrangement::Placed& p : steps.show) shown.push_back(p.cell);
    EXPECT_EQ(shown, c.shown) << c.what;
    // Every other cell leaves the screen, each once.
    std::vector<int32_t> leave = steps.leave;
    std::sort(leave.begin(), leave.end());
    std::vector<int32_t> others;
    if (c.layout != 0)
      for (int32_t cell : cells(1, N))
        if (std::find(c.shown.begin(), c.shown.end(), cell) == c.shown.end()) others.push_back(cell);
    EXPECT_EQ(leave, others) << c.what;
    if (!c.shown.empty()) {
      EXPECT_EQ(steps.pictures, !c.paused) << c.what;
    }
    EXPECT_EQ(steps.bindFocus, c.bindFocus) << c.what;
    // A restarted or resumed tile takes pictures as its page's tiles do; one off the screen never.
    for (int32_t cell : c.shown) EXPECT_EQ(t.CellShown(cell), !c.paused) << c.what << " cell " << cell;
    for (int32_t cell : others) EXPECT_FALSE(t.CellShown(cell)) << c.what << " cell " << cell;
  }
}

TEST(CellTable, WhatADropDoes) {
  using D = CellTable::Drop;
  struct Case {
    int32_t layout, target, dragged;
    D drop;
  } cases[] = {
      {kLayoutTiles16, 2, 1, D::kTrade},       {kLayoutTiles16, 4, 1, D::kTrade},  // onto a free cell
      {kLayoutTiles16, 1, 1, D::kNothing},     {kLayoutTiles16, 0, 1, D::kRefused},
      {kLayoutTiles16, 1, 34, D::kRefused},    {kLayoutTiles16, N, 1, D::kNothing},  // the hidden focus cell
      {kLayoutTiles16, 1, N, D::kNothing},     {kLayoutTiles33, N, 1, D::kOntoFocus},
      {kLayoutTiles33, 1, N, D::kNothing},     {kLayoutTiles33, N, 5, D::kNothing},  // a free cell onto it
      {kLayoutTiles16, 5, 6, D::kNothing},  // two free cells: the same "camera"
  };
  for (const Case& c : cases) {
    const CellTable t = TableOf(c.layout, {1, 2, N});
    EXPECT_EQ(t.JudgeDrop(c.target, c.dragged), c.drop) << c.layout << ": " << c.target << " <- " << c.dragged;
  }
  // A trade moves the bindings with their tiles; the device list learns both cells of a camera.
  CellTable t = TableOf(kLayoutTiles33, {1, 2});
  t.Bind(N, 101, kFocusChannel);
  t.Trade(2, 1);
  EXPECT_EQ(t.At(2).device, 101);
  EXPECT_EQ(t.At(2).tile, 1);
  EXPECT_EQ(t.At(1).tile, 2);
  EXPECT_EQ(t.DeviceCells(101), 2 | (N << 16));
  EXPECT_EQ(t.DeviceCells(102), 1);
  EXPECT_EQ(t.DeviceCells(999), 0);
}
