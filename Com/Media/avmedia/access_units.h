// H.264 access units from the NAL units a source sends one by one: one picture is one unit,
// whatever the number of its slices and whatever the camera repeats between them.
//
// The RTSP source hands over one start-coded NAL unit per payload, with its padding, the
// picture's time (parameter sets before a picture may carry the previous picture's time) and,
// on the picture's last piece, kPayloadEndsAccessUnit (the RTP marker bit). Cameras that cut a
// key frame into slices often repeat SPS and PPS before every slice: a reader of the byte
// stream alone (FFmpeg's parser) takes each repetition for a new picture and hands over one
// picture per slice, each missing the others. Here a unit ends where the transport says so:
//   - at a payload marked as the picture's last piece;
//   - before a slice of another time, a slice that starts a picture (first_mb_in_slice 0) or an
//     access unit delimiter, when the unit under way already holds a slice; whatever came between
//     that unit's last slice and this one (parameter sets, SEI) goes with the new picture.
// Parameter sets, SEI and delimiters between two slices of one picture stay in it, in order.
// H.265 is joined by the same rules (H264AccessUnits(true)): its slices, its first slice of a picture
// (first_slice_segment_in_pic_flag), its delimiter and its random-access pictures as key frames.
//
//   H264AccessUnits units;
//   std::vector<H264AccessUnit> done;
//   units.Add(payload, length, pts, (flags & kPayloadEndsAccessUnit) != 0, &done);
//   for (auto& u : done) Decode(u.bytes, u.pts, u.key);
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct H264AccessUnit {
  std::vector<uint8_t> bytes;  // start-coded NAL units as the camera sent them (no padding)
  int64_t pts = 0;             // the time of its slices
  bool key = false;            // an IDR picture
};

class H264AccessUnits {
 public:
  explicit H264AccessUnits(bool hevc = false) : hevc_(hevc) {}

  // A unit that grows beyond this without ending is dropped (a broken stream must not take
  // the memory): the largest frame the RTSP source assembles, far above the largest key frame a
  // camera sends.
  static constexpr size_t kMaxUnitBytes = 16u << 20;
  // Units dropped for their size so far.
  uint64_t TooLarge() const { return tooLarge_; }

  // One payload: one or more start-coded NAL units (a payload without a start code is one NAL
  // unit), with the RTSP source's zero padding after them or not. Units it completes are
  // appended to *done, in order.
  void Add(const uint8_t* data, size_t size, int64_t pts, bool endsUnit, std::vector<H264AccessUnit>* done);
  // Completes the unit under way, when it holds a slice (the stream ends).
  void Flush(std::vector<H264AccessUnit>* done);
  // Forgets the unit under way (a flush: what comes next is another stream position).
  void Reset();

 private:
  void Append(std::vector<uint8_t>* to, const uint8_t* data, size_t size);
  void Complete(std::vector<H264AccessUnit>* done);

  bool hevc_;
  H264AccessUnit unit_;
  bool hasSlice_ = false;
  std::vector<uint8_t> tail_;  // NAL units after the unit's last slice: this picture's or the next's
  bool tailDelimiter_ = false; // the tail holds an access unit delimiter
  uint64_t tooLarge_ = 0;
};

// The start-coded SPS and PPS an access unit carries (each distinct one once, in order), or
// nothing when it lacks either: a camera's own in-band parameter sets.
std::vector<uint8_t> H264ParameterSets(const uint8_t* data, size_t size);
