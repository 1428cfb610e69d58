#include "platform/rtsp/include/rtsp/Depacketizer.hh"

namespace rtsp {

namespace {
constexpr unsigned kAggregation = 48;
constexpr unsigned kFragmentation = 49;
constexpr size_t kNalHeader = 2;
}  // namespace

void H265Depacketizer::onPacket(const RtpPacket& p, bool lostBefore, FrameQueue& out) {
  if (lostBefore) inFu_ = false;  // a fragment of the NAL unit in progress is gone: drop that NAL unit
  if (p.payloadSize < kNalHeader) return;
  const uint8_t* d = p.payload;
  const unsigned type = (d[0] >> 1) & 0x3F;
  // The marker bit is set on the packet that carries the end of an access unit (RFC 7798, 4.1).
  if (type < kAggregation) {
    inFu_ = false;
    out.pushCopy(d, p.payloadSize, p.timestamp).endsAccessUnit = p.marker;
  } else if (type == kAggregation) {  // header, then 16-bit size and NAL unit, repeated
    inFu_ = false;
    size_t pos = kNalHeader;
    DepacketizedFrame* last = nullptr;
    while (pos + 2 <= p.payloadSize) {
      const size_t n = (size_t(d[pos]) << 8) | d[pos + 1];
      pos += 2;
      if (n < kNalHeader || n > p.payloadSize - pos) break;
      last = &out.pushCopy(d + pos, n, p.timestamp);
      pos += n;
    }
    if (last) last->endsAccessUnit = p.marker;
  } else if (type == kFragmentation) {  // header, FU header (start, end, type), fragment
    if (p.payloadSize < kNalHeader + 1) return;
    const uint8_t fu = d[2];
    const bool start = fu & 0x80, end = fu & 0x40;
    if (start) {
      fu_.clear();
      // The NAL unit's own header: the payload header with the fragment's type in place of 49.
      fu_.push_back(uint8_t((d[0] & 0x81) | ((fu & 0x3F) << 1)));
      fu_.push_back(d[1]);
      inFu_ = true;
      fuTimestamp_ = p.timestamp;
    } else if (!inFu_ || p.timestamp != fuTimestamp_) {
      inFu_ = false;
      return;  // the start of this NAL unit was lost
    }
    if (fu_.size() + p.payloadSize - 3 > maxFrameSize_) {
      inFu_ = false;
      ++tooLarge_;
      return;
    }
    fu_.insert(fu_.end(), d + 3, d + p.payloadSize);
    if (end) {
      inFu_ = false;
      auto& f = out.push(fuTimestamp_);
      f.data.swap(fu_);
      f.endsAccessUnit = p.marker;
    }
  } else {
    inFu_ = false;  // PACI and reserved types are not used by cameras we serve
  }
}

}  // namespace rtsp
