// Text from outside shows as the characters it holds: in a message box, in labels and tool
// tips; direction controls are found, and names shown beside other text are isolated.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>

#include "platform/gui/dialogs.h"
#include "platform/gui/plain_text.h"

namespace {

// A bold name, an image loaded from a local path and a link: what a stored camera name may hold.
const QString kMarkup = QStringLiteral("<b>Gate</b><img src=\"/tmp/trelo-markup.png\"><a href=\"http://example.com/\">link</a>");

// A label shows its characters when it is plain, or when nothing in it reads as markup.
bool ShowsCharacters(const QLabel* l) {
  return l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text()));
}

TEST(PlainText, AMessageBoxShowsMarkupAsCharacters) {
  const gui::MessageBoxRequest request{nullptr, "Delete the camera " + kMarkup + "?", "Trelo", MB_YESNO | MB_ICONQUESTION};
  std::map<QAbstractButton*, int> ids;
  std::unique_ptr<QMessageBox> box = gui::BuildMessageBox(request, &ids);
  box->show();
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), request.text);
  EXPECT_TRUE(ShowsCharacters(label));
  EXPECT_EQ(ids.size(), 2u);
  box->hide();
}

// Every list of the program draws its cells isolated once it is shown; a list with a drawing
// of its own keeps it.
TEST(PlainText, ListsOfTheProgramDrawTheirCellsIsolated) {
  gui::InstallPlainTextRule(*qApp);
  QWidget window;
  auto* names = new QTreeWidget(&window);
  names->setColumnCount(2);
  names->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromUtf16(u"Gate \u202Egnp.exe"), "10.0.0.2"}));
  auto* own = new QTreeWidget(&window);
  struct Own : QStyledItemDelegate {  // as the program's own delegates are: no Q_OBJECT
    using QStyledItemDelegate::QStyledItemDelegate;
  };
  auto* special = new Own(own);
  own->setItemDelegate(special);
  window.show();
  auto* drawn = qobject_cast<QStyledItemDelegate*>(names->itemDelegate());
  ASSERT_NE(drawn, nullptr);
  const QModelIndex name = names->model()->index(0, 0), address = names->model()->index(0, 1);
  EXPECT_EQ(drawn->displayText(name.data(), QLocale()), QString::fromUtf16(u"\u2068Gate gnp.exe\u2069"));
  EXPECT_EQ(drawn->displayText(address.data(), QLocale()), "10.0.0.2");
  EXPECT_EQ(name.data().toString(), QString::fromUtf16(u"Gate \u202Egnp.exe")) << "the item keeps its text";
  EXPECT_EQ(own->itemDelegate(), special);
}

TEST(PlainText, LabelsAndToolTipsOfTheProgramShowCharacters) {
  gui::InstallPlainTextRule(*qApp);
  QWidget window;
  auto* name = new QLabel(kMarkup, &window);
  auto* ours = new QLabel(QStringLiteral("<b>ours</b>"), &window);
  ours->setTextFormat(Qt::RichText);  // made rich on purpose: stays so
  auto* tipped = new QLabel(QStringLiteral("status"), &window);
  tipped->setToolTip(kMarkup);
  window.show();
  EXPECT_TRUE(ShowsCharacters(name));
  EXPECT_EQ(ours->textFormat(), Qt::RichText);
  // As wide as its characters, not as a bold word, a picture and a link.
  EXPECT_GE(name->sizeHint().width(), QFontMetrics(name->font()).horizontalAdvance(kMarkup));

  // The tool tip the program shows: the rich text of exactly those characters.
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), tipped->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(tipped, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  QTextDocument shown;
  shown.setHtml(QToolTip::text());
  EXPECT_EQ(shown.toPlainText(), kMarkup);
  // ... and the tip window reads it as rich text: its own markup never shows.
  const QLabel* tip = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) tip = qobject_cast<QLabel*>(w);
  ASSERT_NE(tip, nullptr);
  EXPECT_NE(tip->textFormat(), Qt::PlainText) << "the tool tip shows its <qt><p style=...> markup";
  EXPECT_TRUE(Qt::mightBeRichText(tip->text()));
  QToolTip::hideText();

  // Labels set plainly stay plain whatever comes later.
  QLabel later;
  gui::SetPlainText(&later, kMarkup);
  later.setText(QStringLiteral("<i>next</i>"));
  EXPECT_EQ(later.textFormat(), Qt::PlainText);
}

TEST(PlainText, AToolTipKeepsEveryCharacterAndLineBreak) {
  for (const QString& text : {kMarkup, QStringLiteral("a &amp; b\n  two  spaces"), QStringLiteral("x < y > z")}) {
    QTextDocument d;
    d.setHtml(gui::PlainToolTip(text));
    EXPECT_EQ(d.toPlainText(), text) << text.toStdString();
  }
  QWidget w;
  gui::SetPlainToolTip(&w, kMarkup);
  QTextDocument d;
  d.setHtml(w.toolTip());
  EXPECT_EQ(d.toPlainText(), kMarkup);
}

TEST(PlainText, DirectionControlsAreFoundAndNamesIsolated) {
  const struct {
    const char16_t* text;
    char16_t control;  // 0: none
  } cases[] = {
      {u"Gate", 0},
      {u"Gate \u202Egpj.exe", 0x202E},  // right-to-left override
      {u"\u2067x", 0x2067},             // right-to-left isolate
      {u"a\u200Fb", 0x200F},            // right-to-left mark
      {u"\u05E9\u05E2\u05E8", 0},       // Hebrew letters are a name, not a control
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    char16_t found = 0;
    EXPECT_EQ(gui::HasBidiControl(text, &found), c.control != 0) << text.toStdString();
    if (c.control) {
      EXPECT_EQ(found, c.control);
    }
  }
  EXPECT_EQ(gui::CodePointText(0x202E), "U+202E");

  // A left-to-right name stays as it is; one that could turn its neighbours around is
  // isolated and loses its controls, so the address after it keeps its order.
  EXPECT_EQ(gui::IsolatedText(QStringLiteral("Gate")), "Gate");
  const QString isolated = gui::IsolatedText(QString::fromUtf16(u"Gate \u202Egpj.exe"));
  EXPECT_EQ(isolated, QString::fromUtf16(u"\u2068Gate gpj.exe\u2069"));
  EXPECT_FALSE(gui::HasBidiControl(isolated.mid(1, isolated.size() - 2)));
  EXPECT_EQ(gui::IsolatedText(QString::fromUtf16(u"\u05E9\u05E2")), QString::fromUtf16(u"\u2068\u05E9\u05E2\u2069"));
}

}  // namespace
