// The stream server of the benches' cameras: an H.264 elementary stream read once, cut into
// pictures and RTP packets once, then sent to every playing session from memory at the clip's
// rate, interleaved over each session's RTSP connection (or over UDP where its SETUP asks so),
// looping at the end. One thread serves every session: a picture costs one send a session, so 64
// sessions keep their rate on a loaded machine where a pipeline a session (demultiplexer, parser,
// payloader) fell behind, and a session is set up in the time of its requests' answers, as with
// a camera whose encoder already runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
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

// One picture on the wire: '$'-framed RTP packets (channel 0, payload type 96; over UDP each
// packet without its framing), single NAL units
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
  // Packet `i` without its '$' framing: what a datagram carries.
  std::string_view packet(size_t i) const {
    const size_t end = i + 1 < headers_.size() ? headers_[i + 1] - 4 : bytes_.size();
    return std::string_view(bytes_).substr(headers_[i], end - headers_[i]);
  }
  bool key() const { return key_; }  // holds an IDR slice

private:
  bool key_ = false;
  std::string bytes_;
  std::vector<size_t> headers_;  // where each packet's RTP header starts in bytes_
};

// The session description's fmtp values from the first SPS and PPS ("" when the stream has none).
std::string FmtpOf(const std::vector<Nal>& nals);

// Where a session's pictures begin once it plays.
enum class Start {
  // At the next key picture of the one timeline every session shares: one stamping and one write
  // a picture for all (what the ingest bench measures against), up to a key interval's wait.
  kSharedKey,
  // At once, at the clip's first key picture, on a timeline of the session's own: a camera
  // whose encoder runs already and starts a new viewer at a key picture, so that the time to
  // the first picture is the client's, not a wait for the clip's next key picture.
  kOwnKey,
};

// Serves `annexB` (an H.264 elementary stream file) at `fps` on 127.0.0.1, a free port, RTP
// interleaved over the RTSP connection or over UDP as each session's SETUP asks; writes
// "ready <port>\n" to `readyFd` once listening. Returns when SIGTERM or SIGINT comes (which the
// caller blocks in every thread), 0 then; 1 when the stream cannot be read or served.
// SIGUSR1 turns the camera into a broken or hostile one: in place of each picture it sends NAL
// units of random types (aggregation and fragmentation units among them) and random sizes, from a
// byte to several megabytes, with random bytes; SIGUSR2 brings the clip back (blocked as SIGTERM).
int Serve(const std::string& annexB, int fps, int readyFd, Start start = Start::kSharedKey);

// The peer as a process of the calling program: `self` started with `args` (the program's own
// way to reach RunPeerProcess, e.g. {"--peer", FILE, FPS}), pinned as the benches' peers are;
// stopped when destroyed.
class PeerProcess {
public:
  PeerProcess(const std::string& self, const std::vector<std::string>& args);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  bool ok() const { return port_ > 0; }
  bool Running() const;
  int Pid() const { return pid_; }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/stream"; }

private:
  int pid_ = -1;
  int port_ = 0;
  FILE* out_ = nullptr;  // the peer's standard output, open while it runs
};

// The body of the peer's process: SIGTERM, SIGINT, SIGUSR1 and SIGUSR2 blocked in every thread,
// "ready <port>" on standard output, then Serve until one of the first two comes.
int RunPeerProcess(const std::string& annexB, int fps, Start start);

}  // namespace bench::replay
