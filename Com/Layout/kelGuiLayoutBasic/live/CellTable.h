// The rules of the live view's tiles without a window: which cell binds which camera on which
// channel, which tile stands in a cell, the layout and its page, the focus cell of the 33-tile
// layout and the camera remembered for it, where a new camera lands and what a drop does. The
// tile manager (LiveWndMgr.h) asks it and does what it answers: it opens and closes the streams,
// binds the tiles, stores the rows.
//
//   live::CellTable t;
//   t.Reset(33, 0);
//   if (t.SelectLayout(kLayoutTiles16)) t.PlacePage(0);   // cells 1..16 shown
//   t.Bind(t.FreeCell(), device, 5);          // the first free grid cell, channel 5
//   if (t.JudgeDrop(2, 1) == CellTable::Drop::kTrade) t.Trade(2, 1);
//
// Cells are numbered 1..n; cells 1..n-1 are the grid, cell n the focus cell (shown in the
// 33-tile layout only, with a second stream of a camera also on the grid, on kFocusChannel).
// A cell's tile is the number of the tile window standing in it: tiles move with their
// bindings when cells trade.
//
// One thread (the GUI thread's tile manager).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/live/LiveLayout.h"

namespace live {

// The channel of the focus cell's second stream. Cameras take channels 1..32 (the channel-id
// table), so it is never a camera's own.
inline constexpr int32_t kFocusChannel = 33;

class CellTable {
 public:
  struct Cell {
    int32_t tile = 0;      // the tile standing in the cell
    int32_t device = -1;   // -1 free
    int32_t channel = 0;   // the device's channel id; kFocusChannel in the focus cell; -1 after an unbind
  };
  // What a tile dropped onto another does.
  enum class Drop {
    kRefused,    // a cell outside 1..n (87)
    kNothing,    // the same camera, or the focus cell where it cannot take part
    kOntoFocus,  // the dragged camera becomes the focus cell's
    kTrade,      // the two cells trade bindings and tiles
  };

  // n cells, tile c in cell c, all free; the layout given (0: none yet), no page.
  void Reset(int32_t n, int32_t layout);

  int32_t Count() const { return count_; }
  int32_t FocusCell() const { return count_; }
  bool Valid(int32_t cell) const { return cell >= 1 && cell <= count_; }
  const Cell& At(int32_t cell) const { return cells_[static_cast<size_t>(cell)]; }

  // ---- layout and pages
  int32_t Layout() const { return layout_; }
  int32_t Page() const { return page_; }
  int32_t PageCount() const { return pageCount_; }
  int32_t FirstCell() const { return firstCell_; }
  int32_t LastCell() const { return lastCell_; }
  bool FocusShown() const { return layout_ == kLayoutFocus; }
  // The layout (kLayoutKeep: the current one again). False, changing nothing, for layout 0 and
  // for the current layout again. The caller compacts (if asked) under the new layout, then
  // places the page.
  bool SelectLayout(int32_t layout);
  // The layout's `page`, or its first page when that one is past the last.
  void PlacePage(int32_t page);
  // False, changing nothing, before a layout is chosen, and (unless forced) for the current page
  // or one past the last.
  bool TurnPage(int32_t page, bool force);
  // The cells whose tiles the current page shows, in order (the focus cell last, where shown).
  std::vector<int32_t> ShownCells() const;
  // The cells a point can hit: the current page's grid cells, and the focus cell where shown.
  std::vector<int32_t> HittableCells() const;
  // The bound cells, the current page's first (in its order), then the others in order: the
  // order their live streams are opened in, so that the pictures on the screen come first.
  std::vector<int32_t> BoundCellsShownFirst() const;
  bool IsCellOnPage(int32_t cell) const;
  bool IsDeviceOnPage(int32_t device) const;
  // The device's tile takes pictures: on the current page and live not paused.
  bool Shown(int32_t device) const { return !paused_ && IsDeviceOnPage(device); }
  // The cell's tile takes pictures: on the current page and live not paused.
  bool CellShown(int32_t cell) const { return !paused_ && IsCellOnPage(cell); }
  // What showing the current page (a layout chosen, a page turned, the area resized) does to the
  // tiles, in this order: the tiles that leave the screen let their pictures go first (a switch
  // never decodes two pages at once), then the page's tiles are placed and ask for their
  // pictures unless live is paused, and last the 33-tile layout's centre tile binds its camera
  // (a second stream opened on kFocusChannel) where FocusToShow names one. Nothing before a
  // layout is chosen. `focusTileOn`: the centre tile is bound and on now.
  struct PageSteps {
    std::vector<int32_t> leave;               // hidden cells: off the screen, pictures stopped
    std::vector<Arrangement::Placed> show;    // the page's cells at their rectangles
    bool pictures = false;                    // the shown cells' pictures on
    int32_t bindFocus = -1;                   // the camera the centre tile binds, -1 none
  };
  PageSteps StepsToShowPage(int32_t width, int32_t height, bool focusTileOn) const;
  // The single layout's page that shows the cell's camera alone (its first cell's), or -1: the
  // single layout shown already, or no camera in the cell.
  int32_t AlonePage(int32_t cell) const;
  // Before a layout change that compacts: the drops that fill the free grid cells.
  std::vector<Swap> Compaction() const;
  std::u16string Occupancy() const;

