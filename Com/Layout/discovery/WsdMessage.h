// WS-Discovery messages as the discovery component speaks them: the Probe it sends for
// network video transmitters and the Resolve that follows a finding up, and what it reads
// of a Hello, a Bye, a ProbeMatches or a ResolveMatches.
// Our own small reader over Qt's XML stream reader: a datagram is one bounded SOAP
// envelope, so nothing here needs a generated SOAP binding.
//
//   wsd::Message m;
//   if (wsd::ParseMessage(datagram, &m) && m.kind == wsd::Kind::kHello && wsd::ListsVideoTransmitter(m)) ...
//   std::string probe = wsd::BuildProbe(wsd::NewMessageId());
//
// Everything a datagram says is untrusted: it is read up to kMaxMessage bytes, 32 levels
// deep and kMaxField bytes per text; a document type declaration ends the reading.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wsd {

inline constexpr uint16_t kPort = 3702;
inline constexpr uint32_t kGroup = 0xEFFFFFFA;   // 239.255.255.250
inline constexpr size_t kMaxMessage = 65535;
inline constexpr size_t kMaxField = 4096;
inline constexpr size_t kMaxTypes = 32;

inline constexpr const char* kNsSoap12 = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kNsAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
inline constexpr const char* kNsDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
inline constexpr const char* kNsOnvifNetwork = "http://www.onvif.org/ver10/network/wsdl";

enum class Kind { kNone, kHello, kBye, kProbe, kProbeMatches, kResolve, kResolveMatches, kFault, kOther };

// A type of the Types list, its prefix resolved through the namespaces in scope (an
// unbound prefix leaves ns empty).
struct TypeName {
  std::string ns;
  std::string local;
};

struct Message {
  Kind kind = Kind::kNone;
  std::string messageId;
  std::string relatesTo;
  // Of a Hello or Bye, or of the first ProbeMatch of a ProbeMatches (ResolveMatch of a ResolveMatches).
  bool hasAddress = false, hasTypes = false, hasScopes = false, hasXAddrs = false;
  std::string address;   // the endpoint reference Address
  std::string types;     // as sent
  std::string scopes;
  std::string xaddrs;
  std::vector<TypeName> typeNames;
  // Of a SOAP fault.
  std::string faultCode, faultText;
};

// false when the bytes are not one well-formed SOAP envelope within the bounds.
bool ParseMessage(std::string_view bytes, Message* out);

// Whether one of the listed types is the network video transmitter of the ONVIF network
// namespace (its name compared without case; a prefix left unbound is taken on trust,
// one bound to another namespace is not).
bool ListsVideoTransmitter(const Message& m);

// What is reported of a device: its Address, Scopes item and XAddrs are present and one
// of its types is the video transmitter.
bool IsReportableDevice(const Message& m);

// The transport addresses of the list that name the sender's host itself (an http URL
// whose host is its dotted address), in their order, separated by one blank; a device
// may not send us to another machine.
std::string XAddrsOnHost(std::string_view xaddrs, uint32_t sender);

// "uuid:" and a fresh random identifier in upper-case hexadecimal.
std::string NewMessageId();

// A Probe for "dd:NetworkVideoTransmitter" (2005/04 discovery, 2004/08 addressing), answers
// to the anonymous address.
std::string BuildProbe(const std::string& messageId);
// A Resolve of one endpoint (its Address as the device sent it, escaped here), the same way.
std::string BuildResolve(const std::string& messageId, std::string_view endpoint);

}  // namespace wsd
