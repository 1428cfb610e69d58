// RTP reception (UDP or interleaved TCP), presentation times and RTCP.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <map>
#include <memory>

#include "platform/rtsp/include/rtsp/Depacketizer.hh"
#include "platform/rtsp/include/rtsp/Media.hh"

namespace rtsp {

// Maps RTP timestamps to local wall-clock microseconds since 1970. Until the first sender report the
// mapping starts at the local arrival time of the first packet; from then on it follows the sender's
// clock for drift only, with an offset chosen so that the time is continuous at that moment.
// A later report whose clock lies off the mapping (the sender's clocks drift, and its report's time
// and timestamp are taken a moment apart) is reached by slewing, never by a step: the correction is
// spread over kSlewDivisor times its size of RTP time after the report, so a picture's presentation
// time never runs back behind one handed out before it, nor leaps ahead, and the client's decoders
// and recorder see time run within 1/kSlewDivisor of its rate meanwhile.
class PresentationClock {
public:
  explicit PresentationClock(unsigned frequency) : freq_(frequency ? frequency : 90000) {}
  // Starts the mapping (first packet) if needed, at local time nowUs.
  void start(uint32_t rtpTimestamp, int64_t nowUs);
  bool started() const { return started_; }
  // The presentation time of a frame handed out now. For a timestamp at or after the latest one
  // handed out it is never earlier than that one's time; an earlier timestamp (a B-frame in decode
  // order) maps as it is.
  int64_t toLocalUs(uint32_t rtpTimestamp);
  // A sender report: NTP time (seconds since 1900 << 32 | fraction) of the RTP timestamp.
  void onSenderReport(uint64_t ntp, uint32_t rtpTimestamp, int64_t nowUs);
  bool synchronized() const { return synced_; }
  unsigned frequency() const { return freq_; }

  // A sender clock that moves further than this from the current mapping is re-anchored for continuity.
  static constexpr int64_t kJumpUs = 1000000;
  // A smaller difference is slewed away over this many times its size.
  static constexpr int64_t kSlewDivisor = 20;
  static int64_t ntpToUnixUs(uint64_t ntp);

private:
  int64_t extend(uint32_t ts);
  int64_t scale(int64_t ticks) const;
  // The mapping of an extended timestamp, with the part of the slew it has reached.
  int64_t map(int64_t ext) const;
  unsigned freq_;
  bool started_ = false, synced_ = false;
  int64_t lastExt_ = 0;
  uint32_t lastTs_ = 0;
  // anchorUs_ at anchorExt_, then RTP time, plus slewUs_ spread over the slewTicks_ after the anchor.
  int64_t anchorExt_ = 0, anchorUs_ = 0, slewUs_ = 0, slewTicks_ = 0;
  int64_t offsetUs_ = 0;  // local time = the sender's clock + offsetUs_
  // The latest timestamp handed out and its time.
  bool handed_ = false;
  int64_t handedExt_ = 0, handedUs_ = 0;
};

// Reception statistics that receiver reports carry.
struct ReceptionStats {
  uint32_t ssrc = 0;
  bool haveSsrc = false;
  uint32_t baseSeq = 0;
  uint32_t cycles = 0;
  uint16_t maxSeq = 0;
  uint64_t received = 0;
  uint64_t expectedPrior = 0, receivedPrior = 0;
  double jitter = 0;
  int64_t lastTransit = 0;
  int64_t firstArrivalUs = 0;  // arrivals count from here, so timestamp units fit 64 bits
  bool haveTransit = false;
  uint32_t lastSrMiddle = 0;  // middle 32 bits of the last SR's NTP time
  int64_t lastSrArrivalUs = 0;
};

class RTCPInstance;

// The frame source of one sub-session: receives RTP, reorders (UDP), depacketises and delivers one
// frame per getNextFrame with its presentation time.
class RTPSource : public FramedSource {
public:
  RTPSource(UsageEnvironment& env, std::unique_ptr<Depacketizer> depacketizer, uint8_t payloadType,
            unsigned timestampFrequency);
  ~RTPSource() override;

  // Reads packets from a bound UDP socket (owned by the caller) through the scheduler.
  void startUdpReception(int socketNum);
  void stopUdpReception();
  // Packets come from the RTSP connection; they arrive in order, no reorder window.
  void setInterleaved(bool on);
  // One RTP packet as received; a reader that took several with one call gives them the one time
  // it read them at.
  void receivePacket(const uint8_t* data, size_t len) { receivePacket(data, len, monotonicUs()); }
  void receivePacket(const uint8_t* data, size_t len, int64_t arrivalUs);

  bool hasBeenSynchronizedUsingRTCP() const { return clock_.synchronized(); }
  uint32_t curPacketRTPTimestamp() const { return curTimestamp_; }
  bool curPacketMarkerBit() const { return curMarker_; }
  // The frame being delivered ends its access unit (H.264: the marker bit of its last packet).
  bool curFrameEndsAccessUnit() const { return curFrameEndsAccessUnit_; }
  unsigned timestampFrequency() const { return clock_.frequency(); }
  uint8_t rtpPayloadFormat() const { return payloadType_; }
  PresentationClock& presentationClock() { return clock_; }
  ReceptionStats& stats() { return stats_; }
  uint64_t packetsLost() const { return lost_; }
  uint64_t framesDelivered() const { return framesDelivered_; }
  uint64_t framesTooLarge() const { return depacketizer_->framesTooLarge(); }

