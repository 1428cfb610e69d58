/*
 * Plays one camera channel at a time: packets wait in an input ring, the decode thread turns them
 * into PCM in an output ring, and the device's callback takes one slot per buffer. A channel needs
 * SetFormat before SelectChannel, which opens the device and sets current_ last; StopCurrent
 * clears current_ first. Code that needs both locks takes controlLock_ before lock_, and opens or
 * closes the device with lock_ free, because the callback needs it. When the AAC decoder reports
 * another format than the device has, the decode thread releases lock_ and reopens the device
 * through ReopenForDecoder.
 */
#include "audioplayer/AudioMgr.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/wave/sdl_audio.h"
#include "platform/win/ticks.h"
#include "platform/win/trace.h"

namespace audioplayer {
namespace {

constexpr int32_t kDefaultRate = 8000;
constexpr int32_t kDefaultChannels = 1;
// Counted per channel: 2048 samples at 8000 Hz last 256 ms, and so do the 4096 AAC samples at
// 16000 Hz.
constexpr int32_t kG711SamplesPerBuffer = 2048;
constexpr int32_t kAacSamplesPerBuffer = 4096;
// Rates and channel counts a camera's set-up may name that an output device can play.
constexpr int32_t kLowestRate = 4000;
constexpr int32_t kHighestRate = 192000;
constexpr int32_t kMostChannels = 8;

bool IsChannel(int32_t channel) { return channel >= 1 && channel <= kAudioPlayerChannels; }

}  // namespace

// ---------------------------------------------------------------- SDL output

namespace {
// device_ stays nonzero from a successful Open to Close, and Close acts only then, so a start of
// the subsystem is matched by one stop however often Close is called.
class SdlAudioOutput final : public AudioOutput {
 public:
  ~SdlAudioOutput() override { Close(); }

