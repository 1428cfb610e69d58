/*
 * Builds the probe request, checks the reply datagrams, gathers their fragments and reads the
 * joined text into a record. A datagram goes through ParseReply to Collection::Add, which copies
 * the text; Joined then gives one UTF-16 text per sender and sequence number for
 * ParseKeyValueText. HasRequiredKeys and NamesSender judge the resulting map before FillRecord
 * copies it out. The request counter is the only state shared across the process; a Collection has
 * no lock of its own.
 */
#include "Com/Layout/discovery/VendorProbe.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/gui/text.h"
#include "platform/net/udp.h"

namespace qvprobe {

namespace {

// Atomic, so callers on different threads get different numbers until the counter wraps after
// 65536 requests.
std::atomic<uint16_t> g_sequence{kFirstSequence};

bool IsSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u' '; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
int DigitValue(char16_t c, int base) {
  int v = -1;
  if (c >= u'0' && c <= u'9') v = c - u'0';
  else if (c >= u'a' && c <= u'f') v = c - u'a' + 10;
  else if (c >= u'A' && c <= u'F') v = c - u'A' + 10;
  // A digit too large for the base ends the number: '9' is no digit in base 8.
  return v >= 0 && v < base ? v : -1;
}

// The run of digits of the base at i (moved past it), saturated at `limit`; -1 when there is none.
int64_t ReadDigits(std::u16string_view t, size_t* i, int base, int64_t limit) {
  int64_t v = -1;
  while (*i < t.size()) {
    const int d = DigitValue(t[*i], base);
    if (d < 0) break;
    // Clamping at every step keeps v * base far from overflowing, however long the run is; the
    // digits past the limit are still consumed.
    v = v < 0 ? d : std::min<int64_t>(limit, v * base + d);
    ++*i;
  }
  return v;
}

void AppendCode(std::u16string* out, int64_t code) {
  // Zero, lone surrogates and values past Unicode become the replacement character. ReadDigits
  // saturates escapes at 0x110000, so an oversized one ends up here as well.
  if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    out->push_back(u'\uFFFD');
  } else if (code < 0x10000) {
    out->push_back(static_cast<char16_t>(code));
  } else {
    // A surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits give 0xD83D and lower ten
    // bits 0xDE00.
    code -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  }
}

class KeyValueReader {
 public:
  explicit KeyValueReader(std::u16string_view t) : t_(t) {}

  // Each pair is stored only once its value is complete, so stopping early keeps the pairs before
  // it. A repeated key takes the later value.
  void Run(KeyValues* map) {
    SkipSpace();
    while (i_ < t_.size()) {
      std::u16string key;
      if (!ReadKey(&key)) return;
      SkipSpace();
      if (i_ >= t_.size() || t_[i_] != u'=') return;
      ++i_;
      SkipSpace();
      Value value;
      if (!ReadValue(&value)) return;
      (*map)[key] = std::move(value);
      SkipSpace();
      if (i_ < t_.size() && t_[i_] == u',') {
        ++i_;
        SkipSpace();
        // One comma between pairs is optional and one at the end does no harm, but a second in a
        // row ends the reading.
        if (i_ < t_.size() && t_[i_] == u',') return;
      }
    }
  }

 private:
  void SkipSpace() {
    while (i_ < t_.size() && IsSpace(t_[i_])) ++i_;
  }

  bool ReadKey(std::u16string* key) {
    if (i_ >= t_.size() || !IsLetter(t_[i_])) return false;
    const size_t start = i_;
    while (i_ < t_.size() && (IsLetter(t_[i_]) || IsDigit(t_[i_]))) ++i_;
    *key = std::u16string(t_.substr(start, i_ - start));
    return true;
  }

