// Operator accounts and the operation log.
#pragma once
#include <ctime>
#include <string>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"

// The account record shared by the login and the account editor. sPassword
// carries a typed password towards the table; reads never fill it (the view
// vUser shows no password).
struct UserRecord {
  int32_t iInd = 0;
  int32_t iIndUserGroup = 0;
  char16_t sName[128] = {};
  char16_t sPassword[64] = {};
  char16_t sGroupName[128] = {};
  int32_t iAccountType = 0;
};

// One operation-log entry.
struct LogRecord {
  int32_t reserved = 0;
  int32_t iTypeID = 0;
  char16_t sEvent[128] = {};
  int32_t iChl = 0;
  char16_t sApp[128] = {};
  char16_t sIp[32] = {};
  char16_t sUser[128] = {};
  char16_t sTime[32] = {};
};

class CDbSqlite_User : public CDbSqliteTable {
 public:
  explicit CDbSqlite_User(const char16_t* name = u"User") : CDbSqliteTable(name) {}
  using CDbSqlite::Delete;
  using CDbSqlite::Insert;
  using CDbSqlite::Update;
  // The password is stored as a salted hash; an empty one is stored as "not
  // set". New iInd or -1.
  int32_t Insert(const UserRecord& user);
  // Group, name and, when sPassword is not empty, a new password. 1/0.
  int32_t Update(const UserRecord& user);
  int32_t Delete(int32_t user);
  // iInd of the account whose name matches exactly and whose password is
  // right; 0 when none; -1 when the table cannot be read.
  int32_t VerifyLogin(const char16_t* name, const char16_t* password);
  // 1 when the account has a password, 0 when it has none yet (the first
  // start asks for it), -1 on a read failure or an unknown account.
  int32_t HasPassword(int32_t user);
  int32_t SetPassword(int32_t user, const char16_t* password);
};

// Failed logins in a row of a typed user name and the time of the last one (seconds since
// 1970). Databases made before the table existed get it on first use. At most kKeepRows
// names are kept: the oldest go first.
class CDbSqlite_LoginFailure : public CDbSqliteTable {
 public:
  static constexpr int32_t kKeepRows = 200;
  explicit CDbSqlite_LoginFailure(const char16_t* name = u"LoginFailure") : CDbSqliteTable(name) {}
  // False when the table cannot be read; a name without a row reads 0 and 0.
  bool Read(const char16_t* user, int32_t* count, int64_t* last);
  // A count of 0 removes the name's row. False when nothing could be written.
  bool Write(const char16_t* user, int32_t count, int64_t last);

 private:
  bool Ensure();
};

class CDbSqlite_UserGroup : public CDbSqliteTable {
 public:
  explicit CDbSqlite_UserGroup(const char16_t* name = u"UserGroup") : CDbSqliteTable(name) {}
};

class CDbSqlite_vUser : public CDbSqliteTable {
 public:
  explicit CDbSqlite_vUser(const char16_t* name = u"vUser") : CDbSqliteTable(name) {}
};

class CDbSqlite_Log : public CDbSqliteTable {
 public:
  static constexpr int32_t kKeepRows = 3000000;
  // The kinds of entry (LogType's iTypeID) written by more than the operation-log writer.
  static constexpr int32_t kTypeSystem = 5000;
  explicit CDbSqlite_Log(const char16_t* name = u"Log");
  using CDbSqlite::Insert;
  int32_t Insert(const LogRecord& entry);  // 1, or -1
  // Keeps the newest kKeepRows rows. Scheduled: only on the 1st and 16th of
  // the month, once that day, at or after 00:01 local time.
  void Trim(int32_t scheduled);
  void Trim(int32_t scheduled, std::time_t now);
  // The scheduled trim's gate: true (and the day noted) the first time it is
  // asked on the 1st or 16th at or after 00:01 local time.
  bool ScheduledTrimDue(std::time_t now);
  // The number of rows the last trim removed (for tests and traces).
  int64_t LastTrimmed() const { return lastTrimmed_; }

 private:
  std::u16string trimStatement_;
  int32_t lastScheduledDay_ = 0;  // yyyymmdd of the last scheduled trim
  int64_t lastTrimmed_ = 0;
};

class CDbSqlite_LogType : public CDbSqliteTable {
 public:
  explicit CDbSqlite_LogType(const char16_t* name = u"LogType") : CDbSqliteTable(name) {}
  void EnsureDefaults();
};

class CDbSqlite_vLog : public CDbSqliteTable {
 public:
  explicit CDbSqlite_vLog(const char16_t* name = u"vLog") : CDbSqliteTable(name) {}
  int32_t CountNewer(int32_t start, int32_t type);
};

class CDbSqlite_vLogDesc : public CDbSqliteTable {
 public:
  explicit CDbSqlite_vLogDesc(const char16_t* name = u"vLogDesc") : CDbSqliteTable(name) {}
  using CDbSqliteTable::Query;
  int32_t Query(__kaiDbQueryResult* sink, const char16_t* table, const char16_t* condition, const char16_t* columns,
                int32_t order, int32_t limit);
  int32_t CreateView();
};
