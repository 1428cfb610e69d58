// CBase: the service operations the windows and pages call, and the handlers of
// the camera search.
#include <dirent.h>

#include <QApplication>
#include <QThread>
#include <unistd.h>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/Base.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateHttp.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/spine/SpineText.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"

namespace {

constexpr uint32_t kWebServerFailed = 30003;
constexpr uint32_t kStrErrorCaption = 535;
// The installer starts a second after this process has gone.
constexpr int32_t kInstallerDelayMs = 1000;
QString Text(uint32_t id) { return gui::LoadString(id, "kelGuiLayoutBasic"); }
constexpr char16_t kProductTitle[] = u"Trelo";
constexpr uint32_t kIntelVendor = 0x8086;

std::u16string Text(const char16_t* field, size_t cap) { return std::u16string(field, text::U16Length(field, cap)); }

std::string Narrow(const char16_t* field, size_t cap) { return text::Utf16ToUtf8(Text(field, cap)); }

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

// ---------------------------------------------------------------- device data

int32_t CBase::AddDeviceDataListener(__kaslIMsgListener* listener) { return devices_.AddObserver(listener); }

HRESULT CBase::ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b, int32_t c,
                                     int32_t) {
  return devices_.HandleDeviceEvent(sender, command, a, b, static_cast<uint64_t>(static_cast<uint32_t>(c)));
}

int32_t CBase::IsDeviceLimitReached() const {
  return devices_.GetDeviceCount() >= sysEnv_.maxLiveChannels - 1 ? 1 : 0;
}

int32_t CBase::DeviceExists(int32_t key, const char16_t* address) const {
  for (const DeviceRecord& d : devices_.GetDeviceList()) {
    if (d.row.uniqKey == key) return 1;
    if (address && U16EqualNoCase(Text(d.row.sIp, 128), address)) return 1;
  }
  return 0;
}

void CBase::MoveDeviceTo(const DeviceRecord& device, const FoundDeviceRecord& found) {
  const std::u16string address = Text(found.host, 128);
  trace::Write(trace::kInfo, "kelGuiLayoutBasic: camera %d moved from %s to %s:%d (search answer)",
               int(device.row.iInd), Narrow(device.row.sIp, 128).c_str(), text::Utf16ToUtf8(address).c_str(),
               int(found.port));
  const std::u16string unique = Text(found.udn, 64);
  device_.UpdateAddress(address.c_str(), found.port, unique.c_str());
  devices_.HandleDeviceEvent(nullptr, 11, static_cast<uint64_t>(device.row.iInd), 0, 0);
}

// Text from the network: a record that is not a plain IPv4 address with a port is
// not acted on.
static bool IsUsableFound(const FoundDeviceRecord* r) {
  if (!r || r->port <= 0 || r->port > 65535) return false;
  const std::string a = Narrow(r->host, 128);
  unsigned b[4];
  char tail;
  return std::sscanf(a.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) == 4 && b[0] <= 255 &&
         b[1] <= 255 && b[2] <= 255 && b[3] <= 255;
}

void CBase::OnDeviceFound(const FoundDeviceRecord* record) {
  if (!mainWindowCreated_ || !IsUsableFound(record)) return;
  const std::u16string found = Text(record->host, 128);
  // Commands change the list: walk over the ids as they are now.
  std::vector<int32_t> ids;
  for (const DeviceRecord& d : devices_.GetDeviceList()) ids.push_back(d.row.iInd);
  for (int32_t id : ids) {
    const DeviceRecord* d = devices_.FindDevice(id);
    if (!d) continue;
    if (d->row.uniqKey != 0 && d->row.uniqKey != record->key) continue;
    if (!U16EqualNoCase(Text(d->row.sIp, 128), found)) {
      MoveDeviceTo(*d, *record);
      continue;
    }
    if (d->StreamAddress()) continue;
    // The camera is asked on a worker; its event detectors are stored once it answered.
    devices_.HandleDeviceEvent(nullptr, 12, static_cast<uint64_t>(id), 0, 0);
    PostDeviceInfo(record->key, record->host, record->port, record->friendlyName, record->modelName,
                   record->manufacturer, 0);
  }
}

