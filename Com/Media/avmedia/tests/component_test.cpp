// The media servers as stream control meets them: created by class id through the
// build's registry, and the decoders fed by the RTSP source from a real RTSP peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "common/mediaif/IRillway.h"
#include "Com/Media/droRtspLiveStreamingBasic/Rillway/tools/RecordingElement.h"
#include "Com/Media/avmedia/tests/archive_fixture.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "Com/Media/avmedia/tests/test_elements.h"
#include "platform/gui/text.h"

namespace {

template <class T>
T* Create(REFCLSID clsid, REFIID iid, HRESULT* result = nullptr) {
  void* p = nullptr;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &p);
  if (result) *result = hr;
  return static_cast<T*>(p);
}

template <class T>
T* Query(IUnknown* from, REFIID iid) {
  void* p = nullptr;
  return from->QueryInterface(iid, &p) == S_OK ? static_cast<T*>(p) : nullptr;
}

// The camera's H.264 stream as FFmpeg's byte-stream reader can take it: parameter sets that a
// camera repeats between the slices of one picture are left out. They repeat what came before, and
// the reader takes each for the start of a new picture (it would decode one picture per slice, each
// missing the others); a picture's NAL units are otherwise left as they are.
std::vector<uint8_t> WithoutRepeatsInsidePictures(const std::vector<uint8_t>& annexB) {
  std::vector<uint8_t> out;
  std::vector<std::vector<uint8_t>> between;  // after a slice, before the next
  bool afterSlice = false;
  for (auto& nal : SplitAnnexB(annexB.data(), annexB.size())) {
    const int type = nal[4] & 0x1F;
    if (type >= 1 && type <= 5) {
      const bool continues = afterSlice && nal.size() > 5 && !(nal[5] & 0x80);  // first_mb_in_slice > 0
      for (auto& n : between) {
        const int t = n[4] & 0x1F;
        if (!continues || (t != 7 && t != 8)) out.insert(out.end(), n.begin(), n.end());
      }
      between.clear();
      out.insert(out.end(), nal.begin(), nal.end());
      afterSlice = true;
    } else if (afterSlice) {
      between.push_back(std::move(nal));
    } else {
      out.insert(out.end(), nal.begin(), nal.end());
    }
  }
  for (auto& n : between) out.insert(out.end(), n.begin(), n.end());
  return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The MD5 of each picture FFmpeg decodes from a file, in order (its framemd5 output).
std::vector<std::string> FrameMd5(const std::string& file, const std::vector<std::string>& inputFormat = {}) {
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
  args.insert(args.end(), inputFormat.begin(), inputFormat.end());
  args.insert(args.end(), {"-i", file, "-map", "0:v", "-pix_fmt", "yuv420p", "-f", "framemd5", "-"});
  std::istringstream lines(rtsptest::run(args, 120).out);
  std::vector<std::string> hashes;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  for (auto& h : hashes) h.erase(0, h.find_first_not_of(' '));
  return hashes;
}

class ComScope : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};

// ---------------------------------------------------------------- creation by class id

struct ServerCase {
  const char* name;
  CLSID clsid;
  std::vector<IID> interfaces;  // the first is the one the server is created as
};

class MediaServers : public ComScope {};

TEST_F(MediaServers, EachClassIsCreatedByIdAndAnswersItsInterfaces) {
  const ServerCase cases[] = {
      {"VideoDecoder", CLSID_VideoDecoder, {IID_IMediaDecoder, IID_IMediaFilter, IID_IVideoDecoderSettings}},
      {"AudioDecoder", CLSID_AudioDecoder, {IID_IMediaDecoder, IID_IMediaFilter}},
      {"Recorder", CLSID_Recorder, {IID_IRecorder, IID_IMediaFilter}},
      {"ArchiveReader", CLSID_ArchiveReader, {IID_IArchiveReader, IID_IMediaFilter}},
      {"StreamToolkit", CLSID_StreamToolkit, {IID_IStreamToolkit, IID_IArchiveStore}},
  };
  // No component of the client implements ICamManager: the camera database is the layout
  // component's own, and stream control is handed it.
  const IID every[] = {IID_IMediaDecoder, IID_IMediaFilter, IID_IVideoDecoderSettings, IID_IRecorder,
                       IID_IArchiveReader, IID_IStreamToolkit, IID_IArchiveStore, IID_ICamManager};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr = E_FAIL;
    IUnknown* obj = Create<IUnknown>(c.clsid, c.interfaces.front(), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(obj, nullptr);
    for (const IID& iid : every) {
      const bool named = std::find(c.interfaces.begin(), c.interfaces.end(), iid) != c.interfaces.end();
      void* p = reinterpret_cast<void*>(1);
      EXPECT_EQ(obj->QueryInterface(iid, &p), named ? S_OK : E_NOINTERFACE);
      EXPECT_EQ(p != nullptr, named);
      // Every interface leads back to the same object.
      if (named) {
        IUnknown* a = Query<IUnknown>(static_cast<IUnknown*>(p), IID_IUnknown);
        IUnknown* b = Query<IUnknown>(obj, IID_IUnknown);
        EXPECT_EQ(a, b);
        a->Release();
        b->Release();
        static_cast<IUnknown*>(p)->Release();
      }
    }
    EXPECT_EQ(obj->Release(), 0u);
    // An outer object is refused: none of them aggregates.
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(c.clsid, obj, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
  }
}

// ---------------------------------------------------------------- RTSP peer -> source -> decoders

struct PeerCase {
  const char* preset;
  int sampleRate;             // 0: no audio
  const char* bframes = "0";  // B-frames between references
};
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.preset << " with " << c.bframes << " B-frames"; }

