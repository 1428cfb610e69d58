/*
 * Turns an outcome into the text of a modal error box, and does nothing for an outcome that tells
 * nothing.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/kit/OutcomeBox.h"

#include <QString>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "platform/gui/dialogs.h"
#include "res/text_ids.h"

namespace layout {
QString OutcomeText(const Outcome& outcome) {
  if (!outcome.Tells()) return QString();
  QString message = Text(outcome.message);
  // Each "%s" in the message gets the same argument; with an empty argument the message keeps its
  // placeholder.
  if (!outcome.argument.empty())
    message.replace(QStringLiteral("%s"), QString::fromStdU16String(outcome.argument));
  return message;
}

void TellOutcome(QWidget* owner, const Outcome& outcome) {
  if (!outcome.Tells()) return;
  // A caption other than kProduct falls to the general error caption.
  const QString caption = outcome.caption == Outcome::Caption::kProduct ? QString::fromStdU16String(kProductTitle)
                                                                        : Text(txt::kErrorCaption);
  gui::ShowMessageBox(owner, OutcomeText(outcome), caption, MB_OK | MB_ICONERROR);
}

}  // namespace layout
