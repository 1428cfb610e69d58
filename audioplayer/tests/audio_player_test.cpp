// The component: its messages, its registration, and what it plays through SDL's
// disk driver compared with FFmpeg's decode of the same stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "audioplayer/AudioPlayer.h"
#include "audioplayer/tests/audio_testing.h"
#include "common/spine/AudioPlayerCommand.h"
#include "tests/support/scoped_env.h"

using namespace audio_testing;
using namespace std::chrono_literals;

namespace {

ComPtr<IkaFilter> MakePlayer() {
  ComPtr<IkaFilter> p;
  EXPECT_EQ(CAudioPlayer::CreateInstance(IID_IkaFilter, p.put_void()), S_OK);
  return p;
}

HRESULT Command(IkaFilter* p, const AudioPlayerCommand& c) {
  int64_t out = 0;
  return p->Send(nullptr, kMsgAudioPlayerCommand, 0, 0, reinterpret_cast<MsgParam>(&c),
                 reinterpret_cast<MsgParam>(&out));
}

AudioPlayerCommand Format(int channel, int codec, int rate, int channels) {
  AudioPlayerCommand c{};
  c.command = kAudioCmdSetFormat;
  c.channel = channel;
  c.u.format.codec = codec;
  c.u.format.sampleRate = rate;
  c.u.format.channels = channels;
  return c;
}

AudioPlayerCommand Select(int channel) {
  AudioPlayerCommand c{};
  c.command = kAudioCmdSelectChannel;
  c.channel = channel;
  return c;
}

AudioPlayerCommand Packet(int channel, const uint8_t* data, size_t length) {
  AudioPlayerCommand c{};
  c.command = kAudioCmdPushPacket;
  c.channel = channel;
  c.u.packet.data = data;
  c.u.packet.length = static_cast<int32_t>(length);
  return c;
}

}  // namespace

TEST(AudioPlayer, AnswersItsMessages) {
  auto p = MakePlayer();
  int64_t out = 0;
  AudioPlayerCommand good = Select(0), bad = Select(0);
  bad.command = 5;
  const auto param = [](const void* v) { return reinterpret_cast<MsgParam>(v); };
  struct Case {
    const char* what;
    uint64_t id;
    MsgParam p3, p4;
    HRESULT result;
  };
  const Case cases[] = {
      {"a command", kMsgAudioPlayerCommand, param(&good), param(&out), S_OK},
      {"no record", kMsgAudioPlayerCommand, 0, param(&out), 87},
      {"no output", kMsgAudioPlayerCommand, param(&good), 0, 87},
      {"unknown command", kMsgAudioPlayerCommand, param(&bad), param(&out), 87},
      {"another id of the range", 0xB801, param(&good), param(&out), 87},
      {"a range it does not serve", 0x2001, 0, 0, E_NOTIMPL},
      {"another id of the stop range", 0x8007, 0, 0, E_NOTIMPL},
  };
  for (const Case& c : cases) EXPECT_EQ(p->Send(nullptr, c.id, 0, 0, c.p3, c.p4), c.result) << c.what;
  EXPECT_EQ(p->Send3(nullptr, kMsgAudioPlayerCommand, 0, 0, param(&good)), E_NOTIMPL);
  int64_t result = 7;
  EXPECT_EQ(p->Initialize(0, nullptr, nullptr, &result), S_OK);
  EXPECT_EQ(p->Reserved6(0, 0, 0, 0), E_NOTIMPL);
  EXPECT_EQ(p->Send(nullptr, kMsgStopAll, 0, 0, 0, 0), S_OK);
}

TEST(AudioPlayer, OneObjectPerProcessFoundThroughItsCategory) {
  std::vector<CLSID> classes;
  ASSERT_EQ(ListClassesOfCategory(CATID_AudioPlayers, &classes), S_OK);
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0], CLSID_AudioPlayer);
  ComPtr<IkaFilter> a, b;
  ASSERT_EQ(CoCreateInstance(classes[0], nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilter, a.put_void()), S_OK);
  ASSERT_EQ(CoCreateInstance(classes[0], nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilter, b.put_void()), S_OK);
  EXPECT_EQ(a.get(), b.get());
  int64_t out = 0;
  EXPECT_EQ(a->Send(nullptr, kMsgStopAll, 0, 0, 0, reinterpret_cast<MsgParam>(&out)), S_OK);
}

