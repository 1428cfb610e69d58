/*
 * Shows a short notice that blinks and then clears itself, and holds two free helpers, one for
 * gradients and one for filling in catalogue texts. The other Show methods build a string and hand
 * it to ShowText, which stores it, sets the countdown and starts the timer. Tick then lowers the
 * countdown and asks for a repaint until it empties the text. paintEvent works from that shared
 * state: the text decides whether anything is drawn, the countdown picks the colours, and the
 * rectangles come from the last resizeEvent.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "platform/gui/color_qt.h"
#include "platform/gui/fonts.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"

namespace {

// A COLORREF keeps red in the lowest byte, so shift 0 is red, 8 green and 16 blue.
int Channel(COLORREF c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

}  // namespace

void FillVerticalGradient(QPainter* p, const RECT& rect, const COLORREF* stops, int count, bool gamma,
                          double exponent) {
  if (!p || !stops || count < 2) return;
  const int left = rect.left + 1, right = rect.right - 1, top = rect.top + 1, bottom = rect.bottom - 1;
  const int height = bottom - top;
  if (height <= 0 || right <= left) return;
  const int segments = count - 1;
  // Integer division: 11 rows and three stops give two segments of 5 rows, and the fill after the
  // loop paints the eleventh. With fewer rows than segments this is 0, the loop paints nothing and
  // the last stop fills the whole height.
  const int rows = height / segments;
  // A segment starts exactly on its first stop and ends one step short of the second, which the
  // next segment starts on. From 0 to 200 over 4 rows gives 0, 50, 100, 150.
  auto mix = [&](int a, int b, int row) {
    double v = a + (b - a) * static_cast<double>(row) / (rows > 0 ? rows : 1);
    if (gamma) v = 255.0 * std::pow(v / 255.0, exponent);
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  int y = top;
  for (int s = 0; s < segments; ++s) {
    for (int row = 0; row < rows; ++row, ++y) {
      const COLORREF a = stops[s], b = stops[s + 1];
      const QColor c(mix(Channel(a, 0), Channel(b, 0), row), mix(Channel(a, 8), Channel(b, 8), row),
                     mix(Channel(a, 16), Channel(b, 16), row));
      p->fillRect(left, y, right - left, 1, c);
    }
  }
  if (y < bottom) p->fillRect(left, y, right - left, bottom - y, gui::ToQColor(stops[count - 1]));
}

std::u16string FormatCatalogueText(std::u16string_view format, std::initializer_list<std::u16string> arguments) {
  return FormatCatalogueText(format, std::vector<std::u16string>(arguments));
}

// Works in a single pass, so a "%s" inside an argument is copied as plain text and never filled in
// turn. Placeholders left when the arguments run out stay as written: "%s: 5%% of %d" with the one
// argument "A" gives "A: 5% of %d".
std::u16string FormatCatalogueText(std::u16string_view format, const std::vector<std::u16string>& arguments) {
  std::u16string out;
  auto next = arguments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (c != u'%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    const char16_t conversion = format[i + 1];
    if (conversion == u'%') {
      out += u'%';
      ++i;
    } else if ((conversion == u's' || conversion == u'd') && next != arguments.end()) {
      out += *next++;
      ++i;
    } else {
      // Only the percent sign is copied here; the character after it is handled by the next round
      // of the loop.
      out += c;
    }
  }
  return out;
}

CMsger::CMsger(COLORREF background, COLORREF shadow, COLORREF text, QWidget* parent)
    : QWidget(parent), background_(background), shadow_(shadow), textColour_(text) {
  setObjectName(QStringLiteral("ctl210"));
  font_ = gui::ClientFont(QStringLiteral("Arial"), gui::Pixels{18});
  font_.setStyleHint(QFont::SansSerif);
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

CMsger::~CMsger() = default;

// The parent is set first because the placeholder's geometry is in its parent's coordinates. Qt
// hides a widget when its parent changes, hence the show() at the end.
void CMsger::Attach(QWidget* placeholder) {
  if (!placeholder) return;
  setParent(placeholder->parentWidget());
  setGeometry(placeholder->geometry());
  placeholder->hide();
  show();
}

void CMsger::resizeEvent(QResizeEvent* e) {
  const int w = e->size().width(), h = e->size().height();
  client_ = RECT{0, 0, w, h};
  outer_ = RECT{-2, -2, w + 2, h + 2};
  textArea_ = RECT{36, 2, w - 2, h - 2};
  // One pixel right of the text area and two below its top, which offsets the shadow from the
  // text.
  shadowArea_ = RECT{37, 4, w - 2, h - 2};
  QWidget::resizeEvent(e);
}

// A new text replaces the running one at once and starts its own countdown. With ticks of 0 or
// less it still stays until the first tick, about 300 ms, because only Tick clears it.
void CMsger::ShowText(const std::u16string& text, int32_t, int32_t ticks) {
  timer_.stop();
  countdown_ = ticks;
  text_ = text.substr(0, text::U16CutPoint(text, kMaxText));
  timer_.start();
  update();
}

void CMsger::ShowStringId(uint32_t stringId, int32_t ignored, int32_t ticks) {
  ShowText(layout::TextU16(stringId), ignored, ticks);
}

void CMsger::ShowFormattedStringId(uint32_t stringId, const std::u16string& text, int32_t ignored, int32_t ticks) {
  ShowText(FormatCatalogueText(layout::TextU16(stringId), {text}), ignored, ticks);
}

void CMsger::ShowFormattedStringId3(uint32_t stringId, const std::u16string& text, int32_t a, int32_t b,
                                    int32_t ticks) {
  ShowText(FormatCatalogueText(layout::TextU16(stringId),
                               {text, text::Utf8ToUtf16(std::to_string(a)), text::Utf8ToUtf16(std::to_string(b))}),
           0, ticks);
}

// The text is cut to 1024 characters here and, once filled into the message, to kMaxText by
// ShowText. A null control gives an empty string.
std::u16string CMsger::ControlText(QWidget* control) {
  QString s;
  if (auto* e = qobject_cast<QLineEdit*>(control))
    s = e->text();
  else if (auto* l = qobject_cast<QLabel*>(control))
    s = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(control))
    s = b->text();
  else if (auto* c = qobject_cast<QComboBox*>(control))
    s = c->currentText();
  else if (control)
    s = control->windowTitle();
  return s.left(1024).toStdU16String();
}

void CMsger::ShowControlText(uint32_t stringId, QWidget* control, int32_t ticks) {
  const std::u16string t = ControlText(control);
  // An empty control text leaves the strip alone, so a message already counting down goes on.
  if (!t.empty()) ShowFormattedStringId(stringId, t, 0, ticks);
}

void CMsger::ShowControlTextEx(uint32_t stringId, QWidget* control, int32_t a, int32_t b, int32_t ticks) {
  const std::u16string t = ControlText(control);
  if (!t.empty()) ShowFormattedStringId3(stringId, t, a, b, ticks);
}

// The text area is 4 pixels lower than the strip, so the 6 extra leave room for the full lines.
// For two or more lines this meets the wrapping test in paintEvent.
int CMsger::HeightForLines(int lines) const { return lines * QFontMetrics(font_).lineSpacing() + 6; }

// From 3 ticks the strip is painted at 3, 2 and 1, and the tick that reaches 0 clears the text and
// stops the timer.
void CMsger::Tick() {
  --countdown_;
  if (countdown_ <= 0) {
    timer_.stop();
    text_.clear();
  }
  update();
}

void CMsger::paintEvent(QPaintEvent*) {
  // Nothing while there is nothing to say: an empty band along a dark window reads as a
  // control, and the dialogs' old light gradient stood out of the client's look.
  if (text_.empty()) return;
  QPainter p(this);
  p.fillRect(rect(), gui::ToQColor(background_));
  p.fillRect(QRect(0, 4, 3, std::max(0, height() - 8)), gui::ToQColorArgb(gui::theme::kAccent));
  p.setFont(font_);
  // A strip tall enough for more than one line wraps a long text rather than cut it off.
  const bool lines = QFontMetrics(font_).lineSpacing() * 2 <= textArea_.bottom - textArea_.top;
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | (lines ? Qt::TextWordWrap : Qt::TextSingleLine);
  const QString text = QString::fromStdU16String(text_);
  // Odd counts draw the shadow first and the text over it, even counts the grey text alone; this
  // alternation is the blink.
  if (countdown_ % 2 != 0) {
    p.setPen(gui::ToQColor(shadow_));
    p.drawText(ToQRect(shadowArea_), flags, text);
    p.setPen(gui::ToQColor(textColour_));
    p.drawText(ToQRect(textArea_), flags, text);
  } else {
    p.setPen(gui::ToQColorArgb(gui::theme::kTextGrey));
    p.drawText(ToQRect(textArea_), flags, text);
  }
}
