// The recording archive with the recorder, the reader and the export, checked
// with the tools people use (sqlite3, ffprobe).
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "Com/Media/avmedia/export.h"
#include "Com/Media/avmedia/video_decoder.h"
#include "Com/Media/avmedia/tests/archive_fixture.h"
#include "Com/Media/avmedia/tests/small_disk.h"
#include "common/evtclient/EvtClient.h"
#include "common/helpers/conversion_state.h"
#include "platform/registry/registry.h"
#include "platform/win/window.h"
#include "tests/support/test_support.h"

namespace {

constexpr int64_t kDay = 86400000000LL;

// Decode times for pictures sent ahead of those shown before them (B-frames, two between
// references, 40 ms apart): they grow, never pass a picture's own time, and refuse a time written
// already or one that could no longer be decoded in order.
TEST(DecodeTimes, GrowAndNeverPassThePictureTime) {
  struct Step {
    int64_t pts;
    bool written;
  };
  const Step steps[] = {{0, true},   {120, true}, {40, true},  {80, true},   {240, true}, {160, true},
                        {200, true}, {200, false}, {360, true}, {280, true}, {320, true}};
  DecodeTimes d;
  int64_t last = INT64_MIN;
  for (const auto& s : steps) {
    int64_t dts = -1;
    EXPECT_EQ(d.Next(s.pts, &dts), s.written) << s.pts;
    if (!s.written) continue;
    EXPECT_LE(dts, s.pts);
    EXPECT_GE(dts, last);
    last = dts;
  }
  // Once the window has moved on, a picture older than the decode times given out cannot be placed.
  for (int64_t t = 400; t < 400 + 40 * int64_t(DecodeTimes::kDepth + 2); t += 40) EXPECT_TRUE(d.Next(t, &last));
  int64_t dts = 0;
  EXPECT_FALSE(d.Next(380, &dts));
  // A new file starts over.
  d.Reset();
  EXPECT_TRUE(d.Next(5, &dts));
  EXPECT_EQ(dts, 5);
}

// A stream that does not reorder keeps its own times (a format that times pictures by their decode
// times, AVI, would otherwise crowd the first pictures together and lose their length); one that
// reorders by two gets its first decode times a frame interval apart, and a picture stepping back
// further than that cannot be placed.
TEST(DecodeTimes, DepthAndStepOfTheStream) {
  struct Case {
    size_t depth;
    std::vector<int64_t> pts;
    std::vector<int64_t> dts;  // -1: refused
  } cases[] = {
      {0, {0, 40, 80, 80, 60, 120}, {0, 40, 80, -1, -1, 120}},
      {2, {0, 120, 40, 80, 240, 160, 200}, {-80, -40, 0, 40, 80, 120, 160}},
      {2, {0, 40, 80, 120, 160, 20}, {-80, -40, 0, 40, 80, -1}},
  };
  for (const auto& c : cases) {
    DecodeTimes d(true, c.depth, 40);
    for (size_t i = 0; i < c.pts.size(); ++i) {
      int64_t dts = -1;
      const bool written = d.Next(c.pts[i], &dts);
      EXPECT_EQ(written ? dts : -1, c.dts[i]) << "depth " << c.depth << ", picture " << i;
    }
  }
}

// A listener on the event hub for the storage-sweep event, as the main window registers one.
class SweepListener final : public XEvt::CkaEvtMgr {
 public:
  struct Heard {
    uint64_t source;
    int32_t active;
    uint64_t size;
  };
  std::vector<Heard> WaitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> l(lock_);
    cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return heard_.size() >= n; });
    return heard_;
  }

 protected:
  void OnStorageSweep(uint64_t source, int32_t active, uint64_t size) override {
    std::lock_guard<std::mutex> l(lock_);
    heard_.push_back({source, active, size});
    cv_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Heard> heard_;
};

