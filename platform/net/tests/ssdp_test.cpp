#include "platform/net/ssdp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/tests/upnp_peer.h"
#include "tests/support/processor_wait.h"

namespace {

TEST(SsdpParse, Messages) {
  struct Case {
    const char* datagram;
    bool ok, notify;
    const char* location;
    const char* udn;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.2:49152/d.xml\r\nUSN: uuid:a-b::upnp:rootdevice\r\n"
       "ST: upnp:rootdevice\r\n\r\n",
       true, false, "http://10.0.0.2:49152/d.xml", "uuid:a-b"},
      {"NOTIFY * HTTP/1.1\r\nlocation:http://10.0.0.2/d.xml\r\nnt: upnp:rootdevice\r\nnts: ssdp:alive\r\n"
       "usn: uuid:X::upnp:rootdevice\r\n\r\n",
       true, true, "http://10.0.0.2/d.xml", "uuid:X"},
      // an embedded service's USN is not a root device
      {"HTTP/1.1 200 OK\r\nUSN: uuid:a::urn:schemas-upnp-org:service:X:1\r\n\r\n", true, false, "", ""},
      {"HTTP/1.1 404 Not Found\r\n\r\n", false, false, "", ""},
      {"M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\n\r\n", false, false, "", ""},
      {"", false, false, "", ""},
  };
  for (const Case& c : cases) {
    ssdp::Message m;
    ASSERT_EQ(ssdp::ParseMessage(QByteArray(c.datagram), &m), c.ok) << c.datagram;
    if (!c.ok) continue;
    EXPECT_EQ(m.isNotify, c.notify);
    EXPECT_EQ(m.location, QString(c.location));
    EXPECT_EQ(ssdp::RootUdnOfUsn(m.usn), QString(c.udn)) << c.datagram;
  }
  EXPECT_FALSE(ssdp::ParseMessage(QByteArray(ssdp::kMaxDatagram + 1, 'H'), nullptr));
}

TEST(SsdpParse, DescriptionTakesTheRootDeviceOnly) {
  const QByteArray xml = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major></specVersion>
 <device><deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>
  <friendlyName>Gate &amp; yard</friendlyName><manufacturer>Corvane</manufacturer>
  <modelName>CV-1</modelName><modelDescription>IP camera</modelDescription>
  <UDN>uuid:root</UDN><presentationURL>/index.html</presentationURL>
  <deviceList><device><UDN>uuid:child</UDN><friendlyName>child</friendlyName></device></deviceList>
 </device></root>)";
  ssdp::DeviceDescription d;
  ASSERT_TRUE(ssdp::ParseDescription(xml, "http://10.0.0.5:5000/desc.xml", &d));
  EXPECT_EQ(d.udn, "uuid:root");
  EXPECT_EQ(d.friendlyName, "Gate & yard");
  EXPECT_EQ(d.modelDescription, "IP camera");
  EXPECT_EQ(d.presentationUrl, "http://10.0.0.5:5000/index.html");

  for (const QByteArray& bad : {QByteArray("<root><device><UDN>uuid:x</UDN>"),   // cut short
                                QByteArray("<html><device><UDN>uuid:x</UDN></device></html>"),
                                QByteArray("<root><device><friendlyName>no udn</friendlyName></device></root>"),
                                QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaa\">]><root><device><UDN>&a;</UDN>"
                                           "</device></root>")})
    EXPECT_FALSE(ssdp::ParseDescription(bad, "http://10.0.0.5/", &d)) << bad.constData();
}

TEST(SsdpParse, UrlOnHost) {
  const QHostAddress host("10.0.0.5");
  EXPECT_TRUE(ssdp::UrlIsOnHost("http://10.0.0.5:80/x", host));
  EXPECT_TRUE(ssdp::UrlIsOnHost("http://10.0.0.5/", host));
  EXPECT_FALSE(ssdp::UrlIsOnHost("http://10.0.0.6/", host));
  EXPECT_FALSE(ssdp::UrlIsOnHost("http://camera.local/", host));
  EXPECT_FALSE(ssdp::UrlIsOnHost("file:///etc/passwd", host));
  EXPECT_FALSE(ssdp::UrlIsOnHost("http://10.0.0.5@10.0.0.6/", host));
}

