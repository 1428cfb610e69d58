// The e-map's logic without a window: the cameras placed on the map with their rows in
// EmapDevice, the camera menu of the devices not placed yet, the view cone of a camera, and
// (EmapCanvas.h) where the picture and the cameras go in the window and what the pointer does.
//
//   emap::CEmapModel model(&devices);           // the layout component's device list
//   model.Load();                               // the EmapDevice rows of known devices
//   emap::CMenuIpCam menu;
//   menu.Build(devices);                        // groups of the devices not on the map yet
//   int i = model.Place(menu, command, {5000, 2500});   // a row inserted; the camera's index
//   model.Delete(i);                            // its row deleted (E_FAIL: it stays)
//   devices.AddObserver(&model);                // a camera removed from the client leaves the map
//
// Placements are map coordinates: 0 to kMapUnits across the picture's width and its height, so
// a camera stays on its spot whatever size the window or the picture has.
//
// GUI thread; the rows are written at once on the shared connection.
#pragma once
#include <QString>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/com/wintypes.h"

namespace emap {

inline constexpr int32_t kMapUnits = 10000;
// Camera objects are numbered from here (their pop-ups and balloons are keyed by it).
inline constexpr int32_t kFirstObjectId = 150;
inline constexpr int32_t kLastObjectId = 250;

// The actions of a camera's three buttons.
inline constexpr int32_t kActionDelete = 2;
inline constexpr int32_t kActionWeb = 3;
inline constexpr int32_t kActionLive = 4;

// The view cone: a pie of `spread` degrees from `direction`, clockwise from the positive x
// axis as window coordinates grow downwards; hit-tested on the triangle of the centre and the
// two arc ends.
class CViewCone {
 public:
  static constexpr int32_t kRadius = 150;
  static constexpr int32_t kSpread = 45;

  CViewCone() { SetGeometry(0, 0, 100, 0, 36); }
  CViewCone(int32_t cx, int32_t cy, int32_t radius, int32_t direction, int32_t spread) {
    SetGeometry(cx, cy, radius, direction, spread);
  }
  int32_t SetGeometry(int32_t cx, int32_t cy, int32_t radius, int32_t direction, int32_t spread);
  void MoveTo(int32_t x, int32_t y);
  // Turns the cone's middle towards the point: the direction is the point's angle (whole
  // degrees, cut towards zero) less half the spread, kept in 0..359.
  void RotateTo(POINT p);
  bool HitTest(POINT p) const;

  int32_t GetDirection() const { return direction_; }
  int32_t Spread() const { return spread_; }
  int32_t Radius() const { return radius_; }
  POINT Centre() const { return centre_; }
  POINT FirstEdge() const { return first_; }
  POINT SecondEdge() const { return second_; }
  RECT BoundingSquare() const { return square_; }
  bool Highlighted() const { return highlighted_; }
  void SetHighlight(bool on) { highlighted_ = on; }

 private:
  void Edges();

  POINT centre_{};
  POINT first_{}, second_{};
  RECT square_{};
  int32_t radius_ = 100;
  int32_t direction_ = 0;
  int32_t spread_ = 36;
  bool highlighted_ = false;
};

// One camera on the map.
struct EmapCamera {
  int32_t emapId = 0;      // EmapDevice.iInd
  int32_t device = 0;      // iIndDevice
  int32_t centerX = 0;     // map coordinates of the icon's centre
  int32_t centerY = 0;
  int32_t direction = 0;   // degrees, where the cone starts
  std::u16string name;     // of the device record
  std::u16string address;
  int32_t channelId = 0;
  int32_t objectId = 0;    // kFirstObjectId and up
  // What the pointer does to it (EmapCanvas): the icon 0 normal, 1 pressed, 2 hovered; the
  // three buttons shown above it; the cone lit; the button under the pointer (its action).
  int32_t iconState = 0;
  bool expanded = false;
  bool coneLit = false;
  int32_t hotButton = 0;
};

// The camera menu: a submenu per camera group (not deleted) holding the cameras of the device
// list that are not on the map (" CH05 - Gate [10.0.0.5]"), then the three map commands.
class CMenuIpCam {
 public:
  static constexpr uint32_t kShowAllLive = 999991;
  static constexpr uint32_t kHideAllLive = 999992;
  static constexpr uint32_t kRemoveAll = 999998;

