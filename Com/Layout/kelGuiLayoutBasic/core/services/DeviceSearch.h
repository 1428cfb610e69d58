// What the layout core needs of the camera search on the local network: the record
// of a found camera, the listener the search calls, and the search's operations. The
// UPnP search implements IDeviceSearch; until a search is set, the core's default
// finds nothing.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/com/wintypes.h"

class CDeviceDataMgr;
class CkaDevSearchBase;

// A camera a search found, copied by value into the search's list and into the
// camera dialog. Texts are NUL-terminated within their fields and kept to 63
// characters (the description to 127); they come from the network and are untrusted.
struct FoundDeviceRecord {
  int32_t id = 0;                   // given when first listed, from 1 upward per search
  char16_t udn[64] = {};            // the unique device name
  int32_t key = 0;                  // HashUniqueId of udn
  int32_t reserved1 = 0;            // not set by the search, kept on update
  int32_t reserved2 = 0;
  char16_t presentation[128] = {};  // the presentation URL
  char16_t host[128] = {};          // its host
  int32_t port = 0;                 // its port, 80 when it names none
  char16_t friendlyName[128] = {};
  char16_t modelName[128] = {};
  char16_t deviceType[64] = {};
  char16_t manufacturer[64] = {};
  char16_t manufacturerUrl[128] = {};
  char16_t description[128] = {};
  int32_t state = 0;                // 1 seen in the current pass, 2 stale
  const int32_t* markSlot = nullptr;  // the camera's last re-check result, or null
  int32_t known = 0;                // 1 when the device list holds it already
  int32_t source = 0;               // how it was found: kFoundByUpnp, kFoundByWsd, kFoundByProbe
  int64_t answeredMs = 0;           // when it last answered our probe (ms since the epoch), 0: never
  // The discovery component's findings: when the device last answered the follow-up of its
  // finding (a WS-Discovery Resolve; the maker's probe answer is its own), 0 not yet asked or
  // answered, kFollowUpUnanswered when it did not answer.
  int64_t checkedMs = 0;
};
inline constexpr int64_t kFollowUpUnanswered = -1;
inline constexpr int32_t kFoundByUpnp = 0;
inline constexpr int32_t kFoundByWsd = 1;     // WS-Discovery (the discovery component)
inline constexpr int32_t kFoundByProbe = 2;   // the maker's broadcast probe (the discovery component)

// Called by the search on the GUI thread.
struct __kaiListnerDevSearch {
  virtual ~__kaiListnerDevSearch() = default;
  virtual void OnDeviceFound(const FoundDeviceRecord* record) = 0;
  virtual void OnDeviceRemoved(const FoundDeviceRecord*) {}
  virtual void OnDeviceUpdated(const FoundDeviceRecord* record) = 0;
  virtual void OnSearchDone() {}
};

struct IDeviceSearch {
  virtual ~IDeviceSearch() = default;
  // Operation 1: starts searching for the listener (hidden window under parent, the
  // periodic probe). 0 when started.
  virtual int32_t Init(__kaiListnerDevSearch* listener, HWND parent, int32_t a, int32_t b) = 0;
  // Operation 2: stops it.
  virtual void Stop() = 0;
  // Operation 4: the found cameras one by one (first = true restarts), null at the end.
  virtual const FoundDeviceRecord* Walk(bool first) = 0;
  // A new pass, so that a camera switched on since the last one is listed while a window that
  // shows found cameras is open. GUI thread; returns at once and never waits on the network.
  // Calls close together make one pass: the pass begins a moment after the last of them, and
  // the search sends no more often than its own least interval.
  virtual void StartPass() = 0;
  // The list itself, for the camera dialog's "Discovery"; null when there is none.
  virtual CkaDevSearchBase* FoundList() { return nullptr; }
};

// The search that finds nothing.
class CNoDeviceSearch final : public IDeviceSearch {
 public:
  int32_t Init(__kaiListnerDevSearch*, HWND, int32_t, int32_t) override { return 0; }
  void Stop() override {}
  const FoundDeviceRecord* Walk(bool) override { return nullptr; }
  void StartPass() override {}
};

// The search the layout component starts with. The component's module installs the UPnP
// search when it loads; without a factory the component finds nothing. The environment
// variable TRELO_UPNP_SEARCH=off also gives the search that finds nothing: every test the
// build registers runs with it, so no test sends an M-SEARCH off the machine (the tests of
// the search itself run it in a network namespace of their own).
using DeviceSearchFactory = std::unique_ptr<IDeviceSearch> (*)(CDeviceDataMgr& devices);
void SetDeviceSearchFactory(DeviceSearchFactory factory);
std::unique_ptr<IDeviceSearch> MakeDeviceSearch(CDeviceDataMgr& devices);
