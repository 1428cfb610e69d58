// The controls of the camera pages: the sliders and radio button of the media pages and the
// small helpers every page view builds its controls with (each named by its id, "ctl324").
//
//   auto* brightness = new CSlider3(page, 324);          // 0..100
//   QObject::connect(brightness, &CSlider3::Committed, [&](int v) { model.CommitPicture(); });
//
// The look is the application's (the client's dark palette and style); nothing here paints.
#pragma once
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"

// A slider of the media pages. Letting go of it with the mouse, or of the arrow and page keys
// that moved it, commits its value (the page sends it); the wheel over it is the page's (it
// scrolls the page), the slider does not move.
class CSlider3 : public QSlider {
  Q_OBJECT
 public:
  CSlider3(QWidget* parent, int id);

 signals:
  void Committed(int value);

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
};

// A slider whose wheel goes to a partner window, when it has one (it does not move itself).
class CSlider2 : public QSlider {
 public:
  CSlider2(QWidget* parent, int id);
  void SetPartner(QWidget* partner) { partner_ = partner; }

 protected:
  void wheelEvent(QWheelEvent* e) override;

 private:
  QPointer<QWidget> partner_;
};

// The radio button of the media pages: the standard one.
class CRadio2 : public QRadioButton {
 public:
  CRadio2(QWidget* parent, int id, const QString& text);
};

namespace campages {
QLabel* MakeLabel(QWidget* parent, int id, uint32_t stringId);
QPushButton* MakeButton(QWidget* parent, int id, uint32_t stringId);
QCheckBox* MakeCheck(QWidget* parent, int id, uint32_t stringId);
QComboBox* MakeCombo(QWidget* parent, int id);
QGroupBox* MakeGroup(QWidget* parent, int id, uint32_t stringId);
// A small square of one colour (a window's colour on the live preview).
QWidget* MakeSwatch(QWidget* parent, int id, const QColor& colour);
// A status row: "Enable" and "Disable", one of them checked at a time, left-aligned.
QWidget* MakeStatusRow(QWidget* parent, int enableId, int disableId, CRadio2* (&radios)[2]);
// A camera page's own layout, with the margins every page keeps: its Apply row stands where the
// other pages' does.
QVBoxLayout* MakePageLayout(QWidget* page);
// The row at a page's foot, below everything else: `left` (if any) on the left, Apply on the
// right and the page's Cancel, which does nothing on these pages, hidden. Answers Apply.
QPushButton* AddApplyRow(QWidget* page, QVBoxLayout* layout, int applyId, int cancelId, QWidget* left = nullptr);
// The placeholder a live preview draws into, of a fixed size, on a black face.
QWidget* MakePreviewArea(QWidget* parent, int id, int width, int height);
// Entries with their values as item data; the selection is kept by value where it can be.
void FillChoices(QComboBox* combo, const std::vector<Choice>& choices);
// Selects the entry whose value is `value` (the first when none is); no signal is sent.
void SelectValue(QComboBox* combo, int32_t value);
int32_t SelectedValue(const QComboBox* combo);
}  // namespace campages
