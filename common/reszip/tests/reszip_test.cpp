// Unpacking archives built by Info-ZIP zip and Python's zipfile into a folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/reszip/ResZip.h"
#include "tests/support/test_support.h"

extern const reszip::EmbeddedZip kTestArchive;

// The library is linked into this program, so these definitions stand in for the C
// library's: the tests see which writes wait for the disk and in which order files
// reach their names.
namespace {
std::atomic<int> g_disk_waits{0};
std::mutex g_renamed_mutex;
std::vector<std::string> g_renamed;

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
  ++g_disk_waits;
  static const auto real = Next<int (*)(int)>("fsync");
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  ++g_disk_waits;
  static const auto real = Next<int (*)(int)>("fdatasync");
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  {
    std::lock_guard<std::mutex> lock(g_renamed_mutex);
    g_renamed.emplace_back(to);
  }
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;

// Builds an archive with Python's zipfile, which writes any entry name it is given.
std::string MakeZip(const TempDir& dir, const std::string& entries_literal) {
  const std::string path = dir / "made.zip";
  const char* script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for name, data in eval(sys.argv[2]):\n"
      "        z.writestr(name, data)\n";
  EXPECT_EQ(RunProcess({testsupport::kPython, "-c", script, path, entries_literal}).exit_code, 0);
  return path;
}

TEST(ResZip, EmbeddedArchiveUnpacksLikeUnzip) {
  TempDir dir;
  const std::string folder = dir / "comp/0.6.2.1";
  std::string description;
  ASSERT_TRUE(reszip::ExtractFltInfo(kTestArchive, folder, &description));
  EXPECT_EQ(description, folder + "/FltInfo.json");
  // The compiled-in bytes are the build's archive, and unpacking matches unzip's reading of it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kTestArchive.data), kTestArchive.size),
            ReadFile(TEST_ARCHIVE_PATH));
  EXPECT_EQ(ReadFile(description), RunProcess({"unzip", "-p", TEST_ARCHIVE_PATH, "FltInfo.json"}).out);
  EXPECT_EQ(ReadFile(folder + "/pkg/img/a.txt"), RunProcess({"unzip", "-p", TEST_ARCHIVE_PATH, "pkg/img/a.txt"}).out);
  EXPECT_FALSE(FileExists(folder + "/res.zip"));
}

TEST(ResZip, ExistingDescriptionIsKeptAndNothingWritten) {
  TempDir dir;
  testsupport::WriteFile(dir / "FltInfo.json", "{\"mine\": 1}");
  ASSERT_TRUE(reszip::ExtractFltInfo(kTestArchive, dir.path(), nullptr));
  EXPECT_EQ(ReadFile(dir / "FltInfo.json"), "{\"mine\": 1}");
  EXPECT_FALSE(FileExists(dir / "res.zip"));
  EXPECT_FALSE(FileExists(dir / "pkg"));
}

TEST(ResZip, TruncatedResZipLeftByACrashIsReplaced) {
  TempDir dir;
  const std::string whole(reinterpret_cast<const char*>(kTestArchive.data), kTestArchive.size);
  testsupport::WriteFile(dir / "res.zip", whole.substr(0, whole.size() / 2));
  ASSERT_TRUE(reszip::ExtractFltInfo(kTestArchive, dir.path(), nullptr));
  EXPECT_EQ(ReadFile(dir / "FltInfo.json"), RunProcess({"unzip", "-p", TEST_ARCHIVE_PATH, "FltInfo.json"}).out);
  EXPECT_FALSE(FileExists(dir / "res.zip"));
}

// What a power loss may leave of a description unpacked without waiting for the disk.
TEST(ResZip, DamagedDescriptionIsUnpackedAgain) {
  const std::string packed = RunProcess({"unzip", "-p", TEST_ARCHIVE_PATH, "FltInfo.json"}).out;
  ASSERT_GT(packed.size(), 4u);
  const struct {
    const char* what;
    std::string on_disk;
  } cases[] = {
      {"empty", ""},
      {"zero-filled", std::string(packed.size(), '\0')},
      {"cut short", packed.substr(0, packed.size() / 2)},
      {"tail of zeros", packed.substr(0, packed.size() / 2) + std::string(packed.size() - packed.size() / 2, '\0')},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testsupport::WriteFile(dir / "FltInfo.json", c.on_disk);
    EXPECT_FALSE(reszip::DescriptionIsWhole(dir / "FltInfo.json")) << c.what;
    ASSERT_TRUE(reszip::ExtractFltInfo(kTestArchive, dir.path(), nullptr)) << c.what;
    EXPECT_EQ(ReadFile(dir / "FltInfo.json"), packed) << c.what;
    EXPECT_EQ(ReadFile(dir / "pkg/img/a.txt"), RunProcess({"unzip", "-p", TEST_ARCHIVE_PATH, "pkg/img/a.txt"}).out);
    EXPECT_TRUE(reszip::DescriptionIsWhole(dir / "FltInfo.json")) << c.what;
  }
  TempDir dir;
  EXPECT_FALSE(reszip::DescriptionIsWhole(dir / "missing.json"));
}

