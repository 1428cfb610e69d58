// Scaling a 4:2:0 picture (I420, planes with strides) to another size, for the decoder's tile
// pictures and the render device's windows.
//
// A shrink to less than half first halves the picture with libyuv's box filter (its fast path)
// as long as that does not go below the target; the rest, less than two to one (or an
// enlargement), is bilinear: as smooth as averaging the whole area. libyuv's own bilinear filter
// fetches each output pixel's two neighbours one at a time, which made that rest cost five
// times the halving; ours picks eight pixels' pairs with one byte shuffle from tables made once
// per size (bench/picture_scale measures both).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace render {

// A 4:2:0 picture in place: rows of plane p start stride[p] bytes apart (a decoder's padded
// planes as well as a packed I420 block).
struct PlanarPicture {
  const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
  int width = 0;
  int height = 0;
};

// Where a scaled picture goes.
struct I420Planes {
  uint8_t* plane[3] = {nullptr, nullptr, nullptr};
  int stride[3] = {0, 0, 0};
  int width = 0;
  int height = 0;
};

// Eight output pixels of a row filter: their pairs of source pixels counted from `first`, and
// the pairs' weights, as one byte shuffle and one multiply-add take them.
struct alignas(16) RowFilterBlock {
  uint8_t pick[16];
  int8_t weight[16];
  int32_t first;
};

// Bilinear scaling of one plane's rows from srcWidth to dstWidth pixels (center-aligned, edges
// repeated), with weights in 64ths. Made once per pair of widths.
class RowFilter {
 public:
  RowFilter(int srcWidth, int dstWidth);
  int SourceWidth() const { return srcWidth_; }
  int Width() const { return dstWidth_; }
  // The source row is read up to kRowSlack bytes past its width: give it a padded copy.
  static constexpr int kRowSlack = 16;
  void Filter(const uint8_t* src, uint8_t* dst) const;
  // The same arithmetic one pixel at a time, on every machine.
  void FilterPlain(const uint8_t* src, uint8_t* dst) const;

 private:
  void FilterFrom(int first, const uint8_t* src, uint8_t* dst) const;
  int srcWidth_, dstWidth_;
  std::vector<int32_t> left_;           // per output pixel: its left source pixel
  std::vector<uint8_t> toRight_;        // ... the right one's weight (0-64; the left's is the rest)
  std::vector<RowFilterBlock> blocks_;  // empty when a block's pairs span more than one load
};

class PictureScaler {
 public:
  // Scales src into dst (both of their own sizes). False when a size is not positive.
  bool Scale(const PlanarPicture& src, const I420Planes& dst);

 private:
  // One plane, its rows as wide as the filter says.
  void Bilinear(const uint8_t* src, int srcStride, int srcHeight, uint8_t* dst, int dstStride, int dstHeight,
                RowFilter& filter);
  std::vector<uint8_t> halvings_;
  std::vector<uint8_t> row_;
  RowFilter filters_[2]{{1, 1}, {1, 1}};  // luma's, chroma's
};

}  // namespace render
