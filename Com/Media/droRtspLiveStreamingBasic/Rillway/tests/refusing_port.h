// A loopback TCP port that refuses connections for as long as this object lives:
// bound but never listening, so no server another test starts meanwhile can take it
// (a port closed again at once may be handed to the next test's server).
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Tests that depend on who answers on the source's fixed alternate port (5540) take
// turns across test programs: held while this object lives.
class AlternatePortTurn {
 public:
  AlternatePortTurn() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/trelo-test-port-5540.lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~AlternatePortTurn() {
    if (fd_ >= 0) close(fd_);
  }
  AlternatePortTurn(const AlternatePortTurn&) = delete;
  AlternatePortTurn& operator=(const AlternatePortTurn&) = delete;

 private:
  int fd_ = -1;
};
