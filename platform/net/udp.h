// The machine's IPv4 addresses and plain UDP sockets for the probes that find cameras:
// multicast joined per interface, broadcasts that must leave by one interface and be
// answered on it, and a wait that another thread can cut short. No Qt.
//
//   for (const net::Ipv4Address& a : net::LocalIpv4Addresses()) ...   // the system's order
//
//   net::Waker stop;                                   // Wake() from any thread
//   net::UdpSocket s;
//   s.Open({.port = 10000, .reuseAddress = true, .broadcast = true, .packetInfo = true});
//   s.SendTo(broadcast, 10000, bytes, n, a.index, a.address);   // leaves by a.index, from a.address
//   if (s.Wait(50, &stop) == net::UdpSocket::Ready::kDatagram) {
//     net::Datagram d;
//     s.Receive(buffer, sizeof buffer, &d);            // d.ifindex: the interface it came in by
//   }
//
// Addresses are IPv4 numbers in host order (10.0.0.1 is 0x0A000001).
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

struct Ipv4Address {
  std::string name;        // the interface's name ("eth0")
  unsigned index = 0;      // its index
  uint32_t address = 0;
  uint32_t mask = 0;
  bool up = false;
  bool running = false;
  bool loopback = false;
  bool multicast = false;
  bool broadcast = false;

  // The address of everyone on its network: (address AND mask) OR (NOT mask).
  uint32_t DirectedBroadcast() const { return (address & mask) | ~mask; }
};

// Every IPv4 address of every interface, in the order the system lists them; an interface
// with several addresses comes once per address. Empty when the list cannot be read.
std::vector<Ipv4Address> LocalIpv4Addresses();

// "10.0.0.1" for 0x0A000001.
std::string Ipv4Text(uint32_t address);
// The number of a dotted address; false for anything else (a name, a port, a fifth part).
bool ParseIpv4(const std::string& text, uint32_t* address);

// The IPv4 networks of this computer's interfaces, to tell a neighbour from a stranger: read
// again when asked about a sender on none of them and the last reading is older than a second
// (a new interface is found at once, a flood from elsewhere costs one reading a second), and
// in any case every ten. Not locked: each reader of a socket has its own.
class LocalNetworks {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether `sender` is on the network of an interface that is up (loopback included); with
  // an interface index, of that interface (a datagram that came in by one link from an
  // address of another link's network is not from a neighbour).
  bool Contains(uint32_t sender, Clock::time_point now, unsigned ifindex = 0);
  // Tests: the networks as (address, mask, interface index) instead of the system's list.
  struct Network {
    uint32_t address;
    uint32_t mask;
    unsigned ifindex;
  };
  void Set(std::vector<Network> networks, Clock::time_point now);

 private:
  bool Match(uint32_t sender, unsigned ifindex) const;
  void Read(Clock::time_point now);

  std::vector<Network> networks_;
  Clock::time_point readAt_{};
  bool read_ = false;
  bool fixed_ = false;
};

// A wake-up for a thread waiting on sockets (an eventfd): Wake() from any thread ends
// the wait at once, and every later one, until Reset().
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  void Wake();
  void Reset();
  bool Woken() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// What came with a datagram.
struct Datagram {
  uint32_t sender = 0;
  uint16_t senderPort = 0;
  unsigned ifindex = 0;        // the interface it came in by (IP_PKTINFO), 0 when not asked for
  uint32_t destination = 0;    // the address it was sent to (IP_PKTINFO)
  size_t size = 0;
  bool truncated = false;      // longer than the buffer: the bytes read are not the whole datagram
};

class UdpSocket {
 public:
  struct Options {
    uint32_t bindAddress = 0;    // 0: every address
    uint16_t port = 0;           // 0: any free port
    bool reuseAddress = false;   // SO_REUSEADDR: the port may be shared with other programs
    bool broadcast = false;      // SO_BROADCAST
    bool packetInfo = false;     // IP_PKTINFO: each datagram says its interface and destination
    // Multicast only of the groups this socket joined (IP_MULTICAST_ALL off); with an
    // unspecified bind address the kernel otherwise hands over the groups of every socket.
    bool ownGroupsOnly = true;
    // SO_RCVBUF in bytes (the system caps it at net.core.rmem_max); 0: the system's default.
    // A socket many senders may flood reads faster than a busy machine schedules its
    // reader: room for a burst keeps the kernel from dropping the one datagram that matters.
    int receiveBuffer = 0;
  };

  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // false, with errno in *err, when the socket cannot be made, an option set or the port bound.
  bool Open(const Options& options, int* err = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  uint16_t LocalPort() const;

  // Joins a multicast group on one interface (ip_mreqn by index).
  bool JoinGroup(uint32_t group, unsigned ifindex);
  // Multicast sent from now on leaves by that interface with that source address.
  bool SetMulticastInterface(unsigned ifindex, uint32_t source);
  bool SetMulticastTtl(int ttl);

  // Sends one datagram; with ifindex (and source) it leaves by that interface from that
  // address (IP_PKTINFO). False when the kernel refused it.
  bool SendTo(uint32_t address, uint16_t port, const void* data, size_t size, unsigned ifindex = 0,
              uint32_t source = 0);

  enum class Ready { kDatagram, kTimeout, kWoken, kError };
  // Waits up to timeoutMs (negative: no limit) for a datagram or the waker.
  Ready Wait(int timeoutMs, const Waker* waker);
  // Reads one waiting datagram, at most capacity bytes of it (info->truncated says when it
  // was longer). False when none was waiting.
  bool Receive(uint8_t* buffer, size_t capacity, Datagram* info);

 private:
  int fd_ = -1;
  bool packetInfo_ = false;
};

}  // namespace net
