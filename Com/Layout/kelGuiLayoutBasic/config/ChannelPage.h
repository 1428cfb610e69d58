// The camera page of the configuration window: the camera groups on the left, the cameras of
// the chosen group on the right, and the buttons that add, rename and delete groups and add,
// edit and delete cameras. Every change goes to the settings database and to the device list,
// which tells the device tree and the live tiles.
//
//   ChannelPageContext c{&devices, &channelIds};
//   auto* page = new CpConfgiChannel(window, c);     // the window shows it as page 110
//
// Deleting asks first: a group's cameras move to the default group, a camera's recordings stay
// in the archive. What a new camera can detect is asked of it on a worker, and a deleted
// camera is told on a worker to stop pushing its events here, so a dead camera holds nothing.
#pragma once
#include <QGroupBox>
#include <QPushButton>

#include <functional>
#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraWorker.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/ListViews.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"

struct ChannelPageContext {
  CDeviceDataMgr* devices = nullptr;  // the one device list; its commands reach every window
  CChlIdMgr* channels = nullptr;      // the stream-control channel ids
  int32_t maxLiveChannels = 16;       // "MaxLiveChannels": groups and cameras stay below it
  int32_t webServerPort = 8888;       // where cameras push their events
  int32_t brand = 0;
  double waitScale = 1.0;             // the camera dialog's restart waits
  CkaDevSearchBase* search = nullptr; // the camera dialog's "Discovery": the camera search's list
  // The camera dialog's "Advanced"; hidden when empty.
  std::function<void(QWidget* dialog, CCameraSetting_GM* settings, DeviceRow* record)> advanced;
};

class CpConfgiChannel : public ConfigPage, public __kaiDbQueryResult {
 public:
  enum : int {
    kGroupBox = 301, kGroupList = 208, kGroupAdd = 203, kGroupEdit = 205, kGroupDelete = 204,
    kCameraBox = 312, kCameraList = 209, kCameraAdd = 206, kCameraEdit = 210, kCameraDelete = 207,
  };
  static constexpr int kPageId = kPageCamera;

  CpConfgiChannel(CdConfig* window, ChannelPageContext context);
  ~CpConfgiChannel() override;

  // The buttons' work (tests call them as the clicks do).
  void AddGroup();
  void EditGroup();
  void DeleteGroup();
  void AddCamera();
  void EditCamera();
  void DeleteCamera();
  void SelectGroup(int row);
  void SelectCamera(int row);

  QTreeWidget* Groups() const { return groups_.List(); }
  QTreeWidget* Cameras() const { return cameras_.List(); }
  int SelectedGroupRow() const { return selectedGroup_; }
  int ShownGroup() const { return shownGroup_; }
  const DeviceRow* SelectedCamera() const;
  // A camera request still running (the new camera's detectors, a deleted camera's push).
  bool CameraBusy() const { return worker_.Pending(); }
  void ShowStringId(uint32_t id, int32_t countdown);
  // True when another group row than `row` has the name (ignoring case).
  bool IsDeviceNameUsed(const QString& name, int row) const;

  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;

 protected:
  void LoadPageData() override;
  void resizeEvent(QResizeEvent*) override;

 private:
  enum QueryMode : int32_t { kNone = 0, kGroupRows = 1, kCameraRows = 2 };
  void ShowGroup(int32_t group);
  void ClearCameras();
  int AppendCamera(std::unique_ptr<DeviceRow> row);
  bool Confirm(UINT formatId, const QString& name);
  CameraDialogContext DialogContext();
  CameraDialogOwner DialogOwner();
  void ReadDetectors(const DeviceRow& row);
  void SwitchOffEventPush(const DeviceRow& row);

  ChannelPageContext context_;
  CDbSqlite_DevGroup groupTable_;
  CDbSqlite_Device deviceTable_;
  CDBSqliteEventCaps eventCaps_;
  CDBSqliteScheduleRecord schedules_;
  CDbSqlite_VideoCodec codecs_;
  CDbSqlite_RateCtrlType rateControls_;
  CLcDevGroup groups_;
  CLcDevice cameras_;
  std::vector<std::unique_ptr<DeviceRow>> rows_;  // one per camera row, in row order
  int selectedGroup_ = -1;
  int32_t shownGroup_ = 0;
  int selectedCamera_ = -1;
  QGroupBox* groupBox_ = nullptr;
  QGroupBox* cameraBox_ = nullptr;
  QPushButton* buttons_[6] = {};
  // Last: it goes first, so no answer reaches a page half torn down.
  CameraWorker worker_{this};
};
