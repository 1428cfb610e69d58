#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "common/spine/AudioPlayerCommand.h"
#include "common/spine/MsgIds.h"
#include "platform/com/com.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace layout {
namespace {

constexpr uint32_t kIntelVendor = 0x8086;
constexpr int64_t kClipMicroseconds = 60000000;

// The vendor ids of the machine's DRM render nodes (root: the sysfs class folder).
std::vector<uint32_t> RenderNodeVendors(const std::string& root = "/sys/class/drm") {
  std::vector<uint32_t> vendors;
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return vendors;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "renderD", 7) != 0) continue;
    std::ifstream in(root + "/" + e->d_name + "/device/vendor");
    std::string text;
    if (in >> text) vendors.push_back(static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)));
  }
  ::closedir(dir);
  return vendors;
}

}  // namespace

LiveStreams::LiveStreams(CDeviceDataMgr& devices, const CDbSqlite_SysEnv& settings, HubEvents& events)
    : devices_(devices), settings_(settings), events_(events) {}

LiveStreams::~LiveStreams() {
  ReleaseAudioPlayer();
  Release();
}

void LiveStreams::CloseChannels() {
  if (!channelManager_) return;
  FlushWindowThreads();  // the adds and removes queued so far come first
  // Each recording ends first: others may hold its control past the channel's removal, and only the
  // end of the recording writes the last clip whole and indexes it. The stored schedules stay.
  for (const DeviceRecord& d : devices_.GetDeviceList()) {
    ComPtr<ILiveControl> live;
    ComPtr<IFlowgate> flowgate;
    ComPtr<ILiveRecorderControl> recorder;
    if (SUCCEEDED(channelManager_->GetLiveControl(static_cast<uint16_t>(d.row.iChlId), ePrimaryLiveStream, live.put(),
                                                  flowgate.put(), recorder.put())) &&
        recorder) {
      recorder->ClearAllSchedules();  // no schedule starts it again before the channel goes
      recorder->StopRecording();
    }
  }
  channelManager_->RemoveAllChannels();
}

void LiveStreams::Release() {
  StopWindowThreads();
  clock_.reset();
  crossChannel_.reset();
  channelManager_.reset();
}

// ---------------------------------------------------------------- archive

int32_t LiveStreams::HardwareAccel() { return ProbeDirect3D9() == 1 && settings_.hardwareAccel ? 1 : 0; }

