// The tree of camera groups and cameras beside the live view: groups are root items,
// cameras their children ("CH05 - Gate [10.0.0.5]"). It follows every change the device
// list reports, tells the other device windows which camera the operator selected (4)
// or opened (5), and moves a camera dropped onto another group in the database. A camera
// shows the online image only after it answered the list's question.
//
//   live::CTcDevice tree(&devices, parent);
//   devices.AddObserver(&tree);
//   tree.Reload();                               // groups not deleted, their cameras
//
// GUI thread.
#pragma once
#include <QTreeWidget>
#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"

namespace live {

class CTcDevice : public QTreeWidget, public __kaslIMsgListener, public __kaiDbQueryResult {
 public:
  CTcDevice(CDeviceDataMgr* devices, QWidget* parent = nullptr);

  void Reload();
  QTreeWidgetItem* InsertGroupItem(const QString& name, int32_t group);
  QTreeWidgetItem* InsertDeviceItem(QTreeWidgetItem* group, const QString& text, int32_t device);
  QTreeWidgetItem* FindItemByKey(int32_t group) const;
  bool IsGroupItem(const QTreeWidgetItem* item) const;
  QTreeWidgetItem* FindChildByData(QTreeWidgetItem* parent, int32_t device) const;
  QTreeWidgetItem* FindDeviceItem(int32_t device) const;
  void DeleteChildByData(QTreeWidgetItem* parent, int32_t device);
  // The camera of `dragged` dropped onto `target`: moved when the target is another
  // group. True when it moved.
  bool DropOn(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
  static QString DeviceText(int32_t channel, const QString& name, const QString& address);
  // The image a camera item shows: 1 online (the camera answered), 2 any other state; -1 none.
  static int32_t CameraImage(const QTreeWidgetItem* item);

  int32_t OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) override;
  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;

 protected:
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void startDrag(Qt::DropActions actions) override;

 private:
  void InsertRecord(const DeviceRecord& d);
  void SetCameraImage(QTreeWidgetItem* item, int32_t image);
  // The camera item's image from what the camera did with the list's last question.
  void ShowReach(QTreeWidgetItem* item);
  void ShowAllReach();
  // The group item under a point of the viewport that would take the dragged camera; null when
  // a drop there changes nothing (a camera, empty space, the camera's own group).
  QTreeWidgetItem* DropTargetAt(const QPoint& at) const;

  CDeviceDataMgr* devices_;
  int32_t mode_ = 0;
  bool selecting_ = false;  // a selection the tree made itself is not reported back
  QTreeWidgetItem* dragged_ = nullptr;
};

}  // namespace live
