// The audio manager's commands, rings and trim, with an output that never calls
// back: the test plays the part of the device's thread by calling Fill.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "audioplayer/AudioMgr.h"

using namespace audioplayer;
using namespace std::chrono_literals;

namespace {

struct FakeOutput : AudioOutput {
  struct State {
    int opens = 0;
    int closes = 0;
    int rate = 0, channels = 0, samples = 0;
    bool open = false;
    bool refuse = false;
  };
  explicit FakeOutput(State* s) : s_(s) {}
  int Open(int rate, int channels, int samples, FillFn, void*) override {
    if (s_->refuse) return 0;
    ++s_->opens;
    s_->rate = rate;
    s_->channels = channels;
    s_->samples = samples;
    s_->open = true;
    return samples * channels * 2;
  }
  void Close() override {
    ++s_->closes;
    s_->open = false;
  }
  State* s_;
};

struct Mgr {
  FakeOutput::State out;
  uint32_t tick = 1000;
  CAudioMgr mgr{std::make_unique<FakeOutput>(&out)};
  Mgr() {
    mgr.SetClock([this] { return tick; });
  }
  // Waits until the decode thread has taken every queued packet.
  void Drain() {
    for (int i = 0; i < 400 && mgr.QueuedPackets() > 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);
  }
};

// PCM whose every sample is its own index (16-bit), so slots can be recognised.
std::vector<uint8_t> Counting(size_t bytes, int start = 0) {
  std::vector<uint8_t> pcm(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const auto v = static_cast<uint16_t>(start + static_cast<int>(i / 2));
    pcm[i] = static_cast<uint8_t>(v & 0xFF);
    pcm[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return pcm;
}

uint16_t FirstSample(const std::vector<uint8_t>& buffer) { return static_cast<uint16_t>(buffer[0] | buffer[1] << 8); }

}  // namespace

TEST(AudioMgr, SelectingNeedsAFormatAndOpensTheDeviceAtIt) {
  Mgr m;
  m.mgr.SelectChannel(3);  // no format
  EXPECT_EQ(m.mgr.Current(), 0);
  EXPECT_EQ(m.out.opens, 0);

  m.mgr.SetFormat(3, kAudioCodecMulaw, u"front door", 0, 0);
  const ChannelRecord r = m.mgr.Record(3);
  EXPECT_EQ(r.codec, kAudioCodecMulaw);
  EXPECT_EQ(r.sampleRate, 8000);
  EXPECT_EQ(r.channels, 1);
  EXPECT_EQ(r.samplesPerBuffer, 2048);
  EXPECT_EQ(std::u16string(r.name), u"front door");

  m.mgr.SelectChannel(3);
  EXPECT_EQ(m.mgr.Current(), 3);
  EXPECT_EQ(m.out.opens, 1);
  EXPECT_EQ(m.out.rate, 8000);
  EXPECT_EQ(m.out.samples, 2048);
  EXPECT_EQ(m.mgr.SlotCapacity(), 4096);
  EXPECT_EQ(m.mgr.Record(3).obtainedBufferBytes, 4096);

  m.mgr.SelectChannel(3);  // the current one again: nothing
  EXPECT_EQ(m.out.opens, 1);
  EXPECT_EQ(m.out.closes, 0);

  m.mgr.SelectChannel(0);  // none: released, the format kept
  EXPECT_EQ(m.mgr.Current(), 0);
  EXPECT_FALSE(m.out.open);
  EXPECT_EQ(m.mgr.Record(3).codec, kAudioCodecMulaw);

  m.out.refuse = true;  // no device: the channel does not become current
  m.mgr.SelectChannel(3);
  EXPECT_EQ(m.mgr.Current(), 0);
}

TEST(AudioMgr, TheStreamsOwnRateAndChannelsAreOpened) {
  Mgr m;
  m.mgr.SetFormat(7, kAudioCodecAac, nullptr, 16000, 2);
  m.mgr.SelectChannel(7);
  EXPECT_EQ(m.out.rate, 16000);
  EXPECT_EQ(m.out.channels, 2);
  EXPECT_EQ(m.out.samples, 4096);
  EXPECT_EQ(m.mgr.SlotCapacity(), 4096 * 2 * 2);

  // Rates and channel counts no device plays are refused as a format.
  for (auto [rate, channels] : {std::pair{100, 1}, {1000000, 1}, {8000, 9}}) {
    m.mgr.SetFormat(9, kAudioCodecAlaw, nullptr, rate, channels);
    EXPECT_EQ(m.mgr.Record(9).codec, kAudioCodecNone) << rate << " " << channels;
  }
}

TEST(AudioMgr, ChangingTheFormatOfTheCurrentChannel) {
  Mgr m;
  m.mgr.SetFormat(2, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SelectChannel(2);
  m.mgr.SetFormat(2, kAudioCodecMulaw, nullptr, 0, 0);  // the same: keeps playing
  EXPECT_EQ(m.mgr.Current(), 2);
  EXPECT_EQ(m.out.closes, 0);

  m.mgr.SetFormat(2, kAudioCodecAlaw, nullptr, 0, 0);  // another codec: stopped, then configured
  EXPECT_EQ(m.mgr.Current(), 0);
  EXPECT_EQ(m.out.closes, 1);
  EXPECT_EQ(m.mgr.Record(2).codec, kAudioCodecAlaw);

  m.mgr.SelectChannel(2);
  m.mgr.SetFormat(2, 9, nullptr, 0, 0);  // an unknown codec on the current channel: stopped and forgotten
  EXPECT_EQ(m.mgr.Current(), 0);
  EXPECT_EQ(m.mgr.Record(2).codec, kAudioCodecNone);

  m.mgr.SetFormat(65, kAudioCodecAlaw, nullptr, 0, 0);  // outside 1..64: ignored
  EXPECT_EQ(m.mgr.Record(64).codec, kAudioCodecNone);
}

TEST(AudioMgr, ResetStopsTheCurrentChannelAndForgetsItsFormat) {
  Mgr m;
  m.mgr.SetFormat(4, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SetFormat(5, kAudioCodecAlaw, nullptr, 0, 0);
  m.mgr.SelectChannel(4);
  m.mgr.ResetChannel(5);  // not current: only its format goes
  EXPECT_EQ(m.mgr.Current(), 4);
  EXPECT_EQ(m.mgr.Record(5).codec, kAudioCodecNone);
  m.mgr.ResetChannel(4);
  EXPECT_EQ(m.mgr.Current(), 0);
  EXPECT_FALSE(m.out.open);
  EXPECT_EQ(m.mgr.Record(4).codec, kAudioCodecNone);
}

TEST(AudioMgr, PacketsOfTheCurrentChannelOnlyAndWithinBounds) {
  Mgr m;
  m.mgr.SetFormat(1, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SetFormat(2, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SelectChannel(1);
  const std::vector<uint8_t> packet(3841, 0x80);
  for (int i = 0; i < CAudioMgr::kDropAfterSelect; ++i) m.mgr.PushPacket(1, packet.data(), 2048);
  m.Drain();
  m.mgr.PushPacket(2, packet.data(), 2048);  // another channel
  m.mgr.PushPacket(1, packet.data(), 3841);  // longer than any packet
  m.mgr.PushPacket(1, packet.data(), 0);     // empty
  m.mgr.PushPacket(1, nullptr, 2048);
  m.mgr.PushPacket(1, packet.data(), 2048);  // the one taken: 4096 bytes of PCM, one slot
  m.Drain();
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 1);
  EXPECT_EQ(m.mgr.QueuedPackets(), 0);
}

TEST(AudioMgr, TheFirstTwelvePacketsAfterASelectionAreDiscarded) {
  Mgr m;
  m.mgr.SetFormat(1, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SelectChannel(1);
  std::vector<uint8_t> silent(1024, 0xFF), loud(1024, 0x80);  // 0 and +32124
  for (int i = 0; i < 12; ++i) m.mgr.PushPacket(1, loud.data(), 1024);
  m.Drain();
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 0);  // all twelve dropped
  for (int i = 0; i < 4; ++i) m.mgr.PushPacket(1, loud.data(), 1024);
  m.Drain();
  ASSERT_EQ(m.mgr.QueuedOutputSlots(), 2);  // 4 × 1024 samples = 8192 bytes = two slots of 4096
  std::vector<uint8_t> buffer(4096);
  ASSERT_EQ(m.mgr.Fill(buffer.data(), 4096), 1);
  EXPECT_EQ(static_cast<int16_t>(FirstSample(buffer)), 32124);
}

TEST(AudioMgr, AppendFillsSlotsToTheirCapacityAndAFullRingTakesNothing) {
  Mgr m;
  m.mgr.SetFormat(1, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SelectChannel(1);  // slots of 4096 bytes
  std::lock_guard hold(m.mgr.CallbackLock());
  const auto pcm = Counting(6000);
  m.mgr.AppendOutputLocked(pcm.data(), 3000);  // below the capacity: grows
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 0);
  m.mgr.AppendOutputLocked(pcm.data() + 3000, 1096);  // exactly the capacity: complete
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 1);
  m.mgr.AppendOutputLocked(pcm.data(), 6000);  // past it: one slot completed, the rest starts the next
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 2);
  const auto more = Counting(8 * 4096);
  m.mgr.AppendOutputLocked(more.data(), more.size());
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 8);  // never past the ring
  m.mgr.AppendOutputLocked(more.data(), 4096);
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 8);
}

TEST(AudioMgr, FillPlaysTheOldestAndTrimsStaleSlots) {
  struct Case {
    const char* what;
    int queued;          // complete slots before the fill
    uint32_t sinceTrim;  // ms since the last trim
    int left;            // slots after the fill
    int leftFirst;       // which slot (0-based, by what was appended) stays first, -1 none
  };
  const Case cases[] = {
      {"five: the oldest plays, three go, the newest stays", 5, 0, 1, 4},
      {"two: the oldest plays, one stays", 2, 0, 1, 1},
      {"one left three seconds after the last trim is dropped", 2, 3000, 0, -1},
      {"three: one stays", 3, 0, 1, 2},
      {"one: plays, nothing left", 1, 0, 0, -1},
  };
  for (const Case& c : cases) {
    Mgr m;
    m.mgr.SetFormat(1, kAudioCodecMulaw, nullptr, 0, 0);
    m.mgr.SelectChannel(1);
    {
      std::lock_guard hold(m.mgr.CallbackLock());
      for (int s = 0; s < c.queued; ++s) {
        const auto pcm = Counting(4096, s * 1000);
        m.mgr.AppendOutputLocked(pcm.data(), pcm.size());
      }
    }
    std::vector<uint8_t> buffer(4096);
    m.tick += c.sinceTrim;
    ASSERT_EQ(m.mgr.Fill(buffer.data(), 4096), 1) << c.what;
    EXPECT_EQ(FirstSample(buffer), 0) << c.what;  // the oldest played
    EXPECT_EQ(m.mgr.QueuedOutputSlots(), c.left) << c.what;
    if (c.leftFirst >= 0) {
      ASSERT_EQ(m.mgr.Fill(buffer.data(), 4096), 1) << c.what;
      EXPECT_EQ(FirstSample(buffer), c.leftFirst * 1000) << c.what;
    }
  }
}

TEST(AudioMgr, OneSlotWaitingIsDroppedOnlyAfterThreeSeconds) {
  Mgr m;
  m.mgr.SetFormat(1, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SelectChannel(1);
  std::vector<uint8_t> buffer(4096);
  auto queue = [&](int n) {
    std::lock_guard hold(m.mgr.CallbackLock());
    const auto pcm = Counting(4096);
    for (int i = 0; i < n; ++i) m.mgr.AppendOutputLocked(pcm.data(), pcm.size());
  };
  queue(2);
  m.tick += 2999;
  ASSERT_EQ(m.mgr.Fill(buffer.data(), 4096), 1);
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 1);  // kept
  queue(1);
  m.tick += 1;  // 3000 ms since the selection
  ASSERT_EQ(m.mgr.Fill(buffer.data(), 4096), 1);
  EXPECT_EQ(m.mgr.QueuedOutputSlots(), 0);  // the one left dropped
}

TEST(AudioMgr, NothingQueuedMeansSilenceAndAShortSlotEndsInSilence) {
  Mgr m;
  std::vector<uint8_t> buffer(4096, 0x55);
  EXPECT_EQ(m.mgr.Fill(buffer.data(), 4096), 0);  // no channel
  m.mgr.SetFormat(1, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SelectChannel(1);
  EXPECT_EQ(m.mgr.Fill(buffer.data(), 4096), 0);  // nothing queued
  {
    std::lock_guard hold(m.mgr.CallbackLock());
    const auto pcm = Counting(4096, 1);
    m.mgr.AppendOutputLocked(pcm.data(), pcm.size());
  }
  std::vector<uint8_t> larger(8192, 0x55);
  ASSERT_EQ(m.mgr.Fill(larger.data(), 8192), 1);
  EXPECT_EQ(FirstSample(larger), 1);
  for (size_t i = 4096; i < larger.size(); ++i) ASSERT_EQ(larger[i], 0) << i;
}

TEST(AudioMgr, StopEndsEverythingForGood) {
  Mgr m;
  m.mgr.SetFormat(1, kAudioCodecMulaw, nullptr, 0, 0);
  m.mgr.SelectChannel(1);
  m.mgr.Stop();
  EXPECT_EQ(m.mgr.Current(), 0);
  EXPECT_FALSE(m.out.open);
  m.mgr.Stop();  // once only
  m.mgr.SelectChannel(1);
  EXPECT_EQ(m.mgr.Current(), 0);
  EXPECT_EQ(m.out.opens, 1);
}
