/*
 * Paints or drives three small controls on top of ordinary Qt widgets through CWindowSubclass. The
 * progress bar and the colour block do their own drawing when OnEvent sees a paint event, while
 * the clock only sets its label's text. The progress bar and the clock keep their values in their
 * own members, so these can be set before a widget is attached. The clock's timer exists only
 * after Attach and runs only after SetTime.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ProgressST.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/resources.h"
#include "platform/gui/theme.h"


// ---------------------------------------------------------------- CProgressBarCtrlST

bool CProgressBarCtrlST::SubclassWindow(QProgressBar* bar) {
  if (!CWindowSubclass::SubclassWindow(bar)) return false;
  // The range goes in before the value because QProgressBar ignores a value outside its range: 150
  // of 0 to 200 would be lost against the default 0 to 100.
  bar->setRange(std::min(lower_, upper_), std::max(lower_, upper_));
  bar->setValue(position_);
  return true;
}

void CProgressBarCtrlST::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  // At least 1, because Percent divides by it and equal bounds would give 0.
  span_ = std::max(1, std::abs(upper - lower));
  if (auto* bar = qobject_cast<QProgressBar*>(Widget())) bar->setRange(std::min(lower, upper), std::max(lower, upper));
}

int CProgressBarCtrlST::SetStep(int step) {
  const int previous = step_;
  step_ = step;
  return static_cast<int16_t>(previous);
}

int CProgressBarCtrlST::SetPos(int position) {
  const int previous = position_;
  // std::clamp needs its bounds in order, and lower_ and upper_ are kept as the caller gave them.
  position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
  if (auto* bar = qobject_cast<QProgressBar*>(Widget())) {
    bar->setValue(position_);
    bar->update();
  }
  // Only the low 16 bits survive, as a signed number: a previous position of 40000 comes back as
  // -25536.
  return static_cast<int16_t>(previous);
}

int CProgressBarCtrlST::SetBitmap(const QImage& tile, bool repaint) {
  // Keeps the former tile. A tile that is set therefore has at least one pixel each way, so the
  // loops in Paint always advance.
  if (tile.isNull()) return 0;
  tile_ = tile;
  if (repaint && Widget()) Widget()->update();
  return 0;
}

int CProgressBarCtrlST::SetBitmap(UINT png_id, bool repaint) { return SetBitmap(gui::LoadPngImage(png_id), repaint); }

int CProgressBarCtrlST::Percent() const {
  // Widened before the multiplication so that large positions do not overflow. The division drops
  // the fraction: 299 of 0 to 300 gives 99.
  const long long p = static_cast<long long>(position_ - lower_) * 100 / span_;
  return static_cast<int>(std::clamp<long long>(p, 0, 100));
}

// A vertical bar grows upward from the bottom edge, a horizontal one from the left. A client width
// of 198 at 25 percent gives 49.5, cut to 49; at 100 percent it gives 197.
QRect CProgressBarCtrlST::FilledRect(const QRect& client, bool vertical) const {
  const int percent = Percent();
  if (vertical) {
    int h = static_cast<int>(client.height() / 100.0f * percent);
    if (h >= client.height()) h = client.height() - 1;  // ends a pixel below the top
    return QRect(client.left(), client.bottom() + 1 - h, client.width(), h);
  }
  int w = static_cast<int>(client.width() / 100.0f * percent);
  if (w >= client.width()) w = client.width() - 1;  // ends a pixel inside the right edge
  return QRect(client.left(), client.top(), w, client.height());
}

void CProgressBarCtrlST::PaintPercent(QPainter& p, int percent, const QRect& client, const QRect&, bool) {
  p.setPen(gui::ToQColorArgb(gui::theme::kText));
  p.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("%1%").arg(percent));
}

bool CProgressBarCtrlST::OnEvent(QEvent* event) {
  if (event->type() != QEvent::Paint) return false;
  Paint();
  return true;
}

void CProgressBarCtrlST::Paint() {
  auto* bar = qobject_cast<QProgressBar*>(Widget());
  if (!bar) return;
  QPainter p(bar);
  const QRect whole = bar->rect();
  // The bar's own ground and frame (the part that is not filled).
  p.fillRect(whole, gui::ToQColorArgb(gui::theme::kField));
  DrawCutFrame(p, gui::ToQColorArgb(gui::theme::kFrame), 0, whole.left(), whole.top(), whole.right(), whole.bottom());
  const QRect client = whole.adjusted(1, 1, -1, -1);
  const bool vertical = bar->orientation() == Qt::Vertical;
  const QRect filled = FilledRect(client, vertical);
  if (!filled.isEmpty()) {
    if (tile_.isNull()) {
      p.fillRect(filled, gui::ToQColorArgb(gui::theme::kAccentDeep));  // the plain bar until a picture is set
    } else {
      p.save();
      // Tiles are drawn whole from the top left of the filled part, and the clip cuts off what
      // runs past its edges.
      p.setClipRect(filled);
      for (int y = filled.top(); y <= filled.bottom(); y += tile_.height())
        for (int x = filled.left(); x <= filled.right(); x += tile_.width()) p.drawImage(QPoint(x, y), tile_);
      p.restore();
    }
  }
  // Drawn last so that the number stands over the fill, and centred in the whole client area
  // rather than the filled part.
  PaintPercent(p, Percent(), client, filled, vertical);
}

// ---------------------------------------------------------------- CSbColor

CSbColor::CSbColor(COLORREF colour) : colour_(colour) {}

bool CSbColor::OnEvent(QEvent* event) {
  if (event->type() != QEvent::Paint) return false;
  // The rectangle is taken at the first paint, when the widget has its laid-out size, and reused
  // afterwards.
  if (!rect_known_) {
    paint_rect_ = Widget()->rect();
    rect_known_ = true;
  }
  QPainter p(Widget());
  p.fillRect(paint_rect_, gui::ToQColor(colour_));
  return true;
}

// ---------------------------------------------------------------- CSbTimer

CSbTimer::~CSbTimer() { Stop(); }

bool CSbTimer::Attach(QLabel* label) {
  if (!SubclassWindow(label)) return false;
  // Each tick adds one second to the stored time and does not read the system clock. The callback
  // ignores the timer id because the table holds just one timer.
  timers_ = std::make_unique<win::TimerTable>(this, [this](UINT_PTR) {
    ++time_;
    Show();
  });
  return true;
}

void CSbTimer::Stop() {
  if (timers_) timers_->Kill(kTimerId);
}

// The old timer stops first and a new one starts after the time is shown, so the first step comes
// a full second later. Without Attach the time and text are set but do not advance.
int CSbTimer::SetTime(const SYSTEMTIME& t) {
  Stop();
  if (t.wYear >= 1900) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so May 2024 becomes 124 and 4.
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    tm.tm_isdst = -1;  // the system decides on daylight saving
    const std::time_t v = std::mktime(&tm);
    // mktime reports failure as -1, which is shown as time 0.
    time_ = v == static_cast<std::time_t>(-1) ? 0 : v;
  } else {
    time_ = 0;
  }
  Show();
  if (timers_) timers_->Set(kTimerId, 1000);
  return 1;
}

QString CSbTimer::Format(std::time_t t) {
  std::tm tm{};
  // These values remain if localtime_r fails, and the text is then "0000/00/00 -1:-1:-1".
  int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
  if (localtime_r(&t, &tm)) {
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    hour = tm.tm_hour;
    minute = tm.tm_min;
    second = tm.tm_sec;
  }
  return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
}

void CSbTimer::Show() {
  text_ = Format(time_);
  if (auto* label = qobject_cast<QLabel*>(Widget())) label->setText(text_);
}
