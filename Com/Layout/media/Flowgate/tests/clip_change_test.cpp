// Playback across the changes from one clip into the next, of finished clips and of a camera
// recording now, and playback starting at the time asked for: judged by the presentation times
// of the pictures a test surface was shown (bench/playback_clips measures how long they stood).
#include <gtest/gtest.h>

#include "Com/Layout/media/Flowgate/tests/clip_change_fixture.h"
#include "Com/Layout/media/Flowgate/tests/playback_fixture.h"

using namespace fgplay;
using namespace clipchange;

namespace {

constexpr int64_t kClipSeconds = 3;
// One picture's interval at the test file's 25 a second, and what a loaded machine may add: a
// renderer passes over a picture that comes 100 ms late when a newer one is queued.
constexpr int64_t kPictureUs = 40000;
// Less than a group of pictures (a second), which a change that lost its key picture would miss.
constexpr int64_t kLoadUs = 900000;

class ClipChangeTest : public testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    manager = com::MakeObject<CRecordingManager>();
    ASSERT_EQ(manager->QueryInterface(IID_ICrossChannelControl, cross.put_void()), S_OK);
    const std::u16string prefix = text::Utf8ToUtf16(storage.path.string());
    ASSERT_EQ(manager->InitializeArchive(prefix.c_str(), u"master2.db", 0, kClipSeconds * kSecond, 0, 0), S_OK);
  }
  void TearDown() override {
    if (cross) cross->Stop(nullptr, 0);
    if (manager) manager->RemoveAllChannels();
    if (window) render::UnregisterVideoSurface(window);
  }
  void Open(uint16_t ch) {
    ASSERT_EQ(manager->AddPlaybackStream(ch, 1), S_OK);
    window = render::RegisterVideoSurface(surface);
    ComPtr<IFlowgate> f;
    ASSERT_EQ(manager->GetFlowgate(ch, ePlaybackStream, f.put()), S_OK);
    ASSERT_EQ(f->AttachVideoWindow(window, nullptr), S_OK);
  }
  // Whether a picture at or after t is shown among those after the first `from`.
  bool ShownUpTo(int64_t t, std::chrono::seconds bound, size_t from = 0) {
    return Within([&] {
      const auto p = surface->Presents();
      return p.size() > from && p.back().pts >= t;
    }, bound);
  }
  // The presentation times run on across each change: no picture between the two sides is
  // missing beyond what load may cost, and the first one shown is not before the start.
  void ExpectRunsOnAcross(const std::vector<int64_t>& ends, int64_t start) {
    const std::vector<Shown> shown = ShownOf(*surface);
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(shown.front().pts, start) << "a picture from before the start was shown";
    for (const Change& c : Changes(shown, ends)) {
      SCOPED_TRACE("the change at " + std::to_string(c.at));
      EXPECT_TRUE(c.passed) << "the pictures did not go on into the next clip";
      EXPECT_LE(c.ptsGapUs, kPictureUs + kLoadUs) << "pictures missing across the change";
    }
  }

  TempDir storage, media;
  ComPtr<CRecordingManager> manager;
  ComPtr<ICrossChannelControl> cross;
  std::shared_ptr<render::TestVideoSurface> surface = std::make_shared<render::TestVideoSurface>(160, 120);
  HWND window = nullptr;
};

TEST_F(ClipChangeTest, FinishedClipsPlayOneIntoTheNextWithoutAGap) {
  const std::string file = MakeTestFile(media.path, "cam.mkv", "h264", "pcm_mulaw", 4 * kClipSeconds + 1.0);
  ASSERT_FALSE(file.empty());
  const int64_t baseMs = (WallMs() - 3600 * 1000) / 1000 * 1000;
  {
    Camera camera(manager->Archive(), 1);
    ASSERT_TRUE(camera.ok());
    ASSERT_GT(camera.Send(file, baseMs), 0);
  }
  const std::vector<clip_t> clips = fgplay::Clips(manager->Archive(), 1, 0, INT64_MAX);
  ASSERT_GE(clips.size(), 4u);
  std::vector<int64_t> ends;
  for (size_t i = 0; i + 1 < clips.size(); ++i) ends.push_back(clips[i].nEndTime);
  Open(1);
  // Between two key pictures (one a second) of the first clip.
  const int64_t start = clips.front().nCreationTime + 1300000;
  ASSERT_EQ(cross->LockArchive(clips.front().nCreationTime, clips.back().nEndTime, nullptr, 0), S_OK);
  ASSERT_EQ(cross->Play(start, nullptr, 0), S_OK);
  ASSERT_TRUE(ShownUpTo((ends.back() + clips.back().nEndTime) / 2, 120s))
      << "the playback did not reach the last clip: " << surface->PresentCount() << " pictures shown, the last at "
      << (surface->PresentCount() ? (surface->Presents().back().pts - start) / 1000 : -1) << " ms after the start, "
      << "the clips end at " << (ends[0] - start) / 1000 << ", " << (ends[1] - start) / 1000 << ", "
      << (ends[2] - start) / 1000 << " ms";
  ExpectRunsOnAcross(ends, start);
}

