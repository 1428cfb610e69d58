#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"

#include <sys/stat.h>

#include "Com/Layout/kelGuiLayoutBasic/storage/secrets.h"
#include "platform/win/trace.h"
#include "platform/gui/text.h"

namespace {
using storage::EqualNoCase;

}  // namespace

namespace storage {

const char16_t* const kCameraEventViewSql =
    u"CREATE VIEW IF NOT EXISTS [vCameraEvent_new] AS SELECT [main].[Device].[iInd],[main].[Device].[iChlId],"
    u"[main].[Device].[sIp],[main].[Device].[sPort],[main].[Device].[sLoginAcct],"
    u"trelo_reveal([main].[Device].[sLoginPwd]) AS [sLoginPwd],[main].[Device].[iIndHttpApiType],"
    u"[main].[ScheduleRecord].[ScheduleString] FROM [main].[Device] INNER JOIN [main].[ScheduleRecord] ON "
    u"[main].[ScheduleRecord].[UniqID]=[main].[Device].[iInd];";

void ReadDeviceRow(CppSQLite3Query& row, DeviceRow& d, int32_t nullInt) {
  auto i = [&](const char* name) { return row.getIntField(row.fieldIndex(name), nullInt); };
  auto s = [&](const char* name, char16_t* field, size_t cap) {
    text::CopyToField(field, cap, row.getStringField(row.fieldIndex(name)));
  };
  d.iInd = i("iInd");
  d.iIndDeviceGroup = i("iIndDeviceGroup");
  s("sUniqID", d.sUniqID, 128);
  s("sName", d.sName, 128);
  s("sIp", d.sIp, 128);
  s("sPort", d.sPort, 32);
  s("sLoginAcct", d.sLoginAcct, 128);
  s("sLoginPwd", d.sLoginPwd, 64);
  s("sModalName", d.sModalName, 128);
  s("sResolution", d.sResolution, 32);
  d.iIndVideoCodec = i("iIndVideoCodec");
  d.iFps = i("iFps");
  s("sRateCtrlSpeed", d.sRateCtrlSpeed, 64);
  d.iIndRateCtrlType = i("iIndRateCtrlType");
  d.iGop = i("iGop");
  d.iIndHttpApiType = i("iIndHttpApiType");
  d.iChlId = i("iChlId");
}

}  // namespace storage

int32_t CDbSqliteTable::Query(__kaiDbQueryResult* sink, const char16_t* table, const char16_t* condition,
                              const char16_t* columns, int32_t order) {
  return Select(sink, table ? table : tableName.c_str(), condition, columns, order, u"iInd", 0);
}

// ---------------------------------------------------------------- Device

int32_t CDbSqlite_Device::Insert(const DeviceRow& d) {
  auto sealed = storage::SealCameraPassword(storage::FieldText(d.sLoginPwd));
  if (!sealed) return -1;
  return InsertBound(
      u"insert into " + cppsqlite::QuoteIdent(tableName) +
          u" (sUniqID, sName, sIp, sPort, sLoginAcct, sLoginPwd, sModalName, sResolution, "
          u"sRateCtrlSpeed, iIndDeviceGroup, iIndVideoCodec, iFps, iIndRateCtrlType, iGop, "
          u"iIndHttpApiType, iChlId) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
      {storage::FieldText(d.sUniqID), storage::FieldText(d.sName), storage::FieldText(d.sIp),
       storage::FieldText(d.sPort), storage::FieldText(d.sLoginAcct), *sealed, storage::FieldText(d.sModalName),
       storage::FieldText(d.sResolution), storage::FieldText(d.sRateCtrlSpeed), d.iIndDeviceGroup, d.iIndVideoCodec,
       d.iFps, d.iIndRateCtrlType, d.iGop, d.iIndHttpApiType, d.iChlId});
}

int32_t CDbSqlite_Device::Update(const DeviceRow& d) {
  auto sealed = storage::SealCameraPassword(storage::FieldText(d.sLoginPwd));
  if (!sealed) return 0;
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) +
                       u" set sName=?, sIp=?, sPort=?, sLoginAcct=?, sLoginPwd=?, sModalName=?, sResolution=?, "
                       u"sRateCtrlSpeed=?, iIndDeviceGroup=?, iIndVideoCodec=?, iFps=?, iIndRateCtrlType=?, iGop=? "
                       u"where iInd=?;",
                   {storage::FieldText(d.sName), storage::FieldText(d.sIp), storage::FieldText(d.sPort),
                    storage::FieldText(d.sLoginAcct), *sealed, storage::FieldText(d.sModalName),
                    storage::FieldText(d.sResolution), storage::FieldText(d.sRateCtrlSpeed), d.iIndDeviceGroup,
                    d.iIndVideoCodec, d.iFps, d.iIndRateCtrlType, d.iGop, d.iInd});
}