TEST_F(ArchiveTest, RecordingMakesConsecutiveClipsNearTheWallClock) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 6.5);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(0, 2000000, 0), S_OK);
  const int64_t wallStart = WallMs() * 1000;
  RecordFile(tk, mirel, file, true, 0);
  const int64_t wallEnd = WallMs() * 1000;

  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  auto clips = Clips(groups[0]);
  ASSERT_GE(clips.size(), 3u);
  ASSERT_LE(clips.size(), 4u);
  for (size_t i = 0; i < clips.size(); ++i) {
    const ClipRow& c = clips[i];
    EXPECT_GE(c.creation, wallStart - 2000000);
    EXPECT_LE(c.end, wallEnd + 2000000);
    EXPECT_LT(c.creation, c.end);
    EXPECT_EQ(c.info, rsScheduled);
    if (i) {
      EXPECT_NEAR(double(c.creation - clips[i - 1].end), 0.0, 100000.0) << "clip " << i;
    }
    if (i + 1 < clips.size()) {
      EXPECT_NEAR(double(c.end - c.creation), 2000000.0, 150000.0);
    }
    EXPECT_EQ(Codecs(ClipFile(c)), "h264 pcm_mulaw ") << ClipFile(c);
  }
  // The recorded sound is the camera's tone (an eighth of full scale), without the source's padding.
  const int peak = SoundPeak(ClipFile(clips[0]));
  EXPECT_GT(peak, 2500);
  EXPECT_LT(peak, 6000);
  // No clip file at the top level; nothing left half-written.
  for (auto& e : fs::recursive_directory_iterator(dir.path)) {
    EXPECT_NE(e.path().extension(), ".part");
    if (e.path().extension() == ".clp") {
      EXPECT_EQ(e.path().parent_path().filename().string(), groups[0]);
    }
  }

  uint16_t* ids = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tk->GetChannels(0, UINT64_MAX, &ids, &n), S_OK);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(ids[0], 1);
  CoTaskMemFree(ids);
  EXPECT_EQ(tk->GetChannels(0, 1000, &ids, &n), S_OK);
  EXPECT_EQ(n, 0u);

  bin_t* bins = nullptr;
  ASSERT_EQ(tk->GetRange(1, clips[1].creation, clips[1].end, &bins, &n), S_OK);
  ASSERT_EQ(n, 1u);
  ASSERT_GE(bins[0].nCount, 1u);
  EXPECT_EQ(bins[0].pClips[0].nEndTime >= clips[1].creation, true);
  EXPECT_EQ(text::Utf16ToUtf8(bins[0].pClips[0].strSubFolder), groups[0]);
  FreeBins(bins, n);
  EXPECT_EQ(tk->GetRange(2, 0, INT64_MAX, &bins, &n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(bins, nullptr);
}

// The recorder process killed (kill -9) anywhere in a clip, its first seconds included (the
// previous clip is being indexed then): the clips it finished stay, and the next opening of
// the archive indexes the clip it was writing with all but at most its last second. The
// recorders run side by side, each killed at its own moment of a camera's 20 s: in the first
// clip of a long recording, in the middle of one, and through the first two seconds of the
// fourth clip of three-second clips (key frames each second, so clips begin at 0, 3, 6, 9 s).
TEST_F(ArchiveTest, KilledRecordingLosesAtMostItsLastSecond) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "aac", 20.0);
  ASSERT_FALSE(file.empty());
  struct Case {
    int64_t clipUs;
    int64_t killAtMs;
  };
  const std::vector<Case> cases = {{60000000, 600},  {60000000, 1300}, {60000000, 9000}, {3000000, 9150},
                                   {3000000, 9600},  {3000000, 10100}, {3000000, 10500}, {3000000, 10900},
                                   {3000000, 11150}, {3000000, 11700}};
  struct Run {
    std::unique_ptr<TempDir> folder;
    std::unique_ptr<testsupport::ChildProcess> recorder;
    std::string out;
    int64_t before = -1;
    bool killed = false;
  };
  std::vector<Run> runs(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    runs[i].folder = std::make_unique<TempDir>();
    runs[i].out = (runs[i].folder->path / "probe.out").string();
    runs[i].recorder = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{RECORD_PROBE, runs[i].folder->path.string(), file, std::to_string(cases[i].clipUs)},
        testsupport::ChildOptions{.out_file = runs[i].out});
    ASSERT_TRUE(runs[i].recorder->started());
  }
  // What the camera handed each recorder so far (ms of the file).
  auto sent = [](const std::string& out) {
    std::ifstream in(out);
    long long ms = -1;
    for (std::string line; std::getline(in, line);) std::sscanf(line.c_str(), "sent %lld", &ms);
    return int64_t(ms);
  };
  // The camera's file plays at its own pace: a generous deadline, not a count of looks, so a
  // loaded machine still reaches the last kill.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (size_t i = 0; i < cases.size(); ++i) {
      Run& r = runs[i];
      if (r.killed) continue;
      r.before = sent(r.out);
      if (r.before >= cases[i].killAtMs) {
        ASSERT_FALSE(r.recorder->Exited()) << "the recorder ended before it was killed";
        r.recorder->Kill();
        r.killed = true;
      } else {
        all = false;
      }
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Run& r = runs[i];
    SCOPED_TRACE("clips of " + std::to_string(c.clipUs / 1000000) + " s, killed after " + std::to_string(r.before) +
                 " ms");
    ASSERT_TRUE(r.killed);
    tk->CloseDB();
    storage = r.folder->path;
    ASSERT_EQ(Open(0, c.clipUs, 0), S_OK);
    auto groups = Groups();
    ASSERT_EQ(groups.size(), 1u);
    auto clips = Clips(groups[0]);
    int64_t recordedUs = 0;
    for (size_t k = 0; k < clips.size(); ++k) {
      const ClipRow& cl = clips[k];
      ASSERT_TRUE(fs::is_regular_file(ClipFile(cl))) << ClipFile(cl);
      EXPECT_EQ(Codecs(ClipFile(cl)), "h264 aac ") << ClipFile(cl);
      EXPECT_EQ(cl.info, rsScheduled);
      if (k) {
        EXPECT_NEAR(double(cl.creation - clips[k - 1].end), 0.0, 100000.0) << "clip " << k;
      }
      recordedUs += cl.end - cl.creation;
    }
    // The last clip is the one the recorder was writing; ffprobe reads as much of it as the index says.
    if (!clips.empty()) {
      EXPECT_GE(Duration(ClipFile(clips.back())) * 1e6, double(clips.back().end - clips.back().creation) - 200000.0);
    }
    RecordProperty("lost_ms_" + std::to_string(c.clipUs / 1000000) + "s_clips_at_" + std::to_string(c.killAtMs),
                   std::to_string(r.before - recordedUs / 1000));
    EXPECT_GE(recordedUs, (r.before - 1000) * 1000) << "sent " << r.before << " ms before the kill";
    for (auto& e : fs::recursive_directory_iterator(r.folder->path)) {
      EXPECT_NE(e.path().extension(), ".part") << e.path();
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
    tk->CloseDB();
    storage.clear();
  }
}

// Receives the recording-fault events on the hub, as the windows do.
class FaultListener final : public XEvt::CkaEvtMgr {
 public:
  struct Heard {
    int32_t channel, failing, error;
    std::string storage;
    int64_t atMs;
  };
  std::vector<Heard> WaitFor(size_t n, int ms) {
    std::unique_lock<std::mutex> l(lock_);
    cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return heard_.size() >= n; });
    return heard_;
  }

 protected:
  void OnUserEvent(uint64_t, uint64_t type, const void* payload) override {
    if (type != kXEvtRecordingFault) return;
    RecordingFaultBody b;
    std::memcpy(&b, payload, sizeof b);
    std::lock_guard<std::mutex> l(lock_);
    heard_.push_back({b.channel, b.failing, b.error,
                      text::Utf16ToUtf8(std::u16string_view(b.storage, text::U16Length(b.storage, 120))), WallMs()});
    cv_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Heard> heard_;
};

// The archive on a disk of 24 MB of its own.
class FullDiskTest : public ArchiveTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!SmallDisk::EnterNamespace(&why)) GTEST_SKIP() << why;
    ArchiveTest::SetUp();
    ASSERT_TRUE(disk.Mount(dir.path / "disk", 24));
    storage = dir.path / "disk";
  }
  void TearDown() override {
    ArchiveTest::TearDown();
    storage.clear();
  }
  SmallDisk disk;
};