// One camera channel as stream control wires it: source, the two decoders by class
// id on the channel's memory manager, and a capture element behind each decoder.
struct Chain {
  static constexpr uint16_t kChannel = 3;
  IMirel* mirel = NewMirel();
  IMediaFilter* source = nullptr;
  IRTSPManager* rtsp = nullptr;
  IMediaDecoder* videoObj = nullptr;
  IMediaDecoder* audioObj = nullptr;
  IMediaFilter* video = nullptr;
  IMediaFilter* audio = nullptr;
  IVideoDecoderSettings* settings = nullptr;
  CaptureElement* vcap = new CaptureElement();
  CaptureElement* acap = new CaptureElement();
  CRecordingElement* dump;  // the compressed video as the source sends it
  uint32_t cookies[5] = {};

  explicit Chain(const std::string& dumpPath)
      : dump(com::MakeObject<CRecordingElement>("dump", nullptr, dumpPath).Detach()) {
    source = Create<IMediaFilter>(CLSID_RillwayLive555, IID_IMediaFilter);
    videoObj = Create<IMediaDecoder>(CLSID_VideoDecoder, IID_IMediaDecoder);
    audioObj = Create<IMediaDecoder>(CLSID_AudioDecoder, IID_IMediaDecoder);
    if (!source || !videoObj || !audioObj) return;
    rtsp = Query<IRTSPManager>(source, IID_IRTSPManager);
    video = Query<IMediaFilter>(videoObj, IID_IMediaFilter);
    audio = Query<IMediaFilter>(audioObj, IID_IMediaFilter);
    settings = Query<IVideoDecoderSettings>(videoObj, IID_IVideoDecoderSettings);
    EXPECT_EQ(source->Initialize(mirel), S_OK);
    EXPECT_EQ(video->Initialize(mirel), S_OK);
    EXPECT_EQ(audio->Initialize(mirel), S_OK);
    EXPECT_EQ(video->ConnectTo(kChannel, st_video, vcap, &cookies[0]), S_OK);
    EXPECT_EQ(audio->ConnectTo(kChannel, st_audio, acap, &cookies[1]), S_OK);
    EXPECT_EQ(source->ConnectTo(kChannel, st_video, video, &cookies[2]), S_OK);
    EXPECT_EQ(source->ConnectTo(kChannel, st_audio, audio, &cookies[3]), S_OK);
    EXPECT_EQ(source->ConnectTo(kChannel, st_video, dump, &cookies[4]), S_OK);
  }
  bool ok() const { return source && rtsp && video && audio && settings; }
  // Ends the dump, so its file is complete.
  void CloseDump() {
    if (!dump) return;
    if (source) source->Disconnect(cookies[4]);
    dump->Release();
    dump = nullptr;
  }
  HRESULT Open(const std::string& url) {
    std::u16string w = text::Utf8ToUtf16(url);
    BSTR b = SysAllocString(w.c_str());
    // Interleaved TCP: a loaded machine loses no packets on the way.
    HRESULT hr = rtsp->OpenChannel(kChannel, b, UsingTCP, FALSE, 15, FALSE);
    SysFreeString(b);
    return hr;
  }
  ~Chain() {
    CloseDump();
    if (source) {
      for (int i = 2; i < 4; ++i) source->Disconnect(cookies[i]);
    }
    if (video) video->Disconnect(cookies[0]);
    if (audio) audio->Disconnect(cookies[1]);
    for (IUnknown* u : std::initializer_list<IUnknown*>{settings, video, audio, videoObj, audioObj, rtsp, source})
      if (u) u->Release();
    vcap->Release();
    acap->Release();
    mirel->Release();
  }
};

class PeerChain : public ComScope, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerChain, DecodedPicturesAndSoundArriveFromTheCamera) {
  const PeerCase c = GetParam();
  const int w = 352, h = 288, frames = 100;
  TempDir tmp;
  const std::string dumpPath = (tmp.path / "video.es").string();
  rtsptest::Peer peer({"--preset", c.preset, "--width", std::to_string(w), "--height", std::to_string(h), "--frames",
                       std::to_string(frames), "--bframes", c.bframes});
  ASSERT_TRUE(peer.ready());
  Chain ch(dumpPath);
  ASSERT_TRUE(ch.ok());
  const int64_t openedMs = WallMs();
  ASSERT_EQ(ch.Open(peer.url()), S_OK);

  // Every frame of the finite stream, or what arrived when no more come.
  size_t seen = 0;
  for (int quiet = 0, i = 0; i < 600 && quiet < 30 && seen < size_t(frames); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = ch.vcap->Count(mdt_write_payload);
    quiet = now == seen && now > 0 ? quiet + 1 : 0;
    seen = now;
  }
  // The renderer asking for a new device brings exactly one new set-up.
  const size_t setupsBefore = ch.vcap->Count(mdt_setup);
  EXPECT_EQ(ch.video->RequestData(Chain::kChannel, kRequestRecreate), S_OK);
  for (int i = 0; i < 100 && ch.vcap->Count(mdt_setup) == setupsBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ch.vcap->Count(mdt_setup), setupsBefore + 1);

