// Pieces of the RTSP source that do not touch the RTSP library: the URL parser with the
// alternate URL, the channel settings and their attempt rotation, the frame-time rules,
// the threads' stop-and-join, the traces.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/media/stream_control.h"
#include "common/mediafilter/imediafilter.h"
#include "common/servicethread/service_thread.h"
#include "platform/win/sync.h"
#include "platform/win/trace.h"

// The levels of the source's traces (TRELO_TRACE): each line goes to the standard output too,
// as "Class::Method: line". kRwWarn is what an operator must learn of (lost pictures, a
// stream that cannot be shown).
inline constexpr int kRwTrace = trace::kInfo | trace::kEcho;
inline constexpr int kRwWarn = trace::kWarn | trace::kEcho;

// 64-bit millisecond tick from a fixed start.
uint64_t RillwayTick();
// "Video", "Audio", "V+A", "Other", "Unknown Stream Type".
const char* StreamTypeName(int32_t type);
// "IDR Frame", "Non-IDR Frame", "Audio Frame", "Decoder Data", "Unknown Frame Type".
const char* FrameTypeName(int32_t type);
// A URL fit for traces: the password replaced by ***.
std::string TraceUrl(const std::string& url);

// rtsp://[credentials@]host[:port]/path, as the alternate URL needs it.
class CRtspUrl {
 public:
  HRESULT Parse(const char* text);
  // The URL with `port`; null when not parsed; the given text when the port is the same.
  const char* Build(int port);

  bool parsed = false;
  std::string fullUrl, credentials, host, path;
  int32_t port = 0;
  std::string builtUrl;
};

// The same URL on port 5540, or the URL itself when it does not parse.
std::string AlternateUrl(const std::string& url);

// The channel settings.
struct CChannelInfo {
  uint16_t channelId = 0xFFFF;
  std::string url;
  bool useAlternate = false;  // the next attempt goes to the alternate URL
  std::string alternateUrl;
  eConnectionType connectionType = UDPFirst;
  bool autoReconnect = true;
  bool restartRequested = false;
  bool waitForAVSync = false;
  std::atomic<int32_t> connectionTimeout{15};  // seconds; written without the main lock
  uint8_t sessionNumber = 255;
  bool opened = false;

  // RTP over UDP gave way to RTP over the RTSP connection: the camera refused UDP, or none of its
  // datagrams passed. Every later attempt uses TCP, until the channel is opened again.
  bool udpGaveWay = false;
  // The transport pictures last came over: a reconnection keeps it.
  enum class Worked { kNone, kUdp, kTcp } worked = Worked::kNone;
  // Why the attempts use the transport they use, for the traces ("" until said).
  std::string transportWhy;

  // UDPFirst and TCPFirst change places, unless a transport carried pictures already or UDP gave
  // way; the fixed transports stay.
  void UpdateConnectionTypePriority();
  // UDP gives way to TCP for the rest of the channel's life; the trace says why (once).
  void GiveWayToTcp(const std::string& why);
  const std::string& UrlForAttempt() const { return useAlternate ? alternateUrl : url; }
  bool UseTcp() const { return udpGaveWay || connectionType == UsingTCP || connectionType == TCPFirst; }
  // "UDP", "TCP", or "by address" while the camera's address has not decided it yet.
  const char* TransportName() const;
  // Why the next attempt uses the transport it does.
  std::string TransportWhy() const;
};

// How a connection attempt ended.
enum class AttemptEnd {
  kRefused,      // nothing listens on the port: the connection was refused
  kUnreachable,  // no connection: the address cannot be reached, or it reset the connection at once
  kRtspError,    // the camera answered with an error (it is starting up, busy, or has no such stream)
  kNoAnswer,     // no connection within the connect window, or no answer to DESCRIBE within the time-out
  kNoData,       // set up and played, but no frame came within the time-out: the transport does not pass
  kUdpSilent,    // played over UDP, but not one RTP packet came within a few seconds: datagrams do not pass
  kLost,         // frames came and stopped, or the camera no longer knows the session
  kAuthFailed,   // 401: the credentials given meanwhile are tried once the time-out passed
};

// When and where the next attempt goes. Every attempt after a loss goes to the camera's own URL
// first; the alternate URL (port 5540) is tried right after the own port refused the connection
// (a camera there may serve on 5540), never in its place. Attempts that fail at once follow each
// other after a short back-off that doubles up to a cap, so a camera that comes back is reached
// within the cap whatever the outage's length; the first attempt after a loss starts at once.
class CReconnectPlan {
 public:
  static constexpr int64_t kFirstBackOffMs = 250;
  static constexpr int64_t kMaxBackOffMs = 2000;
  struct Next {
    int64_t delayMs;
    bool alternate;      // to the alternate URL
    bool swapTransport;  // UDP and TCP change places
  };
  Next After(AttemptEnd end, bool wasAlternate);
  // The connection plays: the next loss starts the back-off anew.
  void Connected() { failures_ = 0; }

 private:
  int64_t BackOff();
  int failures_ = 0;  // attempts in a row that failed at once
};

// The frame-time rules: milliseconds from the presentation time; a frame stepping back by at
// most 66 ms takes the previous time, further back is dropped, a leap of more than 15 s forward
// is dropped and asks for a restart. Decoder data takes the previous picture's time, and its own
// before the first picture (the camera's parameter sets must reach the decoder with it).
//
// A stream whose pictures may be sent ahead of pictures shown before them (H.264 with B-frames)
// steps back by design: there a frame keeps its own time while it lies after the time the stream
// had before its last step forward (a B-frame is shown between the two pictures it follows), and
// decoder data keeps the time of the picture it comes with, so every picture reaches the
// elements whole and with the time it is to be shown at.
struct CTimestampTracker {
  uint64_t lastPtsMs = 0, lastPtsUs = 0;
  uint32_t lastRtp = 0;
  uint64_t previousPtsMs = 0;  // lastPtsMs before its last step forward
  bool reorders = false;       // pictures may be sent ahead of pictures shown before them
  bool reordered = false;      // and some were
  // 0: drop the frame. *restart is set on a leap. expectedUs: the stream's frame interval or 0.
  uint64_t Update(int64_t seconds, int64_t micros, uint32_t rtp, int32_t frameType, int64_t expectedUs,
                  bool* restart, uint16_t channel, const char* streamName);
};

// A manual-reset event.
using CEvent = win::Event;

// The source's thread base: RequestStop and then StopAndJoin, which waits with a trace every
// 15 s and always joins, so the thread never runs on a destroyed object.
class CRillwayThread : public RunLockedServiceThread {
 public:
  void OnThreadExit() final;
  virtual void OnLoopExit() {}
  bool StartThread();
  // where: the caller's __PRETTY_FUNCTION__, which its trace of a slow stop names.
  void StopAndJoin(const char* where);
  static std::atomic<int> joinTraceIntervalMs;

 private:
  std::mutex exitLock_;
  std::condition_variable exited_;
  bool started_ = false, done_ = false;
};
