#include "Com/Media/avmedia/access_units.h"

#include <algorithm>

#include "Com/Media/avmedia/media_common.h"

namespace {

// The length of the start code (zeros, then 1) the bytes begin with; 0 when they do not.
size_t LeadingStartCode(const uint8_t* p, size_t n) {
  size_t zeros = 0;
  while (zeros < n && p[zeros] == 0) ++zeros;
  return zeros >= 2 && zeros < n && p[zeros] == 1 ? zeros + 1 : 0;
}

// Where the next start code after `from` begins (a four-byte one at its first zero), n when none.
size_t NextStartCode(const uint8_t* p, size_t n, size_t from) {
  for (size_t i = from; i + 3 <= n; ++i) {
    if (p[i + 2] > 1) {
      i += 2;  // no start code can begin at i, i + 1 or i + 2
      continue;
    }
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i > from && p[i - 1] == 0 ? i - 1 : i;
  }
  return n;
}

// Calls f(nal, length) for each NAL unit of start-coded bytes (bytes without a start code are
// one NAL unit) until it answers false. Without `lengths`, f is given the bytes from the unit to
// the payload's end instead, and a unit's end is looked for only when f goes on past it: a
// slice's header is in its first bytes, and a picture's slice is nearly all of its bytes. (What
// follows a unit before the next one's start code is zeros, so reading past its end finds what
// a short unit would.)
template <class F>
void ForEachNal(const uint8_t* p, size_t n, F&& f, bool lengths = true) {
  size_t pos = LeadingStartCode(p, n);
  if (pos == 0) {
    f(p, n);
    return;
  }
  while (pos < n) {
    if (!lengths && NextStartCode(p, std::min(n, pos + 4), pos) != pos && !f(p + pos, n - pos)) return;
    const size_t next = NextStartCode(p, n, pos);
    if (lengths && next > pos && !f(p + pos, next - pos)) return;
    if (next >= n) return;
    pos = next + LeadingStartCode(p + next, n - next);
  }
}

constexpr int kNalSliceFirst = 1, kNalSliceLast = 5, kNalIdr = 5, kNalSps = 7, kNalPps = 8, kNalDelimiter = 9;
// H.265: slices are the types below 32, random-access pictures (BLA, IDR, CRA) 16 to 21.
constexpr int kHevcVclLast = 31, kHevcKeyFirst = 16, kHevcKeyLast = 21, kHevcDelimiter = 35;

struct PayloadInfo {
  bool slice = false;          // holds a slice of a picture
  bool startsPicture = false;  // its first slice is a picture's first
  bool idr = false;
  bool delimiter = false;      // an access unit delimiter before its first slice
};

PayloadInfo Inspect(const uint8_t* p, size_t n, bool hevc) {
  PayloadInfo info;
  ForEachNal(p, n, [&](const uint8_t* nal, size_t avail) {
    if (hevc) {
      const int type = (nal[0] >> 1) & 0x3F;
      if (type == kHevcDelimiter) info.delimiter = true;
      if (type > kHevcVclLast) return true;
      info.slice = true;
      info.idr = type >= kHevcKeyFirst && type <= kHevcKeyLast;
      // first_slice_segment_in_pic_flag opens the slice header, after the two-byte NAL header.
      info.startsPicture = avail >= 3 && (nal[2] & 0x80) != 0;
      return false;
    }
    const int type = nal[0] & 0x1F;
    if (type == kNalDelimiter) info.delimiter = true;
    if (type < kNalSliceFirst || type > kNalSliceLast) return true;
    info.slice = true;
    info.idr = type == kNalIdr;
    // first_mb_in_slice opens the slice header as ue(v); 0 is the single bit 1. Partitions B
    // and C (3, 4) carry no slice header: they continue their picture.
    info.startsPicture = (type == 1 || type == 2 || type == kNalIdr) && avail >= 2 && (nal[1] & 0x80) != 0;
    return false;
  }, false);
  return info;
}

}  // namespace

void H264AccessUnits::Append(std::vector<uint8_t>* to, const uint8_t* data, size_t size) {
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  if (LeadingStartCode(data, size) == 0) to->insert(to->end(), kStartCode, kStartCode + 4);
  to->insert(to->end(), data, data + size);
}

void H264AccessUnits::Add(const uint8_t* data, size_t size, int64_t pts, bool endsUnit,
                          std::vector<H264AccessUnit>* done) {
  if (!data || size == 0 || size > UINT32_MAX) return;
  size = MediaLength(data, static_cast<uint32_t>(size));
  const PayloadInfo info = Inspect(data, size, hevc_);
  if (!info.slice) {
    // Parameter sets, SEI and delimiters belong to the picture whose slice follows them.
    if (!hasSlice_) {
      Append(&unit_.bytes, data, size);
    } else {
      Append(&tail_, data, size);
      tailDelimiter_ = tailDelimiter_ || info.delimiter;
      if (endsUnit) Complete(done);
    }
  } else {
    if (hasSlice_ && (pts != unit_.pts || info.startsPicture || info.delimiter || tailDelimiter_)) {
      std::vector<uint8_t> next;
      next.swap(tail_);
      Complete(done);
      unit_.bytes = std::move(next);
    } else if (!tail_.empty()) {
      unit_.bytes.insert(unit_.bytes.end(), tail_.begin(), tail_.end());
      tail_.clear();
      tailDelimiter_ = false;
    }
    if (!hasSlice_) {
      hasSlice_ = true;
      unit_.pts = pts;
      unit_.key = false;
    }
    unit_.key = unit_.key || info.idr;
    Append(&unit_.bytes, data, size);
    if (endsUnit) Complete(done);
  }
  if (unit_.bytes.size() + tail_.size() > kMaxUnitBytes) {
    ++tooLarge_;
    Reset();
  }
}

void H264AccessUnits::Complete(std::vector<H264AccessUnit>* done) {
  if (hasSlice_) {
    unit_.bytes.insert(unit_.bytes.end(), tail_.begin(), tail_.end());
    done->push_back(std::move(unit_));
  }
  Reset();
}

void H264AccessUnits::Flush(std::vector<H264AccessUnit>* done) { Complete(done); }

void H264AccessUnits::Reset() {
  unit_ = H264AccessUnit();
  // What a huge unit took goes back; a picture's usual tail (parameter sets, SEI) keeps its room.
  if (tail_.capacity() > (1u << 20)) std::vector<uint8_t>().swap(tail_);
  tail_.clear();
  hasSlice_ = false;
  tailDelimiter_ = false;
}

std::vector<uint8_t> H264ParameterSets(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> sets;
  bool sps = false, pps = false;
  ForEachNal(data, size, [&](const uint8_t* nal, size_t len) {
    const int type = nal[0] & 0x1F;
    if (type != kNalSps && type != kNalPps) return true;
    while (len > 1 && nal[len - 1] == 0) --len;  // a NAL unit never ends in a zero byte
    std::vector<uint8_t> set(nal, nal + len);
    if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(std::move(set));
    (type == kNalSps ? sps : pps) = true;
    return true;
  });
  std::vector<uint8_t> out;
  if (!sps || !pps) return out;
  for (auto& s : sets) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}
