#include "Com/Layout/kelGuiLayoutBasic/devices/UpnpDeviceSearch.h"

#include <QDateTime>

#include <algorithm>
#include <tuple>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/ScoutnetFeed.h"
#include "platform/com/com.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"

namespace {

constexpr HRESULT kTypeElementNotFound = TRELO_HR(0x8002802B);

std::u16string_view View(const char16_t* field, size_t capacity) {
  return std::u16string_view(field, text::U16Length(field, capacity));
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(a.data()), static_cast<qsizetype>(a.size()))
             .compare(QString::fromRawData(reinterpret_cast<const QChar*>(b.data()), static_cast<qsizetype>(b.size())),
                      Qt::CaseInsensitive) == 0;
}

bool ContainsNoCase(std::u16string_view hay, const char* needle) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(hay.data()), static_cast<qsizetype>(hay.size()))
      .contains(QLatin1String(needle), Qt::CaseInsensitive);
}

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

// ---- the list ----

HRESULT CkaDevSearchBase::Start(__kaiListnerDevSearch*, HWND) { return E_NOTIMPL; }
HRESULT CkaDevSearchBase::Stop() {
  Clear();
  return 0;
}
HRESULT CkaDevSearchBase::Restart() { return E_NOTIMPL; }

const FoundDeviceRecord* CkaDevSearchBase::Next(bool restart) {
  if (restart) {
    cursor_ = 0;
    end_ = list_.size();
  }
  if (cursor_ >= end_ || cursor_ >= list_.size()) return nullptr;
  return list_[cursor_++].get();
}

const FoundDeviceRecord* CkaDevSearchBase::FindByKey(int32_t key) const {
  for (const auto& r : list_)
    if (r->key == key) return r.get();
  return nullptr;
}

const FoundDeviceRecord* CkaDevSearchBase::FindByUdn(const char16_t* udn) const {
  const int32_t i = IndexOfUdn(udn);
  return i < 0 ? nullptr : list_[static_cast<size_t>(i)].get();
}

const FoundDeviceRecord* CkaDevSearchBase::FindById(int32_t id) const {
  for (const auto& r : list_)
    if (r->id == id) return r.get();
  return nullptr;
}

const FoundDeviceRecord* CkaDevSearchBase::FindByHost(const char16_t* host) const {
  if (!host) return nullptr;
  for (const auto& r : list_)
    if (EqualNoCase(View(r->host, 128), host)) return r.get();
  return nullptr;
}

int32_t CkaDevSearchBase::IndexOfUdn(const char16_t* udn) const {
  if (!udn) return -1;
  for (size_t i = 0; i < list_.size(); ++i)
    if (EqualNoCase(View(list_[i]->udn, 64), udn)) return static_cast<int32_t>(i);
  return -1;
}

bool CkaDevSearchBase::IsCamera(const FoundDeviceRecord& r) {
  return ContainsNoCase(View(r.manufacturer, 64), "Corvane") &&
         (ContainsNoCase(View(r.deviceType, 64), "schemas-upnp-org:device:Basic:1") ||
          ContainsNoCase(View(r.deviceType, 64), "schemas-upnp-org:device:InternetGatewayDevice:1")) &&
         ContainsNoCase(View(r.description, 128), "camera");
}

HRESULT CkaDevSearchBase::AddOrUpdate(const FoundDeviceRecord& record) {
  const int32_t i = IndexOfUdn(record.udn);
  if (i < 0) {
    auto r = std::make_unique<FoundDeviceRecord>(record);
    r->id = nextId_++;
    FoundDeviceRecord* listed = r.get();
    list_.push_back(std::move(r));
    ++generation_;
    if (listener_) {
      listed->state = 1;
      listener_->OnDeviceFound(listed);
    }
    return 0;
  }
  FoundDeviceRecord& listed = *list_[static_cast<size_t>(i)];
  const int64_t answeredMs = std::max(listed.answeredMs, record.answeredMs);
  const int64_t checkedMs = record.checkedMs != 0 ? record.checkedMs : listed.checkedMs;
  listed.answeredMs = answeredMs;
  listed.checkedMs = checkedMs;
  // A camera that answers from the same address and port is the one we know; a new
  // port is a move as much as a new address is.
  if (EqualNoCase(View(listed.host, 128), View(record.host, 128)) && listed.port == record.port) {
    if (listed.state == 2) {
      listed.state = 1;
      return 0;
    }
    return kErrSeenAlready;
  }
  const int32_t id = listed.id, key = listed.key;
  char16_t udn[64];
  std::copy(std::begin(listed.udn), std::end(listed.udn), udn);
  listed = record;
  listed.id = id;
  listed.key = key;
  listed.answeredMs = answeredMs;
  listed.checkedMs = checkedMs;
  std::copy(std::begin(udn), std::end(udn), listed.udn);
  listed.state = 1;
  ++generation_;
  if (listener_) listener_->OnDeviceUpdated(&listed);
  return 0;
}

