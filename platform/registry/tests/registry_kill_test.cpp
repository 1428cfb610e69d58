// A writer killed at a random moment, again and again: the hive it leaves always loads. Its own
// program and label: the kills land inside a write only at the plain build's speed, so the plain
// tree runs it, not the address-sanitizer one, which runs the registry's other tests.
#include <dirent.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

class RegistryTest : public ::testing::Test {
 protected:
  reg::ScopedTempRoot root_;
  std::string HiveFile() const { return root_.path() + "/HKEY_CURRENT_USER.json"; }
};

bool HiveLoads(const std::string& path, size_t* values) {
  std::ifstream in(path);
  if (!in) return true;  // no hive yet is a valid state
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  Json::Value v;
  std::string errs;
  if (!r->parse(data.data(), data.data() + data.size(), &v, &errs)) return false;
  if (!v["root"].isObject()) return false;
  *values = v["root"]["k"]["W"]["v"].size();
  return true;
}

// A writer killed with SIGKILL at any moment leaves a hive that loads.
TEST_F(RegistryTest, KillNineMidWriteNeverBreaksTheHive) {
  auto k = reg::Key::Create(HKEY_CURRENT_USER, "W");
  ASSERT_TRUE(k);
  // A hive of some size makes every write take long enough for kills to land inside it.
  std::string filler(256, 'x');
  for (int i = 0; i < 100; ++i) ASSERT_EQ(k->SetString("f" + std::to_string(i), filler), 0);

  std::mt19937 rng(12345);
  int mid_write = 0;
  size_t last_values = 0;
#ifdef __SANITIZE_ADDRESS__
  constexpr int kIterations = 50;  // the sanitizer build checks the same path, more slowly
#else
  constexpr int kIterations = 200;
#endif
  for (int iter = 0; iter < kIterations; ++iter) {
    // Spawned, not forked: no copy of this (possibly sanitizer-sized) process per iteration.
    testsupport::ChildProcess writer({WRITER_PATH, std::to_string(iter)});
    ASSERT_EQ(writer.ReadLine(30s), "r") << "iteration " << iter;
    usleep(std::uniform_int_distribution<int>(0, 4000)(rng));
    writer.Kill();
    DIR* d = opendir(root_.path().c_str());
    while (dirent* e = readdir(d)) mid_write += std::string(e->d_name).find(".tmp.") != std::string::npos;
    closedir(d);
    size_t values = 0;
    ASSERT_TRUE(HiveLoads(HiveFile(), &values)) << "iteration " << iter;
    ASSERT_GE(values, last_values) << "iteration " << iter;
    last_values = values;
  }
  // The library itself still reads and writes it.
  EXPECT_EQ(reg::Key::Open(HKEY_CURRENT_USER, "W")->GetString("f99"), filler);
  EXPECT_EQ(k->SetDword("after", 1), 0);
  RecordProperty("kills_inside_a_write", mid_write);
  std::printf("kills inside a write: %d of %d\n", mid_write, kIterations);
#ifndef __SANITIZE_ADDRESS__
  EXPECT_GT(mid_write, 0) << "no kill landed inside a write";
#endif
}

}  // namespace
