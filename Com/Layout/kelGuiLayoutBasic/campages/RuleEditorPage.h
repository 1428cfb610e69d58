// The camera details window's event rule editor (its logic: RuleEditorModel.h); reached from
// the event rules page, which it returns to on Cancel and on a saved Apply.
#pragma once
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <array>

#include "Com/Layout/kelGuiLayoutBasic/campages/RuleEditorModel.h"

class CpEvtMgr_Control_Add : public CameraPageView {
 public:
  static constexpr int kPageId = 556;
  enum : int {
    kEnable = 360, kDisable = 361, kName = 233, kEveryDay = 364, kMonday = 273,  // to 279, Sunday
    kAllDay = 280, kStartHour = 366, kStartMinute = 368, kEndHour = 370, kEndMinute = 372,
    kTime = 374, kDetectors = 375, kMotion = 376, kAudio = 377, kTampering = 378,
    kPushOn = 382, kPushOff = 383, kMailOn = 385, kMailOff = 386, kClientOn = 388, kClientOff = 389,
    kAction = 246, kSdCard = 449, kNetworkStorage = 450, kFtp = 451, kEMail = 452, kApply = 1, kCancel = 2,
  };

  CpEvtMgr_Control_Add(CameraPageHost& host, QWidget* parent);
  RuleEditorModel& Model() { return model_; }
  void Show(int mode, int argument) override;

 protected:
  void Refresh() override;

 private:
  void Build();

  RuleEditorModel model_;
  QRadioButton* enable_[2] = {};
  QLineEdit* name_ = nullptr;
  QCheckBox* everyDay_ = nullptr;
  std::array<QCheckBox*, 7> days_{};
  QCheckBox* allDay_ = nullptr;
  std::array<QLineEdit*, 4> times_{};
  QRadioButton* trigger_[2] = {};
  std::array<QRadioButton*, 3> detectors_{};
  std::array<QRadioButton*, 6> notify_{};  // on/off pairs: push, e-mail, this client
  QComboBox* action_ = nullptr;
  std::array<QRadioButton*, 4> storage_{};
  QButtonGroup* detectorGroup_ = nullptr;
  QButtonGroup* storageGroup_ = nullptr;
};
