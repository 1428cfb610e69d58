// Reading a recorded or exported media file the way a source sends it: the
// encoding code and configuration of each stream, then packets with times in
// milliseconds from the file's start. H.264 and H.265 come out as start-coded NAL
// units (Annex B) whatever the container stored.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct IMediaFilter;
struct IMirel;
struct AVBSFContext;
struct AVPacket;
struct AVIOContext;

// A clip file its recorder is still writing. `written` says how many of its bytes hold
// whole blocks now and answers false once the recorder finished it (read to the file's
// end then); `stopped` ends a wait for more. A reader at the written mark waits for more
// while the clip grows, and ends when it stopped growing for `stillMs`.
struct GrowingFile {
  std::function<bool(uint64_t* bytes)> written;
  std::function<bool()> stopped;
  int stillMs = 3000;
};

struct MediaStreamInfo {
  bool present = false;
  int index = -1;
  uint32_t encoding = 0;
  std::vector<uint8_t> config;  // H.264, H.265: start-coded parameter sets; MPEG-4: its configuration
  int sampleRate = 0;
  int channels = 0;
};

struct MediaPacket {
  int stream = 0;          // 1 video, 2 audio
  int64_t ptsMs = 0;       // the file's own time line
  bool key = false;
  std::vector<uint8_t> data;
};

class MediaFileReader {
 public:
  MediaFileReader();
  ~MediaFileReader();
  MediaFileReader(const MediaFileReader&) = delete;
  MediaFileReader& operator=(const MediaFileReader&) = delete;

  // False when the file cannot be opened or holds no stream this system sends.
  bool Open(const std::string& path);
  // The same for a clip being written: no read passes what its recorder flushed, so a block
  // cut short at the file's end is never taken for data. The file is opened read-only.
  bool OpenGrowing(const std::string& path, GrowingFile growing);
  void Close();
  // Opened by OpenGrowing: a file without its index, read from its start.
  bool Growing() const { return follow_ != nullptr; }
  // Next packet of either stream, in file order; false at the end or on an error.
  bool Next(MediaPacket* out);
  // Moves to the last video key frame at or before `ms` (from the file's start).
  bool SeekMs(int64_t ms);
  // The container's "creation_time"-like tag this system writes (µs since 1970), 0 when absent.
  int64_t StartTag() const { return startTag_; }
  int64_t DurationMs() const;

  MediaStreamInfo video, audio;

 private:
  struct Follow;
  bool TakeStreams();
  AVFormatContext* fmt_ = nullptr;
  AVIOContext* io_ = nullptr;  // a growing file's reads
  std::unique_ptr<Follow> follow_;
  AVBSFContext* annexb_ = nullptr;
  AVPacket* pkt_ = nullptr;
  int64_t startTag_ = 0;
};

// The tags a recorder writes into each clip file, so a clip found without its index row
// (the program ended before the row was written) can be indexed from the file alone.
inline constexpr const char* kClipStartTag = "TRELO_START_US";  // µs since 1970 of the clip's time 0
inline constexpr const char* kClipChannelTag = "TRELO_CHANNEL";
inline constexpr const char* kClipInfoTag = "TRELO_INFO";  // the recording-state bits the clip began with

// Whether a file is a clip the recorder wrote: Matroska carrying the start and channel tags.
bool IsRecorderClip(const std::string& path);

// What the readable part of a clip file that was not finished holds.
struct SalvagedClip {
  int64_t endMs = 0;        // end of its last readable picture or sound, on the clip's time line
  int64_t startUs = 0;      // the clip's tags; 0 / -1 when absent
  int32_t channel = -1;
  int64_t info = -1;
  int writeError = 0;       // errno of a failed write of the copy
};
// Copies the readable part of a clip file (its head and every whole packet, up to where
// it was cut) into `to` as a finished Matroska file with the same streams and tags. False
// when it holds no readable key picture (a clip of sound alone: no sound) or the copy could not
// be written (writeError).
bool SalvageClipFile(const std::string& from, const std::string& to, SalvagedClip* out);

// Splits a start-coded H.264 access unit into its NAL units (each with its 4-byte start code).
std::vector<std::vector<uint8_t>> SplitAnnexB(const uint8_t* data, size_t size);
// Start-coded SPS/PPS from an avcC record; empty when it is not one.
std::vector<uint8_t> AvccToAnnexB(const uint8_t* data, size_t size);

// Sends a stream's session, encoding and configuration records to an element,
// as a source does before the stream's first frame (ptsMs: that frame's time).
void SendStreamSetup(IMediaFilter* element, int streamType, const MediaStreamInfo& info, uint64_t ptsMs, IMirel* mirel,
                     bool withSession = true);