  // Video: start (live play mode), then the I420 set-up, then pictures of the camera's size.
  auto ev = ch.vcap->Events();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, mdt_start);
  EXPECT_EQ(PlayModeOf(ev[0].record.start.pUserData), pm_live);
  ASSERT_EQ(ev[1].kind, mdt_setup);
  const size_t picture = size_t(w) * h * 3 / 2;
  int64_t last = -1;
  std::vector<std::vector<uint8_t>> pictures;
  for (auto& e : ev) {
    if (e.kind == mdt_setup) {
      ExpectPictureSetup(e, w, h);
      // The renderer's clock starts at the session's first time, in µs of the wall clock.
      EXPECT_NEAR(double(AsRenderSetup(e.record).nInitStreamTime) / 1e6, double(openedMs) / 1e3, 15.0);
    } else if (e.kind == mdt_write_payload) {
      const int64_t pts = static_cast<int64_t>(e.record.write_payload.nPTS);
      EXPECT_GT(pts, last) << "times only increase";
      last = pts;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(e.record.write_payload.pUserData), uintptr_t(w) << 16 | h);
      ASSERT_EQ(e.bytes.size(), picture);
      pictures.push_back(e.bytes);
    }
  }
  EXPECT_NEAR(double(last) / 1e6, double(WallMs()) / 1e3, 15.0) << "µs of the wall clock";
  if (pictures.size() > 1) {
    // 25 frames a second: the pictures span about 40 ms each.
    const int64_t first = static_cast<int64_t>(ev[2].record.write_payload.nPTS);
    EXPECT_NEAR(double(last - first) / 1e6, (pictures.size() - 1) * 0.04, 0.5);
  }

  // The pictures match FFmpeg's own decode of the same compressed stream.
  ch.CloseDump();
  const std::string ref = (tmp.path / "ref.yuv").string();
  const bool jpeg = std::string(c.preset) == "mjpeg";
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  const bool hevc = std::string(c.preset).rfind("h265", 0) == 0;
  if (jpeg) args.insert(args.end(), {"-f", "mjpeg"});
  else args.insert(args.end(), {"-f", hevc ? "hevc" : "h264"});
  args.insert(args.end(), {"-i", dumpPath, "-f", "rawvideo", "-pix_fmt", jpeg ? "yuvj420p" : "yuv420p", ref});
  ASSERT_EQ(RunProgram(args), 0);
  std::ifstream in(ref, std::ios::binary);
  std::vector<uint8_t> refBytes((std::istreambuf_iterator<char>(in)), {});
  const size_t refCount = refBytes.size() / picture;
  // Every picture the source handed over comes out decoded, but for the stream's last ones: the
  // parser keeps a picture until the next begins, the decoder holds as many as B-frames may be shown
  // before a picture sent ahead, and the flush that follows the camera's BYE discards what is still
  // queued. How many of the camera's frames reach the source is the transport's matter; a loaded
  // machine loses a few before the session plays.
  EXPECT_GE(pictures.size() + 3 + std::atoi(c.bframes), refCount)
      << pictures.size() << " pictures of the " << refCount << " the source delivered";
  EXPECT_GE(pictures.size() * 100, size_t(frames) * 80) << pictures.size() << " pictures of " << frames << " frames";
  // Pictures come in the camera's order, and any of them may be among those lost: each is matched with
  // the best reference picture at or after the previous one's match, no further ahead than the number
  // lost allows (a fixed window around its own index would fail once more than a few went missing).
  double worst = 99;
  size_t worstAt = 0, from = 0;
  const size_t lost = refCount > pictures.size() ? refCount - pictures.size() : 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    double best = 0;
    size_t bestAt = from;
    for (size_t j = from; j < std::min(refCount, from + lost + 4); ++j) {
      const double q = Psnr(pictures[i].data(), refBytes.data() + j * picture, picture);
      if (q > best) best = q, bestAt = j;
    }
    if (best < worst) worst = best, worstAt = i;
    from = bestAt;
  }
  EXPECT_GE(worst, 35.0) << "picture " << worstAt << " of " << pictures.size() << ", " << refCount << " references";

  // Audio: a set-up with the stream's rate, then 16-bit PCM of the camera's tone (a
  // half-scale sine) in increasing µs times.
  auto aev = ch.acap->Events();
  ASSERT_GE(aev.size(), 2u);
  EXPECT_EQ(aev[0].kind, mdt_start);
  ASSERT_EQ(aev[1].kind, mdt_setup);
  if (!c.sampleRate) {
    EXPECT_EQ(AsRenderSetup(aev[1].record).nNoAudioStream, 1);
    EXPECT_EQ(ch.acap->Count(mdt_write_payload), 0u);
    return;
  }
  ASSERT_EQ(aev[1].bytes.size(), sizeof(audio_format_block));
  audio_format_block fb;
  std::memcpy(&fb, aev[1].bytes.data(), sizeof fb);
  EXPECT_EQ(fb.samplesPerSecond, c.sampleRate);
  EXPECT_EQ(fb.channels, 1);
  EXPECT_EQ(AsRenderSetup(aev[1].record).nNoAudioStream, 0);
  int64_t alast = -1;
  size_t samples = 0;
  int peak = 0;
  for (auto& e : aev) {
    if (e.kind != mdt_write_payload) continue;
    const int64_t pts = static_cast<int64_t>(e.record.write_payload.nPTS);
    EXPECT_GT(pts, alast);
    alast = pts;
    ASSERT_EQ(e.bytes.size() % 2, 0u);
    peak = std::max(peak, PeakOf(e.bytes.data(), e.bytes.size()));
    samples += e.bytes.size() / 2;
  }
  // Nearly the stream's four seconds of sound, and nothing louder than the tone.
  EXPECT_GE(double(samples), 0.9 * c.sampleRate * frames / 25.0);
  EXPECT_GT(peak, 12000);
  EXPECT_LT(peak, 20000);
  EXPECT_NEAR(double(alast) / 1e6, double(last) / 1e6, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Presets, PeerChain,
                         ::testing::Values(PeerCase{"h264-pcmu", 8000}, PeerCase{"h264-aac", 16000},
                                           PeerCase{"mjpeg", 0}, PeerCase{"h264-pcmu", 8000, "2"},
                                           PeerCase{"h265-pcmu", 8000}),
                         [](const auto& info) {
                           std::string n = info.param.preset;
                           std::replace(n.begin(), n.end(), '-', '_');
                           if (std::string(info.param.bframes) != "0") n += "_bframes";
                           return n;
                         });

