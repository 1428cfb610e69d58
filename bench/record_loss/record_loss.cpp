// record_loss [--runs N] [--frames N] [--loss 0,20] [--slices N] [--width W --height H] [--bframes N]
//
// Recording check: frames the RTSP test peer sends against frames in the recorded clip, through the RTSP
// source and the recorder wired as a live recorder control wires them (RTP over UDP), beside a live
// view's subscriber. Each loss (per mille of the datagrams) is made inside a network namespace of its
// own by an nftables rule, so it needs root. Prints one line per run (the components' traces, which
// they echo to standard output, go nowhere):
//   loss 2.0%  run 1  sent 250  live 246  clip 246  lost-by-recording 0
// The peer is found through TRELO_BIN_DIR (the build's bin/ by default).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Com/Media/avmedia/recorder.h"
#include "Com/Media/avmedia/stream_toolkit.h"
#include "Com/Media/droRtspLiveStreamingBasic/Mirel/Mirel.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/RillwayLive555.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/tools/RecordingElement.h"
#include "platform/gui/text.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  int runs = 3, frames = 250, slices = 16, width = 640, height = 480, bframes = 0;
  std::vector<int> loss = {0, 20};
};

int Usage() {
  std::fprintf(stderr,
               "usage: record_loss [--runs N] [--frames N] [--loss 0,20] [--slices N] [--width W --height H] "
               "[--bframes N]\n");
  return 2;
}

struct Result {
  int live = 0, clip = -1;
  bool ok = false;
};

// The clips of the one recording, in the archive's folder.
std::vector<fs::path> ClipFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".clp") out.push_back(e.path());
  return out;
}

int Packets(const fs::path& clip) {
  auto r = rtsptest::run({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", clip.string()},
                         120);
  return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

Result RunOnce(const Options& o, int permille) {
  Result res;
  rtsptest::LossyLoopback net(permille);
  if (!net.ok()) {
    std::fprintf(stderr, "%s\n", net.why().c_str());
    return res;
  }
  testsupport::TempDir temp;
  const std::string dir = temp.path();
  rtsptest::Peer peer({"--preset", "h264-pcmu", "--frames", std::to_string(o.frames), "--slices",
                       std::to_string(o.slices), "--width", std::to_string(o.width), "--height",
                       std::to_string(o.height), "--bframes", std::to_string(o.bframes)});
  if (!peer.ready()) {
    std::fprintf(stderr, "the RTSP test peer did not start (TRELO_BIN_DIR?)\n");
    return res;
  }
  IMirel* mirel = nullptr;
  CMirel::CreateInstance(nullptr, IID_IMirel, reinterpret_cast<void**>(&mirel));
  IStreamToolkit* tk = nullptr;
  CreateStreamToolkit(nullptr, IID_IStreamToolkit, reinterpret_cast<void**>(&tk));
  std::u16string prefix = text::Utf8ToUtf16(dir);
  IMediaFilter* source = nullptr;
  IRecorder* recorder = nullptr;
  IMediaFilter* sink = nullptr;
  IRTSPManager* rtsp = nullptr;
  if (tk && SUCCEEDED(tk->OpenDB(prefix.c_str(), u"master2.db", 0, 600000000, 0)) &&
      SUCCEEDED(CRillwayLive555::CreateInstance(IID_IMediaFilter, reinterpret_cast<void**>(&source))) &&
      SUCCEEDED(CreateRecorder(nullptr, IID_IRecorder, reinterpret_cast<void**>(&recorder)))) {
    source->QueryInterface(IID_IRTSPManager, reinterpret_cast<void**>(&rtsp));
    recorder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&sink));
  }
  if (!rtsp || !sink) {
    std::fprintf(stderr, "cannot build the recording graph\n");
  } else {
    auto* live = com::MakeObject<CRecordingElement>("live").Detach();
    sink->Initialize(mirel);
    recorder->StartRecording(tk, rsScheduled);
    source->Initialize(mirel);
    uint32_t cookies[2] = {};
    source->ConnectTo(1, st_video, live, &cookies[0]);
    source->ConnectTo(1, static_cast<stream_type_t>(st_video | st_audio), sink, &cookies[1]);
    std::u16string url = text::Utf8ToUtf16(peer.url());
    BSTR b = SysAllocString(url.c_str());
    rtsp->OpenChannel(1, b, UsingUDP, FALSE, 15, FALSE);
    SysFreeString(b);
    // Until the camera's BYE finished the clip, or the stream's time and a margin passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.frames / 25 + 20);
    while (ClipFiles(dir).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source->Disconnect(cookies[1]);
    source->Disconnect(cookies[0]);
    std::set<uint64_t> shown;
    for (auto& e : live->Events()) {
      if (e.mdtype != mdt_write_payload || e.bytes.size() < 5) continue;
      const int nal = e.bytes[4] & 0x1F;
      if (nal == 1 || nal == 5) shown.insert(e.pts);
    }
    live->Release();
    res.live = int(shown.size());
    auto clips = ClipFiles(dir);
    if (clips.size() == 1) res.clip = Packets(clips[0]);
    res.ok = res.clip >= 0;
  }
  if (sink) sink->Release();
  if (recorder) recorder->Release();
  if (rtsp) rtsp->Release();
  if (source) source->Release();
  if (tk) {
    tk->CloseDB();
    tk->Release();
  }
  if (mirel) mirel->Release();
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) return Usage();
    ++i;
    if (a == "--runs") o.runs = std::atoi(v);
    else if (a == "--frames") o.frames = std::atoi(v);
    else if (a == "--slices") o.slices = std::atoi(v);
    else if (a == "--width") o.width = std::atoi(v);
    else if (a == "--height") o.height = std::atoi(v);
    else if (a == "--bframes") o.bframes = std::atoi(v);
    else if (a == "--loss") {
      o.loss.clear();
      std::stringstream ss(v);
      for (std::string item; std::getline(ss, item, ',');) o.loss.push_back(std::atoi(item.c_str()));
    } else {
      return Usage();
    }
  }
  if (o.runs < 1 || o.frames < 25 || o.loss.empty()) return Usage();
  if (!std::getenv("TRELO_BIN_DIR")) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) setenv("TRELO_BIN_DIR", (self.parent_path().parent_path() / "bin").c_str(), 1);
  }
  // The results keep the standard output; the traces echoed there go to /dev/null.
  const int results = dup(STDOUT_FILENO);
  std::fflush(stdout);
  const int devnull = open("/dev/null", O_WRONLY);
  if (results < 0 || devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0) return 1;
  close(devnull);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int failures = 0;
  for (int permille : o.loss) {
    for (int run = 1; run <= o.runs; ++run) {
      Result r = RunOnce(o, permille);
      if (!r.ok) {
        dprintf(results, "loss %.1f%%  run %d  failed\n", permille / 10.0, run);
        ++failures;
        continue;
      }
      // The camera's BYE ends the live view's and the recorder's queues as it finds them, so either
      // may miss the stream's last picture.
      dprintf(results, "loss %.1f%%  run %d  sent %d  live %d  clip %d  lost-by-recording %d\n", permille / 10.0,
              run, o.frames, r.live, r.clip, std::max(0, r.live - r.clip));
    }
  }
  CoUninitialize();
  return failures ? 1 : 0;
}
