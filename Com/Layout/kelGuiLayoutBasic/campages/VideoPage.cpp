/*
 * Lays out the preview, the overlay's controls, four sliders and the day/night list, and passes
 * their changes to the model. A moving slider changes only the model's value; letting it go, or
 * choosing a day/night mode, sends the picture to the camera. Refresh goes the other way and shows
 * the model's values with signals blocked, so that showing a value never sends it.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/VideoPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "res/text_ids.h"

using namespace campages;

CpCamDetail_MediaVideo::CpCamDetail_MediaVideo(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host), preview_(this) {
  ListenToModel();
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(16, 12, 16, 12);
  page->setSpacing(12);

  // The preview beside the overlay.
  auto* top = new QHBoxLayout;
  top->addWidget(MakePreviewArea(this, kPreview, 304, 171), 0, Qt::AlignTop);
  QGroupBox* osd = MakeGroup(this, 0, 0);
  auto* o = new QGridLayout(osd);
  overlay_ = MakeCheck(osd, kOverlay, txt::kCamDisplayOverlay);
  overlayText_ = new QLineEdit(osd);
  overlayText_->setObjectName(DlgItemName(kOverlayText));
  overlayText_->setMaxLength(VideoModel::kMaxOverlayText);
  o->addWidget(overlay_, 0, 0, 1, 2);
  o->addWidget(MakeLabel(osd, 0, txt::kCamOverlayText), 1, 0);
  o->addWidget(overlayText_, 1, 1);
  o->addWidget(MakeLabel(osd, 0, txt::kCamOverlayHint), 2, 1);
  o->setRowStretch(3, 1);
  top->addWidget(osd, 1);
  page->addLayout(top);

  // The picture: four sliders with their values, the day/night mode.
  QGroupBox* picture = MakeGroup(this, 0, txt::kCamPicture);
  auto* p = new QGridLayout(picture);
  // The picture's values are the camera's image settings in their table's order; each row's
  // label is the one its member is declared with.
  const struct {
    // Each row ties a slider's id and its value label's id to an index into the model's picture.
    // That index also picks the row's caption from ImageFields(), so the table there must keep the
    // same order.
    int slider, value;
    VideoModel::Value which;
  } rows[] = {{kBrightness, 326, VideoModel::kBrightness},
              {kContrast, 328, VideoModel::kContrast},
              {kSaturation, 330, VideoModel::kSaturation},
              {kSharpness, 332, VideoModel::kSharpness}};
  for (int i = 0; i < 4; ++i) {
    sliders_[i] = new CSlider3(picture, rows[i].slider);
    values_[i] = MakeLabel(picture, rows[i].value, 0);
    values_[i]->setMinimumWidth(36);
    p->addWidget(MakeLabel(picture, 0, camapi::ImageFields()[rows[i].which].textId), i, 0);
    p->addWidget(sliders_[i], i, 1);
    p->addWidget(values_[i], i, 2);
    // Copied into locals for the lambda to capture by value: rows and i are gone when the
    // constructor returns, while the connection lives on.
    const VideoModel::Value which = rows[i].which;
    CSlider3* slider = sliders_[i];
    QLabel* value = values_[i];
    // The model decides what is shown: a v of 120 would come back as 100. The slider is then set
    // with its signals blocked, as otherwise this handler would run again from inside itself; the
    // label is written here in either case.
    connect(slider, &QSlider::valueChanged, this, [this, slider, value, which](int v) {
      const int shown = model_.SetValue(which, v);
      if (shown != v) {
        const QSignalBlocker quiet(slider);
        slider->setValue(shown);
      }
      value->setText(QString::number(shown));
    });
    connect(slider, &CSlider3::Committed, this, [this] { model_.CommitPicture(); });
  }
  dayNight_ = MakeCombo(picture, kDayNight);
  // Filled before currentIndexChanged is connected further down. That handler calls SetDayNight,
  // which commits at once, so filling the list later would count as a choice.
  FillChoices(dayNight_, Choices(txt::kCamDayNightChoices));
  p->addWidget(MakeLabel(picture, 0, txt::kCamDayNight), 4, 0);
  p->addWidget(dayNight_, 4, 1, Qt::AlignLeft);
  p->setColumnStretch(1, 1);
  page->addWidget(picture);
  page->addStretch();

  auto* buttons = new QHBoxLayout;
  QPushButton* defaults = MakeButton(this, kDefault, txt::kCamDefaultSetting);
  QPushButton* apply = MakeButton(this, kApply, txt::kCamApply);
  QPushButton* cancel = MakeButton(this, kCancel, txt::kCamCancel);
  cancel->hide();
  buttons->addWidget(defaults);
  buttons->addStretch();
  buttons->addWidget(apply);
  page->addLayout(buttons);

  connect(overlay_, &QCheckBox::toggled, this, [this](bool on) {
    model_.overlayEnabled = on;
    overlayText_->setEnabled(on);
    overlayText_->setFocus();
  });
  connect(overlayText_, &QLineEdit::textEdited, this,
          [this](const QString& t) { model_.overlayText = t.toStdU16String(); });
  connect(dayNight_, &QComboBox::currentIndexChanged, this, [this] { model_.SetDayNight(SelectedValue(dayNight_)); });
  connect(defaults, &QPushButton::clicked, this, [this] { model_.Defaults(); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
  connect(cancel, &QPushButton::clicked, this, [this] { model_.Cancel(); });

  // Created in the area made above under the same id and size, which must therefore exist by now.
  // The model is given the control only after that and keeps just a pointer to it.
  preview_.Create(this, kPreview, CATID_LivePreviews, IID_ILivePreview, kLivePreviewClassText, 304, 171);
  model_.SetPreview(&preview_);
}

void CpCamDetail_MediaVideo::Refresh() {
  // The day/night list matters most: unblocked, selecting its value would commit the picture to
  // the camera during a mere refresh.
  const QSignalBlocker a(overlay_), b(overlayText_), c(dayNight_);
  overlay_->setChecked(model_.overlayEnabled);
  // Normally done by the toggled handler, which is blocked here.
  overlayText_->setEnabled(model_.overlayEnabled);
  overlayText_->setText(QString::fromStdU16String(model_.overlayText));
  // Must follow the order of the rows in the constructor, since sliders_ and values_ are filled by
  // row number.
  const VideoModel::Value which[4] = {VideoModel::kBrightness, VideoModel::kContrast, VideoModel::kSaturation,
                                      VideoModel::kSharpness};
  for (int i = 0; i < 4; ++i) {
    const QSignalBlocker quiet(sliders_[i]);
    sliders_[i]->setValue(model_.picture()[which[i]]);
    // The blocked slider does not update its label, so the number is written beside it.
    values_[i]->setText(QString::number(model_.picture()[which[i]]));
  }
  SelectValue(dayNight_, model_.picture()[VideoModel::kDayNight]);
}
