// A thin object layer over SQLite 3: one exception type, a connection, the
// result set of one statement and a prepared statement with bound values.
// Text is UTF-16 at this interface and UTF-8 inside SQLite.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Code of a failure the wrapper finds by itself (not a SQLite result code).
inline constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception {
 public:
  CppSQLite3Exception(int errorCode, std::string_view detail);
  CppSQLite3Exception(const CppSQLite3Exception&) = default;
  CppSQLite3Exception& operator=(const CppSQLite3Exception&) = default;
  virtual ~CppSQLite3Exception();

  // SQLite's primary result code of the failure (never an extended one), or CPPSQLITE_ERROR.
  int errorCode() const { return errorCode_; }
  // The disk (or the file system's quota) had no room for what the statement wrote.
  bool isDiskFull() const;
  // "<code name>[<code>]: <detail>"
  const char* errorMessage() const { return errorMessage_.c_str(); }

  static const char* errorCodeAsString(int code);

 private:
  int errorCode_;
  std::string errorMessage_;
};

namespace cppsqlite {
// One open SQLite handle and the lock that every call on it takes, so that an
// error text or a change count is read by the thread whose call produced it.
// Queries and statements keep the connection alive until they are finalized.
struct Connection {
  sqlite3* db = nullptr;
  std::recursive_mutex mutex;
  ~Connection();
};
using ConnectionPtr = std::shared_ptr<Connection>;
}  // namespace cppsqlite

class CppSQLite3Query {
 public:
  CppSQLite3Query();
  CppSQLite3Query(cppsqlite::ConnectionPtr conn, sqlite3_stmt* vm, bool eof, bool ownsVm = true);
  CppSQLite3Query(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query& operator=(CppSQLite3Query&& other) noexcept;
  CppSQLite3Query(const CppSQLite3Query&) = delete;
  CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
  virtual ~CppSQLite3Query();

  int numFields() const { return columnCount_; }
  int fieldIndex(const char* name) const;
  const char* fieldName(int column) const;
  int fieldDataType(int column) const;
  bool fieldIsNull(int column) const;

  int getIntField(int column, int nullValue = 0) const;
  int getIntField(const char* name, int nullValue = 0) const { return getIntField(fieldIndex(name), nullValue); }
  int64_t getInt64Field(int column, int64_t nullValue = 0) const;
  // NULL gives the empty text.
  void getStringField(int column, std::u16string& out) const;
  std::u16string getStringField(int column) const;
  std::u16string getStringField(const char* name) const { return getStringField(fieldIndex(name)); }
  std::string getUtf8Field(int column) const;
  // Copies the text with its terminator when it is shorter than capacity - 1
  // characters and returns its length; otherwise returns 0 and leaves the buffer.
  int getStringFieldToBuffer(int column, char16_t* buffer, int capacity) const;

  bool eof() const { return eof_; }
  void nextRow();
  void finalize();
  bool hasStatement() const { return vm_ != nullptr; }

 private:
  void checkVM() const;
  void checkColumn(int column) const;
  void release() noexcept;

  cppsqlite::ConnectionPtr conn_;
  sqlite3_stmt* vm_ = nullptr;
  bool eof_ = true;
  int columnCount_ = 0;
  bool ownsVm_ = false;
};

// A value bound to a statement: an integer, a UTF-16 text, or NULL.
class SqlArg {
 public:
  enum class Kind { Null, Int, Text };
  SqlArg() = default;
  SqlArg(std::nullptr_t) {}
  SqlArg(int v) : kind_(Kind::Int), int_(v) {}
  SqlArg(int64_t v) : kind_(Kind::Int), int_(v) {}
  SqlArg(std::u16string_view v) : kind_(Kind::Text), text_(v) {}
  SqlArg(const std::u16string& v) : kind_(Kind::Text), text_(v) {}
  SqlArg(const char16_t* v) : kind_(v ? Kind::Text : Kind::Null), text_(v ? v : u"") {}
  Kind kind() const { return kind_; }
  int64_t intValue() const { return int_; }
  const std::u16string& textValue() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  std::u16string text_;
};
using SqlArgs = std::vector<SqlArg>;

// One prepared statement with ?-placeholders; values are bound, never spliced.
class CppSQLite3Statement {
 public:
  CppSQLite3Statement(cppsqlite::ConnectionPtr conn, sqlite3_stmt* vm);
  CppSQLite3Statement(CppSQLite3Statement&&) noexcept;
  CppSQLite3Statement(const CppSQLite3Statement&) = delete;
  CppSQLite3Statement& operator=(const CppSQLite3Statement&) = delete;
  virtual ~CppSQLite3Statement();

