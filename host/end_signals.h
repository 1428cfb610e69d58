// SIGTERM and SIGINT end the program as its exit button does: the components unload,
// recordings are closed and settings written, and the process ends with 0, so the
// watchdog knows it was no crash. A second such signal while the first is handled ends
// the process at once, as the signal would without us (a window that no longer answers).
//
//   host::EndOnSignals(&dialog, [&dialog] { dialog.EndInOrder(); });
//
// GUI thread; call once, before other threads start. `end` runs on the thread of
// `context`, from its event loop, at most once.
#pragma once
#include <functional>
#include <string>

class QObject;

namespace host {

bool EndOnSignals(QObject* context, std::function<void()> end);

// Qt ends the process with exit(1) from inside its event loop when the X server goes away (it
// says "The X11 connection broke" first): static destructors would then run while the components'
// threads still work, and the clip being recorded would be left unfinished. While armed, that
// message instead ends the program as its exit button does (`end`, which ends the process itself
// with 0) and, should `end` return, ends the process with 0 without static destructors.
//
//   host::EndInOrderOnDisplayLoss([&dialog] { dialog.EndInOrder(); });
//   int rc = app.exec();
//   host::DisarmDisplayLoss();
//
// GUI thread, with the QApplication made; once.
void EndInOrderOnDisplayLoss(std::function<void()> end);
void DisarmDisplayLoss();

// Whether the window system the program would open its windows on answers: with the X11 platform
// (QT_QPA_PLATFORM unset or "xcb"; not under Wayland) the X server named by DISPLAY must take a
// connection. Qt would otherwise abort in QApplication's constructor. *why says what is missing.
bool DisplayAnswers(std::string* why);

}  // namespace host
