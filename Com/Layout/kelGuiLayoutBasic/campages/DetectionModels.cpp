#include "Com/Layout/kelGuiLayoutBasic/campages/DetectionModels.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/AudioModel.h"
#include "res/text_ids.h"

namespace {
bool OnTheBar(int32_t position) { return position >= 0 && position <= 5; }
}  // namespace

// ---------------------------------------------------------------- tampering

std::string TamperingModel::Body(bool hint, int32_t sensitivity) {
  TamperingSettings t;
  t.showHint = hint ? 1 : 0;
  t.sensitivity = sensitivity;
  return camapi::WriteFields(camapi::JsonBody(" : ", ", "), camapi::TamperingFields(), t).Text();
}

void TamperingModel::Cancel() {
  if (!Loaded()) return;
  const TamperingSettings& t = Record()->tampering;
  hint_ = t.showHint != 0;
  position_ = loadedPosition_ = std::clamp(5 - t.sensitivity, 0, 5);
  Changed();
}

void TamperingModel::SetHint(bool on) {
  hint_ = on;
  Changed();
}

void TamperingModel::SetPosition(int32_t position) {
  if (!OnTheBar(position)) return;
  position_ = position;
  Changed();
}

void TamperingModel::Apply() {
  if (!Loaded()) return;
  const TamperingSettings stored = Record()->tampering;
  TamperingSettings sent = stored;
  sent.showHint = hint_ ? 1 : 0;
  if (position_ != loadedPosition_) sent.sensitivity = 5 - position_;
  if (sent.showHint == (stored.showHint != 0 ? 1 : 0) && sent.sensitivity == stored.sensitivity) {
    host_.Notice(txt::kDataSaved);  // nothing changed, nothing to send
    return;
  }
  Save(u"/json/SetTamperingDetectionSettings", Body(hint_, sent.sensitivity),
       [this, sent](CameraSettingsRecord& r) {
         r.tampering = sent;
         loadedPosition_ = std::clamp(5 - sent.sensitivity, 0, 5);
       },
       txt::kDataSaved);
}

// ---------------------------------------------------------------- audio alarm

void AudioAlarmModel::Cancel() {
  if (!Loaded()) return;
  position_ = loadedPosition_ = std::clamp(Record()->audioLong.alarmLevel, 0, 5);
  Changed();
}

void AudioAlarmModel::SetPosition(int32_t position) {
  if (!OnTheBar(position)) return;
  position_ = position;
  Changed();
}

void AudioAlarmModel::Apply() {
  if (!Loaded()) return;
  if (position_ == loadedPosition_) {
    host_.Notice(txt::kDataSaved);  // nothing changed, nothing to send
    return;
  }
  AudioStreamSettingsLong sent = Record()->audioLong;
  sent.alarmLevel = position_;
  Save(u"/json/SetAudioStreamSettings", AudioModel::Body(sent),
       [this, sent](CameraSettingsRecord& r) {
         AudioModel::Store(r, sent);
         loadedPosition_ = sent.alarmLevel;
       },
       txt::kDataSaved);
}
