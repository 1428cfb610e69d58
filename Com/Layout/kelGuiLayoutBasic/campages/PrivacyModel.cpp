#include "Com/Layout/kelGuiLayoutBasic/campages/PrivacyModel.h"

#include <algorithm>
#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/JsonBody.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "res/text_ids.h"

std::string PrivacyModel::Body(const PrivacyMaskSettings& m) { return camapi::PrivacyBody(m); }

void PrivacyModel::OnLoad() {
  const CameraSettingsRecord& r = *Record();
  working_ = r.privacy;
  fishEye_ = r.info.fishEye != 0;
  maxWidth_ = r.privacyMaxWidth;
  maxHeight_ = r.privacyMaxHeight;
  Changed();
  for (int i = 0; i < WindowCount(); ++i) ShowWindowOnPreview(i);
  if (!fishEye_) {
    StartMaskPreview();
    return;
  }
  // A fish-eye camera's masks are placed on its whole circle: its settings are read again,
  // its display mode kept and set to the circle while the page is open.
  ReadSettingsAgain([this](bool current) {
    if (!current) return;
    savedMode_ = Record()->fishEye.displayMode;
    // Pending from the moment it is asked: requests reach the camera in order, so a restore
    // made before the answer still comes after the change.
    restorePending_ = true;
    SetFishEyeMode(0);
    StartMaskPreview();
  });
}

void PrivacyModel::StartMaskPreview() {
  // The masks go to the preview right behind its start, not in the start's answer: the preview
  // takes commands in order, so they stand once it runs, and an operator who drags one while
  // that answer is still on its way keeps where he put it.
  if (!StartPreview(preview_, 6, 1, 0)) return;
  PreviewMaskList list{};
  list.count = campages::PutWindows(working_.blocks, kWindows, list.entries);
  list.largestWidth = maxWidth_;
  list.largestHeight = maxHeight_;
  preview_->SetMaskWindows(list);
  preview_->SetInputEnabled(working_.enable != 0);
}

void PrivacyModel::ShowWindowOnPreview(int index) {
  if (!preview_ || index < 0 || index >= kWindows) return;
  if (working_.blocks[index].enable)
    preview_->ShowMaskWindow(index + 1, true, 0, std::u16string(), maxWidth_, maxHeight_);
  else
    preview_->ShowMaskWindow(index + 1, false, 0, std::u16string(), 0, 0);
}

void PrivacyModel::SetEnabled(bool on) {
  working_.enable = on ? 1 : 0;
  if (preview_) preview_->SetInputEnabled(on);
  Changed();
}

void PrivacyModel::SetWindow(int index, bool on) {
  if (index < 0 || index >= WindowCount()) return;
  working_.blocks[index].enable = on ? 1 : 0;
  ShowWindowOnPreview(index);
  Changed();
}

void PrivacyModel::Apply() {
  if (!Loaded()) return;
  if (!preview_) {
    host_.Notice(txt::kTransactionFailed);
    return;
  }
  preview_->ReadMaskWindows(WhileLoaded([this](HRESULT hr, const PreviewMaskList& read) {
    if (hr != 0) {
      // Without the rectangles on the preview there is nothing true to send.
      host_.Notice(txt::kTransactionFailed);
      return;
    }
    campages::TakeWindows(read.entries, read.count, 5, working_.blocks);
    Changed();
    const PrivacyMaskSettings sent = working_;
    Save(
        u"/json/SetPrivacyMaskSettings", Body(sent), [sent](CameraSettingsRecord& r) { r.privacy = sent; },
        txt::kSettingSaved);
  }));
}

void PrivacyModel::SetFishEyeMode(int32_t mode) {
  Ask([mode](CameraHttpApiFacade& f,
             const CameraLogin& c) { return f.SetFishEyeDisplayMode(c, mode); },
      [this](HRESULT hr, bool) {
        if (hr != 0) host_.Notice(txt::kTransactionFailed);
      });
}

void PrivacyModel::RestoreFishEyeMode() {
  if (!restorePending_ || !fishEye_) return;
  restorePending_ = false;
  SetFishEyeMode(savedMode_);
}

void PrivacyModel::OnLeave() {
  RestoreFishEyeMode();
  StopPreview(preview_);
}