  bool ReadValue(Value* value) {
    if (i_ >= t_.size()) return false;
    if (t_[i_] == u'"') {
      std::u16string text;
      if (!ReadQuoted(&text)) return false;
      *value = std::move(text);
      return true;
    }
    if (!IsDigit(t_[i_])) return false;
    int base = 10;
    // Only an o or x after the zero changes the base, so "007" is decimal 7 while "0x1F" is 31.
    if (t_[i_] == u'0' && i_ + 1 < t_.size()) {
      const char16_t next = t_[i_ + 1];
      if (next == u'o' || next == u'O') base = 8;
      if (next == u'x' || next == u'X') base = 16;
      if (base != 10) i_ += 2;
    }
    // Larger numbers become 2147483647, so the cast to int32_t below cannot overflow. A minus sign
    // never gets this far, since a value must start with a digit or a quote.
    const int64_t n = ReadDigits(t_, &i_, base, std::numeric_limits<int32_t>::max());
    if (n < 0) return false;   // "0x" without a digit
    *value = static_cast<int32_t>(n);
    return true;
  }

  bool ReadQuoted(std::u16string* out) {
    ++i_;   // the opening quote
    while (i_ < t_.size()) {
      const char16_t c = t_[i_++];
      if (c == u'"') return true;
      if (c != u'\\') {
        out->push_back(c);
        continue;
      }
      if (i_ >= t_.size()) return false;
      const char16_t e = t_[i_++];
      switch (e) {
        case u'n': out->push_back(u'\n'); break;
        case u'r': out->push_back(u'\r'); break;
        case u't': out->push_back(u'\t'); break;
        case u'o': case u'O': case u'x': case u'X': {
          // Takes as many digits as follow: \x41 is "A", but \x41B is the single character 0x41B.
          const int64_t code = ReadDigits(t_, &i_, e == u'o' || e == u'O' ? 8 : 16, 0x110000);
          if (code < 0) out->push_back(e);   // no digit: the letter itself
          else AppendCode(out, code);
          break;
        }
        default:
          if (IsDigit(e)) {
            // Steps back because e is itself the first digit: \65 is read as 65, an "A".
            --i_;
            AppendCode(out, ReadDigits(t_, &i_, 10, 0x110000));
          } else {
            out->push_back(e);   // \" and \\ among them
          }
      }
    }
    return false;   // no closing quote
  }

  std::u16string_view t_;
  size_t i_ = 0;
};

// Null both when the key is absent and when its value is a number. The pointer leads into the map
// and lasts only as long as the entry.
const std::u16string* TextOf(const KeyValues& map, const char16_t* key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : std::get_if<std::u16string>(&it->second);
}

}  // namespace

uint16_t NextSequence() { return g_sequence.fetch_add(1); }

void BuildRequest(uint16_t sequence, uint8_t out[5]) {
  out[0] = 'Q';
  out[1] = 'V';
  out[2] = 0x00;
  // Sequence 26956 is 0x694C, sent as 0x4C and then 0x69.
  out[3] = static_cast<uint8_t>(sequence & 0xFF);
  out[4] = static_cast<uint8_t>(sequence >> 8);
}

bool ChecksumMatches(const uint8_t* text, size_t length, uint8_t checksum) {
  uint8_t sum = 0;
  // The sum wraps at 256: bytes 200 and 100 add up to 300, which leaves 44.
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + text[i]);
  return sum == checksum;
}

bool ParseReply(const uint8_t* data, size_t size, Fragment* out) {
  // Nine bytes is a reply with an empty text: seven of header, the terminator and the checksum.
  if (!data || size < 9 || size > kMaxReply) return false;
  if (data[0] != 'Q' || data[1] != 'V' || data[2] != 0x01) return false;
  // The search starts after the header, whose sequence and fragment number may contain zero bytes.
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data + 7, 0, size - 7));
  if (!zero || zero + 1 >= data + size) return false;   // no terminator, or no checksum after it
  const size_t n = static_cast<size_t>(zero - (data + 7));
  if (!ChecksumMatches(data + 7, n, zero[1])) return false;
  if (out) {
    out->sequence = static_cast<uint16_t>(data[3] | data[4] << 8);
    out->number = static_cast<uint16_t>(data[5] | data[6] << 8);
    // A view into data, not a copy, so the datagram must stay unchanged while the fragment is in
    // use.
    out->text = std::string_view(reinterpret_cast<const char*>(data + 7), n);
  }
  return true;
}

// ---------------------------------------------------------------- the collection