HRESULT LiveStreams::OpenArchive(const std::u16string& folder, uint64_t maximumBytes) {
  const int32_t hardware = HardwareAccel();
  HRESULT hr = CoCreateInstance(CLSID_CrossChannelManager, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelManager,
                                channelManager_.put_void());
  if (FAILED(hr) || !channelManager_) {
    TRELO_TRACE(trace::kError, "no stream control (0x%08X); live video and recording are off", unsigned(hr));
    channelManager_.reset();
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  hr = channelManager_->InitializeArchive(folder.c_str(), u"master2.db", maximumBytes, kClipMicroseconds, hardware,
                                          settings_.recordingOverwrite);
  if (FAILED(hr)) TRELO_TRACE(trace::kWarn, "the archive did not open (0x%08X)", unsigned(hr));
  channelManager_->QueryInterface(IID_ICrossChannelControl, crossChannel_.put_void());
  channelManager_->QueryInterface(IID_IClock, clock_.put_void());
  return hr;
}

HRESULT LiveStreams::SetSweepingMode(int32_t mode) {
  return channelManager_ ? channelManager_->SetSweepingMode(mode) : E_POINTER;
}

HRESULT LiveStreams::ChangeMaxRecForSweeping(int32_t gib, int32_t percent) {
  if (!channelManager_) return E_POINTER;
  const uint64_t bytes = (static_cast<uint64_t>(static_cast<uint32_t>(gib)) << 30) *
                         static_cast<uint64_t>(static_cast<uint32_t>(percent)) / 100;
  return channelManager_->ChangeMaximumRecForSweeping(bytes);
}

uint64_t LiveStreams::ArchiveUsage() const {
  uint64_t bytes = 0;
  if (!channelManager_ || FAILED(channelManager_->GetArchiveUsage(&bytes))) return 0;
  return bytes;
}

HRESULT LiveStreams::SetArchiveMaximum(uint64_t bytes) {
  return channelManager_ ? channelManager_->ChangeMaximumRecForSweeping(bytes) : E_POINTER;
}

HRESULT LiveStreams::ChangeMaxRecForStop(int32_t gib) {
  if (!channelManager_) return E_POINTER;
  return channelManager_->ChangeMaximumRecForStop(static_cast<uint64_t>(static_cast<uint32_t>(gib)) << 30);
}

// ---------------------------------------------------------------- live video

HRESULT LiveStreams::AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) {
  const DeviceRecord* d = devices_.FindDevice(device);
  if (!d) return kErrNotFound;
  const char16_t* address = d->StreamAddress();
  if (!address) return kErrNotFound;
  if (!channelManager_) return E_POINTER;
  // The source's set-up waits for its loop (hundreds of ms on a busy machine): the channel's
  // window thread builds the stream, before what is queued for the channel after it.
  {
    std::lock_guard lk(attachLock_);
    ++pendingAdds_[channel];
  }
  const uint64_t maxRecBytes = static_cast<uint64_t>(settings_.maxRecSize) << 30;
  WindowThread(channel).Post([this, manager = channelManager_, url = std::u16string(address), channel,
                              startRecording, maxRecBytes] {
    BSTR bstr = SysAllocString(url.c_str());
    const HRESULT hr = manager->AddLiveStream(static_cast<uint16_t>(channel), ePrimaryLiveStream, bstr, UDPFirst,
                                              startRecording, 1, 10, 1, 5, 15, maxRecBytes);
    SysFreeString(bstr);
    if (hr < 0)
      TRELO_TRACE(hr == E_CHANNEL_STREAM_EXISTS ? trace::kInfo : trace::kWarn,
                  "channel %d: no live stream was added (0x%08X)", int(channel), unsigned(hr));
    std::lock_guard lk(attachLock_);
    if (--pendingAdds_[channel] == 0) pendingAdds_.erase(channel);
  });
  return S_OK;
}

HRESULT LiveStreams::RemoveLiveStream(int32_t channel) {
  // An attach under way ends first on the window thread; one still queued never runs.
  DropQueuedAttaches(nullptr, channel, false);
  if (!channelManager_) return E_POINTER;
  WindowThread(channel).Post([manager = channelManager_, channel] {
    const HRESULT hr = manager->RemoveStream(static_cast<uint16_t>(channel), ePrimaryLiveStream);
    if (hr < 0) TRELO_TRACE(trace::kInfo, "channel %d: no live stream to remove (0x%08X)", int(channel), unsigned(hr));
  });
  return S_OK;
}

bool LiveStreams::AddPending(int32_t channel) {
  std::lock_guard lk(attachLock_);
  return pendingAdds_.count(channel) != 0;
}

HRESULT LiveStreams::StreamOf(IChannelManager* manager, int32_t channel, ComPtr<IFlowgate>* flowgate,
                              ComPtr<ILiveRecorderControl>* recorder) {
  ComPtr<ILiveControl> live;
  const HRESULT hr = manager->GetLiveControl(static_cast<uint16_t>(channel), ePrimaryLiveStream, live.put(),
                                             flowgate->put(), recorder ? recorder->put() : nullptr);
  return FAILED(hr) ? hr : *flowgate ? S_OK : E_POINTER;
}

HRESULT LiveStreams::Known(int32_t channel) {
  if (!channelManager_) return E_POINTER;
  if (AddPending(channel)) return S_OK;  // the window thread adds it before it attaches
  ComPtr<IFlowgate> flowgate;
  return StreamOf(channelManager_.get(), channel, &flowgate, nullptr);
}

void LiveStreams::QueueAttachTo(HWND window, int32_t channel, MediaParameters params, std::shared_ptr<RECT> small) {
  QueueAttach(window, channel, [manager = channelManager_, window, params, small, channel]() mutable {
    ComPtr<IFlowgate> flowgate;
    HRESULT hr = StreamOf(manager.get(), channel, &flowgate, nullptr);
    params.pRect = small.get();
    if (SUCCEEDED(hr)) hr = flowgate->AttachVideoWindow(window, &params);
    if (FAILED(hr))
      TRELO_TRACE(trace::kWarn, "channel %d: a window was not attached (0x%08x)", int(channel), unsigned(hr));
  });
}

