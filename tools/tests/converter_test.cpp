// TreloDbConverter and the layout component's side of the conversion, on old indexes built with
// sqlite3, checked with sqlite3 and ls.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbConvert.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbConvertMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/helpers/conversion_state.h"
#include "common/helpers/helper_args.h"
#include "platform/ipc/ipc.h"
#include "tools/tests/helpers_fixture.h"
#include "tests/support/test_support.h"

namespace helpers_test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kDay = 86400000000LL;
constexpr int64_t kT0 = 1600000000000000LL;
constexpr int64_t kHour = 3600000000LL;

// An old index of two weeks: a bin per channel (two channels, same start) per day for 15 days,
// the last exactly two weeks after the first, three clips per bin, an extra-information row for
// the middle clip only. Bin ids are handed out out of time order, as an index repaired by hand
// or merged from two recorders has them.
struct OldIndex {
  struct Bin {
    int64_t id, channel, timeSlot, writeLock, readLock;
  };
  struct Clip {
    int64_t bid, id, creation;
  };
  std::vector<Bin> bins;
  std::vector<Clip> clips;
  int extraRows = 0;

  OldIndex() {
    const int n = 30;
    int i = 0;
    int64_t clipId = 1;
    for (int day = 0; day <= 14; ++day) {
      for (int ch = 1; ch <= 2; ++ch, ++i) {
        Bin b{1 + (i * 7) % n, ch, kT0 + day * kDay, i % 2, (i + 1) % 2};
        bins.push_back(b);
        for (int k = 0; k < 3; ++k) clips.push_back({b.id, clipId++, b.timeSlot + k * 60000000LL});
      }
    }
    extraRows = static_cast<int>(bins.size());
  }
  std::string Sql() const {
    std::ostringstream s;
    s << "CREATE TABLE bins (id integer primary key autoincrement, channel_id integer, time_slot integer, "
         "max_duration integer, write_lock integer DEFAULT 0, read_lock integer DEFAULT 0);"
         "CREATE TABLE clips (bid integer not null, id integer primary key autoincrement, length integer, "
         "creation_time integer, end_time integer);"
         "CREATE TABLE clipsextrainfo (bid integer not null, cid integer not null, info integer);"
         "BEGIN;";
    for (const Bin& b : bins)
      s << "INSERT INTO bins VALUES (" << b.id << "," << b.channel << "," << b.timeSlot << "," << kHour << ","
        << b.writeLock << "," << b.readLock << ");";
    for (size_t i = 0; i < clips.size(); ++i) {
      const Clip& c = clips[i];
      s << "INSERT INTO clips VALUES (" << c.bid << "," << c.id << "," << 1000 + c.id << "," << c.creation << ","
        << c.creation + 60000000LL << ");";
      if (i % 3 == 1) s << "INSERT INTO clipsextrainfo VALUES (" << c.bid << "," << c.id << ",16);";
    }
    s << "COMMIT;";
    return s.str();
  }
  // The week group a bin belongs to: the first bin, the first at or after one week.
  static int64_t GroupOf(int64_t timeSlot) { return timeSlot < kT0 + 7 * kDay ? kT0 : kT0 + 7 * kDay; }
};

std::string ClipName(int64_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "%016" PRIX64 ".clp", static_cast<uint64_t>(id));
  return name;
}

