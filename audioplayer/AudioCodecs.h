// The audio player's decoders: G.711 (µ-law and A-law) and AAC through FAAD2.
//
// G.711 samples come out at full 16-bit level (the codecs' 14- and 13-bit
// magnitudes scaled by 4 and 8), the same values ITU-T G.711's reference decoder
// and FFmpeg give.
//
// The cameras send AAC frames without ADTS headers, while FAAD2 reads ADTS:
// CAdtsAacDecoder puts a 7-byte header in front of every frame.
//
//   CAdtsAacDecoder aac;
//   if (aac.Open(16000, 1) == 0 && aac.Init(frame, n) == 0) {   // the first frame opens, is not played
//     size_t bytes = aac.Decode(next, m, pcm, sizeof pcm);       // 16-bit PCM, aac.Channels() interleaved
//   }
#pragma once
#include <cstddef>
#include <cstdint>

namespace audioplayer {

int16_t DecodeMulaw(uint8_t b);
int16_t DecodeAlaw(uint8_t b);
// n bytes into n samples.
void DecodeMulaw(const uint8_t* in, size_t n, int16_t* out);
void DecodeAlaw(const uint8_t* in, size_t n, int16_t* out);

// The ADTS sampling-frequency index of a rate, -1 for a rate ADTS cannot carry.
int AdtsFrequencyIndex(uint32_t rate);

// The 7-byte ADTS header of an AAC-LC frame of `frameLength` raw bytes (the
// header's length field holds frameLength + 7). False for a rate without an
// index, a channel configuration outside 1..7 or a frame too long for 13 bits.
bool BuildAdtsHeader(uint32_t rate, int channels, size_t frameLength, uint8_t header[7]);

// FAAD2's configuration check, done before FAAD2 sees it: an object type it
// cannot decode, a rate of 0, an output format outside 1..5 or a down-matrix
// value above 1 is refused.
bool IsUsableAacConfig(unsigned objectType, unsigned long defaultRate, unsigned outputFormat, unsigned downMatrix);

class CAdtsAacDecoder {
 public:
  CAdtsAacDecoder() = default;
  ~CAdtsAacDecoder();
  CAdtsAacDecoder(const CAdtsAacDecoder&) = delete;
  CAdtsAacDecoder& operator=(const CAdtsAacDecoder&) = delete;

  // Opens FAAD2 for AAC-LC at the stream's rate and channels, 16-bit output,
  // implicit SBR not up-sampled. 0, or -1 (no header for that rate, FAAD2 refused).
  int Open(uint32_t rate, int channels);
  // Initialises on one raw frame; 0 when FAAD2 took it, after which Rate() and
  // Channels() say what it will put out. A failure closes the decoder.
  int Init(const uint8_t* frame, size_t length);
  // Decodes one raw frame into 16-bit PCM; the bytes written (0 for a frame that
  // gives no samples, cannot be decoded or does not fit `capacity`).
  size_t Decode(const uint8_t* frame, size_t length, uint8_t* pcm, size_t capacity);
  void Close();

  // What FAAD2 is given for a raw frame: the header with its length field set to
  // length + 7, the frame, two zero bytes. Returns length + 7 (0 when it cannot be built).
  size_t Wrap(const uint8_t* frame, size_t length);
  const uint8_t* Wrapped() const { return framed_; }

  bool IsOpen() const { return handle_ != nullptr; }
  bool IsInitialised() const { return initialised_; }
  uint32_t Rate() const { return rate_; }
  int Channels() const { return channels_; }

 private:
  void* handle_ = nullptr;  // NeAACDecHandle
  bool initialised_ = false;
  uint32_t rate_ = 0;
  int channels_ = 0;
  uint32_t streamRate_ = 0;
  int streamChannels_ = 0;
  uint8_t header_[7] = {};
  uint8_t framed_[7 + 3840 + 2] = {};  // the longest packet the player takes
};

}  // namespace audioplayer
