// The camera details window's event action page (its logic: EventActionModel.h).
#pragma once
#include <QComboBox>

#include <array>

#include "Com/Layout/kelGuiLayoutBasic/campages/EventActionModel.h"

class CpEvtMgr_Action : public CameraPageView {
 public:
  static constexpr int kPageId = 143;
  enum : int {
    kBufferDuration = 539, kSnapshotDuration = 542, kStreamType = 547, kVideoLength = 550, kPreEventBuffer = 552,
    kRecordDuration = 554, kApply = 1, kCancel = 2,
  };

  CpEvtMgr_Action(CameraPageHost& host, QWidget* parent);
  EventActionModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  EventActionModel model_;
  std::array<QComboBox*, EventActionModel::kLists> lists_{};
};
