/*
 * Pure decisions on the values passed in, with no shared state: LookOf relies on AwaitsPictures
 * for its connecting case, and the other functions stand alone.
 */
#include "Com/Layout/kelGuiLayoutBasic/live/TileState.h"

#include <string>

namespace live {

TileLook LookOf(const TileFacts& f) {
  const bool bound = f.channel > 0;
  // A lost signal kept from before the tile was switched off says nothing of a channel it no longer shows.
  if (bound && f.noSignal) return TileLook::kNoSignal;
  // Must precede the waiting test: a tile with centerWords set and no picture yet satisfies both,
  // and would otherwise show kConnecting.
  if (f.centerWords) return TileLook::kWords;
  if (AwaitsPictures(f)) return TileLook::kConnecting;
  if (f.bottomWords) return TileLook::kBand;
  return f.attached && bound ? TileLook::kPictures : TileLook::kDark;
}

bool AwaitsPictures(const TileFacts& f) { return f.attached && f.channel > 0 && !f.noSignal && !f.hasPicture; }

TitleParts TitlePartsOf(int32_t sound, bool highlight) {
  TitleParts p;
  p.soundButton = sound == kSoundOn || sound == kSoundMuted;
  p.icon = highlight;
  // The sound button lies left of the icon, so with both shown the caption stops at the button.
  p.caption = p.soundButton ? CaptionEnd::kSoundButton : highlight ? CaptionEnd::kIcon : CaptionEnd::kStripEnd;
  return p;
}

SoundCommand SoundClicked(int32_t now, int32_t asked) {
  if (asked == kSoundNone || asked == now) return SoundCommand::kNothing;
  return asked == kSoundOn ? SoundCommand::kListen : SoundCommand::kSilence;
}

int32_t FirstSoundState(int32_t stored, std::u16string_view model) {
  if (stored != kSoundUndecided) return stored;
  std::u16string upper(model);
  // Folds only a to z, independent of locale: "ktr7" matches too.
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return upper.find(u"KTR7") != std::u16string::npos ? kSoundNone : kSoundOn;
}

// Sound on with channel -1 gives 0, not -1.
int32_t AudibleChannel(int32_t sound, int32_t channel) { return sound == kSoundOn && channel > 0 ? channel : 0; }

}  // namespace live
