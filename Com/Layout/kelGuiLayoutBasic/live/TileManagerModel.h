// The tile manager's rules without a window: what a device notification asks of the tiles,
// which events of the hub the tiles act on, the stream notice each channel's tiles show, and
// which camera the device tree marks when a channel's video stops or comes back. The tile
// manager (LiveWndMgr.h) asks and carries out the answer: it binds the tiles, opens and closes
// the streams, sends the tree its mark.
//
//   const TilesStep step = StepForDeviceNotice(type, v1, v2, v3, table.StoredRead());
//   if (step.bindStored) BindChannelsToCells();
//   if (step.kind == TilesStep::Kind::kRemove) RemoveDevice(step.device);
//
//   const CameraMark mark = MarkAfterVideo(channel, lost, cameras);
//   if (mark.tell) devices.ExecDeviceDataCommand(nullptr, kDevCameraImage, mark.group, mark.device, mark.image);
//
// Plain functions and a plain record; StreamNotices is used on one thread (the manager's).
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/live/TileState.h"
#include "common/evtclient/EventRecord.h"

namespace live {

// What a device notification (DeviceMessages.h) asks of the tiles, in this order: the stored
// cells of the list bound, every bound cell's video started, then one camera's step.
struct TilesStep {
  enum class Kind {
    kNothing,
    kAdd,      // the camera into the first free cell, on its channel id
    kRetitle,  // its tile's caption from its record again
    kRemove,   // out of its cell
    kRestart,  // its stream closed and opened again in every cell showing it
  };
  bool bindStored = false;  // the stored cells of the list (BindChannelsToCells); no video started
  bool startAll = false;    // every bound cell's video (ApplyLiveToAllCells)
  Kind kind = Kind::kNothing;
  int32_t device = -1;
  int32_t channelId = 0;  // kAdd's
  bool operator==(const TilesStep&) const = default;
};
// `storedRead`: the stored cells were bound already (CellTable::StoredRead). The stored cells are
// bound once: a later "loaded" (the list re-checked) changes nothing, and a camera re-read or
// reconnected before the list was first bound brings the stored cells with it. kDevRemoved's v1
// points at {camera, group} (null: nothing).
TilesStep StepForDeviceNotice(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3, bool storedRead);

// An event of the hub the tiles act on.
struct HubEvent {
  enum class Kind {
    kNone,
    kVideo,   // a channel's video stopped (lost) or came back
    kNotice,  // what a channel's camera lets the tiles show and the archive store
  };
  Kind kind = Kind::kNone;
  int32_t channel = -1;
  bool lost = false;           // kVideo's
  StreamNoticeBody notice{};   // kNotice's
};
// `payload` is the event's user-event body (kUserEventBodySize bytes) or null.
HubEvent ReadHubEvent(uint64_t type, const void* payload);

// The notices of the channels whose cameras are connected: a tile shows its channel's.
class StreamNotices {
 public:
  // Takes a notice in; answers the channel's notice now (null: its connection ended).
  const TileNotice* Take(const StreamNoticeBody& body);
  const TileNotice* Of(int32_t channel) const;

 private:
  std::map<int32_t, TileNotice> byChannel_;
};

// A camera as the device tree's mark needs it.
struct ChannelCamera {
  int32_t group = 0;
  int32_t device = -1;
  int32_t channelId = 0;
};
// The device tree's mark after a channel's video stopped (lost) or came back.
struct CameraMark {
  bool tell = false;  // kDevCameraImage to the other windows
  int32_t group = 0, device = -1;
  int32_t image = 0;  // kCameraOnline or kCameraOtherState
  bool operator==(const CameraMark&) const = default;
};
// The first camera of `cameras` (the device list's order) on the channel is marked, whether a tile
// shows it or not. The focus cell's channel is a second stream of a camera whose own channel
// tells its state: nothing.
CameraMark MarkAfterVideo(int32_t channel, bool lost, std::span<const ChannelCamera> cameras);

}  // namespace live