// A real GUPnP root device on a namespace's veth, searched by the client.
class SsdpPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!net_.Start(&why)) GTEST_SKIP() << why;
    int argc = 1;
    static char name[] = "ssdp_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    // The real MX: a device may wait up to MX seconds before it answers.
    client_ = std::make_unique<ssdp::Client>();
    ASSERT_TRUE(client_->Start());
  }
  void TearDown() override { client_.reset(); }

  template <class Pred>
  bool Until(Pred pred, int ms) {
    return upnptest::PumpUntil(pred, ms);
  }

  upnptest::Network net_;
  QCoreApplication* app_ = nullptr;
  std::unique_ptr<ssdp::Client> client_;
};

// A made-up device on .3: its descriptions (/NAME.xml names uuid:NAME; /big.xml is more
// than the client reads) and its announcements.
class ForgedDevice {
 public:
  bool Start() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* s = server_.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, [s] {
        const QByteArray request = s->readAll();
        const int from = request.indexOf('/') + 1;
        const QByteArray name = request.mid(from, request.indexOf(".xml") - from);
        const bool big = name == "big";
        QByteArray body = "<root><device><UDN>uuid:" + name + "</UDN><friendlyName>";
        body += QByteArray(big ? ssdp::kMaxDescription : 10, 'x');
        body += "</friendlyName></device></root>";
        s->write("HTTP/1.0 200 OK\r\n\r\n" + body);
        s->disconnectFromHost();
      });
    });
    return server_.listen(QHostAddress("10.99.0.3"), 0) && socket_.bind(QHostAddress("10.99.0.3"), 0);
  }
  QByteArray Location(const char* host, const char* name) const {
    return "http://" + QByteArray(host) + ":" + QByteArray::number(server_.serverPort()) + "/" + name + ".xml";
  }
  void Alive(const QByteArray& udn, const QByteArray& location) {
    Notify("ssdp:alive\r\nLOCATION: " + location, udn);
  }
  void Byebye(const QByteArray& udn) { Notify("ssdp:byebye", udn); }

 private:
  void Notify(const QByteArray& nts, const QByteArray& udn) {
    socket_.writeDatagram("NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: " + nts + "\r\nUSN: " + udn +
                              "::upnp:rootdevice\r\n\r\n",
                          QHostAddress("239.255.255.250"), 1900);
  }
  QTcpServer server_;
  QUdpSocket socket_;
};

TEST_F(SsdpPeer, FindsTheDeviceAndHearsItLeave) {
  upnptest::Device cam({"--address", "10.99.0.2", "--udn", "uuid:cam-1", "--presentation", "http://10.99.0.2:8080/"});
  ASSERT_TRUE(cam.Ready());
  QSignalSpy added(client_.get(), &ssdp::Client::deviceAdded);
  QSignalSpy removed(client_.get(), &ssdp::Client::deviceRemoved);
  QSignalSpy done(client_.get(), &ssdp::Client::searchComplete);
  client_->Search();
  ASSERT_TRUE(Until([&] { return done.count() > 0; }, 10000));
  // The peer is ready once GUPnP's opening byebye is out: the device is reported once,
  // however often it answered.
  ASSERT_EQ(removed.count(), 0);
  ASSERT_EQ(added.count(), 1) << "one report per device and pass";
  const auto d = added.last()[0].value<ssdp::DeviceDescription>();
  EXPECT_EQ(d.udn, "uuid:cam-1");
  EXPECT_EQ(d.manufacturer, "Corvane");
  EXPECT_EQ(d.modelDescription, "IP camera");
  EXPECT_EQ(d.presentationUrl, "http://10.99.0.2:8080/");
  EXPECT_EQ(d.responder, QHostAddress("10.99.0.2"));

  // Announcements are heard between searches too; a byebye from someone else is not believed.
  ForgedDevice forger;
  ASSERT_TRUE(forger.Start());
  forger.Byebye("uuid:cam-1");
  Until([] { return false; }, 500);
  EXPECT_EQ(removed.count(), 0);
  cam.Command("avail 0");
  ASSERT_TRUE(Until([&] { return removed.count() > 0; }, 5000));
  EXPECT_EQ(removed.last()[0].toString(), "uuid:cam-1");
}

