#include "platform/wave/wave_out.h"

#include <SDL2/SDL.h>

#include "platform/wave/sdl_audio.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace wave {

void WaveCallbackQueue::Post(Kind kind, WaveHeader* header) {
  {
    std::lock_guard g(lock_);
    items_.push_back({kind, header});
  }
  ready_.notify_one();
}

bool WaveCallbackQueue::Wait(Item* out, std::chrono::milliseconds timeout) {
  std::unique_lock g(lock_);
  if (!ready_.wait_for(g, timeout, [this] { return !items_.empty(); })) return false;
  *out = items_.front();
  items_.pop_front();
  return true;
}

namespace {
// The device format every stream is converted to.
constexpr int kDeviceRate = 48000;
constexpr int kDeviceChannels = 2;
constexpr SDL_AudioFormat kDeviceFormat = AUDIO_S16SYS;
constexpr int kDeviceSamples = 480;  // 10 ms a period
constexpr int kDeviceFrameBytes = kDeviceChannels * 2;
constexpr int kDeviceBytesPerSecond = kDeviceRate * kDeviceFrameBytes;

AVSampleFormat SampleFormat(uint16_t bits) {
  switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_NONE;
  }
}

// One stream's sound in the device's format. The resampler keeps its state from one buffer to
// the next and holds back no more than its filter's few samples, so a buffer of any length comes
// out whole however late the next one is. (SDL's audio streams hold back 512 frames and, flushed
// to play them out when the device runs dry, lose data: half of every 128 ms camera packet.)
class Converter {
 public:
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() { swr_free(&swr_); }

  bool Open(const WaveFormat& f) {
    AVChannelLayout in, out = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_default(&in, f.channels);
    const int rc = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, kDeviceRate, &in,
                                       SampleFormat(f.bitsPerSample), static_cast<int>(f.samplesPerSecond), 0,
                                       nullptr);
    av_channel_layout_uninit(&in);
    blockAlign_ = f.BlockAlign();
    if (rc < 0 || !swr_) return false;
    // A mono camera is heard at its own level on both sides, not 3 dB lower as a centre channel.
    const double monoToStereo[2] = {1.0, 1.0};
    if (f.channels == 1 && swr_set_matrix(swr_, monoToStereo, 1) < 0) return false;
    return swr_init(swr_) >= 0;
  }
  void Put(const uint8_t* data, uint32_t length) {
    const int frames = static_cast<int>(length / blockAlign_);
    if (frames <= 0) return;
    const int room = swr_get_out_samples(swr_, frames);
    if (room <= 0) return;
    if (read_ > 0) {  // what was read makes room for what comes
      out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(read_));
      read_ = 0;
    }
    const size_t used = out_.size();
    out_.resize(used + static_cast<size_t>(room) * kDeviceFrameBytes);
    uint8_t* dst = out_.data() + used;
    const int made = swr_convert(swr_, &dst, room, &data, frames);
    out_.resize(used + static_cast<size_t>(std::max(made, 0)) * kDeviceFrameBytes);
  }
  int Available() const { return static_cast<int>(out_.size() - read_); }
  int Get(uint8_t* to, int len) {
    const int n = std::min(len, Available());
    if (n > 0) std::memcpy(to, out_.data() + read_, static_cast<size_t>(n));
    read_ += static_cast<size_t>(std::max(n, 0));
    return n;
  }
  // Drops what waits and starts the resampler afresh.
  void Clear() {
    out_.clear();
    read_ = 0;
    swr_close(swr_);
    swr_init(swr_);
  }

 private:
  SwrContext* swr_ = nullptr;
  uint16_t blockAlign_ = 1;
  std::vector<uint8_t> out_;  // device frames; those before read_ were mixed
  size_t read_ = 0;
};
}  // namespace

// A live stream gathers sound before it first plays (after it was opened or reset): a camera's
// packets arrive as they are sent, and a device that plays each the moment it comes runs dry
// before the next whenever one is a little late. It waits for one of its longest buffers and a
// margin, or as long as that after the first sound came, so a short sound still plays. Running
// dry later does not gather again: whoever waits for the device to play out what it was given (a
// renderer re-synchronising) must not wait for more to come.
constexpr std::chrono::microseconds kLeadMargin{100000};
constexpr std::chrono::microseconds kLeadMax{500000};

struct StreamState {
  WaveFormat format;
  std::shared_ptr<WaveCallbackQueue> queue;
  std::deque<WaveHeader*> pending;
  std::unique_ptr<Converter> converter;
  uint64_t fedBytes = 0;    // source bytes handed to the converter since open or reset
  uint64_t mixedBytes = 0;  // device bytes mixed into the output since then
  int volume = SDL_MIX_MAXVOLUME;
  bool closed = false;
  bool gather = false;           // a live stream: gathers before it first plays
  bool playing = false;          // false: gathering sound before it first plays
  uint32_t longestBuffer = 0;    // bytes
  std::chrono::steady_clock::time_point gatheringSince{};

