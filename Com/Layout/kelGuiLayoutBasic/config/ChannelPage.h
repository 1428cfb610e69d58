// The camera page of the configuration window: the camera groups on the left, the cameras of
// the chosen group on the right, and the buttons that add, rename and delete groups and add,
// edit and delete cameras. Every change goes to the settings database and to the device list,
// which tells the device tree and the live tiles.
//
//   ChannelPageContext c{services.devices, services.settings, services.shell, maxLiveChannels};
//   auto* page = new CpConfgiChannel(window, c);     // the window shows it as page 110
//
// Deleting asks first: a group's cameras move to the default group, a camera's recordings stay
// in the archive. What a new camera can detect is asked of it on a worker, and a deleted
// camera is told on a worker to stop pushing its events here, so a dead camera holds nothing.
#pragma once
#include <QGroupBox>
#include <QPushButton>

#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraWorker.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/ListViews.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"

namespace layout {
class IDevices;
class IEventListenerPort;
class IShell;
}  // namespace layout

struct ChannelPageContext {
  // The one device list (its commands reach every window), the stream-control channel ids and
  // the camera search's list (the camera dialog's "Discovery"). Null: nothing is stored.
  layout::IDevices* devices = nullptr;
  // Where a deleted camera was pushing its events, read when it is told to stop; null: 8888.
  layout::IEventListenerPort* listener = nullptr;
  // The brand, and the camera details window the camera dialog's "Advanced" opens (hidden
  // without a shell).
  layout::IShell* shell = nullptr;
  int32_t maxLiveChannels = 16;  // "MaxLiveChannels": groups and cameras stay below it
};

// A group of the page's list.
struct ChannelGroup {
  int32_t id = 0;
  QString name;  // as the list shows it: the default group in the operator's language
};

// What the camera page reads and changes in the program: the tables DevGroup, Device, EventCaps
// and ScheduleRecord, the stream-control channel ids and the device list that tells every
// window. On the GUI thread, as the page's own reads always were, but for StoreCaps: what a
// camera says it detects is written on the settings writer (SettingsWriter), off the GUI thread,
// since a write waits for the disk's sync. Tests give their own.
class ChannelStore {
 public:
  virtual ~ChannelStore() = default;
  // The groups not deleted, by id.
  virtual std::vector<ChannelGroup> Groups() = 0;
  // The cameras of a group, by id.
  virtual std::vector<DeviceRow> Cameras(int32_t group) = 0;
  // The cameras of the device list.
  virtual int32_t CameraCount() = 0;
  // The new group's id, the device list told; 0 or less when the table refused it.
  virtual int32_t AddGroup(const std::u16string& name) = 0;
  // False when the table refused it; else the device list is told.
  virtual bool RenameGroup(int32_t group, const std::u16string& name) = 0;
  // Its cameras move to the default group, the group is marked deleted, the device list told.
  virtual void DeleteGroup(int32_t group) = 0;
  // The camera dialog's record (StoreCameraRecord): a new camera gets its ids. S_OK when stored.
  virtual HRESULT StoreCamera(DeviceRow& row, bool added) = 0;
  // A new camera's row of capabilities (none known yet).
  virtual void AddCaps(int32_t channel) = 0;
  // The mask a camera gave, into its row (none: nothing is written); handed to a writer, which
  // traces a failure. Nothing on the page reads it back.
  virtual void StoreCaps(int32_t channel, int32_t mask) = 0;
  // Writes handed over and not done yet.
  virtual bool Writing() const { return false; }
  // False when the camera's schedules could not be deleted.
  virtual bool DeleteSchedules(int32_t device) = 0;
  virtual void DeleteCaps(int32_t channel) = 0;
  // False when the row could not be deleted; else its channel id is freed and the device list told.
  virtual bool DeleteCamera(const DeviceRow& row) = 0;
};

// The page's logic without widgets: the groups, the cameras of the group shown, the checks of
// the six buttons with the notices they give, and what each change stores. Every change is
// stored at once (IsDirty is always false); Apply takes the camera dialog's answer in.
class ChannelPageModel {
 public:
  static constexpr int32_t kDefaultGroup = 1;

  ChannelPageModel(ChannelStore* store, int32_t maxLiveChannels) : store_(store), maxLive_(maxLiveChannels) {}

  // The groups; the first one chosen and its cameras shown.
  void Load();
  bool IsDirty() const { return false; }

