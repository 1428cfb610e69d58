/*
 * Decides per sender whether a datagram is taken, by a token bucket whose refill rate and size
 * shrink as more senders are active. Admit drives it all: it refreshes the sender count, finds or
 * makes the bucket, refills it for the time passed and then spends one token or refuses.
 * TracedOnce stands apart and remembers a bounded number of addresses.
 */
#include "Com/Layout/discovery/SenderGate.h"

#include <algorithm>

#include "platform/net/udp.h"
#include "platform/win/trace.h"

namespace wsd {

namespace {
constexpr std::chrono::milliseconds kRecountEvery{250};
}

SenderGate::SenderGate(Rates rates) : rates_(rates) {}

double SenderGate::SharePerSecond() const {
  // With the default rates, 10 senders could have 10 a second each but are held to 5; 50 senders
  // get 100 / 50 = 2.
  return std::min(rates_.perSecond, rates_.allPerSecond / static_cast<double>(std::max<size_t>(sharing_, 1)));
}

// Never below one: a sender's first datagram is always taken.
double SenderGate::ShareBurst() const {
  return std::max(1.0, std::min(rates_.burst, rates_.allBurst / static_cast<double>(std::max<size_t>(sharing_, 1))));
}

void SenderGate::Recount(Clock::time_point now) {
  if (countedAt_ != Clock::time_point{} && now - countedAt_ < kRecountEvery) return;
  countedAt_ = now;
  sharing_ = static_cast<size_t>(std::count_if(buckets_.begin(), buckets_.end(),
                                               [&](const auto& b) { return now - b.second.heard < kHeardLately; }));
}

// A linear scan by last datagram; an empty map leaves oldest at end(), which must not be erased.
void SenderGate::ForgetOldest() {
  auto oldest = buckets_.begin();
  for (auto it = buckets_.begin(); it != buckets_.end(); ++it)
    if (it->second.heard < oldest->second.heard) oldest = it;
  if (oldest != buckets_.end()) buckets_.erase(oldest);
}

bool SenderGate::Admit(uint32_t sender, Clock::time_point now) {
  Recount(now);
  auto it = buckets_.find(sender);
  if (it == buckets_.end()) {
    if (buckets_.size() >= kMaxSenders) ForgetOldest();
    // Counted before ShareBurst, so the newcomer's starting tokens already reflect its own
    // presence.
    ++sharing_;
    it = buckets_.emplace(sender, Bucket{ShareBurst(), now, now}).first;
  }
  Bucket& own = it->second;
  const double perSecond = SharePerSecond(), burst = ShareBurst();
  if (now > own.at) {
    const double seconds = std::chrono::duration<double>(now - own.at).count();
    own.tokens = std::min(burst, own.tokens + seconds * perSecond);
    own.at = now;
  }
  own.tokens = std::min(own.tokens, burst);   // the share shrank since
  // Refused datagrams count as heard too, so a flooding sender stays in the split.
  own.heard = now;
  // A sender is named again only once it has been calm long enough to fill its bucket.
  if (own.tokens >= burst) own.told = false;
  if (own.tokens < 1) {
    if (!own.told)
      TRELO_TRACE(trace::kWarn,
                  "%s sends more than its share of discovery messages (%.1f a second among %zu senders); "
                  "the rest of its messages is dropped",
                  net::Ipv4Text(sender).c_str(), perSecond, sharing_);
    own.told = true;
    return false;
  }
  own.tokens -= 1;
  return true;
}

bool TracedOnce::First(uint32_t address) {
  if (!set_.insert(address).second) return false;
  order_.push_back(address);
  if (order_.size() > kMax) {
    // The set and the list hold the same addresses, so both drop the oldest together.
    set_.erase(order_.front());
    order_.erase(order_.begin());
  }
  return true;
}

}  // namespace wsd
