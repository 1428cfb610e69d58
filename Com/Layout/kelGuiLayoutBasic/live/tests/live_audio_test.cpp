// The audible camera: the feed's commands to the audio player, and the whole way
// from an RTSP test peer through stream control's live stream and its audio tap to
// the audio player and SDL's disk driver, where sox hears the peer's 440 Hz tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/live/LiveAudio.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/player_recorder.h"
#include "audioplayer/AudioPlayer.h"
#include "common/media/media_constants.h"
#include "common/spine/AudioPlayerCommand.h"
#include "platform/gui/text.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using namespace std::chrono_literals;
using live::CLiveAudio;
using live::CLiveAudioFeed;
using livetest::CPlayerRecorder;

namespace {

media_data_t Encoding(uint32_t fourcc) {
  media_data_t d{};
  d.setup.action = sa_set_encoding;
  d.setup._u.encoding.nEncoding = fourcc;
  return d;
}

media_data_t Config(audio_config_block* block) {
  media_data_t d{};
  d.setup.action = sa_set_config;
  d.setup._u.config.pData = block;
  d.setup._u.config.nDataLength = sizeof *block;
  return d;
}

media_data_t Payload(const std::vector<uint8_t>& bytes) {
  media_data_t d{};
  d.write_payload.type = ft_audio;
  d.write_payload.pData = const_cast<uint8_t*>(bytes.data());
  d.write_payload.nDataLength = static_cast<uint32_t>(bytes.size());
  return d;
}

}  // namespace

