// A recording live stream against an RTSP camera peer that restarts: pictures and a new clip within
// seconds of its return, whatever the outage's length; and what stream control tells the windows of
// cameras whose streams the client cannot show or store (H.265, sound alone, MP4A-LATM).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Com/Layout/media/Flowgate/ChannelScheduler.h"
#include "Com/Layout/media/Flowgate/FlowgateClasses.h"
#include "Com/Layout/media/Flowgate/StreamNotice.h"
#include "Com/Layout/media/Flowgate/tests/recording_fixture.h"
#include "platform/gui/text.h"
#include "platform/render/test_surface.h"
#include "tests/support/processor_wait.h"

using namespace flowgate;
using namespace rectest;
namespace fs = std::filesystem;

namespace {

class QuietAudio : public ::testing::Environment {
 public:
  void SetUp() override { PrepareProcessEnvironment(); }
};
::testing::Environment* const quiet = ::testing::AddGlobalTestEnvironment(new QuietAudio);

int64_t WallUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Clip files being written (.part) in an archive's folder.
std::set<std::string> PartFiles(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".part") out.insert(it->path().string());
  return out;
}

// The channel manager, its recorder controls made from this program's own copy of stream control
// (so a notice poster the test installs is theirs too).
class COwnControlsImpl : public CChannelScheduler {
 protected:
  HRESULT CreateControl(REFCLSID clsid, REFIID riid, void** ppv) override {
    if (clsid == CLSID_LiveRecorderControl) return CreateLiveRecorderControl(riid, ppv);
    return CChannelScheduler::CreateControl(clsid, riid, ppv);
  }
};
class COwnControls final : public com::ObjectOn<COwnControls, COwnControlsImpl, IChannelManager> {};

// A channel manager with an archive in a folder of its own, recording one camera as the layout adds
// it (UDP first, time-out 10 s, reconnecting), its pictures in a test surface.
class RecordedCamera {
 public:
  explicit RecordedCamera(const rtsptest::Peer& peer) {
    manager_ = com::MakeObject<COwnControls>();
    EXPECT_EQ(manager_->InitializeArchive(Wide(dir).c_str(), u"master2.db", 0, 60'000'000, 0, 0), S_OK);
    BSTR url = SysAllocString(Wide(peer.url()).c_str());
    EXPECT_EQ(manager_->AddLiveStream(1, ePrimaryLiveStream, url, UDPFirst, 1, 1, 10, 1, 5, 15, 0), S_OK);
    SysFreeString(url);
    EXPECT_EQ(manager_->GetLiveControl(1, ePrimaryLiveStream, nullptr, flowgate_.put(), recorder_.put()), S_OK);
    window_ = render::RegisterVideoSurface(surface);
    if (flowgate_) {
      EXPECT_EQ(flowgate_->AttachVideoWindow(window_, nullptr), S_OK);
    }
  }
  ~RecordedCamera() { Remove(); }
  // The channel goes: its last clip is indexed.
  void Remove() {
    if (!manager_) return;
    if (flowgate_) flowgate_->DetachVideoWindow(window_, nullptr);
    flowgate_.reset();
    recorder_.reset();
    manager_->RemoveChannel(1);
    manager_.reset();
    render::UnregisterVideoSurface(window_);
  }
  bool IsRecording() {
    int32_t on = 0;
    return recorder_ && recorder_->IsRecording(&on) == S_OK && on == 1;
  }
  std::vector<ClipRow> Clips() const { return ArchiveClips(dir); }
  std::string ClipFile(const ClipRow& c) const { return ArchiveClipFile(dir, c); }

  testsupport::TempDir temp;
  const std::string dir = temp.path();
  std::shared_ptr<render::TestVideoSurface> surface = std::make_shared<render::TestVideoSurface>(160, 120);

 private:
  ComPtr<COwnControls> manager_;
  ComPtr<IFlowgate> flowgate_;
  ComPtr<ILiveRecorderControl> recorder_;
  HWND window_ = nullptr;
};

