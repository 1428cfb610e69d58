#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/core/DeviceDataMgr.h"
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
  BSTR url = SysAllocString(address);
  const HRESULT hr =
      channelManager_->AddLiveStream(static_cast<uint16_t>(channel), ePrimaryLiveStream, url, UDPFirst, startRecording,
                                     1, 10, 1, 5, 15, static_cast<uint64_t>(settings_.maxRecSize) << 30);
  SysFreeString(url);
  return hr < 0 ? hr : S_OK;
}

HRESULT LiveStreams::RemoveLiveStream(int32_t channel) {
  DropQueuedAttaches(nullptr, channel);
  if (!channelManager_) return E_POINTER;
  const HRESULT hr = channelManager_->RemoveStream(static_cast<uint16_t>(channel), ePrimaryLiveStream);
  return hr < 0 ? hr : S_OK;
}

HRESULT LiveStreams::AttachVideoWindow(HWND window, int32_t channel) {
  if (!channelManager_) return E_POINTER;
  ComPtr<IFlowgate> flowgate;
  const HRESULT got = channelManager_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put());
  if (FAILED(got) || !flowgate) return FAILED(got) ? got : E_POINTER;
  MediaParameters params{};
  params.isHardwareAccel = HardwareAccel();
  params.pRect = nullptr;
  params.frameProcessingMode = renderAllWindows_ ? 1 : 0;
  params.mediaType = 0;
  // A held render thread answers only after the renderer's command bound: the window thread
  // waits for it, not the GUI thread.
  auto queued = std::make_shared<QueuedAttach>();
  SerialWriter* thread = nullptr;
  {
    std::lock_guard lk(attachLock_);
    auto& t = windowThreads_[channel];
    if (!t) t = std::make_unique<SerialWriter>();
    thread = t.get();
    queuedAttaches_.emplace(std::make_pair(channel, window), queued);
  }
  thread->Post([this, flowgate = std::move(flowgate), window, params, queued, channel]() mutable {
    {
      std::lock_guard lk(queued->lock);
      if (queued->dropped) return;
      queued->dropped = true;  // done: a later detach has nothing of it to drop
      const HRESULT hr = flowgate->AttachVideoWindow(window, &params);
      if (FAILED(hr))
        TRELO_TRACE(trace::kWarn, "channel %d: a window was not attached (0x%08x)", int(channel), unsigned(hr));
    }
    std::lock_guard lk(attachLock_);
    auto [from, to] = queuedAttaches_.equal_range(std::make_pair(channel, window));
    for (auto it = from; it != to; ++it)
      if (it->second == queued) {
        queuedAttaches_.erase(it);
        break;
      }
  });
  return S_OK;
}

bool LiveStreams::DropQueuedAttaches(HWND window, int32_t channel) {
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
  bool neverRan = false;
  for (const auto& q : drop) {
    std::lock_guard lk(q->lock);  // an attach under way ends first: the detach comes after it
    neverRan = neverRan || !q->dropped;
    q->dropped = true;
  }
  return neverRan;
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

HRESULT LiveStreams::DetachVideoWindow(HWND window, int32_t channel) {
  // Its attach was still queued: the renderer never had the window.
  if (DropQueuedAttaches(window, channel)) return S_OK;
  if (!channelManager_) return 1;
  ComPtr<IFlowgate> flowgate;
  if (FAILED(channelManager_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put())) ||
      !flowgate)
    return 1;
  MediaParameters params{};
  params.frameProcessingMode = renderAllWindows_ ? 1 : 0;
  return flowgate->DetachVideoWindow(window, &params);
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
  DropQueuedAttaches(window, channel);  // what is asked now comes after it
  if (!channelManager_) return E_POINTER;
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
  if (show) {
    ComPtr<ILiveControl> live;
    ComPtr<IFlowgate> flowgate;
    ComPtr<ILiveRecorderControl> recorder;
    HRESULT hr = channelManager_->GetLiveControl(static_cast<uint16_t>(channel), ePrimaryLiveStream, live.put(),
                                                 flowgate.put(), recorder.put());
    if (FAILED(hr) || !flowgate) return FAILED(hr) ? hr : E_POINTER;
    params.isHardwareAccel = HardwareAccel();
    params.pRect = rect;
    hr = flowgate->AttachVideoWindow(window, &params);
    if (FAILED(hr)) return hr;
    std::u16string schedule;
    if (recorder && scheduleRecord_.GetScheduleStringByChannel(channel, schedule) && !schedule.empty()) {
      recorder->ClearAllSchedules();
      recorder->RestoreScheduleRecord(text::Utf16ToUtf8(schedule).c_str());
    }
    return S_OK;
  }
  ComPtr<IFlowgate> flowgate;
  if (FAILED(channelManager_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put())) ||
      !flowgate)
    return 1;
  params.isHardwareAccel = 0;
  params.pRect = nullptr;
  if (renderAllWindows_) params.frameProcessingMode = 1;
  const HRESULT hr = flowgate->DetachVideoWindow(window, &params);
  return FAILED(hr) ? hr : S_OK;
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
  SendAudioPlayerCommand(channel);
  // The player hears the channel's format and frames from its live stream.
  ComPtr<IFlowgate> stream;
  if (channelManager_) channelManager_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, stream.put());
  liveAudio_.SetPlayer(audioPlayer_.get());
  const HRESULT tapped = liveAudio_.Select(channel, stream.get());
  if (FAILED(tapped))
    TRELO_TRACE(trace::kWarn, "channel %d: its sound cannot reach the player (0x%08X)", static_cast<int>(channel),
                static_cast<unsigned>(tapped));
  return 1;
}

int32_t LiveStreams::ReleaseAudioChannel() {
  UserEventBody body{};
  body.kind = kUserEventAudioChannel;
  body.u.channel = 0;
  events_.SendEventRecord(kXEvtAudioChannelReleased, body, 0);
  const int32_t previous = audibleChannel_;
  audibleChannel_ = 0;
  liveAudio_.Select(0, nullptr);
  SendAudioPlayerCommand(0);
  return previous;
}

int64_t LiveStreams::SendAudioPlayerCommand(int32_t channel) {
  if (!audioPlayer_) return kErrNoPlayer;
  AudioPlayerCommand command{};
  command.command = kAudioCmdSelectChannel;
  command.channel = channel;
  int64_t result = 0;
  const HRESULT hr = audioPlayer_->Send(nullptr, kMsgAudioPlayerCommand, 0, 0, reinterpret_cast<MsgParam>(&command),
                                        reinterpret_cast<MsgParam>(&result));
  return hr != S_OK ? 0 : result;
}

void LiveStreams::ReleaseAudioPlayer() {
  liveAudio_.Select(0, nullptr);
  liveAudio_.SetPlayer(nullptr);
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
