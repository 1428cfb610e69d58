/*
 * Runs the camera firmware questions on worker threads. Ask and Upgrade each copy what they need
 * into a job; the job makes the blocking camera call and returns a closure that delivers the
 * result to the caller's callback. Without a facade neither starts a job, and the callback is
 * never called.
 */
#include "Com/Layout/kelGuiLayoutBasic/live/LiveFirmware.h"

#include <QPushButton>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/SettingFields.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/picture_ids.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "res/text_ids.h"

namespace live {
namespace {
constexpr int32_t kReleaseFamily = kFamilyJson;  // the release information is the JSON family's
}  // namespace

// ---------------------------------------------------------------- offer

CCamAutoUpgradeSelection::CCamAutoUpgradeSelection(QWidget* parent)
    : update::CUpgradeDialog(parent, "CCamAutoUpgradeSelection",
                             {txt::kFirmwareOfferTitle, txt::kFirmwareOffer, "Arial", 12, false, 1.0 / 7},
                             {{IDOK, pic::kOkButton, 0.25},
                              {update::kCmdRemindLater, pic::kLaterButton, 0.5},
                              {IDCANCEL, pic::kCancelButton, 0.75}}) {}

// ---------------------------------------------------------------- check

CFirmwareCheck::CFirmwareCheck(CameraHttpApiFacade* facade) : facade_(facade) {}

CameraLogin CFirmwareCheck::Of(const DeviceRecord& d) { return CameraLoginOf(d.row, kReleaseFamily); }

std::string CFirmwareCheck::UpgradeBody(const std::u16string& id) {
  // Written by the JSON writer: an id the camera sent is quoted and escaped, never spliced.
  return camapi::FirmwareUpgradeBody({id});
}

void CFirmwareCheck::Ask(const DeviceRecord& camera, OnRelease onAnswer) {
  if (!facade_) return;
  // The login is built here, before the job starts, so the caller's record need not outlive this
  // call.
  workers_.Run([facade = facade_, c = Of(camera), onAnswer = std::move(onAnswer)]() -> std::function<void()> {
    // Shared ownership keeps the record alive from the worker's call until the returned closure
    // has run, and keeps that closure copyable, as std::function requires.
    auto info = std::make_shared<FirmwareReleaseInfo>();
    // Zeroed so that a failed request does not hand uninitialised fields to the callback.
    std::memset(info.get(), 0, sizeof *info);
    const HRESULT hr = facade->GetFirmwareReleaseInfo(c, info.get());
    return [onAnswer, hr, info] { onAnswer(hr, *info); };
  });
}

void CFirmwareCheck::Upgrade(const DeviceRecord& camera, const std::u16string& id, OnDone onDone) {
  if (!facade_) return;
  // The job owns the UTF-16 body, so the pointer passed to SendRequest stays valid throughout the
  // call.
  workers_.Run([facade = facade_, c = Of(camera), body = text::Utf8ToUtf16(UpgradeBody(id)),
       onDone = std::move(onDone)]() -> std::function<void()> {
    const HRESULT hr = facade->SendRequest(c, u"/json/DoAutoFirmwareUpdate", body.c_str(), 0);
    return [onDone, hr] { onDone(hr); };
  });
}

}  // namespace live
