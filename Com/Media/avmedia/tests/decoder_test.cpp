// Source -> decoders -> capture, against FFmpeg's own decode of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <map>

#include "Com/Media/avmedia/audio_decoder.h"
#include "Com/Media/avmedia/tests/test_elements.h"
#include "Com/Media/avmedia/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace fs = std::filesystem;

// Every buffer the decoders give FFmpeg passes here (the test is linked with --wrap for
// avcodec_send_packet and av_parser_parse2): FFmpeg may read AV_INPUT_BUFFER_PADDING_SIZE
// bytes past a buffer's end, and they must be there and zero. A buffer without them is
// counted (an AddressSanitizer build stops at the read instead). What a parser hands
// back lies in the parser's own buffer or in ours, and is not checked again.
namespace {
std::atomic<int> g_buffers{0}, g_unpadded{0};
thread_local const uint8_t* t_parserOutput = nullptr;

void CheckPadding(const uint8_t* data, int size) {
  if (!data || size <= 0) return;
  ++g_buffers;
  for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i)
    if (data[size + i] != 0) {
      ++g_unpadded;
      return;
    }
}
}  // namespace

extern "C" int __real_avcodec_send_packet(AVCodecContext* codec, const AVPacket* packet);
extern "C" int __wrap_avcodec_send_packet(AVCodecContext* codec, const AVPacket* packet) {
  if (packet && packet->data != t_parserOutput) CheckPadding(packet->data, packet->size);
  return __real_avcodec_send_packet(codec, packet);
}
extern "C" int __real_av_parser_parse2(AVCodecParserContext* parser, AVCodecContext* codec, uint8_t** out,
                                       int* outSize, const uint8_t* in, int inSize, int64_t pts, int64_t dts,
                                       int64_t pos);
extern "C" int __wrap_av_parser_parse2(AVCodecParserContext* parser, AVCodecContext* codec, uint8_t** out,
                                       int* outSize, const uint8_t* in, int inSize, int64_t pts, int64_t dts,
                                       int64_t pos) {
  CheckPadding(in, inSize);
  const int used = __real_av_parser_parse2(parser, codec, out, outSize, in, inSize, pts, dts, pos);
  t_parserOutput = *out;
  return used;
}

namespace {

struct Graph {
  IMirel* mirel = NewMirel();
  FileSource* source = new FileSource(mirel);
  IMediaFilter* video = nullptr;
  IMediaFilter* audio = nullptr;
  CaptureElement* vcap = new CaptureElement();
  CaptureElement* acap = new CaptureElement();
  uint32_t cookies[4] = {};

  Graph() {
    EXPECT_EQ(CreateVideoDecoder(nullptr, IID_IMediaFilter, reinterpret_cast<void**>(&video)), S_OK);
    EXPECT_EQ(CreateAudioDecoder(nullptr, IID_IMediaFilter, reinterpret_cast<void**>(&audio)), S_OK);
    EXPECT_EQ(video->Initialize(mirel), S_OK);
    EXPECT_EQ(audio->Initialize(mirel), S_OK);
    EXPECT_EQ(video->ConnectTo(1, st_video, vcap, &cookies[0]), S_OK);
    EXPECT_EQ(audio->ConnectTo(1, st_audio, acap, &cookies[1]), S_OK);
    EXPECT_EQ(source->ConnectTo(1, st_video, video, &cookies[2]), S_OK);
    EXPECT_EQ(source->ConnectTo(1, st_audio, audio, &cookies[3]), S_OK);
  }
  ~Graph() {
    source->Disconnect(cookies[2]);
    source->Disconnect(cookies[3]);
    video->Disconnect(cookies[0]);
    audio->Disconnect(cookies[1]);
    video->Release();
    audio->Release();
    source->Release();
    vcap->Release();
    acap->Release();
    mirel->Release();
  }
  // Waits until the video decoder has passed on `n` pictures or the time is up.
  void WaitFrames(size_t n, int seconds = 30) {
    for (int i = 0; i < seconds * 20 && vcap->Count(mdt_write_payload) < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

struct Case {
  const char* vcodec;
  const char* acodec;
  uint32_t aencoding;
};
// The case as ctest names it (GoogleTest prints a parameter it cannot print as raw bytes).
void PrintTo(const Case& c, std::ostream* os) { *os << c.vcodec << (*c.acodec ? " " : "") << c.acodec; }

class DecoderChain : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderChain, FramesArriveInOrderAndMatchFfmpeg) {
  const Case c = GetParam();
  TempDir tmp;
  const int fps = 25, w = 320, h = 240;
  std::string file = MakeTestFile(tmp.path, "in.mkv", c.vcodec, c.acodec, 4.0, w, h, fps);
  ASSERT_FALSE(file.empty());
  const std::string ref = (tmp.path / "ref.yuv").string();
  ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", file, "-map", "0:v", "-fps_mode", "passthrough", "-f",
                        "rawvideo", "-pix_fmt", std::string(c.vcodec) == "mjpeg" ? "yuvj420p" : "yuv420p", ref}),
            0);
  const size_t frameBytes = w * h * 3 / 2;
  std::ifstream refIn(ref, std::ios::binary);
  std::vector<uint8_t> refBytes((std::istreambuf_iterator<char>(refIn)), {});
  const size_t refFrames = refBytes.size() / frameBytes;
  ASSERT_GE(refFrames, 90u);

