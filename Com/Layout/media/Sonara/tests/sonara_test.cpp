#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "Sonara.h"
#include "Tickwell.h"
#include "common/mediafilter/tests/counting_mirel.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

double SoxStat(const std::string& out, const std::string& key) {
  auto pos = out.find(key);
  if (pos == std::string::npos) return -1;
  return std::atof(out.c_str() + out.find(':', pos) + 1);
}

struct SonaraTest : testing::Test {
  CountingMirel mirel;
  ISonara* sonara = nullptr;
  IMediaFilter* filter = nullptr;
  IClock* clock = nullptr;
  fs::path dir, file;

  void SetUp() override {
    char tmpl[] = "/tmp/sonara-test-XXXXXX";
    dir = mkdtemp(tmpl);
    file = dir / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ASSERT_EQ(CSonara::CreateInstance(nullptr, IID_ISonara, reinterpret_cast<void**>(&sonara)), S_OK);
    ASSERT_EQ(sonara->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)), S_OK);
    ASSERT_EQ(sonara->QueryInterface(IID_IClock, reinterpret_cast<void**>(&clock)), S_OK);
  }
  void ReleaseAll() {
    if (clock) clock->Release();
    if (filter) filter->Release();
    if (sonara) sonara->Release();
    clock = nullptr;
    filter = nullptr;
    sonara = nullptr;
  }
  void TearDown() override {
    ReleaseAll();
    EXPECT_EQ(mirel.Live(), 0u);
    EXPECT_EQ(mirel.BadFrees(), 0);
    EXPECT_EQ(CSonara::LiveObjects(), 0);
    fs::remove_all(dir);
  }
  void Connect() {
    ASSERT_EQ(filter->Initialize(&mirel), S_OK);
    ASSERT_EQ(filter->SetSource(3, st_audio, 1, nullptr), S_OK);
  }
  HRESULT Start() { return filter->OnMediaEvent(st_audio, mdt_start, media_data_t{}); }
  HRESULT Setup(int64_t init, bool noAudio = false, int32_t sampleFormat = 1, int32_t rate = 8000) {
    audio_format_block f{sampleFormat, rate, 1};
    BYTE* block = mirel.Make(&f, sizeof f);
    render_setup r{};
    r.nNoAudioStream = noAudio ? 1 : 0;
    r.nInitStreamTime = init;
    r.pData = block;
    r.nDataLength = sizeof f;
    HRESULT hr = filter->OnMediaEvent(st_audio, mdt_setup, MakeMediaData(r));
    mirel.Free(block);
    return hr;
  }
  // One 20 ms frame of a 1 kHz tone at 8 kHz, 16-bit mono.
  HRESULT Frame(int64_t pts, int index) {
    int16_t samples[160];
    for (int i = 0; i < 160; ++i)
      samples[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * (index * 160 + i) / 8000.0));
    BYTE* block = mirel.Make(samples, sizeof samples);
    media_data_t d{};
    d.write_payload.type = ft_audio;
    d.write_payload.nPTS = static_cast<uint64_t>(pts);
    d.write_payload.pData = block;
    d.write_payload.nDataLength = sizeof samples;
    HRESULT hr = filter->OnMediaEvent(st_audio, mdt_write_payload, d);
    mirel.Free(block);
    return hr;
  }
  HRESULT Stop() {
    media_data_t d{};
    d.stop.nShutdown = 1;
    return filter->OnMediaEvent(st_audio, mdt_stop, d);
  }
  // Feeds `seconds` of tone, offering refused frames again, reading the clock
  // as a video renderer would. Returns the largest clock-vs-wall deviation (µs)
  // seen after the first half second.
  int64_t Feed(double seconds, int64_t base, double clockScale = 1.0) {
    int frames = static_cast<int>(seconds * 50);
    int64_t worst = 0, ts0 = -1;
    auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames;) {
      int64_t ts = 0;
      if (clock->GetTimestamp(&ts) == S_OK && ts != INT64_MAX) {
        auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wall0).count();
        if (ts0 < 0 && wall > 200000) {
          ts0 = ts - static_cast<int64_t>(wall * clockScale);
        } else if (ts0 >= 0 && wall > 500000) {
          worst = std::max<int64_t>(worst, std::llabs(ts - ts0 - static_cast<int64_t>(wall * clockScale)));
        }
      }
      HRESULT hr = Frame(base + i * 20000, i);
      if (hr == S_MEDIA_QUEUE_FULL) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      EXPECT_EQ(hr, S_OK);
      ++i;
    }
    return worst;
  }
  std::string Stat() {
    return Shell("sox -t raw -r 48000 -e signed -b 16 -c 2 '" + file.string() + "' -n remix 1 stat 2>&1");
  }
};
}  // namespace

