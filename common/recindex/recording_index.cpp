/*
 * Builds the names and SQL text of the recording index, and reads a table name back into its kind
 * and group; the caller executes the statements. TableName and ParseTableName undo each other for
 * groups that are not negative, so a changed prefix must be changed in both. The functions share
 * no state. An empty string comes back for a kind that has no name or no columns in the requested
 * form.
 */
#include "common/recindex/recording_index.h"

#include <charconv>

namespace recindex {
namespace {

std::u16string Number(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// One spelling per group: decimal digits without a leading zero.
bool ParseGroup(std::u16string_view digits, int64_t* group) {
  // An int64 has at most 19 digits. A 19-digit number above 9223372036854775807 passes here and is
  // refused by from_chars as out of range.
  if (digits.empty() || digits.size() > 19) return false;
  // Otherwise bins007 and bins7 would both be group 7, though TableName spells only bins7. A
  // single 0 stays valid.
  if (digits.size() > 1 && digits[0] == u'0') return false;
  std::string ascii;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return false;
    ascii += static_cast<char>(c);
  }
  int64_t v = 0;
  auto [p, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (ec != std::errc() || p != ascii.data() + ascii.size()) return false;
  // Written only after every check has passed, so a failed parse leaves the caller's value alone;
  // a null pointer asks for the check only.
  if (group) *group = v;
  return true;
}

std::u16string Qualified(std::u16string_view schema, const std::u16string& name) {
  return u"[" + std::u16string(schema) + u"].[" + name + u"]";
}

}  // namespace

Table ParseTableName(std::u16string_view name, int64_t* group) {
  // The one name without a group: *group is left untouched.
  if (name == u"binsgroupinfo") return Table::GroupInfo;
  struct {
    std::u16string_view prefix;
    Table kind;
  } kinds[] = {{u"clipsextrainfo", Table::ClipsExtraInfo},
               {u"clipsdropped", Table::ClipsDropped},
               {u"clips", Table::Clips},
               {u"bins", Table::Bins}};
  // The prefix is compared first, so the second substr never starts past the end of the name.
  // Shared prefixes do no harm: clipsextrainfo7 tried as clips leaves extrainfo7, which ParseGroup
  // refuses at its first letter.
  for (auto& k : kinds)
    if (name.substr(0, k.prefix.size()) == k.prefix && ParseGroup(name.substr(k.prefix.size()), group)) return k.kind;
  return Table::Unknown;
}

std::u16string TableName(Table kind, int64_t group) {
  switch (kind) {
    case Table::GroupInfo: return u"binsgroupinfo";
    case Table::Bins: return u"bins" + Number(group);
    case Table::Clips: return u"clips" + Number(group);
    case Table::ClipsExtraInfo: return u"clipsextrainfo" + Number(group);
    case Table::ClipsDropped: return u"clipsdropped" + Number(group);
    default: return u"";
  }
}

std::u16string ViewName(int64_t group) { return u"vbins" + Number(group); }

std::u16string Columns(Table kind, bool withInfo) {
  switch (kind) {
    case Table::GroupInfo:
      return u"([id] INTEGER PRIMARY KEY AUTOINCREMENT, [start_time] INTEGER NOT NULL DEFAULT 0, "
             u"[end_time] INTEGER NOT NULL DEFAULT 0)";
    case Table::Bins:
      return u"([id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [channel_id] INTEGER NOT NULL DEFAULT 0, "
             u"[time_slot] INTEGER NOT NULL DEFAULT 0, [max_duration] INTEGER NOT NULL DEFAULT 0)";
    case Table::Clips:
      return std::u16string(u"([bid] INTEGER NOT NULL, [id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                            u"[length] INTEGER NOT NULL DEFAULT 0, [creation_time] INTEGER NOT NULL DEFAULT 0, "
                            u"[end_time] INTEGER NOT NULL DEFAULT 0") +
             (withInfo ? u", [info] INTEGER NOT NULL DEFAULT 0)" : u")");
    case Table::ClipsExtraInfo:
      return u"([bid] INTEGER NOT NULL DEFAULT 0, [cid] INTEGER NOT NULL DEFAULT 0, [info] INTEGER NOT NULL "
             u"DEFAULT 0)";
    case Table::ClipsDropped:
      // With cid as the key a clip has at most one row; a second insert for it fails.
      return u"([cid] INTEGER NOT NULL PRIMARY KEY, [pictures] INTEGER NOT NULL DEFAULT 0)";
    default:
      return u"";
  }
}

std::u16string OldIndexColumns(Table kind, bool withLocks) {
  switch (kind) {
    case Table::Bins:
      return std::u16string(u"(id integer primary key autoincrement, channel_id integer, time_slot integer, "
                            u"max_duration integer") +
             (withLocks ? u", write_lock integer DEFAULT 0, read_lock integer DEFAULT 0)" : u")");
    case Table::Clips:
      return u"(bid integer not null, id integer primary key autoincrement, length integer, creation_time integer, "
             u"end_time integer)";
    case Table::ClipsExtraInfo:
      return u"(bid integer not null , cid integer not null, info integer)";
    default:
      return u"";
  }
}

// IF NOT EXISTS looks at the name alone: a clips<G> already there without info stays so, even when
// withInfo is true.
std::u16string CreateTableSql(Table kind, int64_t group, bool withInfo, std::u16string_view schema) {
  return u"CREATE TABLE IF NOT EXISTS " + Qualified(schema, TableName(kind, group)) + u" " + Columns(kind, withInfo) +
         u";";
}

// clips<G> must have been made with withInfo, or reading the view fails on the info column. The
// inner join leaves out a clip whose bid matches no bin.
std::u16string FoldedBinsViewSql(int64_t group, std::u16string_view schema) {
  const std::u16string c = Qualified(schema, TableName(Table::Clips, group));
  const std::u16string b = Qualified(schema, TableName(Table::Bins, group));
  return u"CREATE VIEW " + Qualified(schema, ViewName(group)) + u" AS SELECT " + c + u".[bid]," + c +
         u".[id] AS [cid]," + c + u".[info]," + b + u".[channel_id]," + b + u".[time_slot]," + b + u".[max_duration]," + c + u".[length]," +
         c + u".[creation_time]," + c + u".[end_time] FROM " + c + u" INNER JOIN " + b + u" ON " + c + u".[bid]=" + b +
         u".[id]";
}

// Gives the same column names in the same order as the folded view, so one query reads either
// form. The rows start from clipsextrainfo<G>: a clip without a row there does not appear, and the
// bin is the one named by that row's bid.
std::u16string ExtraInfoBinsViewSql(int64_t group, std::u16string_view schema) {
  const std::u16string x = Qualified(schema, TableName(Table::ClipsExtraInfo, group));
  const std::u16string b = Qualified(schema, TableName(Table::Bins, group));
  const std::u16string c = Qualified(schema, TableName(Table::Clips, group));
  return u"CREATE VIEW " + Qualified(schema, ViewName(group)) + u" AS SELECT " + x + u".[bid]," + x + u".[cid]," + x +
         u".[info]," + b + u".[channel_id]," + b + u".[time_slot]," + b + u".[max_duration]," + c + u".[length]," + c +
         u".[creation_time]," + c + u".[end_time] FROM " + x + u" INNER JOIN " + b + u" ON " + x + u".[bid]=" + b +
         u".[id] INNER JOIN " + c + u" ON " + x + u".[cid]=" + c + u".[id]";
}

}  // namespace recindex
