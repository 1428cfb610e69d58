// The one live channel whose sound is heard, for the windows that silence it while they are
// open and give it back when they close (the configuration window). layout::ILiveVideo gives
// it (layout::LiveStreams implements it); a test hands in a double that keeps the calls.
//
//   const int32_t kept = audio.ReleaseAudioChannel();   // silence, remember who was heard
//   if (kept > 0) audio.SelectAudioChannel(kept);       // on close
//
// Contract.
// - Thread: the GUI thread.
// - Waits: none: the audio player is told on a thread of its own and the sound tap changed on
//   the channel's window thread, in the order asked; the last selection wins.
// - Locks: none held across calls (base/LiveStreams.h names those its threads take).
#pragma once
#include <cstdint>

namespace layout {

class IAudibleChannel {
 public:
  virtual ~IAudibleChannel() = default;
  // The channel becomes the audible one; 1.
  virtual int32_t SelectAudioChannel(int32_t channel) = 0;
  // Nothing is heard; the channel that was audible (0 none).
  virtual int32_t ReleaseAudioChannel() = 0;
  virtual int32_t AudibleChannel() const = 0;
};

}  // namespace layout
