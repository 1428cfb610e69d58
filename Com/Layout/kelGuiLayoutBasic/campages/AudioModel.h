// The camera's Audio page without its widgets: the camera's sound on or off, which directions
// it uses (microphone, speaker or both, as far as it has them), the microphone's gain, the
// speaker's volume and the encoding, whose sample and bit rate follow from the camera's
// capabilities. Nothing reaches the camera before Apply.
#pragma once
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"
#include "res/text_ids.h"

class AudioModel : public CameraPageModel {
 public:
  enum Direction : int32_t { kNone = 0, kMic = 1, kSpeaker = 2, kBoth = 3 };
  enum Encoding : int32_t { kG711A = 0, kG711U = 1, kAac = 2 };

  explicit AudioModel(CameraPageHost& host) : CameraPageModel(host) {}

  const AudioStreamSettings& audio() const { return working_; }
  int32_t direction() const { return direction_; }
  int32_t encoding() const { return encoding_; }
  // What the camera has: 0 none, 1 microphone, 2 speaker, 3 both.
  int32_t capability() const { return capability_; }
  // The encodings offered (AAC only on a camera that has it).
  const std::vector<campages::Choice>& encodings() const { return encodings_; }

  // Which rows the page shows.
  bool ShowsDirection() const { return working_.enable == 1 && capability_ == kBoth; }
  bool ShowsEncoding() const { return working_.enable == 1 && capability_ != kNone; }
  bool ShowsMicrophone() const { return working_.enable == 1 && (direction_ == kMic || direction_ == kBoth); }
  bool ShowsSpeaker() const { return working_.enable == 1 && (direction_ == kSpeaker || direction_ == kBoth); }
  // "8 K", "44.1 K"; the bit rate in kbit/s ("64 K").
  std::u16string SampleRateText() const;
  std::u16string BitRateText() const;

  void SetEnabled(bool on);
  void SetDirection(int32_t direction);
  void SetEncoding(int32_t index);
  // A slider moved: below 0 nothing, above 100 it is 100. The value the slider must show.
  int32_t SetInputGain(int32_t position);
  int32_t SetOutputVolume(int32_t position);
  // "Default Settings": the camera's default block into the controls; nothing is sent.
  void Defaults();
  void Apply();

  static std::string Body(const AudioStreamSettings& a);
  static std::string Body(const AudioStreamSettingsLong& a);
  // What the camera took into both of the record's copies of its audio settings: the Audio and
  // the Audio Detection pages each send the whole block, and neither may put back what the
  // other changed.
  static void Store(CameraSettingsRecord& r, const AudioStreamSettings& took);
  static void Store(CameraSettingsRecord& r, const AudioStreamSettingsLong& took);

 protected:
  void OnLoad() override;

 private:
  void Take(const AudioStreamSettings& block);
  static int32_t DirectionOf(const AudioStreamSettings& a) {
    return (a.inputEnable ? kMic : 0) + (a.outputEnable ? kSpeaker : 0);
  }

  AudioStreamSettings working_{};
  int32_t direction_ = kNone;
  int32_t defaultDirection_ = kNone;
  int32_t encoding_ = kG711A;
  int32_t capability_ = kNone;
  std::vector<campages::Choice> encodings_;
};