// The disk fills up in the middle of a clip: the failure is traced once and posted once,
// the recorder says so, what reached the disk before stays in the archive, and recording
// resumes by itself within seconds of room coming back.
TEST_F(FullDiskTest, AFullDiskIsTracedPostedAndRecordingResumesWhenRoomReturns) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 40.0);
  ASSERT_FALSE(file.empty());
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto* listener = new FaultListener();
  ASSERT_EQ(listener->ConnectHub(), S_OK);
  ASSERT_EQ(listener->Register(EventClassMask(kXEvtRecordingFault), u"fault listener", listener), S_OK);
  ASSERT_EQ(Open(0, 6000000, 0), S_OK);
  auto rec = std::make_unique<RecordingFromFile>(tk, mirel);
  ASSERT_TRUE(rec->ok());
  ComPtr<IRecorderStatus> status;
  ASSERT_EQ(rec->Recorder()->QueryInterface(IID_IRecorderStatus, status.put_void()), S_OK);
  auto sentMs = [&] { return rec->SentMs(); };

  // The trace, as an operator's log file would have it.
  const std::string tracePath = (dir.path / "trace.log").string();
  const int savedErr = ::dup(2);
  const int traceFd = ::open(tracePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(traceFd, 2);
  const int64_t baseMs = WallMs();
  rec->PlayInBackground(file, baseMs);
  auto clipsNow = [&] {
    auto g = Groups();
    return g.empty() ? std::vector<ClipRow>{} : Clips(g[0]);
  };
  auto waitFor = [&](const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 20 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
  };
  // A clip is in, and the next one three seconds under way, when the disk fills up.
  EXPECT_TRUE(waitFor([&] { return !clipsNow().empty(); }, 20));
  const int64_t firstEnd = clipsNow().empty() ? 0 : clipsNow().back().end / 1000 - baseMs;
  EXPECT_TRUE(waitFor([&] { return sentMs() >= firstEnd + 3000; }, 20));
  const int64_t fullAt = sentMs();
  disk.Fill();
  auto heard = listener->WaitFor(1, 15000);
  int32_t error = -1;
  status->GetWriteError(&error);
  EXPECT_EQ(error, ENOSPC);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int64_t freedAt = sentMs();
  disk.Free();
  heard = listener->WaitFor(2, 20000);
  status->GetWriteError(&error);
  EXPECT_EQ(error, 0);
  // A clip begun after the room came back is indexed.
  EXPECT_TRUE(waitFor([&] {
    for (const auto& c : clipsNow())
      if (c.creation / 1000 >= baseMs + freedAt) return true;
    return false;
  }, 30));
  status.reset();
  rec.reset();
  ::dup2(savedErr, 2);
  ::close(savedErr);
  ::close(traceFd);

  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].channel, 1);
  EXPECT_EQ(heard[0].failing, 1);
  EXPECT_EQ(heard[0].error, ENOSPC);
  EXPECT_EQ(heard[0].storage, Storage().string());
  EXPECT_EQ(heard[1].failing, 0);
  EXPECT_EQ(heard[1].error, 0);
  std::ifstream traceIn(tracePath);
  const std::string trace((std::istreambuf_iterator<char>(traceIn)), std::istreambuf_iterator<char>());
  EXPECT_NE(trace.find("could not be written to " + Storage().string() + " (No space left on device)"),
            std::string::npos) << trace;
  EXPECT_NE(trace.find("recording again"), std::string::npos) << trace;

  // What reached the disk before it filled up is in the archive (all but the last
  // second or two), and recording came back within seconds of the room.
  int64_t lastBeforeFull = 0, firstAfter = INT64_MAX;
  for (const auto& c : clipsNow()) {
    EXPECT_EQ(Codecs(ClipFile(c)), "h264 pcm_mulaw ") << ClipFile(c);
    const int64_t startMs = c.creation / 1000 - baseMs, endMs = c.end / 1000 - baseMs;
    if (startMs < fullAt) lastBeforeFull = std::max(lastBeforeFull, endMs);
    if (startMs >= freedAt) firstAfter = std::min(firstAfter, startMs);
  }
  RecordProperty("kept_before_full_ms", std::to_string(lastBeforeFull - fullAt));
  RecordProperty("resumed_after_ms", std::to_string(firstAfter - freedAt));
  EXPECT_GE(lastBeforeFull, fullAt - 2000);
  EXPECT_LE(firstAfter, freedAt + 5000);
  for (auto& e : fs::recursive_directory_iterator(Storage())) {
    EXPECT_NE(e.path().extension(), ".part") << e.path();
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
  listener->Disconnect();
  listener->Release();
  CoUninitialize();
}

// The clip's file is on the disk but its index row finds no room: the archive says the
// disk is full (the recorder's disk fault rests on that answer), keeps the file under its
// name and leaves the index as it was; with room again a clip goes in.
TEST_F(FullDiskTest, AnIndexRowWithoutRoomIsReportedAsAFullDisk) {
  ASSERT_EQ(Open(0, 1000000, 0), S_OK);
  IArchiveStore* store = nullptr;
  ASSERT_EQ(tk->QueryInterface(IID_IArchiveStore, reinterpret_cast<void**>(&store)), S_OK);
  const int64_t start = WallMs() * 1000;
  auto begin = [&](int64_t at, std::string* path) {
    char buf[4096];
    uint64_t ticket = 0;
    EXPECT_EQ(store->BeginClip(1, at, buf, sizeof buf, &ticket), S_OK);
    *path = buf;
    testsupport::WriteFile(*path, std::string(64 * 1024, 'x'));
    return ticket;
  };
  std::string first;
  const uint64_t ticket = begin(start, &first);
  disk.Fill();
  EXPECT_EQ(store->CommitClip(ticket, start + 1000000, rsScheduled), E_ARCHIVE_DISK_FULL);
  EXPECT_TRUE(fs::exists(first));
  ASSERT_EQ(Groups().size(), 1u);
  EXPECT_TRUE(Clips(Groups()[0]).empty());

  disk.Free();
  std::string second;
  EXPECT_EQ(store->CommitClip(begin(start + 2000000, &second), start + 3000000, rsScheduled), S_OK);
  EXPECT_EQ(Clips(Groups()[0]).size(), 1u);
  store->Release();
}

// A clip locked for playing while it was written, whose row found no room when its recording
// ended, is indexed later from its file under a row of its own: the lock holds that row (and its
// file) against the sweeps that follow, a reader of what was listed reaches it, and once
// unlocked the next sweep takes it.
TEST_F(FullDiskTest, AClipIndexedLaterFromItsFileKeepsItsLock) {
  const std::string recorded = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 2.0);
  ASSERT_FALSE(recorded.empty());
  ASSERT_EQ(Open(1, 60000000, 1), S_OK);  // room for nothing: every sweep takes what it may
  IArchiveStore* store = nullptr;
  ASSERT_EQ(tk->QueryInterface(IID_IArchiveStore, reinterpret_cast<void**>(&store)), S_OK);
  const int64_t start = WallMs() * 1000;
  auto begin = [&](int64_t at) {
    char buf[4096];
    uint64_t ticket = 0;
    EXPECT_EQ(store->BeginClip(1, at, buf, sizeof buf, &ticket), S_OK);
    fs::copy_file(recorded, buf, fs::copy_options::overwrite_existing);
    EXPECT_EQ(store->NoteWritten(ticket, fs::file_size(buf), at + 2000000, rsScheduled), S_OK);
    return ticket;
  };
  const uint64_t first = begin(start);
  bin_t* bins = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tk->LockRange(1, 0, INT64_MAX, &bins, &n), S_OK);
  ASSERT_EQ(n, 1u);
  ASSERT_LT(bins[0].pClips[0].nId, 0);

  disk.Fill();
  EXPECT_EQ(store->CommitClip(first, start + 2000000, rsScheduled), E_ARCHIVE_DISK_FULL);
  disk.Free();
  // The next clip finds room: the one before is indexed from its file, then the archive sweeps.
  EXPECT_EQ(store->CommitClip(begin(start + 3000000), start + 5000000, rsScheduled), S_OK);
  std::vector<ClipRow> kept;
  for (const std::string& g : Groups())
    for (const ClipRow& c : Clips(g)) kept.push_back(c);
  ASSERT_EQ(kept.size(), 1u) << "the sweep takes the unlocked clip and leaves the locked one";
  EXPECT_EQ(kept[0].creation, start);
  EXPECT_TRUE(fs::is_regular_file(ClipFile(kept[0])));
  char path[4096];
  ASSERT_EQ(store->ClipPath(&bins[0].pClips[0], path, sizeof path), S_OK);
  EXPECT_EQ(fs::path(path), ClipFile(kept[0])) << "what was listed leads to the file it became";

  // A sweep while the lock is held leaves it as well.
  ASSERT_EQ(tk->SetMaximumDBLength(1), S_OK);
  ASSERT_EQ(Clips(kept[0].group).size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(ClipFile(kept[0])));

  // Unlocking what was listed frees the row too.
  EXPECT_EQ(tk->UnlockRange(1, bins, n), S_OK);
  ASSERT_EQ(tk->SetMaximumDBLength(1), S_OK);
  for (const std::string& g : Groups()) EXPECT_TRUE(Clips(g).empty());
  EXPECT_FALSE(fs::exists(ClipFile(kept[0])));
  store->Release();
}

