// playback_clips [--clip-seconds N] [--finished N] [--growing-changes N] [--behind S]
//   How long the picture stands still where playback goes from one clip into the next:
//   1. finished clips: N clips of N seconds (default 4 of 60 s) recorded an hour ago, played
//      from a few seconds before the first change through every change;
//   2. a camera recording now: played from S seconds behind (default 3) while its clips are
//      written, through N changes (default 2) from a clip just finished into the one being
//      written.
//   For each change it prints the longest wait between two pictures shown across it, the
//   longest step in their presentation times, and how far behind the recording the pictures
//   were shown before and after it. A picture interval is 40 ms (25 pictures a second).
//   Components come from the build's registry; the figures are of one run on a shared machine
//   (the load average is printed beside them).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Com/Layout/media/Flowgate/tests/clip_change_fixture.h"
#include "bench/common/bench_util.h"
#include "bench/common/build_tree.h"
#include "platform/gui/text.h"
#include "platform/render/video_surface.h"

namespace {

using namespace clipchange;
constexpr int64_t kSecond = 1000000;

struct Options {
  int clipSeconds = 60;
  int finished = 4;
  int growingChanges = 2;
  double behind = 3.0;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--clip-seconds")) o->clipSeconds = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--finished")) o->finished = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--growing-changes")) o->growingChanges = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--behind")) o->behind = std::atof(argv[i + 1]);
    else return false;
  }
  return argc % 2 == 1 && o->clipSeconds >= 4 && o->finished >= 2 && o->growingChanges >= 1 && o->behind >= 1;
}

// One playback stream on channel `ch` of a manager whose archive is in `storage`.
struct Player {
  ComPtr<CRecordingManager> manager = com::MakeObject<CRecordingManager>();
  ComPtr<ICrossChannelControl> cross;
  std::shared_ptr<render::TestVideoSurface> surface = std::make_shared<render::TestVideoSurface>(320, 240);
  HWND window = render::RegisterVideoSurface(surface);
  uint16_t ch;

  Player(const std::string& storage, int clipSeconds, uint16_t channel) : ch(channel) {
    manager->QueryInterface(IID_ICrossChannelControl, cross.put_void());
    const std::u16string prefix = text::Utf8ToUtf16(storage);
    if (FAILED(manager->InitializeArchive(prefix.c_str(), u"master2.db", 0, clipSeconds * kSecond, 0, 0))) cross.reset();
  }
  ~Player() {
    if (cross) cross->Stop(nullptr, 0);
    manager->RemoveAllChannels();
    render::UnregisterVideoSurface(window);
  }
  bool Open() {
    ComPtr<IFlowgate> f;
    return cross && SUCCEEDED(manager->AddPlaybackStream(ch, 1)) &&
           SUCCEEDED(manager->GetFlowgate(ch, ePlaybackStream, f.put())) && SUCCEEDED(f->AttachVideoWindow(window, nullptr));
  }
  bool Play(int64_t from, int64_t to, int64_t at) {
    return cross->LockArchive(from, to, nullptr, 0) == S_OK && cross->Play(at, nullptr, 0) == S_OK;
  }
  // Waits until a picture at or after t was shown, or the bound passes.
  bool ShowsUpTo(int64_t t, double boundSeconds) {
    const double end = bench::Now() + boundSeconds;
    while (bench::Now() < end) {
      const auto shown = surface->Presents();
      if (!shown.empty() && shown.back().pts >= t) return true;
      bench::SleepSeconds(0.1);
    }
    return false;
  }
};

void PrintChanges(const char* what, const std::vector<Change>& changes) {
  std::printf("%s\n", what);
  std::printf("  %-6s %-8s %14s %12s %12s %12s\n", "change", "passed", "standstill ms", "pts step ms", "lag before s",
              "lag after s");
  int i = 0;
  int64_t worst = 0;
  for (const Change& c : changes) {
    std::printf("  %-6d %-8s %14.0f %12.0f %12.2f %12.2f\n", ++i, c.passed ? "yes" : "NO", c.standstillUs / 1000.0,
                c.ptsGapUs / 1000.0, c.lagBeforeUs / 1e6, c.lagAfterUs / 1e6);
    worst = std::max(worst, c.standstillUs);
  }
  std::printf("  longest standstill at a change: %.0f ms\n", worst / 1000.0);
}

