/*
 * Keeps three versions of the picture apart: picture_ is what the sliders show, confirmed_ is what
 * the camera last accepted, and the record holds what was stored. CommitPicture moves the first to
 * the camera and, on success, into confirmed_; only Apply writes the record, and Cancel sends the
 * record's values back. Requests are answered later, so the callbacks work on copies taken when
 * the request was made. Overlay and picture go as two requests, the picture after the overlay was
 * accepted.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/VideoModel.h"

#include <algorithm>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {
constexpr const char16_t* kSetPicture = u"/json/SetCameraSettings";
constexpr const char16_t* kSetOverlay = u"/json/SetOSDSettings";

std::u16string FieldText(const char16_t* field, size_t capacity) {
  return std::u16string(field, text::U16Length(field, capacity));
}

// The values the page compares when it puts the picture back (flicker and mirror are the camera
// dialog's).
bool PictureDiffers(const VideoModel::Picture& a, const VideoModel::Picture& b) {
  // A difference in flicker or mirror alone gives false, so Cancel then sends no picture.
  for (int v : {VideoModel::kBrightness, VideoModel::kContrast, VideoModel::kSaturation, VideoModel::kSharpness,
                VideoModel::kDayNight})
    if (a[v] != b[v]) return true;
  return false;
}
}  // namespace

// The order must match both enum Value and Slots: brightness at 0 through dayNight at 6. A member
// moved in one place only would send one setting's value as another's.
VideoModel::Picture VideoModel::FromRecord(const ImageSettings& s) {
  return {s.brightness.value, s.contrast.value, s.saturation.value, s.sharpness.value,
          s.flicker.value,    s.mirror.value,   s.dayNight.value};
}

// The record's values in the picture's order.
std::array<ImageValue*, VideoModel::kValueCount> VideoModel::Slots(ImageSettings& s) {
  return {&s.brightness, &s.contrast, &s.saturation, &s.sharpness, &s.flicker, &s.mirror, &s.dayNight};
}

std::string VideoModel::PictureBody(const Picture& p) {
  ImageSettings s;
  const auto values = Slots(s);
  for (int i = 0; i < kValueCount; ++i) values[i]->value = p[i];
  return camapi::ImageBody(s);
}

std::string VideoModel::OverlayBody(bool enabled, const std::u16string& text) {
  OsdSettings osd;
  osd.enable = enabled ? 1 : 0;
  text::CopyToField(osd.text, text);
  return camapi::OsdBody(osd);
}

// Needs a record to be there. Setting confirmed_ along with picture_ means that an Apply without
// any change sends the overlay only.
void VideoModel::OnLoad() {
  const CameraSettingsRecord& r = *Record();
  overlayEnabled = r.osd.enable != 0;
  overlayText = FieldText(r.osd.text, 64);
  picture_ = confirmed_ = FromRecord(r.image);
  Changed();
  StartPreview(preview_, 1, 1);
}

void VideoModel::OnLeave() {
  Cancel();
  StopPreview(preview_);
}

// A position below 0 works as a query: with 70 held, -5 returns 70 and 130 stores and returns 100.
// An index out of range returns 0 and touches nothing.
int32_t VideoModel::SetValue(Value which, int32_t position) {
  if (which < 0 || which >= kValueCount) return 0;
  if (position >= 0) picture_[which] = std::min(position, 100);
  return picture_[which];
}

void VideoModel::SetDayNight(int32_t mode) {
  picture_[kDayNight] = mode;
  CommitPicture();
}

void VideoModel::CommitPicture() {
  if (!Loaded()) return;
  // The sliders can move on before the answer comes, so the callback confirms this copy and not
  // picture_. After a failure confirmed_ keeps its old value, by which Apply sees that the picture
  // must be sent again.
  const Picture sent = picture_;
  SendJson(kSetPicture, PictureBody(sent), [this, sent](HRESULT hr, bool) {
    if (hr == 0)
      confirmed_ = sent;
    else
      host_.Notice(txt::kTransactionFailed);
  });
}

void VideoModel::Defaults() {
  if (!Loaded()) return;
  Read<ImageSettings>(&CameraHttpApiFacade::GetCameraDefaultSettings,
                      [this](const ImageSettings& defaults, bool current) {
                        // An answer that is no longer current must not overwrite the picture now
                        // shown. The defaults are only tried, like a slider change: the record
                        // stays as it is until Apply.
                        if (!current) return;
                        picture_ = FromRecord(defaults);
                        Changed();
                        CommitPicture();
                      });
}

void VideoModel::StorePicture(const Picture& p) {
  CameraSettingsRecord* r = Record();
  if (!r) return;
  const auto values = Slots(r->image);
  for (int i = 0; i < kValueCount; ++i) values[i]->value = p[i];
}

void VideoModel::Apply() {
  if (!Loaded()) return;
  if (overlayText.size() > 64) overlayText.resize(64);
  const bool enabled = overlayEnabled;
  const std::u16string text = overlayText;
  const Picture picture = picture_;
  SendJson(kSetOverlay, OverlayBody(enabled, text), [this, enabled, text, picture](HRESULT hr, bool) {
    if (hr != 0) {
      host_.Notice(txt::kTransactionFailed);
      return;
    }
    if (CameraSettingsRecord* r = Record()) {
      r->osd.enable = enabled ? 1 : 0;
      text::CopyToField(r->osd.text, text);
    }
    // Shared by both ways to finish, so the record is written and success is reported only once
    // the camera has the overlay and this picture. The comparison below runs when the overlay's
    // answer arrives: with 70 on the slider and a failed commit, confirmed_ still has 50 and 70 is
    // sent.
    auto stored = [this, picture] {
      StorePicture(picture);
      host_.Notice(txt::kDataSaved);
    };
    // A picture the camera did not take when the slider was let go is sent again: Apply never
    // stores what the camera does not have.
    if (picture == confirmed_) {
      stored();
      return;
    }
    SendJson(kSetPicture, PictureBody(picture), [this, picture, stored](HRESULT hr, bool) {
      if (hr != 0) {
        host_.Notice(txt::kTransactionFailed);
        return;
      }
      confirmed_ = picture;
      stored();
    });
  });
}

// What to restore is copied from the record now, because the page may have moved on by the time
// the answers come. Nothing is sent when overlay and picture already equal the record.
void VideoModel::Cancel() {
  const CameraSettingsRecord* r = Record();
  if (!r) return;
  const bool storedEnabled = r->osd.enable != 0;
  const std::u16string storedText = FieldText(r->osd.text, 64);
  const Picture storedPicture = FromRecord(r->image);
  const bool pictureDiffers = PictureDiffers(picture_, storedPicture);
  auto putPictureBack = [this, storedPicture, pictureDiffers] {
    if (!pictureDiffers) return;
    SendJson(kSetPicture, PictureBody(storedPicture), [this, storedPicture](HRESULT hr, bool current) {
      if (hr != 0) {
        host_.Notice(txt::kTransactionFailed);
        return;
      }
      // The camera has taken the values whether or not the answer is still current, so confirmed_
      // is set first; only the shown picture depends on `current`.
      confirmed_ = storedPicture;
      if (!current) return;
      picture_ = storedPicture;
      Changed();
    });
  };
  if (overlayEnabled == storedEnabled && overlayText == storedText) {
    putPictureBack();
    return;
  }
  SendJson(kSetOverlay, OverlayBody(storedEnabled, storedText),
           [this, storedEnabled, storedText, putPictureBack](HRESULT hr, bool current) {
             if (hr != 0) {
               host_.Notice(txt::kTransactionFailed);
               return;
             }
             if (current) {
               overlayEnabled = storedEnabled;
               overlayText = storedText;
               Changed();
             }
             putPictureBack();
           });
}