// A device that says byebye and alive again within a pass left and came back (a camera
// that restarts does so): the client reports it gone and then found again, and answers
// in between that repeat what it knows report nothing.
TEST_F(SsdpPeer, AByebyeAndAliveWithinAPassReportTheDeviceAgain) {
  ForgedDevice cam;
  ASSERT_TRUE(cam.Start());
  std::vector<std::string> heard;
  QObject::connect(client_.get(), &ssdp::Client::deviceAdded,
                   [&](const ssdp::DeviceDescription& d) { heard.push_back("found " + d.udn.toStdString()); });
  QObject::connect(client_.get(), &ssdp::Client::deviceRemoved,
                   [&](const QString& udn) { heard.push_back("gone " + udn.toStdString()); });
  client_->Search();
  const QByteArray location = cam.Location("10.99.0.3", "cam-9");
  cam.Alive("uuid:cam-9", location);
  ASSERT_TRUE(Until([&] { return heard.size() == 1; }, 3000));
  cam.Alive("uuid:cam-9", location);
  cam.Byebye("uuid:cam-9");
  cam.Alive("uuid:cam-9", location);
  ASSERT_TRUE(Until([&] { return heard.size() == 3; }, 3000));
  cam.Alive("uuid:cam-9", location);
  Until([] { return false; }, 500);
  EXPECT_TRUE(client_->Searching()) << "all of it within one pass";
  EXPECT_EQ(heard, (std::vector<std::string>{"found uuid:cam-9", "gone uuid:cam-9", "found uuid:cam-9"}));
}

TEST_F(SsdpPeer, ForeignOrOversizeDescriptionsAreIgnored) {
  ForgedDevice forger;
  ASSERT_TRUE(forger.Start());
  QSignalSpy added(client_.get(), &ssdp::Client::deviceAdded);
  client_->Search();
  forger.Alive("uuid:ok", forger.Location("10.99.0.2", "ok"));    // from .3, description said to be on .2
  forger.Alive("uuid:big", forger.Location("10.99.0.3", "big"));  // too long
  forger.Alive("uuid:other", forger.Location("10.99.0.3", "ok")); // names another device
  forger.Alive("uuid:ok", forger.Location("10.99.0.3", "ok"));    // the honest one
  ASSERT_TRUE(Until([&] { return added.count() > 0; }, 3000));
  Until([] { return false; }, 500);
  ASSERT_EQ(added.count(), 1);
  EXPECT_EQ(added[0][0].value<ssdp::DeviceDescription>().udn, "uuid:ok");
}

// Answers the client's M-SEARCH as devices would: from the address of each, to the port the
// search came from.
class SearchListener {
 public:
  bool Start() {
    if (!socket_.bind(QHostAddress(QHostAddress::AnyIPv4), 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
      return false;
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] {
      while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram();
        if (d.data().startsWith("M-SEARCH")) {
          searcher_ = d.senderAddress();
          port_ = quint16(d.senderPort());
        }
      }
    });
    return socket_.joinMulticastGroup(QHostAddress("239.255.255.250"));
  }
  bool Heard() const { return port_ != 0; }
  // A search answer of `udn` from `from`, its description at `location`.
  void Answer(QUdpSocket& from, const QByteArray& udn, const QByteArray& location) {
    from.writeDatagram("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nST: upnp:rootdevice\r\nUSN: " + udn +
                           "::upnp:rootdevice\r\nLOCATION: " + location + "\r\n\r\n",
                       searcher_, port_);
  }

 private:
  QUdpSocket socket_;
  QHostAddress searcher_;
  quint16 port_ = 0;
};

