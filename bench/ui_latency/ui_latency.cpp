// ui_latency: how long the operator waits for the windows' answers. Over a running layout
// component on a fresh settings database, the real windows are driven by mouse input through
// Qt's event path, and each action is timed from the input to the paint of the widget that
// shows the answer, the answer being there. Printed per action: the median and the worst of
// its runs, the goal, and whether the worst met it. Each group of actions runs in a process of
// its own (this program with --phase), on a data folder of its own:
//   windows  (one camera that does not answer; an archive index of a week of continuous
//            recording on --week-channels channels, a clip a minute, made before the start):
//     - configuration page switch: a click on a side-menu entry until its page is painted (goal
//       100 ms: a click);
//     - the recording page's Save: the click until the busy note is painted (100 ms), and until
//       the page is painted back once stored (1 s: a page);
//     - log page turn over 10,000 and 1,000,000 entries: a click on Next or Previous until the
//       click is answered at all (the buttons painted off while the worker reads) and until the
//       list paints the other page's rows (100 ms);
//     - main window layout switch: a click on a layout button until the live view is painted in
//       that layout (100 ms);
//     - playback open: a click on the Playback button until the playback window is painted
//       (100 ms: a click) and until it is painted with the day's recordings in its time bar (1 s:
//       a page); its time-bar zoom: a drag of the zoom slider's thumb by 10 px until the time bar
//       is painted at the new scale (100 ms); its close: a click on Close until the window is
//       gone and the GUI thread takes the next event (100 ms);
//   details  (one camera of the camera simulator): the camera details window's side menu, a
//     click on each entry the camera's menu shows until its page is painted (100 ms);
//   live     (--first cameras, then --cameras cameras, of the camera simulator, their streams
//     from one stream server: 320x180 H.264 at 10 pictures a second, a key picture a second,
//     pictures encoded once and each session starting at a key picture at once, as cameras whose
//     encoders run answer; --camera-peer encoder takes the RTSP test peer instead, an encoder a
//     session):
//     - login to every tile's first picture: from the login's acceptance (the login dialog's
//       place taken by one that accepts at once) until every bound tile of the 16-tile layout
//       has painted a picture (goal 2 s), --reps starts with --first cameras;
//     - layout switch with --cameras cameras (16, 4, 33, 9 and 1 tiles in turn): a click on a layout
//       button until the live view is painted in that layout (100 ms), and until every bound
//       tile of it shows a picture (2 s).
//   start  (the whole program, as bench/startup/startup.sh starts it on a fresh home with its own
//     Xvfb, --start-cameras cameras and the operation log grown to --start-rows entries before the
//     clock starts): from the program's start until its login window is shown (goal 1 s), --starts
//     starts; a window polled for every 0.2 s, so good to about a quarter second.
// The platform is the environment's (QT_QPA_PLATFORM; offscreen when unset).
//
//   ui_latency [--reps 10] [--rows 10000,1000000] [--week-channels 16] [--first 16] [--cameras 64]
//              [--starts 3] [--start-cameras 16] [--start-rows 1000000] [--camera-peer replay|encoder]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/campages/tests/page_host.h"
#include "Com/Layout/kelGuiLayoutBasic/config/ProgramPages.h"
#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"
#include "Com/Layout/kelGuiLayoutBasic/config/RecordingPage.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/LayoutIds.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/MainWindowLink.h"
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/Windows.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveView.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWnd.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/sim_cameras.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/PlaybackWindow.h"
#include "Com/Layout/kelGuiLayoutBasic/playback/TimeBar.h"
#include "Com/Layout/kelGuiLayoutBasic/tests/layout_fixture.h"
#include "bench/common/bench_util.h"
#include "bench/common/build_tree.h"
#include "bench/rtsp_ingest/replay_peer.h"
#include "common/recindex/recording_index.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"
#include "platform/win/stall_watch.h"
#include "platform/win/trace.h"

