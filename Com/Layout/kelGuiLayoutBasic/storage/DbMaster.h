// The recording index master2.db: folding the older per-group extra-info
// tables into the clip tables, and merging a converted index into it.
#pragma once
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"

namespace DBEX::Converter {

class CdbMasterRemoveExtraInfoMgr : public CDbSqliteEx, public __kaiDbQueryResultEx {
 public:
  struct Entry {
    char16_t name[64];
    int64_t group;
  };
  // 0; 87 for a null path; E_FAIL when the index cannot be opened or read.
  // Each group is folded in a transaction of its own: it completes, or the
  // group's tables stay as they were.
  HRESULT Run(const char16_t* indexPath);
  int32_t OnQueryRow(__kaiDbQueryResultEx* request, CppSQLite3Query& row) override;
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  bool FoldGroup(int64_t group);
  std::u16string path_;
  std::vector<Entry> entries_;
};

}  // namespace DBEX::Converter

// Folds the extra-info tables of <folder>/master2.db.
HRESULT RemoveMasterExtraInfo(const char16_t* recordingFolder);

namespace DbConvert {

class CDbMaster2 : public CDbSqlite, public __kaiDbQueryResult {
 protected:
  // The table this object stands for (the sink part has its own tableName).
  using CDbSqlite::tableName;

 public:
  struct Entry {
    int32_t kind;  // 1 table, 2 view
    char16_t type[32];
    char16_t name[128];
  };
  CDbMaster2() : CDbSqlite(u"master2") {}
  // Copies the recording tables of the converted index into the index the
  // shared connection has open. Only tables named binsgroupinfo, bins<n>,
  // clips<n> and clipsextrainfo<n> are taken, with tables of this program's
  // own making (common/recindex); nothing of the converted file's SQL runs.
  // 0 or E_FAIL.
  HRESULT AttachAndMerge(const char16_t* convertedPath, const char16_t* indexPath);
  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;

 private:
  std::vector<Entry> objects_;
  std::vector<int64_t> groups_;
};

}  // namespace DbConvert
