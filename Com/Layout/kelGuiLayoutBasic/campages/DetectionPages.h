// The camera details window's Tampering Detection and Audio Detection pages (their logic:
// DetectionModels.h).
#pragma once
#include <QLabel>

#include "Com/Layout/kelGuiLayoutBasic/campages/DetectionModels.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/MotionModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"

class CpEvtMgr_Tampering : public CameraPageView {
 public:
  static constexpr int kPageId = 140;
  enum : int { kHintOn = 528, kHintOff = 529, kBar = 531, kPercent = 532, kApply = 1, kCancel = 2 };

  CpEvtMgr_Tampering(CameraPageHost& host, QWidget* parent);
  TamperingModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  TamperingModel model_;
  CRadio2* hint_[2] = {};
  CSlider3* bar_ = nullptr;
  QLabel* percent_ = nullptr;
};

class CpEvtMgr_Audio : public CameraPageView {
 public:
  static constexpr int kPageId = 142;
  enum : int { kBar = 531, kPercent = 532, kApply = 1, kCancel = 2 };

  CpEvtMgr_Audio(CameraPageHost& host, QWidget* parent);
  AudioAlarmModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  AudioAlarmModel model_;
  CSlider3* bar_ = nullptr;
  QLabel* percent_ = nullptr;
};
