#include "audioplayer/AudioCodecs.h"

#include <neaacdec.h>

#include <cstring>

namespace audioplayer {

int16_t DecodeMulaw(uint8_t b) {
  const uint8_t v = static_cast<uint8_t>(~b);
  const int e = (v & 0x7F) >> 4;
  const int m = v & 0x0F;
  const int magnitude = ((2 * m + 33) << e) - 33;  // 0..8031, 14 bits
  return static_cast<int16_t>((b & 0x80) ? magnitude * 4 : -magnitude * 4);
}

int16_t DecodeAlaw(uint8_t b) {
  const uint8_t x = static_cast<uint8_t>(b ^ 0x55);
  const uint8_t c = x & 0x7F;
  const int e = c >> 4;
  const int m = c & 0x0F;
  const int magnitude = e == 0 ? 2 * m + 1 : (2 * m + 33) << (e - 1);  // 1..4032, 13 bits
  return static_cast<int16_t>((x & 0x80) ? magnitude * 8 : -magnitude * 8);
}

void DecodeMulaw(const uint8_t* in, size_t n, int16_t* out) {
  for (size_t i = 0; i < n; ++i) out[i] = DecodeMulaw(in[i]);
}

void DecodeAlaw(const uint8_t* in, size_t n, int16_t* out) {
  for (size_t i = 0; i < n; ++i) out[i] = DecodeAlaw(in[i]);
}

int AdtsFrequencyIndex(uint32_t rate) {
  static constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};
  for (int i = 0; i < static_cast<int>(sizeof kRates / sizeof kRates[0]); ++i)
    if (kRates[i] == rate) return i;
  return -1;
}

bool BuildAdtsHeader(uint32_t rate, int channels, size_t frameLength, uint8_t header[7]) {
  const int index = AdtsFrequencyIndex(rate);
  const size_t total = frameLength + 7;
  if (index < 0 || channels < 1 || channels > 7 || total > 0x1FFF) return false;
  header[0] = 0xFF;
  header[1] = 0xF1;  // sync word, MPEG-4, layer 0, no CRC
  header[2] = static_cast<uint8_t>(0x40 | index << 2 | (channels >> 2 & 1));  // profile AAC LC
  header[3] = static_cast<uint8_t>((channels & 3) << 6 | (total >> 11 & 3));
  header[4] = static_cast<uint8_t>(total >> 3 & 0xFF);
  header[5] = static_cast<uint8_t>((total & 7) << 5 | 0x1F);  // buffer fullness 0x7FF, high 5 bits
  header[6] = 0xFC;                                           // its low 6 bits; one raw data block
  return true;
}

bool IsUsableAacConfig(unsigned objectType, unsigned long defaultRate, unsigned outputFormat, unsigned downMatrix) {
  // The object types FAAD2 decodes: Main, LC, SSR (not built), LTP, HE, ER-LC, ER-LTP, LD.
  const bool type = objectType == MAIN || objectType == LC || objectType == LTP || objectType == HE_AAC ||
                    objectType == ER_LC || objectType == ER_LTP || objectType == LD;
  return type && defaultRate != 0 && outputFormat >= 1 && outputFormat <= 5 && downMatrix <= 1;
}

CAdtsAacDecoder::~CAdtsAacDecoder() { Close(); }

int CAdtsAacDecoder::Open(uint32_t rate, int channels) {
  Close();
  if (!BuildAdtsHeader(rate, channels, 0, header_)) return -1;
  NeAACDecHandle h = NeAACDecOpen();
  if (!h) return -1;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(h);
  config->defObjectType = LC;
  config->defSampleRate = rate;
  config->dontUpSampleImplicitSBR = 1;
  config->outputFormat = FAAD_FMT_16BIT;
  if (!IsUsableAacConfig(config->defObjectType, config->defSampleRate, config->outputFormat, config->downMatrix) ||
      NeAACDecSetConfiguration(h, config) == 0) {
    NeAACDecClose(h);
    return -1;
  }
  handle_ = h;
  streamRate_ = rate;
  streamChannels_ = channels;
  return 0;
}

size_t CAdtsAacDecoder::Wrap(const uint8_t* frame, size_t length) {
  if (!frame || length == 0 || length + 9 > sizeof framed_) return 0;
  if (!streamRate_ || !BuildAdtsHeader(streamRate_, streamChannels_, length, framed_)) return 0;
  std::memcpy(framed_ + 7, frame, length);
  framed_[7 + length] = 0;
  framed_[8 + length] = 0;
  return length + 7;
}

int CAdtsAacDecoder::Init(const uint8_t* frame, size_t length) {
  if (!handle_) return -1;
  const size_t n = Wrap(frame, length);
  unsigned long rate = 0;
  unsigned char channels = 0;
  if (n == 0 || NeAACDecInit(static_cast<NeAACDecHandle>(handle_), framed_, n, &rate, &channels) < 0 || rate == 0 ||
      channels == 0) {
    Close();
    return -1;
  }
  rate_ = static_cast<uint32_t>(rate);
  channels_ = channels;
  initialised_ = true;
  return 0;
}

size_t CAdtsAacDecoder::Decode(const uint8_t* frame, size_t length, uint8_t* pcm, size_t capacity) {
  if (!handle_ || !initialised_) return 0;
  const size_t n = Wrap(frame, length);
  if (n == 0) return 0;
  NeAACDecFrameInfo info{};
  void* samples = NeAACDecDecode(static_cast<NeAACDecHandle>(handle_), &info, framed_, n);
  if (!samples || info.error != 0 || info.samples == 0) return 0;
  const size_t bytes = static_cast<size_t>(info.samples) * 2;
  if (bytes > capacity) return 0;
  std::memcpy(pcm, samples, bytes);
  if (info.samplerate) rate_ = static_cast<uint32_t>(info.samplerate);
  if (info.channels) channels_ = info.channels;
  return bytes;
}

void CAdtsAacDecoder::Close() {
  if (handle_) NeAACDecClose(static_cast<NeAACDecHandle>(handle_));
  handle_ = nullptr;
  initialised_ = false;
  rate_ = 0;
  channels_ = 0;
}

}  // namespace audioplayer