class ConverterTest : public HelpersTest {
 protected:
  void SetUp() override {
    HelpersTest::SetUp();
    rec_ = Path("rec");
    fs::create_directories(rec_);
  }
  void MakeOldIndex() {
    ASSERT_EQ(RunProgram({"sqlite3", rec_ + "/master.db", index_.Sql()}).status, 0);
    for (const auto& c : index_.clips) std::ofstream(rec_ + "/" + ClipName(c.id)) << "clip " << c.id;
  }
  helpers::ConverterParams Args(bool keep) const {
    helpers::ConverterParams a = helpers::ConverterParams::ForClient(rec_, keep);
    a.callerWndName = "converter test " + std::to_string(getpid());  // a listener of the test's own
    return a;
  }
  // Runs the real converter with a listener of the test's own; its exit code and the answers.
  int Convert(bool keep, std::vector<UINT>* answers) {
    helpers::ConverterParams a = Args(keep);
    std::mutex m;
    auto listener = ipc::Listener::Create(a.callerWndName, [&](ipc::Message& msg) {
      std::lock_guard lk(m);
      answers->push_back(msg.message);
    });
    EXPECT_TRUE(listener);
    pid_t pid = helpers::StartHelper(BinPath(""), helpers::kConverterProgram, a.ToJson());
    int code = -1;
    EXPECT_TRUE(ipc::WaitForExit(pid, 60000, &code));
    listener.reset();  // joins the listener's thread: every answer is in
    return code;
  }
  // The converted index and the folders, as sqlite3 and ls see them.
  void ExpectConverted(bool keep) {
    const std::string db = rec_ + "/masterConverted.db";
    ASSERT_TRUE(fs::exists(db));
    EXPECT_FALSE(fs::exists(rec_ + "/master.db"));
    EXPECT_FALSE(fs::exists(rec_ + "/masterTemp.db"));
    EXPECT_TRUE(fs::exists(rec_ + "/backup/master.db"));
    EXPECT_EQ(helpers::ReadConvertStep(), 0u);

    const int64_t g1 = kT0, g2 = kT0 + 7 * kDay;
    char expect[256];
    std::snprintf(expect, sizeof expect, "%" PRId64 "|%" PRId64 "\n%" PRId64 "|%" PRId64 "\n", g1,
                  kT0 + 6 * kDay + kHour - 1000, g2, kT0 + 14 * kDay + kHour - 1000);
    EXPECT_EQ(Sqlite3(db, "select start_time, end_time from binsgroupinfo order by start_time"), expect);

    std::map<int64_t, int> bins, clips;
    std::map<int64_t, std::set<std::string>> files;
    for (const auto& b : index_.bins) ++bins[OldIndex::GroupOf(b.timeSlot)];
    for (const auto& c : index_.clips) {
      int64_t ts = 0;
      for (const auto& b : index_.bins)
        if (b.id == c.bid) ts = b.timeSlot;
      ++clips[OldIndex::GroupOf(ts)];
      files[OldIndex::GroupOf(ts)].insert(ClipName(c.id));
    }
    int totalBins = 0, totalClips = 0, totalExtra = 0;
    for (int64_t g : {g1, g2}) {
      const std::string n = std::to_string(g);
      EXPECT_EQ(std::stoi(Sqlite3(db, "select count(*) from bins" + n)), bins[g]) << n;
      EXPECT_EQ(std::stoi(Sqlite3(db, "select count(*) from clips" + n)), clips[g]) << n;
      // Every bin of the group lies in its week.
      EXPECT_EQ(Sqlite3(db, "select count(*) from bins" + n + " where time_slot < " + n), "0\n");
      totalBins += std::stoi(Sqlite3(db, "select count(*) from bins" + n));
      totalClips += std::stoi(Sqlite3(db, "select count(*) from clips" + n));
      totalExtra += std::stoi(Sqlite3(db, "select count(*) from clipsextrainfo" + n));
      const std::string cols = Sqlite3(db, "select count(*) from pragma_table_info('bins" + n + "')");
      EXPECT_EQ(cols, keep ? "6\n" : "4\n") << n;
      // The clip files of the group, and only they, are in its folder.
      std::set<std::string> listed;
      std::istringstream ls(RunProgram({"ls", rec_ + "/" + n}).out);
      for (std::string f; ls >> f;) listed.insert(f);
      EXPECT_EQ(listed, files[g]) << n;
    }
    EXPECT_EQ(totalBins, static_cast<int>(index_.bins.size()));
    EXPECT_EQ(totalClips, static_cast<int>(index_.clips.size()));
    EXPECT_EQ(totalExtra, index_.extraRows);
    if (keep) {
      // The lock columns come along with their values.
      int mismatched = 0;
      for (const auto& b : index_.bins) {
        std::string got = Sqlite3(db, "select write_lock || ',' || read_lock from bins" +
                                          std::to_string(OldIndex::GroupOf(b.timeSlot)) + " where id = " +
                                          std::to_string(b.id));
        if (got != std::to_string(b.writeLock) + "," + std::to_string(b.readLock) + "\n") ++mismatched;
      }
      EXPECT_EQ(mismatched, 0);
    }
    std::string top = RunProgram({"sh", "-c", "ls \"$0\" | grep -c '\\.clp$'", rec_}).out;
    EXPECT_EQ(top, "0\n") << "clip files left at the top level";
  }
  std::string rec_;
  OldIndex index_;
};

