// Synchronized playback of two channels from a real archive: the object the
// layout creates, by class id, over channels recorded with a common 20 s gap.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>

#include "Com/Layout/media/Flowgate/CrossChannelManager.h"
#include "Com/Layout/media/Flowgate/PlaybackControl.h"
#include "Com/Layout/media/Flowgate/tests/playback_fixture.h"
#include "platform/render/test_surface.h"
#include "platform/render/video_surface.h"

using namespace fgplay;

namespace {

constexpr uint16_t kCh1 = TwoChannelArchive::kCh1;
constexpr uint16_t kCh2 = TwoChannelArchive::kCh2;

// The archive is opened once for the suite, while every test gets a manager of its own over the
// same folder, so no channel, lock or master carries over from one test to the next.
class CrossChannelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { archive_ = OpenSuiteArchive(); }
  static void TearDownTestSuite() { CloseSuiteArchive(archive_); }
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, but TearDown still runs, which is why it
    // checks cross before using it.
    ASSERT_TRUE(archive_->archive) << "no archive";
    manager = Create<IChannelManager>(CLSID_CrossChannelManager, IID_IChannelManager);
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->QueryInterface(IID_ICrossChannelControl, cross.put_void()), S_OK);
    ASSERT_EQ(manager->QueryInterface(IID_IClock, clock.put_void()), S_OK);
    const std::u16string prefix = archive_->Prefix();
    ASSERT_EQ(manager->InitializeArchive(prefix.c_str(), u"master2.db", 0, 60 * kSecond, 0, 0), S_OK);
  }
  // Playback stops before the windows it draws into are unregistered. The three pointers are
  // released here because surfaces_, declared last, would otherwise be destroyed before them; this
  // way the test surfaces outlive the test's hold on the manager.
  void TearDown() override {
    if (cross) cross->Stop(nullptr, 0);
    for (auto& [w, s] : surfaces_) render::UnregisterVideoSurface(w);
    clock.reset();
    cross.reset();
    manager.reset();
  }

  // A playback stream on ch drawing into a test surface of its own.
  std::shared_ptr<render::TestVideoSurface> AddChannel(uint16_t ch, int32_t mute = 1) {
    EXPECT_EQ(manager->AddPlaybackStream(ch, mute), S_OK);
    auto surface = std::make_shared<render::TestVideoSurface>(160, 120);
    HWND w = render::RegisterVideoSurface(surface);
    // The pair stays listed until TearDown even if the channel is removed earlier, so a test may
    // add the same channel again and get a second window.
    surfaces_.emplace_back(w, surface);
    ComPtr<IFlowgate> f;
    EXPECT_EQ(manager->GetFlowgate(ch, ePlaybackStream, f.put()), S_OK);
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // one; the pointer is checked by hand instead.
    if (f) {
      EXPECT_EQ(f->AttachVideoWindow(w, nullptr), S_OK);
    }
    return surface;
  }
  ComPtr<IPlaybackControl> Control(uint16_t ch) {
    ComPtr<IPlaybackControl> c;
    EXPECT_EQ(manager->GetPlaybackControl(ch, c.put(), nullptr), S_OK);
    return c;
  }
  // The channel whose control is the master, told by the mute flags the
  // channels were added with (channel 1 muted, channel 2 not).
  uint16_t MasterByMute() {
    // An answer of 0 means that no master is set. The mapping holds only for channels added with
    // different flags: with the default mute of 1 on both, it would name channel 1 whichever was
    // the master.
    int32_t mute = -1;
    if (cross->GetMute(&mute) != S_OK) return 0;
    return mute ? kCh1 : kCh2;
  }
  int64_t Now() {
    int64_t t = 0;
    EXPECT_EQ(clock->GetTimestamp(&t), S_OK);
    return t;
  }

  // Clips are listed through the suite's own archive object, not through the manager under test,
  // so the expected times do not depend on what the manager reports.
  static std::vector<clip_t> Clips(uint16_t ch) { return fgplay::Clips(archive_->archive.get(), ch, From(), To()); }
  static int64_t From() { return archive_->From(); }
  static int64_t To() { return archive_->To(); }

  // Static because the suite's set-up runs before any fixture object exists.
  static TwoChannelArchive* archive_;
  ComPtr<IChannelManager> manager;
  ComPtr<ICrossChannelControl> cross;
  ComPtr<IClock> clock;

 private:
  std::vector<std::pair<HWND, std::shared_ptr<render::TestVideoSurface>>> surfaces_;
};
TwoChannelArchive* CrossChannelTest::archive_ = nullptr;

