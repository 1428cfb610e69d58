// Live graphs: the control's own answers, the undoing of a failed OpenChannel
// (with a source double that refuses one connection), and the whole path from the
// RTSP test peer to a test surface, a Qt surface and the disk audio driver.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "Com/Layout/media/Flowgate/tests/flowgate_doubles.h"
#include "Com/Layout/media/Flowgate/tests/child_env.h"
#include "platform/rtsp/tests/peer_support.hh"
#include "platform/render/qt_surface.h"
#include "platform/render/test_surface.h"
#include "platform/win/testing/pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace fgtest;
using flowgate::CLiveControl;


namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "flowgate_live_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The surfaces draw on the Qt event loop.
using testing_pump::PumpUntil;

bool Within(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  auto end = std::chrono::steady_clock::now() + bound;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  return done();
}

// The peer's pattern is a white ball on black: most of a picture is dark and part of it bright.
template <class Pixel>
void ExpectBallPattern(int width, int height, Pixel pixel, const char* where) {
  int dark = 0, bright = 0, total = 0;
  for (int y = 0; y < height; y += 2)
    for (int x = 0; x < width; x += 2) {
      uint32_t p = pixel(x, y);
      int luma = ((p >> 16 & 0xFF) * 3 + (p >> 8 & 0xFF) * 6 + (p & 0xFF)) / 10;
      dark += luma < 40;
      bright += luma > 180;
      ++total;
    }
  EXPECT_GT(dark, total / 2) << where;
  EXPECT_GT(bright, total / 1000) << where;
}

struct TempAudio {
  testsupport::TempDir dir;
  std::string file = dir / "audio.raw";
  testsupport::ScopedEnv env{"SDL_DISKAUDIOFILE", file};
};

// ---------------------------------------------------------------- source double
// An RTSP source that refuses the connection of one stream type a number of times.
class CFakeSource final : public com::Object<CFakeSource, IRillwayLive555, IRTSPManager, IMediaFilter> {
 public:
  static inline std::set<uint32_t> connections;  // of every instance, by cookie
  static inline int refuseType = 0;
  static inline int refusals = 0;
  static inline int alive = 0;
  CFakeSource() { ++alive; }
  ~CFakeSource() { --alive; }

  HRESULT SetChannelEventSink(IChannelEventSink*) override { return S_OK; }
  // The connections in place when the camera was asked, and the answer to the next open.
  static inline std::set<uint32_t> connectedAtOpen;
  static inline HRESULT openAnswer = S_OK;
  HRESULT OpenChannel(uint16_t, BSTR, eConnectionType, int32_t, int32_t, int32_t) override {
    connectedAtOpen = connections;
    return std::exchange(openAnswer, S_OK);
  }
  HRESULT QueryTimestampFrequency(stream_type_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT WaitForChannelReady(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetConnectionTimeout(int32_t) override { return E_NOTIMPL; }
  HRESULT QueryAvailableStreamTypes(stream_type_t*) override { return E_NOTIMPL; }
  HRESULT Authenticate(const char*, const char*, uint32_t) override { return E_NOTIMPL; }

  HRESULT Initialize(IMirel* m) override { return m ? S_OK : E_POINTER; }
  HRESULT ConnectTo(uint16_t, stream_type_t type, IMediaFilter* dest, uint32_t* cookie) override {
    if (!dest) return E_POINTER;
    if (type == refuseType && refusals > 0) {
      --refusals;
      return E_MEDIA_SETUP_REFUSED;
    }
    *cookie = next_++ | uint32_t(alive) << 16;
    connections.insert(*cookie);
    return S_OK;
  }
  HRESULT Disconnect(uint32_t cookie) override { return connections.erase(cookie) ? S_OK : E_MEDIA_BAD_COOKIE; }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return E_NOTIMPL; }
  HRESULT UnsetSource() override { return E_NOTIMPL; }
  HRESULT RequestData(uint32_t, uint64_t) override { return E_NOTIMPL; }
  HRESULT OnMediaEvent(stream_type_t, media_data_type_t, media_data_t) override { return E_NOTIMPL; }

 private:
  uint32_t next_ = 1;
};

// A live control whose RTSP source is the double; optionally with a recorder filter.
class CFakeSourceLiveImpl : public CLiveControl {
 public:
  void GiveRecorderFilter(IMediaFilter* f) {
    std::lock_guard g(streamLock_);
    recorderFilter_ = ComPtr<IMediaFilter>(f);
  }
  uint32_t RecorderCookie() const { return recorderCookie_; }

