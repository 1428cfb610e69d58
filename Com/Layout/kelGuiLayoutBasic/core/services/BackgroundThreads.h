// The layout component's work off the GUI thread: the camera-query worker (each
// queued channel's camera is asked for its audio state, one camera at a time), the
// device re-check (every two hours each camera is asked for its firmware release,
// so the live view can start an automatic update) and the address-change watch
// (camera event settings are sent again when this computer's addresses change).
//
// Every thread here is stopped and joined by its owner; none runs on freed objects.
// Results that reach windows are handed over by callbacks that the owner makes
// queue their work to the GUI thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "platform/win/sync.h"

class CameraHttpApiFacade;

// Receives a channel's camera audio state (0 = the camera's audio is off). Called on
// the worker thread: the receiver passes it to its own window.
struct __lsCamAudioStateListener {
  virtual ~__lsCamAudioStateListener() = default;
  virtual void OnCamAudioState(int32_t channel, int32_t state) = 0;
};

// One queued query: the channel and how its camera is reached (JSON family).
struct CameraQueryJob {
  int32_t channel = 0;
  CameraLogin login;
};

class CameraQueryWorker {
 public:
  static constexpr int32_t kChannels = 65;  // channels 0 to 64

  // The query of one job: 0 with *state on success. The default asks the facade.
  using Query = std::function<HRESULT(const CameraQueryJob& job, int32_t* state)>;

  // The thread runs from here on.
  CameraQueryWorker();
  ~CameraQueryWorker();
  CameraQueryWorker(const CameraQueryWorker&) = delete;
  CameraQueryWorker& operator=(const CameraQueryWorker&) = delete;

  // 1 when queued; 0 when the channel is outside 0..64, a job of the channel is queued
  // already, or the worker stopped. The camera is asked as one of the JSON family whatever
  // family the login names; its texts are kept whole (a long password logs in as typed).
  int32_t Queue(int32_t channel, CameraLogin login);
  // The facade that answers (camera family 2) and the receiver of the states.
  void SetListener(CameraHttpApiFacade* facade, __lsCamAudioStateListener* listener);
  // Replaces the facade query (tests).
  void SetQuery(Query query);
  // Idempotent; joins the thread (a query under way finishes first).
  void Stop();

  int32_t ChannelState(int32_t channel) const;
  size_t QueuedCount() const;

 private:
  void Run();

  std::atomic<int32_t> stop_{0};
  win::Event wake_{true};
  mutable std::mutex lock_;
  CameraHttpApiFacade* facade_ = nullptr;
  __lsCamAudioStateListener* listener_ = nullptr;
  Query query_;
  std::deque<CameraQueryJob> queue_;
  int32_t states_[kChannels];
  std::thread thread_;
};

// Every period: a copy of the device list, each camera asked for its firmware
// release; a camera that answered "OK" with its automatic update switched on is
// handed to on_auto_update (on this thread). The first check runs one period after
// the start, then every two periods (one hour and two hours in the program).
class DeviceRecheckThread {
 public:
  static constexpr uint32_t kPeriodMs = 3600000;

  using CopyDevices = std::function<std::vector<DeviceRecord>()>;
  using OnAutoUpdate = std::function<void(const DeviceRecord& device)>;
  using AskFirmware = std::function<HRESULT(const DeviceRecord& device, FirmwareReleaseInfo* out)>;

  DeviceRecheckThread() = default;
  ~DeviceRecheckThread() { Stop(); }
  DeviceRecheckThread(const DeviceRecheckThread&) = delete;
  DeviceRecheckThread& operator=(const DeviceRecheckThread&) = delete;

  // Starts once; ask defaults to nothing being asked when empty.
  void Start(CopyDevices copy, AskFirmware ask, OnAutoUpdate on_auto_update, uint32_t period_ms = kPeriodMs);
  void Stop();
  bool Running() const { return thread_.joinable(); }
  int32_t Passes() const { return passes_.load(); }

 private:
  // false when stopped during the sleep.
  bool Sleep(uint32_t ms);
  void Run();

  CopyDevices copy_;
  AskFirmware ask_;
  OnAutoUpdate on_auto_update_;
  uint32_t period_ms_ = kPeriodMs;
  std::mutex lock_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::atomic<int32_t> passes_{0};
  std::thread thread_;
};