  Graph g;
  g_buffers = g_unpadded = 0;
  const int sent = g.source->Play(file, false);
  ASSERT_EQ(sent, static_cast<int>(refFrames));
  g.WaitFrames(refFrames * 95 / 100);
  g.source->StopAll();
  for (int i = 0; i < 100 && g.vcap->Count(mdt_stop) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

  auto ev = g.vcap->Events();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.front().kind, mdt_start);
  EXPECT_EQ(ev.back().kind, mdt_stop);
  EXPECT_EQ(ev.back().record.stop.nShutdown, 0);
  int64_t last = -1;
  size_t frames = 0;
  double worst = 99;
  bool setupSeen = false;
  for (auto& e : ev) {
    if (e.kind == mdt_setup) {
      setupSeen = true;
      ExpectPictureSetup(e, w, h);
    }
    if (e.kind != mdt_write_payload) continue;
    ASSERT_TRUE(setupSeen) << "a picture before its set-up";
    const int64_t pts = static_cast<int64_t>(e.record.write_payload.nPTS);
    EXPECT_GT(pts, last) << "times must only increase";
    last = pts;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e.record.write_payload.pUserData), uintptr_t(w) << 16 | h);
    ASSERT_EQ(e.bytes.size(), frameBytes);
    if (frames < refFrames) worst = std::min(worst, Psnr(e.bytes.data(), refBytes.data() + frames * frameBytes, frameBytes));
    ++frames;
  }
  EXPECT_GE(frames * 100, refFrames * 95) << frames << " of " << refFrames;
  EXPECT_GE(worst, 35.0);
  // Microseconds of wall-clock time: the millisecond stamps times 1000.
  EXPECT_NEAR(double(last) / 1e6, double(WallMs()) / 1e3, 30.0);

  // Audio: one set-up with the stream's rate, 16-bit PCM payloads in increasing µs times.
  auto aev = g.acap->Events();
  size_t setups = 0, pcm = 0;
  int64_t alast = -1;
  int peak = 0;
  for (auto& e : aev) {
    if (e.kind == mdt_setup && c.aencoding) {
      ++setups;
      ASSERT_EQ(e.bytes.size(), sizeof(audio_format_block));
      audio_format_block fb;
      std::memcpy(&fb, e.bytes.data(), sizeof fb);
      EXPECT_EQ(fb.samplesPerSecond, c.aencoding == kEncodingAac ? 16000 : 8000);
      EXPECT_EQ(fb.channels, 1);
      EXPECT_EQ(AsRenderSetup(e.record).nNoAudioStream, 0);
    } else if (e.kind == mdt_write_payload) {
      ++pcm;
      EXPECT_GT(static_cast<int64_t>(e.record.write_payload.nPTS), alast);
      alast = static_cast<int64_t>(e.record.write_payload.nPTS);
      EXPECT_EQ(e.bytes.size() % 2, 0u);
      peak = std::max(peak, PeakOf(e.bytes.data(), e.bytes.size()));
    }
  }
  EXPECT_GT(g_buffers.load(), 0);
  EXPECT_EQ(g_unpadded.load(), 0) << "buffers handed to FFmpeg without its padding";
  if (c.aencoding) {
    EXPECT_EQ(setups, 1u);
    EXPECT_GT(pcm, 10u);
    // The tone is an eighth of full scale; the source's padding must not sound.
    EXPECT_GT(peak, 2500);
    EXPECT_LT(peak, 6000);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecoderChain,
                         ::testing::Values(Case{"h264", "pcm_mulaw", kEncodingUlaw}, Case{"h264", "aac", kEncodingAac},
                                           Case{"mjpeg", "", 0}, Case{"mpeg4", "pcm_mulaw", kEncodingUlaw},
                                           Case{"h265", "pcm_mulaw", kEncodingUlaw}),
                         [](const auto& info) {
                           return std::string(info.param.vcodec) + "_" +
                                  (info.param.acodec[0] ? info.param.acodec : "noaudio");
                         });

