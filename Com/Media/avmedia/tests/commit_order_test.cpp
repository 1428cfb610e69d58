// The order in which a clip enters the archive, seen from the system calls the archive
// makes (this program wraps fsync and rename): the clip's data on the disk, then its
// name, then its folder on the disk, and only then its index row, so that after a power
// cut no row points at data that never reached the disk.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "Com/Media/avmedia/tests/archive_fixture.h"
#include "common/recindex/recording_index.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"

namespace {

struct Call {
  std::string what;  // "fsync" or "rename"
  std::string path;  // fsync: the file or folder; rename: the new name
  std::string from;  // rename: the old name
  int64_t rows;      // clip rows another reader of the index saw at that moment
};

std::mutex gLock;
std::vector<Call> gCalls;
std::string gIndex;  // the index whose rows are counted, once the test set it

int64_t CommittedClipRows() {
  if (gIndex.empty()) return -1;
  CppSQLite3DB db;
  std::vector<int64_t> groups;
  try {
    db.open(text::Utf8ToUtf16(gIndex));
    db.setBusyTimeout(5000);
    for (auto q = db.execQuery(u"SELECT start_time FROM binsgroupinfo;"); !q.eof(); q.nextRow())
      groups.push_back(q.getInt64Field(0));
  } catch (const CppSQLite3Exception&) {
    return -1;
  }
  int64_t rows = 0;
  for (int64_t group : groups) {
    try {
      rows += db.execQuery(u"SELECT count(*) FROM [" + recindex::TableName(recindex::Table::Clips, group) + u"];")
                  .getInt64Field(0);
    } catch (const CppSQLite3Exception&) {
      // a group whose tables are not made yet holds no clip
    }
  }
  return rows;
}

std::string PathOf(int fd) {
  char link[64], path[PATH_MAX] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

}  // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_fsync(int fd) {
  Call c{"fsync", PathOf(fd), "", CommittedClipRows()};
  std::lock_guard<std::mutex> g(gLock);
  gCalls.push_back(c);
  return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  Call c{"rename", to ? to : "", from ? from : "", CommittedClipRows()};
  std::lock_guard<std::mutex> g(gLock);
  gCalls.push_back(c);
  return __real_rename(from, to);
}

TEST_F(ArchiveTest, AClipsDataAndNameReachTheDiskBeforeItsIndexRow) {
  std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 3.0);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(Open(0, 1000000, 0), S_OK);
  {
    std::lock_guard<std::mutex> g(gLock);
    gIndex = Db();
    gCalls.clear();
  }
  RecordFile(tk, mirel, file, false, WallMs());
  std::vector<Call> calls;
  {
    std::lock_guard<std::mutex> g(gLock);
    calls = gCalls;
    gIndex.clear();
  }
  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  auto clips = Clips(groups[0]);
  ASSERT_GE(clips.size(), 2u);
  const std::string folder = (Storage() / groups[0]).string();
  // Per clip: its .part synced, renamed to its clip name, the folder synced, all while
  // the index still holds only the clips before it.
  for (size_t i = 0; i < clips.size(); ++i) {
    const std::string name = ClipFile(clips[i]).string();
    auto renamed = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == "rename" && c.path == name; });
    ASSERT_NE(renamed, calls.end()) << name;
    EXPECT_EQ(renamed->rows, int64_t(i)) << "rows before " << name << " was renamed";
    auto synced = std::find_if(calls.begin(), renamed, [&](const Call& c) { return c.what == "fsync" && c.path == renamed->from; });
    EXPECT_NE(synced, renamed) << "the data of " << renamed->from << " synced before its rename";
    auto folderSync = std::find_if(renamed, calls.end(), [&](const Call& c) { return c.what == "fsync" && c.path == folder; });
    ASSERT_NE(folderSync, calls.end()) << "the folder synced after " << name;
    EXPECT_EQ(folderSync->rows, int64_t(i)) << "the row of " << name << " was written before its name was on the disk";
  }
}
