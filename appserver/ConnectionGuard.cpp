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

ConnectionGuard::ConnectionGuard(std::vector<int> ports, RefusedChanged refusedChanged, int maxConnections)
    : ports_(std::move(ports)),
      refusedChanged_(std::move(refusedChanged)),
      maxConnections_(std::max(kMaxWaitingPerAddress, maxConnections)) {}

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
  {
    std::lock_guard<std::mutex> s(lock_);
    spoken = spoken_;
  }
  std::map<Socket, Clock::time_point> seen;
  std::set<std::pair<std::string, int>> spokenSeen;
  struct Held {
    Clock::time_point first;  // when it was first seen
    bool waiting;             // no whole request head yet
    Socket socket;
  };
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
  if (refused != refused_) {
    refused_ = refused;
    if (refusedChanged_) refusedChanged_(refused_);
  }
}

}  // namespace appserver
