// The text catalogue (res/strings.tsv): one row per text with its module, id, the three
// languages, where it is shown and, for a text the code names, its name (the constant
// trelo-strgen writes into the module's generated header of text ids). One reader serves the table generator, the
// picture generator (the words drawn into pictures) and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace catalogue {

struct Entry {
  std::string module;
  uint32_t id = 0;
  std::string text[3];  // English, Simplified Chinese, Traditional Chinese (UTF-8, unescaped)
  std::string where;
  std::string name;  // "kNetworkError"; empty for a text no code names
  int line = 0;
};

inline constexpr const char* kLanguageCodes[3] = {"en", "zh_CN", "zh_TW"};

// Reads the catalogue; false with the reason (file and line) when a row is malformed: a
// wrong column count, an id that is no number, a module and id given twice, an empty text,
// a name that is no C++ name of the form kName or that a module gives twice.
bool Load(const std::string& path, std::vector<Entry>* entries, std::string* why);

// The format specifiers of a text in order: "%s", "%d", "%02d", "%1", "%%" ...
std::vector<std::string> FormatSpecifiers(const std::string& text);

// Every problem a translator must mend: texts whose specifiers differ between languages.
std::vector<std::string> CheckFormats(const std::vector<Entry>& entries);

}  // namespace catalogue
