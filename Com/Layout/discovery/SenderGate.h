// What the discovery takes in from the network before it reads a datagram: so many a second
// from one sender and from all together (token buckets), and, for announcements, only
// senders on the network of one of this computer's interfaces. Anyone on the link may send
// thousands of announcements a second; without a bound they would drown the answers of the
// real cameras and fill the found list.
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
    double allPerSecond = 100; // every sender's together
    double allBurst = 300;
  };
  // The most senders remembered; beyond, the one heard from longest ago is forgotten.
  static constexpr size_t kMaxSenders = 1024;

  explicit SenderGate(Rates rates);
  // Whether a datagram from `sender` arriving `now` is taken. The first refusal of a sender
  // (and of the overall rate) is traced, and the next only after it was calm for a while.
  bool Admit(uint32_t sender, Clock::time_point now);
  size_t Senders() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;  // when tokens was last brought up to date
    bool told = false;
  };
  // Adds what the time since b.at earned, up to `burst`.
  static void Fill(Bucket& b, double perSecond, double burst, Clock::time_point now);
  void ForgetOldest();

  const Rates rates_;
  Bucket all_;
  std::map<uint32_t, Bucket> buckets_;
};

// The IPv4 networks of this computer's interfaces, read again when asked about a sender on
// none of them and the last reading is older than a second (a new interface is found at
// once, a flood from elsewhere costs one reading a second), and in any case every ten.
class LocalNetworks {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether `sender` is on the network of an interface that is up (loopback included).
  bool Contains(uint32_t sender, Clock::time_point now);
  // Tests: the networks as (address, mask) pairs instead of the system's list.
  void Set(std::vector<std::pair<uint32_t, uint32_t>> networks, Clock::time_point now);

 private:
  bool Match(uint32_t sender) const;
  void Read(Clock::time_point now);

  std::vector<std::pair<uint32_t, uint32_t>> networks_;
  Clock::time_point readAt_{};
  bool read_ = false;
  bool fixed_ = false;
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
