#include "Com/Layout/kelGuiLayoutBasic/config/RecordingPage.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/base/IDevices.h"
#include "Com/Layout/kelGuiLayoutBasic/base/IEventListenerPort.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/IpcamEventSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PageParts.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ScheduleRecordCtrl.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SettingsWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "common/evtclient/EvtClient.h"
#include "platform/gui/color.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

using namespace schedule;

namespace {
using layout::Text;

// The listener name and class mask of the page's hub client (device information).
constexpr char16_t kHubName[] = u"kelGuiLayoutBasic::CpConfigRecording";
constexpr uint64_t kDeviceInfoClass = 0x1000;
constexpr uint32_t kDetectorBits[kDetectors] = {rsMD, rsAD, rsTD, rsDI};

ComPtr<ILiveRecorderControl> NewParser() {
  ComPtr<ILiveRecorderControl> parser;
  if (FAILED(CoCreateInstance(CLSID_LiveRecorderControl, nullptr, CLSCTX_INPROC_SERVER, IID_ILiveRecorderControl,
                              parser.put_void())))
    parser.reset();
  return parser;
}
}  // namespace

// ---------------------------------------------------------------- the model

RecordingCamera RecordingCamera::FromRow(const DeviceRow& row) {
  RecordingCamera c;
  c.device = row.iInd;
  c.channel = row.iChlId;
  c.port = storage::ParseLeadingInt(row.sPort);
  if (row.iIndHttpApiType > kFamilyUnknown) c.family = row.iIndHttpApiType;
  c.address = std::u16string(row.sIp, text::U16Length(row.sIp, std::size(row.sIp)));
  c.user = std::u16string(row.sLoginAcct, text::U16Length(row.sLoginAcct, std::size(row.sLoginAcct)));
  c.password = std::u16string(row.sLoginPwd, text::U16Length(row.sLoginPwd, std::size(row.sLoginPwd)));
  c.name = std::u16string(row.sName, text::U16Length(row.sName, std::size(row.sName)));
  return c;
}

void RecordingPageModel::SetCameras(std::vector<RecordingCamera> cameras) {
  cameras_ = std::move(cameras);
  selected_ = 0;
}

std::u16string RecordingPageModel::ItemText(const RecordingCamera& camera) {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "CH%02d - ", static_cast<int>(camera.channel));
  return text::Utf8ToUtf16(prefix) + camera.name;
}

bool RecordingPageModel::Select(int position) {
  if (position == selected_ || position < 0 || position >= static_cast<int>(cameras_.size())) return false;
  selected_ = position;
  return true;
}

const RecordingCamera* RecordingPageModel::SelectedCamera() const {
  return selected_ >= 0 && selected_ < static_cast<int>(cameras_.size()) ? &cameras_[static_cast<size_t>(selected_)]
                                                                         : nullptr;
}

int32_t RecordingPageModel::CapsMask(const EventDetectorsCapability& caps) {
  return (caps.di != 0) << 3 | (caps.td != 0) << 2 | (caps.ad != 0) << 1 | (caps.md != 0);
}

void RecordingPageModel::CheckFromKindMask(uint32_t mask) {
  for (int d = 0; d < kDetectors; ++d)
    if (mask & kDetectorBits[d]) checked_[static_cast<size_t>(d)] = true;
}

uint32_t RecordingPageModel::EventFlags() const {
  uint32_t flags = 0;
  for (int d = 0; d < kDetectors; ++d)
    if (checked_[static_cast<size_t>(d)]) flags |= kDetectorBits[d];
  return flags;
}

bool RecordingPageModel::PushTarget(bool saved, int32_t webServerPort, EventPushTarget* out) const {
  const RecordingCamera* camera = SelectedCamera();
  if (!camera || !AnyEnabled()) return false;
  *out = EventPushTarget{};
  out->enable = saved && EventFlags() != 0 ? 1 : 0;
  out->channel = camera->channel;
  out->port = webServerPort;
  out->md = checked_[kDetectMotion];
  out->ad = checked_[kDetectAudio];
  out->td = checked_[kDetectTampering];
  out->di = checked_[kDetectDigitalInput];
  return true;
}

CapsRequest RecordingPageModel::Load(RecordingStore& store, ILiveRecorderControl* parser) {
  SetCameras(store.Cameras());
  return ShowSelected(store, parser);
}

