#include "platform/wave/sdl_audio.h"

#include <algorithm>
#include <atomic>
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

// SDL's disk driver (tests, probes) sleeps a whole period after every write by default, and so
// falls behind real time by every write. Its delay is cut to a millisecond, and each of its
// devices is paced here on an absolute schedule, so that it keeps real time like a sound card,
// whoever opened it. Not to nothing: a paused device is never called back, so its thread would
// write silence unpaced and retake its device lock at once, and the owner's unpause, which
// needs that lock, could wait behind it for most of a second (megabytes of silence in the file).
// A paced device runs from its opening and plays silence of its own until its owner starts it:
// paused, SDL would call nothing and write its silence unpaced.
struct DiskPacer {
  SDL_AudioCallback fill = nullptr;
  void* user = nullptr;
  int64_t bytesPerSecond = 1;
  Uint8 silence = 0;
  std::atomic<bool> started{false};
  std::chrono::steady_clock::time_point next{};

  static void Callback(void* self, Uint8* out, int len) {
    auto* p = static_cast<DiskPacer*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (p->next.time_since_epoch().count() == 0 || now - p->next > std::chrono::milliseconds(200)) p->next = now;
    std::this_thread::sleep_until(p->next);
    p->next += std::chrono::microseconds(static_cast<int64_t>(len) * 1000000 / p->bytesPerSecond);
    if (p->started.load())
      p->fill(p->user, out, len);
    else
      std::memset(out, p->silence, static_cast<size_t>(len));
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
  // The pacing is ours: the driver's delay down to a millisecond, set once (SDL keeps a copy of
  // every value).
  const char* wanted = SDL_getenv("SDL_AUDIODRIVER");
  if (wanted && std::strcmp(wanted, "disk") == 0 && !SDL_getenv("SDL_DISKAUDIODELAY"))
    SDL_setenv("SDL_DISKAUDIODELAY", "1", 1);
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
  pacer->bytesPerSecond =
      std::max<int64_t>(1, static_cast<int64_t>(got.freq) * got.channels * (SDL_AUDIO_BITSIZE(got.format) / 8));
  pacer->silence = got.silence;
  Pacers()[id] = std::move(pacer);
  // Set before it runs; its owner's callback is called once StartSdlAudioDevice says so. The
  // caller holds no lock its callback takes (sdl_audio.h), so taking the device's lock is safe.
  SDL_PauseAudioDevice(id, 0);
  if (have) {
    *have = got;
    have->callback = want->callback;
    have->userdata = want->userdata;
  }
  return id;
}

void StartSdlAudioDevice(SDL_AudioDeviceID id) {
  {
    std::lock_guard hold(SdlAudioLock());
    const auto it = Pacers().find(id);
    if (it != Pacers().end()) {
      it->second->started.store(true);
      return;
    }
  }
  SDL_PauseAudioDevice(id, 0);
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
