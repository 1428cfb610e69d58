/*
 * Keeps settings as name/value rows of one SQLite table and mirrors them in typed members. Load
 * first adds the rows that are missing, then selects the whole table; the rows come back through
 * OnQueryRow, which passes name and value to ReadSettingRow to pick the member. The setters write
 * to the table only, so a member keeps its old value until the rows are read again. Numbers may be
 * stored as text, so they are read back through ParseLeadingInt. ReadLanguageType works apart from
 * the class: it opens the database file itself and needs no settings object.
 */
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/win/trace.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/appdata/settings_values.h"
#include "platform/gui/text.h"

namespace {
using storage::EqualNoCase;

}  // namespace

namespace storage {

// Returns 0 for a missing row, a value below 1 or a database error, so the caller can't tell these
// apart and must treat 0 as "no language chosen".
uint32_t ReadLanguageType(const std::string& database) {
  try {
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(database));
    CppSQLite3Query q = db.execQuery(u"select Value from SysEnv where Name=?", {std::u16string(u"LanguageType")});
    if (!q.eof()) {
      int32_t value = ParseLeadingInt(q.getStringField(0));
      if (value >= 1) return static_cast<uint32_t>(value);
    }
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kWarn, "language not read from the settings: %s", e.errorMessage());
  }
  return 0;
}

// Never fails: "12abc" gives 12, while "abc", "- 5" and an empty text give 0. Out-of-range numbers
// are clamped to the nearest int32_t limit, so "99999999999" gives 2147483647.
int32_t ParseLeadingInt(std::u16string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == u' ' || t[i] == u'\t')) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) neg = t[i++] == u'-';
  int64_t v = 0;
  bool any = false;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
    any = true;
    v = v * 10 + (t[i] - u'0');
    // Holding v at 2147483648 keeps the next v * 10 far inside int64_t however many digits follow,
    // and still marks the number as too large for the return below.
    if (v > INT32_MAX) v = static_cast<int64_t>(INT32_MAX) + 1;  // clamp, keep reading digits
  }
  if (!any) return 0;
  // "-2147483648" also reaches the clamp value and correctly comes out as INT32_MIN; negating is
  // done in 64 bits, before the cast.
  if (neg) return v > INT32_MAX ? INT32_MIN : static_cast<int32_t>(-v);
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

int32_t DefaultLanguageId() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string loc;
  // The first variable that is set and not empty wins, in the usual POSIX order of precedence:
  // LC_ALL overrides LC_MESSAGES, which overrides LANG.
  for (const char* v : vars) {
    const char* s = std::getenv(v);
    if (s && *s) {
      loc = s;
      break;
    }
  }
  // Matched from the top by prefix, so a regional entry must stand before its bare language: with
  // "zh" first, "zh_TW.UTF-8" would give 2052 instead of 1028. "de_AT.UTF-8" matches "de" and
  // gives 1031.
  struct {
    const char* prefix;
    int32_t id;
  } table[] = {{"zh_TW", 1028}, {"zh_HK", 1028}, {"zh_MO", 1028}, {"zh", 2052},   {"en", 1033},
               {"de", 1031},    {"fr", 1036},    {"ja", 1041},    {"ko", 1042},   {"es", 3082},
               {"it", 1040},    {"ru", 1049},    {"pt_BR", 1046}, {"pt", 2070},   {"nl", 1043}};
  for (auto& e : table)
    if (loc.rfind(e.prefix, 0) == 0) return e.id;
  // Reached when no variable is set or the locale is not in the table, such as "C".
  return 1033;
}

}  // namespace storage

CDbSqlite_SysEnv::CDbSqlite_SysEnv(const char16_t* name)
    : CDbSqlite(name),
      systemName(u"Trelo Lite"),
      emapBkImageFile(u"emap_bk_img.jpg"),
      storageFolder(text::Utf8ToUtf16(storage::DefaultUserFolder("Record"))),
      videoExportFolder(text::Utf8ToUtf16(storage::DefaultUserFolder("Export"))),
      snapshotFolder(text::Utf8ToUtf16(storage::DefaultUserFolder("Snapshot_Playback"))),
      encryptionPw(u"blue lanterns"),
      envSettingFile(text::Utf8ToUtf16(storage::DesktopFolder() + "/trelo_setting.env")),
      viewLayoutPageIndex(u"[]") {}

