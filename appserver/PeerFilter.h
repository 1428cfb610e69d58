// Who may open a connection to a server at all, decided by the kernel before the
// connection exists: a packet filter on the server's listening sockets passes the
// handshake of loopback and of the admitted IPv4 addresses and drops every other,
// so a flood of connections from elsewhere holds no worker, no queue place and no
// descriptor of the server.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace appserver {

// The most addresses one filter admits (the kernel's filters are at most 4,096 steps).
inline constexpr size_t kMaxAdmittedPeers = 2000;

// The listening sockets of this process bound to one of `ports` (IPv4 and IPv6).
std::vector<int> FindListeningSockets(const std::vector<int>& ports);

// The socket of this process connected from remoteAddress:remotePort (IPv4 or IPv6 text)
// to localPort, or -1.
int FindConnectedSocket(int localPort, const char* remoteAddress, int remotePort);

// Calls `visit` with every connected socket of this process whose own port is one of
// `localPorts`, with the peer's address (text) and port.
void ForEachConnection(const std::vector<int>& localPorts,
                       const std::function<void(int fd, const char* address, int port)>& visit);
// Shuts both ways the socket `fd` when it is still connected from address:port (its owner
// then reads the end and closes it); false when it is another socket by now.
bool ShutIfStillConnected(int fd, const char* address, int port);

// Admits loopback (127.0.0.0/8) and `peers` (IPv4 addresses in host order) on an IPv4
// listening socket from now on, but none of `refused`, which not even loopback passes;
// connections already open stay. False (and the socket unfiltered) when the lists are
// too long or the kernel refused the filter.
bool AdmitOnly(int listeningSocket, const std::vector<uint32_t>& peers, const std::vector<uint32_t>& refused = {});
// Lets every address connect again, but `refused`.
bool AdmitAll(int listeningSocket, const std::vector<uint32_t>& refused = {});

}  // namespace appserver
