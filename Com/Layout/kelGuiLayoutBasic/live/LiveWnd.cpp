#include "Com/Layout/kelGuiLayoutBasic/live/LiveWnd.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QTimerEvent>
#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/resources.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

namespace live {
namespace {
// The size a tile off the current page is opened at (its window is let go at once).
RECT kSmallRender{0, 0, 192, 108};

QString Q(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

// A codec name as the camera gave it, shown as plain printable ASCII.
QString CodecName(const std::u16string& codec) {
  QString out;
  for (char16_t c : codec)
    if (c > 0x20 && c < 0x7F) out += QChar(c);
  return out.isEmpty() ? QStringLiteral("?") : out;
}

// The tile font, as large as `largest` points, at which `words` wrapped in `area` fit it (tiles of
// the dense layouts are small).
QFont FittingFont(const QString& words, const QRect& area, int largest) {
  QFont f = gui::ClientFont(QStringLiteral("Arial"), largest);
  for (int points = largest; points > 6; --points) {
    f = gui::ClientFont(QStringLiteral("Arial"), points);
    if (QFontMetrics(f).boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, words).height() <= area.height())
      break;
  }
  return f;
}

QString WithCodec(UINT id, const std::u16string& codec) {
  return LoadResString(id).replace(QStringLiteral("%s"), CodecName(codec));
}
}  // namespace

TileNoticeText NoticeText(const TileNotice& n) {
  constexpr int32_t kPlays = 1, kNotSupported = 2;
  QStringList lines;
  if (n.video == kNotSupported) lines << WithCodec(txt::kVideoCodecUnsupported, n.videoCodec);
  else if (n.video != kPlays) lines << LoadResString(txt::kNoVideo);
  if (n.audio == kNotSupported) lines << WithCodec(txt::kSoundCodecUnsupported, n.audioCodec);
  if (n.recording < 0) lines << LoadResString(txt::kNotRecording);
  TileNoticeText t;
  if (n.video == kPlays) {
    t.bottom = lines.join(QLatin1Char('\n'));
    return t;
  }
  if (n.recording > 0) lines << LoadResString(txt::kStillRecording);
  t.center = lines.join(QLatin1Char('\n'));
  return t;
}

// ---------------------------------------------------------------- title strip

CdLiveTitle::CdLiveTitle(QWidget* tile) : QWidget(tile), sound_(this) {
  setObjectName(QStringLiteral("liveTitle"));
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFont(gui::ClientFont(QStringLiteral("Arial"), 9, QFont::Bold));
  icon_.LoadFromResource(pic::kRecordIcon);
  Layout();
}

void CdLiveTitle::SetCaption(const char16_t* name, const char16_t* status, int32_t channelId) {
  if (!name && !status) {
    caption_.clear();
    status_.clear();
    name_.clear();
  } else {
    if (status) status_ = Q(status);
    if (name) name_ = Q(name);
    caption_ = QString::asprintf("  CH%02d - ", channelId) + gui::IsolatedText(name_) + QStringLiteral(" ");
  }
  gui::SetPlainToolTip(this, status_);
  update();
}

void CdLiveTitle::AttachToRect(const QRect& tile) {
  setGeometry(tile.x() + 1, tile.y() + 1, std::max(tile.width() - 2, 0), kTitleHeight);
  Layout();
}

void CdLiveTitle::Layout() {
  const QSize icon = icon_.IsLoaded() ? icon_.Image().size() : QSize(26, 26);
  iconRect_ = QRect(QPoint(width() - 40, (kTitleHeight - icon.height()) / 2), icon);
  sound_.Load(iconRect_.translated(-32, 0).adjusted(0, 2, 0, -2), pic::kTileSoundOn, pic::kTileSoundMuted);
}

void CdLiveTitle::resizeEvent(QResizeEvent*) { Layout(); }

void CdLiveTitle::SetSoundState(int32_t state) {
  if (state == sound_.State()) return;
  sound_.SetState(state);
  update();
}

bool CdLiveTitle::OnSound(const QPoint& point) const {
  return TitlePartsOf(sound_.State(), highlight_).soundButton && sound_.Rect().contains(point);
}

int32_t CdLiveTitle::ClickSound(const QPoint& point) {
  const bool hit = OnSound(point);
  const int32_t state = sound_.OnClick(point);
  if (hit && onSoundClicked) onSoundClicked(state);
  return state;
}

void CdLiveTitle::TrackSoundHover(const QPoint& point) {
  // No leave message is certain to come (a window may open over the strip): the strip looks
  // where the pointer is until it has gone.
  if (!hoverTimer_.isActive()) hoverTimer_.start(kHoverCheckMs, this);
  sound_.OnMouseMove(point);
}

void CdLiveTitle::timerEvent(QTimerEvent* e) {
  if (e->timerId() != hoverTimer_.timerId()) return QWidget::timerEvent(e);
  if (rect().contains(mapFromGlobal(QCursor::pos()))) return;
  hoverTimer_.stop();
  sound_.SetHover(0);
  update(sound_.Rect().adjusted(-1, -1, 1, 1));
}

void CdLiveTitle::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  soundPressed_ = e->button() == Qt::LeftButton && OnSound(at);
  if (!soundPressed_) return e->ignore();  // the tile's and the view's
  ClickSound(at);
}

