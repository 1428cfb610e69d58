// The one table of message ids that components exchange through IkaFilter and
// IkaFilterMgr, the event types of the event hub with their class masks, and the
// codes carried by the project-loaded message.
#pragma once
#include <cstdint>

// Message parameters are pointer-sized: a parameter that carries a pointer
// carries the whole 64-bit address.
using MsgParam = uintptr_t;

// ---------------------------------------------------------------- message ids
// host → container (Broadcast); container → every component (Send, sender null).
inline constexpr uint64_t kMsgUnload = 0x1003;
// container → every component after a successful LoadProject (Send, sender null):
// p1 int64* (BrowserId << 16 | HostKind), p2 BSTR* location text, p3 0, p4 scratch int64*.
inline constexpr uint64_t kMsgProjectLoaded = 0x1004;
// Broadcast to the container, forwarded by Send to the default layout component.
inline constexpr uint64_t kMsgBroadcast1005 = 0x1005;
// container → default layout component (Send, sender = that component), p1..p4 0.
inline constexpr uint64_t kMsgLayoutShow = 0x2001;
inline constexpr uint64_t kMsgLayoutHide = 0x2002;
// p1 points to 4 × int16: left, top, right, bottom.
inline constexpr uint64_t kMsgHostResize = 0x2003;
// Send3: container → new component, sender = the component itself;
// p1 ComponentInfoQuery*, p2 0, p3 scratch int64*.
inline constexpr uint64_t kMsgQueryInfo = 0x8001;
// Send → event hub: p1 int32* listener id, p2 BSTR* receiving the name.
inline constexpr uint64_t kMsgListenerName = 0x8001;
// Send (sender null): container → consumer of a project connection;
// p1 int64* (serial << 32 | session_id), p2 BSTR* services, p3 provider IkaFilter*, p4 scratch.
inline constexpr uint64_t kMsgConnectSession = 0x8002;
inline constexpr uint64_t kMsgStopAll = 0x8006;
inline constexpr uint64_t kMsgStartServer = 0x8007;
inline constexpr uint64_t kMsgStopServer = 0x8008;
// Send (sender null) → event hub: p1 uint64* class mask, p2 BSTR* name,
// p3 IkaListener*, p4 int64* receiving the listener id.
inline constexpr uint64_t kMsgRegisterListener = 0x800D;
// Send → event hub: p1 int32* listener id; 0 or 1168.
inline constexpr uint64_t kMsgUnregisterListener = 0x800E;
// Send: layout component → audio player; p3 AudioPlayerCommand*, p4 scratch.
inline constexpr uint64_t kMsgAudioPlayerCommand = 0xB800;

// ---------------------------------------------------------------- event types
// Posted with Send to the event hub: p1 int32* poster's listener id, p2 0,
// p3 the kEventPayloadSize-byte payload, p4 int64* (in: non-zero asks for a
// completion notice; out: the event's serial).
inline constexpr uint32_t kXEvtB001 = 0xB001;
inline constexpr uint32_t kXEvtB002 = 0xB002;
inline constexpr uint32_t kXEvtTurnOn = 0xB003;
inline constexpr uint32_t kXEvtTurnOff = 0xB004;
inline constexpr uint32_t kXEvtB005 = 0xB005;
inline constexpr uint32_t kXEvtB006 = 0xB006;
inline constexpr uint32_t kXEvtB007 = 0xB007;
inline constexpr uint32_t kXEvtB008 = 0xB008;
inline constexpr uint32_t kXEvtCameraEvent = 0xB00B;
inline constexpr uint32_t kXEvtWebServerPortChanged = 0xB00C;
inline constexpr uint32_t kXEvtStorageSweep = 0xB00D;
inline constexpr uint32_t kXEvtB00E = 0xB00E;
inline constexpr uint32_t kXEvtB00F = 0xB00F;
inline constexpr uint32_t kXEvtDeviceInfo = 0xB010;
inline constexpr uint32_t kXEvtUserFirst = 0xB801;
inline constexpr uint32_t kXEvtAudioChannelSelected = 0xB806;
inline constexpr uint32_t kXEvtAudioChannelReleased = 0xB807;
// A channel's recording stopped reaching the disk, or reaches it again: posted by the
// recording archive, shown by the windows. Payload: RecordingFaultBody (EventRecord.h).
inline constexpr uint32_t kXEvtRecordingFault = 0xB808;
// What of a camera's streams can be shown and stored, when it connects and when it goes: posted by
// stream control, shown on the live tiles. Payload: StreamNoticeBody (EventRecord.h).
inline constexpr uint32_t kXEvtStreamNotice = 0xB809;
inline constexpr uint32_t kXEvtUserLast = 0xBFFE;

inline constexpr uint32_t kEventPayloadSize = 904;
inline constexpr uint32_t kUserEventBodySize = 272;

// The class mask an event type belongs to (fixed by the type); 0 for an id that
// is not an event type (0xB009, 0xB00A, 0xB800, anything with a high half, ...).
inline constexpr uint32_t EventClassMask(uint64_t id) {
  if (id >= 0xB001 && id <= 0xB002) return 0x1;
  if (id >= 0xB003 && id <= 0xB004) return 0x10;
  if (id >= 0xB005 && id <= 0xB008) return 0x100;
  if (id == 0xB00B) return 0x100;
  if (id >= 0xB00C && id <= 0xB010) return 0x1000;
  if (id >= kXEvtUserFirst && id <= kXEvtUserLast) return 0x10000;
  return 0;
}
inline constexpr bool IsEventType(uint64_t id) { return EventClassMask(id) != 0; }

// ---------------------------------------------------------------- project-loaded codes
// kMsgProjectLoaded's p1 value: BrowserId << 16 | HostKind (each sign-extended int32).
enum HostKind : int32_t {
  kHostUnknown = 0,
  kHostE = 1,         // "[e]"
  kHostNative = 2,    // "[n]": the native host program
  kHostWeb = 3,       // "[w]" not followed by a lower-case "f"
  kHostWebFile = 4,   // "[w]file"
};

enum BrowserId : int32_t {
  kBrowserNone = 0,
  kBrowserIE = 1,
  kBrowserFirefox = 2,
  kBrowserSafari = 3,
  kBrowserChrome = 4,  // never produced by a name
  kBrowserOpera = 5,
  kBrowserSeaMonkey = 6,
};

inline constexpr int64_t MakeProjectLoadedCode(int32_t browser, int32_t host) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(browser)) << 16) +
         static_cast<int64_t>(host);
}

// kMsgConnectSession's p1 value: the session serial in the high half, the
// session id (as unsigned 32 bits) in the low half.
inline constexpr int64_t MakeSessionValue(int32_t serial, int32_t session_id) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(serial)) << 32 |
                              static_cast<uint32_t>(session_id));
}
