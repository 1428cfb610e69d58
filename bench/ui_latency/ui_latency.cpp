// ui_latency: how long the operator waits for the windows' answers. Over a running layout
// component on a fresh settings database, the real configuration window (its pages made by the
// program's own page maker) is driven by mouse clicks through Qt's event path, and each action is
// timed from the click to the paint of the widget that shows the answer, the answer being there
// (the page shown, the rows of the next page in the list). Printed per action: the median and
// the worst of its runs, the goal, and whether the worst met it.
//   - configuration page switch: a click on a side-menu entry until its page is painted (goal
//     100 ms: a click);
//   - the recording page's Save (one camera, which does not answer): the click until the busy
//     note is painted (goal 100 ms), and until the page is painted back once stored (1 s);
//   - main window layout switch: a click on a layout button until the live view is painted in
//     that layout (goal 100 ms; the tiles of the one camera row only: no camera peers here);
//   - log page turn over 10,000 and 1,000,000 entries: a click on Next or Previous until the
//     list paints the other page's rows (goal 100 ms), and until the click is answered at all
//     (the buttons painted off while the worker reads).
// The platform is the environment's (QT_QPA_PLATFORM; offscreen when unset).
//
//   ui_latency [--reps 10] [--rows 10000,1000000]
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/Base.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ConfigWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/RecordingPage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/LayoutIds.h"
#include "Com/Layout/kelGuiLayoutBasic/core/MainDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveView.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "bench/common/bench_util.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"

namespace {

std::string Arg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

// Notes the moment the first paint of `target` (or of a widget inside it) starts once
// `answered` holds: the moment the operator's answer reaches the screen.
class PaintWatch : public QObject {
 public:
  PaintWatch() { qApp->installEventFilter(this); }
  ~PaintWatch() override { qApp->removeEventFilter(this); }

  void Arm(QWidget* target, std::function<bool()> answered) {
    target_ = target;
    answered_ = std::move(answered);
    at_ = -1;
  }
  double At() const { return at_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint || at_ >= 0 || !target_ || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if ((w == target_ || target_->isAncestorOf(w)) && answered_()) at_ = bench::Now();
    return false;
  }

