#include "Com/Layout/kelGuiLayoutBasic/base/DeviceServices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "common/spine/SpineText.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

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

namespace layout {
namespace {

std::u16string Text(const char16_t* field, size_t cap) { return std::u16string(field, text::U16Length(field, cap)); }

std::string Narrow(const char16_t* field, size_t cap) { return text::Utf16ToUtf8(Text(field, cap)); }

// Text from the network: a record that is not a plain IPv4 address with a port is
// not acted on.
bool IsUsableFound(const FoundDeviceRecord* r) {
  if (!r || r->port <= 0 || r->port > 65535) return false;
  const std::string a = Narrow(r->host, 128);
  unsigned b[4];
  char tail;
  return std::sscanf(a.c_str(), "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) == 4 && b[0] <= 255 &&
         b[1] <= 255 && b[2] <= 255 && b[3] <= 255;
}

bool SameAddress(const DeviceRecord& d, const FoundDeviceRecord& f) {
  return U16EqualNoCase(Text(d.row.sIp, 128), Text(f.host, 128));
}

// Whether an answer comes from this stored camera: the camera of its unique name; a camera
// stored without one (added by typing its address) only from its own address and port. Any
// other camera's answer says nothing about it, however many answer from elsewhere.
bool AnswersFor(const DeviceRecord& d, const FoundDeviceRecord& f) {
  const std::u16string unique = Text(d.row.sUniqID, 128);
  if (!unique.empty()) return d.row.uniqKey == f.key && unique == Text(f.udn, 64);
  return SameAddress(d, f) && storage::ParseLeadingInt(Text(d.row.sPort, 32)) == f.port;
}

}  // namespace

DeviceServices::DeviceServices(const CDbSqlite_SysEnv& settings, HubEvents& events, RunOnGui runOnGui)
    : settings_(settings), events_(events), runOnGui_(std::move(runOnGui)) {
  // A camera that answers again may have gained or lost event detectors. The answer comes on
  // the GUI thread, which must not wait for the settings file's sync nor for the shared
  // connection while another write holds it.
  devices_.onSettingsRead = [](const DeviceRecord& d) {
    SettingsWriter::Post([channel = d.row.iChlId, caps = d.EventCapsMask()](CppSQLite3DB& db) {
      storage::WriteEventCaps(db, channel, caps, true);
    });
  };
  queryWorker_.SetListener(&facade_, nullptr);
  search_ = MakeDeviceSearch(devices_);
}

DeviceServices::~DeviceServices() { Stop(); }

void DeviceServices::StopWorkers() {
  recheck_.Stop();
  queryWorker_.Stop();
}

void DeviceServices::Stop() {
  StopWorkers();
  if (search_) search_->Stop();
}

// ---------------------------------------------------------------- the device list

HRESULT DeviceServices::ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b,
                                              int32_t c, int32_t) {
  return devices_.HandleDeviceEvent(sender, command, a, b, static_cast<uint64_t>(static_cast<uint32_t>(c)));
}

int32_t DeviceServices::IsDeviceLimitReached() const {
  return devices_.GetDeviceCount() >= settings_.maxLiveChannels - 1 ? 1 : 0;
}

int32_t DeviceServices::DeviceExists(int32_t key, const char16_t* address) const {
  for (const DeviceRecord& d : devices_.GetDeviceList()) {
    if (d.row.uniqKey == key) return 1;
    if (address && U16EqualNoCase(Text(d.row.sIp, 128), address)) return 1;
  }
  return 0;
}

std::vector<RosterCamera> DeviceServices::Cameras() const {
  std::vector<RosterCamera> cameras;
  for (const DeviceRecord& d : devices_.GetDeviceList()) {
    RosterCamera c;
    c.channel = d.row.iChlId;
    c.name = QString::fromStdU16String(Text(d.row.sName, 128));
    if (const char16_t* url = d.StreamAddress()) c.streamUrl = url;
    c.inLiveCell = d.cells > 0;
    cameras.push_back(std::move(c));
  }
  return cameras;
}

void DeviceServices::QueueCameraQuery(int32_t channel) {
  const DeviceRecord* d = devices_.FindDeviceByChannel(channel);
  if (!d) return;
  queryWorker_.Queue(channel, CameraLoginOf(d->row));
}

// ---------------------------------------------------------------- the camera search

void DeviceServices::SetDeviceSearch(std::unique_ptr<IDeviceSearch> search) {
  if (search_) search_->Stop();
  search_ = search ? std::move(search) : std::make_unique<CNoDeviceSearch>();
}

bool DeviceServices::MoveDeviceTo(const DeviceRecord& device, const FoundDeviceRecord& found) {
  if (SameAddress(device, found) && storage::ParseLeadingInt(Text(device.row.sPort, 32)) == found.port) return false;
  const std::u16string address = Text(found.host, 128);
  const std::u16string unique = Text(found.udn, 64);
  if (!deviceTable_.UpdateAddress(address.c_str(), found.port, unique.c_str())) {
    TRELO_TRACE(trace::kWarn, "camera %d answered from %s:%d; its new address was not stored", int(device.row.iInd),
                text::Utf16ToUtf8(address).c_str(), int(found.port));
    return false;
  }
  TRELO_TRACE(trace::kInfo, "camera %d moved from %s to %s:%d (search answer)", int(device.row.iInd),
              Narrow(device.row.sIp, 128).c_str(), text::Utf16ToUtf8(address).c_str(), int(found.port));
  devices_.HandleDeviceEvent(nullptr, kDevReread, static_cast<uint64_t>(device.row.iInd), 0, 0);
  return true;
}

void DeviceServices::OnDeviceFound(const FoundDeviceRecord* record) {
  if (!answerSearches_ || !IsUsableFound(record)) return;
  // Commands change the list: walk over the ids as they are now.
  std::vector<int32_t> ids;
  for (const DeviceRecord& d : devices_.GetDeviceList()) ids.push_back(d.row.iInd);
  for (int32_t id : ids) {
    const DeviceRecord* d = devices_.FindDevice(id);
    if (!d || !AnswersFor(*d, *record)) continue;
    if (!SameAddress(*d, *record)) {
      MoveDeviceTo(*d, *record);
      continue;
    }
    if (d->StreamAddress()) continue;
    // The camera is asked on a worker; its event detectors are stored once it answered.
    devices_.HandleDeviceEvent(nullptr, kDevReconnected, static_cast<uint64_t>(id), 0, 0);
    events_.PostDeviceInfo(record->key, record->host, record->port, record->friendlyName, record->modelName,
                           record->manufacturer, 0);
  }
}

void DeviceServices::OnDeviceUpdated(const FoundDeviceRecord* record) {
  if (!IsUsableFound(record)) return;
  const DeviceRecord* d = nullptr;
  for (const DeviceRecord& candidate : devices_.GetDeviceList()) {
    if (!AnswersFor(candidate, *record)) continue;
    d = &candidate;
    break;
  }
  if (!d) return;
  MoveDeviceTo(*d, *record);
  events_.PostDeviceInfo(record->key, record->host, record->port, record->friendlyName, record->modelName,
                         record->manufacturer, 0);
}

void DeviceServices::RecheckSearchedDevices() {
  // No pause between the comparisons: they run on the GUI thread as the cameras start (behind
  // the login window), and a moved camera is asked again on a worker, not here.
  for (const FoundDeviceRecord* f = search_->Walk(true); f; f = search_->Walk(false)) {
    if (!IsUsableFound(f)) continue;
    std::vector<int32_t> ids;
    for (const DeviceRecord& d : devices_.GetDeviceList())
      if (AnswersFor(d, *f)) ids.push_back(d.row.iInd);
    for (int32_t id : ids) {
      const DeviceRecord* d = devices_.FindDevice(id);
      if (d && !SameAddress(*d, *f)) MoveDeviceTo(*d, *f);
    }
  }
}

// ---------------------------------------------------------------- threads

void DeviceServices::StartRecheck() {
  recheck_.Start([this] { return devices_.CopyDevices(); },
                 [this](const DeviceRecord& d, FirmwareReleaseInfo* out) {
                   return facade_.GetFirmwareReleaseInfo(CameraLoginOf(d.row, kFamilyJson), out);
                 },
                 [this](const DeviceRecord& d) {
                   const uint64_t id = static_cast<uint64_t>(d.row.iInd);
                   const uint64_t group = static_cast<uint64_t>(d.row.iIndDeviceGroup);
                   // The tree marks the camera, and the live view starts the update: on the GUI thread.
                   runOnGui_([this, id, group] {
                     devices_.HandleDeviceEvent(nullptr, kDevCameraImage, group, id, kCameraOtherState);
                   });
                 },
                 recheckPeriodMs_);
}

}  // namespace layout
