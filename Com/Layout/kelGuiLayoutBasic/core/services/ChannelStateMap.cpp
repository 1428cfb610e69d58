/*
 * Holds one sound-state character per channel in a fixed array: loading cleans the saved text,
 * single states change in memory, and the settings object and its table see a change only when
 * Save copies the whole array out.
 */
#include "Com/Layout/kelGuiLayoutBasic/core/services/ChannelStateMap.h"

#include <algorithm>

#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"

namespace {
bool InRange(int32_t channel) { return channel >= 1 && channel < ChannelStateMap::kCapacity; }
}  // namespace

ChannelStateMap::ChannelStateMap(CDbSqlite_SysEnv* settings) : settings_(settings) {
  // Fills the 64 positions and leaves the 65th at zero, so the array can be handed out as a
  // terminated string.
  std::fill(text_, text_ + kCapacity, u'0');
}

void ChannelStateMap::Load(int32_t count, const char16_t* text) {
  count_ = std::min(count, kCapacity);
  if (!text) return;
  for (int32_t i = 0; i < kCapacity && text[i]; ++i) {
    // The setting is read from a file anyone may have edited: only the four states
    // reach the tiles.
    text_[i] = text[i] >= u'0' && text[i] <= u'3' ? text[i] : u'0';
  }
}

int32_t ChannelStateMap::SetState(int32_t channel, int32_t state) {
  if (!InRange(channel)) return 0;
  text_[channel] = state == 1 ? u'1' : state == 2 ? u'2' : u'0';
  return 1;
}

int32_t ChannelStateMap::GetState(int32_t channel) const { return InRange(channel) ? text_[channel] - u'0' : 0; }

int32_t ChannelStateMap::Save() {
  if (!settings_) return 0;
  settings_->playSndState = text_;
  return settings_->SetStringValue(text_, u"PlaySndState");
}