TEST(VideoDecoder, RendererRequestForSetupBringsExactlyOneNewSetup) {
  TempDir tmp;
  std::string file = MakeTestFile(tmp.path, "in.mkv", "h264", "", 1.0);
  ASSERT_FALSE(file.empty());
  Graph g;
  g.source->Play(file, false);
  g.WaitFrames(20);
  const size_t before = g.vcap->Count(mdt_setup);
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(g.video->RequestData(0, kRequestRecreate), S_OK);
  for (int i = 0; i < 100 && g.vcap->Count(mdt_setup) == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(g.vcap->Count(mdt_setup), before + 1);
}

TEST(VideoDecoder, FullRendererGetsTheSamePictureAgain) {
  TempDir tmp;
  std::string file = MakeTestFile(tmp.path, "in.mkv", "mjpeg", "", 1.0);
  ASSERT_FALSE(file.empty());
  Graph g;
  g.vcap->refuseNext = 5;
  const int sent = g.source->Play(file, false);
  g.WaitFrames(sent);
  EXPECT_EQ(g.vcap->Count(mdt_write_payload), static_cast<size_t>(sent));
}

// A camera that cuts its pictures into slices sends many payloads a picture: the decoder queues
// as many of its pictures as of a camera that sends them whole before it asks the source to wait.
TEST(VideoDecoder, InputQueueCountsPicturesNotSlices) {
  TempDir tmp;
  const std::string file = (tmp.path / "sliced.mkv").string();
  ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-bf",
                        "0", "-x264-params", "slices=8", file}),
            0);
  Graph g;
  {
    std::lock_guard<std::mutex> l(g.vcap->lock);
    g.vcap->refuseNext = 1 << 30;  // a renderer that takes nothing: the decoder holds its first picture
  }
  int fullBefore = -1;
  g.source->beforeVideoFrame = [&](int i) {
    if (i != 30) return;
    fullBefore = g.source->QueueFullAnswers();
    std::lock_guard<std::mutex> l(g.vcap->lock);
    g.vcap->refuseNext = 0;
  };
  const int sent = g.source->Play(file, false);
  ASSERT_EQ(sent, 50);
  EXPECT_EQ(fullBefore, 0) << "the decoder asked the source to wait within 30 pictures of 8 slices";
  g.WaitFrames(sent);
  EXPECT_EQ(g.vcap->Count(mdt_write_payload), size_t(sent));
}

