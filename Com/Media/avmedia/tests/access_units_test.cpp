// H.264 access units joined from a source's NAL units: where one picture ends and the next begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Com/Media/avmedia/access_units.h"
#include "Com/Media/avmedia/media_common.h"

namespace {

enum Nal : uint8_t {
  kP = 0x41,    // non-IDR slice
  kIdr = 0x65,  // IDR slice
  kSei = 0x06,
  kSps = 0x67,
  kPps = 0x68,
  kAud = 0x09,
};

// One NAL unit as the RTSP source sends it: start code, the unit, the source's zero padding.
// A slice's second byte opens with first_mb_in_slice: 0 (bit 1) starts a picture, 1 (bits 010)
// continues one.
std::vector<uint8_t> Unit(Nal type, bool startsPicture = true, uint8_t tag = 0) {
  std::vector<uint8_t> u = {0, 0, 0, 1, type};
  if (type == kP || type == kIdr) u.push_back(startsPicture ? 0x88 : 0x48);
  u.push_back(uint8_t(0x10 + tag));  // the units' own bytes, told apart by tag
  return u;
}

struct Payload {
  std::vector<uint8_t> bytes;  // without padding
  int64_t pts;
  bool ends = false;
};
struct Expected {
  std::vector<int> payloads;  // the payloads the unit is made of, in order
  int64_t pts;
  bool key;
};
struct Case {
  const char* name;
  std::vector<Payload> in;
  std::vector<Expected> out;  // after Flush
};

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Feeds a case's payloads, padded as the source pads them, and compares the units that come out.
void ExpectUnits(const Case& c, bool hevc) {
  SCOPED_TRACE(c.name);
  H264AccessUnits units(hevc);
  std::vector<H264AccessUnit> done;
  for (const Payload& p : c.in) {
    std::vector<uint8_t> padded = p.bytes;
    padded.insert(padded.end(), kSourcePadding, 0);
    units.Add(padded.data(), padded.size(), p.pts, p.ends, &done);
  }
  units.Flush(&done);
  ASSERT_EQ(done.size(), c.out.size());
  for (size_t i = 0; i < done.size(); ++i) {
    std::vector<uint8_t> bytes;
    for (int k : c.out[i].payloads) bytes.insert(bytes.end(), c.in[k].bytes.begin(), c.in[k].bytes.end());
    EXPECT_EQ(done[i].bytes, bytes) << "unit " << i;
    EXPECT_EQ(done[i].pts, c.out[i].pts) << "unit " << i;
    EXPECT_EQ(done[i].key, c.out[i].key) << "unit " << i;
  }
}

// H.265 NAL units: a two-byte header with the type in bits 1 to 6 of the first; a slice's third
// byte opens with first_slice_segment_in_pic_flag.
enum HevcNal : uint8_t {
  kHevcTrail = 1,
  kHevcIdr = 19,
  kHevcCra = 21,
  kHevcVps = 32,
  kHevcSps = 33,
  kHevcPps = 34,
  kHevcAud = 35,
  kHevcSei = 39,
};

std::vector<uint8_t> HevcUnit(HevcNal type, bool startsPicture = true, uint8_t tag = 0) {
  std::vector<uint8_t> u = {0, 0, 0, 1, uint8_t(type << 1), 0x01};
  if (type < 32) u.push_back(startsPicture ? 0xC0 : 0x40);
  u.push_back(uint8_t(0x10 + tag));
  return u;
}

}  // namespace

TEST(H264AccessUnits, OnePictureIsOneUnitWhateverItsSlices) {
  const Case cases[] = {
      // A camera that repeats SPS and PPS before every slice of its key frame, the first pair with the
      // previous picture's time (the source's rule for decoder data), the marker on the last slice.
      {"sliced key frame with repeated parameter sets",
       {{Unit(kP), 40, true},
        {Unit(kSps, true, 1), 40},
        {Unit(kPps, true, 1), 40},
        {Unit(kIdr, true, 1), 80},
        {Unit(kSps, true, 2), 80},
        {Unit(kPps, true, 2), 80},
        {Unit(kIdr, false, 2), 80},
        {Unit(kSps, true, 3), 80},
        {Unit(kPps, true, 3), 80},
        {Unit(kIdr, false, 3), 80, true},
        {Unit(kP), 120, true}},
       {{{0}, 40, false}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 80, true}, {{10}, 120, false}}},
      // Without markers (or with the marked packet lost) a slice of another time ends the picture;
      // what came after the picture's last slice goes with the next one.
      {"unmarked: a new time ends the picture",
       {{Unit(kP, true, 1), 40},
        {Unit(kP, false, 2), 40},
        {Unit(kSps), 40},
        {Unit(kPps), 40},
        {Unit(kIdr), 80},
        {Unit(kP, true, 3), 120}},
       {{{0, 1}, 40, false}, {{2, 3, 4}, 80, true}, {{5}, 120, false}}},
      // Two pictures with one time (a camera's time stepping back takes the previous one).
      {"same time: a first slice or a delimiter starts a picture",
       {{Unit(kP, true, 1), 40}, {Unit(kP, true, 2), 40}, {Unit(kAud), 40}, {Unit(kP, false, 3), 40}},
       {{{0}, 40, false}, {{1}, 40, false}, {{2, 3}, 40, false}}},
      // Cameras that send their parameter sets in packets of their own, each marked.
      {"marked parameter sets wait for their picture",
       {{Unit(kSps), 40, true}, {Unit(kPps), 40, true}, {Unit(kIdr), 40, true}},
       {{{0, 1, 2}, 40, true}}},
      {"a marked unit after the last slice ends the picture with it",
       {{Unit(kP), 40}, {Unit(kSei), 40, true}, {Unit(kP, true, 1), 80, true}},
       {{{0, 1}, 40, false}, {{2}, 80, false}}},
      // The archive reader sends each picture of a file whole.
      {"whole pictures",
       {{Join({Unit(kSps), Unit(kPps), Unit(kIdr)}), 40, true}, {Join({Unit(kSei), Unit(kP)}), 80, true}},
       {{{0}, 40, true}, {{1}, 80, false}}},
      {"parameter sets alone never make a unit", {{Unit(kSps), 40}, {Unit(kPps), 40, true}}, {}},
  };
  for (const Case& c : cases) ExpectUnits(c, false);
}

