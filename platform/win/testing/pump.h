// Tests that wait on the GUI thread: run its event loop until a condition holds, with a bound.
//
//   ASSERT_TRUE(testing_pump::PumpUntil([&] { return got.size() == 2; }));   // false after 5 s
//   testing_pump::PumpFor(200);                                               // events for 200 ms
#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace testing_pump {

// The condition is asked once more at the bound, so an answer that came in the last turn counts.
// Between turns the thread sleeps a moment: a test spinning on its event loop would take a
// processor from the threads (peers, decoders, workers) whose work it waits for.
template <class F>
bool PumpUntil(F done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

template <class F, class Rep, class Period>
bool PumpUntil(F done, std::chrono::duration<Rep, Period> bound) {
  return PumpUntil(std::move(done), static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()));
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace testing_pump
