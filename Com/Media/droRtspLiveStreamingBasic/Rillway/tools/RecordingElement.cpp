/*
 * Records the media and channel events it is sent, so that a caller can look at them afterwards or
 * wait for them. A media event is copied into a RecordedEvent, optionally written as text to a log
 * and as raw bytes to a dump file, then appended to a list whose waiters are woken. The channel
 * event sink works the same way, without a dump. In each class one mutex guards the list and the
 * writing, and the readers return copies or counts taken under it.
 */
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/tools/RecordingElement.h"

#include <cinttypes>
#include <cstring>

#include "Com/Media/droRtspLiveStreamingBasic/Rillway/RillwayBase.h"

// Reads the code from its lowest byte up, so 0x34363248 gives "H264". Zero bytes are left out,
// which makes shorter names possible, and unprintable bytes become '?' to keep the log readable.
std::string FourCC(uint32_t code) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = char((code >> (8 * i)) & 0xFF);
    if (c) s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

const char* ChannelEventName(eChannelEventType t) {
  switch (t) {
    case ChannelConnected: return "ChannelConnected";
    case ChannelDisconnected: return "ChannelDisconnected";
    case ChannelAutoReconnecting: return "ChannelAutoReconnecting";
    case ServerNotResponding: return "ServerNotResponding";
    case RequestReconnectionHandling: return "RequestReconnectionHandling";
    case NeedAuthentication: return "NeedAuthentication";
    case VideoCodecNotSupported: return "VideoCodecNotSupported";
    case AudioCodecNotSupported: return "AudioCodecNotSupported";
  }
  return "Unknown";
}

static std::string Hex(const std::vector<uint8_t>& b, size_t max) {
  std::string s;
  // Room for a space, two hex digits and the terminating null.
  char buf[4];
  for (size_t i = 0; i < b.size() && i < max; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", b[i]);
    s += buf;
  }
  return s;
}

std::string DescribeEvent(const RecordedEvent& e) {
  char line[512];
  switch (e.mdtype) {
    case mdt_start:
      return "start";
    case mdt_setup:
      if (e.action == sa_init_session) {
        std::snprintf(line, sizeof line, "setup init-session session=%u no-audio=%d time=%" PRIu64, unsigned(e.session),
                      e.noAudio, e.initStreamTime);
      } else if (e.action == sa_set_encoding) {
        std::snprintf(line, sizeof line, "setup set-encoding %s (0x%08x)", FourCC(e.encoding).c_str(), e.encoding);
      } else {
        // At most 48 bytes are shown, 143 characters with their spaces, so the text fits well
        // within the line buffer.
        std::snprintf(line, sizeof line, "setup set-config %u bytes: %s", e.size, Hex(e.bytes, 48).c_str());
      }
      return line;
    case mdt_write_payload:
      std::snprintf(line, sizeof line, "payload %s size=%u pts=%" PRIu64 " head=%s", FrameTypeName(e.frameType), e.size,
                    e.pts, Hex(e.bytes, 8).c_str());
      return line;
    case mdt_flush:
      return "flush";
    case mdt_stop:
      std::snprintf(line, sizeof line, "stop shutdown=%d", e.shutdown);
      return line;
  }
  return "unknown";
}

CRecordingElement::CRecordingElement(std::string name, FILE* log, std::string dumpPath)
    : name_(std::move(name)), log_(log) {
  // An empty path means no dump. If the file can't be opened, dump_ is null and events are still
  // recorded, just not dumped.
  if (!dumpPath.empty()) dump_ = std::fopen(dumpPath.c_str(), "wb");
}

CRecordingElement::~CRecordingElement() {
  if (dump_) std::fclose(dump_);
}

HRESULT CRecordingElement::SetSource(uint16_t, stream_type_t, uint32_t nCookie, IMediaFilter*) {
  HRESULT hr = setSourceAnswer.load();
  // A refusing answer leaves the cookie and the source flag as they were.
  if (SUCCEEDED(hr)) {
    std::lock_guard g(m_);
    cookie = nCookie;
    sourceSet = true;
  }
  return hr;
}

HRESULT CRecordingElement::UnsetSource() {
  std::lock_guard g(m_);
  sourceSet = false;
  return S_OK;
}

