#include "platform/net/ssdp.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

#include "platform/win/trace.h"

namespace ssdp {

namespace {

constexpr int kMaxHeaderBytes = 8192;
constexpr int kMaxKnown = 1024;

QString HeaderValue(const QByteArray& line, int colon) {
  return QString::fromUtf8(line.mid(colon + 1).trimmed()).left(kMaxElementText);
}

QList<QNetworkInterface> MulticastInterfaces() {
  QList<QNetworkInterface> out;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    const auto f = i.flags();
    if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) ||
        !(f & QNetworkInterface::CanMulticast) || (f & QNetworkInterface::IsLoopBack))
      continue;
    bool v4 = false;
    for (const QNetworkAddressEntry& e : i.addressEntries())
      if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) v4 = true;
    if (v4) out.push_back(i);
  }
  return out;
}

bool SameAddress(const QHostAddress& a, const QHostAddress& b) {
  bool ok1 = false, ok2 = false;
  const quint32 x = a.toIPv4Address(&ok1), y = b.toIPv4Address(&ok2);
  if (ok1 && ok2) return x == y;
  return a.isEqual(b);
}

}  // namespace

bool ParseMessage(const QByteArray& datagram, Message* out) {
  if (datagram.size() > kMaxDatagram) return false;
  const QList<QByteArray> lines = datagram.split('\n');
  if (lines.isEmpty()) return false;
  const QByteArray first = lines[0].trimmed();
  Message m;
  if (first.startsWith("NOTIFY * HTTP/1.")) {
    m.isNotify = true;
  } else if (first.startsWith("HTTP/1.") && first.mid(8).trimmed().startsWith("200")) {
    m.isNotify = false;
  } else {
    return false;
  }
  for (int i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.isEmpty()) break;
    const int colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toUpper();
    if (name == "LOCATION") m.location = HeaderValue(line, colon);
    else if (name == "USN") m.usn = HeaderValue(line, colon);
    else if (name == "ST") m.st = HeaderValue(line, colon);
    else if (name == "NT") m.nt = HeaderValue(line, colon);
    else if (name == "NTS") m.nts = HeaderValue(line, colon);
  }
  *out = m;
  return true;
}

QString RootUdnOfUsn(const QString& usn) {
  static const QString kSuffix = QStringLiteral("::upnp:rootdevice");
  if (!usn.endsWith(kSuffix, Qt::CaseInsensitive)) return {};
  const QString udn = usn.left(usn.size() - kSuffix.size());
  if (!udn.startsWith(QStringLiteral("uuid:"), Qt::CaseInsensitive) || udn.size() <= 5) return {};
  return udn;
}

bool UrlIsOnHost(const QString& url, const QHostAddress& host) {
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0) return false;
  const QHostAddress h(u.host());
  return !h.isNull() && SameAddress(h, host);
}

bool ParseDescription(const QByteArray& xml, const QString& location, DeviceDescription* out) {
  if (xml.size() > kMaxDescription) return false;
  QXmlStreamReader r(xml);
  DeviceDescription d;
  QString urlBase;
  // Depth of the first <device> directly under <root>; its own children only.
  int depth = 0, deviceDepth = -1;
  bool inRoot = false, deviceDone = false;
  while (!r.atEnd()) {
    const auto t = r.readNext();
    // A device description has no document type; one that brings entities is refused.
    if (t == QXmlStreamReader::DTD) return false;
    if (t == QXmlStreamReader::StartElement) {
      ++depth;
      const QStringView name = r.name();
      if (depth == 1) {
        inRoot = name == u"root";
        if (!inRoot) return false;
        continue;
      }
      if (depth == 2 && name == u"URLBase") {
        urlBase = r.readElementText(QXmlStreamReader::SkipChildElements).trimmed().left(kMaxElementText);
        --depth;
        continue;
      }
      if (depth == 2 && name == u"device" && !deviceDone) {
        deviceDepth = depth;
        continue;
      }
      if (deviceDepth > 0 && depth == deviceDepth + 1) {
        QString* field = nullptr;
        if (name == u"UDN") field = &d.udn;
        else if (name == u"deviceType") field = &d.deviceType;
        else if (name == u"friendlyName") field = &d.friendlyName;
        else if (name == u"manufacturer") field = &d.manufacturer;
        else if (name == u"manufacturerURL") field = &d.manufacturerUrl;
        else if (name == u"modelName") field = &d.modelName;
        else if (name == u"modelDescription") field = &d.modelDescription;
        else if (name == u"presentationURL") field = &d.presentationUrl;
        if (field) {
          *field = r.readElementText(QXmlStreamReader::SkipChildElements).trimmed().left(kMaxElementText);
          --depth;
        }
      }
    } else if (t == QXmlStreamReader::EndElement) {
      if (deviceDepth > 0 && depth == deviceDepth) {
        deviceDepth = -1;
        deviceDone = true;
      }
      --depth;
    }
  }
  if (r.hasError() || !deviceDone || d.udn.isEmpty()) return false;
  if (!d.presentationUrl.isEmpty()) {
    const QUrl base(urlBase.isEmpty() ? location : urlBase);
    d.presentationUrl = base.resolved(QUrl(d.presentationUrl)).toString().left(kMaxElementText);
  }
  d.location = location;
  *out = d;
  return true;
}