void CdLiveTitle::mouseReleaseEvent(QMouseEvent* e) {
  // The release of a press on the button stays here: the view would take it for a tile let go
  // outside every tile and silence the sound just turned on.
  if (!soundPressed_) return e->ignore();
  soundPressed_ = false;
}

void CdLiveTitle::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a double click on the button is one more click, not "show alone".
  const QPoint at = e->position().toPoint();
  soundPressed_ = e->button() == Qt::LeftButton && OnSound(at);
  if (!soundPressed_) return e->ignore();
  ClickSound(at);
}

void CdLiveTitle::mouseMoveEvent(QMouseEvent* e) {
  TrackSoundHover(e->position().toPoint());
  e->ignore();
}

void CdLiveTitle::SetHighlight(bool on) {
  if (highlight_ == on) return;
  highlight_ = on;
  update();
}

void CdLiveTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor band = gui::ToQColorArgb(gui::theme::kGround);
  band.setAlpha(170);
  p.fillRect(rect(), band);
  const TitleParts parts = TitlePartsOf(sound_.State(), highlight_);
  int right = width();
  if (parts.caption == CaptionEnd::kSoundButton) right = sound_.Rect().left() - 2;
  else if (parts.caption == CaptionEnd::kIcon) right = iconRect_.left() - 2;
  const QRect text(0, 0, std::max(right, 0), kTitleHeight);
  p.setPen(gui::ToQColorArgb(gui::theme::kText));
  p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             fontMetrics().elidedText(caption_, Qt::ElideRight, text.width()));
  if (parts.icon) icon_.DrawAt(p, iconRect_.left(), iconRect_.top(), iconRect_.width(), iconRect_.height());
  p.setPen(gui::ToQColorArgb(gui::theme::kText));
  p.setBrush(Qt::NoBrush);
  sound_.Draw(p);
}

// ---------------------------------------------------------------- tile

CLiveWnd::CLiveWnd(ILiveHost* host, int32_t number, QWidget* parent)
    : render::VideoSurfaceWidget(parent), host_(host), number_(number), title_(new CdLiveTitle(this)) {
  setObjectName(QStringLiteral("liveTile%1").arg(number));
  title_->onSoundClicked = [this](int32_t state) { OnSoundClicked(state); };
  ShowTitle(false);
}

int32_t CLiveWnd::Bind(int32_t channel, int32_t device, bool on, bool visible, int32_t kind) {
  channel_ = on ? channel : -1;
  SetNotice(noticeOf_ && on ? noticeOf_(channel) : nullptr);
  RECT small = kSmallRender;
  const HRESULT hr = host_ ? host_->OpenLiveView(on ? 1 : 0, channel, device, Handle(), visible ? nullptr : &small, kind)
                           : E_POINTER;
  openResult_ = hr;
  attached_ = on && hr == S_OK;
  // A stopped channel's last picture would pass for a live one (a restart says it connects).
  if (!on) Surface()->Clear();
  if (on && hr != S_OK) SetNoSignal(true);
  // Opened all the same: the opening also hands the channel its recording schedule.
  if (!visible) ShowPictures(false);
  return 1;
}

void CLiveWnd::ShowPictures(bool show) {
  if (!host_ || channel_ <= 0 || show == attached_) return;
  if (show) {
    attached_ = host_->AttachVideoWindow(Handle(), channel_) == S_OK;
    return;
  }
  host_->DetachVideoWindow(Handle(), channel_);
  attached_ = false;
  Surface()->Clear();
}

void CLiveWnd::SetCaption(const char16_t* name, const char16_t* address, int32_t channelId) {
  title_->SetCaption(name, address, channelId);
}

void CLiveWnd::SetSoundState(int32_t state) {
  if (state == soundState_) return;
  soundState_ = state;
  title_->SetSoundState(state);
}

void CLiveWnd::OnSoundClicked(int32_t state) {
  const SoundCommand command = SoundClicked(soundState_, state);
  if (command == SoundCommand::kNothing || !host_) return;
  SetSoundState(state);
  if (command == SoundCommand::kListen) {
    // A camera whose own sound is off would stay silent: its answer tells the operator so.
    host_->QueueCameraQuery(channel_);
    host_->SelectAudioChannel(channel_);
  } else {
    host_->ReleaseAudioChannel();
  }
}

