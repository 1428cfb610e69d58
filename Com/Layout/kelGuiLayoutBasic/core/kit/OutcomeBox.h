// The message box of a collaborator's outcome (base/Outcome.h), for the window that asked.
//
//   layout::TellOutcome(owner, settings.SetWebServerPort(port));
//
// GUI thread; modal (gui::ShowMessageBox, which tests answer). Nothing when the outcome
// tells nothing.
#pragma once
#include "Com/Layout/kelGuiLayoutBasic/base/Outcome.h"

class QString;
class QWidget;

namespace layout {

// The outcome's text with its "%s" filled; empty when it tells nothing.
QString OutcomeText(const Outcome& outcome);
// An error box over owner (may be null) with the outcome's text and caption.
void TellOutcome(QWidget* owner, const Outcome& outcome);

}  // namespace layout