// Two thousand answers whose descriptions never come (their servers take the connection and
// say nothing), half from one address and half from twenty others, and then one camera's
// answer: the camera is reported within five seconds of answering, and the pass still ends.
// A device answers within the search's window (MX, and a second more); an answer after it is
// rightly ignored. On a loaded machine the flood alone can outlast the window (8 s under the
// address sanitizer beside nine busy threads a processor): the camera then answers a new
// search, as it would answer the operator's next one, with the flood's descriptions still
// waiting in front of it.
TEST_F(SsdpPeer, ACameraAnsweringAfterAFloodIsListedAtOnce) {
  std::vector<QByteArray> flooders = {"10.99.0.3"};
  for (int i = 10; i < 30; ++i) {
    const std::string a = "10.99.0." + std::to_string(i);
    ASSERT_EQ(testsupport::RunProcess({"ip", "addr", "add", a + "/24", "dev", "tcam0"}).exit_code, 0);
    flooders.push_back(QByteArray::fromStdString(a));
  }
  // The flooders' description servers: every connection is taken and held, and nothing is sent.
  std::vector<std::unique_ptr<QTcpServer>> mute;
  std::vector<std::unique_ptr<QUdpSocket>> senders;
  for (const QByteArray& a : flooders) {
    mute.push_back(std::make_unique<QTcpServer>());
    ASSERT_TRUE(mute.back()->listen(QHostAddress(QString::fromLatin1(a)), 0));
    senders.push_back(std::make_unique<QUdpSocket>());
    ASSERT_TRUE(senders.back()->bind(QHostAddress(QString::fromLatin1(a)), 0));
  }
  QUdpSocket camSocket;
  ASSERT_TRUE(camSocket.bind(QHostAddress("10.99.0.2"), 0));
  QTcpServer camDescription;
  ASSERT_TRUE(camDescription.listen(QHostAddress("10.99.0.2"), 0));
  QObject::connect(&camDescription, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = camDescription.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, [s] {
      s->readAll();
      s->write("HTTP/1.0 200 OK\r\n\r\n<root><device><UDN>uuid:real-cam</UDN><friendlyName>Gate</friendlyName>"
               "</device></root>");
      s->disconnectFromHost();
    });
  });

  SearchListener devices;
  ASSERT_TRUE(devices.Start());
  QSignalSpy added(client_.get(), &ssdp::Client::deviceAdded);
  QSignalSpy done(client_.get(), &ssdp::Client::searchComplete);
  QElapsedTimer window;
  window.start();
  client_->Search();
  ASSERT_TRUE(Until([&] { return devices.Heard(); }, 5000));
  const testsupport::WorkStopwatch pass;  // the descriptions' time-outs count whole
  // In bursts the client's socket can take, as a network delivers them.
  for (int i = 0; i < 2000; ++i) {
    const size_t who = i < 1000 ? 0 : 1 + size_t(i) % (flooders.size() - 1);
    const QByteArray location = "http://" + flooders[who] + ":" + QByteArray::number(mute[who]->serverPort()) + "/" +
                                QByteArray::number(i) + ".xml";
    devices.Answer(*senders[who], "uuid:flood-" + QByteArray::number(i), location);
    if (i % 50 == 49) Until([] { return false; }, 5);
  }
  // With less than half the window left, the answer might be read after it: a new search.
  const int passes = done.count();
  if (window.elapsed() > (ssdp::Options{}.mx + 1) * 1000 / 2) client_->Search();
  devices.Answer(camSocket, "uuid:real-cam",
                 "http://10.99.0.2:" + QByteArray::number(camDescription.serverPort()) + "/desc.xml");
  const testsupport::WorkStopwatch answered;  // a loaded machine's wait for a processor not counted
  ASSERT_TRUE(Until([&] { return added.count() > 0; }, 30000)) << "not listed after its answer";
  EXPECT_LT(answered.ElapsedMs(), 5000) << "listed within 5 s of its answer";
  EXPECT_EQ(added[0][0].value<ssdp::DeviceDescription>().udn, "uuid:real-cam");
  // Every description left is given up soon: the pass does not last for minutes.
  ASSERT_TRUE(Until([&] { return done.count() > passes; }, 60000));
  EXPECT_LT(pass.ElapsedMs(), 30000);
  EXPECT_EQ(added.count(), 1);
}

}  // namespace