// Anything else in the description's place is not what an unpack left: the folder is not
// unpacked again, and a broken one still fails the start that reads it.
TEST(ResZip, ADescriptionNoUnpackLeftIsKept) {
  const std::string packed = RunProcess({"unzip", "-p", TEST_ARCHIVE_PATH, "FltInfo.json"}).out;
  const struct {
    const char* what;
    std::string on_disk;
  } cases[] = {
      {"not an object", "[1, 2]"},
      {"not JSON", "{ not json"},
      {"another first part", packed.substr(1, packed.size() / 2)},
      {"whole, then spaces past the size read", packed + std::string(2u << 20, ' ')},
      {"whole, then zeros past the packed size", packed + std::string(16, '\0')},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testsupport::WriteFile(dir / "FltInfo.json", c.on_disk);
    ASSERT_TRUE(reszip::ExtractFltInfo(kTestArchive, dir.path(), nullptr)) << c.what;
    EXPECT_EQ(ReadFile(dir / "FltInfo.json"), c.on_disk) << c.what;
    EXPECT_FALSE(FileExists(dir / "pkg/img/a.txt")) << c.what;
    EXPECT_FALSE(FileExists(dir / "res.zip")) << c.what;
  }
}

// The start of the program unpacks on the GUI thread: it must not wait for a busy disk.
// The description, which marks the folder as unpacked, reaches its name last.
TEST(ResZip, UnpackingWaitsForNoDiskAndNamesTheDescriptionLast) {
  TempDir dir;
  const std::string zip = MakeZip(dir, "[('FltInfo.json', '{}'), ('b.txt', 'x'), ('sub/c.txt', 'y')]");
  g_disk_waits = 0;
  {
    std::lock_guard<std::mutex> lock(g_renamed_mutex);
    g_renamed.clear();
  }
  EXPECT_TRUE(reszip::UnzipInto(zip, dir / "out"));
  ASSERT_TRUE(reszip::ExtractFltInfo(kTestArchive, dir / "comp", nullptr));
  EXPECT_EQ(g_disk_waits.load(), 0);
  {
    std::lock_guard<std::mutex> lock(g_renamed_mutex);
    ASSERT_GE(g_renamed.size(), 4u);
    EXPECT_EQ(g_renamed[0], dir / "out/b.txt");
    EXPECT_EQ(g_renamed[1], dir / "out/sub/c.txt");
    EXPECT_EQ(g_renamed[2], dir / "out/FltInfo.json");
    EXPECT_EQ(g_renamed.back(), dir / "comp/FltInfo.json");
  }
  EXPECT_EQ(ReadFile(dir / "out/FltInfo.json"), "{}");
  // A write that must survive a crash still waits for the disk.
  ASSERT_TRUE(reszip::WriteFileAtomically(dir / "kept", "k", 1));
  EXPECT_GE(g_disk_waits.load(), 1);
}

TEST(ResZip, EntriesLeavingTheFolderAreRefused) {
  TempDir dir;
  const std::string zip = MakeZip(dir,
      "[('../evil', 'x'), ('/tmp/abs-evil-spine', 'x'), ('a/../../evil2', 'x'), ('sub/', ''),"
      " ('sub/deep/ok.txt', 'fine'), ('FltInfo.json', '{}')]");
  const std::string folder = dir / "inner/folder";
  EXPECT_FALSE(reszip::UnzipInto(zip, folder));  // something was refused
  EXPECT_FALSE(FileExists(dir / "inner/evil"));
  EXPECT_FALSE(FileExists(dir / "evil"));
  EXPECT_FALSE(FileExists(dir / "evil2"));
  EXPECT_FALSE(FileExists(dir / "inner/evil2"));
  EXPECT_FALSE(FileExists("/tmp/abs-evil-spine"));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/sub"));
  EXPECT_EQ(ReadFile(folder + "/sub/deep/ok.txt"), "fine");
  EXPECT_EQ(ReadFile(folder + "/FltInfo.json"), "{}");
  // Only what the archive holds is in the folder (no temporary files left).
  size_t count = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir / "inner")) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 5u);  // folder, sub, sub/deep, ok.txt, FltInfo.json
}

TEST(ResZip, DamagedEntryLeavesNoFile) {
  TempDir dir;
  const std::string zip = MakeZip(dir, "[('FltInfo.json', '" + std::string(2000, 'q') + "')]");
  // Flip a byte of the compressed data (after the 30-byte local header and the 12-byte name).
  std::string bytes = ReadFile(zip);
  bytes[30 + 12 + 2] ^= 0x55;
  testsupport::WriteFile(zip, bytes);
  EXPECT_FALSE(reszip::UnzipInto(zip, dir / "out"));
  EXPECT_FALSE(FileExists(dir / "out/FltInfo.json"));
  EXPECT_FALSE(reszip::UnzipInto(dir / "missing.zip", dir / "out2"));
}

TEST(ResZip, EntryNames) {
  struct {
    const char* name;
    bool safe;
  } cases[] = {{"FltInfo.json", true}, {"a/b/c.png", true}, {"dir/", true},  {"", false},
               {"../x", false},       {"a/../b", false},  {"/etc/x", false}, {"\\x", false},
               {"C:x", false},        {"a..b", false}};
  for (auto& c : cases) EXPECT_EQ(reszip::IsSafeEntryName(c.name), c.safe) << c.name;
}

TEST(ResZip, AtomicWriteReplacesWholeFile) {
  TempDir dir;
  ASSERT_TRUE(reszip::WriteFileAtomically(dir / "f", "first-long-content", 18));
  ASSERT_TRUE(reszip::WriteFileAtomically(dir / "f", "2nd", 3));
  EXPECT_EQ(ReadFile(dir / "f"), "2nd");
  EXPECT_FALSE(reszip::WriteFileAtomically(dir / "no/such/folder/f", "x", 1));
}

}  // namespace
