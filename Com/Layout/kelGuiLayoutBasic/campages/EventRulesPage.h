// The camera details window's event rules page (its logic: EventRulesModel.h): one row per rule
// with its switch, its name, schedule, trigger, action and storage, and Delete and Edit; "Add..."
// below. The rows scroll when they do not fit.
#pragma once
#include <QPushButton>
#include <QScrollArea>

#include "Com/Layout/kelGuiLayoutBasic/campages/EventRulesModel.h"

class CpEvtMgr_Control : public CameraPageView {
 public:
  static constexpr int kPageId = 144;
  enum : int { kAdd = 1, kList = 145 };
  // Row controls are named by kind and row: "enable0", "delete0", "edit0".

  CpEvtMgr_Control(CameraPageHost& host, QWidget* parent);
  EventRulesModel& Model() { return model_; }

 protected:
  void Refresh() override;

 private:
  EventRulesModel model_;
  QScrollArea* scroll_ = nullptr;
  QWidget* rows_ = nullptr;
  int scrollPos_ = 0;  // where the list stood before its last move
};
