// Where an export ends over the clips the archive lists, without a window.
#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/playback/MediaExporter.h"

namespace playback {
namespace {

// The cases are written in seconds; this factor turns them into the microseconds the clips count
// in.
constexpr int64_t kS = 1000000;

// Fields not set here stay zero. In the cases below a negative id stands for the clip still being
// written.
clip_t Clip(int64_t id, int64_t from, int64_t to) {
  clip_t c{};
  c.nId = id;
  c.nCreationTime = from * kS;
  c.nEndTime = to * kS;
  return c;
}

TEST(ExportReach, EndsAtTheAskedEndOrWhereTheRecordingStands) {
  // Asked for 30 to 90 with clips 0 to 60 and 60 to 75, the second still being written, the reach
  // ends at 75 and is cut. With clip 0 to 60 alone it ends at 60: cut if the channel records at
  // 61, before the asked end, but not if it records at 200 or not at all.
  const struct {
    const char* name;
    std::vector<clip_t> listed;
    int64_t start, asked;  // s
    ExportReach want;      // end in s
    int64_t recordingAt = 0;  // s; 0: the channel was not recording
  } cases[] = {
      {"all of it recorded", {Clip(1, 0, 60), Clip(2, 60, 120)}, 30, 90, {90, true, false}},
      {"the recording ended before the asked end", {Clip(1, 0, 60)}, 30, 90, {60, true, false}},
      {"the clip being written stands before the asked end", {Clip(1, 0, 60), Clip(-7, 60, 75)}, 30, 90, {75, true, true}},
      {"the clip being written reaches past the asked end", {Clip(1, 0, 60), Clip(-7, 60, 95)}, 30, 90, {90, true, false}},
      {"a finished clip ends last, the one being written lies after the asked end", {Clip(1, 0, 60), Clip(-7, 100, 110)}, 30, 90,
       {60, true, false}},
      {"a gap, then the clip being written", {Clip(1, 0, 40), Clip(-7, 70, 80)}, 30, 90, {80, true, true}},
      {"nothing in the asked minutes", {Clip(1, 0, 20)}, 30, 90, {0, false, false}},
      {"a clip ending right at the start holds nothing of it", {Clip(1, 0, 30)}, 30, 90, {0, false, false}},
      {"nothing listed", {}, 30, 90, {0, false, false}},
      // A clip the recorder has just begun is not listed before its first blocks are written.
      {"the channel records, its new clip not listed yet", {Clip(1, 0, 60)}, 30, 90, {60, true, true}, 61},
      {"the channel records, the asked end lies before now", {Clip(1, 0, 60)}, 30, 90, {60, true, false}, 200},
      {"the channel records, all of it recorded", {Clip(1, 0, 60), Clip(2, 60, 120)}, 30, 90, {90, true, false}, 121},
      {"the channel records, nothing in the asked minutes", {Clip(1, 0, 20)}, 30, 90, {0, false, false}, 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that leaves recordingAt out has 0 there, and 0 survives the scaling, so it still
    // means a channel that was not recording.
    const ExportReach got = ReachOf(c.listed, c.start * kS, c.asked * kS, c.recordingAt * kS);
    EXPECT_EQ(got.end, c.want.end * kS);
    EXPECT_EQ(got.recorded, c.want.recorded);
    EXPECT_EQ(got.cut, c.want.cut);
  }
}

}  // namespace
}  // namespace playback