// ---------------------------------------------------------------- cameras that cut pictures into slices

struct SlicedCase {
  const char* name;
  std::vector<std::string> peer;
};
// The case as ctest names it (GoogleTest prints a parameter it cannot print as raw bytes).
void PrintTo(const SlicedCase& c, std::ostream* os) { *os << c.name; }
class SlicedCamera : public ComScope, public ::testing::WithParamInterface<SlicedCase> {};

// A camera that cuts its pictures into four slices and repeats SPS and PPS before each (the peer's
// clock preset: every picture a key frame; and a camera that cuts its key frames only): the decoder
// gives one picture per picture sent, at the camera's rate, each exactly the picture FFmpeg decodes
// from the same bytes (so none lacks a slice).
TEST_P(SlicedCamera, EachPictureComesOutOnceAndWhole) {
  const int w = 320, h = 240, fps = 30, seconds = 3;
  TempDir tmp;
  const std::string dumpPath = (tmp.path / "video.h264").string();
  std::vector<std::string> args = GetParam().peer;
  args.insert(args.end(), {"--width", std::to_string(w), "--height", std::to_string(h), "--fps", std::to_string(fps)});
  rtsptest::Peer peer(args);
  ASSERT_TRUE(peer.ready());
  Chain ch(dumpPath);
  ASSERT_TRUE(ch.ok());
  ASSERT_EQ(ch.Open(peer.url()), S_OK);
  for (int i = 0; i < 600 && ch.vcap->Count(mdt_write_payload) < size_t(seconds * fps); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ch.CloseDump();

  const size_t picture = size_t(w) * h * 3 / 2;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<int64_t> times;
  for (auto& e : ch.vcap->Events()) {
    if (e.kind != mdt_write_payload) continue;
    ASSERT_EQ(e.bytes.size(), picture);
    pictures.push_back(e.bytes);
    times.push_back(static_cast<int64_t>(e.record.write_payload.nPTS));
  }
  ASSERT_GE(pictures.size(), size_t(seconds * fps));
  // One picture a frame interval, each at a time of its own.
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_NEAR(double(times[i] - times[i - 1]), 1e6 / fps, 5000.0) << "picture " << i;

  // FFmpeg's pictures from the bytes the source handed over.
  const std::string whole = (tmp.path / "whole.h264").string();
  WriteBytes(whole, WithoutRepeatsInsidePictures(ReadBytes(dumpPath)));
  const std::string ref = (tmp.path / "ref.yuv").string();
  ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "h264", "-i", whole, "-f",
                        "rawvideo", "-pix_fmt", "yuv420p", ref}),
            0);
  const std::vector<uint8_t> refBytes = ReadBytes(ref);
  const size_t refCount = refBytes.size() / picture;
  // The dump ended when the decoder had its pictures; the decoder may have had a few more since.
  ASSERT_GE(refCount + 3, size_t(seconds * fps));
  const size_t n = std::min(refCount, pictures.size());
  size_t differ = 0, firstDiffering = n;
  for (size_t i = 0; i < n; ++i) {
    if (std::memcmp(pictures[i].data(), refBytes.data() + i * picture, picture) == 0) continue;
    ++differ;
    firstDiffering = std::min(firstDiffering, i);
  }
  EXPECT_EQ(differ, 0u) << "first at picture " << firstDiffering << " of " << n;
}

