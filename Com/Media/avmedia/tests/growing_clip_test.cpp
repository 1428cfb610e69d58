// The clip a recorder is still writing: listed, read no further than its recorder has
// written, followed while it grows, and left whole for the archive to index.
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "Com/Media/avmedia/media_file.h"
#include "Com/Media/avmedia/tests/archive_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

void WriteBytes(const fs::path& p, const uint8_t* data, size_t n, bool append) {
  std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

struct Packet {
  int stream;
  int64_t ptsMs;
  std::vector<uint8_t> data;
  bool operator==(const Packet&) const = default;
};
std::vector<Packet> ReadAll(MediaFileReader& r) {
  std::vector<Packet> out;
  MediaPacket p;
  while (r.Next(&p)) out.push_back(Packet{p.stream, p.ptsMs, p.data});
  return out;
}

// A clip file's bytes as a recorder leaves them while it writes: Matroska without the index and
// sizes a finished file gets at its end.
std::vector<uint8_t> UnfinishedClip(const fs::path& dir) {
  const std::string file = MakeTestFile(dir, "cam.mkv", "h264", "pcm_mulaw", 3.0);
  if (file.empty()) return {};
  const std::string bytes =
      RunCapture({"ffmpeg", "-v", "error", "-i", file, "-c", "copy", "-f", "matroska", "pipe:1"});
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// What the reader of a growing file takes, for a file cut part-way (in the middle of a block)
// and a written mark: only whole packets of the clip and never a byte past the mark; waiting at
// the mark until the clip stops growing, or going on when more is written and the mark moves.
TEST(GrowingClipFile, ReadsWholePacketsUpToTheMarkAndWhatIsWrittenLater) {
  TempDir dir;
  const std::vector<uint8_t> whole = UnfinishedClip(dir.path);
  ASSERT_GT(whole.size(), 20000u);
  const fs::path reference = dir.path / "whole.mkv";
  WriteBytes(reference, whole.data(), whole.size(), false);
  MediaFileReader full;
  ASSERT_TRUE(full.Open(reference.string()));
  const std::vector<Packet> all = ReadAll(full);
  ASSERT_GT(all.size(), 50u);

  struct Case {
    const char* name;
    double fileShare;  // of the clip's bytes in the file when reading starts
    double markShare;  // of the clip's bytes its recorder has said are written
    bool growsLater;   // the rest is written and the clip finished while the reader waits
  } cases[] = {
      {"cut in a block, mark there, no more comes", 0.55, 0.55, false},
      {"more in the file than the mark says", 1.0, 0.55, false},
      {"cut in a block, the rest written later", 0.55, 0.55, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path growing = dir.path / "growing.part";
    const size_t inFile = static_cast<size_t>(whole.size() * c.fileShare);
    WriteBytes(growing, whole.data(), inFile, false);
    std::atomic<uint64_t> mark{static_cast<uint64_t>(whole.size() * c.markShare)};
    std::atomic<bool> finished{false};
    GrowingFile g;
    g.written = [&](uint64_t* bytes) {
      *bytes = mark;
      return !finished;
    };
    g.stopped = [] { return false; };
    g.stillMs = 400;
    std::thread writer;
    if (c.growsLater)
      writer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        WriteBytes(growing, whole.data() + inFile, whole.size() - inFile, true);
        mark = whole.size();
        finished = true;
      });
    MediaFileReader r;
    ASSERT_TRUE(r.OpenGrowing(growing.string(), g));
    const auto began = Clock::now();
    const std::vector<Packet> got = ReadAll(r);
    const auto took = Clock::now() - began;
    if (writer.joinable()) writer.join();
    ASSERT_FALSE(got.empty());
    ASSERT_LE(got.size(), all.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], all[i]) << "packet " << i;
    if (c.growsLater) {
      EXPECT_EQ(got.size(), all.size());
    } else {
      EXPECT_LT(got.size(), all.size() * 0.7);
      // It waited for more before it gave up (no upper bound: the machine may be loaded).
      EXPECT_GE(took, std::chrono::milliseconds(400));
    }
    r.Close();
    fs::remove(growing);
  }
}

// A stop ends a wait at the mark at once, whatever the clip's stillness allows.
TEST(GrowingClipFile, AStopEndsTheWaitForMore) {
  TempDir dir;
  const std::vector<uint8_t> whole = UnfinishedClip(dir.path);
  ASSERT_GT(whole.size(), 20000u);
  const fs::path growing = dir.path / "growing.part";
  WriteBytes(growing, whole.data(), whole.size() / 2, false);
  std::atomic<bool> stop{false};
  GrowingFile g;
  g.written = [&](uint64_t* bytes) {
    *bytes = whole.size() / 2;
    return true;
  };
  g.stopped = [&] { return stop.load(); };
  g.stillMs = 600000;
  MediaFileReader r;
  ASSERT_TRUE(r.OpenGrowing(growing.string(), g));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  EXPECT_FALSE(ReadAll(r).empty());
  stopper.join();
}

