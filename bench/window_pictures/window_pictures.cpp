// window_pictures: what a window's pictures cost the thread that builds or paints it. Printed are
// the milliseconds (median of --reps rounds) of
//   - decoding every client picture (what the start-up now does aside) and asking for them again
//     once kept (what building a window costs now);
//   - the login window's face and the header logo, decoded and kept;
//   - scaling an e-map floor plan to a 1600 x 900 screen's map area (1588 x 802, smooth), the
//     default plan, an operator's 2000 x 1000 one and the largest read (8192 x 4096): the work the
//     map's worker now does where the GUI thread did it at each open and resize.
//
//   window_pictures [--reps 7]
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/common/bench_util.h"
#include "platform/gui/resources.h"

namespace {

double Ms(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A floor plan that is not one flat colour: lines and rooms, so that the smooth filter has work.
QImage Plan(int w, int h) {
  QImage plan(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(plan.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = (x % 97 < 3 || y % 61 < 3) ? 0xFF334455 : 0xFFDFE6EE ^ ((x * y) & 0x0F0F0F);
  }
  return plan;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = bench::RepsOption(argc, argv, 7, "window_pictures");
  if (reps < 0) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  int count = 0;
  const double cold = Ms([&] { count = gui::DecodeAllPictures(); });
  std::vector<double> kept;
  for (int r = 0; r < reps; ++r)
    kept.push_back(Ms([] {
      for (UINT id = 0; id < 1000; ++id)
        if (gui::PictureDecoded(id)) (void)gui::LoadPngImage(id);
    }));
  std::printf("every picture (%d): decoded %.1f ms, kept %.2f ms\n", count, cold, Median(kept));

  for (const auto& [id, what] : {std::pair<UINT, const char*>{413, "login face"}, {403, "header logo"}}) {
    const QImage kept_one = gui::LoadPngImage(id);
    std::vector<double> decode, again;
    for (int r = 0; r < reps; ++r) {
      QImage image;
      decode.push_back(Ms([&] { image = QImage(gui::PngPath(id), "PNG"); }));
      again.push_back(Ms([&] { image = gui::LoadPngImage(id); }));
    }
    std::printf("%s %dx%d: decoded %.2f ms, kept %.3f ms\n", what, kept_one.width(), kept_one.height(),
                Median(decode), Median(again));
  }

  const QSize area(1588, 802);
  for (const QSize source : {QSize(1024, 640), QSize(2000, 1000), QSize(8192, 4096)}) {
    const QImage plan = Plan(source.width(), source.height());
    const QSize fitted = source.scaled(area, Qt::KeepAspectRatio).boundedTo(source);
    std::vector<double> scale;
    QImage scaled;
    for (int r = 0; r < reps; ++r)
      scale.push_back(Ms([&] { scaled = plan.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
    std::printf("e-map plan %dx%d -> %dx%d: scaled %.1f ms\n", source.width(), source.height(), fitted.width(),
                fitted.height(), Median(scale));
  }
  return 0;
}
