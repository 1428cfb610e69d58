// The camera's Motion Detection page without its widgets: whether the camera marks motion in
// its video, and up to three detection windows, each with a sensitivity, which the operator
// places and sizes on the live preview. Apply reads the rectangles back from the preview and
// sends all three windows.
//
// A sensitivity is shown on a six-step bar: position 5 - sensitivity for 0-4; a camera value
// outside that list shows at 0 ("0 %") and is sent as what the bar shows, 5.
#pragma once
#include <QString>

#include <string>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"

class MotionModel : public CameraPageModel {
 public:
  static constexpr int kWindows = 3;
  // The preview area: 800 x 452, 800 x 135 on a fish-eye camera (its strip of panels).
  static constexpr int kPreviewWidth = 800, kPreviewHeight = 452, kFishEyePreviewHeight = 135;

  explicit MotionModel(CameraPageHost& host) : CameraPageModel(host) {}
  void SetPreview(PreviewPort* preview) { preview_ = preview; }

  const MotionSettings& motion() const { return working_; }
  bool FishEye() const { return fishEye_; }
  int32_t Position(int index) const { return index >= 0 && index < kWindows ? positions_[index] : 0; }

  // Bar position <-> sensitivity, and the percent a position shows ("0" to "100").
  static int32_t PositionOf(int32_t sensitivity);
  static int32_t SensitivityOf(int32_t position);
  static int32_t PercentOf(int32_t position);

  // The OSD prompt; every window is shown on or taken off the preview again.
  void SetHint(bool on);
  // A window's box (index 0-2): shown on the preview or taken away.
  void SetWindow(int index, bool on);
  // A window's bar moved (0-5; anything else is ignored).
  void SetPosition(int index, int32_t position);
  // Reads the rectangles from the preview (a failed read is reported, nothing is sent), then
  // sends the three windows; the record takes them once the camera did.
  void Apply();

  static std::string Body(const MotionSettings& m);

 protected:
  void OnLoad() override;
  void OnLeave() override { StopPreview(preview_); }

 private:
  void ShowWindowOnPreview(int index);
  void StartMotionPreview(int stream);

  PreviewPort* preview_ = nullptr;
  MotionSettings working_{};
  int32_t positions_[kWindows] = {};
  bool fishEye_ = false;
};

namespace campages {
// "60 %": what a six-step bar's position reads as.
inline QString PercentText(int32_t position) { return QString("%1 %").arg(MotionModel::PercentOf(position)); }
}  // namespace campages