// While a camera records, the clip being written is listed with the channel's recordings as far
// as it is written, its preview shows, and playing it from its start delivers every picture the
// recorder wrote, those written after playing began included, in order and without a gap; the
// clip is indexed whole when the recording ends.
TEST_F(ArchiveTest, TheClipBeingWrittenIsListedAndPlayedAsItGrows) {
  const std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 8.0);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(0, 60000000, 0), S_OK);
  auto rec = std::make_unique<RecordingFromFile>(tk, mirel);
  ASSERT_TRUE(rec->ok());
  ASSERT_EQ(rec->Recorder()->SetMaxRecSize(0), S_OK);
  rec->PlayInBackground(file, WallMs());
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (rec->SentMs() < 3000 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(rec->SentMs(), 3000);

  // Nothing is indexed yet: the channel is there by its clip being written.
  for (const std::string& g : Groups()) EXPECT_TRUE(Clips(g).empty());
  uint16_t* ids = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(tk->GetChannels(0, UINT64_MAX / 2, &ids, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], 1);
  CoTaskMemFree(ids);
  bin_t* bins = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tk->LockRange(1, 0, INT64_MAX, &bins, &n), S_OK);
  ASSERT_EQ(n, 1u);
  ASSERT_EQ(bins[0].nCount, 1u);
  const clip_t listed = bins[0].pClips[0];
  EXPECT_LT(listed.nId, 0);
  EXPECT_GT(listed.nEndTime - listed.nCreationTime, 1500000);
  EXPECT_LE(listed.nEndTime - listed.nCreationTime, (rec->SentMs() + 500) * 1000);
  uint64_t bytes = 0;
  int64_t end = 0;
  ComPtr<IArchiveStore> store;
  ASSERT_EQ(tk->QueryInterface(IID_IArchiveStore, store.put_void()), S_OK);
  EXPECT_EQ(store->ClipWrittenTo(&listed, &bytes, &end), S_OK);
  EXPECT_GT(bytes, 0u);

  IArchiveReader* reader = nullptr;
  IMediaFilter* src = nullptr;
  ASSERT_TRUE(OpenReader(1, &reader, &src));
  auto* vcap = new CaptureElement();
  uint32_t vc = 0;
  ASSERT_EQ(src->ConnectTo(1, st_video, vcap, &vc), S_OK);
  EXPECT_EQ(reader->ShowPreview(&bins[0].pClips[0], listed.nCreationTime + 1000000), S_OK);
  EXPECT_EQ(vcap->Count(mdt_write_payload), 1u);
  ASSERT_EQ(reader->Stop(1, 1, nullptr), S_OK);

  const size_t before = vcap->Events().size();
  ASSERT_EQ(reader->Play(bins, n, 0, listed.nCreationTime), S_OK);
  // The recording runs on; then it ends and its clip is indexed while the reader plays.
  while (rec->SentMs() < 7960 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rec.reset();
  const int64_t listedEndMs = listed.nEndTime / 1000;
  auto pictures = [&] {
    std::vector<uint64_t> pts;
    const auto ev = vcap->Events();
    for (size_t i = before; i < ev.size(); ++i)
      if (ev[i].kind == mdt_write_payload) pts.push_back(ev[i].record.write_payload.nPTS);
    return pts;
  };
  while (pictures().size() < 200 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int64_t pos = 0;
  ASSERT_EQ(reader->Stop(1, 1, &pos), S_OK);
  const std::vector<uint64_t> pts = pictures();
  ASSERT_EQ(pts.size(), 200u);  // 8 s at 25 pictures a second, the last written after playing began
  EXPECT_GT(static_cast<int64_t>(pts.back()), listedEndMs + 3000);
  for (size_t i = 1; i < pts.size(); ++i) ASSERT_EQ(pts[i] - pts[i - 1], 40u) << "picture " << i;
  EXPECT_EQ(pos, static_cast<int64_t>(pts.back()) * 1000);

  src->Disconnect(vc);
  src->Release();
  reader->Release();
  vcap->Release();
  EXPECT_EQ(tk->UnlockRange(1, bins, n), S_OK);
  ASSERT_EQ(Groups().size(), 1u);
  EXPECT_EQ(Clips(Groups()[0]).size(), 1u);
  ExpectIndexMatchesFiles();
}

// Overwriting with the archive full: a clip locked for playing while it was being written is
// indexed under a row of its own when its recording ends, and the sweep that follows leaves
// it (row and file) while the lock is held; once unlocked, the next sweep may take it.
TEST_F(ArchiveTest, AClipLockedWhileWrittenIsNotSweptOnceIndexed) {
  const std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 4.0);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(1, 60000000, 1), S_OK);  // room for nothing: every sweep takes what it may
  auto rec = std::make_unique<RecordingFromFile>(tk, mirel);
  ASSERT_TRUE(rec->ok());
  ASSERT_EQ(rec->Recorder()->SetMaxRecSize(0), S_OK);
  rec->PlayInBackground(file, WallMs());
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bin_t* bins = nullptr;
  uint32_t n = 0;
  // Locked as the playback locks its range, once something of the clip is written.
  while (Clock::now() < deadline) {
    ASSERT_EQ(tk->LockRange(1, 0, INT64_MAX, &bins, &n), S_OK);
    if (n) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(n, 1u);
  ASSERT_LT(bins[0].pClips[0].nId, 0);
  // The recording ends: the clip is indexed, and the archive sweeps at once.
  while (rec->SentMs() < 3960 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rec.reset();
  ASSERT_EQ(Groups().size(), 1u);
  const std::vector<ClipRow> kept = Clips(Groups()[0]);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_GT(kept[0].id, 0);
  EXPECT_TRUE(fs::is_regular_file(ClipFile(kept[0])));
  ExpectIndexMatchesFiles();
  // A sweep while the lock is still held leaves it as well.
  ASSERT_EQ(tk->SetMaximumDBLength(1), S_OK);
  ASSERT_EQ(Clips(Groups()[0]).size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(ClipFile(kept[0])));

  // Unlocking what was listed frees the row too: nothing stays locked for ever.
  EXPECT_EQ(tk->UnlockRange(1, bins, n), S_OK);
  ASSERT_EQ(tk->SetMaximumDBLength(1), S_OK);
  for (const std::string& g : Groups()) EXPECT_TRUE(Clips(g).empty());
  EXPECT_FALSE(fs::exists(ClipFile(kept[0])));
}

}  // namespace
