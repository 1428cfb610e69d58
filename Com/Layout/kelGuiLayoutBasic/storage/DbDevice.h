// The device, group, live-channel, channel-id, e-map, monitor, schedule,
// event-capability and code tables of the settings database.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSqlite.h"
#include "common/appdata/camera_addresses.h"

// The camera interface a device speaks (DeviceRow::iIndHttpApiType, the Device table's
// column): the stored values are these numbers.
enum CameraFamily : int32_t {
  kFamilyUnknown = 0,     // not detected yet; a NULL column may read -1, unknown too
  kFamilyCgi = 1,         // CGI pages answering key=value lines (CHttpApi_TI)
  kFamilyJson = 2,        // JSON requests with encrypted bodies (CHttpApi_GM)
  kFamilyJsonAlike = 3,   // a later line of cameras, served by the JSON family's client
};
inline constexpr bool IsJsonFamily(int32_t family) { return family == kFamilyJson || family == kFamilyJsonAlike; }
inline constexpr bool IsKnownFamily(int32_t family) { return family == kFamilyCgi || IsJsonFamily(family); }

// One camera as the camera dialogs and pages keep it. The password is the
// clear one: the table object seals it on the way in.
struct DeviceRow {
  int32_t iInd = 0;
  int32_t iIndDeviceGroup = 0;
  char16_t sUniqID[128] = {};
  int32_t uniqKey = 0;
  char16_t sName[128] = {};
  char16_t sIp[128] = {};
  char16_t sPort[32] = {};
  char16_t sLoginAcct[128] = {};
  char16_t sLoginPwd[64] = {};
  char16_t sModalName[128] = {};
  char16_t sResolution[32] = {};
  int32_t iIndVideoCodec = 0;
  int32_t iFps = 0;
  char16_t sRateCtrlSpeed[64] = {};
  int32_t iIndRateCtrlType = 0;
  int32_t iGop = 0;
  int32_t iIndHttpApiType = 0;
  int32_t iChlId = 0;
};

namespace storage {
// The Device columns in table order, with the camera password opened for this
// process: use it in place of "*" wherever a reader needs the password.
inline constexpr const char16_t* kDeviceColumns =
    u"iInd, iIndDeviceGroup, sUniqID, sName, sIp, sPort, sLoginAcct, trelo_reveal(sLoginPwd) AS sLoginPwd, "
    u"sModalName, sResolution, iFps, iIndRateCtrlType, sRateCtrlSpeed, iGop, iIndVideoCodec, iIndHttpApiType, "
    u"iChlId";
// Reads a row of Device or vDevice by column name (a NULL integer reads as
// nullInt, a NULL text as empty; texts are cut to their field). The unique
// key is left to the caller.
void ReadDeviceRow(CppSQLite3Query& row, DeviceRow& out, int32_t nullInt = -1);
// The statement that creates the camera-event view when it is missing; its
// password column is opened for this process.
extern const char16_t* const kCameraEventViewSql;
}  // namespace storage

// A table object with the generic read of every table class.
class CDbSqliteTable : public CDbSqlite {
 public:
  using CDbSqlite::CDbSqlite;
  // Select with order column iInd: order 0 none, > 0 ascending, < 0 descending.
  int32_t Query(__kaiDbQueryResult* sink, const char16_t* table, const char16_t* condition, const char16_t* columns,
                int32_t order);
};

class CDbSqlite_Device : public CDbSqliteTable {
 public:
  explicit CDbSqlite_Device(const char16_t* name = u"Device") : CDbSqliteTable(name) {}
  using CDbSqlite::Delete;
  using CDbSqlite::Insert;
  using CDbSqlite::Update;
  // New iInd, or -1 (also when the password cannot be sealed).
  int32_t Insert(const DeviceRow& device);
  // Name, address, port, account, password, model, resolution, bit rate, group,
  // codec, frame rate, rate control and GOP of row iInd. 1/0.
  int32_t Update(const DeviceRow& device);
  int32_t Delete(int32_t device);
  // Moves the camera whose unique id is uniqId to address:port. 1/0; 0 for an empty id.
  int32_t UpdateAddress(const char16_t* address, int32_t port, const char16_t* uniqId);
  int32_t ResetGroup(int32_t group);
  int32_t SetGroup(int32_t group, int32_t device);
  // Seals camera passwords still stored in clear (from an older version or a
  // restored backup). The number sealed, or -1.
  int32_t SealStoredPasswords();
};

class CDbSqlite_DevGroup : public CDbSqliteTable {
 public:
  explicit CDbSqlite_DevGroup(const char16_t* name = u"DevGroup") : CDbSqliteTable(name) {}
  using CDbSqlite::Insert;
  int32_t Insert(const char16_t* groupName);  // new iInd or -1
  int32_t Rename(const char16_t* groupName, int32_t group);
  int32_t MarkDeleted(int32_t group);
};

class CDbSqlite_LiveChl : public CDbSqliteTable {
 public:
  explicit CDbSqlite_LiveChl(const char16_t* name = u"LiveChl") : CDbSqliteTable(name) {}
  int32_t SetDevice(int32_t device, int32_t slot);
};

class CDbSqlite_ChlId : public CDbSqliteTable {
 public:
  explicit CDbSqlite_ChlId(const char16_t* name = u"ChlId") : CDbSqliteTable(name) {}
  int32_t QueryFree(__kaiDbQueryResult* sink);
};