// Notices and video losses as a test installs the poster.
class NoticeLog {
 public:
  NoticeLog() {
    SetStreamNoticePoster([this](uint32_t type, const UserEventBody& b) {
      std::lock_guard g(lock_);
      if (type == kXEvtStreamNotice) {
        StreamNoticeBody n;
        std::memcpy(&n, &b, sizeof n);
        notices_.push_back(n);
      } else if (type == kXEvtUserFirst && b.kind == kUserEventVideoLoss && b.u.videoLost) {
        lost_.push_back(b.at144.channel);
      } else if (type == kXEvtTurnOn || type == kXEvtTurnOff) {
        turns_ += (type == kXEvtTurnOn ? "on:" : "off:") + std::to_string(TurnedChannel(b)) + " ";
      }
    });
  }
  ~NoticeLog() { SetStreamNoticePoster(nullptr); }
  std::vector<StreamNoticeBody> All() {
    std::lock_guard g(lock_);
    return notices_;
  }
  bool Connected(StreamNoticeBody* out) {
    std::lock_guard g(lock_);
    for (auto it = notices_.rbegin(); it != notices_.rend(); ++it)
      if (it->connected) return *out = *it, true;
    return false;
  }
  std::vector<int> VideoLost() {
    std::lock_guard g(lock_);
    return lost_;
  }
  // The channel's recording turned on and off, in order: "on:1 off:1 ".
  std::string Turns() {
    std::lock_guard g(lock_);
    return turns_;
  }

 private:
  std::mutex lock_;
  std::vector<StreamNoticeBody> notices_;
  std::vector<int> lost_;
  std::string turns_;
};

class CameraReturn : public ::testing::TestWithParam<int> {};

// The camera restarts: away for less than the time-out, a little longer, and much longer. The
// windows are told the video is lost while it is away; live pictures and a new clip come within 5 s
// of its return, and the clip is indexed from then on.
TEST_P(CameraReturn, PicturesAndANewClipWithinFiveSecondsOfTheCamerasReturn) {
  const int outage = GetParam();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // An address of its own: the client's attempts on the alternate port reach no other test's camera.
  rtsptest::Peer peer({"--preset", "h264-pcmu", "--address", "127.0.0.3", "--max-seconds",
                       std::to_string(outage + 240)});
  ASSERT_TRUE(peer.ready());
  RecordedCamera camera(peer);
  ASSERT_TRUE(WaitFor([&] { return camera.surface->PresentCount() >= 10; }, 30s)) << "no pictures at first";
  ASSERT_TRUE(WaitFor([&] { return !PartFiles(camera.dir).empty(); }, 30s)) << "no clip at first";
  EXPECT_TRUE(camera.IsRecording());

  NoticeLog log;
  const auto down = std::chrono::steady_clock::now();
  ASSERT_TRUE(peer.goDown());
  // The windows learn of the loss well within the time-out: the tile says "No Signal".
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<int> lost = log.VideoLost();
        return std::count(lost.begin(), lost.end(), 1) > 0;
      },
      std::chrono::seconds(outage)))
      << "no video loss told while the camera was away";
  EXPECT_TRUE(WaitFor([&] { return log.Turns() == "off:1 "; }, std::chrono::seconds(outage)))
      << "the recording's end not told while the camera was away: " << log.Turns();
  std::this_thread::sleep_until(down + std::chrono::seconds(outage));
  const std::set<std::string> before = PartFiles(camera.dir);
  ASSERT_TRUE(peer.comeBack());
  const auto back = std::chrono::steady_clock::now();
  const int64_t backWallUs = WallUs();
  // The time since the return, less what this process and the camera waited for a processor
  // meanwhile: the reconnection's own waits (its attempts' spacing, a time-out) count whole, a
  // loaded machine's not, whichever side of the connection it delayed.
  const testsupport::WorkStopwatch sinceBack({peer.pid()});

  auto picturesSince = [&] {
    for (auto& p : camera.surface->Presents())
      if (p.time >= back) return true;
    return false;
  };
  auto newClip = [&] {
    for (const std::string& f : PartFiles(camera.dir))
      if (!before.count(f)) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(picturesSince, 30s)) << "no pictures after the return";
  const int64_t pictures = sinceBack.ElapsedMs();
  ASSERT_TRUE(WaitFor(newClip, 30s)) << "no clip after the return";
  const int64_t clip = sinceBack.ElapsedMs();
  const int64_t clipSeenWallUs = WallUs();
  RecordProperty("pictures_ms", int(pictures));
  RecordProperty("clip_ms", int(clip));
  EXPECT_LT(pictures, 5000) << "live pictures " << pictures << " ms after the camera's return";
  EXPECT_LT(clip, 5000) << "a new clip " << clip << " ms after the camera's return";
  EXPECT_TRUE(camera.IsRecording());
  EXPECT_EQ(log.Turns(), "off:1 on:1 ") << "the recording turned on again is told once";

  std::this_thread::sleep_for(2s);  // footage in the new clip
  camera.Remove();
  const std::vector<ClipRow> clips = camera.Clips();
  ASSERT_GE(clips.size(), 2u) << "one clip before the outage, one after";
  const ClipRow& last = clips.back();
  EXPECT_GE(last.creation, backWallUs - 1'000'000) << "the last clip begins after the return";
  // How soon is judged above in processor-given time; on the wall clock a loaded machine may
  // take longer, so the clip is placed by when its file was seen.
  EXPECT_LE(last.creation, clipSeenWallUs + 1'000'000) << "the last clip is the one begun after the return";
  EXPECT_GT(testsupport::DurationSeconds(camera.ClipFile(last)), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Outages, CameraReturn, ::testing::Values(8, 12, 25, 90),
                         [](const auto& info) { return "Away" + std::to_string(info.param) + "s"; });