TEST(LiveAudioFeed, SetUpBecomesTheFormatAndTheSelectionFramesBecomePackets) {
  struct Case {
    const char* what;
    uint32_t encoding;
    uint32_t rate, channels;
    size_t payload;
    int codec;              // kAudioCodecNone: nothing is sent
    std::vector<int> sizes;  // the packets the payload becomes
  };
  const Case cases[] = {
      {"mu-law", kEncodingUlaw, 8000, 1, 320, kAudioCodecMulaw, {320}},
      {"A-law at 16 kHz", kEncodingAlaw, 16000, 1, 160, kAudioCodecAlaw, {160}},
      {"a long G.711 packet in pieces", kEncodingUlaw, 8000, 1, 9000, kAudioCodecMulaw, {3840, 3840, 1320}},
      {"AAC stereo", kEncodingAac, 44100, 2, 371, kAudioCodecAac, {371}},
      {"a sound the player cannot decode", FourCC("L16 "), 8000, 1, 320, kAudioCodecNone, {}},
  };
  for (const Case& c : cases) {
    auto player = com::MakeObject<CPlayerRecorder>();
    auto feed = com::MakeObject<CLiveAudioFeed>();
    feed->Bind(player.get(), 6);
    audio_config_block block{1, c.rate, c.channels, 8, 1024, 1024};
    std::vector<uint8_t> frame(c.payload, 0x55);
    media_data_t start{};
    EXPECT_EQ(feed->OnMediaEvent(st_audio, mdt_start, start), S_OK);
    EXPECT_EQ(feed->OnMediaEvent(st_audio, mdt_setup, Encoding(c.encoding)), S_OK);
    feed->OnMediaEvent(st_audio, mdt_setup, Config(&block));
    EXPECT_EQ(feed->OnMediaEvent(st_audio, mdt_write_payload, Payload(frame)), S_OK);
    feed->OnMediaEvent(st_video, mdt_write_payload, Payload(frame));  // not sound: ignored
    std::lock_guard g(player->lock);
    if (c.codec == kAudioCodecNone) {
      EXPECT_TRUE(player->commands.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(player->commands.size(), 2 + c.sizes.size()) << c.what;
    const AudioPlayerCommand& format = player->commands[0];
    EXPECT_EQ(format.command, kAudioCmdSetFormat) << c.what;
    EXPECT_EQ(format.channel, 6) << c.what;
    EXPECT_EQ(format.u.format.codec, c.codec) << c.what;
    EXPECT_EQ(format.u.format.sampleRate, static_cast<int>(c.rate)) << c.what;
    EXPECT_EQ(format.u.format.channels, static_cast<int>(c.channels)) << c.what;
    EXPECT_EQ(player->commands[1].command, kAudioCmdSelectChannel) << c.what;
    EXPECT_EQ(player->commands[1].channel, 6) << c.what;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const AudioPlayerCommand& p = player->commands[2 + i];
      EXPECT_EQ(p.command, kAudioCmdPushPacket) << c.what;
      EXPECT_EQ(p.channel, 6) << c.what;
      EXPECT_EQ(p.u.packet.length, c.sizes[i]) << c.what << " packet " << i;
    }
  }
}

TEST(LiveAudioFeed, ASilencedFeedSendsNothing) {
  auto player = com::MakeObject<CPlayerRecorder>();
  auto feed = com::MakeObject<CLiveAudioFeed>();
  feed->Bind(player.get(), 2);
  feed->Silence();
  audio_config_block block{1, 8000, 1, 8, 2048, 2048};
  feed->OnMediaEvent(st_audio, mdt_setup, Encoding(kEncodingUlaw));
  feed->OnMediaEvent(st_audio, mdt_setup, Config(&block));
  feed->OnMediaEvent(st_audio, mdt_write_payload, Payload(std::vector<uint8_t>(160, 1)));
  EXPECT_TRUE(player->commands.empty());
}

// ---------------------------------------------------------------- the whole way

namespace {

class LiveAudioPeer : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(LiveAudioPeer, TheSelectedStreamIsHeardThroughTheAudioPlayer) {
  testsupport::TempDir dir;
  // The renderers' mixer and the audio player each write a file of their own.
  testsupport::ScopedEnv driverEnv("SDL_AUDIODRIVER", "disk"), mixerEnv("SDL_DISKAUDIOFILE", dir / "mixer.raw"),
      playerEnv("TRELO_AUDIO_DEVICE", dir / "player.raw");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  rtsptest::Peer peer({"--preset", GetParam()});
  ASSERT_TRUE(peer.ready());

  ComPtr<IChannelManager> mgr;
  ASSERT_EQ(CoCreateInstance(CLSID_CrossChannelManager, nullptr, CLSCTX_INPROC_SERVER, IID_IChannelManager,
                             mgr.put_void()),
            S_OK);
  const std::u16string archive = text::Utf8ToUtf16(dir.path());
  ASSERT_EQ(mgr->InitializeArchive(archive.c_str(), u"master2.db", 1ull << 30, 60000000, 0, 1), S_OK);
  const std::string narrow = peer.url();
  BSTR url = SysAllocString(std::u16string(narrow.begin(), narrow.end()).c_str());
  ASSERT_EQ(mgr->AddLiveStream(5, ePrimaryLiveStream, url, UDPFirst, 0, 1, 10, 1, 5, 15, 0), S_OK);
  SysFreeString(url);
  ComPtr<IFlowgate> stream;
  ASSERT_EQ(mgr->GetFlowgate(5, ePrimaryLiveStream, stream.put()), S_OK);

  ComPtr<CAudioPlayer> player = com::MakeObject<CAudioPlayer>();
  int rate = 0, channels = 0;
  const auto heardFrom = std::chrono::steady_clock::now();
  std::chrono::duration<double> heardFor{};
  {
    CLiveAudio audio;
    audio.SetPlayer(player.get());
    ASSERT_EQ(audio.Select(5, stream.get()), S_OK);
    EXPECT_EQ(audio.Channel(), 5);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (player->Manager().Current() != 5 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
    ASSERT_EQ(player->Manager().Current(), 5) << "the player never took the stream's format";
    std::this_thread::sleep_for(4s);
    rate = player->Manager().DeviceRate();
    channels = player->Manager().DeviceChannels();
    audio.Select(0, nullptr);
    EXPECT_EQ(player->Manager().Current(), 0) << "the player plays on after the release";
  }
  int64_t out = 0;
  player->Send(nullptr, kMsgStopAll, 0, 0, 0, reinterpret_cast<MsgParam>(&out));  // the file is complete
  // The device stays open, writing silence in real time, until the stop: on a loaded machine
  // the release and the stop can be seconds apart.
  heardFor = std::chrono::steady_clock::now() - heardFrom;
  stream.reset();
  mgr.reset();

  // The player's device keeps real time beside the mixer's: no more than the device was open for
  // and one buffer (an unpaced disk device wrote hundreds of megabytes here).
  const double bytesPerSecond = 2.0 * rate * channels;
  EXPECT_LE(static_cast<double>(std::filesystem::file_size(dir / "player.raw")),
            bytesPerSecond * heardFor.count() + 65536)
      << heardFor.count() << " s at " << rate << " Hz, " << channels << " channels";
  std::string stat;
  EXPECT_NEAR(rtsptest::soxStat(dir / "player.raw", rate, channels, "Rough   frequency", &stat), 440, 40) << stat;
  // The file holds silence too, for as long as the connection took: the tone's own level
  // is what counts, not its share of the file.
  EXPECT_GT(rtsptest::soxStat(dir / "player.raw", rate, channels, "Maximum amplitude"), 0.2) << stat;
}

INSTANTIATE_TEST_SUITE_P(Cameras, LiveAudioPeer, ::testing::Values("h264-pcmu", "h264-pcma", "h264-aac"),
                         [](const auto& info) {
                           std::string n = info.param;
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });
