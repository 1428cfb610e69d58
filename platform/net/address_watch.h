// Watches the machine's IPv4 addresses and calls back when they change (an address
// added to or removed from an interface), over a netlink route socket. The stand-in
// for the address-change notification of the IP helper.
//
//   net::AddressChangeWatch watch;
//   watch.Start([] { ... on the watch's own thread ... });   // false when netlink is refused
//   ...
//   watch.Stop();                                             // joins the thread
//
// A burst of changes (an interface brought up with its address, a DHCP renewal)
// is told once: after a change the watch waits until the netlink socket has been
// quiet for the settle time, then calls once.
#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace net {

class AddressChangeWatch {
 public:
  static constexpr int kDefaultSettleMs = 150;

  AddressChangeWatch() = default;
  ~AddressChangeWatch();
  AddressChangeWatch(const AddressChangeWatch&) = delete;
  AddressChangeWatch& operator=(const AddressChangeWatch&) = delete;

  // Opens the socket in the calling thread's network namespace and starts the
  // thread; false (errno kept) when the socket cannot be made or bound.
  bool Start(std::function<void()> on_change, int settle_ms = kDefaultSettleMs);
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // Changes told so far.
  int Count() const { return count_.load(); }

 private:
  void Run();

  int fd_ = -1;
  int wake_ = -1;
  int settle_ms_ = kDefaultSettleMs;
  std::function<void()> on_change_;
  std::atomic<int> count_{0};
  std::thread thread_;
};

}  // namespace net
