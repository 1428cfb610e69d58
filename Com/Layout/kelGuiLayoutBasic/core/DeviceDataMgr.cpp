#include "Com/Layout/kelGuiLayoutBasic/core/DeviceDataMgr.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {

constexpr int32_t kModeList = 1;
constexpr int32_t kModeLiveChl = 2;
constexpr int32_t kModeAdd = 3;
constexpr int32_t kModeUpdate = 4;
constexpr int32_t kModeReread = 5;

std::u16string Text(const char16_t* field, size_t cap) { return std::u16string(field, text::U16Length(field, cap)); }

int32_t PortOf(const DeviceRow& row) { return storage::ParseLeadingInt(Text(row.sPort, 32)); }

}  // namespace

int32_t HashUniqueId(const char16_t* uniqueId) {
  if (!uniqueId || !*uniqueId) return 0;
  std::string bytes = text::Utf16ToUtf8(uniqueId);
  bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
  uint32_t key = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = static_cast<uint8_t>(bytes[i]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                    static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 2])) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 24;
    key ^= word;
  }
  return static_cast<int32_t>(key);
}

const char16_t* DeviceRecord::StreamAddress() const {
  if (!settings) return nullptr;
  const char16_t* v = settings->GetValue(kSetStreamUrl, 0);
  return v && *v ? v : nullptr;
}

int32_t DeviceRecord::EventCapsMask() const {
  auto* gm = dynamic_cast<CCameraSetting_GM*>(settings.get());
  if (!gm) return 0;
  const EventDetectorsCapability& c = gm->rec.eventCaps;
  return (c.md ? 1 : 0) | (c.ad ? 2 : 0) | (c.td ? 4 : 0) | (c.di ? 8 : 0);
}

CDeviceDataMgr::CDeviceDataMgr(CameraHttpApiFacade* facade) : facade_(facade) {
  if (!events_.IsConnected() && events_.ConnectHub() == S_OK) events_.Register(0, u"DeviceDataMgr", &events_);
}

CDeviceDataMgr::~CDeviceDataMgr() { Clear(); }

void CDeviceDataMgr::Clear() {
  std::lock_guard<std::mutex> l(copyLock_);
  devices_.clear();
}

std::vector<DeviceRecord> CDeviceDataMgr::CopyDevices() const {
  std::lock_guard<std::mutex> l(copyLock_);
  return std::vector<DeviceRecord>(devices_.begin(), devices_.end());
}

void CDeviceDataMgr::ReadRecord(DeviceRecord& record, CppSQLite3Query& row, bool createSettings) {
  storage::ReadDeviceRow(row, record.row, 0);
  record.row.uniqKey = HashUniqueId(record.row.sUniqID);
  const int32_t family = record.row.iIndHttpApiType;
  if (family >= 1 && family <= 3) {
    record.baseAddress = u"http://" + Text(record.row.sIp, 128) + u"/";
    if (createSettings) {
      if (family == 1)
        record.settings = std::make_shared<CCameraSetting_Ti>();
      else
        record.settings = std::make_shared<CCameraSetting_GM>();
    }
  } else {
    record.baseAddress.clear();
    if (createSettings) record.settings.reset();
  }
}

HRESULT CDeviceDataMgr::ReadCameraSettings(DeviceRecord& record) {
  if (!facade_ || !record.settings) return E_POINTER;
  const DeviceRow& r = record.row;
  return facade_->ReadCameraSettings(r.sIp, PortOf(r), r.sLoginAcct, r.sLoginPwd, r.iIndHttpApiType,
                                     record.settings.get());
}

HRESULT CDeviceDataMgr::LoadAll() {
  Clear();
  CDbSqlite_vDevice view;
  queryMode_ = kModeList;
  const int32_t ok = view.Select(this, u"vDevice", nullptr, u"*", 0, nullptr, 0);
  CDbSqlite_LiveChl live;
  queryMode_ = kModeLiveChl;
  live.Select(this, u"LiveChl", u"iIndDevice>0", u"*", 0, nullptr, 0);
  queryMode_ = 0;
  return ok ? S_OK : E_FAIL;
}

