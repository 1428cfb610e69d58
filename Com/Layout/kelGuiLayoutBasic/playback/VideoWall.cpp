/*
 * Ties the screens of a video grid to playback streams. The wall creates its CScreen children
 * hidden; AssignChannel releases what a screen showed through Unbind and attaches the new stream
 * to its canvas through Bind. A left click on a screen goes to the wall's Select, which moves the
 * selected flag, sets the mute of the streams involved and calls OnScreenChanged; the snapshot and
 * mute calls then act on the screen that carries the flag. SetLayout, resizing and showing change
 * geometry and visibility but leave the bindings alone.
 */
#include "Com/Layout/kelGuiLayoutBasic/playback/VideoWall.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/gui/plain_text.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/render/qt_surface.h"
#include "platform/win/trace.h"
#include "res/text_ids.h"

namespace playback {

namespace {
constexpr int kTitleHeight = 30;
// The timer fires every 10 / 5 = 2 ms and each step moves the alpha by 255 / 5 = 51, so a full
// fade in runs 51, 102, 153, 204, 255.
constexpr int kFadeSteps = 5;
constexpr int kFadeTicks = 10;
}  // namespace

// ---------------------------------------------------------------- screen

CScreen::CScreen(CVideoWall* wall, int index) : QWidget(wall), wall_(wall), index_(index) {
  setObjectName(QString("screen%1").arg(index));
  setMouseTracking(true);
  canvas_ = new render::VideoSurfaceWidget(this);
  canvas_->setObjectName("ctl100");
  canvas_->setMouseTracking(true);
  // Operators judge distances and faces by the picture: it keeps its shape, black beside it, as
  // on the live tiles. The title only fades in over it on hover, so the picture takes all rows.
  canvas_->SetPictureArea(0, true);
  title_ = new QLabel(this);
  title_->setObjectName("screenTitle");
  title_->setFont(gui::ClientFont("Segoe UI Symbol", 10.5, QFont::Bold));
  title_->setContentsMargins(5, 0, 5, 0);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  title_->hide();
  failure_ = new QLabel(this);
  failure_->setObjectName("screenFailure");
  failure_->setAlignment(Qt::AlignCenter);
  failure_->setWordWrap(true);
  // The mask drops the alpha byte and the zero padding keeps six digits: 0xFF00AA11 becomes
  // #00aa11, where unpadded hex would give only aa11.
  failure_->setStyleSheet(QString("color: #%1; background: transparent;").arg(gui::theme::kWarn & 0xFFFFFF, 6, 16, QChar('0')));
  failure_->setAttribute(Qt::WA_TransparentForMouseEvents);
  failure_->hide();
  fadeTimer_.setInterval(std::max(1, kFadeTicks / kFadeSteps));
  connect(&fadeTimer_, &QTimer::timeout, this, [this] { FadeStep(); });
}

CScreen::~CScreen() = default;

HWND CScreen::Canvas() const { return canvas_->Handle(); }

// The children leave 2 pixels free on each side, the band in which paintEvent draws its 2 pixel
// pen; a child reaching into it would cover the frame. Raising the failure text last puts it above
// the title.
void CScreen::PlaceChildren() {
  const QRect inner = rect().adjusted(2, 2, -2, -2);
  canvas_->setGeometry(inner);
  title_->setGeometry(inner.x(), inner.y(), inner.width(), kTitleHeight);
  failure_->setGeometry(inner);
  title_->raise();
  failure_->raise();
}

void CScreen::resizeEvent(QResizeEvent*) { PlaceChildren(); }

void CScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  uint32_t frame = 0xFF808080;
  if (selected_)
    frame = gui::theme::kDanger;
  else if (hover_)
    frame = gui::theme::kGood;
  p.setPen(QPen(QColor::fromRgba(frame), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect().adjusted(1, 1, -1, -1));
}

void CScreen::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) wall_->Select(static_cast<uint16_t>(index_), kCodeClick);
}

void CScreen::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
  if (channel_ != kNone) Fade(true);
}

void CScreen::leaveEvent(QEvent*) {
  hover_ = false;
  update();
  Fade(false);
}

