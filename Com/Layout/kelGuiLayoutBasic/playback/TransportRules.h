// The rules of the playback window's rate buttons and speaker, kept apart from the
// widgets so that tables can try them. Plain values in, plain values out; no clock,
// no wall, no thread of their own.
//
//   if (auto r = SteppedRate(rate, /*faster=*/true)) clock->SetRate(*r);
//   const SpeakerState s = SpeakerAtRate(*r, selected != kNone, speaker->isChecked());
#pragma once
#include <optional>

namespace playback {

// The rate after one press of Faster (doubled, up to 8×) or Slower (halved, down to
// 0.25×); nullopt when the press does nothing: at a limit, or at the rate 0 a clock
// that is not running reports.
std::optional<double> SteppedRate(double rate, bool faster);

// What the speaker button shows and what the selected cell hears.
struct SpeakerState {
  bool changes = false;          // false: the button and the sound stay as they are
  bool enabled = false;          // the button can be pressed
  std::optional<bool> muted;     // the selected cell's sound; nullopt: left as it is
  bool operator==(const SpeakerState&) const = default;
};

// The speaker pressed (or its rule applied again): with a channel in the selected cell
// the button is enabled and the cell is heard exactly while the button is on; with no
// channel selected nothing changes.
SpeakerState SpeakerPressed(bool channelSelected, bool speakerOn);

// After the rate changed: the speaker can be pressed at 1× only, so any other rate
// disables the button and leaves the cell's sound as it is; back at 1× the speaker's
// own rule applies.
SpeakerState SpeakerAtRate(double rate, bool channelSelected, bool speakerOn);

}  // namespace playback