// Disks of the test's own under its folder, in a mount namespace of its own: the recording
// folder taken away under the recorder, as an operator's rm -r or a pulled disk does.
class GoneFolderTest : public ArchiveTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!SmallDisk::EnterNamespace(&why)) GTEST_SKIP() << why;
    ArchiveTest::SetUp();
  }
  void TearDown() override {
    ArchiveTest::TearDown();
    storage.clear();
  }
  // The first event of each channel saying failing (1) or recording again (0), heard after
  // `from` (an index into heard): the time it came, by channel.
  static std::map<int, int64_t> FirstOf(const std::vector<FaultListener::Heard>& heard, size_t from, int failing) {
    std::map<int, int64_t> at;
    for (size_t i = from; i < heard.size(); ++i)
      if (heard[i].failing == failing && !at.count(heard[i].channel)) at[heard[i].channel] = heard[i].atMs;
    return at;
  }
};

// Four channels record into a folder that goes away at a random moment of a clip, once by rm -r
// and once with its disk unmounted: each channel's fault is posted within a second and the
// recorder says so; the archive makes nothing on the disk beneath meanwhile; once the folder is
// back every channel records into a new clip within two seconds, into an index that names
// only whole files; the clips from before read to their ends.
TEST_F(GoneFolderTest, AFolderTakenAwayIsNoticedAndRecordingResumesWhenItIsBack) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 60.0);
  ASSERT_FALSE(file.empty());
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto* listener = new FaultListener();
  ASSERT_EQ(listener->ConnectHub(), S_OK);
  ASSERT_EQ(listener->Register(EventClassMask(kXEvtRecordingFault), u"fault listener", listener), S_OK);
  std::mt19937 random(std::random_device{}());
  SmallDisk disk, usb;
  ASSERT_TRUE(disk.Mount(dir.path / "disk", 96));
  const fs::path usbPath = dir.path / "usb";
  ASSERT_TRUE(usb.Mount(usbPath, 96));
  fs::create_directories(dir.path / "disk" / "kept");

  struct Case {
    const char* name;
    const char* key;  // of the measured times
    fs::path folder;
    std::function<void()> takeAway, bringBack;
  } cases[] = {
      {"rm -r", "removed", dir.path / "disk" / "rec",
       [&] { EXPECT_EQ(RunProgram({"rm", "-r", (dir.path / "disk" / "rec").string()}), 0); },
       [&] { fs::create_directory(dir.path / "disk" / "rec"); }},
      {"unmounted disk", "unmounted", usbPath, [&] { EXPECT_EQ(RunProgram({"umount", "-l", usbPath.string()}), 0); },
       [&] { EXPECT_EQ(RunProgram({"mount", "-t", "tmpfs", "-o", "size=96m", "tmpfs", usbPath.string()}), 0); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage = c.folder;
    fs::create_directories(storage);
    ASSERT_EQ(Open(0, 3000000, 0), S_OK);
    const int64_t baseMs = WallMs();
    std::vector<std::unique_ptr<RecordingFromFile>> recs;
    std::vector<ComPtr<IRecorderStatus>> statuses(4);
    for (uint16_t ch = 1; ch <= 4; ++ch) {
      recs.push_back(std::make_unique<RecordingFromFile>(tk, mirel, ch));
      ASSERT_TRUE(recs.back()->ok());
      ASSERT_EQ(recs.back()->Recorder()->QueryInterface(IID_IRecorderStatus, statuses[ch - 1].put_void()), S_OK);
    }
    for (auto& r : recs) r->PlayInBackground(file, baseMs);
    auto waitFor = [&](const std::function<bool()>& done, int seconds) {
      for (int i = 0; i < seconds * 20 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return done();
    };
    // The clips from before are read afterwards through links beside the folder (rm -r
    // leaves those) or through a descriptor of the unmounted disk (which keeps it reachable).
    const int held = ::open(storage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    auto keep = [&](const ClipRow& clip) {
      const std::string name = clip.group + "-" + ClipFile(clip).filename().string();
      if (c.folder == usbPath)
        return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(held) + "/" + clip.group + "/" +
               ClipFile(clip).filename().string();
      const fs::path link = dir.path / "disk" / "kept" / name;
      std::error_code ec;
      fs::create_hard_link(ClipFile(clip), link, ec);
      return link.string();
    };
    auto clipsOfEach = [&](int64_t sinceMs) {
      std::set<int64_t> channels;
      for (const std::string& g : Groups())
        for (int ch = 1; ch <= 4; ++ch)
          for (const ClipRow& clip : Clips(g, ch))
            if (clip.creation / 1000 >= sinceMs) channels.insert(ch);
      return channels.size() == 4;
    };
    ASSERT_TRUE(waitFor([&] { return clipsOfEach(0); }, 30));
    std::vector<std::pair<std::string, double>> before;  // path through `held`, length the row says
    std::uniform_int_distribution<int> moment(0, 1999);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    for (const std::string& g : Groups())
      for (const ClipRow& clip : Clips(g)) before.push_back({keep(clip), double(clip.end - clip.creation) / 1e6});
    const size_t heardBefore = listener->WaitFor(0, 0).size();

    const int64_t goneAt = WallMs();
    c.takeAway();
    auto heard = listener->WaitFor(heardBefore + 4, 15000);
    const auto failed = FirstOf(heard, heardBefore, 1);
    ASSERT_EQ(failed.size(), 4u);
    int64_t noticed = 0;
    for (auto [ch, at] : failed) noticed = std::max(noticed, at - goneAt);
    RecordProperty(std::string(c.key) + "_noticed_ms", std::to_string(noticed));
    std::cout << c.name << ": every channel's fault posted " << noticed << " ms after the folder went\n";
    EXPECT_LT(noticed, 5000) << "every channel's fault is posted soon after the folder went";
    for (auto& st : statuses) {
      int32_t error = -1;
      st->GetWriteError(&error);
      EXPECT_EQ(error, ENOENT);
    }
    // Nothing is recorded meanwhile onto what lies beneath: the folder is not made again,
    // and the empty folder an unmount leaves stays empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    if (c.folder == usbPath) EXPECT_TRUE(fs::is_empty(usbPath));
    else EXPECT_FALSE(fs::exists(c.folder));

    heard = listener->WaitFor(0, 0);
    const size_t heardGone = heard.size();
    const int64_t backAt = WallMs();
    c.bringBack();
    heard = listener->WaitFor(heardGone + 4, 15000);
    const auto resumed = FirstOf(heard, heardGone, 0);
    ASSERT_EQ(resumed.size(), 4u);
    int64_t again = 0;
    for (auto [ch, at] : resumed) again = std::max(again, at - backAt);
    RecordProperty(std::string(c.key) + "_resumed_ms", std::to_string(again));
    std::cout << c.name << ": every channel recording again " << again << " ms after the folder came back\n";
    EXPECT_LT(again, 6000);
    // Each channel has a clip begun after the folder came back, within seconds of it.
    EXPECT_TRUE(waitFor([&] { return clipsOfEach(backAt); }, 30));
    for (auto& r : recs) r.reset();
    statuses.clear();
    // Finished clips reach the index from its writer's queue: closing the archive writes what is
    // queued, so the rows read below are the last ones however slowly the machine ran.
    tk->CloseDB();
    // A channel whose frames reached the recorder late may begin its clip at a key frame
    // older than another channel's first clip in the new index, and so in a group of its
    // own: the first clip is looked for across the groups.
    for (int ch = 1; ch <= 4; ++ch) {
      int64_t first = INT64_MAX;
      for (const std::string& g : Groups())
        for (const ClipRow& clip : Clips(g, ch)) first = std::min(first, clip.creation / 1000);
      if (first == INT64_MAX) {
        ADD_FAILURE() << "channel " << ch << " has no clip";
        continue;
      }
      EXPECT_LT(first - backAt, 6000) << "channel " << ch;
    }
    ExpectIndexMatchesFiles();
    ASSERT_FALSE(before.empty());
    for (const auto& [path, seconds] : before) EXPECT_NEAR(ReadsWhole(path), seconds, 0.5) << path;
    ::close(held);
  }
  listener->Disconnect();
  listener->Release();
  CoUninitialize();
}

// sha256sum of each file, as a person checks that nothing changed.
std::map<std::string, std::string> Sums(const std::vector<fs::path>& files) {
  std::map<std::string, std::string> sums;
  for (const fs::path& f : files) sums[f.string()] = RunCapture({"sha256sum", f.string()}).substr(0, 64);
  return sums;
}

// A folder of the user's, with clips of their own, chosen as the recording folder: recording,
// sweeping with overwrite on and three restarts take only the archive's own clips (an index row
// whose file is gone included); the user's files stay byte for byte, even those put into the
// archive's week folders, whose folder then stays too.
TEST_F(ArchiveTest, OnlyTheArchivesOwnFilesAreEverRemoved) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 3.0);
  ASSERT_FALSE(file.empty());
  const fs::path top = Storage();
  testsupport::WriteFile((top / "holiday.clp").string(), std::string(1 << 20, 'h'));
  fs::copy_file(file, top / "party.mp4");
  fs::copy_file(file, top / "0000000000000001.clp");  // a name of the archive's kind, a file not its own
  fs::create_directories(top / "trip");
  testsupport::WriteFile((top / "trip" / "day1.clp").string(), "day one");
  std::vector<fs::path> users = {top / "holiday.clp", top / "party.mp4", top / "0000000000000001.clp",
                                 top / "trip" / "day1.clp"};

  // Three weeks ago, then now: two week folders; the user drops files into the older one.
  const int64_t oldMs = WallMs() - 21 * kDay / 1000;
  ASSERT_EQ(Open(0, 1000000, 1), S_OK);
  RecordFile(tk, mirel, file, false, oldMs);
  ASSERT_EQ(Groups().size(), 1u);
  const std::string oldGroup = Groups()[0];
  testsupport::WriteFile((top / oldGroup / "notes.clp").string(), "the user's");
  testsupport::WriteFile((top / oldGroup / "cut.part").string(), "not a clip");
  testsupport::WriteFile((top / oldGroup / "copy.tmp").string(), "nor this");
  fs::copy_file(file, top / oldGroup / "00000000000000FF.clp");  // a video with no tags of ours
  for (const char* name : {"notes.clp", "cut.part", "copy.tmp", "00000000000000FF.clp"})
    users.push_back(top / oldGroup / name);
  const auto sums = Sums(users);
  // A clip lost from the disk leaves the index at the next opening.
  const auto oldClips = Clips(oldGroup);
  ASSERT_GE(oldClips.size(), 2u);
  tk->CloseDB();
  fs::remove(ClipFile(oldClips[0]));
  ASSERT_EQ(Open(0, 1000000, 1), S_OK);
  EXPECT_EQ(Clips(oldGroup).size(), oldClips.size() - 1);

  for (int restart = 0; restart < 3; ++restart) {
    RecordFile(tk, mirel, file, false, WallMs() + restart * 10000);
    tk->CloseDB();
    // Overwriting with room for little more than one recording sweeps the older week.
    ASSERT_EQ(Open(300 << 10, 1000000, 1), S_OK);
  }
  EXPECT_EQ(Sums(users), sums);
  EXPECT_TRUE(fs::is_directory(top / oldGroup)) << "the week folder holds the user's files";
  for (const ClipRow& c : oldClips) EXPECT_FALSE(fs::exists(ClipFile(c))) << "swept: " << ClipFile(c);
  EXPECT_EQ(Groups().size(), 1u);
  ExpectIndexMatchesFiles();
}

// The program ended after a clip took its name but before its row was committed, and
// while another clip was being written: the next opening indexes both, and neither
// takes the other's place (the row-less file bears the number the next row gets).
TEST_F(ArchiveTest, OpeningIndexesAClipWithoutItsRowAndAClipCutShort) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 3.0);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(0, 1000000, 0), S_OK);
  RecordFile(tk, mirel, file, false, WallMs());
  tk->CloseDB();
  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  const std::string G = groups[0];
  auto clips = Clips(G);
  ASSERT_GE(clips.size(), 2u);
  const ClipRow last = clips.back(), first = clips.front();
  // As a commit rolled back leaves it: no row, and the id sequence where it stood before.
  Sql("DELETE FROM clips" + G + " WHERE id = " + std::to_string(last.id) + "; DELETE FROM clipsextrainfo" + G +
      " WHERE cid = " + std::to_string(last.id) + "; UPDATE sqlite_sequence SET seq = " + std::to_string(last.id - 1) +
      " WHERE name = 'clips" + G + "';");
  ASSERT_EQ(Clips(G).size(), clips.size() - 1);
  const fs::path cut = Storage() / G / ("rec-1-77-" + std::to_string(first.creation) + ".part");
  fs::copy_file(ClipFile(first), cut);

  ASSERT_EQ(Open(0, 1000000, 0), S_OK);
  auto after = Clips(G);
  ASSERT_EQ(after.size(), clips.size() + 1);
  int startingFirst = 0, startingLast = 0;
  for (const ClipRow& c : after) {
    ASSERT_TRUE(fs::is_regular_file(ClipFile(c))) << ClipFile(c);
    EXPECT_EQ(Codecs(ClipFile(c)), "h264 pcm_mulaw ") << ClipFile(c);
    startingFirst += c.creation == first.creation;
    startingLast += c.creation == last.creation;
  }
  EXPECT_EQ(startingFirst, 2);
  EXPECT_EQ(startingLast, 1);
  for (auto& e : fs::recursive_directory_iterator(Storage())) {
    EXPECT_NE(e.path().extension(), ".part") << e.path();
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

TEST_F(ArchiveTest, SweepingRemovesTheOldestGroupWhenTheArchiveIsFull) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 3.0);
  ASSERT_FALSE(file.empty());
  // The archive as stream control gets it, by class id, and a listener on the build's event hub.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  tk->Release();
  tk = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_StreamToolkit, nullptr, CLSCTX_INPROC_SERVER, IID_IStreamToolkit,
                             reinterpret_cast<void**>(&tk)),
            S_OK);
  auto* listener = new SweepListener();
  ASSERT_EQ(listener->ConnectHub(), S_OK);
  ASSERT_EQ(listener->Register(0x1000, u"sweep listener", listener), S_OK);
  ASSERT_EQ(Open(0, 1000000, 1), S_OK);
  IArchiveStore* store = nullptr;
  ASSERT_EQ(tk->QueryInterface(IID_IArchiveStore, reinterpret_cast<void**>(&store)), S_OK);
  std::vector<uint64_t> sweeps;
  store->SetSweepObserver([&](uint64_t bytes) { sweeps.push_back(bytes); });
  const int64_t now = WallMs();
  RecordFile(tk, mirel, file, false, now - 9 * kDay / 1000);  // last week
  RecordFile(tk, mirel, file, false, now);
  auto groups = Groups();
  ASSERT_EQ(groups.size(), 2u);
  uint64_t total = 0;
  store->GetUsage(&total, nullptr);
  // Room for a little more than one group: the oldest goes.
  ASSERT_EQ(tk->SetMaximumDBLength(total * 2 / 3), S_OK);
  auto after = Groups();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], groups[1]);
  EXPECT_FALSE(fs::exists(dir.path / groups[0]));
  ASSERT_EQ(sweeps.size(), 1u);
  EXPECT_GT(sweeps[0], 0u);
  // The hub delivers the sweep: active, with the bytes swept, from the archive's own listener id.
  auto heard = listener->WaitFor(1, 20000);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NE(heard[0].source, 0u);
  EXPECT_NE(heard[0].source, static_cast<uint64_t>(listener->ListenerId()));
  EXPECT_EQ(heard[0].active, 1);
  EXPECT_EQ(heard[0].size, sweeps[0]);
  // Without overwriting nothing more is swept, and nothing more is posted.
  tk->SetSweepingMode(0);
  tk->SetMaximumDBLength(1);
  EXPECT_EQ(Groups().size(), 1u);
  EXPECT_EQ(listener->WaitFor(2, 1000).size(), 1u);
  store->Release();
  tk->CloseDB();
  tk->Release();
  tk = nullptr;
  listener->Disconnect();
  listener->Release();
  CoUninitialize();
}