namespace {

namespace fs = std::filesystem;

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
// went by): what an input set going is over before the next one.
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

// The milliseconds from `start` until the watched paint; -1 when no answer came within `ms`.
double Until(PaintWatch& watch, double start, int ms = 10000) {
  if (!layout_test::PumpUntil([&] { return watch.At() >= 0; }, ms)) return -1;
  return (watch.At() - start) * 1000;
}

// One click through Qt's event path (the pointer brought over the control first, as a hand
// does) and the milliseconds from the press until the watched paint; -1 when no answer came
// within 10 s. `pressed` (when given) receives the moment of the press.
double Clicked(PaintWatch& watch, QWidget* on, QPoint at, double* pressed = nullptr) {
  // Under X the display's own pointer goes there too: where it stays elsewhere, the server's
  // crossing events take the control's hover away between the move and the press.
  QCursor::setPos(on->mapToGlobal(at));
  QTest::mouseMove(on, at);
  QApplication::processEvents(QEventLoop::AllEvents);
  const double start = bench::Now();
  if (pressed) *pressed = start;
  QTest::mouseClick(on, Qt::LeftButton, {}, at);
  return Until(watch, start);
}

QPoint Centre(const RECT& rc) { return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2); }

// A figure of one action: its runs in ms (-1: no answer) and its goal. A phase prints its
// figures as "= goal action|ms,ms,..." lines; the bench gathers those of every phase.
struct Line {
  std::string action;
  std::vector<double> ms;
  double goal = 100;
};

void Emit(const Line& l) {
  std::string runs;
  for (double v : l.ms) runs += (runs.empty() ? "" : ",") + std::to_string(v);
  std::printf("= %.0f %s|%s\n", l.goal, l.action.c_str(), runs.c_str());
  std::fflush(stdout);
}

// Whether every run of `l` was answered within its goal.
bool Met(const Line& l) {
  return !l.ms.empty() && std::all_of(l.ms.begin(), l.ms.end(), [&](double v) { return v >= 0 && v <= l.goal; });
}

