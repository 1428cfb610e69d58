// Work for the GUI thread, from any thread. Widgets are touched only on the GUI thread (the
// thread of the QCoreApplication); handlers that run on the event hub's dispatcher, on workers,
// on download callbacks or render threads hand their window work over with RunOnGui.
//
//   win::RunOnGui([text] { qApp->setProperty("status", text); });   // queued; the caller goes on at once
//   win::RunOnGui(dialog, [dialog, n] { dialog->ShowCount(n); });   // dropped if dialog is deleted first
//   if (!win::IsGuiThread()) ...
//
// The work always goes through the GUI thread's queue, also when the caller is the GUI thread
// itself, so it never runs inside the caller's own stack frame and keeps the order of the calls.
// Nothing waits for it: never block a worker on the GUI thread (the GUI thread may be waiting for
// that worker). A context object must live on the GUI thread and must outlive the call to
// RunOnGui itself (owners join their workers before they go).
// Numbered messages to a window handle go with PostMessageW (window.h), from any thread as well.
#pragma once
#include <QObject>
#include <functional>
#include <source_location>

namespace win {

bool IsGuiThread();
// False, with a trace line, when there is no application object to run it. `from` names the
// work for the stall watch (stall_watch.h); callers leave it out.
bool RunOnGui(std::function<void()> work, std::source_location from = std::source_location::current());
bool RunOnGui(QObject* context, std::function<void()> work,
              std::source_location from = std::source_location::current());

}  // namespace win
