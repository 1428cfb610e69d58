/*
 * Checks the index definitions both as text and by running them in real SQLite databases inside
 * temporary folders. The first test takes names through the parser and back. The second builds one
 * group of each form, fills it and reads it through its view, so a mismatch between column lists
 * and view text shows up as an SQL error or a wrong row. The third sets the loose columns of the
 * old index against the strict ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/recindex/recording_index.h"
#include "common/sqlite/CppSQLite3.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using recindex::Table;

namespace {

// Cuts each UTF-16 unit to one char, which is enough for the ASCII names printed in failure
// messages.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// The refused names cover a missing group, a leading zero, trailing text, a number beyond int64
// and SQL appended to a valid-looking start.
TEST(RecordingIndex, OnlyTheIndexTablesAreRecognised) {
  struct {
    const char16_t* name;
    Table kind;
    int64_t group;
  } cases[] = {
      {u"binsgroupinfo", Table::GroupInfo, 0},
      {u"bins42", Table::Bins, 42},
      {u"clips1700000000", Table::Clips, 1700000000},
      {u"clipsextrainfo7", Table::ClipsExtraInfo, 7},
      {u"clipsdropped7", Table::ClipsDropped, 7},
      {u"clips", Table::Unknown, 0},
      {u"clips042", Table::Unknown, 0},
      {u"bins42x", Table::Unknown, 0},
      {u"clipsextrainfo_old", Table::Unknown, 0},
      {u"t1 DEFAULT VALUES; DROP TABLE x; --", Table::Unknown, 0},
      {u"bins1 ; DROP TABLE x", Table::Unknown, 0},
      {u"clips99999999999999999999", Table::Unknown, 0},
  };
  for (auto& c : cases) {
    // Reset for each case, so a group left from the previous name cannot satisfy the check below.
    int64_t g = 0;
    EXPECT_EQ(recindex::ParseTableName(c.name, &g), c.kind) << Narrow(c.name);
    if (c.kind != Table::Unknown && c.kind != Table::GroupInfo) {
      EXPECT_EQ(g, c.group);
      // The round trip: bins42 gives Bins and 42, and these must spell bins42 again.
      EXPECT_EQ(recindex::TableName(c.kind, g), c.name);
    }
  }
}

// The statements make the tables and views a reader of the index expects: both forms of a
// group, the views resolving over them, the index's own name parser recognising the tables.
TEST(RecordingIndex, StatementsMakeBothFormsOfAGroupAndTheirViews) {
  testsupport::TempDir folder;
  const fs::path dir = folder.path();
  {
    CppSQLite3DB db;
    db.open((dir / "master2.db").u16string());
    db.execDML(recindex::CreateTableSql(Table::GroupInfo));
    db.execDML(recindex::CreateTableSql(Table::GroupInfo));  // a second time changes nothing
    for (Table t : {Table::Bins, Table::Clips, Table::ClipsExtraInfo}) db.execDML(recindex::CreateTableSql(t, 100));
    // withInfo matters to Clips alone; Bins gets the same columns with or without it.
    for (Table t : {Table::Bins, Table::Clips}) db.execDML(recindex::CreateTableSql(t, 200, true));
    // Group 100 keeps info in its own table and group 200 in clips200, so each needs the view
    // written for its form.
    db.execDML(recindex::ExtraInfoBinsViewSql(100));
    db.execDML(recindex::FoldedBinsViewSql(200));

    db.execDML(u"INSERT INTO binsgroupinfo (start_time, end_time) VALUES (100, 150), (200, 250)");
    // The ids are left to SQLite, which starts at 1 in each new table; the bid and cid values of 1
    // in the following rows rely on that.
    db.execDML(u"INSERT INTO bins100 (channel_id, time_slot, max_duration) VALUES (3, 100, 3600000000)");
    db.execDML(u"INSERT INTO clips100 (bid, length, creation_time, end_time) VALUES (1, 10, 100, 110)");
    db.execDML(u"INSERT INTO clipsextrainfo100 (bid, cid, info) VALUES (1, 1, 4)");
    db.execDML(u"INSERT INTO bins200 (channel_id, time_slot, max_duration) VALUES (5, 200, 3600000000)");
    db.execDML(u"INSERT INTO clips200 (bid, length, creation_time, end_time, info) VALUES (1, 20, 200, 230, 2)");

    // Expected values in the order of the SELECT: for vbins100, channel 3 from the bin, cid 1 and
    // info 4 from clipsextrainfo100, then length and both times from the clip.
    const std::pair<const char16_t*, const char16_t*> views[] = {{u"vbins100", u"3|1|4|10|100|110"},
                                                                 {u"vbins200", u"5|1|2|20|200|230"}};
    for (auto [view, expected] : views) {
      auto q = db.execQuery(u"SELECT channel_id, cid, info, length, creation_time, end_time FROM " +
                            std::u16string(view));
      ASSERT_FALSE(q.eof()) << Narrow(view);
      std::u16string row;
      for (int i = 0; i < 6; ++i) row += (i ? u"|" : u"") + q.getStringField(i);
      EXPECT_EQ(row, expected) << Narrow(view);
    }
    size_t ours = 0;
    for (auto q = db.execQuery(u"SELECT name FROM sqlite_master WHERE type = 'table'"); !q.eof(); q.nextRow()) {
      const std::u16string name = q.getStringField(0);
      // SQLite makes this table itself because of the AUTOINCREMENT keys; it is not part of the
      // index.
      if (name != u"sqlite_sequence") {
        EXPECT_NE(recindex::ParseTableName(name), Table::Unknown) << Narrow(name);
        ++ours;
      }
    }
    // binsgroupinfo, three tables of group 100 and two of group 200. The repeated CREATE for
    // binsgroupinfo adds none, and the views are filtered out by type.
    EXPECT_EQ(ours, 6u);
  }
}


// The converter's working copy takes the old index's rows as they were: a row with an empty
// field fits there, though the index proper refuses it; bins carry the lock columns only when
// asked.
TEST(RecordingIndex, OldIndexTablesTakeEveryOldRow) {
  testsupport::TempDir folder;
  CppSQLite3DB db;
  db.open((fs::path(folder.path()) / "masterTemp.db").u16string());
  // The old_ prefix lets the loose bins table of group 5 stand beside the strict bins5 in one
  // database.
  for (Table t : {Table::Bins, Table::Clips, Table::ClipsExtraInfo})
    db.execDML(u"CREATE TABLE [old_" + recindex::TableName(t, 5) + u"] " + recindex::OldIndexColumns(t) + u";");
  db.execDML(u"CREATE TABLE [locked] " + recindex::OldIndexColumns(Table::Bins, true) + u";");
  db.execDML(recindex::CreateTableSql(Table::Bins, 5));
  db.execDML(u"INSERT INTO [old_bins5] (channel_id, time_slot, max_duration) VALUES (1, NULL, 3600000000);");
  db.execDML(u"INSERT INTO [old_clips5] (bid, length, creation_time, end_time) VALUES (1, 10, NULL, NULL);");
  db.execDML(u"INSERT INTO [old_clipsextrainfo5] (bid, cid, info) VALUES (1, 1, NULL);");
  // The column's DEFAULT 0 does not help here: it applies when a column is left out, while an
  // explicit NULL breaks NOT NULL.
  EXPECT_THROW(db.execDML(u"INSERT INTO [bins5] (channel_id, time_slot, max_duration) VALUES (1, NULL, 1);"),
               CppSQLite3Exception);
  // The lock columns are left out of the insert, so the zeros read back come from their defaults.
  db.execDML(u"INSERT INTO [locked] (channel_id, time_slot, max_duration) VALUES (1, 2, 3);");
  CppSQLite3Query q = db.execQuery(u"SELECT write_lock, read_lock FROM [locked];");
  EXPECT_EQ(q.getInt64Field(0), 0);
  EXPECT_EQ(q.getInt64Field(1), 0);
  q.finalize();
  // Without withLocks the column does not exist, so the query itself fails.
  EXPECT_THROW(db.execQuery(u"SELECT write_lock FROM [old_bins5];"), CppSQLite3Exception);
  // The old layout defines no group table, which is reported as empty text.
  EXPECT_EQ(recindex::OldIndexColumns(Table::GroupInfo), u"");
}

}  // namespace