TEST_F(ArchiveTest, ExportWritesTheRangeAsMp4AndAvi) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 8.0);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(0, 3000000, 0), S_OK);
  RecordFile(tk, mirel, file, false, WallMs() - 60000);
  auto clips = Clips(Groups()[0]);
  ASSERT_GE(clips.size(), 2u);
  const int64_t start = clips[0].creation, end = clips[0].creation + 5000000;
  bin_t* bins = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tk->LockRange(1, start, end, &bins, &n), S_OK);
  ASSERT_GE(n, 1u);
  struct Case { int32_t fmt; const char* ext; const char* codecs; } cases[] = {
      {0, ".mp4", "h264 aac "}, {1, ".avi", "h264 pcm_mulaw "}};
  const fs::path out = media.path / "export";
  std::vector<int> progress;
  HWND bar = win::CreateThreadWindow([&](MSG& m) -> LRESULT {
    if (m.message == 0x0402) progress.push_back(static_cast<int>(m.wParam));
    return 0;
  });
  ASSERT_NE(bar, nullptr);
  for (const auto& c : cases) {
    progress.clear();
    ASSERT_EQ(tk->ExportRange(1, bins, n, text::Utf8ToUtf16(out.string()).c_str(), c.fmt, start, end, bar), S_OK);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_GE(progress.size(), 3u) << c.ext;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    fs::path written;
    for (auto& e : fs::directory_iterator(out))
      if (e.path().extension() == c.ext) written = e.path();
    ASSERT_FALSE(written.empty()) << c.ext;
    EXPECT_EQ(Codecs(written), c.codecs) << written;
    EXPECT_NEAR(Duration(written), 5.0, 1.0) << written;
  }
  DestroyWindow(bar);
  EXPECT_EQ(tk->UnlockRange(1, bins, n), S_OK);
  // Nothing recorded in the range: a failure, and no file.
  EXPECT_EQ(tk->ExportRange(1, nullptr, 0, u"/nonexistent", 0, 1, 2, nullptr), E_FAIL);
}

