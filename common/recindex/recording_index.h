// The recording index (master2.db): the one definition of its tables and views, for the
// archive that writes it (StreamToolkit) and the storage module that converts and merges it.
//
//   binsgroupinfo       one row per recording group (a week): start_time, end_time (µs since 1970)
//   bins<G>             the group's bins: one channel's clips of one hour
//   clips<G>            the group's clips; `info` (the recording-state bits) in groups folded
//                       by the converter
//   clipsextrainfo<G>   the clips' recording-state bits in groups not folded
//   clipsdropped<G>     pictures missing from a clip because the recorder fell behind (cid,
//                       pictures); made with its first row, absent while no clip missed any
//   vbins<G>            the view joining a group's three tables
//
// G is the group's start time in µs, in decimal without leading zeros. Readers name their
// columns; a clip without a row in clipsextrainfo<G> has info 0.
//
//   db.execDML(recindex::CreateTableSql(recindex::Table::Clips, group));
//   if (recindex::ParseTableName(name, &group) == recindex::Table::Bins) ...
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace recindex {

enum class Table { Unknown, GroupInfo, Bins, Clips, ClipsExtraInfo, ClipsDropped };

// The kind of a table name, and its group for the per-group kinds; Unknown for any name
// this index does not define ("clipsextrainfo_old", "bins007").
Table ParseTableName(std::u16string_view name, int64_t* group = nullptr);
// binsgroupinfo, bins<G>, clips<G>, clipsextrainfo<G>, clipsdropped<G>; the group is ignored for binsgroupinfo.
std::u16string TableName(Table kind, int64_t group = 0);
std::u16string ViewName(int64_t group);  // vbins<G>

// "(... column definitions ...)" of a table; clips with the info column when withInfo.
std::u16string Columns(Table kind, bool withInfo = false);
// "(... column definitions ...)" of a per-group table as the converter of the old single index
// (master.db) writes it before the storage module merges it: typed as loosely as the old index,
// so that every old row fits; bins with the old lock columns when withLocks.
std::u16string OldIndexColumns(Table kind, bool withLocks = false);
// CREATE TABLE IF NOT EXISTS <schema>.[name] (...).
std::u16string CreateTableSql(Table kind, int64_t group = 0, bool withInfo = false,
                              std::u16string_view schema = u"main");
// CREATE VIEW <schema>.[vbins<G>] over clips<G> with its info column and bins<G>.
std::u16string FoldedBinsViewSql(int64_t group, std::u16string_view schema = u"main");
// CREATE VIEW <schema>.[vbins<G>] over clipsextrainfo<G>, bins<G> and clips<G>.
std::u16string ExtraInfoBinsViewSql(int64_t group, std::u16string_view schema = u"main");

}  // namespace recindex