void Print(const Line& l) {
  std::vector<double> v = l.ms;
  const bool missing = std::count(v.begin(), v.end(), -1.0) > 0;
  v.erase(std::remove(v.begin(), v.end(), -1.0), v.end());
  std::sort(v.begin(), v.end());
  const double median = v.empty() ? 0 : v[v.size() / 2];
  const double worst = v.empty() ? 0 : v.back();
  std::printf("%-62s %3zu runs  median %8.1f ms  worst %8.1f ms  goal %5.0f ms  %s\n", l.action.c_str(), l.ms.size(),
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

// A week of continuous recording on `channels` channels up to now, a clip a minute, as the
// archive indexes it: one recording group, a bin per channel and hour, the clip files (empty:
// the index and the files' names are what opening the playback reads) in the group's folder.
bool MakeWeekOfRecordings(const std::string& storage, int channels) {
  constexpr int64_t kMinute = 60000000LL, kHour = 60 * kMinute, kWeek = 7 * 24 * kHour;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const int64_t group = now / kHour * kHour - kWeek;
  const fs::path folder = fs::path(storage) / std::to_string(group);
  std::error_code ec;
  fs::create_directories(folder, ec);
  try {
    using recindex::Table;
    CppSQLite3DB db;
    db.open(text::Utf8ToUtf16(storage + "/master2.db"));
    db.execDML(u"BEGIN;");
    db.execDML(recindex::CreateTableSql(Table::GroupInfo));
    db.execDML(recindex::CreateTableSql(Table::Bins, group));
    db.execDML(recindex::CreateTableSql(Table::Clips, group, true));
    db.execDML(recindex::FoldedBinsViewSql(group));
    db.execDML(u"INSERT INTO binsgroupinfo (start_time, end_time) VALUES (?, ?);", {group, group + kWeek});
    auto bin = db.compileStatement(u"INSERT INTO " + recindex::TableName(Table::Bins, group) +
                                   u" (id, channel_id, time_slot, max_duration) VALUES (?, ?, ?, ?);");
    auto clip = db.compileStatement(u"INSERT INTO " + recindex::TableName(Table::Clips, group) +
                                    u" (bid, id, length, creation_time, end_time, info) VALUES (?, ?, 1000, ?, ?, 1);");
    int64_t bins = 0, clips = 0;
    for (int64_t h = 0; h < 7 * 24; ++h) {
      for (int ch = 1; ch <= channels; ++ch) {
        bin.bindAll({++bins, int64_t(ch), group + h * kHour, kHour});
        bin.execDML();
        bin.reset();
        for (int m = 0; m < 60; ++m) {
          const int64_t start = group + h * kHour + m * kMinute;
          clip.bindAll({bins, ++clips, start, start + kMinute});
          clip.execDML();
          clip.reset();
          char name[32];
          std::snprintf(name, sizeof name, "%016" PRIX64 ".clp", static_cast<uint64_t>(clips));
          const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
          if (fd < 0) return false;
          ::close(fd);
        }
      }
    }
    db.execDML(u"COMMIT;");
    return true;
  } catch (const CppSQLite3Exception& e) {
    std::fprintf(stderr, "the recording index was not made: %s\n", e.errorMessage());
    return false;
  }
}

// A layout component over the data folder `env` holds (what the host's start does).
ComPtr<CBase> StartComponent(layout_test::LayoutEnv& env) {
  auto base = com::MakeObject<CBase>();
  BSTR folder = SysAllocString(text::Utf8ToUtf16(env.Home()).c_str());
  int64_t out = 0;
  const HRESULT hr = base->Initialize(env.HostValue(), &folder, nullptr, &out);
  SysFreeString(folder);
  if (hr != S_OK) {
    std::fprintf(stderr, "the layout component did not start\n");
    return nullptr;
  }
  env.HostDialog()->resize(1280, 800);
  env.HostDialog()->show();
  return base;
}

// The bound tiles of the live view's current page, each showing a picture.
bool EveryTileShows(CdMain* main) {
  live::CLiveWndMgr& tiles = main->LiveView()->Tiles();
  int bound = 0;
  for (int32_t c = tiles.FirstCell(); c <= tiles.LastCell(); ++c) {
    live::CLiveWnd* t = tiles.Tile(c);
    if (!t || t->Channel() <= 0) continue;
    ++bound;
    if (!t->Surface()->Current() || t->NoSignal()) return false;
  }
  return bound > 0;
}

// ---------------------------------------------------------------- windows

// The configuration window's side menu, the recording page's Save and the log's page turns.
void ConfigurationWindow(CBase* base, int reps, const std::vector<int>& logRows, const std::string& db,
                         std::vector<Line>& lines) {
  QWidget main;
  main.resize(1280, 800);
  main.show();
  UntilIdle();
  PaintWatch watch;
  auto config = std::make_unique<CdConfig>(MakeConfigContext(base->Services()));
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
        ConfigPage* page = config->Page(config->PageOf(item));
        if (!entry || !page) continue;
        if (config->CurrentItem() == item) continue;
        watch.Arm(page, [&config, page, item] { return config->CurrentItem() == item && page->isVisible(); });
        l.ms.push_back(Clicked(watch, config.get(), Centre(entry->GetRect())));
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
      // Armed before the click: a quick store can end and paint the page back within the pump
      // that waits for the busy note, and a watch armed after it would wait for a paint that
      // never comes. The busy note's paint must come first (this filter, installed later,
      // sees each paint before `watch` does).
      PaintWatch back;
      back.Arm(recording, [&] { return watch.At() >= 0 && !recording->Busy(); });
      const double start = bench::Now();
      shown.ms.push_back(Clicked(watch, save, save->rect().center()));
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
    if (!GrowLog(db, rows)) break;
    config->OpenMenuItem(CdConfig::kLogView);
    log->ShowPage(LogPaging::kFirst);
    if (!layout_test::PumpUntil([&] { return !log->Busy(); }, 60000)) {
      std::fprintf(stderr, "the log page was not read\n");
      break;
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
      PaintWatch early;
      early.Arm(log, [&] { return log->Busy() || (!log->Model().Rows().empty() && log->Model().Rows().front().index != top); });
      watch.Arm(log->List(), [&] {
        return !log->Busy() && log->List()->topLevelItemCount() > 0 &&
               log->List()->topLevelItem(0)->data(0, Qt::UserRole).toInt() != top;
      });
      const double start = bench::Now();
      turned.ms.push_back(Clicked(watch, button, button->rect().center()));
      answered.ms.push_back(early.At() < 0 ? -1 : (early.At() - start) * 1000);
      UntilIdle();
    }
    lines.push_back(answered);
    lines.push_back(turned);
  }
  config->Close(2);
  config.reset();
  UntilIdle();
}

// Clicks the main window's layout buttons in turn (each once the panel takes clicks again)
// until the live view is painted in the new layout and, with `pictures`, until every bound
// tile of it shows a picture.
void LayoutSwitches(CdMain* window, int reps, const std::vector<int32_t>& layouts, const std::string& what,
                    Line* pictures, std::vector<Line>& lines) {
  PaintWatch watch, shown;
  Line l{what, {}, 100};
  for (int r = 0; r < reps; ++r) {
    for (int32_t layout : layouts) {
      live::CdLiveWnd* view = window->LiveView();
      CkaGuiBtn* button = window->layoutPanel.Child(static_cast<size_t>(window->layoutPanel.FindChild(layout + 99)));
      if (!view || !button || view->Tiles().Layout() == layout) continue;
      layout_test::Pump(1100);  // the panel takes one click a second
      watch.Arm(view, [view, layout] { return view->Tiles().Layout() == layout; });
      if (pictures) shown.Arm(view, [window, view, layout] { return view->Tiles().Layout() == layout && EveryTileShows(window); });
      double clicked = 0;
      l.ms.push_back(Clicked(watch, window, Centre(button->GetRect()), &clicked));
      if (pictures) {
        pictures->ms.push_back(l.ms.back() < 0 ? -1 : Until(shown, clicked, 20000));
        if (pictures->ms.back() < 0) {
          live::CLiveWndMgr& tiles = view->Tiles();
          std::fprintf(stderr, "layout %d: no picture in every tile within 20 s:", layout);
          for (int32_t c = tiles.FirstCell(); c <= tiles.LastCell(); ++c)
            if (live::CLiveWnd* t = tiles.Tile(c))
              std::fprintf(stderr, " %d:ch%d%s%s", c, t->Channel(), t->Surface()->Current() ? "" : " no-picture",
                           t->NoSignal() ? " no-signal" : "");
          std::fprintf(stderr, "\n");
        }
      }
      UntilIdle();
    }
  }
  lines.push_back(l);
}

// The Playback button opens the playback window over a week of recordings; its zoom slider.
void Playback(CdMain* window, int reps, int channels, std::vector<Line>& lines) {
  Line open{"playback open, a week of recordings (" + std::to_string(channels) + " channels)", {}, 1000};
  Line shown{"playback open: the window painted (a click)", {}, 100};
  Line closed{"playback close: the window gone, the GUI thread free", {}, 100};
  Line zoom{"playback time-bar zoom (slider drag)", {}, 100};
  PaintWatch watch;
  const int i = window->toolPanel.FindChild(302);
  if (i < 0) return;
  for (int r = 0; r < reps; ++r) {
    CkaGuiBtn* button = window->toolPanel.Child(static_cast<size_t>(i));
    layout_test::Pump(300);  // the button's flash of the last press is over
    // The window is made by the press; its answer is the time bar painted with the day's
    // recordings of the bound rows.
    QCursor::setPos(window->mapToGlobal(Centre(button->GetRect())));
    QTest::mouseMove(window, Centre(button->GetRect()) + QPoint(0, 200));
    QTest::mouseMove(window, Centre(button->GetRect()));
    QApplication::processEvents(QEventLoop::AllEvents);
    PaintWatch opened, painted;
    bool armed = false;
    const double start = bench::Now();
    QTest::mouseClick(window, Qt::LeftButton, {}, Centre(button->GetRect()));
    const bool there = layout_test::PumpUntil(
        [&] {
          playback::CPlaybackWindow* pb = window->Playback();
          if (!armed && pb) {
            armed = true;
            opened.Arm(pb->TimeBar(), [pb] { return pb->isVisible() && !pb->TimeBar()->RowClips(0).empty(); });
            painted.Arm(pb, [pb] { return pb->isVisible(); });
          }
          return opened.At() >= 0;
        },
        20000);
    open.ms.push_back(there ? (opened.At() - start) * 1000 : -1);
    shown.ms.push_back(painted.At() < 0 ? -1 : (painted.At() - start) * 1000);
    UntilIdle();
    playback::CPlaybackWindow* pb = window->Playback();
    if (!there || !pb) continue;
    // A drag of the zoom slider's thumb: pressed, moved up 10 px, released.
    playback::CZoomSliderControl* slider = pb->TimeBar()->Slider();
    const int64_t span = pb->TimeBar()->Scale().VisibleEnd() - pb->TimeBar()->Scale().VisibleStart();
    const int level = slider->Level();
    const QPoint thumb(17, slider->TrackHeight() - level + 10);
    QTest::mouseMove(slider, thumb);
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    watch.Arm(pb->TimeBar(), [pb, span] {
      return pb->TimeBar()->Scale().VisibleEnd() - pb->TimeBar()->Scale().VisibleStart() != span;
    });
    const double moved = bench::Now();
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb - QPoint(0, 10)), slider->mapToGlobal(QPointF(thumb - QPoint(0, 10))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    zoom.ms.push_back(Until(watch, moved));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb - QPoint(0, 10));
    UntilIdle();
    // The close: from the click until the window is gone and the GUI thread takes the next event.
    if (auto* close = pb->findChild<QPushButton*>(DlgItemName(playback::CPlaybackWindow::kClose))) {
      const double clicked = bench::Now();
      QTest::mouseClick(close, Qt::LeftButton);
      closed.ms.push_back(layout_test::PumpUntil([pb] { return !pb->isVisible(); }, 10000)
                              ? (bench::Now() - clicked) * 1000
                              : -1);
    }
    UntilIdle();
  }
  lines.push_back(shown);
  lines.push_back(open);
  lines.push_back(zoom);
  lines.push_back(closed);
}

