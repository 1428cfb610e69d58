// The values that travel inside media events and between the media components:
// encodings, play modes, the codes a renderer sends upstream and the renderer's
// display modes. Producers and consumers both spell them from here, never as bare
// numbers, so a value changes in one place or not at all.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- encodings
// A four-character code as the sources send it in sa_set_encoding: the first
// character in the lowest byte, so FourCC("X264") reads "X264" in a memory dump.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

inline constexpr uint32_t kEncodingH264 = FourCC("X264");
inline constexpr uint32_t kEncodingMpeg4 = FourCC("MPG4");
inline constexpr uint32_t kEncodingMjpeg = FourCC("MJPG");
// H.265: recorded, not decoded (the RTSP source hands it to the recorder alone).
inline constexpr uint32_t kEncodingH265 = FourCC("H265");
inline constexpr uint32_t kEncodingAac = FourCC("AAC\0");
inline constexpr uint32_t kEncodingUlaw = FourCC("ulaw");  // G.711 µ-law
inline constexpr uint32_t kEncodingAlaw = FourCC("alaw");  // G.711 A-law
inline constexpr uint32_t kEncodingOnvifMetadata = FourCC("ONVF");  // camera metadata (not decoded)

// ---------------------------------------------------------------- play modes
// The play mode of a stream: the start event's user data (media_data_t::start.pUserData)
// from the source, passed on by the decoders, read by both renderers.
enum RenderPlayMode : int32_t {
  pm_live = 0,       // a camera (the RTSP source): paced by arrival, no back-pressure
  pm_synced = 1,     // playback from the archive: paced by the channel's clock
  pm_immediate = 2,  // a preview picture from the archive: shown as soon as it arrives
};

// The play mode a start event carries, and the start event's user data for a mode.
inline RenderPlayMode PlayModeOf(const void* startUserData) {
  return static_cast<RenderPlayMode>(reinterpret_cast<intptr_t>(startUserData));
}
inline void* PlayModeUserData(RenderPlayMode mode) { return reinterpret_cast<void*>(static_cast<intptr_t>(mode)); }

// ---------------------------------------------------------------- upstream requests
// What a video renderer sends upstream (IMediaFilter::RequestData's nExpiredPTS) in
// place of a clock reading in µs. The decoder answers the first two with a new set-up.
inline constexpr int64_t kRequestRecreate = -1;       // the render device must be re-created
inline constexpr int64_t kRequestAwaitSetup = -2;     // a re-creation was asked for: the device waits for a set-up
inline constexpr int64_t kRequestSessionLocked = -3;  // the desktop session is locked: nothing is shown
// What an audio renderer sends upstream when it is muted and unmuted: a live stream's sound
// nobody hears is not decoded (its clock paces no picture), and is again from the next frame on.
inline constexpr int64_t kRequestSoundUnheard = -4;
inline constexpr int64_t kRequestSoundHeard = -5;

// The request code RequestData received (its parameter is unsigned on the wire).
inline constexpr int64_t RequestCode(uint64_t expiredPts) { return static_cast<int64_t>(expiredPts); }

// ---------------------------------------------------------------- display modes
// Display modes of the video renderer (IPictor::SwitchDisplayMode).
enum EDisplayModeEnum : int32_t {
  dmDisplay = 1,  // the picture fills the window
  dmScale = 2,    // letterboxed: the picture keeps its shape and is never enlarged
};
