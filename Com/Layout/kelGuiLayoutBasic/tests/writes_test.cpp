// The registry values and operation-log rows the GUI thread hands to the serial writer: kept in
// order, readable at once, on the disk once flushed, and never waited for by the caller while
// the disk is slow (a writer held on purpose by a gate).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/core/services/OperationLogWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/SerialWriter.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "platform/registry/registry.h"
#include "platform/win/trace.h"

namespace {

constexpr char kKey[] = "SOFTWARE\\Corvane\\Trelo\\Trelo-Lite";

// Holds a writer's thread until released (or until it goes out of scope).
class Gate {
 public:
  explicit Gate(layout::SerialWriter& writer) : opened_(promise_.get_future().share()) {
    writer.Post([opened = opened_] { opened.wait(); });
  }
  ~Gate() { Open(); }
  void Open() {
    if (!done_.exchange(true)) promise_.set_value();
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  std::atomic<bool> done_{false};
};

TEST(SerialWriter, RunsEveryThreadsPostsInTheirOrderAndAfterTheEndAtOnce) {
  layout::SerialWriter writer;
  std::vector<std::pair<int, int>> done;  // only the writer's thread appends
  constexpr int kThreads = 4, kEach = 200;
  {
    Gate gate(writer);  // every post queues behind a held thread
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) writer.Post([&done, t, i] { done.emplace_back(t, i); });
      });
    for (auto& p : posters) p.join();
    EXPECT_EQ(writer.Pending(), uint64_t{kThreads * kEach + 1});
    EXPECT_TRUE(done.empty()) << "nothing runs on the posting threads";
  }
  writer.Flush();
  ASSERT_EQ(done.size(), size_t{kThreads * kEach});
  std::map<int, int> next;
  for (const auto& [t, i] : done) {
    EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
    next[t] = i + 1;
  }

  // A failing write is traced and the next one still runs.
  writer.Post([] { throw std::runtime_error("disk gone"); });
  bool after = false;
  writer.Post([&] { after = true; });
  writer.Stop();
  EXPECT_TRUE(after);

  // After the end nothing is queued any more: the work runs on the caller's thread.
  std::thread::id ranOn;
  writer.Post([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(writer.Pending(), 0u);
}

TEST(SerialWriter, FlushAndStopOnItsOwnThreadReturnInsteadOfWaitingForThemselves) {
  layout::SerialWriter writer;
  std::promise<bool> inner;
  writer.Post([&] {
    writer.Flush();
    writer.Stop();
    bool nested = false;
    writer.Post([&] { nested = true; });  // runs at once: it may not wait behind itself
    inner.set_value(nested);
  });
  auto f = inner.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

TEST(RegistryWrites, ValuesReadBackAtOnceWhileTheDiskIsHeldAndLandInOrder) {
  reg::ScopedTempRoot root;
  layout::SerialWriter writer;
  CRegSettings values(&writer);
  Gate gate(writer);
  // The key does not exist yet: opening queues its making and answers at once.
  ASSERT_EQ(values.Open(nullptr), 1);
  EXPECT_FALSE(reg::Key::Open(HKEY_CURRENT_USER, kKey)) << "made behind the held writer, not yet";
  int32_t v = 99;
  EXPECT_EQ(values.GetAutoLoginUserDbIndex(&v), 13) << "its values read as missing meanwhile";
  EXPECT_EQ(v, -1);

  EXPECT_EQ(values.SetAutoLoginUserDbIndex(5), 0);
  EXPECT_EQ(values.SetLoginUserDbIndex(3), 0);
  EXPECT_EQ(values.SetAutoLoginUserDbIndex(0), 0);
  EXPECT_EQ(values.SetRecordingPath(u"/srv/錄影"), 0);
  EXPECT_EQ(values.GetAutoLoginUserDbIndex(&v), 0);
  EXPECT_EQ(v, 0) << "the last value written reads back before the disk has it";
  EXPECT_FALSE(reg::Key::Open(HKEY_CURRENT_USER, kKey));

  gate.Open();
  writer.Flush();
  auto key = reg::Key::Open(HKEY_CURRENT_USER, kKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->GetDword("AutoLoginUserDbIndex"), 0u) << "the writes landed in the order made";
  EXPECT_EQ(key->GetDword("LoginUserDbIndex"), 3u);
  EXPECT_EQ(key->GetString("RecordingPath"), "/srv/錄影");
  // A value this object did not write is read from the hive.
  key->SetDword("HideSysToolbarConfigBtns", 1);
  EXPECT_EQ(values.GetHideSysToolbarConfigBtns(&v), 0);
  EXPECT_EQ(v, 1);
}

TEST(RegistryWrites, AValueThatCannotBeWrittenIsTraced) {
  reg::ScopedTempRoot root;
  layout::SerialWriter writer;
  CRegSettings values(&writer);
  ASSERT_EQ(values.Open(nullptr), 1);
  writer.Flush();
  // The root becomes a file: no hive can be written under it any more.
  storage_test::TempFolder elsewhere;
  const std::string blocked = elsewhere.file("not-a-folder");
  ASSERT_TRUE(std::ofstream(blocked).good());
  reg::SetRootDir(blocked + "/registry");
  testing::internal::CaptureStderr();
  EXPECT_EQ(values.SetLoginUserDbIndex(4), 0) << "the caller does not wait for the answer";
  writer.Flush();
  const std::string traced = testing::internal::GetCapturedStderr();
  EXPECT_NE(traced.find("registry value LoginUserDbIndex not written"), std::string::npos) << traced;
  reg::SetRootDir(root.path());
}

class OperationLogWrites : public storage_test::StorageTest {};

TEST_F(OperationLogWrites, RowsQueueBehindAHeldDiskAndAreStoredInOrder) {
  layout::SerialWriter writer;
  OperationLogWriter log({}, &writer);
  const auto rows = [&] {
    return storage_test::Sqlite3(dbPath, "select iTypeID || ' ' || sEvent from Log where sEvent like '%#%' order by iInd;");
  };
  {
    Gate gate(writer);
    EXPECT_EQ(log.LogWebServerPort(8123), S_OK);
    EXPECT_EQ(log.LogMaxRecordSize(12), S_OK);
    EXPECT_EQ(log.LogOverwriteThreshold(90), S_OK);
    EXPECT_EQ(rows(), "") << "written while the disk was held";
  }
  writer.Flush();
  const std::string stored = rows();
  EXPECT_NE(stored.find("#8123\n"), std::string::npos) << stored;
  EXPECT_LT(stored.find("#8123"), stored.find("#12")) << stored;
  EXPECT_LT(stored.find("#12"), stored.find("#90")) << stored;

  // Without a database the row is lost, and says so.
  CloseSharedDatabase();
  testing::internal::CaptureStderr();
  EXPECT_EQ(log.LogWebServerPort(8124), S_OK);
  writer.Flush();
  const std::string traced = testing::internal::GetCapturedStderr();
  EXPECT_NE(traced.find("operation-log entry of type 5000 not written"), std::string::npos) << traced;
}

}  // namespace
