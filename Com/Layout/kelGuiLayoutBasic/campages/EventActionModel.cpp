#include "Com/Layout/kelGuiLayoutBasic/campages/EventActionModel.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

const std::vector<int32_t>& EventActionModel::Choices(int list) {
  static const std::vector<int32_t> choices[kLists] = {
      {20, 30, 60, 300, 600}, {10, 20}, {1, 2}, {60, 180, 300, 600}, {0, 1, 2, 3, 4, 5}, {10, 20},
  };
  return choices[std::clamp(list, 0, kLists - 1)];
}

int32_t& EventActionModel::Field(EventActionSettings& s, int list) {
  switch (list) {
    case kBufferDuration: return s.bufferDuration;
    case kSnapshotDuration: return s.snapshotDuration;
    case kStreamId: return s.streamId;
    case kVideoLength: return s.videoLength;
    case kPreEventBuffer: return s.preEventBuffer;
    default: return s.recordDuration;
  }
}

std::u16string EventActionModel::DurationText(int32_t seconds) {
  if (seconds < 60) return text::Utf8ToUtf16(std::to_string(seconds)) + u" " + campages::Str(txt::kSecondsUnit);
  return text::Utf8ToUtf16(std::to_string(seconds / 60)) + u" " + campages::Str(txt::kMinutesUnit);
}

std::u16string EventActionModel::ChoiceText(int list, int position) const {
  const std::vector<int32_t>& c = Choices(list);
  if (position < 0 || position >= static_cast<int>(c.size())) return {};
  if (list != kStreamId) return DurationText(c[position]);
  // A stream by its codec and resolution: "H264 (1920x1080)".
  const CameraSettingsRecord* r = Record();
  if (!r) return {};
  const GmStreamSettingsRecord& s = r->streams[c[position] - 1];
  return std::u16string(s.codec.current, text::U16Length(s.codec.current, 32)) + u" (" +
         std::u16string(s.resolution.current, text::U16Length(s.resolution.current, 32)) + u")";
}

std::u16string EventActionModel::CameraValueText(int list) const {
  const CameraSettingsRecord* r = Record();
  if (!r || list < 0 || list >= kLists) return {};
  const int32_t value = Field(r->eventAction, list);
  if (list == kStreamId) return text::Utf8ToUtf16(std::to_string(value));
  return DurationText(value);
}

std::string EventActionModel::Body(const EventActionSettings& s) {
  return camapi::WriteFields(camapi::JsonBody(" : ", ", "), camapi::EventActionFields(), s).Text();
}

void EventActionModel::OnLoad() {
  // Chosen by value: a text search would take the camera's 90 s for "1 min(s)".
  const EventActionSettings& s = Record()->eventAction;
  for (int list = 0; list < kLists; ++list) {
    const std::vector<int32_t>& c = Choices(list);
    const auto at = std::find(c.begin(), c.end(), Field(s, list));
    selected_[list] = at == c.end() ? -1 : static_cast<int>(at - c.begin());
  }
  Changed();
}

void EventActionModel::Select(int list, int position) {
  if (list < 0 || list >= kLists || position < -1 || position >= static_cast<int>(Choices(list).size())) return;
  selected_[list] = position;
}

void EventActionModel::Apply() {
  if (!Loaded()) return;
  EventActionSettings sent = Record()->eventAction;
  bool changed = false;
  for (int list = 0; list < kLists; ++list) {
    if (selected_[list] < 0) continue;
    const int32_t value = Choices(list)[selected_[list]];
    if (Field(sent, list) != value) Field(sent, list) = value, changed = true;
  }
  if (!changed) {
    host_.Notice(txt::kDataSaved);  // the camera holds these values already
    return;
  }
  Save(u"/json/SetEventActionSettings", Body(sent), [sent](CameraSettingsRecord& r) { r.eventAction = sent; },
       txt::kDataSaved);
}
