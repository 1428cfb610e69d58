// The player's decoders against the codecs' definitions and against FFmpeg's
// decode of the same input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audioplayer/AudioCodecs.h"
#include "audioplayer/tests/audio_testing.h"

using namespace audioplayer;
using namespace audio_testing;

TEST(G711, CodesDecodeToTheirLevelsAtFullScale) {
  struct Case {
    const char* what;
    int16_t (*decode)(uint8_t);
    uint8_t code;
    int16_t sample;
  };
  const Case cases[] = {
      {"mu-law positive zero", DecodeMulaw, 0xFF, 0},
      {"mu-law negative zero", DecodeMulaw, 0x7F, 0},
      {"mu-law largest", DecodeMulaw, 0x80, 8031 * 4},
      {"mu-law smallest", DecodeMulaw, 0x00, -8031 * 4},
      {"A-law smallest positive", DecodeAlaw, 0xD5, 1 * 8},
      {"A-law smallest negative", DecodeAlaw, 0x55, -1 * 8},
      {"A-law largest", DecodeAlaw, 0xAA, 4032 * 8},
      {"A-law most negative", DecodeAlaw, 0x2A, -4032 * 8},
  };
  for (const Case& c : cases) EXPECT_EQ(c.decode(c.code), c.sample) << c.what;
}

// Every one of the 256 codes of each law, decoded by FFmpeg from a file that holds them all.
TEST(G711, EveryCodeMatchesFfmpeg) {
  testsupport::TempDir dir;
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  for (const char* law : {"mulaw", "alaw"}) {
    const std::string path = dir / (std::string("codes.") + law);
    testsupport::WriteFile(path, all);
    const std::vector<int16_t> ffmpeg = DecodeS16(path, law);
    ASSERT_EQ(ffmpeg.size(), 256u) << law;
    std::vector<int16_t> ours(256);
    const auto* bytes = reinterpret_cast<const uint8_t*>(all.data());
    if (std::string(law) == "mulaw")
      DecodeMulaw(bytes, 256, ours.data());
    else
      DecodeAlaw(bytes, 256, ours.data());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ours[static_cast<size_t>(i)], ffmpeg[static_cast<size_t>(i)]) << law << " code " << i;
  }
}

