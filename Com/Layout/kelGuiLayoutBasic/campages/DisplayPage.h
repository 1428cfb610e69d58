// The camera details window's Display page, for fish-eye cameras (its logic: DisplayModel.h).
#pragma once
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>

#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/campages/DisplayModel.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/LumoraCtrl.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PageControls.h"

class CpCamDetail_MediaDisplay : public CameraPageView {
 public:
  static constexpr int kPageId = 583;
  enum : int { kGroup = 492, kMainView = 486, kStrip = 487, kNote = 493 };
  // The mode radios and the display mode each stands for.
  static constexpr int kRadio[4] = {359, 360, 488, 490};
  static constexpr int32_t kRadioMode[4] = {3, 4, 1, 2};

  CpCamDetail_MediaDisplay(CameraPageHost& host, QWidget* parent);
  ~CpCamDetail_MediaDisplay() override;
  DisplayModel& Model() { return model_; }
  bool ListensToHub() const { return events_ && events_->Registered(); }

 protected:
  void Refresh() override;

 private:
  DisplayModel model_;
  CRadio2* radios_[4] = {};
  QButtonGroup* buttons_ = nullptr;
  QWidget* strip_ = nullptr;
  Lumora1::CLumoraCtrl mainView_;
  Lumora1::CLumoraCtrl stripView_;
  std::unique_ptr<PanelEvents> events_;
};
