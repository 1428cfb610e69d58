/*
 * Runs the playback window: a camera tree, a wall of four screens, a time bar and transport
 * buttons. Work that may wait on the archive or the playback is handed to the time bar's worker,
 * and the function it returns runs later on the GUI thread. While such work is out, pending_ is
 * above zero and State() answers with what was asked last. Showing the window reads the past day
 * and opens the first channels; hiding it stops the playback and closes the streams. Initialize
 * has to run before the first show, since it makes the controls the rest uses.
 */
#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackWindow.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>
#include <QTreeWidget>
#include <ctime>
#include <utility>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/MediaExporter.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/TimeBar.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/TransportRules.h"
#include "platform/gui/color.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/header_band.h"
#include "platform/gui/fonts.h"
#include "platform/gui/resources.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/registry/registry.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace playback {

namespace {

constexpr int kHeaderHeight = 95;
// The separator in paintEvent is drawn at x 325, the last column of this width, and is written
// there as a number: change both together.
constexpr int kTreeWidth = 326;
// The header is a panel band over the window's ground, as the e-map's: the client has one dark look.
constexpr COLORREF kHeaderGround = gui::ColorrefFromArgb(gui::theme::kPanel);
constexpr COLORREF kPanelGround = gui::ColorrefFromArgb(gui::theme::kGround);
// Opened under HKEY_CURRENT_USER, so the snapshot counter is kept per Windows user.
constexpr const char* kCounterKey = "Software\\Corvane\\Trelo\\Trelo-Lite";


// Channel 3 named Door gives "CH03 - Door", without a name "CH03". The tree shows this text and
// the screens take it over as their title.
QString Caption(uint16_t channel, const QString& name) {
  return name.isEmpty() ? QString::asprintf("CH%02d", channel)
                        : QString::asprintf("CH%02d - ", channel) + name;
}

}  // namespace

// Takes microseconds and names the picture in local time down to the second: channel 5 gives a
// stem that starts with "CH05-". Two pictures of one second get the same stem, which TakeSnapshot
// sorts out.
QString SnapshotStem(uint16_t channel, int64_t pictureUs) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(pictureUs / 1000);
  return QString::asprintf("CH%02d-", channel) + at.toString("yyyyMMdd-HHmmss");
}

CPlaybackWindow::CPlaybackWindow(std::unique_ptr<PlaybackHost> host) : host_(std::move(host)) {
  setObjectName("playbackWindow");
  // Once: each paint draws it as it is.
  logo_ = LoadResourceImageOnColor(pic::kHeaderLogo, kHeaderGround);
}

// The order matters. The exporter goes first because it holds the host's pointer and hands its
// work to this window. EndWork then ends the worker, after which streams_ can be used from this
// thread, and the playback stops before its streams are removed.
CPlaybackWindow::~CPlaybackWindow() {
  exporter_.reset();
  if (timeBar_) timeBar_->EndWork();
  if (host_ && host_->Cross()) host_->Cross()->Stop(nullptr, 0);
  // The worker is gone: what it opened and the close did not get to is let go here.
  IChannelManager* channels = host_ ? host_->Channels() : nullptr;
  if (channels)
    for (uint32_t r = 0; r < kRowCount; ++r) channels->RemovePreviewStream(r);
  CloseStreams(channels);
}

// Finds the control by its object name, so it gives null for an id that MakeButton has not been
// called with yet.
QPushButton* CPlaybackWindow::Button(int id) const { return findChild<QPushButton*>(DlgItemName(id)); }

// The object name is set before the skin is attached, as the skin is given the control by its id.
// The button takes no focus, so a click leaves the keyboard focus where it was.
QPushButton* CPlaybackWindow::MakeButton(int id, UINT png, COLORREF ground, bool checkable) {
  auto* b = new QPushButton(this);
  b->setObjectName(DlgItemName(id));
  b->setCheckable(checkable);
  b->setFocusPolicy(Qt::NoFocus);
  auto skin = std::make_unique<CWTLAdvButton>();
  skin->SubclassDlgItem(this, png, id, ground);
  skins_.push_back(std::move(skin));
  connect(b, &QPushButton::clicked, this, [this, id] { Command(id); });
  return b;
}