HRESULT LiveStreams::AttachVideoWindow(HWND window, int32_t channel) {
  const HRESULT known = Known(channel);
  if (FAILED(known)) return known;
  MediaParameters params{};
  params.isHardwareAccel = HardwareAccel();
  params.pRect = nullptr;
  params.frameProcessingMode = renderAllWindows_ ? 1 : 0;
  params.mediaType = 0;
  QueueAttachTo(window, channel, params, nullptr);
  return S_OK;
}

SerialWriter& LiveStreams::WindowThread(int32_t channel) {
  std::lock_guard lk(attachLock_);
  auto& t = windowThreads_[channel];
  if (!t) t = std::make_unique<SerialWriter>();
  return *t;
}

void LiveStreams::QueueAttach(HWND window, int32_t channel, std::function<void()> attach) {
  // A held render thread answers only after the renderer's command bound: the window thread
  // waits for it, not the GUI thread.
  auto queued = std::make_shared<QueuedAttach>();
  SerialWriter& thread = WindowThread(channel);
  {
    std::lock_guard lk(attachLock_);
    queuedAttaches_.emplace(std::make_pair(channel, window), queued);
  }
  thread.Post([this, attach = std::move(attach), window, queued, channel] {
    {
      std::lock_guard lk(queued->lock);
      if (queued->dropped) return;
      queued->dropped = true;  // done: a later detach has nothing of it to drop
      attach();
    }
    std::lock_guard lk(attachLock_);
    auto [from, to] = queuedAttaches_.equal_range(std::make_pair(channel, window));
    for (auto it = from; it != to; ++it)
      if (it->second == queued) {
        queuedAttaches_.erase(it);
        break;
      }
  });
}

LiveStreams::Dropped LiveStreams::DropQueuedAttaches(HWND window, int32_t channel, bool waitForRunning) {
  std::vector<std::shared_ptr<QueuedAttach>> drop;
  {
    std::lock_guard lk(attachLock_);
    for (auto it = queuedAttaches_.begin(); it != queuedAttaches_.end();) {
      if (it->first.first == channel && (!window || it->first.second == window)) {
        drop.push_back(it->second);
        it = queuedAttaches_.erase(it);
      } else {
        ++it;
      }
    }
  }
  Dropped result;
  for (const auto& q : drop) {
    std::unique_lock lk(q->lock, std::defer_lock);
    if (waitForRunning) {
      lk.lock();  // an attach under way ends first: what follows comes after it
    } else if (!lk.try_lock()) {
      result.running = true;  // under way: what follows is queued behind it
      continue;
    }
    result.neverRan = result.neverRan || !q->dropped;
    q->dropped = true;
  }
  return result;
}

void LiveStreams::FlushWindowThreads() {
  std::vector<SerialWriter*> threads;
  {
    std::lock_guard lk(attachLock_);
    for (auto& [channel, t] : windowThreads_) threads.push_back(t.get());
  }
  for (SerialWriter* t : threads) t->Flush();
}

void LiveStreams::StopWindowThreads() {
  std::map<int32_t, std::unique_ptr<SerialWriter>> threads;
  std::vector<std::shared_ptr<QueuedAttach>> queued;
  {
    std::lock_guard lk(attachLock_);
    for (auto& [key, q] : queuedAttaches_) queued.push_back(q);
    queuedAttaches_.clear();
    threads.swap(windowThreads_);
  }
  for (const auto& q : queued) {  // nothing new is attached at the end
    std::lock_guard lk(q->lock);
    q->dropped = true;
  }
  threads.clear();  // each joins its thread
}

void LiveStreams::QueueDetach(HWND window, int32_t channel, MediaParameters params) {
  // Behind every attach queued before it; a window gone meanwhile is let go all the same.
  WindowThread(channel).Post([manager = channelManager_, window, params, channel]() mutable {
    ComPtr<IFlowgate> flowgate;
    HRESULT hr = StreamOf(manager.get(), channel, &flowgate, nullptr);
    if (SUCCEEDED(hr)) hr = flowgate->DetachVideoWindow(window, &params);
    if (FAILED(hr))
      TRELO_TRACE(trace::kInfo, "channel %d: a window was not attached to detach (0x%08x)", int(channel), unsigned(hr));
  });
}

