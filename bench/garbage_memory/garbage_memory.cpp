// What one camera's garbage costs the client's memory, and whether it comes back.
//
//   garbage_memory [--reps N] [--before S] [--garbage S] [--after S]
//
// One live channel the way the client runs it (bench/common/live_worker: RTSP source, decoders,
// renderer into a 640 x 360 window, recording into an archive) in a process of its own, fed by the
// replay peer (bench/rtsp_ingest) with a 1280 x 720 camera stream at 25 pictures a second. Each
// round plays the sane stream for --before seconds, then for --garbage seconds NAL units of random
// types and sizes (up to 4 MB each, as a broken encoder or a hostile source sends), then the sane
// stream again for --after seconds; a second round of the same length stays sane throughout. The
// worker's resident memory is read every 100 ms: before the garbage, its peak during the garbage
// and the recovery, and at the end; beside them what the worker's allocator holds at the end (in
// use, and free but kept from the system). Figures are min/median/max over --reps rounds.
//
//   garbage_memory --peer FILE FPS        the replay peer (started by the bench)
//   garbage_memory --worker URL STORAGE   the client's side (started by the bench)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_util.h"
#include "bench/common/live_worker.h"
#include "bench/rtsp_ingest/replay_peer.h"

namespace {

struct Round {
  double beforeMiB = 0, peakMiB = 0, afterMiB = 0;
  double heapInUseMiB = -1, heapFreeMiB = -1;
  bool ok = false;
};

// The worker's resident memory, sampled every 100 ms for `seconds`; the largest seen into *peak.
double Watch(pid_t pid, double seconds, double* peak) {
  double last = -1;
  const double end = bench::Now() + seconds;
  while (bench::Now() < end) {
    last = bench::ProcessRssMiB(pid);
    if (last < 0) return -1;
    *peak = std::max(*peak, last);
    bench::SleepSeconds(0.1);
  }
  return last;
}

Round Play(const std::string& stream, bool garbage, double before, double during, double after) {
  Round r;
  char tmpl[] = "/tmp/trelo-garbage-memory-XXXXXX";
  if (!mkdtemp(tmpl)) return r;
  const std::string storage = tmpl;
  {
    bench::replay::PeerProcess peer(bench::SiblingProgram("garbage_memory"), {"--peer", stream, "25"});
    if (!peer.ok()) {
      std::fprintf(stderr, "the replay peer did not start\n");
      return r;
    }
    bench::LiveWorkerProcess worker({bench::SiblingProgram("garbage_memory"), "--worker", peer.Url(), storage},
                                    storage + "/worker.err");
    double peak = 0;
    r.beforeMiB = Watch(worker.Pid(), before, &peak);
    if (garbage) kill(peer.Pid(), SIGUSR1);
    peak = 0;
    Watch(worker.Pid(), during, &peak);
    if (garbage) kill(peer.Pid(), SIGUSR2);
    r.afterMiB = Watch(worker.Pid(), after, &peak);
    r.peakMiB = peak;
    worker.Heap(&r.heapInUseMiB, &r.heapFreeMiB);
    r.ok = r.beforeMiB > 0 && r.afterMiB > 0 && worker.Presents() > 0;
    if (!r.ok) std::fprintf(stderr, "the worker ended or showed nothing (see %s/worker.err)\n", storage.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(storage, ec);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--peer")
    return bench::replay::RunPeerProcess(argv[2], std::atoi(argv[3]), bench::replay::Start::kSharedKey);
  if (argc == 4 && std::string(argv[1]) == "--worker") {
    bench::LiveWorkerOptions o;
    o.url = argv[2];
    o.surfaceWidth = 640;
    o.surfaceHeight = 360;
    o.storage = argv[3];
    return bench::RunLiveWorker(o);
  }
  signal(SIGPIPE, SIG_IGN);
  int reps = 3;
  double before = 10, during = 10, after = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--reps") reps = std::max(1, std::atoi(v.c_str()));
    else if (a == "--before") before = std::atof(v.c_str());
    else if (a == "--garbage") during = std::atof(v.c_str());
    else if (a == "--after") after = std::atof(v.c_str());
    else {
      std::fprintf(stderr, "usage: garbage_memory [--reps N] [--before S] [--garbage S] [--after S]\n");
      return 2;
    }
  }
  const std::string stream = bench::CameraStream(1280, 720, 25, 2, 20);
  if (stream.empty()) {
    std::fprintf(stderr, "cannot make the camera stream (is ffmpeg installed?)\n");
    return 1;
  }
  std::printf("one channel, 1280x720 at 25 fps, shown and recorded; %.0f s sane, %.0f s garbage (or sane), %.0f s "
              "sane; resident memory of the client's side in MiB, min/median/max of %d rounds; load %s\n",
              before, during, after, reps, bench::LoadAverage().c_str());
  std::printf("%-8s %-22s %-22s %-22s %-22s %-22s\n", "stream", "before", "peak", "after", "heap in use after",
              "heap kept free after");
  bool failed = false;
  std::vector<Round> rounds[2];
  for (int rep = 0; rep < reps; ++rep) {
    // Alternating order, as every bench here runs its sides.
    for (int k = 0; k < 2; ++k) {
      const bool garbage = (rep + k) % 2 == 0;
      const Round r = Play(stream, garbage, before, during, after);
      failed = failed || !r.ok;
      if (r.ok) rounds[garbage ? 1 : 0].push_back(r);
    }
  }
  for (int g = 0; g < 2; ++g) {
    std::vector<double> b, p, a, u, f;
    for (const Round& r : rounds[g]) {
      b.push_back(r.beforeMiB);
      p.push_back(r.peakMiB);
      a.push_back(r.afterMiB);
      u.push_back(r.heapInUseMiB);
      f.push_back(r.heapFreeMiB);
    }
    if (b.empty()) continue;
    std::printf("%-8s %-22s %-22s %-22s %-22s %-22s\n", g ? "garbage" : "sane",
                bench::Format(bench::Summarize(b), "%.0f").c_str(), bench::Format(bench::Summarize(p), "%.0f").c_str(),
                bench::Format(bench::Summarize(a), "%.0f").c_str(), bench::Format(bench::Summarize(u), "%.0f").c_str(),
                bench::Format(bench::Summarize(f), "%.0f").c_str());
  }
  return failed ? 1 : 0;
}
