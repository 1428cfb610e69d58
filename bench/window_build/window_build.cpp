// window_build: how long the GUI thread is held while the big windows are built, offscreen,
// over a running layout component on a fresh settings database. Printed are the milliseconds
// (median of --reps rounds, with the largest beside it) of
//   - opening the configuration window (made, set up and shown on its General page: the work
//     of one press of the Configuration button);
//   - the longest single turn of the event loop afterwards, until the window is idle (the
//     pages made after it opened);
//   - a press of each side-menu entry once the window is idle;
//   - making each page by itself (the page maker, timed around each call);
//   - making and showing the main window with its tiles (first in each round, as in the program):
//     in all with its first paint, made, shown.
// Each figure is given for the first round (what the operator's first opening costs: fonts,
// styles and pictures met for the first time) and as the median of the later rounds. The
// platform is the environment's (QT_QPA_PLATFORM; offscreen when unset): under Xvfb the display's
// own windows are made too:  QT_QPA_PLATFORM=xcb xvfb-run -a window_build
// Any turn above 200 ms is what the client's stall watch reports as a frozen window.
//
//   window_build [--reps 7]
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <map>
#include <memory>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ProgramPages.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "bench/common/bench_util.h"
#include "bench/common/build_tree.h"
#include "platform/gui/text.h"

namespace {

double Ms(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  std::vector<double> v;
  void Add(double ms) { v.push_back(ms); }
  // The first round pays what a process pays once (fonts, styles, pictures, the display's
  // first windows): the operator's first opening. The later ones are the warm figure.
  double First() const { return v.empty() ? 0 : v.front(); }
  double WarmMedian() const {
    std::vector<double> s(v.size() > 1 ? v.begin() + 1 : v.begin(), v.end());
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[s.size() / 2];
  }
  double Max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

// Turns of the event loop until `quiet` turns in a row did nothing worth a millisecond (or 5 s
// went by); the longest turn.
double LongestTurnUntilIdle(int quiet = 30) {
  double longest = 0;
  int idle = 0;
  QElapsedTimer all;
  all.start();
  while (idle < quiet && all.elapsed() < 5000) {
    const double turn = Ms([] { QApplication::processEvents(QEventLoop::AllEvents); });
    longest = std::max(longest, turn);
    idle = turn < 1.0 ? idle + 1 : 0;
  }
  return longest;
}

void Print(const char* what, const Figures& f) {
  std::printf("%-44s first %7.1f ms   later: median %7.1f ms, max %7.1f ms\n", what, f.First(), f.WarmMedian(),
              f.Max());
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = bench::RepsOption(argc, argv, 7, "window_build");
  if (reps < 0) return 2;
  bench::UseBuildTree();
  layout_test::App();

  layout_test::LayoutEnv env;
  auto base = com::MakeObject<CBase>();
  BSTR folder = SysAllocString(text::Utf8ToUtf16(env.Home()).c_str());
  int64_t out = 0;
  if (base->Initialize(env.HostValue(), &folder, nullptr, &out) != S_OK) {
    std::fprintf(stderr, "the layout component did not start\n");
    return 1;
  }
  SysFreeString(folder);

  Figures open, later, mains, mainMade, mainShown, mainLater;
  env.HostDialog()->resize(1280, 800);
  env.HostDialog()->show();
  std::map<int, Figures> makes, clicks;
  for (int r = 0; r < reps; ++r) {
    std::unique_ptr<CdMain> window;
    mains.Add(Ms([&] {
      mainMade.Add(Ms([&] { window = std::make_unique<CdMain>(base->Services(), env.HostDialog()); }));
      mainShown.Add(Ms([&] {
        window->setGeometry(0, 0, 1280, 800);
        window->show();
      }));
      QApplication::processEvents(QEventLoop::AllEvents);  // its first paint
    }));
    mainLater.Add(LongestTurnUntilIdle());
    window.reset();
    LongestTurnUntilIdle();
    QWidget main;
    main.resize(1280, 800);
    main.show();
    LongestTurnUntilIdle();
    ConfigContext context = MakeConfigContext(base->Services());
    const ConfigPageRegistry program = context.pages;
    for (const ConfigPageEntry& e : program.Entries()) {
      if (!e.make) continue;
      context.pages.SetFactory(e.pageId, [&makes, id = e.pageId, make = e.make](CdConfig* w) {
        ConfigPage* page = nullptr;
        makes[id].Add(Ms([&] { page = make(w); }));
        return page;
      });
    }
    std::unique_ptr<CdConfig> config;
    open.Add(Ms([&] {
      config = std::make_unique<CdConfig>(context);
      config->Initialize(&main);
      config->ShowConfig(true, CdConfig::kGeneral, 0);
    }));
    later.Add(LongestTurnUntilIdle());
    for (int item : {CdConfig::kSystem, CdConfig::kGeneral, CdConfig::kVideo, CdConfig::kCamera, CdConfig::kAccount,
                     CdConfig::kRecording, CdConfig::kLogView}) {
      clicks[item].Add(Ms([&] {
        config->OpenMenuItem(item);
        QApplication::processEvents(QEventLoop::AllEvents);
      }));
    }
    config->Close(2);
    config.reset();
    LongestTurnUntilIdle();
  }
  std::printf("%s, %d rounds, load average %s\n", qPrintable(QApplication::platformName()), reps,
              bench::LoadAverage().c_str());
  Print("main window: made and shown", mains);
  Print("  of which made", mainMade);
  Print("  of which shown (before its first paint)", mainShown);
  Print("  then the longest turn until idle", mainLater);
  Print("configuration window: open on General", open);
  Print("  then the longest turn until idle", later);
  for (const auto& [item, f] : clicks) {
    char what[64];
    std::snprintf(what, sizeof what, "  side-menu entry %d pressed", item);
    Print(what, f);
  }
  for (const auto& [id, f] : makes) {
    char what[64];
    std::snprintf(what, sizeof what, "  page %d made", id);
    Print(what, f);
  }
  return 0;
}
