/*
 * Stores operator accounts, failed-login counters and the operation log, with the log's types and
 * views. Passwords pass through HashOperatorPassword before they reach a statement, and
 * VerifyLogin checks a typed one against the stored hashes. The failure table is created on demand
 * by each read or write, and only stores the count it is given, so counting up is the caller's
 * task. The log grows by Insert and is cut back by Trim, whose scheduled form first asks
 * ScheduledTrimDue. The description view joins the log to its types, so the types must be present
 * for entries to show.
 */
#include "Com/Layout/kelGuiLayoutBasic/storage/DbUserLog.h"

#include <openssl/crypto.h>

#include "platform/win/trace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "platform/gui/text.h"


// ---------------------------------------------------------------- users

int32_t CDbSqlite_User::Insert(const UserRecord& u) {
  std::u16string typed = storage::FieldText(u.sPassword);
  std::string hash;
  if (!typed.empty()) {
    hash = storage::HashOperatorPassword(typed);
    // A failed hash must stop the insert: an empty text in sPassword means "not set", so going on
    // would create an account without the password that was typed.
    if (hash.empty()) return -1;
  }
  return InsertBound(
      u"insert into " + cppsqlite::QuoteIdent(tableName) + u" (iIndUserGroup, sName, sPassword) values (?, ?, ?);",
      {u.iIndUserGroup, storage::FieldText(u.sName), text::Utf8ToUtf16(hash)});
}

// An empty sPassword means "keep the present one", so the first statement leaves that column out.
// This call therefore can't clear a password.
int32_t CDbSqlite_User::Update(const UserRecord& u) {
  std::u16string typed = storage::FieldText(u.sPassword);
  if (typed.empty())
    return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set iIndUserGroup=?, sName=? where iInd=?;",
                     {u.iIndUserGroup, storage::FieldText(u.sName), u.iInd});
  std::string hash = storage::HashOperatorPassword(typed);
  if (hash.empty()) return 0;
  return ExecBound(
      u"update " + cppsqlite::QuoteIdent(tableName) + u" set iIndUserGroup=?, sName=?, sPassword=? where iInd=?;",
      {u.iIndUserGroup, storage::FieldText(u.sName), text::Utf8ToUtf16(hash), u.iInd});
}

int32_t CDbSqlite_User::Delete(int32_t user) {
  return ExecBound(u"delete from " + cppsqlite::QuoteIdent(tableName) + u" where iInd=?;", {user});
}

int32_t CDbSqlite_User::VerifyLogin(const char16_t* name, const char16_t* password) {
  // An empty password ends here with 0, even for an account that has no password yet.
  if (!name || !password || !*name || !*password) return 0;
  auto db = SharedDatabase();
  if (!db) return -1;
  // The matching rows are copied out first, so the query is finished before the hashes are
  // checked.
  std::vector<std::pair<int32_t, std::string>> candidates;
  try {
    // SQLite's = on text compares byte for byte: the name must match exactly.
    for (auto q = db->execQuery(u"select iInd, sPassword from " + cppsqlite::QuoteIdent(tableName) +
                                    u" where sName = ? order by iInd",
                                {name});
         !q.eof(); q.nextRow())
      candidates.emplace_back(q.getIntField(0, 0), q.getUtf8Field(1));
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return -1;
  }
  // Several accounts may share a name; they are tried in iInd order and the first whose password
  // fits wins. With ids 3 and 7 under one name and a password that fits only 7, the result is 7.
  // Ids below 1 are skipped because 0 and -1 are result codes.
  for (auto& [id, hash] : candidates)
    if (id > 0 && storage::VerifyOperatorPassword(password, hash)) return id;
  return 0;
}

// Run before each read and write; it changes nothing once the table exists. The primary key on
// sName is what lets Write replace a name's row instead of adding a second one.
bool CDbSqlite_LoginFailure::Ensure() {
  auto db = SharedDatabase();
  if (!db) return false;
  try {
    db->execDML(u"create table if not exists " + cppsqlite::QuoteIdent(tableName) +
                u" (sName TEXT PRIMARY KEY, iCount INTEGER DEFAULT 0, iLast INTEGER DEFAULT 0);");
    return true;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return false;
  }
}

// Both outputs are zeroed before anything can fail, so they are defined even when the result is
// false. Only the return value tells a name without failures from a table that could not be read;
// the pointers must not be null.
bool CDbSqlite_LoginFailure::Read(const char16_t* user, int32_t* count, int64_t* last) {
  *count = 0;
  *last = 0;
  if (!user || !Ensure()) return false;
  auto db = SharedDatabase();
  try {
    auto q = db->execQuery(u"select iCount, iLast from " + cppsqlite::QuoteIdent(tableName) + u" where sName = ?",
                           {std::u16string(user)});
    if (!q.eof()) {
      *count = q.getIntField(0, 0);
      *last = q.getInt64Field(1, 0);
    }
    return true;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return false;
  }
}