HRESULT CRecordingElement::OnMediaEvent(stream_type_t stype, media_data_type_t mdtype, media_data_t d) {
  RecordedEvent e;
  e.stype = stype;
  e.mdtype = mdtype;
  e.atMs = RillwayTick();
  HRESULT answer = S_OK;
  if (mdtype == mdt_setup) {
    e.action = d.setup.action;
    if (e.action == sa_init_session) {
      e.noAudio = d.setup._u.session.nNoAudioStream;
      e.session = d.setup._u.session.nSyncSessionNo;
      e.initStreamTime = d.setup._u.session.nInitStreamTime;
    } else if (e.action == sa_set_encoding) {
      e.encoding = d.setup._u.encoding.nEncoding;
    } else if (e.action == sa_set_config) {
      e.size = d.setup._u.config.nDataLength;
      auto* p = static_cast<const uint8_t*>(d.setup._u.config.pData);
      // The configuration is kept whole, while a payload below keeps only its first 16 bytes; size
      // still holds the full length.
      if (p) e.bytes.assign(p, p + e.size);
    }
  } else if (mdtype == mdt_write_payload) {
    e.frameType = d.write_payload.type;
    e.flags = d.write_payload.flags;
    if (e.flags & kPayloadAfterDrop) e.droppedBefore = DroppedPicturesOf(d.write_payload.pUserData);
    e.size = d.write_payload.nDataLength;
    e.pts = d.write_payload.nPTS;
    auto* p = static_cast<const uint8_t*>(d.write_payload.pData);
    if (p) e.bytes.assign(p, p + std::min<uint32_t>(e.size, 16));
    answer = payloadAnswer.load();
    // Called before the lock is taken, so the callback may use Events() or Count() without
    // blocking on m_. The payload being delivered is not in the list yet at that point.
    if (onPayload) onPayload();
  } else if (mdtype == mdt_stop) {
    e.shutdown = d.stop.nShutdown;
  }
  std::lock_guard g(m_);
  if (dump_) {
    // Payloads and codec configuration without the 16 padding bytes, as a raw elementary stream.
    if (mdtype == mdt_setup && e.action == sa_set_config && e.size > 16 && stype == st_video) {
      std::fwrite(d.setup._u.config.pData, 1, e.size - 16, dump_);
    } else if (mdtype == mdt_write_payload && e.size > 16 && answer == S_OK) {
      // Written from the caller's buffer, since the event holds only the head. The size check
      // above keeps the unsigned subtraction from wrapping, and a payload answered with anything
      // but S_OK stays out of the dump.
      std::fwrite(d.write_payload.pData, 1, e.size - 16, dump_);
    }
  }
  if (log_) {
    std::fprintf(log_, "[%s] %s\n", name_.c_str(), DescribeEvent(e).c_str());
    std::fflush(log_);
  }
  events_.push_back(std::move(e));
  cv_.notify_all();
  return answer;
}

std::vector<RecordedEvent> CRecordingElement::Events() {
  std::lock_guard g(m_);
  return events_;
}

size_t CRecordingElement::Count(media_data_type_t type) {
  std::lock_guard g(m_);
  size_t n = 0;
  for (auto& e : events_) n += e.mdtype == type;
  return n;
}

// Events already recorded count, as the predicate is tested before any waiting. It runs with m_
// held, so it should look only at the list it is given. On time-out the result is the predicate's
// last value.
bool CRecordingElement::WaitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& pred, int ms) {
  std::unique_lock g(m_);
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return pred(events_); });
}

void CRecordingElement::CloseDump() {
  std::lock_guard g(m_);
  if (dump_) std::fclose(dump_);
  // Keeps the destructor from closing the file again and makes later events skip the dump, while
  // recording goes on.
  dump_ = nullptr;
}

void CRecordingElement::Clear() {
  std::lock_guard g(m_);
  events_.clear();
}

HRESULT CRecordingEventSink::OnChannelEvent(uint16_t channel, eChannelEventType type) {
  std::lock_guard g(m_);
  events_.push_back({type, RillwayTick()});
  if (log_) {
    std::fprintf(log_, "[channel %u] %s\n", unsigned(channel), ChannelEventName(type));
    std::fflush(log_);
  }
  cv_.notify_all();
  return S_OK;
}

std::vector<CRecordingEventSink::Entry> CRecordingEventSink::Events() {
  std::lock_guard g(m_);
  return events_;
}

size_t CRecordingEventSink::Count(eChannelEventType type) {
  std::lock_guard g(m_);
  size_t n = 0;
  for (auto& e : events_) n += e.type == type;
  return n;
}

// The count covers everything recorded so far, not just what arrives during the wait: with one
// such event already in the list, waiting for another takes a count of 2.
bool CRecordingEventSink::WaitFor(eChannelEventType type, size_t count, int ms) {
  std::unique_lock g(m_);
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] {
    size_t n = 0;
    for (auto& e : events_) n += e.type == type;
    return n >= count;
  });
}
