// CScoutnet, the discovery component: IScoutnet (common/discovery/IScoutnet.h) over three
// searches that run at once and post what they find to the client's thread.
//
// Threads: the WS-Discovery listener (from Start to Stop), one WS-Discovery probe pass and
// one vendor probe pass per Probe (while none is running), and the SSDP watch's thread.
// Each blocks only in a wait on its socket that its stop wake-up cuts short, so Stop joins
// them at once. They share their stop flags and the list of what this pass reported.
//
// A WS-Discovery device is reported once per pass (a pass begins at Start and at every
// Probe): a message repeated by SOAP over UDP, a Hello that also answers the probe, and the
// same answer on two interfaces are one report; a device whose announcement changed is
// reported again; a Bye is reported and lets the device be reported anew. A device that
// answers the probe after it announced itself is reported again as a match.
//
// What the listener reads is bounded before it is parsed: announcements from senders on no
// network of this computer's are dropped, and so are those beyond a rate per sender and
// overall (SenderGate.h); the probe's matches have bounds of their own, so a flood of
// announcements never holds back an answer.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Com/Layout/discovery/SenderGate.h"
#include "Com/Layout/discovery/SsdpWatch.h"
#include "common/discovery/IScoutnet.h"
#include "platform/com/com_object.h"
#include "platform/net/udp.h"

struct ScoutnetOptions {
  uint16_t wsdPort = 3702;
  uint16_t vendorPort = 10000;
  int wsdQuietMs = 3000;      // a probe pass ends when nothing came for this long
  int wsdPassCapMs = 10000;   // and in any case after this long (a peer that never stops)
  int vendorCapMs = 3000;     // the longest one address's vendor probe waits for replies
  int vendorFirstWaitMs = 50; // the first pause for a reply, from which the pauses grow
  // What the listener takes from the network, and what a probe pass takes.
  wsd::SenderGate::Rates announcements{.perSecond = 5, .burst = 20, .allPerSecond = 100, .allBurst = 300};
  wsd::SenderGate::Rates matches{.perSecond = 20, .burst = 50, .allPerSecond = 2000, .allBurst = 4000};
  bool ssdp = true;
};

class CScoutnet final : public com::Object<CScoutnet, IScoutnet> {
 public:
  CScoutnet() = default;
  ~CScoutnet() override;

  HRESULT Start(uint32_t threadId, UINT messageId) override;
  HRESULT Probe() override;
  void Stop() override;

  // Tests: ports and waits before Start.
  void SetOptions(const ScoutnetOptions& options) { options_ = options; }
  // Whether a probe thread is still running.
  bool WsdProbing() const { return wsdProbe_.running.load(); }
  bool VendorProbing() const { return vendor_.running.load(); }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    net::Waker wake;
    // Starts body on a new thread unless one is running; joins an ended one first.
    bool Launch(std::function<void()> body);
    void Finish();
  };

  // Posts a record to the client; frees it when the post fails. Any thread.
  void Post(uint32_t kind, void* record);
  // answered: a match of our probe (dnWsdMatch), else an announcement (dnWsdDevice).
  void PostWsdDevice(const std::string& address, const std::string& types, const std::string& scopes,
                     const std::string& xaddrs, bool answered);
  void PostWsdBye(const std::string& address);
  void PostSsdp(uint32_t change, const ssdp::DeviceDescription& device);

  // Handles one WS-Discovery datagram (listener and probe); `ours` are the MessageIDs of
  // our own probes a match may relate to (null: the listener, which takes no matches).
  void HandleWsd(const uint8_t* data, size_t size, uint32_t sender, const std::set<std::string>* ours);
  // The first time a MessageID comes; false for a repeat.
  bool FirstMessage(const std::string& id);
  // Whether the device's announcement is new in this pass (or it answers the probe now
  // after it had only announced itself).
  bool FirstReport(const std::string& address, const std::string& content, bool answered);
  // The listener's look at a datagram before it is parsed: from a local network, within the rates.
  bool TakeAnnouncement(uint32_t sender);

  void Listen();
  void ProbeWsd();
  void ProbeVendor();
  void ProbeVendorAddress(const net::Ipv4Address& a);

  std::recursive_mutex lock_;   // Start, Probe and Stop
  bool started_ = false;
  std::atomic<uint32_t> threadId_{0};
  std::atomic<UINT> messageId_{0};
  ScoutnetOptions options_;

  Worker listener_;
  Worker wsdProbe_;
  Worker vendor_;
  std::unique_ptr<SsdpWatch> ssdp_;
  net::UdpSocket listenSocket_;   // the listener's; Probe joins new interfaces to it

  std::mutex seenLock_;
  std::deque<std::string> recentIds_;
  std::set<std::string> recentIdSet_;
  struct Reported {
    std::string content;
    bool answered;
  };
  std::map<std::string, Reported> reported_;   // endpoint Address -> what was reported this pass

  // The listener thread's.
  std::unique_ptr<wsd::SenderGate> announceGate_;
  wsd::LocalNetworks localNetworks_;
  wsd::TracedOnce offNetworkTold_;
};