int WindowsPhase(int reps, const std::vector<int>& logRows, int weekChannels) {
  layout_test::App();
  layout_test::LayoutEnv env;
  // One camera for the recording page's Save, at a loopback address where nothing answers:
  // the camera is told nothing, the schedule is stored all the same.
  env.Sql("insert into Device (sName, sIp, sPort, sLoginAcct, iIndDeviceGroup, iIndHttpApiType, iChlId) "
          "values ('Gate', '127.66.0.1', '80', 'admin', 1, 2, 1);");
  if (weekChannels > 0 && !MakeWeekOfRecordings(env.Storage(), weekChannels)) return 1;
  ComPtr<CBase> base = StartComponent(env);
  if (!base) return 1;
  UntilIdle();
  std::vector<Line> lines;
  ConfigurationWindow(base.get(), reps, logRows, env.Db(), lines);
  {
    auto window = std::make_unique<CdMain>(base->Services(), env.HostDialog());
    window->setGeometry(0, 0, 1280, 800);
    window->show();
    // As the program's deferred start after the login: the playback window made ahead.
    window->WarmUpPlayback();
    UntilIdle();
    LayoutSwitches(window.get(), reps, {kLayoutTiles16, kLayoutTiles4, kLayoutTiles33, kLayoutTiles1},
                   "main window layout switch (1 camera)", nullptr, lines);
    if (weekChannels > 0) Playback(window.get(), reps, weekChannels, lines);
  }
  for (const Line& l : lines) Emit(l);
  return 0;
}

