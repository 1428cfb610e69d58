// The rate buttons' and the speaker's rules, without a window.
#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/playback/TransportRules.h"

namespace playback {
namespace {

TEST(TransportRules, RatesStepBetweenAQuarterAndEightTimes) {
  const struct {
    double rate;
    bool faster;
    std::optional<double> after;
  } cases[] = {
      {1, true, 2},          {2, true, 4},          {4, true, 8},
      {8, true, std::nullopt},                        // the top
      {0, true, std::nullopt},                        // a clock that does not run
      {0.25, true, 0.5},     {1, false, 0.5},       {0.5, false, 0.25},
      {0.25, false, std::nullopt},                    // the bottom
      {0, false, std::nullopt},  {8, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << (c.faster ? " faster" : " slower"));
    EXPECT_EQ(SteppedRate(c.rate, c.faster), c.after);
  }
  // Up from the bottom and down from the top pass through 1× exactly.
  double r = 0.25;
  while (auto next = SteppedRate(r, true)) r = *next;
  EXPECT_EQ(r, 8.0);
  while (auto next = SteppedRate(r, false)) r = *next;
  EXPECT_EQ(r, 0.25);
}

TEST(TransportRules, TheSpeakerIsHeardAtOneTimesOnlyAndFollowsItsButton) {
  const struct {
    const char* name;
    double rate;
    bool selected, on;
    SpeakerState want;
  } cases[] = {
      {"1x, on", 1, true, true, {true, true, false}},
      {"1x, off", 1, true, false, {true, true, true}},
      {"1x, no channel selected", 1, false, true, {}},
      {"2x: disabled, sound left", 2, true, true, {true, false, std::nullopt}},
      {"0.5x with no channel", 0.5, false, false, {true, false, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpeakerAtRate(c.rate, c.selected, c.on), c.want);
    if (c.rate == 1) {
      EXPECT_EQ(SpeakerPressed(c.selected, c.on), c.want);
    }
  }
}

}  // namespace
}  // namespace playback