// A source the decoder told to wait is asked again as soon as the decoder has room: one that
// waits to be asked (the RTSP source, on a timer of a fifth of a second otherwise) would leave the
// live picture that much behind after every wait.
TEST(VideoDecoder, SourceToldToWaitIsAskedAgainOnceThereIsRoom) {
  TempDir tmp;
  const std::string file = MakeTestFile(tmp.path, "in.mkv", "h264", "", 3.0);
  Graph g;
  {
    std::lock_guard<std::mutex> l(g.vcap->lock);
    g.vcap->refuseNext = 1 << 30;  // a renderer that takes nothing until let go
  }
  int sent = 0;
  std::thread play([&] { sent = g.source->Play(file, false); });
  const auto told = [&] { return g.source->QueueFullAnswers() > 0; };
  for (int i = 0; i < 400 && !told(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(told()) << "the decoder never asked the source to wait";
  const int asked = g.source->Requests();  // a picture or two may have gone before the renderer held it
  {
    std::lock_guard<std::mutex> l(g.vcap->lock);
    g.vcap->refuseNext = 0;
  }
  for (int i = 0; i < 400 && g.source->Requests() == asked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(g.source->Requests(), asked) << "the waiting source was never asked again";
  play.join();
  g.WaitFrames(size_t(sent));
  EXPECT_EQ(g.vcap->Count(mdt_write_payload), size_t(sent));
}

TEST(AudioDecoder, NoAudioSessionPassesOnAsDeviceLessSetup) {
  TempDir tmp;
  std::string file = MakeTestFile(tmp.path, "in.mkv", "h264", "", 1.0);
  ASSERT_FALSE(file.empty());
  Graph g;
  g.source->Play(file, false);
  auto ev = g.acap->Events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind, mdt_start);
  EXPECT_EQ(ev[1].kind, mdt_setup);
  EXPECT_EQ(AsRenderSetup(ev[1].record).nNoAudioStream, 1);
  EXPECT_EQ(AsRenderSetup(ev[1].record).pData, nullptr);
  EXPECT_EQ(g.acap->Count(mdt_write_payload), 0u);
}

// A live stream's sound that its renderer says nobody hears is taken and not decoded: no packet
// reaches the codec. Heard again, the very next frame comes out as sound. A played-back stream
// decodes on while muted, as its sound times its pictures.
TEST(AudioDecoder, LiveSoundNobodyHearsIsNotDecodedAndTheNextFrameIsOnceHeard) {
  struct Case {
    const char* name;
    RenderPlayMode mode;
    bool decodedUnheard;
  } cases[] = {{"live", pm_live, false}, {"played back", pm_synced, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IMirel* mirel = NewMirel();
    IMediaFilter* decoder = nullptr;
    ASSERT_EQ(CreateAudioDecoder(nullptr, IID_IMediaFilter, reinterpret_cast<void**>(&decoder)), S_OK);
    auto* cap = new CaptureElement();
    uint32_t cookie = 0;
    ASSERT_EQ(decoder->Initialize(mirel), S_OK);
    ASSERT_EQ(decoder->ConnectTo(1, st_audio, cap, &cookie), S_OK);
    auto send = [&](media_data_type_t kind, const media_data_t& d) { return decoder->OnMediaEvent(st_audio, kind, d); };
    ASSERT_EQ(send(mdt_start, MakeStart(c.mode)), S_OK);
    media_data_t enc{};
    enc.setup.action = sa_set_encoding;
    enc.setup._u.encoding.nEncoding = kEncodingUlaw;
    ASSERT_EQ(send(mdt_setup, enc), S_OK);
    const audio_config_block cfg{1, 8000, 1, 8, 160, 160};
    MirelBlock cfgBlock(mirel, &cfg, sizeof cfg);
    media_data_t config{};
    config.setup.action = sa_set_config;
    config.setup._u.config.pData = cfgBlock.data();
    config.setup._u.config.nDataLength = cfgBlock.size();
    ASSERT_EQ(send(mdt_setup, config), S_OK);
    uint8_t ulaw[160];
    for (int i = 0; i < 160; ++i) ulaw[i] = static_cast<uint8_t>(0x10 + (i * 37) % 0x60);
    auto frame = [&](uint64_t ms) {
      MirelBlock b(mirel, ulaw, sizeof ulaw);
      return send(mdt_write_payload, MakePayload(ft_audio, ms, b.data(), b.size()));
    };

    decoder->RequestData(cookie, static_cast<uint64_t>(kRequestSoundUnheard));
    g_buffers = 0;
    for (uint64_t ms = 0; ms < 200; ms += 20) EXPECT_EQ(frame(ms), S_OK);
    const size_t unheard = cap->Count(mdt_write_payload);
    EXPECT_EQ(unheard, c.decodedUnheard ? 10u : 0u);
    EXPECT_EQ(g_buffers, c.decodedUnheard ? 10 : 0) << "packets given to the codec";

    decoder->RequestData(cookie, static_cast<uint64_t>(kRequestSoundHeard));
    EXPECT_EQ(frame(200), S_OK);
    auto ev = cap->Events();
    ASSERT_EQ(cap->Count(mdt_write_payload), unheard + 1);
    EXPECT_EQ(ev.back().kind, mdt_write_payload);
    EXPECT_EQ(ev.back().record.write_payload.nPTS, 200'000u);
    EXPECT_EQ(ev.back().bytes.size(), 320u);  // 160 samples of 16 bits

    send(mdt_stop, MakeStop(0));
    decoder->Disconnect(cookie);
    decoder->Release();
    cap->Release();
    cfgBlock = MirelBlock();
    mirel->Release();
  }
}

TEST(AudioDecoder, AdtsHeaderDescribesTheFrame) {
  const uint8_t raw[3] = {1, 2, 3};
  auto a = AddAdtsHeader(raw, 3, 16000, 1);
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[0], 0xFF);
  EXPECT_EQ(a[1], 0xF1);
  EXPECT_EQ((a[2] >> 6) & 3, 1);       // AAC-LC
  EXPECT_EQ((a[2] >> 2) & 0xF, 8);     // 16 kHz
  EXPECT_EQ(((a[3] & 3) << 11) | (a[4] << 3) | (a[5] >> 5), 10);
  EXPECT_EQ(a[7], 1);
}

struct WindowSize {
  uintptr_t handle;
  int32_t width, height;
};

// Plays `file` to a decoder with the windows attached and checks every picture against FFmpeg's
// own decode scaled to wantW x wantH in `refFormat`; returns the worst PSNR (0 when a check failed).
double WorstShrunkPsnr(const fs::path& dir, const std::string& file, const std::vector<WindowSize>& windows,
                       int wantW, int wantH, const char* refFormat) {
  const std::string ref = (dir / "ref.yuv").string();
  EXPECT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", file, "-vf",
                        "scale=" + std::to_string(wantW) + ":" + std::to_string(wantH) + ":flags=bilinear", "-f",
                        "rawvideo", "-pix_fmt", refFormat, ref}),
            0);
  std::ifstream refIn(ref, std::ios::binary);
  std::vector<uint8_t> refBytes((std::istreambuf_iterator<char>(refIn)), {});
  const size_t picture = size_t(wantW) * wantH * 3 / 2;

  Graph g;
  IVideoDecoderSettings* settings = nullptr;
  EXPECT_EQ(g.video->QueryInterface(IID_IVideoDecoderSettings, reinterpret_cast<void**>(&settings)), S_OK);
  if (!settings) return 0;
  for (const WindowSize& win : windows) {
    int32_t size[2] = {win.width, win.height};
    uintptr_t handle = win.handle;
    uint32_t mode = 0;
    int32_t accel = 0;
    EXPECT_EQ(settings->SetParameter(vpOutputSize, size), S_OK);
    EXPECT_EQ(settings->SetParameter(vpTargetWindow, &handle), S_OK);
    EXPECT_EQ(settings->SetParameter(vpHardwareAccel, &accel), S_OK);
    EXPECT_EQ(settings->SetParameter(vpFrameProcessingMode, &mode), S_OK);
  }
  settings->Release();
  // Every picture is marked complete by the source, so the last one comes out too.
  const int sent = g.source->Play(file, false);
  g.WaitFrames(sent);
  size_t frames = 0;
  double worst = 99;
  bool setupSeen = false;
  for (auto& e : g.vcap->Events()) {
    if (e.kind == mdt_setup) {
      ExpectPictureSetup(e, wantW, wantH);
      setupSeen = true;
    } else if (e.kind == mdt_write_payload) {
      EXPECT_TRUE(setupSeen);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(e.record.write_payload.pUserData),
                uintptr_t(wantW) << 16 | uintptr_t(wantH));
      if (e.bytes.size() != picture) return 0;
      if ((frames + 1) * picture <= refBytes.size())
        worst = std::min(worst, Psnr(e.bytes.data(), refBytes.data() + frames * picture, picture));
      ++frames;
    }
  }
  EXPECT_EQ(frames, static_cast<size_t>(sent));
  return frames == static_cast<size_t>(sent) ? worst : 0;
}

