/*
 * Runs one camera connection after another on a single event loop thread and passes the frames to
 * the subscribers. Within a connection each answer triggers the next request: DESCRIBE, a SETUP
 * per sub-session, then PLAY, with a sink made for each set-up stream of a known codec. A sink
 * classifies a frame, gives it a time, copies it into a reused holder, dispatches it and asks for
 * the next. Once a second the context checks the client; EndAttempt takes a dead one out, leaves
 * its closing to a later task and plans the next attempt. Callbacks and tasks run with the main
 * lock held, which guards the client and the settings.
 */
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/Session.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "common/media/media_constants.h"
#include "common/media/media_results.h"
#include "platform/win/trace.h"

// ---------------------------------------------------------------- codec details

std::vector<uint8_t> BuildH264ExtraData(const char* sprop) {
  std::vector<uint8_t> out;
  if (!sprop || !*sprop) return out;
  auto records = rtsp::parseSPropParameterSets(sprop);
  if (records.empty()) return out;
  // 16 zero bytes at the end plus 4 start code bytes per record: records of 10 and 4 bytes give 16
  // + 14 + 18 - 10 = 38 bytes in one allocation.
  size_t total = 16;
  for (auto& r : records) total += r.bytes.size() + 4;
  out.reserve(total);
  for (auto& r : records) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStart, kStart + 4);
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  out.insert(out.end(), 16, 0);
  return out;
}

std::vector<uint8_t> BuildMpeg4ExtraData(const char* config) {
  std::vector<uint8_t> out;
  if (!config || !*config) return out;
  // The bytes go out as the session description gives them, with no start codes put in; only the
  // 16 zero bytes are added, and an unreadable text gives an empty result.
  out = rtsp::parseGeneralConfigStr(config);
  if (out.empty()) return out;
  out.insert(out.end(), 16, 0);
  return out;
}

frame_type_t H264FrameType(const uint8_t* data, unsigned size) {
  if (size < 1) return ft_noidr;
  // The type is in the low five bits of the first byte, so data must begin at the NAL header and
  // not at a start code. 0x65 gives 5, a key frame; 0x67 gives 7, decoder data; 0x41 gives 1, an
  // ordinary frame.
  int nal = data[0] & 0x1F;
  if (nal == 5) return ft_idr;
  if (nal == 7 || nal == 8) return ft_decoder_data;
  return ft_noidr;
}

// 0x67 followed by 77 gives true, 0x67 followed by 66 gives false. Another NAL type or a single
// byte gives false too, which keeps the stricter time rules.
bool H264SpsMayReorder(const uint8_t* sps, size_t size) {
  // NAL header, then profile_idc: 66 is Baseline, the only profile without B-slices.
  return size >= 2 && (sps[0] & 0x1F) == 7 && sps[1] != 66;
}

frame_type_t Mpeg4FrameType(const uint8_t* data, unsigned size) {
  // The VOP coding type follows the VOP start code 00 00 01 B6.
  if (size < 5) return ft_idr;
  // The coding type is in the top two bits and 00 is an intra picture: 0x10 gives a key frame,
  // 0x50 does not.
  return (data[4] & 0xC0) ? ft_noidr : ft_idr;
}

frame_type_t H265FrameType(const uint8_t* data, unsigned size) {
  if (size < 2) return ft_noidr;
  // The type is the six bits after the top bit: 0x26 gives 19, a key frame; 0x40 gives 32, decoder
  // data; 0x02 gives 1, an ordinary frame.
  const int nal = (data[0] >> 1) & 0x3F;
  if (nal >= 16 && nal <= 21) return ft_idr;  // BLA, IDR and CRA pictures
  if (nal >= 32 && nal <= 34) return ft_decoder_data;  // VPS, SPS, PPS
  return ft_noidr;
}

std::vector<uint8_t> BuildH265ExtraData(const char* vps, const char* sps, const char* pps) {
  std::vector<uint8_t> out;
  // The order VPS, SPS, PPS is kept in the output. A set that is missing is skipped, and one text
  // may hold several records, each with its own start code.
  for (const char* sets : {vps, sps, pps}) {
    if (!sets || !*sets) continue;
    for (auto& r : rtsp::parseSPropParameterSets(sets)) {
      static const uint8_t kStart[4] = {0, 0, 0, 1};
      out.insert(out.end(), kStart, kStart + 4);
      out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    }
  }
  if (!out.empty()) out.insert(out.end(), 16, 0);
  return out;
}

