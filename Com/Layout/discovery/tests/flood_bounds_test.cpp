// What the discovery takes in under a flood, without a network: each sender's share of what
// is read, the networks a sender must be on, and the findings waiting for their follow-up.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Com/Layout/discovery/FollowUps.h"
#include "Com/Layout/discovery/SenderGate.h"
#include "platform/net/udp.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A hundred senders each far over the whole rate, and two quiet ones: every message of the
// quiet ones is taken, the flood together gets about the whole rate, and a sender alone gets
// its own rate.
TEST(SenderGate, EachSenderHasAFairShare) {
  const wsd::SenderGate::Rates rates{.perSecond = 5, .burst = 20, .allPerSecond = 100, .allBurst = 300};
  wsd::SenderGate gate(rates);
  const Clock::time_point t0{};
  std::map<uint32_t, int> taken;
  int quietSent = 0, quietTaken = 0;
  constexpr int kSeconds = 10;
  for (int ms = 0; ms < kSeconds * 1000; ++ms) {
    const Clock::time_point now = t0 + 1s + std::chrono::milliseconds(ms);
    for (uint32_t s = 0; s < 100; ++s) taken[s] += gate.Admit(0x0A000010 + s, now);   // 1,000 a second each
    // One Hello a second from one camera, one after two seconds of silence from another.
    if (ms % 1000 == 500 || ms == 7000) {
      ++quietSent;
      quietTaken += gate.Admit(ms == 7000 ? 0x0A000003 : 0x0A000002, now);
    }
  }
  EXPECT_EQ(quietTaken, quietSent) << "a quiet sender loses nothing to the flood";
  int flood = 0;
  for (const auto& [s, n] : taken) {
    flood += n;
    EXPECT_LE(n, rates.burst + rates.perSecond * kSeconds) << "one sender, at most its own rate";
  }
  EXPECT_LE(flood, rates.allBurst + rates.allPerSecond * kSeconds + 100) << "the flood together";
  EXPECT_GE(flood, rates.allPerSecond * kSeconds / 2) << "the flood is read, not shut out";
  EXPECT_LE(gate.Senders(), wsd::SenderGate::kMaxSenders);

  // Alone, a sender has its own burst and rate.
  wsd::SenderGate alone(rates);
  int burst = 0;
  for (int i = 0; i < 100; ++i) burst += alone.Admit(0x0A000002, t0 + 1s);
  EXPECT_EQ(burst, rates.burst);
  EXPECT_FALSE(alone.Admit(0x0A000002, t0 + 1s + 100ms));
  EXPECT_TRUE(alone.Admit(0x0A000002, t0 + 1s + 250ms)) << "one more after a fifth of a second";
}