// To be called once. The order inside counts: buttons before the hover labels that look for their
// skins, and the time bar before the exporter's hand-over can be used, because that work is queued
// there.
void CPlaybackWindow::Initialize(QWidget* parent) {
  setParent(parent, Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle(QString::fromUtf8(kProductCaption));
  // Qt no longer clears the background for this window, so paintEvent must cover the whole
  // rectangle itself, which it does with its first fill.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setPalette(gui::ClientPalette());

  MakeButton(kLayout1, pic::kLayoutSingleButton, kHeaderGround);
  MakeButton(kLayout4, pic::kLayoutQuadButton, kHeaderGround);
  MakeButton(kClose, pic::kPlaybackCloseButton, kHeaderGround);
  // The one checkable button: its checked state is what the speaker rules read as sound on.
  MakeButton(kSpeaker, pic::kSpeakerButton, kPanelGround, true);
  MakeButton(kSnapshot, pic::kSnapshotButton, kPanelGround);
  MakeButton(kExport, pic::kExportButton, kPanelGround);
  MakeButton(kApply, pic::kOkButton, kPanelGround);
  MakeButton(kPrevious, pic::kPreviousButton, kPanelGround);
  MakeButton(kSlower, pic::kSlowerButton, kPanelGround);
  MakeButton(kPlay, pic::kPlayButton, kPanelGround);
  MakeButton(kPause, pic::kPauseButton, kPanelGround);
  MakeButton(kStop, pic::kStopButton, kPanelGround);
  MakeButton(kFaster, pic::kFasterButton, kPanelGround);
  MakeButton(kNext, pic::kNextButton, kPanelGround);

  // Hover labels: the button's name beside it while the pointer rests on it.
  const struct {
    // LayOut maps the same label numbers back to their buttons in a chain of its own. A new label
    // needs an entry in both places.
    int label, button;
    UINT text;
    gui::ARGB colour;
  } hovers[] = {
      {274, kClose, txt::kClose, gui::theme::kAccentHot},           {275, kSlower, txt::kSlowDown, gui::theme::kAccentHot},
      {276, kPlay, txt::kPlay, gui::theme::kAccentHot}, {279, kPause, txt::kPause, gui::theme::kAccentHot},
      {277, kStop, txt::kStop, gui::theme::kAccentHot}, {278, kFaster, txt::kSpeedUp, gui::theme::kAccentHot}};
  for (const auto& h : hovers) {
    auto* l = new QLabel(this);
    l->setObjectName(DlgItemName(h.label));
    auto ctl = std::make_unique<CWTLTextCtrl>();
    ctl->SubclassDlgItem(this, h.label);
    ctl->SetText(gui::LoadString(h.text));
    ctl->SetTextColor(h.colour);
    ctl->FitToText();
    l->hide();
    for (auto& s : skins_)
      if (s->Widget() == Button(h.button)) s->SetCompanion(l);
    hoverLabels_.push_back(std::move(ctl));
  }

  tree_ = new QTreeWidget(this);
  tree_->setObjectName(DlgItemName(kTree));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->setFrameShape(QFrame::NoFrame);
  tree_->setIconSize(QSize(16, 16));
  // Item views get their mouse events on the viewport, so the filter for dragging a camera has to
  // sit there and not on the tree.
  tree_->viewport()->installEventFilter(this);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (!item || State() == ps_running) return;
    const uint16_t cell = wall_->SelectedScreen();
    PutChannel(static_cast<uint16_t>(item->data(0, Qt::UserRole).toUInt()), cell, item->text(0));
  });
  // Remembers the channel a drag would carry. Without a current item it is kNone, and eventFilter
  // then starts no drag.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    dragChannel_ = item ? static_cast<uint16_t>(item->data(0, Qt::UserRole).toUInt()) : kNone;
  });

  const QDate earliest(2000, 1, 1);
  const QFont pickerFont = gui::ClientFont("Arial", 12);
  // Both picker makers note which end was edited last, 0 for the start and 1 for the end.
  // ApplyRange keeps that end and moves the other when the range has to be fitted.
  auto date = [&](int id) {
    auto* d = new QDateEdit(this);
    d->setObjectName(DlgItemName(id));
    d->setMinimumDate(earliest);
    d->setMaximumDate(QDate(3000, 12, 31));
    d->setDisplayFormat("yyyy/MM/dd");
    d->setCalendarPopup(true);
    d->setFont(pickerFont);
    connect(d, &QDateEdit::dateChanged, this, [this, id] { lastPickerChanged_ = id == kEndDate ? 1 : 0; });
    return d;
  };
  auto time = [&](int id) {
    auto* t = new QTimeEdit(this);
    t->setObjectName(DlgItemName(id));
    t->setDisplayFormat("HH:mm:ss");
    t->setFont(pickerFont);
    connect(t, &QTimeEdit::timeChanged, this, [this, id] { lastPickerChanged_ = id == kEndTime ? 1 : 0; });
    return t;
  };
  startDate_ = date(kStartDate);
  endDate_ = date(kEndDate);
  startTime_ = time(kStartTime);
  endTime_ = time(kEndTime);

  wall_ = new CVideoWall(host_->Channels(), 4, this);
  wall_->OnScreenChanged = [this](const ScreenChange& c, uint32_t code) { OnScreenChanged(c, code); };
  wall_->SetLayout(2);
  timeBar_ = new CTimeBarControl(this, host_->Cross(), host_->Channels());
  connect(timeBar_, &CTimeBarControl::BusyChanged, this, &CPlaybackWindow::ShowBusy);
  exporter_ = std::make_unique<CMediaExporter>(host_.get());
  // The exporter's archive work counts as a command of this window: it runs on the time bar's
  // worker and shows the busy cursor. With nullopt the commanded playback state stays as it was.
  exporter_->SetHandOver([this](std::function<std::function<void()>()> work) { Command(std::move(work), std::nullopt); });

  Button(kSpeaker)->setEnabled(false);
  Button(kSnapshot)->setEnabled(false);
  Button(kExport)->setEnabled(false);
  Button(kPrevious)->hide();
  Button(kNext)->hide();
  // Play and Pause lie on the same spot in LayOut, so wherever one is shown the other has to be
  // hidden.
  Button(kPause)->hide();

  // Monitors come and go while the window is open (one unplugged, a resolution
  // changed): the window follows the screen the main window is on.
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &CPlaybackWindow::QueueFollowScreens);
  connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &CPlaybackWindow::QueueFollowScreens);
  // Used for the screens present now and, through screenAdded, for those plugged in later; without
  // the second connection a new monitor's change of resolution would go unnoticed.
  auto watch = [this](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &CPlaybackWindow::QueueFollowScreens);
  };
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, watch);
  hide();
}

void CPlaybackWindow::QueueFollowScreens() {
  // After the screen's own signals Qt may still move windows to another screen.
  QTimer::singleShot(0, this, &CPlaybackWindow::FollowScreens);
}

// A hidden window is left alone, since DecideSize fits it again at the next show. A window with
// its own size moves only when its frame touches no screen at all, and then to the primary
// screen's corner.
void CPlaybackWindow::FollowScreens() {
  if (!isVisible()) return;
  if (fillScreen_) {
    FitScreen();
    return;
  }
  // A window given its own size stays where it is while some screen shows it.
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->geometry().intersects(frameGeometry())) return;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) move(primary->availableGeometry().topLeft());
}

