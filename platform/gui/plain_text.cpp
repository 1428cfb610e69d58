#include "platform/gui/plain_text.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>
#include <typeinfo>

namespace gui {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
constexpr const char* kRichToolTip = "trelo.richToolTip";

// Labels that kept the automatic format become plain when they are first shown; a widget's
// tool tip is shown plainly instead of the style's automatic choice.
class PlainTextRule final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      // Qt's own tool tip is a label too: it shows the rich text that the rule below made of
      // the characters, so it keeps reading markup.
      if (auto* label = qobject_cast<QLabel*>(watched);
          label && label->textFormat() == Qt::AutoText && label->windowType() != Qt::ToolTip)
        label->setTextFormat(Qt::PlainText);
      if (auto* view = qobject_cast<QAbstractItemView*>(watched)) IsolateItemTexts(view);
      return false;
    }
    if (event->type() != QEvent::ToolTip) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->toolTip().isEmpty()) return false;
    // A tool tip made rich on purpose (or already made plain) keeps its look.
    if (widget->property(kRichToolTip).toBool()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), PlainToolTip(widget->toolTip()), widget, QRect(), widget->toolTipDuration());
    return true;
  }
};

}  // namespace

bool IsBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool HasBidiControl(const QString& text, char16_t* found) {
  for (QChar c : text) {
    if (IsBidiControl(c.unicode())) {
      if (found) *found = c.unicode();
      return true;
    }
  }
  return false;
}

QString CodePointText(char16_t c) {
  return QStringLiteral("U+%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0')).toUpper();
}

QString IsolatedText(const QString& text) {
  // Text that runs left to right throughout cannot move what stands beside it.
  bool turns = false;
  for (QChar c : text) {
    const QChar::Direction d = c.direction();
    turns = turns || IsBidiControl(c.unicode()) || d == QChar::DirR || d == QChar::DirAL;
  }
  if (!turns) return text;
  QString out;
  out.reserve(text.size() + 2);
  out += QChar(kFirstStrongIsolate);
  for (QChar c : text)
    if (!IsBidiControl(c.unicode())) out += c;
  out += QChar(kPopDirectionalIsolate);
  return out;
}

QString IsolatingItemDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  return IsolatedText(QStyledItemDelegate::displayText(value, locale));
}

void IsolateItemTexts(QAbstractItemView* view) {
  if (!view) return;
  // Only the style's plain drawing is replaced; a delegate of the view's own stays (told by its
  // type: a subclass without Q_OBJECT has the base's meta-object).
  QAbstractItemDelegate* now = view->itemDelegate();
  if (now && typeid(*now) != typeid(QStyledItemDelegate)) return;
  view->setItemDelegate(new IsolatingItemDelegate(view));
  if (now && now->parent() == view) now->deleteLater();
}

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  // Marked as rich text and escaped: the tool tip shows exactly the characters, its line
  // breaks and runs of blanks included.
  return QStringLiteral("<qt><p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p></qt>");
}

void SetPlainToolTip(QWidget* widget, const QString& text) {
  if (!widget) return;
  widget->setProperty(kRichToolTip, true);
  widget->setToolTip(PlainToolTip(text));
}

void MarkRichToolTip(QWidget* widget) {
  if (widget) widget->setProperty(kRichToolTip, true);
}

void SetPlainText(QLabel* label, const QString& text) {
  if (!label) return;
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
}

void InstallPlainTextRule(QApplication& app) {
  if (app.property("trelo.plainTextRule").toBool()) return;
  app.setProperty("trelo.plainTextRule", true);
  app.installEventFilter(new PlainTextRule(&app));
}

}  // namespace gui
