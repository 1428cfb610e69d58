#include "Com/Layout/kelGuiLayoutBasic/storage/DbMaster.h"

#include "common/recindex/recording_index.h"
#include "platform/win/trace.h"
#include "platform/gui/text.h"

namespace {
using storage::EqualNoCase;

std::u16string N(int64_t g) { return text::Utf8ToUtf16(std::to_string(g)); }
std::u16string Id(const std::u16string& name) { return cppsqlite::QuoteIdent(name); }

// Does a statement name this table (as a whole word)?
bool Mentions(const std::u16string& sql, const std::u16string& table) {
  auto isWord = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
  };
  std::u16string lower = sql;
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  for (size_t pos = lower.find(table); pos != std::u16string::npos; pos = lower.find(table, pos + 1)) {
    bool before = pos == 0 || !isWord(lower[pos - 1]);
    size_t end = pos + table.size();
    bool after = end >= lower.size() || !isWord(lower[end]);
    if (before && after) return true;
  }
  return false;
}

bool TableExists(CppSQLite3DB& db, const std::u16string& schema, const std::u16string& name) {
  auto q = db.execQuery(u"select 1 from " + schema + u".sqlite_master where type='table' and name=?", {name});
  return !q.eof();
}

std::vector<std::u16string> Columns(CppSQLite3DB& db, const std::u16string& schema, const std::u16string& table) {
  std::vector<std::u16string> cols;
  for (auto q = db.execQuery(u"select name from pragma_table_info(?, ?)", {table, schema}); !q.eof(); q.nextRow())
    cols.push_back(q.getStringField(0));
  return cols;
}

}  // namespace

// ---------------------------------------------------------------- the fold