HRESULT CkaDevSearchBase::Remove(const char16_t* udn) {
  const int32_t i = IndexOfUdn(udn);
  if (i < 0) return kTypeElementNotFound;
  // The listener sees the record before it goes.
  if (listener_) listener_->OnDeviceRemoved(list_[static_cast<size_t>(i)].get());
  const int32_t again = IndexOfUdn(udn);   // the listener may have changed the list
  if (again >= 0) {
    list_.erase(list_.begin() + again);
    ++generation_;
    if (static_cast<size_t>(again) < cursor_) --cursor_;
    if (static_cast<size_t>(again) < end_) --end_;
  }
  return 0;
}

void CkaDevSearchBase::Clear() {
  if (!list_.empty()) ++generation_;
  list_.clear();
  cursor_ = end_ = 0;
  filterFlags_ = 2;
  filterMode_ = 1;
}

// ---- a record from a description ----

FoundDeviceRecord MakeFoundRecord(const ssdp::DeviceDescription& d) {
  FoundDeviceRecord r;
  PutFoundText(r.udn, d.udn);
  PutFoundText(r.friendlyName, d.friendlyName);
  PutFoundText(r.modelName, d.modelName);
  PutFoundText(r.manufacturer, d.manufacturer);
  PutFoundText(r.manufacturerUrl, d.manufacturerUrl);
  PutFoundText(r.description, d.modelDescription, 127);
  PutFoundText(r.presentation, d.presentationUrl);
  PutFoundText(r.deviceType, d.deviceType);
  SetHostAndPort(&r, d.presentationUrl);
  const std::u16string udn(View(r.udn, 64));
  r.key = HashUniqueId(udn.c_str());
  return r;
}

void SetHostAndPort(FoundDeviceRecord* r, const QString& url) {
  const qsizetype slashes = url.indexOf(QStringLiteral("//"));
  if (slashes < 0) return;
  const qsizetype start = slashes + 2;
  const qsizetype stop = url.indexOf(QLatin1Char('/'), start);
  const QString hostPort = url.mid(start, stop < 0 ? -1 : stop - start);
  const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
  if (colon >= 0) {
    bool ok = false;
    const int port = hostPort.mid(colon + 1).toInt(&ok, 10);
    r->port = ok && port > 0 && port <= 65535 ? port : 0;
    PutFoundText(r->host, hostPort.left(colon));
  } else {
    r->port = 80;
    PutFoundText(r->host, hostPort);
  }
}

int CkaDevSearchBase::Standing(const FoundDeviceRecord& r, int64_t nowMs) {
  if (r.checkedMs == kFollowUpUnanswered) return -1;
  auto lately = [&](int64_t ms) { return ms > 0 && nowMs - ms < kAnsweredLatelyMs; };
  return lately(r.answeredMs) || lately(r.checkedMs) ? 1 : 0;
}

void CkaDevSearchBase::MarkUnanswered(const char16_t* udn) {
  const int32_t i = IndexOfUdn(udn);
  if (i >= 0 && list_[static_cast<size_t>(i)]->source != kFoundByUpnp)
    list_[static_cast<size_t>(i)]->checkedMs = kFollowUpUnanswered;
}

bool CkaDevSearchBase::MakeRoomFor(const FoundDeviceRecord& record, size_t bound, int64_t nowMs) {
  if (IndexOfUdn(record.udn) >= 0) return true;
  const int standing = Standing(record, nowMs);
  const std::u16string_view host = View(record.host, 128);
  auto rank = [&](const FoundDeviceRecord* r) { return std::make_tuple(Standing(*r, nowMs), r->answeredMs, r->id); };
  // The lowest of the findings that may give up their places: those of the record's host, or all.
  auto lowest = [&](bool ofHost) {
    const FoundDeviceRecord* victim = nullptr;
    for (const auto& r : list_) {
      if (r->source == kFoundByUpnp || r->known) continue;
      if (ofHost && !EqualNoCase(View(r->host, 128), host)) continue;
      if (!victim || rank(r.get()) < rank(victim)) victim = r.get();
    }
    return victim;
  };
  auto takePlaceOf = [&](const FoundDeviceRecord* victim) {
    if (!victim || Standing(*victim, nowMs) >= standing) return false;
    const std::u16string udn(View(victim->udn, 64));
    Remove(udn.c_str());
    return true;
  };
  const size_t ofHost = static_cast<size_t>(std::count_if(list_.begin(), list_.end(), [&](const auto& r) {
    return r->source != kFoundByUpnp && EqualNoCase(View(r->host, 128), host);
  }));
  if (ofHost >= kMaxPerHost && !takePlaceOf(lowest(true))) return false;
  if (list_.size() < bound) return true;
  return takePlaceOf(lowest(false)) && list_.size() < bound;
}

// ---- the UPnP search ----

CkaUpnpDeviceSearch::CkaUpnpDeviceSearch(IFoundDeviceCheck* known, ssdp::Options options, bool discovery)
    : known_(known), discovery_(discovery), client_(options) {
  tick_.setInterval(kTickMs);
  restart_.setSingleShot(true);
  restart_.setInterval(kRestartDelayMs);
  connect(&tick_, &QTimer::timeout, this, [this] { OnTick(); });
  connect(&restart_, &QTimer::timeout, this, [this] {
    MarkAllStale();
    BeginProbe();
  });
  connect(&client_, &ssdp::Client::deviceAdded, this,
          [this](const ssdp::DeviceDescription& d) { AddOrUpdate(MakeFoundRecord(d)); });
  connect(&client_, &ssdp::Client::deviceRemoved, this, [this](const QString& udn) {
    const std::u16string u(reinterpret_cast<const char16_t*>(udn.utf16()), static_cast<size_t>(udn.size()));
    Remove(u.c_str());
  });
  // A pass ended: the next one is queued, as the finder's completion was.
  connect(&client_, &ssdp::Client::searchComplete, this, [this] { OnPassDone(); }, Qt::QueuedConnection);
}

CkaUpnpDeviceSearch::~CkaUpnpDeviceSearch() {
  listener_ = nullptr;
  feed_.reset();
  client_.Stop();
}

bool CkaUpnpDeviceSearch::Discovering() const { return feed_ && feed_->Running(); }

HRESULT CkaUpnpDeviceSearch::Start(__kaiListnerDevSearch* listener, HWND parent) {
  client_.CancelSearch();
  Clear();
  listener_ = listener;
  parent_ = parent;
  if (!client_.IsStarted() && !client_.Start())
    TRELO_TRACE(trace::kWarn, "the camera search has no socket; it tries again each pass");
  started_ = true;
  passDone_ = false;
  tick_.start();
  tickCount_ = 0;
  lastStartMs_ = NowMs();
  BeginProbe();
  if (discovery_ && !feed_) {
    CScoutnetFeed::Sink sink;
    sink.found = [this](const FoundDeviceRecord& r) {
      // Anyone on the network may announce devices: the list takes so many at most, a host
      // its share of them, and a camera that answers wins over what only announced itself.
      if (started_ && MakeRoomFor(r, kMaxDiscovered, NowMs())) AddChecked(r);
    };
    sink.gone = [this](const std::u16string& udn) {
      const FoundDeviceRecord* r = FindByUdn(udn.c_str());
      if (started_ && r && r->source != kFoundByUpnp) Remove(udn.c_str());
    };
    // Made up, most likely: it keeps its place only while nothing needs it.
    sink.unanswered = [this](const std::u16string& udn) {
      if (started_) MarkUnanswered(udn.c_str());
    };
    feed_ = std::make_unique<CScoutnetFeed>(this, std::move(sink));
    if (!feed_->Start()) feed_.reset();
  }
  lastFeedProbeMs_ = 0;
  ProbeDiscovery();
  return 0;
}

