// The camera-query worker and the device re-check: queueing rules, answers that
// reach the receiver, and threads that stop when asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/BackgroundThreads.h"
#include "platform/gui/text.h"
#include "tests/support/processor_wait.h"

namespace {

using namespace std::chrono_literals;

// The worker reports from its own thread while the test reads, so both sides take the lock and
// Seen() hands back a copy that later answers can't change.
struct States : __lsCamAudioStateListener {
  void OnCamAudioState(int32_t channel, int32_t state) override {
    std::lock_guard<std::mutex> l(lock);
    seen.emplace_back(channel, state);
  }
  std::vector<std::pair<int32_t, int32_t>> Seen() {
    std::lock_guard<std::mutex> l(lock);
    return seen;
  }
  std::mutex lock;
  std::vector<std::pair<int32_t, int32_t>> seen;
};

// Polls every 5 ms until f holds. When the limit has passed it asks f once more, so a condition
// that came true during the last sleep still counts; callers assert on the result instead of
// hanging.
template <class F>
bool WaitUntil(F f, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return f();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

CameraLogin Login(std::u16string host, std::u16string user = u"admin", std::u16string password = u"pw") {
  return CameraLogin{std::move(host), std::move(user), std::move(password), 80, kFamilyCgi};
}

TEST(CameraQueryWorker, QueueingRules) {
  CameraQueryWorker worker;  // no receiver yet: jobs wait
  struct Case {
    int32_t channel;
    CameraLogin login;
    int32_t expected;
  } cases[] = {
      {1, Login(u"10.0.0.1"), 1},
      {1, Login(u"10.0.0.2"), 0},  // the channel is queued already
      {2, Login(std::u16string(127, u'a')), 1},
      {3, Login(u"10.0.0.3", std::u16string(127, u'u'), std::u16string(63, u'p')), 1},
      {4, Login(u""), 1},
      {64, Login(u"10.0.0.64"), 1},
      {65, Login(u"10.0.0.65"), 0},
      {-1, Login(u"10.0.0.9"), 0},
  };
  // Queue answers 1 for a job taken and 0 for one refused. Long names, a long password and even an
  // empty host are taken; a channel already waiting and the channels 65 and -1 are not.
  for (const Case& c : cases) EXPECT_EQ(worker.Queue(c.channel, c.login), c.expected) << c.channel;
  // The five are channels 1, 2, 3, 4 and 64; the second login for channel 1 adds no entry.
  EXPECT_EQ(worker.QueuedCount(), 5u);
  for (int ch : {0, 1, 64}) EXPECT_EQ(worker.ChannelState(ch), 1) << "states start at 1";
}

// A camera whose password is as long as the device list keeps (63 characters, quotes and a
// backslash among them) is asked with it whole and its sound state reaches the receiver.
TEST(CameraQueryWorker, ALongPasswordLogsInAndTheCameraIsAsked) {
  camtest::UseTestPassPhrase();
  // 58 letters and the five characters "x\"y make the 63.
  const std::string password = std::string(58, 'k') + "\"x\\\"y";
  ASSERT_EQ(password.size(), 63u);
  camtest::CamSim::Options options;
  options.args = {"--knob", "user=" + std::string(40, 'o'), "--knob", "password=" + password};
  camtest::CamSim sim(options);
  ASSERT_TRUE(sim.ok()) << "camera simulator did not start";
  sim.Docs(R"({"GetAudioStreamSettings":{"GetAudioStreamSettingsResult":"OK","AudioStreamSettings":{"Enable":0}}})");
  DeviceRow row;
  sim.whost().copy(row.sIp, 127);
  std::u16string(u"80").copy(row.sPort, 31);
  std::u16string(40, u'o').copy(row.sLoginAcct, 127);
  text::Utf8ToUtf16(password).copy(row.sLoginPwd, 63);
  row.iIndHttpApiType = kFamilyCgi;  // the question is the JSON family's whatever the record says

  CameraHttpApiFacade facade;
  CameraQueryWorker worker;
  States states;
  worker.SetListener(&facade, &states);
  ASSERT_EQ(worker.Queue(7, CameraLoginOf(row)), 1);
  ASSERT_TRUE(WaitUntil([&] { return !states.Seen().empty(); }, 30s));
  // The simulator's Enable of 0 comes back as state 0. States start at 1, so ChannelState(7) shows
  // 0 only because the answer was stored.
  EXPECT_EQ(states.Seen(), (std::vector<std::pair<int32_t, int32_t>>{{7, 0}}));
  EXPECT_EQ(worker.ChannelState(7), 0);
  ASSERT_EQ(sim.Requests("/json/GetAudioStreamSettings").size(), 1u);
}

TEST(CameraQueryWorker, AnswersReachTheReceiverAndFailuresDoNot) {
  CameraQueryWorker worker;
  States states;
  std::vector<CameraQueryJob> asked;
  std::mutex lock;
  worker.SetQuery([&](const CameraQueryJob& job, int32_t* state) -> HRESULT {
    std::lock_guard<std::mutex> l(lock);
    asked.push_back(job);
    // Returns before *state is written, so an error is all the worker gets for channel 3.
    if (job.channel == 3) return 6700;  // the camera did not answer
    *state = job.channel == 2 ? 0 : 1;
    return 0;
  });
  worker.SetListener(nullptr, &states);
  for (int32_t ch : {2, 3, 4})
    ASSERT_EQ(worker.Queue(ch, CameraLogin{u"10.0.0." + text::Utf8ToUtf16(std::to_string(ch)), u"admin", u"secret",
                                           9091, kFamilyCgi}),
              1);
  // Three jobs give two answers, since channel 3 fails; waiting for a third would run into the
  // limit.
  ASSERT_TRUE(WaitUntil([&] { return worker.QueuedCount() == 0 && states.Seen().size() == 2; }));
  EXPECT_EQ(states.Seen(), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {4, 1}}));
  EXPECT_EQ(worker.ChannelState(2), 0);
  EXPECT_EQ(worker.ChannelState(3), 1) << "a failed query leaves the state";
  // The query appends to asked on the worker's thread, and the worker is still alive here.
  std::lock_guard<std::mutex> l(lock);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].login.host, u"10.0.0.2");
  EXPECT_EQ(asked[0].login.port, 9091);
  EXPECT_EQ(asked[0].login.user, u"admin");
  EXPECT_EQ(asked[0].login.password, u"secret");
  // The jobs were queued with kFamilyCgi: the worker changes the family to JSON before it asks.
  EXPECT_EQ(asked[0].login.family, kFamilyJson);
}

