/*
 * Exports a stretch of one channel's recording as MP4 or AVI from a dialog of its own. Opening the
 * dialog and changing the channel send their archive questions through HandOver, whose second half
 * brings the answer back to the widgets; the conversion runs on a separate thread that posts its
 * outcome to Done. Late answers are recognised by the opening counter and dropped. The range is
 * locked in the archive only while playback is stopped, and closing the dialog joins the thread,
 * asks for the unlock and gives the owner window back. Times are microseconds since the epoch
 * throughout.
 */
#include "Com/Layout/kelGuiLayoutBasic/playback/MediaExporter.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QUrl>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackHost.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/TimeLine.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/header_band.h"
#include "platform/gui/fonts.h"
#include "platform/gui/open_url.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/win/gui_thread.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"
#include "res/text_ids.h"

namespace playback {

namespace {

// WM_USER + 2, the Win32 progress bar's "set position" message, and the only one the window made
// in Build acts on.
constexpr UINT kPbmSetPos = 0x0402;
constexpr int kWidth = 520;
constexpr int kHeight = 420;
constexpr int kExportHeaderHeight = 34;
constexpr int kButtonRow = 46;  // a message picture's row for its button, under its rule
constexpr COLORREF kGround = gui::ColorrefFromArgb(gui::theme::kGround);

// The dialog's own face: the header band with the title, a thin frame.
class ExportDialog : public gui::Dialog {
 public:
  // Escape is ignored here because Build installs a handler that closes the dialog only while no
  // export runs.
  explicit ExportDialog(QWidget* parent) : gui::Dialog(parent, gui::Dialog::Escape::Ignore) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(gui::theme::kGround));
    gui::PaintHeaderBand(p, QRect(0, 0, width(), kExportHeaderHeight));
    p.setPen(QColor::fromRgba(gui::theme::kText));
    p.setFont(gui::ClientFont("Arial", 11));
    p.drawText(QRect(16, 0, width() - 60, kExportHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
               gui::LoadString(txt::kExportVideo));
    // The frame comes last so that the header band does not cover it. The rectangle shrinks by one
    // pixel because drawRect's one-pixel pen would otherwise put the right and bottom edges
    // outside the widget.
    p.setPen(QColor::fromRgba(gui::theme::kFrame));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// Durations "1 min(s),1;2 min(s),2;..." as (text, minutes).
std::vector<std::pair<QString, int>> Durations() {
  std::vector<std::pair<QString, int>> out;
  for (const QString& item : gui::LoadString(txt::kExportDurations).split(';', Qt::SkipEmptyParts)) {
    // Splitting at the last comma lets the text itself contain commas: "1 min(s),1" gives "1
    // min(s)" and 1. An item without a comma is skipped.
    const int comma = item.lastIndexOf(',');
    if (comma < 0) continue;
    out.emplace_back(item.left(comma), item.mid(comma + 1).toInt());
  }
  return out;
}

// Any thread: the clips the control's archive lists in [start, end] now.
std::vector<clip_t> Listed(IPlaybackControl* control, int64_t start, int64_t end) {
  std::vector<clip_t> out;
  bin_t* bins = nullptr;
  uint32_t count = 0;
  if (FAILED(control->QueryClipsInfo(start, end, &bins, &count)) || !bins) return out;
  // The clips are copied out before their array is freed, and the inner arrays go before the outer
  // one, because the pointers to them are stored in it.
  for (uint32_t i = 0; i < count; ++i) {
    out.insert(out.end(), bins[i].pClips, bins[i].pClips + bins[i].nCount);
    CoTaskMemFree(bins[i].pClips);
  }
  CoTaskMemFree(bins);
  return out;
}

// Any thread: now (µs since the epoch) when the channel's live stream records now, else 0.
int64_t RecordingNow(IChannelManager* channels, uint16_t channel) {
  ComPtr<ILiveControl> live;
  ComPtr<IFlowgate> flowgate;
  ComPtr<ILiveRecorderControl> recorder;
  int32_t recording = 0;
  // A missing manager, a failed call or an absent recorder all count as "not recording", so the
  // caller needs no error path.
  if (!channels || FAILED(channels->GetLiveControl(channel, ePrimaryLiveStream, live.put(), flowgate.put(),
                                                   recorder.put())) ||
      !recorder || FAILED(recorder->IsRecording(&recording)) || !recording)
    return 0;
  return QDateTime::currentMSecsSinceEpoch() * 1000;
}

}  // namespace

// Finds how far footage reaches inside [start, asked). Asking for 0 to 300 s when the last
// overlapping clip ends at 180 s gives an end of 180 s. That counts as cut only if the clip's id
// is negative or the channel records now and 300 s lies after now; otherwise the export is shorter
// without a notice. Gaps between clips are not looked at.
ExportReach ReachOf(const std::vector<clip_t>& listed, int64_t start, int64_t asked, int64_t recordingAt) {
  ExportReach reach;
  const clip_t* last = nullptr;
  for (const clip_t& c : listed) {
    // Clips that merely touch the range do not count: one ending exactly at start or beginning
    // exactly at asked has nothing to export.
    if (c.nEndTime <= start || c.nCreationTime >= asked) continue;
    if (!last || c.nEndTime > last->nEndTime) last = &c;
  }
  if (!last) return reach;
  reach.recorded = true;
  reach.end = std::min(asked, last->nEndTime);
  reach.cut = reach.end < asked && (last->nId < 0 || (recordingAt > 0 && asked > recordingAt));
  return reach;
}

// Shows a message that is drawn entirely as a picture, with an OK button laid over it, and returns
// the dialog's result. The button is created after the label so that it is stacked above it.
int ShowPictureMessage(QWidget* parent, UINT picture) {
  gui::Dialog box(parent, gui::Dialog::Escape::Reject);
  box.setObjectName("pictureMessage");
  box.setProperty("picture", picture);
  box.setWindowTitle(QString::fromUtf8(kProductCaption));
  box.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  box.setPalette(gui::ClientPalette());
  box.setAutoFillBackground(true);
  const QPixmap face = gui::LoadPng(picture);
  auto* image = new QLabel(&box);
  image->setObjectName("face");
  image->setPixmap(face);
  image->setGeometry(0, 0, face.width(), face.height());
  auto* ok = new QPushButton(&box);
  // The skin is attached through the parent and the id rather than the button itself, so the name
  // must be set before. The skin is a local that lives until the dialog has ended.
  ok->setObjectName(DlgItemName(1));
  CWTLAdvButton skin;
  skin.SubclassDlgItem(&box, pic::kOkButtonWide, 1, kGround);
  // The face keeps a row for its button under a rule 46 pixels above its bottom edge: OK sits
  // in that row, inside the face's frame (under it, it would stand outside the drawn box).
  box.setFixedSize(face.size());
  // Centres the button in the bottom row: with a height of 30 it starts 8 pixels into the 46-pixel
  // row, 38 above the bottom edge. Its size is read only after the skin is on.
  ok->move((face.width() - ok->width()) / 2, face.height() - kButtonRow + (kButtonRow - ok->height()) / 2);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  return gui::ExecDialog(&box);
}

// The host is kept as a plain pointer and asked for its interfaces again on each use, even from
// the destructor when a dialog is still open, so it has to outlive the exporter.
CMediaExporter::CMediaExporter(PlaybackHost* host) : host_(host) {}

// The thread is joined here as well as in Close, because Close returns early without a dialog and
// destroying a joinable std::thread ends the process.
CMediaExporter::~CMediaExporter() {
  if (worker_.joinable()) worker_.join();
  Close();
}

// Creates the widgets without showing them. The dialog owns them as their Qt parent, while the
// skins belong to the exporter and are released in Close.
void CMediaExporter::Build() {
  dialog_ = new ExportDialog(owner_);
  dialog_->setObjectName("exportDialog");
  dialog_->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  dialog_->setWindowTitle(gui::LoadString(txt::kExportVideo));
  dialog_->setFixedSize(kWidth, kHeight);
  dialog_->setPalette(gui::ClientPalette());
  dialog_->SetEscapeHandler([this] {
    if (!busy_) Close();
  });

  const int labelX = 24, fieldX = 190, fieldW = 300, rowH = 30;
  int y = kExportHeaderHeight + 24;
  // Labels end 8 pixels before the fields: 190 - 24 - 8 gives a width of 158.
  auto label = [&](int id, UINT text, int yy) {
    auto* l = new QLabel(gui::LoadString(text), dialog_);
    l->setObjectName(DlgItemName(id));
    l->setGeometry(labelX, yy, fieldX - labelX - 8, rowH);
    return l;
  };
  label(278, txt::kExportChannel, y);
  channel_ = new QComboBox(dialog_);
  channel_->setObjectName(DlgItemName(kChannel));
  channel_->setGeometry(fieldX, y, 120, rowH);
  y += 44;
  label(279, txt::kExportFormat, y);
  format_ = new QComboBox(dialog_);
  format_->setObjectName(DlgItemName(kFormat));
  // The order matters: Convert takes index 1 as AVI and any other as MP4.
  format_->addItems({"MP4", "AVI"});
  format_->setGeometry(fieldX, y, 120, rowH);
  y += 44;
  label(281, txt::kExportStartTime, y);
  date_ = new QDateEdit(dialog_);
  date_->setObjectName(DlgItemName(kStartDate));
  date_->setDisplayFormat("yyyy/MM/dd");
  date_->setMinimumDate(QDate(2000, 1, 1));
  date_->setMaximumDate(QDate(3000, 12, 31));
  date_->setCalendarPopup(true);
  date_->setGeometry(fieldX, y, 140, rowH);
  time_ = new QTimeEdit(dialog_);
  time_->setObjectName(DlgItemName(kStartTime));
  time_->setDisplayFormat("HH:mm:ss");
  time_->setGeometry(fieldX + 150, y, 120, rowH);
  y += 40;
  daylight_ = new QCheckBox(gui::LoadString(txt::kFromDaylightSavingTime), dialog_);
  daylight_->setObjectName(DlgItemName(kDaylight));
  daylight_->setGeometry(fieldX, y, fieldW, 24);
  y += 36;
  label(283, txt::kExportDuration, y);
  duration_ = new QComboBox(dialog_);
  duration_->setObjectName(DlgItemName(kDuration));
  // The minutes travel as the item's data, which Convert multiplies into the end of the range; the
  // text is for display only.
  for (const auto& [text, minutes] : Durations()) duration_->addItem(text, minutes);
  duration_->setGeometry(fieldX, y, 140, rowH);
  y += 44;
  label(292, txt::kExportFilePath, y);
  path_ = new QLineEdit(dialog_);
  path_->setObjectName(DlgItemName(kPath));
  // Display only: the export and the folder button use folder_, not this text.
  path_->setEnabled(false);
  path_->setGeometry(fieldX, y, fieldW - 50, rowH);
  auto* open = new QPushButton(dialog_);
  open->setObjectName(DlgItemName(kOpenFolder));
  auto openSkin = std::make_unique<CWTLAdvButton>();
  openSkin->SubclassDlgItem(dialog_, pic::kOpenFolderButton, kOpenFolder, kGround);
  open->move(fieldX + fieldW - 44, y - 6);
  // The skin must outlive this function, so it is kept until Close.
  skins_.push_back(std::move(openSkin));
  connect(open, &QPushButton::clicked, this, [this] { OpenFolder(); });
  y += 44;
  label(291, txt::kExportFinishedDuration, y);
  progress_ = new QProgressBar(dialog_);
  progress_->setObjectName(DlgItemName(kProgress));
  progress_->setGeometry(fieldX, y + 4, fieldW, 22);
  progressSkin_ = std::make_unique<CProgressBarCtrlST>();
  progressSkin_->SubclassWindow(progress_);
  progressSkin_->SetRange(0, 100);
  progressSkin_->SetStep(10);
  progressSkin_->SetBitmap(pic::kProgressTile, true);
  // Gives the progress bar a window handle, so the export can report its position by message
  // without knowing the widget. The skin is checked because Close resets it.
  progressWindow_ = win::CreateObjectWindow(progress_, [this](MSG& m) -> LRESULT {
    if (m.message == kPbmSetPos && progressSkin_) return progressSkin_->SetPos(static_cast<int>(m.wParam));
    return 0;
  });

  auto* convert = new QPushButton(dialog_);
  convert->setObjectName(DlgItemName(kConvert));
  auto convertSkin = std::make_unique<CWTLAdvButton>();
  convertSkin->SubclassDlgItem(dialog_, pic::kConvertButton, kConvert, kGround);
  convert->move((kWidth - convert->width()) / 2, kHeight - convert->height() - 16);
  skins_.push_back(std::move(convertSkin));
  connect(convert, &QPushButton::clicked, this, [this] { Convert(); });

  auto* close = new QPushButton(dialog_);
  close->setObjectName(DlgItemName(kClose));
  auto closeSkin = std::make_unique<CWTLAdvButtonST>();
  closeSkin->SubclassDlgItem(dialog_, pic::kCloseNormal, pic::kCloseHover, kClose,
                             gui::ColorrefFromArgb(gui::theme::kPanel), 0.9f);
  close->move(kWidth - close->width() - 4, 1);
  skins_.push_back(std::move(closeSkin));
  connect(close, &QPushButton::clicked, this, [this] { Close(); });

  connect(channel_, &QComboBox::currentIndexChanged, this, [this] { OnChannelChanged(); });
}

// Reads the channel back from the combo box's text. 0xFFFF means none: it is the answer before the
// box exists, while it is empty, for text that is no number and for anything from 65535 up.
uint16_t CMediaExporter::Channel() const {
  bool ok = false;
  const uint32_t v = channel_ ? channel_->currentText().toUInt(&ok) : 0;
  return ok && v < 0xFFFF ? static_cast<uint16_t>(v) : 0xFFFF;
}

// Fractions of a second are dropped, as the fields show whole seconds: 90,500,000 µs is shown as
// second 90. Convert reads the fields back, so an export starts on a whole second.
void CMediaExporter::SetStart(int64_t t) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(t / kSecond);
  date_->setDate(local.date());
  time_->setTime(local.time());
}

// Takes the lock only for a stopped playback. True means that the lock was taken, and the caller
// then has to set locked_ so that Unlock gives it back.
bool CMediaExporter::LockIfStopped(ICrossChannelControl* cross, int64_t start, int64_t end) {
  playback_state_t st = ps_stop;
  if (!cross || FAILED(cross->GetState(&st)) || st != ps_stop) return false;  // running playback keeps its lock
  return SUCCEEDED(cross->LockArchive(start, end, nullptr, 0));
}

void CMediaExporter::Unlock() {
  // The exchange makes a second call do nothing. lockAsked_ covers a dialog closed before its
  // opening was answered: the lock may still be taken then, so an unlock is handed over behind it.
  if (!locked_.exchange(false) && !lockAsked_) return;
  lockAsked_ = false;
  ComPtr<ICrossChannelControl> cross(host_->Cross());
  // The work holds its own reference to the interface and nothing of the exporter, so it can still
  // run after the exporter is gone. Playback that has started meanwhile keeps its lock.
  HandOver([cross]() -> std::function<void()> {
    playback_state_t st = ps_stop;
    if (cross && SUCCEEDED(cross->GetState(&st)) && st == ps_stop) cross->UnlockArchive(nullptr, 0);
    return {};
  });
}

// Work comes in two halves: the first asks the archive, and the function it returns, which may be
// empty, applies the answer. With handOver_ set that function decides where they run; without it
// both run here before the call returns, so callers must set their state first.
void CMediaExporter::HandOver(std::function<std::function<void()>()> work) {
  if (handOver_) {
    handOver_(std::move(work));
    return;
  }
  if (std::function<void()> then = work()) then();
}

// Early returns leave first and last untouched, so callers start them at 0.
bool CMediaExporter::ReadClipsTime(IChannelManager* channels, uint16_t channel, int64_t* first, int64_t* last) {
  ComPtr<IPlaybackControl> control;
  if (!channels || FAILED(channels->GetPlaybackControl(channel, control.put(), nullptr)) || !control) return false;
  return SUCCEEDED(control->GetClipsTime(first, last));
}

// Gathers what the dialog needs in one go and touches no widget or member, which lets it run away
// from the GUI thread.
CMediaExporter::Opening CMediaExporter::ReadOpening(IChannelManager* channels, ICrossChannelControl* cross,
                                                    uint16_t channel, int64_t start, int64_t end) {
  Opening found;
  uint16_t* ids = nullptr;
  uint32_t count = 0;
  // The call takes unsigned times, so negative ones are raised to 0; -1 would otherwise turn into
  // the largest 64-bit value.
  if (channels && SUCCEEDED(channels->GetChannels(static_cast<uint64_t>(std::max<int64_t>(0, start)),
                                                  static_cast<uint64_t>(std::max<int64_t>(0, end)), &ids, &count)) &&
      ids) {
    for (uint32_t i = 0; i < count; ++i) {
      ComPtr<IPlaybackControl> control;
      if (SUCCEEDED(channels->GetPlaybackControl(ids[i], control.put(), nullptr)) && control) found.ids.push_back(ids[i]);
    }
    CoTaskMemFree(ids);
  }
  found.locked = LockIfStopped(cross, start, end);
  // The channel the combo box will show: the one given when listed, else the first.
  const auto given = std::find(found.ids.begin(), found.ids.end(), channel);
  const uint16_t shown = given != found.ids.end() ? channel : found.ids.empty() ? 0xFFFF : found.ids.front();
  int64_t first = 0, last = 0;
  // This says only that the shown channel's times could be read, not that it has footage inside
  // the range.
  found.recorded = shown != 0xFFFF && ReadClipsTime(channels, shown, &first, &last);
  return found;
}

void CMediaExporter::Open(QWidget* owner, const std::u16string& folder, uint16_t channel, int64_t start,
                          int64_t end) {
  // A second call while the dialog is open only raises it; the new folder, channel and range are
  // ignored.
  if (dialog_) {
    dialog_->raise();
    return;
  }
  owner_ = owner;
  folder_ = folder.empty() ? (QDir::homePath() + "/CorvaneTrelo/Export").toStdU16String() : folder;
  givenChannel_ = channel;
  rangeStart_ = start;
  rangeEnd_ = end;
  outcome_ = Outcome::None;
  Build();

  path_->setText(QString::fromStdU16String(folder_));
  // Disabling the owner keeps the user in this dialog. The dialog is the owner's child and Qt
  // passes the disabled state on to children, so it is enabled again right after.
  if (owner_) owner_->setEnabled(false);
  dialog_->setEnabled(true);
  // The channels with recordings in the range that playback can read, and the lock of the range,
  // are asked of the archive on the playback's worker: the dialog shows at once, busy until then.
  QPushButton* convert = dialog_->findChild<QPushButton*>(DlgItemName(kConvert));
  convert->setEnabled(false);
  dialog_->setCursor(Qt::BusyCursor);
  reading_ = true;
  lockAsked_ = true;
  // Each opening gets its own number and Close raises the counter too, so an answer meant for an
  // earlier dialog no longer matches.
  const uint64_t opening = ++openings_;
  ComPtr<IChannelManager> channels(host_->Channels());
  ComPtr<ICrossChannelControl> cross(host_->Cross());
  HandOver([this, opening, channels, cross, channel, start, end]() -> std::function<void()> {
    auto found = std::make_shared<Opening>(ReadOpening(channels.get(), cross.get(), channel, start, end));
    if (found->locked) locked_ = true;  // a Close meanwhile unlocks after this, in turn
    return [this, opening, found, channel, start, end] {
      if (opening != openings_ || !dialog_) return;  // closed (and opened again) since
      ShowOpening(*found, channel, start, end);
    };
  });
  if (owner_) {
    const QRect o = owner_->geometry();
    // Centres the dialog on the owner: with the owner's centre at (960, 540) its corner goes to
    // (700, 330).
    dialog_->move(o.center() - QPoint(kWidth / 2, kHeight / 2));
  }
  dialog_->show();
  dialog_->raise();
}

void CMediaExporter::ShowOpening(const Opening& found, uint16_t channel, int64_t start, int64_t end) {
  reading_ = false;
  lockAsked_ = false;
  dialog_->unsetCursor();
  {
    // Adding the first item to an empty combo box changes its current index. Unblocked, that would
    // run OnChannelChanged and start another read while the list is still being filled.
    const QSignalBlocker quiet(channel_);
    for (const uint16_t id : found.ids) {
      channel_->addItem(QString::number(id));
      if (id == channel) channel_->setCurrentIndex(channel_->count() - 1);
    }
  }
  // Convert stays disabled when no channel was found or its times could not be read; choosing
  // another channel can still enable it.
  if (Channel() == 0xFFFF || !found.recorded) return;
  dialog_->findChild<QPushButton*>(DlgItemName(kConvert))->setEnabled(true);
  exportStart_ = start;
  exportEnd_ = end;
  SetStart(start);
}

// Reads the time span of the newly chosen channel and moves the start fields to its first
// recording. Convert is disabled until the answer is there, so it cannot run with the previous
// channel's times.
void CMediaExporter::OnChannelChanged() {
  const uint16_t channel = Channel();
  const uint64_t opening = openings_;
  ComPtr<IChannelManager> channels(host_->Channels());
  dialog_->findChild<QPushButton*>(DlgItemName(kConvert))->setEnabled(false);
  reading_ = true;
  dialog_->setCursor(Qt::BusyCursor);
  HandOver([this, opening, channels, channel]() -> std::function<void()> {
    int64_t first = 0, last = 0;
    const bool read = ReadClipsTime(channels.get(), channel, &first, &last);
    return [this, opening, channel, read, first, last] {
      // With several quick changes only the answer for the channel now shown is applied; the
      // others leave reading_ set for the one still to come.
      if (opening != openings_ || !dialog_ || Channel() != channel) return;  // another channel was chosen since
      reading_ = false;
      dialog_->unsetCursor();
      if (!read) return;
      dialog_->findChild<QPushButton*>(DlgItemName(kConvert))->setEnabled(true);
      // A span of 0 to 0 carries no times, so the fields keep what they show.
      if (first || last) {
        SetStart(first);
        exportStart_ = first;
        exportEnd_ = last;
      }
    };
  });
}

// Checks the input on the GUI thread, then exports on the worker. The range begins at the fields'
// local time and lasts the chosen minutes: 14:00:00 with 5 asks for footage up to 14:05:00.
void CMediaExporter::Convert() {
  if (!dialog_ || busy_ || reading_) return;
  const QDate d = date_->date();
  const QTime t = time_->time();
  const int64_t start = LocalToUs(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
  const int64_t asked = start + static_cast<int64_t>(duration_->currentData().toInt()) * kMinute;
  const uint16_t channel = Channel();
  exportStart_ = start;
  // Provisional: the worker's answer replaces it with the point where the footage really ended.
  exportEnd_ = asked;
  // Cleared so that an earlier export's shortened end is not announced again.
  cutAt_ = 0;

  busy_ = true;
  // With both buttons hidden and Escape checking busy_, the user can neither close the dialog nor
  // start a second export until Done.
  dialog_->findChild<QPushButton*>(DlgItemName(kConvert))->hide();
  dialog_->findChild<QPushButton*>(DlgItemName(kClose))->hide();
  IChannelManager* channels = host_->Channels();
  ComPtr<IPlaybackControl> control;
  if (start <= 0 || channel == 0xFFFF || !channels || FAILED(channels->GetPlaybackControl(channel, control.put(), nullptr)) ||
      !control) {
    // Posted, like the worker's answer: the button's click returns first.
    win::RunOnGui(this, [this] { Done(Outcome::NothingRecorded); });
    return;
  }
  channel_->setEnabled(false);
  progressSkin_->SetPos(0);
  ComPtr<ICrossChannelControl> cross(host_->Cross());
  const std::u16string folder = folder_;
  const ExportType type = format_->currentIndex() == 1 ? eAVI : eMP4;
  const HWND progress = progressWindow_;
  // Assigning to a std::thread that is still joinable ends the process, so a finished one is
  // joined first.
  if (worker_.joinable()) worker_.join();
  // The worker gets copies and counted references of all it needs. The one member it writes itself
  // is locked_, which is atomic; the rest is set in the functions posted to the GUI thread.
  worker_ = std::thread([this, cross, control, channels = ComPtr<IChannelManager>(channels), folder, type, channel,
                         start, asked, progress] {
    // A stopped playback locks nothing: the minutes asked stay while they are exported.
    if (LockIfStopped(cross.get(), start, asked)) locked_ = true;
    // Where the export ends is read when it starts: a clip still being written is taken as far
    // as it is written by then (at least as far as when Convert was pressed).
    const int64_t recordingAt = RecordingNow(channels.get(), channel);
    const ExportReach reach = ReachOf(Listed(control.get(), start, asked), start, asked, recordingAt);
    if (!reach.recorded) {
      win::RunOnGui(this, [this] { Done(Outcome::NothingRecorded); });
      return;
    }
    // Starts as a failure, so a host without a cross-channel control ends in the failed message.
    HRESULT hr = E_FAIL;
    if (cross) {
      // The export folder is made on demand; a failure shows as the export's own.
      QDir().mkpath(QString::fromStdU16String(folder));
      // Exports up to the end of the footage found, not up to the minutes asked.
      hr = cross->ExportVideoClips(channel, folder.c_str(), type, start, reach.end, progress);
    }
    if (FAILED(hr)) TRELO_TRACE(trace::kWarn, "channel %u failed (0x%08x)", channel, static_cast<unsigned>(hr));
    win::RunOnGui(this, [this, hr, reach] {
      exportEnd_ = reach.end;
      cutAt_ = reach.cut ? reach.end : 0;
      Done(SUCCEEDED(hr) ? Outcome::Converted : Outcome::Failed);
    });
  });
}

// Runs on the GUI thread and ends each conversion. The worker posts this as its last step, so the
// join hardly waits.
void CMediaExporter::Done(Outcome outcome) {
  if (worker_.joinable()) worker_.join();
  outcome_ = outcome;
  if (dialog_) {
    if (outcome == Outcome::Converted && cutAt_) {
      progressSkin_->SetPos(100);
      // Microseconds become milliseconds here; the local time takes the place of the "%s" in the
      // text.
      const QString at = QDateTime::fromMSecsSinceEpoch(cutAt_ / 1000).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
      gui::ShowMessageBox(dialog_, gui::LoadString(txt::kExportEndsWhereWritten).replace(QStringLiteral("%s"), at),
                          gui::LoadString(txt::kExportVideo), MB_OK | MB_ICONINFORMATION);
    } else if (outcome == Outcome::Converted) {
      progressSkin_->SetPos(100);
      ShowPictureMessage(dialog_, pic::kExportDone);
    } else if (outcome == Outcome::NothingRecorded) {
      ShowPictureMessage(dialog_, pic::kExportNothing);
    } else {
      gui::ShowMessageBox(dialog_, gui::LoadString(txt::kExportFailed), gui::LoadString(txt::kExportVideo),
                          MB_OK | MB_ICONERROR);
    }
    dialog_->findChild<QPushButton*>(DlgItemName(kConvert))->show();
    dialog_->findChild<QPushButton*>(DlgItemName(kClose))->show();
    channel_->setEnabled(true);
  }
  // Cleared only after the message was dismissed, so Convert and Escape do nothing behind it, and
  // before the signal, so receivers find the exporter idle.
  busy_ = false;
  emit Finished(static_cast<int>(outcome));
}

void CMediaExporter::OpenFolder() {
  const QString folder = QString::fromStdU16String(folder_);
  QDir dir(folder);
  // mkdir creates only the last folder of the path: when its parent is missing too, it fails and
  // the message is shown.
  if (!dir.exists() && !QDir().mkdir(folder)) {
    gui::ShowMessageBox(dialog_, gui::LoadString(txt::kExportFolderFailed), gui::LoadString(txt::kExportVideo),
                        MB_OK | MB_ICONERROR);
    return;
  }
  gui::OpenUrl(QUrl::fromLocalFile(dir.absolutePath()), dialog_, {});
}

// Takes the dialog down and can be called repeatedly. A running export is waited for, so the call
// blocks until it ends.
void CMediaExporter::Close() {
  if (!dialog_) return;
  if (worker_.joinable()) worker_.join();
  busy_ = false;
  reading_ = false;
  // Makes the answers still under way stale before the widgets they would fill are gone.
  ++openings_;
  Unlock();
  // The progress window goes before the skin its handler uses, and the skins go before the dialog
  // whose buttons they dress.
  if (progressWindow_) DestroyWindow(progressWindow_);
  progressWindow_ = nullptr;
  skins_.clear();
  progressSkin_.reset();
  dialog_->hide();
  // Deletion is deferred because this can run inside the click of the dialog's own close button.
  dialog_->deleteLater();
  dialog_ = nullptr;
  // With channel_ null, Channel answers 0xFFFF instead of reading a deleted widget.
  channel_ = format_ = duration_ = nullptr;
  if (owner_) {
    owner_->setEnabled(true);
    owner_->raise();
  }
}

}  // namespace playback
