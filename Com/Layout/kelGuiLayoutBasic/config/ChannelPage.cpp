/*
 * Edits camera groups and their cameras in two lists side by side. A button handler asks the model
 * whether the action is allowed, runs a dialog or a question, lets the model apply the outcome and
 * then patches the list row concerned instead of reloading. The model keeps all groups but only
 * the cameras of one shown group, and reaches storage through ChannelStore; Database implements
 * that over the settings tables and tells the program's device list of changes. Rows in the
 * model's vectors and in the list widgets match by index, so both must change together. Requests
 * to a camera itself run through worker_, with a second callback for the outcome.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/ChannelPage.h"

#include <QHeaderView>

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/base/IDevices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IEventListenerPort.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IShell.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraPageHost.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceGroupDlg.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {
using layout::Text;
template <size_t N>
QString Field(const char16_t (&f)[N]) {
  // N is handed over as the limit for the length, so the array's size bounds the text.
  return QString::fromUtf16(f, static_cast<qsizetype>(text::U16Length(f, N)));
}

QString Name(const DeviceRow& row) { return Field(row.sName); }
}  // namespace

// ---------------------------------------------------------------- the store

// The page's store over the settings database and the program's device list.
class CpConfgiChannel::Database : public ChannelStore, private __kaiDbQueryResult {
 public:
  // The context is kept by reference and must outlive the store; the page passes its own member,
  // not the constructor's parameter. Without a device service devices_ and channels_ are null,
  // which the methods that use them allow for.
  Database(QObject* page, const ChannelPageContext& context)
      : context_(context),
        devices_(context.devices ? &context.devices->Devices() : nullptr),
        channels_(context.devices ? &context.devices->ChannelIds() : nullptr),
        writer_(page) {}

  std::vector<ChannelGroup> Groups() override {
    groups_.clear();
    // Rows arrive in OnQueryRow while QueryBound runs, and reading_ tells it which vector they
    // belong to. The vector is moved out at the end, and a moved-from vector has no guaranteed
    // content, hence the clear at the start of each read.
    reading_ = kGroupRows;
    groupTable_.QueryBound(u"select iInd, sName from DevGroup where bDel<>1 order by iInd;", {}, this);
    reading_ = kNone;
    return std::move(groups_);
  }
  std::vector<DeviceRow> Cameras(int32_t group) override {
    cameras_.clear();
    reading_ = kCameraRows;
    deviceTable_.QueryBound(std::u16string(u"select ") + storage::kDeviceColumns +
                                u" from Device where iIndDeviceGroup=? order by iInd;",
                            {group}, this);
    reading_ = kNone;
    return std::move(cameras_);
  }
  int32_t CameraCount() override { return devices_ ? devices_->GetDeviceCount() : 0; }
  int32_t AddGroup(const std::u16string& name) override {
    const int32_t id = groupTable_.Insert(name.c_str());
    // The device list is told only after the insert has given an id. The event carries the name's
    // address first and the id second; for a deleted group the id takes the first place.
    if (id > 0 && devices_)
      devices_->HandleDeviceEvent(nullptr, kDevGroupAdded, reinterpret_cast<uintptr_t>(name.c_str()),
                                          static_cast<uint64_t>(id), 0);
    return id;
  }
  bool RenameGroup(int32_t group, const std::u16string& name) override {
    if (!groupTable_.Rename(name.c_str(), group)) return false;
    if (devices_)
      devices_->HandleDeviceEvent(nullptr, kDevGroupRenamed, reinterpret_cast<uintptr_t>(name.c_str()),
                                          static_cast<uint64_t>(group), 0);
    return true;
  }
  void DeleteGroup(int32_t group) override {
    // The cameras are dealt with in the device list and the table before the group is marked
    // deleted, so that none is left naming a group already gone. The event comes last, when
    // storage is settled.
    if (devices_) devices_->MoveDevicesToDefaultGroup(group);
    deviceTable_.ResetGroup(group);
    groupTable_.MarkDeleted(group);
    if (devices_)
      devices_->HandleDeviceEvent(nullptr, kDevGroupDeleted, static_cast<uint64_t>(group), 0, 0);
  }
  HRESULT StoreCamera(DeviceRow& row, bool added) override {
    // row is a reference because Apply reads the new camera's iInd from it after the call.
    if (!devices_) return E_FAIL;
    return StoreCameraRecord(deviceTable_, channels_, *devices_, row, added);
  }
  void AddCaps(int32_t channel) override { eventCaps_.Insert(channel, 0); }
  void StoreCaps(int32_t channel, int32_t mask) override {
    // Both numbers are captured by value since the write runs later, off the GUI thread. While it
    // is pending, Writing and with it CameraBusy report true.
    writer_.Write([channel, mask](CppSQLite3DB& db) { storage::WriteEventCaps(db, channel, mask, true); });
  }
  bool Writing() const override { return writer_.Pending() > 0; }
  bool DeleteSchedules(int32_t device) override { return schedules_.Delete(device); }
  void DeleteCaps(int32_t channel) override { eventCaps_.Delete(channel); }
  bool DeleteCamera(const DeviceRow& row) override {
    // The table row goes first: if that fails, the channel id stays in use and the device list
    // hears nothing, so both still agree with the database.
    if (!deviceTable_.Delete(row.iInd)) return false;
    if (channels_) channels_->SetUsed(row.iChlId, 0);
    // The device list reads the pair {device id, group id} at the start of the record.
    if (devices_)
      devices_->HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uintptr_t>(&row), 0, 0);
    return true;
  }

  // The codec and rate-control lists the camera dialog offers, read each time the page is shown.
  void LoadLists() {
    codecs_.Load();
    rateControls_.Load();
  }
  // What the camera dialog reads of the database.
  CameraDialogContext DialogContext() {
    // The pointers lead into this store, so a dialog holding them must be gone before the store
    // is. Without a device service there is no search list, and without a shell the brand is 0.
    CameraDialogContext c;
    c.groups = &groupTable_;
    c.codecs = &codecs_;
    c.rateControls = &rateControls_;
    c.devices = devices_;
    c.search = context_.devices ? context_.devices->Search().FoundList() : nullptr;
    c.brand = context_.shell ? context_.shell->Brand() : 0;
    return c;
  }

 private:
  enum Reading : int32_t { kNone = 0, kGroupRows = 1, kCameraRows = 2 };
  int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override {
    if (reading_ == kGroupRows) {
      // A null id column is read as -1, and the caption is made from the name and the id together.
      const int32_t id = row.getIntField(0, -1);
      groups_.push_back({id, layout::GroupCaption(QString::fromStdU16String(row.getStringField(1)), id)});
    } else if (reading_ == kCameraRows) {
      DeviceRow record;
      storage::ReadDeviceRow(row, record);
      // The key is computed from the id text just read, so it has to follow ReadDeviceRow.
      record.uniqKey = HashUniqueId(record.sUniqID);
      cameras_.push_back(record);
    }
    return 0;
  }

  const ChannelPageContext& context_;
  CDeviceDataMgr* devices_;
  CChlIdMgr* channels_;
  CDbSqlite_DevGroup groupTable_;
  CDbSqlite_Device deviceTable_;
  CDBSqliteEventCaps eventCaps_;
  CDBSqliteScheduleRecord schedules_;
  CDbSqlite_VideoCodec codecs_;
  CDbSqlite_RateCtrlType rateControls_;
  Reading reading_ = kNone;
  std::vector<ChannelGroup> groups_;
  std::vector<DeviceRow> cameras_;
  SettingsWriter writer_;  // what a camera said, off the GUI thread
};

// ---------------------------------------------------------------- the model

void ChannelPageModel::Load() {
  // A reload forgets both selections and starts again at the first group. With no groups nothing
  // is shown and shownGroup_ stays 0.
  groups_ = store_->Groups();
  selectedGroup_ = -1;
  shownGroup_ = 0;
  cameras_.clear();
  selectedCamera_ = -1;
  if (groups_.empty()) return;
  selectedGroup_ = 0;
  ShowGroup(groups_[0].id);
}

void ChannelPageModel::ShowGroup(int32_t group) {
  // For an id of 0 or less the cameras on show stay as they are; SelectGroup passes 0 for a row
  // past the end.
  if (group <= 0) return;
  shownGroup_ = group;
  cameras_ = store_->Cameras(group);
  selectedCamera_ = -1;
}

void ChannelPageModel::SelectGroup(int row) {
  // A negative row drops only the group choice. shownGroup_ and its cameras remain, so editing a
  // group is then refused while a new camera still starts in the group on show.
  selectedGroup_ = row;
  if (row < 0) return;
  ShowGroup(row < static_cast<int>(groups_.size()) ? groups_[static_cast<size_t>(row)].id : 0);
  selectedCamera_ = -1;
}

const DeviceRow* ChannelPageModel::SelectedCameraRow() const {
  // The pointer leads into cameras_ and goes stale when that vector changes, so code that goes on
  // to change it copies the row first.
  return selectedCamera_ >= 0 && selectedCamera_ < static_cast<int>(cameras_.size())
             ? &cameras_[static_cast<size_t>(selectedCamera_)]
             : nullptr;
}

bool ChannelPageModel::IsGroupNameUsed(const QString& name, int row) const {
  // row is the group being edited and is skipped, so it may keep its name or change only the case
  // of a letter. With -1 no group is skipped.
  for (int i = 0; i < static_cast<int>(groups_.size()); ++i)
    if (i != row && groups_[static_cast<size_t>(i)].name.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool ChannelPageModel::IsCameraNameUsed(const QString& name, int row) const {
  // cameras_ holds one group, so a camera of the same name in another group is not found here.
  for (int i = 0; i < static_cast<int>(cameras_.size()); ++i)
    if (i != row && Name(cameras_[static_cast<size_t>(i)]).compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

uint32_t ChannelPageModel::CanAddGroup() const {
  // Like the other Can methods this returns 0 for allowed, else the notice to show. With maxLive_
  // at 17 a group can be added while there are 15, and is refused at 16.
  return static_cast<int32_t>(groups_.size()) >= maxLive_ - 1 ? uint32_t{txt::kCameraLimitReached} : 0u;
}

uint32_t ChannelPageModel::CanEditGroup() const {
  return selectedGroup_ < 0 || selectedGroup_ >= static_cast<int>(groups_.size()) ? uint32_t{txt::kSelectItemToEdit} : 0u;
}

uint32_t ChannelPageModel::CanDeleteGroup() const {
  if (selectedGroup_ < 0 || selectedGroup_ >= static_cast<int>(groups_.size())) return uint32_t{txt::kSelectItemToDelete};
  // The default group has to stay, as it takes in the cameras of deleted groups.
  return groups_[static_cast<size_t>(selectedGroup_)].id == kDefaultGroup ? uint32_t{txt::kItemNotDeletable} : 0u;
}

uint32_t ChannelPageModel::CanAddCamera() const {
  // The count comes from the device list and covers all groups, not just the cameras on show.
  return store_->CameraCount() >= maxLive_ - 1 ? uint32_t{txt::kCameraLimitReached} : 0u;
}

uint32_t ChannelPageModel::CanEditCamera() const { return SelectedCameraRow() ? 0u : uint32_t{txt::kSelectItemToEdit}; }

uint32_t ChannelPageModel::CanDeleteCamera() const { return SelectedCameraRow() ? 0u : uint32_t{txt::kSelectItemToDelete}; }

bool ChannelPageModel::AddGroup(const QString& name) {
  const int32_t id = store_->AddGroup(name.toStdU16String());
  if (id <= 0) return false;
  groups_.push_back({id, name});
  return true;
}

bool ChannelPageModel::RenameGroup(const QString& name) {
  if (CanEditGroup() != 0) return false;
  ChannelGroup& group = groups_[static_cast<size_t>(selectedGroup_)];
  // The store goes first, so a refused rename leaves the name in memory unchanged.
  if (!store_->RenameGroup(group.id, name.toStdU16String())) return false;
  group.name = name;
  return true;
}

void ChannelPageModel::DeleteGroup() {
  if (CanDeleteGroup() != 0) return;
  // The id is read before the erase; afterwards the same index means the next group or lies past
  // the end.
  const int32_t group = groups_[static_cast<size_t>(selectedGroup_)].id;
  groups_.erase(groups_.begin() + selectedGroup_);
  selectedGroup_ = -1;
  cameras_.clear();
  selectedCamera_ = -1;
  shownGroup_ = 0;
  store_->DeleteGroup(group);
}

ChannelPageModel::CameraApplied ChannelPageModel::Apply(int answer, const DeviceRow& edited, int row) {
  CameraApplied out;
  if (answer != IDOK) return out;
  out.camera = edited;
  // A negative row stands for a new camera; any other is the index of the edited one in cameras_.
  const bool added = row < 0;
  if (!added && row >= static_cast<int>(cameras_.size())) return out;
  const HRESULT hr = store_->StoreCamera(out.camera, added);
  // A new camera is judged by the id it was given, an edited one by hr. A new camera with a valid
  // id therefore counts as stored even if hr reports a failure.
  if (added) {
    if (out.camera.iInd <= 0) return out;  // the database refused it: nothing was stored
  } else if (hr != S_OK) {
    return out;
  }
  out.stored = true;
  if (added) {
    // The detectors are asked for next; the camera's row of capabilities exists from now on.
    store_->AddCaps(out.camera.iChlId);
    out.askDetectors = true;
    // With group 1 on show, a new camera saved into group 2 is stored but gets no row, and
    // AddCamera appends nothing to the list.
    if (out.camera.iIndDeviceGroup == shownGroup_) {
      cameras_.push_back(out.camera);
      out.row = static_cast<int>(cameras_.size()) - 1;
    }
    return out;
  }
  // An edited camera may have changed its group. If row 3 of group 1 is moved to group 2, it
  // leaves cameras_, the later rows move up, and out.row is not set, which tells EditCamera to
  // remove the list row.
  if (out.camera.iIndDeviceGroup == shownGroup_) {
    cameras_[static_cast<size_t>(row)] = out.camera;
    out.row = row;
  } else {
    cameras_.erase(cameras_.begin() + row);
    selectedCamera_ = -1;
  }
  return out;
}

uint32_t ChannelPageModel::DetectorsRead(int32_t channel, HRESULT result, const EventDetectorsCapability& caps) {
  if (result != 0) return txt::kEventDetectorsUnreadable;
  // One bit for each detector: di = 1, td = 0, ad = 1 and md = 1 give 8 + 0 + 2 + 1 = 11. The bits
  // stay apart only while each field is 0 or 1.
  store_->StoreCaps(channel, caps.di << 3 | caps.td << 2 | caps.ad << 1 | caps.md);
  return 0;
}

ChannelPageModel::CameraDeleted ChannelPageModel::DeleteCamera() {
  CameraDeleted out;
  const DeviceRow* selected = SelectedCameraRow();
  if (!selected) return out;
  // Copied because the erase below invalidates selected, while the caller still needs the camera's
  // login data.
  out.camera = *selected;
  if (!store_->DeleteSchedules(out.camera.iInd)) return out;
  // Set once the schedules are deleted, so the camera is told to stop pushing even if deleting its
  // row fails below. A failure at the schedules stops everything before that.
  out.tellCamera = true;
  store_->DeleteCaps(out.camera.iChlId);
  if (!store_->DeleteCamera(out.camera)) return out;
  out.removed = true;
  cameras_.erase(cameras_.begin() + selectedCamera_);
  selectedCamera_ = -1;
  return out;
}

// ---------------------------------------------------------------- the page

CpConfgiChannel::CpConfgiChannel(CdConfig* window, ChannelPageContext context)
    : ConfigPage(window, kPageId),
      context_(std::move(context)),
      store_(std::make_unique<Database>(this, context_)),
      model_(store_.get(), context_.maxLiveChannels) {
  setStyleSheet(QString("QWidget#%1 { background: %2; } QGroupBox { color: %3; font-weight: bold; }")
                    .arg(objectName(), QColor::fromRgba(gui::theme::kGround).name(),
                         QColor::fromRgba(gui::theme::kText).name()));
  if (window) setGeometry(window->PageArea());
  groupBox_ = new QGroupBox(Text(txt::kCameraGroup), this);
  groupBox_->setObjectName(DlgItemName(kGroupBox));
  cameraBox_ = new QGroupBox(Text(txt::kCamera), this);
  cameraBox_->setObjectName(DlgItemName(kCameraBox));
  auto* groupList = new QTreeWidget(groupBox_);
  groupList->setObjectName(DlgItemName(kGroupList));
  auto* cameraList = new QTreeWidget(cameraBox_);
  cameraList->setObjectName(DlgItemName(kCameraList));

  struct Button {
    int id;
    UINT caption;
    QGroupBox* box;
    void (CpConfgiChannel::*work)();
  } const buttons[] = {
      {kGroupAdd, 5028, groupBox_, &CpConfgiChannel::AddGroup},
      {kGroupEdit, 5030, groupBox_, &CpConfgiChannel::EditGroup},
      {kGroupDelete, 5029, groupBox_, &CpConfgiChannel::DeleteGroup},
      {kCameraAdd, 5028, cameraBox_, &CpConfgiChannel::AddCamera},
      {kCameraEdit, 5030, cameraBox_, &CpConfgiChannel::EditCamera},
      {kCameraDelete, 5029, cameraBox_, &CpConfgiChannel::DeleteCamera},
  };
  // The table's order fixes the indexes: 0 to 2 belong to the group box and 3 to 5 to the camera
  // box, and resizeEvent relies on this.
  for (size_t i = 0; i < 6; ++i) {
    auto* b = new QPushButton(Text(buttons[i].caption), buttons[i].box);
    b->setObjectName(DlgItemName(buttons[i].id));
    b->setCursor(Qt::PointingHandCursor);
    const auto work = buttons[i].work;
    connect(b, &QPushButton::clicked, this, [this, work] { (this->*work)(); });
    buttons_[i] = b;
  }
  resizeEvent(nullptr);
  groups_.Init(this, kGroupList);
  cameras_.Init(this, kCameraList);

  // itemClicked comes from the mouse only, so selecting a row in code, as SelectGroup does, does
  // not call back into it.
  connect(groupList, &QTreeWidget::itemClicked, this,
          [this, groupList](QTreeWidgetItem* item) { SelectGroup(groupList->indexOfTopLevelItem(item)); });
  connect(groupList, &QTreeWidget::itemDoubleClicked, this, [this] { EditGroup(); });
  // This signal also follows the keyboard and changes made in code. It passes null when the list
  // is emptied, which becomes row -1.
  connect(cameraList, &QTreeWidget::currentItemChanged, this,
          [this, cameraList](QTreeWidgetItem* item) { SelectCamera(item ? cameraList->indexOfTopLevelItem(item) : -1); });
  connect(cameraList, &QTreeWidget::itemDoubleClicked, this, [this] { EditCamera(); });
}

// Defined here because deleting the store needs Database as a complete type.
CpConfgiChannel::~CpConfgiChannel() = default;

// Covers the whole way of an answer: the request to the camera and then the write of what it said.
bool CpConfgiChannel::CameraBusy() const { return worker_.Pending() || store_->Writing(); }

void CpConfgiChannel::resizeEvent(QResizeEvent*) {
  // The boxes are null until the constructor has made them, and a resize before that has nothing
  // to place.
  if (!groupBox_) return;
  const int w = width(), h = height(), gap = 12;
  // The groups get three tenths of the width left after three gaps. At w = 1000 that is 964 * 3 /
  // 10 = 289, and the camera box takes the other 675 from x = 313.
  const int groupWidth = (w - 3 * gap) * 3 / 10;
  groupBox_->setGeometry(gap, gap, groupWidth, h - 2 * gap);
  cameraBox_->setGeometry(2 * gap + groupWidth, gap, w - 3 * gap - groupWidth, h - 2 * gap);
  for (QGroupBox* box : {groupBox_, cameraBox_}) {
    // Three buttons side by side, narrower in the narrow group box.
    const int bw = std::min(96, (box->width() - 24 - 16) / 3), bh = 30, by = box->height() - bh - 12;
    // Placed from the right edge inwards, 8 pixels apart. A box 289 wide gives buttons of (289 -
    // 40) / 3 = 83, while one of 675 reaches the limit of 96.
    int x = box->width() - 12 - bw;
    const bool groups = box == groupBox_;
    // Add, Edit, Delete from the left.
    QPushButton* row[3] = {buttons_[groups ? 0 : 3], buttons_[groups ? 1 : 4], buttons_[groups ? 2 : 5]};
    for (int i = 2; i >= 0; --i, x -= bw + 8) row[i]->setGeometry(x, by, bw, bh);
    if (auto* list = box->findChild<QTreeWidget*>()) list->setGeometry(12, 28, box->width() - 24, by - 28 - 12);
  }
}

void CpConfgiChannel::ShowStringId(uint32_t id, int32_t countdown) {
  if (Window()) Window()->ShowStringId(id, countdown);
}

bool CpConfgiChannel::Go(uint32_t notice) {
  // Lets a handler begin with a single test: 0 means no objection, anything else is shown and
  // stops it.
  if (notice == 0) return true;
  ShowStringId(notice, CdConfig::kNoticeTicks);
  return false;
}

// ---------------------------------------------------------------- loading

void CpConfgiChannel::LoadPageData() {
  store_->LoadLists();
  model_.Load();
  ShowGroups();
  ShowCameras();
  // Comes last because the row must exist before it can be selected; the cameras of that group are
  // already on show.
  if (model_.SelectedGroup() >= 0) SelectListRow(Groups(), model_.SelectedGroup());
}

void CpConfgiChannel::ShowGroups() {
  Groups()->clear();
  for (const ChannelGroup& g : model_.Groups()) AppendListRow(Groups(), g.name, g.id);
}

void CpConfgiChannel::ShowCameras() {
  // Clearing the list tells SelectCamera of no current row: what the model chose is kept.
  const int selected = model_.SelectedCamera();
  Cameras()->clear();
  for (const DeviceRow& row : model_.Cameras()) AppendCameraRow(row);
  model_.SelectCamera(selected);
}

void CpConfgiChannel::AppendCameraRow(const DeviceRow& row) {
  cameras_.AddDeviceRow(Field(row.sName), Field(row.sIp), Field(row.sPort), Field(row.sModalName));
}

void CpConfgiChannel::SelectGroup(int row) {
  model_.SelectGroup(row);
  // A click on something other than a top-level item gives -1, and both lists stay as they are.
  if (row < 0) return;
  SelectListRow(Groups(), row);
  ShowCameras();
}

void CpConfgiChannel::SelectCamera(int row) { model_.SelectCamera(row); }

bool CpConfgiChannel::Confirm(UINT formatId, const QString& name) {
  // The second button, No, is the default, so pressing Enter without reading deletes nothing.
  const QString question = Text(formatId).replace(QStringLiteral("%s"), gui::IsolatedText(name));
  return gui::ShowMessageBox(Window() ? static_cast<QWidget*>(Window()) : this, question,
                             QString::fromLatin1(kProductCaption), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// ---------------------------------------------------------------- groups

void CpConfgiChannel::AddGroup() {
  if (!Go(model_.CanAddGroup())) return;
  QString name;
  CdDeviceGroup dialog(Window(), &name, -1, [this](const QString& n, int skip) { return IsDeviceNameUsed(n, skip); });
  const int answer = dialog.Run();
  if (Window()) Window()->activateWindow();
  if (answer != IDOK || !model_.AddGroup(name)) return;
  // The model has just put the new group at the end, so the list row goes to the end too and the
  // indexes still match.
  AppendListRow(Groups(), name, model_.Groups().back().id);
}

void CpConfgiChannel::EditGroup() {
  if (!Go(model_.CanEditGroup())) return;
  // The dialog edits a copy of the name, so Cancel leaves the model untouched. row goes along as
  // the entry to skip when names are compared.
  const int row = model_.SelectedGroup();
  QString name = model_.Groups()[static_cast<size_t>(row)].name;
  CdDeviceGroup dialog(Window(), &name, row, [this](const QString& n, int skip) { return IsDeviceNameUsed(n, skip); });
  const int answer = dialog.Run();
  if (Window()) Window()->activateWindow();
  if (answer != IDOK || !model_.RenameGroup(name)) return;
  SetListRowText(Groups(), row, name, -1);
}

void CpConfgiChannel::DeleteGroup() {
  if (!Go(model_.CanDeleteGroup())) return;
  // Read now because model_.DeleteGroup sets the selection to -1, and the list row is still to be
  // removed by this number.
  const int row = model_.SelectedGroup();
  if (!Confirm(txt::kAskDeleteGroup, model_.Groups()[static_cast<size_t>(row)].name)) return;
  model_.DeleteGroup();
  // takeTopLevelItem gives the item to the caller, hence the delete. The model has dropped its
  // cameras by now, so ShowCameras empties the other list.
  delete Groups()->takeTopLevelItem(row);
  ShowCameras();
}

// ---------------------------------------------------------------- cameras

CameraDialogOwner CpConfgiChannel::DialogOwner() {
  CameraDialogOwner o;
  o.duplicate = [this](const QString& name, int skip) { return model_.IsCameraNameUsed(name, skip); };
  o.notice = [this](int32_t id) { ShowStringId(static_cast<uint32_t>(id), CdConfig::kNoticeTicks); };
  // Without a shell the hook stays unset. It captures shell and devices themselves, so it does not
  // reach through the page.
  if (context_.shell)
    o.advanced = [shell = context_.shell, devices = context_.devices](QWidget* dialog, CCameraSetting_GM* settings,
                                                                      DeviceRow* record) {
      campages::OpenCameraDetails(shell, devices, dialog, settings, record);
    };
  return o;
}

void CpConfgiChannel::AddCamera() {
  if (!Go(model_.CanAddCamera())) return;
  DeviceRow row;
  row.iIndDeviceGroup = model_.ShownGroup();
  int answer = IDCANCEL;
  {
    // The inner block destroys the dialog before the window is activated again.
    CdDevice dialog(Window(), store_->DialogContext(), DialogOwner(), &row, -1);
    answer = dialog.Run();
  }
  if (Window()) Window()->activateWindow();
  const ChannelPageModel::CameraApplied applied = model_.Apply(answer, row, -1);
  if (applied.row >= 0) AppendCameraRow(applied.camera);
  if (applied.askDetectors) ReadDetectors(applied.camera);
}

void CpConfgiChannel::ReadDetectors(const DeviceRow& row) {
  // Both callbacks share these: the first fills them and the second reads them, after this method
  // has returned. result starts as E_FAIL, so it reads as a failure until the request has set it.
  auto caps = std::make_shared<EventDetectorsCapability>();
  auto result = std::make_shared<HRESULT>(E_FAIL);
  const CameraLogin login = CameraLoginOf(row);
  // Taken now, so the answer is stored for this camera whatever is selected when it arrives.
  const int32_t channel = row.iChlId;
  worker_.Run(
      [login, caps, result](CameraHttpApiFacade& f) {
        *result = f.GetEventDetectorsCapability(login, caps.get());
      },
      [this, caps, result, channel] { Go(model_.DetectorsRead(channel, *result, *caps)); });
}

void CpConfgiChannel::EditCamera() {
  if (!Go(model_.CanEditCamera())) return;
  const int row = model_.SelectedCamera();
  // CanEditCamera has made sure the pointer is not null. The dialog gets a copy, so the model
  // changes only through Apply.
  DeviceRow edited = *model_.SelectedCameraRow();
  int answer = IDCANCEL;
  {
    CdDevice dialog(Window(), store_->DialogContext(), DialogOwner(), &edited, row);
    answer = dialog.Run();
  }
  if (Window()) Window()->activateWindow();
  const ChannelPageModel::CameraApplied applied = model_.Apply(answer, edited, row);
  if (!applied.stored) return;
  if (applied.row >= 0) {
    const DeviceRow& r = applied.camera;
    cameras_.SetDeviceRow(row, Field(r.sName), Field(r.sIp), Field(r.sPort), Field(r.sModalName));
  } else {
    // The camera went to another group. Taking out the current item can make Qt choose a
    // neighbour, whose signal would select it in the model; setting -1 afterwards undoes that.
    delete Cameras()->takeTopLevelItem(row);
    model_.SelectCamera(-1);
  }
}

void CpConfgiChannel::DeleteCamera() {
  if (!Go(model_.CanDeleteCamera())) return;
  const int row = model_.SelectedCamera();
  if (!Confirm(txt::kAskDeleteCamera, Field(model_.SelectedCameraRow()->sName))) return;
  const ChannelPageModel::CameraDeleted deleted = model_.DeleteCamera();
  // Tested apart from removed, since the camera may have to be told even though its row could not
  // be deleted.
  if (deleted.tellCamera) SwitchOffEventPush(deleted.camera);
  if (!deleted.removed) return;
  delete Cameras()->takeTopLevelItem(row);
  model_.SelectCamera(-1);
  // Takes the highlight off a neighbour that Qt may have made current, so the list shows no
  // choice, just as the model has none.
  Cameras()->setCurrentItem(nullptr);
}

void CpConfgiChannel::SwitchOffEventPush(const DeviceRow& row) {
  auto result = std::make_shared<HRESULT>(E_FAIL);
  const CameraLogin login = CameraLoginOf(row);
  EventPushTarget target;  // enable 0, no detectors: the camera stops pushing here
  target.channel = row.iInd;
  std::vector<uint32_t> local;
  // If no local address is found, target.ip stays as it was created and the request is still sent.
  if (camapi::LocalIPv4Addresses(&local))
    text::CopyToField(target.ip, camapi::ChooseLocalAddress(login.host, local));
  constexpr int32_t kDefaultPort = 8888;  // the setting's own default
  target.port = context_.listener ? context_.listener->WebServerPort() : kDefaultPort;
  // The login and the target are copied into the callback because it may run after this method has
  // returned.
  worker_.Run(
      [login, target, result](CameraHttpApiFacade& f) {
        *result = f.SetTreloEventDetectors(login, &target);
      },
      [this, result] {
        // A failure brings only a notice; nothing deleted before is put back.
        if (*result != 0) ShowStringId(txt::kEventDetectorsNotSet, CdConfig::kNoticeTicks);
      });
}
