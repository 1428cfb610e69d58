// The follow-up of each WS-Discovery finding: a Resolve of its endpoint, sent to the group on
// the link it came by, which the device itself answers (a ResolveMatches from its own host).
// Anyone on the link may announce thousands of made-up devices, or answer a probe with them;
// none of those answers its Resolve, so a finding that did is a device, and one that did not
// need not keep a place in the client's list that a camera needs.
//
//   wsd::FollowUps follow({});
//   follow.Add(finding, &dropped);               // any thread; dropped: what gave up its place
//   for (const auto& s : follow.Due(now)) send(BuildResolve(s.messageId, s.endpoint), s.ifindex);
//   follow.Answer(relatesTo, sender, address, &confirmed);
//   for (const auto& f : follow.Expired(now)) ... not answered ...
//
// What waits is bounded, and shared fairly: a sender has a few findings waiting at most (a
// further one is given up at once: an address over its share loses only its own), and when
// all places are taken the sender holding the most gives up its oldest. Locked: findings
// come from the listener and the probe, the rest from the thread that sends and reads.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace wsd {

class FollowUps {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    size_t total = 128;      // findings waiting for their answer
    size_t perSender = 4;    // of one sender
    int waitMs = 2000;       // from the first Resolve to giving up
    int repeatMs = 600;      // a second Resolve (SOAP over UDP may lose one)
  };
  // What was reported of a device, and where from.
  struct Finding {
    std::string address;   // the endpoint reference Address
    std::string types, scopes, xaddrs;
    uint32_t sender = 0;
    unsigned ifindex = 0;  // the interface it came in by
  };
  struct Send {
    std::string messageId;
    std::string endpoint;
    unsigned ifindex;
  };

  explicit FollowUps(Limits limits) : limits_(limits) {}
  // Queues a finding (a second one of an endpoint already waiting is not). Whatever gave up
  // its place for it, or the finding itself when its sender has its share waiting already,
  // is appended to *dropped.
  void Add(Finding finding, std::vector<Finding>* dropped);
  // The Resolves to send now: for findings not yet asked, and the repeat of those asked
  // repeatMs ago. Each gets its message id here.
  std::vector<Send> Due(Clock::time_point now);
  // A ResolveMatches relating to `relatesTo`: true, with the finding (no longer waiting),
  // when it answers one of ours from the finding's own host and names its endpoint.
  bool Answer(const std::string& relatesTo, uint32_t sender, const std::string& address, Finding* confirmed);
  // The findings whose wait ended unanswered (no longer waiting).
  std::vector<Finding> Expired(Clock::time_point now);
  // Milliseconds until the next Resolve or give-up is due; -1 when nothing waits.
  int NextDueMs(Clock::time_point now);
  size_t Waiting();
  void Clear();

 private:
  struct Entry {
    Finding finding;
    std::string messageId;           // empty until asked
    Clock::time_point askedAt{};
    bool repeated = false;
  };
  using Entries = std::list<Entry>;   // in arrival order
  void Erase(Entries::iterator it);

  const Limits limits_;
  std::mutex lock_;
  Entries entries_;
  std::map<uint32_t, size_t> perSender_;
  std::map<std::string, Entries::iterator> byMessage_;
  std::map<std::string, Entries::iterator> byEndpoint_;
};

}  // namespace wsd
