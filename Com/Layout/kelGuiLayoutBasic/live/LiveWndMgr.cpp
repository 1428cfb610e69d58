#include "Com/Layout/kelGuiLayoutBasic/live/LiveWndMgr.h"

#include <QWidget>
#include <algorithm>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/core/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"

namespace live {
namespace {

constexpr uint64_t kUserEventsMask = 0x10000;

bool ModelIsKtr7(const DeviceRecord& d) {
  std::u16string model(d.row.sModalName, text::U16Length(d.row.sModalName, 128));
  for (char16_t& c : model)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return model.find(u"KTR7") != std::u16string::npos;
}

RECT RectOf(const QWidget* w) {
  const QRect g = w->geometry();
  return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

}  // namespace

// ---------------------------------------------------------------- the hub's events

CLiveWndMgr::HubClient::HubClient(CLiveWndMgr* owner) : owner_(owner), context_(&owner->gui_) {
  if (ConnectHub() == S_OK) Register(kUserEventsMask, u"LiveWndMgr", this);
}

void CLiveWndMgr::HubClient::Close() {
  std::lock_guard<std::mutex> l(lock_);
  context_ = nullptr;
}

void CLiveWndMgr::HubClient::OnUserEvent(uint64_t, uint64_t type, const void* payload) {
  if (type == kXEvtStreamNotice && payload) {
    StreamNoticeBody body;
    std::memcpy(&body, payload, sizeof body);
    if (body.kind != kUserEventStreamNotice) return;
    std::lock_guard<std::mutex> l(lock_);
    if (!context_) return;
    CLiveWndMgr* owner = owner_;
    win::RunOnGui(context_, [owner, body] { owner->OnStreamNotice(body); });
    return;
  }
  if (type != kXEvtUserFirst || !payload) return;
  const auto* body = static_cast<const UserEventBody*>(payload);
  if (body->kind != kUserEventVideoLoss) return;
  const int32_t channel = body->at144.channel;
  const bool lost = body->u.videoLost != 0;
  std::lock_guard<std::mutex> l(lock_);
  if (!context_) return;
  CLiveWndMgr* owner = owner_;
  win::RunOnGui(context_, [owner, channel, lost] { owner->OnVideoState(channel, lost); });
}

// ---------------------------------------------------------------- life

CLiveWndMgr::CLiveWndMgr(ILiveHost* host) : host_(host) { hub_ = std::make_unique<HubClient>(this); }

CLiveWndMgr::~CLiveWndMgr() {
  hub_->Close();
  hub_.reset();  // waits for a delivery in progress
  for (size_t i = 1; i < cells_.size(); ++i) delete cells_[i].window;
}

int32_t CLiveWndMgr::CreateCells(QWidget* area, int32_t n, int32_t layout) {
  area_ = area;
  width_ = area ? area->width() : 0;
  height_ = area ? area->height() : 0;
  cellCount_ = std::max(n, 1);
  cells_.assign(static_cast<size_t>(cellCount_) + 1, Cell{});
  for (int32_t i = 1; i <= cellCount_; ++i) {
    auto* tile = new CLiveWnd(host_, i, area);
    tile->SetNoticeSource([this](int32_t channel) { return NoticeOf(channel); });
    tile->setGeometry(0, 0, width_, height_);
    tile->hide();
    cells_[static_cast<size_t>(i)] = Cell{tile, -1, 0};
  }
  layout_ = layout;
  return 1;
}

CLiveWnd* CLiveWndMgr::Tile(int32_t cell) const { return Valid(cell) ? cells_[static_cast<size_t>(cell)].window : nullptr; }

// ---------------------------------------------------------------- bindings

void CLiveWndMgr::WriteLiveChl(int32_t cell, int32_t device) {
  // A row's commit waits for the disk: the writer keeps the rows in the order the bindings changed.
  liveChlWrites_.Post([cell, device] {
    CDbSqlite_LiveChl table;
    if (!table.SetDevice(device > 0 ? device : 0, cell))
      TRELO_TRACE(trace::kWarn, "cell %d: the binding to device %d was not stored", int(cell), int(device));
  });
}

void CLiveWndMgr::CaptionFrom(int32_t cell, const DeviceRecord* d) {
  CLiveWnd* tile = Tile(cell);
  if (!tile || !d) return;
  tile->SetCaption(d->row.sName, d->row.sIp, d->row.iChlId);
}

void CLiveWndMgr::ClearCaption(int32_t cell) {
  if (CLiveWnd* tile = Tile(cell)) {
    tile->SetCaption(nullptr, nullptr, 0);
    tile->SetHighlight(false);
  }
}

int32_t CLiveWndMgr::InitialSoundState(const DeviceRecord& d, int32_t stored) {
  if (stored == kSoundUndecided) return ModelIsKtr7(d) ? kSoundNone : kSoundOn;
  return stored;
}

void CLiveWndMgr::SyncDeviceCells(int32_t device) {
  if (device < 0 || !host_) return;
  int32_t first = 0, second = 0;
  for (int32_t c = 1; c <= cellCount_; ++c) {
    if (cells_[static_cast<size_t>(c)].device != device) continue;
    if (!first)
      first = c;
    else if (!second)
      second = c;
  }
  host_->SetDeviceCells(device, first | (second << 16));
}

int32_t CLiveWndMgr::BindChannelsToCells() {
  bound_ = true;
  if (!host_) return 0;
  const std::deque<DeviceRecord>& list = host_->Devices();
  for (const DeviceRecord& d : list) {
    if (d.cells <= 0) continue;
    const int32_t cell = d.cells & 0xFFFF;
    const int32_t second = (d.cells >> 16) & 0xFFFF;
    if (!Valid(cell)) {
      TRELO_TRACE(trace::kWarn, "device %d is bound to cell %d, which no tile has; ignored", int(d.row.iInd),
                  int(cell));
      continue;
    }
    Cell& e = cells_[static_cast<size_t>(cell)];
    e.device = d.row.iInd;
    e.channel = d.row.iChlId;
    if (e.window) {
      const int32_t stored = host_->SoundStates() ? host_->SoundStates()->GetState(d.row.iChlId) : kSoundUndecided;
      e.window->SetSoundState(InitialSoundState(d, stored));
      CaptionFrom(cell, &d);
    }
    if (second == cellCount_ && layout_ == kLayoutFocus) {
      cells_[static_cast<size_t>(cellCount_)].device = d.row.iInd;
      cells_[static_cast<size_t>(cellCount_)].channel = kFocusChannel;
      CaptionFrom(cellCount_, &d);
    } else if (second == cellCount_) {
      focusDevice_ = d.row.iInd;
    } else if (second != 0) {
      TRELO_TRACE(trace::kWarn, "device %d has a second cell %d; only the focus cell may be one", int(d.row.iInd),
                  int(second));
    }
    host_->SetDeviceCells(d.row.iInd, cell);
  }
  if (list.empty()) return 0;
  const DeviceRecord& first = list.front();
  const int32_t n = cellCount_;
  if (layout_ == kLayoutFocus) {
    Cell& focus = cells_[static_cast<size_t>(n)];
    if (focus.device < 0 && cells_[1].device >= 0) {
      focus.device = cells_[1].device;
      focus.channel = kFocusChannel;
      CaptionFrom(n, host_->FindDevice(focus.device));
      WriteLiveChl(n, focus.device);
    }
  } else if (focusDevice_ < 0) {
    RememberFocus(first.row.iInd);
  }
  return 0;
}

void CLiveWndMgr::ApplyLiveToAllCells(bool on) {
  if (!host_) return;
  for (int32_t c = 1; c <= cellCount_; ++c) {
    Cell& e = cells_[static_cast<size_t>(c)];
    if (e.device < 0 || !e.window) continue;
    const HRESULT hr = host_->AddLiveStream(e.channel, e.device, 0);
    if (hr < 0) TRELO_TRACE(trace::kInfo, "cell %d: no live stream (0x%08X)", int(c), unsigned(hr));
    // A camera without a stream yet shows "No Signal" until it answers.
    e.window->Bind(e.channel, e.device, on, Shown(e.device));
  }
}

HRESULT CLiveWndMgr::AddChannelToFreeCell(int32_t device, int32_t channelId) {
  // The focus cell takes a camera only where it is shown.
  const int32_t last = layout_ == kLayoutFocus ? cellCount_ : cellCount_ - 1;
  int32_t cell = -1;
  for (int32_t c = 1; c <= last; ++c)
    if (cells_[static_cast<size_t>(c)].device < 0) {
      cell = c;
      break;
    }
  if (cell < 0) return CDeviceDataMgr::kErrNotFound;
  WriteLiveChl(cell, device);
  Cell& e = cells_[static_cast<size_t>(cell)];
  e.device = device;
  e.channel = cell == cellCount_ ? kFocusChannel : channelId;
  const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr;
  if (d && e.window) {
    e.window->SetSoundState(ModelIsKtr7(*d) ? kSoundNone : kSoundOn);
    CaptionFrom(cell, d);
  }
  SyncDeviceCells(device);
  if (!host_) return E_POINTER;
  const HRESULT hr = host_->AddLiveStream(e.channel, device, 0);
  if (hr < 0) return hr;
  if (e.window) e.window->Bind(e.channel, device, true, Shown(device));
  if (layout_ == kLayoutFocus) {
    if (cells_[static_cast<size_t>(cellCount_)].device < 0) return BindFocusCell(device);
  } else if (focusDevice_ < 0) {
    RememberFocus(device);
  }
  return S_OK;
}

HRESULT CLiveWndMgr::UpdateDeviceCellTitle(int32_t device) {
  const int32_t cell = FindCellByDevice(device);
  const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr;
  if (!d || !Tile(cell)) return E_FAIL;
  CaptionFrom(cell, d);
  return S_OK;
}

HRESULT CLiveWndMgr::RemoveDevice(int32_t device) {
  const int32_t cell = FindCellByDevice(device);
  if (cell < 0) return CDeviceDataMgr::kErrNotFound;
  WriteLiveChl(cell, 0);
  Cell& e = cells_[static_cast<size_t>(cell)];
  if (e.window) {
    e.window->SetNoSignal(false);
    e.window->SetSoundState(kSoundNone);
    e.window->Bind(e.channel, device, false, false);
  }
  const HRESULT hr = host_ ? host_->RemoveLiveStream(e.channel) : E_POINTER;
  if (hr < 0) return hr;
  const int32_t n = cellCount_;
  if (cell != n && cells_[static_cast<size_t>(n)].device == device) {
    if (CLiveWnd* t = Tile(n)) t->SetNoSignal(false);
    UnbindFocusCell();
  }
  if (focusDevice_ == device) ClearFocus();
  e.device = -1;
  e.channel = -1;
  ClearCaption(cell);
  return S_OK;
}

HRESULT CLiveWndMgr::RestartDeviceCell(int32_t device) {
  const int32_t cell = FindCellByDevice(device);
  const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr;
  CLiveWnd* tile = Tile(cell);
  if (!d || !tile) return E_FAIL;
  Cell& e = cells_[static_cast<size_t>(cell)];
  tile->Bind(e.channel, device, false, false);
  host_->RemoveLiveStream(e.channel);
  CaptionFrom(cell, d);
  tile->SetNoSignal(false);
  const HRESULT hr = host_->AddLiveStream(e.channel, device, 0);
  tile->Bind(e.channel, device, true, Shown(device));
  return hr < 0 ? hr : S_OK;
}

// ---------------------------------------------------------------- the focus cell

void CLiveWndMgr::RememberFocus(int32_t device) {
  focusDevice_ = device;
  WriteLiveChl(cellCount_, device);
}

void CLiveWndMgr::ClearFocus() {
  focusDevice_ = -1;
  WriteLiveChl(cellCount_, 0);
}

HRESULT CLiveWndMgr::BindFocusCell(int32_t device) {
  const int32_t n = cellCount_;
  WriteLiveChl(n, device);
  Cell& e = cells_[static_cast<size_t>(n)];
  e.device = device;
  e.channel = kFocusChannel;
  if (const DeviceRecord* d = host_ ? host_->FindDevice(device) : nullptr) {
    CaptionFrom(n, d);
    if (e.window) e.window->SetHighlight(false);
  }
  SyncDeviceCells(device);
  if (!host_) return E_POINTER;
  const HRESULT hr = host_->AddLiveStream(kFocusChannel, device, 0);
  if (hr < 0) return hr;
  if (e.window) e.window->Bind(kFocusChannel, device, true, !paused_);
  return S_OK;
}

HRESULT CLiveWndMgr::UnbindFocusCell() {
  const int32_t n = cellCount_;
  WriteLiveChl(n, 0);
  Cell& e = cells_[static_cast<size_t>(n)];
  const int32_t device = e.device;
  if (e.window) e.window->Bind(kFocusChannel, device, false, false);
  const HRESULT hr = host_ && e.channel > 0 ? host_->RemoveLiveStream(e.channel) : S_OK;
  e.device = -1;
  e.channel = -1;
  ClearCaption(n);
  SyncDeviceCells(device);
  return hr < 0 ? hr : S_OK;
}

// ---------------------------------------------------------------- layouts and pages

void CLiveWndMgr::Arrange() {
  if (layout_ < kLayoutSingle || layout_ > kLayoutFocus) return;
  const Arrangement a = ArrangePage(layout_, firstCell_, cellCount_, width_, height_);
  // The tiles going away let their pictures go before the new ones ask for theirs: a page
  // switch never decodes both pages at once.
  for (int32_t c : a.hidden)
    if (CLiveWnd* t = Tile(c)) {
      t->ShowOnCell(false, false, nullptr);
      t->ShowPictures(false);
    }
  for (const Arrangement::Placed& p : a.placed)
    if (CLiveWnd* t = Tile(p.cell)) {
      t->ShowOnCell(true, shown_, &p.rect);
      t->ShowPictures(!paused_);
    }
  // The big centre tile shows the remembered focus camera once its layout is chosen (it stood
  // black when the layout came after the start). A centre tile whose stream could not open
  // (its camera had no address yet) tries again.
  const Cell& focus = cells_[static_cast<size_t>(cellCount_)];
  const int32_t device = focus.device >= 0 ? focus.device : focusDevice_;
  if (layout_ == kLayoutFocus && bound_ && device >= 0 && focus.window && focus.window->Channel() <= 0)
    BindFocusCell(device);
}

int32_t CLiveWndMgr::SetLayout(int32_t layout, bool compact, int32_t page) {
  if (layout == 0) return 0;
  if (layout != kLayoutKeep && layout == layout_) return 0;
  if (layout != kLayoutKeep) layout_ = layout;
  if (compact) {
    std::vector<int32_t> channels(static_cast<size_t>(cellCount_) + 1, 0), devices(channels.size(), 0);
    for (int32_t c = 1; c <= cellCount_; ++c) {
      channels[static_cast<size_t>(c)] = cells_[static_cast<size_t>(c)].channel;
      devices[static_cast<size_t>(c)] = cells_[static_cast<size_t>(c)].device;
    }
    for (const Swap& s : CompactionSwaps(channels, devices)) SwapCells(s.target, s.dragged, false);
  }
  PageRange r = PageOf(layout_, page, cellCount_);
  if (page >= r.pageCount) r = PageOf(layout_, page = 0, cellCount_);
  page_ = page;
  pageCount_ = r.pageCount;
  firstCell_ = r.firstCell;
  lastCell_ = r.lastCell;
  Arrange();
  return pageCount_;
}

void CLiveWndMgr::ShowPage(int32_t page, bool force) {
  if (layout_ == 0) return;
  if (!force && (page == page_ || page >= pageCount_)) return;
  const PageRange r = PageOf(layout_, page, cellCount_);
  page_ = page;
  firstCell_ = r.firstCell;
  lastCell_ = r.lastCell;
  Arrange();
}

void CLiveWndMgr::Resize(int32_t width, int32_t height, bool relayout) {
  width_ = width;
  height_ = height;
  if (relayout)
    SetLayout(kLayoutKeep, false, layout_ == kLayoutSingle ? page_ : 0);
  else
    ShowPage(page_, true);
}

int32_t CLiveWndMgr::MaximizeCell(int32_t cell) {
  if (layout_ == kLayoutSingle || !Valid(cell)) return 0;
  const int32_t first = FindCellByDevice(cells_[static_cast<size_t>(cell)].device);
  if (first < 0) return 0;
  SetLayout(kLayoutSingle, false, first - 1);
  return 1;
}

std::vector<CLiveWnd*> CLiveWndMgr::VisibleTiles() const {
  std::vector<CLiveWnd*> tiles;
  const int32_t end = std::min(firstCell_ + GetLayoutCellCount(), cellCount_ + (layout_ == kLayoutFocus ? 1 : 0));
  for (int32_t c = firstCell_; c < end; ++c)
    if (CLiveWnd* t = Tile(c)) tiles.push_back(t);
  return tiles;
}

void CLiveWndMgr::ShowVisibleCells() {
  shown_ = true;
  for (CLiveWnd* t : VisibleTiles()) t->ShowOnCell(true, true, nullptr);
}

void CLiveWndMgr::RedrawVisibleCells() {
  for (CLiveWnd* t : VisibleTiles()) t->update();
}

// ---------------------------------------------------------------- drops

HRESULT CLiveWndMgr::SwapCells(int32_t target, int32_t dragged, bool moveWindows) {
  if (!Valid(target) || !Valid(dragged)) return 87;
  Cell& t = cells_[static_cast<size_t>(target)];
  Cell& g = cells_[static_cast<size_t>(dragged)];
  if (t.device == g.device) return S_OK;
  const int32_t n = cellCount_;
  if (layout_ == kLayoutFocus) {
    if (dragged == n || (target == n && g.device < 0)) return S_OK;
    if (target == n) {
      const bool noSignal = g.window && g.window->NoSignal();
      UnbindFocusCell();
      if (CLiveWnd* focus = Tile(n)) focus->SetNoSignal(noSignal);
      return BindFocusCell(g.device);
    }
  } else if (dragged == n || target == n) {
    return S_OK;  // the focus cell is not shown: nothing can be dropped on or from it
  }
  const RECT targetRect = t.window ? RectOf(t.window) : RECT{};
  const RECT draggedRect = g.window ? RectOf(g.window) : RECT{};
  std::swap(t, g);
  if (moveWindows) {
    if (t.window) t.window->Move(targetRect);
    if (g.window) g.window->Move(draggedRect);
  }
  WriteLiveChl(target, t.device);
  WriteLiveChl(dragged, g.device);
  SyncDeviceCells(t.device);
  SyncDeviceCells(g.device);
  return S_OK;
}

// ---------------------------------------------------------------- questions

int32_t CLiveWndMgr::HitTestCell(QPoint p) const {
  const int32_t last = layout_ == kLayoutFocus ? cellCount_ : std::min(lastCell_, cellCount_ - 1);
  for (int32_t c = std::max(firstCell_, 1); c <= last; ++c) {
    const CLiveWnd* t = Tile(c);
    if (t && t->isVisible() && t->geometry().contains(p)) return c;
  }
  return -1;
}

int32_t CLiveWndMgr::FindCellByDevice(int32_t device) const {
  if (device < 0) return -1;
  for (int32_t c = 1; c <= cellCount_; ++c)
    if (cells_[static_cast<size_t>(c)].device == device) return c;
  return -1;
}

bool CLiveWndMgr::IsCellOnPage(int32_t cell) const {
  if (!Valid(cell)) return false;
  if (cell == cellCount_) return layout_ == kLayoutFocus;
  return cell >= firstCell_ && cell <= lastCell_;
}

bool CLiveWndMgr::Shown(int32_t device) const { return !paused_ && IsDeviceOnPage(device); }

bool CLiveWndMgr::IsDeviceOnPage(int32_t device) const {
  if (layout_ == kLayoutFocus && cells_.size() > static_cast<size_t>(cellCount_) &&
      cells_[static_cast<size_t>(cellCount_)].device == device)
    return true;
  for (int32_t c = std::max(firstCell_, 1); c <= lastCell_ && c <= cellCount_; ++c)
    if (cells_[static_cast<size_t>(c)].device == device) return true;
  return false;
}

std::u16string CLiveWndMgr::GetPageOccupancyText() const {
  std::vector<int32_t> devices(static_cast<size_t>(cellCount_) + 1, 0);
  for (int32_t c = 1; c <= cellCount_; ++c) devices[static_cast<size_t>(c)] = cells_[static_cast<size_t>(c)].device;
  return PageOccupancy(layout_, devices);
}

void CLiveWndMgr::RefreshChannelCells(bool highlight, int32_t channel) {
  for (int32_t c = 1; c <= cellCount_; ++c)
    if (cells_[static_cast<size_t>(c)].channel == channel)
      if (CLiveWnd* t = Tile(c)) t->SetHighlight(highlight);
}

void CLiveWndMgr::SaveSoundStates() {
  ChannelStateMap* states = host_ ? host_->SoundStates() : nullptr;
  if (!states) return;
  for (int32_t c = 1; c < cellCount_; ++c) {
    const Cell& e = cells_[static_cast<size_t>(c)];
    if (e.channel > 0 && e.window) states->SetState(e.channel, e.window->GetSoundState());
  }
  states->Save();
}

void CLiveWndMgr::PauseLive(int32_t channel) {
  if (channel == -1) paused_ = true;
  for (int32_t c = 1; c <= cellCount_; ++c) {
    const Cell& e = cells_[static_cast<size_t>(c)];
    if (e.device < 0 || !e.window || (channel != -1 && e.channel != channel)) continue;
    e.window->ShowPictures(false);
  }
}

void CLiveWndMgr::ResumeLive(int32_t channel) {
  if (channel == -1) paused_ = false;
  for (int32_t c = 1; c <= cellCount_; ++c) {
    const Cell& e = cells_[static_cast<size_t>(c)];
    if (e.device < 0 || !e.window || (channel != -1 && e.channel != channel)) continue;
    // Only the tiles on screen: the others stay at rest until their page is shown.
    if (IsCellOnPage(c)) e.window->ShowPictures(!paused_);
  }
}

void CLiveWndMgr::OnVideoState(int32_t channel, bool lost) {
  for (int32_t c = 1; c <= cellCount_; ++c) {
    CLiveWnd* t = Tile(c);
    if (t && t->Channel() == channel) t->SetNoSignal(lost);
  }
  // The device tree marks the camera, whether a tile shows it or not. The focus channel is a
  // second stream of a camera whose own channel tells its state.
  if (channel == kFocusChannel || !host_) return;
  for (const DeviceRecord& d : host_->Devices()) {
    if (d.row.iChlId != channel) continue;
    host_->ExecDeviceDataCommand(nullptr, kDevCameraImage, static_cast<uint64_t>(d.row.iIndDeviceGroup),
                                 static_cast<uint64_t>(d.row.iInd), lost ? kCameraOtherState : kCameraOnline);
    break;
  }
}

void CLiveWndMgr::OnStreamNotice(const StreamNoticeBody& body) {
  const int32_t channel = body.channel;
  if (body.connected) {
    TileNotice n;
    n.video = body.video;
    n.audio = body.audio;
    n.recording = body.recording;
    n.videoCodec.assign(body.videoCodec, text::U16Length(body.videoCodec, std::size(body.videoCodec)));
    n.audioCodec.assign(body.audioCodec, text::U16Length(body.audioCodec, std::size(body.audioCodec)));
    notices_[channel] = std::move(n);
  } else {
    notices_.erase(channel);
  }
  const TileNotice* notice = NoticeOf(channel);
  for (int32_t c = 1; c <= cellCount_; ++c) {
    CLiveWnd* t = Tile(c);
    if (t && t->Channel() == channel) t->SetNotice(notice);
  }
}

const TileNotice* CLiveWndMgr::NoticeOf(int32_t channel) const {
  auto it = notices_.find(channel);
  return it == notices_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- device notifications

int32_t CLiveWndMgr::OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) {
  switch (type) {
    case kDevLoaded:
      if (!bound_) {
        BindChannelsToCells();
        ApplyLiveToAllCells(true);
      }
      break;
    case kDevAdded:
      AddChannelToFreeCell(static_cast<int32_t>(v2), static_cast<int32_t>(v3));
      break;
    case kDevUpdated:
      UpdateDeviceCellTitle(static_cast<int32_t>(v1));
      break;
    case kDevRemoved:
      if (const auto* pair = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(v1))) RemoveDevice(pair[0]);
      break;
    case kDevReread:
    case kDevReconnected:
      // A camera that answers before the list was first bound comes on by itself.
      if (!bound_) BindChannelsToCells();
      RestartDeviceCell(static_cast<int32_t>(v1));
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace live