// The left panel's controls hang from the bottom edge: at a height of 1080 the tree is 542 high,
// the start pickers lie at 826 and the Apply button at 941. paintEvent draws the captions and
// separators with offsets of its own from the same edge, so moving a control here may mean moving
// its text there. The max calls keep sizes positive in a very small window.
void CPlaybackWindow::LayOut() {
  const int cx = width(), cy = height();
  auto place = [this](int id, int x, int y) {
    if (QPushButton* b = Button(id)) b->move(x, y);
  };
  place(kLayout1, 382, 28);
  place(kLayout4, 448, 28);
  place(kClose, cx - 70, 28);
  place(kSpeaker, 16, cy - 408);
  place(kSnapshot, 86, cy - 408);
  place(kExport, 156, cy - 408);
  place(kApply, 100, cy - 139);
  place(kPrevious, 16, cy - 57);
  place(kSlower, 56, cy - 57);
  place(kPlay, 116, cy - 57);
  place(kPause, 116, cy - 57);
  place(kStop, 166, cy - 57);
  place(kFaster, 216, cy - 57);
  place(kNext, 266, cy - 57);
  for (auto& l : hoverLabels_) {
    // The label's number is read back from its object name after the first three characters. If
    // DlgItemName changed its form, toInt would give 0 and the label would end up at the Faster
    // button.
    const int label = l->Widget()->objectName().mid(3).toInt();
    const int button = label == 274 ? kClose : label == 275 ? kSlower : label == 276 ? kPlay
                     : label == 279 ? kPause : label == 277 ? kStop : kFaster;
    if (label == 274)
      l->MoveRelativeTo(Button(button), 2, -40, 4);
    else
      l->MoveRelativeTo(Button(button), 2, -8, -78);
  }
  tree_->setGeometry(0, 96, kTreeWidth, std::max(40, cy - 538));
  startDate_->setGeometry(16, cy - 254, 135, 30);
  startTime_->setGeometry(174, cy - 254, 135, 30);
  endDate_->setGeometry(16, cy - 184, 135, 30);
  endTime_->setGeometry(174, cy - 184, 135, 30);
  // The wall ends where the time bar begins: 96 + (cy - 264) = cy - 168. At a height of 1080 it
  // runs from 96 to 912 and the bar takes the remaining 168.
  wall_->setGeometry(kTreeWidth, 96, std::max(1, cx - kTreeWidth), std::max(1, cy - 264));
  timeBar_->setGeometry(kTreeWidth, cy - 168, std::max(1, cx - kTreeWidth), 168);
}

void CPlaybackWindow::resizeEvent(QResizeEvent*) { LayOut(); }

void CPlaybackWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  p.fillRect(rect(), QColor::fromRgba(gui::theme::kGround));
  gui::PaintHeaderBand(p, QRect(0, 0, w, kHeaderHeight));
  p.drawImage(64, 14, logo_);
  p.setFont(gui::ClientFont("Tahoma", 12));
  p.setPen(QColor::fromRgba(gui::theme::kAccentHot));
  p.drawText(QRect(16, h - 292, 300, 28), Qt::AlignLeft | Qt::AlignVCenter, gui::LoadString(txt::kPlaybackStartTime));
  p.drawText(QRect(16, h - 220, 300, 28), Qt::AlignLeft | Qt::AlignVCenter, gui::LoadString(txt::kPlaybackEndTime));
  p.setPen(QColor::fromRgba(gui::theme::kFrame));
  p.drawLine(325, 96, 325, h);
  p.drawLine(0, h - 89, 325, h - 89);
  p.drawLine(0, h - 315, 325, h - 315);
  p.setPen(QPen(QColor::fromRgba(gui::theme::kAccent), 3));
  // The underlines lie just below the pickers, outside their own rectangles, so the window can
  // paint them. They follow whatever geometry LayOut gave.
  for (QWidget* pk : {static_cast<QWidget*>(startDate_), static_cast<QWidget*>(startTime_),
                      static_cast<QWidget*>(endDate_), static_cast<QWidget*>(endTime_)}) {
    const QRect g = pk->geometry();
    p.drawLine(g.left(), g.bottom() + 2, g.right(), g.bottom() + 2);
  }
  // The rate is painted text and not a control. ShowPlayback empties it, so nothing stands there
  // until SetRate is called.
  if (!rateText_.isEmpty() && rate_ > 0) {
    p.setPen(QColor::fromRgba(gui::theme::kText));
    p.setFont(gui::ClientFont("Tahoma", 16, QFont::Bold));
    p.drawText(QRect(128 + 140, h - 86 + 28, 100, 32), Qt::AlignLeft | Qt::AlignVCenter, rateText_);
  }
}

void CPlaybackWindow::ShowPlayback(int show, int32_t, int32_t toolButton) {
  toolButton_ = toolButton;
  if (show) rateText_.clear();
  // Kept so that Close can make the same live channel audible again; 0 means that none was.
  savedAudioChannel_ = host_->ReleaseAudioChannel();
  if (!show) {
    hide();
    return;
  }
  DecideSize();
  // Changing a window flag makes Qt hide a window that is showing, so this has to come before
  // show().
  setWindowFlag(Qt::WindowStaysOnTopHint, fillScreen_);
  // The native window handle may not exist yet when Initialize runs, so the connection is made at
  // the show. UniqueConnection keeps repeated shows from adding it again.
  if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
    if (QWindow* handle = owner->windowHandle())
      connect(handle, &QWindow::screenChanged, this, &CPlaybackWindow::QueueFollowScreens, Qt::UniqueConnection);
  QWidget::show();
  raise();
}

void CPlaybackWindow::DecideSize() {
  // Decided once: placing the window ourselves marks it as resized too, and a second
  // show would then leave it where a removed screen or an older size put it.
  if (!sizeDecided_) {
    sizeDecided_ = true;
    // Qt sets this attribute once a size has been given explicitly. A caller that sized the window
    // before the first decision therefore keeps its size; otherwise the window fills the screen.
    fillScreen_ = !testAttribute(Qt::WA_Resized);
  }
  if (fillScreen_) FitScreen();
}

// Does the costly first polish and drawing ahead of the show, one widget a call, and returns true
// when nothing is left. With 20 visible-sized controls the first call only makes the list, 20
// calls draw the controls, one polishes the window and one draws it: 23 in all. Once the window is
// visible the list is emptied, as the show has done the work itself.
bool CPlaybackWindow::WarmUpStep() {
  if (isVisible()) unwarmed_ = std::vector<QPointer<QWidget>>{};
  if (!unwarmed_) {
    // The size the show will give it, so that the parts are laid out and drawn as they will be.
    DecideSize();
    LayOut();
    // The window itself last, its polish (it would take every control's at once) a turn before
    // its drawing.
    unwarmed_.emplace(2, QPointer<QWidget>(this));
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!w->isWindow()) unwarmed_->emplace_back(w);
    return false;
  }
  while (!unwarmed_->empty()) {
    QPointer<QWidget> w = unwarmed_->back();
    unwarmed_->pop_back();
    // A control deleted since the list was made, or one without a size, is passed over without
    // using up the turn; an empty image could not be painted on.
    if (!w || w->size().isEmpty()) continue;
    if (w == this && !testAttribute(Qt::WA_WState_Polished)) {
      ensurePolished();
      break;
    }
    // The drawing goes into a throwaway image: what counts is that styles, fonts and pictures have
    // been used once.
    QImage scratch(w->size(), QImage::Format_ARGB32_Premultiplied);
    w->ensurePolished();
    // The window's own ground, header and texts, without its controls (drawn each by itself).
    if (w == this) render(&scratch, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    else w->render(&scratch);
    break;
  }
  return unwarmed_->empty();
}

