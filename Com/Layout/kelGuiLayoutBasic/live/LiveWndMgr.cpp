/*
 * Keeps the live tiles, the cell table and the cameras' streams in step. Device notices enter
 * through OnMsg and hub events through HubClient, which queues them to the GUI thread. The binding
 * operations ask table_ for a cell, change the binding, queue its LiveChl row, open or close the
 * stream through host_ and bind the tile. Tiles are found through the tile number their cell
 * holds, so two cells can trade tiles while the streams run on. CreateCells has to run before any
 * tile can be found. Without a host the table still works, but no stream is opened.
 */
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWndMgr.h"

#include <QWidget>
#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/core/services/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"

namespace live {
namespace {

constexpr uint64_t kUserEventsMask = 0x10000;

std::u16string_view ModelOf(const DeviceRecord& d) {
  // The view points into the record and lasts no longer than it. The field's size is passed along
  // to bound the length.
  return {d.row.sModalName, text::U16Length(d.row.sModalName, std::size(d.row.sModalName))};
}

RECT RectOf(const QWidget* w) {
  // A RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
  // itself. A tile at x 100 that is 50 wide gives 150 here, where right() would give 149.
  const QRect g = w->geometry();
  return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

}  // namespace

// ---------------------------------------------------------------- the hub's events

CLiveWndMgr::HubClient::HubClient(CLiveWndMgr* owner) : owner_(owner), context_(&owner->gui_) {
  // An event may arrive as soon as Register is called, so owner_ and context_ are set before it.
  // If the hub can't be reached, nothing is registered and the manager runs without hub events.
  if (ConnectHub() == S_OK) Register(kUserEventsMask, u"LiveWndMgr", this);
}

// Once this returns, nothing more is queued for the manager: a delivery holding the lock has
// finished queuing, and a later one finds context_ null.
void CLiveWndMgr::HubClient::Close() {
  std::lock_guard<std::mutex> l(lock_);
  context_ = nullptr;
}

// Runs on the thread that delivers the event, so it touches no tile. What the handlers need is
// copied into the lambdas, because the payload belongs to the caller. The lock is held until the
// call is queued; otherwise Close could return between the null test and RunOnGui.
void CLiveWndMgr::HubClient::OnUserEvent(uint64_t, uint64_t type, const void* payload) {
  const HubEvent e = ReadHubEvent(type, payload);
  if (e.kind == HubEvent::Kind::kNone) return;
  std::lock_guard<std::mutex> l(lock_);
  if (!context_) return;
  CLiveWndMgr* owner = owner_;
  if (e.kind == HubEvent::Kind::kNotice)
    win::RunOnGui(context_, [owner, body = e.notice] { owner->OnStreamNotice(body); });
  else
    win::RunOnGui(context_, [owner, channel = e.channel, lost = e.lost] { owner->OnVideoState(channel, lost); });
}

// ---------------------------------------------------------------- life

CLiveWndMgr::CLiveWndMgr(ILiveHost* host) : host_(host) { hub_ = std::make_unique<HubClient>(this); }

CLiveWndMgr::~CLiveWndMgr() {
  // The order matters: first no new calls are queued, then the client disconnects, and the tiles
  // go last because the handlers use them. The tiles are also children of the area, which would
  // delete them with itself, so the manager has to be destroyed before the area.
  hub_->Close();
  hub_.reset();  // waits for a delivery in progress
  for (size_t i = 1; i < tiles_.size(); ++i) delete tiles_[i];
}

int32_t CLiveWndMgr::CreateCells(QWidget* area, int32_t n, int32_t layout) {
  area_ = area;
  width_ = area ? area->width() : 0;
  height_ = area ? area->height() : 0;
  table_.Reset(n, layout);
  // Cells count from 1, so 33 cells take 34 slots and slot 0 stays null.
  tiles_.assign(static_cast<size_t>(table_.Count()) + 1, nullptr);
  for (int32_t i = 1; i <= table_.Count(); ++i) {
    auto* tile = new CLiveWnd(host_, i, area);
    // OnStreamNotice reaches just the tiles already on the channel; through this source a tile can
    // ask for a notice that came before it was bound. The lambda holds the manager, so no tile may
    // outlive it.
    tile->SetNoticeSource([this](int32_t channel) { return NoticeOf(channel); });
    tile->setGeometry(0, 0, width_, height_);
    tile->hide();
    tiles_[static_cast<size_t>(i)] = tile;
  }
  return 1;
}

// Goes from cell to tile number to window, since the two numbers differ after a trade: once tile 1
// is dropped onto cell 2, Tile(2) is the window that began in cell 1. Null for a cell the table
// doesn't accept.
CLiveWnd* CLiveWndMgr::Tile(int32_t cell) const {
  return Valid(cell) ? tiles_[static_cast<size_t>(table_.At(cell).tile)] : nullptr;
}

// ---------------------------------------------------------------- bindings

void CLiveWndMgr::WriteLiveChl(int32_t cell, int32_t device) {
  // A row's commit waits for the disk: the writer keeps the rows in the order the bindings changed.
  liveChlWrites_.Post([cell, device] {
    // This runs on the writer, so the lambda captures two numbers and nothing of the manager.
    CDbSqlite_LiveChl table;
    // An empty cell has a negative device and is stored as 0, so SwapCells can pass the device of
    // either cell without testing it.
    if (!table.SetDevice(device > 0 ? device : 0, cell))
      TRELO_TRACE(trace::kWarn, "cell %d: the binding to device %d was not stored", int(cell), int(device));
  });
}

void CLiveWndMgr::CaptionFrom(int32_t cell, const DeviceRecord* d) {
  CLiveWnd* tile = Tile(cell);
  // A null record leaves the old caption, so callers can pass the result of FindDevice directly.
  if (!tile || !d) return;
  tile->SetCaption(d->row.sName, d->row.sIp, d->row.iChlId);
}

void CLiveWndMgr::ClearCaption(int32_t cell) {
  if (CLiveWnd* tile = Tile(cell)) {
    tile->SetCaption(nullptr, nullptr, 0);
    tile->SetHighlight(false);
  }
}

// Copies a camera's cells from the table to the device list. It reads the table, so it has to
// follow the Bind, Unbind or Trade it reports. A negative device, as an empty cell has, is
// skipped.
void CLiveWndMgr::SyncDeviceCells(int32_t device) {
  if (device < 0 || !host_) return;
  host_->SetDeviceCells(device, table_.DeviceCells(device));
}

int32_t CLiveWndMgr::BindChannelsToCells() {
  // Set before anything can return, so that a later list notice doesn't bind the stored cells a
  // second time.
  table_.SetStoredRead();
  if (!host_) return 0;
  const int32_t n = table_.Count();
  const std::deque<DeviceRecord>& list = host_->Devices();
  for (const DeviceRecord& d : list) {
    if (d.cells <= 0) continue;
    // Two cells are packed in one number, the grid cell in the low 16 bits and the second cell
    // above it. 0x00210005 is cell 5 with the focus cell 33; plain 5 has no second cell.
    const int32_t cell = d.cells & 0xFFFF;
    const int32_t second = (d.cells >> 16) & 0xFFFF;
    if (!table_.BindStored(d.row.iInd, d.row.iChlId, d.cells)) {
      TRELO_TRACE(trace::kWarn, "device %d is bound to cell %d, which no tile has; ignored", int(d.row.iInd),
                  int(cell));
      continue;
    }
    if (CLiveWnd* tile = Tile(cell)) {
      const int32_t stored = host_->SoundStates() ? host_->SoundStates()->GetState(d.row.iChlId) : kSoundUndecided;
      tile->SetSoundState(FirstSoundState(stored, ModelOf(d)));
      CaptionFrom(cell, &d);
    }
    if (second == n && table_.FocusShown()) {
      CaptionFrom(n, &d);
    } else if (second != 0 && second != n) {
      TRELO_TRACE(trace::kWarn, "device %d has a second cell %d; only the focus cell may be one", int(d.row.iInd),
                  int(second));
    }
    // The list gets the grid half alone. The focus cell is settled once for the whole list, below.
    host_->SetDeviceCells(d.row.iInd, cell);
  }
  // The next step takes the first camera of the list, so the list can't be empty there.
  if (list.empty()) return 0;
  const int32_t focus = table_.FocusAfterStored(list.front().row.iInd);
  if (focus < 0) return 0;
  // With the focus layout on the screen the cell is bound now, and its stream opens with the
  // others in ApplyLiveToAllCells. Otherwise the camera is just remembered, and Arrange binds it
  // when the table asks for it.
  if (table_.FocusShown()) {
    table_.Bind(n, focus, kFocusChannel);
    CaptionFrom(n, host_->FindDevice(focus));
    WriteLiveChl(n, focus);
  } else {
    RememberFocus(focus);
  }
  return 0;
}

void CLiveWndMgr::ApplyLiveToAllCells(bool on) {
  if (!host_) return;
  // With many cameras the streams of the page on the screen are opened first: their pictures
  // are the ones the operator waits for.
  for (int32_t c : table_.BoundCellsShownFirst()) {
    const Cell& e = table_.At(c);
    CLiveWnd* tile = Tile(c);
    if (!tile) continue;
    // A failure doesn't end the loop: the other cameras still get their turn, and this tile is
    // bound all the same.
    const HRESULT hr = host_->AddLiveStream(e.channel, e.device, 0);
    if (hr < 0) TRELO_TRACE(trace::kInfo, "cell %d: no live stream (0x%08X)", int(c), unsigned(hr));
    // A camera without a stream yet shows "No Signal" until it answers.
    tile->Bind(e.channel, e.device, on, table_.Shown(e.device));
  }
}

// The row, the table, the caption and the device list are settled before the stream is opened. A
// camera that can't be reached therefore keeps its cell while the caller gets the error, and a
// later RestartDeviceCell finds it there.
HRESULT CLiveWndMgr::AddChannelToFreeCell(int32_t device, int32_t channelId) {
  const int32_t cell = table_.FreeCell();
  if (cell < 0) return CDeviceDataMgr::kErrNotFound;
  WriteLiveChl(cell, device);
  const int32_t channel = table_.ChannelIn(cell, channelId);
  table_.Bind(cell, device, channel);
  CLiveWnd* tile = Tile(cell);
  const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr;
  if (d && tile) {
    tile->SetSoundState(FirstSoundState(kSoundUndecided, ModelOf(*d)));
    CaptionFrom(cell, d);
  }
  SyncDeviceCells(device);
  if (!host_) return E_POINTER;
  const HRESULT hr = host_->AddLiveStream(channel, device, 0);
  if (hr < 0) return hr;
  if (tile) tile->Bind(channel, device, true, table_.Shown(device));
  // A new camera also takes a vacant focus. If the focus cell is on the screen and empty, it is
  // bound at once and its result is returned; if it is hidden, the camera is remembered unless
  // another one already is.
  if (table_.FocusShown()) {
    if (table_.At(table_.FocusCell()).device < 0) return BindFocusCell(device);
  } else if (table_.FocusDevice() < 0) {
    RememberFocus(device);
  }
  return S_OK;
}

HRESULT CLiveWndMgr::UpdateDeviceCellTitle(int32_t device) {
  const int32_t cell = FindCellByDevice(device);
  const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr;
  // A camera in no cell has a negative cell number, for which Tile gives null, so this covers both
  // a missing record and a missing cell.
  if (!d || !Tile(cell)) return E_FAIL;
  CaptionFrom(cell, d);
  return S_OK;
}

HRESULT CLiveWndMgr::RemoveDevice(int32_t device) {
  const int32_t cell = FindCellByDevice(device);
  if (cell < 0) return CDeviceDataMgr::kErrNotFound;
  WriteLiveChl(cell, 0);
  // Read before the table lets go of the cell, because the tile and the stream are both released
  // by this channel.
  const int32_t channel = table_.At(cell).channel;
  if (CLiveWnd* tile = Tile(cell)) {
    tile->SetNoSignal(false);
    tile->SetSoundState(kSoundNone);
    tile->Bind(channel, device, false, false);
  }
  const HRESULT hr = host_ ? host_->RemoveLiveStream(channel) : E_POINTER;
  // A stream that fails to close ends the removal here, with the table still holding the cell.
  if (hr < 0) return hr;
  const int32_t n = table_.FocusCell();
  // The camera's second stream in the focus cell has a channel of its own and is closed
  // separately. If the focus cell is the very cell found above, its stream is already closed and
  // the Unbind below finishes it.
  if (cell != n && table_.At(n).device == device) {
    if (CLiveWnd* t = Tile(n)) t->SetNoSignal(false);
    UnbindFocusCell();
  }
  // A focus that is remembered but not shown has to go too, or choosing the focus layout would ask
  // for a removed camera.
  if (table_.FocusDevice() == device) ClearFocus();
  table_.Unbind(cell);
  ClearCaption(cell);
  return S_OK;
}

// Every cell showing the camera restarts: its grid cell and, in the 33-tile layout, the focus
// cell's second stream, each on its own channel.
HRESULT CLiveWndMgr::RestartDeviceCell(int32_t device) {
  const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr;
  if (!d) return E_FAIL;
  bool any = false;
  HRESULT result = S_OK;  // the first failure, if any
  for (const int32_t cell : table_.CellsOf(device)) {
    CLiveWnd* tile = Tile(cell);
    if (!tile) continue;
    const int32_t channel = table_.At(cell).channel;
    // The tile lets go before its stream is removed and is bound again after the new one is added.
    tile->Bind(channel, device, false, false);
    // The result is ignored, so a camera whose stream never opened can be restarted too.
    host_->RemoveLiveStream(channel);
    CaptionFrom(cell, d);
    tile->SetNoSignal(false);
    const HRESULT hr = host_->AddLiveStream(channel, device, 0);
    tile->Bind(channel, device, true, table_.CellShown(cell));
    any = true;
    // A failure doesn't keep the other cells from restarting. If cell 5 fails and cell 33 opens,
    // the caller gets the error of cell 5.
    if (hr < 0 && result == S_OK) result = hr;
  }
  return any ? result : E_FAIL;
}

// ---------------------------------------------------------------- the focus cell

void CLiveWndMgr::RememberFocus(int32_t device) {
  // No stream is opened here. The row of the focus cell carries the choice over to the next start.
  table_.RememberFocus(device);
  WriteLiveChl(table_.FocusCell(), device);
}

void CLiveWndMgr::ClearFocus() {
  table_.ForgetFocus();
  WriteLiveChl(table_.FocusCell(), 0);
}

// Needs an empty focus cell; SwapCells calls UnbindFocusCell first. The binding is stored before
// the stream is opened, and a failed stream skips the tile's Bind. Arrange passes on whether the
// tile has a channel, which lets the table ask for another try.
HRESULT CLiveWndMgr::BindFocusCell(int32_t device) {
  const int32_t n = table_.FocusCell();
  WriteLiveChl(n, device);
  table_.Bind(n, device, kFocusChannel);
  CLiveWnd* tile = Tile(n);
  if (const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr) {
    CaptionFrom(n, d);
    if (tile) tile->SetHighlight(false);
  }
  SyncDeviceCells(device);
  if (!host_) return E_POINTER;
  const HRESULT hr = host_->AddLiveStream(kFocusChannel, device, 0);
  if (hr < 0) return hr;
  if (tile) tile->Bind(kFocusChannel, device, true, !table_.Paused());
  return S_OK;
}

HRESULT CLiveWndMgr::UnbindFocusCell() {
  const int32_t n = table_.FocusCell();
  WriteLiveChl(n, 0);
  // Device and channel are copied because Unbind clears the cell, and both are needed around it.
  const int32_t device = table_.At(n).device;
  const int32_t channel = table_.At(n).channel;
  if (CLiveWnd* tile = Tile(n)) tile->Bind(kFocusChannel, device, false, false);
  // An empty focus cell has no channel and counts as success. A failed close is reported at the
  // end but doesn't stop the cell from being emptied.
  const HRESULT hr = host_ && channel > 0 ? host_->RemoveLiveStream(channel) : S_OK;
  table_.Unbind(n);
  ClearCaption(n);
  // Comes after Unbind, so that the list no longer counts the focus cell among the camera's cells.
  SyncDeviceCells(device);
  return hr < 0 ? hr : S_OK;
}

// ---------------------------------------------------------------- layouts and pages

void CLiveWndMgr::Arrange() {
  // The big centre tile shows the remembered focus camera once its layout is chosen (it stood
  // black when the layout came after the start). A centre tile whose stream could not open
  // (its camera had no address yet) tries again.
  const CLiveWnd* centre = Tile(table_.FocusCell());
  const CellTable::PageSteps steps = table_.StepsToShowPage(width_, height_, centre && centre->Channel() > 0);
  for (int32_t c : steps.leave)
    if (CLiveWnd* t = Tile(c)) {
      t->ShowOnCell(false, false, nullptr);
      t->ShowPictures(false);
    }
  for (const Arrangement::Placed& p : steps.show)
    if (CLiveWnd* t = Tile(p.cell)) {
      // shown_ is false until ShowVisibleCells, so tiles arranged earlier get their place without
      // being shown.
      t->ShowOnCell(true, shown_, &p.rect);
      t->ShowPictures(steps.pictures);
    }
  // Comes last, when the centre tile already has its place. A failure here leaves the page as
  // arranged.
  if (centre && steps.bindFocus >= 0) BindFocusCell(steps.bindFocus);
}

int32_t CLiveWndMgr::SetLayout(int32_t layout, bool compact, int32_t page) {
  if (!table_.SelectLayout(layout)) return 0;
  if (compact)
    for (const Swap& s : table_.Compaction()) SwapCells(s.target, s.dragged, false);
  table_.PlacePage(page);
  Arrange();
  return table_.PageCount();
}

void CLiveWndMgr::ShowPage(int32_t page, bool force) {
  // The page already showing is normally left alone; force arranges it again, as Resize needs when
  // only the size changed.
  if (table_.TurnPage(page, force)) Arrange();
}

void CLiveWndMgr::Resize(int32_t width, int32_t height, bool relayout) {
  width_ = width;
  height_ = height;
  if (relayout)
    SetLayout(kLayoutKeep, false, table_.Layout() == kLayoutSingle ? table_.Page() : 0);
  else
    ShowPage(table_.Page(), true);
}

int32_t CLiveWndMgr::MaximizeCell(int32_t cell) {
  const int32_t page = table_.AlonePage(cell);
  if (page < 0) return 0;
  SetLayout(kLayoutSingle, false, page);
  return 1;
}

std::vector<CLiveWnd*> CLiveWndMgr::VisibleTiles() const {
  std::vector<CLiveWnd*> tiles;
  for (int32_t c : table_.ShownCells())
    if (CLiveWnd* t = Tile(c)) tiles.push_back(t);
  return tiles;
}

void CLiveWndMgr::ShowVisibleCells() {
  shown_ = true;
  // No rectangle is passed: Arrange has already placed these tiles.
  for (CLiveWnd* t : VisibleTiles()) t->ShowOnCell(true, true, nullptr);
}

void CLiveWndMgr::RedrawVisibleCells() {
  for (CLiveWnd* t : VisibleTiles()) t->update();
}

// ---------------------------------------------------------------- drops

HRESULT CLiveWndMgr::SwapCells(int32_t target, int32_t dragged, bool moveWindows) {
  switch (table_.JudgeDrop(target, dragged)) {
    case CellTable::Drop::kRefused:
      // The value is positive, so a test for hr < 0 doesn't catch it; callers compare with the
      // number.
      return 87;
    case CellTable::Drop::kNothing:
      return S_OK;
    case CellTable::Drop::kOntoFocus: {
      const CLiveWnd* from = Tile(dragged);
      // The dragged camera keeps its grid cell and gets a second stream in the focus cell. Its "No
      // Signal" is carried over, so that the focus tile starts out right before an event for its
      // own channel arrives.
      const bool noSignal = from && from->NoSignal();
      const int32_t device = table_.At(dragged).device;
      UnbindFocusCell();
      if (CLiveWnd* focus = Tile(table_.FocusCell())) focus->SetNoSignal(noSignal);
      return BindFocusCell(device);
    }
    case CellTable::Drop::kTrade:
      break;
  }
  CLiveWnd* targetTile = Tile(target);
  CLiveWnd* draggedTile = Tile(dragged);
  // Taken before Trade, which changes the window each cell answers with. When tile 1 is dropped
  // onto tile 2, Tile(2) is afterwards the window from cell 1, and it moves to the rectangle cell
  // 2 had.
  const RECT targetRect = targetTile ? RectOf(targetTile) : RECT{};
  const RECT draggedRect = draggedTile ? RectOf(draggedTile) : RECT{};
  table_.Trade(target, dragged);
  // Each tile keeps its stream: only the windows move.
  if (moveWindows) {
    if (CLiveWnd* t = Tile(target)) t->Move(targetRect);
    if (CLiveWnd* g = Tile(dragged)) g->Move(draggedRect);
  }
  // Rows and device list are written from the table after the trade, for both cells. An empty one
  // stores 0 and is skipped by SyncDeviceCells.
  WriteLiveChl(target, table_.At(target).device);
  WriteLiveChl(dragged, table_.At(dragged).device);
  SyncDeviceCells(table_.At(target).device);
  SyncDeviceCells(table_.At(dragged).device);
  return S_OK;
}

// ---------------------------------------------------------------- questions

int32_t CLiveWndMgr::HitTestCell(QPoint p) const {
  // The first tile containing the point wins, so where tiles overlap the order of HittableCells
  // decides.
  for (int32_t c : table_.HittableCells()) {
    const CLiveWnd* t = Tile(c);
    if (t && t->isVisible() && t->geometry().contains(p)) return c;
  }
  return -1;
}

int32_t CLiveWndMgr::FindCellByDevice(int32_t device) const { return table_.FindCellByDevice(device); }

bool CLiveWndMgr::IsCellOnPage(int32_t cell) const { return table_.IsCellOnPage(cell); }

bool CLiveWndMgr::IsDeviceOnPage(int32_t device) const { return table_.IsDeviceOnPage(device); }

std::u16string CLiveWndMgr::GetPageOccupancyText() const { return table_.Occupancy(); }

void CLiveWndMgr::RefreshChannelCells(bool highlight, int32_t channel) {
  for (int32_t c = 1; c <= table_.Count(); ++c)
    if (table_.At(c).channel == channel)
      if (CLiveWnd* t = Tile(c)) t->SetHighlight(highlight);
}

void CLiveWndMgr::SaveSoundStates() {
  ChannelStateMap* states = host_ ? host_->SoundStates() : nullptr;
  if (!states) return;
  // Stops before the last cell: the focus cell runs on kFocusChannel, which is not a camera's own
  // channel, and the states are kept by channel.
  for (int32_t c = 1; c < table_.Count(); ++c) {
    const CLiveWnd* tile = Tile(c);
    if (table_.At(c).channel > 0 && tile) states->SetState(table_.At(c).channel, tile->GetSoundState());
  }
  states->Save();
}

void CLiveWndMgr::PauseLive(int32_t channel) {
  // The pause of all cells is kept in the table, so that pages arranged later stay without
  // pictures. The pause of a single channel acts on its tiles and is not remembered.
  if (channel == -1) table_.SetPaused(true);
  for (int32_t c = 1; c <= table_.Count(); ++c) {
    const Cell& e = table_.At(c);
    CLiveWnd* tile = Tile(c);
    if (e.device < 0 || !tile || (channel != -1 && e.channel != channel)) continue;
    tile->ShowPictures(false);
  }
}

void CLiveWndMgr::ResumeLive(int32_t channel) {
  // Cleared before the loop, because CellShown is asked below.
  if (channel == -1) table_.SetPaused(false);
  for (int32_t c = 1; c <= table_.Count(); ++c) {
    const Cell& e = table_.At(c);
    CLiveWnd* tile = Tile(c);
    if (e.device < 0 || !tile || (channel != -1 && e.channel != channel)) continue;
    // Only the tiles on screen: the others stay at rest until their page is shown.
    if (table_.IsCellOnPage(c)) tile->ShowPictures(table_.CellShown(c));
  }
}

void CLiveWndMgr::OnVideoState(int32_t channel, bool lost) {
  for (int32_t c = 1; c <= table_.Count(); ++c) {
    CLiveWnd* t = Tile(c);
    // Goes by the channel the tile is bound to, not the one in the table, and on through all
    // cells. The tiles are updated even without a host; only the device tree's mark needs one.
    if (t && t->Channel() == channel) t->SetNoSignal(lost);
  }
  if (!host_) return;
  std::vector<ChannelCamera> cameras;
  for (const DeviceRecord& d : host_->Devices()) cameras.push_back({d.row.iIndDeviceGroup, d.row.iInd, d.row.iChlId});
  const CameraMark mark = MarkAfterVideo(channel, lost, cameras);
  if (mark.tell)
    host_->ExecDeviceDataCommand(nullptr, kDevCameraImage, static_cast<uint64_t>(mark.group),
                                 static_cast<uint64_t>(mark.device), mark.image);
}

void CLiveWndMgr::OnStreamNotice(const StreamNoticeBody& body) {
  // Stored first, for tiles bound later. After a disconnect the result is null, and passing it on
  // tells the tiles that the notice is gone.
  const TileNotice* notice = notices_.Take(body);
  for (int32_t c = 1; c <= table_.Count(); ++c) {
    CLiveWnd* t = Tile(c);
    if (t && t->Channel() == body.channel) t->SetNotice(notice);
  }
}

const TileNotice* CLiveWndMgr::NoticeOf(int32_t channel) const { return notices_.Of(channel); }

// ---------------------------------------------------------------- device notifications

int32_t CLiveWndMgr::OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) {
  using K = TilesStep::Kind;
  const TilesStep step = StepForDeviceNotice(type, v1, v2, v3, table_.StoredRead());
  // Order matters: ApplyLiveToAllCells and RestartDeviceCell work on cells already bound, so the
  // stored cells come first. A camera that reconnects before the list was bound is thus found in
  // its cell and restarted.
  if (step.bindStored) BindChannelsToCells();
  if (step.startAll) ApplyLiveToAllCells(true);
  switch (step.kind) {
    case K::kAdd:
      AddChannelToFreeCell(step.device, step.channelId);
      break;
    case K::kRetitle:
      UpdateDeviceCellTitle(step.device);
      break;
    case K::kRemove:
      RemoveDevice(step.device);
      break;
    case K::kRestart:
      RestartDeviceCell(step.device);
      break;
    case K::kNothing:
      break;
  }
  return 0;
}

}  // namespace live
