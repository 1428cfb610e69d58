#include "Com/Layout/kelGuiLayoutBasic/campages/DetectionPages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "res/text_ids.h"

using namespace campages;

namespace {
// A page of one group: its rows in a grid, Apply under it on the right.
QGridLayout* GroupPage(QWidget* page, uint32_t caption, QPushButton** apply) {
  QVBoxLayout* v = MakePageLayout(page);
  QGroupBox* box = MakeGroup(page, 0, caption);
  auto* g = new QGridLayout(box);
  g->setColumnStretch(1, 1);
  g->setVerticalSpacing(12);
  v->addWidget(box);
  *apply = AddApplyRow(page, v, 1, 2);
  return g;
}

// The "Sensitivity Level" row: the six-step bar and its percent.
void SensitivityRow(QWidget* page, QGridLayout* g, int row, int barId, int percentId, CSlider3** bar, QLabel** percent) {
  g->addWidget(MakeLabel(page, 0, txt::kCamSensitivityLevel), row, 0);
  *bar = new CSlider3(page, barId);
  (*bar)->setRange(0, 5);
  (*bar)->setPageStep(1);
  (*bar)->setTickPosition(QSlider::TicksBelow);
  (*bar)->setMaximumWidth(320);
  g->addWidget(*bar, row, 1);
  *percent = MakeLabel(page, percentId, 0);
  (*percent)->setMinimumWidth((*percent)->fontMetrics().horizontalAdvance("100 %") + 4);
  g->addWidget(*percent, row, 2);
}
}  // namespace

CpEvtMgr_Tampering::CpEvtMgr_Tampering(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  QPushButton* apply = nullptr;
  QGridLayout* g = GroupPage(this, txt::kMenuTampering, &apply);
  g->addWidget(MakeLabel(this, 0, txt::kCamOsdPrompt), 0, 0);
  g->addWidget(MakeStatusRow(this, kHintOn, kHintOff, hint_), 0, 1, 1, 2);
  SensitivityRow(this, g, 1, kBar, kPercent, &bar_, &percent_);

  connect(hint_[0], &QRadioButton::clicked, this, [this] { model_.SetHint(true); });
  connect(hint_[1], &QRadioButton::clicked, this, [this] { model_.SetHint(false); });
  connect(bar_, &QSlider::valueChanged, this, [this](int v) { model_.SetPosition(v); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
}

void CpEvtMgr_Tampering::Refresh() {
  hint_[model_.Hint() ? 0 : 1]->setChecked(true);
  const QSignalBlocker quiet(bar_);
  bar_->setValue(model_.Position());
  percent_->setText(PercentText(model_.Position()));
}

CpEvtMgr_Audio::CpEvtMgr_Audio(CameraPageHost& host, QWidget* parent) : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  QPushButton* apply = nullptr;
  QGridLayout* g = GroupPage(this, txt::kMenuAudioDetection, &apply);
  SensitivityRow(this, g, 0, kBar, kPercent, &bar_, &percent_);
  connect(bar_, &QSlider::valueChanged, this, [this](int v) { model_.SetPosition(v); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
}

void CpEvtMgr_Audio::Refresh() {
  const QSignalBlocker quiet(bar_);
  bar_->setValue(model_.Position());
  percent_->setText(PercentText(model_.Position()));
}
