#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/wave/sdl_audio.h"
#include "platform/wave/wave_out.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using namespace wave;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
std::vector<uint8_t> Tone(int rate, double seconds, double hz) {
  size_t n = static_cast<size_t>(rate * seconds);
  std::vector<uint8_t> out(n * 2);
  for (size_t i = 0; i < n; ++i) {
    auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    out[2 * i] = static_cast<uint8_t>(v & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return out;
}

struct DiskFile {
  testsupport::TempDir dir;
  fs::path file = dir / "out.raw";
  testsupport::ScopedEnv driverEnv;
  testsupport::ScopedEnv fileEnv{"SDL_DISKAUDIOFILE", file.string()};
  explicit DiskFile(const char* driver = "disk") : driverEnv("SDL_AUDIODRIVER", driver) {}
};

// Writes `pcm` in 20 ms buffers and collects every done notification.
int PlayAll(WaveStream& s, WaveCallbackQueue& q, const std::vector<uint8_t>& pcm, uint32_t chunk,
            std::chrono::milliseconds bound) {
  std::vector<WaveHeader> headers(pcm.size() / chunk);
  for (size_t i = 0; i < headers.size(); ++i) {
    headers[i].data = pcm.data() + i * chunk;
    headers[i].length = chunk;
    EXPECT_EQ(s.Write(&headers[i]), S_OK);
  }
  int done = 0;
  auto until = std::chrono::steady_clock::now() + bound;
  WaveCallbackQueue::Item item;
  while (done < static_cast<int>(headers.size()) && std::chrono::steady_clock::now() < until)
    if (q.Wait(&item, 100ms) && item.kind == WaveCallbackQueue::kDone) {
      EXPECT_TRUE(item.header->done);
      ++done;
    }
  return done;
}

// Waits (generously: a loaded machine) until the stream has played `bytes`.
bool PlayedTo(WaveStream& s, uint64_t bytes) {
  uint64_t pos = 0;
  for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (s.GetPositionBytes(&pos) != S_OK) return false;
    if (pos >= bytes) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Which milliseconds of what the disk driver wrote (48 kHz stereo, 16-bit) carry sound: a peak
// on the left above 1000, of the 12000 the tones have.
std::vector<bool> SoundPerMillisecond(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<int16_t> left;
  int16_t frame[2];
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
  std::vector<bool> sound;
  for (size_t ms = 0; ms + 48 <= left.size(); ms += 48) {
    int peak = 0;
    for (size_t i = ms; i < ms + 48; ++i) peak = std::max(peak, std::abs(int(left[i])));
    sound.push_back(peak > 1000);
  }
  return sound;
}

// A mono 16-bit device that fills each period with one byte and counts what it was asked for.
struct CountingDevice {
  std::atomic<int64_t> asked{0};
  uint8_t fill = 0;
  SDL_AudioSpec Wanted(int freq) {
    SDL_AudioSpec want{};
    want.freq = freq;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    want.callback = [](void* user, Uint8* out, int len) {
      auto* self = static_cast<CountingDevice*>(user);
      std::memset(out, self->fill, static_cast<size_t>(len));
      self->asked.fetch_add(len);
    };
    want.userdata = this;
    return want;
  }
};
}  // namespace

TEST(WaveOut, ToneReachesTheDiskDriverAtItsFrequencyAndLength) {
  DiskFile disk;
  auto q = std::make_shared<WaveCallbackQueue>();
  std::unique_ptr<WaveStream> s;
  ASSERT_EQ(WaveOutOpen({1, 8000, 16}, q, &s), S_OK);
  EXPECT_EQ(WaveBackendName(), "sdl:disk");
  auto pcm = Tone(8000, 1.0, 1000);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayAll(*s, *q, pcm, 320, 5s), 50);
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GT(took, 700ms);  // paced by the device, not instant
  // The last buffer taken plays out in the device's own time: all of the tone but the few samples
  // the resampler holds back for its filter.
  EXPECT_TRUE(PlayedTo(*s, 16000 - 64));
  uint64_t pos = 0;
  ASSERT_EQ(s->GetPositionBytes(&pos), S_OK);
  EXPECT_NEAR(static_cast<double>(pos), 16000.0, 64.0);
  s->Close();
  testsupport::SoxStats stat = testsupport::SoxStatsOfRaw(disk.file.string(), 48000, 2);
  EXPECT_NEAR(stat.Value("Rough   frequency"), 1000, 30) << stat.text;
  // The device writes silence from its opening until the tone comes, and after it until the
  // close, for as long as this thread takes to get there: the tone is measured, not the file.
  // It sounds in one piece, no period of silence inside, nor one played twice.
  const std::vector<bool> sound = SoundPerMillisecond(disk.file);
  const auto first = std::find(sound.begin(), sound.end(), true);
  ASSERT_NE(first, sound.end()) << "no tone";
  const auto last = std::find(sound.rbegin(), sound.rend(), true).base();
  EXPECT_NEAR(double(last - first), 1000.0, 10.0) << "milliseconds from the tone's start to its end";
  EXPECT_EQ(std::count(first, last, false), 0) << "milliseconds of silence inside the tone";
}

// Long buffers that each come after the device ran dry, as a camera's 128 ms audio packets do when
// they arrive just in time: every one is heard whole, none cut short.
TEST(WaveOut, LongBuffersAfterTheDeviceRanDryArePlayedWhole) {
  DiskFile disk;
  auto q = std::make_shared<WaveCallbackQueue>();
  std::unique_ptr<WaveStream> s;
  ASSERT_EQ(WaveOutOpen({1, 8000, 16}, q, &s), S_OK);
  const int buffers = 6;
  const uint32_t length = 1024 * 2;  // 128 ms
  auto pcm = Tone(8000, 0.128 * buffers, 440);
  std::vector<WaveHeader> h(buffers);
  WaveCallbackQueue::Item item;
  for (int i = 0; i < buffers; ++i) {
    h[i].data = pcm.data() + i * length;
    h[i].length = length;
    ASSERT_EQ(s->Write(&h[i]), S_OK);
    while (q->Wait(&item, 1000ms) && item.kind != WaveCallbackQueue::kDone) {
    }
    // The buffer plays out in the device's own time (but for the resampler's few samples), then
    // the device runs dry.
    ASSERT_TRUE(PlayedTo(*s, (i + 1) * length - 64)) << "buffer " << i;
    std::this_thread::sleep_for(100ms);
  }
  uint64_t pos = 0;
  ASSERT_EQ(s->GetPositionBytes(&pos), S_OK);
  EXPECT_NEAR(static_cast<double>(pos), double(buffers * length), 64.0);
  s->Close();
  const std::vector<bool> sound = SoundPerMillisecond(disk.file);
  EXPECT_NEAR(std::count(sound.begin(), sound.end(), true), buffers * 128, 12) << "milliseconds of tone";
}

// A live stream gathers one of its longest buffers and a margin (100 ms) before it first plays, so a
// camera's next packet may come a little late without leaving the device dry; then it plays it all.
TEST(WaveOut, LiveStreamGathersBeforeItFirstPlays) {
  DiskFile disk;
  auto q = std::make_shared<WaveCallbackQueue>();
  std::unique_ptr<WaveStream> s;
  ASSERT_EQ(WaveOutOpen({1, 8000, 16}, q, &s), S_OK);
  s->GatherBeforePlaying(true);
  auto pcm = Tone(8000, 0.128, 440);
  WaveHeader h{pcm.data(), static_cast<uint32_t>(pcm.size()), nullptr, false};
  const auto written = std::chrono::steady_clock::now();
  ASSERT_EQ(s->Write(&h), S_OK);
  WaveCallbackQueue::Item item;
  ASSERT_TRUE(q->Wait(&item, 2000ms));
  EXPECT_EQ(item.kind, WaveCallbackQueue::kDone);
  EXPECT_GE(std::chrono::steady_clock::now() - written, 200ms) << "taken before the 228 ms lead";
  EXPECT_TRUE(PlayedTo(*s, pcm.size() - 64));
  uint64_t pos = 0;
  ASSERT_EQ(s->GetPositionBytes(&pos), S_OK);
  EXPECT_NEAR(static_cast<double>(pos), double(pcm.size()), 64.0);
}

TEST(WaveOut, ResetAndCloseCompleteEveryPendingBuffer) {
  DiskFile disk;
  auto q = std::make_shared<WaveCallbackQueue>();
  std::unique_ptr<WaveStream> s;
  ASSERT_EQ(WaveOutOpen({2, 44100, 16}, q, &s), S_OK);
  std::vector<uint8_t> pcm(44100 * 4 * 2);  // 2 s of silence
  std::vector<WaveHeader> h(20);
  for (size_t i = 0; i < h.size(); ++i) {
    h[i].data = pcm.data() + i * 17640;
    h[i].length = 17640;  // 100 ms
    ASSERT_EQ(s->Write(&h[i]), S_OK);
  }
  s->Reset();
  EXPECT_EQ(s->Pending(), 0u);
  int done = 0;
  WaveCallbackQueue::Item item;
  while (q->Wait(&item, 200ms)) done += item.kind == WaveCallbackQueue::kDone;
  EXPECT_EQ(done, 20);
  uint64_t pos = 1;
  s->GetPositionBytes(&pos);
  EXPECT_LT(pos, 17640u * 2);

  WaveHeader more{pcm.data(), 17640, nullptr, false};
  ASSERT_EQ(s->Write(&more), S_OK);
  s->Close();
  EXPECT_TRUE(more.done);
  bool sawClose = false;
  while (q->Wait(&item, 200ms)) sawClose |= item.kind == WaveCallbackQueue::kClose;
  EXPECT_TRUE(sawClose);
  EXPECT_EQ(s->Write(&more), E_FAIL);
  s->Close();  // a second close does nothing
}

TEST(WaveOut, WithoutADeviceBuffersCompleteOnATimer) {
  DiskFile none("no-such-driver");
  auto q = std::make_shared<WaveCallbackQueue>();
  std::unique_ptr<WaveStream> s;
  ASSERT_EQ(WaveOutOpen({1, 8000, 16}, q, &s), S_OK);
  EXPECT_EQ(WaveBackendName(), "timer");
  auto pcm = Tone(8000, 0.5, 440);
  EXPECT_EQ(PlayAll(*s, *q, pcm, 320, 5s), 25);
  s.reset();
}

// The last stream closed on one thread while the next one opens on another, as one
// renderer stops while another starts: the open met the close halfway, cleared the stop
// of the timer being stopped, and the close then waited for that timer for as long as
// the new stream played (two timers meanwhile played everything twice as fast).
TEST(WaveOut, TheLastCloseBesideTheNextOpenReturnsAtOnce) {
  for (const char* driver : {"no-such-driver", "disk"}) {
    DiskFile out(driver);
    auto q = std::make_shared<WaveCallbackQueue>();
    int slow = 0;
    for (int round = 0; round < 20; ++round) {
      std::unique_ptr<WaveStream> last, next;
      ASSERT_EQ(WaveOutOpen({1, 8000, 16}, q, &last), S_OK);
      std::atomic<bool> go{false}, closed{false};
      std::thread closer([&] {
        while (!go) std::this_thread::yield();
        last.reset();
        closed = true;
      });
      std::thread opener([&] {
        while (!go) std::this_thread::yield();
        EXPECT_EQ(WaveOutOpen({1, 8000, 16}, q, &next), S_OK);
      });
      go = true;
      opener.join();
      const auto until = std::chrono::steady_clock::now() + 3s;
      while (!closed && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      slow += closed ? 0 : 1;
      next.reset();  // lets a close that waits for the next stream's end return
      closer.join();
    }
    EXPECT_EQ(slow, 0) << driver << ": closes that waited for the next stream's end";
    std::unique_ptr<WaveStream> s;
    ASSERT_EQ(WaveOutOpen({1, 8000, 16}, q, &s), S_OK);
    WaveCallbackQueue::Item item;
    while (q->Wait(&item, 0ms)) {
    }
    EXPECT_EQ(PlayAll(*s, *q, Tone(8000, 0.2, 440), 320, 5s), 10) << driver;
  }
}

TEST(WaveOut, FormatsTable) {
  DiskFile disk;
  struct Case { WaveFormat f; HRESULT hr; } cases[] = {
      {{1, 8000, 8}, S_OK},    {{2, 48000, 16}, S_OK}, {{1, 16000, 32}, S_OK},
      {{1, 8000, 12}, E_INVALIDARG}, {{0, 8000, 16}, E_INVALIDARG}, {{1, 10, 16}, E_INVALIDARG}};
  for (const auto& c : cases) {
    auto q = std::make_shared<WaveCallbackQueue>();
    std::unique_ptr<WaveStream> s;
    EXPECT_EQ(WaveOutOpen(c.f, q, &s), c.hr) << c.f.bitsPerSample << " " << c.f.channels;
    EXPECT_EQ(s != nullptr, c.hr == S_OK);
  }
  EXPECT_EQ(WaveFormat({1, 8000, 16}).AvgBytesPerSecond(), 16000u);
  EXPECT_EQ(WaveFormat({3, 8000, 8}).BlockAlign(), 3);
}

// A second device beside the mixer's (the audio player opens one) keeps real time on the
// disk driver too: unpaced, it was asked for hundreds of megabytes a second, and a test's
// file of a few seconds' sound grew to gigabytes on a machine with cores to spare.
TEST(WaveOut, EveryDiskDeviceIsPacedToRealTime) {
  DiskFile disk;
  const fs::path second = disk.dir / "second.raw";
  auto q = std::make_shared<WaveCallbackQueue>();
  std::unique_ptr<WaveStream> mixer;
  ASSERT_EQ(WaveOutOpen({1, 8000, 16}, q, &mixer), S_OK);
  ASSERT_TRUE(StartSdlAudio());
  CountingDevice device;
  std::atomic<int64_t>& asked = device.asked;
  const SDL_AudioSpec want = device.Wanted(16000);
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = OpenSdlAudioDevice(second.c_str(), &want, &have);
  ASSERT_NE(id, 0u) << SDL_GetError();
  EXPECT_EQ(have.callback, want.callback);  // the owner sees its own callback
  const auto begin = std::chrono::steady_clock::now();
  StartSdlAudioDevice(id);
  std::this_thread::sleep_for(1500ms);
  CloseSdlAudioDevice(id);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  StopSdlAudio();
  mixer->Close();
  const double perSecond = 16000.0 * 2;
  // At most what real time asks for and one buffer ahead; at least half of it on a loaded machine.
  EXPECT_LE(static_cast<double>(asked.load()), perSecond * seconds + have.size + 1) << seconds << " s";
  EXPECT_GE(static_cast<double>(asked.load()), perSecond * seconds / 2) << seconds << " s";
  EXPECT_LE(fs::file_size(second), static_cast<uintmax_t>(perSecond * seconds + 2 * have.size));
}

// A disk device runs paced from its opening: until its owner starts it, it writes silence in
// real time, never its owner's sound. (Left paused, SDL's thread wrote silence as fast as it
// could and retook the device's lock at once: an owner held up between opening and starting on
// a loaded machine found megabytes in the file, and its start could wait behind that lock.)
TEST(WaveOut, AnUnstartedDiskDeviceWritesSilenceInRealTime) {
  DiskFile disk;
  ASSERT_TRUE(StartSdlAudio());
  CountingDevice device;
  device.fill = 0x11;  // the owner's sound, told apart from the silence
  std::atomic<int64_t>& asked = device.asked;
  const SDL_AudioSpec want = device.Wanted(8000);
  SDL_AudioSpec have{};
  const auto begin = std::chrono::steady_clock::now();
  const SDL_AudioDeviceID id = OpenSdlAudioDevice(disk.file.c_str(), &want, &have);
  ASSERT_NE(id, 0u) << SDL_GetError();
  std::this_thread::sleep_for(300ms);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const uintmax_t written = fs::file_size(disk.file);  // less than the driver wrote, never more
  EXPECT_EQ(asked.load(), 0) << "the owner's callback ran before its start";
  StartSdlAudioDevice(id);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (asked.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_GT(asked.load(), 0) << "never started";
  CloseSdlAudioDevice(id);
  StopSdlAudio();
  EXPECT_LE(static_cast<double>(written), 8000.0 * 2 * waited + 2 * have.size)
      << written << " bytes in " << waited << " s, " << have.size << " a period";
  // What the file holds before the owner's sound is silence.
  std::ifstream in(disk.file, std::ios::binary);
  std::vector<char> head(std::min<uintmax_t>(written, 4096));
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](char c) { return c == 0; }));
}
