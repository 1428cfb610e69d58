/*
 * Reads WS-Discovery SOAP messages into a Message and builds the Probe and Resolve requests.
 * ParseMessage runs a streaming Reader that follows the element path and captures text only at the
 * expected depths and namespaces. The predicates and XAddrsOnHost then work on the parsed fields,
 * without going back to the XML. Elements are matched by namespace and local name, so the sender's
 * choice of prefixes does not matter.
 */
#include "Com/Layout/discovery/WsdMessage.h"

#include <cctype>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include "platform/com/com.h"
#include "platform/gui/text.h"
#include "platform/net/udp.h"

namespace wsd {

namespace {

// Bounds the path and scope stacks against deeply nested input; a message that goes deeper is
// rejected whole.
constexpr size_t kMaxDepth = 32;
constexpr const char* kNsSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kNsAddressing2005 = "http://www.w3.org/2005/08/addressing";
constexpr const char* kNsDiscovery2009 = "http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01";

bool IsSoap(QStringView ns) { return ns == QLatin1String(kNsSoap12) || ns == QLatin1String(kNsSoap11); }
bool IsAddressing(QStringView ns) {
  return ns == QLatin1String(kNsAddressing) || ns == QLatin1String(kNsAddressing2005);
}
bool IsDiscovery(QStringView ns) {
  return ns == QLatin1String(kNsDiscovery) || ns == QLatin1String(kNsDiscovery2009);
}

std::string Cut(const QString& text) {
  const QByteArray utf8 = text.trimmed().toUtf8();
  return std::string(text::Utf8Cut(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), kMaxField));
}

struct Element {
  QString ns;
  QString local;
};

class Reader {
 public:
  // fromRawData does not copy, so the bytes must outlive the reader.
  explicit Reader(std::string_view bytes)
      : r_(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))) {}

  bool Run(Message* m) {
    while (!r_.atEnd()) {
      switch (r_.readNext()) {
        case QXmlStreamReader::DTD:
          return false;   // no entities of the sender's own
        case QXmlStreamReader::StartElement:
          if (!Start(m)) return false;
          break;
        case QXmlStreamReader::EndElement:
          if (!path_.empty()) {
            // Before the pop the path size is the depth of the closing element, so this catches
            // the end of the item itself and not of something inside it. itemDone_ then keeps a
            // second ProbeMatch from mixing its fields into the first.
            if (static_cast<int>(path_.size()) == itemDepth_) {
              itemDepth_ = -1;
              itemDone_ = true;
            }
            path_.pop_back();
            scopes_.pop_back();
          }
          break;
        default:
          break;
      }
    }
    // A truncated document leaves the stream reader in error, so half a message is refused even if
    // its fields were already captured.
    return !r_.hasError() && sawEnvelope_;
  }

 private:
  // The element just started, at depth path_.size() + 1.
  bool Start(Message* m) {
    const int depth = static_cast<int>(path_.size()) + 1;
    if (path_.size() >= kMaxDepth) return false;
    const QStringView ns = r_.namespaceUri(), local = r_.name();
    if (depth == 1) {
      if (!IsSoap(ns) || local != QLatin1String("Envelope")) return false;
      sawEnvelope_ = true;
    }
    const QString parent = depth >= 2 ? path_[depth - 2].local : QString();
    // path_[1] is the element at depth 2, which exists only from depth 3 on.
    const bool inHeader = depth >= 3 && path_[1].local == QLatin1String("Header") && IsSoap(path_[1].ns);
    const bool inBody = depth >= 3 && path_[1].local == QLatin1String("Body") && IsSoap(path_[1].ns);

    if (depth == 3 && inHeader && IsAddressing(ns)) {
      if (local == QLatin1String("MessageID")) return Capture(&m->messageId);
      if (local == QLatin1String("RelatesTo")) return Capture(&m->relatesTo);
    }
    // The first child of the Body settles the kind, even as kOther; later siblings cannot change
    // it. Hello and Bye carry their fields directly, while the match lists hold them one level
    // further down.
    if (depth == 3 && inBody && m->kind == Kind::kNone) {
      m->kind = BodyKind(ns, local);
      if (m->kind == Kind::kHello || m->kind == Kind::kBye) itemDepth_ = 3;
    }
    if (depth == 4 && inBody && !itemDone_ && itemDepth_ < 0 && IsDiscovery(ns) &&
        ((m->kind == Kind::kProbeMatches && local == QLatin1String("ProbeMatch")) ||
         (m->kind == Kind::kResolveMatches && local == QLatin1String("ResolveMatch"))))
      itemDepth_ = 4;
    // Only direct children of the item count: depth 4 in a Hello, depth 5 in a ProbeMatch.
    if (itemDepth_ > 0 && depth == itemDepth_ + 1 && IsDiscovery(ns)) {
      if (local == QLatin1String("Types")) {
        m->hasTypes = true;
        return CaptureTypes(m);
      }
      if (local == QLatin1String("Scopes")) {
        m->hasScopes = true;
        return Capture(&m->scopes);
      }
      if (local == QLatin1String("XAddrs")) {
        m->hasXAddrs = true;
        return Capture(&m->xaddrs);
      }
    }
    // The address must lie in an EndpointReference directly below the item, and the first one
    // found is kept.
    if (itemDepth_ > 0 && depth == itemDepth_ + 2 && IsAddressing(ns) && local == QLatin1String("Address") &&
        parent == QLatin1String("EndpointReference") && IsAddressing(path_[depth - 2].ns) && !m->hasAddress) {
      m->hasAddress = true;
      return Capture(&m->address);
    }
    if (m->kind == Kind::kFault && inBody) {
      // SOAP 1.2: Code/Value and Reason/Text; SOAP 1.1: faultcode and faultstring.
      if (depth == 5 && IsSoap(ns) && local == QLatin1String("Value") && parent == QLatin1String("Code") &&
          m->faultCode.empty())
        return Capture(&m->faultCode);
      if (depth == 5 && IsSoap(ns) && local == QLatin1String("Text") && parent == QLatin1String("Reason") &&
          m->faultText.empty())
        return Capture(&m->faultText);
      // SOAP 1.1 leaves these two elements without a namespace, so none is checked.
      if (depth == 4 && local == QLatin1String("faultcode")) return Capture(&m->faultCode);
      if (depth == 4 && local == QLatin1String("faultstring")) return Capture(&m->faultText);
    }
    // Both stacks are pushed and popped together, so scopes_ holds the declarations of every
    // element that is open in path_.
    path_.push_back({ns.toString(), local.toString()});
    scopes_.push_back(r_.namespaceDeclarations());
    return true;
  }

  static Kind BodyKind(QStringView ns, QStringView local) {
    // Tested before the discovery namespace, because a Fault belongs to the SOAP one and would
    // otherwise count as kOther.
    if (IsSoap(ns) && local == QLatin1String("Fault")) return Kind::kFault;
    if (!IsDiscovery(ns)) return Kind::kOther;
    if (local == QLatin1String("Hello")) return Kind::kHello;
    if (local == QLatin1String("Bye")) return Kind::kBye;
    if (local == QLatin1String("Probe")) return Kind::kProbe;
    if (local == QLatin1String("ProbeMatches")) return Kind::kProbeMatches;
    if (local == QLatin1String("Resolve")) return Kind::kResolve;
    if (local == QLatin1String("ResolveMatches")) return Kind::kResolveMatches;
    return Kind::kOther;
  }

  // The text of the current element (with what its children say), which it consumes.
  bool Capture(std::string* out) {
    // Leaves the reader on the element's end tag, so the next readNext in Run goes on with
    // whatever follows it.
    const QString text = r_.readElementText(QXmlStreamReader::IncludeChildElements);
    if (r_.hasError()) return false;
    *out = Cut(text);
    return true;
  }

  bool CaptureTypes(Message* m) {
    // Fetched before the text is read, because the declarations are available only while the
    // reader stands on the start tag. This element is not in scopes_, so they are passed to
    // Resolve separately.
    const QXmlStreamNamespaceDeclarations own = r_.namespaceDeclarations();
    const QString text = r_.readElementText(QXmlStreamReader::IncludeChildElements);
    if (r_.hasError()) return false;
    m->types = Cut(text);
    const QStringList names = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& qname : names) {
      if (m->typeNames.size() >= kMaxTypes) break;
      // "dn:Device" splits into prefix "dn" and local name "Device"; a name without a colon
      // resolves through the default namespace.
      const qsizetype colon = qname.indexOf(QLatin1Char(':'));
      const QString prefix = colon < 0 ? QString() : qname.left(colon);
      const QString local = colon < 0 ? qname : qname.mid(colon + 1);
      m->typeNames.push_back({Cut(Resolve(prefix, own)), Cut(local)});
    }
    return true;
  }

  // The namespace a prefix is bound to at the current element (the empty prefix: the
  // default namespace); empty when it is not bound.
  QString Resolve(const QString& prefix, const QXmlStreamNamespaceDeclarations& own) const {
    for (const QXmlStreamNamespaceDeclaration& d : own)
      if (d.prefix() == prefix) return d.namespaceUri().toString();
    // Searched from the innermost element outwards, so a prefix declared again further in hides
    // the outer binding.
    for (auto s = scopes_.rbegin(); s != scopes_.rend(); ++s)
      for (const QXmlStreamNamespaceDeclaration& d : *s)
        if (d.prefix() == prefix) return d.namespaceUri().toString();
    return {};
  }

  QXmlStreamReader r_;
  std::vector<Element> path_;
  std::vector<QXmlStreamNamespaceDeclarations> scopes_;
  int itemDepth_ = -1;   // depth of the Hello, Bye or first ProbeMatch or ResolveMatch while inside it
  bool itemDone_ = false;
  bool sawEnvelope_ = false;
};

