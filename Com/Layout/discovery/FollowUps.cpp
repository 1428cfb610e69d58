/*
 * Keeps a bounded list of findings that wait for the answer to their Resolve, and decides what is
 * sent, repeated, confirmed or given up. Add appends an entry, Due gives it a message id and a
 * start time, and Answer or Expired takes it out. The list owns the entries; two maps hold
 * iterators into it, by message id and by endpoint, and a third counts entries per sender. The
 * public methods hold the lock for their whole run and Erase relies on its caller holding it, so
 * list and maps change together.
 */
#include "Com/Layout/discovery/FollowUps.h"

#include <algorithm>

#include "Com/Layout/discovery/WsdMessage.h"

namespace wsd {

namespace {
int64_t Ms(FollowUps::Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
}  // namespace

void FollowUps::Erase(Entries::iterator it) {
  auto s = perSender_.find(it->finding.sender);
  if (s != perSender_.end() && --s->second == 0) perSender_.erase(s);
  if (!it->messageId.empty()) byMessage_.erase(it->messageId);
  byEndpoint_.erase(it->finding.address);
  // Last, because the lines above still read the strings held in the entry.
  entries_.erase(it);
}

void FollowUps::Add(Finding finding, std::vector<Finding>* dropped) {
  std::lock_guard<std::mutex> hold(lock_);
  if (byEndpoint_.count(finding.address)) return;
  const auto own = perSender_.find(finding.sender);
  const size_t ours = own == perSender_.end() ? 0 : own->second;
  if (ours >= limits_.perSender) {
    if (dropped) dropped->push_back(std::move(finding));
    return;
  }
  if (entries_.size() >= limits_.total) {
    // A sender holding the most places gives up its oldest (of those senders, the oldest place
    // goes, whatever the address); a sender new here always gets one.
    size_t mostCount = 0;
    for (const auto& [sender, count] : perSender_) mostCount = std::max(mostCount, count);
    // Taking a place must even things out: with ours 1 and mostCount 2 a swap would only turn 1
    // and 2 into 2 and 1, so the newcomer is dropped; with mostCount 3 both end at 2.
    if (mostCount <= ours + 1 && ours > 0) {
      if (dropped) dropped->push_back(std::move(finding));
      return;
    }
    const auto oldest = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return perSender_.at(e.finding.sender) == mostCount; });
    if (oldest != entries_.end()) {
      if (dropped) dropped->push_back(oldest->finding);
      Erase(oldest);
    }
  }
  ++perSender_[finding.sender];
  entries_.push_back(Entry{std::move(finding), {}, {}, false});
  byEndpoint_[entries_.back().finding.address] = std::prev(entries_.end());
}

std::vector<FollowUps::Send> FollowUps::Due(Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Send> out;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    Entry& e = *it;
    if (e.messageId.empty()) {
      e.messageId = NewMessageId();
      e.askedAt = now;
      byMessage_[e.messageId] = it;
    } else if (e.repeated || Ms(now - e.askedAt) < limits_.repeatMs) {
      continue;
    } else {
      e.repeated = true;   // the same message again: the device answers it once
    }
    out.push_back({e.messageId, e.finding.address, e.finding.ifindex});
  }
  return out;
}

bool FollowUps::Answer(const std::string& relatesTo, uint32_t sender, const std::string& address,
                       Finding* confirmed) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto m = byMessage_.find(relatesTo);
  if (m == byMessage_.end()) return false;
  const Entries::iterator it = m->second;
  if (it->finding.sender != sender || it->finding.address != address) return false;
  if (confirmed) *confirmed = it->finding;
  Erase(it);
  return true;
}

std::vector<FollowUps::Finding> FollowUps::Expired(Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Finding> out;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Taken first, since Erase invalidates the iterator.
    const auto next = std::next(it);
    if (!it->messageId.empty() && Ms(now - it->askedAt) >= limits_.waitMs) {
      out.push_back(it->finding);
      Erase(it);
    }
    it = next;
  }
  return out;
}

int FollowUps::NextDueMs(Clock::time_point now) {
  std::lock_guard<std::mutex> hold(lock_);
  int64_t soonest = -1;
  for (const Entry& e : entries_) {
    // An unasked finding is due at once. With the default limits, one asked 250 ms ago is due in
    // 350 ms for its repeat, and a repeated one asked 700 ms ago is due in 1300 ms to be given up.
    int64_t due = 0;
    if (!e.messageId.empty()) {
      const int64_t since = Ms(now - e.askedAt);
      due = e.repeated ? limits_.waitMs - since : limits_.repeatMs - since;
    }
    due = std::max<int64_t>(due, 0);
    if (soonest < 0 || due < soonest) soonest = due;
  }
  return static_cast<int>(soonest);
}

size_t FollowUps::Waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

void FollowUps::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.clear();
  perSender_.clear();
  byMessage_.clear();
  byEndpoint_.clear();
}

}  // namespace wsd