TEST(SenderGate, NetworksOfTheInterfaceADatagramCameBy) {
  net::LocalNetworks n;
  const Clock::time_point now{};
  n.Set({{0x0A620101, 0xFFFFFF00, 5}, {0x0A620201, 0xFFFFFF00, 6}, {0x7F000001, 0xFF000000, 1}}, now);
  struct Case {
    const char* what;
    uint32_t sender;
    unsigned ifindex;
    bool taken;
  } cases[] = {
      {"a neighbour on its link", 0x0A620107, 5, true},
      {"another link's network, by this link", 0x0A620207, 5, false},
      {"the same, by its own link", 0x0A620207, 6, true},
      {"on no network of ours", 0x0A4D0005, 5, false},
      {"interface not known: any network", 0x0A620207, 0, true},
      {"interface not known, no network", 0x0A4D0005, 0, false},
      {"this computer itself", 0x7F000001, 1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(n.Contains(c.sender, now, c.ifindex), c.taken) << c.what;
}

wsd::FollowUps::Finding Found(const std::string& address, uint32_t sender) {
  return {address, "dn:NetworkVideoTransmitter", "", "http://10.0.0.1/", sender, 5};
}

std::vector<std::string> Addresses(const std::vector<wsd::FollowUps::Finding>& f) {
  std::vector<std::string> out;
  for (const auto& x : f) out.push_back(x.address);
  return out;
}

// A sender has its share of places waiting; when they are all taken a new sender takes the
// oldest place of the sender holding the most.
TEST(FollowUps, PlacesAreSharedAmongSenders) {
  wsd::FollowUps f({.total = 5, .perSender = 3, .waitMs = 2000, .repeatMs = 600});
  std::vector<wsd::FollowUps::Finding> dropped;
  for (const char* a : {"a1", "a2", "a3", "a4"}) f.Add(Found(a, 1), &dropped);
  EXPECT_EQ(Addresses(dropped), std::vector<std::string>{"a4"}) << "over its share: its own is given up";
  f.Add(Found("a1", 1), &dropped);
  EXPECT_EQ(f.Waiting(), 3u) << "an endpoint waits once";
  for (const char* b : {"b1", "b2"}) f.Add(Found(b, 2), &dropped);
  f.Add(Found("c1", 3), &dropped);   // full: the sender with the most gives its oldest
  EXPECT_EQ(Addresses(dropped), (std::vector<std::string>{"a4", "a1"}));
  f.Add(Found("b3", 2), &dropped);   // full; b holds 2, a holds 2: nobody holds more than b would
  EXPECT_EQ(Addresses(dropped), (std::vector<std::string>{"a4", "a1", "b3"}));
  EXPECT_EQ(f.Waiting(), 5u);

  // Every sender holds one place: the oldest gives way, not the lowest address's.
  wsd::FollowUps ties({.total = 3, .perSender = 3, .waitMs = 2000, .repeatMs = 600});
  dropped.clear();
  ties.Add(Found("high", 9), &dropped);
  ties.Add(Found("low", 1), &dropped);
  ties.Add(Found("middle", 5), &dropped);
  ties.Add(Found("new", 7), &dropped);
  EXPECT_EQ(Addresses(dropped), std::vector<std::string>{"high"});
}

// Each finding is asked twice at most; the answer must come from its sender and name its
// endpoint; what is not answered in time is given up.
TEST(FollowUps, AskedRepeatedAnsweredOrGivenUp) {
  wsd::FollowUps f({.total = 8, .perSender = 4, .waitMs = 2000, .repeatMs = 600});
  const Clock::time_point t0{};
  EXPECT_EQ(f.NextDueMs(t0), -1) << "nothing waits";
  f.Add(Found("urn:uuid:real", 0x0A620102), nullptr);
  f.Add(Found("urn:uuid:fake", 0x0A620103), nullptr);
  EXPECT_EQ(f.NextDueMs(t0), 0);
  const std::vector<wsd::FollowUps::Send> first = f.Due(t0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].messageId, first[1].messageId);
  EXPECT_EQ(first[0].endpoint, "urn:uuid:real");
  EXPECT_EQ(first[0].ifindex, 5u);
  EXPECT_TRUE(f.Due(t0 + 100ms).empty()) << "not again before the repeat";
  EXPECT_EQ(f.NextDueMs(t0 + 100ms), 500);

  wsd::FollowUps::Finding confirmed;
  EXPECT_FALSE(f.Answer(first[0].messageId, 0x0A620103, "urn:uuid:real", &confirmed)) << "another host";
  EXPECT_FALSE(f.Answer(first[0].messageId, 0x0A620102, "urn:uuid:other", &confirmed)) << "another endpoint";
  EXPECT_FALSE(f.Answer("uuid:not-ours", 0x0A620102, "urn:uuid:real", &confirmed));
  ASSERT_TRUE(f.Answer(first[0].messageId, 0x0A620102, "urn:uuid:real", &confirmed));
  EXPECT_EQ(confirmed.address, "urn:uuid:real");
  EXPECT_FALSE(f.Answer(first[0].messageId, 0x0A620102, "urn:uuid:real", &confirmed)) << "answered once";

  const std::vector<wsd::FollowUps::Send> repeat = f.Due(t0 + 600ms);
  ASSERT_EQ(repeat.size(), 1u);
  EXPECT_EQ(repeat[0].messageId, first[1].messageId) << "the same message again";
  EXPECT_TRUE(f.Due(t0 + 1500ms).empty()) << "twice at most";
  EXPECT_TRUE(f.Expired(t0 + 1999ms).empty());
  EXPECT_EQ(Addresses(f.Expired(t0 + 2000ms)), std::vector<std::string>{"urn:uuid:fake"});
  EXPECT_EQ(f.Waiting(), 0u);
}

}  // namespace
