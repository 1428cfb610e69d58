// The camera details window's Privacy page (its logic: PrivacyModel.h).
#pragma once
#include <QCheckBox>

#include "Com/Layout/kelGuiLayoutBasic/campages/LumoraCtrl.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PrivacyModel.h"

class CpCamDetail_MediaPrivacy : public CameraPageView {
 public:
  static constexpr int kPageId = 138;
  enum : int { kEnable = 355, kDisable = 356, kPreview = 333, kApply = 1, kCancel = 2 };
  // The window boxes, their colour swatches (COLORREF) and the fourth window's label.
  static constexpr int kWindowBox[4] = {335, 339, 341, 343};
  static constexpr int kSwatch[4] = {338, 340, 342, 344};
  static constexpr uint32_t kSwatchColour[4] = {0xB0DEA9, 0xB8D6FF, 0xE0D391, 0x93FFFF};

  CpCamDetail_MediaPrivacy(CameraPageHost& host, QWidget* parent);
  PrivacyModel& Model() { return model_; }
  Lumora1::CLumoraCtrl& Preview() { return preview_; }

 protected:
  void Refresh() override;

 private:
  PrivacyModel model_;
  CRadio2* status_[2] = {};
  QCheckBox* windows_[4] = {};
  QWidget* swatches_[4] = {};
  QWidget* previewArea_ = nullptr;
  Lumora1::CLumoraCtrl preview_;
};
