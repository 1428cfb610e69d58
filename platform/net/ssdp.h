// SSDP search for UPnP root devices on the local network (Qt Network).
//
// A pass sends one M-SEARCH burst ("upnp:rootdevice", MX 3) on every IPv4 interface
// that can multicast, fetches the description of each device that answers and reports
// it, then ends MX + 1 seconds after the burst. A pass first reports again, at once, the
// devices heard since the last whole pass began (answers to the last burst that came
// between passes too):
// their answers to the new burst take up to MX seconds. NOTIFY alive and byebye are heard
// while the client is started. Everything is delivered on the thread the client lives on
// (the GUI thread in the client), so the listener's lists need no lock.
//
//   ssdp::Client client;
//   QObject::connect(&client, &ssdp::Client::deviceAdded, ...);   // after the description arrived
//   client.Start();
//   client.Search();                                              // one pass; searchComplete at its end
//
// Everything a device sends is untrusted: datagrams and descriptions are read up to a
// bound, the description must come from the address that answered, and so must the
// device's presentation address.
#pragma once
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "platform/net/udp.h"

class QUdpSocket;
class QTcpSocket;

namespace ssdp {

// The texts of a root device's description (its first <device> under <root>).
struct DeviceDescription {
  QString udn;               // "uuid:..."
  QString deviceType;
  QString friendlyName;
  QString manufacturer;
  QString manufacturerUrl;
  QString modelName;
  QString modelDescription;
  QString presentationUrl;   // absolute (a relative one is resolved against the location)
  QString location;          // where the description was read
  QHostAddress responder;    // who answered
};

// One SSDP message (a search answer or a NOTIFY), its header fields.
struct Message {
  bool isNotify = false;     // NOTIFY * HTTP/1.1; otherwise HTTP/1.1 200 OK
  QString location, usn, st, nt, nts;
};

// The longest datagram read; longer ones are dropped.
inline constexpr int kMaxDatagram = 8192;
// The largest description read.
inline constexpr int kMaxDescription = 64 * 1024;
// The longest text kept of one description element.
inline constexpr int kMaxElementText = 1024;

// Parses a datagram; false when it is not a search answer or NOTIFY.
bool ParseMessage(const QByteArray& datagram, Message* out);
// The unique device name of a root device's USN ("uuid:X::upnp:rootdevice" -> "uuid:X"),
// empty when the USN is not a root device's.
QString RootUdnOfUsn(const QString& usn);
// Parses a description document; false when it holds no device or is not well-formed.
// The presentation address is resolved against location.
bool ParseDescription(const QByteArray& xml, const QString& location, DeviceDescription* out);
// An http URL whose host is exactly the address (a name is not looked up).
bool UrlIsOnHost(const QString& url, const QHostAddress& host);

struct Options {
  QHostAddress group{QStringLiteral("239.255.255.250")};
  quint16 port = 1900;
  int mx = 3;
  // The shortest time between two M-SEARCH bursts.
  int burstIntervalMs = 4000;
  // A camera on the local network hands its description over at once; one that takes longer
  // is given up, so that answers without a description cannot hold the devices behind them.
  int fetchTimeoutMs = 2000;
  // Descriptions fetched at the same time; further ones wait, the newest answer first.
  int maxFetches = 32;
  // Devices waiting for their description; beyond that, the oldest waiting one is dropped.
  int maxPending = 256;
  // Descriptions waited for or fetched from one address at a time; its further answers
  // are dropped until one of them is done.
  int maxPerResponder = 4;
};

class Client : public QObject {
  Q_OBJECT
 public:
  explicit Client(Options options = {}, QObject* parent = nullptr);
  ~Client() override;

  // Opens the sockets; false when the search socket cannot be opened (NOTIFY is heard
  // only when port 1900 can be shared).
  bool Start();
  void Stop();
  bool IsStarted() const { return search_ != nullptr; }

  // Begins a pass: the burst goes out now, or when the interval since the last one has
  // passed. A pass already running is replaced. searchComplete ends each pass.
  void Search();
  // Ends the running pass without searchComplete.
  void CancelSearch();
  bool Searching() const { return passActive_; }

 signals:
  void deviceAdded(const ssdp::DeviceDescription& device);
  void deviceRemoved(const QString& udn);
  void searchComplete();

 private:
  struct Fetch;
  void SendBurst();
  void EndPass();
  void ReadSearchSocket();
  void ReadNotifySocket();
  // ifindex: the interface it came in by (0 when not known).
  void Handle(const QByteArray& datagram, const QHostAddress& sender, unsigned ifindex);
  // Whether the device is known at that location from that sender; if so, it was heard now.
  bool Heard(const QString& udn, const QString& location, const QHostAddress& sender);
  void Want(const QString& udn, const QString& location, const QHostAddress& sender, bool knownThere);
  void StartFetches();
  void FetchDone(Fetch* fetch, bool ok, const QByteArray& body);
  void FetchEnded();

  Options options_;
  net::LocalNetworks networks_;   // who is a neighbour: only they are heard
  QUdpSocket* search_ = nullptr;
  QUdpSocket* notify_ = nullptr;
  QTimer burstTimer_;
  QTimer passTimer_;
  qint64 lastBurstMs_ = -1;
  bool passActive_ = false;
  bool ending_ = false;   // the pass's time is up; descriptions are still being read
  // Per pass: the devices already reported (udn -> location).
  QMap<QString, QString> reported_;
  // Every device's last description and who answered (for byebye and moves).
  QMap<QString, DeviceDescription> known_;
  // Bursts are counted; a known device remembers the count when it was last heard.
  quint64 bursts_ = 0;
  quint64 lastWholePass_ = 0;   // the burst of the last pass that ran to its end
  QMap<QString, quint64> heardAt_;
  struct Pending {
    QString udn, location;
    QHostAddress sender;
  };
  // A queued or fetched description is done with: its place and its responder's share go.
  void Forget(const Pending& what);

  QList<Pending> queue_;
  QSet<QString> wanted_;   // udn + location queued or being fetched
  QMap<QString, int> perResponder_;  // queued or being fetched, by the address that answered
  QList<Fetch*> fetches_;
};

}  // namespace ssdp

Q_DECLARE_METATYPE(ssdp::DeviceDescription)