TEST_F(CrossChannelTest, EdgeCasesAnswerAsTheyShould) {
  AddChannel(kCh1);
  AddChannel(kCh2);
  const auto c1 = Clips(kCh1), c2 = Clips(kCh2);
  ASSERT_EQ(c1.size(), 2u);
  ASSERT_EQ(c2.size(), 2u);
  const int64_t empty = From() - 100 * kSecond;
  // Ten seconds into the 20 s gap, late enough that channel 2, which runs a little behind channel
  // 1, has ended its first clip too.
  const int64_t gap = c1[0].nEndTime + 10 * kSecond;
  int64_t t = 0;
  double rate = 0;
  struct Step {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  // The order matters, as a step sees the state the earlier ones left. The empty locks leave
  // nothing for the first Play, the clock, pause and mute steps need a manager that has not
  // played, and rate 2 is set before the successful Play. A start ahead of the first recording
  // answers S_FALSE although it is inside the lock, while a start in the gap plays.
  const Step steps[] = {
      {"lock with end before start", [&] { return cross->LockArchive(To(), From(), nullptr, 0); }, E_INVALIDARG},
      {"lock an instant: allowed, nothing in it", [&] { return cross->LockArchive(From(), From(), nullptr, 0); },
       S_FALSE},
      {"lock a range without recordings", [&] { return cross->LockArchive(empty, empty + kSecond, nullptr, 0); },
       S_FALSE},
      {"play with nothing locked", [&] { return cross->Play(empty, nullptr, 0); }, S_FALSE},
      {"clock before any play", [&] { return clock->GetTimestamp(&t); }, E_FAIL},
      {"pause before any play", [&] { return cross->Pause(1); }, E_FAIL},
      {"rate 0", [&] { return clock->SetRate(0); }, E_INVALIDARG},
      {"negative rate", [&] { return clock->SetRate(-1); }, E_INVALIDARG},
      {"rate 2 before any play: no shared clock yet", [&] { return clock->SetRate(2.0); }, S_FALSE},
      {"mute without master", [&] { return cross->SetMute(1); }, E_FAIL},
      {"lock the recordings", [&] { return cross->LockArchive(From(), To(), nullptr, 0); }, S_OK},
      {"play before the locked range", [&] { return cross->Play(From() - 1, nullptr, 0); }, E_INVALIDARG},
      {"play after the locked range", [&] { return cross->Play(To() + 1, nullptr, 0); }, E_INVALIDARG},
      {"play before the first recording", [&] { return cross->Play(From(), nullptr, 0); }, S_FALSE},
      {"play in a gap of every channel", [&] { return cross->Play(gap, nullptr, 0); }, S_OK},
      {"step", [&] { return cross->Step(1); }, E_NOTIMPL},
      {"latency", [&] { return clock->put_DisplayLatency(5); }, E_NOTIMPL},
  };
  // A step that fails is reported by its text and the rest still run.
  for (const Step& s : steps) EXPECT_EQ(s.call(), s.expected) << s.what;

  // The rate given before playing reached every channel.
  for (uint16_t ch : {kCh1, kCh2}) {
    // SetRate(2.0) answered S_FALSE above, yet the value has to be kept and handed to the channels
    // once playing begins.
    EXPECT_EQ(Control(ch)->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0) << "channel " << ch;
  }
  // Playing from the gap starts at the next recorded time.
  const int64_t next = std::min(c1[1].nCreationTime, c2[1].nCreationTime);
  // The clock has been running since Play, so the reading may lie past the start. At rate 2 the
  // two recorded seconds allowed here are about one second of real time.
  const int64_t first = Now();
  EXPECT_GE(first, next);
  EXPECT_LT(first, next + 2 * kSecond);
  playback_state_t st = ps_stop;
  EXPECT_EQ(cross->GetState(&st), S_OK);
  EXPECT_EQ(st, ps_running);

  // Past the last recording the clock answers the overall end.
  EXPECT_EQ(cross->Stop(nullptr, 0), S_OK);
  const int64_t end = std::max(c1[1].nEndTime, c2[1].nEndTime);
  // A start 5 s beyond the recordings is pulled back to the overall end. The second reading shows
  // that the clock stands there and that the first reading did not move it.
  EXPECT_EQ(clock->SetInitTimestamp(end + 5 * kSecond), S_OK);
  EXPECT_EQ(Now(), end);
  EXPECT_EQ(Now(), end);

  EXPECT_EQ(cross->UnlockArchive(nullptr, 0), S_OK);
  EXPECT_EQ(cross->Play(next, nullptr, 0), S_FALSE) << "nothing locked any more";
}

TEST_F(CrossChannelTest, PlayWithoutMasterChoosesTheChannelThatRecordsLongestOrSoonest) {
  const auto c1 = Clips(kCh1), c2 = Clips(kCh2);
  ASSERT_EQ(c1.size(), 2u);
  // Milliseconds to microseconds, the unit of the clip times.
  const int64_t lag = TwoChannelArchive::kCh2LagMs * 1000;
  struct Case {
    const char* what;
    int64_t t;
    uint16_t master;  // 0: none qualifies
  };
  // Channel 2 runs one lag behind channel 1. Half a lag after the start only channel 1 records;
  // two lags after it both do, and channel 2 ends later. Two lags after channel 1's first clip
  // both are silent, and channel 1 resumes first. Half a lag after channel 1's last clip only
  // channel 2 is left. The last case shows that a clip's end time no longer counts as recorded.
  const Case cases[] = {
      {"only channel 1 records at t", c1[0].nCreationTime + lag / 2, kCh1},
      {"both record, channel 2 longer after t", c1[0].nCreationTime + lag * 2, kCh2},
      {"in the gap: channel 1 records soonest", c1[0].nEndTime + lag * 2, kCh1},
      {"channel 2's last half second", c1[1].nEndTime + lag / 2, kCh2},
      {"the very end: nothing records", c2[1].nEndTime, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the channels also clears the master the previous case chose; with one still set,
    // Play would have no choice to make.
    ASSERT_EQ(manager->RemoveAllChannels(), S_OK);
    AddChannel(kCh1, 1);
    // Unlike channel 1 this one is added unmuted, which is what lets MasterByMute tell the two
    // apart.
    AddChannel(kCh2, 0);
    ASSERT_EQ(cross->GetMute(nullptr), E_CROSS_NO_MASTER);
    ASSERT_EQ(cross->LockArchive(From(), To(), nullptr, 0), S_OK);
    const HRESULT hr = cross->Play(c.t, nullptr, 0);
    playback_state_t st = ps_running;
    EXPECT_EQ(cross->GetState(&st), S_OK);
    if (c.master) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(MasterByMute(), c.master);
      EXPECT_EQ(st, ps_running);
    } else {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(st, ps_stop);
    }
    cross->Stop(nullptr, 0);
  }

  // Removing the master's channel clears the master; the next play picks again.
  ASSERT_EQ(manager->RemoveAllChannels(), S_OK);
  AddChannel(kCh1, 1);
  AddChannel(kCh2, 0);
  ASSERT_EQ(cross->LockArchive(From(), To(), nullptr, 0), S_OK);
  EXPECT_EQ(cross->SetMasterChannel(kCh2), S_OK);
  EXPECT_EQ(MasterByMute(), kCh2);
  EXPECT_EQ(cross->SetMasterChannel(7), E_INVALIDARG) << "no playback stream there";
  EXPECT_EQ(cross->SetMasterChannel(0xFFFF), E_INVALIDARG);
  EXPECT_EQ(manager->RemoveStream(kCh2, ePlaybackStream), S_OK);
  EXPECT_EQ(cross->GetMute(nullptr), E_CROSS_NO_MASTER);
  // Channel 1 is the only one left to choose, and it records at this time.
  EXPECT_EQ(cross->Play(c1[0].nCreationTime, nullptr, 0), S_OK);
  EXPECT_EQ(MasterByMute(), kCh1);
}

// A playback control that notes the clocks it is told to follow.
class CClockNotingPlaybackImpl : public flowgate::CPlaybackControl {
 public:
  static inline std::mutex lock;
  // One list for all instances, because the manager creates the controls itself and the test never
  // holds them. The clocks are noted without a reference, so an entry may be used only while the
  // manager that gave it is alive.
  static inline std::vector<std::pair<uint16_t, IClock*>> given;
  HRESULT SetReferenceClock(IClock* clock) override {
    {
      // The lock covers only the note and is released before the base class runs.
      std::lock_guard g(lock);
      given.emplace_back(ChannelId(), clock);
    }
    return CPlaybackControl::SetReferenceClock(clock);
  }
};
class CClockNotingPlayback final
    : public com::ObjectOn<CClockNotingPlayback, CClockNotingPlaybackImpl, IPlaybackControl, IFlowgate> {};

// Puts the noting control in place of the ordinary playback control; other class ids are still
// created by the base class.
class CNotingManagerImpl : public flowgate::CCrossChannelManager {
 protected:
  HRESULT CreateControl(REFCLSID clsid, REFIID riid, void** ppv) override {
    if (clsid == CLSID_PlaybackControl) return CClockNotingPlayback::CreateInstance(riid, ppv);
    return CCrossChannelManager::CreateControl(clsid, riid, ppv);
  }
};
class CNotingManager final : public com::ObjectOn<CNotingManager, CNotingManagerImpl, IChannelManager,
                                                  ICrossChannelControl, IClock> {
 public:
  // The outermost destructor runs first, so the shared clock is detached while the manager's base
  // parts and members still exist.
  ~CNotingManager() override { DetachSharedClock(); }
};

TEST_F(CrossChannelTest, AChannelAddedAfterTheMasterFollowsTheSharedClockAtOnce) {
  ComPtr<CNotingManager> m = com::MakeObject<CNotingManager>();
  const std::u16string prefix = archive_->Prefix();
  ASSERT_EQ(m->InitializeArchive(prefix.c_str(), u"master2.db", 0, 60 * kSecond, 0, 0), S_OK);
  // Returns a copy taken under the lock, so a snapshot such as `after` stays as it was when later
  // calls add entries.
  auto given = [] {
    std::lock_guard g(CClockNotingPlaybackImpl::lock);
    return CClockNotingPlaybackImpl::given;
  };
  // The list is static and would otherwise still hold entries from an earlier run of this test in
  // the same process.
  CClockNotingPlaybackImpl::given.clear();
  ASSERT_EQ(m->AddPlaybackStream(kCh1, 1), S_OK);
  EXPECT_TRUE(given().empty()) << "no master yet, no shared clock to follow";
  ASSERT_EQ(m->SetMasterChannel(kCh1), S_OK);
  // Choosing the master hands the clock to the channel that was already there, exactly once.
  ASSERT_EQ(given().size(), 1u);
  IClock* shared = given()[0].second;
  ASSERT_NE(shared, nullptr);

  ASSERT_EQ(m->AddPlaybackStream(kCh2, 1), S_OK);
  auto after = given();
  ASSERT_EQ(after.size(), 2u) << "the new channel got the clock when it was added";
  EXPECT_EQ(after[1].first, kCh2);
  EXPECT_EQ(after[1].second, shared);

  // What the channels follow reads this manager's clock.
  ASSERT_EQ(m->LockArchive(From(), To(), nullptr, 0), S_OK);
  const auto c1 = Clips(kCh1);
  // These channels have no window attached; the clock runs without one.
  ASSERT_EQ(m->Play(c1[0].nCreationTime, nullptr, 0), S_OK);
  int64_t mine = 0, theirs = 0;
  ASSERT_EQ(shared->GetTimestamp(&theirs), S_OK);
  ASSERT_EQ(static_cast<IClock*>(m.get())->GetTimestamp(&mine), S_OK);
  // The two readings are taken one after the other while the clock runs, so they may differ by the
  // time between the calls; half a second allows for a busy machine.
  EXPECT_NEAR(static_cast<double>(mine), static_cast<double>(theirs), kSecond / 2.0);
  m->Stop(nullptr, 0);
  m->RemoveAllChannels();
}

// Plays the locked recordings from the first recorded time at `rate` until the
// clock reaches the overall end. How fast the shared clock went is measured on the clock itself:
// the recorded time it moved over the monotonic time between the test's readings, summed over
// readings within a recorded stretch (not across the jump over the gap, the pause or the stop at
// the end). The sums telescope, so a reading made late on a busy machine shifts only a stretch's
// ends, where the whole run's wall time would count every late start and late reading.
struct PlayRun {
  double rate = 0;             // recorded seconds per monotonic second
  double measuredSeconds = 0;  // the monotonic time that rate is taken over
  std::vector<int64_t> times;  // progress report times, in arrival order
};

TEST_F(CrossChannelTest, SynchronizedPlayJumpsTheCommonGapOnceAndRateTwoHalvesTheTime) {
  auto s1 = AddChannel(kCh1);
  auto s2 = AddChannel(kCh2);
  const auto c1 = Clips(kCh1), c2 = Clips(kCh2);
  ASSERT_EQ(c1.size(), 2u);
  const int64_t first = c1[0].nCreationTime;
  const int64_t last = c2[1].nEndTime;
  // Channel 2 ends its first clip last and channel 1 starts its second one first, so these two
  // times bound the stretch in which neither records.
  const int64_t gap = c1[1].nCreationTime - c2[0].nEndTime;  // no channel records here

  auto play = [&](double rate, bool pauseHalfway) {
    PlayRun run;
    ProgressThread progress;
    EXPECT_EQ(cross->RegisterProgressReportReceiver(progress.Id(), ProgressThread::kMessage), S_OK);
    EXPECT_EQ(cross->LockArchive(From(), To(), nullptr, 0), S_OK);
    // The answer is not compared, since it depends on whether a shared clock exists yet: before
    // the first play it is S_FALSE, though the rate is kept.
    clock->SetRate(rate);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(cross->Play(first, nullptr, 0), S_OK);
    bool didPause = false;
    std::chrono::steady_clock::duration monotonic{};
    int64_t recorded = 0;
    // Empty means that the next reading opens a new stretch and adds nothing to the sums.
    std::optional<std::pair<std::chrono::steady_clock::time_point, int64_t>> previous;
    // The layout reads the clock too; reading it here keeps the progress going
    // between pictures.
    while (std::chrono::steady_clock::now() - t0 < 60s) {
      const auto at = std::chrono::steady_clock::now();
      const int64_t now = Now();
      if (now >= last) break;
      // Readings about 20 ms apart move the clock some 40 ms at rate 2, while the jump over the
      // gap is more than 19 s, so 5 s separates the two clearly. The pair that spans the jump is
      // left out of both sums.
      if (previous && now >= previous->second && now - previous->second < 5 * kSecond) {
        monotonic += at - previous->first;
        recorded += now - previous->second;
      }
      // Updated even when the pair was left out, so measuring resumes from the first reading after
      // the jump.
      previous.emplace(at, now);
      if (pauseHalfway && !didPause && now > c1[1].nCreationTime) {
        didPause = true;
        // Without this, the 400 ms pause would count as monotonic time in which nothing was
        // played, and the measured rate would drop.
        previous.reset();
        EXPECT_EQ(cross->Pause(1), S_OK);
        playback_state_t st = ps_stop;
        EXPECT_EQ(cross->GetState(&st), S_OK);
        EXPECT_EQ(st, ps_pause);
        // If the clock went on during the pause, 400 ms at rate 2 would move it by 0.8 s.
        const int64_t frozen = Now();
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(Now(), frozen) << "the shared clock stands while paused";
        EXPECT_EQ(cross->Pause(0), S_OK);
        double r = 0;
        EXPECT_EQ(clock->GetRate(&r), S_OK);
        EXPECT_EQ(r, rate) << "resuming keeps the rate";
        for (uint16_t ch : {kCh1, kCh2}) {
          EXPECT_EQ(Control(ch)->GetRate(&r), S_OK);
          EXPECT_EQ(r, rate) << "channel " << ch;
        }
        EXPECT_EQ(cross->GetState(&st), S_OK);
        EXPECT_EQ(st, ps_running);
        continue;
      }
      std::this_thread::sleep_for(20ms);
    }
    run.measuredSeconds = std::chrono::duration<double>(monotonic).count();
    // For example, 7,000,000 µs recorded over 3.5 s gives 2.0. With nothing measured the rate
    // stays 0 and fails the comparison after the runs.
    if (run.measuredSeconds > 0) run.rate = static_cast<double>(recorded) / kSecond / run.measuredSeconds;
    // Exact, because the clock is held at the overall end however late it is read. A run that hit
    // the 60 s limit fails here.
    EXPECT_EQ(Now(), last) << "the clock stops at the overall end";
    // Leaves time for the last reports to reach the progress thread before its entries are read.
    std::this_thread::sleep_for(100ms);
    // A graph that stops reports where its own stream ended (state 0): only the
    // shared clock's running reports tell the playback's time line.
    for (const auto& e : progress.Entries())
      if (e.state != ps_stop) run.times.push_back(e.timestamp);
    EXPECT_EQ(cross->Stop(nullptr, 0), S_OK);
    // The receiver must be gone from the manager before `progress` is destroyed on return.
    EXPECT_EQ(cross->UnregisterAllProgressReceivers(), S_OK);
    return run;
  };

  const PlayRun normal = play(1.0, false);
  const PlayRun fast = play(2.0, true);
  for (const PlayRun* r : {&normal, &fast}) {
    SCOPED_TRACE(r == &normal ? "rate 1.0" : "rate 2.0");
    // Makes sure that the loop below has enough reports to judge.
    ASSERT_GT(r->times.size(), 20u);
    int jumps = 0;
    int64_t jump = 0;
    for (size_t i = 1; i < r->times.size(); ++i) {
      const int64_t d = r->times[i] - r->times[i - 1];
      EXPECT_GE(d, 0) << "progress went back at report " << i;
      if (d > 5 * kSecond) {
        ++jumps;
        jump = d;
      }
    }
    EXPECT_EQ(jumps, 1) << "exactly one jump, over the common gap";
    // The jump is taken between the last report before the gap and the first one after it, neither
    // of which need fall exactly on its edge.
    EXPECT_NEAR(static_cast<double>(jump), static_cast<double>(gap), kSecond / 2.0);
    EXPECT_GE(r->times.front(), first);
    EXPECT_EQ(r->times.back(), last);
  }
  // The recorded time without the gap is about 7 s.
  const double recorded = static_cast<double>(last - first - gap) / kSecond;
  std::printf("recorded %.2f s: rate 1.0 went %.3fx over %.2f s, rate 2.0 went %.3fx over %.2f s\n", recorded,
              normal.rate, normal.measuredSeconds, fast.rate, fast.measuredSeconds);
  // Most of each run is measured: a clock that stood still meanwhile would show here.
  EXPECT_GT(normal.measuredSeconds, recorded / 2);
  // Halved once because rate 2 takes half the time and once more for the margin: 7 s recorded must
  // give more than 1.75 s measured.
  EXPECT_GT(fast.measuredSeconds, recorded / 2 / 2);
  EXPECT_NEAR(normal.rate, 1.0, 0.15);
  EXPECT_NEAR(fast.rate, 2.0, 0.3);

  // Both channels showed pictures from both stretches.
  for (auto* s : {s1.get(), s2.get()}) {
    // The set reaches size 2 only if pictures from before and after the gap were both shown. The
    // surfaces stay attached through both runs, so this covers the two together.
    std::set<bool> stretches;
    for (const auto& p : s->Presents()) stretches.insert(p.pts >= c1[1].nCreationTime);
    EXPECT_EQ(stretches.size(), 2u);
  }
}

TEST_F(CrossChannelTest, ExportAndPreviewGoThroughTheChannelsControls) {
  AddChannel(kCh1);
  const auto c1 = Clips(kCh1);
  TempDir out;
  const std::u16string folder = text::Utf8ToUtf16(out.path.string());
  // Channel 2 was not added in this test, and that is answered before the missing lock matters;
  // the same call for channel 1 then fails only for want of a lock.
  EXPECT_EQ(cross->ExportVideoClips(kCh2, folder.c_str(), eMP4, c1[0].nCreationTime, c1[0].nEndTime, nullptr),
            E_CHANNEL_NOT_FOUND);
  EXPECT_EQ(cross->ExportVideoClips(kCh1, folder.c_str(), eMP4, c1[0].nCreationTime, c1[0].nEndTime, nullptr),
            E_FAIL)
      << "nothing locked";
  ASSERT_EQ(cross->LockArchive(From(), To(), nullptr, 0), S_OK);
  ASSERT_EQ(cross->ExportVideoClips(kCh1, folder.c_str(), eAVI, c1[0].nCreationTime, c1[0].nEndTime, nullptr), S_OK);
  // Looked for straight after the call, so the exported file has to exist by the time
  // ExportVideoClips returns. The check against the end iterator comes first because that one must
  // not be dereferenced.
  auto it = std::filesystem::directory_iterator(out.path);
  ASSERT_NE(it, std::filesystem::directory_iterator());
  EXPECT_EQ(it->path().extension(), ".avi");
  EXPECT_NE(testsupport::StreamCodecs(it->path().string()), "");

  clip_t none{};
  EXPECT_EQ(cross->ShowPreview(0, nullptr, 0), E_FAIL);
  EXPECT_EQ(cross->ShowPreview(0, &none, 0), E_FAIL);
  // A copy, because ShowPreview takes a pointer to a clip that is not const.
  clip_t clip = c1[0];
  EXPECT_EQ(cross->ShowPreview(0, &clip, clip.nCreationTime), S_OK) << "an empty slot is passed over";
  auto surface = std::make_shared<render::TestVideoSurface>(160, 120);
  HWND w = render::RegisterVideoSurface(surface);
  ASSERT_EQ(manager->AddPreviewStream(w, 0), S_OK);
  EXPECT_EQ(cross->ShowPreview(0, &clip, clip.nCreationTime + kSecond), S_OK);
  // The stream goes before the window it draws into is unregistered.
  EXPECT_EQ(manager->RemovePreviewStream(0), S_OK);
  render::UnregisterVideoSurface(w);

  EXPECT_EQ(cross->RegisterProgressReportReceiver(0, 1), E_INVALIDARG);
  EXPECT_EQ(cross->UnregisterProgressReportReceiver(12345), S_OK) << "nothing to remove is no failure";
  EXPECT_EQ(cross->Refresh(), S_OK);
  EXPECT_EQ(cross->SetPlayStartTime(c1[0].nCreationTime), S_OK);
}

// The probe drives the same object from the command line over the archive folder.
TEST_F(CrossChannelTest, ProbePrintsTheProgressWithOneJumpAndExportsAClip) {
  const char* bin = std::getenv("TRELO_BIN_DIR");
  // Checked before use, since building a std::string from a null pointer is undefined.
  ASSERT_NE(bin, nullptr);
  const std::string probe = std::string(bin) + "/flowgate-probe";
  const std::string folder = archive_->storage.path.string();
  const std::string from = std::to_string(From()), to = std::to_string(To());
  const std::string out = RunCapture({probe, "--play", "1,2", "--from", from, "--to", to, "--rate", "2", "--archive",
                                      folder});
  EXPECT_NE(out.find("progress "), std::string::npos) << out;
  // One jump of 19 point something seconds: the 20 s gap less the lag by which channel 2 is still
  // recording after channel 1 has stopped.
  EXPECT_NE(out.find("jumps 1 19."), std::string::npos) << out;
  EXPECT_NE(out.find("at rate 2.00"), std::string::npos) << out;

  TempDir exports;
  const std::string exported = RunCapture({probe, "--export", "1", "--from", from, "--to", to, "--mp4",
                                           exports.path.string(), "--archive", folder});
  const auto at = exported.find("exported ");
  ASSERT_NE(at, std::string::npos) << exported;
  // Nine is the length of "exported " with its space; what follows up to the line's end is the
  // path of the written file.
  std::string path = exported.substr(at + 9);
  path = path.substr(0, path.find('\n'));
  std::string codecs = testsupport::StreamCodecs(path);
  EXPECT_NE(codecs.find("h264"), std::string::npos) << path;
  // The two times are swapped, so the range ends before it starts and the probe must exit with 1.
  EXPECT_EQ(RunProgram({probe, "--export", "1", "--from", to, "--to", from, "--avi", exports.path.string(),
                        "--archive", folder}),
            1)
      << "an empty range exports nothing";
}

}  // namespace