TEST_F(ConverterTest, ATwoWeekIndexBecomesTwoWeekGroupsWithTheirFiles) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keeping the lock columns" : "without the lock columns");
    fs::remove_all(rec_);
    fs::create_directories(rec_);
    MakeOldIndex();
    auto key = reg::Key::Create(HKEY_CURRENT_USER, helpers::kUserKeyPath);
    key->SetDword(helpers::kValueLoginUser, 4);
    std::vector<UINT> answers;
    EXPECT_EQ(Convert(keep, &answers), 0);
    EXPECT_EQ(answers, std::vector<UINT>{helpers::kMsgConvertSucceeded});
    ExpectConverted(keep);
    EXPECT_EQ(key->GetDword(helpers::kValueAutoLoginUser), 4u);
  }
}

TEST_F(ConverterTest, KilledAnywhereTheNextRunResumesAndFinishes) {
  struct Case {
    const char* stop;
    uint32_t stored;  // the step the next run starts at
  } cases[] = {
      {"step:0", 1},   // after the backup
      {"step:1", 2},   // after the split
      {"clip:40", 2},  // half-way through the files
      {"step:2", 3},   // before the final rename
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    fs::remove_all(rec_);
    fs::create_directories(rec_);
    ASSERT_EQ(helpers::WriteConvertStep(0), 0);
    MakeOldIndex();
    pid_t pid = ipc::Spawn(CONVERT_RUNNER_PATH, {rec_, "0", c.stop});
    int code = -1;
    ASSERT_TRUE(ipc::WaitForExit(pid, 60000, &code));
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_EQ(helpers::ReadConvertStep(), c.stored);
    EXPECT_TRUE(helpers::ConversionPending(rec_));
    std::vector<UINT> answers;
    EXPECT_EQ(Convert(false, &answers), 0);
    EXPECT_EQ(answers, std::vector<UINT>{helpers::kMsgConvertSucceeded});
    ExpectConverted(false);
    EXPECT_FALSE(helpers::ConversionPending(rec_));
  }
}

TEST_F(ConverterTest, AFailingStepIsReportedAsAFailure) {
  // A file called master.db that holds no recording index.
  ASSERT_EQ(RunProgram({"sqlite3", rec_ + "/master.db", "CREATE TABLE other (a); INSERT INTO other VALUES (1);"}).status, 0);
  auto key = reg::Key::Create(HKEY_CURRENT_USER, helpers::kUserKeyPath);
  key->SetDword(helpers::kValueLoginUser, 4);
  key->SetDword(helpers::kValueAutoLoginUser, 0);
  std::vector<UINT> answers;
  EXPECT_EQ(Convert(false, &answers), 1);
  EXPECT_EQ(answers, std::vector<UINT>{helpers::kMsgConvertFailed});
  EXPECT_EQ(helpers::ReadConvertStep(), 1u) << "the failed step is where the next run starts";
  EXPECT_FALSE(fs::exists(rec_ + "/masterConverted.db"));
  EXPECT_EQ(key->GetDword(helpers::kValueAutoLoginUser), 0u);
  EXPECT_EQ(Sqlite3(rec_ + "/backup/master.db", "select a from other"), "1\n") << "the old file is kept";
}

