// The discovery component "Scoutnet": finds cameras on the local network by WS-Discovery
// (a multicast Probe for network video transmitters, and a listener for Hello and Bye),
// by SSDP and by the maker's UDP broadcast probe, and reports every finding to one thread
// of its client as a posted thread message.
//
//   ComPtr<IScoutnet> s;
//   CoCreateInstance(CLSID_Scoutnet, nullptr, CLSCTX_INPROC_SERVER, IID_IScoutnet, (void**)&s);
//   s->Start(GetCurrentThreadId(), kMyMessage);          // this thread has a queue (msgqueue.h)
//   s->Probe();
//   MSG m;                                                // wParam: EScoutnetNotify
//   while (GetMessageW(&m, nullptr, 0, 0) > 0)            // lParam: the record, now the receiver's:
//     if (m.message == kMyMessage) { use(m); FreeScoutnetRecord(m.wParam, m.lParam); }
//   s->Stop();
//
// Every record is allocated with CoTaskMemAlloc and belongs to the receiving thread from the
// moment it was posted; a record whose post failed is freed by the component. Texts in the
// records come from the network: they are untrusted, cut to their fields (at a character
// boundary) and always end with a zero inside their field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/com/com.h"
#include "platform/com/com_object.h"
#include "platform/com/propvariant.h"

// {7DB2925A-1CA9-4513-A844-6C1F5668C6D0}, "Scoutnet.1" (component server "Scoutnet").
inline constexpr CLSID CLSID_Scoutnet = com::MakeGuid("{7DB2925A-1CA9-4513-A844-6C1F5668C6D0}");
inline constexpr IID IID_IScoutnet = com::MakeGuid("{266B1E77-81F0-4930-8BC0-1F2CD409DDE8}");

struct IScoutnet : IUnknown {
  // Any thread; takes the component's lock. Keeps where findings go (a thread id and the
  // message number posted to it), starts the WS-Discovery listener (UDP 3702, shared with
  // other programs) and the SSDP watch (when the process has a Qt application). E_FAIL when
  // already started. Does not wait.
  virtual HRESULT Start(uint32_t threadId, UINT messageId) = 0;
  // Any thread; takes the component's lock. A new search: SSDP again, a WS-Discovery probe
  // pass on every IPv4 interface (unless one is still running) and the maker's broadcast
  // probe (unless one is still running: then nothing new starts). Findings already reported
  // are reported again in the new pass, each once. E_FAIL when not started. Does not wait.
  virtual HRESULT Probe() = 0;
  // Any thread but the receiving one's own record handling; takes the component's lock.
  // Stops every search and joins its threads: they wake at once, so this returns within
  // milliseconds, also while a peer floods the sockets. Records posted before stay queued
  // for the receiver. Nothing when not started.
  virtual void Stop() = 0;

 protected:
  ~IScoutnet() = default;
};
TRELO_IID(IScoutnet, IID_IScoutnet)

// wParam of a posted finding.
enum EScoutnetNotify : uint32_t {
  dnWsdDevice = 1,     // WsdDeviceRecord: a Hello
  dnWsdBye = 2,        // WsdByeRecord
  dnQvProbeReply = 3,  // QvProbeRecord: a camera that answered the maker's probe
  dnSsdpAdd = 4,       // SsdpDeviceRecord
  dnSsdpChange = 5,
  dnSsdpRemove = 6,
  dnWsdMatch = 7,      // WsdDeviceRecord: a match of our probe (the device answered just now)
  // The follow-up of a device reported by 1 or 7: a Resolve of its endpoint, which the device
  // answers from its own host within a few seconds. Anyone on the link may announce made-up
  // devices by the thousand; they never answer.
  dnWsdResolved = 8,   // WsdDeviceRecord: as reported, and the device answered its Resolve
  dnWsdUnresolved = 9, // WsdByeRecord: it did not (or its sender had more findings waiting than its share)
};

// A network video transmitter that announced itself or answered a probe (UTF-8 texts).
struct WsdDeviceRecord {
  char types[256];     // the Types text, as sent
  char address[64];    // the endpoint reference Address ("urn:uuid:...")
  char scopes[256];    // the Scopes text (URIs separated by white space)
  char xaddrs[1024];   // the transport addresses (URLs separated by white space) on the sender's host
};
static_assert(sizeof(WsdDeviceRecord) == 1600);
static_assert(offsetof(WsdDeviceRecord, address) == 256 && offsetof(WsdDeviceRecord, scopes) == 320 &&
              offsetof(WsdDeviceRecord, xaddrs) == 576);

// A device that said goodbye: its endpoint reference Address (UTF-8).
struct WsdByeRecord {
  char address[64];
};
static_assert(sizeof(WsdByeRecord) == 64);

// A camera of our make that answered the broadcast probe (UTF-16 texts).
struct QvProbeRecord {
  char16_t name[256];
  char16_t fwver[16];
  char16_t hwver[16];
  char16_t ipaddr[32];   // the address it answered from
  char16_t macaddr[64];
  char16_t url[256];
  char16_t model[64];
  int32_t httpport;      // 0 when it named none
};
static_assert(sizeof(QvProbeRecord) == 1412);
static_assert(offsetof(QvProbeRecord, fwver) == 512 && offsetof(QvProbeRecord, hwver) == 544 &&
              offsetof(QvProbeRecord, ipaddr) == 576 && offsetof(QvProbeRecord, macaddr) == 640 &&
              offsetof(QvProbeRecord, url) == 768 && offsetof(QvProbeRecord, model) == 1280 &&
              offsetof(QvProbeRecord, httpport) == 1408);

// A UPnP root device seen by SSDP: five values, each empty when the device has none.
struct SsdpDeviceRecord {
  enum : int { kFriendlyName = 0, kCategory = 1, kLocation = 2, kPresentation = 3, kId = 4 };
  // friendly name, device type, the description's address, the presentation address,
  // the unique device name
  PROPVARIANT values[5];
};
static_assert(sizeof(SsdpDeviceRecord) == 80);

// Frees a record the receiver got (the values of an SSDP record too).
inline void FreeScoutnetRecord(WPARAM kind, LPARAM record) {
  void* p = reinterpret_cast<void*>(record);
  if (!p) return;
  if (kind == dnSsdpAdd || kind == dnSsdpChange || kind == dnSsdpRemove)
    for (PROPVARIANT& v : static_cast<SsdpDeviceRecord*>(p)->values) PropVariantClear(&v);
  CoTaskMemFree(p);
}