TEST(Adts, HeaderCarriesRateChannelsAndTheFrameLengthWithItself) {
  struct Case {
    uint32_t rate;
    int channels;
    size_t frame;
    bool built;
    int index;
  };
  const Case cases[] = {
      {96000, 1, 100, true, 0}, {44100, 2, 100, true, 4}, {16000, 1, 50, true, 8},  {8000, 1, 100, true, 11},
      {7350, 6, 10, true, 12},  {22000, 1, 100, false, -1}, {16000, 0, 100, false, 8}, {16000, 8, 100, false, 8},
      {16000, 1, 0x1FFF - 7, true, 8}, {16000, 1, 0x1FFF - 6, false, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdtsFrequencyIndex(c.rate), c.index) << c.rate;
    uint8_t h[7] = {};
    ASSERT_EQ(BuildAdtsHeader(c.rate, c.channels, c.frame, h), c.built) << c.rate << " " << c.channels << " " << c.frame;
    if (!c.built) continue;
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_EQ(h[1], 0xF1);                      // MPEG-4, no CRC
    EXPECT_EQ(h[2] >> 6, 1);                    // AAC LC
    EXPECT_EQ((h[2] >> 2) & 0xF, c.index);
    EXPECT_EQ((h[2] & 1) << 2 | h[3] >> 6, c.channels);
    EXPECT_EQ(static_cast<size_t>((h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5), c.frame + 7);
    EXPECT_EQ((h[5] & 0x1F) << 6 | h[6] >> 2, 0x7FF);  // buffer fullness: variable rate
    EXPECT_EQ(h[6] & 3, 0);                            // one raw data block
  }
}

TEST(Adts, EachFrameReachesFaadBehindItsOwnLength) {
  CAdtsAacDecoder aac;
  ASSERT_EQ(aac.Open(16000, 1), 0);
  const std::vector<uint8_t> first(100, 0x21), second(50, 0x42);
  ASSERT_EQ(aac.Wrap(first.data(), first.size()), 107u);
  const uint8_t* w = aac.Wrapped();
  EXPECT_EQ((w[3] & 3) << 11 | w[4] << 3 | w[5] >> 5, 107);
  EXPECT_EQ(0, std::memcmp(w + 7, first.data(), first.size()));
  EXPECT_EQ(w[107], 0);
  EXPECT_EQ(w[108], 0);
  ASSERT_EQ(aac.Wrap(second.data(), second.size()), 57u);
  EXPECT_EQ((w[3] & 3) << 11 | w[4] << 3 | w[5] >> 5, 57);
  EXPECT_EQ(aac.Wrap(second.data(), 3841), 0u);  // longer than any packet the player takes
  EXPECT_EQ(aac.Wrap(nullptr, 10), 0u);
}

TEST(Adts, ConfigurationCheckRefusesWhatFaadRefuses) {
  struct Case {
    unsigned type;
    unsigned long rate;
    unsigned format;
    unsigned downMatrix;
    bool usable;
  };
  const Case cases[] = {{2, 16000, 1, 0, true},  {1, 8000, 5, 1, true},  {3, 16000, 1, 0, false},
                        {2, 0, 1, 0, false},     {2, 16000, 0, 0, false}, {2, 16000, 6, 0, false},
                        {2, 16000, 1, 2, false}, {23, 48000, 1, 0, true}};
  for (const Case& c : cases)
    EXPECT_EQ(IsUsableAacConfig(c.type, c.rate, c.format, c.downMatrix), c.usable)
        << c.type << " " << c.rate << " " << c.format << " " << c.downMatrix;
  CAdtsAacDecoder aac;
  EXPECT_NE(aac.Open(22000, 1), 0);  // a rate ADTS cannot carry
  EXPECT_FALSE(aac.IsOpen());
}

// The camera's raw frames, the first used to open the decoder as the player does,
// decode to FFmpeg's decode of the same stream. FAAD2 and FFmpeg are two float
// decoders: their 16-bit output differs by rounding only (within 1.5 LSB of
// FFmpeg's float output), from the second frame after the opening one on.
TEST(Aac, FramesDecodeAsFfmpegDecodesThem) {
  testsupport::TempDir dir;
  for (int channels : {1, 2}) {
    const std::string path = EncodeTone(dir, "aac", 2.0, 16000, channels);
    const auto frames = AdtsFrames(path);
    ASSERT_GT(frames.size(), 20u);
    const std::vector<double> reference = Scaled(DecodeFloat(path, "aac"));
    CAdtsAacDecoder aac;
    ASSERT_EQ(aac.Open(16000, channels), 0);
    ASSERT_EQ(aac.Init(frames[0].data(), frames[0].size()), 0);
    EXPECT_EQ(aac.Rate(), 16000u);
    std::vector<int16_t> pcm;
    std::vector<uint8_t> buffer(65536);
    for (size_t i = 1; i < frames.size(); ++i) {
      const size_t n = aac.Decode(frames[i].data(), frames[i].size(), buffer.data(), buffer.size());
      if (n == 0) continue;  // a priming frame gives no sound, and an empty vector has no data()
      const size_t at = pcm.size();
      pcm.resize(at + n / 2);
      std::memcpy(pcm.data() + at, buffer.data(), n);
    }
    // FAAD2 puts a mono stream out as two equal channels; FFmpeg as one.
    const int out = aac.Channels();
    ASSERT_TRUE(out == channels || (channels == 1 && out == 2)) << out;
    std::vector<int16_t> first;
    for (size_t i = 0; i < pcm.size(); i += static_cast<size_t>(out / channels))
      first.push_back(pcm[i]);
    for (size_t i = 0; channels == 1 && out == 2 && i + 1 < pcm.size(); i += 2) ASSERT_EQ(pcm[i], pcm[i + 1]);
    // Skip the first two decoded frames (the decoder starts without the frame before) and the last.
    const size_t frame = 1024u * static_cast<size_t>(channels);
    ASSERT_GT(first.size(), 5 * frame);
    const std::vector<int16_t> middle(first.begin() + static_cast<long>(2 * frame), first.end() - static_cast<long>(frame));
    const Fit fit = FindPiece(reference, middle);
    EXPECT_LE(fit.largest, 1.5) << channels << " channel(s) at " << fit.position;
    EXPECT_EQ(fit.position % static_cast<long>(frame), 0) << "frames are not shifted inside themselves";
  }
}
