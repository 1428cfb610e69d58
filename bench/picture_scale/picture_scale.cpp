// picture_scale: what scaling one decoded picture to a window's size costs, ours against
// libyuv's own bilinear and box filters and libswscale's bilinear, at the sizes a 1080p or
// D1 camera meets in the layouts. The source is a real-looking 4:2:0 picture (a noisy pattern, not
// a flat one, so no filter gets to skip work). Each filter runs --reps rounds of --pictures
// pictures, interleaved; printed are min/median of the milliseconds per picture and the ratio of
// each peer's median to ours.
//
//   picture_scale [--reps 7] [--pictures 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <libyuv/scale.h>

#include "platform/render/picture_scale.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> bytes;
  Picture(int width, int height) : w(width), h(height), bytes(size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2)) {}
  uint8_t* Plane(int p) {
    const size_t luma = size_t(w) * h, chroma = size_t((w + 1) / 2) * ((h + 1) / 2);
    return bytes.data() + (p == 0 ? 0 : p == 1 ? luma : luma + chroma);
  }
  int Stride(int p) const { return p == 0 ? w : (w + 1) / 2; }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 7, pictures = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--reps")) reps = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--pictures")) pictures = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: picture_scale [--reps N] [--pictures N]\n");
      return 2;
    }
  }
  const struct {
    int sw, sh, dw, dh;
    const char* what;
  } cases[] = {
      {1920, 1080, 640, 360, "1080p in a nine-way tile"},
      {1920, 1080, 480, 270, "1080p in a sixteen-way tile"},
      {1920, 1080, 1280, 720, "1080p in a 720p window"},
      {1920, 1080, 533, 300, "1080p in a 1600x900 nine-way tile"},
      {704, 576, 1920, 1080, "D1 full screen"},
  };
  std::printf("%-36s %-22s %8s %8s %7s\n", "case", "filter", "min ms", "med ms", "ratio");
  for (const auto& c : cases) {
    Picture src(c.sw, c.sh), dst(c.dw, c.dh);
    std::mt19937 rng(1);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) src.Plane(0)[size_t(y) * c.sw + x] = uint8_t((x * 3 + y * 5) / 4 + (rng() & 15));
    for (int p = 1; p < 3; ++p)
      for (size_t i = 0; i < size_t(src.Stride(p)) * ((c.sh + 1) / 2); ++i) src.Plane(p)[i] = uint8_t(96 + (rng() & 63));
    const render::PlanarPicture in{{src.Plane(0), src.Plane(1), src.Plane(2)},
                                   {src.Stride(0), src.Stride(1), src.Stride(2)}, c.sw, c.sh};
    const render::I420Planes out{{dst.Plane(0), dst.Plane(1), dst.Plane(2)},
                                 {dst.Stride(0), dst.Stride(1), dst.Stride(2)}, c.dw, c.dh};
    render::PictureScaler ours;
    SwsContext* sws = sws_getContext(c.sw, c.sh, AV_PIX_FMT_YUV420P, c.dw, c.dh, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    auto libyuv = [&](libyuv::FilterMode mode) {
      libyuv::I420Scale(in.plane[0], in.stride[0], in.plane[1], in.stride[1], in.plane[2], in.stride[2], c.sw, c.sh,
                        out.plane[0], out.stride[0], out.plane[1], out.stride[1], out.plane[2], out.stride[2], c.dw,
                        c.dh, mode);
    };
    const std::vector<std::pair<std::string, std::function<void()>>> filters = {
        {"ours", [&] { ours.Scale(in, out); }},
        {"libyuv bilinear", [&] { libyuv(libyuv::kFilterBilinear); }},
        {"libyuv box", [&] { libyuv(libyuv::kFilterBox); }},
        {"libswscale bilinear", [&] { sws_scale(sws, in.plane, in.stride, 0, c.sh, out.plane, out.stride); }},
    };
    std::vector<std::vector<double>> times(filters.size());
    for (auto& f : filters) f.second();  // tables, scratch and caches before the clock
    for (int r = 0; r < reps; ++r)
      for (size_t f = 0; f < filters.size(); ++f) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < pictures; ++i) filters[f].second();
        times[f].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                           pictures);
      }
    const double oursMedian = Median(times[0]);
    for (size_t f = 0; f < filters.size(); ++f)
      std::printf("%-36s %-22s %8.3f %8.3f %7.2f\n", f == 0 ? c.what : "", filters[f].first.c_str(),
                  *std::min_element(times[f].begin(), times[f].end()), Median(times[f]),
                  Median(times[f]) / oursMedian);
    sws_freeContext(sws);
  }
  return 0;
}
