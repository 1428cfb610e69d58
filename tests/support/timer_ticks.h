// How freely the GUI thread's event loop runs, judged in the time the process was given a
// processor. Header only, for tests that drive windows.
//
//   EXPECT_GE(testsupport::TimerTicksInAWorkedSecond(), 10);   // nothing holds the loop
#pragma once
#include <QObject>
#include <QTimer>

#include "platform/win/testing/pump.h"
#include "tests/support/processor_wait.h"

namespace testsupport {

// How often a 20 ms timer of the GUI thread fires in one second of its event loop: 50 while
// nothing holds the loop (a window waiting on a camera would hold it). The second is the wall
// clock's less the time the process waited for a processor meanwhile: on a machine busy with
// other work the timer fires less often in a wall-clock second, which says nothing of what holds
// the loop. A loop held by a wait (a socket, a lock) sleeps: that time counts whole.
inline int TimerTicksInAWorkedSecond() {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  const WorkStopwatch worked;
  // A bound on the wall clock all the same, for a machine that gives the process next to nothing.
  testing_pump::PumpUntil([&] { return worked.ElapsedMs() >= 1000; }, 30000);
  return ticks;
}

}  // namespace testsupport
