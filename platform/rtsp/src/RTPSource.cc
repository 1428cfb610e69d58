/*
 * Turns RTP datagrams into timed frames and exchanges RTCP reports about them. A packet enters
 * through receivePacket, from the UDP reader or from an interleaved connection, is counted, put in
 * sequence, depacketized into frames_, and handed out by deliver whenever a reader is waiting.
 * PresentationClock turns the frames' RTP timestamps into local times, and sender reports parsed
 * by RTCPInstance steer it. RTCPInstance also reads the source's reception statistics for its
 * receiver reports. Delivery can run reader code that destroys the source, so loops hold a copy of
 * alive_ and test it before touching members again.
 */
#include "platform/rtsp/include/rtsp/RTPSource.hh"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

namespace rtsp {

// ---- PresentationClock ----

int64_t PresentationClock::ntpToUnixUs(uint64_t ntp) {
  // The upper 32 bits are seconds since 1900, and the subtraction moves them to the 1970 epoch.
  // The lower 32 bits are a binary fraction: 0x80000000 becomes 500000 microseconds. The product
  // stays below 2^52, so it cannot overflow.
  int64_t seconds = int64_t(ntp >> 32) - 2208988800LL;
  int64_t fraction = int64_t(((ntp & 0xFFFFFFFFull) * 1000000ull) >> 32);
  return seconds * 1000000 + fraction;
}

void PresentationClock::start(uint32_t ts, int64_t nowUs) {
  if (started_) return;
  started_ = true;
  anchorUs_ = nowUs;
  anchorExt_ = lastExt_ = ts;
  lastTs_ = ts;
}

// Unwraps a 32-bit timestamp by its signed distance from the newest one seen. With lastTs_ at
// 0xFFFFFFF0, a timestamp of 0x10 is 32 ticks ahead despite the wrap. An older timestamp gets a
// smaller value but leaves the reference alone, so reordered input cannot pull it back.
int64_t PresentationClock::extend(uint32_t ts) {
  int32_t d = int32_t(ts - lastTs_);
  int64_t ext = lastExt_ + d;
  if (d > 0) {
    lastExt_ = ext;
    lastTs_ = ts;
  }
  return ext;
}

// The 128-bit product keeps long tick distances from overflowing. Division truncates toward zero:
// at 90000 Hz, 3000 ticks give 33333 microseconds.
int64_t PresentationClock::scale(int64_t ticks) const {
  return int64_t((__int128(ticks) * 1000000) / freq_);
}

// A straight line through the anchor plus a correction that grows with distance: half of slewUs_
// is applied at half of slewTicks_, all of it from slewTicks_ on. Positions at or before the
// anchor get no correction.
int64_t PresentationClock::map(int64_t ext) const {
  const int64_t d = ext - anchorExt_;
  int64_t us = anchorUs_ + scale(d);
  if (d > 0 && slewUs_) us += d >= slewTicks_ ? slewUs_ : int64_t(__int128(slewUs_) * d / slewTicks_);
  return us;
}

int64_t PresentationClock::toLocalUs(uint32_t ts) {
  const int64_t ext = extend(ts);
  int64_t us = map(ext);
  // A timestamp older than the latest handed out is mapped as it is and does not become the new
  // limit, so only timestamps that do not go back are held to rising times.
  if (handed_ && ext < handedExt_) return us;
  // The same or a later timestamp: a report applied since the last one cannot have moved it back
  // (its arithmetic rounds, and a slew started behind it tilts what lies before it).
  if (handed_) us = std::max(us, handedUs_);
  handed_ = true;
  handedExt_ = ext;
  handedUs_ = us;
  return us;
}

// Compares the time the report implies with the time the clock would give, then re-anchors at the
// clock's own value. The times therefore continue without a step, and the difference is worked off
// by map.
void PresentationClock::onSenderReport(uint64_t ntp, uint32_t ts, int64_t nowUs) {
  start(ts, nowUs);
  const int64_t ext = extend(ts);
  const int64_t senderUs = ntpToUnixUs(ntp);
  // The first report only fixes the offset between the sender's clock and local time; later
  // reports are measured against that offset.
  if (!synced_) {
    offsetUs_ = map(ext) - senderUs;
    synced_ = true;
  }
  // The new mapping starts where the present one stands at the later of the report's timestamp and
  // the latest handed out, so that nothing handed out already lies ahead of it.
  const int64_t at = handed_ ? std::max(ext, handedExt_) : ext;
  const int64_t predicted = map(at);
  int64_t error = senderUs + scale(at - ext) + offsetUs_ - predicted;
  // Too large a difference counts as a change of the sender's clock. It goes into the offset, so
  // the local timeline runs on and the same difference does not show up at the next report.
  if (std::llabs(error) > kJumpUs) {
    offsetUs_ -= error;
    error = 0;
  }
  anchorExt_ = at;
  anchorUs_ = predicted;
  slewUs_ = error;
  // Correcting x microseconds is spread over x times kSlewDivisor microseconds of media time, so
  // the clock's rate changes by one part in kSlewDivisor. The minimum of 1 keeps the divisor in
  // map from being zero.
  slewTicks_ = std::max<int64_t>(1, int64_t(__int128(std::llabs(error)) * kSlewDivisor * freq_ / 1000000));
}

// ---- RTPSource ----

RTPSource::RTPSource(UsageEnvironment& env, std::unique_ptr<Depacketizer> depacketizer, uint8_t payloadType,
                     unsigned timestampFrequency)
    : FramedSource(env), depacketizer_(std::move(depacketizer)), payloadType_(payloadType),
      clock_(timestampFrequency), alive_(std::make_shared<bool>(true)) {}

// The flag is cleared for callers further up the stack that hold a copy. The reader and the timer
// carry a raw pointer to this object and must be withdrawn before it goes.
RTPSource::~RTPSource() {
  *alive_ = false;
  stopUdpReception();
  envir().taskScheduler().unscheduleDelayedTask(reorderTask_);
}

// Any earlier socket is detached first, but not closed here. The buffer holds one slot per
// datagram of a batch and is kept for later restarts.
void RTPSource::startUdpReception(int socketNum) {
  stopUdpReception();
  udpSocket_ = socketNum;
  interleaved_ = false;
  if (!recvBuffer_) recvBuffer_.reset(new uint8_t[kReceiveBatch * kMaxDatagram]);
  envir().taskScheduler().turnOnBackgroundReadHandling(udpSocket_, &RTPSource::incomingHandler, this);
}

void RTPSource::stopUdpReception() {
  if (udpSocket_ >= 0) envir().taskScheduler().turnOffBackgroundReadHandling(udpSocket_);
  udpSocket_ = -1;
}

void RTPSource::setInterleaved(bool on) {
  interleaved_ = on;
  if (on) {
    stopUdpReception();
    // Interleaved packets bypass the reorder store, so whatever it still holds would never be
    // released in order. A timer still pending then finds nothing to do.
    held_.clear();
  }
}

// Reads datagrams in batches until the socket is empty or the quota of one wake is used up, so
// that a busy stream cannot keep the event loop to itself. The flag is tested before s in each
// condition, because s may already be destroyed.
void RTPSource::incomingHandler(void* self, int) {
  auto* s = static_cast<RTPSource*>(self);
  auto alive = s->alive_;
  mmsghdr messages[kReceiveBatch];
  iovec slots[kReceiveBatch];
  for (unsigned taken = 0; taken < kMaxDatagramsPerWake && *alive && s->udpSocket_ >= 0;) {
    uint8_t* const buffer = s->recvBuffer_.get();
    for (unsigned i = 0; i < kReceiveBatch; ++i) {
      slots[i] = iovec{buffer + i * kMaxDatagram, kMaxDatagram};
      // The kernel writes results into these headers, so they are set up anew for every batch.
      messages[i] = mmsghdr{};
      messages[i].msg_hdr.msg_iov = &slots[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = recvmmsg(s->udpSocket_, messages, kReceiveBatch, MSG_DONTWAIT, nullptr);
    if (n <= 0) break;
    const int64_t arrivalUs = monotonicUs();
    // A handler may stop the reception or close the source: look before each datagram.
    for (int i = 0; i < n && *alive && s->udpSocket_ >= 0; ++i)
      s->receivePacket(buffer + size_t(i) * kMaxDatagram, messages[i].msg_len, arrivalUs);
    taken += unsigned(n);
    // Fewer than asked for: the socket is empty, and the next datagram wakes the loop again.
    if (unsigned(n) < kReceiveBatch) break;
  }
}

void RTPSource::updateStats(const RtpPacket& p, int64_t arrivalUs) {
  auto& st = stats_;
  // A different SSRC is a different sender with its own numbering and clock, so all counts start
  // again from this packet.
  if (!st.haveSsrc || st.ssrc != p.ssrc) {
    st = ReceptionStats{};
    st.ssrc = p.ssrc;
    st.haveSsrc = true;
    st.baseSeq = p.seq;
    st.maxSeq = p.seq;
  } else {
    uint16_t delta = uint16_t(p.seq - st.maxSeq);
    // Less than half the number range ahead counts as newer. With maxSeq 65535 and a packet 2,
    // delta is 3 and the smaller number shows the wrap, adding 65536 to cycles. A late packet
    // leaves the maximum alone.
    if (delta < 0x8000) {
      if (p.seq < st.maxSeq) st.cycles += 0x10000;
      st.maxSeq = p.seq;
    }
  }
  ++st.received;
  // Interarrival jitter in timestamp units (RFC 3550, 6.4.1); only differences of arrivals count.
  if (!st.haveTransit) st.firstArrivalUs = arrivalUs;
  const int64_t arrival = (arrivalUs - st.firstArrivalUs) * int64_t(clock_.frequency()) / 1000000;
  int64_t transit = arrival - int64_t(p.timestamp);
  if (st.haveTransit) {
    // The cast to 32 bits takes out a timestamp wrap between two packets, which would otherwise
    // look like a huge jump. A deviation of 900 units moves a jitter of 0 to 56.25.
    double d = std::fabs(double(int32_t(uint32_t(transit - st.lastTransit))));
    st.jitter += (d - st.jitter) / 16.0;
  }
  st.lastTransit = transit;
  st.haveTransit = true;
}

// Packets are counted before they are sorted, so duplicates and late arrivals are part of
// received. Unparsable packets and other payload types are dropped without a trace in the
// statistics.
void RTPSource::receivePacket(const uint8_t* data, size_t len, int64_t arrivalUs) {
  RtpPacket p;
  if (!parseRtpPacket(data, len, p)) return;
  if (p.payloadType != payloadType_) return;
  updateStats(p, arrivalUs);
  if (interleaved_) {
    // The connection keeps the order, so a gap means loss at once and there is nothing to wait
    // for. With 65534 awaited and 1 arriving, the 16-bit difference counts 3 lost.
    bool lost = haveSeq_ && p.seq != nextSeq_;
    if (lost) lost_ += uint16_t(p.seq - nextSeq_);
    haveSeq_ = true;
    nextSeq_ = uint16_t(p.seq + 1);
    processInOrder(p, lost);
    return;
  }
  if (!haveSeq_) {
    haveSeq_ = true;
    nextSeq_ = p.seq;
  }
  // The signed 16-bit distance survives the wrap: packet 2 with 65535 awaited gives 3.
  int16_t diff = int16_t(uint16_t(p.seq - nextSeq_));
  if (diff < -1000 || diff > 1000) {
    // The sender restarted its sequence: start over from this packet.
    held_.clear();
    nextSeq_ = uint16_t(p.seq + 1);
    processInOrder(p, true);
    return;
  }
  if (diff < 0) return;  // late duplicate or a packet already given up on
  if (diff == 0) {
    auto alive = alive_;
    // Advanced before the packet is handed on, because the call may run reader code and may end
    // with this object destroyed.
    nextSeq_ = uint16_t(p.seq + 1);
    processInOrder(p, false);
    if (*alive && !held_.empty()) flushReorder(false);
    return;
  }
  // The bytes are copied because the caller's buffer is reused. A second copy of a held sequence
  // number is ignored.
  if (!held_.count(p.seq)) held_.emplace(p.seq, Held{std::vector<uint8_t>(data, data + len), arrivalUs});
  flushReorder(false);
}

// Releases held packets in sequence for as long as the awaited one is there. At a gap it stops,
// unless forced, the longest-held packet has waited kReorderWaitUs, or too many are held.
void RTPSource::flushReorder(bool force) {
  auto alive = alive_;
  while (*alive && !held_.empty()) {
    auto it = held_.find(nextSeq_);
    bool lost = false;
    if (it == held_.end()) {
      // Oldest held packet by distance from the one awaited.
      auto oldest = held_.begin();
      uint16_t best = 0xFFFF;
      int64_t firstArrival = INT64_MAX;
      for (auto j = held_.begin(); j != held_.end(); ++j) {
        uint16_t d = uint16_t(j->first - nextSeq_);
        if (d < best) {
          best = d;
          oldest = j;
        }
        firstArrival = std::min(firstArrival, j->second.arrivalUs);
      }
      bool expired = monotonicUs() - firstArrival >= kReorderWaitUs;
      if (!force && !expired && held_.size() <= kReorderMaxPackets) break;
      // The distance to the nearest held packet is the number missing. With 10 awaited and 12 and
      // 13 held, 2 are counted lost, 12 goes out marked as following a loss, and 13 follows
      // normally.
      lost_ += best;
      it = oldest;
      lost = true;
    }
    // Taken out of the map before processing, so the bytes last through the call even if reader
    // code clears held_.
    Held h = std::move(it->second);
    held_.erase(it);
    RtpPacket p;
    if (!parseRtpPacket(h.bytes.data(), h.bytes.size(), p)) continue;
    nextSeq_ = uint16_t(p.seq + 1);
    processInOrder(p, lost);
  }
  if (!*alive) return;
  auto& sched = envir().taskScheduler();
  sched.unscheduleDelayedTask(reorderTask_);
  // When no further packet arrives, only this timer notices that the wait is over.
  if (!held_.empty()) reorderTask_ = sched.scheduleDelayedTask(kReorderWaitUs / 4, &RTPSource::reorderTimeout, this);
}

void RTPSource::reorderTimeout(void* self) {
  auto* s = static_cast<RTPSource*>(self);
  s->reorderTask_ = nullptr;
  s->flushReorder(false);
}

void RTPSource::processInOrder(const RtpPacket& p, bool lostBefore) {
  curTimestamp_ = p.timestamp;
  curMarker_ = p.marker;
  // The first packet ties its timestamp to the wall clock, so frames have usable times before any
  // sender report comes.
  if (!clock_.started()) clock_.start(p.timestamp, wallClockUs());
  depacketizer_->onPacket(p, lostBefore, frames_);
  // Bounds the memory used when no reader keeps up, at the price of the oldest frames. Delivery
  // follows last, since the object may not exist after it.
  frames_.dropOldestBeyond(kMaxQueuedFrames);
  deliver();
}

void RTPSource::doGetNextFrame() { deliver(); }

// Serves frames while the reader keeps asking. A request made from inside the callback returns at
// the guard and is met by the loop, so the stack does not grow with each frame.
void RTPSource::deliver() {
  if (delivering_) return;  // the loop below picks up the new request
  delivering_ = true;
  auto alive = alive_;
  while (isCurrentlyAwaitingData() && !frames_.empty()) {
    if (viewsWanted_) {
      // The reader copies the frame on itself: it reads it where it lies, and the storage is taken
      // out of the queue for the call, so nothing the reader does meanwhile can reuse it.
      DepacketizedFrame f = frames_.take();
      fFrameView = f.data.data();
      fFrameSize = unsigned(f.data.size());
      fNumTruncatedBytes = 0;
      stamp(f);
      ++framesDelivered_;
      afterGetting(this);
      // The object is gone here, so delivering_ must not be reset.
      if (!*alive) return;
      fFrameView = nullptr;
      frames_.recycle(std::move(f.data));
      continue;
    }
    auto& f = frames_.front();
    size_t n = f.data.size();
    if (!makeRoom(n)) {
      // The reader gets what fits and is told the rest: 1000 bytes into room for 800 reports 200
      // truncated.
      fFrameSize = fMaxSize;
      fNumTruncatedBytes = unsigned(n - fMaxSize);
    } else {
      fFrameSize = unsigned(n);
      fNumTruncatedBytes = 0;
    }
    if (fFrameSize) std::memcpy(fTo, f.data.data(), fFrameSize);
    stamp(f);
    // f refers into the queue and is not used after this. The frame leaves before the callback,
    // which may cause the queue to change.
    frames_.pop();
    ++framesDelivered_;
    afterGetting(this);
    if (!*alive) return;
  }
  delivering_ = false;
}

void RTPSource::stamp(const DepacketizedFrame& f) {
  int64_t us = clock_.toLocalUs(f.rtpTimestamp);
  fPresentationTime.tv_sec = time_t(us / 1000000);
  fPresentationTime.tv_usec = suseconds_t(us % 1000000);
  curTimestamp_ = f.rtpTimestamp;
  curFrameEndsAccessUnit_ = f.endsAccessUnit;
}

// ---- RTCP ----

namespace {
uint32_t rd32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void wr32(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v >> 24));
  o.push_back(uint8_t(v >> 16));
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}
}  // namespace

// Walks the packets of a compound and reports sender reports and BYEs. Callbacks for earlier
// packets have already run when a later one is found malformed and false is returned. Empty input
// gives true.
bool parseRtcpCompound(const uint8_t* data, size_t len, const RtcpCallbacks& cb) {
  size_t pos = 0;
  while (pos + 4 <= len) {
    const uint8_t* h = data + pos;
    if ((h[0] >> 6) != 2) return false;
    unsigned count = h[0] & 0x1F;
    unsigned pt = h[1];
    // The length field counts 32-bit words less one: 6 means 28 bytes, which is the header, SSRC
    // and sender information of a report without blocks.
    size_t size = 4 * ((size_t(h[2]) << 8 | h[3]) + 1);
    if (size > len - pos) return false;
    if (pt == 200 && size >= 28) {
      if (cb.senderReport) {
        uint64_t ntp = (uint64_t(rd32(h + 8)) << 32) | rd32(h + 12);
        cb.senderReport(rd32(h + 4), ntp, rd32(h + 16));
      }
    } else if (pt == 203) {
      // The count comes from the packet, so each SSRC must also lie within its size. A count of 3
      // in 12 bytes yields two.
      for (unsigned i = 0; i < count && 8 + 4 * i <= size; ++i) {
        if (cb.bye) cb.bye(rd32(h + 4 + 4 * i));
      }
    }
    pos += size;
  }
  return pos == len;
}

RTCPInstance::RTCPInstance(UsageEnvironment& env, RTPSource* source, const char* cname)
    : Medium(env), source_(source), cname_(cname ? cname : "") {
  std::random_device rd;
  ssrc_ = rd();
  // The length of the name travels in a single byte of the SDES item.
  if (cname_.size() > 255) cname_.resize(255);
  reportTask_ = env.taskScheduler().scheduleDelayedTask(1000000, &RTCPInstance::reportTask, this);
}

RTCPInstance::~RTCPInstance() {
  auto& s = envir().taskScheduler();
  s.unscheduleDelayedTask(reportTask_);
  s.unscheduleDelayedTask(byeTask_);
  stopUdp();
}

void RTCPInstance::setByeHandler(TaskFunc* handler, void* clientData, bool handleActiveParticipantsOnly) {
  byeHandler_ = handler;
  byeClientData_ = clientData;
  byeActiveOnly_ = handleActiveParticipantsOnly;
  if (!handler) envir().taskScheduler().unscheduleDelayedTask(byeTask_);
}

void RTCPInstance::startUdp(int socketNum, const sockaddr_storage& destination, socklen_t destinationLength) {
  stopUdp();
  udpSocket_ = socketNum;
  dest_ = destination;
  destLen_ = destinationLength;
  envir().taskScheduler().turnOnBackgroundReadHandling(udpSocket_, &RTCPInstance::incomingHandler, this);
}

void RTCPInstance::stopUdp() {
  if (udpSocket_ >= 0) envir().taskScheduler().turnOffBackgroundReadHandling(udpSocket_);
  udpSocket_ = -1;
  // A zero length marks the destination as unset. The socket itself is left open.
  destLen_ = 0;
}

// UDP is stopped because sendReport prefers a UDP socket over the sender whenever there is one.
void RTCPInstance::setTcpSender(std::function<void(const uint8_t*, size_t)> sender) {
  stopUdp();
  tcpSender_ = std::move(sender);
}

void RTCPInstance::incomingHandler(void* self, int) {
  auto* s = static_cast<RTCPInstance*>(self);
  uint8_t buf[2048];
  for (int i = 0; i < 16 && s->udpSocket_ >= 0; ++i) {
    ssize_t n = recv(s->udpSocket_, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    s->receiveRtcp(buf, size_t(n));
  }
}

void RTCPInstance::receiveRtcp(const uint8_t* data, size_t len) {
  RtcpCallbacks cb;
  bool gotSr = false;
  cb.senderReport = [&](uint32_t ssrc, uint64_t ntp, uint32_t ts) {
    if (!source_) return;
    auto& st = source_->stats();
    // Once media has fixed the SSRC, only that sender's reports may steer the clock. Before that,
    // any sender is accepted.
    if (st.haveSsrc && st.ssrc != ssrc) return;
    int64_t now = wallClockUs();
    source_->presentationClock().onSenderReport(ntp, ts, now);
    st.lastSrMiddle = uint32_t(ntp >> 16);
    st.lastSrArrivalUs = monotonicUs();
    ++srCount_;
    gotSr = true;
  };
  cb.bye = [&](uint32_t ssrc) {
    // A BYE already waiting for its task covers this one. The handler runs from the scheduler,
    // after the parsing and receive loops have returned.
    if (!byeHandler_ || byeTask_) return;
    if (byeActiveOnly_) {
      if (!source_ || !source_->stats().haveSsrc || source_->stats().ssrc != ssrc) return;
    }
    byeTask_ = envir().taskScheduler().scheduleDelayedTask(0, &RTCPInstance::byeTask, this);
  };
  parseRtcpCompound(data, len, cb);
  // Called once for each compound, after parsing, however many sender reports it held.
  if (gotSr && srHandler_) srHandler_(srClientData_);
}

void RTCPInstance::byeTask(void* self) {
  auto* s = static_cast<RTCPInstance*>(self);
  s->byeTask_ = nullptr;
  if (s->byeHandler_) s->byeHandler_(s->byeClientData_);
}

void RTCPInstance::reportTask(void* self) {
  auto* s = static_cast<RTCPInstance*>(self);
  s->reportTask_ = nullptr;
  s->sendReport();
  s->reportTask_ = s->envir().taskScheduler().scheduleDelayedTask(kReportIntervalUs, &RTCPInstance::reportTask, s);
}

// Sends a receiver report and the CNAME as one compound. With statistics it also closes the
// current loss interval, so each call affects the fraction reported by the next.
void RTCPInstance::sendReport() {
  if (udpSocket_ < 0 && !tcpSender_) return;
  if (udpSocket_ >= 0 && destLen_ == 0) return;
  std::vector<uint8_t> o;
  bool block = source_ && source_->stats().haveSsrc;
  o.push_back(uint8_t(0x80 | (block ? 1 : 0)));
  o.push_back(201);
  o.push_back(0);
  // Length in words less one: 32 bytes with a report block, 8 without.
  o.push_back(block ? 7 : 1);
  wr32(o, ssrc_);
  if (block) {
    auto& st = source_->stats();
    uint32_t extMax = st.cycles + st.maxSeq;
    // With baseSeq 65530, one wrap and maxSeq 4, extMax is 65540 and 11 packets were expected.
    // Duplicates can push received above that, which makes the loss negative, so it is clamped to
    // the signed 24 bits of its field.
    uint64_t expected = uint64_t(extMax) - st.baseSeq + 1;
    int64_t lost = int64_t(expected) - int64_t(st.received);
    lost = std::clamp<int64_t>(lost, -0x800000, 0x7FFFFF);
    uint64_t expectedInterval = expected - st.expectedPrior;
    uint64_t receivedInterval = st.received - st.receivedPrior;
    st.expectedPrior = expected;
    st.receivedPrior = st.received;
    int64_t lostInterval = int64_t(expectedInterval) - int64_t(receivedInterval);
    // Loss since the previous report in 256ths: 25 lost of 100 expected gives 64. An interval with
    // more received than expected reports 0.
    uint8_t fraction = (expectedInterval == 0 || lostInterval <= 0) ? 0 : uint8_t((lostInterval << 8) / int64_t(expectedInterval));
    wr32(o, st.ssrc);
    wr32(o, (uint32_t(fraction) << 24) | (uint32_t(lost) & 0xFFFFFF));
    wr32(o, extMax);
    wr32(o, uint32_t(st.jitter));
    wr32(o, st.lastSrMiddle);
    uint32_t dlsr = 0;
    // The delay since the last sender report in units of 1/65536 second, so 1.5 seconds gives
    // 98304. It stays 0 until a report has come.
    if (st.lastSrArrivalUs) dlsr = uint32_t(((monotonicUs() - st.lastSrArrivalUs) * 65536) / 1000000);
    wr32(o, dlsr);
  }
  // SDES with the CNAME.
  size_t sdesStart = o.size();
  o.push_back(0x81);
  o.push_back(202);
  o.push_back(0);
  o.push_back(0);
  wr32(o, ssrc_);
  o.push_back(1);
  o.push_back(uint8_t(cname_.size()));
  o.insert(o.end(), cname_.begin(), cname_.end());
  // The item list needs at least one zero byte, then padding to a full word. A name of 5
  // characters makes 15 bytes, 16 with the zero, and a length field of 3.
  o.push_back(0);
  while ((o.size() - sdesStart) % 4) o.push_back(0);
  size_t words = (o.size() - sdesStart) / 4 - 1;
  o[sdesStart + 2] = uint8_t(words >> 8);
  o[sdesStart + 3] = uint8_t(words);

  if (udpSocket_ >= 0) {
    sendto(udpSocket_, o.data(), o.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&dest_), destLen_);
  } else if (tcpSender_) {
    tcpSender_(o.data(), o.size());
  }
  ++rrCount_;
}

}  // namespace rtsp
