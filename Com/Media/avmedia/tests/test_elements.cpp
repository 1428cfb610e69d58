#include "Com/Media/avmedia/tests/test_elements.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

void ExpectPictureSetup(const Captured& e, int w, int h) {
  ASSERT_EQ(e.kind, mdt_setup);
  EXPECT_NE(AsRenderSetup(e.record).action, 0);
  ASSERT_EQ(e.bytes.size(), sizeof(video_setup_block));
  video_setup_block vb;
  std::memcpy(&vb, e.bytes.data(), sizeof vb);
  EXPECT_EQ(vb.hardware, 0);
  EXPECT_EQ(vb.width, w);
  EXPECT_EQ(vb.height, h);
}

int PeakOf(const uint8_t* pcm, size_t bytes) {
  int peak = 0;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    int16_t s;
    std::memcpy(&s, pcm + i, 2);
    peak = std::max(peak, std::abs(int(s)));
  }
  return peak;
}

namespace {

// Where made clips are kept for the other test processes of the tree: TRELO_TEST_CLIPS, else
// test-clips in the build tree (beside the folder of the test programs); empty when neither can be made.
std::filesystem::path ClipCache() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir;
  if (const char* env = std::getenv("TRELO_TEST_CLIPS"); env && *env) {
    dir = env;
  } else {
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.parent_path().empty()) return {};
    dir = self.parent_path().parent_path() / "test-clips";
  }
  fs::create_directories(dir, ec);
  return fs::is_directory(dir, ec) ? dir : fs::path();
}

}  // namespace

// ctest runs each case in a process of its own, and a suite that encodes its clips in its set-up
// encoded them again for every case: most of such a suite's processor time went to ffmpeg. A clip
// is encoded once per build tree, under a name made from ffmpeg's arguments (which make the same
// bytes each time), and each caller gets a copy of its own, which it may change or remove.
std::string MakeTestFile(const std::filesystem::path& dir, const std::string& name, const std::string& vcodec,
                         const std::string& acodec, double seconds, int width, int height, int fps) {
  namespace fs = std::filesystem;
  std::string out = (dir / name).string();
  std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  // No video codec: a file of sound alone.
  if (!vcodec.empty())
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                           ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds)});
  if (!acodec.empty()) {
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=" + std::string(acodec == "aac" ? "16000" : "8000") +
                           ":duration=" + std::to_string(seconds)});
  }
  if (vcodec == "h264")
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", std::to_string(fps),
                       "-pix_fmt", "yuv420p", "-crf", "18"});
  else if (vcodec == "h265")
    a.insert(a.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-g", std::to_string(fps), "-pix_fmt", "yuv420p",
                       "-x265-params", "bframes=0:log-level=error"});
  else if (vcodec.rfind("mjpeg", 0) == 0)  // mjpeg, mjpeg422, mjpeg444: the sampling a JPEG camera sends
    a.insert(a.end(), {"-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj" + (vcodec == "mjpeg" ? "420" : vcodec.substr(5)) + "p"});
  else if (!vcodec.empty())
    a.insert(a.end(), {"-c:v", "mpeg4", "-q:v", "2", "-bf", "0", "-g", std::to_string(fps)});
  if (!acodec.empty()) {
    a.insert(a.end(), {"-c:a", acodec, "-ac", "1"});
    if (acodec == "pcm_mulaw") a.insert(a.end(), {"-ar", "8000"});
  }
  const fs::path cache = ClipCache();
  if (cache.empty()) {
    a.push_back(out);
    return RunProgram(a) == 0 ? out : std::string();
  }
  std::string key;
  for (const std::string& arg : a) key += arg + '\n';
  char hash[32];
  std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(key));
  const std::string extension = fs::path(name).extension().string();
  const fs::path kept = cache / (std::string("clip-") + hash + extension);
  std::error_code ec;
  if (!fs::exists(kept, ec)) {
    // Made beside under a name of this process's own and renamed whole: a test running at the same
    // time either finds no clip (and makes one too) or the whole clip.
    const fs::path part = cache / (std::string("clip-") + hash + "." + std::to_string(getpid()) + ".part" + extension);
    a.push_back(part.string());
    if (RunProgram(a) != 0) {
      fs::remove(part, ec);
      return std::string();
    }
    fs::rename(part, kept, ec);
    if (ec) return std::string();
  }
  fs::copy_file(kept, out, fs::copy_options::overwrite_existing, ec);
  return ec ? std::string() : out;
}

