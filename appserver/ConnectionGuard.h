// What one address may hold of a server. The engine gives each connection a worker from
// the moment it is accepted until it closes, and a worker waits for a request's head as
// long as the request time-out allows: connections that never finish their head, from an
// address the packet filter must admit (loopback, a registered camera), would otherwise
// take every worker and leave the other cameras' pushes unanswered.
//
// A thread of the guard looks at the server's connections whenever the engine takes a
// new one (and four times a second). One address may hold kMaxConnectionsPerAddress
// connections (more on a server with WebSockets, each of which holds one), and of those
// kMaxWaitingPerAddress that have waited longer than kGrace without a whole request head
// (clients that open several at once send their heads at once); its newer ones beyond that
// are shut at once (their workers see the end and go back to work), and while it holds its
// share, the listening sockets' filter drops its new connections before they are accepted.
//
// A limit per address alone leaves the workers to many addresses that each stay under it
// (every address of 127.0.0.0/8 is loopback), so the addresses that are not the server's
// privileged peers (the registered cameras) share one budget of connections, smaller than
// the engine's workers: what is left stays free for the cameras. Over the budget the oldest
// connections still without a whole request head are closed first, then the oldest of the
// rest; while the budget is full, the filter drops new connections of the addresses that
// hold it.
//
//   ConnectionGuard guard({8888}, [&](const std::vector<uint32_t>& refused) { filter(refused); });
//   guard.Start();
//   // engine callbacks: init_connection -> guard.Wake(); begin_request -> guard.HeadArrived(addr, port)
//   guard.Stop();
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace appserver {

// Connections of one address: all of them, and those waiting longer than kGrace for
// their request's head.
inline constexpr int kMaxConnectionsPerAddress = 64;
inline constexpr int kMaxWaitingPerAddress = 16;
inline constexpr std::chrono::milliseconds kGrace{1000};
// The engine's workers a server keeps for its privileged peers whatever the others hold.
inline constexpr int kWorkersKeptForPrivileged = 32;

class ConnectionGuard {
 public:
  // `refusedChanged` is called on the guard's thread with the IPv4 addresses (host order)
  // that hold their share, whenever that list changes.
  using RefusedChanged = std::function<void(const std::vector<uint32_t>& refused)>;
  // maxConnections: what one address may hold in all; maxShared: what the addresses that
  // are not privileged may hold together (0: no such bound).
  ConnectionGuard(std::vector<int> ports, RefusedChanged refusedChanged, int maxConnections = kMaxConnectionsPerAddress,
                  int maxShared = 0);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  void Start();
  // Joins the thread; the filter is left as it stands.
  void Stop();

  // The engine took a connection (any thread; never waits).
  void Wake();
  // A request head from address:port arrived on one of the server's connections.
  void HeadArrived(const char* address, int port);
  // The IPv4 addresses (host order) outside the shared budget (any thread).
  void SetPrivileged(const std::vector<uint32_t>& addresses);

 private:
  struct Socket {
    int fd;
    std::string address;
    int port;
    bool operator<(const Socket& o) const {
      return std::tie(fd, address, port) < std::tie(o.fd, o.address, o.port);
    }
  };
  using Clock = std::chrono::steady_clock;
  struct Held {
    Clock::time_point first;  // when it was first seen
    bool waiting;             // no whole request head yet
    Socket socket;
  };
  void Run();
  void Scan();
  // Closes what the addresses outside `privileged` hold beyond the shared budget, oldest
  // waiting first; adds the addresses to refuse while the budget is full to `refused`.
  void BoundShared(const std::vector<Held>& kept, const std::set<std::string>& privileged,
                   std::vector<uint32_t>* refused);

  const std::vector<int> ports_;
  const RefusedChanged refusedChanged_;
  const int maxConnections_;
  const int maxShared_;

  std::mutex lock_;  // the wake flag, the spoken set, stop
  std::condition_variable wake_;
  bool woken_ = false;
  bool stop_ = true;
  std::set<std::pair<std::string, int>> spoken_;  // address, port of connections past their head
  std::set<std::string> privileged_;              // addresses as text

  std::mutex scanLock_;  // what a scan keeps between scans
  std::map<Socket, Clock::time_point> firstSeen_;
  std::vector<uint32_t> refused_;
  std::set<std::string> told_;  // addresses whose excess was traced and not yet cleared
  bool sharedFullTold_ = false;
  std::thread thread_;
};

}  // namespace appserver