void CBase::OnDeviceUpdated(const FoundDeviceRecord* record) {
  if (!IsUsableFound(record)) return;
  const DeviceRecord* d = devices_.FindDeviceByUniqKey(record->key);
  if (!d) return;
  MoveDeviceTo(*d, *record);
  PostDeviceInfo(record->key, record->host, record->port, record->friendlyName, record->modelName,
                 record->manufacturer, 0);
}

namespace {
DeviceSearchFactory g_searchFactory = nullptr;
}  // namespace

void SetDeviceSearchFactory(DeviceSearchFactory factory) { g_searchFactory = factory; }

std::unique_ptr<IDeviceSearch> MakeDeviceSearch(CDeviceDataMgr& devices) {
  const char* env = std::getenv("TRELO_UPNP_SEARCH");
  const bool off = env && (std::strcmp(env, "off") == 0 || std::strcmp(env, "0") == 0);
  if (off || !g_searchFactory) return std::make_unique<CNoDeviceSearch>();
  std::unique_ptr<IDeviceSearch> search = g_searchFactory(devices);
  return search ? std::move(search) : std::make_unique<CNoDeviceSearch>();
}

void CBase::SetDeviceSearch(std::unique_ptr<IDeviceSearch> search) {
  if (search_) search_->Stop();
  search_ = search ? std::move(search) : std::make_unique<CNoDeviceSearch>();
}

void CBase::RecheckSearchedDevices() {
  bool first = true;
  for (const FoundDeviceRecord* f = search_->Walk(true); f; f = search_->Walk(false)) {
    if (!IsUsableFound(f)) continue;
    std::vector<int32_t> ids;
    for (const DeviceRecord& d : devices_.GetDeviceList())
      if (d.row.uniqKey == f->key) ids.push_back(d.row.iInd);
    for (int32_t id : ids) {
      if (!first) QThread::msleep(10);
      first = false;
      const DeviceRecord* d = devices_.FindDevice(id);
      if (d && !U16EqualNoCase(Text(d->row.sIp, 128), Text(f->host, 128))) MoveDeviceTo(*d, *f);
    }
  }
}

void CBase::QueueCameraQuery(int32_t channel) {
  const DeviceRecord* d = devices_.FindDeviceByChannel(channel);
  if (!d) return;
  queryWorker_.Queue(channel, d->row.sIp, storage::ParseLeadingInt(d->row.sPort), d->row.sLoginAcct, d->row.sLoginPwd);
}

// ---------------------------------------------------------------- live video and archive

HRESULT CBase::AddLiveStream(int32_t channel, int32_t device, int32_t startRecording) {
  const DeviceRecord* d = devices_.FindDevice(device);
  if (!d) return kErrNotFound;
  const char16_t* address = d->StreamAddress();
  if (!address) return kErrNotFound;
  if (!channelManager_) return E_POINTER;
  BSTR url = SysAllocString(address);
  const HRESULT hr = channelManager_->AddLiveStream(
      static_cast<uint16_t>(channel), ePrimaryLiveStream, url, UDPFirst, startRecording, 1, 10, 1, 5, 15,
      static_cast<uint64_t>(sysEnv_.maxRecSize) << 30);
  SysFreeString(url);
  return hr < 0 ? hr : S_OK;
}

HRESULT CBase::RemoveLiveStream(int32_t channel) {
  if (!channelManager_) return E_POINTER;
  const HRESULT hr = channelManager_->RemoveStream(static_cast<uint16_t>(channel), ePrimaryLiveStream);
  return hr < 0 ? hr : S_OK;
}

HRESULT CBase::AttachVideoWindow(HWND window, int32_t channel) {
  if (!channelManager_) return E_POINTER;
  ComPtr<IFlowgate> flowgate;
  const HRESULT got = channelManager_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put());
  if (FAILED(got) || !flowgate) return FAILED(got) ? got : E_POINTER;
  MediaParameters params{};
  params.isHardwareAccel = ProbeDirect3D9() == 1 && sysEnv_.hardwareAccel ? 1 : 0;
  params.pRect = nullptr;
  params.frameProcessingMode = renderAllWindows ? 1 : 0;
  params.mediaType = 0;
  return flowgate->AttachVideoWindow(window, &params);
}

