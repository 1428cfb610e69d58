#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "NSISToolsPlugin/PeStrings.h"
#include "NSISToolsPlugin/tests/plugin.h"
#include "platform/gui/text.h"
#include "tests/support/test_support.h"

namespace {

const char* const kFixtures[] = {"strings_i686.exe", "strings_x86_64.exe"};

std::string Fixture(const char* name) { return std::string(getenv("INSTALLER_FIXTURES")) + "/" + name; }

std::vector<uint8_t> Bytes(const std::string& path) {
  std::string s = testsupport::ReadFile(path);
  return {s.begin(), s.end()};
}

// One string-table block as wrestool lists it.
struct Block {
  int name, language;
};

std::vector<Block> WrestoolBlocks(const std::string& file) {
  auto r = testsupport::RunProcess({"wrestool", "-l", "-t", "6", file});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Block> blocks;
  std::regex line(R"(--name=(\d+) --language=(\d+) \[type=string)");
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line))
      blocks.push_back({std::stoi(m[1]), std::stoi(m[2])});
  }
  return blocks;
}

// The sixteen strings of a block, decoded from wrestool's raw bytes.
std::vector<std::u16string> WrestoolStrings(const std::string& file, const Block& b) {
  auto r = testsupport::RunProcess({"wrestool", "-x", "--raw", "-t", "6", "-n", std::to_string(b.name), "-L",
                                    std::to_string(b.language), file});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::u16string> strings;
  size_t at = 0;
  auto u16 = [&](size_t i) { return static_cast<char16_t>(uint8_t(r.out[i]) | uint8_t(r.out[i + 1]) << 8); };
  for (int i = 0; i < 16 && at + 2 <= r.out.size(); ++i) {
    size_t n = u16(at);
    at += 2;
    std::u16string s;
    for (size_t k = 0; k < n; ++k) s += u16(at + 2 * k);
    at += 2 * n;
    strings.push_back(s);
  }
  EXPECT_EQ(strings.size(), 16u);
  return strings;
}

TEST(PeStrings, EveryStringEqualsWrestool) {
  if (!testsupport::OnPath("wrestool")) GTEST_SKIP() << "wrestool (icoutils) missing";
  for (const char* name : kFixtures) {
    std::string file = Fixture(name);
    std::vector<uint8_t> image = Bytes(file);
    auto blocks = WrestoolBlocks(file);
    ASSERT_EQ(blocks.size(), 5u) << name;  // blocks 1, 2 and 7 in English, 1 and 2 in Chinese
    for (const Block& b : blocks) {
      auto expected = WrestoolStrings(file, b);
      for (uint32_t i = 0; i < expected.size(); ++i) {
        uint32_t id = (b.name - 1) * 16 + i;
        auto got = pe::FindString(image, id, static_cast<uint16_t>(b.language));
        if (expected[i].empty())
          EXPECT_FALSE(got) << name << " id " << id;
        else
          EXPECT_EQ(got.value_or(u"<none>"), expected[i]) << name << " id " << id << " lang " << b.language;
      }
    }
  }
}

TEST(PeStrings, ThroughTheExport) {
  installer_test::Plugin plugin;
  ASSERT_TRUE(plugin.loaded());
  struct Case {
    std::string language, id;
    int string_size;
    std::string expected;
  };
  const std::string hundred =
      "Hundred and a string long enough to be cut by a small installer string size, well past sixty-four bytes";
  const Case cases[] = {
      {"1033", "17", 1024, "Seventeen"},       // string 1 of block 2
      {"0x409", "0x11", 1024, "Seventeen"},    // the same by hexadecimal
      {"04004", "021", 1024, "十七 – 摄像机"},  // 2052 and 17 in octal
      {"2052", "1", 1024, "一"},
      {"1041", "3", 1024, "Three"},            // Japanese missing: the block's first language
      {"2052", "3", 1024, "0"},                // the Chinese block has no string 3
      {"1033", "2", 1024, "0"},                // an empty slot
      {"1033", "40", 1024, "0"},               // no block 3
      {"1033", "100", 64, hundred.substr(0, 63)},
      {"1033", "-5", 1024, "0"},
  };
  testsupport::TempDir dir;
  for (const char* name : kFixtures) {
    // A short path, so that a small string size still holds it.
    std::string file = dir / "s.exe";
    testsupport::WriteFile(file, testsupport::ReadFile(Fixture(name)));
    ASSERT_LT(file.size(), 60u);
    for (const Case& c : cases) {
      auto left = plugin.Call("LoadStringFromEXE", {c.language, c.id, file}, c.string_size);
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0], c.expected) << name << " id " << c.id << " lang " << c.language;
    }
  }
  testsupport::WriteFile(dir / "text.exe", "MZ not really a program");
  for (std::string path : {dir / "missing.exe", dir / "text.exe", dir.path()})
    EXPECT_EQ(plugin.Call("LoadStringFromEXE", {"1033", "1", path}), std::vector<std::string>{"0"}) << path;
}