std::u16string Field(const char16_t* f, size_t n) { return std::u16string(f, text::U16Length(f, n)); }

// Cameras the client cannot show (whole or in part): the windows are told what plays, what codec
// they cannot decode, and whether the recording stores anything; what can be stored is, and where
// nothing can be, recording is not claimed.
TEST(StreamNotice, TellsWhatCanBeShownAndStored) {
  struct Case {
    const char* preset;
    int32_t video, audio, recording;
    const char16_t* videoCodec;
    const char16_t* audioCodec;
    const char* clipCodecs;  // "" when nothing may be recorded
  } cases[] = {
      {"h264-pcmu", StreamPlaying, StreamPlaying, 1, u"H264", u"PCMU", "h264 pcm_mulaw "},
      {"h265-pcmu", StreamPlaying, StreamPlaying, 1, u"H265", u"PCMU", "hevc pcm_mulaw "},
      {"pcmu", StreamAbsent, StreamPlaying, 1, u"", u"PCMU", "pcm_mulaw "},
      {"h264-latm", StreamPlaying, StreamCodecNotSupported, 1, u"H264", u"MP4A-LATM", "h264 "},
      {"latm", StreamAbsent, StreamCodecNotSupported, -1, u"", u"MP4A-LATM", ""},
  };
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    NoticeLog log;
    rtsptest::Peer peer({"--preset", c.preset});
    ASSERT_TRUE(peer.ready());
    RecordedCamera camera(peer);
    StreamNoticeBody n{};
    ASSERT_TRUE(WaitFor([&] { return log.Connected(&n); }, 30s));
    EXPECT_EQ(n.kind, kUserEventStreamNotice);
    EXPECT_EQ(n.channel, 1);
    EXPECT_EQ(n.video, c.video);
    EXPECT_EQ(n.audio, c.audio);
    EXPECT_EQ(n.recording, c.recording);
    EXPECT_EQ(Field(n.videoCodec, std::size(n.videoCodec)), c.videoCodec);
    EXPECT_EQ(Field(n.audioCodec, std::size(n.audioCodec)), c.audioCodec);
    EXPECT_EQ(camera.IsRecording(), c.recording > 0) << "recording is claimed only where something is stored";
    if (*c.clipCodecs) {
      ASSERT_TRUE(WaitFor([&] { return !PartFiles(camera.dir).empty(); }, 30s)) << "nothing recorded";
      std::this_thread::sleep_for(3s);
    } else {
      std::this_thread::sleep_for(3s);
      EXPECT_TRUE(PartFiles(camera.dir).empty()) << "a clip of nothing";
    }
    camera.Remove();
    // The channel went: the windows are told it is no longer connected.
    const auto all = log.All();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().connected, 0);
    // The recording mark: on while something was stored, off when the channel went; never for
    // a camera none of whose streams can be stored.
    EXPECT_EQ(log.Turns(), c.recording > 0 ? "on:1 off:1 " : "");
    const std::vector<ClipRow> clips = camera.Clips();
    if (!*c.clipCodecs) {
      EXPECT_TRUE(clips.empty());
      continue;
    }
    ASSERT_FALSE(clips.empty());
    EXPECT_EQ(testsupport::StreamCodecs(camera.ClipFile(clips.back())), c.clipCodecs);
    EXPECT_GT(testsupport::DurationSeconds(camera.ClipFile(clips.back())), 1.5);
  }
}

}  // namespace