// A hidden title starts from alpha 0, while one caught midway goes on from where it is: left at
// 102, it needs two steps back to 0. Fading out a hidden title does nothing, so leaveEvent can
// call this for an empty screen too.
void CScreen::Fade(bool in) {
  if (in && alpha_ == 255 && title_->isVisible()) return;
  if (!in && !title_->isVisible()) return;
  if (in && !title_->isVisible()) {
    alpha_ = 0;
    title_->show();
    title_->raise();
  }
  fadeDirection_ = in ? 1 : -1;
  fadeTimer_.start();
}

void CScreen::FadeStep() {
  if (!title_->isVisible()) {
    alpha_ = 0;
    fadeTimer_.stop();
    return;
  }
  alpha_ = std::clamp(alpha_ + fadeDirection_ * 255 / kFadeSteps, 0, 255);
  title_->setStyleSheet(QString("background: rgba(192, 192, 192, %1); color: rgba(0, 0, 0, %1);").arg(alpha_));
  if (alpha_ == 0 && fadeDirection_ < 0) {
    title_->hide();
    fadeTimer_.stop();
  } else if (alpha_ == 255 && fadeDirection_ > 0) {
    fadeTimer_.stop();
  }
}

// ---------------------------------------------------------------- wall

CVideoWall::CVideoWall(IChannelManager* channels, uint16_t screenCount, QWidget* parent)
    : QWidget(parent), channels_(channels) {
  setObjectName("videoWall");
  for (uint16_t i = 0; i < screenCount; ++i) {
    auto* s = new CScreen(this, i);
    s->hide();
    screens_.push_back(s);
  }
}

CVideoWall::~CVideoWall() {
  for (CScreen* s : screens_) Unbind(s);
}

void CVideoWall::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(gui::theme::kGround));
}

// Prefers the flowgate kept by a successful attach and asks the channel manager only without one.
// The result is null for an empty screen or when the manager yields nothing, so callers test it
// before use.
ComPtr<IFlowgate> CVideoWall::FlowgateOf(const CScreen* s) const {
  if (s->flowgate_) return s->flowgate_;
  ComPtr<IFlowgate> f;
  if (channels_ && s->channel_ != kNone && s->stream_ != eNoStream)
    channels_->GetFlowgate(s->channel_, s->stream_, f.put());
  return f;
}

bool CVideoWall::ShownElsewhere(const CScreen* s) const {
  for (const CScreen* o : screens_)
    if (o != s && o->channel_ == s->channel_ && o->stream_ == s->stream_) return true;
  return false;
}

// Refuses a screen that is still bound, which is why AssignChannel calls Unbind first. The binding
// is stored before the stream is opened, so a failure below leaves the screen bound with the error
// in attachResult_.
int CVideoWall::Bind(CScreen* s, uint16_t channel, EStreamID stream, const QString& caption, bool open) {
  if (s->channel_ != kNone || s->stream_ != eNoStream) return 0;
  s->channel_ = channel;
  s->stream_ = stream;
  s->mute_ = 1;
  s->caption_ = caption;
  gui::SetPlainText(s->title_, caption);
  HRESULT hr = E_FAIL;
  if (channels_) {
    int32_t available = 0;
    bool opened = false;
    if (open && (FAILED(channels_->IsStreamAvailable(channel, stream, &available)) || !available)) {
      hr = channels_->AddPlaybackStream(channel, 0);
      opened = SUCCEEDED(hr);
    }
    ComPtr<IFlowgate> f;
    hr = channels_->GetFlowgate(channel, stream, f.put());
    if (SUCCEEDED(hr) && f) {
      // Only a stream opened by this call is muted; one that was open already may belong to
      // another screen too and keeps its setting.
      if (opened) f->SetMute(1);
      MediaParameters params{0, nullptr, 0, 1};
      hr = f->AttachVideoWindow(s->Canvas(), &params);
      if (SUCCEEDED(hr)) s->flowgate_ = f;
    } else if (SUCCEEDED(hr)) {
      hr = E_FAIL;
    }
  }
  s->attachResult_ = hr;
  if (FAILED(hr)) {
    TRELO_TRACE(trace::kWarn, "video wall: channel %u could not be shown (0x%08x)", channel, static_cast<unsigned>(hr));
    gui::SetPlainText(s->failure_, QString("%1\n%2").arg(caption, gui::LoadString(txt::kNoPicture)));
    s->failure_->show();
    s->failure_->raise();
  } else {
    s->failure_->hide();
  }
  s->update();
  return 1;
}

