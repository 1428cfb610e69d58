// The program's updates as the configuration pages drive them: a check the operator asks
// for, and the automatic checks switched on or off. layout::ProgramUpdates implements it;
// CBase hands it out.
//
//   updates.SetAutoUpgrade(page.autoUpgrade);
//   updates.SignalCheck();            // the answer comes as an offer or a notice later
//
// Contract.
// - Thread: any thread, for both operations.
// - Waits: none: the check runs on the scheduler's own thread and its answer (an offer, a
//   failure, "no newer version") reaches the GUI thread later; nothing here waits for the
//   server.
// - Locks: the scheduler's own state lock inside SignalCheck; SetAutoUpgrade is atomic.
#pragma once

namespace layout {

class IUpdates {
 public:
  virtual ~IUpdates() = default;
  // The operator asks for a check: a failure and "no newer version" are told.
  virtual void SignalCheck() = 0;
  // The setting "AutoUpgrade" changed: the automatic checks follow it from their next pass.
  virtual void SetAutoUpgrade(bool on) = 0;
};

}  // namespace layout
