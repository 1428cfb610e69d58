// The display monitors of this machine and the MultiMonitor table, which puts each of
// the program's separate windows (an "application" by the main window's object id,
// 301 the e-map) on a monitor. Windows that open on a monitor of their own ask it for
// their rectangle. GUI thread.
//
//   CMonitorMgr monitors(&multiMonitorTable);
//   monitors.Refresh();                          // rows and monitors read again
//   const RECT* r = monitors.GetWindowRectFor(301);   // the e-map's monitor, else the
//                                                     // primary monitor's work area
#pragma once
#include <cstdint>
#include <deque>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"
#include "platform/com/wintypes.h"

class QScreen;

// One display monitor, in the order the system lists them.
struct MonitorRecord {
  const QScreen* monitor = nullptr;
  void* dc = nullptr;  // none
  RECT rect{};         // in virtual-screen coordinates
};

// A MultiMonitor row: columns 0 to 4 by position; NULL integers read as -1.
struct MultiMonitorRow {
  int32_t iInd = -1;
  int32_t application = -1;   // the window's object id (301 the e-map)
  char16_t name[128] = {};    // the multi-monitor dialog fills it from the string table
  int32_t monitor = -1;       // iIndMonitor: 1 = the first monitor listed
  int32_t kind = -1;
  bool primary = false;       // kind == 0: the row shows "Main Monitor"
};

class CMonitorMgr : public __kaiDbQueryResult {
 public:
  // `table` is the MultiMonitor table object (it outlives the manager).
  explicit CMonitorMgr(CDbSqlite* table);
  CMonitorMgr(const CMonitorMgr&) = delete;
  CMonitorMgr& operator=(const CMonitorMgr&) = delete;

  // Reads every MultiMonitor row and lists the monitors again; the monitor count.
  int32_t Refresh();
  int32_t GetMonitorCount() const { return static_cast<int32_t>(monitors_.size()); }
  // Null past the end.
  const MonitorRecord* GetMonitorAt(int32_t position) const;
  int32_t GetMultiMonitorRowCount() const { return static_cast<int32_t>(rows_.size()); }
  MultiMonitorRow* GetMultiMonitorRowAt(int32_t position);
  // The row with that iInd, else null.
  MultiMonitorRow* FindMultiMonitorRow(int32_t iInd);
  // The row of the application, else null.
  const MultiMonitorRow* FindRowByApplication(int32_t application) const;
  // The whole rectangle of the row's monitor; the primary monitor's work area when the
  // application has no row or its monitor number names no monitor. Valid until the next
  // request or refresh.
  const RECT* GetWindowRectFor(int32_t application);
  const RECT& WorkArea() const { return workArea_; }

  // Query 1 appends a row; other queries are ignored.
  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;

 private:
  void ReadWorkArea();

  CDbSqlite* table_;
  std::deque<MonitorRecord> monitors_;
  std::deque<MultiMonitorRow> rows_;
  RECT workArea_{};
  RECT answer_{};
};
