// A second process for the endpoint and lock tests.
//   ipc_probe listen TITLE N   prints "ready", then one line per message, exits after N
//   ipc_probe post TITLE MSG W L PAYLOAD
//   ipc_probe lock NAME        prints "acquired" or "held"; holding, waits for stdin to close
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ipc/ipc.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1], name = argv[2];
  if (mode == "listen" && argc == 4) {
    int want = std::atoi(argv[3]), got = 0;
    std::mutex m;
    std::condition_variable cv;
    ipc::Listener l;
    if (!l.Start(name, [&](const ipc::Message& msg) {
          std::lock_guard<std::mutex> g(m);
          std::printf("%llu %llu %lld %s\n", (unsigned long long)msg.message, (unsigned long long)msg.wparam,
                      (long long)msg.lparam, msg.payload.c_str());
          std::fflush(stdout);
          ++got;
          cv.notify_all();
        })) {
      std::puts("busy");
      return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return got >= want; }) ? 0 : 3;
  }
  if (mode == "post" && argc == 7)
    return ipc::Post(name, std::strtoull(argv[3], nullptr, 0), std::strtoull(argv[4], nullptr, 0),
                     std::strtoll(argv[5], nullptr, 0), argv[6])
               ? 0
               : 1;
  if (mode == "lock") {
    ipc::InstanceLock lock;
    bool ok = lock.Acquire(name);
    std::puts(ok ? "acquired" : "held");
    std::fflush(stdout);
    if (ok) {
      char c;
      while (read(0, &c, 1) > 0) {
      }
    }
    return 0;
  }
  return 2;
}
