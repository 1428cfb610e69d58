// Shared set-up of the archive tests: a storage folder, an open archive, and
// recording a file into it as a camera would send it.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

// Records `file` into the archive from channel ch; realtime paces it like a camera.
inline void RecordFile(IStreamToolkit* tk, IMirel* m, const std::string& file, bool realtime, int64_t baseMs,
                       uint16_t ch = 1, uint32_t mode = rsScheduled) {
  IRecorder* rec = nullptr;
  ASSERT_EQ(CreateRecorder(nullptr, IID_IRecorder, reinterpret_cast<void**>(&rec)), S_OK);
  IMediaFilter* f = nullptr;
  ASSERT_EQ(rec->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&f)), S_OK);
  EXPECT_EQ(rec->SetMaxRecSize(0), S_OK);
  EXPECT_EQ(f->Initialize(m), S_OK);
  EXPECT_EQ(rec->StartRecording(tk, mode), S_OK);
  FileSource* src = new FileSource(m);
  uint32_t cookie = 0;
  EXPECT_EQ(src->ConnectTo(ch, static_cast<stream_type_t>(st_video | st_audio), f, &cookie), S_OK);
  EXPECT_GT(src->Play(file, realtime, baseMs), 0);
  src->StopAll();
  src->Disconnect(cookie);
  src->Release();
  f->Release();
  rec->Release();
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
  std::vector<ClipRow> Clips(const std::string& g) const {
    std::vector<ClipRow> out;
    for (auto& r : Sql("SELECT c.id, c.creation_time, c.end_time, IFNULL(x.info, 0) FROM clips" + g +
                       " c LEFT JOIN clipsextrainfo" + g + " x ON x.cid = c.id ORDER BY c.creation_time;")) {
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

  TempDir dir;
  TempDir media;
  fs::path storage;
  IMirel* mirel = nullptr;
  IStreamToolkit* tk = nullptr;
};
