/*
 * Drives the ffmpeg command line to make a test tone and decode it again, then loads the results
 * as sample vectors that tests can compare with what a player put out. A path from the encoder
 * goes to the decoders or the ADTS splitter, and a decode, once scaled to 16-bit units, becomes
 * the reference for the search. No state is kept between calls except the files on disk. Failed
 * ffmpeg runs are recorded as non-fatal test failures, so the calling test carries on.
 */
#include "audioplayer/tests/audio_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace audio_testing {

using testsupport::RunProcess;

std::string EncodeTone(const testsupport::TempDir& dir, const std::string& codec, double seconds, int rate,
                       int channels) {
  const std::string source = "sine=frequency=440:sample_rate=" + std::to_string(rate) +
                             ":duration=" + std::to_string(seconds);
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source,
                                   "-ac",    std::to_string(channels)};
  std::string path;
  if (codec == "aac") {
    path = dir / "tone.aac";
    for (const char* a : {"-c:a", "aac", "-b:a", "48k", "-f", "adts"}) argv.push_back(a);
  } else {
    // The name depends on the codec alone, so a second tone of the same codec in the same
    // directory overwrites the first.
    path = dir / ("tone." + codec);
    argv.insert(argv.end(), {"-f", codec});
  }
  argv.push_back(path);
  EXPECT_EQ(RunProcess(argv).exit_code, 0) << "ffmpeg could not encode " << codec;
  return path;
}

static std::vector<uint8_t> Decode(const std::string& path, const std::string& codec, int rate,
                                   const std::string& format) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
  // Raw mu-law and A-law files have no header, so ffmpeg must be told format, rate and channel
  // count. ADTS headers carry these, so for "aac" the rate argument is ignored.
  if (codec != "aac") argv.insert(argv.end(), {"-f", codec, "-ar", std::to_string(rate), "-ac", "1"});
  const std::string out = path + "." + format;
  argv.insert(argv.end(), {"-i", path, "-f", format, out});
  EXPECT_EQ(RunProcess(argv).exit_code, 0) << "ffmpeg could not decode " << path;
  return ReadBytes(out);
}

std::vector<int16_t> DecodeS16(const std::string& path, const std::string& codec, int rate) {
  std::vector<uint8_t> b = Decode(path, codec, rate, "s16le");
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

std::vector<float> DecodeFloat(const std::string& path, const std::string& codec, int rate) {
  std::vector<uint8_t> b = Decode(path, codec, rate, "f32le");
  std::vector<float> s(b.size() / 4);
  std::memcpy(s.data(), b.data(), s.size() * 4);
  return s;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = testsupport::ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<int16_t> ReadS16(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

std::vector<std::vector<uint8_t>> AdtsFrames(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  std::vector<std::vector<uint8_t>> frames;
  size_t pos = 0;
  while (pos + 7 <= b.size()) {
    EXPECT_EQ(b[pos], 0xFF);
    const size_t header = (b[pos + 1] & 1) ? 7 : 9;  // protection absent: 7 bytes
    // The 13-bit frame length spans three bytes and counts the header. Low bits 0, then 46 and
    // 0x7F, give 0 | 368 | 3 = 371, leaving 364 bytes after a 7-byte header.
    const size_t length = static_cast<size_t>((b[pos + 3] & 3) << 11 | b[pos + 4] << 3 | b[pos + 5] >> 5);
    // A zero length would never advance the position; a frame cut off by the end of the file is
    // left out.
    if (length < header || pos + length > b.size()) break;
    frames.emplace_back(b.begin() + static_cast<long>(pos + header), b.begin() + static_cast<long>(pos + length));
    pos += length;
  }
  return frames;
}

std::vector<double> Scaled(const std::vector<int16_t>& samples) { return {samples.begin(), samples.end()}; }

std::vector<double> Scaled(const std::vector<float>& samples, double factor) {
  std::vector<double> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] * factor;
  return out;
}

Fit FindPiece(const std::vector<double>& reference, const std::vector<int16_t>& piece) {
  Fit best;
  if (piece.empty() || piece.size() > reference.size()) return best;
  for (size_t at = 0; at + piece.size() <= reference.size(); ++at) {
    double largest = 0;
    // Leaves a position once it cannot beat the best. With reference 0, 5, 9 and piece 5, 8,
    // position 0 gives 5 and position 1 gives 1, so 1 wins; ties keep the earlier position.
    for (size_t i = 0; i < piece.size() && largest < best.largest; ++i)
      largest = std::max(largest, std::fabs(reference[at + i] - piece[i]));
    if (largest < best.largest) {
      best.largest = largest;
      best.position = static_cast<long>(at);
    }
  }
  return best;
}

}  // namespace audio_testing
