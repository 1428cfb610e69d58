/*
 * Tests account input rule by rule and returns the first rule broken as a message id with the
 * label, character and field that go with it; a stringId of 0 lets the next check run. The name is
 * judged first, then the password, then its confirmation. Comparison keys and skeletons come from
 * storage, so the functions here only convert strings and choose the message. Nothing is kept
 * between calls.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/windows/AccountRules.h"

#include <QWidget>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/dialogs.h"
#include "res/text_ids.h"

namespace {

// Looked up through DlgItemName as object names, so a dialog that shows these problems must name
// its labels and edits by these ids.
constexpr int32_t kLabelName = 226;
constexpr int32_t kLabelPassword = 243;
constexpr int32_t kLabelConfirm = 244;
constexpr int32_t kEditName = 211;
constexpr int32_t kEditPassword = 212;
constexpr int32_t kEditConfirm = 213;

// Empty, a character outside the password set, a forbidden one, too short: the checks
// each password field passes.
AccountProblem CheckOnePassword(const QString& text, int32_t label, int32_t field) {
  if (text.isEmpty()) return {txt::kFieldEmpty, label, 0, field};
  // Runs before the forbidden set, so a character that fails both tests is reported as an unknown
  // format.
  if (!IsPasswordText(text)) return {txt::kUnknownFormat, 0, 0, field};
  if (char16_t c = FirstForbiddenChar(text, kForbiddenChars4)) return {txt::kForbiddenCharacters, 0, c, field};
  if (text.size() < kMinPasswordChars) return {txt::kPasswordTooShort, 0, 0, field};
  return {};
}

}  // namespace

AccountProblem CheckPasswordPair(const QString& password, const QString& confirmation) {
  if (AccountProblem p = CheckOnePassword(password, kLabelPassword, kEditPassword); p.stringId) return p;
  if (AccountProblem p = CheckOnePassword(confirmation, kLabelConfirm, kEditConfirm); p.stringId) return p;
  // Compared only once both fields pass alone: "abc" typed twice is reported as too short, not as
  // a match.
  if (password != confirmation) return {txt::kPasswordMismatch, 0, 0, kEditConfirm};
  return {};
}

QString AccountNameKey(const QString& name) {
  return QString::fromStdU16String(storage::AccountNameKey(name.toStdU16String()));
}

NameClash CompareAccountNames(const QString& name, const QString& other) {
  const std::u16string a = name.toStdU16String(), b = other.toStdU16String();
  if (storage::AccountNameKey(a) == storage::AccountNameKey(b)) return NameClash::kSame;
  const std::u16string skeleton = storage::AccountNameSkeleton(a);
  // Two empty skeletons do not count as alike, or names without one would all clash.
  return !skeleton.empty() && skeleton == storage::AccountNameSkeleton(b) ? NameClash::kLookAlike : NameClash::kNone;
}

AccountProblem CheckAccountInput(const AccountInput& in, const std::function<NameClash(const QString&)>& nameClash) {
  const QString name = in.name.trimmed();
  if (name.isEmpty()) return {txt::kFieldEmpty, kLabelName, 0, kEditName};
  if (char16_t c = FirstForbiddenChar(name, kForbiddenChars4)) return {txt::kForbiddenCharacters, 0, c, kEditName};
  // What a reader cannot see cannot tell two names apart.
  if (char16_t c = storage::FirstHiddenChar(name.toStdU16String())) return {txt::kForbiddenCharacters, 0, c, kEditName};
  // Look-alikes of the reserved name are refused too, and for edited accounts as well as new ones.
  if (!in.builtInAdmin && CompareAccountNames(name, QStringLiteral("admin")) != NameClash::kNone)
    return {txt::kReservedAdmin, 0, 0, kEditName};
  // An empty nameClash skips the lookup; calling an empty std::function would throw.
  if (in.isNew && nameClash) {
    const NameClash clash = nameClash(name);
    if (clash == NameClash::kSame) return {txt::kFieldDuplicated, kLabelName, 0, kEditName};
    if (clash == NameClash::kLookAlike) return {txt::kNameLooksLikeAccount, 0, 0, kEditName};
  }
  return CheckPasswordPair(in.password, in.confirmation);
}

void ShowAccountProblem(QWidget* dialog, CMsger* strip, const AccountProblem& problem, int32_t ticks) {
  // This problem has labelId 0 and needs its character in the text, so it is picked out before the
  // label test.
  if (problem.stringId == txt::kForbiddenCharacters) {
    gui::ShowMessageBox(dialog, ForbiddenCharText(problem.character), QString::fromLatin1(kProductCaption), MB_OK);
  } else if (problem.labelId) {
    strip->ShowControlText(problem.stringId, dialog->findChild<QWidget*>(DlgItemName(problem.labelId)), ticks);
  } else {
    strip->ShowStringId(problem.stringId, 0, ticks);
  }
  // Done last, after the message box call has returned.
  if (QWidget* field = dialog->findChild<QWidget*>(DlgItemName(problem.fieldId))) field->setFocus();
}