HRESULT CkaUpnpDeviceSearch::Stop() {
  if (!listener_ || !started_) return 0;
  tick_.stop();
  restart_.stop();
  client_.CancelSearch();
  client_.Stop();
  feed_.reset();
  started_ = false;
  return 0;
}

HRESULT CkaUpnpDeviceSearch::Restart() {
  restart_.stop();
  if (!listener_ || !started_) return E_FAIL;
  client_.CancelSearch();
  if (NowMs() - lastStartMs_ >= kMinRestartSweepMs) SweepStale();
  lastStartMs_ = NowMs();
  tickCount_ = 0;
  passDone_ = false;
  restart_.start();
  ProbeDiscovery();
  return 0;
}

HRESULT CkaUpnpDeviceSearch::AddOrUpdate(const FoundDeviceRecord& incoming) {
  if (!IsCamera(incoming)) return kErrFiltered;
  return AddChecked(incoming);
}

HRESULT CkaUpnpDeviceSearch::AddChecked(const FoundDeviceRecord& incoming) {
  FoundDeviceRecord record = incoming;
  const int32_t* slot = nullptr;
  if (known_ && known_->FindKnown(record.key, record.host, &slot)) {
    record.known = 1;
    record.markSlot = slot;
    // A camera whose channel had no stream at the last re-check is reported as new.
    if (slot && *slot != 0 && IndexOfUdn(record.udn) >= 0) Remove(record.udn);
  }
  return CkaDevSearchBase::AddOrUpdate(record);
}

void CkaUpnpDeviceSearch::BeginProbe() {
  if (!started_) return;
  if (!client_.IsStarted() && !client_.Start()) return;   // the watch tick tries again
  client_.Search();
}

void CkaUpnpDeviceSearch::OnPassDone() {
  if (!started_) return;
  SweepStale();
  passDone_ = true;
  if (listener_) listener_->OnSearchDone();
  tickCount_ = 0;
  MarkAllStale();
  BeginProbe();
}

// The discovery component's findings that a whole pass (at least the sweep time long) did
// not bring again are gone; the others wait for this pass.
void CkaUpnpDeviceSearch::ProbeDiscovery() {
  if (!feed_) return;
  if (lastFeedProbeMs_ != 0 && NowMs() - lastFeedProbeMs_ >= kMinRestartSweepMs) SweepStale(false);
  MarkAllStale(false);
  lastFeedProbeMs_ = NowMs();
  feed_->Probe();
}

void CkaUpnpDeviceSearch::OnTick() {
  ProbeDiscovery();
  if (tickCount_ >= 3) {
    Restart();
    return;
  }
  ++tickCount_;
}

void CkaUpnpDeviceSearch::SweepStale(bool upnp) {
  for (size_t i = list_.size(); i-- > 0;) {
    if (i >= list_.size() || list_[i]->state != 2 || (list_[i]->source == kFoundByUpnp) != upnp) continue;
    const std::u16string udn(View(list_[i]->udn, 64));
    Remove(udn.c_str());
  }
}

void CkaUpnpDeviceSearch::MarkAllStale(bool upnp) {
  for (auto& r : list_)
    if ((r->source == kFoundByUpnp) == upnp) r->state = 2;
}

bool CDeviceListFoundCheck::FindKnown(int32_t key, const char16_t* host, const int32_t** slot) {
  if (slot) *slot = nullptr;
  const DeviceRecord* d = devices_.FindDeviceByUniqKeyOrIp(key, host);
  if (!d) return false;
  if (slot) *slot = devices_.GetResultSlotByChannel(d->row.iChlId);
  return true;
}

std::unique_ptr<IDeviceSearch> MakeUpnpDeviceSearch(CDeviceDataMgr& devices) {
  return std::make_unique<CCoreUpnpSearch>(devices, ssdp::Options{}, true);
}