void CLiveWnd::ShowOnCell(bool show, bool showTitle, const RECT* rect) {
  if (!show) {
    title_->hide();
    hide();
    return;
  }
  if (rect) {
    setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    QWidget::show();
  }
  title_->AttachToRect(QWidget::rect());
  ShowTitle(showTitle);
  title_->raise();
  update();
}

void CLiveWnd::ShowTitle(bool show) {
  title_->setVisible(show);
  // The camera's own clock and name are in the picture's top rows: the whole picture goes below
  // the strip, its shape kept.
  SetPictureArea(show ? kTitleHeight + 1 : 0, true);
}

void CLiveWnd::Move(const RECT& rect) {
  setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  title_->AttachToRect(QWidget::rect());
  update();
}

TileFacts CLiveWnd::Facts() const {
  TileFacts f;
  f.channel = channel_;
  f.noSignal = noSignal_;
  f.attached = attached_;
  f.hasPicture = Surface()->Current() != nullptr;
  f.centerWords = !noticeText_.center.isEmpty();
  f.bottomWords = !noticeText_.bottom.isEmpty();
  return f;
}

void CLiveWnd::SetNoSignal(bool on) {
  if (noSignal_ == on) return;
  noSignal_ = on;
  update();
}

void CLiveWnd::SetNotice(const TileNotice* notice) {
  TileNoticeText words = notice ? NoticeText(*notice) : TileNoticeText{};
  if (words.center == noticeText_.center && words.bottom == noticeText_.bottom) return;
  noticeText_ = std::move(words);
  update();
}

void CLiveWnd::resizeEvent(QResizeEvent* e) {
  render::VideoSurfaceWidget::resizeEvent(e);
  title_->AttachToRect(QWidget::rect());
}

void CLiveWnd::paintEvent(QPaintEvent* e) {
  const TileLook look = Look();
  switch (look) {
    case TileLook::kWords: {
      // No picture can come: the words say why, in place of a black tile.
      QPainter p(this);
      p.fillRect(rect(), gui::ToQColorArgb(gui::theme::kField));
      const QRect below = rect().adjusted(8, kTitleHeight, -8, -4);
      p.setFont(FittingFont(noticeText_.center, below, 11));
      p.setPen(gui::ToQColorArgb(gui::theme::kText));
      p.drawText(below, Qt::AlignCenter | Qt::TextWordWrap, noticeText_.center);
      return;
    }
    case TileLook::kConnecting: {
      // The stream is still being opened (or its camera answers slowly): say so on the black tile.
      render::VideoSurfaceWidget::paintEvent(e);
      QPainter p(this);
      const QRect below = rect().adjusted(8, kTitleHeight, -8, -4);
      p.setFont(FittingFont(LoadResString(txt::kConnecting), below, 11));
      p.setPen(gui::ToQColorArgb(gui::theme::kTextDim));
      p.drawText(below, Qt::AlignCenter | Qt::TextWordWrap, LoadResString(txt::kConnecting));
      return;
    }
    case TileLook::kBand: {
      // The picture plays; what is missing of the rest goes on a band along its bottom.
      render::VideoSurfaceWidget::paintEvent(e);
      QPainter p(this);
      const QRect free = rect().adjusted(6, kTitleHeight, -6, 0);
      p.setFont(FittingFont(noticeText_.bottom, free, 9));
      const int h = std::min(free.height(), p.fontMetrics().boundingRect(free, Qt::AlignCenter | Qt::TextWordWrap,
                                                                          noticeText_.bottom).height() + 6);
      const QRect band(0, height() - h, width(), h);
      QColor ground = gui::ToQColorArgb(gui::theme::kGround);
      ground.setAlpha(170);
      p.fillRect(band, ground);
      p.setPen(gui::ToQColorArgb(gui::theme::kText));
      p.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, noticeText_.bottom);
      return;
    }
    case TileLook::kPictures:
    case TileLook::kDark:
      render::VideoSurfaceWidget::paintEvent(e);
      return;
    case TileLook::kNoSignal:
      break;
  }
  QPainter p(this);
  p.fillRect(rect(), gui::ToQColorArgb(gui::theme::kField));
  QFont f = gui::ClientFont(QStringLiteral("Arial"), 16);
  p.setFont(f);
  p.setPen(gui::ToQColorArgb(gui::theme::kDanger));
  QRect below = rect().adjusted(0, kTitleHeight, 0, 0);
  p.drawText(below, Qt::AlignCenter | Qt::TextSingleLine, LoadResString(txt::kNoSignal));
}

}  // namespace live
