// Text from outside the program (a camera's or a user's name, an address, a camera's or a
// server's reply) is shown as the characters it holds. Qt reads a label's, a message box's
// or a tool tip's text as rich text when it looks like markup: "<b>", an image loaded from
// a path, a link. So every such place shows plain text:
//
//   gui::SetPlainText(label, name);                      // a label, from now on plain
//   gui::SetPlainToolTip(widget, status);                // a tool tip
//   gui::InstallPlainTextRule(app);                      // every label and tool tip of the program
//
// Bidirectional formatting characters (U+202E "right-to-left override" and its kin) in a name
// would turn the text after them around (an address beside the name, a file name's ending):
// name entries refuse them (HasBidiControl), and names shown beside other text are isolated.
//
//   if (char16_t c; gui::HasBidiControl(name, &c)) refuse(c);
//   item->setText(0, gui::IsolatedText(name) + " (" + address + ")");
//   gui::IsolateItemTexts(list);                         // every cell of a list, as it is drawn
//
// The items of a list keep the text they were given (the program reads it back); only what
// is drawn is isolated.
#pragma once
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QString>
#include <QStyledItemDelegate>

namespace gui {

// The bidirectional formatting characters: U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069.
bool IsBidiControl(char16_t c);
// Whether the text holds one; *found receives the first.
bool HasBidiControl(const QString& text, char16_t* found = nullptr);
// "U+202E": a character that shows nothing, written so that an operator can read it.
QString CodePointText(char16_t c);
// The text without its bidirectional formatting characters, between a first-strong isolate
// and its pop: whatever its own direction, the text beside it keeps its order. Text without
// right-to-left letters or formatting characters stays as it is.
QString IsolatedText(const QString& text);

// Draws every cell as the style does, its text isolated (IsolatedText).
class IsolatingItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& value, const QLocale& locale) const override;
};
// The view draws its cells' texts isolated from now on, unless it draws them with a
// delegate of its own (which then isolates what it draws).
void IsolateItemTexts(QAbstractItemView* view);

// The rich text of a tool tip that shows `text` as it stands.
QString PlainToolTip(const QString& text);
// The widget's tool tip shows `text` as it stands.
void SetPlainToolTip(QWidget* widget, const QString& text);
// The widget's tool tip is rich text on purpose (our own markup around checked texts).
void MarkRichToolTip(QWidget* widget);
// The label shows `text` as it stands, now and after later changes of its text.
void SetPlainText(QLabel* label, const QString& text);

// From now on, every label of the program that was not made rich text on purpose
// (setTextFormat(Qt::RichText)) shows its text plainly, every widget's tool tip that was not
// marked rich (MarkRichToolTip) too, and every list draws its cells isolated (IsolateItemTexts).
void InstallPlainTextRule(QApplication& app);

}  // namespace gui
