#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"

#include <cstring>

#include "platform/win/trace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "platform/gui/text.h"

namespace {

std::mutex g_sharedMutex;
std::shared_ptr<CppSQLite3DB> g_shared;

std::u16string Str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }


// trelo_reveal(text): a camera password as the camera needs it (empty when it does
// not open). Only this process's connections know the function, so the views that
// use it hand out clear passwords to the client and to nobody reading the file.
std::string Reveal(std::string_view stored) {
  auto clear = storage::OpenCameraPassword(text::Utf8ToUtf16(stored));
  return clear ? text::Utf16ToUtf8(*clear) : std::string();
}

}  // namespace

namespace storage {
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

void PrepareConnection(CppSQLite3DB& db) {
  if (!db.isOpen()) return;
  try {
    db.createTextFunction("trelo_reveal", Reveal);
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
  }
}
}  // namespace storage

// ---------------------------------------------------------------- shared connection

int OpenSharedDatabase(const char16_t* path) {
  {
    std::lock_guard lk(g_sharedMutex);
    if (g_shared) return 1;
  }
  try {
    // Opened outside the table lock: users of the connection take its own lock first and the
    // table lock after it (SharedDatabase), so the table lock never comes first.
    auto db = std::make_shared<CppSQLite3DB>();
    db->open(path);
    storage::PrepareConnection(*db);
    std::lock_guard lk(g_sharedMutex);
    if (!g_shared) g_shared = std::move(db);  // another thread was quicker: its connection stays
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void CloseSharedDatabase() {
  std::shared_ptr<CppSQLite3DB> db;
  {
    std::lock_guard lk(g_sharedMutex);
    db = std::move(g_shared);
  }
  // The last holder closes the handle; a running statement finishes first.
}

bool IsSharedDatabaseOpen() {
  std::lock_guard lk(g_sharedMutex);
  return g_shared != nullptr;
}

std::shared_ptr<CppSQLite3DB> SharedDatabase() {
  std::lock_guard lk(g_sharedMutex);
  return g_shared;
}

std::shared_ptr<CppSQLite3DB> OpenOwnConnection(int busyMs) {
  auto shared = SharedDatabase();
  const std::string file = shared ? shared->fileName() : std::string();
  if (file.empty()) return nullptr;  // closed, or in memory: no other connection sees it
  try {
    auto db = std::make_shared<CppSQLite3DB>();
    db->open(text::Utf8ToUtf16(file));
    db->setBusyTimeout(busyMs);
    storage::PrepareConnection(*db);
    return db;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kWarn, "a connection of its own did not open: %s", e.errorMessage());
    return nullptr;
  }
}

std::recursive_mutex& StorageLock() {
  static std::recursive_mutex lock;
  return lock;
}

// ---------------------------------------------------------------- table base

namespace {

// Runs the row loop: every row to the sink, then the next one.
void RowLoop(CppSQLite3Query& q, __kaiDbQueryResult* sink) {
  while (true) {
    if (!q.hasStatement()) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
    if (q.eof()) break;
    if (sink) sink->OnQueryRow(sink, q);
    q.nextRow();
  }
}

void SetSinkTable(__kaiDbQueryResult* sink, const char16_t* table) {
  if (!sink || !table) return;
  text::CopyToField(sink->tableName, std::u16string_view(table));
}

}  // namespace

CDbSqlite::CDbSqlite(const char16_t* name) : tableName(Str(name)) {}
CDbSqlite::~CDbSqlite() = default;

int32_t CDbSqlite::Load() { return 0; }
int32_t CDbSqlite::SetIntValue(int32_t, const char16_t*) { return 0; }
int32_t CDbSqlite::SetStringValue(const char16_t*, const char16_t*) { return 0; }

int32_t CDbSqlite::ExecSql(const char16_t* sql) {
  auto db = SharedDatabase();
  if (!db) return 0;
  try {
    db->execDML(sql);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqlite::QueryEach(const char16_t* query, __kaiDbQueryResult* sink) {
  auto db = SharedDatabase();
  if (!db) return 0;
  try {
    CppSQLite3Query q = db->execQuery(query);
    RowLoop(q, sink);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqlite::Insert(const char16_t* table, const char16_t* columns, const char16_t* values) {
  return ExecSql((u"insert into " + Str(table) + u" (" + Str(columns) + u") values (" + Str(values) + u");").c_str());
}

int32_t CDbSqlite::Update(const char16_t* table, const char16_t* assignments, const char16_t* condition) {
  std::u16string sql = u"update " + Str(table) + u" set " + Str(assignments);
  if (condition) sql += u" where " + Str(condition);
  return ExecSql((sql + u";").c_str());
}

int32_t CDbSqlite::Delete(const char16_t* table, const char16_t* condition) {
  std::u16string sql = u"delete from " + Str(table);
  if (condition) sql += u" where " + Str(condition);
  return ExecSql((sql + u";").c_str());
}

int32_t CDbSqlite::Select(__kaiDbQueryResult* sink, const char16_t* table, const char16_t* condition,
                          const char16_t* columns, int32_t order, const char16_t* orderColumn, int32_t limit) {
  if (!table) return 0;
  std::u16string sql = u"select " + Str(columns) + u" from " + Str(table);
  if (condition) sql += u" where " + Str(condition);
  if (order > 0) sql += u" order by " + Str(orderColumn);
  if (order < 0) sql += u" order by " + Str(orderColumn) + u" DESC";
  if (limit > 0) sql += u" LIMIT " + text::Utf8ToUtf16(std::to_string(limit));
  SetSinkTable(sink, table);
  return QueryEach(sql.c_str(), sink);
}

int32_t CDbSqlite::Exists(const char16_t* table, const char16_t* condition) {
  auto db = SharedDatabase();
  if (!db) return 0;
  try {
    std::u16string sql = u"select * from " + Str(table);
    if (condition) sql += u" where " + Str(condition);
    return db->execQuery((sql + u";").c_str()).eof() ? 0 : 1;
  } catch (const CppSQLite3Exception& e) {
    // A locked or damaged database must not end the program: no row found.
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqlite::ObjectExists(const char16_t* name, int32_t kind) {
  if (kind != 0 && kind != 1) return 0;
  return ExistsBound(u"SELECT name FROM sqlite_master WHERE type=? AND name=?;",
                     {kind == 0 ? u"table" : u"view", name}) == 1
             ? 1
             : 0;
}

int32_t CDbSqlite::GetLastInd(const char16_t* table) {
  auto db = SharedDatabase();
  if (!db) return -1;
  try {
    auto q = db->execQuery((u"select iInd from " + Str(table) + u" order by rowid desc limit 1;").c_str());
    if (q.eof()) return -1;
    return q.getIntField(0, 0);
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return -1;
  }
}

int32_t CDbSqlite::Count(const char16_t* table, const char16_t* condition, const char16_t* column) {
  if (!table) return -1;
  auto db = SharedDatabase();
  if (!db) return -1;
  try {
    std::u16string sql = u"SELECT COUNT(" + Str(column) + u") FROM " + Str(table);
    if (condition) sql += u" WHERE " + Str(condition);
    auto q = db->execQuery((sql + u";").c_str());
    if (q.eof()) return -1;
    return q.getIntField(0, 0);
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return -1;
  }
}

int32_t CDbSqlite::ExecBound(const std::u16string& sql, const SqlArgs& args) {
  auto db = Connection();
  if (!db) return 0;
  try {
    db->execDML(sql, args);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqlite::QueryBound(const std::u16string& sql, const SqlArgs& args, __kaiDbQueryResult* sink,
                              const char16_t* tableForSink) {
  auto db = Connection();
  if (!db) return 0;
  SetSinkTable(sink, tableForSink ? tableForSink : tableName.c_str());
  try {
    CppSQLite3Query q = db->execQuery(sql, args);
    RowLoop(q, sink);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqlite::InsertBound(const std::u16string& sql, const SqlArgs& args) {
  auto db = Connection();
  if (!db) return -1;
  try {
    auto lk = db->lock();
    db->execDML(sql, args);
    int64_t id = db->lastRowId();
    return id > 0 && id <= INT32_MAX ? static_cast<int32_t>(id) : -1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return -1;
  }
}

int32_t CDbSqlite::ExistsBound(const std::u16string& sql, const SqlArgs& args) {
  auto db = Connection();
  if (!db) return -1;
  try {
    return db->execQuery(sql, args).eof() ? 0 : 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return -1;
  }
}

// ---------------------------------------------------------------- private connections

namespace DBEX {

CDbSqliteEx::CDbSqliteEx() = default;
CDbSqliteEx::~CDbSqliteEx() = default;

int32_t CDbSqliteEx::Open(const char16_t* path) {
  if (open_) return 1;
  try {
    db_.open(path);
    storage::PrepareConnection(db_);
    open_ = true;
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    Close();
    return 0;
  }
}

void CDbSqliteEx::Close() {
  open_ = false;
  db_.close();
}

int32_t CDbSqliteEx::ExecSql(const char16_t* sql) {
  if (!open_) return 0;
  try {
    db_.execDML(sql);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqliteEx::ExecBound(const std::u16string& sql, const SqlArgs& args) {
  if (!open_) return 0;
  try {
    db_.execDML(sql, args);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqliteEx::QueryEach(const char16_t* query, __kaiDbQueryResultEx* sink) {
  if (!open_) return 0;
  try {
    CppSQLite3Query q = db_.execQuery(query);
    while (true) {
      if (!q.hasStatement()) throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Virtual Machine pointer");
      if (q.eof()) break;
      if (sink) sink->OnQueryRow(sink, q);
      q.nextRow();
    }
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqliteEx::GetLastInd(const char16_t* table) {
  if (!open_) return -1;
  try {
    auto q = db_.execQuery((u"select iInd from " + Str(table) + u" order by rowid desc limit 1;").c_str());
    if (q.eof()) return -1;
    return q.getIntField(0, 0);
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return -1;
  }
}

}  // namespace DBEX