CapsRequest RecordingPageModel::ShowSelected(RecordingStore& store, ILiveRecorderControl* parser) {
  ClearChecks();
  SetCaps(0);
  cells_.ClearCells();
  CapsRequest request;
  if (const RecordingCamera* camera = SelectedCamera()) {
    int32_t caps = 0;
    request.known = KnownCaps(store, camera->channel, &caps);
    if (request.known && caps != 0) {
      SetCaps(caps);
    } else {
      // Not asked yet, or the camera could not say last time: asked now.
      request.ask = true;
      request.camera = *camera;
    }
    const std::string text = store.ScheduleText(camera->device);
    if (!text.empty() && SUCCEEDED(LoadScheduleText(parser, text, cells_))) CheckFromKindMask(cells_.GetKindMask());
  }
  keptCells_ = cells_;
  keptChecked_ = checked_;
  return request;
}

bool RecordingPageModel::CapsAnswered(RecordingStore& store, const CapsRequest& request, HRESULT result,
                                      const EventDetectorsCapability& caps) {
  const int32_t mask = result == S_OK ? CapsMask(caps) : 0;
  const int32_t channel = request.camera.channel;
  Unwritten& unwritten = unwritten_[channel];
  unwritten.mask = mask;
  ++unwritten.writes;
  // The store drops this when it goes, and it goes before the model (the page's members).
  store.StoreCaps(channel, mask, request.known, [this, channel](bool) {
    auto it = unwritten_.find(channel);
    if (it != unwritten_.end() && --it->second.writes <= 0) unwritten_.erase(it);
  });
  const RecordingCamera* shown = SelectedCamera();
  if (!shown || shown->channel != channel) return false;
  SetCaps(mask);
  return true;
}

bool RecordingPageModel::KnownCaps(RecordingStore& store, int32_t channel, int32_t* mask) {
  // The store answers what it held before a write under way: the answer is newer.
  if (auto it = unwritten_.find(channel); it != unwritten_.end()) {
    *mask = it->second.mask;
    return true;
  }
  return store.StoredCaps(channel, mask);
}

bool RecordingPageModel::DeviceInfo(RecordingStore& store, int32_t channel) {
  const RecordingCamera* camera = SelectedCamera();
  int32_t caps = 0;
  if (!camera || camera->channel != channel || !KnownCaps(store, channel, &caps)) return false;
  SetCaps(caps);
  return true;
}

bool RecordingPageModel::IsDirty() const { return !(cells_ == keptCells_) || checked_ != keptChecked_; }

bool RecordingPageModel::Apply(int32_t webServerPort, RecordingSave* save) const {
  const RecordingCamera* camera = SelectedCamera();
  if (!camera) return false;
  *save = RecordingSave{};
  save->camera = *camera;
  save->cells = cells_;
  save->eventFlags = EventFlags();
  save->push = PushTarget(true, webServerPort, &save->target);
  return true;
}

void RecordingPageModel::Applied(const RecordingSaveResult& result, ILiveRecorderControl* parser) {
  if (!result.stored) return;
  if (parser && SUCCEEDED(LoadScheduleText(parser, result.text, cells_))) CheckFromKindMask(cells_.GetKindMask());
  keptCells_ = cells_;
  keptChecked_ = checked_;
}

// ---------------------------------------------------------------- saving

uint32_t RecordingSaveResult::Notice() const {
  if (!stored) return txt::kScheduleNotStored;
  return push == S_OK ? txt::kDataSaved : txt::kEventDetectorsNotSet;
}

