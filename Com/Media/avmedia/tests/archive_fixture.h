// Shared set-up of the archive tests: a storage folder, an open archive, and
// recording a file into it as a camera would send it.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "Com/Media/avmedia/archive_reader.h"
#include "Com/Media/avmedia/recorder.h"
#include "Com/Media/avmedia/stream_toolkit.h"
#include "Com/Media/avmedia/tests/test_elements.h"
#include "platform/gui/text.h"

namespace fs = std::filesystem;


struct ClipRow {
  int64_t id, creation, end, info;
  std::string group;
};

// A recorder of channel ch recording into the archive, fed from a file as a camera would
// send it: played through at once (Play) or paced on a thread of its own while the test
// watches (PlayInBackground). Stopped, disconnected and released when it goes.
//   RecordingFromFile rec(tk, mirel);
//   ASSERT_TRUE(rec.ok());
//   rec.PlayInBackground(file, WallMs());
//   PumpUntil([&] { return rec.SentMs() >= 2000; }, 20000);
class RecordingFromFile {
 public:
  RecordingFromFile(IStreamToolkit* tk, IMirel* m, uint16_t ch = 1, uint32_t mode = rsScheduled) {
    if (FAILED(CreateRecorder(nullptr, IID_IRecorder, reinterpret_cast<void**>(&rec_))) ||
        FAILED(rec_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter_))) ||
        FAILED(filter_->Initialize(m)) || FAILED(rec_->StartRecording(tk, mode)))
      return;
    src_ = new FileSource(m);
    src_->onVideoSent = [this](int64_t ms) { sentMs_ = ms; };
    ok_ = SUCCEEDED(src_->ConnectTo(ch, static_cast<stream_type_t>(st_video | st_audio), filter_, &cookie_));
  }
  ~RecordingFromFile() {
    if (src_) {
      src_->Stop();
      if (play_.joinable()) play_.join();
      src_->StopAll();
      src_->Disconnect(cookie_);
      src_->Release();
    }
    if (filter_) filter_->Release();
    if (rec_) rec_->Release();
  }
  RecordingFromFile(const RecordingFromFile&) = delete;
  RecordingFromFile& operator=(const RecordingFromFile&) = delete;

  bool ok() const { return ok_; }
  IRecorder* Recorder() const { return rec_; }
  // Zero bytes after each payload (FileSource::padding).
  void SetPadding(size_t bytes) { src_->padding = bytes; }
  // The whole file, on this thread; realtime paces it from baseMs. The video frames sent.
  int Play(const std::string& file, bool realtime, int64_t baseMs) { return src_->Play(file, realtime, baseMs); }
  void PlayInBackground(const std::string& file, int64_t baseMs) {
    play_ = std::thread([this, file, baseMs] { src_->Play(file, true, baseMs); });
  }
  // How far into the file the video sent so far reaches (ms); -1 before the first frame.
  int64_t SentMs() const { return sentMs_; }

 private:
  IRecorder* rec_ = nullptr;
  IMediaFilter* filter_ = nullptr;
  FileSource* src_ = nullptr;
  uint32_t cookie_ = 0;
  bool ok_ = false;
  std::atomic<int64_t> sentMs_{-1};
  std::thread play_;
};

