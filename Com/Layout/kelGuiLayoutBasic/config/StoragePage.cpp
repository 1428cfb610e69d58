/*
 * Runs a configuration page that edits recording storage settings, with a live gauge of the
 * recording drive. Pure rules in storage_plan decide the choices, limits and save steps;
 * StoragePageModel applies them to stored and edited values; the widget class moves values between
 * controls and model. Loading fills the model first and the controls after it, and control signals
 * then write edits back. Drive access runs on two workers, one for the repeating gauge and one for
 * the check before a save, and their results come back to the page. A save checks first, asks
 * second and stores last.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/StoragePage.h"

#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "Com/Layout/kelGuiLayoutBasic/config/PageParts.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/StorageSpace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"

namespace {
using layout::Text;

}  // namespace

// ---------------------------------------------------------------- the rules

namespace storage_plan {

// Builds the list from highest to lowest. Both bounds are strict and add up: 1.5 TiB available
// plus 0.7 TiB recorded is 2.2 TiB, giving 95, 90, 80, 70, 60, 50, while exactly 1 TiB gives just
// the last four. ShowReading compares two such lists to see whether the combo box needs refilling.
std::vector<int32_t> PercentChoices(uint64_t available, int64_t recorded) {
  // Recorded bytes count as room because overwriting can reuse them. A negative count is taken as
  // 0; cast to unsigned as it is, it would become a huge number.
  const uint64_t room = available + static_cast<uint64_t>(std::max<int64_t>(recorded, 0));
  std::vector<int32_t> out;
  if (room > (uint64_t(1) << 41)) out.push_back(95);
  if (room > (uint64_t(1) << 40)) out.push_back(90);
  for (int32_t p : {80, 70, 60, 50}) out.push_back(p);
  return out;
}

// Shifting by 30 drops the fraction, so one byte less than 500 GiB reads as 499GB and the gauge
// does not overstate the free space.
std::u16string DriveText(uint64_t available, uint64_t total) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lluGB / %lluGB", static_cast<unsigned long long>(available >> 30),
                static_cast<unsigned long long>(total >> 30));
  return text::Utf8ToUtf16(buf);
}

std::u16string RecordedText(int64_t recorded) {
  char buf[32];
  // Adding a quarter GiB before the shift moves the rounding point to three quarters: 10.8 GiB
  // shows as 11GB, 10.7 GiB as 10GB. A negative count shows as 0GB.
  std::snprintf(buf, sizeof buf, "%lldGB", static_cast<long long>((std::max<int64_t>(recorded, 0) + kQuarterGiB) >> 30));
  return text::Utf8ToUtf16(buf);
}

// Validates in two stages: the characters first, then the value against the room on the drive.
// Empty text passes the digit loop with size 0 and so fails the range test. SizeBeyondDrive reuses
// this check for the stored size, and Apply for the typed one.
SizeCheck CheckSize(const std::u16string& text, int64_t recorded, uint64_t available) {
  SizeCheck c;
  int64_t size = 0;
  for (char16_t ch : text) {
    // Signs, spaces and decimal points are refused too. This return leaves size and limit at 0,
    // since no number was read.
    if (ch < u'0' || ch > u'9') {
      c.message = txt::kDigitsOnly;
      return c;
    }
    // Saturates at INT32_MAX on each digit, so a long run of digits cannot overflow the 64-bit
    // product and the result still fits the int32_t field.
    size = std::min<int64_t>(size * 10 + (ch - u'0'), INT32_MAX);
  }
  const uint64_t room = static_cast<uint64_t>(std::max<int64_t>(recorded, 0)) + available;
  // The comparison guards the unsigned subtraction, which would wrap for a room below 256 MiB.
  // With 100 GiB of room the limit is 99, with 100.25 GiB it is 100. Below 1.25 GiB of room the
  // limit is 0 and no size passes.
  c.limit = room > kQuarterGiB ? static_cast<int64_t>((room - kQuarterGiB) >> 30) : 0;
  c.size = static_cast<int32_t>(size);
  if (size < 1 || size > c.limit) c.message = txt::kMaxRecordSizeRange;
  return c;
}

// Compares what is stored with what the page wants, without touching the host. Apply carries the
// steps out in the order of the fields.
SaveSteps PlanSave(const StorageSettings& stored, const StorageSettings& page) {
  SaveSteps s;
  s.snapshotAsk = page.snapshotAsk != stored.snapshotAsk;
  // Set even when neither folder changed; Apply then passes both folders to the host.
  s.folders = true;
  s.maxSize = page.maxRecSize != stored.maxRecSize;
  s.percent = page.percent != stored.percent;
  // The running archive is the old folder's until the restart: a new bound applied to it now
  // would sweep recordings the question promised stay. The new folder takes it at the start.
  s.recordingFolder = page.recordingFolder != stored.recordingFolder;
  // The sweeping size depends on both the size and the percentage, so a change of either one calls
  // for it.
  s.sweepingSize = (s.maxSize || s.percent) && !s.recordingFolder;
  s.overwrite = page.overwrite != stored.overwrite;
  return s;
}

}  // namespace storage_plan

// ---------------------------------------------------------------- the model

const StorageSettings& StoragePageModel::Load() {
  loaded_ = host_ ? host_->Stored() : StorageSettings{};
  values_ = loaded_;
  sizeText_ = text::Utf8ToUtf16(std::to_string(loaded_.maxRecSize));
  return loaded_;
}

// Combines the edited values with the size text. It does not validate: text that is no number
// becomes 0 here, and Apply replaces that field with the size from CheckSize.
StorageSettings StoragePageModel::Wanted() const {
  StorageSettings s = values_;
  s.maxRecSize = QString::fromStdU16String(sizeText_).toInt();
  // The list has no entry for a stored percentage it does not offer at the moment, so -1 falls
  // back to the stored one. Saving then leaves it unchanged instead of storing -1.
  if (s.percent < 0) s.percent = host_ ? host_->Stored().percent : loaded_.percent;
  return s;
}

// The size is compared as text. Compared as a number, letters typed over a stored 0 would also
// read as 0 and the edit would go unnoticed. As a result "0100" counts as a change from "100".
bool StoragePageModel::IsDirty() const {
  const StorageSettings s = Wanted();
  return s.recordingFolder != loaded_.recordingFolder || s.exportFolder != loaded_.exportFolder ||
         s.snapshotFolder != loaded_.snapshotFolder || s.snapshotAsk != loaded_.snapshotAsk ||
         sizeText_ != text::Utf8ToUtf16(std::to_string(loaded_.maxRecSize)) || s.percent != loaded_.percent ||
         s.overwrite != loaded_.overwrite;
}

// Asks the host for the folder in use now, not loaded_, which may be older. Without a host the
// answer is false.
bool StoragePageModel::NewFolder() const {
  return host_ && values_.recordingFolder != host_->Stored().recordingFolder;
}

QString StoragePageModel::SizeBeyondDrive(const DriveReading& reading) const {
  if (!reading.known || !host_) return {};
  const StorageSettings stored = host_->Stored();
  // The reading belongs to the folder picked on the page. Once that differs from the stored one,
  // it says nothing about the stored size.
  if (values_.recordingFolder != stored.recordingFolder) return {};
  const storage_plan::SizeCheck size = storage_plan::CheckSize(
      text::Utf8ToUtf16(std::to_string(stored.maxRecSize)), reading.recorded, reading.available);
  // A stored size below 1 would fail the same range check without being too large for the drive,
  // so it is left out. For example, 500 stored with 100 GiB recorded and 300 GiB available gives
  // the limit 399 and a message.
  if (size.message != txt::kMaxRecordSizeRange || stored.maxRecSize < 1) return {};
  QString message = Text(txt::kMaxRecordSizeRange);
  message.replace(QStringLiteral("%d"), QString::number(size.limit));
  return message;
}

// Every refusal returns before the first Set call, so a failed check or a declined question leaves
// the stored settings as they were. Without a host the result is empty: no error and no notice.
StorageApplied StoragePageModel::Apply(const DriveReading& checked, const ConfirmMove& confirm) {
  StorageApplied out;
  if (!host_) return out;
  StorageSettings page = Wanted();
  const StorageSettings stored = host_->Stored();
  const bool newFolder = page.recordingFolder != stored.recordingFolder;
  // A folder already in use is not refused here; its reading was taken without a write test.
  if (newFolder && !storage_space::TakesRecordings(checked)) {
    out.error = txt::kFolderNotWritable;
    out.message = Text(txt::kFolderNotWritable);
    out.message.replace(QStringLiteral("%s"), QString::fromStdU16String(page.recordingFolder));
    return out;
  }
  const storage_plan::SizeCheck size = storage_plan::CheckSize(sizeText_, checked.recorded, checked.available);
  if (size.message != 0) {
    out.error = size.message;
    out.message = Text(size.message);
    // Filled in for both messages; a text without the placeholder stays as it is.
    out.message.replace(QStringLiteral("%d"), QString::number(size.limit));
    return out;
  }
  page.maxRecSize = size.size;
  // Asked after the checks, so the operator does not agree to a move that is then refused. An
  // empty confirm function counts as a no.
  if (newFolder &&
      !(confirm && confirm(folder_question::Question(stored.recordingFolder, page.recordingFolder, checked.contents)))) {
    out.declined = true;
    return out;
  }
  // Planned from the stored values read at the top, before the setters below can change what
  // Stored() returns.
  const storage_plan::SaveSteps steps = storage_plan::PlanSave(stored, page);
  if (steps.snapshotAsk) host_->SetSnapshotAsk(page.snapshotAsk);
  if (steps.folders) {
    host_->SetExportFolder(page.exportFolder);
    host_->SetSnapshotFolder(page.snapshotFolder);
  }
  if (steps.maxSize) {
    host_->SetMaxRecSize(page.maxRecSize);
    const std::string file = text::Utf16ToUtf8(page.recordingFolder) + "/max_size";
    // A failed write is traced and does not stop the save: the size has already gone to the host,
    // and the remaining steps still run.
    if (!storage_space::WriteSizeFile(file, page.maxRecSize))
      TRELO_TRACE(trace::kWarn, "%s could not be written", file.c_str());
  }
  if (steps.percent) host_->SetOverwritePercent(page.percent);
  if (steps.sweepingSize) host_->ChangeSweepingSize(page.maxRecSize, page.percent);
  if (steps.overwrite) host_->SetOverwrite(page.overwrite);
  // Last because it restarts the program; a setting stored after it could be lost.
  if (steps.recordingFolder) host_->SetStorageFolder(page.recordingFolder);
  // What was stored becomes the new reference, so IsDirty turns false. The size text is rewritten
  // from the number, which drops leading zeros.
  loaded_ = page;
  values_ = page;
  sizeText_ = text::Utf8ToUtf16(std::to_string(page.maxRecSize));
  out.notice = txt::kDataSaved;
  out.restarts = steps.recordingFolder;
  return out;
}

// ---------------------------------------------------------------- the page

CpConfigSysVideo::CpConfigSysVideo(CdConfig* window, IStorageHost* host)
    : ConfigPage(window, kPageId), host_(host), model_(host) {
  const QString dim = QColor::fromRgba(gui::theme::kTextDim).name();
  ApplyPageLook(this);
  // A folder reads as a field that only its button changes.
  setStyleSheet(styleSheet() +
                QString(" QLabel[folder=\"true\"] { background: %1; border: 1px solid %2; padding: 0 6px; }")
                    .arg(QColor::fromRgba(gui::theme::kField).name(), QColor::fromRgba(gui::theme::kFrame).name()));
  if (window) setGeometry(window->PageArea());

  struct BoxSpec {
    int id;
    UINT text;
  } const boxes[] = {{kRecordBox, txt::kVideoRecord}, {kExportBox, txt::kVideoExport}, {kPlaybackBox, txt::kPlaybackFolder}, {kSnapshotBox, txt::kSnapshot}};
  // The boxes are created before the controls they frame: later siblings stack on top in Qt, so
  // the controls stay visible and clickable.
  for (int i = 0; i < 4; ++i) {
    boxes_[i] = new QGroupBox(Text(boxes[i].text), this);
    boxes_[i]->setObjectName(DlgItemName(boxes[i].id));
  }
  boxes_[3]->hide();  // the snapshot folder is the playback box's

  // Index of the next free entry in pickLook_, which has room for the three folder rows made
  // below. A fourth row needs a larger array.
  int looks = 0;
  const auto folderRow = [this, &looks](int labelId, UINT labelText, int folderId, int pickId) {
    Label(labelId, labelText);
    auto* folder = new PathLabel(this);
    folder->setObjectName(DlgItemName(folderId));
    folder->setProperty("folder", true);
    auto* pick = new QPushButton(Text(txt::kSelectEllipsis), this);
    pick->setObjectName(DlgItemName(pickId));
    pick->setCursor(Qt::PointingHandCursor);
    pickLook_[looks++].SubclassWindow(pick);
    // The row's own label is captured, and Pick tells by that pointer which setting to change.
    connect(pick, &QPushButton::clicked, this, [this, folder] { Pick(folder); });
    return folder;
  };
  recordingFolder_ = folderRow(kFolderLabel, txt::kFolder, kFolder, kPickFolder);
  Label(kSizeLabel, txt::kMaxFolderSize);
  size_ = new QLineEdit(this);
  size_->setObjectName(DlgItemName(kSize));
  // Nine digits stay below INT32_MAX, so the integer conversion in Wanted cannot overflow on typed
  // text.
  size_->setMaxLength(9);
  Label(kGb, txt::kGigabytes);
  Label(kRecordedLabel, txt::kRecordedLabel);
  recorded_ = static_cast<QLabel*>(Label(kRecorded, 0));
  Label(kCurrentLabel, txt::kCurrentLabel);
  current_ = static_cast<QLabel*>(Label(kCurrent, 0));
  static_cast<QLabel*>(Label(kCurrentNote, txt::kAvailableOfTotal))->setStyleSheet(QString("color: %1;").arg(dim));
  overwrite_ = new QCheckBox(Text(txt::kStartOverwritingAt), this);
  overwrite_->setObjectName(DlgItemName(kOverwrite));
  percent_ = new CComboBoxSP(this, CBS_DROPDOWNLIST);
  percent_->setObjectName(DlgItemName(kPercent));
  Label(kPercentNote, txt::kOfMaxFolderSize);
  auto* network = static_cast<QLabel*>(Label(kNetworkNote, txt::kNetworkFolderStaticIp));
  network->setStyleSheet(QString("color: %1;").arg(dim));
  network->setWordWrap(true);
  exportFolder_ = folderRow(kExportLabel, txt::kFolder, kExport, kPickExport);
  snapshotFolder_ = folderRow(kSnapshotLabel, txt::kSnapshot, kSnapshot, kPickSnapshot);
  snapshotAsk_ = new QCheckBox(Text(txt::kAskSnapshotPlace), this);
  snapshotAsk_->setObjectName(DlgItemName(kSnapshotAsk));
  auto* restart = static_cast<QLabel*>(Label(kRestartNote, txt::kRestartAfterChanges));
  restart->setStyleSheet(QString("color: %1;").arg(QColor::fromRgba(gui::theme::kWarn).name()));
  restart->setAlignment(Qt::AlignCenter);

  save_ = new QPushButton(this);
  save_->setObjectName(DlgItemName(kSave));
  save_->setCursor(Qt::PointingHandCursor);
  savePicture_.SubclassDlgItem(this, pic::kSaveButton, kSave, gui::ColorrefFromArgb(gui::theme::kGround));
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  busy_ = static_cast<QLabel*>(Label(kBusy, 0));
  busy_->setStyleSheet(QString("color: %1;").arg(dim));

  // Each control's value goes to the model as it changes.
  connect(size_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.SizeText() = t.toStdU16String(); });
  connect(overwrite_, &QCheckBox::toggled, this, [this](bool on) { model_.Values().overwrite = on ? 1 : 0; });
  connect(snapshotAsk_, &QCheckBox::toggled, this, [this](bool on) { model_.Values().snapshotAsk = on ? 1 : 0; });
  connect(percent_, &CComboBoxSP::Notified, this, [this](unsigned) { model_.Values().percent = SelectedPercent(); });

  FillPercentages(80);
  gauge_ = new QTimer(this);
  gauge_->setInterval(kGaugeMs);
  connect(gauge_, &QTimer::timeout, this, [this] { Measure(); });
  // The dialog works on a copy of the start folder, and a cancelled one gives an empty string,
  // which Pick takes as no choice.
  pickFolder = [this](const std::u16string& start) {
    std::u16string folder = start;
    return playback::BrowseForFolder(this, folder) ? folder : std::u16string();
  };
  // Places the controls now that they all exist. The event argument is not used, so null is fine
  // here and in ShowReading.
  resizeEvent(nullptr);
}

// The workers' callbacks use the page's labels and model, so both are told to forget their work
// before the members are destroyed.
CpConfigSysVideo::~CpConfigSysVideo() {
  measuring_.Forget();
  checking_.Forget();
}

// Creates a plain QLabel, which is what makes the callers' static_cast to QLabel valid. A text id
// of 0 gives an empty label to be filled later.
QWidget* CpConfigSysVideo::Label(int id, UINT text) {
  auto* label = new QLabel(text ? Text(text) : QString(), this);
  label->setObjectName(DlgItemName(id));
  return label;
}

// Lays the page out from top to bottom with y as the running position; each box is sized after its
// rows, when its height is known. It also runs after each accepted reading, since the gauge texts
// change width.
void CpConfigSysVideo::resizeEvent(QResizeEvent*) {
  // A resize can arrive while the constructor is still building; save_ is the marker that the
  // controls used below exist.
  if (!save_) return;
  const int w = width(), margin = 16, inner = margin + 14, row = 34, fieldH = 28;
  const auto child = [this](int id) { return findChild<QWidget*>(DlgItemName(id), Qt::FindDirectChildrenOnly); };
  // Centres a control in a field-high row and returns its right edge, so the next one can follow
  // it. A width of 0 keeps the control's own width. A control 20 high lands 4 below y.
  const auto place = [&](int id, int x, int y, int width) {
    QWidget* c = child(id);
    if (!c) return x;
    c->adjustSize();
    c->setGeometry(x, y + (fieldH - c->height()) / 2, width > 0 ? width : c->width(), c->height());
    return c->x() + c->width();
  };
  // Every box's first column is as wide as its widest label.
  int labelWidth = 0;
  for (int id : {kFolderLabel, kSizeLabel, kRecordedLabel, kCurrentLabel, kExportLabel, kSnapshotLabel}) {
    child(id)->adjustSize();
    labelWidth = std::max(labelWidth, child(id)->width());
  }
  const int valueX = inner + labelWidth + 12;
  const int pickWidth = 110;
  const auto folderRow = [&](int labelId, int folderId, int pickId, int y) {
    place(labelId, inner, y, labelWidth);
    // The folder field takes what the fixed parts leave. With w 600 and labels 100 wide, valueX is
    // 142, the field is 308 wide and ends at 450, and the button covers 460 to 570.
    child(folderId)->setGeometry(valueX, y, w - valueX - inner - pickWidth - 10, fieldH);
    child(pickId)->setGeometry(w - inner - pickWidth, y, pickWidth, fieldH);
  };

  int y = 12;
  const int recordTop = y;
  y += 26;
  folderRow(kFolderLabel, kFolder, kPickFolder, y);
  y += row;
  place(kSizeLabel, inner, y, labelWidth);
  size_->setGeometry(valueX, y, 90, fieldH);
  place(kGb, valueX + 96, y, 0);
  y += row;
  place(kRecordedLabel, inner, y, labelWidth);
  place(kRecorded, valueX, y, 0);
  y += row;
  place(kCurrentLabel, inner, y, labelWidth);
  const int afterCurrent = place(kCurrent, valueX, y, 0);
  place(kCurrentNote, afterCurrent + 10, y, 0);
  y += row;
  overwrite_->adjustSize();
  overwrite_->move(inner, y + (fieldH - overwrite_->height()) / 2);
  percent_->setGeometry(overwrite_->x() + overwrite_->width() + 8, y, 80, fieldH);
  place(kPercentNote, percent_->x() + percent_->width() + 8, y, 0);
  y += row;
  QWidget* network = child(kNetworkNote);
  // The note wraps, so its height depends on the width; the rows and boxes below move down with
  // it.
  network->setGeometry(inner, y, w - 2 * inner, network->heightForWidth(w - 2 * inner));
  y += std::max(network->height(), 20) + 12;
  boxes_[0]->setGeometry(margin, recordTop, w - 2 * margin, y - recordTop);

  y += 8;
  const int exportTop = y;
  y += 26;
  folderRow(kExportLabel, kExport, kPickExport, y);
  y += row + 8;
  boxes_[1]->setGeometry(margin, exportTop, w - 2 * margin, y - exportTop);

  y += 8;
  const int playbackTop = y;
  y += 26;
  folderRow(kSnapshotLabel, kSnapshot, kPickSnapshot, y);
  y += row;
  snapshotAsk_->adjustSize();
  snapshotAsk_->move(inner, y + (fieldH - snapshotAsk_->height()) / 2);
  y += row + 4;
  boxes_[2]->setGeometry(margin, playbackTop, w - 2 * margin, y - playbackTop);

  // Save and the restart note hang from the bottom edge, independent of y.
  const int saveY = height() - save_->height() - 14;
  QWidget* restart = child(kRestartNote);
  restart->setGeometry(margin, saveY - 30, w - 2 * margin, 24);
  save_->move((w - save_->width()) / 2, saveY);
  // Takes the space right of Save with 16 on both sides; the clamp keeps a narrow page from giving
  // a negative width.
  busy_->setGeometry(save_->x() + save_->width() + 16, saveY, std::max(0, w - save_->x() - save_->width() - 32),
                     save_->height());
}

// The gauge stops before the page is hidden. On showing, one reading starts at once, so the
// figures do not wait for the first tick.
HRESULT CpConfigSysVideo::Show(int mode, intptr_t argument) {
  if (mode == kPageHide) gauge_->stop();
  const HRESULT hr = ConfigPage::Show(mode, argument);
  if (mode == kPageShow) {
    Measure();
    gauge_->start();
  }
  return hr;
}

void CpConfigSysVideo::LoadPageData() {
  // A save check still under way belongs to the values being replaced. Its completion would have
  // turned Save back on, so that is done at the end of this method.
  checking_.Forget();
  const StorageSettings s = model_.Load();
  recordingFolder_->SetPath(QString::fromStdU16String(s.recordingFolder));
  exportFolder_->SetPath(QString::fromStdU16String(s.exportFolder));
  snapshotFolder_->SetPath(QString::fromStdU16String(s.snapshotFolder));
  snapshotAsk_->setChecked(s.snapshotAsk != 0);
  size_->setText(QString::number(s.maxRecSize));
  overwrite_->setChecked(s.overwrite != 0);
  // Must come before FillPercentages, which builds the list from reading_. Without a reading the
  // list holds 80 to 50, so a stored 90 selects nothing at first; wantedPercent_ keeps it until a
  // reading of over 1 TiB brings that entry.
  reading_ = DriveReading{};
  wantedPercent_ = s.percent;
  FillPercentages(s.percent);
  recorded_->clear();
  current_->clear();
  busy_->clear();
  save_->setEnabled(true);
  limitTold_ = false;
}

// Rebuilds the list from the current reading and selects the given percentage, or nothing when it
// is not offered. percentValues_ must stay in step with the entries, since SelectedPercent uses
// the list index to look up the number.
void CpConfigSysVideo::FillPercentages(int32_t select) {
  percentValues_ = storage_plan::PercentChoices(reading_.available, reading_.recorded);
  percent_->ResetContent();
  for (int32_t p : percentValues_) percent_->AddString(QString::number(p) + QLatin1Char('%'));
  const auto at = std::find(percentValues_.begin(), percentValues_.end(), select);
  percent_->SetCurSel(at == percentValues_.end() ? -1 : static_cast<int>(at - percentValues_.begin()));
  // Written directly, so the model matches the list without relying on a notification from it.
  model_.Values().percent = SelectedPercent();
}

int32_t CpConfigSysVideo::SelectedPercent() const {
  const int index = percent_->GetCurSel();
  return index >= 0 && index < static_cast<int>(percentValues_.size()) ? percentValues_[static_cast<size_t>(index)]
                                                                        : -1;
}

void CpConfigSysVideo::Measure() {
  // The window closed with the page on show: the gauge rests until the page is shown again.
  if (!isVisible() && gauge_->isActive()) {
    gauge_->stop();
    return;
  }
  if (measuring_.Pending()) return;  // a drive that does not answer holds one reading, not one a second
  const std::u16string folder = recordingFolder_->Path().toStdU16String();
  // Shared by the work and its completion, so the result lives until both are done. The work
  // captures no page member, just copies taken on this thread.
  auto reading = std::make_shared<DriveReading>();
  // Passes false for the write test: the gauge repeats each second and should not write into the
  // folder.
  measuring_.Run([folder, reading](CameraHttpApiFacade&) { *reading = storage_plan::ReadDrive(folder, false); },
                 [this, folder, reading] {
                   if (folder != recordingFolder_->Path().toStdU16String()) return;  // picked another meanwhile
                   ShowReading(*reading);
                 });
}

void CpConfigSysVideo::ShowReading(const DriveReading& reading) {
  // Compared before reading_ is replaced. The list is refilled when its choices differ, not on
  // each tick, which would disturb an operator using it.
  const bool choicesChange = storage_plan::PercentChoices(reading.available, reading.recorded) !=
                             storage_plan::PercentChoices(reading_.available, reading_.recorded);
  reading_ = reading;
  recorded_->setText(QString::fromStdU16String(storage_plan::RecordedText(reading.recorded)));
  current_->setText(reading.known ? QString::fromStdU16String(storage_plan::DriveText(reading.available, reading.total))
                                  : QStringLiteral("-"));
  // Keeps the operator's selection when there is one. With nothing selected it tries the stored
  // percentage again, which the new list may now offer.
  if (choicesChange) FillPercentages(SelectedPercent() >= 0 ? SelectedPercent() : wantedPercent_);
  TellSizeBeyondDrive();
  resizeEvent(nullptr);
}

void CpConfigSysVideo::TellSizeBeyondDrive() {
  if (limitTold_ || !reading_.known || !host_) return;
  // Set by the first known reading, even when there is nothing to tell; otherwise the comparison
  // would run again with each tick. LoadPageData clears it.
  limitTold_ = true;
  const QString message = model_.SizeBeyondDrive(reading_);
  if (!message.isEmpty() && Window()) Window()->ShowText(message.toStdU16String(), CdConfig::kNoticeTicks);
}

void CpConfigSysVideo::Pick(PathLabel* folder) {
  if (!pickFolder) return;
  const std::u16string chosen = pickFolder(folder->Path().toStdU16String());
  if (chosen.empty()) return;
  // Stored as the folder it is, without "." or ".." steps a typed path may bring.
  folder->SetPath(QDir::cleanPath(QString::fromStdU16String(chosen)));
  StorageSettings& values = model_.Values();
  (folder == recordingFolder_ ? values.recordingFolder : folder == exportFolder_ ? values.exportFolder
                                                                                : values.snapshotFolder) =
      folder->Path().toStdU16String();
  if (folder == recordingFolder_) {
    // The old figures describe another drive. If a reading of the old folder is still pending,
    // Measure returns at once, its result is dropped by the folder comparison, and a later tick
    // measures the new folder.
    reading_ = DriveReading{};
    recorded_->clear();
    current_->clear();
    Measure();
  }
}

// Starts the check and returns; storing happens in the completion. A second call while a check is
// pending does nothing.
void CpConfigSysVideo::Save() {
  if (!host_ || checking_.Pending()) return;
  const bool newFolder = model_.NewFolder();
  // The folder the recordings will go to is tried (a new one by writing into it) and measured
  // off the GUI thread; the page waits with Save off.
  auto checked = std::make_shared<DriveReading>();
  const std::u16string folder = model_.Values().recordingFolder;
  checking_.Run(
      [folder, newFolder, checked](CameraHttpApiFacade&) {
        // Looked into before the write test, whose file would count among what the folder holds.
        const FolderContents contents = newFolder ? folder_question::Inspect(folder) : FolderContents{};
        *checked = storage_plan::ReadDrive(folder, newFolder);
        checked->contents = contents;
      },
      [this, checked] {
        // Restored before the visibility test, so a page that was left during the check has Save
        // enabled again.
        save_->setEnabled(true);
        busy_->clear();
        setCursor(Qt::ArrowCursor);
        // Left meanwhile (another page, the window closed): no question over a hidden page, and
        // nothing stored; the page shows what is stored when it opens again.
        if (!isVisible()) return;
        Apply(*checked);
      });
  // Set after Run, which relies on the completion coming later; one that ran inside Run would have
  // its changes undone here and leave Save off.
  save_->setEnabled(false);
  busy_->setText(Text(txt::kCheckingFolder));
  setCursor(Qt::BusyCursor);
  if (Window()) Window()->ShowText(std::u16string(), CdConfig::kNoticeTicks);
}

// Shows the outcome of the model's Apply: an error box, silence after a declined question, or the
// notice on the window's strip.
void CpConfigSysVideo::Apply(const DriveReading& checked) {
  const StorageApplied applied = model_.Apply(checked, [this](const QString& question) {
    // No is the default button, so pressing Enter keeps the current folder.
    return gui::ShowMessageBox(DialogOwner(this), question, Text(txt::kRecordingFolderCaption),
                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  });
  if (applied.error != 0) {
    gui::ShowMessageBox(DialogOwner(this), applied.message, Text(txt::kErrorCaption), MB_OK | MB_ICONERROR);
    return;
  }
  if (applied.declined) return;
  if (Window()) Window()->ShowStringId(applied.notice, CdConfig::kNoticeTicks);
}
