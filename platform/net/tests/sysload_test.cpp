// The load readers against fixed texts and against the tools people read the same figures with.
#include "platform/net/sysload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

namespace {

TEST(ProcessorLoad, ParsesTheAggregateLine) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t busy, total;
  } cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice: guest is not counted twice
      {"cpu  100 20 30 400 50 6 7 8 90 10\ncpu0 1 2 3 4\n", true, 171, 621},
      {"cpu  10 0 10 80\n", true, 20, 100},  // an old kernel: four fields, no iowait
      {"intr 1 2\ncpu  1 1 1 1 1 0 0 0\n", true, 3, 5},
      {"cpu0 1 2 3 4\n", false, 0, 0},  // only per-processor lines
      {"cpu  1 2\n", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    net::ProcessorLoad::Times t;
    EXPECT_EQ(net::ProcessorLoad::ParseStat(c.text, &t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t.busy, c.busy) << c.text;
      EXPECT_EQ(t.total, c.total) << c.text;
    }
  }
}

TEST(ProcessorLoad, FirstSampleHasNoValueLaterOnesArePercentages) {
  net::ProcessorLoad cpu;
  EXPECT_FALSE(cpu.Sample().has_value());
  // Burn a little processor time so that the counters move on.
  volatile uint64_t x = 0;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 2000000; ++i) x = x + static_cast<uint64_t>(i);
    usleep(5000);
  }
  std::optional<double> v = cpu.Sample();
  ASSERT_TRUE(v.has_value());
  EXPECT_GE(*v, 0.0);
  EXPECT_LE(*v, 100.0);
}

TEST(MemoryStatus, ParsesMeminfoAndMatchesTheKernel) {
  net::MemoryStatus m;
  ASSERT_TRUE(net::ParseMeminfo("MemTotal:       16303436 kB\nMemFree:  1 kB\nMemAvailable:   12000000 kB\n", &m));
  EXPECT_EQ(m.total_bytes, 16303436ull * 1024);
  EXPECT_EQ(m.available_bytes, 12000000ull * 1024);
  EXPECT_FALSE(net::ParseMeminfo("MemFree: 1 kB\n", &m));

  ASSERT_TRUE(net::ReadMemoryStatus(&m));
  unsigned long long kb = 0;
  ASSERT_EQ(std::sscanf(testsupport::RunProcess({"awk", "/^MemTotal:/ {print $2}", "/proc/meminfo"}).out.c_str(), "%llu", &kb), 1);
  EXPECT_EQ(m.total_bytes, kb * 1024);
  EXPECT_GT(m.available_bytes, 0u);
  EXPECT_LE(m.available_bytes, m.total_bytes);
}

TEST(VolumeSpace, MatchesDfAndMeasuresAFolderNotMadeYet) {
  testsupport::TempDir folder;
  const std::string& dir = folder.path();
  net::VolumeSpace v, later;
  ASSERT_TRUE(net::ReadVolumeSpace(dir, &v));
  // df -k: 1K-blocks and Available of the same volume.
  unsigned long long total_k = 0, avail_k = 0;
  const std::string df = testsupport::RunProcess({"df", "-k", "--output=size,avail", dir}).out;
  ASSERT_EQ(std::sscanf(df.substr(df.find('\n') + 1).c_str(), "%llu %llu", &total_k, &avail_k), 2) << df;
  EXPECT_EQ(v.total_bytes >> 10, total_k);
  // Free space moves while others write; a few MiB of slack.
  EXPECT_NEAR(static_cast<double>(v.free_to_caller_bytes >> 10), static_cast<double>(avail_k), 64 * 1024.0);

  ASSERT_TRUE(net::ReadVolumeSpace(dir + "/not/made/yet", &later));
  EXPECT_EQ(later.total_bytes, v.total_bytes);
  EXPECT_FALSE(net::ReadVolumeSpace("", &later));
}

}  // namespace
