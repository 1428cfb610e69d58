#include "appserver/PeerFilter.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace appserver {

namespace {

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return -1;
}

// Calls `visit` with every socket descriptor of this process until it answers true.
void ForEachSocket(const std::function<bool(int)>& visit) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end || fd == own) continue;
    struct stat st;
    if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (visit(int(fd))) break;
  }
  ::closedir(dir);
}

bool IsIpv4(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.ss_family == AF_INET;
}

sock_filter Step(uint16_t code, uint32_t k, uint8_t jt = 0, uint8_t jf = 0) { return sock_filter{code, jt, jf, k}; }

bool AddressText(const sockaddr_storage& a, char* text, size_t size) {
  const void* addr = a.ss_family == AF_INET    ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&a)->sin_addr)
                     : a.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr)
                                               : nullptr;
  return addr && ::inet_ntop(a.ss_family, addr, text, socklen_t(size));
}

}  // namespace

std::vector<int> FindListeningSockets(const std::vector<int>& ports) {
  std::vector<int> found;
  ForEachSocket([&](int fd) {
    int listening = 0;
    socklen_t len = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) return false;
    sockaddr_storage a{};
    len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
    if (std::find(ports.begin(), ports.end(), PortOf(a)) != ports.end()) found.push_back(fd);
    return false;
  });
  return found;
}

int FindConnectedSocket(int localPort, const char* remoteAddress, int remotePort) {
  int found = -1;
  char text[INET6_ADDRSTRLEN];
  ForEachSocket([&](int fd) {
    sockaddr_storage local{}, peer{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || PortOf(local) != localPort) return false;
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || PortOf(peer) != remotePort) return false;
    if (!AddressText(peer, text, sizeof text) || std::strcmp(text, remoteAddress) != 0) return false;
    found = fd;
    return true;
  });
  return found;
}

void ForEachConnection(const std::vector<int>& localPorts,
                       const std::function<void(int fd, const char* address, int port)>& visit) {
  char text[INET6_ADDRSTRLEN];
  ForEachSocket([&](int fd) {
    sockaddr_storage local{}, peer{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
    if (std::find(localPorts.begin(), localPorts.end(), PortOf(local)) == localPorts.end()) return false;
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || !AddressText(peer, text, sizeof text))
      return false;
    visit(fd, text, PortOf(peer));
    return false;
  });
}

bool ShutIfStillConnected(int fd, const char* address, int port) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  char text[INET6_ADDRSTRLEN];
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || PortOf(peer) != port ||
      !AddressText(peer, text, sizeof text) || std::strcmp(text, address) != 0)
    return false;
  return ::shutdown(fd, SHUT_RDWR) == 0;
}

namespace {

// The filter reads the sender's address in the IP header (a TCP socket's filter sees the
// segment from its TCP header on, so the address is reached from the network header).
// Loads are in network order, comparisons with host-order values. `admitted` null:
// everybody but the refused.
bool AttachFilter(int fd, const std::vector<uint32_t>* admitted, const std::vector<uint32_t>& refused) {
  if ((admitted ? admitted->size() : 0) + refused.size() > kMaxAdmittedPeers || !IsIpv4(fd)) return false;
  constexpr uint32_t kSource = uint32_t(SKF_NET_OFF) + 12;
  constexpr uint32_t kPass = 0xFFFFFFFF, kDrop = 0;
  std::vector<sock_filter> prog;
  if (!refused.empty()) {
    prog.push_back(Step(BPF_LD | BPF_W | BPF_ABS, kSource));
    for (uint32_t r : refused) {
      prog.push_back(Step(BPF_JMP | BPF_JEQ | BPF_K, r, 0, 1));
      prog.push_back(Step(BPF_RET | BPF_K, kDrop));
    }
  }
  if (!admitted) {
    prog.push_back(Step(BPF_RET | BPF_K, kPass));
  } else {
    prog.push_back(Step(BPF_LD | BPF_W | BPF_ABS, kSource));
    prog.push_back(Step(BPF_ALU | BPF_AND | BPF_K, 0xFF000000));
    prog.push_back(Step(BPF_JMP | BPF_JEQ | BPF_K, 0x7F000000, 0, 1));
    prog.push_back(Step(BPF_RET | BPF_K, kPass));
    prog.push_back(Step(BPF_LD | BPF_W | BPF_ABS, kSource));
    for (uint32_t peer : *admitted) {
      prog.push_back(Step(BPF_JMP | BPF_JEQ | BPF_K, peer, 0, 1));
      prog.push_back(Step(BPF_RET | BPF_K, kPass));
    }
    prog.push_back(Step(BPF_RET | BPF_K, kDrop));
  }
  sock_fprog f{static_cast<unsigned short>(prog.size()), prog.data()};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &f, sizeof f) == 0;
}

}  // namespace

bool AdmitOnly(int fd, const std::vector<uint32_t>& peers, const std::vector<uint32_t>& refused) {
  return AttachFilter(fd, &peers, refused);
}

bool AdmitAll(int fd, const std::vector<uint32_t>& refused) {
  if (!refused.empty()) return AttachFilter(fd, nullptr, refused);
  return ::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0) == 0 || errno == ENOENT;
}

}  // namespace appserver
