/*
 * Builds the Image page's widgets once and then keeps them and the model in step both ways. A
 * combo or radio writes its new value straight into model_.exposure, and Refresh paints every
 * control back from the model, so the widgets hold no state of their own. The Default and Apply
 * buttons only hand over to the model. The live preview takes over a placeholder in the left
 * column and is lent to the model by pointer, so the layout has to stand before the preview is
 * created.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/ImagePage.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "res/text_ids.h"

using namespace campages;

namespace {

// Two radios "Enable" / "Disable" in one row of their own group.
QWidget* SwitchRow(QWidget* parent, int onId, int offId, CRadio2* out[2]) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  // Index 0 is Enable and index 1 is Disable; the click handlers and Refresh both rely on that
  // order.
  out[0] = new CRadio2(row, onId, QStr(txt::kCamEnable));
  out[1] = new CRadio2(row, offId, QStr(txt::kCamDisable));
  // The row owns the group, so the pair and its exclusivity go together when the row is deleted.
  auto* group = new QButtonGroup(row);
  group->addButton(out[0]);
  group->addButton(out[1]);
  h->addWidget(out[0]);
  h->addWidget(out[1]);
  h->addStretch();
  return row;
}
}  // namespace

// The base receives model_ before that member is constructed, since bases are initialised first.
// It may only keep the reference there; anything that uses the model has to wait for the
// constructor body, as ListenToModel does.
CpCamDetail_MediaImage::CpCamDetail_MediaImage(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host), preview_(this) {
  ListenToModel();
  auto* page = new QHBoxLayout(this);
  page->setContentsMargins(16, 12, 16, 12);
  page->setSpacing(16);

  auto* left = new QVBoxLayout;
  // The id and the 304 x 171 size are repeated in the Create call below, which finds this
  // placeholder by the id and sets its size again.
  left->addWidget(MakePreviewArea(this, kPreview, 304, 171));
  QLabel* note = MakeLabel(this, 0, txt::kCamApplyNote);
  note->setWordWrap(true);
  note->setMaximumWidth(304);
  left->addWidget(note);
  left->addStretch();
  page->addLayout(left);

  auto* right = new QVBoxLayout;
  QGroupBox* exposure = MakeGroup(this, 462, txt::kCamExposure);
  auto* e = new QGridLayout(exposure);
  mode_ = MakeCombo(exposure, kMode);
  gain_ = MakeCombo(exposure, kGain);
  QLabel* gainLabel = MakeLabel(exposure, 453, txt::kCamGain);
  e->addWidget(MakeLabel(exposure, 452, txt::kCamMode), 0, 0);
  e->addWidget(mode_, 0, 1);
  e->addWidget(gainLabel, 1, 0);
  e->addWidget(gain_, 1, 1);
  right->addWidget(exposure);

  QGroupBox* shutter = MakeGroup(this, 456, txt::kCamShutter);
  auto* s = new QGridLayout(shutter);
  shutterMax_ = MakeCombo(shutter, kShutterMax);
  shutterMin_ = MakeCombo(shutter, kShutterMin);
  s->addWidget(MakeLabel(shutter, 454, txt::kCamMaxSeconds), 0, 0);
  s->addWidget(shutterMax_, 0, 1);
  s->addWidget(MakeLabel(shutter, 455, txt::kCamMinSeconds), 1, 0);
  s->addWidget(shutterMin_, 1, 1);
  right->addWidget(shutter);
  // Only the label and the whole shutter group are listed: hiding the group hides both shutter
  // combos with it. The gain combo sits in the exposure group beside the mode, which stays
  // visible, so Refresh hides it separately.
  manualRows_[0] = gainLabel;
  manualRows_[1] = shutter;

  QGroupBox* others = MakeGroup(this, 457, txt::kCamOthers);
  auto* o = new QGridLayout(others);
  ev_ = MakeCombo(others, kEv);
  wdrLevel_ = MakeCombo(others, kWdrLevel);
  QLabel* wdrLabel = MakeLabel(others, 459, txt::kCamWdrStatus);
  QWidget* wdrSwitch = SwitchRow(others, kWdrOn, kWdrOff, wdr_);
  QLabel* levelLabel = MakeLabel(others, 460, txt::kCamWdrLevel);
  QLabel* lowLightLabel = MakeLabel(others, 461, txt::kCamLowLight);
  QWidget* lowLightSwitch = SwitchRow(others, kLowLightOn, kLowLightOff, lowLight_);
  o->addWidget(MakeLabel(others, 458, txt::kCamEvCompensation), 0, 0);
  o->addWidget(ev_, 0, 1);
  o->addWidget(wdrLabel, 1, 0);
  o->addWidget(wdrSwitch, 1, 1);
  o->addWidget(levelLabel, 2, 0);
  o->addWidget(wdrLevel_, 2, 1);
  o->addWidget(lowLightLabel, 3, 0);
  o->addWidget(lowLightSwitch, 3, 1);
  right->addWidget(others);
  // One label column for the three groups, as wide as the widest label in this language.
  int labelWidth = 0;
  // Two passes, because the width is known only after all three groups are measured: hints of 60,
  // 110 and 85 make every label 110 wide. Groups that Refresh hides later are measured too, so the
  // column does not depend on what the camera has.
  for (QGroupBox* g : {exposure, shutter, others})
    for (QLabel* l : g->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      labelWidth = std::max(labelWidth, l->sizeHint().width());
  for (QGroupBox* g : {exposure, shutter, others})
    for (QLabel* l : g->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) l->setFixedWidth(labelWidth);
  wdrRows_[0] = wdrLabel, wdrRows_[1] = wdrSwitch, wdrRows_[2] = levelLabel;
  lowLightRows_[0] = lowLightLabel, lowLightRows_[1] = lowLightSwitch;
  right->addStretch();

  auto* buttons = new QHBoxLayout;
  QPushButton* defaults = MakeButton(this, kDefault, txt::kCamDefaultSetting);
  QPushButton* apply = MakeButton(this, kApply, txt::kCamApply);
  MakeButton(this, kCancel, txt::kCamCancel)->hide();  // does nothing on this page
  buttons->addWidget(defaults);
  buttons->addStretch();
  buttons->addWidget(apply);
  right->addLayout(buttons);
  page->addLayout(right, 1);

  // One handler serves six combos; the pointer to member says which field a combo edits.
  // currentIndexChanged also fires for changes made in code, so the helpers that refill a list
  // must not let a half-filled state through: it would be written to the model as the operator's
  // choice. Refresh follows because a new mode can enable or disable the gain and shutter combos.
  auto value = [this](QComboBox* combo, int32_t ImageModel::Exposure::*field) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, field] {
      model_.exposure.*field = SelectedValue(combo);
      Refresh();
    });
  };
  value(mode_, &ImageModel::Exposure::mode);
  value(gain_, &ImageModel::Exposure::gain);
  value(shutterMax_, &ImageModel::Exposure::shutterMax);
  value(shutterMin_, &ImageModel::Exposure::shutterMin);
  value(ev_, &ImageModel::Exposure::evValue);
  value(wdrLevel_, &ImageModel::Exposure::wdrLevel);
  // clicked fires for the operator but not for setChecked, so Refresh can set the radios without
  // writing back to the model. The WDR pair refreshes because the level combo is enabled by it; no
  // other control depends on the low-light pair.
  connect(wdr_[0], &QRadioButton::clicked, this, [this] { model_.exposure.wdrEnable = 1, Refresh(); });
  connect(wdr_[1], &QRadioButton::clicked, this, [this] { model_.exposure.wdrEnable = 0, Refresh(); });
  connect(lowLight_[0], &QRadioButton::clicked, this, [this] { model_.exposure.llcEnable = 1; });
  connect(lowLight_[1], &QRadioButton::clicked, this, [this] { model_.exposure.llcEnable = 0; });
  connect(defaults, &QPushButton::clicked, this, [this] { model_.Defaults(); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });

  // The result is not needed: the model gets the pointer either way, and a preview that was not
  // created answers each command with E_FAIL, so the rest of the page still works.
  preview_.Create(this, kPreview, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 304, 171);
  model_.SetPreview(&preview_);
}

void CpCamDetail_MediaImage::Refresh() {
  const ImageModel& m = model_;
  const ImageModel::Exposure& x = m.exposure;
  // The table refers to the model's option lists without copying them and lives for this call
  // only.
  const struct {
    QComboBox* combo;
    const ImageModel::Options& options;
    int32_t value;
  } lists[] = {{mode_, m.modes, x.mode},
               {gain_, m.gains, x.gain},
               {shutterMax_, m.shutterMax, x.shutterMax},
               {shutterMin_, m.shutterMin, x.shutterMin},
               {ev_, m.evs, x.evValue},
               {wdrLevel_, m.wdrLevels, x.wdrLevel}};
  // The options go in before the value, as a value can be selected only once its entry is in the
  // list.
  for (const auto& l : lists) {
    FillChoices(l.combo, l.options);
    SelectValue(l.combo, l.value);
  }
  // Visibility follows what the camera has, enabling follows the chosen mode. With manualExposure
  // true and mode 1 the gain and shutter rows are shown but greyed; mode 0 opens them for editing.
  for (QWidget* w : manualRows_) w->setVisible(m.manualExposure);
  gain_->setVisible(m.manualExposure);
  for (QWidget* w :
       {static_cast<QWidget*>(gain_), static_cast<QWidget*>(shutterMax_), static_cast<QWidget*>(shutterMin_)})
    w->setEnabled(m.ManualControlsEnabled());
  for (QWidget* w : wdrRows_) w->setVisible(m.wdr);
  wdrLevel_->setVisible(m.wdr);
  wdrLevel_->setEnabled(x.wdrEnable == 1);
  for (QWidget* w : lowLightRows_) w->setVisible(m.lowLight);
  // A stored 1 checks index 0, Enable; anything else checks index 1, Disable. A stored 2 therefore
  // shows as Disable and stays 2 in the model until a radio is clicked.
  wdr_[x.wdrEnable == 1 ? 0 : 1]->setChecked(true);
  lowLight_[x.llcEnable == 1 ? 0 : 1]->setChecked(true);
}