// H.265 from a camera, one NAL unit a payload: slice segments of one picture join, parameter sets
// with the previous picture's time wait for the picture after them, random-access pictures are key.
TEST(H264AccessUnits, HevcPicturesJoinByTheSameRules) {
  const Case cases[] = {
      {"sliced IDR after parameter sets with the previous time",
       {{HevcUnit(kHevcTrail), 40, true},
        {HevcUnit(kHevcVps), 40},
        {HevcUnit(kHevcSps), 40},
        {HevcUnit(kHevcPps), 40},
        {HevcUnit(kHevcIdr, true, 1), 80},
        {HevcUnit(kHevcIdr, false, 2), 80, true},
        {HevcUnit(kHevcTrail, true, 3), 120, true}},
       {{{0}, 40, false}, {{1, 2, 3, 4, 5}, 80, true}, {{6}, 120, false}}},
      {"unmarked: a new time, a first segment or a delimiter starts a picture",
       {{HevcUnit(kHevcCra, true, 1), 40},
        {HevcUnit(kHevcCra, false, 2), 40},
        {HevcUnit(kHevcSei), 40},
        {HevcUnit(kHevcTrail, true, 3), 80},
        {HevcUnit(kHevcTrail, true, 4), 80},
        {HevcUnit(kHevcAud), 80},
        {HevcUnit(kHevcTrail, false, 5), 80}},
       {{{0, 1}, 40, true}, {{2, 3}, 80, false}, {{4}, 80, false}, {{5, 6}, 80, false}}},
      {"whole pictures from a file",
       {{Join({HevcUnit(kHevcVps), HevcUnit(kHevcSps), HevcUnit(kHevcPps), HevcUnit(kHevcIdr)}), 40, true},
        {HevcUnit(kHevcTrail), 80, true}},
       {{{0}, 40, true}, {{1}, 80, false}}},
      {"an empty unit between two start codes is no slice",
       {{HevcUnit(kHevcTrail), 40, true},
        {Join({{0, 0, 1}, HevcUnit(kHevcIdr, true, 1)}), 80},
        {Join({{0, 0, 0, 1}, HevcUnit(kHevcIdr, false, 2)}), 80, true}},
       {{{0}, 40, false}, {{1, 2}, 80, true}}},
  };
  for (const Case& c : cases) ExpectUnits(c, true);
}

// A marked picture is handed over at once; a reset forgets the picture under way; a payload without
// a start code gets one; a unit that never ends is dropped at the bound.
TEST(H264AccessUnits, HandOverResetAndBounds) {
  H264AccessUnits units;
  std::vector<H264AccessUnit> done;
  const std::vector<uint8_t> bare = {kIdr, 0x88, 0x11};
  units.Add(bare.data(), bare.size(), 40, true, &done);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].bytes, Join({{0, 0, 0, 1}, bare}));

  done.clear();
  const auto slice = Unit(kP);
  units.Add(slice.data(), slice.size(), 80, false, &done);
  units.Reset();
  units.Flush(&done);
  EXPECT_TRUE(done.empty());

  std::vector<uint8_t> big(H264AccessUnits::kMaxUnitBytes / 4, 0x55);
  big[0] = kP;
  big[1] = 0x48;  // continues the picture
  for (int i = 0; i < 5; ++i) units.Add(big.data(), big.size(), 120, false, &done);
  units.Flush(&done);
  // The fourth payload took the unit past the bound: it went, and the fifth began afresh.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].bytes.size(), big.size() + 4);
  EXPECT_EQ(units.TooLarge(), 1u);
}

TEST(H264AccessUnits, ParameterSetsOfAKeyFrame) {
  const auto sps = Unit(kSps, true, 1), pps = Unit(kPps, true, 1), otherPps = Unit(kPps, true, 2);
  const auto sliced = Join({sps, pps, Unit(kIdr), sps, pps, Unit(kIdr, false), sps, otherPps, Unit(kIdr, false)});
  EXPECT_EQ(H264ParameterSets(sliced.data(), sliced.size()), Join({sps, pps, otherPps}));
  const auto withoutPps = Join({sps, Unit(kIdr)});
  EXPECT_TRUE(H264ParameterSets(withoutPps.data(), withoutPps.size()).empty());
  // Trailing zeros (the source's padding inside a stored picture) are not part of a set.
  const auto padded = Join({sps, std::vector<uint8_t>(16, 0), pps});
  EXPECT_EQ(H264ParameterSets(padded.data(), padded.size()), Join({sps, pps}));
}
