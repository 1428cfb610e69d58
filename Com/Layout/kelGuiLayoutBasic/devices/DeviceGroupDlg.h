// Names a new camera group or renames one. The page that opens it stores the group; the
// dialog only edits and checks the name: not empty, none of the forbidden characters, not
// the name of another row of the page's group list.
//
//   QString name = currentName;
//   CdDeviceGroup dialog(page, &name, row, [&](const QString& n, int skip) { return groups.ListContainsText(n, skip); });
//   if (dialog.Run() == IDOK) Store(name);
#pragma once
#include <QLineEdit>

#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "platform/gui/dialog.h"

class CdDeviceGroup : public gui::Dialog {
 public:
  static constexpr int kNameId = 211;
  static constexpr int kLabelId = 313;
  static constexpr int kStripId = 210;
  static constexpr int kMaxName = 16;
  // true when another row (not skipRow) of the owner's list has the name, ignoring case.
  using DuplicateCheck = std::function<bool(const QString& name, int skipRow)>;

  // row: the row being edited, -1 when adding.
  CdDeviceGroup(QWidget* owner, QString* name, int row, DuplicateCheck duplicate);

  int Run();
  // The OK button's work: true when the name was taken.
  bool TryOk();
  QLineEdit* NameEdit() const { return edit_; }
  CMsger* Strip() const { return strip_; }

 protected:
  void showEvent(QShowEvent*) override;

 private:
  QString* name_;
  int row_;
  DuplicateCheck duplicate_;
  QLineEdit* edit_ = nullptr;
  CMsger* strip_ = nullptr;
  CWTLAdvButton save_;
  CWTLAdvButton cancel_;
};
