// The media element interface every element of a channel's graph implements
// (source, decoders, recorder, renderers), its enumerations and the record that
// each media event carries.
//
// Records keep the field order of the element library; pointers are 8 bytes
// here, so offsets after a pointer grow. Code names fields, never raw offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/mediaif/IMirel.h"
#include "platform/com/com.h"
#include "platform/com/com_object.h"

// "Stream type." A bit mask: a connection may name several bits (3 = video and audio).
enum stream_type_t : int32_t {
  st_video = 1,
  st_audio = 2,
  st_other = 4,
};

// "Media data type."
enum media_data_type_t : int32_t {
  mdt_start = 0,
  mdt_setup = 1,
  mdt_write_payload = 2,
  mdt_flush = 3,
  mdt_stop = 4,
};

// "The action of 'setup' media data."
enum setup_action_t : int32_t {
  sa_init_session = 0,
  sa_set_encoding = 1,
  sa_set_config = 2,
};

// "Frame type."
enum frame_type_t : int32_t {
  ft_idr = 242,           // a frame a decoder can start from
  ft_noidr = 243,         // any other video frame
  ft_audio = 244,
  ft_decoder_data = 245,  // in-band decoder configuration (parameter sets)
};

// write_payload.flags: this payload is the last piece of its access unit (the RTP marker bit),
// so a decoder may decode the picture now instead of waiting for the next one to begin.
inline constexpr int32_t kPayloadEndsAccessUnit = 1;
// write_payload.flags of a decoded picture: the block holds a picture_planes record that
// describes planes held by the decoder (alive while the block is), instead of the picture's
// packed bytes. Without it a picture's block is packed I420: Y, then U and V.
inline constexpr int32_t kPayloadPicturePlanes = 2;
// write_payload.flags of a decoded picture shrunk for its windows: after the packed picture
// (nDataLength counts it) a picture_planes record describes the picture at its decoded size,
// held by the block, so a snapshot keeps what the camera sent and not what a tile shows.
inline constexpr int32_t kPayloadWithFullPicture = 8;
// write_payload.flags from the RTSP source to the recorder: pictures went missing just before this
// one (the recorder fell behind and its queue dropped them); pUserData carries how many.
inline constexpr int32_t kPayloadAfterDrop = 4;
// write_payload.flags from a playback's source: the picture is decoded (those after it refer to
// it) but not shown, nor any picture timed before it. A playback that starts between two key
// pictures sends the pictures from the key picture before its start so.
inline constexpr int32_t kPayloadDecodeOnly = 16;
inline void* DroppedPicturesUserData(uint32_t pictures) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(pictures));
}
inline uint32_t DroppedPicturesOf(const void* userData) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userData));
}

// "The payload of media event." Passed by value with every OnMediaEvent.
union media_data_t {
  struct {
    void* pUserData;  // caller-defined; the video renderer reads its play mode here
  } start;
  struct {
    setup_action_t action;
    int32_t padding;
    union {
      struct {
        int32_t nNoAudioStream;
        uint8_t nSyncSessionNo;
        uint8_t reserved[3];
        uint64_t nInitRealTime;
        uint64_t nInitStreamTime;
      } session;
      struct {
        uint32_t nEncoding;  // four-character code, first character in the lowest byte
      } encoding;
      struct {
        void* pData;  // a memory-manager block
        uint32_t nDataLength;
      } config;
    } _u;
    void* pUserData;
  } setup;
  struct {
    frame_type_t type;
    int32_t flags;  // kPayloadEndsAccessUnit; 0 from senders that do not know
    uint64_t nPTS;
    void* pData;  // a memory-manager block
    uint32_t nDataLength;
    void* pUserData;  // the video renderer reads the packed picture size (width << 16 | height)
  } write_payload;
  struct {
    void* pUserData;
  } flush;
  struct {
    int32_t nShutdown;  // nonzero: the stop ends the connection
    void* pUserData;
  } stop;
  uint8_t raw[40];
};
static_assert(sizeof(media_data_t) == 40);
static_assert(offsetof(media_data_t, setup._u) == 8);
static_assert(offsetof(media_data_t, setup._u.session.nSyncSessionNo) == 12);
static_assert(offsetof(media_data_t, setup._u.session.nInitStreamTime) == 24);
static_assert(offsetof(media_data_t, setup._u.config.pData) == 8);
static_assert(offsetof(media_data_t, setup._u.config.nDataLength) == 16);
static_assert(offsetof(media_data_t, setup.pUserData) == 32);
static_assert(offsetof(media_data_t, write_payload.nPTS) == 8);
static_assert(offsetof(media_data_t, write_payload.pData) == 16);
static_assert(offsetof(media_data_t, write_payload.nDataLength) == 24);
static_assert(offsetof(media_data_t, write_payload.pUserData) == 32);
static_assert(offsetof(media_data_t, stop.pUserData) == 8);

