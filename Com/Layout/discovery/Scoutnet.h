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
// reported again; a Bye is reported and lets the device be reported anew.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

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
  void PostWsdDevice(const std::string& address, const std::string& types, const std::string& scopes,
                     const std::string& xaddrs);
  void PostWsdBye(const std::string& address);
  void PostSsdp(uint32_t change, const ssdp::DeviceDescription& device);

  // Handles one WS-Discovery datagram (listener and probe); `ours` are the MessageIDs of
  // our own probes a match may relate to (null: the listener, which takes no matches).
  void HandleWsd(const uint8_t* data, size_t size, uint32_t sender, const std::set<std::string>* ours);
  // The first time a MessageID comes; false for a repeat.
  bool FirstMessage(const std::string& id);
  // Whether the device's announcement is new in this pass.
  bool FirstReport(const std::string& address, const std::string& content);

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
  std::map<std::string, std::string> reported_;   // endpoint Address -> what was reported this pass
};
