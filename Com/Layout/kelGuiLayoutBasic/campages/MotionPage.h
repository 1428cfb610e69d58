// The camera details window's Motion Detection page (its logic: MotionModel.h).
#pragma once
#include <QCheckBox>
#include <QLabel>

#include "Com/Layout/kelGuiLayoutBasic/campages/LumoraCtrl.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/MotionModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"

class CpEvtMgr_Motion : public CameraPageView {
 public:
  static constexpr int kPageId = 139;
  enum : int { kHintOn = 351, kHintOff = 352, kPreview = 333, kApply = 1, kCancel = 2 };
  // Per window: its box, its colour swatch (0xRRGGBB), its bar and its percent.
  static constexpr int kWindowBox[3] = {335, 339, 341};
  static constexpr int kSwatch[3] = {338, 340, 342};
  static constexpr uint32_t kSwatchColour[3] = {0xA9DEB0, 0xFFD6B8, 0x91D3E0};
  static constexpr int kBar[3] = {343, 344, 345};
  static constexpr int kPercent[3] = {348, 349, 350};

  CpEvtMgr_Motion(CameraPageHost& host, QWidget* parent);
  MotionModel& Model() { return model_; }
  Lumora1::CLumoraCtrl& Preview() { return preview_; }

 protected:
  void Refresh() override;

 private:
  MotionModel model_;
  CRadio2* hint_[2] = {};
  QCheckBox* windows_[3] = {};
  CSlider3* bars_[3] = {};
  QLabel* percents_[3] = {};
  QWidget* previewArea_ = nullptr;
  Lumora1::CLumoraCtrl preview_;
};