// Records `file` into the archive from channel ch; realtime paces it like a camera.
inline void RecordFile(IStreamToolkit* tk, IMirel* m, const std::string& file, bool realtime, int64_t baseMs,
                       uint16_t ch = 1, uint32_t mode = rsScheduled) {
  RecordingFromFile rec(tk, m, ch, mode);
  ASSERT_TRUE(rec.ok());
  EXPECT_EQ(rec.Recorder()->SetMaxRecSize(0), S_OK);
  EXPECT_GT(rec.Play(file, realtime, baseMs), 0);
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mirel = NewMirel();
    ASSERT_EQ(CreateStreamToolkit(nullptr, IID_IStreamToolkit, reinterpret_cast<void**>(&tk)), S_OK);
  }
  void TearDown() override {
    if (tk) {
      tk->CloseDB();
      tk->Release();
    }
    mirel->Release();
  }
  HRESULT Open(uint64_t maxLen, int64_t fileDurationUs, int32_t sweeping) {
    std::u16string prefix = text::Utf8ToUtf16(Storage().string());
    return tk->OpenDB(prefix.c_str(), u"master2.db", maxLen, fileDurationUs, sweeping);
  }
  // The archive's folder: the test's own, unless it named another.
  fs::path Storage() const { return storage.empty() ? dir.path : storage; }
  std::string Db() const { return (Storage() / "master2.db").string(); }
  // Rows as the sqlite3 tool reads them.
  std::vector<std::string> Sql(const std::string& q) const { return testsupport::SqliteRows(Db(), q); }
  std::vector<std::string> Groups() const { return Sql("SELECT start_time FROM binsgroupinfo ORDER BY start_time;"); }
  // channel 0: of every channel.
  std::vector<ClipRow> Clips(const std::string& g, int channel = 0) const {
    std::vector<ClipRow> out;
    const std::string ofChannel =
        channel ? " JOIN bins" + g + " b ON b.id = c.bid WHERE b.channel_id = " + std::to_string(channel) : "";
    for (auto& r : Sql("SELECT c.id, c.creation_time, c.end_time, IFNULL(x.info, 0) FROM clips" + g +
                       " c LEFT JOIN clipsextrainfo" + g + " x ON x.cid = c.id" + ofChannel +
                       " ORDER BY c.creation_time;")) {
      ClipRow c{};
      std::sscanf(r.c_str(), "%ld,%ld,%ld,%ld", &c.id, &c.creation, &c.end, &c.info);
      c.group = g;
      out.push_back(c);
    }
    return out;
  }
  fs::path ClipFile(const ClipRow& c) const {
    char name[32];
    std::snprintf(name, sizeof name, "%016lX.clp", c.id);
    return Storage() / c.group / name;
  }
  // Codec names ffprobe finds in a file ("" when it cannot open it).
  static std::string Codecs(const fs::path& p) { return testsupport::StreamCodecs(p.string()); }
  // The loudest sample of a file's sound as ffmpeg decodes it (-1 when it has too little sound).
  static int SoundPeak(const fs::path& p) {
    const std::string pcm = RunCapture({"ffmpeg", "-v", "error", "-i", p.string(), "-map", "0:a", "-f", "s16le", "-"});
    if (pcm.size() < 8000) return -1;
    return PeakOf(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size());
  }
  static double Duration(const fs::path& p) { return testsupport::DurationSeconds(p.string()); }
  // ffprobe reads every packet of the file to its end without a complaint: the file's length
  // in seconds, -1 when not.
  static double ReadsWhole(const fs::path& clip) {
    const auto r = testsupport::RunProcess({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                            "format=duration", "-of", "csv=p=0", clip.string()});
    if (r.exit_code != 0 || !r.err.empty() || r.out.empty()) return -1;
    return std::atof(r.out.c_str());
  }
  // Every indexed clip has its file, and the file reads to the end its row says.
  void ExpectIndexMatchesFiles() const {
    for (const std::string& g : Groups())
      for (const ClipRow& c : Clips(g)) {
        ASSERT_TRUE(fs::is_regular_file(ClipFile(c))) << ClipFile(c);
        EXPECT_NEAR(ReadsWhole(ClipFile(c)), double(c.end - c.creation) / 1e6, 0.5) << ClipFile(c);
      }
  }
  // The start-coded NAL units of a clip's video as the file stores them (each with a 4-byte
  // start code, and whatever zero bytes it ends with); empty when ffmpeg cannot read it.
  std::vector<std::vector<uint8_t>> ClipNalUnits(const fs::path& clip) const {
    const std::string es = (media.path / (clip.stem().string() + ".h264")).string();
    if (RunProgram({"ffmpeg", "-v", "error", "-y", "-i", clip.string(), "-map", "0:v", "-c:v", "copy", "-bsf:v",
                    "h264_mp4toannexb", "-f", "h264", es}) != 0)
      return {};
    std::ifstream in(es, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return SplitAnnexB(bytes.data(), bytes.size());
  }
  // An archive reader of channel ch on the test's archive, as both its interfaces (each holding a
  // reference the caller releases); false when it could not be made or opened.
  bool OpenReader(uint16_t ch, IArchiveReader** reader, IMediaFilter** source) const {
    *reader = nullptr;
    *source = nullptr;
    return CreateArchiveReader(nullptr, IID_IArchiveReader, reinterpret_cast<void**>(reader)) == S_OK &&
           (*reader)->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(source)) == S_OK &&
           (*source)->Initialize(mirel) == S_OK && (*reader)->Open(tk, ch) == S_OK;
  }
  // Exports the whole of a channel's clip as MP4 (format 0) or AVI (1) into `out`: the file
  // written, empty when none was.
  fs::path ExportWholeClip(uint16_t channel, const ClipRow& clip, int32_t format, const fs::path& out) const {
    bin_t* bins = nullptr;
    uint32_t n = 0;
    if (tk->LockRange(channel, clip.creation, clip.end, &bins, &n) != S_OK) return {};
    const HRESULT hr =
        tk->ExportRange(channel, bins, n, text::Utf8ToUtf16(out.string()).c_str(), format, clip.creation, clip.end, nullptr);
    tk->UnlockRange(channel, bins, n);
    if (hr != S_OK) return {};
    for (auto& e : fs::directory_iterator(out))
      if (e.path().extension() == (format == 0 ? ".mp4" : ".avi")) return e.path();
    return {};
  }

  TempDir dir;
  TempDir media;
  fs::path storage;
  IMirel* mirel = nullptr;
  IStreamToolkit* tk = nullptr;
};