namespace DBEX::Converter {

HRESULT CdbMasterRemoveExtraInfoMgr::Run(const char16_t* indexPath) {
  if (!indexPath) return 87;
  path_ = indexPath;
  if (!Open(indexPath)) return E_FAIL;
  entries_.clear();
  queryId = 1;
  if (!QueryEach(u"SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'clipsextrainfo%';", this))
    return E_FAIL;
  for (const auto& e : entries_) {
    if (e.group == 0) {
      // The group-less table of old versions holds nothing a clip can use.
      ExecSql(u"DROP TABLE IF EXISTS [clipsextrainfo];");
      continue;
    }
    FoldGroup(e.group);
  }
  return 0;
}

int32_t CdbMasterRemoveExtraInfoMgr::OnQueryRow(__kaiDbQueryResultEx* request, CppSQLite3Query& row) {
  if (!request || request->queryId != 1) return 0;
  std::u16string name = row.getStringField(0);
  if (name.empty() || name.size() >= 63) return 0;
  Entry e{};
  if (name == u"clipsextrainfo") {
    e.group = 0;
  } else if (recindex::ParseTableName(name, &e.group) != recindex::Table::ClipsExtraInfo) {
    return 0;  // clipsextrainfo_old, clipsextrainfo007...: not one of ours
  }
  text::CopyToField(e.name, name);
  entries_.push_back(e);
  return 0;
}

bool CdbMasterRemoveExtraInfoMgr::FoldGroup(int64_t g) {
  const std::u16string n = N(g);
  const std::u16string clips = u"clips" + n, extra = u"clipsextrainfo" + n, temp = u"tClips" + n,
                       tempView = u"vClips" + n, binsView = u"vbins" + n;
  try {
    auto lk = db_.lock();
    db_.execDML(u"BEGIN IMMEDIATE;");
    try {
      if (!TableExists(db_, u"main", clips)) throw CppSQLite3Exception(CPPSQLITE_ERROR, "no clips table");
      // Views over the two tables would dangle (and make the rename fail on
      // SQLite 3.26 and later): take them down and rebuild them afterwards.
      std::vector<std::pair<std::u16string, std::u16string>> views;
      for (auto q = db_.execQuery(u"select name, sql from sqlite_master where type='view'", {}); !q.eof(); q.nextRow()) {
        std::u16string name = q.getStringField(0), sql = q.getStringField(1);
        std::u16string lowerClips = clips, lowerExtra = extra;
        if (Mentions(sql, lowerClips) || Mentions(sql, lowerExtra) || Mentions(sql, u"tclips" + n))
          views.emplace_back(name, sql);
      }
      for (auto& [name, sql] : views) db_.execDML(u"DROP VIEW " + Id(name) + u";");
      db_.execDML(u"DROP TABLE IF EXISTS " + Id(temp) + u";");
      db_.execDML(u"CREATE TABLE " + Id(temp) + u" " + recindex::Columns(recindex::Table::Clips, true) + u";");
      // Every clip survives; one without extra information gets info 0.
      db_.execDML(u"INSERT INTO " + Id(temp) +
                  u" ([bid], [id], [length], [creation_time], [end_time], [info]) SELECT c.[bid], c.[id], "
                  u"IFNULL(c.[length], 0), IFNULL(c.[creation_time], 0), IFNULL(c.[end_time], 0), IFNULL(e.[info], "
                  u"0) FROM " +
                  Id(clips) + u" AS c LEFT JOIN (SELECT [cid], [info] FROM " + Id(extra) +
                  u" GROUP BY [cid]) AS e ON e.[cid] = c.[id];");
      db_.execDML(u"DROP TABLE " + Id(clips) + u";");
      // The legacy rename touches only this table: a view elsewhere in the
      // index that no longer resolves cannot block every fold.
      db_.execDML(u"PRAGMA legacy_alter_table=ON;");
      db_.execDML(u"ALTER TABLE " + Id(temp) + u" RENAME TO " + Id(clips) + u";");
      db_.execDML(u"PRAGMA legacy_alter_table=OFF;");
      db_.execDML(u"DROP TABLE " + Id(extra) + u";");
      for (auto& [name, sql] : views) {
        if (name == binsView) {
          db_.execDML(recindex::FoldedBinsViewSql(g));
        } else if (name == tempView || Mentions(sql, extra)) {
          // the fold's own helper, or a view of a table that is gone
        } else {
          db_.execDML(sql);
        }
      }
      db_.execDML(u"COMMIT;");
      return true;
    } catch (...) {
      try {
        db_.execDML(u"ROLLBACK;");
      } catch (...) {
      }
      throw;
    }
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "group %lld: %s", static_cast<long long>(g), e.errorMessage());
    return false;
  }
}

}  // namespace DBEX::Converter

HRESULT RemoveMasterExtraInfo(const char16_t* recordingFolder) {
  if (!recordingFolder) return 87;
  std::u16string folder(recordingFolder);
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  DBEX::Converter::CdbMasterRemoveExtraInfoMgr mgr;
  return mgr.Run((folder + u"master2.db").c_str());
}

// ---------------------------------------------------------------- the merge

namespace DbConvert {

int32_t CDbMaster2::OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) {
  if (!request) return 0;
  if (request->queryId == 1) {
    Entry e{};
    std::u16string type = row.getStringField(row.fieldIndex("type"));
    std::u16string name = row.getStringField(row.fieldIndex("name"));
    if (EqualNoCase(type, u"table"))
      e.kind = 1;
    else if (EqualNoCase(type, u"view"))
      e.kind = 2;
    else
      return 0;
    if (EqualNoCase(name, u"sqlite_sequence")) return 0;
    text::CopyToField(e.type, type);
    text::CopyToField(e.name, name);
    objects_.push_back(e);
  } else if (request->queryId == 2) {
    groups_.push_back(row.getInt64Field(1, 0));
  }
  return 0;
}

