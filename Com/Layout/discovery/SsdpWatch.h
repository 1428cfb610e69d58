// SSDP for the discovery component: the SSDP search of the platform layer on a thread of
// its own (it needs an event loop, and the component's client may have none). Each pass
// reports every root device it sees once: added when new in the pass, changed when its
// description moved, removed when it said goodbye.
//
//   SsdpWatch watch([](uint32_t kind, const ssdp::DeviceDescription& d) { ... on the watch's thread ... });
//   watch.Start();    // the first pass begins
//   watch.Search();   // another pass
//   watch.Stop();     // ends the thread and waits for it (its loop answers at once)
#pragma once
#include <functional>
#include <memory>

#include "platform/net/ssdp.h"

class SsdpWatch {
 public:
  enum Change : uint32_t { kAdded = 4, kChanged = 5, kRemoved = 6 };   // the component's notices
  using Report = std::function<void(uint32_t change, const ssdp::DeviceDescription& device)>;

  explicit SsdpWatch(Report report, ssdp::Options options = {});
  ~SsdpWatch();
  SsdpWatch(const SsdpWatch&) = delete;
  SsdpWatch& operator=(const SsdpWatch&) = delete;

  void Start();
  void Search();
  void Stop();
  bool Running() const { return thread_ != nullptr; }

 private:
  class Thread;
  Report report_;
  ssdp::Options options_;
  std::unique_ptr<Thread> thread_;
};
