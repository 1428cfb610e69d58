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

class QObject;

namespace host {

bool EndOnSignals(QObject* context, std::function<void()> end);

}  // namespace host
