#include "Com/Layout/kelGuiLayoutBasic/devices/ScoutnetFeed.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceDataMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/UpnpDeviceSearch.h"
#include "platform/gui/text.h"
#include "platform/win/gui_thread.h"
#include "platform/win/msgqueue.h"
#include "platform/win/trace.h"

namespace {

template <size_t N>
QString Narrow(const char (&field)[N]) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}
template <size_t N>
QString Wide(const char16_t (&field)[N]) {
  return QString::fromUtf16(field, static_cast<qsizetype>(text::U16Length(field, N)));
}

// The rest of the first scope under the prefix, decoded ("onvif://www.onvif.org/name/Front%20door").
QString Scope(const QStringList& scopes, const QString& prefix) {
  for (const QString& s : scopes)
    if (s.startsWith(prefix, Qt::CaseInsensitive))
      return QUrl::fromPercentEncoding(s.mid(prefix.size()).toUtf8()).trimmed();
  return {};
}

void Finish(FoundDeviceRecord* r) {
  const std::u16string udn(r->udn, text::U16Length(r->udn, 64));
  r->key = HashUniqueId(udn.c_str());
}

}  // namespace

CScoutnetFeed::CScoutnetFeed(QObject* context, Sink sink) : context_(context), sink_(std::move(sink)) {}

CScoutnetFeed::~CScoutnetFeed() { Stop(); }

bool CScoutnetFeed::Start() {
  if (scoutnet_) return true;
  ComPtr<IScoutnet> s;
  if (CoCreateInstance(CLSID_Scoutnet, nullptr, CLSCTX_INPROC_SERVER, IID_IScoutnet, s.put_void()) != S_OK) {
    TRELO_TRACE(trace::kInfo, "no discovery component; WS-Discovery and probe answers are not listed");
    return false;
  }
  DWORD id = 0;
  thread_ = win::StartQueueThread([this] { Receive(); }, &id);
  threadId_ = id;
  if (s->Start(threadId_.load(), kMessage) != S_OK) {
    Stop();
    return false;
  }
  scoutnet_ = s;
  return true;
}

void CScoutnetFeed::Probe() {
  if (scoutnet_) scoutnet_->Probe();
}

void CScoutnetFeed::Stop() {
  if (scoutnet_) scoutnet_->Stop();
  scoutnet_.reset();
  if (thread_.joinable()) {
    // Records the component posted before it stopped come first and are handled; the rest is freed.
    PostThreadMessageW(threadId_.load(), WM_QUIT, 0, 0);
    thread_.join();
  }
  threadId_ = 0;
}

void CScoutnetFeed::Receive() {
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0)
    if (m.message == kMessage) Deliver(m.wParam, m.lParam);
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message == kMessage) FreeScoutnetRecord(m.wParam, m.lParam);
}

void CScoutnetFeed::Deliver(WPARAM kind, LPARAM record) {
  FoundDeviceRecord found;
  bool usable = false;
  std::u16string gone, unanswered;
  auto udnOf = [](LPARAM bye) {
    const QString a = Narrow(reinterpret_cast<const WsdByeRecord*>(bye)->address).left(63);
    return std::u16string(reinterpret_cast<const char16_t*>(a.utf16()), static_cast<size_t>(a.size()));
  };
  switch (kind) {
    case dnWsdDevice:
      usable = FromWsd(*reinterpret_cast<const WsdDeviceRecord*>(record), &found);
      break;
    case dnWsdMatch:
      usable = FromWsd(*reinterpret_cast<const WsdDeviceRecord*>(record), &found);
      found.answeredMs = QDateTime::currentMSecsSinceEpoch();
      break;
    case dnWsdResolved:
      usable = FromWsd(*reinterpret_cast<const WsdDeviceRecord*>(record), &found);
      found.checkedMs = QDateTime::currentMSecsSinceEpoch();
      break;
    case dnQvProbeReply:
      usable = FromProbe(*reinterpret_cast<const QvProbeRecord*>(record), &found);
      found.answeredMs = found.checkedMs = QDateTime::currentMSecsSinceEpoch();
      break;
    case dnWsdBye:
      gone = udnOf(record);
      break;
    case dnWsdUnresolved:
      unanswered = udnOf(record);
      break;
    default:
      break;   // SSDP: the UPnP search has those devices itself
  }
  FreeScoutnetRecord(kind, record);
  if (usable && sink_.found)
    win::RunOnGui(context_, [sink = sink_.found, found] { sink(found); });
  if (!gone.empty() && sink_.gone) win::RunOnGui(context_, [sink = sink_.gone, gone] { sink(gone); });
  if (!unanswered.empty() && sink_.unanswered)
    win::RunOnGui(context_, [sink = sink_.unanswered, unanswered] { sink(unanswered); });
}

bool CScoutnetFeed::FromWsd(const WsdDeviceRecord& in, FoundDeviceRecord* out) {
  FoundDeviceRecord r;
  const QStringList xaddrs = Narrow(in.xaddrs).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString url;
  for (const QString& x : xaddrs) {
    if (!x.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) continue;
    SetHostAndPort(&r, x);
    if (r.host[0] && r.port > 0) {
      url = x;
      break;
    }
    r = FoundDeviceRecord{};
  }
  const QString address = Narrow(in.address);
  if (url.isEmpty() || address.isEmpty()) return false;
  const QStringList scopes = Narrow(in.scopes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString name = Scope(scopes, QStringLiteral("onvif://www.onvif.org/name/"));
  if (name.isEmpty()) name = Wide(r.host);
  PutFoundText(r.udn, address);
  PutFoundText(r.presentation, url);
  PutFoundText(r.friendlyName, name);
  PutFoundText(r.modelName, Scope(scopes, QStringLiteral("onvif://www.onvif.org/hardware/")));
  PutFoundText(r.deviceType, Narrow(in.types));
  PutFoundText(r.description, url, 127);
  r.source = kFoundByWsd;
  Finish(&r);
  *out = r;
  return true;
}

bool CScoutnetFeed::FromProbe(const QvProbeRecord& in, FoundDeviceRecord* out) {
  FoundDeviceRecord r;
  const QString mac = Wide(in.macaddr), host = Wide(in.ipaddr);
  if (mac.isEmpty() || host.isEmpty()) return false;
  PutFoundText(r.udn, mac);
  PutFoundText(r.host, host);
  r.port = in.httpport > 0 && in.httpport <= 65535 ? in.httpport : 80;
  PutFoundText(r.friendlyName, Wide(in.name));
  PutFoundText(r.modelName, Wide(in.model));
  PutFoundText(r.presentation, Wide(in.url));
  PutFoundText(r.description, Wide(in.url), 127);
  r.source = kFoundByProbe;
  Finish(&r);
  *out = r;
  return true;
}