 protected:
  HRESULT CreateElement(REFCLSID clsid, REFIID riid, void** ppv) override {
    if (clsid == CLSID_RillwayLive555) return CFakeSource::CreateInstance(riid, ppv);
    return CLiveControl::CreateElement(clsid, riid, ppv);
  }
};
class CFakeSourceLive final : public com::ObjectOn<CFakeSourceLive, CFakeSourceLiveImpl, ILiveControl, IFlowgate> {};

// A listener on a stream's audio: counts what the source sends it.
class CTapDouble final : public com::Object<CTapDouble, IMediaFilter> {
 public:
  std::atomic<int> payloads{0}, starts{0};
  std::atomic<uint32_t> encoding{0}, rate{0}, channels{0};
  HRESULT Initialize(IMirel*) override { return S_OK; }
  HRESULT ConnectTo(uint16_t, stream_type_t, IMediaFilter*, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Disconnect(uint32_t) override { return E_NOTIMPL; }
  HRESULT SetSource(uint16_t, stream_type_t, uint32_t, IMediaFilter*) override { return S_OK; }
  HRESULT UnsetSource() override { return S_OK; }
  HRESULT RequestData(uint32_t, uint64_t) override { return S_OK; }
  HRESULT OnMediaEvent(stream_type_t type, media_data_type_t kind, media_data_t d) override {
    if (type != st_audio) return E_FAIL;
    if (kind == mdt_start) ++starts;
    if (kind == mdt_setup && d.setup.action == sa_set_encoding) encoding = d.setup._u.encoding.nEncoding;
    if (kind == mdt_setup && d.setup.action == sa_set_config && d.setup._u.config.nDataLength >= sizeof(audio_config_block)) {
      const auto* c = static_cast<const audio_config_block*>(d.setup._u.config.pData);
      rate = c->sampleRate;
      channels = c->channels;
    }
    if (kind == mdt_write_payload && d.write_payload.nDataLength > 0) ++payloads;
    return S_OK;
  }
};

}  // namespace

// A channel manager (with the doubles for other controls) for a test against the peer.
ComPtr<IChannelManager> NewManager() {
  ComPtr<IChannelManager> mgr;
  CTestManager::CreateInstance(IID_IChannelManager, mgr.put_void());
  return mgr;
}
// Adds a live stream of the peer as the layout adds its cameras.
HRESULT AddFromPeer(IChannelManager* mgr, const rtsptest::Peer& peer, uint16_t ch, EStreamID stream, int32_t record,
                    int32_t mute) {
  std::string narrow = peer.url();
  std::u16string wide(narrow.begin(), narrow.end());
  BSTR url = SysAllocString(wide.c_str());
  HRESULT hr = mgr->AddLiveStream(ch, stream, url, UDPFirst, record, mute, 10, 1, 5, 15, 1ull << 30);
  SysFreeString(url);
  return hr;
}

// ---------------------------------------------------------------- the control itself
TEST(LiveControl, AnswersBeforeAndAfterItsGraphExists) {
  TempAudio audio;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComPtr<ILiveControl> live;
  // Through the component server, as the channel manager creates it.
  ASSERT_EQ(CoCreateInstance(CLSID_LiveControl, nullptr, CLSCTX_INPROC_SERVER, IID_ILiveControl, live.put_void()),
            S_OK);
  ComPtr<IFlowgate> fg;
  ASSERT_EQ(live->QueryInterface(IID_IFlowgate, fg.put_void()), S_OK);
  auto surface = std::make_shared<render::TestVideoSurface>(160, 120);
  auto other = std::make_shared<render::TestVideoSurface>(160, 120);
  HWND w = render::RegisterVideoSurface(surface), w2 = render::RegisterVideoSurface(other);
  BSTR url = SysAllocString(u"rtsp://127.0.0.1:9/nobody");
  MediaParameters params{0, nullptr, 0, 0};
  RECT r{0, 0, 100, 50};
  MediaParameters withRect{1, &r, 0, 0};
  int32_t mute = -1;

  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  const Case before[] = {
      {"attach before Initialize", [&] { return fg->AttachVideoWindow(w, &params); }, E_MEDIA_NOT_INITIALIZED},
      {"snapshot before Initialize", [&] { return fg->SaveSnapshot(u"/tmp/x.png", u"png"); }, E_FAIL},
      {"preserve before Initialize", [&] { return fg->PreserveSnapshotFrame(); }, E_FAIL},
      {"mute before Initialize", [&] { return fg->SetMute(1); }, E_MEDIA_NOT_INITIALIZED},
      {"open before Initialize", [&] { return live->OpenChannel(url, UsingTCP, 1, 0, 5, 15); },
       E_MEDIA_NOT_INITIALIZED},
      {"disconnect, never opened", [&] { return live->SimpleDisconnect(); }, S_OK},
      {"connect, never opened", [&] { return live->SimpleConnectTo(); }, S_OK},
      {"null sink", [&] { return live->SetChannelEventSink(nullptr); }, E_POINTER},
      {"Initialize", [&] { return live->Initialize(7); }, S_OK},
      {"Initialize again", [&] { return live->Initialize(7); }, E_FAIL},
      {"attach null window", [&] { return fg->AttachVideoWindow(nullptr, &params); }, E_VIDEO_NO_WINDOW},
      {"detach null window", [&] { return fg->DetachVideoWindow(nullptr, &params); }, E_VIDEO_NO_WINDOW},
      {"attach the first window", [&] { return fg->AttachVideoWindow(w, &params); }, S_OK},
      {"attach it twice", [&] { return fg->AttachVideoWindow(w, &params); }, E_FAIL},
      {"attach a second with a rectangle", [&] { return fg->AttachVideoWindow(w2, &withRect); }, S_OK},
      {"detach the second", [&] { return fg->DetachVideoWindow(w2, &params); }, S_OK},
      {"detach the last", [&] { return fg->DetachVideoWindow(w, &params); }, S_OK},
      {"detach all with none", [&] { return fg->DetachAllVideoWindows(); }, S_OK},
      {"snapshot, null type", [&] { return fg->SaveSnapshot(u"/tmp/x.png", nullptr); }, E_POINTER},
      {"snapshot, null path", [&] { return fg->SaveSnapshot(nullptr, u"png"); }, E_POINTER},
      {"mute", [&] { return fg->SetMute(1); }, S_OK},
      {"read mute", [&] { return fg->GetMute(&mute); }, S_OK},
      {"read mute, null", [&] { return fg->GetMute(nullptr); }, E_POINTER},
      {"pause video", [&] { return fg->PauseVideo(1, eSimpleDisconnect); }, S_OK},
      {"open (no answer from the address is no failure)", [&] { return live->OpenChannel(url, UsingTCP, 1, 0, 5, 15); },
       S_OK},
      {"open twice", [&] { return live->OpenChannel(url, UsingTCP, 1, 0, 5, 15); }, E_FAIL},
      {"disconnect", [&] { return live->SimpleDisconnect(); }, S_OK},
      {"disconnect twice", [&] { return live->SimpleDisconnect(); }, S_OK},
      {"connect again", [&] { return live->SimpleConnectTo(); }, S_OK},
      {"connect while connected", [&] { return live->SimpleConnectTo(); }, S_OK},
  };
  for (const Case& c : before) EXPECT_EQ(c.call(), c.expected) << c.what;
  EXPECT_EQ(mute, 1);
  // Windows attached at release are detached by the graph.
  EXPECT_EQ(fg->AttachVideoWindow(w, &params), S_OK);
  fg.reset();
  live.reset();
  SysFreeString(url);
  render::UnregisterVideoSurface(w);
  render::UnregisterVideoSurface(w2);
}

TEST(LiveControl, AFailedOpenUndoesItsConnectionsSoTheNextOpenSucceeds) {
  TempAudio audio;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto recorder = com::MakeObject<CFakeSource>();  // any filter stands for the recorder's
  struct Case {
    const char* what;
    int refuse;
    bool withRecorder;
  };
  const Case cases[] = {
      {"audio refused", st_audio, false},
      {"video refused", st_video, false},
      {"recorder refused", flowgate::st_video_audio, true},
  };
  BSTR url = SysAllocString(u"rtsp://camera/stream");
  for (const Case& c : cases) {
    CFakeSource::connections.clear();
    ComPtr<ILiveControl> live;
    ASSERT_EQ(CFakeSourceLive::CreateInstance(IID_ILiveControl, live.put_void()), S_OK);
    auto* impl = static_cast<CFakeSourceLiveImpl*>(live.get());
    ASSERT_EQ(live->Initialize(1), S_OK);
    if (c.withRecorder) impl->GiveRecorderFilter(recorder.get());
    CFakeSource::refuseType = c.refuse;
    CFakeSource::refusals = 1;
    EXPECT_EQ(live->OpenChannel(url, UsingTCP, 5, 1, 5, 15), E_MEDIA_SETUP_REFUSED) << c.what;
    EXPECT_TRUE(CFakeSource::connections.empty()) << c.what;
    EXPECT_FALSE(impl->IsOpen()) << c.what;
    EXPECT_EQ(CFakeSource::alive, 1) << c.what << ": only the recorder's stand-in is left";
    EXPECT_EQ(live->OpenChannel(url, UsingTCP, 5, 1, 5, 15), S_OK) << c.what;
    EXPECT_TRUE(impl->IsOpen()) << c.what;
    EXPECT_EQ(CFakeSource::connections.size(), c.withRecorder ? 3u : 2u) << c.what;
    EXPECT_EQ(impl->RecorderCookie() != flowgate::kNoCookie, c.withRecorder) << c.what;
    // Disconnect and connect again move exactly the two decoder connections.
    EXPECT_EQ(live->SimpleDisconnect(), S_OK);
    EXPECT_EQ(CFakeSource::connections.size(), c.withRecorder ? 1u : 0u) << c.what;
    CFakeSource::refuseType = st_video;
    CFakeSource::refusals = 1;
    EXPECT_EQ(live->SimpleConnectTo(), E_MEDIA_SETUP_REFUSED) << c.what;
    EXPECT_EQ(live->SimpleConnectTo(), S_OK) << c.what;
    EXPECT_EQ(CFakeSource::connections.size(), c.withRecorder ? 3u : 2u) << c.what;
    live.reset();
    // The recorder connection is the recorder control's to undo; the decoders' are gone.
    EXPECT_EQ(CFakeSource::connections.size(), c.withRecorder ? 1u : 0u) << c.what;
  }
  SysFreeString(url);
}

// A camera answers PLAY at once with its key picture: the decoders and the recorder must be
// listening before the camera is asked, or that picture and its key interval are lost. A refused
// open leaves none of them connected.
TEST(LiveControl, DecodersAndRecorderListenBeforeTheCameraIsAsked) {
  TempAudio audio;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  auto recorder = com::MakeObject<CFakeSource>();  // any filter stands for the recorder's
  CFakeSource::refusals = 0;
  BSTR url = SysAllocString(u"rtsp://camera/stream");
  for (const bool withRecorder : {false, true}) {
    SCOPED_TRACE(withRecorder ? "with the recorder" : "without a recorder");
    CFakeSource::connections.clear();
    CFakeSource::connectedAtOpen.clear();
    ComPtr<ILiveControl> live;
    ASSERT_EQ(CFakeSourceLive::CreateInstance(IID_ILiveControl, live.put_void()), S_OK);
    auto* impl = static_cast<CFakeSourceLiveImpl*>(live.get());
    ASSERT_EQ(live->Initialize(1), S_OK);
    if (withRecorder) impl->GiveRecorderFilter(recorder.get());
    CFakeSource::openAnswer = E_FAIL;
    EXPECT_EQ(live->OpenChannel(url, UDPFirst, 5, 1, 5, 15), E_FAIL);
    EXPECT_TRUE(CFakeSource::connections.empty()) << "a refused open undoes its connections";
    EXPECT_FALSE(impl->IsOpen());
    ASSERT_EQ(live->OpenChannel(url, UDPFirst, 5, 1, 5, 15), S_OK);
    EXPECT_EQ(CFakeSource::connectedAtOpen.size(), withRecorder ? 3u : 2u)
        << "audio, video" << (withRecorder ? " and the recorder" : "") << " connected when the camera is asked";
    EXPECT_EQ(CFakeSource::connectedAtOpen, CFakeSource::connections);
  }
  SysFreeString(url);
}

TEST(LiveControl, AnAudioTapIsConnectedWhileTheSourceExists) {
  TempAudio audio;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CFakeSource::connections.clear();
  CFakeSource::refusals = 0;
  BSTR url = SysAllocString(u"rtsp://camera/stream");
  ComPtr<ILiveControl> live;
  ASSERT_EQ(CFakeSourceLive::CreateInstance(IID_ILiveControl, live.put_void()), S_OK);
  auto* impl = static_cast<CFakeSourceLiveImpl*>(live.get());
  auto tap = com::MakeObject<CTapDouble>(), other = com::MakeObject<CTapDouble>();
  ASSERT_EQ(live->Initialize(1), S_OK);
  EXPECT_EQ(impl->ConnectAudioTap(nullptr), E_POINTER);
  ASSERT_EQ(impl->ConnectAudioTap(tap.get()), S_OK);  // before the channel opens: kept
  EXPECT_TRUE(CFakeSource::connections.empty());
  ASSERT_EQ(live->OpenChannel(url, UsingTCP, 5, 1, 5, 15), S_OK);
  EXPECT_EQ(CFakeSource::connections.size(), 3u);  // both decoders and the tap
  EXPECT_EQ(live->SimpleDisconnect(), S_OK);      // pausing the decoders leaves the tap
  EXPECT_EQ(CFakeSource::connections.size(), 1u);
  ASSERT_EQ(impl->ConnectAudioTap(other.get()), S_OK);  // a second replaces the first
  EXPECT_EQ(CFakeSource::connections.size(), 1u);
  EXPECT_EQ(impl->DisconnectAudioTap(), S_OK);
  EXPECT_TRUE(CFakeSource::connections.empty());
  EXPECT_EQ(impl->DisconnectAudioTap(), S_OK);
  ASSERT_EQ(impl->ConnectAudioTap(tap.get()), S_OK);
  EXPECT_EQ(CFakeSource::connections.size(), 1u);
  live.reset();  // the graph goes: the tap's connection with it
  EXPECT_TRUE(CFakeSource::connections.empty());
  SysFreeString(url);
}

// ---------------------------------------------------------------- against the peer
class UncheckedChildren : public ::testing::Environment {
 public:
  void SetUp() override { LeaveChildrenUnchecked(); }
};
::testing::Environment* const unchecked = ::testing::AddGlobalTestEnvironment(new UncheckedChildren);

TEST(LivePeer, StreamReachesATestSurfaceAQtSurfaceAndTheSpeaker) {
  TempAudio audio;
  App();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  rtsptest::Peer peer({"--preset", "h264-pcmu"});
  ASSERT_TRUE(peer.ready());

  ComPtr<IChannelManager> mgr = NewManager();
  ASSERT_EQ(AddFromPeer(mgr.get(), peer, 3, eSecondaryLiveStream, 0, 0), S_OK);
  ComPtr<IFlowgate> fg;
  ASSERT_EQ(mgr->GetFlowgate(3, eSecondaryLiveStream, fg.put()), S_OK);

  auto surface = std::make_shared<render::TestVideoSurface>(320, 240);
  HWND w = render::RegisterVideoSurface(surface);
  auto* widget = new render::VideoSurfaceWidget;
  widget->resize(320, 240);
  widget->show();
  PumpUntil([] { return false; }, 50ms);
  MediaParameters params{0, nullptr, 0, 0};
  ASSERT_EQ(fg->AttachVideoWindow(w, &params), S_OK);
  ASSERT_EQ(fg->AttachVideoWindow(widget->Handle(), &params), S_OK);

  ASSERT_TRUE(PumpUntil([&] { return surface->PresentCount() > 0; }, 20s)) << "no picture from the peer";
  size_t start = surface->PresentCount();
  PumpUntil([] { return false; }, 5s);
  size_t frames = surface->PresentCount() - start;
  EXPECT_GT(frames, 50u);
  std::printf("frames in 5 s: %zu\n", frames);

  auto last = surface->LastImage();
  ASSERT_TRUE(last);
  ExpectBallPattern(last->width, last->height, [&](int x, int y) { return last->Pixel(x, y); }, "test surface");
  QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.width(), 320);
  ExpectBallPattern(shot.width(), shot.height(), [&](int x, int y) { return uint32_t(shot.pixel(x, y)); },
                    "Qt surface");

