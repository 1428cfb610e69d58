// live_tiles: what the live view costs with N cameras in the 16-tile layout (pages of 16), as a
// user's `top` sees the client, beside FFmpeg doing the same work in the same run.
//
// One RTSP test peer serves the representative clip (1080p30 H.264 main profile, CABAC, 2 s GOP,
// 5 Mb/s, no B-frames) to every camera, each in an RTSP session of its own; one camera simulator
// answers the cameras' settings with the peer's address. Per run:
//   ours:   a process of its own (this program, --worker): the cameras are rows of a fresh settings
//           database bound to cells 1..N; the device list's re-check gives them their addresses;
//           the tile manager shows them in layout 16 (or 4) on an offscreen area of W x H over
//           the layout component's live streams (stream control's channel manager and its archive
//           from the build's registry); the tiles paint their pictures on the GUI thread, as in the
//           client. Page 0 is shown: the cameras of the other pages are received, not decoded.
//   FFmpeg: one process per shown camera  ffmpeg -threads 1 -i URL -an -f null -  (the pictures a
//           user sees, decoded and thrown away) and one per camera not shown
//           ffmpeg -i URL -an -c copy -f null -  (its stream received), both over TCP (FFmpeg's
//           UDP reception of this peer loses pictures on a loaded machine; ours tries UDP first, as
//           the client does).
// Both sides are whole processes, measured between their start-up's end (ours: every shown tile
// has its first picture; FFmpeg: --ready s) + --warm and --window seconds later: CPU (user +
// system of every thread, living or ended: what top adds up) in % of one core, per shown camera
// and in all; ours also its resident memory, its threads and the pictures each shown tile painted
// per second (the slowest tile). Sides alternate which goes first, --reps times; printed are
// min/median/max and the ratio of the medians, each line with the load average beside it. Run
// it pinned (taskset -c ...) on a quiet set of cores; the load average says how quiet they were.
//
// Then, in the last run of ours, the page switches: page 0 -> 1 -> ... -> 0 (--switches of them),
// each timed from the switch to the first picture in the page's first tile and in all its tiles,
// with the CPU the process spent in the two seconds after the switch.
//
//   taskset -c 2-7 live_tiles [--cameras 16,32,64] [--tiles 16|4] [--width 1920 --height 1080]
//                             [--warm 5] [--window 10] [--reps 3] [--switches 4] [--clip 120]
//   --clip: the clip's length in seconds, which must outlast a run (start-up, warm-up, window and
//   switches; the peer ends the stream at the clip's end). Encoding it is most of a short run's
//   processor time: a run of a second or two needs far less than the default.
//   live_tiles --worker N URL W H TILES     (the "ours" process, started by the bench)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWndMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/StreamsLiveHost.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/sim_cameras.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "bench/common/bench_util.h"
#include "bench/common/build_tree.h"
#include "platform/gui/text.h"
#include "tests/support/test_support.h"

namespace {

// Tiles a page shows: 16 (layout 16) unless --tiles 4 asks for layout 4.
int g_perPage = 16;
LayoutId PageLayout() { return g_perPage == 4 ? kLayoutTiles4 : kLayoutTiles16; }

// ---------------------------------------------------------------- the worker (ours)

// Paint events of the tiles: the pictures a user saw in each.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++counts[o];
    return false;
  }
  std::map<QObject*, long> counts;
};

// Lines of standard input, read on a thread of their own and taken on the GUI thread.
class Commands {
 public:
  Commands() {
    std::thread([this] {
      for (std::string line; std::getline(std::cin, line);) Push(line);
      Push("");  // end of input
    }).detach();
  }
  bool Take(std::string* line) {
    std::lock_guard g(lock_);
    if (lines_.empty()) return false;
    *line = lines_.front();
    lines_.pop_front();
    return true;
  }

 private:
  void Push(const std::string& line) {
    std::lock_guard g(lock_);
    lines_.push_back(line);
  }
  std::mutex lock_;
  std::deque<std::string> lines_;
};

void Answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int RunWorker(int argc, char** argv, int cameras, const std::string& url, int width, int height) {
  bench::UseBuildTree();
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QApplication app(argc, argv);
  testsupport::TempDir home;
  setenv("TRELO_HOME", (home / "home").c_str(), 1);
  std::string err;
  if (!storage::EnsureSystemDatabase(&err) ||
      OpenSharedDatabase(text::Utf8ToUtf16(storage::SystemDatabasePath()).c_str()) != 1) {
    std::fprintf(stderr, "no settings database: %s\n", err.c_str());
    return 1;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  camtest::UseTestPassPhrase();
  camtest::CamSim::Options simOptions;
  simOptions.prefix = bench::PeerCommand({});  // on the peers' cores, when they have their own
  camtest::CamSim sim(simOptions);
  if (!sim.ok()) {
    std::fprintf(stderr, "the camera simulator did not start\n");
    return 1;
  }
  live_test::PointSimAt(sim, url);
  // One cell a camera and the focus cell after them, as the tile manager numbers them.
  const int cellCount = std::max(33, cameras + 1);
  for (int i = 1; i <= cameras; ++i) {
    const int32_t device = live_test::AddSimCamera("Camera " + std::to_string(i), sim, i);
    testsupport::Sqlite3(storage::SystemDatabasePath(), "insert or replace into LiveChl (iInd, iIndDevice) values (" +
                                                            std::to_string(i) + ", " + std::to_string(device) + ");");
  }

  int status = 0;
  {
    CameraHttpApiFacade facade;
    CDeviceDataMgr devices(&facade);
    devices.LoadAll();
    CDbSqlite_SysEnv settings;
    settings.Load();
    ChannelStateMap states(nullptr);
    layout::HubEvents events;
    layout::LiveStreams streams(devices, settings, events);
    if (streams.OpenArchive(text::Utf8ToUtf16(home.path()), 1ull << 30) != S_OK) {
      std::fprintf(stderr, "no channel manager (is the registry of the build in TRELO_REGISTRY_ROOT?)\n");
      return 1;
    }
    live::CStreamsLiveHost host(&streams, &devices, &states);
    QWidget area;
    area.resize(width, height);
    area.show();
    live::CLiveWndMgr tiles(&host);
    tiles.CreateCells(&area, cellCount, 0);
    devices.AddObserver(&tiles);
    tiles.SetLayout(PageLayout(), false, 0);
    tiles.ShowVisibleCells();
    tiles.BindChannelsToCells();
    PaintCounter paints;
    for (int c = 1; c <= cameras; ++c) tiles.Tile(c)->installEventFilter(&paints);
    devices.Refresh();

    auto pageTiles = [&] {
      std::vector<live::CLiveWnd*> out;
      for (int c = tiles.FirstCell(); c <= tiles.LastCell() && c <= cameras; ++c) out.push_back(tiles.Tile(c));
      return out;
    };
    auto showing = [&](live::CLiveWnd* t) { return t->Surface()->Current() != nullptr && !t->NoSignal(); };

    // The switch being timed: when it was made, when the first and the last tile showed a picture.
    struct Switch {
      bool on = false;
      QElapsedTimer since;
      double cpuAt = 0;
      double first = -1, all = -1;
    } sw;
    bool readySent = false;
    QElapsedTimer startedAt;
    startedAt.start();
    Commands commands;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
      const auto page = pageTiles();
      const long shown = std::count_if(page.begin(), page.end(), showing);
      if (!readySent && (shown == long(page.size()) || startedAt.elapsed() > 60000)) {
        readySent = true;
        Answer("ready " + std::to_string(shown) + " " + std::to_string(page.size()));
      }
      if (sw.on) {
        const double ms = double(sw.since.nsecsElapsed()) / 1e6;
        if (sw.first < 0 && !page.empty() && showing(page.front())) sw.first = ms;
        if (sw.first < 0 && shown > 0) sw.first = ms;
        if (sw.all < 0 && shown == long(page.size())) sw.all = ms;
        if ((sw.all >= 0 && ms >= 2000) || ms > 20000) {
          sw.on = false;
          char line[160];
          std::snprintf(line, sizeof line, "switched %.0f %.0f %.3f", sw.first, sw.all,
                        bench::SelfCpuSeconds() - sw.cpuAt);
          Answer(line);
        }
      }
      for (std::string line; commands.Take(&line);) {
        if (line.empty()) {
          app.quit();
          return;
        }
        if (line == "paints") {
          std::string out = "paints";
          for (live::CLiveWnd* t : page) out += " " + std::to_string(paints.counts[t]);
          Answer(out);
        } else if (line.rfind("page ", 0) == 0) {
          tiles.ShowPage(std::atoi(line.c_str() + 5), false);
          sw = Switch{};
          sw.on = true;
          sw.cpuAt = bench::SelfCpuSeconds();
          sw.since.start();
        }
      }
    });
    tick.start(5);
    app.exec();
    tiles.PauseLive(-1);
  }
  CloseSharedDatabase();
  return status;
}

