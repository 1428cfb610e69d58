// What the discovery takes in from the network before it reads a datagram: each sender a
// fair share of what is read (token buckets); and (net::LocalNetworks) only senders on the
// network of the interface a datagram came in by. Anyone on the link may send thousands of messages a
// second from many addresses; a cap over all of them together would drop a quiet camera's
// one Hello with the flood, so the whole rate is split among the senders heard lately
// instead: a sender over its share loses only its own messages, and one that sends little
// (a camera announcing itself) always has its message taken.
//
//   wsd::SenderGate gate({.perSecond = 5, .burst = 20, .allPerSecond = 100, .allBurst = 300});
//   if (!gate.Admit(sender, Clock::now())) return;   // dropped, traced once per sender
//
// Not locked: each gate belongs to the one thread that reads its socket.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace wsd {

class SenderGate {
 public:
  using Clock = std::chrono::steady_clock;
  struct Rates {
    double perSecond = 5;      // one sender's datagrams a second, over time
    double burst = 20;         // and at once
    double allPerSecond = 100; // every sender's together, shared out evenly among those heard lately
    double allBurst = 300;
  };
  // The most senders remembered; beyond, the one heard from longest ago is forgotten.
  static constexpr size_t kMaxSenders = 1024;
  // A sender counts towards the split for this long after its last datagram.
  static constexpr std::chrono::seconds kHeardLately{5};

  explicit SenderGate(Rates rates);
  // Whether a datagram from `sender` arriving `now` is taken. The first refusal of a sender
  // is traced, and the next only after it was calm for a while.
  bool Admit(uint32_t sender, Clock::time_point now);
  size_t Senders() const { return buckets_.size(); }
  // The senders heard lately, among whom the whole rate is shared (as last counted).
  size_t Sharing() const { return sharing_; }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;     // when tokens was last brought up to date
    Clock::time_point heard;  // its last datagram
    bool told = false;
  };
  // Counts the senders heard lately again (at most every so often: the flood pays for it once).
  void Recount(Clock::time_point now);
  void ForgetOldest();
  double SharePerSecond() const;
  double ShareBurst() const;

  const Rates rates_;
  std::map<uint32_t, Bucket> buckets_;
  size_t sharing_ = 0;
  Clock::time_point countedAt_{};
};

// Addresses already named in a trace, so each is named once (bounded: the oldest go).
class TracedOnce {
 public:
  // true the first time (since it was forgotten) for this address.
  bool First(uint32_t address);

 private:
  static constexpr size_t kMax = 256;
  std::set<uint32_t> set_;
  std::vector<uint32_t> order_;
};

}  // namespace wsd