bool SinkKindFor(const char* medium, const char* codec, stream_type_t* type, uint32_t* encoding, bool* recordOnly) {
  struct Row {
    const char* medium;
    const char* codec;
    stream_type_t type;
    uint32_t encoding;
    bool recordOnly;
  };
  static const Row kRows[] = {
      {"video", "H264", st_video, kEncodingH264, false},
      {"video", "MP4V-ES", st_video, kEncodingMpeg4, false},
      {"video", "JPEG", st_video, kEncodingMjpeg, false},
      {"audio", "MPEG4-GENERIC", st_audio, kEncodingAac, false},
      {"audio", "PCMU", st_audio, kEncodingUlaw, false},
      {"audio", "PCMA", st_audio, kEncodingAlaw, false},
      {"application", "VND.ONVIF.METADATA", st_other, kEncodingOnvifMetadata, false},
      {"video", "H265", st_video, kEncodingH265, false},
  };
  for (auto& r : kRows) {
    // Names are compared with their case, so "H264" matches and "h264" does not. Without a match
    // the output values stay untouched.
    if (std::strcmp(r.medium, medium) == 0 && std::strcmp(r.codec, codec) == 0) {
      // A caller that passes no recordOnly could not learn that the stream is not to be shown, so
      // for it such a codec counts as unknown.
      if (r.recordOnly && !recordOnly) return false;
      *type = r.type;
      *encoding = r.encoding;
      if (recordOnly) *recordOnly = r.recordOnly;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- sinks

namespace {

class CH264StreamSink : public CSubscriptionSink {
 public:
  using CSubscriptionSink::CSubscriptionSink;

 protected:
  void ClassifyFrame(const uint8_t* data, unsigned size) override {
    frameType_ = H264FrameType(data, size);
    // A parameter set in the stream replaces what the session description said. ProcessFrame
    // classifies before it asks for the time, so the new rule holds for this very frame.
    if (size >= 1 && (data[0] & 0x1F) == 7) timestamps.reorders = H264SpsMayReorder(data, size);
    startCoded_ = true;
  }
  std::shared_ptr<CStreamSetup> MakeSetup() override {
    auto s = std::make_shared<CStreamSetup>(memory_, CStreamSetup::kExtraData, streamType_, encoding_);
    const char* sprop = subsession_.fmtp_spropparametersets();
    s->extraData = BuildH264ExtraData(sprop);
    // Sets the reordering rule before the first frame arrives; with several SPS records the last
    // one decides. Without the attribute the rule waits for an SPS in the stream.
    if (sprop)
      for (auto& r : rtsp::parseSPropParameterSets(sprop))
        if (!r.bytes.empty() && (r.bytes[0] & 0x1F) == 7)
          timestamps.reorders = H264SpsMayReorder(r.bytes.data(), r.bytes.size());
    return s;
  }
};

class CMPEG4StreamSink : public CSubscriptionSink {
 public:
  using CSubscriptionSink::CSubscriptionSink;

 protected:
  // startCoded_ stays false: these frames bring their own start codes, and ProcessFrame must not
  // put another in front.
  void ClassifyFrame(const uint8_t* data, unsigned size) override { frameType_ = Mpeg4FrameType(data, size); }
  std::shared_ptr<CStreamSetup> MakeSetup() override {
    auto s = std::make_shared<CStreamSetup>(memory_, CStreamSetup::kExtraData, streamType_, encoding_);
    s->extraData = BuildMpeg4ExtraData(subsession_.fmtp_config());
    return s;
  }
};

// H.265: each frame a start code and one NAL unit, shown and recorded like H.264.
class CH265StreamSink : public CSubscriptionSink {
 public:
  CH265StreamSink(CRTSPContext& context, rtsp::MediaSubsession& s, uint64_t* activity, stream_type_t type,
                  uint32_t encoding)
      : CSubscriptionSink(context, s, activity, type, encoding) {
    // Cameras may send pictures ahead of those shown before them; the recorder orders them.
    timestamps.reorders = true;
  }

 protected:
  void ClassifyFrame(const uint8_t* data, unsigned size) override {
    frameType_ = H265FrameType(data, size);
    startCoded_ = true;
  }
  std::shared_ptr<CStreamSetup> MakeSetup() override {
    auto s = std::make_shared<CStreamSetup>(memory_, CStreamSetup::kExtraData, streamType_, encoding_);
    s->extraData = BuildH265ExtraData(subsession_.attrVal_str("sprop-vps"), subsession_.attrVal_str("sprop-sps"),
                                      subsession_.attrVal_str("sprop-pps"));
    return s;
  }
};

class CMJPEGStreamSink : public CSubscriptionSink {
 public:
  using CSubscriptionSink::CSubscriptionSink;

 protected:
  // Every JPEG picture decodes by itself, so each one counts as a key frame.
  void ClassifyFrame(const uint8_t*, unsigned) override { frameType_ = ft_idr; }
};

class CAACStreamSink : public CSubscriptionSink {
 public:
  using CSubscriptionSink::CSubscriptionSink;

 protected:
  void ClassifyFrame(const uint8_t*, unsigned) override { frameType_ = ft_audio; }
  std::shared_ptr<CStreamSetup> MakeSetup() override {
    auto s = std::make_shared<CStreamSetup>(memory_, CStreamSetup::kAac, streamType_, encoding_);
    // Rate and channel count come from the session description. The copy below takes 24 bytes, so
    // audioBlock must hold at least six 32-bit values.
    uint32_t block[6] = {1, subsession_.rtpTimestampFrequency(), subsession_.numChannels(), 0, 1024, 1024};
    std::memcpy(s->audioBlock, block, sizeof block);
    return s;
  }
};

class CAudioStreamSink : public CSubscriptionSink {
 public:
  using CSubscriptionSink::CSubscriptionSink;

 protected:
  void ClassifyFrame(const uint8_t*, unsigned) override { frameType_ = ft_audio; }
  // One byte is one sample at 8000 per second, that is 125 us: 160 bytes give 20000 us. OnFrame
  // uses it as the expected distance to the next frame.
  void AfterFrame(unsigned size) override { audioDuration_ = int64_t(size) * 1000 / 8; }
  std::shared_ptr<CStreamSetup> MakeSetup() override {
    auto s = std::make_shared<CStreamSetup>(memory_, CStreamSetup::kG711, streamType_, encoding_);
    uint32_t block[6] = {1, subsession_.rtpTimestampFrequency(), subsession_.numChannels(), 8, 2048, 2048};
    std::memcpy(s->audioBlock, block, sizeof block);
    return s;
  }
};

}  // namespace

CSubscriptionSink* CSubscriptionSink::Create(CRTSPContext& context, rtsp::MediaSubsession& s, uint64_t* activity) {
  std::string medium = s.mediumName(), codec = s.codecName();
  rtsp::UsageEnvironment& env = s.parentSession().envir();
  stream_type_t type;
  uint32_t encoding;
  bool recordOnly = false;
  if (!SinkKindFor(medium.c_str(), codec.c_str(), &type, &encoding, &recordOnly)) {
    if (medium != "video" && medium != "audio" && medium != "application") {
      env << "Cannot handle medium type: " << medium.c_str();
    } else if (medium == "application") {
      env << "Cannot handle application: " << codec.c_str();
    } else {
      if (medium == "video") env << "Cannot handle codec: \n" << codec.c_str();
      // A picture that stays black or sound that stays silent must say why.
      TRELO_TRACE(kRwWarn, "[Ch#%02u][%s] Codec not supported: %.64s; the stream is neither shown nor recorded.\n",
              unsigned(context.settings.channelId), medium == "video" ? "Video" : "Audio", codec.c_str());
    }
    return nullptr;
  }
  if (recordOnly) {
    env << "Cannot handle codec: \n" << codec.c_str();
    TRELO_TRACE(kRwWarn, "[Ch#%02u][%s] Codec not supported: %.64s; the stream is recorded, not shown.\n",
            unsigned(context.settings.channelId), StreamTypeName(type), codec.c_str());
  }
  CSubscriptionSink* sink = nullptr;
  if (codec == "H265") sink = new CH265StreamSink(context, s, activity, type, encoding);
  else if (codec == "H264") sink = new CH264StreamSink(context, s, activity, type, encoding);
  else if (codec == "MP4V-ES") sink = new CMPEG4StreamSink(context, s, activity, type, encoding);
  else if (codec == "JPEG") sink = new CMJPEGStreamSink(context, s, activity, type, encoding);
  else if (codec == "MPEG4-GENERIC") sink = new CAACStreamSink(context, s, activity, type, encoding);
  else if (codec == "PCMU" || codec == "PCMA") sink = new CAudioStreamSink(context, s, activity, type, encoding);
  else sink = new CSubscriptionSink(context, s, activity, type, encoding);
  sink->recordOnly_ = recordOnly;
  // Called here and not in the constructor, because a virtual call from the base constructor would
  // not reach the codec's own MakeSetup. out_ shares the result, so a frame does not need a set-up
  // of its own.
  sink->setup_ = sink->MakeSetup();
  sink->out_.setup = sink->setup_;
  sink->out_.streamType = sink->streamType_;
  sink->out_.recordOnly = sink->recordOnly_;
  return sink;
}

CSubscriptionSink::CSubscriptionSink(CRTSPContext& context, rtsp::MediaSubsession& s, uint64_t* activity,
                                     stream_type_t type, uint32_t encoding)
    : rtsp::MediaSink(s.parentSession().envir()),
      memory_(context.memory),
      settings_(&context.settings),
      subscribers_(&context.subscribers),
      subsession_(s),
      activity_(activity),
      streamType_(type),
      encoding_(encoding),
      receiveBuffer_(new uint8_t[kInitialReceiveBuffer]),
      receiveCapacity_(kInitialReceiveBuffer),
      out_(memory_) {
  // The sink's own reference, given back in the destructor, keeps the manager alive even when
  // Initialize replaces the context's.
  if (memory_) memory_->AddRef();
  // 25 frames per second give 40000 us. The interval feeds only the traces about late and uneven
  // frames; it never drops one.
  if (s.videoFPS() > 0) {
    frameInterval_ = int64_t(1000000.0 / s.videoFPS());
  } else if (type == st_video) {
    frameInterval_ = 33333;
    TRELO_TRACE(kRwTrace, "Video frame rate not available; assume frame rate = 30.\n");
  }
}

CSubscriptionSink::~CSubscriptionSink() {
  // The source still holds callbacks with this sink's pointer; they are taken back before the
  // members go.
  stopPlaying();
  // The set-up was made with memory_, so the sink lets go of it before it gives up its reference
  // on the manager.
  setup_.reset();
  if (memory_) memory_->Release();
}

std::shared_ptr<CStreamSetup> CSubscriptionSink::MakeSetup() {
  return std::make_shared<CStreamSetup>(memory_, CStreamSetup::kPlain, streamType_, encoding_);
}

unsigned CSubscriptionSink::timestampFrequency() const { return subsession_.rtpTimestampFrequency(); }

bool CSubscriptionSink::continuePlaying() {
  if (!fSource) return false;
  // Each frame is copied into a block of its own for the subscribers at once: the library's copy
  // into the receive buffer before that would be one copy of every picture too many.
  fSource->setFrameViews(true);
  fSource->setBufferGrowth(&CSubscriptionSink::GrowReceiveBuffer, this);
  // Asks for a single frame. AfterGettingFrame leads to OnFrame, which calls here again, and that
  // keeps the stream going.
  return fSource->getNextFrame(receiveBuffer_.get(), receiveCapacity_, &CSubscriptionSink::AfterGettingFrame, this,
                               &rtsp::MediaSink::onSourceClosure, this);
}

// The size is the larger of the need and twice the capacity, the doubling cut at
// kMaxReceiveBuffer. From 100 KB, a need of 120 KB gives 200 KB and a need of 250 KB gives 250 KB,
// as long as the maximum is not reached.
unsigned char* CSubscriptionSink::GrowReceiveBuffer(void* self, unsigned needed, unsigned* newSize) {
  auto* sink = static_cast<CSubscriptionSink*>(self);
  if (needed > kMaxReceiveBuffer) return nullptr;
  // Doubling keeps a stream whose key frames grow step by step from reallocating at each.
  unsigned size = std::max(needed, std::min(kMaxReceiveBuffer, sink->receiveCapacity_ * 2));
  uint8_t* grown = new (std::nothrow) uint8_t[size];
  // The old buffer and its capacity stay valid when no memory is left.
  if (!grown) return nullptr;
  sink->receiveBuffer_.reset(grown);
  sink->receiveCapacity_ = size;
  *newSize = size;
  return grown;
}

void CSubscriptionSink::ReportFramesTooLarge() {
  auto* rtp = subsession_.rtpSource();
  uint64_t tooLarge = rtp ? rtp->framesTooLarge() : 0;
  // The library counts from the start of the stream, so only the growth is reported: 5 seen and 7
  // now trace 2 frames.
  if (tooLarge == tooLargeSeen_) return;
  TRELO_TRACE(
      kRwWarn,
      "[Ch#%02u][%s] %llu frame(s) larger than %u bytes dropped; the picture is lost until the next key frame.\n",
      unsigned(settings_->channelId), StreamTypeName(streamType_),
      static_cast<unsigned long long>(tooLarge - tooLargeSeen_), kMaxReceiveBuffer);
  tooLargeSeen_ = tooLarge;
}

void CSubscriptionSink::AfterGettingFrame(void* self, unsigned size, unsigned truncated, timeval pts, unsigned) {
  static_cast<CSubscriptionSink*>(self)->OnFrame(size, truncated, pts);
}

void CSubscriptionSink::OnFrame(unsigned size, unsigned truncated, timeval pts) {
  int64_t expected = streamType_ == st_video ? frameInterval_ : streamType_ == st_audio ? audioDuration_ : 0;
  uint64_t now = RillwayTick();
  // Both sides are in seconds: milliseconds over 1000 against microseconds over 1e6 plus the
  // margin. The first frame has no earlier arrival and is skipped.
  if (lastArrival_ > 0 && expected > 0 &&
      double(now - lastArrival_) / 1000.0 > double(expected) / 1e6 + kLateMargin) {
    TRELO_TRACE(kRwTrace,
                "[Ch#%02u][%s] Frame from camera arrives late; time interval from last arriving frame = %.0f ms.\n",
                unsigned(settings_->channelId), StreamTypeName(streamType_), double(now - lastArrival_));
  }
  lastArrival_ = now;
  // Points to the client's lastFrame. It is written before any frame is discarded, so a stream
  // that waits for synchronization still counts as alive.
  if (activity_) *activity_ = now;
  ReportFramesTooLarge();
  rtsp::RTPSource* rtp = subsession_.rtpSource();
  // Before the first RTCP sender report the library bases its times on the local clock, so sound
  // and picture do not share the camera's time yet.
  if (settings_->waitForAVSync && rtp && !rtp->hasBeenSynchronizedUsingRTCP()) {
    TRELO_TRACE(kRwTrace, "[Ch#%02u][%s] Waiting for time stamp to synchronize; discarding frame.\n",
                unsigned(settings_->channelId), StreamTypeName(streamType_));
  } else if (settings_->restartRequested) {
    TRELO_TRACE(kRwTrace, "[Ch#%02u][%s] Preparing to restart connection; discarding frame.\n",
                unsigned(settings_->channelId), StreamTypeName(streamType_));
  } else {
    // With frame views the bytes lie where the source holds them and not in the receive buffer, so
    // the source is asked for their place.
    ProcessFrame(fSource ? fSource->frameBytes() : receiveBuffer_.get(), size, truncated, pts);
  }
  // Needed for discarded frames as well, or the source would deliver nothing more. It comes last
  // because the bytes of this frame must be used up before the next one is asked for.
  continuePlaying();
}

void CSubscriptionSink::ProcessFrame(const uint8_t* bytes, unsigned size, unsigned truncated, timeval pts) {
  if (truncated) {
    // A cut picture decodes as garbage and a cut sound as noise: it goes, and the operator learns of it.
    TRELO_TRACE(kRwWarn, "[Ch#%02u][%s] Frame truncated: Frame Size = %u, Truncated Bytes = %u; frame dropped.\n",
                unsigned(settings_->channelId), StreamTypeName(streamType_), size + truncated, truncated);
    // The flag belongs to one frame and is set by ClassifyFrame, so both ways out of this method
    // clear it.
    startCoded_ = false;
    return;
  }
  // Must come before the time is computed: Update needs the frame type, and for H.264 the
  // reordering rule may change here.
  ClassifyFrame(bytes, size);
  rtsp::RTPSource* rtp = subsession_.rtpSource();
  int64_t expected = streamType_ == st_video ? frameInterval_ : streamType_ == st_audio ? audioDuration_ : 0;
  // A leap sets restartRequested. OnFrame then discards what follows, and CheckConnection ends the
  // attempt at its next round.
  uint64_t ms = timestamps.Update(pts.tv_sec, pts.tv_usec, rtp ? rtp->curPacketRTPTimestamp() : 0, frameType_,
                                  expected, &settings_->restartRequested, settings_->channelId,
                                  StreamTypeName(streamType_));
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  if (ms != 0) {
    // One holder serves every frame of the stream: it keeps its reference on the memory manager
    // and the set-up, so a frame costs its block alone. The block goes back once the subscribers
    // took theirs.
    if (out_.Fill(kStartCode, startCoded_ ? sizeof kStartCode : 0, bytes, size, kPadding)) {
      out_.pts = int64_t(ms);
      out_.frameType = frameType_;
      out_.sessionNumber = settings_->sessionNumber;
      out_.endsAccessUnit = rtp && rtp->curFrameEndsAccessUnit();
      subscribers_->Dispatch(out_);
      out_.ReleaseData();
    } else {
      TRELO_TRACE(kRwTrace, "Memory pool allocation failed: COuputFrame::COuputFrame()\n");
    }
  }
  startCoded_ = false;
  // Runs for a frame that was dropped for its time as well, so the expected sound interval follows
  // the frame that arrived last.
  AfterFrame(size);
}

// ---------------------------------------------------------------- session client

namespace {
// How an answer's failure ends an attempt: the library's negative system errors, or RTSP's status.
AttemptEnd FailureOf(int code) {
  // Only this case leads the reconnection plan to the alternate port. Other negative codes mean no
  // connection, and a positive one such as 404 means the camera answered.
  if (code == -ECONNREFUSED) return AttemptEnd::kRefused;
  return code < 0 ? AttemptEnd::kUnreachable : AttemptEnd::kRtspError;
}

const char* AttemptEndName(AttemptEnd e) {
  switch (e) {
    case AttemptEnd::kRefused: return "connection refused";
    case AttemptEnd::kUnreachable: return "camera unreachable";
    case AttemptEnd::kRtspError: return "camera answered an error";
    case AttemptEnd::kNoAnswer: return "no answer";
    case AttemptEnd::kNoData: return "no frames";
    case AttemptEnd::kUdpSilent: return "no RTP packet over UDP";
    case AttemptEnd::kLost: return "connection lost";
    case AttemptEnd::kAuthFailed: return "authentication failed";
  }
  return "";
}

bool IsPrivateIPv4(const std::string& host) {
  in_addr a{};
  // A host name is not a dotted address and gives false; OnDescribe then looks at the address it
  // connected to.
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  uint32_t v = ntohl(a.s_addr);
  // In host order the first number of the address is the top byte, so the three private IPv4
  // ranges show in the top 16, 12 and 8 bits.
  return (v >> 16) == 0xC0A8 || (v >> 20) == 0xAC1 || (v >> 24) == 10;
}

// A SETUP over UDP refused for its transport: 461 Unsupported Transport, a camera that answers only
// with TCP, or another refusal whose reason names the transport.
bool RefusesUdp(int code, const char* text) {
  if (code == 461 || code == -EPROTONOSUPPORT) return true;
  // Codes below 400 are no refusal by the camera. 400 with "Unsupported Transport" gives true in
  // any letter case, 404 with "Not Found" gives false.
  if (code < 400 || !text) return false;
  std::string reason(text);
  for (char& ch : reason) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return reason.find("transport") != std::string::npos;
}
}  // namespace

CSessionClient* CSessionClient::Create(CRTSPContext& context, const rtsp::Authenticator* credentials) {
  return new CSessionClient(context, context.settings.UrlForAttempt(), credentials);
}

CSessionClient::CSessionClient(CRTSPContext& context, const std::string& url, const rtsp::Authenticator* credentials)
    : rtsp::RTSPClient(*context.environment, url.c_str(), 0, context.programName.c_str(), 0, -1),
      context_(context),
      urlInUse_(url) {
  timeout = context.settings.connectionTimeout.load();
  // Set at creation, so that the silence is measured from here and not from tick 0 while no answer
  // has come.
  lastActivity = RillwayTick();
  created_ = lastActivity;
  usedAlternate = context.settings.useAlternate;
  rtsp::RtspUrl parsed;
  if (rtsp::parseRTSPURL(url.c_str(), parsed)) serverHost_ = parsed.host;
  TRELO_TRACE(kRwTrace, "Try to connect to: [TYPE=%s],[URL=%s]\n", context.settings.TransportName(),
              TraceUrl(url).c_str());
  // The client's own copy, because Authenticate may replace the context's pair while requests of
  // this client still use theirs.
  if (credentials) credentials_ = std::make_unique<rtsp::Authenticator>(*credentials);
}

void CSessionClient::SendDescribe() { sendDescribeCommand(&CSessionClient::OnDescribe, credentials_.get()); }

void CSessionClient::OnDescribe(rtsp::RTSPClient* c, int code, char* text) {
  auto* self = static_cast<CSessionClient*>(c);
  CRTSPContext& ctx = self->context_;
  if (code != 0) {
    TRELO_TRACE(kRwTrace, "[Ch#%02u] Failed to receive SDP description: %.260s\n",
             unsigned(ctx.settings.channelId), text ? text : "");
    if (code == 401) {
      // Tried again once the time-out passed, with what Authenticate gave meanwhile: a camera that
      // locks out wrong passwords is not asked again and again.
      self->authFailed_ = true;
      // The client stays in place without a further request. CheckConnection ends it once it is
      // stale, and authFailed_ makes StaleReason say why.
      ctx.SendChannelEvent(NeedAuthentication);
      return;
    }
    ctx.EndAttempt(self, FailureOf(code));
    return;
  }
  // From here on a silent attempt no longer counts as unanswered but as one without data.
  self->described_ = true;
  if (self->redirectsFollowed() > 0)
    TRELO_TRACE(kRwTrace, "[Ch#%02u] The camera redirected the stream to %s\n", unsigned(ctx.settings.channelId),
                TraceUrl(self->url()).c_str());
  // Marks left by the previous connection are taken back; OnPlay sets them again when this one
  // lacks sound or video.
  ctx.subscribers.SetNoAudio(false);
  ctx.subscribers.SetNoVideo(false);
  self->lastActivity = RillwayTick();
  // The decision replaces DecidedByIP in the settings, so it is made once and later attempts
  // follow it.
  if (ctx.settings.connectionType == DecidedByIP) {
    std::string host = self->serverHost_;
    if (!IsPrivateIPv4(host)) {
      // The URL holds a name or a public address, so the address actually connected to counts: a
      // name that leads to a private address gives UDP.
      const sockaddr_storage& a = self->serverAddress();
      if (a.ss_family == AF_INET) {
        char buf[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
        host = buf;
      }
    }
    const bool isPrivate = IsPrivateIPv4(host);
    ctx.settings.connectionType = isPrivate ? UsingUDP : UsingTCP;
    if (!ctx.settings.udpGaveWay)
      ctx.settings.transportWhy = "the camera's address " + host + (isPrivate ? " is private" : " is not private");
  }
  self->SetupSession(text);
}

void CSessionClient::SetupSession(const char* sdp) {
  mediaSession_ = rtsp::MediaSession::createNew(envir(), sdp);
  // No request follows after this return, nor after the one below, so it is left to
  // CheckConnection to end the attempt.
  if (!mediaSession_) {
    envir() << "Failed to create MediaSession from SDP Description: " << (sdp ? sdp : "");
    return;
  }
  if (!mediaSession_->hasSubsessions()) {
    envir() << "This session has no sub-session.\n";
    return;
  }
  iterator_ = std::make_unique<rtsp::MediaSubsessionIterator>(*mediaSession_);
  SetupNextSubsession();
}

// One SETUP is under way at a time: this sends it and returns, OnSetup calls here again, and when
// the list is used up PLAY goes out for the whole session.
void CSessionClient::SetupNextSubsession() {
  while (true) {
    current_ = iterator_ ? iterator_->next() : nullptr;
    if (!iterator_) TRELO_TRACE(trace::kInfo, "No SubSession iterator.");
    if (!current_) break;
    if (!current_->initiate()) {
      TRELO_TRACE(trace::kInfo, "Failed to initiate media subsession.");
      current_ = nullptr;
      break;
    }
    // The transport is chosen at the first stream and holds for the whole client, even if settings
    // change meanwhile. Only a refusal of UDP moves it to TCP.
    if (!transportSaid_) {
      transportSaid_ = true;
      tcp_ = context_.settings.UseTcp();
      TRELO_TRACE(kRwTrace, "[Ch#%02u] RTP over %s: %s.\n", unsigned(context_.settings.channelId),
                  tcp_ ? "the RTSP connection (TCP)" : "UDP", context_.settings.TransportWhy().c_str());
    }
    sendSetupCommand(*current_, &CSessionClient::OnSetup, false, tcp_ || context_.settings.UseTcp(), false,
                     credentials_.get());
    return;
  }
  // A description with an absolute start time is played by that clock, with the end left open if
  // none is given. Otherwise play starts at 0.0, and -1.0 means no end.
  if (mediaSession_->absStartTime()[0])
    sendPlayCommand(*mediaSession_, &CSessionClient::OnPlay, mediaSession_->absStartTime(),
                    mediaSession_->absEndTime()[0] ? mediaSession_->absEndTime() : nullptr, 1.0f, credentials_.get());
  else
    sendPlayCommand(*mediaSession_, &CSessionClient::OnPlay, 0.0, -1.0, 1.0f, credentials_.get());
}

void CSessionClient::OnSetup(rtsp::RTSPClient* c, int code, char* text) {
  auto* self = static_cast<CSessionClient*>(c);
  rtsp::MediaSubsession* s = self->current_;
  // The test for TCP lets this happen once per stream: if the second request is refused as well,
  // it falls through to the error below instead of asking forever.
  if (code != 0 && s && !s->streamUsingTCP() && RefusesUdp(code, text)) {
    // The same attempt asks again for the stream over the RTSP connection, and so do the streams after it.
    self->context_.settings.GiveWayToTcp("the camera refused RTP over UDP (" + std::to_string(code) + " " +
                                         std::string(text ? text : "").substr(0, 120) + ")");
    self->tcp_ = true;
    self->sendSetupCommand(*s, &CSessionClient::OnSetup, false, true, false, self->credentials_.get());
    return;
  }
  // A stream that cannot be set up is traced and passed over; the others still get their SETUP and
  // play.
  if (code != 0 || !s) {
    std::string t = std::string("\n================================================\nError: ") +
                    "Failed to setup media sub-session: " + (text ? text : "") +
                    "================================================\n\n";
    TRELO_TRACE(trace::kInfo, "%s", t.c_str());
  } else {
    self->lastActivity = RillwayTick();
    self->envir() << "Setup SubSession: " << s->mediumName() << "/" << s->codecName() << ", Port: "
                  << unsigned(s->clientPortNum()) << " - " << unsigned(s->clientPortNum() + 1) << "\n";
    self->CreateSink(*s);
    if (!s->sink)
      TRELO_TRACE(trace::kInfo,
                  "\n================================================\nError: Cannot create stream sink.\n"
                  "================================================\n\n");
    // The handler finds its client through miscPtr, which CreateSink sets only together with a
    // sink. A BYE for a stream without one ends in OnBye's null check.
    if (s->rtcpInstance()) s->rtcpInstance()->setByeHandler(&CSessionClient::OnBye, s, true);
  }
  self->SetupNextSubsession();
}

void CSessionClient::CreateSink(rtsp::MediaSubsession& s) {
  const bool audio = std::strcmp(s.mediumName(), "audio") == 0;
  if (audio) hasAudio_ = true;
  // The sinks of the client share lastFrame and write their arrivals there. CloseSession closes
  // them before the client goes, so the pointer does not outlive its target.
  CSubscriptionSink* sink = CSubscriptionSink::Create(context_, s, &lastFrame);
  if (!sink) {
    if (audio || std::strcmp(s.mediumName(), "video") == 0)
      unsupported_.push_back({audio ? st_audio : st_video, s.codecName()});
    return;
  }
  // Recorded but not shown: the windows are told all the same.
  if (sink->recordOnly()) unsupported_.push_back({sink->streamType(), s.codecName()});
  envir() << "\nStream Sink created.\n";
  sinks.push_back(sink);
  s.sink = sink;
  // The way back from the library's callbacks, which are given only the sub-session. It is set
  // before playing starts, and CloseSession clears it.
  s.miscPtr = this;
  if (s.readSource()) sink->startPlaying(*s.readSource(), &CSessionClient::OnAfterPlaying, &s);
}

void CSessionClient::OnPlay(rtsp::RTSPClient* c, int code, char*) {
  auto* self = static_cast<CSessionClient*>(c);
  CRTSPContext& ctx = self->context_;
  if (code != 0) {
    self->envir() << "Failed to play SubSession.\n";
    ctx.EndAttempt(self, FailureOf(code));
    return;
  }
  self->lastActivity = RillwayTick();
  // Starts the clock for UdpSilent and allows probes; both do nothing while this is 0.
  self->playedAt_ = self->lastActivity;
  ctx.plan.Connected();
  self->envir() << TraceUrl(self->urlInUse_).c_str() << " - SubSession playing started\n";
  ctx.subscribers.SetNoAudio(!self->hasAudio_);
  // Without video the recorder starts on the sound.
  bool video = false;
  for (CSubscriptionSink* sink : self->sinks) video = video || sink->streamType() == st_video;
  ctx.subscribers.SetNoVideo(!video);
  if (!self->playing) {
    self->playing = true;
    // Each connection that plays gets the next number, and its frames carry it. Starting from 255
    // the first one is 0, and after 255 it wraps to 0 again.
    ctx.settings.sessionNumber = uint8_t(ctx.settings.sessionNumber + 1);
    self->playingEvent->Set();
    ctx.SendChannelEvent(ChannelConnected);
    // Connected, but a stream the client cannot show: the windows say why it stays black or silent.
    for (const Unsupported& u : self->unsupported_)
      ctx.SendChannelEvent(u.type == st_video ? VideoCodecNotSupported : AudioCodecNotSupported);
  }
}

// A stream that is shown goes before an unsupported one of the same type, so a camera with one
// playable and one unknown video stream reports StreamPlaying. The codec name is empty for
// StreamAbsent.
eStreamState CSessionClient::StreamState(stream_type_t type, std::string* codec) const {
  codec->clear();
  for (CSubscriptionSink* sink : sinks) {
    if (sink->streamType() == type && !sink->recordOnly()) {
      *codec = sink->codecName();
      return StreamPlaying;
    }
  }
  for (const Unsupported& u : unsupported_) {
    if (u.type == type) {
      *codec = u.codec;
      return StreamCodecNotSupported;
    }
  }
  return StreamAbsent;
}

AttemptEnd CSessionClient::StaleReason() const {
  // Asked first, because a 401 leaves described_ false and would otherwise be taken for no answer.
  if (authFailed_) return AttemptEnd::kAuthFailed;
  if (!described_) return AttemptEnd::kNoAnswer;
  if (lastFrame != 0) return AttemptEnd::kLost;
  return AttemptEnd::kNoData;
}

bool CSessionClient::UdpSilent(uint64_t now) const {
  // Leaves out attempts over TCP, those without a session or an accepted PLAY, and those where
  // kUdpSilentMs has not passed since PLAY.
  if (tcp_ || !mediaSession_ || playedAt_ == 0 || now - playedAt_ < kUdpSilentMs) return false;
  bool overUdp = false;
  for (auto& sp : mediaSession_->subsessions()) {
    const rtsp::MediaSubsession& s = *sp;
    // Streams without a receiver, over TCP or never accepted by the camera say nothing about UDP.
    // If only such streams exist the answer is false.
    if (!s.rtpSource() || s.streamUsingTCP() || !*s.sessionId()) continue;
    // One packet on one stream is enough to show that datagrams pass, even if the other streams
    // stay silent.
    if (s.rtpSource()->stats().received > 0) return false;
    overUdp = true;
  }
  return overUdp;
}

void CSessionClient::ProbeWhenSilent(uint64_t now) {
  if (!mediaSession_ || playedAt_ == 0 || probePending_) return;
  // The second test spaces the probes: a camera that answers them but sends no frames is asked at
  // most once per kProbeAfterMs. probePending_ keeps a second probe from going out before the
  // first is answered.
  if (now - LastSignOfLife() < kProbeAfterMs || now - lastProbe_ < kProbeAfterMs) return;
  probePending_ = true;
  lastProbe_ = now;
  sendGetParameterCommand(*mediaSession_, &CSessionClient::OnProbe, "", credentials_.get());
}

void CSessionClient::OnProbe(rtsp::RTSPClient* c, int code, char* text) {
  auto* self = static_cast<CSessionClient*>(c);
  self->probePending_ = false;
  // Answered: the session lives (a camera that does not know the request says so in its own way).
  // 454: the camera no longer knows the session; no connection: it is gone or restarting.
  if (code == 0 || (code > 0 && code != 454)) return;
  TRELO_TRACE(kRwTrace, "[Ch#%02u] The camera no longer serves the session: %.260s\n", unsigned(self->context_.settings.channelId),
           text ? text : "");
  self->context_.EndAttempt(self, AttemptEnd::kLost);
}

void CSessionClient::OnBye(void* subsession) {
  auto* s = static_cast<rtsp::MediaSubsession*>(subsession);
  auto* self = static_cast<CSessionClient*>(s->miscPtr);
  if (!self) return;
  self->lastActivity = RillwayTick();
  self->envir() << "Received BYE command; ending session...\n";
  // A BYE ends the stream in the same way as a closed source.
  OnAfterPlaying(subsession);
}

void CSessionClient::EndPlaying(bool deliverQueued) {
  // Makes repeated calls harmless: EndAttempt, Teardown and OnAfterPlaying may all come here, yet
  // ChannelDisconnected goes out once for each ChannelConnected.
  if (!playing) return;
  context_.SendChannelEvent(ChannelDisconnected);
  playing = false;
  playingEvent->Reset();
  context_.subscribers.StopAll(deliverQueued);
}

void CSessionClient::OnAfterPlaying(void* subsession) {
  auto* s = static_cast<rtsp::MediaSubsession*>(subsession);
  auto* self = static_cast<CSessionClient*>(s->miscPtr);
  if (!self) return;
  // The first stream that ends takes the whole client out of the playing state; for those after it
  // only the sink is left to close.
  self->EndPlaying(true);
  if (auto* sink = static_cast<CSubscriptionSink*>(s->sink)) {
    // The pointer leaves the list and the sub-session before the sink is destroyed, so no query
    // walks over it and CloseSession does not close it twice.
    std::erase(self->sinks, sink);
    s->sink = nullptr;
    rtsp::Medium::close(sink);
  }
}

void CSessionClient::CloseSession(bool sendTeardown) {
  if (!mediaSession_) return;
  bool active = false;
  for (auto& sp : mediaSession_->subsessions()) {
    rtsp::MediaSubsession* s = sp.get();
    // Taken away before the sinks and miscPtr go, so a late BYE cannot reach a half-closed
    // session.
    if (s->rtcpInstance()) s->rtcpInstance()->unsetByeHandler();
    if (s->sink) {
      active = true;
      rtsp::Medium::close(s->sink);
      s->sink = nullptr;
    }
    s->miscPtr = nullptr;
  }
  sinks.clear();
  // Sent while the session still exists, because the request is built from it, and without a
  // handler, so no answer is waited for. If every sink was closed before, no TEARDOWN goes out.
  if (active && sendTeardown) sendTeardownCommand(*mediaSession_, nullptr, credentials_.get());
  // The iterator refers to the session and therefore goes before it.
  iterator_.reset();
  rtsp::Medium::close(mediaSession_);
  mediaSession_ = nullptr;
}

void CSessionClient::Teardown() {
  EndPlaying();
  CloseSession(true);
  // Destroys this object, so nothing may use a member after it.
  rtsp::Medium::close(this);
}

void CSessionClient::CloseQuietly() {
  // Used on the loop's way out: no TEARDOWN is sent, and no ChannelDisconnected goes out.
  CloseSession(false);
  rtsp::Medium::close(this);
}

// ---------------------------------------------------------------- event loop

void SynchronizedTaskScheduler::doEventLoop(char volatile* watch) {
  while (!__atomic_load_n(const_cast<char*>(watch), __ATOMIC_ACQUIRE)) {
    // Callers that announced themselves get their turn before the loop takes the lock again. After
    // a time-out the loop goes on all the same, so a slow caller cannot keep it here.
    if (!context_.announcement.WaitIdle(1)) TRELO_TRACE(kRwTrace, "Task Blocker has timed out.\n");
    // Held for a single step. Socket callbacks and delayed tasks run inside SingleStep, which is
    // why they may use the client and the settings without locking.
    std::lock_guard g(context_.mainLock);
    SingleStep();
  }
}

CRTSPContext::CRTSPContext() {
  scheduler = std::make_unique<SynchronizedTaskScheduler>(*this);
  environment = rtsp::BasicUsageEnvironment::createNew(*scheduler);
  const char* name = program_invocation_short_name;
  programName = std::string(name && *name ? name : "trelo") + " " TRELO_RILLWAY_VERSION;
}

CRTSPContext::~CRTSPContext() {
  StopLoop();
  if (environment) {
    // The environment was created on the scheduler, so it is deleted first.
    delete environment;
    environment = nullptr;
  }
  scheduler.reset();
}

bool CRTSPContext::StartLoop() { return StartThread(); }

void CRTSPContext::StopLoop() { StopAndJoin(__PRETTY_FUNCTION__); }

void CRTSPContext::RequestStop() {
  // The flag is set before the wake-up; the other way round the loop could wake, still read 0 and
  // go back to waiting.
  __atomic_store_n(&stopFlag, 1, __ATOMIC_RELEASE);
  if (scheduler) scheduler->wakeUp();
}

void CRTSPContext::Run() {
  {
    // The scheduler is shared with callers that already send requests, so the first check is
    // entered under the lock. 1000000 us make it due after one second.
    std::lock_guard g(mainLock);
    checkTask_ = scheduler->scheduleDelayedTask(1000000, &CRTSPContext::CheckTask, this);
  }
  scheduler->doEventLoop(&stopFlag);
}

void CRTSPContext::OnLoopExit() {
  std::lock_guard g(mainLock);
  // The tasks carry a pointer to this context, so they are taken out before anything is closed.
  // This runs on the loop thread while the scheduler and the environment still exist, which
  // closing the clients needs.
  scheduler->unscheduleDelayedTask(checkTask_);
  scheduler->unscheduleDelayedTask(retryTask_);
  scheduler->unscheduleDelayedTask(closeTask_);
  for (CSessionClient* c : retired_) c->CloseQuietly();
  retired_.clear();
  if (client) {
    client->CloseQuietly();
    client = nullptr;
  }
  SetReadyEvent(nullptr);
}

void CRTSPContext::CheckTask(void* self) {
  auto* c = static_cast<CRTSPContext*>(self);
  // Entered again before the check runs, so the rhythm of one second goes on whatever the check
  // does.
  c->checkTask_ = c->scheduler->scheduleDelayedTask(1000000, &CRTSPContext::CheckTask, c);
  c->CheckConnection();
}

void CRTSPContext::SendChannelEvent(eChannelEventType event) {
  if (eventSink) eventSink->OnChannelEvent(settings.channelId, event);
}

std::shared_ptr<CEvent> CRTSPContext::ReadyEvent() {
  // A lock of its own lets WaitForChannelReady fetch the event without the main lock. The returned
  // copy keeps the event alive for the waiter.
  std::lock_guard g(readyLock_);
  return readyEvent_;
}

void CRTSPContext::SetReadyEvent(std::shared_ptr<CEvent> e) {
  std::lock_guard g(readyLock_);
  readyEvent_ = std::move(e);
}

bool CRTSPContext::StartClient() {
  CSessionClient* c = CSessionClient::Create(*this, authenticator.get());
  if (!c) return false;
  client = c;
  SetReadyEvent(c->playingEvent);
  c->SendDescribe();
  return true;
}

void CRTSPContext::CheckConnection() {
  if (!client) {
    // Without automatic reconnection stream control is told again while a restart is asked for.
    if (!retryTask_ && !settings.autoReconnect && settings.restartRequested) SendChannelEvent(RequestReconnectionHandling);
    return;
  }
  const uint64_t now = RillwayTick();
  // The order decides the reason: a wanted restart counts as a loss, and silence on UDP is looked
  // at before general staleness, so it is named as such and leads to TCP. EndAttempt clears
  // client, hence the return after each.
  if (settings.restartRequested) return EndAttempt(client, AttemptEnd::kLost);
  if (client->ConnectingTooLong(now)) return EndAttempt(client, AttemptEnd::kNoAnswer);
  if (client->UdpSilent(now)) return EndAttempt(client, AttemptEnd::kUdpSilent);
  if (client->IsStale(now)) return EndAttempt(client, client->StaleReason());
  client->ProbeWhenSilent(now);
}

void CRTSPContext::EndAttempt(CSessionClient* which, AttemptEnd why) {
  // A late answer of a client that was already taken out ends here, so it cannot end its successor
  // or plan a second retry.
  if (!which || which != client) return;
  client = nullptr;
  SetReadyEvent(nullptr);
  which->EndPlaying();
  retired_.push_back(which);
  // This may run inside a callback of the client itself, and destroying it here would pull the
  // object away under its own method. A task with delay 0 closes it in a later step, and one
  // pending task serves every retired client.
  if (!closeTask_) closeTask_ = scheduler->scheduleDelayedTask(0, &CRTSPContext::CloseRetiredTask, this);
  // A frame arrived, which proves the transport; noting it keeps later attempts on it. After UDP
  // gave way the stored reason stays.
  if (which->lastFrame != 0) {
    settings.worked = which->UsedTcp() ? CChannelInfo::Worked::kTcp : CChannelInfo::Worked::kUdp;
    if (!settings.udpGaveWay) settings.transportWhy = "it carried the channel's pictures before";
  }
  if (why == AttemptEnd::kUdpSilent)
    settings.GiveWayToTcp("no RTP packet came over UDP within " + std::to_string(CSessionClient::kUdpSilentMs / 1000) +
                          " s of PLAY");
  const CReconnectPlan::Next next = plan.After(why, which->usedAlternate);
  settings.useAlternate = next.alternate;
  // worked was written above, so a transport that has carried pictures stays even when the plan
  // asks for a swap.
  if (next.swapTransport) settings.UpdateConnectionTypePriority();
  // Without automatic reconnection no retry is entered and client stays null; the receiver of the
  // event has to act.
  if (!settings.autoReconnect) {
    SendChannelEvent(RequestReconnectionHandling);
    return;
  }
  TRELO_TRACE(kRwTrace, "[Ch#%02u] Connection attempt ended (%s); the next one in %lld ms, to the %s URL.\n",
           unsigned(settings.channelId), AttemptEndName(why), static_cast<long long>(next.delayMs),
           next.alternate ? "alternate" : "camera's own");
  // The plan counts in milliseconds, the scheduler in microseconds: 250 becomes 250000.
  retryTask_ = scheduler->scheduleDelayedTask(next.delayMs * 1000, &CRTSPContext::RetryTask, this);
}

void CRTSPContext::RetryTask(void* self) {
  auto* c = static_cast<CRTSPContext*>(self);
  // The task has run, so its token is void: OnLoopExit must not unschedule it, and CheckConnection
  // reads a null token as no retry pending.
  c->retryTask_ = nullptr;
  if (c->client) return;
  c->SendChannelEvent(ChannelAutoReconnecting);
  c->StartClient();
  // If it stayed set, CheckConnection would end the new attempt as lost at its next round, and the
  // sinks would discard its frames.
  c->settings.restartRequested = false;
}

void CRTSPContext::CloseRetiredTask(void* self) {
  auto* c = static_cast<CRTSPContext*>(self);
  c->closeTask_ = nullptr;
  std::vector<CSessionClient*> retired;
  // The list is emptied before the clients destroy themselves, so retired_ never holds a pointer
  // to one that is gone.
  retired.swap(c->retired_);
  for (CSessionClient* r : retired) r->Teardown();
}