int32_t CDbSqlite_Device::Delete(int32_t device) {
  return ExecBound(u"delete from " + cppsqlite::QuoteIdent(tableName) + u" where iInd=?;", {device});
}

int32_t CDbSqlite_Device::UpdateAddress(const char16_t* address, int32_t port, const char16_t* uniqId) {
  // The address and the unique id come from the network: bound, never spliced. An empty id names
  // no camera: it would match every camera added by hand (they have none) and move them all.
  if (!uniqId || !*uniqId) return 0;
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set sIp=?, sPort=? where sUniqID=?;",
                   {address ? address : u"", text::Utf8ToUtf16(std::to_string(port)), uniqId});
}

int32_t CDbSqlite_Device::ResetGroup(int32_t group) {
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set iIndDeviceGroup=1 where iIndDeviceGroup=?;",
                   {group});
}

int32_t CDbSqlite_Device::SetGroup(int32_t group, int32_t device) {
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set iIndDeviceGroup=? where iInd=?;",
                   {group, device});
}

int32_t CDbSqlite_Device::SealStoredPasswords() {
  auto db = SharedDatabase();
  if (!db) return -1;
  try {
    auto lk = db->lock();
    std::vector<std::pair<int64_t, std::u16string>> clear;
    for (auto q = db->execQuery(u"select iInd, sLoginPwd from " + cppsqlite::QuoteIdent(tableName) +
                                u" where sLoginPwd is not null and sLoginPwd <> '' and sLoginPwd not like 'enc1:%'",
                                {});
         !q.eof(); q.nextRow())
      clear.emplace_back(q.getInt64Field(0), q.getStringField(1));
    int32_t n = 0;
    for (auto& [id, pwd] : clear) {
      auto sealed = storage::SealCameraPassword(pwd);
      if (!sealed) return -1;
      db->execDML(u"update " + cppsqlite::QuoteIdent(tableName) + u" set sLoginPwd=? where iInd=?", {*sealed, id});
      ++n;
    }
    return n;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return -1;
  }
}

// ---------------------------------------------------------------- groups, slots, pool

int32_t CDbSqlite_DevGroup::Insert(const char16_t* groupName) {
  return InsertBound(u"insert into " + cppsqlite::QuoteIdent(tableName) + u" (sName, bDel) values (?, 0);",
                     {groupName ? groupName : u""});
}

int32_t CDbSqlite_DevGroup::Rename(const char16_t* groupName, int32_t group) {
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set sName=? where iInd=?;",
                   {groupName ? groupName : u"", group});
}

int32_t CDbSqlite_DevGroup::MarkDeleted(int32_t group) {
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set bDel=1 where iInd=?;", {group});
}

int32_t CDbSqlite_LiveChl::SetDevice(int32_t device, int32_t slot) {
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set iIndDevice=? where iInd=?;",
                   {device, slot});
}

int32_t CDbSqlite_ChlId::QueryFree(__kaiDbQueryResult* sink) {
  return Select(sink, tableName.c_str(), u"bUsed=0 limit 1", u"*", 0, nullptr, 0);
}

int32_t CChlIdMgr::AllocateChannelId() {
  lastId_ = -1;
  queryId = 1;
  if (table_) table_->QueryFree(this);
  return lastId_;
}

int32_t CChlIdMgr::OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) {
  if (!request || request->queryId != 1) return 0;
  lastId_ = row.getIntField(1, 0);
  return 0;
}

int32_t CChlIdMgr::SetUsed(int32_t id, int32_t used) {
  if (!table_) return 0;
  return table_->ExecBound(u"update " + cppsqlite::QuoteIdent(table_->GetTableName()) + u" set bUsed=? where iId=?;",
                           {used, id});
}

// ---------------------------------------------------------------- e-map, monitors

int32_t CDbSqlite_EmapDevice::Insert(const EmapPosition& p) {
  return InsertBound(u"insert into " + cppsqlite::QuoteIdent(tableName) +
                         u" (iIndDevice, iCenterX, iCenterY, iDirection) values (?, ?, ?, ?);",
                     {p.iIndDevice, p.iCenterX, p.iCenterY, p.iDirection});
}

