/*
 * Runs the dialog that adds a camera or edits one, from building the controls to filling the
 * caller's record. Camera traffic goes through RunCameraWork, which locks the controls, lets the
 * worker fill a shared answer and continues on the GUI thread. family_ decides which settings
 * object is in use, gm_ or ti_, and Active() returns it. A save passes through Validate,
 * CheckLogin, SaveAfterLogin and, if there is something to send, OnSendsDone; a camera that
 * restarts adds a timed wait before Finish closes the dialog. StoreCameraRecord is a separate step
 * that writes a filled row to the table and announces it.
 */
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/GmParsers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutUtils.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/ConvertNotify.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/LogoutDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceListDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DialogParts.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/UpnpDeviceSearch.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/digits_validator.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {
using layout::Text;
QString Q(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

constexpr int kNoticeTicks = 30;
constexpr int kWaitTicks = 99999;

// The JSON family's limited values while 3DNR is on.
constexpr char16_t kLimitedBitRate1[] = u"3 M";
constexpr char16_t kLimitedBitRate2[] = u"4 M";
constexpr char16_t kLimitedQuality1[] = u"Excellent";
constexpr char16_t kLimitedQuality2[] = u"";

}  // namespace

// The order of the calls matters: LoadRecord looks up the group among the entries FillGroups
// added, and ApplyMode needs the family LoadRecord took from the record. ApplyMode may already
// start a camera read, so it comes after the controls and their connections exist.
CdDevice::CdDevice(QWidget* owner, CameraDialogContext context, CameraDialogOwner page, DeviceRow* record, int mode)
    : gui::Dialog(owner, gui::Dialog::Escape::Reject),
      context_(context),
      page_(std::move(page)),
      record_(record),
      mode_(mode) {
  setObjectName(QStringLiteral("CdDevice"));
  setWindowTitle(Text(Adding() ? txt::kAddCamera : txt::kEditCamera));
  BuildControls();
  FillGroups();
  LoadRecord();
  ApplyMode();
  restartWait_.setSingleShot(true);
  connect(&restartWait_, &QTimer::timeout, this, [this] { FinishWait(); });
}

CdDevice::~CdDevice() = default;

// Any result other than IDOK counts as a cancel.
int CdDevice::Run() { return gui::ExecDialog(this) == IDOK ? IDOK : IDCANCEL; }

// Gives null for an id that is no edit field.
QLineEdit* CdDevice::Edit(int id) const {
  switch (id) {
    case kName: return name_;
    case kIp: return ip_;
    case kPort: return port_;
    case kUser: return user_;
    case kPassword: return password_;
    case kModel: return model_;
    default: return nullptr;
  }
}

// For the frame rate and the bit rate this is the hidden box that holds the entries, not the combo
// on screen.
QComboBox* CdDevice::Combo(int id) const {
  switch (id) {
    case kGroup: return group_;
    case kCodec: return codec_;
    case kResolution: return resolution_;
    case kFps: return fps_;
    case kRateControl: return rateControl_;
    case kBitRate: return bitRate_;
    case kGop: return gop_;
    case kThreeDnr: return threeDnr_;
    case kFlicker: return flicker_;
    case kMirror: return mirror_;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- controls

void CdDevice::BuildControls() {
  // Sizes are written for 96 DPI. At 144 DPI dx is 1.5, and a minimum width of 200 becomes 300
  // pixels.
  const float dx = logicalDpiX() / 96.0f;
  body_ = new QWidget(this);
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(16, 12, 16, 4);

  auto label = [&](int id, int stringId) {
    auto* l = new QLabel(Text(stringId), body_);
    l->setObjectName(DlgItemName(id));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  auto edit = [&](int id, int maxLength) {
    auto* e = new QLineEdit(body_);
    e->setObjectName(DlgItemName(id));
    e->setMaxLength(maxLength);
    e->setMinimumWidth(static_cast<int>(200 * dx));
    return e;
  };
  auto combo = [&](int id) {
    auto* c = new QComboBox(body_);
    c->setObjectName(DlgItemName(id));
    c->setMinimumWidth(static_cast<int>(200 * dx));
    return c;
  };

  auto* network = new QGroupBox(Text(txt::kNetworkSettings), body_);
  network->setObjectName(DlgItemName(297));
  auto* net = new QGridLayout(network);
  name_ = edit(kName, kMaxName);
  // 15 characters hold the longest dotted address, 255.255.255.255.
  ip_ = edit(kIp, 15);
  port_ = edit(kPort, 5);
  // Five digits still allow 99999; the upper limit of 65535 is tested by CheckCameraForm.
  port_->setValidator(new gui::DigitsValidator(5, port_));
  port_->setText(QStringLiteral("80"));
  user_ = edit(kUser, 15);
  password_ = edit(kPassword, 15);
  password_->setEchoMode(QLineEdit::Password);
  const struct {
    int labelId, stringId;
    QWidget* field;
  } netRows[] = {{226, txt::kName, name_},
                 {227, txt::kIpAddress, ip_},
                 {228, txt::kHttpPort, port_},
                 {229, txt::kUsername, user_},
                 {230, txt::kPassword, password_}};
  int row = 0;
  for (const auto& r : netRows) {
    net->addWidget(label(r.labelId, r.stringId), row, 0);
    net->addWidget(r.field, row++, 1);
  }
  bodyLayout->addWidget(network);

  auto* other = new QGroupBox(Text(txt::kOtherSettings), body_);
  other->setObjectName(DlgItemName(299));
  auto* oth = new QGridLayout(other);
  group_ = combo(kGroup);
  model_ = edit(kModel, 127);
  model_->setReadOnly(true);
  codec_ = combo(kCodec);
  resolution_ = combo(kResolution);
  fps_ = combo(kFps);
  rateControl_ = combo(kRateControl);
  bitRate_ = combo(kBitRate);
  // Frame rate and bit rate show in the client's own combo, which greys the "(3DNR off)"
  // entries and keeps the pointer off them; the hidden standard boxes keep the entries.
  auto ownCombo = [&](QComboBox* store, CComboBoxSP*& view) {
    view = new CComboBoxSP(body_, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED);
    // The view takes the store's name before the store is renamed. The other way round both names
    // would end in Entries and a lookup by the item's name would find neither.
    view->setObjectName(store->objectName());
    store->setObjectName(store->objectName() + QStringLiteral("Entries"));
    view->setMinimumWidth(store->minimumWidth());
    view->SetDropHeight(12, false);
    view->Mirror(store);
  };
  ownCombo(fps_, fpsView_);
  ownCombo(bitRate_, bitRateView_);
  gop_ = combo(kGop);
  threeDnr_ = combo(kThreeDnr);
  flicker_ = combo(kFlicker);
  mirror_ = combo(kMirror);
  // Kept as a member because RefillFrameRateAndBitRate switches its text between bit rate and
  // quality.
  bitRateLabel_ = label(kBitRateLabel, txt::kBitRate);
  // The position in this table is the grid row. The GOP has index 7, which is used below to hide
  // its label, so a row inserted before it has to move that index too.
  const struct {
    QWidget* label;
    QWidget* field;
  } otherRows[] = {{label(301, txt::kCameraGroup), group_},
                   {label(231, txt::kModel), model_},
                   {label(292, txt::kVideoCodec), codec_},
                   {label(293, txt::kResolution), resolution_},
                   {label(298, txt::kMaxFps), fpsView_},
                   {label(295, txt::kRateControl), rateControl_},
                   {bitRateLabel_, bitRateView_},
                   {label(300, txt::kGop), gop_},
                   {label(267, txt::kNoiseReduction3D), threeDnr_},
                   {label(302, txt::kFlickerControl), flicker_},
                   {label(303, txt::kMirrorFlip), mirror_}};
  row = 0;
  for (const auto& r : otherRows) {
    oth->addWidget(r.label, row, 0);
    oth->addWidget(r.field, row++, 1);
  }
  // The GOP is kept in the record but not offered.
  otherRows[7].label->hide();
  gop_->hide();
  bodyLayout->addWidget(other);

  auto* actions = new QHBoxLayout;
  discovery_ = new QPushButton(Text(txt::kDiscovery), body_);
  discovery_->setObjectName(DlgItemName(kDiscovery));
  getSettings_ = new QPushButton(Text(txt::kGetCameraSettings), body_);
  getSettings_->setObjectName(DlgItemName(kGetSettings));
  advancedButton_ = new QPushButton(Text(txt::kAdvanced), body_);
  advancedButton_->setObjectName(DlgItemName(kAdvanced));
  actions->addWidget(discovery_);
  actions->addStretch();
  actions->addWidget(advancedButton_);
  actions->addWidget(getSettings_);
  bodyLayout->addLayout(actions);
  // The margin is added to the size hint, so a longer translation widens the button instead of
  // being cut.
  for (QPushButton* b : {discovery_, getSettings_, advancedButton_})
    b->setMinimumSize(b->sizeHint().width() + static_cast<int>(24 * dx), b->sizeHint().height() + 4);
  // One label column for both groups, as wide as the widest label in this language.
  int labelWidth = 0;
  // Two passes are needed: the widest label is known only after all of them were measured.
  // findChildren searches both group boxes.
  for (QLabel* l : body_->findChildren<QLabel*>()) labelWidth = std::max(labelWidth, l->sizeHint().width());
  for (QLabel* l : body_->findChildren<QLabel*>()) l->setMinimumWidth(labelWidth);
  body_->adjustSize();

  const DialogButtons buttons = AddPictureButtons(this, savePicture_, pic::kSaveButton, cancelPicture_);
  save_ = buttons.ok;
  cancel_ = buttons.cancel;
  // Wide enough for the settings or for the button pair, whichever needs more.
  const int width = std::max(body_->sizeHint().width(), static_cast<int>(340 * dx) + cancel_->width() + 16);
  body_->setGeometry(0, 0, width, body_->sizeHint().height());
  // One row below the settings, at 190 and 340 (the DPI's scale), the pair centred.
  const int buttonsY = body_->geometry().bottom() + 10;
  const int span = static_cast<int>(150 * dx) + cancel_->width();
  // With dx 1, a width of 400 and a cancel button 90 wide, span is 240 and left is 80 - 190 =
  // -110. Save then starts at 80 and Cancel at 230, ending at 320, which leaves 80 on either side.
  const int left = (width - span) / 2 - static_cast<int>(190 * dx);
  save_->move(left + static_cast<int>(190 * dx), buttonsY);
  cancel_->move(left + static_cast<int>(340 * dx), buttonsY);
  const int stripTop = buttonsY + save_->height() + 12;
  strip_ = AddNoticeStrip(this, kStrip);
  // Three lines: why the camera's answer failed, and what to do about it.
  strip_->setGeometry(0, stripTop, width, std::max(36, strip_->HeightForLines(3)));
  setFixedSize(width, stripTop + strip_->height());

  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  // Cancel stays usable while the camera is asked, since SetBusy does not disable it.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    restartWait_.stop();
    done(IDCANCEL);
  });
  connect(discovery_, &QPushButton::clicked, this, [this] { Discovery(); });
  connect(getSettings_, &QPushButton::clicked, this, [this] { GetCameraSettings(); });
  connect(advancedButton_, &QPushButton::clicked, this, [this] {
    // The details need the JSON family's settings object, so nothing opens before gm_ has been
    // read or while a request runs.
    if (page_.advanced && gm_ && !Busy()) page_.advanced(this, gm_.get(), record_);
  });
  // The three combo handlers below react to the operator only. Filling a combo emits the same
  // signal, and updatingCombos_ keeps that from starting another refill.
  connect(codec_, &QComboBox::currentIndexChanged, this, [this] {
    if (!updatingCombos_) OnCodecChanged();
  });
  connect(rateControl_, &QComboBox::currentIndexChanged, this, [this] {
    if (updatingCombos_) return;
    // The picks are kept first, while the speed combo still holds the list of the previous rate
    // control.
    KeepPicks();
    RefillFrameRateAndBitRate();
  });
  connect(threeDnr_, &QComboBox::currentIndexChanged, this, [this] {
    if (!updatingCombos_) On3DnrChanged();
  });
}

namespace {
// Receives the group query row by row. Column 0 is the id and column 1 the name; a null id becomes
// -1. The id is stored as the entry's data, where LoadRecord and Form look for it.
struct GroupRows : __kaiDbQueryResult {
  QComboBox* combo;
  explicit GroupRows(QComboBox* c) : combo(c) {}
  int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override {
    const int id = row.fieldIsNull(0) ? -1 : row.getIntField(0);
    combo->addItem(layout::GroupCaption(QString::fromStdU16String(row.getStringField(1)), id), id);
    return 0;
  }
};
}  // namespace

// Without a group table the combo stays empty. A failed query also empties it, so a partly read
// list is never offered.
void CdDevice::FillGroups() {
  group_->clear();
  if (!context_.groups) return;
  GroupRows sink(group_);
  if (!context_.groups->Query(&sink, u"DevGroup", u"bDel<>1", u"*", 1)) group_->clear();
}

// Adding takes only the group from the record. Editing fills the fields as well, cut to the
// lengths the edits accept, and takes over the stored family.
void CdDevice::LoadRecord() {
  if (!record_) return;
  if (!Adding()) {
    name_->setText(Q(record_->sName).left(kMaxName));
    ip_->setText(Q(record_->sIp).left(15));
    port_->setText(Q(record_->sPort).left(5));
    user_->setText(Q(record_->sLoginAcct).left(15));
    password_->setText(Q(record_->sLoginPwd).left(15));
    model_->setText(Q(record_->sModalName));
    family_ = record_->iIndHttpApiType;
  }
  const int g = group_->findData(record_->iIndDeviceGroup);
  // A group that is no longer in the list falls back to the first entry.
  group_->setCurrentIndex(g >= 0 ? g : 0);
}

// Address and login can be typed only while adding. When editing, a stored family that is known
// starts a read at once, so the dialog opens busy; an unknown one leaves the setting combos empty
// with a notice.
void CdDevice::ApplyMode() {
  const bool adding = Adding();
  for (QLineEdit* e : {ip_, port_, user_, password_}) e->setEnabled(adding);
  discovery_->setVisible(adding);
  getSettings_->setVisible(adding);
  advancedButton_->setVisible(!adding && page_.advanced != nullptr);
  EmptySettingCombos();
  if (adding) return;
  if (!IsKnownFamily(family_)) {
    strip_->ShowStringId(txt::kCameraSettingsUnrecognised, 0, kNoticeTicks);
    return;
  }
  ReadSettings(family_, /*thenEnable=*/true);
}

// Clearing a combo that has a selection emits currentIndexChanged, hence the flag. It ends as
// false rather than as it was before, so this must not be called in the middle of another fill.
void CdDevice::EmptySettingCombos() {
  updatingCombos_ = true;
  for (QComboBox* c : {codec_, resolution_, fps_, rateControl_, bitRate_, gop_, threeDnr_, flicker_, mirror_}) {
    c->clear();
    c->setEnabled(false);
  }
  updatingCombos_ = false;
}

void CdDevice::EnableSettingCombos(bool enable) {
  for (QComboBox* c : {codec_, resolution_, fps_, rateControl_, bitRate_, gop_, threeDnr_, flicker_, mirror_})
    c->setEnabled(enable);
  // Enabling all combos must not open the 3DNR choice for a camera that had none to offer, so its
  // state from the fill wins.
  if (enable) threeDnr_->setEnabled(threeDnrEnabledAtFill_);
}

// Null while the family is unknown or its settings have not been read, so callers test the result.
// A settings object left from an earlier family is not returned.
CCameraSettingBase* CdDevice::Active() const {
  if (family_ == kFamilyCgi) return ti_.get();
  if (IsJsonFamily(family_)) return gm_.get();
  return nullptr;
}

// The entry's string data is preferred to its caption, so a caption may differ from the value the
// camera is sent.
QString CdDevice::ComboValue(const QComboBox* combo) {
  const QVariant data = combo->currentData();
  if (data.typeId() == QMetaType::QString) return data.toString();
  return combo->currentText();
}

QString CdDevice::LabelText(int stringId) const { return Text(stringId); }

// Reads the edit fields and therefore belongs on the GUI thread. The workers below get the
// finished copy in their closures.
CameraLogin CdDevice::Login(int32_t family) const {
  CameraLogin login;
  login.host = U(ip_->text());
  login.user = U(user_->text());
  login.password = U(password_->text());
  login.port = port_->text().toInt();
  login.family = family;
  return login;
}

// ---------------------------------------------------------------- the worker

void CdDevice::SetBusy(bool busy) {
  busy_ = busy;
  // save_ sits outside body_ and has to be disabled separately.
  body_->setEnabled(!busy);
  save_->setEnabled(!busy);
  if (busy) {
    strip_->ShowStringId(txt::kPleaseWait, 0, kWaitTicks);
    setCursor(Qt::BusyCursor);
  } else {
    // Leaving the busy state wipes the strip, so a notice about the answer has to be shown after
    // this.
    strip_->ShowText(std::u16string(), 0, 0);
    unsetCursor();
  }
}

// Runs work on the worker thread with the controls locked, then runs then on the GUI thread. A
// request still under way is forgotten by the worker, and its then is not called.
void CdDevice::RunCameraWork(std::function<void(CameraHttpApiFacade&)> work, std::function<void()> then) {
  SetBusy(true);
  worker_.Run(std::move(work), [this, then = std::move(then)] {
    // Unlocked before then runs: a notice shown by then would otherwise be wiped, and then may
    // start the next request, which sets the busy state again.
    SetBusy(false);
    then();
  });
}

// ---------------------------------------------------------------- reading the camera

void CdDevice::ReadSettings(int32_t family, bool thenEnable) {
  // Both closures share the answer. The worker fills it and the GUI thread reads it only after the
  // work is over, so it needs no lock. A shared_ptr is used because std::function requires
  // copyable captures, which the unique_ptr members are not.
  struct Answer {
    HRESULT result = E_FAIL;
    std::unique_ptr<CCameraSetting_GM> gm;
    std::unique_ptr<CCameraSetting_Ti> ti;
  };
  auto answer = std::make_shared<Answer>();
  // Just one of the two objects is created, and the worker tells the family from that.
  if (family == kFamilyCgi) answer->ti = std::make_unique<CCameraSetting_Ti>();
  else answer->gm = std::make_unique<CCameraSetting_GM>();
  RunCameraWork(
      [answer, login = Login(family)](CameraHttpApiFacade& facade) {
        CCameraSettingBase* s = answer->ti ? static_cast<CCameraSettingBase*>(answer->ti.get()) : answer->gm.get();
        answer->result = facade.ReadCameraSettings(login, s);
      },
      [this, answer, family, thenEnable] {
        // Family and settings objects change together, and before OnSettingsRead, which reaches
        // them through Active(). One of the two pointers is null afterwards.
        family_ = family;
        gm_ = std::move(answer->gm);
        ti_ = std::move(answer->ti);
        OnSettingsRead(answer->result, thenEnable);
      });
}

// Sorts the result of a read. 0 and kErrNotOk both go on to fill the combos from the settings
// object; any other failure leaves them empty, shows why and returns.
void CdDevice::OnSettingsRead(HRESULT result, bool thenEnable) {
  const bool brandOld = context_.brand == 2 || context_.brand == 3;
  // The details window shows a JSON-family camera's settings: none read, no window.
  const bool read = gm_ && gm_->rec.valid;
  advancedButton_->setVisible(!Adding() && page_.advanced && read && result == 0 && context_.brand != 0 &&
                              context_.brand != 1);
  if (result == camapi::kErrNotOk) {
    if (brandOld) strip_->ShowStringId(txt::kUpdateCameraFirmware, 0, kNoticeTicks);
  } else if (result != 0) {
    ShowFailure(result, family_);
    // The camera may answer once the operator has seen to it: it can be asked again here.
    if (!Adding()) getSettings_->show();
    return;
  }
  // A retry button shown after an earlier failure has done its work.
  if (!Adding()) getSettings_->hide();
  FillSettingCombos();
  if (thenEnable) EnableSettingCombos(true);
  // The base for the comparison at save time. It is read back through Picks() once the combos are
  // filled, so an untouched form yields exactly the same strings.
  atFill_.picks = Picks();
}

void CdDevice::ShowFailure(HRESULT result, int32_t family) {
  // The family passed in matters for the text, because the port named in the notice depends on it.
  const CameraFailureNotice n = DescribeCameraFailure(result, Login(family));
  // It stays until the next question: the settings it left out say nothing by themselves.
  if (n.argument.empty()) strip_->ShowStringId(n.textId, 0, kWaitTicks);
  else strip_->ShowFormattedStringId(n.textId, n.argument, 0, kWaitTicks);
}

// Reads the stream combos in the words a save sends. Speed is whatever the bit rate combo holds, a
// bit rate or a quality.
CameraStreamPicks CdDevice::Picks() const {
  CameraStreamPicks p;
  p.codec = U(ComboValue(codec_));
  p.resolution = U(ComboValue(resolution_));
  p.rateControl = U(ComboValue(rateControl_));
  QString fpsText = fps_->currentText();
  if (family_ != kFamilyCgi) {
    // "30 fps" with anything after it is cut to "30". An empty combo gives "0".
    const int cut = fpsText.indexOf(QStringLiteral(" fps"));
    if (cut >= 0) fpsText = fpsText.left(cut);
    fpsText = QString::number(fpsText.toInt());
  } else {
    // The CGI family's entries may carry the number as data; the caption is read only when they do
    // not.
    fpsText = QString::number(fps_->currentData().isValid() ? fps_->currentData().toInt() : fpsText.toInt());
  }
  p.fps = U(fpsText);
  p.speed = U(ComboValue(bitRate_));
  return p;
}

// Fills the combos in the order of their dependence: the rate control follows from the codec, and
// frame rate and speed follow from the rate control and 3DNR, so they come last.
void CdDevice::FillSettingCombos() {
  CCameraSettingBase* s = Active();
  if (!s) return;
  updatingCombos_ = true;
  s->FillOptions(codec_, kSetCodec, 0);
  s->FillOptions(resolution_, kSetResolution, 0);
  s->FillOptions(threeDnr_, kSet3Dnr, 0);
  s->FillOptions(flicker_, kSetPowerLine, 0);
  s->FillOptions(mirror_, kSetMirror, 0);
  // Only the CGI family gets its frame rates here; for the JSON family RefillFrameRateAndBitRate
  // fills them, since they change with 3DNR.
  if (family_ == kFamilyCgi) s->FillOptions(fps_, kSetFrameRate, 0);
  // EmptySettingCombos left this combo disabled before the read, so its state here is the one
  // FillOptions gave it.
  threeDnrEnabledAtFill_ = threeDnr_->isEnabled() && threeDnr_->count() > 0;
  atFill_.threeDnr = threeDnr_->count() > 0 ? threeDnr_->currentIndex() : -1;
  FillRateControl();
  if (gm_ && family_ != kFamilyCgi) {
    const CameraSettingsRecord& r = gm_->rec;
    // A value beyond the list selects the last entry: 5 with three entries becomes 2. The inner
    // max keeps the upper bound at 0 for an empty combo, because clamp requires low <= high.
    flicker_->setCurrentIndex(std::clamp(r.image.flicker.value, 0, std::max(0, flicker_->count() - 1)));
    mirror_->setCurrentIndex(std::clamp(r.image.mirror.value, 0, std::max(0, mirror_->count() - 1)));
  }
  gop_->clear();
  for (int i = 1; i <= 60; ++i) gop_->addItem(QString::number(i));
  // The record holds the index, not the number shown: a stored 29 selects the entry "30".
  if (!Adding() && record_ && record_->iGop >= 0 && record_->iGop < gop_->count()) gop_->setCurrentIndex(record_->iGop);
  // Has to be set before the refill below, which selects the frame rate and speed from picked_.
  if (gm_) picked_ = gm_->rec.streams[0];
  updatingCombos_ = false;
  RefillFrameRateAndBitRate();
}

void CdDevice::FillRateControl() {
  // FillSettingCombos calls this with the flag already set, so the old value is restored instead
  // of clearing it.
  const bool wasUpdating = updatingCombos_;
  updatingCombos_ = true;
  // MJPEG gets a single fixed entry, VBR. OnCodecChanged recognises this list by its count of 1.
  if (ComboValue(codec_).compare(QStringLiteral("MJPEG"), Qt::CaseInsensitive) == 0) {
    rateControl_->clear();
    rateControl_->addItem(QStringLiteral("VBR"), QStringLiteral("VBR"));
    rateControl_->setCurrentIndex(0);
  } else if (CCameraSettingBase* s = Active()) {
    s->FillOptions(rateControl_, kSetRateControl, 0);
  }
  updatingCombos_ = wasUpdating;
}

// Rebuilds the lists that depend on the rate control and, for the JSON family, on 3DNR. Call
// KeepPicks first when the operator changed something, or the selection comes from older values in
// picked_.
void CdDevice::RefillFrameRateAndBitRate() {
  CCameraSettingBase* s = Active();
  if (!s) return;
  const bool wasUpdating = updatingCombos_;
  updatingCombos_ = true;
  const bool cbr = ComboValue(rateControl_).compare(QStringLiteral("CBR"), Qt::CaseInsensitive) == 0;
  bitRateLabel_->setText(Text(cbr ? txt::kBitRate : txt::kQuality));
  if (family_ == kFamilyCgi) {
    s->FillOptions(bitRate_, cbr ? kSetBitRate : kSetQuality, 0);
  } else if (gm_) {
    // The 3DNR state goes in before the two fills. Entry 0 is on; an empty combo counts as off.
    gm_->Set3DnrEnabled(threeDnr_->count() > 0 && threeDnr_->currentIndex() == 0 ? 1 : 0);
    gm_->FillFrameRateCombo(fps_, picked_);
    if (cbr) gm_->FillStringCombo(bitRate_, picked_.bitRate, kLimitedBitRate1, kLimitedBitRate2);
    else gm_->FillStringCombo(bitRate_, picked_.quality, kLimitedQuality1, kLimitedQuality2);
  }
  // Remembers which list the combo holds now. The rate control may change before the next refill,
  // so KeepPicks cannot ask that combo.
  bitRateShowsCbr_ = cbr;
  updatingCombos_ = wasUpdating;
}

// Saves the shown frame rate and speed to picked_ so that a refill can select them again. After a
// change from CBR to VBR the combo still holds, say, "4 M"; bitRateShowsCbr_ sends that to the bit
// rate and not to the quality, and going back to CBR finds it again.
void CdDevice::KeepPicks() {
  if (!gm_ || family_ == kFamilyCgi) return;
  if (fps_->currentData().isValid()) picked_.fps = fps_->currentData().toInt();
  if (bitRate_->currentIndex() >= 0) {
    StreamOption& option = bitRateShowsCbr_ ? picked_.bitRate : picked_.quality;
    text::CopyToField(option.current, U(ComboValue(bitRate_)));
  }
}

void CdDevice::OnCodecChanged() {
  KeepPicks();
  const bool mjpeg = ComboValue(codec_).compare(QStringLiteral("MJPEG"), Qt::CaseInsensitive) == 0;
  // The rate controls are refilled only when the codec moves to or from MJPEG, so a change between
  // two other codecs normally keeps the operator's choice.
  if ((mjpeg && rateControl_->count() != 1) || (!mjpeg && rateControl_->count() == 1)) FillRateControl();
  RefillFrameRateAndBitRate();
}

void CdDevice::On3DnrChanged() {
  if (!gm_) return;
  // The camera caps what it streams while 3DNR is on, and restarts once it is saved.
  if (threeDnr_->currentIndex() == 0) {
    CConvertNotify notice(pic::k3dnrNotice, QString(), 1, nullptr, nullptr, this);
    gui::ExecDialog(&notice);
  }
  KeepPicks();
  RefillFrameRateAndBitRate();
}

// ---------------------------------------------------------------- buttons

void CdDevice::Discovery() {
  if (busy_) return;
  if (context_.search) context_.search->Restart();   // without a search the list is empty
  CdDeviceList list(context_.search, this, &found_);
  // Nothing in the form has changed up to here, so cancelling the list leaves it as it was.
  if (list.Run() != IDOK) return;
  // The settings shown belong to the previous address. With the combos empty and the family
  // unknown, a save is refused until the new camera's settings are read.
  EmptySettingCombos();
  family_ = kFamilyUnknown;
  name_->setText(Q(found_.friendlyName).left(kMaxName));
  ip_->setText(Q(found_.host).left(15));
  port_->setText(QString::number(found_.port));
  model_->setText(Q(found_.modelName));
  // The login of the previous camera is not carried over to the one found.
  user_->clear();
  password_->clear();
  user_->setFocus();
}

void CdDevice::GetCameraSettings() {
  if (busy_) return;
  EmptySettingCombos();
  // A new camera's address may name another camera now; an edited one keeps its stored family.
  family_ = Adding() || !record_ ? kFamilyUnknown : record_->iIndHttpApiType;
  strip_->ShowText(std::u16string(), 0, 0);
  // Only the login fields are checked, because the stream combos were emptied just above.
  if (!Validate(false)) return;
  // CheckLogin sets family_ before it calls this, and the read then uses that family.
  CheckLogin([this] {
    if (!IsKnownFamily(family_)) {
      strip_->ShowStringId(txt::kCameraSettingsUnrecognised, 0, kNoticeTicks);
      return;
    }
    ReadSettings(family_, /*thenEnable=*/true);
  });
}

// A snapshot of the controls. Combos without a selection give -1, except the group, which gives 0.
CameraForm CdDevice::Form() const {
  CameraForm f;
  f.name = U(name_->text());
  f.ip = U(ip_->text());
  f.port = U(port_->text());
  f.user = U(user_->text());
  f.password = U(password_->text());
  f.model = U(model_->text());
  f.group = group_->currentIndex() >= 0 ? group_->currentData().toInt() : 0;
  f.gop = gop_->currentIndex();
  f.picks = Picks();
  f.flicker = flicker_->currentIndex();
  f.mirror = mirror_->currentIndex();
  f.threeDnr = threeDnr_->currentIndex();
  return f;
}

// Shows the notice for the first problem itself, so callers just stop on false. full adds the
// checks a save needs to those of a login.
bool CdDevice::Validate(bool full) {
  FormCheck check;
  check.full = full;
  check.family = family_;
  check.streamPicked = true;
  for (QComboBox* c : {codec_, resolution_, fps_, rateControl_, bitRate_})
    if (c->currentIndex() < 0) check.streamPicked = false;
  check.settingsShown = codec_->count() > 0;
  // When editing, mode_ tells the duplicate test which entry to leave out; -1 leaves out none.
  const int skip = Adding() ? -1 : mode_;
  const FormProblem p = CheckCameraForm(
      Form(), [&](const std::u16string& name) { return page_.duplicate && page_.duplicate(Q(name.c_str()), skip); },
      check);
  switch (p.kind) {
    case FormProblem::kNone:
      return true;
    case FormProblem::kEmpty:
      strip_->ShowFormattedStringId(txt::kFieldEmpty, U(Text(p.field)), 0, kNoticeTicks);
      break;
    case FormProblem::kDuplicate:
      strip_->ShowStringId(txt::kDataDuplicated, 0, kNoticeTicks);
      break;
    case FormProblem::kIncorrect:
      strip_->ShowFormattedStringId(txt::kFieldIncorrect, U(Text(p.field)), 0, kNoticeTicks);
      break;
    case FormProblem::kRange:
      strip_->ShowFormattedStringId3(txt::kFieldRange, U(Text(p.field)), p.low, p.high, kNoticeTicks);
      break;
    case FormProblem::kForbidden:
      CheckForbiddenChars(this, QString::fromStdU16String(p.text), p.set);  // its box names the character
      break;
    case FormProblem::kGetSettingsFirst:
      strip_->ShowFormattedStringId(txt::kClickToContinue, U(getSettings_->text()), 0, kNoticeTicks);
      break;
    case FormProblem::kUnrecognised:
      strip_->ShowStringId(txt::kCameraSettingsUnrecognised, 0, kNoticeTicks);
      break;
  }
  return false;
}

// Calls passed only when the camera belongs to a known family and accepted the login. In the other
// cases it shows why and the chain ends there.
void CdDevice::CheckLogin(std::function<void()> passed) {
  struct Answer {
    int32_t family = kFamilyUnknown;
    int32_t loginOk = 0;
    HRESULT why = E_FAIL;
  };
  auto answer = std::make_shared<Answer>();
  // Once a family is known (stored, or its settings read) the login is checked in that family:
  // detection tries the JSON family first and would log a CGI-family camera in with the wrong API.
  const int32_t known = IsKnownFamily(family_) ? family_ : kFamilyUnknown;
  RunCameraWork(
      [answer, login = Login(known)](CameraHttpApiFacade& facade) {
        if (login.family != kFamilyUnknown) {
          answer->family = login.family;
          answer->why = facade.TryLogin(login);
          answer->loginOk = answer->why == 0 ? 1 : 0;
        } else {
          answer->family = facade.DetectCameraType(login, &answer->loginOk, &answer->why);
        }
      },
      [this, answer, passed = std::move(passed)] {
        if (!IsKnownFamily(answer->family)) {
          strip_->ShowStringId(txt::kCameraSettingsUnrecognised, 0, kNoticeTicks);
          return;
        }
        if (!answer->loginOk) {
          // A camera that is not there, or answers in a way no camera does, is no wrong password.
          ShowFailure(answer->why, answer->family);
          return;
        }
        // Set before passed runs, because the steps that follow take the family from here.
        family_ = answer->family;
        passed();
      });
}

void CdDevice::Save() {
  // A second save is ignored while a request or the restart wait is running.
  if (busy_ || restartWait_.isActive()) return;
  if (!Validate(true)) return;
  CheckLogin([this] { SaveAfterLogin(); });
}

void CdDevice::SaveAfterLogin() {
  CCameraSettingBase* s = Active();
  if (!s || !record_) return;
  // Read once, so that the record and the requests are built from the same values.
  const CameraForm form = Form();
  FillCameraRecord(form, family_, found_.udn, context_.codecs, context_.rateControls, record_);
  const CameraSavePlan plan = PlanCameraSave(family_, form, atFill_, *s, gm_.get());
  if (plan.failed) {
    strip_->ShowStringId(txt::kTransactionFailed, 0, kNoticeTicks);
    return;
  }
  // The camera already has everything, so the dialog closes at once. An edit passes 0, which means
  // no notice to the owner.
  if (plan.requests.empty()) {
    Finish(Adding() ? static_cast<int32_t>(txt::kCameraAdded) : 0);
    return;
  }
  auto results = std::make_shared<std::vector<HRESULT>>();
  const bool major = plan.major;
  RunCameraWork(
      [results, login = Login(family_), requests = plan.requests](CameraHttpApiFacade& facade) {
        // A failure does not stop the loop: each request is sent, in the plan's order, and leaves
        // one result. An empty body is passed as null.
        for (const CameraRequest& q : requests)
          results->push_back(
              facade.SendRequest(login, q.path.c_str(), q.body.empty() ? nullptr : q.body.c_str(), q.async));
      },
      [this, results, major] { OnSendsDone(*results, major); });
}

// A single failed request keeps the dialog open, even if others went through.
void CdDevice::OnSendsDone(const std::vector<HRESULT>& results, bool major) {
  for (HRESULT r : results)
    if (r != 0) {
      // The camera kept its old settings: saying they were saved would be a lie.
      strip_->ShowStringId(txt::kTransactionFailed, 0, kNoticeTicks);
      return;
    }
  if (major) {
    // Shown again because SetBusy(false) has just cleared the strip. The whole dialog is disabled
    // this time, Cancel included, until the timer fires.
    strip_->ShowStringId(txt::kPleaseWait, 0, kWaitTicks);
    setEnabled(false);
    const int ms = family_ == kFamilyCgi ? kWaitCgiMs : kWaitJsonMs;
    // The factor shortens or stretches the wait; a scale of 0 still gives 1 ms, so FinishWait
    // always runs from the timer.
    restartWait_.start(std::max(1, static_cast<int>(ms * context_.waitScale)));
    return;
  }
  Finish(txt::kSettingSaved);
}

void CdDevice::FinishWait() {
  setEnabled(true);
  Finish(Adding() ? txt::kCameraAdded : txt::kSettingSaved);
}

// The owner gets its notice before the dialog closes with IDOK.
void CdDevice::Finish(int32_t ownerNotice) {
  restartWait_.stop();
  if (ownerNotice && page_.notice) page_.notice(ownerNotice);
  done(IDOK);
}

// ---------------------------------------------------------------- storing

HRESULT StoreCameraRecord(CDbSqlite_Device& table, CChlIdMgr* channels, CDeviceDataMgr& devices, DeviceRow& row,
                          bool adding) {
  // Computed again from the id, so the stored key fits it however the row was filled.
  row.uniqKey = HashUniqueId(row.sUniqID);
  if (!adding) {
    // The other parts hear of the change only after the table has taken it.
    if (!table.Update(row)) return E_FAIL;
    return devices.HandleDeviceEvent(nullptr, kDevUpdated, static_cast<uint64_t>(row.iInd), 0, 0);
  }
  // Without a channel manager the row is stored with -1. With one, a negative answer ends the add
  // before anything is inserted.
  const int32_t channel = channels ? channels->AllocateChannelId() : -1;
  if (channels && channel < 0) return E_FAIL;
  row.iChlId = channel;
  const int32_t id = table.Insert(row);
  if (id < 0) return E_FAIL;
  // The table's new id goes back to the caller in the row.
  row.iInd = id;
  // Marked as used only after the insert succeeded, so a failed one returns without this call.
  if (channels) channels->SetUsed(channel, 1);
  // The result is that of the event alone; the row is in the table by now, even if this is a
  // failure.
  return devices.HandleDeviceEvent(nullptr, kDevAdded, static_cast<uint64_t>(id), 0, 0);
}
