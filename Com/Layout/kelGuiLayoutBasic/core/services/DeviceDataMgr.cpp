/*
 * Keeps the list of cameras in step with the database and with the cameras themselves. Database
 * rows arrive through OnQueryRow, where the queryMode_ set just before the query decides what a
 * row does. Camera questions run on workers, and their answers come back to the GUI thread, which
 * swaps in the new settings and tells the observers. The GUI thread changes the list under
 * copyLock_ because CopyDevices may run on a worker; its own lookups take no lock. Two counters,
 * generation_ for a re-check and reads_ per device, tell a late answer from a current one.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraSetting.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"

namespace {

// Values of queryMode_: one row callback serves these queries, so the mode is what tells their
// rows apart. At 0 a row is ignored.
constexpr int32_t kModeList = 1;
constexpr int32_t kModeLiveChl = 2;
constexpr int32_t kModeAdd = 3;
constexpr int32_t kModeUpdate = 4;
constexpr int32_t kModeReread = 5;

std::u16string Text(const char16_t* field, size_t cap) { return std::u16string(field, text::U16Length(field, cap)); }


// Null means that no client speaks the family; both read paths test for it before they start a
// worker.
std::shared_ptr<CCameraSettingBase> NewSettings(int32_t family) {
  if (family == kFamilyCgi) return std::make_shared<CCameraSetting_Ti>();
  if (IsJsonFamily(family)) return std::make_shared<CCameraSetting_GM>();
  return nullptr;
}

// The text columns and their field sizes: a longer text is cut at the field (never
// between the halves of a surrogate pair) and the cut is traced, so an operator's
// long camera name still shows its beginning.
struct TextColumn {
  const char* name;
  // Counts the terminator: a field of 32 holds 31 characters, so a text of 32 is already cut and
  // traced.
  size_t cap;
};
constexpr TextColumn kTextColumns[] = {{"sUniqID", 128}, {"sName", 128},     {"sIp", 128},
                                       {"sPort", 32},    {"sLoginAcct", 128}, {"sLoginPwd", 64},
                                       {"sModalName", 128}, {"sResolution", 32}, {"sRateCtrlSpeed", 64}};

void TraceCutTexts(CppSQLite3Query& row, int32_t device) {
  for (const TextColumn& c : kTextColumns) {
    const int index = row.fieldIndex(c.name);
    if (index < 0) continue;
    const size_t units = row.getStringField(index).size();
    if (units >= c.cap)
      TRELO_TRACE(trace::kWarn, "device %d: %s of %zu characters cut to its field of %zu", static_cast<int>(device),
                  c.name, units, c.cap - 1);
  }
}

}  // namespace

// Example: "ABCDE" is padded to 8 bytes, giving the words 0x44434241 and 0x00000045 and the key
// 0x44434204. The order of the words does not count: "AAAABBBB" and "BBBBAAAA" share a key.
int32_t HashUniqueId(const char16_t* uniqueId) {
  if (!uniqueId || !*uniqueId) return 0;
  std::string bytes = text::Utf16ToUtf8(uniqueId);
  // Rounds up to whole words (5 bytes become 8, 8 stay 8), so the loop can read four bytes at each
  // step.
  bytes.resize((bytes.size() + 3) / 4 * 4, '\0');
  uint32_t key = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    // The step through uint8_t matters where char is signed: a byte from 0x80 up would otherwise
    // be sign-extended and spill into the higher bytes of the word.
    uint32_t word = static_cast<uint8_t>(bytes[i]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                    static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 2])) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 3])) << 24;
    key ^= word;
  }
  return static_cast<int32_t>(key);
}

// An empty value is reported as null too, so callers need one test for "no address".
const char16_t* DeviceRecord::StreamAddress() const {
  if (!settings) return nullptr;
  const char16_t* v = settings->GetValue(kSetStreamUrl, 0);
  return v && *v ? v : nullptr;
}

// Example: md and td set give 1 | 4 = 5. Settings of another kind, or none at all, fail the cast
// and give 0.
int32_t DeviceRecord::EventCapsMask() const {
  auto* gm = dynamic_cast<CCameraSetting_GM*>(settings.get());
  if (!gm) return 0;
  const EventDetectorsCapability& c = gm->rec.eventCaps;
  return (c.md ? 1 : 0) | (c.ad ? 2 : 0) | (c.td ? 4 : 0) | (c.di ? 8 : 0);
}

CDeviceDataMgr::CDeviceDataMgr(CameraHttpApiFacade* facade) : facade_(facade) {
  if (!events_.IsConnected() && events_.ConnectHub() == S_OK) events_.Register(0, u"DeviceDataMgr", &events_);
}

// The workers are joined before the members go, because the answers they bring back hold this
// object's address.
CDeviceDataMgr::~CDeviceDataMgr() {
  workers_.Join(true);
  Clear();
}

void CDeviceDataMgr::Clear() {
  std::lock_guard<std::mutex> l(copyLock_);
  devices_.clear();
}

// The copies share their settings objects with the list. An answer replaces a record's object
// instead of writing into it, so a worker's copy keeps the one it took.
std::vector<DeviceRecord> CDeviceDataMgr::CopyDevices() const {
  std::lock_guard<std::mutex> l(copyLock_);
  return std::vector<DeviceRecord>(devices_.begin(), devices_.end());
}

// With createSettings false the record keeps its present settings object, so its stream address
// stays available while the row is read again.
void CDeviceDataMgr::ReadRecord(DeviceRecord& record, CppSQLite3Query& row, bool createSettings) {
  storage::ReadDeviceRow(row, record.row, 0);
  TraceCutTexts(row, record.row.iInd);
  record.row.uniqKey = HashUniqueId(record.row.sUniqID);
  const int32_t family = record.row.iIndHttpApiType;
  if (IsKnownFamily(family))
    record.baseAddress = u"http://" + Text(record.row.sIp, 128) + u"/";
  else
    record.baseAddress.clear();
  if (createSettings) record.settings = NewSettings(family);
}

void CDeviceDataMgr::StartRead(const DeviceRecord& record, std::shared_ptr<CCameraSettingBase> fresh,
                               std::chrono::steady_clock::time_point askedAt, std::function<void(HRESULT)> onGui) {
  // The worker owns copies of everything it sends: the record may change or go meanwhile.
  const DeviceRow& r = record.row;
  CameraLogin login = CameraLoginOf(r, r.iIndHttpApiType);
  CameraHttpApiFacade* facade = facade_;
  workers_.Run([facade, login = std::move(login), askedAt, fresh = std::move(fresh),
                onGui = std::move(onGui)]() mutable -> std::function<void()> {
    // The asynchronous read is the one the camera clients make safe beside others: it
    // runs on a thread of its own, which this worker waits for.
    std::atomic<int32_t> result{E_FAIL};
    // The reader writes into result, a local of this worker, so it must be joined before the
    // lambda returns.
    CameraReadThread reader;
    HRESULT hr = facade->ReadCameraSettingsAsync(login, fresh.get(), &reader, &result, askedAt);
    if (reader.joinable()) reader.join();
    // The first S_OK says only that the read was started. The camera's own outcome is in result,
    // final after the join; it began as E_FAIL, so a reader that stored nothing counts as a
    // failure.
    if (hr == S_OK) hr = result.load();
    // Handed back instead of called here: onGui touches the list and the observers, which belong
    // to the GUI thread.
    return [onGui = std::move(onGui), hr] { onGui(hr); };
  });
}

void CDeviceDataMgr::ReadThenNotify(int32_t device, int32_t type, int32_t group) {
  const DeviceRecord* d = FindDevice(device);
  if (!d) return;
  std::shared_ptr<CCameraSettingBase> fresh = facade_ ? NewSettings(d->row.iIndHttpApiType) : nullptr;
  if (!fresh) {
    // Nothing to ask (no client speaks the family): the windows hear of the change now.
    Tell(device, type, group);
    return;
  }
  // Example: two reads of device 7 get the numbers 1 and 2. If 2 answers first it is kept; when 1
  // arrives, reads_[7] is 2, so it changes neither reach nor settings.
  const uint64_t seq = ++reads_[device];
  StartRead(*d, fresh, std::chrono::steady_clock::now(), [this, device, type, group, seq, fresh](HRESULT hr) {
    DeviceRecord* d = Find(device);
    if (!d) return;  // removed while its camera was asked
    // An older answer must not overwrite what a later read of the camera brings.
    const bool latest = reads_[device] == seq;
    if (latest) SetReach(*d, hr);
    if (hr == S_OK && latest && d->settings && typeid(*d->settings) == typeid(*fresh)) {
      {
        // Held for the swap alone. The callback and the observers run after it is released, since
        // they may call functions that take this non-recursive lock.
        std::lock_guard<std::mutex> l(copyLock_);
        d->settings = fresh;
      }
      if (onSettingsRead) onSettingsRead(*d);
    } else if (hr != S_OK) {
      TRELO_TRACE(trace::kInfo, "device %d did not answer the settings read (0x%08X)", static_cast<int>(device),
                  static_cast<unsigned>(hr));
    }
    // Sent after a failed or outdated read as well; otherwise the windows would never hear of an
    // added camera that stays silent.
    Tell(device, type, group);
  });
}

// Takes copyLock_ itself, so a caller must not hold it.
void CDeviceDataMgr::SetReach(DeviceRecord& d, HRESULT answer) {
  std::lock_guard<std::mutex> l(copyLock_);
  d.reach = answer == S_OK ? kReachAnswered : kReachSilent;
}

// The position is looked up now, not when the read began, because a removal in between shifts it.
// An added camera is told as position, device and channel, and its group argument is unused; other
// types carry device and group.
void CDeviceDataMgr::Tell(int32_t device, int32_t type, int32_t group) {
  const int32_t position = IndexOfDevice(device);
  if (position < 0) return;
  const DeviceRecord& d = devices_[static_cast<size_t>(position)];
  if (type == kDevAdded)
    NotifyObservers(nullptr, kDevAdded, static_cast<uint64_t>(position), static_cast<uint64_t>(device),
                    static_cast<uint64_t>(d.row.iChlId));
  else
    NotifyObservers(nullptr, type, static_cast<uint64_t>(device), static_cast<uint64_t>(group), 0);
}

// The camera rows must come first: a LiveChl row only fills in the cells of a record already in
// the list. The result reports the vDevice query alone.
HRESULT CDeviceDataMgr::LoadAll() {
  Clear();
  CDbSqlite_vDevice view;
  queryMode_ = kModeList;
  const int32_t ok = view.Select(this, u"vDevice", nullptr, u"*", 0, nullptr, 0);
  CDbSqlite_LiveChl live;
  queryMode_ = kModeLiveChl;
  live.Select(this, u"LiveChl", u"iIndDevice>0", u"*", 1, u"iInd", 0);
  queryMode_ = 0;
  return ok ? S_OK : E_FAIL;
}

void CDeviceDataMgr::RecheckAll() {
  // Raised before anything else, so answers still on their way from an earlier re-check no longer
  // match and are dropped.
  const uint64_t generation = ++generation_;
  // The cameras of one re-check that share an address share one answer, but none from before it.
  const auto askedAt = std::chrono::steady_clock::now();
  recheck_.assign(devices_.size(), 0);
  recheckChannels_.assign(devices_.size(), 0);
  pending_ = 0;
  for (size_t i = 0; i < devices_.size(); ++i) {
    const DeviceRecord& d = devices_[i];
    // The channel is noted per slot because the list may change before the answer comes, and slots
    // would then no longer match positions.
    recheckChannels_[i] = d.row.iChlId;
    std::shared_ptr<CCameraSettingBase> fresh = NewSettings(d.row.iIndHttpApiType);
    if (!facade_ || !fresh) {
      recheck_[i] = 1;  // a family no client speaks: no stream
      continue;
    }
    // Answers are queued to this same thread and cannot run before the loop ends, so the count
    // cannot reach 0 early. With three cameras, one of an unknown family, it ends at 2.
    ++pending_;
    const int32_t device = d.row.iInd;
    StartRead(d, fresh, askedAt, [this, generation, i, device, fresh](HRESULT hr) {
      OnRecheckAnswer(generation, i, device, hr, fresh);
    });
  }
  if (pending_ == 0) {
    // Nothing to wait for: the outcome is known now, told the same way as answers.
    win::RunOnGui(workers_.Context(), [this, generation] {
      // Another re-check may have started between the queuing and this call; it then reports its
      // own end.
      if (generation != generation_) return;
      NotifyMarkedChannels();
      NotifyObservers(nullptr, kDevLoaded, 0, 0, 0);
    });
  }
}

void CDeviceDataMgr::OnRecheckAnswer(uint64_t generation, size_t slot, int32_t device, HRESULT result,
                                     std::shared_ptr<CCameraSettingBase> settings) {
  // An outdated answer leaves before pending_ is touched: that count belongs to the newer
  // re-check.
  if (generation != generation_ || slot >= recheck_.size()) return;
  recheck_[slot] = result != S_OK ? 1 : 0;
  // Found by id, not by slot. A camera removed meanwhile gives null, yet its answer is still
  // counted below, or kDevLoaded would never be sent.
  DeviceRecord* d = Find(device);
  if (d) SetReach(*d, result);
  if (d && d->settings && settings && typeid(*d->settings) == typeid(*settings)) {
    if (result == S_OK) {
      std::lock_guard<std::mutex> l(copyLock_);
      d->settings = std::move(settings);
    }
    // Also sent when the camera stayed silent, so the windows can show its new reach.
    NotifyObservers(nullptr, kDevReconnected, static_cast<uint64_t>(device),
                    static_cast<uint64_t>(d->row.iIndDeviceGroup), 0);
  }
  if (result != S_OK) {
    TRELO_TRACE(trace::kInfo, "device %d did not answer the re-check (0x%08X)", static_cast<int>(device),
                static_cast<unsigned>(result));
    PostNoVideo(recheckChannels_[slot]);
  }
  if (--pending_ == 0) NotifyObservers(nullptr, kDevLoaded, 0, 0, 0);
}

void CDeviceDataMgr::Refresh() { RecheckAll(); }

// The slot holds the opposite of hasStream, of which only the low byte counts: 1 and 0x101 store
// 0, while 0 and 2 store 1. A channel the last re-check did not cover changes nothing.
int32_t CDeviceDataMgr::MarkChannel(int32_t channel, int32_t hasStream) {
  if (int32_t* slot = GetResultSlotByChannel(channel)) *slot = (hasStream & 0xFF) == 1 ? 0 : 1;
  return 0;
}

// The pointer goes into recheck_ and holds until the next re-check refills it.
int32_t* CDeviceDataMgr::GetResultSlotByChannel(int32_t channel) {
  for (size_t i = 0; i < recheckChannels_.size(); ++i)
    if (recheckChannels_[i] == channel) return &recheck_[i];
  return nullptr;
}

void CDeviceDataMgr::PostNoVideo(int32_t channel) {
  UserEventBody body{};
  body.kind = kUserEventVideoLoss;
  body.u.videoLost = 1;
  body.code = 5;
  // The event carries the channel in one byte: 256 would arrive as 0.
  body.at144.channel = static_cast<uint8_t>(channel & 0xFF);
  events_.SendEventRecord(kXEvtUserFirst, body, 0);
}

void CDeviceDataMgr::NotifyMarkedChannels() {
  for (size_t i = 0; i < recheck_.size(); ++i)
    if (recheck_[i]) PostNoVideo(recheckChannels_[i]);
}

const DeviceRecord* CDeviceDataMgr::GetDeviceAt(int32_t position) const {
  if (position < 0 || position >= GetDeviceCount()) return nullptr;
  return &devices_[static_cast<size_t>(position)];
}

// The pointer goes into the deque: adding a camera at the end leaves it valid, removing one may
// not, so it must not be kept across a removal.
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

// List order decides, not the kind of match: an earlier record with the address wins over a later
// one with the key. A null address leaves the key alone to decide.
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
  // Mode and device are set before Select because the rows arrive while it runs; the mode goes
  // back to 0 afterwards.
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
    case kDevAdded:
    case kDevUpdated:
    case kDevReread:
      return QueryDevice(type == kDevAdded ? kModeAdd : type == kDevUpdated ? kModeUpdate : kModeReread,
                         static_cast<int32_t>(v1));
    case kDevRemoved: {
      // The pair stays in the caller's memory and its address is passed on to the observers, so it
      // must live until this call returns.
      const auto* pair = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(v1));
      if (!pair) return static_cast<HRESULT>(ERROR_INVALID_PARAMETER);
      CDbSqlite_EmapDevice emap;
      if (!emap.DeleteByDevice(pair[0])) {
        // Removing the camera would leave its e-map marks pointing at nothing: the caller hears of it.
        TRELO_TRACE(trace::kWarn, "e-map rows of device %d not deleted; the device stays", static_cast<int>(pair[0]));
        return E_FAIL;
      }
      const int32_t position = IndexOfDevice(pair[0]);
      if (position < 0) return kErrNotFound;
      // Told while the record is still in the list, so observers can look it up. The lock comes
      // after, since a handler may call a function that takes it.
      NotifyObservers(nullptr, kDevRemoved, v1, static_cast<uint64_t>(position), 0);
      std::lock_guard<std::mutex> l(copyLock_);
      devices_.erase(devices_.begin() + position);
      return S_OK;
    }
    case kDevReconnected: {
      const DeviceRecord* d = FindDevice(static_cast<int32_t>(v1));
      if (!d) return kErrNotFound;
      ReadThenNotify(d->row.iInd, kDevReconnected, d->row.iIndDeviceGroup);
      return S_OK;
    }
    default:
      NotifyObservers(sender, type, v1, v2, v3);
      return S_OK;
  }
}

// Changes the records in memory only; no table is written and no observer is told here.
void CDeviceDataMgr::MoveDevicesToDefaultGroup(int32_t group) {
  std::lock_guard<std::mutex> l(copyLock_);
  for (DeviceRecord& d : devices_)
    if (d.row.iIndDeviceGroup == group) d.row.iIndDeviceGroup = 1;
}

bool CDeviceDataMgr::SetDeviceCells(int32_t device, int32_t cells) {
  DeviceRecord* d = Find(device);
  if (!d) return false;
  std::lock_guard<std::mutex> l(copyLock_);
  d->cells = cells;
  return true;
}

int32_t CDeviceDataMgr::OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) {
  switch (queryMode_) {
    case kModeList: {
      DeviceRecord d;
      // The row is read before the lock is taken, so a worker's copy waits only for the push.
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
      std::lock_guard<std::mutex> l(copyLock_);
      // Example: cell 3 and then cell 5 give 3 | 5 << 16 = 0x50003.
      if (d->cells > 0)
        d->cells |= cell << 16;
      else
        d->cells = cell;
      break;
    }
    case kModeAdd: {
      DeviceRecord d;
      ReadRecord(d, row, true);
      // Kept before the move, which leaves d without dependable contents.
      const int32_t device = d.row.iInd;
      {
        std::lock_guard<std::mutex> l(copyLock_);
        devices_.push_back(std::move(d));
      }
      // The camera is in the list at once; the windows hear of it once it answered (or
      // did not), so a tile opens with the stream address the camera gave.
      ReadThenNotify(device, kDevAdded, 0);
      break;
    }
    case kModeUpdate:
    case kModeReread: {
      DeviceRecord* d = Find(queryArg_);
      if (!d) break;
      // The group from before the new row is read: for a camera moved from group 2 to 5 the
      // observers get 2, where they last had it, and find 5 in the record.
      const int32_t group = d->row.iIndDeviceGroup;
      {
        std::lock_guard<std::mutex> l(copyLock_);
        // The record is overwritten in place, so the lock covers the whole read; a worker would
        // otherwise copy a half-changed row.
        ReadRecord(*d, row, false);
      }
      if (queryMode_ == kModeReread)
        ReadThenNotify(d->row.iInd, kDevReread, group);
      else
        Tell(d->row.iInd, kDevUpdated, group);
      break;
    }
    default:
      break;
  }
  return 0;
}
