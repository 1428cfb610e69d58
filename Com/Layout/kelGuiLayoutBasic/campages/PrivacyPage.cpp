/*
 * Lays out the privacy mask page and ties its widgets to PrivacyModel. Clicks go to the model, and
 * Refresh redraws the widgets from the model's masks, so the widgets hold no settings of their
 * own. The constructor builds the controls, creates the live preview over the placeholder and then
 * hands it to the model, whose Apply can only report a failure until it has one.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/PrivacyPage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/gui/color_qt.h"
#include "res/text_ids.h"

using namespace campages;

CpCamDetail_MediaPrivacy::CpCamDetail_MediaPrivacy(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host), preview_(this) {
  ListenToModel();
  QVBoxLayout* page = MakePageLayout(this);
  page->setSpacing(8);

  auto* top = new QHBoxLayout;
  top->addWidget(MakeLabel(this, 0, txt::kCamStatus));
  status_[0] = new CRadio2(this, kEnable, QStr(txt::kCamEnable));
  status_[1] = new CRadio2(this, kDisable, QStr(txt::kCamDisable));
  auto* group = new QButtonGroup(this);
  group->addButton(status_[0]);
  group->addButton(status_[1]);
  top->addWidget(status_[0]);
  top->addWidget(status_[1]);
  top->addSpacing(24);
  for (int i = 0; i < 4; ++i) {
    // The window texts are reached by adding i, so their four ids must follow one another from
    // kCamWindow1.
    windows_[i] = MakeCheck(this, kWindowBox[i], txt::kCamWindow1 + i);
    swatches_[i] = MakeSwatch(this, kSwatch[i], gui::ToQColor(kSwatchColour[i]));
    top->addWidget(swatches_[i]);
    top->addWidget(windows_[i]);
    top->addSpacing(8);
    connect(windows_[i], &QCheckBox::toggled, this, [this, i](bool on) { model_.SetWindow(i, on); });
  }
  top->addStretch();
  page->addLayout(top);

  previewArea_ = MakePreviewArea(this, kPreview, 804, 454);
  page->addWidget(previewArea_, 0, Qt::AlignHCenter);
  QLabel* note = MakeLabel(this, 0, txt::kCamPrivacyNote);
  note->setWordWrap(true);
  page->addWidget(note);
  QPushButton* apply = AddApplyRow(this, page, kApply, kCancel);

  // clicked comes from the operator alone, so the setChecked in Refresh does not call back into
  // the model.
  connect(status_[0], &QRadioButton::clicked, this, [this] { model_.SetEnabled(true); });
  connect(status_[1], &QRadioButton::clicked, this, [this] { model_.SetEnabled(false); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });

  // The size repeats that of the placeholder made above; change both together.
  preview_.Create(this, kPreview, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 804, 454);
  model_.SetPreview(&preview_);
}

void CpCamDetail_MediaPrivacy::Refresh() {
  const PrivacyMaskSettings& m = model_.masks();
  const bool on = m.enable == 1;
  status_[on ? 0 : 1]->setChecked(true);
  for (int i = 0; i < 4; ++i) {
    const bool offered = i < model_.WindowCount();
    // toggled fires for setChecked too. Unblocked, drawing the boxes would call SetWindow and
    // write back into the model being read.
    const QSignalBlocker quiet(windows_[i]);
    windows_[i]->setChecked(m.blocks[i].enable != 0);
    windows_[i]->setVisible(offered);
    windows_[i]->setEnabled(on);
    swatches_[i]->setVisible(offered);
  }
  previewArea_->setEnabled(on);
}
