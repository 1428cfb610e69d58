#include "Com/Layout/kelGuiLayoutBasic/live/DeviceTree.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/resources.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace live {
namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int32_t kModeGroups = 1;
constexpr int32_t kModeDevices = 2;

QString Field(const char16_t* s, size_t cap) { return QString::fromUtf16(s, static_cast<qsizetype>(text::U16Length(s, cap))); }

int32_t IdOf(const QTreeWidgetItem* item) { return item ? item->data(0, kIdRole).toInt() : 0; }

}  // namespace

CTcDevice::CTcDevice(CDeviceDataMgr* devices, QWidget* parent) : QTreeWidget(parent), devices_(devices) {
  setObjectName(QStringLiteral("ctl201"));
  setHeaderHidden(true);
  setIconSize(QSize(32, 32));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::InternalMove);
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
    if (selecting_) {
      selecting_ = false;
      return;
    }
    if (now && !IsGroupItem(now) && IdOf(now) > 0 && devices_)
      devices_->HandleDeviceEvent(this, kDevFocusCamera, static_cast<uint64_t>(IdOf(now)), 0, 0);
  });
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if (item && !IsGroupItem(item) && IdOf(item) > 0 && devices_)
      devices_->HandleDeviceEvent(this, kDevShowCamera, static_cast<uint64_t>(IdOf(item)), 0, 0);
  });
}

QString CTcDevice::DeviceText(int32_t channel, const QString& name, const QString& address) {
  // A name's own direction must not turn the address around.
  return QString::asprintf("CH%02d - ", channel) + gui::IsolatedText(name) + QStringLiteral(" [") +
         gui::IsolatedText(address) + QStringLiteral("]");
}

void CTcDevice::Reload() {
  clear();
  mode_ = kModeGroups;
  CDbSqlite_DevGroup groups;
  groups.Query(this, nullptr, u"bDel<>1", u"*", 0);
  mode_ = kModeDevices;
  CDbSqlite_Device cameras;
  cameras.Query(this, nullptr, nullptr, storage::kDeviceColumns, 0);
  mode_ = 0;
  expandAll();
}

int32_t CTcDevice::OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) {
  if (mode_ == kModeGroups) {
    const int32_t group = row.getIntField(0, -1);
    InsertGroupItem(layout::GroupCaption(QString::fromStdU16String(row.getStringField(1)), group), group);
  } else if (mode_ == kModeDevices) {
    QTreeWidgetItem* group = FindItemByKey(row.getIntField(row.fieldIndex("iIndDeviceGroup"), -1));
    if (!group) return 0;  // a camera of a deleted group stays out of the tree
    InsertDeviceItem(group,
                     DeviceText(row.getIntField(row.fieldIndex("iChlId"), 0),
                                QString::fromStdU16String(row.getStringField(row.fieldIndex("sName"))),
                                QString::fromStdU16String(row.getStringField(row.fieldIndex("sIp")))),
                     row.getIntField(0, 0));
  }
  return 0;
}

QTreeWidgetItem* CTcDevice::InsertGroupItem(const QString& name, int32_t group) {
  auto* item = new QTreeWidgetItem(this, QStringList{name});
  item->setData(0, kIdRole, group);
  item->setData(0, kGroupRole, true);
  item->setIcon(0, QIcon(gui::LoadPng(pic::kTreeGroup)));
  item->setFlags((item->flags() | Qt::ItemIsDropEnabled) & ~Qt::ItemIsDragEnabled);
  return item;
}