// Takes the full screen geometry, the taskbar's strip included, of the screen the parent is on, or
// of the primary screen without a parent.
void CPlaybackWindow::FitScreen() {
  const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (screen) setGeometry(screen->geometry());
}

void CPlaybackWindow::showEvent(QShowEvent*) { OnShown(); }
void CPlaybackWindow::hideEvent(QHideEvent*) { OnHidden(); }

// Starts each show afresh with the range that ends now and begins kDay earlier. Nothing of the
// previous show's range or pickers is carried over.
void CPlaybackWindow::OnShown() {
  LayOut();
  wall_->show();
  timeBar_->show();
  const int64_t now = NowUs();
  const int64_t start = now - kDay, end = now;
  rangeStart_ = start;
  rangeEnd_ = end;
  WritePickers(false, rangeStart_);
  WritePickers(true, rangeEnd_);
  ++queryCount_;
  // Neither 0 nor 1, so Apply does nothing until the operator has changed a picker.
  lastPickerChanged_ = 3;
  // Listing the channels, opening the first ones' streams and reading their rows all read the
  // archive's index, which another process or a busy disk may hold: the window shows at once,
  // busy, and fills in when the worker's answers come back. A Play pressed meanwhile starts
  // once the rows are shown, as after Apply.
  ++rangesAsked_;
  // The reference is held by the work itself, so the manager stays alive until the worker is
  // through with it.
  ComPtr<IChannelManager> channels(host_->Channels());
  Command([this, channels, start, end]() -> std::function<void()> {
    auto ids = std::make_shared<std::vector<uint16_t>>(ReadChannels(channels.get(), start, end));
    auto open = std::make_shared<std::vector<bool>>();
    // The flags line up with the first entries of ids: six channels give six ids and four flags,
    // and ShowOpened stops at the shorter of the two.
    for (size_t i = 0; i < ids->size() && i < 4; ++i) open->push_back(OpenStream(channels.get(), (*ids)[i]));
    return [this, ids, open, start, end] { ShowOpened(*ids, *open, start, end); };
  }, std::nullopt);
}

// Runs on the GUI thread with the worker's answer. The tree is filled first because the screen
// titles are taken from its items, which stand in the order of ids.
void CPlaybackWindow::ShowOpened(const std::vector<uint16_t>& ids, const std::vector<bool>& open, int64_t start,
                                 int64_t end) {
  ShowChannels(ids);
  // AssignChannel is evaluated before open[i], so a channel whose stream did not open is still
  // given its screen; just its time bar row stays unbound.
  for (size_t i = 0; i < ids.size() && i < open.size(); ++i)
    if (wall_->AssignChannel(static_cast<uint16_t>(i), ids[i], ePlaybackStream, tree_->topLevelItem(int(i))->text(0),
                             false) &&
        open[i])
      timeBar_->BindRow(static_cast<uint32_t>(i), ids[i]);
  if (!ids.empty()) {
    Button(kSnapshot)->setEnabled(false);
    Button(kExport)->setEnabled(true);
  }
  wall_->Select(0);
  // Asked after the rows are bound, so that the query finds them. The work itself is empty: its
  // answer marks the range as shown and starts a Play that was waiting for it.
  Command([this]() -> std::function<void()> {
    return [this] {
      // With two ranges out, the first answer takes the count from 2 to 1 and Play goes on
      // waiting; the second takes it to 0 and starts it. The exchange clears the wish, so it is
      // met once.
      if (--rangesAsked_ == 0 && std::exchange(playAfterRange_, false)) StartPlay();
    };
  }, std::nullopt, [this, start, end](std::function<std::function<void()>()> work) {
    timeBar_->QueryRangeAside(start, end, std::move(work));
  });
}

// Runs on the worker. True means the stream can be used, whether it was there already or is opened
// here. Only one opened here goes into streams_, so CloseStreams leaves the others alone.
bool CPlaybackWindow::OpenStream(IChannelManager* channels, uint16_t channel) {
  if (!channels) return false;
  int32_t available = 0;
  // A failed question counts as not available, and opening is then tried.
  if (SUCCEEDED(channels->IsStreamAvailable(channel, ePlaybackStream, &available)) && available) return true;
  const HRESULT hr = channels->AddPlaybackStream(channel, 1);
  if (FAILED(hr)) {
    TRELO_TRACE(trace::kWarn, "playback: channel %u could not be opened (0x%08x)", channel, static_cast<unsigned>(hr));
    return false;
  }
  streams_.insert(channel);
  return true;
}

// The set is emptied before the removal, so a later call finds nothing to remove twice. streams_
// has no lock: it is touched on the worker, and by the destructor once the worker has ended.
void CPlaybackWindow::CloseStreams(IChannelManager* channels) {
  for (const uint16_t channel : std::exchange(streams_, {}))
    if (channels) channels->RemoveStream(channel, ePlaybackStream);
}

void CPlaybackWindow::OnHidden() {
  // A hide can arrive before Initialize has made the controls.
  if (!wall_) return;
  // Set back at once, without waiting for answers still out, so that the next show starts from a
  // stopped state and a Play waiting for its range does not start behind a hidden window.
  pending_ = 0;
  rangesAsked_ = 0;
  playAfterRange_ = false;
  commanded_ = ps_stop;
  // Muted before the screens are cleared, while the selected one still has its channel.
  wall_->SetMuteSelected(1);
  for (uint32_t r = 0; r < kRowCount; ++r) timeBar_->UnbindRow(r, true);
  for (uint16_t c = 0; c < 4; ++c) wall_->ClearScreen(c, true);
  wall_->hide();
  tree_->clear();
  lastPickerChanged_ = 3;
  // What is still handed over is not wanted once the window goes. The playback stops and its
  // streams and the rows' previews close on the worker, after what runs there now: stopping
  // waits for the playback's lock, a closing stream or preview for its threads (a preview may
  // be reading the archive), none of which the GUI thread may wait on.
  ComPtr<ICrossChannelControl> cross(host_->Cross());
  ComPtr<IChannelManager> channels(host_->Channels());
  ComPtr<IClock> clock(host_->Clock());
  timeBar_->LetGo([this, cross, channels, clock] {
    if (cross) {
      cross->Pause(0);
      // The stop comes before the unlock, so the archive keeps the range for as long as the
      // playback may be reading it. The streams are closed last, after the playback and previews
      // are done.
      cross->Stop(nullptr, 0);
      cross->UnlockArchive(nullptr, 0);
    }
    if (clock) clock->SetRate(1.0);
    if (channels)
      for (uint32_t r = 0; r < kRowCount; ++r) channels->RemovePreviewStream(r);
    CloseStreams(channels.get());
  });
  ShowBusy();
}

