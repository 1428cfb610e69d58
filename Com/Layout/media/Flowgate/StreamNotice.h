// What of a live camera's streams can be shown and stored, told to the windows through the event
// hub each time the camera connects and when it goes (kXEvtStreamNotice). CChannelWatch stands
// between the RTSP source and the sink a caller gave the live control: it passes every channel event
// on, and on a connection asks the source what became of the streams. A lost connection is also
// the channel's video loss (kXEvtUserFirst, kind 5): the source stops the renderer at once, before
// the renderer's own time without pictures could tell it. The channel's recording turned on (the
// camera connected while recording is wanted and something of it can be stored) or off (it went,
// or recording stopped) is told as kXEvtTurnOn and kXEvtTurnOff, their payload beginning with the
// channel (int32): the tile's recording mark and the operation log follow them.
//
//   auto watch = com::MakeObject<CChannelWatch>();
//   watch->Watch(sourceState);                 // before the source's OpenChannel
//   rtsp->SetChannelEventSink(watch.get());
//   watch->SetRecordingWanted(true);           // the recorder control records
//   watch->CannotRecord();                     // recording asked for, and nothing can be stored
//
// Threads: OnChannelEvent comes on the source's event loop; the rest from stream control's threads.
// The watch's lock is taken last and never held while it calls out.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/evtclient/EventRecord.h"
#include "common/mediaif/IRillway.h"
#include "platform/com/com_object.h"

namespace flowgate {

// Where the events go (kXEvtStreamNotice with a StreamNoticeBody, kXEvtUserFirst with a video loss,
// kXEvtTurnOn and kXEvtTurnOff with MakeTurnBody):
// the module's event-hub client unless a test installs its own (null: back to it).
using StreamNoticePoster = std::function<void(uint32_t type, const UserEventBody& body)>;
void SetStreamNoticePoster(StreamNoticePoster poster);

StreamNoticeBody MakeStreamNotice(uint16_t channel, bool connected, eStreamState video, eStreamState audio,
                                  int32_t recording, const std::u16string& videoCodec,
                                  const std::u16string& audioCodec);

// The payload of kXEvtTurnOn and kXEvtTurnOff: the channel in the first 32 bits, the rest 0.
UserEventBody MakeTurnBody(uint16_t channel);
int32_t TurnedChannel(const UserEventBody& body);

class CChannelWatch final : public com::Object<CChannelWatch, IChannelEventSink> {
 public:
  // The sink events are passed on to; null: none.
  void SetForward(IChannelEventSink* sink);
  // The source watched, without a reference (it calls the watch only while it lives); null once it goes.
  void Watch(IRTSPStreamState* source);
  // Whether the channel is to record; a connected camera's notice is told again when it changes.
  void SetRecordingWanted(bool on);
  // Recording is asked for, the camera plays, and none of its streams can be stored.
  bool CannotRecord() const;

  HRESULT OnChannelEvent(uint16_t ChannelID, eChannelEventType eventType) override;

 private:
  int32_t RecordingState() const;  // lock_ held
  void Tell();                     // lock_ held

  mutable std::mutex lock_;
  ComPtr<IChannelEventSink> forward_;
  IRTSPStreamState* source_ = nullptr;
  uint16_t channel_ = 0;
  bool connected_ = false;
  bool recordingWanted_ = false;
  eStreamState video_ = StreamAbsent, audio_ = StreamAbsent;
  std::u16string videoCodec_, audioCodec_;
  stream_type_t recorded_ = static_cast<stream_type_t>(0);
  bool cannotRecordSaid_ = false;
  bool turnedOn_ = false;  // the last of kXEvtTurnOn/kXEvtTurnOff told
};

}  // namespace flowgate
