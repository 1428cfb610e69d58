/*
 * Builds the sliders, buttons, labels, combos and rows that the camera pages are assembled from.
 * Each helper parents what it makes to the widget passed in, so Qt deletes it with that widget,
 * and callers keep plain pointers. The combo helpers work as a set: FillChoices stores each value
 * as item data, and SelectValue and SelectedValue go by that value instead of the row. CSlider3
 * reports a finished adjustment through Committed, apart from QSlider's own valueChanged.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/theme.h"
#include "res/text_ids.h"

CSlider3::CSlider3(QWidget* parent, int id) : QSlider(Qt::Horizontal, parent) {
  setObjectName(DlgItemName(id));
  setRange(0, 100);
  setPageStep(10);
}

// The base class runs first so that the value has settled when it is sent. A click that leaves the
// value as it was still emits Committed.
void CSlider3::mouseReleaseEvent(QMouseEvent* e) {
  QSlider::mouseReleaseEvent(e);
  emit Committed(value());
}

void CSlider3::keyReleaseEvent(QKeyEvent* e) {
  QSlider::keyReleaseEvent(e);
  switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      // A held key can deliver a stream of releases marked as auto-repeat. Skipping those gives
      // one commit when the key really goes up, instead of one for each step.
      if (!e->isAutoRepeat()) emit Committed(value());
      break;
    default: break;
  }
}

// An ignored wheel event is passed on by Qt to the parent widget, which is how the page gets to
// scroll.
void CSlider3::wheelEvent(QWheelEvent* e) { e->ignore(); }

CSlider2::CSlider2(QWidget* parent, int id) : QSlider(Qt::Horizontal, parent) { setObjectName(DlgItemName(id)); }

void CSlider2::wheelEvent(QWheelEvent* e) {
  // partner_ is a QPointer, so it turns null when the partner is destroyed, and the slider then
  // handles the wheel itself again.
  if (!partner_) {
    QSlider::wheelEvent(e);
    return;
  }
  // The local position has to be in the partner's coordinates, so it is mapped anew from the
  // global one; the rest is carried over.
  QWheelEvent copy(partner_->mapFromGlobal(e->globalPosition()), e->globalPosition(), e->pixelDelta(), e->angleDelta(),
                   e->buttons(), e->modifiers(), e->phase(), e->inverted());
  // sendEvent delivers before it returns, so an event on the stack is enough here.
  QApplication::sendEvent(partner_, &copy);
  // Accepting stops Qt from also offering the same wheel turn to this slider's parent.
  e->accept();
}

CRadio2::CRadio2(QWidget* parent, int id, const QString& text) : QRadioButton(text, parent) {
  setObjectName(DlgItemName(id));
}

namespace campages {
QLabel* MakeLabel(QWidget* parent, int id, uint32_t stringId) {
  auto* l = new QLabel(stringId ? QStr(stringId) : QString(), parent);
  l->setObjectName(DlgItemName(id));
  l->setTextFormat(Qt::PlainText);
  return l;
}

QPushButton* MakeButton(QWidget* parent, int id, uint32_t stringId) {
  auto* b = new QPushButton(QStr(stringId), parent);
  b->setObjectName(DlgItemName(id));
  b->setMinimumWidth(b->sizeHint().width() + 16);
  // Inside a QDialog an auto-default button can be pressed by Enter typed in another field.
  b->setAutoDefault(false);
  return b;
}

QVBoxLayout* MakePageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(16, 12, 16, 12);
  return layout;
}

QPushButton* AddApplyRow(QWidget* page, QVBoxLayout* layout, int applyId, int cancelId, QWidget* left) {
  auto* row = new QHBoxLayout;
  if (left) row->addWidget(left);
  row->addStretch();
  QPushButton* apply = MakeButton(page, applyId, txt::kCamApply);
  row->addWidget(apply);
  // Cancel is created as a child of the page and can be found by its name, but it joins no layout.
  MakeButton(page, cancelId, txt::kCamCancel)->hide();
  // The stretch takes up the spare height above the row, so call this after the page's other
  // content has been added.
  layout->addStretch();
  layout->addLayout(row);
  return apply;
}

QCheckBox* MakeCheck(QWidget* parent, int id, uint32_t stringId) {
  auto* c = new QCheckBox(QStr(stringId), parent);
  c->setObjectName(DlgItemName(id));
  return c;
}

QComboBox* MakeCombo(QWidget* parent, int id) {
  auto* c = new QComboBox(parent);
  c->setObjectName(DlgItemName(id));
  c->setMinimumWidth(180);
  return c;
}

QGroupBox* MakeGroup(QWidget* parent, int id, uint32_t stringId) {
  auto* g = new QGroupBox(stringId ? QStr(stringId) : QString(), parent);
  if (id) g->setObjectName(DlgItemName(id));
  return g;
}

QWidget* MakeSwatch(QWidget* parent, int id, const QColor& colour) {
  auto* w = new QWidget(parent);
  w->setObjectName(DlgItemName(id));
  w->setFixedSize(14, 14);
  // A plain QWidget does not fill its background by itself; without this the Window colour set
  // below would not show.
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  return w;
}

QWidget* MakeStatusRow(QWidget* parent, int enableId, int disableId, CRadio2* (&radios)[2]) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  radios[0] = new CRadio2(row, enableId, QStr(txt::kCamEnable));
  radios[1] = new CRadio2(row, disableId, QStr(txt::kCamDisable));
  auto* group = new QButtonGroup(row);
  group->addButton(radios[0]);
  group->addButton(radios[1]);
  h->addWidget(radios[0]);
  h->addWidget(radios[1]);
  h->addStretch();
  return row;
}

QWidget* MakePreviewArea(QWidget* parent, int id, int width, int height) {
  auto* w = new QWidget(parent);
  w->setObjectName(DlgItemName(id));
  w->setFixedSize(width, height);
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(gui::theme::kVideo));
  w->setPalette(p);
  return w;
}

void FillChoices(QComboBox* combo, const std::vector<Choice>& choices) {
  // Blocks the combo until the function returns, so that clearing and refilling do not look like a
  // choice by the operator.
  const QSignalBlocker quiet(combo);
  combo->clear();
  for (const Choice& c : choices) combo->addItem(QString::fromStdU16String(c.text), c.value);
}

void SelectValue(QComboBox* combo, int32_t value) {
  const QSignalBlocker quiet(combo);
  const int at = combo->findData(value);
  // With values 10, 20 and 30, asking for 20 selects row 1 and asking for 99 selects row 0; an
  // empty combo gets -1.
  combo->setCurrentIndex(at >= 0 ? at : (combo->count() > 0 ? 0 : -1));
}

// Answers 0 when nothing is selected, which a caller cannot tell from an entry whose value is 0.
int32_t SelectedValue(const QComboBox* combo) { return combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0; }
}  // namespace campages