  void bind(int param, const SqlArg& value);  // param counts from 1
  void bindAll(const SqlArgs& values);
  // Runs the statement to its end; the connection's change count.
  int execDML();
  // Steps once; the query owns nothing: it must not outlive this statement.
  CppSQLite3Query execQuery();
  void reset();
  void finalize();

 private:
  cppsqlite::ConnectionPtr conn_;
  sqlite3_stmt* vm_ = nullptr;
};

class CppSQLite3DB {
 public:
  // Every connection of the system waits up to this long for another's lock.
  static constexpr int kDefaultBusyTimeoutMs = 60000;

  CppSQLite3DB();
  CppSQLite3DB(const CppSQLite3DB&) = delete;
  CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
  virtual ~CppSQLite3DB();

  void open(const char16_t* path);
  void open(const std::u16string& path) { open(path.c_str()); }
  void close();
  bool isOpen() const { return conn_ != nullptr; }

  // One statement (a second one is refused); the connection's change count.
  int execDML(const char16_t* sql);
  int execDML(const std::u16string& sql) { return execDML(sql.c_str()); }
  // Runs a fixed script of several statements; never give it outside text.
  void execScript(const char* utf8Script);
  sqlite3_stmt* compile(const char16_t* sql);
  CppSQLite3Query execQuery(const char16_t* sql);
  CppSQLite3Query execQuery(const std::u16string& sql) { return execQuery(sql.c_str()); }
  CppSQLite3Statement compileStatement(const char16_t* sql);
  CppSQLite3Statement compileStatement(const std::u16string& sql) { return compileStatement(sql.c_str()); }
  // Bound one-shot forms.
  int execDML(const std::u16string& sql, const SqlArgs& args);
  // The query keeps its own statement.
  CppSQLite3Query execQuery(const std::u16string& sql, const SqlArgs& args);

  int64_t lastRowId();
  int changes();
  void setBusyTimeout(int ms);
  // The file of the main database; empty when closed or in memory.
  std::string fileName() const;

  // A deterministic SQL function of one text argument that only this connection
  // knows: NULL gives NULL, any other value is handed over as UTF-8 text and the
  // function's UTF-8 result is the answer. It runs inside the statement that calls
  // it, under the connection's lock, and must not throw.
  using TextFunction = std::function<std::string(std::string_view utf8)>;
  void createTextFunction(const char* name, TextFunction fn);

  // Holds the connection's lock (recursive) for a sequence that must not
  // interleave with other threads, e.g. an insert and its new row id.
  std::unique_lock<std::recursive_mutex> lock();
  sqlite3* handle() const { return conn_ ? conn_->db : nullptr; }
  cppsqlite::ConnectionPtr connection() const { return conn_; }

 private:
  void checkDB() const;
  cppsqlite::ConnectionPtr conn_;
  int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
};

namespace cppsqlite {
// 'text' with every single quote doubled, the one helper for text that must be
// spliced into a statement. Text after an embedded NUL is dropped, since
// SQLite would stop reading the statement there.
std::u16string Quote(std::u16string_view text);
std::string QuoteUtf8(std::string_view text);
// "identifier" with every double quote doubled.
std::u16string QuoteIdent(std::u16string_view name);
std::string QuoteIdentUtf8(std::string_view name);
}  // namespace cppsqlite
