#include "Com/Layout/kelGuiLayoutBasic/core/services/MonitorMgr.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/gui/text.h"

namespace {

constexpr int32_t kQueryRows = 1;

RECT ToRect(const QRect& r) {
  return RECT{static_cast<LONG>(r.left()), static_cast<LONG>(r.top()), static_cast<LONG>(r.left() + r.width()),
              static_cast<LONG>(r.top() + r.height())};
}

int32_t IntOrMinusOne(CppSQLite3Query& row, int column) {
  return row.numFields() > column ? row.getIntField(column, -1) : -1;
}

}  // namespace

CMonitorMgr::CMonitorMgr(CDbSqlite* table) : table_(table) { ReadWorkArea(); }

void CMonitorMgr::ReadWorkArea() {
  const QScreen* primary = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
  workArea_ = primary ? ToRect(primary->availableGeometry()) : RECT{0, 0, 0, 0};
}

int32_t CMonitorMgr::Refresh() {
  rows_.clear();
  if (table_) {
    queryId = kQueryRows;
    table_->QueryEach((u"select * from " + table_->GetTableName()).c_str(), this);
  }
  monitors_.clear();
  if (qGuiApp) {
    for (const QScreen* screen : QGuiApplication::screens()) monitors_.push_back({screen, nullptr, ToRect(screen->geometry())});
  }
  return GetMonitorCount();
}

int32_t CMonitorMgr::OnQueryRow(__kaiDbQueryResult* request, CppSQLite3Query& row) {
  if (!request || request->queryId != kQueryRows) return 0;
  MultiMonitorRow r;
  r.iInd = IntOrMinusOne(row, 0);
  r.application = IntOrMinusOne(row, 1);
  if (row.numFields() > 2) text::CopyToField(r.name, 128, row.getStringField(2));
  r.monitor = IntOrMinusOne(row, 3);
  r.kind = IntOrMinusOne(row, 4);
  r.primary = r.kind == 0;
  rows_.push_back(r);
  return 0;
}

const MonitorRecord* CMonitorMgr::GetMonitorAt(int32_t position) const {
  if (position < 0 || position >= GetMonitorCount()) return nullptr;
  return &monitors_[static_cast<size_t>(position)];
}

MultiMonitorRow* CMonitorMgr::GetMultiMonitorRowAt(int32_t position) {
  if (position < 0 || position >= GetMultiMonitorRowCount()) return nullptr;
  return &rows_[static_cast<size_t>(position)];
}

MultiMonitorRow* CMonitorMgr::FindMultiMonitorRow(int32_t iInd) {
  for (MultiMonitorRow& r : rows_)
    if (r.iInd == iInd) return &r;
  return nullptr;
}

const MultiMonitorRow* CMonitorMgr::FindRowByApplication(int32_t application) const {
  for (const MultiMonitorRow& r : rows_)
    if (r.application == application) return &r;
  return nullptr;
}

const RECT* CMonitorMgr::GetWindowRectFor(int32_t application) {
  ReadWorkArea();
  answer_ = workArea_;
  // A monitor number of 0 or below names no monitor either.
  if (const MultiMonitorRow* row = FindRowByApplication(application); row && row->monitor >= 1) {
    if (const MonitorRecord* m = GetMonitorAt(row->monitor - 1)) answer_ = m->rect;
  }
  return &answer_;
}
