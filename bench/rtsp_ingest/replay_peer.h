// The stream server of the ingest bench: an H.264 elementary stream read once, cut into pictures
// and RTP packets once, then sent to every playing session from memory at the clip's rate,
// interleaved over each session's RTSP connection, looping at the end. One thread serves every
// session: a picture costs one send a session, so 64 sessions keep their rate on a loaded machine
// where a pipeline a session (demultiplexer, parser, payloader) fell behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench::replay {

// A NAL unit of an Annex B stream, without its start code.
struct Nal {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint8_t type() const { return data[0] & 0x1F; }
};

// The NAL units between start codes (three or four bytes); empty units are skipped.
std::vector<Nal> SplitAnnexB(const uint8_t* data, size_t size);

// The NAL units of one access unit, in stream order.
using Picture = std::vector<Nal>;
// Access units: one starts at an access unit delimiter, parameter set or SEI that follows a slice,
// or at a slice whose first macroblock is 0 that follows a slice.
std::vector<Picture> GroupPictures(const std::vector<Nal>& nals);

// One picture on the wire: '$'-framed RTP packets (channel 0, payload type 96), single NAL units
// up to kMaxPayload bytes, FU-A fragments beyond, the marker on the last. Sequence numbers and the
// timestamp are set for each sending by Stamp, once for every session.
class WirePicture {
public:
  static constexpr size_t kMaxPayload = 1400;
  explicit WirePicture(const Picture& picture);
  // Numbers the packets from `firstSeq` with timestamp `timestamp`; returns the next sequence number.
  uint16_t Stamp(uint16_t firstSeq, uint32_t timestamp);
  const std::string& bytes() const { return bytes_; }
  size_t packets() const { return headers_.size(); }
  bool key() const { return key_; }  // holds an IDR slice

private:
  bool key_ = false;
  std::string bytes_;
  std::vector<size_t> headers_;  // where each packet's RTP header starts in bytes_
};

// The session description's fmtp values from the first SPS and PPS ("" when the stream has none).
std::string FmtpOf(const std::vector<Nal>& nals);

// Serves `annexB` (an H.264 elementary stream file) at `fps` on 127.0.0.1, a free port; writes
// "ready <port>\n" to `readyFd` once listening. Returns when SIGTERM or SIGINT comes (which the
// caller blocks in every thread), 0 then; 1 when the stream cannot be read or served.
int Serve(const std::string& annexB, int fps, int readyFd);

}  // namespace bench::replay