// The members must still hold their defaults when this first runs, because those are the values
// written into the missing rows. Rows that exist are left as they are, and the Select at the end
// then overwrites the members with what the table holds.
int32_t CDbSqlite_SysEnv::Load() {
  InsertIntIfMissing(hardwareAccel, u"HardwareAccel");
  InsertIntIfMissing(webServerPort, u"WebServerPort");
  InsertStringIfMissing(envSettingFile.c_str(), u"EnvSettingFile");
  InsertStringIfMissing(u"{}", u"PageSwitcherSetting");
  InsertStringIfMissing(u"[]", u"ViewLayoutPageIndex");
  InsertStringIfMissing(std::u16string(35, u'3').c_str(), u"PlaySndState");
  InsertIntIfMissing(autoUpgrade, u"AutoUpgrade");
  InsertIntIfMissing(maxRecSize, u"MaxRecSize");
  InsertIntIfMissing(recPercentageToOverwrite, u"RecPercentageToOverwrite");
  InsertIntIfMissing(recordingOverwrite, u"RecordingOverwrite");
  // OnQueryRow drops rows whose request does not carry this number, so it has to be set before
  // Select.
  queryId = 1;
  Select(this, tableName.c_str(), nullptr, u"*", 0, nullptr, 0);
  return 0;
}

int32_t CDbSqlite_SysEnv::OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) {
  if (!request || request->queryId != 1 || !EqualNoCase(request->tableName, tableName)) return 0;
  std::u16string name, value;
  // Select asks for "*", so the columns are taken by position: the table must keep Name at index 1
  // and Value at index 2.
  row.getStringField(1, name);
  row.getStringField(2, value);
  ReadSettingRow(name, value);
  return 0;
}

// An unknown name is ignored, and a setting without a row leaves its member untouched. A new
// integer or text setting needs an entry in one of the two tables here, or its row is never read
// into a member.
void CDbSqlite_SysEnv::ReadSettingRow(const std::u16string& name, const std::u16string& value) {
  struct IntKey {
    const char16_t* key;
    int32_t* member;
  } ints[] = {{u"SelectedLayoutIndex", &selectedLayoutIndex},
              {u"MaxLiveChannels", &maxLiveChannels},
              {u"LanguageType", &languageType},
              {u"SnapshotAutoSave", &snapshotAutoSave},
              {u"WebServerPort", &webServerPort},
              {u"EnableEncryption", &enableEncryption},
              {u"HardwareAccel", &hardwareAccel},
              {u"AutoUpgrade", &autoUpgrade},
              {u"MaxRecSize", &maxRecSize},
              {u"RecPercentageToOverwrite", &recPercentageToOverwrite},
              {u"RecordingOverwrite", &recordingOverwrite}};
  for (auto& k : ints) {
    if (EqualNoCase(name, k.key)) {
      *k.member = storage::ParseLeadingInt(value);
      // A text without leading digits also parses to 0 and so picks the system's language. The
      // choice stays in the member and is not written back to the table.
      if (k.member == &languageType && languageType == 0) languageType = storage::DefaultLanguageId();
      return;
    }
  }
  struct TextKey {
    const char16_t* key;
    std::u16string* member;
  } texts[] = {{u"SystemName", &systemName},
               {u"EmapBkImageFile", &emapBkImageFile},
               {u"StorageFolder", &storageFolder},
               {u"VideoExportFolder", &videoExportFolder},
               {u"SnapshotFolder", &snapshotFolder},
               {u"EncryptionPw", &encryptionPw},
               {u"ExportEncryptionPath", &exportEncryptionPath},
               {u"EnvSettingFile", &envSettingFile},
               {u"ViewLayoutPageIndex", &viewLayoutPageIndex},
               {u"PlaySndState", &playSndState},
               {u"UpdatePublicKey", &updatePublicKey},
               {u"UpdateServer", &updateServer}};
  for (auto& k : texts) {
    if (EqualNoCase(name, k.key)) {
      *k.member = value;
      return;
    }
  }
  if (EqualNoCase(name, u"PageSwitcherSetting")) ParsePageSwitcherSetting(value);
}