int FinishedClips(const Options& o, const std::string& media) {
  TempDir storage;
  Player p(storage.path.string(), o.clipSeconds, 1);
  if (!p.cross) return std::fprintf(stderr, "the archive did not open\n"), 1;
  const std::string file = MakeTestFile(media, "finished.mkv", "h264", "pcm_mulaw", o.finished * o.clipSeconds + 3.0);
  if (file.empty()) return std::fprintf(stderr, "ffmpeg made no test file\n"), 1;
  const int64_t baseMs = (WallMs() - 3600 * 1000) / 1000 * 1000;
  {
    Camera camera(p.manager->Archive(), 1);
    if (!camera.ok() || camera.Send(file, baseMs) <= 0) return std::fprintf(stderr, "nothing was recorded\n"), 1;
  }
  const std::vector<clip_t> clips = fgplay::Clips(p.manager->Archive(), 1, 0, INT64_MAX);
  if (clips.size() < static_cast<size_t>(o.finished)) return std::fprintf(stderr, "only %zu clips\n", clips.size()), 1;
  std::vector<int64_t> ends;
  for (size_t i = 0; i + 1 < clips.size(); ++i) ends.push_back(clips[i].nEndTime);
  if (!p.Open() || !p.Play(clips.front().nCreationTime - kSecond, clips.back().nEndTime + kSecond, ends.front() - 4 * kSecond))
    return std::fprintf(stderr, "the playback did not start\n"), 1;
  const bool through = p.ShowsUpTo(ends.back() + 2 * kSecond, (ends.back() - ends.front()) / 1e6 + 60);
  PrintChanges(("finished clips: " + std::to_string(clips.size()) + " clips of " + std::to_string(o.clipSeconds) +
                " s, played from 4 s before the first change")
                   .c_str(),
               Changes(ShownOf(*p.surface), ends));
  if (!through) std::printf("  the playback did not reach 2 s past the last change\n");
  return through ? 0 : 1;
}

int GrowingClips(const Options& o, const std::string& media) {
  TempDir storage;
  Player p(storage.path.string(), o.clipSeconds, 2);
  if (!p.cross) return std::fprintf(stderr, "the archive did not open\n"), 1;
  const double seconds = (o.growingChanges + 1) * o.clipSeconds + o.behind + 15;
  const std::string file = MakeTestFile(media, "live.mkv", "h264", "pcm_mulaw", seconds);
  if (file.empty()) return std::fprintf(stderr, "ffmpeg made no test file\n"), 1;
  Camera camera(p.manager->Archive(), 2);
  if (!camera.ok()) return std::fprintf(stderr, "the recorder did not start\n"), 1;
  const int64_t recordingFrom = bench::WallUs();
  camera.SendLive(file);
  // The window is opened a little after the recording began and played from `behind` seconds back.
  bench::SleepSeconds(o.behind + 4);
  const int64_t opened = bench::WallUs();
  if (!p.Open() || !p.Play(recordingFrom - 60 * kSecond, opened, opened - static_cast<int64_t>(o.behind * kSecond)))
    return std::fprintf(stderr, "the playback did not start\n"), 1;
  const int64_t lastChange = recordingFrom + (o.growingChanges * o.clipSeconds) * kSecond;
  const bool through = p.ShowsUpTo(lastChange + 3 * kSecond, lastChange / 1e6 - bench::WallUs() / 1e6 + 60);
  camera.Stop();
  std::vector<int64_t> ends;
  for (const clip_t& c : fgplay::Clips(p.manager->Archive(), 2, 0, INT64_MAX))
    if (c.nEndTime < lastChange + kSecond) ends.push_back(c.nEndTime);
  const auto shown = ShownOf(*p.surface);
  PrintChanges(("a clip being written: clips of " + std::to_string(o.clipSeconds) + " s, played from " +
                std::to_string(o.behind).substr(0, 4) + " s behind")
                   .c_str(),
               Changes(shown, ends));
  if (!shown.empty())
    std::printf("  behind the recording: first picture %.2f s, last picture %.2f s\n",
                (shown.front().wallUs - shown.front().pts) / 1e6, (shown.back().wallUs - shown.back().pts) / 1e6);
  if (!through) std::printf("  the playback did not reach 3 s past the last change\n");
  return through ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr, "usage: %s [--clip-seconds N>=4] [--finished N>=2] [--growing-changes N>=1] [--behind S>=1]\n",
                 argv[0]);
    return 2;
  }
  bench::UseBuildTree();
  ::setenv("SDL_AUDIODRIVER", "disk", 0);
  ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  TempDir media;
  std::printf("playback across clip changes (load average %s)\n", bench::LoadAverage().c_str());
  int failed = FinishedClips(o, media.path.string());
  failed |= GrowingClips(o, media.path.string());
  return failed;
}