HRESULT LiveStreams::DetachVideoWindow(HWND window, int32_t channel) {
  // Its attach was still queued: the renderer never had the window.
  const Dropped dropped = DropQueuedAttaches(window, channel, false);
  if (dropped.neverRan && !dropped.running) return S_OK;
  if (FAILED(Known(channel))) return 1;
  MediaParameters params{};
  params.frameProcessingMode = renderAllWindows_ ? 1 : 0;
  QueueDetach(window, channel, params);
  return S_OK;
}

HRESULT LiveStreams::OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect,
                                  int32_t kind) {
  const DeviceRecord* d = devices_.FindDevice(device);
  if (!d) return kErrNotFound;
  if (!d->StreamAddress()) {
    devices_.MarkChannel(d->row.iChlId, 0);
    return kErrNotFound;
  }
  devices_.MarkChannel(d->row.iChlId, 1);
  return ShowLiveInWindow(show, channel, window, rect, kind);
}

HRESULT LiveStreams::ShowLiveInWindow(int32_t show, int32_t channel, HWND window, RECT* rect, int32_t kind) {
  // What is asked now comes after what was queued: an attach not yet run is dropped, one
  // under way ends before this (the window thread is serial).
  DropQueuedAttaches(window, channel, false);
  MediaParameters params{};
  if (renderAllWindows_) {
    params.frameProcessingMode = 1;
    params.mediaType = kind == 2 ? 3 : 0;
  } else if (renderPopup_) {
    params.frameProcessingMode = kind == 2 ? 2 : 0;
    params.mediaType = kind == 2 ? 3 : 0;
  } else {
    params.frameProcessingMode = 0;
    params.mediaType = kind == 2 ? 3 : 0;
  }
  if (!channelManager_) return E_POINTER;
  const HRESULT known = Known(channel);
  if (show) {
    if (FAILED(known)) return known;
    params.isHardwareAccel = HardwareAccel();
    // The rectangle is the caller's: its value goes with the queued attach.
    QueueAttachTo(window, channel, params, rect ? std::make_shared<RECT>(*rect) : nullptr);
    // The recorder gets its schedule whether or not the window is kept: a tile off the page
    // drops its attach at once, and its camera records all the same.
    // Its stored text is read there too: the settings database is no wait for the GUI thread.
    WindowThread(channel).Post([manager = channelManager_, channel] {
      std::u16string schedule;
      if (!CDBSqliteScheduleRecord().GetScheduleStringByChannel(channel, schedule) || schedule.empty()) return;
      ComPtr<IFlowgate> flowgate;
      ComPtr<ILiveRecorderControl> recorder;
      if (FAILED(StreamOf(manager.get(), channel, &flowgate, &recorder)) || !recorder) return;
      // In one step, so the scheduler never sees the channel without its schedules; the same
      // schedules again leave a running recording as it is.
      recorder->ReplaceScheduleRecord(text::Utf16ToUtf8(schedule).c_str());
    });
    return S_OK;
  }
  if (FAILED(known)) return 1;
  params.isHardwareAccel = 0;
  params.pRect = nullptr;
  if (renderAllWindows_) params.frameProcessingMode = 1;
  QueueDetach(window, channel, params);
  return S_OK;
}

int32_t LiveStreams::ProbeDirect3D9() {
  if (d3d9Probe_ != -1) return d3d9Probe_;
  // Hardware decoding is usable when an Intel GPU offers a render node.
  d3d9Probe_ = 0;
  for (uint32_t vendor : RenderNodeVendors())
    if (vendor == kIntelVendor) d3d9Probe_ = 1;
  return d3d9Probe_;
}

// ---------------------------------------------------------------- audio

void LiveStreams::FindAudioPlayer() {
  if (audioPlayer_) return;
  std::vector<CLSID> classes;
  if (FAILED(ListClassesOfCategory(CATID_AudioPlayers, &classes)) || classes.empty()) return;
  if (FAILED(CoCreateInstance(classes.front(), nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilter, audioPlayer_.put_void())))
    audioPlayer_.reset();
}

void LiveStreams::SetAudioPlayer(IkaFilter* player) {
  ReleaseAudioPlayer();
  audioPlayer_ = ComPtr<IkaFilter>(player);
}