  // A snapshot is the picture kept last.
  EXPECT_EQ(fg->PreserveSnapshotFrame(), S_OK);
  std::string snap = audio.dir / "snap.png";
  std::u16string wsnap(snap.begin(), snap.end());
  ASSERT_EQ(fg->SaveSnapshot(wsnap.c_str(), u"png"), S_OK);
  std::ifstream png(snap, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");

  fg.reset();
  mgr.reset();  // the graph goes, and the audio device with it: its file is complete
  delete widget;
  render::UnregisterVideoSurface(w);
  PumpUntil([] { return false; }, 50ms);

  ASSERT_TRUE(fs::exists(audio.file));
  // The speaker played the peer's 440 Hz tone (G.711 from the camera, through the decoder and the renderer).
  testsupport::SoxStats stat = testsupport::SoxStatsOfRaw(audio.file, 48000, 2);
  EXPECT_NEAR(stat.Value("Rough   frequency"), 440, 60) << stat.text;
  EXPECT_GT(stat.Value("RMS     amplitude"), 0.05) << stat.text;
}

// The runs of silence (samples quieter than 1% of full scale) longer than 10 ms between the first
// and the last sound in the disk driver's output, in milliseconds; nothing when there is no sound.
std::optional<std::vector<double>> GapsMs(const std::string& file) {
  const std::string mono = file + ".mono";
  testsupport::RunProcess({"sox", "-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", "2", file, "-t", "raw",
                          "-e", "signed", "-b", "16", "-c", "1", mono, "remix", "1"});
  std::ifstream in(mono, std::ios::binary);
  std::vector<int16_t> s;
  int16_t v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) s.push_back(v);
  size_t first = 0, last = s.size();
  while (first < s.size() && std::abs(s[first]) < 1000) ++first;
  while (last > first && std::abs(s[last - 1]) < 1000) --last;
  if (first >= last) return std::nullopt;
  std::vector<double> gaps;
  size_t run = 0;
  for (size_t i = first; i <= last; ++i) {
    if (i < last && std::abs(s[i]) < 328) {
      ++run;
      continue;
    }
    if (run > 480) gaps.push_back(double(run) * 1000.0 / 48000.0);
    run = 0;
  }
  return gaps;
}