HRESULT CBase::DetachVideoWindow(HWND window, int32_t channel) {
  if (!channelManager_) return 1;
  ComPtr<IFlowgate> flowgate;
  if (FAILED(channelManager_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, flowgate.put())) ||
      !flowgate)
    return 1;
  MediaParameters params{};
  params.frameProcessingMode = renderAllWindows ? 1 : 0;
  return flowgate->DetachVideoWindow(window, &params);
}

HRESULT CBase::OpenLiveView(int32_t show, int32_t channel, int32_t device, HWND window, RECT* rect, int32_t kind) {
  const DeviceRecord* d = devices_.FindDevice(device);
  if (!d) return kErrNotFound;
  const char16_t* address = d->StreamAddress();
  if (!address) {
    devices_.MarkChannel(d->row.iChlId, 0);
    return kErrNotFound;
  }
  devices_.MarkChannel(d->row.iChlId, 1);
  return ShowLiveInWindow(show, channel, window, address, rect, kind);
}

HRESULT CBase::ShowLiveInWindow(int32_t show, int32_t channel, HWND window, const char16_t*, RECT* rect,
                                int32_t kind) {
  if (!channelManager_) return E_POINTER;
  MediaParameters params{};
  if (renderAllWindows) {
    params.frameProcessingMode = 1;
    params.mediaType = kind == 2 ? 3 : 0;
  } else if (renderPopup) {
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
    params.isHardwareAccel = ProbeDirect3D9() == 1 && sysEnv_.hardwareAccel ? 1 : 0;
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
  if (renderAllWindows) params.frameProcessingMode = 1;
  const HRESULT hr = flowgate->DetachVideoWindow(window, &params);
  return FAILED(hr) ? hr : S_OK;
}

int32_t CBase::ProbeDirect3D9() {
  if (d3d9Probe_ != -1) return d3d9Probe_;
  // Hardware decoding is usable when an Intel GPU offers a render node.
  d3d9Probe_ = 0;
  for (uint32_t vendor : RenderNodeVendors())
    if (vendor == kIntelVendor) d3d9Probe_ = 1;
  return d3d9Probe_;
}

HRESULT CBase::SetSweepingMode(int32_t mode) {
  return channelManager_ ? channelManager_->SetSweepingMode(mode) : E_POINTER;
}

HRESULT CBase::ChangeMaxRecForSweeping(int32_t gib, int32_t percent) {
  if (!channelManager_) return E_POINTER;
  const uint64_t bytes = (static_cast<uint64_t>(static_cast<uint32_t>(gib)) << 30) *
                         static_cast<uint64_t>(static_cast<uint32_t>(percent)) / 100;
  return channelManager_->ChangeMaximumRecForSweeping(bytes);
}

HRESULT CBase::ChangeMaxRecForStop(int32_t gib) {
  if (!channelManager_) return E_POINTER;
  return channelManager_->ChangeMaximumRecForStop(static_cast<uint64_t>(static_cast<uint32_t>(gib)) << 30);
}

// ---------------------------------------------------------------- audio

int32_t CBase::SelectAudioChannel(int32_t channel) {
  UserEventBody body{};
  body.kind = kUserEventAudioChannel;
  body.u.channel = channel;
  SendEventRecord(kXEvtAudioChannelSelected, body, 0);
  audibleChannel_ = channel;
  SendAudioPlayerCommand(channel);
  // The player hears the channel's format and frames from its live stream.
  ComPtr<IFlowgate> stream;
  if (channelManager_)
    channelManager_->GetFlowgate(static_cast<uint16_t>(channel), ePrimaryLiveStream, stream.put());
  liveAudio_.SetPlayer(audioPlayer_.get());
  const HRESULT tapped = liveAudio_.Select(channel, stream.get());
  if (FAILED(tapped))
    trace::Write(trace::kWarn, "kelGuiLayoutBasic: channel %d: its sound cannot reach the player (0x%08X)",
                 static_cast<int>(channel), static_cast<unsigned>(tapped));
  return 1;
}

int32_t CBase::ReleaseAudioChannel() {
  UserEventBody body{};
  body.kind = kUserEventAudioChannel;
  body.u.channel = 0;
  SendEventRecord(kXEvtAudioChannelReleased, body, 0);
  const int32_t previous = audibleChannel_;
  audibleChannel_ = 0;
  liveAudio_.Select(0, nullptr);
  SendAudioPlayerCommand(0);
  return previous;
}

int64_t CBase::SendAudioPlayerCommand(int32_t channel) {
  if (!audioPlayer_) return kErrNoComponent;
  AudioPlayerCommand command{};
  command.command = 2;
  command.channel = channel;
  int64_t result = 0;
  const HRESULT hr = audioPlayer_->Send(nullptr, kMsgAudioPlayerCommand, 0, 0, reinterpret_cast<MsgParam>(&command),
                                        reinterpret_cast<MsgParam>(&result));
  return hr != S_OK ? 0 : result;
}

void CBase::ReleaseAudioPlayer() {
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

// ---------------------------------------------------------------- events

int64_t CBase::PostPayload(uint64_t type, const void* payload, uint64_t completion) {
  if (!events_.IsConnected()) return kErrNoComponent;
  if (events_.ListenerId() == 0) return CO_E_OBJNOTREG;
  uint64_t inout = completion;
  const HRESULT hr = events_.PostEvent(type, payload, &inout);
  return hr == S_OK ? static_cast<int64_t>(inout) : 0;
}

int64_t CBase::PostWebServerPortChanged(int32_t port, const char16_t* textValue, uint64_t completion) {
  uint8_t payload[kEventPayloadSize] = {};
  auto* e = reinterpret_cast<WebServerPortEvent*>(payload);
  e->port = port;
  if (textValue) text::CopyToField(e->text, std::u16string_view(textValue));
  return PostPayload(kXEvtWebServerPortChanged, payload, completion);
}

int64_t CBase::PostDeviceInfo(int32_t key, const char16_t* address, int32_t port, const char16_t* friendlyName,
                              const char16_t* modelName, const char16_t* manufacturer, uint64_t completion) {
  uint8_t payload[kEventPayloadSize] = {};
  auto* e = reinterpret_cast<DeviceInfoEvent*>(payload);
  e->key = key;
  e->port = port;
  if (address) text::CopyToField(e->address, std::u16string_view(address));
  if (friendlyName) text::CopyToField(e->friendlyName, std::u16string_view(friendlyName));
  if (modelName) text::CopyToField(e->modelName, std::u16string_view(modelName));
  if (manufacturer) text::CopyToField(e->manufacturer, std::u16string_view(manufacturer));
  return PostPayload(kXEvtDeviceInfo, payload, completion);
}

int64_t CBase::SendEventRecord(uint64_t type, const UserEventBody& body, uint64_t completion) {
  uint8_t payload[kEventPayloadSize] = {};
  std::memcpy(payload, &body, sizeof body);
  return PostPayload(type, payload, completion);
}

// ---------------------------------------------------------------- settings

HRESULT CBase::SetWebServerPort(int32_t port, QWidget* owner) {
  if (serverResult_ == 0 && port == sysEnv_.webServerPort) return 1;
  // The listener that runs keeps running until the new one does: a port that cannot be had
  // leaves the cameras' pushes arriving where they did, and the setting names that port still.
  const HRESULT started = appServer_.MoveServer(port);
  if (started != 0) {
    trace::Write(trace::kWarn, "kelGuiLayoutBasic: the camera event web server did not start on %d (%d)", int(port),
                 int(started));
    if (serverResult_ != 0) serverResult_ = started;
    gui::ShowMessageBox(MessageOwner(owner), gui::LoadString(kWebServerFailed, "kelGuiLayoutBasic"),
                        QString::fromStdU16String(kProductTitle), MB_OK | MB_ICONERROR);
    return started;
  }
  serverResult_ = 0;
  sysEnv_.SetInt(port, u"WebServerPort");
  sysEnv_.webServerPort = port;
  webServerPort_ = port;
  StartEventSettingsPush();
  PostWebServerPortChanged(port, u"", 0);
  return serverResult_;
}

void CBase::SetMainTitle(const char16_t* title) {
  if (QWidget* host = HostDialog())
    host->setWindowTitle(QString::fromStdU16String(title ? std::u16string(title) : sysEnv_.systemName));
}

// ---------------------------------------------------------------- windows, messages, keys

bool CBase::IsPlaybackVisible() { return mainWindow_ && mainWindow_->IsPlaybackVisible(); }

void* CBase::GetLiveArea() { return mainWindow_ ? mainWindow_->LiveArea() : nullptr; }

void CBase::MinimizeHost() {
  if (mainWindow_) {
    mainWindow_->MinimizeHost();
  } else if (QWidget* host = HostDialog()) {
    host->showMinimized();
  }
}

void CBase::PlaceMainWindow(const RECT& rect, bool repaint) {
  if (!mainWindow_ || !mainWindow_->Widget()) return;
  mainWindow_->Widget()->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (repaint) mainWindow_->Redraw();
}

void CBase::FitHostWindow() {
  QWidget* host = HostDialog();
  if (!host) return;
  host->setGeometry(0, 0, hostRect_.width(), hostRect_.height());
  host->show();
}

void CBase::ResumeLiveAfterDownload(int32_t flag) {
  downloadCancel_ = flag;
  if (mainWindow_) mainWindow_->ResumeAllLive();
}

// ---------------------------------------------------------------- program updates

namespace {
constexpr uint32_t kStrNetworkError = 145;
constexpr char kVersionListPath[] = "/trelo/lastfwlist.php";
constexpr char kDownloadPath[] = "/trelo/download.php";

// The version question's client: the reply is read into the answer of the check.
class VersionClient : public update::CHttpCurlClientApiBase {
 public:
  explicit VersionClient(update::UpgradeScheduler::Answer* answer) : answer_(answer) {}

 protected:
  void OnResponse(std::string_view, std::string_view body) override {
    answer_->kind = update::ParseVersionReply(body, &answer_->offer);
  }

 private:
  update::UpgradeScheduler::Answer* answer_;
};

// What tells this machine from others for the check's minute: the machine id and the host name.
uint32_t ThisMachineSlot() {
  std::string id;
  std::ifstream("/etc/machine-id") >> id;
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return update::MachineSlot(text::Utf8ToUtf16(id), text::Utf8ToUtf16(host));
}
}  // namespace

void CBase::StartUpgradeChecks() {
  if (upgrades_.Running()) return;
  updateServer_ = text::Utf16ToUtf8(sysEnv_.updateServer);
  autoUpgrade_ = sysEnv_.autoUpgrade != 0;
  update::UpgradeScheduler::Hooks hooks;
  hooks.autoUpgrade = [this] { return autoUpgrade_.load(); };
  hooks.ask = [this] { return AskLatestVersion(); };
  hooks.offer = [this](const update::Offer& offer) { RunOnGuiThread([this, offer] { OfferNewVersion(offer); }); };
  hooks.noNewer = [this] {
    RunOnGuiThread([this] {
      QWidget* over = QApplication::activeWindow() ? QApplication::activeWindow() : MessageOwner(nullptr);
      update::CAutoUpgradeVersionCheckResult result(over);
      gui::ExecDialog(&result);
    });
  };
  hooks.failed = [this] {
    RunOnGuiThread([this] {
      gui::ShowMessageBox(MessageOwner(nullptr), Text(kStrNetworkError), Text(kStrErrorCaption),
                          MB_OK | MB_ICONERROR);
    });
  };
  upgrades_.Start(ThisMachineSlot(), std::move(hooks), upgradeWaitMs_);
}

update::UpgradeScheduler::Answer CBase::AskLatestVersion() {
  update::UpgradeScheduler::Answer answer;
  VersionClient client(&answer);
  client.SetServer(text::Utf8ToUtf16(updateServer_));
  const std::string model = update::ModelName(storage::ProgramFolder());
  answer.result = client.Request(kVersionListPath, update::VersionQuery(model, text::Utf16ToUtf8(moduleVersion_)));
  return answer;
}

void CBase::OfferNewVersion(const update::Offer& offer) {
  const QString version = QString::fromStdString(offer.version);
  update::CAutoUpgradeSelection selection(MessageOwner(nullptr), version);
  const int answer = gui::ExecDialog(&selection);
  // Only the operator's Download (confirmed) fetches anything: a dialog that failed or was
  // closed otherwise is not consent.
  if (answer != update::kCmdDownload) {
    upgrades_.OfferAnswered(answer == update::kCmdRemindLater ? update::OfferAnswer::kRemindLater
                                                             : update::OfferAnswer::kCancel);
    trace::Write(trace::kInfo, "kelGuiLayoutBasic: update %s %s", offer.version.c_str(),
                 answer == update::kCmdRemindLater ? "postponed" : "declined");
    return;
  }
  upgrades_.OfferAnswered(update::OfferAnswer::kDownload);
  if (!downloadDialog_) {
    downloadDialog_ = new update::CAutoUpgradeDownload(MessageOwner(nullptr));
    downloadDialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
    downloadDialog_->SetOnCancel([this] {
      downloadCancel_ = 1;
      if (mainWindow_) mainWindow_->ResumeAllLive();
    });
  }
  downloadCancel_ = 0;
  downloadDialog_->Begin(version);
  if (mainWindow_) mainWindow_->StopAllLive();
  VersionClient client(nullptr);
  client.SetServer(text::Utf8ToUtf16(updateServer_));
  const std::string url = client.Url(kDownloadPath, "?p=" + update::QueryValue(offer.id));
  QObject* context = updateJobs_.Context();
  QPointer<update::CAutoUpgradeDownload> dialog = downloadDialog_;
  updateJobs_.Run([this, url, offer, context, dialog]() -> std::function<void()> {
    update::Transfer transfer;
    transfer.cancel = &downloadCancel_;
    // The bar moves by whole percents: one message to the GUI thread per percent at most.
    auto shown = std::make_shared<int>(-1);
    transfer.progress = [context, dialog, shown](uint64_t done, uint64_t total) {
      if (done == 0 || total == 0) return;
      const int percent = static_cast<int>(done * 100 / total);
      if (percent == *shown) return;
      *shown = percent;
      win::RunOnGui(context, [dialog, done, total] {
        if (dialog) dialog->OnDownloadProgress(done, total);
      });
    };
    const update::Download d = url.empty() ? update::Download{} : DownloadUpdate(url, offer, transfer);
    return [this, d, offer] { FinishUpdateDownload(d, offer); };
  });
}

void CBase::FinishUpdateDownload(const update::Download& download, const update::Offer& offer) {
  if (downloadDialog_) downloadDialog_->hide();
  if (!InstallUpdate(download, offer)) upgrades_.DownloadFailed();
}

update::Download CBase::DownloadUpdate(const std::string& url, const update::Offer& offer,
                                       const update::Transfer& transfer) {
  return update::DownloadVerified(url, offer, text::Utf16ToUtf8(sysEnv_.updatePublicKey), storage::DataFolder(),
                                  transfer);
}

bool CBase::InstallUpdate(const update::Download& download, const update::Offer& offer) {
  QWidget* owner = MessageOwner(nullptr);
  if (download.failure != update::Failure::kNone) {
    gui::ShowMessageBox(owner, Text(update::MessageId(download.failure)), Text(kStrErrorCaption),
                        MB_OK | MB_ICONERROR);
    ResumeLiveAfterDownload(0);
    return false;
  }
  trace::Write(trace::kInfo, "kelGuiLayoutBasic: update %s verified; the launcher starts it", offer.version.c_str());
  if (RestartThroughLauncher(text::Utf8ToUtf16(download.path).c_str(), kInstallerDelayMs, 1) > 0) return true;
  update::Discard(download);
  ResumeLiveAfterDownload(0);
  return false;
}

void CBase::SignalUpgradeCheck() { upgrades_.CheckNow(); }

int64_t CBase::ShowFloatingMessage(const char16_t* title, uint32_t stringId, int32_t kind, int32_t displayMs,
                                   int64_t key, bool clickable) {
  return floating_.ShowString(title, stringId, kind, displayMs, key, clickable);
}

void CBase::CloseFloatingMessage(int64_t key) { floating_.CloseByKey(key); }

int32_t CBase::IsFloatingMessageShown(int64_t key) { return floating_.IsShown(key); }