bool CDbSqlite_LoginFailure::Write(const char16_t* user, int32_t count, int64_t last) {
  if (!user || !Ensure()) return false;
  auto db = SharedDatabase();
  const std::u16string table = cppsqlite::QuoteIdent(tableName);
  try {
    if (count <= 0) {
      db->execDML(u"delete from " + table + u" where sName = ?", {std::u16string(user)});
      return true;
    }
    // The new count and time replace the old row whole; nothing is added to the stored count.
    db->execDML(u"insert or replace into " + table + u" (sName, iCount, iLast) values (?, ?, ?)",
                {std::u16string(user), count, last});
    // Trims after each write: when a 201st name comes in, the row with the smallest iLast is
    // deleted. The order follows the time passed in, not the order of writing.
    db->execDML(u"delete from " + table + u" where sName not in (select sName from " + table +
                    u" order by iLast desc limit ?)",
                {kKeepRows});
    return true;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return false;
  }
}

int32_t CDbSqlite_User::HasPassword(int32_t user) {
  auto db = SharedDatabase();
  if (!db) return -1;
  try {
    auto q = db->execQuery(u"select sPassword from " + cppsqlite::QuoteIdent(tableName) + u" where iInd = ?", {user});
    if (q.eof()) return -1;
    // Text that is not in the form of an operator password hash counts as no password, just as an
    // empty field does.
    return storage::IsOperatorPasswordHash(q.getUtf8Field(0)) ? 1 : 0;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return -1;
  }
}

