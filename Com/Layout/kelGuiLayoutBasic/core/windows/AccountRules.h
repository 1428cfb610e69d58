// The checks an operator account's input passes before it is stored, in the order the
// operator meets their messages. One function serves the account editor and the
// first start, where the administrator's password is chosen. What a name may be and when two
// names are one is storage/account_names.h's, which the login window and a restored settings
// file are held to as well.
//
//   AccountInput in{name, password, confirmation, /*isNew=*/true, /*builtInAdmin=*/false};
//   AccountProblem p = CheckAccountInput(in, [&](const QString& n) { return page->NameClashOf(n); });
//   if (p.stringId) show(p);     // 13004: forbidden character p.character
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "Com/Layout/kelGuiLayoutBasic/storage/account_names.h"

class CMsger;
class QWidget;

struct AccountInput {
  QString name;
  QString password;
  QString confirmation;
  bool isNew = true;
  bool builtInAdmin = false;
};

struct AccountProblem {
  uint32_t stringId = 0;      // 0: the input is good
  int32_t labelId = 0;        // the label whose text fills "%s" (10009, 10014), else 0
  char16_t character = 0;     // the forbidden character (13004)
  int32_t fieldId = 0;        // the edit to give the focus to
};

// The longest name and password the edits take, and the shortest password taken: a
// password of a few characters falls to the first guesses.
inline constexpr int kMaxUserNameChars = storage::kMaxUserNameChars;
inline constexpr int kMaxPasswordChars = 14;
inline constexpr int kMinPasswordChars = 8;

// The form two names are compared in (storage::AccountNameKey): without blanks around it,
// compatibility-normalised (NFKC: "admin" in full-width letters is "admin") and case-folded.
// Two names with one key are one name to an operator reading them.
QString AccountNameKey(const QString& name);

// How a name stands to another account's: one key, or keys that only look alike (one confusable
// skeleton: Cyrillic "а" for "a", a dotless "ı" for "i").
enum class NameClash { kNone, kLookAlike, kSame };  // in rising closeness
NameClash CompareAccountNames(const QString& name, const QString& other);

// The name is taken without the blanks around it. nameClash: how the name stands to the
// other accounts' names, the closest clash (asked only for a new account, with the trimmed
// name; CompareAccountNames).
AccountProblem CheckAccountInput(const AccountInput& in, const std::function<NameClash(const QString&)>& nameClash);
// Only the checks of the password and its confirmation (the first start's name is fixed).
AccountProblem CheckPasswordPair(const QString& password, const QString& confirmation);

// Shows a problem as the account dialogs do: a forbidden character in a message box
// (13004 and the character), the others on the dialog's strip (with the label's text for
// "%s"); the field at fault takes the focus.
void ShowAccountProblem(QWidget* dialog, CMsger* strip, const AccountProblem& problem, int32_t ticks);