  std::chrono::microseconds Duration(uint64_t bytes) const {
    return std::chrono::microseconds(static_cast<int64_t>(bytes * 1000000 / std::max(1u, format.AvgBytesPerSecond())));
  }
  std::chrono::microseconds Lead() const { return std::min(kLeadMax, Duration(longestBuffer) + kLeadMargin); }
  // Whether it may play now; lock held.
  bool ReadyToPlay(std::chrono::steady_clock::time_point now) {
    if (playing || !gather) return true;
    if (pending.empty()) {
      gatheringSince = {};
      return false;
    }
    if (gatheringSince == std::chrono::steady_clock::time_point{}) gatheringSince = now;
    uint64_t queued = 0;
    for (const WaveHeader* h : pending) queued += h->length;
    playing = Duration(queued) >= Lead() || now - gatheringSince >= Lead();
    return playing;
  }
};

class Mixer {
 public:
  static Mixer& Get() {
    static Mixer* m = new Mixer;  // never destroyed: the device thread may run at exit
    return *m;
  }

  HRESULT Add(const std::shared_ptr<StreamState>& s) {
    auto converter = std::make_unique<Converter>();
    if (!converter->Open(s->format)) return E_FAIL;
    std::lock_guard b(backendLock_);
    {
      std::lock_guard g(lock_);
      s->converter = std::move(converter);
      streams_.push_back(s);
      if (streams_.size() != 1) return S_OK;
    }
    // SDL holds its device lock while it calls Mix, which takes lock_: the device is opened and
    // started without lock_. The backend lock keeps the last stream's Remove from closing it
    // meanwhile, and another first stream's Add from opening a second.
    if (const SDL_AudioDeviceID dev = StartBackend()) StartSdlAudioDevice(dev);
    return S_OK;
  }

  void Remove(const std::shared_ptr<StreamState>& s) {
    std::lock_guard b(backendLock_);
    std::unique_lock g(lock_);
    auto it = std::find(streams_.begin(), streams_.end(), s);
    if (it == streams_.end()) return;
    streams_.erase(it);
    s->converter.reset();
    if (streams_.empty()) StopBackend(g);
  }

  std::mutex& Lock() { return lock_; }
  std::string Backend() {
    std::lock_guard g(lock_);
    return backend_;
  }

  // Returns every pending buffer of a stream; lock_ held.
  static void CompleteAll(StreamState& s) {
    while (!s.pending.empty()) {
      WaveHeader* h = s.pending.front();
      s.pending.pop_front();
      h->done = true;
      s.queue->Post(WaveCallbackQueue::kDone, h);
    }
    if (s.converter) s.converter->Clear();
    s.fedBytes = 0;
    s.mixedBytes = 0;
    s.playing = false;
    s.gatheringSince = {};
  }

  // The source bytes played: what was mixed, in the stream's own format.
  static uint64_t Position(const StreamState& s) {
    const double ratio = static_cast<double>(s.format.AvgBytesPerSecond()) / kDeviceBytesPerSecond;
    uint64_t p = std::min(s.fedBytes, static_cast<uint64_t>(static_cast<double>(s.mixedBytes) * ratio));
    return p - p % std::max<uint16_t>(1, s.format.BlockAlign());
  }

 private:
  // (SDL's disk driver is paced to real time by the shared opening, sdl_audio.h.)
  static void SdlCallback(void* self, Uint8* out, int len) { static_cast<Mixer*>(self)->Mix(out, len); }

  // Fills one device period; every stream is pulled through its converter.
  void Mix(uint8_t* out, int len) {
    std::memset(out, 0, static_cast<size_t>(len));
    std::lock_guard g(lock_);
    if (scratch_.size() < static_cast<size_t>(len)) scratch_.resize(static_cast<size_t>(len));
    const auto now = std::chrono::steady_clock::now();
    for (auto& s : streams_) {
      if (!s->converter || !s->ReadyToPlay(now)) continue;
      while (s->converter->Available() < len && !s->pending.empty()) {
        WaveHeader* h = s->pending.front();
        s->pending.pop_front();
        if (h->data && h->length) {
          s->converter->Put(h->data, h->length);
          s->fedBytes += h->length;
        }
        h->done = true;
        s->queue->Post(WaveCallbackQueue::kDone, h);
      }
      // A stream that runs dry plays what it has; the rest of the period is silence.
      const int got = s->converter->Get(scratch_.data(), len);
      if (got > 0) {
        SDL_MixAudioFormat(out, scratch_.data(), kDeviceFormat, static_cast<Uint32>(got), s->volume);
        s->mixedBytes += static_cast<uint64_t>(got);
      }
    }
  }

