// What a tile shows and what its title strip's sound button does, as tables over the facts.
#include <gtest/gtest.h>

#include "Com/Layout/kelGuiLayoutBasic/live/TileState.h"

using namespace live;

namespace {
// Turns a look into text so that a failed row prints the two names instead of two numbers; a value
// outside the enumerators comes back as "?".
const char* Name(TileLook l) {
  switch (l) {
    case TileLook::kNoSignal: return "NoSignal";
    case TileLook::kWords: return "Words";
    case TileLook::kConnecting: return "Connecting";
    case TileLook::kBand: return "Band";
    case TileLook::kPictures: return "Pictures";
    case TileLook::kDark: return "Dark";
  }
  return "?";
}
}  // namespace

// Each row feeds the same facts to LookOf and AwaitsPictures. Many rows set several facts at once
// to pin the order: a missing channel beats a loss, a loss beats the centre words, the words beat
// "Connecting", and the bottom band shows only when none of these hold.
TEST(TileLook, TheFirstLookThatHoldsWins) {
  struct Case {
    const char* what;
    // The rows fill the facts by position, so a field added or moved in TileFacts shifts the
    // meaning of every row here.
    TileFacts facts;  // channel, noSignal, attached, hasPicture, centerWords, bottomWords
    TileLook look;
    // Kept apart from the look: with the video codec unknown the tile shows words, yet it is
    // attached without a picture or a loss, so it still awaits one.
    bool awaits;
  };
  const Case cases[] = {
      {"no camera", {-1, false, false, false, false, false}, TileLook::kDark, false},
      {"opened, nothing came yet", {5, false, true, false, false, false}, TileLook::kConnecting, true},
      {"live", {5, false, true, true, false, false}, TileLook::kPictures, false},
      {"live, sound codec unknown", {5, false, true, true, false, true}, TileLook::kBand, false},
      // The band waits for the first picture: "Connecting…" alone until then.
      {"opening, nothing can be stored", {5, false, true, false, false, true}, TileLook::kConnecting, true},
      {"camera lost", {5, true, true, true, false, false}, TileLook::kNoSignal, false},
      {"the opening failed", {5, true, false, false, false, false}, TileLook::kNoSignal, false},
      // No signal says more than the notice kept from before the loss.
      {"lost, video codec unknown", {5, true, true, false, true, false}, TileLook::kNoSignal, false},
      {"video codec unknown", {5, false, true, false, true, false}, TileLook::kWords, true},
      {"no video, not connected yet", {5, false, false, false, true, false}, TileLook::kWords, false},
      // Paused live and off-page tiles let their pictures go: dark, never "Connecting…".
      {"live paused", {5, false, false, false, false, false}, TileLook::kDark, false},
      {"live paused, nothing can be stored", {5, false, false, false, false, true}, TileLook::kBand, false},
      // A loss kept past the unbind says nothing of a tile that shows no channel.
      {"switched off after a loss", {-1, true, false, false, false, false}, TileLook::kDark, false},
      {"the focus channel lost", {33, true, true, false, false, false}, TileLook::kNoSignal, false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Name(LookOf(c.facts)), Name(c.look)) << c.what;
    EXPECT_EQ(AwaitsPictures(c.facts), c.awaits) << c.what;
  }
}

// The caption gives way to the leftmost part that is shown. With sound on and the highlight set,
// both button and icon appear and the caption ends at the button, not at the icon.
TEST(TileTitle, TheCaptionEndsBeforeTheSoundButtonOrTheIcon) {
  struct Case {
    int32_t sound;
    bool highlight;
    bool button, icon;
    CaptionEnd end;
  };
  const Case cases[] = {
      {kSoundNone, false, false, false, CaptionEnd::kStripEnd},
      {kSoundNone, true, false, true, CaptionEnd::kIcon},
      {kSoundOn, false, true, false, CaptionEnd::kSoundButton},
      {kSoundOn, true, true, true, CaptionEnd::kSoundButton},
      {kSoundMuted, true, true, true, CaptionEnd::kSoundButton},
      // Not decided yet: no button to click.
      {kSoundUndecided, false, false, false, CaptionEnd::kStripEnd},
  };
  for (const Case& c : cases) {
    const TitleParts p = TitlePartsOf(c.sound, c.highlight);
    EXPECT_EQ(p.soundButton, c.button) << c.sound << "/" << c.highlight;
    EXPECT_EQ(p.icon, c.icon) << c.sound << "/" << c.highlight;
    EXPECT_EQ(p.caption, c.end) << c.sound << "/" << c.highlight;
  }
}

TEST(TileSound, ClicksStartingStatesAndTheAudibleChannel) {
  struct Click {
    int32_t now, asked;
    SoundCommand command;
  };
  // Only a change between muted and on gives a command. Asking for the present state, or for no
  // sound at all, does nothing.
  const Click clicks[] = {
      {kSoundMuted, kSoundOn, SoundCommand::kListen}, {kSoundOn, kSoundMuted, SoundCommand::kSilence},
      {kSoundOn, kSoundOn, SoundCommand::kNothing},   {kSoundOn, kSoundNone, SoundCommand::kNothing},
      {kSoundNone, kSoundNone, SoundCommand::kNothing},
  };
  for (const Click& c : clicks) EXPECT_EQ(SoundClicked(c.now, c.asked), c.command) << c.now << "->" << c.asked;

  struct First {
    int32_t stored;
    std::u16string_view model;
    int32_t state;
  };
  // A decided stored state wins whatever the model: kSoundOn stays on even for KTR7. Undecided
  // turns to none when the model contains "ktr7" in either case, as in "XKTR70"; "KTR 7" with its
  // space does not match and starts with sound on.
  const First firsts[] = {
      {kSoundUndecided, u"NVC-2100", kSoundOn}, {kSoundUndecided, u"", kSoundOn},
      {kSoundUndecided, u"ktr7-b", kSoundNone}, {kSoundUndecided, u"XKTR70", kSoundNone},
      {kSoundUndecided, u"KTR 7", kSoundOn},    {kSoundMuted, u"NVC-2100", kSoundMuted},
      {kSoundOn, u"KTR7", kSoundOn},            {kSoundNone, u"NVC-2100", kSoundNone},
  };
  for (size_t i = 0; i < std::size(firsts); ++i)
    EXPECT_EQ(FirstSoundState(firsts[i].stored, firsts[i].model), firsts[i].state) << "row " << i;

  // 0 stands for no audible channel. It is the answer for each state but kSoundOn, and also for a
  // tile with sound on that shows no channel (-1).
  EXPECT_EQ(AudibleChannel(kSoundOn, 5), 5);
  EXPECT_EQ(AudibleChannel(kSoundOn, -1), 0);
  EXPECT_EQ(AudibleChannel(kSoundMuted, 5), 0);
  EXPECT_EQ(AudibleChannel(kSoundNone, 5), 0);
  EXPECT_EQ(AudibleChannel(kSoundUndecided, 5), 0);
}
