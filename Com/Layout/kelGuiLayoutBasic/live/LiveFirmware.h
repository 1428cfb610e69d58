// The camera firmware check of a focused camera: its release information is asked off
// the GUI thread; a camera that has automatic updates on and a newer firmware offers it
// to the operator, and on "Upgrade" the camera is asked to fetch and install it itself.
// Nothing is downloaded or run by the client.
//
//   live::CFirmwareCheck check(&facade);
//   check.Ask(record, [](HRESULT hr, const FirmwareReleaseInfo& info) { ... });   // GUI thread
//   live::CCamAutoUpgradeSelection offer(window);
//   if (gui::ExecDialog(&offer) == IDOK) check.Upgrade(record, info.id, [](HRESULT hr) { ... });
//
// GUI thread; the answers come back on it and never after the check is gone.
#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraLogin.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraRecords.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/AdvButton.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/GuiWorkers.h"
#include "Com/Layout/kelGuiLayoutBasic/update/UpdateDialogs.h"
#include "platform/gui/dialogs.h"

class CameraHttpApiFacade;
class QPushButton;

namespace live {

// The camera firmware offer: "New firmware detected!" over a blue band, the question, and
// Upgrade (IDOK), Remind me later (update::kCmdRemindLater) or Cancel (IDCANCEL, also Esc).
class CCamAutoUpgradeSelection : public update::CUpgradeDialog {
 public:
  explicit CCamAutoUpgradeSelection(QWidget* parent);
  QPushButton* UpgradeButton() const { return Button(IDOK); }
  QPushButton* LaterButton() const { return Button(update::kCmdRemindLater); }
  QPushButton* CancelButton() const { return Button(IDCANCEL); }
};

class CFirmwareCheck {
 public:
  using OnRelease = std::function<void(HRESULT, const FirmwareReleaseInfo&)>;
  using OnDone = std::function<void(HRESULT)>;

  explicit CFirmwareCheck(CameraHttpApiFacade* facade);
  // Waits for questions still under way (each bounded by the camera client's time limits).
  ~CFirmwareCheck() = default;
  CFirmwareCheck(const CFirmwareCheck&) = delete;
  CFirmwareCheck& operator=(const CFirmwareCheck&) = delete;

  // The camera's firmware release information (JSON family).
  void Ask(const DeviceRecord& camera, OnRelease onAnswer);
  // Asks the camera to update itself to the firmware `id` ("/json/DoAutoFirmwareUpdate").
  void Upgrade(const DeviceRecord& camera, const std::u16string& id, OnDone onDone);
  // The request body the camera is sent for `id`.
  static std::string UpgradeBody(const std::u16string& id);

 private:
  // The camera's login in the JSON family, which the release information is asked in.
  static CameraLogin Of(const DeviceRecord& d);

  CameraHttpApiFacade* facade_;
  GuiWorkers workers_;
};

}  // namespace live