int32_t LiveStreams::SelectAudioChannel(int32_t channel) {
  UserEventBody body{};
  body.kind = kUserEventAudioChannel;
  body.u.channel = channel;
  events_.SendEventRecord(kXEvtAudioChannelSelected, body, 0);
  audibleChannel_ = channel;
  QueueAudioPlayerCommand(channel);
  // The player hears the channel's format and frames from its live stream, tapped on the
  // channel's window thread: after its queued add, never on the GUI thread.
  QueueAudioTap(channel);
  return 1;
}

int32_t LiveStreams::ReleaseAudioChannel() {
  UserEventBody body{};
  body.kind = kUserEventAudioChannel;
  body.u.channel = 0;
  events_.SendEventRecord(kXEvtAudioChannelReleased, body, 0);
  const int32_t previous = audibleChannel_;
  audibleChannel_ = 0;
  QueueAudioTap(0);
  QueueAudioPlayerCommand(0);
  return previous;
}

void LiveStreams::QueueAudioPlayerCommand(int32_t channel) {
  if (!audioPlayer_) return;
  // The player opens and closes the sound device for a selection: up to a second with some sound
  // servers. Its own thread waits for that, in the order asked, never the GUI thread.
  playerCommands_.Post([channel, player = audioPlayer_] { SelectOnPlayer(player.get(), channel); });
}

void LiveStreams::QueueAudioTap(int32_t channel) {
  const uint64_t turn = ++audioTurn_;
  liveAudio_.Silence();  // what the channel before still sends goes nowhere from now
  // A selection goes to its channel's thread, behind its queued add. The end of a tap goes
  // where the change before went: whatever that change left, it ends after it; with no change
  // ever queued, there is no tap to end.
  const int32_t on = channel > 0 ? channel : lastTapThread_;
  if (on <= 0) return;
  lastTapThread_ = on;
  WindowThread(on).Post([this, turn, channel, manager = channelManager_, player = audioPlayer_] {
    std::lock_guard lk(audioLock_);
    if (turn != audioTurn_.load()) return;  // a later change is queued: it decides
    ComPtr<IFlowgate> stream;
    if (channel > 0 && manager) manager->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, stream.put());
    liveAudio_.SetPlayer(player.get());
    const HRESULT tapped = liveAudio_.Select(channel, stream.get());
    if (FAILED(tapped))
      TRELO_TRACE(trace::kWarn, "channel %d: its sound cannot reach the player (0x%08X)", static_cast<int>(channel),
                  static_cast<unsigned>(tapped));
  });
}

int32_t LiveStreams::TappedAudioChannel() {
  std::lock_guard lk(audioLock_);
  return liveAudio_.Channel();
}

int64_t LiveStreams::SendAudioPlayerCommand(int32_t channel) {
  if (!audioPlayer_) return kErrNoPlayer;
  return SelectOnPlayer(audioPlayer_.get(), channel);
}

int64_t LiveStreams::SelectOnPlayer(IkaFilter* player, int32_t channel) {
  AudioPlayerCommand command{};
  command.command = kAudioCmdSelectChannel;
  command.channel = channel;
  int64_t result = 0;
  const HRESULT hr = player->Send(nullptr, kMsgAudioPlayerCommand, 0, 0, reinterpret_cast<MsgParam>(&command),
                                   reinterpret_cast<MsgParam>(&result));
  return hr != S_OK ? 0 : result;
}

void LiveStreams::ReleaseAudioPlayer() {
  playerCommands_.Flush();  // what was asked of this player reaches it before it goes
  {
    ++audioTurn_;  // a tap change still queued is skipped
    std::lock_guard lk(audioLock_);
    liveAudio_.Select(0, nullptr);
    liveAudio_.SetPlayer(nullptr);
  }
  if (!audioPlayer_) return;
  // Stopped when ours is the last reference: nobody else plays through it.
  IkaFilter* player = audioPlayer_.get();
  player->AddRef();
  const ULONG others = player->Release();
  if (others == 1) {
    int64_t scratch = 0;
    player->Send(nullptr, kMsgStopAll, 0, 0, 0, reinterpret_cast<MsgParam>(&scratch));
  }
  audioPlayer_.reset();
}

}  // namespace layout
