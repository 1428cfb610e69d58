// The progress record a renderer posts to its receivers.
#pragma once
#include <cstddef>
#include <cstdint>

// The progress record a renderer posts (lParam of the message; the receiver
// frees it with CoTaskMemFree). Offsets are fixed: it crosses threads and components.
struct ProgressReport {
  int16_t channel;    // 0xFFFF when none was set
  uint8_t padding1[6];
  int64_t timestamp;  // media time, microseconds
  int32_t state;      // playback_state_t: 0 stop, 1 pause, 2 running
  uint8_t padding2[4];
  double rate;
};
static_assert(sizeof(ProgressReport) == 32);
static_assert(offsetof(ProgressReport, timestamp) == 8);
static_assert(offsetof(ProgressReport, state) == 16);
static_assert(offsetof(ProgressReport, rate) == 24);
