// The table base of the layout component's storage: the shared connection,
// the storage lock, the row-callback interface and `CDbSqlite`, from which
// every table object derives. Storage operations never raise to their
// callers: they answer 1 or 0, a new row's iInd or -1, a count or -1.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/sqlite/CppSQLite3.h"

// ---------------------------------------------------------------- shared connection

// Opens the process-wide connection (60,000 ms busy time-out). Already open:
// 1 at once, the path is ignored. A failure closes and answers 0.
int OpenSharedDatabase(const char16_t* path);
// Closes the process-wide connection; operations that are still running keep
// it until they end.
void CloseSharedDatabase();
bool IsSharedDatabaseOpen();
// The shared connection, or null while closed. Holding the pointer keeps the
// connection alive for the holder.
std::shared_ptr<CppSQLite3DB> SharedDatabase();
// A connection of the caller's own to the shared connection's file, prepared like it: a
// worker's, so that its statements never queue behind the GUI thread's on the shared one.
// Null when the shared connection is closed or in memory, or the file does not open.
std::shared_ptr<CppSQLite3DB> OpenOwnConnection(int busyMs);

// The one process-wide storage lock (recursive).
std::recursive_mutex& StorageLock();

namespace storage {
// Compares names the way the settings and code tables do: ASCII letters
// without regard to case, everything else exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// The text of a fixed, NUL-terminated UTF-16 field.
template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  std::u16string_view v(field, N);
  return std::u16string(v.substr(0, v.find(u'\0')));
}

// Makes a freshly opened connection ready for the system database: registers
// the SQL function the device views use to hand camera passwords to this
// process only. OpenSharedDatabase and CDbSqliteEx::Open call it.
void PrepareConnection(CppSQLite3DB& db);
}  // namespace storage

// ---------------------------------------------------------------- row sinks

class CDbSqlite;

// A reader of query rows. The owner sets queryId (and mode) before a query;
// Select copies the table or view name into tableName.
struct __kaiDbQueryResult {
  virtual ~__kaiDbQueryResult() = default;
  // Called once per row with the query's current row; the result is ignored.
  virtual int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) {
    (void)request;
    (void)row;
    return 0;
  }
  int32_t queryId = 0;
  int32_t mode = 0;
  char16_t tableName[128] = {};
};

// ---------------------------------------------------------------- table base

class CDbSqlite {
 public:
  explicit CDbSqlite(const char16_t* tableName);
  virtual ~CDbSqlite();

  // Virtual operations in their slot order.
  virtual int32_t GetLastInd(const char16_t* table);
  virtual int32_t Count(const char16_t* table, const char16_t* condition, const char16_t* column);
  virtual int32_t Load();
  virtual int32_t ReservedHook1(intptr_t, intptr_t) { return 0; }
  virtual int32_t ReservedHook2(intptr_t) { return 0; }
  virtual int32_t SetIntValue(int32_t value, const char16_t* name);
  virtual int32_t SetStringValue(const char16_t* value, const char16_t* name);
  virtual int32_t ReservedHook3(intptr_t, intptr_t, intptr_t) { return 0; }
  virtual int32_t ReservedHook4(intptr_t) { return 0; }
  virtual int32_t ReservedHook5(intptr_t, intptr_t) { return 0; }

  // The statement as given; 1 when it ran, 0 when not open or it failed.
  int32_t ExecSql(const char16_t* sql);
  // Every row to the sink; 1 when all were delivered (also none), else 0.
  int32_t QueryEach(const char16_t* query, __kaiDbQueryResult* sink);
  // The texts below are spliced as given: values in them must come from
  // cppsqlite::Quote; prefer the bound forms further down.
  int32_t Insert(const char16_t* table, const char16_t* columns, const char16_t* values);
  int32_t Update(const char16_t* table, const char16_t* assignments, const char16_t* condition);
  int32_t Delete(const char16_t* table, const char16_t* condition);
  // order 0 none, > 0 ascending, < 0 descending by orderColumn; limit > 0 appends LIMIT.
  int32_t Select(__kaiDbQueryResult* sink, const char16_t* table, const char16_t* condition,
                 const char16_t* columns, int32_t order, const char16_t* orderColumn, int32_t limit);
  int32_t Exists(const char16_t* table, const char16_t* condition);
  // kind 0 table, 1 view.
  int32_t ObjectExists(const char16_t* name, int32_t kind);

  // Bound forms: ?-placeholders in the statement, the values in args.
  int32_t ExecBound(const std::u16string& sql, const SqlArgs& args);
  int32_t QueryBound(const std::u16string& sql, const SqlArgs& args, __kaiDbQueryResult* sink,
                     const char16_t* tableForSink = nullptr);
  // Runs an insert and answers the new row's id (taken under the connection's
  // lock, so another thread's insert cannot come between), or -1.
  int32_t InsertBound(const std::u16string& sql, const SqlArgs& args);
  // 1 when a row matches, 0 when none, -1 when the read failed.
  int32_t ExistsBound(const std::u16string& sql, const SqlArgs& args);

  const std::u16string& GetTableName() const { return tableName; }
  // The bound forms run on this connection instead of the shared one (a worker's own).
  void UseConnection(std::shared_ptr<CppSQLite3DB> db) { own_ = std::move(db); }

 protected:
  std::u16string tableName;

 private:
  std::shared_ptr<CppSQLite3DB> Connection() const { return own_ ? own_ : SharedDatabase(); }
  std::shared_ptr<CppSQLite3DB> own_;
};

// ---------------------------------------------------------------- private connections

namespace DBEX {

struct __kaiDbQueryResultEx {
  virtual ~__kaiDbQueryResultEx() = default;
  virtual int32_t OnQueryRow(__kaiDbQueryResultEx* request, CppSQLite3Query& row) {
    (void)request;
    (void)row;
    return 0;
  }
  int32_t queryId = 0;
};

// A table object with a connection of its own, used by the thread that made it.
class CDbSqliteEx {
 public:
  CDbSqliteEx();
  virtual ~CDbSqliteEx();

  virtual int32_t GetLastInd(const char16_t* table);
  virtual int32_t Load() { return 0; }
  virtual int32_t ReservedHook1(intptr_t, intptr_t) { return 0; }
  virtual int32_t ReservedHook2(intptr_t) { return 0; }
  virtual int32_t SetIntValue(int32_t, const char16_t*) { return 0; }
  virtual int32_t SetStringValue(const char16_t*, const char16_t*) { return 0; }
  virtual int32_t ReservedHook3(intptr_t, intptr_t, intptr_t) { return 0; }
  virtual int32_t ReservedHook4(intptr_t) { return 0; }
  virtual int32_t ReservedHook5(intptr_t, intptr_t) { return 0; }

  int32_t Open(const char16_t* path);
  void Close();
  int32_t ExecSql(const char16_t* sql);
  int32_t QueryEach(const char16_t* query, __kaiDbQueryResultEx* sink);
  int32_t ExecBound(const std::u16string& sql, const SqlArgs& args);
  bool IsOpen() const { return open_; }
  CppSQLite3DB& Db() { return db_; }

 protected:
  CppSQLite3DB db_;
  bool open_ = false;
};

}  // namespace DBEX
