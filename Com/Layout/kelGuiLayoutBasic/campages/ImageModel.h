// The camera's Image page without its widgets: exposure mode, gain, longest and shortest shutter
// time, exposure compensation, wide dynamic range and low-light compensation, each group offered
// only when the camera has it. Nothing reaches the camera before Apply.
//
//   ImageModel m(host);
//   m.Load();  m.exposure.mode = 0;  m.exposure.gain = 128;  m.Apply();
#pragma once
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PreviewPort.h"
#include "res/text_ids.h"

class ImageModel : public CameraPageModel {
 public:
  // The page edits the camera's own record: what it sends and keeps is that record.
  using Exposure = ExposureSettings;
  using Options = std::vector<campages::Choice>;

  explicit ImageModel(CameraPageHost& host) : CameraPageModel(host) {}
  void SetPreview(PreviewPort* preview) { preview_ = preview; }

  // The working values; each list value is one of its options (the first when the camera's
  // stored value is none of them).
  Exposure exposure;
  // What the camera has.
  bool manualExposure = false, wdr = false, lowLight = false;
  Options modes, gains, shutterMax, shutterMin, evs, wdrLevels;

  // Gain and shutter times are the operator's only in manual mode.
  bool ManualControlsEnabled() const { return manualExposure && exposure.mode == 0; }
  // "Default Setting": the camera's defaults into the controls; nothing is sent.
  void Defaults();
  // Refused while the longest shutter time is shorter than the shortest.
  void Apply();

  static std::string Body(const Exposure& e);

 protected:
  void OnLoad() override;
  void OnLeave() override;

 private:
  void TakeValues(const Exposure& e);

  PreviewPort* preview_ = nullptr;
};