TEST_F(ConverterTest, BadArgumentsAndASecondConverterEndWithoutAnswering) {
  MakeOldIndex();
  struct Case {
    std::string arg;
    int code;
  } cases[] = {
      {"", 2},
      {"{not json", 2},
      {"{\"callerWndName\":\"x\"}", 2},  // no workPath
      {"{\"workPath\":\"relative/rec\"}", 2},
      {"{\"workPath\":\"" + rec_ + "/missing\"}", 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    if (!c.arg.empty()) args.push_back(c.arg);
    pid_t pid = ipc::Spawn(BinPath(helpers::kConverterProgram), args);
    int code = -1;
    EXPECT_TRUE(ipc::WaitForExit(pid, 10000, &code)) << c.arg;
    EXPECT_EQ(code, c.code) << c.arg;
  }
  {
    ipc::SingleInstance busy(helpers::kConverterInstance);  // a converter at work
    ASSERT_TRUE(busy.held());
    std::vector<UINT> answers;
    EXPECT_EQ(Convert(false, &answers), 0);
    EXPECT_TRUE(answers.empty());
  }
  EXPECT_TRUE(fs::exists(rec_ + "/master.db")) << "nothing was touched";
  EXPECT_EQ(helpers::ReadConvertStep(), 0u);
}

TEST_F(ConverterTest, StepsLeftToTheImplementerAreSettled) {
  // An old index without bins converts to an empty one; a stale stored step starts over.
  ASSERT_EQ(RunProgram({"sqlite3", rec_ + "/master.db", OldIndex().Sql() + "DELETE FROM bins; DELETE FROM clips;"}).status, 0);
  ASSERT_EQ(helpers::WriteConvertStep(2), 0);  // left by a conversion of another folder
  EXPECT_EQ(DbConvert::ConvertStepMachine(rec_, false), 0);
  EXPECT_EQ(Sqlite3(rec_ + "/masterConverted.db", "select count(*) from binsgroupinfo"), "0\n");
  EXPECT_EQ(helpers::ReadConvertStep(), 0u);
  // Nothing to convert: reported, and nothing stored that would start the converter again.
  EXPECT_EQ(DbConvert::ConvertStepMachine(rec_, false), DbConvert::kErrNoOldIndex);
  EXPECT_FALSE(helpers::ConversionPending(rec_));
  // A clip "file" that is not a regular file stays where it is.
  fs::remove_all(rec_);
  fs::create_directories(rec_);
  MakeOldIndex();
  fs::remove(rec_ + "/" + ClipName(2));
  fs::create_directory(rec_ + "/" + ClipName(2));
  EXPECT_EQ(DbConvert::ConvertStepMachine(rec_, false), 0);
  EXPECT_TRUE(fs::is_directory(rec_ + "/" + ClipName(2)));
}

// ---------------------------------------------------------------- the layout component's side

class ConvertMgrTest : public ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    std::string why;
    ASSERT_TRUE(storage::EnsureSystemDatabase(&why)) << why;
    ASSERT_EQ(RunProgram({"sqlite3", storage::SystemDatabasePath(),
                   "UPDATE SysEnv SET Value = '" + rec_ + "' WHERE Name = 'StorageFolder';"})
                  .status,
              0);
  }
  std::atomic<int> restarts_{0};
};

TEST_F(ConvertMgrTest, ConvertsThenMergesOnTheNextStart) {
  MakeOldIndex();
  Sqlite3(rec_ + "/master2.db",
          "CREATE TABLE binsgroupinfo (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time INTEGER, end_time INTEGER);"
          "INSERT INTO binsgroupinfo (start_time, end_time) VALUES (1700000000000000, 1700000001000000);");
  pid_t converter = 0;
  {
    DbConvert::CDbConvertMgr mgr([&] { ++restarts_; });
    ASSERT_EQ(mgr.Start(BinPath(""), false, 5), 0);
    EXPECT_EQ(mgr.LastAction(), DbConvert::CDbConvertMgr::Action::Launched);
    EXPECT_EQ(mgr.RecordingFolder(), rec_);
    converter = mgr.ConverterPid();
    EXPECT_TRUE(WaitFor([&] { return restarts_ == 1; }, 60000)) << "no answer from the converter";
    EXPECT_TRUE(WaitFor([&] { return !ipc::IsAlive(converter); }, 10000));
    // A second start meanwhile (the first one's listener is up) does nothing.
    DbConvert::CDbConvertMgr second;
    EXPECT_EQ(second.Start(BinPath("")), 0);
    EXPECT_EQ(second.LastAction(), DbConvert::CDbConvertMgr::Action::AlreadyRunning);
  }
  EXPECT_FALSE(IsZombie(converter)) << "the converter was not reaped";
  ExpectConverted(false);

  // The restarted client merges the converted index and removes it.
  DbConvert::CDbConvertMgr next([&] { ++restarts_; });
  EXPECT_EQ(next.Start(BinPath("")), 0);
  EXPECT_EQ(next.LastAction(), DbConvert::CDbConvertMgr::Action::Merged);
  EXPECT_FALSE(fs::exists(rec_ + "/masterConverted.db"));
  const std::string index = rec_ + "/master2.db";
  EXPECT_EQ(Sqlite3(index, "select count(*) from binsgroupinfo"), "3\n");
  const std::string g2 = std::to_string(kT0 + 7 * kDay);
  EXPECT_EQ(Sqlite3(index, "select count(*) from clips" + g2),
            Sqlite3(rec_ + "/backup/master.db",
                    "select count(*) from clips where bid in (select id from bins where time_slot >= " + g2 + ")"));
  // And the start after that has nothing to do.
  DbConvert::CDbConvertMgr third;
  EXPECT_EQ(third.Start(BinPath("")), 0);
  EXPECT_EQ(third.LastAction(), DbConvert::CDbConvertMgr::Action::None);
  EXPECT_EQ(restarts_, 1);
}

