/*
 * Builds the controls of the Audio page once and connects them to the model. User actions go to
 * the model's setters, and Refresh writes the model's state back into the controls and decides
 * which rows are visible. The sliders are the exception: their handler puts the value the model
 * returns straight into the label beside them. Since Refresh also changes the controls, the
 * connections are made so that this does not count as a user's edit.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/AudioPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "res/text_ids.h"

using namespace campages;

// The base class is built before model_, so it gets a reference to a model that does not exist
// yet. That works because its constructor just keeps the reference; ListenToModel has to wait for
// this body.
CpCamDetail_MediaAudio::CpCamDetail_MediaAudio(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  QVBoxLayout* page = MakePageLayout(this);
  QGroupBox* box = MakeGroup(this, 0, txt::kMenuAudio);
  auto* g = new QGridLayout(box);
  g->setColumnStretch(1, 1);
  g->setVerticalSpacing(10);

  QWidget* statusRow = MakeStatusRow(box, kEnable, kDisable, status_);
  g->addWidget(MakeLabel(box, 474, txt::kCamStatus), 0, 0);
  g->addWidget(statusRow, 0, 1);

  mode_ = MakeCombo(box, kMode);
  // The directions are the same for every camera and are filled in once; the encodings depend on
  // the camera and are filled in by Refresh.
  FillChoices(mode_, Choices(txt::kCamAudioDirectionChoices));
  modeRow_ = {MakeLabel(box, 454, txt::kCamMode), mode_};
  g->addWidget(modeRow_[0], 1, 0);
  g->addWidget(mode_, 1, 1, Qt::AlignLeft);

  // A slider row: its label, the slider, its value; the model keeps the value within 0..100.
  auto sliderRow = [&](int row, int labelId, uint32_t text, int sliderId, int valueId,
                       int32_t (AudioModel::*set)(int32_t), CSlider3** slider, QLabel** value) {
    *slider = new CSlider3(box, sliderId);
    *value = MakeLabel(box, valueId, 0);
    (*value)->setMinimumWidth(36);
    QLabel* label = MakeLabel(box, labelId, text);
    g->addWidget(label, row, 0);
    g->addWidget(*slider, row, 1);
    g->addWidget(*value, row, 2);
    // The handler runs long after sliderRow has returned, so it captures the setter and the label
    // pointer by value. Capturing them by reference would leave it with dead locals.
    connect(*slider, &QSlider::valueChanged, this,
            [this, set, shown = *value](int v) { shown->setText(QString::number((model_.*set)(v))); });
    // The row's widgets are returned together so that Refresh can show or hide them as one.
    return std::vector<QWidget*>{label, *slider, *value};
  };
  micRow_ = sliderRow(2, 475, txt::kCamInputGain, kInputGain, kInputValue, &AudioModel::SetInputGain, &input_, &inputValue_);
  speakerRow_ = sliderRow(3, 455, txt::kCamOutputVolume, kOutputVolume, kOutputValue, &AudioModel::SetOutputVolume, &output_,
                          &outputValue_);

  encoding_ = MakeCombo(box, kEncoding);
  sampleRate_ = MakeLabel(box, kSampleRate, 0);
  bitRate_ = MakeLabel(box, kBitRate, 0);
  QLabel* encodingLabel = MakeLabel(box, 463, txt::kCamEncoding);
  QLabel* rateLabel = MakeLabel(box, 464, txt::kCamSampleRate);
  QLabel* bitLabel = MakeLabel(box, 465, txt::kBitRate);
  encodingRows_ = {encodingLabel, encoding_, rateLabel, sampleRate_, bitLabel, bitRate_};
  g->addWidget(encodingLabel, 4, 0);
  g->addWidget(encoding_, 4, 1, Qt::AlignLeft);
  g->addWidget(rateLabel, 5, 0);
  g->addWidget(sampleRate_, 5, 1);
  g->addWidget(bitLabel, 6, 0);
  g->addWidget(bitRate_, 6, 1);
  page->addWidget(box);
  QPushButton* defaults = MakeButton(this, kDefault, txt::kCamDefaultSettings);
  QPushButton* apply = AddApplyRow(this, page, kApply, kCancel, defaults);

  // Qt emits clicked for the user's action but not for setChecked, so the setChecked in Refresh
  // does not come back as SetEnabled.
  connect(status_[0], &QRadioButton::clicked, this, [this] { model_.SetEnabled(true); });
  connect(status_[1], &QRadioButton::clicked, this, [this] { model_.SetEnabled(false); });
  // Qt emits currentIndexChanged for changes made by code as well. The setters return early for a
  // value the model already holds, so selecting the current value again starts no new round of
  // updates.
  connect(mode_, &QComboBox::currentIndexChanged, this, [this] { model_.SetDirection(SelectedValue(mode_)); });
  connect(encoding_, &QComboBox::currentIndexChanged, this, [this] { model_.SetEncoding(SelectedValue(encoding_)); });
  connect(defaults, &QPushButton::clicked, this, [this] { model_.Defaults(); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
}

void CpCamDetail_MediaAudio::Refresh() {
  const AudioModel& m = model_;
  const AudioStreamSettings& a = m.audio();
  status_[a.enable == 1 ? 0 : 1]->setChecked(true);
  // The list has to be filled before the selection, as AAC may have come or gone with the camera.
  FillChoices(encoding_, m.encodings());
  SelectValue(encoding_, m.encoding());
  SelectValue(mode_, m.direction());
  {
    // While blocked, setValue does not run the slider handlers, so nothing is written back to the
    // model. Their labels are not updated either, which is why both are set by hand below.
    const QSignalBlocker x(input_), y(output_);
    input_->setValue(a.inputGain);
    output_->setValue(a.outputVolume);
  }
  inputValue_->setText(QString::number(a.inputGain));
  outputValue_->setText(QString::number(a.outputVolume));
  sampleRate_->setText(QString::fromStdU16String(m.SampleRateText()));
  bitRate_->setText(QString::fromStdU16String(m.BitRateText()));
  // A speaker-only camera that is switched on shows no direction row, since there is nothing to
  // choose, but it does show the speaker and encoding rows.
  for (QWidget* w : modeRow_) w->setVisible(m.ShowsDirection());
  for (QWidget* w : encodingRows_) w->setVisible(m.ShowsEncoding());
  for (QWidget* w : micRow_) w->setVisible(m.ShowsMicrophone());
  for (QWidget* w : speakerRow_) w->setVisible(m.ShowsSpeaker());
}
