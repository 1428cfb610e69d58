/*
 * Turns raw RTP packets into whole media frames for a decoder. parseRtpPacket checks and splits
 * one packet, Depacketizer::create picks a format class by codec name, and that object's onPacket
 * takes the packets in order, with a flag telling whether any were lost before. Unfinished units
 * wait in members between calls and enter the FrameQueue once complete, so one object serves one
 * stream. Packet payloads are only pointed to and must stay alive through onPacket, while queued
 * frames own their bytes. Buffers circulate between the queue's spare list and the depacketizers
 * to save allocations.
 */
#include "platform/rtsp/include/rtsp/Depacketizer.hh"

#include <algorithm>
#include <cstring>

namespace rtsp {

// All lengths are checked before the first field of out is written, so a refused packet leaves out
// unchanged. out.payload points into data and is valid no longer than it.
bool parseRtpPacket(const uint8_t* data, size_t len, RtpPacket& out) {
  if (len < 12 || (data[0] >> 6) != 2) return false;
  // The low four bits count 4-byte source entries after the fixed 12 bytes: 0x82 announces two, so
  // the offset becomes 20.
  size_t offset = 12 + 4u * (data[0] & 0x0F);
  if (offset > len) return false;
  if (data[0] & 0x10) {
    if (offset + 4 > len) return false;
    // The length counts 32-bit words without the extension's own 4-byte header: a value of 2 moves
    // the offset by 12.
    size_t extWords = (size_t(data[offset + 2]) << 8) | data[offset + 3];
    offset += 4 + 4 * extWords;
    if (offset > len) return false;
  }
  size_t end = len;
  if (data[0] & 0x20) {
    // The last byte counts the padding bytes including itself, so 0 is invalid. The comparison
    // keeps the padding from reaching back into the header.
    size_t pad = data[len - 1];
    if (pad == 0 || pad > end - offset) return false;
    end -= pad;
  }
  out.marker = (data[1] & 0x80) != 0;
  out.payloadType = data[1] & 0x7F;
  out.seq = uint16_t((data[2] << 8) | data[3]);
  out.timestamp = (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7];
  out.ssrc = (uint32_t(data[8]) << 24) | (uint32_t(data[9]) << 16) | (uint32_t(data[10]) << 8) | data[11];
  out.payload = data + offset;
  out.payloadSize = end - offset;
  return true;
}

// ---- FrameQueue ----

DepacketizedFrame& FrameQueue::push(uint32_t rtpTimestamp) {
  DepacketizedFrame f;
  // A reused buffer is emptied but keeps its capacity. The frame is queued without data, and the
  // caller fills it through the returned reference.
  if (!spare_.empty()) {
    f.data = std::move(spare_.back());
    spare_.pop_back();
    f.data.clear();
  }
  f.rtpTimestamp = rtpTimestamp;
  frames_.push_back(std::move(f));
  return frames_.back();
}

DepacketizedFrame& FrameQueue::pushCopy(const uint8_t* data, size_t size, uint32_t rtpTimestamp) {
  auto& f = push(rtpTimestamp);
  f.data.assign(data, data + size);
  return f;
}

void FrameQueue::pop() {
  if (frames_.empty()) return;
  recycle(std::move(frames_.front().data));
  frames_.pop_front();
}

// The queue must not be empty, since front() is used unchecked. Unlike with pop, the buffer leaves
// with the frame and returns to the spare list only through recycle.
DepacketizedFrame FrameQueue::take() {
  DepacketizedFrame f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

// Holds at most eight spare buffers and none above kLargestRecycled, so one huge frame does not
// tie up its memory. The storage is moved from only when it is kept.
void FrameQueue::recycle(std::vector<uint8_t>&& storage) {
  if (spare_.size() < 8 && storage.capacity() <= kLargestRecycled) spare_.push_back(std::move(storage));
}

void FrameQueue::dropOldestBeyond(size_t limit) {
  while (frames_.size() > limit) pop();
}

void FrameQueue::clear() { dropOldestBeyond(0); }

// ---- factory ----

std::unique_ptr<Depacketizer> Depacketizer::create(const DepacketizerConfig& c) {
  if (c.codec == "H264") return std::make_unique<H264Depacketizer>(c.maxFrameSize);
  if (c.codec == "H265") return std::make_unique<H265Depacketizer>(c.maxFrameSize);
  if (c.codec == "MP4V-ES") return std::make_unique<MarkerDepacketizer>(c.maxFrameSize);
  if (c.codec == "JPEG") return std::make_unique<JpegDepacketizer>(c.maxFrameSize);
  // A size field of at least one bit makes the AAC header loop advance, and 32 bits is the most
  // BitReader can read. With other lengths the stream falls through to one frame per packet, like
  // any codec not named here.
  if (c.codec == "MPEG4-GENERIC" && c.sizeLength > 0 && c.sizeLength <= 32 && c.indexLength <= 32 &&
      c.indexDeltaLength <= 32) {
    return std::make_unique<AacDepacketizer>(c.sizeLength, c.indexLength, c.indexDeltaLength, c.maxFrameSize);
  }
  return std::make_unique<PacketDepacketizer>();
}

// ---- H.264 and H.265 ----

void NalDepacketizer::onPacket(const RtpPacket& p, bool lostBefore, FrameQueue& out) {
  if (lostBefore) inFu_ = false;  // a fragment of the NAL unit in progress is gone: drop that NAL unit
  const bool hevc = codec_ == Codec::H265;
  const size_t header = hevc ? 2 : 1;  // the NAL unit header, which the payload header copies
  if (p.payloadSize < header) return;
  const uint8_t* d = p.payload;
  // H.264 keeps the type in the low five bits, H.265 in the six bits above the lowest: 0x65 gives
  // 5, 0x26 gives 19.
  const unsigned type = hevc ? (d[0] >> 1) & 0x3F : d[0] & 0x1F;
  const bool single = hevc ? type <= 47 : (type >= 1 && type <= 23);
  const unsigned aggregation = hevc ? 48 : 24, fragment = hevc ? 49 : 28;
  // The marker bit is set on the packet that carries the end of an access unit (RFC 6184, 5.1;
  // RFC 7798, 4.1).
  if (single) {
    inFu_ = false;
    out.pushCopy(d, p.payloadSize, p.timestamp).endsAccessUnit = p.marker;
  } else if (type == aggregation) {  // 16-bit size, NAL unit, repeated
    inFu_ = false;
    size_t pos = header;
    DepacketizedFrame* last = nullptr;
    while (pos + 2 <= p.payloadSize) {
      size_t n = (size_t(d[pos]) << 8) | d[pos + 1];
      pos += 2;
      // A zero or overlong size ends the walk. Units already queued stay, and the last of them
      // still receives the marker below.
      if (n == 0 || n > p.payloadSize - pos) break;
      last = &out.pushCopy(d + pos, n, p.timestamp);
      pos += n;
    }
    if (last) last->endsAccessUnit = p.marker;
  } else if (type == fragment) {
    if (p.payloadSize < header + 1) return;
    const uint8_t fuHeader = d[header];
    bool start = fuHeader & 0x80, end = fuHeader & 0x40;
    if (start) {
      fu_.clear();
      if (hevc) {
        // Rebuilds the NAL unit header that fragmentation replaced, with the real type taken from
        // the FU header: 0x62 with FU header 0x93 gives 0x26, type 19.
        fu_.push_back(uint8_t((d[0] & 0x81) | ((fuHeader & 0x3F) << 1)));
        fu_.push_back(d[1]);
      } else {
        // The top three bits come from the payload header and the type from the FU header: 0x7C
        // with 0x85 gives 0x65.
        fu_.push_back(uint8_t((d[0] & 0xE0) | (fuHeader & 0x1F)));
      }
      inFu_ = true;
      fuTimestamp_ = p.timestamp;
    } else if (!inFu_) {
      return;  // the start of this NAL unit was lost
    }
    // fu_ already holds the rebuilt header, so the limit covers the whole NAL unit. After a
    // refusal, the remaining fragments are ignored until the next start bit.
    if (fu_.size() + p.payloadSize - header - 1 > maxFrameSize_) {
      inFu_ = false;
      ++tooLarge_;
      std::vector<uint8_t>().swap(fu_);  // its memory goes with it
      return;
    }
    fu_.insert(fu_.end(), d + header + 1, d + p.payloadSize);
    if (end) {
      inFu_ = false;
      auto& f = out.push(fuTimestamp_);
      // The swap hands over the assembled bytes without a copy and leaves fu_ with the queue's
      // empty, possibly recycled buffer.
      f.data.swap(fu_);
      f.endsAccessUnit = p.marker;
    }
  } else {
    inFu_ = false;  // STAP-B, MTAP, FU-B, PACI and reserved types are not used by cameras we serve
  }
}

// ---- marker-delimited frames ----

void MarkerDepacketizer::onPacket(const RtpPacket& p, bool lostBefore, FrameQueue& out) {
  // While broken_ is set, packets are still followed to find the end of the frame, but their bytes
  // are neither stored nor delivered.
  if (lostBefore) broken_ = true;
  if (have_ && p.timestamp != timestamp_) {
    // A new frame began although the previous one never saw its marker: the end was lost.
    frame_.clear();
    have_ = false;
    broken_ = false;
  }
  if (!have_) {
    have_ = true;
    timestamp_ = p.timestamp;
    frame_.clear();
  }
  if (!broken_) {
    if (frame_.size() + p.payloadSize > maxFrameSize_) {
      broken_ = true;
      ++tooLarge_;
      std::vector<uint8_t>().swap(frame_);
    }
    else frame_.insert(frame_.end(), p.payload, p.payload + p.payloadSize);
  }
  // The marker resets the state even after a broken frame, so the next packet starts afresh.
  if (p.marker) {
    if (!broken_ && !frame_.empty()) {
      auto& f = out.push(timestamp_);
      f.data.swap(frame_);
    }
    frame_.clear();
    have_ = false;
    broken_ = false;
  }
}

// Each packet stands alone here, so a loss spoils no other frame and the flag is ignored.
void PacketDepacketizer::onPacket(const RtpPacket& p, bool, FrameQueue& out) {
  if (p.payloadSize) out.pushCopy(p.payload, p.payloadSize, p.timestamp);
}

// ---- AAC (RFC 3640) ----

namespace {
// Reads fields from the top bit down, across byte borders. A failed read changes neither the
// position nor the value, and a width of 0 succeeds with 0, which suits streams without index
// fields.
class BitReader {
public:
  BitReader(const uint8_t* d, size_t bytes) : d_(d), bits_(bytes * 8) {}
  bool read(unsigned n, uint32_t& v) {
    if (n > 32 || pos_ + n > bits_) return false;
    v = 0;
    // With the bytes 0x12 0x10, reading 13 bits gives 0x242, which is 578.
    for (unsigned i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
    return true;
  }

private:
  const uint8_t* d_;
  size_t bits_;
  size_t pos_ = 0;
};
}  // namespace

// The payload holds a 16-bit count of header bits, the headers padded to whole bytes, then the
// access units in the same order. The size in each header cuts the data into frames.
void AacDepacketizer::onPacket(const RtpPacket& p, bool lostBefore, FrameQueue& out) {
  if (lostBefore) inFragment_ = false;
  if (p.payloadSize < 2) return;
  const uint8_t* d = p.payload;
  size_t headerBits = (size_t(d[0]) << 8) | d[1];
  size_t headerBytes = (headerBits + 7) / 8;
  if (2 + headerBytes > p.payloadSize) return;
  const uint8_t* data = d + 2 + headerBytes;
  size_t dataSize = p.payloadSize - 2 - headerBytes;

  if (inFragment_) {
    // Continuation of an access unit larger than one packet: its header repeats the full size.
    if (p.timestamp != fragmentTimestamp_) {
      // A different timestamp means the rest of the fragmented unit will not come, so this packet
      // is parsed below as a new one.
      inFragment_ = false;
    } else {
      // Taking no more than what is missing keeps fragment_ within the announced size, so this
      // subtraction cannot wrap.
      size_t take = std::min(dataSize, fragmentExpected_ - fragment_.size());
      fragment_.insert(fragment_.end(), data, data + take);
      if (fragment_.size() >= fragmentExpected_ || p.marker) {
        if (fragment_.size() == fragmentExpected_) {
          auto& f = out.push(fragmentTimestamp_);
          f.data.swap(fragment_);
        }
        inFragment_ = false;
        fragment_.clear();
      }
      return;
    }
  }

  BitReader br(d + 2, headerBytes);
  size_t consumed = 0;
  for (unsigned i = 0;; ++i) {
    uint32_t size = 0, index = 0;
    unsigned idxBits = i == 0 ? indexLength_ : indexDeltaLength_;
    if (i >= 4096) break;
    // The padding bits could pass for another header, so the limit is the announced bit count and
    // not the bytes given to BitReader.
    if (consumed + sizeLength_ + idxBits > headerBits) break;
    if (!br.read(sizeLength_, size) || !br.read(idxBits, index)) break;
    consumed += sizeLength_ + idxBits;
    if (size == 0) continue;
    // Units are taken to be 1024 samples apart: at packet time 48000, the third gets 50048. A unit
    // of size 0 yields no frame but still counts.
    uint32_t ts = p.timestamp + i * 1024u;
    if (size > dataSize) {
      // Only a lone access unit may be fragmented.
      if (i == 0 && size > maxFrameSize_) ++tooLarge_;
      if (i == 0 && size <= maxFrameSize_ && !p.marker) {
        fragment_.assign(data, data + dataSize);
        fragmentExpected_ = size;
        fragmentTimestamp_ = ts;
        inFragment_ = true;
      }
      break;
    }
    out.pushCopy(data, size, ts);
    data += size;
    dataSize -= size;
  }
}

// ---- JPEG (RFC 2435) ----

namespace {
// Maps a place in the zigzag scan to an index in row order: entry 2 is 8, the start of the second
// row.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Example tables of the JPEG standard (Annex K), natural order.
const uint8_t kLumaNatural[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                  14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                  18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                  49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const uint8_t kChromaNatural[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Each bits array counts the codes of length 1 to 16, and its sum must equal the number of values:
// 12 for DC, 162 for AC.
const uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

void put16(std::vector<uint8_t>& o, unsigned v) {
  o.push_back(uint8_t(v >> 8));
  o.push_back(uint8_t(v));
}

void putHuffman(std::vector<uint8_t>& o, int tableClassAndId, const uint8_t bits[16], const uint8_t* values,
                size_t count) {
  o.push_back(0xFF);
  o.push_back(0xC4);
  // The length includes its own two bytes and the class byte, so 12 DC values give 31.
  put16(o, unsigned(3 + 16 + count));
  o.push_back(uint8_t(tableClassAndId));
  o.insert(o.end(), bits, bits + 16);
  o.insert(o.end(), values, values + count);
}
}  // namespace

void JpegDepacketizer::makeTables(int q, uint8_t luma[64], uint8_t chroma[64]) {
  if (q < 1) q = 1;
  if (q > 99) q = 99;
  // Quality 50 gives scale 100, the example tables unchanged. Quality 75 gives 50, which turns the
  // first luma entry 16 into (16 * 50 + 50) / 100 = 8.
  int scale = q < 50 ? 5000 / q : 200 - 2 * q;
  for (int i = 0; i < 64; ++i) {
    int l = (kLumaNatural[kZigzag[i]] * scale + 50) / 100;
    int c = (kChromaNatural[kZigzag[i]] * scale + 50) / 100;
    // A quantiser must not be 0 and has to fit a byte here, hence the clamp at both ends.
    luma[i] = uint8_t(std::clamp(l, 1, 255));
    chroma[i] = uint8_t(std::clamp(c, 1, 255));
  }
}

void JpegDepacketizer::writeHeader(std::vector<uint8_t>& o, int type, int width, int height, const uint8_t* tables,
                                   size_t tablesSize, uint8_t precision, unsigned restartInterval) {
  o.push_back(0xFF);
  o.push_back(0xD8);
  // Quantisation tables: the first for luma, the second (or the first again) for chroma.
  size_t lumaSize = (precision & 1) ? 128 : 64;
  size_t chromaSize = (precision & 2) ? 128 : 64;
  const uint8_t* chroma = tables + lumaSize;
  // When the data is too short for two tables, luma's also serves chroma. The caller must supply
  // at least lumaSize bytes.
  if (tablesSize < lumaSize + chromaSize) {
    chroma = tables;
    chromaSize = lumaSize;
  }
  o.push_back(0xFF);
  o.push_back(0xDB);
  put16(o, unsigned(2 + 1 + lumaSize + 1 + chromaSize));
  o.push_back(uint8_t((lumaSize == 128 ? 0x10 : 0x00) | 0));
  o.insert(o.end(), tables, tables + lumaSize);
  o.push_back(uint8_t((chromaSize == 128 ? 0x10 : 0x00) | 1));
  o.insert(o.end(), chroma, chroma + chromaSize);
  if (restartInterval) {
    o.push_back(0xFF);
    o.push_back(0xDD);
    put16(o, 4);
    put16(o, restartInterval);
  }
  // Baseline frame, three components; type 0 is 4:2:2 and type 1 is 4:2:0 in the luma sampling.
  o.push_back(0xFF);
  o.push_back(0xC0);
  put16(o, 17);
  o.push_back(8);
  put16(o, unsigned(height));
  put16(o, unsigned(width));
  o.push_back(3);
  o.push_back(1);
  // The two nibbles are the horizontal and vertical sampling factors. The mask removes the bit
  // that announces restart data, so type 65 is handled as type 1.
  o.push_back((type & 63) == 0 ? 0x21 : 0x22);
  o.push_back(0);
  o.push_back(2);
  o.push_back(0x11);
  o.push_back(1);
  o.push_back(3);
  o.push_back(0x11);
  o.push_back(1);
  putHuffman(o, 0x00, kDcLumaBits, kDcValues, sizeof kDcValues);
  putHuffman(o, 0x10, kAcLumaBits, kAcLumaValues, sizeof kAcLumaValues);
  putHuffman(o, 0x01, kDcChromaBits, kDcValues, sizeof kDcValues);
  putHuffman(o, 0x11, kAcChromaBits, kAcChromaValues, sizeof kAcChromaValues);
  o.push_back(0xFF);
  o.push_back(0xDA);
  put16(o, 12);
  o.push_back(3);
  o.push_back(1);
  o.push_back(0x00);
  o.push_back(2);
  o.push_back(0x11);
  o.push_back(3);
  o.push_back(0x11);
  o.push_back(0);
  o.push_back(63);
  o.push_back(0);
}

// The tables with their q_ and precision_ are kept, because a later picture may refer to them
// without sending them again.
void JpegDepacketizer::reset() {
  active_ = false;
  scan_.clear();
}

void JpegDepacketizer::onPacket(const RtpPacket& p, bool lostBefore, FrameQueue& out) {
  if (lostBefore) reset();
  const uint8_t* d = p.payload;
  size_t n = p.payloadSize;
  if (n < 8) return;
  uint32_t fragOffset = (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | d[3];
  // Sizes arrive in units of 8 pixels: 240 and 135 mean 1920 x 1080, and 2040 is the largest
  // possible.
  int type = d[4], q = d[5], width = d[6] * 8, height = d[7] * 8;
  size_t pos = 8;
  unsigned restart = 0;
  if (type >= 64 && type <= 127) {
    if (pos + 4 > n) return;
    restart = (unsigned(d[pos]) << 8) | d[pos + 1];
    pos += 4;
  }
  if ((type & 63) > 1 || type > 127) {  // only the two baseline types are defined
    reset();
    return;
  }
  if (fragOffset == 0) {
    reset();
    if (q >= 128) {
      if (pos + 4 > n) return;
      uint8_t precision = d[pos + 1];
      size_t length = (size_t(d[pos + 2]) << 8) | d[pos + 3];
      pos += 4;
      if (length > n - pos) return;
      if (length > 0) {
        // writeHeader copies a full luma table unchecked, so a shorter one is refused here.
        if (length < ((precision & 1) ? 128u : 64u)) return;
        tables_.assign(d + pos, d + pos + length);
        precision_ = precision;
      } else if (tables_.empty() || q != q_) {
        return;  // tables announced earlier but not kept: cannot decode this picture
      }
      pos += length;
    } else if (q != q_ || tables_.empty() || precision_ != 0) {
      // Reached only when the kept tables do not fit: another q, none yet, or received ones with
      // 16-bit entries.
      tables_.resize(128);
      makeTables(q == 0 ? 1 : q, tables_.data(), tables_.data() + 64);
      precision_ = 0;
    }
    if (width == 0 || height == 0) return;
    active_ = true;
    type_ = type;
    q_ = q;
    width_ = width;
    height_ = height;
    restartInterval_ = restart;
    timestamp_ = p.timestamp;
  } else {
    // A fragment must start exactly where the collected data ends. A gap, repeat or swap drops the
    // picture, and packets are then ignored until one with offset 0.
    if (!active_ || p.timestamp != timestamp_ || fragOffset != scan_.size()) {
      reset();
      return;
    }
  }
  if (scan_.size() + (n - pos) > maxFrameSize_) {
    reset();
    ++tooLarge_;
    return;
  }
  scan_.insert(scan_.end(), d + pos, d + n);
  if (p.marker && active_) {
    auto& f = out.push(timestamp_);
    f.data.reserve(700 + scan_.size() + 2);
    writeHeader(f.data, type_, width_, height_, tables_.data(), tables_.size(), precision_, restartInterval_);
    f.data.insert(f.data.end(), scan_.begin(), scan_.end());
    // The end-of-image marker is added only when the scan data does not already end with it.
    if (f.data.size() < 2 || f.data[f.data.size() - 2] != 0xFF || f.data.back() != 0xD9) {
      f.data.push_back(0xFF);
      f.data.push_back(0xD9);
    }
    reset();
  }
}

}  // namespace rtsp
