/*
 * Connects the configuration window's pages to the program's services. MakeConfigContext builds
 * the window's context around the registry from ProgramConfigPages, which replaces the standard
 * placeholders with factories for real pages. A factory runs only when the window asks for its
 * page, and hands it either single services or one of the two host classes here, which turn a
 * page's changes into service calls. The services are held as pointers, so they must outlive the
 * context and its pages.
 */
#include "Com/Layout/kelGuiLayoutBasic/config/ProgramPages.h"

#include <memory>

#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/CameraDetailsPages.h"
#include "Com/Layout/kelGuiLayoutBasic/config/AccountPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/AnalyticsPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ChannelPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/PageModel.h"
#include "Com/Layout/kelGuiLayoutBasic/config/RecordingPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/StoragePage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/SystemPages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/OutcomeBox.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/text.h"
#include "platform/gui/theme.h"

namespace {

constexpr int32_t kRestartDelayMs = 3000;

// The settings pages' host as the layout component makes it.
class ProgramSettingsHost final : public SettingsObjectHost {
 public:
  // The base gets the address of the settings object inside the settings service, so svc.settings
  // must not be null here. svc_ is a copy of the set of pointers, not of the services.
  explicit ProgramSettingsHost(const layout::Services& svc) : SettingsObjectHost(&svc.settings->SysEnv()), svc_(svc) {}
  std::u16string Version() const override { return svc_.shell->ModuleVersion(); }
  HRESULT SetWebServerPort(int32_t port, QWidget* owner) override {
    const layout::Outcome moved = svc_.settings->SetWebServerPort(port);
    // The operator is told the outcome here, over the window MessageOwner picks, so the caller
    // gets the result without having to report it again.
    layout::TellOutcome(svc_.shell->MessageOwner(owner), moved);
    return moved.result;
  }
  void RefreshTitle() override { svc_.shell->SetMainTitle(nullptr); }
  void Restart(bool keepOperator) override {
    // The last argument is the reverse of keepOperator: true passes 0, false passes 1.
    svc_.shell->RestartThroughLauncher(nullptr, kRestartDelayMs, keepOperator ? 0 : 1);
  }
  int32_t ProbeHardwareDecoding() override { return svc_.live->ProbeDirect3D9(); }
  HRESULT SetStorageFolder(const std::u16string& f) override { return svc_.recording->SetStorageFolder(f.c_str()); }
  HRESULT SetExportFolder(const std::u16string& f) override { return svc_.recording->SetVideoExportFolder(f.c_str()); }
  HRESULT SetSnapshotFolder(const std::u16string& f) override { return svc_.recording->SetSnapshotFolder(f.c_str()); }
  void AutoUpgradeChanged(bool on) override { svc_.updates->SetAutoUpgrade(on); }
  void CheckForUpdates() override { svc_.updates->SignalCheck(); }
  // Points into the settings service, which keeps ownership.
  const SettingsRestoreKeeper* Backup() const override { return &svc_.settings->RestorePaths(); }
  std::string Database() const override { return storage::SystemDatabasePath(); }

 private:
  layout::Services svc_;
};

// The page's changes as the layout component makes them.
class ProgramStorageHost : public IStorageHost {
 public:
  explicit ProgramStorageHost(const layout::Services& svc) : svc_(svc) {}
  // Reads the settings object in memory. The setters below update its fields along with the stored
  // values, so a later call sees their changes.
  StorageSettings Stored() override {
    const CDbSqlite_SysEnv& env = Env();
    StorageSettings s;
    s.recordingFolder = env.storageFolder;
    s.exportFolder = env.videoExportFolder;
    s.snapshotFolder = env.snapshotFolder;
    // The "ask" value of the page is the snapshotAutoSave field as it stands, with no inversion;
    // SetSnapshotAsk writes it back the same way.
    s.snapshotAsk = env.snapshotAutoSave;
    s.maxRecSize = env.maxRecSize;
    s.percent = env.recPercentageToOverwrite;
    s.overwrite = env.recordingOverwrite;
    return s;
  }
  void SetSnapshotAsk(int32_t ask) override {
    Env().snapshotAutoSave = ask;
    Env().SetIntValue(ask, u"SnapshotAutoSave");
  }
  void SetExportFolder(const std::u16string& folder) override { svc_.recording->SetVideoExportFolder(folder.c_str()); }
  void SetSnapshotFolder(const std::u16string& folder) override { svc_.recording->SetSnapshotFolder(folder.c_str()); }
  void SetMaxRecSize(int32_t gib) override {
    // The log call comes while the settings object still holds the previous size. The field and
    // the stored value follow, and the recording service is told last, when both already agree
    // with what it is given.
    svc_.log->LogMaxRecordSize(gib);
    Env().maxRecSize = gib;
    Env().SetIntValue(gib, u"MaxRecSize");
    svc_.recording->ChangeMaxRecForStop(gib);
  }
  void SetOverwritePercent(int32_t percent) override {
    // Logged before the field changes, as in SetMaxRecSize. The recording service is not told
    // here; it gets the percentage through ChangeSweepingSize.
    svc_.log->LogOverwriteThreshold(percent);
    Env().recPercentageToOverwrite = percent;
    Env().SetIntValue(percent, u"RecPercentageToOverwrite");
  }
  void ChangeSweepingSize(int32_t gib, int32_t percent) override {
    // Hands both limits over in one call and stores neither; SetMaxRecSize and SetOverwritePercent
    // do the storing.
    svc_.recording->ChangeMaxRecForSweeping(gib, percent);
  }
  void SetOverwrite(int32_t on) override {
    Env().recordingOverwrite = on;
    Env().SetIntValue(on, u"RecordingOverwrite");
    svc_.recording->SetSweepingMode(on);
  }
  void SetStorageFolder(const std::u16string& folder) override { svc_.recording->SetStorageFolder(folder.c_str()); }