 private:
  QWidget* target_ = nullptr;
  std::function<bool()> answered_;
  double at_ = -1;
};

// Turns of the event loop until `quiet` turns in a row did nothing worth a millisecond (or 5 s
// went by): what a click set going is over before the next click.
void UntilIdle(int quiet = 20) {
  int idle = 0;
  QElapsedTimer all;
  all.start();
  while (idle < quiet && all.elapsed() < 5000) {
    const double t = bench::Now();
    QApplication::processEvents(QEventLoop::AllEvents);
    idle = (bench::Now() - t) * 1000 < 1.0 ? idle + 1 : 0;
  }
}

// One click through Qt's event path (the pointer brought over the control first, as a hand
// does) and the milliseconds from the press until the watched paint; -1 when no answer came
// within 10 s.
double Clicked(PaintWatch& watch, QWidget* on, QPoint at) {
  // Under X the display's own pointer goes there too: where it stays elsewhere, the server's
  // crossing events take the control's hover away between the move and the press.
  QCursor::setPos(on->mapToGlobal(at));
  QTest::mouseMove(on, at);
  QApplication::processEvents(QEventLoop::AllEvents);
  const double start = bench::Now();
  QTest::mouseClick(on, Qt::LeftButton, {}, at);
  if (!layout_test::PumpUntil([&] { return watch.At() >= 0; }, 10000)) return -1;
  return (watch.At() - start) * 1000;
}

struct Line {
  std::string action;
  std::vector<double> ms;
  double goal = 100;
};

void Print(const Line& l) {
  std::vector<double> v = l.ms;
  const bool missing = std::count(v.begin(), v.end(), -1.0) > 0;
  v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
  std::sort(v.begin(), v.end());
  const double median = v.empty() ? 0 : v[v.size() / 2];
  const double worst = v.empty() ? 0 : v.back();
  std::printf("%-52s %3zu runs  median %8.1f ms  worst %8.1f ms  goal %5.0f ms  %s\n", l.action.c_str(), l.ms.size(),
              median, worst, l.goal, missing || v.empty() ? "NOT MET (no answer)" : worst <= l.goal ? "met" : "NOT MET");
}

// The operation log grown to `rows` entries (every third a camera event), as the log view
// bench makes it.
bool GrowLog(const std::string& db, int rows) {
  try {
    CppSQLite3DB d;
    d.open(text::Utf8ToUtf16(db));
    d.setBusyTimeout(30000);
    auto q = d.execQuery(u"select count(*) from Log;");
    const int have = q.eof() ? 0 : q.getIntField(0);
    q.finalize();
    if (have >= rows) return true;
    d.execDML(u"with recursive i(n) as (select 1 union all select n + 1 from i where n < ?) "
              u"insert into Log (iTypeID, sEvent, iChl, sApp, sIp, sUser, sTime) select "
              u"case when n % 3 = 0 then 3000 else 1000 end, case when n % 3 = 0 then '@10026' else '@5149' end, "
              u"case when n % 3 = 0 then 3 else 0 end, 'Trelo Lite', '@5150', 'admin', '2026/03/29 10:00:00' from i;",
              {rows - have});
    return true;
  } catch (const CppSQLite3Exception& e) {
    std::fprintf(stderr, "the log could not be grown: %s\n", e.errorMessage());
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = std::max(1, std::atoi(Arg(argc, argv, "--reps", "10").c_str()));
  std::vector<int> logRows;
  for (const std::string& r : bench::SplitList(Arg(argc, argv, "--rows", "10000,1000000"))) logRows.push_back(std::stoi(r));
  std::sort(logRows.begin(), logRows.end());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("TRELO_UPNP_SEARCH", "off");
  ::setenv("TRELO_SOURCE_DIR", TRELO_BENCH_SOURCE_DIR, 0);
  ::setenv("TRELO_BIN_DIR", TRELO_BENCH_BIN_DIR, 0);
  ::setenv("TRELO_PROGRAM_DIR", TRELO_BENCH_BIN_DIR, 0);
  ::setenv("TRELO_REGISTRY_ROOT", TRELO_BENCH_REGISTRY, 0);
  layout_test::App();

  layout_test::LayoutEnv env;
  {
    // One camera for the recording page's Save, at a loopback address where nothing answers:
    // the camera is told nothing, the schedule is stored all the same.
    try {
      CppSQLite3DB d;
      d.open(text::Utf8ToUtf16(env.Db()));
      d.execDML(u"insert into Device (sName, sIp, sPort, sLoginAcct, iIndDeviceGroup, iIndHttpApiType, iChlId) "
                u"values ('Gate', '127.66.0.1', '80', 'admin', 1, 2, 1);");
    } catch (const CppSQLite3Exception& e) {
      std::fprintf(stderr, "the camera row was not stored: %s\n", e.errorMessage());
      return 1;
    }
  }
  auto base = com::MakeObject<CBase>();
  BSTR folder = SysAllocString(text::Utf8ToUtf16(env.Home()).c_str());
  int64_t out = 0;
  if (base->Initialize(env.HostValue(), &folder, nullptr, &out) != S_OK) {
    std::fprintf(stderr, "the layout component did not start\n");
    return 1;
  }
  SysFreeString(folder);
  env.HostDialog()->resize(1280, 800);
  env.HostDialog()->show();
  QWidget main;
  main.resize(1280, 800);
  main.show();
  UntilIdle();

  std::vector<Line> lines;
  PaintWatch watch;
  auto config = std::make_unique<CdConfig>(MakeConfigContext(base.get()));
  config->Initialize(&main);
  config->ShowConfig(true, CdConfig::kGeneral, 0);
  UntilIdle();

  // Side-menu entries, each in turn, after every page was made once (the window makes them
  // while it idles).
  {
    Line l{"configuration page switch (side menu)", {}, 100};
    const int items[] = {CdConfig::kSystem,  CdConfig::kGeneral,   CdConfig::kVideo,  CdConfig::kCamera,
                         CdConfig::kAccount, CdConfig::kRecording, CdConfig::kLogView};
    for (int r = 0; r < reps; ++r) {
      for (int item : items) {
        CkaGuiBtn* entry = config->MenuEntry(item);
        ConfigPage* page = config->Page(CdConfig::PageOf(item));
        if (!entry || !page) continue;
        if (config->CurrentItem() == item) continue;
        const RECT rc = entry->GetRect();
        watch.Arm(page, [&config, page, item] { return config->CurrentItem() == item && page->isVisible(); });
        l.ms.push_back(Clicked(watch, config.get(), QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2)));
        if (l.ms.back() < 0)
          std::fprintf(stderr, "side-menu entry %d: no answer (item %d shown, page %s)\n", item, config->CurrentItem(),
                       page->isVisible() ? "visible" : "hidden");
        UntilIdle();
      }
    }
    lines.push_back(l);
  }

  // The recording page's Save: the click is answered by the busy note while the worker stores
  // the schedule and tells the camera; then the page is back.
  if (auto* recording = dynamic_cast<CpConfigRecording*>(config->Page(CpConfigRecording::kPageId))) {
    config->OpenMenuItem(CdConfig::kRecording);
    auto* save = qobject_cast<QPushButton*>(FindDlgItem(recording, CpConfigRecording::kSave));
    auto* busy = qobject_cast<QLabel*>(FindDlgItem(recording, CpConfigRecording::kBusy));
    Line shown{"schedule Save: busy shown", {}, 100};
    Line done{"schedule Save: stored, page back", {}, 1000};
    for (int r = 0; r < reps && save && busy; ++r) {
      if (!layout_test::PumpUntil([&] { return !recording->Busy() && save->isEnabled(); }, 30000)) {
        std::fprintf(stderr, "the recording page's Save stays disabled\n");
        break;
      }
      UntilIdle();
      watch.Arm(busy, [&] { return recording->Busy() && !busy->text().isEmpty(); });
      PaintWatch back;  // armed once the busy note is painted
      const double start = bench::Now();
      shown.ms.push_back(Clicked(watch, save, save->rect().center()));
      back.Arm(recording, [&] { return !recording->Busy(); });
      done.ms.push_back(shown.ms.back() >= 0 && layout_test::PumpUntil([&] { return back.At() >= 0; }, 30000)
                            ? (back.At() - start) * 1000
                            : -1);
      UntilIdle();
    }
    lines.push_back(shown);
    lines.push_back(done);
  }

  // Page turns over a growing log: Next, then Previous, in turn.
  auto* log = dynamic_cast<CpConfigLog*>(config->Page(CpConfigLog::kPageId));
  for (int rows : logRows) {
    if (!log) break;
    if (!GrowLog(env.Db(), rows)) return 1;
    config->OpenMenuItem(CdConfig::kLogView);
    log->ShowPage(LogPaging::kFirst);
    if (!layout_test::PumpUntil([&] { return !log->Busy(); }, 60000)) {
      std::fprintf(stderr, "the log page was not read\n");
      return 1;
    }
    UntilIdle();
    auto* next = qobject_cast<QPushButton*>(FindDlgItem(log, CpConfigLog::kNext));
    auto* previous = qobject_cast<QPushButton*>(FindDlgItem(log, CpConfigLog::kPrevious));
    char what[96];
    std::snprintf(what, sizeof what, "log page turn, %d entries: rows painted", rows);
    Line turned{what, {}, 100};
    std::snprintf(what, sizeof what, "log page turn, %d entries: click answered", rows);
    Line answered{what, {}, 100};
    for (int r = 0; r < 2 * reps; ++r) {
      QPushButton* button = r % 2 == 0 ? next : previous;
      if (!button || !button->isEnabled()) break;
      const int32_t top = log->Model().Rows().empty() ? 0 : log->Model().Rows().front().index;
      // The click's first answer: the buttons painted off while the read runs (or the rows,
      // should the read already be back).
      double firstPaint = -1;
      PaintWatch early;
      early.Arm(log, [&] { return log->Busy() || (!log->Model().Rows().empty() && log->Model().Rows().front().index != top); });
      watch.Arm(log->List(), [&] {
        return !log->Busy() && log->List()->topLevelItemCount() > 0 &&
               log->List()->topLevelItem(0)->data(0, Qt::UserRole).toInt() != top;
      });
      const double start = bench::Now();
      turned.ms.push_back(Clicked(watch, button, button->rect().center()));
      firstPaint = early.At();
      answered.ms.push_back(firstPaint < 0 ? -1 : (firstPaint - start) * 1000);
      UntilIdle();
    }
    lines.push_back(answered);
    lines.push_back(turned);
  }
  config->Close(2);
  config.reset();
  UntilIdle();

  // The main window's layout buttons: 16, 4, the focus layout and one tile, in turn, until the
  // live view is painted in the new layout. The panel takes no click for a second after one
  // (counted in whole seconds, looked at twice a second): each click waits that out first.
  {
    auto window = std::make_unique<CdMain>(base.get(), env.HostDialog());
    window->setGeometry(0, 0, 1280, 800);
    window->show();
    UntilIdle();
    Line l{"main window layout switch (layout buttons)", {}, 100};
    const int32_t layouts[] = {kLayoutTiles16, kLayoutTiles4, kLayoutTiles33, kLayoutTiles1};
    for (int r = 0; r < reps; ++r) {
      for (int32_t layout : layouts) {
        live::CdLiveWnd* view = window->LiveView();
        CkaGuiBtn* button = window->layoutPanel.Child(static_cast<size_t>(window->layoutPanel.FindChild(layout + 99)));
        if (!view || !button || view->Tiles().Layout() == layout) continue;
        layout_test::Pump(2600);
        const RECT rc = button->GetRect();
        watch.Arm(view, [view, layout] { return view->Tiles().Layout() == layout; });
        l.ms.push_back(Clicked(watch, window.get(), QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2)));
        UntilIdle();
      }
    }
    lines.push_back(l);
  }

  std::printf("%s, %d rounds, load average %s\n", qPrintable(QApplication::platformName()), reps,
              bench::LoadAverage().c_str());
  for (const Line& l : lines) Print(l);
  return 0;
}
