// The camera details window's System page (its logic: SystemModel.h).
#pragma once
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include "Com/Layout/kelGuiLayoutBasic/campages/SystemModel.h"

class CpCamSet_System : public CameraPageView {
 public:
  static constexpr int kPageId = 141;
  enum : int {
    kClock = 384,
    kModeList = 386,
    kZoneList = 388,
    kNtpServer = 233,
    kDate = 401,
    kTime = 402,
    kSyncPc = 403,
    kDaylight = 391,
    kApplyTime = 392,
    kFirmwareGroup = 451,
    kFirmwareFile = 395,
    kSelectFirmware = 394,
    kAutoCheck = 353,
    kApplyFirmware = 396,
    kBackup = 397,
    kConfigFile = 399,
    kSelectConfig = 398,
    kUpload = 400,
    kReboot = 393,
  };

  CpCamSet_System(CameraPageHost& host, QWidget* parent);
  SystemModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  void Build();
  void LayOutMode();
  void ShowClock();
  void SelectFirmware();
  // Apply takes a click only when it has something to do (a file chosen, the check switched).
  void EnableFirmwareApply();
  void SelectConfig();
  void Backup();

  SystemModel model_;
  QDateTime cameraClock_;  // the camera's time the clock counts on from
  QTimer tick_;
  QLabel* clock_ = nullptr;
  QComboBox* modeList_ = nullptr;
  QComboBox* zoneList_ = nullptr;
  QLineEdit* ntpServer_ = nullptr;
  QDateEdit* date_ = nullptr;
  QTimeEdit* time_ = nullptr;
  QPushButton* syncPc_ = nullptr;
  QCheckBox* daylight_ = nullptr;
  QWidget* dateRow_[2] = {};
  QWidget* timeRow_[2] = {};
  QWidget* ntpRow_[2] = {};
  QGroupBox* firmware_ = nullptr;
  QLabel* firmwareFile_ = nullptr;
  QCheckBox* autoCheck_ = nullptr;
  QPushButton* applyFirmware_ = nullptr;
  QLabel* configFile_ = nullptr;
};
