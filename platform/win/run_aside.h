// A step of a fixed sequence (the start of the program) that waits on files, the database,
// the system bus or a device, run off the GUI thread without changing the sequence.
//
//   win::RunAside("the settings database", [this] { settings_.OpenDatabase(devices); });
//
// The step runs on a worker thread while the GUI thread's event loop goes on (timers,
// posted work, painting; the user's input is held back until the step ends), and the call
// returns when it has ended: the steps keep their order and the window keeps answering.
// The workers are kept for the program's life and reused: one serves a whole sequence, and a
// step asked for while another runs (from work the GUI thread does meanwhile) gets another, so
// neither waits for the other.
//
// Contract. Call on any thread; off the GUI thread (or without an application object) the
// work runs in place. The work touches no widget and no object that belongs to the GUI
// thread, makes no QObject (it would belong to a thread without an event loop), and leaves
// no thread-local state behind for a later step. The caller is
// ready for work posted to the GUI thread to run during the call, as inside a modal dialog.
// An exception the work throws is thrown again to the caller. `what` names the wait for the
// stall watch (stall_watch.h); a literal.
#pragma once
#include <functional>

namespace win {

void RunAside(const char* what, const std::function<void()>& work);

}  // namespace win
