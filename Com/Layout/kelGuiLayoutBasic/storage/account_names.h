// What an operator account's name may be, and when two names are one to an operator reading
// them. The account editor refuses a name by these rules, the login window takes a name by
// them, and a restored settings file is refused when none of its administrators' names is one
// the login window takes.
//
//   if (!storage::LoginTakesName(typed)) ...                       // the login window's own rule
//   if (storage::AccountNameSkeleton(a) == storage::AccountNameSkeleton(b)) ... // they look alike
//
// Plain functions on UTF-16 text (ICU's tables); any thread.
#pragma once
#include <string>
#include <string_view>

namespace storage {

// The longest name the login window and the account editor take, in UTF-16 units.
inline constexpr int kMaxUserNameChars = 22;

// The first character of a name that shows nothing or controls the text around it (a control,
// a format character such as U+200B or U+202E, a line or paragraph separator, half a surrogate
// pair); 0 when none. The login window takes no name with one.
char16_t FirstInvisibleChar(std::u16string_view name);

// FirstInvisibleChar's characters, and those a reader still cannot see in a name: characters
// that are ignored when shown (the Hangul fillers such as U+3164, variation selectors), and a
// mark that hides in the letter it stands on (U+0307 over an "i"). 0 when none.
char16_t FirstHiddenChar(std::u16string_view name);

// Whether the login window takes the name as typed: not empty, at most kMaxUserNameChars, and
// no character of FirstInvisibleChar.
bool LoginTakesName(std::u16string_view name);

// The form two names are compared in: without the blanks around it, compatibility-normalised
// (NFKC: "admin" in full-width letters is "admin") and case-folded.
std::u16string AccountNameKey(std::u16string_view name);

// What the name looks like: the confusable skeleton (Unicode TS #39) of its key. Cyrillic "а",
// "і" and the dotless "ı" give the skeleton of the Latin letters they look like, so "аdmin" and
// "admin" have one skeleton. Empty when ICU cannot make it (never for a valid name).
std::u16string AccountNameSkeleton(std::u16string_view name);

}  // namespace storage
