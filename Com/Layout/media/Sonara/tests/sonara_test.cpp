#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "Com/Layout/media/Sonara/Sonara.h"
#include "common/mediafilter/tests/counting_mirel.h"
#include "tests/support/component_servers.h"
#include "tests/support/processor_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
int64_t WallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct SonaraTest : testing::Test {
  // The renderer makes its internal clock by class id.
  testsupport::OwnRegistry registry{TICKWELL_PATH};
  CountingMirel mirel;
  ISonara* sonara = nullptr;
  IMediaFilter* filter = nullptr;
  IClock* clock = nullptr;
  testsupport::TempDir dir;
  fs::path file = dir / "out.raw";
  std::optional<testsupport::ScopedEnv> driverEnv, fileEnv;

  void SetUp() override {
    driverEnv.emplace("SDL_AUDIODRIVER", "disk");
    fileEnv.emplace("SDL_DISKAUDIOFILE", file.string());
    ASSERT_EQ(CSonara::CreateInstance(IID_ISonara, reinterpret_cast<void**>(&sonara)), S_OK);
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
  }
  void Connect() {
    ASSERT_EQ(filter->Initialize(&mirel), S_OK);
    ASSERT_EQ(filter->SetSource(3, st_audio, 1, nullptr), S_OK);
  }
  // Played back unless told: live sound plays without waiting for a clock reader,
  // so a test that counts what stays queued must not start a live stream.
  HRESULT Start(RenderPlayMode mode = pm_synced) {
    media_data_t start{};
    start.start.pUserData = PlayModeUserData(mode);
    return filter->OnMediaEvent(st_audio, mdt_start, start);
  }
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
  // How the renderer's clock kept to the wall clock while it was fed.
  struct ClockTrack {
    std::vector<int64_t> deviations;  // |clock - wall| against the baseline, us
    int starved = 0;                  // times the clock had played all that was fed
    int64_t Percentile(double q) const {
      if (deviations.empty()) return INT64_MAX;
      std::vector<int64_t> d = deviations;
      size_t k = std::min(d.size() - 1, static_cast<size_t>(q * static_cast<double>(d.size())));
      std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k), d.end());
      return d[k];
    }
  };
  // Feeds `seconds` of tone, offering refused frames again, reading the clock
  // as a video renderer would. A reading counts only when the wall clock read
  // on both sides of it is less than 2 ms apart: a test thread preempted in
  // between says nothing about the renderer. When the clock has played all
  // that was fed (the feeding thread was starved), an audio clock rightly
  // stands still: the baseline is taken afresh once frames flow again. So it
  // does before the first sound plays (a live stream gathers some first).
  // A deviation is counted less what the process's threads waited for a processor in the half
  // second before the reading: a device thread held up by other work on the machine leaves the
  // clock behind by that much until it catches up, which is the machine's doing, not the clock's.
  ClockTrack Feed(double seconds, int64_t base) {
    ClockTrack track;
    std::deque<std::pair<int64_t, int64_t>> waits;  // (wall us, processor wait ns so far)
    int frames = static_cast<int>(seconds * 50);
    int64_t offset = 0;                       // clock minus wall at the baseline
    bool haveBaseline = false;
    int64_t baselineAfter = WallUs() + 200'000;  // wall time (us) after which the baseline is taken
    for (int i = 0; i < frames;) {
      int64_t w0 = WallUs(), ts = 0;
      HRESULT got = clock->GetTimestamp(&ts);
      int64_t w1 = WallUs();
      if (got == S_OK && ts != INT64_MAX && w1 - w0 < 2000) {
        int64_t wall = (w0 + w1) / 2;
        if (i > 0 && ts >= base + (i - 1) * 20000) {  // less than one frame left to play
          ++track.starved;
          haveBaseline = false;
          baselineAfter = wall + 200'000;
        } else if (!haveBaseline) {
          if (wall > baselineAfter && ts > base) {
            offset = ts - wall;
            haveBaseline = true;
          }
        } else if (wall > baselineAfter + 300'000) {
          const int64_t waited = testsupport::ProcessorWaitNs();
          waits.emplace_back(wall, waited);
          while (waits.size() > 1 && waits.front().first < wall - 500'000) waits.pop_front();
          const int64_t recentUs = (waited - waits.front().second) / 1000;
          track.deviations.push_back(std::max<int64_t>(0, std::llabs(ts - wall - offset) - recentUs));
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
    return track;
  }
  // Checks that the clock followed the wall clock within 50 ms at nine readings
  // in ten, the time the process waited for a processor not counted (a device
  // thread held up on a loaded machine catches up afterwards).
  static void ExpectFollowsTheWallClock(const ClockTrack& t) {
    EXPECT_GE(t.deviations.size(), 20u) << "too few clean readings";
    EXPECT_LT(t.Percentile(0.9), 50000) << "clock deviation from the wall clock, us; starved " << t.starved;
    EXPECT_LT(t.Percentile(0.5), 25000) << "starved " << t.starved;
  }
  testsupport::SoxStats Stat() { return testsupport::SoxStatsOfRaw(file.string(), 48000, 2); }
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

// The element feeding the renderer, recording what the renderer asks of it. While it is asked,
// another thread reads the renderer (as a decoder delivering a frame would): the renderer must
// not ask while holding its locks.
class AskedSource final : public com::Object<AskedSource, IMediaFilter> {
 public:
  HRESULT Initialize(IMirel*) override { return S_OK; }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return E_NOTIMPL; }
  HRESULT UnsetSource() override { return S_OK; }
  HRESULT OnMediaEvent(stream_type_t, media_data_type_t, media_data_t) override { return S_OK; }
  HRESULT RequestData(uint32_t, uint64_t code) override {
    auto other = std::async(std::launch::async, [this] {
      int32_t m = 0;
      return renderer->GetMute(&m);
    });
    readWhileAsked.push_back(other.wait_for(2s) == std::future_status::ready);
    codes.push_back(RequestCode(code));
    return S_OK;
  }
  ISonara* renderer = nullptr;
  std::vector<int64_t> codes;
  std::vector<bool> readWhileAsked;
};

// A live stream's decoder rests while nobody hears its sound: the renderer tells its source
// when it is muted (as it is from creation, so a new source hears it at once) and unmuted.
TEST_F(SonaraTest, MuteAndUnmuteAreToldToTheSource) {
  ComPtr<AskedSource> source = com::MakeObject<AskedSource>();
  source->renderer = sonara;
  ASSERT_EQ(filter->Initialize(&mirel), S_OK);
  ASSERT_EQ(filter->SetSource(3, st_audio, 1, source.get()), S_OK);
  EXPECT_EQ(sonara->SetMute(0), S_OK);
  EXPECT_EQ(sonara->SetMute(1), S_OK);
  const std::vector<int64_t> want = {kRequestSoundUnheard, kRequestSoundHeard, kRequestSoundUnheard};
  EXPECT_EQ(source->codes, want);
  EXPECT_EQ(source->readWhileAsked, std::vector<bool>(3, true));
  // Unmuted before the source is set: a new source is not told anything (it hears by default).
  EXPECT_EQ(filter->UnsetSource(), S_OK);
  EXPECT_EQ(sonara->SetMute(0), S_OK);
  ComPtr<AskedSource> next = com::MakeObject<AskedSource>();
  next->renderer = sonara;
  ASSERT_EQ(filter->SetSource(3, st_audio, 1, next.get()), S_OK);
  EXPECT_TRUE(next->codes.empty());
  EXPECT_EQ(filter->UnsetSource(), S_OK);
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
  testsupport::WorkStopwatch took;  // a loaded machine's wait for a processor not counted
  EXPECT_EQ(filter->OnMediaEvent(st_audio, mdt_flush, media_data_t{}), S_OK);
  EXPECT_LT(took.ElapsedMs(), 1000);
  EXPECT_EQ(Frame(2'000'000, 0), S_OK);
}

// The acceptance run: 3 s of a 1 kHz tone, unmuted.
TEST_F(SonaraTest, ToneIsPlayedAndTheClockFollowsTheWallClock) {
  Connect();
  ASSERT_EQ(sonara->SetMute(0), S_OK);
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(Setup(1'000'000), S_OK);
  ExpectFollowsTheWallClock(Feed(3.0, 1'000'000));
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
  testsupport::SoxStats stat = Stat();
  EXPECT_NEAR(stat.Value("Rough   frequency"), 1000, 30) << stat.text;
  // How much tone the file holds, from its energy: silence the device wrote
  // while it waited (for the first frame, or for a feeder held up on a loaded
  // machine) adds length but no energy. The tone's RMS is 12000 / 32768 / sqrt 2.
  const double toneRms = 12000.0 / 32768.0 / std::sqrt(2.0);
  double rms = stat.Value("RMS     amplitude"), length = stat.Value("Length (seconds)");
  EXPECT_NEAR(length * (rms / toneRms) * (rms / toneRms), 3.0, 0.15) << stat.text;
  EXPECT_LT(length, 6.0) << stat.text;
}

// Nobody reads the clock here. A live stream's sound plays anyway (its picture
// paces itself); a played-back stream's sound waits for the picture's first read.
TEST_F(SonaraTest, LiveSoundPlaysWithoutAClockReaderPlaybackWaitsForOne) {
  struct Case {
    RenderPlayMode playMode;
    bool heard;
  };
  for (Case c : {Case{pm_live, true}, Case{pm_synced, false}}) {
    SCOPED_TRACE(c.playMode);
    if (!sonara) SetUp();
    Connect();
    ASSERT_EQ(sonara->SetMute(0), S_OK);
    media_data_t start{};
    start.start.pUserData = PlayModeUserData(c.playMode);
    ASSERT_EQ(filter->OnMediaEvent(st_audio, mdt_start, start), S_OK);
    ASSERT_EQ(Setup(1'000'000), S_OK);
    for (int i = 0, tries = 0; i < 25 && tries < 400; ++tries) {
      HRESULT hr = Frame(1'000'000 + i * 20000, i);
      if (hr == S_MEDIA_QUEUE_FULL) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      ASSERT_EQ(hr, S_OK);
      ++i;
    }
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(Stop(), S_OK);
    ReleaseAll();
    testsupport::SoxStats stat = Stat();
    if (c.heard)
      EXPECT_NEAR(stat.Value("Rough   frequency"), 1000, 30) << stat.text;
    else
      EXPECT_LT(stat.Value("Maximum amplitude"), 0.01) << stat.text;
    TearDown();
  }
}

TEST_F(SonaraTest, MutedGivesSilenceWhileTheClockRuns) {
  Connect();
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(Setup(1'000'000), S_OK);
  ExpectFollowsTheWallClock(Feed(2.0, 1'000'000));
  ASSERT_EQ(Stop(), S_OK);
  std::this_thread::sleep_for(200ms);
  ReleaseAll();
  testsupport::SoxStats stat = Stat();
  EXPECT_LT(stat.Value("Maximum amplitude"), 0.01) << stat.text;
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
  // Twice the wall time that passed between the two readings, however long
  // the sleep really took.
  int64_t a = 0, b = 0;
  int64_t wa0 = WallUs();
  ASSERT_EQ(clock->GetTimestamp(&a), S_OK);
  int64_t wa1 = WallUs();
  std::this_thread::sleep_for(500ms);
  int64_t wb0 = WallUs();
  ASSERT_EQ(clock->GetTimestamp(&b), S_OK);
  int64_t wb1 = WallUs();
  EXPECT_GE(b - a, 2 * (wb0 - wa1) - 2000);
  EXPECT_LE(b - a, 2 * (wb1 - wa0) + 2000);
  // Frames offered while at rate 2 are dropped by the clock, not played.
  auto sizeBefore = fs::exists(file) ? fs::file_size(file) : 0;
  (void)sizeBefore;
  Feed(1.0, b);
  ASSERT_EQ(Stop(), S_OK);
  ReleaseAll();
  // The silent part: the last second of the file.
  testsupport::SoxStats stat = testsupport::SoxStatsOfRaw(file.string(), 48000, 2, {"trim", "1.0"});
  EXPECT_LT(stat.Value("Maximum amplitude"), 0.01) << stat.text;
}

TEST_F(SonaraTest, NoAudioSetupOpensNoDeviceAndRunsTheClock) {
  Connect();
  ASSERT_EQ(Start(), S_OK);
  int64_t w0 = WallUs();
  ASSERT_EQ(Setup(10'000'000, true), S_OK);
  int64_t ts = 0;
  for (int i = 0; i < 100 && clock->GetTimestamp(&ts) != S_OK; ++i) std::this_thread::sleep_for(5ms);
  int64_t ready = WallUs();
  std::this_thread::sleep_for(200ms);
  int64_t w1 = WallUs();
  ASSERT_EQ(clock->GetTimestamp(&ts), S_OK);
  int64_t w2 = WallUs();
  // Started at the set-up's time between the set-up and the first reading, it
  // ran with the wall clock since.
  EXPECT_GE(ts, 10'000'000 + (w1 - ready) - 2000);
  EXPECT_LE(ts, 10'000'000 + (w2 - w0) + 2000);
  EXPECT_FALSE(static_cast<CSonara*>(sonara)->DeviceOpen());
  EXPECT_EQ(clock->SetInitTimestamp(20'000'000), S_OK);  // muted with an internal clock
  ASSERT_EQ(sonara->SetMute(0), S_OK);
  EXPECT_EQ(clock->SetInitTimestamp(30'000'000), E_FAIL);  // unmuted
}
