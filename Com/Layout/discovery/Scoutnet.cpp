/*
 * Finds devices by WS-Discovery, SSDP and a vendor broadcast, and posts the results as allocated
 * records to the client's thread. Start opens the sockets and launches the listener and the
 * follow-up, Probe launches one WS-Discovery pass and one vendor pass, and Stop joins them all.
 * Announcements and matches go through Take and HandleWsd to PostWsdDevice, which posts what
 * FirstReport finds new and hands it to the follow-up; that thread sends the Resolves and posts
 * their outcome. Start, Probe and Stop are serialised by lock_, which no worker takes, while
 * seenLock_ guards what the workers remember of messages and devices.
 */
#include "Com/Layout/discovery/Scoutnet.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <QCoreApplication>

#include "Com/Layout/discovery/VendorProbe.h"
#include "Com/Layout/discovery/WsdMessage.h"
#include "platform/gui/text.h"
#include "platform/win/msgqueue.h"
#include "platform/win/trace.h"

namespace {

constexpr size_t kRecentIds = 512;        // MessageIDs remembered against repeats
constexpr size_t kMaxReported = 1024;     // devices remembered per pass
constexpr int kMaxVendorDatagrams = 4096; // per address probed
constexpr int kListenBuffer = 1 << 20;    // a second of a flood of announcements

using Clock = std::chrono::steady_clock;

int64_t MillisSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Cuts at N - 1 bytes and fills the rest with zeros, so the field always ends in a zero byte: a
// field of 64 holds at most 63 bytes of text.
template <size_t N>
void PutNarrow(char (&field)[N], std::string_view value) {
  const std::string_view cut = text::Utf8Cut(value, N - 1);
  std::memcpy(field, cut.data(), cut.size());
  std::memset(field + cut.size(), 0, N - cut.size());
}

// Gives a zeroed record from the COM task allocator, or null when memory is short, which callers
// must check. The zeros are what leaves a field empty when nobody sets it.
template <class Record>
Record* NewRecord() {
  auto* r = static_cast<Record*>(CoTaskMemAlloc(sizeof(Record)));
  if (r) std::memset(static_cast<void*>(r), 0, sizeof(Record));
  return r;
}

// One address per interface that can multicast: the first IPv4 address it lists.
std::vector<net::Ipv4Address> MulticastInterfaces() {
  std::vector<net::Ipv4Address> out;
  for (const net::Ipv4Address& a : net::LocalIpv4Addresses()) {
    if (!a.up || a.loopback || !a.multicast || a.address == 0 || a.address == 0x7F000001) continue;
    bool seen = false;
    for (const net::Ipv4Address& o : out) seen = seen || o.index == a.index;
    if (!seen) out.push_back(a);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- workers

bool CScoutnet::Worker::Launch(std::function<void()> body) {
  if (running.load()) return false;
  // Joining matters even though the body is over: assigning to a std::thread that is still
  // joinable ends the whole process.
  if (thread.joinable()) thread.join();   // the last one has ended
  stop = false;
  wake.Reset();
  // Set before the thread exists. Set afterwards, it could overwrite the false of a body that ends
  // at once, and the worker would look busy for ever.
  running = true;
  thread = std::thread([this, body = std::move(body)] {
    body();
    running = false;
  });
  return true;
}

// Raises the flag before the wake-up, so a body woken from its wait already sees it. After the
// join both are put back, which lets the worker be launched again; a worker that was never
// launched passes through unharmed.
void CScoutnet::Worker::Finish() {
  stop = true;
  wake.Wake();
  if (thread.joinable()) thread.join();
  stop = false;
  wake.Reset();
  running = false;
}

// ---------------------------------------------------------------- the interface

CScoutnet::~CScoutnet() { Stop(); }

HRESULT CScoutnet::Start(uint32_t threadId, UINT messageId) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (started_) return E_FAIL;
  threadId_ = threadId;
  messageId_ = messageId;
  {
    // Message ids are forgotten only here, while the reported devices are also forgotten at each
    // Probe.
    std::lock_guard<std::mutex> seen(seenLock_);
    recentIds_.clear();
    recentIdSet_.clear();
    reported_.clear();
  }
  // Made before the resolver is launched, because FollowUp uses it without a null check.
  followUps_ = std::make_unique<wsd::FollowUps>(options_.followUps);
  // Filled, like resolvePort_ below, before the listener is launched: Listen reads both without a
  // lock to recognise our own Resolves.
  ownAddresses_.clear();
  for (const net::Ipv4Address& a : net::LocalIpv4Addresses()) ownAddresses_.insert(a.address);
  if (resolveSocket_.Open({.packetInfo = true})) {
    // A TTL of 1 keeps the Resolves on the local link, since routers do not forward them. Failing
    // to get this socket does not fail Start; findings are then reported without a follow-up.
    resolveSocket_.SetMulticastTtl(1);
    resolvePort_ = resolveSocket_.LocalPort();
    resolver_.Launch([this] { FollowUp(); });
  } else {
    TRELO_TRACE(trace::kWarn, "WS-Discovery findings are not followed up (no socket: %s)", std::strerror(errno));
  }
  // Another program (a local WS-Discovery host) may hold the port too: both hear the group.
  int err = 0;
  if (listenSocket_.Open(
          {.port = options_.wsdPort, .reuseAddress = true, .packetInfo = true, .receiveBuffer = kListenBuffer}, &err)) {
    for (const net::Ipv4Address& a : MulticastInterfaces())
      if (!listenSocket_.JoinGroup(wsd::kGroup, a.index))
        TRELO_TRACE(trace::kInfo, "announcements on %s are not heard", a.name.c_str());
    // The gate and the networks belong to the listener thread once it runs, so they are set up
    // before Launch and are not touched here afterwards until the next Start.
    announceGate_ = std::make_unique<wsd::SenderGate>(options_.announcements);
    localNetworks_ = net::LocalNetworks();
    listener_.Launch([this] { Listen(); });
  } else {
    TRELO_TRACE(trace::kWarn, "WS-Discovery announcements are not heard (port %d: %s)",
                int(options_.wsdPort), std::strerror(err));
  }
  // The SSDP search runs on Qt's sockets: a client without a Qt application gets the rest.
  if (options_.ssdp && !QCoreApplication::instance())
    TRELO_TRACE(trace::kInfo, "no Qt application, SSDP devices are not watched");
  else if (options_.ssdp) {
    ssdp_ = std::make_unique<SsdpWatch>(
        [this](uint32_t change, const ssdp::DeviceDescription& d) { PostSsdp(change, d); });
    ssdp_->Start();
  }
  started_ = true;
  return 0;
}

HRESULT CScoutnet::Probe() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!started_) return E_FAIL;
  if (ssdp_) ssdp_->Search();
  {
    std::lock_guard<std::mutex> seen(seenLock_);
    reported_.clear();   // a new pass reports every device again
  }
  // Interfaces that came up since Start are heard from now on.
  if (listenSocket_.IsOpen())
    for (const net::Ipv4Address& a : MulticastInterfaces()) listenSocket_.JoinGroup(wsd::kGroup, a.index);
  // Launch refuses while the previous pass still runs; that pass then simply goes on, and Probe
  // still returns success.
  wsdProbe_.Launch([this] { ProbeWsd(); });
  vendor_.Launch([this] { ProbeVendor(); });   // nothing new while one runs
  return 0;
}