// One description read over HTTP/1.0, bounded in size and time.
// A QObject so that deleteLater can end it after the client itself has gone.
struct Client::Fetch : QObject {
  Pending what;
  QTcpSocket socket;
  QTimer timer;
  QByteArray data;
  bool done = false;
};

Client::Client(Options options, QObject* parent) : QObject(parent), options_(options) {
  burstTimer_.setSingleShot(true);
  passTimer_.setSingleShot(true);
  connect(&burstTimer_, &QTimer::timeout, this, [this] { SendBurst(); });
  connect(&passTimer_, &QTimer::timeout, this, [this] { EndPass(); });
}

Client::~Client() { Stop(); }

bool Client::Start() {
  if (search_) return true;
  search_ = new QUdpSocket(this);
  if (!search_->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
    TRELO_TRACE(trace::kWarn, "no search socket: %s", search_->errorString().toUtf8().constData());
    delete search_;
    search_ = nullptr;
    return false;
  }
  search_->setSocketOption(QAbstractSocket::MulticastTtlOption, 2);
  connect(search_, &QUdpSocket::readyRead, this, [this] { ReadSearchSocket(); });

  notify_ = new QUdpSocket(this);
  if (notify_->bind(QHostAddress(QHostAddress::AnyIPv4), options_.port,
                    QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
    bool joined = false;
    for (const QNetworkInterface& i : MulticastInterfaces()) joined |= notify_->joinMulticastGroup(options_.group, i);
    if (!joined) TRELO_TRACE(trace::kInfo, "announcements are not heard (no multicast interface)");
    connect(notify_, &QUdpSocket::readyRead, this, [this] { ReadNotifySocket(); });
  } else {
    TRELO_TRACE(trace::kInfo, "port %d is taken, announcements are not heard", int(options_.port));
    delete notify_;
    notify_ = nullptr;
  }
  return true;
}

void Client::Stop() {
  CancelSearch();
  for (Fetch* f : fetches_) {
    f->socket.abort();
    delete f;
  }
  fetches_.clear();
  queue_.clear();
  wanted_.clear();
  perResponder_.clear();
  heardAt_.clear();   // nothing is heard while stopped: a new start lists only new answers
  delete search_;
  search_ = nullptr;
  delete notify_;
  notify_ = nullptr;
}

void Client::Search() {
  if (!search_) return;
  passTimer_.stop();
  passActive_ = true;
  ending_ = false;
  reported_.clear();
  // A device answers up to MX seconds after the burst, and the burst may wait out the
  // interval: a list swept between passes would lose a camera that answered the last pass
  // for that long. So what the last whole pass heard (or the passes cut short since, back to
  // the burst before the last) is reported at once; a device that missed a whole pass is not,
  // and is swept after this one.
  const quint64 since = std::max<quint64>({lastWholePass_, bursts_ > 0 ? bursts_ - 1 : 0, 1});
  QList<DeviceDescription> heard;
  for (auto it = known_.cbegin(); it != known_.cend(); ++it)
    if (heardAt_.value(it.key()) >= since) heard.push_back(*it);
  for (const DeviceDescription& d : heard) {
    if (!passActive_) break;   // a listener ended the pass
    reported_.insert(d.udn, d.location);
    emit deviceAdded(d);
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const qint64 wait = lastBurstMs_ < 0 ? 0 : lastBurstMs_ + options_.burstIntervalMs - now;
  if (wait <= 0) {
    SendBurst();
  } else {
    burstTimer_.start(static_cast<int>(wait));
  }
}

void Client::CancelSearch() {
  burstTimer_.stop();
  passTimer_.stop();
  passActive_ = false;
  ending_ = false;
  reported_.clear();
}

void Client::SendBurst() {
  if (!search_ || !passActive_) return;
  lastBurstMs_ = QDateTime::currentMSecsSinceEpoch();
  ++bursts_;
  const QByteArray group = options_.group.toString().toLatin1();
  const QByteArray request = "M-SEARCH * HTTP/1.1\r\nHOST: " + group + ":" + QByteArray::number(options_.port) +
                             "\r\nMAN: \"ssdp:discover\"\r\nMX: " + QByteArray::number(options_.mx) +
                             "\r\nST: upnp:rootdevice\r\n\r\n";
  // Two copies: a datagram can be lost.
  for (const QNetworkInterface& i : MulticastInterfaces()) {
    search_->setMulticastInterface(i);
    for (int copy = 0; copy < 2; ++copy) search_->writeDatagram(request, options_.group, options_.port);
  }
  passTimer_.start((options_.mx + 1) * 1000);
}

void Client::EndPass() {
  if (!passActive_) return;
  // Devices that answered in time are still reported: the pass ends once their descriptions
  // are read (each read is bounded by its time-out).
  if (!queue_.isEmpty() || !fetches_.isEmpty()) {
    ending_ = true;
    return;
  }
  ending_ = false;
  passActive_ = false;
  reported_.clear();
  lastWholePass_ = bursts_;
  emit searchComplete();
}

void Client::ReadSearchSocket() {
  while (search_ && search_->hasPendingDatagrams()) {
    const QNetworkDatagram d = search_->receiveDatagram(kMaxDatagram + 1);
    Handle(d.data(), d.senderAddress(), d.interfaceIndex());
  }
}

void Client::ReadNotifySocket() {
  while (notify_ && notify_->hasPendingDatagrams()) {
    const QNetworkDatagram d = notify_->receiveDatagram(kMaxDatagram + 1);
    Handle(d.data(), d.senderAddress(), d.interfaceIndex());
  }
}

void Client::Handle(const QByteArray& datagram, const QHostAddress& sender, unsigned ifindex) {
  // A sender on no network of the interface it sent by is no camera of this computer's links.
  bool v4 = false;
  const quint32 address = sender.toIPv4Address(&v4);
  if (!v4 || !networks_.Contains(address, net::LocalNetworks::Clock::now(), ifindex)) return;
  Message m;
  if (!ParseMessage(datagram, &m)) return;
  const QString udn = RootUdnOfUsn(m.usn);
  if (udn.isEmpty()) return;
  if (m.isNotify) {
    if (m.nt.compare(QStringLiteral("upnp:rootdevice"), Qt::CaseInsensitive) != 0) return;
    if (m.nts.compare(QStringLiteral("ssdp:byebye"), Qt::CaseInsensitive) == 0) {
      // Only the device itself says it is leaving.
      auto it = known_.find(udn);
      if (it == known_.end() || !SameAddress(it->responder, sender)) return;
      known_.erase(it);
      heardAt_.remove(udn);
      reported_.remove(udn);
      emit deviceRemoved(udn);
      return;
    }
    if (m.nts.compare(QStringLiteral("ssdp:alive"), Qt::CaseInsensitive) != 0) return;
  } else if (m.st.compare(QStringLiteral("upnp:rootdevice"), Qt::CaseInsensitive) != 0) {
    return;
  }
  if (!UrlIsOnHost(m.location, sender)) {
    TRELO_TRACE(trace::kInfo, "%s answered with a description elsewhere, ignored",
                sender.toString().toUtf8().constData());
    return;
  }
  const bool knownThere = Heard(udn, m.location, sender);
  // Between passes (a restart waits a moment) the answers to the last burst still come in for
  // MX + 1 seconds: they are kept for the next pass, which reports them at once. A pass whose
  // time is up reads no new description, so that it ends.
  const bool lastBurstAnswering =
      lastBurstMs_ >= 0 && QDateTime::currentMSecsSinceEpoch() - lastBurstMs_ <= (options_.mx + 1) * 1000;
  if (ending_ || (!passActive_ && !lastBurstAnswering)) return;
  Want(udn, m.location, sender, knownThere);
}

bool Client::Heard(const QString& udn, const QString& location, const QHostAddress& sender) {
  auto k = known_.constFind(udn);
  if (k == known_.cend() || k->location != location || !SameAddress(k->responder, sender)) return false;
  heardAt_.insert(udn, bursts_);
  return true;
}

void Client::Want(const QString& udn, const QString& location, const QHostAddress& sender, bool knownThere) {
  auto rep = reported_.constFind(udn);
  if (rep != reported_.cend() && *rep == location) return;
  // A description already read at that location is not read again.
  if (knownThere) {
    if (!passActive_) return;
    reported_.insert(udn, location);
    emit deviceAdded(known_.value(udn));
    return;
  }
  const QString key = udn + QLatin1Char('\n') + location;
  if (wanted_.contains(key)) return;
  // A flood of answers from one address takes its share and no more; from many addresses,
  // the newest answers go first and the oldest waiting ones make room: a camera that answers
  // after the flood is asked at once.
  const QString responder = sender.toString();
  if (perResponder_.value(responder) >= options_.maxPerResponder) return;
  if (queue_.size() >= options_.maxPending) {
    if (queue_.isEmpty()) return;
    const Pending dropped = queue_.takeFirst();
    Forget(dropped);
  }
  wanted_.insert(key);
  ++perResponder_[responder];
  queue_.push_back({udn, location, sender});
  StartFetches();
}

void Client::Forget(const Pending& what) {
  wanted_.remove(what.udn + QLatin1Char('\n') + what.location);
  const QString responder = what.sender.toString();
  auto it = perResponder_.find(responder);
  if (it != perResponder_.end() && --*it <= 0) perResponder_.erase(it);
}

void Client::StartFetches() {
  while (!queue_.isEmpty() && fetches_.size() < options_.maxFetches) {
    auto* f = new Fetch;
    f->what = queue_.takeLast();
    fetches_.push_back(f);
    const QUrl url(f->what.location);
    const QString path = url.path(QUrl::FullyEncoded).isEmpty() ? QStringLiteral("/") : url.path(QUrl::FullyEncoded);
    const QString query = url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString();
    const int port = url.port(80);
    const QByteArray request = "GET " + (path + query).toLatin1() + " HTTP/1.0\r\nHost: " + url.host().toLatin1() +
                               ":" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n";
    f->timer.setSingleShot(true);
    connect(&f->timer, &QTimer::timeout, this, [this, f] { FetchDone(f, false, {}); });
    connect(&f->socket, &QTcpSocket::connected, this, [f, request] { f->socket.write(request); });
    connect(&f->socket, &QTcpSocket::readyRead, this, [this, f] {
      f->data += f->socket.read(kMaxDescription + kMaxHeaderBytes + 1 - f->data.size());
      if (f->data.size() > kMaxDescription + kMaxHeaderBytes) FetchDone(f, false, {});
    });
    connect(&f->socket, &QTcpSocket::disconnected, this, [this, f] {
      f->data += f->socket.read(kMaxDescription + kMaxHeaderBytes + 1 - f->data.size());
      const int end = f->data.indexOf("\r\n\r\n");
      const bool ok = end > 0 && end < kMaxHeaderBytes && f->data.startsWith("HTTP/1.") &&
                      f->data.mid(8, 5).trimmed().startsWith("200") &&
                      f->data.size() - end - 4 <= kMaxDescription;
      FetchDone(f, ok, ok ? f->data.mid(end + 4) : QByteArray());
    });
    connect(&f->socket, &QTcpSocket::errorOccurred, this, [this, f](QAbstractSocket::SocketError e) {
      if (e != QAbstractSocket::RemoteHostClosedError) FetchDone(f, false, {});
    });
    f->timer.start(options_.fetchTimeoutMs);
    f->socket.connectToHost(f->what.sender, static_cast<quint16>(port));
  }
}

void Client::FetchDone(Fetch* f, bool ok, const QByteArray& body) {
  if (f->done) return;
  f->done = true;
  f->timer.stop();
  fetches_.removeOne(f);
  Forget(f->what);
  const Pending what = f->what;
  // The socket may be the one signalling: delete once back in the event loop.
  f->socket.disconnect(this);
  f->socket.abort();
  f->deleteLater();
  StartFetches();
  // Whatever this read gives, the pass may end after it.
  struct EndCheck {
    Client* c;
    ~EndCheck() { c->FetchEnded(); }
  } endCheck{this};

  DeviceDescription d;
  if (!ok || !ParseDescription(body, what.location, &d)) {
    TRELO_TRACE(trace::kInfo, "no usable description at %s", what.location.toUtf8().constData());
    return;
  }
  if (d.udn.compare(what.udn, Qt::CaseInsensitive) != 0) {
    TRELO_TRACE(trace::kInfo, "description at %s names another device", what.location.toUtf8().constData());
    return;
  }
  if (!d.presentationUrl.isEmpty() && !UrlIsOnHost(d.presentationUrl, what.sender)) {
    TRELO_TRACE(trace::kInfo, "%s points its presentation elsewhere, ignored",
                what.sender.toString().toUtf8().constData());
    return;
  }
  d.responder = what.sender;
  d.udn = what.udn;
  // A flood of made-up devices must not grow the memory without end.
  if (known_.size() >= kMaxKnown && !known_.contains(d.udn)) {
    known_.clear();
    heardAt_.clear();
  }
  known_.insert(d.udn, d);
  heardAt_.insert(d.udn, bursts_);
  if (!passActive_) return;
  reported_.insert(d.udn, d.location);
  emit deviceAdded(d);
}

void Client::FetchEnded() {
  if (ending_ && queue_.isEmpty() && fetches_.isEmpty()) EndPass();
}

}  // namespace ssdp
