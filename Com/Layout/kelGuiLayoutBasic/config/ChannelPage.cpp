#include "Com/Layout/kelGuiLayoutBasic/config/ChannelPage.h"

#include <QHeaderView>

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraPageHost.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceGroupDlg.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LayoutText.h"

namespace {
using layout::Text;
template <size_t N>
QString Field(const char16_t (&f)[N]) {
  return QString::fromUtf16(f, static_cast<qsizetype>(text::U16Length(f, N)));
}

constexpr int32_t kDefaultGroup = 1;
}  // namespace

CpConfgiChannel::CpConfgiChannel(CdConfig* window, ChannelPageContext context)
    : ConfigPage(window, kPageId), context_(std::move(context)) {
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

  connect(groupList, &QTreeWidget::itemClicked, this,
          [this, groupList](QTreeWidgetItem* item) { SelectGroup(groupList->indexOfTopLevelItem(item)); });
  connect(groupList, &QTreeWidget::itemDoubleClicked, this, [this] { EditGroup(); });
  connect(cameraList, &QTreeWidget::currentItemChanged, this,
          [this, cameraList](QTreeWidgetItem* item) { SelectCamera(item ? cameraList->indexOfTopLevelItem(item) : -1); });
  connect(cameraList, &QTreeWidget::itemDoubleClicked, this, [this] { EditCamera(); });
}

CpConfgiChannel::~CpConfgiChannel() = default;

void CpConfgiChannel::resizeEvent(QResizeEvent*) {
  if (!groupBox_) return;
  const int w = width(), h = height(), gap = 12;
  const int groupWidth = (w - 3 * gap) * 3 / 10;
  groupBox_->setGeometry(gap, gap, groupWidth, h - 2 * gap);
  cameraBox_->setGeometry(2 * gap + groupWidth, gap, w - 3 * gap - groupWidth, h - 2 * gap);
  for (QGroupBox* box : {groupBox_, cameraBox_}) {
    // Three buttons side by side, narrower in the narrow group box.
    const int bw = std::min(96, (box->width() - 24 - 16) / 3), bh = 30, by = box->height() - bh - 12;
    int x = box->width() - 12 - bw;
    const bool groups = box == groupBox_;
    // Add, Edit, Delete from the left.
    QPushButton* row[3] = {buttons_[groups ? 0 : 3], buttons_[groups ? 1 : 4], buttons_[groups ? 2 : 5]};
    for (int i = 2; i >= 0; --i, x -= bw + 8) row[i]->setGeometry(x, by, bw, bh);
    if (auto* list = box->findChild<QTreeWidget*>()) list->setGeometry(12, 28, box->width() - 24, by - 28 - 12);
  }
}

const DeviceRow* CpConfgiChannel::SelectedCamera() const {
  return selectedCamera_ >= 0 && selectedCamera_ < static_cast<int>(rows_.size()) ? rows_[selectedCamera_].get()
                                                                                  : nullptr;
}

void CpConfgiChannel::ShowStringId(uint32_t id, int32_t countdown) {
  if (Window()) Window()->ShowStringId(id, countdown);
}

bool CpConfgiChannel::IsDeviceNameUsed(const QString& name, int row) const {
  return ListContainsText(groups_.List(), name, row);
}

// ---------------------------------------------------------------- loading

void CpConfgiChannel::LoadPageData() {
  selectedGroup_ = -1;
  Groups()->clear();
  ClearCameras();
  shownGroup_ = 0;
  codecs_.Load();
  rateControls_.Load();
  mode = kGroupRows;
  groupTable_.QueryBound(u"select iInd, sName from DevGroup where bDel<>1 order by iInd;", {}, this);
  mode = kNone;
  if (Groups()->topLevelItemCount() > 0) {
    selectedGroup_ = 0;
    SelectListRow(Groups(), 0);
    ShowGroup(static_cast<int32_t>(GetListRowDataSafe(Groups(), 0)));
  }
}

int32_t CpConfgiChannel::OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) {
  if (mode == kGroupRows) {
    const int32_t id = row.getIntField(0, -1);
    AppendListRow(Groups(), layout::GroupCaption(QString::fromStdU16String(row.getStringField(1)), id), id);
  } else if (mode == kCameraRows) {
    auto record = std::make_unique<DeviceRow>();
    storage::ReadDeviceRow(row, *record);
    record->uniqKey = HashUniqueId(record->sUniqID);
    AppendCamera(std::move(record));
  }
  return 0;
}

void CpConfgiChannel::ClearCameras() {
  Cameras()->clear();
  rows_.clear();
  selectedCamera_ = -1;
}

int CpConfgiChannel::AppendCamera(std::unique_ptr<DeviceRow> row) {
  const int index = cameras_.AddDeviceRow(Field(row->sName), Field(row->sIp), Field(row->sPort), Field(row->sModalName));
  if (index < 0) return index;
  rows_.insert(rows_.begin() + index, std::move(row));
  return index;
}

