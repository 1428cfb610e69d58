#include "Com/Layout/discovery/WsdMessage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// An envelope around a body, with the namespaces a camera would declare.
std::string Envelope(const std::string& body, const std::string& extraNs = "", const std::string& header = "") {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" " +
         extraNs + "><s:Header><a:MessageID>uuid:m-1</a:MessageID>" + header + "</s:Header><s:Body>" + body +
         "</s:Body></s:Envelope>";
}

std::string Device(const std::string& types, const std::string& rest = "<d:Scopes>onvif://www.onvif.org/name/Gate"
                                                                     "</d:Scopes><d:XAddrs>http://10.0.0.5/onvif"
                                                                     "</d:XAddrs>") {
  return "<a:EndpointReference><a:Address>urn:uuid:cam-1</a:Address></a:EndpointReference><d:Types>" + types +
         "</d:Types>" + rest;
}

const std::string kDn = "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"";
const std::string kTds = "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"";

TEST(WsdMessage, WhichAnnouncementsAreCameras) {
  struct Case {
    const char* what;
    std::string xml;
    wsd::Kind kind;
    bool reportable;
  } cases[] = {
      {"a camera's Hello", Envelope("<d:Hello>" + Device("dn:NetworkVideoTransmitter") + "</d:Hello>", kDn),
       wsd::Kind::kHello, true},
      {"two types, the camera's second",
       Envelope("<d:Hello>" + Device("tds:Device dn:NetworkVideoTransmitter") + "</d:Hello>", kDn + " " + kTds),
       wsd::Kind::kHello, true},
      {"another prefix for the same namespace",
       Envelope("<d:Hello>" + Device("nvt:networkvideotransmitter") + "</d:Hello>",
                "xmlns:nvt=\"http://www.onvif.org/ver10/network/wsdl\""),
       wsd::Kind::kHello, true},
      {"the namespace declared on Types itself",
       Envelope("<d:Hello><a:EndpointReference><a:Address>urn:uuid:x</a:Address></a:EndpointReference>"
                "<d:Types xmlns:q=\"http://www.onvif.org/ver10/network/wsdl\">q:NetworkVideoTransmitter</d:Types>"
                "<d:Scopes/><d:XAddrs>http://10.0.0.5/</d:XAddrs></d:Hello>"),
       wsd::Kind::kHello, true},
      {"an unbound prefix, as sloppy devices send it",
       Envelope("<d:Hello>" + Device("dd:NetworkVideoTransmitter") + "</d:Hello>"), wsd::Kind::kHello, true},
      {"the name under another namespace",
       Envelope("<d:Hello>" + Device("x:NetworkVideoTransmitter") + "</d:Hello>", "xmlns:x=\"urn:other\""),
       wsd::Kind::kHello, false},
      {"a computer (a local WS-Discovery host)",
       Envelope("<d:Hello>" + Device("wsdp:Device pub:Computer") + "</d:Hello>",
                "xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\" "
                "xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\""),
       wsd::Kind::kHello, false},
      {"no XAddrs", Envelope("<d:Hello>" + Device("dn:NetworkVideoTransmitter", "<d:Scopes/>") + "</d:Hello>", kDn),
       wsd::Kind::kHello, false},
      {"no Scopes",
       Envelope("<d:Hello>" + Device("dn:NetworkVideoTransmitter", "<d:XAddrs>http://10.0.0.5/</d:XAddrs>") +
                    "</d:Hello>",
                kDn),
       wsd::Kind::kHello, false},
      {"no Address",
       Envelope("<d:Hello><d:Types>dn:NetworkVideoTransmitter</d:Types><d:Scopes/><d:XAddrs>http://10.0.0.5/"
                "</d:XAddrs></d:Hello>",
                kDn),
       wsd::Kind::kHello, false},
      {"a Probe", Envelope("<d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe>", kDn), wsd::Kind::kProbe,
       false},
  };
  for (const Case& c : cases) {
    wsd::Message m;
    ASSERT_TRUE(wsd::ParseMessage(c.xml, &m)) << c.what;
    EXPECT_EQ(m.kind, c.kind) << c.what;
    EXPECT_EQ(wsd::IsReportableDevice(m), c.reportable) << c.what;
    EXPECT_EQ(m.messageId, "uuid:m-1") << c.what;
  }
}

TEST(WsdMessage, FieldsOfMatchesByeAndFault) {
  wsd::Message m;
  // Only the first match of a ProbeMatches is read.
  ASSERT_TRUE(wsd::ParseMessage(
      Envelope("<d:ProbeMatches><d:ProbeMatch>" + Device("dn:NetworkVideoTransmitter") +
                   "</d:ProbeMatch><d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:second</a:Address>"
                   "</a:EndpointReference></d:ProbeMatch></d:ProbeMatches>",
               kDn, "<a:RelatesTo> uuid:probe-7 </a:RelatesTo>"),
      &m));
  EXPECT_EQ(m.kind, wsd::Kind::kProbeMatches);
  EXPECT_EQ(m.relatesTo, "uuid:probe-7");
  EXPECT_EQ(m.address, "urn:uuid:cam-1");
  EXPECT_EQ(m.types, "dn:NetworkVideoTransmitter");
  EXPECT_EQ(m.scopes, "onvif://www.onvif.org/name/Gate");
  EXPECT_EQ(m.xaddrs, "http://10.0.0.5/onvif");

  ASSERT_TRUE(wsd::ParseMessage(
      Envelope("<d:Bye><a:EndpointReference><a:Address>urn:uuid:gone</a:Address></a:EndpointReference></d:Bye>"), &m));
  EXPECT_EQ(m.kind, wsd::Kind::kBye);
  EXPECT_TRUE(m.hasAddress);
  EXPECT_EQ(m.address, "urn:uuid:gone");

  ASSERT_TRUE(wsd::ParseMessage(Envelope("<s:Fault><s:Code><s:Value>s:Sender</s:Value></s:Code><s:Reason>"
                                         "<s:Text xml:lang=\"en\">no such type</s:Text></s:Reason></s:Fault>"),
                                &m));
  EXPECT_EQ(m.kind, wsd::Kind::kFault);
  EXPECT_EQ(m.faultCode, "s:Sender");
  EXPECT_EQ(m.faultText, "no such type");

  // SOAP 1.1 and the 2009 discovery namespace are read as well.
  ASSERT_TRUE(wsd::ParseMessage(
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:w=\"http://www.w3.org/2005/08/addressing\" xmlns:d=\"http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01\">"
      "<e:Body><d:Bye><w:EndpointReference><w:Address>urn:uuid:old</w:Address></w:EndpointReference></d:Bye></e:Body>"
      "</e:Envelope>",
      &m));
  EXPECT_EQ(m.kind, wsd::Kind::kBye);
  EXPECT_EQ(m.address, "urn:uuid:old");
}

