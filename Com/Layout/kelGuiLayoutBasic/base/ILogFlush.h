// The wait for the operation log's queued rows, for a reader of table Log: the windows hand
// their entries to the program's writer and go on, so a reader waits for what was handed over
// before it reads. layout::ILog gives it (OperationLogWriter implements it); a test hands in a
// double or nothing.
//
//   workers_.Run([flush] { flush->FlushWrites(); ... read table Log on the worker ... });
//
// Contract.
// - Thread: any thread but the writer's own; never the GUI thread, where it would hold the
//   window for a disk's flush.
// - Waits: until every row handed over before the call is written (the database's fdatasync
//   included), without a bound: a second or more on a busy disk. Without a writer (a dialog
//   alone), or once the program's end stopped it, it returns at once: rows are then written
//   inside the call that logs them.
// - Locks: the writer's queue lock, released while it waits; never the database's.
#pragma once

namespace layout {

class ILogFlush {
 public:
  virtual ~ILogFlush() = default;
  virtual void FlushWrites() = 0;
};

}  // namespace layout
