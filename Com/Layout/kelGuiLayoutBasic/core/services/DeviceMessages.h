// The device-data messages, each number defined here once: what the device list tells
// its observers (__kaslIMsgListener::OnMsg) and what the windows send each other
// through it (CDeviceDataMgr::HandleDeviceEvent, layout::IDevices::ExecDeviceDataCommand). The
// list acts on kDevAdded, kDevUpdated, kDevRemoved, kDevReread and kDevReconnected;
// every other message is relayed to the observers unchanged.
//
//   devices.HandleDeviceEvent(this, kDevFocusCamera, camera, previous, 0);
//   switch (type) { case kDevLoaded: ...; case kDevCameraImage: ...; }
#pragma once
#include <cstdint>

enum DeviceMessage : int32_t {
  // Told by the list: loaded and re-checked; a camera added (v1 its position, v2 its id),
  // updated (v1 the camera, v2 its group before), removed (v1 points at {camera, group}).
  kDevLoaded = 0,
  kDevAdded = 1,
  kDevUpdated = 2,
  kDevRemoved = 3,
  // Relayed between the windows: focus a camera's tile (v1 the camera, v2 the camera
  // focused before), show a camera alone in the live view (v1).
  kDevFocusCamera = 4,
  kDevShowCamera = 5,
  // The device tree's picture of a camera: v1 its group, v2 the camera, v3 the picture
  // (kCameraOnline: it answered; kCameraOtherState: not reachable, or firmware of its own to take).
  kDevCameraImage = 6,
  // A camera group added (v1 its name, UTF-16, v2 its id), renamed (v1 the name, v2 the
  // id) or deleted (v1 the id): the tree follows, a deletion by reading the groups again.
  kDevGroupAdded = 8,
  kDevGroupRenamed = 9,
  kDevGroupDeleted = 10,
  // Told by the list: a camera's row read again after a search answer (v1 the camera),
  // its connection applied again and its settings read (v1 the camera).
  kDevReread = 11,
  kDevReconnected = 12,
  // Relayed: show a page of the live view (v1 the page, v2 whether it holds a camera);
  // a layout and page were chosen (v1 the layout, v2 the page).
  kDevPageShown = 13,
  kDevLayoutChosen = 14,
  // Relayed: the operation log wrote an entry (v1 its kind).
  kDevLogWritten = 15,
};

// The pictures of kDevCameraImage.
inline constexpr int32_t kCameraOnline = 1;
inline constexpr int32_t kCameraOtherState = 2;
