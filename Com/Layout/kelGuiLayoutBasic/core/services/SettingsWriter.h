// Writes to the settings database that a window hands off its GUI thread: each runs on the
// process's settings-writer thread, on a connection of its own to the shared connection's file
// (OpenOwnConnection), so the GUI thread waits neither
// for the disk's sync nor for the shared connection while a write holds it. The writes of every
// window run one after another, in the order they were handed over; the window hears how each
// went on its GUI thread, unless it is gone by then (the write itself still runs).
//
//   SettingsWriter writer_{this};
//   writer_.Write([=](CppSQLite3DB& db) { storage::WriteEventCaps(db, channel, mask, known); },  // writer thread
//                 [this](bool stored) { ... });                                               // GUI thread
//
// Write, Pending and the destructor on the GUI thread; none of them waits for a write. A write
// that fails is traced at warn level in the name of the function that handed it over. The
// writes still queued when the program ends are written before it ends.
#pragma once
#include <QObject>

#include <functional>
#include <memory>
#include <source_location>

#include "common/sqlite/CppSQLite3.h"

class SettingsWriter {
 public:
  // window: the GUI-thread object the outcomes are for; it must outlive this writer.
  explicit SettingsWriter(QObject* window);
  // Outcomes still to come are dropped.
  ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  // `write` runs on the writer thread (raising CppSQLite3Exception when it fails); `done`, when
  // given, then runs on the GUI thread with whether it was written.
  void Write(std::function<void(CppSQLite3DB&)> write, std::function<void(bool)> done = {},
             std::source_location from = std::source_location::current());
  // The writes handed over whose outcome has not come back yet.
  int Pending() const;

  // A write no window waits for (what a camera answered a service, stored as it comes), on the
  // same thread and in the same order; from any thread. A failure is traced as above.
  static void Post(std::function<void(CppSQLite3DB&)> write,
                   std::source_location from = std::source_location::current());

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