INSTANTIATE_TEST_SUITE_P(Presets, SlicedCamera,
                         ::testing::Values(SlicedCase{"clock", {"--preset", "h264-clock"}},
                                           SlicedCase{"key_frames", {"--preset", "h264", "--slices", "4"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- RTSP peer -> source -> recorder

// Recording a camera as a live recorder control does: recorder and archive by class id,
// the RTSP source connected to the recorder for video and audio.
class PeerRecording : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tk->Release();
    tk = Create<IStreamToolkit>(CLSID_StreamToolkit, IID_IStreamToolkit);
    ASSERT_NE(tk, nullptr);
  }
  void TearDown() override {
    Stop();
    ArchiveTest::TearDown();
    CoUninitialize();
  }

  // The source connected to the recorder for video and audio (and to `alsoVideo` for video, as a
  // live view beside it) and opened on the camera.
  void Record(const rtsptest::Peer& peer, eConnectionType transport, IMediaFilter* alsoVideo = nullptr) {
    source = Create<IMediaFilter>(CLSID_RillwayLive555, IID_IMediaFilter);
    recorder = Create<IRecorder>(CLSID_Recorder, IID_IRecorder);
    ASSERT_TRUE(source && recorder);
    rtsp = Query<IRTSPManager>(source, IID_IRTSPManager);
    sink = Query<IMediaFilter>(recorder, IID_IMediaFilter);
    ASSERT_TRUE(rtsp && sink);
    EXPECT_EQ(recorder->SetMaxRecSize(0), S_OK);
    EXPECT_EQ(sink->Initialize(mirel), S_OK);
    EXPECT_EQ(recorder->StartRecording(tk, rsScheduled), S_OK);
    EXPECT_EQ(source->Initialize(mirel), S_OK);
    if (alsoVideo) {
      EXPECT_EQ(source->ConnectTo(4, st_video, alsoVideo, &cookies[1]), S_OK);
    }
    EXPECT_EQ(source->ConnectTo(4, static_cast<stream_type_t>(st_video | st_audio), sink, &cookies[0]), S_OK);
    std::u16string url = text::Utf8ToUtf16(peer.url());
    BSTR b = SysAllocString(url.c_str());
    EXPECT_EQ(rtsp->OpenChannel(4, b, transport, FALSE, 15, FALSE), S_OK);
    SysFreeString(b);
  }
  // Waits up to `seconds` for the camera's BYE to finish the recording's one clip.
  void WaitForTheClip(int seconds) {
    // The groups are read once a try: a read while the recorder holds the index finds none, so a
    // second read can come back empty after the first found one.
    auto found = [&] {
      const auto groups = Groups();
      return !groups.empty() && !Clips(groups[0]).empty();
    };
    for (int i = 0; i < seconds * 10 && !found(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  void Stop() {
    if (source) {
      source->Disconnect(cookies[0]);
      if (cookies[1] != kNone) source->Disconnect(cookies[1]);
    }
    for (IUnknown* u : std::initializer_list<IUnknown*>{sink, recorder, rtsp, source})
      if (u) u->Release();
    sink = nullptr;
    recorder = nullptr;
    rtsp = nullptr;
    source = nullptr;
  }

  static constexpr uint32_t kNone = 0xFFFFFFFF;
  IMediaFilter* source = nullptr;
  IRecorder* recorder = nullptr;
  IRTSPManager* rtsp = nullptr;
  IMediaFilter* sink = nullptr;
  uint32_t cookies[2] = {0, kNone};
};

TEST_F(PeerRecording, CameraRecordingMakesConsecutiveClipsNearTheWallClock) {
  ASSERT_EQ(Open(0, 1000000, 0), S_OK);  // one-second clips
  rtsptest::Peer peer({"--preset", "h264-pcmu", "--width", "320", "--height", "240", "--frames", "125"});
  ASSERT_TRUE(peer.ready());
  const int64_t wallStart = WallMs() * 1000;
  ASSERT_NO_FATAL_FAILURE(Record(peer, UsingTCP));
  // The five-second stream ends with the camera's BYE, which finishes the last clip.
  size_t clips = 0;
  for (int quiet = 0, i = 0; i < 300 && quiet < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto groups = Groups();
    const size_t now = groups.empty() ? 0 : Clips(groups[0]).size();
    quiet = now == clips && now >= 4 ? quiet + 1 : 0;
    clips = now;
  }
  Stop();
  const int64_t wallEnd = WallMs() * 1000;

  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  auto rows = Clips(groups[0]);
  ASSERT_GE(rows.size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("clip " + std::to_string(i));
    const ClipRow& c = rows[i];
    EXPECT_GE(c.creation, wallStart - 2000000);
    EXPECT_LE(c.end, wallEnd + 2000000);
    EXPECT_LT(c.creation, c.end);
    EXPECT_EQ(c.info, rsScheduled);
    if (i) {
      EXPECT_NEAR(double(c.creation - rows[i - 1].end), 0.0, 100000.0);
    }
    EXPECT_EQ(Codecs(ClipFile(c)), "h264 pcm_mulaw ");
  }
  // The camera's tone (half of full scale) is recorded without the source's padding.
  const int peak = SoundPeak(ClipFile(rows[0]));
  EXPECT_GT(peak, 12000);
  EXPECT_LT(peak, 20000);
}

// The times of a clip's pictures (its video packets), in milliseconds from its start.
std::set<int64_t> PictureTimes(const fs::path& clip) {
  std::set<int64_t> times;
  std::istringstream pts(RunCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts",
                                     "-of", "csv=p=0", clip.string()}));
  for (std::string line; std::getline(pts, line);)
    if (!line.empty()) times.insert(std::atoll(line.c_str()));
  return times;
}

// Pictures a file holds as FFmpeg decodes them, and what FFmpeg has to say about them.
int DecodedPictures(const fs::path& p) {
  return std::atoi(RunCapture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_frames", "-of", "csv=p=0", p.string()})
                       .c_str());
}
std::string DecodeErrors(const fs::path& p) {
  auto r = rtsptest::run({"ffmpeg", "-nostdin", "-v", "error", "-i", p.string(), "-f", "null", "-"}, 120);
  return r.err + r.out;
}

// A main-profile camera with B-frames recorded into one clip: the clip holds every picture the
// camera sent, and FFmpeg decodes it without a word.
TEST_F(PeerRecording, BFrameCameraRecordsEveryPicture) {
  const int frames = 100;
  ASSERT_EQ(Open(0, 60000000, 0), S_OK);
  rtsptest::Peer peer({"--preset", "h264-pcmu", "--bframes", "2", "--width", "320", "--height", "240", "--frames",
                       std::to_string(frames)});
  ASSERT_TRUE(peer.ready());
  ASSERT_NO_FATAL_FAILURE(Record(peer, UsingTCP));
  WaitForTheClip(30);  // a four-second stream
  Stop();

  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  auto rows = Clips(groups[0]);
  ASSERT_EQ(rows.size(), 1u);
  const fs::path clip = ClipFile(rows[0]);
  EXPECT_EQ(Codecs(clip), "h264 pcm_mulaw ");
  EXPECT_EQ(DecodedPictures(clip), frames);
  EXPECT_EQ(DecodeErrors(clip), "");

  // Its exports hold every picture too.
  bin_t* bins = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tk->LockRange(4, rows[0].creation, rows[0].end, &bins, &n), S_OK);
  const fs::path out = media.path / "export";
  for (int32_t fmt : {0, 1}) {
    const char* ext = fmt == 0 ? ".mp4" : ".avi";
    SCOPED_TRACE(ext);
    ASSERT_EQ(tk->ExportRange(4, bins, n, text::Utf8ToUtf16(out.string()).c_str(), fmt, rows[0].creation,
                              rows[0].end, nullptr),
              S_OK);
    fs::path written;
    for (auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ext) written = e.path();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(DecodedPictures(written), frames);
    EXPECT_EQ(DecodeErrors(written), "");
    // Four seconds at 25 pictures a second, its first pictures not crowded together.
    EXPECT_NEAR(std::atof(RunCapture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                      "csv=p=0", written.string()})
                              .c_str()),
                frames / 25.0, 0.2);
  }
  EXPECT_EQ(tk->UnlockRange(4, bins, n), S_OK);
}

