// String tables: texts by number in English, Simplified and Traditional Chinese,
// compiled in. Each module registers its own table at load time:
//
//   static const gui::StringEntry kHostStrings[] = {
//     {130, "Cannot Open Project file.", "无法打开项目文件。", "無法開啟專案檔案。"},
//   };
//   static gui::StringTableRegistrar reg(kHostStrings);
//   gui::SetUiLanguage(2052);  QString t = gui::LoadString(130);
#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>

namespace gui {

inline constexpr uint32_t kLangEnglish = 1033;
inline constexpr uint32_t kLangSimplifiedChinese = 2052;
inline constexpr uint32_t kLangTraditionalChinese = 1028;

struct StringEntry {
  uint32_t id;
  const char* english;  // UTF-8
  const char* simplified_chinese;
  const char* traditional_chinese;
};

void RegisterStrings(const StringEntry* entries, size_t count);

struct StringTableRegistrar {
  template <size_t N>
  explicit StringTableRegistrar(const StringEntry (&entries)[N]) {
    RegisterStrings(entries, N);
  }
};

// The user's language from the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): zh_CN/zh_SG → 2052,
// zh_TW/zh_HK/zh_MO → 1028, anything else English.
uint32_t UserDefaultLanguage();
// 0 or an unknown identifier selects the user's language.
void SetUiLanguage(uint32_t lcid);
uint32_t UiLanguage();

// The text in the current language; English when that language lacks it; empty when unknown.
QString LoadString(uint32_t id);
QString LoadString(uint32_t id, uint32_t lcid);

}  // namespace gui