std::vector<uint16_t> CPlaybackWindow::ReadChannels(IChannelManager* channels, int64_t start, int64_t end) {
  std::vector<uint16_t> out;
  uint16_t* ids = nullptr;
  uint32_t count = 0;
  // The interface takes unsigned times, so a negative one is raised to 0; cast as it is, it would
  // become a time far in the future.
  if (!channels || FAILED(channels->GetChannels(static_cast<uint64_t>(std::max<int64_t>(0, start)),
                                                static_cast<uint64_t>(std::max<int64_t>(0, end)), &ids, &count)) ||
      !ids)
    return out;
  // The array belongs to the caller and is returned to the COM allocator once copied. A failed
  // call or a null array gives an empty list.
  out.assign(ids, ids + count);
  CoTaskMemFree(ids);
  return out;
}

void CPlaybackWindow::ShowChannels(const std::vector<uint16_t>& ids) {
  tree_->clear();
  for (const uint16_t id : ids) {
    auto* item = new QTreeWidgetItem(tree_, QStringList{Caption(id, host_->CameraName(id))});
    // The double click and the drag read the channel back from this item data; the text is for
    // display.
    item->setData(0, Qt::UserRole, id);
    item->setIcon(0, QIcon(gui::LoadPng(pic::kTreeCamera)));
  }
}

