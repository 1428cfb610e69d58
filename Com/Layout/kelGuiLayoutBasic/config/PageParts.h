// What the settings pages of the configuration window build their forms from: the page's dark
// ground, group boxes, labels, buttons and edits named by their control ids, the Save picture
// button, and a label that shows a long path shortened in its middle.
//
//   ApplyPageLook(this);
//   QGroupBox* box = AddGroup(this, 312, Text(txt::kWebServer));
//   auto* grid = new QGridLayout(box);
//   grid->addWidget(AddLabel(box, 246, Text(txt::kPort)), 0, 0);
//   QPushButton* save = AddSaveButton(this, saveSkin_);      // "ctl1", one frame of picture 401
#pragma once
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <initializer_list>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "platform/com/wintypes.h"

class QWidget;

// The page's text of the layout component's string table.
QString PageText(UINT id);
class ConfigPage;
// The ground and text colours of the client on a page and the group boxes in it; Esc closes the
// configuration window from any field of the page too (a field keeps the key from the window).
void ApplyPageLook(ConfigPage* page);
QGroupBox* AddGroup(QWidget* parent, int id, const QString& title);
QLabel* AddLabel(QWidget* parent, int id, const QString& text);
QPushButton* AddButton(QWidget* parent, int id, const QString& text);
QLineEdit* AddEdit(QWidget* parent, int id, int maxLength);
// The Save picture button (control 1), sized to one frame of its picture.
QPushButton* AddSaveButton(QWidget* page, CWTLAdvButton& skin);
// The settings pages' form: two columns of boxes, each top to bottom, and Save centred below.
void PlaceInColumns(QWidget* page, std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right,
                    QWidget* save);
// What a page's dialogs and message boxes stand over: its window (the page itself without one).
QWidget* DialogOwner(ConfigPage* page);
// Tab and Shift+Tab go through the controls in this order.
void FocusOrder(std::initializer_list<QWidget*> controls);
// The control takes the keyboard once the page that is about to show is shown.
void FocusWhenShown(QWidget* control);
// A restart note ("[[ The system will be restarted ... ]]") in the warning colour.
QLabel* AddRestartNote(QWidget* parent, int id, UINT text);

// A path shortened in its middle to the width it has; the whole path is its tooltip.
class PathLabel : public QLabel {
 public:
  explicit PathLabel(QWidget* parent);
  void SetPath(const QString& path);
  const QString& Path() const { return path_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Elide();
  QString path_;
};