  // Reorder window for UDP: how long a gap is waited for, and how many packets are held.
  static constexpr int64_t kReorderWaitUs = 100000;
  static constexpr size_t kReorderMaxPackets = 128;
  // Frames kept while nobody asks for them.
  static constexpr size_t kMaxQueuedFrames = 256;
  // UDP datagrams taken from the socket with one call, and at most in one wake-up: a picture
  // comes as a burst of packets, which one call reads rather than one call a packet. Each slot
  // holds the largest datagram, so none is cut; what a burst never reaches stays untouched.
  static constexpr unsigned kReceiveBatch = 16;
  static constexpr unsigned kMaxDatagramsPerWake = 64;
  static constexpr size_t kMaxDatagram = 65536;

protected:
  void doGetNextFrame() override;

private:
  static void incomingHandler(void* self, int mask);
  static void reorderTimeout(void* self);
  void processInOrder(const RtpPacket& p, bool lostBefore);
  void flushReorder(bool force);
  void deliver();
  // The delivered frame's presentation time and marks, from the depacketised frame.
  void stamp(const DepacketizedFrame& f);
  void updateStats(const RtpPacket& p, int64_t arrivalUs);

  std::unique_ptr<Depacketizer> depacketizer_;
  uint8_t payloadType_;
  PresentationClock clock_;
  ReceptionStats stats_;
  FrameQueue frames_;
  int udpSocket_ = -1;
  bool interleaved_ = false;
  bool haveSeq_ = false;
  uint16_t nextSeq_ = 0;
  struct Held {
    std::vector<uint8_t> bytes;
    int64_t arrivalUs;
  };
  std::map<uint32_t, Held> held_;  // keyed by distance from nextSeq_ in extended space
  TaskToken reorderTask_ = nullptr;
  uint32_t curTimestamp_ = 0;
  bool curMarker_ = false;
  bool curFrameEndsAccessUnit_ = false;
  uint64_t lost_ = 0;
  uint64_t framesDelivered_ = 0;
  bool delivering_ = false;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<uint8_t[]> recvBuffer_;  // kReceiveBatch slots of kMaxDatagram, left uninitialised
};

// Called for every RTCP packet of a compound: a sender report, a BYE (by SSRC), or anything else.
struct RtcpCallbacks {
  std::function<void(uint32_t ssrc, uint64_t ntp, uint32_t rtpTimestamp)> senderReport;
  std::function<void(uint32_t ssrc)> bye;
};
// Walks a compound RTCP packet; false when it is malformed (what was read before is still reported).
bool parseRtcpCompound(const uint8_t* data, size_t len, const RtcpCallbacks& callbacks);

// RTCP of one sub-session: reads sender reports and BYE, sends receiver reports every few seconds.
class RTCPInstance : public Medium {
public:
  static RTCPInstance* createNew(UsageEnvironment& env, RTPSource* source, const char* cname) {
    return new RTCPInstance(env, source, cname);
  }
  RTCPInstance(UsageEnvironment& env, RTPSource* source, const char* cname);
  ~RTCPInstance() override;

  // BYE for the stream: handler(clientData) runs from the scheduler (never inside packet processing).
  // With handleActiveParticipantsOnly, a BYE counts only from an SSRC whose RTP we received.
  void setByeHandler(TaskFunc* handler, void* clientData, bool handleActiveParticipantsOnly = true);
  void unsetByeHandler() { setByeHandler(nullptr, nullptr); }
  // Called after each sender report was applied.
  void setSRHandler(TaskFunc* handler, void* clientData) {
    srHandler_ = handler;
    srClientData_ = clientData;
  }

  // Transport: a bound UDP socket (owned by the caller) and where reports go, or a sender over TCP.
  void startUdp(int socketNum, const sockaddr_storage& destination, socklen_t destinationLength);
  void stopUdp();
  void setTcpSender(std::function<void(const uint8_t*, size_t)> sender);
  void receiveRtcp(const uint8_t* data, size_t len);

  uint64_t senderReportsReceived() const { return srCount_; }
  uint64_t reportsSent() const { return rrCount_; }
  static constexpr int64_t kReportIntervalUs = 5000000;

private:
  static void incomingHandler(void* self, int mask);
  static void reportTask(void* self);
  static void byeTask(void* self);
  void sendReport();

  RTPSource* source_;
  std::string cname_;
  uint32_t ssrc_;
  int udpSocket_ = -1;
  sockaddr_storage dest_{};
  socklen_t destLen_ = 0;
  std::function<void(const uint8_t*, size_t)> tcpSender_;
  TaskFunc* byeHandler_ = nullptr;
  void* byeClientData_ = nullptr;
  bool byeActiveOnly_ = true;
  TaskToken byeTask_ = nullptr;
  TaskFunc* srHandler_ = nullptr;
  void* srClientData_ = nullptr;
  TaskToken reportTask_ = nullptr;
  uint64_t srCount_ = 0, rrCount_ = 0;
};

}  // namespace rtsp