// Reads local time in whole seconds and gives microseconds, so fractions of a second in a range
// written by WritePickers do not come back.
int64_t CPlaybackWindow::ReadPickers(bool end) const {
  const QDate d = (end ? endDate_ : startDate_)->date();
  const QTime t = (end ? endTime_ : startTime_)->time();
  if (d.year() < 1900) return 0;
  return LocalToUs(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

void CPlaybackWindow::WritePickers(bool end, int64_t t) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(t / kSecond);
  QDateEdit* d = end ? endDate_ : startDate_;
  QTimeEdit* tm = end ? endTime_ : startTime_;
  // Setting the pickers fires the same signals as the operator's edits. The old value is put back
  // afterwards, so that a date written by the program does not count as the end edited last.
  const int keep = lastPickerChanged_;
  d->setDate(local.date());
  tm->setTime(local.time());
  lastPickerChanged_ = keep;
}

// The range stays fixed from Play until Stop or Close, a pause included. Apply is hidden as well
// as disabled.
void CPlaybackWindow::SetPickersEnabled(bool on) {
  for (QWidget* w : {static_cast<QWidget*>(startDate_), static_cast<QWidget*>(startTime_),
                     static_cast<QWidget*>(endDate_), static_cast<QWidget*>(endTime_)})
    w->setEnabled(on);
  Button(kApply)->setEnabled(on);
  Button(kApply)->setVisible(on);
}

playback_state_t CPlaybackWindow::State() const {
  // What the operator asked for last counts while the worker has not done it yet.
  if (pending_ > 0) return commanded_;
  playback_state_t st = ps_stop;
  // Without a playback object, or when it cannot tell, the playback counts as stopped.
  if (!host_->Cross() || FAILED(host_->Cross()->GetState(&st))) return ps_stop;
  return st;
}

// kNone stands for no usable selection; the speaker, snapshot and export rules all rest on this
// answer.
uint16_t CPlaybackWindow::SelectedChannel() const {
  const uint16_t s = wall_->SelectedScreen();
  return s == kNone ? kNone : wall_->ChannelOfScreen(s);
}

// Changes what the window shows and remembers; the clock is set separately, on the worker.
void CPlaybackWindow::SetRate(double r) {
  rate_ = r;
  rateText_ = QString::fromStdString(RateText(r));
  update();
}

void CPlaybackWindow::Command(int id) {
  switch (id) {
    case kApply: ApplyRange(); break;
    case kPlay: Play(); break;
    case kPause: Pause(); break;
    case kStop: Stop(); break;
    case kSlower: StepRate(false); break;
    case kFaster: StepRate(true); break;
    case kSpeaker: SpeakerRule(); break;
    case kLayout1: wall_->SetLayout(1); break;
    case kLayout4: wall_->SetLayout(2); break;
    case kClose: Close(); break;
    case kExport: OpenExport(); break;
    case kSnapshot: TakeSnapshot(); break;
    default: break;
  }
}

// Fits the range to between kMinute and 30 times kDay by moving the end that was not edited last.
// With 10:00:00 to 10:00:20, a start edited last moves the end to 10:01:00; an end edited last
// moves the start to 09:59:20.
void CPlaybackWindow::ApplyRange() {
  if (lastPickerChanged_ != 0 && lastPickerChanged_ != 1) return;
  int64_t start = ReadPickers(false), end = ReadPickers(true);
  // Right after a show the stored range still has fractions of a second that the pickers cannot
  // hold, so this test alone would not catch an unchanged range; the check of lastPickerChanged_
  // above does.
  if (start == rangeStart_ && end == rangeEnd_) return;
  const int64_t span = end - start;
  auto fit = [&](int64_t want) {
    if (lastPickerChanged_ == 0) {
      end = start + want;
      WritePickers(true, end);
    } else {
      start = end - want;
      WritePickers(false, start);
    }
  };
  // An end before the start gives a negative span and is caught here too, so the range handed on
  // always runs forward.
  if (span < kMinute)
    fit(kMinute);
  else if (span > 30 * kDay)
    fit(30 * kDay);
  rangeStart_ = start;
  rangeEnd_ = end;
  ++queryCount_;
  // Counts ranges asked for and not shown yet. While it is above zero, Play leaves its wish in
  // playAfterRange_ and does not start.
  ++rangesAsked_;
  // The channels and the rows' recordings are read on the time bar's worker; the tree and the
  // bar show them when they come back.
  ComPtr<IChannelManager> channels(host_->Channels());
  Command([this, channels, start, end]() -> std::function<void()> {
    auto ids = std::make_shared<std::vector<uint16_t>>(ReadChannels(channels.get(), start, end));
    return [this, ids] {
      // The tree is replaced by the new range's channels, while the wall keeps the channels it
      // has.
      ShowChannels(*ids);
      timeBar_->update();
      if (--rangesAsked_ == 0 && std::exchange(playAfterRange_, false)) StartPlay();
    };
  }, std::nullopt, [this, start, end](std::function<std::function<void()>()> work) {
    timeBar_->QueryRangeAside(start, end, std::move(work));
  });
}

// A paused or running playback has its pause lifted; a stopped one is started. Since State() gives
// ps_running as soon as a start is asked for, a second press meanwhile does not start it again.
void CPlaybackWindow::Play() {
  ComPtr<ICrossChannelControl> cross(host_->Cross());
  if (!cross) return;
  const playback_state_t st = State();
  if (st == ps_pause || st == ps_running) {
    Command([cross]() -> std::function<void()> {
      cross->Pause(0);
      return {};
    }, ps_running);
    Button(kPlay)->hide();
    Button(kPause)->show();
    double r = 0;
    IClock* clock = host_->Clock();
    // Sound goes with normal speed: the speaker can be pressed at exactly 1.0 with a channel
    // selected.
    Button(kSpeaker)->setEnabled(clock && SUCCEEDED(clock->GetRate(&r)) && r == 1.0 && SelectedChannel() != kNone);
  } else {
    // StartAside does not go through Command, so the start is counted by hand here; the Answered
    // call in StartPlay takes it off again. The count also covers the time spent waiting for a
    // range.
    ++pending_;
    commanded_ = ps_running;
    ShowBusy();
    // A range applied a moment ago is the one to play: the start waits for it to be shown.
    if (rangesAsked_ > 0)
      playAfterRange_ = true;
    else
      StartPlay();
    SetPickersEnabled(false);
  }
  Button(kExport)->setEnabled(false);
  Button(kSnapshot)->setEnabled(true);
}

// The buttons change when the start is known to have worked. If it fails, Play stays visible for
// another try.
void CPlaybackWindow::StartPlay() {
  timeBar_->StartAside([this](bool playing) {
    Answered();
    if (!playing || commanded_ != ps_running) return;  // paused or stopped since
    Button(kPlay)->hide();
    Button(kPause)->show();
    double r = 1.0;
    if (IClock* clock = host_->Clock()) clock->GetRate(&r);
    SetRate(r);
  });
}

// The buttons change at once and the pause itself follows on the worker. Export becomes possible
// here, as a paused playback is not running.
void CPlaybackWindow::Pause() {
  ComPtr<ICrossChannelControl> cross(host_->Cross());
  if (cross)
    Command([cross]() -> std::function<void()> {
      cross->Pause(1);
      return {};
    }, ps_pause);
  Button(kPause)->hide();
  Button(kPlay)->show();
  Button(kSnapshot)->setEnabled(true);
  Button(kExport)->setEnabled(SelectedChannel() != kNone);
}

void CPlaybackWindow::Stop() {
  host_->CloseStopNotice();
  // Read before the command below, which makes State() answer ps_stop.
  const playback_state_t before = State();
  QPushButton* snap = Button(kSnapshot);
  snap->hide();
  snap->setEnabled(false);
  snap->show();
  ComPtr<ICrossChannelControl> cross(host_->Cross());
  ComPtr<IClock> clock(host_->Clock());
  Command([cross, clock]() -> std::function<void()> {
    if (cross) {
      cross->Stop(nullptr, 0);
      cross->UnlockArchive(nullptr, 0);
    }
    if (clock) clock->SetRate(1.0);
    return {};
  }, ps_stop);
  wall_->rate = 1.0;
  // The cursor goes back to the beginning of the whole range, not to where Play was last pressed.
  timeBar_->SetCurrentTime(timeBar_->Scale().FullStart());
  Button(kPause)->hide();
  Button(kPlay)->show();
  SetRate(1.0);
  // Play had switched Export off. Coming from a pause there is nothing to do, because Pause has
  // already set the button.
  if (before == ps_running && SelectedChannel() != kNone) Button(kExport)->setEnabled(true);
  SetPickersEnabled(true);
}

// Hands work over and keeps count of it. Passing a state changes what State() reports from this
// moment on; nullopt leaves it. The work goes to the time bar's queue unless the caller gives a
// hand-over of its own.
void CPlaybackWindow::Command(std::function<std::function<void()>()> work, std::optional<playback_state_t> state,
                              const std::function<void(std::function<std::function<void()>()>)>& handOver) {
  ++pending_;
  if (state) commanded_ = *state;
  ShowBusy();
  auto counted = [this, work = std::move(work)]() -> std::function<void()> {
    std::function<void()> then = work();
    // A wrapper is returned even when the work has nothing to run afterwards, so that the count
    // goes down for it too. Answered comes first: the follow-up then sees a state that no longer
    // includes its own command.
    return [this, then = std::move(then)] {
      Answered();
      if (then) then();
    };
  };
  if (handOver)
    handOver(std::move(counted));
  else
    timeBar_->Queue(std::move(counted));
}

void CPlaybackWindow::Answered() {
  // Hiding sets the count to zero while answers may be out; the test keeps a late one from taking
  // it lower.
  if (pending_ > 0) --pending_;
  ShowBusy();
}

// Covers both the commands counted here and the time bar's own work. The bar does not exist before
// Initialize.
bool CPlaybackWindow::Busy() const { return pending_ > 0 || (timeBar_ && timeBar_->Busy()); }

void CPlaybackWindow::ShowBusy() {
  if (Busy())
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
}

// Two quick presses step twice: while the first is still on its way to the clock, the second
// starts from the rate shown. When SteppedRate has no further step, nothing changes.
void CPlaybackWindow::StepRate(bool faster) {
  IClock* clock = host_->Clock();
  double current = 0;
  if (!clock || FAILED(clock->GetRate(&current))) return;
  if (pending_ > 0) current = rate_;  // a rate asked a moment ago may not be the clock's yet
  const std::optional<double> stepped = SteppedRate(current, faster);
  if (!stepped) return;
  const double r = *stepped;
  SetRate(r);
  ComPtr<ICrossChannelControl> cross(host_->Cross());
  ComPtr<IClock> held(clock);
  // Read here, on the GUI thread, at the moment of the press. The worker sets it as the play start
  // before it changes the rate, so the playback goes on from where the cursor stood.
  const int64_t from = timeBar_->CursorTime();
  Command([cross, held, from, r]() -> std::function<void()> {
    if (cross) cross->SetPlayStartTime(from);
    held->SetRate(r);
    return {};
  }, std::nullopt);
  wall_->rate = r;
  ShowSpeaker(SpeakerAtRate(r, SelectedChannel() != kNone, Button(kSpeaker)->isChecked()));
}

void CPlaybackWindow::SpeakerRule() {
  // Qt has already toggled a checkable button when clicked arrives, so this is the state after the
  // press.
  ShowSpeaker(SpeakerPressed(SelectedChannel() != kNone, Button(kSpeaker)->isChecked()));
}

void CPlaybackWindow::ShowSpeaker(const SpeakerState& s) {
  // Two levels of no change: without changes the button and the sound both stay, and an empty
  // muted leaves just the sound alone.
  if (!s.changes) return;
  Button(kSpeaker)->setEnabled(s.enabled);
  if (s.muted) wall_->SetMuteSelected(*s.muted ? 1 : 0);
}

void CPlaybackWindow::Close() {
  host_->CloseStopNotice();
  Button(kPlay)->show();
  Button(kPause)->hide();
  // For a visible window this runs OnHidden before it returns, so the stop and the closing of the
  // streams are already handed over when the lines below put the controls back.
  hide();
  // Cleared after use, so a second Close does not select the live channel again.
  if (savedAudioChannel_ > 0) {
    host_->SelectAudioChannel(savedAudioChannel_);
    savedAudioChannel_ = 0;
  }
  SetPickersEnabled(true);
  host_->RefreshLiveArea();
  Button(kSpeaker)->setChecked(false);
  SetRate(1.0);  // the clock's own rate goes back on the worker as the playback stops
  wall_->rate = 1.0;
  if (SelectedChannel() != kNone) {
    Button(kSpeaker)->setEnabled(true);
    wall_->SetMuteSelected(1);
  }
  // Comes last, when the window is in its closed state. The number is cleared before the call, so
  // a Close made from within onClosed does not report it again.
  if (const int32_t tool = std::exchange(toolButton_, 0); tool && onClosed) onClosed(tool);
}

// On the press: the release of an Esc that closed a dialog in front of this window comes
// here next, and must not close this one too.
void CPlaybackWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape)
    Close();
  else
    QWidget::keyPressEvent(e);
}