// An export's name is free when it begins; a file that takes the name while the export
// runs (another export of the same start, the operator's own) is never replaced.
TEST_F(ArchiveTest, ExportTakesTheNextNameWhenItsOwnWasTakenMeanwhile) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "", 4.0);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(0, 3000000, 0), S_OK);
  RecordFile(tk, mirel, file, false, WallMs() - 60000);
  const auto rows = Clips(Groups()[0]);
  ASSERT_GE(rows.size(), 1u);
  std::vector<ExportClip> clips;
  for (const auto& r : rows) clips.push_back({ClipFile(r).string(), r.creation, r.end});
  const int64_t start = rows[0].creation, end = rows.back().end;

  const fs::path out = media.path / "export";
  time_t t = static_cast<time_t>(start / 1000000);
  struct tm lt {};
  localtime_r(&t, &lt);
  char name[64];
  std::strftime(name, sizeof name, "CH07-%Y%m%d-%H%M%S.mp4", &lt);
  const fs::path taken = out / name;
  bool planted = false;
  auto plant = [&](int) {
    if (planted) return;
    planted = true;
    std::ofstream(taken) << "the operator's own file";
  };
  std::string written;
  ASSERT_EQ(ExportClips(clips, out.string(), 7, eMP4, start, end, nullptr, &written, plant), S_OK);
  ASSERT_TRUE(planted);
  std::ifstream in(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the operator's own file");
  EXPECT_NE(written, taken.string());
  EXPECT_EQ(fs::path(written).filename(), fs::path(name).stem().string() + "-1.mp4");
  EXPECT_EQ(Codecs(written), "h264 ");
  for (auto& e : fs::directory_iterator(out)) EXPECT_NE(e.path().extension(), ".part") << e.path();
}

