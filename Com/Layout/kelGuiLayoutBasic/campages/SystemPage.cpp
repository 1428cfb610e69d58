/*
 * Builds the System page's three groups and the reboot button, and ties each control to the page's
 * model. Edits go from the widgets' signals straight into the model's fields, so the Apply
 * handlers pass nothing along; data comes the other way in Refresh, which fills the widgets with
 * their signals blocked. The clock shown is the camera's last read time, counted on by a
 * one-second timer that first starts in Refresh. File choices go through a browse dialog and are
 * only remembered until the matching button sends them.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/SystemPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"
#include "res/text_ids.h"

using namespace campages;

namespace {

// The path is a label, not an edit, so it can only come from a browse dialog. It starts without
// text; Refresh fills the firmware one and the Select handlers replace either.
QLabel* FileField(QWidget* parent, int id) {
  QLabel* l = MakeLabel(parent, id, 0);
  l->setFrameShape(QFrame::StyledPanel);
  l->setFrameShadow(QFrame::Sunken);
  l->setMinimumWidth(360);
  l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  return l;
}

// A DateTime never filled in has year, month and day 0, which Qt takes as an invalid date; the
// result is then invalid too and ShowClock shows nothing.
QDateTime ToQt(const SystemModel::DateTime& t) {
  return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}
}  // namespace

CpCamSet_System::CpCamSet_System(CameraPageHost& host, QWidget* parent) : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  Build();
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, [this] {
    // The camera is not asked again here: 2024/02/29 23:59:59 becomes 2024/03/01 00:00:00 by
    // calendar arithmetic. Adding to an invalid time leaves it invalid, so an empty clock stays
    // empty.
    cameraClock_ = cameraClock_.addSecs(1);
    ShowClock();
  });
}

void CpCamSet_System::Build() {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(16, 12, 16, 12);
  page->setSpacing(12);

  // Date and time.
  QGroupBox* timeGroup = MakeGroup(this, 0, txt::kCamDateAndTime);
  auto* g = new QGridLayout(timeGroup);
  g->setColumnStretch(2, 1);
  clock_ = MakeLabel(timeGroup, kClock, 0);
  modeList_ = MakeCombo(timeGroup, kModeList);
  // One catalogue text holds both names, separated by ';'. Their order must be that of
  // SystemModel::Mode (NTP at 0, manual at 1) in each language, because the list's index is stored
  // as the mode.
  for (const QString& m : QStr(txt::kCamTimeModes).split(';')) modeList_->addItem(m);
  zoneList_ = MakeCombo(timeGroup, kZoneList);
  zoneList_->setMinimumWidth(360);
  ntpServer_ = new QLineEdit(timeGroup);
  ntpServer_->setObjectName(DlgItemName(kNtpServer));
  ntpServer_->setMaxLength(255);
  date_ = new QDateEdit(timeGroup);
  date_->setObjectName(DlgItemName(kDate));
  date_->setDisplayFormat("yyyy/MM/dd");
  date_->setCalendarPopup(true);
  time_ = new QTimeEdit(timeGroup);
  time_->setObjectName(DlgItemName(kTime));
  time_->setDisplayFormat("HH:mm:ss");
  syncPc_ = MakeButton(timeGroup, kSyncPc, txt::kCamSyncWithPc);
  daylight_ = MakeCheck(timeGroup, kDaylight, txt::kCamDaylightSaving);
  QPushButton* applyTime = MakeButton(timeGroup, kApplyTime, txt::kCamApply);
  // Label and field are kept as pairs so that LayOutMode can show or hide a whole row; a field
  // hidden alone would leave its label behind.
  dateRow_[0] = MakeLabel(timeGroup, 404, txt::kCamDate);
  dateRow_[1] = date_;
  timeRow_[0] = MakeLabel(timeGroup, 405, txt::kCamTime);
  timeRow_[1] = time_;
  ntpRow_[0] = MakeLabel(timeGroup, 389, txt::kCamNtpServer);
  ntpRow_[1] = ntpServer_;
  g->addWidget(MakeLabel(timeGroup, 383, txt::kCamCurrentDateTime), 0, 0);
  g->addWidget(clock_, 0, 1, 1, 2);
  g->addWidget(MakeLabel(timeGroup, 385, txt::kCamTimeSetup), 1, 0);
  g->addWidget(modeList_, 1, 1);
  g->addWidget(dateRow_[0], 2, 0);
  g->addWidget(date_, 2, 1);
  g->addWidget(timeRow_[0], 3, 0);
  g->addWidget(time_, 3, 1);
  g->addWidget(syncPc_, 3, 2, Qt::AlignLeft);
  g->addWidget(MakeLabel(timeGroup, 387, txt::kCamTimeZone), 4, 0);
  g->addWidget(zoneList_, 4, 1, 1, 2, Qt::AlignLeft);
  g->addWidget(ntpRow_[0], 5, 0);
  g->addWidget(ntpServer_, 5, 1);
  g->addWidget(daylight_, 6, 0, 1, 3);
  g->addWidget(applyTime, 7, 2, Qt::AlignRight);
  page->addWidget(timeGroup);

  // Firmware.
  firmware_ = MakeGroup(this, kFirmwareGroup, 0);
  auto* f = new QGridLayout(firmware_);
  firmwareFile_ = FileField(firmware_, kFirmwareFile);
  autoCheck_ = MakeCheck(firmware_, kAutoCheck, txt::kCamAutoCheck);
  f->addWidget(firmwareFile_, 0, 0);
  f->addWidget(MakeButton(firmware_, kSelectFirmware, txt::kSelectEllipsis), 0, 1);
  f->addWidget(autoCheck_, 1, 0);
  applyFirmware_ = MakeButton(firmware_, kApplyFirmware, txt::kCamApply);
  f->addWidget(applyFirmware_, 1, 1);
  page->addWidget(firmware_);

  // Configuration.
  QGroupBox* config = MakeGroup(this, 0, txt::kCamConfigBackup);
  auto* c = new QGridLayout(config);
  configFile_ = FileField(config, kConfigFile);
  c->addWidget(MakeButton(config, kBackup, txt::kCamBackup), 0, 0, Qt::AlignLeft);
  c->addWidget(configFile_, 1, 0);
  c->addWidget(MakeButton(config, kSelectConfig, txt::kSelectEllipsis), 1, 1);
  c->addWidget(MakeButton(config, kUpload, txt::kCamUpload), 1, 2);
  page->addWidget(config);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(MakeButton(this, kReboot, txt::kCamReboot));
  bottom->addStretch();
  page->addLayout(bottom);
  page->addStretch();

  // Finds a button by the object name made from its id, which spares a member for each one. It
  // works only once the buttons exist, so the connections stay below the layout code.
  auto button = [this](int id) { return findChild<QPushButton*>(DlgItemName(id)); };
  // Connected after the lists are filled: adding the first item already changes the current index,
  // and that must not count as the operator's choice.
  connect(modeList_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i == model_.mode) return;
    model_.mode = i;
    LayOutMode();
  });
  connect(zoneList_, &QComboBox::currentIndexChanged, this, [this] { model_.zoneId = SelectedValue(zoneList_); });
  // textEdited fires for typing only, not for setText, so a text set by the program is not taken
  // for an edit.
  connect(ntpServer_, &QLineEdit::textEdited, this,
          [this](const QString& t) { model_.ntpServer = t.toStdU16String(); });
  connect(date_, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    model_.picked.year = d.year(), model_.picked.month = d.month(), model_.picked.day = d.day();
  });
  connect(time_, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
    model_.picked.hour = t.hour(), model_.picked.minute = t.minute(), model_.picked.second = t.second();
  });
  connect(daylight_, &QCheckBox::toggled, this, [this](bool on) { model_.daylightSaving = on; });
  // Switching the check back to what it was must disable Apply again, so the button's state is
  // worked out anew at each toggle.
  connect(autoCheck_, &QCheckBox::toggled, this, [this](bool on) {
    model_.autoCheck = on;
    EnableFirmwareApply();
  });
  connect(syncPc_, &QPushButton::clicked, this, [this] { model_.SyncWithPc(); });
  connect(button(kApplyTime), &QPushButton::clicked, this, [this] { model_.ApplyTime(); });
  connect(button(kSelectFirmware), &QPushButton::clicked, this, [this] { SelectFirmware(); });
  connect(applyFirmware_, &QPushButton::clicked, this, [this] { model_.ApplyFirmware(); });
  connect(button(kBackup), &QPushButton::clicked, this, [this] { Backup(); });
  connect(button(kSelectConfig), &QPushButton::clicked, this, [this] { SelectConfig(); });
  connect(button(kUpload), &QPushButton::clicked, this, [this] { model_.Restore(); });
  connect(button(kReboot), &QPushButton::clicked, this, [this] { model_.Reboot(); });
  LayOutMode();
}

void CpCamSet_System::LayOutMode() {
  // NTP: the zone and the server; manual: the date, the time (with "Synchronize with PC") and the zone.
  const bool manual = model_.mode == SystemModel::kManual;
  // The cast gives the list one element type, QWidget*, which the loop over a braced list needs.
  for (QWidget* w : {dateRow_[0], dateRow_[1], timeRow_[0], timeRow_[1], static_cast<QWidget*>(syncPc_)})
    w->setVisible(manual);
  for (QWidget* w : ntpRow_) w->setVisible(!manual);
}

// Shows the model's state. Because m refers to the live model and not to a copy, anything that
// writes to the model halfway through would change the values still to be shown.
void CpCamSet_System::Refresh() {
  const SystemModel& m = model_;
  firmware_->setTitle(QString::fromStdU16String(FormatCatalogueText(Str(txt::kCamFirmwareGroup), {m.firmwareVersion})));
  firmwareFile_->setText(m.firmwarePath.empty() ? QStringLiteral(" ") : QString::fromStdU16String(m.firmwarePath));
  {
    // Without the blockers, clear() would report index -1 and the handler would overwrite zoneId
    // before SelectValue reads it; likewise setDate would write into picked.
    const QSignalBlocker a(zoneList_), b(modeList_), c(ntpServer_), d(date_), e(time_), f(daylight_), h(autoCheck_);
    zoneList_->clear();
    for (const SystemModel::Zone& z : m.zones) zoneList_->addItem(QString::fromStdU16String(z.name), z.id);
    SelectValue(zoneList_, m.zoneId);
    // Read back so that the model holds the zone the list really has selected, also when the
    // camera's id is not among the zones. The blocked signal would not do this.
    model_.zoneId = SelectedValue(zoneList_);
    modeList_->setCurrentIndex(m.mode == SystemModel::kManual ? 1 : 0);
    modeList_->setEnabled(m.modeEditable);
    ntpServer_->setText(QString::fromStdU16String(m.ntpServer));
    // Both pickers are set from one converted value. An invalid date is ignored by setDate, which
    // leaves the date picker as it was.
    const QDateTime picked = ToQt(m.picked);
    date_->setDate(picked.date());
    time_->setTime(picked.time());
    daylight_->setChecked(m.daylightSaving);
    autoCheck_->setChecked(m.autoCheck);
  }
  // The blocked check box and mode list did not run their handlers, so what depends on them is
  // brought up to date here.
  EnableFirmwareApply();
  LayOutMode();
  cameraClock_ = ToQt(m.cameraTime);
  ShowClock();
  // Starting a running timer restarts its interval, so the newly read time stands for a full
  // second before the first tick.
  tick_.start();
}

void CpCamSet_System::ShowClock() {
  clock_->setText(cameraClock_.isValid() ? cameraClock_.toString("yyyy/MM/dd HH:mm:ss") : QString());
}

void CpCamSet_System::SelectFirmware() {
  std::u16string path;
  // A false return leaves the earlier choice and its label as they were. Nothing is sent here; the
  // upload waits for Apply.
  if (!playback::BrowseForFile(this, path, {{QStr(txt::kCamAllFiles), "*"}}, false)) return;
  model_.firmwarePath = path;
  firmwareFile_->setText(QString::fromStdU16String(path));
  EnableFirmwareApply();
}

// Must be called after whatever can change the model's answer: the check toggled, a file chosen,
// or a Refresh.
void CpCamSet_System::EnableFirmwareApply() { applyFirmware_->setEnabled(model_.FirmwareApplyHasWork()); }

namespace {
// With the extension "bin" the first filter's pattern is "*.bin", and the same extension is put
// into its description. The second filter lets a file with another name be picked.
std::vector<playback::FileFilter> ConfigFilters() {
  const QString ext = QString::fromStdU16String(SystemModel::kConfigExtension);
  return {{QString::fromStdU16String(FormatCatalogueText(Str(txt::kCamConfigFilter), {ext.toStdU16String()})), "*." + ext},
          {QStr(txt::kCamAllFiles), "*"}};
}
}  // namespace

// Only remembers the path for the Upload button, which calls the model's Restore.
void CpCamSet_System::SelectConfig() {
  std::u16string path;
  if (!playback::BrowseForFile(this, path, ConfigFilters(), false)) return;
  model_.configPath = path;
  configFile_->setText(QString::fromStdU16String(path));
}

// Does nothing until the page has loaded, not even open the dialog. The path goes in as the
// proposed name and comes out as the operator's choice; the last argument is true here alone,
// where the file is written and not read.
void CpCamSet_System::Backup() {
  if (!model_.Loaded()) return;
  std::u16string path = model_.DefaultConfigName();
  if (!playback::BrowseForFile(this, path, ConfigFilters(), true)) return;
  model_.Backup(path);
}
