// Helpers for tests against the RTSP test peer: spawning programs, reading their output.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {
class ChildProcess;
class TempDir;
}

namespace rtsptest {

std::string binDir();

// A running trelo-rtsp-peer (a test-support child process); stopped (SIGTERM, then
// SIGKILL) and reaped on destruction. What it writes to its standard error reaches the test's
// then; when it does not start, at once, with why (also why(): ASSERT_TRUE(p.ready()) << p.why()).
class Peer {
public:
  explicit Peer(std::vector<std::string> args);
  ~Peer();
  bool ready() const { return port_ > 0; }
  // Why it did not start (it ended, or said nothing in time) and its standard error; empty once ready.
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  // rtsp://[credentials@]address:port/stream
  std::string url(const std::string& credentials = "") const;
  void kill();  // abrupt end (SIGKILL), as a camera losing power
  // As a camera that restarts, without a new process: down, the port refuses and every session
  // and connection is gone; back, it serves on the same port. True once the peer says so.
  bool goDown();
  bool comeBack();
  pid_t pid() const;

private:
  std::unique_ptr<testsupport::TempDir> dir_;  // its standard error, its temporary files
  std::unique_ptr<testsupport::ChildProcess> child_;
  std::string why_;
  size_t shown_ = 0;  // of its standard error, shown already
  int port_ = 0;
  std::string address_ = "127.0.0.1";  // --address when given
};

// A scripted RTSP server on a loopback address: answers each request with the next scripted
// response ("%CSEQ%" replaced by the request's CSeq, "%PORT%" by its own port), on one connection
// after the other, until the script is used up; records the requests. address: any 127.x.y.z.
class ScriptedServer {
public:
  explicit ScriptedServer(std::vector<std::string> responses, const std::string& address = "127.0.0.1");
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  int port = 0;
  std::string address;
  std::vector<std::string> requests() const;
  int connections() const;

private:
  void serve();
  struct State;
  std::unique_ptr<State> state_;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};
// Runs a program (argument vector, no shell) and collects its output; killed after timeoutS.
RunResult run(const std::vector<std::string>& argv, int timeoutS = 60);

// sox's statistics of a raw 16-bit PCM file (channel 1): the figure after `key`
// ("Rough   frequency", "RMS     amplitude"), -1 when sox did not give it; the whole
// report in *report when asked.
double soxStat(const std::string& rawFile, int rate, int channels, const std::string& key,
               std::string* report = nullptr);
int countOpenFds();
int countThreads();

// Moves the calling thread (and the threads and programs it starts from then on) into a network
// namespace of its own whose loopback loses `permille` of the UDP datagrams at random, as a busy
// network does (an nftables rule; netem is not everywhere); 1000 loses every one, as a firewall
// that drops datagrams does. Needs root: ok() is false otherwise,
// and why() says what was missing. Each call makes a fresh namespace.
class LossyLoopback {
public:
  explicit LossyLoopback(int permille);
  ~LossyLoopback();
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

private:
  std::string why_;
  bool rule_ = false;
};

}  // namespace rtsptest
