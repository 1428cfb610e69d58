#include "Com/Layout/kelGuiLayoutBasic/emap/EmapModel.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <set>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutText.h"
#include "platform/gui/plain_text.h"
#include "platform/win/trace.h"

namespace emap {

namespace {

constexpr double kPi = 3.141592653589793;

// Collects query rows through a function.
struct RowSink : __kaiDbQueryResult {
  explicit RowSink(std::function<void(CppSQLite3Query&)> f) : each(std::move(f)) {}
  int32_t OnQueryRow(__kaiDbQueryResult*, CppSQLite3Query& row) override {
    each(row);
    return 0;
  }
  std::function<void(CppSQLite3Query&)> each;
};

int64_t Cross(POINT o, POINT a, POINT b) {
  return static_cast<int64_t>(a.x - o.x) * (b.y - o.y) - static_cast<int64_t>(a.y - o.y) * (b.x - o.x);
}

}  // namespace

// ---------------------------------------------------------------- view cone

int32_t CViewCone::SetGeometry(int32_t cx, int32_t cy, int32_t radius, int32_t direction, int32_t spread) {
  centre_ = POINT{cx, cy};
  radius_ = radius;
  direction_ = direction;
  spread_ = spread;
  square_ = RECT{cx - radius, cy - radius, cx + radius, cy + radius};
  Edges();
  return 0;
}

void CViewCone::Edges() {
  auto edge = [this](double degrees) {
    const double a = degrees * kPi / 180.0;
    return POINT{centre_.x + static_cast<LONG>(radius_ * std::cos(a)),
                 centre_.y + static_cast<LONG>(radius_ * std::sin(a))};
  };
  first_ = edge(direction_);
  second_ = edge(direction_ + spread_);
}

void CViewCone::MoveTo(int32_t x, int32_t y) {
  const LONG dx = x - centre_.x, dy = y - centre_.y;
  centre_ = POINT{x, y};
  first_ = POINT{first_.x + dx, first_.y + dy};
  second_ = POINT{second_.x + dx, second_.y + dy};
  square_ = RECT{square_.left + dx, square_.top + dy, square_.right + dx, square_.bottom + dy};
}

void CViewCone::RotateTo(POINT p) {
  const double degrees = std::atan2(static_cast<double>(p.y - centre_.y), static_cast<double>(p.x - centre_.x)) *
                         180.0 / kPi;
  int32_t d = static_cast<int32_t>(degrees) - spread_ / 2;
  d %= 360;
  if (d < 0) d += 360;
  direction_ = d;
  Edges();
}

bool CViewCone::HitTest(POINT p) const {
  // Inside the triangle (or on its edges) whichever way round its corners go.
  const int64_t a = Cross(centre_, first_, p), b = Cross(first_, second_, p), c = Cross(second_, centre_, p);
  const bool anyNegative = a < 0 || b < 0 || c < 0, anyPositive = a > 0 || b > 0 || c > 0;
  if (first_.x == second_.x && first_.y == second_.y) return false;
  return !(anyNegative && anyPositive);
}

// ---------------------------------------------------------------- camera menu

std::u16string CMenuIpCam::ItemText(const DeviceRecord& device) {
  // A name's own direction must not turn the address around.
  const QString text = QString::asprintf(" CH%02d - ", device.row.iChlId) +
                       gui::IsolatedText(QString::fromStdU16String(storage::FieldText(device.row.sName))) +
                       QStringLiteral(" [") +
                       QString::fromStdU16String(storage::FieldText(device.row.sIp)) + QStringLiteral("]");
  return text.toStdU16String();
}

bool CMenuIpCam::Build(const CDeviceDataMgr& devices) {
  groups_.clear();
  // However many cameras are on the map, none of them is offered a second time.
  std::set<int32_t> placed;
  CDbSqlite_EmapDevice emap;
  RowSink placedRows([&](CppSQLite3Query& row) { placed.insert(row.getIntField(0, 0)); });
  const bool placedRead = emap.QueryBound(u"select iIndDevice from EmapDevice;", {}, &placedRows) != 0;
  CDbSqlite_DevGroup table;
  RowSink groupRows([&](CppSQLite3Query& row) {
    Group g;
    g.group = row.getIntField(0, 0);
    g.name = layout::GroupCaption(QString::fromStdU16String(row.getStringField(1)), g.group).toStdU16String();
    groups_.push_back(std::move(g));
  });
  const bool groupsRead =
      table.QueryBound(u"select iInd, sName from DevGroup where bDel<>1 order by iInd;", {}, &groupRows) != 0;
  if (!placedRead || !groupsRead) {
    TRELO_TRACE(trace::kWarn, "the groups or the placed cameras could not be read");
    groups_.clear();
    return false;
  }
  for (const DeviceRecord& d : devices.GetDeviceList()) {
    const int32_t device = d.row.iInd, group = d.row.iIndDeviceGroup;
    // The command carries both in 16 bits each; the map's own commands are never a camera's.
    if (device <= 0 || device > 0xFFFF || group <= 0 || group > 0xFFFF || placed.count(device)) continue;
    const uint32_t command = Command(group, device);
    if (command == kShowAllLive || command == kHideAllLive || command == kRemoveAll) continue;
    for (Group& g : groups_)
      if (g.group == group) g.items.push_back(Item{command, ItemText(d)});
  }
  return true;
}

bool CMenuIpCam::HasGroup(int32_t group) const {
  return std::any_of(groups_.begin(), groups_.end(), [group](const Group& g) { return g.group == group; });
}

const CMenuIpCam::Item* CMenuIpCam::Find(uint32_t command) const {
  for (const Group& g : groups_)
    for (const Item& i : g.items)
      if (i.command == command) return &i;
  return nullptr;
}

// ---------------------------------------------------------------- texts and addresses

QString BalloonText(const EmapCamera& camera) {
  return QString::asprintf(" CH%02d - ", camera.channelId) + gui::IsolatedText(QString::fromStdU16String(camera.name)) +
         QStringLiteral(" ");
}

QUrl WebPageUrl(const std::u16string& address) {
  const QString host = QString::fromStdU16String(address).trimmed();
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(host, QUrl::StrictMode);
  url.setPath(QStringLiteral("/"));
  // The host must come back as it was given: anything the URL parser would read as a user, a
  // port, a path or a query makes it invalid or different.
  if (host.isEmpty() || !url.isValid() || url.host(QUrl::FullyDecoded) != host.toLower()) return QUrl();
  return url;
}

// ---------------------------------------------------------------- cameras on the map

void CEmapModel::Fill(EmapCamera& camera, const DeviceRecord& device) const {
  camera.name = storage::FieldText(device.row.sName);
  camera.address = storage::FieldText(device.row.sIp);
  camera.channelId = device.row.iChlId;
}

int32_t CEmapModel::Load() {
  cameras_.clear();
  struct Row {
    int32_t ind, device, x, y, direction;
  };
  std::vector<Row> rows;
  RowSink sink([&](CppSQLite3Query& row) {
    rows.push_back(Row{row.getIntField(0, 0), row.getIntField(1, 0), row.getIntField(2, 0), row.getIntField(3, 0),
                       row.getIntField(4, 0)});
  });
  if (!table_.QueryBound(u"select iInd, iIndDevice, iCenterX, iCenterY, iDirection from EmapDevice order by iInd;", {},
                         &sink)) {
    TRELO_TRACE(trace::kWarn, "the e-map rows could not be read");
    return -1;
  }
  for (const Row& r : rows) {
    const DeviceRecord* d = devices_ ? devices_->FindDevice(r.device) : nullptr;
    if (!d || r.ind < 1 || IndexOfDevice(r.device) >= 0) continue;
    EmapCamera c;
    c.emapId = r.ind;
    c.device = r.device;
    c.centerX = std::clamp(r.x, 0, kMapUnits);
    c.centerY = std::clamp(r.y, 0, kMapUnits);
    c.direction = r.direction;
    c.objectId = NextObjectId();
    Fill(c, *d);
    cameras_.push_back(std::move(c));
  }
  Changed();
  return static_cast<int32_t>(cameras_.size());
}

EmapCamera* CEmapModel::At(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(cameras_.size()) ? &cameras_[static_cast<size_t>(index)]
                                                                     : nullptr;
}

int32_t CEmapModel::IndexOfObject(int32_t objectId) const {
  for (size_t i = 0; i < cameras_.size(); ++i)
    if (cameras_[i].objectId == objectId) return static_cast<int32_t>(i);
  return -1;
}

int32_t CEmapModel::IndexOfDevice(int32_t device) const {
  for (size_t i = 0; i < cameras_.size(); ++i)
    if (cameras_[i].device == device) return static_cast<int32_t>(i);
  return -1;
}

int32_t CEmapModel::NextObjectId() const {
  int32_t id = kFirstObjectId + static_cast<int32_t>(cameras_.size());
  while (IndexOfObject(id) >= 0) ++id;
  return id;
}

const DeviceRecord* CEmapModel::DeviceOf(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(cameras_.size()) || !devices_) return nullptr;
  return devices_->FindDevice(cameras_[static_cast<size_t>(index)].device);
}

