// What one live tile shows, without a window: which of its looks wins for the facts of its
// channel, which parts its title strip shows and where the caption ends, what a click on the
// sound button asks of the program, and the sound state a camera starts with. The tile
// (LiveWnd.h) and its strip ask and paint the answer.
//
//   TileFacts f;
//   f.channel = 5;                         // bound and on
//   f.attached = true;                     // pictures asked for
//   LookOf(f);                             // TileLook::kConnecting until the first picture
//   TitlePartsOf(kSoundOn, true).caption;  // CaptionEnd::kSoundButton: the icon is cut off
//
// Plain functions; any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace live {

// Sound states of a tile (the characters of "PlaySndState").
inline constexpr int32_t kSoundNone = 0;
inline constexpr int32_t kSoundOn = 1;
inline constexpr int32_t kSoundMuted = 2;
inline constexpr int32_t kSoundUndecided = 3;

// What stream control told of a connected camera's streams (kXEvtStreamNotice).
struct TileNotice {
  int32_t video = 1;      // eStreamState: 0 absent, 1 plays, 2 codec not supported
  int32_t audio = 1;
  int32_t recording = 0;  // 1 recorded, 0 not asked, -1 asked but nothing can be stored
  std::u16string videoCodec, audioCodec;
};

// The facts a tile's look follows.
struct TileFacts {
  int32_t channel = -1;      // the channel whose pictures the tile was bound to show; -1 off
  bool noSignal = false;     // the channel's video-loss event, or a failed opening
  bool attached = false;     // the tile's window is at the channel's renderer (on the page, not paused)
  bool hasPicture = false;   // a picture came since the surface was last emptied
  bool centerWords = false;  // the stream notice says why no picture can come
  bool bottomWords = false;  // the stream notice says what is missing beside a picture that plays
};

// What the tile paints, the first that holds in this order.
enum class TileLook {
  kNoSignal,    // a bound channel lost its video: the red "No Signal" on the field ground
  kWords,       // the notice's words in place of a picture that cannot come
  kConnecting,  // pictures asked for, none came yet: "Connecting…" over the dark surface
  kBand,        // the surface with the notice's band along its bottom
  kPictures,    // the surface with the channel's pictures
  kDark,        // the surface without pictures: nothing bound, off the page or live paused
};
TileLook LookOf(const TileFacts& facts);
// Pictures are asked for and none came yet (the stream is opened on its channel's thread, the
// camera answers later), whatever else the tile says meanwhile.
bool AwaitsPictures(const TileFacts& facts);

// Where a title strip's caption ends: it is cut there, never drawn under the parts at its right.
enum class CaptionEnd { kStripEnd, kSoundButton, kIcon };
struct TitleParts {
  bool soundButton = false;  // shown, and a click on it is the strip's
  bool icon = false;         // the state (recording) icon
  CaptionEnd caption = CaptionEnd::kStripEnd;
};
TitleParts TitlePartsOf(int32_t sound, bool highlight);

// What a click on the sound button asks (`asked`: the button's state after the click).
enum class SoundCommand {
  kNothing,  // no button hit, or the state it already had
  kListen,   // ask the camera whether its sound is on, and make its channel the audible one
  kSilence,  // nothing is audible any more
};
SoundCommand SoundClicked(int32_t now, int32_t asked);

// The sound state a camera's tile starts with: the one stored for its channel, and where none was
// decided yet, on, but for the models that send no sound (KTR7 in the model name, any case).
int32_t FirstSoundState(int32_t stored, std::u16string_view model);

// What a tile's sound means for the audible channel: its channel (when on and bound), else 0
// (nothing audible).
int32_t AudibleChannel(int32_t sound, int32_t channel);

}  // namespace live
