// The maker's own camera probe: a five-byte broadcast on UDP port 10000, answered by
// each camera with a text of key/value pairs about itself, in one or more fragments.
//
//   uint8_t request[5];
//   qvprobe::BuildRequest(qvprobe::NextSequence(), request);
//   qvprobe::Fragment f;
//   if (qvprobe::ParseReply(datagram, size, &f)) collection.Add(sender, f);
//   for (const qvprobe::Reply& r : collection.Joined()) {
//     qvprobe::KeyValues kv;
//     qvprobe::ParseKeyValueText(r.text, &kv);
//     if (qvprobe::HasRequiredKeys(kv) && qvprobe::NamesSender(kv, r.sender)) qvprobe::FillRecord(kv, &record);
//   }
//
// Replies are outside input: a datagram is taken only with the magic, the reply type, a
// terminated text and its checksum; nothing in it is a length we trust; the collection of
// one probe is bounded in cameras, fragments and bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/discovery/IScoutnet.h"

namespace qvprobe {

inline constexpr uint16_t kPort = 10000;
inline constexpr uint16_t kFirstSequence = 26956;   // 0x694C
inline constexpr size_t kMaxReply = 65536;
inline constexpr size_t kMaxCameras = 256;
inline constexpr size_t kMaxFragments = 64;         // per camera reply
inline constexpr size_t kMaxReplyText = 64 * 1024;  // per camera reply, all fragments

// The next number of the process-wide request counter (from 26956, wrapping).
uint16_t NextSequence();
// "QV", 0 (request), the sequence number little-endian.
void BuildRequest(uint16_t sequence, uint8_t out[5]);

struct Fragment {
  uint16_t sequence = 0;
  uint16_t number = 0;
  std::string_view text;   // UTF-8, inside the datagram
};
// The 8-bit sum of the text bytes equals the checksum byte.
bool ChecksumMatches(const uint8_t* text, size_t length, uint8_t checksum);
// A reply datagram: "QV", 1, sequence, fragment number, text, 0, checksum. False for
// anything else.
bool ParseReply(const uint8_t* data, size_t size, Fragment* out);

// The fragments of one probe, per sender and sequence number.
struct Reply {
  uint32_t sender = 0;
  uint16_t sequence = 0;
  std::u16string text;     // the fragments joined in fragment order
};
class Collection {
 public:
  // false when a bound drops the fragment. A later fragment with the same sender,
  // sequence and number replaces the earlier one.
  bool Add(uint32_t sender, const Fragment& fragment);
  // Every reply in ascending (sender, sequence) order.
  std::vector<Reply> Joined() const;
  void Clear();
  size_t Size() const { return replies_.size(); }

 private:
  struct Parts {
    std::map<uint16_t, std::string> fragments;
    size_t bytes = 0;
  };
  std::map<uint64_t, Parts> replies_;
};

// The pause before the next datagram of a probe: 50 ms at first, then each one grows by
// the last growth divided by 1.2 (50, 91, 126, 155, 179, ... towards 300 ms).
class ReplyWait {
 public:
  explicit ReplyWait(int firstMs = 50) : t_(firstMs) {}
  int Milliseconds() const { return static_cast<int>(t_); }
  void Grow();

 private:
  double t_, before_ = 0;
};

using Value = std::variant<int32_t, std::u16string>;
using KeyValues = std::map<std::u16string, Value>;
// Reads "key = value" pairs (a value is a quoted text with escapes or a decimal, 0o octal
// or 0x hexadecimal number), separated by white space and at most one comma, until the
// first character that does not fit; what came before it stays in the map.
void ParseKeyValueText(std::u16string_view text, KeyValues* map);
// "ver" a number; "name", "fwver", "hwver", "ipaddr", "macaddr", "url" and "model"
// non-empty texts.
bool HasRequiredKeys(const KeyValues& map);
// The camera says it is the address the reply came from (a reply may not send us elsewhere).
bool NamesSender(const KeyValues& map, uint32_t sender);
// The record of a camera whose map passed: each text cut to its field, httpport the
// number of that key (0 when absent or not a number).
void FillRecord(const KeyValues& map, QvProbeRecord* record);

}  // namespace qvprobe