// The position is reset first, so an empty, malformed or non-object text leaves both coordinates
// at -1 instead of those of an earlier read. The "{}" that Load inserts gives the same result.
void CDbSqlite_SysEnv::ParsePageSwitcherSetting(const std::u16string& value) {
  pageSwitcherValue3 = 0;
  pageSwitcherValue4 = 0;
  pageSwitcherLeft = -1;
  pageSwitcherTop = -1;
  if (value.empty()) return;
  std::string utf8 = text::Utf16ToUtf8(value);
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  Json::Value root;
  std::string errs;
  // The isObject test must come before the look-ups below: JsonCpp does not allow a string key on
  // an array or a plain value.
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errs) || !root.isObject()) return;
  auto member = [&](const char* key) {
    const Json::Value& v = root[key];
    return v.isInt() ? v.asInt() : -1;
  };
  pageSwitcherLeft = member("wnd_left");
  pageSwitcherTop = member("wnd_top");
}

// Updates the row or inserts it when the key is new. Returns 0 for a null name, no database or an
// SQLite error, which is traced and not passed on to the caller.
int32_t CDbSqlite_SysEnv::WriteValue(const SqlArg& value, const char16_t* name) {
  if (!name) return 0;
  auto db = SharedDatabase();
  if (!db) return 0;
  try {
    // One lock over the check and the write, so two writers of a new key
    // cannot both insert it.
    auto lk = db->lock();
    // A table name can't be bound as a parameter, so it is quoted into the statement; the name and
    // the value are bound.
    const std::u16string t = cppsqlite::QuoteIdent(tableName);
    if (db->execQuery(u"select 1 from " + t + u" where Name = ?", {name}).eof())
      db->execDML(u"insert into " + t + u" (Name, Value) values (?, ?)", {name, value});
    else
      db->execDML(u"update " + t + u" set Value = ? where Name = ?", {value, name});
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

int32_t CDbSqlite_SysEnv::SetIntValue(int32_t value, const char16_t* name) {
  // Updates store integers as their decimal text.
  return WriteValue(SqlArg(text::Utf8ToUtf16(std::to_string(value))), name);
}

// A null value is stored as an empty text, whereas InsertStringIfMissing refuses null and writes
// nothing.
int32_t CDbSqlite_SysEnv::SetStringValue(const char16_t* value, const char16_t* name) {
  return WriteValue(SqlArg(value ? std::u16string(value) : std::u16string()), name);
}

// A new key is inserted first, and SetIntValue then writes the value whether or not the row was
// there. The result is that of this second write alone.
int32_t CDbSqlite_SysEnv::SetInt(int32_t value, const char16_t* name) {
  if (!name) return 0;
  if (ExistsBound(u"select 1 from " + cppsqlite::QuoteIdent(tableName) + u" where Name = ?", {name}) == 0)
    ExecBound(u"insert into " + cppsqlite::QuoteIdent(tableName) + u" (Name, Value) values (?, ?)", {name, value});
  return SetIntValue(value, name);
}

// Never changes an existing row: 1 means the key has a row, be it an old one with another value or
// the one just added.
int32_t CDbSqlite_SysEnv::InsertIntIfMissing(int32_t value, const char16_t* name) {
  if (!name) return 0;
  int32_t found = ExistsBound(u"select 1 from " + cppsqlite::QuoteIdent(tableName) + u" where Name = ?", {name});
  if (found == 1) return 1;
  if (found < 0) return 0;  // unreadable: never risk a second row
  return ExecBound(u"insert into " + cppsqlite::QuoteIdent(tableName) + u" (Name, Value) values (?, ?)",
                   {name, value});
}

int32_t CDbSqlite_SysEnv::InsertStringIfMissing(const char16_t* value, const char16_t* name) {
  if (!value || !name) return 0;
  int32_t found = ExistsBound(u"select 1 from " + cppsqlite::QuoteIdent(tableName) + u" where Name = ?", {name});
  if (found == 1) return 1;
  if (found < 0) return 0;
  return ExecBound(u"insert into " + cppsqlite::QuoteIdent(tableName) + u" (Name, Value) values (?, ?)",
                   {name, value});
}

// Each pass creates the path up to the next separator: "/a/b" makes "/a", then "/a/b". Paths of
// one or two characters are ignored.
void CreateDirectoryPath(const char16_t* path) {
  if (!path) return;
  std::u16string p(path);
  if (p.size() <= 2) return;
  // Starting at 1 skips a leading separator, which would otherwise give an empty first part.
  size_t pos = 1;
  while (true) {
    size_t sep = p.find(u'/', pos);
    std::u16string part = p.substr(0, sep);
    if (!part.empty()) ::mkdir(text::Utf16ToUtf8(part).c_str(), 0777);
    if (sep == std::u16string::npos) break;
    if (sep + 1 >= p.size() || p[sep + 1] == u'/') break;  // empty part ends the walk
    pos = sep + 1;
  }
}
