// The layout component's one list of cameras ("devices"): a record per row of the
// view vDevice, with the camera's stream-settings object, lookups, the device
// commands the windows send and the notifications their observers receive.
//
// The layout core holds it (CBase::Devices()) and forwards the device commands to
// it; the windows of the live view, the device tree and the camera dialogs
// register as observers. The device and live-view work extends this class (the
// re-check of every camera off the GUI thread, the cell bindings' use); the
// interface below is what the core and its services rely on.
//
//   CDeviceDataMgr devices(&facade);
//   devices.LoadAll();                                 // from vDevice and LiveChl
//   devices.AddObserver(&tree);                        // 52 when already there
//   devices.HandleDeviceEvent(&tree, 2, id, 0, 0);     // update: row read again, notification 2
//   if (const DeviceRecord* d = devices.FindDeviceByChannel(3)) ...
//
// Every operation runs on the GUI thread, except the copies of the list
// (CopyDevices) that workers take.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "common/evtclient/EvtClient.h"

class CameraHttpApiFacade;
class CCameraSettingBase;

// A device-data observer.
struct __kaslIMsgListener {
  virtual ~__kaslIMsgListener() = default;
  // type: 0 loaded, 1 added, 2 updated, 3 removed, 11 re-read, 12 reconnected,
  // other numbers relayed between the windows unchanged.
  virtual int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) = 0;
};

// The 32-bit key of a camera's unique id: the UTF-8 bytes, padded with zeros to a
// multiple of 4, as little-endian words XOR-ed together; 0 for null or empty.
int32_t HashUniqueId(const char16_t* uniqueId);

struct DeviceRecord {
  DeviceRow row;                 // iInd, group, texts, family, channel id (uniqKey included)
  int32_t cells = 0;             // live cells: the first in the low 16 bits, a second in the high
  std::u16string baseAddress;    // "http://<sIp>/" for families 1 to 3
  std::shared_ptr<CCameraSettingBase> settings;  // by family; null for an unknown one

  // The camera's stream address (settings value 7), or null.
  const char16_t* StreamAddress() const;
  // The four event-detector flags of the settings packed into bits 0 to 3.
  int32_t EventCapsMask() const;
};

class CDeviceDataMgr : public __kaiDbQueryResult {
 public:
  static constexpr int32_t kErrAlreadyRegistered = 52;
  static constexpr int32_t kErrNotFound = 4312;

  explicit CDeviceDataMgr(CameraHttpApiFacade* facade);
  ~CDeviceDataMgr() override;
  CDeviceDataMgr(const CDeviceDataMgr&) = delete;
  CDeviceDataMgr& operator=(const CDeviceDataMgr&) = delete;

  void Clear();
  // Reads every vDevice row and the cells of LiveChl; 0, or E_FAIL when the query failed.
  HRESULT LoadAll();
  // Reads every camera's stream settings, then notification 0 to every observer.
  void Refresh();
  void RecheckAll();
  // Posts a no-video user event for every channel the last re-check marked.
  void NotifyMarkedChannels();
  int32_t MarkChannel(int32_t channel, int32_t hasStream);

  int32_t GetDeviceCount() const { return static_cast<int32_t>(devices_.size()); }
  const std::deque<DeviceRecord>& GetDeviceList() const { return devices_; }
  // A copy of the records for a worker thread (settings objects shared).
  std::vector<DeviceRecord> CopyDevices() const;
  const DeviceRecord* GetDeviceAt(int32_t position) const;
  const DeviceRecord* FindDevice(int32_t device) const;
  const DeviceRecord* FindDeviceByChannel(int32_t channel) const;
  const DeviceRecord* FindDeviceByUniqKey(int32_t key) const;
  const DeviceRecord* FindDeviceByUniqKeyOrIp(int32_t key, const char16_t* address) const;
  int32_t IndexOfDevice(int32_t device) const;

  int32_t AddObserver(__kaslIMsgListener* observer);
  int32_t IndexOfObserver(__kaslIMsgListener* observer) const;
  // A window that goes before the list does takes itself off it.
  void RemoveObserver(__kaslIMsgListener* observer);
  // Every observer but the sender (null: all).
  void NotifyObservers(__kaslIMsgListener* sender, int32_t type, uint64_t v1, uint64_t v2, uint64_t v3);
  // 1 add, 2 update, 3 remove (v1: address of {int32 device, int32 group}), 11 re-read,
  // 12 reconnect; any other type is relayed and answers 0.
  HRESULT HandleDeviceEvent(__kaslIMsgListener* sender, int32_t type, uint64_t v1, uint64_t v2, uint64_t v3);
  void MoveDevicesToDefaultGroup(int32_t group);

  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;

 private:
  class Poster : public XEvt::CkaEvtMgr {
   public:
    Poster() = default;
    ~Poster() override { Disconnect(); }
  };

  void ReadRecord(DeviceRecord& record, CppSQLite3Query& row, bool createSettings);
  HRESULT ReadCameraSettings(DeviceRecord& record);
  DeviceRecord* Find(int32_t device);
  HRESULT QueryDevice(int32_t mode, int32_t device);

  CameraHttpApiFacade* facade_;
  Poster events_;
  int32_t queryMode_ = 0;
  int32_t queryArg_ = 0;
  __kaslIMsgListener* querySender_ = nullptr;
  std::deque<DeviceRecord> devices_;
  std::vector<__kaslIMsgListener*> observers_;
  std::vector<int32_t> recheck_;  // per device of the last re-check: non-zero = no stream
  std::vector<int32_t> recheckChannels_;
  mutable std::mutex copyLock_;   // the list against CopyDevices from workers
};
