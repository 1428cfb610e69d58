// The operation log's entries of the operator accounts, for the account page and the
// account editor: an account added, changed (its password or group) or deleted, each one
// row of table Log naming the account and the operator who did it. layout::ILog gives it
// (OperationLogWriter implements it); a test hands in a double that keeps the names.
//
//   log.LogAccountDeleted(QStringLiteral("guest"));   // "@<kLogAccountDeleted>,guest"
//
// Contract.
// - Thread: the GUI thread (the entry's time and operator are taken at the call).
// - Waits: none; the row is written on the log's writer thread, in the order of the calls,
//   and the call answers 0 at once (a row that could not be written is traced there). After
//   the program's end stopped the writer, the row is written inside the call.
// - Locks: the shared database connection's lock, on the writer's thread only.
#pragma once
#include <QString>

#include "platform/com/com.h"

namespace layout {

class IAccountLog {
 public:
  virtual ~IAccountLog() = default;
  virtual HRESULT LogAccountAdded(const QString& name) = 0;
  virtual HRESULT LogAccountChanged(const QString& name) = 0;
  virtual HRESULT LogAccountDeleted(const QString& name) = 0;
};

}  // namespace layout
