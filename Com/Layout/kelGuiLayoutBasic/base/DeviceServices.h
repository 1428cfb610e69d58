// The layout component's cameras: the one device list and the camera client it asks
// with, the channel-id pool, the camera search's answers (a camera that moved to another
// address, one that answers again), the camera-query worker (a tile's sound state) and
// the hourly re-check of every camera's firmware.
//
//   layout::DeviceServices cameras(settings, events, [base](auto fn) { base->RunOnGuiThread(fn); });
//   cameras.Devices().LoadAll();
//   cameras.ExecDeviceDataCommand(&tree, kDevUpdated, id, 0, 0, 0);
//   cameras.StartRecheck();
//
// Contract.
// - Thread: the GUI thread for every operation, except CopyDevices of the device list
//   (workers) and the search's callbacks, which the search makes on the GUI thread too.
// - Waits: none of the operations waits for a camera: the list's questions, the query
//   worker and the re-check run on their own threads (each bounded by the camera
//   client's time limits) and come back through runOnGui. RecheckSearchedDevices and the
//   search's answers write a moved camera's row in the call, without a pause, and have it
//   asked again on a worker. StopWorkers and Stop join the query worker and the
//   re-check thread (a question under way finishes first: at most the client's time limit).
// - Locks: the device list's own copy lock (CopyDevices against changes), the query
//   worker's queue lock; nothing else.
// - Units: periods in ms.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/base/IDevices.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/BackgroundThreads.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"

class CDbSqlite_SysEnv;

namespace layout {

class HubEvents;

class DeviceServices final : public IDevices, public __kaiListnerDevSearch {
 public:
  // Queues work for the GUI thread (dropped when the component is gone first); any thread.
  using RunOnGui = std::function<void(std::function<void()>)>;

  // The settings give MaxLiveChannels; the events carry found cameras' information.
  DeviceServices(const CDbSqlite_SysEnv& settings, HubEvents& events, RunOnGui runOnGui);
  // Stops the threads first (Stop).
  ~DeviceServices() override;
  DeviceServices(const DeviceServices&) = delete;
  DeviceServices& operator=(const DeviceServices&) = delete;

  CameraHttpApiFacade& Facade() override { return facade_; }
  CDeviceDataMgr& Devices() override { return devices_; }
  const CDeviceDataMgr& Devices() const { return devices_; }
  CChlIdMgr& ChannelIds() override { return chlIds_; }
  CameraQueryWorker& QueryWorker() override { return queryWorker_; }
  DeviceRecheckThread& Recheck() { return recheck_; }

  // ---------------------------------------------------------------- the device list
  // 52 when the listener is registered already.
  int32_t AddDeviceDataListener(__kaslIMsgListener* listener) override { return devices_.AddObserver(listener); }
  void RemoveDeviceDataListener(__kaslIMsgListener* listener) override { devices_.RemoveObserver(listener); }
  // CDeviceDataMgr::HandleDeviceEvent with c as its third value (d is not used).
  HRESULT ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b, int32_t c,
                                int32_t d) override;
  // 1 when the device count reaches MaxLiveChannels - 1.
  int32_t IsDeviceLimitReached() const override;
  // 1 when a device has the unique-name key or the address (without case).
  int32_t DeviceExists(int32_t key, const char16_t* address) const override;
  // Queues a question for the sound state of the channel's camera; nothing without one.
  void QueueCameraQuery(int32_t channel) override;
  // Every camera of the list: its channel, name, stream address and whether a cell shows it.
  std::vector<RosterCamera> Cameras() const override;

  // ---------------------------------------------------------------- the camera search
  // The search in use (the one that finds nothing until a factory or a test sets one).
  IDeviceSearch& Search() override { return *search_; }
  void SetDeviceSearch(std::unique_ptr<IDeviceSearch> search);
  // Search answers are acted on once the main window exists.
  void AnswerSearches(bool on) { answerSearches_ = on; }
  // Every found camera against the device list: a stored camera of its unique name at another
  // address moves there (the Device row and command kDevReread).
  void RecheckSearchedDevices();
  // The search's listener (the search calls both on the GUI thread).
  void OnDeviceFound(const FoundDeviceRecord* record) override;
  void OnDeviceUpdated(const FoundDeviceRecord* record) override;

  // ---------------------------------------------------------------- threads
  // The firmware re-check every periodMs (tests shorten it); a camera with firmware to
  // take is marked in the tree (kDevCameraImage on the GUI thread).
  void SetRecheckPeriod(uint32_t ms) { recheckPeriodMs_ = ms; }
  void StartRecheck();
  // Idempotent: the re-check and the query worker end (the search goes on).
  void StopWorkers();
  // Idempotent: the workers and the search end.
  void Stop();

 private:
  // Moves a stored camera to the address and port a search answered (the trace names both)
  // and has it read again; false when it is there already or its row could not be written.
  bool MoveDeviceTo(const DeviceRecord& device, const FoundDeviceRecord& found);

  const CDbSqlite_SysEnv& settings_;
  HubEvents& events_;
  RunOnGui runOnGui_;
  CameraHttpApiFacade facade_;
  CDeviceDataMgr devices_{&facade_};
  CDbSqlite_Device deviceTable_;
  CDbSqlite_ChlId chlIdTable_;
  CChlIdMgr chlIds_{&chlIdTable_};
  std::unique_ptr<IDeviceSearch> search_;
  bool answerSearches_ = false;
  CameraQueryWorker queryWorker_;
  DeviceRecheckThread recheck_;
  uint32_t recheckPeriodMs_ = DeviceRecheckThread::kPeriodMs;
};

}  // namespace layout