// ---------------------------------------------------------------- camera details

int DetailsPhase(int reps) {
  layout_test::App();
  layout_test::LayoutEnv env;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  camtest::UseTestPassPhrase();
  camtest::CamSim::Options options;
  options.prefix = bench::PeerCommand({});
  camtest::CamSim sim(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "the camera simulator did not start\n");
    return 1;
  }
  QWidget mainWindow, owner;
  mainWindow.resize(1280, 800);
  mainWindow.show();
  owner.show();
  CCameraSetting_GM settings;
  DeviceRow row{};
  std::unique_ptr<CdCameraDetails> details =
      pagetest::OpenDetailsWindow(sim, &mainWindow, &owner, &settings, &row, CdCameraDetails::kSystem);
  if (!details) {
    std::fprintf(stderr, "the camera details window did not open\n");
    return 1;
  }
  UntilIdle();
  Line shown{"camera details page switch (side menu)", {}, 100};
  PaintWatch watch;
  // Every entry the camera's menu shows, in turn.
  std::vector<uint32_t> items;
  for (uint32_t item = CdCameraDetails::kFirstItem + 1; item < CdCameraDetails::kLastItem; ++item)
    if (QPushButton* entry = details->MenuEntry(item); entry && entry->isVisible() && entry->isEnabled())
      items.push_back(item);
  std::fprintf(stderr, "camera details: %zu menu entries\n", items.size());
  for (int r = 0; r < reps; ++r) {
    for (uint32_t item : items) {
      QPushButton* entry = details->MenuEntry(item);
      // The menu takes clicks again once the last page's work is done.
      if (entry) layout_test::PumpUntil([entry] { return entry->isEnabled(); }, 15000);
      if (!entry || !entry->isVisible() || !entry->isEnabled() || details->CurrentItem() == item) continue;
      CdCameraDetails* d = details.get();
      // The page is shown from the camera's settings read when the window opened; what it asks
      // the camera afterwards (a live preview) shows the window busy, not part of the click.
      watch.Arm(d, [d, item] { return d->CurrentItem() == item; });
      shown.ms.push_back(Clicked(watch, entry, entry->rect().center()));
      // A page whose live preview is still connecting keeps the window busy: the next
      // click comes all the same.
      layout_test::PumpUntil([d] { return !d->Busy(); }, 10000);
      UntilIdle();
    }
  }
  details.reset();
  Emit(shown);
  return 0;
}