namespace {

// Feeds a 440 Hz tone to channel 9 at the pace a camera sends it, then reads what
// the output device played and finds every played buffer in FFmpeg's decode.
void PlayAndCompare(const std::string& codec, int rate, int channels, double tolerance) {
  testsupport::TempDir dir;
  const std::string played = dir / "played.raw";
  testsupport::ScopedEnv device("TRELO_AUDIO_DEVICE", played);

  const std::string path = EncodeTone(dir, codec, 3.0, rate, channels);
  std::vector<std::vector<uint8_t>> packets;
  double packetSeconds;
  int playerCodec;
  std::vector<double> reference;
  if (codec == "aac") {
    packets = AdtsFrames(path);
    packetSeconds = 1024.0 / rate;
    playerCodec = kAudioCodecAac;
    reference = Scaled(DecodeFloat(path, codec));
  } else {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    for (size_t at = 0; at + 160 <= bytes.size(); at += 160) packets.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + 160));
    packetSeconds = 160.0 / rate;
    playerCodec = codec == "mulaw" ? kAudioCodecMulaw : kAudioCodecAlaw;
    reference = Scaled(DecodeS16(path, codec, rate));
  }
  ASSERT_GT(packets.size(), 40u);

  ComPtr<CAudioPlayer> player = com::MakeObject<CAudioPlayer>();
  IkaFilter* p = player.get();
  ASSERT_EQ(Command(p, Format(9, playerCodec, rate, channels)), S_OK);
  ASSERT_EQ(Command(p, Select(9)), S_OK);
  ASSERT_EQ(player->Manager().Current(), 9);
  // A condition the player reaches in its own time, however loaded the machine.
  const auto eventually = [](const std::function<bool()>& reached) {
    for (const auto until = std::chrono::steady_clock::now() + 30s; !reached();) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  };
  // The feed never runs ahead of the player. This thread held up by the load would hand over a
  // second's packets at once, or the player's decoder held up (opening its device again for
  // FAAD2's format) would decode seconds at once, and the player drops what then arrives by its
  // rules: packets beyond the 64 waiting (the sound of a slot jumps), output beyond the newest
  // slot. So a late packet moves the schedule on instead of catching up, and no packet is handed
  // over while the decoder has more than two waiting.
  const auto period = std::chrono::microseconds(static_cast<int64_t>(packetSeconds * 1e6));
  auto next = std::chrono::steady_clock::now();
  for (size_t i = 0; i < packets.size(); ++i) {
    ASSERT_TRUE(eventually([&] { return player->Manager().QueuedPackets() <= 2; })) << "the decoder stopped";
    std::this_thread::sleep_until(next);
    ASSERT_EQ(Command(p, Packet(9, packets[i].data(), packets[i].size())), S_OK);
    next = std::max(next + period, std::chrono::steady_clock::now());
  }
  // The last complete buffer plays (a slot begun is never complete).
  ASSERT_TRUE(eventually([&] {
    return player->Manager().QueuedPackets() == 0 && player->Manager().QueuedOutputSlots() == 0;
  })) << codec << ": the device stopped playing";
  // The device plays at the rate and channel count the decoder puts out.
  const int deviceRate = player->Manager().DeviceRate();
  const int deviceChannels = player->Manager().DeviceChannels();
  const int buffer = player->Manager().Record(9).obtainedBufferBytes;
  EXPECT_EQ(deviceRate, rate);
  EXPECT_TRUE(deviceChannels == channels || (codec == "aac" && channels == 1 && deviceChannels == 2))
      << deviceChannels;
  int64_t out = 0;
  ASSERT_EQ(p->Send(nullptr, kMsgStopAll, 0, 0, 0, reinterpret_cast<MsgParam>(&out)), S_OK);  // the file is complete

  const std::vector<int16_t> all = ReadS16(played);
  ASSERT_GT(buffer, 0);
  const size_t perBuffer = static_cast<size_t>(buffer) / 2;
  int heard = 0;
  long crossings = 0, samples = 0;
  bool first = true;
  for (size_t at = 0; at + perBuffer <= all.size(); at += perBuffer) {
    std::vector<int16_t> piece(all.begin() + long(at), all.begin() + long(at + perBuffer));
    bool silent = true;
    for (int16_t v : piece) silent = silent && v == 0;
    if (silent) continue;
    // One channel of what was played (FAAD2 puts a mono stream out as two equal channels).
    std::vector<int16_t> mono;
    for (size_t i = 0; i < piece.size(); i += static_cast<size_t>(deviceChannels)) mono.push_back(piece[i]);
    for (size_t i = 1; i < mono.size(); ++i) crossings += (mono[i - 1] < 0) != (mono[i] < 0);
    samples += long(mono.size());
    // The first buffer after an AAC decoder opened holds its first frames, decoded without the frame before.
    if (codec == "aac" && std::exchange(first, false)) continue;
    const std::vector<int16_t>& compared = deviceChannels == channels ? piece : mono;
    const Fit fit = FindPiece(reference, compared);
    EXPECT_LE(fit.largest, tolerance) << codec << ": the buffer at sample " << at << " is not in FFmpeg's decode";
    ++heard;
  }
  EXPECT_GE(heard, 3) << codec;
  // 440 Hz at the device's rate: two zero crossings a period.
  const double hz = samples ? crossings / 2.0 / (double(samples) / deviceRate) : 0;
  EXPECT_NEAR(hz, 440.0, 15.0) << codec;
}

}  // namespace

TEST(AudioPlayer, PlaysMulawAsFfmpegDecodesIt) { PlayAndCompare("mulaw", 8000, 1, 0.0); }
TEST(AudioPlayer, PlaysAlawAsFfmpegDecodesIt) { PlayAndCompare("alaw", 8000, 1, 0.0); }
TEST(AudioPlayer, PlaysMonoAacAsFfmpegDecodesIt) { PlayAndCompare("aac", 16000, 1, 1.5); }
TEST(AudioPlayer, PlaysStereoAacAsFfmpegDecodesIt) { PlayAndCompare("aac", 16000, 2, 1.5); }