void CScoutnet::Stop() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!started_) return;
  // The order matters: the probe and the listener add findings through followUps_ and wake the
  // resolver, so both are joined before the resolver ends and followUps_ goes. Each socket is
  // closed only after the thread that waits on it has been joined. Holding lock_ during the joins
  // cannot deadlock, as the workers never ask for it.
  vendor_.Finish();
  wsdProbe_.Finish();
  listener_.Finish();
  listenSocket_.Close();
  resolver_.Finish();
  resolveSocket_.Close();
  followUps_.reset();
  if (ssdp_) ssdp_->Stop();
  ssdp_.reset();
  started_ = false;
}

// ---------------------------------------------------------------- posting

void CScoutnet::Post(uint32_t kind, void* record) {
  if (!record) return;
  // A successful post hands the record to the client, with its kind in wParam and its pointer in
  // lParam. It must not be touched here after that, as the client may already have freed it.
  if (!PostThreadMessageW(threadId_.load(), messageId_.load(), kind, reinterpret_cast<LPARAM>(record)))
    FreeScoutnetRecord(kind, reinterpret_cast<LPARAM>(record));
}

void CScoutnet::PostWsdDevice(const wsd::FollowUps::Finding& found, bool answered) {
  // The line breaks keep the three fields apart in the comparison: types "ab" with empty scopes
  // differs from types "a" with scopes "b", though both would join to the same text without them.
  if (!FirstReport(found.address, found.types + '\n' + found.scopes + '\n' + found.xaddrs, answered)) return;
  // Posted before Add, so that the report is in the client's queue ahead of the outcome of the
  // follow-up it starts.
  PostWsdRecord(answered ? dnWsdMatch : dnWsdDevice, found);
  // Without the follow-up thread nobody would ask or give up what is added.
  if (!followUps_ || !resolver_.running.load()) return;
  std::vector<wsd::FollowUps::Finding> dropped;
  followUps_->Add(found, &dropped);
  PostWsdUnresolved(dropped);
  // The resolver may be asleep until a later deadline, or without one; the wake-up makes it ask
  // Due again and send the new Resolve now.
  resolver_.wake.Wake();
}

