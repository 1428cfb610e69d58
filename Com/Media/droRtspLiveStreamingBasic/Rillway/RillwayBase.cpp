/*
 * Decides, without talking to a camera, where and how the next connection attempt goes and what
 * time a frame carries. A URL is split into parts once and put together again with another port,
 * while the channel settings and the reconnection plan turn the way an attempt ended into a delay,
 * a URL and a transport. The timestamp tracker remembers the last accepted time of its stream and
 * answers a frame with a time, or with 0 for a drop. The thread base guards its exit flag with a
 * lock and a condition variable; it waits only for a thread that StartThread started.
 */
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/RillwayBase.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <time.h>

#include "platform/win/ticks.h"
#include "platform/rtsp/include/rtsp/RTSPClient.hh"
#include "platform/win/trace.h"

uint64_t RillwayTick() {
  // GetTickCount64's clock, read here: a frame asks for it, and a call into another library costs
  // its code a cache line and a page more on each picture's way.
  timespec ts;
  // The monotonic clock does not jump when the wall clock is set, so differences between two ticks
  // stay usable as time-outs. 5 s and 250000000 ns give 5250.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

const char* StreamTypeName(int32_t type) {
  switch (type) {
    case 1: return "Video";
    case 2: return "Audio";
    case 3: return "V+A";
    case 4: return "Other";
    default: return "Unknown Stream Type";
  }
}

const char* FrameTypeName(int32_t type) {
  switch (type) {
    case ft_idr: return "IDR Frame";
    case ft_noidr: return "Non-IDR Frame";
    case ft_audio: return "Audio Frame";
    case ft_decoder_data: return "Decoder Data";
    default: return "Unknown Frame Type";
  }
}

std::string TraceUrl(const std::string& url) { return rtsp::redactUrl(url.c_str()); }

// ---------------------------------------------------------------- URL

HRESULT CRtspUrl::Parse(const char* text) {
  // Everything is cleared first, so a failed parse leaves no part of an earlier URL behind. parsed
  // turns true only on the last step, and Build relies on it.
  parsed = false;
  fullUrl.clear();
  credentials.clear();
  host.clear();
  path.clear();
  port = 0;
  builtUrl.clear();
  if (!text) return E_FAIL;
  size_t len = std::strlen(text);
  // At most 259 characters pass. A longer text fails with fullUrl still empty, while the failures
  // further down leave the text in it.
  if (len >= 260) return E_FAIL;
  fullUrl = text;
  static const char kScheme[] = "rtsp://";
  size_t start = std::string::npos;
  // The scheme is looked for at any position and in any letter case; what stands before it is
  // skipped here but stays in fullUrl.
  for (size_t i = 0; i + 7 <= len; ++i) {
    if (strncasecmp(text + i, kScheme, 7) == 0) {
      start = i + 7;
      break;
    }
  }
  if (start == std::string::npos) return E_FAIL;
  size_t slash = fullUrl.find('/', start);
  if (slash == std::string::npos) return E_FAIL;
  path = fullUrl.substr(slash + 1);
  std::string authority = fullUrl.substr(start, slash - start);
  std::string hostPart = authority;
  size_t at = authority.find('@');
  if (at != std::string::npos) {
    credentials = authority.substr(0, at);
    hostPart = authority.substr(at + 1);
  }
  size_t colon = hostPart.rfind(':');
  if (colon != std::string::npos) {
    std::string digits = hostPart.substr(colon + 1);
    char* end = nullptr;
    long v = std::strtol(digits.c_str(), &end, 10);
    // Missing digits, trailing characters and numbers outside 1 to 65535 all give port 0, the same
    // as no port at all; the parse still succeeds.
    port = (!digits.empty() && end && *end == 0 && v > 0 && v <= 65535) ? int32_t(v) : 0;
    host = hostPart.substr(0, colon);
  } else {
    host = hostPart;
  }
  parsed = true;
  return S_OK;
}

// The returned pointer belongs to this object and holds until the next Parse or the next Build
// that puts a URL together.
const char* CRtspUrl::Build(int newPort) {
  if (!parsed) return nullptr;
  if (newPort == port) return fullUrl.c_str();
  std::string authority = credentials.empty() ? host : credentials + "@" + host;
  if (newPort > 0) authority += ":" + std::to_string(newPort);
  // Built from the parts, so text in front of the scheme is gone and the scheme is in lower case.
  // A port of 0 or less leaves the ":port" out.
  builtUrl = "rtsp://" + authority + "/" + path;
  return builtUrl.c_str();
}

std::string AlternateUrl(const std::string& url) {
  CRtspUrl u;
  if (FAILED(u.Parse(url.c_str()))) return url;
  const char* b = u.Build(5540);
  // The text is copied into the result because b points into u, which ends with this function. A
  // URL that names port 5540 already comes back unchanged.
  return b ? std::string(b) : url;
}

// ---------------------------------------------------------------- settings

void CChannelInfo::UpdateConnectionTypePriority() {
  // What carried the pictures is kept: a camera that went away does not cost the next attempt a
  // try of the other transport.
  if (udpGaveWay || worked != Worked::kNone) return;
  if (connectionType == TCPFirst) {
    connectionType = UDPFirst;
    TRELO_TRACE(kRwTrace, "TCP connection failed; change to UDP connection.\n");
  } else if (connectionType == UDPFirst) {
    connectionType = TCPFirst;
    TRELO_TRACE(kRwTrace, "UDP connection failed; change to TCP connection.\n");
  }
}

void CChannelInfo::GiveWayToTcp(const std::string& why) {
  // The first reason stays: a later call neither replaces transportWhy nor traces again.
  // connectionType is left as it was, since UseTcp looks at udpGaveWay first.
  if (udpGaveWay) return;
  udpGaveWay = true;
  transportWhy = why;
  TRELO_TRACE(kRwWarn, "[Ch#%02u] RTP over UDP gives way to RTP over the RTSP connection (TCP) until the channel is "
              "opened again: %s.\n", unsigned(channelId), why.c_str());
}

const char* CChannelInfo::TransportName() const {
  if (UseTcp()) return "TCP";
  return connectionType == DecidedByIP ? "by address" : "UDP";
}

std::string CChannelInfo::TransportWhy() const {
  // A reason stored by GiveWayToTcp or by the session code goes before the general one that
  // follows from the connection type.
  if (!transportWhy.empty()) return transportWhy;
  switch (connectionType) {
    case UsingUDP: return "the channel was opened for UDP";
    case UsingTCP: return "the channel was opened for TCP";
    case UDPFirst: return "the channel tries UDP first";
    case TCPFirst: return "the channel tries TCP first";
    case DecidedByIP: return "the camera's address decides";
  }
  return "";
}

// ---------------------------------------------------------------- reconnection

int64_t CReconnectPlan::BackOff() {
  // The delays run 250, 500, 1000 and 2000 ms for 0 to 3 earlier failures. From the fourth on the
  // cap is taken without shifting, so a long outage cannot shift the value out of its range.
  const int64_t delay = failures_ >= 4 ? kMaxBackOffMs : std::min(kFirstBackOffMs << failures_, kMaxBackOffMs);
  ++failures_;
  return delay;
}

// Only answers what should come next; CRTSPContext::EndAttempt carries it out. Here the failure
// count grows through BackOff and goes back to 0 on a loss, while the other endings leave it as it
// is.
CReconnectPlan::Next CReconnectPlan::After(AttemptEnd end, bool wasAlternate) {
  switch (end) {
    case AttemptEnd::kLost:
      failures_ = 0;
      return {0, false, false};
    case AttemptEnd::kRefused:
      // The own port refused: the alternate port at once; it refused too: the own port again later.
      if (!wasAlternate) return {0, true, false};
      // A refusal on the own port costs no back-off step, so a pair of refusals counts once: own
      // port, alternate port at once, own port after 250 ms, alternate at once, own port after 500
      // ms.
      return {BackOff(), false, false};
    case AttemptEnd::kUnreachable:
    case AttemptEnd::kRtspError:
      return {BackOff(), false, false};
    case AttemptEnd::kNoAnswer:
      // The attempt waited its window already.
      return {0, false, false};
    case AttemptEnd::kNoData:
      // The camera answered where the attempt went; the other transport may pass.
      return {0, wasAlternate, true};
    case AttemptEnd::kUdpSilent:
      // The camera answered where the attempt went; TCP follows at once (the channel gave UDP up).
      return {0, wasAlternate, false};
    case AttemptEnd::kAuthFailed:
      return {0, wasAlternate, false};
  }
  return {0, false, false};
}

// ---------------------------------------------------------------- frame times

uint64_t CTimestampTracker::Update(int64_t seconds, int64_t micros, uint32_t rtp, int32_t frameType,
                                   int64_t expectedUs, bool* restart, uint16_t channel, const char* streamName) {
  // Decisions use whole milliseconds, while the microsecond value serves the jitter check alone. 2
  // s and 40999 us give 2040 ms.
  uint64_t ms = uint64_t(seconds) * 1000 + uint64_t(micros) / 1000;
  uint64_t us = uint64_t(seconds) * 1000000 + uint64_t(micros);
  if (ms >= lastPtsMs) {
    // Between pictures sent ahead, a reordering stream steps by several frame intervals.
    if (expectedUs > 0 && lastPtsUs != 0 && !reordered) {
      int64_t actual = int64_t(us - lastPtsUs);
      int64_t error = actual - expectedUs;
      // Too long and too short intervals are both traced, and the frame goes on unchanged. With
      // 33333 us expected and 133333 us measured the error is 100000 us and the trace shows 7.5
      // frames per second.
      if (std::llabs(error) > 66666) {
        double fps = actual != 0 ? 1000000.0 / double(actual) : 0.0;
        TRELO_TRACE(
            kRwTrace,
            "[Ch#%02u][%s] Camera timestamp jitter detected: Current PTS = %" PRIu64 " (RTP = %lu), Last PTS = %" PRIu64
            " (RTP = %lu), Expected Interval = %.2lf ms, Actual Interval = %.2lf ms, Error = %.2lf ms, FPS = %.2lf, "
            "Frame Type = %s\n",
            unsigned(channel), streamName, ms, (unsigned long)rtp, lastPtsMs, (unsigned long)lastRtp,
            double(expectedUs) / 1000.0, double(actual) / 1000.0, double(error) / 1000.0, fps,
            FrameTypeName(frameType));
      }
    }
    // The test for 0 exempts the first frame, whose time may be any value. The return comes before
    // lastPtsMs is written, so the frames after the leap are measured against the old time and
    // dropped as well.
    if (lastPtsMs != 0 && ms > lastPtsMs + 15000) {
      TRELO_TRACE(
          kRwTrace,
          "[Ch#%02u][%s] Camera timestamp leap detected, Last PTS = %" PRIu64 " (RTP = %lu), Current PTS = %" PRIu64
          " (RTP = %lu), timestamp diff = %" PRIu64 " ms; restarting connection.\n",
          unsigned(channel), streamName, lastPtsMs, (unsigned long)lastRtp, ms, (unsigned long)rtp, ms - lastPtsMs);
      if (restart) *restart = true;
      return 0;
    }
    if (frameType != ft_decoder_data) {
      // Moves only on a real step forward. Several frames with the same time, such as the slices
      // of one picture, leave it alone; otherwise it would equal lastPtsMs and no B-frame could
      // pass the test below.
      if (ms > lastPtsMs) previousPtsMs = lastPtsMs;
      lastPtsMs = ms;
      lastPtsUs = us;
      lastRtp = rtp;
    } else if (reorders || lastPtsMs == 0) {
      // The parameter sets of the picture they precede. Before the first picture they are
      // the camera's own description of the stream, which a wrong or missing one in the
      // session description cannot replace: they are kept, with their own time.
      return ms;
    }
  } else if (reorders && previousPtsMs != 0 && ms > previousPtsMs) {
    // Example: pictures at 1000 and 1120 came, then a B-frame at 1040. It lies after 1000 and
    // keeps its time; lastPtsMs stays 1120, so a second B-frame at 1080 passes too. The flag also
    // ends the jitter check, whose expected interval no longer fits.
    reordered = true;
    return ms;  // shown before the picture sent ahead of it
  } else {
    // With a last time of 1000, a frame at 950 is 50 ms behind and goes out with 1000, while one
    // at 900 is 100 ms behind and is dropped.
    bool tooLarge = lastPtsMs - ms > 66;
    TRELO_TRACE(kRwTrace,
                "[Ch#%02u][%s] Received reversed timestamp from camera, PTS = %" PRIu64
                " (RTP = %lu), Last PTS = %" PRIu64 " (RTP = %lu), Frame Type = %s; %s\n",
                unsigned(channel), streamName, ms, (unsigned long)rtp, lastPtsMs, (unsigned long)lastRtp,
                FrameTypeName(frameType),
                tooLarge ? "discarding frame because the error is too large."
                         : "adjusting timestamp to try recover from this error.");
    if (tooLarge) return 0;
  }
  // Reached by an accepted frame, for which this is its own time by now, by decoder data in a
  // stream without reordering, and by a frame that stepped back slightly.
  return lastPtsMs;
}

// ---------------------------------------------------------------- threads

std::atomic<int> CRillwayThread::joinTraceIntervalMs{15000};

void CRillwayThread::OnThreadExit() {
  // The hook runs before done_ is set, so a waiter in StopAndJoin goes on only when the derived
  // class has finished its clean-up.
  OnLoopExit();
  std::lock_guard g(exitLock_);
  done_ = true;
  exited_.notify_all();
}

bool CRillwayThread::StartThread() {
  bool ok = Start();
  std::lock_guard g(exitLock_);
  // Tells StopAndJoin that an exit will come. Only OnThreadExit sets done_, so waiting for a
  // thread that never started would not end.
  started_ = ok;
  return ok;
}

void CRillwayThread::StopAndJoin(const char* place) {
  RequestStop();
  if (threadId != 0 && threadId == CurrentThreadId()) return;  // cannot wait for itself
  {
    std::unique_lock g(exitLock_);
    if (!started_) return;
    while (!done_) {
      // False means the interval passed with done_ still unset; the loop then traces and waits
      // again, however long the thread takes.
      if (!exited_.wait_for(g, std::chrono::milliseconds(joinTraceIntervalMs.load()), [this] { return done_; })) {
        uint32_t id = threadId;
        // The lock is open while the trace is written, so the thread can report its exit
        // meanwhile. The loop condition reads done_ again under the lock, so a notification sent
        // in between is not lost.
        g.unlock();
        trace::WriteIn(kRwTrace, place, "Error: Thread #%u has timed out when waiting to stop service.\n", id);
        g.lock();
      }
    }
  }
  // done_ is set while the thread is still on its way out; the join waits for the rest of it.
  Join();
}