int32_t CDbSqlite_EmapDevice::DeleteByDevice(int32_t device) {
  return ExecBound(u"delete from " + cppsqlite::QuoteIdent(tableName) + u" where iIndDevice=?;", {device});
}

int32_t CDbSqlite_EmapDevice::Delete(int32_t row) {
  if (row < 1) return 0;  // an unset id must never empty the map
  return ExecBound(u"delete from " + cppsqlite::QuoteIdent(tableName) + u" where iInd=?;", {row});
}

int32_t CDbSqlite_EmapDevice::DeleteAll() {
  return ExecBound(u"delete from " + cppsqlite::QuoteIdent(tableName) + u";", {});
}

int32_t CDbSqlite_EmapDevice::UpdatePosition(const EmapPosition& p) {
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) +
                       u" set iCenterX=?, iCenterY=?, iDirection=? where iInd=?;",
                   {p.iCenterX, p.iCenterY, p.iDirection, p.iInd});
}

int32_t CDbSqlite_MultiMonitor::SetMonitor(int32_t monitor, int32_t row) {
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set iIndMonitor=? where iInd=?;",
                   {monitor, row});
}

// ---------------------------------------------------------------- schedules

int32_t CDBSqliteScheduleRecord::Insert(int32_t device, std::string_view scheduleUtf8) {
  return ExecBound(u"insert into " + cppsqlite::QuoteIdent(tableName) + u" (UniqID, ScheduleString) values (?, ?);",
                   {device, text::Utf8ToUtf16(scheduleUtf8)});
}

int32_t CDBSqliteScheduleRecord::Query(__kaiDbQueryResult* sink, int32_t device) {
  return QueryBound(u"select * from " + cppsqlite::QuoteIdent(tableName) + u" where UniqID = ?", {device}, sink);
}

int32_t CDBSqliteScheduleRecord::Delete(int32_t device) {
  return ExecBound(u"delete from " + cppsqlite::QuoteIdent(tableName) + u" where UniqID=?;", {device});
}

int32_t CDBSqliteScheduleRecord::GetScheduleStringByChannel(int32_t channel, std::u16string& out) {
  auto db = SharedDatabase();
  if (!db) return 0;
  std::lock_guard lk(StorageLock());
  try {
    out.clear();
    auto q = db->execQuery(
        u"select schedulestring from device, schedulerecord where device.iInd=schedulerecord.UniqID and ichlid=?",
        {channel});
    if (!q.eof()) q.getStringField(0, out);
    return 1;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 0;
  }
}

// ---------------------------------------------------------------- event capabilities

namespace {
constexpr const char16_t* kCreateEventCaps =
    u"create table if not exists EventCaps(ChannelID INTEGER PRIMARY KEY, Caps TEXT)";
}

int32_t CDBSqliteEventCaps::Insert(int32_t channel, int32_t caps) {
  return ExecBound(u"insert into " + cppsqlite::QuoteIdent(tableName) + u" (ChannelID, Caps) values (?, ?);",
                   {channel, caps});
}

int32_t CDBSqliteEventCaps::UpdateCaps(int32_t channel, int32_t caps) {
  return ExecBound(u"update " + cppsqlite::QuoteIdent(tableName) + u" set ChannelID=?, Caps=? where ChannelID=?;",
                   {channel, caps, channel});
}

int32_t CDBSqliteEventCaps::Delete(int32_t channel) {
  return ExecBound(u"delete from " + cppsqlite::QuoteIdent(tableName) + u" where ChannelID=?;", {channel});
}

int32_t CDBSqliteEventCaps::Query(__kaiDbQueryResult* sink, int32_t channel) {
  return QueryBound(u"select * from " + cppsqlite::QuoteIdent(tableName) + u" where ChannelID = ?", {channel}, sink);
}

int32_t CDBSqliteEventCaps::GetCaps(int32_t channel, int32_t& caps) {
  if (!IsSharedDatabaseOpen()) return 1;
  ExecSql(kCreateEventCaps);
  auto db = SharedDatabase();
  if (!db) return 1;
  std::lock_guard lk(StorageLock());
  try {
    auto q = db->execQuery(u"select * from EventCaps where ChannelID=?", {channel});
    if (q.eof()) return 1;
    caps = q.getIntField(1, 0);
    return 0;
  } catch (const CppSQLite3Exception& e) {
    TRELO_TRACE(trace::kInfo, "%s", e.errorMessage());
    return 1;
  }
}