// The set-up record an element feeding a renderer delivers (in place of `setup`
// in a media_data_t). The renderers read a set-up in this one combined form.
struct render_setup {
  int32_t action;          // the video renderer requires it nonzero
  int32_t nNoAudioStream;  // audio renderer: nonzero = no device, only the clock runs
  int64_t nInitStreamTime; // initial renderer clock, microseconds
  void* pData;             // configuration block (video set-up block / audio format block)
  uint32_t nDataLength;
  uint32_t reserved;
};
static_assert(sizeof(render_setup) == 32);
static_assert(offsetof(render_setup, nInitStreamTime) == 8);
static_assert(offsetof(render_setup, pData) == 16);
static_assert(offsetof(render_setup, nDataLength) == 24);
static_assert(sizeof(render_setup) <= sizeof(media_data_t));

// Views a media_data_t as the renderer set-up form, and the reverse.
inline render_setup& AsRenderSetup(media_data_t& d) { return *reinterpret_cast<render_setup*>(&d); }
inline const render_setup& AsRenderSetup(const media_data_t& d) { return *reinterpret_cast<const render_setup*>(&d); }
inline media_data_t MakeMediaData(const render_setup& s) {
  media_data_t d{};
  std::memcpy(&d, &s, sizeof s);
  return d;
}

// Video set-up block (the block named by render_setup::pData of a video set-up).
struct video_setup_block {
  int32_t hardware;  // 0: planar 4:2:0 pictures in memory; nonzero (not built here): decoder surfaces
  int32_t width;
  int32_t height;
};
static_assert(sizeof(video_setup_block) == 12);

// The 24-byte audio configuration block a source sends with sa_set_config
// (the camera's audio as the source receives it).
struct audio_config_block {
  uint32_t one;
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t bitsPerSample;  // 8 for G.711, 0 for AAC
  uint32_t frameSamples;
  uint32_t frameSamples2;
};
static_assert(sizeof(audio_config_block) == 24);

// Audio format block (render_setup::pData of an audio set-up).
struct audio_format_block {
  int32_t sampleFormat;  // 0: 8 bits per sample, 2: 32 bits, any other value: 16 bits
  int32_t samplesPerSecond;
  int32_t channels;
};
static_assert(sizeof(audio_format_block) == 12);

// A decoded 4:2:0 picture described in place (kPayloadPicturePlanes): rows of plane p start
// `stride[p]` bytes apart; U and V have ((width+1)/2) x ((height+1)/2) samples.
struct picture_planes {
  const uint8_t* plane[3];
  int32_t stride[3];
  int32_t width;
  int32_t height;
};

// The planes of a picture payload of width x height in either form; false when the
// record cannot hold such a picture (no block, a packed block too short, a described
// picture of another size).
inline bool PicturePlanesOf(const media_data_t& d, int width, int height, picture_planes* out) {
  const auto& p = d.write_payload;
  if (!p.pData || width <= 0 || height <= 0) return false;
  if (p.flags & kPayloadPicturePlanes) {
    if (p.nDataLength < sizeof(picture_planes)) return false;
    std::memcpy(out, p.pData, sizeof *out);
    return out->width == width && out->height == height && out->plane[0] && out->plane[1] && out->plane[2];
  }
  const size_t cw = (static_cast<size_t>(width) + 1) / 2, ch = (static_cast<size_t>(height) + 1) / 2;
  const size_t luma = static_cast<size_t>(width) * height;
  if (p.nDataLength < luma + 2 * cw * ch) return false;
  const auto* base = static_cast<const uint8_t*>(p.pData);
  *out = picture_planes{{base, base + luma, base + luma + cw * ch},
                        {width, static_cast<int32_t>(cw), static_cast<int32_t>(cw)},
                        width,
                        height};
  return true;
}