// ---------------------------------------------------------------- live

// Where each bound tile's channel stands on its way to the first picture, noted every few
// milliseconds from `since` (the login's acceptance): its camera's stream address known (the
// camera answered the settings read), its stream added to stream control (the source set up
// and connecting), its first picture decoded for the tile. Printed on stderr, a line a channel
// and the medians, so that a slow start shows which step holds it.
class ChannelSteps {
 public:
  ChannelSteps(CBase* base, CdMain* main, double since) : base_(base), main_(main), since_(since) {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Note(); });
    timer_.start();
  }

  void Print() {
    timer_.stop();
    Note();
    std::vector<double> address, stream, picture;
    for (const auto& [channel, s] : steps_) {
      std::fprintf(stderr, "channel %2d: address %7.1f ms, stream added %7.1f ms, first picture %7.1f ms\n", channel,
                   s.address, s.stream, s.picture);
      address.push_back(s.address);
      stream.push_back(s.stream);
      picture.push_back(s.picture);
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? -1.0 : v[v.size() / 2];
    };
    std::fprintf(stderr, "medians: address %.1f ms, stream added %.1f ms, first picture %.1f ms (%zu channels)\n",
                 median(address), median(stream), median(picture), steps_.size());
  }

 private:
  struct Steps {
    double address = -1, stream = -1, picture = -1;
  };

  void Note() {
    const double at = (bench::Now() - since_) * 1000;
    live::CLiveWndMgr& tiles = main_->LiveView()->Tiles();
    IChannelManager* manager = base_->Services().live ? base_->Services().live->ChannelManager() : nullptr;
    for (int32_t c = tiles.FirstCell(); c <= tiles.LastCell(); ++c) {
      live::CLiveWnd* t = tiles.Tile(c);
      if (!t || t->Channel() <= 0) continue;
      Steps& s = steps_[t->Channel()];
      const DeviceRecord* d = base_->Cameras().Devices().FindDeviceByChannel(t->Channel());
      if (s.address < 0 && d && d->StreamAddress()) s.address = at;
      if (s.stream < 0 && manager) {
        ComPtr<ILiveControl> live;
        ComPtr<IFlowgate> flowgate;
        if (SUCCEEDED(manager->GetLiveControl(static_cast<uint16_t>(t->Channel()), ePrimaryLiveStream, live.put(),
                                              flowgate.put(), nullptr)))
          s.stream = at;
      }
      if (s.picture < 0 && t->Surface()->Current()) s.picture = at;
    }
  }

  CBase* base_;
  CdMain* main_;
  double since_;
  QTimer timer_;
  std::map<int32_t, Steps> steps_;
};

// The live phase's stream server: the replay peer (a process of this program) serving the
// pictures of one small clip encoded once, 320x180 H.264 at 10 pictures a second with a key
// picture a second, to every session from memory, each session starting at a key picture as
// soon as it plays, as cameras whose encoders already run answer (DESCRIBE and PLAY in
// milliseconds); or, with --camera-peer encoder, the RTSP test peer, which builds a pipeline and
// an encoder for each session (hundreds of ms a set-up on a busy machine: its own time, not the
// client's).
class CameraPeer {
 public:
  CameraPeer(bool encoder, int cameras) {
    if (encoder) {
      encoder_ = std::make_unique<bench::RtspPeer>(std::vector<std::string>{
          "--preset", "h264", "--width", "320", "--height", "180", "--fps", "10", "--client-threads",
          std::to_string(std::max(cameras, 1))});
      return;
    }
    const std::string stream = bench::CameraStream(320, 180, 10, 1, 10);
    if (!stream.empty())
      replay_ = std::make_unique<bench::replay::PeerProcess>(bench::SiblingProgram("ui_latency"),
                                                             std::vector<std::string>{"--peer", stream, "10"});
  }
  bool ok() const { return encoder_ ? encoder_->ok() : replay_ && replay_->ok(); }
  std::string Url() const { return encoder_ ? encoder_->Url() : replay_->Url(); }

 private:
  std::unique_ptr<bench::RtspPeer> encoder_;
  std::unique_ptr<bench::replay::PeerProcess> replay_;
};