// With 2% of the datagrams lost, the recording keeps every picture the live view receives: after
// each loss the reorder window hands over what it held in one burst (16 slices a picture here, as
// 4K cameras send), far more frames than a queue sized by a frame count holds.
TEST_F(PeerRecording, LossyNetworkRecordingKeepsWhatTheLiveViewReceives) {
  rtsptest::LossyLoopback net(20);
  if (!net.ok()) GTEST_SKIP() << net.why();
  const int frames = 250;
  ASSERT_EQ(Open(0, 60000000, 0), S_OK);
  rtsptest::Peer peer({"--preset", "h264-pcmu", "--slices", "16", "--width", "640", "--height", "480", "--frames",
                       std::to_string(frames)});
  ASSERT_TRUE(peer.ready());
  CRecordingElement* live = com::MakeObject<CRecordingElement>("live").Detach();
  ASSERT_NO_FATAL_FAILURE(Record(peer, UsingUDP, live));
  WaitForTheClip(40);  // a ten-second stream (should its BYE be lost, Stop finishes the clip)
  Stop();

  // The pictures the live view received (the times of the slices it was given) and the pictures in
  // the clip, both from the first key frame on, in milliseconds after it.
  std::set<int64_t> shown;
  for (auto& e : live->Events()) {
    if (e.mdtype != mdt_write_payload || e.bytes.size() < 5) continue;
    const int nal = e.bytes[4] & 0x1F;
    if (nal == 1 || nal == 5) shown.insert(int64_t(e.pts));
  }
  live->Release();
  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  auto rows = Clips(groups[0]);
  ASSERT_EQ(rows.size(), 1u);
  const std::set<int64_t> recorded = PictureTimes(ClipFile(rows[0]));
  ASSERT_FALSE(shown.empty());
  ASSERT_FALSE(recorded.empty());
  const int64_t first = *shown.begin();
  size_t missing = 0;
  for (int64_t t : shown) missing += t - first <= *recorded.rbegin() && !recorded.count(t - first);
  std::printf("frames sent %d, received live %zu, in the clip %zu, missing from the clip %zu\n", frames,
              shown.size(), recorded.size(), missing);
  EXPECT_GE(shown.size(), size_t(frames) * 8 / 10);
  EXPECT_EQ(missing, 0u) << "pictures the live view received are missing from the recording";
  // The camera's BYE ends the subscribers' queues as it finds them: the last few pictures may go.
  EXPECT_GE(*recorded.rbegin(), *shown.rbegin() - first - 500);
}

// The recorder behind a writer that stops taking data for a while, as a disk that stalls does: its
// delivery thread is held in the call.
class PausedWriter final : public TestElement {
 public:
  explicit PausedWriter(IMediaFilter* next) : next_(next) { next_->AddRef(); }
  void Pause(bool paused) {
    {
      std::lock_guard<std::mutex> g(lock_);
      paused_ = paused;
    }
    resumed_.notify_all();
  }
  HRESULT Initialize(IMirel* m) override { return next_->Initialize(m); }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t ch, stream_type_t t, uint32_t c, IMediaFilter* src) override {
    return next_->SetSource(ch, t, c, src);
  }
  HRESULT UnsetSource() override { return next_->UnsetSource(); }
  HRESULT RequestData(uint32_t ch, uint64_t t) override { return next_->RequestData(ch, t); }
  HRESULT OnMediaEvent(stream_type_t st, media_data_type_t kind, media_data_t data) override {
    {
      std::unique_lock<std::mutex> l(lock_);
      resumed_.wait(l, [&] { return !paused_; });
    }
    return next_->OnMediaEvent(st, kind, data);
  }

 protected:
  ~PausedWriter() override { next_->Release(); }

 private:
  IMediaFilter* next_;
  std::mutex lock_;
  std::condition_variable resumed_;
  bool paused_ = false;
};

// A camera keeps sending while the recorder's writer is stalled for longer than its queue holds: the
// recorder loses whole groups of pictures, never the end of one it began, and says how many in the
// clip's index; the pictures in the clip and those counted lost make up every picture that arrived.
struct StallCase {
  const char* preset;
  bool hevc;
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.preset; }
class StalledRecorder : public PeerRecording, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledRecorder, DropsWholeGroupsAndCountsThem) {
  const StallCase c = GetParam();
  const int frames = 25 * 16;  // one key picture a second
  ASSERT_EQ(Open(0, 60000000, 0), S_OK);
  rtsptest::Peer peer({"--preset", c.preset, "--width", "320", "--height", "240", "--frames", std::to_string(frames)});
  ASSERT_TRUE(peer.ready());
  source = Create<IMediaFilter>(CLSID_RillwayLive555, IID_IMediaFilter);
  recorder = Create<IRecorder>(CLSID_Recorder, IID_IRecorder);
  ASSERT_TRUE(source && recorder);
  rtsp = Query<IRTSPManager>(source, IID_IRTSPManager);
  sink = Query<IMediaFilter>(recorder, IID_IMediaFilter);
  ASSERT_TRUE(rtsp && sink);
  PausedWriter* writer = new PausedWriter(sink);
  CRecordingElement* live = com::MakeObject<CRecordingElement>("live").Detach();
  EXPECT_EQ(writer->Initialize(mirel), S_OK);
  EXPECT_EQ(recorder->StartRecording(tk, rsScheduled), S_OK);
  EXPECT_EQ(source->Initialize(mirel), S_OK);
  EXPECT_EQ(source->ConnectTo(4, st_video, live, &cookies[1]), S_OK);
  EXPECT_EQ(source->ConnectTo(4, static_cast<stream_type_t>(st_video | st_audio), writer, &cookies[0]), S_OK);
  const std::u16string url = text::Utf8ToUtf16(peer.url());
  BSTR b = SysAllocString(url.c_str());
  EXPECT_EQ(rtsp->OpenChannel(4, b, UsingTCP, FALSE, 15, FALSE), S_OK);
  SysFreeString(b);

