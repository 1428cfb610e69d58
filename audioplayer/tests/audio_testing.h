// What the audio player's tests share: test tones made and decoded by FFmpeg
// (the independent side), raw AAC frames cut from an ADTS file, and the search
// for a played piece of sound inside FFmpeg's decode.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace audio_testing {

// A 440 Hz tone of `seconds` encoded by ffmpeg: "mulaw" and "alaw" raw at 8000 Hz
// mono, "aac" as an ADTS file at `rate` with `channels`. The file's path.
std::string EncodeTone(const testsupport::TempDir& dir, const std::string& codec, double seconds,
                       int rate = 8000, int channels = 1);
// FFmpeg's decode of the file: interleaved 16-bit samples, or float samples.
std::vector<int16_t> DecodeS16(const std::string& path, const std::string& codec, int rate = 8000);
std::vector<float> DecodeFloat(const std::string& path, const std::string& codec, int rate = 8000);
// The raw frames of an ADTS file (headers taken off).
std::vector<std::vector<uint8_t>> AdtsFrames(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::vector<int16_t> ReadS16(const std::string& path);

// The position in `reference` where `piece` fits best (smallest largest
// difference), searched over every position; the largest difference there.
struct Fit {
  long position = -1;
  double largest = 1e9;
};
Fit FindPiece(const std::vector<double>& reference, const std::vector<int16_t>& piece);
std::vector<double> Scaled(const std::vector<int16_t>& samples);
std::vector<double> Scaled(const std::vector<float>& samples, double factor = 32768.0);

}  // namespace audio_testing