bool Collection::Add(uint32_t sender, const Fragment& f) {
  // The sender sits above the 16 sequence bits, so the map sorts by sender first: sender 1 with
  // sequence 2 gives 65538. Joined takes the key apart the same way.
  const uint64_t key = static_cast<uint64_t>(sender) << 16 | f.sequence;
  auto it = replies_.find(key);
  if (it == replies_.end()) {
    if (replies_.size() >= kMaxCameras) return false;
    it = replies_.emplace(key, Parts{}).first;
  }
  Parts& p = it->second;
  const auto old = p.fragments.find(f.number);
  // A replacement is charged only for the difference: with 100 bytes held, swapping a 40-byte
  // fragment for one of 50 gives 110. The limits are checked before anything is changed, so a
  // refused replacement leaves the earlier fragment in place.
  const size_t oldBytes = old == p.fragments.end() ? 0 : old->second.size();
  if (old == p.fragments.end() && p.fragments.size() >= kMaxFragments) return false;
  if (p.bytes - oldBytes + f.text.size() > kMaxReplyText) return false;
  p.bytes = p.bytes - oldBytes + f.text.size();
  p.fragments[f.number] = std::string(f.text);
  return true;
}

std::vector<Reply> Collection::Joined() const {
  std::vector<Reply> out;
  for (const auto& [key, parts] : replies_) {
    // The bytes are joined before they are read as UTF-8: a character may span two fragments.
    std::string joined;
    for (const auto& [number, text] : parts.fragments) joined += text;
    Reply r;
    r.sender = static_cast<uint32_t>(key >> 16);
    r.sequence = static_cast<uint16_t>(key & 0xFFFF);
    r.text = text::Utf8ToUtf16(joined);
    out.push_back(std::move(r));
  }
  return out;
}

void Collection::Clear() { replies_.clear(); }

void ReplyWait::Grow() {
  // Each growth is 5/6 of the one before, so the pauses approach six times the first. With before_
  // at 0 the first growth is 50 / 1.2, about 41.7 ms.
  const double next = t_ + (t_ - before_) / 1.2;
  before_ = t_;
  t_ = next;
}

// ---------------------------------------------------------------- the text

void ParseKeyValueText(std::u16string_view text, KeyValues* map) {
  if (!map) return;
  KeyValueReader(text).Run(map);
}

bool HasRequiredKeys(const KeyValues& map) {
  const auto ver = map.find(u"ver");
  if (ver == map.end() || !std::holds_alternative<int32_t>(ver->second)) return false;
  for (const char16_t* key : {u"name", u"fwver", u"hwver", u"ipaddr", u"macaddr", u"url", u"model"}) {
    const std::u16string* t = TextOf(map, key);
    if (!t || t->empty()) return false;
  }
  return true;
}

bool NamesSender(const KeyValues& map, uint32_t sender) {
  const std::u16string* ip = TextOf(map, u"ipaddr");
  uint32_t address = 0;
  // Both numbers must be in the same byte order for the comparison to hold.
  return ip && net::ParseIpv4(text::Utf16ToUtf8(*ip), &address) && address == sender;
}

void FillRecord(const KeyValues& map, QvProbeRecord* r) {
  if (!r) return;
  // Clears the record first, so a key that is missing or holds a number leaves its text field
  // empty.
  std::memset(r, 0, sizeof *r);
  auto put = [&](char16_t* field, size_t capacity, const char16_t* key) {
    if (const std::u16string* t = TextOf(map, key)) text::CopyToField(field, capacity, std::u16string_view(*t));
  };
  put(r->name, std::size(r->name), u"name");
  put(r->fwver, std::size(r->fwver), u"fwver");
  put(r->hwver, std::size(r->hwver), u"hwver");
  put(r->ipaddr, std::size(r->ipaddr), u"ipaddr");
  put(r->macaddr, std::size(r->macaddr), u"macaddr");
  put(r->url, std::size(r->url), u"url");
  put(r->model, std::size(r->model), u"model");
  const auto port = map.find(u"httpport");
  r->httpport = port != map.end() && std::holds_alternative<int32_t>(port->second) ? std::get<int32_t>(port->second) : 0;
}

}  // namespace qvprobe