// Refuses an empty password, so it can set or change one but not remove it.
int32_t CDbSqlite_User::SetPassword(int32_t user, const char16_t* password) {
  if (!password || !*password) return 0;
  std::string hash = storage::HashOperatorPassword(password);
  if (hash.empty()) return 0;
  auto db = SharedDatabase();
  if (!db) return 0;
  try {
    // The number of changed rows decides the result: an unknown iInd changes none and gives 0,
    // although the statement itself succeeds.
    return db->execDML(u"update " + cppsqlite::QuoteIdent(tableName) + u" set sPassword=? where iInd=?;",
                       {text::Utf8ToUtf16(hash), user}) == 1
               ? 1
               : 0;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

// ---------------------------------------------------------------- log

CDbSqlite_Log::CDbSqlite_Log(const char16_t* name) : CDbSqliteTable(name) {
  // Keeps the kKeepRows rows with the highest iInd: everything below the
  // kKeepRows-th highest goes (iInd is the table's integer key, so this is one
  // index look-up instead of a set of three million ids).
  const std::u16string t = cppsqlite::QuoteIdent(tableName);
  // With kKeepRows at 3000000 the offset is 2999999, which lands on the oldest row to keep. In a
  // shorter log the inner select finds no row and yields NULL; no iInd compares as less than NULL,
  // so nothing is deleted.
  trimStatement_ = u"DELETE FROM " + t + u" WHERE iInd < (SELECT iInd FROM " + t +
                   u" ORDER BY iInd DESC LIMIT 1 OFFSET " + text::Utf8ToUtf16(std::to_string(kKeepRows - 1)) + u");";
}

int32_t CDbSqlite_Log::Insert(const LogRecord& r) {
  int32_t ok = ExecBound(u"insert into " + cppsqlite::QuoteIdent(tableName) +
                             u" (iTypeID, sApp, sEvent, sIp, sUser, sTime, iChl) values (?, ?, ?, ?, ?, ?, ?);",
                         {r.iTypeID, storage::FieldText(r.sApp), storage::FieldText(r.sEvent),
                          storage::FieldText(r.sIp), storage::FieldText(r.sUser), storage::FieldText(r.sTime), r.iChl});
  return ok ? 1 : -1;
}

void CDbSqlite_Log::Trim(int32_t scheduled) { Trim(scheduled, std::time(nullptr)); }

// LastTrimmed reports this call only: it is reset first and stays 0 when the trim is not due, not
// needed or fails. The gate notes the day as soon as it answers true, before the database is
// reached.
void CDbSqlite_Log::Trim(int32_t scheduled, std::time_t now) {
  lastTrimmed_ = 0;
  if (scheduled && !ScheduledTrimDue(now)) return;
  auto db = SharedDatabase();
  if (!db) return;
  try {
    // iInd is the table's integer key: the log holds no more rows than the keys from its lowest
    // to its highest, read at the key's two ends. Only a wider span needs the rows counted, a
    // read of the whole table (a third of a second for a million rows, at every start).
    const std::u16string t = cppsqlite::QuoteIdent(tableName);
    auto span = db->execQuery(u"SELECT (SELECT max(iInd) FROM " + t + u") - (SELECT min(iInd) FROM " + t + u") + 1;");
    // An empty log has no lowest or highest key, so the span is NULL and there is nothing to trim.
    // Keys 5 to 3000010 span 3000006, which is over the limit, so the rows are counted next; gaps
    // in the keys may still leave 3000000 or fewer.
    if (span.eof() || span.fieldIsNull(0) || span.getInt64Field(0) <= kKeepRows) return;
    // Ends the span query, so that it is no longer open on the log when the delete runs.
    span.finalize();
    if (Count(tableName.c_str(), nullptr, u"*") <= kKeepRows) return;
    lastTrimmed_ = db->execDML(trimStatement_);
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
  }
}

// Asking changes the state: a true answer uses up the day, so call it only when the trim will
// follow. The noted day lives in this object alone, and a new object can answer true again on the
// same day.
bool CDbSqlite_Log::ScheduledTrimDue(std::time_t now) {
  // An hourly timer started at any minute must still meet the trim day: the
  // trim runs once on that day, at the first check at or after 00:01.
  std::tm lt{};
  localtime_r(&now, &lt);
  if (lt.tm_mday != 1 && lt.tm_mday != 16) return false;
  if (lt.tm_hour == 0 && lt.tm_min < 1) return false;
  // Year, month and day in one number, so the same day of another month differs: tm_year 100,
  // tm_mon 0 and tm_mday 16 give 20000116.
  int32_t day = (lt.tm_year + 1900) * 10000 + (lt.tm_mon + 1) * 100 + lt.tm_mday;
  if (day == lastScheduledDay_) return false;
  lastScheduledDay_ = day;
  return true;
}

// Type 2000 stands for the first three: if it is present, 3000 and 4000 are not checked. Type 5000
// is checked by itself, so a table that holds only the first three still gets it.
void CDbSqlite_LogType::EnsureDefaults() {
  const std::u16string t = cppsqlite::QuoteIdent(tableName);
  auto has = [&](int32_t id) { return ExistsBound(u"select 1 from " + t + u" where iTypeID=?", {id}); };
  auto add = [&](const char16_t* name, int32_t id) {
    ExecBound(u"insert into " + t + u" (sTypeName, iTypeID) values (?, ?);", {name, id});
  };
  // An unreadable table is left alone rather than given a second set of rows.
  if (has(2000) == 0) {
    add(u"Recording", 2000);
    add(u"Event", 3000);
    add(u"Services", 4000);
  }
  if (has(5000) == 0) add(u"System", 5000);
}

// Counts entries with an iInd strictly above start; a type below 1 means all types. Start 50 and
// type 2000 give the condition "iTypeID=2000 AND iInd>50". A start below 1 returns 0 without a
// query.
int32_t CDbSqlite_vLog::CountNewer(int32_t start, int32_t type) {
  if (start < 1) return 0;
  std::u16string cond = type < 1 ? u"iInd>" + text::Utf8ToUtf16(std::to_string(start)) + u" "
                                 : u"iTypeID=" + text::Utf8ToUtf16(std::to_string(type)) + u" AND iInd>" +
                                       text::Utf8ToUtf16(std::to_string(start)) + u" ";
  return Count(tableName.c_str(), cond.c_str(), u"iInd");
}

// A null table means this object's own; the rows are sorted by iInd whatever the caller passes,
// and order is handed on to Select.
int32_t CDbSqlite_vLogDesc::Query(__kaiDbQueryResult* sink, const char16_t* table, const char16_t* condition,
                                  const char16_t* columns, int32_t order, int32_t limit) {
  return Select(sink, table ? table : tableName.c_str(), condition, columns, order, u"iInd", limit);
}

// Returns 0 when the view already exists, so 0 alone is no sign of failure. An existing view is
// not rebuilt: a change to the text below reaches only databases that lack the view.
int32_t CDbSqlite_vLogDesc::CreateView() {
  if (ObjectExists(tableName.c_str(), 1)) return 0;
  // The inner join hides log entries whose iTypeID has no row in LogType. The view and table names
  // are fixed in the text and do not follow tableName.
  return ExecSql(
      u"CREATE VIEW [main].[vLogDesc] AS SELECT [main].[Log].[iInd],[main].[Log].[iTypeID],[main].[LogType].[sTypeName],"
      u"[main].[Log].[sEvent],[main].[Log].[iChl],[main].[Log].[sApp],[main].[Log].[sIP],[main].[Log].[sUser],"
      u"[main].[Log].[sTime] FROM [main].[Log] INNER JOIN [main].[LogType] ON [main].[Log].[iTypeID] = "
      u"[main].[LogType].[iTypeID] ORDER BY [main].[Log].[iInd] DESC;");
}