void CDeviceDataMgr::RecheckAll() {
  std::vector<DeviceRecord*> records;
  for (DeviceRecord& d : devices_) records.push_back(&d);
  std::vector<std::thread> threads(records.size());
  std::vector<std::atomic<int32_t>> results(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    results[i] = 0;
    const DeviceRow& r = records[i]->row;
    if (!facade_ || !records[i]->settings) {
      results[i] = E_POINTER;
      continue;
    }
    facade_->ReadCameraSettingsAsync(r.sIp, PortOf(r), r.sLoginAcct, r.sLoginPwd, r.iIndHttpApiType,
                                     records[i]->settings.get(), &threads[i], &results[i]);
  }
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
  recheck_.assign(records.size(), 0);
  recheckChannels_.assign(records.size(), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    recheck_[i] = results[i].load() != 0 ? 1 : 0;
    recheckChannels_[i] = records[i]->row.iChlId;
  }
}

void CDeviceDataMgr::Refresh() {
  RecheckAll();
  NotifyObservers(nullptr, 0, 0, 0, 0);
}

int32_t CDeviceDataMgr::MarkChannel(int32_t channel, int32_t hasStream) {
  for (size_t i = 0; i < recheckChannels_.size(); ++i) {
    if (recheckChannels_[i] == channel) {
      recheck_[i] = (hasStream & 0xFF) == 1 ? 0 : 1;
      break;
    }
  }
  return 0;
}

void CDeviceDataMgr::NotifyMarkedChannels() {
  for (size_t i = 0; i < recheck_.size(); ++i) {
    if (!recheck_[i]) continue;
    UserEventBody body{};
    body.kind = kUserEventVideoLoss;
    body.u.videoLost = 1;
    body.code = 5;
    body.at144.channel = static_cast<uint8_t>(recheckChannels_[i] & 0xFF);
    events_.SendEventRecord(kXEvtUserFirst, body, 0);
  }
}

const DeviceRecord* CDeviceDataMgr::GetDeviceAt(int32_t position) const {
  if (position < 0 || position >= GetDeviceCount()) return nullptr;
  return &devices_[static_cast<size_t>(position)];
}

const DeviceRecord* CDeviceDataMgr::FindDevice(int32_t device) const {
  for (const DeviceRecord& d : devices_)
    if (d.row.iInd == device) return &d;
  return nullptr;
}

DeviceRecord* CDeviceDataMgr::Find(int32_t device) { return const_cast<DeviceRecord*>(FindDevice(device)); }

const DeviceRecord* CDeviceDataMgr::FindDeviceByChannel(int32_t channel) const {
  for (const DeviceRecord& d : devices_)
    if (d.row.iChlId == channel) return &d;
  return nullptr;
}

const DeviceRecord* CDeviceDataMgr::FindDeviceByUniqKey(int32_t key) const {
  for (const DeviceRecord& d : devices_)
    if (d.row.uniqKey == key) return &d;
  return nullptr;
}

const DeviceRecord* CDeviceDataMgr::FindDeviceByUniqKeyOrIp(int32_t key, const char16_t* address) const {
  for (const DeviceRecord& d : devices_) {
    if (d.row.uniqKey == key) return &d;
    if (address && Text(d.row.sIp, 128) == address) return &d;
  }
  return nullptr;
}

int32_t CDeviceDataMgr::IndexOfDevice(int32_t device) const {
  for (size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i].row.iInd == device) return static_cast<int32_t>(i);
  return -1;
}

int32_t CDeviceDataMgr::AddObserver(__kaslIMsgListener* observer) {
  if (!observer) return static_cast<int32_t>(ERROR_INVALID_PARAMETER);
  if (IndexOfObserver(observer) >= 0) return kErrAlreadyRegistered;
  observers_.push_back(observer);
  return 0;
}

int32_t CDeviceDataMgr::IndexOfObserver(__kaslIMsgListener* observer) const {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  return it == observers_.end() ? -1 : static_cast<int32_t>(it - observers_.begin());
}

