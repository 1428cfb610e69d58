// The cameras the discovery component (Scoutnet, made by class id) finds by WS-Discovery and
// by the maker's broadcast probe, handed to the camera search's list as found records.
//
//   CScoutnetFeed feed(searchObject, {.found = [](const FoundDeviceRecord& r) { ... },
//                                     .gone = [](const std::u16string& udn) { ... },
//                                     .unanswered = [](const std::u16string& udn) { ... }});
//   if (!feed.Start()) ...          // the component is not installed: nothing is fed
//   feed.Probe();                   // a new pass
//   feed.Stop();
//
// The component posts its records to a thread of the feed's own, which turns each into a
// found record and queues it to the GUI thread (to `context`: dropped when it is gone).
// A WS-Discovery finding comes again once the device answered its follow-up (checkedMs
// set), or its udn comes to `unanswered` when it did not.
// Its SSDP findings are left out: the UPnP search reads the same devices.
#pragma once
#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "Com/Layout/kelGuiLayoutBasic/core/services/DeviceSearch.h"
#include "common/discovery/IScoutnet.h"

class CScoutnetFeed {
 public:
  struct Sink {
    std::function<void(const FoundDeviceRecord& record)> found;   // GUI thread
    std::function<void(const std::u16string& udn)> gone;          // GUI thread
    std::function<void(const std::u16string& udn)> unanswered;    // GUI thread
  };
  static constexpr UINT kMessage = 0x8000 + 0x38;

  CScoutnetFeed(QObject* context, Sink sink);
  ~CScoutnetFeed();
  CScoutnetFeed(const CScoutnetFeed&) = delete;
  CScoutnetFeed& operator=(const CScoutnetFeed&) = delete;

  // GUI thread. false when the component cannot be made or started.
  bool Start();
  void Probe();
  // Stops the component (it returns at once) and the receiving thread.
  void Stop();
  bool Running() const { return static_cast<bool>(scoutnet_); }

  // A device that announced itself: the endpoint address is its unique name, the first
  // transport address its host and port, the name and hardware scopes its name and model.
  // false when no transport address is a plain http address.
  static bool FromWsd(const WsdDeviceRecord& in, FoundDeviceRecord* out);
  // A camera that answered the probe: its MAC address is its unique name; a port outside
  // 1 to 65535 (or none) is 80.
  static bool FromProbe(const QvProbeRecord& in, FoundDeviceRecord* out);

 private:
  void Receive();
  void Deliver(WPARAM kind, LPARAM record);

  QObject* context_;
  Sink sink_;
  ComPtr<IScoutnet> scoutnet_;
  std::thread thread_;
  std::atomic<uint32_t> threadId_{0};
};