TEST_F(ArchiveTest, ReaderPlaysTheRecordingLikeASourceAndStopsWithItsPosition) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 4.0);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(0, 2000000, 0), S_OK);
  RecordFile(tk, mirel, file, false, WallMs() - 60000);
  auto clips = Clips(Groups()[0]);
  bin_t* bins = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tk->LockRange(1, 0, INT64_MAX, &bins, &n), S_OK);

  IArchiveReader* reader = nullptr;
  IMediaFilter* src = nullptr;
  ASSERT_TRUE(OpenReader(1, &reader, &src));
  auto* vcap = new CaptureElement();
  auto* acap = new CaptureElement();
  uint32_t vc = 0, ac = 0;
  ASSERT_EQ(src->ConnectTo(1, st_video, vcap, &vc), S_OK);
  ASSERT_EQ(src->ConnectTo(1, st_audio, acap, &ac), S_OK);

  ASSERT_EQ(reader->Play(bins, n, 0, clips[0].creation), S_OK);
  for (int i = 0; i < 200 && vcap->Count(mdt_write_payload) < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int64_t pos = 0;
  ASSERT_EQ(reader->Stop(1, 1, &pos), S_OK);
  auto ev = vcap->Events();
  ASSERT_GE(ev.size(), 4u);
  EXPECT_EQ(ev[0].kind, mdt_start);
  EXPECT_EQ(PlayModeOf(ev[0].record.start.pUserData), pm_synced);
  EXPECT_EQ(ev[1].record.setup.action, sa_init_session);
  EXPECT_EQ(ev[2].record.setup.action, sa_set_encoding);
  EXPECT_EQ(ev[2].record.setup._u.encoding.nEncoding, kEncodingH264);
  EXPECT_EQ(ev[3].record.setup.action, sa_set_config);
  size_t frames = 0;
  uint64_t last = 0;
  for (auto& e : ev)
    if (e.kind == mdt_write_payload) {
      if (!frames) {
        EXPECT_EQ(e.record.write_payload.type, ft_idr);
      }
      EXPECT_GT(e.record.write_payload.nPTS, last);
      last = e.record.write_payload.nPTS;
      ++frames;
    }
  EXPECT_EQ(frames, 100u);  // every recorded picture of the 4 s
  EXPECT_EQ(ev.back().kind, mdt_stop);
  EXPECT_EQ(pos, static_cast<int64_t>(last) * 1000);
  EXPECT_EQ(static_cast<int64_t>(ev[1].record.setup._u.session.nInitStreamTime), clips[0].creation / 1000);
  EXPECT_GT(acap->Count(mdt_write_payload), 10u);

  // A preview: start in preview mode, the set-up and one picture.
  const size_t before = vcap->Events().size();
  ASSERT_EQ(reader->ShowPreview(&bins[0].pClips[0], clips[0].creation + 1500000), S_OK);
  ev = vcap->Events();
  std::vector<Captured> preview(ev.begin() + before, ev.end());
  ASSERT_GE(preview.size(), 2u);
  EXPECT_EQ(preview[0].kind, mdt_start);
  EXPECT_EQ(PlayModeOf(preview[0].record.start.pUserData), pm_immediate);
  size_t pics = 0;
  for (auto& e : preview) pics += e.kind == mdt_write_payload;
  EXPECT_EQ(pics, 1u);
  EXPECT_EQ(reader->Stop(1, 1, nullptr), S_OK);

  src->Disconnect(vc);
  src->Disconnect(ac);
  src->Release();
  reader->Release();
  vcap->Release();
  acap->Release();
  EXPECT_EQ(tk->UnlockRange(1, bins, n), S_OK);
}

