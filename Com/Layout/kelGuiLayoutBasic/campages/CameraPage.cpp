/*
 * Gives the camera pages their common life cycle: the view's Show loads, leaves or unloads the
 * model, and the model borrows the host's records in between. Requests go through Ask, which
 * remembers the load they were made under, so that a late reply can be told from a current one.
 * SendJson, Save and ReadSettingsAgain build on Ask and differ in what they do with the reply.
 * Live previews are registered with the host so that it can stop them.
 */
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraPage.h"

#include "Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.h"
#include "platform/gui/string_table.h"
#include "platform/gui/theme.h"
#include "platform/gui/text.h"

bool CameraPageModel::Load() {
  // Load and Unload both advance the counter. A request made at 5 finds 7 after the page was left
  // and loaded again, so its reply does not count as current even though a record is there.
  ++load_;
  settings_ = host_.CameraRecord();
  device_ = host_.DeviceRecord();
  if (!settings_ || !device_) {
    // The pointers are set both or not at all, so no hook meets a record without its device.
    settings_ = nullptr;
    device_ = nullptr;
    return false;
  }
  OnLoad();
  return true;
}

void CameraPageModel::Leave() {
  // The hook runs before Unload because it may still need the records.
  if (Loaded()) OnLeave();
  Unload();
}

void CameraPageModel::Closing() {
  // Unlike Leave, this keeps the records; it does nothing but give the page its say.
  if (Loaded()) OnClosing();
}

void CameraPageModel::Unload() {
  ++load_;
  settings_ = nullptr;
  device_ = nullptr;
}

bool CameraPageModel::Ask(CameraJob job, std::function<void(HRESULT, bool)> then, uint32_t busyText) {
  // Taken now and captured by value; reading load_ in the reply would compare the counter with
  // itself.
  const uint64_t asked = load_;
  return host_.Ask(
      std::move(job),
      [this, asked, then = std::move(then)](HRESULT hr) {
        // The callback runs for stale replies too, with false as its second argument, so the
        // caller decides what still applies.
        if (then) then(hr, asked == load_ && Loaded());
      },
      busyText);
}

bool CameraPageModel::ReadSettingsAgain(std::function<void(bool)> then) {
  // The job fills a separate record, and the page's own is replaced only after success. Shared
  // ownership keeps it alive for both the job and the reply.
  auto fresh = std::make_shared<CCameraSetting_GM>();
  return Ask(
      [fresh](CameraHttpApiFacade& f, const CameraLogin& c) {
        return f.ReadCameraSettings(c, fresh.get());
      },
      [this, fresh, then = std::move(then)](HRESULT hr, bool current) {
        if (hr != 0)
          host_.Notice(txt::kTransactionFailed);
        else if (settings_)
          settings_->rec = fresh->rec;
        // Called without a check, unlike in Ask, so callers must pass a function that can be
        // called.
        then(current);
      });
}

bool CameraPageModel::SendJson(std::u16string path, std::optional<std::string> body,
                               std::function<void(HRESULT, bool)> then) {
  return Ask(
      [path = std::move(path), body = std::move(body)](CameraHttpApiFacade& f, const CameraLogin& c) {
        // No body becomes a null pointer, which is different from an empty string. The text lives
        // in the job itself, so the pointer holds for the whole call.
        return SendCameraJson(f, c, path, body ? &*body : nullptr);
      },
      std::move(then));
}

std::u16string CameraPageModel::PreviewStream(int stream) const {
  const CameraSettingsRecord* r = Record();
  if (!r) return {};
  const char16_t* url = r->streams[stream == 1 ? 1 : 0].streamUrl;
  // A second stream without an address falls back to the first one's; any stream number other than
  // 1 means the first from the start.
  if (!*url) url = r->streams[0].streamUrl;
  return std::u16string(url, text::U16Length(url, 260));
}

bool CameraPageModel::Save(std::u16string path, std::string body, std::function<void(CameraSettingsRecord&)> store,
                           uint32_t saved) {
  return SendJson(std::move(path), std::move(body), [this, store = std::move(store), saved](HRESULT hr, bool) {
    if (hr != 0) {
      host_.Notice(txt::kTransactionFailed);
      return;
    }
    // The page may have been unloaded while the camera worked; then there is no record to update,
    // but the user still gets the notice.
    if (CameraSettingsRecord* r = Record()) store(*r);
    host_.Notice(saved);
  });
}

bool CameraPageModel::StartPreview(PreviewPort* preview, int32_t argA, int32_t argB, int stream,
                                   std::function<void(HRESULT)> then) {
  if (!preview || !Record()) return false;
  preview->StartLiveVideo(argA, argB, PreviewStream(stream), WhileLoaded([then = std::move(then)](HRESULT hr) {
                            if (then) then(hr);
                          }));
  // The host keeps this function with the bare preview pointer, so the preview must exist until
  // StopPreview takes the registration back.
  host_.RegisterLivePreview([preview] {
    if (preview->IsRunning()) preview->StopLiveVideo();
  });
  return true;
}

void CameraPageModel::StopPreview(PreviewPort* preview) {
  if (preview && preview->IsRunning()) preview->StopLiveVideo();
  // Done even for a null or stopped preview, so the host is left with no function that refers to
  // it.
  host_.RegisterLivePreview(nullptr);
}

CameraPageView::CameraPageView(CameraPageModel& model, QWidget* parent) : CameraDetailsPage(parent), model_(model) {
  setPalette(gui::ClientPalette());
}

void CameraPageView::Show(int mode, int) {
  // kHide drops the records without calling OnLeave, while kOtherChosen goes through Leave and so
  // gives the page that call. Every other mode shows the page.
  switch (mode) {
    case kHide:
      model_.Unload();
      hide();
      return;
    case kOtherChosen:
      hide();
      model_.Leave();
      return;
    default:
      // If the records are missing, the page still appears but the controls keep what they had,
      // because Refresh would need a loaded model.
      if (model_.Load()) Refresh();
      show();
      raise();
  }
}

namespace campages {
std::u16string Str(uint32_t id) { return gui::LoadStringU16(id, "kelGuiLayoutBasic"); }
QString QStr(uint32_t id) { return gui::LoadString(id, "kelGuiLayoutBasic"); }

std::vector<Choice> Choices(uint32_t stringId) {
  std::vector<Choice> out;
  // The choices keep the order of the string resource, and each value comes from the entry itself,
  // so a list position need not equal its value.
  for (const ComboEntry& e : ParseComboEntries(QStr(stringId))) out.push_back({e.label.toStdU16String(), e.value});
  return out;
}
}  // namespace campages