int LivePhase(int cameras, int switchRounds, bool encoderPeer) {
  layout_test::App();
  // What holds the GUI thread on the way to the pictures is named in the trace (at info level
  // when the machine was busy), as the program's own watch names it.
  win::StallWatch stalls({.tickMs = 20, .stallMs = 100});
  layout_test::LayoutEnv env;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The cameras' rows are written as the scenarios write them (their password as typed), so
  // both sides keep the program's own pass phrase.
  camtest::CamSim::Options options;
  options.defaultPassPhrase = true;
  options.prefix = bench::PeerCommand({});
  camtest::CamSim sim(options);
  CameraPeer peer(encoderPeer, cameras);
  if (!sim.ok() || !peer.ok()) {
    std::fprintf(stderr, "the camera simulator or the cameras' stream server did not start\n");
    return 1;
  }
  live_test::PointSimAt(sim, peer.Url());
  std::string rows;
  for (int i = 1; i <= cameras; ++i)
    rows += "insert into Device (iIndDeviceGroup, sName, sIp, sPort, sLoginAcct, sLoginPwd, iIndHttpApiType, iChlId) "
            "values (1, 'Camera " + std::to_string(i) + "', '" + sim.host() + "', '80', 'admin', 'admin', 2, " +
            std::to_string(i) + "); insert or replace into LiveChl (iInd, iIndDevice) values (" + std::to_string(i) +
            ", last_insert_rowid());";
  env.Sql(rows + "update SysEnv set Value = " + std::to_string(kLayoutTiles16 + 99) +
          " where Name = 'SelectedLayoutIndex';");

  layout::RegisterWindows();
  double accepted = 0;
  layout::SetLoginRunner([&accepted](const layout::Services&, QWidget*) {
    accepted = bench::Now();
    // The trace's lines that follow are read against this one.
    TRELO_TRACE(trace::kInfo, "the login is accepted");
    return IDOK;
  });
  ComPtr<CBase> base = StartComponent(env);
  if (!base || base->ShowMainWindow(1) != S_OK) return 1;
  auto* main = static_cast<CdMain*>(base->Shell().MainWindow());
  if (!main) {
    std::fprintf(stderr, "no main window\n");
    return 1;
  }
  PaintWatch first;
  first.Arm(main->LiveView(), [main] { return EveryTileShows(main); });
  Line login{"login to every tile's first picture (" + std::to_string(cameras) + " cameras)", {}, 2000};
  ChannelSteps steps(base.get(), main, accepted);
  login.ms.push_back(Until(first, accepted, 60000));
  steps.Print();
  Emit(login);
  if (switchRounds > 0) {
    UntilIdle();
    std::vector<Line> lines;
    Line pictures{"layout switch (" + std::to_string(cameras) + " cameras): every tile's picture", {}, 2000};
    LayoutSwitches(main, switchRounds, {kLayoutTiles16, kLayoutTiles4, kLayoutTiles33, kLayoutTiles9, kLayoutTiles1},
                   "layout switch (" + std::to_string(cameras) + " cameras): view painted", &pictures, lines);
    lines.push_back(pictures);
    for (const Line& l : lines) Emit(l);
  }
  layout::SetLoginRunner({});
  return 0;
}

// ---------------------------------------------------------------- start

// Starts the whole program `starts` times through the start bench's script and reads each
// start's "login window X s" from it. False when the script could not run or a start never
// showed the login window (its figure is then -1).
bool StartPhase(int starts, int cameras, int logRows, std::vector<Line>& lines) {
  const char* src = std::getenv("TRELO_SOURCE_DIR");
  const char* bin = std::getenv("TRELO_BIN_DIR");
  Line l{"start to the login window (" + std::to_string(cameras) + " cameras, " + std::to_string(logRows) +
             " log entries)",
         {}, 1000};
  if (!src || !bin) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = bench::Spawn({"bash", std::string(src) + "/bench/startup/startup.sh", bin, src,
                                  std::to_string(starts), "idle", std::to_string(cameras), std::to_string(logRows)},
                                 fds[1], false);
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  char buf[1024];
  while (in && std::fgets(buf, sizeof buf, in)) {
    std::fputs(buf, stderr);
    int n = 0;
    double main = 0, login = 0;
    if (std::sscanf(buf, "start %d: main window %lf s, login window %lf s", &n, &main, &login) == 3)
      l.ms.push_back(login < 0 ? -1 : login * 1000);
  }
  if (in) std::fclose(in);
  int status = 0;
  const bool ended = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  while (static_cast<int>(l.ms.size()) < starts) l.ms.push_back(-1);
  lines.push_back(l);
  return ended;
}