struct SoundCase {
  const char* name;
  std::vector<std::string> peer;
};
// The case as ctest names it (GoogleTest prints a parameter it cannot print as raw bytes).
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class LiveSound : public ::testing::TestWithParam<SoundCase> {};

// Live sound is continuous whatever length the camera's audio packets have: the speaker plays the
// camera's tone without gaps. A chain that mishandles a packet length leaves a gap of tens of ms at
// every packet (8 to 25 a second, half the sound); a machine busy with other work may hold up the
// decoder or the device now and then, which leaves a rare one.
TEST_P(LiveSound, PlaysWithoutGapsForAnyPacketLength) {
  TempAudio audio;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  rtsptest::Peer peer(GetParam().peer);
  ASSERT_TRUE(peer.ready());
  {
    ComPtr<IChannelManager> mgr = NewManager();
    ASSERT_EQ(AddFromPeer(mgr.get(), peer, 3, eSecondaryLiveStream, 0, 0), S_OK);
    // Three seconds of output once the device opened; a loaded machine (or a sanitizer build)
    // can take several seconds to connect, which says nothing about gaps.
    auto until = std::chrono::steady_clock::now() + 40s;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < until &&
           !(fs::exists(audio.file, ec) && fs::file_size(audio.file, ec) >= 3 * 48000 * 4))
      std::this_thread::sleep_for(100ms);
  }  // the graph goes, and the audio device with it: its file is complete
  ASSERT_TRUE(fs::exists(audio.file));
  const double seconds = double(fs::file_size(audio.file)) / (48000 * 4);
  const auto gaps = GapsMs(audio.file);
  ASSERT_TRUE(gaps) << "no sound";
  std::string list;
  double silent = 0;
  for (double g : *gaps) list += " " + std::to_string(int(g)), silent += g;
  std::printf("%s: %.1f s of sound, %zu gaps over 10 ms:%s\n", GetParam().name, seconds, gaps->size(), list.c_str());
  EXPECT_GT(seconds, 2.0);
  EXPECT_LE(double(gaps->size()), seconds) << "gaps over 10 ms (ms):" << list;
  EXPECT_LT(silent, seconds * 1000 * 0.05) << "gaps over 10 ms (ms):" << list;
}