void CScoutnet::PostWsdRecord(uint32_t kind, const wsd::FollowUps::Finding& found) {
  auto* r = NewRecord<WsdDeviceRecord>();
  if (!r) return;
  PutNarrow(r->types, found.types);
  PutNarrow(r->address, found.address);
  PutNarrow(r->scopes, found.scopes);
  PutNarrow(r->xaddrs, found.xaddrs);
  Post(kind, r);
}

void CScoutnet::PostWsdUnresolved(const std::vector<wsd::FollowUps::Finding>& findings) {
  for (const wsd::FollowUps::Finding& f : findings) {
    auto* r = NewRecord<WsdByeRecord>();
    if (!r) return;
    PutNarrow(r->address, f.address);
    Post(dnWsdUnresolved, r);
  }
}

void CScoutnet::PostWsdBye(const std::string& address) {
  {
    std::lock_guard<std::mutex> seen(seenLock_);
    // Forgetting the address lets a later Hello with the same content count as new. The lock is
    // released before the record is built and posted.
    reported_.erase(address);
  }
  auto* r = NewRecord<WsdByeRecord>();
  if (!r) return;
  PutNarrow(r->address, address);
  Post(dnWsdBye, r);
}

void CScoutnet::PostSsdp(uint32_t change, const ssdp::DeviceDescription& d) {
  auto* r = NewRecord<SsdpDeviceRecord>();
  if (!r) return;
  // An empty value is skipped, so its slot keeps the zeros from NewRecord. Text is passed on as
  // the UTF-16 units QString already holds.
  auto put = [&](int i, const QString& value) {
    if (!value.isEmpty())
      PropVariantSetText(&r->values[i], std::u16string_view(reinterpret_cast<const char16_t*>(value.utf16()),
                                                            static_cast<size_t>(value.size())));
  };
  put(SsdpDeviceRecord::kFriendlyName, d.friendlyName);
  put(SsdpDeviceRecord::kCategory, d.deviceType);
  put(SsdpDeviceRecord::kLocation, d.location);
  put(SsdpDeviceRecord::kPresentation, d.presentationUrl);
  put(SsdpDeviceRecord::kId, d.udn);
  Post(change, r);
}

// Test and insertion happen under one lock, so of two threads receiving the same message only one
// gets true. The set answers the lookup and the deque keeps the order of arrival: the 513th id
// pushes out the first. Both must hold the same ids.
bool CScoutnet::FirstMessage(const std::string& id) {
  std::lock_guard<std::mutex> seen(seenLock_);
  if (recentIdSet_.count(id)) return false;
  recentIds_.push_back(id);
  recentIdSet_.insert(id);
  if (recentIds_.size() > kRecentIds) {
    recentIdSet_.erase(recentIds_.front());
    recentIds_.pop_front();
  }
  return true;
}

bool CScoutnet::FirstReport(const std::string& address, const std::string& content, bool answered) {
  std::lock_guard<std::mutex> seen(seenLock_);
  const auto it = reported_.find(address);
  if (it != reported_.end()) {
    // Once answered, a device stays answered for the pass. A Hello gives true, a match with the
    // same content gives true once more, and a further Hello or match gives false; changed content
    // gives true whatever came before.
    if (it->second.content == content && (it->second.answered || !answered)) return false;
    it->second = {content, it->second.answered || answered};
    return true;
  }
  // Beyond the bound a device is reported without being remembered.
  if (reported_.size() < kMaxReported) reported_.emplace(address, Reported{content, answered});
  return true;
}

