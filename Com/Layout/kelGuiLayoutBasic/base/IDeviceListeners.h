// The device list's notices as a window hears them: a listener registered here hears the
// list's own notices (a camera added, changed, removed, read again, answering again) and the
// commands the windows send each other through it (core/services/DeviceMessages.h: a log entry
// written, a camera to focus). layout::IDevices gives it (layout::DeviceServices implements
// it); a test hands in a double that keeps the listener and calls it.
//
//   devices.AddDeviceDataListener(&notices_);      // in the page's constructor
//   devices.RemoveDeviceDataListener(&notices_);   // in its destructor, before it goes
//
// Contract.
// - Thread: the GUI thread, for both operations. A listener hears on the GUI thread only,
//   in the order the listeners registered; never the notice it sent itself.
// - Waits: none.
// - Locks: none.
// - Lifetime: the list outlives the windows; a listener takes itself off before it goes.
//   Removing one that is not registered does nothing. A listener removed while a notice is
//   being delivered may still hear that notice.
#pragma once
#include <cstdint>

struct __kaslIMsgListener;

namespace layout {

class IDeviceListeners {
 public:
  virtual ~IDeviceListeners() = default;
  // 0; 52 when the listener is registered already; 87 for null.
  virtual int32_t AddDeviceDataListener(__kaslIMsgListener* listener) = 0;
  virtual void RemoveDeviceDataListener(__kaslIMsgListener* listener) = 0;
};

}  // namespace layout