QTreeWidgetItem* CTcDevice::InsertDeviceItem(QTreeWidgetItem* group, const QString& text, int32_t device) {
  if (!group) return nullptr;
  auto* item = new QTreeWidgetItem(group, QStringList{text});
  item->setData(0, kIdRole, device);
  item->setData(0, kGroupRole, false);
  item->setFlags((item->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
  ShowReach(item);
  return item;
}

void CTcDevice::SetCameraImage(QTreeWidgetItem* item, int32_t image) {
  static const UINT kImages[] = {pic::kTreeGroup, pic::kTreeCamera, pic::kTreeCameraState};
  if (!item || image < 0 || image >= 3) return;
  item->setIcon(0, QIcon(gui::LoadPng(kImages[image])));
  item->setData(0, kImageRole, image);
}

int32_t CTcDevice::CameraImage(const QTreeWidgetItem* item) {
  return item ? item->data(0, kImageRole).toInt() : -1;
}

void CTcDevice::ShowReach(QTreeWidgetItem* item) {
  // A camera is shown online only once it answered: an address where nothing listens
  // must not look like a working camera while its question times out.
  const DeviceRecord* d = devices_ ? devices_->FindDevice(IdOf(item)) : nullptr;
  SetCameraImage(item, d && d->reach == kReachAnswered ? kCameraOnline : kCameraOtherState);
}

void CTcDevice::ShowAllReach() {
  for (int i = 0; i < topLevelItemCount(); ++i)
    for (int j = 0; j < topLevelItem(i)->childCount(); ++j) ShowReach(topLevelItem(i)->child(j));
}

QTreeWidgetItem* CTcDevice::FindItemByKey(int32_t group) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (IdOf(topLevelItem(i)) == group) return topLevelItem(i);
  return nullptr;
}

bool CTcDevice::IsGroupItem(const QTreeWidgetItem* item) const {
  return item && !item->parent() && item->data(0, kGroupRole).toBool();
}

QTreeWidgetItem* CTcDevice::FindChildByData(QTreeWidgetItem* parent, int32_t device) const {
  if (!parent) return nullptr;
  for (int i = 0; i < parent->childCount(); ++i)
    if (IdOf(parent->child(i)) == device) return parent->child(i);
  return nullptr;
}

QTreeWidgetItem* CTcDevice::FindDeviceItem(int32_t device) const {
  for (int i = 0; i < topLevelItemCount(); ++i)
    if (QTreeWidgetItem* item = FindChildByData(topLevelItem(i), device)) return item;
  return nullptr;
}

void CTcDevice::DeleteChildByData(QTreeWidgetItem* parent, int32_t device) { delete FindChildByData(parent, device); }

void CTcDevice::InsertRecord(const DeviceRecord& d) {
  QTreeWidgetItem* group = FindItemByKey(d.row.iIndDeviceGroup);
  if (!group) return;
  InsertDeviceItem(group, DeviceText(d.row.iChlId, Field(d.row.sName, 128), Field(d.row.sIp, 128)), d.row.iInd);
  group->setExpanded(true);
}

int32_t CTcDevice::OnMsg(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3) {
  const auto id = static_cast<int32_t>(v1);
  switch (type) {
    case kDevAdded:
      if (const DeviceRecord* d = devices_ ? devices_->FindDevice(static_cast<int32_t>(v2)) : nullptr) InsertRecord(*d);
      break;
    case kDevUpdated:
    case kDevReread: {
      const DeviceRecord* d = devices_ ? devices_->FindDevice(id) : nullptr;
      if (!d) break;
      const auto previous = static_cast<int32_t>(v2);
      QTreeWidgetItem* item = FindChildByData(FindItemByKey(previous), id);
      if (d->row.iIndDeviceGroup == previous && item) {
        item->setText(0, DeviceText(d->row.iChlId, Field(d->row.sName, 128), Field(d->row.sIp, 128)));
        ShowReach(item);
      } else {
        delete item;
        InsertRecord(*d);
      }
      break;
    }
    case kDevReconnected:
      ShowReach(FindDeviceItem(id));
      break;
    case kDevLoaded:
      ShowAllReach();
      break;
    case kDevRemoved:
      if (const auto* pair = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(v1)))
        DeleteChildByData(FindItemByKey(pair[1]), pair[0]);
      break;
    case kDevFocusCamera: {
      QTreeWidgetItem* item = id > 0 ? FindDeviceItem(id) : nullptr;
      if (item && item != currentItem()) {
        selecting_ = true;
        setCurrentItem(item);
      } else if (!item) {
        clearSelection();
      }
      break;
    }
    case kDevCameraImage:
      SetCameraImage(FindChildByData(FindItemByKey(id), static_cast<int32_t>(v2)), static_cast<int32_t>(v3));
      break;
    case kDevGroupAdded:
      if (const auto* name = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(v1)))
        InsertGroupItem(QString::fromUtf16(name), static_cast<int32_t>(v2));
      break;
    case kDevGroupRenamed: {
      QTreeWidgetItem* group = FindItemByKey(static_cast<int32_t>(v2));
      const auto* name = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(v1));
      if (!group) return CDeviceDataMgr::kErrNotFound;
      if (name) group->setText(0, QString::fromUtf16(name));
      break;
    }
    case kDevGroupDeleted: Reload(); break;
    default:
      break;
  }
  return 0;
}

bool CTcDevice::DropOn(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
  if (!dragged || !target || dragged == target || IsGroupItem(dragged) || !IsGroupItem(target)) return false;
  const int32_t device = IdOf(dragged);
  QTreeWidgetItem* oldGroup = dragged->parent();
  if (device <= 0 || oldGroup == target) return false;
  const int32_t group = IdOf(target);
  const QString text = dragged->text(0);
  CDbSqlite_Device table;
  if (!table.SetGroup(group, device)) {
    TRELO_TRACE(trace::kWarn, "camera %d was not moved to group %d", int(device), int(group));
    return false;
  }
  // The list reads the row again and tells every window, this tree included, which moves the item.
  if (devices_) devices_->HandleDeviceEvent(this, kDevUpdated, static_cast<uint64_t>(device), static_cast<uint64_t>(group), 0);
  DeleteChildByData(oldGroup, device);  // dragged is gone from here on
  if (!FindDeviceItem(device)) InsertDeviceItem(target, text, device);
  return true;
}

void CTcDevice::startDrag(Qt::DropActions actions) {
  QTreeWidgetItem* item = currentItem();
  if (!item || IsGroupItem(item) || IdOf(item) <= 0) return;
  dragged_ = item;
  QTreeWidget::startDrag(actions);
  dragged_ = nullptr;
}

QTreeWidgetItem* CTcDevice::DropTargetAt(const QPoint& at) const {
  // Only the tree's own drag carries a camera: what comes from elsewhere (a tile, a file of
  // another program) moves nothing, whatever is selected.
  QTreeWidgetItem* target = itemAt(at);
  // Only a group takes a camera: a drop on another camera, even at the edge of its row where the
  // view would insert beside it, leaves the camera where it is.
  if (!target || !dragged_ || !IsGroupItem(target) || dragged_->parent() == target) return nullptr;
  return target;
}

void CTcDevice::dragMoveEvent(QDragMoveEvent* e) {
  QTreeWidget::dragMoveEvent(e);  // the scrolling and the drop indicator
  // The pointer says where a drop would do nothing.
  if (!DropTargetAt(e->position().toPoint())) e->ignore();
}

void CTcDevice::dropEvent(QDropEvent* e) {
  // The tree never rearranges its items itself: the database decides, the notification follows.
  if (QTreeWidgetItem* target = DropTargetAt(e->position().toPoint())) DropOn(dragged_, target);
  e->setDropAction(Qt::IgnoreAction);
  e->accept();
}

}  // namespace live