void CDeviceDataMgr::RemoveObserver(__kaslIMsgListener* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void CDeviceDataMgr::NotifyObservers(__kaslIMsgListener* sender, int32_t type, uint64_t v1, uint64_t v2,
                                     uint64_t v3) {
  // A copy: an observer may register another one from its handler.
  const std::vector<__kaslIMsgListener*> observers = observers_;
  for (__kaslIMsgListener* o : observers)
    if (o != sender) o->OnMsg(type, v1, v2, v3);
}

HRESULT CDeviceDataMgr::QueryDevice(int32_t mode, int32_t device) {
  CDbSqlite_vDevice view;
  queryMode_ = mode;
  queryArg_ = device;
  const std::u16string condition = u"iInd==" + text::Utf8ToUtf16(std::to_string(device));
  const int32_t ok = view.Select(this, u"vDevice", condition.c_str(), u"*", 0, nullptr, 0);
  queryMode_ = 0;
  return ok ? S_OK : E_FAIL;
}

HRESULT CDeviceDataMgr::HandleDeviceEvent(__kaslIMsgListener* sender, int32_t type, uint64_t v1, uint64_t v2,
                                          uint64_t v3) {
  switch (type) {
    case 1:
    case 2:
    case 11:
      return QueryDevice(type == 1 ? kModeAdd : type == 2 ? kModeUpdate : kModeReread, static_cast<int32_t>(v1));
    case 3: {
      const auto* pair = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(v1));
      if (!pair) return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
      CDbSqlite_EmapDevice emap;
      if (!emap.DeleteByDevice(pair[0])) {
        trace::Write(trace::kWarn, "CDeviceDataMgr: e-map rows of device %d not deleted; the device stays",
                     static_cast<int>(pair[0]));
        return E_FAIL;
      }
      const int32_t position = IndexOfDevice(pair[0]);
      if (position < 0) return kErrNotFound;
      NotifyObservers(nullptr, 3, v1, static_cast<uint64_t>(position), 0);
      std::lock_guard<std::mutex> l(copyLock_);
      devices_.erase(devices_.begin() + position);
      return S_OK;
    }
    case 12: {
      DeviceRecord* d = Find(static_cast<int32_t>(v1));
      if (!d) return kErrNotFound;
      ReadCameraSettings(*d);
      NotifyObservers(nullptr, 12, static_cast<uint64_t>(d->row.iInd), static_cast<uint64_t>(d->row.iIndDeviceGroup),
                      0);
      return S_OK;
    }
    default:
      NotifyObservers(sender, type, v1, v2, v3);
      return S_OK;
  }
}

void CDeviceDataMgr::MoveDevicesToDefaultGroup(int32_t group) {
  for (DeviceRecord& d : devices_)
    if (d.row.iIndDeviceGroup == group) d.row.iIndDeviceGroup = 1;
}

int32_t CDeviceDataMgr::OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) {
  switch (queryMode_) {
    case kModeList: {
      DeviceRecord d;
      ReadRecord(d, row, true);
      std::lock_guard<std::mutex> l(copyLock_);
      devices_.push_back(std::move(d));
      break;
    }
    case kModeLiveChl: {
      const int32_t cell = row.getIntField(0, 0);
      const int32_t device = row.getIntField(1, 0);
      DeviceRecord* d = cell > 0 && device > 0 ? Find(device) : nullptr;
      if (!d) break;
      if (d->cells > 0)
        d->cells |= cell << 16;
      else
        d->cells = cell;
      break;
    }
    case kModeAdd: {
      DeviceRecord d;
      ReadRecord(d, row, true);
      ReadCameraSettings(d);
      int32_t position;
      {
        std::lock_guard<std::mutex> l(copyLock_);
        devices_.push_back(std::move(d));
        position = static_cast<int32_t>(devices_.size()) - 1;
      }
      const DeviceRecord& added = devices_.back();
      NotifyObservers(nullptr, 1, static_cast<uint64_t>(position), static_cast<uint64_t>(added.row.iInd),
                      static_cast<uint64_t>(added.row.iChlId));
      break;
    }
    case kModeUpdate:
    case kModeReread: {
      DeviceRecord* d = Find(queryArg_);
      if (!d) break;
      const int32_t group = d->row.iIndDeviceGroup;
      {
        std::lock_guard<std::mutex> l(copyLock_);
        ReadRecord(*d, row, false);
      }
      if (queryMode_ == kModeReread) ReadCameraSettings(*d);
      NotifyObservers(nullptr, queryMode_ == kModeUpdate ? 2 : 11, static_cast<uint64_t>(d->row.iInd),
                      static_cast<uint64_t>(group), 0);
      break;
    }
    default:
      break;
  }
  return 0;
}
