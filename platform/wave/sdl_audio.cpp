#include "platform/wave/sdl_audio.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace wave {
namespace {
std::mutex& SdlAudioLock() {
  static std::mutex lock;
  return lock;
}

// SDL's disk driver (tests, probes) writes as fast as its callback returns once its own
// delay is off, and with the delay on it falls behind real time by every write. Each of
// its devices is paced here on an absolute schedule, so that it keeps real time like a
// sound card, whoever opened it.
struct DiskPacer {
  SDL_AudioCallback fill = nullptr;
  void* user = nullptr;
  int64_t bytesPerSecond = 1;
  std::chrono::steady_clock::time_point next{};

  static void Callback(void* self, Uint8* out, int len) {
    auto* p = static_cast<DiskPacer*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (p->next.time_since_epoch().count() == 0 || now - p->next > std::chrono::milliseconds(200)) p->next = now;
    std::this_thread::sleep_until(p->next);
    p->next += std::chrono::microseconds(static_cast<int64_t>(len) * 1000000 / p->bytesPerSecond);
    p->fill(p->user, out, len);
  }
};

// The pacers of open disk devices; lock held.
std::map<SDL_AudioDeviceID, std::unique_ptr<DiskPacer>>& Pacers() {
  static auto* pacers = new std::map<SDL_AudioDeviceID, std::unique_ptr<DiskPacer>>;
  return *pacers;
}

bool DiskDriver() {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver && std::strcmp(driver, "disk") == 0;
}
}  // namespace

bool StartSdlAudio() {
  std::lock_guard hold(SdlAudioLock());
  // The pacing is ours: the driver's delay off, set once (SDL keeps a copy of every value).
  const char* wanted = SDL_getenv("SDL_AUDIODRIVER");
  if (wanted && std::strcmp(wanted, "disk") == 0 && !SDL_getenv("SDL_DISKAUDIODELAY"))
    SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void StopSdlAudio() {
  std::lock_guard hold(SdlAudioLock());
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SDL_AudioDeviceID OpenSdlAudioDevice(const char* device, const SDL_AudioSpec* want, SDL_AudioSpec* have) {
  std::lock_guard hold(SdlAudioLock());
  if (!want || !want->callback || !DiskDriver()) return SDL_OpenAudioDevice(device, 0, want, have, 0);
  auto pacer = std::make_unique<DiskPacer>();
  pacer->fill = want->callback;
  pacer->user = want->userdata;
  SDL_AudioSpec paced = *want;
  paced.callback = &DiskPacer::Callback;
  paced.userdata = pacer.get();
  SDL_AudioSpec got{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(device, 0, &paced, &got, 0);
  if (!id) return 0;
  // Opened paused: the callback first runs after its owner starts it, which is after this.
  pacer->bytesPerSecond =
      std::max<int64_t>(1, static_cast<int64_t>(got.freq) * got.channels * (SDL_AUDIO_BITSIZE(got.format) / 8));
  Pacers()[id] = std::move(pacer);
  if (have) {
    *have = got;
    have->callback = want->callback;
    have->userdata = want->userdata;
  }
  return id;
}

void CloseSdlAudioDevice(SDL_AudioDeviceID id) {
  // Not under the lock: closing waits for the device's thread, whose callback takes its
  // owner's lock, and an owner may start SDL audio while holding that lock. Closing cannot
  // meet the subsystem's stop: that comes only after every owner closed its device.
  SDL_CloseAudioDevice(id);
  std::lock_guard hold(SdlAudioLock());
  Pacers().erase(id);  // its thread is gone
}

}  // namespace wave