  const std::vector<ChannelGroup>& Groups() const { return groups_; }
  const std::vector<DeviceRow>& Cameras() const { return cameras_; }
  int SelectedGroup() const { return selectedGroup_; }
  int32_t ShownGroup() const { return shownGroup_; }
  int SelectedCamera() const { return selectedCamera_; }
  const DeviceRow* SelectedCameraRow() const;
  // A group row chosen: its cameras are shown (-1: nothing chosen, the cameras stay).
  void SelectGroup(int row);
  void SelectCamera(int row) { selectedCamera_ = row >= 0 && row < static_cast<int>(cameras_.size()) ? row : -1; }
  // Another row than `row` has the name, case aside.
  bool IsGroupNameUsed(const QString& name, int row) const;
  bool IsCameraNameUsed(const QString& name, int row) const;

  // What a button's press finds before it opens a dialog or asks: 0 to go on, else the notice
  // (kCameraLimitReached, kSelectItemToEdit, kSelectItemToDelete, kItemNotDeletable).
  uint32_t CanAddGroup() const;
  uint32_t CanEditGroup() const;
  uint32_t CanDeleteGroup() const;
  uint32_t CanAddCamera() const;
  uint32_t CanEditCamera() const;
  uint32_t CanDeleteCamera() const;

  // A new group appended; false when the table refused it.
  bool AddGroup(const QString& name);
  // The chosen group renamed; false when the table refused it.
  bool RenameGroup(const QString& name);
  // The chosen group deleted (its cameras go to the default group); nothing is chosen or shown.
  void DeleteGroup();

  // What the camera dialog's answer came to.
  struct CameraApplied {
    bool stored = false;       // the record is in the database
    bool askDetectors = false; // a new camera: what it detects is asked of it (DetectorsRead)
    int row = -1;              // its row in the list now (-1: not in the group shown)
    DeviceRow camera;
  };
  // The camera dialog's answer for `row` (-1: a new camera of the group shown): the record is
  // stored, a new camera gets its row of capabilities, and the list follows (an edited camera
  // moved to another group leaves it). Nothing when the dialog was cancelled.
  CameraApplied Apply(int answer, const DeviceRow& edited, int row);
  // The answer of a new camera to what it detects: 0 stored, else the notice.
  uint32_t DetectorsRead(int32_t channel, HRESULT result, const EventDetectorsCapability& caps);

  // What deleting the chosen camera came to.
  struct CameraDeleted {
    bool tellCamera = false;  // its schedules are gone: it is told to stop pushing its events
    bool removed = false;     // its row is gone from the database and the list
    DeviceRow camera;
  };
  CameraDeleted DeleteCamera();

 private:
  void ShowGroup(int32_t group);

  ChannelStore* store_;
  int32_t maxLive_;
  std::vector<ChannelGroup> groups_;
  std::vector<DeviceRow> cameras_;
  int selectedGroup_ = -1;
  int32_t shownGroup_ = 0;
  int selectedCamera_ = -1;
};

class CpConfgiChannel : public ConfigPage {
 public:
  enum : int {
    kGroupBox = 301, kGroupList = 208, kGroupAdd = 203, kGroupEdit = 205, kGroupDelete = 204,
    kCameraBox = 312, kCameraList = 209, kCameraAdd = 206, kCameraEdit = 210, kCameraDelete = 207,
  };
  static constexpr int kPageId = kPageCamera;
  using PageModel = ChannelPageModel;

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
  int SelectedGroupRow() const { return model_.SelectedGroup(); }
  int ShownGroup() const { return model_.ShownGroup(); }
  const DeviceRow* SelectedCamera() const { return model_.SelectedCameraRow(); }
  ChannelPageModel& Model() { return model_; }
  // A camera request still running (the new camera's detectors, a deleted camera's push), or
  // the write of what the camera answered.
  bool CameraBusy() const;
  void ShowStringId(uint32_t id, int32_t countdown);
  // True when another group row than `row` has the name (ignoring case).
  bool IsDeviceNameUsed(const QString& name, int row) const { return model_.IsGroupNameUsed(name, row); }

 protected:
  void LoadPageData() override;
  void resizeEvent(QResizeEvent*) override;

 private:
  class Database;
  void ShowGroups();
  void ShowCameras();
  void AppendCameraRow(const DeviceRow& row);
  // The notice of a button that cannot go on; false then.
  bool Go(uint32_t notice);
  bool Confirm(UINT formatId, const QString& name);
  CameraDialogOwner DialogOwner();
  void ReadDetectors(const DeviceRow& row);
  void SwitchOffEventPush(const DeviceRow& row);

  ChannelPageContext context_;
  std::unique_ptr<Database> store_;  // the settings database and the device list
  ChannelPageModel model_;
  CLcDevGroup groups_;
  CLcDevice cameras_;
  QGroupBox* groupBox_ = nullptr;
  QGroupBox* cameraBox_ = nullptr;
  QPushButton* buttons_[6] = {};
  // Last: it goes first, so no answer reaches a page half torn down.
  CameraWorker worker_{this};
};
