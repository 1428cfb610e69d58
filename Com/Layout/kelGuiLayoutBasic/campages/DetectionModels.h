// The Tampering Detection and Audio Detection pages without their widgets: one detector's
// sensitivity on a six-step bar (0-5, shown as 0 % to 100 %), and for tampering the camera's
// hint in its video. Apply sends only what the operator changed; the record takes it once the
// camera did, and the operator is told either way ("The data saved successfully." or "The
// transaction failed."). A camera value outside the bar's steps is shown at the nearest end and
// sent back only when the operator moved the bar.
#pragma once
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"

class TamperingModel : public CameraPageModel {
 public:
  explicit TamperingModel(CameraPageHost& host) : CameraPageModel(host) {}

  bool Hint() const { return hint_; }
  // Bar position: 5 - sensitivity.
  int32_t Position() const { return position_; }

  void SetHint(bool on);
  void SetPosition(int32_t position);  // 0-5; anything else is ignored
  // Puts the controls back to what the camera holds.
  void Cancel();
  void Apply();

  static std::string Body(bool hint, int32_t sensitivity);

 protected:
  void OnLoad() override { Cancel(); }

 private:
  bool hint_ = false;
  int32_t position_ = 0;
  int32_t loadedPosition_ = 0;
};

class AudioAlarmModel : public CameraPageModel {
 public:
  explicit AudioAlarmModel(CameraPageHost& host) : CameraPageModel(host) {}

  // Bar position: the alarm level.
  int32_t Position() const { return position_; }

  void SetPosition(int32_t position);  // 0-5; anything else is ignored
  void Cancel();
  // Sends the camera's whole audio settings with the new alarm level.
  void Apply();

 protected:
  void OnLoad() override { Cancel(); }

 private:
  int32_t position_ = 0;
  int32_t loadedPosition_ = 0;
};