int32_t CEmapModel::Place(const CMenuIpCam& menu, uint32_t command, POINT map) {
  const int32_t group = static_cast<int32_t>(command >> 16), device = static_cast<int32_t>(command & 0xFFFF);
  const DeviceRecord* d = devices_ ? devices_->FindDevice(device) : nullptr;
  if (!menu.HasGroup(group) || !d || IndexOfDevice(device) >= 0) return -1;
  if (NextObjectId() > kLastObjectId) return -1;
  EmapPosition row;
  row.iIndDevice = device;
  row.iCenterX = std::clamp(static_cast<int32_t>(map.x), 0, kMapUnits);
  row.iCenterY = std::clamp(static_cast<int32_t>(map.y), 0, kMapUnits);
  row.iDirection = 0;
  const int32_t ind = table_.Insert(row);
  if (ind < 1) {
    TRELO_TRACE(trace::kWarn, "device %d not placed, its row was not written", static_cast<int>(device));
    return -1;
  }
  EmapCamera c;
  c.emapId = ind;
  c.device = device;
  c.centerX = row.iCenterX;
  c.centerY = row.iCenterY;
  c.objectId = NextObjectId();
  Fill(c, *d);
  cameras_.push_back(std::move(c));
  Changed();
  return static_cast<int32_t>(cameras_.size()) - 1;
}

