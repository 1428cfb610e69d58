// What the playback window needs of the layout component: the synchronized
// playback objects, camera names, the audible live channel and the folders of
// snapshots and exports. The component's narrow interfaces serve it (PlaybackHostOf);
// tests serve it over the stream control's own objects.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/base/Services.h"
#include "common/media/stream_control.h"
#include "common/mediaif/IClock.h"

namespace playback {

class PlaybackHost {
 public:
  virtual ~PlaybackHost() = default;
  virtual IChannelManager* Channels() = 0;
  virtual ICrossChannelControl* Cross() = 0;
  virtual IClock* Clock() = 0;
  // The camera name of a channel; empty when no camera has it.
  virtual QString CameraName(uint16_t channel) = 0;
  // The live channel that was audible (0 none); its sound stops.
  virtual int32_t ReleaseAudioChannel() = 0;
  virtual void SelectAudioChannel(int32_t channel) = 0;
  virtual std::u16string ExportFolder() = 0;
  virtual std::u16string SnapshotFolder() = 0;
  // "Always ask me where to save the snapshot image".
  virtual bool AskSnapshotPath() = 0;
  // The main window's stop-playback notice and live area.
  virtual void CloseStopNotice() {}
  virtual void RefreshLiveArea() {}
};

// Uses the live video, devices, settings and shell of services.
std::unique_ptr<PlaybackHost> PlaybackHostOf(const layout::Services& services);

}  // namespace playback