// Sets the buttons for the channel reported. Snapshot needs a playback that runs or is paused,
// Export one that does not run; an empty screen switches off both and the speaker.
void CPlaybackWindow::OnScreenChanged(const ScreenChange& c, uint32_t) {
  QPushButton *speaker = Button(kSpeaker), *snapshot = Button(kSnapshot), *exportButton = Button(kExport);
  if (c.channel == kNone) {
    speaker->setEnabled(false);
    snapshot->setEnabled(false);
    exportButton->setEnabled(false);
    return;
  }
  double r = 0;
  IClock* clock = host_->Clock();
  speaker->setEnabled(clock && SUCCEEDED(clock->GetRate(&r)) && r == 1.0);
  const playback_state_t st = State();
  if (st != ps_running) exportButton->setEnabled(true);
  if (st == ps_running || st == ps_pause) snapshot->setEnabled(true);
  // setChecked does not fire clicked, so showing the screen's sound state does not set off
  // SpeakerRule.
  speaker->setChecked(c.mute == 0);
  if (ComPtr<ICrossChannelControl> cross{host_->Cross()})
    Command([cross, channel = c.channel]() -> std::function<void()> {
      cross->SetMasterChannel(channel);
      return {};
    }, std::nullopt);
}

void CPlaybackWindow::PutChannel(uint16_t channel, uint16_t cell, const QString& caption) {
  // Checked again here because the playback may have started since the double click or the drag
  // began. A drop outside the wall's present screens is refused too.
  if (State() == ps_running || channel == kNone || cell == kNone || cell >= wall_->ScreenCount()) return;
  if (wall_->ChannelOfScreen(cell) == channel) return;
  // The channel's playback stream is opened on the worker (its control reads the channel's
  // recordings as it starts; a paused playback takes it in with its part of the locked range);
  // the screens change once it is open, the streams that stay on the wall kept open.
  const uint16_t src = wall_->ScreenOfChannel(channel);
  // src and old record the wall as it is now; Arrange goes ahead only if it still finds them so.
  const uint16_t old = wall_->ChannelOfScreen(cell);
  ComPtr<IChannelManager> channels(host_->Channels());
  Command([this, channels, channel, cell, caption, src, old]() -> std::function<void()> {
    const bool open = OpenStream(channels.get(), channel);
    return [this, channel, cell, caption, src, old, open] { Arrange(channel, cell, caption, src, old, open); };
  }, std::nullopt);
}

// Moves or swaps on the GUI thread once the stream is ready. With channel 7 on screen 0 and 3 on
// screen 2, dropping 7 on screen 2 puts 7 there and 3 on screen 0 under its old title. If 7 was
// not on the wall, 3 leaves it and its stream is closed.
void CPlaybackWindow::Arrange(uint16_t channel, uint16_t cell, const QString& caption, uint16_t src, uint16_t old,
                              bool open) {
  // The wall changed meanwhile (another drop, the window closed): this one no longer applies.
  if (!isVisible() || wall_->ChannelOfScreen(cell) != old || wall_->ScreenOfChannel(channel) != src) {
    // The stream opened for this drop is closed again, unless the channel has reached the wall
    // some other way in the meantime.
    if (wall_->ScreenOfChannel(channel) == kNone) CloseStream(channel);
    return;
  }
  // Read before the screen is cleared, for the swap further down.
  const QString oldCaption = wall_->GetScreenTitle(cell);
  std::vector<uint16_t> changed{channel};
  if (src != kNone) {
    wall_->ClearScreen(src, true);
    timeBar_->UnbindRow(src);
  }
  wall_->ClearScreen(cell, true);
  timeBar_->UnbindRow(cell);
  if (wall_->AssignChannel(cell, channel, ePlaybackStream, caption, false) && open) timeBar_->BindRow(cell, channel);
  if (old != kNone && src != kNone) {
    // The displaced channel was on the wall already, so no opening result has to be checked for
    // it.
    if (wall_->AssignChannel(src, old, ePlaybackStream, oldCaption, false)) timeBar_->BindRow(src, old);
    changed.push_back(old);
  } else if (old != kNone && wall_->ScreenOfChannel(old) == kNone) {
    CloseStream(old);
  }
  // Just the channels that moved are read again, not the whole wall.
  timeBar_->RequeryAside(changed);
}

