// The settings the windows and pages read and change: the settings object of the shared
// database (the values the start read, each written back by its own setter), the page
// kept per layout, the live tiles' sound states, the backup paths and the port of the
// camera event listener (the port alone for the pages that tell cameras where to push:
// IEventListenerPort, with its own contract). layout::SettingsStorage implements it; CBase
// hands it out.
//
//   void CpConfigSysGeneral::Load(layout::ISettings& settings) {
//     port_ = settings.SysEnv().webServerPort;
//   }
//
// Contract.
// - Thread: the GUI thread, for every operation. The settings object's values that other
//   threads read are guarded by their own locks where storage/DbSysEnv.h says so.
// - Waits: a setter writes one row through the shared database connection (its lock;
//   well under a second on a local disk). SetWebServerPort starts the listener on the
//   new port before the old one stops (the app server's call, well under a second) and
//   tells the cameras aside; it never waits for a camera.
// - Locks: the shared connection's lock in each table call; nothing held across calls.
// - Errors: SetWebServerPort's result is 1 when the listener runs on that port already, 0
//   when it runs there now, else the start's failure (listener and setting keep the old
//   port) with the text the caller shows (base/Outcome.h); it opens no dialog.
// - StoreIntLater hands the row to the program's writer (layout::SerialWriter) and returns at
//   once: rows are written in the order asked, behind every write handed over before; the
//   program's end writes what is still queued before the database closes. Whoever reads the
//   row back off the GUI thread flushes the writer first.
#pragma once
#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/base/IEventListenerPort.h"
#include "Com/Layout/kelGuiLayoutBasic/base/Outcome.h"
#include "platform/com/com.h"

class CDbSqlite_SysEnv;
class LayoutPageList;
class ChannelStateMap;
struct SettingsRestoreKeeper;

namespace layout {

class ISettings : public IEventListenerPort {
 public:
  virtual CDbSqlite_SysEnv& SysEnv() = 0;
  // The page kept per layout (shown again when the layout comes back).
  virtual LayoutPageList& Pages() = 0;
  virtual ChannelStateMap& ChannelStates() = 0;
  // Where the settings backup and restore read and write.
  virtual const SettingsRestoreKeeper& RestorePaths() const = 0;
  virtual Outcome SetWebServerPort(int32_t port) = 0;
  // The setting `name` set to `value` in the database without the caller waiting for the
  // commit (a click's answer never waits for the disk). The settings object's copy of the
  // value is the caller's to change.
  virtual void StoreIntLater(int32_t value, const char16_t* name) = 0;
};

}  // namespace layout
