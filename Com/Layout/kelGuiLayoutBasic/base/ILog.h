// The operation log as the windows and pages write it: one row of table Log an entry
// (logins, recording on and off, camera events, changes of the system settings), its
// event a reference to the string table so the log view shows it in the language of the
// day it is read; the account entries alone for the account page and editor (IAccountLog) and
// the wait for the rows handed over (ILogFlush: every entry handed over so far is in the
// table), each with its own contract. OperationLogWriter
// (core/services/OperationLogWriter.h) implements it; CBase hands out its own, which writes
// through the component's serial writer.
//
//   log.LogWebServerPort(8888);              // "@10031,#8888", the current operator
//   log.FlushWrites();                       // a reader of table Log, on its worker
//
// Contract.
// - Thread: the GUI thread for every Log operation (the entry's time, operator and system
//   name are taken at the call). FlushWrites: any thread but the writer's own.
// - Waits: a Log operation waits for nothing: the row is inserted on the writer's thread,
//   in the order of the calls, and the operation answers 0 at once (a row that could not
//   be written is traced there). FlushWrites waits until every row handed over so far is
//   written (the database's fdatasync included): never on the GUI thread.
// - Locks: the shared database connection's lock, on the writer's thread only.
#pragma once
#include <QString>
#include <cstdint>

#include "Com/Layout/kelGuiLayoutBasic/base/IAccountLog.h"
#include "Com/Layout/kelGuiLayoutBasic/base/ILogFlush.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/ConfigServices.h"

struct __kasXMsg_CameraEventEx;

namespace layout {

class ILog : public IOperationLog, public IAccountLog, public ILogFlush {
 public:
  // A wrong password (or an unknown name): the name as typed; the password never.
  virtual HRESULT LogLoginFailed(const QString& user) = 0;
  virtual HRESULT LogCameraEvent(const __kasXMsg_CameraEventEx& event) = 0;
  virtual HRESULT LogMaxRecordSize(int gigabytes) = 0;
  virtual HRESULT LogOverwriteThreshold(int percent) = 0;
};

}  // namespace layout