// The window sizes stream control gives when it attaches windows bound the pictures
// the decoder delivers: scaled down with their shape kept, never enlarged.
TEST(VideoDecoder, AttachedWindowSizesBoundThePictureSize) {
  TempDir tmp;
  const int w = 320, h = 240;
  std::string file = MakeTestFile(tmp.path, "in.mkv", "h264", "", 1.0, w, h);
  ASSERT_FALSE(file.empty());
  struct Case {
    const char* what;
    std::vector<WindowSize> windows;
    int wantW, wantH;
  } cases[] = {
      {"no size given", {}, w, h},
      {"a quarter-size tile", {{11, 160, 120}}, 160, 120},
      {"a square tile keeps the shape", {{11, 100, 100}}, 100, 74},
      {"a larger window does not enlarge", {{11, 1920, 1080}}, w, h},
      {"an empty rectangle keeps the decoded size", {{11, 0, 0}}, w, h},
      {"the largest of two windows", {{11, 160, 120}, {12, 240, 180}}, 240, 180},
      {"a window attached again with its new size", {{11, 240, 180}, {11, 80, 60}}, 80, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GE(WorstShrunkPsnr(tmp.path, file, c.windows, c.wantW, c.wantH, "yuv420p"), 30.0);
  }
}

// A tile's picture is shrunk from every layout a camera sends: 4:2:0 keeps its range (a JPEG
// camera's full range stays full), 4:2:2 and 4:4:4 become 4:2:0 of the usual range.
TEST(VideoDecoder, TilePicturesAreShrunkFromEveryLayout) {
  TempDir tmp;
  struct Case {
    const char* codec;
    const char* ref;
  } cases[] = {{"mjpeg", "yuvj420p"}, {"mjpeg422", "yuv420p"}, {"mjpeg444", "yuv420p"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string file = MakeTestFile(tmp.path, std::string(c.codec) + ".mkv", c.codec, "", 1.0, 320, 240);
    ASSERT_FALSE(file.empty());
    EXPECT_GE(WorstShrunkPsnr(tmp.path, file, {{11, 120, 90}}, 120, 90, c.ref), 30.0);
  }
}

// Pictures reach the renderer with the codec's own planes, not a copy: shown at their decoded
// size as those planes, and shrunk for a small tile with the decoded picture along (a snapshot is
// made of it), from every layout a camera sends: 4:2:0, and a JPEG camera's 4:2:0, 4:2:2 and 4:4:4,
// each along as 4:2:0 of its own range, as ffmpeg makes it. A renderer holds several of them in its
// queue while the decoder goes on: each must still hold its own picture when it is drawn, and every
// plane must go back once all are released.
TEST(VideoDecoder, PicturesHeldDownstreamKeepTheirPlanesWhileTheDecoderGoesOn) {
  TempDir tmp;
  const int w = 320, h = 240;
  const size_t picture = size_t(w) * h * 3 / 2, tile = size_t(160) * 120 * 3 / 2;
  struct Case {
    const char* what;
    const char* codec;
    const char* decodedAs;  // the 4:2:0 layout ffmpeg gives the reference in
    int tileW, tileH;       // 0: no window size given
    int32_t flag;
    size_t shownBytes;
  } cases[] = {
      {"shown at the decoded size", "h264", "yuv420p", 0, 0, kPayloadPicturePlanes, picture},  // B-frames: reordered
      {"shrunk for a small tile", "h264", "yuv420p", 160, 120, kPayloadWithFullPicture, tile},
      {"a JPEG camera's 4:2:0, shrunk", "mjpeg", "yuvj420p", 160, 120, kPayloadWithFullPicture, tile},
      {"a JPEG camera's 4:2:2, shrunk", "mjpeg422", "yuvj420p", 160, 120, kPayloadWithFullPicture, tile},
      {"a JPEG camera's 4:4:4, shrunk", "mjpeg444", "yuvj420p", 160, 120, kPayloadWithFullPicture, tile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = MakeTestFile(tmp.path, std::string(c.codec) + ".mkv", c.codec, "", 2.0, w, h);
    ASSERT_FALSE(file.empty());
    const std::string ref = (tmp.path / (std::string(c.codec) + ".yuv")).string();
    ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", file, "-map", "0:v", "-fps_mode",
                          "passthrough", "-f", "rawvideo", "-pix_fmt", c.decodedAs, ref}),
              0);
    std::ifstream refIn(ref, std::ios::binary);
    const std::vector<uint8_t> refBytes((std::istreambuf_iterator<char>(refIn)), {});
    Graph g;
    if (c.tileW) {
      IVideoDecoderSettings* settings = nullptr;
      ASSERT_EQ(g.video->QueryInterface(IID_IVideoDecoderSettings, reinterpret_cast<void**>(&settings)), S_OK);
      int32_t size[2] = {c.tileW, c.tileH};
      uintptr_t handle = 11;
      uint32_t mode = 0;
      int32_t accel = 0;
      EXPECT_EQ(settings->SetParameter(vpOutputSize, size), S_OK);
      EXPECT_EQ(settings->SetParameter(vpTargetWindow, &handle), S_OK);
      EXPECT_EQ(settings->SetParameter(vpHardwareAccel, &accel), S_OK);
      EXPECT_EQ(settings->SetParameter(vpFrameProcessingMode, &mode), S_OK);
      settings->Release();
    }
    g.vcap->holdPictures = g.mirel;
    const int sent = g.source->Play(file, false);
    g.WaitFrames(sent);
    // The stream ends and the codec with it: what is held must outlive both.
    g.source->StopAll();
    for (int i = 0; i < 100 && g.vcap->Count(mdt_stop) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto* manager = static_cast<CMirel*>(g.mirel);
    std::vector<media_data_t> held;
    {
      std::lock_guard<std::mutex> lock(g.vcap->lock);
      held = g.vcap->held;
    }
    ASSERT_EQ(held.size(), static_cast<size_t>(sent));
    double worst = 99;
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_TRUE(held[i].write_payload.flags & c.flag) << i;
      EXPECT_EQ(PackedPicture(held[i]).size(), c.shownBytes) << i;
      const std::vector<uint8_t> bytes = DecodedPicture(held[i]);
      ASSERT_EQ(bytes.size(), picture) << i;
      ASSERT_LE((i + 1) * picture, refBytes.size());
      worst = std::min(worst, Psnr(bytes.data(), refBytes.data() + i * picture, picture));
    }
    EXPECT_GE(worst, 35.0) << "a held picture is not the one decoded (a later one overwrote it?)";
    const size_t before = manager->LiveBlocks();
    g.vcap->ReleaseHeld();
    EXPECT_EQ(manager->LiveBlocks(), before - held.size());
  }
}

