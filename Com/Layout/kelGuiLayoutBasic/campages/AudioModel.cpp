/*
 * Holds a working copy of the camera's audio settings, which the page edits and Apply sends.
 * Loading a camera fills the copy from the record, after the offered encodings and default
 * directions are known. The chosen direction is kept beside the copy and turned into the input and
 * output flags only when Apply builds the block to send. Once the camera has accepted it, Store
 * writes the block into both of the record's audio copies, which differ in the size of their codec
 * field.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/AudioModel.h"

#include <QString>

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace {
std::u16string CodecText(const AudioStreamSettings& a) { return std::u16string(a.codec, text::U16Length(a.codec, 32)); }

// The comparison ignores case, so "aac" is AAC too. Any other text, an empty one included, counts
// as G711A.
int32_t EncodingOf(const AudioStreamSettings& a) {
  const QString codec = QString::fromStdU16String(CodecText(a));
  if (codec.compare("AAC", Qt::CaseInsensitive) == 0) return AudioModel::kAac;
  if (codec.compare("G711U", Qt::CaseInsensitive) == 0) return AudioModel::kG711U;
  return AudioModel::kG711A;
}

// Thousands with one decimal where one is needed: 8000 "8 K", 44100 "44.1 K".
std::u16string Thousands(int32_t value) {
  if (value % 1000 == 0) return QString("%1 K").arg(value / 1000).toStdU16String();
  // The decimal stays even when it rounds to zero: 11025 gives "11.0 K".
  return QString("%1 K").arg(value / 1000.0, 0, 'f', 1).toStdU16String();
}
}  // namespace

std::string AudioModel::Body(const AudioStreamSettings& a) { return camapi::AudioBody(a); }
std::string AudioModel::Body(const AudioStreamSettingsLong& a) { return camapi::AudioBody(a); }

namespace {
// The two block types differ in their codec array, so they cannot be assigned to each other and
// are copied field by field. A new field in the settings must be added here, or the record's two
// copies drift apart.
template <size_t From, size_t To>
void CopyAudio(const AudioStreamSettingsT<From>& from, AudioStreamSettingsT<To>* to) {
  to->enable = from.enable, to->inputEnable = from.inputEnable, to->outputEnable = from.outputEnable;
  to->inputGain = from.inputGain, to->outputVolume = from.outputVolume, to->alarmLevel = from.alarmLevel;
  to->bitRate = from.bitRate, to->sampleRate = from.sampleRate;
  text::CopyToField(to->codec, std::u16string_view(from.codec, text::U16Length(from.codec, From)));
}
}  // namespace

void AudioModel::Store(CameraSettingsRecord& r, const AudioStreamSettings& took) {
  r.audio = took;
  CopyAudio(took, &r.audioLong);
}

void AudioModel::Store(CameraSettingsRecord& r, const AudioStreamSettingsLong& took) {
  r.audioLong = took;
  CopyAudio(took, &r.audio);
}

void AudioModel::OnLoad() {
  const CameraSettingsRecord& r = *Record();
  // audioMode uses the numbers of Direction, so it can serve as a direction in Take and
  // SetEnabled.
  capability_ = r.info.audioMode;
  encodings_.clear();
  for (const campages::Choice& c : campages::Choices(txt::kCamAudioEncodingChoices))
    if (r.info.aac || c.value != kAac) encodings_.push_back(c);
  // Must be set before Take, which falls back on it and on capability_ when the block has both
  // directions off.
  defaultDirection_ = DirectionOf(r.audioDefault);
  Take(r.audio);
  Changed();
}

void AudioModel::Take(const AudioStreamSettings& block) {
  working_ = block;
  encoding_ = EncodingOf(block);
  // A camera with both directions off opens on its default directions (or what it has).
  direction_ = DirectionOf(block);
  // With both flags 0 and a default of microphone only, the page opens on kMic; if the default is
  // none too, a camera with capability 3 opens on kBoth.
  if (direction_ == kNone) direction_ = defaultDirection_ != kNone ? defaultDirection_ : capability_;
}

std::u16string AudioModel::SampleRateText() const { return Thousands(working_.sampleRate); }

std::u16string AudioModel::BitRateText() const {
  // Cameras give bit rates in bit/s (64000) or kbit/s (64); no audio bit rate is below
  // 1000 bit/s, so either is shown in kbit/s.
  if (working_.bitRate >= 1000) return Thousands(working_.bitRate);
  // A camera that sends 64 and one that sends 64000 both end up as "64 K".
  return QString("%1 K").arg(working_.bitRate).toStdU16String();
}

void AudioModel::SetEnabled(bool on) {
  if (on && working_.enable != 1) {
    working_.enable = 1;
    if (direction_ == kNone) direction_ = defaultDirection_ != kNone ? defaultDirection_ : capability_;
  } else if (!on && working_.enable == 1) {
    working_.enable = 0;
    // With the direction cleared, Apply sends both the input and the output flag as 0; switching
    // on again restores the default direction, not the one chosen before.
    direction_ = kNone;
  }
  Changed();
}

void AudioModel::SetDirection(int32_t direction) {
  if (direction < kNone || direction > kBoth || direction == direction_) return;
  direction_ = direction;
  Changed();
}

void AudioModel::SetEncoding(int32_t index) {
  if (index < kG711A || index > kAac || index == encoding_) return;
  encoding_ = index;
  // The codec name sent to the camera is the label of the choice, so these labels are part of the
  // protocol and EncodingOf must be able to read them back.
  for (const campages::Choice& c : campages::Choices(txt::kCamAudioEncodingChoices))
    if (c.value == index) text::CopyToField(working_.codec, c.text);
  // Without a loaded record the capabilities are a zeroed block, and both rates become 0.
  const AudioCapability& caps = Record() ? Record()->audioCaps : AudioCapability{};
  working_.bitRate = index == kAac ? caps.aacBitRate : caps.g711BitRate;
  working_.sampleRate = index == kAac ? caps.aacSampleRate : caps.g711SampleRate;
  Changed();
}

int32_t AudioModel::SetInputGain(int32_t position) {
  // 150 is stored as 100, and -1 leaves the old value. Changed is not called; the slider's handler
  // shows the returned value itself.
  if (position >= 0) working_.inputGain = std::min(position, 100);
  return working_.inputGain;
}

int32_t AudioModel::SetOutputVolume(int32_t position) {
  if (position >= 0) working_.outputVolume = std::min(position, 100);
  return working_.outputVolume;
}

void AudioModel::Defaults() {
  if (!Loaded()) return;
  Take(Record()->audioDefault);
  Changed();
}

void AudioModel::Apply() {
  if (!Loaded()) return;
  // The callback holds its own copy of what was sent, so edits made while the request runs do not
  // get into the record as if the camera had taken them.
  AudioStreamSettings sent = working_;
  sent.inputEnable = direction_ == kMic || direction_ == kBoth ? 1 : 0;
  sent.outputEnable = direction_ == kSpeaker || direction_ == kBoth ? 1 : 0;
  Save(
      u"/json/SetAudioStreamSettings", Body(sent), [sent](CameraSettingsRecord& r) { Store(r, sent); }, txt::kSettingSaved);
}
