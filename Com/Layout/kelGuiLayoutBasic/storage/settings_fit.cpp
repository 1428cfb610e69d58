#include "Com/Layout/kelGuiLayoutBasic/storage/settings_fit.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/storage/account_names.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "platform/gui/text.h"

namespace storage {

namespace {

// What the program makes itself when it first needs it, so an older settings file may lack it.
constexpr std::string_view kMadeOnFirstUse[] = {"table EventCaps", "table LoginFailure", "view vCameraEvent_new",
                                                "view vLogDesc"};

struct SchemaObject {
  std::string type;
  std::string sql;
};
using Schema = std::map<std::string, SchemaObject>;  // by "type name"

struct Column {
  std::string name;
  std::string shape;  // type, NOT NULL, default, key position, hidden
};

// The statement as SQLite keeps it, with runs of white space as one space: a statement written
// over several lines is the same statement.
std::string Normalised(const std::string& sql) {
  std::string out;
  bool space = false;
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

Schema ReadSchema(CppSQLite3DB& db) {
  Schema schema;
  // SQLite's own tables (the AUTOINCREMENT counters, statistics, the indexes behind UNIQUE and
  // PRIMARY KEY) follow from the tables' statements, which are compared.
  for (auto q = db.execQuery(u"select type, name, sql from sqlite_master where name not like 'sqlite\\_%' escape '\\';");
       !q.eof(); q.nextRow())
    schema[q.getUtf8Field(0) + " " + q.getUtf8Field(1)] = SchemaObject{q.getUtf8Field(0), Normalised(q.getUtf8Field(2))};
  return schema;
}

std::string NameOf(const std::string& key) { return key.substr(key.find(' ') + 1); }

std::vector<Column> ColumnsOf(CppSQLite3DB& db, const std::string& table) {
  std::vector<Column> columns;
  for (auto q = db.execQuery(u"select name, type, \"notnull\", ifnull(dflt_value, 'NULL'), pk, hidden "
                             u"from pragma_table_xinfo(?) order by cid;",
                             {text::Utf8ToUtf16(table)});
       !q.eof(); q.nextRow()) {
    std::string shape = "type " + q.getUtf8Field(1) + (q.getIntField(2, 0) ? " not null" : "") + " default " +
                        q.getUtf8Field(3) + " key " + std::to_string(q.getIntField(4, 0)) + " hidden " +
                        std::to_string(q.getIntField(5, 0));
    columns.push_back(Column{q.getUtf8Field(0), std::move(shape)});
  }
  return columns;
}

std::string ForeignKeysOf(CppSQLite3DB& db, const std::string& table) {
  std::string keys;
  for (auto q = db.execQuery(u"select \"table\", \"from\", ifnull(\"to\", ''), on_update, on_delete, \"match\" "
                             u"from pragma_foreign_key_list(?) order by id, seq;",
                             {text::Utf8ToUtf16(table)});
       !q.eof(); q.nextRow())
    for (int i = 0; i < 6; ++i) keys += q.getUtf8Field(i) + (i < 5 ? "," : ";");
  return keys;
}

// Why the candidate's table differs from the live one's, "" when it does not.
std::string TableMismatch(CppSQLite3DB& candidate, CppSQLite3DB& live, const std::string& table) {
  const std::vector<Column> mine = ColumnsOf(candidate, table);
  const std::vector<Column> known = ColumnsOf(live, table);
  auto find = [](const std::vector<Column>& in, const std::string& name) {
    return std::find_if(in.begin(), in.end(), [&](const Column& c) { return c.name == name; });
  };
  for (const Column& c : known) {
    const auto it = find(mine, c.name);
    if (it == mine.end()) return "column " + c.name + " missing";
    if (it->shape != c.shape) return "column " + c.name + " differs";
  }
  for (const Column& c : mine)
    if (find(known, c.name) == known.end()) return "column " + c.name + " unknown";
  for (size_t i = 0; i < known.size(); ++i)
    if (mine[i].name != known[i].name) return "column " + mine[i].name + " out of place";
  if (ForeignKeysOf(candidate, table) != ForeignKeysOf(live, table)) return "foreign keys differ";
  return {};
}

bool MadeOnFirstUse(const std::string& key) {
  return std::find(std::begin(kMadeOnFirstUse), std::end(kMadeOnFirstUse), key) != std::end(kMadeOnFirstUse);
}

}  // namespace

std::string SchemaMismatch(CppSQLite3DB& candidate, CppSQLite3DB& live) {
  const Schema mine = ReadSchema(candidate);
  const Schema known = ReadSchema(live);
  // Something the live database does not have would run or answer inside the program.
  for (const auto& [key, object] : mine)
    if (!known.count(key)) return key + ": unknown";
  // Tables first: a missing table's indexes and views are missing because of it.
  std::vector<std::pair<bool, std::string>> order;
  for (const auto& [key, object] : known) order.emplace_back(object.type != "table", key);
  std::sort(order.begin(), order.end());
  for (const auto& [notTable, key] : order) {
    const SchemaObject& object = known.at(key);
    const auto it = mine.find(key);
    if (it == mine.end()) {
      if (MadeOnFirstUse(key)) continue;
      return key + ": missing";
    }
    if (object.type == "table") {
      const std::string why = TableMismatch(candidate, live, NameOf(key));
      if (!why.empty()) return key + ": " + why;
    }
    // CHECK, UNIQUE, COLLATE and the like are only in the statement.
    if (it->second.sql != object.sql) return key + ": " + (object.type == "table" ? "constraints differ" : "differs");
  }
  return {};
}

AdministratorLogin CheckAdministratorLogin(CppSQLite3DB& db) {
  constexpr int64_t kBuiltInAdministrator = 1;
  bool administrators = false, typable = false;
  for (auto q = db.execQuery(u"select u.iInd, u.sName, u.sPassword from User u join UserGroup g on g.iInd = u.iIndUserGroup "
                             u"where g.iType = 1 and u.iInd > 0;");
       !q.eof(); q.nextRow()) {
    administrators = true;
    if (!LoginTakesName(q.getStringField(1))) continue;
    typable = true;
    const std::string stored = q.getUtf8Field(2);
    // The login asks user 1 for a first password whenever none was ever set (LoginDlg).
    if (q.getInt64Field(0) == kBuiltInAdministrator && !IsOperatorPasswordHash(stored)) return AdministratorLogin::kCan;
    if (OperatorPasswordHashUsable(stored)) return AdministratorLogin::kCan;
  }
  if (!administrators) return AdministratorLogin::kNoAdministrator;
  return typable ? AdministratorLogin::kPasswordUnusable : AdministratorLogin::kNameUntypable;
}

}  // namespace storage