  // A picture's slices, by the codec's NAL unit types, and whether it is a key picture.
  auto slice = [&](const RecordedEvent& e, bool* key) {
    if (e.mdtype != mdt_write_payload || e.bytes.size() < 6) return false;
    const int nal = c.hevc ? (e.bytes[4] >> 1) & 0x3F : e.bytes[4] & 0x1F;
    *key = c.hevc ? nal >= 16 && nal <= 21 : nal == 5;
    return c.hevc ? nal < 32 : nal >= 1 && nal <= 5;
  };
  auto pictures = [&] {
    std::set<int64_t> t;
    bool key = false;
    for (auto& e : live->Events())
      if (slice(e, &key)) t.insert(int64_t(e.pts));
    return t;
  };
  // Three seconds recorded, then the writer stalls for seven: more than the four seconds of the
  // stream the recorder's queue holds, less than the eight it holds while a group's end drains.
  for (int i = 0; i < 300 && pictures().size() < 75; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  writer->Pause(true);
  std::this_thread::sleep_for(std::chrono::seconds(7));
  writer->Pause(false);
  WaitForTheClip(60);  // the stream's BYE ends the clip
  Stop();
  writer->Release();

  std::map<int64_t, bool> arrived;  // the pictures the live view received, key or not
  for (auto& e : live->Events()) {
    bool key = false;
    if (slice(e, &key)) arrived[int64_t(e.pts)] = arrived[int64_t(e.pts)] || key;
  }
  live->Release();
  cookies[1] = kNone;
  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  auto rows = Clips(groups[0]);
  ASSERT_EQ(rows.size(), 1u);
  const std::set<int64_t> recorded = PictureTimes(ClipFile(rows[0]));
  const auto counted = Sql("SELECT pictures FROM clipsdropped" + groups[0] + " WHERE cid = " +
                           std::to_string(rows[0].id) + ";");
  ASSERT_EQ(counted.size(), 1u) << "the clip's index does not count the pictures it lost";
  const int64_t dropped = std::atoll(counted[0].c_str());
  ASSERT_FALSE(arrived.empty());
  ASSERT_FALSE(recorded.empty());

  // Both from the first key picture on, in milliseconds after it; the gaps are runs of arrived
  // pictures the clip lacks.
  const int64_t first = arrived.begin()->first;
  size_t missing = 0, gaps = 0;
  bool inGap = false;
  for (auto [t, key] : arrived) {
    if (t - first > *recorded.rbegin()) break;
    const bool lost = !recorded.count(t - first);
    if (lost && !inGap) {
      ++gaps;
      EXPECT_TRUE(key) << "a gap begins inside a group of pictures, at " << t - first << " ms";
    }
    if (!lost && inGap) {
      EXPECT_TRUE(key) << "the clip goes on inside a group of pictures, at " << t - first << " ms";
    }
    inGap = lost;
    missing += lost;
  }
  std::printf("%s: pictures arrived %zu, in the clip %zu, counted lost %lld, missing %zu in %zu gaps\n", c.preset,
              arrived.size(), recorded.size(), static_cast<long long>(dropped), missing, gaps);
  EXPECT_GE(gaps, 1u) << "the stall lost nothing: it was not longer than the queue";
  EXPECT_GE(missing, 25u);
  EXPECT_EQ(int64_t(missing), dropped) << "the index counts other than the pictures missing";
  // The camera's BYE ends the queues as it finds them: the last few pictures may go.
  EXPECT_GE(*recorded.rbegin(), arrived.rbegin()->first - first - 500);
}

INSTANTIATE_TEST_SUITE_P(Codecs, StalledRecorder,
                         ::testing::Values(StallCase{"h264-pcmu", false}, StallCase{"h265-pcmu", true}),
                         [](const auto& info) { return std::string(info.param.hevc ? "h265" : "h264"); });

// A camera that cuts its pictures into four slices, SPS and PPS repeated before each, recorded: the
// clip holds exactly the camera's bytes (every NAL unit as the source received it, none with the
// source's padding, one packet a picture) and exactly its pictures (the clip's framemd5 is the
// stream's), and so does its export.
TEST_F(PeerRecording, SlicedCameraClipHoldsExactlyTheCamerasBytes) {
  const int frames = 75;
  ASSERT_EQ(Open(0, 60000000, 0), S_OK);
  rtsptest::Peer peer({"--preset", "h264", "--slices", "4", "--width", "320", "--height", "240", "--frames",
                       std::to_string(frames)});
  ASSERT_TRUE(peer.ready());
  const std::string dump = (media.path / "source.h264").string();
  CRecordingElement* live = com::MakeObject<CRecordingElement>("live", nullptr, dump).Detach();
  ASSERT_NO_FATAL_FAILURE(Record(peer, UsingTCP, live));
  WaitForTheClip(30);  // a three-second stream
  Stop();
  live->CloseDump();
  live->Release();

  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  auto rows = Clips(groups[0]);
  ASSERT_EQ(rows.size(), 1u);
  const fs::path clip = ClipFile(rows[0]);
  const auto sourceBytes = ReadBytes(dump);
  const auto clipNals = ClipNalUnits(clip);
  const auto sourceNals = SplitAnnexB(sourceBytes.data(), sourceBytes.size());
  // From the clip's first slice on, the two hold the same NAL units; the clip's parameter sets before
  // it are those the camera sent before it.
  auto isSlice = [](const std::vector<uint8_t>& n) { return n.size() > 4 && (n[4] & 0x1F) >= 1 && (n[4] & 0x1F) <= 5; };
  const auto clipSlice = std::find_if(clipNals.begin(), clipNals.end(), isSlice);
  ASSERT_NE(clipSlice, clipNals.end());
  const auto sourceSlice = std::find(sourceNals.begin(), sourceNals.end(), *clipSlice);
  ASSERT_NE(sourceSlice, sourceNals.end()) << "the clip's first slice is not the camera's";
  const size_t before = size_t(clipSlice - clipNals.begin());
  ASSERT_GE(size_t(sourceSlice - sourceNals.begin()), before);
  const std::vector<std::vector<uint8_t>> camera(sourceSlice - long(before), sourceNals.end());
  size_t differ = 0, padded = 0;
  for (size_t i = 0; i < std::min(camera.size(), clipNals.size()); ++i) differ += camera[i] != clipNals[i];
  for (auto& n : clipNals) padded += n.back() == 0;
  EXPECT_EQ(differ, 0u) << "NAL units stored other than the camera sent them";
  EXPECT_EQ(padded, 0u) << "NAL units stored with the source's padding";
  EXPECT_EQ(clipNals.size(), camera.size());

  // The clip's pictures are the camera's, as FFmpeg decodes both.
  const std::string whole = (media.path / "whole.h264").string();
  WriteBytes(whole, WithoutRepeatsInsidePictures(sourceBytes));
  const auto source = FrameMd5(whole, {"-f", "h264"});
  const auto recorded = FrameMd5(clip.string());
  ASSERT_GE(recorded.size(), size_t(frames) * 9 / 10);
  const auto first = std::find(source.begin(), source.end(), recorded.front());
  ASSERT_NE(first, source.end());
  EXPECT_EQ(recorded, std::vector<std::string>(first, source.end()));
  EXPECT_EQ(DecodeErrors(clip), "");

  // And so are its export's.
  const fs::path mp4 = ExportWholeClip(4, rows[0], 0, media.path / "export");
  ASSERT_FALSE(mp4.empty());
  EXPECT_EQ(FrameMd5(mp4.string()), recorded);
}

// A camera whose session description names parameter sets of another stream (a smaller picture)
// and sends its own in-band, SPS first: the in-band ones win. The live view decodes the first group
// of pictures, and the recording holds every picture, at the camera's size.
TEST_F(PeerRecording, WrongParameterSetsInTheDescriptionCostNoPicture) {
  const int frames = 50;
  ASSERT_EQ(Open(0, 60000000, 0), S_OK);
  // x264 in a byte stream repeats SPS and PPS before every key frame; no delimiter goes first.
  rtsptest::Peer peer(
      {"--launch", "videotestsrc num-buffers=" + std::to_string(frames) +
                       " ! video/x-raw,width=320,height=240,framerate=25/1,format=I420 ! x264enc tune=zerolatency "
                       "speed-preset=ultrafast key-int-max=25 aud=false ! video/x-h264,stream-format=byte-stream,"
                       "profile=constrained-baseline ! rtph264pay name=pay0 pt=96 config-interval=0 "
                       "sprop-parameter-sets=\"Z0LAC9kChH5cBEAAAAMAQAAADIPFCpI=,aMuDyyA=\""});
  ASSERT_TRUE(peer.ready());
  IMediaDecoder* decoderObj = Create<IMediaDecoder>(CLSID_VideoDecoder, IID_IMediaDecoder);
  ASSERT_NE(decoderObj, nullptr);
  IMediaFilter* decoder = Query<IMediaFilter>(decoderObj, IID_IMediaFilter);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->Initialize(mirel), S_OK);
  CaptureElement* vcap = new CaptureElement();
  uint32_t vc = 0;
  EXPECT_EQ(decoder->ConnectTo(4, st_video, vcap, &vc), S_OK);
  ASSERT_NO_FATAL_FAILURE(Record(peer, UsingTCP, decoder));
  WaitForTheClip(30);
  Stop();
  size_t pictures = 0;
  for (auto& e : vcap->Events()) {
    if (e.kind == mdt_setup) ExpectPictureSetup(e, 320, 240);
    if (e.kind != mdt_write_payload) continue;
    ++pictures;
    EXPECT_EQ(e.bytes.size(), size_t(320 * 240 * 3 / 2));
  }
  // The camera's BYE flushes what the decoder still holds: its last pictures may go.
  EXPECT_GE(pictures + 3, size_t(frames)) << "pictures of the first group lost";
  decoder->Disconnect(vc);
  decoder->Release();
  decoderObj->Release();
  vcap->Release();

  auto groups = Groups();
  ASSERT_EQ(groups.size(), 1u);
  auto rows = Clips(groups[0]);
  ASSERT_EQ(rows.size(), 1u);
  const fs::path clip = ClipFile(rows[0]);
  EXPECT_EQ(RunCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                        "-of", "csv=p=0", clip.string()}),
            "320,240\n");
  EXPECT_EQ(DecodedPictures(clip), frames);
  EXPECT_EQ(DecodeErrors(clip), "");
}

}  // namespace
