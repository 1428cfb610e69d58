// RTP packet parsing and the depacketisers that turn a stream's payloads into frames.
// Pure byte processing (no sockets), so each one is unit-tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace rtsp {

struct RtpPacket {
  uint8_t payloadType = 0;
  bool marker = false;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  const uint8_t* payload = nullptr;
  size_t payloadSize = 0;
};

// Fixed header, CSRCs, header extension and padding; false for anything that is not RTP version 2
// or whose lengths do not fit.
bool parseRtpPacket(const uint8_t* data, size_t len, RtpPacket& out);

// One complete frame as the sources deliver it.
struct DepacketizedFrame {
  std::vector<uint8_t> data;
  uint32_t rtpTimestamp = 0;
  bool endsAccessUnit = false;  // the last unit of its access unit (set where the codec's marker says so)
};

// Frames waiting for delivery, with their byte vectors recycled to avoid an allocation per frame.
class FrameQueue {
public:
  DepacketizedFrame& push(uint32_t rtpTimestamp);  // a cleared frame at the back
  DepacketizedFrame& pushCopy(const uint8_t* data, size_t size, uint32_t rtpTimestamp);
  bool empty() const { return frames_.empty(); }
  size_t size() const { return frames_.size(); }
  DepacketizedFrame& front() { return frames_.front(); }
  void pop();                          // recycles the front frame's storage
  // Takes the front frame out whole; its storage comes back with recycle().
  DepacketizedFrame take();
  // Storage larger than kLargestRecycled goes back to the allocator: a stream that once carried
  // huge frames (a broken or hostile source) does not keep their memory once it is sane again.
  void recycle(std::vector<uint8_t>&& storage);
  static constexpr size_t kLargestRecycled = 1u << 20;
  void dropOldestBeyond(size_t limit); // keeps at most `limit` frames
  void clear();

private:
  std::deque<DepacketizedFrame> frames_;
  std::vector<std::vector<uint8_t>> spare_;
};

// The largest frame a depacketiser assembles (a 4K key frame at a high rate is a few megabytes).
inline constexpr unsigned kMaxFrameSize = 16 * 1024 * 1024;

// Parameters a depacketiser needs from the session description.
struct DepacketizerConfig {
  std::string codec;           // upper case, as in the description ("H264", "JPEG", "MPEG4-GENERIC", ...)
  std::string mode;            // fmtp mode (AAC: "AAC-hbr")
  unsigned sizeLength = 0;     // fmtp sizelength (AAC-hbr: 13)
  unsigned indexLength = 0;    // fmtp indexlength (3)
  unsigned indexDeltaLength = 0;
  unsigned maxFrameSize = kMaxFrameSize;  // a frame growing beyond this is dropped
};

class Depacketizer {
public:
  virtual ~Depacketizer() = default;
  // Packets come in sequence order; lostBefore says one or more packets before this one are missing.
  virtual void onPacket(const RtpPacket& packet, bool lostBefore, FrameQueue& out) = 0;

  // The depacketiser for a codec; codecs without one of their own get one frame per packet.
  static std::unique_ptr<Depacketizer> create(const DepacketizerConfig& config);

  // Frames dropped because they grew beyond the largest frame size, so a reader can say so.
  uint64_t framesTooLarge() const { return tooLarge_; }

protected:
  uint64_t tooLarge_ = 0;
};

// H.264 (RFC 6184) and H.265 (RFC 7798): one NAL unit per frame, without start code; single NAL
// units, aggregation packets (STAP-A, AP) split, fragmentation units (FU-A, FU) joined.
class NalDepacketizer : public Depacketizer {
public:
  enum class Codec { H264, H265 };
  NalDepacketizer(Codec codec, unsigned maxFrameSize) : codec_(codec), maxFrameSize_(maxFrameSize) {}
  void onPacket(const RtpPacket& packet, bool lostBefore, FrameQueue& out) override;

private:
  Codec codec_;
  std::vector<uint8_t> fu_;
  bool inFu_ = false;
  uint32_t fuTimestamp_ = 0;
  unsigned maxFrameSize_;
};

class H264Depacketizer : public NalDepacketizer {
public:
  explicit H264Depacketizer(unsigned maxFrameSize) : NalDepacketizer(Codec::H264, maxFrameSize) {}
};

class H265Depacketizer : public NalDepacketizer {
public:
  explicit H265Depacketizer(unsigned maxFrameSize) : NalDepacketizer(Codec::H265, maxFrameSize) {}
};

// Frames that end at the RTP marker bit (MPEG-4 part 2 elementary stream, RFC 6416).
class MarkerDepacketizer : public Depacketizer {
public:
  explicit MarkerDepacketizer(unsigned maxFrameSize) : maxFrameSize_(maxFrameSize) {}
  void onPacket(const RtpPacket& packet, bool lostBefore, FrameQueue& out) override;

private:
  std::vector<uint8_t> frame_;
  bool broken_ = false;
  bool have_ = false;
  uint32_t timestamp_ = 0;
  unsigned maxFrameSize_;
};

// One frame per packet (G.711, metadata and codecs without a depacketiser).
class PacketDepacketizer : public Depacketizer {
public:
  void onPacket(const RtpPacket& packet, bool lostBefore, FrameQueue& out) override;
};

// JPEG (RFC 2435): complete JFIF pictures, the header rebuilt from the RTP headers.
class JpegDepacketizer : public Depacketizer {
public:
  explicit JpegDepacketizer(unsigned maxFrameSize) : maxFrameSize_(maxFrameSize) {}
  void onPacket(const RtpPacket& packet, bool lostBefore, FrameQueue& out) override;

  // Quantisation tables (luma then chroma, zig-zag order) for a factor 1..99.
  static void makeTables(int q, uint8_t luma[64], uint8_t chroma[64]);
  // The JFIF header of a baseline picture; tables holds 64 or 128 bytes per table (16-bit precision).
  static void writeHeader(std::vector<uint8_t>& out, int type, int width, int height, const uint8_t* tables,
                          size_t tablesSize, uint8_t precision, unsigned restartInterval);

private:
  void reset();
  std::vector<uint8_t> scan_;
  std::vector<uint8_t> tables_;
  uint8_t precision_ = 0;
  int type_ = 0, q_ = 0, width_ = 0, height_ = 0;
  unsigned restartInterval_ = 0;
  bool active_ = false;
  uint32_t timestamp_ = 0;
  unsigned maxFrameSize_;
};

// AAC (RFC 3640, AAC-hbr and other size-prefixed modes): one access unit per frame.
class AacDepacketizer : public Depacketizer {
public:
  AacDepacketizer(unsigned sizeLength, unsigned indexLength, unsigned indexDeltaLength, unsigned maxFrameSize)
      : sizeLength_(sizeLength), indexLength_(indexLength), indexDeltaLength_(indexDeltaLength),
        maxFrameSize_(maxFrameSize) {}
  void onPacket(const RtpPacket& packet, bool lostBefore, FrameQueue& out) override;

private:
  unsigned sizeLength_, indexLength_, indexDeltaLength_;
  std::vector<uint8_t> fragment_;
  size_t fragmentExpected_ = 0;
  bool inFragment_ = false;
  uint32_t fragmentTimestamp_ = 0;
  unsigned maxFrameSize_;
};

}  // namespace rtsp
