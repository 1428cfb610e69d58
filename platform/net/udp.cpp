/*
 * Lists the machine's IPv4 addresses, converts them to and from text, and moves datagrams through
 * non-blocking UDP sockets. Byte order is swapped only at the system calls, so masks and
 * comparisons work on plain numbers. LocalNetworks keeps the address list as networks between
 * questions and reads it again by age. On a socket, Open comes first, then Wait polls it together
 * with a Waker's descriptor, and Receive takes one datagram. Interface and address travel beside
 * the data as IP_PKTINFO control messages.
 */
#include "platform/net/udp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace net {

namespace {

#ifndef IP_MULTICAST_ALL
constexpr int IP_MULTICAST_ALL = 49;
#endif

sockaddr_in SockAddr(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

bool SetInt(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

std::vector<Ipv4Address> LocalIpv4Addresses() {
  std::vector<Ipv4Address> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // The list also holds entries without an address and those of other families, such as IPv6.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    Ipv4Address a;
    a.name = i->ifa_name ? i->ifa_name : "";
    a.index = i->ifa_name ? ::if_nametoindex(i->ifa_name) : 0;
    a.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
      a.mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    a.up = (i->ifa_flags & IFF_UP) != 0;
    a.running = (i->ifa_flags & IFF_RUNNING) != 0;
    a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
    a.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
    a.broadcast = (i->ifa_flags & IFF_BROADCAST) != 0;
    out.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return out;
}

std::string Ipv4Text(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

bool ParseIpv4(const std::string& text, uint32_t* address) {
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t digits = 0;
    uint32_t part = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      part = part * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || part > 255) return false;
    value = value << 8 | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  if (address) *address = value;
  return true;
}

// ---------------------------------------------------------------- Waker

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
  if (fd_ >= 0) ::close(fd_);
}

void Waker::Wake() {
  const uint64_t one = 1;
  // The write adds to a counter that keeps the descriptor readable. It fails without blocking only
  // when the counter is full, and then the descriptor is readable already, so the result can be
  // ignored.
  if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

void Waker::Reset() {
  uint64_t count = 0;
  // One read takes the whole count to zero, so a single Reset undoes many Wakes. With nothing to
  // read it returns at once.
  if (fd_ >= 0) (void)!::read(fd_, &count, sizeof count);
}

// Polls with no timeout and reads nothing, so asking does not use up the wake-up.
bool Waker::Woken() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// ---------------------------------------------------------------- LocalNetworks

bool LocalNetworks::Match(uint32_t sender, unsigned ifindex) const {
  return std::any_of(networks_.begin(), networks_.end(), [&](const Network& n) {
    return (ifindex == 0 || n.ifindex == ifindex) && (sender & n.mask) == (n.address & n.mask);
  });
}

void LocalNetworks::Read(Clock::time_point now) {
  readAt_ = now;
  read_ = true;
  // A list given through Set is kept; only its reading time moves on.
  if (fixed_) return;
  networks_.clear();
  for (const Ipv4Address& a : LocalIpv4Addresses())
    if (a.up && a.address != 0) networks_.push_back({a.address, a.loopback ? 0xFF000000u : a.mask, a.index});
}

void LocalNetworks::Set(std::vector<Network> networks, Clock::time_point now) {
  networks_ = std::move(networks);
  fixed_ = true;
  readAt_ = now;
  read_ = true;
}

bool LocalNetworks::Contains(uint32_t sender, Clock::time_point now, unsigned ifindex) {
  using std::chrono::seconds;
  if (!read_ || now - readAt_ >= seconds(10)) Read(now);
  if (Match(sender, ifindex)) return true;
  // Only a miss gets this far. If the list was read less than a second ago, even by the line
  // above, the miss stands; otherwise one new reading decides.
  if (now - readAt_ < seconds(1)) return false;
  Read(now);
  return Match(sender, ifindex);
}

// ---------------------------------------------------------------- UdpSocket

UdpSocket::~UdpSocket() { Close(); }

// Closes any socket held before. The new descriptor reaches fd_ only after bind succeeds, so a
// failed Open leaves the object closed.
bool UdpSocket::Open(const Options& o, int* err) {
  Close();
  auto fail = [&](int fd) {
    // errno is saved before close, which may overwrite it.
    if (err) *err = errno;
    if (fd >= 0) ::close(fd);
    return false;
  };
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(-1);
  // The options are set before bind: address reuse is judged at bind time, and datagrams can
  // arrive from then on.
  if (o.reuseAddress && !SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1)) return fail(fd);
  if (o.broadcast && !SetInt(fd, SOL_SOCKET, SO_BROADCAST, 1)) return fail(fd);
  if (o.packetInfo && !SetInt(fd, IPPROTO_IP, IP_PKTINFO, 1)) return fail(fd);
  // Older kernels lack the option; they then behave as before it existed.
  if (o.ownGroupsOnly) SetInt(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0);
  if (o.receiveBuffer > 0) SetInt(fd, SOL_SOCKET, SO_RCVBUF, o.receiveBuffer);   // a smaller one still works
  const sockaddr_in sa = SockAddr(o.bindAddress, o.port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return fail(fd);
  fd_ = fd;
  packetInfo_ = o.packetInfo;
  return true;
}

void UdpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool UdpSocket::JoinGroup(uint32_t group, unsigned ifindex) {
  ip_mreqn m{};
  m.imr_multiaddr.s_addr = htonl(group);
  m.imr_ifindex = static_cast<int>(ifindex);
  // EADDRINUSE means the socket is already a member on this interface, so joining twice succeeds.
  return ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0 || errno == EADDRINUSE;
}

bool UdpSocket::SetMulticastInterface(unsigned ifindex, uint32_t source) {
  ip_mreqn m{};
  m.imr_address.s_addr = htonl(source);
  m.imr_ifindex = static_cast<int>(ifindex);
  return ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &m, sizeof m) == 0;
}

bool UdpSocket::SetMulticastTtl(int ttl) { return SetInt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, ttl); }

bool UdpSocket::SendTo(uint32_t address, uint16_t port, const void* data, size_t size, unsigned ifindex,
                       uint32_t source) {
  if (fd_ < 0) return false;
  sockaddr_in to = SockAddr(address, port);
  iovec iov{const_cast<void*>(data), size};
  msghdr m{};
  m.msg_name = &to;
  m.msg_namelen = sizeof to;
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  // Aligned for cmsghdr because the header is written in place; zeroed so that the padding is
  // defined.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  // Without either value no control data is attached, and the kernel's routing picks interface and
  // source.
  if (ifindex != 0 || source != 0) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(ifindex);
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

UdpSocket::Ready UdpSocket::Wait(int timeoutMs, const Waker* waker) {
  if (fd_ < 0) return Ready::kError;
  pollfd p[2] = {{fd_, POLLIN, 0}, {waker ? waker->fd() : -1, POLLIN, 0}};
  // With no waker, or one whose eventfd could not be made, only the socket is polled.
  const nfds_t n = waker && waker->fd() >= 0 ? 2 : 1;
  int r;
  do {
    r = ::poll(p, n, timeoutMs < 0 ? -1 : timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Ready::kError;
  // The waker is checked before the socket, so a steady flow of datagrams cannot delay a stop. A
  // datagram waiting at the same time stays queued for a later Wait.
  if (n == 2 && (p[1].revents & POLLIN)) return Ready::kWoken;
  if (r == 0) return Ready::kTimeout;
  if (p[0].revents & POLLIN) return Ready::kDatagram;
  // The socket reported an event such as POLLERR without anything to read.
  return Ready::kError;
}

// An empty datagram is a success with size 0. When it returns false, *info is left as it was.
bool UdpSocket::Receive(uint8_t* buffer, size_t capacity, Datagram* info) {
  if (fd_ < 0) return false;
  sockaddr_in from{};
  iovec iov{buffer, capacity};
  msghdr m{};
  m.msg_name = &from;
  m.msg_namelen = sizeof from;
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (packetInfo_) {
    m.msg_control = control;
    m.msg_controllen = sizeof control;
  }
  ssize_t got;
  do {
    got = ::recvmsg(fd_, &m, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  Datagram d;
  d.sender = ntohl(from.sin_addr.s_addr);
  d.senderPort = ntohs(from.sin_port);
  d.size = static_cast<size_t>(got);
  // The kernel drops what did not fit: a 1500-byte datagram read into 1000 bytes gives size 1000
  // with truncated set, and the next call starts on the next datagram.
  d.truncated = (m.msg_flags & MSG_TRUNC) != 0;
  for (cmsghdr* c = packetInfo_ ? CMSG_FIRSTHDR(&m) : nullptr; c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
    in_pktinfo pi;
    // Copied out rather than read through a cast pointer, as CMSG_DATA need not be aligned for the
    // struct.
    std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
    d.ifindex = static_cast<unsigned>(pi.ipi_ifindex);
    d.destination = ntohl(pi.ipi_addr.s_addr);
  }
  if (info) *info = d;
  return true;
}

}  // namespace net
