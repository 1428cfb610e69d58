#include "platform/wave/wave_out.h"

#include <SDL2/SDL.h>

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

struct StreamState {
  WaveFormat format;
  std::shared_ptr<WaveCallbackQueue> queue;
  std::deque<WaveHeader*> pending;
  SDL_AudioStream* converter = nullptr;
  uint64_t fedBytes = 0;  // source bytes handed to the converter since open or reset
  int volume = SDL_MIX_MAXVOLUME;
  bool closed = false;
};

namespace {
// The device format every stream is converted to.
constexpr int kDeviceRate = 48000;
constexpr int kDeviceChannels = 2;
constexpr SDL_AudioFormat kDeviceFormat = AUDIO_S16SYS;
constexpr int kDeviceSamples = 480;  // 10 ms a period
constexpr int kDeviceBytesPerSecond = kDeviceRate * kDeviceChannels * 2;

SDL_AudioFormat SdlFormat(uint16_t bits) {
  switch (bits) {
    case 8: return AUDIO_U8;
    case 16: return AUDIO_S16LSB;
    case 32: return AUDIO_S32LSB;
    default: return 0;
  }
}
}  // namespace

class Mixer {
 public:
  static Mixer& Get() {
    static Mixer* m = new Mixer;  // never destroyed: the device thread may run at exit
    return *m;
  }

  HRESULT Add(const std::shared_ptr<StreamState>& s) {
    std::unique_lock g(lock_);
    s->converter = SDL_NewAudioStream(SdlFormat(s->format.bitsPerSample), static_cast<Uint8>(s->format.channels),
                                      static_cast<int>(s->format.samplesPerSecond), kDeviceFormat, kDeviceChannels,
                                      kDeviceRate);
    if (!s->converter) return E_FAIL;
    streams_.push_back(s);
    if (streams_.size() != 1) return S_OK;
    SDL_AudioDeviceID dev = StartBackend(g);
    // SDL holds its device lock while it calls Mix, which takes lock_: start the device without lock_.
    g.unlock();
    if (dev) SDL_PauseAudioDevice(dev, 0);
    return S_OK;
  }

  void Remove(const std::shared_ptr<StreamState>& s) {
    std::unique_lock g(lock_);
    auto it = std::find(streams_.begin(), streams_.end(), s);
    if (it == streams_.end()) return;
    streams_.erase(it);
    if (s->converter) SDL_FreeAudioStream(s->converter);
    s->converter = nullptr;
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
    if (s.converter) SDL_AudioStreamClear(s.converter);
    s.fedBytes = 0;
  }

  static uint64_t Position(const StreamState& s) {
    if (!s.converter) return 0;
    double waiting = SDL_AudioStreamAvailable(s.converter);
    double ratio = static_cast<double>(s.format.AvgBytesPerSecond()) / kDeviceBytesPerSecond;
    double pos = static_cast<double>(s.fedBytes) - waiting * ratio;
    if (pos < 0) pos = 0;
    uint64_t p = static_cast<uint64_t>(pos);
    return p - p % std::max<uint16_t>(1, s.format.BlockAlign());
  }

 private:
  static void SdlCallback(void* self, Uint8* out, int len) {
    auto* m = static_cast<Mixer*>(self);
    if (m->selfPaced_) m->Pace(len);
    m->Mix(out, len);
  }

  // The disk driver (tests, probes) writes as fast as it is fed; it is paced here
  // on an absolute schedule so that it keeps real time like a sound card.
  void Pace(int len) {
    auto now = std::chrono::steady_clock::now();
    if (paceNext_.time_since_epoch().count() == 0 || now - paceNext_ > std::chrono::milliseconds(200))
      paceNext_ = now;
    std::this_thread::sleep_until(paceNext_);
    paceNext_ += std::chrono::microseconds(static_cast<int64_t>(len) * 1000000 / kDeviceBytesPerSecond);
  }

  // Fills one device period; every stream is pulled through its converter.
  void Mix(uint8_t* out, int len) {
    std::memset(out, 0, static_cast<size_t>(len));
    std::lock_guard g(lock_);
    if (scratch_.size() < static_cast<size_t>(len)) scratch_.resize(static_cast<size_t>(len));
    for (auto& s : streams_) {
      if (!s->converter) continue;
      while (SDL_AudioStreamAvailable(s->converter) < len && !s->pending.empty()) {
        WaveHeader* h = s->pending.front();
        s->pending.pop_front();
        if (h->data && h->length) {
          SDL_AudioStreamPut(s->converter, h->data, static_cast<int>(h->length));
          s->fedBytes += h->length;
        }
        h->done = true;
        s->queue->Post(WaveCallbackQueue::kDone, h);
      }
      if (SDL_AudioStreamAvailable(s->converter) < len) SDL_AudioStreamFlush(s->converter);
      int got = SDL_AudioStreamGet(s->converter, scratch_.data(), len);
      if (got > 0) SDL_MixAudioFormat(out, scratch_.data(), kDeviceFormat, static_cast<Uint32>(got), s->volume);
    }
  }

  // Opens the device paused and answers it (0 when playing into nothing on a timer); lock_ held.
  SDL_AudioDeviceID StartBackend(std::unique_lock<std::mutex>&) {
    const char* wanted = SDL_getenv("SDL_AUDIODRIVER");
    selfPaced_ = wanted && std::string(wanted) == "disk";
    // (set once: SDL keeps a copy of every value it is given)
    if (selfPaced_ && !SDL_getenv("SDL_DISKAUDIODELAY")) SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
    paceNext_ = {};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec want{}, have{};
      want.freq = kDeviceRate;
      want.format = kDeviceFormat;
      want.channels = kDeviceChannels;
      want.samples = kDeviceSamples;
      want.callback = &Mixer::SdlCallback;
      want.userdata = this;
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_ != 0) {
        const char* driver = SDL_GetCurrentAudioDriver();
        backend_ = std::string("sdl:") + (driver ? driver : "?");
        return device_;
      }
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // No device: play into nothing on a timer, at real-time pace.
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
      SDL_CloseAudioDevice(dev);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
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

  std::mutex lock_;
  std::vector<std::shared_ptr<StreamState>> streams_;
  std::vector<uint8_t> scratch_;
  SDL_AudioDeviceID device_ = 0;
  std::string backend_;
  std::thread timer_;
  std::atomic<bool> timerStop_{false};
  bool selfPaced_ = false;
  std::chrono::steady_clock::time_point paceNext_{};
};

HRESULT WaveOutOpen(const WaveFormat& format, std::shared_ptr<WaveCallbackQueue> queue,
                    std::unique_ptr<WaveStream>* out) {
  if (!out || !queue) return E_POINTER;
  out->reset();
  if (!SdlFormat(format.bitsPerSample) || format.channels < 1 || format.channels > 8 ||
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
  return S_OK;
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