// The host of an absolute http URL: after "//" up to ":", "/" or the end.
std::string_view UrlHost(std::string_view url) {
  const size_t slashes = url.find("//");
  if (slashes == std::string_view::npos) return {};
  const std::string_view scheme = url.substr(0, slashes);
  if (scheme != "http:" && scheme != "https:") return {};
  std::string_view rest = url.substr(slashes + 2);
  const size_t end = rest.find_first_of(":/?#");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

}  // namespace

bool ParseMessage(std::string_view bytes, Message* out) {
  if (!out || bytes.size() > kMaxMessage) return false;
  // Parsed into a local, so the caller's message is untouched when the parse fails.
  Message m;
  Reader reader(bytes);
  if (!reader.Run(&m)) return false;
  *out = std::move(m);
  return true;
}

bool ListsVideoTransmitter(const Message& m) {
  for (const TypeName& t : m.typeNames) {
    if (QString::fromStdString(t.local).compare(QLatin1String("NetworkVideoTransmitter"), Qt::CaseInsensitive) != 0)
      continue;
    // An empty namespace is accepted too, which is what Resolve yields for a prefix that was never
    // bound.
    if (t.ns.empty() || t.ns == kNsOnvifNetwork) return true;
  }
  return false;
}

bool IsReportableDevice(const Message& m) {
  // Scopes and XAddrs must be present but may be empty, whereas the address must have text.
  return m.hasAddress && !m.address.empty() && m.hasScopes && m.hasXAddrs && ListsVideoTransmitter(m);
}