bool CScoutnet::Take(const net::Datagram& d, net::LocalNetworks& networks, wsd::SenderGate& gate,
                     wsd::TracedOnce& told) {
  if (d.truncated) return false;
  const Clock::time_point now = Clock::now();
  // Checked before the gate, so a sender from outside the interface's networks uses up nothing of
  // the share that Admit hands out.
  if (!networks.Contains(d.sender, now, d.ifindex)) {
    if (told.First(d.sender))
      TRELO_TRACE(trace::kWarn, "%s is on no network of the interface it sent by; its discovery messages are dropped",
                  net::Ipv4Text(d.sender).c_str());
    return false;
  }
  return gate.Admit(d.sender, now);
}

// ---------------------------------------------------------------- WS-Discovery

void CScoutnet::HandleWsd(const uint8_t* data, size_t size, const net::Datagram& from,
                          const std::set<std::string>* ours) {
  const uint32_t sender = from.sender;
  wsd::Message m;
  if (!wsd::ParseMessage(std::string_view(reinterpret_cast<const char*>(data), size), &m)) return;
  // SOAP over UDP sends a message more than once, always with the same MessageID.
  if (!m.messageId.empty() && !FirstMessage(m.messageId)) return;
  switch (m.kind) {
    case wsd::Kind::kHello:
    case wsd::Kind::kProbeMatches: {
      const bool match = m.kind == wsd::Kind::kProbeMatches;
      if (match != (ours != nullptr)) return;   // matches come to the probe, announcements to the listener
      // A match that names no request is let through; one that names a request must name a probe
      // sent in this pass.
      if (match && !m.relatesTo.empty() && !ours->count(m.relatesTo)) return;   // not an answer to us
      if (!wsd::IsReportableDevice(m)) return;
      // Only transport addresses on the sender's own host are kept, so a sender cannot direct the
      // client to another machine by this field. With none left, nothing is reported.
      const std::string xaddrs = wsd::XAddrsOnHost(m.xaddrs, sender);
      if (xaddrs.empty()) {
        TRELO_TRACE(trace::kInfo, "%s announced transport addresses of another host, ignored",
                    net::Ipv4Text(sender).c_str());
        return;
      }
      PostWsdDevice({m.address, m.types, m.scopes, xaddrs, sender, from.ifindex}, match);
      return;
    }
    case wsd::Kind::kBye:
      if (!ours && m.hasAddress && !m.address.empty()) PostWsdBye(m.address);
      return;
    case wsd::Kind::kFault:
      if (ours) TRELO_TRACE(trace::kInfo, "%s, %s\n", m.faultCode.c_str(), m.faultText.c_str());
      return;
    default:
      return;   // probes and resolutions of others
  }
}

void CScoutnet::Listen() {
  TRELO_TRACE(trace::kInfo, "+, TID=%x\n", GetCurrentThreadId());
  std::vector<uint8_t> buffer(wsd::kMaxMessage + 1);
  while (!listener_.stop.load()) {
    // Waits without a time limit. Finish ends the wait through the waker, and a socket error ends
    // it too; either way the thread is done.
    const net::UdpSocket::Ready ready = listenSocket_.Wait(-1, &listener_.wake);
    if (ready != net::UdpSocket::Ready::kDatagram) break;
    net::Datagram d;
    // Reads all that is queued before waiting again, and looks at the stop flag between datagrams
    // so that a steady flood cannot hold up Stop.
    while (!listener_.stop.load() && listenSocket_.Receive(buffer.data(), buffer.size(), &d)) {
      // Our own Resolves come back to the group: not a sender to weigh.
      if (d.senderPort == resolvePort_ && ownAddresses_.count(d.sender)) continue;
      if (Take(d, localNetworks_, *announceGate_, offNetworkTold_)) HandleWsd(buffer.data(), d.size, d, nullptr);
    }
  }
  TRELO_TRACE(trace::kInfo, "-, TID=%x\n", GetCurrentThreadId());
}

