// One WS-Discovery datagram as the listener and the probe read it: the envelope, the
// device it may describe, and its transport addresses on the sender's host.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Com/Layout/discovery/WsdMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  wsd::Message m;
  if (!wsd::ParseMessage(bytes, &m)) return 0;
  // Every text is within its bound, and so is the list of types.
  for (const std::string* t : {&m.messageId, &m.relatesTo, &m.address, &m.types, &m.scopes, &m.xaddrs, &m.faultCode,
                               &m.faultText})
    if (t->size() > wsd::kMaxField) __builtin_trap();
  if (m.typeNames.size() > wsd::kMaxTypes) __builtin_trap();
  if (wsd::IsReportableDevice(m)) {
    const std::string kept = wsd::XAddrsOnHost(m.xaddrs, 0x0A000005);
    if (kept.size() > m.xaddrs.size()) __builtin_trap();
  }
  return 0;
}