// Keeps, in their order, the URLs whose host parses to the sender's own IPv4 address, joined by
// single spaces. The result is empty when none qualifies.
std::string XAddrsOnHost(std::string_view xaddrs, uint32_t sender) {
  std::string out;
  size_t i = 0;
  while (i < xaddrs.size()) {
    while (i < xaddrs.size() && std::isspace(static_cast<unsigned char>(xaddrs[i]))) ++i;
    size_t j = i;
    while (j < xaddrs.size() && !std::isspace(static_cast<unsigned char>(xaddrs[j]))) ++j;
    const std::string_view url = xaddrs.substr(i, j - i);
    uint32_t host = 0;
    if (!url.empty() && net::ParseIpv4(std::string(UrlHost(url)), &host) && host == sender) {
      if (!out.empty()) out += ' ';
      out += url;
    }
    i = j;
  }
  return out;
}

std::string NewMessageId() {
  const std::string g = GuidToString(GuidCreate());   // "{...}", upper case
  return "uuid:" + g.substr(1, g.size() - 2);
}

namespace {

// The envelope of a request of ours, up to its body; answers go to the anonymous address.
std::string RequestHead(const std::string& messageId, const char* action) {
  std::string x;
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  x += "<s:Envelope xmlns:s=\"";
  x += kNsSoap12;
  x += "\" xmlns:a=\"";
  x += kNsAddressing;
  x += "\" xmlns:d=\"";
  x += kNsDiscovery;
  x += "\" xmlns:dd=\"";
  x += kNsOnvifNetwork;
  x += "\"><s:Header><a:MessageID>";
  x += messageId;   // our own identifier: hexadecimal digits, no markup
  x += "</a:MessageID><a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"
       "</a:Address></a:ReplyTo><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
       "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/";
  x += action;
  x += "</a:Action></s:Header><s:Body>";
  return x;
}

}  // namespace

std::string BuildProbe(const std::string& messageId) {
  // The dd prefix appears inside text, where it means something only through the declaration in
  // the head.
  return RequestHead(messageId, "Probe") +
         "<d:Probe><d:Types>dd:NetworkVideoTransmitter</d:Types></d:Probe></s:Body></s:Envelope>";
}

std::string BuildResolve(const std::string& messageId, std::string_view endpoint) {
  // The endpoint goes into markup, so characters such as & and < have to be escaped: "a&b" becomes
  // "a&amp;b".
  const QString text = QString::fromUtf8(endpoint.data(), static_cast<qsizetype>(endpoint.size())).toHtmlEscaped();
  return RequestHead(messageId, "Resolve") + "<d:Resolve><a:EndpointReference><a:Address>" +
         text.toStdString() + "</a:Address></a:EndpointReference></d:Resolve></s:Body></s:Envelope>";
}

}  // namespace wsd
