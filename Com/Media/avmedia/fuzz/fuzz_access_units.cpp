// H.264 access units joined from a camera's NAL units, and the parameter sets read from them.
// Input: records of [flags][len hi][len lo][payload...]; flags bit 0 marks the picture's last piece,
// bits 1-3 move the time on by that many frame intervals, bit 4 resets (a flush).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Com/Media/avmedia/access_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  H264AccessUnits units;
  std::vector<H264AccessUnit> done;
  size_t pos = 0, in = 0, out = 0, payloads = 0;
  int64_t pts = 0;
  while (pos + 3 <= size) {
    const uint8_t flags = data[pos];
    size_t len = (size_t(data[pos + 1]) << 8) | data[pos + 2];
    pos += 3;
    if (len > size - pos) len = size - pos;
    pts += 40 * ((flags >> 1) & 7);
    if (flags & 16) units.Reset();
    units.Add(data + pos, len, pts, flags & 1, &done);
    in += len;
    ++payloads;
    pos += len;
    for (auto& u : done) {
      // A unit is made of what came in (and the start codes it was given), never more.
      out += u.bytes.size();
      if (u.bytes.size() < 4 || u.pts > pts) __builtin_trap();
      const std::vector<uint8_t> sets = H264ParameterSets(u.bytes.data(), u.bytes.size());
      if (sets.size() > u.bytes.size() + 4) __builtin_trap();
    }
    if (out > in + 4 * payloads) __builtin_trap();
    done.clear();
  }
  units.Flush(&done);
  return 0;
}
