#include "Com/Layout/kelGuiLayoutBasic/live/LiveWnd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "Com/Layout/kelGuiLayoutBasic/core/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/picture_ids.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/resources.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"

namespace live {
namespace {
constexpr UINT kNoSignalText = 40601;
// The size a tile off the current page is rendered at.
RECT kSmallRender{0, 0, 192, 108};

QString Q(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }
}  // namespace

// ---------------------------------------------------------------- title strip

CLiveTitle::CLiveTitle(QWidget* tile) : QWidget(tile) {
  setAttribute(Qt::WA_NoSystemBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 2, 0);
  row->setSpacing(4);
  caption_ = new QLabel(this);
  caption_->setFont(gui::ClientFont(QStringLiteral("Arial"), 9, QFont::Bold));
  QPalette pal = caption_->palette();
  pal.setColor(QPalette::WindowText, gui::ToQColorArgb(gui::theme::kText));
  caption_->setPalette(pal);
  caption_->setTextFormat(Qt::PlainText);
  caption_->setMinimumWidth(0);
  caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  sound_ = new QToolButton(this);
  sound_->setObjectName(QStringLiteral("tileSound"));
  sound_->setAutoRaise(true);
  sound_->setIconSize(QSize(24, 24));
  sound_->setFixedSize(26, 26);
  sound_->setFocusPolicy(Qt::NoFocus);
  sound_->hide();
  row->addWidget(caption_, 1);
  row->addWidget(sound_, 0);
  connect(sound_, &QToolButton::clicked, this, [this] {
    const int32_t wanted = state_ == kSoundOn ? kSoundMuted : kSoundOn;
    if (onSoundClicked) onSoundClicked(wanted);
  });
}

void CLiveTitle::SetCaption(const char16_t* name, const char16_t* address, int32_t channelId) {
  (void)address;
  if (!name) {
    caption_->clear();
    return;
  }
  caption_->setText(QString::asprintf("  CH%02d - ", channelId) + Q(name) + QStringLiteral(" "));
  caption_->setToolTip(Q(address));
}

QString CLiveTitle::Caption() const { return caption_->text(); }

void CLiveTitle::SetSoundState(int32_t state) {
  state_ = state;
  if (state == kSoundOn || state == kSoundMuted) {
    sound_->setIcon(QIcon(gui::LoadPng(state == kSoundOn ? pic::kTileSoundOn : pic::kTileSoundMuted)));
    sound_->show();
  } else {
    sound_->hide();
  }
}

void CLiveTitle::SetHighlight(bool on) {
  highlight_ = on;
  update();
}

void CLiveTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor band = gui::ToQColorArgb(highlight_ ? gui::theme::kAccentDeep : gui::theme::kGround);
  band.setAlpha(highlight_ ? 220 : 170);
  p.fillRect(rect(), band);
}

// ---------------------------------------------------------------- tile

CLiveWnd::CLiveWnd(ILiveHost* host, int32_t number, QWidget* parent)
    : render::VideoSurfaceWidget(parent), host_(host), number_(number), title_(new CLiveTitle(this)) {
  setObjectName(QStringLiteral("liveTile%1").arg(number));
  title_->onSoundClicked = [this](int32_t state) { OnSoundClicked(state); };
  title_->hide();
}

int32_t CLiveWnd::Bind(int32_t channel, int32_t device, bool on, bool visible, int32_t kind) {
  channel_ = on ? channel : -1;
  RECT small = kSmallRender;
  const HRESULT hr = host_ ? host_->OpenLiveView(on ? 1 : 0, channel, device, Handle(), visible ? nullptr : &small, kind)
                           : E_POINTER;
  openResult_ = hr;
  if (on && hr != S_OK) SetNoSignal(true);
  return 1;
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
  if (state == 0 || state == soundState_ || !host_) return;
  SetSoundState(state);
  if (state == kSoundOn) {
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
  title_->setGeometry(1, 1, width() - 2, kTitleHeight);
  title_->setVisible(showTitle);
  title_->raise();
  update();
}

void CLiveWnd::Move(const RECT& rect) {
  setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  title_->setGeometry(1, 1, width() - 2, kTitleHeight);
  update();
}

void CLiveWnd::SetNoSignal(bool on) {
  if (noSignal_ == on) return;
  noSignal_ = on;
  update();
}

void CLiveWnd::resizeEvent(QResizeEvent* e) {
  render::VideoSurfaceWidget::resizeEvent(e);
  title_->setGeometry(1, 1, width() - 2, kTitleHeight);
}

void CLiveWnd::paintEvent(QPaintEvent* e) {
  if (!(noSignal_ && channel_ > 0)) {
    render::VideoSurfaceWidget::paintEvent(e);
    return;
  }
  QPainter p(this);
  p.fillRect(rect(), gui::ToQColorArgb(gui::theme::kField));
  QFont f = gui::ClientFont(QStringLiteral("Arial"), 16);
  p.setFont(f);
  p.setPen(QColor(255, 0, 0));
  QRect below = rect().adjusted(0, kTitleHeight, 0, 0);
  p.drawText(below, Qt::AlignCenter | Qt::TextSingleLine, LoadResString(kNoSignalText));
}

}  // namespace live
