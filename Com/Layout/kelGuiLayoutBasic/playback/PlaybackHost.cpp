#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackHost.h"

#include "Com/Layout/kelGuiLayoutBasic/Base.h"

namespace playback {

namespace {

class BaseHost final : public PlaybackHost {
 public:
  explicit BaseHost(CBase* base) : base_(base) {}
  IChannelManager* Channels() override { return base_->ChannelManager(); }
  ICrossChannelControl* Cross() override { return base_->CrossChannelControl(); }
  IClock* Clock() override { return base_->SharedClock(); }
  QString CameraName(uint16_t channel) override {
    const DeviceRecord* d = base_->Devices().FindDeviceByChannel(channel);
    return d ? QString::fromUtf16(d->row.sName) : QString();
  }
  int32_t ReleaseAudioChannel() override { return base_->ReleaseAudioChannel(); }
  void SelectAudioChannel(int32_t channel) override { base_->SelectAudioChannel(channel); }
  std::u16string ExportFolder() override { return base_->GetSysEnv().videoExportFolder; }
  std::u16string SnapshotFolder() override { return base_->GetSysEnv().snapshotFolder; }
  bool AskSnapshotPath() override { return base_->GetSysEnv().snapshotAutoSave != 0; }
  void CloseStopNotice() override { base_->CloseFloatingMessage(CBase::kStopPlaybackNoticeKey); }
  void RefreshLiveArea() override {
    if (__ikaMainWindow* w = base_->MainWindow()) w->Redraw();
  }

 private:
  CBase* base_;
};

}  // namespace

std::unique_ptr<PlaybackHost> PlaybackHostOf(CBase* base) { return std::make_unique<BaseHost>(base); }

}  // namespace playback