TEST(CameraQueryWorker, StopJoinsEvenDuringASlowQueryAndRefusesLaterJobs) {
  // Held by pointer so that destruction, after two stops, is a step of the test while states and
  // started still exist.
  auto worker = std::make_unique<CameraQueryWorker>();
  States states;
  std::atomic<bool> started{false};
  worker->SetQuery([&](const CameraQueryJob&, int32_t* state) -> HRESULT {
    started = true;
    std::this_thread::sleep_for(300ms);
    *state = 0;
    return 0;
  });
  worker->SetListener(nullptr, &states);
  worker->Queue(1, Login(u"a"));
  worker->Queue(2, Login(u"b"));
  // Without this wait Stop could come before the first query begins, and the slow case would not
  // be tested.
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  worker->Stop();
  // Channel 5 is in range and not queued, so the 0 can come only from the stop.
  EXPECT_EQ(worker->Queue(5, Login(u"c")), 0);
  EXPECT_LE(states.Seen().size(), 1u) << "the second job ran after the stop";
  worker->Stop();  // idempotent
  worker.reset();
}

DeviceRecord Device(int32_t id, const char16_t* ip) {
  DeviceRecord d;
  d.row.iInd = id;
  std::u16string(ip).copy(d.row.sIp, 127);
  return d;
}

TEST(DeviceRecheckThread, CamerasThatAnswerWithAutomaticUpdateAreHandedOn) {
  DeviceRecheckThread recheck;
  std::mutex lock;
  std::vector<int32_t> updated;
  std::atomic<int> copies{0};
  recheck.Start(
      [&] {
        ++copies;
        return std::vector<DeviceRecord>{Device(1, u"10.0.0.1"), Device(2, u"10.0.0.2"), Device(3, u"10.0.0.3")};
      },
      [](const DeviceRecord& d, FirmwareReleaseInfo* out) -> HRESULT {
        if (d.row.iInd == 3) return 6700;
        // Both fields must be set for a device to be handed on: device 1 has 1 and 1, device 2 has
        // 1 and 0, and device 3 fails before either is written.
        out->autoUpdate = 1;
        out->available = d.row.iInd == 1 ? 1 : 0;  // device 2: the answer was not "OK"
        return 0;
      },
      [&](const DeviceRecord& d) {
        std::lock_guard<std::mutex> l(lock);
        updated.push_back(d.row.iInd);
      },
      50);
  EXPECT_EQ(copies.load(), 0) << "the first check waits one period";
  ASSERT_TRUE(WaitUntil([&] { return recheck.Passes() >= 2; }));
  recheck.Stop();
  EXPECT_FALSE(recheck.Running());
  std::lock_guard<std::mutex> l(lock);
  // Device 1 is handed on once a pass, so two passes give at least two entries; a further pass may
  // fit in before Stop.
  ASSERT_GE(updated.size(), 2u);
  for (int32_t id : updated) EXPECT_EQ(id, 1);
}

TEST(DeviceRecheckThread, StopEndsTheHourLongSleepAtOnce) {
  DeviceRecheckThread recheck;
  // No period is given, so the default applies. The null callbacks are not reached: the test ends
  // with no pass made.
  recheck.Start([] { return std::vector<DeviceRecord>(); }, nullptr, nullptr);
  testsupport::WorkStopwatch took;  // a loaded machine's wait for a processor not counted
  recheck.Stop();
  EXPECT_LT(took.ElapsedMs(), 1000);
  EXPECT_EQ(recheck.Passes(), 0);
}

}  // namespace