// Hands out channel ids from the pool.
class CChlIdMgr : public __kaiDbQueryResult {
 public:
  explicit CChlIdMgr(CDbSqlite_ChlId* table) : table_(table) {}
  // The iId of the first free pool row in table order, or -1. Not marked used.
  int32_t AllocateChannelId();
  int32_t SetUsed(int32_t id, int32_t used);
  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;

 private:
  CDbSqlite_ChlId* table_;
  int32_t lastId_ = -1;
};

struct EmapPosition {
  int32_t iInd = 0;
  int32_t iIndDevice = 0;
  int32_t iCenterX = 0;
  int32_t iCenterY = 0;
  int32_t iDirection = 0;
};

class CDbSqlite_EmapDevice : public CDbSqliteTable {
 public:
  explicit CDbSqlite_EmapDevice(const char16_t* name = u"EmapDevice") : CDbSqliteTable(name) {}
  using CDbSqlite::Delete;
  using CDbSqlite::Insert;
  int32_t Insert(const EmapPosition& pos);  // new iInd or -1
  int32_t DeleteByDevice(int32_t device);
  // One row; a row below 1 deletes nothing and answers 0.
  int32_t Delete(int32_t row);
  // Every row (the e-map's "remove all").
  int32_t DeleteAll();
  int32_t UpdatePosition(const EmapPosition& pos);
};

class CDbSqlite_MultiMonitor : public CDbSqliteTable {
 public:
  explicit CDbSqlite_MultiMonitor(const char16_t* name = u"MultiMonitor") : CDbSqliteTable(name) {}
  int32_t SetMonitor(int32_t monitor, int32_t row);
};

class CDBSqliteScheduleRecord : public CDbSqliteTable {
 public:
  explicit CDBSqliteScheduleRecord(const char16_t* name = u"ScheduleRecord") : CDbSqliteTable(name) {}
  using CDbSqliteTable::Query;
  using CDbSqlite::Delete;
  using CDbSqlite::Insert;
  // The schedule text arrives as UTF-8. 1/0.
  int32_t Insert(int32_t device, std::string_view scheduleUtf8);
  int32_t Query(__kaiDbQueryResult* sink, int32_t device);
  int32_t Delete(int32_t device);
  // The schedule of the device with that channel id (empty when none). 1/0.
  int32_t GetScheduleStringByChannel(int32_t channel, std::u16string& out);
};

class CDBSqliteEventCaps : public CDbSqliteTable {
 public:
  explicit CDBSqliteEventCaps(const char16_t* name = u"EventCaps") : CDbSqliteTable(name) {}
  using CDbSqliteTable::Query;
  using CDbSqlite::Delete;
  using CDbSqlite::Insert;
  int32_t Insert(int32_t channel, int32_t caps);
  int32_t UpdateCaps(int32_t channel, int32_t caps);
  int32_t Delete(int32_t channel);
  int32_t Query(__kaiDbQueryResult* sink, int32_t channel);
  // 0 with the caps when the channel has a row; 1 (caps untouched) otherwise.
  int32_t GetCaps(int32_t channel, int32_t& caps);
};

namespace storage {
// A camera's capability mask on a connection of the caller's own (the table made when
// missing): known, the channel's row is updated (none: nothing is written); else a row is
// added. Raises CppSQLite3Exception when the write fails.
void WriteEventCaps(CppSQLite3DB& db, int32_t channel, int32_t caps, bool known);
}  // namespace storage

class CDbSqlite_vDevice : public CDbSqliteTable {
 public:
  explicit CDbSqlite_vDevice(const char16_t* name = u"vDevice") : CDbSqliteTable(name) {}
};

class CDbSqlite_vLiveChl : public CDbSqliteTable {
 public:
  explicit CDbSqlite_vLiveChl(const char16_t* name = u"vLiveChl") : CDbSqliteTable(name) {}
};

// A code list (id, name) cached once after the database opens.
class CDbSqlite_CodeList : public CDbSqliteTable, public __kaiDbQueryResult {
 protected:
  // The table this object stands for (the sink part has its own tableName).
  using CDbSqlite::tableName;

 public:
  struct Entry {
    int32_t id;
    char16_t name[64];
  };
  explicit CDbSqlite_CodeList(const char16_t* name) : CDbSqliteTable(name) {}
  int32_t Load() override;
  int32_t OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) override;
  // Names compared without regard to case; -1 when absent.
  int32_t FindIdByName(const char16_t* name) const;
  const char16_t* FindNameById(int32_t id) const;
  const std::vector<Entry>& Entries() const { return cache_; }

 protected:
  virtual void AddEntry(int32_t id, const std::u16string& name);
  std::vector<Entry> cache_;
};

class CDbSqlite_VideoCodec : public CDbSqlite_CodeList {
 public:
  explicit CDbSqlite_VideoCodec(const char16_t* name = u"VideoCodec") : CDbSqlite_CodeList(name) {}

 protected:
  void AddEntry(int32_t id, const std::u16string& name) override;  // "H.264" is also "H264"
};

class CDbSqlite_RateCtrlType : public CDbSqlite_CodeList {
 public:
  explicit CDbSqlite_RateCtrlType(const char16_t* name = u"RateCtrlType") : CDbSqlite_CodeList(name) {}
};