// A renderer that re-creates its device (its window changed size) gets the decoded size
// again, announced by a set-up before the first such picture.
TEST(VideoDecoder, RendererRecreatingItsDeviceBringsBackTheDecodedSize) {
  TempDir tmp;
  std::string file = MakeTestFile(tmp.path, "in.mkv", "h264", "", 1.0, 320, 240);
  ASSERT_FALSE(file.empty());
  Graph g;
  IVideoDecoderSettings* settings = nullptr;
  ASSERT_EQ(g.video->QueryInterface(IID_IVideoDecoderSettings, reinterpret_cast<void**>(&settings)), S_OK);
  int32_t size[2] = {160, 120};
  uintptr_t window = 7;
  settings->SetParameter(vpOutputSize, size);
  settings->SetParameter(vpTargetWindow, &window);
  settings->Release();
  const int sent = g.source->Play(file, false);  // each picture is marked complete: none is held back
  g.WaitFrames(sent);
  ASSERT_EQ(g.vcap->Count(mdt_write_payload), static_cast<size_t>(sent));
  EXPECT_EQ(g.video->RequestData(0, kRequestRecreate), S_OK);
  for (int i = 0; i < 100 && g.vcap->Count(mdt_setup) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  g.source->Play(file, false);
  g.WaitFrames(2 * sent);
  // What the renderer sees, one entry per run: a set-up's size (marked) or pictures of one size.
  const uintptr_t small = 160u << 16 | 120u, full = 320u << 16 | 240u, setup = uintptr_t(1) << 40;
  std::vector<uintptr_t> runs;
  for (auto& e : g.vcap->Events()) {
    uintptr_t v;
    if (e.kind == mdt_setup) {
      video_setup_block vb;
      ASSERT_EQ(e.bytes.size(), sizeof vb);
      std::memcpy(&vb, e.bytes.data(), sizeof vb);
      v = setup | uintptr_t(vb.width) << 16 | uintptr_t(vb.height);
    } else if (e.kind == mdt_write_payload) {
      v = reinterpret_cast<uintptr_t>(e.record.write_payload.pUserData);
    } else {
      continue;
    }
    if (runs.empty() || runs.back() != v) runs.push_back(v);
  }
  // The re-sent set-up still describes the pictures sent so far; the next session's come at full size.
  const std::vector<uintptr_t> want = {setup | small, small, setup | small, setup | full, full};
  EXPECT_EQ(runs, want);
  EXPECT_EQ(g.vcap->Count(mdt_write_payload), 2u * sent);
}


// Holds the decoder it feeds from and lets it go inside a delivery, so the last
// reference goes on the decoder's own thread (as a renderer released while the
// decoder delivers into it does).
class HoldingElement final : public com::Object<HoldingElement, IMediaFilter> {
 public:
  void Hold(IMediaFilter* decoder) { held_ = ComPtr<IMediaFilter>(decoder); }
  void LetGo() {
    std::lock_guard<std::mutex> g(lock_);
    letGo_ = true;
    cv_.notify_all();
  }
  bool WaitUnset(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_for(g, bound, [this] { return unset_; });
  }

  HRESULT Initialize(IMirel*) override { return S_OK; }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return S_OK; }
  HRESULT UnsetSource() override {
    std::lock_guard<std::mutex> g(lock_);
    unset_ = true;
    cv_.notify_all();
    return S_OK;
  }
  HRESULT RequestData(uint32_t, uint64_t) override { return E_NOTIMPL; }
  HRESULT OnMediaEvent(stream_type_t, media_data_type_t kind, media_data_t) override {
    if (kind != mdt_start) return S_OK;
    {
      std::unique_lock<std::mutex> g(lock_);
      cv_.wait_for(g, std::chrono::seconds(10), [this] { return letGo_; });
    }
    held_.reset();  // the decoder's last reference, on its worker
    return S_OK;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool letGo_ = false, unset_ = false;
  ComPtr<IMediaFilter> held_;
};

TEST(VideoDecoder, LastReferenceGoingOnItsOwnThreadEndsTheDecoder) {
  IMirel* mirel = NewMirel();
  ComPtr<HoldingElement> holder = com::MakeObject<HoldingElement>();
  IMediaFilter* decoder = nullptr;
  ASSERT_EQ(CreateVideoDecoder(nullptr, IID_IMediaFilter, reinterpret_cast<void**>(&decoder)), S_OK);
  ASSERT_EQ(decoder->Initialize(mirel), S_OK);
  uint32_t cookie = 0;
  ASSERT_EQ(decoder->ConnectTo(1, st_video, holder.get(), &cookie), S_OK);
  holder->Hold(decoder);
  ASSERT_EQ(decoder->OnMediaEvent(st_video, mdt_start, MakeStart(pm_live)), S_OK);
  decoder->Release();
  holder->LetGo();
  // Ending, the decoder lets its downstream element go.
  EXPECT_TRUE(holder->WaitUnset(std::chrono::seconds(10)));
  mirel->Release();
}

}  // namespace

