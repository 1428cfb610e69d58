/*
 * Turns a dialog id into a settings page and wires that page to the program. The factory picks the
 * page class, and the helpers above it fill a struct of pointers, values and callbacks, so a page
 * calls back into the program without holding the service bundle itself. The callbacks capture the
 * bundle by value because they run long after the factory has returned. The objects behind its
 * pointers must therefore outlive the page.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigPages.h"

#include "Com/Layout/kelGuiLayoutBasic/core/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/config/AccountPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/AnalyticsPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/SystemPages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/UserAcctDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"

namespace {

constexpr int32_t kRestartDelayMs = 3000;

// Settings and shell are dereferenced right here, so both must be non-null. Live, recording and
// updates are reached when a callback runs.
SettingsServices SettingsOf(const layout::Services& base) {
  SettingsServices s;
  s.settings = &base.settings->SysEnv();
  s.version = base.shell->ModuleVersion();
  s.setWebServerPort = [base](int32_t port, QWidget* owner) { return base.settings->SetWebServerPort(port, owner); };
  s.refreshTitle = [base] { base.shell->SetMainTitle(nullptr); };
  // The flag is inverted on the way: keepOperator true passes 0 to the launcher restart, false
  // passes 1.
  s.restart = [base](bool keepOperator) {
    base.shell->RestartThroughLauncher(nullptr, kRestartDelayMs, keepOperator ? 0 : 1);
  };
  s.probeHardwareDecoding = [base] { return base.live->ProbeDirect3D9(); };
  s.setStorageFolder = [base](const char16_t* f) { return base.recording->SetStorageFolder(f); };
  s.setExportFolder = [base](const char16_t* f) { return base.recording->SetVideoExportFolder(f); };
  s.setSnapshotFolder = [base](const char16_t* f) { return base.recording->SetSnapshotFolder(f); };
  s.autoUpgradeChanged = [base](bool on) { base.updates->SetAutoUpgrade(on); };
  s.checkForUpdates = [base] { base.updates->SignalCheck(); };
  s.backup = &base.settings->RestorePaths();
  s.database = storage::SystemDatabasePath();
  return s;
}

// Copies what the page needs into plain values, so the result keeps no reference to the device
// list's records.
std::vector<AnalyticsCamera> CamerasOf(layout::IDevices* devices) {
  std::vector<AnalyticsCamera> cameras;
  for (const DeviceRecord& d : devices->Devices().GetDeviceList()) {
    AnalyticsCamera c;
    c.channel = d.row.iChlId;
    // The length is bounded by 128 units, since the name sits in a fixed array.
    c.name = QString::fromStdU16String(std::u16string(d.row.sName, text::U16Length(d.row.sName, 128)));
    // Without an address streamUrl keeps its default.
    if (const char16_t* url = d.StreamAddress()) c.streamUrl = url;
    c.inLiveCell = d.cells > 0;
    cameras.push_back(std::move(c));
  }
  return cameras;
}

}  // namespace

ConfigPage* MakeSystemConfigPage(CdConfig* window, int pageId, const layout::Services& base) {
  // Checked before the switch because the System and General pages read the shell while their
  // services are built.
  if (!base.shell) return nullptr;
  switch (pageId) {
    case CpConfigSys::kPageId:
      return new CpConfigSys(window, SettingsOf(base));
    case CpConfigSysGeneral::kPageId:
      return new CpConfigSysGeneral(window, SettingsOf(base));
    case CpConfigBackupEnv::kPageId:
      return new CpConfigBackupEnv(window, &base.settings->SysEnv());
    case CpConfigAccount::kPageId: {
      AccountPageServices s;
      // The editor lives on the stack and runs modally; its dialog result goes back to the page.
      s.runEditor = [base, window](UserRecord* record, int32_t row, std::function<bool(const QString&)> nameUsed) {
        CdUserAcct editor(base.log, std::move(nameUsed), record, row, window);
        editor.setPalette(gui::ClientPalette());
        return gui::ExecDialog(&editor);
      };
      s.accountDeleted = [base](const QString& name) { base.log->LogAccountDeleted(name); };
      return new CpConfigAccount(window, s);
    }
    case CpConfigLog::kPageId: {
      LogPageServices s;
      s.database = storage::SystemDatabasePath();
      s.maxLiveChannels = base.settings->SysEnv().maxLiveChannels;
      s.addDeviceListener = [base](__kaslIMsgListener* l) { base.devices->AddDeviceDataListener(l); };
      s.removeDeviceListener = [base](__kaslIMsgListener* l) { base.devices->RemoveDeviceDataListener(l); };
      s.waitForWrites = [base] { base.log->FlushWrites(); };
      return new CpConfigLog(window, s);
    }
    case CpConfigIntelligent::kPageId:
      // Captures the device list rather than a snapshot, so each call returns the cameras present
      // then.
      return new CpConfigIntelligent(window, AnalyticsPageServices{[devices = base.devices] { return CamerasOf(devices); }});
    // CdConfig::Page takes null as no page and does not ask for that id again.
    default:
      return nullptr;
  }
}