void storage::WriteEventCaps(CppSQLite3DB& db, int32_t channel, int32_t caps, bool known) {
  db.execDML(kCreateEventCaps);
  if (known) db.execDML(u"update EventCaps set Caps=? where ChannelID=?;", {caps, channel});
  else db.execDML(u"insert into EventCaps (ChannelID, Caps) values (?, ?);", {channel, caps});
}

// ---------------------------------------------------------------- code lists

int32_t CDbSqlite_CodeList::Load() {
  cache_.clear();
  Select(this, tableName.c_str(), nullptr, u"*", 0, nullptr, 0);
  return 0;
}

int32_t CDbSqlite_CodeList::OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) {
  AddEntry(row.getIntField(0, 0), row.getStringField(1));
  return 0;
}

void CDbSqlite_CodeList::AddEntry(int32_t id, const std::u16string& name) {
  Entry e{};
  e.id = id;
  text::CopyToField(e.name, name);  // a name too long for the entry is cut
  cache_.push_back(e);
}

int32_t CDbSqlite_CodeList::FindIdByName(const char16_t* name) const {
  if (!name) return -1;
  for (const auto& e : cache_)
    if (EqualNoCase(e.name, name)) return e.id;
  return -1;
}

const char16_t* CDbSqlite_CodeList::FindNameById(int32_t id) const {
  for (const auto& e : cache_)
    if (e.id == id) return e.name;
  return nullptr;
}

void CDbSqlite_VideoCodec::AddEntry(int32_t id, const std::u16string& name) {
  CDbSqlite_CodeList::AddEntry(id, name);
  if (EqualNoCase(name, u"H.264")) CDbSqlite_CodeList::AddEntry(id, u"H264");
}

storage::CameraAddressReader::CameraAddressReader(std::string dbPath, int busyMs)
    : path_(std::move(dbPath)), busyMs_(busyMs) {}

storage::CameraAddressReader::~CameraAddressReader() = default;

storage::CameraAddressReader::Result storage::CameraAddressReader::ReadIfChanged(std::vector<CameraAddress>* rows) {
  struct stat st;
  // Opening a missing file would create an empty database in its place.
  if (::stat(path_.c_str(), &st) != 0) {
    db_.reset();
    return kFailed;
  }
  try {
    // A settings file put back from a backup is another file: the connection follows the name.
    const uint64_t fileId = (uint64_t(st.st_dev) << 40) ^ uint64_t(st.st_ino);
    if (!db_ || fileId != fileId_) {
      db_ = std::make_unique<CppSQLite3DB>();
      db_->open(text::Utf8ToUtf16(path_));
      db_->setBusyTimeout(busyMs_);
      fileId_ = fileId;
      version_ = -1;
    }
    // data_version changes whenever another connection commits; reading it costs no table.
    const int64_t version = db_->execQuery(u"PRAGMA data_version").getInt64Field(0, -1);
    if (version_ >= 0 && version == version_) return kUnchanged;
    std::vector<CameraAddress> read;
    for (auto q = db_->execQuery(u"SELECT sIp, iChlId FROM Device"); !q.eof(); q.nextRow())
      read.push_back({q.getStringField(0), q.getIntField(1, 0)});
    version_ = version;
    *rows = std::move(read);
    if (!lastError_.empty()) TRELO_TRACE(trace::kInfo, "storage: the cameras' addresses are read again");
    lastError_.clear();
    return kRead;
  } catch (const CppSQLite3Exception& e) {
    // Asked four times a second: a database that stays unreadable is said once, not each time.
    if (lastError_ != e.errorMessage())
      TRELO_TRACE(trace::kWarn, "storage: the cameras' addresses could not be read: %s", e.errorMessage());
    lastError_ = e.errorMessage();
    // A damaged file is opened again at the next read: it may have been replaced in place.
    db_.reset();
    return kFailed;
  }
}

std::vector<int32_t> storage::ChannelsAt(const std::vector<CameraAddress>& rows, std::u16string_view address) {
  std::vector<int32_t> channels;
  if (address.empty()) return channels;
  for (const auto& r : rows)
    if (EqualNoCase(r.address, address)) channels.push_back(r.channel);
  return channels;
}
