// The page each layout showed last, stored as "ViewLayoutPageIndex".
#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/core/services/LayoutPageList.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/tests/storage_fixture.h"
#include "tests/support/test_support.h"
#include "platform/gui/text.h"

namespace {

using storage_test::Sqlite3;

// The base fixture supplies the database, whose path the tests use as dbPath to read it from
// outside.
class PageListTest : public storage_test::StorageTest {};

TEST_F(PageListTest, TheSavedTextIsByteForByteTheFixedFormAndPythonReadsIt) {
  CDbSqlite_SysEnv env;
  env.Load();
  LayoutPageList pages(&env);
  // The failed Load does no harm to the list: pages can still be set and saved afterwards.
  EXPECT_EQ(pages.Load(), LayoutPageList::kErrNotArray) << "the default [] has no element";
  ASSERT_EQ(pages.SetPageIndex(5, 2), S_OK);
  ASSERT_EQ(pages.SetPageIndex(13, 7), S_OK);
  ASSERT_EQ(pages.Save(), S_OK);

  // The text lists the twelve layouts 2 to 13 in order, with 0 for those not set. There is a space
  // after the comma inside an object but none between objects, and the comparison below is exact.
  const std::string expected =
      "[{\"LayoutId\":2, \"PageIndex\":0},{\"LayoutId\":3, \"PageIndex\":0},{\"LayoutId\":4, \"PageIndex\":0},"
      "{\"LayoutId\":5, \"PageIndex\":2},{\"LayoutId\":6, \"PageIndex\":0},{\"LayoutId\":7, \"PageIndex\":0},"
      "{\"LayoutId\":8, \"PageIndex\":0},{\"LayoutId\":9, \"PageIndex\":0},{\"LayoutId\":10, \"PageIndex\":0},"
      "{\"LayoutId\":11, \"PageIndex\":0},{\"LayoutId\":12, \"PageIndex\":0},{\"LayoutId\":13, \"PageIndex\":7}]";
  const std::string stored =
      Sqlite3(dbPath, "select Value from SysEnv where Name='ViewLayoutPageIndex';");
  // The sqlite3 tool ends its output with a newline that is not part of the value.
  EXPECT_EQ(stored, expected + "\n");
  // Save updates the loaded settings in memory as well as the database row.
  EXPECT_EQ(text::Utf16ToUtf8(env.viewLayoutPageIndex), expected);

  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "v.json", expected);
  // The list starts at layout 2, so index 3 is layout 5 with page 2, and index 11 is layout 13
  // with page 7.
  const auto py = testsupport::RunProcess(
      {testsupport::kPython, "-c",
       "import json,sys; v=json.loads(open(sys.argv[1]).read()); "
       "print(len(v), v[3]['LayoutId'], v[3]['PageIndex'], v[11]['PageIndex'])",
       dir / "v.json"});
  EXPECT_EQ(py.exit_code, 0);
  EXPECT_EQ(py.out, "12 5 2 7\n");
}

TEST_F(PageListTest, ParsingKeepsWhatIsInRangeAndSkipsTheRest) {
  // Parsing, reading and setting pages work without a settings object.
  LayoutPageList pages(nullptr);
  // This is a plain Win32 code and positive as an HRESULT, so FAILED() does not catch it; compare
  // the value.
  EXPECT_EQ(pages.Parse(nullptr), static_cast<HRESULT>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(pages.Parse(u"{}"), LayoutPageList::kErrNotArray);
  EXPECT_EQ(pages.Parse(u"not json"), LayoutPageList::kErrNotArray);
  // Layouts 1 and 14 are out of range, page -1 is negative and 17 is no object. Such elements are
  // skipped without failing the call, which leaves layout 4 with page 6.
  EXPECT_EQ(pages.Parse(u"[{\"LayoutId\": 1, \"PageIndex\": 3}, {\"LayoutId\": 5, \"PageIndex\": -1},"
                        u" {\"LayoutId\": 14, \"PageIndex\": 2}, {\"LayoutId\": 4, \"PageIndex\": 6}, 17]"),
            S_OK);
  for (int layout = 0; layout <= 14; ++layout)
    EXPECT_EQ(pages.GetPageIndex(layout), layout == 4 ? 6 : 0) << layout;
  EXPECT_EQ(pages.Parse(u"[{\"LayoutId\": 6, \"PageIndex\": 1}]"), S_OK);
  EXPECT_EQ(pages.GetPageIndex(4), 6) << "layouts not named keep their page";
  EXPECT_EQ(pages.GetPageIndex(6), 1);

  // Outside 2 to 13, setting fails with E_FAIL and reading gives page 0.
  EXPECT_EQ(pages.SetPageIndex(14, 2), E_FAIL);
  EXPECT_EQ(pages.SetPageIndex(1, 2), E_FAIL);
  EXPECT_EQ(pages.GetPageIndex(14), 0);
}

TEST_F(PageListTest, WhatWasSavedLoadsBack) {
  CDbSqlite_SysEnv env;
  env.Load();
  {
    LayoutPageList pages(&env);
    pages.SetPageIndex(2, 1);
    pages.SetPageIndex(10, 3);
    ASSERT_EQ(pages.Save(), S_OK);
  }
  // A new settings object has to read the database, so the pages below can come just from what
  // Save wrote.
  CDbSqlite_SysEnv again;
  again.Load();
  LayoutPageList pages(&again);
  EXPECT_EQ(pages.Load(), S_OK);
  EXPECT_EQ(pages.GetPageIndex(2), 1);
  EXPECT_EQ(pages.GetPageIndex(10), 3);
  EXPECT_EQ(pages.GetPageIndex(3), 0);
}

}  // namespace
