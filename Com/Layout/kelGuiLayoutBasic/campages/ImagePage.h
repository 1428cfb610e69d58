// The camera details window's Image page (its logic: ImageModel.h).
#pragma once
#include <QComboBox>
#include <QLabel>

#include "Com/Layout/kelGuiLayoutBasic/campages/ImageModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/LumoraCtrl.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"

// Owns both the model and the preview control, and lends the second to the first.
class CpCamDetail_MediaImage : public CameraPageView {
 public:
  static constexpr int kPageId = 137;
  enum : int {
    kMode = 247,
    kGain = 248,
    kShutterMax = 249,
    kShutterMin = 250,
    kEv = 251,
    kWdrLevel = 252,
    kWdrOn = 334,
    kWdrOff = 335,
    kLowLightOn = 336,
    kLowLightOff = 337,
    kPreview = 333,
    kDefault = 3,
    kApply = 1,
    kCancel = 2,
  };

  CpCamDetail_MediaImage(CameraPageHost& host, QWidget* parent);
  ImageModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  ImageModel model_;
  // The widgets belong to Qt's parent tree; these pointers only refer to them and are set once, in
  // the constructor.
  QComboBox* mode_ = nullptr;
  QComboBox* gain_ = nullptr;
  QComboBox* shutterMax_ = nullptr;
  QComboBox* shutterMin_ = nullptr;
  QComboBox* ev_ = nullptr;
  QComboBox* wdrLevel_ = nullptr;
  // In both pairs index 0 is Enable and 1 is Disable.
  CRadio2* wdr_[2] = {};
  CRadio2* lowLight_[2] = {};
  QWidget* manualRows_[2] = {};  // the gain row's label and the shutter group
  QWidget* wdrRows_[3] = {};
  QWidget* lowLightRows_[2] = {};
  // The model keeps a plain pointer to this. Being the last member, it is destroyed before model_,
  // so the model's destruction must not use the preview.
  Lumora1::CLumoraCtrl preview_;
};
