// Pieces every media component of this folder shares: the table of downstream
// elements of a source, frame-memory blocks, media record builders and small
// FFmpeg helpers. The encodings and play modes are in common/media/media_constants.h.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/media/media_components.h"
#include "common/media/media_constants.h"
#include "common/mediafilter/imediafilter.h"
#include "platform/com/com_object.h"

// The downstream elements of a source element: cookie = index, freed slots reused.
class DownstreamTable {
 public:
  struct Entry {
    IMediaFilter* filter = nullptr;  // one reference
    stream_type_t type = st_video;
    uint16_t channel = 0;
  };
  ~DownstreamTable();
  // SetSource on the element, then keeps it; the cookie is the slot index.
  HRESULT Add(IMediaFilter* self, uint16_t channel, stream_type_t type, IMediaFilter* dest, uint32_t* cookie);
  // UnsetSource on the element and frees the slot.
  HRESULT Remove(uint32_t cookie);
  void RemoveAll();
  // References to every element whose type shares a bit with `type` (the caller releases them).
  std::vector<Entry> Snapshot(int type = 7);
  bool Empty();

 private:
  std::mutex lock_;
  std::vector<Entry> entries_;
};

// A memory-manager block holding a copy of bytes (released on destruction).
class MirelBlock {
 public:
  MirelBlock() = default;
  MirelBlock(IMirel* mirel, uint32_t length);
  MirelBlock(IMirel* mirel, const void* bytes, uint32_t length);
  // A block that stands for memory held elsewhere: release(context) runs when the last
  // reference to the block goes, or at once when no block could be made. Null `bytes`
  // leaves the block's bytes for the caller to write.
  MirelBlock(IMirel* mirel, const void* bytes, uint32_t length, void (*release)(void*), void* context);
  ~MirelBlock();
  MirelBlock(const MirelBlock&) = delete;
  MirelBlock& operator=(const MirelBlock&) = delete;
  MirelBlock(MirelBlock&& o) noexcept { *this = std::move(o); }
  MirelBlock& operator=(MirelBlock&& o) noexcept;
  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  IMirel* mirel_ = nullptr;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// Sends one event to every element of the table that takes `stype`; the last
// answer other than S_OK (S_OK when all took it).
HRESULT ForwardEvent(DownstreamTable& table, stream_type_t stype, media_data_type_t kind, const media_data_t& rec);
// Replaces a held memory manager (reference on the new one, release of the old one).
void SwapMirel(IMirel*& slot, IMirel* next);

// Creates a component object (a com::Object) and asks it for riid (no aggregation).
template <class T>
HRESULT CreateMediaObject(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return T::CreateInstance(riid, ppv);
}

// Media record builders.
media_data_t MakeStart(RenderPlayMode mode);
media_data_t MakeStop(int32_t shutdown);
media_data_t MakePayload(frame_type_t type, uint64_t pts, void* data, uint32_t length, void* userData = nullptr);
media_data_t MakeRenderSetup(int32_t noAudio, int64_t initTimeUs, void* block, uint32_t length);
media_data_t MakeSession(int32_t noAudio, uint8_t sessionNo, uint64_t initStreamTime);
media_data_t MakeEncoding(uint32_t encoding);
media_data_t MakeConfig(void* data, uint32_t length);

// The RTSP source ends every payload with 16 zero bytes (room for decoders that read
// ahead). The length of the media itself: without that padding when it is there.
inline constexpr uint32_t kSourcePadding = 16;
uint32_t MediaLength(const void* data, uint32_t length);

// The bytes of one packet as FFmpeg must get them: it reads up to
// AV_INPUT_BUFFER_PADDING_SIZE bytes past a packet's end and needs them zero. Every
// packet the decoders hand to FFmpeg is one of these.
class PacketBytes {
 public:
  PacketBytes() = default;
  PacketBytes(const void* data, size_t size) { Assign(data, size); }
  void Assign(const void* data, size_t size);
  uint8_t* data() { return bytes_.data(); }
  int size() const { return static_cast<int>(size_); }
  bool empty() const { return size_ == 0; }

 private:
  std::vector<uint8_t> bytes_;  // the packet, then the zero padding
  size_t size_ = 0;
};

// FFmpeg error text.
std::string AvErrorText(int err);
// UTF-16 path to UTF-8.
std::string PathFromWide(const char16_t* text);

// Adds the 7-byte ADTS header (AAC-LC) in front of a raw AAC frame.
std::vector<uint8_t> AddAdtsHeader(const uint8_t* frame, size_t length, int sampleRate, int channels);
// MPEG-4 sampling-frequency index of a rate (the nearest one for unlisted rates).
int AacSamplingIndex(int sampleRate);
// The two-byte AudioSpecificConfig of AAC-LC.
std::vector<uint8_t> AacAudioSpecificConfig(int sampleRate, int channels);

// Decode times for pictures written in the order they are decoded but stamped with the time they
// are shown at: a camera with B-frames sends a picture ahead of those shown before it, while a
// muxer wants decode times that only grow and never pass a picture's own time. The decode time of
// each picture is the smallest of the last `depth` + 1 presentation times, which grows as long as
// no picture is shown more than `depth` pictures after it is sent (H.264 never reorders further
// than kDepth). A stream that does not reorder (depth 0) keeps its own times. Reset at the start of
// each file; its first picture is a key frame. Matroska takes equal decode times; formats that
// want them to grow strictly (MP4, AVI) get the first pictures' decode times `step` apart before
// the first picture's own: a frame interval keeps a format that times pictures by their decode
// times (AVI) at the stream's pace.
class DecodeTimes {
 public:
  static constexpr size_t kDepth = 16;
  explicit DecodeTimes(bool strictlyGrowing = false, size_t depth = kDepth, int64_t step = 1)
      : times_(std::min(depth, kDepth) + 1), step_(std::max<int64_t>(step, 1)), strict_(strictlyGrowing) {}
  void Reset() { count_ = 0; }
  // The decode time of the next picture, or false when it cannot be written: its time was written
  // just before, or lies before a decode time given out.
  bool Next(int64_t pts, int64_t* dts);

 private:
  std::vector<int64_t> times_;  // sorted
  size_t count_ = 0;
  int64_t last_ = 0;
  int64_t step_;
  bool strict_;
};
