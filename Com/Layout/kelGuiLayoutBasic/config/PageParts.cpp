/*
 * Makes the controls of a settings form and gives a page the client's look. The Add functions
 * create each control as a child of the parent passed in, so Qt deletes it with that parent, and
 * name it by control id. The style sheet set by ApplyPageLook finds the page by its object name
 * and text buttons by the "kind" property that AddButton sets, so the sheet and the builders have
 * to change together. A control has no place until PlaceInColumns or a layout of the caller's
 * gives it one.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/PageParts.h"

#include <algorithm>

#include <QGridLayout>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>

#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/color.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

namespace {
// name() writes "#rrggbb" and drops the alpha, so 0xFF102030 becomes "#102030".
QString Colour(gui::ARGB argb) { return QColor::fromRgba(argb).name(); }
}  // namespace

QString PageText(UINT id) { return gui::LoadString(id, kLayoutModule); }

// The page needs its object name before this call: the sheet's first selector is built from it and
// keeps the ground colour on the page itself, off its children. The first arg call fills %1 to %9
// and the second the lowest markers left, %10 to %14, so a colour added to the sheet must keep to
// that numbering.
void ApplyPageLook(ConfigPage* page) {
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), page);
  esc->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(esc, &QShortcut::activated, page, [page] {
    if (page->Window()) page->Window()->Close(2);
  });
  page->setAutoFillBackground(true);
  // The client's dark palette for every field, list and button of the page, whatever the
  // application's own.
  page->setPalette(gui::ClientPalette());
  // A style sheet decides a styled widget's colours itself: the fields, lists and buttons are
  // given the client's roles here, or they would come out light. Check boxes and radio buttons
  // get no rule: the client style draws their marks (a tick, a dot) as in every other window.
  page->setStyleSheet(
      QString("QWidget#%1 { background: %2; }"
              " QGroupBox { color: %3; font-weight: bold; border: 1px solid %4; border-radius: 3px;"
              " margin-top: 10px; padding: 8px 6px 6px 6px; }"
              " QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }"
              " QGroupBox * { font-weight: normal; }"
              " QLabel, QCheckBox, QRadioButton { color: %3; }"
              " QLineEdit, QComboBox, QAbstractItemView { background: %5; color: %3; border: 1px solid %4;"
              " selection-background-color: %6; selection-color: %7; }"
              " QLineEdit:focus, QComboBox:focus { border-color: %8; }"
              " QLineEdit:disabled, QComboBox:disabled { background: %9; color: %10; }"
              " QHeaderView::section { background: %11; color: %3; border: 0; border-right: 1px solid %4;"
              " padding: 2px 4px; }"
              " QPushButton[kind=\"text\"] { background: %11; color: %3; border: 1px solid %4; border-radius: 3px;"
              " padding: 3px 12px; }"
              " QPushButton[kind=\"text\"]:hover { background: %12; border-color: %8; }"
              " QPushButton[kind=\"text\"]:pressed { background: %13; }"
              " QPushButton[kind=\"text\"]:disabled { background: %9; color: %10; border-color: %14; }")
          .arg(page->objectName(), Colour(gui::theme::kGround), Colour(gui::theme::kText), Colour(gui::theme::kFrame),
               Colour(gui::theme::kField), Colour(gui::theme::kHighlight), Colour(gui::theme::kHighlightText),
               Colour(gui::theme::kAccent), Colour(gui::theme::kFaceDisabled))
          .arg(Colour(gui::theme::kTextDisabled), Colour(gui::theme::kFace), Colour(gui::theme::kFaceHot),
               Colour(gui::theme::kFacePressed), Colour(gui::theme::kFrameDisabled)));
}

QGroupBox* AddGroup(QWidget* parent, int id, const QString& title) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(DlgItemName(id));
  return box;
}

QLabel* AddLabel(QWidget* parent, int id, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(DlgItemName(id));
  // Texts of the string table only; nothing here is read as rich text.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QPushButton* AddButton(QWidget* parent, int id, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(DlgItemName(id));
  // The page's sheet styles only buttons with this property, which leaves picture buttons such as
  // Save without a frame or face. A sheet does not notice a property changed later, so it is set
  // before the button is first shown.
  button->setProperty("kind", QStringLiteral("text"));
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(28);
  return button;
}

QLineEdit* AddEdit(QWidget* parent, int id, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(DlgItemName(id));
  // Zero or a negative length leaves Qt's own limit of 32767 characters.
  if (maxLength > 0) edit->setMaxLength(maxLength);
  return edit;
}

QPushButton* AddSaveButton(QWidget* page, CWTLAdvButton& skin) {
  auto* save = new QPushButton(page);
  save->setObjectName(DlgItemName(IDOK));
  save->setToolTip(PageText(txt::kSave));
  // The call gets the page and the id, not the button, so the button is parented and named first.
  // The skin is the caller's object; only the button belongs to the page.
  skin.SubclassDlgItem(page, pic::kSaveButton, IDOK, gui::ColorrefFromArgb(gui::theme::kGround));
  // The frame size is asked for after the skin has been given its picture.
  save->setFixedSize(skin.FrameSize());
  return save;
}

void PlaceInColumns(QWidget* page, std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right,
                    QWidget* save) {
  // Installs the grid as the page's layout, so the page must not have one already.
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(12, 8, 12, 8);
  grid->setHorizontalSpacing(14);
  int rows = 0;
  for (int column = 0; column < 2; ++column) {
    int row = 0;
    for (QWidget* box : column == 0 ? left : right) grid->addWidget(box, row++, column);
    rows = std::max(rows, row);
    grid->setColumnStretch(column, 1);
  }
  // The empty row under the longer column takes the spare height and pushes Save to the bottom.
  // With three boxes left and two right, rows is 3: row 3 stretches and Save spans both columns in
  // row 4.
  grid->setRowStretch(rows, 1);
  grid->addWidget(save, rows + 1, 0, 1, 2, Qt::AlignHCenter);
}

QWidget* DialogOwner(ConfigPage* page) {
  // Window and page are different pointer types, and the conditional needs both sides cast to
  // their common base.
  return page->Window() ? static_cast<QWidget*>(page->Window()) : static_cast<QWidget*>(page);
}

void FocusOrder(std::initializer_list<QWidget*> controls) {
  QWidget* previous = nullptr;
  for (QWidget* c : controls) {
    // A control the page did not make may be passed as null. The chain closes over it: a, null, b
    // links a to b.
    if (!c) continue;
    if (previous) QWidget::setTabOrder(previous, c);
    previous = c;
  }
}

void FocusWhenShown(QWidget* control) {
  // A zero timer fires once control is back in the event loop, when the page has been shown. With
  // the control as context, the call is dropped if the control is destroyed first.
  QTimer::singleShot(0, control, [control] {
    if (control->isVisible()) control->setFocus(Qt::OtherFocusReason);
  });
}

QLabel* AddRestartNote(QWidget* parent, int id, UINT text) {
  QLabel* note = AddLabel(parent, id, PageText(text));
  // The label's own sheet wins over the QLabel colour in the page's sheet.
  note->setStyleSheet(QString("color: %1;").arg(Colour(gui::theme::kWarn)));
  note->setWordWrap(true);
  return note;
}

PathLabel::PathLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Its width comes from the form, never from the path it shows.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The Ignored policy would let a layout shrink the label to nothing.
  setMinimumWidth(60);
}

// The whole path stays in path_, and the label's text is only a shortened copy; read Path(), not
// text(), to get the path back.
void PathLabel::SetPath(const QString& path) {
  path_ = path;
  setToolTip(path);
  Elide();
}

void PathLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  Elide();
}

// Always shortens from path_, never from the text shown, so a label that grows wider gets its
// missing part back. Four pixels are kept free, and a width below that counts as 0.
void PathLabel::Elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(0, width() - 4))); }
