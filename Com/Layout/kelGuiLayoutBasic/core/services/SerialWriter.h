// Writes that end on the disk's flush (registry values, operation-log rows) run one after
// another on a thread of their own, so the GUI thread hands them over and goes on: a registry
// write is a rename after an fsync, a log row a commit after an fdatasync, each up to a second
// or more on a busy disk.
//
//   layout::SerialWriter writes;                       // CBase owns the program's one
//   writes.Post([row] { CDbSqlite_Log().Insert(row); }); // returns at once
//   writes.Flush();                                    // a reader off the GUI thread: all done
//   writes.Stop();                                     // the orderly end: all done, thread gone
//
// What a write leaves behind is its owner's to keep readable at once (CRegSettings keeps the
// values it wrote in memory; the operation log's readers Flush first, on their workers).
//
// Contract. Post: any thread; takes the queue lock for the push only and never waits on the
// work. The work runs on the writer's one thread, in the order the posts took the lock, one at
// a time; a failure is the work's own to trace (an exception escaping it is caught and traced).
// After Stop (or on the writer's own thread, where waiting would never end) Post runs the work
// at once on the caller's thread, so nothing handed over late is lost. Flush: waits, without a
// bound, until everything posted before it has run: call it off the GUI thread, or on it only
// where the program is ending; on the writer's own thread it returns at once. Stop: Flush, then
// joins the thread; idempotent; the destructor calls it. Pending() counts posted work not yet
// done (tests, traces). FlushAll: Flush of every writer alive in the process, for a reader
// that cannot name the owner (a test's sqlite3); the same rules as Flush.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace layout {

class SerialWriter {
 public:
  SerialWriter();
  ~SerialWriter();
  SerialWriter(const SerialWriter&) = delete;
  SerialWriter& operator=(const SerialWriter&) = delete;

  void Post(std::function<void()> work);
  void Flush();
  void Stop();
  uint64_t Pending() const;
  static void FlushAll();

 private:
  void Loop();
  static void RunGuarded(const std::function<void()>& work);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  uint64_t posted_ = 0;
  uint64_t finished_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread thread_;  // started by the first Post
  std::thread::id workerId_;
};

}  // namespace layout
