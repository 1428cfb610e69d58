// The GUI thread's stall watch: a window that does not answer for a moment is a defect the
// operator sees (a frozen live view, a click that does nothing), so the program notices it
// and says what held the thread.
//
//   win::StallWatch stalls;   // in main, after the QApplication; runs until it goes
//
// A timer on the GUI thread ticks every tickMs; its lateness, measured on the steady clock,
// is the stall. A watcher thread sees a tick that is stallMs overdue and reads what the GUI
// thread is running at that moment (the activity below); when the tick comes, one warning
// line says how long the thread stood and what ran:
//
//   "[... W] [win::StallWatch::Tick] the GUI thread stalled for 312 ms in work posted from
//    live::CLiveView::OnChannelEvent"
//
// Only what the thread did itself counts: the stall is the tick's lateness less the time the
// thread was ready to run but waited for a processor (a busy machine), which the kernel keeps
// per thread (/proc/self/task/<id>/schedstat: time on a processor, time waiting in the run
// queue). The line says both and where the time went:
//
//   "... stalled for 312 ms (late 450 ms, waiting for a processor 138 ms, working 290 ms) in ..."
//
// The thread also waits on others (Qt's image code scales a large picture on its thread pool
// and sleeps until the pool is done). When the watcher first sees it in such a wait (a futex: a
// lock, a semaphore, a join), the longest wait for a processor among the program's other
// threads, from then to the stall's end, is taken off as well, never more than the time the
// thread spent neither working nor waiting for a processor itself. A thread it waited on that
// worked or slept meanwhile waited for no processor, so that wait stays a stall, as does a
// sleep, a file or the disk. The line names that thread:
//
//   "... (late 1253 ms, waiting for a processor 4 ms, thread 19311 (Thread (pooled)) waiting
//    for a processor 1100 ms, working 2 ms) ..."
//
// then the GUI thread's stack, taken by a signal when the watcher first sees the tick overdue
// by half the threshold. A lateness that is a stall of at most the threshold once the wait for
// a processor is taken off, or a round trip to the display server with nothing of ours running,
// is traced at info level instead: it is not the program holding the thread. So is a stall of
// at most busyStallMs (a second) while the processors the program may run on were at least 90% busy
// (/proc/stat, from the watcher's first sight of it to its end): a machine busy with other
// work slows the thread's own work and whatever it waits on (the display server, the disk), and
// no figure of the thread's tells that share apart. The line gives the machine's share:
//
//   "... was 290 ms late (waiting for a processor 124 ms, working 115 ms) while its
//    processors were 97% busy (the machine is busy); it was in ..."
//
// and so is one the watcher did not see at all (it was not given a processor either).
//
// A stall still going after stillStalledMs (less the wait for a processor) is written then, by
// the watcher ("stalled for over 5000 ms so far"), and not again when it ends: one line per stall, never one per tick.
// The whole-program scenarios fail on any such warning line (tests/e2e/lib.sh). TRELO_STALL_WATCH=off
// switches the watch off (docs/conventions.md, Windows and controls).
//
// What the GUI thread runs (its activity) is two small records: the last Qt event it was
// handed (receiver's class and event type, through an application event filter, or each
// event as a scope under NamingEvents below; "the event loop" while the dispatcher itself runs) and the innermost named scope it is in, opened where
// the platform dispatches: a posted window message (number and window's class), a client timer
// (id and owner's class) and work handed over with win::RunOnGui (the function that handed
// it). Scopes nest and put back the enclosing one when they end; an event handed over inside a
// scope (a nested event loop) is named with the scope ("..., inside work posted from ...").
// Contract. Construct and destroy on the GUI thread with the application object alive; the
// destructor joins the watcher (at most one watcher round, 25 ms). The watch takes the signal
// SIGRTMIN+7 for the stack and reads the GUI thread's schedstat at each tick. ActivityScope: any thread,
// a no-op off the watched thread; names must live as long as the program (literals, meta
// objects' class names, std::source_location's function names). Costs per event: a handful
// of relaxed atomic stores.
#pragma once
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

namespace win {

enum class ActivityKind : int {
  kIdle = 0,  // the event loop itself (between events, reading the display connection)
  kEvent,     // a Qt event: number = QEvent::Type, name = receiver's class, detail = its parent's
  kMessage,   // a posted or sent window message: number = the message, name = window's class
  kTimer,     // a client timer: number = its id, name = owner's class
  kWork,      // win::RunOnGui work: name = the function that posted it
  kNamed,     // a scope named by its code: name = what it does
};

// Names what the watched thread does until the scope ends, then puts back what was there.
class ActivityScope {
 public:
  ActivityScope(ActivityKind kind, const char* name, const char* detail = nullptr, uint64_t number = 0);
  ~ActivityScope();
  ActivityScope(const ActivityScope&) = delete;
  ActivityScope& operator=(const ActivityScope&) = delete;

 private:
  bool active_;
  int kind_ = 0;
  const char* name_ = nullptr;
  const char* detail_ = nullptr;
  uint64_t number_ = 0;
};

// Qt events named as scopes. A plain application's events are named by an event filter,
// which sees an event start but not end: an event sent while another is handled (a window
// built inside a posted call sends hundreds) stays named after it returned, and the stall
// line names it instead of the work around it. With the application made from this template
// (in main, in place of QApplication) each event is named while it runs, and the enclosing
// one again once it returned. Costs per event: an ActivityScope.
//
//   win::NamingEvents<QApplication> app(argc, argv);
void NameEventsAsScopes(bool on);
template <class Application>
class NamingEvents : public Application {
 public:
  NamingEvents(int& argc, char** argv) : Application(argc, argv) { NameEventsAsScopes(true); }
  ~NamingEvents() override { NameEventsAsScopes(false); }
  bool notify(QObject* receiver, QEvent* event) override {
    QObject* parent = receiver ? receiver->parent() : nullptr;
    ActivityScope scope(ActivityKind::kEvent, receiver ? receiver->metaObject()->className() : "?",
                        parent ? parent->metaObject()->className() : nullptr, static_cast<uint64_t>(event->type()));
    return Application::notify(receiver, event);
  }
};

// What the kernel says of a thread of this process: "state D in wait_for_vfork_done, system call
// 56" (its state letter, the kernel function it sleeps in, the system call it is in, and
// ", signals blocked" when it blocks the signal the watch takes its stack with). The watch adds
// it to a stall's line; empty when the kernel tells nothing.
std::string KernelWaitOf(int thread);

class StallWatch {
 public:
  struct Options {
    int tickMs = 50;
    int stallMs = 200;
    int stillStalledMs = 5000;
    // The longest stall taken to be the machine's when every processor the program may run on
    // was busy through it (stallMs: none is).
    int busyStallMs = 1000;
  };
  // Off (does nothing) when TRELO_STALL_WATCH is "off" or "0".
  StallWatch();
  explicit StallWatch(Options options);
  ~StallWatch();
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  bool Running() const;
  // Stalls reported so far.
  int Stalls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace win
