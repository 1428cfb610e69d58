// The sound button's state of each live channel, kept from one run to the next in the
// setting "PlaySndState": one character per channel, the character at position i for
// channel i (1 to 63; position 0 is never used).
//   '0' the tile has no sound button   '1' sound on   '2' muted   '3' not decided yet
// GUI thread.
//
//   ChannelStateMap states(&sysEnv);
//   states.Load(33, sysEnv.playSndState.c_str());
//   states.SetState(5, 2);     // channel 5 muted
//   states.Save();
#pragma once
#include <cstdint>

class CDbSqlite_SysEnv;

class ChannelStateMap {
 public:
  static constexpr int32_t kCapacity = 64;

  explicit ChannelStateMap(CDbSqlite_SysEnv* settings);

  // count := min(count, 64); the first min(length, 64) characters of `text` go to
  // positions 0... . A character that is no state reads as '0' (no button).
  void Load(int32_t count, const char16_t* text);
  // Channel outside 1..63: 0 and nothing changes. Else '1' for 1, '2' for 2 and '0' for
  // anything else; 1.
  int32_t SetState(int32_t channel, int32_t state);
  // Channel outside 1..63: 0; else the state 0 to 3.
  int32_t GetState(int32_t channel) const;
  // The 64 characters to "PlaySndState" (table and memory); the table's result.
  int32_t Save();

  int32_t Count() const { return count_; }
  const char16_t* Text() const { return text_; }

 private:
  CDbSqlite_SysEnv* settings_;
  int32_t count_ = 32;
  char16_t text_[kCapacity + 1] = {};
};