// The order matters: the flowgate is detached from the canvas before the stream is removed, and
// channel_ and stream_ are reset only afterwards, because FlowgateOf, ShownElsewhere and
// RemoveStream work from them. A stream that another screen of this wall still shows stays open.
// An empty screen returns at once, so calling this twice does nothing more.
void CVideoWall::Unbind(CScreen* s, bool keepStream) {
  if (s->channel_ == kNone || s->stream_ == eNoStream) return;
  if (ComPtr<IFlowgate> f = FlowgateOf(s)) {
    MediaParameters params{0, nullptr, 0, 0};
    f->DetachVideoWindow(s->Canvas(), &params);
  }
  s->flowgate_.reset();
  s->canvas_->Surface()->Clear();
  if (channels_ && !keepStream && !ShownElsewhere(s)) channels_->RemoveStream(s->channel_, s->stream_);
  s->channel_ = kNone;
  s->stream_ = eNoStream;
  s->caption_.clear();
  s->title_->clear();
  s->title_->hide();
  s->failure_->hide();
  s->attachResult_ = S_OK;
  s->update();
}

int CVideoWall::AssignChannel(uint16_t screen, uint16_t channel, EStreamID stream, const QString& caption, bool open) {
  if (screen >= screens_.size() || screen >= 4 || channel == kNone || stream == eNoStream) return 0;
  CScreen* s = screens_[screen];
  if (s->channel_ == channel && s->stream_ == stream) return 1;
  Unbind(s);
  return Bind(s, channel, stream, caption, open);
}

void CVideoWall::ClearScreen(uint16_t screen, bool keepStream) {
  if (screen >= screens_.size()) return;
  Unbind(screens_[screen], keepStream);
}

QString CVideoWall::GetScreenTitle(uint16_t screen) const {
  return screen < screens_.size() ? screens_[screen]->caption_ : QString();
}

uint16_t CVideoWall::SelectedScreen() const {
  for (size_t i = 0; i < screens_.size(); ++i)
    if (screens_[i]->selected_) return static_cast<uint16_t>(i);
  return kNone;
}

// Hidden screens count too. Empty screens hold kNone, so asking for kNone yields the first empty
// one.
uint16_t CVideoWall::ScreenOfChannel(uint16_t channel) const {
  for (size_t i = 0; i < screens_.size(); ++i)
    if (screens_[i]->channel_ == channel) return static_cast<uint16_t>(i);
  return kNone;
}

uint16_t CVideoWall::ChannelOfScreen(uint16_t screen) const {
  return screen < screens_.size() ? screens_[screen]->channel_ : kNone;
}

uint16_t CVideoWall::ScreenAtPoint(const QPoint& global) const {
  for (size_t i = 0; i < screens_.size(); ++i) {
    const CScreen* s = screens_[i];
    if (s->isVisible() && s->rect().contains(s->mapFromGlobal(global))) return static_cast<uint16_t>(i);
  }
  return kNone;
}

void CVideoWall::SetMuteSelected(int32_t mute) {
  const uint16_t i = SelectedScreen();
  if (i == kNone) return;
  CScreen* s = screens_[i];
  if (ComPtr<IFlowgate> f = FlowgateOf(s)) {
    f->SetMute(mute);
    s->mute_ = mute;
  }
}

// Neither code is negative, for example 4 without a selection on a wall of four and 65535 for an
// empty screen, so SUCCEEDED() would accept both. The snapshot calls therefore test the pointer
// and return the code only when it is null.
HRESULT CVideoWall::SelectedFlowgate(ComPtr<IFlowgate>* out) const {
  const uint16_t i = SelectedScreen();
  if (i == kNone) return static_cast<HRESULT>(screens_.size());
  *out = FlowgateOf(screens_[i]);
  return *out ? S_OK : static_cast<HRESULT>(kNone);
}

HRESULT CVideoWall::SaveSnapshotSelected(const std::u16string& path, const std::u16string& type) {
  ComPtr<IFlowgate> f;
  const HRESULT hr = SelectedFlowgate(&f);
  return f ? f->SaveSnapshot(path.c_str(), type.c_str()) : hr;
}

HRESULT CVideoWall::PreserveSnapshotSelected() {
  ComPtr<IFlowgate> f;
  const HRESULT hr = SelectedFlowgate(&f);
  return f ? f->PreserveSnapshotFrame() : hr;
}

