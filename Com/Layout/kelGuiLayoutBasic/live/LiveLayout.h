// The arithmetic of the live view: where each tile of a layout goes, how the
// cells split into pages, which page holds a bound camera. Pure functions: the
// tile manager keeps the state, these answer from it.
//
// Cells are numbered 1..n (n = the number of tiles, 33). Cells 1..n-1 are the
// grid cells of every layout; cell n is the focus cell, the big centre tile of
// layout 10, shown in no other layout.
//
//   std::vector<RECT> r = live::PagePositions(5, 1280, 720);     // 16 tiles, row by row
//   live::PageRange p = live::PageOf(5, 1, 33);                   // {2 pages, cells 17..32}
//   live::Arrangement a = live::ArrangePage(9, 28, 33, 1280, 720); // 28..32 placed, the rest hidden
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutIds.h"
#include "platform/com/wintypes.h"

namespace live {

inline constexpr int32_t kGap = 3;           // between tiles and at the edges, pixels

// Tiles a page of the layout holds: 2 → 1, 3 → 4, 4 → 9, 5 → 16, 6 → 6, 7 → 10,
// 8 → 13, 9 → 27, 10 → 33, 11 → 32, 12 → 64, 13 → 128; 0 for any other id.
int32_t CellsPerPage(int32_t layout);

// The tile rectangles of one page of the layout in the order the page's cells
// take them, in a width × height area; empty for the layouts that arrange nothing
// (11, 12, 13) and for unknown ids.
std::vector<RECT> PagePositions(int32_t layout, int32_t width, int32_t height);

struct PageRange {
  int32_t pageCount = 0;
  int32_t firstCell = 0;  // the page's cells, inclusive
  int32_t lastCell = 0;
};
// Pages of the layout over n cells (the focus cell counts only in layout 10) and
// the cell range of `page`.
PageRange PageOf(int32_t layout, int32_t page, int32_t cellCount);

// Where each cell goes for the page that starts at firstCell: the cells placed,
// with their rectangles, and every other cell of 1..n hidden.
struct Arrangement {
  struct Placed {
    int32_t cell;
    RECT rect;
  };
  std::vector<Placed> placed;
  std::vector<int32_t> hidden;
};
Arrangement ArrangePage(int32_t layout, int32_t firstCell, int32_t cellCount, int32_t width, int32_t height);

// One character per page of the layout, at most 259: '1' when a cell of the page
// holds a camera (deviceByCell[c] > 0, index 0 unused), else '0'. The focus cell
// counts in layout 10 only. Every page has its character, also a last page that
// runs past the grid cells.
std::u16string PageOccupancy(int32_t layout, const std::vector<int32_t>& deviceByCell);

// Compaction before a layout change: the swaps that fill each free grid cell with
// the binding of the highest-numbered bound grid cell after it, in order. `channelByCell`
// and `deviceByCell` are indexed 1..n; the focus cell n does not take part.
struct Swap {
  int32_t target;   // the free cell that takes the binding
  int32_t dragged;  // the cell it comes from
};
std::vector<Swap> CompactionSwaps(std::vector<int32_t> channelByCell, std::vector<int32_t> deviceByCell);

}  // namespace live