  int Open(int rate, int channels, int samples, FillFn fill, void* user) override {
    Close();
    if (!wave::StartSdlAudio()) {
      TRELO_TRACE(trace::kWarn, "no audio output (%s)", SDL_GetError());
      return 0;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(samples);
    want.callback = fill;
    want.userdata = user;
    // An empty variable counts as unset. When a named device fails, the default is tried, so a
    // wrong name does not silence the player.
    const char* named = std::getenv("TRELO_AUDIO_DEVICE");
    if (named && !*named) named = nullptr;
    SDL_AudioDeviceID id = wave::OpenSdlAudioDevice(named, &want, &have);
    if (!id && named) {
      TRELO_TRACE(trace::kWarn, "output device \"%s\" not opened (%s); the default plays", named, SDL_GetError());
      id = wave::OpenSdlAudioDevice(nullptr, &want, &have);
    }
    if (!id) {
      TRELO_TRACE(trace::kWarn, "%d Hz, %d channels not opened (%s)", rate, channels, SDL_GetError());
      // device_ is still 0 here, so a later Close would return early; the subsystem start has to
      // be undone on this path.
      wave::StopSdlAudio();
      return 0;
    }
    device_ = id;
    wave::StartSdlAudioDevice(id);
    return static_cast<int>(have.size);
  }

  void Close() override {
    if (!device_) return;
    wave::CloseSdlAudioDevice(device_);
    device_ = 0;
    wave::StopSdlAudio();
  }

 private:
  SDL_AudioDeviceID device_ = 0;
};
}  // namespace

std::unique_ptr<AudioOutput> MakeSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }

// ---------------------------------------------------------------- manager

CAudioMgr::CAudioMgr(std::unique_ptr<AudioOutput> output)
    : out_(new OutputSlot[kOutputSlots]()),
      scratch_(new uint8_t[kOutputSlotBytes]()),
      in_(new InputSlot[kInputSlots]()),
      output_(std::move(output)),
      now_([] { return GetTickCount(); }) {
  decoder_ = std::thread([this] { DecodeThread(); });
}

CAudioMgr::~CAudioMgr() { Stop(); }

// Takes no lock: the callers in this class hold lock_, the same lock under which SetClock replaces
// now_.
uint32_t CAudioMgr::Now() const { return now_(); }

void CAudioMgr::SetClock(std::function<uint32_t()> now) {
  std::lock_guard g(lock_);
  now_ = std::move(now);
}

ChannelRecord CAudioMgr::Record(int32_t channel) const {
  if (channel < 0 || channel > kAudioPlayerChannels) return {};
  std::lock_guard g(lock_);
  return channels_[channel];
}

// ---------------------------------------------------------------- commands

void CAudioMgr::SetFormat(int32_t channel, int32_t codec, const char16_t* name, int32_t sampleRate,
                          int32_t channels) {
  if (!IsChannel(channel) || stopping_) return;
  const int32_t rate = sampleRate > 0 ? sampleRate : kDefaultRate;
  const int32_t count = channels > 0 ? channels : kDefaultChannels;
  std::lock_guard c(controlLock_);
  ChannelRecord& r = channels_[channel];
  if (channel == current_) {
    // Writers of channels_ hold controlLock_ too, so this read needs no lock_. The name is not
    // compared. A changed format stops the channel, and it plays again only after another
    // SelectChannel.
    if (r.codec == codec && r.sampleRate == rate && r.channels == count) return;  // keeps playing
    StopCurrent();
    std::lock_guard g(lock_);
    r = ChannelRecord{};
  }
  if (codec < kAudioCodecMulaw || codec > kAudioCodecAac) return;
  if (rate < kLowestRate || rate > kHighestRate || count > kMostChannels) {
    TRELO_TRACE(trace::kWarn, "channel %d: %d Hz with %d channels cannot be played", int(channel), int(rate),
                int(count));
    return;
  }
  std::lock_guard g(lock_);
  r = ChannelRecord{};
  r.codec = codec;
  r.sampleRate = rate;
  r.bytesPerSample = 2;
  r.channels = count;
  r.samplesPerBuffer = codec == kAudioCodecAac ? kAacSamplesPerBuffer : kG711SamplesPerBuffer;
  if (name && name[0]) {
    // The fresh record's name is all zeros and the copy stops one short of the array, so the name
    // stays terminated even when cut.
    size_t n = 0;
    while (n + 1 < kAudioFormatNameChars && name[n]) ++n;
    std::copy(name, name + n, r.name);
  }
}

void CAudioMgr::SelectChannel(int32_t channel) {
  if (channel < 0 || channel > kAudioPlayerChannels || stopping_) return;
  std::lock_guard c(controlLock_);
  if (channel == current_) return;
  if (current_ != 0) StopCurrent();
  ChannelRecord format;
  {
    std::lock_guard g(lock_);
    format = channels_[channel];
    // Packets of the channel before, and its AAC decoder, have nothing to do with this one.
    ClearInputLocked();
    aac_.Close();
  }
  if (channel == 0 || format.codec == kAudioCodecNone) return;
  const int size = OpenDevice(format.sampleRate, format.channels, format.samplesPerBuffer);
  if (size <= 0) return;
  std::lock_guard g(lock_);
  channels_[channel].obtainedBufferBytes = size;
  lastTrimTick_ = Now();
  // A slot holds one device buffer, so one callback uses up one slot. From 63488 bytes up the
  // capacity is left as it was, which keeps it inside the 65536-byte slot.
  if (size < kLargestSlotCapacity) slotCapacity_ = size;
  ClearOutputLocked();
  dropCounter_ = kDropAfterSelect;
  selection_.fetch_add(1);
  // Last, since PushPacket and Fill test current_ without a lock: the device already runs, but
  // until now its callbacks got silence and packets were turned away.
  current_ = channel;
}

void CAudioMgr::PushPacket(int32_t channel, const uint8_t* data, int32_t length) {
  if (channel == 0 || channel != current_) return;
  {
    std::lock_guard g(lock_);
    // A full ring refuses the newest packet and keeps the older ones. The bytes are copied, so the
    // caller's buffer is free once this returns.
    if (data && inCount_ < kInputSlots && length >= 1 && length <= kAudioMaxPacket) {
      InputSlot& s = in_[inWrite_];
      std::memcpy(s.data, data, static_cast<size_t>(length));
      s.length = length;
      inWrite_ = (inWrite_ + 1) % kInputSlots;
      inCount_.fetch_add(1);
    }
  }
  wake_.Set();
}

void CAudioMgr::ResetChannel(int32_t channel) {
  if (!IsChannel(channel)) return;
  std::lock_guard c(controlLock_);
  if (channel == current_) StopCurrent();
  std::lock_guard g(lock_);
  channels_[channel] = ChannelRecord{};
}

void CAudioMgr::Stop() {
  if (stopping_.exchange(1)) return;
  // Ends the decode thread's wait early; otherwise the join could take up to kDecodeWaitMs.
  wake_.Set();
  // Not under controlLock_: the decode thread may be waiting for it to open the device again.
  if (decoder_.joinable()) decoder_.join();
  std::lock_guard c(controlLock_);
  StopCurrent();
}

void CAudioMgr::StopCurrent() {
  // Zero first, so that new packets and fills are turned away while the device closes. The
  // channel's format record is kept and can be selected again.
  current_ = 0;
  CloseDevice();
  std::lock_guard g(lock_);
  ClearOutputLocked();
  ClearInputLocked();
  aac_.Close();
}

// ---------------------------------------------------------------- device

int CAudioMgr::OpenDevice(int rate, int channels, int samples) {
  CloseDevice();
  if (!output_) return 0;
  const int size = output_->Open(rate, channels, samples, &CAudioMgr::FillCallback, this);
  if (size <= 0) return 0;
  deviceOpen_ = true;
  deviceRate_ = rate;
  deviceChannels_ = channels;
  return size;
}

void CAudioMgr::CloseDevice() {
  if (!deviceOpen_) return;
  // The output's thread takes lock_ in the fill: the caller does not hold it.
  output_->Close();
  deviceOpen_ = false;
  deviceRate_ = 0;
  deviceChannels_ = 0;
}

void CAudioMgr::ReopenForDecoder(int32_t channel, uint64_t selection, int rate, int channels) {
  std::lock_guard c(controlLock_);
  // Another thread may have changed the selection after the decode thread let go of lock_. The
  // channel number alone is not enough: after selecting 5, 0 and 5 again it matches, while
  // selection_ has moved on.
  if (stopping_ || current_ != channel || selection_ != selection) return;
  int samples;
  {
    std::lock_guard g(lock_);
    samples = channels_[channel].samplesPerBuffer;
  }
  CloseDevice();
  const int size = rate >= kLowestRate && rate <= kHighestRate && channels >= 1 && channels <= kMostChannels
                       ? OpenDevice(rate, channels, samples)
                       : 0;
  std::lock_guard g(lock_);
  // PCM left from the old format must not play through the new device. On success aac_ stays open,
  // so the next packet decodes without another opening frame.
  ClearOutputLocked();
  if (size <= 0) {
    TRELO_TRACE(trace::kWarn, "channel %d decodes to %d Hz, %d channels; not played", int(channel), rate, channels);
    // The same end state as StopCurrent, written out because lock_ is already held here and the
    // device is closed.
    current_ = 0;
    ClearInputLocked();
    aac_.Close();
    return;
  }
  channels_[channel].obtainedBufferBytes = size;
  if (size < kLargestSlotCapacity) slotCapacity_ = size;
  lastTrimTick_ = Now();
}

void CAudioMgr::FillCallback(void* user, uint8_t* stream, int len) {
  if (!static_cast<CAudioMgr*>(user)->Fill(stream, len)) std::memset(stream, 0, static_cast<size_t>(len));
}

// ---------------------------------------------------------------- decoding

void CAudioMgr::DecodeThread() {
  while (!stopping_) {
    wake_.Wait(kDecodeWaitMs);
    if (stopping_) break;
    // Reset before the ring is read: a packet pushed meanwhile sets it again.
    wake_.Reset();
    for (;;) {
      int32_t channel = 0;
      int reopenRate = 0, reopenChannels = 0;
      uint64_t selection = 0;
      {
        std::lock_guard g(lock_);
        channel = current_;
        if (channel == 0 || inCount_ == 0 || stopping_) break;
        InputSlot& s = in_[inRead_];
        // A discarded packet still leaves the ring below; after a selection the first 12 go this
        // way, undecoded.
        if (dropCounter_ > 0) {
          --dropCounter_;
        } else if (!DecodeLocked(s.data, s.length, channel)) {
          reopenRate = static_cast<int>(aac_.Rate());
          reopenChannels = aac_.Channels();
          selection = selection_;
        }
        s.length = 0;
        inRead_ = (inRead_ + 1) % kInputSlots;
        inCount_.fetch_sub(1);
      }
      // Only after the block has released lock_: the reopen takes controlLock_ first and closes a
      // device whose callback may be waiting for lock_. The packet that showed the mismatch is not
      // played.
      if (reopenRate) ReopenForDecoder(channel, selection, reopenRate, reopenChannels);
    }
  }
}

// False only asks for a reopen; a packet that fails to decode returns true and is simply gone.
bool CAudioMgr::DecodeLocked(const uint8_t* data, int32_t length, int32_t channel) {
  const ChannelRecord& r = channels_[channel];
  auto* pcm = reinterpret_cast<int16_t*>(scratch_.get());
  switch (r.codec) {
    case kAudioCodecMulaw:
      DecodeMulaw(data, static_cast<size_t>(length), pcm);
      AppendOutputLocked(scratch_.get(), static_cast<size_t>(length) * 2);
      return true;
    case kAudioCodecAlaw:
      DecodeAlaw(data, static_cast<size_t>(length), pcm);
      AppendOutputLocked(scratch_.get(), static_cast<size_t>(length) * 2);
      return true;
    case kAudioCodecAac: {
      auto matches = [&] {
        return static_cast<int>(aac_.Rate()) == deviceRate_ && aac_.Channels() == deviceChannels_;
      };
      if (!aac_.IsInitialised()) {
        // The first frame opens the decoder and is not played.
        if (!aac_.IsOpen() && aac_.Open(static_cast<uint32_t>(r.sampleRate), r.channels) != 0) return true;
        if (aac_.Init(data, static_cast<size_t>(length)) != 0) return true;
        return matches();
      }
      const size_t n = aac_.Decode(data, static_cast<size_t>(length), scratch_.get(), kOutputSlotBytes);
      if (n == 0) return true;
      // Compared after each decode that gives samples, so PCM of another format is dropped before
      // it reaches the ring.
      if (!matches()) return false;
      AppendOutputLocked(scratch_.get(), n);
      return true;
    }
    default:
      return true;
  }
}

// ---------------------------------------------------------------- output ring

void CAudioMgr::AppendOutputLocked(const uint8_t* pcm, size_t n) {
  while (n > 0) {
    // A full ring takes nothing more: the oldest slot is still waiting to be played.
    if (outCount_ >= kOutputSlots) return;
    OutputSlot& s = out_[outWrite_];
    // A packet may run over into the next slot: at 4096 bytes a slot and 320 a packet, the
    // thirteenth packet fills the last 256 bytes and puts 64 into the following slot.
    const size_t room = static_cast<size_t>(std::max(0, slotCapacity_ - s.length));
    const size_t take = std::min(room, n);
    std::memcpy(s.pcm + s.length, pcm, take);
    s.length += static_cast<int32_t>(take);
    pcm += take;
    n -= take;
    // Counted only when full, so Fill does not take the slot still being filled.
    if (s.length >= slotCapacity_) {
      outWrite_ = (outWrite_ + 1) % kOutputSlots;
      outCount_.fetch_add(1);
    }
  }
}

int CAudioMgr::Fill(uint8_t* buffer, int size) {
  const int32_t c = current_;
  // A cheap test without the lock; the count is tested again below because the ring can be emptied
  // before lock_ is obtained.
  if (!IsChannel(c) || outCount_ == 0 || size <= 0) return 0;
  std::lock_guard g(lock_);
  if (outCount_ == 0) return 0;
  OutputSlot& s = out_[outRead_];
  const int n = std::min(s.length, size);
  std::memcpy(buffer, s.pcm, static_cast<size_t>(n));
  // A slot shorter than the buffer (the device was opened again meanwhile) ends in silence, not in old bytes.
  if (n < size) std::memset(buffer + n, 0, static_cast<size_t>(size - n));
  s.length = 0;
  outRead_ = (outRead_ + 1) % kOutputSlots;
  outCount_.fetch_sub(1);
  TrimLocked();
  return 1;
}

// Runs after each slot Fill takes. Several slots left are cut to the newest: with five queued, the
// fill takes one and three more go, leaving one. A single slot left over at every fill for
// kTrimAfterMs is dropped as well; a fill that empties the ring restarts the time.
void CAudioMgr::TrimLocked() {
  const uint32_t now = Now();
  if (outCount_ >= 2) {
    while (outCount_ > 1) {
      out_[outRead_].length = 0;
      outRead_ = (outRead_ + 1) % kOutputSlots;
      outCount_.fetch_sub(1);
    }
    lastTrimTick_ = now;
  } else if (outCount_ == 1) {
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000B00 is
    // 0xC00, or 3072 ms, so the slot goes.
    if (now - lastTrimTick_ >= kTrimAfterMs) {
      out_[outRead_].length = 0;
      outRead_ = (outRead_ + 1) % kOutputSlots;
      outCount_.fetch_sub(1);
      lastTrimTick_ = now;
    }
  } else {
    lastTrimTick_ = now;
  }
}

void CAudioMgr::ClearOutputLocked() {
  outWrite_ = 0;
  outRead_ = 0;
  outCount_ = 0;
  for (int i = 0; i < kOutputSlots; ++i) {
    std::memset(out_[i].pcm, 0, sizeof out_[i].pcm);
    out_[i].length = 0;
  }
}

void CAudioMgr::ClearInputLocked() {
  inWrite_ = 0;
  inRead_ = 0;
  inCount_ = 0;
  // The old bytes may stay: with inCount_ at 0 no slot is read before PushPacket has written it
  // again.
  for (int i = 0; i < kInputSlots; ++i) in_[i].length = 0;
}

}  // namespace audioplayer