TEST(WsdMessage, RefusesWhatIsNotOneBoundedEnvelope) {
  std::string deep = "<d:Hello>";
  for (int i = 0; i < 40; ++i) deep += "<x>";
  for (int i = 0; i < 40; ++i) deep += "</x>";
  deep += "</d:Hello>";
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"not XML", "hello"},
      {"cut short", Envelope("<d:Hello>").substr(0, 120)},
      {"another root", "<root/>"},
      {"an envelope of no SOAP namespace", "<Envelope><Body/></Envelope>"},
      {"a document type with entities",
       "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
           Envelope("<d:Hello>&b;</d:Hello>").substr(21)},
      {"nested deeper than 32 levels", Envelope(deep)},
      {"longer than a datagram", Envelope("<d:Hello>" + std::string(70000, ' ') + "</d:Hello>")},
  };
  for (const Case& c : cases) {
    wsd::Message m;
    EXPECT_FALSE(wsd::ParseMessage(c.xml, &m)) << c.what;
  }
  // A long text is kept cut at a character boundary.
  std::string name;
  for (int i = 0; i < 3000; ++i) name += "\xC3\xA9";   // é
  wsd::Message m;
  ASSERT_TRUE(wsd::ParseMessage(Envelope("<d:Hello>" + Device("dn:NetworkVideoTransmitter", "<d:Scopes>" + name +
                                                                                                  "</d:Scopes>") +
                                         "</d:Hello>",
                                         kDn),
                                &m));
  EXPECT_EQ(m.scopes.size(), wsd::kMaxField);
}

TEST(WsdMessage, TransportAddressesOnTheSendersHostOnly) {
  const uint32_t sender = 0x0A000005;   // 10.0.0.5
  struct Case {
    const char* xaddrs;
    const char* kept;
  } cases[] = {
      {"http://10.0.0.5/onvif/device_service", "http://10.0.0.5/onvif/device_service"},
      {"http://10.0.0.5:8080/a  http://10.0.0.9/b\thttp://10.0.0.5/c", "http://10.0.0.5:8080/a http://10.0.0.5/c"},
      {"http://10.0.0.50/a http://camera.local/b http://[fe80::1]/c", ""},
      {"ftp://10.0.0.5/a http://10.0.0.5.evil/b http://user@10.0.0.5/c", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(wsd::XAddrsOnHost(c.xaddrs, sender), c.kept) << c.xaddrs;
}

TEST(WsdMessage, ProbeReadsBackAndIdentifiersDiffer) {
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) ids.insert(wsd::NewMessageId());
  EXPECT_EQ(ids.size(), 100u) << "two probes in one second share no identifier";
  const std::string id = *ids.begin();
  EXPECT_EQ(id.size(), 41u);
  EXPECT_EQ(id.rfind("uuid:", 0), 0u);
  EXPECT_EQ(id.find_first_of("abcdef{}", 5), std::string::npos) << id;

  wsd::Message m;
  ASSERT_TRUE(wsd::ParseMessage(wsd::BuildProbe(id), &m));
  EXPECT_EQ(m.kind, wsd::Kind::kProbe);
  EXPECT_EQ(m.messageId, id);
}

// A Resolve names the endpoint as the device sent it, escaped: markup in it stays text.
TEST(WsdMessage, ResolveAndItsAnswer) {
  const std::string resolve = wsd::BuildResolve("uuid:R-1", "urn:x<&\"'>/s:Body");
  wsd::Message m;
  ASSERT_TRUE(wsd::ParseMessage(resolve, &m)) << resolve;
  EXPECT_EQ(m.kind, wsd::Kind::kResolve);
  EXPECT_EQ(m.messageId, "uuid:R-1");
  EXPECT_NE(resolve.find("<a:Address>urn:x&lt;&amp;&quot;'&gt;/s:Body</a:Address>"), std::string::npos);

  ASSERT_TRUE(wsd::ParseMessage(
      Envelope("<d:ResolveMatches><d:ResolveMatch>" + Device("dn:NetworkVideoTransmitter") +
                   "</d:ResolveMatch></d:ResolveMatches>",
               kDn, "<a:RelatesTo>uuid:R-1</a:RelatesTo>"),
      &m));
  EXPECT_EQ(m.kind, wsd::Kind::kResolveMatches);
  EXPECT_EQ(m.relatesTo, "uuid:R-1");
  EXPECT_TRUE(m.hasAddress);
  EXPECT_EQ(m.address, "urn:uuid:cam-1");
  EXPECT_EQ(m.xaddrs, "http://10.0.0.5/onvif");
}

}  // namespace
