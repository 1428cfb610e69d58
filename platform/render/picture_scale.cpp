#include "platform/render/picture_scale.h"

#include <algorithm>
#include <cstring>

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TRELO_SCALE_SSSE3 1
#endif

namespace render {

namespace {

// Where output pixel i of `dst` takes its value among `src` source pixels (centres aligned,
// edges clamped): the nearer-the-start source pixel and the next one's weight in 1/`scale`.
// A weight that rounds up to the whole moves to the next pixel; the last pixel has no next.
struct Tap {
  int first;
  int toNext;
};
Tap SourceTap(int i, int src, int dst, int scale) {
  int64_t at = ((2 * int64_t(i) + 1) * src << 16) / (2 * int64_t(dst)) - 32768;
  at = std::clamp<int64_t>(at, 0, int64_t(src - 1) << 16);
  Tap t{static_cast<int>(at >> 16), static_cast<int>(((at & 0xFFFF) * scale + 32768) >> 16)};
  if (t.toNext == scale) t = {t.first + 1, 0};
  if (t.first >= src - 1) t = {src - 1, 0};
  return t;
}

#ifdef TRELO_SCALE_SSSE3
bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}

__attribute__((target("ssse3"))) void FilterBlocks(const uint8_t* src, const RowFilterBlock* blocks, size_t count,
                                                   uint8_t* dst) {
  const __m128i half = _mm_set1_epi16(32);
  for (size_t n = 0; n < count; ++n) {
    const RowFilterBlock* b = blocks + n;
    const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + b->first));
    const __m128i pairs = _mm_shuffle_epi8(from, _mm_load_si128(reinterpret_cast<const __m128i*>(b->pick)));
    // At most 255 * 64 per pixel: no saturation, the sum is exact.
    const __m128i sum = _mm_maddubs_epi16(pairs, _mm_load_si128(reinterpret_cast<const __m128i*>(b->weight)));
    const __m128i px = _mm_srli_epi16(_mm_add_epi16(sum, half), 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * n), _mm_packus_epi16(px, px));
  }
}
#endif

}  // namespace

RowFilter::RowFilter(int srcWidth, int dstWidth)
    : srcWidth_(srcWidth), dstWidth_(dstWidth), left_(static_cast<size_t>(dstWidth)),
      toRight_(static_cast<size_t>(dstWidth)) {
  for (int x = 0; x < dstWidth; ++x) {
    const Tap t = SourceTap(x, srcWidth, dstWidth, 64);
    left_[x] = t.first;
    toRight_[x] = static_cast<uint8_t>(t.toNext);
  }
  const int whole = dstWidth / 8;
  blocks_.resize(static_cast<size_t>(whole));
  for (int n = 0; n < whole; ++n) {
    RowFilterBlock& b = blocks_[n];
    b.first = left_[8 * n];
    for (int k = 0; k < 8; ++k) {
      const int x = 8 * n + k;
      const int l = left_[x] - b.first, r = std::min(left_[x] + 1, srcWidth - 1) - b.first;
      if (r > 15) {
        // Shrinking by two or more: the pairs do not fit one 16-byte load.
        blocks_.clear();
        return;
      }
      b.pick[2 * k] = static_cast<uint8_t>(l);
      b.pick[2 * k + 1] = static_cast<uint8_t>(r);
      b.weight[2 * k] = static_cast<int8_t>(64 - toRight_[x]);
      b.weight[2 * k + 1] = static_cast<int8_t>(toRight_[x]);
    }
  }
}

void RowFilter::FilterPlain(const uint8_t* src, uint8_t* dst) const { FilterFrom(0, src, dst); }

void RowFilter::FilterFrom(int first, const uint8_t* src, uint8_t* dst) const {
  for (int x = first; x < dstWidth_; ++x) {
    const int l = left_[x], w = toRight_[x];
    const int r = std::min(l + 1, srcWidth_ - 1);
    dst[x] = static_cast<uint8_t>((src[l] * (64 - w) + src[r] * w + 32) >> 6);
  }
}

void RowFilter::Filter(const uint8_t* src, uint8_t* dst) const {
#ifdef TRELO_SCALE_SSSE3
  if (!blocks_.empty() && HaveSsse3()) {
    FilterBlocks(src, blocks_.data(), blocks_.size(), dst);
    FilterFrom(static_cast<int>(blocks_.size()) * 8, src, dst);  // the pixels short of a block
    return;
  }
#endif
  FilterPlain(src, dst);
}