void CScoutnet::ProbeWsd() {
  TRELO_TRACE(trace::kInfo, "+, TID=%x\n", GetCurrentThreadId());
  net::UdpSocket s;
  std::set<std::string> ours;
  if (s.Open({.packetInfo = true, .receiveBuffer = kListenBuffer})) {
    s.SetMulticastTtl(1);
    for (const net::Ipv4Address& a : MulticastInterfaces()) {
      if (wsdProbe_.stop.load()) break;
      const std::string id = wsd::NewMessageId();
      const std::string probe = wsd::BuildProbe(id);
      // Each interface sends a probe with an id of its own, and only ids that were really sent are
      // kept. If no probe went out, ours stays empty and the reading loop below is skipped.
      if (s.SetMulticastInterface(a.index, a.address) &&
          s.SendTo(wsd::kGroup, options_.wsdPort, probe.data(), probe.size()))
        ours.insert(id);
    }
  }
  // Matches are read until the network has been quiet for a while (or a bound is reached).
  std::vector<uint8_t> buffer(wsd::kMaxMessage + 1);
  wsd::SenderGate gate(options_.matches);
  net::LocalNetworks networks;
  wsd::TracedOnce told;
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  while (!ours.empty() && !wsdProbe_.stop.load()) {
    // The nearer of two deadlines counts. With the defaults, 500 ms after the last datagram and
    // 8200 ms into the pass, 2500 ms of quiet and 1800 ms of the cap are left, so the wait is 1800
    // ms.
    const int64_t left = std::min<int64_t>(options_.wsdQuietMs - MillisSince(last),
                                           options_.wsdPassCapMs - MillisSince(start));
    if (left <= 0) break;
    if (s.Wait(static_cast<int>(left), &wsdProbe_.wake) != net::UdpSocket::Ready::kDatagram) break;
    net::Datagram d;
    // The cap is tested here as well, because with datagrams arriving without pause this loop
    // would never return to the outer test.
    while (!wsdProbe_.stop.load() && MillisSince(start) < options_.wsdPassCapMs &&
           s.Receive(buffer.data(), buffer.size(), &d)) {
      last = Clock::now();
      if (Take(d, networks, gate, told)) HandleWsd(buffer.data(), d.size, d, &ours);
    }
  }
  TRELO_TRACE(trace::kInfo, "-, TID=%x\n", GetCurrentThreadId());
}

// Sends each finding's Resolve to the group on the link it came by and reads the answers;
// what is not answered within its wait is reported so.
void CScoutnet::FollowUp() {
  TRELO_TRACE(trace::kInfo, "+, TID=%x\n", GetCurrentThreadId());
  std::vector<uint8_t> buffer(wsd::kMaxMessage + 1);
  wsd::SenderGate gate(options_.resolveAnswers);
  net::LocalNetworks networks;
  wsd::TracedOnce told;
  while (!resolver_.stop.load()) {
    Clock::time_point now = Clock::now();
    for (const wsd::FollowUps::Send& send : followUps_->Due(now)) {
      const std::string resolve = wsd::BuildResolve(send.messageId, send.endpoint);
      resolveSocket_.SendTo(wsd::kGroup, options_.wsdPort, resolve.data(), resolve.size(), send.ifindex);
    }
    PostWsdUnresolved(followUps_->Expired(now));
    // The clock is read afresh, since sending and posting took time. With nothing waiting the
    // result is -1, the same endless wait the listener uses.
    const net::UdpSocket::Ready ready = resolveSocket_.Wait(followUps_->NextDueMs(Clock::now()), &resolver_.wake);
    if (resolver_.stop.load()) break;
    if (ready == net::UdpSocket::Ready::kError) {
      TRELO_TRACE(trace::kWarn, "WS-Discovery findings are no longer followed up (socket: %s)", std::strerror(errno));
      // The latest possible time makes the wait of every finding already asked count as over, so
      // the client hears of these before the thread ends.
      PostWsdUnresolved(followUps_->Expired(Clock::time_point::max()));
      break;
    }
    // Woken for new findings (Stop sets the flag before it wakes: it is seen above or at the top).
    if (ready == net::UdpSocket::Ready::kWoken) resolver_.wake.Reset();
    net::Datagram d;
    while (!resolver_.stop.load() && resolveSocket_.Receive(buffer.data(), buffer.size(), &d)) {
      if (!Take(d, networks, gate, told)) continue;
      wsd::Message m;
      if (!wsd::ParseMessage(std::string_view(reinterpret_cast<const char*>(buffer.data()), d.size), &m) ||
          m.kind != wsd::Kind::kResolveMatches || !m.hasAddress)
        continue;
      wsd::FollowUps::Finding confirmed;
      // Needs no check for repeated messages: a right answer removes the finding, so its copy
      // matches nothing and is ignored.
      if (followUps_->Answer(m.relatesTo, d.sender, m.address, &confirmed)) PostWsdRecord(dnWsdResolved, confirmed);
    }
  }
  TRELO_TRACE(trace::kInfo, "-, TID=%x\n", GetCurrentThreadId());
}