INSTANTIATE_TEST_SUITE_P(
    PacketLengths, LiveSound,
    ::testing::Values(SoundCase{"g711_40ms", {"--preset", "h264-pcmu"}},
                      SoundCase{"g711_128ms", {"--preset", "h264-pcmu", "--audio-ms", "128"}},
                      SoundCase{"aac_16khz_64ms", {"--preset", "h264-aac"}},
                      SoundCase{"aac_8khz_128ms", {"--preset", "h264-aac", "--audio-rate", "8000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The channel events a window's sink receives.
class CEventLog final : public com::Object<CEventLog, IChannelEventSink> {
 public:
  HRESULT OnChannelEvent(uint16_t, eChannelEventType event) override {
    std::lock_guard g(lock_);
    events_.push_back(event);
    return S_OK;
  }
  bool Has(eChannelEventType event) {
    std::lock_guard g(lock_);
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }

 private:
  std::mutex lock_;
  std::vector<eChannelEventType> events_;
};

// A camera whose sound the client cannot decode connects and plays its picture; the window is told
// the sound cannot be heard, by a channel event and by the live control's stream state.
TEST(LivePeer, UnsupportedCodecIsToldToTheWindow) {
  TempAudio audio;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  rtsptest::Peer peer({"--preset", "h264-latm"});
  ASSERT_TRUE(peer.ready());
  ComPtr<ILiveControl> live;
  ASSERT_EQ(CoCreateInstance(CLSID_LiveControl, nullptr, CLSCTX_INPROC_SERVER, IID_ILiveControl, live.put_void()),
            S_OK);
  ComPtr<IRTSPStreamState> state;
  ASSERT_EQ(live->QueryInterface(IID_IRTSPStreamState, state.put_void()), S_OK);
  eStreamState s = StreamAbsent;
  EXPECT_EQ(state->QueryStreamState(st_video, &s, nullptr), E_MEDIA_NOT_INITIALIZED);
  ComPtr<CEventLog> log = com::MakeObject<CEventLog>();
  ASSERT_EQ(live->Initialize(5), S_OK);
  ASSERT_EQ(live->SetChannelEventSink(log.get()), S_OK);
  const std::string narrow = peer.url();
  std::u16string url(narrow.begin(), narrow.end());
  BSTR b = SysAllocString(url.c_str());
  ASSERT_EQ(live->OpenChannel(b, UsingTCP, 10, 1, 5, 15), S_OK);
  SysFreeString(b);
  ASSERT_TRUE(Within([&] { return log->Has(AudioCodecNotSupported); }, 20s));
  EXPECT_TRUE(log->Has(ChannelConnected));
  EXPECT_FALSE(log->Has(VideoCodecNotSupported));
  BSTR codec = nullptr;
  ASSERT_EQ(state->QueryStreamState(st_audio, &s, &codec), S_OK);
  EXPECT_EQ(s, StreamCodecNotSupported);
  EXPECT_EQ(std::u16string(codec ? codec : u""), u"MP4A-LATM");
  SysFreeString(codec);
  ASSERT_EQ(state->QueryStreamState(st_video, &s, nullptr), S_OK);
  EXPECT_EQ(s, StreamPlaying);
}

// An H.264 and an H.265 camera alike: recorded from the start, their pictures in the window.
TEST(LivePeer, PrimaryStreamRecordsFromTheStartAndShowsPictures) {
  for (const char* preset : {"h264-pcmu", "h265-pcmu"}) {
    SCOPED_TRACE(preset);
    TempAudio audio;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    rtsptest::Peer peer({"--preset", preset});
    ASSERT_TRUE(peer.ready());
    ComPtr<IChannelManager> mgr = NewManager();
    int startedBefore = CFakeRecorderImpl::started;
    ASSERT_EQ(AddFromPeer(mgr.get(), peer, 0, ePrimaryLiveStream, 1, 1), S_OK);
    EXPECT_EQ(CFakeRecorderImpl::started - startedBefore, 1);
    ComPtr<IFlowgate> fg;
    ComPtr<ILiveRecorderControl> rec;
    ASSERT_EQ(mgr->GetLiveControl(0, ePrimaryLiveStream, nullptr, fg.put(), rec.put()), S_OK);
    auto surface = std::make_shared<render::TestVideoSurface>(160, 120);
    HWND w = render::RegisterVideoSurface(surface);
    ASSERT_EQ(fg->AttachVideoWindow(w, nullptr), S_OK);
    EXPECT_TRUE(Within([&] { return surface->PresentCount() >= 25; }, 20s)) << "no pictures from the peer";
    int32_t mute = 0;
    EXPECT_EQ(fg->GetMute(&mute), S_OK);
    EXPECT_EQ(mute, 1);

    // A simple disconnect stops the pictures while the connection stays; reconnecting brings them back.
    ASSERT_EQ(mgr->PauseLiveStream(0, ePrimaryLiveStream, 1, eSimpleDisconnect), S_OK);
    std::this_thread::sleep_for(1500ms);
    size_t paused = surface->PresentCount();
    std::this_thread::sleep_for(1500ms);
    EXPECT_LE(surface->PresentCount() - paused, 3u);
    ASSERT_EQ(mgr->PauseLiveStream(0, ePrimaryLiveStream, 0, eSimpleDisconnect), S_OK);
    EXPECT_TRUE(Within([&] { return surface->PresentCount() > paused + 25; }, 15s)) << "no pictures after resume";

    EXPECT_EQ(mgr->RemoveChannel(0), S_OK);
    fg.reset();
    rec.reset();
    EXPECT_EQ(CFakeRecorderImpl::alive.load(), 0);
    render::UnregisterVideoSurface(w);
  }
}

// A live stream's pictures are decoded only while a window shows them: without a window the
// renderer is not even running (a snapshot answers S_FALSE), attaching one brings pictures,
// detaching the last stops the renderer again, and attaching anew brings them back.
TEST(LivePeer, PicturesAreDecodedOnlyWhileAWindowShowsThem) {
  TempAudio audio;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  rtsptest::Peer peer({"--preset", "h264-pcmu"});
  ASSERT_TRUE(peer.ready());
  ComPtr<IChannelManager> mgr = NewManager();
  ASSERT_EQ(AddFromPeer(mgr.get(), peer, 4, ePrimaryLiveStream, 0, 1), S_OK);
  ComPtr<IFlowgate> fg;
  ASSERT_EQ(mgr->GetLiveControl(4, ePrimaryLiveStream, nullptr, fg.put(), nullptr), S_OK);
  const std::string snap = audio.dir / "snap.png";
  const std::u16string snapW(snap.begin(), snap.end());
  auto rendererStopped = [&] { return fg->SaveSnapshot(snapW.c_str(), u"png") == S_FALSE; };

  std::this_thread::sleep_for(2s);  // the camera streams all along
  EXPECT_TRUE(rendererStopped()) << "a stream nobody watches was decoded";

  auto surface = std::make_shared<render::TestVideoSurface>(160, 120);
  HWND w = render::RegisterVideoSurface(surface);
  for (int round = 0; round < 2; ++round) {
    const size_t before = surface->PresentCount();
    ASSERT_EQ(fg->AttachVideoWindow(w, nullptr), S_OK);
    EXPECT_TRUE(Within([&] { return surface->PresentCount() >= before + 10; }, 10s)) << "round " << round;
    EXPECT_FALSE(rendererStopped());
    ASSERT_EQ(fg->DetachVideoWindow(w, nullptr), S_OK);
    EXPECT_TRUE(Within(rendererStopped, 5s)) << "round " << round;
    const size_t detached = surface->PresentCount();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(surface->PresentCount(), detached) << "pictures after the last window went";
  }
  EXPECT_EQ(mgr->RemoveChannel(4), S_OK);
  fg.reset();
  render::UnregisterVideoSurface(w);
}

TEST(LivePeer, AnAudioTapHearsTheCamerasSoundUntilItIsDisconnected) {
  TempAudio audio;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  rtsptest::Peer peer({"--preset", "h264-aac"});
  ASSERT_TRUE(peer.ready());
  ComPtr<IChannelManager> mgr = NewManager();
  ASSERT_EQ(AddFromPeer(mgr.get(), peer, 4, ePrimaryLiveStream, 0, 1), S_OK);
  ComPtr<IFlowgate> fg;
  ASSERT_EQ(mgr->GetFlowgate(4, ePrimaryLiveStream, fg.put()), S_OK);
  ComPtr<ILiveAudioTap> tapping;
  ASSERT_EQ(fg->QueryInterface(IID_ILiveAudioTap, tapping.put_void()), S_OK);
  auto tap = com::MakeObject<CTapDouble>();
  ASSERT_EQ(tapping->ConnectAudioTap(tap.get()), S_OK);
  ASSERT_TRUE(Within([&] { return tap->payloads >= 20; }, 20s)) << "no sound reached the tap";
  EXPECT_EQ(tap->encoding.load(), kEncodingAac);
  EXPECT_GT(tap->rate.load(), 0u);
  EXPECT_GE(tap->channels.load(), 1u);
  EXPECT_EQ(tap->starts.load(), 1);
  ASSERT_EQ(tapping->DisconnectAudioTap(), S_OK);
  const int after = tap->payloads;
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(tap->payloads.load(), after) << "events after the disconnection";
  tapping.reset();
  fg.reset();
  mgr.reset();
}

struct SlicedPeer {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const SlicedPeer& c, std::ostream* os) { *os << c.name; }
class SlicedLive : public ::testing::TestWithParam<SlicedPeer> {};

// A camera that cuts its pictures into four slices and repeats SPS and PPS before each: the window
// is shown each picture the camera sends once, at the camera's rate (a picture a slice would come
// several times a frame interval, at one time).
TEST_P(SlicedLive, PresentsEachPictureOnceAtTheCamerasRate) {
  App();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int fps = 30, seconds = 5;
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--width", "640", "--height", "360", "--fps", std::to_string(fps)});
  rtsptest::Peer peer(args);
  ASSERT_TRUE(peer.ready());
  ComPtr<IChannelManager> mgr = NewManager();
  ASSERT_EQ(AddFromPeer(mgr.get(), peer, 3, eSecondaryLiveStream, 0, 1), S_OK);
  ComPtr<IFlowgate> fg;
  ASSERT_EQ(mgr->GetFlowgate(3, eSecondaryLiveStream, fg.put()), S_OK);
  auto surface = std::make_shared<render::TestVideoSurface>(640, 360);
  HWND w = render::RegisterVideoSurface(surface);
  MediaParameters params{0, nullptr, 0, 0};
  ASSERT_EQ(fg->AttachVideoWindow(w, &params), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return surface->PresentCount() > 0; }, 20s)) << "no picture from the peer";
  PumpUntil([] { return false; }, 1s);
  const size_t start = surface->PresentCount();
  PumpUntil([] { return false; }, std::chrono::seconds(seconds));
  const auto all = surface->Presents();
  const std::vector<render::TestVideoSurface::PresentRecord> shown(all.begin() + long(start), all.end());
  ASSERT_GE(shown.size(), 2u);
  // What the camera sent is counted in its own time, the span of the pictures shown: a count of
  // the pictures shown in so many seconds of our clock also counts those a load spike held back
  // before the window opened and let through inside it.
  const double sent = double(shown.back().pts - shown.front().pts) * fps / 1e6 + 1;
  std::printf("%s: %zu presents in %d s, %.1f pictures sent in their span\n", GetParam().name, shown.size(),
              seconds, sent);
  // A loaded machine (or a sanitizer build) may show fewer; never more, never one twice. More
  // than the key frames alone (one a second) all the same: a chain that kept only those is broken.
  EXPECT_LE(double(shown.size()), sent + 0.5);
  EXPECT_GE(shown.size(), size_t(seconds * 2));
  for (size_t i = 1; i < shown.size(); ++i)
    EXPECT_GE(shown[i].pts - shown[i - 1].pts, 1000000 / fps - 5000) << "present " << i;
  fg.reset();
  mgr.reset();
  render::UnregisterVideoSurface(w);
}

INSTANTIATE_TEST_SUITE_P(Presets, SlicedLive,
                         ::testing::Values(SlicedPeer{"clock", {"--preset", "h264-clock"}},
                                           SlicedPeer{"key_frames", {"--preset", "h264", "--slices", "4"}}),
                         [](const auto& info) { return std::string(info.param.name); });