// Waits on the worker, since closing a stream may take time. Erasing the entry there keeps
// CloseStreams from removing the channel a second time.
void CPlaybackWindow::CloseStream(uint16_t channel) {
  ComPtr<IChannelManager> channels(host_->Channels());
  if (!channels) return;
  Command([this, channels, channel]() -> std::function<void()> {
    channels->RemoveStream(channel, ePlaybackStream);
    streams_.erase(channel);
    return {};
  }, std::nullopt);
}

// Tracks a camera dragged from the tree: dragState_ is 0 without a drag, 1 while the pointer is
// off the screens and 2 over one, with the screen in dropCell_. The events go on to the tree in
// any case.
bool CPlaybackWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tree_->viewport()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!(e->buttons() & Qt::LeftButton) || dragChannel_ == kNone) break;
      if (dragState_ == 0) {
        if (State() == ps_running) break;
        dragState_ = 1;
        tree_->viewport()->setCursor(Qt::PointingHandCursor);
      }
      // The event's own position is relative to the tree, which keeps receiving the moves while
      // the button is down; the wall is asked with the global position.
      const uint16_t cell = wall_->ScreenAtPoint(e->globalPosition().toPoint());
      dragState_ = cell != kNone ? 2 : 1;
      dropCell_ = cell;
      break;
    }
    case QEvent::MouseButtonRelease: {
      if (dragState_ == 0) break;
      tree_->viewport()->unsetCursor();
      // A release away from the wall's screens ends the drag without a change.
      if (dragState_ == 2) {
        QTreeWidgetItem* item = tree_->currentItem();
        PutChannel(dragChannel_, dropCell_, item ? item->text(0) : Caption(dragChannel_, {}));
      }
      dragState_ = 0;
      dropCell_ = kNone;
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void CPlaybackWindow::OpenExport() {
  // Passes what the pickers show now, even if it has not been applied.
  exporter_->Open(this, host_->ExportFolder(), SelectedChannel(), ReadPickers(false), ReadPickers(true));
}

// Returns the path of the saved file, or an empty string when no channel is selected, the operator
// cancels or the save fails.
std::u16string CPlaybackWindow::TakeSnapshot() {
  const uint16_t channel = SelectedChannel();
  if (channel == kNone) return {};
  auto key = reg::Key::Create(HKEY_CURRENT_USER, kCounterKey);
  uint32_t sn = 0;
  // Without the key the counter starts at 0 and the snapshot is still taken; the new count is then
  // not stored.
  if (key) sn = key->GetDword("SnapshotSN").value_or(0);

  QString folder = QString::fromStdU16String(host_->SnapshotFolder());
  if (folder.isEmpty()) folder = QDir::homePath() + "/CorvaneTrelo/Snapshot";
  QDir().mkpath(folder);
  // The picture is held before a path dialog can open, so the file shows the moment of the press.
  // Each way out from here on has to discard it.
  wall_->PreserveSnapshotSelected();
  int64_t pictureUs = wall_->SnapshotTimeSelected();
  // A negative time means the picture has none; the present time names the file instead, brought
  // from milliseconds to microseconds.
  if (pictureUs < 0) pictureUs = QDateTime::currentMSecsSinceEpoch() * 1000;
  const QString stem = SnapshotStem(channel, pictureUs);
  // Two snapshots of one second must not overwrite each other: the counter names the second.
  QString proposed = folder + "/" + stem + ".jpg";
  // With a counter of 4 and the plain name taken, "-5.jpg" is tried, then "-6.jpg", and so on for
  // at most 10000 tries.
  for (uint32_t n = sn; QFileInfo::exists(proposed) && n < sn + 10000; ++n)
    proposed = folder + "/" + stem + QString("-%1.jpg").arg(n + 1);

  QString path = proposed;
  if (host_->AskSnapshotPath()) {
    std::u16string chosen = proposed.toStdU16String();
    if (!BrowseForFile(this, chosen, {{"JPEG Files", "*.jpg"}}, true)) {
      wall_->DiscardSnapshotSelected();
      return {};
    }
    path = QString::fromStdU16String(chosen);
    const QFileInfo info(path);
    // Makes the name end in jpg: "a" and "a." become "a.jpg", "a.png" becomes "a.png.jpg", and
    // "a.JPG" stays as it is.
    if (info.suffix().isEmpty())
      path = path.endsWith('.') ? path + "jpg" : path + ".jpg";
    else if (info.suffix().compare("jpg", Qt::CaseInsensitive) != 0)
      path += ".jpg";
    // A name of the operator's own does not use up a number.
    if (path == proposed) ++sn;
  } else {
    ++sn;
  }
  const HRESULT hr = wall_->SaveSnapshotSelected(path.toStdU16String(), u"jpg");
  wall_->DiscardSnapshotSelected();
  if (key) key->SetDword("SnapshotSN", sn);
  // Success takes more than the result code: kNone is looked for separately, and the file must
  // really be on the disk.
  if (FAILED(hr) || hr == static_cast<HRESULT>(kNone) || !QFileInfo::exists(path)) {
    TRELO_TRACE(trace::kWarn, "the snapshot was not saved (0x%08x)", static_cast<unsigned>(hr));
    gui::ShowMessageBox(this, gui::LoadString(txt::kSnapshotFailed), QString::fromUtf8(kProductCaption),
                        MB_OK | MB_ICONERROR);
    return {};
  }
  return path.toStdU16String();
}

}  // namespace playback
