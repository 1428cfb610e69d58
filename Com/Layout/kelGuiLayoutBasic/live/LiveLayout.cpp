#include "Com/Layout/kelGuiLayoutBasic/live/LiveLayout.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"

namespace live {
namespace {

constexpr size_t kMostPages = 259;

// A tile in unit-grid terms: column, row and its size in units (1 or 2).
struct Unit {
  int32_t column;
  int32_t row;
  int32_t span;
};

int32_t GridOf(int32_t layout) {
  switch (layout) {
    case kLayoutTiles1: return 1;
    case kLayoutTiles4: return 2;
    case kLayoutTiles9: return 3;
    case kLayoutTiles16: return 4;
    case kLayoutTiles6: return 3;
    case kLayoutTiles10: return 4;
    case kLayoutTiles13: return 4;
    case kLayoutTiles27: return 6;
    case kLayoutTiles33: return 6;
    default: return 0;
  }
}

void Row(std::vector<Unit>& units, int32_t row, int32_t from, int32_t to) {
  for (int32_t c = from; c <= to; ++c) units.push_back({c, row, 1});
}

// The page's tiles in placement order.
std::vector<Unit> UnitsOf(int32_t layout) {
  std::vector<Unit> u;
  switch (layout) {
    case kLayoutTiles1:
    case kLayoutTiles4:
    case kLayoutTiles9:
    case kLayoutTiles16: {
      const int32_t k = GridOf(layout);
      for (int32_t r = 0; r < k; ++r) Row(u, r, 0, k - 1);
      break;
    }
    case kLayoutTiles6:  // big at the top left, the right column, the bottom row
      u = {{0, 0, 2}, {2, 0, 1}, {2, 1, 1}};
      Row(u, 2, 0, 2);
      break;
    case kLayoutTiles10:  // two big on top, two rows below
      u = {{0, 0, 2}, {2, 0, 2}};
      Row(u, 2, 0, 3);
      Row(u, 3, 0, 3);
      break;
    case kLayoutTiles13:  // big in the centre; top row, left column, right column, bottom row
      u = {{1, 1, 2}};
      Row(u, 0, 0, 3);
      u.push_back({0, 1, 1});
      u.push_back({0, 2, 1});
      u.push_back({3, 1, 1});
      u.push_back({3, 2, 1});
      Row(u, 3, 0, 3);
      break;
    case kLayoutTiles27:  // three big across the top, four rows below
      u = {{0, 0, 2}, {2, 0, 2}, {4, 0, 2}};
      for (int32_t r = 2; r < 6; ++r) Row(u, r, 0, 5);
      break;
    case kLayoutTiles33:  // rows 1-2, the left and right blocks of rows 3-4, rows 5-6, then the big centre
      Row(u, 0, 0, 5);
      Row(u, 1, 0, 5);
      Row(u, 2, 0, 1);
      Row(u, 3, 0, 1);
      Row(u, 2, 4, 5);
      Row(u, 3, 4, 5);
      Row(u, 4, 0, 5);
      Row(u, 5, 0, 5);
      u.push_back({2, 2, 2});
      break;
    default:
      break;
  }
  return u;
}

}  // namespace

int32_t CellsPerPage(int32_t layout) {
  switch (layout) {
    // The layouts without an arrangement of their own.
    case kLayoutTiles32: return 32;
    case kLayoutTiles64: return 64;
    case kLayoutTiles128: return 128;
    default: return LayoutTileCount(layout);
  }
}

std::vector<RECT> PagePositions(int32_t layout, int32_t width, int32_t height) {
  const int32_t n = GridOf(layout);
  std::vector<RECT> out;
  if (n == 0) return out;
  // Every unit of an N × N grid: N units and N + 1 gaps across. An area too small for
  // the gaps gives empty tiles, never ones of negative size.
  const int32_t u = std::max((width - kGap * n - kGap) / n, 0);
  const int32_t v = std::max((height - kGap * n - kGap) / n, 0);
  for (const Unit& t : UnitsOf(layout)) {
    const int32_t left = kGap + t.column * (u + kGap);
    const int32_t top = kGap + t.row * (v + kGap);
    const int32_t w = t.span * u + (t.span - 1) * kGap;
    const int32_t h = t.span * v + (t.span - 1) * kGap;
    out.push_back(RECT{left, top, left + w, top + h});
  }
  return out;
}

PageRange PageOf(int32_t layout, int32_t page, int32_t cellCount) {
  PageRange r;
  const int32_t per = CellsPerPage(layout);
  if (per <= 0 || cellCount <= 1) return r;
  const int32_t usable = layout == kLayoutFocus ? cellCount : cellCount - 1;
  r.pageCount = (cellCount - 1 + per - 1) / per;
  r.firstCell = page * per + 1;
  r.lastCell = std::min(page * per + per, usable);
  return r;
}

Arrangement ArrangePage(int32_t layout, int32_t firstCell, int32_t cellCount, int32_t width, int32_t height) {
  Arrangement a;
  const std::vector<RECT> positions = PagePositions(layout, width, height);
  const bool focus = layout == kLayoutFocus;
  const int32_t end = focus ? cellCount + 1 : cellCount;  // the counter's stop: the focus cell only in layout 10
  const int32_t lastStart = focus ? cellCount : cellCount - 1;
  int32_t next = firstCell;
  if (!positions.empty() && firstCell >= 1 && firstCell <= lastStart) {
    for (const RECT& r : positions) {
      if (next >= end) break;
      a.placed.push_back({next++, r});
    }
  }
  if (positions.empty()) return a;  // layouts 11 to 13 arrange nothing
  for (int32_t c = 1; c <= cellCount; ++c) {
    const bool placed = std::any_of(a.placed.begin(), a.placed.end(), [c](const Arrangement::Placed& p) {
      return p.cell == c;
    });
    if (!placed) a.hidden.push_back(c);
  }
  return a;
}

std::u16string PageOccupancy(int32_t layout, const std::vector<int32_t>& deviceByCell) {
  std::u16string text;
  const int32_t n = static_cast<int32_t>(deviceByCell.size()) - 1;
  const PageRange range = PageOf(layout, 0, n);
  const int32_t per = CellsPerPage(layout);
  for (int32_t page = 0; page < range.pageCount && text.size() < kMostPages; ++page) {
    const PageRange p = PageOf(layout, page, n);
    bool bound = false;
    for (int32_t c = p.firstCell; c <= p.lastCell && c <= n && c < p.firstCell + per; ++c)
      bound = bound || deviceByCell[static_cast<size_t>(c)] > 0;
    text.push_back(bound ? u'1' : u'0');
  }
  return text;
}

std::vector<Swap> CompactionSwaps(std::vector<int32_t> channelByCell, std::vector<int32_t> deviceByCell) {
  std::vector<Swap> swaps;
  const int32_t n = static_cast<int32_t>(channelByCell.size()) - 1;
  if (n < 3 || deviceByCell.size() != channelByCell.size()) return swaps;
  for (int32_t c = 1; c <= n - 2; ++c) {
    if (channelByCell[static_cast<size_t>(c)] > 0) continue;
    int32_t h = -1;
    for (int32_t k = n - 1; k > c; --k)
      if (channelByCell[static_cast<size_t>(k)] > 0) {
        h = k;
        break;
      }
    if (h < 0) break;
    if (deviceByCell[static_cast<size_t>(c)] == deviceByCell[static_cast<size_t>(h)]) continue;
    swaps.push_back({c, h});
    std::swap(channelByCell[static_cast<size_t>(c)], channelByCell[static_cast<size_t>(h)]);
    std::swap(deviceByCell[static_cast<size_t>(c)], deviceByCell[static_cast<size_t>(h)]);
  }
  return swaps;
}

}  // namespace live