TEST_F(ClipChangeTest, ARecordingFollowedWhileWrittenGoesOnIntoEachNewClip) {
  const std::string file = MakeTestFile(media.path, "live.mkv", "h264", "pcm_mulaw", 4 * kClipSeconds + 2.0);
  ASSERT_FALSE(file.empty());
  Camera camera(manager->Archive(), 2);
  ASSERT_TRUE(camera.ok());
  const int64_t from = WallMs() * 1000;
  camera.SendLive(file);
  // The window opens while the first clip is written, and plays from a second and a half back.
  ASSERT_TRUE(Within([&] {
    const auto c = fgplay::Clips(manager->Archive(), 2, 0, INT64_MAX);
    return !c.empty() && c.back().nEndTime >= from + 2 * kSecond;
  }, 60s)) << "nothing was recorded";
  const int64_t opened = WallMs() * 1000;
  const std::vector<clip_t> listed = fgplay::Clips(manager->Archive(), 2, 0, INT64_MAX);
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_LT(listed.front().nId, 0) << "the clip being written is listed as such";
  Open(2);
  const int64_t start = opened - 1500000;
  ASSERT_EQ(cross->LockArchive(from - 60 * kSecond, opened, nullptr, 0), S_OK);
  ASSERT_EQ(cross->Play(start, nullptr, 0), S_OK);
  // Two changes from a clip just finished into the one being written, and a second beyond.
  ASSERT_TRUE(Within([&] { return fgplay::Clips(manager->Archive(), 2, 0, INT64_MAX).size() >= 3; }, 120s));
  const int64_t secondChange = fgplay::Clips(manager->Archive(), 2, 0, INT64_MAX)[1].nEndTime;
  ASSERT_TRUE(ShownUpTo(secondChange + kSecond, 120s)) << "the playback stayed where the first clip ended";
  camera.Stop();
  std::vector<int64_t> ends;
  for (const clip_t& c : fgplay::Clips(manager->Archive(), 2, 0, INT64_MAX))
    if (c.nEndTime <= secondChange) ends.push_back(c.nEndTime);
  ASSERT_EQ(ends.size(), 2u);
  ExpectRunsOnAcross(ends, start);
}

// Play at a time between two key pictures: the first picture shown is the one at that time,
// decoded from the key picture before it; nothing before it is shown. In a finished clip (read
// by its index) and in the clip being written (no index yet: read from its start).
TEST_F(ClipChangeTest, PlayStartsAtTheTimeAskedInAFinishedClipAndInTheOneBeingWritten) {
  const std::string file = MakeTestFile(media.path, "live.mkv", "h264", "pcm_mulaw", 3 * kClipSeconds + 2.0);
  ASSERT_FALSE(file.empty());
  Camera camera(manager->Archive(), 3);
  ASSERT_TRUE(camera.ok());
  camera.SendLive(file);
  // A finished clip and most of the next one written.
  ASSERT_TRUE(Within([&] {
    const auto c = fgplay::Clips(manager->Archive(), 3, 0, INT64_MAX);
    return c.size() >= 2 && c[0].nId > 0 && c[1].nEndTime >= c[1].nCreationTime + 1600000;
  }, 60s)) << "nothing was recorded";
  const std::vector<clip_t> clips = fgplay::Clips(manager->Archive(), 3, 0, INT64_MAX);
  Open(3);
  struct Case {
    const char* name;
    int64_t at;
  } cases[] = {
      {"the clip being written", clips[1].nCreationTime + 1300000},
      {"a finished clip", clips[0].nCreationTime + 1700000},
  };
  ASSERT_EQ(cross->LockArchive(clips[0].nCreationTime - 10 * kSecond, WallMs() * 1000, nullptr, 0), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = surface->PresentCount();
    ASSERT_EQ(cross->Play(c.at, nullptr, 0), S_OK);
    ASSERT_TRUE(ShownUpTo(c.at, 60s, before)) << "nothing was shown";
    const auto shown = surface->Presents();
    ASSERT_GT(shown.size(), before);
    EXPECT_GE(shown[before].pts, c.at) << "a picture from before the time asked was shown";
    // Decoding up to it takes a moment: on a loaded machine the pictures just after it may come
    // too late to be shown.
    EXPECT_LE(shown[before].pts, c.at + 2 * kSecond) << "the playback began later than asked";
    cross->Stop(nullptr, 0);
  }
}

}  // namespace
