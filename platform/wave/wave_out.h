// Wave output in the shape the audio renderer expects of a wave-output device:
// open a stream in a PCM format, write buffers, get each buffer back through a
// done notification on the caller's callback queue, read the played position,
// reset, set the volume, close.
//
// One SDL2 audio device mixes every open stream (each converted to the device's
// format). Reset and close complete every pending buffer. When no device can be
// opened, a timer plays the buffers into nothing at the stream's own rate, so
// positions advance and nothing waits forever.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com/com.h"

namespace wave {

struct WaveFormat {
  uint16_t channels = 1;
  uint32_t samplesPerSecond = 8000;
  uint16_t bitsPerSample = 16;  // 8 (unsigned), 16 or 32 (signed)
  uint16_t BlockAlign() const { return static_cast<uint16_t>(channels * bitsPerSample / 8); }
  uint32_t AvgBytesPerSecond() const { return samplesPerSecond * BlockAlign(); }
};

// A buffer handed to the device. The caller keeps it alive until it comes back.
struct WaveHeader {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  void* user = nullptr;  // back pointer for the caller
  bool done = false;     // set when the buffer came back
};

// The caller's callback queue: done and close notifications, in order.
class WaveCallbackQueue {
 public:
  enum Kind { kDone, kClose, kQuit };
  struct Item {
    Kind kind;
    WaveHeader* header;
  };
  void Post(Kind kind, WaveHeader* header = nullptr);
  // Waits up to `timeout` for the next notification; false on timeout.
  bool Wait(Item* out, std::chrono::milliseconds timeout);

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Item> items_;
};

class WaveStream;

// Opens a stream; E_INVALIDARG for a format that cannot be played, E_FAIL when
// neither a device nor the timer fallback can run. `queue` must outlive the stream.
HRESULT WaveOutOpen(const WaveFormat& format, std::shared_ptr<WaveCallbackQueue> queue,
                    std::unique_ptr<WaveStream>* out);

class WaveStream {
 public:
  ~WaveStream();  // closes
  // Queues a buffer; E_INVALIDARG for a null header, E_FAIL after Close.
  HRESULT Write(WaveHeader* header);
  // A live stream: before it first plays (and after a reset) it gathers one of its longest
  // buffers and a margin, so a camera's packets that come a little late do not leave it dry.
  void GatherBeforePlaying(bool on);
  // Returns every pending buffer (done notifications) and sets the position to 0.
  void Reset();
  // Reset, then a close notification; later calls do nothing.
  void Close();
  // Bytes played since open or the last reset.
  HRESULT GetPositionBytes(uint64_t* bytes);
  // Low word left, high word right, 0..0xFFFF each.
  void SetVolume(uint32_t volume);
  size_t Pending();

  const WaveFormat& Format() const { return format_; }

 private:
  friend class Mixer;
  friend HRESULT WaveOutOpen(const WaveFormat&, std::shared_ptr<WaveCallbackQueue>, std::unique_ptr<WaveStream>*);
  WaveStream() = default;

  WaveFormat format_;
  std::shared_ptr<struct StreamState> state_;
};

// Which back end the mixer runs on ("sdl:<driver>" or "timer"), for tests and traces.
std::string WaveBackendName();

}  // namespace wave
