#include "Com/Layout/kelGuiLayoutBasic/core/windows/AccountRules.h"

#include <QWidget>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/MessageStrip.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/dialogs.h"
#include "res/text_ids.h"

namespace {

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
  if (!IsPasswordText(text)) return {txt::kUnknownFormat, 0, 0, field};
  if (char16_t c = FirstForbiddenChar(text, kForbiddenChars4)) return {txt::kForbiddenCharacters, 0, c, field};
  if (text.size() < kMinPasswordChars) return {txt::kPasswordTooShort, 0, 0, field};
  return {};
}

}  // namespace

AccountProblem CheckPasswordPair(const QString& password, const QString& confirmation) {
  if (AccountProblem p = CheckOnePassword(password, kLabelPassword, kEditPassword); p.stringId) return p;
  if (AccountProblem p = CheckOnePassword(confirmation, kLabelConfirm, kEditConfirm); p.stringId) return p;
  if (password != confirmation) return {txt::kPasswordMismatch, 0, 0, kEditConfirm};
  return {};
}

QString AccountNameKey(const QString& name) {
  return name.trimmed().normalized(QString::NormalizationForm_KC).toCaseFolded();
}

char16_t FirstInvisibleChar(const QString& name) {
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
      const char32_t u = QChar::surrogateToUcs4(c, name[i + 1]);
      const QChar::Category k = QChar::category(u);
      if (k == QChar::Other_Control || k == QChar::Other_Format) return c.unicode();
      ++i;
      continue;
    }
    if (c.isSurrogate()) return c.unicode();
    switch (c.category()) {
      case QChar::Other_Control:
      case QChar::Other_Format:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph: return c.unicode();
      default: break;
    }
  }
  return 0;
}

AccountProblem CheckAccountInput(const AccountInput& in, const std::function<bool(const QString&)>& nameUsed) {
  const QString name = in.name.trimmed();
  if (name.isEmpty()) return {txt::kFieldEmpty, kLabelName, 0, kEditName};
  if (char16_t c = FirstForbiddenChar(name, kForbiddenChars4)) return {txt::kForbiddenCharacters, 0, c, kEditName};
  if (char16_t c = FirstInvisibleChar(name)) return {txt::kForbiddenCharacters, 0, c, kEditName};
  if (!in.builtInAdmin && AccountNameKey(name) == QLatin1String("admin")) return {txt::kReservedAdmin, 0, 0, kEditName};
  if (in.isNew && nameUsed && nameUsed(name)) return {txt::kFieldDuplicated, kLabelName, 0, kEditName};
  return CheckPasswordPair(in.password, in.confirmation);
}

void ShowAccountProblem(QWidget* dialog, CMsger* strip, const AccountProblem& problem, int32_t ticks) {
  if (problem.stringId == txt::kForbiddenCharacters) {
    gui::ShowMessageBox(dialog, ForbiddenCharText(problem.character), QString::fromLatin1(kProductCaption), MB_OK);
  } else if (problem.labelId) {
    strip->ShowControlText(problem.stringId, dialog->findChild<QWidget*>(DlgItemName(problem.labelId)), ticks);
  } else {
    strip->ShowStringId(problem.stringId, 0, ticks);
  }
  if (QWidget* field = dialog->findChild<QWidget*>(DlgItemName(problem.fieldId))) field->setFocus();
}
