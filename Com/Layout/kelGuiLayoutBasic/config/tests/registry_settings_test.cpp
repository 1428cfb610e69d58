// The per-user values the watchdog shares with the program, in a registry of the test's own.
#include <gtest/gtest.h>

#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"

namespace {

// Takes one CRegSettings through unopened, missing, mistyped, stored and cleared values, checking
// result code and output together, then checks its writes through a second handle on the same key.
// The steps share one registry root and build on each other, so their order matters.
TEST(RegistrySettings, AValueMissingOrOfAnotherTypeReadsAsItsPreset) {
  reg::ScopedTempRoot root;
  CRegSettings values;
  int32_t v = 7;
  EXPECT_NE(values.GetAutoLoginUserDbIndex(&v), 0) << "no key opened";
  EXPECT_EQ(v, -1);
  ASSERT_EQ(values.Open(nullptr), 1);
  auto key = reg::Key::Open(HKEY_CURRENT_USER, "SOFTWARE\\Corvane\\Trelo\\Trelo-Lite");
  ASSERT_TRUE(key) << "opening makes the key";

  // Rows are cumulative: the number replaces the text left by the row before. A stored 0 reads as
  // 0 with result 0, unlike the preset -1 with 13.
  struct Case {
    const char* what;
    std::function<void()> store;
    LONG result;
    int32_t read;
  } const cases[] = {
      {"missing", [] {}, 13, -1},
      {"a text", [&] { key->SetString("AutoLoginUserDbIndex", "5"); }, 13, -1},
      {"a number", [&] { values.SetAutoLoginUserDbIndex(5); }, 0, 5},
      {"cleared", [&] { values.SetAutoLoginUserDbIndex(0); }, 0, 0},
  };
  for (const Case& c : cases) {
    c.store();
    // 99 matches no expected value, so a getter that leaves its output untouched fails.
    v = 99;
    EXPECT_EQ(values.GetAutoLoginUserDbIndex(&v), c.result) << c.what;
    EXPECT_EQ(v, c.read) << c.what;
  }
  // The preset here is 0, so only the result tells a missing value from a stored 0.
  EXPECT_EQ(values.GetHideSysToolbarConfigBtns(&v), 13);
  EXPECT_EQ(v, 0);
  key->SetDword("HideSysToolbarConfigBtns", 1);
  EXPECT_EQ(values.GetHideSysToolbarConfigBtns(&v), 0);
  EXPECT_EQ(v, 1);

  EXPECT_EQ(values.SetLoginUserDbIndex(3), 0);
  EXPECT_EQ(key->GetDword("LoginUserDbIndex"), 3u);
  EXPECT_EQ(values.SetRecordingPath(u"/srv/錄影"), 0);
  EXPECT_EQ(values.SetRecordingPath(nullptr), 0);
  EXPECT_EQ(key->GetString("RecordingPath"), "/srv/錄影") << "a null path writes nothing";

  ASSERT_EQ(values.Open(u"Second"), 1);
  EXPECT_EQ(values.KeyPath(), u"SOFTWARE\\Corvane\\Trelo\\Second");
  // The 0 stored under Trelo-Lite must not show through after reopening.
  EXPECT_EQ(values.GetAutoLoginUserDbIndex(&v), 13) << "a key of its own";
}

}  // namespace