// The decoded picture at its own size that a shrunk picture payload of width x height
// carries (kPayloadWithFullPicture); false when it carries none.
inline bool FullPicturePlanesOf(const media_data_t& d, int width, int height, picture_planes* out) {
  const auto& p = d.write_payload;
  if (!(p.flags & kPayloadWithFullPicture) || (p.flags & kPayloadPicturePlanes) || !p.pData || width <= 0 ||
      height <= 0)
    return false;
  const size_t cw = (static_cast<size_t>(width) + 1) / 2, ch = (static_cast<size_t>(height) + 1) / 2;
  const size_t packed = static_cast<size_t>(width) * height + 2 * cw * ch;
  if (p.nDataLength < packed + sizeof(picture_planes)) return false;
  std::memcpy(out, static_cast<const uint8_t*>(p.pData) + packed, sizeof *out);
  return out->width > 0 && out->height > 0 && out->plane[0] && out->plane[1] && out->plane[2];
}

// Packs a picture size into a payload's pUserData, as the video renderer reads it.
inline void* PackPictureSize(int width, int height) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>((static_cast<uint32_t>(width) & 0xFFFF) << 16 |
                                                        (static_cast<uint32_t>(height) & 0xFFFF)));
}

// {BD5A1E8D-D2DB-44C1-8EE1-E2946B48B1F0} "The base interface of filter."
inline constexpr IID IID_IMediaFilter{0xBD5A1E8D, 0xD2DB, 0x44C1, {0x8E, 0xE1, 0xE2, 0x94, 0x6B, 0x48, 0xB1, 0xF0}};

// Threads and locks. Stream control builds and takes down the graph on its own thread
// (Initialize, ConnectTo, Disconnect, and the SetSource/UnsetSource they cause) under
// its stream lock. Events flow on the sender's thread: the RTSP source's delivery thread
// per subscriber, the archive reader's thread, the video decoder's worker; requests flow
// back on the renderer's render thread. Each element guards itself with its own lock
// and never calls another element while holding it, except a renderer's filter slots,
// which run under the renderer's object lock. Times in payloads: ms from the sources,
// µs from the decoders on.
struct IMediaFilter : IUnknown {
  // "Initialize the filter." Keeps a reference to the channel's memory manager; no wait.
  virtual HRESULT Initialize(IMirel* pMirel) = 0;
  // "Invoke this method of upperstream filter to attach a downstream filter to it."
  // Calls pDest->SetSource and keeps a reference to pDest; no wait.
  virtual HRESULT ConnectTo(uint16_t nChannelId, stream_type_t type, IMediaFilter* pDest, uint32_t* pCookie) = 0;
  // "Converse of ConnectTo() method." Calls UnsetSource on the element; a source with a
  // delivery thread per element (the RTSP source) waits for that thread to end (one
  // frame's delivery).
  virtual HRESULT Disconnect(uint32_t nCookie) = 0;
  // "Upperstream filter invokes this method to pass the pointer to itself to lower filter during connecting."
  virtual HRESULT SetSource(uint16_t nChannelId, stream_type_t type, uint32_t nCookie, IMediaFilter* pSrc) = 0;
  // "Upperstream filter invokes this method to notify lower filter to remove the pointer to itself during disconnecting."
  virtual HRESULT UnsetSource() = 0;
  // "Lowerstream filter invokes this method to request media data from upperstream filter."
  // From the video renderer's render thread: nExpiredPTS is a clock reading in µs, or one
  // of the request codes of media_constants.h. Answers at once.
  virtual HRESULT RequestData(uint32_t nCookie, uint64_t nExpiredPTS) = 0;
  // "Upperstream filter invokes this method to pass media data to lower filter."
  // A payload is never waited on: a full receiver answers S_MEDIA_QUEUE_FULL and the
  // sender offers the frame again later. A renderer's start, set-up, flush and stop wait
  // for its thread (up to 5 s for the video renderer, 2 s for the audio renderer's drain).
  // The receiver adds a reference to any memory-manager block it keeps.
  virtual HRESULT OnMediaEvent(stream_type_t stype, media_data_type_t mdtype, media_data_t data) = 0;

 protected:
  ~IMediaFilter() = default;
};

TRELO_IID(IMediaFilter, IID_IMediaFilter)