  // ---- bindings
  // The first cell 1..n holding the device, or -1.
  int32_t FindCellByDevice(int32_t device) const;
  // Every cell 1..n holding the device, in order (a grid cell and the focus cell; none: empty).
  std::vector<int32_t> CellsOf(int32_t device) const;
  // The device list's cell field: its first cell, a second one in the high 16 bits.
  int32_t DeviceCells(int32_t device) const;
  // Where a new camera lands: the first free grid cell, or the focus cell where shown; -1 none.
  int32_t FreeCell() const;
  // The channel a camera on `channel` takes in the cell (the focus cell's own channel there).
  int32_t ChannelIn(int32_t cell, int32_t channel) const { return cell == count_ ? kFocusChannel : channel; }
  void Bind(int32_t cell, int32_t device, int32_t channel);
  // The cell's camera is gone: device and channel -1.
  void Unbind(int32_t cell);

  // A stored binding (the device list's cell field) of a camera on `channel`. The grid cell
  // takes it; a second cell is the focus cell's, bound where the 33-tile layout is shown and
  // remembered otherwise. False for a first cell no tile has (nothing bound).
  bool BindStored(int32_t device, int32_t channel, int32_t cells);
  // After the stored bindings: the camera the focus cell takes (shown, still free: cell 1's) or is
  // remembered for (hidden, none yet: the first camera of the list); -1 when nothing changes. The
  // caller binds or remembers it and stores the row.
  int32_t FocusAfterStored(int32_t firstDevice) const;

  // ---- the focus cell
  int32_t FocusDevice() const { return focusDevice_; }
  void RememberFocus(int32_t device) { focusDevice_ = device; }
  void ForgetFocus() { focusDevice_ = -1; }
  // On arranging the 33-tile layout, the camera the focus cell's tile is to show when that tile
  // is not on (`tileOn` false): its own, else the remembered one; -1 none.
  int32_t FocusToShow(bool tileOn) const;

  // ---- drops
  Drop JudgeDrop(int32_t target, int32_t dragged) const;
  // The two cells trade bindings and tiles.
  void Trade(int32_t target, int32_t dragged);

  // ---- live
  bool Paused() const { return paused_; }
  void SetPaused(bool paused) { paused_ = paused; }
  // The stored bindings were read (once; a camera that answers before that binds them itself).
  bool StoredRead() const { return storedRead_; }
  void SetStoredRead() { storedRead_ = true; }

 private:
  std::vector<Cell> cells_;  // 0 unused
  int32_t count_ = 0;
  int32_t layout_ = 0;
  int32_t page_ = 0, pageCount_ = 0;
  int32_t firstCell_ = 0, lastCell_ = 0;
  int32_t focusDevice_ = -1;  // remembered for the focus cell while it is hidden; -1 none
  bool paused_ = false;
  bool storedRead_ = false;
};

}  // namespace live
