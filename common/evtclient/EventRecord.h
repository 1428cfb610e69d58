// What travels through the event hub: the queued record, the payload of user
// events, and the listener interface the hub calls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/com/com.h"
#include "common/spine/IkaFilter.h"
#include "common/spine/MsgIds.h"

// One queued event, copied whole into the hub's queue and out of it to the
// dispatcher, so a poster may reuse its payload buffer as soon as the post returns.
struct EventRecord {
  int32_t source;             // the poster's listener id
  int32_t serial;             // 100, 101, ...
  int32_t type;               // event type (low half of the message id)
  int32_t classMask;          // fixed by the type (EventClassMask)
  int32_t reserved;
  int32_t completionRequest;  // non-zero: the poster wants a completion notice
  uint32_t tick;              // milliseconds when posted
  int32_t zero;
  uint8_t payload[kEventPayloadSize];
};
static_assert(sizeof(EventRecord) == 936);
static_assert(offsetof(EventRecord, completionRequest) == 20);
static_assert(offsetof(EventRecord, tick) == 24);
static_assert(offsetof(EventRecord, payload) == 32);

// The start of a user event's payload (types kXEvtUserFirst..kXEvtUserLast).
// The hub does not read it; bytes a kind does not use are 0.
struct UserEventBody {
  int32_t kind;
  int32_t reserved;
  union {
    int32_t channel;        // kind 3: audio channel selected or released
    uint8_t videoLost;      // kind 5: video lost (non-zero) or back
    char16_t command[64];   // kind 11: user-defined command for the user interface
    uint8_t raw[128];
  } u;
  int32_t code;             // kind 5: 5
  int32_t reserved140;
  union {
    uint8_t channel;        // kind 5: the channel
    int32_t stringId;       // kind 11: string id
  } at144;
  uint8_t tail[124];
};
static_assert(sizeof(UserEventBody) == kUserEventBodySize);
static_assert(offsetof(UserEventBody, u) == 8);
static_assert(offsetof(UserEventBody, code) == 136);
static_assert(offsetof(UserEventBody, at144) == 144);

// The body of a channel's video-loss (lost) or return event (kind 5, posted as kXEvtUserFirst).
inline UserEventBody MakeVideoLossBody(uint16_t channel, bool lost) {
  UserEventBody body{};
  body.kind = 5;  // kUserEventVideoLoss
  body.u.videoLost = lost ? 1 : 0;
  body.code = 5;
  body.at144.channel = static_cast<uint8_t>(channel & 0xFF);
  return body;
}

// The hub's answer to a post after kMsgStopAll, until a registration brings it back.
inline constexpr HRESULT kHubStopped = HRESULT_FROM_WIN32(1062);  // the service is not active

inline constexpr int32_t kUserEventAudioChannel = 3;
inline constexpr int32_t kUserEventVideoLoss = 5;
inline constexpr int32_t kUserEventCommand = 11;
inline constexpr int32_t kUserEventRecordingFault = 12;
inline constexpr int32_t kUserEventStreamNotice = 13;

// The body of kXEvtRecordingFault: a channel's recording stopped reaching the disk (a
// write failed: the disk is full, gone or broken) and the recorder goes on trying, or
// it reaches the disk again. Posted once when writing stops and once when it resumes.
struct RecordingFaultBody {
  int32_t kind;            // kUserEventRecordingFault
  int32_t reserved;
  int32_t channel;         // the recording's channel
  int32_t failing;         // 1: nothing of the channel is recorded now; 0: recording again
  int32_t error;           // the system's error number of the failed write (28: no space left); 0 when recording again
  char16_t storage[120];   // the recording folder, NUL-terminated (cut to the field)
  uint8_t tail[12];
};
static_assert(sizeof(RecordingFaultBody) == kUserEventBodySize);
static_assert(offsetof(RecordingFaultBody, channel) == 8);
static_assert(offsetof(RecordingFaultBody, failing) == 12);
static_assert(offsetof(RecordingFaultBody, error) == 16);
static_assert(offsetof(RecordingFaultBody, storage) == 20);

// The body of kXEvtStreamNotice: a camera connected (what of its streams can be shown and stored),
// or its connection ended (connected 0, the rest 0). States are eStreamState values (IRillway.h):
// 0 the camera has no such stream, 1 it plays, 2 its codec cannot be decoded.
struct StreamNoticeBody {
  int32_t kind;              // kUserEventStreamNotice
  int32_t reserved;
  int32_t channel;           // stream control's channel
  int32_t connected;         // 1 connected, 0 the connection ended
  int32_t video;             // state of the picture
  int32_t audio;             // state of the sound
  int32_t recording;         // 1 recorded, 0 not asked to record, -1 asked but nothing of it can be stored
  char16_t videoCodec[32];   // as the camera names them, NUL-terminated (cut to the field)
  char16_t audioCodec[32];
  uint8_t tail[116];
};
static_assert(sizeof(StreamNoticeBody) == kUserEventBodySize);
static_assert(offsetof(StreamNoticeBody, channel) == 8);
static_assert(offsetof(StreamNoticeBody, recording) == 24);
static_assert(offsetof(StreamNoticeBody, videoCodec) == 28);
static_assert(offsetof(StreamNoticeBody, audioCodec) == 92);

// The listener the hub calls on its dispatcher thread. Its identifier has the
// same value as IID_IkaFilter. The hub keeps the pointer given at registration
// without a reference: the owner keeps the listener alive until it unregistered.
inline constexpr IID IID_IkaListener = IID_IkaFilter;

struct IkaListener : IUnknown {
  // An event: sourceId is the poster's listener id, payload the 904 bytes.
  // A completion notice of an own post: sourceId 0, *completion the serial,
  // payload null. The hub ignores the result.
  virtual HRESULT OnEvent(uint64_t sourceId, uint64_t type, uint64_t* completion, uint32_t reserved1,
                          void* payload, uint32_t reserved2) = 0;
  virtual HRESULT Reserved4() = 0;

 protected:
  ~IkaListener() = default;
};
TRELO_IID(IkaListener, IID_IkaListener)