HRESULT FileSource::Send(IMediaFilter* f, stream_type_t t, media_data_type_t k, const media_data_t& d, bool retry) {
  for (int i = 0; i < 2000; ++i) {
    HRESULT hr = f->OnMediaEvent(t, k, d);
    if (hr != S_MEDIA_QUEUE_FULL || !retry) return hr;
    ++queueFull_;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return S_MEDIA_QUEUE_FULL;
}

int FileSource::Play(const std::string& path, bool realtime, int64_t baseMs) {
  MediaFileReader file;
  if (!file.Open(path)) return -1;
  if (!baseMs) baseMs = WallMs();
  const auto t0 = std::chrono::steady_clock::now();
  auto subs = subs_.Snapshot();
  std::vector<int> started(subs.size(), 0);
  int videoFrames = 0;
  MediaPacket pkt;
  while (!stopping_ && file.Next(&pkt)) {
    const stream_type_t st = pkt.stream == 1 ? st_video : st_audio;
    const MediaStreamInfo& info = pkt.stream == 1 ? file.video : file.audio;
    const uint64_t ptsMs = static_cast<uint64_t>(baseMs + pkt.ptsMs);
    if (realtime) std::this_thread::sleep_until(t0 + std::chrono::milliseconds(pkt.ptsMs));
    // The units a camera sends for this packet, with their frame types.
    std::vector<std::pair<frame_type_t, std::vector<uint8_t>>> units;
    if (pkt.stream == 2) {
      units.push_back({ft_audio, pkt.data});
    } else if (info.encoding == kEncodingH264) {
      for (auto& nal : SplitAnnexB(pkt.data.data(), pkt.data.size())) {
        int t = nal[4] & 0x1F;
        units.push_back({t == 5 ? ft_idr : (t == 7 || t == 8) ? ft_decoder_data : ft_noidr, std::move(nal)});
      }
    } else {
      units.push_back({pkt.key ? ft_idr : ft_noidr, pkt.data});
    }
    if (pkt.stream == 1 && beforeVideoFrame) beforeVideoFrame(videoFrames);
    if (pkt.stream == 1 || !file.video.present) ++videoFrames;
    for (size_t i = 0; i < subs.size(); ++i) {
      IMediaFilter* f = subs[i].filter;
      const int type = subs[i].type;
      if (!(type & st)) {
        // An audio-only subscriber of a file without audio learns it at the first video frame.
        if (type == st_audio && !file.audio.present && !(started[i] & st_audio)) {
          Send(f, st_audio, mdt_start, MakeStart(pm_live), false);
          Send(f, st_audio, mdt_setup, MakeSession(1, 0, ptsMs), false);
          started[i] |= st_audio;
        }
        continue;
      }
      for (auto& [ft, bytes] : units) {
        if (!(started[i] & st)) {
          // The recorder's sound waits for its picture, unless the camera sends none (as the source does).
          if (type == 3 && st == st_audio && !(started[i] & st_video) && file.video.present) continue;
          if (st == st_video && ft == ft_noidr) continue;
          if (type != 3 || !started[i]) Send(f, static_cast<stream_type_t>(type), mdt_start, MakeStart(pm_live), false);
          // An element taking video and audio gets one session record, with its first stream.
          SendStreamSetup(f, st, info, ptsMs, mirel_, type != 3 || !started[i]);
          started[i] |= st;
        }
        // Zero padding after the media, as the RTSP source sends it.
        MirelBlock b(mirel_, static_cast<uint32_t>(bytes.size() + padding));
        std::memcpy(b.data(), bytes.data(), bytes.size());
        std::memset(b.data() + bytes.size(), 0, padding);
        media_data_t rec = MakePayload(ft, ptsMs, b.data(), b.size());
        // As a camera's marker bit: the last unit of a picture says so.
        if (st == st_video && &bytes == &units.back().second) rec.write_payload.flags = kPayloadEndsAccessUnit;
        Send(f, st, mdt_write_payload, rec, true);
      }
    }
    if (pkt.stream == 1 && onVideoSent) onVideoSent(pkt.ptsMs);
  }
  for (auto& s : subs) s.filter->Release();
  return videoFrames;
}

void FileSource::StopAll() {
  for (auto& s : subs_.Snapshot()) {
    s.filter->OnMediaEvent(s.type, mdt_flush, media_data_t{});
    s.filter->OnMediaEvent(s.type, mdt_stop, MakeStop(1));
    s.filter->Release();
  }
}