// ---------------------------------------------------------------- the bench

// Runs a phase in a process of its own and gathers the figures it prints; false when it failed.
bool RunPhase(const std::vector<std::string>& args, std::vector<Line>& lines) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<std::string> argv = {bench::SiblingProgram("ui_latency")};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = bench::Spawn(argv, fds[1], false);
  close(fds[1]);
  FILE* in = fdopen(fds[0], "r");
  char buf[8192];
  while (in && std::fgets(buf, sizeof buf, in)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    double goal = 0;
    int used = 0;
    if (s.rfind("= ", 0) != 0 || std::sscanf(s.c_str(), "= %lf %n", &goal, &used) != 1) continue;
    const std::string rest = s.substr(used);
    const size_t bar = rest.find('|');
    if (bar == std::string::npos) continue;
    const std::string action = rest.substr(0, bar);
    auto it = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.action == action; });
    if (it == lines.end()) it = lines.insert(lines.end(), Line{action, {}, goal});
    for (const std::string& v : bench::SplitList(rest.substr(bar + 1))) it->ms.push_back(std::atof(v.c_str()));
  }
  if (in) std::fclose(in);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "ui_latency %s ended with %d\n", args.size() > 1 ? args[1].c_str() : "?", status);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peer") == 0)
    return bench::replay::RunPeerProcess(argv[2], std::atoi(argv[3]), bench::replay::Start::kOwnKey);
  const int reps = std::max(1, std::atoi(Arg(argc, argv, "--reps", "10").c_str()));
  const std::string rowList = Arg(argc, argv, "--rows", "10000,1000000");
  const int weekChannels = std::max(0, std::atoi(Arg(argc, argv, "--week-channels", "16").c_str()));
  const int firstCameras = std::max(1, std::atoi(Arg(argc, argv, "--first", "16").c_str()));
  const int cameras = std::max(1, std::atoi(Arg(argc, argv, "--cameras", "64").c_str()));
  bench::UseBuildTree();
  const std::string phase = Arg(argc, argv, "--phase", "");
  if (phase == "windows") {
    std::vector<int> logRows;
    for (const std::string& r : bench::SplitList(rowList)) logRows.push_back(std::stoi(r));
    std::sort(logRows.begin(), logRows.end());
    return WindowsPhase(reps, logRows, weekChannels);
  }
  if (phase == "details") return DetailsPhase(reps);
  if (phase == "live")
    return LivePhase(cameras, std::atoi(Arg(argc, argv, "--switches", "0").c_str()),
                     Arg(argc, argv, "--camera-peer", "replay") == "encoder");
  if (!phase.empty()) {
    std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
    return 2;
  }

  const std::string r = std::to_string(reps);
  const std::string cameraPeer = Arg(argc, argv, "--camera-peer", "replay");
  std::vector<Line> lines;
  bool ok = RunPhase({"--phase", "windows", "--reps", r, "--rows", rowList, "--week-channels",
                      std::to_string(weekChannels)},
                     lines);
  ok = RunPhase({"--phase", "details", "--reps", r}, lines) && ok;
  // A start a run: the login's figure is the first pictures of a fresh start.
  for (int i = 0; i < std::min(reps, 5); ++i)
    ok = RunPhase({"--phase", "live", "--cameras", std::to_string(firstCameras), "--camera-peer", cameraPeer}, lines) &&
         ok;
  ok = RunPhase({"--phase", "live", "--cameras", std::to_string(cameras), "--switches", r, "--camera-peer", cameraPeer},
                lines) &&
       ok;
  const int starts = std::max(0, std::atoi(Arg(argc, argv, "--starts", "3").c_str()));
  if (starts > 0)
    ok = StartPhase(starts, std::max(0, std::atoi(Arg(argc, argv, "--start-cameras", "16").c_str())),
                    std::max(0, std::atoi(Arg(argc, argv, "--start-rows", "1000000").c_str())), lines) &&
         ok;
  std::printf("%s, %d rounds, load average %s\n", qEnvironmentVariable("QT_QPA_PLATFORM").toUtf8().constData(), reps,
              bench::LoadAverage().c_str());
  for (const Line& l : lines) Print(l);
  int missed = 0;
  for (const Line& l : lines)
    if (!Met(l)) std::printf("%s %s", missed++ ? "," : "over its goal:", l.action.c_str());
  std::printf(missed ? "\n" : "every action within its goal\n");
  return ok ? 0 : 1;
}
