// Whether an old recording index waits to be converted: its files in the recording folder or the
// converter's stored step say so.
#include "common/helpers/conversion_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(ConversionPending, FollowsTheOldIndexFilesAndTheStoredStep) {
  testsupport::TempDir dir;
  reg::ScopedTempRoot registry;
  const fs::path top = dir.path();
  struct Case {
    const char* file;  // in the recording folder
    bool asFolder;     // a folder of that name, not a file
    uint32_t step;
    bool pending;
  } cases[] = {
      {nullptr, false, 0, false},
      {"master.db", false, 0, true},
      {"masterTemp.db", false, 0, true},
      {"masterConverted.db", false, 0, false},  // finished, waiting to be merged
      {"master.db", true, 0, false},            // not a file
      {nullptr, false, 1, true},
      {nullptr, false, 3, true},
      {nullptr, false, 4, false},
  };
  for (const Case& c : cases) {
    if (c.file && c.asFolder) fs::create_directories(top / c.file);
    else if (c.file) std::ofstream(top / c.file) << "x";
    ASSERT_EQ(helpers::WriteConvertStep(c.step), 0);
    EXPECT_EQ(helpers::ConversionPending(top.string()), c.pending) << (c.file ? c.file : "no file") << " step " << c.step;
    if (c.file) fs::remove_all(top / c.file);
  }
  EXPECT_FALSE(helpers::ConversionPending(""));
}

}  // namespace