TEST_F(SonaraTest, InterfacesAndEventOrder) {
  IUnknown* unk = nullptr;
  EXPECT_EQ(sonara->QueryInterface(IID_IRenderer, reinterpret_cast<void**>(&unk)), E_NOINTERFACE);
  int32_t mute = 0;
  EXPECT_EQ(sonara->GetMute(&mute), S_OK);
  EXPECT_EQ(mute, 1);  // muted at creation
  EXPECT_EQ(sonara->GetMute(nullptr), E_POINTER);
  EXPECT_EQ(filter->SetSource(1, st_video, 1, nullptr), E_MEDIA_SOURCE_TYPE);
  EXPECT_EQ(filter->Initialize(nullptr), E_POINTER);
  EXPECT_EQ(Start(), E_MEDIA_NOT_INITIALIZED);
  Connect();
  EXPECT_EQ(filter->OnMediaEvent(st_video, mdt_start, media_data_t{}), E_MEDIA_STREAM_TYPE);
  EXPECT_EQ(Frame(0, 0), E_MEDIA_NOT_RUNNING);  // a payload before any set-up
  EXPECT_EQ(clock->SetRate(-1.0), E_CLOCK_BAD_RATE);
  EXPECT_EQ(clock->SetRate(1.0), S_FALSE);
  int64_t lat = 0;
  EXPECT_EQ(clock->get_DisplayLatency(&lat), E_NOTIMPL);
  EXPECT_EQ(filter->RequestData(0, 0), E_NOTIMPL);
  EXPECT_EQ(sonara->RegisterProgressReportReceiver(0, 1), E_INVALIDARG);
  EXPECT_EQ(sonara->UnregisterProgressReportReceiver(1234), S_FALSE);
  int64_t ts = 0;
  EXPECT_EQ(clock->GetTimestamp(&ts), E_CLOCK_NOT_READY);
}

TEST_F(SonaraTest, NinthQueuedPayloadIsRefusedAndItsBlockGivenBack) {
  Connect();
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(Setup(1'000'000), S_OK);
  // The clock is never read, so nothing is consumed.
  int accepted = 0;
  HRESULT hr = S_OK;
  for (int i = 0; i < 12 && hr == S_OK; ++i)
    if ((hr = Frame(1'000'000 + i * 20000, i)) == S_OK) ++accepted;
  EXPECT_EQ(accepted, 8);
  EXPECT_EQ(hr, S_MEDIA_QUEUE_FULL);
  // A flush drops the frames and returns promptly.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(filter->OnMediaEvent(st_audio, mdt_flush, media_data_t{}), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(Frame(2'000'000, 0), S_OK);
}

// The acceptance run: 3 s of a 1 kHz tone, unmuted.
TEST_F(SonaraTest, ToneIsPlayedAndTheClockFollowsTheWallClock) {
  Connect();
  ASSERT_EQ(sonara->SetMute(0), S_OK);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(Setup(1'000'000), S_OK);
  int64_t worst = Feed(3.0, 1'000'000);
  EXPECT_LT(worst, 50000) << "clock deviation from the wall clock, us";
  ASSERT_EQ(Stop(), S_OK);
  // Everything played: the clock reads far future.
  int64_t ts = 0;
  for (int i = 0; i < 100; ++i) {
    clock->GetTimestamp(&ts);
    if (ts == INT64_MAX) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(ts, INT64_MAX);
  ReleaseAll();  // closes the device: the disk file is complete
  std::string stat = Stat();
  EXPECT_NEAR(SoxStat(stat, "Rough   frequency"), 1000, 30) << stat;
  EXPECT_NEAR(SoxStat(stat, "Length (seconds)"), 3.0, 0.35) << stat;
  EXPECT_GT(SoxStat(stat, "RMS     amplitude"), 0.2) << stat;
}

TEST_F(SonaraTest, MutedGivesSilenceWhileTheClockRuns) {
  Connect();
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(Setup(1'000'000), S_OK);
  int64_t worst = Feed(2.0, 1'000'000);
  EXPECT_LT(worst, 50000);
  ASSERT_EQ(Stop(), S_OK);
  std::this_thread::sleep_for(200ms);
  ReleaseAll();
  std::string stat = Stat();
  EXPECT_LT(SoxStat(stat, "Maximum amplitude"), 0.01) << stat;
}

TEST_F(SonaraTest, RateTwoGivesSilenceAndADoubleSpeedClock) {
  Connect();
  ASSERT_EQ(sonara->SetMute(0), S_OK);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(Setup(1'000'000), S_OK);
  Feed(0.5, 1'000'000);
  ASSERT_EQ(clock->SetRate(2.0), S_OK);
  double rate = 0;
  EXPECT_EQ(clock->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  int64_t a = 0, b = 0;
  ASSERT_EQ(clock->GetTimestamp(&a), S_OK);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(clock->GetTimestamp(&b), S_OK);
  EXPECT_NEAR(static_cast<double>(b - a), 1'000'000.0, 60'000.0);
  // Frames offered while at rate 2 are dropped by the clock, not played.
  auto sizeBefore = fs::exists(file) ? fs::file_size(file) : 0;
  (void)sizeBefore;
  Feed(1.0, b);
  ASSERT_EQ(Stop(), S_OK);
  ReleaseAll();
  // The silent part: the last second of the file.
  std::string stat = Shell("sox -t raw -r 48000 -e signed -b 16 -c 2 '" + file.string() +
                           "' -n remix 1 trim 1.0 stat 2>&1");
  EXPECT_LT(SoxStat(stat, "Maximum amplitude"), 0.01) << stat;
}

TEST_F(SonaraTest, NoAudioSetupOpensNoDeviceAndRunsTheClock) {
  Connect();
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(Setup(10'000'000, true), S_OK);
  int64_t ts = 0;
  for (int i = 0; i < 100 && clock->GetTimestamp(&ts) != S_OK; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(clock->GetTimestamp(&ts), S_OK);
  EXPECT_NEAR(static_cast<double>(ts), 10'200'000.0, 100'000.0);
  EXPECT_FALSE(static_cast<CSonara*>(sonara)->DeviceOpen());
  EXPECT_EQ(clock->SetInitTimestamp(20'000'000), S_OK);  // muted with an internal clock
  ASSERT_EQ(sonara->SetMute(0), S_OK);
  EXPECT_EQ(clock->SetInitTimestamp(30'000'000), E_FAIL);  // unmuted
}