TEST_F(ConvertMgrTest, AFailedConversionDoesNotRestartTheClient) {
  ASSERT_EQ(RunProgram({"sqlite3", rec_ + "/master.db", "CREATE TABLE other (a);"}).status, 0);
  for (int start = 0; start < 2; ++start) {
    DbConvert::CDbConvertMgr mgr([&] { ++restarts_; });
    ASSERT_EQ(mgr.Start(BinPath("")), 0);
    EXPECT_EQ(mgr.LastAction(), DbConvert::CDbConvertMgr::Action::Launched) << start;
    EXPECT_TRUE(WaitFor([&] { return mgr.Answered(); }, 30000)) << start;
    EXPECT_TRUE(WaitFor([&] { return !ipc::IsAlive(mgr.ConverterPid()); }, 10000));
  }
  EXPECT_EQ(restarts_, 0);
}

TEST_F(ConvertMgrTest, WhatEachStartDoes) {
  using Action = DbConvert::CDbConvertMgr::Action;
  struct Case {
    const char* what;
    std::vector<const char*> files;    // made as sqlite databases ("/" ending: a folder)
    Action action;
  } cases[] = {
      {"master2.db only", {"master2.db"}, Action::None},
      {"master.db that is a folder", {"master.db/"}, Action::None},
      {"converted and old index", {"masterConverted.db", "master.db"}, Action::Merged},
  };
  for (const auto& c : cases) {
    fs::remove_all(rec_);
    fs::create_directories(rec_);
    for (const char* f : c.files) {
      std::string p = rec_ + "/" + f;
      if (p.back() == '/') fs::create_directories(p);
      else Sqlite3(p, "CREATE TABLE binsgroupinfo (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time INTEGER, end_time INTEGER);");
    }
    DbConvert::CDbConvertMgr mgr([&] { ++restarts_; });
    EXPECT_EQ(mgr.Start(BinPath("")), 0) << c.what;
    EXPECT_EQ(mgr.LastAction(), c.action) << c.what;
    EXPECT_EQ(mgr.ConverterPid(), 0) << c.what;
  }
  // The converter's argument, as the writer made it, read back by an independent reader.
  DbConvert::CDbConvertMgr mgr;
  ASSERT_EQ(mgr.PrepareConverterCommand(storage::SystemDatabasePath()), 0);
  EXPECT_EQ(RunProgram({testsupport::kPython, "-c",
                 "import json,sys; a=json.loads(sys.argv[1]); print(sorted(a)); print(a['workPath'], a['MsgSucceeded'], "
                 "a['MsgFailed'], a['callerWndName'])",
                 mgr.Argument()})
                .out,
            "['MsgFailed', 'MsgSucceeded', 'RKeyUser_AutoLoginUserId', 'RKeyUser_CurUserId', 'RKeyUser_Root', "
            "'callerWndName', 'keepReadWriteFields', 'showWnd', 'workPath']\n" +
                rec_ + " 13365 13366 __TreloMasterDbConvertListener__\n");
  EXPECT_EQ(mgr.Start(Path("no such folder")), 87);
  EXPECT_EQ(restarts_, 0);
}

}  // namespace
}  // namespace helpers_test