RecordingSaveResult RunRecordingSave(const RecordingSave& save, IChannelManager* channels, CameraHttpApiFacade& facade,
                                     const std::vector<uint32_t>& localAddresses) {
  RecordingSaveResult result;
  // The week is written into a control of its own first, then handed whole to the camera's:
  // a camera recording goes on in the same clip when the new week still wants it, and a week
  // saved again unchanged touches nothing.
  HRESULT added = 1;
  std::string week;
  if (ComPtr<ILiveRecorderControl> writer = NewParser()) {
    added = save.cells.SaveWeeklySchedules(writer.get(), save.eventFlags);
    char* text = nullptr;
    if (SUCCEEDED(writer->GetScheduleRecord(&text, 0)) && text) week = text;
    CoTaskMemFree(text);
  }
  ComPtr<ILiveRecorderControl> recorder;
  if (channels) {
    ComPtr<ILiveControl> live;
    if (FAILED(channels->GetLiveControl(static_cast<uint16_t>(save.camera.channel), ePrimaryLiveStream, live.put(),
                                        nullptr, recorder.put())))
      recorder.reset();
  }
  if (!week.empty() && recorder) {
    const HRESULT replaced = recorder->ReplaceScheduleRecord(week.c_str());
    char* text = nullptr;
    if (SUCCEEDED(replaced) && SUCCEEDED(recorder->GetScheduleRecord(&text, 0)) && text) {
      week = text;  // with the channel's cookies
      result.streamOpen = true;
    } else if (FAILED(replaced)) {
      TRELO_TRACE(trace::kWarn, "channel %d did not take its new schedules (0x%08X)", int(save.camera.channel),
                  unsigned(replaced));
    }
    CoTaskMemFree(text);
  }
  if (!week.empty()) {
    result.text = week;
    CDBSqliteScheduleRecord table;
    result.stored = table.Delete(save.camera.device) != 0 && table.Insert(save.camera.device, result.text) != 0;
  }
  if (!result.stored) TRELO_TRACE(trace::kError, "the schedule of device %d was not stored",
                                   int(save.camera.device));
  if (!save.push) return result;

  EventPushTarget target = save.target;
  target.enable = target.enable && added == S_OK ? 1 : 0;
  const std::u16string local = camapi::ChooseLocalAddress(save.camera.address, localAddresses);
  if (target.enable && local.empty()) {
    // A camera that cannot be told an address of this computer that reaches it pushes nowhere.
    TRELO_TRACE(trace::kWarn, "no local address reaches device %d", int(save.camera.device));
    result.push = E_FAIL;
    return result;
  }
  text::CopyToField(target.ip, local);
  result.pushed = true;
  result.push = facade.SetTreloEventDetectors(save.camera.Login(), &target);
  return result;
}

HRESULT LoadScheduleText(ILiveRecorderControl* parser, const std::string& text, ScheduleCells& cells) {
  cells.ClearCells();
  if (!parser) return E_POINTER;
  parser->ClearAllSchedules();
  const HRESULT hr = parser->RestoreScheduleRecord(text.c_str());
  if (FAILED(hr)) {
    parser->ClearAllSchedules();
    return hr;
  }
  return cells.LoadWeeklySchedules(parser);
}

// ---------------------------------------------------------------- the settings database

namespace {
class RecordingDatabase : public RecordingStore, private __kaiDbQueryResult {
 public:
  explicit RecordingDatabase(QObject* page) : writer_(page) {}
  std::vector<RecordingCamera> Cameras() override {
    cameras_.clear();
    mode = kCameraRows;
    devices_.QueryBound(std::u16string(u"select ") + storage::kDeviceColumns + u" from Device order by iInd;", {},
                        this);
    mode = kNoQuery;
    return std::move(cameras_);
  }
  std::string ScheduleText(int32_t device) override {
    text_.clear();
    mode = kScheduleRow;
    schedules_.QueryBound(u"select ScheduleString from ScheduleRecord where UniqID = ? order by iInd;", {device},
                          this);
    mode = kNoQuery;
    return text_;
  }
  bool StoredCaps(int32_t channel, int32_t* mask) override { return eventCaps_.GetCaps(channel, *mask) == 0; }
  void StoreCaps(int32_t channel, int32_t mask, bool known, std::function<void(bool)> done) override {
    writer_.Write([channel, mask, known](CppSQLite3DB& db) { storage::WriteEventCaps(db, channel, mask, known); },
                  std::move(done));
  }

 private:
  enum QueryMode : int32_t { kNoQuery = 0, kCameraRows = 1, kScheduleRow = 2 };
  int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override {
    if (mode == kCameraRows) {
      DeviceRow record;
      storage::ReadDeviceRow(row, record);
      cameras_.push_back(RecordingCamera::FromRow(record));
      std::fill(std::begin(record.sLoginPwd), std::end(record.sLoginPwd), u'\0');
    } else if (mode == kScheduleRow) {
      std::u16string text;
      row.getStringField(0, text);
      text_ = text::Utf16ToUtf8(text);
    }
    return 0;
  }

  CDbSqlite_Device devices_;
  CDBSqliteScheduleRecord schedules_;
  CDBSqliteEventCaps eventCaps_;
  std::vector<RecordingCamera> cameras_;
  std::string text_;
  SettingsWriter writer_;  // what a camera said, off the GUI thread
};
}  // namespace

// ---------------------------------------------------------------- the hub client

