// The camera's Video page without its widgets: the on-screen text and the picture (brightness,
// contrast, saturation, sharpness, day/night). A picture change goes to the camera as soon as
// the operator lets go of a slider (or picks the day/night mode), so the preview shows it at
// once; Apply stores the overlay and the picture; leaving the page without Apply sends the
// stored values back.
//
//   VideoModel m(host);
//   m.SetPreview(&previewControl);
//   m.Load();  m.SetValue(VideoModel::kBrightness, 70);  m.CommitPicture();  m.Apply();
#pragma once
#include <array>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/PreviewPort.h"
#include "res/text_ids.h"

class VideoModel : public CameraPageModel {
 public:
  // The picture values in the order the camera takes them.
  enum Value : int { kBrightness, kContrast, kSaturation, kSharpness, kFlicker, kMirror, kDayNight, kValueCount };
  using Picture = std::array<int32_t, kValueCount>;
  static constexpr int kMaxOverlayText = 13;

  explicit VideoModel(CameraPageHost& host) : CameraPageModel(host) {}
  void SetPreview(PreviewPort* preview) { preview_ = preview; }

  bool overlayEnabled = false;
  std::u16string overlayText;  // up to kMaxOverlayText characters
  const Picture& picture() const { return picture_; }

  // A slider moved: below 0 nothing, above 100 it is 100. The value the slider must show.
  int32_t SetValue(Value which, int32_t position);
  // The slider was let go (or the day/night mode chosen): the seven values to the camera.
  void CommitPicture();
  void SetDayNight(int32_t mode);
  // "Default Setting": the camera's defaults into the sliders, then to the camera.
  void Defaults();
  void Apply();
  // Puts back on the camera what was only tried (the overlay, then the picture).
  void Cancel();

  static std::string PictureBody(const Picture& p);
  static std::string OverlayBody(bool enabled, const std::u16string& text);

 protected:
  void OnLoad() override;
  void OnLeave() override;
  void OnClosing() override { Cancel(); }

 private:
  void StorePicture(const Picture& sent);
  static Picture FromRecord(const ImageSettings& s);
  static std::array<ImageValue*, kValueCount> Slots(ImageSettings& s);

  PreviewPort* preview_ = nullptr;
  Picture picture_{};
  // What the camera said it has: the picture last sent and taken (the record's at load).
  Picture confirmed_{};
};
