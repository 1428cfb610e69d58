/*
 * Answers the playback window's questions from the layout component's services. Calls are
 * forwarded at the moment they are made and no result is kept, so a changed folder setting or
 * camera name shows at the next call.
 */
#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackHost.h"

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"

namespace playback {

namespace {

class BaseHost final : public PlaybackHost {
 public:
  explicit BaseHost(const layout::Services& services) : services_(services) {}
  IChannelManager* Channels() override { return services_.live->ChannelManager(); }
  ICrossChannelControl* Cross() override { return services_.live->CrossChannelControl(); }
  IClock* Clock() override { return services_.live->SharedClock(); }
  QString CameraName(uint16_t channel) override {
    // A channel without a device gives an empty name, which the window's captions take as a cue to
    // show the bare channel number.
    const DeviceRecord* d = services_.devices->Devices().FindDeviceByChannel(channel);
    return d ? QString::fromUtf16(d->row.sName) : QString();
  }
  int32_t ReleaseAudioChannel() override { return services_.live->ReleaseAudioChannel(); }
  void SelectAudioChannel(int32_t channel) override { services_.live->SelectAudioChannel(channel); }
  std::u16string ExportFolder() override { return services_.settings->SysEnv().videoExportFolder; }
  std::u16string SnapshotFolder() override { return services_.settings->SysEnv().snapshotFolder; }
  // Nonzero makes the window ask for a path; zero saves under the name it proposes.
  bool AskSnapshotPath() override { return services_.settings->SysEnv().snapshotAutoSave != 0; }
  void CloseStopNotice() override { services_.shell->CloseFloatingMessage(layout::kStopPlaybackNoticeKey); }
  void RefreshLiveArea() override {
    if (__ikaMainWindow* w = services_.shell->MainWindow()) w->Redraw();
  }

 private:
  // Held by value, so the structure passed to PlaybackHostOf need not outlive the call.
  layout::Services services_;
};

}  // namespace

std::unique_ptr<PlaybackHost> PlaybackHostOf(const layout::Services& services) {
  return std::make_unique<BaseHost>(services);
}

}  // namespace playback