// Device-information events arrive on the hub's thread; the page hears them on its own.
class CpConfigRecording::HubClient : public XEvt::CkaEvtMgr {
 public:
  explicit HubClient(CpConfigRecording* page) : page_(page) {
    if (ConnectHub() == S_OK) Register(kDeviceInfoClass, kHubName, this);
  }
  ~HubClient() override { Disconnect(); }

 protected:
  void OnDeviceInfoEvent(uint64_t, const void* payload) override {
    if (!payload) return;
    int32_t key = 0;
    std::memcpy(&key, payload, sizeof key);
    CpConfigRecording* page = page_;
    win::RunOnGui(page, [page, key] { page->OnDeviceInfo(key); });
  }

 private:
  CpConfigRecording* page_;
};

// ---------------------------------------------------------------- the page

CpConfigRecording::CpConfigRecording(CdConfig* window, RecordingPageContext context)
    : ConfigPage(window, kPageId),
      context_(std::move(context)),
      channels_(context_.channels),
      store_(std::make_unique<RecordingDatabase>(this)) {
  parser_ = NewParser();
  ApplyPageLook(this);
  if (window) setGeometry(window->PageArea());

  cameraLabel_ = new QLabel(Text(txt::kCamera), this);
  cameraLabel_->setObjectName(DlgItemName(kCameraLabel));
  cameraList_ = new CComboBoxSP(this, CBS_DROPDOWNLIST);
  cameraList_->setObjectName(DlgItemName(kCameraList));
  box_ = new QGroupBox(Text(txt::kScheduleRecord), this);
  box_->setObjectName(DlgItemName(kScheduleBox));

  const int toolIds[3] = {kToolContinuous, kToolEvent, kToolDelete};
  const UINT toolPictures[4] = {pic::kCellContinuousButton, pic::kCellEventButton, pic::kCellDeleteButton,
                                pic::kCellBothButton};
  const UINT toolTexts[3] = {txt::kContinuous, txt::kEvent, txt::kDelete};
  const int labelIds[3] = {kLabelContinuous, kLabelEvent, kLabelDelete};
  const COLORREF groundRef = gui::ColorrefFromArgb(gui::theme::kGround);
  for (int t = 0; t < 3; ++t) {
    tools_[t] = new QPushButton(this);
    tools_[t]->setObjectName(DlgItemName(toolIds[t]));
    tools_[t]->setCursor(Qt::PointingHandCursor);
    tools_[t]->setToolTip(Text(toolTexts[t]));
    toolPictures_[t].SubclassDlgItem(this, toolPictures[t], toolIds[t], groundRef);
    connect(tools_[t], &QPushButton::clicked, this, [this, t] { PickTool(t); });
    toolLabels_[t] = new QLabel(Text(toolTexts[t]), this);
    toolLabels_[t]->setObjectName(DlgItemName(labelIds[t]));
  }
  // The hidden fourth button only carries the picture of a "both" cell.
  auto* both = new QPushButton(this);
  both->setObjectName(DlgItemName(kToolBoth));
  toolPictures_[3].SubclassDlgItem(this, toolPictures[3], kToolBoth, groundRef);
  both->hide();

  deleteTarget_ = new CComboBoxSP(this, CBS_DROPDOWNLIST);
  deleteTarget_->setObjectName(DlgItemName(kDeleteTarget));
  for (UINT id : {5147u, 5059u, 5157u}) deleteTarget_->AddString(Text(id));
  deleteTarget_->SetCurSel(0);
  connect(deleteTarget_, &CComboBoxSP::Notified, this, [this](unsigned code) {
    if (code == CBN_SELCHANGE) PickDeleteTarget();
  });

  const int boxIds[kDetectors] = {kMotion, kAudio, kTampering, kDigitalInput};
  const UINT boxTexts[kDetectors] = {txt::kMotion, txt::kAudio, txt::kTampering, txt::kDigitalInput};
  for (int d = 0; d < kDetectors; ++d) {
    boxes_[d] = new QCheckBox(Text(boxTexts[d]), this);
    boxes_[d]->setObjectName(DlgItemName(boxIds[d]));
    boxes_[d]->setEnabled(false);
    connect(boxes_[d], &QCheckBox::toggled, this, [this, d](bool on) { model_.SetChecked(d, on); });
  }
  boxes_[kDetectDigitalInput]->hide();  // read, enabled and sent like the others, never shown

  grid_ = new CScheduleRecordCtrl(&model_.Cells(), this);
  legend_ = new ScheduleLegend(this);

  save_ = new QPushButton(this);
  save_->setObjectName(DlgItemName(kSave));
  save_->setCursor(Qt::PointingHandCursor);
  savePicture_.SubclassDlgItem(this, pic::kSaveButton, kSave, groundRef);
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  busy_ = new QLabel(this);
  busy_->setObjectName(DlgItemName(kBusy));
  busy_->setStyleSheet(QString("color: %1;").arg(QColor::fromRgba(gui::theme::kTextDim).name()));

  connect(cameraList_, &CComboBoxSP::Notified, this, [this](unsigned code) {
    if (code != CBN_SELCHANGE || !model_.Select(cameraList_->GetCurSel())) return;
    ShowCamera();
    if (Window()) Window()->ShowText(std::u16string(), CdConfig::kNoticeTicks);
  });

  model_.Cells().SetPaintKind(tool_);
  toolPictures_[tool_].SetFrame(true);
  resizeEvent(nullptr);
  hub_ = std::make_unique<HubClient>(this);
}

