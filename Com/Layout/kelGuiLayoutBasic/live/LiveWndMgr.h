// The tile manager of the live view: the tiles, the table that binds each tile ("cell")
// to a camera and a stream-control channel, the layouts and pages, the drop of a tile
// onto another, the bindings kept in LiveChl, and the video-loss and stream-notice events
// of the hub.
//
//   live::CLiveWndMgr tiles(&host);
//   tiles.CreateCells(area, 33, 0);
//   devices.AddObserver(&tiles);        // notifications 0..12 drive it
//   tiles.SetLayout(5, false, 0);       // 16 tiles
//   tiles.SwapCells(2, 1, true);        // tile 1 dropped onto tile 2
//
// Cells 1..n-1 are the grid cells; cell n (33) is the focus cell, the big centre tile of
// layout 10, showing a second stream of a camera that is also on the grid. A new camera
// never lands in the focus cell while it is hidden. The rules (which cell shows which camera,
// pages, the focus cell, drops) are the cell table's (CellTable.h, tested without a window);
// the manager does what it answers: it opens and closes streams, binds and places the tiles,
// stores the rows. What a device notification or a hub event asks, and the device tree's mark
// after a video switch, are TileManagerModel.h's.
//
// GUI thread. The hub's events are queued to it; an event for a channel no tile shows
// changes nothing. The bindings' rows in LiveChl are written by a writer of the manager's
// own (layout::SerialWriter), in the order the bindings changed, without the GUI thread
// waiting for the commit: a reader of LiveChl off the GUI thread flushes first
// (SerialWriter::FlushAll; the device list reads it once, at the start, before any change),
// and the destructor waits for what is still queued.
#pragma once
#include <QObject>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/live/CellTable.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveHost.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveLayout.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWnd.h"
#include "Com/Layout/kelGuiLayoutBasic/live/TileManagerModel.h"
#include "common/evtclient/EvtClient.h"

class QWidget;

namespace live {

class CLiveWndMgr : public __kaslIMsgListener {
 public:
  using Cell = CellTable::Cell;

  explicit CLiveWndMgr(ILiveHost* host);
  ~CLiveWndMgr() override;
  CLiveWndMgr(const CLiveWndMgr&) = delete;
  CLiveWndMgr& operator=(const CLiveWndMgr&) = delete;

  // n tiles as children of `area` (its client rectangle is the tiles' area). 1.
  int32_t CreateCells(QWidget* area, int32_t n, int32_t layout);
  // The stored cells of every camera of the list; no video is started. 0.
  int32_t BindChannelsToCells();
  void ApplyLiveToAllCells(bool on);
  // 4312 when no cell is free.
  HRESULT AddChannelToFreeCell(int32_t device, int32_t channelId);
  HRESULT UpdateDeviceCellTitle(int32_t device);
  HRESULT RemoveDevice(int32_t device);
  // Restarts the camera's stream in every cell showing it; E_FAIL when none does.
  HRESULT RestartDeviceCell(int32_t device);
  // The page count; 0 for layout 0 and for the current layout again.
  int32_t SetLayout(int32_t layout, bool compact, int32_t page);
  void ShowPage(int32_t page, bool force);
  void Resize(int32_t width, int32_t height, bool relayout);
  // Double click: the cell's camera alone (layout 2). 1 when changed, 0 otherwise.
  int32_t MaximizeCell(int32_t cell);
  // The tile of cell `dragged` dropped onto the tile of cell `target`. 87 for cells
  // outside 1..n; 0 otherwise (also when nothing changes).
  HRESULT SwapCells(int32_t target, int32_t dragged, bool moveWindows);
  // The cell of the current page whose tile holds the point (area coordinates), or -1.
  int32_t HitTestCell(QPoint areaPoint) const;
  int32_t FindCellByDevice(int32_t device) const;
  bool IsDeviceOnPage(int32_t device) const;
  bool IsCellOnPage(int32_t cell) const;
  int32_t GetLayoutCellCount() const { return CellsPerPage(table_.Layout()); }
  std::u16string GetPageOccupancyText() const;
  void ShowVisibleCells();
  // Paints the tiles of the current page again.
  void RedrawVisibleCells();
  void RefreshChannelCells(bool highlight, int32_t channel);
  void SaveSoundStates();
  // Channel -1: every cell. Only the tiles on the current page take pictures: a camera off the
  // page (and not in a pop-up) costs its receiving and its recording, no decoding. Paused
  // (-1) the tiles take none until ResumeLive(-1), whatever page is shown meanwhile.
  void PauseLive(int32_t channel);
  void ResumeLive(int32_t channel);
  // The hub's video on/off for a channel (GUI thread): its tiles say "No Signal", and the
  // device tree marks its camera (kDevCameraImage to the other windows).
  void OnVideoState(int32_t channel, bool lost);
  // The hub's notice of what a channel's camera lets the tiles show and the archive store (GUI thread).
  void OnStreamNotice(const StreamNoticeBody& body);
  const TileNotice* NoticeOf(int32_t channel) const;

  int32_t Layout() const { return table_.Layout(); }
  int32_t Page() const { return table_.Page(); }
  int32_t PageCount() const { return table_.PageCount(); }
  int32_t FirstCell() const { return table_.FirstCell(); }
  int32_t LastCell() const { return table_.LastCell(); }
  int32_t CellCount() const { return table_.Count(); }
  const Cell& CellAt(int32_t cell) const { return table_.At(cell); }
  // The rules the tiles follow (which cell shows what, pages, the focus cell).
  const CellTable& Table() const { return table_; }
  CLiveWnd* Tile(int32_t cell) const;

  // Device notifications.
  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override;

 private:
  class HubClient : public XEvt::CkaEvtMgr {
   public:
    explicit HubClient(CLiveWndMgr* owner);
    ~HubClient() override { Disconnect(); }
    void Close();

   protected:
    void OnUserEvent(uint64_t source, uint64_t type, const void* payload) override;

   private:
    std::mutex lock_;
    CLiveWndMgr* owner_;
    QObject* context_;  // null once closed
  };

  bool Valid(int32_t cell) const { return table_.Valid(cell); }
  // The tiles of the current page (with layout 10's focus tile).
  std::vector<CLiveWnd*> VisibleTiles() const;
  void Arrange();
  void WriteLiveChl(int32_t cell, int32_t device);
  void CaptionFrom(int32_t cell, const DeviceRecord* d);
  void ClearCaption(int32_t cell);
  HRESULT BindFocusCell(int32_t device);
  HRESULT UnbindFocusCell();
  void RememberFocus(int32_t device);
  void ClearFocus();
  void SyncDeviceCells(int32_t device);

  ILiveHost* host_;
  QWidget* area_ = nullptr;
  QObject gui_;  // the context the hub's events are queued with
  std::unique_ptr<HubClient> hub_;
  int32_t width_ = 0, height_ = 0;
  CellTable table_;
  std::vector<CLiveWnd*> tiles_;  // by tile number; 0 unused
  bool shown_ = false;
  StreamNotices notices_;
  layout::SerialWriter liveChlWrites_;  // last: destroyed first, after writing what is queued
};

}  // namespace live
