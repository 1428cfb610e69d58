// UTF-8 <-> UTF-16 conversions: the one helper each way. What the client once
// called the thread's ANSI code page is UTF-8 here; and the characters that show nothing. No Qt
// needed.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Invalid input (stray surrogates, bad UTF-8) becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::string Utf16ToUtf8(const char16_t* nul_terminated);

// Length of a NUL-terminated UTF-16 text, at most `max` units.
size_t U16Length(const char16_t* s, size_t max = static_cast<size_t>(-1));

// The number of UTF-16 units of `s` that fit in `units`, never ending between a
// high and a low surrogate.
size_t U16CutPoint(std::u16string_view s, size_t units);

// Copies `src` into a fixed field of `capacity` units (terminator included),
// cutting at a surrogate boundary; the field is always terminated and zero-filled.
void CopyToField(char16_t* field, size_t capacity, std::u16string_view src);
inline void CopyToField(char16_t* field, size_t capacity, std::string_view utf8) {
  CopyToField(field, capacity, Utf8ToUtf16(utf8));
}
template <size_t N>
void CopyToField(char16_t (&field)[N], std::u16string_view src) {
  CopyToField(field, N, src);
}

// The longest prefix of a UTF-8 text that fits in `bytes` without splitting a character.
std::string_view Utf8Cut(std::string_view s, size_t bytes);

// A character that shows nothing or controls the text around it: a control, a format character
// (U+200B, U+202E and their kin), a line or paragraph separator, a surrogate (Unicode's tables).
bool IsInvisibleChar(char32_t c);
// A character Unicode shows as nothing where it is not understood (Default_Ignorable_Code_Point:
// U+3164 and the other Hangul fillers, variation selectors, the combining grapheme joiner).
bool IsIgnorableChar(char32_t c);

}  // namespace text