CpConfigRecording::~CpConfigRecording() {
  // The hub's thread and the workers stop reaching the page before anything of it goes.
  hub_.reset();
  asking_.Forget();
  saving_.Forget();
}

void CpConfigRecording::resizeEvent(QResizeEvent*) {
  if (!grid_) return;
  const int w = width(), h = height(), margin = 16;
  cameraLabel_->adjustSize();
  cameraLabel_->move(margin, 14 + (28 - cameraLabel_->height()) / 2);
  cameraList_->setGeometry(cameraLabel_->x() + cameraLabel_->width() + 10, 14, 300, 28);

  const int boxTop = 54;
  const int saveHeight = save_->height() > 0 ? save_->height() : 34;
  const int boxBottom = h - saveHeight - 24;
  box_->setGeometry(margin - 4, boxTop, w - 2 * margin + 8, boxBottom - boxTop);

  // The tools in a row, each with its name beside it in a slot of its own (the tools stay where
  // they are in every language); the delete list after the delete tool.
  const int toolTop = boxTop + 28, slot = 150;
  for (int t = 0; t < 3; ++t) {
    const int x = margin + 10 + t * slot;
    tools_[t]->move(x, toolTop);
    toolLabels_[t]->adjustSize();
    toolLabels_[t]->move(x + tools_[t]->width() + 6, toolTop + (tools_[t]->height() - toolLabels_[t]->height()) / 2);
  }
  deleteTarget_->setGeometry(toolLabels_[2]->x() + toolLabels_[2]->width() + 8,
                             toolTop + (tools_[2]->height() - 28) / 2, 130, 28);
  // The events that count for event recording, in a row under the tools.
  int bx = margin + 10;
  const int boxesTop = toolTop + tools_[0]->height() + 10;
  for (int d = 0; d < kDetectors; ++d) {
    if (boxes_[d]->isHidden() && d == kDetectDigitalInput) continue;
    boxes_[d]->adjustSize();
    boxes_[d]->move(bx, boxesTop);
    bx += boxes_[d]->width() + 24;
  }

  const int legendHeight = legend_->sizeHint().height();
  const int gridTop = boxesTop + 34;
  const QSize gridSize =
      CScheduleRecordCtrl::FittingSize(box_->width() - 20, boxBottom - gridTop - legendHeight - 16);
  grid_->setGeometry(box_->x() + (box_->width() - gridSize.width()) / 2, gridTop, gridSize.width(), gridSize.height());
  legend_->setGeometry(grid_->x(), grid_->y() + grid_->height() + 8, legend_->sizeHint().width(), legendHeight);

  save_->move((w - save_->width()) / 2, boxBottom + 12);
  busy_->setGeometry(save_->x() + save_->width() + 16, save_->y(), std::max(0, w - save_->x() - save_->width() - 32),
                     save_->height());
}

// ---------------------------------------------------------------- loading

void CpConfigRecording::LoadPageData() {
  asking_.Forget();
  const CapsRequest request = model_.Load(*store_, parser_.get());
  cameraList_->ResetContent();
  for (const RecordingCamera& c : model_.Cameras()) cameraList_->AddString(QString::fromStdU16String(model_.ItemText(c)));
  if (model_.Cameras().empty()) cameraList_->AddString(Text(txt::kNoDevice));
  cameraList_->SetCurSel(0);
  AskCapabilities(request);
  SyncChecks();
  grid_->update();
  ShowBusy();
}

