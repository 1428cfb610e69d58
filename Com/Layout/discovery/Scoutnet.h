// CScoutnet, the discovery component: IScoutnet (common/discovery/IScoutnet.h) over three
// searches that run at once and post what they find to the client's thread.
//
// Threads: the WS-Discovery listener and the follow-up (from Start to Stop), one WS-Discovery
// probe pass and one vendor probe pass per Probe (while none is running), and the SSDP
// watch's thread. Each blocks only in a wait on its socket that its stop wake-up cuts short,
// so Stop joins them at once. They share their stop flags, the list of what this pass
// reported and the findings waiting for their follow-up.
//
// A WS-Discovery device is reported once per pass (a pass begins at Start and at every
// Probe): a message repeated by SOAP over UDP, a Hello that also answers the probe, and the
// same answer on two interfaces are one report; a device whose announcement changed is
// reported again; a Bye is reported and lets the device be reported anew. A device that
// answers the probe after it announced itself is reported again as a match. Each report is
// followed up by a Resolve of its endpoint (FollowUps.h), whose answer or silence is
// reported too.
//
// What is read is bounded before it is parsed: datagrams from senders on no network of the
// interface they came by are dropped (announcements, matches and the maker's replies alike),
// and each sender gets a fair share of what is read (SenderGate.h), announcements and the
// answers to our own probe each their own: a flood from many addresses loses its own
// messages and never a camera's.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/discovery/FollowUps.h"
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
  // The Resolves that follow findings up, and what their answers may take.
  wsd::FollowUps::Limits followUps;
  wsd::SenderGate::Rates resolveAnswers{.perSecond = 20, .burst = 50, .allPerSecond = 500, .allBurst = 1000};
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
  // Findings waiting for the answer to their Resolve.
  size_t FollowUpsWaiting() { return followUps_ ? followUps_->Waiting() : 0; }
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
  // Reports a device unless it was this pass already, and follows it up.
  void PostWsdDevice(const wsd::FollowUps::Finding& found, bool answered);
  void PostWsdRecord(uint32_t kind, const wsd::FollowUps::Finding& found);
  void PostWsdBye(const std::string& address);
  void PostWsdUnresolved(const std::vector<wsd::FollowUps::Finding>& findings);
  void PostSsdp(uint32_t change, const ssdp::DeviceDescription& device);

  // Handles one WS-Discovery datagram (listener and probe); `ours` are the MessageIDs of
  // our own probes a match may relate to (null: the listener, which takes no matches).
  void HandleWsd(const uint8_t* data, size_t size, const net::Datagram& from, const std::set<std::string>* ours);
  // The first time a MessageID comes; false for a repeat.
  bool FirstMessage(const std::string& id);
  // Whether the device's announcement is new in this pass (or it answers the probe now
  // after it had only announced itself).
  bool FirstReport(const std::string& address, const std::string& content, bool answered);
  // A look at a datagram before it is parsed: from the network of the interface it came by,
  // within the sender's share. Each thread with its own gate and networks.
  static bool Take(const net::Datagram& d, net::LocalNetworks& networks, wsd::SenderGate& gate,
                   wsd::TracedOnce& told);

  void Listen();
  void FollowUp();
  void ProbeWsd();
  void ProbeVendor();
  void ProbeVendorAddress(const net::Ipv4Address& a);

  std::recursive_mutex lock_;   // Start, Probe and Stop
  bool started_ = false;
  std::atomic<uint32_t> threadId_{0};
  std::atomic<UINT> messageId_{0};
  ScoutnetOptions options_;

  Worker listener_;
  Worker resolver_;   // the follow-up
  Worker wsdProbe_;
  Worker vendor_;
  std::unique_ptr<SsdpWatch> ssdp_;
  net::UdpSocket listenSocket_;   // the listener's; Probe joins new interfaces to it
  net::UdpSocket resolveSocket_;  // the follow-up's: Resolves out, their answers in
  uint16_t resolvePort_ = 0;
  std::set<uint32_t> ownAddresses_;   // this computer's, as Start found them
  std::unique_ptr<wsd::FollowUps> followUps_;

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
  net::LocalNetworks localNetworks_;
  wsd::TracedOnce offNetworkTold_;
};