void CpConfgiChannel::ShowGroup(int32_t group) {
  if (group <= 0) return;
  shownGroup_ = group;
  ClearCameras();
  mode = kCameraRows;
  deviceTable_.QueryBound(std::u16string(u"select ") + storage::kDeviceColumns +
                              u" from Device where iIndDeviceGroup=? order by iInd;",
                          {group}, this);
  mode = kNone;
}

void CpConfgiChannel::SelectGroup(int row) {
  selectedGroup_ = row;
  if (row < 0) return;
  SelectListRow(Groups(), row);
  ShowGroup(static_cast<int32_t>(GetListRowDataSafe(Groups(), row)));
  selectedCamera_ = -1;
}

void CpConfgiChannel::SelectCamera(int row) {
  selectedCamera_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

bool CpConfgiChannel::Confirm(UINT formatId, const QString& name) {
  const QString question = Text(formatId).replace(QStringLiteral("%s"), gui::IsolatedText(name));
  return gui::ShowMessageBox(Window() ? static_cast<QWidget*>(Window()) : this, question,
                             QString::fromLatin1(kProductCaption), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// ---------------------------------------------------------------- groups

void CpConfgiChannel::AddGroup() {
  if (Groups()->topLevelItemCount() >= context_.maxLiveChannels - 1) {
    ShowStringId(txt::kCameraLimitReached, CdConfig::kNoticeTicks);
    return;
  }
  QString name;
  CdDeviceGroup dialog(Window(), &name, -1, [this](const QString& n, int skip) { return IsDeviceNameUsed(n, skip); });
  const int answer = dialog.Run();
  if (Window()) Window()->activateWindow();
  if (answer != IDOK) return;
  const std::u16string text = name.toStdU16String();
  const int32_t id = groupTable_.Insert(text.c_str());
  if (id <= 0) return;
  AppendListRow(Groups(), name, id);
  if (context_.devices)
    context_.devices->HandleDeviceEvent(nullptr, kDevGroupAdded, reinterpret_cast<uintptr_t>(text.c_str()),
                                        static_cast<uint64_t>(id), 0);
}

void CpConfgiChannel::EditGroup() {
  const int row = selectedGroup_;
  if (row < 0 || row >= Groups()->topLevelItemCount()) {
    ShowStringId(txt::kSelectItemToEdit, CdConfig::kNoticeTicks);
    return;
  }
  QString name = GetListRowText(Groups(), row);
  CdDeviceGroup dialog(Window(), &name, row, [this](const QString& n, int skip) { return IsDeviceNameUsed(n, skip); });
  const int answer = dialog.Run();
  if (Window()) Window()->activateWindow();
  if (answer != IDOK) return;
  const auto group = static_cast<int32_t>(GetListRowDataSafe(Groups(), row));
  const std::u16string text = name.toStdU16String();
  if (!groupTable_.Rename(text.c_str(), group)) return;
  SetListRowText(Groups(), row, name, -1);
  if (context_.devices)
    context_.devices->HandleDeviceEvent(nullptr, kDevGroupRenamed, reinterpret_cast<uintptr_t>(text.c_str()),
                                        static_cast<uint64_t>(group), 0);
}

void CpConfgiChannel::DeleteGroup() {
  const int row = selectedGroup_;
  if (row < 0 || row >= Groups()->topLevelItemCount()) {
    ShowStringId(txt::kSelectItemToDelete, CdConfig::kNoticeTicks);
    return;
  }
  if (IsDefaultGroupRow(Groups(), row)) {
    ShowStringId(txt::kItemNotDeletable, CdConfig::kNoticeTicks);
    return;
  }
  if (!Confirm(txt::kAskDeleteGroup, GetListRowText(Groups(), row))) return;
  const auto group = static_cast<int32_t>(GetListRowDataSafe(Groups(), row));
  delete Groups()->takeTopLevelItem(row);
  selectedGroup_ = -1;
  ClearCameras();
  shownGroup_ = 0;
  if (context_.devices) context_.devices->MoveDevicesToDefaultGroup(group);
  deviceTable_.ResetGroup(group);
  groupTable_.MarkDeleted(group);
  if (context_.devices)
    context_.devices->HandleDeviceEvent(nullptr, kDevGroupDeleted, static_cast<uint64_t>(group), 0, 0);
}

// ---------------------------------------------------------------- cameras

CameraDialogContext CpConfgiChannel::DialogContext() {
  CameraDialogContext c;
  c.groups = &groupTable_;
  c.codecs = &codecs_;
  c.rateControls = &rateControls_;
  c.devices = context_.devices;
  c.search = context_.search;
  c.brand = context_.brand;
  c.waitScale = context_.waitScale;
  return c;
}

CameraDialogOwner CpConfgiChannel::DialogOwner() {
  CameraDialogOwner o;
  o.duplicate = [this](const QString& name, int skip) { return ListContainsText(Cameras(), name, skip); };
  o.notice = [this](int32_t id) { ShowStringId(static_cast<uint32_t>(id), CdConfig::kNoticeTicks); };
  o.advanced = context_.advanced;
  return o;
}

void CpConfgiChannel::AddCamera() {
  if (context_.devices && context_.devices->GetDeviceCount() >= context_.maxLiveChannels - 1) {
    ShowStringId(txt::kCameraLimitReached, CdConfig::kNoticeTicks);
    return;
  }
  auto row = std::make_unique<DeviceRow>();
  row->iIndDeviceGroup = shownGroup_;
  int answer = IDCANCEL;
  {
    CdDevice dialog(Window(), DialogContext(), DialogOwner(), row.get(), -1);
    answer = dialog.Run();
  }
  if (Window()) Window()->activateWindow();
  if (answer != IDOK || !context_.devices) return;
  StoreCameraRecord(deviceTable_, context_.channels, *context_.devices, *row, true);
  if (row->iInd <= 0) return;  // the database refused it: nothing was stored
  // The detectors are asked for below; the camera's row of capabilities exists from now on.
  eventCaps_.Insert(row->iChlId, 0);
  const DeviceRow stored = *row;
  if (row->iIndDeviceGroup == shownGroup_) AppendCamera(std::move(row));
  ReadDetectors(stored);
}

void CpConfgiChannel::ReadDetectors(const DeviceRow& row) {
  auto caps = std::make_shared<EventDetectorsCapability>();
  auto result = std::make_shared<HRESULT>(E_FAIL);
  const CameraLogin login = CameraLoginOf(row);
  const int32_t channel = row.iChlId;
  worker_.Run(
      [login, caps, result](CameraHttpApiFacade& f) {
        *result = f.GetEventDetectorsCapability(login, caps.get());
      },
      [this, caps, result, channel] {
        if (*result != 0) {
          ShowStringId(txt::kEventDetectorsUnreadable, CdConfig::kNoticeTicks);
          return;
        }
        eventCaps_.UpdateCaps(channel, caps->di << 3 | caps->td << 2 | caps->ad << 1 | caps->md);
      });
}

void CpConfgiChannel::EditCamera() {
  DeviceRow* selected = selectedCamera_ >= 0 && selectedCamera_ < static_cast<int>(rows_.size())
                            ? rows_[selectedCamera_].get()
                            : nullptr;
  if (!selected) {
    ShowStringId(txt::kSelectItemToEdit, CdConfig::kNoticeTicks);
    return;
  }
  DeviceRow edited = *selected;
  const int row = selectedCamera_;
  int answer = IDCANCEL;
  {
    CdDevice dialog(Window(), DialogContext(), DialogOwner(), &edited, row);
    answer = dialog.Run();
  }
  if (Window()) Window()->activateWindow();
  if (answer != IDOK || !context_.devices) return;
  if (StoreCameraRecord(deviceTable_, context_.channels, *context_.devices, edited, false) != S_OK) return;
  if (edited.iIndDeviceGroup == shownGroup_) {
    *rows_[row] = edited;
    cameras_.SetDeviceRow(row, Field(edited.sName), Field(edited.sIp), Field(edited.sPort), Field(edited.sModalName));
  } else {
    delete Cameras()->takeTopLevelItem(row);
    rows_.erase(rows_.begin() + row);
    selectedCamera_ = -1;
  }
}

void CpConfgiChannel::DeleteCamera() {
  const DeviceRow* selected = SelectedCamera();
  if (!selected) {
    ShowStringId(txt::kSelectItemToDelete, CdConfig::kNoticeTicks);
    return;
  }
  const int row = selectedCamera_;
  if (!Confirm(txt::kAskDeleteCamera, Field(selected->sName))) return;
  const DeviceRow removed = *selected;
  if (!schedules_.Delete(removed.iInd)) return;
  SwitchOffEventPush(removed);
  eventCaps_.Delete(removed.iChlId);
  if (!deviceTable_.Delete(removed.iInd)) return;
  if (context_.channels) context_.channels->SetUsed(removed.iChlId, 0);
  // The device list reads the pair {device id, group id} at the start of the record.
  if (context_.devices)
    context_.devices->HandleDeviceEvent(nullptr, kDevRemoved, reinterpret_cast<uintptr_t>(&removed), 0, 0);
  delete Cameras()->takeTopLevelItem(row);
  rows_.erase(rows_.begin() + row);
  selectedCamera_ = -1;
  Cameras()->setCurrentItem(nullptr);
}

void CpConfgiChannel::SwitchOffEventPush(const DeviceRow& row) {
  auto result = std::make_shared<HRESULT>(E_FAIL);
  const CameraLogin login = CameraLoginOf(row);
  EventPushTarget target;  // enable 0, no detectors: the camera stops pushing here
  target.channel = row.iInd;
  std::vector<uint32_t> local;
  if (camapi::LocalIPv4Addresses(&local))
    text::CopyToField(target.ip, camapi::ChooseLocalAddress(login.host, local));
  target.port = context_.webServerPort;
  worker_.Run(
      [login, target, result](CameraHttpApiFacade& f) {
        *result = f.SetTreloEventDetectors(login, &target);
      },
      [this, result] {
        if (*result != 0) ShowStringId(txt::kEventDetectorsNotSet, CdConfig::kNoticeTicks);
      });
}
