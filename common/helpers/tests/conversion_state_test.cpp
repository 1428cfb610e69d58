// The start-up's clean-up of loose clip files keeps an old index's recordings while they wait to be
// converted.
#include "common/helpers/conversion_state.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(LooseClipFiles, GoFromTheTopLevelOnlyAndStayWhileAConversionIsPending) {
  testsupport::TempDir dir;
  reg::ScopedTempRoot registry;
  const fs::path top = dir.path();
  auto make = [&] {
    std::ofstream(top / "0000000000000001.clp") << "x";
    std::ofstream(top / "notes.txt") << "x";
    fs::create_directories(top / "1600000000000000");
    std::ofstream(top / "1600000000000000" / "0000000000000002.clp") << "x";
    fs::create_directories(top / "folder.clp");
    fs::create_symlink(top / "notes.txt", top / "0000000000000003.clp");
  };
  make();
  std::ofstream(top / "master.db") << "old index";
  EXPECT_EQ(helpers::DeleteLooseClipFiles(top.string()), -1);
  EXPECT_TRUE(fs::exists(top / "0000000000000001.clp"));

  fs::remove(top / "master.db");
  ASSERT_EQ(helpers::WriteConvertStep(2), 0);  // the converter stopped between steps
  EXPECT_EQ(helpers::DeleteLooseClipFiles(top.string()), -1);
  EXPECT_TRUE(fs::exists(top / "0000000000000001.clp"));

  ASSERT_EQ(helpers::WriteConvertStep(0), 0);
  EXPECT_EQ(helpers::DeleteLooseClipFiles(top.string()), 1);
  EXPECT_FALSE(fs::exists(top / "0000000000000001.clp"));
  EXPECT_TRUE(fs::exists(top / "notes.txt"));
  EXPECT_TRUE(fs::exists(top / "1600000000000000" / "0000000000000002.clp")) << "week folders are the archive's";
  EXPECT_TRUE(fs::is_directory(top / "folder.clp"));
  EXPECT_TRUE(fs::is_symlink(top / "0000000000000003.clp"));
  EXPECT_EQ(helpers::DeleteLooseClipFiles((top / "missing").string()), 0);
}

}  // namespace
