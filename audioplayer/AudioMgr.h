// The audio manager of the audio player: one audible camera channel at a time.
//
// Compressed packets of the current channel enter a ring of 64 input slots; a
// decode thread decodes them (G.711 µ-law and A-law, AAC through FAAD2) into a
// ring of 8 output slots, each one output buffer of the SDL device; SDL's audio
// thread takes the oldest complete slot for every buffer it plays and stale
// slots are dropped, so the sound lags the camera by a bounded amount.
//
//   CAudioMgr mgr;
//   mgr.SetFormat(5, kAudioCodecAac, nullptr, 16000, 1);
//   mgr.SelectChannel(5);                  // opens the device; 0 = no channel
//   mgr.PushPacket(5, frame, size);        // any thread, once per frame
//   mgr.Stop();                            // once; the manager stays silent afterwards
//
// Threads: the commands may come from several threads (the layout component's
// GUI thread, a feeder's delivery thread); they are serialised by one lock.
// The packet push, the decode-and-append step and the buffer fill share another
// lock, the one SDL's callback takes, and the device is never closed under it.
//
// The output device is the system's default, or the SDL device named by the
// environment variable TRELO_AUDIO_DEVICE.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "audioplayer/AudioCodecs.h"
#include "common/spine/AudioPlayerCommand.h"
#include "platform/win/sync.h"

namespace audioplayer {

// Where the player's sound goes: SDL's audio device (SdlAudioOutput) or, in tests,
// a stand-in that never calls back.
class AudioOutput {
 public:
  using FillFn = void (*)(void* user, uint8_t* stream, int len);
  virtual ~AudioOutput() = default;
  // Opens and starts playing 16-bit little-endian PCM; `fill` is called from the
  // output's own thread for every buffer. The buffer size in bytes, 0 on failure.
  virtual int Open(int rate, int channels, int samples, FillFn fill, void* user) = 0;
  // Returns once `fill` is no longer running; the caller holds none of fill's locks.
  virtual void Close() = 0;
};

// SDL's audio subsystem is started for each opening and stopped with its closing, through
// the wave library's lock, which the renderers' mixer shares (platform/wave/sdl_audio.h).
std::unique_ptr<AudioOutput> MakeSdlAudioOutput();

struct ChannelRecord {
  int32_t codec = kAudioCodecNone;  // 0: not configured
  int32_t sampleRate = 0;
  int32_t bytesPerSample = 0;
  int32_t channels = 0;
  int32_t samplesPerBuffer = 0;
  int32_t obtainedBufferBytes = 0;
  char16_t name[kAudioFormatNameChars] = {};
};

class CAudioMgr {
 public:
  static constexpr int kOutputSlots = 8;
  static constexpr int kOutputSlotBytes = 65536;
  static constexpr int kInputSlots = 64;
  static constexpr int kInputSlotBytes = 4096;
  static constexpr int kDropAfterSelect = 12;
  static constexpr int kInitialSlotCapacity = 4096;
  static constexpr int kLargestSlotCapacity = 0xF800;
  static constexpr uint32_t kTrimAfterMs = 3000;
  static constexpr uint32_t kDecodeWaitMs = 1000;

  explicit CAudioMgr(std::unique_ptr<AudioOutput> output = MakeSdlAudioOutput());
  ~CAudioMgr();
  CAudioMgr(const CAudioMgr&) = delete;
  CAudioMgr& operator=(const CAudioMgr&) = delete;

  // ---------------------------------------------------------------- commands
  // Channel 1..64, codec 1..3; rate and channels 0 take 8000 Hz and one channel.
  void SetFormat(int32_t channel, int32_t codec, const char16_t* name, int32_t sampleRate, int32_t channels);
  // 0..64 (0: none); opens the device at the channel's format.
  void SelectChannel(int32_t channel);
  void PushPacket(int32_t channel, const uint8_t* data, int32_t length);
  // Stops the channel when it plays and forgets its format.
  void ResetChannel(int32_t channel);
  // Once: the decode thread leaves, the device closes; later commands do nothing.
  void Stop();

  // ---------------------------------------------------------------- inside the player
  // SDL's request for one output buffer: 1 with the oldest complete slot copied in
  // (the rest of the buffer silent), 0 when nothing is queued (the caller plays silence).
  int Fill(uint8_t* buffer, int size);
  // Appends decoded PCM to the output ring (the callback lock held by the caller).
  void AppendOutputLocked(const uint8_t* pcm, size_t n);

  int32_t Current() const { return current_.load(); }
  ChannelRecord Record(int32_t channel) const;
  int QueuedOutputSlots() const { return outCount_.load(); }
  int QueuedPackets() const { return inCount_.load(); }
  int SlotCapacity() const { return slotCapacity_; }
  // The rate and channel count the sound device was opened with (0 when closed).
  int DeviceRate() const { return deviceRate_.load(); }
  int DeviceChannels() const { return deviceChannels_.load(); }
  std::mutex& CallbackLock() { return lock_; }
  // Millisecond ticks for the trim (tests step them).
  void SetClock(std::function<uint32_t()> now);

 private:
  struct OutputSlot {
    uint8_t pcm[kOutputSlotBytes];
    int32_t length;
  };
  struct InputSlot {
    uint8_t data[kInputSlotBytes];
    int32_t length;
  };

  static void FillCallback(void* user, uint8_t* stream, int len);
  void DecodeThread();
  // One packet of the current channel into the output ring (lock_ held). Returns
  // false when the AAC decoder reported a format the device does not play.
  bool DecodeLocked(const uint8_t* data, int32_t length, int32_t codec);
  void TrimLocked();
  void ClearOutputLocked();
  void ClearInputLocked();
  // controlLock_ held, lock_ not: the device at the given format; its buffer size in bytes, 0 on failure.
  int OpenDevice(int rate, int channels, int samples);
  void CloseDevice();
  // The current channel stops (device closed, output emptied); controlLock_ held.
  void StopCurrent();
  // The AAC decoder puts out another format than the device plays: the device is opened again.
  void ReopenForDecoder(int32_t channel, uint64_t selection, int rate, int channels);
  uint32_t Now() const;

  std::atomic<int32_t> stopping_{0};
  std::mutex controlLock_;
  ChannelRecord channels_[kAudioPlayerChannels + 1];
  std::atomic<int32_t> current_{0};
  std::atomic<uint64_t> selection_{0};  // counts selections, so a late reopen knows it is stale
  win::Event wake_{true};
  mutable std::mutex lock_;

  // Output ring.
  std::atomic<int32_t> outWrite_{0}, outRead_{0}, outCount_{0};
  int32_t slotCapacity_ = kInitialSlotCapacity;
  std::unique_ptr<OutputSlot[]> out_;
  std::unique_ptr<uint8_t[]> scratch_;  // decoded PCM of one packet

  // Input ring.
  std::atomic<int32_t> inWrite_{0}, inRead_{0}, inCount_{0};
  std::unique_ptr<InputSlot[]> in_;

  CAdtsAacDecoder aac_;
  std::unique_ptr<AudioOutput> output_;
  bool deviceOpen_ = false;
  std::atomic<int32_t> deviceRate_{0}, deviceChannels_{0};
  int32_t dropCounter_ = 0;
  uint32_t lastTrimTick_ = 0;
  std::function<uint32_t()> now_;
  std::thread decoder_;
};

}  // namespace audioplayer
