// The record of kMsgAudioPlayerCommand, the one message the audio player takes
// besides kMsgStopAll. The layout component and any component that feeds the
// player with a camera's compressed audio meet at it.
//
//   AudioPlayerCommand c{};
//   c.command = kAudioCmdSetFormat;  c.channel = 5;
//   c.u.format.codec = kAudioCodecAac;  c.u.format.sampleRate = 16000;  c.u.format.channels = 1;
//   int64_t out = 0;
//   player->Send(nullptr, kMsgAudioPlayerCommand, 0, 0, (MsgParam)&c, (MsgParam)&out);   // 0, or 87
//   c = {};  c.command = kAudioCmdSelectChannel;  c.channel = 5;          ... Send (0 = no channel)
//   c = {};  c.command = kAudioCmdPushPacket;  c.channel = 5;
//   c.u.packet.data = frame;  c.u.packet.length = size;                   ... Send, once per frame
//
// A packet is one compressed frame: G.711 bytes, or one raw AAC frame without an
// ADTS header. The message answers 87 for a null record or output pointer or an
// unknown command, else 0 whatever the command did.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int32_t kAudioCmdSetFormat = 1;
inline constexpr int32_t kAudioCmdSelectChannel = 2;
inline constexpr int32_t kAudioCmdPushPacket = 3;
inline constexpr int32_t kAudioCmdResetChannel = 4;

inline constexpr int32_t kAudioCodecNone = 0;
inline constexpr int32_t kAudioCodecMulaw = 1;
inline constexpr int32_t kAudioCodecAlaw = 2;
inline constexpr int32_t kAudioCodecAac = 3;

inline constexpr int32_t kAudioPlayerChannels = 64;    // channels 1..64
inline constexpr int32_t kAudioMaxPacket = 3840;       // longer packets are dropped
inline constexpr int32_t kAudioFormatNameChars = 260;  // name field, terminator included

struct AudioPlayerCommand {
  int32_t command;  // kAudioCmd...
  int32_t channel;  // 1..64; 0 = none for kAudioCmdSelectChannel
  union {
    struct {
      int32_t codec;                           // kAudioCodecMulaw, kAudioCodecAlaw or kAudioCodecAac
      char16_t name[kAudioFormatNameChars];    // optional; an empty first character means none
      // The stream's own rate and channel count, as the camera's set-up gives them;
      // 0 takes 8000 Hz and one channel.
      int32_t sampleRate;
      int32_t channels;
    } format;
    struct {
      const uint8_t* data;
      int32_t length;  // 1..3840
    } packet;
    uint8_t raw[536];
  } u;
};
static_assert(offsetof(AudioPlayerCommand, channel) == 4);
static_assert(offsetof(AudioPlayerCommand, u.format.codec) == 8);
static_assert(offsetof(AudioPlayerCommand, u.format.name) == 12);
static_assert(offsetof(AudioPlayerCommand, u.format.sampleRate) == 532);
static_assert(offsetof(AudioPlayerCommand, u.format.channels) == 536);
static_assert(offsetof(AudioPlayerCommand, u.packet.data) == 8);
static_assert(offsetof(AudioPlayerCommand, u.packet.length) == 16);
static_assert(sizeof(AudioPlayerCommand) == 544);
