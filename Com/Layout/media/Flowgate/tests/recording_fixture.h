// Shared set-up of the recording tests: an RTSP test peer standing in for the
// camera, a storage folder of its own, and the archive's clips as the sqlite3
// and ffprobe tools read them.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/media/Flowgate/tests/child_env.h"
#include "tests/support/test_support.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "platform/com/com.h"

namespace rectest {

using namespace std::chrono_literals;

struct ClipRow {
  int channel = 0;
  int64_t id = 0, creation = 0, end = 0, info = 0;
  std::string group;
};

// Waits up to `bound` for `done`, checking every 50 ms.
// Set once, before any thread exists (a test environment's SetUp): audio of the
// graphs goes nowhere, and the programs the tests start go unchecked (child_env.h).
inline void PrepareProcessEnvironment() {
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  LeaveChildrenUnchecked();
}

// Paths and URLs of the tests are ASCII.
inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Every finished clip of the archive in `dir`, oldest first, as sqlite3 reads its index.
inline std::vector<ClipRow> ArchiveClips(const std::string& dir) {
  const std::string db = dir + "/master2.db";
  std::vector<ClipRow> out;
  for (const std::string& g : testsupport::SqliteRows(db, "SELECT start_time FROM binsgroupinfo ORDER BY start_time;")) {
    for (const std::string& r :
         testsupport::SqliteRows(db, "SELECT b.channel_id, c.id, c.creation_time, c.end_time, IFNULL(x.info, 0) FROM [clips" +
                                         g + "] c JOIN [bins" + g + "] b ON b.id = c.bid LEFT JOIN [clipsextrainfo" +
                                         g + "] x ON x.cid = c.id ORDER BY c.creation_time;")) {
      ClipRow c;
      long long id = 0, cr = 0, en = 0, info = 0;
      if (std::sscanf(r.c_str(), "%d,%lld,%lld,%lld,%lld", &c.channel, &id, &cr, &en, &info) != 5) continue;
      c.id = id, c.creation = cr, c.end = en, c.info = info, c.group = g;
      out.push_back(c);
    }
  }
  return out;
}
inline std::string ArchiveClipFile(const std::string& dir, const ClipRow& c) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llX.clp", static_cast<unsigned long long>(c.id));
  return dir + "/" + c.group + "/" + name;
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = std::make_unique<rtsptest::Peer>(std::vector<std::string>{"--preset", "h264-pcmu", "--max-seconds", "280"});
    ASSERT_TRUE(peer->ready()) << "the RTSP test peer did not start";
  }
  void TearDown() override {
    peer.reset();
  }

  std::u16string Storage() const { return Wide(dir); }
  std::string Db() const { return dir + "/master2.db"; }
  std::u16string Url() const { return Wide(peer->url()); }

  std::vector<std::string> Sql(const std::string& q) const { return testsupport::SqliteRows(Db(), q); }
  // Every finished clip of the archive, oldest first.
  std::vector<ClipRow> Clips() const { return ArchiveClips(dir); }
  std::string ClipFile(const ClipRow& c) const { return ArchiveClipFile(dir, c); }
  // The bytes of every clip file in the archive, finished (.clp) or still being written (.part).
  uintmax_t ClipBytes() const {
    uintmax_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != decltype(it)(); it.increment(ec))
      if (it->path().extension() == ".clp" || it->path().extension() == ".part") n += it->file_size(ec);
    return n;
  }
  // Waits until the open clip holds footage: a loaded machine can take seconds to deliver
  // the first key frame after the recording was switched on.
  bool FootageArrives(std::chrono::milliseconds bound) {
    const uintmax_t before = ClipBytes();
    return WaitFor([&] { return ClipBytes() > before; }, bound);
  }
  // Seconds of media ffprobe finds in a file (0 when it cannot read it).
  static double Duration(const std::string& file) { return testsupport::DurationSeconds(file); }
  static std::string VideoCodec(const std::string& file) {
    std::string out = testsupport::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "stream=codec_name", "-of", "csv=p=0", file})
                          .out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  testsupport::TempDir temp;
  const std::string dir = temp.path();
  std::unique_ptr<rtsptest::Peer> peer;
};

}  // namespace rectest
