#include "Com/Layout/discovery/SenderGate.h"

#include <algorithm>

#include "platform/net/udp.h"
#include "platform/win/trace.h"

namespace wsd {

SenderGate::SenderGate(Rates rates) : rates_(rates), all_{rates.allBurst, Clock::time_point{}} {}

void SenderGate::Fill(Bucket& b, double perSecond, double burst, Clock::time_point now) {
  if (now > b.at) {
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    b.tokens = std::min(burst, b.tokens + seconds * perSecond);
    b.at = now;
  }
}

void SenderGate::ForgetOldest() {
  auto oldest = buckets_.begin();
  for (auto it = buckets_.begin(); it != buckets_.end(); ++it)
    if (it->second.at < oldest->second.at) oldest = it;
  if (oldest != buckets_.end()) buckets_.erase(oldest);
}

bool SenderGate::Admit(uint32_t sender, Clock::time_point now) {
  auto it = buckets_.find(sender);
  if (it == buckets_.end()) {
    if (buckets_.size() >= kMaxSenders) ForgetOldest();
    it = buckets_.emplace(sender, Bucket{rates_.burst, now}).first;
  }
  Bucket& own = it->second;
  Fill(own, rates_.perSecond, rates_.burst, now);
  if (all_.at == Clock::time_point{}) all_.at = now;
  Fill(all_, rates_.allPerSecond, rates_.allBurst, now);
  // A sender is named again only once it has been calm long enough to fill its bucket.
  if (own.tokens >= rates_.burst) own.told = false;
  if (all_.tokens >= rates_.allBurst) all_.told = false;
  if (own.tokens < 1) {
    if (!own.told)
      TRELO_TRACE(trace::kWarn, "%s sends more than %.0f discovery messages a second; the rest is dropped",
                  net::Ipv4Text(sender).c_str(), rates_.perSecond);
    own.told = true;
    return false;
  }
  if (all_.tokens < 1) {
    if (!all_.told)
      TRELO_TRACE(trace::kWarn, "more than %.0f discovery messages a second arrive; the rest is dropped",
                  rates_.allPerSecond);
    all_.told = true;
    return false;
  }
  own.tokens -= 1;
  all_.tokens -= 1;
  return true;
}

bool LocalNetworks::Match(uint32_t sender) const {
  return std::any_of(networks_.begin(), networks_.end(),
                     [&](const auto& n) { return (sender & n.second) == (n.first & n.second); });
}

void LocalNetworks::Read(Clock::time_point now) {
  readAt_ = now;
  read_ = true;
  if (fixed_) return;
  networks_.clear();
  for (const net::Ipv4Address& a : net::LocalIpv4Addresses())
    if (a.up && a.address != 0) networks_.emplace_back(a.address, a.loopback ? 0xFF000000u : a.mask);
}

void LocalNetworks::Set(std::vector<std::pair<uint32_t, uint32_t>> networks, Clock::time_point now) {
  networks_ = std::move(networks);
  fixed_ = true;
  readAt_ = now;
  read_ = true;
}

bool LocalNetworks::Contains(uint32_t sender, Clock::time_point now) {
  using std::chrono::seconds;
  if (!read_ || now - readAt_ >= seconds(10)) Read(now);
  if (Match(sender)) return true;
  if (now - readAt_ < seconds(1)) return false;
  Read(now);
  return Match(sender);
}

bool TracedOnce::First(uint32_t address) {
  if (!set_.insert(address).second) return false;
  order_.push_back(address);
  if (order_.size() > kMax) {
    set_.erase(order_.front());
    order_.erase(order_.begin());
  }
  return true;
}

}  // namespace wsd