// A live stream decodes only while its pictures are wanted. Switched on in the middle of a group of
// pictures, it shows a picture at once (decoded from the kept key frame, not waiting for the next
// one); switched off, the renderer is stopped and nothing more is delivered; every picture that is
// delivered matches FFmpeg's own decode.
TEST(VideoDecoder, DecodesOnlyWhilePicturesAreWanted) {
  TempDir tmp;
  const int fps = 25, w = 320, h = 240;  // key frames every 25 pictures
  std::string file = MakeTestFile(tmp.path, "in.mkv", "h264", "", 4.0, w, h, fps);
  ASSERT_FALSE(file.empty());
  const std::string ref = (tmp.path / "ref.yuv").string();
  ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt",
                        "yuv420p", ref}),
            0);
  const size_t frameBytes = w * h * 3 / 2;
  std::ifstream refIn(ref, std::ios::binary);
  std::vector<uint8_t> refBytes((std::istreambuf_iterator<char>(refIn)), {});
  const size_t refFrames = refBytes.size() / frameBytes;
  ASSERT_GE(refFrames, 100u);

  Graph g;
  IVideoDecoderSettings* settings = nullptr;
  ASSERT_EQ(g.video->QueryInterface(IID_IVideoDecoderSettings, reinterpret_cast<void**>(&settings)), S_OK);
  auto want = [&](int32_t on) { EXPECT_EQ(settings->SetParameter(vpPicturesWanted, &on), S_OK); };
  // Switched at frames 37 (second group), 62 (off) and 87 (fourth group), paced as a camera sends.
  // The camera pauses a moment before each switch, so that the decoder, which runs on a thread of
  // its own, has taken every frame before it: on a machine busy with other work it may lag a few
  // frames behind the source, and the switch would then land earlier in the stream than the test says.
  std::map<int, size_t> eventsAt;  // captured events when the switch was made
  want(0);
  g.source->beforeVideoFrame = [&](int i) {
    if (i == 37 || i == 62 || i == 87) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      eventsAt[i] = g.vcap->Events().size();
      want(i != 62);
    }
  };
  const int64_t baseMs = 1'000'000;
  ASSERT_EQ(g.source->Play(file, true, baseMs), static_cast<int>(refFrames));
  g.source->StopAll();
  for (int i = 0; i < 100 && g.vcap->Count(mdt_stop) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  settings->Release();

  auto ev = g.vcap->Events();
  EXPECT_EQ(eventsAt[37], 0u) << "nothing reaches the renderer while nothing is wanted";
  auto index = [&](const Captured& e) { return int((int64_t(e.record.write_payload.nPTS) / 1000 - baseMs) / 40); };
  // Two runs: start, set-up, pictures, stop; each beginning while its group is under way.
  std::vector<std::vector<int>> runs;
  bool running = false;
  double worst = 99;
  for (auto& e : ev) {
    if (e.kind == mdt_start) {
      EXPECT_FALSE(running);
      running = true;
      runs.emplace_back();
    } else if (e.kind == mdt_stop) {
      running = false;
    } else if (e.kind == mdt_write_payload) {
      ASSERT_TRUE(running) << "a picture outside a run";
      const int i = index(e);
      runs.back().push_back(i);
      ASSERT_EQ(e.bytes.size(), frameBytes);
      ASSERT_LT(size_t(i), refFrames);
      worst = std::min(worst, Psnr(e.bytes.data(), refBytes.data() + i * frameBytes, frameBytes));
    }
  }
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_FALSE(runs[0].empty());
  ASSERT_FALSE(runs[1].empty());
  // The first picture of a run is one from just before the switch, not the next key frame (50, 100).
  EXPECT_GE(runs[0].front(), 30);
  EXPECT_LE(runs[0].front(), 42);
  EXPECT_GE(runs[1].front(), 80);
  EXPECT_LE(runs[1].front(), 92);
  // Within a run the pictures follow one another; the first run ends soon after the switch-off.
  for (auto& r : runs)
    for (size_t k = 1; k < r.size(); ++k) EXPECT_EQ(r[k], r[k - 1] + 1);
  EXPECT_GE(runs[0].back(), 58);
  EXPECT_LE(runs[0].back(), 68);
  EXPECT_GE(worst, 35.0);
}

// A picture whose last piece the source marks (the RTP marker bit) is decoded and passed on at
// once, not when the next picture begins: with no reordering, each picture is out before the
// next one is even sent.
TEST(VideoDecoder, MarkedPictureIsPassedOnBeforeTheNextBegins) {
  TempDir tmp;
  std::string file = MakeTestFile(tmp.path, "in.mkv", "h264", "", 1.0);
  ASSERT_FALSE(file.empty());
  Graph g;
  int late = 0;
  g.source->beforeVideoFrame = [&](int i) {
    if (i == 0 || i > 12) return;
    for (int k = 0; k < 200 && g.vcap->Count(mdt_write_payload) < size_t(i); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g.vcap->Count(mdt_write_payload) < size_t(i)) ++late;
  };
  const int sent = g.source->Play(file, false);
  g.WaitFrames(sent);
  EXPECT_EQ(late, 0) << "pictures waited for the next one to begin";
  EXPECT_EQ(g.vcap->Count(mdt_write_payload), static_cast<size_t>(sent));
}
