#include "Com/Layout/kelGuiLayoutBasic/core/kit/LoadStatics.h"

#include "Com/Layout/kelGuiLayoutBasic/core/kit/GuiHelpers.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/plain_text.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/messages.h"
#include "res/text_ids.h"

const UINT WM_POST_SELECT = RegisterWindowMessageW(u"WM_POST_SELECT");
const UINT WM_SCREEN_CHANGED = RegisterWindowMessageW(u"WM_SCREEN_CHANGED");

char16_t FirstForbiddenChar(const QString& text, std::u16string_view set) {
  for (char16_t c : set)
    if (text.contains(QChar(c))) return c;
  // A direction control would turn the text beside the entry around wherever it is shown.
  if (char16_t c = 0; gui::HasBidiControl(text, &c)) return c;
  return 0;
}

QString ForbiddenCharText(char16_t c) {
  // A character that shows nothing, or nothing of its own (a mark alone), is named by its number.
  const bool invisible = gui::IsBidiControl(c) || text::IsInvisibleChar(c) || text::IsIgnorableChar(c) ||
                         QChar(c).category() == QChar::Mark_NonSpacing;
  return LoadResString(txt::kForbiddenCharacters) + (invisible ? gui::CodePointText(c) : QString(QChar(c)));
}

bool CheckForbiddenChars(QWidget* owner, const QString& text, std::u16string_view set) {
  const char16_t c = FirstForbiddenChar(text, set);
  if (!c) return true;
  gui::ShowMessageBox(owner, ForbiddenCharText(c), QString::fromLatin1(kProductCaption), MB_OK);
  return false;
}

bool IsPasswordText(const QString& text) {
  for (QChar c : text)
    if (kPasswordChars.find(c.unicode()) == std::u16string_view::npos) return false;
  return true;
}
