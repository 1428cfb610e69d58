/*
 * Works out the next playback rate and the speaker's state from the arguments alone, keeping
 * nothing between calls.
 */
#include "Com/Layout/kelGuiLayoutBasic/playback/TransportRules.h"

namespace playback {

std::optional<double> SteppedRate(double rate, bool faster) {
  if (faster) {
    // The limit is tested before doubling, so 4 still becomes 8; the negated form also turns away
    // NaN.
    if (!(rate < 8 && rate != 0)) return std::nullopt;
    return rate * 2;
  }
  if (!(rate > 0.25)) return std::nullopt;
  return rate * 0.5;
}

SpeakerState SpeakerPressed(bool channelSelected, bool speakerOn) {
  if (!channelSelected) return {};
  return {.changes = true, .enabled = true, .muted = !speakerOn};
}

SpeakerState SpeakerAtRate(double rate, bool channelSelected, bool speakerOn) {
  if (rate == 1.0) return SpeakerPressed(channelSelected, speakerOn);
  return {.changes = true, .enabled = false, .muted = std::nullopt};
}

}  // namespace playback