void PictureScaler::Bilinear(const uint8_t* src, int srcStride, int srcHeight, uint8_t* dst, int dstStride,
                             int dstHeight, RowFilter& filter) {
  const int srcWidth = filter.SourceWidth();
  if (srcWidth == filter.Width() && srcHeight == dstHeight) {
    libyuv::CopyPlane(src, srcStride, dst, dstStride, srcWidth, dstHeight);
    return;
  }
  const size_t rowBytes = static_cast<size_t>(srcWidth) + RowFilter::kRowSlack;
  if (row_.size() < rowBytes) row_.resize(rowBytes);
  for (int y = 0; y < dstHeight; ++y) {
    const Tap t = SourceTap(y, srcHeight, dstHeight, 256);
    const uint8_t* top = src + static_cast<ptrdiff_t>(t.first) * srcStride;
    const uint8_t* bottom = t.toNext ? top + srcStride : top;
    // Blended (or copied, at weight 0) into the padded row: the filter reads past the last pixel.
    libyuv::InterpolatePlane(top, srcStride, bottom, srcStride, row_.data(), srcWidth, srcWidth, 1, t.toNext);
    filter.Filter(row_.data(), dst + static_cast<ptrdiff_t>(y) * dstStride);
  }
}

bool PictureScaler::Scale(const PlanarPicture& src, const I420Planes& dst) {
  if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return false;
  auto packedSize = [](int w, int h) {
    return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  };
  // The halvings alternate between two areas of the scratch: the first half's size and the rest.
  const size_t first = packedSize(src.width / 2, src.height / 2);
  size_t need = 0;
  for (int w = src.width / 2, h = src.height / 2; w >= dst.width && h >= dst.height; w /= 2, h /= 2)
    need = std::max(need, w == src.width / 2 ? first : first + packedSize(w, h));
  if (halvings_.size() < need) halvings_.resize(need);

  auto box = [](const PlanarPicture& from, const I420Planes& to) {
    return libyuv::I420Scale(from.plane[0], from.stride[0], from.plane[1], from.stride[1], from.plane[2],
                             from.stride[2], from.width, from.height, to.plane[0], to.stride[0], to.plane[1],
                             to.stride[1], to.plane[2], to.stride[2], to.width, to.height, libyuv::kFilterBox) == 0;
  };
  // A quarter each way (the sixteen-way tile of 1080p) is one pass of libyuv's own, when the
  // chroma planes divide by four too: cheaper than two halvings.
  if (dst.width * 4 == src.width && dst.height * 4 == src.height && src.width % 8 == 0 && src.height % 8 == 0)
    return box(src, dst);

  PlanarPicture at = src;
  bool second = false;
  while (at.width / 2 >= dst.width && at.height / 2 >= dst.height && at.width / 2 > 0 && at.height / 2 > 0) {
    const int w = at.width / 2, h = at.height / 2;
    I420Planes half;
    if (w == dst.width && h == dst.height) {
      half = dst;
    } else {
      uint8_t* base = halvings_.data() + (second ? first : 0);
      half.width = w;
      half.height = h;
      half.stride[0] = w;
      half.stride[1] = half.stride[2] = (w + 1) / 2;
      half.plane[0] = base;
      half.plane[1] = base + static_cast<size_t>(w) * h;
      half.plane[2] = half.plane[1] + static_cast<size_t>(half.stride[1]) * ((h + 1) / 2);
    }
    if (!box(at, half)) return false;
    if (half.plane[0] == dst.plane[0]) return true;
    at = PlanarPicture{{half.plane[0], half.plane[1], half.plane[2]}, {half.stride[0], half.stride[1], half.stride[2]},
                       w, h};
    second = !second;
  }
  for (int p = 0; p < 3; ++p) {
    const int sw = p ? (at.width + 1) / 2 : at.width, dw = p ? (dst.width + 1) / 2 : dst.width;
    RowFilter& filter = filters_[p ? 1 : 0];
    if (filter.SourceWidth() != sw || filter.Width() != dw) filter = RowFilter(sw, dw);
    Bilinear(at.plane[p], at.stride[p], p ? (at.height + 1) / 2 : at.height, dst.plane[p], dst.stride[p],
             p ? (dst.height + 1) / 2 : dst.height, filter);
  }
  return true;
}

}  // namespace render