  struct Item {
    uint32_t command = 0;  // group << 16 | device
    std::u16string text;
  };
  struct Group {
    int32_t group = 0;
    std::u16string name;
    std::vector<Item> items;
  };

  // Reads the groups and the placed devices again. False when a read failed (the menu then
  // offers no camera).
  bool Build(const CDeviceDataMgr& devices);
  const std::vector<Group>& Groups() const { return groups_; }
  bool HasGroup(int32_t group) const;
  // The item of a command, or null.
  const Item* Find(uint32_t command) const;

  static uint32_t Command(int32_t group, int32_t device) {
    return (static_cast<uint32_t>(group) << 16) | static_cast<uint32_t>(device);
  }
  // " CH%02d - %s [%s]": channel, name, address.
  static std::u16string ItemText(const DeviceRecord& device);

 private:
  std::vector<Group> groups_;
};

// " CH%02d - %s ": the balloon over a camera.
QString BalloonText(const EmapCamera& camera);
// http://<address>/ for a camera's address; an invalid URL when the address is not a plain host
// name or IPv4 address (nothing that would add a user, a port, a path or a query).
QUrl WebPageUrl(const std::u16string& address);

class CEmapModel : public __kaslIMsgListener {
 public:
  static constexpr HRESULT kErrNotFound = 4312;

  explicit CEmapModel(const CDeviceDataMgr* devices) : devices_(devices) {}

  // Reads every EmapDevice row; rows whose device is not in the list, or with an iInd
  // below 1, are left out. The number of cameras; -1 when the read failed (none then).
  int32_t Load();
  const std::deque<EmapCamera>& Cameras() const { return cameras_; }
  EmapCamera* At(int32_t index);
  int32_t IndexOfObject(int32_t objectId) const;
  int32_t IndexOfDevice(int32_t device) const;
  // The first object id from kFirstObjectId + the count upward that no camera has.
  int32_t NextObjectId() const;
  // The device record of a camera, or null when the device is gone.
  const DeviceRecord* DeviceOf(int32_t index) const;

  // A device of the menu placed at a point (map coordinates): the command's group must be a
  // group of the menu and its device a listed camera that is not on the map. A row {device,
  // x, y, direction 0} goes into EmapDevice. The new camera's index, or -1 (nothing placed).
  int32_t Place(const CMenuIpCam& menu, uint32_t command, POINT map);
  // Deletes the camera's row, then the camera: S_OK; E_FAIL when the row stays (the camera
  // stays too); 4312 for an index that holds none.
  HRESULT Delete(int32_t index);
  // Every row, then every camera; false when the rows stay (nothing changes then).
  bool RemoveAll();
  // Writes the camera's centre and direction into its row; false when it was not written.
  bool Store(int32_t index);

  // Told before a camera leaves the map (its pop-up goes with it), and after the cameras or
  // their texts changed (the map is painted again).
  std::function<void(const EmapCamera&)> onRemoving;
  std::function<void()> onChanged;

  // Device notifications: a camera removed from the client leaves the map (the device list
  // deleted its rows already); a renamed or changed one shows its new name and address.
  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override;

 private:
  void Fill(EmapCamera& camera, const DeviceRecord& device) const;
  void Erase(int32_t index);
  void Changed() const {
    if (onChanged) onChanged();
  }

  const CDeviceDataMgr* devices_;
  std::deque<EmapCamera> cameras_;
  CDbSqlite_EmapDevice table_;
};

}  // namespace emap
