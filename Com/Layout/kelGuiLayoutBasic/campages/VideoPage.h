// The camera details window's Video page (its logic: VideoModel.h).
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "Com/Layout/kelGuiLayoutBasic/campages/LumoraCtrl.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/VideoModel.h"

class CpCamDetail_MediaVideo : public CameraPageView {
 public:
  static constexpr int kPageId = 136;
  // Ids of the controls, not indexes into the picture: kBrightness is 324 here but 0 in
  // VideoModel::Value. Inside this class the bare name means the id, so the model's needs its
  // VideoModel:: prefix.
  enum : int {
    kOverlay = 323,
    kOverlayText = 233,
    kBrightness = 324,
    kContrast = 327,
    kSaturation = 329,
    kSharpness = 331,
    kDayNight = 246,
    kPreview = 333,
    kDefault = 3,
    kApply = 1,
    kCancel = 2,
  };

  CpCamDetail_MediaVideo(CameraPageHost& host, QWidget* parent);
  VideoModel& Model() { return model_; }
  Lumora1::CLumoraCtrl& Preview() { return preview_; }

 protected:
  void Refresh() override;

 private:
  VideoModel model_;
  QCheckBox* overlay_ = nullptr;
  QLineEdit* overlayText_ = nullptr;
  // Filled by the constructor, one per picture row: brightness, contrast, saturation, sharpness.
  // values_[i] shows the number of sliders_[i].
  CSlider3* sliders_[4] = {};
  QLabel* values_[4] = {};
  QComboBox* dayNight_ = nullptr;
  Lumora1::CLumoraCtrl preview_;
};
