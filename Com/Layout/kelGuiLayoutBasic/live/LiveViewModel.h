// The live view's rules without a window: which tile has the focus frame and what the
// pointer, the other windows' notifications (4 focus a camera, 5 show it alone) and the keys
// change, what becomes audible, where a double click goes, which focus is handed to the
// component across a layout change, and the pages menu's items. The view (LiveView.h) asks
// and carries out the answer: it sends the notifications, moves the pointer, swaps the tiles.
//
//   live::LiveViewModel rules(tiles.Table(), [&](int32_t cell) { return SoundOfTile(cell); });
//   const auto press = rules.LeftPress(tiles.HitTestCell(at));
//   if (press.tell) devices.ExecDeviceDataCommand(..., press.tellDevice, press.tellWas);
//   Carry(press.audio);
//
// One thread (the view's). The cell table is read, never changed.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/live/CellTable.h"
#include "Com/Layout/kelGuiLayoutBasic/live/TileState.h"

namespace live {

// The sound facts of the tile standing in a cell.
struct CellSound {
  int32_t state = kSoundNone;
  int32_t channel = -1;  // the channel the tile shows; -1 off
};

// What becomes of the audible channel.
struct AudioStep {
  enum class Kind { kKeep, kSelect, kRelease };
  Kind kind = Kind::kKeep;
  int32_t channel = 0;  // kSelect's
  bool operator==(const AudioStep&) const = default;
};

enum class ViewKey { kEnter, kEscape, kOther };
// Enter or Esc pressed (not released) while full screen leave it; nothing else does.
bool KeyLeavesFullScreen(bool fullScreen, ViewKey key, bool release);

// The pages menu of the view's right click: one item a page, the current one checked. No menu
// before a layout is chosen or without a page.
struct PagesMenu {
  int32_t pages = 0;     // items "Page 1" .. "Page n"; 0: no menu
  int32_t checked = -1;  // the item of the page shown; -1 none
};
PagesMenu PagesMenuOf(int32_t layout, int32_t pageCount, int32_t page);
// An item chosen from a menu opened before the layout changed may name no page any more.
bool MenuPageShown(int32_t page, int32_t pageCount);

class LiveViewModel {
 public:
  using SoundOf = std::function<CellSound(int32_t cell)>;
  LiveViewModel(const CellTable& table, SoundOf sound) : table_(table), soundOf_(std::move(sound)) {}

  // The cell whose tile has the focus frame, or -1.
  int32_t Focused() const { return focused_; }
  // The layout a second double click (or a camera shown alone) goes back to.
  int32_t PreviousLayout() const { return previousLayout_; }

  // A left press on `cell` (-1: outside every tile). The pressed cell takes the focus (none:
  // the focus goes); a tile is carried from there.
  struct Press {
    bool drag = false;        // a tile is carried: the hand pointer, kept over the view
    bool tell = false;        // kDevFocusCamera to the other windows: the cell's camera (-1 free)
    int32_t tellDevice = -1;  // ... and the camera focused so far (-1 none)
    int32_t tellWas = -1;
    AudioStep audio;         // a tile whose sound is on is heard at once
  };
  Press LeftPress(int32_t cell);

  // The left button let go over `target` (-1: outside every tile).
  struct Release {
    AudioStep audio;      // also after the swap: see Swapped
    bool swap = false;    // the tile pressed dropped onto the target (SwapCells(target, dragged))
    int32_t target = -1, dragged = -1;
  };
  Release LeftRelease(int32_t target);
  // The swap Release asked for was done: the target takes the focus, and its sound (its new
  // tile's) is applied unless it is the focus cell.
  AudioStep Swapped(int32_t target);

  // A double click on `cell`: the camera alone on its page, or back to the layout left for it.
  struct DoubleClick {
    enum class Kind { kNothing, kAlone, kBack };
    Kind kind = Kind::kNothing;
    int32_t layout = 0, page = 0;  // what to show
  };
  DoubleClick DoubleClicked(int32_t cell);

  // Notification 4: another window focused a camera. Nothing when no cell shows it, or when it is
  // on the page and focused already.
  struct FocusCamera {
    bool act = false;
    AudioStep before;     // a focused camera leaving the screen is no longer heard
    AudioStep audio;      // the focused cell's sound
    int32_t firmwareOf = -1;  // the camera to ask for its firmware
  };
  FocusCamera FocusCameraAsked(int32_t device);

  // Notification 5: show a camera alone. Nothing when no grid or focus cell shows it.
  struct Alone {
    bool act = false;
    bool changeLayout = false;  // to the single layout; else the single layout's page turns
    int32_t page = 0;
  };
  Alone ShowAloneAsked(int32_t device);

  // Across a layout or page change the focus is handed to the component and taken back: the
  // cell to hand (-1: none; the hidden focus cell is never carried to another layout), the focus
  // cleared meanwhile.
  int32_t TakeFocusToKeep();
  // The kept cell comes back when it is a grid cell.
  void RestoreFocus(int32_t kept);

 private:
  AudioStep SoundStep(int32_t cell) const;

  const CellTable& table_;
  SoundOf soundOf_;
  int32_t focused_ = -1;
  int32_t pressed_ = -1;
  int32_t previousLayout_ = 0;
};

}  // namespace live