// ---------------------------------------------------------------- the vendor probe

void CScoutnet::ProbeVendor() {
  TRELO_TRACE(trace::kInfo, "+, TID=%x\n", GetCurrentThreadId());
  const std::vector<net::Ipv4Address> addresses = net::LocalIpv4Addresses();
  if (addresses.empty()) TRELO_TRACE(trace::kInfo, "the address list cannot be read\n");
  for (const net::Ipv4Address& a : addresses) {
    // Loopback and interfaces without broadcast are left out, as the request goes to the directed
    // broadcast address. The rest are probed one after another on this thread, so their waits add
    // up.
    if (!a.up || a.loopback || !a.broadcast || a.address == 0) continue;
    ProbeVendorAddress(a);
  }
  TRELO_TRACE(trace::kInfo, "-, TID=%x\n", GetCurrentThreadId());
}

void CScoutnet::ProbeVendorAddress(const net::Ipv4Address& a) {
  // Bound to every address: a socket bound to a's own address never hears a broadcast answer.
  // Which interface an answer came in by tells whose probe it answers.
  net::UdpSocket s;
  int err = 0;
  if (!s.Open({.port = options_.vendorPort, .reuseAddress = true, .broadcast = true, .packetInfo = true}, &err)) {
    TRELO_TRACE(trace::kInfo, "no vendor probe from %s (%s)", net::Ipv4Text(a.address).c_str(),
                std::strerror(err));
    return;
  }
  uint8_t request[5];
  qvprobe::BuildRequest(qvprobe::NextSequence(), request);
  if (!s.SendTo(a.DirectedBroadcast(), options_.vendorPort, request, sizeof request, a.index, a.address)) return;
  if (vendor_.stop.load()) return;

  qvprobe::Collection replies;
  qvprobe::ReplyWait wait(options_.vendorFirstWaitMs);
  std::vector<uint8_t> buffer(qvprobe::kMaxReply + 1);
  const Clock::time_point start = Clock::now();
  int datagrams = 0;
  // Bounded by time and by number of datagrams. A wait that passes without a datagram ends the
  // collection earlier, which is the usual way out on a quiet network.
  while (datagrams < kMaxVendorDatagrams && MillisSince(start) < options_.vendorCapMs) {
    if (s.Wait(wait.Milliseconds(), &vendor_.wake) != net::UdpSocket::Ready::kDatagram) break;
    wait.Grow();
    net::Datagram d;
    while (datagrams < kMaxVendorDatagrams && s.Receive(buffer.data(), buffer.size(), &d)) {
      // Counted before the checks below, so datagrams that are thrown away use up the bound as
      // well.
      ++datagrams;
      // Only a neighbour on the probed network answers: a sender elsewhere is no camera of this link.
      if (d.truncated || d.ifindex != a.index || d.sender == a.address ||
          (d.sender & a.mask) != (a.address & a.mask))
        continue;
      qvprobe::Fragment f;
      if (qvprobe::ParseReply(buffer.data(), d.size, &f)) replies.Add(d.sender, f);
    }
    if (vendor_.stop.load()) break;
  }
  s.Close();

  // A reply may come in several fragments, so text is parsed only after the reading is over and
  // the fragments of each sender are joined. Replies collected before a stop or a timeout are
  // still posted.
  for (const qvprobe::Reply& r : replies.Joined()) {
    qvprobe::KeyValues kv;
    qvprobe::ParseKeyValueText(r.text, &kv);
    if (!qvprobe::HasRequiredKeys(kv)) continue;
    // A reply must name the address it was sent from; otherwise one host could report a device at
    // another's address.
    if (!qvprobe::NamesSender(kv, r.sender)) {
      TRELO_TRACE(trace::kInfo, "%s answered the probe for another address, ignored",
                  net::Ipv4Text(r.sender).c_str());
      continue;
    }
    auto* record = NewRecord<QvProbeRecord>();
    if (!record) return;
    qvprobe::FillRecord(kv, record);
    // Post takes over the record here, whether it is delivered or freed.
    Post(dnQvProbeReply, record);
  }
}