HRESULT CDbMaster2::AttachAndMerge(const char16_t* convertedPath, const char16_t* indexPath) {
  (void)indexPath;
  auto db = SharedDatabase();
  if (!db || !convertedPath) return E_FAIL;
  objects_.clear();
  groups_.clear();
  auto lk = db->lock();
  try {
    db->execDML(u"ATTACH DATABASE ? AS tempDb;", {std::u16string(convertedPath)});
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return E_FAIL;
  }
  struct Detach {
    CppSQLite3DB& db;
    ~Detach() {
      try {
        db.execDML(u"DETACH DATABASE tempDb;");
      } catch (...) {
      }
    }
  } detach{*db};

  queryId = 1;
  if (!QueryEach(u"SELECT type, name FROM tempDb.sqlite_master", this)) return E_FAIL;

  try {
    db->execDML(u"BEGIN IMMEDIATE;");
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return E_FAIL;
  }
  for (const auto& obj : objects_) {
    if (obj.kind != 1) continue;  // views are not copied
    std::u16string name = obj.name;
    int64_t g = 0;
    const recindex::Table kind = recindex::ParseTableName(name, &g);
    if (kind == recindex::Table::Unknown) {
      TRELO_TRACE(trace::kInfo, "skipping a table that is not part of a recording index");
      continue;
    }
    try {
      std::vector<std::u16string> theirs = Columns(*db, u"tempDb", name);
      auto has = [&](const char16_t* c) {
        for (auto& x : theirs)
          if (EqualNoCase(x, c)) return true;
        return false;
      };
      db->execDML(recindex::CreateTableSql(kind, g, has(u"info")));
      // The columns both tables have, by name; binsgroupinfo rows get new ids.
      std::vector<std::u16string> ours = Columns(*db, u"main", name);
      std::u16string list;
      for (auto& c : ours) {
        if (kind == recindex::Table::GroupInfo && EqualNoCase(c, u"id")) continue;
        if (!has(c.c_str())) continue;
        if (!list.empty()) list += u", ";
        list += Id(c);
      }
      if (list.empty()) continue;
      // A merge that runs again (the process stopped before the converted file was removed)
      // adds no second row for a group the index has already.
      // (Bins and clips refuse a second copy by their ids; these two tables have no such key.)
      std::u16string only_new;
      if (kind == recindex::Table::GroupInfo && has(u"start_time"))
        only_new = u" WHERE [start_time] NOT IN (SELECT [start_time] FROM main.binsgroupinfo)";
      else if (kind == recindex::Table::ClipsExtraInfo && has(u"cid"))
        only_new = u" WHERE [cid] NOT IN (SELECT [cid] FROM main." + Id(name) + u")";
      db->execDML(u"INSERT INTO main." + Id(name) + u" (" + list + u") SELECT " + list + u" FROM tempDb." + Id(name) +
                  only_new + u";");
    } catch (const CppSQLite3Exception& e) {
      // A table that cannot take the rows keeps what it has.
      TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    }
  }

  queryId = 2;
  QueryEach(u"SELECT * FROM main.binsgroupinfo;", this);
  for (int64_t g : groups_) {
    const std::u16string n = N(g);
    try {
      if (!TableExists(*db, u"main", u"bins" + n) || !TableExists(*db, u"main", u"clips" + n)) continue;
      // A view is made only over tables that are there, so it never dangles.
      if (TableExists(*db, u"main", u"clipsextrainfo" + n))
        db->execDML(recindex::ExtraInfoBinsViewSql(g) + u";");
      else if (!Columns(*db, u"main", u"clips" + n).empty()) {
        bool hasInfo = false;
        for (auto& c : Columns(*db, u"main", u"clips" + n)) hasInfo = hasInfo || EqualNoCase(c, u"info");
        if (hasInfo) db->execDML(recindex::FoldedBinsViewSql(g) + u";");
      }
    } catch (const CppSQLite3Exception& e) {
      // an existing view stays as it is
    }
  }
  try {
    db->execDML(u"COMMIT;");
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    try {
      db->execDML(u"ROLLBACK;");
    } catch (...) {
    }
    return E_FAIL;
  }
  return 0;
}

}  // namespace DbConvert
