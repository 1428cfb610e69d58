// The cameras as the windows and pages reach them: the one device list and its listeners,
// the device-data commands between windows, the channel-id pool, the camera client, the
// camera search and the camera-query worker; for the windows that need only a part, the
// cameras as plain rows (ICameraRoster) and the list's listeners (IDeviceListeners), each
// with its own contract. layout::DeviceServices implements it; CBase hands it out.
//
//   devices.AddDeviceDataListener(this);                       // the tree hears changes
//   devices.ExecDeviceDataCommand(this, kDevFocusCamera, id, 0, 0, 0);
//   for (const DeviceRecord& d : devices.Devices().GetDeviceList()) ...
//
// Contract.
// - Thread: the GUI thread, for every operation; the device list's CopyDevices may be
//   called from any thread (its copy lock). Listeners hear commands on the GUI thread,
//   inside ExecDeviceDataCommand, in the order they registered.
// - Waits: none waits for a camera. The list's questions, the query worker and the
//   firmware re-check run on their own threads (each bounded by the camera client's time
//   limits) and come back to the GUI thread. Facade() hands out the camera client, whose
//   calls block for a camera's answer: call them on a worker only.
// - Locks: the device list's copy lock and the query worker's queue lock, each inside
//   one call; nothing held across calls.
#pragma once
#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/base/ICameraRoster.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IDeviceListeners.h"
#include "platform/com/com.h"

class CDeviceDataMgr;
class CChlIdMgr;
class CameraHttpApiFacade;
class CameraQueryWorker;
struct IDeviceSearch;
struct __kaslIMsgListener;

namespace layout {

class IDevices : public ICameraRoster, public IDeviceListeners {
 public:
  virtual CDeviceDataMgr& Devices() = 0;
  virtual CChlIdMgr& ChannelIds() = 0;
  // The device list's command (core/services/DeviceMessages.h) to every listener but the sender.
  virtual HRESULT ExecDeviceDataCommand(__kaslIMsgListener* sender, int32_t command, uint64_t a, uint64_t b,
                                        int32_t c, int32_t d) = 0;
  // 1 when the device count reaches MaxLiveChannels - 1.
  virtual int32_t IsDeviceLimitReached() const = 0;
  // 1 when a device has the unique-name key or the address (without case).
  virtual int32_t DeviceExists(int32_t key, const char16_t* address) const = 0;
  // Asks the channel's camera whether its sound is on (the answer reaches the worker's listener).
  virtual void QueueCameraQuery(int32_t channel) = 0;
  virtual CameraQueryWorker& QueryWorker() = 0;
  virtual CameraHttpApiFacade& Facade() = 0;
  // The camera search; a window showing found cameras starts a pass with Search().StartPass().
  virtual IDeviceSearch& Search() = 0;
};

}  // namespace layout
