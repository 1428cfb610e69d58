// The camera's Privacy page without its widgets: the master switch and up to three mask windows
// (four on a fish-eye camera), which the operator places and sizes on the live preview. Apply
// reads the rectangles back from the preview and sends all four windows.
//
// A fish-eye camera shows its whole circle while the page is open (display mode 0); the mode it
// had is put back when the page is left or the window closes.
#pragma once
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"

class PrivacyModel : public CameraPageModel {
 public:
  static constexpr int kWindows = 4;

  explicit PrivacyModel(CameraPageHost& host) : CameraPageModel(host) {}
  void SetPreview(PreviewPort* preview) { preview_ = preview; }

  const PrivacyMaskSettings& masks() const { return working_; }
  bool FishEye() const { return fishEye_; }
  // Windows the page offers: three, four on a fish-eye camera.
  int WindowCount() const { return fishEye_ ? 4 : 3; }

  // The master switch: the preview and the window boxes follow it; the rectangles stay.
  void SetEnabled(bool on);
  // A window's box (index 0-3): shown on the preview or taken away.
  void SetWindow(int index, bool on);
  // Reads the rectangles from the preview (a failed read is reported, nothing is sent), then
  // sends the four windows.
  void Apply();
  // The fish-eye display mode saved at load back on the camera (when one is pending).
  void RestoreFishEyeMode();

  static std::string Body(const PrivacyMaskSettings& m);

 protected:
  void OnLoad() override;
  void OnLeave() override;
  void OnClosing() override { RestoreFishEyeMode(); }

 private:
  void StartMaskPreview();
  void ShowWindowOnPreview(int index);
  void SetFishEyeMode(int32_t mode);

  PreviewPort* preview_ = nullptr;
  PrivacyMaskSettings working_{};
  bool fishEye_ = false;
  int32_t maxWidth_ = 0, maxHeight_ = 0;
  int32_t savedMode_ = 0;
  bool restorePending_ = false;
};
