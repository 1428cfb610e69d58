// Other processes: named local endpoints, the single-instance lock, and child
// programs started with an argument vector.
//
//   ipc::Listener l;                     // another process posts to "Corvane Trelo"
//   l.Start("Corvane Trelo", [](const ipc::Message& m) { ... });   // runs on the listener's thread
//   ipc::Post("Corvane Trelo", 0x8001, 1, 2, "payload");             // false when nobody listens
//
//   ipc::InstanceLock lock;              // one instance per user
//   if (!lock.Acquire("trelo")) { ipc::Post(...); return 0; }
//
//   pid_t pid; ipc::Spawn({"/path/prog", "{\"json\":1}"}, /*nice*/ 5, &pid);
//   ipc::Stop(pid, 2000);                // SIGTERM, then SIGKILL after 2 s; reaps it
//
// Endpoints are Unix datagram sockets in $XDG_RUNTIME_DIR/Corvane (else
// /tmp/corvane-<uid>), mode 0700, named after a window title.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ipc {

struct Message {
  uint64_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  std::string payload;
  pid_t sender = 0;  // the posting process, from the kernel's credentials
};

// The folder holding endpoints and locks; created on first use.
std::string RuntimeFolder();
// The socket path for a title: characters other than letters, digits, '-', '_' and '.'
// become '_', so a title never leaves the folder.
std::string EndpointPath(const std::string& title);

// Largest payload one post carries.
inline constexpr size_t kMaxPayload = 60 * 1024;

class Listener {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();
  // Binds the endpoint (replacing a stale socket file nobody serves) and delivers
  // each message, in order, on the listener's own thread. False when another
  // live process already listens under that title.
  bool Start(const std::string& title, std::function<void(const Message&)> handler);
  void Stop();
  bool Listening() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string path_;
  std::thread thread_;
};

// Posts one message to a title; false when no process listens or the payload is too big.
bool Post(const std::string& title, uint64_t message, uint64_t wparam, int64_t lparam,
          const std::string& payload = {});

// One holder per name and user at a time; released when the object or the process goes.
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();
  // False when another process holds it.
  bool Acquire(const std::string& name);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Starts a program with an argument vector (argv[0] is the program's path), never
// through a shell. The child gets `nice_value` added to its niceness.
bool Spawn(const std::vector<std::string>& argv, int nice_value, pid_t* pid, std::string* error = nullptr);
// True while the process exists (and is not a zombie of ours).
bool IsRunning(pid_t pid);
// Waits up to `timeout_ms` for the child to end; its exit status in *status.
bool WaitExit(pid_t pid, int timeout_ms, int* status = nullptr);
// SIGTERM, then SIGKILL when it has not ended after `grace_ms`; reaps a child of ours.
bool Stop(pid_t pid, int grace_ms);

}  // namespace ipc