HRESULT CVideoWall::DiscardSnapshotSelected() {
  ComPtr<IFlowgate> f;
  const HRESULT hr = SelectedFlowgate(&f);
  return f ? f->DiscardSnapshotFrame() : hr;
}

int64_t CVideoWall::SnapshotTimeSelected() const {
  ComPtr<IFlowgate> f;
  SelectedFlowgate(&f);
  int64_t pts = -1;
  if (!f || f->GetSnapshotTime(&pts) != S_OK) return -1;
  return pts;
}

void CVideoWall::SetLayout(int type) {
  if (type == layout_ || (type != 1 && type != 2)) return;
  layout_ = type;
  Arrange();
  if (isVisible()) ShowScreens(type == 1 ? 1 : 4);
}

// Places the screens in n columns and n rows with 2 pixels around and between them. On a wall 640
// pixels wide with n = 2, w = (640 - 4 - 2) / 2 = 317, so the columns start at 2 and 321 and the
// last one ends at 638. A tiny wall can make w or h negative, hence the lower bound of 1.
void CVideoWall::Arrange() {
  const int n = layout_ == 2 ? 2 : 1;
  const int w = (width() - 2 * n - 2) / n, h = (height() - 2 * n - 2) / n;
  for (size_t i = 0; i < screens_.size(); ++i) {
    const int col = static_cast<int>(i) % n, row = static_cast<int>(i) / n;
    if (static_cast<int>(i) >= n * n) {
      screens_[i]->setGeometry(2, 2, std::max(1, w), std::max(1, h));
      continue;
    }
    // The surface follows its widget's size: the renderer is told by the surface
    // itself, so the stream stays open and attached.
    screens_[i]->setGeometry(2 + col * (w + 2), 2 + row * (h + 2), std::max(1, w), std::max(1, h));
    CScreen* s = screens_[i];
    if (s->channel_ != kNone && OnScreenChanged) {
      ScreenChange c{static_cast<uint16_t>(i), static_cast<uint16_t>(i), s->channel_, s->channel_, s->mute_};
      OnScreenChanged(c, kCodeArranged);
    }
  }
}

// Puts the selection back on screen 0 whenever the wall is shown or its layout changes while
// visible. Unlike Select, it sends no mute and does not call OnScreenChanged.
void CVideoWall::ShowScreens(int n) {
  for (CScreen* s : screens_) s->selected_ = false;
  for (size_t i = 0; i < screens_.size(); ++i) screens_[i]->setVisible(static_cast<int>(i) < n);
  if (!screens_.empty()) screens_[0]->selected_ = true;
  for (CScreen* s : screens_) s->update();
}

void CVideoWall::resizeEvent(QResizeEvent*) { Arrange(); }

void CVideoWall::showEvent(QShowEvent*) { ShowScreens(layout_ == 2 ? 4 : 1); }

// Selecting the screen that is selected already still calls OnScreenChanged, with previousScreen
// and previousChannel left at kNone.
void CVideoWall::Select(uint16_t screen, uint32_t code) {
  if (screen >= screens_.size()) return;
  ScreenChange c;
  for (size_t i = 0; i < screens_.size(); ++i) {
    CScreen* o = screens_[i];
    if (i == screen || !o->selected_) continue;
    // The old screen's mute_ is left as it was, so its choice returns when it is selected again.
    // This call must come before the new screen's SetMute: if both show the same stream, the later
    // one decides.
    if (ComPtr<IFlowgate> f = FlowgateOf(o)) f->SetMute(1);
    o->selected_ = false;
    o->update();
    c.previousScreen = static_cast<uint16_t>(i);
    c.previousChannel = o->channel_;
    break;
  }
  CScreen* s = screens_[screen];
  s->selected_ = true;
  s->update();
  // Away from normal speed the stream is muted whatever the screen's choice, yet the callback
  // still reports mute_ itself.
  if (ComPtr<IFlowgate> f = FlowgateOf(s)) f->SetMute(rate != 1.0 ? 1 : s->mute_);
  c.screen = screen;
  c.channel = s->channel_;
  c.mute = s->mute_;
  if (OnScreenChanged) OnScreenChanged(c, code);
}

}  // namespace playback