  // Opens the device, not yet started, and answers it (0 when playing into nothing on a timer);
  // backendLock_ held, lock_ not.
  SDL_AudioDeviceID StartBackend() {
    if (StartSdlAudio()) {
      SDL_AudioSpec want{}, have{};
      want.freq = kDeviceRate;
      want.format = kDeviceFormat;
      want.channels = kDeviceChannels;
      want.samples = kDeviceSamples;
      want.callback = &Mixer::SdlCallback;
      want.userdata = this;
      if (const SDL_AudioDeviceID dev = OpenSdlAudioDevice(nullptr, &want, &have)) {
        const char* driver = SDL_GetCurrentAudioDriver();
        std::lock_guard g(lock_);
        device_ = dev;
        backend_ = std::string("sdl:") + (driver ? driver : "?");
        return dev;
      }
      StopSdlAudio();
    }
    // No device: play into nothing on a timer, at real-time pace.
    std::lock_guard g(lock_);
    backend_ = "timer";
    timerStop_ = false;
    timer_ = std::thread([this] { TimerLoop(); });
    return 0;
  }

  void StopBackend(std::unique_lock<std::mutex>& g) {
    SDL_AudioDeviceID dev = device_;
    device_ = 0;
    std::thread timer = std::move(timer_);
    timerStop_ = true;
    backend_.clear();
    // The device thread takes lock_ in its callback: close it without holding lock_.
    g.unlock();
    if (dev) {
      CloseSdlAudioDevice(dev);
      StopSdlAudio();
    }
    if (timer.joinable()) timer.join();
    g.lock();
  }

  void TimerLoop() {
    std::vector<uint8_t> period(kDeviceSamples * kDeviceChannels * 2);
    auto next = std::chrono::steady_clock::now();
    while (!timerStop_) {
      Mix(period.data(), static_cast<int>(period.size()));
      next += std::chrono::milliseconds(kDeviceSamples * 1000 / kDeviceRate);
      std::this_thread::sleep_until(next);
    }
  }

  // Held (before lock_) from a backend's start until its device plays, and from its stop
  // until its device is closed and its timer joined: a first stream's Add never meets the
  // last one's Remove halfway, which would start a device being closed, or clear the stop
  // flag of a timer before the timer saw it and leave its join waiting forever. Never
  // taken by the device's callback.
  std::mutex backendLock_;
  std::mutex lock_;
  std::vector<std::shared_ptr<StreamState>> streams_;
  std::vector<uint8_t> scratch_;
  SDL_AudioDeviceID device_ = 0;
  std::string backend_;
  std::thread timer_;
  std::atomic<bool> timerStop_{false};
};

HRESULT WaveOutOpen(const WaveFormat& format, std::shared_ptr<WaveCallbackQueue> queue,
                    std::unique_ptr<WaveStream>* out) {
  if (!out || !queue) return E_POINTER;
  out->reset();
  if (SampleFormat(format.bitsPerSample) == AV_SAMPLE_FMT_NONE || format.channels < 1 || format.channels > 8 ||
      format.samplesPerSecond < 1000 || format.samplesPerSecond > 384000)
    return E_INVALIDARG;
  auto state = std::make_shared<StreamState>();
  state->format = format;
  state->queue = std::move(queue);
  HRESULT hr = Mixer::Get().Add(state);
  if (FAILED(hr)) return hr;
  std::unique_ptr<WaveStream> s(new WaveStream);
  s->format_ = format;
  s->state_ = std::move(state);
  *out = std::move(s);
  return S_OK;
}

WaveStream::~WaveStream() { Close(); }

HRESULT WaveStream::Write(WaveHeader* header) {
  if (!header) return E_INVALIDARG;
  std::lock_guard g(Mixer::Get().Lock());
  if (state_->closed) return E_FAIL;
  header->done = false;
  state_->pending.push_back(header);
  state_->longestBuffer = std::max(state_->longestBuffer, header->length);
  return S_OK;
}

void WaveStream::GatherBeforePlaying(bool on) {
  std::lock_guard g(Mixer::Get().Lock());
  state_->gather = on;
}

void WaveStream::Reset() {
  std::lock_guard g(Mixer::Get().Lock());
  Mixer::CompleteAll(*state_);
}

void WaveStream::Close() {
  {
    std::lock_guard g(Mixer::Get().Lock());
    if (state_->closed) return;
    state_->closed = true;
    Mixer::CompleteAll(*state_);
  }
  Mixer::Get().Remove(state_);
  state_->queue->Post(WaveCallbackQueue::kClose);
}

HRESULT WaveStream::GetPositionBytes(uint64_t* bytes) {
  if (!bytes) return E_POINTER;
  std::lock_guard g(Mixer::Get().Lock());
  if (state_->closed) return E_FAIL;
  *bytes = Mixer::Position(*state_);
  return S_OK;
}

void WaveStream::SetVolume(uint32_t volume) {
  std::lock_guard g(Mixer::Get().Lock());
  uint32_t left = volume & 0xFFFF;
  state_->volume = static_cast<int>(left * SDL_MIX_MAXVOLUME / 0xFFFF);
}

size_t WaveStream::Pending() {
  std::lock_guard g(Mixer::Get().Lock());
  return state_->pending.size();
}

std::string WaveBackendName() { return Mixer::Get().Backend(); }

}  // namespace wave