 private:
  CDbSqlite_SysEnv& Env() { return svc_.settings->SysEnv(); }
  layout::Services svc_;
};

// Joins the storage page and its host in one object, so that each page made has a host of its own
// that goes when the page goes.
class StoragePageWithHost : public CpConfigSysVideo {
 public:
  // The base receives only an address: host_ is constructed after the base and destroyed before
  // it, so neither the base's constructor nor its destructor can call the host.
  StoragePageWithHost(CdConfig* window, const layout::Services& svc) : CpConfigSysVideo(window, &host_), host_(svc) {}

 private:
  ProgramStorageHost host_;
};
}  // namespace

ConfigPageRegistry ProgramConfigPages(const layout::Services& svc) {
  ConfigPageRegistry pages = StandardConfigPages();
  // The Event, eMAP and Backup entries carry no settings, and no control of the window shows
  // them (the menu has no entry for them): the program makes no page for them, so that asking
  // for their item changes the menu only and never shows an empty page. The e-map and the
  // event rules have windows of their own (the main window's eMAP button, the camera details);
  // the settings backup is on the General page.
  for (int id : {kPageEvent, kPageEmap, kPageBackup}) pages.SetFactory(id, nullptr);
  // Without a shell the remaining pages stay placeholders and the camera page stays left out. Past
  // this point the factories use settings and live without a test of their own, so a set of
  // services with a shell must have those too.
  if (!svc.shell) return pages;
  // One host for the three pages of the settings; each page keeps it while it lives.
  auto settings = std::make_shared<ProgramSettingsHost>(svc);
  // Each factory captures the shared pointer by value, so the host lives as long as any factory or
  // page still holds it.
  SetPageFactory<CpConfigSys>(pages, [settings](CdConfig* w) { return new CpConfigSys(w, settings); });
  SetPageFactory<CpConfigBackupEnv>(pages, [settings](CdConfig* w) { return new CpConfigBackupEnv(w, settings); });
  SetPageFactory<CpConfigSysGeneral>(pages, [settings](CdConfig* w) { return new CpConfigSysGeneral(w, settings); });
  SetPageFactory<CpConfigSysVideo>(pages, [svc](CdConfig* w) { return new StoragePageWithHost(w, svc); });
  SetPageFactory<CpConfgiChannel>(pages, [svc](CdConfig* w) {
    // Runs when the page is made, so maxLiveChannels is the value of that moment and not of the
    // registry's making.
    return new CpConfgiChannel(
        w, ChannelPageContext{svc.devices, svc.settings, svc.shell, svc.settings->SysEnv().maxLiveChannels});
  });
  SetPageFactory<CpConfigIntelligent>(pages, [svc](CdConfig* w) { return new CpConfigIntelligent(w, svc.devices); });
  SetPageFactory<CpConfigAccount>(pages, [svc](CdConfig* w) { return new CpConfigAccount(w, svc.log); });
  SetPageFactory<CpConfigRecording>(pages, [svc](CdConfig* w) {
    return new CpConfigRecording(w, RecordingPageContext{svc.live->ChannelManager(), svc.settings, svc.devices});
  });
  // The database path and channel limit are likewise read when the page is made. listenToHub is
  // not set and keeps its default, true.
  SetPageFactory<CpConfigLog>(pages, [svc](CdConfig* w) {
    LogPageServices s;
    s.database = storage::SystemDatabasePath();
    s.maxLiveChannels = svc.settings->SysEnv().maxLiveChannels;
    s.deviceListeners = svc.devices;
    s.writes = svc.log;
    return new CpConfigLog(w, s);
  });
  return pages;
}

ConfigContext MakeConfigContext(const layout::Services& svc) {
  ConfigContext c;
  c.pages = ProgramConfigPages(svc);
  // Captures the device service's pointer alone. Without devices startSearch is left as the
  // context made it.
  if (svc.devices) c.startSearch = [devices = svc.devices] { devices->Search().StartPass(); };
  // The pages and the search are already set, while screen resolution, administrator flag and
  // audio keep the context's defaults.
  if (!svc.shell) return c;
  c.dpiX = svc.shell->DpiX();
  c.dpiY = svc.shell->DpiY();
  // Decided once, for the user logged in now; after a change of user a new context is needed. It
  // bears on entries registered with PageRight::kAdministrator, which in the standard pages is
  // Account.
  c.administrator = svc.shell->CurrentUser().iInd == 1;
  c.audio = svc.live;
  return c;
}
