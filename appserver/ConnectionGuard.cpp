#include "appserver/ConnectionGuard.h"

#include <arpa/inet.h>

#include <algorithm>

#include "appserver/PeerFilter.h"
#include "platform/win/trace.h"

namespace appserver {

namespace {

// A look at the connections at least this often, and never more often than the gap: a
// flood of new connections costs one look per gap, not one per connection. While an
// address holds its share, what it had queued before the kernel turned it away is closed
// in quicker looks.
constexpr auto kScanEvery = std::chrono::milliseconds(250);
constexpr auto kScanGap = std::chrono::milliseconds(20);
constexpr auto kScanGapUnderFlood = std::chrono::milliseconds(5);

}  // namespace

ConnectionGuard::ConnectionGuard(std::vector<int> ports, RefusedChanged refusedChanged, int maxConnections,
                                 int maxShared)
    : ports_(std::move(ports)),
      refusedChanged_(std::move(refusedChanged)),
      maxConnections_(std::max(kMaxWaitingPerAddress, maxConnections)),
      maxShared_(std::max(0, maxShared)) {}

ConnectionGuard::~ConnectionGuard() { Stop(); }

void ConnectionGuard::Start() {
  std::lock_guard<std::mutex> g(lock_);
  if (!stop_ || ports_.empty()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void ConnectionGuard::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ConnectionGuard::Wake() {
  {
    std::lock_guard<std::mutex> g(lock_);
    woken_ = true;
  }
  wake_.notify_one();
}

void ConnectionGuard::HeadArrived(const char* address, int port) {
  if (!address) return;
  std::lock_guard<std::mutex> g(lock_);
  spoken_.emplace(address, port);
}

void ConnectionGuard::SetPrivileged(const std::vector<uint32_t>& addresses) {
  std::set<std::string> texts;
  char text[INET_ADDRSTRLEN];
  for (uint32_t a : addresses) {
    const in_addr n{htonl(a)};
    if (::inet_ntop(AF_INET, &n, text, sizeof text)) texts.insert(text);
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    privileged_ = std::move(texts);
  }
  Wake();
}

void ConnectionGuard::Run() {
  std::unique_lock<std::mutex> l(lock_);
  while (!stop_) {
    wake_.wait_for(l, kScanEvery, [this] { return stop_ || woken_; });
    if (stop_) break;
    woken_ = false;
    l.unlock();
    Scan();
    bool flood;
    {
      std::lock_guard<std::mutex> s(scanLock_);
      flood = !refused_.empty();
    }
    std::this_thread::sleep_for(flood ? kScanGapUnderFlood : kScanGap);
    l.lock();
  }
}

void ConnectionGuard::Scan() {
  std::lock_guard<std::mutex> g(scanLock_);
  const Clock::time_point now = Clock::now();
  std::set<std::pair<std::string, int>> spoken;
  std::set<std::string> privileged;
  {
    std::lock_guard<std::mutex> s(lock_);
    spoken = spoken_;
    privileged = privileged_;
  }
  std::map<Socket, Clock::time_point> seen;
  std::set<std::pair<std::string, int>> spokenSeen;
  std::map<std::string, std::vector<Held>> byAddress;
  ForEachConnection(ports_, [&](int fd, const char* address, int port) {
    Socket s{fd, address, port};
    auto it = firstSeen_.find(s);
    const Clock::time_point first = it == firstSeen_.end() ? now : it->second;
    seen.emplace(s, first);
    const bool spokeAlready = spoken.count({s.address, port}) > 0;
    if (spokeAlready) spokenSeen.insert({s.address, port});
    byAddress[s.address].push_back({first, !spokeAlready, s});
  });
  firstSeen_ = std::move(seen);

  std::vector<uint32_t> refused;
  std::set<std::string> over;
  std::vector<Held> keptAll;  // of every address, what its own limits left
  for (auto& [address, list] : byAddress) {
    // Oldest first: what an address already holds stays, its newest connections go.
    std::sort(list.begin(), list.end(), [](const Held& x, const Held& y) {
      return x.first != y.first ? x.first < y.first : x.socket.fd < y.socket.fd;
    });
    int oldWaiting = 0, kept = 0, shut = 0;
    for (const Held& h : list) {
      const bool oldWait = h.waiting && now - h.first >= kGrace;
      if (kept < maxConnections_ && (!oldWait || oldWaiting < kMaxWaitingPerAddress)) {
        oldWaiting += oldWait;
        ++kept;
        keptAll.push_back(h);
      } else if (ShutIfStillConnected(h.socket.fd, h.socket.address.c_str(), h.socket.port)) {
        ++shut;
      }
    }
    if (oldWaiting < kMaxWaitingPerAddress && kept < maxConnections_) continue;
    over.insert(address);
    in_addr a{};
    if (::inet_pton(AF_INET, address.c_str(), &a) == 1) refused.push_back(ntohl(a.s_addr));
    if (told_.insert(address).second)
      TRELO_TRACE(trace::kWarn,
                  "app server: %s holds %d connections, some without a whole request; %d closed, and its new "
                  "connections wait while it holds its share",
                  address.c_str(), int(list.size()), shut);
  }
  BoundShared(keptAll, privileged, &refused);
  for (auto it = told_.begin(); it != told_.end();) {
    if (over.count(*it)) {
      ++it;
      continue;
    }
    TRELO_TRACE(trace::kInfo, "app server: %s may connect again", it->c_str());
    it = told_.erase(it);
  }

  // Connections that ended are forgotten; one whose head arrived after this look began
  // stays known until the next look.
  {
    std::lock_guard<std::mutex> s(lock_);
    for (const auto& p : spoken)
      if (!spokenSeen.count(p)) spoken_.erase(p);
  }
  std::sort(refused.begin(), refused.end());
  refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
  if (refused != refused_) {
    refused_ = refused;
    if (refusedChanged_) refusedChanged_(refused_);
  }
}

void ConnectionGuard::BoundShared(const std::vector<Held>& kept, const std::set<std::string>& privileged,
                                  std::vector<uint32_t>* refused) {
  if (maxShared_ <= 0) return;
  std::vector<const Held*> shared;
  for (const Held& h : kept)
    if (!privileged.count(h.socket.address)) shared.push_back(&h);
  const bool full = int(shared.size()) >= maxShared_;
  int shut = 0;
  if (int(shared.size()) > maxShared_) {
    // Waiting ones first, each kind oldest first.
    std::sort(shared.begin(), shared.end(), [](const Held* x, const Held* y) {
      if (x->waiting != y->waiting) return x->waiting;
      return x->first != y->first ? x->first < y->first : x->socket.fd < y->socket.fd;
    });
    const size_t excess = shared.size() - size_t(maxShared_);
    for (size_t i = 0; i < excess; ++i)
      shut += ShutIfStillConnected(shared[i]->socket.fd, shared[i]->socket.address.c_str(), shared[i]->socket.port);
  }
  if (full) {
    // The addresses that hold most are refused first where the filter cannot name them all.
    std::map<std::string, int> held;
    for (const Held* h : shared) ++held[h->socket.address];
    std::vector<std::pair<int, std::string>> order;
    for (auto& [address, n] : held) order.emplace_back(-n, address);
    std::sort(order.begin(), order.end());
    const size_t room = kMaxAdmittedPeers > privileged.size() + refused->size() + 1
                            ? kMaxAdmittedPeers - privileged.size() - refused->size() - 1
                            : 0;
    for (size_t i = 0; i < order.size() && i < room; ++i) {
      in_addr a{};
      if (::inet_pton(AF_INET, order[i].second.c_str(), &a) == 1) refused->push_back(ntohl(a.s_addr));
    }
  }
  if (full && !sharedFullTold_)
    TRELO_TRACE(trace::kWarn,
                "app server: %d connections of addresses that are no privileged peer fill their share of %d; %d of "
                "the oldest closed, and their new connections wait",
                int(shared.size()), maxShared_, shut);
  else if (!full && sharedFullTold_)
    TRELO_TRACE(trace::kInfo, "app server: the shared connections are below their share again");
  sharedFullTold_ = full;
}

}  // namespace appserver
