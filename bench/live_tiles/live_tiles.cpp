// live_tiles: CPU cost of the live view playing N cameras at once in a 16-tile layout,
// beside FFmpeg decoding the same streams.
//
// One RTSP test peer serves every camera (each tile has its own RTSP session and its own
// decode); one camera simulator answers the cameras' settings with the peer's address.
// The cameras are rows of a fresh settings database; the device list's re-check gives
// them their stream addresses, the tile manager shows them in layout 5 on an offscreen
// area of 1280 × 720 through stream control's channel manager from the registry (run
// from the build folder, as ctest does, or with TRELO_REGISTRY_ROOT set). After a warm-up
// the process's CPU seconds over S seconds are taken, per channel; then N `ffmpeg -i URL
// -f null -` read the same streams for the same time and their CPU is taken too.
//
//   live_tiles [--channels 16] [--seconds 20] [--width 1280 --height 720]
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CameraApiFacade.h"
#include "Com/Layout/kelGuiLayoutBasic/camapi/tests/camsim_fixture.h"
#include "Com/Layout/kelGuiLayoutBasic/core/ChannelStateMap.h"
#include "Com/Layout/kelGuiLayoutBasic/base/HubEvents.h"
#include "Com/Layout/kelGuiLayoutBasic/base/LiveStreams.h"
#include "Com/Layout/kelGuiLayoutBasic/live/StreamsLiveHost.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
#include "Com/Layout/kelGuiLayoutBasic/live/LiveWndMgr.h"
#include "Com/Layout/kelGuiLayoutBasic/live/tests/sim_cameras.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"
#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"
#include "common/media/stream_control.h"
#include "platform/gui/text.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Arg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  QApplication app(argc, argv);
  const int channels = std::clamp(Arg(argc, argv, "--channels", 16), 1, 32);
  const int seconds = std::max(Arg(argc, argv, "--seconds", 20), 2);
  const int width = Arg(argc, argv, "--width", 1280), height = Arg(argc, argv, "--height", 720);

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
  rtsptest::Peer peer({"--preset", "h264", "--max-seconds", std::to_string(seconds * 3 + 120)});
  camtest::CamSim sim;
  if (!peer.ready() || !sim.ok()) {
    std::fprintf(stderr, "the RTSP peer or the camera simulator did not start\n");
    return 1;
  }
  const std::string url = peer.url();
  live_test::PointSimAt(sim, url);
  CDbSqlite_LiveChl cells;
  for (int i = 1; i <= channels; ++i) cells.SetDevice(live_test::AddSimCamera("Camera " + std::to_string(i), sim, i), i);

  double ours = 0;
  int playing = 0;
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
    tiles.CreateCells(&area, 33, 0);
    devices.AddObserver(&tiles);
    tiles.SetLayout(5, false, 0);
    tiles.ShowVisibleCells();
    tiles.BindChannelsToCells();
    devices.Refresh();
    Pump(8000);  // the re-check, the connections and the first key frames
    for (int c = 1; c <= channels; ++c) {
      auto image = tiles.Tile(c)->Surface()->Current();
      playing += image && image->width > 0 && !tiles.Tile(c)->NoSignal();
    }
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    Pump(seconds * 1000);
    ours = CpuSeconds(RUSAGE_SELF) - cpu0;
    tiles.PauseLive(-1);
  }

  // FFmpeg reading the same streams for the same time.
  const double ff0 = CpuSeconds(RUSAGE_CHILDREN);
  std::vector<pid_t> ffmpegs;
  const std::string duration = std::to_string(seconds + 3);
  for (int i = 0; i < channels; ++i) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp",
                                      "-i", url, "-t", duration, "-f", "null", "-"};
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, cargs.data(), environ) == 0) ffmpegs.push_back(pid);
  }
  for (pid_t pid : ffmpegs) waitpid(pid, nullptr, 0);
  const double theirs = CpuSeconds(RUSAGE_CHILDREN) - ff0;
  const double theirSeconds = seconds + 3;

  std::printf("channels: %d (%d showing pictures), layout 5 at %dx%d, %d s\n", channels, playing, width, height,
              seconds);
  std::printf("live view:        %.3f CPU s per channel-second (%.1f%% of a core per channel)\n",
              ours / seconds / channels, 100.0 * ours / seconds / channels);
  std::printf("ffmpeg -f null:   %.3f CPU s per channel-second (%.1f%% of a core per channel)\n",
              theirs / theirSeconds / channels, 100.0 * theirs / theirSeconds / channels);
  std::printf("ratio live view / ffmpeg: %.2f\n", (ours / seconds) / std::max(theirs / theirSeconds, 1e-9));
  CloseSharedDatabase();
  return playing == channels ? 0 : 2;
}