// ---------------------------------------------------------------- the bench

// The worker's side in the bench: its answers read as they come.
class Worker {
 public:
  Worker(const std::string& url, int cameras, int width, int height) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = bench::Spawn({bench::SiblingProgram("live_tiles"), "--worker", std::to_string(cameras), url,
                         std::to_string(width), std::to_string(height), std::to_string(g_perPage)},
                        out[1], true, in[0]);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      FILE* from = fdopen(fd, "r");
      char line[4096];
      while (from && std::fgets(line, sizeof line, from)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        std::lock_guard g(lock_);
        lines_.push_back(s);
        arrived_.notify_all();
      }
      if (from) std::fclose(from);
      std::lock_guard g(lock_);
      ended_ = true;
      arrived_.notify_all();
    });
  }
  ~Worker() {
    if (to_ >= 0) close(to_);
    // End of input ends the worker (its channels removed); killed when it does not.
    if (pid_ > 0) bench::Stop(pid_, 0, 30000);
    if (reader_.joinable()) reader_.join();
  }
  pid_t Pid() const { return pid_; }
  void Send(const std::string& line) {
    const std::string l = line + "\n";
    if (to_ >= 0 && write(to_, l.data(), l.size()) != ssize_t(l.size())) std::perror("worker");
  }
  // The next line that starts with `word`; empty after the time-out or the worker's end.
  std::string Await(const std::string& word, double seconds) {
    std::unique_lock g(lock_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      for (auto it = lines_.begin(); it != lines_.end(); ++it)
        if (it->rfind(word, 0) == 0) {
          std::string s = *it;
          lines_.erase(it);
          return s;
        }
      if (ended_ || arrived_.wait_until(g, until) == std::cv_status::timeout) return "";
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

std::vector<double> Numbers(const std::string& line) {
  std::vector<double> out;
  std::istringstream in(line);
  std::string word;
  in >> word;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

struct Sample {
  double cpuPercent = 0;  // of one core, the whole process (all processes for FFmpeg)
  double rssMiB = 0;
  int threads = 0;
  double fps = 0;  // ours: the shown tile that painted least; FFmpeg: the mean of its decoders
  int playing = 0, shown = 0;
};

struct SwitchFigures {
  std::vector<double> first, all, cpu;
};

Sample RunOurs(const std::string& url, int cameras, int w, int h, double warm, double window, int switches,
               SwitchFigures* sw) {
  Sample s;
  Worker worker(url, cameras, w, h);
  const std::vector<double> ready = Numbers(worker.Await("ready", 120));
  if (ready.size() == 2)
    s.playing = int(ready[0]), s.shown = int(ready[1]);
  else
    std::fprintf(stderr, "our worker ended or did not start its tiles within 120 s (its error is above)\n");
  bench::SleepSeconds(warm);
  worker.Send("paints");
  const std::vector<double> p0 = Numbers(worker.Await("paints", 10));
  const double c0 = bench::ProcessCpuSeconds(worker.Pid());
  bench::SleepSeconds(window);
  const double c1 = bench::ProcessCpuSeconds(worker.Pid());
  s.rssMiB = bench::ProcessRssMiB(worker.Pid());
  s.threads = bench::ProcessThreads(worker.Pid());
  worker.Send("paints");
  const std::vector<double> p1 = Numbers(worker.Await("paints", 10));
  s.cpuPercent = c0 >= 0 && c1 >= 0 ? 100 * (c1 - c0) / window : 0;
  if (p0.size() == p1.size() && !p0.empty()) {
    double slowest = 1e9;
    for (size_t i = 0; i < p0.size(); ++i) slowest = std::min(slowest, (p1[i] - p0[i]) / window);
    s.fps = slowest;
  }
  const int pages = (cameras + g_perPage - 1) / g_perPage;
  for (int i = 1; sw && pages > 1 && i <= switches; ++i) {
    worker.Send("page " + std::to_string(i % pages));
    const std::vector<double> r = Numbers(worker.Await("switched", 40));
    if (r.size() != 3) continue;
    sw->first.push_back(r[0]);
    sw->all.push_back(r[1]);
    sw->cpu.push_back(r[2]);
  }
  return s;
}

Sample RunFfmpeg(const std::string& url, int cameras, int shown, double ready, double warm, double window,
                 const std::string& dir) {
  std::vector<pid_t> pids;
  std::vector<std::string> progress;
  for (int i = 0; i < cameras; ++i) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    if (i < shown) {
      progress.push_back(dir + "/progress" + std::to_string(i) + ".txt");
      std::filesystem::remove(progress.back());
      for (const char* a : {"-threads", "1", "-rtsp_transport", "tcp", "-i", url.c_str(), "-an", "-progress",
                            progress.back().c_str(),
                            "-stats_period", "0.5", "-f", "null", "-"})
        argv.push_back(a);
    } else {
      for (const char* a : {"-rtsp_transport", "tcp", "-i", url.c_str(), "-an", "-c", "copy", "-f", "null", "-"})
        argv.push_back(a);
    }
    pids.push_back(bench::Spawn(argv));
  }
  auto cpu = [&] { return bench::ProcessesCpuSeconds(pids); };
  auto frames = [&] { return bench::FfmpegProgressFrames(progress); };
  bench::SleepSeconds(ready + warm);
  const double c0 = cpu();
  const long f0 = frames();
  bench::SleepSeconds(window);
  const double c1 = cpu();
  const long f1 = frames();
  Sample s;
  for (pid_t p : pids) s.rssMiB += std::max(0.0, bench::ProcessRssMiB(p));
  for (pid_t p : pids) s.threads += std::max(0, bench::ProcessThreads(p));
  for (pid_t p : pids) bench::Stop(p, SIGINT);
  s.cpuPercent = 100 * (c1 - c0) / window;
  s.fps = shown > 0 ? double(f1 - f0) / window / shown : 0;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--worker") {
    g_perPage = std::atoi(argv[6]);
    return RunWorker(argc, argv, std::atoi(argv[2]), argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  }
  // A worker that ended early must fail the run, not end the bench silently on a write to it.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> cameraCounts = {"16", "32", "64"};
  int width = 1920, height = 1080, reps = 3, switches = 4;
  double warm = 5, window = 10, ready = 4, clipSeconds = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--cameras") cameraCounts = bench::SplitList(v);
    else if (a == "--width") width = std::atoi(v.c_str());
    else if (a == "--height") height = std::atoi(v.c_str());
    else if (a == "--warm") warm = std::atof(v.c_str());
    else if (a == "--window") window = std::atof(v.c_str());
    else if (a == "--ready") ready = std::atof(v.c_str());
    else if (a == "--reps") reps = std::atoi(v.c_str());
    else if (a == "--switches") switches = std::atoi(v.c_str());
    else if (a == "--clip") clipSeconds = std::atof(v.c_str());
    else if (a == "--tiles" && (v == "4" || v == "16")) g_perPage = std::atoi(v.c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (clipSeconds < 1) {
    std::fprintf(stderr, "--clip needs at least a second\n");
    return 2;
  }
  // Long enough for the slowest run: start-up, warm-up, the window and the page switches.
  const std::string clip = bench::RepresentativeClip(false, clipSeconds);
  if (clip.empty()) {
    std::fprintf(stderr, "cannot make the clip\n");
    return 1;
  }
  bench::RtspPeer peer({"--preset", "h264-file", "--file", clip});
  if (!peer.ok()) {
    std::fprintf(stderr, "the RTSP peer did not start\n");
    return 1;
  }
  char tmpl[] = "/tmp/live_tiles-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::printf("layout %d on %dx%d, page 0 shown; %d interleaved runs a side; window %.0f s after start-up + %.0f s; "
              "CPU in %% of one core (whole processes), min/median/max; %s\n",
              g_perPage, width, height, reps, window, warm, bench::PeerPinning().c_str());
  std::printf("%4s %5s %20s %20s %6s %13s %8s %7s %9s %9s %6s\n", "cams", "shown", "ours CPU %", "ffmpeg CPU %",
              "ratio", "ours %/shown", "ours MiB", "threads", "ours fps", "ff fps", "load");
  int status = 0;
  for (const std::string& count : cameraCounts) {
    const int cameras = std::atoi(count.c_str());
    const int shown = std::min(cameras, g_perPage);
    std::vector<double> ours, ff, mem, threads, fps, ffFps, ffMem;
    SwitchFigures sw;
    int playing = shown;
    for (int rep = 0; rep < reps; ++rep) {
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (rep % 2 == 0)) {
          const Sample s =
              RunOurs(peer.Url(), cameras, width, height, warm, window, switches, rep == reps - 1 ? &sw : nullptr);
          ours.push_back(s.cpuPercent);
          mem.push_back(s.rssMiB);
          threads.push_back(s.threads);
          fps.push_back(s.fps);
          playing = std::min(playing, s.playing);
        } else {
          const Sample s = RunFfmpeg(peer.Url(), cameras, shown, ready, warm, window, dir);
          ff.push_back(s.cpuPercent);
          ffFps.push_back(s.fps);
          ffMem.push_back(s.rssMiB);
        }
      }
    }
    const bench::Stats o = bench::Summarize(ours), f = bench::Summarize(ff);
    if (o.min <= 0 || f.min <= 0 || playing < shown) status = 1;
    std::printf("%4d %5d %20s %20s %6.2f %13.1f %8.0f %7.0f %9.1f %9.1f %6s\n", cameras, shown,
                bench::Format(o, "%.0f").c_str(), bench::Format(f, "%.0f").c_str(),
                f.median > 0 ? o.median / f.median : 0.0, o.median / shown, bench::Summarize(mem).median,
                bench::Summarize(threads).median, bench::Summarize(fps).min, bench::Summarize(ffFps).median,
                bench::LoadAverage().c_str());
    std::printf("     ffmpeg: %.0f MiB in %d processes; tiles showing pictures at start: %d of %d\n",
                bench::Summarize(ffMem).median, cameras, playing, shown);
    if (!sw.first.empty())
      std::printf("     page switch (%zu): first picture %s ms, all %d tiles %s ms, CPU in the 2 s after %s s; load %s\n",
                  sw.first.size(), bench::Format(bench::Summarize(sw.first), "%.0f").c_str(), shown,
                  bench::Format(bench::Summarize(sw.all), "%.0f").c_str(),
                  bench::Format(bench::Summarize(sw.cpu), "%.2f").c_str(), bench::LoadAverage().c_str());
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
