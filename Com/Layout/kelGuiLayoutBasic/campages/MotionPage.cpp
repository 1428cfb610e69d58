/*
 * Lays out the prompt radios, the preview area and three detection windows, and passes each
 * operator action to MotionModel, which holds the state that Refresh shows. Boxes and bars report
 * every change, including those made in code, so Refresh has to silence them while it writes. The
 * preview control is created last, over a placeholder already in the layout, and lent to the
 * model, which shows the windows on it and reads their rectangles back.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/MotionPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "res/text_ids.h"

using namespace campages;

CpEvtMgr_Motion::CpEvtMgr_Motion(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host), preview_(this) {
  ListenToModel();
  QVBoxLayout* page = MakePageLayout(this);
  page->setSpacing(6);

  auto* top = new QHBoxLayout;
  top->addWidget(MakeLabel(this, 0, txt::kCamOsdPrompt));
  top->addWidget(MakeStatusRow(this, kHintOn, kHintOff, hint_), 1);
  page->addLayout(top);

  previewArea_ = MakePreviewArea(this, kPreview, MotionModel::kPreviewWidth, MotionModel::kPreviewHeight);
  page->addWidget(previewArea_, 0, Qt::AlignHCenter);

  // The three windows side by side: box and swatch over the sensitivity bar and its percent.
  auto* windows = new QGridLayout;
  windows->setHorizontalSpacing(10);
  windows->setVerticalSpacing(2);
  for (int i = 0; i < 3; ++i) {
    // Each window takes four grid columns: label, bar, percent and a gap. Window index 1 has
    // columns 4 to 7, its heading spans 4 to 6, and the last window needs no gap.
    const int col = i * 4;
    auto* head = new QHBoxLayout;
    head->addWidget(MakeSwatch(this, kSwatch[i], QColor::fromRgb(kSwatchColour[i])));
    // Relies on the three window captions having consecutive text ids.
    windows_[i] = MakeCheck(this, kWindowBox[i], txt::kCamWindow1 + i);
    head->addWidget(windows_[i]);
    head->addStretch();
    windows->addLayout(head, 0, col, 1, 3);
    windows->addWidget(MakeLabel(this, 0, txt::kCamSensitivityColon), 1, col);
    bars_[i] = new CSlider3(this, kBar[i]);
    // The same 0-5 range that SetPosition accepts; a wider bar would have steps the model ignores.
    bars_[i]->setRange(0, 5);
    bars_[i]->setPageStep(1);
    bars_[i]->setTickPosition(QSlider::TicksBelow);
    bars_[i]->setMinimumWidth(90);
    windows->addWidget(bars_[i], 1, col + 1);
    percents_[i] = MakeLabel(this, kPercent[i], 0);
    // Room for the longest text, so the bars keep their width while the percent changes.
    percents_[i]->setMinimumWidth(fontMetrics().horizontalAdvance("100 %") + 4);
    windows->addWidget(percents_[i], 1, col + 2);
    windows->setColumnStretch(col + 1, 1);
    if (i < 2) windows->setColumnMinimumWidth(col + 3, 12);
    connect(windows_[i], &QCheckBox::toggled, this, [this, i](bool on) { model_.SetWindow(i, on); });
    connect(bars_[i], &QSlider::valueChanged, this, [this, i](int v) { model_.SetPosition(i, v); });
  }
  page->addLayout(windows);

  QLabel* note = MakeLabel(this, 0, txt::kCamPrivacyNote);
  note->setWordWrap(true);
  page->addWidget(note);
  QPushButton* apply = AddApplyRow(this, page, kApply, kCancel);

  connect(hint_[0], &QRadioButton::clicked, this, [this] { model_.SetHint(true); });
  connect(hint_[1], &QRadioButton::clicked, this, [this] { model_.SetHint(false); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });

  preview_.Create(this, kPreview, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText,
                  MotionModel::kPreviewWidth, MotionModel::kPreviewHeight);
  model_.SetPreview(&preview_);
}

void CpEvtMgr_Motion::Refresh() {
  const MotionSettings& m = model_.motion();
  hint_[m.showHint ? 0 : 1]->setChecked(true);
  // A fish-eye camera's preview is 135 high instead of 452. This is known only after a load, so it
  // is set here and not in the constructor.
  previewArea_->setFixedSize(MotionModel::kPreviewWidth,
                             model_.FishEye() ? MotionModel::kFishEyePreviewHeight : MotionModel::kPreviewHeight);
  for (int i = 0; i < 3; ++i) {
    // The blockers hold until the end of this pass. Without them setChecked and setValue would
    // call SetWindow and SetPosition, which change the model and announce a change in the middle
    // of showing one.
    const QSignalBlocker quietBox(windows_[i]), quietBar(bars_[i]);
    const bool on = m.blocks[i].enable != 0;
    windows_[i]->setChecked(on);
    bars_[i]->setValue(model_.Position(i));
    // The bar of a window that is off is greyed but keeps its position, and the percent still
    // shows it: position 3 reads "60 %".
    bars_[i]->setEnabled(on);
    percents_[i]->setText(PercentText(model_.Position(i)));
  }
}