void CpConfigRecording::ShowCamera() {
  AskCapabilities(model_.ShowSelected(*store_, parser_.get()));
  SyncChecks();
  grid_->update();
  ShowBusy();
}

void CpConfigRecording::AskCapabilities(const CapsRequest& request) {
  if (!request.ask) return;
  auto answer = std::make_shared<EventDetectorsCapability>();
  auto result = std::make_shared<HRESULT>(E_FAIL);
  const RecordingCamera c = request.camera;
  asking_.Run(
      [c, answer, result](CameraHttpApiFacade& f) {
        *result = f.GetEventDetectorsCapability(c.Login(), answer.get());
      },
      [this, request, answer, result] {
        if (model_.CapsAnswered(*store_, request, *result, *answer)) {
          SyncChecks();
          if (*result != S_OK) Notice(txt::kEventDetectorsUnreadable);
        }
        ShowBusy();
      });
}

void CpConfigRecording::OnDeviceInfo(int32_t key) {
  if (!context_.devices || !model_.SelectedCamera()) return;
  const DeviceRecord* device = context_.devices->Devices().FindDeviceByUniqKey(key);
  if (model_.DeviceInfo(*store_, device ? device->row.iChlId : -1)) SyncChecks();
}

int32_t CpConfigRecording::WebServerPort() const {
  constexpr int32_t kDefaultPort = 8888;  // the setting's own default
  return context_.listener ? context_.listener->WebServerPort() : kDefaultPort;
}

void CpConfigRecording::SyncChecks() {
  for (int d = 0; d < kDetectors; ++d) {
    const QSignalBlocker quiet(boxes_[d]);
    boxes_[d]->setChecked(model_.Checked(d));
    boxes_[d]->setEnabled(model_.Enabled(d) && !saving_.Pending());
  }
}

// ---------------------------------------------------------------- tools

void CpConfigRecording::PickTool(int32_t tool) {
  const int index = deleteTarget_->GetCurSel();
  const int32_t target = index >= 0 && index <= 2 ? index : kDeleteNothing;
  if (tool != tool_) {
    toolPictures_[tool_].SetFrame(false);
    model_.Cells().SetPaintKindValue(tool, target);
    tool_ = tool;
  }
  toolPictures_[tool_].SetFrame(true);
}

void CpConfigRecording::PickDeleteTarget() {
  const int index = deleteTarget_->GetCurSel();
  model_.Cells().SetPaintKindValue(tool_, index >= 0 && index <= 2 ? index : kDeleteNothing);
}

// ---------------------------------------------------------------- saving

void CpConfigRecording::Save() {
  RecordingSave save;
  if (saving_.Pending() || asking_.Pending() || !model_.Apply(WebServerPort(), &save)) return;
  ComPtr<IChannelManager> channels = channels_;
  auto result = std::make_shared<RecordingSaveResult>();
  saving_.Run(
      [save, channels, result](CameraHttpApiFacade& f) {
        std::vector<uint32_t> local;
        if (!camapi::LocalIPv4Addresses(&local)) local.clear();
        *result = RunRecordingSave(save, channels.get(), f, local);
      },
      [this, result] { SaveDone(*result); });
  if (Window()) Window()->ShowText(std::u16string(), CdConfig::kNoticeTicks);
  ShowBusy();
}

void CpConfigRecording::SaveDone(const RecordingSaveResult& result) {
  model_.Applied(result, parser_.get());
  grid_->update();
  SyncChecks();
  ShowBusy();
  Notice(result.Notice());
}

void CpConfigRecording::ShowBusy() {
  const bool saving = saving_.Pending(), asking = asking_.Pending();
  const bool cameras = !model_.Cameras().empty();
  busy_->setText(saving ? Text(txt::kSaving) : asking ? Text(txt::kAskingCamera) : QString());
  save_->setEnabled(cameras && !saving && !asking);
  cameraList_->setEnabled(!saving);
  grid_->setEnabled(cameras && !saving);
  for (QPushButton* t : tools_) t->setEnabled(!saving);
  setCursor(saving ? Qt::BusyCursor : asking ? Qt::BusyCursor : Qt::ArrowCursor);
  for (int d = 0; d < kDetectors; ++d) boxes_[d]->setEnabled(model_.Enabled(d) && !saving);
}

void CpConfigRecording::Notice(uint32_t id) {
  if (Window()) Window()->ShowStringId(id, CdConfig::kNoticeTicks);
}
