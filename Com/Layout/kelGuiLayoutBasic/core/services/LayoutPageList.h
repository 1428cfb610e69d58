// The page of every live-view layout that was shown last, kept across runs in the
// setting "ViewLayoutPageIndex": a JSON array of {"LayoutId": int, "PageIndex": int}
// for the layouts 2 to 13.
//
//   LayoutPageList pages(&sysEnv);   // the settings object it reads and writes
//   pages.Load();                    // from sysEnv.viewLayoutPageIndex
//   pages.SetPageIndex(5, 2);
//   pages.Save();                    // one row, written in one statement
//
// The saved text is always twelve objects in ascending layout order, exactly
// "[{\"LayoutId\":2, \"PageIndex\":0},{\"LayoutId\":3, ...}]" (a blank after the
// comma inside each object, none between objects): other readers of the setting
// compare it as text.
#pragma once
#include <cstdint>
#include <string>

#include "platform/com/com.h"

class CDbSqlite_SysEnv;

class LayoutPageList {
 public:
  static constexpr int32_t kFirstLayout = 2;
  static constexpr int32_t kLastLayout = 13;
  static constexpr HRESULT kErrNotArray = 11;
  static constexpr HRESULT kErrNotText = 14;

  explicit LayoutPageList(CDbSqlite_SysEnv* settings);

  // Parses the setting's text as it is in memory.
  HRESULT Load();
  // 87 for null, 11 when not a JSON array with an element, else 0. Elements with a
  // layout outside 2..13 or a negative page are skipped; layouts not named keep
  // their page.
  HRESULT Parse(const char16_t* text);
  // Stores the formatted list as "ViewLayoutPageIndex"; 0, or E_FAIL.
  HRESULT Save();
  // The text Save writes.
  std::u16string Format() const;

  int32_t GetPageIndex(int32_t layout) const;
  // 0 for layouts 2..13, else E_FAIL and nothing changes.
  HRESULT SetPageIndex(int32_t layout, int32_t page);

 private:
  struct Entry {
    int32_t layout = 0;
    int32_t page = 0;
  };
  CDbSqlite_SysEnv* settings_;
  std::u16string text_;
  Entry entries_[kLastLayout + 1];
};
