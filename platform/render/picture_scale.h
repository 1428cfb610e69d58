// Scaling a 4:2:0 picture (I420, planes with strides) to another size with libyuv, for the
// decoder's tile pictures and the render device's windows.
//
// libyuv's box filter is fast only for whole halvings and quarterings; at other ratios it is
// slower than libswscale. A shrink to less than half therefore halves the picture with the box
// filter (its fast path) as long as that does not go below the target, and scales the rest,
// less than two to one, bilinearly: as smooth as averaging the whole area, at a third of its
// cost for a 1080p picture shown in a 640x360 tile.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <libyuv/scale.h>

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

// Scales src into dst (both of their own sizes); `scratch` holds the halvings between calls.
// False when libyuv refuses the sizes.
inline bool ScaleI420(const PlanarPicture& src, const I420Planes& dst, std::vector<uint8_t>& scratch) {
  auto scale = [](const PlanarPicture& from, const I420Planes& to, libyuv::FilterMode filter) {
    return libyuv::I420Scale(from.plane[0], from.stride[0], from.plane[1], from.stride[1], from.plane[2],
                             from.stride[2], from.width, from.height, to.plane[0], to.stride[0], to.plane[1],
                             to.stride[1], to.plane[2], to.stride[2], to.width, to.height, filter) == 0;
  };
  auto packedSize = [](int w, int h) {
    return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  };
  // The halvings alternate between two areas of the scratch: the first half's size and the rest.
  const size_t first = packedSize(src.width / 2, src.height / 2);
  size_t need = 0;
  for (int w = src.width / 2, h = src.height / 2; w >= dst.width && h >= dst.height; w /= 2, h /= 2)
    need = std::max(need, w == src.width / 2 ? first : first + packedSize(w, h));
  if (scratch.size() < need) scratch.resize(need);

  PlanarPicture at = src;
  bool second = false;
  while (at.width / 2 >= dst.width && at.height / 2 >= dst.height && at.width / 2 > 0 && at.height / 2 > 0) {
    const int w = at.width / 2, h = at.height / 2;
    I420Planes half;
    if (w == dst.width && h == dst.height) {
      half = dst;
    } else {
      uint8_t* base = scratch.data() + (second ? first : 0);
      half.width = w;
      half.height = h;
      half.stride[0] = w;
      half.stride[1] = half.stride[2] = (w + 1) / 2;
      half.plane[0] = base;
      half.plane[1] = base + static_cast<size_t>(w) * h;
      half.plane[2] = half.plane[1] + static_cast<size_t>(half.stride[1]) * ((h + 1) / 2);
    }
    if (!scale(at, half, libyuv::kFilterBox)) return false;
    if (half.plane[0] == dst.plane[0]) return true;
    at = PlanarPicture{{half.plane[0], half.plane[1], half.plane[2]}, {half.stride[0], half.stride[1], half.stride[2]},
                       w, h};
    second = !second;
  }
  return scale(at, dst, libyuv::kFilterBilinear);
}

}  // namespace render
