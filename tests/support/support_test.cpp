// The helpers of the tests themselves, where a fault of theirs reads as a flaky test elsewhere.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/processor_wait.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// The readers of a database that a program under test is writing: another process's write lock
// is waited out, not answered with nothing. A poll that had seen a clip's row once would
// otherwise see it vanish while the writer commits the next one.
TEST(SqliteReaders, WaitOutAnotherProcessWriteLock) {
  const struct {
    const char* reader;
    std::function<std::string(const std::string& db)> count;
  } readers[] = {
      {"SqliteRows",
       [](const std::string& db) {
         const std::vector<std::string> rows = testsupport::SqliteRows(db, "SELECT count(*) FROM t;");
         return rows.size() == 1 ? rows[0] : std::string("no rows");
       }},
      {"Sqlite3", [](const std::string& db) { return testsupport::Sqlite3(db, "SELECT count(*) FROM t;"); }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.reader);
    testsupport::TempDir dir;
    const std::string db = dir / "t.db", marker = dir / "locked";
    testsupport::Sqlite3(db, "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    testsupport::ChildProcess holder({"sqlite3", db}, {.input = true, .out = testsupport::ChildOutput::kDiscard});
    ASSERT_TRUE(holder.Send("BEGIN EXCLUSIVE;\nINSERT INTO t VALUES (2);\n.output " + marker +
                            "\n.print locked\n.output stdout\n"));
    ASSERT_EQ(holder.WaitForFile(marker, [](const std::string& t) { return t == "locked\n"; }, 60s), "locked\n");
    // The writer commits a second later, while the reader waits.
    std::thread commit([&] {
      std::this_thread::sleep_for(1s);
      holder.Send("COMMIT;\n");
      holder.CloseInput();
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string count = r.count(db);
    const auto waited = std::chrono::steady_clock::now() - started;
    commit.join();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(count.substr(0, count.find('\n')), "2") << "the reader did not wait for the commit";
    EXPECT_GE(waited, 500ms);
  }
}

// A test that points the process at a folder or a zone of its own leaves the environment as it
// found it: a value comes back, and so does a variable's absence, nested scopes included.
TEST(ScopedEnv, PutsBackWhatWasThere) {
  const char* kName = "TRELO_SCOPED_ENV_TEST";
  auto now = [&]() -> std::string {
    const char* v = std::getenv(kName);
    return v ? v : "(unset)";
  };
  const struct {
    const char* before;  // nullptr: unset
    const char* inner;
  } cases[] = {{nullptr, "a"}, {"old", "a"}, {"old", nullptr}, {"", "a"}};
  for (const auto& c : cases) {
    if (c.before)
      ::setenv(kName, c.before, 1);
    else
      ::unsetenv(kName);
    const std::string before = now();
    {
      testsupport::ScopedEnv outer(kName, "outer");
      EXPECT_EQ(now(), "outer");
      {
        testsupport::ScopedEnv inner(kName, c.inner);
        EXPECT_EQ(now(), c.inner ? c.inner : "(unset)");
      }
      EXPECT_EQ(now(), "outer");
    }
    EXPECT_EQ(now(), before);
  }
  ::unsetenv(kName);
}

// The C library's idea of the zone follows the variable both ways (it reads TZ only on tzset).
TEST(ScopedZone, TheLocalTimeFollowsTheZoneAndComesBack) {
  const testsupport::ScopedZone utc("UTC");
  const time_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  auto hour = [&] {
    std::tm lt{};
    localtime_r(&t, &lt);
    return lt.tm_hour;
  };
  ASSERT_EQ(hour(), 22);
  {
    const testsupport::ScopedZone taipei("Asia/Taipei");
    EXPECT_EQ(hour(), 6);
  }
  EXPECT_EQ(hour(), 22);
}

// Work for one processor shared with others: the calling thread (and a process it forks) on that
// processor, the old set put back at the end.
class OneProcessor {
 public:
  explicit OneProcessor(int cpu) {
    sched_getaffinity(0, sizeof old_, &old_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof old_, &old_); }

 private:
  cpu_set_t old_;
};

void Spin(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < end) {
  }
}

int64_t WallMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// What a watch takes off is waits that fall inside it: a thread that had waited for a processor
// before the watch started and ends meanwhile does not add its old waits to the time measured
// (which can never exceed the wall time); and a peer named to it (a camera's process, which the
// code under test waits for) has its own waits taken off as well, also once it has ended.
TEST(WorkStopwatch, TakesOffOnlyTheWaitsWithinItOfThisProcessAndItsPeers) {
  const int cpu = sched_getcpu();
  std::atomic<bool> pinned{false};
  std::thread waiter([&] {
    OneProcessor one(cpu);
    pinned = true;
    Spin(400ms);  // beside the test's own thread below, on one processor: half of it waited
  });
  {
    while (!pinned) std::this_thread::yield();
    OneProcessor one(cpu);
    Spin(400ms);
  }
  ASSERT_GT(testsupport::ProcessorWaitNs(), 0) << "this kernel does not tell a thread's waits";
  const auto start = std::chrono::steady_clock::now();
  const testsupport::WorkStopwatch alone;
  waiter.join();
  std::this_thread::sleep_for(100ms);
  EXPECT_LE(alone.ElapsedMs(), WallMs(start)) << "a thread that ended took its earlier waits along";

  OneProcessor one(cpu);
  const pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    Spin(10s);  // ended below, long before
    _exit(0);
  }
  const testsupport::WorkStopwatch own, withPeer({peer});
  // The peer and this thread share one processor, so the peer, always ready to run, waits for it
  // at least half the time (more on a busy machine).
  Spin(600ms);
  const int64_t ownNs = own.WaitedNs(), withPeerNs = withPeer.WaitedNs();
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
  EXPECT_GT(withPeerNs - ownNs, 200'000'000) << "the peer's waits were not taken off";
  // A peer that has ended (a program whose start and end are timed) keeps the waits seen before.
  EXPECT_GE(withPeer.WaitedNs(), withPeerNs) << "the ended peer's waits were forgotten";
}

// A peer that waits for a program of its own before it answers (an encoder it runs): that
// program's waits for a processor are the peer's, taken off once the watch follows the peer's
// children; the peer itself, asleep meanwhile, waits for nothing.
TEST(WorkStopwatch, TakesOffTheWaitsOfWhatAPeerStarted) {
  OneProcessor one(sched_getcpu());
  const pid_t peer = fork();
  ASSERT_GE(peer, 0);
  if (peer == 0) {
    const pid_t encoder = fork();
    if (encoder == 0) {
      Spin(10s);  // ended below, long before
      _exit(0);
    }
    waitpid(encoder, nullptr, 0);
    _exit(0);
  }
  testsupport::WorkStopwatch followed({peer});
  const testsupport::WorkStopwatch unfollowed({peer});
  std::vector<pid_t> encoder;
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       encoder.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
    encoder = testsupport::ChildrenOf(peer);
  ASSERT_EQ(encoder.size(), 1u) << "the peer's program did not start";
  followed.FollowChildren();
  Spin(600ms);  // on the encoder's one processor: it waits at least half of that
  const int64_t followedNs = followed.WaitedNs(), unfollowedNs = unfollowed.WaitedNs();
  kill(encoder[0], SIGKILL);
  waitpid(peer, nullptr, 0);
  EXPECT_GT(followedNs - unfollowedNs, 200'000'000) << "the waits of the peer's program were not taken off";
  EXPECT_GE(followed.WaitedNs(), followedNs) << "the ended program's waits were forgotten";
}

// A namespace holder ("unshare -n sleep") is waited for until it has a network of its own: a
// link moved "into its namespace" before that lands in the test's own, and the next step finds
// no link (a discovery test skipped so on a loaded machine).
TEST(WaitForOwnNetwork, TellsAHolderThatUnsharedFromAProcessThatDidNot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  const testsupport::ChildOptions quiet{.out = testsupport::ChildOutput::kDiscard, .discard_err = true};
  testsupport::ChildProcess holder({"unshare", "-n", "sleep", "60"}, quiet);
  testsupport::ChildProcess plain({"sleep", "60"}, quiet);
  ASSERT_TRUE(holder.started() && plain.started());
  EXPECT_TRUE(testsupport::WaitForOwnNetwork(holder.pid(), 30s));
  EXPECT_FALSE(testsupport::WaitForOwnNetwork(plain.pid(), 300ms)) << "a process in this namespace";
}

}  // namespace