// The last byte each string needs: below it the answer is "0", from it on the string.
TEST(PeStrings, TruncatedFilesGiveNothingUntilTheStringIsWhole) {
  if (!testsupport::OnPath("wrestool")) GTEST_SKIP() << "wrestool (icoutils) missing";
  installer_test::Plugin plugin;
  ASSERT_TRUE(plugin.loaded());
  testsupport::TempDir dir;
  for (const char* name : kFixtures) {
    std::string file = Fixture(name);
    std::vector<uint8_t> image = Bytes(file);
    // wrestool gives the block's bytes; where they sit in the file says where it ends.
    auto raw = testsupport::RunProcess({"wrestool", "-x", "--raw", "-t", "6", "-n", "2", "-L", "1033", file}).out;
    ASSERT_EQ(raw.size(), 50u) << name;
    auto at = std::search(image.begin(), image.end(), raw.begin(), raw.end());
    ASSERT_NE(at, image.end()) << name;
    size_t whole = static_cast<size_t>(at - image.begin()) + raw.size();
    // Every length, from memory: each copy is exactly as long as the cut, so a read past it is
    // an ASan error.
    for (size_t cut = 0; cut < image.size(); ++cut) {
      std::vector<uint8_t> part(image.begin(), image.begin() + static_cast<long>(cut));
      auto got = pe::FindString(part, 17, 1033);
      if (cut < whole)
        EXPECT_FALSE(got) << name << " cut " << cut;
      else
        EXPECT_EQ(got.value_or(u""), u"Seventeen") << name << " cut " << cut;
    }
    // Every 512 bytes through the export, as files.
    for (size_t cut = 0; cut < image.size(); cut += 512) {
      std::string path = dir / (std::string(name) + ".cut");
      testsupport::WriteFile(path, std::string(image.begin(), image.begin() + static_cast<long>(cut)));
      auto left = plugin.Call("LoadStringFromEXE", {"1033", "17", path});
      EXPECT_EQ(left, std::vector<std::string>{cut < whole ? "0" : "Seventeen"}) << name << " cut " << cut;
    }
  }
}

TEST(PeStrings, GarbledBytesNeverReadOutsideTheFile) {
  for (const char* name : kFixtures) {
    std::vector<uint8_t> image = Bytes(Fixture(name));
    size_t changed_answers = 0;
    for (size_t at = 0; at < image.size(); ++at) {
      for (uint8_t v : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t(image[at] ^ 0x01)}) {
        std::vector<uint8_t> bad = image;
        bad[at] = v;
        for (uint32_t id : {1u, 17u, 100u}) {
          auto got = pe::FindString(bad, id, 1033);
          if (got && id == 17 && *got != u"Seventeen") ++changed_answers;
        }
      }
    }
    // Flipped text bytes change a string; that is fine. What matters is that ASan saw nothing.
    EXPECT_LT(changed_answers, image.size()) << name;
  }
}

// A program file cut short and made whole again by another thread while it is read, a thousand
// times: each read gives the string or nothing, and never a signal (a mapped file that shrinks
// under its reader ends the process with SIGBUS).
TEST(PeStrings, AFileCutShortWhileItIsReadGivesTheStringOrNothing) {
  testsupport::TempDir dir;
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> image = Bytes(Fixture(name));
    const std::string path = dir / name;
    testsupport::WriteFile(path, std::string(image.begin(), image.end()));
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      for (size_t i = 0; !stop; ++i) {
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(i * 997 % image.size())), 0);
        ASSERT_EQ(::pwrite(fd, image.data(), image.size(), 0), static_cast<ssize_t>(image.size()));
      }
      ::close(fd);
    });
    int strings = 0, nothing = 0;
    for (int i = 0; i < 1000; ++i) {
      const auto got = pe::LoadString(path, 17, 1033);
      if (!got) {
        ++nothing;
        continue;
      }
      // A read that meets the writer mid-write sees the bytes it has not copied yet as zeros:
      // the file held them at that moment. What it must never do is read past the file's end
      // or its buffer (a signal, or the address sanitizer's report).
      const std::u16string whole = u"Seventeen";
      bool fromTheFile = got->size() <= whole.size();
      for (size_t k = 0; fromTheFile && k < got->size(); ++k) fromTheFile = (*got)[k] == whole[k] || (*got)[k] == 0;
      EXPECT_TRUE(fromTheFile) << "read " << i;
      ++strings;
    }
    stop = true;
    cutter.join();
    std::printf("%s: %d reads gave the string, %d nothing\n", name, strings, nothing);
  }
}

}  // namespace
