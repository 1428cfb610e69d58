// The layout component's one list of cameras ("devices"): a record per row of the
// view vDevice, with the camera's stream-settings object, lookups, the device
// commands the windows send and the notifications their observers receive.
//
// The layout core holds it and forwards the device commands to it; the windows of
// the live view, the device tree and the camera dialogs register as observers.
//
//   CDeviceDataMgr devices(&facade);
//   devices.LoadAll();                                 // from vDevice and LiveChl
//   devices.AddObserver(&tree);                        // 52 when already there
//   devices.Refresh();                                 // every camera asked again, off this thread
//   devices.HandleDeviceEvent(&tree, kDevUpdated, id, 0, 0);  // row read again, observers told
//   if (const DeviceRecord* d = devices.FindDeviceByChannel(3)) ...
//
// Every operation runs on the GUI thread, except the copies of the list
// (CopyDevices) that workers take. Every question to a camera runs on a worker,
// bounded by the camera client's time limits, so a dead camera never holds up the
// windows: the re-check's answers come back one by one (notification 12 for each
// camera, a no-video event for each that did not answer, notification 0 once all have
// answered); an added, re-read or reconnected camera is told (1, 11, 12) once it answered.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/GuiWorkers.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "common/evtclient/EvtClient.h"

class CameraHttpApiFacade;
class CCameraSettingBase;
class QObject;

// A device-data observer.
struct __kaslIMsgListener {
  virtual ~__kaslIMsgListener() = default;
  // type: a DeviceMessage (core/services/DeviceMessages.h); the list's own, or one relayed between
  // the windows unchanged.
  virtual int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) = 0;
};

// The 32-bit key of a camera's unique id: the UTF-8 bytes, padded with zeros to a
// multiple of 4, as little-endian words XOR-ed together; 0 for null or empty.
int32_t HashUniqueId(const char16_t* uniqueId);

// What a camera did with the last question the list asked it.
inline constexpr int32_t kReachUnknown = 0;   // not asked yet, or no client speaks its family
inline constexpr int32_t kReachAnswered = 1;
inline constexpr int32_t kReachSilent = 2;    // refused, timed out or nothing listening

struct DeviceRecord {
  DeviceRow row;                 // iInd, group, texts, family, channel id (uniqKey included)
  int32_t cells = 0;             // live cells: the first in the low 16 bits, more OR-ed into the high
  std::u16string baseAddress;    // "http://<sIp>/" for families 1 to 3
  std::shared_ptr<CCameraSettingBase> settings;  // by family; null for an unknown one
  int32_t reach = kReachUnknown;  // set as answers come (GUI thread); the tree shows "online" only when answered

  // The camera's stream address (settings value 7), or null.
  const char16_t* StreamAddress() const;
  // The four event-detector flags of the settings packed into bits 0 to 3.
  int32_t EventCapsMask() const;
};

class CDeviceDataMgr : public __kaiDbQueryResult {
 public:
  static constexpr int32_t kErrAlreadyRegistered = 52;
  static constexpr int32_t kErrNotFound = 4312;

  // Created on the GUI thread (the re-check's answers are queued to it).
  explicit CDeviceDataMgr(CameraHttpApiFacade* facade);
  // Waits for the re-check workers still asking a camera (each bounded by the client's time limits).
  ~CDeviceDataMgr() override;
  CDeviceDataMgr(const CDeviceDataMgr&) = delete;
  CDeviceDataMgr& operator=(const CDeviceDataMgr&) = delete;

  void Clear();
  // Reads every vDevice row and the cells of LiveChl; S_OK, or E_FAIL when the query failed.
  HRESULT LoadAll();
  // Starts the re-check; notification 0 follows once every camera answered.
  void Refresh();
  // Asks every camera for its stream settings again, on workers; a re-check still running
  // is superseded (its answers are dropped). Returns at once.
  void RecheckAll();
  // True while answers of the last re-check are outstanding.
  bool RecheckPending() const { return pending_ > 0; }
  // Posts a no-video user event for every channel the last re-check marked.
  void NotifyMarkedChannels();
  int32_t MarkChannel(int32_t channel, int32_t hasStream);
  // The result of the channel's device in the last re-check (non-zero: no stream), or null.
  int32_t* GetResultSlotByChannel(int32_t channel);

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
  // 12 reconnect; any other type is relayed and answers 0. Add, update and re-read answer
  // E_FAIL when the query failed; remove answers E_FAIL when the device's e-map rows could
  // not be deleted (the device stays), 4312 for an unknown device.
  // Add, re-read and reconnect ask the camera on a worker and return at once: the record
  // is in the list (with its new row) at once, its notification follows the camera's
  // answer, on the GUI thread. Update and remove tell the windows before they return.
  HRESULT HandleDeviceEvent(__kaslIMsgListener* sender, int32_t type, uint64_t v1, uint64_t v2, uint64_t v3);
  void MoveDevicesToDefaultGroup(int32_t group);
  // GUI thread: a camera's settings were read again on a command (add, re-read, reconnect)
  // and are in its record now.
  std::function<void(const DeviceRecord&)> onSettingsRead;
  // Sets the live cell field of a device (the tile manager after a drop); false when unknown.
  bool SetDeviceCells(int32_t device, int32_t cells);

  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;

 private:
  class Poster : public XEvt::CkaEvtMgr {
   public:
    Poster() = default;
    ~Poster() override { Disconnect(); }
  };

  void ReadRecord(DeviceRecord& record, CppSQLite3Query& row, bool createSettings);
  // Asks the record's camera for its settings into `fresh` on a worker; onGui runs on the
  // GUI thread with the answer (dropped when the list goes first). Only an answer the camera
  // gave since `askedAt` counts: every answer marks the camera online or not, so a camera
  // that died since an earlier read must not answer from what that read brought.
  void StartRead(const DeviceRecord& record, std::shared_ptr<CCameraSettingBase> fresh,
                 std::chrono::steady_clock::time_point askedAt, std::function<void(HRESULT)> onGui);
  // The camera asked again; its new settings swapped in and `type` told once it answered.
  void ReadThenNotify(int32_t device, int32_t type, int32_t group);
  void Tell(int32_t device, int32_t type, int32_t group);
  void SetReach(DeviceRecord& d, HRESULT answer);
  DeviceRecord* Find(int32_t device);
  HRESULT QueryDevice(int32_t mode, int32_t device);
  void PostNoVideo(int32_t channel);
  // GUI thread: one camera of re-check `generation` answered.
  void OnRecheckAnswer(uint64_t generation, size_t slot, int32_t device, HRESULT result,
                       std::shared_ptr<CCameraSettingBase> settings);

  CameraHttpApiFacade* facade_;
  Poster events_;
  int32_t queryMode_ = 0;
  int32_t queryArg_ = 0;
  std::deque<DeviceRecord> devices_;
  std::vector<__kaslIMsgListener*> observers_;
  std::vector<int32_t> recheck_;  // per device of the last re-check: non-zero = no stream
  std::vector<int32_t> recheckChannels_;
  uint64_t generation_ = 0;
  int32_t pending_ = 0;
  std::map<int32_t, uint64_t> reads_;  // per device: the last command read started
  GuiWorkers workers_;  // the camera questions; their answers are queued to the GUI thread
  mutable std::mutex copyLock_;   // the list against CopyDevices from workers
};
