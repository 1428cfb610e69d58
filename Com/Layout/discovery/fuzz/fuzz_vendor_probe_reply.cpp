// The maker's probe as it reads replies: the input is a run of datagrams, each preceded by
// its length in two bytes (little-endian) and the sender's last address byte; every datagram
// taken goes into one probe's collection, which is joined, read as key/value text and, when
// it passes, made into a record.
#include <cstdint>
#include <cstdlib>

#include "Com/Layout/discovery/VendorProbe.h"
#include "platform/gui/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvprobe::Collection replies;
  size_t i = 0;
  while (i + 3 <= size) {
    const size_t length = data[i] | data[i + 1] << 8;
    const uint32_t sender = 0x0A000000u | data[i + 2];
    i += 3;
    const size_t n = length < size - i ? length : size - i;
    qvprobe::Fragment f;
    if (qvprobe::ParseReply(data + i, n, &f)) {
      if (f.text.size() > n) __builtin_trap();
      replies.Add(sender, f);
    }
    i += n;
  }
  if (replies.Size() > qvprobe::kMaxCameras) __builtin_trap();
  for (const qvprobe::Reply& r : replies.Joined()) {
    qvprobe::KeyValues map;
    qvprobe::ParseKeyValueText(r.text, &map);
    if (!qvprobe::HasRequiredKeys(map)) continue;
    QvProbeRecord record;
    qvprobe::FillRecord(map, &record);
    qvprobe::NamesSender(map, r.sender);
    // Every text field ends inside itself.
    if (text::U16Length(record.name, 256) >= 256 || text::U16Length(record.model, 64) >= 64) __builtin_trap();
  }
  return 0;
}
