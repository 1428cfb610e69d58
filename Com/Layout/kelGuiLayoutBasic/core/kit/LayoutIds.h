// The live view's layout ids, each defined here once: the number the layout buttons, the
// settings ("SelectedLayoutIndex" holds id + 99, the button's object id), the page list
// and the device messages carry. Named by the tiles a page shows.
//
//   tiles.SetLayout(kLayoutTiles16, false, 0);
//   if (layout == kLayoutFocus) ...            // the 33 tiles around the big centre one
#pragma once
#include <cstdint>

enum LayoutId : int32_t {
  kLayoutKeep = 1,  // not a layout: re-arrange the current one
  kLayoutTiles1 = 2,
  kLayoutTiles4 = 3,
  kLayoutTiles9 = 4,
  kLayoutTiles16 = 5,
  kLayoutTiles6 = 6,    // one big at the top left, five around it
  kLayoutTiles10 = 7,   // two big on top, eight below
  kLayoutTiles13 = 8,   // one big in the centre, twelve around it
  kLayoutTiles27 = 9,   // three big across the top, 24 below
  kLayoutTiles33 = 10,  // 32 tiles around the focus cell
  kLayoutTiles32 = 11,  // the layouts with no arrangement of their own
  kLayoutTiles64 = 12,
  kLayoutTiles128 = 13,

  kLayoutSingle = kLayoutTiles1,
  kLayoutFocus = kLayoutTiles33,
  kLayoutLast = kLayoutTiles128,
};

// The layouts that split the cameras into pages (a page switcher is shown).
inline bool IsPagingLayout(int32_t layout) { return layout >= kLayoutTiles4 && layout <= kLayoutTiles27; }
