/*
 * Turns raw device notices and hub events into small answers that the tile manager carries out,
 * without touching a window or a stream. Each answer starts out asking for nothing and is filled
 * in when the input is recognised, so an unknown type or a null payload changes nothing.
 * StreamNotices alone keeps state between calls: the last notice of each connected channel.
 */
#include "Com/Layout/kelGuiLayoutBasic/live/TileManagerModel.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceMessages.h"
#include "Com/Layout/kelGuiLayoutBasic/live/CellTable.h"
#include "common/spine/MsgIds.h"

namespace live {
namespace {
// A codec's name as the notice holds it: up to its NUL, never past the field.
template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  return std::u16string(field, std::find(field, field + N, u'\0'));
}
}  // namespace

TilesStep StepForDeviceNotice(int32_t type, uint64_t v1, uint64_t v2, uint64_t v3, bool storedRead) {
  using K = TilesStep::Kind;
  TilesStep s;
  switch (type) {
    case kDevLoaded:
      // The first list notice binds and starts everything; once the stored cells were read,
      // another one does nothing.
      s.bindStored = s.startAll = !storedRead;
      break;
    case kDevAdded:
      s.kind = K::kAdd;
      // This notice carries the device in the second value, unlike the update and reconnect
      // notices, which carry it in the first.
      s.device = static_cast<int32_t>(v2);
      s.channelId = static_cast<int32_t>(v3);
      break;
    case kDevUpdated:
      s.kind = K::kRetitle;
      s.device = static_cast<int32_t>(v1);
      break;
    case kDevRemoved:
      // Here the first value is an address, not a device number. It has to stay readable during
      // the call; the device is the first integer there, and null asks for nothing.
      if (const auto* pair = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(v1))) {
        s.kind = K::kRemove;
        s.device = pair[0];
      }
      break;
    case kDevReread:
    case kDevReconnected:
      // A camera that answers before the list was first bound comes on by itself.
      s.bindStored = !storedRead;
      s.kind = K::kRestart;
      s.device = static_cast<int32_t>(v1);
      break;
    default:
      break;
  }
  return s;
}

// Uses no shared state, so the hub client can call it before taking its lock.
HubEvent ReadHubEvent(uint64_t type, const void* payload) {
  HubEvent e;
  if (!payload) return e;
  if (type == kXEvtStreamNotice) {
    StreamNoticeBody body;
    // Copied rather than cast, because the payload's alignment is unknown. It must be at least as
    // long as the body, since its kind is checked after the copy.
    std::memcpy(&body, payload, sizeof body);
    if (body.kind != kUserEventStreamNotice) return e;
    e.kind = HubEvent::Kind::kNotice;
    e.channel = body.channel;
    e.notice = body;
    return e;
  }
  if (type != kXEvtUserFirst) return e;
  UserEventBody body;
  std::memcpy(&body, payload, sizeof body);
  if (body.kind != kUserEventVideoLoss) return e;
  e.kind = HubEvent::Kind::kVideo;
  e.channel = body.at144.channel;
  e.lost = body.u.videoLost != 0;
  return e;
}

const TileNotice* StreamNotices::Take(const StreamNoticeBody& body) {
  // A disconnect forgets the channel, so a tile bound later finds no stale codec names.
  if (!body.connected) {
    byChannel_.erase(body.channel);
    return nullptr;
  }
  // Creates the entry on the first notice and overwrites it on later ones. The pointer returned
  // leads into byChannel_.
  TileNotice& n = byChannel_[body.channel];
  n.video = body.video;
  n.audio = body.audio;
  n.recording = body.recording;
  n.videoCodec = FieldText(body.videoCodec);
  n.audioCodec = FieldText(body.audioCodec);
  return &n;
}

const TileNotice* StreamNotices::Of(int32_t channel) const {
  auto it = byChannel_.find(channel);
  return it == byChannel_.end() ? nullptr : &it->second;
}

CameraMark MarkAfterVideo(int32_t channel, bool lost, std::span<const ChannelCamera> cameras) {
  CameraMark m;
  // The focus cell's stream is a second one of a camera already on the grid, so its loss says
  // nothing to the device tree.
  if (channel == kFocusChannel) return m;
  auto it = std::find_if(cameras.begin(), cameras.end(), [channel](const ChannelCamera& c) { return c.channelId == channel; });
  // A channel no camera has leaves tell false. With a camera of group 2, device 7 on channel 5, a
  // loss on channel 5 gives group 2, device 7 and kCameraOtherState.
  if (it == cameras.end()) return m;
  m.tell = true;
  m.group = it->group;
  m.device = it->device;
  m.image = lost ? kCameraOtherState : kCameraOnline;
  return m;
}

}  // namespace live