void CEmapModel::Erase(int32_t index) {
  const EmapCamera gone = cameras_[static_cast<size_t>(index)];
  if (onRemoving) onRemoving(gone);
  // The handler may have changed the list: the camera is looked up again.
  const int32_t now = IndexOfObject(gone.objectId);
  if (now >= 0) cameras_.erase(cameras_.begin() + now);
}

HRESULT CEmapModel::Delete(int32_t index) {
  if (!At(index)) return kErrNotFound;
  if (!table_.Delete(cameras_[static_cast<size_t>(index)].emapId)) {
    TRELO_TRACE(trace::kWarn, "the row of device %d was not deleted; it stays on the map",
                 static_cast<int>(cameras_[static_cast<size_t>(index)].device));
    return E_FAIL;
  }
  Erase(index);
  Changed();
  return S_OK;
}

bool CEmapModel::RemoveAll() {
  if (!table_.DeleteAll()) {
    TRELO_TRACE(trace::kWarn, "the e-map rows were not deleted; the map stays as it was");
    return false;
  }
  while (!cameras_.empty()) Erase(static_cast<int32_t>(cameras_.size()) - 1);
  Changed();
  return true;
}

bool CEmapModel::Store(int32_t index) {
  const EmapCamera* c = At(index);
  if (!c) return false;
  EmapPosition p;
  p.iInd = c->emapId;
  p.iIndDevice = c->device;
  p.iCenterX = c->centerX;
  p.iCenterY = c->centerY;
  p.iDirection = c->direction;
  return table_.UpdatePosition(p) != 0;
}

int32_t CEmapModel::OnMsg(int32_t type, uint64_t v1, uint64_t, uint64_t) {
  switch (type) {
    case kDevRemoved: {
      const auto* pair = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(v1));
      const int32_t index = pair ? IndexOfDevice(pair[0]) : -1;
      if (index < 0) return 0;
      Erase(index);
      Changed();
      return 0;
    }
    case kDevUpdated:
    case kDevReread: {
      const int32_t index = IndexOfDevice(static_cast<int32_t>(v1));
      const DeviceRecord* d = index >= 0 ? DeviceOf(index) : nullptr;
      if (!d) return 0;
      Fill(cameras_[static_cast<size_t>(index)], *d);
      Changed();
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace emap
