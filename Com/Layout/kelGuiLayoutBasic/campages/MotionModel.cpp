#include "Com/Layout/kelGuiLayoutBasic/campages/MotionModel.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "res/text_ids.h"

int32_t MotionModel::PositionOf(int32_t sensitivity) {
  return sensitivity >= 0 && sensitivity <= 4 ? 5 - sensitivity : 0;
}

int32_t MotionModel::SensitivityOf(int32_t position) {
  return position >= 1 && position <= 5 ? 5 - position : 5;
}

int32_t MotionModel::PercentOf(int32_t position) { return position >= 0 && position <= 5 ? position * 20 : 0; }

std::string MotionModel::Body(const MotionSettings& m) { return camapi::MotionBody(m); }

void MotionModel::OnLoad() {
  const CameraSettingsRecord& r = *Record();
  working_ = r.motion;
  fishEye_ = r.info.fishEye != 0;
  for (int i = 0; i < kWindows; ++i) {
    positions_[i] = PositionOf(working_.blocks[i].sensitivity);
    working_.blocks[i].sensitivity = SensitivityOf(positions_[i]);
  }
  Changed();
  for (int i = 0; i < kWindows; ++i) ShowWindowOnPreview(i);
  if (!fishEye_) {
    StartMotionPreview(0);
    return;
  }
  // A fish-eye camera is watched on its second stream, read afresh.
  ReadSettingsAgain([this](bool current) {
    if (current) StartMotionPreview(1);
  });
}

void MotionModel::StartMotionPreview(int stream) {
  // The windows go to the preview right behind its start, not in the start's answer: the
  // preview takes commands in order, so they stand once it runs, and an operator who drags one
  // while that answer is still on its way keeps where he put it.
  if (!StartPreview(preview_, 6, 1, stream)) return;
  PreviewMotionList list{};
  list.count = campages::PutWindows(working_.blocks, kWindows, list.entries);
  preview_->SetMotionWindows(list);
}

void MotionModel::ShowWindowOnPreview(int index) {
  if (preview_) preview_->ShowPanel(index + 1, working_.blocks[index].enable != 0, std::u16string());
}

void MotionModel::SetHint(bool on) {
  working_.showHint = on ? 1 : 0;
  for (int i = 0; i < kWindows; ++i) ShowWindowOnPreview(i);
  Changed();
}

void MotionModel::SetWindow(int index, bool on) {
  if (index < 0 || index >= kWindows) return;
  working_.blocks[index].enable = on ? 1 : 0;
  ShowWindowOnPreview(index);
  Changed();
}

void MotionModel::SetPosition(int index, int32_t position) {
  if (index < 0 || index >= kWindows || position < 0 || position > 5) return;
  positions_[index] = position;
  working_.blocks[index].sensitivity = SensitivityOf(position);
  Changed();
}

void MotionModel::Apply() {
  if (!Loaded()) return;
  if (!preview_) {
    host_.Notice(txt::kTransactionFailed);
    return;
  }
  preview_->ReadMotionWindows(WhileLoaded([this](HRESULT hr, const PreviewMotionList& read) {
    if (hr != 0) {
      // Without the rectangles on the preview there is nothing true to send.
      host_.Notice(txt::kTransactionFailed);
      return;
    }
    campages::TakeWindows(read.entries, read.count, kWindows, working_.blocks);
    Changed();
    const MotionSettings sent = working_;
    Save(u"/json/SetMotionDetectionSettings", Body(sent), [sent](CameraSettingsRecord& r) { r.motion = sent; },
         txt::kSettingSaved);
  }));
}
