// The camera details window's Audio page (its logic: AudioModel.h).
#pragma once
#include <QComboBox>
#include <QLabel>

#include "Com/Layout/kelGuiLayoutBasic/campages/AudioModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"

// Widgets of the Audio page over a model that it owns. The base class drives loading and leaving
// through that model and calls Refresh to bring the controls up to date.
class CpCamDetail_MediaAudio : public CameraPageView {
 public:
  // MakeCameraDetailsPage picks the page by this number, so it must differ from that of every
  // other page there.
  static constexpr int kPageId = 151;
  enum : int {
    kEnable = 466,
    kDisable = 476,
    kMode = 468,
    kInputGain = 469,
    kInputValue = 470,
    kEncoding = 471,
    kSampleRate = 472,
    kBitRate = 5074,
    kOutputVolume = 325,
    kOutputValue = 327,
    kDefault = 473,
    kApply = 1,
    kCancel = 2,
  };

  CpCamDetail_MediaAudio(CameraPageHost& host, QWidget* parent);
  AudioModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  AudioModel model_;
  CRadio2* status_[2] = {};
  QComboBox* mode_ = nullptr;
  QComboBox* encoding_ = nullptr;
  CSlider3* input_ = nullptr;
  CSlider3* output_ = nullptr;
  QLabel* inputValue_ = nullptr;
  QLabel* outputValue_ = nullptr;
  QLabel* sampleRate_ = nullptr;
  QLabel* bitRate_ = nullptr;
  // Widgets that appear and disappear together; Refresh sets each group's visibility from one of
  // the model's Shows questions.
  std::vector<QWidget*> modeRow_, micRow_, speakerRow_, encodingRows_;
};