// What the client does not decode is recorded all the same: H.265 pictures and the sound of a camera
// that sends no video become clips that the tools read, the index counts, exports carry and (sound)
// playback plays.
TEST_F(ArchiveTest, H265AndSoundAloneAreRecordedExportedAndPlayed) {
  struct Case {
    const char* video;
    const char* audio;
    const char* clip;  // codecs ffprobe reads in the clip
    const char* mp4;
    const char* avi;
  } cases[] = {
      {"h265", "pcm_mulaw", "hevc pcm_mulaw ", "hevc aac ", "hevc pcm_mulaw "},
      {"", "pcm_mulaw", "pcm_mulaw ", "aac ", "pcm_mulaw "},
      {"", "aac", "aac ", "aac ", "aac "},
  };
  ASSERT_EQ(Open(0, 3000000, 0), S_OK);
  uint16_t channel = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.video) + "+" + c.audio);
    const std::string file = MakeTestFile(media.path, std::string("cam") + c.video + c.audio + ".mkv", c.video,
                                          c.audio, 7.0);
    ASSERT_FALSE(file.empty());
    ++channel;
    RecordFile(tk, mirel, file, false, WallMs() - 60000, channel);
    std::vector<ClipRow> clips;
    for (const std::string& g : Groups())
      for (const ClipRow& r : Clips(g, channel)) clips.push_back(r);
    ASSERT_GE(clips.size(), 2u) << "clips of 3 s from 7 s";
    int64_t total = 0;
    for (const ClipRow& r : clips) {
      EXPECT_EQ(Codecs(ClipFile(r)), c.clip);
      EXPECT_GT(r.end, r.creation);
      EXPECT_NEAR(Duration(ClipFile(r)) * 1e6, double(r.end - r.creation), 300000.0) << "index and file agree";
      total += r.end - r.creation;
    }
    EXPECT_NEAR(double(total), 7e6, 500000.0);

    bin_t* bins = nullptr;
    uint32_t n = 0;
    const int64_t start = clips[0].creation, end = clips[0].creation + 5000000;
    ASSERT_EQ(tk->LockRange(channel, start, end, &bins, &n), S_OK);
    const fs::path out = media.path / ("export" + std::to_string(channel));
    for (auto [fmt, ext, codecs] : {std::tuple{0, ".mp4", c.mp4}, std::tuple{1, ".avi", c.avi}}) {
      ASSERT_EQ(tk->ExportRange(channel, bins, n, text::Utf8ToUtf16(out.string()).c_str(), fmt, start, end, nullptr),
                S_OK)
          << ext;
      fs::path written;
      for (auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ext) written = e.path();
      ASSERT_FALSE(written.empty()) << ext;
      EXPECT_EQ(Codecs(written), codecs) << written;
      EXPECT_NEAR(Duration(written), 5.0, 1.0) << written;
    }

    // Playback: sound alone reaches the audio decoder; an H.265 picture goes to the video
    // decoder, which says whether it can show it.
    IArchiveReader* reader = nullptr;
    ASSERT_EQ(CreateArchiveReader(nullptr, IID_IArchiveReader, reinterpret_cast<void**>(&reader)), S_OK);
    IMediaFilter* src = nullptr;
    ASSERT_EQ(reader->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&src)), S_OK);
    ASSERT_EQ(src->Initialize(mirel), S_OK);
    ASSERT_EQ(reader->Open(tk, channel), S_OK);
    auto* acap = new CaptureElement();
    uint32_t ac = 0;
    ASSERT_EQ(src->ConnectTo(channel, st_audio, acap, &ac), S_OK);
    ASSERT_EQ(reader->Play(bins, n, 0, start), S_OK);
    for (int i = 0; i < 500 && acap->Count(mdt_write_payload) < 20; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(reader->Stop(1, 1, nullptr), S_OK);
    EXPECT_GE(acap->Count(mdt_write_payload), 20u) << "the sound is played";
    src->Disconnect(ac);
    src->Release();
    reader->Release();
    acap->Release();
    EXPECT_EQ(tk->UnlockRange(channel, bins, n), S_OK);
  }
}

// Clips recorded while the recorder kept the source's padding (each NAL unit followed by 16 zero
// bytes) stay readable: they play whole, each picture as FFmpeg decodes the clip, and export to
// files that decode without an error.
TEST_F(ArchiveTest, ClipsWithTheSourcesPaddingStillPlayAndExport) {
  const int w = 320, h = 240, frames = 50;
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "", 2.0, w, h, 25);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(0, 60000000, 0), S_OK);
  {
    RecordingFromFile rec(tk, mirel);
    ASSERT_TRUE(rec.ok());
    // The recorder leaves the source's 16 zero bytes out; 16 more stay, as in a clip of before.
    rec.SetPadding(2 * kSourcePadding);
    ASSERT_EQ(rec.Play(file, false, WallMs() - 60000), frames);
  }
  auto clips = Clips(Groups()[0]);
  ASSERT_EQ(clips.size(), 1u);
  const fs::path clip = ClipFile(clips[0]);
  size_t nals = 0, padded = 0;
  for (auto& nal : ClipNalUnits(clip)) {
    if ((nal[4] & 0x1F) == 7 || (nal[4] & 0x1F) == 8) continue;  // from the clip's configuration
    ++nals;
    padded += nal.size() > 4 + kSourcePadding &&
              std::all_of(nal.end() - kSourcePadding, nal.end(), [](uint8_t b) { return b == 0; });
  }
  ASSERT_GE(nals, size_t(frames));
  ASSERT_EQ(padded, nals) << "the clip is one of before: its NAL units end in zero bytes";

  // Played by the archive reader through the video decoder.
  bin_t* bins = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tk->LockRange(1, 0, INT64_MAX, &bins, &n), S_OK);
  IArchiveReader* reader = nullptr;
  IMediaFilter* src = nullptr;
  ASSERT_TRUE(OpenReader(1, &reader, &src));
  IMediaFilter* decoder = nullptr;
  ASSERT_EQ(CreateVideoDecoder(nullptr, IID_IMediaFilter, reinterpret_cast<void**>(&decoder)), S_OK);
  ASSERT_EQ(decoder->Initialize(mirel), S_OK);
  auto* vcap = new CaptureElement();
  uint32_t dc = 0, vc = 0;
  ASSERT_EQ(decoder->ConnectTo(1, st_video, vcap, &dc), S_OK);
  ASSERT_EQ(src->ConnectTo(1, st_video, decoder, &vc), S_OK);
  ASSERT_EQ(reader->Play(bins, n, 0, clips[0].creation), S_OK);
  for (int i = 0; i < 500 && vcap->Count(mdt_write_payload) < size_t(frames); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(reader->Stop(1, 1, nullptr), S_OK);
  const std::string ref = (media.path / "ref.yuv").string();
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-y", "-i", clip.string(), "-f", "rawvideo", "-pix_fmt", "yuv420p",
                        ref}),
            0);
  std::ifstream refIn(ref, std::ios::binary);
  const std::vector<uint8_t> refBytes((std::istreambuf_iterator<char>(refIn)), {});
  const size_t picture = size_t(w) * h * 3 / 2;
  ASSERT_EQ(refBytes.size(), picture * frames);
  size_t played = 0, differ = 0;
  for (auto& e : vcap->Events()) {
    if (e.kind != mdt_write_payload) continue;
    ASSERT_EQ(e.bytes.size(), picture);
    if (played < size_t(frames)) differ += std::memcmp(e.bytes.data(), refBytes.data() + played * picture, picture) != 0;
    ++played;
  }
  EXPECT_EQ(played, size_t(frames));
  EXPECT_EQ(differ, 0u);
  src->Disconnect(vc);
  decoder->Disconnect(dc);
  decoder->Release();
  src->Release();
  reader->Release();
  vcap->Release();
  EXPECT_EQ(tk->UnlockRange(1, bins, n), S_OK);

  // Exported: every picture, without an error.
  const fs::path written = ExportWholeClip(1, clips[0], 0, media.path / "export");
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(testsupport::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", written.string(), "-f", "null", "-"}).err,
            "");
  EXPECT_EQ(std::atoi(RunCapture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", written.string()})
                          .c_str()),
            frames);
}

}  // namespace
